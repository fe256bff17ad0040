// Builder of the application messages of terminal events (CL_VtEvents.h),
// shared by the bridge's frame conversion and the terminal client's
// observers. Works on the caller's block only; no shared state.
#include "CL_VtEvents.h"

#include <string.h>

#include "CL_Alarm.h"
#include "CL_PoolScaling.h"

namespace {

// Clears the message part and sets what every terminal event carries.
void begin(CL_Message* m, uint8_t opcode, uint8_t partner) {
  // Only the 16 message bytes are cleared, and this must come before any field is written: a field
  // that a builder leaves alone then reads 0 instead of what the block held before.
  memset(&m->app_msg.msg, 0, 16);
  m->app_msg.app_opcode = opcode;
  m->app_msg.reserved_1 = 0;
  m->app_msg.msg_type = APPLICATION_MESSAGE;
  // The partner is written through the soft-key view for every opcode, so the other message
  // layouts must keep their partner index at the same place.
  m->app_msg.msg.Iso_key_message.Partner_Idx = partner;
}

// A terminal coordinate in the default pool's: scaled back by the pool's
// factor (40 = 1:1) and moved by its offset.
int16_t to_default_pool(uint16_t v, uint16_t scale, uint16_t offset) {
  // With v 300, scale 80 and offset 20 this gives 300 * 40 / 80 - 20 = 130. The 32-bit product
  // cannot overflow, a point left of or above the offset comes out negative, and scale 0 skips the
  // division.
  return int16_t(scale ? int32_t(v) * 40 / scale - offset : int32_t(v) - offset);
}

} // namespace

void VTEV_SoftKey(CL_Message* m, uint8_t partner, uint8_t event, uint16_t object, uint16_t mask, uint8_t key_code,
                  uint8_t alarm_index) {
  begin(m, SOFTKEY_EVENT, partner);
  _Iso_key_message& k = m->app_msg.msg.Iso_key_message;
  k.event = event;
  k.Object_ID = object;
  k.mask_Object_ID = mask;
  k.key_code = key_code;
  k.alarm_hidden_index = alarm_index;
  k.value = 0xFFFF;
  // Only event 1 acknowledges; any other event with these key codes keeps the caller's
  // alarm_index.
  if ((key_code == 0u || key_code == 255u) && event == 1u) {
    k.alarm_hidden_index = ALARM_ManageAlarm(7, 0);
    // 255 means no alarm was acknowledged, so nothing is emitted. This happens while the block is
    // being built, so a post that fails later does not undo it.
    if (k.alarm_hidden_index != 255u) ALARM_EmitMessage(k.alarm_hidden_index, 1);
  }
}

void VTEV_Button(CL_Message* m, uint8_t partner, uint8_t event, uint16_t object, uint16_t mask, uint8_t button_code) {
  begin(m, BUTTON_EVENT, partner);
  _Iso_button_message& k = m->app_msg.msg.Iso_button_message;
  k.event = event;
  k.Object_ID = object;
  k.mask_Object_ID = mask;
  k.button_code = button_code;
}

void VTEV_Pointing(CL_Message* m, uint8_t partner, uint8_t event, uint16_t x, uint16_t y) {
  begin(m, POINTING_EVENT, partner);
  // Zeros stand for no scaling and no offset should the call leave them unwritten.
  uint16_t scale = 0, x_offset = 0, y_offset = 0;
  OP_DefaultPoolResizingCommand(&scale, &x_offset, &y_offset);
  _Iso_pointing_message& p = m->app_msg.msg.Iso_pointing_message;
  p.event = event;
  p.X_Position = to_default_pool(x, scale, x_offset);
  p.Y_Position = to_default_pool(y, scale, y_offset);
}

void VTEV_Select(CL_Message* m, uint8_t partner, uint16_t object, uint8_t event, uint8_t bit_mask) {
  begin(m, SELECT_EVENT, partner);
  _Iso_select_message& s = m->app_msg.msg.Iso_select_message;
  s.Object_ID = object;
  s.event = event;
  s.BitMask = bit_mask;
}

void VTEV_Escape(CL_Message* m, uint8_t partner, uint16_t object, uint8_t error_code) {
  begin(m, VT_ESCAPE, partner);
  m->app_msg.msg.Iso_escape_message.Object_ID = object;
  m->app_msg.msg.Iso_escape_message.ErrorCode = error_code;
}

void VTEV_Numeric(CL_Message* m, uint8_t partner, uint16_t object, uint32_t value) {
  begin(m, NUMERIC_VALUE, partner);
  m->app_msg.msg.Iso_numeric_message.Object_ID = object;
  // The value goes on as the raw 32 bits; unlike pointing coordinates, it is not converted here.
  m->app_msg.msg.Iso_numeric_message.Value = value;
}

void VTEV_String(CL_Message* m, uint8_t partner, uint16_t object, uint16_t handle, uint8_t length) {
  begin(m, STRING_VALUE, partner);
  _Iso_string_message& s = m->app_msg.msg.Iso_string_message;
  s.Object_ID = object;
  // Only the handle is stored, so the caller still owns the text until the post succeeds. Length
  // can be 0 with a valid handle.
  s.Mem_ID = handle;
  s.Length = length;
}

void VTEV_AudioCompleted(CL_Message* m, uint8_t partner) { begin(m, AUDIO_COMPLETED, partner); }

void VTEV_UserLayout(CL_Message* m, uint8_t partner, uint16_t object, uint8_t shown, uint8_t mask_changed) {
  begin(m, USER_LAYOUT_EVENT, partner);
  _Iso_user_layout& u = m->app_msg.msg.Iso_user_layout;
  u.Object_ID = object;
  u.Object_State = shown;
  u.Mask_Changed = mask_changed;
}
