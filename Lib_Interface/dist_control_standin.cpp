// Stand-ins until the distance driver and the runtime's distance sensors
// exist: the driver's value per slot (primed by tests) and the runtime's
// channel table (every channel unused) and sensor values.
#include "CL_DistControl.h"
#include "board_standins.h"
#include "distance_control.h"

uint16_t DC_LocalIndex[DC_SENSORS] = {DC_UNUSED, DC_UNUSED, DC_UNUSED, DC_UNUSED, DC_UNUSED};
int32_t DC_curState[DC_SENSORS] = {-6, -6, -6, -6, -6};
int32_t distance_control_value[5] = {-5, -5, -5, -5, -5};

int32_t get_distance_control(uint8_t slot) {
  if (slot >= 5) return -1;
  return distance_control_value[slot];
}

// Set-up and control of the distance channels: no channel can be set up.
#include "kwp_bs_deps.h"

int32_t set_distance_control(uint8_t, uint8_t) { return -1; }
int32_t set_distance_control_transistor(uint8_t, uint8_t) { return -1; }
int32_t read_distance_control_config(uint8_t, uint8_t*) { return -1; }
int32_t de_init_distance_control(uint8_t) { return -1; }
int32_t init_distance_control(uint8_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t, uint8_t) { return -1; }
