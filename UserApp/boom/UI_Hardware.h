// The hardware-key rules of the sprayer application and its selector
// functions (UI_Hardware.cpp), the cyclic boom work (UI_HardwareCyclic.cpp).
// The hardware layer's hooks (CL_Hard.h; hooks/UI_HardwareHooks.cpp) hand
// over to the HWK_* functions below.
#pragma once

#include <stdint.h>

#include "UI_Channels.h" // the configuration indices the key rules fill and read

// ---- what the hardware layer's hooks hand over (hardware task)
// A key action on a configurable function (an application message block):
// 1 when the hardware layer carries it out, 0 when refused or taken here.
uint8_t HWK_ProcessUserAction(uint8_t* block);
// The state of a function while its action runs (the fold and tilt keys).
void HWK_UpdateStateDuringAction(uint8_t* block);
// The safe state: 1 when the function may be switched off, 0 when it keeps
// its state.
uint8_t HWK_MayDeactivateInSafeState(uint16_t function);
// A function's terminal objects for its state (the block to the display task).
void HWK_UpdateUserDisplay(uint16_t number, uint8_t state, uint8_t* block);
// Every 50 ms: the boom's cyclic work.
void HWK_CyclicAction(void);

// On a selector key's press: switches the others off and this one on (or
// this one off, except the default selector); 0 only for the default's own key.
uint8_t Stop_others_SelectorFunctions(uint16_t selector);
// Every 200 ms: refreshes the held selector, brings the default one back.
void Restablish_DefaultSelectorFunction(uint8_t unused);
// Releases the functions of a list when its input turns on (1 critical
// boom height, with alarm 55; 2 left, 3 right telescopic side).
uint8_t Switch_off_fct(uint8_t state, uint8_t list);
// 1 when the key must be refused at the critical boom height.
uint8_t Check_sk_event(uint8_t at_critical_height, uint8_t key_code, uint16_t key_id, uint8_t event,
                       uint8_t key_state2);

// Sends the PTool the state of a boom key that it mirrors (PGN 0xE600).
void Is_function_should_be_forward(uint16_t function, uint8_t event);
void AuxiliaryStatusInput(uint8_t code, uint8_t event);
// Takes the first free row of the function table (RAM only) for an
// internal function; 0 when the table is full.
uint8_t Introduce_internal_fct(uint16_t function, uint8_t toggle);

// The cyclic boom work's state (UI_HardwareCyclic.cpp; HWK_CyclicAction): 50 ms calls and 250 ms ticks, the slope
// potentiometer's direction, the tilted-down inputs, the pendulum's unlocked input.
extern uint16_t HW_TimeStep_50ms, HW_TimeStep;
extern uint8_t reversed_poti, left_tilted_down_old, right_tilted_down_old, ActualPendUnlockValue;
void update_hang_winkel(void);
// Fills the configuration indices (UI_Channels.h); returns the safety function's index.
uint16_t SetChannelIdentifiers(void);
extern uint8_t AutoFolding_function_available;

// ---- the state the start-up prepares from the loaded settings (the process
// task, before the application tasks run) and the key rules and the cyclic
// boom work then keep (UI_Hardware.cpp)
typedef struct {
  uint16_t HydId; // function id, with 0xC000 when its first row restores its state; 0xFFFF none
  uint16_t Function_Idx;
} _Selector_Function;
#define SELECTOR_FUNCTIONS 15u
extern _Selector_Function Selector_Functions[SELECTOR_FUNCTIONS];
typedef struct {
  uint16_t Function_Id, Function_Idx;
  uint8_t Mode, On, old_On;
} _Alarm_Source_Function;
extern _Alarm_Source_Function Alarm_Source_Function_Table[4];
extern uint16_t ConfigurableBuzzerIdx;
extern uint16_t CyclicFctIdx[5];

// Boom state prepared for the cyclic boom hook and the hardware hooks.
extern uint16_t FctIdxLeftUp, FctIdxRightUp, FctIdxLockUnlock, LeftTiltedDownIdx, RightTiltedDownIdx, ShaftLeftIdx,
    ShaftRightIdx;
extern uint8_t ActualPendUnlockValue_old, EST_alarm_count, axle_alarm_count, hang_automatik_b;
extern uint8_t tilting_before_fold, tilting_before_fold_in_inner, tilting_before_fold_in_outer,
    tilting_before_fold_out_inner, tilting_before_fold_out_outer;
extern uint8_t tilting_levelling_state, tilting_levelling_state_old;
extern uint32_t current_folding_in_requested, folding_in_inner_running, folding_out_inner_running,
    folding_in_outer_running, folding_out_outer_running;
extern uint8_t folding_in_inner_running_timeout, folding_out_inner_running_timeout, folding_in_outer_running_timeout,
    folding_out_outer_running_timeout;
extern uint16_t tilting_levelling_safety_timer, other_boom_action_running; // the timer counts to 320
extern int16_t hangspiegelung_action;                                      // 1 right side up held, -1 left side up held
extern uint16_t raw_angle_w;
extern uint8_t poti_mirror_default, steering_by_position_mode, steering_by_position_sensor;
