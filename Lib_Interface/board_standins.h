// Records of the stand-ins that the board callbacks call until the real
// services exist (the distance driver's value). Tests read and
// prime them; firmware never includes this header.
#pragma once

#include <stdint.h>

#define STANDIN_LOG_SIZE 64u

// Value the distance driver returns next, per slot.
extern int32_t distance_control_value[5];

void board_standins_clear(void);
