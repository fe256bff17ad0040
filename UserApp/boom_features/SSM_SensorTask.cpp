// The ultrasonic sensor task "SENSOR_DETECTION" (SSM_SensorTask.h). Every
// 10 ms it reads the conditional inputs, debounces each sensor's fault and
// runs the chains (SSM_Chains.cpp); every 50 ms it reports the functions
// that spray and those in fault to the spraying task (mailbox 12, opcode
// 0x48 kind 2) when either changed; every 500 ms it brings up the
// synchronisation lines and every 200 ms it takes the operator's shift
// levels. Its mailbox (15) takes the shift keys and the sensor-type and
// window entries; event 0x4 is the row/headland change.
//
// Context: the task alone touches the chains, the speed estimate and its
// own flags. The spraying task (priority 203, more urgent) calls
// SSM_Sensor_state_management and SSM_output_state_management in its own
// context (holding resource 20); the headland event calls them here under
// resource 20, as they recompute the sections. `SENSOR_state`,
// `SENSOR_enable_options` and the four output masks are single bytes or
// words written whole without a lock, as their readers take them one at a
// time. The operator interface calls the display routines and
// SSM_manage_synchro_function(5) in the process task (the settings page's
// builder in the display task); the page index and count they keep are
// single bytes of theirs alone. The mask message is the only data passed
// on by mailbox; a sent block belongs to the receiver.
#include "SSM_SensorTask.h"

#include <string.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "FEAT_Hooks.h"
#include "SPR_Hooks.h"
#include "CL_Process.h"
#include "CL_VtServices.h"
#include "SPR_Messages.h"
#include "SPR_Sections.h"
#include "SPR_Speed.h"
#include "SPR_Task.h"
#include "SPR_Units.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_DisplayParameters.h"
#include "UI_MaskBlocks.h"
#include "UI_PoolNames.h"
#include "UI_SoftkeyMasks.h"
#include "Units.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "connector.h"
#include "pwm.h"

SN_Chain SENSOR_List_Chains[SENSOR_CHAINS];
uint16_t SENSOR_HydIdx[SENSOR_CHAINS];
uint16_t SENSOR_Synchro_1_HydIdx = 0xFFFF, SENSOR_Synchro_2_HydIdx = 0xFFFF;
uint8_t SENSOR_Synchro_line_number;
uint16_t SENSOR_type, SENSOR_response_time_ms;
uint8_t SENSOR_state = SSM_STATE_UNDEFINED;
uint8_t SENSOR_save_state_options, SENSOR_into_headland, SENSOR_US_default, SENSOR_US_default_old, SENSOR_state_init,
    SENSOR_invert_pwm, SENSOR_wait_to_500, SENSOR_settings_access;
uint8_t SENSOR_Opening_shifting_level = 30, SENSOR_Closing_shifting_level = 30,
        SENSOR_Opening_shifting_level_old = 0xFF, SENSOR_Closing_shifting_level_old = 0xFF;
float SENSOR_Opening_shifting_level_real_f, SENSOR_Closing_shifting_level_real_f;
uint32_t SENSOR_FctMask_configured, SENSOR_FctMask_analog_active, SENSOR_FctMask_static_active, SENSOR_FctMask_active,
    SENSOR_FctMask_default;
uint8_t SSM_Page_is_ready;
uint8_t Page_Index_SSM = 1, Max_Page_Index_SSM = 1;
uint16_t SSM_Elements_list[15];

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint8_t kMaxLevel = 60, kNoShift = 30;
constexpr uint16_t kFaultCycles = 500; // 5 s of 10 ms
constexpr float kFaultLowUa = 3800.0f, kFaultHighUa = 21000.0f;
constexpr uint8_t kAlarmRestart = 22, kAlarmSensor = 76;
constexpr uint8_t kBlockSensors = '8';
constexpr uint8_t kOpSoftkey = 2, kOpNumeric = 0x47, kOpMasks = 0x48;
constexpr uint16_t kKeyOpenUp = 0xF1, kKeyOpenDown = 0xF2, kKeyCloseUp = 0xF3, kKeyCloseDown = 0xF4;
constexpr uint16_t kObjSensorType = UI_IN_SENSOR_CHOICE, kObjWindowDiameter = UI_NV_SENSOR_VALUE;
constexpr uint16_t kPortAnalogBits = 0x600;
constexpr uint16_t kPwmLine = 0x1000, kPortPwmTypeMask = 0x600, kPortPwmType = 0x200, kPortDefinitionEnd = 0x2000;

struct SensorType {
  uint16_t type, response_ms;
  float lower, lower_to, upper;
  uint16_t synchro;
};
// Indexed by the selected type 0..3.
constexpr SensorType kSensorTypes[4] = {{0, 0, 20.0f, 35.0f, 130.0f, 0},
                                        {130, 92, 20.0f, 35.0f, 130.0f, 20915},
                                        {340, 172, 35.0f, 35.0f, 340.0f, 20710},
                                        {600, 240, 35.0f, 35.0f, 600.0f, 20646}};

uint16_t cycle_n;

bool display_ready() { return DISP_GetDisplayState() >= 3u; }
bool configured(uint16_t fn) { return HW_IsFunctionConfigured(fn) != kNone; }
bool chain_configured(uint8_t i) { return SENSOR_HydIdx[i] != kNone; }
bool enabled() { return (SENSOR_enable_options & 0x1u) != 0; }

// A display command of group '8': the display takes the value first and
// the element (1 state, 2 fault, 3 closing shift, 4 opening shift) second.
void block_8(uint8_t element, uint8_t value) {
  (void)DISP_ComposeBlockMessage(kBlockSensors, 0, UI_BLOCK_METHOD_COMMAND, value, element, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF);
}

uint8_t selected_type() {
  const uint8_t t = diag.Cond_Sensors_sens_type[0];
  return t < 4u ? t : 0u;
}

// The settings checked at start, each correction saved.
void check_settings() {
  uint8_t t = diag.Cond_Sensors_sens_type[0];
  if (t >= 4u || (t != 0u && !((diag.Cond_Sensors_sens_available >> (t - 1u)) & 1u))) {
    t = 0;
    (void)DIAG_SaveByte(&diag.Cond_Sensors_sens_type[0], t);
  }
  if (!(diag.Cond_Sensors_chain_closing_shift >= 0.0f && diag.Cond_Sensors_chain_closing_shift <= kMaxLevel))
    (void)DIAG_SaveFloat(&diag.Cond_Sensors_chain_closing_shift, float(kNoShift));
  if (!(diag.Cond_Sensors_chain_opening_shift >= 0.0f && diag.Cond_Sensors_chain_opening_shift <= kMaxLevel))
    (void)DIAG_SaveFloat(&diag.Cond_Sensors_chain_opening_shift, float(kNoShift));
  const SensorType& s = kSensorTypes[t];
  if (!(diag.Cond_Sensors_sens_window_lower_bound[0] >= s.lower))
    (void)DIAG_SaveFloat(&diag.Cond_Sensors_sens_window_lower_bound[0], s.lower_to);
  const float lower = diag.Cond_Sensors_sens_window_lower_bound[0];
  const float upper = diag.Cond_Sensors_sens_window_upper_bound[0];
  if (!(upper <= s.upper) || upper < lower)
    (void)DIAG_SaveFloat(&diag.Cond_Sensors_sens_window_upper_bound[0], s.upper);
  SENSOR_type = s.type;
  SENSOR_response_time_ms = s.response_ms;
  SENSOR_Closing_shifting_level = uint8_t(diag.Cond_Sensors_chain_closing_shift);
  SENSOR_Opening_shifting_level = uint8_t(diag.Cond_Sensors_chain_opening_shift);
  SENSOR_Opening_shifting_level_old = SENSOR_Closing_shifting_level_old = 0xFF;
}

float shift_step_cm() {
  const uint8_t unit = diag.UnitSubcatDgnTable[11].unit1;
  return unit == 18u ? 5.08f : unit == 19u ? 6.096f : 5.0f;
}

void send_masks() {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return; // sent again at the next change
  memset(b->data, 0, CL_MSG_SIZE);
  b->app_msg.app_opcode = kOpMasks;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  const uint16_t kind = SECTION_EVENT_SENSOR_MASKS;
  const uint32_t spraying = SENSOR_FctMask_active & SENSOR_FctMask_configured;
  const uint32_t fault_free = SENSOR_FctMask_configured & ~SENSOR_FctMask_default;
  memcpy(&b->data[4], &kind, 2);
  memcpy(&b->data[6], &spraying, 4);
  memcpy(&b->data[10], &fault_free, 4);
  if (K_I_Mesg_Send_Common(SPR_MAILBOX, 0, b, 0) != K_OK) k_mem_fb_release_s(&MSG_POOL, b);
}

void new_state(uint8_t s) {
  if (s == SENSOR_state) return;
  Printf("\r\n new sensor state : %u", unsigned(s));
  SENSOR_state = s;
  block_8(1, s);
}

uint8_t auto_state() { return SENSOR_into_headland ? SSM_STATE_SUSPENDED : SSM_STATE_AUTO; }

// The rows of FctTable of the two synchronisation lines.
template <typename F> void synchro_rows(F fn) {
  unsigned found = 0;
  for (FunctionConfig& r : diag.FctTable) {
    const uint16_t id = uint16_t(r.FctId & FUNCTION_NUMBER);
    if (id != SYNCHRO_US_LINE_1 && id != SYNCHRO_US_LINE_2) continue;
    if (fn(r)) return;
    if (++found == 2u) return;
  }
}

void switch_line(uint16_t idx, uint16_t fn, uint16_t duty) {
  if (idx == kNone) return;
  HW_ApplySoftkeyByFunction(fn, KEY_OPPOSITE, KEY_TYPE_SET);
  (void)HW_SetPWMValue(fn, duty, 0);
}

// `row`: the units row of the shift in cm (67 closing, 68 opening).
void shift_display(uint8_t level, uint16_t right, uint16_t left, uint8_t row) {
  (void)VT_ChangeNumericValue(right, level > kNoShift ? uint32_t(level - kNoShift) : 0u);
  (void)VT_ChangeNumericValue(left, level < kNoShift ? uint32_t(kNoShift - level) : 0u);
  unitsChangeNumericValue(row, float(int(level) - int(kNoShift)) * shift_step_cm());
}

// `setting` points into the packed settings record: it is only handed to
// the save, never bound to a reference.
void take_level(uint8_t& level, uint8_t& old, float* setting, void (*update)(), uint8_t element) {
  if (level == old) return;
  (void)DIAG_SaveFloat(setting, float(level));
  update();
  block_8(element, level);
  old = level;
}

} // namespace

// ------------------------------------------------------------ shifts
void SSM_update_opening_shifting_value(void) {
  SENSOR_Opening_shifting_level_real_f = float(int(SENSOR_Opening_shifting_level) - int(kNoShift)) * shift_step_cm();
}
void SSM_update_closing_shifting_value(void) {
  SENSOR_Closing_shifting_level_real_f = float(int(SENSOR_Closing_shifting_level) - int(kNoShift)) * shift_step_cm();
}

// ------------------------------------------------------------ faults
void SSM_States_default(uint8_t i) {
  if (i >= SENSOR_CHAINS) return;
  SN_Chain& c = SENSOR_List_Chains[i];
  const float v = c.Sensor_Instance.Value;
  if (v < kFaultLowUa || v > kFaultHighUa) {
    if (c.Default_State_counter > 0) --c.Default_State_counter;
    if (c.Default_State_counter == 0) c.Default_State = 1;
  } else {
    c.Default_State = 0;
    c.Default_State_counter = kFaultCycles;
  }
}

void SSM_States_global_default(void) {
  uint8_t d = 0;
  if (SENSOR_state != SSM_STATE_OFF && SENSOR_state != SSM_STATE_UNDEFINED)
    for (uint8_t i = 0; i < SENSOR_CHAINS; ++i)
      if (chain_configured(i) && SENSOR_List_Chains[i].Default_State) d = 1;
  SENSOR_US_default = d;
}

// ------------------------------------------------------------ conditional functions
void SSM_CondFct_local_management(uint8_t event) {
  if (event == 1) {
    SENSOR_FctMask_configured = SENSOR_FctMask_analog_active = SENSOR_FctMask_static_active = 0;
    for (uint8_t i = 0; i < SENSOR_CHAINS; ++i) {
      const uint16_t fn = uint16_t(COND_INPUT_1 + i);
      if (!configured(fn)) continue;
      const uint32_t bit = 1u << i;
      SENSOR_FctMask_configured |= bit;
      const uint16_t port = HW_GetInputPortDefinition(fn);
      if ((port & kPortAnalogBits) == kPortAnalogBits) SENSOR_FctMask_analog_active |= bit;
      if ((port & kPortAnalogBits) == 0u) SENSOR_FctMask_static_active |= bit;
    }
    SENSOR_FctMask_active = SENSOR_FctMask_configured;
    SENSOR_FctMask_default = 0;
  } else if (event == 4) {
    if (!SENSOR_state_init) return; // the lines have not started yet
    uint32_t active = 0, fault = 0;
    for (uint8_t i = 0; i < SENSOR_CHAINS; ++i) {
      if (!((SENSOR_FctMask_configured >> i) & 1u)) continue;
      if (SENSOR_List_Chains[i].Spraying_State == 1) active |= 1u << i;
      if (SENSOR_List_Chains[i].Default_State == 1) fault |= 1u << i;
    }
    if (active == SENSOR_FctMask_active && fault == SENSOR_FctMask_default) return;
    Printf("\r\n new fct state sent to spr task: %u", unsigned(active));
    SENSOR_FctMask_active = active;
    SENSOR_FctMask_default = fault;
    send_masks();
  }
}

uint8_t SSM_CondFct_management(uint8_t) {
  if (SENSOR_state == SSM_STATE_SUSPENDED) return 255;
  return SENSOR_state == SSM_STATE_AUTO ? 1 : 0;
}

uint32_t SSM_CondFct_Define_output_state(uint8_t kind, uint32_t mask) {
  const bool groups = kind == 8u;
  uint32_t exclusion = 0, coverage = 0;
  for (uint8_t i = 0; i < SENSOR_CHAINS; ++i) {
    const uint32_t link = diag.Cond_Sensors_act_group_link[i];
    const bool of_groups = (link & 0x80000000u) != 0;
    if (of_groups != groups) {
      exclusion |= link;
    } else if ((link & 0x7FFFFFFFu) != 0u) {
      coverage |= link & 0x3FFFFu;
      if ((mask >> i) & 1u) exclusion |= link;
    }
  }
  return coverage & ~exclusion & 0x7FFFFFFFu;
}

void SSM_output_state_management(uint8_t event) {
  enum { kOff, kSuspended, kOn } out;
  switch (event) {
  case SSM_EVENT_INIT:
    Actuator_CondFct_Default_State = Group_CondFct_Default_State = 0;
    out = SENSOR_state == SSM_STATE_AUTO ? kOn : kOff;
    break;
  case SSM_EVENT_SK_AUTO_MANU:
  case SSM_EVENT_CHECKBOX_ENABLE_DISABLE:
  case SSM_EVENT_NEW_COND: {
    const uint8_t r = SSM_CondFct_management(event);
    out = r == 255 ? kSuspended : r == 1 ? kOn : kOff;
    break;
  }
  case SSM_EVENT_TOGGLE_SUSPENDED_STATE:
    out = SENSOR_state == SSM_STATE_SUSPENDED ? kSuspended : kOn;
    break;
  default:
    return;
  }
  if (out == kOff) {
    Actuator_CondFct_state = Group_CondFct_state = 0;
    Actuator_CondFct_Default_State = Group_CondFct_Default_State = 0;
  } else {
    const uint32_t held = out == kSuspended ? 0u : SSM_switched_off_mask;
    Actuator_CondFct_state = SSM_CondFct_Define_output_state(7, held);
    Group_CondFct_state = SSM_CondFct_Define_output_state(8, held);
    Actuator_CondFct_Default_State = SSM_CondFct_Define_output_state(7, SSM_spraying_default_mask);
    Group_CondFct_Default_State = SSM_CondFct_Define_output_state(8, SSM_spraying_default_mask);
  }
  switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS); // all sections recomputed
}

// ------------------------------------------------------------ state
uint8_t SSM_Sensor_state_management(uint8_t event) {
  uint8_t s = SENSOR_state;
  const bool keep = (diag.Cond_Sensors_options[0] & 0x4u) != 0;
  switch (event) {
  case SSM_EVENT_INIT:
  case SSM_EVENT_CHECKBOX_ENABLE_DISABLE:
    if (event == SSM_EVENT_INIT) SENSOR_save_state_options = keep ? 1 : 0;
    if (!enabled())
      s = SSM_STATE_OFF;
    else
      s = SENSOR_save_state_options && !(diag.Cond_Sensors_options[0] & 0x8u) ? uint8_t(SSM_STATE_MANU) : auto_state();
    break;
  case SSM_EVENT_SK_AUTO_MANU:
    if (!enabled()) {
      s = SSM_STATE_OFF;
      break;
    }
    s = s == SSM_STATE_MANU ? auto_state() : uint8_t(SSM_STATE_MANU);
    if (keep) {
      const uint32_t o =
          s == SSM_STATE_MANU ? diag.Cond_Sensors_options[0] & ~0x8u : diag.Cond_Sensors_options[0] | 0x8u;
      (void)DIAG_SaveDWord(&diag.Cond_Sensors_options[0], o);
    }
    break;
  case SSM_EVENT_TOGGLE_SUSPENDED_STATE:
    if (!enabled()) break;
    if (s == SSM_STATE_AUTO && SENSOR_into_headland)
      s = SSM_STATE_SUSPENDED;
    else if (s == SSM_STATE_SUSPENDED && !SENSOR_into_headland)
      s = SSM_STATE_AUTO;
    break;
  default:
    break;
  }
  new_state(s);
  return 0;
}

uint8_t SSM_Sensor_state_is_Auto(void) { return SENSOR_state == SSM_STATE_AUTO ? 1 : 0; }

// ------------------------------------------------------------ synchronisation lines
void SSM_manage_synchro_function(uint8_t event) {
  switch (event) {
  case SSM_SYNCHRO_START:
    Printf("\r\n US Sensor : start PWM on pin2 and pin3");
    switch_line(SENSOR_Synchro_1_HydIdx, SYNCHRO_US_LINE_1, 0);
    switch_line(SENSOR_Synchro_2_HydIdx, SYNCHRO_US_LINE_2, 1000);
    break;
  case SSM_EVENT_INIT_APP: {
    const uint8_t t = diag.Cond_Sensors_sens_type[0];
    const bool offered = t >= 1u && t <= 3u && ((diag.Cond_Sensors_sens_available >> (t - 1u)) & 1u);
    const uint16_t p = offered ? kSensorTypes[t].synchro : 0u;
    synchro_rows([p](FunctionConfig& r) {
      if (r.InvId2 != p) (void)DIAG_SaveWord(&r.InvId2, p);
      if (!(r.PortDef1 & kPwmLine)) (void)DIAG_SaveWord(&r.PortDef1, uint16_t(r.PortDef1 | kPwmLine));
      return false;
    });
    return; // configuration only
  }
  case SSM_SYNCHRO_INVERT:
    Printf("\r\n US Sensor : invert PWM logic on pin2");
    if (SENSOR_Synchro_1_HydIdx != kNone && SENSOR_Synchro_2_HydIdx != kNone)
      synchro_rows([](FunctionConfig& r) {
        const uint16_t p = r.PortDef1;
        if (p >= kPortDefinitionEnd || (p & kPortPwmTypeMask) != kPortPwmType || !(p & kPwmLine)) return false;
        if (const HW_ChannelAccess* row = HW_LocalOutputRow(uint8_t(p & 0x7Fu)))
          (void)init_pwm_channel(convert_contact2portpin(row->Conn, row->Pin, e_connector_func_hs_pwm), 0, 0);
        return true;
      });
    break;
  case SSM_SYNCHRO_HALF:
    switch_line(SENSOR_Synchro_1_HydIdx, SYNCHRO_US_LINE_1, 500);
    switch_line(SENSOR_Synchro_2_HydIdx, SYNCHRO_US_LINE_2, 500);
    break;
  default:
    return;
  }
  if (SENSOR_Synchro_line_number) (void)HW_SignalOutputUpdateEvent();
}

// ------------------------------------------------------------ display
void SSM_WM_update(uint8_t state) {
  const int on = state == SSM_STATE_AUTO        ? 0
                 : state == SSM_STATE_OFF       ? 1
                 : state == SSM_STATE_MANU      ? 2
                 : state == SSM_STATE_SUSPENDED ? 3
                                                : -1;
  for (int e = 0; e < 4; ++e)
    SensorsMaskBlock_StateTable[e] = uint8_t((SensorsMaskBlock_StateTable[e] & 0x01u) | (e == on ? 0x10u : 0u));
}

void SSM_Default_indicator_update(uint8_t flag) {
  SensorsMaskBlock_StateTable[4] = uint8_t((SensorsMaskBlock_StateTable[4] & ~0x10u) | (flag ? 0x10u : 0u));
}

void SSM_Closing_shifting_dpy_management(uint8_t level) {
  shift_display(level, UI_NV_SHIFT_CLOSING_RIGHT, UI_NV_SHIFT_CLOSING_LEFT, 67);
}
void SSM_Opening_shifting_dpy_management(uint8_t level) {
  shift_display(level, UI_NV_SHIFT_OPENING_RIGHT, UI_NV_SHIFT_OPENING_LEFT, 68);
}

void SSM_Mask_Manage_Display(uint8_t code) {
  auto show_entries = [](unsigned first) {
    for (unsigned k = 0; k < 5u; ++k)
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_PARAM_LINE + k), SSM_Elements_list[first + k]);
  };
  switch (code) {
  case 0: {
    SSM_Page_is_ready = 1;
    // The pool's lines of the page (its first page: the sensors on, the
    // spraying window; no more lines of this page in this pool, its third
    // and fourth stay empty; the user lock's notice last).
    static const uint16_t kFirst[5] = {UI_OBJ_SENSOR_LINE_ON, UI_OBJ_SENSOR_LINE_WINDOW, 0xFFFFu, 0xFFFFu,
                                       UI_OBJ_USER_LOCK};
    for (unsigned k = 0; k < 15u; ++k) SSM_Elements_list[k] = k < 5u ? kFirst[k] : 0xFFFFu;
    uint8_t pages = 1;
    if (SPR_OperatorPassword().user_unlocked()) {
      pages = 3;
      SSM_Elements_list[5] = UI_OBJ_SENSOR_LINE_CONDITION;
      SSM_Elements_list[10] = UI_OBJ_SENSOR_LINE_TYPE;
      if (SENSOR_Synchro_line_number) {
        SSM_Elements_list[11] = UI_OBJ_SENSOR_LINE_SYNC;
        (void)VT_ChangeNumericValue(UI_PTR_SENSOR_SYNC_LINES, SENSOR_Synchro_1_HydIdx != kNone
                                                                  ? uint16_t(UI_TXT_SENSOR_SYNC_LINE_1)
                                                                  : uint16_t(UI_TXT_SENSOR_SYNC_LINE_2));
        if (SENSOR_Synchro_1_HydIdx != kNone && SENSOR_Synchro_2_HydIdx != kNone)
          (void)VT_ShowObject(UI_OBJ_SENSOR_SYNC_BOTH);
      }
    }
    Max_Page_Index_SSM = pages;
    Page_Index_SSM = 1;
    (void)VT_ChangeNumericValue(UI_NV_PAGE_COUNT, pages);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, 1);
    show_entries(0);
    break;
  }
  case 1:
    Page_Index_SSM = 1;
    (void)VT_ChangeNumericValue(UI_SK_POINTER(UI_SKM_SENSOR_SETTINGS, 4), UI_KEY_EMPTY);
    show_entries(0);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, 1);
    break;
  case 2:
    Page_Index_SSM = 2;
    // (No key of the work mask's units on this page: it shows no units
    // whose functions that key would page through.)
    (void)VT_ChangeNumericValue(UI_SK_POINTER(UI_SKM_SENSOR_SETTINGS, 4), UI_KEY_EMPTY);
    if (configured(COND_FCT_FOR_SU_FN)) {
      (void)VT_ShowObject(UI_OBJ_SENSOR_LINE_CONDITION);
      for (uint8_t i = 0; i < SENSOR_CHAINS; ++i)
        if (!configured(uint16_t(COND_INPUT_1 + i)))
          (void)VT_ChangeListItem(UI_IN_SPRAYING_CHOICE, uint8_t(i + 1u), 0xFFFF);
    }
    show_entries(5);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, 2);
    break;
  case 3:
    Page_Index_SSM = 3;
    (void)VT_ChangeNumericValue(UI_SK_POINTER(UI_SKM_SENSOR_SETTINGS, 4), UI_KEY_EMPTY);
    for (uint8_t t = 1; t <= 3u; ++t)
      if (!((diag.Cond_Sensors_sens_available >> (t - 1u)) & 1u))
        (void)VT_ChangeListItem(UI_IN_SENSOR_CHOICE, t, 0xFFFF);
    (void)VT_ChangeNumericValue(UI_IN_SENSOR_CHOICE, selected_type());
    show_entries(10);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, 3);
    break;
  default:
    break;
  }
}

// ------------------------------------------------------------ the task
void SSM_Task_Start(void) {
  for (uint8_t i = 0; i < SENSOR_CHAINS; ++i) {
    SENSOR_HydIdx[i] = HW_IsFunctionConfigured(uint16_t(COND_INPUT_1 + i));
    if (chain_configured(i)) {
      SENSOR_List_Chains[i].Default_State = 0;
      SENSOR_List_Chains[i].Default_State_counter = kFaultCycles;
    }
  }
  SENSOR_Synchro_1_HydIdx = HW_IsFunctionConfigured(SYNCHRO_US_LINE_1);
  SENSOR_Synchro_2_HydIdx = HW_IsFunctionConfigured(SYNCHRO_US_LINE_2);
  SENSOR_Synchro_line_number =
      uint8_t((SENSOR_Synchro_1_HydIdx != kNone ? 1 : 0) + (SENSOR_Synchro_2_HydIdx != kNone ? 1 : 0));
  SENSOR_settings_access = 1;
  SENSOR_enable_options = (diag.Cond_Sensors_options[0] & 0x1u) ? 1 : 0;
  SENSOR_state_init = SENSOR_invert_pwm = SENSOR_wait_to_500 = 0;
  check_settings();
  diag.Cond_Sensors_chain_opening_bit_field = diag.Cond_Sensors_chain_closing_bit_field = 0xFFFFFu; // not saved
  SSM_update_opening_shifting_value();
  SSM_update_closing_shifting_value();
  CHAIN_Reset_Speed();
  SENSOR_Init_Chains(SENSOR_List_Chains, SENSOR_CHAINS);
  for (uint8_t i = 0; i < SENSOR_CHAINS; ++i)
    if (chain_configured(i)) SENSOR_List_Chains[i].Default_State_counter = kFaultCycles;
  SENSOR_US_default = SENSOR_US_default_old = SENSOR_into_headland = 0;
  SENSOR_state = SSM_STATE_UNDEFINED;
  cycle_n = 0;
}

void SSM_Cyclic(void) {
  const bool ready = display_ready();
  if (ready && PROC_GetGlobalState() >= 5u) {
    for (uint8_t i = 0; i < SENSOR_CHAINS; ++i) {
      if (!chain_configured(i)) continue;
      SN_Chain& c = SENSOR_List_Chains[i];
      c.Sensor_Instance.Value = float(HW_GetAnalogValue(uint16_t(COND_INPUT_1 + i)));
      (void)SENSOR_Distance_Calculator(&c);
      SSM_States_default(i);
    }
    SSM_States_global_default();
    if (SENSOR_US_default != SENSOR_US_default_old) {
      if (SENSOR_US_default) {
        (void)ALARM_SetAlarmRequestState(kAlarmSensor, 1);
        (void)LOG_AppendText("76-SPR-US Sensor trouble");
      }
      Printf("\r\n new default sensor state : %u", unsigned(SENSOR_US_default));
      block_8(2, SENSOR_US_default);
      SENSOR_US_default_old = SENSOR_US_default;
    }
    CHAIN_Update_Speed_Value(SENSOR_List_Chains, speed_f, diag.Cond_Sensors_speed_reg_size_acc,
                             diag.Cond_Sensors_speed_reg_size_dec);
    CHAIN_Update_Sensor_States(SENSOR_List_Chains);
    CHAIN_Update_Spraying_States(SENSOR_List_Chains);
  }
  if (ready && cycle_n % 5u == 0u) SSM_CondFct_local_management(4);
  if (ready && cycle_n % 50u == 0u) {
    if (SENSOR_wait_to_500) {
      SSM_manage_synchro_function(SSM_SYNCHRO_HALF);
      SENSOR_wait_to_500 = 0;
    }
    if (!SENSOR_state_init) {
      SSM_manage_synchro_function(SSM_SYNCHRO_START);
      SENSOR_state_init = 1;
      SENSOR_invert_pwm = 1;
    }
    if (SENSOR_invert_pwm) {
      SSM_CondFct_local_management(1);
      SSM_manage_synchro_function(SSM_SYNCHRO_INVERT);
      SENSOR_invert_pwm = 0;
      SENSOR_wait_to_500 = 1;
    }
  }
  if (ready && cycle_n % 20u == 0u) {
    take_level(SENSOR_Closing_shifting_level, SENSOR_Closing_shifting_level_old, &diag.Cond_Sensors_chain_closing_shift,
               SSM_update_closing_shifting_value, 3);
    take_level(SENSOR_Opening_shifting_level, SENSOR_Opening_shifting_level_old, &diag.Cond_Sensors_chain_opening_shift,
               SSM_update_opening_shifting_value, 4);
  }
  ++cycle_n;
}

void SSM_Handle_Message(uint8_t* block) {
  const _app_message* m = reinterpret_cast<const _app_message*>(block);
  if (m->msg_type == APPLICATION_MESSAGE) {
    uint16_t word;
    memcpy(&word, block + 4, 2);
    if (m->app_opcode == kOpSoftkey && block[9] == 1u) {
      uint8_t& open = SENSOR_Opening_shifting_level;
      uint8_t& close = SENSOR_Closing_shifting_level;
      if (word == kKeyOpenUp && open < kMaxLevel) ++open;
      if (word == kKeyOpenDown && open > 0u) --open;
      if (word == kKeyCloseUp && close < kMaxLevel) ++close;
      if (word == kKeyCloseDown && close > 0u) --close;
    } else if (m->app_opcode == kOpNumeric) {
      if (word == kObjSensorType) {
        (void)DIAG_SaveByte(&diag.Cond_Sensors_sens_type[0], block[6]);
        (void)LOG_AppendText("Sensor : new US Sensor type");
        (void)ALARM_SetAlarmRequestState(kAlarmRestart, 1);
        (void)LOG_AppendText("22-SYST-To activate the option: please restart the job computer.");
      } else if (word == kObjWindowDiameter) {
        float v;
        memcpy(&v, block + 6, 4);
        (void)LOG_AppendText("Sensor : new Spraying Window diameter");
        (void)DIAG_SaveFloat(&diag.Cond_Sensors_spraying_window_diameter, v);
      }
    }
  }
  k_mem_fb_release_s(&MSG_POOL, block);
}

void SSM_Headland_Event(void) {
  SENSOR_into_headland = SENSOR_into_headland ? 0 : 1;
  Printf(SENSOR_into_headland ? "\r\n SSM : into the headland event" : "\r\n SSM : into the row event");
  ResourceGuard lock(SPR_RESOURCE); // the sections are the spraying task's state
  (void)SSM_Sensor_state_management(SSM_EVENT_TOGGLE_SUSPENDED_STATE);
  SSM_output_state_management(SSM_EVENT_TOGGLE_SUSPENDED_STATE);
}

void SENSOR_ProcessTask(void) {
  SSM_Task_Start();
  const uint8_t slot = K_OS_Task_Slot_Get();
  (void)K_Timer_Create(SENSOR_TIMER, 0, slot, SENSOR_CYCLIC_EVENT);
  (void)K_I_Cyclic_Common(SENSOR_TIMER, 50, 10, 3);
  (void)K_Mbox_Event_Set(SENSOR_MAILBOX, slot, SENSOR_MESSAGE_EVENT);
  (void)PROC_SignalUserEvent(1);
  Printf("\r\nSENSOR task active %u ", unsigned(slot));
  for (;;) {
    const uint16_t ev =
        K_Event_Wait(SENSOR_CYCLIC_EVENT | SENSOR_MESSAGE_EVENT | SENSOR_HEADLAND_EVENT, 0, K_EVENT_CLEAR_MATCH);
    if (ev & SENSOR_CYCLIC_EVENT) SSM_Cyclic();
    if (ev & SENSOR_MESSAGE_EVENT) {
      Printf("\r\n msg SENSOR from sk");
      if (uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(SENSOR_MAILBOX, 0, K_NO_WAIT))) SSM_Handle_Message(b);
    }
    if (ev & SENSOR_HEADLAND_EVENT) SSM_Headland_Event();
  }
}
