// The spraying task "SPR_TASK": its kernel objects, the event bits by which
// other tasks wake it, the process-data link record, the loop state of its
// 50 ms cycle and the one-shot flags of the cycle. The task holds kernel
// resource 20 (`diag` and the spraying state) for each whole wake-up;
// resource 22 guards the stored counter sets and is taken inside 20.
#pragma once

#include <stdint.h>

// ---- creation data (the operator interface creates the task)
#define SPR_TASK_PRIORITY 203u
#define SIZE_SPR_STACK 1536u
#define SPR_TIMER 23u
#define SPR_TIMER_FIRST_MS 100u
#define SPR_TIMER_PERIOD_MS 50u
#define SPR_MAILBOX 12u
#define SPR_RESOURCE 20u          // diag and the spraying state
#define SPR_PRESSURE_RESOURCE 21u // pressure_f, which the process-data task samples
#define SPR_COUNTER_RESOURCE 22u  // the stored counter sets
#define SPR_USER_EVENT_READY 1u   // to the process task at the end of the start-up

// ---- event bits (0x0100 is never waited for)
#define CYCLIC_SPRAYER_EVENT 0x0001u
#define SPRAYING_MESSAGE 0x0002u
#define NEW_PROCESS_DATA_EVENT 0x0004u
#define REFRESH_SEMI_CONTINUOUS_FLOW_COMPUTATION 0x0008u
#define _3RD_PARTY_DATA_EVENT 0x0008u
#define NEW_WORKING_WIDTH 0x0010u
#define TASK_SESSION_STOP 0x0020u
#define REFRESH_FOLD_CONDITION 0x0040u
#define CONTROL_FORCE_OFF_EVENT 0x0080u
#define SPR_FORCED_SPRAYING_STOP_EVENT CONTROL_FORCE_OFF_EVENT
#define RECOMPUTE_WORK_RANGE_MN 0x0200u
#define RECOMPUTE_TRANSITIONS_MN 0x0400u
#define REORDER_NOZZLE_MN 0x0800u
#define SPRAYING_ISB_EVENT 0x1000u
#define SPRAYING_NEW_PRODUCT 0x2000u
#define SPR_EVENT_MASK 0x3EFFu

// Sub-cycle counter SPR_int_count: runs 1..200 (10 s of 50 ms cycles).
#define SPR_CYCLE_COUNT_MAX 200u
#define DELAY_SECTION_REFRESH 4u

// ---- process-data link record handed to the process-data service
typedef struct {
  const void* first_ident; // the process-data table
  uint16_t PDat_Number;
  uint8_t* event_task_slot;
  uint16_t stop_session_event;
  uint16_t safety_event;
  uint16_t process_data_event;
  uint32_t* events; // the task-controller event word
} _PDatStruct_t;
#define SPR_PDAT_NUMBER 68u
extern _PDatStruct_t SPR_Process_Data;
extern uint32_t SPR_Process_Events;

// ---- the task
extern uint8_t SPR_Slot;
void SPR_ProcessTask(void); // never returns
// Signals `events` to the spraying task (nothing before it exists).
void SPR_SignalEvent(uint16_t events);
// One wake-up's handling of `events` in the loop's order; the caller holds
// resource 20. The task body calls it; tests call it in the task's place.
void SPR_HandleEvents(uint16_t events);
// The 50 ms cycle (CYCLIC_SPRAYER_EVENT).
void SPR_CyclicStep(void);
// A test's one-shot job, run in the 100 ms step: defined only by the test
// support (tests/support/spraying_task_job.cpp); the images leave this weak
// reference unresolved and the step skips it.
void SPR_RunTestJob(void) __attribute__((weak));

// ---- loop state and one-shot flags
extern uint16_t SPR_int_count;
extern uint8_t CondFct_init_state, First_update_SU_state, Fan_trigger_config_alarm, alarm_side_configuration_b,
    Actuator_configuration_error;
extern uint8_t delay_section_refresh;
extern uint8_t request_TaskSessionStop_actions;
extern uint8_t Mission_flag_old;
extern uint8_t reset_virgin_counters; // requested by the operator interface
extern uint8_t counter_reset_counters;
extern uint8_t force_Spraying_On_event; // 1: event 0x0080 starts spraying, 0: stops it
// What the shortcut button stopped (the work mask lists it, the button's
// alarm names it; cleared when the alarm is acknowledged), a bit each
// (ISB_STOPPED_*). Set by the task that stopped the function (atomic or).
extern uint8_t ISB_DeactivatedFunctions;
#define ISB_STOPPED_SPRAYING 0x01u
#define ISB_STOPPED_HEIGHT 0x02u
#define ISB_STOPPED_FILLING 0x08u
#define ISB_STOPPED_FOLDING 0x10u
#define ISB_STOPPED_ROW_SPACING 0x20u
#define ISB_STOPPED_SCISSOR 0x40u
// External spraying switch (function 0x247).
extern uint8_t external_spraying_switch_control, external_spraying_switch_control_discarded,
    external_spraying_switch_control_discarded_old, extern_spraying_state, extern_spraying_state_old;
// Tank buzzer requests (output function 0x74).
extern uint8_t Extern_Request_Tank_Buzzer, Alarm_Request_Tank_Buzzer;
// The washing unit is on the bus (its partner connected).
extern uint8_t washing_partner_connected;
