// Stand-in of the half-bridge outputs until their driver exists: no bridge
// delays to count in the 1 ms step, and no bridge to read (-1), of type 0,
// without configuration. Set-up and set: CL_Hard_standin.cpp.
#include "board_devices.h"
#include "startup_deps.h"
#include "tick_standins.h"

void dec_bridge_delay(void) { tick_standin_note(TICK_STANDIN_BRIDGE_DELAY); }

int32_t get_halfbridge(uint8_t, uint8_t) { return -1; }
uint8_t get_halfbridge_type(uint8_t, uint8_t) { return 0; }
int32_t get_halfbridge_config_data(uint8_t, uint8_t, uint8_t*) { return -1; }
