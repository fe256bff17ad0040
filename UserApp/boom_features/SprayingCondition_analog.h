// The boom segments' spraying conditions: for each of nine fold segments
// (the middle one and the left and right segments of four arm pairs) a
// condition input, a switch or an arm angle above a threshold, that forbids
// its sections to spray while the segment is folded, and a general
// condition input for all sections (UserApp/boom_features/SprayingCondition_analog.cpp,
// docs/boom-folding.md).
#pragma once

#include <stdint.h>

#define FOLD_SEGMENTS 9u
#define SPRAYING_CONDITION_MAX_INPUT_FUNCTIONS 5u
#define NO_SEGMENT_CONDITION 255u
// The alarm that names the sections a condition without a value holds shut.
#define SPRAYING_CONDITION_ALARM 102u

typedef struct {
  uint16_t Fn_In;     // function id of the condition input; 255: no condition
  uint16_t Threshold; // analog threshold; 0xFFFF: a switch
  float* AnalogValue; // the value compared with the threshold; null: none
  uint8_t state;      // 1: the segment may spray, 0: it may not
  uint8_t state_old;  // last reported to the spraying task
} _FoldSegmentStruct;

// Entry 0 the middle segment, 1 + 2p and 2 + 2p the left and right
// segments of arm pair p; fold segment a (1..9) of a section is entry a - 1.
typedef union {
  _FoldSegmentStruct _table[FOLD_SEGMENTS];
  struct {
    _FoldSegmentStruct spraying_condition_middle;
    _FoldSegmentStruct spraying_condition_arm[FOLD_SEGMENTS - 1u];
  };
} _BoomFolded_State;

typedef enum : uint8_t {
  SCONDITION_EVENT_INIT = 1,
  SCONDITION_EVENT_ACTIVATION = 2,
  SCONDITION_EVENT_DEACTIVATION = 3,
} _SprayingCondition_Event;

extern _BoomFolded_State boom;
extern uint8_t General_Section_Condition_state_old;
extern const uint16_t SprayingCondition_PlausibleFunction[SPRAYING_CONDITION_MAX_INPUT_FUNCTIONS];
extern uint8_t SprayingCondition_analog_available_for_flapping, SprayingCondition_analog_available_for_height,
    SprayingCondition_analog_available, SprayingCondition_analog_activated;
// Bit e: the condition of fold segment entry e has no value (bit 9: the
// general condition); written by the hardware task at each reading.
extern volatile uint16_t SprayingCondition_unknown;

void SprayingCondition_init_folding_condition(void);
void SprayingCondition_init(void);
uint8_t SprayingCondition_get_available_state(void);
uint8_t SprayingCondition_get_activated_state(void);
uint8_t SprayingCondition_get_flapping_available_state(void);
void SprayingCondition_toggle_function_activation(void);
void SprayingCondition_toggle_state(uint8_t event);
void SprayingCondition_init_parameter(void);
void SprayingCondition_store_threshold_value(uint8_t type, uint16_t value);
void read_boom_segment_folding_sensors(void);
// Every 100 ms in the process task: tells the sections a condition without
// a value holds shut (alarm 102), withdrawn once every condition is known.
void SprayingCondition_cyclic(void);
// The general section condition's function (UI_NONE when not configured;
// set by the start-up from the loaded settings).
extern uint16_t General_Section_Function_Condition;
