// Board temperatures: conversion per sensor type from the A/D images (the
// master's own converter and the slave's analog image), the digital
// sensor's alarm line PI7 (external line 7, shared with the slave link's
// error-sync line in the interrupt of lines 5..9, which reports board code
// 461) and the direct read of the digital sensor on I2C1.
// Registers: SYSCFG/EXTI through config_external_interrupt, EXTI SWIER,
// GPIOI IDR. No state of its own: the A/D images belong to their drivers.
#include "temperature.h"

#include <math.h>

#include "adc.h"
#include "connector.h"
#include "i2c.h"
#include "local_io_deps.h"
#include "parameter_block.h"

namespace {

constexpr uint32_t kNoChannel = 0xFFFFFFFFu;
constexpr uint32_t kAlarmPin = 0x87u; // PI7
constexpr uint32_t kAlarmLine = 7u;
constexpr uint8_t kIrqLines5To9 = 23u;

// Internal sensor: 760 mV at 25 degrees, 2.5 mV a degree, 3.36 V reference.
// A reading that would lie below absolute zero (0: the converter's or the
// slave's image before its first value) is none.
int16_t internal_sensor(int32_t raw) {
  if (raw < 0) return TEMPERATURE_NONE; // no channel, or no value yet
  const float mv = float(raw) * 3.36f * 1000.0f / 4095.0f;
  const float t = (mv - 760.0f) * 10.0f / 25.0f + 25.0f;
  return t < float(TEMPERATURE_NONE) ? int16_t(TEMPERATURE_NONE) : int16_t(t);
}

// NTC: B constant 3480 K, 25 degrees reference.
int16_t ntc_sensor(int32_t raw) {
  raw = check_if_ntc_connected(raw);
  if (raw <= 0) return TEMPERATURE_NONE;
  const double r = 4094.99983 / double(raw) - 0.99999996;
  if (r <= 0) return TEMPERATURE_NONE;
  const double l = log(r) + 11.671977;
  if (l <= 0) return TEMPERATURE_NONE;
  return int16_t(3480.0 / l - 272.65);
}

// The digital sensor's result, right-justified two's complement of `bits`.
int16_t digital_sensor(int32_t raw, unsigned bits, float factor) {
  if (raw < 0 || raw >= (1 << bits)) return TEMPERATURE_NONE;
  const int32_t value = raw >= (1 << (bits - 1)) ? raw - (1 << bits) : raw;
  return int16_t(float(value) * factor);
}

int32_t channel_reading(uint8_t type) {
  const uint32_t ch = temperature_channel[type];
  return ch == kNoChannel ? -1 : get_adc(ch);
}

} // namespace

const uint32_t temperature_channel[7] = {0x20u, 0x100D8u, kNoChannel, 0x1013Fu, 0x1013Du, kNoChannel, kNoChannel};

int16_t get_temperature(uint8_t type) {
  switch (type) {
  case TEMPERATURSENSOR_STM:
  case TEMPERATURSENSOR_STM_SA:
  case TEMPERATURSENSOR_STM_SB:
  case TEMPERATURSENSOR_STM_SC:
    return internal_sensor(channel_reading(type));
  case TEMPERATURSENSOR_NTC:
    return ntc_sensor(channel_reading(type));
  case TEMPERATURSENSOR_TMP102:
    return digital_sensor(get_adc(temperature_channel[TEMPERATURSENSOR_LM75]), 12, TPM102_FACTOR);
  case TEMPERATURSENSOR_LM75:
    return digital_sensor(get_adc(temperature_channel[TEMPERATURSENSOR_LM75]), 11, LM75_FACTOR);
  case TEMPERATURSENSOR_VDN7020:
    (void)get_adc(get_hs_number());
    return TEMPERATURE_NONE;
  default:
    return TEMPERATURE_NONE;
  }
}

uint8_t get_temperature_parameter(uint8_t type) {
  if (type == TEMPERATURSENSOR_TMP102) return project_data_lib_u.hyst_temp;
  if (type == TEMPERATURSENSOR_LM75) return project_data_lib_u.shutdown_temp;
  return 255;
}

int32_t init_ext_temp_int(void) {
  int32_t r = config_external_interrupt(kAlarmPin, 3);
  r |= init_interrupt(kIrqLines5To9, 5, 0, 1);
  // A line already low has no edge to come: its state is reported once now.
  if (r == 0 && !(static_cast<uint32_t>(GPIOI->IDR) & (1u << 7)))
    EXTI->SWIER = static_cast<uint32_t>(EXTI->SWIER) | (1u << kAlarmLine);
  return r < 0 ? -1 : 0;
}

int32_t init_i2c_temp_sensor(void) { return init_ext_temp_int(); }

uint16_t get_i2c_temp_sensor(void) {
  uint8_t b[2] = {0, 0};
  const int32_t r = read_i2c_master(I2C1, b, 2, 0, TEMP_SENSOR_BUS_ADDRESS, 1);
  write_error_array(BOARD_ERROR_TEMPERATURE, (static_cast<uint32_t>(GPIOI->IDR) & (1u << 7)) ? uint32_t(-120) : 0u);
  write_error_array(BOARD_ERROR_TEMP_SENSOR_READ, r != 0 ? 0x90FFFFu : 0u);
  if (r != 0) return 0xFFFF;
  return uint16_t((uint32_t(b[0]) << 8 | b[1]) >> 5);
}
