// Stand-ins of the terminal selection and of the runtime's terminal-client
// callbacks whose modules come later. Least behaviour:
//   - the first terminal that connects becomes the terminal in use
//     (ISOLIB_EcuVT) until it is lost: its partner entry is watched
//     (ADRMG_StartVTMonitoring), the display state is loading and, once our
//     claim stands, the pool sequence starts (MVT_StartOPSequence: every
//     technical datum and the version list asked, OP_State 9, the working
//     set defined);
//   - the terminal's answers of the pool sequence (version list with the
//     technical data, Load Version, Get Memory, each part sent, End of
//     Object Pool, Store Version) from the terminal in use go to the pool
//     upload (CL_PoolUpload.h); pool bytes for a transfer come from the
//     upload's scaler; a Get Memory answer while the auxiliary pool is
//     being loaded (OP_LoadAuxOP 2) goes to the auxiliary pool's handler;
//   - the pool name of the terminal in use is kept in RAM (one terminal,
//     nothing written to FRAM);
//   - `MVT_RequestGetVersion` and `MVT_State` are only data.
// No terminal choice, no remembered terminals, no operating-mode stop of a
// transfer. Weak, so that the modules replace
// them. Runs in the bridge task (the stack's receive path and time cycle);
// owns no kernel object.
#include <string.h>

#include "CL_AddressManagerDeps.h"
#include "CL_Bridge.h"
#include "CL_Debug.h"
#include "CL_ObjectPool.h"
#include "CL_PoolUpload.h"
#include "CL_PoolUploadDeps.h"
#include "CL_ProcessDeps.h"
#include "CL_Service.h"
#include "CL_VtCallbacks.h"
#include "CL_WorkingSet.h"
#include "isobus.h"
#include "vt_client.h"

#define WEAK __attribute__((weak))

WEAK uint8_t MVT_RequestGetVersion;
WEAK uint8_t MVT_State;

namespace {
char g_pool_name[OP_LABEL_SIZE + 1];
}
WEAK void MVT_StoreObjectPoolNameToRegisteredVT(const char* label) {
  if (label) strncpy(g_pool_name, label, OP_LABEL_SIZE);
}
WEAK const char* MVT_GetObjectPoolNameFromRegisteredVT(void) { return g_pool_name[0] ? g_pool_name : nullptr; }

namespace {
bool in_use(const VT_client* c) { return c && c == ISOLIB_EcuVT; }

bool claim_stands(void) {
  return ISOLIB_Ecu && ecu_getAddressClaimState(ISOLIB_Ecu) == ECU_ADDRESS_CLAIM_OK &&
         ecu_getSourceAddress(ISOLIB_Ecu) == ISO_Application.SA_Value;
}
} // namespace

WEAK void MVT_StartOPSequence(void) {
  ISO_Descriptor& a = ISO_Application;
  if (!ISOLIB_EcuVT || a.VT.OP_State >= VT_OP_MNG_DPY_WORKS) return;
  (void)vt_transmitter_request_properties(ISOLIB_EcuVT, 1);
  a.VT.OP_State = VT_OP_MNG_GET_TECHNICAL_DATA;
  MVT_RequestGetVersion = 0;
  Printf("\r\n Request VT technical data");
  if (a.WS_State == WS_MNG_NOT_READY) {
    if (WORKING_SET == 1u) {
      ADRMG_ManageWorkingSet(WS_MNG_EVENT_INTERNAL_MSG_DEFINE, nullptr);
    } else {
      a.WS_State = WS_MNG_DEFINED;
      ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_WS_OK, nullptr);
    }
  }
}

WEAK void vt_client_observer_connection_established(VT_client* client) {
  if (ISOLIB_EcuVT || !client) return;
  ISOLIB_EcuVT = client;
  OPManage.CurrentID = 0;
  ADRMG_StartVTMonitoring(client);
  ISO_Application.VT.IsConnected = 1;
  DISP_SetDisplayState(1);
  if (claim_stands()) MVT_StartOPSequence();
}
WEAK void vt_client_observer_connection_lost(VT_client* client) {
  if (ISOLIB_EcuVT == client) ISOLIB_EcuVT = nullptr;
}
WEAK cbool vt_client_manager_properties_get_pool_data(VT_client* client, const uint8_t* pool, uint32_t position,
                                                      uint8_t* buffer, uint32_t count) {
  if (!in_use(client) || !pool || !buffer) return 0;
  return OP_ProcessScaleObjectPoolData(pool, position, buffer, count);
}

// The technical data gathered by the client and the version list.
WEAK void vt_client_observer_get_versions_response(VT_client* client, uint8_t count, const uint8_t* const* labels) {
  ISO_Descriptor& a = ISO_Application;
  if (!in_use(client) || a.VT.OP_State != VT_OP_MNG_GET_TECHNICAL_DATA) return;
  Printf("\r\n Receive technical data");
  const VT_properties& s = client->properties;
  VT_Data& p = a.VT.Properties;
  p.graphic_type = s.graphic_type;
  p.hardware = s.hardware;
  p.boot_time = s.boot_time;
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
WEAK void vt_client_observer_get_memory_response(VT_client* client, cbool enough) {
  if (!in_use(client)) return;
  if (OP_LoadAuxOP == 2u)
    OP_ProcessAuxGetMemoryResponse(client->properties.version, enough ? 1 : 0);
  else
    OP_ProcessGetMemoryResponse(client->properties.version, enough ? 1 : 0);
}
WEAK void vt_client_observer_object_pool_transferred(VT_client* client, const uint8_t*, uint32_t, cbool ok) {
  if (in_use(client)) OP_ProcessObjectPoolTransferred(ok ? 1 : 0);
}
WEAK void vt_client_observer_end_of_object_pool_response(VT_client* client, cbool, uint8_t error, uint8_t pool_error,
                                                         uint16_t parent, uint16_t object) {
  if (in_use(client)) OP_ProcessEndOfObjectPoolResponse(error, pool_error, parent, object);
}
WEAK void vt_client_observer_load_version_response(VT_client* client, cbool ok, uint8_t error) {
  if (in_use(client)) OP_ProcessLoadVersionResponse(ok ? 1 : 0, error);
}
WEAK void vt_client_observer_store_version_response(VT_client* client, cbool ok, uint8_t error) {
  if (in_use(client)) OP_ProcessStoreVersionResponse(ok ? 1 : 0, error);
}
