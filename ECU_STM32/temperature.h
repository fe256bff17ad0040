// Board temperatures: the processors' internal sensors, the NTC input, the
// digital sensor (read by the slave and reported in its frames, or read
// directly on I2C1) and its over-temperature alarm line PI7.
#pragma once

#include <stdint.h>

typedef enum : uint8_t {
  TEMPERATURSENSOR_STM = 0,     // master's internal sensor
  TEMPERATURSENSOR_NTC = 1,     // NTC input
  TEMPERATURSENSOR_TMP102 = 2,  // digital sensor, 12-bit result
  TEMPERATURSENSOR_LM75 = 3,    // digital sensor, 11-bit result
  TEMPERATURSENSOR_STM_SA = 4,  // internal sensor of slave A
  TEMPERATURSENSOR_STM_SB = 5,  // of slave B
  TEMPERATURSENSOR_STM_SC = 6,  // of slave C
  TEMPERATURSENSOR_VDN7020 = 7, // high-side switch
} TEMP_TYP;

#define TEMPERATURE_NONE (-273) // unknown type or impossible reading (none below absolute zero)
#define TPM102_FACTOR 0.0625f
#define LM75_FACTOR 0.125f
#define TEMP_SENSOR_BUS_ADDRESS 0x90u
#define BOARD_ERROR_TEMPERATURE 461u
#define BOARD_ERROR_TEMP_SENSOR_READ 510u
#define TEMPERATURE_ALARM_VALUE 0x780000u

extern const uint32_t temperature_channel[7];

int16_t get_temperature(uint8_t type);
uint8_t get_temperature_parameter(uint8_t type);
int32_t init_i2c_temp_sensor(void);
int32_t init_ext_temp_int(void);
uint16_t get_i2c_temp_sensor(void);
