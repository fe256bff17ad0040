// Object-pool upload to the terminal (CL_PoolUpload.h): the handlers of
// the terminal's answers in the load sequence. The terminal either loads
// a version it stored earlier, or the parts the part generator chooses are
// sent one by one, each scaled on the fly (CL_PoolScaling.h), closed with
// End of Object Pool and stored under the pool's version label. A terminal
// that cannot show the pool (fewer than 256 colours or 10 virtual soft
// keys) or a computer in download mode gets the emergency pool of the
// program image instead, which is never stored.
//
// The handlers run in the task that delivers the terminal's answer (the
// bridge task through the terminal client, or the address manager); the
// pool fields of the terminal record are shared with the address manager,
// which guards them with kernel resource 10; the handlers do not take it.
#include "CL_PoolUpload.h"

#include <string.h>

#include "CL_Bridge.h"
#include "CL_BridgeDeps.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_Message.h"
#include "CL_ObjectPool.h"
#include "CL_PoolScaling.h"
#include "CL_ProcessDeps.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "CL_WorkingSet.h"
#include "Faults_Def.h"
#include "vt_client.h"

uint8_t OP_LoadAuxOP;
uint8_t OP_AppOpState;
uint16_t OP_PartList[OP_MAX_DESCRIPTORS];
uint16_t OP_NumOfPart;
uint16_t OP_PartIndex;
uint32_t OP_PartsSize;

namespace {

_DisplayStruct_t& vt() { return ISO_Application.VT; }

bool emergency(void) { return vt().Properties.UseEmergencyOP > 1u; }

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

// Part OP_PartIndex: its design geometry, then its bytes scaled on the fly.
void send_part(void) {
  const OP_Descriptor* d = OP_GetDescriptor(uint16_t(OP_PartList[OP_PartIndex] + 1u));
  if (!d) {
    fail("\r\n*** OP transfer error *** / VT disconnected");
    return;
  }
  OPManage.CurrentDescriptor = d;
  if (emergency() || strncmp(d->name, OP_EMERGENCY_LABEL, 5) == 0) {
    OP_SetObjectPoolCharacteristics(200, 60, 32, 0, 0, 0, 0, 0, 0, 0);
    OP_SetObjectPosition(2000, 1);
  } else {
    UI_DefineObjectPoolScalingTables(uint16_t(OP_PartList[OP_PartIndex] + 1u), d->name);
    if (strncmp(d->name, "DIAG", 4) == 0) OP_DefineDiagObjectPoolScalingTables(OP_PartList[OP_PartIndex], d->name);
  }
  OP_ResetScaling(0);
  vt().OP_State = VT_OP_MNG_UPLOADING;
  uint8_t* data = const_cast<uint8_t*>(d->pDataRaw);
  const uint32_t size = d->size & 0xFFFFFFu;
  if (ISOLIB_EcuVT) {
    (void)vt_transmitter_object_pool_transfer_user_scale(ISOLIB_EcuVT, data, size, 0);
  } else {
    const uint8_t p = ADRMG_GetVTIdentifier();
    (void)TPMG_SendFile(ISOBUS_PGN_ECU_TO_VT, ADRMG_GetPartnerAddress(p), ADRMG_GetPartnerBusIdentifier(p), size,
                        data, 0, TP_SERVICE_OBJECT_POOL);
  }
  Printf("\r\nVT: OP %s start transfer ", d->name);
}

// The parts the generator chooses for the terminal, then Get Memory of their total.
void collect_parts(void) {
  if (OPManage.CurrentType != 0u) return; // a collection has begun
  OP_NumOfPart = OP_PartIndex = 0;
  OP_PartsSize = 0;
  OPManage.CurrentType = OP_STEP_MAIN;
  OPManage.CurrentID = 1;
  const VT_Data& p = vt().Properties;
  while (const OP_Descriptor* d = OP_SearchMatchingDescriptor(&OPManage.CurrentType, &OPManage.CurrentID,
                                                              OPManage.Basename, p.language_code, p.graphic_type,
                                                              p.physical_softkeys, p.language_unit_index,
                                                              &OPManage.ReturnedType)) {
    if (OP_NumOfPart >= OP_MAX_DESCRIPTORS) break;
    OP_PartList[OP_NumOfPart++] = uint16_t(OP_GetDescriptorNumber(d) - 1u);
    OP_PartsSize += d->size & 0xFFFFFFu;
  }
  if (OP_NumOfPart == 0u) {
    fail("\r\n*** OP upload not initiated *** / VT disconnected");
    return;
  }
  vt().OP_State = VT_OP_MNG_GET_MEMORY;
  (void)VT_GetMemory(OP_PartsSize);
  Printf("\r\nVT: OP %s Get memory %lu bytes", OPManage.VersionLabel, static_cast<unsigned long>(OP_PartsSize));
}

void use_emergency_pool(void) {
  memcpy(OPManage.VersionLabel, OP_EMERGENCY_LABEL, OP_LABEL_SIZE + 1);
  (void)OP_InitializeDataAccess(1, EmergencyPool, OP_EMERGENCY_LABEL);
  OPManage.CurrentType = 0;
}

} // namespace

void OP_ProcessGetVersionsResponse(uint8_t count, const uint8_t* labels) {
  _Versions& v = OPManage.VersionStoredLabel;
  memset(&v, 0, sizeof v);
  if (!labels) count = 0;
  if (count > OP_MAX_STORED_VERSIONS) count = OP_MAX_STORED_VERSIONS;
  for (uint8_t i = 0; i < count; ++i) memcpy(v.Label[i], labels + i * OP_LABEL_SIZE, OP_LABEL_SIZE);
  v.Count = count;

  VT_Data& p = vt().Properties;
  if (strcmp(OPManage.VersionLabel, OP_EMERGENCY_LABEL) != 0) {
    if (p.virtual_softkeys < 10u) p.UseEmergencyOP |= 0x04u;
    if (p.graphic_type < 2u) p.UseEmergencyOP |= 0x02u;
    if (ISO_Application.Request_OpMode == OP_MODE_DOWNLOAD) p.UseEmergencyOP |= EMERGENCY_OP_DOWNLOAD_AT_START;
  }
  OPManage.CurrentType = 0;
  if (emergency()) {
    use_emergency_pool();
    vt().OP_State = VT_OP_MNG_REQUEST_OP_LOADING;
    (void)VT_LoadVersion(OPManage.VersionLabel);
    return;
  }
  // The list answers the versions request; the sequence also comes here
  // straight from the technical data when it asks no list.
  if (vt().OP_State != VT_OP_MNG_OP_VERSIONS_REQUEST && vt().OP_State != VT_OP_MNG_GET_TECHNICAL_DATA) return;
  Printf("\r\n VT - Start OP loading");
  if (OPManage.VersionLabel[0] == 0) OP_RetrieveObjectPoolName(1, OPManage.VersionLabel);
  if (OPManage.VersionLabel[0] == 0) { // no stored pool at all
    p.UseEmergencyOP |= 0x01u;
    use_emergency_pool();
  } else if (p.UseEmergencyOP == 0u) {
    UI_SetOPVersion(OPManage.VersionLabel);
  }
  vt().OP_State = VT_OP_MNG_REQUEST_OP_LOADING;
  if (count == 0u)
    OP_ProcessLoadVersionResponse(0, 0);
  else
    (void)VT_LoadVersion(OPManage.VersionLabel);
}

void OP_ProcessLoadVersionResponse(uint8_t succeeded, uint8_t error_code) {
  OPManage.VTErrorCode = error_code & 0x0Fu;
  if (vt().OP_State == VT_OP_MNG_COMPLETE_UPLOADING) {
    if (vt().State <= 2u) Printf("\r\nLoad version response, bad opState = %u ?", unsigned(vt().OP_State));
    if (!succeeded) {
      fail("");
      return;
    }
    ready();
    return;
  }
  if (!succeeded || emergency()) {
    collect_parts();
    return;
  }
  ready();
}

void OP_ProcessGetMemoryResponse(uint8_t vt_version, uint8_t memory_ok) {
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

void OP_ProcessObjectPoolTransferred(uint8_t succeeded) {
  Printf("\r\nOP %s transferred, status = %u ",
         OPManage.CurrentDescriptor ? OPManage.CurrentDescriptor->name : "", unsigned(succeeded));
  if (vt().OP_State != VT_OP_MNG_UPLOADING) return;
  if (!succeeded) {
    Fault_SetFault(&Fault__OP_TransferError, 0, 1);
    fail("\r\n*** OP transfer error *** / VT disconnected");
    return;
  }
  if (++OP_PartIndex < OP_NumOfPart) {
    send_part();
    return;
  }
  vt().OP_State = VT_OP_MNG_COMPLETE_UPLOADING;
  (void)VT_EndOfObjectPool();
}

void OP_ProcessEndOfObjectPoolResponse(uint8_t error_code, uint8_t pool_error_code, uint16_t parent,
                                       uint16_t object) {
  if (vt().OP_State != VT_OP_MNG_COMPLETE_UPLOADING && vt().OP_State != VT_OP_MNG_DPY_WORKS) return;
  if (error_code & 0x13u) {
    Fault_SetFault(&Fault__OP_ItemError, uint32_t(error_code) << 8 | pool_error_code,
                   uint32_t(parent) << 16 | object);
    Printf("\r\nerror %u, pool error %u, parent %u, object %u", unsigned(error_code), unsigned(pool_error_code),
           unsigned(parent), unsigned(object));
    fail("\r\n*** OP not available *** / VT disconnected");
    return;
  }
  memcpy(OPManage.VersionLabel, OP_DataDescriptor.Version, sizeof OPManage.VersionLabel);
  if (emergency()) {
    ready();
    return;
  }
  UI_SetOPVersion(OPManage.VersionLabel);
  vt().OP_State = VT_OP_MNG_STORING_POOL;
  (void)VT_StoreVersion(OPManage.VersionLabel);
}

void OP_ProcessStoreVersionResponse(uint8_t succeeded, uint8_t error_code) {
  if (vt().OP_State != VT_OP_MNG_STORING_POOL) return;
  ready();
  if (!succeeded) Printf("\r\n*** OP not stored ***, error %u", unsigned(error_code));
}

void OP_DeleteStoredObjectPool(void) { (void)VT_DeleteVersion(OPManage.VersionLabel); }
