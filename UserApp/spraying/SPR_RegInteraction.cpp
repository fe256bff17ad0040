// Combined pressure/flow regulation (SPR_RegInteraction.h): plausibility of
// the pressure sensor against the flowmeter and of the flowmeter against
// the flow the nozzles give at the measured pressure, the regulation mode
// switched on four consecutive projection results, the blend of the two
// flows within the band around the threshold, the operator's button and
// settings, the display markers and the debug frames (PDU formats 0xDC and
// 0xDD). Guard: the face-value calls run in the spraying task under
// resource 20; the operator-interface handlers (process task) take
// resource 20 around each settings write.
#include "SPR_RegInteraction.h"

#include <math.h>
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "SPR_FaceValues.h"
#include "SPR_Hooks.h"
#include "SPR_SensorCheck.h"
#include "SPR_Regulation.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "UI_MaskBlocks.h"
#include "Units.h"
#include "cmx_checked_locks.h"
#include "UI_PoolNames.h"

uint8_t RInter_option_bool, RInter_option_activation_bool, RInter_debugging_activation_bool;
uint8_t RInter_Regulation_Mode_b;
uint8_t RInter_Pressure_sensor_range_b = RINTER_RANGE_OFF, RInter_Flowmeter_range_b = RINTER_RANGE_OFF,
        RInter_Pressure_sensor_range_old_b = RINTER_RANGE_OFF, RInter_Flowmeter_range_old_b = RINTER_RANGE_OFF;
uint8_t RInter_default_pressure_sensor_count_b, RInter_default_flowmeter_count_b, RInter_RegMode_pressure_count_b,
    RInter_RegMode_flowmeter_count_b;
uint8_t RInter_faceValue_Pres_factor_b = 100, RInter_faceValue_Flowmeter_factor_b;
float RInter_flow_projection_f;

namespace {

constexpr uint8_t kOption = 0x01, kActivated = 0x02, kDebug = 0x80;
constexpr uint8_t kImplausibleAfter = 5; // consecutive failed checks
constexpr uint8_t kSwitchAfter = 4;      // consecutive projection results
constexpr uint8_t kDebugFlows = 0xDC, kDebugMode = 0xDD;
constexpr uint16_t kObjects[3] = {UI_OBJ_RINTER_ACTIVE, UI_OBJ_RINTER_1, UI_OBJ_RINTER_2};
constexpr uint8_t kModeBlock = 74, kFlowmeterBlock = 75, kPressureBlock = 76;
constexpr uint8_t kBlocks[3] = {kModeBlock, kFlowmeterBlock, kPressureBlock};
constexpr uint16_t kProtectedThreshold = 2306;

float threshold() { return diag.Regulation_Interaction_flow_threshold_f; }
uint8_t tolerance() { return diag.Regulation_Interaction_flow_tolerance_b; }

void set_weights(uint8_t pressure) {
  RInter_faceValue_Pres_factor_b = pressure;
  RInter_faceValue_Flowmeter_factor_b = uint8_t(100u - pressure);
}

void debugging_message(uint16_t value_1, uint16_t value_2, uint16_t error_flow, uint8_t message) {
  if (!RInter_option_bool || !RInter_debugging_activation_bool) return;
  _iso_frame f;
  memset(&f, 0, sizeof f);
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Format = message;
  f.PDU_Specific = 0xFF;
  f.EDP_DP = 0;
  f.Priority = 7;
  f.dlc = 8;
  f.Bus_ID = 0;
  f.msg_type = EXTERNAL_MESSAGE;
  uint8_t* d = f._data;
  if (message == kDebugFlows) {
    d[0] = uint8_t(value_1), d[1] = uint8_t(value_1 >> 8);
    d[2] = uint8_t(value_2), d[3] = uint8_t(value_2 >> 8);
    d[4] = RInter_Pressure_sensor_range_b;
    d[5] = RInter_Flowmeter_range_b;
    d[6] = uint8_t(error_flow), d[7] = uint8_t(error_flow >> 8);
  } else {
    const uint16_t projection = uint16_t(RInter_flow_projection_f * 10.0f);
    d[0] = RInter_Regulation_Mode_b;
    d[2] = RInter_faceValue_Flowmeter_factor_b;
    d[3] = RInter_faceValue_Pres_factor_b;
    d[4] = uint8_t(projection), d[5] = uint8_t(projection >> 8);
  }
  (void)PROC_SendToBridge(reinterpret_cast<uint8_t*>(&f));
}

// A float of the packed settings record, written under resource 20 and saved.
void store_threshold(float v) {
  {
    ResourceGuard lock(SPR_RESOURCE);
    memcpy(&diag.Regulation_Interaction_flow_threshold_f, &v, sizeof v);
  }
  (void)DIAG_SaveVariable(&diag.Regulation_Interaction_flow_threshold_f, sizeof v);
}

void block(uint8_t entry, bool active) {
  uint8_t& b = GlobalMaskBlock_StateTable[entry];
  b = active ? uint8_t(b | 0x10u) : uint8_t(b & ~0x10u);
}

} // namespace

void RInter_activation(uint8_t p_allowed) {
  if (p_allowed == 1 && (diag.Regulation_Interaction_ConfigBits & kOption)) {
    RInter_option_bool = 1;
    RInter_option_activation_bool = (diag.Regulation_Interaction_ConfigBits & kActivated) ? 1 : 0;
  } else {
    RInter_option_bool = RInter_option_activation_bool = 0;
  }
}

void RInter_Init_Range_value(void) {
  if (RInter_option_bool) {
    RInter_Pressure_sensor_range_b = RInter_Flowmeter_range_b = 1;
    RInter_Regulation_Mode_b = RINTER_MODE_PRESSURE;
    RInter_debugging_activation_bool = (diag.Regulation_Interaction_ConfigBits & kDebug) ? 1 : 0;
    if (tolerance() < 5 || tolerance() > 50) diag.Regulation_Interaction_flow_tolerance_b = 20; // not saved
    const float t = threshold();
    if (!(t >= 1.0f && t <= 50.0f)) diag.Regulation_Interaction_flow_threshold_f = 20.0f;
  } else {
    RInter_Pressure_sensor_range_b = RInter_Flowmeter_range_b = RINTER_RANGE_OFF;
    RInter_Regulation_Mode_b = 0;
  }
  RInter_default_pressure_sensor_count_b = RInter_default_flowmeter_count_b = 0;
  RInter_RegMode_pressure_count_b = RInter_RegMode_flowmeter_count_b = 0;
  RInter_Pressure_sensor_range_old_b = RINTER_RANGE_OFF;
  set_weights(100);
}

uint8_t RInter_option_value(void) { return RInter_option_bool ? 1 : 0; }
uint8_t RInter_option_activation_value(void) { return RInter_option_activation_bool ? 1 : 0; }
uint8_t RInter_Give_RegMode(void) { return RInter_Regulation_Mode_b; }

namespace {

// 1. The pressure sensor against the pressure the flowmeter implies.
void check_pressure_sensor(uint8_t spraying_ON, float qf, float thr, float p_pressure) {
  if (spraying_ON) {
    const float k = float(Boom_nozzle_coef_current) * flow_density_factor / 10000.0f;
    // A nozzle coefficient of 0 implies no pressure: nothing to compare (no division).
    const bool low = k > 0.0f && qf > thr && p_pressure <= 0.4f * (qf / k) * (qf / k);
    if (low) {
      if (RInter_default_pressure_sensor_count_b >= kImplausibleAfter - 1)
        RInter_Pressure_sensor_range_b = RINTER_RANGE_DEFECT;
      else
        ++RInter_default_pressure_sensor_count_b;
    } else {
      RInter_default_pressure_sensor_count_b = 0;
      RInter_Pressure_sensor_range_b = 1;
    }
  } else {
    RInter_default_pressure_sensor_count_b = 0;
    RInter_Pressure_sensor_range_b = 1;
  }
}

// 2. The flowmeter against the flow at the measured pressure; returns the
// deviation in percent.
float check_flowmeter(uint8_t spraying_ON, float qp, float qf) {
  float d = 0.0f;
  if (spraying_ON && RInter_Pressure_sensor_range_b != RINTER_RANGE_DEFECT) {
    if (qp == 0.0f) {
      RInter_Flowmeter_range_b = 1;
    } else {
      d = fabsf(qp - qf) * 100.0f / qp;
      if (d >= float(tolerance())) {
        if (RInter_default_flowmeter_count_b >= kImplausibleAfter - 1)
          RInter_Flowmeter_range_b = RINTER_RANGE_DEFECT;
        else
          ++RInter_default_flowmeter_count_b;
      } else {
        RInter_default_flowmeter_count_b = 0;
        RInter_Flowmeter_range_b = 1;
      }
    }
  } else {
    RInter_Flowmeter_range_b = 1;
  }
  return d;
}

// 3. to 6. The sensors' bands around the threshold and the weights of the
// two regulations.
void weigh(uint8_t Regulation_state, float qp, float qf, float thr) {
  const float h = float(tolerance()) / 200.0f * thr, up = thr + h, down = thr - h;
  auto band = [&](float q) { return uint8_t(q > up ? 3 : q > down ? 2 : 1); };
  if (RInter_Pressure_sensor_range_b != RINTER_RANGE_DEFECT) RInter_Pressure_sensor_range_b = band(qp);
  if (RInter_Flowmeter_range_b != RINTER_RANGE_DEFECT) RInter_Flowmeter_range_b = band(qf);
  // 4. The projection forces a weight inside the band.
  uint8_t forced = 0; // 1 flowmeter, 2 pressure
  if (Regulation_state == 0 && RInter_Pressure_sensor_range_b == 2 && RInter_flow_projection_f > down &&
      RInter_flow_projection_f < up)
    forced = RInter_flow_projection_f > thr ? 1 : 2;
  // 5., 6. The weights.
  if (Regulation_state == 0) {
    if (RInter_Flowmeter_range_b == RINTER_RANGE_DEFECT) {
      set_weights(100);
    } else {
      switch (RInter_Pressure_sensor_range_b) {
      case 1:
        set_weights(100);
        break;
      case 2:
        if (thr < 0.1f || tolerance() == 0) {
          set_weights(100);
        } else if (forced) {
          set_weights(forced == 1 ? 0 : 100);
        } else {
          // 0 at the band's bottom, 50 at the threshold, 100 at its top.
          const int32_t percent_of_percent = 10000; // not an object id: 100 % of 100 %
          int32_t w =
              int32_t(qp * 10000.0f / (float(tolerance()) * thr)) + 50 - percent_of_percent / int32_t(tolerance());
          w = w < 0 ? 0 : w > 100 ? 100 : w;
          set_weights(uint8_t(100 - w));
        }
        break;
      default: // implausible or above the band
        set_weights(0);
        break;
      }
    }
  } else {
    set_weights(RInter_Pressure_sensor_range_b != RINTER_RANGE_DEFECT ? 100 : 0);
  }
}
} // namespace

void RInter_Flow_Range(uint8_t spraying_ON, float flow_from_pressure, float flow_from_flowmeter, float p_pressure,
                       uint8_t Regulation_state) {
  if (!RInter_option_bool) return;
  const float qp = flow_from_pressure * 60.0f, qf = flow_from_flowmeter * 60.0f;
  const float thr = threshold();
  check_pressure_sensor(spraying_ON, qf, thr, p_pressure);
  const float d = check_flowmeter(spraying_ON, qp, qf);
  weigh(Regulation_state, qp, qf, thr);
  // 7.
  debugging_message(uint16_t(qp * 10.0f), uint16_t(qf * 10.0f), uint16_t(d * 10.0f), kDebugFlows);
}

uint8_t RInter_Projection_test(float set_value_mirror_f, float speed_mirror_f, float width_mirror_f) {
  RInter_flow_projection_f = set_value_mirror_f / 10000.0f * speed_mirror_f * width_mirror_f * 60.0f;
  if (!isfinite(RInter_flow_projection_f)) RInter_flow_projection_f = 0.0f;
  uint8_t r = RInter_flow_projection_f > threshold() ? RINTER_MODE_FLOWMETER : RINTER_MODE_PRESSURE;
  if (r == RINTER_MODE_PRESSURE && RInter_Pressure_sensor_range_b == RINTER_RANGE_DEFECT) r = RINTER_MODE_FLOWMETER;
  if (r == RINTER_MODE_FLOWMETER && RInter_Flowmeter_range_b == RINTER_RANGE_DEFECT) r = RINTER_MODE_PRESSURE;
  return r;
}

void RInter_Projection_choice(float set_value_mirror_f, float speed_mirror_f, float width_mirror_f,
                              uint8_t Regulation_state) {
  if (!RInter_option_bool) return;
  const uint8_t r = RInter_Projection_test(set_value_mirror_f, speed_mirror_f, width_mirror_f);
  if (Regulation_state == 0) {
    if (RInter_Regulation_Mode_b == RINTER_MODE_PRESSURE) {
      RInter_RegMode_flowmeter_count_b = 0;
      if (r == RINTER_MODE_FLOWMETER) {
        if (++RInter_RegMode_pressure_count_b >= kSwitchAfter) {
          RInter_RegMode_pressure_count_b = 0;
          RInter_Regulation_Mode_b = RINTER_MODE_FLOWMETER;
        }
      } else {
        RInter_RegMode_pressure_count_b = 0;
      }
    } else {
      RInter_RegMode_pressure_count_b = 0;
      if (r == RINTER_MODE_PRESSURE) {
        if (++RInter_RegMode_flowmeter_count_b >= kSwitchAfter) {
          RInter_RegMode_flowmeter_count_b = 0;
          RInter_Regulation_Mode_b = RINTER_MODE_PRESSURE;
        }
      } else {
        RInter_RegMode_flowmeter_count_b = 0;
      }
    }
  } else {
    RInter_Regulation_Mode_b =
        RInter_Pressure_sensor_range_b != RINTER_RANGE_DEFECT ? RINTER_MODE_PRESSURE : RINTER_MODE_FLOWMETER;
  }
  debugging_message(0, 0, 0, kDebugMode);
}

void RInter_FlowmeterNotAvailable(void) {
  if (!RInter_option_bool) return;
  // No reading is no plausible reading: the flowmeter counts as defective
  // at once (not after five comparisons with a flow of 0) and the
  // regulation follows the pressure.
  RInter_Flowmeter_range_b = RINTER_RANGE_DEFECT;
  RInter_default_flowmeter_count_b = kImplausibleAfter - 1;
  RInter_RegMode_pressure_count_b = RInter_RegMode_flowmeter_count_b = 0;
  RInter_Regulation_Mode_b = RINTER_MODE_PRESSURE;
  set_weights(100);
}

float RInter_define_FaceValue(float Pressure_l_min_f, float Flowmeter_l_min_f) {
  if (!RInter_option_bool) return 0.0f;
  return Flowmeter_l_min_f * float(RInter_faceValue_Flowmeter_factor_b) / 100.0f +
         Pressure_l_min_f * float(RInter_faceValue_Pres_factor_b) / 100.0f;
}

void RInter_ProcessButton(uint8_t parKeyCode, uint8_t) {
  if (parKeyCode != RINTER_BUTTON) return;
  uint8_t bits;
  {
    ResourceGuard lock(SPR_RESOURCE);
    RInter_option_activation_bool = RInter_option_activation_bool ? 0 : 1;
    bits = uint8_t(RInter_option_activation_bool ? diag.Regulation_Interaction_ConfigBits | kActivated
                                                 : diag.Regulation_Interaction_ConfigBits & ~kActivated);
  }
  (void)DIAG_SaveByte(&diag.Regulation_Interaction_ConfigBits, bits);
  (void)LOG_AppendText(RInter_option_activation_bool ? "Activates Combined Press/Flow Regulation"
                                                     : "Deactivates Combined Press/Flow Regulation");
  for (uint16_t o : kObjects) (void)(RInter_option_activation_bool ? VT_ShowObject(o) : VT_HideObject(o));
}

void RInter_rcv_value(uint32_t p_Value, uint16_t p_Value_ID) {
  if (p_Value_ID == RINTER_TOLERANCE_ID) {
    if (SPR_OperatorParameters().input_protected(kProtectedThreshold)) {
      (void)VT_ChangeNumericValue(RINTER_TOLERANCE_ID, tolerance());
      (void)ALARM_SetAlarmRequestState(ALARM_PARAMETERS_PROTECTED, 1);
      return;
    }
    if (p_Value < 5 || p_Value > 50) return;
    {
      ResourceGuard lock(SPR_RESOURCE);
      diag.Regulation_Interaction_flow_tolerance_b = uint8_t(p_Value);
    }
    (void)LOG_AppendText("F/P interaction, tolerance= %u", unsigned(p_Value));
    (void)DIAG_SaveVariable(&diag.Regulation_Interaction_flow_tolerance_b, 1);
  } else if (p_Value_ID == RINTER_THRESHOLD_ID) {
    float v = threshold();
    const uint8_t accepted = unitsGetNumericValue(RINTER_THRESHOLD_UNITS, &v, p_Value);
    if (SPR_OperatorParameters().input_protected(kProtectedThreshold)) {
      unitsChangeNumericValue(RINTER_THRESHOLD_UNITS, threshold());
      (void)ALARM_SetAlarmRequestState(ALARM_PARAMETERS_PROTECTED, 1);
      return;
    }
    if (!accepted) return;
    store_threshold(v);
    (void)LOG_AppendText("F/P interaction, tolerance= %s", FloatToString(v));
  }
}

void RInter_update_parameter_value(void) {
  if (!RInter_option_bool) return;
  (void)VT_ChangeNumericValue(RINTER_TOLERANCE_ID, tolerance());
  unitsChangeNumericValue(RINTER_THRESHOLD_UNITS, threshold());
}

void RInter_update_default_information(void) {
  if (RInter_option_activation_bool) {
    block(kModeBlock, controlling_bool && RInter_Regulation_Mode_b != RINTER_MODE_FLOWMETER);
    if (RInter_Pressure_sensor_range_b != RInter_Pressure_sensor_range_old_b) {
      RInter_Pressure_sensor_range_old_b = RInter_Pressure_sensor_range_b;
      block(kPressureBlock, RInter_Pressure_sensor_range_b == RINTER_RANGE_DEFECT);
    }
    RInter_Flowmeter_range_old_b = RInter_Flowmeter_range_b;
  } else {
    for (uint8_t e : kBlocks) GlobalMaskBlock_StateTable[e] &= 0x01u;
    RInter_Pressure_sensor_range_old_b = RInter_Flowmeter_range_old_b = RINTER_RANGE_OFF;
  }
  // The flowmeter's mark: its range judged defective, or the flow shown and
  // counted estimated without it (SPR_FaceValues.h); no mark on a flow that
  // nothing estimates while the boom sprays (shown as not known).
  const bool estimated = !controlling_bool || SPR_FlowKnown();
  block(kFlowmeterBlock, (RInter_option_activation_bool && RInter_Flowmeter_range_b == RINTER_RANGE_DEFECT) ||
                             ((flowmeter_lost || flowmeter_defective || flowmeter_implausible) && estimated));
}
