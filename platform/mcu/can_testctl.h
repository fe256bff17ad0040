// Test controls of the bxCAN model: withhold the initialisation
// acknowledge, and reach a controller's counters. Bus faults (stuck
// dominant, no acknowledgement, error frames) are set on the bus itself
// (board/can_bus.h: canbus::bus(n)).
#pragma once

#include <cstdint>

namespace mcu {

// Controller 0 = CAN1, 1 = CAN2. Holds until power-off.
void can_withhold_init_ack(int controller, bool withhold);
// Sets the error counters as the controller would count them.
void can_set_error_counters(int controller, uint8_t tec, uint8_t rec);
// Frames the controller has sent on its bus since power-on.
uint32_t can_frames_sent(int controller);

} // namespace mcu
