// The operator interface's cyclic operations and the state they keep
// (UI_ProcessCyclic.cpp). The runtime's periodic hook
// (UI_ProcessCyclicOperations, hooks/UI_TerminalHooks.cpp) hands over to
// UI_CyclicOperations.
#pragma once

#include <stdint.h>

extern uint8_t LeftSide_input_state, RightSide_input_state, Road_input_state;
extern uint8_t BoomAtCriticalHeight, LowOilLevel;
extern uint32_t EmitGroundDistance;  // mm, sent in the implement's ground-based speed
extern uint8_t PROC_SaveFileTimeout; // 500 ms steps before the save on a new file server
extern uint8_t CancelConditions_Mode, CancelConditions_Timer;
extern uint16_t EstDown_HydIdx; // lowering function's index, 0xFFFF none

// Resets the state of the cyclic operations (start and new configuration).
void UI_CyclicReset(void);
// One cycle of the process task (the hook's parameters, CL_Process.h): the
// elapsed time 0..9900 ms picks the sub-periods; answers 0.
uint8_t UI_CyclicOperations(uint16_t elapsed_ms, uint16_t max_period, uint16_t period);
extern uint32_t External_Alarm_timer; // configurable buzzer pattern
// ---- the state the cyclic operations show, set by the application's
// start-up and session events (the process task)
extern uint8_t StreetMode;
extern uint8_t SecurityFunctionState; // the safety input as the cyclic operations show it
extern uint8_t CriticalBoomHeight_counter, LowOilLevel_counter;
extern uint8_t F2_partner_connected, F4_partner_connected, file_server_partner_connected, PNV_member_partner_connected,
    Sprayer_partner_connected, Joystick_NLX_State;
extern uint8_t washing_partner_init_returned_counter;
