// A seeded function table for the hardware-layer tests (the sprayer's real
// table comes with its settings record): outputs of every key type on
// static pins of the master processor, a PWM and a current-regulated
// output, switch-on and switch-off delays, an inverse pair, activation
// conditions, a free timer, a group, an extension port with a yielding
// user, a slave pin, partner pins and static, frequency and universal
// analog inputs. Every pin used here is wired to the master processor.
#pragma once

#include <cstdint>

#include "CL_Hard.h"

namespace seed {

// Function identifiers (location 0).
enum : uint16_t {
  F_MOMENTARY = 0x0001,   // normal key, static output 3 (B6 low side, PD12)
  F_TOGGLE = 0x0802,      // toggle, static output 16 (B12 high side, PG6)
  F_SET = 0x1003,         // set, static output 23 (B20 low side, PH7)
  F_RESET = 0x1804,       // reset, static output 29 (B23 low side, PH4)
  F_PWM = 0x0805,         // toggle, PWM output 39 (B2 low side, TIM4 CH3 on PB8), initial 250 per mille
  F_CURRENT = 0x0806,     // toggle, current output 8 (B8 high side, TIM1 CH2 on PA9), initial target 1500
  F_OFF_DELAY = 0x0008,   // normal, output 32 (B24 high side, PH6), switch-off delay 10
  F_ON_DELAY = 0x0009,    // normal, output 40 (B3 low side, PB9), switch-on delay 3
  F_UP = 0x000B,          // normal, output 24 (B20 high side, PH9); reset when F_DOWN is pressed
  F_DOWN = 0x000C,        // normal, output 30 (B23 high side, PC8); reset when F_UP is pressed
  F_GUARDED = 0x000D,     // normal, output 7 (B8 low side, PA10); needs F_TOGGLE on and I_STATIC off
  F_TIMED = 0x100E,       // set, no pin; reset by the free timer T_ONE
  T_ONE = 0x0601,         // timer function: free timer 1, 5 ticks of 100 ms, started by F_TIMED
  F_SECTION_1 = 0x0015,   // normal, group 20, output 4 (B6 high side, PC9)
  F_SECTION_2 = 0x0016,   // normal, group 20, output 31 (B24 low side, PH8), needs F_TOGGLE on
  G_SECTIONS = 20,        // the group
  P_SUPPLY = 0x0080,      // port function of extension port 0 (ids 128..129), no pin
  F_USER = 0x081F,        // toggle, uses port 0
  F_YIELDING = 0x0820,    // toggle, uses port 0, yields and is rearmed
  F_SLAVE_PIN = 0x0021,   // normal, output 17 (B13 high side: the slave processor)
  F_PARTNER_OUT = 0x0028, // normal, output 5 of the module at location 1
  I_STATIC = 0x0265,      // static input 2 (B4, PA7), negative logic (pin level = state)
  I_FREQUENCY = 0x0266,   // frequency input 10 (C1, TIM3 CH3 on PB0), 200 ms zero range, refresh 4
  I_ANALOG = 0x0267,      // universal analog input 4 (B16, ADC3 channel 4 on PF6), 0-10 V
  I_PARTNER = 0x0269,     // static input 1 of the module at location 1
};

// Indexes in the table.
enum : uint16_t {
  X_MOMENTARY,
  X_TOGGLE,
  X_SET,
  X_RESET,
  X_PWM,
  X_CURRENT,
  X_OFF_DELAY,
  X_ON_DELAY,
  X_UP,
  X_DOWN,
  X_GUARDED,
  X_TIMED,
  X_TIMER,
  X_SECTION_1,
  X_SECTION_2,
  X_SUPPLY,
  X_USER,
  X_YIELDING,
  X_SLAVE_PIN,
  X_PARTNER_OUT,
  X_STATIC,
  X_FREQUENCY,
  X_ANALOG,
  X_PARTNER_IN,
  X_END,
  kCount
};

// Pins of the outputs (port index A=0 .., pin).
struct Pin {
  unsigned port, pin;
};
constexpr Pin kMomentaryPin = {3, 12}, kTogglePin = {6, 6}, kSetPin = {7, 7}, kResetPin = {7, 4}, kOffDelayPin = {7, 6},
              kOnDelayPin = {1, 9}, kUpPin = {7, 9}, kDownPin = {2, 8}, kGuardedPin = {0, 10}, kSection1Pin = {2, 9},
              kSection2Pin = {7, 8};
constexpr uint32_t kPwmChannel = 0x0E;     // TIM4 CH3
constexpr uint32_t kCurrentChannel = 0x01; // TIM1 CH2

// The number an action names (identifier without key type and location).
constexpr uint16_t num(uint16_t id) { return uint16_t(id & FUNCTION_NUMBER); }

// A fresh copy of the table (actions write restore bits into it).
FunctionConfig* fresh();

} // namespace seed
