// Ring memories on the serial-flash and FRAM models with the real PROM
// task: records read back newest first, the sector end (filler or split),
// the erase ahead and the dropped oldest sector of a full ring,
// re-registration after a power cycle, refused arguments, and a power cut
// at every single write or erase step of an append (each N, appender more
// and less urgent than PROM) leaving every earlier record readable and the
// ring usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "storage_fixture.h"

namespace {

using namespace storage_test;

constexpr uint16_t kDefOffset = 532; // FRAM offset of the definition
constexpr uint8_t kBase = 100;       // first flash sector
constexpr uint32_t kSector = 0x10000;

// Waits (in a task) until the PROM task has carried out every posted command.
void drain() {
  for (int i = 0; i < 1000 && PROM_CommandInProgress > 0; ++i) K_Task_Wait(10);
}

struct Record {
  uint32_t offset; // logical
  uint16_t length;
  uint8_t seed;
};

// The test's view of a ring: its id and the records it should hold.
struct Ring {
  uint8_t id = RING_NO_RING;
  uint8_t config = RING_SPLIT_DATA;
  uint8_t sectors = 3;
  uint8_t filler = 0;
  std::vector<Record> records;

  uint8_t reg() {
    id = RING_InitializeMemory(RING_MGT_IN_FRAM, kDefOffset, config, filler, kBase, sectors);
    return id;
  }
  const RingMemory& def() const { return RING_Manager[id].MemDef; }
  // Waits (in a task) until the PROM task has erased a new ring.
  bool wait_usable() const {
    for (int i = 0; i < 400 && !RING_CheckIfBufferIsUseable(id); ++i) K_Task_Wait(5);
    return RING_CheckIfBufferIsUseable(id) == 1u;
  }
  // Appends a record and notes where it lies; records the data size after.
  uint8_t append(uint16_t length, uint8_t seed) {
    const uint8_t before = def().ReadingSector;
    const auto data = pattern(length, seed);
    const uint8_t ok = RING_AppendData(id, length, data.data());
    if (ok) {
      drop_to(before);
      records.push_back({uint32_t(RING_GetDataSize(id)) - length, length, seed});
    }
    return ok;
  }
  // Shifts the offsets when the oldest sector moved on from `before`.
  void drop_to(uint8_t before) {
    if (before == RING_EMPTY) return;
    const uint32_t shift = uint32_t((def().ReadingSector + sectors - before) % sectors) * kSector;
    std::vector<Record> kept;
    for (Record r : records)
      if (r.offset >= shift) kept.push_back({r.offset - shift, r.length, r.seed});
    records = kept;
  }
  // The records readable with their data, newest first; the index of the first bad one or -1.
  int check() const {
    for (size_t i = records.size(); i-- > 0;) {
      const Record& r = records[i];
      std::vector<uint8_t> back(r.length);
      if (RING_ReadDirectData(id, r.offset, r.length, back.data()) != 1u || back != pattern(r.length, r.seed))
        return int(i);
    }
    return -1;
  }
};

class RingMemories : public StorageBoard {};

TEST_F(RingMemories, AppendedRecordsReadBackNewestFirst) {
  power_on();
  Ring ring;
  int32_t empty = -1, first = -1;
  uint8_t reading = 0, writing = 1;
  int bad = 0;
  uint16_t posted_event = 0;
  static uint8_t posted[40000]; // a firmware address: it travels in a command's 4-byte slot
  ASSERT_EQ(run([&] {
              ASSERT_NE(ring.reg(), RING_NO_RING);
              ASSERT_TRUE(ring.wait_usable());
              empty = RING_GetDataSize(ring.id);
              ring.append(100, 1);
              first = RING_GetDataSize(ring.id);
              reading = ring.def().ReadingSector;
              writing = ring.def().WritingSector;
              for (uint8_t i = 2; i < 12; ++i) ring.append(uint16_t(1000 + 3000u * i), i);
              drain(); // the PROM task writes them
              bad = ring.check();
              // a posted read over the sector boundary ends with the reader's event
              const Record& r = ring.records[ring.records.size() - 3];
              RING_ReadData(ring.id, r.offset, r.length, posted, worker().slot, 0x10, 255);
              posted_event = K_Event_Wait(0x10, 2000, K_EVENT_CLEAR_MATCH);
              EXPECT_EQ(std::vector<uint8_t>(posted, posted + r.length), pattern(r.length, r.seed));
            }),
            sim::Stop::Condition);
  EXPECT_EQ(empty, 0);
  EXPECT_EQ(first, 100);
  EXPECT_EQ(reading, writing);
  EXPECT_EQ(bad, -1) << "record " << bad;
  EXPECT_EQ(posted_event, 0x10);
}

TEST_F(RingMemories, SectorEndFillerSplitAndEraseAhead) {
  struct Case {
    const char* name;
    uint8_t config;
    uint16_t first, second; // two records: the first leaves 0x10000 - first bytes in sector 0
    uint8_t writing;        // writing sector after the second
    uint16_t offset;        // its offset
    int32_t size;           // data size after the second
  };
  const Case cases[] = {
      {"filler: the record starts the next sector", RING_SPLIT_DATA, 65436, 200, 1, 200, 0x10000 + 200},
      {"split: the record goes on in the next sector", 0, 65436, 200, 1, 100, 0x10000 + 100},
      {"record ending the sector exactly", RING_SPLIT_DATA, 65436, 100, 1, 0, 0x10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    power_on();
    Ring ring;
    ring.config = c.config;
    RingMemory after{};
    int32_t size = 0;
    int bad = 0;
    uint8_t tail[10] = {};
    uint8_t tail_read = 0;
    int8_t last_op = 0;
    ASSERT_EQ(run([&] {
                ASSERT_NE(ring.reg(), RING_NO_RING);
                ASSERT_TRUE(ring.wait_usable());
                ring.append(c.first, 1);
                ring.append(c.second, 2);
                after = ring.def();
                size = RING_GetDataSize(ring.id);
                drain();
                bad = ring.check();
                // 10 bytes asked 4 before the end: the last 4 come
                tail_read = RING_ReadDirectData(ring.id, uint32_t(size - 4), 10, tail);
                // a read over the sector boundary
                uint8_t across[8];
                RING_ReadDirectData(ring.id, kSector - 4, 8, across);
                last_op = RING_Manager[ring.id].LastOperation;
              }),
              sim::Stop::Condition);
    EXPECT_EQ(after.WritingSector, c.writing);
    EXPECT_EQ(after.SectorOffset, c.offset);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(tail_read, 1);
    const auto second = pattern(c.second, 2);
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + 4), std::vector<uint8_t>(second.end() - 4, second.end()));
    EXPECT_TRUE(after.Config & RING_ERASE_PENDING) << "entered a new sector";
    EXPECT_EQ(after.ErasedSector, 1) << "erase ahead not requested before the middle of the sector";
    EXPECT_EQ(last_op, c.size > int32_t(kSector) ? RING_OP_READ_DATA : RING_OP_APPEND_DATA) << "a two-piece read";
    if (c.config & RING_SPLIT_DATA && c.second > 100) {
      const uint8_t* flash = spi_mem_test::flash_content(0) + uint32_t(kBase) * kSector;
      EXPECT_EQ(flash[65436], ring.filler) << "filler at the end of the first sector";
    }
  }
}

TEST_F(RingMemories, FullRingErasesAheadAndDropsItsOldestSector) {
  power_on();
  Ring ring;
  ring.sectors = 2;
  std::vector<RingMemory> defs;
  int bad = 0;
  ASSERT_EQ(run([&] {
              ASSERT_NE(ring.reg(), RING_NO_RING);
              ASSERT_TRUE(ring.wait_usable());
              for (uint8_t i = 0; i < 5; ++i) {
                ring.append(30000, i); // 0: 0, 30000; 1: 30000; 2: sector 1 from 0 ...
                defs.push_back(ring.def());
              }
              drain();
              bad = ring.check();
            }),
            sim::Stop::Condition);
  // record 3 takes sector 1 past its middle: sector 0, the reading sector, is erased
  EXPECT_EQ(defs[2].WritingSector, 1);
  EXPECT_EQ(defs[2].ReadingSector, 0);
  EXPECT_EQ(defs[3].SectorOffset, 60000);
  EXPECT_EQ(defs[3].ErasedSector, 0);
  EXPECT_EQ(defs[3].ReadingSector, 1);
  EXPECT_FALSE(defs[3].Config & RING_ERASE_PENDING);
  EXPECT_EQ(defs[4].WritingSector, 0) << "the ring wrapped";
  EXPECT_EQ(bad, -1);
  EXPECT_EQ(ring.records.size(), 3u) << "records 3 to 5 held, 1 and 2 dropped with sector 0";
  const std::string d = debug();
  EXPECT_NE(d.find("\r\nRING 0, Erase 100"), std::string::npos) << d;
}

TEST_F(RingMemories, RecordJumpingIntoASectorNotErasedAheadErasesItFirst) {
  power_on();
  Ring ring;
  RingMemory before{}, after{};
  int bad = 0;
  ASSERT_EQ(run([&] {
              ASSERT_NE(ring.reg(), RING_NO_RING);
              ASSERT_TRUE(ring.wait_usable());
              uint8_t seed = 1;
              // the ring wraps; the writer is back in sector 0 short of its middle
              for (uint16_t n : {20000, 50000, 50000, 10000, 20000}) ring.append(n, seed++);
              before = ring.def();
              ring.append(50000, seed); // does not fit: sector 1, still holding old data, comes next
              after = ring.def();
              drain();
              bad = ring.check();
            }),
            sim::Stop::Condition);
  EXPECT_EQ(before.WritingSector, 0);
  EXPECT_LT(before.SectorOffset, 0x8000);
  EXPECT_EQ(before.ErasedSector, 0) << "nothing erased ahead of sector 0 yet";
  // sector 1 was erased before the record went in (its old data dropped),
  // then sector 2 ahead of the writer past its middle
  EXPECT_EQ(after.WritingSector, 1);
  EXPECT_EQ(after.ErasedSector, 2);
  EXPECT_EQ(after.ReadingSector, 0);
  EXPECT_EQ(bad, -1) << "record " << bad;
}

// Sends a bodiless command block (memory-access lock and unlock), as a tester's session does.
void send_ring_raw(uint8_t opcode) {
  uint8_t* b = nullptr;
  k_mem_fb_get_s(&MSG_POOL, &b);
  memset(b, 0, CL_MSG_SIZE);
  reinterpret_cast<CL_Message*>(b)->app_msg.msg_type = APPLICATION_MESSAGE;
  reinterpret_cast<CL_Message*>(b)->app_msg.app_opcode = opcode;
  PROM_SendMesgToTask(b);
}

TEST_F(RingMemories, AppendsLandWholeWhileATestersLockDropsOtherCommands) {
  struct Lock {
    const char* name;
    std::function<void()> on, off;
  };
  const Lock locks[] = {
      {"memory-access lock", [] { send_ring_raw(PROM_LOCK_MEMORY_ACCESS); },
       [] { send_ring_raw(PROM_UNLOCK_MEMORY_ACCESS); }},
      {"programming lock", [] { KWPLink_SetKWPCommStatus(ECU_PROGRAMMING_MODE, 1, 1); },
       [] { KWPLink_SetKWPCommStatus(0, 0, 0); }},
  };
  for (const Lock& l : locks) {
    SCOPED_TRACE(l.name);
    power_on(170); // the fault task's side of PROM
    Ring ring;
    int bad = 0, bad_later = 0;
    uint8_t other = 9;
    ASSERT_EQ(run([&] {
                ASSERT_NE(ring.reg(), RING_NO_RING);
                ASSERT_TRUE(ring.wait_usable());
                l.on();
                uint8_t seed = 1;
                // past the middle of sector 0 (erase ahead), into sector 1 and past its middle
                for (uint16_t n : {30000, 30000, 30000, 30000}) ASSERT_EQ(ring.append(n, seed++), 1);
                const uint8_t b = 0xAB;
                other = PROM_WriteByteToMemory(b, PROM_TYPE_FRAM, 0, 0x700, PROM_NO_TASK, PROM_NO_EVENT, PROM_NO_EVENT,
                                               PROM_NO_RESOURCE);
                drain();
                bad = ring.check();
                l.off();
                for (uint16_t n : {30000, 30000}) ASSERT_EQ(ring.append(n, seed++), 1); // into sector 2
                drain();
                bad_later = ring.check();
              }),
              sim::Stop::Condition);
    EXPECT_EQ(bad, -1) << "record " << bad << " appended under the lock";
    EXPECT_EQ(bad_later, -1) << "record " << bad_later;
    EXPECT_EQ(other, 1);
    EXPECT_EQ(spi_mem_test::fram_content(0)[0x700], 0) << "other commands are still dropped";
  }
}

TEST_F(RingMemories, EmptyingARingErasesItsRecordsAndItTakesNewOnes) {
  power_on();
  Ring ring;
  int32_t before = -1, emptied = -1, after = -1;
  uint8_t erased = 0, usable_at_once = 9;
  int bad = 0;
  ASSERT_EQ(run([&] {
              ASSERT_NE(ring.reg(), RING_NO_RING);
              ASSERT_TRUE(ring.wait_usable());
              for (uint16_t n : {30000, 30000, 30000}) ring.append(n, 1);
              drain();
              before = RING_GetDataSize(ring.id);
              erased = RING_EraseData(ring.id);
              usable_at_once = RING_CheckIfBufferIsUseable(ring.id);
              emptied = RING_GetDataSize(ring.id);
              ring.records.clear();
              ASSERT_TRUE(ring.wait_usable());
              ring.append(100, 7);
              drain();
              after = RING_GetDataSize(ring.id);
              bad = ring.check();
              EXPECT_EQ(RING_EraseData(uint8_t(RING_BufferNumber)), 0) << "no such ring";
            }),
            sim::Stop::Condition);
  EXPECT_GT(before, 0);
  EXPECT_EQ(erased, 1);
  EXPECT_EQ(usable_at_once, 0) << "no records until its sectors are erased";
  EXPECT_EQ(emptied, 0);
  EXPECT_EQ(after, 100);
  EXPECT_EQ(bad, -1);
  EXPECT_EQ(fault_status(Fault__Ring_BadId), SETFAULT);
  const auto erases = spi_mem_test::sector_erases(0);
  EXPECT_GE(std::count(erases.begin(), erases.end(), uint32_t(kBase)), 2) << "at registration and when emptied";
  EXPECT_GE(std::count(erases.begin(), erases.end(), uint32_t(kBase + 1)), 2);
  // and the definition survives a power cycle as an empty ring holding the new record
  power_on();
  int32_t size = -1;
  ASSERT_EQ(run([&] {
              ring.reg();
              size = RING_GetDataSize(ring.id);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(size, 100);
}

TEST_F(RingMemories, RegistrationAfterAPowerCycleKeepsOrRestartsTheRing) {
  power_on();
  Ring ring;
  ASSERT_EQ(run([&] {
              ring.reg();
              ring.wait_usable();
              ring.append(500, 1);
              ring.append(700, 2);
            }),
            sim::Stop::Condition);
  settle();
  // Changes one byte of the stored definition.
  auto corrupt = [](uint8_t byte, uint8_t mask) {
    return [=] {
      uint8_t b = 0;
      PROM_ReadSerialFRAM(NV_FRAM_BASE + kDefOffset + byte, 1, &b);
      b ^= mask;
      PROM_WriteSerialFRAM(NV_FRAM_BASE + kDefOffset + byte, 1, &b);
    };
  };
  struct Step {
    const char* name;
    std::function<void()> before; // run on the board before the power cycle
    uint8_t filler;
    int8_t last_op;
    int32_t size;
    bool bad_definition;
  };
  const Step steps[] = {
      {"same parameters: taken over", nullptr, 0, RING_OP_CRC_OK, 1200, false},
      {"check byte corrupted, fixed fields and state intact: kept, fault raised", corrupt(0, 0x5A), 0, RING_OP_CRC_OK,
       1200, true},
      {"first sector corrupted: restarted", corrupt(3, 0x01), 0, RING_OP_NONE, 0, true},
      {"other filling byte: restarted without a fault", nullptr, 0x20, RING_OP_NONE, 0, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.before) {
      ASSERT_EQ(run(s.before), sim::Stop::Condition);
    }
    ring.filler = s.filler;
    power_on();
    int8_t op = 9;
    int32_t size = -1;
    int bad = -1;
    ASSERT_EQ(run([&] {
                ring.reg();
                op = RING_Manager[ring.id].LastOperation;
                size = RING_GetDataSize(ring.id);
                if (size) bad = ring.check();
              }),
              sim::Stop::Condition);
    EXPECT_EQ(op, s.last_op);
    EXPECT_EQ(size, s.size);
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(fault_status(Fault__Ring_BadDefinition) == SETFAULT, s.bad_definition);
    settle();
    EXPECT_EQ(RING_Manager[ring.id].LastOperation, s.size ? RING_OP_CRC_OK : RING_OP_INIT);
  }
}

TEST_F(RingMemories, RefusedArguments) {
  power_on();
  struct Row {
    const char* name;
    std::function<uint32_t()> call;
    uint32_t expected;
    const Fault_Instance* fault;
  };
  static Ring ring;
  ring = Ring{};
  static uint16_t handle;
  const Row rows[] = {
      {"one sector", [] { return uint32_t(RING_InitializeMemory(1, 600, 0, 0, 20, 1)); }, RING_NO_RING,
       &Fault__Ring_BadSegmentSize},
      {"seventeen sectors", [] { return uint32_t(RING_InitializeMemory(1, 600, 0, 0, 20, 17)); }, RING_NO_RING,
       &Fault__Ring_BadSegmentSize},
      {"first sector 3 (never erased by command)", [] { return uint32_t(RING_InitializeMemory(1, 600, 0, 0, 3, 2)); },
       RING_NO_RING, &Fault__Ring_BadSegmentSize},
      {"sectors beyond 127", [] { return uint32_t(RING_InitializeMemory(1, 600, 0, 0, 126, 3)); }, RING_NO_RING,
       &Fault__Ring_BadSegmentSize},
      {"append to an unknown ring",
       [] { return uint32_t(RING_AppendData(7, 4, reinterpret_cast<const uint8_t*>("abcd"))); }, 0, &Fault__Ring_BadId},
      {"append of null data", [] { return uint32_t(RING_AppendData(ring.id, 4, nullptr)); }, 0, &Fault__Ring_BadId},
      {"record longer than its handle",
       [] { return uint32_t(RING_AppendVirtualDataUsingSignaling(ring.id, 200, handle, 255, 255, 255, 255)); }, 0,
       &Fault__BadParameterInFctCall},
      {"read into null", [] { return uint32_t(RING_ReadDirectData(ring.id, 0, 4, nullptr)); }, 0, &Fault__Ring_BadId},
      {"read beyond the data",
       [] {
         uint8_t b[4];
         return uint32_t(RING_ReadDirectData(ring.id, 4, 4, b));
       },
       0, nullptr},
  };
  ASSERT_EQ(run([&] {
              ring.reg();
              ring.wait_usable();
              ring.append(4, 1);
              handle = MEM_AllocMemory(100); // 128 bytes
              for (const Row& r : rows) {
                SCOPED_TRACE(r.name);
                Fault_InitValues();
                EXPECT_EQ(r.call(), r.expected);
                if (r.fault) {
                  EXPECT_EQ(fault_status(*r.fault), SETFAULT);
                }
              }
              EXPECT_NE(MEM_GetMemoryBasePointer(handle), nullptr) << "the refused handle stays with the caller";
              for (uint8_t i = 1; i < RING_MEMORY_NUMBER; ++i)
                EXPECT_NE(RING_InitializeMemory(1, uint16_t(600 + 10 * i), 0, 0, uint8_t(4 + 2 * i), 2), RING_NO_RING);
              Fault_InitValues();
              EXPECT_EQ(RING_InitializeMemory(1, 800, 0, 0, 60, 2), RING_NO_RING);
              EXPECT_EQ(fault_status(Fault__Ring_NoFreeHandle), SETFAULT);
            }),
            sim::Stop::Condition);
}

// ------------------------------------------------------------ power cuts

struct CutCase {
  const char* name;
  uint8_t config;
  uint8_t sectors;
  std::vector<uint16_t> before; // records appended first
  uint16_t cut_record;          // the append that loses its power
  uint8_t priority;             // of the appending task (PROM: 160)
};

std::string cut_name(const ::testing::TestParamInfo<CutCase>& i) {
  return std::string(i.param.name) + (i.param.priority < 160 ? "_UrgentWriter" : "_LessUrgentWriter");
}

class RingPowerCut : public StorageBoard, public ::testing::WithParamInterface<CutCase> {};

TEST_P(RingPowerCut, EveryEarlierRecordSurvivesACutAtEachStepOfAnAppend) {
  const CutCase& c = GetParam();
  Ring ring;
  ring.config = c.config;
  ring.sectors = c.sectors;
  power_on(c.priority);
  ASSERT_EQ(run([&] {
              ASSERT_NE(ring.reg(), RING_NO_RING);
              ASSERT_TRUE(ring.wait_usable());
              uint8_t seed = 1;
              for (uint16_t n : c.before) ASSERT_EQ(ring.append(n, seed++), 1);
            }),
            sim::Stop::Condition);
  settle(1000);
  power_off();
  const Ring base = ring;
  const uint8_t base_reading = RING_Manager[0].MemDef.ReadingSector;

  // The whole append once, its write and erase steps recorded from the
  // registration on (the folder as it was then kept in `armed`); what it
  // drops by design. What a cut at each step leaves is built from the record.
  const std::string armed = dir + "_armed";
  std::filesystem::remove_all(armed);
  power_on(c.priority);
  Ring complete = base;
  ASSERT_EQ(run([&] {
              ASSERT_EQ(complete.reg(), 0);
              std::filesystem::copy(dir, armed);
              board_test::record_nv_steps();
              ASSERT_EQ(complete.append(c.cut_record, 99), 1);
            }),
            sim::Stop::Condition);
  settle(2000);
  const board_test::NvRecord record = board_test::take_nv_record();
  const uint32_t steps = uint32_t(record.steps.size());
  ASSERT_GT(steps, 2u);
  ASSERT_EQ(test::power_cut_backup_changed(armed, dir), "");
  const size_t dropped_by_design = base.records.size() + 1 - complete.records.size();

  for (uint32_t n : cut_steps(record)) {
    SCOPED_TRACE("cut at step " + std::to_string(n) + " of " + std::to_string(steps));
    power_off();
    test::power_cut_folder(record, n, armed, dir);
    power_on(c.priority);
    Ring after = base;
    int bad = 0, bad_later = 0;
    int8_t op = 0;
    size_t kept = 0;
    ASSERT_EQ(run([&] {
                ASSERT_EQ(after.reg(), 0);
                op = RING_Manager[0].LastOperation;
                after.drop_to(base_reading);
                kept = after.records.size();
                bad = after.check();
                // the ring takes and keeps new records, also in the next sector
                ASSERT_EQ(after.append(300, 50), 1);
                ASSERT_EQ(after.append(30000, 51), 1);
                ASSERT_EQ(after.append(30000, 52), 1);
                drain();
                bad_later = after.check();
              }),
              sim::Stop::Condition);
    EXPECT_EQ(op, RING_OP_CRC_OK);
    EXPECT_EQ(bad, -1) << "record " << bad;
    EXPECT_GE(kept + dropped_by_design, base.records.size()) << "only what the append drops";
    EXPECT_GE(after.records.size(), 2u);
    EXPECT_EQ(bad_later, -1) << "record " << bad_later;
  }
  std::filesystem::remove_all(armed);
}

const CutCase kCutCases[] = {
    {"InsideASector", RING_SPLIT_DATA, 3, {1000, 1000, 1000}, 2000, 100},
    {"PastTheMiddleErasesAhead", RING_SPLIT_DATA, 3, {30000, 30000, 30000}, 3000, 100},
    {"FillerAtTheSectorEnd", RING_SPLIT_DATA, 3, {30000, 35000}, 1000, 100},
    {"SplitOverTheSectorEnd", 0, 3, {65000}, 1000, 100},
    // wrapped, back in sector 0 short of its middle: the record does not
    // fit and jumps into sector 1, which was not erased ahead
    {"JumpIntoASectorNotErasedAhead", RING_SPLIT_DATA, 3, {20000, 50000, 50000, 10000, 20000}, 50000, 100},
    {"FullRingDropsItsOldestSector", RING_SPLIT_DATA, 2, {30000, 30000, 30000}, 3000, 100},
    {"WrappedRingErasesAheadOverOldData",
     RING_SPLIT_DATA,
     3,
     {30000, 30000, 30000, 30000, 30000, 30000, 30000},
     3000,
     100},
};

std::vector<CutCase> all_cut_cases() {
  std::vector<CutCase> v;
  for (CutCase c : kCutCases) {
    v.push_back(c);
    c.priority = 170;
    v.push_back(c);
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Appends, RingPowerCut, ::testing::ValuesIn(all_cut_cases()), cut_name);

} // namespace
