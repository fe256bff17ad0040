// The maker's CAN keypads and the stack joystick as soft keys of the
// terminal. Up to four keypads (static partners at 0x21..0x24 on bus 1),
// each with up to 12 keys and a lamp per key: a configured key posts the
// soft key event it stands for to PROCESS, its lamp follows the state block
// of its function; a keypad with a safety time needs two keys held for
// 2.2 s before it acts and falls back to inactive after the safety time;
// a keypad silent for 2 s is lost and its held keys released. The joystick's
// buttons are soft keys by the layout the PTool sends.
// Context: the PROCESS task (proprietary-message and cyclic hooks), except
// KeyPad_drive_KeyLED, which the display task calls when a block changes:
// the keypad tables are guarded by resource 24 (KEYPAD_RESOURCE), taken by
// each public operation (the sends inside only queue blocks). The joystick
// tables are the PROCESS task's alone.
#include "UI_ProcessKeyPad.h"
#include "CL_Partners.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Debug.h"
#include "CL_Display.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "ECU_Definition.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SprayingCondition_analog.h"
#include "TDX_Task.h"
#include "Units.h"
#include "SPR_Reports.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "cmx_checked_locks.h"
#include "cmx_mem.h"
#include "UI_None.h"

// State of this module that its neighbours read (extern in their headers).
uint8_t PTool_State;

// Indexed by keypad 0..3. KeyPad_ActivationTimer has two meanings: while KeyPad_Active is 0 it
// counts up the 200 ms calls with two keys held, while it is 1 it counts down the safety time in
// 100 ms steps. Active with a timer of 0 means no time limit.
_KeyPad_description KeyPad_devices[KEYPADS];
// Second index is the frame's key number minus 1. KeyPad_Key_State is the latest known state and
// KeyPad_Key_State_old the one emulate() last handled; their difference gives the soft key event.
KeyPad_State_struct KeyPad_State_s[KEYPADS][KEYPAD_KEYS];
// The forbidden flag is a count of KeyPad_check_connection_management calls, which counts it down
// and, while it runs, cuts short the time of active keypads that have a safety time.
uint8_t CAN_KeyPad_critical_Control_active, CAN_KeyPad_critical_Control_forbidden;
// Row is 4 * byte + button of the joystick frame, column is the selector position minus 1. An
// entry with mask 0xFFFF has no function.
_NLX_softkey NLX_softkey_assignation[12][3];
uint8_t ButtonPosition[6][6], ButtonSwitch[6][6], ButtonSelector[6][6];
// 2 is the rest position; 1 and 3 hold while the selector is deflected to one side or the other.
uint8_t NLX_Joystick_SelectorPos = 2;
// Each byte packs four 2-bit fields, the lowest bits first: 0x09 is value 1 for button 0 and value
// 2 for button 1.
uint8_t NLX_switch_state[4], NLX_switch_state_old[4];

// Soft key mask and key code by layout (1..6, minus 1) and by the button's place in the PTool's
// message. The filled columns must agree with the button counts in
// Receive_JoystickConfiguration_from_PTool: 4 for layout 2, 2 for layout 6, otherwise 6.
const _NLX_softkey NLX_Joystick_reallocation[6][6] = {
    {{UI_SKM_WORK_BOOM_SIDES, UI_KEY_WORK_BOOM_SIDES_8_CODE},
     {UI_SKM_WORK_BOOM_SIDES, UI_KEY_WORK_BOOM_SIDES_3_CODE},
     {UI_SKM_WORK_BOOM, 34},
     {UI_SKM_WORK_BOOM, 33},
     {UI_SKM_WORK_BOOM_SIDES, UI_KEY_WORK_BOOM_SIDES_9_CODE},
     {UI_SKM_WORK_BOOM_SIDES, UI_KEY_WORK_BOOM_SIDES_4_CODE}},
    {{UI_SKM_WORK_BOOM_LIFT, UI_KEY_WORK_BOOM_LIFT_6_CODE},
     {UI_SKM_WORK_BOOM_LIFT, UI_KEY_WORK_BOOM_LIFT_1_CODE},
     {UI_SKM_WORK_BOOM_LIFT, UI_KEY_WORK_BOOM_LIFT_7_CODE},
     {UI_SKM_WORK_BOOM_LIFT, UI_KEY_WORK_BOOM_LIFT_2_CODE},
     {0xFFFF, UI_NONE},
     {0xFFFF, UI_NONE}},
    {{UI_SKM_FOLDING_BOOM_IN_OUT, 49},
     {UI_SKM_FOLDING_BOOM_IN_OUT, 51},
     {UI_SKM_FOLDING_BOOM_IN_OUT, 50},
     {UI_SKM_FOLDING_BOOM_IN_OUT, 52},
     {UI_SKM_FOLDING_BOOM_IN_OUT, 54},
     {UI_SKM_FOLDING_BOOM_IN_OUT, 53}},
    {{UI_SKM_FOLDING_SIDES, 27},
     {UI_SKM_FOLDING_SIDES, 25},
     {UI_SKM_FOLDING_SIDES, 28},
     {UI_SKM_FOLDING_SIDES, 26},
     {UI_SKM_FOLDING_INNER, 11},
     {UI_SKM_FOLDING_INNER, 12}},
    {{UI_SKM_WORK_SECTIONS, 12},
     {UI_SKM_WORK_BOOM, 29},
     {UI_SKM_WORK_SECTIONS, 13},
     {UI_SKM_WORK_SECTIONS, 15},
     {UI_SKM_WORK_SECTIONS, 14},
     {UI_SKM_WORK_SECTIONS, 16}},
    {{UI_SKM_WORK_MAIN, 26},
     {UI_SKM_WORK_MAIN, 26},
     {0xFFFF, UI_NONE},
     {0xFFFF, UI_NONE},
     {0xFFFF, UI_NONE},
     {0xFFFF, UI_NONE}},
};

namespace {

// Also the base of the keypads' source addresses: 33..36 are 0x21..0x24.
constexpr uint8_t kFirstKeypadNumber = 33; // keypad 1 + 32
constexpr uint8_t kKeyFrameTag0 = 0xD3, kKeyFrameTag1 = 0x98;
constexpr uint8_t kKeyFrame = 0x01, kAnnounceFrame = 0xF9, kHeartbeatFrame = 0x75;
constexpr uint8_t kJoystickFrame = 0xE0;
constexpr uint8_t kConnected = 1, kNotConnected = 255, kUnknown = 255, kNoConfig = 255;
// Reloaded in connection() by the announce frame; key frames do not extend it.
constexpr uint8_t kConnectionTimeout = 20; // 100 ms steps: 2 s
constexpr uint8_t kActivationCount = 11;   // 200 ms calls: 2.2 s
// A SafetyTime of 2 gives 600 steps, which is 60 s at one step per 100 ms call.
constexpr uint16_t kSafetyStep = 300;      // 100 ms steps per SafetyTime unit (30 s)
constexpr uint8_t kHeartbeatValue = 50;
constexpr uint8_t kPToolReady = 2;
// An offset of 5 gives mask 605 and, times 10, the object 6050 that is posted with the key event.
constexpr uint16_t kMaskBase = 600;     // soft key masks 600 + the configured offset
constexpr uint8_t kBlockCritical = 109; // hydraulics group: critical controls active
constexpr uint8_t kStateBit = 0x10;
constexpr uint8_t kPriority = 6;
constexpr uint8_t kNoGroup = 255;
constexpr uint16_t kNoIndex = 0xFFFF;

// Counts the 500 ms calls of KeyPad_refresh_KeyLED, so that every tenth one sends the lamps.
uint8_t refresh_count;
void state_init(uint8_t keypad);

// The list is built at each call, so the partner ids are read as they stand now. The caller keeps
// k below KEYPADS.
uint8_t keypad_partner(uint8_t k) {
  const uint8_t ids[KEYPADS] = {BM_KeyPad_1_PartnerId, BM_KeyPad_2_PartnerId, BM_KeyPad_3_PartnerId,
                                BM_KeyPad_4_PartnerId};
  return ids[k];
}

// Valid for key < KeyPad_KeyEffectiveNumber: configure() limits that number so that start + key
// stays inside the shared function table.
const CAN_Key_Type& key_config(const _KeyPad_description& p, uint8_t key) {
  return diag.CAN_Remote_Control_Function[p.KeyPad_KeyConfigStart + key];
}

// Offsets 1..99 give the masks 601..699; anything else, or a key id of 0 or UI_NONE, leaves the
// key without function.
bool has_function(const CAN_Key_Type& c) {
  return c.KeyId != 0 && c.KeyId != UI_NONE && c.SoftkeyMaskOffset >= 1 && c.SoftkeyMaskOffset < 100;
}

// 0 means that the keypad acts as soon as it is connected, with no two-key activation. The check
// for kNoConfig keeps the index inside the configuration table.
uint16_t safety_time(const _KeyPad_description& p) {
  return p.KeyPad_ConfigIndex == kNoConfig ? 0 : diag.CAN_Remote_Control[p.KeyPad_ConfigIndex].SafetyTime;
}

// The state byte of a block (bit 0x10: the function is on); 0 for an unknown group.
uint8_t block_state(uint8_t group, uint16_t index) {
  // The index comes from the block list of the same group (Get_KeyPad_AssociatedIcon_Index), so
  // lists and state tables must keep the same order and length.
  if (group == HYDRAULICS_UpdateId && index < UI_HYDRAULICS_BLOCKS) return WorkMaskBlock_StateTable[index];
  if (group == GLOBAL_UpdateId && index < UI_GLOBAL_BLOCKS) return GlobalMaskBlock_StateTable[index];
  if (group == FLAPPING_UpdateId && index < UI_FLAPPING_BLOCKS) return FlappingMaskBlock_StateTable[index];
  if (group == MULTINOZZLE_UpdateId && index < UI_MULTINOZZLE_BLOCKS) return MultiNozzleMaskBlock_StateTable[index];
  return 0;
}

uint8_t lamp_of_block(const KeyPad_State_struct& s) {
  return (block_state(s.KeyPad_Key_Icon_TableId, s.KeyPad_Key_Icon_TableIdx) & kStateBit) ? KEYPAD_LAMP_ON
                                                                                          : KEYPAD_LAMP_OFF;
}

// A key without a block has its lamp driven by its own press and release in emulate().
bool has_block(const KeyPad_State_struct& s) {
  return s.KeyPad_Key_Icon_TableId != kNoGroup && s.KeyPad_Key_Icon_TableIdx != kNoIndex;
}

// A frame for a partner that is unassigned or not detected is dropped silently;
// KeyPad_refresh_KeyLED repeats the lamps later.
void send_frame(uint8_t keypad, const uint8_t* d) {
  const uint8_t partner = keypad_partner(keypad);
  if (partner != UI_NONE && ADRMG_IsPartnerDetected(partner)) SPR_SendToPartner(partner, kPriority, d);
}

// A soft key event as the terminal's would be, to PROCESS; false when none was posted.
bool post_softkey(uint8_t event, uint16_t object, uint16_t mask, uint8_t code) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return false;
  // Clears what an earlier use left in the pool block, so fields not set below reach the receiver
  // as 0.
  memset(b->data, 0, CL_MSG_SIZE);
  b->app_msg.app_opcode = SOFTKEY_EVENT;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  _Iso_key_message& k = b->app_msg.msg.Iso_key_message;
  k.event = event;
  k.Object_ID = object;
  k.mask_Object_ID = mask;
  k.key_code = code;
  k.alarm_hidden_index = UI_NONE;
  // A successful send hands the block over to the receiving task; it goes back to the pool here
  // only when the send failed. Releasing it in both cases would free a block still in use.
  if (PROC_SendMesgToTask(b->data) != 0u) {
    k_mem_fb_release_s(&MSG_POOL, b);
    return false;
  }
  return true;
}

// Every used key's lamp as the keypad's state says (initialisation and activation).
void init_lamps(uint8_t k) {
  _KeyPad_description& p = KeyPad_devices[k];
  for (uint8_t key = 0; key < p.KeyPad_KeyEffectiveNumber; ++key) {
    KeyPad_State_struct& s = KeyPad_State_s[k][key];
    // The missing function is tested first, so an unused key keeps its own lamp state even while
    // the keypad is inactive.
    if (!has_function(key_config(p, key))) {
      s.KeyPad_Key_IconState = KEYPAD_LAMP_NO_FUNCTION;
    } else if (!p.KeyPad_Active) {
      s.KeyPad_Key_IconState = KEYPAD_LAMP_INACTIVE;
    } else {
      s.KeyPad_Key_IconState = has_block(s) ? lamp_of_block(s) : KEYPAD_LAMP_OFF;
    }
    s.KeyPad_Key_IconState_old = s.KeyPad_Key_IconState;
    emit_KeyPad_LED_PropMessage_on_the_bus(k, key, s.KeyPad_Key_IconState);
  }
}

// Finds the keypad's entry by source address and the start of its keys in the table shared by the
// keypads. On an early return KeyPad_ConfigIndex stays kNoConfig, so the next announce frame tries
// again.
void configure(uint8_t k) {
  _KeyPad_description& p = KeyPad_devices[k];
  uint8_t index = kNoConfig;
  for (uint8_t i = 0; i < KEYPADS; ++i)
    if (diag.CAN_Remote_Control[i].SourceAddress == p.KeyPad_SourceAddress) index = i;
  if (index == kNoConfig) return;
  // The keys lie one entry after the other, in the order of the entries: with 6 and 8 keys in
  // entries 0 and 1, the keys of entry 2 start at 14. Counts above KEYPAD_KEYS are cut the same
  // way here as for the keypad itself, otherwise the starts would shift.
  uint16_t start = 0;
  for (uint8_t i = 0; i < index; ++i) {
    const uint8_t n = diag.CAN_Remote_Control[i].Key_Number;
    start = uint16_t(start + (n > KEYPAD_KEYS ? KEYPAD_KEYS : n));
  }
  const uint8_t n = diag.CAN_Remote_Control[index].Key_Number;
  if (start > 23 || n == 0) return;
  p.KeyPad_ConfigIndex = index;
  p.KeyPad_KeyConfigStart = uint8_t(start);
  p.KeyPad_KeyNumber = n > KEYPAD_KEYS ? KEYPAD_KEYS : n;
  // Keys that no longer fit in the function table are left out of the effective number; emulate()
  // still follows their state but posts nothing for them.
  const uint8_t room = uint8_t(KEYPAD_FUNCTIONS - start);
  p.KeyPad_KeyEffectiveNumber = p.KeyPad_KeyNumber < room ? p.KeyPad_KeyNumber : room;
}

// Handles an announce frame. For a connected keypad it just reloads the time-out; otherwise it
// sets up activity, the lamps' blocks and the lamps. Without a configuration the keypad stays
// unconnected and its key frames are ignored.
void connection(uint8_t k) {
  _KeyPad_description& p = KeyPad_devices[k];
  if (p.KeyPad_ConfigIndex == kNoConfig) configure(k);
  if (p.KeyPad_ConfigIndex == kNoConfig) return;
  if (p.KeyPad_State == kConnected) {
    p.KeyPad_ConnectionTimeout = kConnectionTimeout;
    return;
  }
  p.KeyPad_State = kConnected;
  p.KeyPad_ConnectionTimeout = kConnectionTimeout;
  // With no safety time the keypad is active at once and its timer stays 0, which the countdown
  // and the reload in emulate() both take as no limit.
  p.KeyPad_Active = safety_time(p) == 0 ? 1 : 0;
  p.KeyPad_ActivationTimer = 0;
  for (uint8_t key = 0; key < p.KeyPad_KeyEffectiveNumber; ++key) {
    KeyPad_State_struct& s = KeyPad_State_s[k][key];
    const CAN_Key_Type& c = key_config(p, key);
    s.KeyPad_Key_Icon_TableId = kNoGroup;
    s.KeyPad_Key_Icon_TableIdx = kNoIndex;
    if (!has_function(c)) continue;
    s.KeyPad_Key_IconState = 0;
    const uint8_t groups[] = {HYDRAULICS_UpdateId, GLOBAL_UpdateId, FLAPPING_UpdateId, MULTINOZZLE_UpdateId};
    // The first group whose list holds the object wins. If none does, the key keeps kNoGroup and
    // its lamp follows the key.
    for (uint8_t g : groups) {
      const uint16_t i = Get_KeyPad_AssociatedIcon_Index(g, c.AssociatedIcon);
      if (i != kNoIndex) {
        s.KeyPad_Key_Icon_TableId = g;
        s.KeyPad_Key_Icon_TableIdx = i;
        break;
      }
    }
  }
  Printf("\r\n CAN keypad %u connected", unsigned(k + 1));
  init_lamps(k);
}

void emulate(uint8_t k, uint8_t cyclic);

void key_frame(uint8_t k, const uint8_t* d) {
  _KeyPad_description& p = KeyPad_devices[k];
  // The key number is 1-based and is checked before it becomes an index; 0 or a number above
  // KEYPAD_KEYS is dropped, as is any key before the announce frame.
  if (p.KeyPad_State != kConnected || d[3] < 1 || d[3] > KEYPAD_KEYS) return;
  KeyPad_State_struct& s = KeyPad_State_s[k][d[3] - 1];
  const uint8_t state = d[4] ? 1 : 0;
  const bool changed = state != s.KeyPad_Key_State;
  s.KeyPad_Key_State = state;
  // A change is handled at once rather than at the next 200 ms call, so a short press is not
  // missed. Repeated frames with the same state do nothing here.
  if (changed) emulate(k, 0);
}

// One keypad's keys; `cyclic` 1 for the 200 ms call.
void emulate(uint8_t k, uint8_t cyclic) {
  _KeyPad_description& p = KeyPad_devices[k];
  if (p.KeyPad_State != kConnected) {
    for (uint8_t key = 0; key < KEYPAD_KEYS; ++key) {
      KeyPad_State_struct& s = KeyPad_State_s[k][key];
      // A lost keypad has its keys set to kUnknown while the old state still says pressed. The
      // release is posted although KeyPad_Active is already 0, so a function started by the key
      // does not stay on; setting the old state to kUnknown makes it happen once.
      if (s.KeyPad_Key_State == kUnknown && s.KeyPad_Key_State_old == 1) {
        if (key < p.KeyPad_KeyEffectiveNumber && p.KeyPad_ConfigIndex != kNoConfig) {
          const CAN_Key_Type& c = key_config(p, key);
          if (has_function(c))
            (void)post_softkey(KEY_RELEASED, uint16_t(10u * (kMaskBase + c.SoftkeyMaskOffset)), 0xFFFF, c.KeyId);
        }
        s.KeyPad_Key_State_old = kUnknown;
      }
    }
    return;
  }
  // Counts every key the frames can report, with or without a function, so any two keys can serve
  // for the activation.
  uint8_t pressed = 0;
  for (uint8_t key = 0; key < KEYPAD_KEYS; ++key) {
    KeyPad_State_struct& s = KeyPad_State_s[k][key];
    if (s.KeyPad_Key_State == 1) {
      ++pressed;
      // A held key restarts the safety time, so the keypad does not lapse while in use. The timer
      // test leaves keypads without a safety time at 0.
      if (p.KeyPad_Active && p.KeyPad_ActivationTimer)
        p.KeyPad_ActivationTimer = uint16_t(safety_time(p) * kSafetyStep);
    }
    if (key >= p.KeyPad_KeyEffectiveNumber) {
      s.KeyPad_Key_State_old = s.KeyPad_Key_State;
      continue;
    }
    // Old 0 or unknown to 1 is a begin, 1 to 0 a release, and 1 unchanged a hold, in the 200 ms
    // call alone. Unknown to 0 gives no event, so the first report of an idle key after connecting
    // posts no release.
    int event = -1;
    if (s.KeyPad_Key_State == s.KeyPad_Key_State_old) {
      if (s.KeyPad_Key_State == 1 && cyclic) event = KEY_HOLD;
    } else if (s.KeyPad_Key_State == 0 && s.KeyPad_Key_State_old == 1) {
      event = KEY_RELEASED;
    } else if (s.KeyPad_Key_State == 1) {
      event = KEY_BEGIN;
    }
    // Stored before the activity test, so presses on an inactive keypad are used up and not posted
    // later when it becomes active.
    s.KeyPad_Key_State_old = s.KeyPad_Key_State;
    const CAN_Key_Type& c = key_config(p, key);
    if (event < 0 || !has_function(c) || !p.KeyPad_Active) continue;
    // The lamp changes when the event was really posted; a key with a block gets its lamp from the
    // block's state instead.
    if (post_softkey(uint8_t(event), uint16_t(10u * (kMaskBase + c.SoftkeyMaskOffset)), 0xFFFF, c.KeyId) &&
        !has_block(s) && event != KEY_HOLD) {
      const uint8_t lamp = event == KEY_BEGIN ? KEYPAD_LAMP_ON : KEYPAD_LAMP_OFF;
      s.KeyPad_Key_IconState = lamp;
      emit_KeyPad_LED_PropMessage_on_the_bus(k, key, lamp);
    }
  }
  // Key frames call this function too, but the activation counts 200 ms steps and must advance in
  // the cyclic call alone.
  if (!cyclic || p.KeyPad_Active) return;
  // Activation: exactly two keys held together for 2.2 s, then let go.
  if (pressed == 2) {
    // The count stops at 11. On reaching it the lamps of keys with a block show their block's
    // state while the keys are still held, and the keypad is not active yet.
    if (p.KeyPad_ActivationTimer < kActivationCount && ++p.KeyPad_ActivationTimer == kActivationCount) {
      for (uint8_t key = 0; key < p.KeyPad_KeyEffectiveNumber; ++key) {
        KeyPad_State_struct& s = KeyPad_State_s[k][key];
        if (!has_block(s)) continue;
        s.KeyPad_Key_IconState = lamp_of_block(s);
        emit_KeyPad_LED_PropMessage_on_the_bus(k, key, s.KeyPad_Key_IconState);
      }
    }
  } else if (p.KeyPad_ActivationTimer < kActivationCount) {
    p.KeyPad_ActivationTimer = 0;
  } else if (pressed == 0) {
    p.KeyPad_Active = 1;
    p.KeyPad_ActivationTimer = uint16_t(safety_time(p) * kSafetyStep);
    init_lamps(k);
  }
}

// ---- joystick
void joystick_release_all(uint8_t position) {
  for (uint8_t i = 0; i < 3; ++i)
    for (uint8_t j = 0; j < 4; ++j) {
      const uint8_t s = (NLX_switch_state[i] >> (2 * j)) & 3u;
      if (s != 1 && s != 2) continue;
      Printf("\r\n NLX joystick event stop -> byte: %u, position: %u", unsigned(i), unsigned(position));
      NLX_Joystick_Interpretation(KEY_RELEASED, i, j, position);
    }
}

// Bytes 0 to 2 carry the buttons, the lowest two fields of byte 3 the selector. As the selector
// comes last, the buttons of this frame are still read under the position before the move.
void Receive_JoystickEvent(const uint8_t* d) {
  const uint8_t position_before = NLX_Joystick_SelectorPos;
  bool stop = false;
  for (uint8_t i = 0; i < 4 && !stop; ++i) {
    NLX_switch_state[i] = d[1 + i];
    for (uint8_t j = 0; j < 4; ++j) {
      const uint8_t s = (d[1 + i] >> (2 * j)) & 3u, old = (NLX_switch_state_old[i] >> (2 * j)) & 3u;
      // The second selector field ends the scan; the upper fields of byte 3 are not used.
      if (i == 3 && j <= 1) {
        if (s != old || s == 2) {
          const uint8_t moved = j == 0 ? 1 : 3;
          if (s == 1 || s == 2) {
            // A deflection counts from the rest position alone, so the second side is ignored
            // while the first is held. If one frame releases side 1 and presses side 3, the
            // position goes 1, 2, 3 within that frame.
            if (NLX_Joystick_SelectorPos == 2) NLX_Joystick_SelectorPos = moved;
          } else if (NLX_Joystick_SelectorPos == moved) {
            NLX_Joystick_SelectorPos = 2;
          }
        }
        if (j == 1) {
          stop = true;
          break;
        }
        continue;
      }
      // The 2-bit value is passed on as the soft key event itself. Value 2 is passed with each
      // frame even without a change, so a held button keeps repeating.
      if (s != old || s == 2) NLX_Joystick_Interpretation(s, i, j, NLX_Joystick_SelectorPos);
    }
    // Also reached for byte 3, since the break above leaves the inner loop alone; without it the
    // next frame would compare the selector with an outdated state.
    NLX_switch_state_old[i] = d[1 + i];
  }
  if (NLX_Joystick_SelectorPos != position_before) joystick_release_all(position_before);
}

} // namespace

// Takes the lock around state_init(), which has none of its own because KeyPad_variable_init calls
// it with the lock already held.
void KeyPad_variable_state_init(uint8_t keypad) {
  ResourceGuard lock(KEYPAD_RESOURCE);
  state_init(keypad);
}

namespace {
// UI_NONE resets all keypads, a number just that one; a number out of range matches none and
// changes nothing.
void state_init(uint8_t keypad) {
  for (uint8_t k = 0; k < KEYPADS; ++k) {
    if (keypad != UI_NONE && keypad != k) continue;
    for (KeyPad_State_struct& s : KeyPad_State_s[k]) s = {kUnknown, kUnknown, kUnknown, 0, kNoGroup, kNoIndex};
  }
}
} // namespace

// Puts the keypads back to unconnected and unconfigured. configure() runs only for a keypad
// without a configuration index, so this is what makes a changed configuration take effect at the
// next announce frame.
void KeyPad_variable_init(void) {
  ResourceGuard lock(KEYPAD_RESOURCE);
  for (auto& row : NLX_softkey_assignation)
    for (_NLX_softkey& e : row) e = {0xFFFF, UI_NONE};
  for (uint8_t k = 0; k < KEYPADS; ++k) {
    _KeyPad_description& p = KeyPad_devices[k];
    p = {};
    p.KeyPad_SourceAddress = uint8_t(kFirstKeypadNumber + k);
    p.KeyPad_ConfigIndex = kNoConfig;
    p.KeyPad_State = kNotConnected;
  }
  state_init(UI_NONE);
  CAN_KeyPad_critical_Control_active = 0;
}

uint8_t KeyPad_lockingFor_Index(uint8_t partner) {
  // An unassigned keypad can have UI_NONE as its partner id, so without this test UI_NONE would
  // match it.
  if (partner == UI_NONE) return UI_NONE;
  for (uint8_t k = 0; k < KEYPADS; ++k)
    if (keypad_partner(k) == partner) return k;
  return UI_NONE;
}

uint16_t Get_KeyPad_AssociatedIcon_Index(uint8_t group, uint16_t object) {
  if (object == 0 || object == kNoIndex) return kNoIndex; // no block: the key's lamp follows the key
  const uint16_t* list = nullptr;
  uint16_t n = 0;
  if (group == HYDRAULICS_UpdateId) {
    list = WorkMaskBlock_List;
    n = UI_HYDRAULICS_BLOCKS;
  } else if (group == GLOBAL_UpdateId) {
    list = GlobalMaskBlock_List;
    n = UI_GLOBAL_BLOCKS;
  } else if (group == FLAPPING_UpdateId) {
    list = FlappingMaskBlock_List;
    n = UI_FLAPPING_BLOCKS;
  } else if (group == MULTINOZZLE_UpdateId) {
    list = MultiNozzleMaskBlock_List;
    n = UI_MULTINOZZLE_BLOCKS;
  }
  // An unknown group leaves n at 0, so the null list is not read and the answer is kNoIndex.
  for (uint16_t i = 0; i < n; ++i)
    if (list[i] == object) return i;
  return kNoIndex;
}

// Takes no lock itself: the calls in this module come from operations that already hold it. The
// key goes out 1-based, as it arrives in the key frame, and keypad 0 is sent as 33.
void emit_KeyPad_LED_PropMessage_on_the_bus(uint8_t keypad, uint8_t key, uint8_t lamp) {
  if (keypad >= KEYPADS || key >= KEYPAD_KEYS) return;
  const uint8_t d[8] = {
      kKeyFrameTag0, kKeyFrameTag1, kKeyFrame, uint8_t(key + 1), lamp, uint8_t(keypad + kFirstKeypadNumber),
      0xFF,          0xFF};
  send_frame(keypad, d);
}

void emit_KeyPad_HeartbeatRequest_PropMessage_on_the_bus(void) {
  ResourceGuard lock(KEYPAD_RESOURCE);
  for (uint8_t k = 0; k < KEYPADS; ++k) {
    bool configured = false;
    for (const CAN_Keypad_Type& c : diag.CAN_Remote_Control)
      if (c.SourceAddress == kFirstKeypadNumber + k) configured = true;
    // Connected keypads are not asked; their own announce frames keep the time-out running.
    if (!configured || KeyPad_devices[k].KeyPad_State == kConnected) continue;
    const uint8_t d[8] = {kKeyFrameTag0, kKeyFrameTag1, kHeartbeatFrame, 1, kHeartbeatValue, 0xFF, 0xFF, 0xFF};
    send_frame(k, d);
  }
}

// Must be called every 100 ms, the step of both timers. The order matters: loss and expiry clear
// KeyPad_Active first, so the critical state below is formed from this cycle's result.
void KeyPad_check_connection_management(void) {
  ResourceGuard lock(KEYPAD_RESOURCE);
  uint8_t critical = 0;
  for (uint8_t k = 0; k < KEYPADS; ++k) {
    _KeyPad_description& p = KeyPad_devices[k];
    if (p.KeyPad_State == kConnected && p.KeyPad_ConnectionTimeout && --p.KeyPad_ConnectionTimeout == 0) {
      Printf("\r\n CAN keypad %u lost", unsigned(k + 1));
      p.KeyPad_State = kNotConnected;
      p.KeyPad_Active = 0;
      p.KeyPad_ActivationTimer = 0;
      // The old state is left as it is: the next emulate() sees kUnknown after 1 and posts the
      // missing release.
      for (KeyPad_State_struct& s : KeyPad_State_s[k]) s.KeyPad_Key_State = kUnknown;
    }
    if (p.KeyPad_Active && p.KeyPad_ActivationTimer && --p.KeyPad_ActivationTimer == 0) {
      // The timer is 0 here, as the activation count needs it to start. The lamps of keys with a
      // function are set to inactive so the operator sees that the two-key activation is needed
      // again.
      p.KeyPad_Active = 0;
      for (uint8_t key = 0; key < p.KeyPad_KeyEffectiveNumber; ++key) {
        KeyPad_State_struct& s = KeyPad_State_s[k][key];
        if (!has_function(key_config(p, key))) continue;
        s.KeyPad_Key_IconState = KEYPAD_LAMP_INACTIVE;
        emit_KeyPad_LED_PropMessage_on_the_bus(k, key, KEYPAD_LAMP_INACTIVE);
      }
    }
    if (p.KeyPad_Active && safety_time(p)) critical = 1;
  }
  // One active keypad with a safety time is enough to show the block; the message goes out on a
  // change, not in every cycle.
  if (critical != CAN_KeyPad_critical_Control_active) {
    CAN_KeyPad_critical_Control_active = critical;
    (void)DISP_ComposeBlockMessage(HYDRAULICS_UpdateId, 1, 2, kBlockCritical, critical ? UI_BLOCK_SHOW : UI_BLOCK_HIDE,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
  }
  if (CAN_KeyPad_critical_Control_forbidden > 0) {
    for (_KeyPad_description& p : KeyPad_devices)
      if (p.KeyPad_State == kConnected && p.KeyPad_Active && safety_time(p)) p.KeyPad_ActivationTimer = 1;
    --CAN_KeyPad_critical_Control_forbidden;
  }
}

void KeyPad_emulate_softkey(uint8_t cyclic) {
  ResourceGuard lock(KEYPAD_RESOURCE);
  for (uint8_t k = 0; k < KEYPADS; ++k) emulate(k, cyclic);
}

// The lamp is taken from the block state table and not from the arguments, so the table must hold
// the new state before this is called. Several keys may share one block; each of them is updated.
void KeyPad_drive_KeyLED(uint8_t group, uint8_t index, uint16_t, uint8_t) {
  ResourceGuard lock(KEYPAD_RESOURCE);
  for (uint8_t k = 0; k < KEYPADS; ++k) {
    const _KeyPad_description& p = KeyPad_devices[k];
    if (!p.KeyPad_Active || p.KeyPad_State != kConnected) continue;
    for (uint8_t key = 0; key < p.KeyPad_KeyEffectiveNumber; ++key) {
      KeyPad_State_struct& s = KeyPad_State_s[k][key];
      if (s.KeyPad_Key_Icon_TableId != group || s.KeyPad_Key_Icon_TableIdx != index) continue;
      const uint8_t lamp = lamp_of_block(s);
      // An unchanged lamp sends nothing, which keeps repeated block updates off the bus.
      if (lamp == s.KeyPad_Key_IconState) continue;
      s.KeyPad_Key_IconState_old = s.KeyPad_Key_IconState;
      s.KeyPad_Key_IconState = lamp;
      emit_KeyPad_LED_PropMessage_on_the_bus(k, key, lamp);
    }
  }
}

void KeyPad_refresh_KeyLED(void) {
  ResourceGuard lock(KEYPAD_RESOURCE);
  // At one call per 500 ms the lamps are sent again every 5 s, so a keypad that missed a lamp
  // frame shows the right state again.
  if (++refresh_count < 10) return;
  refresh_count = 0;
  for (uint8_t k = 0; k < KEYPADS; ++k) {
    const _KeyPad_description& p = KeyPad_devices[k];
    if (p.KeyPad_State != kConnected) continue;
    for (uint8_t key = 0; key < p.KeyPad_KeyEffectiveNumber; ++key) {
      KeyPad_State_struct& s = KeyPad_State_s[k][key];
      if (s.KeyPad_Key_IconState == kUnknown || s.KeyPad_Key_IconState == KEYPAD_LAMP_NO_FUNCTION) continue;
      if (p.KeyPad_Active) {
        if (has_block(s)) s.KeyPad_Key_IconState = lamp_of_block(s);
        emit_KeyPad_LED_PropMessage_on_the_bus(k, key, s.KeyPad_Key_IconState);
      } else {
        // The stored lamp state is left alone here; activation works it out anew in init_lamps().
        emit_KeyPad_LED_PropMessage_on_the_bus(k, key, KEYPAD_LAMP_INACTIVE);
      }
    }
  }
}

// The lock covers the lookup and the whole handling, including the events a key frame posts.
// Frames from other partners or with other tag bytes are ignored.
void KeyPad_ProcessFrame(uint8_t partner, const uint8_t* d) {
  ResourceGuard lock(KEYPAD_RESOURCE);
  const uint8_t k = KeyPad_lockingFor_Index(partner);
  if (k == UI_NONE || d[0] != kKeyFrameTag0 || d[1] != kKeyFrameTag1) return;
  if (d[2] == kKeyFrame)
    key_frame(k, d);
  else if (d[2] == kAnnounceFrame)
    connection(k);
}

// Until the PTool has sent a layout other than 0 the joystick's frames are dropped; a later layout
// 0 stops them again.
void KeyPad_ProcessJoystickFrame(uint8_t partner, const uint8_t* d) {
  if (d[0] == kJoystickFrame && partner != UI_NONE && partner == Joystick_NLX_PartnerId &&
      ADRMG_IsPartnerDetected(partner) && PTool_State == kPToolReady)
    Receive_JoystickEvent(d);
}

void Receive_JoystickConfiguration_from_PTool(uint8_t* block) {
  const uint8_t* d = reinterpret_cast<CMXBlock*>(block)->ISO_msg._data;
  const uint8_t layout = d[1];
  if (layout == 0) {
    PTool_State = 1;
    return;
  }
  PTool_State = kPToolReady;
  // Layouts above 6 have no row in the tables; the joystick still counts as ready with the
  // assignments it has.
  if (layout >= 7) return;
  const uint8_t buttons = layout == 2 ? 4 : layout == 6 ? 2 : 6;
  for (uint8_t c = 0; c < buttons; ++c) {
    const uint8_t v = d[2 + c];
    // 0x39 is position 3, switch 2, selector 1, which gives row 2 * 2 + 1 = 5 and column 0: byte
    // 1, button 1 of the joystick frame.
    const uint8_t position = v >> 4, sw = (v >> 2) & 3u, selector = v & 3u;
    ButtonPosition[layout - 1][c] = position;
    ButtonSwitch[layout - 1][c] = sw;
    ButtonSelector[layout - 1][c] = selector;
    if (position < 1 || sw < 1 || selector < 1 || selector > 3) continue; // outside the table
    const unsigned row = 2u * (position - 1u) + (sw - 1u);
    if (row >= 12) continue;
    // Writes just the entries this message's buttons address; the others keep what earlier
    // messages gave them.
    NLX_softkey_assignation[row][selector - 1] = NLX_Joystick_reallocation[layout - 1][c];
  }
}

void NLX_Joystick_Interpretation(uint8_t event, uint8_t byte, uint8_t button, uint8_t position) {
  // These limits keep the row at 4 * 2 + 3 = 11 at most and the column within 0..2.
  if (position == 0 || position > 3 || byte >= 3 || button >= 4) return;
  const _NLX_softkey& a = NLX_softkey_assignation[4 * byte + button][position - 1];
  // 0 is what the table holds before KeyPad_variable_init has filled it with 0xFFFF; both count as
  // no function.
  if (a.softkey_ID == 0xFFFF || a.softkey_ID == 0) return;
  (void)post_softkey(event, uint16_t(10u * a.softkey_ID), a.softkey_ID, a.softkey_code_ID);
}
