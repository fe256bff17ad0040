// Fault memory on the storage board (real PROM task and ring service, FRAM
// and serial-flash models, power cycles): the fault task draining the
// fault manager's transitions into the records, what a restart keeps, a new
// application image and a damaged start-up counter, eviction by weight,
// and the fault file read back part by part.
#include <cstring>

#include "CL_FaultMemory.h"
#include "CL_Crc.h"
#include "CL_AppIdentity.h"
#include "memory_map_board.h"
#include "ptr32.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

// Order matters, because the eviction tests pick faults by index: 0 to 9 fill the ten entries, 10
// and 11 are the newcomers that find the memory full.
const Fault_Instance* const kFaults[] = {
    &Fault__Alarm_TooManyDefs,    &Fault__Alarm_InvalidId,       &Fault__Alarm_BadDisplayDef,
    &Fault__Diag_BadSectionId,    &Fault__Diag_BadWorkingAdr,    &Fault__Diag_BadNVAdr,
    &Fault__Diag_NoMatchingSector, &Fault__Diag_SaveSectionError, &Fault__Diag_GetConfigError,
    &Fault__Diag_EmptySection,    &Fault__Diag_NoMatchingSection, &Fault__Log_ServiceNotActive};

// Points straight into the FRAM model's bytes, so a test can read or damage the content without
// going through the PROM task.
uint8_t* fram() { return spi_mem_test::fram_content(0); }

// Brings the fault memory up as main and the task table do.
void start_fault_memory() {
  Fault_InitFaultMemory();
  // A failed ASSERT leaves only this helper, not the test body that called it.
  ASSERT_EQ(K_Task_Create_Stack(174, &FAULT_Slot, Fault_ProcessTask, nullptr), K_OK);
  K_Task_Start(FAULT_Slot);
}

// Waits until the fault task's event ring takes records.
void wait_event_ring() {
  // The access flag is tested first, so the ring is not asked before flash access is granted. The
  // wait is bounded at 3000 polls of 5 ticks, 15000 ticks in all.
  for (int i = 0; i < 3000 && !(Fault_Flash_Access && RING_CheckIfBufferIsUseable(Fault_RingBuffer)); ++i)
    K_Task_Wait(5);
  ASSERT_EQ(Fault_Flash_Access, 1u);
}

// Returns a snapshot taken from FRAM offset 0. Later writes by the fault task or another power
// cycle do not change it.
Fault_Entries stored() {
  Fault_Entries f{};
  std::memcpy(&f, fram(), FAULT_MEMORY_BYTES);
  return f;
}

class FaultMemory : public StorageBoard {};

TEST_F(FaultMemory, TransitionsAreCountedAndKeptAcrossARestart) {
  const Fault_Instance& f = Fault__Diag_BadSectionId;
  const uint16_t id = f.pParameters->ID;
  power_on(170);
  ASSERT_EQ(run([&] {
              start_fault_memory();
              Fault_SetFault(&f, 0x11, 0x22);
              // Each pause gives the fault task time to book one transition before the next one
              // changes the same fault.
              K_Task_Wait(150);
              Fault_ResetFault(&f);
              K_Task_Wait(150);
              Fault_SetFault(&f, 0x33, 0x44);
              K_Task_Wait(250);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(StartupCounter, 1u);
  Fault_Entries m = stored();
  // The checksum covers the ten entries of 36 bytes, 360 in all, and not its own two bytes.
  EXPECT_EQ(m.Checksum, CRC16_CalculateChecksum(reinterpret_cast<uint8_t*>(m.Entries), 360, 0));
  EXPECT_EQ(m.Entries[0].ID, id);
  EXPECT_EQ(m.Entries[0].Status, FAULT_ENTRY_SET);
  // The first set creates the entry with count 1. The second finds it by ID, makes it set again,
  // raises the count to 2 and replaces the environment values 0x11 and 0x22.
  EXPECT_EQ(m.Entries[0].Occurence, 2u) << "set, reset and set again: one set entry";
  EXPECT_EQ(m.Entries[0].Env1, 0x33u);
  EXPECT_EQ(m.Entries[0].Env2, 0x44u);
  EXPECT_EQ(m.Entries[0].StartupCounter, 1u);
  EXPECT_EQ(m.Entries[1].ID, id);
  EXPECT_EQ(m.Entries[1].Status, FAULT_ENTRY_RESET_RECORD) << "and its reset record";
  EXPECT_EQ(m.Entries[1].Occurence, 1u);
  // ID 0 marks a free entry: three transitions of one fault take two entries, not three.
  EXPECT_EQ(m.Entries[2].ID, 0u);
  EXPECT_STREQ(FAULT_Name[0], "Diag_BadSectionId");

  // The FRAM content outlives the power cycle, so the start-up counter goes from 1 to 2 and the
  // entries are found again.
  power_on(170);
  uint8_t status_after_start = 0;
  ASSERT_EQ(run([&] {
              start_fault_memory();
              // Must be read before the reset below, which changes the status.
              status_after_start = f.pValue->Status;
              Fault_ResetFault(&f);
              K_Task_Wait(250);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(StartupCounter, 2u);
  EXPECT_EQ(status_after_start, FAULT_ENTRY_RESTORED) << "a stored set fault is restored";
  m = stored();
  // A restored fault still counts as set, so resetting it is a real transition. It updates both
  // existing entries, the reset record going from 1 to 2, and leaves the environment values of the
  // last set alone.
  EXPECT_EQ(m.Entries[0].Status, FAULT_ENTRY_SET_AND_RESET) << "its reset after the restart";
  EXPECT_EQ(m.Entries[1].Occurence, 2u) << "the reset record counts the reset";
  EXPECT_EQ(m.Entries[0].Env1, 0x33u);
}

TEST_F(FaultMemory, ANewImageClearsTheMemoryAndABadCounterRestartsAtOne) {
  power_on(170);
  ASSERT_EQ(run([] {
              start_fault_memory();
              Fault_SetFault(&Fault__Diag_EmptySection, 1, 2);
              K_Task_Wait(250);
            }),
            sim::Stop::Condition);
  // Proves that something was stored, without which the empty memory expected below would show
  // nothing.
  ASSERT_EQ(stored().Entries[0].ID, Fault__Diag_EmptySection.pParameters->ID);
  *u32_to_ptr<volatile uint32_t>(APP_IMAGE_CRC_SLOT_ADDR) = 0x12345678u; // another image
  // XOR with a non-zero value changes the byte whatever it held, while the counter itself stays as
  // it was. Had the counter been accepted, the next start would give 2.
  fram()[FAULT_FRAM_COUNTER_CRC] ^= 0x5A;
  power_on(170);
  // No wait follows, so the memory has to be cleared and saved within the start-up itself.
  ASSERT_EQ(run([] { start_fault_memory(); }), sim::Stop::Condition);
  EXPECT_EQ(StartupCounter, 1u) << "a counter whose CRC fails restarts";
  EXPECT_EQ(AppCRC, 0x12345678u);
  EXPECT_EQ(Faults.Entries[0].ID, 0u);
  const Fault_Entries m = stored();
  EXPECT_EQ(m.Entries[0].ID, 0u) << "the new image starts with an empty memory";
  EXPECT_EQ(m.Checksum, CRC16_CalculateChecksum(reinterpret_cast<const uint8_t*>(m.Entries), 360, 0))
      << "and a valid one";
  uint32_t app = 0;
  std::memcpy(&app, fram() + FAULT_FRAM_APP_CRC, 4);
  EXPECT_EQ(app, 0x12345678u);
}

TEST_F(FaultMemory, AFullMemoryEvictsOnlyWhatWeighsLess) {
  power_on(170);
  std::vector<uint16_t> ids_full, ids_after;
  ASSERT_EQ(run([&] {
              start_fault_memory();
              // Ten different faults take entries 0 to 9 in the order they were raised, which the
              // index check below relies on.
              for (int i = 0; i < 10; ++i) Fault_SetFault(kFaults[i], uint32_t(i), 0);
              K_Task_Wait(250);
              Fault_SetFault(kFaults[10], 10, 0); // all ten weigh 40: only logged
              K_Task_Wait(250);
              for (const Fault_Entry& e : Faults.Entries) ids_full.push_back(e.ID);
              Fault_SetFault(kFaults[11], 11, 0);
              K_Task_Wait(250);
              for (const Fault_Entry& e : Faults.Entries) ids_after.push_back(e.ID);
            }),
            sim::Stop::Condition);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ids_full[i], kFaults[i]->pParameters->ID) << i;
  EXPECT_EQ(ids_full, ids_after) << "40 is not below 40: the new faults are only logged";
  EXPECT_EQ(stored().Entries[9].ID, kFaults[9]->pParameters->ID);
}

TEST_F(FaultMemory, AResetRecordIsEvictedByASetFault) {
  power_on(170);
  ASSERT_EQ(run([&] {
              start_fault_memory();
              // Nine faults leave entry 9 free for the reset record.
              for (int i = 0; i < 9; ++i) Fault_SetFault(kFaults[i], uint32_t(i), 0);
              K_Task_Wait(250);
              Fault_ResetFault(kFaults[8]); // entry 8 -> 5, its reset record in entry 9
              K_Task_Wait(250);
              // The weights are now 40 for entries 0 to 7, 5 for entry 8 and 3 for entry 9. A set
              // fault weighs 40, so both of the last two are lighter.
              Fault_SetFault(kFaults[11], 0xAB, 0);
              K_Task_Wait(250);
            }),
            sim::Stop::Condition);
  const Fault_Entries m = stored();
  // Entry 8 is lighter than the newcomer too, yet it stays: the lightest entry gives way, not the
  // first lighter one.
  EXPECT_EQ(m.Entries[8].Status, FAULT_ENTRY_SET_AND_RESET);
  EXPECT_EQ(m.Entries[9].ID, kFaults[11]->pParameters->ID) << "the reset record (weight 3) gave way";
  EXPECT_EQ(m.Entries[9].Status, FAULT_ENTRY_SET);
  EXPECT_EQ(m.Entries[9].TimeStampFirst, 0u) << "first occurrence unknown";
  EXPECT_EQ(m.Entries[9].Env1, 0xABu);
}

// Reads the whole file with the diagnostic command, `chunk` bytes at a time.
std::vector<uint8_t> read_file(uint16_t chunk, uint32_t* length) {
  std::vector<uint8_t> file;
  // Request and answer share this buffer. It must hold the 8 bytes in front of the data plus the
  // largest chunk used, 8 + 4083 = 4091.
  uint8_t buf[4200];
  for (;;) {
    const uint32_t at = uint32_t(file.size());
    // The request is a 3-byte offset and a 2-byte chunk size, low byte first. The offset is the
    // number of bytes already collected, which keeps the reads sequential: after one chunk of 400
    // it is 0x90, 0x01, 0x00.
    buf[0] = uint8_t(at), buf[1] = uint8_t(at >> 8), buf[2] = uint8_t(at >> 16);
    buf[3] = uint8_t(chunk), buf[4] = uint8_t(chunk >> 8);
    uint16_t answer = 0;
    if (Fault_ReadFaultFile(buf, 5, sizeof buf, &answer) != KWP_OK) break;
    *length = uint32_t(buf[0] | buf[1] << 8 | buf[2] << 16);
    const uint16_t n = uint16_t(buf[6] | buf[7] << 8);
    // An answer without data ends the file. An error or an inconsistent length also ends the loop,
    // and the caller notices by comparing the size with the reported length.
    if (answer != 8u + n || n == 0u) break;
    file.insert(file.end(), buf + 8, buf + 8 + n);
  }
  return file;
}

// Reads 32 bits, low byte first; at + 3 must lie inside the vector. The top byte is cast before
// the shift because a promoted int could overflow into its sign bit.
uint32_t word(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24);
}

TEST_F(FaultMemory, TheFaultFileReadsBackWhatWasStoredInItsLayout) {
  power_on(170);
  std::vector<uint8_t> file, again;
  uint32_t length = 0, length_again = 0;
  kwp_ret_e out_of_order = KWP_OK;
  ASSERT_EQ(run([&] {
              start_fault_memory();
              // All three transitions below are expected as event records, so the ring must be
              // ready before the first.
              wait_event_ring();
              Fault_SetFault(&Fault__Diag_BadNVAdr, 0xA1, 0xA2);
              Fault_SetFault(&Fault__Diag_EmptySection, 0xB1, 0xB2);
              K_Task_Wait(150);
              Fault_ResetFault(&Fault__Diag_EmptySection);
              K_Task_Wait(300);
              file = read_file(400, &length); // every part but the events must fit a read whole
              // Asks for 40 bytes at offset 16, which is neither the start nor the place where the
              // finished read stopped.
              uint8_t buf[64] = {0x10, 0, 0, 40, 0};
              uint16_t n = 0;
              out_of_order = Fault_ReadFaultFile(buf, 5, sizeof buf, &n);
              again = read_file(4083, &length_again);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(out_of_order, KWP_ERROR) << "reads are sequential";
  ASSERT_EQ(file.size(), length);
  EXPECT_EQ(again, file) << "offset 0 starts again; any chunk size gives the same file";
  // header
  const std::string version = ECU_SOFT_VERSION;
  // The header is four pairs of offset and size, eight words or 32 bytes. With a 9-character
  // version, its part is 10 bytes at 32 (length byte, then text without terminator), the entries
  // start at 42, the active faults at 404, the events at 416, and the file ends at 528.
  EXPECT_EQ(word(file, 0), 32u);
  EXPECT_EQ(word(file, 4), version.size() + 1);
  const uint32_t entries = word(file, 8), active = word(file, 16), active_size = word(file, 20);
  const uint32_t events = word(file, 24), events_size = word(file, 28);
  EXPECT_EQ(entries, 33 + version.size());
  EXPECT_EQ(word(file, 12), 362u);
  EXPECT_EQ(file[32], version.size());
  EXPECT_EQ(std::string(file.begin() + 33, file.begin() + 33 + long(version.size())), version);
  // entries with their CRC-16, as in the FRAM
  const Fault_Entries m = stored();
  EXPECT_EQ(0, std::memcmp(file.data() + entries, &m, 362));
  // active: one set fault {ID, Env1, Env2} and the CRC-16
  EXPECT_EQ(active, entries + 362);
  // 2 + 4 + 4 bytes for one fault and 2 for the CRC. The other fault was reset and drops out of
  // this part, though its events remain.
  ASSERT_EQ(active_size, 12u);
  EXPECT_EQ(file[active] | file[active + 1] << 8, Fault__Diag_BadNVAdr.pParameters->ID);
  EXPECT_EQ(word(file, active + 2), 0xA1u);
  EXPECT_EQ(file[active + 10] | file[active + 11] << 8, CRC16_CalculateChecksum(file.data() + active, 10, 0));
  // events: three records with their CRC-8, then the CRC-32 of the ring bytes
  EXPECT_EQ(events, active + active_size);
  ASSERT_EQ(events_size, 3u * 36u + 4u);
  EXPECT_EQ(events + events_size, length);
  // In order of occurrence: two sets, then the reset.
  const uint8_t states[] = {1, 1, 0};
  for (int i = 0; i < 3; ++i) {
    Fault_Entry_Ring r;
    std::memcpy(&r, file.data() + events + 36 * i, 36);
    EXPECT_EQ(r.Status, states[i]) << i;
    const uint8_t crc = r.Checksum;
    // A record's CRC-8 is calculated with its own field at zero, so the field is cleared in this
    // copy first.
    r.Checksum = 0;
    EXPECT_EQ(crc, CRC8_CalculateChecksum(reinterpret_cast<uint8_t*>(&r), 36, 0)) << i;
    EXPECT_EQ(r.StartupCounter, 1u);
  }
  EXPECT_EQ(word(file, events + 108), CRC32_CalculateChecksum(file.data() + events, 108, 0));
}

TEST_F(FaultMemory, WithoutASetFaultTheEventsFollowTheEntries) {
  power_on(170);
  uint32_t length = 0;
  Fault_Header h{};
  ASSERT_EQ(run([&] {
              start_fault_memory();
              K_Task_Wait(150);
              ASSERT_EQ(Fault_ProcessKWPGetFileLength(&length), KWP_OK);
              // The length request has just filled the header, so it is copied only after that
              // call.
              h = Fault_HeaderFile;
              EXPECT_EQ(Fault_ProcessKWPGetFileLength(nullptr), KWP_ERROR);
            }),
            sim::Stop::Condition);
  // With no fault set the part vanishes altogether, its CRC included: 0 bytes, not 2.
  EXPECT_EQ(h.ActiveSize, 0u);
  EXPECT_EQ(h.EventsOffset, h.ActiveOffset);
  EXPECT_EQ(length, h.EventsOffset + h.EventsSize);
}

} // namespace
