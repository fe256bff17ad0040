// The connector viewer (CL_PinViewer.h): the page image VIEWER_Mask (12
// groups of 7 rows, each object sent only when its value changed), the
// operator's keys, buttons and partner choice, the pins of this computer
// read from its channel images, and the pin-value request (0xC9) and file
// (0xC8) exchanged with a working-set member.
//
// Pin-value request bytes 2-8: bit 7 of byte 2 asks for the connector
// list, bit 6 for an explicit pin list, bits 1-4 give the number of pins;
// bit 0 of byte 2 and bytes 3-8 are one 49-bit field of seven 7-bit pin
// indexes, most significant bit first (without an explicit list: the first
// pin, the rest of the field ones). The file: 0xC8, the request's bytes
// 2-8, with the connector list the connector count and one pin count per
// connector, then 30 bytes per listed pin (VIEWER_PIN_RECORD).
//
// Context: the page runs in the display task (refresh) and the process
// task (operator events, the member's file); the member's answer in its
// process task. Concurrency: the page state is written by the process
// task's events and read by the display task's refresh; the pin list and
// the received rows change together under the kernel's task lock
// (K_Task_Lock), which the refresh takes to copy them.
#include "CL_PinViewer.h"
#include "CL_Partners.h"

#include <stdio.h>
#include <string.h>

#include "CL_Bridge.h"
#include "CL_Display.h"
#include "CL_TerminalHooks.h"
#include "CL_Fault.h"
#include "CL_Hard.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_ObjectPool.h"
#include "CL_Service.h"
#include "CL_TpManager.h"
#include "CL_VtServices.h"
#include "adc.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "connector.h"
#include "isobus_names.h"
#include "stm32f427.h" // CALLER_ADDRESS
#include "time_base.h"

// The viewer works out which pins its rows show, gathers a record per pin and sends the terminal
// the differences. Operator events change the position, filter and member under the task lock; the
// next VIEWER_UpdateMask compares these with the Old copies to decide how much to redraw. This
// computer's pins are read directly at each refresh. A member's pins take a round trip:
// VIEWER_RequestWSPinValues asks, VIEWER_ReceiveWSPinValues files the answer by row, and the
// following refresh draws it. VIEWER_PartnerPinState guards that cycle, going from idle to
// requested, to update, and back to idle once drawn.
uint16_t VIEWER_Position;
// Doubles as the redraw trigger: the paging here moves the position in steps of 7 from 0, so it
// never lands on 255 (252, then 259), and writing 255 here makes the next refresh see a moved
// view.
uint16_t VIEWER_OldPosition = 255;
uint8_t VIEWER_Mode;
// The marked pins fill the first VIEWER_NOFilteredPin entries without gaps; the entries behind
// them hold 255.
uint8_t VIEWER_FilteredPin[VIEWER_ROWS] = {255, 255, 255, 255, 255, 255, 255};
uint8_t VIEWER_NOFilteredPin;
uint8_t VIEWER_SwitchToFunction, VIEWER_OldSwitchToFunction = 255;
uint8_t VIEWER_WSPartnerSelected, VIEWER_OldWSPartnerSelected = 255;
// Connector count, then the pins of up to three connectors. A count of 0 means the member's list
// has not arrived, which gives a pin total of 0, so no row shows a pin in list mode.
uint8_t VIEWER_WSPartnerConnector[4];
uint8_t VIEWER_PartnerPinState;
uint16_t VIEWER_CallingDisplayMask = 0xFFFFu, VIEWER_CallingSoftkeyMask = 0xFFFFu;
VIEWER_Object VIEWER_Mask[VIEWER_OBJECTS];

namespace {
const VIEWER_DiagnosticsHooks* s_diagnostics; // written once at start, then only read

constexpr uint8_t kNoMember = 0xFFu;

void fill_ecu_list() {
  if (s_diagnostics) s_diagnostics->fill_ecu_list();
}
// Without registered hooks no calling mask is valid, so
// VIEWER_SetReturnMaskAndActiveConnectorViewerMask refuses to open the page; likewise no instance
// resolves to a partner.
uint8_t calling_mask_valid(uint16_t mask) { return s_diagnostics ? s_diagnostics->is_calling_mask_valid(mask) : 0u; }
uint8_t partner_of_instance(uint8_t instance) {
  return s_diagnostics ? s_diagnostics->partner_of_instance(instance) : kNoMember;
}

constexpr uint8_t kPressed = 1;
constexpr uint8_t kKeyPageUp = 1, kKeyPageDown = 2, kKeyFilter = 4, kKeyBack = 5, kKeyFunctions = 6;
// kNoValue marks an empty label, picture or analog value. kUnknown is what open_page writes as the
// last sent value, so that real contents, and kNoValue too, differ from it and get sent.
constexpr uint16_t kNoValue = 0xFFFFu, kUnknown = 0xFFFEu;
constexpr uint8_t kFree = 255;
constexpr uint8_t kFlagConnectors = 0x80, kFlagExplicit = 0x40;
constexpr uint16_t kAnswerBlock = 512;
constexpr uint8_t kAckNegative = 1, kAckCannotRespond = 3;
// The period is the pace of repeated requests; the longer timeout frees a request whose answer
// never came. Both are measured from s_request_ms.
constexpr uint32_t kRequestPeriodMs = 1000, kRequestTimeoutMs = 3000;
constexpr uint8_t kMarkerFiltered = 8, kMarkerPlain = 7; // colours of the filter marker
// Pin pictures.
constexpr uint16_t kPicLowSide = 60834, kPicHighSide = 60835, kPicBoth = 60836, kPicSwitched = 60837,
                   kPicStatic = 60838, kPicFrequency = 60839, kPicAnalog = 60840, kPicLoadCell = 60918,
                   kPicLowSidePwm = 60917, kPicSubA = 60845, kPicSubB = 60846;
constexpr uint16_t kPicUniversal[4] = {60842, 60841, 60844, 60843};
constexpr size_t kFunctionText = 48;

// One pin's channel records, as the pin-value file carries them.
struct OutRecord {
  uint16_t port = 0;
  uint8_t inject_ctrl = 0, access = 0;
  uint16_t inject_data = 0, data = 0;
  uint8_t status = 0;
  uint16_t current = 0;
};
// The defaults describe a pin with nothing on it: a port of 0 means no channel of that kind, and
// the drawing code tests exactly that.
struct PinRecord {
  uint16_t raw_analog = kNoValue;
  uint16_t in_port = 0;
  uint8_t in_data[4] = {};
  OutRecord ls, hs;
};

PinRecord s_partner_rows[VIEWER_ROWS]; // the member's pins shown, by row
// A row without a valid record is drawn with its label and number only.
bool s_partner_valid[VIEWER_ROWS];
uint32_t s_request_ms;
uint8_t s_sync; // bit 0: a member's refresh is due (VIEWER_ResetSynchro clears it)
// Last state the terminal confirmed for the table. While it is false, draw_partner treats the
// answer as the first of a new view and refreshes the boxes and function names too.
bool s_table_shown = true;

// Holds the kernel's task lock for a scope, so the early returns in the event handlers and in the
// file reception release it as well.
struct TaskLock {
  TaskLock() { K_Task_Lock(); }
  ~TaskLock() { K_Task_Unlock(); }
};

// Multi-byte values in the file go low byte first, whatever the layout of the structs: the bytes
// 34 12 (hex) read as 0x1234.
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void wr16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// One output takes 11 bytes: port 2, inject control 1, access 1, inject data 2, data 2, status 1,
// current 2. get_out must mirror these offsets.
void put_out(uint8_t* p, const OutRecord& o) {
  wr16(p, o.port);
  p[2] = o.inject_ctrl;
  p[3] = o.access;
  wr16(p + 4, o.inject_data);
  wr16(p + 6, o.data);
  p[8] = o.status;
  wr16(p + 9, o.current);
}
OutRecord get_out(const uint8_t* p) {
  OutRecord o;
  o.port = rd16(p);
  o.inject_ctrl = p[2];
  o.access = p[3];
  o.inject_data = rd16(p + 4);
  o.data = rd16(p + 6);
  o.status = p[8];
  o.current = rd16(p + 9);
  return o;
}
// Analog value, input port and four data bytes fill bytes 0-7, the low side starts at 8 and the
// high side at 8 + 11 = 19, ending at 30. The layout is shared with the other member, so a change
// here must go into get_record and into both computers.
void put_record(uint8_t* p, const PinRecord& r) {
  wr16(p, r.raw_analog);
  wr16(p + 2, r.in_port);
  memcpy(p + 4, r.in_data, 4);
  put_out(p + 8, r.ls);
  put_out(p + 19, r.hs);
}
PinRecord get_record(const uint8_t* p) {
  PinRecord r;
  r.raw_analog = rd16(p);
  r.in_port = rd16(p + 2);
  memcpy(r.in_data, p + 4, 4);
  r.ls = get_out(p + 8);
  r.hs = get_out(p + 19);
  return r;
}

// This computer's connectors: count, then pins per connector.
const uint8_t* local_connectors() { return HW_Connector; }

// Counts at most three connectors, the same limit as VIEWER_GetPinIdentifier. With {2, 40, 30} the
// total is 70 and the valid pin indexes run from 0 to 69.
uint16_t pin_total(const uint8_t* c) {
  uint16_t n = 0;
  for (uint8_t i = 1; i <= c[0] && i <= 3u; ++i) n = uint16_t(n + c[i]);
  return n;
}

OutRecord out_record(uint8_t ch) {
  OutRecord o;
  // Channel numbers start at 1, so 0 (no channel on this pin) and numbers past the table return
  // the empty record, whose port 0 reads as no output.
  if (ch < 1u || ch > HW_CHANNELS) return o;
  const OutputChannel& c = HW_OutChannel[ch - 1u];
  o.port = c.PortDef;
  o.inject_ctrl = c.InjectCtrl;
  o.access = c.AccessRight;
  o.inject_data = c.InjectData;
  o.data = c.Data;
  o.status = c.StatusState;
  o.current = c.CurrentValue;
  return o;
}

// The record of this computer's pin `pin` (index over its connectors).
PinRecord local_record(uint16_t pin) {
  // Starts as an empty record; a pin outside the connectors returns it unchanged, and each channel
  // found on the contact fills in its own part.
  PinRecord r;
  const uint16_t id = VIEWER_GetPinIdentifier(local_connectors(), pin);
  if (id == kNoValue) return r;
  // Connector n of the board's connector table is the pin tables' connector n.
  const uint8_t conn = uint8_t(id >> 8), contact = uint8_t(id);
  const uint8_t in = HW_GetInputChannel(conn, contact);
  if (in != 0u) {
    const HW_ChannelAccess* row = HW_LocalInputRow(in);
    // Only rows with an analog function are converted; for the others raw_analog stays at kNoValue
    // and draw_row hides the analog value.
    if (row && (row->Func & (HW_AI_CON | HW_AI_UNI))) {
      const uint32_t code = HW_InputPinCode(in, e_connector_func_ai);
      const int32_t v = code == 0xFFFFFFFFu ? -1 : get_adc(code);
      // A negative result leaves the value absent, and large ones are capped at 0xFFFE because
      // 0xFFFF is reserved for "no value".
      if (v >= 0) r.raw_analog = uint16_t(v > 0xFFFE ? 0xFFFE : v);
    }
    const InputChannel& c = HW_InpChannel[in - 1u];
    r.in_port = c.PortDef;
    // Copied as raw bytes because their meaning depends on the port type: input_value reads a
    // float for a frequency input and a 16-bit number for the others.
    memcpy(r.in_data, &c.Data, 4);
    if (r.in_port == 0u) r.in_port = 0; // unclaimed: no input channel
  }
  r.ls = out_record(HW_GetLSOutputChannel(conn, contact));
  r.hs = out_record(HW_GetHSOutputChannel(conn, contact));
  return r;
}

// ------------------------------------------------------------ page image
VIEWER_Object& obj(uint8_t group, uint8_t row) { return VIEWER_Mask[group * VIEWER_ROWS + row]; }

// Stages a value only; nothing reaches the terminal until send_changes compares it with the last
// one sent.
void set(uint8_t group, uint8_t row, uint16_t v) { obj(group, row).new_value = v; }

// Walks the image and sends each object whose staged value differs, using the command chosen by
// its op. Pin names are built from the identifier: 0x0205 gives connector 2 as "B" and contact 5 +
// 1 as "6", so "B6"; kNoValue gives an empty text.
void send_changes() {
  for (VIEWER_Object& o : VIEWER_Mask) {
    if (o.value == o.new_value) continue;
    uint8_t r = 0;
    switch (o.op) {
    case VIEWER_OP_NUMERIC:
      r = VT_ChangeNumericValue(o.id, o.new_value == kNoValue ? 0xFFFFu : o.new_value);
      break;
    case VIEWER_OP_BACKGROUND:
      r = VT_ChangeBackgroundColour(o.id, uint8_t(o.new_value));
      break;
    case VIEWER_OP_SHOW:
      r = VT_HideShowObject(o.id, o.new_value ? 1u : 0u);
      break;
    default: {
      char t[8] = "";
      if (o.new_value != kNoValue)
        snprintf(t, sizeof t, "%c%-u", char('A' - 1 + (o.new_value >> 8)), unsigned((o.new_value & 0xFFu) + 1u));
      r = VT_ChangeStringValue(o.id, t, uint16_t(strlen(t)));
      break;
    }
    }
    // The value counts as shown only after one of these two results. With another result the
    // difference remains, so the next refresh sends the object again.
    if (r == 1u || r == 254u) o.value = o.new_value;
  }
}

// Picks the picture from the port words. An input takes precedence over outputs on the same pin,
// and only a static input can set the second picture in sub. A pin without channels gets kNoValue.
uint16_t pin_picture(const PinRecord& p, uint16_t* sub) {
  *sub = kNoValue;
  if (p.in_port != 0u) {
    const uint16_t kind = uint16_t(p.in_port & PORT_TYPE), bits = uint16_t((p.in_port >> 7) & 3u);
    switch (kind) {
    case PORT_TYPE_STATIC_IN:
      if (p.in_port & 0x0800u) *sub = kPicSubA;
      // Tested second, so with both bits set the second sub-picture is the one shown.
      if (p.in_port & 0x1000u) *sub = kPicSubB;
      return kPicStatic;
    case PORT_TYPE_FREQ_IN:
      return kPicFrequency;
    case PORT_TYPE_ANA_CON_IN:
      return bits == 3u ? kPicLoadCell : kPicAnalog;
    default:
      // Bits 7-8 of the port choose among the four universal pictures: a port with only bit 8 of
      // the two set gives index 2, picture 60844.
      return kPicUniversal[bits];
    }
  }
  const bool ls = p.ls.port != 0u, hs = p.hs.port != 0u;
  // With both sides present, bit 7 in either port is enough for the switched picture.
  if (ls && hs) return ((p.ls.port | p.hs.port) & 0x80u) ? kPicSwitched : kPicBoth;
  if (ls) return (p.ls.port & 0x80u) ? kPicSwitched : (p.ls.port & PORT_TYPE) == 0x600u ? kPicLowSidePwm : kPicLowSide;
  if (hs) return (p.hs.port & 0x80u) ? kPicSwitched : kPicHighSide;
  return kNoValue;
}

uint16_t output_value(const OutRecord& o) {
  // Bit 7 of the inject control makes the injected value the one shown. A static output is then
  // reduced to 0 or 1 by its low 7 bits, while other types drop the top bit: 0x8064 shows as 1
  // when static and as 100 otherwise.
  const uint16_t d = (o.inject_ctrl & 0x80u) ? o.inject_data : o.data;
  return (o.port & PORT_TYPE) == PORT_TYPE_STATIC_OUT ? uint16_t((d & 0x7Fu) ? 1u : 0u) : uint16_t(d & 0x7FFFu);
}

uint16_t input_value(const PinRecord& p) {
  if ((p.in_port & PORT_TYPE) == PORT_TYPE_FREQ_IN) {
    float hz;
    memcpy(&hz, p.in_data, sizeof hz);
    // Rounded to the nearest whole number and held within 0 to 65000 so that it fits the 16-bit
    // image value: 12.5 shows as 13, and a negative reading as 0.
    return hz <= 0.0f ? 0u : hz >= 65000.0f ? 65000u : uint16_t(hz + 0.5f);
  }
  return rd16(p.in_data);
}

bool is_filtered(uint16_t pin) {
  for (uint8_t i = 0; i < VIEWER_NOFilteredPin; ++i)
    if (VIEWER_FilteredPin[i] == pin) return true;
  return false;
}

// The pin shown in `row`, 0xFFFF none.
uint16_t pin_of_row(uint8_t row, uint16_t total) {
  // In filter mode the rows follow the marked list and ignore the position and the total, so
  // callers still have to check the pin against the connectors.
  if (VIEWER_Mode == 1u) return row < VIEWER_NOFilteredPin ? VIEWER_FilteredPin[row] : kNoValue;
  const uint16_t pin = uint16_t(VIEWER_Position + row);
  return pin < total ? pin : kNoValue;
}

void draw_row(uint8_t row, uint16_t pin, const uint8_t* connectors, const PinRecord* p) {
  // Also kNoValue for a marked pin beyond the connectors, in which case the row is blanked like an
  // empty one.
  const uint16_t id = pin == kNoValue ? kNoValue : VIEWER_GetPinIdentifier(connectors, pin);
  set(VIEWER_G_LABEL, row, id);
  set(VIEWER_G_FILTER, row, id != kNoValue && is_filtered(pin) ? kMarkerFiltered : kMarkerPlain);
  set(VIEWER_G_PIN_NUMBER, row, id == kNoValue ? 0u : uint16_t(pin + 1u));
  // A pin that exists but has no record yet keeps the label, marker and number set above; only its
  // pictures and values are cleared.
  if (id == kNoValue || !p) {
    set(VIEWER_G_PIN_TYPE, row, kNoValue);
    set(VIEWER_G_INPUT_SUBTYPE, row, kNoValue);
    static const uint8_t kZero[] = {VIEWER_G_LOW_SIDE,      VIEWER_G_HIGH_SIDE,    VIEWER_G_ANALOG_VISIBLE,
                                    VIEWER_G_INPUT_PICTURE, VIEWER_G_OUTPUT_VALUE, VIEWER_G_ANALOG_VALUE,
                                    VIEWER_G_INPUT_VALUE};
    for (uint8_t g : kZero) set(g, row, 0);
    return;
  }
  uint16_t sub;
  set(VIEWER_G_PIN_TYPE, row, pin_picture(*p, &sub));
  set(VIEWER_G_INPUT_SUBTYPE, row, sub);
  set(VIEWER_G_LOW_SIDE, row, p->ls.port != 0u);
  set(VIEWER_G_HIGH_SIDE, row, p->hs.port != 0u);
  set(VIEWER_G_OUTPUT_VALUE, row, p->ls.port ? output_value(p->ls) : p->hs.port ? output_value(p->hs) : 0u);
  set(VIEWER_G_ANALOG_VISIBLE, row, p->raw_analog != kNoValue);
  set(VIEWER_G_ANALOG_VALUE, row, p->raw_analog == kNoValue ? 0u : p->raw_analog);
  set(VIEWER_G_INPUT_PICTURE, row, p->in_port != 0u);
  set(VIEWER_G_INPUT_VALUE, row, p->in_port ? input_value(*p) : 0u);
}

// Appends the names of the table's functions of `type` that use channel
// `ch` at `location`, active ones first.
void function_names(char* out, size_t room, uint16_t location, uint8_t ch, bool input) {
  if (!HW_pAppFunctions || ch == 0u) return;
  // Two passes over the table, first the functions whose state has bit 0 set, then the rest, so
  // that if the text runs full the active names are the ones kept.
  for (int active = 1; active >= 0; --active) {
    for (uint16_t i = 0; i < HW_NumOfAppFunctions; ++i) {
      const FunctionConfig& f = HW_pAppFunctions[i];
      // An identifier of 0xFFFF ends the table early, before HW_NumOfAppFunctions is reached.
      if (f.FctId == 0xFFFFu) break;
      if (((f.FctId & FUNCTION_TYPE) == FUNCTION_TYPE_INPUT) != input) continue;
      if (((HW_GetConfigurableFunctionState(i) & 1u) != 0u) != (active == 1)) continue;
      bool uses = false;
      for (uint16_t port : ports_of(f))
        uses = uses || (port != 0u && (port & PORT_LOCATION) == location && (port & PORT_INPUT_ID) == ch);
      if (!uses) continue;
      const char* name = HW_GetFunctionNameByIndex(i);
      if (!name || !name[0]) continue;
      const size_t at = strlen(out);
      // A further name needs room for the separator, one character and the terminator. With 49
      // bytes of room, a text of 45 characters still takes one more name, cut to fit, and one of
      // 46 does not.
      if (at + 3u >= room) return;
      snprintf(out + at, room - at, "%s%.*s", at ? ", " : "", int(DiagStringFctMaxLength), name);
    }
  }
}

// VIEWER_DisplayFunction: the function names of each shown row.
void display_functions(const uint8_t* connectors, const PinRecord* rows, const bool* valid, uint16_t total) {
  for (uint8_t r = 0; r < VIEWER_ROWS; ++r) {
    // The input's names come first and those of the low and high side are appended to the same
    // text, function_names adding the separators.
    char text[kFunctionText + 1] = "";
    if (pin_of_row(r, total) != kNoValue && valid[r]) {
      const PinRecord& p = rows[r];
      (void)connectors;
      if (p.in_port)
        function_names(text, sizeof text, uint16_t(p.in_port & PORT_LOCATION), uint8_t(p.in_port & 0x7Fu), true);
      const OutRecord* outs[] = {&p.ls, &p.hs};
      for (const OutRecord* o : outs)
        if (o->port)
          function_names(text, sizeof text, uint16_t(o->port & PORT_LOCATION), uint8_t(o->port & 0x7Fu), false);
    }
    (void)VT_ChangeStringValue(uint16_t(VIEWER_OBJ_FUNCTIONS + r), text, uint16_t(strlen(text)));
  }
}

// The rows' values or function names; a row without a pin shows neither.
void show_view(uint16_t total) {
  for (uint8_t r = 0; r < VIEWER_ROWS; ++r) {
    const bool present = pin_of_row(r, total) != kNoValue;
    (void)VT_HideShowObject(uint16_t(VIEWER_OBJ_FUNCTION_BOX + r), present && VIEWER_SwitchToFunction ? 1u : 0u);
    (void)VT_HideShowObject(uint16_t(VIEWER_OBJ_VALUE_BOX + r), present && !VIEWER_SwitchToFunction ? 1u : 0u);
  }
}

void show_table(bool on) {
  if (s_table_shown == on) return;
  // Recorded only when the terminal accepted the command, so a later call tries again.
  if (VT_HideShowObject(VIEWER_OBJ_TABLE, on ? 1u : 0u) == 1u) s_table_shown = on;
}

// Row values go through the change comparison at every refresh. Boxes and function names bypass it
// and are sent outright, which is why they wait for a full redraw.
void draw(const uint8_t* connectors, const PinRecord* rows, const bool* valid, bool full) {
  const uint16_t total = pin_total(connectors);
  for (uint8_t r = 0; r < VIEWER_ROWS; ++r) {
    const uint16_t pin = pin_of_row(r, total);
    draw_row(r, pin, connectors, valid[r] ? &rows[r] : nullptr);
  }
  send_changes();
  if (full) {
    show_view(total);
    if (VIEWER_SwitchToFunction) display_functions(connectors, rows, valid, total);
  }
}

void beep() { (void)VT_ControlAudio(1, 440, 200, 1000); }

void reset_filters() {
  memset(VIEWER_FilteredPin, kFree, sizeof VIEWER_FilteredPin);
  VIEWER_NOFilteredPin = 0;
  VIEWER_Mode = 0;
}

// Needed after changes that take_view does not compare, such as the filter mode and the marked
// pins: without it they would stay unseen until something else moved.
void force_redraw() { VIEWER_OldPosition = 255; }

uint16_t shown_total() {
  return VIEWER_WSPartnerSelected == 0u ? pin_total(local_connectors()) : pin_total(VIEWER_WSPartnerConnector);
}

// The 49-bit pin field of the request bytes 2-8 (b[0] = byte 2).
void put_pins(uint8_t* b, const uint16_t* pins) {
  uint64_t f = 0;
  for (uint8_t k = 0; k < VIEWER_ROWS; ++k) f |= uint64_t(pins[k] & 0x7Fu) << (42u - 7u * k);
  b[0] = uint8_t((b[0] & 0xFEu) | ((f >> 48) & 1u));
  for (uint8_t j = 1; j <= 6u; ++j) b[j] = uint8_t(f >> (8u * (6u - j)));
}
void get_pins(const uint8_t* b, uint16_t* pins, uint8_t* count) {
  const uint64_t f = uint64_t(b[0] & 1u) << 48 | uint64_t(b[1]) << 40 | uint64_t(b[2]) << 32 | uint64_t(b[3]) << 24 |
                     uint64_t(b[4]) << 16 | uint64_t(b[5]) << 8 | uint64_t(b[6]);
  uint8_t n = uint8_t((b[0] >> 1) & 0x0Fu);
  // The count has four bits and can say 15, while the callers' arrays hold VIEWER_ROWS entries, so
  // it is cut here.
  if (n > VIEWER_ROWS) n = VIEWER_ROWS;
  if (b[0] & kFlagExplicit) {
    for (uint8_t k = 0; k < n; ++k) pins[k] = uint16_t((f >> (42u - 7u * k)) & 0x7Fu);
  } else {
    const uint16_t first = uint16_t((f >> 42) & 0x7Fu);
    // Without the explicit flag only the first index counts and the rest follow on: first 18 and
    // count 3 give 18, 19, 20. They may run past the connectors, so both users check them against
    // the total.
    for (uint8_t k = 0; k < n; ++k) pins[k] = uint16_t(first + k);
  }
  *count = n;
}

// Kept out of line so that the address stored with a fault is that of this function's caller.
// Returns 1 once the bridge task has accepted the message.
__attribute__((noinline)) uint8_t send_request(uint8_t partner, const uint8_t* b) {
  const uint32_t caller = CALLER_ADDRESS();
  const uint8_t address = ADRMG_GetPartnerAddress(partner);
  CMXBlock* m = nullptr;
  // Addresses 0xFE (none claimed) and 0xFF (global) cannot name a single member, so nothing is
  // sent to them and no block is taken.
  if (address >= 0xFEu || k_mem_fb_get_s(&MSG_POOL, &m) != 0u || !m) return 0;
  memset(m->data, 0, CL_MSG_SIZE);
  _iso_frame& f = m->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = address;
  f.PDU_Format = ISOBUS_PF_PROPRIETARY_A;
  f.Priority = 7;
  f.dlc = 8;
  f._data[0] = WS_CMD_PIN_VALUES_REQUEST;
  memcpy(&f._data[1], b, 7);
  f.Bus_ID = ADRMG_GetPartnerBusIdentifier(partner);
  f.msg_type = EXTERNAL_MESSAGE;
  const uint32_t env = CL_ExtFrameFaultWord(m->data);
  // A nonzero result means the message was not taken over, so the block is still ours and goes
  // back to the pool; after a success it must not be touched here.
  if (BRIDGE_SendMesgToTask(m->data) != 0u) {
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller, env);
    k_mem_fb_release_s(&MSG_POOL, m->data);
    return 0;
  }
  return 1;
}

uint8_t partner_index(const _Partner* p) {
  if (!p) return 0xFFu;
  const ptrdiff_t i = p - ADRMG_Partner;
  return i >= 0 && i < ptrdiff_t(ADRMG_MAX_PARTNERS) ? uint8_t(i) : 0xFFu;
}

void ack(uint8_t partner, uint8_t control) {
  BRIDGE_SendAcknowledgeMessage(ISO_Application.SA_Value, ADRMG_GetPartnerAddress(partner),
                                ADRMG_GetPartnerBusIdentifier(partner), control, ISOBUS_PGN_PROPRIETARY_A);
}

// The member's refresh: a request for the rows shown.
void request_partner(uint8_t instance, bool connectors) {
  const uint8_t p = partner_of_instance(instance);
  if (p == 0xFFu) return;
  if (VIEWER_RequestWSPinValues(&ADRMG_Partner[p], connectors ? 1u : 0u, VIEWER_Mode, VIEWER_Position,
                                uint8_t(VIEWER_ROWS)))
    VIEWER_ResetSynchro();
}

} // namespace

// Turns a running pin index into connector (high byte, from 1) and contact (low byte, from 0).
// With {2, 40, 30}, pin 45 lies past the first 40, so it is contact 5 of connector 2: 0x0205. Null
// or a pin past the end gives 0xFFFF.
uint16_t VIEWER_GetPinIdentifier(const uint8_t* p_Connectors, uint16_t p_Pin) {
  if (!p_Connectors) return kNoValue;
  uint16_t first = 0;
  for (uint8_t c = 1; c <= p_Connectors[0] && c <= 3u; ++c) {
    if (p_Pin < first + p_Connectors[c]) return uint16_t(c << 8 | (p_Pin - first));
    first = uint16_t(first + p_Connectors[c]);
  }
  return kNoValue;
}

// Remembers where the back key must return to, then switches masks. When refused it returns 0 and
// leaves the stored masks untouched.
uint8_t VIEWER_SetReturnMaskAndActiveConnectorViewerMask(uint16_t p_Display, uint16_t p_Softkey) {
  if (OP_DiagResourceIsActive != 1u || !calling_mask_valid(p_Display)) return 0;
  VIEWER_CallingDisplayMask = p_Display;
  VIEWER_CallingSoftkeyMask = p_Softkey;
  DISP_SetDisplayMask(VIEWER_DATA_MASK);
  DISP_SetSoftkeyMask(VIEWER_SOFTKEY_MASK);
  return 1;
}

void VIEWER_ResetSynchro(void) {
  TaskLock lock;
  s_sync = uint8_t(s_sync & ~1u);
}

namespace {
// The page keys' labels (shown while a key has a page to turn to) as last
// shown: bit 0 up, bit 1 down, 0xFF none yet.
uint8_t s_page_keys = 0xFFu;
constexpr uint16_t kPageUpLabel = 60571, kPageDownLabel = 60572;

// Sends the labels only when the answer changes. With 20 pins, position 7 shows both keys (14 <
// 20), while position 14 shows only the up key, as 21 is past the end. In filter mode both are
// hidden.
void page_keys() {
  uint8_t keys;
  {
    TaskLock lock;
    const bool list = VIEWER_Mode == 0u;
    keys = uint8_t((list && VIEWER_Position > 0u ? 1u : 0u) |
                   (list && VIEWER_Position + VIEWER_ROWS < shown_total() ? 2u : 0u));
  }
  if (keys == s_page_keys) return;
  (void)VT_HideShowObject(kPageUpLabel, keys & 1u);
  (void)VT_HideShowObject(kPageDownLabel, (keys >> 1) & 1u);
  s_page_keys = keys;
}
} // namespace

namespace {
// The steps of the page's refresh (VIEWER_UpdateMask).

// The page opened: its objects, this computer's pins from the top, the ECU list.
void open_page() {
  // 0xFF matches no real key state, so page_keys, called next, sends both labels.
  s_page_keys = 0xFFu;
  for (uint8_t g = 0; g < VIEWER_GROUPS; ++g) {
    // Entry g is the command for group g of the image, so a new group needs its entry at the same
    // index.
    static const uint8_t kOps[VIEWER_GROUPS] = {VIEWER_OP_PIN_NAME, VIEWER_OP_BACKGROUND, VIEWER_OP_NUMERIC,
                                                VIEWER_OP_NUMERIC,  VIEWER_OP_NUMERIC,    VIEWER_OP_SHOW,
                                                VIEWER_OP_SHOW,     VIEWER_OP_NUMERIC,    VIEWER_OP_SHOW,
                                                VIEWER_OP_NUMERIC,  VIEWER_OP_NUMERIC,    VIEWER_OP_SHOW};
    for (uint8_t r = 0; r < VIEWER_ROWS; ++r) {
      VIEWER_Object& o = obj(g, r);
      o.id = uint16_t(VIEWER_OBJ_BASE + g * 10u + r);
      o.op = kOps[g];
      o.value = kUnknown;
      o.new_value = kUnknown;
    }
  }
  {
    TaskLock lock;
    VIEWER_WSPartnerSelected = 0;
    // Differs from the member just selected, so the first refresh counts as a moved view and draws
    // in full.
    VIEWER_OldWSPartnerSelected = 255;
    VIEWER_Position = 0;
    memset(VIEWER_WSPartnerConnector, 0, sizeof VIEWER_WSPartnerConnector);
    VIEWER_PartnerPinState = VIEWER_Idle;
    reset_filters();
  }
  force_redraw();
  // Marked as hidden so that the coming show_table(true) sends the show command instead of
  // assuming the terminal already has it.
  s_table_shown = false;
  fill_ecu_list();
  (void)VT_ChangeNumericValue(DIAG_ECU_LIST_VARIABLE, 0);
}

// The selected member (0 this computer) and whether the view moved (its
// position, member or mode) since the last refresh.
bool take_view(uint8_t* partner) {
  TaskLock lock;
  *partner = VIEWER_WSPartnerSelected;
  const bool changed = VIEWER_Position != VIEWER_OldPosition || *partner != VIEWER_OldWSPartnerSelected ||
                       VIEWER_SwitchToFunction != VIEWER_OldSwitchToFunction;
  // Latched under the same lock as the comparison: an event arriving after this point is still
  // different at the next refresh and is not lost.
  VIEWER_OldPosition = VIEWER_Position;
  VIEWER_OldWSPartnerSelected = *partner;
  VIEWER_OldSwitchToFunction = VIEWER_SwitchToFunction;
  return changed;
}

// This computer's pins drawn.
void draw_local(bool changed) {
  PinRecord rows[VIEWER_ROWS];
  bool valid[VIEWER_ROWS];
  const uint16_t total = pin_total(local_connectors());
  for (uint8_t r = 0; r < VIEWER_ROWS; ++r) {
    const uint16_t pin = pin_of_row(r, total);
    valid[r] = pin != kNoValue;
    if (valid[r]) rows[r] = local_record(pin);
  }
  draw(local_connectors(), rows, valid, changed);
  show_table(true);
}

// The member's view moved: the table hidden and its pins asked afresh.
void ask_partner_afresh(uint8_t partner, uint32_t now) {
  // Hidden first, so the operator does not see the old pins under the new position or member while
  // the answer is on its way.
  show_table(false);
  {
    TaskLock lock;
    memset(s_partner_valid, 0, sizeof s_partner_valid);
    // Drops a request still in flight, since VIEWER_RequestWSPinValues refuses while one is
    // pending. Its late answer does no harm to the rows, as they are filled by pin number.
    VIEWER_PartnerPinState = VIEWER_Idle;
  }
  for (uint8_t r = 0; r < VIEWER_ROWS; ++r) set(VIEWER_G_LABEL, r, kNoValue);
  send_changes();
  s_request_ms = now;
  request_partner(partner, true);
}

// The member's pin-value file arrived: drawn.
void draw_partner() {
  PinRecord rows[VIEWER_ROWS];
  bool valid[VIEWER_ROWS];
  uint8_t connectors[4];
  {
    // Copies out under the lock and sends to the terminal after it, so a file arriving during the
    // drawing cannot mix two answers in one picture.
    TaskLock lock;
    memcpy(rows, s_partner_rows, sizeof rows);
    memcpy(valid, s_partner_valid, sizeof valid);
    memcpy(connectors, VIEWER_WSPartnerConnector, sizeof connectors);
    VIEWER_PartnerPinState = VIEWER_Idle;
  }
  draw(connectors, rows, valid, !s_table_shown);
  show_table(true);
}

// The member asked again every period (a request never answered is given
// up after a while, so the page asks again).
void keep_asking_partner(uint8_t partner, uint32_t now) {
  // For a request sent at 10000 ms and never answered, the refresh becomes due at 11000 but is
  // held by the pending state; at 13000 the state falls back to idle and the same call asks again.
  // The unsigned difference stays right when the clock wraps.
  if (now - s_request_ms >= kRequestPeriodMs) s_sync = uint8_t(s_sync | 1u);
  if (VIEWER_PartnerPinState == VIEWER_RequestPinValue && now - s_request_ms >= kRequestTimeoutMs)
    VIEWER_PartnerPinState = VIEWER_Idle;
  if ((s_sync & 1u) && VIEWER_PartnerPinState == VIEWER_Idle) {
    s_request_ms = now;
    // The connector list is asked for again only while none has been received.
    request_partner(partner, VIEWER_WSPartnerConnector[0] == 0u);
  }
}
} // namespace

// Opening must come first, as it resets the state that the following steps read. For a member, a
// moved view is handled before an arrived answer, because that answer may belong to the old view.
void VIEWER_UpdateMask(uint8_t p_FirstUpdate) {
  if (p_FirstUpdate) open_page();
  page_keys();
  uint8_t partner;
  const bool changed = take_view(&partner);
  if (partner == 0u) {
    draw_local(changed);
    return;
  }
  const uint32_t now = time_ms();
  if (changed)
    ask_partner_afresh(partner, now);
  else if (VIEWER_PartnerPinState == VIEWER_UpdatePinValue)
    draw_partner();
  else
    keep_asking_partner(partner, now);
}

namespace {
// Returns 1 when the key was used. refused asks the caller for the beep, which is sent once the
// lock is gone.
uint8_t softkey(uint8_t p_Keycode, bool* refused) {
  TaskLock lock;
  const uint16_t total = shown_total();
  switch (p_Keycode) {
  case kKeyPageUp:
    if (VIEWER_Mode != 0u || VIEWER_Position == 0u) return 0;
    VIEWER_Position = VIEWER_Position >= VIEWER_ROWS ? uint16_t(VIEWER_Position - VIEWER_ROWS) : 0u;
    return 1;
  case kKeyPageDown:
    // Also refuses while the member's connector list is missing, as the total is then 0.
    if (VIEWER_Mode != 0u || VIEWER_Position + VIEWER_ROWS >= total) return 0;
    VIEWER_Position = uint16_t(VIEWER_Position + VIEWER_ROWS);
    return 1;
  case kKeyFilter:
    if (VIEWER_NOFilteredPin == 0u) {
      *refused = true;
      return 0;
    }
    VIEWER_Mode = VIEWER_Mode ? 0u : 1u;
    force_redraw();
    return 1;
  case kKeyBack:
    DISP_SetDisplayMask(VIEWER_CallingDisplayMask);
    DISP_SetSoftkeyMask(VIEWER_CallingSoftkeyMask);
    // Forgotten after use; the next opening stores them anew.
    VIEWER_CallingDisplayMask = VIEWER_CallingSoftkeyMask = 0xFFFFu;
    return 1;
  case kKeyFunctions:
    // Needs no forced redraw, because take_view compares this switch itself.
    VIEWER_SwitchToFunction = VIEWER_SwitchToFunction ? 0u : 1u;
    return 1;
  default:
    return 0;
  }
}

// In filter mode a press removes the row's pin from the list; in list mode it marks the pin or, if
// already marked, unmarks it. Removal closes the gap: {3, 9, 12} with row 1 pressed becomes {3,
// 12, 255} and a count of 2.
uint8_t button(uint8_t row, bool* refused) {
  TaskLock lock;
  if (VIEWER_Mode == 1u) {
    if (row >= VIEWER_NOFilteredPin) return 0;
    for (uint8_t i = row; i + 1u < VIEWER_NOFilteredPin; ++i) VIEWER_FilteredPin[i] = VIEWER_FilteredPin[i + 1u];
    VIEWER_FilteredPin[--VIEWER_NOFilteredPin] = kFree;
    // An empty filter view would have no row left to press, so the page falls back to the full
    // list.
    if (VIEWER_NOFilteredPin == 0u) VIEWER_Mode = 0;
    force_redraw();
    return 1;
  }
  const uint16_t pin = pin_of_row(row, shown_total());
  // Higher indexes cannot be marked, because a pin travels as 7 bits in the request.
  if (pin == kNoValue || pin > 0x7Fu) return 0;
  for (uint8_t i = 0; i < VIEWER_NOFilteredPin; ++i) {
    if (VIEWER_FilteredPin[i] != pin) continue;
    for (uint8_t k = i; k + 1u < VIEWER_NOFilteredPin; ++k) VIEWER_FilteredPin[k] = VIEWER_FilteredPin[k + 1u];
    VIEWER_FilteredPin[--VIEWER_NOFilteredPin] = kFree;
    force_redraw();
    return 1;
  }
  if (VIEWER_NOFilteredPin >= VIEWER_ROWS) {
    *refused = true;
    return 0;
  }
  VIEWER_FilteredPin[VIEWER_NOFilteredPin++] = uint8_t(pin);
  force_redraw();
  return 1;
}
} // namespace

// The beep of a refused change goes out after the page state is released.
uint8_t VIEWER_ProcessSoftkeyEvent(uint8_t p_Keycode, uint8_t p_Event) {
  if (p_Event != kPressed) return 0;
  bool refused = false;
  const uint8_t r = softkey(p_Keycode, &refused);
  if (refused) beep();
  return r;
}

uint8_t VIEWER_ProcessButtonEvent(uint8_t p_Keycode, uint8_t p_Event) {
  if (p_Event != kPressed || p_Keycode < VIEWER_BUTTON_FIRST || p_Keycode >= VIEWER_BUTTON_FIRST + VIEWER_ROWS)
    return 0;
  bool refused = false;
  const uint8_t r = button(uint8_t(p_Keycode - VIEWER_BUTTON_FIRST), &refused);
  if (refused) beep();
  return r;
}

uint8_t VIEWER_HandleNumericalValue(uint16_t p_ObjectID, uint32_t p_Value) {
  if (p_ObjectID != DIAG_ECU_LIST_VARIABLE && p_ObjectID != DIAG_ECU_LIST) return 0;
  TaskLock lock;
  // A value outside the instances selects this computer. The marks are dropped as well, since
  // their indexes refer to the connectors of the previous selection.
  VIEWER_WSPartnerSelected = p_Value < DIAG_WS_INSTANCES ? uint8_t(p_Value) : 0u;
  VIEWER_Position = 0;
  memset(VIEWER_WSPartnerConnector, 0, sizeof VIEWER_WSPartnerConnector);
  reset_filters();
  force_redraw();
  return 1;
}

uint8_t VIEWER_RequestWSPinValues(const _Partner* p_pPartner, uint8_t p_ConnectorInfo, uint8_t p_FilterMode,
                                  uint16_t p_Position, uint8_t p_Number) {
  const uint8_t partner = partner_index(p_pPartner);
  // One request at a time: another is refused until the pending one is answered, times out or is
  // dropped by a moved view.
  if (partner == 0xFFu || VIEWER_PartnerPinState == VIEWER_RequestPinValue) return 0;
  if (p_Number > VIEWER_ROWS) p_Number = VIEWER_ROWS;
  uint8_t b[7];
  uint16_t pins[VIEWER_ROWS];
  b[0] = uint8_t((p_ConnectorInfo ? kFlagConnectors : 0u) | (p_FilterMode ? kFlagExplicit : 0u) | p_Number << 1);
  if (p_FilterMode) {
    for (uint8_t k = 0; k < VIEWER_ROWS; ++k) pins[k] = k < VIEWER_NOFilteredPin ? VIEWER_FilteredPin[k] : 0x7Fu;
    // The number of marked pins replaces the caller's count. Three marked pins give 0x40 | 3 << 1
    // = 0x46, or 0xC6 with the connector list; unused places in the field hold 0x7F.
    b[0] = uint8_t((b[0] & ~0x1Eu) | VIEWER_NOFilteredPin << 1);
  } else {
    pins[0] = uint16_t(p_Position & 0x7Fu);
    for (uint8_t k = 1; k < VIEWER_ROWS; ++k) pins[k] = 0x7Fu; // the rest of the field ones
  }
  put_pins(b, pins);
  if (!send_request(partner, b)) return 0;
  VIEWER_PartnerPinState = VIEWER_RequestPinValue;
  return 1;
}

// Answers a member's request; p_pCommand must point to the request's byte 2 with seven bytes
// readable. With three connectors and seven pins the file takes 8 + 4 + 7 * 30 = 222 bytes of the
// block.
void VIEWER_SendWSPinValues(uint8_t p_Partner, const uint8_t* p_pCommand) {
  if (!p_pCommand || p_Partner >= ADRMG_GetNumberOfPartnerTracked()) return;
  const uint16_t h = MEM_AllocMemory(kAnswerBlock);
  uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!p) {
    if (h) (void)MEM_ReleaseMemory(h);
    ack(p_Partner, kAckNegative);
    return;
  }
  uint32_t at = 0;
  p[at++] = WS_CMD_PIN_VALUES_FILE;
  // The request is echoed so that the receiver can tell from the file alone which pins the records
  // belong to.
  memcpy(&p[at], p_pCommand, 7);
  at += 7;
  const uint8_t* c = local_connectors();
  if (p_pCommand[0] & kFlagConnectors) {
    p[at++] = c[0];
    for (uint8_t i = 1; i <= c[0]; ++i) p[at++] = c[i];
  }
  uint16_t pins[VIEWER_ROWS];
  uint8_t n = 0;
  get_pins(p_pCommand, pins, &n);
  const uint16_t total = pin_total(c);
  for (uint8_t k = 0; k < n; ++k) {
    // Such a pin gets no record at all, and the receiver skips it by the same test. With 20 pins,
    // a request for seven from 18 yields two records, 8 + 60 = 68 bytes without the list.
    if (pins[k] >= total) continue; // beyond the connectors
    put_record(&p[at], local_record(pins[k]));
    at += VIEWER_PIN_RECORD;
  }
  // A result of 0 leaves the block with us, so it is released here; otherwise the transfer keeps
  // using it.
  if (TPMG_SendFile(ISOBUS_PGN_PROPRIETARY_A, ADRMG_GetPartnerAddress(p_Partner),
                    ADRMG_GetPartnerBusIdentifier(p_Partner), at, nullptr, h, p_Partner) == 0u) {
    (void)MEM_ReleaseMemory(h);
    ack(p_Partner, kAckCannotRespond);
  }
}

// Files a member's answer into the rows now shown. A file that is too short, or not from the
// selected member, is ignored and leaves the pending state in place, so the timeout leads to a new
// request.
void VIEWER_ReceiveWSPinValues(uint8_t p_Partner, uint16_t p_MemoryHandle, uint32_t p_Size) {
  const uint8_t* p = MEM_GetMemoryBasePointer(p_MemoryHandle);
  const uint32_t block = MEM_GetMemorySize(p_MemoryHandle);
  const uint32_t size = p_Size < block ? p_Size : block; // what was received, never past the block
  if (!p || size < 8u || p[0] != WS_CMD_PIN_VALUES_FILE) return;
  if (VIEWER_WSPartnerSelected == 0u || partner_of_instance(VIEWER_WSPartnerSelected) != p_Partner) return;
  TaskLock lock;
  uint32_t at = 8;
  if (p[1] & kFlagConnectors) {
    if (at >= size) return;
    const uint8_t n = p[at] > 3u ? 3u : p[at];
    // Checked before the stored list is cleared, so a truncated file does not wipe the connectors
    // already known.
    if (at + 1u + n > size) return;
    memset(VIEWER_WSPartnerConnector, 0, sizeof VIEWER_WSPartnerConnector);
    VIEWER_WSPartnerConnector[0] = n;
    for (uint8_t i = 1; i <= n; ++i) VIEWER_WSPartnerConnector[i] = p[at + i];
    at += 1u + p[at]; // a longer list is passed over
  }
  uint16_t pins[VIEWER_ROWS];
  uint8_t n = 0;
  get_pins(&p[1], pins, &n);
  const uint16_t total = pin_total(VIEWER_WSPartnerConnector);
  for (uint8_t k = 0; k < n && at + VIEWER_PIN_RECORD <= size; ++k) {
    // No record was written for this pin, so the read position must stay where it is; moving on
    // would shift the later records onto the wrong pins.
    if (pins[k] >= total) continue;
    const PinRecord rec = get_record(&p[at]);
    at += VIEWER_PIN_RECORD;
    for (uint8_t r = 0; r < VIEWER_ROWS; ++r) {
      // Matched by pin number, not by order: the operator may have paged or changed the filter
      // since the request, and records of pins no longer shown are dropped.
      if (pin_of_row(r, total) != pins[k]) continue;
      s_partner_rows[r] = rec;
      s_partner_valid[r] = true;
    }
  }
  // Set after the rows are filled; the refresh requested next sees this state and calls
  // draw_partner, unless the view has moved.
  VIEWER_PartnerPinState = VIEWER_UpdatePinValue;
  DISP_RequestSynchronousDisplayUpdate();
}

// Only the pointer is kept, so the hooks must outlive the viewer's use of them.
void VIEWER_RegisterDiagnosticsHooks(const VIEWER_DiagnosticsHooks* hooks) { s_diagnostics = hooks; }
