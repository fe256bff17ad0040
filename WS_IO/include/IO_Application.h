// The I/O module's application state and its synchronisation-line hook
// (WS_IO/UI_Process.cpp); the runtime's hooks are declared by the runtime.
#pragma once

#include <stdint.h>

#define SSM_EVENT_INVERT_PWM 10u
#define SYNCHRO_US_LINE_1 505u
#define SYNCHRO_US_LINE_2 506u

extern uint8_t PowerOn;           // 1 while the supplies are on for a present master
extern uint8_t SENSOR_invert_pwm; // 1 until the synchronisation line's PWM was set up again
extern uint16_t HW_TimeStep_50ms; // the hardware layer's 50 ms steps, 0..49999
extern uint8_t Master_Id;         // partner index of the sprayer computer
extern uint8_t Meas_Id;           // partner index of the maker's diagnostic tool

void SSM_manage_synchro_function(uint8_t event);
