// Fan control, pressure increase and air-tunnel angle (SPR_FanControl.h);
// on a machine whose fans carry the spray, no section sprays without them.
// Guards: the fan power and its ramp run in the process task (the operator
// interface's cyclic operations), which also runs the operator's fan keys
// (they change FanControl_Mode, the power, offset and ramp), and read the
// forward speed under resource 20; the fan options, the pressure increase
// and the air-tunnel angle run in the spraying task under resource 20.
// Fan outputs are switched through the hardware task (emulated keys) or
// set with HW_SetPWMValue.
#include "SPR_FanControl.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_Hard.h"
#include "CL_VtServices.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_Hooks.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_Rotation.h"
#include "SPR_Tank.h"
#include "UI_MaskBlocks.h"
#include "Units.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "SPR_ValveDrive.h"
#include "UI_Diag.h"
#include "CL_Log.h"
#include "SPR_Hooks.h"
#include "UI_ProcessCyclic.h"
#include "cmx_checked_locks.h"
#include "UI_PoolNames.h"

// State of this module that its neighbours read (extern in their headers).
uint8_t FanControl_Mode;

// FAN_RIGHT_ON_OFF, FAN_MIDDLE_ON_OFF, FAN_LEFT_ON_OFF and the operator's key of each.
const Fan_output Fan_output_function[3] = {{36, 0x32}, {76, 0x2D}, {37, 0x31}};
// Indexed like Fan_output_function. FAN_STATE_ON is this module's own record of the output,
// flipped with each emulated key and not read back; the OPERATOR bits remember what the operator's
// key last asked.
uint8_t Fan_options_state[3];
uint8_t Fan_state_linked_to_bypass, Fan_state_linked_to_section,
    Fan_wrong_config; // Fan_trigger_config_alarm: SPR_Task.cpp
// 0xFFFF (kNone) marks a function that is not configured, here and for the indices below.
uint16_t IncreasePressure_FctIdx = 0xFFFFu;
uint8_t user_boost_pressure_regulation_option, user_boost_pressure_regulation_option_variant;
uint8_t actual_wind_tunnel_angle;
uint8_t actual_wind_tunnel_power;
// troncated_offset_wind_tunnel_power is the part of the offset that still fits once the power is
// limited to 5..100 %: level 90 with offset 20 gives power 100 and 10 here.
int8_t offset_wind_tunnel_power, troncated_offset_wind_tunnel_power, edit_offset_wind_tunnel_power_timeout;
// The ramp's position in tenths of a percent; 0 means no ramp runs. The step is in percent, and
// each run of Process_FanRamp adds twice its number in tenths: 30 moves the ramp on by 6 %.
uint16_t FanControl_StartRamp, FanControl_StartRamp_PerCent_Step;
uint16_t Wind_Tunnel_Idx = 0xFFFFu, Stiring_Level_Idx = 0xFFFFu, FanOutput_Idx = 0xFFFFu;

namespace {

constexpr uint16_t kNone = 0xFFFFu;
// Hardware functions.
constexpr uint16_t FAN_OUTPUT = 264; // FAN, the fans' power (PWM)
constexpr uint16_t FAN_INCR = 10, FAN_DECR = 11;
constexpr uint16_t INCREASE_PRESSURE = 196, USER_BOOST = 1100, WIND_TUNNEL_ANGLE = 569;
// Bits of FanControl_Mode above the preset in its low four bits. 0xFF stands for no fan control
// and has kFanOn set too, so it must be ruled out before that bit is tested.
constexpr uint8_t kFanOn = 0x10, kEditOffset = 0x80, kAutomatic = 3;
constexpr uint8_t kIncreaseBlock = 224, kBoostBlock = 225;

bool configured(uint16_t f) { return HW_IsFunctionConfigured(f) != kNone; }

// A toggle, not a set: callers test on() first where they want a definite state. Key and bit must
// change together, or the record runs opposite to the output.
void toggle_fan(uint8_t i) {
  Sprayer_EmulateSoftkey(1, Fan_output_function[i].function);
  Fan_options_state[i] ^= FAN_STATE_ON;
}
bool present(uint8_t i) { return (Fan_options_state[i] & FAN_STATE_PRESENT) != 0; }
bool on(uint8_t i) { return (Fan_options_state[i] & FAN_STATE_ON) != 0; }

// The fan's sections, cut to those the boom has: 5 sections keep the bits 0x1F. 32 sections are
// handled apart because shifting a 32-bit 1 by 32 is undefined.
uint32_t sections_of(uint8_t i) {
  uint32_t m;
  memcpy(&m, &diag.Fan_section_mask[i], sizeof m);
  const uint32_t existing = anz_teilbreiten_total_b >= 32 ? 0xFFFFFFFFu : (1u << anz_teilbreiten_total_b) - 1u;
  return m & existing;
}

// An open section counts for the fans while it is also set in both other masks; one open at a zero
// rate asks for no air.
uint32_t sprayed(uint32_t active) { return active & NonNullRateSectionsMask & TELDRIX_SectionMask; }

// Moves the 0x10 mark to one of the two work mask blocks and takes it from the other, whose bit
// 0x01 is kept.
void blocks(bool increase) {
  uint8_t& inc = WorkMaskBlock_StateTable[kIncreaseBlock];
  uint8_t& boost = WorkMaskBlock_StateTable[kBoostBlock];
  if (increase) {
    inc = uint8_t(inc | 0x10u);
    boost &= 0x01u;
  } else {
    inc &= 0x01u;
    boost = uint8_t(boost | 0x10u);
  }
}

void boost_off() { user_boost_pressure_regulation_option_active = user_boost_pressure_regulation_phase = 0; }

// isnormal() is false for 0 as well as for NaN, infinity and subnormal values, so a stored 0 also
// gives the substitute.
float normal_or(float v, float otherwise) { return isnormal(v) ? v : otherwise; }

} // namespace

// ---------------------------------------------------------------- start-up

void Fan_startup(void) {
  // Looked up before the early returns below, so the indices are valid on a machine without fan
  // power control too; air_lost_output relies on FanOutput_Idx.
  Wind_Tunnel_Idx = HW_IsFunctionConfigured(WIND_TUNNEL_ANGLE);
  Stiring_Level_Idx = HW_IsFunctionConfigured(FN_STIRING_LEVEL);
  FanOutput_Idx = HW_IsOutFunctionConfigured(FAN_OUTPUT);
  if (!configured(FAN_OUTPUT)) {
    FanControl_Mode = 0xFF;
    return;
  }
  // Preset 3 (power by speed) is accepted with its option bit set; without it a stored 3 falls
  // back to 0, which leaves the fan control off.
  const bool automatic = (diag.FanControl_Options & 0x01u) != 0;
  if (diag.FanControl_CurrentPreset > (automatic ? 3 : 2)) diag.FanControl_CurrentPreset = 0;
  const uint8_t preset = diag.FanControl_CurrentPreset;
  if (preset < 1 || preset > 3) {
    FanControl_Mode = 0xFF;
    return;
  }
  if (configured(FAN_INCR) && configured(FAN_DECR)) (void)HW_SetPWMValue(FAN_OUTPUT, 0, 0);
  // Working copies.
  if (diag.FanControl_Preset1_Level < 4 || diag.FanControl_Preset1_Level > 100) diag.FanControl_Preset1_Level = 40;
  if (diag.FanControl_Preset2_Level < 4 || diag.FanControl_Preset2_Level > 100) diag.FanControl_Preset2_Level = 70;
  FanControl_Mode = preset;
  // The automatic preset starts at the mean of both levels (40 and 70 give 55) until
  // Process_FanControl_by_Speed works out the first value from the speed.
  actual_wind_tunnel_power = preset == 1 ? diag.FanControl_Preset1_Level
                             : preset == 2
                                 ? diag.FanControl_Preset2_Level
                                 : uint8_t((diag.FanControl_Preset1_Level + diag.FanControl_Preset2_Level) / 2);
  offset_wind_tunnel_power = troncated_offset_wind_tunnel_power = 0;
  FanControl_StartRamp = 0;
  FanControl_StartRamp_PerCent_Step =
      diag.FanControl_StartRamp >= 10 && diag.FanControl_StartRamp <= 100 ? diag.FanControl_StartRamp : 30;
  Printf("\r\n fan ramp%% = %u", unsigned(FanControl_StartRamp_PerCent_Step));
  if (preset == kAutomatic) {
    // Repairs the stored speed band and writes it back. The upper limit ends at least 1 above the
    // lower: low 18 with high 15 becomes 18 to 28, so the interpolation has a band to work on.
    float low = diag.FanControl_LowSpeed, high = diag.FanControl_HighSpeed;
    if (!isnormal(low) || low > 20.0f) low = 5.0f;
    if (!isnormal(high) || high < 5.0f || high > 40.0f) high = 15.0f;
    if (high < low + 1.0f) high = low + 10.0f;
    diag.FanControl_LowSpeed = low;
    diag.FanControl_HighSpeed = high;
  }
}

// ---------------------------------------------------------------- fan power

void Process_FanControl_by_Speed(void) {
  // Masking the low four bits lets the automatic mode be recognised with the fan on or an offset
  // being edited; 0xFF gives 15 and leaves here.
  if ((FanControl_Mode & 0x0Fu) != kAutomatic) return;
  float v;
  {
    // Held just for the copy: the rest works on v, so one run uses a single speed throughout.
    ResourceGuard lock(SPR_RESOURCE);
    v = troncated_speed_f;
  }
  const int p1 = diag.FanControl_Preset1_Level, p2 = diag.FanControl_Preset2_Level;
  const float low = normal_or(diag.FanControl_LowSpeed, 0.0f), high = normal_or(diag.FanControl_HighSpeed, 0.0f);
  // Kept because the ramp below starts from the power that applied before this run.
  const uint8_t old = actual_wind_tunnel_power;
  int8_t r;
  // Below the band the first level, above it the second, between them a straight line: levels 40
  // and 70 over 5 to 15 give 55 at a speed of 10.
  if (v < low)
    r = int8_t(p1);
  else if (v > high)
    r = int8_t(p2);
  else if (high > low) // a band of no width (both limits equal) takes the upper level, no division by 0
    r = int8_t(p1 + int(float(p2 - p1) * (v - low) / (high - low)));
  else
    r = int8_t(p2);
  // Summed as int, so the limits are tested before the value is narrowed. At level 10 with offset
  // -10 the sum is 0: the power becomes 5 and the offset that took effect -5.
  const int t = offset_wind_tunnel_power + r;
  if (t > 100) {
    actual_wind_tunnel_power = 100;
    troncated_offset_wind_tunnel_power = int8_t(100 - r);
  } else if (t < 5) {
    actual_wind_tunnel_power = 5;
    troncated_offset_wind_tunnel_power = int8_t(5 - r);
  } else {
    actual_wind_tunnel_power = uint8_t(t);
    troncated_offset_wind_tunnel_power = offset_wind_tunnel_power;
  }
  // The output itself is written by Process_FanRamp, so a change of power reaches it through a
  // ramp seeded with the old power in tenths. If the new power is not above the old, that ramp
  // ends in its first run and writes the new level.
  if ((FanControl_Mode & kFanOn) && FanControl_StartRamp == 0 &&
      int(actual_wind_tunnel_power) + 2 * int(FanControl_StartRamp_PerCent_Step) > int(old))
    FanControl_StartRamp = uint16_t(old * 10u);
  // Counted in runs of this function; 0 means no edit is pending, so the display is put back once,
  // when the count reaches 0.
  if (edit_offset_wind_tunnel_power_timeout > 0 && --edit_offset_wind_tunnel_power_timeout == 0) {
    FanControl_Mode = uint8_t(FanControl_Mode & ~kEditOffset);
    (void)VT_HideObject(UI_OBJ_FAN_OFFSET_1);
    (void)VT_HideObject(UI_OBJ_FAN_OFFSET_2);
    (void)VT_ShowObject(UI_OBJ_FAN_LEVEL_1);
    (void)VT_ShowObject(UI_OBJ_FAN_LEVEL_2);
    if (!SPR_OperatorLayout().work_grid_holds(UI_OBJ_FAN_GRID_CELL)) {
      (void)VT_HideObject(UI_OBJ_FAN_EDIT_FRAME);
      (void)VT_ShowObject(UI_OBJ_FAN_FRAME);
    }
    (void)VT_ControlAudio(1, 800, 1000, 100); // not an object id: 800 Hz
  }
}

// Advances a running ramp by one step and writes the fan output. The PWM value runs in a straight
// line from ten times the opening offset at 0 % to ten times the maximum opening at 100 %: offsets
// 20 and 80 at 50 % give 200 + 300 = 500.
void Process_FanRamp(void) {
  if (FanControl_StartRamp == 0) return;
  const int o = diag.FanControl_PWM_OpeningOffset, m = diag.FanControl_PWM_MaxOpeningOffset;
  const int p = actual_wind_tunnel_power;
  FanControl_StartRamp = uint16_t(FanControl_StartRamp + 2u * FanControl_StartRamp_PerCent_Step);
  int pwm;
  // Target reached or passed: the ramp is ended and the output computed from the target itself, so
  // a step that overshoots does not show. At a target of 55, a ramp at 550 steps to 610 and ends
  // at 55.
  if (FanControl_StartRamp / 10 >= p) {
    FanControl_StartRamp = 0;
    pwm = o * 10 + (m - o) * p / 10;
  } else {
    pwm = o * 10 + (FanControl_StartRamp / 10) * (m - o) / 10;
  }
  (void)HW_SetPWMValue(FAN_OUTPUT, uint16_t(pwm < 0 ? 0 : pwm), 0);
  (void)HW_SignalOutputUpdateEvent();
}

// ---------------------------------------------------------------- fan options

void Fan_options_init(void) {
  // All links are cleared first and set again after the checks pass; with a wrong configuration
  // both stay 0 and no automatic switching takes place.
  Fan_state_linked_to_bypass = Fan_state_linked_to_section = Fan_trigger_config_alarm = Fan_wrong_config = 0;
  // With neither option bit set the fans are linked to nothing, but their keys still switch them.
  if (!(diag.Fan_options & 0x03u)) return;
  bool wrong = false;
  for (uint8_t i = 0; i < 3; ++i) {
    Fan_options_state[i] = FAN_STATE_PRESENT;
    const uint16_t index = HW_IsFunctionConfigured(Fan_output_function[i].function);
    if (index == kNone) {
      Fan_options_state[i] = 0;
      continue;
    }
    FunctionConfig row;
    // Copied out of the stored table; an index beyond it falls back to row 0 so the read stays
    // inside.
    memcpy(&row, &diag.FctTable[index < DIAG_FUNCTION_ROWS ? index : 0], sizeof row);
    // One fan's row with either of these bits set in a port word makes the whole configuration
    // wrong, not just that fan's.
    if (((row.PortDef1 | row.PortDef2 | row.PortDef3) & 0x600u) != 0) wrong = true;
  }
  if (!wrong) {
    // Bit 0x02 (link to sections) wins over bit 0x01 (link to the valves) when both are set.
    if (diag.Fan_options & 0x02u) {
      for (uint8_t i = 0; i < 3; ++i) {
        uint32_t m;
        memcpy(&m, &diag.Fan_section_mask[i], sizeof m);
        // Bits beyond the boom's sections are removed from the stored mask first, so leftovers
        // cannot count as an overlap below.
        m &= SectionsFullBitMask;
        memcpy(&diag.Fan_section_mask[i], &m, sizeof m);
      }
      // Each section may belong to one present fan at most: masks 0x0F and 0x18 share bit 3 and
      // are refused, since two fans could otherwise disagree about it.
      for (uint8_t i = 0; i < 3; ++i)
        for (uint8_t j = uint8_t(i + 1); j < 3; ++j)
          if (present(i) && present(j) && (diag.Fan_section_mask[i] & diag.Fan_section_mask[j])) wrong = true;
      if (!wrong) Fan_state_linked_to_section = 1;
    } else if (HW_IsOutFunctionConfigured(MAIN_VALVE) != kNone || HW_IsOutFunctionConfigured(BYPASS_VALVE) != kNone) {
      Fan_state_linked_to_bypass = 1;
    } else {
      wrong = true;
    }
  }
  if (wrong) Fan_trigger_config_alarm = Fan_wrong_config = 1;
}

// Switches the fans by event: the operator's three keys; 2 and 3 start and stop all fans linked to
// the valves; 4 follows the sections as they open and close; 5 follows controlling_bool. Because
// toggle_fan inverts, each automatic branch checks on() first, and no automatic start happens with
// the boom at its critical height.
void Fan_options_management(uint8_t event) {
  // Event 4 works on the difference of these two, so it must come while ActiveSectionsMask_old
  // still holds the state before the change.
  const uint32_t s = sprayed(ActiveSectionsMask), s_old = sprayed(ActiveSectionsMask_old);
  switch (event) {
  case 0x2D:
  case 0x31:
  case 0x32:
    for (uint8_t i = 0; i < 3; ++i) {
      if (Fan_output_function[i].key != event) continue;
      // Noted before the toggle, while on() still tells the old state: a key that stops the fan
      // sets OPERATOR_OFF, which keeps event 4 from starting it again. The key toggles the fan
      // even when nothing is linked.
      if (present(i) && !Fan_wrong_config && (Fan_state_linked_to_section || Fan_state_linked_to_bypass)) {
        if (on(i))
          Fan_options_state[i] = uint8_t((Fan_options_state[i] | FAN_STATE_OPERATOR_OFF) & ~FAN_STATE_OPERATOR_ON);
        else
          Fan_options_state[i] = uint8_t((Fan_options_state[i] & ~FAN_STATE_OPERATOR_OFF) | FAN_STATE_OPERATOR_ON);
      }
      toggle_fan(i);
    }
    break;
  case 2:
  case 3:
    if (Fan_wrong_config || !Fan_state_linked_to_bypass) break;
    for (uint8_t i = 0; i < 3; ++i) {
      if (!present(i)) continue;
      if (event == 3 && on(i)) toggle_fan(i);
      if (event == 2 && !on(i) && !SPR_OperatorValues().boom_at_critical_height()) toggle_fan(i);
    }
    break;
  case 4:
    if (Fan_wrong_config || !Fan_state_linked_to_section) break;
    for (uint8_t i = 0; i < 3; ++i) {
      if (!present(i)) continue;
      const uint32_t mine = sections_of(i);
      // Sections that opened or closed since the last state. If a fan has both in one event, the
      // opening decides and the fan is not stopped.
      const uint32_t came_on = mine & s & ~s_old, went_off = mine & s_old & ~s;
      if (came_on) {
        if ((s & mine) && !on(i) && !(Fan_options_state[i] & FAN_STATE_OPERATOR_OFF) &&
            !SPR_OperatorValues().boom_at_critical_height())
          toggle_fan(i);
      } else if (went_off) {
        // The fan stops with the last of its sections: with sections 2 and 3 on one fan, closing 2
        // alone leaves it running.
        if (!(s & mine) && on(i)) toggle_fan(i);
      }
    }
    break;
  case 5:
    if (Fan_wrong_config || !Fan_state_linked_to_section) break;
    for (uint8_t i = 0; i < 3; ++i) {
      if (!present(i)) continue;
      // The operator's choice lasts until the next event 5; after it the fan follows its sections
      // again.
      Fan_options_state[i] &= uint8_t(~(FAN_STATE_OPERATOR_ON | FAN_STATE_OPERATOR_OFF));
      if (controlling_bool) {
        if (!on(i) && (sections_of(i) & s) && !SPR_OperatorValues().boom_at_critical_height()) toggle_fan(i);
      } else if (on(i) && sections_of(i)) {
        // A fan with no sections assigned is not stopped here; it stays as its key left it.
        toggle_fan(i);
      }
    }
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------- the air the spray needs

namespace {

// The output of a lost member that leaves one of the sections `asked`
// without air (the fan's own valve, else the fans' power valve), 0 none.
uint16_t air_lost_output(uint32_t asked) {
  // Fans that are not linked, or are wrongly configured, are not taken as carrying the spray, so
  // their loss stops nothing.
  if (Fan_wrong_config || !(Fan_state_linked_to_section || Fan_state_linked_to_bypass)) return 0;
  asked &= SectionsFullBitMask;
  if (!asked) return 0;
  // The common power output comes first, as its loss takes the air from all fans, whichever
  // sections are asked.
  if (FanOutput_Idx != kNone && HW_IsOutputLost(FAN_OUTPUT)) return FAN_OUTPUT;
  for (uint8_t i = 0; i < 3; ++i) {
    if (!present(i) || !HW_IsOutputLost(Fan_output_function[i].function)) continue;
    // Linked to the valves, any lost fan counts; linked to sections, just one that serves a
    // section asked for.
    if (Fan_state_linked_to_bypass || (sections_of(i) & asked)) return Fan_output_function[i].function;
  }
  return 0;
}

// The sections a start may open: those open now and, under the task
// controller's section control, every section the operator has switched
// on (the task controller opens them as the field asks, maybe a moment
// after the start).
uint32_t sections_a_start_may_open(void) {
  const uint32_t switched = sections_perm_off & FoldConditionSectionsMask & OverwriteGPSSteeringMask;
  return ActiveSectionsMask | (GPS_Sections_Selection ? switched : 0u);
}

} // namespace

// Looks at the open sections alone: a lost fan whose sections are closed does not count here.
bool SPR_FansAirLost(void) { return air_lost_output(ActiveSectionsMask) != 0u; }

void SPR_FansAirCheck(void) {
  // Nothing to do in a stopped session, so the stop and its log entry are not repeated while it
  // stays stopped.
  if (spraying_session == SESSION_STOPPED || !SPR_FansAirLost()) return;
  (void)LOG_AppendText("Spraying stopped: the fans' valves are on a lost module");
  SessionControl(CTRL_FORCE_OFF);
}

// True means the start must not go ahead. It asks about more sections than the check while
// spraying does, so a start is refused before a section without air can be opened.
bool SPR_FansRefuseStart(void) {
  if (!air_lost_output(sections_a_start_may_open())) return false;
  SPR_AlarmTexts().lost_member_refused(); // its alarm shows again
  return true;
}

// ---------------------------------------------------------------- the fans' speed against their power

namespace {

constexpr uint16_t FAN_SPEED = 519;   // the fan's speed sensor
constexpr float kSlowShare = 0.75f;   // of the speed its power commands: a fan below it is too slow
constexpr uint8_t kSlowChecks = 15;   // checks of 200 ms (3 s) below it before its sections shut
constexpr uint8_t kSettleChecks = 25; // checks (5 s) a fan is given to start or to reach a higher power ...
constexpr float kRisingRpm = 10.0f;   // ... while it speeds up by more than this a check
constexpr uint8_t kWatchedFans = 3;   // FanControl_speed_sensor_fan beyond the fans: all of them
const char* const kFanName[kWatchedFans] = {"Right", "Middle", "Left"};
// Carried from one SPR_FanSpeedCheck to the next: slow checks in a row, settling checks left, and
// the power and speed seen last.
uint8_t s_slow_checks, s_settle_checks = kSettleChecks, s_last_power;
float s_last_speed;

// "Left fan too slow (720 of 2400 1/min): sections 1,2,3 shut. ..."
void tell_fan_too_slow(uint8_t fan, float speed, float commanded, uint32_t sections) {
  char text[161];
  // snprintf returns the length the text would have had, so n can pass the buffer's end. Hence the
  // size test before each later piece: without it the remaining size would wrap to a huge number.
  int n =
      fan < kWatchedFans ? snprintf(text, sizeof text, "%s fan", kFanName[fan]) : snprintf(text, sizeof text, "Fans");
  // sections & (sections - 1) is not 0 when more than one bit is set: 0x06 & 0x05 = 0x04 gives the
  // plural.
  n += snprintf(text + n, sizeof text - size_t(n), " too slow (%u of %u 1/min): section%s", unsigned(speed),
                unsigned(commanded), (sections & (sections - 1u)) ? "s" : "");
  const char* sep = " ";
  for (uint8_t sct = 0; sct < 32u && size_t(n) < sizeof text; ++sct)
    if (sections & (1u << sct)) {
      n += snprintf(text + n, sizeof text - size_t(n), "%s%u", sep, unsigned(sct + 1u));
      sep = ",";
    }
  if (size_t(n) < sizeof text)
    snprintf(text + n, sizeof text - size_t(n), " shut. Switch them on again once it turns.");
  // The text is handed over before the alarm is raised, so the alarm shows this case's numbers.
  SPR_AlarmTexts().fan_too_slow(text);
  (void)ALARM_SetAlarmRequestState(ALARM_FAN_TOO_SLOW, 1);
  (void)ALARM_SetAlarmRequestState(ALARM_FAN_TOO_SLOW, 0); // shown once, until acknowledged
  (void)LOG_AppendText("%s", text);
}

} // namespace

// Compares the measured fan speed with the one its power commands, once per 200 ms check. Idle
// conditions reset the watch, a fan still speeding up is given time, and kSlowChecks slow results
// in a row shut the sections it serves.
void SPR_FanSpeedCheck(void) {
  const uint16_t full = diag.FanControl_full_power_speed;
  // (0: not set; 0xFFFF: bytes a record from before the watch left erased)
  if (full == 0u || full == 0xFFFFu || FanControl_Mode == 0xFF || !configured(FAN_SPEED)) return;
  // A sensor assigned to a fan that is not present is taken as watching all fans.
  const uint8_t fan = diag.FanControl_speed_sensor_fan < kWatchedFans && present(diag.FanControl_speed_sensor_fan)
                          ? diag.FanControl_speed_sensor_fan
                          : kWatchedFans;
  // Held to the end, so the sections found spraying are the ones held off below, with no change
  // between.
  ResourceGuard lock(SPR_RESOURCE);
  // The sections the fan serves that spray, while its valve is open and the fans' power is on.
  const uint32_t serves = fan < kWatchedFans && Fan_state_linked_to_section ? sections_of(fan) : SectionsFullBitMask;
  const uint32_t spraying = controlling_bool ? SPR_SectionsSprayingMask() & serves : 0u;
  const bool valve = fan >= kWatchedFans || HW_IsOutFunctionActive(Fan_output_function[fan].function);
  const uint8_t power = actual_wind_tunnel_power;
  // Nothing to judge: the count starts anew and the full settling time is ready for the next
  // start.
  if (!spraying || !valve || !(FanControl_Mode & kFanOn)) {
    s_slow_checks = 0;
    s_settle_checks = kSettleChecks;
    s_last_power = power;
    s_last_speed = fan_speed_f;
    return;
  }
  // A higher power or a running ramp restarts the settling time; a lower power does not, as the
  // fan is already fast enough for it.
  if (power > s_last_power || FanControl_StartRamp != 0u) s_settle_checks = kSettleChecks;
  s_last_power = power;
  const bool rising = fan_speed_f > s_last_speed + kRisingRpm;
  s_last_speed = fan_speed_f;
  // The settling checks run down even while the fan speeds up, so a slow creep delays the
  // judgement by 5 s at most.
  if (s_settle_checks > 0u) {
    --s_settle_checks;
    if (rising) { // starting: a fan that does not speed up is judged at once
      s_slow_checks = 0;
      return;
    }
  }
  // Speed taken as proportional to power: 2400 1/min at full power and 50 % command 1200, and
  // below 900 the fan is too slow.
  const float commanded = float(full) * float(power) / 100.0f;
  // Negated so that a speed that is not a number counts as not slow and shuts nothing.
  if (!(fan_speed_f < commanded * kSlowShare)) {
    s_slow_checks = 0;
    return;
  }
  if (++s_slow_checks < kSlowChecks) return;
  s_slow_checks = 0;
  // Sections switched on again get the full settling time before the fan is judged anew.
  s_settle_checks = kSettleChecks;
  tell_fan_too_slow(fan, fan_speed_f, commanded, spraying);
  SPR_HoldSectionsOff(spraying); // held off: a fan back up opens nothing
}

// ---------------------------------------------------------------- pressure increase and boost

void IncreasePressure_fct_init(void) {
  IncreasePressure_MainValve_State = 0;
  IncreasePressure_FctIdx = HW_IsOutFunctionConfigured(INCREASE_PRESSURE);
}

// Handles the pressure increase output and the user's boost, which may both be configured. Event 1
// toggles them, 2 switches them off, and 3 steps the boost's phases by the measured pressure.
void IncreasePressure_fct_management(uint8_t event) {
  const bool output = IncreasePressure_FctIdx != kNone;
  const bool boost = user_boost_pressure_regulation_option != 0;
  if (!output && !boost) return;
  switch (event) {
  case 1:
    if (Main_OnOff_bool) {
      (void)ALARM_SetAlarmRequestState(ALARM_INCREASE_WHILE_SPRAYING, 1);
      return;
    }
    if (output) {
      // Read before the action, which works as a toggle: the bypass, valve state and blocks below
      // are set for the opposite of was_on.
      const bool was_on = HW_IsOutFunctionActive(INCREASE_PRESSURE) != 0;
      (void)HW_SendFunctionAction(INCREASE_PRESSURE, 1, 0, 0);
      set_bypass(was_on ? 1 : 0);
      IncreasePressure_MainValve_State = was_on ? 0 : 1;
      if (!was_on) blocks(true);
    }
    if (boost) {
      const bool was_on = HW_IsFunctionActive(USER_BOOST) != 0;
      (void)HW_SendFunctionAction(USER_BOOST, 1, 0, 0);
      if (!was_on) {
        user_boost_pressure_regulation_option_active = 1;
        user_boost_pressure_regulation_phase = 1;
        blocks(false);
      } else {
        boost_off();
      }
    }
    break;
  // Each function is sent the action just when active; sent to an inactive one, the toggle would
  // switch it on.
  case 2:
    if (output && HW_IsOutFunctionActive(INCREASE_PRESSURE)) {
      (void)HW_SendFunctionAction(INCREASE_PRESSURE, 1, 0, 0);
      IncreasePressure_MainValve_State = 0;
    }
    if (boost) {
      if (HW_IsFunctionActive(USER_BOOST)) (void)HW_SendFunctionAction(USER_BOOST, 1, 0, 0);
      boost_off();
    }
    break;
  case 3: {
    const float b = diag.User_Pressure_Boost, p = pressure_f, d = fabsf(b - p);
    uint8_t& phase = user_boost_pressure_regulation_phase;
    if (user_boost_pressure_regulation_option_variant == 0) {
      if (phase == 0 || !user_boost_pressure_regulation_option_active) break;
      // Variant 0 ends the boost once the pressure is within 0.05 bar of the set value; the other
      // variants skip this and keep moving between the phases.
      if (d < 0.05f) {
        boost_off();
        if (!output) {
          if (HW_IsFunctionActive(USER_BOOST)) (void)HW_SendFunctionAction(USER_BOOST, 1, 0, 0);
        } else {
          blocks(true);
        }
        break;
      }
    }
    // At most one phase change per call. With a boost of 6 bar, phase 1 becomes 2 between 5.5 and
    // 6.5 bar, 2 becomes 3 below 2.7 and 3 returns to 2 above 3.3; the gap between 2.7 and 3.3
    // keeps the phase from flickering.
    if (phase == 1 && d < 0.5f)
      phase = 2;
    else if (phase == 2 && p < 0.45f * b)
      phase = 3;
    else if (phase == 3 && p > 0.55f * b)
      phase = 2;
    break;
  }
  default:
    break;
  }
}

// ---------------------------------------------------------------- air tunnel

void Compute_Wind_Angle(void) {
  // Maps the sensor value to 0..100 between its two calibrated ends. It is limited to them first,
  // so the result fits the 8-bit angle: ends 1000 and 5000 give 25 at 2000, and with the ends
  // swapped 75.
  int32_t raw = uint16_t(HW_GetAnalogValue(WIND_TUNNEL_ANGLE));
  const int32_t lo = diag.wind_tunnel_angle_min, hi = diag.wind_tunnel_angle_max;
  int32_t angle = 0;
  if (lo < hi) {
    raw = raw < lo ? lo : raw > hi ? hi : raw;
    angle = (raw - lo) * 100 / (hi - lo);
  } else if (lo > hi) { // mounted the other way; equal limits give 0
    raw = raw < hi ? hi : raw > lo ? lo : raw;
    angle = (lo - raw) * 100 / (lo - hi);
  }
  actual_wind_tunnel_angle = uint8_t(angle);
}
