// The runtime's ISO 11783-13 file-server client: the connection to the one
// file server the application declared as a partner, its status, the
// volume and the working folder (CL_FileClient.cpp), the file commands run
// one at a time on it (configuration files listed, saved and loaded, a
// ring buffer or the fault memory copied into a file: CL_FileCommands.cpp)
// and the service pages that start and follow them (CL_FilePages.cpp,
// CL_FilePages.h). The diagnostic task drives it (docs/file-server.md).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "CL_AddressManagerHooks.h" // what the address manager calls of this module
#include "CL_FaultMemory.h"         // Fault_Header

// ---- sizes
#define MAX_FILENAME_LENGTH 31u // characters of a file name
#define MAX_VOLUME_NAME 256u    // a longer announced volume name is an error
#define FS_VOLUME_NAME_KEPT 31u // characters of the volume's name kept
#define FC_PATHNAME_SIZE 96u    // the working folder's path and its terminator
#define FC_MAX_FILES 128u       // configuration files listed
#define FC_WRITE_PIECE 4096u    // data bytes of one Write File request

// ---- FC_ProcessEvent
#define FC_TIMER_EVENT 1u   // a tick (every 50 ms)
#define FC_MESSAGE_EVENT 2u // a frame from the file server
#define FC_FTP_EVENT 3u     // a transport result (TP_ABORTED_EMITING .. TP_ACHIEVED_RECEIVING)

// ---- connection state (FS_curState)
typedef uint8_t FS_State;
#define FS_IDLE 0u            // no file server connected
#define FS_GET_STATE 1u       // connected, its properties are to be read
#define FS_SET_FOLDER 2u      // a usable volume: the working folder is to be set up
#define FS_VOLUME_ACTIVE 3u   // working folder set up, file commands may run
#define FS_VOLUME_INACTIVE 4u // no usable volume (removed, unnamed, or the folder set-up failed)

// ---- ISO 11783-13 function codes (command group << 4 | function)
#define FS_FILE_SERVER_STATUS 0x00u        // server to client
#define FS_CLIENT_CONNECTION_MESSAGE 0x00u // client to server
#define FS_GET_FILE_SERVER_PROPERTIES 0x01u
#define FS_VOLUME_STATUS 0x02u
#define FS_GET_CURRENT_DIRECTORY 0x10u
#define FS_CHANGE_CURRENT_DIRECTORY 0x11u
#define FS_OPEN_FILE 0x20u
#define FS_READ_FILE 0x22u
#define FS_WRITE_FILE 0x23u
#define FS_CLOSE_FILE 0x24u
#define FS_DELETE_FILE 0x31u
#define FS_GET_FILE_ATTRIBUTES 0x32u
#define FS_NO_FUNCTION 255u  // FC_CurFunction: no request waits for its answer
#define FS_SECOND_EDITION 3u // version sent in the client connection maintenance
#define FS_NO_HANDLE 255u

// Server's status bits.
#define FS_BUSY_READING_MASK 0x01u
#define FS_BUSY_WRITING_MASK 0x02u
// Volume status (low two bits).
#define VS_PRESENT 0u
#define VS_IN_USE 1u
#define VS_PREPARING_FOR_REMOVAL 2u
#define VS_REMOVED 3u
#define VM_USED_BY_CLIENT 1u // volume mode of a Volume Status request

// Server's error codes.
#define FS_SUCCESS 0u
#define FS_ACCESS_DENIED 1u
#define FS_INVALID_ACCESS 2u
#define FS_SOURCE_NOT_FOUND 4u
#define FS_INVALID_DESTINATION_NAME 7u
#define FS_OUT_OF_FREE_SPACE 8u
#define FS_MEDIA_NOT_PRESENT 10u
#define FS_VOLUME_NOT_INITIALIZED 13u
#define FS_EOF 45u

// Open File flags.
#define OF_READ 0u
#define OF_READ_WRITE 2u
#define OF_DIRECTORY 3u
#define OF_CREATE 4u
#define OF_APPEND 8u
#define OF_CREATE_FOLDER (OF_DIRECTORY | OF_CREATE)   // 7: create the folder
#define OF_WRITE_NEW_FILE (OF_READ_WRITE | OF_CREATE) // 6: written from its start (the old file deleted first)

// Operator's error codes (FS_InError).
#define FS_NO_ERROR 0u
#define FS_GENERAL_ERROR 1u
#define FS_PATH_NOT_FOUND_ERROR 2u
#define FS_MEDIA_NOT_PRESENT_ERROR 3u
#define FS_OUT_OF_FREE_SPACE_ERROR 4u
#define FS_INVALID_ACCESS_ERROR 5u

// Commands (FC_CurrentCommand).
#define MC_Idle 0u
#define MC_GetInitialState 1u
#define MC_SetWorkingFolder 2u
#define MC_GetConfigurationFilesList 6u
#define MC_SaveConfigurationFile 7u
#define MC_LoadConfigurationFile 8u
#define MC_CopyRingFileToServer 10u
#define MC_CopyFaultsFileToServer 11u

// Time-outs and periods in ticks of 50 ms.
#define FS_TIMEOUT 14u       // an answer (750 ms)
#define FS_READ_TIMEOUT 200u // a Read File answer, which may come by transport protocol (10 s)
#define FC_MAINTENANCE_TICKS 40u

// FC_SaveConfigurationFile modes.
#define FC_SAVE_MODE_MASK 0xC0u
#define FC_SAVE_ID_MASK 0x3Fu
#define FC_STANDARD 0x00u // identifier_YYMMDD_hhmm.bip
#define FC_AUTOSAVE 0x40u // identifier_saveNN.bip
#define FC_USERNAME 0x80u // the given name

// BIP_ExportFile: what the pages are doing.
#define FC_PAGE_IMPORT 0u
#define FC_PAGE_EXPORT 1u
#define FC_PAGE_COPY 2u

typedef struct {
  uint8_t Status; // FS_BUSY_READING_MASK, FS_BUSY_WRITING_MASK
  uint8_t NumOfOpenFiles;
} FS_FileServerStatus_st;

typedef struct {
  uint8_t Version;
  uint8_t MaxOpenFiles;
  uint8_t Capabilities;
} FS_FileServerProperties_st;

typedef struct {
  uint8_t Status; // low two bits VS_*; 255 when a server connects (reads as removed)
  uint8_t MaxTimeBeforeRemoval;
  uint8_t ErrorCode;
  uint8_t ErrorName; // 1: the announced name was too long or cut short
  uint16_t NameLength;
  char Name[FS_VOLUME_NAME_KEPT + 1]; // its first characters, zero-terminated
} FS_VolumeStatus_st;

// A configuration file of the working folder.
typedef struct {
  char Name[MAX_FILENAME_LENGTH + 1];
  uint8_t Attributs; // the server's attribute byte
  uint8_t Year;      // since 1980
  uint8_t Month, Day, Hour, Minute;
  uint16_t Size; // 0xFFFF: 65536 bytes or more
} DirEntry;

// ---- state (written by the client, in the diagnostic task, and by the
// start operations under the kernel's task lock)
extern FS_State FS_curState;
extern FS_FileServerStatus_st FS_curStatus;
extern FS_FileServerProperties_st FS_curProperties;
extern FS_VolumeStatus_st FS_curVolumeStatus;
extern uint8_t FC_CurFunction; // function of the request waiting for its answer, FS_NO_FUNCTION none
extern uint8_t FC_CurTAN;
extern int16_t FC_CurTime; // answer time-out count in ticks, -1 not counting
extern uint8_t FC_Try;     // 1 once the request was sent a second time
extern uint16_t FC_MemoryHandle, FC_MemorySize;
extern uint16_t FC_CurrentCommand;
extern uint8_t FC_CurCmdStep;
extern uint8_t FS_InError;
extern uint8_t FS_WrongResponse;
extern uint8_t FS_InvalidFile;
// Why a loaded file was refused (FS_InvalidFile 1), for the operator.
enum : uint8_t { FS_FILE_EMPTY = 1, FS_FILE_NOT_CONFIGURATION = 2, FS_FILE_DAMAGED = 3 };
extern uint8_t FS_InvalidReason;
extern uint8_t FC_CurHandle, FC_Handle, FC_FolderHandle;
extern char FC_CurPathname[FC_PATHNAME_SIZE];
extern char FC_CurFilename[MAX_FILENAME_LENGTH + 1];
extern uint8_t FC_CurRingId;
extern uint32_t FC_FileSize, FC_FileOffset;
extern uint16_t FC_CurFileSize;
extern Fault_Header FC_Head;
extern uint8_t FC_FilesCount;
extern uint8_t FC_MaintenanceTime, FC_MaintainTime, FC_MaintainRequest;
// Shared with the pages.
extern uint8_t BIP_ExportFile;
extern uint16_t FC_CallingDisplayMask, FC_CallingSofkeyMask;
extern uint16_t FC_CountUpValue, FC_CountUpValue_Old;

// ---- the client (CL_FileClient.cpp)
// Diagnostic task: a tick, a frame from the server or a transport result;
// the message block of types 2 and 3 is released here.
void FC_ProcessEvent(uint8_t p_Type, uint8_t* p_Block);
// FC_SetFileServerConnectionState (the server connected or lost): CL_AddressManagerHooks.h
// 1 when the volume is usable, named and its name was taken whole.
uint8_t FC_IsVolumeActive(void);
// The file-server soft keys of the service pages, shown or hidden by the
// display task (its request: FC_DisplayCommands, CL_Display.h).
void FC_ShowSoftkeyCommands(void);
void FC_HideSoftkeyCommands(void);
// The client's table for the terminal services below it (the volume's
// state, the soft keys; the faults room's volume and copy page; the
// storage room's current file name and ring copy), registered at start
// (CL_RoomHooks.h).
void FC_RegisterHooks(void);

// What the file commands need of the diagnostic service (the room above),
// a table the diagnostics room registers at start (CL_RegisterRoomHooks,
// before the kernel runs: written once, then only read, no guard). Not
// registered: a loaded file is handed to no one.
struct FC_DiagnosticsHooks {
  // A configuration file was loaded into the memory file (its source).
  void (*new_configuration_file)(uint8_t source);
};
void FC_RegisterDiagnosticsHooks(const FC_DiagnosticsHooks* hooks);

// ---- the file commands (CL_FileCommands.cpp); 1 handed over, 0 refused
// Copies ring memory `p_RingId` into file `p_pFilename` on the file server;
// 1 handed over, 0 refused.
uint8_t FC_CopyRingBufferToFileserver(char* p_pFilename, uint8_t p_AppendMode, uint8_t p_RingId);
uint8_t FC_CopyFaultsToFileserver(const char* p_pFilename);
uint8_t FC_SaveConfigurationFile(uint8_t p_Mode, const char* p_pFilename);
uint8_t FC_LoadConfigurationFile(const char* p_pFilename);
// 1 started, 2 the listing runs already, 0 refused.
uint8_t FC_RefreshDirectoryList(void);
uint8_t FC_GetConfigurationFileNumber(void);
// The file at `index`, null when there is none.
const DirEntry* FC_GetFileInformation(uint8_t p_Index);
// Gives the list's memory back (the import page when it is left).
void FC_ReleaseFileList(void);
// 1 for a name that may be opened in the working folder: at most 31
// characters, none of "\", "/", ":" or a zero byte, no "..", something
// before its ending ".bip" or ".BIP".
uint8_t FC_IsPlainConfigurationName(const char* p_pName, size_t p_Length);

// ---- between the client and its commands
// Request builders: 1 sent (the request waits for its answer), 0 refused.
uint8_t FC_OpenFile(const char* p_pPath, uint8_t p_Flags);
uint8_t FC_ReadFile(uint8_t p_Handle, uint16_t p_Count, uint8_t p_ReportHidden);
uint8_t FC_WriteFile(uint8_t p_Handle, uint16_t p_Length, const uint8_t* p_pData);
uint8_t FC_WriteRingBufferToFile(uint8_t p_Handle, uint8_t p_Ring, uint16_t p_Length, uint32_t p_Offset);
uint8_t FC_WriteRingBufferToFileAndCalculateCRC(uint8_t p_Handle, uint8_t p_Ring, uint16_t p_Length, uint32_t p_Offset,
                                                uint32_t* p_pCrc);
uint8_t FC_CloseFile(uint8_t p_Handle);
uint8_t FC_DeleteFile(const char* p_pPath, uint8_t p_Mode);
uint8_t FC_GetFileAttributes(const char* p_pPath);
// 1 when the answer is the one the request waits for (function, transaction
// number, at least `p_MinLength` bytes); the pending request is then done.
uint8_t FC_TakeAnswer(uint8_t p_Function, const uint8_t* p_pData, uint16_t p_Length, uint16_t p_MinLength);
// Starts command `p_Command` at `p_Step` (the caller holds the task lock).
void FC_ResetState(uint16_t p_Command, uint8_t p_Step);
// Ends the running command; with an operator error code (not 0) the error
// is kept, and a file left open is closed.
void FC_EndCommand(uint8_t p_Error);
// A wrong answer (function or transaction number) ends the command.
void FC_WrongAnswer(void);
uint8_t FC_OpenFileError(uint8_t p_ServerError);  // the Open File rule
uint8_t FC_WriteFileError(uint8_t p_ServerError); // the Write File rule
// One step of commands 6, 7, 8, 10 and 11 (answer: null on a tick).
void FC_ExecuteFileCommand(const uint8_t* p_pAnswer, uint16_t p_Length);
// Restores the masks the pages were opened from (CL_FilePages.cpp).
void FC_RestoreCallingMasks(void);
// Busy indicator (CL_FilePages.cpp).
void FC_ReloadBlueCountUp(void);
void FC_IncreaseBlueCountUp(void);
void FC_DisplayBlueCountUp(void);

// ------------------------------------------------------------ registered with the address manager
// Address manager: 1 the server connected, 0 lost.
void FC_SetFileServerConnectionState(uint8_t p_State);
// Registers the file-server client's hooks with the rooms below (CL_RegisterRoomHooks).
void FC_RegisterHooks(void);
