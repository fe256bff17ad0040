// Ultrasonic distance transducers on the board's pins (boom-height
// sensors): each listens to its trigger pin and answers on its echo pin with
// its own transmit burst (the "copy") from the trigger's leading edge, then,
// after the sound's way to the ground and back, the reflection. The plant or
// a test gives the distance. Firmware never includes this.
#pragma once

#include <cstdint>

namespace board {

struct UltrasonicSensor {
  unsigned trigger_port, trigger_pin; // the trigger input (a PWM output of the processor)
  unsigned echo_port, echo_pin;       // the echo output (a capture input of the processor)
  bool echo_on_slave = false;         // the echo pin is the slave processor's (port and pin of the slave)
  bool trigger_active_high = true;    // the burst is a high pulse on the trigger pin
  bool echo_active_high = true;       // copy and reflection are high pulses on an idle-low line
  double copy_us = 1500;              // length of the copy
  double reflection_us = 300;         // length of the reflection
  double sound_mps = 342;             // speed of sound
};

// Attaches a transducer (replacing one on the same echo pin) with the
// distance `distance_m` to the reflecting surface; returns its number.
unsigned attach_ultrasonic(const UltrasonicSensor& s, double distance_m);
// The distance the transducer sees now; a negative distance: no reflection.
void set_ultrasonic_distance(unsigned sensor, double distance_m);
// The distance taken from `fn` at each burst (the plant's boom height);
// null goes back to the set distance.
void set_ultrasonic_distance_source(unsigned sensor, double (*fn)(void* ctx), void* ctx);
// Bursts the transducer answered so far.
uint64_t ultrasonic_bursts(unsigned sensor);

} // namespace board
