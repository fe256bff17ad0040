// Terminal events of the operator (UI_VTEvent.h). A handler that is given a
// message block consumes it exactly once: it hands it to a task's mailbox
// (the receiver owns it then) or releases it; a refused send releases it.
// Boom keys follow one chain: AUTO_FOLDING, HAHR_task, Scissor_task,
// Row_task, else the hardware task. Context: the process task (a boom task
// may call the redirections in its own); no lock is taken here: settings
// are saved through the settings record's save operations.
#include "UI_VTEvent.h"

#include <stdio.h>
#include <string.h>

#include "Auto_Folding_Task.h"
#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_TractorData.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "HaHr_Task.h"
#include "QMRIII_I_Sensors.h"
#include "RowSpacing_Task.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "ScissorPosition_Task.h"
#include "SecurityFunction.h"
#include "SprayingCondition_analog.h"
#include "TDX_Task.h"
#include "UI_Display.h"
#include "UI_Hardware.h"
#include "UI_ProcessKeyPad.h"
#include "Units.h"
#include "SPR_Session.h"
#include "SPR_Startup.h"
#include "SPR_Tank.h"
#include "SPR_Task.h"
#include "UI_AlarmTexts.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_Functions.h"
#include "UI_Process.h"
#include "UI_PoolObjects.h"
#include "UI_ProcessCyclic.h"
#include "UI_SoftkeyMasks.h"
#include "UI_UnitsPage.h"
#include "FactoryParameters.h"
#include "UI_VTEventDeps.h"
#include "cmx_kernel.h"
#include "isobus_names.h"
#include "cmx_mem.h"
#include "UI_None.h"
#include <stdint.h>

uint16_t Selected_Input_Object = 0xFFFF;
uint8_t boom_softkey_no_redirection, navigation_key_hold, l_reject_until_next_begin;
uint16_t main_menus_return_to_DM;
uint8_t inc_count, dec_count, preset_count, preset_ramp_count;

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint8_t kEventMaxSoftkey = KEY_HOLD;
uint8_t s_isb_stops;                 // the shortcut button's stops counted (atomic: its alarm text is composed at each)
constexpr size_t kIsbTextSize = 160; // its alarm's description in the pool

void release(uint8_t* block) { k_mem_fb_release_s(&MSG_POOL, block); }
_Iso_key_message& key_of(uint8_t* block) { return reinterpret_cast<_app_message*>(block)->msg.Iso_key_message; }
uint8_t opcode_of(uint8_t* block) { return reinterpret_cast<_app_message*>(block)->app_opcode; }

void send_to(uint8_t mailbox, uint8_t* block) {
  if (K_I_Mesg_Send_Common(mailbox, 0, block, 0) != K_OK) release(block);
}

// Alarms the operator's confirmation only clears.
bool cleared_on_ack(uint8_t n) {
  static const uint8_t kList[] = {8,
                                  16,
                                  22,
                                  31,
                                  32,
                                  38,
                                  41,
                                  48,
                                  67,
                                  68,
                                  69,
                                  71,
                                  72,
                                  83,
                                  84,
                                  97,
                                  98,
                                  UI_ALARM_VALUE_REFUSED,
                                  UI_ALARM_SETTING_REPLACED};
  for (uint8_t a : kList)
    if (a == n) return true;
  return (n >= 52 && n <= 61) || (n >= 74 && n <= 78) || (n >= 87 && n <= 93);
}

void show(uint16_t data_mask, uint16_t softkey_mask) {
  DISP_SetDisplayMask(data_mask);
  if (softkey_mask != kNone) DISP_SetSoftkeyMask(softkey_mask);
}

// Counts the holds of a navigation-type key: 0 at the begin, +1 per hold.
void count_holds(uint8_t event) {
  if (event == KEY_BEGIN)
    navigation_key_hold = 0;
  else if (event == KEY_HOLD && navigation_key_hold < UINT8_MAX)
    ++navigation_key_hold;
}

// ---- fan keys of mask 605: 47 down, 48 up, 45 preset.
// FanControl_Mode: bits 0..3 preset (1, 2, 3 automatic), bit 4 fan on,
// bit 5 editing the level, bit 6 editing the start ramp, bit 7 editing the
// level offset; 0xFF no fan control.
constexpr uint8_t kFanOn = 0x10, kEditLevel = 0x20, kEditRamp = 0x40, kEditOffset = 0x80;
constexpr uint8_t kEditAny = kEditLevel | kEditRamp | kEditOffset;
constexpr uint8_t kFanLongPress = 5, kPresetLeave = 4, kPresetRamp = 15;
constexpr uint16_t kBeepHz = 800; // the beeps' frequency, not an object id
// The other pools' keys: key base + 10 x mask offset + position - 1 of the
// mask base + offset (a key of this pool: mask x 10 + position - 1).
constexpr uint16_t kForeignKeysBase = 40000, kForeignKeysLast = 59999;
uint8_t fan_step;

bool fan_output(void) { return HW_IsOutFunctionConfigured(UI_FAN) != kNone; }

void grid_objects(bool editing) {
  if (IsObject_in_the_WorkMask_ObjectGrid(UI_OBJ_FAN_GRID_CELL)) return;
  if (editing) {
    (void)VT_ShowObject(UI_OBJ_FAN_EDIT_FRAME);
    (void)VT_HideObject(UI_OBJ_FAN_FRAME);
  } else {
    (void)VT_HideObject(UI_OBJ_FAN_EDIT_FRAME);
    (void)VT_ShowObject(UI_OBJ_FAN_FRAME);
  }
}

void highlight_fan_block(bool on) {
  uint8_t& b = WorkMaskBlock_StateTable[119];
  b = uint8_t(on ? (b | 0x10u) : (b & ~0x10u));
}

void enter_fan_edit(void) {
  if ((FanControl_Mode & 0x0Fu) == 3) {
    FanControl_Mode = uint8_t(FanControl_Mode | kEditOffset);
    (void)VT_HideObject(UI_OBJ_FAN_LEVEL_1);
    (void)VT_HideObject(UI_OBJ_FAN_LEVEL_2);
    (void)VT_ShowObject(UI_OBJ_FAN_OFFSET_1);
    (void)VT_ShowObject(UI_OBJ_FAN_OFFSET_2);
    edit_offset_wind_tunnel_power_timeout = 25;
  } else {
    FanControl_Mode = uint8_t(FanControl_Mode | kEditLevel);
    highlight_fan_block(true);
    (void)VT_ShowObject(UI_OBJ_FAN_EDIT);
    (void)VT_HideObject(UI_OBJ_FAN_PRESET_2);
    (void)VT_HideObject(UI_OBJ_FAN_PRESET_1);
    (void)VT_HideObject(UI_OBJ_FAN_PRESET_2_AUTO);
  }
  grid_objects(true);
  (void)VT_ControlAudio(1, kBeepHz, 200, 100);
}

// Step of a held edit key: 1 at the press, +1 per hold; 2 and 3 change nothing.
int fan_change(uint8_t event) {
  if (event == KEY_BEGIN)
    fan_step = 1;
  else if (event == KEY_HOLD && fan_step < diag.FanControl_PWMStep + 4)
    ++fan_step;
  if (fan_step == 1) return 1;
  return fan_step >= 4 ? fan_step - 3 : 0;
}

uint16_t fan_pwm(void) {
  const uint16_t min = diag.FanControl_PWM_OpeningOffset, max = diag.FanControl_PWM_MaxOpeningOffset;
  const int power = (FanControl_Mode & kFanOn) ? actual_wind_tunnel_power : 0;
  if (FanControl_StartRamp) return uint16_t(((FanControl_StartRamp / 10) * (max - min)) / 10 + min * 10);
  if (power >= 100) return uint16_t(max * 10);
  if (power == 0) return 0;
  return uint16_t(((max - min) * power) / 10 + min * 10);
}

// The preset in force on the work mask (blocks 132 preset 1, 133 preset 2,
// 215 automatic: their highlight).
void mark_fan_preset(uint8_t preset) {
  static const uint8_t kBlocks[3] = {132, 133, 215};
  for (uint8_t i = 0; i < 3; ++i) {
    uint8_t& b = WorkMaskBlock_StateTable[kBlocks[i]];
    b = uint8_t(i + 1 == preset ? (b | 0x10u) : (b & ~0x10u));
  }
}

void show_preset_indicator(void) {
  const uint8_t preset = FanControl_Mode & 0x0Fu;
  if (preset == 1)
    (void)VT_ShowObject(UI_OBJ_FAN_PRESET_1);
  else if (preset == 2 && (diag.FanControl_Options & 0x01u))
    (void)VT_ShowObject(UI_OBJ_FAN_PRESET_2_AUTO);
  else
    (void)VT_ShowObject(UI_OBJ_FAN_PRESET_2);
}

// A fan key that the fan control does not take: true when it is consumed.
bool fan_key_elsewhere(uint8_t* block, uint16_t f) {
  if (HW_IsOutFunctionConfigured(f) == kNone) {
    release(block);
    return true;
  }
  if (FanControl_Mode == 0xFF) {
    key_of(block).HydId = f;
    (void)PROC_RedirectMessageToHardware(block);
    return true;
  }
  if (!fan_output()) {
    release(block);
    return true;
  }
  return false;
}

// Not editing: a short up press switches the fan on (with a start ramp), a
// short down press off, a long press of either enters an edit.
void fan_on_off(bool up, uint8_t event, uint8_t c) {
  if (!(FanControl_Mode & kFanOn)) {
    if (up && event == KEY_RELEASED && c < kFanLongPress) {
      FanControl_Mode = uint8_t(FanControl_Mode | kFanOn);
      if (FanControl_StartRamp == 0) {
        FanControl_StartRamp = FanControl_StartRamp_PerCent_Step;
        if (FanControl_StartRamp / 10 >= actual_wind_tunnel_power) {
          FanControl_StartRamp = 0;
          Printf(" canceled!");
        }
      }
    } else if (c >= kFanLongPress && (!up || event == KEY_RELEASED)) {
      enter_fan_edit();
    }
  } else if (!up && event == KEY_RELEASED && c < kFanLongPress) {
    FanControl_Mode = uint8_t(FanControl_Mode & ~kFanOn);
    FanControl_StartRamp = 0;
  } else if (c >= kFanLongPress && (up || event == KEY_RELEASED)) {
    enter_fan_edit();
  }
}

// Editing, on a press or a hold: the level (5..100), its offset in the
// automatic preset, or the start ramp (10..100) changes by the held step.
void fan_edit_step(bool up, uint8_t event) {
  const int change = fan_change(event);
  if (FanControl_Mode & kEditOffset) {
    edit_offset_wind_tunnel_power_timeout = 25;
    if (up && offset_wind_tunnel_power < troncated_offset_wind_tunnel_power)
      offset_wind_tunnel_power = troncated_offset_wind_tunnel_power;
    if (!up && offset_wind_tunnel_power > troncated_offset_wind_tunnel_power)
      offset_wind_tunnel_power = troncated_offset_wind_tunnel_power;
    if (up && actual_wind_tunnel_power < 100) offset_wind_tunnel_power = int8_t(offset_wind_tunnel_power + change);
    if (!up && actual_wind_tunnel_power > 5) offset_wind_tunnel_power = int8_t(offset_wind_tunnel_power - change);
  } else if (FanControl_Mode & kEditLevel) {
    int level = actual_wind_tunnel_power + (up ? change : -change);
    actual_wind_tunnel_power = uint8_t(level > 100 ? 100 : level < 5 ? 5 : level);
  } else {
    int ramp = FanControl_StartRamp_PerCent_Step + (up ? change : -change);
    FanControl_StartRamp_PerCent_Step = uint16_t(ramp > 100 ? 100 : ramp < 10 ? 10 : ramp);
  }
}

void fan_report(bool up, uint16_t pwm, uint8_t c) {
  Printf(up ? "\r\n FAN++, Control= %u " : "\r\n FAN--, Control= %u ", FanControl_Mode);
  Printf(" power set= %u ", actual_wind_tunnel_power);
  Printf(" ramp= %u ", FanControl_StartRamp);
  Printf(" PWM= %u ", pwm);
  Printf(up ? " inc count= %u" : " dec count= %u", c);
}

// Keys 47 (down) and 48 (up) of mask 605.
void fan_up_down(uint8_t* block, uint8_t key) {
  const bool up = key == 48;
  if (fan_key_elsewhere(block, up ? UI_FAN_INCR : UI_FAN_DECR)) return;
  const uint8_t event = key_of(block).event;
  const int p0 = (FanControl_Mode & kFanOn) ? actual_wind_tunnel_power : 0;
  uint8_t& c = up ? inc_count : dec_count;
  if (!(FanControl_Mode & kEditAny))
    fan_on_off(up, event, c);
  else if (event == KEY_BEGIN || event == KEY_HOLD)
    fan_edit_step(up, event);
  if (event == KEY_RELEASED)
    c = 0;
  else if (c < UINT8_MAX)
    ++c;
  const uint16_t pwm = fan_pwm();
  (void)HW_SetPWMValue(UI_FAN, pwm, 0);
  fan_report(up, pwm, c);
  (void)HW_SignalOutputUpdateEvent();
  const int p1 = (FanControl_Mode & kFanOn) ? actual_wind_tunnel_power : 0;
  if ((p0 == 0 && p1 > 0) || (p0 > 0 && !(FanControl_Mode & kFanOn))) {
    Printf("\r\n send FAN");
    key_of(block).HydId = UI_FAN;
    key_of(block).event = KEY_BEGIN;
    (void)PROC_RedirectMessageToHardware(block);
    return;
  }
  release(block);
}

void leave_fan_edit(uint8_t bit) {
  FanControl_Mode = uint8_t(FanControl_Mode & ~bit);
  grid_objects(false);
  (void)VT_ControlAudio(1, kBeepHz, 1000, 100);
}

// The preset key's fourth hold in the level edit: the level is saved as the preset's.
void leave_level_edit() {
  leave_fan_edit(kEditLevel);
  highlight_fan_block(false);
  (void)VT_HideObject(UI_OBJ_FAN_EDIT);
  show_preset_indicator();
  if ((FanControl_Mode & 0x0Fu) == 1) {
    DIAG_SaveByte(&diag.FanControl_Preset1_Level, actual_wind_tunnel_power);
    (void)LOG_AppendText("Save Fan Speed Preset1 = %u", actual_wind_tunnel_power);
  } else {
    DIAG_SaveByte(&diag.FanControl_Preset2_Level, actual_wind_tunnel_power);
    (void)LOG_AppendText("Save Fan Speed Preset2 = %u", actual_wind_tunnel_power);
  }
  preset_ramp_count = 1;
}

// ... in the offset edit: the offset is not saved.
void leave_offset_edit() {
  leave_fan_edit(kEditOffset);
  (void)VT_HideObject(UI_OBJ_FAN_OFFSET_1);
  (void)VT_HideObject(UI_OBJ_FAN_OFFSET_2);
  (void)VT_ShowObject(UI_OBJ_FAN_LEVEL_1);
  (void)VT_ShowObject(UI_OBJ_FAN_LEVEL_2);
  edit_offset_wind_tunnel_power_timeout = 0;
  preset_ramp_count = 1;
}

// ... in the ramp edit: the start ramp is saved.
void leave_ramp_edit() {
  leave_fan_edit(kEditRamp);
  highlight_fan_block(false);
  (void)VT_HideObject(UI_OBJ_FAN_EDIT);
  show_preset_indicator();
  (void)VT_HideObject(UI_OBJ_FAN_RAMP);
  DIAG_SaveByte(&diag.FanControl_StartRamp, uint8_t(FanControl_StartRamp_PerCent_Step));
  (void)LOG_AppendText("Save Fan Speed ramp = %u", unsigned(uint8_t(FanControl_StartRamp_PerCent_Step)));
  Printf("\r\n save ramp= %u ", FanControl_StartRamp_PerCent_Step);
}

// A press without an edit: the next preset (1, 2, automatic when the option allows it).
void next_fan_preset(int p0) {
  const uint8_t preset = FanControl_Mode & 0x0Fu;
  uint8_t next;
  if (preset == 1) {
    next = 2;
    actual_wind_tunnel_power = diag.FanControl_Preset2_Level;
    (void)VT_HideObject(UI_OBJ_FAN_PRESET_1);
    (void)VT_ShowObject((diag.FanControl_Options & 0x01u) ? UI_OBJ_FAN_PRESET_2_AUTO : UI_OBJ_FAN_PRESET_2);
    (void)LOG_AppendText("Select Fan Speed = index 2");
  } else if (preset == 2 && (diag.FanControl_Options & 0x01u)) {
    next = 3;
    (void)VT_HideObject(UI_OBJ_FAN_PRESET_2_AUTO);
    (void)VT_ShowObject(UI_OBJ_FAN_PRESET_2);
    (void)LOG_AppendText("Select Fan Speed = Auto");
  } else {
    next = 1;
    if (preset != 2) offset_wind_tunnel_power = troncated_offset_wind_tunnel_power = 0;
    actual_wind_tunnel_power = diag.FanControl_Preset1_Level;
    (void)VT_HideObject(UI_OBJ_FAN_PRESET_2);
    (void)VT_ShowObject(UI_OBJ_FAN_PRESET_1);
    (void)LOG_AppendText("Select Fan Speed = index 1");
  }
  FanControl_Mode = uint8_t((FanControl_Mode & 0xF0u) | next);
  mark_fan_preset(next);
  DIAG_SaveByte(&diag.FanControl_CurrentPreset, next);
  (void)VT_ControlAudio(1, kBeepHz, 100, 100);
  if (actual_wind_tunnel_power > 100) actual_wind_tunnel_power = 100;
  if ((FanControl_Mode & kFanOn) && p0 < actual_wind_tunnel_power) FanControl_StartRamp = uint16_t(p0 * 10);
  (void)HW_SetPWMValue(UI_FAN, fan_pwm(), 0);
}

// The preset key held on after leaving an edit: the start ramp's edit.
void enter_ramp_edit() {
  FanControl_Mode = uint8_t(FanControl_Mode | kEditRamp);
  highlight_fan_block(true);
  (void)VT_ShowObject(UI_OBJ_FAN_EDIT);
  (void)VT_HideObject(UI_OBJ_FAN_PRESET_2);
  (void)VT_HideObject(UI_OBJ_FAN_PRESET_1);
  (void)VT_HideObject(UI_OBJ_FAN_PRESET_2_AUTO);
  grid_objects(true);
  (void)VT_ShowObject(UI_OBJ_FAN_RAMP);
  (void)VT_ControlAudio(1, kBeepHz, 200, 100);
}

// Key 45 of mask 605: the fan preset.
void fan_preset(uint8_t* block) {
  if (!fan_output()) {
    UI_RedirectMessageToSprayer(block);
    return;
  }
  if (FanControl_Mode == 0xFF) {
    release(block);
    return;
  }
  const uint8_t event = key_of(block).event;
  const int p0 = (FanControl_Mode & kFanOn) ? actual_wind_tunnel_power : 0;
  const bool leave = preset_count == kPresetLeave && event == KEY_HOLD;
  if ((FanControl_Mode & kEditLevel) && leave)
    leave_level_edit();
  else if ((FanControl_Mode & kEditOffset) && leave)
    leave_offset_edit();
  else if ((FanControl_Mode & kEditRamp) && leave)
    leave_ramp_edit();
  else if (!(FanControl_Mode & kEditAny) && event == KEY_BEGIN)
    next_fan_preset(p0);
  else if (!(FanControl_Mode & kEditAny) && event == KEY_HOLD && preset_ramp_count == kPresetRamp)
    enter_ramp_edit();
  if (event == KEY_RELEASED) {
    preset_count = preset_ramp_count = 0;
  } else {
    if (preset_count < UINT8_MAX) ++preset_count;
    if (preset_ramp_count && preset_ramp_count < UINT8_MAX) ++preset_ramp_count;
  }
  Printf("\r\n fan preset, Control= %u", FanControl_Mode);
  Printf(" power set %u", actual_wind_tunnel_power);
  Printf("\r\n preset count= %u", preset_count);
  Printf(" ramp count= %u ", preset_ramp_count);
  release(block);
}

} // namespace

void UI_FanDisplayInit(void) {
  if (FanControl_Mode == 0xFF) return;
  (void)VT_ShowObject(UI_OBJ_FAN_PRESET_BOX);
  mark_fan_preset(FanControl_Mode & 0x0Fu);
  show_preset_indicator();
}

namespace {

// Joystick keys 192..215: translated into the soft key they are assigned
// to; false when the key is dropped (the block is then released).
bool joystick_key(uint8_t* block, uint8_t* refresh) {
  _Iso_key_message& k = key_of(block);
  if (TractorFacilitiesId >= 0) {
    const uint8_t* r = PART78_GetReference_TractorFacilityResponse();
    if (r && PART78_GetDataAgeByPGN(ISOBUS_PGN_TRACTOR_FACILITIES) < 2000u && !(r[7] & 0xC0u)) return false;
  }
  if (k.event == KEY_BEGIN) l_reject_until_next_begin = 0;
  if (l_reject_until_next_begin) return false;
  uint16_t mask = 0;
  uint8_t position = 0, code = 0;
  if (!Joystick_AssignedKey(k.key_code, &mask, &position, &code)) return false;
  k.mask_Object_ID = mask;
  k.key_code = code;
  k.Object_ID = uint16_t(mask * 10u + position - 1u);
  const uint8_t mode = diag.Joystick & 3u;
  if (mode == 2) return false;
  if (mode == 3 && !(mask == UI_SKM_WORK_SECTIONS && code == 12)) return false;
  if (mode == 1 && (diag.Joystick & 0x80u) && k.event == KEY_BEGIN && DiagnosticsMask_Mode == 0) {
    const uint8_t level = uint8_t(position / 8u);
    if (level != Current_Joystick_Level || Current_Joystick_Group != UI_NONE) {
      if (!ALARM_GlobalState.AlarmMaskVisible) {
        ShowJoystickConf(level, UI_NONE);
        if (DISP_GetDisplayMask() != UI_MASK_JOYSTICK) {
          JoystickMask_return_to_DM = DISP_GetDisplayMask();
          JoystickMask_return_to_SM = DISP_GetSoftkeyMask();
        }
        show(UI_MASK_JOYSTICK, UI_SKM_JOYSTICK);
        *refresh = 1;
      }
      l_reject_until_next_begin = 1;
      return false;
    }
  }
  return true;
}

} // namespace

// ---------------------------------------------------------------- fan and tilt keys

void UI_FanKey(uint8_t* block) {
  if (key_of(block).key_code == 45)
    fan_preset(block);
  else
    fan_up_down(block, key_of(block).key_code);
}

// Keys 51 and 52 of mask 606: a terminal key re-activates the levelling
// suspended for folding, then the tilt function.
void UI_TiltKey(uint8_t* block) {
  // The safety timer is a byte: always below its limit of 320.
  if (tilting_before_fold && boom_softkey_no_redirection) {
    Printf("\r\n reactivate levelling");
    tilting_levelling_state = 1;
  }
  UI_PropagateHydraulicAction(block, key_of(block).key_code == 51 ? UI_TILT_DOWN : UI_TILT_UP, 1);
}

// ---------------------------------------------------------------- redirections

void UI_RedirectMessageToTask(uint8_t* block, uint8_t mailbox) { send_to(mailbox, block); }
void UI_RedirectMessageToSprayer(uint8_t* block) { send_to(UI_MAILBOX_SPRAYER, block); }
void UI_RedirectMessageToAutoFolding(uint8_t* block) { send_to(UI_MAILBOX_AUTO_FOLDING, block); }
void UI_RedirectMessageToTDX(uint8_t* block) { send_to(UI_MAILBOX_TDX, block); }

void UI_RedirectMessageToBoomControl(uint8_t* block) {
  UI_SetInnerFoldSides(block);
  if (AutoFolding_HydIdx != kNone)
    UI_RedirectMessageToAutoFolding(block);
  else
    AutoFolding_RedirectMessageToBoomControl(block); // the rest of the chain
}

void UI_PropagateHydraulicAction(uint8_t* block, uint16_t hyd_id, uint8_t redirect) {
  if (HW_IsFunctionConfigured(hyd_id) == kNone) {
    release(block);
    return;
  }
  key_of(block).HydId = hyd_id;
  if (redirect)
    UI_RedirectMessageToBoomControl(block);
  else
    (void)PROC_RedirectMessageToHardware(block);
}

// ---------------------------------------------------------------- alarms and the shortcut button

uint8_t UI_AlarmAck(uint8_t alarm, uint8_t* block) {
  if (!block) return 0;
  _Iso_key_message& k = key_of(block);
  k.key_code = 0;
  switch (alarm) {
  case 18:
  case 20:
  case 21:
  case 27:
  case 29:
  case 30:
  case 34:
  case 35:
    k.alarm_hidden_index = alarm;
    UI_RedirectMessageToSprayer(block);
    return 0;
  case 37:
    System_Alarm_Arbitration(uint8_t(System_Alarm_to_ack & 0x7Fu), UI_NONE, 0);
    break;
  case UI_ALARM_EXTERNAL_CONTROL:
    (void)ALARM_SetAlarmRequestState(UI_ALARM_EXTERNAL_CONTROL, 0);
    CAN_KeyPad_critical_Control_forbidden = 50;
    break;
  case 43:
    (void)ALARM_SetAlarmRequestState(43, 0);
    ISB_DeactivatedFunctions = 0;
    break;
  default:
    if (cleared_on_ack(alarm) || SecurityFunction_ack_dedicated_alarm(alarm))
      (void)ALARM_SetAlarmRequestState(alarm, 0);
    break;
  }
  release(block);
  return 0;
}

// The shortcut button stops what moves or flows on the implement: the
// automatic folding (headland and hold-to-run), the row spacing's and the
// scissor's regulation, proportional folding, a filling, and spraying and
// the height regulation as the settings page lets it; its alarm (43) names
// what it stopped. Its release starts nothing: the operator does.
void UI_ShortcutButtonEvent(uint8_t, eISB_State state) {
  static const char* const kLines[] = {"\r\nISB => Permit implement operations", "\r\nISB => Stop implement operations",
                                       "\r\nISB => Server error", "\r\nISB => Missing message",
                                       "\r\nISB => Loss server"};
  if (unsigned(state) > ISB_LOSS_SERVER) return;
  Printf("%s", kLines[state]);
  if (state == ISB_PERMIT_IMPLEMENT_OPERATIONS) return;
  uint8_t stopped = 0;
  if (AutoFolding_State || AutoFolding_State_static) stopped |= ISB_STOPPED_FOLDING;
  if (Row_Slot != UI_NONE && RowSpacing.state == POSITION_STATE_AUTO) stopped |= ISB_STOPPED_ROW_SPACING;
  if (Scissor_Slot != UI_NONE && ScissorPosition.state == POSITION_STATE_AUTO) stopped |= ISB_STOPPED_SCISSOR;
  const bool height = (diag.ISB_FunctionsList & 0x02u) && (ISB_AvailableFunctions & 0x02u) && HAHR_Slot != UI_NONE;
  SecurityFunction_stop_boom_work(0);
  (void)__atomic_fetch_or(&ISB_DeactivatedFunctions, stopped, __ATOMIC_RELAXED);
  (void)__atomic_fetch_add(&s_isb_stops, uint8_t(1), __ATOMIC_RELAXED);
  if (SPR_Slot != UI_NONE) (void)K_Event_Signal(0, SPR_Slot, SPRAYING_ISB_EVENT); // spraying, filling (SPR_Task.cpp)
  if (height) (void)K_Event_Signal(0, HAHR_Slot, HAHR_ISB_EVENT); // the height regulation (UserApp/boom/HaHr_Task.cpp)
  if (state >= ISB_SERVER_ERROR && (diag.ISB_FunctionsList & ISB_AvailableFunctions))
    (void)ALARM_SetAlarmRequestState(UI_ALARM_ISB_SERVER, 1);
}

void UI_ShortcutButtonCyclic(void) {
  // Composed at each stop, and again as the tasks add what they stopped;
  // the list emptied at the alarm's acknowledgement leaves the text as it was.
  static uint8_t told = 0, stops_told = 0;
  const uint8_t stops = __atomic_load_n(&s_isb_stops, __ATOMIC_RELAXED), stopped = ISB_DeactivatedFunctions;
  const bool more = (stopped & ~told) != 0u;
  told = stopped;
  if (stops == stops_told && !more) return;
  stops_told = stops;
  static const struct {
    uint8_t bit;
    const char* name;
  } kStopped[] = {{ISB_STOPPED_SPRAYING, "spraying"},       {ISB_STOPPED_FILLING, "filling"},
                  {ISB_STOPPED_FOLDING, "folding"},         {ISB_STOPPED_HEIGHT, "boom height"},
                  {ISB_STOPPED_ROW_SPACING, "row spacing"}, {ISB_STOPPED_SCISSOR, "scissor"}};
  char text[kIsbTextSize + 1];
  size_t n = size_t(snprintf(text, sizeof text, "Shortcut button: "));
  const char* sep = "";
  for (const auto& f : kStopped)
    if ((stopped & f.bit) && n < sizeof text) {
      n += size_t(snprintf(text + n, sizeof text - n, "%s%s", sep, f.name));
      sep = ", ";
    }
  if (n < sizeof text)
    snprintf(text + n, sizeof text - n, "%s",
             *sep ? " stopped. Nothing starts again by itself: start each yourself."
                  : "nothing was running. Nothing starts by itself.");
  UI_SetAlarmText(UI_TEXT_SHORTCUT_BUTTON, text);
}

// ---------------------------------------------------------------- minor events

uint8_t UI_InputSelection(uint16_t field, uint8_t selected) {
  Selected_Input_Object = selected ? field : 0xFFFF;
  return 0;
}
uint8_t UI_PointingEvent(uint8_t* block) {
  if (block) release(block);
  return 0;
}
uint8_t UI_UserLayoutEvent(uint8_t* block) {
  if (block) release(block);
  return 0;
}

// ---------------------------------------------------------------- navigation

uint8_t Navigate_or_Leave_AddMask(uint8_t event, uint8_t index) {
  count_holds(event);
  if ((event == KEY_HOLD && navigation_key_hold == 3) || (event == KEY_BEGIN && several_add_mask < 2)) {
    DISP_SetSoftkeyMask(main_menus_return_to_SM);
    navigation_key_hold = 3;
    return 1;
  }
  if (event == KEY_RELEASED && navigation_key_hold <= 2) return Select_NextSkm(1, index, 1, 1);
  return 0;
}

uint8_t Navigate_or_Leave_FoldMask(uint8_t event, uint8_t index) {
  count_holds(event);
  if ((event == KEY_HOLD && navigation_key_hold == 3) || (event == KEY_BEGIN && number_of_flapping_mask < 2)) {
    (void)VT_ChangeSoftkeyMask(1, UI_MASK_BOOM_OVERVIEW, SKM_Klappung_intern);
    show(main_menus_return_to_DM, main_menus_return_to_SM);
    navigation_key_hold = 3;
    return 1;
  }
  if (event == KEY_RELEASED && navigation_key_hold <= 2) return Select_NextSkm(1, index, 1, 0);
  return 0;
}

// ---------------------------------------------------------------- soft keys

namespace {

constexpr uint16_t kAnyMask = 0xFFFFu;           // a key of no mask (the keypad's own)
constexpr uint8_t kPasswordAreaSensors = 2;      // diag.PasswordRestrictedArea: the sensors' byte
constexpr uint8_t kPasswordTankGaugeBit = 0x08u; // its tank gauge sensors' bit
constexpr uint8_t kObjectsPerMask = 10;          // a soft key's object: its mask's number times ten

// A filter a soft key passes before the dispatch: true when it stops the
// key here (the block is then released; refresh says whether to redraw).
using SoftkeyFilter = bool (*)(_Iso_key_message& k, uint8_t* block, uint8_t* refresh);

// Not a key block: dropped.
bool not_a_key(_Iso_key_message&, uint8_t* block, uint8_t*) { return opcode_of(block) != 0; }

// The tractor's keypad holds the critical functions: a mask's key is refused and told.
bool external_control(_Iso_key_message& k, uint8_t*, uint8_t*) {
  if (CAN_KeyPad_critical_Control_active != 1 || k.mask_Object_ID == kAnyMask) return false;
  (void)ALARM_SetAlarmRequestState(UI_ALARM_EXTERNAL_CONTROL, 1);
  return true;
}

// Redirects a key of no known mask to the mask its object number names
// (the other pools' keys in their own range); a key of our masks is not
// redirected to the boom task.
bool mask_of_key(_Iso_key_message& k, uint8_t*, uint8_t*) {
  if (k.mask_Object_ID >= UI_SKM_BASE && k.mask_Object_ID <= UI_SKM_EMPTY) {
    boom_softkey_no_redirection = 1;
  } else {
    k.mask_Object_ID = (k.Object_ID > kForeignKeysBase && k.Object_ID <= kForeignKeysLast)
                           ? uint16_t((k.Object_ID - kForeignKeysBase) / kObjectsPerMask + kForeignKeysBase)
                           : uint16_t(k.Object_ID / kObjectsPerMask);
    boom_softkey_no_redirection = 0;
  }
  return false;
}

// The tank gauge's sensors key of the integrated lock needs the user's password when it is asked for.
bool gauge_password(_Iso_key_message& k, uint8_t*, uint8_t*) {
  if (!Brim_Lock_III_Integrated || k.Object_ID != UI_KEY_TANK_GAUGE_SENSORS || Password_User_OK ||
      !(diag.PasswordRestrictedArea[kPasswordAreaSensors] & kPasswordTankGaugeBit))
    return false;
  (void)ALARM_SetAlarmRequestState(UI_ALARM_PASSWORD, 1);
  return true;
}

// The integrated lock's sensors and units pages take their own keys.
bool lock_pages(_Iso_key_message& k, uint8_t*, uint8_t*) {
  if (!Brim_Lock_III_Integrated) return false;
  const uint16_t active = DISP_GetDisplayMask();
  return QMRIII_I_Sensors_ProcessSoftkeyEvent(k.mask_Object_ID, k.key_code, k.event, k.Object_ID, active) ||
         QMRIII_I_units_ProcessSoftkeyEvent(k.mask_Object_ID, k.key_code, k.event, k.Object_ID, active);
}

// The factory page's cancel and save are their own keys: the layout's
// other keys with the same codes (its "Page -") neither cancel nor save.
bool factory_keys(_Iso_key_message& k, uint8_t*, uint8_t*) {
  if (DISP_GetDisplayMask() != UI_MASK_FACTORY_SETTINGS ||
      !((k.key_code == UI_KEY_FACTORY_CANCEL_CODE && k.Object_ID == UI_KEY_FACTORY_CANCEL) ||
        (k.key_code == UI_KEY_SAVE_CODE && k.Object_ID == UI_KEY_SAVE)))
    return false;
  FactoryParam_ProcessSoftkey(k.key_code, k.event);
  return true;
}

// The units page's factory key goes to the units page.
bool units_factory(_Iso_key_message& k, uint8_t*, uint8_t*) {
  if (DISP_GetDisplayMask() != UI_MASK_UNITS || k.key_code != UI_KEY_UNITS_FACTORY_CODE) return false;
  uni_ProcessSoftkey(k.key_code, k.event);
  return true;
}

// The reallocation page takes only the menu's keys (its buttons do the rest).
bool optimisation(_Iso_key_message& k, uint8_t*, uint8_t*) {
  return DISP_GetDisplayMask() == UI_MASK_OPTIMISATION && k.mask_Object_ID != UI_SKM_MENU;
}

// A joystick key is redirected to the soft key it is assigned to, or
// dropped; any other key restarts the work mask's counter.
bool joystick(_Iso_key_message& k, uint8_t* block, uint8_t* refresh) {
  if (k.key_code >= SKM_JOYSTICK_FIRST_CODE && k.key_code < SKM_JOYSTICK_FIRST_CODE + SKM_JOYSTICK_SLOTS)
    return !joystick_key(block, refresh);
  working_mask_counter = 0;
  return false;
}

// A key whose function is forbidden with the boom at its critical height is refused and told.
bool critical_height(_Iso_key_message& k, uint8_t*, uint8_t*) {
  if (!Check_sk_event(BoomAtCriticalHeight, k.key_code, k.Object_ID, k.event, k.key_state2)) return false;
  (void)ALARM_SetAlarmRequestState(UI_ALARM_CRITICAL_HEIGHT_FORBIDDEN, 1);
  return true;
}

// In this order: each row sees what the rows before it left of the key.
const SoftkeyFilter kSoftkeyFilters[] = {
    not_a_key,        // refuses a block that is no key
    external_control, // refuses a mask's key while the tractor's keypad holds the critical functions
    mask_of_key,      // redirects a key of no known mask to the mask its object names
    gauge_password,   // refuses the tank gauge's sensors key without the user's password
    lock_pages,       // hands the integrated lock's sensors and units keys to their pages
    factory_keys,     // hands the factory page's own cancel and save to it
    units_factory,    // hands the units page's factory key to it
    optimisation,     // refuses all but the menu's keys on the reallocation page
    joystick,         // redirects a joystick key to its assigned soft key, or refuses it
    critical_height,  // refuses a function forbidden with the boom at its critical height
};

} // namespace

uint8_t UI_SoftkeyEvent(uint8_t* block) {
  if (!block) return 0;
  _Iso_key_message& k = key_of(block);
  uint8_t refresh = 0;
  if (k.event > kEventMaxSoftkey) k.event = KEY_RELEASED;
  for (const SoftkeyFilter filter : kSoftkeyFilters) {
    if (filter(k, block, &refresh)) {
      release(block);
      return refresh;
    }
  }
  if (k.mask_Object_ID >= UI_SKM_WORK_SECTIONS && k.mask_Object_ID <= UI_SKM_LAST_DISPATCHED)
    return uint8_t(UI_DispatchSoftkey(block) | refresh);
  release(block);
  return refresh;
}
