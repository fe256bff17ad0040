// The boom safety function: a configured switch input that, when it
// becomes active, drives a configured output function for a set time (and
// while the input stays active), raises the operator alarm and stops the
// automatic work of every boom task (UserApp/SecurityFunction.cpp,
// docs/boom-folding.md). Runs in the process task.
#pragma once

#include <stdint.h>

#define SECURITYFUNCTON_OPTION_NOT_STOP_OTHER_PROCESS 0x0001u
#define SECURITYFUNCTON_OPTION_ALARM_DEACTIVATED 0x0002u

typedef enum : uint8_t {
  SECURITY_FUNCTION_EVENT_DEFAULT = 0,
  SECURITY_FUNCTION_EVENT_START = 1,
  SECURITY_FUNCTION_EVENT_STOP = 2,
  SECURITY_FUNCTION_EVENT_HOLD = 3,
} _SecurityFunction_event;

// Force-off events of the boom tasks the safety event reaches.
#define ROW_FORCE_OFF 0x0008u
#define SCISSOR_FORCE_OFF 0x0008u

extern uint8_t SecurityFunction_activated;
extern uint16_t SecurityFunction_input_idx, SecurityFunction_output_idx, SecurityFunction_alarm_idx;
extern uint8_t SecurityFunction_input_state, SecurityFunction_input_state_old, SecurityFunction_state;
extern uint16_t SecurityFunction_tempo_counter;
extern uint8_t SecurityFuntion_must_inform_other_task, SecurityFuntion_should_not_trigger_the_alarm,
    SecurityFuntion_alarm_temporisation_activated;
extern uint16_t SecurityFuntion_alarm_temp_counter;

void SecurityFunction_init(uint8_t alarm);
void SecurityFunction_cyclic(void);
uint8_t SecurityFunction_is_activated(void);
uint8_t SecurityFunction_read_input(void);
void SecurityFunction_manage_output_function(uint8_t event);
uint8_t SecurityFunction_ack_dedicated_alarm(uint8_t alarm);
