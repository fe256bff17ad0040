// The faults room's hook tables (CL_FaultsHooks.h): the registered tables
// and the absent ones a room linked alone answers with. Written once by
// CL_RegisterRoomHooks() before the kernel starts, only read after: no guard.
#include "CL_FaultsHooks.h"

namespace {
uint8_t none() { return 0u; }
uint8_t one() { return 1u; }
uint8_t none_of(uint8_t) { return 0u; }
// 254 is the null address on an ISO 11783 bus, so it can't pass for a real node; 0 would be a
// usable address.
uint8_t no_address(uint8_t) { return 254u; }
uint8_t no_index(uint8_t) { return 255u; }
uint8_t no_master() { return 255u; }
// 0 lies outside the handles 1..8, so the caller sees a refusal and still owns the memory handle
// it offered.
uint16_t refuse_file(uint32_t, uint8_t, uint8_t, uint32_t, uint8_t*, uint16_t, uint8_t) { return 0u; }
// Rows are matched by position, and neighbours share signatures, so two swapped rows would still
// compile. The first three give working_set 0, master_ecu 1, vt_display 1; the fourth gives
// partners_tracked 0, which leaves no valid index.
const FAULTS_PartnerHooks kNoPartners = {none,     one,      one,      none,      none_of,    no_address,
                                         no_index, no_index, no_index, no_master, refuse_file};

void no_acknowledge(uint8_t, uint8_t, uint8_t, uint8_t, uint32_t) {}
const FAULTS_BridgeHooks kNoBridge = {no_acknowledge};

uint8_t refuse_object(uint16_t) { return 0u; }
uint8_t refuse_state(uint16_t, uint8_t) { return 0u; }
uint8_t refuse_audio(uint8_t, uint16_t, uint16_t, uint16_t) { return 0u; }
uint8_t refuse_value(uint16_t, uint32_t) { return 0u; }
uint8_t refuse_fill(uint16_t, uint8_t, uint8_t, uint16_t) { return 0u; }
uint8_t refuse_mask(uint16_t, uint16_t) { return 0u; }
uint8_t refuse_attribute(uint16_t, uint8_t, uint32_t) { return 0u; }
uint8_t refuse_string(uint16_t, const char*, uint16_t) { return 0u; }
void no_mask(uint16_t) {}
void no_update() {}
// The four refuse_object rows stand for show, hide, enable and disable, in the struct's order. The
// closing none makes diag_pool_active answer 0.
const FAULTS_TerminalHooks kNoTerminal = {refuse_state,  refuse_object, refuse_object, refuse_object, refuse_object,
                                          refuse_audio,  refuse_value,  refuse_fill,   refuse_mask,   refuse_attribute,
                                          refuse_string, no_mask,       no_mask,       no_update,     none};

uint8_t refuse_page(uint16_t, uint16_t) { return 0u; }
const FAULTS_FileServerHooks kNoFileServer = {none, refuse_page};

uint8_t invalid_mask(uint16_t) { return 0u; }
// 0xFF and not 0, because 0 is a valid partner index.
uint8_t no_partner(uint8_t) { return 0xFFu; }
void no_list() {}
const FAULTS_ServicePageHooks kNoServicePages = {invalid_mask, no_partner, no_list};

void no_stats(uint8_t) {}
const FAULTS_TrackerHooks kNoTracker = {no_stats};

// Static storage starts these pointers at null before any code runs, so an accessor called ahead
// of registration finds the absent table.
const FAULTS_PartnerHooks* g_partners;
const FAULTS_BridgeHooks* g_bridge;
const FAULTS_TerminalHooks* g_terminal;
const FAULTS_FileServerHooks* g_file_server;
const FAULTS_ServicePageHooks* g_service_pages;
const FAULTS_TrackerHooks* g_tracker;
} // namespace

// Only the address is kept, so the table must outlive its use. It replaces the absent table whole:
// a row left null is not filled in from kNoPartners. Passing null brings the absent table back.
void FAULTS_RegisterPartnerHooks(const FAULTS_PartnerHooks* hooks) { g_partners = hooks; }
// The choice is made at each call, so a reference taken before registration goes on naming the
// absent table.
const FAULTS_PartnerHooks& FAULTS_Partners(void) { return g_partners ? *g_partners : kNoPartners; }

void FAULTS_RegisterBridgeHooks(const FAULTS_BridgeHooks* hooks) { g_bridge = hooks; }
const FAULTS_BridgeHooks& FAULTS_Bridge(void) { return g_bridge ? *g_bridge : kNoBridge; }

void FAULTS_RegisterTerminalHooks(const FAULTS_TerminalHooks* hooks) { g_terminal = hooks; }
const FAULTS_TerminalHooks& FAULTS_Terminal(void) { return g_terminal ? *g_terminal : kNoTerminal; }

void FAULTS_RegisterFileServerHooks(const FAULTS_FileServerHooks* hooks) { g_file_server = hooks; }
const FAULTS_FileServerHooks& FAULTS_FileServer(void) { return g_file_server ? *g_file_server : kNoFileServer; }

void FAULTS_RegisterServicePageHooks(const FAULTS_ServicePageHooks* hooks) { g_service_pages = hooks; }
const FAULTS_ServicePageHooks& FAULTS_ServicePages(void) {
  return g_service_pages ? *g_service_pages : kNoServicePages;
}

void FAULTS_RegisterTrackerHooks(const FAULTS_TrackerHooks* hooks) { g_tracker = hooks; }
// The result always refers to a table, so callers need no null test before calling timer_stats.
const FAULTS_TrackerHooks& FAULTS_Tracker(void) { return g_tracker ? *g_tracker : kNoTracker; }
