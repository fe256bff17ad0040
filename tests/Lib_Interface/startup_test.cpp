// Start-up sequence: the real image booted from its reset vector to the
// kernel start (order of main's steps, clock tree, vector table), the stop
// on a failed start-up RAM test, the crash-record checks of the board
// system initialisation and the crystal failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "CL_Bridge.h"
#include "CL_Service.h"
#include "cmx_mem.h"
#include "cmx_tasks.h"
#include "fram.h"
#include "image_boot.h"
#include "spi_comm_master.h"
#include "board/spi_memories_testctl.h"
#include "mcu/flash_testctl.h"
#include "mcu/rcc_testctl.h"
#include "memory_map_board.h"
#include "parameter_block.h"
#include "periph/flash.h"
#include "periph/rcc.h"
#include "ser_flash.h"
#include "watchdog.h"
#include "startup.h"
#include "support/firmware_spy.h"
#include "support/word_crc.h"
#include "isobus_names.h"

namespace {

class Startup : public ::testing::Test {
protected:
  void TearDown() override {
    sim::power_off();
    test::watch_startup_steps(nullptr);
  }
  sim::Stop run_to_kernel_start(uint64_t ms = 2000) {
    return sim::run_until(sim::now() + ms * sim::kMilli, test::kernel_started);
  }
  std::vector<int> steps() const {
    std::vector<int> v;
    for (unsigned i = 0; i < main_step_count; ++i) v.push_back(main_step_trace[i]);
    return v;
  }
};

// What each step of main leaves behind, in the order main's steps must
// leave it: a module's state once it is started, or, for the steps whose
// module is still a stand-in without state, the call itself (seen through
// the firmware spy). Watched at every sync point and around every step main
// calls in another file, so that each effect is seen before the next step.
class StartupTrace {
public:
  StartupTrace() {
    test::watch_startup_steps([this](const char* step, bool before) {
      observe();
      if (before && kStateless.count(step)) trace_.push_back(step);
    });
  }
  ~StartupTrace() { test::watch_startup_steps(nullptr); }
  // Start values that none of the steps leaves.
  static void clear_effects() {
    MAX_TASKS = 0;
    cmx_sem[MAX_SEMAPHORES_CONFIGURED - 1].sem_count = 0;
    flash_init = 0;
    bs_adc_12ve_init = 0xFF;
    parameterblock_initialized = 0;
    active_error_messages = 0;
    CL_Services.Format = 0;
    ISO_Application.SA_Value = 0;
    size_heap = 0;
    no_cmx_mem_area = 0;
    kwp_task_slot = 0;
    cmx_timers[7].running = false;
    watchdog_struct.timeout_timer_hw = 0;
    bits_per_ms[1] = 0;
    fram_init = 0;
    BRIDGE_Slot = FAULT_Slot = 0;
  }
  // Called at every sync point of the boot's busy waits: a look at flags,
  // no allocation.
  void observe() {
    for (size_t i = 0; i < std::size(kEffects); ++i)
      if (!seen_[i] && kEffects[i].shows()) {
        seen_[i] = true;
        trace_.push_back(kEffects[i].name);
      }
    for (; reports_ < test::error_reports().size(); ++reports_)
      trace_.push_back("error " + std::to_string(test::error_reports()[reports_].type));
  }
  const std::vector<std::string>& trace() const { return trace_; }

private:
  static constexpr uint8_t MAX_SEMAPHORES_CONFIGURED = 20;
  struct Effect {
    const char* name;
    bool (*shows)();
  };
  static inline const Effect kEffects[] = {
      {"kernel tables", [] { return MAX_TASKS == 35; }},
      {"semaphores", [] { return cmx_sem[MAX_SEMAPHORES_CONFIGURED - 1].sem_count == 1; }},
      {"serial flash", [] { return flash_init == 1; }},
      {"ignition supply", [] { return bs_adc_12ve_init == 0; }},
      {"brown-out level 2", [] { return flash_test::option_bor_level() == OB_BOR_LEVEL2; }},
      {"parameter blocks", [] { return parameterblock_initialized == 1; }},
      {"no test-fail frames", [] { return active_error_messages == 1; }},
      {"service descriptor", [] { return CL_Services.Format == 1; }},
      {"application descriptor", [] { return ISO_Application.SA_Value == 254; }},
      {"heap", [] { return size_heap != 0; }},
      {"pools", [] { return no_cmx_mem_area == 4; }},
      {"board tasks", [] { return kwp_task_slot != 0; }},
      {"board timers", [] { return bool(cmx_timers[7].running); }},
      {"watchdog", [] { return watchdog_struct.timeout_timer_hw == 100; }},
      {"CAN", [] { return bits_per_ms[1] != 0; }},
      {"FRAM", [] { return fram_init == 1; }},
      {"runtime tasks", [] { return BRIDGE_Slot != 0 && FAULT_Slot != 0; }},
      {"kernel running", [] { return CMX_KernelRunning(); }},
  };
  static inline const std::set<std::string> kStateless = {"MEM_InitializeMemory", "hw_init_p2", "BRIDGE_InitializeFifo",
                                                          "Fault_InitFaultMemory", "TRACK_Initialize"};
  bool seen_[std::size(kEffects)] = {};
  std::vector<std::string> trace_;
  size_t reports_ = 0;
};

TEST_F(Startup, BootsFromResetVectorThroughAllStepsInOrder) {
  const std::vector<std::string> steps = {"kernel tables",
                                          "semaphores",
                                          "serial flash",
                                          "ignition supply", // 2 3 4
                                          "brown-out level 2",
                                          "parameter blocks",
                                          "no test-fail frames", // 5 6 7
                                          "service descriptor",
                                          "MEM_InitializeMemory",
                                          "application descriptor", // 8 9 10
                                          "hw_init_p2",
                                          "heap",
                                          "pools",
                                          "board tasks",
                                          "board timers", // 12-15
                                          "watchdog",     // the slave's output lines wait in the link's images
                                          "CAN",
                                          "FRAM", // 16
                                          "BRIDGE_InitializeFifo",
                                          "Fault_InitFaultMemory",
                                          "runtime tasks",
                                          "TRACK_Initialize", // 17-21
                                          "kernel running"};  // 22
  // Without a serial flash the connector tables cannot be read: the
  // parameter step fails and step 11 reports it.
  std::vector<std::string> no_flash = steps;
  no_flash.erase(std::find(no_flash.begin(), no_flash.end(), "serial flash"));
  no_flash.insert(std::find(no_flash.begin(), no_flash.end(), "hw_init_p2"), "error 208");
  struct Case {
    const char* name;
    bool flash_answers;
    const std::vector<std::string>& expected;
  };
  for (const Case& c : {Case{"fresh board", true, steps}, Case{"serial flash not answering", false, no_flash}}) {
    SCOPED_TRACE(c.name);
    spi_mem_test::restore_defaults();
    if (!c.flash_answers) spi_mem_test::set_flash_chip(0, {false, {0, 0, 0}, 8u << 20});
    test::clear_error_reports();
    StartupTrace t;
    test::boot_image(test::fresh_nv_dir("boot"), 0, StartupTrace::clear_effects);
    ASSERT_EQ(sim::run_until(2000 * sim::kMilli,
                             [&] {
                               t.observe();
                               return test::kernel_started();
                             }),
              sim::Stop::Condition);
    EXPECT_EQ(t.trace(), c.expected);
    sim::power_off();
  }
  spi_mem_test::restore_defaults();
}

TEST_F(Startup, ClockTreeRunsAt168MHzFromThePll) {
  test::boot_image(test::fresh_nv_dir("clock"));
  ASSERT_EQ(run_to_kernel_start(), sim::Stop::Condition);
  EXPECT_EQ(hse_startup_status, 1u);
  EXPECT_EQ(RCC->PLLCFGR, 25u | (336u << 6) | (0u << 16) | RCC_PLLCFGR_PLLSRC_HSE | (7u << 24));
  EXPECT_EQ(RCC->CFGR & RCC_CFGR_SWS_Msk, RCC_CFGR_SWS_PLL);
  EXPECT_EQ(RCC->CFGR & (RCC_CFGR_HPRE_Msk | RCC_CFGR_PPRE1_Msk | RCC_CFGR_PPRE2_Msk),
            RCC_CFGR_HPRE_DIV1 | RCC_CFGR_PPRE1_DIV4 | RCC_CFGR_PPRE2_DIV2);
  EXPECT_EQ(RCC->CFGR & RCC_CFGR_MCO1_Msk, RCC_CFGR_MCO1_HSE);
  EXPECT_EQ(FLASH->ACR & (FLASH_ACR_LATENCY_Msk | FLASH_ACR_PRFTEN | FLASH_ACR_ICEN | FLASH_ACR_DCEN),
            FLASH_ACR_LATENCY_5WS | FLASH_ACR_PRFTEN | FLASH_ACR_ICEN | FLASH_ACR_DCEN);
  EXPECT_TRUE(PWR->CR & PWR_CR_VOS);
  EXPECT_EQ(SCB->VTOR, APP_VECTOR_TABLE_ADDR);
  EXPECT_EQ((SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos, 6u);
  EXPECT_EQ(SysTick->LOAD, SYSTEM_CLOCK_HZ / 1000u - 1u);
  RCC_ClocksTypeDef c{};
  RCC_GetClocksFreq(&c);
  EXPECT_EQ(c.SYSCLK_Frequency, 168000000u);
  EXPECT_EQ(c.HCLK_Frequency, 168000000u);
  EXPECT_EQ(c.PCLK1_Frequency, 42000000u);
  EXPECT_EQ(c.PCLK2_Frequency, 84000000u);
}

TEST_F(Startup, CrystalFailurePendsNmiWhichRecordsAndStops) {
  mcu::rcc_crystal_fails(true);
  test::boot_image(test::fresh_nv_dir("crystal"));
  sim::run_until(50 * sim::kMilli);
  EXPECT_EQ(hse_startup_status, 0u);
  EXPECT_EQ(RCC->CFGR & RCC_CFGR_SWS_Msk, 0u); // still on the internal oscillator
  EXPECT_EQ(test::backup_reg(0), 0xFFF2u);     // NMI, no task
  // The model takes the NMI at the next register access, inside main's
  // board system step at the latest; the start-up never gets further.
  EXPECT_LE(main_step_count, 3u);
  EXPECT_FALSE(test::kernel_started());
}

struct RamCase {
  uint32_t word;
  int32_t code;
};
class StartupRamResult : public Startup, public ::testing::WithParamInterface<RamCase> {};

TEST_P(StartupRamResult, NonZeroWordStopsStartupInStepThree) {
  test::boot_image(test::fresh_nv_dir("ram"), GetParam().word);
  EXPECT_EQ(run_to_kernel_start(300), sim::Stop::TimeReached); // virtual time goes on
  EXPECT_GE(sim::now(), 300 * sim::kMilli);
  EXPECT_EQ(steps(), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(test::kernel_started());
  EXPECT_EQ(activetcb, nullptr);
  EXPECT_EQ(SysTick->CTRL & SysTick_CTRL_ENABLE, 0u); // no tick, no watchdog feeding
  EXPECT_EQ(bs_init_system(BOOTLOADER_COPY_ADDR), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Words, StartupRamResult,
                         ::testing::Values(RamCase{0x4000u, 241}, RamCase{0x0001u, 244}, RamCase{0x8000u, 244},
                                           RamCase{0xC000u, 244}, RamCase{0xFFFFFFFFu, 244}),
                         [](const ::testing::TestParamInfo<RamCase>& i) {
                           char name[24];
                           std::snprintf(name, sizeof name, "Word%X", unsigned(i.param.word));
                           return std::string(name);
                         });

// Writes backup register 0 in the kept backup domain of `nv`.
void preset_crash_record(const std::string& nv, uint32_t word) {
  sim::BoardConfig cfg;
  cfg.nv_dir = nv;
  sim::power_on(cfg);
  PWR->CR = PWR->CR | PWR_CR_DBP;
  RTC->BKPR[0] = word;
  sim::power_off();
}

constexpr uint32_t kSentinel = 0x5A5A5A5Au;

TEST_F(Startup, WithoutCrashRecordBootLoaderCheckRunsAndReports) {
  test::boot_image(test::fresh_nv_dir("nocrash"));
  test::set_board_error(499, kSentinel);
  test::set_board_error(463, kSentinel);
  ASSERT_EQ(run_to_kernel_start(), sim::Stop::Condition);
  EXPECT_EQ(test::board_error(499), 0u); // checked: no copy to install
  EXPECT_EQ(test::board_error(463), kSentinel);
}

TEST_F(Startup, HardFaultRecordIsReportedAndSkipsBootLoaderCheck) {
  std::string nv = test::fresh_nv_dir("hardfault");
  preset_crash_record(nv, 0x0003FFF3u);
  test::boot_image(nv);
  test::set_board_error(499, kSentinel);
  ASSERT_EQ(run_to_kernel_start(), sim::Stop::Condition);
  EXPECT_EQ(test::board_error(463), 0x0003FFF3u);
  EXPECT_EQ(test::board_error(499), kSentinel);
}

TEST_F(Startup, OtherCrashRecordSkipsBootLoaderCheckWithoutError463) {
  std::string nv = test::fresh_nv_dir("irqcrash");
  preset_crash_record(nv, 0x00050002u);
  test::boot_image(nv);
  test::set_board_error(499, kSentinel);
  test::set_board_error(463, kSentinel);
  ASSERT_EQ(run_to_kernel_start(), sim::Stop::Condition);
  EXPECT_EQ(test::board_error(499), kSentinel);
  EXPECT_EQ(test::board_error(463), kSentinel);
}

TEST_F(Startup, BootLoaderCheckRefusesBadLocations) {
  test::boot_image(test::fresh_nv_dir("bootloc"));
  EXPECT_EQ(check_bootloader(0), 0xB005);
  EXPECT_EQ(check_bootloader(BOOTLOADER_COPY_ADDR + 2u), 0xB005);
}

// ------------------------------------------------------------ boot-loader self-update

// A boot-loader image of `bytes` (its length word) with its CRC-32 at
// offset 28: the processor's CRC unit over the words, slots 7 and 8 as 0.
std::vector<uint32_t> loader_image(uint32_t bytes, uint32_t seed) {
  std::vector<uint32_t> w(bytes / 4);
  for (size_t i = 0; i < w.size(); ++i) w[i] = seed * 0x01000193u + uint32_t(i) * 0x9E3779B9u;
  w[7] = w[8] = 0;
  w[7] = test::word_crc32(w.data(), w.size());
  w[8] = bytes;
  return w;
}

// Writes words into the internal flash kept in `nv` at `offset`.
void preset_flash(const std::string& nv, uint32_t offset, const std::vector<uint32_t>& w) {
  sim::BoardConfig cfg;
  cfg.nv_dir = nv;
  sim::power_on(cfg); // creates the flash file
  sim::power_off();
  std::fstream f(nv + "/internal_flash.bin", std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offset);
  f.write(reinterpret_cast<const char*>(w.data()), std::streamsize(w.size() * 4));
}

struct LoaderCase {
  const char* name;
  uint32_t copy_bytes; // length of the copy at the copy location (0: none there)
  bool copy_crc_ok;
  bool installed_same;  // the installed loader already equals the copy
  uint32_t failing_ops; // flash operations that fail from the start on
  uint32_t result;      // board error 499
  int loader_erases;    // completed erases of flash sector 0
  bool copy_installed;
};

TEST_F(Startup, BootLoaderCopyIsInstalledCheckedAndRetriedOnce) {
  constexpr uint32_t kLoader = 0x4000;
  const LoaderCase cases[] = {
      {"a newer copy is installed", kLoader, true, false, 0, 0, 1, true},
      {"the same loader: nothing to do", kLoader, true, true, 0, 0, 0, true},
      {"a copy that fails its checksum is ignored", kLoader, false, false, 0, 0, 0, false},
      {"a failed erase (0xB001) is retried", kLoader, true, false, 1, 0, 1, true},
      {"erase or write failing twice", kLoader, true, false, 1000000, 0xB003, 0, false},
      {"installed loader failing its check (0xB000) twice: its length reaches past 16 KiB", kLoader + 0x400, true,
       false, 0, 0xB002, 2, true},
  };
  for (const LoaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string nv = test::fresh_nv_dir("loader");
    auto copy = loader_image(c.copy_bytes, 5);
    if (!c.copy_crc_ok) copy[100] ^= 1u;
    preset_flash(nv, BOOTLOADER_COPY_ADDR - FLASH_BASE_ADDR, copy);
    const auto old = loader_image(kLoader, 3);
    preset_flash(nv, 0, c.installed_same ? copy : old);
    test::boot_image(nv);
    test::set_board_error(499, kSentinel);
    flash_test::clear_erased_sectors();
    if (c.failing_ops) flash_test::fail_next_operations(c.failing_ops);
    ASSERT_EQ(run_to_kernel_start(5000), sim::Stop::Condition);
    flash_test::fail_next_operations(0);
    EXPECT_EQ(test::board_error(499), c.result);
    int erases = 0;
    for (int s : flash_test::erased_sectors()) erases += s == 0;
    EXPECT_EQ(erases, c.loader_erases);
    const uint32_t* installed = reinterpret_cast<const uint32_t*>(uintptr_t(FLASH_BASE_ADDR));
    EXPECT_EQ(std::equal(copy.begin(), copy.begin() + kLoader / 4, installed), c.copy_installed);
    sim::power_off();
  }
}

// ------------------------------------------------------------ brown-out level

struct BorCase {
  uint8_t before;
  uint8_t after;
};
class StartupBrownOut : public Startup, public ::testing::WithParamInterface<BorCase> {};

// Sets the brown-out bits (OPTCR 3:2) of the option bytes kept in `nv`.
void preset_bor_level(const std::string& nv, uint8_t level) {
  sim::BoardConfig cfg;
  cfg.nv_dir = nv;
  sim::power_on(cfg); // creates the option-byte file
  sim::power_off();
  std::fstream f(nv + "/option_bytes.bin", std::ios::in | std::ios::out | std::ios::binary);
  char b = 0;
  f.read(&b, 1);
  b = char((uint8_t(b) & ~0x0Cu) | level);
  f.seekp(0);
  f.write(&b, 1);
}

TEST_P(StartupBrownOut, OffAndLevelOneBecomeLevelTwoOthersStay) {
  std::string nv = test::fresh_nv_dir("bor");
  preset_bor_level(nv, GetParam().before);
  test::boot_image(nv);
  ASSERT_EQ(run_to_kernel_start(), sim::Stop::Condition);
  EXPECT_EQ(flash_test::option_bor_level(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Levels, StartupBrownOut,
                         ::testing::Values(BorCase{OB_BOR_OFF, OB_BOR_LEVEL2}, BorCase{OB_BOR_LEVEL1, OB_BOR_LEVEL2},
                                           BorCase{OB_BOR_LEVEL2, OB_BOR_LEVEL2},
                                           BorCase{OB_BOR_LEVEL3, OB_BOR_LEVEL3}),
                         [](const ::testing::TestParamInfo<BorCase>& i) {
                           switch (i.param.before) {
                           case OB_BOR_OFF:
                             return std::string("FromOff");
                           case OB_BOR_LEVEL1:
                             return std::string("FromLevel1");
                           case OB_BOR_LEVEL2:
                             return std::string("FromLevel2");
                           default:
                             return std::string("FromLevel3");
                           }
                         });

TEST_F(Startup, ParameterLoadingHandsOverThePackedBoardVersion) {
  test::boot_image(test::fresh_nv_dir("version"));
  ASSERT_EQ(run_to_kernel_start(), sim::Stop::Condition);
  EXPECT_EQ(installed_slave_fw[1], 0x1301005Du);
}

} // namespace
