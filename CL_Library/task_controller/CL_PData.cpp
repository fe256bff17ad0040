// Process-data task "PDATA": client of up to four task controllers and data
// loggers. Notices servers from their address claims, supervises their
// status messages, selects one task controller and one data logger
// (preferred NAMEs stored in FRAM, else the first suitable one), answers the
// selected servers' status with the working-set task message, and serves
// the process-data commands on the application's table of process
// variables: requests, set values, time and change-threshold triggers,
// peer-control assignment, totals. Commands from any other sender are
// refused with a process-data acknowledge, and only a selected server
// that holds our device description active sets values. A frame that is
// not eight bytes long is dropped unread.
//
// Concurrency: every table of this module belongs to the PDATA task; the
// address manager's claim hook (PDAT_CheckECUClaiming) and the bridge's
// look-up (PDAT_GetTCIdentifier) reach the server table under the kernel's
// task lock. The application's event word is guarded by semaphore 10, each
// process variable by the kernel resource its row names. Kernel objects:
// mailbox 9 (event 2), timer 19 (event 1), event 4, MSG_POOL blocks.
// Faults: Msg_IntToPdatError, Msg_ExtToBridgeError.
#include "CL_PData.h"

#include <math.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_Message.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "CL_WorkingSet.h"
#include "Faults_Def.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "ptr32.h"
#include "stm32f427.h" // CALLER_ADDRESS

PDAT_Device PDAT_Controller[PDAT_DEVICE_MAX];
uint8_t PDAT_SelectedTC = PDAT_NO_SERVER, PDAT_SelectedDL = PDAT_NO_SERVER;
_NAME PDAT_PreferedTC, PDAT_PreferedDL;
uint8_t PDAT_DefaultBootTime;
uint16_t PDAT_BootTime;
uint32_t PDAT_TimerCounter;
uint8_t PDAT_TaskOnRun[PDAT_DEVICE_MAX], PDAT_CountingFlag[PDAT_DEVICE_MAX];
uint8_t PDAT_DDState[PDAT_DEVICE_MAX];
uint8_t PDAT_ControllerVersion[PDAT_DEVICE_MAX];
uint8_t PDAT_LastError;
uint32_t PDAT_TimerValue[PDAT_DEVICE_MAX][PDAT_ROWS_MAX];
uint32_t PDAT_ThresholdValue[PDAT_DEVICE_MAX][PDAT_ROWS_MAX];
uint8_t PDAT_MeasurementCommand[PDAT_DEVICE_MAX][PDAT_ROWS_MAX];
PDAT_CounterDef PDAT_CounterDefinition[PDAT_COUNTER_MAX];
PDAT_Counter PDAT_CounterValue[PDAT_DEVICE_MAX][PDAT_COUNTER_MAX];
const _PDatStruct* PDAT_pProcessTable;

namespace {

constexpr uint8_t kSupervisionTicks = 60; // 6 s
constexpr uint16_t kBootTicks = 200, kBootRetryTicks = 100;
constexpr uint64_t kServerMask = 0x70FEFF00ull << 32, kTcPattern = 0x20008200ull << 32,
                   kDlPattern = 0x20008B00ull << 32;

int32_t PDAT_OldValue[PDAT_DEVICE_MAX][MAX_ELEMENT_OFFSET];
uint16_t PDAT_ElementOffset[PDAT_ROWS_MAX];
uint8_t rows_; // rows registered
struct ValueSource {
  uint16_t ddi;
  uint8_t partner; // NO_PARTNER: unused
};
ValueSource sources_[PDAT_VALUE_SOURCES_MAX] = {{0, NO_PARTNER}, {0, NO_PARTNER}, {0, NO_PARTNER}, {0, NO_PARTNER}};
// The declared partner of `ddi`, NO_PARTNER when it has none.
uint8_t source_of(uint16_t ddi) {
  for (const ValueSource& v : sources_)
    if (v.partner != NO_PARTNER && v.ddi == ddi) return v.partner;
  return NO_PARTNER;
}
bool answered_[PDAT_DEVICE_MAX];

CL_Message* msg(uint8_t* b) { return reinterpret_cast<CL_Message*>(b); }
PDAT_Description* rows() {
  return PDAT_pProcessTable ? static_cast<PDAT_Description*>(const_cast<void*>(PDAT_pProcessTable->first_ident))
                            : nullptr;
}
bool table_live() { return rows() && rows_ && ISO_Application.Global_State >= GLOBAL_STATE_TERMINAL_CONNECTED; }
uint8_t function_of(const _NAME& n) { return uint8_t(n._All_Fields.Function); }
bool is_tc(uint8_t s) { return function_of(PDAT_Controller[s].ISOName) == PDAT_FUNCTION_TC; }
bool is_dl(uint8_t s) { return function_of(PDAT_Controller[s].ISOName) == PDAT_FUNCTION_DL; }
bool any_tc_counting() {
  for (uint8_t s = 0; s < PDAT_DEVICE_MAX; ++s)
    if (PDAT_CountingFlag[s] && is_tc(s)) return true;
  return false;
}
void clear_entry(PDAT_Device& d) {
  memset(&d, 0, sizeof d);
  d.address = 254;
  d.timeout = kSupervisionTicks;
}

void wake_application(uint16_t event) {
  if (!PDAT_pProcessTable || !PDAT_pProcessTable->event_task_slot || !event) return;
  (void)K_Event_Signal(0, *PDAT_pProcessTable->event_task_slot, event);
}

// ------------------------------------------------------------ variables
// Takes the row's resource; *release tells whether to give it back.
bool lock_row(const PDAT_Description& r, bool* release) {
  const uint8_t got = K_I_Resource_Common(r.reso_number, 0, K_WAIT, CALLER_ADDRESS());
  *release = got == K_OK;
  return got == K_OK || got == K_RESOURCE_OWNED;
}
void unlock_row(const PDAT_Description& r, bool release) {
  if (release) (void)K_Resource_Release(r.reso_number);
}
int32_t factor_of(const PDAT_Description& r) { return r.factor ? r.factor : 1; }

// Raw variable (integer formats as their value, float as its bits). Read
// and written byte-wise: a row may point into a packed record.
int32_t read_raw(const PDAT_Description& r, uint16_t k) {
  const uint8_t* p = static_cast<const uint8_t*>(r.value);
  switch (r.value_format) {
  case PDAT_FORMAT_U8:
    return p[k];
  case PDAT_FORMAT_U16: {
    uint16_t v;
    memcpy(&v, p + 2u * k, 2);
    return v;
  }
  default: {
    int32_t bits;
    memcpy(&bits, p + 4u * k, 4);
    return bits;
  }
  }
}
void write_raw(const PDAT_Description& r, uint16_t k, int32_t raw) {
  uint8_t* p = static_cast<uint8_t*>(r.value);
  switch (r.value_format) {
  case PDAT_FORMAT_U8:
    p[k] = uint8_t(raw);
    break;
  case PDAT_FORMAT_U16: {
    const uint16_t v = uint16_t(raw);
    memcpy(p + 2u * k, &v, 2);
    break;
  }
  default:
    memcpy(p + 4u * k, &raw, 4);
    break;
  }
}
// A row with a variable in one of the four formats (placeholders have none).
bool usable(const PDAT_Description& r) { return r.value && r.value_format <= PDAT_FORMAT_FLOAT; }
float as_float(int32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}
int32_t float_bits(float f) {
  int32_t b;
  memcpy(&b, &f, 4);
  return b;
}
// Wire value of a raw variable.
int32_t to_wire(const PDAT_Description& r, int32_t raw) {
  if (r.value_format == PDAT_FORMAT_FLOAT) {
    const float v = float(factor_of(r)) * as_float(raw);
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    // To the nearest unit of the DDI's resolution (a total of 58.9 l is 59 l, not 58).
    return int32_t(v >= 0.0f ? v + 0.5f : v - 0.5f);
  }
  return int32_t(uint32_t(factor_of(r)) * uint32_t(raw));
}
int32_t from_wire(const PDAT_Description& r, int32_t wire) {
  if (r.value_format == PDAT_FORMAT_FLOAT) return float_bits(float(wire) / float(factor_of(r)));
  return wire / factor_of(r);
}
int32_t raw_sub_add(const PDAT_Description& r, int32_t a, int32_t b, int32_t c) { // a - b + c
  if (r.value_format == PDAT_FORMAT_FLOAT) return float_bits(as_float(a) - as_float(b) + as_float(c));
  return int32_t(uint32_t(a) - uint32_t(b) + uint32_t(c));
}
uint16_t element_count(const PDAT_Description& r) {
  if (r.LowestElementNumber == PDAT_ANY_ELEMENT || r.highestElementNumber < r.LowestElementNumber) return 1;
  return uint16_t(r.highestElementNumber - r.LowestElementNumber + 1u);
}
uint16_t first_element(const PDAT_Description& r) {
  return r.LowestElementNumber == PDAT_ANY_ELEMENT ? 0u : r.LowestElementNumber;
}
int counter_of(uint8_t row) {
  for (uint8_t c = 0; c < PDAT_COUNTER_MAX; ++c)
    if (PDAT_CounterDefinition[c].table_index == row) return c;
  return -1;
}

// ------------------------------------------------------------ frames
__attribute__((noinline)) void send_pd(uint8_t address, uint8_t bus, const uint8_t (&d)[8]) {
  const uint32_t caller = CALLER_ADDRESS();
  if (address >= 254u) return;
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  memset(b, 0, CL_MSG_SIZE);
  _iso_frame& f = msg(b)->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = address;
  f.PDU_Format = CL_PROCESS_DATA_PF;
  f.Priority = 3;
  f.dlc = 8;
  memcpy(f._data, d, 8);
  f.Bus_ID = bus;
  f.msg_type = EXTERNAL_MESSAGE;
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller,
                   uint32_t(address) | CL_PROCESS_DATA_PGN | uint32_t(d[0]) << 16 | uint32_t(d[1]) << 24);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}
void put_ident(uint8_t (&d)[8], uint8_t cmd, uint16_t element, uint16_t ddi, int32_t value) {
  d[0] = uint8_t((element & 0x0Fu) << 4 | (cmd & 0x0Fu));
  d[1] = uint8_t(element >> 4);
  d[2] = uint8_t(ddi);
  d[3] = uint8_t(ddi >> 8);
  const uint32_t v = uint32_t(value);
  d[4] = uint8_t(v), d[5] = uint8_t(v >> 8), d[6] = uint8_t(v >> 16), d[7] = uint8_t(v >> 24);
}

void emit_value(uint8_t s, const PDAT_Description& r, int32_t wire, uint16_t element) {
  uint8_t d[8];
  put_ident(d, PDAT_VALUE, element, r.DD_Ident, wire);
  send_pd(PDAT_Controller[s].address, PDAT_Controller[s].bus, d);
}

// Process-data acknowledge: the element number and DDI of the command it
// answers, its error codes and the command.
void emit_ack(const _iso_frame& f, uint8_t error) {
  uint8_t d[8];
  memset(d, 0xFF, 8);
  d[0] = uint8_t((f._data[0] & 0xF0u) | PDAT_NAK);
  d[1] = f._data[1];
  d[2] = f._data[2];
  d[3] = f._data[3];
  d[4] = error;
  d[5] = uint8_t(0xF0u | (f._data[0] & 0x0Fu));
  send_pd(f.SourceAddress, f.Bus_ID, d);
}

// ------------------------------------------------------------ registration
void set_process_table(const _PDatStruct* link) {
  PDAT_pProcessTable = link;
  rows_ = 0;
  memset(PDAT_CounterDefinition, 0xFF, sizeof PDAT_CounterDefinition);
  memset(PDAT_ElementOffset, 0xFF, sizeof PDAT_ElementOffset);
  PDAT_Description* t = rows();
  if (!t) return;
  rows_ = uint8_t(link->PDat_Number > PDAT_ROWS_MAX ? PDAT_ROWS_MAX : link->PDat_Number);
  uint16_t slot = 0;
  uint8_t counters = 0;
  for (uint8_t i = 0; i < rows_; ++i) {
    PDAT_Description& r = t[i];
    r.TC_Setting = 0;
    if (r.ECU_Counter == 1u && element_count(r) == 1u && counters < PDAT_COUNTER_MAX)
      PDAT_CounterDefinition[counters++] = {i, r.value_format};
    const uint16_t n = element_count(r);
    // A row whose elements no longer fit the old-value slots keeps none:
    // it is served, but sends no change-threshold values.
    if (r.LowestElementNumber != PDAT_ANY_ELEMENT && slot + n <= MAX_ELEMENT_OFFSET) {
      PDAT_ElementOffset[i] = slot;
      slot = uint16_t(slot + n);
    } else if (r.LowestElementNumber == PDAT_ANY_ELEMENT && slot < MAX_ELEMENT_OFFSET) {
      PDAT_ElementOffset[i] = slot++;
    }
    for (uint8_t s = 0; s < PDAT_DEVICE_MAX; ++s) PDAT_ThresholdValue[s][i] = r.default_treshold_value;
  }
}

// ------------------------------------------------------------ servers
uint8_t server_of(uint8_t address, uint8_t bus) {
  if (address >= 254u) return PDAT_NO_SERVER;
  for (uint8_t s = 0; s < PDAT_DEVICE_MAX; ++s)
    if (PDAT_Controller[s].state != PDAT_DEVICE_NOT_CONNECTED && PDAT_Controller[s].address == address &&
        PDAT_Controller[s].bus == bus)
      return s;
  return PDAT_NO_SERVER;
}

void clear_measurements(uint8_t s) {
  memset(PDAT_TimerValue[s], 0, sizeof PDAT_TimerValue[s]);
  memset(PDAT_MeasurementCommand[s], 0, sizeof PDAT_MeasurementCommand[s]);
  memset(PDAT_OldValue[s], 0, sizeof PDAT_OldValue[s]);
}

// Server s's sequence ends: its task's counting and our device
// description's exchange; the entry stays as it is.
void end_sequence(uint8_t s) {
  const bool was_counting = PDAT_CountingFlag[s] != 0;
  PDAT_TaskOnRun[s] = PDAT_CountingFlag[s] = 0;
  answered_[s] = false;
  PDAT_ControllerVersion[s] = 0xFF;
  PDAT_DeviceDescriptionReset(s);
  PDAT_DDState[s] = 0;
  if (was_counting && s == PDAT_SelectedTC && !any_tc_counting() && PDAT_pProcessTable)
    wake_application(PDAT_pProcessTable->stop_session_event);
}

void lose_server(uint8_t s) {
  PDAT_Controller[s].state = PDAT_DEVICE_NOT_CONNECTED;
  end_sequence(s);
}

// Our address was lost: every server's sequence starts again, from its next
// status, as a new client's.
void own_address_lost() {
  for (uint8_t s = 0; s < PDAT_DEVICE_MAX; ++s) {
    if (PDAT_Controller[s].state == PDAT_DEVICE_NOT_CONNECTED) continue;
    end_sequence(s);
    clear_measurements(s);
  }
}

void manage_timeouts() {
  for (uint8_t s = 0; s < PDAT_DEVICE_MAX; ++s) {
    PDAT_Device& d = PDAT_Controller[s];
    if (d.state == PDAT_DEVICE_DETECTED) {
      if (++d.initial_time >= kSupervisionTicks) {
        d.state = PDAT_DEVICE_CONNECTED;
        d.timeout = kSupervisionTicks;
      }
    } else if (d.state == PDAT_DEVICE_CONNECTED) {
      if (d.timeout) --d.timeout;
      if (!d.timeout) lose_server(s);
    }
  }
}

bool preferred_set(const _NAME& n) { return n._Identifier != 0; }

// A frame came from known server s: selects it when its kind has none.
void select_on_frame(uint8_t s) {
  const bool tc = is_tc(s);
  uint8_t& sel = tc ? PDAT_SelectedTC : PDAT_SelectedDL;
  if (sel != PDAT_NO_SERVER) return;
  const _NAME& pref = tc ? PDAT_PreferedTC : PDAT_PreferedDL;
  const _NAME& n = PDAT_Controller[s].ISOName;
  if (preferred_set(pref) ? pref._Identifier == n._Identifier : n._All_Fields.FunctionInstance == 0u) sel = s;
}

void boot_selection() {
  const bool missing = PDAT_SelectedTC == PDAT_NO_SERVER || PDAT_SelectedDL == PDAT_NO_SERVER;
  if (!missing || ISO_Application.Global_State < GLOBAL_STATE_TERMINAL_CONNECTED) return;
  if (PDAT_BootTime && --PDAT_BootTime) return;
  for (uint8_t s = 0; s < PDAT_DEVICE_MAX; ++s) {
    if (PDAT_Controller[s].state != PDAT_DEVICE_CONNECTED) continue;
    if (PDAT_SelectedTC == PDAT_NO_SERVER && is_tc(s)) PDAT_SelectedTC = s;
    if (PDAT_SelectedDL == PDAT_NO_SERVER && is_dl(s)) PDAT_SelectedDL = s;
  }
  if (PDAT_SelectedTC == PDAT_NO_SERVER || PDAT_SelectedDL == PDAT_NO_SERVER) PDAT_BootTime = kBootRetryTicks;
}

bool selected(uint8_t s) { return s != PDAT_NO_SERVER && (s == PDAT_SelectedTC || s == PDAT_SelectedDL); }

// ------------------------------------------------------------ totals
void reset_counters(uint8_t s) {
  PDAT_Description* t = rows();
  if (!t) return;
  if (!any_tc_counting())
    for (uint8_t c = 0; c < PDAT_COUNTER_MAX; ++c) {
      const uint8_t i = PDAT_CounterDefinition[c].table_index;
      if (i >= rows_ || !(t[i].accepted_cmd & PDAT_ACCEPT_VALUE)) continue;
      bool release;
      if (lock_row(t[i], &release)) {
        write_raw(t[i], 0, 0);
        unlock_row(t[i], release);
      }
      if (t[i].event) PDAT_SetEvents(t[i].event);
      if (t[i].task_slot) (void)K_Event_Signal(0, *t[i].task_slot, PDAT_pProcessTable->process_data_event);
    }
  for (uint8_t c = 0; c < PDAT_COUNTER_MAX; ++c) {
    const uint8_t i = PDAT_CounterDefinition[c].table_index;
    if (i >= rows_) continue;
    PDAT_CounterValue[s][c] = {0, 0, read_raw(t[i], 0)};
  }
}

// ------------------------------------------------------------ status
void answer_status(uint8_t s, const _iso_frame& f) {
  const bool first = !answered_[s];
  if (first) {
    ADRMG_SendIdentifyWorkingSetMessage(f.Bus_ID, ISO_Application.SA_Value, 1);
    answered_[s] = true;
    PDAT_DDState[s] = 1;
  }
  // Working-set task message: the client's task state (bit 0) mirrors the
  // server's, the other bytes are not used.
  uint8_t d[8];
  memset(d, 0xFF, 8);
  d[4] = uint8_t(f._data[4] & 0x01u);
  send_pd(f.SourceAddress, f.Bus_ID, d);
  // The device-description sequence (state 1) asks for the server's version first.
}

// Technical data of a selected server: its version request is answered,
// its version kept; the rest goes to the device-description transfer.
void technical_data(uint8_t s, uint8_t* block) {
  const _iso_frame& f = msg(block)->ISO_msg;
  if (f._data[0] == PDAT_VERSION_REQUEST) {
    uint8_t d[8];
    d[0] = PDAT_VERSION_RESPONSE;
    UI_GetVersionMessageData(s, &d[1]);
    send_pd(f.SourceAddress, f.Bus_ID, d);
  } else if (f._data[0] == PDAT_VERSION_RESPONSE) {
    PDAT_ControllerVersion[s] = f._data[1];
    UI_ReceiveTCVersion(s, f._data[1], f._data[2], uint16_t(f._data[3] | f._data[4] << 8), f._data[5], f._data[6],
                        f._data[7]);
    PDAT_DeviceDescriptionMessage(s, block);
  } else {
    PDAT_DeviceDescriptionMessage(s, block);
  }
}

void status_message(uint8_t s, const _iso_frame& f) {
  PDAT_Device& dev = PDAT_Controller[s];
  if (dev.state != PDAT_DEVICE_CONNECTED) return;
  dev.actual_status = f._data[4];
  dev.client_address = f._data[5];
  dev.client_command = f._data[6];
  if (!PDAT_TaskOnRun[s]) {
    PDAT_TaskOnRun[s] = 1;
    PDAT_DeviceDescriptionReset(s);
  }
  const bool active = f._data[4] & 0x01u;
  if (active && !PDAT_CountingFlag[s]) {
    reset_counters(s);
    clear_measurements(s);
    PDAT_CountingFlag[s] = 1;
  } else if (!active && PDAT_CountingFlag[s]) {
    PDAT_CountingFlag[s] = 0;
    if (s == PDAT_SelectedTC && !any_tc_counting()) wake_application(PDAT_pProcessTable->stop_session_event);
  }
  answer_status(s, f);
}

// ------------------------------------------------------------ commands
// Why a value command's `wire` value is refused for row r (0: taken): what
// the application refuses for the DDI, else an unsigned variable that
// cannot hold it (a negative value, or more than its 8 or 16 bits after the
// row's factor: it would wrap).
uint8_t value_refused(const PDAT_Description& r, uint16_t ddi, uint16_t element, int32_t wire) {
  const uint8_t application = UI_ProcessDataValueCheck(ddi, element, wire);
  if (application) return application;
  if (r.value_format == PDAT_FORMAT_U8 || r.value_format == PDAT_FORMAT_U16) {
    if (wire < 0) return PDAT_ERR_BAD_VALUE;
    const int32_t raw = from_wire(r, wire);
    if (raw > (r.value_format == PDAT_FORMAT_U8 ? 0xFF : 0xFFFF)) return PDAT_ERR_OUT_OF_RANGE;
  }
  return 0;
}

uint8_t search_row(uint16_t ddi, uint16_t element, uint8_t cmd) {
  PDAT_LastError = 1;
  if (cmd != PDAT_REQUEST_VALUE && cmd != PDAT_VALUE && cmd != PDAT_MEASURE_CMD_TIME_INTERVAL &&
      cmd != PDAT_MEASURE_CMD_CHANGE_THRESHOLD && cmd != PDAT_PEER_CONTROL_CMD_ASSIGNMENT)
    return 255;
  const uint8_t bit = uint8_t(1u << (cmd - 2u));
  const PDAT_Description* t = rows();
  for (uint8_t i = 0; i < rows_; ++i) {
    const PDAT_Description& r = t[i];
    const bool ddi_ok = (r.DD_Ident == ddi && (r.accepted_cmd & bit)) ||
                        (r.Secondary_DD_Ident == ddi && (r.Secondary_accepted_cmd & bit));
    if (!ddi_ok) continue;
    if (r.LowestElementNumber == PDAT_ANY_ELEMENT ||
        (element >= r.LowestElementNumber && element <= r.highestElementNumber)) {
      PDAT_LastError = 0;
      return i;
    }
  }
  return 255;
}

uint32_t ticks_of(int32_t ms) {
  if (ms < 1) return 0;
  if (ms < 100) return 1;
  const int32_t t = ms / 100;
  return t > 255 ? 255u : uint32_t(t); // eight bits, saturated
}

void default_triggers(uint8_t s) {
  PDAT_Description* t = rows();
  for (uint8_t i = 0; i < rows_; ++i) {
    const uint32_t cmd = t[i].default_measurement_command;
    if (cmd < PDAT_MEASURE_CMD_TIME_INTERVAL || cmd > PDAT_MEASURE_CMD_CHANGE_THRESHOLD) continue;
    if (cmd == PDAT_MEASURE_CMD_TIME_INTERVAL) {
      const uint32_t ms = t[i].default_timer_value;
      PDAT_TimerValue[s][i] = ticks_of(ms > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(ms));
      PDAT_MeasurementCommand[s][i] |= PDAT_TRIGGER_TIME;
    } else if (cmd == PDAT_MEASURE_CMD_CHANGE_THRESHOLD) {
      PDAT_MeasurementCommand[s][i] |= PDAT_TRIGGER_CHANGE;
    }
  }
}

int32_t total_value(uint8_t s, const PDAT_Description& r, int c, int32_t raw) {
  PDAT_Counter& k = PDAT_CounterValue[s][c];
  k.value = raw_sub_add(r, raw, k.start_value, k.tc_value);
  return k.value;
}

void offer_or_ack(const uint8_t* block, const _iso_frame& f, uint8_t error) {
  if (UI_IsProcessDataMessageHandled(block)) return;
  if ((f._data[0] & 0x0Fu) != PDAT_NAK) emit_ack(f, error);
}

// A value command for element k of row r from server s (c: its counter,
// -1 none): checked, written and its users woken, or refused (nothing
// written, nobody woken: the last value taken stands) with the error
// answered and the application told.
void take_value(PDAT_Description& r, const _iso_frame& f, uint8_t s, int c, uint16_t k, int32_t value) {
  const uint16_t element = uint16_t(f._data[0] >> 4 | f._data[1] << 4);
  const uint16_t ddi = uint16_t(f._data[2] | f._data[3] << 8);
  bool release;
  uint8_t refused = 0;
  if (lock_row(r, &release)) {
    refused = value_refused(r, ddi, element, value);
    if (!refused && c >= 0 && s < PDAT_DEVICE_MAX) {
      PDAT_CounterValue[s][c].tc_value = from_wire(r, value);
      PDAT_CounterValue[s][c].start_value = read_raw(r, 0);
    } else if (!refused) {
      write_raw(r, k, from_wire(r, value));
    }
    unlock_row(r, release);
  }
  if (refused) {
    if (f.PDU_Specific != 0xFFu) emit_ack(f, refused);
    UI_ProcessDataValueRefused(ddi, element, value, refused);
    return;
  }
  if (r.event) PDAT_SetEvents(r.event);
  if (r.task_slot) (void)K_Event_Signal(0, *r.task_slot, PDAT_pProcessTable->process_data_event);
}

// Whether server s (PDAT_NO_SERVER: a partner) may give command cmd for
// the DDI: a DDI with a declared source takes values from that partner
// only; the rest of the table is commanded by the selected task
// controller or data logger alone, and driven only by a server that holds
// our description active (it answered our activation without error).
// Refused: answered, but a message to all (another implement's broadcast
// values) that is not ours to take is dropped without an answer.
bool sender_may_command(const _iso_frame& f, uint8_t s, uint8_t cmd, uint16_t ddi) {
  const bool to_all = f.PDU_Specific == 0xFFu;
  const uint8_t source = source_of(ddi);
  if (source != NO_PARTNER && cmd == PDAT_VALUE) {
    if (s != PDAT_NO_SERVER || f.Entry_info != source) {
      if (!to_all) emit_ack(f, PDAT_ERR_NOT_SETTABLE);
      return false;
    }
  } else if (!selected(s)) {
    if (!to_all) emit_ack(f, PDAT_ERR_COMMAND_NOT_SUPPORTED);
    return false;
  } else if ((cmd == PDAT_VALUE || cmd == PDAT_PEER_CONTROL_CMD_ASSIGNMENT) && !device_description[s].pool_active) {
    if (!to_all) emit_ack(f, PDAT_ERR_COMMAND_NOT_SUPPORTED);
    return false;
  }
  return true;
}

// Command cmd of server s for element `element` of row i, its value
// `value`: the row's value sent or taken, its trigger set, a peer
// control assignment acknowledged.
void run_row_command(uint8_t* block, const _iso_frame& f, uint8_t s, uint8_t cmd, uint8_t i, uint16_t element,
                     int32_t value) {
  PDAT_Description& r = rows()[i];
  const uint16_t k = r.LowestElementNumber == PDAT_ANY_ELEMENT ? 0u : uint16_t(element - r.LowestElementNumber);
  const int c = r.ECU_Counter == 1u ? counter_of(i) : -1;
  // A declared source is no server: it marks no server's setting.
  const uint8_t by = s < PDAT_DEVICE_MAX ? uint8_t(1u << s) : 0u;
  switch (cmd) {
  case PDAT_REQUEST_VALUE: {
    r.TC_Setting |= by;
    const int32_t raw = read_raw(r, k);
    emit_value(s, r, to_wire(r, c >= 0 ? total_value(s, r, c, raw) : raw), element);
    break;
  }
  case PDAT_VALUE:
    r.TC_Setting |= by;
    take_value(r, f, s, c, k, value);
    break;
  case PDAT_MEASURE_CMD_TIME_INTERVAL:
    PDAT_TimerValue[s][i] = ticks_of(value);
    PDAT_MeasurementCommand[s][i] |= PDAT_TRIGGER_TIME;
    break;
  case PDAT_MEASURE_CMD_CHANGE_THRESHOLD:
    if (value < 1) break;
    PDAT_ThresholdValue[s][i] = uint32_t(value);
    PDAT_MeasurementCommand[s][i] |= PDAT_TRIGGER_CHANGE;
    if (PDAT_ElementOffset[i] != 0xFFFFu && PDAT_ElementOffset[i] + k < 18u) {
      const int32_t raw = read_raw(r, k);
      PDAT_OldValue[s][PDAT_ElementOffset[i] + k] = raw;
      emit_value(s, r, to_wire(r, c >= 0 ? total_value(s, r, c, raw) : raw), element);
    }
    break;
  case PDAT_PEER_CONTROL_CMD_ASSIGNMENT:
    r.TC_Setting |= by;
    if ((f._data[4] & 0x0Fu) == PDAT_PEER_CONTROL_TRANSMITTER_ACK && r.value_format == PDAT_FORMAT_U8) {
      bool release;
      if (lock_row(r, &release)) {
        write_raw(r, k, 1);
        unlock_row(r, release);
      }
      if (r.event) PDAT_SetEvents(r.event);
      if (r.task_slot) (void)K_Event_Signal(0, *r.task_slot, PDAT_pProcessTable->process_data_event);
    }
    offer_or_ack(block, f, PDAT_ERR_BAD_INTERVAL);
    break;
  default:
    break;
  }
}

void process_command(uint8_t* block, uint8_t s) {
  const _iso_frame& f = msg(block)->ISO_msg;
  const uint8_t cmd = f._data[0] & 0x0Fu;
  const uint16_t element = uint16_t(f._data[0] >> 4 | f._data[1] << 4);
  const uint16_t ddi = uint16_t(f._data[2] | f._data[3] << 8);
  int32_t value;
  memcpy(&value, &f._data[4], 4); // little-endian host
  if (cmd == PDAT_NAK) return;
  if (!sender_may_command(f, s, cmd, ddi)) return;
  if (ddi == PDAT_DEFAULT_DDI && cmd >= PDAT_REQUEST_VALUE && cmd <= PDAT_MEASURE_CMD_CHANGE_THRESHOLD) {
    default_triggers(s);
    return;
  }
  if (cmd == PDAT_MEASURE_CMD_DISTANCE_INTERVAL || cmd == PDAT_MEASURE_CMD_MINIMUM_THRESHOLD ||
      cmd == PDAT_MEASURE_CMD_MAXIMUM_THRESHOLD || cmd > PDAT_PEER_CONTROL_CMD_ASSIGNMENT) {
    offer_or_ack(block, f, PDAT_ERR_COMMAND_NOT_SUPPORTED);
    return;
  }
  const uint8_t i = search_row(ddi, element, cmd);
  PDAT_Description* t = rows();
  if (i == 255u || !usable(t[i])) {
    if (i != 255u) PDAT_LastError = PDAT_ERR_BAD_VALUE;
    offer_or_ack(block, f, PDAT_LastError);
    return;
  }
  run_row_command(block, f, s, cmd, i, element, value);
}

// ------------------------------------------------------------ triggers
void send_element(uint8_t s, PDAT_Description& r, uint8_t i, uint16_t k, int32_t raw) {
  const int c = r.ECU_Counter == 1u ? counter_of(i) : -1;
  emit_value(s, r, to_wire(r, c >= 0 ? total_value(s, r, c, raw) : raw), uint16_t(first_element(r) + k));
  if (PDAT_ElementOffset[i] != 0xFFFFu) PDAT_OldValue[s][PDAT_ElementOffset[i] + k] = raw;
  if (r.value_old) {
    PDAT_Description old = r;
    old.value = r.value_old;
    write_raw(old, k, raw);
  }
}

bool changed_enough(const PDAT_Description& r, int32_t old_raw, int32_t raw, uint32_t threshold) {
  if (r.value_format == PDAT_FORMAT_FLOAT) {
    const float f = float(factor_of(r));
    return fabsf(f * as_float(old_raw) - f * as_float(raw)) >= float(threshold);
  }
  const uint32_t a = uint32_t(factor_of(r)) * uint32_t(old_raw), b = uint32_t(factor_of(r)) * uint32_t(raw);
  return (a > b ? a - b : b - a) >= threshold;
}

void measurement(uint8_t s, bool timer_event) {
  PDAT_Description* t = rows();
  for (uint8_t i = 0; i < rows_; ++i) {
    PDAT_Description& r = t[i];
    if (!usable(r)) continue;
    const uint16_t m = element_count(r);
    const uint8_t trig = PDAT_MeasurementCommand[s][i];
    if ((trig & PDAT_TRIGGER_TIME) && timer_event) {
      uint32_t& tv = PDAT_TimerValue[s][i];
      const uint32_t n = tv & 0xFFFFu;
      if (n) {
        uint32_t phase = tv >> 16;
        if (phase >= n) phase = n - 1u;
        const uint32_t from = (n - 1u - phase) * m / n, to = (n - phase) * m / n;
        for (uint32_t k = from; k < to; ++k) send_element(s, r, i, uint16_t(k), read_raw(r, uint16_t(k)));
        phase = phase ? phase - 1u : n - 1u;
        tv = n | phase << 16;
      }
    }
    if ((trig & PDAT_TRIGGER_CHANGE) && PDAT_ElementOffset[i] != 0xFFFFu) {
      for (uint16_t k = 0; k < m; ++k) {
        const int32_t raw = read_raw(r, k);
        if (changed_enough(r, PDAT_OldValue[s][PDAT_ElementOffset[i] + k], raw, PDAT_ThresholdValue[s][i]))
          send_element(s, r, i, k, raw);
      }
    }
  }
}

// ------------------------------------------------------------ task
void timer_tick() {
  manage_timeouts();
  ++PDAT_TimerCounter;
  boot_selection();
  for (uint8_t s = 0; s < PDAT_DEVICE_MAX; ++s) {
    PDAT_DeviceDescriptionStep(s);
    if (!table_live()) continue;
    if (PDAT_Controller[s].state == PDAT_DEVICE_CONNECTED) {
      if (PDAT_CountingFlag[s]) measurement(s, true);
    } else if (PDAT_TaskOnRun[s] || PDAT_CountingFlag[s]) {
      const bool was = PDAT_CountingFlag[s] != 0;
      PDAT_TaskOnRun[s] = PDAT_CountingFlag[s] = 0;
      if (was && !any_tc_counting()) wake_application(PDAT_pProcessTable->safety_event);
      clear_measurements(s);
      PDAT_DDState[s] = 0;
    }
  }
}

void threshold_check() {
  if (!table_live()) return;
  for (uint8_t s = 0; s < PDAT_DEVICE_MAX; ++s)
    if (PDAT_Controller[s].state == PDAT_DEVICE_CONNECTED && PDAT_CountingFlag[s]) measurement(s, false);
}

// Serves one block of the mailbox; false when it was empty.
bool message_event() {
  uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(PDAT_MAILBOX, 0, K_NO_WAIT));
  if (!b) return false;
  CL_Message* m = msg(b);
  if (m->int_msg.msg_type == INTERNAL_MESSAGE) {
    const uint8_t op = m->int_msg.int_opcode;
    if (op == PDAT_INIT_REQUEST) {
      set_process_table(u32_to_ptr<const _PDatStruct>(m->int_msg.msg.PDAT_request.pPData));
    } else if (op == STOP_COMMUNICATION) {
      own_address_lost();
    } else if (op == TP_ABORTED_EMITING) {
      const uint8_t partner = m->int_msg.msg.data[3]; // the partner byte of the emission
      if (partner >= 0x80u && partner < 0x80u + PDAT_DEVICE_MAX) PDAT_DeviceDescriptionFailed(uint8_t(partner - 0x80u));
    }
    k_mem_fb_release_s(&MSG_POOL, b);
    return true;
  }
  _iso_frame& f = m->ISO_msg;
  // Every process-data message on a single frame has eight bytes: a shorter
  // one is dropped before any of its bytes is read (the rest of the block
  // holds an earlier message's bytes).
  if (f.dlc != PDAT_FRAME_LENGTH) {
    k_mem_fb_release_s(&MSG_POOL, b);
    return true;
  }
  const uint8_t s = server_of(f.SourceAddress, f.Bus_ID);
  f.Entry_info = s != PDAT_NO_SERVER ? uint8_t(0x80u + s) : ADRMG_GetPartnerIndex(f.SourceAddress, f.Bus_ID);
  const uint8_t cmd = f._data[0] & 0x0Fu;
  if (cmd == PDAT_TASK_CONTROLLER_STATUS) {
    if (s != PDAT_NO_SERVER) {
      if (PDAT_Controller[s].state == PDAT_DEVICE_CONNECTED) PDAT_Controller[s].timeout = kSupervisionTicks;
    } else if (f.SourceAddress < 254u) {
      ADRMG_SendRequestForAddressClaimMessageOnBus(f.Bus_ID, ISO_Application.SA_Value, f.SourceAddress);
    }
  }
  if (s != PDAT_NO_SERVER) select_on_frame(s);
  if (table_live()) {
    if (cmd == PDAT_TASK_CONTROLLER_STATUS) {
      if (selected(s)) status_message(s, f);
    } else if (cmd == PDAT_TECHNICAL_DATA) {
      if (selected(s)) technical_data(s, b);
    } else if (cmd == PDAT_DEVICE_DESCRIPTION) {
      if (selected(s)) PDAT_DeviceDescriptionMessage(s, b);
    } else if (cmd != PDAT_TASK_WS_MAINTENANCE) {
      process_command(b, s);
    }
  }
  k_mem_fb_release_s(&MSG_POOL, b);
  return true;
}

void start() {
  Printf("\r\nPData task active %u ", unsigned(PDAT_Slot));
  PDAT_pProcessTable = nullptr;
  rows_ = 0;
  memset(PDAT_CounterDefinition, 0xFF, sizeof PDAT_CounterDefinition);
  memset(PDAT_CounterValue, 0, sizeof PDAT_CounterValue);
  memset(PDAT_ElementOffset, 0xFF, sizeof PDAT_ElementOffset);
  for (uint8_t s = 0; s < PDAT_DEVICE_MAX; ++s) {
    clear_entry(PDAT_Controller[s]);
    clear_measurements(s);
    PDAT_TaskOnRun[s] = PDAT_CountingFlag[s] = PDAT_DDState[s] = 0;
    PDAT_ControllerVersion[s] = 0xFF;
    answered_[s] = false;
  }
  memset(PDAT_ThresholdValue, 0, sizeof PDAT_ThresholdValue);
  PDAT_SelectedTC = PDAT_SelectedDL = PDAT_NO_SERVER;
  if (PROM_ReadNVData(PDAT_NV_PREFERRED_TC, 8, PDAT_PreferedTC._Array) < 0 ||
      function_of(PDAT_PreferedTC) != PDAT_FUNCTION_TC)
    PDAT_PreferedTC._Identifier = 0;
  if (PROM_ReadNVData(PDAT_NV_PREFERRED_DL, 8, PDAT_PreferedDL._Array) < 0 ||
      function_of(PDAT_PreferedDL) != PDAT_FUNCTION_DL)
    PDAT_PreferedDL._Identifier = 0;
  if (PROM_ReadNVData(PDAT_NV_BOOT_TIME, 1, &PDAT_DefaultBootTime) < 0 || PDAT_DefaultBootTime == 0u ||
      PDAT_DefaultBootTime == 0xFFu)
    PDAT_DefaultBootTime = PDAT_DEFAULT_TIME;
  PDAT_BootTime = kBootTicks;
  PDAT_TimerCounter = 0;
  (void)K_Timer_Create(PDAT_TIMER, 0, PDAT_Slot, PDAT_TIMER_EVENT);
  (void)K_I_Cyclic_Common(PDAT_TIMER, 25, 100, 3);
  SERVICE_SetReady(SERVICE_PDATA_READY);
}

} // namespace

void PDAT_ProcessTask(void) {
  start();
  for (;;) {
    const uint16_t ev =
        K_Event_Wait(PDAT_TIMER_EVENT | PDAT_MESSAGE_EVENT | PDAT_THRESHOLD_CHECK_EVENT, 0, K_EVENT_CLEAR_MATCH);
    if (ev & PDAT_TIMER_EVENT) timer_tick();
    if (ev & PDAT_MESSAGE_EVENT)
      while (message_event()) {
      }
    if (ev & PDAT_THRESHOLD_CHECK_EVENT) threshold_check();
  }
}

uint8_t PDAT_SendMesgToTask(uint8_t* block) {
  return CL_PostToService(PDAT_MAILBOX, SERVICE_PDATA_READY, block, nullptr, 0u);
}

__attribute__((noinline)) void PDAT_InitializeLink(void* link) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  memset(b, 0, CL_MSG_SIZE);
  _int_message& m = msg(b)->int_msg;
  m.int_opcode = PDAT_INIT_REQUEST;
  m.msg_type = INTERNAL_MESSAGE;
  m.msg.PDAT_request.pPData = ptr_to_u32(link);
  if (PDAT_SendMesgToTask(b) != K_OK) {
    k_mem_fb_release_s(&MSG_POOL, b);
    Fault_SetFault(&Fault__Msg_IntToPdatError, caller, 9);
  }
}

__attribute__((noinline)) void PDAT_OwnAddressLost(void) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  memset(b, 0, CL_MSG_SIZE);
  _int_message& m = msg(b)->int_msg;
  m.int_opcode = STOP_COMMUNICATION;
  m.msg_type = INTERNAL_MESSAGE;
  if (PDAT_SendMesgToTask(b) != K_OK) {
    k_mem_fb_release_s(&MSG_POOL, b);
    Fault_SetFault(&Fault__Msg_IntToPdatError, caller, STOP_COMMUNICATION);
  }
}

void PDAT_SetEvents(uint32_t events) {
  if (!PDAT_pProcessTable || !PDAT_pProcessTable->events) return;
  if (K_I_Semaphore_Get_Common(PDAT_EVENT_SEMAPHORE, 0, K_WAIT) != K_OK) return;
  *PDAT_pProcessTable->events |= events;
  (void)K_Semaphore_Post(PDAT_EVENT_SEMAPHORE);
}

void PDAT_ResetEvents(uint32_t mask) {
  if (!PDAT_pProcessTable || !PDAT_pProcessTable->events) return;
  if (K_I_Semaphore_Get_Common(PDAT_EVENT_SEMAPHORE, 0, K_WAIT) != K_OK) return;
  *PDAT_pProcessTable->events &= ~mask;
  (void)K_Semaphore_Post(PDAT_EVENT_SEMAPHORE);
}

uint32_t PDAT_GetEvents(void) {
  if (!PDAT_pProcessTable || !PDAT_pProcessTable->events) return 0;
  if (K_I_Semaphore_Get_Common(PDAT_EVENT_SEMAPHORE, 0, K_WAIT) != K_OK) return 0;
  const uint32_t e = *PDAT_pProcessTable->events;
  (void)K_Semaphore_Post(PDAT_EVENT_SEMAPHORE);
  return e;
}

uint8_t PDAT_SignalThresholdCheck(void) {
  if (!SERVICE_IsReady(SERVICE_PDATA_READY)) return 0;
  return K_Event_Signal(0, PDAT_Slot, PDAT_THRESHOLD_CHECK_EVENT) == K_OK ? 1u : 0u;
}

uint8_t PDAT_GetCountingFlag(void) { return any_tc_counting() ? 1u : 0u; }

void PDAT_ServerDeactivated(uint8_t tc) {
  if (tc >= PDAT_DEVICE_MAX) return;
  const bool was_counting = PDAT_CountingFlag[tc] != 0;
  PDAT_TaskOnRun[tc] = PDAT_CountingFlag[tc] = 0;
  answered_[tc] = false; // chosen again later, its sequence starts again
  K_Task_Lock();
  if (tc == PDAT_SelectedTC) {
    PDAT_SelectedTC = PDAT_PendingTC;
    PDAT_PendingTC = PDAT_NO_SERVER;
  } else if (tc == PDAT_SelectedDL) {
    PDAT_SelectedDL = PDAT_PendingDL;
    PDAT_PendingDL = PDAT_NO_SERVER;
  }
  K_Task_Unlock();
  if (was_counting && !any_tc_counting() && PDAT_pProcessTable)
    wake_application(PDAT_pProcessTable->stop_session_event);
}

void PDAT_CheckECUClaiming(const _NAME* name, uint8_t address, uint8_t bus) {
  if (!name) return;
  K_Task_Lock();
  bool done = false;
  for (PDAT_Device& d : PDAT_Controller) {
    if (d.state == PDAT_DEVICE_NOT_CONNECTED || d.ISOName._Identifier != name->_Identifier) continue;
    if (address == 254u) {
      clear_entry(d);
    } else {
      d.address = address;
      d.bus = bus;
    }
    done = true;
    break;
  }
  if (!done) {
    for (PDAT_Device& d : PDAT_Controller)
      if (d.state != PDAT_DEVICE_NOT_CONNECTED && d.address == address && d.bus == bus) clear_entry(d);
    const uint64_t masked = name->_Identifier & kServerMask;
    if (address != 254u && (masked == kTcPattern || masked == kDlPattern))
      for (PDAT_Device& d : PDAT_Controller)
        if (d.state == PDAT_DEVICE_NOT_CONNECTED) {
          clear_entry(d);
          d.ISOName = *name;
          d.address = address;
          d.bus = bus;
          d.state = PDAT_DEVICE_DETECTED;
          break;
        }
  }
  K_Task_Unlock();
}

uint8_t PDAT_GetTCIdentifier(uint8_t address, uint8_t bus) {
  K_Task_Lock();
  const uint8_t s = server_of(address, bus);
  K_Task_Unlock();
  return s;
}
uint8_t PDAT_DeclareValueSource(uint16_t ddi, uint8_t partner) {
  K_Task_Lock();
  uint8_t done = 0;
  for (ValueSource& v : sources_)
    if (v.partner == NO_PARTNER || v.ddi == ddi) {
      v = {ddi, partner};
      done = 1;
      break;
    }
  K_Task_Unlock();
  return done;
}

void PDAT_SendProcessDataFrame(uint8_t tc, const uint8_t* data8) {
  if (tc >= PDAT_DEVICE_MAX || !data8) return;
  uint8_t d[8];
  memcpy(d, data8, 8);
  send_pd(PDAT_Controller[tc].address, PDAT_Controller[tc].bus, d);
}

uint8_t PDAT_GetTCAddress(uint8_t tc) { return tc < PDAT_DEVICE_MAX ? PDAT_Controller[tc].address : 254u; }
uint8_t PDAT_GetTCBus(uint8_t tc) { return tc < PDAT_DEVICE_MAX ? PDAT_Controller[tc].bus : 0u; }
uint8_t PDAT_IsDataLoggerDevice(uint8_t tc) { return tc < PDAT_DEVICE_MAX && is_dl(tc) ? 1u : 0u; }

// Without the application's checks every value the row's variable holds is
// taken, and nobody is told of a refusal.
__attribute__((weak)) uint8_t UI_ProcessDataValueCheck(uint16_t, uint16_t, int32_t) { return 0; }
__attribute__((weak)) void UI_ProcessDataValueRefused(uint16_t, uint16_t, int32_t, uint8_t) {}
