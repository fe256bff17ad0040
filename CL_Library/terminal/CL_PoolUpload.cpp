// Object-pool upload to the terminal (CL_PoolUpload.h): the handlers of
// the terminal's answers in the load sequence. The terminal either loads
// a version it stored earlier, or the parts the part generator chooses are
// sent one by one, each scaled on the fly (CL_PoolScaling.h), closed with
// End of Object Pool and stored under the pool's version label. A terminal
// that cannot show the pool (fewer than 256 colours or 10 virtual soft
// keys) or a computer in download mode gets the emergency pool of the
// program image instead, which is never stored. A partner that asks to
// send shared data meanwhile stops the upload (the emergency pool follows).
// Once the pool works, the display task has the auxiliary pool (the
// auxiliary-function service's Auxiliary Function Type 2 objects) sent to
// the primary terminal the same way; its functions are registered when the
// terminal accepts it. The pool name of the terminal is kept in the
// terminal selection's record (CL_VtSelection.h); what the upload calls of
// the auxiliary-function service and the shared data areas is in
// CL_TerminalHooks.h.
//
// The handlers run in the task that delivers the terminal's answer (the
// bridge task through the terminal client, or the address manager); the
// pool fields of the terminal record are shared with the address manager,
// which guards them with BRIDGE_SHARED_RESOURCE; the handlers do not take it.
#include "CL_PoolUpload.h"

#include <string.h>

#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_AddressManager.h"
#include "CL_Debug.h"
#include "CL_Display.h"
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_ObjectPool.h"
#include "CL_PoolScaling.h"
#include "CL_TerminalHooks.h"
#include "CL_Service.h"
#include "CL_TpManager.h"
#include "CL_VtSelection.h"
#include "CL_VtServices.h"
#include "CL_WorkingSet.h"
#include "Faults_Def.h"
#include "cmx_kernel.h"
#include "vt_client.h"

uint8_t OP_LoadAuxOP;
uint8_t OP_ForeignVersion;
uint8_t OP_AppOpState;
uint8_t OP_FailedSequences;
uint16_t OP_PartList[OP_MAX_DESCRIPTORS];
uint16_t OP_NumOfPart;
uint16_t OP_PartIndex;
uint32_t OP_PartsSize;
uint16_t AUX_PoolHandle;
uint32_t AUX_PoolSize;
uint16_t AUX_PoolIndex;
uint8_t AUX_AddPool_SKGroups;
const OP_Group* AUX_AddPool_GroupArray;
// None: the auxiliary pool keeps its own colours on every terminal.
extern const uint8_t* const OP_TouchKxColors = nullptr;
extern const uint8_t* const OP_BTN1Colors = nullptr;

namespace {

constexpr uint16_t kDisplayReadyEvent = 0x40; // the display task's event: the display is ready

_DisplayStruct_t& vt() { return ISO_Application.VT; }

bool emergency(void) { return vt().Properties.UseEmergencyOP > 1u; }

constexpr uint8_t kTriesPerPool = 3;    // sequences given up before the next step
constexpr uint16_t kAuxWaitTicks = 200; // 100 ms ticks the auxiliary pool's sequence may take

// The sequence gives up: state 3, display empty, and the terminal let go
// so that its next connection starts over. A refused pool whose stored
// containers no longer hold their checks (damaged since the start) gets
// the emergency pool with that reason at once; a terminal that keeps
// refusing (or not answering) gets it after three tries; one that refuses
// that too three times is left connected without a pool and the fault
// raised, instead of being let go for ever.
void fail(const char* line) {
  vt().OP_State = VT_OP_MNG_NO_OP_AVAILABLE;
  DISP_SetDisplayState(0);
  Printf("%s", line);
  if (OP_FailedSequences < 0xFFu) ++OP_FailedSequences;
  uint16_t& why = vt().Properties.UseEmergencyOP;
  // A stored container damaged since the start is what the terminal
  // refused: the emergency pool tells it at the next sequence.
  if (!emergency() && OP_DamagedContainer == 0u && !OP_RegisteredContainersHold()) {
    why |= EMERGENCY_OP_POOL_DAMAGED;
    OP_FailedSequences = 0;
  } else if (OP_FailedSequences >= kTriesPerPool && !(why & EMERGENCY_OP_POOL_REFUSED)) {
    why |= EMERGENCY_OP_POOL_REFUSED;
    OP_FailedSequences = 0;
    Printf("\r\n*** OP refused %u times: emergency OP ***", unsigned(kTriesPerPool));
  } else if (OP_FailedSequences >= kTriesPerPool) {
    if (OP_FailedSequences == kTriesPerPool) Fault_SetFault(&Fault__OP_TransferError, 0, 2);
    Printf("\r\n*** emergency OP refused: no more tries ***");
    return;
  }
  (void)ADRMG_ForceVTTimeout();
}

// A pool in use whose masks have not been answered yet (the first answer
// to a change of our active mask tells whether the terminal holds ours),
// and whether it came from a version the terminal loaded.
uint8_t s_unchecked, s_from_version;

void ready(void) {
  vt().OP_State = VT_OP_MNG_DPY_WORKS;
  OP_FailedSequences = 0;
  s_unchecked = 1;
  s_from_version = 0;
  DISP_SetDisplayState(3);
}

// The terminal loaded the stored version: its pool name is remembered
// unless the terminal selection has one already.
void version_loaded(void) {
  if (!MVT_GetObjectPoolNameFromRegisteredVT()) MVT_StoreObjectPoolNameToRegisteredVT(OPManage.VersionLabel);
  ready();
  s_from_version = 1;
}

// Sends `size` bytes of a part (first byte Object Pool Transfer), scaled on
// the fly: through the stack's client of the terminal in use, else to the
// terminal's address through the transport manager. False when the
// transfer was refused: no answer of the terminal will come for it.
bool transfer(uint8_t* data, uint32_t size) {
  if (!data) return false;
  if (ISOLIB_EcuVT) return vt_transmitter_object_pool_transfer_user_scale(ISOLIB_EcuVT, data, size, 0) != 0;
  const uint8_t p = ADRMG_GetVTIdentifier();
  return TPMG_SendFile(ISOBUS_PGN_ECU_TO_VT, ADRMG_GetPartnerAddress(p), ADRMG_GetPartnerBusIdentifier(p), size, data,
                       0, TP_SERVICE_OBJECT_POOL) != 0u;
}

// ---- auxiliary pool
bool primary_terminal(void) { return vt().Properties.VTName._All_Fields.FunctionInstance == 0u; }
bool follows_version_3(void) { return ECU_VTCompliance >= 3u && ECU_VTCompliance != 255u; }

// The display task waits for the auxiliary pool on the primary terminal
// before it shows the pool: told that the pool manager is done (ready event).
void aux_done(void) {
  if (primary_terminal() && DISP_Slot) (void)K_Event_Signal(0, DISP_Slot, kDisplayReadyEvent);
}

// The auxiliary pool is not (or no longer) wanted: its buffer released.
void aux_refused(void) {
  if (AUX_PoolHandle) (void)MEM_ReleaseMemory(AUX_PoolHandle);
  AUX_PoolHandle = 0;
  AUX_PoolSize = 0;
  OP_LoadAuxOP = 4;
  aux_done();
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
  if (!transfer(const_cast<uint8_t*>(d->pDataRaw), d->size & 0xFFFFFFu)) {
    fail("\r\n*** OP transfer error *** / transfer refused");
    return;
  }
  Printf("\r\nVT: OP %s start transfer ", d->name);
}

// The parts the generator chooses for the terminal, then Get Memory of their objects' total.
void collect_parts(void) {
  if (OPManage.CurrentType != 0u) return; // a collection has begun
  OP_NumOfPart = OP_PartIndex = 0;
  OP_PartsSize = 0;
  OPManage.CurrentType = OP_STEP_MAIN;
  OPManage.CurrentID = 1;
  const VT_Data& p = vt().Properties;
  while (const OP_Descriptor* d = OP_SearchMatchingDescriptor(
             &OPManage.CurrentType, &OPManage.CurrentID, OPManage.Basename, p.language_code, p.graphic_type,
             p.physical_softkeys, p.language_unit_index, &OPManage.ReturnedType)) {
    if (OP_NumOfPart >= OP_MAX_DESCRIPTORS) break;
    OP_PartList[OP_NumOfPart++] = uint16_t(OP_GetDescriptorNumber(d) - 1u);
    OP_PartsSize += OP_ObjectBytes(d);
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
  // A new sequence: an auxiliary upload cut off by a lost terminal must not
  // take this terminal's Get Memory answers, and none is on it yet.
  OP_LoadAuxOP = 0;

  VT_Data& p = vt().Properties;
  if (strcmp(OPManage.VersionLabel, OP_EMERGENCY_LABEL) != 0) {
    if (p.virtual_softkeys < 10u) p.UseEmergencyOP |= 0x04u;
    if (p.graphic_type < 2u) p.UseEmergencyOP |= 0x02u;
    if (ISO_Application.Request_OpMode == OP_MODE_DOWNLOAD) p.UseEmergencyOP |= EMERGENCY_OP_DOWNLOAD_AT_START;
    OP_VerifyRegisteredContainers(); // at once only when the display task has not yet
    if (OP_DamagedContainer != 0u) p.UseEmergencyOP |= EMERGENCY_OP_POOL_DAMAGED;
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
  if (AUX_PoolName[0] && !AUX_PoolHandle && follows_version_3()) VT_BuildAuxiliaryPool();
  Printf("\r\n VT - Start OP loading");
  if (OPManage.VersionLabel[0] == 0) OP_RetrieveObjectPoolName(1, OPManage.VersionLabel);
  if (OPManage.VersionLabel[0] == 0) { // no stored pool at all
    p.UseEmergencyOP |= 0x01u;
    use_emergency_pool();
  } else if (p.UseEmergencyOP == 0u) {
    UI_SetOPVersion(OPManage.VersionLabel);
  }
  vt().OP_State = VT_OP_MNG_REQUEST_OP_LOADING;
  // A terminal that held another pool under our label is not asked to load
  // it again: the upload's Store Version replaces it.
  if (count == 0u || OP_ForeignVersion)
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
    version_loaded();
    return;
  }
  if (!succeeded || emergency()) {
    collect_parts();
    return;
  }
  version_loaded();
}

uint8_t OP_AbandonForSatelliteTransfer(void) {
  if (!VT_DataReceptionRequested()) return 0;
  VT_ValidateDataReception();
  vt().Properties.UseEmergencyOP |= EMERGENCY_OP_SATELLITE_TRANSFER;
  fail("\r\n*** Satellite OP transfer is requested *** / VT disconnected");
  return 1;
}

void OP_ProcessGetMemoryResponse(uint8_t vt_version, uint8_t memory_ok) {
  (void)OP_AbandonForSatelliteTransfer();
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

// The terminal in use's answer to Get Memory while an application pool is
// loaded (OP_AppOpState 1): the terminal's version and memory information
// are kept as for every answer; without room for the pool the load ends.
void OP_ProcessAppGetMemoryResponse(uint8_t vt_version, uint8_t memory_ok) {
  if (OP_AppOpState != 1u) return;
  vt().Properties.Version = vt_version;
  vt().Properties.GetMemoryInfo = 1;
  if (memory_ok) return;
  OP_AppOpState = 0;
  Printf("\r\n*** App OP not enough memory ***");
}

void OP_ProcessObjectPoolTransferred(uint8_t succeeded) {
  if (OP_LoadAuxOP == 2u) {
    Printf("\r\nAux OP transferred, status = %u ", unsigned(succeeded));
    if (!succeeded || !primary_terminal()) { // End of Object Pool goes only to the primary terminal
      aux_refused();
      return;
    }
    (void)VT_EndOfObjectPool();
    return;
  }
  Printf("\r\nOP %s transferred, status = %u ", OPManage.CurrentDescriptor ? OPManage.CurrentDescriptor->name : "",
         unsigned(succeeded));
  if (vt().OP_State != VT_OP_MNG_UPLOADING) return;
  if (!succeeded) {
    // A transfer stopped because the computer left the normal operating
    // mode (vt_client_manager_properties_get_pool_data) failed nowhere: the
    // sequence starts over with the emergency pool, without a fault.
    const uint16_t left = EMERGENCY_OP_DOWNLOAD_AT_START | EMERGENCY_OP_SAFE_STATE_AT_START;
    if (!(vt().Properties.UseEmergencyOP & left)) Fault_SetFault(&Fault__OP_TransferError, 0, 1);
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

void OP_ProcessEndOfObjectPoolResponse(uint8_t error_code, uint8_t pool_error_code, uint16_t parent, uint16_t object) {
  if (vt().OP_State != VT_OP_MNG_COMPLETE_UPLOADING && vt().OP_State != VT_OP_MNG_DPY_WORKS) return;
  if (OP_LoadAuxOP == 2u) {
    if (error_code & 0x13u) { // the terminal did not take it: no function to register
      Printf("\r\nAux OP error %u, pool error %u, parent %u, object %u", unsigned(error_code),
             unsigned(pool_error_code), unsigned(parent), unsigned(object));
      aux_refused();
      return;
    }
    VT_RegisterAuxiliaryFunctions();
    OP_LoadAuxOP = 3;
    aux_done();
    return;
  }
  if (error_code & 0x13u) {
    Fault_SetFault(&Fault__OP_ItemError, uint32_t(error_code) << 8 | pool_error_code, uint32_t(parent) << 16 | object);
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
  MVT_StoreObjectPoolNameToRegisteredVT(OPManage.VersionLabel);
}

void OP_ProcessStoreVersionResponse(uint8_t succeeded, uint8_t error_code) {
  if (vt().OP_State != VT_OP_MNG_STORING_POOL) return;
  ready();
  if (!succeeded) Printf("\r\n*** OP not stored ***, error %u", unsigned(error_code));
}

void OP_DeleteStoredObjectPool(void) { (void)VT_DeleteVersion(OPManage.VersionLabel); }

uint8_t OP_StartAuxiliaryOPSequence(void) {
  if (!AUX_PoolHandle || !AUX_PoolSize || !follows_version_3() || vt().Properties.Version <= 2u) return 0;
  // The auxiliary pool goes to the terminal with function instance 0; a
  // second terminal for it is not served (its properties are never asked).
  if (!primary_terminal()) return 0;
  OPManage.CurrentID = AUX_PoolIndex;
  OP_LoadAuxOP = 1;
  (void)VT_GetMemory(AUX_PoolSize);
  OP_LoadAuxOP = 2;
  return 1;
}

void OP_ProcessAuxGetMemoryResponse(uint8_t vt_version, uint8_t memory_ok) {
  const OP_Descriptor* d = OP_GetDescriptor(AUX_PoolIndex);
  if (!d || OP_LoadAuxOP != 2u) return;
  if (!memory_ok || vt_version <= 2u || !AUX_PoolHandle || !AUX_PoolSize) {
    aux_refused();
    return;
  }
  const VT_Data& p = vt().Properties;
  const bool makers_touch_terminal =
      p.physical_softkeys == 12u && (p.hardware & 0x01u) &&
      p.VTName._All_Fields.ManufacturerCode == ISO_Application.ECU_Name._All_Fields.ManufacturerCode;
  OP_SetColorTable(makers_touch_terminal ? OP_TouchKxColors : OP_BTN1Colors);
  OP_SetObjectPoolCharacteristics(400, 64, 48, 0, 0, 0, 0, 0, 0, 0);
  OP_SetGroupsTableForObjectsInSoftkey(AUX_AddPool_SKGroups, AUX_AddPool_GroupArray);
  OP_ResetScaling(0);
  if (!transfer(MEM_GetMemoryBasePointer(AUX_PoolHandle), AUX_PoolSize)) {
    Printf("\r\nVT: Aux OP transfer refused");
    aux_refused();
    return;
  }
  Printf("\r\nVT: OP %s start transfer ", d->name);
}

void OP_ProcessObjectAnswer(uint8_t command, uint8_t error) {
  if (!s_unchecked || vt().OP_State != VT_OP_MNG_DPY_WORKS) return;
  // The error bits that name an object the pool does not hold as such
  // (ISO 11783-6): an invalid object ID, for Change Active Mask an invalid
  // working set or data mask.
  uint8_t unknown;
  switch (command) {
  case vt_command_hide_show_object:
  case vt_command_change_numeric_val:
  case vt_command_change_attribute:
    unknown = 0x01;
    break;
  case vt_command_change_active_mask:
    unknown = 0x03;
    break;
  default:
    return;
  }
  s_unchecked = 0;
  if (!(error & unknown)) return; // the terminal holds our pool
  if (s_from_version && !OP_ForeignVersion) {
    OP_ForeignVersion = 1;
    Printf("\r\n*** VT: version %s loaded is not our pool (command 0x%02x: error 0x%02x): deleted, uploaded again",
           OPManage.VersionLabel, unsigned(command), unsigned(error));
    (void)VT_DeleteVersion(OPManage.VersionLabel);
    UI_ProcessTerminalNotice(VT_NOTICE_FOREIGN_POOL);
  } else {
    if (OP_ForeignVersion != 2u) UI_ProcessTerminalNotice(VT_NOTICE_FOREIGN_POOL_AGAIN);
    OP_ForeignVersion = 2;
    Printf("\r\n*** VT: our pool's objects refused after its upload (command 0x%02x: error 0x%02x)", unsigned(command),
           unsigned(error));
  }
  fail("\r\n*** OP not ours on the terminal *** / VT disconnected");
}

void OP_SuperviseAuxiliaryOPSequence(void) {
  // The display waits for the auxiliary pool before it shows ours: a
  // terminal whose answers never come (nor its command time-outs) would
  // keep it waiting for ever.
  static uint16_t ticks;
  if (OP_LoadAuxOP != 1u && OP_LoadAuxOP != 2u) {
    ticks = 0;
    return;
  }
  if (++ticks < kAuxWaitTicks) return;
  ticks = 0;
  Printf("\r\n*** VT: no answer for the auxiliary pool in %u s: given up", unsigned(kAuxWaitTicks / 10u));
  aux_refused();
  UI_ProcessTerminalNotice(VT_NOTICE_AUX_POOL_UNANSWERED);
}

void OP_ProcessMissingAnswer(uint8_t command) {
  const uint8_t state = vt().OP_State;
  switch (command) {
  case vt_command_get_memory:
    if (OP_LoadAuxOP == 2u) {
      aux_refused();
    } else if (state == VT_OP_MNG_GET_MEMORY) {
      Printf("\r\n* VT - Get Memory not answered: enough assumed");
      OP_ProcessGetMemoryResponse(vt().Properties.Version, 1);
    }
    return;
  case vt_command_load_version:
    if (state != VT_OP_MNG_REQUEST_OP_LOADING) return;
    OPManage.VTErrorCode = 8;
    fail("\r\n*** Load Version not answered *** / VT disconnected");
    return;
  case vt_command_end_of_object_pool:
    if (OP_LoadAuxOP == 2u) {
      aux_refused();
    } else if (state == VT_OP_MNG_COMPLETE_UPLOADING) {
      OPManage.VTErrorCode = 16;
      fail("\r\n*** End of Object Pool not answered *** / VT disconnected");
    }
    return;
  case vt_command_store_version:
    // The terminal holds the pool: it is used all the same, unstored.
    if (state == VT_OP_MNG_STORING_POOL) OP_ProcessStoreVersionResponse(0, 0xFF);
    return;
  default:
    return;
  }
}
