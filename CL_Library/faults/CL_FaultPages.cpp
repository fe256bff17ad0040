// Working-set faults: a member answers its master's fault request (0xCB)
// with its whole fault memory, start-up counter, runtime version and fault
// names (0xCA, by transport protocol), and the master keeps the answer of
// the member it shows (FAULT_WSFaults, FAULT_WSName,
// FAULT_WSLibraryVersion, FAULT_WSStartupCounter).
//
// Answer 0xCA (little-endian): 0xCA, version length v, the version without
// terminator, start-up counter (4), block length (2, 364), the 364-byte
// fault-memory block, n entries in use, then n names (length byte, at most
// 25 characters each).
//
// The process task keeps the answer's managed memory and releases it.
//
// The fault page (data mask 60004, soft-key mask 60604 of the diagnostic
// pool) lists the memory shown (this ECU's, or the selected member's) five
// entries a page and shows one entry's details. Operator events (process
// task) only store what they ask for (position, mode, row, selection, the
// erase count); the display task's refresh draws.
//
// Concurrency: the process task sends, receives and takes the operator's
// events; the display task refreshes the page. The member data and the
// page state that both touch are changed under the kernel's task lock.
#include "CL_FaultPages.h"

#include <stdio.h>
#include <string.h>

#include "CL_Fault.h"
#include "CL_FaultsHooks.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "stm32f427.h" // CALLER_ADDRESS

Fault_Entries FAULT_WSFaults;
// A name of the full 25 characters leaves no room for a terminator, so readers bound its length
// with strnlen or copy it into a longer buffer.
char FAULT_WSName[NUMBER_OF_FAULT_ENTRIES][FAULT_NAME_SIZE];
char FAULT_WSLibraryVersion[FAULT_WS_VERSION_SIZE];
uint32_t FAULT_WSStartupCounter;
// 0 shows this ECU's own memory; any other value is the instance of the member whose answer is
// shown.
uint8_t FAULT_WSPartnerSelected;

// FAULT_Position counts entries in use, not memory indices. 0xFFFF in FAULT_OldPosition matches no
// real position and so makes the next list refresh mark the rows again.
uint16_t FAULT_Position, FAULT_OldPosition = 0xFFFFu;
// 0xFF is no possible count of the ten entries, so writing it forces the list to be redrawn even
// when the count itself did not change.
uint8_t FAULT_NOfEvents_Old = 0xFFu;
uint8_t FAULT_EraseCounter;
uint8_t FAULT_DisplayMode;
uint8_t FAULT_DetailRow;
// 0xFFFF in the display mask also means that the page is closed; opening, the back key and the
// receiver test it.
uint16_t FAULT_CallingDisplayMask = 0xFFFFu, FAULT_CallingSoftkeyMask = 0xFFFFu;
uint8_t FAULT_WSPartnerSelectedOld = 0xFFu;
// Refreshes left until the selected member is asked for its memory again.
uint8_t FAULT_WSRefresh;

namespace {

// The largest answer takes 1 + 1 + v + 4 + 2 + 364 + 1 + 10 * 26 = 633 + v bytes, so 648 holds a
// version of up to 15 characters. A longer version, more entries or longer names need more room
// here.
constexpr uint16_t kAnswerRoom = 648;
constexpr uint8_t kAckNegative = 1, kAckCannotRespond = 3;
constexpr uint16_t kBlockBytes = sizeof(Fault_Entries);

void ack(uint8_t partner, uint8_t control) {
  FAULTS_Bridge().send_acknowledge(ISO_Application.SA_Value, FAULTS_Partners().partner_address(partner),
                                   FAULTS_Partners().partner_bus(partner), control, ISOBUS_PGN_PROPRIETARY_A);
}

// Objects of the fault page (diagnostic pool).
constexpr uint16_t kRowPointer = 62552, kRow = 61973, kRowNumber = 61807, kRowName = 61677, kRowFill = 60059;
// These are the IDs of the first row; row k uses the ID plus k. The day objects are 61817 to 61821
// and the months start at 61822, so a sixth row would run into the next group.
constexpr uint16_t kRowDay = 61817, kRowMonth = 61822, kRowYear = 61827, kRowHour = 61832, kRowMinute = 61837,
                   kRowSecond = 61842, kRowEnv1 = 61682, kRowEnv2 = 61906;
constexpr uint16_t kPositionNumber = 61852, kCountNumber = 61853, kCountBox = 60288;
constexpr uint16_t kArrowUp = 60545, kArrowDown = 60546, kList = 60542, kListHeader = 60354, kDetails = 60371;
constexpr uint16_t kEraseKeyBox = 60529, kExportKeyBox = 60551, kVersion = 60888, kStartups = 61847;
// The keys' labels, shown where the keys act.
constexpr uint16_t kPageUpLabel = 60550, kPageDownLabel = 60557, kExportLabel = 60554, kEraseLabel = 60549;
constexpr uint16_t kDetailStatus = 61688, kDetailEnv2 = 61687, kDetailTimeStamp = 61849, kDetailStartups = 61848,
                   kDetailOccurrences = 61850, kDetailSupply = 61851, kDetailFirstDate = 61689,
                   kDetailFirstTime = 61690, kDetailPointer = 62557;
constexpr uint16_t kDetailNumberBox = 60794, kDetailNameBox = 60274, kDetailTimeBox = 60355, kDetailEnvBox = 60799;
constexpr uint16_t kFontSynchronised = 60090, kFontLocal = 60087; // small grey, small black
constexpr uint8_t kAttrFont = 4;                                  // font attributes of output strings and numbers
constexpr uint8_t kFillWithColour = 2;
constexpr uint8_t kReleased = 0, kPressed = 1, kHeld = 2;

// The reference is to the live memory, so a caller that needs one consistent record copies it
// first.
const Fault_Entries& shown_entries() { return FAULT_WSPartnerSelected == 0u ? Faults : FAULT_WSFaults; }
const char* shown_name(uint8_t i) { return FAULT_WSPartnerSelected == 0u ? FAULT_Name[i] : FAULT_WSName[i]; }

// The memory index of the pos-th entry in use.
uint8_t used_entry(uint16_t pos) {
  const Fault_Entries& m = shown_entries();
  // pos is counted down on used entries alone, because the ID test stops the expression before the
  // decrement. With entries 0, 2 and 3 in use and pos 1, entry 0 lowers pos to 0, entry 1 is
  // passed over and 2 is returned.
  for (uint8_t i = 0; i < NUMBER_OF_FAULT_ENTRIES; ++i)
    if (m.Entries[i].ID != 0u && pos-- == 0u) return i;
  // Reached when fewer entries are in use than pos asks for, for example after the memory shrank
  // since the caller's check; the index still stays inside the array.
  return 0;
}

void show_text(uint16_t object, const char* text) {
  (void)FAULTS_Terminal().change_string_value(object, text, uint16_t(strlen(text)));
}

void show_hex(uint16_t object, uint32_t value) {
  char t[12];
  snprintf(t, sizeof t, "%08lx", static_cast<unsigned long>(value));
  show_text(object, t);
}

void show_id_and_name(uint16_t object, uint16_t id, const char* name) {
  char t[8 + FAULT_NAME_SIZE];
  // The name may lack a terminator, so its length is bounded here and handed to the format as the
  // precision. The longest text is 4 + 1 + 25 characters and its terminator, 30 bytes of the 33.
  const int len = int(strnlen(name, FAULT_NAME_SIZE));
  if (len)
    snprintf(t, sizeof t, "%04x-%.*s", unsigned(id), len, name);
  else
    snprintf(t, sizeof t, "%04x", unsigned(id));
  show_text(object, t);
}

void show_status_colour(uint16_t fill, uint8_t status) {
  // A status outside the three named ones, FAULT_ENTRY_RESET_RECORD included, takes the last
  // colour.
  const uint8_t colour = status == FAULT_ENTRY_SET             ? 12u
                         : status == FAULT_ENTRY_RESTORED      ? 214u
                         : status == FAULT_ENTRY_SET_AND_RESET ? 10u
                                                               : 7u;
  (void)FAULTS_Terminal().change_fill_attributes(fill, kFillWithColour, colour, 0xFFFFu);
}

struct Civil {
  uint32_t year;
  uint8_t month, day, hour, minute, second;
};

// Seconds since 1970 as a calendar date and time (proleptic Gregorian).
Civil civil(uint32_t t) {
  Civil c{};
  const uint32_t days = t / 86400u, rest = t % 86400u;
  c.hour = uint8_t(rest / 3600u);
  c.minute = uint8_t(rest / 60u % 60u);
  c.second = uint8_t(rest % 60u);
  // Days are counted from 1 March of year 0, which lies 719468 days before 1970-01-01, so that a
  // leap day is the last day of its year. An era is 400 years or 146097 days, and doe is the day
  // within it.
  const uint32_t z = days + 719468u, era = z / 146097u, doe = z - era * 146097u;
  // The divisions take out the leap days before dividing by 365. For 2000-02-29 days is 11016, z
  // 730484, era 4 and doe 146096, which gives (146096 - 100 + 4 - 1) / 365 = 399; without the last
  // term it would be 400, a year too far.
  const uint32_t yoe = (doe - doe / 1460u + doe / 36524u - doe / 146096u) / 365u;
  // doy counts from 1 March and mp is the month with March as 0; five months from March span 153
  // days. In the example doy is 146096 - 145731 = 365 and mp is 1827 / 153 = 11.
  const uint32_t doy = doe - (365u * yoe + yoe / 4u - yoe / 100u), mp = (5u * doy + 2u) / 153u;
  // The days before month mp are subtracted: 365 - 1685 / 5 + 1 = 29 in the example.
  c.day = uint8_t(doy - (153u * mp + 2u) / 5u + 1u);
  // mp 0 to 9 are March to December, 10 and 11 are January and February; 11 gives month 2.
  c.month = uint8_t(mp < 10u ? mp + 3u : mp - 9u);
  // January and February close a year that began in March, so they belong to the next calendar
  // year: 399 + 1600 + 1 = 2000.
  c.year = yoe + era * 400u + (c.month <= 2u ? 1u : 0u);
  return c;
}

// What the list rows were drawn from, one signature a row (0 nothing),
// whether each row's pointer shows it (2: not known), the font of its
// time, and the rows still to draw.
uint32_t g_row_drawn[FAULT_ROWS];
uint8_t g_row_shown[FAULT_ROWS] = {2, 2, 2, 2, 2};
uint8_t g_row_font[FAULT_ROWS];
uint16_t g_rows_position;
// Bit k stands for row k. FAULT_DisplayFaultData sets the bits and draw_next_row takes them away
// one at a time.
uint8_t g_rows_pending;

void show_time(uint8_t k, uint32_t time, uint8_t flags) {
  const Civil c = civil(time);
  const uint16_t font = (flags & 1u) ? kFontSynchronised : kFontLocal;
  const uint16_t objects[6] = {kRowDay, kRowMonth, kRowYear, kRowHour, kRowMinute, kRowSecond};
  // The year is shown as its distance from 2000; an earlier one, such as 1970 from a clock without
  // a date, is shown as 0.
  const uint32_t values[6] = {c.day, c.month, c.year >= 2000u ? c.year - 2000u : 0u, c.hour, c.minute, c.second};
  // The low bytes of the two font IDs differ and neither is 0, so one byte tells them apart and 0
  // means not known. Sending the font only on a change saves six commands a row.
  const bool new_font = g_row_font[k] != uint8_t(font & 0xFFu);
  g_row_font[k] = uint8_t(font & 0xFFu);
  for (int i = 0; i < 6; ++i) {
    (void)FAULTS_Terminal().change_numeric_value(uint16_t(objects[i] + k), values[i]);
    if (new_font) (void)FAULTS_Terminal().change_attribute(uint16_t(objects[i] + k), kAttrFont, font);
  }
}

void show_ws_identity() {
  char v[FAULT_WS_VERSION_SIZE + 1];
  // The lock keeps the version and the start-up count from the same answer. The terminal commands
  // follow after it, from the copies.
  K_Task_Lock();
  memcpy(v, FAULT_WSLibraryVersion, FAULT_WS_VERSION_SIZE);
  const uint32_t startups = FAULT_WSStartupCounter;
  K_Task_Unlock();
  // A received version can fill its whole field without a terminator, hence the extra byte.
  v[FAULT_WS_VERSION_SIZE] = 0;
  show_text(kVersion, v);
  (void)FAULTS_Terminal().change_numeric_value(kStartups, startups);
}

uint32_t signature(const Fault_Entry& e, const char* name, uint16_t pos) {
  // This is the 32-bit FNV-1a hash over the record, its name and its list position. The position
  // counts because the row also shows its number: an unchanged record that moved up a place must
  // be drawn again.
  uint32_t h = 2166136261u;
  auto mix = [&h](const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 16777619u;
  };
  mix(&e, sizeof e);
  // Bytes behind the end of the name are left out, as they are not shown.
  mix(name, strnlen(name, FAULT_NAME_SIZE));
  mix(&pos, sizeof pos);
  return h | 1u; // 0: nothing drawn
}

void draw_row(uint8_t k) {
  const uint16_t pos = uint16_t(g_rows_position + k);
  if (pos >= FAULT_GetNumberOfActiveMemoryFaults()) {
    // The row disappears by pointing its object pointer at the null object 0xFFFF. Nothing is sent
    // if the row is already hidden; the unknown state 2 sends it once.
    if (g_row_shown[k] != 0u) (void)FAULTS_Terminal().change_numeric_value(uint16_t(kRowPointer + k), 0xFFFFu);
    g_row_shown[k] = 0;
    // Forgetting the signature makes the row send its contents again when an entry returns to it.
    g_row_drawn[k] = 0;
    return;
  }
  const uint8_t i = used_entry(pos);
  // Signature and drawing work from the same copies of record and name, so what is remembered as
  // drawn is what was sent, even if the fault task changes the record meanwhile.
  const Fault_Entry e = shown_entries().Entries[i];
  char name[FAULT_NAME_SIZE + 1];
  memcpy(name, shown_name(i), FAULT_NAME_SIZE);
  name[FAULT_NAME_SIZE] = 0;
  const uint32_t sig = signature(e, name, pos);
  // The pointer is handled before the signature test, because a row may have to reappear while its
  // contents are still the ones drawn last.
  if (g_row_shown[k] != 1u) (void)FAULTS_Terminal().change_numeric_value(uint16_t(kRowPointer + k), kRow + k);
  g_row_shown[k] = 1;
  if (sig == g_row_drawn[k]) return;
  g_row_drawn[k] = sig;
  (void)FAULTS_Terminal().change_numeric_value(uint16_t(kRowNumber + k), uint32_t(pos) + 1u);
  show_id_and_name(uint16_t(kRowName + k), e.ID, name);
  show_status_colour(uint16_t(kRowFill + k), e.Status);
  show_time(k, e.TimeLast, e.TimeFlags);
  show_hex(uint16_t(kRowEnv1 + k), e.Env1);
  show_hex(uint16_t(kRowEnv2 + k), e.Env2);
}

} // namespace

// Draws an entry of this ECU's memory into the objects of the first list row. The argument is a
// memory index, not a list position, and the member selection plays no part.
void FAULT_DisplayEntryInFirstRow(uint8_t p_Entry) {
  if (p_Entry >= NUMBER_OF_FAULT_ENTRIES) return;
  K_Task_Lock();
  const Fault_Entry e = Faults.Entries[p_Entry];
  char name[FAULT_NAME_SIZE + 1];
  memcpy(name, FAULT_Name[p_Entry], FAULT_NAME_SIZE);
  K_Task_Unlock();
  name[FAULT_NAME_SIZE] = 0;
  g_row_drawn[0] = 0; // the fault page draws its first row again
  // With the font not known, show_time sends the font attributes along with the values.
  g_row_font[0] = 0;
  show_id_and_name(kRowName, e.ID, name);
  show_status_colour(kRowFill, e.Status);
  show_time(0, e.TimeLast, e.TimeFlags);
  show_hex(kRowEnv1, e.Env1);
}

namespace {

// The next row still to draw; false when none is left.
bool draw_next_row() {
  for (uint8_t k = 0; k < FAULT_ROWS; ++k) {
    if (!(g_rows_pending & (1u << k))) continue;
    // The bit goes before the row is drawn, so each call uses up one row, also when draw_row finds
    // nothing to change and sends nothing.
    g_rows_pending = uint8_t(g_rows_pending & ~(1u << k));
    draw_row(k);
    return true;
  }
  return false;
}

// The fault request to the connected member of this instance.
uint8_t request_member(uint8_t instance) {
  // An instance without a connected partner gives 0xFF; no request is sent then and the result is
  // 0.
  const uint8_t partner = FAULTS_ServicePages().partner_of_instance(instance);
  return partner == 0xFFu ? 0u : FAULT_RequestWSFaults(partner);
}

} // namespace

void FAULT_ClearWSFaults(void) {
  K_Task_Lock();
  // With all IDs zero the page counts no entries, so the list stays empty until the member's
  // answer arrives.
  memset(&FAULT_WSFaults, 0, sizeof FAULT_WSFaults);
  memset(FAULT_WSName, 0, sizeof FAULT_WSName);
  memset(FAULT_WSLibraryVersion, 0, sizeof FAULT_WSLibraryVersion);
  FAULT_WSStartupCounter = 0;
  K_Task_Unlock();
}

uint8_t FAULT_GetNumberOfActiveMemoryFaults(void) {
  if (FAULT_WSPartnerSelected == 0u) return Fault_GetNumberOfInternalActiveMemoryFaults();
  uint8_t n = 0;
  // Used entries are counted wherever they stand, matching used_entry, which steps over gaps in
  // the same way.
  for (const Fault_Entry& e : FAULT_WSFaults.Entries) n += e.ID != 0u;
  return n;
}

// It must not be inlined: CALLER_ADDRESS() is meant to name the code that asked for the request,
// and that address goes into the fault raised when sending fails.
__attribute__((noinline)) uint8_t FAULT_RequestWSFaults(uint8_t partner) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return 0;
  memset(b, 0, CL_MSG_SIZE);
  _iso_frame& f = reinterpret_cast<CL_Message*>(b)->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Format = uint8_t(ISOBUS_PGN_PROPRIETARY_A >> 8);
  f.PDU_Specific = FAULTS_Partners().partner_address(partner);
  f.Priority = 7;
  f.dlc = 8;
  f._data[0] = WS_CMD_WS_FAULTS_REQUEST;
  // Unused bytes of the frame are filled with 0xFF, as is usual on ISOBUS.
  memset(f._data + 1, 0xFF, 7);
  f.Bus_ID = FAULTS_Partners().partner_bus(partner);
  f.msg_type = EXTERNAL_MESSAGE;
  // On K_OK the block belongs to the receiving task and must not be touched again; on failure it
  // is still owned here and released below.
  if (BRIDGE_SendMesgToTask(b) == K_OK) return 1;
  // The fault is set before the release because its environment word is read from the block. For a
  // member at address 0x80 the word is 0xFFCBEF80: second data byte, command, PDU format,
  // destination.
  Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller,
                 uint32_t(f._data[0]) << 16 | uint32_t(f._data[1]) << 24 | uint32_t(f.PDU_Format) << 8 |
                     f.PDU_Specific);
  k_mem_fb_release_s(&MSG_POOL, b);
  return 0;
}

void FAULT_SendWSFaults(uint8_t partner) {
  const uint16_t h = MEM_AllocMemory(kAnswerRoom);
  uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!p) {
    // A handle whose memory has no address is still given back before the request is refused.
    if (h) (void)MEM_ReleaseMemory(h);
    ack(partner, kAckNegative);
    return;
  }
  const char* version = CL_LIB_VERSION;
  const uint8_t v = uint8_t(strlen(version));
  uint32_t at = 0;
  p[at++] = WS_CMD_WS_FAULTS_FILE;
  p[at++] = v;
  memcpy(p + at, version, v);
  at += v;
  for (int i = 0; i < 4; ++i) p[at++] = uint8_t(StartupCounter >> (8 * i));
  // The block length goes low byte first: 364 is 0x016C, sent as 0x6C, 0x01. The receiver takes
  // the block only if this equals its own size, so both ends must agree on Fault_Entries.
  p[at++] = uint8_t(kBlockBytes);
  p[at++] = uint8_t(kBlockBytes >> 8);
  memcpy(p + at, &Faults, kBlockBytes);
  at += kBlockBytes;
  const uint8_t n = Fault_GetNumberOfInternalActiveMemoryFaults();
  p[at++] = n;
  // Names are sent by memory index from 0, and the receiver stores them at the same indices; that
  // ties a name to its entry.
  for (uint8_t i = 0; i < n && i < NUMBER_OF_FAULT_ENTRIES; ++i) {
    const uint8_t len = uint8_t(strnlen(FAULT_Name[i], FAULT_NAME_SIZE));
    p[at++] = len;
    memcpy(p + at, FAULT_Name[i], len);
    at += len;
  }
  // A non-zero result passes the block on with its handle, so it must not be released here. With 0
  // it is still owned here, and the member gets a different acknowledge than when no memory was to
  // be had.
  if (FAULTS_Partners().send_file(ISOBUS_PGN_PROPRIETARY_A, FAULTS_Partners().partner_address(partner),
                                  FAULTS_Partners().partner_bus(partner), at, nullptr, h,
                                  0) == 0u) { // the block's handle only: the manager frees it
    (void)MEM_ReleaseMemory(h);
    ack(partner, kAckCannotRespond);
  }
}

void FAULT_ReceiveWSFaults(uint8_t, uint16_t handle) {
  const uint8_t* p = MEM_GetMemoryBasePointer(handle);
  const uint32_t size = MEM_GetMemorySize(handle);
  // Two bytes are the least that can be read without a further check: the command and the version
  // length.
  if (!p || size < 2u || p[0] != WS_CMD_WS_FAULTS_FILE) return;
  K_Task_Lock();
  {
    // Every field is read only where the answer holds it.
    uint32_t at = 1;
    const uint8_t v = p[at++];
    if (at + v <= size) {
      memset(FAULT_WSLibraryVersion, 0, sizeof FAULT_WSLibraryVersion);
      // The version is cut to its field, but the position moves on by the full length sent, so the
      // fields behind it are still found.
      memcpy(FAULT_WSLibraryVersion, p + at, v < FAULT_WS_VERSION_SIZE ? v : FAULT_WS_VERSION_SIZE);
      at += v;
    }
    if (at + 6u <= size) {
      FAULT_WSStartupCounter =
          uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
      const uint16_t len = uint16_t(p[at + 4] | p[at + 5] << 8);
      at += 6;
      // A block of another size leaves the stored records as they were, and the position still
      // steps over it. With a 5-character version the counter starts at byte 7, the length at 11,
      // the block at 13 and the name count at 377.
      if (len == kBlockBytes && at + len <= size) memcpy(&FAULT_WSFaults, p + at, kBlockBytes);
      at += len;
      if (at < size) {
        const uint8_t n = p[at++];
        // All names are cleared first, so an answer with fewer names leaves none of the previous
        // ones behind.
        memset(FAULT_WSName, 0, sizeof FAULT_WSName);
        for (uint8_t i = 0; i < n && i < NUMBER_OF_FAULT_ENTRIES && at < size; ++i) {
          const uint8_t l = p[at++];
          // A name that would run past the end of the answer ends the reading; the names before it
          // are kept.
          if (at + l > size) break;
          memcpy(FAULT_WSName[i], p + at, l < FAULT_NAME_SIZE ? l : FAULT_NAME_SIZE);
          at += l;
        }
      }
    }
  }
  K_Task_Unlock();
  // The page shows what came, when it shows that member.
  if (FAULT_CallingDisplayMask != 0xFFFFu && FAULT_WSPartnerSelected != 0u) {
    show_ws_identity();
    // The new memory may hold as many entries as the old one, so the count is made unknown to have
    // the rows compared again.
    FAULT_NOfEvents_Old = 0xFFu;
    FAULTS_Terminal().request_display_update();
  }
}

// ------------------------------------------------------------ the fault page
uint8_t FAULT_SetReturnMaskAndActiveMemoryFaultsMask(uint16_t p_DataMask, uint16_t p_SoftkeyMask) {
  if (!FAULTS_Terminal().diag_pool_active() || !FAULTS_ServicePages().calling_mask_valid(p_DataMask) ||
      !FAULTS_ServicePages().calling_mask_valid(p_SoftkeyMask))
    return 0;
  K_Task_Lock();
  // Test and change share one lock, so opening a page that is already open cannot overwrite the
  // masks to return to; the second call gets 0.
  const bool open = FAULT_CallingDisplayMask != 0xFFFFu;
  if (!open) {
    FAULT_CallingDisplayMask = p_DataMask;
    FAULT_CallingSoftkeyMask = p_SoftkeyMask;
    FAULT_DisplayMode = FAULT_DISPLAY_TO_SHOW;
    FAULT_EraseCounter = 0;
  }
  K_Task_Unlock();
  if (open) return 0;
  FAULTS_Terminal().set_display_mask(FAULT_MASK);
  FAULTS_Terminal().set_softkey_mask(FAULT_SOFTKEY_MASK);
  FAULTS_Terminal().request_display_update();
  return 1;
}

uint8_t FAULT_HandleFaultNumericalValue(uint16_t p_Object, uint32_t p_Value) {
  if (p_Object != DIAG_ECU_LIST_VARIABLE && p_Object != DIAG_ECU_LIST) return 0;
  // A value beyond the instances falls back to this ECU. The display task notices the change
  // against FAULT_WSPartnerSelectedOld and does the rest.
  FAULT_WSPartnerSelected = p_Value < DIAG_WS_INSTANCES ? uint8_t(p_Value) : 0u;
  FAULTS_Terminal().request_display_update();
  return 1;
}

uint8_t FAULT_ProcessFaultButtonEvent(uint8_t p_Button, uint8_t p_Event) {
  if (p_Event != kReleased && p_Event != kPressed) return 0;
  if (p_Event != kPressed) return 1; // the press acts, its release is taken
  uint8_t handled = 0;
  K_Task_Lock();
  if (FAULT_DisplayMode == FAULT_DISPLAY_LIST && p_Button >= FAULT_SKCode_Select_Fault_1 &&
      p_Button < FAULT_SKCode_Select_Fault_1 + FAULT_ROWS) {
    const uint8_t row = uint8_t(p_Button - FAULT_SKCode_Select_Fault_1);
    // A press on an empty row is taken as handled but leaves the list open.
    if (FAULT_Position + row < FAULT_GetNumberOfActiveMemoryFaults()) {
      FAULT_DetailRow = row;
      // Only the mode is stored; the next refresh fills and shows the details.
      FAULT_DisplayMode = FAULT_DISPLAY_TO_DETAIL;
    }
    handled = 1;
  } else if (FAULT_DisplayMode == FAULT_DISPLAY_DETAIL && p_Button >= FAULT_SKCode_OK) {
    FAULT_DisplayMode = FAULT_DISPLAY_TO_SHOW;
    FAULT_OldPosition = 0xFFFFu; // the rows are drawn again
    handled = 1;
  }
  K_Task_Unlock();
  if (handled) FAULTS_Terminal().request_display_update();
  return handled;
}

uint8_t FAULT_ProcessFaultSoftkeyEvent(uint8_t p_Keycode, uint8_t p_Event) {
  if (FAULT_DisplayMode != FAULT_DISPLAY_LIST) return 0;
  if (p_Keycode == FAULT_SKCode_Erase_Memory) {
    if (FAULT_WSPartnerSelected != 0u) return 1;
    // The erase key acts by being held: any other event on it starts the count again, so held
    // events of separate presses do not add up.
    if (p_Event != kHeld) {
      FAULT_EraseCounter = 0;
      return 1;
    }
    if (++FAULT_EraseCounter >= FAULT_ERASE_HELD_EVENTS) {
      // Counting restarts at 0, so a key that stays down needs the full number of held events
      // before it erases again.
      FAULT_EraseCounter = 0;
      (void)Fault_ClearFaultMemory();
      (void)FAULTS_Terminal().control_audio(2, 440, 300, 200);
      FAULT_NOfEvents_Old = 0xFFu;
      FAULTS_Terminal().request_display_update();
    }
    return 1;
  }
  // Any other key also breaks off a started erase.
  FAULT_EraseCounter = 0;
  if (p_Event != kPressed) return 1;
  const uint8_t n = FAULT_GetNumberOfActiveMemoryFaults();
  switch (p_Keycode) {
  case FAULT_SKCode_Page_Up:
    FAULT_Position = FAULT_Position >= FAULT_ROWS ? uint16_t(FAULT_Position - FAULT_ROWS) : 0u;
    break;
  case FAULT_SKCode_Page_Down:
    // With 10 entries the position goes from 0 to 5 and stays there, since 5 + 5 is not below 10.
    // With 11 it would move on.
    if (FAULT_Position + FAULT_ROWS < n) FAULT_Position = uint16_t(FAULT_Position + FAULT_ROWS);
    break;
  case FAULT_SKCode_Backward: {
    K_Task_Lock();
    const uint16_t mask = FAULT_CallingDisplayMask, keys = FAULT_CallingSoftkeyMask;
    // Fetching the masks and marking the page closed is one step under the lock, so a second press
    // finds 0xFFFF and switches no masks.
    FAULT_CallingDisplayMask = FAULT_CallingSoftkeyMask = 0xFFFFu;
    FAULT_WSPartnerSelected = 0;
    K_Task_Unlock();
    if (mask == 0xFFFFu) return 1;
    FAULTS_Terminal().set_display_mask(mask);
    FAULTS_Terminal().set_softkey_mask(keys);
    break;
  }
  case FAULT_SKCode_Export_File:
    // This ECU's fault memory into a file on the file server (the transfer page, then this page again).
    if (FAULT_WSPartnerSelected != 0u) return 1;
    return FAULTS_FileServer().open_copy_faults_page(FAULT_MASK, FAULT_SOFTKEY_MASK);
  default:
    return 0;
  }
  FAULTS_Terminal().request_display_update();
  return 1;
}

namespace {
// The erase key (its label and its "hold") with faults in this ECU's memory
// shown; the export key (its label and its file-server mark) with this
// ECU's memory shown and a volume of the file server.
void erase_key(bool shown) {
  (void)FAULTS_Terminal().hide_show_object(kEraseLabel, shown ? 1u : 0u);
  (void)FAULTS_Terminal().hide_show_object(kEraseKeyBox, shown ? 1u : 0u);
}
void export_key(bool shown) {
  (void)FAULTS_Terminal().hide_show_object(kExportLabel, shown ? 1u : 0u);
  (void)FAULTS_Terminal().hide_show_object(kExportKeyBox, shown ? 1u : 0u);
}
} // namespace

void FAULT_DisplayPageUpDown(void) {
  const uint8_t n = FAULT_GetNumberOfActiveMemoryFaults();
  // With 7 entries, position 0 shows only the down arrow (5 < 7) and position 5 only the up arrow
  // (10 is not below 7).
  const uint8_t up = FAULT_Position >= FAULT_ROWS ? 1u : 0u, down = FAULT_Position + FAULT_ROWS < n ? 1u : 0u;
  (void)FAULTS_Terminal().hide_show_object(kArrowUp, up);
  (void)FAULTS_Terminal().hide_show_object(kArrowDown, down);
  (void)FAULTS_Terminal().hide_show_object(kPageUpLabel, up);
  (void)FAULTS_Terminal().hide_show_object(kPageDownLabel, down);
  erase_key(FAULT_WSPartnerSelected == 0u && n != 0u);
}

// The rows are drawn one a refresh, and a row only when what it shows
// changed: the terminal client queues every command, and a whole page at
// once would fill its memory.
void FAULT_DisplayFaultData(uint16_t p_Position) {
  const uint8_t n = FAULT_GetNumberOfActiveMemoryFaults();
  g_rows_position = p_Position;
  // For five rows this is 0x1F. The rows are just marked here; draw_next_row sends them.
  g_rows_pending = (1u << FAULT_ROWS) - 1u;
  (void)FAULTS_Terminal().change_numeric_value(kPositionNumber, uint32_t(p_Position) + 1u);
  (void)FAULTS_Terminal().change_numeric_value(kCountNumber, n);
  (void)FAULTS_Terminal().hide_show_object(kCountBox, n ? 1u : 0u);
}

void FAULT_DisplayAllFaultData(uint8_t p_Row) {
  const uint16_t pos = uint16_t(FAULT_Position + p_Row);
  // The memory may have shrunk between the key press and this refresh, so the row is checked
  // again; the detail objects then keep their last contents.
  if (p_Row >= FAULT_ROWS || pos >= FAULT_GetNumberOfActiveMemoryFaults()) return;
  const Fault_Entry e = shown_entries().Entries[used_entry(pos)];
  const char* status = e.Status == FAULT_ENTRY_SET             ? "SetFault"
                       : e.Status == FAULT_ENTRY_RESTORED      ? "SetFault Restored"
                       : e.Status == FAULT_ENTRY_SET_AND_RESET ? "SetFault Reset"
                                                               : "ResetFault";
  show_text(kDetailStatus, status);
  show_hex(kDetailEnv2, e.Env2);
  (void)FAULTS_Terminal().change_numeric_value(kDetailTimeStamp, e.TimeStampLast);
  (void)FAULTS_Terminal().change_numeric_value(kDetailStartups, e.StartupCounter);
  (void)FAULTS_Terminal().change_numeric_value(kDetailOccurrences, e.Occurence);
  (void)FAULTS_Terminal().change_numeric_value(kDetailSupply, e.SupplyVoltage / 100u);
  // The details show when the fault first occurred; the list row shows the last time.
  const Civil c = civil(e.TimeFirst);
  char t[16];
  snprintf(t, sizeof t, "%2u/%02u/%02u", unsigned(c.day), unsigned(c.month), unsigned(c.year % 100u));
  show_text(kDetailFirstDate, t);
  snprintf(t, sizeof t, "%2u:%02u:%02u", unsigned(c.hour), unsigned(c.minute), unsigned(c.second));
  show_text(kDetailFirstTime, t);
  (void)FAULTS_Terminal().change_numeric_value(kDetailPointer + 0u, kDetailNumberBox + p_Row);
  (void)FAULTS_Terminal().change_numeric_value(kDetailPointer + 1u, kDetailNameBox + p_Row);
  (void)FAULTS_Terminal().change_numeric_value(kDetailPointer + 2u, kDetailTimeBox + p_Row);
  (void)FAULTS_Terminal().change_numeric_value(kDetailPointer + 3u, kDetailEnvBox + p_Row);
}

// The display task's refresh, a small state machine: reset on the first call, then a change of
// selection, then the TO_SHOW or TO_DETAIL step, then at most one list row, then the repeated
// member request. The order matters, as the selection resets the position that the list part draws
// from.
void FAULT_UpdateFaultMask(uint8_t p_First) {
  if (p_First) {
    K_Task_Lock();
    FAULT_WSPartnerSelected = 0;
    // 0xFF differs from selection 0 set above, so the branch below also runs for this ECU and
    // fills in version and start-ups.
    FAULT_WSPartnerSelectedOld = 0xFFu;
    FAULT_Position = 0;
    FAULT_DisplayMode = FAULT_DISPLAY_TO_SHOW;
    K_Task_Unlock();
    memset(g_row_drawn, 0, sizeof g_row_drawn); // every row is drawn again
    memset(g_row_shown, 2, sizeof g_row_shown);
    memset(g_row_font, 0, sizeof g_row_font);
    FAULTS_ServicePages().fill_ecu_list();
    (void)FAULTS_Terminal().change_numeric_value(DIAG_ECU_LIST_VARIABLE, 0);
  }
  // Read once, so that the value compared is the value remembered; a selection made during this
  // refresh is picked up by the next.
  const uint8_t selected = FAULT_WSPartnerSelected;
  if (selected != FAULT_WSPartnerSelectedOld) {
    FAULT_WSPartnerSelectedOld = selected;
    FAULT_Position = 0;
    FAULT_OldPosition = 0xFFFFu;
    FAULT_NOfEvents_Old = 0xFFu;
    if (selected != 0u) {
      // The old member's data goes before the request is sent, so it is not shown under the new
      // selection and a quick answer is not wiped.
      FAULT_ClearWSFaults();
      show_text(kVersion, "");
      (void)FAULTS_Terminal().change_numeric_value(kStartups, 0);
      (void)request_member(selected);
      FAULT_WSRefresh = FAULT_WS_REFRESH;
      export_key(false);
      erase_key(false);
    } else {
      show_text(kVersion, CL_LIB_VERSION);
      (void)FAULTS_Terminal().change_numeric_value(kStartups, StartupCounter);
      export_key(FAULTS_Terminal().diag_pool_active() && FAULTS_FileServer().volume_active());
    }
  }
  if (FAULT_DisplayMode == FAULT_DISPLAY_TO_SHOW) {
    (void)FAULTS_Terminal().enable_object(DIAG_ECU_LIST);
    (void)FAULTS_Terminal().hide_object(kDetails);
    (void)FAULTS_Terminal().show_object(kList);
    (void)FAULTS_Terminal().show_object(kListHeader);
    if (selected == 0u) export_key(FAULTS_Terminal().diag_pool_active() && FAULTS_FileServer().volume_active());
    FAULT_OldPosition = 0xFFFFu; // the page keys and the erase key follow with the rows
    // The list block below is a separate test, so the first row is already drawn in this same
    // refresh.
    FAULT_DisplayMode = FAULT_DISPLAY_LIST;
  } else if (FAULT_DisplayMode == FAULT_DISPLAY_TO_DETAIL) {
    (void)FAULTS_Terminal().disable_object(DIAG_ECU_LIST);
    (void)FAULTS_Terminal().hide_object(kArrowUp);
    (void)FAULTS_Terminal().hide_object(kArrowDown);
    (void)FAULTS_Terminal().hide_object(kPageUpLabel);
    (void)FAULTS_Terminal().hide_object(kPageDownLabel);
    (void)FAULTS_Terminal().hide_object(kList);
    erase_key(false);
    export_key(false); // the details' keys: their OK and back only
    (void)FAULTS_Terminal().hide_object(kListHeader);
    // The detail objects are filled while still hidden and shown afterwards, so no values of the
    // previous entry appear.
    FAULT_DisplayAllFaultData(FAULT_DetailRow);
    (void)FAULTS_Terminal().show_object(kDetails);
    FAULT_DisplayMode = FAULT_DISPLAY_DETAIL;
  }
  if (FAULT_DisplayMode == FAULT_DISPLAY_LIST) {
    const uint8_t n = FAULT_GetNumberOfActiveMemoryFaults();
    if (FAULT_Position != FAULT_OldPosition || n != FAULT_NOfEvents_Old) {
      // If entries vanished under the position, it moves to the start of the last page: position 5
      // with 5 entries left becomes 4 / 5 * 5 = 0, with 6 left it stays 5.
      if (FAULT_Position >= n && n) FAULT_Position = uint16_t((n - 1u) / FAULT_ROWS * FAULT_ROWS);
      if (!n) FAULT_Position = 0;
      FAULT_OldPosition = FAULT_Position;
      FAULT_NOfEvents_Old = n;
      FAULT_DisplayFaultData(FAULT_Position);
      FAULT_DisplayPageUpDown();
    }
    // Another refresh is requested only while rows remain, so a full page takes five refreshes and
    // then the chain stops.
    if (draw_next_row() && g_rows_pending) FAULTS_Terminal().request_display_update();
  }
  // Testing the counter for 0 first keeps it from wrapping round. The repeat runs in the detail
  // view as well, and its answer comes in through FAULT_ReceiveWSFaults.
  if (selected != 0u && FAULT_WSRefresh && --FAULT_WSRefresh == 0u) {
    (void)request_member(selected);
    FAULT_WSRefresh = FAULT_WS_REFRESH;
  }
}
