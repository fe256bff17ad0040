// The automatic rinsing sequences (SPR_Rinsing.h): Rinseflow, the timed or
// metered transfer of rinse water from the rinsing tank into the main
// tank, and boom rinsing, rinse water pushed through the boom and counted
// by the rinsing CAN I/O unit; each claims the machine's system state
// through System_State_Arbitration and reports its stops through
// System_Alarm_Arbitration. Also the rinsing CAN I/O message, the
// semi-continuous circulation factors and the start-up of these sessions.
// Guard: the spraying task under resource 20 (System_State_Arbitration
// takes the resource itself for other requesters).
#include <math.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Debug.h"
#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "ECU_Definition.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SprayingCondition_analog.h"
#include "UI_MaskBlocks.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_TankMessages.h"
#include "SPR_Task.h"
#include "SPR_ValveDrive.h"
#include "UI_Diag.h"
#include "SPR_PartnerMessages.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

// State of this module that its neighbours read (extern in their headers).
uint8_t BoomRinsing_session;

uint8_t Rinseflow; // the Rinseflow session exists on this machine
uint8_t Rinseflow_running, Rinseflow_volume_Mode, Rinseflow_system_state = UNDEFINED_STATE, Substract_SetValue;
uint16_t rinseflow_session_state;
uint16_t rinseflow_output_function_condition = NO_FUNCTION, rinseflow_output_function_condition_mode;
float Rinseflow_Flow_LperS, rinseflow_measured_transfer_volume, add_bin_contents_f_start, bin_contents_f_start,
    add_bin_contents_f_start_1;
uint8_t BoomRinsing_session_enabled, BoomRinsing_system_state, BoomRinsingSuspended_system_state;
uint8_t Add_Tank_Is_Empty;
uint8_t Spr_to_Rinsing_CANIO_State = RINSING_CANIO_UNDEFINED_STATE, Spr_to_Rinsing_BoomCirculationValve;
uint32_t Rinsing_CANIO_to_Spr_Version;
float SemiContinuousCirculation_ReturnMultiplier, SemiContinuousCirculation_CirculationMultiplier;

namespace {

constexpr uint16_t FN_FRESH_WATER = 68, FN_MAINTANK_NOT_EMPTY = 581, FN_ADDTANK_EMPTY = 582, FN_BOOM_RINSING = 0x7E;
constexpr uint8_t ALARM_MAIN_TANK_EMPTY = 26, ALARM_MAIN_TANK_NOT_EMPTY = 30, ALARM_SESSION_REFUSED = 35;
constexpr uint16_t RF_TICKS = 0x1FFFu, RF_MAIN_FULL = 0x2000u, RF_RINSE_EMPTY = 0x4000u, RF_MAIN_NOT_EMPTY = 0x8000u;
constexpr uint8_t STATE_REGULATING_VALVE_OPEN = 26; // Rinseflow drives the regulating valve open in it
constexpr uint8_t STATE_BOOM_RINSING_VALVE = 18;    // boom rinsing opens the regulating valve in it
constexpr uint8_t STATE_BOOM_RINSING_END = 16;      // boom rinsing ends instead of suspending in it
constexpr uint8_t STATE_SUSPENDED_VALVE = 33;       // leaving it drives the regulating valve back
constexpr uint8_t PGN_PROPRIETARY_A_PF = uint8_t(CL_PROPRIETARY_A_PGN >> 8);
constexpr float PTO_FACTOR = 430.0f;

uint8_t empty_calls; // consecutive Rinseflow calls with the main tank empty while spraying

void alarm(uint8_t id, bool on) { (void)ALARM_SetAlarmRequestState(id, on ? 1u : 0u); }
void toggle(uint16_t fn) {
  if (SPR_Configured(fn)) (void)HW_SendFunctionAction(fn, 1, 0, 0);
}
bool measured_main_tank() { return (diag.container_state_b & 0x8Fu) == 2u; }
bool claim(uint8_t state) {
  System_State_Arbitration(state, SPR_OWN_REQUESTER, 0);
  return System_State == state && System_State_Owner == SPR_OWN_REQUESTER;
}
// Releases the state with `how` (253 operator stop, 254 automatic end, or a tank stop).
void release(uint8_t how, uint8_t claimed) {
  const bool valve_forced = System_State == claimed;
  System_State_Arbitration(how, SPR_OWN_REQUESTER, 0);
  if (valve_forced && claimed == STATE_REGULATING_VALVE_OPEN) force_regulation_valve_movement(0, 2, 1);
}
void spraying_off() {
  if (!Main_OnOff_bool) return;
  force_Spraying_On_event = 0;
  SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
}
// The rinsing tank after a transfer: never below 0, unchanged when it held nothing.
float rinse_tank_after(float start, float transfer) {
  if (!(start > 0.0f)) return diag.add_bin_contents_f;
  return start > transfer ? start - transfer : 0.0f;
}

// ---- Rinseflow

float rinseflow_transfer() {
  return Rinseflow_volume_Mode == 1 ? rinseflow_measured_transfer_volume : transfer_volume + delta_volume_CANIO;
}

void rinse_tank_input() {
  if (!SPR_Configured(FN_ADDTANK_EMPTY)) return;
  Add_Tank_Is_Empty = HW_GetStaticState(FN_ADDTANK_EMPTY) ? 1 : 0;
  rinseflow_session_state = uint16_t(Add_Tank_Is_Empty ? rinseflow_session_state | RF_RINSE_EMPTY
                                                       : rinseflow_session_state & ~RF_RINSE_EMPTY);
}

void rinseflow_inputs() {
  if (SPR_Configured(FN_MAINTANK_NOT_EMPTY)) {
    const bool not_empty = DISP_GetDisplayState() >= 3 && HW_GetStaticState(FN_MAINTANK_NOT_EMPTY);
    rinseflow_session_state = uint16_t(not_empty ? rinseflow_session_state | RF_MAIN_NOT_EMPTY
                                                 : rinseflow_session_state & ~RF_MAIN_NOT_EMPTY);
    Tank_Is_Empty = not_empty ? 0 : 1;
    if (Main_OnOff_bool && Tank_Is_Empty && BoomRinsing_session == 0) {
      if (empty_calls < 3 && ++empty_calls == 3) alarm(ALARM_MAIN_TANK_EMPTY, true);
    } else {
      if (empty_calls >= 3) alarm(ALARM_MAIN_TANK_EMPTY, false);
      empty_calls = 0;
    }
  }
  rinse_tank_input();
  rinseflow_session_state =
      uint16_t(Tank_Is_Full ? rinseflow_session_state | RF_MAIN_FULL : rinseflow_session_state & ~RF_MAIN_FULL);
}

void rinseflow_stop(uint8_t how) {
  release(how, Rinseflow_system_state);
  rinseflow_session_state &= uint16_t(~RF_TICKS);
  Rinseflow_running = 0;
  toggle(FN_FRESH_WATER);
  DISP_UpdateToggleBlockList(GLOBAL_UpdateId);
}

// The end of a completed transfer: both tanks take what moved.
void rinseflow_account() {
  if (Rinseflow_volume_Mode != 1 && Rinseflow_volume_Mode != 2) return;
  const float moved = rinseflow_transfer();
  diag.add_bin_contents_f = rinse_tank_after(add_bin_contents_f_start, moved);
  if (!measured_main_tank()) {
    const float main = bin_contents_f_start + moved;
    bins_content_table_f[0] = main < tank_contents_max_table_f[0] ? main : tank_contents_max_table_f[0];
  }
}

void rinseflow_start() {
  if (rinseflow_session_state & RF_MAIN_NOT_EMPTY) {
    alarm(ALARM_MAIN_TANK_NOT_EMPTY, true);
    return;
  }
  if (rinseflow_session_state & RF_RINSE_EMPTY) {
    alarm(ALARM_RINSING_TANK_EMPTY, true);
    return;
  }
  if (rinseflow_session_state & RF_MAIN_FULL) {
    Enable_Full_Alarm = 1;
    return;
  }
  if (Rinseflow_volume_Mode == 3 && bins_content_table_f[0] > tank_contents_max_table_f[0]) {
    alarm(ALARM_TANK_FULL, true);
    FillingStop_countdown = uint16_t(FillingStop_time_s * 20u);
    return;
  }
  bool condition = true;
  if (rinseflow_output_function_condition != NO_FUNCTION) {
    const bool on = SPR_OutputOn(rinseflow_output_function_condition);
    condition = rinseflow_output_function_condition_mode ? on : !on;
  }
  if (!condition || !claim(Rinseflow_system_state)) {
    alarm(ALARM_SESSION_REFUSED, true);
    return;
  }
  rinseflow_session_state = uint16_t((rinseflow_session_state & ~RF_TICKS) | 1u);
  Rinseflow_running = 1;
  if (!freeze_counters) NeedsDeltaReset(NEEDS_DELTA_FREEZE);
  transfer_volume = rinseflow_measured_transfer_volume = 0.0f;
  const float base = float(diag.RinseflowTimeBase) * PTO_FACTOR;
  Rinseflow_Flow_LperS =
      Rinseflow_volume_Mode == 1 && base > 0.0f ? diag.RinseflowPTOSpeed_f * diag.LiterPerTimeSlice / base : 0.0f;
  add_bin_contents_f_start = add_bin_contents_f_start_1 = diag.add_bin_contents_f;
  bin_contents_f_start = bins_content_table_f[0];
  emit_TankContents_on_the_bus();
  if (System_State == STATE_REGULATING_VALVE_OPEN) force_regulation_valve_movement(1, 2, 1);
  toggle(FN_FRESH_WATER);
  DISP_UpdateToggleBlockList(GLOBAL_UpdateId);
}

void rinseflow_tick() {
  const uint16_t ticks = uint16_t((rinseflow_session_state & RF_TICKS) + 1u);
  rinseflow_session_state = uint16_t((rinseflow_session_state & ~RF_TICKS) | (ticks & RF_TICKS));
  if (Rinseflow_volume_Mode == 1) {
    delta_volume_CANIO += Rinseflow_Flow_LperS / 2.0f;
    rinseflow_measured_transfer_volume += Rinseflow_Flow_LperS / 2.0f;
  }
  const uint8_t slices = diag.RinseflowProg & 0x0Fu;
  if (rinseflow_session_state & RF_RINSE_EMPTY) {
    alarm(ALARM_RINSING_TANK_EMPTY, true);
    System_Alarm_Arbitration(EMERGENCY_STOP_ON_EMPTY_RINSING_TANK, SPR_OWN_REQUESTER, 0);
    rinseflow_stop(EMERGENCY_STOP_ON_EMPTY_RINSING_TANK);
  } else if (rinseflow_session_state & RF_MAIN_FULL) {
    Enable_Full_Alarm = 1;
    System_Alarm_Arbitration(EMERGENCY_STOP_ON_FULL_MAIN_TANK, SPR_OWN_REQUESTER, 0);
    rinseflow_stop(EMERGENCY_STOP_ON_FULL_MAIN_TANK);
  } else if (Rinseflow_volume_Mode == 2) {
    if (rinseflow_transfer() >= diag.RinseflowPTOSpeed_f) {
      rinseflow_account();
      rinseflow_stop(AUTOMATIC_STOP);
    }
  } else if (Rinseflow_volume_Mode == 3) {
    if (bins_content_table_f[0] > tank_contents_max_table_f[0]) {
      alarm(ALARM_TANK_FULL, true);
      FillingStop_countdown = uint16_t(FillingStop_time_s * 20u);
      rinseflow_stop(AUTOMATIC_STOP);
    } else if (bins_content_table_f[0] + filling_l_s - bin_contents_f_start > diag.RinseflowPTOSpeed_f) {
      rinseflow_stop(AUTOMATIC_STOP);
    }
  } else if (uint16_t(ticks - 1u) >= uint16_t(2u * slices * diag.RinseflowTimeBase)) { // the count starts at 1
    if (Rinseflow_volume_Mode == 1 && Substract_SetValue)
      rinseflow_measured_transfer_volume =
          float(slices) * diag.RinseflowPTOSpeed_f * diag.LiterPerTimeSlice / PTO_FACTOR;
    rinseflow_account();
    rinseflow_stop(AUTOMATIC_STOP);
  }
  emit_TankContents_on_the_bus();
}

// ---- boom rinsing

float boom_transfer_start; // the rinsing tank's content when the rinsing (re)started

void boom_account() {
  cumulated_transfer_volume = transfer_volume;
  diag.add_bin_contents_f = rinse_tank_after(boom_transfer_start, transfer_volume);
}

void boom_start_rinsing() {
  if (Add_Tank_Is_Empty || (Tank_Is_Full && BoomRinsingSuspended_system_state != STATE_SUSPENDED_VALVE)) {
    spraying_off();
    if (Add_Tank_Is_Empty)
      System_Alarm_Arbitration(EMERGENCY_STOP_ON_EMPTY_RINSING_TANK, SPR_OWN_REQUESTER, 0);
    else
      Enable_Full_Alarm = 1;
    return;
  }
  if (!claim(BoomRinsing_system_state)) {
    alarm(ALARM_SESSION_REFUSED, true);
    return;
  }
  boom_transfer_start = diag.add_bin_contents_f;
  BoomRinsing_session = BOOM_RINSING_RUNNING;
  if (!freeze_counters) NeedsDeltaReset(NEEDS_DELTA_FREEZE);
  if (System_State == STATE_BOOM_RINSING_VALVE) force_regulation_valve_movement(2, 2, 1);
}

void boom_tick() {
  const float set = diag.water_transfert_set_value_f;
  const bool go_on =
      !Add_Tank_Is_Empty && (!Tank_Is_Full || System_State == STATE_BOOM_RINSING_VALVE) && transfer_volume < set;
  if (go_on) return;
  const bool reached = transfer_volume >= set;
  if (reached) transfer_volume = set;
  boom_account();
  if (System_State == STATE_BOOM_RINSING_END) {
    BoomRinsing_session = BOOM_RINSING_OFF;
    const uint8_t how = reached             ? AUTOMATIC_STOP
                        : Add_Tank_Is_Empty ? EMERGENCY_STOP_ON_EMPTY_RINSING_TANK
                                            : EMERGENCY_STOP_ON_FULL_MAIN_TANK;
    if (!reached && how == EMERGENCY_STOP_ON_FULL_MAIN_TANK) Enable_Full_Alarm = 1;
    release(how, BoomRinsing_system_state);
  } else {
    BoomRinsing_session = BOOM_RINSING_SUSPENDED;
    if (reached) {
      if (Add_Tank_Is_Empty) {
        System_Alarm_Arbitration(EMERGENCY_STOP_ON_EMPTY_RINSING_TANK, SPR_OWN_REQUESTER, 0);
      } else {
        Enable_Full_Alarm = 1;
        System_Alarm_Arbitration(EMERGENCY_STOP_ON_FULL_MAIN_TANK, SPR_OWN_REQUESTER, 0);
      }
    } else {
      boom_transfer_start = diag.add_bin_contents_f; // counting restarts from the present content
    }
    (void)claim(BoomRinsingSuspended_system_state);
  }
  spraying_off();
}

// ---- the rinsing CAN I/O message

bool rinsing_unit(uint8_t* address, uint8_t* bus) {
  const uint8_t p = Canio_PartnerId;
  if (p >= 48 || !ADRMG_IsPartnerDetected(p)) return false;
  *address = ADRMG_GetPartnerAddress(p);
  *bus = ADRMG_GetPartnerBusIdentifier(p);
  return *address < 0xFE && *bus != 255;
}

} // namespace

void rinseflow_session(uint8_t event) {
  rinseflow_inputs();
  const bool running = (rinseflow_session_state & RF_TICKS) != 0;
  if (!running) {
    Rinseflow_running = 0;
    if (event == RINSEFLOW_EV_KEY && BoomRinsing_session == BOOM_RINSING_OFF && Rinseflow) rinseflow_start();
    return;
  }
  if (event == RINSEFLOW_EV_KEY || event == RINSEFLOW_EV_STOP)
    rinseflow_stop(MANUAL_STOP);
  else if (event == RINSEFLOW_EV_TICK)
    rinseflow_tick();
}

void boom_rinsing_session(uint8_t event) {
  rinse_tank_input();
  uint8_t& s = BoomRinsing_session;
  switch (s) {
  case BOOM_RINSING_OFF:
    if (event != BOOM_RINSING_EV_KEY) break;
    if (!Is_Machine_Ready()) {
      alarm(ALARM_SESSION_REFUSED, true);
      break;
    }
    spraying_off();
    s = BOOM_RINSING_READY;
    transfer_volume = cumulated_transfer_volume = 0.0f;
    break;
  case BOOM_RINSING_READY:
  case BOOM_RINSING_SUSPENDED:
    if (event == BOOM_RINSING_EV_KEY && (s == BOOM_RINSING_SUSPENDED || !Main_OnOff_bool)) {
      const bool suspended = s == BOOM_RINSING_SUSPENDED;
      s = BOOM_RINSING_OFF;
      if (suspended) {
        const bool valve = System_State == STATE_SUSPENDED_VALVE;
        release(MANUAL_STOP, BoomRinsingSuspended_system_state);
        if (valve) force_regulation_valve_movement(0, 2, 1);
      }
    } else if (event == BOOM_RINSING_EV_REGULATION_START) {
      boom_start_rinsing();
    }
    break;
  case BOOM_RINSING_RUNNING:
    if (event == BOOM_RINSING_EV_REGULATION_STOP) {
      boom_account();
      if (System_State == STATE_BOOM_RINSING_END) {
        s = BOOM_RINSING_OFF;
        release(MANUAL_STOP, BoomRinsing_system_state);
      } else {
        s = BOOM_RINSING_SUSPENDED;
        (void)claim(BoomRinsingSuspended_system_state);
      }
    } else if (event == BOOM_RINSING_EV_TICK) {
      boom_tick();
    }
    break;
  default:
    s = BOOM_RINSING_OFF;
    break;
  }
  Spr_to_Rinsing_BoomCirculationValve = rinsing_exclusive_state == RINSING_RUNNING ? 3u : 2u;
  DISP_UpdateToggleBlockList(HYDRAULICS_UpdateId);
  emit_RinsingCANIO_msg_on_the_bus();
}

void RinsingCANIO_frame(uint8_t data[8]) {
  uint8_t tanks[8];
  TankContents_frame(tanks); // the same tank flags as the tank-content message
  const uint8_t rinseflow = Rinseflow_running ? 1u : 0u;
  const uint8_t boom = BoomRinsing_session == BOOM_RINSING_RUNNING ? 1u : 0u;
  data[0] = PROP_RINSING_MODULE;
  data[1] = uint8_t((Spr_to_Rinsing_CANIO_State & 0x0Fu) + 16u * (Spr_to_Rinsing_CANIO_count_state & 0x0Fu));
  data[2] = tanks[5];
  data[3] = uint8_t(rinseflow | rinseflow << 2 | boom << 4 | (Spr_to_Rinsing_BoomCirculationValve & 3u) << 6);
  data[4] = tanks[6];
  data[5] = data[6] = 0xFF;
  data[7] = System_Alarm;
}

void emit_RinsingCANIO_msg_on_the_bus(void) {
  uint8_t address, bus;
  if (!rinsing_unit(&address, &bus)) return;
  uint8_t data[8];
  RinsingCANIO_frame(data);
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return;
  CL_Message& m = *reinterpret_cast<CL_Message*>(b);
  memset(&m, 0, CL_MSG_SIZE);
  _iso_frame& f = m.ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = address;
  f.PDU_Format = PGN_PROPRIETARY_A_PF;
  f.Priority = 7;
  f.dlc = 8;
  memcpy(f._data, data, 8);
  f.Bus_ID = bus;
  f.msg_type = EXTERNAL_MESSAGE;
  if (BRIDGE_SendMesgToTask(b) != K_OK) k_mem_fb_release_s(&MSG_POOL, b);
}

void Compute_semi_continuous_circulation_multipliers(void) {
  const float k = Nozzle_coefficient(diag.InstalledSingleNozzle) / 10000.0f;
  const float root3 = sqrtf(3.0f);
  SemiContinuousCirculation_ReturnMultiplier =
      k > 0.0f ? (diag._3_ways_section_valve_ReturnFlowAt3Bars / root3) / k : 0.0f;
  SemiContinuousCirculation_CirculationMultiplier = k > 0.0f ? (diag.sections_ReturnFlowAt3Bars / root3) / k : 0.0f;
}

void Compute_semi_continuous_circulation_factors(void) {
  const uint8_t sections = anz_teilbreiten_total_b;
  const uint8_t open = Total_Open_Section_Circulations;
  float f = open >= sections ? 0.0f : float(sections - open) * SemiContinuousCirculation_ReturnMultiplier;
  if (rinsing_exclusive_state == RINSING_RUNNING) f += float(open) * SemiContinuousCirculation_CirculationMultiplier;
  const float sides = float(Total_Open_Sides);
  SemiContinuousCirculation_FlowFactor = Total_Open_Sides && sides + f > 0.0f ? sides / (sides + f) : 0.0f;
}

void Rinsing_systems_startup(void) {
  rinseflow_session_state = 0;
  Rinseflow_running = 0;
  Rinseflow_system_state = UNDEFINED_STATE;
  Rinseflow_volume_Mode = 0;
  BoomRinsing_session = BOOM_RINSING_OFF;
  BoomRinsing_session_enabled = 0;
  const uint8_t prog = diag.RinseflowProg;
  if (prog & RINSEFLOW_CAN_MODULE) {
    Printf("\r\n CANIO");
    BoomRinsing_session_enabled = SPR_Configured(FN_BOOM_RINSING) ? 1u : 0u;
    Printf("%s", BoomRinsing_session_enabled ? " WITH Boom Rinsing" : " WITHOUT Boom Rinsing");
    Spr_to_Rinsing_CANIO_State = RINSING_CANIO_UNDEFINED_STATE;
    Spr_to_Rinsing_CANIO_count_state = 0;
  }
  if (prog & 0x80u) {
    BoomRinsing_system_state = 18;
    BoomRinsingSuspended_system_state = 33;
  } else if (prog & 0x40u) {
    BoomRinsing_system_state = BoomRinsingSuspended_system_state = 16;
  } else {
    BoomRinsing_system_state = 17;
    BoomRinsingSuspended_system_state = 32;
  }
  Rinseflow = SPR_Configured(FN_FRESH_WATER) && (prog & 0x0Fu) && SPR_Configured(FN_ADDTANK_EMPTY) ? 1u : 0u;
  const uint16_t c = diag.Rinseflow_Output_Function_condition;
  rinseflow_output_function_condition = NO_FUNCTION;
  rinseflow_output_function_condition_mode = 0;
  if (!(c & 0x600u) && (c & 0xE7FFu)) {
    rinseflow_output_function_condition = uint16_t(c & 0x1FFu);
    rinseflow_output_function_condition_mode = uint16_t(c & 0x1800u);
  }
  if (prog & 0x80u) {
    Rinseflow_system_state = 24;
    Rinseflow_volume_Mode = (prog & 0x20u) ? 2 : 1;
  } else if (prog & 0x40u) {
    Rinseflow_system_state = 19;
    Rinseflow_volume_Mode = (prog & 0x20u) ? 2 : 0;
  } else if (prog & 0x10u) {
    Rinseflow_system_state = 26;
    Rinseflow_volume_Mode = (prog & 0x20u) ? 2 : 0;
  } else {
    Rinseflow_system_state = 25;
  }
  if (Rinseflow_volume_Mode == 0 && measured_main_tank()) Rinseflow_volume_Mode = 3;
  if ((diag.container_state_b & 0xFFu) == 0x82u) Rinseflow = 0;
}
