// The message bytes of the ECU-to-VT commands of varying length, as both
// the stack's terminal client (vt_transmitter.cpp) and the runtime's
// partner road (CL_Library/terminal/CL_VtServices.cpp) send them: the function code
// first, values little-endian. Pure functions; no state.
#pragma once

#include <stdint.h>
#include <string.h>

#include "isobus_names.h"

// Change String Value: code, object, length (16 bits) and the characters:
// 5 + length bytes written; a message shorter than 8 bytes is padded with
// 0xFF by the caller.
inline uint32_t vt_change_string_value_size(uint16_t length) { return 5u + uint32_t(length); }
inline void vt_encode_change_string_value(uint8_t* m, uint16_t object, const char* text, uint16_t length) {
  m[0] = vt_command_change_string_value;
  m[1] = uint8_t(object);
  m[2] = uint8_t(object >> 8);
  m[3] = uint8_t(length);
  m[4] = uint8_t(length >> 8);
  if (length) memcpy(m + 5, text, length);
}

// Change Child Position: code, parent, object, x and y (16 bits each).
constexpr uint32_t VT_CHANGE_CHILD_POSITION_SIZE = 9u;
inline void vt_encode_change_child_position(uint8_t* m, uint16_t parent, uint16_t object, int16_t x, int16_t y) {
  const uint16_t ux = uint16_t(x), uy = uint16_t(y);
  const uint8_t d[VT_CHANGE_CHILD_POSITION_SIZE] = {vt_command_change_child_position,
                                                    uint8_t(parent),
                                                    uint8_t(parent >> 8),
                                                    uint8_t(object),
                                                    uint8_t(object >> 8),
                                                    uint8_t(ux),
                                                    uint8_t(ux >> 8),
                                                    uint8_t(uy),
                                                    uint8_t(uy >> 8)};
  memcpy(m, d, sizeof d);
}
