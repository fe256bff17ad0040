// Stand-in of the object-pool upload and the pool scaler (CL_PoolUpload.h)
// until their modules exist. Least behaviour of the load dialogue: the
// version list is kept; with stored versions Load Version of the pool's
// label is sent, without (or when it fails) the parts the part generator
// chooses are collected, their total asked with Get Memory and sent one by
// one unscaled (through the terminal client in use, else the transport
// manager), End of Object Pool follows, then Store Version of the label;
// a loaded or stored pool makes the display state ready. Each part is
// scaled to the terminal (CL_PoolScaling) with the geometry of its label.
// No emergency fallback, no label adjustment, no auxiliary pool.
// Weak. Runs in the task that delivers the terminal's answer; no lock.
#include <string.h>

#include "CL_Bridge.h"
#include "CL_BridgeDeps.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_Message.h"
#include "CL_ObjectPool.h"
#include "CL_PoolScaling.h"
#include "CL_PoolUpload.h"
#include "CL_ProcessDeps.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "CL_WorkingSet.h"
#include "Faults_Def.h"
#include "ptr32.h"
#include "vt_client.h"

#define WEAK __attribute__((weak))

WEAK uint8_t OP_LoadAuxOP;
WEAK uint8_t OP_AppOpState;

namespace {

uint16_t g_parts[OP_MAX_DESCRIPTORS]; // descriptor numbers
uint16_t g_count, g_index;

_DisplayStruct_t& vt() { return ISO_Application.VT; }

void fail(const char* line) {
  vt().OP_State = VT_OP_MNG_NO_OP_AVAILABLE;
  DISP_SetDisplayState(0);
  Printf("%s", line);
  (void)ADRMG_ForceVTTimeout();
}

void ready(void) {
  vt().OP_State = VT_OP_MNG_DPY_WORKS;
  DISP_SetDisplayState(3);
}

void send_part(void) {
  const OP_Descriptor* d = OP_GetDescriptor(g_parts[g_index]);
  if (!d) return;
  OPManage.CurrentDescriptor = d;
  // The part's design geometry, then the scaler starts afresh.
  if (strncmp(d->name, "DIAG", 4) == 0) {
    OP_DefineDiagObjectPoolScalingTables(g_parts[g_index], d->name);
  } else if (strncmp(d->name, OP_EMERGENCY_LABEL, 5) == 0) {
    OP_SetObjectPoolCharacteristics(200, 60, 32, 0, 0, 0, 0, 0, 0, 0);
    OP_SetObjectPosition(2000, 1);
  } else {
    UI_DefineObjectPoolScalingTables(g_parts[g_index], d->name);
  }
  OP_ResetScaling(0);
  vt().OP_State = VT_OP_MNG_UPLOADING;
  uint8_t* data = const_cast<uint8_t*>(d->pDataRaw);
  if (ISOLIB_EcuVT) {
    (void)vt_transmitter_object_pool_transfer_user_scale(ISOLIB_EcuVT, data, d->size, 0);
  } else {
    const uint8_t p = ADRMG_GetVTIdentifier();
    (void)TPMG_SendFile(ISOBUS_PGN_ECU_TO_VT, ADRMG_GetPartnerAddress(p), ADRMG_GetPartnerBusIdentifier(p), d->size,
                        data, 0, TP_SERVICE_OBJECT_POOL);
  }
  Printf("\r\nVT: OP %s start transfer ", d->name);
}

} // namespace

WEAK void OP_ProcessGetVersionsResponse(uint8_t count, const uint8_t* labels) {
  _Versions& v = OPManage.VersionStoredLabel;
  memset(&v, 0, sizeof v);
  if (!labels) count = 0;
  if (count > OP_MAX_STORED_VERSIONS) count = OP_MAX_STORED_VERSIONS;
  for (uint8_t i = 0; i < count; ++i) memcpy(v.Label[i], labels + i * OP_LABEL_SIZE, OP_LABEL_SIZE);
  v.Count = count;
  if (OPManage.VersionLabel[0] == 0) OP_RetrieveObjectPoolName(1, OPManage.VersionLabel);
  Printf("\r\n VT - Start OP loading");
  vt().OP_State = VT_OP_MNG_REQUEST_OP_LOADING;
  OPManage.CurrentType = 0;
  if (count == 0u)
    OP_ProcessLoadVersionResponse(0, 0);
  else
    (void)VT_LoadVersion(OPManage.VersionLabel);
}

WEAK void OP_ProcessLoadVersionResponse(uint8_t succeeded, uint8_t error_code) {
  OPManage.VTErrorCode = error_code & 0x0Fu;
  if (succeeded) {
    ready();
    return;
  }
  if (OPManage.CurrentType != 0u) return; // a collection has begun
  g_count = g_index = 0;
  uint32_t total = 0;
  OPManage.CurrentType = OP_STEP_MAIN;
  OPManage.CurrentID = 1;
  const VT_Data& p = vt().Properties;
  while (const OP_Descriptor* d = OP_SearchMatchingDescriptor(&OPManage.CurrentType, &OPManage.CurrentID,
                                                              OPManage.Basename, p.language_code, p.graphic_type,
                                                              p.physical_softkeys, p.language_unit_index,
                                                              &OPManage.ReturnedType)) {
    if (g_count >= OP_MAX_DESCRIPTORS) break;
    g_parts[g_count++] = OP_GetDescriptorNumber(d);
    total += d->size;
  }
  if (g_count == 0u) {
    fail("\r\n*** OP upload not initiated *** / VT disconnected");
    return;
  }
  vt().OP_State = VT_OP_MNG_GET_MEMORY;
  (void)VT_GetMemory(total);
  Printf("\r\nVT: OP %s Get memory %lu bytes", OPManage.VersionLabel, static_cast<unsigned long>(total));
}

WEAK void OP_ProcessGetMemoryResponse(uint8_t vt_version, uint8_t memory_ok) {
  vt().Properties.Version = vt_version;
  vt().Properties.GetMemoryInfo = 1;
  if (vt().OP_State != VT_OP_MNG_GET_MEMORY) return;
  if (!memory_ok) {
    Fault_SetFault(&Fault__OP_TransferError, 0, 0);
    fail("\r\n*** OP not enough memory *** / VT disconnected");
    return;
  }
  send_part();
}

WEAK void OP_ProcessObjectPoolTransferred(uint8_t succeeded) {
  Printf("\r\nOP %s transferred, status = %u ",
         OPManage.CurrentDescriptor ? OPManage.CurrentDescriptor->name : "", unsigned(succeeded));
  if (!succeeded) {
    Fault_SetFault(&Fault__OP_TransferError, 0, 1);
    fail("\r\n*** OP transfer error *** / VT disconnected");
    return;
  }
  if (++g_index < g_count) {
    send_part();
    return;
  }
  vt().OP_State = VT_OP_MNG_COMPLETE_UPLOADING;
  (void)VT_EndOfObjectPool();
}

WEAK void OP_ProcessEndOfObjectPoolResponse(uint8_t error_code, uint8_t pool_error_code, uint16_t parent,
                                            uint16_t object) {
  if (vt().OP_State != VT_OP_MNG_COMPLETE_UPLOADING && vt().OP_State != VT_OP_MNG_DPY_WORKS) return;
  if (error_code & 0x13u) {
    Fault_SetFault(&Fault__OP_ItemError, uint32_t(error_code) << 8 | pool_error_code,
                   uint32_t(parent) << 16 | object);
    fail("\r\n*** OP not available *** / VT disconnected");
    return;
  }
  memcpy(OPManage.VersionLabel, OP_DataDescriptor.Version, sizeof OPManage.VersionLabel);
  if (vt().Properties.UseEmergencyOP) {
    ready();
    return;
  }
  vt().OP_State = VT_OP_MNG_STORING_POOL;
  (void)VT_StoreVersion(OPManage.VersionLabel);
}

WEAK void OP_ProcessStoreVersionResponse(uint8_t succeeded, uint8_t error_code) {
  if (vt().OP_State != VT_OP_MNG_STORING_POOL) return;
  ready();
  if (!succeeded) Printf("\r\n*** OP not stored ***, error %u", unsigned(error_code));
}

WEAK void OP_DeleteStoredObjectPool(void) { (void)VT_DeleteVersion(OPManage.VersionLabel); }
