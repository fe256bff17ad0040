// The runtime's diagnostic link: the named files of the runtime, its local
// routines from 0xD1, its execute commands and the programming lock that a
// tester's diagnostic session holds. Called by the KWP2000 server's
// application hooks (Lib_Interface/kwp_callback.cpp) in the KWP task; the
// automatic close by the diagnostic task.
#pragma once

#include <stdint.h>

#include "kwp_defs.h"
#include "CL_BridgeHooks.h"         // what the bridge calls of this module
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module

// Runtime file ids.
enum : uint8_t {
  KWPLINK_FILE_PARAMETERS = 0x40,
  KWPLINK_FILE_CONFIGURATIONS = 0x41,
  KWPLINK_FILE_FAULTS = 0x42,
  KWPLINK_FILE_HISTORY = 0x43,
  KWPLINK_FILE_AUX = 0x44,
  KWPLINK_FILE_CONTEXT = 0x45,
  KWPLINK_FILE_FORCED_PARAMETERS = 0x46,
};
#define AUTOMATIC_CLOSE_TIME 2500 // ms without a read or write before an open file is closed
#define KWPLINK_EMPTY_STORE 10    // length request of a file whose store holds nothing

extern uint8_t KWPLink_FileId;         // the open runtime file, 0 none
extern uint8_t KWPLink_WriteFile;      // 1 after a successful write in this opening
extern int16_t KWPLink_AutoCloseTimer; // ms left before the open file is closed
extern uint8_t KWPLink_KWPLevel5IsActive;
// 1 while a forced configuration written through the link waits to be
// applied (set by the link, cleared by the diagnostic task once applied).
extern uint8_t DIAG_ConfigSettingIsForced;

kwp_ret_e KWPLink_ProcessOpenFile(uint8_t p_FilenameLen, uint8_t* p_pFilename, uint8_t* p_SessionId);
kwp_ret_e KWPLink_ProcessReadFile(uint8_t p_SessionId, uint32_t p_Offset, uint8_t* p_pData, uint32_t p_Size);
kwp_ret_e KWPLink_ProcessWriteFile(uint8_t p_SessionId, uint32_t p_Offset, uint8_t* p_pData, uint32_t p_Size);
kwp_ret_e KWPLink_ProcessCloseFile(uint8_t p_SessionId);
// The file is given up without being stored (the tester's session changed):
// a runtime file is closed with a parameter transfer dropped, an
// application file is given back to the application unstored.
void KWPLink_ProcessAbandonFile(uint8_t p_SessionId);
kwp_ret_e KWPLink_ProcessDeleteFile(uint8_t p_FilenameLen, uint8_t* p_pFilename);
kwp_ret_e KWPLink_ProcessGetFileLength(uint8_t p_FilenameLen, uint8_t* p_pFilename, uint32_t* p_FileLen);
kwp_ret_e KWPLink_ProcessExecute(uint8_t p_NameLen, uint8_t* p_pName, uint8_t p_ParamLen, uint8_t* p_pParam);
kwp_ret_e KWPLink_ProcessStartRoutineByLid(s_kwp2000_session* p_session);
kwp_ret_e KWPLink_CheckLidAuthorization(s_kwp2000_session* p_session);
void KWPLink_SetKWPCommStatus(uint8_t p_DiagMode, uint8_t p_DiagAccessLevel, uint8_t p_SessionState);
// Registers the KWP link's hooks with the rooms below (CL_RegisterRoomHooks).
void KWPLink_RegisterHooks(void);
// 1 while the diagnostic link's lock holds (the PROM task then drops writes).
uint8_t KWPLink_IsLockActive(void);
// 1 while the tester holds level 5 or above in mode 0x84 or 0x86.
uint8_t KWPLink_IsLevel5Active(void);
// The link's tables for the rooms below it (the terminal's and the
// hardware layer's view of the lock and the access level, the storage
// room's lock), registered at start (CL_RoomHooks.h).
void KWPLink_RegisterHooks(void);
void KWPLink_CheckAutomaticCloseFile(uint16_t p_EllapsedTimeMS);
// 1 while the PROM task drops ring appends for the lock (no configuration
// being saved): the link's, the diagnostic commands' and the application's
// ring writes are refused then instead of being lost.
uint8_t KWPLink_StoreWritesHeldBack(void);
// The application's file hooks (same arguments as the link's operations):
// 1 handled; anything else makes the link answer -1.
uint8_t UI_ApplicationProcessKWPOpenFile(uint8_t p_FilenameLen, uint8_t* p_pFilename, uint8_t* p_SessionId);
uint8_t UI_ApplicationProcessKWPGetFileLength(uint8_t p_FilenameLen, uint8_t* p_pFilename, uint32_t* p_FileLen);
uint8_t UI_ApplicationProcessKWPReadFile(uint8_t p_SessionId, uint32_t p_Offset, uint8_t* p_pData, uint32_t p_Size);
uint8_t UI_ApplicationProcessKWPWriteFile(uint8_t p_SessionId, uint32_t p_Offset, uint8_t* p_pData, uint32_t p_Size);
uint8_t UI_ApplicationProcessKWPCloseFile(uint8_t p_SessionId);
// The open file is given up: nothing written is stored.
void UI_ApplicationProcessKWPAbandonFile(uint8_t p_SessionId);
uint8_t UI_ApplicationProcessKWPDeleteFile(uint8_t p_FilenameLen, uint8_t* p_pFilename);
uint8_t UI_ApplicationProcessExecute(uint8_t p_NameLen, uint8_t* p_pName, uint8_t p_ParamLen, uint8_t* p_pParam);

// The KWP link's lock flag (registered with the terminal and the bridge).
uint8_t KWPLink_KWPLockActive(void);
