// The runtime's diagnostic link: the named files of the runtime, its local
// routines from 0xD1, its execute commands and the programming lock that a
// tester's diagnostic session holds. Called by the KWP2000 server's
// application hooks (Lib_Interface/kwp_callback.cpp) in the KWP task.
#pragma once

#include <stdint.h>

#include "kwp_defs.h"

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

extern uint8_t KWPLink_FileId;
extern uint8_t KWPLink_KWPLevel5IsActive;

kwp_ret_e KWPLink_ProcessOpenFile(uint8_t p_FilenameLen, uint8_t* p_pFilename, uint8_t* p_SessionId);
kwp_ret_e KWPLink_ProcessReadFile(uint8_t p_SessionId, uint32_t p_Offset, uint8_t* p_pData, uint32_t p_Size);
kwp_ret_e KWPLink_ProcessWriteFile(uint8_t p_SessionId, uint32_t p_Offset, uint8_t* p_pData, uint32_t p_Size);
kwp_ret_e KWPLink_ProcessCloseFile(uint8_t p_SessionId);
kwp_ret_e KWPLink_ProcessDeleteFile(uint8_t p_FilenameLen, uint8_t* p_pFilename);
kwp_ret_e KWPLink_ProcessGetFileLength(uint8_t p_FilenameLen, uint8_t* p_pFilename, uint32_t* p_FileLen);
kwp_ret_e KWPLink_ProcessExecute(uint8_t p_NameLen, uint8_t* p_pName, uint8_t p_ParamLen, uint8_t* p_pParam);
kwp_ret_e KWPLink_ProcessStartRoutineByLid(s_kwp2000_session* p_session);
kwp_ret_e KWPLink_CheckLidAuthorization(s_kwp2000_session* p_session);
void KWPLink_SetKWPCommStatus(uint8_t p_DiagMode, uint8_t p_DiagAccessLevel, uint8_t p_SessionState);
uint8_t KWPLink_IsLockActive(void);
uint8_t KWPLink_KWPLockActive(void); // the same lock flag, as the bridge reads it
uint8_t KWPLink_IsLevel5Active(void);
void KWPLink_CheckAutomaticCloseFile(uint16_t p_EllapsedTimeMS);
