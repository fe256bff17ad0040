// Terminal events for the application: the callbacks through which the
// stack's terminal client reports operator actions (soft keys, pointing
// events, input selection, numeric and string values, escape), the end of
// an audio signal and user-layout changes, each turned into an application
// message for the process task. Only the terminal in use (ISOLIB_EcuVT)
// reaches the application: events of any other terminal on the bus are
// dropped. Also the error score of the terminal dialogue (responses and
// command time-outs; a terminal that keeps failing is dropped), the
// repetition of unanswered technical-data requests, and the VT version of
// ISO 11783-6 the working set follows; the pool sequence's answers (the
// technical data with the version list, Get Memory, the end of a transfer,
// Load and Store Version) and the pool bytes of a transfer, which stops when
// the computer leaves the normal operating mode.
// Runs in the bridge task (the stack's receive path and time cycle).
// Kernel objects: blocks of MSG_POOL posted to the process task (mailbox
// 3); string texts in managed memory, owned by the receiver once posted.
// Fault: Msg_AppToProcessError when the process task does not take a block.
#include <string.h>

#include "CL_Bridge.h"
#include "CL_AddressManager.h"
#include "CL_BridgeHooks.h"
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_VtCallbacks.h"
#include "CL_VtEvents.h"
#include "CL_VtHold.h"
#include "CL_Debug.h"
#include "CL_ObjectPool.h"
#include "CL_PoolScaling.h"
#include "CL_PoolUpload.h"
#include "CL_TerminalHooks.h"
#include "CL_Service.h"
#include "CL_VtSelection.h"
#include "CL_WorkingSet.h"
#include "CL_MsgPool.h"
#include "CL_PoolUpload.h"
#include "CL_WorkingSet.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "stm32f427.h" // CALLER_ADDRESS
#include "vt_client.h"
#include "isobus_names.h"

uint16_t ISOLIB_ResponseErrorCounter;

namespace {

bool in_use(const VT_client* c) { return c && c == ISOLIB_EcuVT; }

// A cleared block (null when the pool is empty: the event is lost); the
// event builders of CL_VtEvents.h fill it.
CL_Message* take(void) {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return nullptr;
  CL_Message* m = reinterpret_cast<CL_Message*>(b);
  memset(m, 0, CL_MSG_SIZE);
  return m;
}
// The partner index of the terminal of `c`.
uint8_t partner_of(const VT_client* c) {
  return ADRMG_GetPartnerIndex(c->ecu_bus ? c->ecu_bus->source_address : uint8_t(254), 0);
}

// Posts the block; when the process task does not take it the block goes
// back and the fault carries the opcode, the event byte and the object.
bool post(CL_Message* m, uint32_t caller, uint8_t event, uint16_t object) {
  uint8_t* b = m->data;
  const uint8_t opcode = m->app_msg.app_opcode;
  if (PROC_SendMesgToTask(b) == K_OK) return true;
  k_mem_fb_release_s(&MSG_POOL, b);
  Fault_SetFault(&Fault__Msg_AppToProcessError, caller,
                 uint32_t(opcode) | uint32_t(event) << 8 | uint32_t(object) << 16);
  return false;
}

} // namespace

namespace {
void raise_error_score(void) {
  if (ISOLIB_ResponseErrorCounter < 0xFFFFu) ++ISOLIB_ResponseErrorCounter;
  if (ISOLIB_ResponseErrorCounter > MAX_VT_ERROR_ALLOWED) (void)ADRMG_ForceVTTimeout();
}
} // namespace

// Every command response of every terminal: no error lowers the score, an
// error with "any other error" (0x10) raises it; every error is logged with
// the command and the object the terminal names.
void vt_client_observer_response(VT_client* client, uint8_t command, uint16_t object, uint8_t error) {
  if (in_use(client)) VT_HoldAnswered();
  if (in_use(client)) OP_ProcessObjectAnswer(command, error);
  if (error == 0) {
    if (ISOLIB_ResponseErrorCounter > 0u) --ISOLIB_ResponseErrorCounter;
    return;
  }
  Printf("\r\nVT error 0x%02x: command 0x%02x, object %u", unsigned(error), unsigned(command), unsigned(object));
  if (error & 0x10u) raise_error_score();
}

// An unanswered technical-data request of the terminal in use goes out
// again at once; an unanswered version list is marked for terminal
// selection and the pool sequence goes on without it; an unanswered
// command of the pool dialogue goes to the upload, which goes on or gives
// up as the sequence's own time-outs do (CL_PoolUpload.h); any other
// time-out counts as an error.
void vt_client_observer_command_timeout(VT_client* c, uint8_t command) {
  if (!in_use(c) || VT_HoldTimedOut()) return;
  switch (command) {
  case vt_command_get_number_of_soft_keys:
    (void)vt_transmitter_get_number_of_soft_keys(c);
    return;
  case vt_command_get_text_font_data:
    (void)vt_transmitter_get_text_font_data(c);
    return;
  case vt_command_get_hardware:
    (void)vt_transmitter_get_hardware(c);
    return;
  case vt_command_get_versions_response:
    MVT_RequestGetVersion = 1;
    if (ISO_Application.VT.OP_State == VT_OP_MNG_GET_TECHNICAL_DATA)
      vt_client_observer_get_versions_response(c, 0, nullptr);
    return;
  case vt_command_get_memory:
  case vt_command_load_version:
  case vt_command_end_of_object_pool:
  case vt_command_store_version:
    OP_ProcessMissingAnswer(command);
    raise_error_score();
    return;
  default:
    raise_error_score();
    return;
  }
}

uint8_t vt_client_manager_properties_get_part_6_version_number(void) {
  return ECU_VTCompliance < 3u || ECU_VTCompliance == 255u ? 2u : ECU_VTCompliance;
}

__attribute__((noinline)) void vt_client_observer_soft_key_activation(VT_client* c, const VT_key* key) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!in_use(c) || !key) return;
  CL_Message* m = take();
  if (!m) return;
  // 255: no alarm acknowledged.
  VTEV_SoftKey(m, partner_of(c), key->activation_code, key->id, key->mask_id, key->code, 255);
  (void)post(m, caller, key->activation_code, key->id);
}

__attribute__((noinline)) void vt_client_observer_pointing_event(VT_client* c, const VT_pointing_event* e) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!in_use(c) || !e) return;
  CL_Message* m = take();
  if (!m) return;
  VTEV_Pointing(m, partner_of(c), e->activation_code, e->x, e->y);
  (void)post(m, caller, e->activation_code, 0);
}

__attribute__((noinline)) void vt_client_observer_vt_select_input_object(VT_client* c, uint16_t object, cbool selected,
                                                                         cbool open_for_input) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!in_use(c)) return;
  CL_Message* m = take();
  if (!m) return;
  const uint8_t event = selected ? 1 : 0;
  VTEV_Select(m, partner_of(c), object, event, open_for_input ? 1 : 0);
  (void)post(m, caller, event, object);
}

__attribute__((noinline)) void vt_client_observer_vt_change_numeric_value(VT_client* c, uint16_t object,
                                                                          uint32_t value) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!in_use(c)) return;
  CL_Message* m = take();
  if (!m) return;
  VTEV_Numeric(m, partner_of(c), object, value);
  (void)post(m, caller, 0, object);
}

// The text goes in a managed-memory handle of its length (one byte at
// least, so that an emptied string still arrives) that the receiver
// releases.
__attribute__((noinline)) void vt_client_observer_vt_change_string_value(VT_client* c, uint16_t object,
                                                                         const uint8_t* text, uint8_t length) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!in_use(c) || (length && !text)) return;
  const uint16_t h = MEM_AllocMemory(length ? length : 1u);
  uint8_t* dst = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!dst) {
    if (h) MEM_ReleaseMemory(h);
    return;
  }
  if (length) memcpy(dst, text, length);
  CL_Message* m = take();
  if (!m) {
    MEM_ReleaseMemory(h);
    return;
  }
  VTEV_String(m, partner_of(c), object, h, length);
  if (!post(m, caller, 0, object)) MEM_ReleaseMemory(h);
}

__attribute__((noinline)) void vt_client_observer_vt_esc(VT_client* c, uint16_t object, cbool escaped) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!in_use(c)) return;
  CL_Message* m = take();
  if (!m) return;
  VTEV_Escape(m, partner_of(c), object, escaped ? 1 : 0);
  (void)post(m, caller, escaped ? 1 : 0, object);
}

__attribute__((noinline)) void vt_client_observer_vt_control_audio_signal_termination(VT_client* c, uint8_t) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!in_use(c)) return;
  CL_Message* m = take();
  if (!m) return;
  VTEV_AudioCompleted(m, partner_of(c));
  (void)post(m, caller, 0, 0);
}

__attribute__((noinline)) void vt_client_observer_vt_on_user_layout(VT_client* c, uint16_t object, cbool shown,
                                                                    cbool mask_changed) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!in_use(c)) return;
  CL_Message* m = take();
  if (!m) return;
  VTEV_UserLayout(m, partner_of(c), object, shown ? 1 : 0, mask_changed ? 1 : 0);
  (void)post(m, caller, shown ? 1 : 0, object);
}

// Reports the application does not act on.
void vt_client_observer_button_activation(VT_client*, const VT_key*) {}
void vt_client_observer_sk_activation_invalid(VT_client*, const VT_key*) {}
void vt_client_observer_vt_change_active_mask(VT_client*, uint16_t, uint8_t) {}
void vt_client_observer_vt_change_soft_key_mask(VT_client*, uint16_t, uint16_t, uint8_t) {}
void vt_client_observer_get_attribute_value_response(VT_client*, uint16_t, uint8_t, uint32_t, uint8_t) {}
void vt_client_observer_get_supported_wide_chars_response(VT_client*, const uint8_t*, uint32_t) {}
void vt_client_observer_functioninstance_conflict(cbool) {}

// ---- the pool sequence's answers and the pool bytes of a transfer

// The technical data gathered by the client and the version list; only
// while the pool sequence waits for them (OP_State 9). Without a list (the
// terminal never answered Get Versions) the sequence goes on with none.
void vt_client_observer_get_versions_response(VT_client* client, uint8_t count, const uint8_t* const* labels) {
  ISO_Descriptor& a = ISO_Application;
  if (!in_use(client) || a.VT.OP_State != VT_OP_MNG_GET_TECHNICAL_DATA) return;
  uint8_t* b = nullptr; // Request for time and date to all nodes
  if (k_mem_fb_get_s(&MSG_POOL, &b) == 0 && b) {
    _iso_frame& f = reinterpret_cast<CL_Message*>(b)->ISO_msg;
    memset(b, 0, CL_MSG_SIZE);
    f.SourceAddress = a.SA_Value;
    f.PDU_Format = ISOBUS_PF_REQUEST;
    f.PDU_Specific = ISOBUS_ADDRESS_GLOBAL;
    f.Priority = 6;
    f.dlc = 3;
    f._data[0] = 0xE6;
    f._data[1] = 0xFE;
    f.Bus_ID = CL_BUS_ISOBUS;
    f.msg_type = EXTERNAL_MESSAGE;
    if (BRIDGE_SendMesgToTask(b) != K_OK) k_mem_fb_release_s(&MSG_POOL, b);
  }
  Printf("\r\n Receive technical data");
  const VT_properties& s = client->properties;
  VT_Data& p = a.VT.Properties;
  p.graphic_type = s.graphic_type;
  p.hardware = s.hardware;
  p.boot_time = s.boot_time;
  MVT_StoreBootTimeToRegisteredVT(s.boot_time);
  p.x_pixels_mask = s.mask_width;
  p.y_pixels_mask = s.mask_height;
  p.virtual_softkeys = s.soft_key.count_virtual;
  p.physical_softkeys = s.soft_key.count_physical;
  p.navigation_softkeys = s.soft_key.count_navigation;
  p.x_dots_softkeys = s.designator.width;
  p.y_dots_softkeys = s.designator.height;
  p.small_font_sizes = s.font.sizes_small;
  p.large_font_sizes = s.font.sizes_large;
  p.type_attribute = s.font.styles;
  p.GetHardwareInfo = 1;
  p.GetNoSoftkeysInfo = 1;
  p.GetTextFontInfo = 1;
  a.VT.BestDMSize = OP_DeterminateBestDataMaskSize();
  a.VT.OP_State = VT_OP_MNG_OP_VERSIONS_REQUEST;
  // The upload takes the labels one after the other.
  static uint8_t list[OP_MAX_STORED_VERSIONS * OP_LABEL_SIZE];
  if (count > OP_MAX_STORED_VERSIONS) count = OP_MAX_STORED_VERSIONS;
  for (uint8_t i = 0; labels && i < count; ++i) memcpy(list + i * OP_LABEL_SIZE, labels[i], OP_LABEL_SIZE);
  OP_ProcessGetVersionsResponse(labels ? count : 0, labels && count ? list : nullptr);
}

// Get Memory answers: the application pool's of the terminal in use; while
// the auxiliary pool is asked for, the terminal in use's (the auxiliary
// pool goes only to a terminal of function instance 0 in use: Get Memory
// was asked of it, whatever other terminals share its instance) first
// answer asks for the auxiliary pool's memory and its second goes to that
// pool; while an application pool is loaded, the terminal in use's goes to
// that load.
void vt_client_observer_get_memory_response(VT_client* client, cbool enough) {
  if (!client) return;
  if (in_use(client) && OP_LoadAuxOP == 0u && OP_AppOpState == 0u) {
    OP_ProcessGetMemoryResponse(client->properties.version, enough ? 1 : 0);
  } else if (OP_LoadAuxOP == 1u && in_use(client)) {
    (void)vt_transmitter_get_memory(client, AUX_PoolSize);
    OP_LoadAuxOP = 2;
  } else if (OP_LoadAuxOP == 2u && in_use(client)) {
    OP_ProcessAuxGetMemoryResponse(client->properties.version, enough ? 1 : 0);
  } else if (OP_AppOpState == 1u && in_use(client)) {
    OP_ProcessAppGetMemoryResponse(client->properties.version, enough ? 1 : 0);
  }
}

namespace {
// The pools (the application's and the auxiliary one) go only to the
// terminal in use: no other terminal's answer ends their transfers.
bool pool_terminal(const VT_client* c) { return in_use(c); }
} // namespace

void vt_client_observer_object_pool_transferred(VT_client* client, const uint8_t*, uint32_t, cbool ok) {
  if (pool_terminal(client)) OP_ProcessObjectPoolTransferred(ok ? 1 : 0);
}
void vt_client_observer_end_of_object_pool_response(VT_client* client, cbool, uint8_t error, uint8_t pool_error,
                                                    uint16_t parent, uint16_t object) {
  if (pool_terminal(client)) OP_ProcessEndOfObjectPoolResponse(error, pool_error, parent, object);
}
void vt_client_observer_load_version_response(VT_client* client, cbool ok, uint8_t error) {
  if (in_use(client)) OP_ProcessLoadVersionResponse(ok ? 1 : 0, error);
}
void vt_client_observer_store_version_response(VT_client* client, cbool ok, uint8_t error) {
  if (in_use(client)) OP_ProcessStoreVersionResponse(ok ? 1 : 0, error);
}

// Pool bytes for a transfer, scaled; a transfer stops when the computer
// leaves the normal operating mode (unless it is the emergency pool's):
// the pool's sequence then fails and starts over with the emergency pool,
// which shows the operating mode (the download manager).
cbool vt_client_manager_properties_get_pool_data(VT_client* client, const uint8_t* pool, uint32_t position,
                                                 uint8_t* buffer, uint32_t count) {
  ISO_Descriptor& a = ISO_Application;
  const bool emergency_pool = strcmp(OPManage.VersionLabel, OP_EMERGENCY_LABEL) == 0;
  if (emergency_pool || (a.Request_OpMode == OP_MODE_NORMAL && a.Active_OpMode == OP_MODE_NORMAL)) {
    if (!pool_terminal(client) || !pool || !buffer) return 0;
    return OP_ProcessScaleObjectPoolData(pool, position, buffer, count);
  }
  if (a.Request_OpMode == OP_MODE_DOWNLOAD || a.Active_OpMode == OP_MODE_DOWNLOAD)
    a.VT.Properties.UseEmergencyOP |= EMERGENCY_OP_DOWNLOAD_AT_START;
  if (a.Request_OpMode == OP_MODE_SAFE_STATE || a.Active_OpMode == OP_MODE_SAFE_STATE)
    a.VT.Properties.UseEmergencyOP |= EMERGENCY_OP_SAFE_STATE_AT_START;
  OPManage.CurrentType = 0;
  return 0;
}
