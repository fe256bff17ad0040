// The boom safety function: a configured switch input that, when it
// becomes active, drives a configured output function for a set time (and
// while the input stays active), raises the operator alarm and stops the
// automatic work of every boom task; while the input stays active no boom
// output can be driven (UserApp/boom/SecurityFunction.cpp,
// docs/boom-folding.md). Runs in the process task; the lock's questions
// are asked by every task that would drive the boom.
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

// 1 while the safety input holds the boom: the function is in use, stops
// the other boom work (option bit 0 clear) and its input reads active
// (also before it has once been read inactive) or has no value (its I/O
// module lost or not there yet). Any task.
uint8_t SecurityFunction_boom_locked(void);
// 1 while the function is in use and its input has no value. Any task.
uint8_t SecurityFunction_input_lost(void);
// 1 when `function` is an output that moves the boom (height, slope, tilt,
// folding, the pendulum lock, row spacing, scissor, telescopes, the front
// boom; not the hydraulic selectors, which move nothing alone, nor the
// safety function's own output).
uint8_t SecurityFunction_is_boom_output(uint16_t function);
// Every boom task's automatic work stops at once (the height regulation
// when `height` is set, the automatic folding's headland and hold-to-run
// sequences, the row spacing and scissor regulations, proportional
// folding's valves): the safety input's edge, a lost member that carries a
// boom output, the application's safe state and the shortcut button (the
// height regulation as its settings let it). None of them starts again by
// itself: each waits for the operator's own key. Any task.
void SecurityFunction_stop_boom_work(uint8_t height);
// A request to move the boom was refused while it is locked: the safety
// alarm is shown again (unless the settings switch it off). Any task.
void SecurityFunction_refused(void);
// The hardware layer's question for a key action on `function`: 1 when it
// is refused (a boom output pressed or held while the boom is locked; a
// press also shows the alarm). Releases and switching a toggled output off
// pass.
uint8_t SecurityFunction_refuses(uint16_t function, uint8_t event);
