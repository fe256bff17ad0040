// What the cyclic operations and the partner messages (UI_ProcessCyclic.cpp,
// SPR_PartnerMessages.cpp) call of other modules: the boom hydraulics'
// working position, the CAN keypads, the joystick page, work modes and
// driving direction, the water-management and section partners' messages,
// the tank-control valve message, the PTool joystick layout and the state
// the spraying control keeps for them. Each is defined by its owning module.
#pragma once

#include <stdint.h>

#include "UI_Hardware.h"
#include "Folding_PWM.h"
#include "SPR_Sections.h"
#include "SPR_TankMessages.h"
#include "SPR_PumpFan.h" // rotation, PTO, agents, the speed regulation's cleaning rows
#include "SPR_Wind.h"    // the wind speed check (every 1000 ms)
#include "SecurityFunction.h"
#include "SprayingCondition_analog.h"
#include "SPR_WorkMode.h"

// ---- boom hydraulics
// The cyclic boom hook's (UI_HardwareCyclic.cpp): the tilted-down inputs of
// the wings into left_tilted_down/right_tilted_down and the tilting phases;
// the wings tilted down (0) or up (1) with each wing's key event (255: not
// moved); the slope correction released.
void read_tilting_leveling_sensors(uint8_t event);
void emulate_tilting(uint8_t direction, uint8_t left_event, uint8_t right_event);
// Both tilted-down switches have a value (false while one lent by a lost
// member has none: the tilting before folding neither starts nor goes on).
bool tilted_down_switches_known(void);
extern uint8_t left_tilted_down, right_tilted_down;
void reset_Hangspiegelung(void);
// Proportional folding's cycle (Folding_PWM.h), the fold segments' sensors
// (SprayingCondition_analog.h) and the safety function (SecurityFunction.h)
// and the working position (WorkingPosition.h) are built.
#include "WorkingPosition.h"
// ---- keypads and joystick (UI_ProcessKeyPad.cpp)
#include "UI_ProcessKeyPad.h"
// ---- spraying control
uint8_t VehiculeDirection_computation_from_input(void);
void VehiculeDirection_computation_from_ws(uint32_t value);
#include "SPR_Reports.h" // emit_MachineParameter_on_the_bus, the partners' spraying state
extern uint32_t target_ha_to_work_uli;
// The spraying control's stirring-off picture: SPR_Rinsing.h. (The boom's
// reduced hydraulic display, BoomHydr_reduced_form_b, is in HaHr_Task.h.)
#include "SPR_Rinsing.h"
