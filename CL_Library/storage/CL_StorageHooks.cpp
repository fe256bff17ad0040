// The storage room's hook tables (CL_StorageHooks.h): the registered tables
// and the absent ones a room linked alone answers with. Written once by
// CL_RegisterRoomHooks() before the kernel starts, only read after: no guard.
#include "CL_StorageHooks.h"

#include "CL_Prom.h" // PROM_NO_TASK

namespace {
uint8_t no_task() { return PROM_NO_TASK; }
// 255 is the apply step's value for "none"; a 0 here would read as a step under way.
uint8_t idle() { return 255u; }
uint8_t none() { return 0u; }
void no_source(uint8_t) {}
void nothing() {}
// Writable and separate, because the secrets' load and restore store through the returned pointers
// without a null check; one shared word would let the second store overwrite the first.
uint32_t g_tool_key_secret; // the secrets' stand-in words while no room keeps them
uint32_t g_unlock_secret;
uint32_t* tool_key_secret() { return &g_tool_key_secret; }
uint32_t* unlock_secret() { return &g_unlock_secret; }
// Rows are matched by position: task_slot and apply_step share one signature, so swapping no_task
// and idle would still compile.
const STORAGE_DiagnosticHooks kNoDiagnostics = {no_task, idle, none, no_source, nothing, nothing, tool_key_secret};

// Room for 31 characters and the end; zeroed at start, so it reads as an empty name until a caller
// writes into it.
char g_file_name[32];
char* file_name() { return g_file_name; }
uint8_t refuse_copy(char*, uint8_t, uint8_t) { return 0u; }
const STORAGE_FileServerHooks kNoFileServer = {file_name, refuse_copy};

uint8_t not_nv(uint32_t) { return 0u; }
void no_restore(void*) {}
// One function serves both directions: a retrieve leaves the caller's section image as it was, a
// store drops it.
const STORAGE_HardwareHooks kNoHardware = {not_nv, no_restore, no_restore};

const STORAGE_KwpLinkHooks kNoKwpLink = {none};
const STORAGE_BridgeHooks kNoBridge = {none};
const STORAGE_ServiceToolHooks kNoServiceTools = {unlock_secret};

// Null before any constructor runs, so the getters below already answer with the absent tables.
const STORAGE_DiagnosticHooks* g_diagnostics;
const STORAGE_FileServerHooks* g_file_server;
const STORAGE_HardwareHooks* g_hardware;
const STORAGE_KwpLinkHooks* g_kwp_link;
const STORAGE_BridgeHooks* g_bridge;
const STORAGE_ServiceToolHooks* g_service_tools;
} // namespace

// Only the pointer is kept, so the table must outlive its use; null brings the absent table back.
void STORAGE_RegisterDiagnosticHooks(const STORAGE_DiagnosticHooks* hooks) { g_diagnostics = hooks; }
// The fallback is for the whole table: a null row in a registered one is not replaced.
const STORAGE_DiagnosticHooks& STORAGE_Diagnostics(void) { return g_diagnostics ? *g_diagnostics : kNoDiagnostics; }

void STORAGE_RegisterFileServerHooks(const STORAGE_FileServerHooks* hooks) { g_file_server = hooks; }
const STORAGE_FileServerHooks& STORAGE_FileServer(void) { return g_file_server ? *g_file_server : kNoFileServer; }

void STORAGE_RegisterHardwareHooks(const STORAGE_HardwareHooks* hooks) { g_hardware = hooks; }
const STORAGE_HardwareHooks& STORAGE_Hardware(void) { return g_hardware ? *g_hardware : kNoHardware; }

void STORAGE_RegisterKwpLinkHooks(const STORAGE_KwpLinkHooks* hooks) { g_kwp_link = hooks; }
const STORAGE_KwpLinkHooks& STORAGE_KwpLink(void) { return g_kwp_link ? *g_kwp_link : kNoKwpLink; }

void STORAGE_RegisterBridgeHooks(const STORAGE_BridgeHooks* hooks) { g_bridge = hooks; }
const STORAGE_BridgeHooks& STORAGE_Bridge(void) { return g_bridge ? *g_bridge : kNoBridge; }

void STORAGE_RegisterServiceToolHooks(const STORAGE_ServiceToolHooks* hooks) { g_service_tools = hooks; }
// SEC_LoadSettings protects the word this table yields at that moment, so a later registration
// would leave the new word outside the protected ranges.
const STORAGE_ServiceToolHooks& STORAGE_ServiceTools(void) {
  return g_service_tools ? *g_service_tools : kNoServiceTools;
}
