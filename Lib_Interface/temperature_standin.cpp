// Stand-in of the temperature sensors until the I2C bus and sensor driver
// exist: every sensor reads as not fitted (-273).
#include "board_devices.h"

int16_t get_temperature(uint8_t) { return -273; }
