// The runtime's diagnostic link: what the KWP2000 server hands to the
// runtime through its application hooks. It maps the runtime's file names
// to file ids, keeps one runtime file open at a time and serves it from its
// store (binary parameter file, configuration ring, fault file, history-log
// ring, auxiliary-assignment ring), passes every other name to the
// application's file hooks, closes a file left idle for 2.5 s, dispatches
// the runtime's local routines (0xD1 and above) and execute commands, and
// records the programming lock and the level-5 state of the tester's
// session, which other services read.
//
// Concurrency: the file operations, routines and commands run in the KWP
// task. The automatic close runs in the diagnostic task: the open file's id,
// the time-out and the closing mark are changed under the kernel's task
// lock; an operation of the KWP task reloads the time-out first, so a file
// is only closed while no operation of the tester is under way, and an
// operation that meets a file being closed is refused. The lock and level-5
// flags are single bytes read by other tasks.
#include "CL_KWPLink.h"

#include <string.h>

#include "CL_AuxControl.h"
#include "CL_Bip.h"
#include "CL_BoardIdent.h"
#include "CL_Prom.h" // PROM_WriteNVData
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_DiagStored.h"
#include "CL_Display.h"
#include "CL_FaultMemory.h"
#include "CL_KWPLinkHooks.h"
#include "CL_KwpDiag.h"
#include "CL_Log.h"
#include "CL_Memory.h"
#include "CL_ObjectPool.h"
#include "CL_PoolUpload.h"
#include "CL_Ring.h"
#include "CL_Service.h"
#include "CL_WorkingSet.h"
#include "cmx_kernel.h"
#include "kwp_server.h"
#include "parameter_block.h"

uint8_t KWPLink_FileId;
uint8_t KWPLink_WriteFile;
int16_t KWPLink_AutoCloseTimer = AUTOMATIC_CLOSE_TIME;
uint8_t KWPLink_KWPLevel5IsActive;
uint8_t DIAG_ConfigSettingIsForced;

namespace {

constexpr uint32_t kReadyFile = SERVICE_DIAG_READY | SERVICE_PROM_READY | SERVICE_RINGMEM_READY;
constexpr uint32_t kReadyStore = SERVICE_PROM_READY | SERVICE_RINGMEM_READY;
constexpr uint16_t kAuxRecord = 1406;
constexpr uint32_t kContextLength = 137;
constexpr uint32_t kConfigWrittenNv = 0xFF000299u; // bit 0: a configuration file was written
constexpr uint16_t kForcedWaitSteps = 1000;
constexpr uint16_t kForcedWaitTicks = 10;
constexpr uint16_t kLidAnswerRoom = 4093;
constexpr uint16_t kCommandAnswerRoom = 4091;

struct RuntimeFile {
  uint8_t id;
  const char* name;
};
// In the order in which names are compared.
constexpr RuntimeFile kFiles[] = {
    {KWPLINK_FILE_PARAMETERS, "Parameters_File.BIP"},
    {KWPLINK_FILE_FORCED_PARAMETERS, "Forced_Parameters_File.BIP"},
    {KWPLINK_FILE_CONFIGURATIONS, "Configurations_File.CFG"},
    {KWPLINK_FILE_FAULTS, "ECU_Faults_File.FLT"},
    {KWPLINK_FILE_HISTORY, "ECU_History_File.LOG"},
    {KWPLINK_FILE_AUX, "ECU_AuxII_File.bin"},
    {KWPLINK_FILE_CONTEXT, "ECU_Context.bin"},
};

uint8_t g_closing; // 1 while the time-out closes the file (task lock)
uint8_t g_lock;    // the programming lock

bool ready(uint32_t bits) { return (CL_Services.BasicServices.Value & bits) == bits; }

const RuntimeFile* file_of_name(uint8_t len, const uint8_t* name) {
  for (const RuntimeFile& f : kFiles)
    if (kwp_file_name_equals(name, len, f.name)) return &f;
  return nullptr;
}

// The name as text for the debug lines (at most 63 characters).
const char* text_of(uint8_t len, const uint8_t* name) {
  static char buf[64];
  uint8_t n = 0;
  while (name && n < len && n < sizeof buf - 1 && name[n]) {
    buf[n] = char(name[n]);
    ++n;
  }
  buf[n] = 0;
  return buf;
}

bool ring_has_data(uint8_t ring) { return ring != RING_NO_RING && RING_GetDataSize(ring) > 0; }

bool may_open(uint8_t id) {
  switch (id) {
  case KWPLINK_FILE_PARAMETERS:
  case KWPLINK_FILE_FORCED_PARAMETERS:
    return ready(kReadyFile);
  case KWPLINK_FILE_CONFIGURATIONS:
    return ready(kReadyStore) && DIAG_ConfigFile != RING_NO_RING;
  case KWPLINK_FILE_FAULTS: // its header, version and records are there with or without events
    return ready(kReadyStore) && Fault_RingBuffer != RING_NO_RING;
  case KWPLINK_FILE_HISTORY:
    return ready(kReadyStore) && ring_has_data(LOG_RingBuffer);
  case KWPLINK_FILE_AUX:
    return ready(SERVICE_RINGMEM_READY) && AUX_RingId != RING_NO_RING;
  case KWPLINK_FILE_CONTEXT:
    return ready(SERVICE_PROM_READY);
  default:
    return false;
  }
}

// Whether the file `id` is the open runtime file and no time-out closes it;
// reloads the time-out (task lock).
bool touch(uint8_t id) {
  K_Task_Lock();
  const bool open = id != 0 && id == KWPLink_FileId && !g_closing;
  if (open) KWPLink_AutoCloseTimer = AUTOMATIC_CLOSE_TIME;
  K_Task_Unlock();
  return open;
}

// Ring bytes [offset, offset + size) of a ring's data, read synchronously.
kwp_ret_e read_ring(uint8_t ring, uint32_t offset, uint8_t* data, uint32_t size) {
  const int32_t held = ring == RING_NO_RING ? -1 : RING_GetDataSize(ring);
  if (held < 0 || offset > uint32_t(held) || size > uint32_t(held) - offset) return KWP_ERROR;
  for (uint32_t done = 0; done < size;) {
    const uint16_t n = uint16_t(size - done > 0x8000u ? 0x8000u : size - done);
    if (RING_ReadDirectData(ring, offset + done, n, data + done) != 1) return KWP_ERROR;
    if (ring == DIAG_ConfigFile) DIAG_BlankStoredSecretsOfRing(offset + done, data + done, n);
    done += n;
  }
  return KWP_OK;
}

// Appends a copy of `data` (the request buffer is reused after the answer)
// to a ring; the PROM task releases the copy once written.
kwp_ret_e append_ring(uint8_t ring, const uint8_t* data, uint16_t size) {
  if (ring == RING_NO_RING || size == 0) return KWP_ERROR;
  const uint16_t h = MEM_AllocMemory(size);
  uint8_t* copy = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!copy) {
    if (h) MEM_ReleaseMemory(h);
    return KWP_ERROR;
  }
  memcpy(copy, data, size);
  if (RING_AppendVirtualDataUsingSignaling(ring, size, h, 255, 255, 255, 255) != 1) {
    MEM_ReleaseMemory(h);
    return KWP_ERROR;
  }
  return KWP_OK;
}

kwp_ret_e app_result(uint8_t handled) { return handled == 1 ? KWP_OK : KWP_ERROR; }

// Closes the runtime file `id` in its store. A forced parameter file
// waits for the diagnostic task to apply it only when the tester closes it
// (`wait`): the time-out runs in the diagnostic task itself.
kwp_ret_e close_store(uint8_t id, bool wait) {
  kwp_ret_e r = KWP_OK;
  switch (id) {
  case KWPLINK_FILE_PARAMETERS:
    BIP_ProcessKWPCloseFile();
    break;
  case KWPLINK_FILE_CONFIGURATIONS:
    if (KWPLink_WriteFile == 1) {
      uint8_t b = 0;
      if (PROM_ReadNVData(kConfigWrittenNv, 1, &b) == 0) {
        b |= 1u;
        PROM_WriteNVData(kConfigWrittenNv, 1, &b);
      }
    }
    break;
  case KWPLINK_FILE_FORCED_PARAMETERS:
    if (KWPLink_WriteFile == 1) {
      DIAG_ConfigSettingIsForced = 1;
      BIP_ProcessKWPCloseFile(); // hands the configuration to the diagnostic task
      K_Task_Lock();
      KWPLink_FileId = 0;
      K_Task_Unlock();
      if (!BIP_MemID) { // refused: nothing will be applied
        DIAG_ConfigSettingIsForced = 0;
        r = KWP_ERROR;
      } else if (wait) {
        uint16_t i = 0;
        while (DIAG_ConfigSettingIsForced && i++ < kForcedWaitSteps) K_Task_Wait(kForcedWaitTicks);
        if (DIAG_ConfigSettingIsForced) r = KWP_ERROR;
      }
    } else {
      BIP_ProcessKWPCloseFile();
    }
    break;
  default:
    break;
  }
  return r;
}

void forget(uint8_t id) {
  K_Task_Lock();
  if (KWPLink_FileId == id) KWPLink_FileId = 0;
  KWPLink_WriteFile = 0;
  KWPLink_AutoCloseTimer = AUTOMATIC_CLOSE_TIME;
  K_Task_Unlock();
}

} // namespace

kwp_ret_e KWPLink_ProcessOpenFile(uint8_t len, uint8_t* name, uint8_t* id) {
  if (!id) {
    Printf("\r\nKWP file: OpenFile error (no session)");
    return KWP_ERROR;
  }
  const RuntimeFile* f = file_of_name(len, name);
  if (!f) {
    Printf("\r\nKWP file: Open app file %s (%u)", text_of(len, name), unsigned(len));
    return app_result(UI_ApplicationProcessKWPOpenFile(len, name, id));
  }
  K_Task_Lock();
  const bool free = KWPLink_FileId == 0 && !g_closing;
  if (free) KWPLink_FileId = f->id; // taken before the store is asked, so the time-out leaves it
  K_Task_Unlock();
  if (!free || !may_open(f->id)) {
    if (free) forget(f->id);
    Printf("\r\nKWP file: OpenFile error %s (%u)", f->name, unsigned(f->id));
    return KWP_ERROR;
  }
  KWPLink_WriteFile = 0;
  *id = f->id;
  touch(f->id);
  Printf("\r\nKWP file: OpenFile %s (%u)", f->name, unsigned(f->id));
  return KWP_OK;
}

kwp_ret_e KWPLink_ProcessReadFile(uint8_t id, uint32_t offset, uint8_t* data, uint32_t size) {
  if (id == 0) return 1;
  if (!touch(id)) {
    Printf("\r\nKWP file: Check app read file (%u), current file id = %u", unsigned(id), unsigned(KWPLink_FileId));
    return app_result(UI_ApplicationProcessKWPReadFile(id, offset, data, size));
  }
  if (!data) return KWP_ERROR;
  kwp_ret_e r;
  switch (id) {
  case KWPLINK_FILE_PARAMETERS:
    if (offset == 0) Printf("\r\nKWP file: start parameters reading");
    switch (BIP_ProcessKWPReadFile(offset, data, size)) {
    case BIP_KWP_READ_DONE:
      r = KWP_OK;
      break;
    case BIP_KWP_READ_BUSY: // another holds the file's memory (the file server's save): asked again
      r = KWP_BUSY;
      break;
    default:
      r = KWP_ERROR;
      break;
    }
    break;
  case KWPLINK_FILE_CONFIGURATIONS:
    if (offset == 0) Printf("\r\nKWP file: start configurations file reading");
    r = read_ring(DIAG_ConfigFile, offset, data, size);
    break;
  case KWPLINK_FILE_FAULTS:
    if (offset == 0) Printf("\r\nKWP file: start faults file reading");
    r = Fault_ProcessKWPReadFile(offset, data, size);
    // The fault file is delivered in whole parts: a window may take fewer bytes.
    // A window that takes none of the next part is refused.
    if (r == KWP_OK && Fault_LastPosition == offset) r = KWP_ERROR;
    if (r == KWP_OK && Fault_LastPosition - offset < size) kwp_server_file_delivered(Fault_LastPosition - offset);
    break;
  case KWPLINK_FILE_HISTORY:
    if (offset == 0) Printf("\r\nKWP file: start log file reading");
    r = read_ring(LOG_RingBuffer, offset, data, size);
    break;
  case KWPLINK_FILE_AUX: {
    // The newest record, read whole from the start of the file.
    const int32_t held = RING_GetDataSize(AUX_RingId);
    r = offset != 0 || size < kAuxRecord || held < kAuxRecord
            ? KWP_ERROR
            : read_ring(AUX_RingId, uint32_t(held) - kAuxRecord, data, kAuxRecord);
    if (r == KWP_OK && size > kAuxRecord) memset(data + kAuxRecord, 0, size - kAuxRecord);
    break;
  }
  default:
    return 2; // not readable
  }
  if (r == KWP_BUSY)
    Printf("\r\nKWP file: busy, to be read again (%u)", unsigned(id));
  else if (r != KWP_OK)
    Printf("\r\nKWP file: reading error (%u)", unsigned(id));
  return r;
}

kwp_ret_e KWPLink_ProcessWriteFile(uint8_t id, uint32_t offset, uint8_t* data, uint32_t size) {
  if (id == 0) return 1;
  if (!touch(id)) {
    Printf("\r\nKWP file: Check app write file (%u), current file id = %u", unsigned(id), unsigned(KWPLink_FileId));
    return app_result(UI_ApplicationProcessKWPWriteFile(id, offset, data, size));
  }
  if (!data) return KWP_ERROR;
  kwp_ret_e r;
  switch (id) {
  case KWPLINK_FILE_PARAMETERS:
  case KWPLINK_FILE_FORCED_PARAMETERS:
    if (offset == 0) Printf("\r\nKWP file: start parameters writing");
    r = BIP_ProcessKWPWriteFile(offset, data, size) == 1 ? KWP_OK : KWP_ERROR;
    if (r == KWP_OK) KWPLink_WriteFile = 1;
    break;
  case KWPLINK_FILE_CONFIGURATIONS:
    if (offset == 0) Printf("\r\nKWP file: start configurations file writing");
    r = size <= 0xFFFFu && !KWPLink_StoreWritesHeldBack() ? append_ring(DIAG_ConfigFile, data, uint16_t(size))
                                                          : KWP_ERROR;
    if (r == KWP_OK) KWPLink_WriteFile = 1;
    break;
  case KWPLINK_FILE_AUX:
    if (offset == 0) Printf("\r\nKWP file: start aux assignment writing");
    r = offset == 0 && size >= kAuxRecord && !KWPLink_StoreWritesHeldBack() ? append_ring(AUX_RingId, data, kAuxRecord)
                                                                            : KWP_ERROR;
    break;
  default:
    r = KWP_ERROR;
    break; // read-only
  }
  if (r != KWP_OK) Printf("\r\nKWP file: writing error (%u)", unsigned(id));
  return r;
}

kwp_ret_e KWPLink_ProcessCloseFile(uint8_t id) {
  if (id == 0) {
    Printf("\r\nKWP file: CloseFile error (null session)");
    return 1;
  }
  K_Task_Lock();
  const bool mine = id == KWPLink_FileId && !g_closing;
  if (mine) g_closing = 1;
  K_Task_Unlock();
  if (!mine) {
    if (UI_ApplicationProcessKWPCloseFile(id) == 1) return KWP_OK;
    Printf("\r\nKWP file: CloseFile error (bad session)");
    return 2;
  }
  const kwp_ret_e r = close_store(id, true);
  forget(id);
  K_Task_Lock();
  g_closing = 0;
  K_Task_Unlock();
  Printf("\r\nKWP file: CloseFile (%u)", unsigned(id));
  return r;
}

void KWPLink_ProcessAbandonFile(uint8_t id) {
  if (id == 0) return;
  K_Task_Lock();
  const bool mine = id == KWPLink_FileId && !g_closing;
  if (mine) g_closing = 1;
  K_Task_Unlock();
  if (!mine) {
    UI_ApplicationProcessKWPAbandonFile(id);
    return;
  }
  Printf("\r\nKWP file: abandoned (%u)", unsigned(id));
  if (id == KWPLINK_FILE_PARAMETERS || id == KWPLINK_FILE_FORCED_PARAMETERS) BIP_DropKwpTransfer();
  forget(id);
  K_Task_Lock();
  g_closing = 0;
  K_Task_Unlock();
}

void KWPLink_CheckAutomaticCloseFile(uint16_t elapsed_ms) {
  uint8_t due = 0;
  K_Task_Lock();
  if (KWPLink_FileId == 0 || g_closing) {
    KWPLink_AutoCloseTimer = AUTOMATIC_CLOSE_TIME;
  } else {
    KWPLink_AutoCloseTimer = int16_t(KWPLink_AutoCloseTimer - int16_t(elapsed_ms));
    if (KWPLink_AutoCloseTimer <= 0) {
      due = KWPLink_FileId;
      g_closing = 1;
    }
  }
  K_Task_Unlock();
  if (!due) return;
  Printf("\r\nKWP time out: close file (%u)", unsigned(due));
  close_store(due, false);
  forget(due);
  K_Task_Lock();
  g_closing = 0;
  K_Task_Unlock();
}

kwp_ret_e KWPLink_ProcessDeleteFile(uint8_t len, uint8_t* name) {
  const RuntimeFile* f = file_of_name(len, name);
  Printf("\r\nKWP file: delete %s", text_of(len, name));
  if (!f) return app_result(UI_ApplicationProcessKWPDeleteFile(len, name));
  uint8_t ring;
  switch (f->id) {
  case KWPLINK_FILE_CONFIGURATIONS:
    ring = DIAG_ConfigFile;
    break;
  case KWPLINK_FILE_FAULTS:
    ring = Fault_RingBuffer;
    break;
  case KWPLINK_FILE_HISTORY:
    ring = LOG_RingBuffer;
    break;
  case KWPLINK_FILE_AUX:
    ring = AUX_RingId;
    break;
  default:
    return KWP_ERROR;
  }
  return ring != RING_NO_RING && ready(SERVICE_RINGMEM_READY) && RING_EraseData(ring) == 1 ? KWP_OK : KWP_ERROR;
}

kwp_ret_e KWPLink_ProcessGetFileLength(uint8_t len, uint8_t* name, uint32_t* length) {
  if (!length) return KWP_ERROR;
  const RuntimeFile* f = file_of_name(len, name);
  if (!f) return app_result(UI_ApplicationProcessKWPGetFileLength(len, name, length));
  kwp_ret_e r = KWP_OK;
  int32_t held;
  switch (f->id) {
  case KWPLINK_FILE_PARAMETERS: {
    const uint32_t n = BIP_CalculateConfigurationFileLength(nullptr);
    if (n == 0) r = KWP_ERROR;
    *length = n;
    break;
  }
  case KWPLINK_FILE_CONFIGURATIONS:
  case KWPLINK_FILE_HISTORY: {
    const uint8_t ring = f->id == KWPLINK_FILE_HISTORY ? LOG_RingBuffer : DIAG_ConfigFile;
    held = ring == RING_NO_RING ? -1 : RING_GetDataSize(ring);
    if (held < 0) return KWP_ERROR;
    *length = uint32_t(held);
    if (held == 0) r = KWPLINK_EMPTY_STORE;
    break;
  }
  case KWPLINK_FILE_FAULTS:
    r = Fault_ProcessKWPGetFileLength(length);
    break;
  case KWPLINK_FILE_AUX:
    held = AUX_RingId == RING_NO_RING ? -1 : RING_GetDataSize(AUX_RingId);
    if (held < 0) return KWP_ERROR;
    *length = held >= kAuxRecord ? kAuxRecord : 0u;
    if (*length == 0) r = KWPLINK_EMPTY_STORE;
    break;
  case KWPLINK_FILE_CONTEXT:
    *length = kContextLength;
    break;
  default:
    return KWP_ERROR; // the forced file has no length
  }
  Printf("\r\nKWP file: GetFileLength %s (%lu bytes)", f->name, (unsigned long)*length);
  return r;
}

kwp_ret_e KWPLink_ProcessExecute(uint8_t nlen, uint8_t* name, uint8_t plen, uint8_t* param) {
  if (kwp_file_name_equals(name, nlen, "VTCmd") && kwp_file_name_equals(param, plen, "Delete_Stored_OP")) {
    OP_DeleteStoredObjectPool();
    DISP_ProcessDisplayState(0);
    ADRMG_ForceVTTimeout();
    return KWP_OK;
  }
  if (kwp_file_name_equals(name, nlen, "Config") && kwp_file_name_equals(param, plen, "Save")) {
    // Not while a configuration is being applied (the apply's own steps run
    // on the same counter); a file the ring did not take is not left behind.
    if (KWPLink_ApplyStep() != DIAG_APPLY_IDLE || BIP_CreateConfigurationMemoryFile(BIP_KWP_SOURCE) != 1)
      return KWP_ERROR;
    KWPLink_SetApplyStep(DIAG_APPLY_STEP_SAVE_ONLY);
    BIP_SaveConfigurationMemoryFile();
    if (BIP_MemID) {
      BIP_DeleteConfigurationMemoryFile();
      KWPLink_SetApplyStep(DIAG_APPLY_IDLE);
      return KWP_ERROR;
    }
    return KWP_OK;
  }
  if (kwp_file_name_equals(name, nlen, "CheckCRC")) {
    char text[64];
    const uint8_t n = plen < sizeof text - 1 ? plen : uint8_t(sizeof text - 1);
    memcpy(text, param, n);
    text[n] = 0;
    return OP_CheckMemoryData(text) == 1 ? KWP_OK : KWP_ERROR;
  }
  return app_result(UI_ApplicationProcessExecute(nlen, name, plen, param));
}

kwp_ret_e KWPLink_ProcessStartRoutineByLid(s_kwp2000_session* s) {
  if (!s) return KWP_ERROR;
  s_kwp2000_packet* p = &s->packet;
  const uint8_t lid = p->data[1];
  const uint16_t in = p->header.len >= 2 ? uint16_t(p->header.len - 2u) : 0u;
  uint16_t out = 0;
  if (lid >= 0xD1 && lid <= 0xD9) {
    if (KwpDiag_ExecuteLocalRoutine(lid, &p->data[2], in, kLidAnswerRoom, &out) != 1) return KWP_ERROR;
    p->header.len = uint16_t(out + 2u);
    return KWP_OK;
  }
  if (lid == 0xEF) {
    if (KwpDiag_ExecuteTrackerCommand(&p->data[2], in, kLidAnswerRoom, &out) != 1) return KWP_ERROR;
    p->header.len = uint16_t(out + 2u);
    return KWP_OK;
  }
  if ((lid >= 0xF0 && lid <= 0xF2) || lid == 0xF8) {
    if (p->header.len < 4) return KWP_ERROR;
    const uint16_t command = uint16_t(p->data[2] | p->data[3] << 8);
    const uint16_t n = uint16_t(p->header.len - 4u);
    if (KwpDiag_ExecuteDiagnosticCommand(lid, command, &p->data[4], n, kCommandAnswerRoom, &out) != 1) return KWP_ERROR;
    p->header.len = uint16_t(out + 4u);
    return KWP_OK;
  }
  return KWP_ERROR;
}

kwp_ret_e KWPLink_CheckLidAuthorization(s_kwp2000_session* s) {
  if (!s) return KWP_ERROR;
  const uint8_t lid = s->packet.data[1];
  const bool runtime = (lid >= 0xD1 && lid <= 0xD9) || (lid >= 0xEF && lid <= 0xF2) || lid == 0xF8;
  if (!runtime) return KWP_ERROR;
  if (kwp_server_check_access_conditions(s, ACCESS_MODE_1, RUNTIME_DIAGNOSTIC_MODE) == KWP_OK) return KWP_OK;
  return kwp_server_check_access_conditions(s, ACCESS_MODE_1, ECU_DEVELOPMENT_MODE);
}

void KWPLink_SetKWPCommStatus(uint8_t mode, uint8_t level, uint8_t active) {
  if (!active) {
    g_lock = 0;
    KWPLink_KWPLevel5IsActive = 0;
  } else {
    bool lock = false;
    // The level-5 state is the tester's: level 5 or above in a mode that
    // grants it (0x84, 0x86).
    switch (mode) {
    case END_OF_LINE_SYSTEM_SUPPLIER_MODE:
      lock = true;
      KWPLink_KWPLevel5IsActive = level >= ACCESS_MODE_5;
      break;
    case ECU_PROGRAMMING_MODE:
      lock = true;
      break;
    case ECU_DEVELOPMENT_MODE:
      KWPLink_KWPLevel5IsActive = level >= ACCESS_MODE_5;
      lock = level > ACCESS_MODE_1;
      break;
    default:
      break;
    }
    if (lock) {
      g_lock = 1;
      if (ISO_Application.Active_OpMode != OP_MODE_DOWNLOAD) ISO_Application.Request_OpMode = OP_MODE_DOWNLOAD;
    }
  }
  // Without the lock the server follows the board's addresses (an
  // alternative address outside 1..253 stands for the address itself).
  const uint8_t id = get_can_id(), aid = get_can_aid();
  if (!g_lock && p_kwp_server_session && id >= 1 && id <= 253) {
    p_kwp_server_session->own_addr = id;
    p_kwp_server_session->own_aid = aid >= 1 && aid <= 253 ? aid : id;
  }
}

uint8_t KWPLink_IsLockActive(void) { return g_lock; }
uint8_t KWPLink_KWPLockActive(void) { return g_lock; }
uint8_t KWPLink_IsLevel5Active(void) { return KWPLink_KWPLevel5IsActive; }
// The PROM task's acceptance rule for the lock (ring housekeeping aside).
uint8_t KWPLink_StoreWritesHeldBack(void) { return g_lock && KWPLink_ApplyStep() == DIAG_APPLY_IDLE ? 1u : 0u; }
