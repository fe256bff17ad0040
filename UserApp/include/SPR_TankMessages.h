// The tank-control valve message and the tank-content messages. Stand-in
// bodies in UserApp/SPR_CycleDeps_standin.cpp until built.
#pragma once

#include <stdint.h>

extern uint8_t Brimlock_valve_state_trigger, Brimlock_drives_regulating_valve;

void InitBrimlockValve(uint8_t event);
void emit_TankContents_on_the_bus(void);
void emit_TankContents_to_add_display(void);
void emit_Brimlock_ValvesState(uint8_t valves);
void Brimlock_presets_to_valve_message(void);
