// Board temperatures: the digital sensor's readings over its whole range
// (negative ones included) in the format of each sensor type, the NTC and
// internal-sensor conversions (nothing below absolute zero), and the I2C
// master reading the board's sensor model directly, with its refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "board/temp_sensor_testctl.h"
#include "board_callbacks.h"
#include "cmx_tasks.h"
#include "connector.h"
#include "i2c.h"
#include "periph/rcc.h"
#include "mcu/i2c_model.h"
#include "slave_io.h"
#include "support/task_runner.h"
#include "temperature.h"

namespace {

constexpr unsigned kDigitalEntry = 287, kNtcEntry = 0xD8 - 32, kSlaveInternalEntry = 285;

class Temperature : public ::testing::Test {
protected:
  Temperature() { runner_.board().run_ms(2); }
  static void kernel_setup() { init_cmx_sema(MAX_SEMAPHORES); } // the I2C buses' semaphores
  void in_task(std::function<void()> fn) { runner_.in_task(std::move(fn)); }
  test::TaskRunner runner_{kernel_setup};
};

// The sensor's result as the slave reports it, decoded per type: the type
// of the fitted sensor's format reads the temperature truncated to whole
// degrees, below zero too.
TEST_F(Temperature, DigitalSensorFollowsTheModelOverItsRange) {
  struct Kind {
    board::TempSensorKind kind;
    uint8_t type;
  };
  for (Kind k : {Kind{board::TempSensorKind::Bits12, TEMPERATURSENSOR_TMP102},
                 Kind{board::TempSensorKind::Bits11, TEMPERATURSENSOR_LM75}}) {
    board::set_temp_sensor_kind(k.kind);
    for (double t : {-55.0, -40.0, -10.5, -0.5, 0.0, 0.75, 25.0, 79.9, 125.0}) {
      board::set_board_temperature(t);
      slave_adc[kDigitalEntry] = board::temp_sensor_slave_raw();
      EXPECT_EQ(get_temperature(k.type), int16_t(std::trunc(t))) << int(k.type) << " at " << t;
    }
  }
  slave_adc[kDigitalEntry] = 0xFFFF; // nothing reported yet
  EXPECT_EQ(get_temperature(TEMPERATURSENSOR_TMP102), TEMPERATURE_NONE);
  EXPECT_EQ(get_temperature(TEMPERATURSENSOR_LM75), TEMPERATURE_NONE);
}

TEST_F(Temperature, AnalogSensorsConvertTheirReadings) {
  qubo_ps_variant = 3; // a supply variant with the NTC input
  slave_adc[kNtcEntry] = 2047;
  EXPECT_EQ(get_temperature(TEMPERATURSENSOR_NTC), 25) << "the computed temperature itself";
  slave_adc[kNtcEntry] = 3500; // a low resistance: hot
  EXPECT_GT(get_temperature(TEMPERATURSENSOR_NTC), 60);
  slave_adc[kNtcEntry] = 400; // cold
  EXPECT_LT(get_temperature(TEMPERATURSENSOR_NTC), -10);
  slave_adc[kNtcEntry] = 4095; // r = 0: no temperature
  EXPECT_EQ(get_temperature(TEMPERATURSENSOR_NTC), TEMPERATURE_NONE);
  qubo_ps_variant = 2;
  EXPECT_EQ(get_temperature(TEMPERATURSENSOR_NTC), TEMPERATURE_NONE) << "no NTC input on this variant";
  slave_adc[kSlaveInternalEntry] = 950;
  EXPECT_EQ(get_temperature(TEMPERATURSENSOR_STM_SA), 32);
  for (uint16_t below_absolute_zero : {0, 10}) { // 0: the slave's image before its first value
    slave_adc[kSlaveInternalEntry] = below_absolute_zero;
    EXPECT_EQ(get_temperature(TEMPERATURSENSOR_STM_SA), TEMPERATURE_NONE) << below_absolute_zero;
  }
  EXPECT_EQ(get_temperature(TEMPERATURSENSOR_STM_SB), TEMPERATURE_NONE) << "no channel";
  EXPECT_EQ(get_temperature(TEMPERATURSENSOR_VDN7020), TEMPERATURE_NONE);
  EXPECT_EQ(get_temperature(8), TEMPERATURE_NONE);
}

// The master reads the sensor on I2C1: the temperature register (two bytes),
// a limit register over more bytes, and a missing sensor.
TEST_F(Temperature, I2cMasterReadsTheSensorDirectly) {
  board::set_temp_sensor_kind(board::TempSensorKind::Bits11);
  board::set_board_temperature(-20.25);
  uint16_t raw = 0;
  uint8_t limit[4] = {};
  int32_t r = -5;
  in_task([&] {
    ASSERT_EQ(i2c_init(I2C1, 100000), 0);
    raw = get_i2c_temp_sensor();
    r = read_i2c_master(I2C1, limit, 4, 3, TEMP_SENSOR_BUS_ADDRESS, 1);
  });
  EXPECT_EQ(raw, board::temp_sensor_register() >> 5);
  EXPECT_EQ(raw, 0x7FFu & uint16_t(-162)) << "-20.25 degrees in 0.125 steps";
  EXPECT_EQ(r, 0);
  EXPECT_EQ(std::vector<uint8_t>(limit, limit + 4), (std::vector<uint8_t>{0x50, 0x00, 0x50, 0x00})) << "80 degrees";
  EXPECT_EQ(error_storage[BOARD_ERROR_TEMP_SENSOR_READ - BOARD_ERROR_FIRST], 0u);
  board::set_temp_sensor_fitted(false);
  in_task([&] { raw = get_i2c_temp_sensor(); });
  EXPECT_EQ(raw, 0xFFFF);
  EXPECT_EQ(error_storage[BOARD_ERROR_TEMP_SENSOR_READ - BOARD_ERROR_FIRST], 0x90FFFFu);
  EXPECT_EQ(i2c_in_use, 0u);
}

TEST_F(Temperature, I2cSetUpRefusesClocksOutsideItsRange) {
  in_task([] {
    RCC_ClocksTypeDef clocks;
    RCC_GetClocksFreq(&clocks);
    const uint32_t pclk1 = clocks.PCLK1_Frequency;
    ASSERT_EQ(i2c_init(I2C1, 400000), 0);
    const uint32_t ccr = I2C1->CCR;
    EXPECT_EQ(ccr, I2C_CCR_FS | (pclk1 / 1200000u)) << "fast mode: a third of the period high";
    EXPECT_EQ(i2c_init(I2C1, 0), -1);
    EXPECT_EQ(i2c_init(I2C1, 400001), -1);
    EXPECT_EQ(uint32_t(I2C1->CCR), ccr) << "unchanged";
    ASSERT_EQ(i2c_init(I2C2, 100000), 0);
    EXPECT_EQ(uint32_t(I2C2->CCR), pclk1 / 200000u);
    EXPECT_EQ(uint32_t(I2C2->TRISE), pclk1 / 1000000u + 1u);
    uint8_t b = 0;
    EXPECT_EQ(read_i2c_master(I2C1, nullptr, 1, 0, 0x90, 1), -1);
    EXPECT_EQ(write_i2c_master(I2C1, nullptr, 1, 0, 0x90, 1), -1);
    EXPECT_EQ(read_i2c_master(I2C2, &b, 1, 0, 0x90, 1), -1) << "nobody on I2C2";
  });
}

} // namespace
