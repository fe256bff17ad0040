// Tank contents, filling and tank alarms: the main tank's content, computed
// (filled litres counted by the filling flowmeter, the applied volume
// subtracted) or measured (a frequency level sensor, the integrated tank
// gauge, or the tank-control unit on the bus); the filling rate; the
// remaining area and distance; the filling sessions (keys, external fill
// switch, filling pump with automatic restart, two-tank selection); the
// stirring thresholds; the low-content and full-tank alarms; the rinsing
// unit's transfer accounting. Runs in the spraying task under resource 20.
#pragma once

#include <stdint.h>

// ---- contents and targets (l)
extern float bins_content_table_f[3];                 // main tank, second tank, their sum
extern float tank_contents_max_table_f[3];            // capacities
extern float tank_contents_set_table_f[2];            // filling targets (first limit) per tank
extern float _2nd_limit_tank_contents_set_table_f[2]; // higher limit per tank
extern uint8_t higher_level_limit;                    // the higher limit applies
extern float manual_refill_offset_f, corrected_l_pro_impuls_brim_lock_f;
extern float filling_l_s, f_old, rot_field_tank[3], delta_filling_f, BinFillAdd, bin_contents_getint_f;
extern float stirring_restart_hysteresis, stirring_restart_2nd_hysteresis;
extern uint8_t Stiring_level_too_low, Stiring_2nd_level_too_low;

// ---- filling sessions (the state: filling_state)
extern uint8_t filling_state;
#define FILLING_IDLE 0u
#define FILLING_RUNNING 1u
#define FILLING_STOPPED_AT_TARGET 2u
// filling_session events
#define FILLING_EV_START 0u
#define FILLING_EV_STOP 1u
#define FILLING_EV_STOP_SPRAYING 2u
#define FILLING_EV_SPRAYING_ENDED 3u
#define FILLING_EV_TARGET_REACHED 4u
#define FILLING_EV_BELOW_TARGET 5u
extern uint8_t filling_session_enabled, filling_session_manual_enabled, filling_session_Brimlock_II,
    filling_pump_session_enabled, filling_pump_session_with_auto_restart_enabled,
    filling_pump_session_auto_restart_timer;
extern float filling_pump_session_auto_restart_volume;
extern uint8_t _2_step_filling_mode_active, volume_too_high_for_filling;
// The work mask shows the tank contents in large digits (or the largest):
// set at start-up when their option functions are configured.
extern uint8_t filling_session_large_volume_display, filling_session_very_large_volume_display;
extern uint8_t FillingStop_option;     // the filling-stop alarm is enabled
extern uint8_t FillingStop_time_s;     // its duration
extern uint16_t FillingStop_countdown; // 50 ms cycles left of the filling-stop alarm
// Two-tank filling.
extern uint8_t Selected_Tank_to_Fill, Request_Selected_Tank_to_Fill; // 0xFF: none requested
extern uint8_t _2Tanks_Filling_with_separate_actuators, _2Tanks_Filling_with_selection_actuator;
// The two-tank display's choices (0 main, 1 second, 2 both): the tank of the
// remaining-area computation and the tank the work mask shows.
extern uint8_t Selected_Tank_to_Compute_Remainings, Selected_Tank_to_Display;
// External fill switch: 1 stop, 2 neutral, 3 start.
#define FILL_SWITCH_STOP 1u
#define FILL_SWITCH_NEUTRAL 2u
#define FILL_SWITCH_START 3u
extern uint8_t TriStateSwitch, old_switch_state, ExternalFillSwitch_single_state;
// What the external switch asks of the tank-control unit's fill field (customer code KR): 0, 1 fill, 2 stop.
extern uint8_t Brimlock_fill_request;

// ---- alarms
extern uint8_t tank1_alarm_counter, tank2_alarm_counter, Tank_Full_Alarm_Counter;
extern uint8_t Tank_Is_Full, Tank_Is_Full_CanBus, Enable_Full_Alarm, Tank_Is_Empty;
#include "SPR_Reports.h" // Serial_Report_Alarm_State
#define ALARM_TANK_LOW 1u
#define ALARM_SPRAYING_PUMP_LEVEL 28u
// A filling of a measured tank stopped (or not started) because the tank's
// level has no value: read as full or as empty it would stop the filling
// as "full" or never stop it.
#define ALARM_FILLING_LEVEL_UNKNOWN 100u

// ---- remaining area and distance
extern float ha_to_go_with_set_value_f, ha_to_go_with_face_value_f, ha_to_go_f, meters_to_go_f;

// ---- rinsing unit transfer accounting
extern float transfer_volume, cumulated_transfer_volume, delta_volume_CANIO;
extern uint8_t Spr_to_Rinsing_CANIO_count_state, System_State_old;

// ---- where the content comes from (start-up)
// reject_Brim_Lock_II_measure: the tank-control unit's contents are not
// taken (container mode 0x82 without a fill-level input).
extern uint8_t Brim_Lock_II, Brim_Lock_III_Integrated, reject_Brim_Lock_II_measure;
#define BRIMLOCK_INVALID_VOLUME 99999.0f // no valid value of the tank gauge

// ---- operations
void container_filling(uint8_t mode, uint8_t ExternalSwitchSimulation); // mode 1 flowmeter, 2 switch and sessions
void container_comp(uint8_t _1_second_tic);                             // every 500 ms, cycle count mod 20
void container_control(void);                                           // every 1 s: tank alarms
// The main tank's level as its sensor reads it (l): the integrated tank
// gauge's single main tank while nothing fills it; false otherwise.
bool SPR_TankLevelMeasured(float* litres);
// The main tank's content is known and above its low-content threshold (and
// not found empty): a line that runs dry then is the pump's, not the tank's.
bool SPR_TankHoldsLiquid(void);
// A running filling stops (the fill-stop valve closed, the filling pump
// off, its automatic restart held until the operator starts it), `why` in
// the history; true when something was stopped. Resource 20.
bool SPR_StopFilling(const char* why);
void Handle_all_volumes(uint8_t count);
void filling_session(uint8_t event);
void Filling_sessions_startup(void); // filling flags, two-tank selections, the external switch's kind, the filling pump
void Compute_Stiring_Level(void);
extern uint8_t actual_stiring_level;    // percent, from input 568 between its limits
void Tank_mark_full_or_reference(void); // tank key 0x0C
void Tank_content_to_zero(void);        // tank key 0x0E
void Tank_limit_to_maximum(void);       // tank key 0x10
