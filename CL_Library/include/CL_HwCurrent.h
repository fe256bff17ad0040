// Over-current notifications of the hardware layer: an over-current on a
// universal input channel (board error word) and on a high-side output.
#pragma once

#include <stdint.h>

void HW_DetectOverCurrentChannel(uint32_t error);
// instance 255 = this ECU; error data = connector << 8 | contact.
void HW_DetectOutputOverCurrent(uint8_t instance, uint16_t error_data);
