// Forward speed and the distance and flowmeter calibrations (SPR_Speed.h).
// A speed source that had a value and has none is a lost speed, told and
// spraying stopped, never a speed of 0 that closes and reopens the sections;
// the speed chosen stands under its witnesses' verdict (SPR_SpeedCheck.h).
// Guard: everything runs in the spraying task under resource 20; the
// tractor data are read under the tractor-data lock (resource 11).
#include "SPR_Speed.h"

#include <math.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_MsgPool.h"
#include "CL_TractorData.h"
#include "CL_Process.h"
#include "CL_ProcessDeps.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "HaHr_Task.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "UI_MaskBlocks.h"
#include "Units.h"
#include "VehiculeDirection.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SpeedCheck.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "UI_Diag.h"
#include "cmx_mem.h"
#include "SPR_Hooks.h"

float speed_f, speed_mpers_f, troncated_speed_f, troncated_speed_mpers_f, raw_speed_m_per_s_f;
float rot_field_speed[3];
uint8_t SpeedSource_SensorActivated, SpeedSource_OnCAN, SpeedSource_AutoPrioOnCAN, SpeedSource_uses_sensor,
    SpeedSource_CAN_defect, SpeedSource_CAN_to_Sensor_timer;
uint8_t Remote_Direction_Valid, SpeedIsReversed, ReversedSpeed_SensorActivated, ReversedSpeed_OnCAN;
uint8_t SimulateSpeed, SimulateSpeed_on_LockedOnSections, force_static_speed;
uint16_t temporary_speed_timeout, temporary_speed_from_partner = TEMPORARY_SPEED_NONE;
uint8_t old_speed_state = SPEED_UNDEFINED;
uint16_t SpeedIdx = 0xFFFF;
uint8_t SpeedSource_lost;
uint8_t kalibrierfahrt_bool;
uint16_t summe_impulse_speed_w;
uint8_t kalibrierung_dfm1_bool, kalibrierung_dfm1_bool_old;
uint32_t summe_impulse_dfm1_l, summe_impulse_dfm1_tmp_l;
uint8_t SPR_DisableFlowPulses;
float impulse_l_dfm1_f_old, bin_contents_f_copy;
float cal_impulse_l_main_flowmeter_f = 200.0f, cal_impulse_l_transfert_flowmeter_f = 200.0f,
      cal_impulse_l_back_flowmeter_f = 200.0f;

namespace {

constexpr float kUsablePulses = 0.1f; // pulses per 100 m at or below: no usable sensor

uint8_t s_main_pulses_taken; // the main flowmeter's pulses of the running calibration are in the sum
uint8_t s_speed_had;         // the speed source had a value since the start
uint8_t s_speed_reshow;      // the lost speed's alarm to be requested again at the next call
uint8_t s_speed_mode;        // the speed source chosen when its value was last watched
uint8_t s_pump_started_for_cal;

struct TractorSpeed {
  bool speed_valid = false;
  uint16_t speed_mm_s = 0;
  uint8_t from = SPEED_WITNESSES; // the message it came from (a witness), or the vehicle-direction unit
  bool direction_valid = false;
  bool reverse = false;
  bool wheel_valid = false, ground_valid = false; // each message's own speed, a witness of its own
  uint16_t wheel_mm_s = 0, ground_mm_s = 0;
};

bool young(uint8_t age_steps) { return age_steps < TRACTOR_SPEED_MAX_AGE_MS / 100u; }

// Step 2: the tractor's speed and direction, ground-based first.
TractorSpeed tractor_speed(void) {
  TractorSpeed t;
  if (PART78_LockDataArea(0) != 0) return t;
  const uint8_t* g = PART78_GetReference_GroundBasedSpeedAndDistance();
  if (g && young(PART78_DataAge.GroundSpeed)) {
    const GroundSpeed_data* d = reinterpret_cast<const GroundSpeed_data*>(g);
    if (d->speed < PART78_SPEED_NOT_AVAILABLE) {
      t.speed_valid = t.ground_valid = true;
      t.speed_mm_s = t.ground_mm_s = d->speed;
      t.from = SPEED_WITNESS_TRACTOR_GROUND;
    }
    if ((d->machine_direction & 2u) == 0) {
      t.direction_valid = true;
      t.reverse = (d->machine_direction & 1u) == 0;
    }
  }
  const uint8_t* w = PART78_GetReference_WheelBasedSpeedAndDistance();
  if (w && young(PART78_DataAge.WheelSpeed)) {
    const WheelSpeed_data* d = reinterpret_cast<const WheelSpeed_data*>(w);
    if (d->speed < PART78_SPEED_NOT_AVAILABLE) {
      t.wheel_valid = true;
      t.wheel_mm_s = d->speed;
    }
    if (!t.speed_valid && t.wheel_valid) {
      t.speed_valid = true;
      t.speed_mm_s = d->speed;
      t.from = SPEED_WITNESS_TRACTOR_WHEEL;
    }
    if (!t.direction_valid && (d->machine_direction & 2u) == 0) {
      t.direction_valid = true;
      t.reverse = (d->machine_direction & 1u) == 0;
    }
  }
  if (!t.speed_valid && SPR_BoomFeatures().navigation_speed_available()) {
    t.speed_valid = true;
    t.speed_mm_s = SPR_BoomFeatures().navigation_speed();
  }
  PART78_UnlockDataArea();
  return t;
}

// Step 1: the sensor speed in m/s (0 without a usable sensor).
float sensor_speed(void) {
  const bool selected = SpeedSource_SensorActivated || SpeedSource_AutoPrioOnCAN;
  if (!(diag.impulse_100m_f > kUsablePulses) || !isfinite(diag.impulse_100m_f) || !selected) {
    rot_field_speed[0] = rot_field_speed[1] = rot_field_speed[2] = 0.0f;
    return 0.0f;
  }
  const float f = SpeedIdx != 0xFFFF ? HW_GetFrequency(WHEEL_SPEED) : 0.0f;
  float v;
  if (AdjustfilterForSpeedPressure) {
    v = f * 100.0f / diag.impulse_100m_f;
    if (v < 0.1f) {
      v = 0.0f;
    } else if (speed_mpers_f != 0.0f && diag.SpeedFiltering != 0) {
      const float F = float(diag.SpeedFiltering);
      v = (F * speed_mpers_f + v) / (F + 1.0f);
    }
  } else {
    rot_field_speed[0] = rot_field_speed[1];
    rot_field_speed[1] = rot_field_speed[2];
    rot_field_speed[2] = f;
    if (f < 0.1f) rot_field_speed[0] = rot_field_speed[1] = 0.0f;
    if (rot_field_speed[0] == 0.0f) rot_field_speed[0] = rot_field_speed[1] = f;
    const float s = rot_field_speed[0] + rot_field_speed[1] + rot_field_speed[2];
    v = s < 0.1f ? 0.0f : s * 100.0f / (diag.impulse_100m_f * 3.0f);
  }
  return v;
}

void show_defect(uint8_t defect) {
  (void)DISP_ComposeBlockMessage(HYDRAULICS_UpdateId, 1, 2, 8, defect ? 16 : 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
}

void show_direction(uint8_t reversed) {
  (void)DISP_ComposeBlockMessage(HYDRAULICS_UpdateId, 2, 2, 1, reversed ? 16 : 1, 0, reversed ? 1 : 16, 0xFF, 0xFF,
                                 0xFF, 0xFF);
}

void set_all_speeds(float m_per_s) {
  speed_mpers_f = troncated_speed_mpers_f = m_per_s;
  speed_f = troncated_speed_f = m_per_s * 3.6f;
}

// Step 9: the speed class and its transition to the session.
void speed_class(void) {
  VerifySpeedConditions();
  if (speed_state == old_speed_state) return;
  uint8_t event = SPRAYING_NO_EVENT;
  switch (speed_state) {
  case SPEED_BEETWEEN_MAOO_MAAM:
    event = (old_speed_state == SPEED_BELOW_MAOO || old_speed_state == SPEED_UNDEFINED)
                ? BELOW_MAOO_TO_BEETWEEN_MAOO_MAAM
                : ABOVE_MAAM_TO_BEETWEEN_MAOO_MAAM;
    break;
  case SPEED_BELOW_MAOO:
    event = old_speed_state == SPEED_ABOVE_MAOO  ? ABOVE_MAOO_TO_BELOW_MAOO
            : old_speed_state == SPEED_UNDEFINED ? SPRAYING_NO_EVENT
                                                 : BEETWEEN_MAOO_MAAM_TO_BELOW_MAOO;
    break;
  case SPEED_ABOVE_MAOO:
    event = BELOW_MAOO_TO_ABOVE_MAOO;
    break;
  case SPEED_ABOVE_MAAM:
    event = BEETWEEN_MAOO_MAAM_TO_ABOVE_MAAM;
    break;
  default:
    break;
  }
  SessionControl(event);
  old_speed_state = speed_state;
}

void show_calibration_block(uint8_t block, uint8_t value) {
  (void)DISP_ComposeBlockMessage(block, 0, 1, 0, value, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
}

void release(_app_message* m) { k_mem_fb_release_s(&MSG_POOL, m); }

bool usable_divisor(float v) { return isfinite(v) && v > 0.0f; }

} // namespace

// The witnesses of the speed at this call: the wheel sensor's present
// reading (whichever source is chosen; a member's input while its member is
// there), the tractor's wheel- and ground-based speeds as they read now.
static bool sensor_available(void) {
  if (SpeedIdx == 0xFFFF || !(diag.impulse_100m_f > kUsablePulses) || !isfinite(diag.impulse_100m_f)) return false;
  const uint16_t where = HW_IsInputFunctionConfigured(WHEEL_SPEED, PORT_TYPE_FREQ_IN);
  return where == FCT_TABLE_NOT_FOUND || (where >> 8) == 0xFFu || HW_IsInputAvailable(WHEEL_SPEED) != 0u;
}

static SpeedReadings witness_readings(const TractorSpeed& t) {
  SpeedReadings r = {};
  r.available[SPEED_WITNESS_SENSOR] = sensor_available();
  if (r.available[SPEED_WITNESS_SENSOR])
    r.kmh[SPEED_WITNESS_SENSOR] = HW_GetFrequency(WHEEL_SPEED) * 100.0f / diag.impulse_100m_f * 3.6f;
  r.available[SPEED_WITNESS_TRACTOR_WHEEL] = t.wheel_valid;
  r.kmh[SPEED_WITNESS_TRACTOR_WHEEL] = float(t.wheel_mm_s) * 0.0036f;
  r.available[SPEED_WITNESS_TRACTOR_GROUND] = t.ground_valid;
  r.kmh[SPEED_WITNESS_TRACTOR_GROUND] = float(t.ground_mm_s) * 0.0036f;
  return r;
}

// A witness's speed now (m/s) to stand in for one not used, -1 none.
static float present_mps(uint8_t w, const TractorSpeed& t) {
  if (w == SPEED_WITNESS_SENSOR)
    return sensor_available() ? HW_GetFrequency(WHEEL_SPEED) * 100.0f / diag.impulse_100m_f : -1.0f;
  if (w == SPEED_WITNESS_TRACTOR_WHEEL) return t.wheel_valid ? float(t.wheel_mm_s) / 1000.0f : -1.0f;
  return t.ground_valid ? float(t.ground_mm_s) / 1000.0f : -1.0f;
}

// The chosen speed under the witnesses' verdict: standing while one reads
// under the minimum working speed against another over it; a witness not
// used (set aside, or contradicting the two others now) gives way to one
// that is, the tractor's other speed or the wheel sensor first as they
// stand in for each other.
static float judged_speed(const TractorSpeed& t, float v) {
  if (SpeedCheck_standstill) {
    SpeedSource_uses_sensor = 0;
    return 0.0f;
  }
  const uint8_t from = SpeedSource_uses_sensor ? uint8_t(SPEED_WITNESS_SENSOR) : t.from;
  if (from >= SPEED_WITNESSES || !(SpeedCheck_excluded & SPEED_WITNESS_BIT(from))) return v;
  static const uint8_t kInstead[SPEED_WITNESSES][2] = {
      {SPEED_WITNESS_TRACTOR_GROUND, SPEED_WITNESS_TRACTOR_WHEEL},
      {SPEED_WITNESS_TRACTOR_GROUND, SPEED_WITNESS_SENSOR},
      {SPEED_WITNESS_TRACTOR_WHEEL, SPEED_WITNESS_SENSOR},
  };
  for (uint8_t w : kInstead[from]) {
    const float instead = present_mps(w, t);
    if ((SpeedCheck_excluded & SPEED_WITNESS_BIT(w)) || instead < 0.0f) continue;
    SpeedSource_uses_sensor = w == SPEED_WITNESS_SENSOR ? 1u : 0u;
    return instead;
  }
  return v;
}

// The automatic priority of the tractor's speed: the sensor's speed stands
// in for a tractor's 0 for a while; 1 when the tractor's speed is missing
// or stays 0.
static uint8_t automatic_priority(const TractorSpeed& t, float sensor, float& tractor_mm_s) {
  uint8_t defect = 0;
  if (t.speed_valid) {
    if (SpeedSource_AutoPrioOnCAN) {
      if (tractor_mm_s == 0.0f && sensor > 0.3f) {
        if (SpeedSource_CAN_to_Sensor_timer < SPEED_CAN_TO_SENSOR_CALLS) {
          ++SpeedSource_CAN_to_Sensor_timer;
          tractor_mm_s = sensor * 1000.0f;
        } else {
          defect = 1;
        }
      }
      if (t.speed_mm_s > 50u) SpeedSource_CAN_to_Sensor_timer = 0; // the tractor's own speed, not the stand-in

    } else {
      SpeedSource_CAN_to_Sensor_timer = 0;
    }
  } else if (SpeedSource_AutoPrioOnCAN) {
    defect = 1;
    SpeedSource_CAN_to_Sensor_timer = SPEED_CAN_TO_SENSOR_CALLS;
  } else {
    SpeedSource_CAN_to_Sensor_timer = 0;
  }
  return defect;
}

// The speed source chosen: the tractor's or the wheel sensor's (m/s).
static float chosen_speed(const TractorSpeed& t, float sensor, float tractor_mm_s) {
  const bool no_sensor = !(diag.impulse_100m_f > kUsablePulses) || !isfinite(diag.impulse_100m_f);
  float v;
  if ((no_sensor && (SpeedSource_AutoPrioOnCAN || SpeedSource_SensorActivated)) || SpeedSource_OnCAN ||
      (SpeedSource_AutoPrioOnCAN && !SpeedSource_CAN_defect)) {
    v = t.speed_valid ? tractor_mm_s / 1000.0f : 0.0f;
    SpeedSource_uses_sensor = 0;
  } else {
    v = sensor;
    SpeedSource_uses_sensor = 1;
  }
  return v;
}

// The reverse from the tractor, unless the reverse input decides.
static void tractor_reverse(const TractorSpeed& t) {
  if (!ReversedSpeed_SensorActivated) {
    const uint8_t reversed =
        (Remote_Direction_Valid && ReversedSpeed_OnCAN && DISP_GetDisplayState() >= 3 && t.reverse) ? 1 : 0;
    if (reversed != SpeedIsReversed) {
      SpeedIsReversed = reversed;
      show_direction(reversed);
    }
  }
}

// The results from the chosen speed, the jump start's check and the end of
// the locked-on sections' simulated speed.
static void speed_results(float v) {
  speed_mpers_f = v;
  speed_f = v * 3.6f;
  troncated_speed_mpers_f = SpeedIsReversed ? 0.0f : speed_mpers_f;
  troncated_speed_f = SpeedIsReversed ? 0.0f : speed_f;
  if (SPR_Configured(SPEED_JUMP_START)) JumpStart_fct_management(JUMPSTART_EVENT_CHECK_SPEED);
  if (CountDown_AllSectionsLockedOn > 0 && troncated_speed_f > diag.SimulatedSpeedValue_f)
    SimulateSpeed_on_LockedOnSections = 0;
}

// The overrides: a simulated speed or a partner's temporary speed, and
// their mark.
static void speed_overrides(void) {
  bool forced = false;
  if (SimulateSpeed || SimulateSpeed_on_JumpStart || SimulateSpeed_on_LockedOnSections) {
    set_all_speeds(diag.SimulatedSpeedValue_f / 3.6f);
    forced = true;
  }
  if (temporary_speed_timeout > 0) {
    --temporary_speed_timeout;
    if (temporary_speed_timeout > 0 && temporary_speed_from_partner < 0xFFFEu) {
      set_all_speeds(float(temporary_speed_from_partner) / 1000.0f);
      forced = true;
    } else if (temporary_speed_timeout == 0) {
      temporary_speed_from_partner = TEMPORARY_SPEED_NONE;
    }
  }
  if (forced != (force_static_speed != 0)) {
    force_static_speed = forced ? 1 : 0;
    (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 1, 2, 0x2A, forced ? 16 : 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
  }
}

// Whether the source chosen has a value: the tractor's speed message
// within its age, the wheel sensor's input available (a member's input
// whose member is gone has none); a simulated or partner's speed counts.
static bool speed_known(const TractorSpeed& t) {
  if (force_static_speed) return true;
  if (SpeedSource_uses_sensor) {
    // The sensor on this computer's own pins always has its reading (no
    // pulses: standing); one a member lends has none while the member is lost.
    const uint16_t where = HW_IsInputFunctionConfigured(WHEEL_SPEED, PORT_TYPE_FREQ_IN);
    return where == FCT_TABLE_NOT_FOUND || (where >> 8) == 0xFFu || HW_IsInputAvailable(WHEEL_SPEED) != 0u;
  }
  return t.speed_valid;
}

// A speed source that had a value and has none: told at once, spraying
// stops (a speed of 0 would only close the sections and open them again
// at its return, the strip between left dry and unsaid), and no start
// until it is back; its return starts nothing.
static void watch_speed_source(bool known) {
  // A source the operator chooses anew has had no value yet.
  const uint8_t mode = uint8_t(SpeedSource_SensorActivated | SpeedSource_OnCAN << 1 | SpeedSource_AutoPrioOnCAN << 2);
  if (mode != s_speed_mode) {
    s_speed_mode = mode;
    s_speed_had = 0;
    if (SpeedSource_lost) {
      SpeedSource_lost = 0;
      (void)ALARM_SetAlarmRequestState(ALARM_SPEED_LOST, 0);
    }
  }
  if (s_speed_reshow) {
    s_speed_reshow = 0;
    if (SpeedSource_lost) (void)ALARM_SetAlarmRequestState(ALARM_SPEED_LOST, 1);
  }
  if (known) {
    s_speed_had = 1;
    if (SpeedSource_lost) {
      SpeedSource_lost = 0;
      (void)ALARM_SetAlarmRequestState(ALARM_SPEED_LOST, 0);
      (void)LOG_AppendText("Speed back");
    }
    return;
  }
  if (!s_speed_had || SpeedSource_lost) return;
  SpeedSource_lost = 1;
  (void)ALARM_SetAlarmRequestState(ALARM_SPEED_LOST, 1);
  (void)LOG_AppendText(spraying_session != SESSION_STOPPED ? "Spraying stopped: the speed is lost" : "Speed lost");
  if (spraying_session != SESSION_STOPPED) SessionControl(CTRL_FORCE_OFF);
}

void SPR_SpeedLostRefusesStart(void) {
  // Withdrawn now, requested again at the next call: an acknowledged alarm shows again.
  (void)ALARM_SetAlarmRequestState(ALARM_SPEED_LOST, 0);
  s_speed_reshow = 1;
}

bool SPR_SpeedRefusesStart(void) {
  if (SpeedSource_lost)
    SPR_SpeedLostRefusesStart();
  else if (SpeedSource_unknown)
    SPR_SpeedUnknownRefusesStart();
  else
    return false;
  return true;
}

void speed_calculator(void) {
  if (PROC_GetGlobalState() < 5) return;
  if (kalibrierfahrt_bool) {
    set_all_speeds(0.0f);
    speed_class();
    return;
  }
  const float sensor = sensor_speed();
  const TractorSpeed t = tractor_speed();
  float tractor_mm_s = t.speed_mm_s;
  // 3: automatic priority.
  uint8_t defect = automatic_priority(t, sensor, tractor_mm_s);
  // 4: the mark, shown on change once the display is up.
  if (DISP_GetDisplayState() < 3) defect = 0;
  if (defect != SpeedSource_CAN_defect) {
    SpeedSource_CAN_defect = defect;
    show_defect(defect);
  }
  // 5: source choice, under the witnesses' verdict (a simulated or partner's
  // speed, the operator's own, is not judged).
  const bool given = SimulateSpeed || SimulateSpeed_on_JumpStart || SimulateSpeed_on_LockedOnSections ||
                     (temporary_speed_timeout > 0 && temporary_speed_from_partner < 0xFFFEu);
  SPR_SpeedCheck(witness_readings(t), !given && DISP_GetDisplayState() >= 3);
  const float v = judged_speed(t, chosen_speed(t, sensor, tractor_mm_s));
  raw_speed_m_per_s_f = v;
  Remote_Direction_Valid = t.direction_valid ? 1 : 0;
  // 6: reverse from the tractor unless the reverse input decides.
  tractor_reverse(t);
  // 7: results.
  speed_results(v);
  // 8: overrides.
  speed_overrides();
  watch_speed_source(speed_known(t));
  // 9.
  speed_class();
}

void kalibrier_fahrt(_app_message* m) {
  const uint8_t key = m->msg.data[12]; // body byte 14 of the block
  if (key == 0x0C && !kalibrierfahrt_bool) {
    show_calibration_block(0x28, 4);
    (void)LOG_AppendText("Start pulses/100m  calibration)");
    summe_impulse_speed_w = 0;
    (void)HW_ResetCounter(WHEEL_SPEED);
    kalibrierfahrt_bool = 1;
  } else if ((key == 0x0E || key == 0x10) && kalibrierfahrt_bool) {
    show_calibration_block(0x28, 2);
    summe_impulse_speed_w = uint16_t(HW_GetCountingPulses(WHEEL_SPEED));
    kalibrierfahrt_bool = 0;
    if (key == 0x10) {
      summe_impulse_speed_w = 0;
      (void)LOG_AppendText("Abort pulses/100m  calibration");
    } else {
      float value = diag.impulse_100m_f;
      if (unitsGetNumericValue(UNITS_PULSES_PER_100M, &value, summe_impulse_speed_w) && usable_divisor(value)) {
        const char* text = FloatToString(value);
        if (diag.Wheel_Index == 0) {
          (void)DIAG_SaveFloat(&diag.impulse_100m_f, value);
          (void)LOG_AppendText("Set pulses/100m (by calibration) = %s", text);
        } else {
          (void)DIAG_SaveFloat(&diag.impulse_100m_f, value);
          (void)DIAG_SaveFloat(&diag.stored_wheels_cal_f[diag.Wheel_Index - 1], value);
          (void)LOG_AppendText("Set wheel(%u) pulses/100m (by calibration)= %s", unsigned(diag.Wheel_Index), text);
        }
      } else {
        // Out of range, or no pulses at all: a later division by the
        // result would be by zero; the stored value stays.
        if (!usable_divisor(value)) (void)ALARM_SetAlarmRequestState(ALARM_INVALID_DIVISOR, 1);
        summe_impulse_speed_w = 0;
        (void)LOG_AppendText("Rejects pulses/100m calibration (range)");
      }
    }
  }
  release(m);
}

// A start key: the calibration it starts (its mode), or 0xFF for none.
static uint8_t start_flow_calibration(uint8_t key) {
  uint8_t mode = 0xFF;
  switch (key) {
  case 0x0B:
    (void)LOG_AppendText("Start main flow Tank Methode Calib.");
    summe_impulse_dfm1_l = 0;
    s_main_pulses_taken = 0;
    (void)HW_ResetCounter(FLOWMETER_1);
    SessionControl(CTRL_FLOW_CALIBRATION_START);
    mode = FLOW_CAL_MAIN_BY_TANK;
    break;
  case 0x0D:
    (void)LOG_AppendText("Start main flow Nozzle Methode Calib.");
    cal_facevalue_l_min_f = 0.0f;
    impulse_l_dfm1_f_old = cal_impulse_l_main_flowmeter_f;
    SessionControl(CTRL_FLOW_CALIBRATION_START);
    mode = FLOW_CAL_MAIN_BY_NOZZLES;
    break;
  case 0x0F:
    (void)LOG_AppendText("Start filling flow Tank Methode Calib.");
    summe_impulse_dfm1_l = 0;
    bin_contents_f_copy = bins_content_table_f[0];
    (void)HW_ResetCounter(TANK_FILL_SENSOR);
    s_pump_started_for_cal = 0;
    if ((diag.container_state_b & 0x10u) && SPR_Configured(FILLING_PUMP) && !SPR_OutputOn(FILLING_PUMP)) {
      (void)HW_SendFunctionAction(FILLING_PUMP, 1, 0, 0);
      s_pump_started_for_cal = 1;
    }
    mode = FLOW_CAL_FILLING_BY_TANK;
    break;
  case 0x11:
    if (!SPR_Configured(BACKFLOW_FLOWMETER)) break;
    (void)LOG_AppendText("Start return flow Calib.");
    SessionControl(CTRL_FLOW_CALIBRATION_START);
    mode = FLOW_CAL_RETURN;
    break;
  default:
    break;
  }
  return mode;
}

// The result of a calibration ended by its key: the pulses kept, the flow
// per nozzle shown or the return flowmeter's pulses per litre stored.
static void flow_calibration_result(uint8_t running) {
  if (running == FLOW_CAL_MAIN_BY_TANK || running == FLOW_CAL_FILLING_BY_TANK) {
    summe_impulse_dfm1_tmp_l = summe_impulse_dfm1_l;
  } else if (running == FLOW_CAL_MAIN_BY_NOZZLES) {
    // Flow per nozzle: a nozzle count of 0 would divide by zero; the
    // shown value stays and the alarm tells why.
    if (diag.anz_duesen_total_i > 0)
      unitsChangeNumericValue(UNITS_NOZZLE_FLOW, cal_facevalue_l_min_f / float(diag.anz_duesen_total_i));
    else
      (void)ALARM_SetAlarmRequestState(ALARM_INVALID_DIVISOR, 1);
  } else if (running == FLOW_CAL_RETURN) {
    // The flows the flow calibration page shows (l/s): the main
    // flowmeter's and the return flowmeter's, each by its own pulses per litre.
    const float main = delta_application_f_main, back = delta_application_f_back;
    if (main > 0.1f && back > 0.1f && isfinite(main) && isfinite(back)) {
      const float value = cal_impulse_l_back_flowmeter_f * back / main;
      if (usable_divisor(value)) {
        cal_impulse_l_back_flowmeter_f = value;
        (void)DIAG_SaveFloat(&diag.impulse_l_backflow_f, value);
        const char* text = FloatToString(value);
        (void)LOG_AppendText("Pulses/l backflow (by calibration) = %s", text);
      }
    }
  }
}

// The end or abort key: the pulses counted so far taken, the filling pump
// started for the calibration stopped, the result kept and the session told.
static void end_flow_calibration(uint8_t key) {
  const uint8_t running = kalibrierung_dfm1_bool;
  if (key == 0x10) {
    show_calibration_block(0x29, 2);
    (void)LOG_AppendText("Abort Calibration");
  } else if (running != FLOW_CAL_NONE) {
    show_calibration_block(0x29, 5);
  }
  if (running == FLOW_CAL_MAIN_BY_TANK && !s_main_pulses_taken && !SPR_IntrlCtrlBool)
    summe_impulse_dfm1_l += HW_GetCountingPulses(FLOWMETER_1);
  if (running == FLOW_CAL_FILLING_BY_TANK) {
    summe_impulse_dfm1_l += HW_GetCountingPulses(TANK_FILL_SENSOR);
    if (s_pump_started_for_cal) (void)HW_SendFunctionAction(FILLING_PUMP, 0, 0, 0);
    s_pump_started_for_cal = 0;
  }
  if (key == 0x10) {
    summe_impulse_dfm1_l = 0;
    kalibrierung_dfm1_bool_old = 0xFF;
  } else if (running != FLOW_CAL_NONE) {
    flow_calibration_result(running);
  }
  SessionControl(CTRL_FLOW_CALIBRATION_END);
  kalibrierung_dfm1_bool = FLOW_CAL_NONE;
}

void kalibrier_dfm1(_app_message* m) {
  const uint8_t key = m->msg.data[12];
  uint8_t mode = 0xFF; // start key's mode
  if (kalibrierung_dfm1_bool == FLOW_CAL_NONE) mode = start_flow_calibration(key);
  if (mode != 0xFF) {
    show_calibration_block(0x29, 4);
    kalibrierung_dfm1_bool = mode;
    kalibrierung_dfm1_bool_old = mode;
  } else if (key == 0x0E || key == 0x10) {
    end_flow_calibration(key);
  }
  release(m);
}

// Pulses of the main flowmeter taken by the end of regulation during a
// tank calibration (SprayingControl): they are in the sum already.
void SPR_MainCalibrationPulsesTaken(void) { s_main_pulses_taken = 1; }

float SPR_SpeedNow_mps(void) {
  const bool sensor = SpeedSource_uses_sensor && SpeedIdx != 0xFFFF && diag.impulse_100m_f > kUsablePulses &&
                      isfinite(diag.impulse_100m_f) && !SimulateSpeed && temporary_speed_timeout == 0 &&
                      !kalibrierfahrt_bool;
  return sensor ? HW_GetFrequency(WHEEL_SPEED) * 100.0f / diag.impulse_100m_f : speed_mpers_f;
}

// A stop seen at once: the speed the sensor reads now below the minimum
// working speed, or falling as fast as a braking does (kHardFall), over
// two readings on end (the sensor's frequency is a new reading every
// 200 ms, each a few pulses: one alone may be off) or over one reading, so
// fast that it will be under the minimum within kStopHorizonS, while the rate
// on the speed of the moment is already over its band (the valve cannot
// take the flow back as fast as the speed falls: a hard stop would put
// several times the rate on its last metre). A reading tells the speed of
// about kReadingLagS before (the middle of its measuring window, and its
// way from a member lending the input): the speed of the moment is the
// reading less its fall over that time. The mean of the speed
// shows a stop only about a second later. It closes the sections as a
// speed under the minimum does, while the speed read now stays under the
// minimum or goes on falling. A fall slower than a braking (12 to 6 km/h
// in 2 s) is the regulation's, however near the minimum it ends. A fall of
// the speed read alone, while another witness of it (not set aside) holds,
// is that source's, not a stop: the witnesses' judgement tells it
// (SPR_SpeedCheck.h).
namespace {
constexpr uint8_t kDropSamples = 5;   // 100 ms samples: the last 400 ms
constexpr float kStopHorizonS = 1.0f; // s
constexpr float kReadingLagS = 0.3f;  // s
constexpr float kHardFall = 4.0f;     // km/h per s: a braking, far beyond a reading's noise
float drop_samples[kDropSamples];
uint8_t drop_next;
uint8_t drop_witness = 0xFF; // the witness read at the last sample (0xFF: none yet)
} // namespace
uint8_t speed_stop_seen;

// The witness whose speed is read now: the wheel sensor, or the tractor's
// speed it gives.
static uint8_t witness_read(const TractorSpeed& t) {
  return SpeedSource_uses_sensor ? uint8_t(SPEED_WITNESS_SENSOR) : t.from;
}

// Another witness of the speed than the one read (not set aside) reads
// clearly faster now: the fall is the one read's own.
static bool others_hold(float now_kmh) {
  const TractorSpeed t = tractor_speed();
  const uint8_t read = witness_read(t);
  for (uint8_t w = 0; w < SPEED_WITNESSES; ++w) {
    const float mps = present_mps(w, t);
    if (w == read || mps < 0.0f || (SpeedCheck_excluded & SPEED_WITNESS_BIT(w))) continue;
    if (mps * 3.6f > now_kmh && !SPR_SpeedsAgree(mps * 3.6f, now_kmh)) return true;
  }
  return false;
}

void SPR_WatchSpeedDrop(void) {
  const float now = SpeedIsReversed ? 0.0f : SPR_SpeedNow_mps() * 3.6f;
  // Another witness read in place of one (set aside, or given way): the
  // speed read moves by their difference at once, no fall of the
  // tractor's; the samples start again from the new witness's speed.
  const uint8_t witness = witness_read(tractor_speed());
  if (witness != drop_witness && drop_witness != 0xFF)
    for (float& sample : drop_samples) sample = now;
  drop_witness = witness;
  // The slot to be written holds the sample of kDropSamples ticks ago; the
  // one after it that of one tick less.
  const float before = drop_samples[(drop_next + 1u) % kDropSamples];                  // 400 ms ago
  const float mid = drop_samples[(drop_next + 1u + kDropSamples / 2u) % kDropSamples]; // 200 ms ago
  drop_samples[drop_next] = now;
  drop_next = uint8_t((drop_next + 1u) % kDropSamples);
  if (!isfinite(now) || !isfinite(before)) return;
  const float falling = (before - now) / (0.1f * float(kDropSamples - 1u)); // km/h per s
  const float last_fall = isfinite(mid) ? (mid - now) / (0.1f * float(kDropSamples / 2u)) : 0.0f;
  const bool two_falls = now < mid && mid < before;
  const bool hard_fall = last_fall >= kHardFall;
  const float fall = hard_fall && last_fall > falling ? last_fall : falling;
  const float moment = two_falls || hard_fall ? now - fall * kReadingLagS : now;
  const bool below = now < diag.MinWorkingSpeed;
  const float band = 1.0f + float(max_lha_setvalue_deviation) / 100.0f;
  const float rate_now = moment > 0.1f ? facevalue_l_ha_f * speed_f / moment : facevalue_l_ha_f > 0.0f ? 1e9f : 0.0f;
  const bool braking = (two_falls || hard_fall) && fall >= kHardFall;
  const bool stopping = braking && moment - fall * kStopHorizonS < diag.MinWorkingSpeed &&
                        rate_now > displayed_set_value_l_ha_f * band && !others_hold(now);
  const bool stays = speed_stop_seen && (below || falling > 0.0f);
  const uint8_t seen = (controlling_bool && (below || stopping)) || stays ? 1 : 0;
  if (seen == speed_stop_seen) return;
  speed_stop_seen = seen;
  speed_class();
}
