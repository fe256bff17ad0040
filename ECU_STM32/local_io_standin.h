// Records of the slave-link stand-ins of the local I/O drivers: the output
// latch bits written for slave pins (per port 0..9) and the configuration
// last handed to each slave universal channel (0xFF none). Tests read them.
#pragma once

#include <stdint.h>

extern uint16_t slave_latch_standin[10];
extern uint8_t slave_uni_config_standin[16];
void local_io_standin_clear(void);
