// Rotation speeds, PTO, foam pressure and agent supervision
// (SPR_Rotation.h). Runs in the process task (the operator interface's
// cyclic operations and its rear PTO key), except the front PTO output,
// which the pump and fan speed regulation also sends from the spraying
// task. Guards: resource 11 (PART78_LockDataArea) around every read of a
// tractor message and every fill of a transmit container (found by PGN),
// the sends after it; resource 20 around the writes of the speeds and states the spraying
// task reads (and the reads of its flags); resource 8 (the stack's lock)
// around the look-up of the bound tractor ECU. Never two of them at once.
#include "SPR_Rotation.h"

#include <string.h>

#include "CL_Alarm.h"
#include "CL_Bridge.h"
#include "CL_Hard.h"
#include "CL_TractorData.h"
#include "SPR_Regulation.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "cmx_checked_locks.h"
#include "isobus_names.h"
#include "tractor_ecu.h"

float umdrehungen_pro_minute_pumpe_f, fan_speed_f;
uint8_t pump_engaged_state = 0xFF, fan_engaged_state = 0xFF;
float rot_field_pumpendrehzahl[3], rot_field_fan_speed[3];
float foam_pressure_f;
uint16_t alarm_counter_pumpen_drehzahl_int, alarm_counter_pumpen_drehzahl_max_int, alarm_counter_max_fan_speed,
    alarm_counter_mittel_1_int, alarm_counter_mittel_2_int;
uint32_t pulse_mittel_1_count, pulse1_count, pulse_mittel_2_count, pulse2_count;
uint8_t pulse_mittel_1_flag, pulse_mittel_2_flag;
uint8_t mittel_1_run, mittel_2_run;
uint8_t current_requested_state = 0xFF;

namespace {

// Hardware functions.
constexpr uint16_t PUMP_SPEED = 518, FAN_SPEED = 519, APPLIC1_FLOWMETER = 520, APPLIC2_FLOWMETER = 550,
                   FOAM_PRESSURE = 563, DIRECT_1 = 39, DIRECT_2 = 77, SPRAYING_PUMP_FN = 121, SECOND_PUMP = 269;
constexpr uint16_t kFreshMs = 1600;      // a PTO message older than this is stale
constexpr uint16_t kAlarmAfter = 10;     // consecutive checks before the speed alarms
constexpr uint16_t kAgentAlarmAfter = 7; // seconds without pulses before the agent alarms
constexpr float kMaxSentRpm = 8031.8f;
constexpr uint16_t kSpeedTooHigh = 0xFAFF;

struct Shaft {
  bool fresh = false; // younger than 1600 ms and from the tractor
  uint8_t engagement = 3;
  float rpm = 0.0f;
};

// The output shaft message `pgn` as the bound tractor ECU sent it.
Shaft read_shaft(uint32_t pgn) {
  Shaft s;
  const uint8_t tractor = ROT_TractorAddress();
  if (PART78_LockDataArea(0) != 0u) return s;
  const int8_t index = PART78_SearchContainer(pgn, PART78_RECEIVE_DATA);
  const uint8_t* d =
      pgn == ISOBUS_PGN_REAR_PTO ? PART78_GetReference_RearPTOOutput() : PART78_GetReference_FrontPTOOutput();
  const uint16_t age = PART78_GetDataAgeByPGN(pgn);
  if (index >= 0 && d && age < kFreshMs && tractor != 0xFEu && PART78_Container[index].source == tractor) {
    OutputShaft_data m;
    memcpy(&m, d, sizeof m);
    s.fresh = true;
    s.engagement = m.engagement;
    s.rpm = float(m.speed) * 0.125f;
  }
  PART78_UnlockDataArea();
  return s;
}

// Speed and engagement from a PTO message: an engagement of 2 or 3 keeps
// the last speed and leaves the state unknown; a stale message stops.
void from_message(uint32_t pgn, float& speed, uint8_t& engaged) {
  const Shaft s = read_shaft(pgn);
  float v = speed;
  uint8_t state;
  if (!s.fresh) {
    v = 0.0f;
    state = 0;
  } else if (s.engagement <= 1) {
    v = s.rpm;
    state = s.engagement;
  } else {
    state = 0xFF;
  }
  ResourceGuard lock(SPR_RESOURCE);
  speed = v;
  if (engaged != state) engaged = state;
}

// An alarm after more than `after` consecutive checks out of range; the
// first check in range clears counter and alarm.
void supervise(bool out, uint16_t& counter, uint16_t after, uint16_t alarm) {
  if (out) {
    if (counter >= after)
      (void)ALARM_SetAlarmRequestState(alarm, 1);
    else
      ++counter;
  } else {
    counter = 0;
    (void)ALARM_SetAlarmRequestState(alarm, 0);
  }
}

void agent_comp(uint16_t direct, uint16_t flowmeter, uint32_t& latest, uint32_t& previous, uint8_t& flag) {
  if (HW_IsFunctionConfigured(direct) == 0xFFFFu) return;
  const uint32_t c = HW_GetCountingPulses(flowmeter);
  latest = c;
  if (c != previous) flag = 1;
  previous = c;
}

void agent_control(uint16_t direct, uint8_t& flag, uint8_t run, uint16_t& counter, uint16_t alarm) {
  if (HW_IsFunctionConfigured(direct) == 0xFFFFu) return;
  uint8_t controlling;
  {
    ResourceGuard lock(SPR_RESOURCE);
    controlling = controlling_bool;
  }
  if (!flag && controlling == 1 && run == 1) {
    if (counter >= kAgentAlarmAfter)
      (void)ALARM_SetAlarmRequestState(alarm, 1);
    else
      ++counter;
  } else {
    counter = 0;
    (void)ALARM_SetAlarmRequestState(alarm, 0);
    flag = 0;
  }
}

} // namespace

uint8_t ROT_TractorAddress(void) {
  uint8_t a = 0xFE;
  isobus_mutex_lock(ISOLIB_ISOBus, nullptr);
  if (ISOLIB_TEcu && ISOLIB_TEcu->ecu_bus) a = ISOLIB_TEcu->ecu_bus->source_address;
  isobus_mutex_unlock(ISOLIB_ISOBus, nullptr);
  return a;
}

// ---------------------------------------------------------------- speeds

void ROT_CalculatePumpSpeed(_Reading_mode reading_mode) {
  if (reading_mode == READING_MODE_MSG) {
    from_message(ISOBUS_PGN_FRONT_PTO, umdrehungen_pro_minute_pumpe_f, pump_engaged_state);
    return;
  }
  const float f = HW_GetFrequency(PUMP_SPEED);
  rot_field_pumpendrehzahl[1] = rot_field_pumpendrehzahl[2];
  rot_field_pumpendrehzahl[2] = f;
  const float s = rot_field_pumpendrehzahl[1] + rot_field_pumpendrehzahl[2];
  const uint16_t ppr = diag.impulse_pro_umdrehung_pumpe_w;
  // A pulse constant of 0 gives speed 0 instead of a division.
  const float speed = (s <= 0.1f || ppr == 0) ? 0.0f : s * 30.0f / float(ppr);
  ResourceGuard lock(SPR_RESOURCE);
  umdrehungen_pro_minute_pumpe_f = speed;
}

void ROT_CalculateFanSpeed(_Reading_mode reading_mode) {
  if (reading_mode == READING_MODE_MSG) {
    from_message(ISOBUS_PGN_REAR_PTO, fan_speed_f, fan_engaged_state);
    return;
  }
  const float f = HW_GetFrequency(FAN_SPEED);
  rot_field_fan_speed[0] = rot_field_fan_speed[1];
  rot_field_fan_speed[1] = rot_field_fan_speed[2];
  rot_field_fan_speed[2] = f;
  const float s = rot_field_fan_speed[0] + rot_field_fan_speed[1] + rot_field_fan_speed[2];
  const uint16_t ppr = diag.impulse_pro_umdrehung_geblaese_w;
  const float speed = (s <= 0.1f || ppr == 0) ? 0.0f : s * 20.0f / float(ppr);
  {
    ResourceGuard lock(SPR_RESOURCE);
    fan_speed_f = speed;
  }
  // The sensor tells no engagement: a fan that turns is engaged.
  if (diag.Fan_PTO_Config & 0x0Cu) ROT_EmitFanSpeed_OnFrontPTO_Msg(speed, speed > 0.0f ? 1 : 0);
}

void ROT_CalculateFoamPressure(void) {
  const float f = HW_GetFrequency(FOAM_PRESSURE);
  ResourceGuard lock(SPR_RESOURCE);
  foam_pressure_f = f > 0.1f ? f : 0.0f;
}

// ---------------------------------------------------------------- supervision

uint8_t ROT_CheckPumpSpeed_with_condition(uint8_t with_conditions) {
  ResourceGuard lock(SPR_RESOURCE);
  const float low = diag.RPM_SetPoint_pump_f * float(100 - int(diag.min_pump_deviation)) / 100.0f;
  return umdrehungen_pro_minute_pumpe_f < low && pump_alarm_for_rate_alarm == with_conditions ? 1 : 0;
}

void ROT_CheckPumpSpeed(void) {
  const float set = diag.RPM_SetPoint_pump_f;
  if (!(set >= 1.0f)) return;
  uint8_t controlling;
  float speed;
  {
    ResourceGuard lock(SPR_RESOURCE);
    controlling = controlling_bool;
    speed = umdrehungen_pro_minute_pumpe_f;
  }
  supervise(ROT_CheckPumpSpeed_with_condition(0) == 1 && controlling == 1, alarm_counter_pumpen_drehzahl_int,
            kAlarmAfter, ALARM_PUMP_SPEED_LOW);
  const float high = set * float(100 + int(diag.max_pump_deviation)) / 100.0f;
  supervise(speed > high, alarm_counter_pumpen_drehzahl_max_int, kAlarmAfter, ALARM_PUMP_SPEED_HIGH);
}

void ROT_CheckFanSpeed(void) {
  if (diag.FanControl_max_speed == 0) return;
  supervise(fan_speed_f > float(diag.FanControl_max_speed), alarm_counter_max_fan_speed, kAlarmAfter,
            ALARM_FAN_SPEED_HIGH);
}

// ---------------------------------------------------------------- PTO

uint8_t ROT_FanSensorSendsFrontPTO(void) {
  return !(diag.Fan_PTO_Config & 0x80u) && (diag.Fan_PTO_Config & 0x0Cu) &&
                 HW_IsFunctionConfigured(FAN_SPEED) != 0xFFFFu
             ? 1u
             : 0u;
}

void ROT_EmitFanSpeed_OnFrontPTO_Msg(float p_fan_speed_f, uint8_t p_current_state) {
  const int8_t index = PART78_SearchContainer(ISOBUS_PGN_FRONT_PTO, PART78_SEND_DATA);
  if (index < 0 || PART78_LockDataArea(0) != 0u) return;
  uint8_t* d = PART78_GetDataPointerByIndex(uint8_t(index));
  if (d) {
    OutputShaft_data m;
    memset(&m, 0xFF, sizeof m);
    m.speed_set_point = 0xFFFF;
    m.engagement_request_status = m.economy__mode = m.mode = 3;
    m.engagement = (diag.Fan_PTO_Config & 0x04u) ? (p_current_state != 0 ? 1 : 0) : 3;
    m.reserved_1 = 1;
    m.shaft_speed_limit_status = 7;
    m.economy_mode_request_status = m.mode_request_status = 3;
    m.exit_reason_code = 0x3F; // not available (6 bits)
    m.reserved_2 = 3;
    m.reserved_3 = 0xFF;
    if (diag.Fan_PTO_Config & 0x08u)
      m.speed = p_fan_speed_f >= 0.0f && p_fan_speed_f < kMaxSentRpm ? uint16_t(p_fan_speed_f * 8.0f) : kSpeedTooHigh;
    else
      m.speed = 0xFFFF;
    memcpy(d, &m, sizeof m);
  }
  PART78_UnlockDataArea();
  if (d) (void)PART78_Send_FrontPTOOutput();
}

void ROT_PumpAppliesRearPTOStatus(uint8_t Pump_idx) {
  const Shaft s = read_shaft(ISOBUS_PGN_REAR_PTO);
  if (!s.fresh)
    current_requested_state = 0;
  else if (s.engagement <= 1)
    current_requested_state = s.engagement;
  if (current_requested_state == 0xFF) return;
  const uint16_t pump = Pump_idx == 1 ? SPRAYING_PUMP_FN : Pump_idx == 2 ? SECOND_PUMP : 0u;
  if (!pump) return;
  const uint8_t a = HW_IsOutFunctionActive(pump);
  if ((current_requested_state == 0 && a == 1) || (current_requested_state != 0 && a == 0))
    (void)HW_SendFunctionAction(pump, 1, 0, 0);
}

void ROT_PumpRequestRearPTOEngagement(void) {
  const Shaft s = read_shaft(ISOBUS_PGN_REAR_PTO);
  const uint8_t state = s.fresh && s.engagement <= 1 ? s.engagement : 0xFF;
  const int8_t index = PART78_SearchContainer(ISOBUS_PGN_HITCH_PTO_COMMANDS, PART78_SEND_DATA);
  if (state == 0xFF || index < 0 || PART78_LockDataArea(0) != 0u) return;
  uint8_t* d = PART78_GetDataPointerByIndex(uint8_t(index));
  if (d) {
    HitchAndPTOCommands_data c;
    memset(&c, 0xFF, sizeof c);
    c.front_hitch_position = c.rear_hitch_position = 0xFF;
    c.front_pto_speed = c.rear_pto_speed = 0xFFFF;
    c.reserved_1 = 0xF;
    c.front_pto_engagement = 3;
    c.rear_pto_engagement = state == 0 ? 1 : 0; // engage a disengaged PTO, disengage an engaged one
    c.front_pto_economy = c.rear_pto_economy = c.front_pto_mode = c.rear_pto_mode = 3;
    memcpy(d, &c, sizeof c);
  }
  PART78_UnlockDataArea();
  if (d) (void)PART78_Send_HitchAndPTOCommands();
}

// ---------------------------------------------------------------- agents

void mittel_1_comp(void) {
  agent_comp(DIRECT_1, APPLIC1_FLOWMETER, pulse_mittel_1_count, pulse1_count, pulse_mittel_1_flag);
}
void mittel_2_comp(void) {
  agent_comp(DIRECT_2, APPLIC2_FLOWMETER, pulse_mittel_2_count, pulse2_count, pulse_mittel_2_flag);
}
void mittel_1_control(void) {
  agent_control(DIRECT_1, pulse_mittel_1_flag, mittel_1_run, alarm_counter_mittel_1_int, ALARM_AGENT_1_PULSES);
}
void mittel_2_control(void) {
  agent_control(DIRECT_2, pulse_mittel_2_flag, mittel_2_run, alarm_counter_mittel_2_int, ALARM_AGENT_2_PULSES);
}
