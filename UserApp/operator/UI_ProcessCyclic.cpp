// The operator interface's cyclic operations (UI_CyclicOperations, handed
// over by the runtime's periodic hook UI_ProcessCyclicOperations): a
// scheduler of the operator interface's small duties, run by the process
// task every 100 ms with the elapsed time 0..9900 ms. Once the pool is
// shown every input number has its unit's scale, decimals and limits (the
// units engine's unitsPrepareInputs, every cycle: after start and after a
// unit change) and the work mask's set-rate input the stored rate. Sub-periods come from
// the elapsed time (every 200, 500, 1000, 2000 ms). It polls the boom side,
// height, oil, transport and safety inputs and shows their state, drives
// the configurable buzzer, keeps the system state's functions on,
// supervises the partners (water management, port extension, section
// management, twin sprayer, injection units, single-nozzle member, file
// server), substitutes the set value while the terminal is silent, raises
// and clears the road-transport and lowering alarms and the alarm that the
// terminal's units changed since the start (followed at the next start), and
// sends the implement's ground-based speed (PGN 0xFE49) on the implement
// bus every 100 ms; every 200 ms it clears the height list's missing
// heights and follows the rear PTO, and has the automatic fan power and its
// start ramp run (with fan control), every 1000 ms it has the pump, fan,
// wind, foam and direct-injection checks run and the access entries' lock
// counts down; every 2000 ms the working
// mask's alternating values change and the shortcut-button display time
// counts down. Context: the process task only; the tractor-data area
// is read and filled under its lock (resource 11, PART78_LockDataArea).
#include "UI_AlarmTexts.h"
#include "UI_BusNotices.h"
#include "UI_LostMembers.h"
#include "UI_ObjectGrids.h"
#include "UI_ProcessCyclic.h"

#include <string.h>

#include <initializer_list>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_AppIdentity.h"
#include "SPR_SerialLogger.h"
#include "CL_Bridge.h"
#include "CL_Debug.h"
#include "CL_Display.h"
#include "CL_FileClient.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_TractorData.h"
#include "CL_Process.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "ECU_Definition.h"
#include "APP_Startup.h"
#include "HaHr_Task.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Inputs.h"
#include "SPR_Rinsing.h"
#include "SPR_Rotation.h"
#include "SPR_SingleNozzle.h"
#include "SPR_Task.h"
#include "SPR_WorkMode.h"
#include "SecurityFunction.h"
#include "UI_ProcessKeyPad.h"
#include "UI_SideDisplay.h"
#include "WorkingPosition.h"
#include "VehiculeDirection.h"
#include "SprayingCondition_analog.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_Functions.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "SPR_PartnerMessages.h"
#include "UI_Display.h"
#include "UI_Hardware.h"
#include "UI_SettingsReplaced.h"
#include "UI_VTChange.h"
#include "SPR_SettingLimits.h"
#include "UI_VTEvent.h"
#include "Units.h"
#include "SPR_Messages.h"
#include "SPR_ValveDrive.h"
#include "UI_None.h"

uint8_t LeftSide_input_state, RightSide_input_state, Road_input_state;
uint8_t BoomAtCriticalHeight, LowOilLevel;
uint32_t EmitGroundDistance;
uint32_t External_Alarm_timer;
uint8_t StreetMode;
uint8_t SecurityFunctionState;
uint8_t CriticalBoomHeight_counter, LowOilLevel_counter;
uint8_t F2_partner_connected, F4_partner_connected, file_server_partner_connected, PNV_member_partner_connected,
    Sprayer_partner_connected, Joystick_NLX_State;
uint8_t washing_partner_init_returned_counter;
uint8_t Pump_PTO_Config_1st_Pump, Pump_PTO_Config_2nd_Pump;
uint8_t PROC_FilenameInitialized;
int8_t TractorFacilitiesId, GroundSpeedId, WheelSpeedId, SendGroundSpeedId_CAN0, SendGroundSpeedId_CAN1, RearPtoId,
    FrontPtoId, SendHitchPtoId, SendFrontPTOId, VehiculeDirectionSpeedId;
uint8_t PROC_SaveFileTimeout;
uint8_t CancelConditions_Mode, CancelConditions_Timer;
uint16_t EstDown_HydIdx = 0xFFFF;

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint8_t kOn = 16, kOff = 1;         // block values shown / hidden
constexpr uint32_t kBuzzerPattern = 1973790u; // 0x1E1E1E: three beeps of 800 ms
constexpr uint32_t kDistanceWrap = 0xFB000000u;
// The ground-based speed's field holds 0 to 64.255 m/s at 1 mm/s a bit; a
// speed beyond it is no speed a sprayer drives, and the field says so.
constexpr float kGroundSpeedMaxMps = 64.255f;
constexpr uint16_t kGroundSpeedError = 0xFE00u; // the field's error indicator
constexpr uint8_t kSaveFileDelay = 30;          // 500 ms steps
constexpr uint16_t kAppDataSaveCounter = 1840u; // not an object id: application byte: saves on the file server
constexpr uint32_t kTractorFacilitiesPgn = ISOBUS_PGN_TRACTOR_FACILITIES;
constexpr uint16_t kHeightList = UI_IN_HEIGHT_LIST; // the height task's list of heights

bool configured(uint16_t id) { return HW_IsFunctionConfigured(id) != kNone; }
bool connected(uint8_t partner) { return partner != UI_NONE && ADRMG_IsPartnerConnected(partner) != 0; }

uint8_t critical_counter, oil_counter;
uint8_t old_right_sensor = 0xFF, old_left_sensor = 0xFF, old_security = 0xFF;
uint8_t f2_seen, f4_seen;
uint8_t inputs_ready; // the pool shown: the inputs got their units and values

void show_hydraulics(uint8_t block, uint8_t on) {
  (void)DISP_ComposeBlockMessage(HYDRAULICS_UpdateId, 1, 2, block, on ? kOn : kOff, 0, 0, 0, 0, 0, 0);
}

// A side input whose state changed: stored, shown, its functions switched off.
void side_input(uint16_t id, uint8_t& stored, uint8_t block, uint8_t list) {
  if (!configured(id)) return;
  const uint8_t s = HW_GetStaticState(id) ? 1 : 0;
  if (s == stored) return;
  stored = s;
  show_hydraulics(block, s);
  Switch_off_fct(s, list);
}

// A debounced input: a state held `seconds` x 10 calls in a row is taken.
bool debounced(uint16_t id, uint8_t& stored, uint8_t& counter, uint8_t seconds) {
  const uint8_t s = HW_GetStaticState(id) ? 1 : 0;
  if (s == stored) {
    counter = 0;
    return false;
  }
  if (++counter < uint16_t(seconds) * 10u) return false;
  counter = 0;
  stored = s;
  return true;
}

void countdown_folding(uint8_t& timeout, uint32_t& running) {
  if (timeout && --timeout == 0) running = 0;
}

// A transport sensor without value (its I/O module lost or not there yet)
// counts as active: the hydraulic movements it forbids stay forbidden.
void transport_sensor(uint16_t id, uint8_t& value, uint8_t& old, uint8_t block) {
  if (!configured(id)) return;
  value = HW_GetStaticState(id) || !HW_IsInputAvailable(id) ? 1 : 0;
  if (value == old) return;
  old = value;
  if (value)
    (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 1, 2, block, kOn, 0, 0, 0, 0, 0, 0);
  else if (RightActualtransportSensorValue == 0 && LeftActualtransportSensorValue == 0)
    (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 1, 2, block, kOff, 0, 0, 0, 0, 0, 0);
}

// ---- configurable buzzer (every 200 ms)
void buzzer(void) {
  if (ConfigurableBuzzerIdx == kNone) return;
  for (_Alarm_Source_Function& r : Alarm_Source_Function_Table) {
    if (!r.old_On && r.On) External_Alarm_timer = kBuzzerPattern;
    if (r.On && r.Function_Id != kNone && !HW_IsOutFunctionActive(r.Function_Id)) r.On = 0;
    r.old_On = r.On;
  }
  const uint8_t b0 = External_Alarm_timer & 1u, b1 = (External_Alarm_timer >> 1) & 1u;
  if (b0 && b1)
    (void)HW_SendFunctionAction(UI_CONFIGURABLE_BUZZER, 2, 0, 0);
  else if (b0)
    (void)HW_SendFunctionAction(UI_CONFIGURABLE_BUZZER, 0, 0, 0);
  else if (b1)
    (void)HW_SendFunctionAction(UI_CONFIGURABLE_BUZZER, 1, 0, 0);
  External_Alarm_timer >>= 1;
}

// ---- partners (every 500 ms)
void water_management(uint16_t elapsed) {
  if (connected(WaterMgt_PartnerId)) {
    const bool first = !washing_partner_connected;
    if (first) {
      emit_MachineParameter_on_the_bus();
      (void)BRIDGE_SendRequestMessage(0, ISO_Application.SA_Value, ISO_Application.VT.Address,
                                      ISOBUS_PGN_LANGUAGE_COMMAND);
    }
    washing_partner_connected = 1;
    if (elapsed % 1000u == 0) {
      if (washing_partner_init_counter != UI_NONE &&
          washing_partner_init_counter != washing_partner_init_returned_counter)
        emit_Qmr2_DataMessage_on_the_bus(15, 1, washing_partner_init_counter);
      emit_Qmr2_Cyclic_DataMessage_on_the_bus(first ? 1 : 0);
    }
    return;
  }
  if (washing_partner_connected) {
    if (DISP_GetDisplayMask() == UI_MASK_WASHING_PARTNER) {
      DISP_SetDisplayMask(UI_MASK_WORK);
      DISP_SetSoftkeyMask(UI_SKM_WORK_MAIN);
    }
    if (ptr_Ready_to_Spray_State_List) System_State_Arbitration(ptr_Ready_to_Spray_State_List[0], 0, 1);
    washing_partner_connected = 0;
    memset(ValveMessagesReceived, UI_NONE, sizeof ValveMessagesReceived);
    TreatBrimlockValvesMessage(1);
  } else if (Brim_Lock_II) {
    ADRMG_RequestAddressClaim();
  }
}

// The partner's connection followed (the pool has no mark of these
// partners to show: the terminal is not addressed).
void follow_connection(uint8_t partner, uint8_t& seen) { seen = connected(partner) ? 1 : 0; }

void injection_units(void) {
  for (uint8_t n = 0; n < diag.Injection_GeneralActivation && n < INJECTION_UNITS; ++n) {
    _Injection_Unit_State& u = Injection_Units_state_table[n];
    const bool active = (diag.Injection_active_units >> n) & 1u;
    if (!connected(Injection_PartnerId[n])) {
      if (active) ADRMG_RequestAddressClaim();
      u.Connection_Status = 0;
      u.Internal_Status = UI_NONE;
      u.Injector_Readiness_report = u.Injector_Pump_report = UI_NONE;
      u.Pump_Status = 0;
      u.Pump_msg_timeout = 0;
    } else if (!active) {
      u.Connection_Status = 0;
      u.Injector_Readiness_report = u.Injector_Pump_report = UI_NONE;
      u.Pump_Status = 0;
      u.Pump_msg_timeout = 0;
    } else if (u.Pump_msg_timeout > 0) {
      --u.Pump_msg_timeout;
      u.Connection_Status = 2;
      u.Pump_Status = (u.Injector_Readiness_report == 1 && u.Injector_Pump_report == 0)   ? 1
                      : (u.Injector_Readiness_report == 1 && u.Injector_Pump_report == 1) ? 2
                                                                                          : 0;
    } else {
      u.Connection_Status = 1;
      u.Injector_Readiness_report = u.Injector_Pump_report = UI_NONE;
      u.Pump_Status = 0;
    }
  }
}

// The rinsing module's frames stopped (the time-out is renewed by each):
// once, when it runs out, its version is forgotten and its system state
// released.
void rinsing_module_timeout(void) {
  if (Rinsing_CANIO_to_Spr_Timeout == 0 || --Rinsing_CANIO_to_Spr_Timeout != 0) return;
  Printf("\r\n rinsing CANIO disconnection");
  Rinsing_CANIO_to_Spr_Version = 0xFFFFFFFFu;
  System_State_Arbitration(15, 10, 1);
}

void system_state_functions(void) {
  if (System_State == UI_NONE) return;
  for (const SystemStateFonctionActivation& r : SystemStateFonctionActivationTable) {
    if (r.SystemState != System_State) continue;
    for (uint16_t f : {r.Fn_1, r.Fn_2, r.Fn_3})
      if (f != kNone) (void)HW_SendFunctionAction(f, 2, 0, 0);
  }
}

void file_server(void) {
  if (connected(FileServer_Id) && PROC_FilenameInitialized == 1) {
    if (!file_server_partner_connected) {
      file_server_partner_connected = 1;
      PROC_SaveFileTimeout = kSaveFileDelay;
      return;
    }
    if (PROC_SaveFileTimeout == 0 || --PROC_SaveFileTimeout != 0) return;
    uint8_t count = 0;
    if (PROM_ReadAppData(kAppDataSaveCounter, 1, &count) != 0) return;
    if (FC_SaveConfigurationFile(65, nullptr)) {
      if (count > 1) count = 1;
      ++count;
      (void)PROM_WriteAppData(kAppDataSaveCounter, 1, &count);
    }
  } else if (file_server_partner_connected) {
    file_server_partner_connected = 0;
    PROC_SaveFileTimeout = kSaveFileDelay;
  }
}

void lowering_alarm(void) {
  if (EstDown_HydIdx == kNone) return;
  if (speed_f > 1.0f && HW_IsOutFunctionActive(UI_LIFT_EST_DOWN)) {
    if (EST_alarm_count < 2 && ++EST_alarm_count == 2) (void)ALARM_SetAlarmRequestState(UI_ALARM_LIFT_DOWN_DRIVING, 1);
  } else {
    (void)ALARM_SetAlarmRequestState(UI_ALARM_LIFT_DOWN_DRIVING, 0);
    EST_alarm_count = 0;
  }
}

void road_transport(void) {
  const uint8_t* facilities = PART78_GetReference_TractorFacilityResponse();
  const uint16_t age = PART78_GetDataAgeByPGN(kTractorFacilitiesPgn);
  if (TractorFacilitiesId < 0 || !facilities || age >= 2000u || (facilities[7] & 0xC0u)) {
    StreetMode = 0;
    (void)ALARM_SetAlarmRequestState(UI_ALARM_ROAD_TRANSPORT, 0);
    return;
  }
  if (StreetMode == 0) (void)ALARM_SetAlarmRequestState(UI_ALARM_ROAD_TRANSPORT, 1);
  if (StreetMode < 6 && ++StreetMode == 6) (void)ALARM_SetAlarmRequestState(UI_ALARM_ROAD_TRANSPORT, 0);
}

void single_nozzle_member(void) {
  if (!pnv_mode) return;
  const bool member = connected(PNVMember_PartnerId);
  if (!member && !connected(PNVBridge_PartnerId)) {
    ADRMG_RequestAddressClaim();
    PNV_Parameter_Requested = 0;
  }
  if (member && !PNV_member_partner_connected) {
    PNV_member_partner_connected = 1;
  } else if (!member && PNV_member_partner_connected) {
    PNV_member_partner_connected = 0;
  }
  if (member && PNV_PoolAlarm_RaisedRequest == 1) {
    (void)VT_ChangeStringValue(UI_TXT_PNV_POOL_ALARM, PNV_PoolAlarm_text, PNV_POOL_ALARM_TEXT_SIZE);
    (void)ALARM_SetAlarmRequestState(UI_ALARM_PNV_POOL, 1);
    PNV_PoolAlarm_RaisedRequest = 0;
  }
}

// ---- the implement's ground-based speed (every 100 ms)
void put16(uint8_t* d, uint16_t v) {
  d[0] = uint8_t(v);
  d[1] = uint8_t(v >> 8);
}
void put32(uint8_t* d, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[i] = uint8_t(v >> (8 * i));
}

void ground_speed(void) {
  const float mps = speed_mpers_f > 0.0f ? speed_mpers_f : 0.0f;
  const bool in_range = mps <= kGroundSpeedMaxMps;
  if (in_range) EmitGroundDistance += uint32_t(mps * 100.0f); // mm in 100 ms
  if (EmitGroundDistance >= kDistanceWrap) EmitGroundDistance = 0;
  const uint16_t speed = in_range ? uint16_t(mps * 1000.0f) : kGroundSpeedError;
  if (PART78_LockDataArea(0) != 0) return;
  if (SendGroundSpeedId_CAN1 >= 0) {
    uint8_t* d = PART78_GetDataPointerByIndex(uint8_t(SendGroundSpeedId_CAN1));
    if (d) {
      put16(d, speed);
      put32(d + 2, EmitGroundDistance);
      d[6] = 0xFF;
      const bool source = (Remote_Direction_Valid && ReversedSpeed_OnCAN) || ReversedSpeed_SensorActivated;
      const uint8_t direction = !source ? 3 : SpeedIsReversed == 1 ? 0 : 1;
      d[7] = uint8_t(0xFC | direction);
      (void)PART78_SendMessageByIndex(uint8_t(SendGroundSpeedId_CAN1));
    }
  }
  const bool wheel = diag.impulse_100m_f > 0.1f && SpeedIdx != kNone;
  const uint8_t* tractor = PART78_GetReference_GroundBasedSpeedAndDistance();
  if (SendGroundSpeedId_CAN0 >= 0 && tractor && (wheel || ReversedSpeed_SensorActivated)) {
    uint8_t* d = PART78_GetDataPointerByIndex(uint8_t(SendGroundSpeedId_CAN0));
    if (d) {
      bool filled = false;
      const uint16_t t_speed = uint16_t(tractor[0] | tractor[1] << 8);
      const bool tractor_speed = t_speed < 0xFB00u && PART78_DataAge.GroundSpeed <= 16;
      if (diag.impulse_100m_f <= 0.1f || tractor_speed || SpeedIdx == kNone) {
        put16(d, 0xFFFF);
      } else {
        put16(d, speed);
        filled = true;
      }
      const uint32_t t_distance =
          uint32_t(tractor[2]) | uint32_t(tractor[3]) << 8 | uint32_t(tractor[4]) << 16 | uint32_t(tractor[5]) << 24;
      const bool tractor_distance = t_distance < 0xFB000000u && PART78_DataAge.GroundDistance <= 16;
      if (diag.impulse_100m_f <= 0.1f || tractor_distance || SpeedIdx == kNone) {
        put32(d + 2, 0xFFFFFFFFu);
      } else {
        put32(d + 2, EmitGroundDistance);
        filled = true;
      }
      d[6] = 0xFF;
      const bool tractor_direction = !(tractor[7] & 0x02u) && PART78_DataAge.GroundDirection <= 16;
      if (ReversedSpeed_SensorActivated == 1 && !tractor_direction) {
        d[7] = uint8_t(0xFC | (SpeedIsReversed == 1 ? 0 : 1));
        filled = true;
      } else {
        d[7] = 0xFF;
      }
      if (filled) (void)PART78_Send_GroundBasedSpeedAndDistance();
    }
  }
  PART78_UnlockDataArea();
}

// Every 200 ms when ready: the height list, the rear PTO, the fan from the PTO.
void pto_and_height_list(void) {
  if (Height_list_should_be_init) {
    Height_list_should_be_init = 0;
    for (uint8_t i = 0; i < 8; ++i)
      if (!(Height_available_in_reg & (1u << i))) (void)VT_ChangeListItem(kHeightList, i, kNone);
  }
  if ((Pump_PTO_Config_1st_Pump & 0x02u) && SprayingPump_Idx != kNone)
    ROT_PumpAppliesRearPTOStatus(1);
  else if ((Pump_PTO_Config_2nd_Pump & 0x02u) && Spraying2ndPump_Idx != kNone)
    ROT_PumpAppliesRearPTOStatus(2);
  if (!(diag.Fan_PTO_Config & 0x80u) && (diag.Fan_PTO_Config & 0x0Cu) && FanIdx != kNone) {
    ROT_CalculateFanSpeed(READING_MODE_SENSOR);
    ROT_CheckFanSpeed();
  }
}

// Every 1000 ms: wind, pump and fan speeds, the injection agents, foam pressure.
void rotation_and_injection(void) {
  if (WindIdx != kNone) {
    WIND_CalculateDriftSpeed();
    WIND_CheckAlarm();
  }
  if (PumpIdx != kNone) {
    ROT_CalculatePumpSpeed((diag.Pump_PTO_Config & 0x04u) ? READING_MODE_MSG : READING_MODE_SENSOR);
    ROT_CheckPumpSpeed();
  }
  if (!(diag.Fan_PTO_Config & 0x0Cu) && FanIdx != kNone) {
    ROT_CalculateFanSpeed((diag.Fan_PTO_Config & 0x80u) ? READING_MODE_MSG : READING_MODE_SENSOR);
    ROT_CheckFanSpeed();
  }
  if (Direct1Idx != kNone) {
    mittel_1_comp();
    mittel_1_control();
  }
  if (Direct2Idx != kNone) {
    mittel_2_comp();
    mittel_2_control();
  }
  if (DISP_GetDisplayState() < 3) {
    for (uint8_t* run : {&mittel_1_run, &mittel_2_run}) {
      if (*run != 1) continue;
      *run = 0;
      if (mittel_1_run != 1 && mittel_2_run != 1) (void)SPR_SendMSRMessage(2);
    }
  }
  if (FoamPressureIdx != kNone) ROT_CalculateFoamPressure();
  if (diag.FixedCfg.customer_id_machine == CUSTOMER_KR && PumpIdx != kNone && connected(WaterMgt_PartnerId))
    emit_Qmr2_DataMessage_on_the_bus(2, 0, 0);
}

// While the terminal does not communicate (state below 2) for four calls in
// a row of the 500 ms duty, the set value is substituted once.
void set_value_substitution(void) {
  if (set_value_deviation_counter >= 4 || VT_EvaluateCommunicationState() >= 2) return;
  if (++set_value_deviation_counter == 4) substitute_set_value_by_deviation(0);
}

} // namespace

void UI_CyclicReset(void) {
  LeftSide_input_state = RightSide_input_state = Road_input_state = 0;
  BoomAtCriticalHeight = LowOilLevel = 0;
  critical_counter = oil_counter = 0;
  old_right_sensor = old_left_sensor = old_security = 0xFF;
  EmitGroundDistance = 0;
  External_Alarm_timer = 0;
  PROC_SaveFileTimeout = 0;
  CancelConditions_Mode = CancelConditions_Timer = 0;
  f2_seen = f4_seen = 0;
  PNV_PoolAlarm_RaisedRequest = 0;
  inputs_ready = 0;
}

// The cancel conditions' time-out, the boom side and road inputs, the
// keypad's connection and the folding functions' run times; the cyclic data
// message.
static void boom_side_and_folding(void) {
  if (CancelConditions_Mode == 1 && (CancelConditions_Timer == 0 || --CancelConditions_Timer == 0))
    CancelConditions_Mode = 0;
  side_input(UI_BOOM_LEFT_SIDE, LeftSide_input_state, 58, 2);
  side_input(UI_BOOM_RIGHT_SIDE, RightSide_input_state, 68, 3);
  side_input(UI_BOOM_ROAD, Road_input_state, 41, 2);
  KeyPad_check_connection_management();
  countdown_folding(folding_in_inner_running_timeout, folding_in_inner_running);
  countdown_folding(folding_out_inner_running_timeout, folding_out_inner_running);
  countdown_folding(folding_in_outer_running_timeout, folding_in_outer_running);
  countdown_folding(folding_out_outer_running_timeout, folding_out_outer_running);
  emit_Cyclic_DataMessage_on_the_bus();
}

// The critical boom height, the oil level, the transport sensors, the
// driving direction and the safety function; the working position's counters.
static void height_oil_transport_and_safety(void) {
  if (configured(UI_CRITICAL_BOOM_HEIGHT) && debounced(UI_CRITICAL_BOOM_HEIGHT, BoomAtCriticalHeight, critical_counter,
                                                       diag.boom_certain_height_detection_time)) {
    show_hydraulics(76, BoomAtCriticalHeight);
    Switch_off_fct(BoomAtCriticalHeight, 1);
  }
  CriticalBoomHeight_counter = critical_counter;
  if (configured(UI_LOW_OIL_LEVEL) &&
      debounced(UI_LOW_OIL_LEVEL, LowOilLevel, oil_counter, diag.oil_level_detection_time)) {
    (void)ALARM_SetAlarmRequestState(UI_ALARM_LOW_OIL, LowOilLevel);
    show_hydraulics(197, LowOilLevel);
  }
  LowOilLevel_counter = oil_counter;
  transport_sensor(UI_BOOM_RIGHT_SENSOR, RightActualtransportSensorValue, old_right_sensor, 31);
  transport_sensor(UI_BOOM_LEFT_SENSOR, LeftActualtransportSensorValue, old_left_sensor, 39);
  (void)VehiculeDirection_computation_from_input();
  VehiculeDirection_check_top_speed();
  if (configured(UI_SECURITY_FUNCTION)) {
    const uint8_t s = HW_GetStaticState(UI_SECURITY_FUNCTION) || !HW_IsInputAvailable(UI_SECURITY_FUNCTION) ? 1 : 0;
    if (s != old_security) {
      old_security = SecurityFunctionState = s;
      show_hydraulics(220, s);
    }
    SecurityFunction_cyclic();
  }
  // The working position's counters run whether or not a safety input is
  // configured (its phase would otherwise never end).
  WorkingPosition_manage_calibration(WORKING_POSITION_EVENT_CYCLIC);
  WorkingPosition_manage_state(WORKING_POSITION_EVENT_CYCLIC);
}

// Every 200 ms: the fan control, the keypad's emulated soft key, the
// selector's return from the joystick mask and the buzzer.
static void every_200ms(void) {
  if (FanControl_Mode != 0xFF) {
    Process_FanControl_by_Speed();
    Process_FanRamp();
  }
  KeyPad_emulate_softkey(1);
  Restablish_DefaultSelectorFunction(return_from_JoystickMask());
  buzzer();
}

// The terminal's units, as its language command gives them now, against
// those the sprayer started with (the units engine takes them at the start
// only): a change is told at once and stays told while it stands.
static void units_changed(void) {
  const uint8_t now = unitsTerminalSystem();
  const bool changed = now != VTUnitsSystem;
  if (ALARM_SetAlarmRequestState(UI_ALARM_UNITS_CHANGED, changed ? 1u : 0u) && changed)
    LOG_AppendText("Terminal's units changed to system %u: used from the next start", unsigned(now));
}

// Every 500 ms: the work mode and driving direction, the partners' follow-up,
// the alarms and the logger.
static void every_500ms(uint16_t elapsed) {
  SPR_ApplySettingLimits(); // the inputs' limits that follow other settings (the entries set them at once)
  units_changed();
  back_to_working_1();
  if (Build_Headers) Rotate_Header_2_ObjectGrid();
  WorkMode_management(2, UI_NONE);
  VehiculeDirection_computation();
  VehiculeDirection_management(VD_NEW_DIRECTION);
  water_management(elapsed);
  follow_connection(PortExt_PartnerId, f2_seen);
  F2_partner_connected = f2_seen;
  follow_connection(SectionsMgt_PartnerId, f4_seen);
  F4_partner_connected = f4_seen;
  const uint8_t twin = connected(Sprayer_PartnerId) ? 1 : 0;
  if (Sprayer_partner_connected && !twin) master_sprayer_state = UI_NONE;
  Sprayer_partner_connected = twin;
  injection_units();
  rinsing_module_timeout();
  system_state_functions();
  file_server();
  lowering_alarm();
  road_transport();
  single_nozzle_member();
  set_value_substitution();
  SerialLogger_management();
  KeyPad_refresh_KeyLED();
  emit_KeyPad_HeartbeatRequest_PropMessage_on_the_bus();
}

// Every 2000 ms: the work mask's alternating values and the shortcut
// button's display time.
static void every_2000ms(void) {
  Display_alternate_reso();
  if (ISB_DisplayTimeout && ISO_Application.VT.ActiveWorkingSet == ISO_Application.SA_Value) --ISB_DisplayTimeout;
}

uint8_t UI_CyclicOperations(uint16_t elapsed, uint16_t, uint16_t) {
  const bool ready = PROC_GetGlobalState() >= 5 && DISP_GetDisplayState() >= 3;
  if (!ready || !inputs_ready) {
    // Once the pool is shown (again), the work mask's set-rate input shows
    // the stored rate before the operator can type into it, and a refusal
    // of the access entries kept over a restart shows its notice.
    inputs_ready = ready ? 1 : 0;
    if (ready) {
      SPR_ApplySettingLimits(); // the inputs' limits before anyone types
      unitsChangeNumericValue(UI_UNITS_RATE_SET, diag.ApplicationRateSet);
      UI_AccessEntryTick();
    }
  }
  if (ready) {
    unitsPrepareInputs(); // after a unit change
    unitsUpdateLabels();  // at start and after a unit change
    // every 100 ms
    boom_side_and_folding();
    height_oil_transport_and_safety();
    if (elapsed % 200u == 0) every_200ms();
    if (elapsed % 500u == 0) every_500ms(elapsed);
    if (elapsed % 2000u == 0) every_2000ms();
  }
  LostMembers_cyclic(); // from the start: a member that never comes is told too
  UI_BusNoticesCyclic();
  UI_ReplacedSettingsCyclic();
  SprayingCondition_cyclic();
  UI_ShortcutButtonCyclic();
  UI_AlarmTextsCyclic();
  if (PROC_GetGlobalState() >= 5) {
    ground_speed();
    if (elapsed % 2000u == 0 && (connected(WaterMgt_PartnerId) || connected(SectionsMgt_PartnerId)))
      emit_sections_to_partner();
  }
  if (ready && elapsed % 200u == 0) {
    pto_and_height_list();
    SPR_FanSpeedCheck();
  }
  if (elapsed % 1000u == 0) {
    rotation_and_injection();
    UI_AccessEntryTick();
  }
  return 0;
}
