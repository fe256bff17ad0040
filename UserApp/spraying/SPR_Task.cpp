// The spraying task "SPR_TASK" (SPR_Task.h): its start, its event loop and
// the 50 ms cycle with its sub-rates, and the handling of the recompute,
// task-controller and session events. Guard: the task holds kernel
// resource 20 (`diag` and the spraying state) for each whole wake-up and
// releases it before the next wait; loop state and sub-cycle flags are
// private to the task.
#include "SPR_Task.h"
#include "CL_Tracker.h"

#include "CL_Alarm.h"
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "QMRIII_I.h"
#include "SPR_Counters.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_Inputs.h"
#include "SPR_Messages.h"
#include "SPR_Hooks.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_RecyclingPanel.h"
#include "SSM_SensorTask.h"
#include "SprayingCondition_analog.h"
#include "UI_MaskBlocks.h"
#include "SPR_SerialLogger.h"
#include "UI_VTChange.h"
#include "SPR_Nozzles.h"
#include "SPR_PumpFan.h"
#include "SPR_Regulation.h"
#include "SPR_Reports.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Startup.h"
#include "SPR_SwitchBox.h"
#include "SPR_Tank.h"
#include "SPR_TankMessages.h"
#include "SPR_TcCoupling.h"
#include "SPR_Units.h"
#include "SPR_ValveDrive.h"
#include "UI_Diag.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"

// State of this module that its neighbours read (extern in their headers).
uint8_t washing_partner_connected;

// 255 stands for "no task slot yet": SPR_SignalEvent drops every event while it holds. The timer
// and the mailbox are bound to this slot, so it must be valid before they are created.
uint8_t SPR_Slot = 255;
_PDatStruct_t SPR_Process_Data;
uint32_t SPR_Process_Events;
uint16_t SPR_int_count;
// CondFct_init_state and First_update_SU_state go from 0 to 1 once, when the cycle has done its
// first-time work. The two alarm flags work the other way: set elsewhere, they are cleared by step
// 7 as it raises the alarm. Actuator_configuration_error is read in the first-update pass alone,
// so it must be set by then for that pass to raise its alarm.
uint8_t CondFct_init_state, First_update_SU_state, Fan_trigger_config_alarm, alarm_side_configuration_b,
    Actuator_configuration_error;
// Count-down in 50 ms cycles, 0 when idle. Loaded with DELAY_SECTION_REFRESH (4), it lets the
// refresh go out in the fourth cycle; loading it again before that postpones the refresh.
uint8_t delay_section_refresh;
uint8_t request_TaskSessionStop_actions;
uint8_t Mission_flag_old;
uint8_t counter_reset_counters;
uint8_t force_Spraying_On_event;
uint8_t ISB_DeactivatedFunctions;
uint8_t external_spraying_switch_control, external_spraying_switch_control_discarded,
    external_spraying_switch_control_discarded_old, extern_spraying_state, extern_spraying_state_old;
uint8_t Extern_Request_Tank_Buzzer, Alarm_Request_Tank_Buzzer;

namespace {

constexpr uint8_t GROUP_SECTIONS_REFRESH = 0x23;

bool global_ready(void) { return PROC_GetGlobalState() >= GLOBAL_STATE_TERMINAL_CONNECTED; }
bool display_up(void) {
  return DISP_GetDisplayState() >= 3 && ISO_Application.Global_State >= GLOBAL_STATE_TERMINAL_CONNECTED;
}

// Step 5: the external spraying switch.
void external_switch(void) {
  // Acts on changes and not on the level, so a session started or stopped by other means is left
  // alone while the switch rests. The end of a discard counts as a change too: the position the
  // switch has at that moment is then applied.
  if (!external_spraying_switch_control) return;
  ExternalOnOff_input();
  if ((extern_spraying_state != extern_spraying_state_old ||
       external_spraying_switch_control_discarded != external_spraying_switch_control_discarded_old) &&
      !external_spraying_switch_control_discarded) {
    if (extern_spraying_state && spraying_session == SESSION_STOPPED) {
      // When the switch box selects the sections and its main switch is in use, that switch must
      // also be on before the external one may start spraying. Stopping asks for no such
      // agreement.
      if (!(Tastor_Section_Selection && Tastor_MainSwitch_active) || Tastor_spraying_state)
        SessionControl(CTRL_FORCE_ON);
    } else if (!extern_spraying_state && spraying_session != SESSION_STOPPED) {
      SessionControl(CTRL_FORCE_OFF);
    }
  }
  // Copied even while the switch is discarded, so a move made during that time is not taken for a
  // fresh change later on.
  extern_spraying_state_old = extern_spraying_state;
  external_spraying_switch_control_discarded_old = external_spraying_switch_control_discarded;
}

// Step 9: the tank buzzer and the filling-stop count-down.
void tank_buzzer(void) {
  const bool on = Extern_Request_Tank_Buzzer == 1 || Alarm_Request_Tank_Buzzer == 1;
  // The output is switched only when its state differs from the request, so no key action is
  // repeated each cycle. The configuration test is needed besides: SPR_OutputOn reports an
  // unconfigured function as off, which would differ from a request for as long as it lasts.
  if (SPR_Configured(TANK_BUZZER) && SPR_OutputOn(TANK_BUZZER) != on)
    HW_ApplySoftkeyByFunction(TANK_BUZZER, 1, on ? KEY_TYPE_SET : KEY_TYPE_RESET);
  // Counts 50 ms cycles: a value of 20 withdraws the tank-full alarm request after about 1 s. The
  // first test keeps an idle 0 from wrapping to the top of the range.
  if (FillingStop_countdown > 0 && --FillingStop_countdown == 0) (void)ALARM_SetAlarmRequestState(ALARM_TANK_FULL, 0);
}

// Step 11 (200 ms).
void step_200ms(void) {
  // The adjustment repeats every 200 ms for as long as the key flag stands.
  if (Tastor_plus_key) application_rate_adjust(0xF0, 2, 0, 1);
  if (Tastor_minus_key) application_rate_adjust(0xF1, 2, 0, 1);
  if (display_up()) {
    const uint8_t mission = PDAT_GetCountingFlag();
    if (mission) TC_lost = 0; // a task runs again
    if (mission != Mission_flag_old) {
      Mission_flag_old = mission;
      DISP_UpdateToggleBlockList(HYDRAULICS_UpdateId);
    }
  }
  if (force_regulation_valve_movement_request) force_regulation_valve_movement(0xFF, 0, 1);
  // While the counter runs, each 200 ms step takes one off, and the step that reaches 0 sets the
  // button state: from 3, that is the third step. With the counter at 0 and the button released,
  // set_sk_counter(0) is called in each step.
  if (sk_switch_SU_toggle_counter > 0) {
    if (--sk_switch_SU_toggle_counter == 0) Define_button_state(1);
  } else if (!SU_button_held()) {
    set_sk_counter(0);
  }
  if (RPMReg_cleaning_or_filling_pump_option) RPMReg_management_cyclic();
}

// Step 13 (100 ms): the end of a task-controller session stop.
void session_stop_countdown(void) {
  // TASK_SESSION_STOP loads 10, so the work below is done at the tenth 100 ms step, about 1 s
  // later. The forced stop signalled with it has its own wake-up in the meantime. At 0 the
  // function returns before the decrement, which would otherwise wrap to 255.
  if (request_TaskSessionStop_actions == 0) return;
  if (--request_TaskSessionStop_actions != 0) return;
  TC_withdraw_section_control();
  Set_PrescriptionControl_false();
}

// Step 19 (250 ms).
void locked_on_countdown(void) {
  // Counts 250 ms steps: a value of 8 holds the sections locked on for about 2 s. The mask is
  // cleared before ExternalSectionDriving is called, so that call already finds no section locked
  // on.
  if (CountDown_AllSectionsLockedOn > 0 && --CountDown_AllSectionsLockedOn == 0) {
    LockedOn_SectionsMask = 0;
    ExternalSectionDriving();
    SimulateSpeed_on_LockedOnSections = 0;
  }
  emit_SprayingStatus_to_InjectionSystem();
  emit_SprayingStatusPropSpeed_to_InjectionSystem();
}

// Tells whether there is anything for input() to read, so that step 20 can skip the call. One
// configured function is enough; failing that, the condition function chosen in diag or bit 0x40
// of ConfigBitSet decides.
bool input_functions_configured(void) {
  static const uint16_t kInputs[] = {0x224, 0x225, 0x217, 0x203, 0x23E, 0x23A, 0x23B, 0x244,
                                     0x248, 0x249, 0x24A, 0x24B, 0x24C, 0x24E, 0x272};
  for (uint16_t f : kInputs)
    if (SPR_Configured(f)) return true;
  return SPR_Configured(diag.MaskAccess_ConditionFunction) || (diag.ConfigBitSet & 0x40u) != 0;
}

// Step 20 (500 ms).
void step_500ms(void) {
  Nozzle_tables_save_pending();
  speed_calculator();
  partner_rate_timeout();
  AuxN_Tastor_cyclic();
  if (filling_session_manual_enabled || filling_session_Brimlock_II || filling_pump_session_enabled)
    container_filling(2, 2);
  // The mask keeps the low four bits and bit 7, so the low part must be exactly 1 with bit 7
  // clear: 0x01 and 0x31 pass, 0x81 and 0x03 do not.
  if ((diag.container_state_b & 0x8Fu) == 1) container_filling(1, 2); // the filling flowmeter
  if (input_functions_configured()) input();
  if (user_boost_pressure_regulation_option) IncreasePressure_fct_management(3);
}

// Step 21 (500 ms).
void step_500ms_tank(bool one_second) {
  if (SPR_Configured(0x239)) Compute_Wind_Angle();
  if (SPR_Configured(0x238)) Compute_Stiring_Level();
  // This step runs when the cycle count is a multiple of 10, so the argument alternates between 10
  // and 0: count 10 gives 10, count 20 gives 0. A change of the step's rate would change the
  // values container_comp receives.
  container_comp(uint8_t(SPR_int_count % 20));
  // A running session is served every 500 ms. Otherwise the idle call comes once a second, or
  // every 500 ms if function 0x245 or 0x246 is configured.
  if (Rinseflow_running)
    rinseflow_session(2);
  else if (one_second || SPR_Configured(0x245) || SPR_Configured(0x246))
    rinseflow_session(3);
  if (BoomRinsing_session_enabled)
    boom_rinsing_session(3);
  else if (diag.RinseflowProg & RINSEFLOW_CAN_MODULE)
    emit_RinsingCANIO_msg_on_the_bus();
}

// Rebuilds the whole mask from nothing. Segment numbers 0 and above 9 count as "no segment" and do
// not hold a section back; 1 to 9 are asked for their permission. With segments 0, 2 and 12 on the
// first three sections and segment 2 refusing, these give bits 0 and 2, that is 0x5. If the
// general condition is off, the mask is 0. One bit per section limits MAX_SECTIONS to 32.
void fold_condition(void) {
  uint32_t mask = 0;
  for (uint8_t s = 0; s < MAX_SECTIONS; ++s) {
    const uint8_t seg = diag.Sections_AssociatedFoldSegment[s];
    const bool ok = seg == 0 || seg > 9 || SPR_BoomFeatures().segment_may_spray(seg) == 1;
    if (ok && General_Section_Condition_state) mask |= 1u << s;
  }
  FoldConditionSectionsMask = mask;
  switch_partial_width(FOLD_CONDITION_UPDATE, ALL_KEYS);
}

// A displayed index above 9 falls back to product 0, which keeps the table accesses in range. The
// factor is stored in hundredths, so 105 becomes 1.05. With the density linked to the product,
// product 0 sets density and flow factor to 1.0, while the others may also convert the stored
// rates.
void new_product(void) {
  const uint8_t p = Product_lib_displayed <= 9 ? Product_lib_displayed : 0;
  Product_lib_selected = p;
  (void)DIAG_SaveByte(&diag.Product_lib_current, p);
  Product_lib_current_factor = float(diag.Product_lib_factor[p]) / 100.0f;
  (void)LOG_AppendText("New Product selected n\xB0%u, factor = %s", unsigned(p) + 1,
                       FloatToString(Product_lib_current_factor));
  if (!Density_linked_to_product) return;
  if (p != 0) {
    // Must be read before compute_flow_density_factor, because the conversion below needs the
    // former density beside the new one.
    const float old_density = liquid_density_f;
    const uint8_t idx = diag.Product_associated_density_index[p];
    // The stored index counts from 1; 0 or anything above 5 means no density is assigned. The
    // density then stays as it was and the conversion factor below comes out as 1.
    if (idx >= 1 && idx <= 5) compute_flow_density_factor(diag.Density_Liquid_f[idx - 1]);
    if (diag.Rate_Unit == 1 && liquid_density_f > 0.0f) {
      // Keeps the product of rate and density constant. Going from density 1.0 to 1.25 gives k =
      // 0.8, so a set rate of 200 becomes 160. The test for a density above 0 prevents a division
      // by zero.
      const float k = old_density / liquid_density_f;
      (void)DIAG_SaveFloat(&diag.ApplicationRateSet, diag.ApplicationRateSet * k);
      // The presets are scaled by the same k as the set rate, so that they keep their proportion
      // to it.
      if (preset_SetValue_LHa_enabled) {
        (void)DIAG_SaveFloat(&diag.Default_ApplicationRateSet, diag.Default_ApplicationRateSet * k);
        (void)DIAG_SaveFloat(&diag.Preset1_ApplicationRateSet, diag.Preset1_ApplicationRateSet * k);
        (void)DIAG_SaveFloat(&diag.Preset2_ApplicationRateSet, diag.Preset2_ApplicationRateSet * k);
      }
      SPR_OperatorValues().rate_set_by_operator();
    }
    SPR_OperatorValues().rate_set_shown(1);
    SPR_OperatorNames().show_density_name();
    // The signal goes to this same task, whose current events are already taken, so the
    // recomputation runs in a later wake-up. With nozzle combinations in use the nozzles are
    // sorted again; without them the work range is enough.
    SPR_SignalEvent((diag.Nozzles_combinations & 0x0Fu) ? REORDER_NOZZLE_MN : RECOMPUTE_WORK_RANGE_MN);
  } else {
    liquid_density_f = 1.0f;
    flow_density_factor = 1.0f;
    SPR_OperatorNames().show_density_name();
  }
}

} // namespace

bool SPR_Configured(uint16_t id) { return HW_IsFunctionConfigured(id) != FCT_TABLE_NOT_FOUND; }
// Bit 0x02 of the function's state is read as "on". An unconfigured function has no state to read
// and counts as off.
bool SPR_OutputOn(uint16_t id) {
  const uint16_t i = HW_IsFunctionConfigured(id);
  return i != FCT_TABLE_NOT_FOUND && (HW_GetConfigurableFunctionState(i) & 0x02u) != 0;
}

// Other tasks may call this before the spraying task has its slot; the events are then lost and
// not kept for later.
void SPR_SignalEvent(uint16_t events) {
  if (SPR_Slot != 255) (void)K_Event_Signal(0, SPR_Slot, events);
}

namespace {
// The sub-rates due in a cycle of the spraying task.
struct CycleRates {
  // t250b has the period of t250 but falls in other cycles, so work tied to the two never meets in
  // one cycle.
  bool t100, t200, t250, t250b, t500, t1s, t2s, t5s;
};
} // namespace

// Steps 2-9: the tank gauge, the condition tables, the delayed section
// refresh, the external switch, the section drive, the one-shot alarms,
// the valve and serial reports and the tank buzzer.
static void cycle_drive_steps(uint16_t c, const CycleRates& r, bool global) {
  // 2
  if (Brim_Lock_III_Integrated) {
    QMRIII_I_Set_Comm_State(0, ISO_Application.VT.CommState);
    // Passes a running time in milliseconds, from 50 to 10000, which fits 16 bits. It starts again
    // at 50 after each full round of the cycle counter.
    QMRIII_I_Sensors_ProcessCyclicOperations(uint16_t(50u * c));
  }
  // 3
  if (!CondFct_init_state && display_up()) {
    // Latched on the first cycle with the display up, so the sensor states and outputs are
    // initialised once and not in each cycle.
    CondFct_init_state = 1;
    (void)SPR_BoomFeatures().sensor_states(1);
    SPR_BoomFeatures().sensor_outputs(1);
  }
  // 4
  if (delay_section_refresh > 0 && --delay_section_refresh == 0) {
    (void)HW_SignalOutputUpdateEvent();
    (void)DISP_ComposeBlockMessage(GROUP_SECTIONS_REFRESH, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
  }
  // 5
  external_switch();
  // 6
  if (global) {
    SPR_FansAirCheck(); // no section sprays without its air
    // The drive functions are called in every 50 ms cycle once the terminal is connected. The
    // slower rates reach them as flags, so they do their own division of the work.
    SPR_DriveSections(1, r.t100, r.t1s);
    SPR_DriveActuator(1, r.t100, r.t1s);
    SPR_DriveGroup(1, r.t100, r.t1s);
    emit_PNV_nozzles_state_messages(r.t2s, 1);
  }
  // 7
  if (global && display_up()) {
    if (!First_update_SU_state) {
      First_update_SU_state = 1;
      Define_SU_state(1);
      if (Actuator_configuration_error) (void)ALARM_SetAlarmRequestState(ALARM_ACTUATOR_CONFIGURATION, 1);
    }
    // The flag waits here until the display is up. It is cleared as the alarm is raised, so each
    // setting of it gives one request.
    if (Fan_trigger_config_alarm) {
      Fan_trigger_config_alarm = 0;
      (void)ALARM_SetAlarmRequestState(ALARM_FAN_TRIGGER_CONFIGURATION, 1);
    }
    if (alarm_side_configuration_b) {
      alarm_side_configuration_b = 0;
      (void)ALARM_SetAlarmRequestState(ALARM_SIDE_CONFIGURATION, 1);
    }
  }
  // 8
  if (global && r.t100) {
    if (SPR_CustomerCode() == CUSTOMER_HV && diag.Brim_Lock_III) Brimlock_presets_to_valve_message();
    if (SerialLogger_partner_connected && SerialConfig_Ready) Emit_SerialReport();
  }
  // 9
  tank_buzzer();
}

// Steps 10-19: the regulating valve's time controls, the switch box, the
// task controller's stop count-down, the pressure and pump regulation,
// the nozzle coefficients and face values, the regulation law and its
// supervision.
static void cycle_regulation_steps(uint16_t c, const CycleRates& r, bool global) {
  // 10
  if (r.t100) {
    if (Headland_TimeCtrl_RegValve_option) Control_RegValve_in_headland();
    if (TimeCtrl_RegValve_SprayingFillingMode_option) Control_RegValve_SprayingFillingMode(filling_state ? 1 : 0);
  }
  // 11
  if (r.t200) step_200ms();
  // 12
  if (r.t250b) SPR_ClearVirginCounterSets();
  // 13
  if (r.t100) {
    session_stop_countdown();
    emit_boom_diagnostic_frames();
  }
  // 14
  if (r.t250 && global) {
    if (SPR_Configured(WATER_PRESSURE)) {
      pressure_comp();
      // The nested test misses no second: a count divisible by 20 is also divisible by 5, so t1s
      // always coincides with t250.
      if (r.t1s) pressure_control();
    }
    RPMReg_CalculateSpeed();
    RPMReg_regulation();
  }
  // 15
  if (r.t100) {
    // Due in even cycles only, so the argument runs through 2, 4, 6, 8, 0. The value 0xFF, used by
    // the event handlers, lies outside this range.
    if (nozzles_selectable) nozzles_combination_select(uint8_t(c % 10));
    compute_effective_nozzle_coef();
    // A weak reference that may be unresolved: its address is then null, and calling it without
    // this test would jump to address 0.
    if (SPR_RunTestJob) SPR_RunTestJob();
    SPR_WatchSpeedDrop();
    compute_face_values();
    manual_plus_cap();
    SPR_FollowDryLine();
    SPR_CountStep();
    // Has to stay in the 100 ms step: it weights each sample with 0.1 s and keeps ten of them as
    // its last second.
    TC_report_actual_rate();
    Send_info_to_UI_Process();
    if (SRC_by_TC_option_active || Section_Is_Off_When_0lha) Report_Actual_Section_ApplicationRate(1);
  }
  // 16
  if (r.t250) {
    // When steps 15 and 16 are both due, at counts divisible by 10, the face values have been
    // computed earlier in the same cycle.
    control_appl_rate();
    emit_regulation_diagnostic_frames();
  }
  // 17
  if (SimulatedPressureDisplay) {
    ComputeSimulatedPressure();
    if (r.t1s) pressure_control();
  }
  // 18
  if (r.t250) section_rate_supervision();
  // 19
  if (r.t250) locked_on_countdown();
}

// Steps 20-26: speed, inputs, filling, tank and rinsing, counters and
// supervision, the bus reports, the tank-control valve message, the filter
// cleaning and the pump PWM.
static void cycle_slow_steps(const CycleRates& r, bool global) {
  // 20
  if (r.t500) step_500ms();
  // 21
  if (r.t500) step_500ms_tank(r.t1s);
  // 22
  if (r.t1s) {
    counter_timer();
    RPanel_cyclic_check_speed();
    if (SPR_Configured(FLOWMETER_1) || SPR_Configured(WATER_PRESSURE)) face_value_control();
    compute_control_range();
    container_control();
    rate_factor_countdown();
    // The argument is 1 in every fifth call: a count divisible by 100 is also divisible by 20, so
    // the 5 s mark always falls on a 1 s step.
    CheckStatisticCounters(r.t5s ? 1 : 0);
  }
  // 23
  if (r.t1s) {
    emit_SprayingState_on_the_bus();
    emit_TankContents_on_the_bus();
    emit_TankContents_to_add_display();
    if (global && (diag.Pressure_Config & 0x80u) && SPR_Configured(WATER_PRESSURE)) {
      RB_App_Data_registration(2);
      // While the regulation is off, the pressure is entered as 0 instead of its measured value;
      // the flow is passed on unchanged.
      RB_App_Data_add_values(controlling_bool ? pressure_f : 0.0f, effective_facevalue_l_min_f);
    }
  }
  // 24
  if (r.t1s || Brimlock_valve_state_trigger) {
    if (washing_partner_connected) emit_Brimlock_ValvesState(0xFF);
    // The trigger brings the message forward to the next cycle instead of the next full second. It
    // is cleared even with no washing unit connected, so an old request does not go out when one
    // appears.
    Brimlock_valve_state_trigger = 0;
  }
  // 25
  if (r.t2s && filter_cleaning_session_enabled) filter_cleaning_session(8);
  // 26
  if (r.t5s) {
    SprayingPump_save_start_pwm();
    set_Reg_PWM();
  }
}

void SPR_CyclicStep(void) {
  TRACK_TimerStats(SPR_TIMER);
  // Counted up before use, so the first cycle is number 1. The wrap at 200 keeps all sub-rates
  // evenly spaced because 200 is a multiple of each divider, 40 and 100 included; with a limit of
  // 100, for example, the 2 s step would come at 40 and 80 and then 40 cycles after the restart,
  // 60 after the last.
  ++SPR_int_count;
  const uint16_t c = SPR_int_count;
  // In cycle 10, t100, t250 and t500 are due; in cycle 200 all are except t250b, whose offset
  // places it at 2, 7, 12 and so on.
  const CycleRates r = {c % 2 == 0,  c % 4 == 0,  c % 5 == 0,  (c + 3) % 5 == 0,
                        c % 10 == 0, c % 20 == 0, c % 40 == 0, c % 100 == 0};
  // Sampled once, so that the steps using this argument agree within a cycle even if the state
  // changes meanwhile.
  const bool global = global_ready();
  cycle_drive_steps(c, r, global);
  cycle_regulation_steps(c, r, global);
  cycle_slow_steps(r, global);
  // 27
  if (c >= SPR_CYCLE_COUNT_MAX) SPR_int_count = 0;
}

// Several bits may be set in one wake-up. They are handled in the order written here, not in the
// order of their arrival, and the cycle comes first.
void SPR_HandleEvents(uint16_t ev) {
  if (ev & CYCLIC_SPRAYER_EVENT) SPR_CyclicStep();
  if (ev & NEW_PROCESS_DATA_EVENT) process_data_events();
  if (ev & REFRESH_FOLD_CONDITION) fold_condition();
  if (ev & REFRESH_SEMI_CONTINUOUS_FLOW_COMPUTATION) {
    Compute_semi_continuous_circulation_multipliers();
    Compute_semi_continuous_circulation_factors();
  }
  if (ev & RECOMPUTE_TRANSITIONS_MN) {
    Recompute_Transitions(0);
    Compute_NonIsoNozzle_polynome_factors(diag.InstalledSingleNozzle);
    compute_LHA_covered();
    applied_combination_count = 0;
  }
  if (ev & RECOMPUTE_WORK_RANGE_MN) {
    if (diag.FlowConfig & 0x80u) {
      Compute_semi_continuous_circulation_multipliers();
      Compute_semi_continuous_circulation_factors();
    }
    Compute_NonIsoNozzle_polynome_factors(diag.InstalledSingleNozzle);
    compute_LHA_covered();
    DISP_RequestSynchronousDisplayUpdate();
  }
  // Does all the work of RECOMPUTE_TRANSITIONS_MN, with the sorting before it and a new
  // combination selection after it, so this event alone is enough after a change of the nozzles.
  if (ev & REORDER_NOZZLE_MN) {
    Sort_Nozzles();
    Recompute_Transitions(0);
    Compute_NonIsoNozzle_polynome_factors(diag.InstalledSingleNozzle);
    compute_LHA_covered();
    nozzles_combination_select(0xFF);
    applied_combination_count = 0;
  }
  if (ev & NEW_WORKING_WIDTH) {
    if (show_nozzle_mask || nozzles_selectable) compute_LHA_covered();
    Compute_total_side();
    Compute_working_width();
    switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
    if (Y_offset_computation_pending && !(diag.OtherConfigBits & 0x40u)) Compute_Y_boom_offset();
    Compute_SectionWidth();
    SPR_Boom().working_width_changed();
  }
  // One event bit serves both directions, so force_Spraying_On_event must hold the wanted one
  // before the event is signalled. It is not reset here.
  if (ev & CONTROL_FORCE_OFF_EVENT) SessionControl(force_Spraying_On_event == 1 ? CTRL_FORCE_ON : CTRL_FORCE_OFF);
  if (ev & SPRAYING_ISB_EVENT) {
    // The shortcut button: spraying stops when the operator lets it (the
    // settings page's list), a filling always; its alarm names them.
    if ((diag.ISB_FunctionsList & 0x01u) && spraying_session != SESSION_STOPPED) {
      SessionControl(CTRL_FORCE_OFF);
      (void)__atomic_fetch_or(&ISB_DeactivatedFunctions, uint8_t(ISB_STOPPED_SPRAYING), __ATOMIC_RELAXED);
    }
    if (SPR_StopFilling("Filling stopped: the shortcut button"))
      (void)__atomic_fetch_or(&ISB_DeactivatedFunctions, uint8_t(ISB_STOPPED_FILLING), __ATOMIC_RELAXED);
    (void)ALARM_SetAlarmRequestState(ALARM_ISB_STOP, 1);
  }
  if (ev & SPRAYING_NEW_PRODUCT) new_product();
  if (ev & TASK_SESSION_STOP) {
    // Cleared before the signal, as a 1 left here would turn the forced stop into a start. The bit
    // for that stop was tested further up, so it takes effect in a later wake-up.
    force_Spraying_On_event = 0;
    SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
    TC_remaining_area_accepted_again();
    request_TaskSessionStop_actions = 10;
    // The same event for a task stopped and a task controller lost: lost
    // when the selected one is no longer connected.
    const uint8_t tc = PDAT_SelectedTC;
    // The range test comes first and short-circuits, so a selection of "none" or any other value
    // beyond the table is never used as an index and counts as lost.
    TC_task_ended(tc >= PDAT_DEVICE_MAX || PDAT_Controller[tc].state != PDAT_DEVICE_CONNECTED ? 1u : 0u);
  }
  if (ev & SPRAYING_MESSAGE) (void)SPR_ProcessMailbox();
}

void SPR_ProcessTask(void) {
  SPR_Startup();
  // The results are combined with a bitwise or, so any non-zero status remains visible after all
  // three calls.
  uint8_t status = K_Timer_Create(SPR_TIMER, 0, SPR_Slot, CYCLIC_SPRAYER_EVENT);
  status = uint8_t(status | K_I_Cyclic_Common(SPR_TIMER, SPR_TIMER_FIRST_MS, SPR_TIMER_PERIOD_MS, 3));
  status = uint8_t(status | K_Mbox_Event_Set(SPR_MAILBOX, SPR_Slot, SPRAYING_MESSAGE));
  (void)status; // a failing creation only accumulates a status; the task goes on
  (void)PROC_SignalUserEvent(SPR_USER_EVENT_READY);
  for (;;) {
    // The matched bits are cleared as they are taken. An event signalled during the handling, by
    // another task or by a handler itself, therefore stays pending and ends the next wait at once.
    const uint16_t ev = K_Event_Wait(SPR_EVENT_MASK, 0, K_EVENT_CLEAR_MATCH);
    if (ev == 0) continue;
    const uint8_t r = get_wait_resource(SPR_RESOURCE, 0, K_WAIT);
    SPR_HandleEvents(ev);
    if (r == K_OK) K_Resource_Release(SPR_RESOURCE);
  }
}
