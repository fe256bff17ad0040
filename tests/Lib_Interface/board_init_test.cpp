// Board initialisation on the real image booted from its reset vector: the
// board's tables drive the processor's own output lines low as outputs,
// start the watchdog at 100 ms, the two CAN channels at 250 kbit/s, the
// status LED and the board timer, with the board errors of each step; the
// supply rails through power_handling on the model's pins and converter;
// the CPU identification from the model's registers; random numbers from
// the model's generator.
#include <gtest/gtest.h>

#include "adc.h"
#include "board/board_io_testctl.h"
#include "can_driver.h"
#include "connector.h"
#include "digital_io.h"
#include "freq.h"
#include "hw_init.h"
#include "image_boot.h"
#include "mcu/gpio_model.h"
#include "parameter_block.h"
#include "ptr32.h"
#include "pwm.h"
#include "stm32f4/dbgmcu.h"
#include "watchdog.h"

namespace {

class BoardInit : public ::testing::Test {
protected:
  void SetUp() override {
    test::boot_image(test::fresh_nv_dir("board_init"));
    ASSERT_EQ(sim::run_until(sim::now() + 2000 * sim::kMilli, test::kernel_started), sim::Stop::Condition);
  }
  void TearDown() override { sim::power_off(); }
};

TEST_F(BoardInit, TheBoardTablesSetUpThePinsAndDevices) {
  // The processor's own lines of the output table (the slave's wait for the
  // slave link): PD3 (supply rail 12V_S) and PH14, outputs at 0.
  for (uint32_t channel : {0x33u, 0x7Eu}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(mcu::gpio_pin_mode(channel >> 4, channel & 0xFu), GPIO_MODE_OUTPUT);
    EXPECT_EQ(mcu::gpio_pin_level(channel >> 4, channel & 0xFu), 0);
  }
  // The contacts of the configuration table, as the board step sets them
  // (again: the application configures its own contacts after it). A row
  // whose contact has no universal channel in the connector's pin table
  // (the slave's contacts, no slave link here) is left alone and is no
  // failure.
  const int32_t failed = bs_hw_init_io_config(nullptr, 0);
  for (uint32_t i = 0; i < BS_CONFIG_MODULE_ROWS; ++i) {
    const io_config_struct& row = bs_config_module_port_t[i];
    SCOPED_TRACE(::testing::Message() << "connector " << int(row.connector) << " contact " << int(row.contact));
    const bool has_channel =
        convert_contact2portpin(row.connector, row.contact, e_connector_func_uni_channel) != 0xFFFFFFFFu;
    EXPECT_EQ(get_config_module_contact(row.connector, row.contact), has_channel ? row.config : 255);
  }
  EXPECT_EQ(failed, 0) << "no board error 500 on a board whose tables agree";
  EXPECT_EQ(watchdog_struct.timeout_timer_hw, 100u);
  EXPECT_EQ(bits_per_ms[0], 250u);
  EXPECT_EQ(bits_per_ms[1], 250u);
  EXPECT_EQ(led.on_time, 5u);
  EXPECT_EQ(led.off_time, 5u);
  EXPECT_TRUE(TIM[13]->CR1 & TIM_CR1_CEN) << "the board timer 52 (timer 13) runs";
  EXPECT_EQ(test::board_error(511), 0u) << "CAN, FRAM, temperature sensors and timer set up";
  // The board's A/D list holds the slave's channels: their set-up waits for
  // the slave link, so the converters' step reports nothing before the
  // supervision is armed (supply_supervision_test.cpp).
  EXPECT_EQ(test::board_error(501), 0u);
  for (uint32_t ch : {0u, 1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 32u, 33u}) {
    uint32_t v = 0;
    EXPECT_NE(get_adc_s(ch, &v), -1) << "the processor's channel " << ch << " is set up";
  }
}

TEST_F(BoardInit, SupplyRailsSwitchAndReadThroughTheirLinesAndChannels) {
  EXPECT_EQ(power_handling(POW_INIT, POW_12V_S), 0);
  EXPECT_EQ(power_handling(SET_ON, POW_12V_S), 0);
  EXPECT_EQ(mcu::gpio_pin_level(3, 3), 1) << "PD3 drives the rail's enable";
  EXPECT_EQ(power_handling(READ_IO, POW_12V_S), 1);
  EXPECT_EQ(power_handling(SET_OFF, POW_12V_S), 0);
  EXPECT_EQ(power_handling(READ_IO, POW_12V_S), 0);
  EXPECT_EQ(power_handling(SET_ON, POW_12V_E), POWER_LINE_NOT_DRIVEN) << "the ignition supply has no line";
  EXPECT_EQ(power_handling(9, POW_12V_S), -1) << "no such function";
  ad_converter_field_u.calibra_field[13] = {44596, 0}; // the supply divider, as a produced board has it
  board::set_supply_mv(board::Supply::POW_12V_E, 13000);
  sim::run_until(sim::now() + 20 * sim::kMilli);
  const int32_t mv = power_handling(READ_AD, POW_12V_E);
  EXPECT_GT(mv, 12900);
  EXPECT_LT(mv, 13100);
}

// The application's tables: each row through its driver, the OR of the
// results; nothing for a null table. The host has no LIN port, so each LIN
// row fails with bit 5 and its row number from bit 16, as board error 511.
TEST_F(BoardInit, TheApplicationsPwmFrequencyAndLinTablesGoThroughTheirDrivers) {
  EXPECT_EQ(bs_hw_init_pwm(nullptr, 3), 0);
  EXPECT_EQ(bs_hw_init_freq(nullptr, 3), 0);
  EXPECT_EQ(bs_hw_init_lin(nullptr, 3), 0);
  EXPECT_EQ(test::board_error(511), 0u);

  ASSERT_EQ(init_timer(3 * 4, 500, 1000), 0); // TIM4 for the PWM row
  const pwm_init_struct pwm[] = {{14, 0, 250}};
  EXPECT_EQ(bs_hw_init_pwm(pwm, 1), 0);
  EXPECT_EQ(mcu::gpio_pin_mode(1, 8), GPIO_MODE_AF) << "PB8 given to the timer";
  EXPECT_EQ(get_pwm(14), 250);
  const pwm_init_struct bad_pwm[] = {{14, 0, 100}, {0x30000u, 0, 100}};
  EXPECT_EQ(bs_hw_init_pwm(bad_pwm, 2), -1) << "the second row names no processor";

  ASSERT_EQ(init_timer(2 * 4, 1000, 1000), 0); // TIM3 for the frequency rows
  const freq_init_struct freq[] = {{8, 100, 500, 0}, {9, 500, 500, 0}};
  EXPECT_EQ(bs_hw_init_freq(freq, 1), 0);
  EXPECT_EQ(bs_hw_init_freq(freq, 2), -1) << "the second row's time equals its time_zero";

  const lin_init_struct lin[] = {{0, 19200}, {1, 19200}, {2, 9600}};
  EXPECT_EQ(bs_hw_init_lin(lin, 3), 0x00030020);
  EXPECT_EQ(test::board_error(511), 0x00030020u);
}

TEST_F(BoardInit, CpuIdentificationAndRandomNumbers) {
  EXPECT_EQ(*u32_to_ptr<const uint32_t>(get_cpu_id(0)), 0x410FC241u) << "the core's CPUID register";
  EXPECT_EQ(get_cpu_id(1), ptr_to_u32(&cpu_id));
  EXPECT_EQ(get_cpu_id(2), 0u);
  write_cpu_id(0, 0x41C24123u);
  EXPECT_EQ(cpu_id.partno, 0x4123u);
  write_cpu_id(1, 0u);
  EXPECT_EQ(cpu_id.partno, 0x4123u) << "only the first slave";
  EXPECT_EQ(get_processor_id(0), UID_BASE);
  EXPECT_EQ(get_processor_id(1), ptr_to_u32(&processor_id));
  EXPECT_EQ(read_dev_id(), 0x419u);
  EXPECT_EQ(read_rev_id(), 0x1000u);
  EXPECT_EQ(get_dev_id(0), 0u) << "nothing writes the identifier tables";
  const uint32_t a = get_random_val(), b = get_random_val(), c = get_random_number();
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
}

} // namespace
