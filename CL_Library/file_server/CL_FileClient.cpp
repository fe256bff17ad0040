// The file-server client (CL_FileClient.h): the connection to the file
// server the application declared (partner ADRMG_FSIdentifier), its status,
// properties and volume, the client connection maintenance every 2 s, the
// working folder "\MCMC<maker>\<part number><serial> <type>\", and one
// request at a time with its answer matching, time-out and retry; the
// file commands' steps are CL_FileCommands.cpp.
//
// Requests go to the server as single frames through the bridge task, or
// as transport-protocol messages through the transport-protocol manager;
// a long request stays in the client's managed memory (the manager reads
// it as a buffer) until its answer, so that the retry after a time-out
// sends the same bytes again, also after a failed emission. A request that
// nothing waits for any more (a Volume Status, a Close File after a
// failure) is dropped after its time-out, so no later request is blocked.
//
// Concurrency: the ticks, the server's frames and the transport results
// run in the diagnostic task (priority 164). The start operations of the
// commands (process task, display task) and the connection changes
// (address-manager task) change the state under the kernel's task lock;
// the diagnostic task is the most urgent of them, so its own changes need
// no lock.
#include "CL_FileClient.h"

#include <stdio.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_Bip.h"
#include "CL_Display.h"
#include "CL_FaultsHooks.h"
#include "CL_FilePages.h"
#include "CL_StorageHooks.h"
#include "CL_TerminalHooks.h"
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_ObjectPool.h"
#include "CL_Ring.h"
#include "CL_Crc.h"
#include "CL_DiagSection.h" // DIAG_ConfigFile
#include "CL_DiagStored.h"
#include "CL_Service.h"
#include "CL_TpManager.h"
#include "CL_VtServices.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "isobus_names.h"
#include "stm32f427.h" // CALLER_ADDRESS
#include "CL_AddressManagerHooks.h"

FS_State FS_curState;
FS_FileServerStatus_st FS_curStatus;
FS_FileServerProperties_st FS_curProperties;
FS_VolumeStatus_st FS_curVolumeStatus = {255, 0, 0, 0, 0, {0}};
uint8_t FC_CurFunction = FS_NO_FUNCTION;
uint8_t FC_CurTAN;
int16_t FC_CurTime = -1;
uint8_t FC_Try;
uint16_t FC_MemoryHandle, FC_MemorySize;
uint16_t FC_CurrentCommand;
uint8_t FC_CurCmdStep;
uint8_t FS_InError, FS_WrongResponse, FS_InvalidFile, FS_InvalidReason;
uint8_t FC_CurHandle = FS_NO_HANDLE, FC_Handle = FS_NO_HANDLE, FC_FolderHandle = FS_NO_HANDLE;
char FC_CurPathname[FC_PATHNAME_SIZE];
char FC_CurFilename[MAX_FILENAME_LENGTH + 1];
uint8_t FC_CurRingId = RING_NO_RING;
uint32_t FC_FileSize, FC_FileOffset;
uint16_t FC_CurFileSize;
Fault_Header FC_Head;
uint8_t FC_MaintenanceTime, FC_MaintainTime = FC_MAINTENANCE_TICKS, FC_MaintainRequest;

namespace {

constexpr int16_t kNotCounting = -1;
constexpr uint8_t kFramePriority = 5;
constexpr uint8_t kNoPartner = 255;
constexpr uint16_t kFrameBytes = 8;
// The soft keys' file-server marks on the service pages: import, export,
// copy log, copy stored configurations, the fault page's copy (its mark and
// its label).
constexpr uint16_t kSoftkeyMarks[] = {60537, 60538, 60552, 60541, 60551, 60554};

uint16_t g_transfer;      // the manager's transfer of the pending long request, 0 none
uint16_t g_release_later; // memory of a cancelled emission, given back at the next tick

CL_Message* msg(uint8_t* b) { return reinterpret_cast<CL_Message*>(b); }

uint8_t server() { return ADRMG_FSIdentifier; }
bool server_declared() { return server() != kNoPartner; }
bool server_connected() { return server_declared() && ADRMG_IsPartnerConnected(server()) == 1u; }
bool have_address() { return ISO_Application.SA_Value != ISOBUS_ADDRESS_NULL; }
bool pending() { return FC_CurFunction != FS_NO_FUNCTION; }

bool volume_usable() { return (FS_curVolumeStatus.Status & 3u) < VS_REMOVED && FS_curVolumeStatus.Name[0] != 0; }

void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void release_request() {
  if (FC_MemoryHandle) (void)MEM_ReleaseMemory(FC_MemoryHandle);
  FC_MemoryHandle = 0;
  g_transfer = 0;
}

// Cancels the emission of the pending long request; the manager may still
// read its memory until it takes the cancel, so the memory goes back a
// tick later.
void cancel_emission() {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) == 0 && b) {
    memset(b, 0, CL_MSG_SIZE);
    _int_message& m = msg(b)->int_msg;
    m.int_opcode = TP_ABORT_EMITING;
    m.msg.TP_request.file_ID = g_transfer;
    m.msg_type = INTERNAL_MESSAGE;
    if (TPMG_SendMesgToTask(b) != K_OK) k_mem_fb_release_s(&MSG_POOL, b);
  }
  if (g_release_later) (void)MEM_ReleaseMemory(g_release_later);
  g_release_later = FC_MemoryHandle;
  FC_MemoryHandle = 0;
  g_transfer = 0;
}

// No request waits any more.
void drop_request() {
  if (FC_MemoryHandle && g_transfer && FC_CurTime == kNotCounting)
    cancel_emission();
  else
    release_request();
  FC_CurFunction = FS_NO_FUNCTION;
  FC_CurTime = kNotCounting;
}

// A new request of `length` bytes: its memory with the bytes of the first
// eight it does not use at 0xFF, or null (a request waits, no memory).
uint8_t* new_request(uint16_t length, uint16_t* handle) {
  *handle = 0;
  if (pending()) return nullptr;
  const uint16_t h = MEM_AllocMemory(length < kFrameBytes ? kFrameBytes : length);
  uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!p) {
    if (h) (void)MEM_ReleaseMemory(h);
    return nullptr;
  }
  memset(p, 0xFF, kFrameBytes);
  FC_Try = 0;
  *handle = h;
  return p;
}

// The request's single frame to the server through the bridge: 1 sent.
__attribute__((noinline)) uint8_t FC_SendMessageToBridge(const uint8_t* p_pRequest) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!p_pRequest || !server_connected()) return 0;
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return 0;
  const uint8_t address = ADRMG_GetPartnerAddress(server());
  memset(b, 0, CL_MSG_SIZE);
  _iso_frame& f = msg(b)->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = address;
  f.PDU_Format = ISOBUS_PF_CLIENT_TO_FILE_SERVER;
  f.Priority = kFramePriority;
  f.dlc = kFrameBytes;
  memcpy(f._data, p_pRequest, kFrameBytes);
  f.Bus_ID = ADRMG_GetPartnerBusIdentifier(server());
  f.msg_type = EXTERNAL_MESSAGE;
  if (BRIDGE_SendMesgToTask(b) == K_OK) return 1;
  Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller,
                 uint32_t(p_pRequest[1]) << 24 | uint32_t(p_pRequest[0]) << 16 |
                     uint32_t(ISOBUS_PF_CLIENT_TO_FILE_SERVER) << 8 | address);
  k_mem_fb_release_s(&MSG_POOL, b);
  return 0;
}

// Hands a long request to the transport-protocol manager; 1 taken.
uint8_t send_long(uint16_t handle, uint16_t length) {
  uint8_t* p = MEM_GetMemoryBasePointer(handle);
  const uint16_t t = p ? TPMG_SendFile(ISOBUS_PGN_CLIENT_TO_FILE_SERVER, ADRMG_GetPartnerAddress(server()),
                                       ADRMG_GetPartnerBusIdentifier(server()), length, p, 0, server())
                       : 0;
  g_transfer = t;
  return t ? 1u : 0u;
}

// Sends the request in `handle` (released here unless it waits for a
// long request's answer); 1 when it went.
uint8_t FC_SendCommandToFileServer(uint8_t p_Function, uint16_t p_Length, uint16_t p_Memory) {
  if (!p_Memory) return 0;
  if (p_Length <= kFrameBytes) {
    uint8_t d[kFrameBytes];
    memcpy(d, MEM_GetMemoryBasePointer(p_Memory), kFrameBytes);
    (void)MEM_ReleaseMemory(p_Memory);
    FC_MemoryHandle = 0;
    if (!FC_SendMessageToBridge(d)) return 0;
    FC_CurTime = 0;
    FC_CurFunction = p_Function;
    FC_MemorySize = p_Length;
    return 1;
  }
  if (!server_connected() || !send_long(p_Memory, p_Length)) {
    (void)MEM_ReleaseMemory(p_Memory);
    FC_MemoryHandle = 0;
    return 0;
  }
  FC_CurTime = kNotCounting; // counting starts with the transport result
  FC_CurFunction = p_Function;
  FC_MemorySize = p_Length;
  FC_MemoryHandle = p_Memory;
  return 1;
}

// A request with a path: [function, TAN, (extra), length, path].
uint8_t path_request(uint8_t function, const char* path, const uint8_t* extra, uint8_t extra_size) {
  const size_t n = path ? strnlen(path, FC_PATHNAME_SIZE) : 0;
  const uint16_t length = uint16_t(4u + extra_size + n);
  uint16_t h;
  uint8_t* p = new_request(length, &h);
  if (!p) return 0;
  p[0] = function;
  p[1] = ++FC_CurTAN;
  if (extra_size) memcpy(p + 2, extra, extra_size);
  put16(p + 2 + extra_size, uint16_t(n));
  if (n) memcpy(p + 4 + extra_size, path, n);
  return FC_SendCommandToFileServer(function, length, h);
}

uint8_t FC_GetFileServerProperties(void) {
  uint16_t h;
  uint8_t* p = new_request(kFrameBytes, &h);
  if (!p) return 0;
  p[0] = FS_GET_FILE_SERVER_PROPERTIES;
  return FC_SendCommandToFileServer(FS_GET_FILE_SERVER_PROPERTIES, kFrameBytes, h);
}

// Volume Status: [2, mode, length, path]; no transaction number.
uint8_t FC_VolumeStatus(const char* p_pPath, uint8_t p_Mode) {
  const size_t n = p_pPath ? strnlen(p_pPath, FC_PATHNAME_SIZE) : 0;
  const uint16_t length = uint16_t(4u + n);
  uint16_t h;
  uint8_t* p = new_request(length, &h);
  if (!p) return 0;
  p[0] = FS_VOLUME_STATUS;
  p[1] = p_Mode;
  put16(p + 2, uint16_t(n));
  if (n) memcpy(p + 4, p_pPath, n);
  return FC_SendCommandToFileServer(FS_VOLUME_STATUS, length < kFrameBytes ? kFrameBytes : length, h);
}

uint8_t FC_MaintainMessage(uint8_t p_Mode) { return FC_VolumeStatus(nullptr, p_Mode); } // the current volume

uint8_t FC_ChangeCurrentDirectory(const char* p_pPath) {
  return path_request(FS_CHANGE_CURRENT_DIRECTORY, p_pPath, nullptr, 0);
}

void FC_SendClientConnectionMaintenance(void) {
  const uint8_t d[kFrameBytes] = {FS_CLIENT_CONNECTION_MESSAGE, FS_SECOND_EDITION, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  (void)FC_SendMessageToBridge(d);
}

// ------------------------------------------------------------ failures
// The first open file is closed (its answer only clears the request); all
// the handles are given up.
void close_leftover() {
  const uint8_t h = FC_Handle != FS_NO_HANDLE      ? FC_Handle
                    : FC_CurHandle != FS_NO_HANDLE ? FC_CurHandle
                                                   : FC_FolderHandle;
  FC_Handle = FC_CurHandle = FC_FolderHandle = FS_NO_HANDLE;
  if (h != FS_NO_HANDLE) (void)FC_CloseFile(h);
}

// The save's configuration file image and freeze go with the command.
void end_save() {
  BIP_DeleteConfigurationMemoryFile();
  ISO_Application.Config_Data.ConfigurationFreezed = 0;
}

// The second time-out of a request: the command fails.
void timed_out() {
  FS_InError = FS_GENERAL_ERROR;
  if (FC_CurrentCommand == MC_SaveConfigurationFile) end_save();
  FC_CurrentCommand = MC_Idle;
  FC_CurCmdStep = 0;
  drop_request();
  close_leftover();
}

// ------------------------------------------------------------ commands 1 and 2
void initial_state(const uint8_t* a, uint16_t n) {
  if (FS_curState != FS_GET_STATE) {
    FC_EndCommand(0);
    return;
  }
  if (FC_CurCmdStep == 0u) {
    if (!a) {
      if (!FC_GetFileServerProperties()) FC_EndCommand(FS_GENERAL_ERROR);
      return;
    }
    if (!FC_TakeAnswer(FS_GET_FILE_SERVER_PROPERTIES, a, n, 4)) {
      FC_WrongAnswer();
      return;
    }
    FS_curProperties.Version = a[1];
    FS_curProperties.MaxOpenFiles = a[2];
    FS_curProperties.Capabilities = a[3];
    FC_CurCmdStep = 1;
    return;
  }
  if (a) return;
  FC_MaintainTime = 0; // a Volume Status request at the next tick
  FS_curState = volume_usable() ? FS_SET_FOLDER : FS_VOLUME_INACTIVE;
  FC_EndCommand(0);
}

// "\MCMC<maker>\<part number without leading blanks, or PN_><serial> <type>\".
void build_working_path() {
  const char* part = ISO_Application.PartNumber;
  size_t skip = 0;
  while (skip < sizeof ISO_Application.PartNumber && part[skip] == ' ') ++skip;
  const char* shown = skip < sizeof ISO_Application.PartNumber && part[skip] ? part + skip : "PN_";
  const size_t shown_room = shown == part + skip ? sizeof ISO_Application.PartNumber - skip : 4u;
  snprintf(FC_CurPathname, sizeof FC_CurPathname, "\\MCMC%04u\\%.*s%.*s %.*s\\", unsigned(ECU_ManufacturerCode),
           int(strnlen(shown, shown_room)), shown,
           int(strnlen(ISO_Application.SerialNumber, sizeof ISO_Application.SerialNumber)),
           ISO_Application.SerialNumber, int(strnlen(ECU_TYPE_STRING, ECU_TYPE_SIZE)), ECU_TYPE_STRING);
}

// The folder set up, or not: the state follows (every end of command 2).
void folder_done() {
  FS_curState = FS_InError || FS_WrongResponse || !volume_usable() ? FS_VOLUME_INACTIVE : FS_VOLUME_ACTIVE;
  FC_EndCommand(0);
}

// The Get Current Directory rule, for a failed change of folder.
uint8_t directory_error(uint8_t e) {
  return e == FS_MEDIA_NOT_PRESENT        ? FS_MEDIA_NOT_PRESENT_ERROR
         : e == FS_VOLUME_NOT_INITIALIZED ? FS_INVALID_ACCESS_ERROR
                                          : FS_GENERAL_ERROR;
}

void working_folder(const uint8_t* a, uint16_t n) {
  auto sent = [](uint8_t ok) {
    if (!ok) {
      FS_InError = FS_GENERAL_ERROR;
      folder_done();
    }
  };
  switch (FC_CurCmdStep) {
  case 0:
    if (!a) {
      build_working_path();
      sent(FC_ChangeCurrentDirectory(FC_CurPathname));
    } else if (!FC_TakeAnswer(FS_CHANGE_CURRENT_DIRECTORY, a, n, 3)) {
      FC_WrongAnswer();
      folder_done();
    } else {
      FC_CurCmdStep = a[2] == FS_SUCCESS ? 4 : 1;
    }
    break;
  case 1:
    if (!a) {
      sent(FC_OpenFile(FC_CurPathname, OF_CREATE_FOLDER));
    } else if (!FC_TakeAnswer(FS_OPEN_FILE, a, n, 4)) {
      FC_WrongAnswer();
      folder_done();
    } else if (a[2] != FS_SUCCESS) {
      FS_InError = FC_OpenFileError(a[2]);
      folder_done();
    } else {
      FC_FolderHandle = a[3];
      FC_CurCmdStep = 2;
    }
    break;
  case 2:
    if (!a) {
      if (FC_FolderHandle == FS_NO_HANDLE) {
        FC_CurCmdStep = 3;
        working_folder(nullptr, 0);
      } else {
        sent(FC_CloseFile(FC_FolderHandle));
      }
    } else if (!FC_TakeAnswer(FS_CLOSE_FILE, a, n, 3)) {
      FC_WrongAnswer();
      folder_done();
    } else if (a[2] != FS_SUCCESS) {
      FS_InError = FS_GENERAL_ERROR;
      folder_done();
    } else {
      FC_FolderHandle = FS_NO_HANDLE;
      FC_CurCmdStep = 3;
    }
    break;
  case 3:
    if (!a) {
      sent(FC_ChangeCurrentDirectory(FC_CurPathname));
    } else if (!FC_TakeAnswer(FS_CHANGE_CURRENT_DIRECTORY, a, n, 3)) {
      FC_WrongAnswer();
      folder_done();
    } else {
      if (a[2] != FS_SUCCESS) FS_InError = directory_error(a[2]);
      FC_CurCmdStep = 4;
    }
    break;
  default:
    if (!a) folder_done();
    break;
  }
}

// ------------------------------------------------------------ a tick
void run_step(const uint8_t* a, uint16_t n) {
  switch (FC_CurrentCommand) {
  case MC_GetInitialState:
    initial_state(a, n);
    break;
  case MC_SetWorkingFolder:
    working_folder(a, n);
    break;
  case MC_GetConfigurationFilesList:
  case MC_SaveConfigurationFile:
  case MC_LoadConfigurationFile:
  case MC_CopyRingFileToServer:
  case MC_CopyFaultsFileToServer:
    FC_ExecuteFileCommand(a, n);
    break;
  default:
    // No command: an answer only ends the request (the close after a failure).
    if (a) {
      FC_CurFunction = FS_NO_FUNCTION;
      FC_CurTime = kNotCounting;
    }
    FC_CurrentCommand = MC_Idle;
    break;
  }
}

void volume_maintenance() {
  if (FS_curState == FS_IDLE || !FC_MaintainRequest) return;
  const bool removing = (FS_curVolumeStatus.Status & 3u) == VS_PREPARING_FOR_REMOVAL &&
                        (FC_CurHandle != FS_NO_HANDLE || FC_Handle != FS_NO_HANDLE);
  (void)FC_MaintainMessage(removing ? VM_USED_BY_CLIENT : 0u);
  FC_MaintainRequest = 0;
}

// The answer time-out: a request waits at most FS_TIMEOUT ticks (a Read
// File FS_READ_TIMEOUT) while the server reports itself not busy; true
// when this tick acted on it.
bool supervise() {
  if (!pending()) return false;
  if (FS_curStatus.Status == 0u && FC_CurTime != kNotCounting && FC_CurTime < 0x7FFF) ++FC_CurTime;
  const int16_t limit = FC_CurFunction == FS_READ_FILE ? int16_t(FS_READ_TIMEOUT) : int16_t(FS_TIMEOUT);
  if (FC_CurTime <= limit) return false;
  if (FC_CurrentCommand == MC_Idle || FC_CurFunction == FS_VOLUME_STATUS) {
    drop_request(); // nothing waits for its answer
  } else if (!FC_Try) {
    FC_Try = 1;
    FC_CurTime = 0;
    // A long request is sent again from its memory; a single frame's answer is waited for a second time.
    if (FC_MemoryHandle) {
      if (send_long(FC_MemoryHandle, FC_MemorySize))
        FC_CurTime = kNotCounting;
      else
        timed_out();
    }
  } else {
    timed_out();
  }
  return true;
}

void tick() {
  if (g_release_later) (void)MEM_ReleaseMemory(g_release_later);
  g_release_later = 0;
  const bool acted = supervise();
  const bool up = server_connected() && have_address();
  if (!acted && !pending() && up) {
    if (FC_CurrentCommand != MC_Idle) {
      volume_maintenance();
      if (!pending()) run_step(nullptr, 0);
    } else {
      if (FS_curState > FS_GET_STATE) volume_maintenance();
      if (FS_curState == FS_GET_STATE)
        FC_ResetState(MC_GetInitialState, 0);
      else if (FS_curState == FS_SET_FOLDER && volume_usable())
        FC_ResetState(MC_SetWorkingFolder, 0);
    }
  }
  if (up && FS_curState != FS_IDLE) {
    if (++FC_MaintenanceTime >= FC_MAINTENANCE_TICKS) {
      FC_SendClientConnectionMaintenance();
      FC_MaintenanceTime = 0;
    }
    if (!FC_MaintainRequest) {
      if (FC_MaintainTime) --FC_MaintainTime;
      if (!FC_MaintainTime) {
        FC_MaintainRequest = 1;
        FC_MaintainTime = FC_MAINTENANCE_TICKS;
      }
    }
  } else {
    FC_MaintenanceTime = 0;
    FC_MaintainTime = FC_MAINTENANCE_TICKS;
  }
}

// ------------------------------------------------------------ answers
void take_volume_status(const uint8_t* a, uint16_t n) {
  FC_CurFunction = FS_NO_FUNCTION;
  FC_CurTime = kNotCounting;
  FS_VolumeStatus_st& v = FS_curVolumeStatus;
  v.Status = n > 1u ? a[1] : uint8_t(VS_REMOVED);
  v.MaxTimeBeforeRemoval = n > 2u ? a[2] : 0u;
  v.ErrorCode = n > 3u ? a[3] : 0u;
  v.NameLength = n > 5u ? uint16_t(a[4] | a[5] << 8) : 0u;
  v.Name[0] = 0;
  // The name is taken only when the whole of it came.
  v.ErrorName = n < 6u || v.NameLength >= MAX_VOLUME_NAME || v.NameLength > n - 6u ? 1u : 0u;
  if (!v.ErrorName) {
    const uint16_t kept = v.NameLength < FS_VOLUME_NAME_KEPT ? v.NameLength : uint16_t(FS_VOLUME_NAME_KEPT);
    memcpy(v.Name, a + 6, kept);
    v.Name[kept] = 0;
  }
  if (FS_curState == FS_VOLUME_INACTIVE && volume_usable()) FS_curState = FS_SET_FOLDER;
  if (FS_curState == FS_VOLUME_ACTIVE && !volume_usable()) FS_curState = FS_VOLUME_INACTIVE;
}

void take_server_data(const uint8_t* a, uint16_t n) {
  if (n == 0u) return;
  if (a[0] == FS_FILE_SERVER_STATUS) {
    if (n >= 3u) {
      FS_curStatus.Status = a[1];
      FS_curStatus.NumOfOpenFiles = a[2];
    }
    return;
  }
  if (!pending() || a[0] != FC_CurFunction) return;
  release_request();
  if (a[0] == FS_VOLUME_STATUS)
    take_volume_status(a, n);
  else
    run_step(a, n);
}

void take_frame(uint8_t* b) {
  const _iso_frame& f = msg(b)->ISO_msg;
  if (f.msg_type != EXTERNAL_MESSAGE || !server_declared() || f.SourceAddress != ADRMG_GetPartnerAddress(server()))
    return;
  uint8_t d[kFrameBytes];
  const uint16_t n = f.dlc < kFrameBytes ? f.dlc : kFrameBytes;
  memcpy(d, f._data, n);
  take_server_data(d, n);
}

void take_transport_result(uint8_t* b) {
  const _int_message& m = msg(b)->int_msg;
  if (m.msg_type != INTERNAL_MESSAGE) return;
  const _TP_achieved& r = m.msg.TP_achieved;
  switch (m.int_opcode) {
  case TP_ABORTED_EMITING:
  case TP_ACHIEVED_EMITING:
    // The answer's time-out starts (after a failed emission the retry sends the request again).
    if (pending() && FC_CurTime == kNotCounting && g_transfer) {
      FC_CurTime = 0;
      g_transfer = 0;
    }
    break;
  case TP_ABORTED_RECEIVING:
    if (r.handle) (void)MEM_ReleaseMemory(r.handle);
    if (r.service_ID != server()) break;
    if (FC_CurrentCommand != MC_Idle) FS_InError = FS_GENERAL_ERROR;
    if (FC_CurrentCommand == MC_SaveConfigurationFile) end_save();
    FC_CurrentCommand = MC_Idle;
    FC_CurCmdStep = 0;
    drop_request();
    close_leftover();
    FC_CurTime = kNotCounting;
    break;
  case TP_ACHIEVED_RECEIVING: {
    // Only the declared server's answers are taken.
    if (r.service_ID == server() && r.pgn == ISOBUS_PGN_FILE_SERVER_TO_CLIENT && r.handle) {
      const uint8_t* d = MEM_GetMemoryBasePointer(r.handle);
      const uint32_t room = MEM_GetMemorySize(r.handle);
      const uint32_t n = r.file_size < room ? r.file_size : room;
      if (d) take_server_data(d, uint16_t(n > 0xFFFFu ? 0xFFFFu : n));
    }
    if (r.handle) (void)MEM_ReleaseMemory(r.handle);
    break;
  }
  default:
    break;
  }
}

} // namespace

// ------------------------------------------------------------ request builders
uint8_t FC_OpenFile(const char* p_pPath, uint8_t p_Flags) { return path_request(FS_OPEN_FILE, p_pPath, &p_Flags, 1); }

uint8_t FC_DeleteFile(const char* p_pPath, uint8_t p_Mode) { return path_request(FS_DELETE_FILE, p_pPath, &p_Mode, 1); }

uint8_t FC_GetFileAttributes(const char* p_pPath) { return path_request(FS_GET_FILE_ATTRIBUTES, p_pPath, nullptr, 0); }

uint8_t FC_ReadFile(uint8_t p_Handle, uint16_t p_Count, uint8_t p_ReportHidden) {
  uint16_t h;
  uint8_t* p = new_request(kFrameBytes, &h);
  if (!p) return 0;
  p[0] = FS_READ_FILE;
  p[1] = ++FC_CurTAN;
  p[2] = p_Handle;
  put16(p + 3, p_Count);
  p[5] = p_ReportHidden;
  return FC_SendCommandToFileServer(FS_READ_FILE, kFrameBytes, h);
}

uint8_t FC_CloseFile(uint8_t p_Handle) {
  uint16_t h;
  uint8_t* p = new_request(kFrameBytes, &h);
  if (!p) return 0;
  p[0] = FS_CLOSE_FILE;
  p[1] = ++FC_CurTAN;
  p[2] = p_Handle;
  return FC_SendCommandToFileServer(FS_CLOSE_FILE, kFrameBytes, h);
}

namespace {
// [0x23, TAN, handle, length, data]: the memory with the header filled.
uint8_t* write_request(uint8_t handle, uint16_t length, uint16_t* h) {
  uint8_t* p = new_request(uint16_t(5u + length), h);
  if (!p) return nullptr;
  p[0] = FS_WRITE_FILE;
  p[1] = uint8_t(FC_CurTAN + 1u);
  p[2] = handle;
  put16(p + 3, length);
  return p;
}
uint8_t send_write(uint16_t h, uint16_t length) {
  ++FC_CurTAN;
  return FC_SendCommandToFileServer(FS_WRITE_FILE, uint16_t(5u + length), h);
}
} // namespace

uint8_t FC_WriteFile(uint8_t p_Handle, uint16_t p_Length, const uint8_t* p_pData) {
  uint16_t h;
  uint8_t* p = write_request(p_Handle, p_Length, &h);
  if (!p) return 0;
  memcpy(p + 5, p_pData, p_Length);
  return send_write(h, p_Length);
}

namespace {
// A Write File of `length` bytes of ring `ring` from `offset`, read straight
// into the request; with `crc`, the CRC-32 chained over them once sent.
uint8_t write_ring(uint8_t handle, uint8_t ring, uint16_t length, uint32_t offset, uint32_t* crc) {
  uint16_t h;
  uint8_t* p = write_request(handle, length, &h);
  if (!p) return 0;
  if (RING_ReadDirectData(ring, offset, length, p + 5) != 1u) {
    (void)MEM_ReleaseMemory(h);
    return 0;
  }
  if (ring == DIAG_ConfigFile) DIAG_BlankStoredSecretsOfRing(offset, p + 5, length);
  const uint32_t chained = crc ? CRC32_CalculateChecksum(p + 5, length, *crc) : 0u;
  if (!send_write(h, length)) return 0;
  if (crc) *crc = chained;
  return 1;
}
} // namespace

uint8_t FC_WriteRingBufferToFile(uint8_t p_Handle, uint8_t p_Ring, uint16_t p_Length, uint32_t p_Offset) {
  return write_ring(p_Handle, p_Ring, p_Length, p_Offset, nullptr);
}

uint8_t FC_WriteRingBufferToFileAndCalculateCRC(uint8_t p_Handle, uint8_t p_Ring, uint16_t p_Length, uint32_t p_Offset,
                                                uint32_t* p_pCrc) {
  return write_ring(p_Handle, p_Ring, p_Length, p_Offset, p_pCrc);
}

// ------------------------------------------------------------ answers and commands
uint8_t FC_TakeAnswer(uint8_t p_Function, const uint8_t* p_pData, uint16_t p_Length, uint16_t p_MinLength) {
  if (!p_pData || p_Length < p_MinLength || p_Length < 1u || p_pData[0] != p_Function) return 0;
  if (p_Function != FS_GET_FILE_SERVER_PROPERTIES && (p_Length < 2u || p_pData[1] != FC_CurTAN)) return 0;
  FC_CurFunction = FS_NO_FUNCTION;
  FC_CurTime = kNotCounting;
  return 1;
}

void FC_ResetState(uint16_t p_Command, uint8_t p_Step) {
  drop_request();
  FC_CurrentCommand = p_Command;
  FC_CurCmdStep = p_Step;
  FS_InError = FS_NO_ERROR;
  FS_WrongResponse = 0;
  FS_InvalidFile = 0;
  FS_InvalidReason = 0;
}

void FC_EndCommand(uint8_t p_Error) {
  if (p_Error) FS_InError = p_Error;
  FC_CurrentCommand = MC_Idle;
  FC_CurCmdStep = 0;
  if (p_Error || FS_WrongResponse) {
    drop_request();
    close_leftover();
  }
}

void FC_WrongAnswer(void) {
  if (FS_WrongResponse < 0xFFu) ++FS_WrongResponse;
  FC_EndCommand(0);
}

uint8_t FC_OpenFileError(uint8_t e) {
  switch (e) {
  case FS_ACCESS_DENIED:
  case FS_INVALID_ACCESS:
  case FS_VOLUME_NOT_INITIALIZED:
    return FS_INVALID_ACCESS_ERROR;
  case FS_SOURCE_NOT_FOUND:
  case FS_INVALID_DESTINATION_NAME:
    return FS_PATH_NOT_FOUND_ERROR;
  case FS_MEDIA_NOT_PRESENT:
    return FS_MEDIA_NOT_PRESENT_ERROR;
  default:
    return FS_GENERAL_ERROR;
  }
}

uint8_t FC_WriteFileError(uint8_t e) {
  return e == FS_OUT_OF_FREE_SPACE ? FS_OUT_OF_FREE_SPACE_ERROR : FS_GENERAL_ERROR;
}

// ------------------------------------------------------------ entry points
void FC_ProcessEvent(uint8_t p_Type, uint8_t* p_Block) {
  switch (p_Type) {
  case FC_TIMER_EVENT:
    tick();
    break;
  case FC_MESSAGE_EVENT:
    if (p_Block) take_frame(p_Block);
    break;
  case FC_FTP_EVENT:
    if (p_Block) take_transport_result(p_Block);
    break;
  default:
    break;
  }
  if (p_Block && p_Type != FC_TIMER_EVENT) k_mem_fb_release_s(&MSG_POOL, p_Block);
}

void FC_SetFileServerConnectionState(uint8_t p_State) {
  K_Task_Lock();
  if (p_State) {
    FS_curState = FS_GET_STATE;
    FS_curVolumeStatus.Status = 255;
    K_Task_Unlock();
    return;
  }
  FC_DisplayCommands = uint8_t(FC_DisplayCommands & DISP_BLOCK_HIDE_REQUESTED);
  // A command the loss cuts short fails: the pages show it.
  if (FC_CurrentCommand != MC_Idle) FS_InError = FS_GENERAL_ERROR;
  if (FC_CurrentCommand == MC_SaveConfigurationFile) end_save();
  FS_curState = FS_IDLE;
  FC_CurrentCommand = MC_Idle;
  drop_request();
  FC_CurTAN = 0;
  FC_CurCmdStep = 0;
  FC_CurTime = 0;
  FC_Handle = FC_CurHandle = FC_FolderHandle = FS_NO_HANDLE;
  FS_curStatus.Status = 0;
  K_Task_Unlock();
  FC_ReleaseFileList();
}

uint8_t FC_IsVolumeActive(void) { return volume_usable() && FS_curVolumeStatus.ErrorName == 0u ? 1u : 0u; }

namespace {
void softkey_marks(uint8_t show) {
  if (OP_DiagResourceIsActive != 1u || ISO_Application.VT.State < VT_STATE_WORKING) return;
  for (uint16_t o : kSoftkeyMarks) (void)VT_HideShowObject(o, show);
}
} // namespace

void FC_ShowSoftkeyCommands(void) { softkey_marks(1); }
void FC_HideSoftkeyCommands(void) { softkey_marks(0); }

namespace {
const VT_FileServerHooks kTerminalHooks = {FC_IsVolumeActive, FC_ShowSoftkeyCommands, FC_HideSoftkeyCommands};
const ADRMG_FileServerHooks kAddressManagerHooks = {FC_SetFileServerConnectionState};
const FAULTS_FileServerHooks kFaultsHooks = {FC_IsVolumeActive, FC_SetReturnMaskAndActiveCopyFaultsMask};
char* current_file_name() { return FC_CurFilename; }
const STORAGE_FileServerHooks kStorageHooks = {current_file_name, FC_CopyRingBufferToFileserver};
} // namespace

void FC_RegisterHooks(void) {
  VT_RegisterFileServerHooks(&kTerminalHooks);
  ADRMG_RegisterFileServerHooks(&kAddressManagerHooks);
  FAULTS_RegisterFileServerHooks(&kFaultsHooks);
  STORAGE_RegisterFileServerHooks(&kStorageHooks);
}
