// Task-controller coupling of the spraying task (UserApp/spraying/SPR_TcCoupling.cpp):
// what the spraying task does with the values the process-data service
// writes into its table (prescription control, the set rate and rate
// factor, section control and per-section rates, the area still to work),
// the supervision of the per-section rates, the partner's temporary rate
// and the count-down of a task controller's rate factor.
#pragma once

#include <stdint.h>

#include "CL_PData.h"
#include "UI_SideDisplay.h"

extern const void* const SPR_PDat_table;

// The operator is told that a task controller's rate or factor was not
// taken (prescription control off).
#define ALARM_NO_PRESCRIPTION_CONTROL 47u
// Terminals of this manufacturer code do not show that alarm.
#define TC_ALARM_SILENT_MANUFACTURER 69u
// Per-section rate supervision, in 250 ms steps: a value from the task
// controller lives 10 s, one from the section sensors 4.25 s.
#define SRC_TIMEOUT_TC 40u
#define SRC_TIMEOUT_SENSORS 17u
// Data item of the section-control state for the boom-height task.
#define SECTION_CONTROL_DATA_ITEM 9u

// ---- state (SPR_TcCoupling.cpp)
extern uint8_t SRC_by_sensors_option_active, SRC_PeerControlAssignment_OK;
// The per-section rate sources the machine offers (bits 0 and 2 of the
// nozzle selection options, with nozzle combinations, in the single-nozzle
// or nozzle-as-section mode); set at start-up.
extern uint8_t SRC_by_sensors_option, SRC_by_TC_option;
extern uint8_t extern_section_application_rate_deviation_timeout[18],
    extern_section_application_rate_absolut_timeout[18];
extern uint8_t Currently_Use_RemainingArea_from_pdat, Accept_RemainingArea_from_pdat;
extern uint32_t target_ha_to_work_uli;
// The operator set a new rate set point (set by the operator's
// TriggerUserSetValueEvent, from the process task's value entries or the
// spraying task); the coupling takes the operator's rate from then on and
// clears it. A byte written whole, no lock.
extern uint8_t user_triggered_set_value_event;

// Start-up of the coupling (the spraying task's start, before its table is
// registered): section-rate options, prescription control, the task
// controller's section tables "on", neutral per-section rates.
void TC_coupling_startup(void);
void process_data_events(void);      // event 0x0004
void section_rate_supervision(void); // every 250 ms
void partner_rate_timeout(void);     // every 500 ms
void rate_factor_countdown(void);    // every 1 s
void Report_Actual_Section_ApplicationRate(uint8_t event);
// The actual rate the task controller is told (DDI 2 on the boom, l/ha),
// refreshed every 100 ms after the face values by TC_report_actual_rate:
// the litres counted over the last second (the flowmeter's, or the flow
// that stands in for it) over the area sprayed in that second, held at
// its last value for TC_WIDTH_CHANGE_HOLD samples after the sprayed width
// changed, while the flow measured still covers the former width (the
// displayed rate until the window holds three samples).
#define TC_WIDTH_CHANGE_HOLD 5u
extern float TC_reported_l_ha_f;
void TC_report_actual_rate(void);
void TC_remaining_area_accepted_again(void);
// The running prescription owns the rate set point: the task controller's
// task runs and the rate in use is its own (its boom rate under prescription
// control, or its rates per section). The operator's rate entries are then
// not stored.
bool TC_PrescriptionOwnsRate(void);
// The end of a task-controller session (its task stopped, or the task
// controller lost): a pending request for section control is withdrawn,
// so that the sections return to the operator at the next wake-up.
void TC_withdraw_section_control(void);
// The alarm that tells the task controller lost while its task ran.
#define ALARM_TASK_CONTROLLER_LOST 97u
// The task controller was lost while its task ran, until a task runs again
// (the work mask shows it; written by the spraying task, read by the
// display's refresh).
extern uint8_t TC_lost;
// The task controller's task ended (stopped by it, or lost with it when
// `lost`): its rate no longer stands, the set rate goes back to the
// operator's stored rate at once (the next start sprays it, the work mask
// shows it); a lost task controller is told (alarm 97). Spraying task.
void TC_task_ended(uint8_t lost);
void SPR_PDAT_InitializeTable(void);
