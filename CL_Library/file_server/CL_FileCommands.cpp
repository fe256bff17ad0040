// The file-server client's file commands (CL_FileClient.h): the
// configuration files of the working folder listed (6), the configuration
// saved into a file (7) and a file loaded as the new configuration (8), a
// ring buffer (10) and the fault memory (11) copied into files. Each runs
// as numbered steps in the client's scheme (CL_FileClient.cpp): a step
// sends one request on a tick, its answer moves the command on.
//
// Every answer is read within the bytes received. A listed name is taken
// only when it is a plain name ending in ".bip" (no "\", "/", ":", ".."),
// as it becomes a path of Open File; a file is written only under such a
// plain name too (the dated names hold the configuration identifier, which
// comes with the settings). A file is written from its start: the
// old one is deleted first (a failure other than "not found" ends the
// command) and opened without append. A failure ends the command with its
// error code in FS_InError, which the pages show.
//
// The list of files lies in managed memory (128 entries of 40 bytes),
// taken by a listing and given back when the import page is left.
//
// Concurrency: the start operations run under the kernel's task lock in
// the caller's task (process task, display task, diagnostic task) and run
// the command's first step there; every further step runs in the
// diagnostic task.
#include "CL_FileClient.h"

#include <stdio.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_Bip.h"
#include "CL_Crc.h"
#include "CL_Memory.h"
#include "CL_Ring.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "cmx_kernel.h"

uint8_t FC_FilesCount;

namespace {
const FC_DiagnosticsHooks* s_diagnostics; // written once at start, then only read

void new_configuration_file(uint8_t source) {
  if (s_diagnostics) s_diagnostics->new_configuration_file(source);
}

constexpr uint16_t kProgress = 61896; // the copy's percentage on the transfer page
constexpr uint8_t kListedPerRead = 4;
constexpr uint16_t kActiveFaultsLimit = 1200;
constexpr uint16_t kEntriesBytes = 360;
constexpr uint32_t kVersionOffset = 32;
constexpr uint8_t kNoPartner = 255;
constexpr uint8_t kDeleteMode = 0;

uint16_t g_list;   // managed memory of the list, 0 none
uint16_t g_piece;  // bytes of the Write File waiting for its answer
uint32_t g_total;  // bytes of the ring being copied
bool g_append;     // append mode of a ring copy (kept; callers pass 0)
bool g_first_step; // the first step runs in the caller's task, under the task lock: no terminal command

bool server_connected() {
  return ADRMG_FSIdentifier != kNoPartner && ADRMG_IsPartnerConnected(ADRMG_FSIdentifier) == 1u;
}

DirEntry* list() { return g_list ? reinterpret_cast<DirEntry*>(MEM_GetMemoryBasePointer(g_list)) : nullptr; }

uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void wr16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void wr32(uint8_t* p, uint32_t v) {
  wr16(p, v);
  wr16(p + 2, v >> 16);
}

// A request the step could not send ends the command.
void sent(uint8_t ok) {
  if (!ok) FC_EndCommand(FS_GENERAL_ERROR);
}

// An answer to a write step that is not the one waited for.
void wrong_write_answer() {
  if (FC_CurrentCommand == MC_SaveConfigurationFile)
    FC_WrongAnswer();
  else
    FC_EndCommand(FS_GENERAL_ERROR);
}

// The answer of a write: true when the piece was written whole.
bool written(const uint8_t* a, uint16_t n) {
  if (!FC_TakeAnswer(FS_WRITE_FILE, a, n, 5)) {
    wrong_write_answer();
    return false;
  }
  if (a[2] != FS_SUCCESS) {
    FC_EndCommand(FC_WriteFileError(a[2]));
    return false;
  }
  if (rd16(a + 3) != g_piece) { // fewer bytes written than sent
    FC_EndCommand(FS_GENERAL_ERROR);
    return false;
  }
  return true;
}

// Delete File before a file is written: "not found" is fine, any other
// failure ends the command.
bool deleted(const uint8_t* a, uint16_t n) {
  if (!FC_TakeAnswer(FS_DELETE_FILE, a, n, 3)) {
    FC_WrongAnswer();
    return false;
  }
  if (a[2] != FS_SUCCESS && a[2] != FS_SOURCE_NOT_FOUND) {
    FC_EndCommand(FC_OpenFileError(a[2]));
    return false;
  }
  return true;
}

// Open File's answer: the handle, or 255 after the command ended.
uint8_t opened(const uint8_t* a, uint16_t n) {
  if (!FC_TakeAnswer(FS_OPEN_FILE, a, n, 4)) {
    FC_WrongAnswer();
    return FS_NO_HANDLE;
  }
  if (a[2] != FS_SUCCESS || a[3] == FS_NO_HANDLE) {
    FC_EndCommand(a[2] != FS_SUCCESS ? FC_OpenFileError(a[2]) : FS_GENERAL_ERROR);
    return FS_NO_HANDLE;
  }
  return a[3];
}

// Close File's answer: the handle is given up whatever it says; true when
// the server closed it without error.
bool closed(const uint8_t* a, uint16_t n, uint8_t& handle) {
  if (!FC_TakeAnswer(FS_CLOSE_FILE, a, n, 3)) {
    FC_WrongAnswer();
    return false;
  }
  handle = FS_NO_HANDLE;
  return a[2] == FS_SUCCESS;
}

// The Close File step of a command: the request on a tick; its answer
// moves to step `next` when the server closed the file, else ends the
// command (with the Write File rule's code after a write: the file may not
// be whole).
void close_step(const uint8_t* a, uint16_t n, uint8_t& handle, uint8_t next, bool after_write) {
  if (!a) {
    sent(FC_CloseFile(handle));
    return;
  }
  if (closed(a, n, handle))
    FC_CurCmdStep = next;
  else if (FC_CurrentCommand != MC_Idle)
    FC_EndCommand(after_write ? FC_WriteFileError(a[2]) : 0u);
}

void progress() {
  if (BIP_ExportFile == FC_PAGE_COPY && !g_first_step)
    (void)VT_ChangeNumericValue(kProgress, g_total ? uint32_t(uint64_t(FC_FileOffset) * 100u / g_total) : 0u);
}

uint16_t piece() { return uint16_t(FC_FileSize < FC_WRITE_PIECE ? FC_FileSize : FC_WRITE_PIECE); }

// ------------------------------------------------------------ 6: list
// Takes the entries of a Read File answer; true when the listing is
// complete (a name seen twice, the list full, an entry cut short).
bool take_entries(const uint8_t* a, uint16_t n) {
  DirEntry* files = list();
  const uint16_t count = rd16(a + 3);
  uint32_t at = 5;
  for (uint16_t i = 0; i < count; ++i) {
    if (FC_FilesCount >= FC_MAX_FILES) return true;
    if (at + 1u > n) return true;
    const uint8_t len = a[at];
    if (at + 1u + len + 9u > n) return true; // the entry runs past the message
    const char* name = reinterpret_cast<const char*>(a + at + 1);
    const uint8_t* rest = a + at + 1 + len;
    at += 1u + len + 9u;
    if (len > MAX_FILENAME_LENGTH || !FC_IsPlainConfigurationName(name, len)) continue;
    bool known = false;
    for (uint8_t k = 0; k < FC_FilesCount && !known; ++k)
      known = strlen(files[k].Name) == len && memcmp(files[k].Name, name, len) == 0;
    if (known) return true;
    DirEntry& e = files[FC_FilesCount++];
    memset(&e, 0, sizeof e);
    memcpy(e.Name, name, len);
    e.Attributs = rest[0];
    const uint16_t date = rd16(rest + 1), time = rd16(rest + 3);
    const uint32_t size = rd32(rest + 5);
    e.Year = uint8_t(date >> 9);
    e.Month = uint8_t(date >> 5 & 0x0Fu);
    e.Day = uint8_t(date & 0x1Fu);
    e.Hour = uint8_t(time >> 11);
    e.Minute = uint8_t(time >> 5 & 0x3Fu);
    e.Size = size > 0xFFFEu ? 0xFFFFu : uint16_t(size);
  }
  return false;
}

void list_files(const uint8_t* a, uint16_t n) {
  switch (FC_CurCmdStep) {
  case 1:
    if (!a) {
      if (FC_Handle != FS_NO_HANDLE) {
        FC_EndCommand(FS_GENERAL_ERROR);
        return;
      }
      if (!g_list) g_list = MEM_AllocMemory(FC_MAX_FILES * sizeof(DirEntry));
      if (!g_list) {
        FC_EndCommand(FS_GENERAL_ERROR);
        return;
      }
      sent(FC_OpenFile(FC_CurPathname, OF_DIRECTORY));
      return;
    }
    if ((FC_Handle = opened(a, n)) == FS_NO_HANDLE) return;
    FC_FilesCount = 0;
    FC_CurCmdStep = 2;
    return;
  case 2:
    if (!a) {
      sent(FC_ReadFile(FC_Handle, kListedPerRead, 0));
      return;
    }
    if (!FC_TakeAnswer(FS_READ_FILE, a, n, 5)) {
      FC_WrongAnswer();
      return;
    }
    if (a[2] != FS_SUCCESS && a[2] != FS_EOF) {
      FC_CurCmdStep = 3;
      return;
    }
    if (take_entries(a, n) || a[2] != FS_SUCCESS || rd16(a + 3) < kListedPerRead) FC_CurCmdStep = 3;
    return;
  case 3:
    close_step(a, n, FC_Handle, 4, false);
    return;
  default:
    if (!a) FC_EndCommand(0);
    return;
  }
}

// ------------------------------------------------------------ 8: load
// Why the configuration service refused a file: empty, not a configuration
// file (no file header: another kind of file, or a parameter area of
// another machine), or one whose header is there and whose check values do
// not match (cut short or changed).
uint8_t refusal_reason(uint16_t count, const uint8_t* data) {
  constexpr uint16_t kHeaderTag = 4; // BIP_STARTUP_STRING
  if (count == 0u) return FS_FILE_EMPTY;
  if (count < kHeaderTag || memcmp(data, BIP_STARTUP_STRING, kHeaderTag) != 0) return FS_FILE_NOT_CONFIGURATION;
  return FS_FILE_DAMAGED;
}

void load_file(const uint8_t* a, uint16_t n) {
  switch (FC_CurCmdStep) {
  case 0:
    if (!a) {
      FC_MaintainTime = 0;
      if (FC_Handle != FS_NO_HANDLE) {
        FC_EndCommand(FS_GENERAL_ERROR);
        return;
      }
      sent(FC_GetFileAttributes(FC_CurFilename));
      return;
    }
    if (!FC_TakeAnswer(FS_GET_FILE_ATTRIBUTES, a, n, 3)) {
      FC_WrongAnswer();
      return;
    }
    if (a[2] != FS_SUCCESS) {
      FC_EndCommand(FC_OpenFileError(a[2]));
      return;
    }
    if (n < 8u) {
      FC_EndCommand(FS_GENERAL_ERROR);
      return;
    }
    // The size: bytes 6-7 most significant first when 4 and 5 are zero, else 4-5.
    if (a[4] == 0u && a[5] == 0u)
      FC_CurFileSize = uint16_t(a[6] << 8 | a[7]);
    else if (a[6] == 0u && a[7] == 0u)
      FC_CurFileSize = uint16_t(a[5] << 8 | a[4]);
    else {
      FC_EndCommand(FS_GENERAL_ERROR); // 65536 bytes or more: no configuration file
      return;
    }
    FC_CurCmdStep = 1;
    return;
  case 1:
    if (!a) {
      sent(FC_OpenFile(FC_CurFilename, OF_READ));
      return;
    }
    if ((FC_Handle = opened(a, n)) == FS_NO_HANDLE) return;
    FC_CurCmdStep = 2;
    return;
  case 2: {
    if (!a) {
      sent(FC_ReadFile(FC_Handle, FC_CurFileSize, 0));
      return;
    }
    if (!FC_TakeAnswer(FS_READ_FILE, a, n, 5)) {
      FC_WrongAnswer();
      return;
    }
    const uint16_t count = rd16(a + 3);
    if (a[2] != FS_SUCCESS || count > n - 5u) {
      FS_InError = FS_GENERAL_ERROR; // nothing read, or fewer bytes than announced
    } else if (BIP_CreateConfigurationMemoryFromFile(count, a + 5) == 1u) {
      new_configuration_file(BIP_FILE_SERVER);
    } else {
      FS_InvalidFile = 1;
      FS_InvalidReason = refusal_reason(count, a + 5);
      BIP_DeleteConfigurationMemoryFile();
    }
    FC_CurCmdStep = 3;
    return;
  }
  case 3:
    if (!a && FC_Handle == FS_NO_HANDLE)
      FC_EndCommand(0);
    else
      close_step(a, n, FC_Handle, 4, false);
    return;
  default:
    if (!a) FC_EndCommand(0);
    return;
  }
}

// ------------------------------------------------------------ 7: save
void save_file(const uint8_t* a, uint16_t n) {
  switch (FC_CurCmdStep) {
  case 1:
    if (!a) {
      FC_MaintainTime = 0;
      sent(FC_DeleteFile(FC_CurFilename, kDeleteMode));
      return;
    }
    if (!deleted(a, n)) return;
    if (const uint8_t* image = BIP_GetFilePointer()) {
      FC_FileSize = BIP_CalculateConfigurationFileLength(image);
      FC_FileOffset = 0;
      FC_CurCmdStep = 2;
    } else {
      FC_FileSize = 0;
      FC_EndCommand(FS_GENERAL_ERROR);
    }
    return;
  case 2:
    if (!a) {
      if (FC_Handle != FS_NO_HANDLE) {
        FC_EndCommand(FS_GENERAL_ERROR);
        return;
      }
      sent(FC_OpenFile(FC_CurFilename, OF_WRITE_NEW_FILE));
      return;
    }
    if ((FC_Handle = opened(a, n)) == FS_NO_HANDLE) return;
    FC_CurCmdStep = 3;
    return;
  case 3:
    if (!a) {
      if (FC_FileSize == 0u) {
        FC_CurCmdStep = 4;
        save_file(nullptr, 0);
        return;
      }
      const uint8_t* image = BIP_GetFilePointer();
      g_piece = piece();
      if (!image || !FC_WriteFile(FC_Handle, g_piece, image + FC_FileOffset)) {
        FC_EndCommand(FS_GENERAL_ERROR);
        return;
      }
      FC_FileSize -= g_piece;
      FC_FileOffset += g_piece;
      return;
    }
    (void)written(a, n);
    return;
  case 4:
    close_step(a, n, FC_Handle, 5, true);
    return;
  default:
    if (a) return;
    FC_EndCommand(0);
    if (BIP_ExportFile != FC_PAGE_IMPORT) FC_RestoreCallingMasks();
    return;
  }
}

// ------------------------------------------------------------ 10: copy a ring buffer
void copy_ring(const uint8_t* a, uint16_t n) {
  switch (FC_CurCmdStep) {
  case 0:
    if (!a) {
      sent(FC_DeleteFile(FC_CurFilename, kDeleteMode));
      return;
    }
    if (!deleted(a, n)) return;
    {
      const int32_t size = RING_GetDataSize(FC_CurRingId);
      FC_FileSize = size > 0 ? uint32_t(size) : 0u;
    }
    g_total = FC_FileSize;
    FC_FileOffset = 0;
    FC_CurCmdStep = 1;
    return;
  case 1:
    if (!a) {
      sent(FC_OpenFile(FC_CurFilename, OF_WRITE_NEW_FILE));
      return;
    }
    if ((FC_CurHandle = opened(a, n)) == FS_NO_HANDLE) return;
    FC_CurCmdStep = 2;
    return;
  case 2:
    if (!a) {
      if (FC_FileSize == 0u) {
        FC_CurCmdStep = 3;
        copy_ring(nullptr, 0);
        return;
      }
      g_piece = piece();
      if (!FC_WriteRingBufferToFile(FC_CurHandle, FC_CurRingId, g_piece, FC_FileOffset)) {
        FC_EndCommand(FS_GENERAL_ERROR);
        return;
      }
      FC_FileSize -= g_piece;
      FC_FileOffset += g_piece;
      progress();
      return;
    }
    (void)written(a, n);
    return;
  case 3:
    close_step(a, n, FC_CurHandle, 4, true);
    return;
  default:
    if (a) return;
    FC_EndCommand(0);
    FC_RestoreCallingMasks();
    return;
  }
}

// ------------------------------------------------------------ 11: copy the fault memory
// Steps: 0 delete, 1 open, 2 header and entries, 3 active faults, 4 the
// events' size, 5 the events, 6 their CRC-32, 7 close, 8 end.

// Writes `size` bytes built by `fill` into the request (through a piece of
// managed memory); false after the command ended.
template <typename Fill> bool write_built(uint32_t size, Fill fill) {
  const uint16_t h = MEM_AllocMemory(size);
  uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!p) {
    if (h) (void)MEM_ReleaseMemory(h);
    FC_EndCommand(FS_GENERAL_ERROR);
    return false;
  }
  memset(p, 0, size);
  fill(p);
  g_piece = uint16_t(size);
  const uint8_t ok = FC_WriteFile(FC_CurHandle, g_piece, p);
  (void)MEM_ReleaseMemory(h);
  sent(ok);
  return ok != 0u;
}

void header(uint8_t* p) {
  const uint8_t n = uint8_t(strnlen(ECU_SOFT_VERSION, ECU_SOFT_VERSION_SIZE));
  Fault_Header& h = FC_Head;
  memset(&h, 0, sizeof h);
  h.VersionOffset = kVersionOffset;
  h.VersionSize = n + 1u;
  h.EntriesOffset = kVersionOffset + h.VersionSize;
  h.EntriesSize = kEntriesBytes + 2u;
  h.ActiveOffset = h.EntriesOffset + h.EntriesSize;
  h.ActiveSize = Fault_CopyActiveFaults(nullptr, kActiveFaultsLimit);
  if (h.ActiveSize) h.ActiveSize += 2u;
  h.EventsOffset = h.ActiveOffset + h.ActiveSize;
  const int32_t events = RING_GetDataSize(Fault_RingBuffer);
  h.EventsSize = (events > 0 ? uint32_t(events) : 0u) + 4u;
  const uint32_t words[8] = {h.VersionOffset, h.VersionSize, h.EntriesOffset, h.EntriesSize,
                             h.ActiveOffset,  h.ActiveSize,  h.EventsOffset,  h.EventsSize};
  for (uint8_t i = 0; i < 8u; ++i) wr32(p + 4u * i, words[i]);
  p[kVersionOffset] = n;
  memcpy(p + kVersionOffset + 1u, ECU_SOFT_VERSION, n);
  h.EntriesCRC = Fault_CopyFaultEntriesAndCalculateCRC16(p + h.EntriesOffset, kEntriesBytes);
  wr16(p + h.EntriesOffset + kEntriesBytes, h.EntriesCRC);
}

// The steps of the copy, one a function (the table after them), each given
// the server's answer (null: the step's request is to be sent).
void faults_delete(const uint8_t* a, uint16_t n) {
  if (!a) {
    sent(FC_DeleteFile(FC_CurFilename, kDeleteMode));
    return;
  }
  if (deleted(a, n)) FC_CurCmdStep = 1;
}

void faults_open(const uint8_t* a, uint16_t n) {
  if (!a) {
    sent(FC_OpenFile(FC_CurFilename, OF_WRITE_NEW_FILE));
    return;
  }
  if ((FC_CurHandle = opened(a, n)) == FS_NO_HANDLE) return;
  FC_CurCmdStep = 2;
}

void faults_header(const uint8_t* a, uint16_t n) {
  if (!a) {
    const uint32_t size = kVersionOffset + 1u + strnlen(ECU_SOFT_VERSION, ECU_SOFT_VERSION_SIZE) + kEntriesBytes + 2u;
    (void)write_built(size, header);
    return;
  }
  if (written(a, n)) FC_CurCmdStep = 3;
}

// The events' CRC-32 after them.
void faults_events_crc(const uint8_t* a, uint16_t n) {
  if (!a) {
    uint8_t crc[4];
    wr32(crc, FC_Head.EventsCRC);
    g_piece = sizeof crc;
    sent(FC_WriteFile(FC_CurHandle, g_piece, crc));
    return;
  }
  if (written(a, n)) FC_CurCmdStep = 7;
}

// The events, piece by piece from the fault ring, their CRC summed.
void faults_events(const uint8_t* a, uint16_t n) {
  if (!a) {
    if (FC_FileSize == 0u) {
      FC_CurCmdStep = 6;
      faults_events_crc(nullptr, 0);
      return;
    }
    g_piece = piece();
    if (!FC_WriteRingBufferToFileAndCalculateCRC(FC_CurHandle, FC_CurRingId, g_piece, FC_FileOffset,
                                                 &FC_Head.EventsCRC)) {
      FC_EndCommand(FS_GENERAL_ERROR);
      return;
    }
    FC_FileSize -= g_piece;
    FC_FileOffset += g_piece;
    progress();
    return;
  }
  (void)written(a, n);
}

// The events' size taken (nothing sent), then the events.
void faults_events_size(const uint8_t* a, uint16_t) {
  if (a) return;
  FC_CurRingId = Fault_RingBuffer;
  FC_FileSize = FC_Head.EventsSize - 4u;
  g_total = FC_FileSize;
  FC_FileOffset = 0;
  FC_Head.EventsCRC = 0;
  FC_CurCmdStep = 5;
  faults_events(nullptr, 0);
}

// The active faults and their CRC-16 (none: straight on to the events).
void faults_active(const uint8_t* a, uint16_t n) {
  if (!a) {
    if (FC_Head.ActiveSize == 0u) {
      FC_CurCmdStep = 4;
      faults_events_size(nullptr, 0);
      return;
    }
    (void)write_built(FC_Head.ActiveSize, [](uint8_t* p) {
      const uint16_t k = uint16_t(FC_Head.ActiveSize - 2u);
      (void)Fault_CopyActiveFaults(p, k);
      FC_Head.ActiveCRC = CRC16_CalculateChecksum(p, k, 0);
      wr16(p + k, FC_Head.ActiveCRC);
    });
    return;
  }
  if (written(a, n)) FC_CurCmdStep = 4;
}

void faults_close(const uint8_t* a, uint16_t n) { close_step(a, n, FC_CurHandle, 8, true); }

void (*const kCopyFaultsSteps[])(const uint8_t* a, uint16_t n) = {
    faults_delete,      faults_open,   faults_header,     faults_active,
    faults_events_size, faults_events, faults_events_crc, faults_close,
};

void copy_faults(const uint8_t* a, uint16_t n) {
  if (FC_CurCmdStep < sizeof kCopyFaultsSteps / sizeof kCopyFaultsSteps[0]) {
    kCopyFaultsSteps[FC_CurCmdStep](a, n);
    return;
  }
  if (a) return;
  FC_EndCommand(0);
  FC_RestoreCallingMasks();
}

// Starts a command and runs its first step (the caller holds the task lock).
void start(uint16_t command, uint8_t step) {
  FC_ResetState(command, step);
  FC_ReloadBlueCountUp();
  g_first_step = true;
  FC_ExecuteFileCommand(nullptr, 0);
  g_first_step = false;
}

bool idle() { return FC_CurrentCommand == MC_Idle; }

// A name written in the working folder: one component, no way out of it.
bool plain_name(const char* name, size_t length) {
  if (!name || length == 0u || length > MAX_FILENAME_LENGTH) return false;
  for (size_t i = 0; i < length; ++i) {
    const char ch = name[i];
    if (ch == '\\' || ch == '/' || ch == ':' || ch == 0) return false;
    if (ch == '.' && i + 1u < length && name[i + 1] == '.') return false;
  }
  return true;
}

// The name of a dated file: identifier, "_YYMMDD_hhmm" and `ending` as far as 31 characters allow.
void dated_name(char* out, size_t room, const char* ending) {
  const DateTime& t = ISO_Application.Time;
  snprintf(out, room, "%.31s_%02u%02u%02u_%02u%02u%s", BIP_GetCurrentIdentifierString(), unsigned(t.year % 100u),
           unsigned(t.month % 100u), unsigned(t.day % 100u), unsigned(t.hour % 100u), unsigned(t.minute % 100u),
           ending);
}

} // namespace

void FC_ExecuteFileCommand(const uint8_t* p_pAnswer, uint16_t p_Length) {
  const uint16_t command = FC_CurrentCommand;
  if (!p_pAnswer) {
    // A step runs only on an active volume; without one the command fails.
    if (!FC_IsVolumeActive()) {
      FC_EndCommand(FS_MEDIA_NOT_PRESENT_ERROR);
    } else {
      FC_IncreaseBlueCountUp();
      if (!g_first_step) FC_DisplayBlueCountUp();
      FC_CurTime = -1;
    }
  }
  if (FC_CurrentCommand != MC_Idle) {
    switch (command) {
    case MC_GetConfigurationFilesList:
      list_files(p_pAnswer, p_Length);
      break;
    case MC_SaveConfigurationFile:
      save_file(p_pAnswer, p_Length);
      break;
    case MC_LoadConfigurationFile:
      load_file(p_pAnswer, p_Length);
      break;
    case MC_CopyRingFileToServer:
      copy_ring(p_pAnswer, p_Length);
      break;
    case MC_CopyFaultsFileToServer:
      copy_faults(p_pAnswer, p_Length);
      break;
    default:
      FC_EndCommand(0);
      break;
    }
  }
  // A save that failed or ended gives its image and the freeze back.
  if (command == MC_SaveConfigurationFile && (FS_InError || FC_CurrentCommand == MC_Idle)) {
    BIP_DeleteConfigurationMemoryFile();
    ISO_Application.Config_Data.ConfigurationFreezed = 0;
  }
}

// ------------------------------------------------------------ start operations
uint8_t FC_CopyRingBufferToFileserver(char* p_pFilename, uint8_t p_AppendMode, uint8_t p_RingId) {
  if (!server_connected() || !p_pFilename || !p_pFilename[0] || p_RingId >= RING_MEMORY_NUMBER ||
      strnlen(p_pFilename, MAX_FILENAME_LENGTH + 1u) > MAX_FILENAME_LENGTH ||
      !plain_name(p_pFilename, strlen(p_pFilename)) || RING_CheckIfBufferIsUseable(p_RingId) != 1u)
    return 0;
  K_Task_Lock();
  const bool go = FC_CurHandle == FS_NO_HANDLE && idle();
  if (go) {
    memset(FC_CurFilename, 0, sizeof FC_CurFilename);
    strncpy(FC_CurFilename, p_pFilename, MAX_FILENAME_LENGTH);
    FC_CurRingId = p_RingId;
    g_append = p_AppendMode != 0u;
    start(MC_CopyRingFileToServer, 0);
  }
  K_Task_Unlock();
  return go ? 1u : 0u;
}

uint8_t FC_CopyFaultsToFileserver(const char* p_pFilename) {
  if (!server_connected()) return 0;
  char name[MAX_FILENAME_LENGTH + 1];
  if (p_pFilename)
    snprintf(name, sizeof name, "%s", p_pFilename);
  else
    dated_name(name, sizeof name, ".flt");
  if (!plain_name(name, strlen(name))) return 0;
  K_Task_Lock();
  const bool go = FC_CurHandle == FS_NO_HANDLE && idle();
  if (go) {
    memcpy(FC_CurFilename, name, sizeof FC_CurFilename);
    start(MC_CopyFaultsFileToServer, 0);
  }
  K_Task_Unlock();
  return go ? 1u : 0u;
}

uint8_t FC_SaveConfigurationFile(uint8_t p_Mode, const char* p_pFilename) {
  _ConfigStruct_t& c = ISO_Application.Config_Data;
  if (!server_connected() || c.WritingProtection || !idle() || FC_Handle != FS_NO_HANDLE ||
      FS_curState != FS_VOLUME_ACTIVE)
    return 0;
  char name[64];
  switch (p_Mode & FC_SAVE_MODE_MASK) {
  case FC_AUTOSAVE:
    snprintf(name, sizeof name, "%s_save%02u.bip", BIP_GetCurrentIdentifierString(),
             unsigned(p_Mode & FC_SAVE_ID_MASK));
    break;
  case FC_USERNAME:
    snprintf(name, sizeof name, "%.31s", p_pFilename ? p_pFilename : "");
    break;
  default:
    dated_name(name, sizeof name, ".bip");
    break;
  }
  const size_t len = strlen(name);
  if (!plain_name(name, len)) return 0;
  // The copies are frozen while the file's image is built from them (one
  // state of every section); the image is the file that goes out, so the
  // freeze ends with it: a setting saved while the file is written reaches
  // its stored copy at once, and no power cut during the save loses it.
  c.ConfigurationFreezed = 1;
  const bool built = BIP_CreateConfigurationMemoryFile(0) == 1u;
  c.ConfigurationFreezed = 0;
  if (!built) return 0;
  K_Task_Lock();
  const bool go = idle() && FC_Handle == FS_NO_HANDLE;
  if (go) {
    memset(FC_CurFilename, 0, sizeof FC_CurFilename);
    memcpy(FC_CurFilename, name, len);
    start(MC_SaveConfigurationFile, 1);
  }
  K_Task_Unlock();
  if (!go) BIP_DeleteConfigurationMemoryFile();
  return go ? 1u : 0u;
}

uint8_t FC_LoadConfigurationFile(const char* p_pFilename) {
  if (!server_connected() || ISO_Application.Config_Data.WritingProtection || !p_pFilename) return 0;
  const size_t len = strnlen(p_pFilename, MAX_FILENAME_LENGTH + 1u);
  if (len == 0u || len > MAX_FILENAME_LENGTH || !FC_IsPlainConfigurationName(p_pFilename, len)) return 0;
  K_Task_Lock();
  const bool go = idle() && FC_Handle == FS_NO_HANDLE;
  if (go) {
    memset(FC_CurFilename, 0, sizeof FC_CurFilename);
    memcpy(FC_CurFilename, p_pFilename, len);
    start(MC_LoadConfigurationFile, 0);
  }
  K_Task_Unlock();
  return go ? 1u : 0u;
}

uint8_t FC_RefreshDirectoryList(void) {
  if (!server_connected()) return 0;
  K_Task_Lock();
  uint8_t r;
  if (!idle()) {
    r = FC_CurrentCommand == MC_GetConfigurationFilesList ? 2u : 0u;
  } else {
    FC_FilesCount = 0;
    start(MC_GetConfigurationFilesList, 1);
    r = 1;
  }
  K_Task_Unlock();
  return r;
}

uint8_t FC_GetConfigurationFileNumber(void) { return FC_FilesCount; }

const DirEntry* FC_GetFileInformation(uint8_t p_Index) {
  DirEntry* files = list();
  return files && p_Index < FC_FilesCount ? &files[p_Index] : nullptr;
}

void FC_ReleaseFileList(void) {
  K_Task_Lock();
  if (g_list && FC_CurrentCommand != MC_GetConfigurationFilesList) {
    (void)MEM_ReleaseMemory(g_list);
    g_list = 0;
    FC_FilesCount = 0;
  }
  K_Task_Unlock();
}

uint8_t FC_IsPlainConfigurationName(const char* p_pName, size_t p_Length) {
  if (p_Length < 5u || !plain_name(p_pName, p_Length)) return 0;
  const char* end = p_pName + p_Length - 4;
  return memcmp(end, ".bip", 4) == 0 || memcmp(end, ".BIP", 4) == 0 ? 1u : 0u;
}

void FC_RegisterDiagnosticsHooks(const FC_DiagnosticsHooks* hooks) { s_diagnostics = hooks; }
