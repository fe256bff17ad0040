// Stand-in of the runtime's diagnostic link until its file stores, routines
// and commands exist. As the link will:
//  - the programming lock (KWPLink_SetKWPCommStatus): set by a key accepted
//    in mode 0x84 or 0x85 (and 0x86 above level 1), cleared when the session
//    stops; setting it requests the download operating mode; while no lock
//    holds the diagnostic server's addresses follow the board's;
//  - the authorization of the runtime's local identifiers (level 1 in mode
//    0x90, else in mode 0x86);
//  - opening and closing the runtime's named files by their whole name, one
//    at a time.
// With least behaviour: reads, writes, lengths and deletes of the runtime's
// files, execute commands and routines are refused (-1); the level-5 flag
// answers 1.
// Runs in the KWP task; the lock flag is a single byte read by other tasks.
#include <string.h>

#include "CL_KWPLink.h"
#include "CL_KWPLink_standin.h"
#include "CL_Service.h"
#include "kwp_server.h"
#include "parameter_block.h"

uint8_t KWPLink_FileId;
uint8_t KWPLink_KWPLevel5IsActive;
uint32_t KWPLinkStandin_LastReadSize;

namespace {

uint8_t g_lock_active;

struct RuntimeFile {
  uint8_t id;
  const char* name;
};
constexpr RuntimeFile kFiles[] = {
    {KWPLINK_FILE_PARAMETERS, "Parameters_File.BIP"},  {KWPLINK_FILE_FORCED_PARAMETERS, "Forced_Parameters_File.BIP"},
    {KWPLINK_FILE_CONFIGURATIONS, "Configurations_File.CFG"}, {KWPLINK_FILE_FAULTS, "ECU_Faults_File.FLT"},
    {KWPLINK_FILE_HISTORY, "ECU_History_File.LOG"},    {KWPLINK_FILE_AUX, "ECU_AuxII_File.bin"},
    {KWPLINK_FILE_CONTEXT, "ECU_Context.bin"},
};

} // namespace

kwp_ret_e KWPLink_ProcessOpenFile(uint8_t len, uint8_t* name, uint8_t* id) {
  if (!id || KWPLink_FileId != 0) return KWP_ERROR;
  for (const RuntimeFile& f : kFiles) {
    if (!kwp_file_name_equals(name, len, f.name)) continue;
    KWPLink_FileId = f.id;
    *id = f.id;
    return KWP_OK;
  }
  return KWP_ERROR;
}

kwp_ret_e KWPLink_ProcessReadFile(uint8_t id, uint32_t, uint8_t*, uint32_t size) {
  KWPLinkStandin_LastReadSize = size;
  return id == 0 ? 1 : KWP_ERROR;
}
kwp_ret_e KWPLink_ProcessWriteFile(uint8_t id, uint32_t, uint8_t*, uint32_t) { return id == 0 ? 1 : KWP_ERROR; }

kwp_ret_e KWPLink_ProcessCloseFile(uint8_t id) {
  if (id == 0) return 1;
  if (id != KWPLink_FileId) return 2;
  KWPLink_FileId = 0;
  return KWP_OK;
}

kwp_ret_e KWPLink_ProcessDeleteFile(uint8_t, uint8_t*) { return KWP_ERROR; }
kwp_ret_e KWPLink_ProcessGetFileLength(uint8_t, uint8_t*, uint32_t*) { return KWP_ERROR; }
kwp_ret_e KWPLink_ProcessExecute(uint8_t, uint8_t*, uint8_t, uint8_t*) { return KWP_ERROR; }
kwp_ret_e KWPLink_ProcessStartRoutineByLid(s_kwp2000_session*) { return KWP_ERROR; }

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
    g_lock_active = 0;
    KWPLink_KWPLevel5IsActive = 0;
  } else {
    bool lock = false;
    switch (mode) {
    case END_OF_LINE_SYSTEM_SUPPLIER_MODE:
      lock = true;
      KWPLink_KWPLevel5IsActive = 1;
      break;
    case ECU_PROGRAMMING_MODE: lock = true; break;
    case ECU_DEVELOPMENT_MODE:
      KWPLink_KWPLevel5IsActive = 1;
      lock = level > ACCESS_MODE_1;
      break;
    default: break;
    }
    if (lock) {
      g_lock_active = 1;
      if (ISO_Application.Active_OpMode != OP_MODE_DOWNLOAD) ISO_Application.Request_OpMode = OP_MODE_DOWNLOAD;
    }
  }
  // Without the lock the server follows the board's addresses (an
  // alternative address outside 1..253 stands for the address itself).
  const uint8_t id = get_can_id(), aid = get_can_aid();
  if (!g_lock_active && p_kwp_server_session && id >= 1 && id <= 253) {
    p_kwp_server_session->own_addr = id;
    p_kwp_server_session->own_aid = aid >= 1 && aid <= 253 ? aid : id;
  }
}

uint8_t KWPLink_IsLockActive(void) { return g_lock_active; }
uint8_t KWPLink_KWPLockActive(void) { return g_lock_active; }
uint8_t KWPLink_IsLevel5Active(void) { return 1; }
void KWPLink_CheckAutomaticCloseFile(uint16_t) {}
