// What the auxiliary functions' availability reads of modules not built
// yet: the working position (boom), the remote panel's soft-key option,
// the pump and fan speed displays and their manual option, the pressure
// increase function. Weak stand-ins in UserApp/UI_AuxFunctionsDeps_standin.cpp.
#pragma once

#include <stdint.h>

uint8_t WorkingPosition_is_activated(void);
uint8_t RPanel_sk_option_is_active(void);
uint8_t RPMReg_is_fan_display_and_configured(void);
uint8_t RPMReg_is_pump_display_and_configured(void);
extern uint8_t RPMReg_manual_option_bool;
extern uint16_t IncreasePressure_FctIdx;
