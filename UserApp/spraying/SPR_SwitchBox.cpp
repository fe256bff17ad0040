// The section switch box and the spraying task's proprietary partner blocks.
// The box reaches the spraying task in two ways that end in one decoding
// (Process_Tastor_message): the box partner's auxiliary input status
// (opcode AUXILIARY_INPUT_EVENT, block bytes 9..15) and the synthetic
// message built here from the terminal's auxiliary section keys (AUX-N).
// The box drives the external section mask, may start and stop the
// session with its main switch (partner messages only) and holds the rate
// keys; silent for 3 s, it hands everything back to the terminal and its
// loss is told (alarm 98): the sections it held off stay off (the
// operator's own choice at the box; the terminal's section keys switch
// them on), the others stay as they were. Heard again, it takes its
// sections back, but its main switch acts only on a change while it is
// present, and a section held off (by the box at its loss, or switched off
// at the terminal while it was away: SectionsHeldOff, SPR_Sections.h)
// opens only once its switch has been seen off while the box is present
// (nothing opens by itself at its return). The
// dispatcher of opcode WS_MESSAGE takes each command only from the partner
// that may send it; every other block is dropped.
// Guard: the spraying task under resource 20 (all entry points run there).
#include "SPR_SwitchBox.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_MsgPool.h"
#include "ECU_Definition.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SingleNozzle.h"
#include "SPR_TankMessages.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "UI_MaskBlocks.h"
#include "UI_VTChange.h"
#include "cmx_mem.h"

uint8_t Tastor_drives_main_switch, Tastor_drives_plus_minus, Tastor_Section_Selection, Tastor_MainSwitch_active,
    Tastor_spraying_state, Tastor_plus_key, Tastor_minus_key, Tastor_AuxN_switch_box, AuxN_OnOff_switch_active;
uint8_t Tastor_Sections_timeout, Tastor_drives_plus_minus_old, Tastor_plus_key_old, Tastor_minus_key_old;
uint8_t Tastor_handing_over;
uint32_t AuxN_Tastor_ActiveSectionsMask;
// The permissions the operator's layout page also sets (UI_VTChange.h).
uint8_t Tastor_Main_OnOff_enabled, Tastor_Main_OnOff_active, AuxN_OnOffSwitch_allowed, AuxN_SectionsSwitch_allowed,
    AuxN_OnOffSwitch_active, AuxN_SectionsSwitch_active;

namespace {

constexpr uint8_t kTypeExtended = 0xFB;
constexpr uint8_t kTimeout = 6;             // 500 ms steps: 3 s
constexpr uint8_t kBlockTastorDriving = 17; // hydraulics group: the box drives the sections
constexpr uint8_t kShown = 16, kHidden = 1;
constexpr uint8_t kKeyPlus = 0xF0, kKeyMinus = 0xF1;
constexpr uint8_t kFirstAuxSectionKey = 0x0B;
constexpr uint8_t kNotKnown = 0xFF;
constexpr uint8_t kAlarmBoxLost = 98;
// The box partner was heard since its last time-out (its loss is told).
uint8_t box_heard;
// Block offsets of the switch-box message.
enum : uint8_t { kType = 9, kLow = 10, kHigh = 11, kExtSections = 12, kExtKeys = 13, kSelects = 14, kCount = 15 };

uint8_t* bytes(_app_message* block) { return reinterpret_cast<uint8_t*>(block); }

// The block came from `partner` (a declared partner id) while it is connected.
bool from(const _WS_message& m, uint8_t partner) {
  return partner != 255 && m.Partner_Idx == partner && ADRMG_IsPartnerConnected(partner);
}

void set_main_switch_active(uint8_t on) {
  Tastor_MainSwitch_active = Tastor_drives_main_switch = Tastor_Main_OnOff_active = on;
}

// The box's sections go back to the terminal.
void release_sections(void) {
  Tastor_ActiveSectionsMask = SectionsFullBitMask;
  LockedOff_SectionsMask = 0;
  OverwriteGPSSteeringMask = SectionsFullBitMask;
}

// The extended switch-box message of the AUX-N section keys into `b`.
void build_auxn_message(uint8_t* b) {
  const uint32_t m = AuxN_Tastor_ActiveSectionsMask;
  b[kType] = kTypeExtended;
  b[kLow] = uint8_t(m);
  b[kHigh] = uint8_t((m >> 8) & 0x7Fu);
  b[kExtSections] = uint8_t((m >> 15) & 0x07u);
  b[kExtKeys] = 0;
  b[kSelects] = 1;
  b[kCount] = MAX_SECTIONS;
}

void box_timeout(void) {
  if (Tastor_Sections_timeout == 0 || --Tastor_Sections_timeout != 0) return;
  if (Tastor_Section_Selection && Tastor_MainSwitch_active) SessionControl(CTRL_FORCE_OFF);
  if (box_heard) (void)ALARM_SetAlarmRequestState(kAlarmBoxLost, 1);
  box_heard = 0;
  if (Tastor_Section_Selection) SectionsHeldOff |= ~Tastor_ActiveSectionsMask & SectionsFullBitMask;
  Tastor_Section_Selection = 0;
  set_main_switch_active(0);
  release_sections();
  // What the box held off stays off, as the terminal's own choice: the
  // task controller's sections trimmed by it, the operator's switched
  // sections as they stand (no gap between them filled).
  OverwriteGPSSteeringMask = SectionsFullBitMask & ~SectionsHeldOff;
  Tastor_handing_over = 1;
  Show_Tastor_Driving(0);
  ExternalSectionDriving();
  Tastor_handing_over = 0;
  Tastor_drives_plus_minus = Tastor_plus_key = Tastor_minus_key = 0;
  Process_Tastor_PlusMinus_Event();
}

} // namespace

void Show_Tastor_Driving(uint8_t selection) {
  (void)DISP_ComposeBlockMessage(HYDRAULICS_UpdateId, 1, 2, kBlockTastorDriving, selection ? kShown : kHidden, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
}

void Process_Tastor_message(_app_message* block, uint8_t source) {
  const uint8_t* b = bytes(block);
  // A box heard first, or again after its time-out, has its main switch
  // taken as it stands: only a change while it is present starts or stops
  // spraying, so a box that comes back with its switch on never restarts
  // spraying by itself. Its sections it takes back at once.
  const bool arriving = Tastor_Sections_timeout == 0;
  const uint8_t previous = source == 0                 ? kNotKnown
                           : arriving                  ? uint8_t((b[kHigh] >> 7) & 1u)
                           : !Tastor_Section_Selection ? kNotKnown
                                                       : Tastor_spraying_state;
  const uint8_t selection_old = Tastor_Section_Selection;
  Tastor_Sections_timeout = kTimeout;
  if (source == 1 && !box_heard) {
    box_heard = 1;
    (void)ALARM_SetAlarmRequestState(kAlarmBoxLost, 0);
  }
  uint32_t mask = (Tastor_ActiveSectionsMask & ~0xFFFFu) | b[kLow] | uint32_t(b[kHigh]) << 8;
  Tastor_spraying_state = (b[kHigh] >> 7) & 1u;
  uint8_t keys = 0;
  if (b[kType] == kTypeExtended) {
    mask = (mask & ~(0xFFu << 16) & ~(1u << 15)) | uint32_t(b[kExtSections] & 1u) << 15 |
           uint32_t((b[kExtSections] >> 1) & 3u) << 16;
    keys = b[kExtKeys] & 0xE0u;
  }
  Tastor_Section_Selection = (b[kSelects] & 1u) && b[kCount] >= anz_teilbreiten_total_b ? 1 : 0;
  // A section held off (at the terminal, or by the box at its loss) whose
  // switch is seen off while the box selects the sections follows the box
  // again: the operator's next switching at the box opens it.
  if (Tastor_Section_Selection) SectionsHeldOff &= mask;
  Tastor_ActiveSectionsMask = mask & ~SectionsHeldOff;

  if (!Tastor_Section_Selection) {
    Tastor_ActiveSectionsMask = SectionsFullBitMask;
    if (selection_old) {
      LockedOff_SectionsMask = 0;
      OverwriteGPSSteeringMask = SectionsFullBitMask;
    }
    set_main_switch_active(0);
  } else {
    set_main_switch_active(Tastor_Main_OnOff_enabled ? 1 : 0);
  }

  if (Tastor_spraying_state != previous && Tastor_Section_Selection && Tastor_MainSwitch_active && source == 1) {
    if (!Tastor_spraying_state)
      SessionControl(CTRL_FORCE_OFF);
    else if (!(external_spraying_switch_control && !external_spraying_switch_control_discarded &&
               !extern_spraying_state))
      SessionControl(CTRL_FORCE_ON);
  }

  if ((keys & 0x80u) && Tastor_Section_Selection) {
    Tastor_drives_plus_minus = 1;
    Tastor_plus_key = (keys >> 5) & 1u;
    Tastor_minus_key = (keys >> 6) & 1u;
  } else {
    Tastor_drives_plus_minus = Tastor_plus_key = Tastor_minus_key = 0;
  }

  if (Tastor_Section_Selection != selection_old) Show_Tastor_Driving(Tastor_Section_Selection);
  ExternalSectionDriving();
  k_mem_fb_release_s(&MSG_POOL, block);
}

void Process_Tastor_PlusMinus_Event(void) {
  if (QmR2_controlled_RegValve) return;
  if (Tastor_drives_plus_minus && !Tastor_drives_plus_minus_old) {
    application_rate_adjust(kKeyMinus, KEY_RELEASED, 0, 1);
    application_rate_adjust(kKeyPlus, KEY_RELEASED, 0, 1);
  }
  Tastor_drives_plus_minus_old = Tastor_drives_plus_minus;
  const bool changed = Tastor_minus_key != Tastor_minus_key_old || Tastor_plus_key != Tastor_plus_key_old;
  const bool both_from_none =
      !Tastor_minus_key_old && !Tastor_plus_key_old && Tastor_minus_key && Tastor_plus_key; // held back
  if (!changed || both_from_none) return;
  if (Tastor_minus_key != Tastor_minus_key_old)
    application_rate_adjust(kKeyMinus, Tastor_minus_key ? KEY_BEGIN : KEY_RELEASED, 0, 1);
  if (Tastor_plus_key != Tastor_plus_key_old)
    application_rate_adjust(kKeyPlus, Tastor_plus_key ? KEY_BEGIN : KEY_RELEASED, 0, 1);
  Tastor_minus_key_old = Tastor_minus_key;
  Tastor_plus_key_old = Tastor_plus_key;
}

void Process_AuxN_Tastor_message(_app_message* block) {
  const _Iso_key_message& k = block->msg.Iso_key_message;
  const uint32_t old = AuxN_Tastor_ActiveSectionsMask;
  const int section = int(k.key_code) - kFirstAuxSectionKey;
  if (section >= 0 && section < anz_teilbreiten_total_b) {
    if (k.event == KEY_RELEASED)
      AuxN_Tastor_ActiveSectionsMask &= ~(1u << section);
    else
      AuxN_Tastor_ActiveSectionsMask |= 1u << section;
  }
  if (AuxN_SectionsSwitch_active && AuxN_Tastor_ActiveSectionsMask != old) {
    build_auxn_message(bytes(block));
    Process_Tastor_message(block, 0);
  } else {
    k_mem_fb_release_s(&MSG_POOL, block);
  }
}

void AuxN_Tastor_cyclic(void) {
  const uint8_t mode = diag.Tastor & 3u;
  Tastor_AuxN_switch_box = (diag.Tastor & 0x40u) && (mode == 0 || mode == 2) ? 1 : 0;
  if (Tastor_AuxN_switch_box) {
    CMXBlock* b = nullptr;
    if (k_mem_fb_get_s(&MSG_POOL, &b) == 0u && b) {
      memset(b->data, 0, CL_MSG_SIZE);
      build_auxn_message(b->data);
      Process_Tastor_message(reinterpret_cast<_app_message*>(b), 0);
    }
  }
  box_timeout();
}

void Tastor_startup_options(void) {
  const uint8_t mode = diag.Tastor & 3u;
  const uint8_t onoff_allowed = (mode != 1 && (diag.Joystick & 3u) != 3) ? 1 : 0;
  const uint8_t sections_allowed = (mode == 0 || mode == 2) ? 1 : 0;
  AuxN_OnOffSwitch_allowed = onoff_allowed;
  AuxN_SectionsSwitch_allowed = sections_allowed;
  AuxN_OnOff_switch_active = AuxN_OnOffSwitch_active = onoff_allowed && (diag.Tastor & 0x20u) ? 1 : 0;
  AuxN_SectionsSwitch_active = sections_allowed && (diag.Tastor & 0x40u) ? 1 : 0;
  Tastor_AuxN_switch_box = AuxN_SectionsSwitch_active;
  Tastor_Main_OnOff_enabled = mode == 1 ? 1 : 0;
  Tastor_Section_Selection = Tastor_Sections_timeout = 0;
  box_heard = 0;
  Tastor_handing_over = 0;
  set_main_switch_active(0);
  Tastor_ActiveSectionsMask = SectionsFullBitMask;
  AuxN_Tastor_ActiveSectionsMask = 0;
  Tastor_drives_plus_minus = Tastor_plus_key = Tastor_minus_key = 0;
  Tastor_drives_plus_minus_old = Tastor_plus_key_old = Tastor_minus_key_old = 0;
}

void process_prioprietary_spraying_messages(_app_message* block) {
  const _WS_message& m = block->msg.WS_message;
  if (m.WS_command == WS_CMD_VALVE_STATE && from(m, WaterMgt_PartnerId)) {
    memcpy(ValveMessagesReceived, m.WS_data, VALVE_MESSAGE_BYTES);
    TreatBrimlockValvesMessage(BRIMLOCK_NEW_MESSAGE);
  } else if (((m.WS_command >= PNV_CMD_RESERVED_FIRST && m.WS_command <= PNV_CMD_RESERVED_LAST) ||
              (m.WS_command >= PNV_CMD_CONFIGURATION && m.WS_command <= PNV_CMD_ORIENTATION_LAST)) &&
             (from(m, PNVBridge_PartnerId) || from(m, PNVMember_PartnerId))) {
    emit_PNV_parameters(m.WS_command);
  }
  k_mem_fb_release_s(&MSG_POOL, block);
}
