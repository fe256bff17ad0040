// The spraying session and the liquid-system state (SPR_Session.h).
// Guard: kernel resource 20. SessionControl, VerifySpeedConditions and the
// jump start run with it held by their caller (the spraying task during
// its wake-up); the two arbitrations take it themselves for any requester
// other than the spraying task (0xFF).
#include "SPR_Session.h"

#include <initializer_list>

#include "CL_Alarm.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_VtServices.h"
#include "SPR_FanControl.h"
#include "SPR_Functions.h"
#include "SPR_Hooks.h"
#include "SPR_DataRegistration.h"
#include "SprayingCondition_analog.h"
#include "Units.h"
#include "VehiculeDirection.h"
#include "SPR_Regulation.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_Speed.h"
#include "SPR_Tank.h"
#include "SPR_TankMessages.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "UI_PoolNames.h"
#include "cmx_checked_locks.h"

// Runs the spraying session and the liquid-system state, which meet in the ready lists. Session
// events enter through SessionControl, which starts, stops or changes the waiting state of the
// session and then hands the event to FlowControl. Requests for the liquid system enter through
// System_State_Arbitration, which grants them by ownership, switches the outputs of the old and
// new state and signals a forced stop when spraying is on but the new state does not allow it.
// SPR_ChooseReadyLists selects the lists that decide both whether a session may start and whether
// another requester may take the system state.
uint8_t spraying_session = SESSION_STOPPED;
uint8_t speed_state = SPEED_UNDEFINED;
uint16_t JumpStart_counter;
uint8_t SimulateSpeed_on_JumpStart;
uint8_t System_State = UNDEFINED_STATE, System_State_Owner = UNDEFINED_OWNER, System_State_old_1 = UNDEFINED_STATE,
        WashingGun_system_state = WASHING_GUN_WITH_SPRAYING_PUMP;
uint8_t Main_OnOff_bool;
// Rows are searched by SystemState, and several rows may name the same state, so a state is not
// limited to the three functions of one row.
SystemStateFonctionActivation SystemStateFonctionActivationTable[SYSTEM_STATE_ACTIVATION_ROWS];
// 0xFF means no alarm. System_Alarm holds a value only while System_Alarm_Arbitration sends its
// two messages; System_Alarm_to_ack keeps a raised alarm afterwards.
uint8_t System_Alarm = 0xFF, System_Alarm_to_ack = 0xFF;
uint8_t enable_spray_off_weather_alarm, weather_stops_spray;
uint8_t SPR_height_working_area = 1;
uint8_t Product_lib_activation, Product_lib_selected, Product_lib_displayed = 0xFF, Product_lib_selected_old = 0xFF;
float Product_lib_current_factor = 1.0f;
uint8_t Product_calibration_bool;
uint8_t Density_linked_to_product;

// Fills unused places. The lists have a fixed length and no end mark: in_list compares every
// entry, so a filler also matches a state of 255.
#define X 255u
const uint8_t Ready_State_List_Krovest[MACHINE_READY_STATES_TABLE_LENGTH] = {1, X, X, X, X, X, X, X, X, X, X, X};
const uint8_t Ready_to_Spray_State_List_Krovest[SPRAYING_READY_STATES_TABLE_LENGTH] = {1, 7, 9, 10, X, X, X, X,
                                                                                       X, X, X, X,  X, X, X};
const uint8_t Ready_State_List_KX[MACHINE_READY_STATES_TABLE_LENGTH] = {1, X, X, X, X, X, X, X, X, 253, 254, 255};
const uint8_t Ready_to_Spray_State_List_KX[SPRAYING_READY_STATES_TABLE_LENGTH] = {1, X, X, X, X,   X,   X,  X,
                                                                                  X, X, X, X, 253, 254, 255};
const uint8_t Ready_State_List_Salvern[MACHINE_READY_STATES_TABLE_LENGTH] = {0,   28,  30,  31,  15,  252,
                                                                             251, 250, 249, 253, 254, 255};
// The repeated 15 changes nothing, since only membership counts, not position.
const uint8_t Ready_to_Spray_State_List_Salvern[SPRAYING_READY_STATES_TABLE_LENGTH] = {
    15, 15, 15, 16, 17, 18, 32, 33, 252, 251, 250, 249, 253, 254, 255};
const uint8_t Ready_State_List_Torvane[MACHINE_READY_STATES_TABLE_LENGTH] = {1, 2, X, X, X, X, X, X, X, X, X, X};
const uint8_t Ready_to_Spray_State_List_Torvane[SPRAYING_READY_STATES_TABLE_LENGTH] = {1, 2, X, X, X, X, X, X,
                                                                                       X, X, X, X, X, X, X};
#undef X
// These defaults hold until SPR_ChooseReadyLists runs, so the pointers are usable from the start.
const uint8_t* ptr_Ready_State_List = Ready_State_List_KX;
const uint8_t* ptr_Ready_to_Spray_State_List = Ready_to_Spray_State_List_KX;

uint16_t SPR_CustomerCode(void) { return diag.FixedCfg.customer_id_machine; }

namespace {

// The four conditions of a session state: speed below minimum, set rate
// zero, no section can open, boom outside its working height.
constexpr uint8_t kSpeed = 8, kSetval = 4, kTsb = 2, kHeight = 1;
// Indexed by session state, so the order must follow the SESSION_ values. Entries 1 to 16 hold
// each combination of the four bits exactly once, which makes the search back from conditions to
// state unambiguous.
constexpr uint8_t kConditions[17] = {
    0,                                 // stopped (not used)
    0,                                 // 1 running
    kTsb,                              // 2
    kSetval | kTsb,                    // 3
    kSpeed | kTsb,                     // 4
    kSpeed | kSetval | kTsb,           // 5
    kSetval,                           // 6
    kSpeed,                            // 7
    kSpeed | kSetval,                  // 8
    kHeight,                           // 9
    kSpeed | kHeight,                  // 10
    kSetval | kHeight,                 // 11
    kTsb | kHeight,                    // 12
    kSpeed | kSetval | kHeight,        // 13
    kSpeed | kTsb | kHeight,           // 14
    kSetval | kTsb | kHeight,          // 15
    kSpeed | kSetval | kTsb | kHeight, // 16
};

// Reverse search of kConditions: kSpeed | kTsb is 10, found at state 4. It starts at the running
// state because entry 0 is also 0 and would otherwise turn "no condition" into stopped.
uint8_t state_of(uint8_t conditions) {
  for (uint8_t s = SESSION_RUNNING; s <= SESSION_WAIT_HEIGHT_SPEED_SETVAL_TSB; ++s)
    if (kConditions[s] == conditions) return s;
  // Not reached for values 0 to 15, which all stand in the table.
  return SESSION_RUNNING;
}

// Sets or clears one condition of a running or waiting session.
void change_condition(uint8_t condition, bool set) {
  // A condition event can neither start a stopped session nor be remembered for later, which is
  // why start_session reads all four conditions afresh. The upper bound also keeps the index
  // inside kConditions.
  if (spraying_session == SESSION_STOPPED || spraying_session > SESSION_WAIT_HEIGHT_SPEED_SETVAL_TSB) return;
  const uint8_t c = kConditions[spraying_session];
  // Setting a bit already set, or clearing one already clear, gives the same state, so repeated
  // events do no harm. From state 4 (speed and sections, 10), clearing kSpeed leaves 2, which is
  // state 2; clearing kTsb as well leaves 0, running.
  spraying_session = state_of(set ? uint8_t(c | condition) : uint8_t(c & ~condition));
}

bool no_section_can_open(void) {
  // A section must have its bit set in all four masks to count as able to open; a set bit in
  // sections_perm_off therefore means permitted here.
  const uint32_t common = sections_perm_off & FoldConditionSectionsMask & NonNullRateSectionsMask & TELDRIX_SectionMask;
  // With an external selection, at least one selected section must also be among the permitted
  // ones; otherwise one permitted section is enough.
  return External_Section_Selection ? (ExternalActiveSectionsMask & common) == 0 : common == 0;
}

bool jump_start_configured(void) { return HW_IsFunctionConfigured(SPEED_JUMP_START) != FCT_TABLE_NOT_FOUND; }

void start_session(void) {
  // Must come before VerifySpeedConditions, which reads JumpStart_counter: a jump start just begun
  // lifts the speed to the minimum, so the session does not begin waiting for speed.
  if (jump_start_configured()) JumpStart_fct_management(JUMPSTART_EVENT_START);
  VerifySpeedConditions();
  enable_spray_off_weather_alarm = 1;
  // The session stays stopped, but the weather alarm has been enabled above.
  if (weather_stops_spray) return;
  uint8_t c = 0;
  if (speed_state == SPEED_BELOW_MAOO) c |= kSpeed;
  if (average_set_value_l_ha_f == 0.0f) c |= kSetval;
  if (no_section_can_open()) c |= kTsb;
  if (SPR_height_working_area == 0) c |= kHeight;
  spraying_session = state_of(c);
}

void stop_session(void) {
  if (jump_start_configured()) JumpStart_fct_management(JUMPSTART_EVENT_STOP);
  spraying_session = SESSION_STOPPED;
  // While this is above 0, VerifySpeedConditions does not let the speed count as below the working
  // minimum.
  CountDown_AllSectionsLockedOn = 1;
  enable_spray_off_weather_alarm = 0;
}

void end_jump_start(void) {
  JumpStart_counter = 0;
  SimulateSpeed_on_JumpStart = 0;
}

bool in_list(const uint8_t* list, uint8_t length, uint8_t state) {
  for (uint8_t i = 0; i < length; ++i)
    if (list[i] == state) return true;
  return false;
}

// Switches the output functions of every row of `state` on or off.
void switch_rows(uint8_t state, uint8_t on) {
  // No early exit after a match, because further rows may belong to the same state.
  for (const SystemStateFonctionActivation& r : SystemStateFonctionActivationTable) {
    if (r.SystemState != state) continue;
    for (uint16_t f : {r.Fn_1, r.Fn_2, r.Fn_3})
      if (f != NO_FUNCTION) (void)HW_SendFunctionAction(f, on, 0, 0);
  }
}

// Resource 20 for a requester other than the spraying task, which holds it.
struct RequesterLock {
  // The spraying task already holds the resource, so it is not taken again. `taken` records a
  // successful acquisition, and the destructor releases only then.
  explicit RequesterLock(uint8_t requester)
      : taken(requester != SPR_OWN_REQUESTER && get_wait_resource(SPR_RESOURCE, 0, K_WAIT) == K_OK) {}
  ~RequesterLock() {
    if (taken) K_Resource_Release(SPR_RESOURCE);
  }
  // A copy would release the same resource a second time.
  RequesterLock(const RequesterLock&) = delete;
  RequesterLock& operator=(const RequesterLock&) = delete;
  bool taken;
};

// Relies on the stop states having consecutive values from the first to AUTOMATIC_STOP. They are
// the states that keep bit 7 in the arbitration.
bool is_stop_state(uint8_t s) { return s >= EMERGENCY_STOP_ON_EMPTY_RINSING_TANK && s <= AUTOMATIC_STOP; }

} // namespace

void SessionControl(uint8_t Event) {
  switch (Event) {
  case CTRL_KEY_ON_OFF:
    // The key toggles: it also stops a session that is only waiting for a condition. The refusals
    // below are tested in order and the first one that applies ends the attempt.
    if (spraying_session != SESSION_STOPPED) {
      stop_session();
    } else if (SPR_SpeedRefusesStart()) {
      // the speed lost or not known: its alarm again
    } else if (SPR_FansRefuseStart()) {
      // no air for the sections asked: the lost member's alarm again
    } else if (!Is_Machine_Ready_to_Spray() || DISP_GetDisplayMask() == SPR_NO_KEY_START_DATA_MASK) {
      (void)ALARM_SetAlarmRequestState(ALARM_NOT_READY_TO_SPRAY, 1);
    } else {
      start_session();
      // Only a start by key informs the boom; CTRL_FORCE_ON does not.
      SPR_BoomFeatures().direction_spraying_started();
      SPR_Boom().spraying_started();
    }
    break;
  // Unlike the key, this never stops a session, and it does not look at the displayed mask.
  case CTRL_FORCE_ON:
    if (spraying_session != SESSION_STOPPED) break;
    if (SPR_SpeedRefusesStart())
      break;
    else if (SPR_FansRefuseStart())
      break;
    else if (!Is_Machine_Ready_to_Spray())
      (void)ALARM_SetAlarmRequestState(ALARM_NOT_READY_TO_SPRAY, 1);
    else
      start_session();
    break;
  case CTRL_FORCE_OFF:
  case CTRL_NO_MORE_TB:
    stop_session();
    break;
  case CTRL_SETVAL_ZERO:
    change_condition(kSetval, true);
    break;
  case CTRL_SETVAL_NOT_ZERO:
    change_condition(kSetval, false);
    break;
  case CTRL_TSB_ZERO:
    change_condition(kTsb, true);
    break;
  case CTRL_TSB_NOT_ZERO:
    change_condition(kTsb, false);
    break;
  case BEETWEEN_MAOO_MAAM_TO_BELOW_MAOO:
  case ABOVE_MAOO_TO_BELOW_MAOO:
    change_condition(kSpeed, true);
    break;
  case BELOW_MAOO_TO_BEETWEEN_MAOO_MAAM:
  case BELOW_MAOO_TO_ABOVE_MAOO:
  case BEETWEEN_MAOO_MAAM_TO_ABOVE_MAAM:
    change_condition(kSpeed, false);
    break;
  case CTRL_WAIT_HEIGHT_WORKING:
    change_condition(kHeight, true);
    break;
  case CTRL_HEIGHT_WORKING:
    change_condition(kHeight, false);
    break;
  default:
    break; // 0, 14, 0xFF and others: no transition
  }
  // Reached for every event, also after a refused start or an event without a transition, and with
  // spraying_session already updated.
  FlowControl(Event);
}

void VerifySpeedConditions(void) {
  float v = troncated_speed_f;
  if (speed_stop_seen) v = 0.0f; // (a stop seen before the mean of the speed shows it)
  // Comes after the stop test on purpose: a jump start or a running countdown prevails over a stop
  // seen. With a minimum of 3 and a speed of 0, v becomes 3 and is no longer below.
  if ((CountDown_AllSectionsLockedOn > 0 || JumpStart_counter > 0) && v < diag.MinWorkingSpeed)
    v = diag.MinWorkingSpeed;
  // The middle band exists only when MinAutoSpeed exceeds MinWorkingSpeed and neither headland
  // option is active. With 3 and 5, a speed of 4 lies between and 5 is already above MAAM; without
  // the band, everything from 3 upwards is SPEED_ABOVE_MAOO.
  if (v < diag.MinWorkingSpeed)
    speed_state = SPEED_BELOW_MAOO;
  else if (!(diag.MinAutoSpeed > diag.MinWorkingSpeed) || headland_regulation_b ||
           headland_lha_based_pressure_regulation_option_active)
    speed_state = SPEED_ABOVE_MAOO;
  else
    speed_state = v >= diag.MinAutoSpeed ? SPEED_ABOVE_MAAM : SPEED_BEETWEEN_MAOO_MAAM;
}

void JumpStart_fct_management(uint8_t command) {
  switch (command) {
  case JUMPSTART_EVENT_INIT:
    JumpStart_counter = 0;
    // A stored time beyond the limit is replaced by 5.
    if (diag.JumpStart_simulated_speed_time > JUMPSTART_MAX_TIME_S)
      (void)DIAG_SaveByte(&diag.JumpStart_simulated_speed_time, 5);
    break;
  case JUMPSTART_EVENT_START:
    // A time of 0 disables the jump start, and a start during a running one does not extend it.
    if (diag.JumpStart_simulated_speed_time > 0 && speed_f < diag.SimulatedSpeedValue_f && JumpStart_counter == 0) {
      SimulateSpeed_on_JumpStart = 1;
      // Two counts per second of the setting, so 5 gives 10 checks; the time is right only if the
      // check event comes every 500 ms.
      JumpStart_counter = uint16_t(2u * diag.JumpStart_simulated_speed_time);
    }
    break;
  case JUMPSTART_EVENT_CHECK_SPEED:
    if (JumpStart_counter == 0) break;
    --JumpStart_counter;
    // Converts m/s to km/h: 1.5 m/s is 5.4 km/h. Once the real speed exceeds the simulated one,
    // the simulation ends early.
    if (raw_speed_m_per_s_f * 3.6f > diag.SimulatedSpeedValue_f) JumpStart_counter = 0;
    if (JumpStart_counter == 0) end_jump_start();
    break;
  case JUMPSTART_EVENT_STOP:
    end_jump_start();
    break;
  default:
    break;
  }
}

void SPR_manage_height_working_area(void) {
  // Reports the present level rather than a change; repeating it leaves the session as it is,
  // though FlowControl receives the event each time.
  SessionControl(SPR_height_working_area == 0 ? CTRL_WAIT_HEIGHT_WORKING : CTRL_HEIGHT_WORKING);
}

void SPR_ChooseReadyLists(void) {
  const uint16_t c = SPR_CustomerCode();
  if (c == CUSTOMER_KR) {
    ptr_Ready_State_List = Ready_State_List_Krovest;
    ptr_Ready_to_Spray_State_List = Ready_to_Spray_State_List_Krovest;
  } else if (c == CUSTOMER_SV && diag.Brim_Lock_III == 0) {
    ptr_Ready_State_List = Ready_State_List_Salvern;
    ptr_Ready_to_Spray_State_List = Ready_to_Spray_State_List_Salvern;
  } else if (c == CUSTOMER_TV) {
    ptr_Ready_State_List = Ready_State_List_Torvane;
    ptr_Ready_to_Spray_State_List = Ready_to_Spray_State_List_Torvane;
  } else {
    ptr_Ready_State_List = Ready_State_List_KX;
    ptr_Ready_to_Spray_State_List = Ready_to_Spray_State_List_KX;
  }
}

uint8_t Is_Machine_Ready(void) {
  return in_list(ptr_Ready_State_List, MACHINE_READY_STATES_TABLE_LENGTH, System_State) ? 1 : 0;
}
uint8_t Is_Machine_Ready_to_Spray(void) { return Is_it_a_Ready_to_Spray_function(System_State); }
uint8_t Is_it_a_Ready_to_Spray_function(uint8_t state) {
  return in_list(ptr_Ready_to_Spray_State_List, SPRAYING_READY_STATES_TABLE_LENGTH, state) ? 1 : 0;
}

void System_State_Arbitration(uint8_t requested, uint8_t requester, uint8_t reset_owner) {
  // With reset_owner set, only the current owner is heard, so nobody can release a state held by
  // another.
  if (reset_owner != 0 && requester != System_State_Owner) return;
  // From any requester but the spraying task, 0xFF means no request.
  if (requester != SPR_OWN_REQUESTER && requested == 0xFF) return;
  RequesterLock lock(requester);
  // Drops bit 7 from ordinary states, so 0x8F is handled as 0x0F; stop states need that bit to
  // keep their value.
  if (!is_stop_state(requested)) requested = uint8_t(requested & 0x7Fu);
  if (requested == WASHING_GUN_WITH_ADD_PUMP) requested = WashingGun_system_state;
  if (requested != System_State) {
    // In a ready state anyone may take the system and becomes its owner. In any other state only
    // the owner can change it, and a request from someone else is dropped.
    if (Is_Machine_Ready()) {
      System_State = requested;
      System_State_Owner = requester;
    } else if (requester == System_State_Owner) {
      System_State = requested;
    }
    // Spraying is stopped by an event to the task rather than by calling SessionControl here,
    // since the requester may run in another context.
    if (Main_OnOff_bool && !Is_Machine_Ready_to_Spray()) {
      force_Spraying_On_event = 0;
      SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
    }
  }
  // What follows is done once per actual change, measured against the state last handled.
  if (System_State == System_State_old_1) return;
  // A ready state belongs to nobody, which leaves the system free for the next requester.
  if (Is_Machine_Ready()) System_State_Owner = UNDEFINED_OWNER;
  if (ALARM_GetAlarmRequestState(ALARM_NOT_READY_TO_SPRAY) && Is_Machine_Ready_to_Spray())
    (void)ALARM_SetAlarmRequestState(ALARM_NOT_READY_TO_SPRAY, 0);
  if (diag.RinseflowProg & RINSEFLOW_CAN_MODULE) Handle_all_volumes(0);
  // Old outputs go off before the new ones go on, so a function used by both states ends switched
  // on.
  if (System_State_old_1 != UNDEFINED_STATE) switch_rows(System_State_old_1, 0);
  if (System_State != UNDEFINED_STATE) switch_rows(System_State, 1);
  System_State_old_1 = System_State;
  if (System_State_Owner == 0) emit_TankContents_on_the_bus();
  if (System_State_Owner == 10) emit_RinsingCANIO_msg_on_the_bus();
}

void System_Alarm_Arbitration(uint8_t requested, uint8_t requester, uint8_t do_not_show_locally) {
  // 0x7F and 0xFF both mean no alarm: they clear System_Alarm without sending a message.
  if ((requested & 0x7Fu) == 0x7Fu) {
    System_Alarm = 0xFF;
    return;
  }
  RequesterLock lock(requester);
  const uint8_t alarm = uint8_t(requested | 0x80u);
  // Bit 7 tells raising from cancelling, the other bits name the alarm: 0xFB raises what 0x7B
  // cancels. `alarm` has the bit set in both cases, so the ranges can be compared alike.
  if ((requested & 0x80u) == 0) {
    if (alarm >= EMERGENCY_STOP_ON_EMPTY_RINSING_TANK && alarm <= EMERGENCY_STOP_ON_FULL_MAIN_TANK) {
      (void)ALARM_SetAlarmRequestState(ALARM_SYSTEM_STOP, 0);
      Alarm_Request_Tank_Buzzer = 0;
      (void)VT_ChangeNumericValue(UI_PTR_SYSTEM_STOP_TEXT, 0xFFFFu);
      // Kept without bit 7 while the messages go out, which marks a cancellation.
      System_Alarm = uint8_t(alarm & 0x7Fu);
      System_Alarm_to_ack = 0xFF;
      // A cancellation from another requester also clears the matching local tank alarm; one from
      // the spraying task leaves it alone.
      if (requester != SPR_OWN_REQUESTER && alarm == EMERGENCY_STOP_ON_FULL_MAIN_TANK &&
          ALARM_GetAlarmRequestState(ALARM_TANK_FULL)) {
        (void)ALARM_SetAlarmRequestState(ALARM_TANK_FULL, 0);
        Enable_Full_Alarm = 0;
      }
      if (requester != SPR_OWN_REQUESTER && alarm == EMERGENCY_STOP_ON_EMPTY_RINSING_TANK &&
          ALARM_GetAlarmRequestState(ALARM_RINSING_TANK_EMPTY))
        (void)ALARM_SetAlarmRequestState(ALARM_RINSING_TANK_EMPTY, 0);
    }
  } else {
    if (alarm >= EMERGENCY_STOP_ON_EMPTY_RINSING_TANK && alarm <= EMERGENCY_STOP_ON_FULL_MAIN_TANK &&
        !do_not_show_locally) {
      // The order must follow the alarm values, as the index is their distance from the first:
      // 0xFB - 0xF9 = 2, the main tank empty.
      static const uint16_t kText[4] = {UI_TXT_SYSTEM_STOP_RINSING_EMPTY, UI_TXT_SYSTEM_STOP_RINSING_FULL,
                                        UI_TXT_SYSTEM_STOP_MAIN_EMPTY, UI_TXT_SYSTEM_STOP_MAIN_FULL}; // 0xF9..0xFC
      (void)ALARM_SetAlarmRequestState(ALARM_SYSTEM_STOP, 1);
      (void)VT_ChangeNumericValue(UI_PTR_SYSTEM_STOP_TEXT, kText[alarm - EMERGENCY_STOP_ON_EMPTY_RINSING_TANK]);
    }
    if (requester != SPR_OWN_REQUESTER) Alarm_Request_Tank_Buzzer = 1;
    System_Alarm = alarm;
    System_Alarm_to_ack = System_Alarm;
  }
  emit_TankContents_on_the_bus();
  emit_RinsingCANIO_msg_on_the_bus();
  // Cleared only after both messages, so that they are sent while the value is present.
  System_Alarm = 0xFF;
}

void Product_lib_event(uint8_t event) {
  // Only event 0 loads the settings; others leave everything unchanged.
  if (event != 0) return;
  // Must precede the use of Product_lib_current as an index into the factors below.
  if (diag.Product_lib_current > 9) (void)DIAG_SaveByte(&diag.Product_lib_current, 0);
  // Entry 0 is held at 100, a neutral factor, whatever was stored.
  if (diag.Product_lib_factor[0] != 100) (void)DIAG_SaveByte(&diag.Product_lib_factor[0], 100);
  for (uint8_t& f : diag.Product_lib_factor)
    if (f < 50 || f > 250) (void)DIAG_SaveByte(&f, 100);
  if ((diag.Product_lib_options & 0x01u) == 0) {
    Product_lib_activation = 0;
    Product_lib_selected = 0;
    Product_lib_displayed = 0xFF;
    Product_lib_current_factor = 1.0f;
  } else {
    Product_lib_activation = 1;
    Product_lib_selected = diag.Product_lib_current;
    Product_lib_displayed = diag.Product_lib_current;
    Product_lib_selected_old = 0xFF;
    // Factors are stored in percent and kept within 50 to 250 by the loop above: 120 gives 1.2.
    Product_lib_current_factor = float(diag.Product_lib_factor[diag.Product_lib_current]) / 100.0f;
  }
  Product_calibration_bool = 0;
}
