// A working-set member's inputs that the machine gives the simulated
// sprayer's sensors: the plant runs in the master's image (plant_host.h)
// and sends the level of each such sensor (a frequency, a current, a
// voltage, a distance) through the bus hub; this, in the member's image,
// drives it on the member's own pin: a frequency as rising edges at their
// times (half a period high, the phase kept over every change of the
// frequency, so pulses per litre hold as on the master's own pins), a
// current into the input's shunt, a voltage at the pin, a distance as the
// distance in front of an ultrasonic transducer on the member's board
// (board/ultrasonic_testctl.h), which answers the member's own trigger.
//
// Runs in the simulator's event context only, so it takes no lock. A
// power-off stops the pulses; lend() again at each boot.
#pragma once

#include <cstdint>
#include <vector>

#include "plant_wiring.h"

namespace plant {

// The pins of this member's inputs the plant drives (member_inputs of the
// machine at this member's location), each driven low / unpowered until
// its first level comes.
void lend_inputs(const std::vector<Pin>& pins);
// This member's ultrasonic distance sensors (distance_sensors of the
// machine at this member's location): a transducer on each trigger and
// echo pin of the board, seeing nothing until the plant's first distance
// comes. Call after lend_inputs.
void lend_distance_sensors(const std::vector<DistanceSensor>& sensors);
// The plant's level for input `channel` of this member now (the signal of
// its pin: Hz, mA, pin mV, or m before a distance sensor). An input not
// lent is ignored.
void lent_input_level(uint8_t channel, double value);
// Rising edges driven on lent input `channel` so far in this power cycle.
uint64_t lent_pulses(uint8_t channel);

} // namespace plant
