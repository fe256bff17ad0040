// Pump and fan speed regulation, pressure increase, fan options and the
// air-tunnel angle. Stand-in bodies in UserApp/SPR_CycleDeps_standin.cpp.
#pragma once

#include <stdint.h>

extern uint8_t RPMReg_cleaning_or_filling_pump_option, UserBoostPressure_option, UserBoostPressure_variant;

void RPMReg_management(uint8_t event);
void RPMReg_management_cyclic(void);
void RPMReg_CalculateSpeed(void);
void RPMReg_regulation(void);
void RPMReg_init(void);
void IncreasePressure_fct_management(uint8_t event);
void IncreasePressure_fct_init(void);
void Fan_options_management(uint8_t key);
void Fan_options_init(void);
void Fan_startup(void);
void Compute_Wind_Angle(void);
// Rotation supervision's pump check: 1 when the spraying pump turns below
// its lower margin and the pump alarm stands for the over-application
// alarm (`with_conditions` 1), else 0. The rate alarm asks it before
// raising its over-application alarm.
uint8_t ROT_CheckPumpSpeed_with_condition(uint8_t with_conditions);
