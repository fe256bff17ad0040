// Terminal selection: which of up to eight connected terminals this
// working-set master uses (by function instance, or by the NAME of the
// terminal used most recently, after the search delay of the boot time),
// the four remembered terminals in FRAM with the pool label stored on each,
// connection and disconnection of the stack's terminal clients, the
// repeated technical-data request, the identification texts of the
// terminals, the selection mask's drawing and its handlers (the operator's
// change of preference, which always ends in a restart).
// Runs in the bridge task (start, 100 ms step, the stack's connection
// callbacks), the process task (mask handlers) and the display task (the
// mask's drawing). Guard: none of its own; each shared state byte is one
// store, and the client list changes only in the bridge task; the drawing
// compares the slots with what it drew last, so slots read while a handler
// moved them are drawn again on the next refresh. FRAM through the PROM service (PROM_ReadNVData /
// PROM_WriteNVData); frames to the bridge as MSG_POOL blocks.
#include "CL_VtSelection.h"
#include "CL_Partners.h"

#include <initializer_list>
#include <stdio.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_AddressManagerHooks.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_FaultMemory.h"
#include "CL_Message.h"
#include "CL_ObjectPool.h"
#include "CL_PoolUpload.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "CL_TerminalHooks.h"
#include "CL_VtCallbacks.h"
#include "CL_VtServices.h"
#include "CL_Display.h"
#include "CL_WorkingSet.h"
#include "isobus.h"
#include "vt_client.h"

// The stored preference, as last read from or written to FRAM; the boot time is in seconds. Edits
// on the mask go to the MVT_Shown copies and reach these with the select key.
uint8_t MVT_PreferedMode, MVT_PreferedInstance, MVT_DefaultBootTime;
// Our own NAME as it was when the records were set up. Its upper four bytes decide at start
// whether the stored settings still belong to this unit.
uint8_t MVT_CurIsoName[8];
// Slots stay where they are and are not sorted: recency comes from DateAndTime alone and is
// reached through MVT_ConnectOrder.
_VTReference MVT_VTReference[MVT_PREFERED_VT];
// The code compares MVT_State by size (up to MVT_SEARCH_VT still searching, above MVT_VT_FOUND
// connected), so the order of its values matters. MVT_CurrentMode is the mode the search works
// with; a failed search by name lowers it without touching the stored preference.
uint8_t MVT_State, MVT_CurrentMode, MVT_BootTime;
uint16_t MVT_CurrentTimeCounter;
// One byte per rank, lowest byte first: the slot of the most recent terminal, then the next, 0xFF
// for none. 0xFFFF0002 means slot 2 is the most recent, slot 0 the one before, and no others.
uint32_t MVT_ConnectOrder = 0xFFFFFFFFu;
// Entries 0 to ISOLIB_ClientNumber - 1 are filled without gaps, in order of connection. A lost
// terminal moves the later ones down, so a position is not a lasting handle.
VT_client* ISOLIB_ClientList[MVT_MAX_CLIENT];
uint8_t ISOLIB_ClientNumber;
// The listed terminal with function instance 0, set on connection if it is the sole one; null when
// a second one with instance 0 connects.
VT_client* ISOLIB_EcuVT0;
char MVT_Manufacturer[MVT_MAX_CLIENT][33];
char MVT_SerialNumber[MVT_MAX_CLIENT][33];
char MVT_Description[MVT_MAX_CLIENT][137];
char MVT_ISOName[17];
// List positions shown in the five slots of the mask, the selected terminal in the middle (index
// 2); 255 marks an empty slot.
uint8_t MVT_DisplayedIndex[5] = {255, 255, 255, 255, 255};
uint8_t MVT_CurIndex, MVT_Get_Info, MVT_GetVTInfo = 255;
// The values being edited on the mask. They take effect when the select key copies them into the
// stored preference.
uint8_t MVT_ShownMode, MVT_ShownInstance, MVT_ShownBootTime;
// The 100 ms step acts on a value of 1 and clears it with each request it sends, so it must be set
// again for another round.
uint8_t MVT_RequestGetVersion;
uint16_t MVT_GetVersionTime;
uint8_t MVT_GetVersionAsks;
uint16_t MVT_CallingDisplayMask, MVT_CallingSoftkeyMask;

namespace {

uint8_t g_old_mode, g_old_instance, g_old_boot;       // shown when the mask was opened
uint8_t g_saved_mode, g_saved_instance, g_saved_boot; // restored by the back key
uint8_t g_pending_software_request = 255;             // address still to be asked (Get VT Info)

constexpr uint32_t kNv = NV_FRAM_BASE + MVT_NV_ADDRESS;
// In steps of 100 ms: 1800 steps are 180 s of waiting for a busy terminal.
constexpr uint16_t kGetVersionTicks = 1800;
// Times an unanswered version list is asked again in one pool sequence.
constexpr uint8_t kGetVersionAsks = 3;
constexpr uint8_t kNoAddress = ISOBUS_ADDRESS_NULL; // an address not (yet) known

uint32_t ref_address(uint8_t i) { return kNv + MVT_NV_REFERENCES_OFFSET + MVT_PREFERED_NV_SIZE * i; }
// Both a cleared record (0) and one with all bits set count as an unused slot, so neither value
// may serve as a real stamp.
bool empty_stamp(uint32_t s) { return s == 0u || s == 0xFFFFFFFFu; }

// ---- the reference records and their FRAM images
void encode(const _VTReference& r, uint8_t* b) {
  memcpy(b + MVT_ISONAME_OFFSET, r.ISOName, 8);
  // Least significant byte first, written byte by byte, so the FRAM image does not depend on the
  // layout of the struct.
  for (int k = 0; k < 4; ++k) b[MVT_DATETIME_OFFSET + k] = uint8_t(r.DateAndTime >> (8 * k));
  b[MVT_BOOTTIME_OFFSET] = r.BootTime;
  b[MVT_COUNTER_OFFSET] = r.Counter;
  memcpy(b + MVT_OPNAME_OFFSET, r.OPName, MVT_OPNAME_SIZE);
}
void decode(_VTReference& r, const uint8_t* b) {
  memcpy(r.ISOName, b + MVT_ISONAME_OFFSET, 8);
  r.DateAndTime = 0;
  for (int k = 0; k < 4; ++k) r.DateAndTime |= uint32_t(b[MVT_DATETIME_OFFSET + k]) << (8 * k);
  r.BootTime = b[MVT_BOOTTIME_OFFSET];
  r.Counter = b[MVT_COUNTER_OFFSET];
  memcpy(r.OPName, b + MVT_OPNAME_OFFSET, MVT_OPNAME_SIZE);
  // The FRAM image holds the label without a terminator; a label of full length needs this extra
  // byte to be a valid string.
  r.OPName[MVT_OPNAME_SIZE] = 0;
}
void write_reference(uint8_t i) {
  uint8_t b[MVT_PREFERED_NV_SIZE];
  encode(MVT_VTReference[i], b);
  (void)PROM_WriteNVData(ref_address(i), MVT_PREFERED_NV_SIZE, b);
}
void write_settings(void) {
  // One write covers all three, so their order must match the offsets MVT_InitializeData reads
  // them from.
  const uint8_t b[3] = {MVT_PreferedMode, MVT_PreferedInstance, MVT_DefaultBootTime};
  (void)PROM_WriteNVData(kNv, 3, b);
}

// ---- terminals
const uint8_t* name_of(const VT_client* c) { return c && c->ecu_bus ? c->ecu_bus->name.data : nullptr; }
// The function instance is the upper five bits of NAME byte 4: 0x08 gives 1. A client without a
// NAME gives 0xFF, which no instance from 0 to 31 can equal.
uint8_t instance_of(const VT_client* c) { return name_of(c) ? uint8_t(name_of(c)[4] >> 3) : 0xFFu; }
bool is_terminal(const VT_client* c) { return name_of(c) && name_of(c)[5] == MVT_VT_FUNCTION; }
uint8_t address_of(const VT_client* c) { return c && c->ecu_bus ? c->ecu_bus->source_address : uint8_t(254); }
uint32_t name_hi(const uint8_t* n) { return uint32_t(n[7]) << 24 | uint32_t(n[6]) << 16 | uint32_t(n[5]) << 8 | n[4]; }
uint32_t name_lo(const uint8_t* n) { return uint32_t(n[3]) << 24 | uint32_t(n[2]) << 16 | uint32_t(n[1]) << 8 | n[0]; }
// Gives -1 for a client not in the list and also for null, since null is never listed; callers
// pass ISOLIB_EcuVT without checking it.
int list_position(const VT_client* c) {
  for (uint8_t i = 0; i < ISOLIB_ClientNumber; ++i)
    if (ISOLIB_ClientList[i] == c) return i;
  return -1;
}
uint8_t order_entry(uint8_t rank) { return uint8_t(MVT_ConnectOrder >> (8 * rank)); }
// The range check lets callers pass an order byte directly: 0xFF (no such rank) simply matches
// nothing.
bool same_name(const VT_client* c, uint8_t ref) {
  return ref < MVT_PREFERED_VT && name_of(c) && memcmp(name_of(c), MVT_VTReference[ref].ISOName, 8) == 0;
}

// True when our address is claimed and the application already uses that same address. Until then
// a terminal can be connected, but MVT_ConnectVT does not start the pool sequence.
bool claim_stands(void) {
  return ISOLIB_Ecu && ecu_getAddressClaimState(ISOLIB_Ecu) == ECU_ADDRESS_CLAIM_OK &&
         ecu_getSourceAddress(ISOLIB_Ecu) == ISO_Application.SA_Value;
}

void take(VT_client* c) {
  ADRMG_StartVTMonitoring(c);
  MVT_State = MVT_VT_FOUND;
  (void)MVT_ConnectVT(c);
}

// One pass over the connected terminals in list order: 1 when one was taken.
bool search_list(void) {
  // MVT_IsPreferedVT connects the terminal it accepts, so the pass must stop at the first hit.
  for (uint8_t i = 0; i < ISOLIB_ClientNumber; ++i)
    if (MVT_IsPreferedVT(ISOLIB_ClientList[i])) return true;
  return false;
}

// Runs when the search delay is over and relaxes the choice step by step: first the second choices
// of the current mode, then (by name) instance 0 as if there were no preference, at last the first
// terminal in the list. That last one is taken without passing through MVT_StoreConnectionInfo, so
// it is not remembered.
void search(void) {
  Printf("\r\n*** MVT: search VT");
  MVT_State = MVT_SEARCH_VT;
  if (search_list()) return;
  if (MVT_CurrentMode == MVT_PREFERED_VT_BY_NAME) {
    Printf("\r\n*** MVT: no prefered VT");
    // Changes the working mode alone; the preference in FRAM stays by name and applies again at
    // the next start.
    MVT_CurrentMode = MVT_NO_PREFERED_VT;
    MVT_State = MVT_SEARCH_BEST_VT;
    if (search_list()) return;
  }
  if (ISOLIB_ClientNumber > 0u) take(ISOLIB_ClientList[0]);
}

// A request (PGN 0xEA00) for `pgn` to `address` on the ISOBUS, through the bridge.
void request_pgn(uint8_t address, uint32_t pgn) {
  uint8_t frame[CL_MSG_SIZE] = {};
  _iso_frame& f = reinterpret_cast<CL_Message*>(frame)->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Format = ISOBUS_PF_REQUEST;
  f.PDU_Specific = address;
  f.Priority = 6;
  f.dlc = 3;
  // A PGN goes out least significant byte first: 0xFEDA becomes DA FE 00.
  f._data[0] = uint8_t(pgn);
  f._data[1] = uint8_t(pgn >> 8);
  f._data[2] = uint8_t(pgn >> 16);
  f.Bus_ID = CL_BUS_ISOBUS;
  f.msg_type = EXTERNAL_MESSAGE;
  (void)PROC_SendToBridge(frame);
}

// Compares just what the shown mode uses, so a changed boot time does not count without a
// preference. By name, a different terminal in the middle slot is a change too, although no
// setting differs.
bool settings_changed(void) {
  const VT_client* centre = MVT_CurIndex < ISOLIB_ClientNumber ? ISOLIB_ClientList[MVT_CurIndex] : nullptr;
  switch (MVT_ShownMode) {
  case MVT_NO_PREFERED_VT:
    return MVT_ShownMode != g_old_mode;
  case MVT_PREFERED_VT_BY_INSTANCE:
    return MVT_ShownMode != g_old_mode || MVT_ShownInstance != g_old_instance || MVT_ShownBootTime != g_old_boot;
  default:
    return MVT_ShownMode != g_old_mode || MVT_ShownBootTime != g_old_boot || (centre && centre != ISOLIB_EcuVT);
  }
}

} // namespace

// Loads the settings and references and prepares the search. Returns 1 when the stored data was
// valid, 0 when defaults were written in its place. Must run before any connection callback, which
// relies on the mode and the order set here.
uint8_t MVT_InitializeData(void) {
  Printf("\r\n*** MVT: init, search best VT");
  MVT_State = MVT_SEARCH_BEST_VT;
  MVT_CurrentTimeCounter = 0;
  uint8_t b[MVT_NV_REFERENCES_OFFSET + MVT_PREFERED_VT * MVT_PREFERED_NV_SIZE];
  // A failed read makes the data invalid below, and everything decoded from the buffer is then
  // replaced by defaults.
  const bool read = PROM_ReadNVData(kNv, sizeof b, b) >= 0;
  MVT_PreferedMode = b[MVT_NV_MODE_OFFSET];
  MVT_PreferedInstance = b[MVT_NV_INSTANCE_OFFSET];
  MVT_DefaultBootTime = b[MVT_NV_BOOTTIME_OFFSET];
  memcpy(MVT_CurIsoName, b + MVT_NV_ISONAME_OFFSET, 8);
  for (uint8_t i = 0; i < MVT_PREFERED_VT; ++i)
    decode(MVT_VTReference[i], b + MVT_NV_REFERENCES_OFFSET + MVT_PREFERED_NV_SIZE * i);
  // Done before the validity check, so that a boot time of 0 alone does not throw away the
  // remembered terminals.
  if (MVT_DefaultBootTime == 0u) MVT_DefaultBootTime = MVT_DEFAULT_BOOT_TIME;
  const uint8_t* ours = ISO_Application.ECU_Name._Array;
  // Only the upper half of the NAME is compared (instances, function, device class, industry
  // group). The lower half holds the identity number and manufacturer code, so another unit of the
  // same function keeps the settings.
  const bool valid = read && MVT_PreferedMode <= MVT_PREFERED_VT_BY_NAME && MVT_PreferedInstance < 32u &&
                     MVT_DefaultBootTime <= MVT_MAX_BOOT_TIME && memcmp(MVT_CurIsoName + 4, ours + 4, 4) == 0;
  if (!valid) {
    MVT_PreferedMode = MVT_NO_PREFERED_VT;
    MVT_PreferedInstance = 0;
    MVT_DefaultBootTime = MVT_DEFAULT_BOOT_TIME;
    memcpy(MVT_CurIsoName, ours, 8);
    memset(MVT_VTReference, 0, sizeof MVT_VTReference);
    write_settings();
    (void)PROM_WriteNVData(kNv + MVT_NV_ISONAME_OFFSET, 8, MVT_CurIsoName);
    for (uint8_t i = 0; i < MVT_PREFERED_VT; ++i) write_reference(i);
  }
  // The stored delay belongs to the two modes with a preference; without one a fixed delay
  // applies.
  MVT_BootTime = MVT_PreferedMode == MVT_NO_PREFERED_VT ? MVT_NO_PREF_BOOT_TIME : MVT_DefaultBootTime;
  MVT_ConnectOrder = MVT_GetConnectionOrder();
  Printf("\r\nMVT order = 0x%x", unsigned(MVT_ConnectOrder));
  MVT_CurrentMode = MVT_PreferedMode;
  return valid ? 1u : 0u;
}

// The rank of a record is the number of other records with a stamp at least as high. Stamps 50,
// 80, 0, 70 in slots 0 to 3 give slot 1 rank 0, slot 3 rank 1 and slot 0 rank 2; slot 2 is unused.
// The result is 0xFF000301.
uint32_t MVT_GetConnectionOrder(void) {
  uint32_t order = 0xFFFFFFFFu;
  for (uint8_t i = 0; i < MVT_PREFERED_VT; ++i) {
    const uint32_t s = MVT_VTReference[i].DateAndTime;
    if (empty_stamp(s)) continue;
    uint8_t rank = 0;
    for (uint8_t j = 0; j < MVT_PREFERED_VT; ++j) {
      if (j == i) continue;
      // An unused record with all bits set would otherwise count as the newest and push every real
      // one down a rank.
      const uint32_t o = MVT_VTReference[j].DateAndTime == 0xFFFFFFFFu ? 0u : MVT_VTReference[j].DateAndTime;
      // Equal stamps count against each other, so two newest records both get rank 1 and rank 0
      // stays 0xFF. MVT_StoreConnectionInfo therefore gives out each stamp above all stored ones.
      if (o >= s) ++rank;
    }
    if (rank > 3u) continue;
    order = (order & ~(0xFFu << (8 * rank))) | uint32_t(i) << (8 * rank);
  }
  return order;
}

// Makes this terminal the most recent reference, in RAM and FRAM. A known one just gets a new
// stamp; a new one takes an unused slot or else replaces the oldest. A client without a NAME is
// ignored.
void MVT_StoreConnectionInfo(VT_client* client) {
  const uint8_t* name = name_of(client);
  if (!name) return;
  // The clock may stand behind a stored stamp, so the new one is raised above them all: with a
  // clock of 100 and stamps 120 and 130 it becomes 131. Without this, a terminal just connected
  // could rank below an older one.
  uint32_t stamp = Fault_Time;
  for (const _VTReference& r : MVT_VTReference)
    if (!empty_stamp(r.DateAndTime) && stamp <= r.DateAndTime) stamp = r.DateAndTime + 1u;
  for (uint8_t i = 0; i < MVT_PREFERED_VT; ++i) {
    // The stamp is checked as well as the NAME, so leftovers in an unused slot cannot pass for a
    // known terminal.
    if (memcmp(MVT_VTReference[i].ISOName, name, 8) != 0 || empty_stamp(MVT_VTReference[i].DateAndTime)) continue;
    MVT_VTReference[i].DateAndTime = stamp;
    uint8_t b[MVT_PREFERED_NV_SIZE];
    // The whole record is encoded, but just its four stamp bytes are written; the label and boot
    // time in FRAM stay as they are.
    encode(MVT_VTReference[i], b);
    (void)PROM_WriteNVData(ref_address(i) + MVT_DATETIME_OFFSET, 4, b + MVT_DATETIME_OFFSET);
    MVT_ConnectOrder = MVT_GetConnectionOrder();
    return;
  }
  uint8_t slot = 0xFF;
  for (uint8_t i = 0; i < MVT_PREFERED_VT && slot == 0xFFu; ++i)
    if (empty_stamp(MVT_VTReference[i].DateAndTime)) slot = i;
  if (slot == 0xFFu) {
    // With all four slots in use, rank 3 is the terminal not used for the longest time.
    slot = order_entry(3);
    if (slot >= MVT_PREFERED_VT) { // equal stamps left the byte empty: the lowest stamp
      slot = 0;
      for (uint8_t i = 1; i < MVT_PREFERED_VT; ++i)
        if (MVT_VTReference[i].DateAndTime < MVT_VTReference[slot].DateAndTime) slot = i;
    }
  }
  _VTReference& r = MVT_VTReference[slot];
  // The replaced terminal's pool label must go too, or MVT_GetObjectPoolNameFromRegisteredVT would
  // give it out for the new terminal.
  memset(&r, 0, sizeof r);
  memcpy(r.ISOName, name, 8);
  r.DateAndTime = stamp;
  r.BootTime = client->properties.boot_time;
  write_reference(slot);
  MVT_ConnectOrder = MVT_GetConnectionOrder();
}

// More than a test: a terminal that fits is remembered and connected at once. How strict the test
// is depends on MVT_State: the first choice of the mode during the search delay, the second
// choices once search() runs. Callers make sure that no terminal is in use.
uint8_t MVT_IsPreferedVT(VT_client* client) {
  if (!is_terminal(client)) return 0;
  const uint8_t instance = instance_of(client);
  const bool no_reference = MVT_ConnectOrder == 0xFFFFFFFFu;
  const uint8_t* n = name_of(client);
  // Serves both as the log format and as the mark that the terminal was accepted; each format
  // takes the two halves of the NAME.
  const char* how = nullptr;
  // By name with nothing remembered yet, there is no best terminal to wait for: instance 0 is
  // accepted in either search state.
  if (MVT_CurrentMode == MVT_PREFERED_VT_BY_NAME && no_reference) {
    if (instance == 0u) how = "\r\nMVT (instance0), name = 0x%08lx%08lx";
  } else if (MVT_State == MVT_SEARCH_BEST_VT) {
    switch (MVT_CurrentMode) {
    case MVT_NO_PREFERED_VT:
      if (instance == 0u) how = "\r\nMVT (instance0), name = 0x%08lx%08lx";
      break;
    case MVT_PREFERED_VT_BY_INSTANCE:
      if (instance == MVT_PreferedInstance) how = "\r\nMVT (instance), name = 0x%08lx%08lx";
      break;
    default: {
      const uint8_t best = order_entry(0);
      Printf("\r\n%%MVT Prefered(%u) = 0x%08lx%08lx", unsigned(best),
             best < MVT_PREFERED_VT ? (unsigned long)name_hi(MVT_VTReference[best].ISOName) : 0ul,
             best < MVT_PREFERED_VT ? (unsigned long)name_lo(MVT_VTReference[best].ISOName) : 0ul);
      if (same_name(client, best)) how = "\r\nMVT (best VT), name = 0x%08lx%08lx";
      break;
    }
    }
  } else if (MVT_State == MVT_SEARCH_VT) {
    switch (MVT_CurrentMode) {
    case MVT_NO_PREFERED_VT:
      how = "\r\nMVT (no pref), name = 0x%08lx%08lx";
      break;
    case MVT_PREFERED_VT_BY_INSTANCE:
      if (instance == 0u) how = "\r\nMVT (instance0), name = 0x%08lx%08lx";
      break;
    default:
      // Rank 0 was the first choice and did not appear within the delay, so this starts at 1. The
      // caller goes by list order, so the first listed terminal with any of these ranks wins, not
      // the one with the lowest rank.
      for (uint8_t rank = 1; rank < MVT_PREFERED_VT && !how; ++rank)
        if (order_entry(rank) < MVT_PREFERED_VT && same_name(client, order_entry(rank)))
          how = "\r\nMVT (no best VT), name = 0x%08lx%08lx";
      break;
    }
  }
  if (!how) return 0;
  Printf(how, (unsigned long)name_hi(n), (unsigned long)name_lo(n));
  // Comes before take(), so that rank 0 already points to this terminal when the pool sequence
  // starts and the label or boot time is looked up or stored.
  MVT_StoreConnectionInfo(client);
  take(client);
  return 1;
}

// Makes the client the terminal in use and tells the rest of the application. Returns 0 without
// any change when one is already in use or the client is null. The connection also stands without
// a valid address claim; just the pool sequence is then not started here.
uint8_t MVT_ConnectVT(VT_client* client) {
  if (MVT_State > MVT_VT_FOUND || ISOLIB_EcuVT || !client) return 0;
  ISO_Descriptor& a = ISO_Application;
  MVT_State = MVT_VT_ACTIVE;
  ISOLIB_EcuVT = client;
  OPManage.CurrentID = 0;
  const uint8_t partner = a.VT.Identifier;
  // The partner table has entries for tracked partners only, so the identifier is checked before
  // it is used as an index.
  if (partner < ADRMG_PartnerTracked) {
    ADRMG_Partner[partner].RecentlyConnected = 0;
    PROC_SendSimpleInternalMessage(TERMINAL_CONNECTED, partner, address_of(client), CL_BUS_ISOBUS);
  }
  a.VT.IsConnected = 1;
  DISP_SetDisplayState(1);
  if (claim_stands()) MVT_StartOPSequence();
  return 1;
}

// Acts for the terminal in use alone; the loss of any other listed terminal changes nothing here.
// Setting the state back to MVT_SEARCH_BEST_VT lets the connection callback take a terminal again.
void MVT_DisConnectVT(VT_client* client) {
  if (!client || client != ISOLIB_EcuVT || MVT_State != MVT_VT_ACTIVE) return;
  ISO_Descriptor& a = ISO_Application;
  a.VT.IsConnected = 0;
  a.Global_State = 4;
  (void)VT_DiagSendApplicationState(4);
  DISP_SetDisplayState(0);
  ISOLIB_EcuVT = nullptr;
  // The stack gives the terminal up on its own status time-out, which the
  // address manager's alive time of the terminal can outlast (it is
  // stretched around version store and load): a terminal back within that
  // time is never reported lost there. A pool sequence that had reached the
  // display or was talking to the terminal is over with it, so that the
  // next connection starts it afresh (MVT_StartOPSequence runs only below
  // the display state) instead of waiting in the loading display for ever.
  if (a.VT.OP_State >= VT_OP_MNG_DPY_WORKS) ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_VT_LOST, nullptr);
  Printf("\r\n*** MVT: disconnect, search best VT");
  MVT_State = MVT_SEARCH_BEST_VT;
}

// Drops every client of the stack's manager, not just the one in use. The lock is held while a
// pointer is read and released before each drop. The next pointer is read after the drop, so this
// relies on the client remaining valid.
void MVT_DropConnections(void) {
  VT_client_manager* m = ISOLIB_EcuVTMng;
  if (!m) return;
  ecu_mutex_lock(m->ecu);
  VT_client* c = m->client_list;
  ecu_mutex_unlock(m->ecu);
  while (c) {
    vt_client_drop_connection(c);
    ecu_mutex_lock(m->ecu);
    c = c->next;
    ecu_mutex_unlock(m->ecu);
  }
}

void MVT_StartOPSequence(void) {
  ISO_Descriptor& a = ISO_Application;
  // A sequence that has reached the display state is not started again; MVT_DisConnectVT has to
  // end it first.
  if (!ISOLIB_EcuVT || a.VT.OP_State >= VT_OP_MNG_DPY_WORKS) return;
  if (a.VT.Address == kNoAddress) { // the terminal's address not known yet: announce the working set to all first
    ADRMG_SendIdentifyWorkingSetMessage(CL_BUS_ISOBUS, a.SA_Value, 1);
    (void)VT_SendWorkingSetMaintenance_WithPartner(a.VT.Identifier, 1);
  }
  VT_Data& p = a.VT.Properties;
  // Cleared before the request goes out, so that nothing received in an earlier sequence counts
  // for this one.
  p.GetMemoryInfo = p.GetNoSoftkeysInfo = p.GetTextFontInfo = p.GetHardwareInfo = 0;
  p.GetSupportedWideCharsInfo = p.GetWindowMaskData = p.GetSupportedObjects = p.GetLanguageCommand = 0;
  (void)vt_transmitter_request_properties(ISOLIB_EcuVT, 1);
  a.VT.OP_State = VT_OP_MNG_GET_TECHNICAL_DATA;
  // Each sequence starts with the full waiting time and the full number of repeats, whatever the
  // last one used up.
  MVT_RequestGetVersion = 0;
  MVT_GetVersionTime = kGetVersionTicks;
  MVT_GetVersionAsks = kGetVersionAsks;
  Printf("\r\n Request VT technical data");
  // A working set not defined yet is defined first. Without a working set of its own the
  // application counts as defined at once, and the pool sequence is told so directly. In any later
  // state no event is raised here.
  if (a.WS_State == WS_MNG_NOT_READY) {
    if (WORKING_SET == 1u) {
      ADRMG_ManageWorkingSet(WS_MNG_EVENT_INTERNAL_MSG_DEFINE, nullptr);
    } else {
      a.WS_State = WS_MNG_DEFINED;
      ADRMG_ManageObjectPool(VT_OP_MNG_EVENT_WS_OK, nullptr);
    }
  }
}

void MVT_UpdateSystemEach100ms(void) {
  OP_SuperviseAuxiliaryOPSequence();
  if (g_pending_software_request != 255u) { // the second half of Get VT Info, 100 ms later
    request_pgn(g_pending_software_request, ISOBUS_PGN_SOFTWARE_IDENTIFICATION);
    g_pending_software_request = 255;
  }
  // Seconds to steps of 100 ms: a boot time of 7 gives 70 steps.
  const uint16_t limit = uint16_t(MVT_BootTime * 10u);
  // The delay runs only while at least one terminal is listed, so search() always has a candidate.
  // It is called once, in the step that reaches the limit.
  if (MVT_State <= MVT_SEARCH_VT && ISOLIB_ClientNumber > 0u && MVT_CurrentTimeCounter < limit) {
    if (++MVT_CurrentTimeCounter >= limit) search();
    return;
  }
  if (MVT_RequestGetVersion != 1u || !ISOLIB_EcuVT) return;
  if (MVT_GetVersionAsks == 0u) { // asked often enough: the pool sequence went on without the list
    MVT_RequestGetVersion = 0;
    Printf("\r\n*** MVT: Get Versions never answered: asked no more");
    UI_ProcessTerminalNotice(VT_NOTICE_VERSIONS_UNANSWERED);
    return;
  }
  // A terminal that reports no busy bit can be asked again right away. A busy one is left time: it
  // is asked every 50 steps (5 s), and each request uses up one of the repeats.
  if ((ISOLIB_EcuVT->properties.busy_code & 0x1Fu) == 0u) {
    MVT_RequestGetVersion = 0;
    --MVT_GetVersionAsks;
    (void)vt_transmitter_request_properties(ISOLIB_EcuVT, 1);
    return;
  }
  if (MVT_GetVersionTime > 0u) --MVT_GetVersionTime;
  if (MVT_GetVersionTime == 0u) {
    // The waiting time is over: an empty version list is handed to the stack's own callback, so
    // the sequence goes on as if the terminal had answered that it stores none.
    MVT_RequestGetVersion = 0;
    vt_client_observer_get_versions_response(ISOLIB_EcuVT, 0, nullptr);
  } else if (MVT_GetVersionTime % 50u == 0u) {
    MVT_RequestGetVersion = 0;
    --MVT_GetVersionAsks;
    (void)vt_transmitter_request_properties(ISOLIB_EcuVT, 1);
  }
}

// ---- the most recent reference
void MVT_StoreBootTimeToRegisteredVT(uint8_t seconds) {
  // Rank 0 is the terminal remembered last. An unchanged value is not written, which saves a FRAM
  // access.
  const uint8_t i = order_entry(0);
  if (i >= MVT_PREFERED_VT || MVT_VTReference[i].BootTime == seconds) return;
  MVT_VTReference[i].BootTime = seconds;
  (void)PROM_WriteNVData(ref_address(i) + MVT_BOOTTIME_OFFSET, 1, &seconds);
}

void MVT_StoreObjectPoolNameToRegisteredVT(const char* label) {
  const uint8_t i = order_entry(0);
  if (!label || i >= MVT_PREFERED_VT) return;
  // Padded with zeros to the full length, so that comparison and FRAM image do not depend on what
  // follows a short label. A label of full length fills the buffer with no terminator, hence
  // memcmp and not a string compare.
  char l[MVT_OPNAME_SIZE] = {};
  memcpy(l, label, strnlen(label, MVT_OPNAME_SIZE));
  if (memcmp(MVT_VTReference[i].OPName, l, MVT_OPNAME_SIZE) == 0) return;
  memcpy(MVT_VTReference[i].OPName, l, MVT_OPNAME_SIZE);
  (void)PROM_WriteNVData(ref_address(i) + MVT_OPNAME_OFFSET, MVT_OPNAME_SIZE, reinterpret_cast<const uint8_t*>(l));
}

// Null when no terminal is remembered or its label is empty. The pointer leads into the record
// itself, so its text changes when the label is stored anew or the slot is reused.
const char* MVT_GetObjectPoolNameFromRegisteredVT(void) {
  const uint8_t i = order_entry(0);
  if (i >= MVT_PREFERED_VT) return nullptr;
  const size_t n = strnlen(MVT_VTReference[i].OPName, MVT_OPNAME_SIZE);
  return n >= 1u ? MVT_VTReference[i].OPName : nullptr;
}

// ---- stack callbacks of connection
void vt_client_observer_connection_established(VT_client* client) {
  if (!client) return;
  const uint8_t* n = name_of(client);
  Printf("\r\nMVT: Check VT 0x%08lx%08lx", n ? (unsigned long)name_hi(n) : 0ul, n ? (unsigned long)name_lo(n) : 0ul);
  // A terminal reported again keeps its place and is not listed twice. With the list full, a new
  // one is not entered but can still be taken below.
  if (list_position(client) < 0) {
    if (ISOLIB_ClientNumber == 0u) memset(ISOLIB_ClientList, 0, sizeof ISOLIB_ClientList);
    if (ISOLIB_ClientNumber < MVT_MAX_CLIENT) ISOLIB_ClientList[ISOLIB_ClientNumber++] = client;
  }
  if (instance_of(client) == 0u) {
    uint8_t zeros = 0;
    for (uint8_t i = 0; i < ISOLIB_ClientNumber; ++i) zeros += instance_of(ISOLIB_ClientList[i]) == 0u;
    ISOLIB_EcuVT0 = zeros == 1u ? client : nullptr;
  }
  // While the delay runs just the first choice of the mode is accepted here; other terminals wait
  // in the list for search().
  if (!ISOLIB_EcuVT) (void)MVT_IsPreferedVT(client);
}

void vt_client_observer_connection_lost(VT_client* client) {
  if (!client) return;
  if (instance_of(client) == 0u) ISOLIB_EcuVT0 = nullptr;
  const int at = list_position(client);
  if (at >= 0) {
    // Closes the gap and keeps the order, since the search and the mask both go by position.
    for (uint8_t i = uint8_t(at); i + 1u < ISOLIB_ClientNumber; ++i) ISOLIB_ClientList[i] = ISOLIB_ClientList[i + 1];
    ISOLIB_ClientList[--ISOLIB_ClientNumber] = nullptr;
  }
  MVT_DisConnectVT(client);
}

// ---- identification texts of the listed terminals
namespace {
int listed_by_address(uint8_t sa) {
  for (uint8_t i = 0; i < ISOLIB_ClientNumber; ++i)
    if (address_of(ISOLIB_ClientList[i]) == sa) return i;
  return -1;
}
} // namespace

void MVT_StoreIdentificationInformation(uint8_t sa, uint16_t len, const uint8_t* data) {
  const int i = listed_by_address(sa);
  if (i < 0 || !data) return;
  // Fields: part number * serial number * location * type * manufacturer * hardware ID *
  uint16_t start[6] = {}, length[6] = {};
  uint8_t field = 0;
  // Notes start and length of each field without copying. "12*345*A*VT*XY*" gives field 1 start 3
  // and length 3; the mask then shows "12 345" as serial text and "XY" as manufacturer. A missing
  // field has length 0 and copies nothing.
  for (uint16_t k = 0; k < len && field < 6u; ++k) {
    if (data[k] == '*') {
      if (++field < 6u) start[field] = uint16_t(k + 1u);
    } else {
      ++length[field];
    }
  }
  // The write position is passed by reference, so several fields can be appended to one text. No
  // terminator is written: the buffers are cleared first and the room is one less than their size.
  auto copy = [&](char* dst, uint16_t room, uint16_t& at, uint8_t f) {
    for (uint16_t k = 0; k < length[f] && at < room; ++k) dst[at++] = char(data[start[f] + k]);
  };
  char* serial = MVT_SerialNumber[i];
  memset(serial, 0, 33);
  uint16_t at = 0;
  copy(serial, 32, at, 0);
  if (at < 32u) serial[at++] = ' ';
  copy(serial, 32, at, 1);
  char* maker = MVT_Manufacturer[i];
  memset(maker, 0, 33);
  at = 0;
  copy(maker, 32, at, 4);
  MVT_Get_Info = 1;
}

void MVT_StoreSoftwareIdentification(uint8_t sa, uint16_t len, const uint8_t* data) {
  const int i = listed_by_address(sa);
  if (i < 0 || !data) return;
  char* d = MVT_Description[i];
  memset(d, 0, 137);
  uint16_t at = 0;
  uint8_t breaks = 0;
  // Byte 0 is the number of fields; the text follows.
  for (uint16_t k = 1; k < len && at < 136u; ++k) {
    const char c = char(data[k]);
    if (c == '*' || c == '#') {
      // Four separators become line breaks and the fifth ends the text, so at most five lines are
      // kept.
      if (++breaks > 4u) break;
      d[at++] = '\n';
      // A line break takes two characters, so the room is checked again between them.
      if (at < 136u) d[at++] = '\r';
    } else {
      d[at++] = c;
    }
  }
  MVT_Get_Info = 1;
}

// ---- selection mask
void MVT_BuildISONameString(uint8_t position) {
  memset(MVT_ISOName, 0, sizeof MVT_ISOName);
  const uint8_t* n = position < ISOLIB_ClientNumber ? name_of(ISOLIB_ClientList[position]) : nullptr;
  if (!n) return;
  // Each call writes two digits and a terminator that the next call overwrites; the last one lands
  // at index 16. The order is NAME byte 0 first, the reverse of the log output.
  for (int k = 0; k < 8; ++k) snprintf(MVT_ISOName + 2 * k, 3, "%02X", n[k]);
}

// Puts the given list position in the middle slot and its neighbours around it. Position 0 of
// three terminals gives 255, 255, 0, 1, 2. The information flag makes the next refresh draw the
// texts of the new middle terminal.
void MVT_SetDisplayedIndex(uint8_t position) {
  MVT_CurIndex = position;
  for (int s = 0; s < 5; ++s) {
    const int p = int(position) - 2 + s;
    MVT_DisplayedIndex[s] = p >= 0 && p < int(ISOLIB_ClientNumber) ? uint8_t(p) : uint8_t(255);
  }
  MVT_BuildISONameString(position);
  MVT_Get_Info = 1;
}

void MVT_InitializeDisplayedIndex(void) {
  const int in_use = list_position(ISOLIB_EcuVT);
  MVT_SetDisplayedIndex(in_use < 0 ? 0u : uint8_t(in_use));
  // Two copies for two uses: the old values tell whether anything changed, the saved ones are what
  // the back key restores.
  g_old_mode = g_saved_mode = MVT_ShownMode = MVT_PreferedMode;
  g_old_instance = g_saved_instance = MVT_ShownInstance = MVT_PreferedInstance;
  g_old_boot = g_saved_boot = MVT_ShownBootTime = MVT_DefaultBootTime;
}

void MVT_MoveToLeft(void) {
  // Index 1 is the left neighbour of the middle; 255 there means the start of the list, and the
  // selection stays.
  if (MVT_DisplayedIndex[1] != 255u) MVT_SetDisplayedIndex(MVT_DisplayedIndex[1]);
}
void MVT_MoveToRight(void) {
  if (MVT_DisplayedIndex[3] != 255u) MVT_SetDisplayedIndex(MVT_DisplayedIndex[3]);
}

void MVT_ProcessButtonEvent(uint8_t key_code) {
  if (key_code == MVT_SKCode_Left) MVT_MoveToLeft();
  if (key_code == MVT_SKCode_Right) MVT_MoveToRight();
}

// Returns 0 for an object that is not ours, 1 when the value was taken, and the object's own ID
// when it was refused or is unchanged.
uint16_t MVT_HandleNumericalValue(uint16_t object, uint32_t value) {
  uint8_t* field = nullptr;
  uint8_t v = uint8_t(value);
  // A value the settings cannot hold is not taken (it would make the stored
  // settings invalid and be replaced by the defaults at the next start).
  bool fits = true;
  switch (object) {
  case MVT_NUM_MODE:
    field = &MVT_ShownMode;
    // The range is checked on the full 32-bit value: 256 would be cut to 0 in the byte and pass as
    // valid.
    fits = value <= MVT_PREFERED_VT_BY_NAME;
    break;
  case MVT_NUM_BOOT_TIME:
    field = &MVT_ShownBootTime;
    fits = value <= MVT_MAX_BOOT_TIME;
    break;
  case MVT_NUM_INSTANCE:
    field = &MVT_ShownInstance;
    // The operator sees instances 1 to 32, stored as 0 to 31: an entry of 1 means function
    // instance 0.
    fits = value >= 1u && value <= 32u;
    v = uint8_t(value - 1u);
    break;
  default:
    return 0;
  }
  if (!fits || *field == v) return object;
  *field = v;
  return 1;
}

// Activation 1 is a key press, 0 its release. The select key acts on release, the others on press.
uint8_t MVT_ProcessSoftkeyEvent(uint8_t key_code, uint8_t activation) {
  switch (key_code) {
  case MVT_SKCode_Select_VT:
    if (activation != 0u || !settings_changed()) return 1; // on release
    MVT_PreferedMode = MVT_ShownMode;
    MVT_PreferedInstance = MVT_ShownInstance;
    MVT_DefaultBootTime = MVT_ShownBootTime;
    // The settings must be in FRAM before the restart, because MVT_InitializeData reads them back
    // from there.
    write_settings();
    // Gives the selected terminal the newest stamp, which makes it rank 0 and so the first choice
    // by name after the restart.
    if (MVT_ShownMode == MVT_PREFERED_VT_BY_NAME && MVT_CurIndex < ISOLIB_ClientNumber)
      MVT_StoreConnectionInfo(ISOLIB_ClientList[MVT_CurIndex]);
    (void)VT_ShowObject(MVT_OBJ_RESTARTING);
    (void)ADRMG_ForceVTTimeout();
    BRIDGE_InternRestartECU(3000, MVT_RESTART_REASON, "Apply new MVT settings");
    return 1;
  case MVT_SKCode_Backward:
    if (activation != 1u) return 0;
    MVT_ShownMode = g_saved_mode;
    MVT_ShownInstance = g_saved_instance;
    MVT_ShownBootTime = g_saved_boot;
    if (MVT_CallingDisplayMask != 0u) DISP_SetDisplayMask(MVT_CallingDisplayMask);
    if (MVT_CallingSoftkeyMask != 0u) DISP_SetSoftkeyMask(MVT_CallingSoftkeyMask);
    return 1;
  case MVT_SKCode_Get_VT_Info:
    // The middle terminal's texts are asked for by name mode only, and not while an earlier
    // request is still pending. The pending address blocks the key until the 100 ms step has sent
    // the second request.
    if (activation != 1u || MVT_ShownMode != MVT_PREFERED_VT_BY_NAME || MVT_GetVTInfo != 255u ||
        g_pending_software_request != 255u || MVT_CurIndex >= ISOLIB_ClientNumber)
      return 0;
    MVT_GetVTInfo = address_of(ISOLIB_ClientList[MVT_CurIndex]);
    request_pgn(MVT_GetVTInfo, ISOBUS_PGN_ECU_IDENTIFICATION);
    g_pending_software_request = MVT_GetVTInfo;
    MVT_GetVTInfo = 255;
    return 1;
  case MVT_SKCode_Send_VT_Identifier: {
    if (activation != 1u || MVT_ShownMode == MVT_NO_PREFERED_VT) return 0;
    uint8_t frame[CL_MSG_SIZE] = {};
    _iso_frame& f = reinterpret_cast<CL_Message*>(frame)->ISO_msg;
    f.SourceAddress = ISO_Application.SA_Value;
    f.PDU_Format = ISOBUS_PF_ECU_TO_VT;
    // Sent to all, so that every terminal on the bus can show its identification, not just the one
    // in use.
    f.PDU_Specific = ISOBUS_ADDRESS_GLOBAL;
    f.Priority = 7;
    f.dlc = 8;
    f._data[0] = 0xBB; // Identify VT
    memset(f._data + 1, 0xFF, 7);
    f.Bus_ID = CL_BUS_ISOBUS;
    f.msg_type = EXTERNAL_MESSAGE;
    (void)PROC_SendToBridge(frame);
    return 1;
  }
  default:
    return 0;
  }
}

// ---- drawing the selection mask (display task)
namespace {

// What the mask shows, so that a refresh sends only what changed.
uint8_t g_drawn_mode = 0xFF; // 0xFF: not drawn since the mask was opened
uint8_t g_drawn_slots[5];
uint8_t g_drawn_count;
// 0xFF equals neither 0 nor 1, so the first refresh after opening sends the state of the apply key
// in any case.
uint8_t g_apply_shown = 0xFF;

void show(uint16_t object, bool on) { (void)(on ? VT_ShowObject(object) : VT_HideObject(object)); }

// A text in its fixed length, blanks after its end.
void draw_text(uint16_t object, const char* text, uint16_t room) {
  // Holds the longest text, 136 characters; a longer room would need a larger buffer here.
  char b[137];
  const size_t n = strnlen(text, room);
  memset(b, ' ', room);
  memcpy(b, text, n);
  (void)VT_ChangeStringValue(object, b, room);
}

void draw_slots(bool force) {
  if (!force && memcmp(g_drawn_slots, MVT_DisplayedIndex, sizeof g_drawn_slots) == 0) return;
  // Everything below is drawn from this copy, so a key press during the drawing cannot mix two
  // sets of slots; the next refresh sees the difference.
  memcpy(g_drawn_slots, MVT_DisplayedIndex, sizeof g_drawn_slots);
  show(MVT_OBJ_ARROW_LEFT, g_drawn_slots[1] != 255u);
  show(MVT_OBJ_ARROW_RIGHT, g_drawn_slots[3] != 255u);
  for (uint8_t i = 0; i < 5u; ++i) {
    const uint8_t p = g_drawn_slots[i];
    // Covers both the empty mark 255 and a position whose terminal has gone since the slots were
    // set.
    if (p >= ISOLIB_ClientNumber) {
      (void)VT_HideObject(uint16_t(MVT_OBJ_SLOT + i));
      continue;
    }
    const VT_client* c = ISOLIB_ClientList[p];
    const bool in_use = c == ISOLIB_EcuVT;
    (void)VT_ChangeAttribute(uint16_t(MVT_OBJ_SLOT_TEXT + i), 4, in_use ? MVT_FONT_IN_USE : MVT_FONT_OTHER);
    show(uint16_t(MVT_OBJ_SLOT_IN_USE + i), in_use);
    (void)VT_ChangeNumericValue(uint16_t(MVT_OBJ_SLOT_INSTANCE + i), uint32_t(instance_of(c)) + 1u);
    (void)VT_ShowObject(uint16_t(MVT_OBJ_SLOT + i));
  }
  const uint8_t centre = g_drawn_slots[2];
  if (centre >= ISOLIB_ClientNumber) return;
  MVT_BuildISONameString(centre);
  (void)VT_ChangeStringValue(MVT_STR_NAME, MVT_ISOName, 16);
  (void)VT_ChangeNumericValue(MVT_NUM_ADDRESS, address_of(ISOLIB_ClientList[centre]));
}

void draw_info(void) {
  if (!MVT_Get_Info) return;
  // Cleared before the texts are read, so that a text arriving during the drawing sets it again
  // and is drawn at the next refresh.
  MVT_Get_Info = 0;
  const uint8_t centre = MVT_DisplayedIndex[2];
  if (centre >= ISOLIB_ClientNumber) return;
  draw_text(MVT_STR_MANUFACTURER, MVT_Manufacturer[centre], 32);
  draw_text(MVT_STR_SERIAL, MVT_SerialNumber[centre], 32);
  draw_text(MVT_STR_DESCRIPTION, MVT_Description[centre], 136);
}

} // namespace

// Opens the mask and keeps the caller's two masks for the back key. Returns 0, with nothing
// changed, when the diagnostic resource is not active or a mask ID is 0 or 0xFFFF (the null
// object).
uint8_t MVT_SetReturnMaskAndActiveSelectVTMask(uint16_t data_mask, uint16_t softkey_mask) {
  if (OP_DiagResourceIsActive != 1u || data_mask == 0u || data_mask == 0xFFFFu || softkey_mask == 0u ||
      softkey_mask == 0xFFFFu)
    return 0;
  MVT_CallingDisplayMask = data_mask;
  MVT_CallingSoftkeyMask = softkey_mask;
  DISP_SetDisplayMask(MVT_DATA_MASK);
  DISP_SetSoftkeyMask(MVT_SOFTKEY_MASK);
  return 1;
}

namespace {
// The labels of the terminal information's key (it acts with a preferred
// terminal by name) and of the identification's key (with a preferred
// terminal).
constexpr int kInfoKeyLabel = 60574, kIdentifyKeyLabel = 60573;
} // namespace

void MVT_UpdateMask(uint8_t first) {
  if (first) {
    MVT_InitializeDisplayedIndex(); // slots around the terminal in use; shown, old and saved values
    // Matches no mode, so the first refresh sends all objects of the mode.
    g_drawn_mode = 0xFF;
    g_apply_shown = 0xFF;
    g_drawn_count = ISOLIB_ClientNumber;
  }
  const uint8_t mode = MVT_ShownMode;
  const bool entering = mode != g_drawn_mode;
  switch (mode) {
  case MVT_NO_PREFERED_VT:
    if (entering) {
      for (uint16_t o : {60556, 60559, 60426, 60430, 60427, kInfoKeyLabel, kIdentifyKeyLabel}) (void)VT_HideObject(o);
      (void)VT_HideObject(MVT_OBJ_RESTARTING);
    }
    break;
  case MVT_PREFERED_VT_BY_INSTANCE:
    if (entering) {
      (void)VT_ChangeNumericValue(MVT_NUM_BOOT_TIME, MVT_ShownBootTime);
      (void)VT_ChangeNumericValue(MVT_NUM_INSTANCE, uint32_t(MVT_ShownInstance) + 1u);
      for (uint16_t o : {60556, 60426, 60428, kInfoKeyLabel}) (void)VT_HideObject(o);
      for (uint16_t o : {60559, 60430, 60429, 60427, kIdentifyKeyLabel}) (void)VT_ShowObject(o);
      (void)VT_HideObject(MVT_OBJ_RESTARTING);
    }
    break;
  default:
    if (entering) {
      (void)VT_ChangeNumericValue(MVT_NUM_BOOT_TIME, MVT_ShownBootTime);
      for (uint16_t o : {60428, 60430}) (void)VT_HideObject(o);
      for (uint16_t o : {60429, 60427, 60556, 60559, 60426, kInfoKeyLabel, kIdentifyKeyLabel}) (void)VT_ShowObject(o);
      (void)VT_HideObject(MVT_OBJ_RESTARTING);
    }
    // List positions may have shifted, so the slots are set anew around the terminal in use, or
    // from position 0 when there is none. The operator's own selection is given up with that.
    if (ISOLIB_ClientNumber != g_drawn_count) { // a terminal came or went: around the one in use again
      g_drawn_count = ISOLIB_ClientNumber;
      const int in_use = list_position(ISOLIB_EcuVT);
      MVT_SetDisplayedIndex(in_use < 0 ? 0u : uint8_t(in_use));
    }
    draw_slots(entering);
    draw_info();
    break;
  }
  const uint8_t apply = settings_changed() ? 1u : 0u;
  if (apply != g_apply_shown) {
    g_apply_shown = apply;
    show(MVT_OBJ_APPLY_KEY, apply != 0u);
  }
  if (entering) {
    (void)VT_ChangeNumericValue(MVT_NUM_MODE, mode);
    // Comes after the objects have been set up, so the mask appears already in the state of its
    // mode.
    if (first) (void)VT_ChangeActiveMask(0xFFFFu, MVT_DATA_MASK);
  }
  // Stores the mode this refresh worked with, not MVT_ShownMode, so a change made meanwhile is
  // still seen as new next time.
  g_drawn_mode = mode;
}

uint8_t MVT_GetState(void) { return MVT_State; }
