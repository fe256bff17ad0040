// Stand-in until the distance driver exists: the driver's value per slot
// (primed by tests).
#include "board_standins.h"
#include "distance_control.h"

int32_t distance_control_value[5] = {-5, -5, -5, -5, -5};

int32_t get_distance_control(uint8_t slot) {
  if (slot >= 5) return -1;
  return distance_control_value[slot];
}

// Set-up and control of the distance channels: no channel can be set up.
#include "board_devices.h"

int32_t set_distance_control(uint8_t, uint8_t) { return -1; }
int32_t set_distance_control_transistor(uint8_t, uint8_t) { return -1; }
int32_t read_distance_control_config(uint8_t, uint8_t*) { return -1; }
int32_t de_init_distance_control(uint8_t) { return -1; }
int32_t init_distance_control(uint8_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t, uint8_t) { return -1; }
