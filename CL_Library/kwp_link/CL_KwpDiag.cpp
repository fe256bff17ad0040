// The runtime's diagnostic commands, reached through the diagnostic link
// (CL_KWPLink.cpp) for service 0x31 with local identifiers 0xD1-0xD9,
// 0xEF, 0xF0-0xF2 and 0xF8. Each command reads its request in place and
// writes its answer over it (multi-byte numbers least significant byte
// first); 1 answered, 0 refused (the server then answers 7F 31 11).
//
// Concurrency: runs in the KWP task and reads the runtime's tables (channel
// images, function tables, fault dictionary, data tables) without their
// locks; the ring, fault and data services called take their own.
#include "CL_KwpDiag.h"

#include <stdio.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_AuxControl.h"
#include "CL_Bip.h"
#include "CL_Bridge.h"
#include "CL_Crc.h"
#include "CL_DiagSection.h"
#include "CL_DiagStored.h"
#include "CL_Fault.h"
#include "CL_FaultMemory.h"
#include "CL_ForeignEcu.h"
#include "CL_Hard.h"
#include "CL_KWPLink.h"
#include "CL_DataViewer.h"
#include "CL_KWPLinkHooks.h"
#include "CL_Log.h"
#include "CL_Memory.h"
#include "CL_Ring.h"
#include "CL_Service.h"
#include "adc.h"
#include "connector.h"

// The names of the application's data items that the data-name command
// lists: the images name none (an empty list).
const DiagDataName* Diag_pDataName = nullptr;
// Read by KwpDiag_ReadDataNames only when the pointer above is set, so a table and its row count
// have to be set together.
uint16_t Diag_DataNameCurrentNumber = 0;
// The extern gives this constant external linkage, which a plain const at namespace scope would
// not have. The data-name command cuts names to this length and reports it plus 2 as the entry
// size.
extern const uint8_t Diag_DataNameMaxLength = 32;

// The three tables are indexed by pin_index(): connector 1 fills 0 to 63, connector 2 fills 64 to
// 127. A value is a channel number counted from 1, and 0 means the pin has no such channel.
// KwpDiag_PinToChannel() rebuilds them for each pin command.
uint8_t Pin_to_Channel_LS[192];
uint8_t Pin_to_Channel_HS[192];
uint8_t Pin_to_Channel_Input[192];

namespace {

constexpr uint8_t kAllPins = 0xFF;
// Limit on the request bytes scanned, not on the pins found: a pin sent in the two-byte form uses
// up two of them.
constexpr uint16_t kMaxPinCodes = 125;
// Two identifier bytes plus the longest name; the terminating zero is not counted in the entry
// size told to the tester.
constexpr uint8_t kFunctionNameEntry = DiagStringFctMaxLength + 2;
constexpr uint8_t kFaultNameEntry = 27;
// A function table with this many rows or more is refused outright, so the largest one answered
// has 509 rows, 4072 bytes.
constexpr uint16_t kMaxFunctions = 510;
constexpr uint16_t kValueBuffer = 4096;
constexpr uint16_t kRestartDelayMs = 2000;
constexpr uint16_t kRestartReason = 9;

// Command identifiers.
enum : uint16_t {
  // A command number counts only together with its local identifier: 0x0103 is answered under 0xF0
  // and 0x0104 under 0xF2, and the same number under the other identifier is refused.
  kCmdFaultFile = 0x0003,
  kCmdReadParameters = 0x0103,
  kCmdWriteParameters = 0x0104,
  kCmdInjectFunctions = 0x0201,
  kCmdEndFunctions = 0x0202,
  kCmdInjectPins = 0x0203,
  kCmdEndPins = 0x0204,
  kCmdInjectInputs = 0x0205,
  kCmdEndInputs = 0x0206,
  kCmdFunctionNames = 0x03D9,
  kCmdFaultNames = 0x03DA,
  kCmdPlatformInfo = 0x03DB,
  kCmdWorkingSetInfo = 0x03DC,
  kCmdExternalConfig = 0x03DD,
  kCmdInputValues = 0x04D4,
  kCmdDataNames = 0x0500,
  kCmdDataConfig = 0x0501,
  kCmdDataValues = 0x0502,
  kCmdClearRing = 0xFFF0,
  kCmdRestart = 0xFFFA,
};

// Stores the low 16 bits and drops the rest: 0x12345 is written as 45 23.
void wr16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Assembled byte by byte, so the field may lie at an odd address in the request.
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// ---------------------------------------------------------------- pins
uint8_t pin_index(uint8_t connector, uint8_t position) { return uint8_t((connector - 1u) * 64u + position); }

// A pin of a request: connector 1 or 2 and contact position (0-based).
struct Pin {
  uint8_t connector;
  uint8_t position;
};

// The pins a request names, in order: every contact of connectors 1 and 2
// for the single byte 0xFF, else the pin codes (a code with connector bits
// 0 takes its connector from the next byte; codes of connector 0 or 3 or
// beyond the connector's contacts are skipped).
uint16_t pins_of(const uint8_t* req, uint16_t n, Pin* out, uint16_t room) {
  uint16_t count = 0;
  // 0xFF means every contact only when it is the whole request. Inside a longer list its upper
  // bits give connector 3 and it is skipped.
  if (n == 1 && req[0] == kAllPins) {
    for (uint8_t c = 1; c <= 2; ++c)
      for (uint8_t k = 0; k < HW_Connector[c] && count < room; ++k) out[count++] = {c, k};
    return count;
  }
  if (n > kMaxPinCodes) n = kMaxPinCodes;
  for (uint16_t i = 0; i < n && count < room; ++i) {
    // The upper two bits are the connector and the lower six the contact, counted from 1: 0x45 is
    // connector 1, contact 5, stored as position 4.
    uint8_t connector = req[i] >> 6;
    const uint8_t contact = req[i] & 0x3Fu;
    // The two-byte form: 05 02 is contact 5 of connector 2. The increment consumes the connector
    // byte, which would otherwise be read as a pin code of its own. A code of this form in the
    // last byte keeps connector 0 and is dropped below.
    if (connector == 0 && i + 1 < n) connector = req[++i];
    if (connector < 1 || connector > 2 || contact < 1 || contact > HW_Connector[connector]) continue;
    out[count++] = {connector, uint8_t(contact - 1u)};
  }
  return count;
}

// Reverses the one-byte request form: connector 2, position 4 gives 0x85. A pin requested in the
// two-byte form is therefore also answered in the one-byte form.
uint8_t pin_code(const Pin& p) { return uint8_t(p.connector << 6 | (p.position + 1u)); }

uint32_t reading(uint8_t connector, uint8_t position, uint8_t function) {
  // 0xFFFF stands for "no reading" in the result, both for a pin without this function and for a
  // negative converter result. Callers then leave the value out of the record.
  const uint32_t ch = convert_contact2portpin(connector, position, function);
  if (ch == 0xFFFFFFFFu) return 0xFFFFu;
  const int32_t v = get_adc(ch);
  return v < 0 ? 0xFFFFu : uint32_t(v) & 0xFFFFu;
}

bool output_on(const OutputChannel& o) {
  // With bit 7 of AccessRight set, its lower seven bits are the data value that counts as on: for
  // 0x81, data 1 is on and data 2 is off. Without that bit, nonzero data is on. Bit 7 of the data
  // is ignored either way.
  const uint8_t on = o.Data & 0x7Fu, right = o.AccessRight;
  return (right & 0x80u) ? on == (right & 0x7Fu) : on != 0;
}

// One output's value record part: (flag, value) for the image, (flag << 1,
// injected) while its injection is active.
uint16_t output_value(uint8_t* out, uint8_t* flags, uint8_t flag, uint8_t channel) {
  // Channel numbers start at 1 while HW_OutChannel starts at 0, so channel 0 has to leave here
  // before the subtraction.
  if (!channel) return 0;
  const OutputChannel& o = HW_OutChannel[channel - 1u];
  uint16_t n = 0;
  // An image of zero takes no bytes and leaves its flag clear, so in the record it looks the same
  // as a missing channel.
  if (o.Data) {
    const uint16_t kind = o.PortDef & PORT_TYPE;
    // PWM and current outputs report their raw data; other kinds are reduced to 1 for on and 0 for
    // off.
    wr16(out + n, kind == PORT_TYPE_PWM_OUT || kind == PORT_TYPE_CURRENT_OUT ? o.Data : (output_on(o) ? 1u : 0u));
    *flags |= flag;
    n += 2;
  }
  // Bit 7 of InjectCtrl marks an active injection. The injected value follows the image value, so
  // both can appear for one output.
  if (o.InjectCtrl & 0x80u) {
    wr16(out + n, o.InjectData);
    *flags |= uint8_t(flag << 1);
    n += 2;
  }
  return n;
}

// The first two kinds have fixed records of 7 bytes. A value record has a variable length that the
// tester works out from its flag byte.
enum PinRecord { kCapabilities, kConfiguration, kValue };

// Reads the pin list from p, builds the records in a separate buffer and copies them over the
// request at the end. An empty request is refused, but a request whose codes are all skipped is
// answered with no data.
uint8_t pin_records(PinRecord kind, uint8_t* p, uint16_t in, uint16_t max, uint16_t* size) {
  if (in == 0) return 0;
  KwpDiag_PinToChannel();
  // Static, like the record buffer below, so two calls must not overlap; this holds as long as the
  // commands run in one task.
  static Pin pins[128];
  const bool all = in == 1 && p[0] == kAllPins;
  const uint16_t count = pins_of(p, in, pins, 128);
  // The longest value record is 22 bytes: 2 for code and flags, 8 for the input, 4 for each of the
  // two outputs and 2 for each of the two readings. A new field must keep it within the 24
  // reserved per pin.
  static uint8_t rec[128 * 24];
  uint16_t n = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const Pin& pin = pins[i];
    const uint8_t idx = pin_index(pin.connector, pin.position);
    const uint8_t ic = Pin_to_Channel_Input[idx], ls = Pin_to_Channel_LS[idx], hs = Pin_to_Channel_HS[idx];
    uint8_t* r = rec + n;
    r[0] = pin_code(pin);
    if (kind == kCapabilities) {
      // Stays 0 when the pin has no input channel, so the record keeps its fixed length.
      uint8_t cap = 0;
      if (ic) HW_GetInputChannelData(ic, nullptr, nullptr, &cap);
      r[1] = cap;
      // HW_OutputChannelTable is indexed by the channel number itself, unlike HW_InpChannel and
      // HW_OutChannel, which need the number less one.
      r[2] = ls ? uint8_t(HW_OutputChannelTable[ls].Func) : 0;
      r[3] = hs ? uint8_t(HW_OutputChannelTable[hs].Func) : 0;
      r[4] = ic, r[5] = ls, r[6] = hs;
      n += 7;
    } else if (kind == kConfiguration) {
      wr16(r + 1, ic ? HW_InpChannel[ic - 1u].PortDef : 0u);
      wr16(r + 3, ls ? HW_OutChannel[ls - 1u].PortDef : 0u);
      wr16(r + 5, hs ? HW_OutChannel[hs - 1u].PortDef : 0u);
      n += 7;
    } else {
      // Each flag bit announces one value, and the values follow in bit order from 0x01 to 0x80.
      // The input values take 4 bytes, the others 2. Reordering the blocks below would make the
      // tester misread the record.
      uint8_t flags = 0;
      uint16_t k = 2;
      if (ic) {
        const InputChannel& c = HW_InpChannel[ic - 1u];
        // As with the outputs, a zero image is left out and only its clear flag shows it.
        if (c.Data.sValue) {
          memcpy(r + k, &c.Data.sValue, 4);
          flags |= 0x01u;
          k += 4;
        }
        if (c.InjectCtrl & 0x80u) {
          memcpy(r + k, &c.InjectData.sValue, 4);
          flags |= 0x02u;
          k += 4;
        }
      }
      // The call sets 0x04 for the image and 0x08 for an injection; the next one uses 0x10 and
      // 0x20 in the same way.
      k += output_value(r + k, &flags, 0x04u, ls);
      k += output_value(r + k, &flags, 0x10u, hs);
      const uint8_t pos = pin.position;
      // Positions count from 0, so this leaves contacts 33 and 42 without the reading.
      if (pos != 32 && pos != 41) {
        const uint32_t v = reading(pin.connector, pos, e_connector_func_ai_con);
        if (v != 0xFFFFu) {
          wr16(r + k, v);
          flags |= 0x40u;
          k += 2;
        }
      }
      // The source depends on the request. When every pin is asked for, an output found in the HS
      // table reports its stored CurrentValue and other pins are read from the converter. For a
      // list of pins the converter is always used, except at position 28, which gives no current.
      uint32_t current = 0xFFFFu;
      if (all)
        current = hs ? HW_OutChannel[hs - 1u].CurrentValue : reading(pin.connector, pos, e_connector_func_ai_cs_int);
      else if (pos != 28)
        current = reading(pin.connector, pos, e_connector_func_ai_cs_int);
      if (current != 0xFFFFu) {
        wr16(r + k, current);
        flags |= 0x80u;
        k += 2;
      }
      // Written last because the flags are complete only after every value has been tried.
      r[1] = flags;
      n = uint16_t(n + k);
    }
  }
  // The request is still untouched here, so an answer that is too long is refused whole and not
  // cut in the middle of a record.
  if (n > max) return 0;
  memcpy(p, rec, n);
  *size = n;
  return 1;
}

// ---------------------------------------------------------------- names
// The name-list answer: 7-byte header, then entries of identifier and
// zero-terminated name while the room lasts.
template <typename Row>
uint8_t name_list(uint8_t* p, uint16_t in, uint16_t max, uint16_t* size, uint8_t entry, uint16_t table, uint16_t extra,
                  uint8_t name_max, Row row) {
  // The request is the number of names wanted and the table row to start from. The answer header
  // holds the number sent, the row to continue from, the entry size and the row count of the
  // table.
  if (in != 4 || max < 7) return 0;
  const uint16_t want = rd16(p), start = rd16(p + 2);
  p[4] = entry;
  wr16(p + 5, table);
  *size = 7;
  // A request for no names is a query of the table size: its first four bytes go back unchanged
  // with entry size and row count behind them.
  if (want == 0) return 1;
  // A start row behind the end is answered, not refused: no names, and 0xFFFF as the sign that the
  // list is finished.
  if (start >= table) {
    wr16(p, 0);
    wr16(p + 2, 0xFFFFu);
    return 1;
  }
  uint16_t out = 0, at = 7, i = start;
  // The extra count raises the limit: with 10 names wanted and an extra of 1, up to 11 are sent.
  for (; i < table && out < want + extra; ++i) {
    uint16_t id;
    const char* name = row(i, &id);
    // A skipped row is not counted as sent but still advances the row number. The tester must
    // continue from the returned row and not from its start plus the names received.
    if (!name) continue;
    const size_t len = strnlen(name, name_max);
    // An entry is its identifier, the name and a zero, so a 5-letter name needs 8 bytes and still
    // fits at offset 92 of 100. Leaving before the row number advances makes this row the first of
    // the next request.
    if (at + 2u + len + 1u > max) break;
    wr16(p + at, id);
    memcpy(p + at + 2, name, len);
    p[at + 2 + len] = 0;
    at = uint16_t(at + 3u + len);
    ++out;
  }
  wr16(p, out);
  // The header's first four bytes are overwritten only now, after both request fields were read
  // from them.
  wr16(p + 2, i >= table ? 0xFFFFu : i);
  *size = at;
  return 1;
}

// ---------------------------------------------------------------- function tables
uint8_t function_config(const FunctionConfig* t, uint16_t count, uint8_t* p, uint16_t max, uint16_t* size) {
  // A missing table is refused, while an existing one with no rows gives an empty answer.
  if (!t || count >= kMaxFunctions) return 0;
  *size = 0;
  if (8u * count > max) return 1; // no room: an empty answer
  for (uint16_t i = 0; i < count; ++i) {
    wr16(p + 8 * i, t[i].FctId);
    wr16(p + 8 * i + 2, t[i].PortDef1);
    wr16(p + 8 * i + 4, t[i].PortDef2);
    wr16(p + 8 * i + 6, t[i].PortDef3);
  }
  *size = uint16_t(8u * count);
  return 1;
}

// ---------------------------------------------------------------- rings
uint8_t ring_of(uint16_t id, bool clear) {
  switch (id) {
  case 1:
    return LOG_RingBuffer;
  case 2:
    return Fault_RingBuffer;
  case 3:
    return DIAG_ConfigFile;
  case 4:
    return AUX_RingId;
  default:
    break;
  }
  // The identifiers below can be cleared but not read or written through the ring commands, which
  // pass false here.
  if (!clear) return RING_NO_RING;
  if (id == 5) return DIAG_FunctionRingBuffer;
  if (id == 6) return HW_ExtFctRingBuffer;
  // Identifier 9 is section 0 and 14 is section 5; the range check keeps the index inside those
  // six entries.
  if (id >= 9 && id <= 14) return DIAG_SectionRingBuffer[id - 9];
  return RING_NO_RING;
}

// ---------------------------------------------------------------- identity
// A length byte and `text` (at most 255 bytes, `room` bytes of answer left).
uint16_t put_text(uint8_t* out, const char* text, uint16_t room) {
  // With no room left not even the length byte may be written, and the caller's position stays
  // where it is.
  if (room == 0) return 0;
  size_t n = text ? strlen(text) : 0;
  if (n > 255u) n = 255u;
  // The length byte counts against the room: with 10 bytes left, a 12-letter text is cut to 9
  // letters and the result is 10.
  if (n + 1u > room) n = room - 1u;
  out[0] = uint8_t(n);
  memcpy(out + 1, text, n);
  return uint16_t(n + 1u);
}

// Sections 0 and 1 do not count here; one later section with working memory is enough.
bool any_section_from_2() {
  for (uint8_t i = 2; i < DIAG_SECTION_COUNT; ++i)
    if (ISO_Application.Config_Data.arSection[i].pWorkingMemory) return true;
  return false;
}

} // namespace

// ---------------------------------------------------------------- pin tables
void KwpDiag_PinToChannel(void) {
  // Cleared first so that a pin whose channel has moved away does not keep its old number.
  memset(Pin_to_Channel_LS, 0, sizeof Pin_to_Channel_LS);
  memset(Pin_to_Channel_HS, 0, sizeof Pin_to_Channel_HS);
  memset(Pin_to_Channel_Input, 0, sizeof Pin_to_Channel_Input);
  // Starts at 1 because 0 means "no channel" in the tables. HW_CHANNELS has to stay below 255, or
  // the 8-bit counter would wrap and the loop never end. If two channels share a pin, the higher
  // number remains.
  for (uint8_t ch = 1; ch <= HW_CHANNELS; ++ch) {
    const HW_ChannelAccess& r = HW_OutputChannelTable[ch];
    // Keeps the index within 0 to 127; a channel on another connector does not appear in the
    // tables.
    if (r.Conn < 1 || r.Conn > 2 || r.Pin >= 64) continue;
    // A channel with both LS and HS functions is entered in the LS table only.
    if (r.Func & (HW_LS_STATIC_OUT | HW_LS_PWM_OUT))
      Pin_to_Channel_LS[pin_index(r.Conn, r.Pin)] = ch;
    else if (r.Func & (HW_HS_STATIC_OUT | HW_HS_PWM_OUT))
      Pin_to_Channel_HS[pin_index(r.Conn, r.Pin)] = ch;
  }
  for (uint8_t ch = 1; ch <= HW_CHANNELS; ++ch) {
    // Preset so that a channel for which the call fills in nothing fails the test below.
    uint8_t conn = 0xFF, pin = 0xFF, cap = 0;
    HW_GetInputChannelData(ch, &conn, &pin, &cap);
    if (cap && conn >= 1 && conn <= 2 && pin < 64) Pin_to_Channel_Input[pin_index(conn, pin)] = ch;
  }
}

uint8_t KwpDiag_ReadPinCapabilities(uint8_t* p, uint16_t in, uint16_t max, uint16_t* size) {
  return pin_records(kCapabilities, p, in, max, size);
}
uint8_t KwpDiag_ReadPinConfig(uint8_t* p, uint16_t in, uint16_t max, uint16_t* size) {
  return pin_records(kConfiguration, p, in, max, size);
}
uint8_t KwpDiag_ReadPinValue(uint8_t* p, uint16_t in, uint16_t max, uint16_t* size) {
  return pin_records(kValue, p, in, max, size);
}

uint8_t KwpDiag_ReadLocalFctConfig(uint8_t* p, uint16_t, uint16_t max, uint16_t* size) {
  return function_config(HW_pAppFunctions, HW_NumOfAppFunctions, p, max, size);
}
uint8_t KwpDiag_ReadExternalFctConfig(uint8_t* p, uint16_t, uint16_t max, uint16_t* size) {
  return function_config(HW_pExtFunctions, HW_NumOfExtFunctions, p, max, size);
}

uint8_t KwpDiag_ReadFctState(uint8_t* p, uint16_t, uint16_t max, uint16_t* size) {
  // The bitmap is sent whole or refused; there is no partial answer.
  if (max < FUNCTION_BITMAP_BYTES) return 0;
  memcpy(p, HW_FctStateTable, FUNCTION_BITMAP_BYTES);
  *size = FUNCTION_BITMAP_BYTES;
  return 1;
}

// ---------------------------------------------------------------- fault memory
uint8_t KwpDiag_ClearFaultMemory(uint8_t*, uint16_t, uint16_t, uint16_t* size) {
  // The fault service reports success with 0, the opposite of the commands' own result.
  if (Fault_ClearFaultMemory() != 0) return 0;
  *size = 0;
  return 1;
}

uint8_t KwpDiag_ReadFaultMemory(uint8_t* p, uint16_t, uint16_t max, uint16_t* size) {
  // Fault_ReadFaultMemory is given no buffer size, so this array must be as large as the image it
  // writes. A result of another length is refused.
  static uint8_t memory[366];
  const uint16_t n = Fault_ReadFaultMemory(memory);
  if (n != sizeof memory || n > max) return 0;
  memcpy(p, memory, n);
  *size = n;
  return 1;
}

// ---------------------------------------------------------------- rings
uint8_t KwpDiag_ReadRingBuffer(uint8_t* p, uint16_t in, uint16_t max, uint16_t* size) {
  // The request is ring identifier, byte count, a 3-byte offset and a zero byte. The answer keeps
  // the identifier and adds the count sent, the next offset and the bytes held, 12 bytes ahead of
  // the data.
  if (in != 8 || p[7] != 0 || max < 12) return 0;
  const uint8_t ring = ring_of(rd16(p), false);
  const uint32_t want = rd16(p + 2), offset = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16;
  const int32_t held = ring == RING_NO_RING ? -1 : RING_GetDataSize(ring);
  if (held < 0) return 0;
  uint32_t n = 0;
  // An offset at or behind the end is still answered, with no data and the end mark, so a tester
  // can read on until it sees the mark.
  if (offset < uint32_t(held)) {
    n = want < uint32_t(max - 12u) ? want : uint32_t(max - 12u);
    // With 1000 bytes held, offset 900, 200 wanted and room for 500, the count drops to 100. The
    // end is then reached and the next offset becomes 0xFFFFFFFF.
    if (n > uint32_t(held) - offset) n = uint32_t(held) - offset;
    if (n && RING_ReadDirectData(ring, offset, uint16_t(n), p + 12) != 1) return 0;
    // Configuration data goes through this step before it is answered. The offset is passed along
    // because a read may start anywhere in the ring.
    if (n && ring == DIAG_ConfigFile) DIAG_BlankStoredSecretsOfRing(offset, p + 12, n);
  }
  wr32(p + 8, uint32_t(held));
  wr16(p + 2, n);
  wr32(p + 4, offset + n >= uint32_t(held) ? 0xFFFFFFFFu : offset + n);
  *size = uint16_t(12u + n);
  return 1;
}

uint8_t KwpDiag_WriteRingBuffer(uint8_t* p, uint16_t in, uint16_t max, uint16_t* size) {
  if (in <= 8 || in < 12 || p[7] != 0 || p[11] != 0 || max < 8) return 0;
  const uint8_t ring = ring_of(rd16(p), false);
  const uint16_t want = rd16(p + 2);
  const uint32_t expected = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16;
  const int32_t held = ring == RING_NO_RING ? -1 : RING_GetDataSize(ring);
  if (held < 0) return 0;
  uint16_t n = 0;
  // The tester states the size it believes the ring has, and data is appended only if that is
  // still true. After 20 bytes were added to 100, a repeat of the same request still says 100, no
  // longer matches 120 and adds nothing.
  if (uint32_t(held) == expected && want != 0 && !KWPLink_StoreWritesHeldBack()) {
    // Limited to the data that really follows the 12-byte header, whatever count the request
    // claims.
    n = want < uint16_t(in - 12u) ? want : uint16_t(in - 12u);
    // A failed append, like a size mismatch or held-back writes, is still answered: the count of 0
    // and the current size tell the tester that nothing was stored.
    if (RING_AppendData(ring, n, p + 12) != 1) n = 0;
  }
  const int32_t after = RING_GetDataSize(ring);
  wr16(p + 2, n);
  wr32(p + 4, uint32_t(after < 0 ? 0 : after));
  *size = 8;
  return 1;
}

uint8_t KwpDiag_ClearRingBuffer(uint8_t* p, uint16_t in, uint16_t, uint16_t* size) {
  if (in != 2) return 0;
  const uint16_t id = rd16(p);
  const uint8_t ring = ring_of(id, true);
  if (ring == RING_NO_RING) return 0;
  // The fault memory is cleared before its ring is erased; if that fails, the command is refused
  // with the ring not yet erased.
  if (id == 2 && Fault_ClearFaultMemory() != 0) return 0;
  if (RING_EraseData(ring) != 1) return 0;
  *size = 0;
  return 1;
}

// ---------------------------------------------------------------- names
uint8_t KwpDiag_ReadFunctionNames(uint8_t* p, uint16_t in, uint16_t max, uint16_t* size) {
  return name_list(p, in, max, size, kFunctionNameEntry, DiagStringCurrentNumber, 1, DiagStringFctMaxLength,
                   [](uint16_t i, uint16_t* id) -> const char* {
                     const FunctionString& r = arDiagString[i];
                     // Rows with identifier 0 or 0xFFFF are passed over and do not appear in the
                     // list.
                     if (r.functionId == 0 || r.functionId == 0xFFFFu) return nullptr;
                     *id = r.functionId;
                     return r.functionName;
                   });
}

uint8_t KwpDiag_ReadFaultsNames(uint8_t* p, uint16_t in, uint16_t max, uint16_t* size) {
  return name_list(p, in, max, size, kFaultNameEntry, NumberOfFaults, 0, kFaultNameEntry - 2,
                   [](uint16_t i, uint16_t* id) -> const char* {
                     const Fault_Instance* f = Fault_Dict[i];
                     if (!f || !f->pParameters) return nullptr;
                     *id = f->pParameters->ID;
                     // A fault without a name is listed with an empty one; returning null would
                     // drop its identifier from the list.
                     return f->pParameters->Name ? f->pParameters->Name : "";
                   });
}

uint8_t KwpDiag_ReadDataNames(uint8_t* p, uint16_t in, uint16_t max, uint16_t* size) {
  // Without a table the row count is 0, so a request for names ends at once with an empty list and
  // the row callback is never called.
  const uint16_t table = Diag_pDataName ? Diag_DataNameCurrentNumber : 0;
  return name_list(p, in, max, size, uint8_t(Diag_DataNameMaxLength + 2u), table, 1, Diag_DataNameMaxLength,
                   [](uint16_t i, uint16_t* id) -> const char* {
                     const DiagDataName& r = Diag_pDataName[i];
                     // Only identifiers from 0x600 (1536) are listed, the same bound from which
                     // KwpDiag_ReadDataValue asks the application for a value.
                     if (r.identifier < 0x600u || r.identifier == 0xFFFFu) return nullptr;
                     *id = r.identifier;
                     return r.name;
                   });
}

// ---------------------------------------------------------------- platform and working set
uint8_t KwpDiag_GetPlatformInfo(uint8_t* p, uint16_t, uint16_t max, uint16_t* size) {
  // Seven fixed bytes, two length bytes and the closing zero.
  if (max < 10) return 0;
  p[0] = ISO_Application.ECU_Type;
  p[1] = 0;
  const bool diag = SERVICE_IsReady(SERVICE_DIAG_READY);
  p[2] = any_section_from_2() && diag ? 1 : 0;
  p[3] = LOG_RingBuffer != RING_NO_RING ? 2 : 0;
  p[4] = SERVICE_IsReady(SERVICE_FAULT_READY) ? 1 : 0;
  p[5] = diag ? 1 : 0;
  p[6] = 1;
  uint16_t at = 7;
  char text[256];
  snprintf(text, sizeof text, "%s%s", ISO_Application.PartNumber, ISO_Application.SerialNumber);
  // One byte is held back for the closing zero. With max 10 the first text gets 2 bytes, its
  // length and one letter; the second gets none, and the zero lands in the last byte.
  at = uint16_t(at + put_text(p + at, text, uint16_t(max - at - 1u)));
  snprintf(text, sizeof text, "%s*NLX ISOLib V%u.%u.%u", ISO_Application.SoftwareVersions, 3u, 19u, 6u);
  at = uint16_t(at + put_text(p + at, text, uint16_t(max - at - 1u)));
  p[at++] = 0;
  *size = at;
  return 1;
}

uint8_t KwpDiag_GetWorkingSetInfo(uint8_t* p, uint16_t, uint16_t max, uint16_t* size) {
  const uint8_t position = ISO_Application.WS_Position;
  if (position != 1 && position != 3) return 0; // standalone or working-set master only
  // The other members connected as such, in the partner list's order.
  const _Partner* members[ADRMG_MAX_PARTNERS];
  uint8_t n = 0;
  // 0xFF asks for the first member, and the walk ends at the first index that is not below
  // ADRMG_PartnerTracked. Members not connected are left out, so n can be smaller than the working
  // set.
  for (uint8_t i = ADRMG_GetNextWorkingSetMember(0xFFu); i < ADRMG_PartnerTracked && n < ADRMG_MAX_PARTNERS;
       i = ADRMG_GetNextWorkingSetMember(i))
    if (ADRMG_Partner[i].PartnerState == PARTNER_CONNECTED) members[n++] = &ADRMG_Partner[i];
  const J1939_Descriptor& j = ISO_Application.ISO_J1939;
  const uint8_t type_len = j.TypeLength && j.TypeString ? j.TypeLength : 0;
  // Must match the writes below, which check nothing further. With a 5-byte type and 2 members it
  // is 4 + 1 + 5 + 8 + 3 + 20 + 6 = 47.
  const uint32_t need = 4u + 1u + type_len + 8u + 3u + 10u * n + 2u * (n + 1u);
  if (need > max) return 0;
  // The body is built behind a 4-byte header that is filled in last, since it holds the body's
  // length and checksum.
  uint8_t* q = p + 4;
  uint16_t at = 0;
  q[at++] = type_len;
  if (type_len) memcpy(q + at, j.TypeString, type_len);
  at = uint16_t(at + type_len);
  memcpy(q + at, &ISO_Application.ECU_Name, 8);
  at = uint16_t(at + 8);
  q[at++] = ECU_Instance;
  q[at++] = 0;
  q[at++] = n;
  for (uint8_t k = 0; k < n; ++k) {
    memcpy(q + at, &members[k]->PartnerISOName, 8);
    q[at + 8] = members[k]->Address;
    q[at + 9] = members[k]->Instance;
    at = uint16_t(at + 10);
  }
  // The type pairs begin with this unit, then follow the member order used above, so the tester
  // can match them by position.
  q[at++] = ISO_Application.ECU_Type;
  q[at++] = ISO_Application.ECU_Variant;
  for (uint8_t k = 0; k < n; ++k) {
    q[at++] = members[k]->device_type;
    q[at++] = members[k]->module_type;
  }
  wr16(p, at);
  // The checksum covers the body only, not the length in front of it.
  wr16(p + 2, CRC16_CalculateChecksum(q, at, 0));
  *size = uint16_t(at + 4u);
  return 1;
}

// ---------------------------------------------------------------- data items
uint8_t KwpDiag_ReadDataConfig(uint8_t* p, uint16_t in, uint16_t max, uint16_t* size) {
  if (in != 1 || p[0] != 0xFF) return 0;
  const uint16_t items = uint16_t(EECU_NumOfDataFunction + DV_NumOfData);
  *size = 0;
  // A list that does not fit gives an accepted but empty answer, not a refusal.
  if (3u * items > max) return 1;
  uint16_t at = 0;
  for (uint8_t i = 0; i < EECU_NumOfDataFunction; ++i, at = uint16_t(at + 3)) {
    wr16(p + at, EECU_ExchangeTable[i].identifier);
    p[at + 2] = EECU_ExchangeTable[i].data_format;
  }
  for (uint8_t i = 0; i < DV_NumOfData; ++i, at = uint16_t(at + 3)) {
    wr16(p + at, DV_RegisteredData[i].identifier);
    p[at + 2] = DV_RegisteredData[i].format;
  }
  *size = at;
  return 1;
}

namespace {

// A stored value by its format, widened to 32 bits.
uint32_t by_format(uint32_t raw, uint8_t format) {
  // Bit 7 of the format is ignored, so 0x82 is handled like 2. Format 2 keeps one byte, 4 keeps
  // two, and others pass the raw value unchanged.
  switch (format & 0x7Fu) {
  case 2:
    return raw & 0xFFu;
  case 4:
    return raw & 0xFFFFu;
  default:
    return raw;
  }
}

bool output_state(uint16_t id, uint32_t* v) {
  // The identifier is first turned into a table index. If it is not configured, the value stays
  // unset and the caller writes neither value nor flag.
  const uint16_t idx = HW_IsFunctionConfigured(id);
  if (idx == FCT_TABLE_NOT_FOUND) return false;
  *v = HW_GetConfigurableFunctionState(idx) & 1u;
  return true;
}

bool input_value(uint16_t id, uint8_t format, uint32_t* v) {
  switch (format & 0x7Fu) {
  case 2:
    // Each format asks for its own port type, so a function configured as another kind of input
    // yields no value.
    if (HW_IsInputFunctionConfigured(id, PORT_TYPE_STATIC_IN) == 0xFFFFu) return false;
    *v = HW_GetStaticState(id);
    return true;
  case 4:
    if (HW_IsInputFunctionConfigured(id, PORT_TYPE_ANA_CON_IN) == 0xFFFFu) return false;
    *v = uint32_t(HW_GetAnalogValue(id)) & 0xFFFFu;
    return true;
  case 6:
    if (HW_IsInputFunctionConfigured(id, PORT_TYPE_FREQ_IN) == 0xFFFFu) return false;
    *v = HW_GetCountingPulses(id);
    return true;
  case 7: {
    if (HW_IsInputFunctionConfigured(id, PORT_TYPE_FREQ_IN) == 0xFFFFu) return false;
    const float f = HW_GetFrequency(id);
    // The bit pattern of the float is copied, not its rounded number; the tester has to read these
    // 4 bytes as a float.
    memcpy(v, &f, 4);
    return true;
  }
  default:
    return false;
  }
}

} // namespace

uint8_t KwpDiag_ReadDataValue(uint8_t* p, uint16_t in, uint16_t max, uint16_t* size) {
  if (in != 1 || p[0] != 0xFF) return 0;
  // The answer is collected in a pool block because its length is known only at the end. From here
  // on, each way out has to release the block.
  const uint16_t h = MEM_AllocMemory(kValueBuffer);
  uint8_t* buf = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!buf) {
    if (h) MEM_ReleaseMemory(h);
    return 0;
  }
  uint16_t at = 0;
  // 11 is the longest record: identifier, flag byte and two 4-byte values. Items that might not
  // fit in the block are left out.
  for (uint8_t i = 0; i < EECU_NumOfDataFunction && at + 11u <= kValueBuffer; ++i) {
    const EECU_exchange_data_st& e = EECU_ExchangeTable[i];
    const uint16_t id = e.identifier;
    uint8_t* r = buf + at;
    wr16(r, id);
    uint8_t flags = 0;
    uint16_t k = 3;
    uint32_t v = 0;
    // An item can carry two values, the set one under flag 0x01 and the accessed one under 0x02,
    // in that order. Here 512 to 1023 comes from the exchange table, 1536 and above from the
    // application, and other identifiers give no set value.
    if (e.access_mode & (EECU_SET_DATA | EECU_MODIFICATION_REQ)) {
      bool has = false;
      if (id >= 512 && id < 1024) {
        v = by_format(e.data_value, e.data_format);
        has = true;
      } else if (id >= 1536) {
        has = EECU_GetApplicationData(i, &v) == 1;
      }
      if (has) {
        wr32(r + k, v);
        flags |= 0x01u;
        k += 4;
      }
    }
    if (e.access_mode & (EECU_READING_ACCESS | EECU_WRITING_ACCESS)) {
      bool has = false;
      const bool boolean = (e.data_format & 0x7Fu) == 2;
      // The identifier range picks the source: below 512 and from 1024 to 1535 an output state,
      // only for format 2; 512 to 1023 an input; 1536 and above the application.
      if ((id < 512 || (id >= 1024 && id < 1536)) && boolean)
        has = output_state(id, &v);
      else if (id >= 512 && id < 1024)
        has = input_value(id, e.data_format, &v);
      else if (id >= 1536)
        has = EECU_GetApplicationData(i, &v) == 1;
      if (has) {
        wr32(r + k, v);
        flags |= 0x02u;
        k += 4;
      }
    }
    r[2] = flags;
    at = uint16_t(at + k);
  }
  for (uint8_t i = 0; i < DV_NumOfData && at + 7u <= kValueBuffer; ++i) {
    const uint16_t id = DV_RegisteredData[i].identifier;
    // Viewer items below 1536 get no record here, though KwpDiag_ReadDataConfig lists them.
    if (id < 1536) continue;
    uint8_t* r = buf + at;
    wr16(r, id);
    uint32_t v = 0;
    const bool has = DV_GetApplicationData(i, &v) == 1;
    r[2] = has ? 0x04u : 0u;
    if (has) wr32(r + 3, v);
    at = uint16_t(at + (has ? 7 : 3));
  }
  // Sent whole or refused; the request is overwritten only when the length fits.
  const uint8_t ok = at <= max;
  if (ok) {
    memcpy(p, buf, at);
    *size = at;
  }
  MEM_ReleaseMemory(h);
  return ok;
}

// The collector of input-function values writes no value: refused.
uint8_t KwpDiag_ReadInputFunctionValue(uint8_t*, uint16_t, uint16_t, uint16_t*) { return 0; }

// ---------------------------------------------------------------- dispatch
namespace {
// An accepted injection command: answered without data, outputs recomputed.
uint8_t injected(uint8_t accepted, uint16_t* size) {
  // Only a result of exactly 1 counts as accepted; a refused injection returns before the outputs
  // are signalled.
  if (accepted != 1u) return 0;
  (void)HW_SignalOutputUpdateEvent();
  *size = 0;
  return 1;
}
} // namespace

uint8_t KwpDiag_ExecuteLocalRoutine(uint8_t lid, uint8_t* p, uint16_t in, uint16_t max, uint16_t* size) {
  // The order is the interface: entry 0 answers 0xD1, and 0xD6 takes entry 5, clearing the fault
  // memory. The range check below keeps the index within the table.
  static const KwpDiag_Command kRoutines[9] = {
      KwpDiag_ReadPinCapabilities, KwpDiag_ReadPinConfig,  KwpDiag_ReadPinValue,
      KwpDiag_ReadLocalFctConfig,  KwpDiag_ReadFctState,   KwpDiag_ClearFaultMemory,
      KwpDiag_ReadFaultMemory,     KwpDiag_ReadRingBuffer, KwpDiag_WriteRingBuffer,
  };
  if (!p || !size || lid < 0xD1 || lid > 0xD9) return 0;
  return kRoutines[lid - 0xD1](p, in, max, size);
}

// The kernel tracker's routines (CL_Tracker.h) work on the session's buffer
// from the service byte on: `p` follows the service and the identifier.
uint8_t KwpDiag_ExecuteTrackerCommand(uint8_t* p, uint16_t in, uint16_t max, uint16_t* size) {
  // The tracker is not told how much room there is, so this minimum is the only limit on its
  // answer.
  if (!p || !size || max < 3400u) return 0;
  // The tracker counts the service byte and the identifier in its length. They are added here and
  // taken off again afterwards, which is why a length below 2 is refused.
  uint16_t len = uint16_t(in + 2u);
  if (KWPLink_ExecuteTrackerRoutine(p - 2, &len) != 0 || len < 2u) return 0;
  *size = uint16_t(len - 2u);
  return 1;
}

uint8_t KwpDiag_ExecuteDiagnosticCommand(uint8_t lid, uint16_t cmd, uint8_t* p, uint16_t in, uint16_t max,
                                         uint16_t* size) {
  // The size is set to 0 before any handler runs, so an unknown command leaves no stale length
  // behind.
  if (!p || !size) return 0;
  *size = 0;
  if (lid == 0xF0) {
    switch (cmd) {
    case kCmdFaultFile:
      return Fault_ReadFaultFile(p, in, max, size) == KWP_OK ? 1 : 0;
    case kCmdReadParameters:
      return BIP_ReadConfigurationFileUsingKWP(p, in, max, size);
    case kCmdFunctionNames:
      return KwpDiag_ReadFunctionNames(p, in, max, size);
    case kCmdFaultNames:
      return KwpDiag_ReadFaultsNames(p, in, max, size);
    case kCmdPlatformInfo:
      return KwpDiag_GetPlatformInfo(p, in, max, size);
    case kCmdWorkingSetInfo:
      return KwpDiag_GetWorkingSetInfo(p, in, max, size);
    case kCmdExternalConfig:
      return KwpDiag_ReadExternalFctConfig(p, in, max, size);
    case kCmdInputValues:
      return KwpDiag_ReadInputFunctionValue(p, in, max, size);
    case kCmdDataNames:
      return KwpDiag_ReadDataNames(p, in, max, size);
    case kCmdDataConfig:
      return KwpDiag_ReadDataConfig(p, in, max, size);
    case kCmdDataValues:
      return KwpDiag_ReadDataValue(p, in, max, size);
    default:
      return 0;
    }
  }
  if (lid == 0xF2) {
    switch (cmd) {
    case kCmdWriteParameters:
      return BIP_WriteConfigurationFileUsingKWP(p, in, max, size);
    case kCmdClearRing:
      return KwpDiag_ClearRingBuffer(p, in, max, size);
    case kCmdRestart:
      // The restart is requested with a delay of 2000 ms and not carried out in this call's place,
      // so the function still returns its result.
      BRIDGE_InternRestartECU(kRestartDelayMs, kRestartReason, "Receive KWP command");
      return 0; // the command itself is answered negatively
    case kCmdInjectFunctions:
      return injected(HW_EvaluateFunctionStatesInjectionCommand(in, p), size);
    case kCmdInjectPins:
      return injected(HW_EvaluatePinValuesInjectionCommand(in, p), size);
    case kCmdInjectInputs:
      return injected(HW_EvaluateInputFunctionsInjectionCommand(in, p), size);
    case kCmdEndFunctions:
    case kCmdEndPins:
    case kCmdEndInputs:
      // The end commands take no data; a request that carries some is refused and the injection
      // stays active.
      if (in != 0) return 0;
      if (cmd == kCmdEndFunctions)
        HW_DeactivateFunctionStatesInjection();
      else if (cmd == kCmdEndPins)
        HW_DeactivatePinValuesInjection();
      else
        HW_DeactivateInputFunctionsInjection();
      // Ending an injection also signals the output update, so the outputs are recomputed without
      // the injected values.
      return injected(1, size);
    default:
      return 0;
    }
  }
  return 0; // 0xF1: no command; 0xF8: secured commands have no defined effect
}
