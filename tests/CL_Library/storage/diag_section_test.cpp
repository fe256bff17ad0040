// Configuration sections on the storage board (real PROM task, FRAM and
// serial-flash models, power cycles): an application structure of four
// sections (two in FRAM, section 8 in the function ring, section 9 in a
// ring of its own) loaded from seeded copies, saved variable by variable,
// saved whole and mirrored; refusals; a burst of saves while the
// configuration lock is held; a power cut at every step of a whole-section
// save (section 8 in its ring, section 5 in FRAM behind its journal).
#include <algorithm>
#include <cstring>

#include "CL_DiagJournal.h"
#include "CL_DiagSection.h"
#include "CL_Crc.h"
#include "ptr32.h"
#include "storage_fixture.h"
#include "time_base.h"

namespace {

using namespace storage_test;

struct Settings {
  uint8_t s1[64];
  uint8_t s5[100];
  uint8_t s8[1000];
  uint8_t s9[200];
};
Settings g_set;
uint8_t g_s6[300]; // section 6, registered by the variable-save tests only
uint8_t g_outside[16];

constexpr uint32_t kS1 = 0xB00, kS5 = 0x1500, kS6 = 0x1800;
constexpr uint16_t kS5Room = 160;            // a whole-section write of its room tears inside the section
constexpr uint32_t kS9Address = 0x0C5A0000u; // ring in sectors 90-91
constexpr uint16_t kLoaded = 0x0010;

uint8_t* fram() { return spi_mem_test::fram_content(0); }

void register_sections() {
  ASSERT_EQ(DIAG_SetReferenceToSection(1, g_set.s1, NV_FRAM_BASE + kS1, 64, 256, 0), 0);
  ASSERT_EQ(DIAG_SetReferenceToSection(5, g_set.s5, NV_FRAM_BASE + kS5, 100, kS5Room, 0), 0);
  ASSERT_EQ(DIAG_SetReferenceToSection(8, g_set.s8, DIAG_FUNCTION_RING_ADDRESS, 1000, 4096, 0), 0);
  ASSERT_EQ(DIAG_SetReferenceToSection(9, g_set.s9, kS9Address, 200, 256, 0), 0);
}

// Registers the sections and the rings as the diagnostic task does at start.
void start_sections() {
  register_sections();
  DIAG_CreateSectionRings();
  ASSERT_NE(DIAG_FunctionRingBuffer, DIAG_NO_RING);
  ASSERT_NE(DIAG_SectionRingBuffer[0], DIAG_NO_RING);
}

// Loads section n into its RAM and waits for the end: 1 loaded, 0 refused.
uint8_t load(uint8_t n) {
  K_Event_Wait(kLoaded, 1, K_EVENT_CLEAR_MATCH);
  if (DIAG_LoadSection(n, K_OS_Task_Slot_Get(), kLoaded) != 1u) return 0;
  return (K_Event_Wait(kLoaded, 3000, K_EVENT_CLEAR_MATCH) & kLoaded) ? 1 : 0;
}

// Writes section n from `src` and waits for its event.
void store(uint8_t n, const uint8_t* src) {
  ASSERT_EQ(DIAG_CopySectionFromMemoryToNoneVolatile(n, src, K_OS_Task_Slot_Get(), kLoaded), 1);
  ASSERT_NE(K_Event_Wait(kLoaded, 5000, K_EVENT_CLEAR_MATCH) & kLoaded, 0);
}

std::vector<uint8_t> bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

uint32_t stored_reference() {
  uint32_t v = 0;
  std::memcpy(&v, fram() + (DIAG_HW_SECTION_CRC_ADDRESS - NV_FRAM_BASE), 4);
  return v;
}

class DiagSections : public StorageBoard {
protected:
  void SetUp() override {
    StorageBoard::SetUp();
    std::memset(&g_set, 0, sizeof g_set);
  }
  // Keeps the powered-off board's nv folder as `base`.
  std::string keep_as_base() {
    power_off();
    const std::string base = dir + "_base";
    std::filesystem::remove_all(base);
    std::filesystem::copy(dir, base);
    return base;
  }
  // From the nv folder `base`: a start whose `save` is cut at write step n.
  void cut_save_at(const std::string& base, uint32_t n, const std::function<void()>& save) {
    power_off();
    std::filesystem::remove_all(dir);
    std::filesystem::copy(base, dir);
    power_on();
    sim::Stop s = run([&] {
      start_sections();
      board_test::cut_power_at_nv_step(n);
      save();
    });
    if (s != sim::Stop::Reset) s = settle(2000);
    ASSERT_EQ(s, sim::Stop::Reset);
    board_test::cut_power_at_nv_step(0);
  }
};

TEST_F(DiagSections, FramSectionsLoadTheirCopiesAndVariableSavesSurviveARestart) {
  power_on();
  const auto s1 = pattern(64, 3), s5 = pattern(100, 5);
  std::memcpy(fram() + kS1, s1.data(), s1.size());
  std::memcpy(fram() + kS5, s5.data(), s5.size());
  ASSERT_EQ(run([&] {
              register_sections();
              ASSERT_EQ(load(1), 1);
              ASSERT_EQ(load(5), 1);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(bytes(g_set.s1, 64), s1);
  EXPECT_EQ(bytes(g_set.s5, 100), s5);

  int8_t r[5] = {};
  ASSERT_EQ(run([&] {
              r[0] = DIAG_SaveByte(&g_set.s5[3], 0xA5);
              r[1] = DIAG_SaveWord(reinterpret_cast<uint16_t*>(&g_set.s5[10]), 0x1234);
              r[2] = DIAG_SaveDWord(reinterpret_cast<uint32_t*>(&g_set.s1[20]), 0xCAFEF00Du);
              r[3] = DIAG_SaveFloat(reinterpret_cast<float*>(&g_set.s5[40]), 2.5f);
              std::memset(&g_set.s1[56], 0x77, 8);
              r[4] = DIAG_SaveVariable(&g_set.s1[56], 8);
            }),
            sim::Stop::Condition);
  settle();
  EXPECT_EQ((std::vector<int8_t>(r, r + 5)), (std::vector<int8_t>{5, 5, 1, 5, 1})) << "the section of each variable";
  EXPECT_EQ(fram()[kS5 + 3], 0xA5) << "a byte save lands at 0x1500 + its offset";
  EXPECT_EQ(fram()[kS5 + 2], s5[2]);
  EXPECT_EQ(fram()[kS5 + 4], s5[4]) << "and nothing beside it";
  EXPECT_EQ(fram()[kS5 + 10] | fram()[kS5 + 11] << 8, 0x1234);
  EXPECT_EQ(fram()[kS1 + 56], 0x77);
  EXPECT_EQ(fram()[kS1 + 64], 0) << "nothing behind the section";

  const Settings saved = g_set;
  std::memset(&g_set, 0, sizeof g_set);
  power_on();
  ASSERT_EQ(run([&] {
              register_sections();
              ASSERT_EQ(load(1), 1);
              ASSERT_EQ(load(5), 1);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(bytes(g_set.s1, 64), bytes(saved.s1, 64)) << "the saves are there after the restart";
  EXPECT_EQ(bytes(g_set.s5, 100), bytes(saved.s5, 100));
}

TEST_F(DiagSections, BadInputIsRefusedAndWritesNothingOutsideItsRecord) {
  power_on();
  std::vector<uint8_t> before;
  ASSERT_EQ(run([&] {
              register_sections();
              before = bytes(fram(), 0x2000);
              // ids outside 1..15, no working memory, a copy too small
              EXPECT_EQ(DIAG_SetReferenceToSection(16, g_set.s1, NV_FRAM_BASE, 1, 1, 0), DIAG_SECTION_BAD_ID);
              EXPECT_EQ(fault_env2(Fault__Diag_BadSectionId), 16u);
              EXPECT_EQ(DIAG_SetReferenceToSection(0, g_set.s1, NV_FRAM_BASE, 1, 1, 0), DIAG_SECTION_BAD_ID);
              EXPECT_EQ(DIAG_SetReferenceToSection(2, nullptr, NV_FRAM_BASE, 1, 1, 0), DIAG_SECTION_BAD_ID);
              EXPECT_EQ(ISO_Application.Config_Data.arSection[2].pWorkingMemory, nullptr);
              EXPECT_EQ(DIAG_SetReferenceToSection(3, g_outside, NV_FRAM_BASE + 0x1F00, 16, 8, 0), DIAG_SECTION_CUT);
              EXPECT_EQ(ISO_Application.Config_Data.arSection[3].Length, 8u);
              // a variable outside every section, one that runs past its section's end
              EXPECT_EQ(DIAG_SaveByte(&g_outside[12], 1), 0);
              EXPECT_EQ(fault_env2(Fault__Diag_NoMatchingSection), ptr_to_u32(&g_outside[12]));
              EXPECT_EQ(DIAG_SaveVariable(&g_set.s1[60], 8), 0);
              EXPECT_EQ(DIAG_SaveVariable(nullptr, 4), 0);
              // loads of bad, empty or unreadable sections start nothing
              EXPECT_EQ(DIAG_LoadSection(0, 1, kLoaded), 0);
              EXPECT_EQ(DIAG_LoadSection(16, 1, kLoaded), 0);
              EXPECT_EQ(DIAG_LoadSection(4, 1, kLoaded), 0);
              EXPECT_EQ(fault_env2(Fault__Diag_EmptySection), 4u);
              EXPECT_EQ(DIAG_LoadSection(8, 1, kLoaded), 0) << "section 8 without its ring";
              DIAG_CreateSectionRings();
              EXPECT_EQ(DIAG_LoadSection(8, 1, kLoaded), 0) << "a function ring without a complete record";
              EXPECT_EQ(DIAG_LoadConfigurationDataToVariable(&g_set.s5[0], 4, nullptr), 0);
            }),
            sim::Stop::Condition);
  settle();
  // The rings' definitions are the only FRAM bytes written.
  std::vector<uint8_t> after = bytes(fram(), 0x2000);
  for (uint32_t at : {552u, 666u, 1850u}) std::memcpy(after.data() + at, before.data() + at, 10);
  EXPECT_EQ(after, before);
}

// Saves made while the configuration is frozen (its file being saved to the
// file server) change the RAM at once and are held, not lost: once the
// freeze ends the diagnostic task's cycle posts them in their order (a
// variable saved twice with its last bytes, a value saved apart from its
// RAM with its own bytes, a longer variable with its RAM, a save made after
// the freeze but before the cycle behind them), and more saves than the
// held list takes write their section whole from RAM. Meanwhile a restart
// would wait (DIAG_VariableWritesHeld), but not for the freeze alone.
TEST_F(DiagSections, SavesWhileFrozenReachTheCopyInTheirOrderOnceTheFreezeEnds) {
  power_on();
  const auto s1 = pattern(64, 3), s5 = pattern(100, 5);
  std::memcpy(fram() + kS1, s1.data(), s1.size());
  std::memcpy(fram() + kS5, s5.data(), s5.size());
  uint8_t held[3] = {}, frozen_alone = 1;
  ASSERT_EQ(run([&] {
              register_sections();
              ASSERT_EQ(load(1), 1);
              ASSERT_EQ(load(5), 1);
              held[0] = DIAG_VariableWritesHeld();
              ISO_Application.Config_Data.ConfigurationFreezed = 1;
              frozen_alone = DIAG_VariableWritesHeld();
              EXPECT_EQ(DIAG_SaveFloat(reinterpret_cast<float*>(&g_set.s5[0]), 1.5f), 5) << "taken";
              EXPECT_EQ(DIAG_SaveByte(&g_set.s5[8], 0x11), 5);
              EXPECT_EQ(DIAG_SaveWord(reinterpret_cast<uint16_t*>(&g_set.s5[10]), 0x1234), 5);
              EXPECT_EQ(DIAG_SaveByte(&g_set.s5[8], 0x22), 5) << "the same byte again";
              std::memset(&g_set.s1[40], 0x5A, 16);
              EXPECT_EQ(DIAG_SaveVariable(&g_set.s1[40], 16), 1);
              EXPECT_EQ(DIAG_SaveFloatToAllMemories(reinterpret_cast<float*>(&g_set.s1[4]), 7.0f, 0), 1)
                  << "a value for the copy only";
              held[1] = DIAG_VariableWritesHeld();
            }),
            sim::Stop::Condition);
  settle();
  EXPECT_EQ(held[0], 0);
  EXPECT_EQ(frozen_alone, 0) << "the freeze alone holds nothing: a restart need not wait for it";
  EXPECT_EQ(held[1], 1);
  EXPECT_EQ(bytes(fram() + kS5, 100), s5) << "nothing reaches the copy while it is frozen";
  EXPECT_EQ(bytes(fram() + kS1, 64), s1);
  float f = 0;
  std::memcpy(&f, &g_set.s5[0], 4);
  EXPECT_EQ(f, 1.5f) << "the RAM changed at once";

  ASSERT_EQ(run([&] {
              ISO_Application.Config_Data.ConfigurationFreezed = 0;
              EXPECT_EQ(DIAG_SaveByte(&g_set.s5[8], 0x33), 5) << "after the freeze, before the cycle";
              DIAG_PostHeldVariableWrites(); // the diagnostic task's cycle
              held[2] = DIAG_VariableWritesHeld();
            }),
            sim::Stop::Condition);
  settle(1000);
  EXPECT_EQ(held[2], 0);
  std::memcpy(&f, fram() + kS5, 4);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(fram()[kS5 + 8], 0x33) << "the saves landed in their order";
  EXPECT_EQ(fram()[kS5 + 10] | fram()[kS5 + 11] << 8, 0x1234);
  EXPECT_EQ(fram()[kS5 + 9], s5[9]) << "and nothing beside them";
  EXPECT_EQ(bytes(fram() + kS1 + 40, 16), std::vector<uint8_t>(16, 0x5A));
  std::memcpy(&f, fram() + kS1 + 4, 4);
  EXPECT_EQ(f, 7.0f) << "the value given, not the RAM";

  // More saves than the list holds: their section is written whole.
  ASSERT_EQ(run([&] {
              ISO_Application.Config_Data.ConfigurationFreezed = 1;
              for (uint8_t i = 0; i < 50; ++i) EXPECT_EQ(DIAG_SaveByte(&g_set.s5[40 + i], uint8_t(0x80 + i)), 5);
              ISO_Application.Config_Data.ConfigurationFreezed = 0;
              DIAG_PostHeldVariableWrites();
            }),
            sim::Stop::Condition);
  settle(1000);
  for (uint8_t i = 0; i < 50; ++i) EXPECT_EQ(fram()[kS5 + 40 + i], 0x80 + i) << int(i);
  EXPECT_EQ(bytes(fram() + kS5, 100), bytes(g_set.s5, 100));
}

// A burst of saves while the PROM task waits for the configuration lock:
// no save holds its caller (which may hold its settings lock) for more than
// one poll for room in the PROM queue (its own posts wait 10 ms each while
// commands are pending); saves that find no room wait in the journal's list
// and reach the FRAM once the diagnostic task's cycle posts them; only
// those beyond that list are reported unsaved.
TEST_F(DiagSections, ABurstBeyondThePromQueueNeverHoldsItsCallerAndWaitsForTheDiagnosticTask) {
  // More saves than the PROM queue and the list of waiting saves hold.
  constexpr uint8_t kBurst = PROM_MAX_SIMULTANEOUS_COMMANDS + 16 + 4;
  power_on();
  std::vector<int8_t> results;
  uint32_t longest_ms = 0;
  ASSERT_EQ(run([&] {
              register_sections();
              ASSERT_EQ(DIAG_WaitAccessToConfigurationData(0), 0);
              for (uint8_t i = 0; i < kBurst; ++i) {
                const uint32_t t0 = time_ms();
                results.push_back(DIAG_SaveByte(&g_set.s5[i], uint8_t(0xC0 + i)));
                longest_ms = std::max(longest_ms, time_ms() - t0);
              }
            }),
            sim::Stop::Condition);
  EXPECT_LE(longest_ms, 50u) << "a save held its caller for " << longest_ms << " ms";
  settle();
  for (uint8_t i = 0; i < kBurst; ++i) EXPECT_EQ(fram()[kS5 + i], 0) << "held back by the lock, byte " << int(i);
  ASSERT_EQ(run([] { DIAG_ReleaseAccessToConfigurationData(); }), sim::Stop::Condition);
  settle(1000);
  int done = 0, in_fram = 0;
  for (uint8_t i = 0; i < kBurst; ++i) {
    done += results[i] == 5;
    in_fram += fram()[kS5 + i] == 0xC0 + i;
  }
  EXPECT_LT(in_fram, done) << "the waiting saves are the diagnostic task's";
  ASSERT_EQ(run([] { DIAG_PostWaitingVariableWrites(); }), sim::Stop::Condition); // its cycle
  settle(1000);
  for (uint8_t i = 0; i < kBurst; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(results[i] == 5 || results[i] == DIAG_SAVE_NOT_POSTED);
    EXPECT_EQ(fram()[kS5 + i], results[i] == 5 ? 0xC0 + i : 0) << "a save reported done is in the FRAM";
  }
  // A later save of a byte whose earlier save still waits lands after it
  // (a save is one PROM command: one more than the queue holds waits).
  constexpr uint8_t kLater = PROM_MAX_SIMULTANEOUS_COMMANDS + 1, kLast = 60 + kLater - 1;
  ASSERT_EQ(run([] {
              ASSERT_EQ(DIAG_WaitAccessToConfigurationData(0), 0);
              for (uint8_t i = 0; i < kLater; ++i) EXPECT_EQ(DIAG_SaveByte(&g_set.s5[60 + i], uint8_t(0xA0 + i)), 5);
              DIAG_ReleaseAccessToConfigurationData();
            }),
            sim::Stop::Condition);
  settle(1000);
  ASSERT_NE(fram()[kS5 + kLast], 0xA0 + kLater - 1) << "the last one waits";
  ASSERT_EQ(run([] { EXPECT_EQ(DIAG_SaveByte(&g_set.s5[kLast], 0x11), 5); }), sim::Stop::Condition);
  settle(1000);
  ASSERT_EQ(run([] { DIAG_PostWaitingVariableWrites(); }), sim::Stop::Condition);
  settle(1000);
  EXPECT_EQ(fram()[kS5 + kLast], 0x11) << "the saves landed in their order";
  EXPECT_GT(done, PROM_MAX_SIMULTANEOUS_COMMANDS) << "saves beyond the PROM queue waited";
  EXPECT_LT(done, kBurst) << "the list of waiting saves is bounded";
}

TEST_F(DiagSections, RingSectionsReadTheirNewestRecord) {
  power_on();
  const auto a8 = pattern(1000, 11), b8 = pattern(1000, 12), a9 = pattern(200, 21), b9 = pattern(200, 22);
  std::vector<uint8_t> raw(16), var(8);
  ASSERT_EQ(run([&] {
              start_sections();
              store(8, a8.data());
              store(9, a9.data());
              store(8, b8.data());
              store(9, b9.data());
              ASSERT_EQ(DIAG_ReadConfigurationData(DIAG_FUNCTION_RING_ADDRESS, 16, raw.data()), 0);
              ASSERT_EQ(DIAG_LoadConfigurationDataToVariable(&g_set.s9[100], 8, var.data()), 9);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(raw, std::vector<uint8_t>(b8.begin(), b8.begin() + 16));
  EXPECT_EQ(var, std::vector<uint8_t>(b9.begin() + 100, b9.begin() + 108));
  EXPECT_EQ(stored_reference(), CRC32_CalculateChecksum(b8.data(), 1000, 0));

  power_on();
  ASSERT_EQ(run([&] {
              start_sections();
              ASSERT_EQ(load(8), 1);
              ASSERT_EQ(load(9), 1);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(bytes(g_set.s8, 1000), b8);
  EXPECT_EQ(bytes(g_set.s9, 200), b9);
}

TEST_F(DiagSections, SectionsRegisteredAfterTheDiagnosticTaskStartedGetTheirRings) {
  power_on();
  const auto s9 = pattern(200, 51);
  ASSERT_EQ(run([&] {
              DIAG_CreateSectionRings(); // the diagnostic task starts before the process task
              EXPECT_EQ(DIAG_SectionRingBuffer[0], DIAG_NO_RING);
              register_sections(); // the application, from the process task
              ASSERT_NE(DIAG_FunctionRingBuffer, DIAG_NO_RING);
              ASSERT_NE(DIAG_SectionRingBuffer[0], DIAG_NO_RING);
              for (int i = 0; i < 400 && !RING_CheckIfBufferIsUseable(DIAG_SectionRingBuffer[0]); ++i)
                K_Task_Wait(5); // a new ring takes records once erased
              store(9, s9.data());
              std::memset(g_set.s9, 0, sizeof g_set.s9);
              ASSERT_EQ(load(9), 1);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(bytes(g_set.s9, 200), s9);
}

class DiagSectionPowerCut : public DiagSections {};

TEST_F(DiagSectionPowerCut, ASection8SaveCutAtAnyStepReadsBackOldOrNewNeverAMix) {
  const auto old8 = pattern(1000, 31), new8 = pattern(1000, 32);
  power_on();
  ASSERT_EQ(run([&] {
              start_sections();
              store(8, old8.data());
            }),
            sim::Stop::Condition);
  settle();
  const std::string saved = keep_as_base();

  power_on();
  ASSERT_EQ(run([&] {
              start_sections();
              board_test::record_nv_steps();
              store(8, new8.data());
            }),
            sim::Stop::Condition);
  settle();
  const board_test::NvRecord record = board_test::take_nv_record();
  const uint32_t steps = uint32_t(record.steps.size());
  ASSERT_GT(steps, 3u);

  int olds = 0, news = 0;
  for (uint32_t n : cut_steps(record)) {
    SCOPED_TRACE("cut at step " + std::to_string(n) + " of " + std::to_string(steps));
    cut_save_at(saved, n, [&] {
      DIAG_CopySectionFromMemoryToNoneVolatile(8, new8.data(), K_OS_Task_Slot_Get(), kLoaded);
      K_Event_Wait(kLoaded, 5000, K_EVENT_CLEAR_MATCH);
    });
    if (HasFatalFailure()) return;

    std::memset(g_set.s8, 0, sizeof g_set.s8);
    power_on();
    ASSERT_EQ(run([&] {
                start_sections();
                ASSERT_EQ(load(8), 1);
              }),
              sim::Stop::Condition);
    settle();
    const auto got = bytes(g_set.s8, 1000);
    EXPECT_TRUE(got == old8 || got == new8) << "a mix of the two saves";
    olds += got == old8;
    news += got == new8;
    EXPECT_EQ(stored_reference(), CRC32_CalculateChecksum(got.data(), 1000, 0)) << "reference of what is read";
  }
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0) << "a cut of the reference write keeps the new section";
  std::filesystem::remove_all(saved);
}

// A section kept in FRAM saved whole, from the mirror (its Length bytes) or
// from a received configuration file (its room, padded with zeros), cut at
// every write step of the save: the next start reads the old or the new
// section, never a mix.
struct FramSave {
  const char* name;
  bool from_file;
};

class DiagFramSectionPowerCut : public DiagSections, public ::testing::WithParamInterface<FramSave> {
protected:
  // Saves section 5 whole from `src` and waits for its event.
  void save5(const std::vector<uint8_t>& src) {
    if (!GetParam().from_file) {
      DIAG_CopySectionFromMemoryToNoneVolatile(5, src.data(), K_OS_Task_Slot_Get(), kLoaded);
      K_Event_Wait(kLoaded, 8000, K_EVENT_CLEAR_MATCH);
      return;
    }
    BIP_MemID = MEM_AllocMemory(uint32_t(src.size()));
    ASSERT_NE(BIP_MemID, 0u);
    std::memcpy(MEM_GetMemoryBasePointer(BIP_MemID), src.data(), src.size());
    BIP_MemOffset[5] = 0;
    BIP_MemSize[5] = uint16_t(src.size());
    DIAG_Slot = K_OS_Task_Slot_Get();
    DIAG_SaveSection(5);
    K_Event_Wait(DIAG_SECTION_WRITTEN_EVENT, 8000, K_EVENT_CLEAR_MATCH);
  }
  // The FRAM copy as the save leaves it: the section's bytes, padded with
  // zeros to its room when written from a file.
  std::vector<uint8_t> copy_of(const std::vector<uint8_t>& v) const {
    std::vector<uint8_t> c = v;
    if (GetParam().from_file) c.resize(kS5Room, 0);
    return c;
  }
};

TEST_P(DiagFramSectionPowerCut, ASaveCutAtAnyStepReadsBackOldOrNewNeverAMix) {
  const auto old5 = pattern(100, 61), new5 = pattern(100, 62);
  power_on();
  ASSERT_EQ(run([&] {
              start_sections();
              save5(old5);
            }),
            sim::Stop::Condition);
  settle();
  ASSERT_EQ(bytes(fram() + kS5, copy_of(old5).size()), copy_of(old5));
  const std::string saved = keep_as_base();

  power_on();
  ASSERT_EQ(run([&] {
              start_sections();
              board_test::record_nv_steps();
              save5(new5);
            }),
            sim::Stop::Condition);
  settle();
  const board_test::NvRecord record = board_test::take_nv_record();
  const uint32_t steps = uint32_t(record.steps.size());
  ASSERT_GE(steps, 4u) << "journal record, marker, section, marker cleared";
  EXPECT_EQ(bytes(fram() + kS5, copy_of(new5).size()), copy_of(new5));
  EXPECT_EQ(debug().find("without its journal"), std::string::npos);
  {
    // A completed save leaves nothing to write again: a later variable save stays.
    ASSERT_EQ(run([&] { ASSERT_EQ(DIAG_SaveByte(&g_set.s5[7], 0x5A), 5); }), sim::Stop::Condition);
    settle();
    power_on();
    ASSERT_EQ(run([&] {
                register_sections();
                ASSERT_EQ(load(5), 1);
              }),
              sim::Stop::Condition);
    auto expected = new5;
    expected[7] = 0x5A;
    EXPECT_EQ(bytes(g_set.s5, 100), expected);
  }

  int olds = 0, news = 0;
  for (uint32_t n : cut_steps(record)) {
    SCOPED_TRACE("cut at step " + std::to_string(n) + " of " + std::to_string(steps));
    cut_save_at(saved, n, [&] { save5(new5); });
    if (HasFatalFailure()) return;

    // The first start: the section's load completes an interrupted save.
    std::memset(g_set.s5, 0, sizeof g_set.s5);
    power_on();
    ASSERT_EQ(run([&] {
                register_sections();
                ASSERT_EQ(load(5), 1);
              }),
              sim::Stop::Condition);
    settle();
    const auto got = bytes(g_set.s5, 100);
    EXPECT_TRUE(got == old5 || got == new5) << "a mix of the two saves";
    EXPECT_EQ(bytes(fram() + kS5, copy_of(got).size()), copy_of(got)) << "the whole FRAM copy";
    olds += got == old5;
    news += got == new5;
  }
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0) << "a cut of the section's own write completes it";
  std::filesystem::remove_all(saved);
}

INSTANTIATE_TEST_SUITE_P(Saves, DiagFramSectionPowerCut,
                         ::testing::Values(FramSave{"FromTheMirror", false}, FramSave{"FromAConfigurationFile", true}),
                         [](const ::testing::TestParamInfo<FramSave>& i) { return std::string(i.param.name); });

// Variable saves cut at every write step: the variable reads back wholly
// old or wholly new at the next start, for a variable that fits the save's
// FRAM record and for one longer than it (journalled like a section).
struct VariableSave {
  const char* name;
  uint16_t at, length;
};

class DiagVariablePowerCut : public DiagSections, public ::testing::WithParamInterface<VariableSave> {
protected:
  static void register6() { ASSERT_EQ(DIAG_SetReferenceToSection(6, g_s6, NV_FRAM_BASE + kS6, 300, 512, 0), 0); }
  static void save(const std::vector<uint8_t>& v) {
    std::memcpy(g_s6 + GetParam().at, v.data(), v.size());
    ASSERT_EQ(DIAG_SaveVariable(g_s6 + GetParam().at, GetParam().length), 6);
  }
};

TEST_P(DiagVariablePowerCut, ACutAtAnyStepLeavesTheVariableOldOrNewNeverAMix) {
  const uint16_t at = GetParam().at, length = GetParam().length;
  const auto old_v = pattern(length, 81), new_v = pattern(length, 82);
  power_on();
  ASSERT_EQ(run([&] {
              start_sections();
              register6();
              save(old_v);
            }),
            sim::Stop::Condition);
  settle(2000);
  ASSERT_EQ(bytes(fram() + kS6 + at, length), old_v);
  const std::string saved = keep_as_base();

  power_on();
  ASSERT_EQ(run([&] {
              start_sections();
              register6();
              board_test::record_nv_steps();
              save(new_v);
            }),
            sim::Stop::Condition);
  settle(2000);
  const board_test::NvRecord record = board_test::take_nv_record();
  const uint32_t steps = uint32_t(record.steps.size());
  ASSERT_GE(steps, 3u);
  ASSERT_EQ(bytes(fram() + kS6 + at, length), new_v);

  int olds = 0, news = 0;
  for (uint32_t n : cut_steps(record)) {
    SCOPED_TRACE("cut at step " + std::to_string(n) + " of " + std::to_string(steps));
    cut_save_at(saved, n, [&] {
      register6();
      save(new_v);
    });
    if (HasFatalFailure()) return;
    std::memset(g_s6, 0, sizeof g_s6);
    power_on();
    ASSERT_EQ(run([&] {
                register_sections();
                register6();
                ASSERT_EQ(load(6), 1);
              }),
              sim::Stop::Condition);
    settle();
    const auto got = bytes(g_s6 + at, length);
    EXPECT_TRUE(got == old_v || got == new_v) << "a mix of the two values";
    olds += got == old_v;
    news += got == new_v;
    // A later save is not undone at the next start by what the cut left.
    ASSERT_EQ(run([&] { ASSERT_EQ(DIAG_SaveByte(&g_s6[at], 0xA5), 6); }), sim::Stop::Condition);
    settle();
    power_on();
    ASSERT_EQ(run([&] {
                register_sections();
                register6();
                ASSERT_EQ(load(6), 1);
              }),
              sim::Stop::Condition);
    EXPECT_EQ(g_s6[at], 0xA5);
  }
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0) << "a cut of the variable's own write completes it";
  std::filesystem::remove_all(saved);
}

INSTANTIATE_TEST_SUITE_P(Saves, DiagVariablePowerCut,
                         ::testing::Values(VariableSave{"FourBytes", 21, 4}, VariableSave{"ARecordFull", 40, 128},
                                           VariableSave{"LongerThanTheRecord", 10, 260}),
                         [](const ::testing::TestParamInfo<VariableSave>& i) { return std::string(i.param.name); });

// A task that saves one byte of section 5 as soon as PROM has commands of
// the worker's whole-section save pending.
volatile bool g_saver_armed;
int8_t g_saver_result;
uint32_t g_saver_ms; // how long the save held its caller
void byte_saver() {
  while (!g_saver_armed || PROM_CommandInProgress == 0) K_Task_Wait(1);
  const uint32_t t0 = time_ms();
  g_saver_result = DIAG_SaveByte(&g_set.s5[7], 0x5A);
  g_saver_ms = time_ms() - t0;
  for (;;) K_Task_Wait(1000);
}

TEST_F(DiagSections, AVariableSavedWhileItsSectionIsWrittenWholeIsKept) {
  const auto s5 = pattern(100, 71);
  power_on();
  ASSERT_EQ(run([&] {
              start_sections();
              uint8_t slot = 0;
              ASSERT_EQ(K_Task_Create_Stack(90, &slot, byte_saver, nullptr), K_OK); // more urgent than the worker
              K_Task_Start(slot);
              g_saver_armed = true;
              store(5, s5.data());
            }),
            sim::Stop::Condition);
  settle(1000);
  ASSERT_EQ(g_saver_result, 5);
  // the section's write waits for its new journal ring to be erased; the
  // variable save does not wait with it
  EXPECT_LE(g_saver_ms, 50u) << "the save held its caller for " << g_saver_ms << " ms";
  auto expected = s5;
  expected[7] = 0x5A;
  EXPECT_EQ(bytes(fram() + kS5, 100), expected) << "the byte saved during the section's write is in the FRAM";

  power_on();
  ASSERT_EQ(run([&] {
              register_sections();
              ASSERT_EQ(load(5), 1);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(bytes(g_set.s5, 100), expected) << "and stays after a restart";
}

// The diagnostic task's share of the mirror: one copy step per event.
void vmem_task() {
  for (;;) {
    const uint16_t ev = K_Event_Wait(DIAG_VMEM_CONFIG | DIAG_VMEM_READ_FAILED, 0, K_EVENT_CLEAR_MATCH);
    if (ev & DIAG_VMEM_READ_FAILED) DIAG_VirtualMemoryReadFailed();
    if (ev & DIAG_VMEM_CONFIG) DIAG_ProcessVirtualMemoryEvent();
  }
}

// Sends a bodiless command block (memory-access lock and unlock), as a tester's session does.
void send_raw(uint8_t opcode) {
  uint8_t* b = nullptr;
  k_mem_fb_get_s(&MSG_POOL, &b);
  std::memset(b, 0, CL_MSG_SIZE);
  reinterpret_cast<CL_Message*>(b)->app_msg.msg_type = APPLICATION_MESSAGE;
  reinterpret_cast<CL_Message*>(b)->app_msg.app_opcode = opcode;
  PROM_SendMesgToTask(b);
}

TEST_F(DiagSections, AFailedReadIsNeverTakenForALoadedSection) {
  constexpr uint16_t kDone = 0x0020, kFailed = 0x0040;
  power_on();
  const auto s1 = pattern(64, 41), s9 = pattern(200, 44);
  std::memcpy(fram() + kS1, s1.data(), 64);
  uint16_t fram_load = 0, ring_load = 0, mirror = 0;
  bool available = true;
  uint8_t write_back = 9;
  ASSERT_EQ(run([&] {
              start_sections();
              for (int i = 0; i < 300 && !RING_CheckIfBufferIsUseable(DIAG_SectionRingBuffer[0]); ++i) K_Task_Wait(10);
              store(9, s9.data());
              ASSERT_EQ(K_Task_Create_Stack(DIAG_PRIORITY, &DIAG_Slot, vmem_task, nullptr), K_OK);
              K_Task_Start(DIAG_Slot);
              const uint8_t me = K_OS_Task_Slot_Get();
              send_raw(PROM_LOCK_MEMORY_ACCESS); // a tester's session: PROM drops the reads
              ASSERT_EQ(DIAG_LoadSection(1, me, kDone, kFailed), 1);
              fram_load = K_Event_Wait(kDone | kFailed, 3000, K_EVENT_CLEAR_MATCH);
              ASSERT_EQ(DIAG_LoadSection(9, me, kDone, kFailed), 1);
              ring_load = K_Event_Wait(kDone | kFailed, 3000, K_EVENT_CLEAR_MATCH);
              ASSERT_EQ(DIAG_ReadVirtualMemoryConfiguration(&g_set, sizeof g_set, me, kDone), 1);
              mirror = K_Event_Wait(kDone, 5000, K_EVENT_CLEAR_MATCH);
              available = DIAG_IsVirtualMemoryConfigurationAvailable();
              write_back = DIAG_WriteVirtualMemoryConfiguration(1, me, kDone);
              send_raw(PROM_UNLOCK_MEMORY_ACCESS);
            }),
            sim::Stop::Condition);
  settle();
  EXPECT_EQ(fram_load, kFailed);
  EXPECT_EQ(ring_load, kFailed);
  EXPECT_EQ(bytes(g_set.s1, 64), std::vector<uint8_t>(64, 0)) << "nothing read";
  EXPECT_EQ(mirror, kDone) << "the requester hears the end";
  EXPECT_FALSE(available) << "a mirror with sections missing is not offered";
  EXPECT_EQ(write_back, 0) << "so nothing can be written back over the sections";
  EXPECT_EQ(DIAG_VMemState, DIAG_CFG_IDLE);
  EXPECT_EQ(bytes(fram() + kS1, 64), s1) << "the stored section is untouched";
}

TEST_F(DiagSections, TheMirrorEditsAndWritesBackEverySection) {
  power_on();
  const auto s1 = pattern(64, 41), s5 = pattern(100, 42), s8 = pattern(1000, 43), s9 = pattern(200, 44);
  std::memcpy(fram() + kS1, s1.data(), 64);
  std::memcpy(fram() + kS5, s5.data(), 100);
  constexpr uint16_t kDone = 0x0020;
  Settings edited{};
  ASSERT_EQ(run([&] {
              start_sections();
              store(8, s8.data());
              store(9, s9.data());
              ASSERT_EQ(K_Task_Create_Stack(DIAG_PRIORITY, &DIAG_Slot, vmem_task, nullptr), K_OK);
              K_Task_Start(DIAG_Slot);
              const uint8_t me = K_OS_Task_Slot_Get();
              EXPECT_EQ(DIAG_ReadVirtualMemoryConfiguration(&g_set, sizeof g_set - 1, me, kDone), 0)
                  << "section 9 would lie outside the mirror";
              ASSERT_EQ(DIAG_ReadVirtualMemoryConfiguration(&g_set, sizeof g_set, me, kDone), 1);
              ASSERT_NE(K_Event_Wait(kDone, 5000, K_EVENT_CLEAR_MATCH) & kDone, 0);
              ASSERT_TRUE(DIAG_IsVirtualMemoryConfigurationAvailable());
              Settings* m = reinterpret_cast<Settings*>(DIAG_GetPointerToVirtualMemoryConfiguration());
              ASSERT_NE(m, nullptr);
              EXPECT_EQ(bytes(m->s1, 64), s1);
              EXPECT_EQ(bytes(m->s5, 100), s5);
              EXPECT_EQ(bytes(m->s8, 1000), s8);
              EXPECT_EQ(bytes(m->s9, 200), s9);
              EXPECT_EQ(g_set.s1[0], 0) << "the application's RAM is untouched";
              m->s1[1] ^= 0xFF;
              m->s5[99] ^= 0xFF;
              m->s8[500] ^= 0xFF;
              m->s9[0] ^= 0xFF;
              edited = *m;
              ASSERT_EQ(DIAG_WriteVirtualMemoryConfiguration(1, me, kDone), 1);
              ASSERT_NE(K_Event_Wait(kDone, 5000, K_EVENT_CLEAR_MATCH) & kDone, 0);
              EXPECT_EQ(DIAG_VMemState, DIAG_CFG_UPDATED);
              EXPECT_EQ(DIAG_VMemConfig, 0u) << "released after the write";
            }),
            sim::Stop::Condition);
  settle();
  EXPECT_EQ(DIAG_PartCounter, DIAG_APPLY_STEP_MEMBERS) << "the new configuration is applied: on to the restart";

  power_on();
  ASSERT_EQ(run([&] {
              start_sections();
              for (uint8_t n : {1, 5, 8, 9}) ASSERT_EQ(load(n), 1) << int(n);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(bytes(g_set.s1, 64), bytes(edited.s1, 64));
  EXPECT_EQ(bytes(g_set.s5, 100), bytes(edited.s5, 100));
  EXPECT_EQ(bytes(g_set.s8, 1000), bytes(edited.s8, 1000));
  EXPECT_EQ(bytes(g_set.s9, 200), bytes(edited.s9, 200));
}

} // namespace
