// The diagnostic task's service pages: routing of the display service's
// refresh (DIAG_ProcessDisplay) and of the operator's soft keys, buttons and
// values on the masks of the diagnostic pool to the page that owns them,
// the terminal selection's page (60012: its opening key 62070, soft keys,
// buttons and values to CL_VtSelection.cpp), the connector viewer (60008:
// its opening key 62105, soft keys of 60608, buttons and the ECU list to
// CL_PinViewer.cpp), the file-server pages (60006,
// 60007: their opening keys 62102-62104, 62107, 62108, the soft keys of
// 60606 and the buttons to CL_FilePages.cpp), the ECU list, the components page (data mask 60013, soft-key mask 60612:
// the versions of this ECU or of a working-set member), and the message box
// (data mask 60016, no soft keys) for
// hardware events: an input's over-current, an invalid hardware
// configuration, a member's pool transfer and its new pool, a working-set
// topology that differs from the recorded one, a high-side output's
// over-current. OK (button 54) and Cancel (55) close the box and give the
// calling masks back.
//
// Concurrency: a box is opened by the hardware task, the diagnostic task or
// the process task, drawn by the display task's refresh and closed by the
// process task; the box's type, datum and calling masks change together
// under the kernel's task lock. The drawing itself goes through the
// terminal services, which any task may call.
#include "CL_DiagPages.h"
#include "CL_Partners.h"

#include <stdio.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_Bridge.h"
#include "CL_DiagComponents.h"
#include "CL_DiagConfigPages.h"
#include "CL_Display.h"
#include "CL_TerminalHooks.h"
#include "CL_FaultPages.h"
#include "CL_FilePages.h"
#include "CL_Hard.h"
#include "CL_HardExchange.h"
#include "CL_HwCurrent.h"
#include "CL_Isb.h"
#include "CL_Memory.h"
#include "CL_VtSelection.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_ObjectPool.h"
#include "CL_PinViewer.h"
#include "CL_DiagnosticsHooks.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

// Serves the diagnostic pages from two sides: the display refresh enters through
// DIAG_ProcessDisplay, operator events through the handlers at the end. An event handler mostly
// changes state and requests a synchronous update; the refresh then compares that state with what
// was last drawn and sends the differences. The components page and the message box each keep the
// masks they were opened over. That saved data mask doubles as the page's open flag, so it is set
// before the page is activated and taken back when it closes.
uint8_t DIAG_MessageType;
uint32_t DIAG_MessageData;
uint8_t DIAG_WSPartnerSelected;
// 0xFFFF in the data mask means the page is closed. The soft-key half is not tested for this,
// since a box may be opened over a page that has no soft-key mask.
uint16_t DIAG_InfoDisplayMask = 0xFFFFu, DIAG_InfoSoftkeyMask = 0xFFFFu;
uint16_t DIAG_MsgDisplayMask = 0xFFFFu, DIAG_MsgSoftkeyMask = 0xFFFFu;

namespace {
// While this is null, the two wrappers below answer 0 and leave the caller's label and percent
// untouched, so callers preset whatever they read regardless of the result.
const DIAG_ProcessHooks* s_process; // written once at start, then only read

uint8_t hardware_section_corrupted() { return s_process ? s_process->hardware_section_corrupted() : 0u; }
uint8_t pool_transfer_information(char* label, uint8_t* percent) {
  return s_process ? s_process->pool_transfer_information(label, percent) : 0u;
}

// Objects of the message box.
constexpr uint16_t kMsgText = 60950, kMsgProgressBox = 60952, kMsgProgress = 60951,
                   kMsgCancel = 60958; // the Cancel button's container
constexpr uint8_t kButtonOk = 54, kButtonCancel = 55;
constexpr uint8_t kPressed = 1;
constexpr uint8_t kKeyBack = 5;
constexpr uint16_t kRestartReasonSatellite = 12;
constexpr uint8_t kPositions = 7; // board positions of the working-set topology
constexpr uint16_t kFirstServiceMask = 60004, kLastServiceMask = 60016;
constexpr size_t kFunctionNameMax = 25;

uint16_t g_msg_cycles;
// Cleared together with a new type and datum, so a box that replaces another is redrawn although
// its mask did not change and the refresh does not report a first display.
bool g_msg_drawn;

// The service-page soft keys that open the file-server pages.
struct FilePageKey {
  uint16_t key;
  uint8_t (*open)(uint16_t, uint16_t);
};
// A further file page needs only a row here. Its key must lie within DIAG_SK_FIRST to
// DIAG_SK_LAST, because DIAG_ProcessSoftkeyEvent drops other keys before it searches this table.
const FilePageKey kFilePageKeys[] = {
    {FC_SK_IMPORT, FC_SetReturnMaskAndActiveImportMask},
    {FC_SK_EXPORT, FC_SetReturnMaskAndActiveExportMask},
    {FC_SK_COPY_LOG, FC_SetReturnMaskAndActiveCopyLogMask},
    {FC_SK_COPY_FAULTS, FC_SetReturnMaskAndActiveCopyFaultsMask},
    {FC_SK_COPY_STORED, FC_SetReturnMaskAndActiveCopyStoredConfigurationMask},
};

void show_text(uint16_t object, const char* text) { (void)VT_ChangeStringValue(object, text, uint16_t(strlen(text))); }

// The location of a partner's input image slot; 0xFF none.
uint8_t location_of_slot(uint8_t slot) {
  for (uint8_t loc = 0; loc < HW_LOCATIONS; ++loc)
    if (HW_PartnerIndex[loc] == slot) return loc;
  return 0xFFu;
}

// The datum holds the slot in bits 8-15 and a channel counted from 1 in bits 0-7. For example,
// 0x0203 is slot 2, channel 3, hence HW_PartnerInpChannel[2][2]; slot 0 selects this ECU's own
// inputs. Channel 0, a channel above HW_CHANNELS or a slot from ECU_LOCATION_EXTERNAL on gives
// null, which callers must check.
InputChannel* over_current_image(uint32_t datum) {
  const uint8_t slot = uint8_t(datum >> 8), ch = uint8_t(datum);
  if (ch < 1u || ch > HW_CHANNELS || slot >= ECU_LOCATION_EXTERNAL) return nullptr;
  return slot == 0u ? &HW_InpChannel[ch - 1u] : &HW_PartnerInpChannel[slot][ch - 1u];
}

// The name of the function that owns the input, or "NO NAME".
void over_current_text(uint32_t datum, char* out, size_t room) {
  const InputChannel* img = over_current_image(datum);
  const char* name = nullptr;
  // An identifier with bit 15 set, 0xFFFF included, is not looked up; the name stays null and the
  // text falls back to "NO NAME".
  if (img && img->FunctionId != 0xFFFFu && !(img->FunctionId & 0x8000u))
    name = HW_GetFunctionNameByIndex(img->FunctionId);
  // Slots count from 0 but are shown from 1, while the channel already counts from 1: datum 0x0203
  // reads "ECU3 - input 3".
  snprintf(out, room, "Over-current\nECU%u - input %u\n%.*s", unsigned((datum >> 8 & 0xFFu) + 1u),
           unsigned(datum & 0xFFu), int(kFunctionNameMax), name && name[0] ? name : "NO NAME");
}

void platform_text(char* out, size_t room) {
  int at = snprintf(out, room, "Working-set platform invalid\nexpected / present");
  // snprintf returns the length it wanted to write, so after a truncation "at" can exceed the
  // room. Testing it before each pass ends the loop before room - at could wrap around to a huge
  // size.
  for (uint8_t loc = 0; loc < kPositions && at > 0 && size_t(at) < room; ++loc) {
    const uint8_t expected = HW_Platforms.devices[loc].device_type;
    const uint8_t present = loc == 0u ? ISO_Application.ECU_Type : HW_GetPartnerType(loc);
    at += snprintf(out + at, room - size_t(at), "\n%u: %u / %u", unsigned(loc + 1u), unsigned(expected),
                   unsigned(present));
  }
}

void draw_message_box() {
  // Type and datum are copied as a pair, so a box being replaced by another task cannot mix one
  // event's type with another's datum. The terminal calls then run without the lock.
  K_Task_Lock();
  const uint8_t type = DIAG_MessageType;
  const uint32_t datum = DIAG_MessageData;
  K_Task_Unlock();
  char text[200];
  char label[8] = {0};
  uint8_t percent = 255;
  switch (type) {
  case MSG_TYPE_OVER_CURRENT:
    over_current_text(datum, text, sizeof text);
    break;
  case MSG_TYPE_HW_CONFIG_INVALID:
    snprintf(text, sizeof text, "Hardware configuration invalid");
    break;
  case MSG_TYPE_UPLOAD_SATELLITE_OP:
    (void)pool_transfer_information(label, &percent);
    snprintf(text, sizeof text, "Object pool transfer\n%.7s", label);
    break;
  case MSG_TYPE_NEW_SATELLITE_OP:
    (void)pool_transfer_information(label, &percent);
    snprintf(text, sizeof text, "New data from a member\nECU (%u) - %.7s", unsigned(datum), label);
    break;
  case MSG_TYPE_WS_PLATFORM_INVALID:
    platform_text(text, sizeof text);
    break;
  case MSG_TYPE_HS_OVER_CURRENT: {
    // Instance, connector and contact occupy bits 16-23, 8-15 and 0-7. For example, 0x020105 gives
    // "ECU2 - B5" and 0xFF0003 gives "ECU1 - A3". Unlike the slot of an input, the instance is
    // printed without adding 1.
    const uint8_t instance = uint8_t(datum >> 16), connector = uint8_t(datum >> 8), contact = uint8_t(datum);
    if (instance == 255u)
      snprintf(text, sizeof text, "Over-current\nECU1 - %c%u", char('A' + connector), unsigned(contact));
    else
      snprintf(text, sizeof text, "Over-current\nECU%u - %c%u", unsigned(instance), char('A' + connector),
               unsigned(contact));
    break;
  }
  // Type 0, which close_message_box leaves behind, ends here, so a refresh that comes after the
  // closing sends nothing to the box's objects.
  default:
    return;
  }
  show_text(kMsgText, text);
  (void)VT_HideShowObject(kMsgProgressBox, type == MSG_TYPE_UPLOAD_SATELLITE_OP ? 1u : 0u);
  (void)VT_HideShowObject(kMsgCancel, type == MSG_TYPE_OVER_CURRENT ? 1u : 0u);
}

void close_message_box() {
  // The masks are taken and cleared in one locked step, so of two closings only the first obtains
  // them. The second finds 0xFFFF and returns without switching masks again.
  K_Task_Lock();
  const uint16_t mask = DIAG_MsgDisplayMask, keys = DIAG_MsgSoftkeyMask;
  DIAG_MsgDisplayMask = DIAG_MsgSoftkeyMask = 0xFFFFu;
  DIAG_MessageType = 0;
  K_Task_Unlock();
  if (mask == 0xFFFFu) return;
  DISP_SetDisplayMask(mask);
  DISP_SetSoftkeyMask(keys);
  DISP_RequestSynchronousDisplayUpdate();
}

// OK or Cancel on the box.
void message_box_button(uint8_t button) {
  K_Task_Lock();
  const uint8_t type = DIAG_MessageType;
  const uint32_t datum = DIAG_MessageData;
  K_Task_Unlock();
  if (type == MSG_TYPE_OVER_CURRENT) {
    // A datum that names no input gives null; neither button then touches a channel and the box
    // just closes.
    InputChannel* img = over_current_image(datum);
    const uint8_t slot = uint8_t(datum >> 8), ch = uint8_t(datum);
    if (img && button == kButtonOk) {
      // The latch reset: this ECU's input at once, a member's by its data exchange.
      if (slot == 0u) {
        // The box counts channels from 1, this call from 0: channel 3 is passed as 2.
        HW_ResetLocalOverCurrent(uint8_t(ch - 1u));
      } else {
        const uint8_t loc = location_of_slot(slot), state = 0;
        // The bits in the local image are cleared at once, without waiting for the member. If the
        // slot has no location, this is all that happens and nothing is sent.
        img->error = uint8_t(img->error & ~HW_OVERCURRENT_MASK);
        if (loc != 0xFFu) (void)HW_EmitDataExchange(loc, HW_OP_EMIT_DATA, HW_UNSIGNED_8_BITS_DATA_FORMAT, ch, &state);
      }
    } else if (img && button == kButtonCancel) {
      // Cancel keeps the other error bits and replaces the over-current field by the processed
      // mark, so the fault stays recorded as seen instead of being reset.
      img->error = uint8_t((img->error & ~HW_OVERCURRENT_MASK) | HW_OVERCURRENT_PROCESSED);
    }
  } else if (type == MSG_TYPE_NEW_SATELLITE_OP && button == kButtonOk) {
    BRIDGE_InternRestartECU(2000, kRestartReasonSatellite, "Apply new data from satellite");
    BRIDGE_RestartWSMemberECUs(0);
  }
  // Reached for each box type and both buttons; types without a branch above have no other effect
  // than closing.
  close_message_box();
}

// ------------------------------------------------------------ components page
constexpr uint16_t kInfoSoftware = 60887, kInfoLibrary = 60888, kInfoVersion1 = 60889, kInfoVersion2 = 60890,
                   kInfoVersion3 = 60891, kInfoVersion4 = 60892;
// Each box wraps version lines that are shown or hidden together: the first holds version 1, the
// second version 2, the last versions 3 and 4.
constexpr uint16_t kInfoBox1 = 60436, kInfoBox2 = 60252, kInfoBox34 = 60437;
constexpr uint8_t kKindFull = 1; // the members' full answer (0 would ask for the software only)

// 0xFF is no selectable instance, so the first comparison in update_components_page differs and
// the page is drawn.
uint8_t g_info_selected_old = 0xFFu;
// 0 stands for "not drawn yet"; text_hash cannot return it.
uint32_t g_info_list_drawn[DIAG_WS_INSTANCES]; // what each list item was drawn from
uint32_t g_info_member_drawn;                  // what the member's lines were drawn from

// An FNV-1a hash that stops at the terminator or at the room, so a field without a terminator is
// not read past its end. Setting bit 0 keeps the result from being 0.
uint32_t text_hash(const char* t, size_t room) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < room && t[i]; ++i) h = (h ^ uint8_t(t[i])) * 16777619u;
  return h | 1u;
}

void show_version_word(uint16_t object, uint32_t w) {
  char t[24];
  snprintf(t, sizeof t, "%u.%u.%u.%03u", unsigned(w >> 28), unsigned((w >> 24) & 0xFu), unsigned((w >> 16) & 0xFFu),
           unsigned(w & 0x3FFu));
  show_text(object, t);
}

void show_own_components() {
  char t[32];
  // At most 25 characters are taken, which always fit the 32-byte buffer with its terminator.
  snprintf(t, sizeof t, "%.*s", int(strnlen(ECU_SOFT_VERSION, 25)), ECU_SOFT_VERSION);
  show_text(kInfoSoftware, t);
  show_text(kInfoLibrary, CL_LIB_VERSION);
  const uint8_t type = ISO_Application.ECU_Type;
  show_version_word(kInfoVersion1, ISO_Application.LibVersion[0]);
  (void)VT_ShowObject(kInfoBox1);
  // Board types 0 and 12 have a second version word, and only type 0 has a third and fourth.
  // show_member_components applies the same rule to the second line, so a change here belongs
  // there too.
  if (type == 0u || type == 12u) {
    show_version_word(kInfoVersion2, ISO_Application.LibVersion[1]);
    (void)VT_ShowObject(kInfoBox2);
  } else {
    show_text(kInfoVersion2, "");
    (void)VT_HideObject(kInfoBox2);
  }
  if (type == 0u) {
    show_version_word(kInfoVersion3, ISO_Application.LibVersion[2]);
    show_version_word(kInfoVersion4, ISO_Application.LibVersion[3]);
    (void)VT_ShowObject(kInfoBox34);
  } else {
    (void)VT_HideObject(kInfoBox34);
  }
}

// A member's lines once its full answer came (a copy taken under the lock).
void show_member_components(uint8_t instance) {
  DIAG_ComponentsInfo c;
  K_Task_Lock();
  c = DIAG_WSComponents[instance];
  K_Task_Unlock();
  // update_components_page clears this flag when a member is selected, so the lines stay blank
  // until a full answer has arrived.
  if (!c.full) return;
  // The factors 3, 5 and 7 tie each hash to its field. With a plain XOR, two fields with equal
  // text would cancel out, and a change made to both alike would go unnoticed.
  const uint32_t h = text_hash(c.software, sizeof c.software) ^ text_hash(c.library, sizeof c.library) * 3u ^
                     text_hash(c.version1, sizeof c.version1) * 5u ^ text_hash(c.version2, sizeof c.version2) * 7u ^
                     c.device_type;
  // This runs at each refresh while a member is selected; unchanged data is not sent to the
  // terminal again.
  if (h == g_info_member_drawn) return;
  g_info_member_drawn = h;
  // show_text measures with strlen, so the copies are terminated by force before they are shown.
  c.software[sizeof c.software - 1] = c.library[sizeof c.library - 1] = 0;
  c.version1[sizeof c.version1 - 1] = c.version2[sizeof c.version2 - 1] = 0;
  show_text(kInfoSoftware, c.software);
  show_text(kInfoLibrary, c.library);
  show_text(kInfoVersion1, c.version1);
  (void)VT_ShowObject(kInfoBox1);
  if (c.device_type == 0u || c.device_type == 12u) {
    show_text(kInfoVersion2, c.version2);
    (void)VT_ShowObject(kInfoBox2);
  } else {
    (void)VT_HideObject(kInfoBox2);
  }
  // The answer carries no third and fourth version word: those lines stay hidden.
  (void)VT_HideObject(kInfoBox34);
}

// The members' software versions (kind-0 answers) into their list items.
void refresh_ecu_list_items() {
  // Item 0 is this ECU's own version, which DIAG_FillECUList writes, so the members start at 1.
  for (uint8_t i = 1; i < DIAG_WS_INSTANCES; ++i) {
    char t[sizeof DIAG_WSComponents[0].software];
    K_Task_Lock();
    memcpy(t, DIAG_WSComponents[i].software, sizeof t);
    K_Task_Unlock();
    t[sizeof t - 1] = 0;
    // No answer has come yet: the "WS Member" text from DIAG_FillECUList stays in the list.
    if (!t[0]) continue;
    const uint32_t h = text_hash(t, sizeof t);
    if (h == g_info_list_drawn[i]) continue;
    g_info_list_drawn[i] = h;
    show_text(uint16_t(DIAG_ECU_LIST_ITEM + i), t);
  }
}

void update_components_page(uint8_t first) {
  // The drawn hashes must be forgotten here because DIAG_FillECUList puts the "WS Member" texts
  // back. With the old hashes, versions already received would count as drawn and not reappear.
  if (first) {
    DIAG_WSPartnerSelected = 0;
    g_info_selected_old = 0xFFu;
    memset(g_info_list_drawn, 0, sizeof g_info_list_drawn);
    DIAG_FillECUList();
    (void)VT_ChangeNumericValue(DIAG_ECU_LIST_VARIABLE, 0);
  }
  // Read once, so a selection made during this refresh cannot split it between two instances; the
  // next refresh picks it up.
  const uint8_t selected = DIAG_WSPartnerSelected;
  if (selected != g_info_selected_old) {
    g_info_selected_old = selected;
    // The lines are blanked for a new member. If the old hash were kept, a member with the same
    // versions as the previous one would match it and stay blank.
    g_info_member_drawn = 0;
    if (selected == 0u) {
      show_own_components();
    } else {
      // Relies on the six text objects having consecutive identifiers, 60887 to 60892.
      for (uint16_t o = kInfoSoftware; o <= kInfoVersion4; ++o) show_text(o, "");
      (void)VT_HideObject(kInfoBox1);
      (void)VT_HideObject(kInfoBox2);
      (void)VT_HideObject(kInfoBox34);
      // Cleared before the request is sent, so the clearing cannot wipe out the answer to it.
      K_Task_Lock();
      DIAG_WSComponents[selected].full = 0; // this request's answer is shown
      K_Task_Unlock();
      const uint8_t partner = DIAG_PartnerOfInstance(selected);
      if (partner != 0xFFu) (void)DIAG_RequestWSComponentsInfo(partner, kKindFull);
    }
  }
  if (selected != 0u) show_member_components(selected);
  refresh_ecu_list_items();
}

void close_components_page() {
  // Works like close_message_box: the masks are taken and cleared in one step, and a repeated Back
  // key finds 0xFFFF and does nothing.
  K_Task_Lock();
  const uint16_t mask = DIAG_InfoDisplayMask, keys = DIAG_InfoSoftkeyMask;
  DIAG_InfoDisplayMask = DIAG_InfoSoftkeyMask = 0xFFFFu;
  K_Task_Unlock();
  if (mask == 0xFFFFu) return;
  DISP_SetDisplayMask(mask);
  DISP_SetSoftkeyMask(keys);
  DISP_RequestSynchronousDisplayUpdate();
}

} // namespace

// Refusing 60004 to 60016 keeps one service page from becoming the return target of another. For
// example, 60003 and 60017 pass, 60013 does not; soft-key masks such as 60612 lie outside the
// range and pass as well.
uint8_t DIAG_IsCallingMaskValid(uint16_t p_Mask) {
  return p_Mask != 0u && p_Mask != 0xFFFFu && (p_Mask < kFirstServiceMask || p_Mask > kLastServiceMask) ? 1u : 0u;
}

// Takes the first match. A tracked partner that is not detected at the moment is skipped, so a
// member that has dropped out gives 0xFF like one that never existed.
uint8_t DIAG_PartnerOfInstance(uint8_t p_Instance) {
  for (uint8_t i = 0; i < ADRMG_GetNumberOfPartnerTracked(); ++i)
    if (ADRMG_GetPartnerType(i) == PARTNER_WORKING_SET_MEMBER && ADRMG_GetPartnerInstance(i) == p_Instance &&
        ADRMG_IsPartnerDetected(i))
      return i;
  return 0xFFu;
}

void DIAG_FillECUList(void) {
  char t[32];
  snprintf(t, sizeof t, "%.*s", int(strnlen(ECU_SOFT_VERSION, 25)), ECU_SOFT_VERSION);
  show_text(DIAG_ECU_LIST_ITEM, t);
  for (uint8_t instance = 1; instance < DIAG_WS_INSTANCES; ++instance) {
    // Only the master looks for members; on another ECU each member item is removed from the list.
    const uint8_t partner = MASTER_ECU == 1u ? DIAG_PartnerOfInstance(instance) : 0xFFu;
    if (partner == 0xFFu) {
      (void)VT_ChangeListItem(DIAG_ECU_LIST, instance, 0xFFFFu);
      continue;
    }
    snprintf(t, sizeof t, "WS Member %u", unsigned(instance));
    show_text(uint16_t(DIAG_ECU_LIST_ITEM + instance), t);
    (void)VT_ChangeListItem(DIAG_ECU_LIST, instance, uint16_t(DIAG_ECU_LIST_ITEM + instance));
    (void)DIAG_RequestWSComponentsInfo(partner, 0);
  }
}

uint8_t DIAG_SetReturnMaskAndActiveComponentsInfoMask(uint16_t p_DataMask, uint16_t p_SoftkeyMask) {
  if (!OP_DiagResourceIsActive || !DIAG_IsCallingMaskValid(p_DataMask) || !DIAG_IsCallingMaskValid(p_SoftkeyMask))
    return 0;
  // Test and set share one lock, so two callers cannot both open the page, and a refused one
  // leaves the saved masks as they were.
  K_Task_Lock();
  const bool open = DIAG_InfoDisplayMask != 0xFFFFu;
  if (!open) DIAG_InfoDisplayMask = p_DataMask, DIAG_InfoSoftkeyMask = p_SoftkeyMask;
  K_Task_Unlock();
  if (open) return 0;
  DISP_SetDisplayMask(DIAG_COMPONENTS_MASK);
  DISP_SetSoftkeyMask(DIAG_COMPONENTS_SOFTKEY_MASK);
  DISP_RequestSynchronousDisplayUpdate();
  return 1;
}

uint8_t DIAG_SetReturnMaskAndActiveMessageBoxMask(uint16_t p_DataMask, uint16_t p_SoftkeyMask) {
  // Only the data mask is checked: the calling page may have no soft keys, and its 0xFFFF is then
  // saved and given back. Since service masks are refused, a box does not open over another
  // service page.
  if (!OP_DiagResourceIsActive || !DIAG_IsCallingMaskValid(p_DataMask)) return 0;
  K_Task_Lock();
  const bool open = DIAG_MsgDisplayMask != 0xFFFFu;
  if (!open) DIAG_MsgDisplayMask = p_DataMask, DIAG_MsgSoftkeyMask = p_SoftkeyMask;
  K_Task_Unlock();
  if (open) return 0;
  DISP_SetDisplayMask(DIAG_MESSAGE_BOX_MASK);
  DISP_SetSoftkeyMask(0xFFFFu);
  DISP_RequestSynchronousDisplayUpdate();
  return 1;
}

void DIAG_DisplayMessageBox(uint8_t p_Type, uint32_t p_Data) {
  if (p_Type < MSG_TYPE_OVER_CURRENT || p_Type > MSG_TYPE_HS_OVER_CURRENT || !OP_DiagResourceIsActive) return;
  K_Task_Lock();
  const bool shown = DIAG_MsgDisplayMask != 0xFFFFu;
  const bool same = shown && DIAG_MessageType == p_Type && DIAG_MessageData == p_Data;
  K_Task_Unlock();
  // An event reported again while its box is up changes nothing, which spares a redraw.
  if (same) return;
  // A box of another type replaces the one shown (its calling masks are kept).
  if (!shown && !DIAG_SetReturnMaskAndActiveMessageBoxMask(DISP_GetDisplayMask(), DISP_GetSoftkeyMask())) return;
  // A refresh can run between the mask change and this point; it finds type 0, draws nothing, yet
  // marks the box as drawn. Clearing the mark together with the new type and datum makes the next
  // refresh draw it.
  K_Task_Lock();
  DIAG_MessageType = p_Type;
  DIAG_MessageData = p_Data;
  g_msg_drawn = false;
  K_Task_Unlock();
  DISP_RequestSynchronousDisplayUpdate();
}

void DIAG_CheckHardwareEvents(void) {
  // With DIAG_MSG_CYCLES at 60, 59 calls return here and the 60th looks for events.
  if (++g_msg_cycles < DIAG_MSG_CYCLES) return;
  g_msg_cycles = 0;
  // A box already open is not replaced from here; the event is looked for again in a later round.
  if (DIAG_MsgDisplayMask != 0xFFFFu || ISO_Application.Global_State < GLOBAL_STATE_TERMINAL_CONNECTED) return;
  // An invalid configuration takes precedence: as long as it is reported, this function does not
  // get to the over-currents.
  if (hardware_section_corrupted()) {
    DIAG_DisplayMessageBox(MSG_TYPE_HW_CONFIG_INVALID, 0);
    return;
  }
  // 0xFFFF means no over-current was found. Any other value is passed on unchanged as the box's
  // datum.
  const uint16_t next = HW_GetNextOverCurrentDetected(0xFFFFu);
  if (next != 0xFFFFu) DIAG_DisplayMessageBox(MSG_TYPE_OVER_CURRENT, next);
}

uint8_t DIAG_ProcessDisplay(uint16_t p_Mask, uint8_t p_First) {
  switch (p_Mask) {
  case FAULT_MASK:
    FAULT_UpdateFaultMask(p_First);
    return 1;
  case DIAG_COMPONENTS_MASK:
    update_components_page(p_First);
    return 1;
  case MVT_DATA_MASK:
    MVT_UpdateMask(p_First);
    return 1;
  case ISB_DATA_MASK:
    ISB_UpdateMask(p_First);
    return 1;
  case VIEWER_DATA_MASK:
    VIEWER_UpdateMask(p_First);
    return 1;
  case DIAG_STORED_CONFIG_MASK:
    DIAG_UpdateStoredConfigurationMask(p_First);
    return 1;
  case DIAG_APPLY_CONFIG_MASK:
    DIAG_UpdateApplyConfigurationMask(p_First);
    return 1;
  case DIAG_OPERATING_MODE_MASK:
    DIAG_UpdateOperatingModeMask(p_First);
    return 1;
  case FC_IMPORT_MASK:
  case FC_TRANSFER_MASK:
    FC_UpdateConfigurationFileMask(p_First);
    return 1;
  case DIAG_MESSAGE_BOX_MASK:
    if (p_First || !g_msg_drawn) {
      // Set before drawing: a box posted while draw_message_box runs clears the mark again and is
      // drawn by the next refresh. Setting it afterwards would lose that box.
      g_msg_drawn = true;
      draw_message_box();
    } else if (DIAG_MessageType == MSG_TYPE_UPLOAD_SATELLITE_OP) {
      char label[8];
      // 255 lies outside 0 to 100, so the bar keeps its last value until a real percentage is
      // supplied.
      uint8_t percent = 255;
      if (pool_transfer_information(label, &percent) && percent <= 100u)
        (void)VT_ChangeNumericValue(kMsgProgress, percent);
    }
    return 1;
  default:
    return 1;
  }
}

void DIAG_ProcessSoftkeyEvent(uint8_t* p_Block) {
  if (!p_Block) return;
  // The message is copied out first because the block may be reused as soon as it returns to the
  // pool. The release comes before the early returns, so each path gives the block back exactly
  // once.
  const _Iso_key_message k = reinterpret_cast<CMXBlock*>(p_Block)->app_msg.msg.Iso_key_message;
  k_mem_fb_release_s(&MSG_POOL, p_Block);
  // Also keeps the subtraction in the owner computation below from wrapping around.
  if (k.Object_ID < DIAG_SK_FIRST || k.Object_ID > DIAG_SK_LAST) return;
  if (k.Object_ID == DIAG_SK_FAULT_MEMORY) {
    // The opening keys act on the press alone; their other events end at the return and do not
    // reach the owner dispatch.
    if (k.event == kPressed)
      (void)FAULT_SetReturnMaskAndActiveMemoryFaultsMask(DISP_GetDisplayMask(), DISP_GetSoftkeyMask());
    return;
  }
  if (k.Object_ID == DIAG_SK_COMPONENTS) {
    if (k.event == kPressed)
      (void)DIAG_SetReturnMaskAndActiveComponentsInfoMask(DISP_GetDisplayMask(), DISP_GetSoftkeyMask());
    return;
  }
  if (k.Object_ID == DIAG_SK_TERMINAL_SELECTION) {
    if (k.event == kPressed) (void)MVT_SetReturnMaskAndActiveSelectVTMask(DISP_GetDisplayMask(), DISP_GetSoftkeyMask());
    return;
  }
  if (k.Object_ID == DIAG_SK_SHORTCUT_BUTTON) {
    if (k.event == kPressed) (void)ISB_SetReturnMaskAndActiveIsobusISB(DISP_GetDisplayMask(), DISP_GetSoftkeyMask());
    return;
  }
  if (k.Object_ID == VIEWER_SK_OPEN) {
    if (k.event == kPressed)
      (void)VIEWER_SetReturnMaskAndActiveConnectorViewerMask(DISP_GetDisplayMask(), DISP_GetSoftkeyMask());
    return;
  }
  if (k.Object_ID == DIAG_SK_STORED_CONFIG) {
    if (k.event == kPressed)
      (void)DIAG_SetReturnMaskAndActiveStoredConfigurationMask(DISP_GetDisplayMask(), DISP_GetSoftkeyMask());
    return;
  }
  for (const FilePageKey& f : kFilePageKeys) {
    if (k.Object_ID != f.key) continue;
    if (k.event == kPressed) (void)f.open(DISP_GetDisplayMask(), DISP_GetSoftkeyMask());
    return;
  }
  // Each soft-key mask owns ten key identifiers: key 62125 gives 60600 + 125 / 10 = 60612, the
  // components page. Opening keys would be assigned an owner too (62070 gives 60607), which is why
  // they are handled before this line.
  const uint16_t owner = uint16_t(DIAG_SK_MASK_BASE + (k.Object_ID - DIAG_SK_FIRST) / 10u);
  if (owner == DIAG_STORED_CONFIG_SOFTKEY_MASK)
    DIAG_StoredConfigurationSoftkey(k.key_code, k.event);
  else if (owner == MVT_SOFTKEY_MASK && DISP_GetDisplayMask() == MVT_DATA_MASK) {
    // Here and for the next two owners the page must still be on display, so a key event served
    // after the page was left is dropped.
    if (MVT_ProcessSoftkeyEvent(k.key_code, k.event)) DISP_RequestSynchronousDisplayUpdate();
  } else if (owner == ISB_SOFTKEY_MASK && DISP_GetDisplayMask() == ISB_DATA_MASK) {
    if (ISB_ProcessSoftkeyEvent(k.key_code, k.event)) DISP_RequestSynchronousDisplayUpdate();
  } else if (owner == VIEWER_SOFTKEY_MASK && DISP_GetDisplayMask() == VIEWER_DATA_MASK) {
    if (VIEWER_ProcessSoftkeyEvent(k.key_code, k.event)) DISP_RequestSynchronousDisplayUpdate();
  } else if (owner == FAULT_SOFTKEY_MASK)
    (void)FAULT_ProcessFaultSoftkeyEvent(k.key_code, k.event);
  else if (owner == DIAG_COMPONENTS_SOFTKEY_MASK && k.key_code == kKeyBack && k.event == kPressed)
    close_components_page();
  else if (owner == FC_IMPORT_SOFTKEY_MASK && FC_ProcessConfigurationFileSoftkeyEvent(k.key_code, k.event))
    DISP_RequestSynchronousDisplayUpdate();
}

void DIAG_ProcessButtonEvent(uint8_t* p_Block) {
  if (!p_Block) return;
  const _Iso_button_message b = reinterpret_cast<CMXBlock*>(p_Block)->app_msg.msg.Iso_button_message;
  k_mem_fb_release_s(&MSG_POOL, p_Block);
  // Routed by the mask named in the event, not by the one now shown. A late press on a box already
  // closed therefore still arrives, but finds type 0 and no saved masks and does nothing.
  switch (b.mask_Object_ID) {
  case FAULT_MASK:
    (void)FAULT_ProcessFaultButtonEvent(b.button_code, b.event);
    break;
  case DIAG_MESSAGE_BOX_MASK:
    if (b.event == kPressed && (b.button_code == kButtonOk || b.button_code == kButtonCancel))
      message_box_button(b.button_code);
    break;
  case DIAG_STORED_CONFIG_MASK:
    if (b.event == kPressed) DIAG_StoredConfigurationButton(b.button_code);
    break;
  case FC_IMPORT_MASK:
  case FC_TRANSFER_MASK:
    if (FC_ProcessConfigurationFileButtonEvent(b.button_code, b.event)) DISP_RequestSynchronousDisplayUpdate();
    break;
  case VIEWER_DATA_MASK:
    if (VIEWER_ProcessButtonEvent(b.button_code, b.event)) DISP_RequestSynchronousDisplayUpdate();
    break;
  case MVT_DATA_MASK:
    if (b.event == kPressed) {
      MVT_ProcessButtonEvent(b.button_code);
      DISP_RequestSynchronousDisplayUpdate();
    }
    break;
  case DIAG_APPLY_CONFIG_MASK:
    if (b.event == kPressed) DIAG_ApplyConfigurationButton(b.button_code);
    break;
  case DIAG_OPERATING_MODE_MASK:
    if (b.event == kPressed) DIAG_OperatingModeButton(b.button_code);
    break;
  default:
    break;
  }
}

void DIAG_HandleNumericalValue(uint16_t p_Object, uint32_t p_Value) {
  // The event carries only an object and a value, so the displayed mask decides which page
  // receives it.
  const uint16_t mask = DISP_GetDisplayMask();
  if (mask == FAULT_MASK) {
    (void)FAULT_HandleFaultNumericalValue(p_Object, p_Value);
  } else if (mask == MVT_DATA_MASK) {
    if (MVT_HandleNumericalValue(p_Object, p_Value) == 1u) DISP_RequestSynchronousDisplayUpdate();
  } else if (mask == VIEWER_DATA_MASK) {
    if (VIEWER_HandleNumericalValue(p_Object, p_Value) == 1u) DISP_RequestSynchronousDisplayUpdate();
  } else if (mask == DIAG_COMPONENTS_MASK && (p_Object == DIAG_ECU_LIST || p_Object == DIAG_ECU_LIST_VARIABLE)) {
    // The list value is the instance number and later indexes DIAG_WSComponents; a value out of
    // range falls back to 0, this ECU.
    DIAG_WSPartnerSelected = p_Value < DIAG_WS_INSTANCES ? uint8_t(p_Value) : 0u;
    DISP_RequestSynchronousDisplayUpdate();
  }
}

// The service pages hold no input fields that need a selection or an escape.
void DIAG_ProcessInputSelection(uint16_t, uint8_t) {}
void DIAG_ProcessEscapeEvent(uint16_t, uint8_t) {}

// The string's managed memory is handed over with the event: released here.
void DIAG_HandleStringValue(uint16_t, uint16_t p_Handle, uint8_t) {
  // Handle 0 means that no memory came with the event.
  if (p_Handle) (void)MEM_ReleaseMemory(p_Handle);
}

// The pointer is kept, not a copy, so the hook table must outlive its use by these pages.
void DIAG_RegisterProcessHooks(const DIAG_ProcessHooks* hooks) { s_process = hooks; }
