// Start-up RAM tests and the SDRAM set-up on the real image booted from its
// reset vector: a clean start leaves the start-up result word 0 and the
// SDRAM zeroed, with the memory controller set up as the board's SDRAM
// needs it; a memory fault planted in the internal SRAM or the SDRAM (a
// stuck bit, a dead byte lane, a shorted address line) shows in the
// result word's bits and stops the start-up at the board system step.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image_boot.h"
#include "mcu/fmc_testctl.h"
#include "mcu/mem_testctl.h"
#include "memory_map_board.h"
#include "ptr32.h"
#include "ramtest.h"
#include "stm32f4/fmc.h"
#include "stm32f4/mem_cell.h"

namespace {

class RamTests : public ::testing::Test {
protected:
  void TearDown() override {
    test::watch_startup_steps(nullptr);
    sim::power_off();
  }
};

// The SDRAM at the start of main's kernel step: what the RAM tests left.
bool sdram_all_zero() {
  static const std::vector<uint8_t> zero(1u << 20, 0);
  for (uint32_t off = 0; off < SDRAM_SIZE_BYTES; off += 1u << 20)
    if (std::memcmp(u32_to_ptr<const void>(SDRAM_ADDR(off)), zero.data(), zero.size()) != 0) return false;
  return true;
}

TEST_F(RamTests, ACleanStartLeavesWordZeroTheSdramZeroedAndTheControllerSetUp) {
  bool zero_at_main = false;
  uint32_t word_at_main = 0xDEADu;
  test::boot_image(test::fresh_nv_dir("ram_clean"), 0, [&] {
    // Fill the SDRAM with a pattern first: the test must clear it.
    std::memset(u32_to_ptr<void>(SDRAM_START), 0x5A, SDRAM_SIZE_BYTES);
    test::watch_startup_steps([&](const char* step, bool before) {
      if (!before || std::strcmp(step, "K_OS_Init") != 0) return;
      zero_at_main = sdram_all_zero();
      word_at_main = *testresult;
    });
  });
  ASSERT_EQ(sim::run_until(sim::now() + 2000 * sim::kMilli, test::kernel_started), sim::Stop::Condition);
  EXPECT_EQ(word_at_main, 0u);
  EXPECT_TRUE(zero_at_main) << "the cell test's last pass leaves zeros";
  EXPECT_EQ(ramtest_result(), 0);

  const mcu::FmcSdramSetup& f = mcu::fmc_sdram_setup();
  // 9 column and 12 row bits, 16-bit device, 4 banks, CAS latency 3, HCLK / 2,
  // read pipe delay 1, not write protected.
  EXPECT_EQ(f.sdcr, (1u << FMC_SDCR_NC_Pos) | (1u << FMC_SDCR_NR_Pos) | (1u << FMC_SDCR_MWID_Pos) |
                        (1u << FMC_SDCR_NB_Pos) | (3u << FMC_SDCR_CAS_Pos) | (2u << FMC_SDCR_SDCLK_Pos) |
                        (1u << FMC_SDCR_RPIPE_Pos));
  // Load-to-active 2, exit self-refresh 6, self-refresh 4, row cycle 6,
  // write recovery 2, precharge 2, row-to-column 2 (each minus 1).
  EXPECT_EQ(f.sdtr, 0x01115351u);
  const std::vector<uint32_t> commands = {
      FMC_SDCMR_MODE_CLK_ENABLE | FMC_SDCMR_CTB1,
      FMC_SDCMR_MODE_PALL | FMC_SDCMR_CTB1,
      FMC_SDCMR_MODE_AUTOREFRESH | FMC_SDCMR_CTB1 | (3u << FMC_SDCMR_NRFS_Pos),
      FMC_SDCMR_MODE_AUTOREFRESH | FMC_SDCMR_CTB1 | (3u << FMC_SDCMR_NRFS_Pos),
      FMC_SDCMR_MODE_LOAD_MODE | FMC_SDCMR_CTB1 | (0x231u << FMC_SDCMR_MRD_Pos),
  };
  EXPECT_EQ(f.commands, commands);
  EXPECT_EQ(f.refresh_count, 1386u);
  EXPECT_FALSE(f.busy_ignored) << "each command after the busy flag cleared";
  EXPECT_TRUE(mcu::fmc_sdram_ready());
}

struct PlantedFault {
  const char* name;
  void (*plant)();
  uint32_t word; // the start-up result word it leaves
};

class RamTestFaults : public RamTests, public ::testing::WithParamInterface<PlantedFault> {};

TEST_P(RamTestFaults, StopTheStartWithTheirResultBits) {
  test::boot_image(test::fresh_nv_dir("ram_fault"), 0, GetParam().plant);
  EXPECT_EQ(sim::run_until(sim::now() + 600 * sim::kMilli, test::kernel_started), sim::Stop::TimeReached);
  EXPECT_EQ(uint32_t(ramtest_result()), GetParam().word);
  EXPECT_EQ(main_step_count, 3u) << "stopped in the board system step";
  EXPECT_FALSE(test::kernel_started());
  EXPECT_EQ(SysTick->CTRL & SysTick_CTRL_ENABLE, 0u) << "no tick, so no watchdog feeding";
  EXPECT_EQ(bs_init_system(BOOTLOADER_COPY_ADDR), STARTUP_STOP_RAM_OTHER);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RamTestFaults,
    ::testing::Values(
        // A cell of the internal SRAM with bit 3 stuck high: bit 0 only.
        PlantedFault{"SramStuckBit", [] { mcu::mem_plant_stuck_bits(SRAM_BASE_ADDR + 0x1000u, 1u << 3, 1u << 3); },
                     RAMTEST_IRAM_CELL},
        // SDRAM word 0 with data bit 9 stuck low: the walking one, the line
        // test's patterns on word 0, the cells.
        PlantedFault{"SdramDataLine", [] { mcu::mem_plant_stuck_bits(SDRAM_START, 1u << 9, 0u); },
                     RAMTEST_SDRAM_DATA_BUS | RAMTEST_SDRAM_LANES | RAMTEST_SDRAM_CELL},
        // Byte lane 2 dead: every test that writes that lane.
        PlantedFault{"SdramDeadLane", [] { mcu::mem_plant_dead_lane(SDRAM_START, SDRAM_SIZE_BYTES, 2); },
                     RAMTEST_SDRAM_DATA_BUS | RAMTEST_SDRAM_LANES | RAMTEST_SDRAM_ADDRESS | RAMTEST_SDRAM_CELL},
        // Address line 22 stuck low: word 0x100000 is word 0.
        PlantedFault{"SdramAddressLine", [] { mcu::mem_plant_address_line(SDRAM_START, SDRAM_SIZE_BYTES, 22); },
                     RAMTEST_SDRAM_LANES | RAMTEST_SDRAM_ADDRESS | RAMTEST_SDRAM_CELL},
        // A cell away from word 0 and the address lines: the cell test only.
        PlantedFault{"SdramCell", [] { mcu::mem_plant_stuck_bits(SDRAM_START + 0x123454u, 1u << 2, 1u << 2); },
                     RAMTEST_SDRAM_CELL}),
    [](const ::testing::TestParamInfo<PlantedFault>& i) { return std::string(i.param.name); });

// The runs of the cell tests over the whole SDRAM keep its one value
// without touching the host's memory: a march compares with it, a cell
// access reads it, the fill of 0 leaves zeros, as the plain loops would.
TEST_F(RamTests, RunsOverTheWholeSdramReadAsThePlainLoopsLeaveIt) {
  sim::power_on(sim::BoardConfig{});
  const uint32_t words = SDRAM_SIZE_BYTES / 4u;
  mem_write32(SDRAM_START + 0x400u, 0x12345678u); // what an earlier test step left
  mem_fill32(SDRAM_START, words, 0xAAAAAAAAu);
  EXPECT_FALSE(mem_march_up(SDRAM_START, words, 0xAAAAAAAAu, 0x55555555u));
  EXPECT_TRUE(mem_march_down(SDRAM_START, words, 0xAAAAAAAAu, 0x0F0F0F0Fu)) << "the words hold 0x55555555";
  EXPECT_EQ(mem_read32(SDRAM_START + 0x400u), 0x0F0F0F0Fu);
  EXPECT_EQ(mem_read32(SDRAM_START + SDRAM_SIZE_BYTES - 4u), 0x0F0F0F0Fu);
  mem_write32(SDRAM_START + 8u, 1u); // a cell access after the value was written out
  EXPECT_TRUE(mem_march_up(SDRAM_START, words, 0x0F0F0F0Fu, 0u)) << "word 2 holds 1";
  mem_fill32(SDRAM_START, words, 0xFFFFFFFFu);
  mem_fill32(SDRAM_START, words, 0u);
  EXPECT_TRUE(sdram_all_zero());
}

} // namespace
