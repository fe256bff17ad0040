// Regulating-valve drive, bypass and spraying-pump PWM. Stand-in bodies in
// UserApp/SPR_CycleDeps_standin.cpp until built.
#pragma once

#include <stdint.h>

extern uint8_t force_regulation_valve_movement_request;
extern uint8_t Headland_TimeCtrl_RegValve_option, TimeCtrl_RegValve_SprayingFillingMode_option;

void Control_RegValve_in_headland(void);
void Control_RegValve_SprayingFillingMode(uint8_t filling);
void force_regulation_valve_movement(uint8_t start, uint8_t level, uint8_t display);
void set_Reg_PWM(void);
void set_bypass(uint8_t open);
void SprayingPump_save_start_pwm(void); // a changed start PWM saved while regulating (5 s)
void SprayingPump_startup(void);        // pump stages, proportional valve limits, start PWM
