// The boom segments' spraying conditions (SprayingCondition_analog.h).
// The fold segment table is built at the configuration load, after the
// operator's switch of the analog conditions and after an arm-angle
// threshold entry; the hardware task's cyclic hook reads every condition
// each 100 ms (a switch input, or an arm angle above its threshold while
// the analog conditions are on) and the general section condition, and
// signals the spraying task when any of them changed, which then closes
// the sections of a segment that may not spray. A condition whose input
// has no value (a switch or the general input lent by a member that is
// lost, an arm angle that is not known: a sensor fault or untaught points)
// does not let its sections spray; the process task tells the operator
// which sections it holds shut (alarm 102, its text written here).
//
// Context: the table is built by the process task (configuration load,
// the operator's switch) or the automatic folding task (threshold entry)
// under the kernel's task lock, and read and updated by the hardware task,
// the most urgent of the three, which no rebuild can interrupt; the
// spraying task and the display read the state bytes. The conditions
// without a value are a 16-bit word the hardware task writes whole and the
// process task reads.
#include "SprayingCondition_analog.h"

#include <stdio.h>
#include <string.h>

#include "Auto_Folding_Sensors.h"
#include "CL_DiagSection.h"
#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "SPR_Sections.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "UI_MaskBlocks.h"
#include "UI_PoolNames.h"
#include "UI_None.h"
#include "UI_Process.h"
#include "cmx_kernel.h"

_BoomFolded_State boom;
uint8_t General_Section_Condition_state_old = 255;
uint16_t General_Section_Function_Condition = UI_NONE;
const uint16_t SprayingCondition_PlausibleFunction[SPRAYING_CONDITION_MAX_INPUT_FUNCTIONS] = {
    LEFT_ARM_ANGLE, RIGHT_ARM_ANGLE, BOOM_POTI_MIDDLE, BOOM_POTI_LEFT, BOOM_POTI_RIGHT};
uint8_t SprayingCondition_analog_available_for_flapping, SprayingCondition_analog_available_for_height,
    SprayingCondition_analog_available, SprayingCondition_analog_activated;
volatile uint16_t SprayingCondition_unknown;

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kAnalogSwitch = 0x8000u, kFunctionBits = 0x7FFFu;
constexpr uint16_t kLeftAngle = LEFT_ARM_ANGLE, kRightAngle = RIGHT_ARM_ANGLE;
constexpr uint8_t kBlockAnalogParameter = 123, kBlockAnalogTick = 122;
constexpr float kNoAngle = -100.0f;
constexpr uint16_t kGeneralUnknown = 1u << FOLD_SEGMENTS;
constexpr uint8_t kTellAfterCycles = 10; // 100 ms cycles without a value before it is told
constexpr uint8_t kSections = 18;
constexpr uint16_t kTextSize = 100;

// The process task's side of the alarm.
uint32_t s_told_sections; // the sections named in the alarm's text (0: none told)
uint8_t s_unknown_cycles; // cycles the same sections have been held shut without a value
uint32_t s_pending_sections;
bool s_text_pending, s_display_ready;
char s_text[kTextSize];

bool configured(uint16_t f) { return HW_IsFunctionConfigured(f) != kNone; }
bool analog_port(uint16_t f) { return (HW_GetInputPortDefinition(f) & PORT_TYPE) == PORT_TYPE_ANA_UNI_IN; }

void side(_FoldSegmentStruct& e, uint16_t fn, uint16_t threshold, uint16_t angle_fn, float* angle) {
  if (!configured(fn)) return;
  e.Fn_In = fn;
  if (!analog_port(fn)) return;
  e.Threshold = threshold;
  if (fn == angle_fn && (diag.BoomSegment_Cond_Fn.Middle_Seg_In & kAnalogSwitch)) e.AnalogValue = angle;
}

} // namespace

void SprayingCondition_init_folding_condition(void) {
  _BoomFolded_State t;
  for (_FoldSegmentStruct& e : t._table) e = {NO_SEGMENT_CONDITION, kNone, nullptr, 1, 255};
  const BoomSegmentCondition_Type& c = diag.BoomSegment_Cond_Fn;
  const uint16_t middle = uint16_t(c.Middle_Seg_In & kFunctionBits);
  if (configured(middle)) t._table[0].Fn_In = middle;
  for (unsigned p = 0; p < 4u; ++p) {
    const Left_right_SegmentCondition_Struct& a = c.Left_Right_arm[p];
    side(t._table[1u + 2u * p], a.Left_Seg_In, a.Left_Seg_In_threshold, kLeftAngle, &ArmAngle_LeftAngle_in_percent);
    side(t._table[2u + 2u * p], a.Right_Seg_In, a.Right_Seg_In_threshold, kRightAngle, &ArmAngle_RightAngle_in_percent);
  }
  K_Task_Lock();
  boom = t;
  K_Task_Unlock();
}

void SprayingCondition_init(void) {
  SprayingCondition_analog_available_for_flapping = SprayingCondition_analog_available_for_height = 0;
  SprayingCondition_analog_available = SprayingCondition_analog_activated = 0;
  for (const _FoldSegmentStruct& e : boom._table) {
    if (e.Fn_In == 0u) continue;
    bool plausible = false;
    for (uint16_t f : SprayingCondition_PlausibleFunction) plausible = plausible || f == e.Fn_In;
    if (!plausible || !analog_port(e.Fn_In)) continue;
    if (e.Fn_In == kLeftAngle || e.Fn_In == kRightAngle)
      SprayingCondition_analog_available_for_flapping = 1;
    else
      SprayingCondition_analog_available_for_height = 1;
    break;
  }
  SprayingCondition_analog_available =
      SprayingCondition_analog_available_for_flapping || SprayingCondition_analog_available_for_height ? 1u : 0u;
  SprayingCondition_toggle_state((diag.BoomSegment_Cond_Fn.Middle_Seg_In & kAnalogSwitch)
                                     ? SCONDITION_EVENT_ACTIVATION
                                     : SCONDITION_EVENT_DEACTIVATION);
}

uint8_t SprayingCondition_get_available_state(void) { return SprayingCondition_analog_available; }
uint8_t SprayingCondition_get_activated_state(void) { return SprayingCondition_analog_activated; }
uint8_t SprayingCondition_get_flapping_available_state(void) { return SprayingCondition_analog_available_for_flapping; }

void SprayingCondition_toggle_state(uint8_t event) {
  if (!SprayingCondition_analog_available) return;
  if (event == SCONDITION_EVENT_ACTIVATION)
    SprayingCondition_analog_activated = 1;
  else if (event == SCONDITION_EVENT_DEACTIVATION)
    SprayingCondition_analog_activated = 0;
}

void SprayingCondition_toggle_function_activation(void) {
  if (!SprayingCondition_analog_available) return;
  uint16_t& m = diag.BoomSegment_Cond_Fn.Middle_Seg_In;
  const uint16_t flipped = uint16_t(m ^ kAnalogSwitch);
  (void)DIAG_SaveWord(&m, flipped);
  SprayingCondition_toggle_state((flipped & kAnalogSwitch) ? SCONDITION_EVENT_ACTIVATION
                                                           : SCONDITION_EVENT_DEACTIVATION);
  SprayingCondition_init_parameter();
  SprayingCondition_init_folding_condition();
}

void SprayingCondition_init_parameter(void) {
  if (!SprayingCondition_analog_available) return;
  UI_RequestBlock(GlobalMaskBlock_StateTable, UI_GLOBAL_BLOCKS, kBlockAnalogParameter, 1);
  UI_RequestBlock(GlobalMaskBlock_StateTable, UI_GLOBAL_BLOCKS, kBlockAnalogTick, SprayingCondition_analog_activated);
}

void SprayingCondition_store_threshold_value(uint8_t type, uint16_t value) {
  Left_right_SegmentCondition_Struct* arms = diag.BoomSegment_Cond_Fn.Left_Right_arm;
  if (type == 1u || type == 3u)
    for (unsigned p = 0; p < 4u; ++p)
      if (arms[p].Left_Seg_In == kLeftAngle) {
        (void)DIAG_SaveWord(&arms[p].Left_Seg_In_threshold, value);
        break;
      }
  if (type == 2u || type == 3u)
    for (unsigned p = 0; p < 4u; ++p)
      if (arms[p].Right_Seg_In == kRightAngle) {
        (void)DIAG_SaveWord(&arms[p].Right_Seg_In_threshold, value);
        break;
      }
}

void read_boom_segment_folding_sensors(void) {
  bool changed = false;
  uint16_t unknown = 0;
  for (uint8_t i = 0; i < FOLD_SEGMENTS; ++i) {
    _FoldSegmentStruct& e = boom._table[i];
    if (e.Fn_In != NO_SEGMENT_CONDITION) {
      bool active, known = true;
      if (e.Threshold == kNone) {
        known = HW_IsInputAvailable(e.Fn_In) != 0u;
        active = HW_GetStaticState(e.Fn_In) != 0u;
      } else if (SprayingCondition_analog_activated && e.AnalogValue) {
        // An angle at or below -100 is no valid reading.
        known = *e.AnalogValue > kNoAngle;
        active = float(e.Threshold) < *e.AnalogValue;
      } else {
        active = false;
      }
      // A condition without a value holds its segment's sections shut.
      if (!known) unknown = uint16_t(unknown | 1u << i);
      e.state = active || !known ? 0u : 1u;
    }
    if (e.state != e.state_old) {
      e.state_old = e.state;
      changed = true;
    }
  }
  if (General_Section_Function_Condition != 255u) {
    const bool known = HW_IsInputAvailable(General_Section_Function_Condition) != 0u;
    const bool input = HW_GetStaticState(General_Section_Function_Condition) != 0u;
    const bool reversed = diag.Reversed_Sections_FunctionCondition == 1u;
    if (!known) unknown = uint16_t(unknown | kGeneralUnknown);
    General_Section_Condition_state = known && input != reversed ? 1u : 0u;
    if (General_Section_Condition_state != General_Section_Condition_state_old) {
      General_Section_Condition_state_old = General_Section_Condition_state;
      changed = true;
    }
  }
  SprayingCondition_unknown = unknown;
  if (changed && SPR_Slot != 255u) (void)K_Event_Signal(0, SPR_Slot, REFRESH_FOLD_CONDITION);
}

namespace {

// The sections a condition without a value holds shut.
uint32_t sections_held_unknown(uint16_t unknown) {
  const uint8_t n = anz_teilbreiten_total_b < kSections ? anz_teilbreiten_total_b : kSections;
  uint32_t m = 0;
  for (uint8_t s = 0; s < n; ++s) {
    const uint8_t seg = diag.Sections_AssociatedFoldSegment[s];
    if ((unknown & kGeneralUnknown) || (seg >= 1u && seg <= FOLD_SEGMENTS && (unknown & (1u << (seg - 1u)))))
      m |= 1u << s;
  }
  return m;
}

// "Spraying condition unknown: sections 1,2 shut."
void compose(uint32_t sections) {
  size_t at = 0;
  const auto put = [&](const char* t) {
    const int n = snprintf(s_text + at, sizeof s_text - at, "%s", t);
    if (n > 0) at = at + size_t(n) < sizeof s_text ? at + size_t(n) : sizeof s_text - 1u;
  };
  put("Spraying condition unknown: ");
  put((sections & (sections - 1u)) ? "sections" : "section");
  const char* sep = " ";
  for (uint8_t s = 0; s < kSections; ++s)
    if (sections & (1u << s)) {
      char num[6];
      snprintf(num, sizeof num, "%s%u", sep, unsigned(s + 1u));
      put(num);
      sep = ",";
    }
  put(" shut until it is known again.");
}

void send_text(void) {
  s_text_pending =
      VT_ChangeStringValue(UI_TXT_ALARM_102, s_text, uint16_t(strlen(s_text))) == VT_RESULT_SENT ? false : true;
}

} // namespace

void SprayingCondition_cyclic(void) {
  const bool ready = PROC_GetGlobalState() >= GLOBAL_STATE_TERMINAL_CONNECTED && DISP_GetDisplayState() >= 3;
  if (ready && !s_display_ready) s_text_pending = true; // what was sent before the pool was there is not there
  s_display_ready = ready;
  const uint32_t held = sections_held_unknown(SprayingCondition_unknown);
  if (held != s_pending_sections) {
    s_pending_sections = held;
    s_unknown_cycles = 0;
  }
  if (held == 0u) {
    if (s_told_sections) (void)ALARM_SetAlarmRequestState(SPRAYING_CONDITION_ALARM, 0);
    s_told_sections = 0;
    return;
  }
  if (s_unknown_cycles < kTellAfterCycles) ++s_unknown_cycles;
  if (held != s_told_sections && s_unknown_cycles >= kTellAfterCycles) {
    s_told_sections = held;
    compose(held);
    s_text_pending = true;
    (void)ALARM_SetAlarmRequestState(SPRAYING_CONDITION_ALARM, 1);
  }
  if (s_text_pending && s_told_sections && ready) send_text();
}
