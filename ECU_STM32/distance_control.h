// Ultrasonic distance measurement driver: result of a channel's last echo.
#pragma once

#include <stdint.h>

// Distance in mm, or a negative code (-1 unknown slot, -6 stopped, -5 no new
// value, -2 echo below 1 ms, other negative measurement results).
int32_t get_distance_control(uint8_t slot);
