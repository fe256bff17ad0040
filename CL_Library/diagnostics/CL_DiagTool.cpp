// The configuration tool's protocol (CL_DiagTool.h). Requests are
// PROPRIETARY A frames [opcode, parameter low, type << 6 | parameter high,
// section, value (4 bytes, little-endian)] from a partner of type
// PARTNER_CONFIG; the positive answer is the request with RSP_BIT set in
// byte 0, the negative one [0x7F, opcode, code, bytes 1-3, 0xFF, 0xFF];
// both go back to the tool with priority 6.
//
// Log-in: a seed request draws a random seed from the random source of the
// KWP server; the key is DIAG_ToolKeyOf(seed, DIAG_ToolKeySecret), and a
// seed serves one attempt. After three wrong keys the seed requests and
// keys are refused (RESP_INVALID_SECURITY_LEVEL) for a minute
// (CL_Secrets.h, SEC_KeyTries). The session then belongs to the tool that asked
// for the seed: while it is open, requests from another address or bus are
// refused (RESP_DIAG_SECTION_ACTIVE) and change nothing. Reads and writes
// go to the configuration memory file (CL_Bip.h) created at the log-in; a
// write marks the file as the pending configuration of the tool, applied
// by the task when the tool closes the session or 2 s after the last
// access (CL_Diag.cpp). A parameter is read or written only when all its
// bytes lie inside the section. The mailbox's other blocks: the file
// server's frames and transfer results go to the file-server client
// (FC_ProcessEvent), the application-state message sets the protocol's
// state.
//
// Concurrency: everything runs in the diagnostic task; a request is served
// under the configuration lock (resource 12, DIAG_CONFIG_RESOURCE, not
// waited for: a busy lock drops the request); the pending-configuration
// fields shared with the KWP and process tasks are changed under the task
// lock.
#include "CL_DiagTool.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Bip.h"
#include "CL_Bridge.h"
#include "CL_Diag.h"
#include "CL_DiagSection.h"
#include "CL_Fault.h"
#include "CL_FileClient.h"
#include "CL_MsgPool.h"
#include "CL_Secrets.h"
#include "CL_Service.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "kwp_bs_callback.h"
#include "device_secret.h"
#include "stm32f427.h" // CALLER_ADDRESS

_diag_management DIAG_Management = {0xFE, 0, DIAG_NOT_DEFINED, 0, 0, nullptr, 0};
uint32_t DIAG_ToolKeySecret = DIAG_TOOL_KEY_SECRET_DEFAULT;

namespace {

constexpr uint8_t kPgnProprietaryA = 0xEF;
constexpr uint8_t kAnswerPriority = 6;
// A session (a seed asked, or a log-in) without a request for 5 s of the
// diagnostic task's 50 ms cycle ends, as a diagnostic session without its
// tester's requests does.
constexpr uint8_t kRequestTimeout = 100;
constexpr uint8_t kSeedDraws = 4;
constexpr uint8_t kSectionDefinitions = 4; // answer bits 0-1: section 4 exists
constexpr uint8_t kSettingsSections = 8;   // answer bit 3: a settings section exists

_diag_management& M = DIAG_Management;
uint32_t g_seed;
bool g_random_ready;
SEC_KeyTries g_login_tries; // the log-in's wrong keys and refusal

_iso_frame& frame(uint8_t* b) { return reinterpret_cast<CL_Message*>(b)->ISO_msg; }
_ConfigStruct_t& config() { return ISO_Application.Config_Data; }

uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t rotl(uint32_t v, unsigned n) { return (v << n) | (v >> (32u - n)); }

// The key secret in use: the setting, derived under the device secret once
// production has set one (device_secret.h).
uint32_t secret() { return device_secret_derive(DEVICE_LABEL_TOOL, DIAG_ToolKeySecret); }

uint32_t new_seed() {
  if (!g_random_ready) {
    bs_init_random();
    g_random_ready = true;
  }
  uint32_t s = 0;
  for (uint8_t i = 0; i < kSeedDraws; ++i) {
    s = bs_get_random_val_32();
    if (s != 0u && s != g_seed) break;
  }
  return s ? s : 1u;
}

bool section_defined(uint8_t n) {
  const _DiagSection_t& s = config().arSection[n];
  return s.pWorkingMemory != nullptr && s.Length != 0u;
}

uint8_t width_of(uint8_t type) { return type == PARA_TYPE_BYTE ? 1u : type == PARA_TYPE_INTEGER ? 2u : 4u; }

// Where the parameter lies in the configuration memory file; null when the
// file is missing or the parameter is not wholly inside the section.
uint8_t* parameter_in_file(uint8_t n, uint16_t param, uint8_t width) {
  uint8_t* f = BIP_GetFilePointer();
  if (!f || BIP_MemOffset[n] == 0u || uint32_t(param) + width > BIP_MemSize[n]) return nullptr;
  return f + BIP_MemOffset[n] + param;
}

// Login answer: bits 0-1 when the section definitions exist, bit 3 when a
// settings section does.
uint32_t login_answer() {
  uint32_t v = 0;
  if (section_defined(kSectionDefinitions)) v |= 3u;
  static const uint8_t settings[] = {1, 2, 3, 7, kSettingsSections};
  for (uint8_t n : settings)
    if (section_defined(n)) v |= 8u;
  return v;
}

void restart_pending_timeout() {
  K_Task_Lock();
  if (DIAG_ConfigSetting) DIAG_ConfigSettingTimeout = 0;
  K_Task_Unlock();
}

__attribute__((noinline)) void send_to_tool(const uint8_t* d) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  memset(b, 0, CL_MSG_SIZE);
  _iso_frame& f = frame(b);
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = M.diag_tool_SourceAdress;
  f.PDU_Format = kPgnProprietaryA;
  f.Priority = kAnswerPriority;
  f.dlc = 8;
  memcpy(f._data, d, 8);
  f.Bus_ID = M.diag_tool_Bus_ID;
  f.msg_type = EXTERNAL_MESSAGE;
  const uint32_t env = CL_ExtFrameFaultWord(b);
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller, env);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}

// A request from another tool while a session is open: refused to that
// sender, the session's tool kept.
void refuse_stranger(const _iso_frame& f) {
  const uint8_t tool = M.diag_tool_SourceAdress, bus = M.diag_tool_Bus_ID;
  M.diag_tool_SourceAdress = f.SourceAddress;
  M.diag_tool_Bus_ID = f.Bus_ID;
  const uint8_t d[8] = {NEG_RSP_BIT, f._data[0], RESP_DIAG_SECTION_ACTIVE, f._data[1], f._data[2], f._data[3],
                        0xFF,        0xFF};
  send_to_tool(d);
  M.diag_tool_SourceAdress = tool;
  M.diag_tool_Bus_ID = bus;
}

// The session ends (closed by its tool, or timed out): the seed is
// forgotten, a pending configuration goes on to its apply.
void close_session() {
  const uint8_t state = M.IntrlDiagState;
  M.IntrlDiagState = DIAG_CLOSE_IDLE;
  M.CyclicBool = 0;
  g_seed = 0;
  K_Task_Lock();
  const bool pending = DIAG_ConfigSetting != 0u;
  if (pending) DIAG_ConfigSettingTimeout = DIAG_SETTING_TIMEOUT;
  K_Task_Unlock();
  // Only the memory file of a logged-in session is the tool's to drop.
  if (!pending && state >= DIAG_OPEN_IDLE) BIP_DeleteConfigurationMemoryFile();
}

void start_diagnostics(uint8_t* b, uint32_t value) {
  uint8_t* d = frame(b)._data;
  const uint8_t state = M.IntrlDiagState;
  if (value == 0u) {
    close_session();
  } else if (value <= 3u && state == DIAG_OPEN_IDLE) {
    M.IntrlDiagState = uint8_t(DIAG_OPEN_IDLE + value);
  } else {
    wr32(d + 4, 0);
    M.IntrlDiagState = DIAG_CLOSE_IDLE;
  }
  DIAG_MakeAnswer(b);
}

void security(uint8_t* b, uint32_t value) {
  uint8_t* d = frame(b)._data;
  if ((M.IntrlDiagState == DIAG_CLOSE_IDLE || M.IntrlDiagState == DIAG_SENT_SEED) && SEC_KeyRefused(&g_login_tries)) {
    g_seed = 0;
    M.IntrlDiagState = DIAG_CLOSE_IDLE;
    DIAG_MakeNegAnswer(b, RESP_INVALID_SECURITY_LEVEL);
    return;
  }
  if (M.IntrlDiagState == DIAG_CLOSE_IDLE) {
    g_seed = new_seed();
    wr32(d + 4, g_seed);
    M.IntrlDiagState = DIAG_SENT_SEED;
    DIAG_MakeAnswer(b);
    return;
  }
  if (M.IntrlDiagState != DIAG_SENT_SEED) {
    DIAG_MakeNegAnswer(b, RESP_DIAG_SECTION_ACTIVE);
    return;
  }
  const uint32_t expected = DIAG_ToolKeyOf(g_seed, secret());
  g_seed = 0; // one attempt per seed
  if (value != expected) {
    M.IntrlDiagState = DIAG_CLOSE_IDLE;
    SEC_KeyWrong(&g_login_tries);
    DIAG_MakeNegAnswer(b, RESP_SECURITY_CODE_INVALID);
    return;
  }
  SEC_KeyRight(&g_login_tries);
  M.IntrlDiagState = DIAG_OPEN_IDLE;
  (void)BIP_CreateConfigurationMemoryFile(BIP_CAN_APP);
  K_Task_Lock();
  DIAG_ConfigMask = 0;
  K_Task_Unlock();
  wr32(d + 4, login_answer());
  DIAG_MakeAnswer(b);
}

void read_parameter(uint8_t* b, uint8_t n, uint16_t param, uint8_t type) {
  uint8_t* d = frame(b)._data;
  const uint8_t state = M.IntrlDiagState;
  if (n == 0u || n > DIAG_SECTION_LAST) return DIAG_MakeNegAnswer(b, RESP_SECTION_NOT_SUPPORTED);
  const bool open_sections = n == 1u || n == kSectionDefinitions;
  if (state < DIAG_OPEN_IDLE || (!open_sections && state < DIAG_LEVEL_2))
    return DIAG_MakeNegAnswer(b, RESP_INVALID_SECURITY_LEVEL);
  if (!section_defined(n)) return DIAG_MakeNegAnswer(b, RESP_SECTION_NOT_SUPPORTED);
  const uint8_t width = width_of(type);
  if (uint32_t(param) + width > config().arSection[n].Length) return DIAG_MakeNegAnswer(b, RESP_ADDRESS_NOT_SUPPORTED);
  const uint8_t* p = parameter_in_file(n, param, width);
  if (!p) return DIAG_MakeNegAnswer(b, RESP_ADDRESS_NOT_SUPPORTED);
  memset(d + 4, 0, 4);
  memcpy(d + 4, p, width);
  restart_pending_timeout();
  DIAG_MakeAnswer(b);
}

void perm_read(uint8_t* b, uint8_t n, uint32_t value) {
  uint8_t* d = frame(b)._data;
  if (n != kSectionDefinitions) return DIAG_MakeNegAnswer(b, RESP_SECTION_NOT_SUPPORTED);
  if (value != 0u) {
    _PID_t& pid = config().CyclicPID;
    pid.PIDRaw[0] = d[3];
    pid.PIDRaw[1] = d[2];
    pid.PIDRaw[2] = d[1];
    M.CyclicBool = 1;
    wr32(d + 4, 1);
  } else {
    M.CyclicBool = 0;
  }
  DIAG_MakeAnswer(b);
}

void write_parameter(uint8_t* b, uint8_t n, uint16_t param, uint8_t type) {
  uint8_t* d = frame(b)._data;
  if (n == 0u || n > DIAG_SECTION_LAST) return DIAG_MakeNegAnswer(b, RESP_SECTION_NOT_SUPPORTED);
  if (M.IntrlDiagState < DIAG_LEVEL_2) return DIAG_MakeNegAnswer(b, RESP_INVALID_SECURITY_LEVEL);
  if (config().WritingProtection) return DIAG_MakeNegAnswer(b, RESP_WRITE_PROTECTION_ACTIVE);
  const uint8_t width = width_of(type);
  if (!section_defined(n) || uint32_t(param) + width > config().arSection[n].Length)
    return DIAG_MakeNegAnswer(b, RESP_ADDRESS_NOT_SUPPORTED);
  uint8_t* p = parameter_in_file(n, param, width);
  if (!p) return DIAG_MakeNegAnswer(b, RESP_ADDRESS_NOT_SUPPORTED);
  memcpy(p, d + 4, width);
  // The tool's own write of a stored secret (the access codes) is the one
  // a configuration from a file may carry (CL_Secrets.h).
  SEC_NoteToolWrite(config().arSection[n].NVDataAddress + param, width);
  K_Task_Lock();
  DIAG_ConfigSetting = 1;
  DIAG_ConfigSettingTimeout = 0;
  DIAG_ConfigSource = BIP_CAN_APP;
  DIAG_ConfigMask = uint16_t(DIAG_ConfigMask | 1u << n);
  K_Task_Unlock();
  wr32(d + 4, 0);
  DIAG_MakeAnswer(b);
}

void application_state(uint8_t state) {
  if (state >= GLOBAL_STATE_TERMINAL_CONNECTED && ISO_Application.SA_StoredValue != ISOBUS_ADDRESS_NULL) {
    if (!M.DiagInitBool) {
      M.IntrlDiagState = DIAG_CLOSE_IDLE;
      M.DiagInitBool = 1;
    }
  } else if (state < GLOBAL_STATE_TERMINAL_CONNECTED) {
    M.IntrlDiagState = DIAG_NOT_DEFINED;
    M.DiagInitBool = 0;
    M.CyclicBool = 0;
  }
}

} // namespace

void DIAG_ToolSessionTick(void) {
  if (M.IntrlDiagState == DIAG_CLOSE_IDLE || M.IntrlDiagState >= DIAG_ERROR) return;
  if (M.diag_timeout > 0u) --M.diag_timeout;
  if (M.diag_timeout == 0u) close_session();
}

uint32_t DIAG_ToolKeyOf(uint32_t seed, uint32_t c) {
  uint32_t k = seed ^ c;
  for (unsigned i = 0; i < 4; ++i) {
    k = rotl(k, 7) ^ c;
    k += c >> i;
  }
  return k;
}

void DIAG_MakeAnswer(uint8_t* block) {
  uint8_t* d = frame(block)._data;
  d[0] = uint8_t(d[0] | RSP_BIT);
  send_to_tool(d);
}

void DIAG_MakeNegAnswer(uint8_t* block, uint8_t code) {
  const uint8_t* r = frame(block)._data;
  const uint8_t d[8] = {NEG_RSP_BIT, r[0], code, r[1], r[2], r[3], 0xFF, 0xFF};
  send_to_tool(d);
}

uint8_t DIAG_ProcessEvent(uint8_t* block) {
  _iso_frame& f = frame(block);
  if (M.IntrlDiagState >= DIAG_ERROR) return M.IntrlDiagState;
  if (M.IntrlDiagState != DIAG_CLOSE_IDLE &&
      (f.SourceAddress != M.diag_tool_SourceAdress || f.Bus_ID != M.diag_tool_Bus_ID)) {
    refuse_stranger(f);
    return M.IntrlDiagState;
  }
  M.diag_tool_SourceAdress = f.SourceAddress;
  M.diag_tool_Bus_ID = f.Bus_ID;
  M.diag_timeout = kRequestTimeout;
  const uint8_t* d = f._data;
  const uint32_t value = rd32(d + 4);
  const uint8_t section = uint8_t(d[3] & 0x0Fu);
  const uint16_t param = uint16_t(d[1] | (d[2] & 0x3Fu) << 8);
  const uint8_t type = uint8_t(d[2] >> 6);
  switch (d[0]) {
  case OP_START_DIAGNOSTICS_REQ:
    start_diagnostics(block, value);
    break;
  case OP_SECURITY_LEVEL_REQ:
    security(block, value);
    break;
  case OP_READ_PID_REQ:
    read_parameter(block, section, param, type);
    break;
  case OP_START_PERM_READ_REQ:
    perm_read(block, section, value);
    break;
  case OP_SUBSTITUTE_REQ:
    write_parameter(block, section, param, type);
    break;
  default:
    DIAG_MakeNegAnswer(block, RESP_OPCODE_NOT_SUPPORTED);
    break;
  }
  return M.IntrlDiagState;
}

void DIAG_ProcessMessage(uint8_t* block) {
  CL_Message* m = reinterpret_cast<CL_Message*>(block);
  if (m->ISO_msg.msg_type == EXTERNAL_MESSAGE && m->ISO_msg.PDU_Format == ISOBUS_PF_FILE_SERVER_TO_CLIENT) {
    FC_ProcessEvent(FC_MESSAGE_EVENT, block); // the file server's frames; the block is released there
    return;
  }
  if (m->int_msg.msg_type == INTERNAL_MESSAGE && m->int_msg.int_opcode >= TP_ABORTED_EMITING &&
      m->int_msg.int_opcode <= TP_ACHIEVED_RECEIVING) {
    FC_ProcessEvent(FC_FTP_EVENT, block); // the file server's transfers
    return;
  }
  if (m->ISO_msg.msg_type == EXTERNAL_MESSAGE) {
    if (m->ISO_msg.Entry_type == CL_ISO_PROPRIETARY_A_DIAG && M.DiagInitBool) {
      if (DIAG_WaitAccessToConfigurationData(0) == K_OK) {
        M.pApplicationDiag = &config();
        if (DIAG_ProcessEvent(block) >= DIAG_ERROR) {
          M.IntrlDiagState = DIAG_NOT_DEFINED;
          M.DiagInitBool = 0;
        }
        DIAG_ReleaseAccessToConfigurationData();
      }
    }
  } else if (m->int_msg.msg_type == INTERNAL_MESSAGE && m->int_msg.int_opcode == APPLICATION_STATE) {
    application_state(m->int_msg.msg.DISP_SetState.state);
  }
  k_mem_fb_release_s(&MSG_POOL, block);
}

__attribute__((noinline)) uint8_t DIAG_SendApplicationState(uint8_t state) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) {
    Fault_SetFault(&Fault__Msg_IntToDiagError, caller, uint32_t(state) << 8 | APPLICATION_STATE);
    return K_ERROR;
  }
  memset(b, 0, CL_MSG_SIZE);
  _int_message& m = reinterpret_cast<CL_Message*>(b)->int_msg;
  m.int_opcode = APPLICATION_STATE;
  m.msg.DISP_SetState.state = state;
  m.msg_type = INTERNAL_MESSAGE;
  const uint8_t r = DIAG_SendMesgToTask(b);
  if (r != K_OK) {
    Fault_SetFault(&Fault__Msg_IntToDiagError, caller, uint32_t(state) << 8 | APPLICATION_STATE);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
  return r;
}
