// Spraying inputs of the machine (pole, transport, pump oil, pendulum
// lock, filter, tank full, folding height, slanting, boom packages,
// reversed driving, oil pressure, the external spraying switch). Stand-in
// bodies in UserApp/SPR_CycleDeps_standin.cpp until built.
#pragma once

#include <stdint.h>

extern uint8_t AlarmOilPumpEnable;

void input(void);               // every 500 ms
void ExternalOnOff_input(void); // every 50 ms while the switch is used
void Counter_key(uint8_t key);  // keys of the counters page
