// Fault memory on the storage board (real PROM task and ring service, FRAM
// and serial-flash models, power cycles): the fault task draining the
// fault manager's transitions into the records, what a restart keeps, a new
// application image and a damaged start-up counter, eviction by weight,
// and the fault file read back part by part.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CL_FaultMemory.h"
#include "CL_Crc.h"
#include "CL_AppIdentity.h"
#include "memory_map_board.h"
#include "ptr32.h"
#include "storage_fixture.h"
#include "time_base.h"

namespace {

using namespace storage_test;

// Twelve different faults: ten to fill the memory and two more to compete for a place. In an empty
// memory, fault i set in this order lands in entry i, which the eviction tests rely on.
const Fault_Instance* const kFaults[] = {
    &Fault__Alarm_TooManyDefs,     &Fault__Alarm_InvalidId,        &Fault__Alarm_BadDisplayDef,
    &Fault__Diag_BadSectionId,     &Fault__Diag_BadWorkingAdr,     &Fault__Diag_BadNVAdr,
    &Fault__Diag_NoMatchingSector, &Fault__Diag_SaveSectionError,  &Fault__Diag_GetConfigError,
    &Fault__Diag_EmptySection,     &Fault__Diag_NoMatchingSection, &Fault__Log_ServiceNotActive};

// Direct view of the FRAM model's bytes, past the PROM task, so tests can check what was really
// written and can damage it.
uint8_t* fault_fram() { return spi_mem_test::fram_content(0); }

// Brings the fault memory up as main and the task table do.
void start_fault_memory() {
  // The memory is prepared before its task exists, so the task never works on records that have
  // not been loaded. A failed ASSERT here leaves this helper but not its caller.
  Fault_InitFaultMemory();
  ASSERT_EQ(K_Task_Create_Stack(174, &FAULT_Slot, Fault_ProcessTask, nullptr), K_OK);
  K_Task_Start(FAULT_Slot);
}

// Waits until the fault task's event ring takes records.
void wait_event_ring() {
  // Both conditions are needed, and the order matters: the ring is asked about its state once the
  // access flag is set. The loop is bounded, so a ring that never comes up ends in a failure and
  // not in a hang.
  for (int i = 0; i < 3000 && !(Fault_Flash_Access && RING_CheckIfBufferIsUseable(Fault_RingBuffer)); ++i)
    K_Task_Wait(5);
  ASSERT_EQ(Fault_Flash_Access, 1u);
}

// The records a start would take: of the two FRAM copies the valid one of
// the higher write sequence number (the first on a tie).
Fault_Entries stored(uint16_t* seq_out = nullptr) {
  Fault_Entries best{};
  bool found = false;
  uint16_t best_seq = 0;
  for (uint16_t at : {uint16_t(FAULT_FRAM_COPY_A), uint16_t(FAULT_FRAM_COPY_B)}) {
    Fault_Entries f{};
    std::memcpy(&f, fault_fram() + at, FAULT_MEMORY_BYTES);
    // The CRC-16 covers 360 bytes, ten entries of 36. A copy that fails it is passed over,
    // whatever its sequence number says.
    if (CRC16_CalculateChecksum(reinterpret_cast<const uint8_t*>(f.Entries), 360, 0) != f.Checksum) continue;
    const uint8_t* tag = fault_fram() + at + FAULT_MEMORY_BYTES;
    // Behind each copy stand the sequence number, low byte first, and its CRC-8. A damaged tag
    // counts as sequence 0, so the records remain usable.
    const uint16_t seq = CRC8_CalculateChecksum(tag, 2, 0) == tag[2] ? uint16_t(tag[0] | tag[1] << 8) : 0;
    // The signed difference survives the wrap of the 16-bit number: 0x0001 - 0xFFFF is 2, so
    // 0x0001 is the newer one. A difference of 0 keeps the copy found first.
    if (found && int16_t(uint16_t(seq - best_seq)) <= 0) continue;
    found = true;
    best = f;
    best_seq = seq;
  }
  if (seq_out) *seq_out = best_seq;
  // With no valid copy this is an empty memory, all zero, and the sequence number is 0.
  return best;
}

class FaultMemory : public StorageBoard {};

// Follows one fault through set, reset and set, then over a power cycle. A fault takes up to two
// entries, one for its sets and one for its resets, each with its own count.
TEST_F(FaultMemory, TransitionsAreCountedAndKeptAcrossARestart) {
  const Fault_Instance& f = Fault__Diag_BadSectionId;
  const uint16_t id = f.pParameters->ID;
  power_on(170);
  ASSERT_EQ(run([&] {
              start_fault_memory();
              Fault_SetFault(&f, 0x11, 0x22);
              // The waits give the fault task time to drain each transition and get it into the
              // FRAM before the next one or the power cycle.
              K_Task_Wait(150);
              Fault_ResetFault(&f);
              K_Task_Wait(150);
              Fault_SetFault(&f, 0x33, 0x44);
              K_Task_Wait(250);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(StartupCounter, 1u);
  Fault_Entries m = stored();
  EXPECT_EQ(m.Checksum, CRC16_CalculateChecksum(reinterpret_cast<uint8_t*>(m.Entries), 360, 0));
  EXPECT_EQ(m.Entries[0].ID, id);
  EXPECT_EQ(m.Entries[0].Status, FAULT_ENTRY_SET);
  EXPECT_EQ(m.Entries[0].Occurence, 2u) << "set, reset and set again: one set entry";
  // The environment words are those of the latest set, not of the first.
  EXPECT_EQ(m.Entries[0].Env1, 0x33u);
  EXPECT_EQ(m.Entries[0].Env2, 0x44u);
  EXPECT_EQ(m.Entries[0].StartupCounter, 1u);
  EXPECT_EQ(m.Entries[1].ID, id);
  EXPECT_EQ(m.Entries[1].Status, FAULT_ENTRY_RESET_RECORD) << "and its reset record";
  EXPECT_EQ(m.Entries[1].Occurence, 1u);
  // ID 0 marks a free entry, so nothing else was recorded.
  EXPECT_EQ(m.Entries[2].ID, 0u);
  EXPECT_STREQ(FAULT_Name[0], "Diag_BadSectionId");

  power_on(170);
  uint8_t status_after_start = 0;
  ASSERT_EQ(run([&] {
              start_fault_memory();
              // Read before the reset below, which would replace the restored status.
              status_after_start = f.pValue->Status;
              Fault_ResetFault(&f);
              K_Task_Wait(250);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(StartupCounter, 2u);
  EXPECT_EQ(status_after_start, FAULT_ENTRY_RESTORED) << "a stored set fault is restored";
  m = stored();
  EXPECT_EQ(m.Entries[0].Status, FAULT_ENTRY_SET_AND_RESET) << "its reset after the restart";
  EXPECT_EQ(m.Entries[1].Occurence, 2u) << "the reset record counts the reset";
  // Neither the restart nor the reset touches the words stored with the last set.
  EXPECT_EQ(m.Entries[0].Env1, 0x33u);
}

// Two independent start-up checks are tripped in one power cycle: the image CRC differs from the
// stored one, which clears the records, and the counter no longer matches its CRC, which restarts
// it at 1 instead of counting on to 2.
TEST_F(FaultMemory, ANewImageClearsTheMemoryAndABadCounterRestartsAtOne) {
  power_on(170);
  ASSERT_EQ(run([] {
              start_fault_memory();
              Fault_SetFault(&Fault__Diag_EmptySection, 1, 2);
              K_Task_Wait(250);
            }),
            sim::Stop::Condition);
  ASSERT_EQ(stored().Entries[0].ID, Fault__Diag_EmptySection.pParameters->ID);
  *u32_to_ptr<volatile uint32_t>(APP_IMAGE_CRC_SLOT_ADDR) = 0x12345678u; // another image
  // The XOR changes the stored CRC byte for certain, whatever value it had, while the counter
  // itself is left alone.
  fault_fram()[FAULT_FRAM_COUNTER_CRC] ^= 0x5A;
  power_on(170);
  ASSERT_EQ(run([] { start_fault_memory(); }), sim::Stop::Condition);
  EXPECT_EQ(StartupCounter, 1u) << "a counter whose CRC fails restarts";
  EXPECT_EQ(AppCRC, 0x12345678u);
  EXPECT_EQ(Faults.Entries[0].ID, 0u);
  // No wait was given after the start, so the cleared records must already be in the FRAM when the
  // start is done.
  const Fault_Entries m = stored();
  EXPECT_EQ(m.Entries[0].ID, 0u) << "the new image starts with an empty memory";
  EXPECT_EQ(m.Checksum, CRC16_CalculateChecksum(reinterpret_cast<const uint8_t*>(m.Entries), 360, 0))
      << "and a valid one";
  uint32_t app = 0;
  std::memcpy(&app, fault_fram() + FAULT_FRAM_APP_CRC, 4);
  EXPECT_EQ(app, 0x12345678u);
}

// An entry gives way just to a fault that weighs more. A set fault weighs 40, so ten set faults
// hold their places against an eleventh and a twelfth.
TEST_F(FaultMemory, AFullMemoryEvictsOnlyWhatWeighsLess) {
  power_on(170);
  std::vector<uint16_t> ids_full, ids_after;
  ASSERT_EQ(run([&] {
              start_fault_memory();
              for (int i = 0; i < 10; ++i) Fault_SetFault(kFaults[i], uint32_t(i), 0);
              K_Task_Wait(250);
              Fault_SetFault(kFaults[10], 10, 0); // all ten weigh 40: only logged
              K_Task_Wait(250);
              // The IDs are collected from the working copy during the run, once after each
              // attempt, to show that the second one moves nothing either.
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

// After the reset the memory holds eight entries of weight 40, one of 24 (set and since reset) and
// the reset record of 3. The new set fault weighs 40 and replaces the lightest, entry 9, even
// though entry 8 would also have been light enough.
TEST_F(FaultMemory, AResetRecordIsEvictedByASetFault) {
  power_on(170);
  ASSERT_EQ(run([&] {
              start_fault_memory();
              for (int i = 0; i < 9; ++i) Fault_SetFault(kFaults[i], uint32_t(i), 0);
              K_Task_Wait(250);
              Fault_ResetFault(kFaults[8]); // entry 8 -> 5, its reset record in entry 9
              K_Task_Wait(250);
              Fault_SetFault(kFaults[11], 0xAB, 0);
              K_Task_Wait(250);
            }),
            sim::Stop::Condition);
  const Fault_Entries m = stored();
  EXPECT_EQ(m.Entries[8].Status, FAULT_ENTRY_SET_AND_RESET);
  EXPECT_EQ(m.Entries[9].ID, kFaults[11]->pParameters->ID) << "the reset record (weight 3) gave way";
  EXPECT_EQ(m.Entries[9].Status, FAULT_ENTRY_SET);
  EXPECT_EQ(m.Entries[9].TimeStampFirst, 0u) << "first occurrence unknown";
  EXPECT_EQ(m.Entries[9].Env1, 0xABu);
}

// Entries 7 and 2 both end at weight 24, but entry 2 occurred again later. It also has the lower
// index, so simply taking the first of the two would evict it and fail: the last occurrence has to
// decide.
TEST_F(FaultMemory, OfTwoEquallyLightEntriesTheOlderGivesWay) {
  power_on(170);
  ASSERT_EQ(run([&] {
              start_fault_memory();
              for (int i = 0; i < 10; ++i) Fault_SetFault(kFaults[i], uint32_t(i), 0);
              K_Task_Wait(250);
              Fault_ResetFault(kFaults[7]); // entry 7 -> 5 (weight 24), last occurrence now
              K_Task_Wait(250);
              Fault_ResetFault(kFaults[2]); // entry 2 occurs again later, then -> 5 (weight 24)
              K_Task_Wait(250);
              // The renewed set moves the last occurrence of entry 2 past that of entry 7; the
              // following reset brings its weight down to 24 again.
              Fault_SetFault(kFaults[2], 2, 0);
              K_Task_Wait(250);
              Fault_ResetFault(kFaults[2]);
              K_Task_Wait(250);
              Fault_SetFault(kFaults[10], 0xAB, 0); // weighs 40: one of the two gives way
              K_Task_Wait(250);
            }),
            sim::Stop::Condition);
  const Fault_Entries m = stored();
  EXPECT_EQ(m.Entries[7].ID, kFaults[10]->pParameters->ID) << "entry 7's last occurrence is the older";
  EXPECT_EQ(m.Entries[2].ID, kFaults[2]->pParameters->ID);
  EXPECT_EQ(m.Entries[2].Status, FAULT_ENTRY_SET_AND_RESET);
}

// Makes the tractor date `d` known (valid when `valid`) and waits for the fault task to take it.
void tractor_date(bool valid) {
  DateTime& t = ISO_Application.Time;
  t.year = 2031, t.month = 6, t.day = 17, t.hour = 9, t.minute = 41, t.second = 5;
  // A sync of 2 marks the date as valid, 0 as not valid. The fields are filled either way, so it
  // must be the flag that keeps an invalid date from being used.
  t.sync = valid ? 2 : 0;
  K_Task_Wait(1100); // the task takes the date once a second
}
// 22447 days from 1970-01-01 to that date, times 86400, plus 34865 seconds for 09:41:05.
constexpr uint32_t kTractorSeconds = 1939455665u; // 2031-06-17 09:41:05

// Each entry carries two clocks: milliseconds since start, which are always there, and seconds of
// the tractor date, which may be filled in later. One fault is set before a valid date is known
// and one after.
TEST_F(FaultMemory, TimeStampsAreMillisecondsSinceStartAndTimesSecondsOfTheTractorDate) {
  power_on(170);
  uint32_t set_at = 0, undated_at = 0;
  std::vector<Fault_Entry_Ring> events;
  ASSERT_EQ(run([&] {
              start_fault_memory();
              wait_event_ring();
              tractor_date(false);
              undated_at = time_ms();
              Fault_SetFault(kFaults[0], 1, 0); // no valid date: its times wait for one
              // Puts several seconds between the set and the date, so that a re-dated time is
              // clearly earlier than the date itself.
              K_Task_Wait(3000);
              tractor_date(true);
              set_at = time_ms();
              Fault_SetFault(kFaults[1], 2, 0);
              K_Task_Wait(250);
              // Reads the event ring record by record, 36 bytes each; the condition leaves out an
              // incomplete record at the end.
              for (int32_t at = 0; at + 36 <= RING_GetDataSize(Fault_RingBuffer); at += 36) {
                Fault_Entry_Ring r{};
                RING_ReadDirectData(Fault_RingBuffer, uint32_t(at), 36, reinterpret_cast<uint8_t*>(&r));
                events.push_back(r);
              }
            }),
            sim::Stop::Condition);
  ASSERT_EQ(Fault_MakeTime(2031, 6, 17, 9, 41, 5), kTractorSeconds);
  const Fault_Entries m = stored();
  auto of = [&](const Fault_Instance* f) {
    for (const Fault_Entry& x : m.Entries)
      if (x.ID == f->pParameters->ID) return x;
    // An ASSERT cannot be used in a lambda that returns a value, so the failure is added by hand
    // and an empty entry returned.
    ADD_FAILURE() << "no entry";
    return Fault_Entry{};
  };
  const Fault_Entry dated = of(kFaults[1]);
  EXPECT_GE(dated.TimeStampFirst, set_at) << "milliseconds since start";
  // The time stamp is taken when the task handles the transition, so a delay of up to 150 ms is
  // allowed for.
  EXPECT_LE(dated.TimeStampFirst, set_at + 150);
  EXPECT_EQ(dated.TimeStampLast, dated.TimeStampFirst);
  EXPECT_EQ(dated.TimeFirst, kTractorSeconds) << "seconds since 1970 of the tractor date taken";
  // The lower four bits hold two pairs, one for the first and one for the last time. 0x05 is 01 in
  // each.
  EXPECT_EQ(dated.TimeFlags & 0x0Fu, 0x05u) << "valid date in both pairs";
  // re-dated once the date came: the date's seconds minus the seconds elapsed since
  const Fault_Entry redated = of(kFaults[0]);
  EXPECT_GE(redated.TimeStampFirst, undated_at);
  EXPECT_LE(redated.TimeStampFirst, undated_at + 150);
  // If 4200 ms had passed, for example, the division gives 4 and the expected time is 1939455661.
  // The tolerance of one second absorbs the part that the division drops.
  const uint32_t seconds_before = (Fault_TimeStamp - redated.TimeStampFirst) / 1000u;
  EXPECT_NEAR(double(redated.TimeFirst), double(kTractorSeconds - seconds_before), 1.0);
  EXPECT_LT(redated.TimeFirst, kTractorSeconds);
  // the event record of the dated set: the same units
  Fault_Entry_Ring event{};
  for (const Fault_Entry_Ring& r : events)
    if (r.ID == kFaults[1]->pParameters->ID) event = r;
  ASSERT_EQ(event.ID, kFaults[1]->pParameters->ID);
  EXPECT_EQ(event.Time, kTractorSeconds);
  EXPECT_GE(event.TimeStamp, set_at);
  EXPECT_LE(event.TimeStamp, set_at + 150);
}

TEST_F(FaultMemory, AClearForgetsEntriesWaitingForADate) {
  power_on(170);
  // Starts at a value other than 0, so the check below cannot pass without the call's own result.
  uint8_t cleared = 9;
  ASSERT_EQ(run([&] {
              start_fault_memory();
              tractor_date(false);
              Fault_SetFault(kFaults[0], 1, 0);
              K_Task_Wait(250);
              cleared = Fault_ClearFaultMemory();
              // Here an entry still remembered as waiting would get its time written, into a place
              // that the clear has emptied. The date must therefore be valid after the clear and
              // not before it.
              tractor_date(true); // a valid date after the clear
              K_Task_Wait(250);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(cleared, 0);
  const Fault_Entries m = stored();
  EXPECT_EQ(m.Entries[0].ID, 0u);
  EXPECT_EQ(m.Entries[0].TimeFirst, 0u) << "no time written into an empty entry";
  EXPECT_EQ(m.Entries[0].TimeLast, 0u);
  EXPECT_EQ(Faults.Entries[0].TimeLast, 0u);
}

// Reads the whole file with the diagnostic command, `chunk` bytes at a time.
std::vector<uint8_t> read_file(uint16_t chunk, uint32_t* length) {
  std::vector<uint8_t> file;
  // Serves as request and answer in turn. It must hold the 8 answer bytes and the largest chunk
  // used, 4083 bytes.
  uint8_t buf[4200];
  for (;;) {
    const uint32_t at = uint32_t(file.size());
    // The request is a 24-bit offset and a 16-bit length, both low byte first. The offset is what
    // has been read so far, because the command accepts sequential reads.
    buf[0] = uint8_t(at), buf[1] = uint8_t(at >> 8), buf[2] = uint8_t(at >> 16);
    buf[3] = uint8_t(chunk), buf[4] = uint8_t(chunk >> 8);
    uint16_t answer = 0;
    if (Fault_ReadFaultFile(buf, 5, sizeof buf, &answer) != KWP_OK) break;
    *length = uint32_t(buf[0] | buf[1] << 8 | buf[2] << 16);
    // The count of data bytes is at positions 6 and 7 and the data start at 8. A short answer is
    // normal where a part of the file ends, so the loop goes on until a read is refused or brings
    // nothing.
    const uint16_t n = uint16_t(buf[6] | buf[7] << 8);
    if (answer != 8u + n || n == 0u) break;
    file.insert(file.end(), buf + 8, buf + 8 + n);
  }
  return file;
}

// Low byte first. The top byte is widened before the shift, since shifting a value of 0x80 or more
// by 24 would not fit a signed int. The caller must make sure that four bytes are there.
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
              wait_event_ring();
              Fault_SetFault(&Fault__Diag_BadNVAdr, 0xA1, 0xA2);
              Fault_SetFault(&Fault__Diag_EmptySection, 0xB1, 0xB2);
              K_Task_Wait(150);
              Fault_ResetFault(&Fault__Diag_EmptySection);
              K_Task_Wait(300);
              file = read_file(400, &length); // every part but the events must fit a read whole
              // Asks for 40 bytes at offset 16 after the whole file was read, which is neither the
              // next offset nor a new start at 0.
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
  // The header is eight words, 32 bytes: offset and size for the version, the entries, the active
  // faults and the events in turn. The parts follow each other without gaps, so each offset can be
  // derived from the one before.
  EXPECT_EQ(word(file, 0), 32u);
  EXPECT_EQ(word(file, 4), version.size() + 1);
  const uint32_t entries = word(file, 8), active = word(file, 16), active_size = word(file, 20);
  const uint32_t events = word(file, 24), events_size = word(file, 28);
  // 32 header bytes, one length byte and the version text.
  EXPECT_EQ(entries, 33 + version.size());
  EXPECT_EQ(word(file, 12), 362u);
  EXPECT_EQ(file[32], version.size());
  EXPECT_EQ(std::string(file.begin() + 33, file.begin() + 33 + long(version.size())), version);
  // entries with their CRC-16, as in the FRAM
  const Fault_Entries m = stored();
  EXPECT_EQ(0, std::memcmp(file.data() + entries, &m, 362));
  // active: one set fault {ID, Env1, Env2} and the CRC-16
  EXPECT_EQ(active, entries + 362);
  // 2 bytes ID, 4 + 4 bytes environment words and 2 bytes CRC. The fault that was reset again is
  // not among the active ones.
  ASSERT_EQ(active_size, 12u);
  EXPECT_EQ(file[active] | file[active + 1] << 8, Fault__Diag_BadNVAdr.pParameters->ID);
  EXPECT_EQ(word(file, active + 2), 0xA1u);
  EXPECT_EQ(file[active + 10] | file[active + 11] << 8, CRC16_CalculateChecksum(file.data() + active, 10, 0));
  // events: three records with their CRC-8, then the CRC-32 of the ring bytes
  EXPECT_EQ(events, active + active_size);
  // Two sets and one reset give three records of 36 bytes, and 4 bytes of CRC follow: 112 in all.
  ASSERT_EQ(events_size, 3u * 36u + 4u);
  EXPECT_EQ(events + events_size, length);
  const uint8_t states[] = {1, 1, 0};
  for (int i = 0; i < 3; ++i) {
    Fault_Entry_Ring r;
    std::memcpy(&r, file.data() + events + 36 * i, 36);
    EXPECT_EQ(r.Status, states[i]) << i;
    const uint8_t crc = r.Checksum;
    // The checksum lies inside the 36 bytes it covers and was 0 when it was calculated, so it has
    // to be 0 again for the comparison.
    r.Checksum = 0;
    EXPECT_EQ(crc, CRC8_CalculateChecksum(reinterpret_cast<uint8_t*>(&r), 36, 0)) << i;
    EXPECT_EQ(r.StartupCounter, 1u);
  }
  EXPECT_EQ(word(file, events + 108), CRC32_CalculateChecksum(file.data() + events, 108, 0));
}

// With no fault set the active part vanishes altogether, its CRC included: size 0, and the events
// start where it would have been.
TEST_F(FaultMemory, WithoutASetFaultTheEventsFollowTheEntries) {
  power_on(170);
  uint32_t length = 0;
  Fault_Header h{};
  ASSERT_EQ(run([&] {
              start_fault_memory();
              K_Task_Wait(150);
              ASSERT_EQ(Fault_ProcessKWPGetFileLength(&length), KWP_OK);
              // Copied during the run, right after the length was asked for, so it is the header
              // that belongs to this length.
              h = Fault_HeaderFile;
              EXPECT_EQ(Fault_ProcessKWPGetFileLength(nullptr), KWP_ERROR);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(h.ActiveSize, 0u);
  EXPECT_EQ(h.EventsOffset, h.ActiveOffset);
  EXPECT_EQ(length, h.EventsOffset + h.EventsSize);
}

// ------------------------------------------------------------ power cuts

class FaultMemoryPowerCut : public StorageBoard {};

// Repeats one and the same update from the same stored state and cuts the power at a different
// step each time. Whatever the step, the three older records have to be there after the restart.
TEST_F(FaultMemoryPowerCut, RecordsSurviveACutAtEveryStepOfTheirUpdate) {
  // Three records stored, the event ring in place.
  power_on(170);
  ASSERT_EQ(run([&] {
              start_fault_memory();
              wait_event_ring();
              for (int i = 0; i < 3; ++i) Fault_SetFault(kFaults[i], uint32_t(i), 0);
              K_Task_Wait(250);
            }),
            sim::Stop::Condition);
  // Lets writes still under way finish, so that the saved state is a complete one.
  settle(500);
  power_off();
  const std::string saved = dir + "_base";
  std::filesystem::remove_all(saved);
  std::filesystem::copy(dir, saved);
  // One update (a fourth fault set, two updates of the records), counted.
  auto update = [] {
    Fault_SetFault(kFaults[3], 3, 0);
    K_Task_Wait(250);
    Fault_ResetFault(kFaults[0]);
    K_Task_Wait(250);
  };
  power_on(170);
  ASSERT_EQ(run([&] {
              start_fault_memory();
              wait_event_ring();
              // Recording starts after the start-up is done, so the steps belong to the update.
              // The cut further down is armed at the same point, which makes its step numbers mean
              // the same.
              board_test::record_nv_steps();
              update();
            }),
            sim::Stop::Condition);
  settle(500);
  const board_test::NvRecord record = board_test::take_nv_record();
  const uint32_t steps = uint32_t(record.steps.size());
  ASSERT_GT(steps, 2u);

  for (uint32_t n : cut_steps(record)) {
    SCOPED_TRACE("cut at step " + std::to_string(n) + " of " + std::to_string(steps));
    // The storage files are replaced while the board is off, so it does not work on the old
    // contents.
    power_off();
    std::filesystem::remove_all(dir);
    std::filesystem::copy(saved, dir);
    power_on(170);
    sim::Stop s = run([&] {
      start_fault_memory();
      wait_event_ring();
      board_test::cut_power_at_nv_step(n);
      update();
    });
    // The update can return while its last writes are still to come. The board then runs on until
    // the chosen step is reached.
    if (s != sim::Stop::Reset) s = settle(2000);
    ASSERT_EQ(s, sim::Stop::Reset);
    // Step 0 disarms the cut; otherwise the next start could be interrupted as well.
    board_test::cut_power_at_nv_step(0);

    power_on(170);
    std::vector<uint16_t> ids;
    ASSERT_EQ(run([&] {
                start_fault_memory();
                for (const Fault_Entry& e : Faults.Entries) ids.push_back(e.ID);
                // A further change writes the records once more. This shows that the start went on
                // from the surviving copy and that the next write does not lose it.
                Fault_SetFault(kFaults[5], 5, 0); // the next change keeps them too
                K_Task_Wait(250);
              }),
              sim::Stop::Condition);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ids[size_t(i)], kFaults[i]->pParameters->ID) << "record " << i;
    // The fourth record may be missing or complete, depending on the step. Any other ID would mean
    // that a half-written copy was accepted.
    EXPECT_TRUE(ids[3] == 0u || ids[3] == kFaults[3]->pParameters->ID) << ids[3];
    const Fault_Entries m = stored();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.Entries[i].ID, kFaults[i]->pParameters->ID) << "stored record " << i;
  }
  std::filesystem::remove_all(saved);
}

} // namespace
