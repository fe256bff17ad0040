// Foreign-ECU data service (CL_ForeignEcu.h): the exchange table, the
// registration of items by the hardware layer and the application, the
// cyclic service (reading time-outs, values sampled and sent on change or
// periodically, modification requests and repetition definitions at a
// partner's first pass), the received 0xCC messages and the sends.
//
// Context: registration and the cyclic service run in the hardware task
// (the application registers from its start-up), received messages and
// lost partners in the process task, the KWP task reads the table.
// Concurrency: resource EECU_RESOURCE (23) is held by every operation that
// changes the table (registration, cyclic pass, reception, disconnection);
// inside it an item's own resource guards its application variable and
// HW_STATE_LOCK (19) the function-state bitmaps. The single-value getters
// read one aligned word without the lock (the hardware layer calls them
// under its own locks).
#include "CL_ForeignEcu.h"
#include "CL_Partners.h"

#include <stdio.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_Hard.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "CL_TpManager.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "isobus_names.h"
#include "stm32f427.h" // CALLER_ADDRESS
#include "CL_AddressManagerHooks.h"

// Entries 0 to EECU_NumOfDataFunction - 1 are in use, at most one for each pair of identifier and
// instance. Registration appends and nothing removes a single entry, so an index once returned
// stays valid until EECU_InitializeDataFunction clears the table. data_value holds the last known
// value as raw 32 bits, read according to data_format.
EECU_exchange_data_st EECU_ExchangeTable[EECU_MAX_DATA_FUNCTION];
// Raised as the last step of a registration, after the new entry is filled in. The queries that
// run without the table lock use it as their bound, so raising it earlier would let them reach a
// half-built entry.
uint8_t EECU_NumOfDataFunction;
uint8_t EECU_GlobalState;

namespace {

// Common "nothing there" value for table indexes, partners, instances, resources and tasks. As an
// update event it has eight bits set, so the single-bit test in EECU_SetApplicationData rejects it
// and no event is signalled.
constexpr uint8_t kNone = 255;
constexpr uint8_t kMsgPriority = 7;
constexpr uint16_t kMinPeriod = 100, kMaxPeriod = 2000;
constexpr uint16_t kCycleMs = 10;             // the hardware task's cycle
constexpr uint16_t kNonPeriodicTimeout = 100; // cycles (1 s)
// Instances 0..3 name third-party ECUs by their own instance. Instances 128..134 name working-set
// partners 0..6 with 128 added, which keeps the two groups apart in one byte.
// EECU_Get3rdPartyInstance and EECU_Get3rdPartyPartner convert between the two forms.
constexpr uint8_t kMaxInstanceForeign = 3, kFirstWsInstance = 128, kLastWsInstance = 134;
constexpr uint16_t kFirstMemberFunction = 0x2000; // table entries of a partner's location

// The table lock: taken for a whole operation, released at the end.
struct TableLock {
  ResourceGuard g{EECU_RESOURCE};
};

// An item's own resource around its variable (none: 255).
struct ItemLock {
  // held records whether the resource was really obtained, so the destructor gives back nothing it
  // does not own, neither for 255 nor after a failed wait.
  explicit ItemLock(uint8_t r) : res(r), held(r != 255u && get_wait_resource(r, 0, K_WAIT) == K_OK) {}
  ~ItemLock() {
    if (held) K_Resource_Release(res);
  }
  // A copy would release the same resource a second time.
  ItemLock(const ItemLock&) = delete;
  ItemLock& operator=(const ItemLock&) = delete;
  uint8_t res;
  bool held;
};

bool is_application(uint16_t id) { return id >= EECU_FIRST_APPLICATION_ID; }
bool is_input(uint16_t id) { return id >= EECU_FIRST_INPUT_ID && id <= EECU_LAST_INPUT_ID; }
// data_format can also carry EECU_BOOLEAN_STATIC_NEG beside the format number, so formats must be
// compared after masking. The unmasked field is still what has to go to EECU_Emit3rdPartyMessage,
// which evaluates the flag.
uint8_t format_of(const EECU_exchange_data_st& e) { return uint8_t(e.data_format & EECU_FORMAT_MASK); }
uint8_t repeat_bits(uint8_t mode) { return uint8_t(mode & EECU_REPEAT_MODE_MASK); }
// A modification-request item satisfies this test and writes_partner as well: its value goes out
// as a request, and the partner's reported state comes back for the same item.
bool partner_may_set(const EECU_exchange_data_st& e) {
  return (e.access_mode & (EECU_SET_DATA | EECU_MODIFICATION_REQ)) != 0u;
}
bool writes_partner(const EECU_exchange_data_st& e) {
  return (e.access_mode & (EECU_WRITING_ACCESS | EECU_MODIFICATION_REQ)) != 0u;
}

// Bytes of a value in the format (0: not a value format).
uint8_t value_size(uint8_t format) {
  switch (format) {
  case EECU_BOOLEAN_DATA_FORMAT:
  case EECU_UNSIGNED_8_BITS_DATA_FORMAT:
    return 1;
  case EECU_UNSIGNED_16_BITS_DATA_FORMAT:
    return 2;
  case EECU_SIGNED_32_BITS_DATA_FORMAT:
  case EECU_UNSIGNED_32_BITS_DATA_FORMAT:
  case EECU_SINGLE_FLOATING_POINT_DATA_FORMAT:
  case EECU_PWM_COMMAND_DATA_FORMAT:
    return 4;
  default:
    return 0;
  }
}

// Bytes of the message's data field a format fills (the rest is 0xFF).
uint8_t message_size(uint8_t format) {
  switch (format) {
  case EECU_REPETITION_DEFINITION_DATA_FORMAT:
  case EECU_ERROR_INFORMATION_DATA_FORMAT:
    return 4;
  default:
    return value_size(format);
  }
}

// Clamps to 100..2000 ms and rounds to the nearest 100: 30 gives 100, 149 gives 100, 150 gives 200
// and 5000 gives 2000. The cyclic service depends on this range, because rd_counter is compared
// with period / 10 and must stay below its special value 255.
uint16_t round_period(uint16_t p) {
  if (p < kMinPeriod) return kMinPeriod;
  if (p > kMaxPeriod) return kMaxPeriod;
  const uint16_t r = uint16_t((p + 50u) / 100u * 100u);
  return r > kMaxPeriod ? kMaxPeriod : r;
}

// A periodic item may stay silent for three periods: 500 ms gives 1500 / 10 = 150 cycles. The
// largest period, 2000 ms, gives 600 cycles.
uint16_t timeout_cycles(const EECU_exchange_data_st& e) {
  return (e.access_mode & EECU_PERIODIC_EVENT) ? uint16_t(e.period * 3u / kCycleMs) : kNonPeriodicTimeout;
}

bool periodic(const EECU_exchange_data_st& e) { return (e.access_mode & EECU_PERIODIC_EVENT) != 0u; }

// The function's index in the table, FCT_TABLE_NOT_FOUND when not configured.
uint16_t configured_index(uint16_t id) {
  // Every result outside the function table becomes FCT_TABLE_NOT_FOUND, so callers need one
  // comparison before they use the index on HW_pAppFunctions or the state bitmaps.
  const uint16_t i = HW_IsFunctionConfigured(id);
  return i < HW_NumOfAppFunctions ? i : FCT_TABLE_NOT_FOUND;
}

bool bit_of(const uint8_t* table, uint16_t index) {
  uint8_t byte = 0, mask = 0;
  return HW_GetOffsetAndPosition(&byte, &mask, index) && (table[byte] & mask) != 0u;
}

// Reads, changes and writes back a byte shared with other functions' bits. The caller must hold
// HW_STATE_LOCK, or a simultaneous change of a neighbouring bit would be lost. An index without a
// position changes nothing.
void set_bit(uint8_t* table, uint16_t index, bool on) {
  uint8_t byte = 0, mask = 0;
  if (!HW_GetOffsetAndPosition(&byte, &mask, index)) return;
  table[byte] = on ? uint8_t(table[byte] | mask) : uint8_t(table[byte] & ~mask);
}

// The output-state bit of the function follows `on`, its display element
// with it (only on a change).
void drive_output_state(uint16_t id, bool on) {
  const uint16_t i = configured_index(id);
  if (i == FCT_TABLE_NOT_FOUND) return;
  bool changed;
  {
    // Comparison and write share one hold of the lock, so the decision that the bit changed
    // matches what was written. The display call follows after the release and therefore does not
    // run under HW_STATE_LOCK.
    ResourceGuard lock(HW_STATE_LOCK);
    changed = bit_of(HW_FctOutStateTable, i) != on;
    if (changed) set_bit(HW_FctOutStateTable, i, on);
  }
  if (changed) HW_UpdateDisplayAction(i, on ? 1u : 0u);
}

void print_uid(uint8_t instance, uint16_t id) { Printf("\r\nUID(%u, %u), ", unsigned(instance), unsigned(id)); }

void print_error_flags(uint8_t errors) {
  Printf("error (%u) ", unsigned(errors));
  static const char* const kText[] = {"[invalid identifier] ", "[invalid data type] ", "[invalid repeat command] ",
                                      "[invalid repeat parameters] ", "[refused operation] "};
  for (uint8_t b = 0; b < 5u; ++b)
    if (errors & (1u << b)) Printf("%s", kText[b]);
  if (errors & EECU_OTHER_ERRORS) Printf("[other errors] ");
}

// Low byte first, as on the wire: 0xF4 0x01 gives 500. Building the value byte by byte also makes
// the alignment of the message buffer irrelevant.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Debug line of a received value (EECU_Receive3rdPartyDataValue).
void print_value(uint8_t instance, uint16_t id, uint8_t format, const uint8_t* d) {
  print_uid(instance, id);
  switch (format) {
  case EECU_REPETITION_DEFINITION_DATA_FORMAT:
    Printf("repeat (%u, %u)", unsigned(d[0]), unsigned(le16(&d[2])));
    break;
  case EECU_ERROR_INFORMATION_DATA_FORMAT:
    print_error_flags(d[0]);
    break;
  case EECU_BOOLEAN_DATA_FORMAT:
    Printf(d[0] ? "boolean = TRUE" : "boolean = FALSE");
    break;
  case EECU_UNSIGNED_8_BITS_DATA_FORMAT:
    Printf("unsigned 8 bits = %u", unsigned(d[0]));
    break;
  case EECU_UNSIGNED_16_BITS_DATA_FORMAT:
    Printf("unsigned 16 bits = %u", unsigned(le16(d)));
    break;
  case EECU_SIGNED_32_BITS_DATA_FORMAT:
    Printf("signed 32 bits = %ld", long(int32_t(le32(d))));
    break;
  case EECU_UNSIGNED_32_BITS_DATA_FORMAT:
    Printf("unsigned 32 bits = %lu", static_cast<unsigned long>(le32(d)));
    break;
  case EECU_SINGLE_FLOATING_POINT_DATA_FORMAT: {
    const uint32_t raw = le32(d);
    float f;
    // Copies the bit pattern; a cast from the integer would convert the number instead of
    // reinterpreting its bits.
    memcpy(&f, &raw, sizeof f);
    Printf("float = %f", double(f));
    break;
  }
  case EECU_PWM_COMMAND_DATA_FORMAT:
    Printf("PWM cmd (%u, %u)", unsigned(d[0]), unsigned(le16(&d[2])));
    break;
  default:
    Printf("invalid format (%u)", unsigned(format));
    break;
  }
}

// Returns 1 when the bridge has taken the frame and 0 when there was no pool block or the bridge
// refused. On success the block is no longer this function's to release.
uint8_t send_frame(uint8_t partner, const uint8_t (&data)[8]) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return 0;
  // Clears the whole block first, so message fields not set below are zero and not left over from
  // an earlier use.
  memset(b->data, 0, CL_MSG_SIZE);
  _iso_frame& f = b->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = ADRMG_GetPartnerAddress(partner);
  f.PDU_Format = ISOBUS_PF_PROPRIETARY_A;
  f.Priority = kMsgPriority;
  f.dlc = 8;
  memcpy(f._data, data, 8);
  f.Bus_ID = ADRMG_GetPartnerBusIdentifier(partner);
  f.msg_type = EXTERNAL_MESSAGE;
  const uint32_t env = CL_ExtFrameFaultWord(b->data);
  // A nonzero result is a refusal, and the block then still belongs here. It goes back to the pool
  // after the fault is recorded, otherwise each refused send would cost one block.
  if (BRIDGE_SendMesgToTask(b->data) != 0u) {
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, CALLER_ADDRESS(), env);
    k_mem_fb_release_s(&MSG_POOL, b->data);
    return 0;
  }
  return 1;
}

// A string of 4 characters and more: one transport-protocol message.
uint8_t send_long_string(uint8_t partner, uint16_t id, const uint8_t* str) {
  const uint8_t length = str[0];
  const uint32_t size = 5u + length;
  const uint16_t h = MEM_AllocMemory(size);
  if (h == 0u) return 0;
  uint8_t* p = MEM_GetMemoryBasePointer(h);
  p[0] = WS_CMD_FOREIGN_ECU_DATA;
  p[1] = EECU_STRING_DATA_FORMAT;
  p[2] = uint8_t(id);
  p[3] = uint8_t(id >> 8);
  p[4] = length;
  memcpy(&p[5], &str[1], length);
  // While the transfer is accepted, the memory handle stays with the transport protocol and must
  // not be released here. On a result of 0 it is still owned here and is freed below.
  if (TPMG_SendFile(CL_PROPRIETARY_A_PGN, ADRMG_GetPartnerAddress(partner), ADRMG_GetPartnerBusIdentifier(partner),
                    size, nullptr, h, partner) == 0u) {
    (void)MEM_ReleaseMemory(h);
    return 0;
  }
  return 1;
}

// Copies data_value in memory order, which on this little-endian controller is the low-byte-first
// order of the message. data_format is passed with its flags so that a negated boolean is inverted
// on sending.
uint8_t emit_value(const EECU_exchange_data_st& e, uint8_t operation) {
  uint8_t bytes[4];
  memcpy(bytes, &e.data_value, 4);
  return EECU_Emit3rdPartyMessage(e.third_party_id, operation, e.data_format, e.identifier, bytes);
}

// Sends a modification request with the item's value and sets or clears
// the cyclic repetition by whether the signal is active.
void emit_modification(uint8_t index) {
  EECU_exchange_data_st& e = EECU_ExchangeTable[index];
  (void)emit_value(e, EECU_OP_MODIFICATION_REQUEST);
  // An active signal is repeated by the cyclic service, while an inactive one is sent once and
  // then left quiet. Clearing wr_counter puts the first repetition a full interval after this
  // send.
  if (EECU_IsSignalActive(index))
    e.cyclic_op = uint8_t(e.cyclic_op | EECU_CYCLIC_WRITING);
  else
    e.cyclic_op = uint8_t(e.cyclic_op & ~EECU_CYCLIC_WRITING);
  e.wr_counter = 0;
}

// Called when the partner has delivered a value. A periodic item starts waiting for the next one;
// for a non-periodic item the awaited answer has arrived, so the supervision ends.
void restart_timeout(EECU_exchange_data_st& e) {
  if (periodic(e)) {
    e.check_timeout = 1;
    e.timeout_counter = timeout_cycles(e);
  } else {
    e.check_timeout = 0;
  }
}

// Step 2 of the cyclic service: samples the item's value.
void sample(uint8_t index) {
  EECU_exchange_data_st& e = EECU_ExchangeTable[index];
  uint32_t value = 0;
  bool read = false;
  if (!is_application(e.identifier)) {
    // An item without these rights, such as one that merely takes values from the partner, has
    // nothing to sample here. Its data_value is left as reception stored it.
    if (!(e.access_mode & (EECU_READING_ACCESS | EECU_WRITING_ACCESS | EECU_MODIFICATION_REQ))) return;
    // Not configured or not readable: bit 0, "value not available".
    const uint8_t r = EECU_GetInternalData(e.identifier, e.data_format, &value);
    e.error.byte = r;
    read = r == 0u;
  } else if ((e.access_mode & EECU_READING_ACCESS) && e.direct_access == 1u) {
    read = EECU_GetApplicationData(index, &value) == 1u;
  }
  if (!read) return;
  // Before the first pass is complete the value is stored without a send. service_item then
  // transmits it where needed, so it does not go out twice in one cycle.
  if (e.first_init == 0u) {
    e.data_value = value;
    return;
  }
  if (value == e.data_value) return;
  e.data_value = value;
  // Writing to the partner takes precedence over the on-change report, so a changed value leaves
  // as one message and not as two.
  if (writes_partner(e)) {
    emit_modification(index);
  } else if ((e.access_mode & EECU_READING_ACCESS) && (e.access_mode & EECU_ON_DATA_CHANGE)) {
    (void)emit_value(e, EECU_OP_EMIT_DATA);
    e.cyclic_op = uint8_t(e.cyclic_op & ~EECU_CYCLIC_WRITING);
    // The change report also counts as the periodic one: restarting rd_counter moves the next
    // cyclic send a full period away.
    e.rd_counter = 0;
    e.wr_counter = 0;
  }
}

// One 10 ms step for an item whose partner is detected, called with the table lock held. The order
// matters: sampling comes before the error test and the sends, so this cycle's value decides what
// is transmitted.
void service_item(uint8_t index) {
  EECU_exchange_data_st& e = EECU_ExchangeTable[index];
  // An expired time-out writes a debug line and leaves data_value as it was. A periodic item
  // starts again and so reports once per three silent periods; a non-periodic one stops after a
  // single report.
  if (e.check_timeout == 1u) {
    if (e.timeout_counter > 0u) --e.timeout_counter;
    if (e.timeout_counter == 0u) {
      print_uid(e.third_party_id, e.identifier);
      Printf(periodic(e) ? "cyclic data reading timeout" : "data reading timeout");
      if (periodic(e))
        e.timeout_counter = timeout_cycles(e);
      else
        e.check_timeout = 0;
    }
  }
  sample(index);
  // While the local value is unavailable nothing is sent and first_init keeps its state. An item
  // that fails from the start therefore gets its full first pass as soon as its value can be read.
  if (e.error.byte != 0u) return;
  // First pass after registration or after the partner was lost: the partner gets the present
  // value as a modification request and, where this ECU wants data from it, the repetition
  // definition. Cyclic sends begin with the following pass.
  if (e.first_init == 0u) {
    if (writes_partner(e)) emit_modification(index);
    if (partner_may_set(e) && repeat_bits(e.access_mode) != 0u) {
      // Supervision starts only if the request was handed over, since no answer can be expected to
      // a request that never left.
      if (EECU_Emit3rdPartyRepeatMessage(e.identifier, e.third_party_id, e.data_format, e.access_mode, e.period)) {
        e.check_timeout = 1;
        e.timeout_counter = timeout_cycles(e);
      } else {
        e.check_timeout = 0;
      }
    }
    e.rd_counter = 0;
    e.first_init = 1;
    return;
  }
  // rd_counter 255 is an order to send once at once, placed by EECU_UpdateReadingFormat. Normal
  // counting cannot reach it, because the longest period ends at 2000 / 10 = 200.
  if ((e.cyclic_op & EECU_CYCLIC_READING) || e.rd_counter == 255u) {
    const bool forced = e.rd_counter == 255u;
    // A period of 0, as on-change items have it, stops the counting, so such an item is sent here
    // only when forced. With 500 ms the value goes out when the counter reaches 50.
    const bool counts = e.period >= kMinPeriod && e.period <= kMaxPeriod;
    if (!forced && counts) ++e.rd_counter;
    if (forced || (counts && e.rd_counter >= e.period / kCycleMs)) {
      (void)emit_value(e, EECU_OP_EMIT_DATA);
      e.rd_counter = 0;
    }
  }
  if (e.cyclic_op & EECU_CYCLIC_WRITING) {
    if (++e.wr_counter >= EECU_CYCLIC_DEFAULT_TIME) {
      if (writes_partner(e)) (void)emit_value(e, EECU_OP_MODIFICATION_REQUEST);
      e.wr_counter = 0;
    }
  }
}

// Operation 0 from the partner: a value.
uint8_t receive_data(const uint8_t* m, uint8_t instance, uint16_t id) {
  const uint8_t* d = &m[4];
  const uint8_t index = EECU_IsUIdRegistered(id, instance);
  if (is_application(id)) {
    // Application values nobody registered are printed for debugging and accepted without an error
    // reply.
    if (index == kNone) {
      print_value(instance, id, uint8_t(m[1] & 0x3Fu), d);
      return EECU_NO_ERROR;
    }
    EECU_exchange_data_st& e = EECU_ExchangeTable[index];
    restart_timeout(e);
    // Takes the four data bytes whatever the format. The valid ones are the low bytes, and
    // EECU_SetApplicationData copies no more than the format's size to the variable.
    e.data_value = le32(d);
    if (e.direct_access == 1u) (void)EECU_SetApplicationData(index);
    return EECU_NO_ERROR;
  }
  if (index == kNone) return EECU_ERROR_INVALID_IDENTIFIER;
  EECU_exchange_data_st& e = EECU_ExchangeTable[index];
  restart_timeout(e);
  if (e.access_mode & EECU_SET_DATA) {
    if (id > EECU_UNUSED_ID) {
      (void)EECU_StoreData(index, d);
      if (e.direct_access == 1u) (void)EECU_SetApplicationData(index);
    }
    if (id >= 1024u) drive_output_state(id, e.data_value != 0u);
    return EECU_NO_ERROR;
  }
  // Here the partner reports the state of an output this ECU asked it to switch, so inputs and
  // non-boolean formats are excluded and fall through to the refusal.
  if ((e.access_mode & EECU_MODIFICATION_REQ) && !(id >= EECU_UNUSED_ID && id <= EECU_LAST_INPUT_ID) &&
      format_of(e) == EECU_BOOLEAN_DATA_FORMAT) {
    const uint8_t requested = d[0] != 0u ? 1u : 0u;
    drive_output_state(id, requested != 0u);
    // A new state is first just noted in intern_state; data_value and the function-state bit
    // follow when a report repeats it. With intern_state 0, a first report of 1 sets intern_state
    // to 1, and a second report of 1 brings the other two into line.
    if (requested == e.intern_state) {
      if (e.data_value != requested) e.data_value = requested;
      const uint16_t i = configured_index(id);
      if (i != FCT_TABLE_NOT_FOUND) {
        ResourceGuard lock(HW_STATE_LOCK);
        if (bit_of(HW_FctStateTable, i) != (requested != 0u)) set_bit(HW_FctStateTable, i, requested != 0u);
      }
    } else {
      e.intern_state = requested;
    }
    return EECU_NO_ERROR;
  }
  return EECU_ERROR_OPERATION_REFUSED;
}

// Operation 1 from the partner: it asks this ECU to send an item.
uint8_t receive_reading_request(const uint8_t* m, uint8_t instance, uint16_t id) {
  const uint8_t repeat = m[4];
  const uint8_t format = m[5] == 0xFFu ? EECU_BOOLEAN_DATA_FORMAT : m[5];
  // The identifier is checked before the repeat data, so the partner hears about an unknown item
  // first. For application identifiers this check demands an existing entry, so a partner's
  // request cannot create one.
  const uint8_t invalid = EECU_IsIdentifierValid(id, instance, format);
  if (invalid != EECU_NO_ERROR) return invalid;
  if ((m[1] & 0x3Fu) != EECU_REPETITION_DEFINITION_DATA_FORMAT) return EECU_ERROR_INVALID_REPEAT_COMMAND;
  if (repeat >= 4u) return EECU_ERROR_INVALID_REPEAT_PARAMETERS;
  const uint8_t mode = uint8_t(repeat | EECU_READING_ACCESS);
  const uint16_t period = le16(&m[6]);
  // For an item already in the table this returns its index and leaves its mode alone; the update
  // below then applies the new repeat mode. For an entry just created the update finds equal
  // repeat bits and changes nothing.
  const uint8_t index = EECU_RegisterDataFunction(id, instance, format, mode, period);
  if (index == kNone) return EECU_OTHER_ERRORS;
  (void)EECU_UpdateReadingFormat(index, format, mode, period);
  return EECU_NO_ERROR;
}

// The caller must hold the table lock, because the duplicate search and the append belong
// together. An existing entry is returned unchanged, even if format, mode or period differ; kNone
// means a full table or an invalid argument.
uint8_t register_locked(uint16_t id, uint8_t instance, uint8_t format, uint8_t mode, uint16_t period) {
  const uint8_t existing = EECU_IsUIdRegistered(id, instance);
  if (existing != kNone) return existing;
  if (EECU_NumOfDataFunction >= EECU_MAX_DATA_FUNCTION || !EECU_CheckIdentifierValidity(id) ||
      !EECU_CheckInstanceValidity(instance) || !EECU_CheckFormatValidity(format) || !EECU_CheckAccessModeValidity(mode))
    return kNone;
  // Repeat bits without reading or modification access mean that this ECU wants the partner's
  // value repeated. Adding EECU_SET_DATA lets received values in and makes the first pass send the
  // repetition definition.
  if (!(mode & (EECU_READING_ACCESS | EECU_MODIFICATION_REQ)) && repeat_bits(mode) != 0u)
    mode = uint8_t(mode | EECU_SET_DATA);
  const uint8_t index = EECU_NumOfDataFunction;
  EECU_exchange_data_st& e = EECU_ExchangeTable[index];
  memset(&e, 0, sizeof e);
  e.identifier = id;
  e.third_party_id = instance;
  e.data_format = format;
  e.resource_protection = kNone;
  e.wakeup_task = kNone;
  e.update_event = kNone;
  if (mode & (EECU_READING_ACCESS | EECU_SET_DATA | EECU_MODIFICATION_REQ)) {
    e.period = (mode & EECU_PERIODIC_EVENT) ? round_period(period) : 0u;
    // Set for on-change items too; their period is 0, so the cyclic service does not count for
    // them.
    if ((mode & EECU_READING_ACCESS) && repeat_bits(mode) != 0u) e.cyclic_op = EECU_CYCLIC_READING;
  } else {
    mode = uint8_t(mode & ~EECU_REPEAT_MODE_MASK);
  }
  e.access_mode = mode;
  EECU_NumOfDataFunction = uint8_t(index + 1u);
  return index;
}

} // namespace

// ------------------------------------------------------------ validity
uint8_t EECU_CheckIdentifierValidity(uint16_t id) {
  // Excludes 0, 512 and 65535.
  return (id >= 1u && id <= 511u) || (id >= 513u && id <= 65534u) ? 1u : 0u;
}
uint8_t EECU_CheckInstanceValidity(uint8_t instance) {
  return instance <= kMaxInstanceForeign || (instance >= kFirstWsInstance && instance <= kLastWsInstance) ? 1u : 0u;
}
uint8_t EECU_CheckFormatValidity(uint8_t format) { return (format & EECU_FORMAT_MASK) < EECU_FORMATS ? 1u : 0u; }
uint8_t EECU_CheckAccessModeValidity(uint8_t mode) {
  // A mode with both top bits set passes only if it also has a repeat bit or reading access.
  return mode < 0xC0u || (mode & (EECU_ON_DATA_CHANGE | EECU_PERIODIC_EVENT | EECU_READING_ACCESS)) != 0u ? 1u : 0u;
}

// ------------------------------------------------------------ registration
void EECU_InitializeDataFunction(void) {
  // Drops every registration, so indexes handed out before must not be used afterwards. The three
  // 255 defaults are written after the clearing because 0 would name a real resource or task and
  // not "none".
  TableLock lock;
  EECU_NumOfDataFunction = 0;
  for (EECU_exchange_data_st& e : EECU_ExchangeTable) {
    memset(&e, 0, sizeof e);
    e.resource_protection = kNone;
    e.wakeup_task = kNone;
    e.update_event = kNone;
  }
}

uint8_t EECU_RegisterDataFunction(uint16_t p_Identifier, uint8_t p_Instance, uint8_t p_Format, uint8_t p_AccessMode,
                                  uint16_t p_Period) {
  TableLock lock;
  return register_locked(p_Identifier, p_Instance, p_Format, p_AccessMode, p_Period);
}

// Registers an item and ties it to an application variable. For an item already registered the
// binding is replaced while format, mode and period stay. The result is 1 only for an item without
// direct access whose initial value was read; direct access returns 0 as well.
uint8_t EECU_RegisterDataFunctionWithInitialData(uint16_t p_Identifier, uint8_t p_Instance, uint8_t p_Format,
                                                 uint8_t p_AccessMode, uint16_t p_Period, void* p_pInitialValue,
                                                 uint8_t p_DirectAccess, uint8_t p_Resource, uint8_t p_WakeupTask,
                                                 uint16_t p_UpdateEvent) {
  uint8_t index;
  {
    TableLock lock;
    index = register_locked(p_Identifier, p_Instance, p_Format, p_AccessMode, p_Period);
    if (index == kNone) return 0;
    EECU_exchange_data_st& e = EECU_ExchangeTable[index];
    // The pointer is kept and used by later sampling and reception, so the variable must live as
    // long as the table entry.
    e.data_pointer = p_pInitialValue;
    e.direct_access = p_DirectAccess;
    e.resource_protection = p_Resource;
    e.wakeup_task = p_WakeupTask;
    e.update_event = p_UpdateEvent;
  }
  if (p_DirectAccess) {
    (void)EECU_GetApplicationData(index, nullptr);
    return 0;
  }
  return EECU_GetApplicationData(index, nullptr);
}

// Returns 1 when the entry was changed. It needs reading access and a different repeat mode; with
// equal repeat bits the entry stays as it is, period included.
uint8_t EECU_UpdateReadingFormat(uint8_t p_Index, uint8_t p_Format, uint8_t p_AccessMode, uint16_t p_Period) {
  (void)p_Format;
  if (p_Index >= EECU_NumOfDataFunction) return 0;
  EECU_exchange_data_st& e = EECU_ExchangeTable[p_Index];
  if (!(e.access_mode & EECU_READING_ACCESS) || repeat_bits(e.access_mode) == repeat_bits(p_AccessMode)) return 0;
  e.access_mode = p_AccessMode;
  e.period = (p_AccessMode & EECU_PERIODIC_EVENT) ? round_period(p_Period) : 0u;
  if (repeat_bits(p_AccessMode) != 0u)
    e.cyclic_op = uint8_t(e.cyclic_op | EECU_CYCLIC_READING);
  else
    e.cyclic_op = uint8_t(e.cyclic_op & ~EECU_CYCLIC_READING);
  // Makes the next cyclic step send the value at once, so the partner need not wait for a period
  // or a change.
  e.rd_counter = 255;
  return 1;
}

// ------------------------------------------------------------ cyclic service
namespace {
bool item_partner_detected(uint8_t i) {
  const uint8_t partner = EECU_Get3rdPartyPartner(EECU_ExchangeTable[i].third_party_id);
  return partner != kNone && ADRMG_IsPartnerDetected(partner);
}
} // namespace

void EECU_ManageDataFunction(void) {
  // Nothing to serve while no item's partner is there: the table is not
  // even locked (a look at single bytes).
  bool any = false;
  for (uint8_t i = 0; i < EECU_NumOfDataFunction && !any; ++i) any = item_partner_detected(i);
  if (!any) return;
  TableLock lock;
  for (uint8_t i = 0; i < EECU_NumOfDataFunction; ++i) {
    // Each item depends on its own partner. While that partner is not detected the item is skipped
    // entirely and its counters and time-out stand still.
    const uint8_t partner = EECU_Get3rdPartyPartner(EECU_ExchangeTable[i].third_party_id);
    if (partner == kNone || !ADRMG_IsPartnerDetected(partner)) continue;
    service_item(i);
  }
}

void EECU_DisconnectPartner(uint8_t p_PartnerId) {
  const uint8_t instance = EECU_Get3rdPartyInstance(p_PartnerId);
  // A partner that is still connected, or that has no instance, leaves the table untouched.
  if (instance == kNone || ADRMG_IsPartnerConnected(p_PartnerId)) return;
  TableLock lock;
  // Registrations and values are kept. Clearing first_init makes the next pass after the partner's
  // return send the modification request and the repetition definition again, which a restarted
  // partner would otherwise never get.
  for (uint8_t i = 0; i < EECU_NumOfDataFunction; ++i)
    if (EECU_ExchangeTable[i].third_party_id == instance) EECU_ExchangeTable[i].first_init = 0;
}

// ------------------------------------------------------------ reception
void EECU_ReceiveExchangeDataMessage(const uint8_t* p_pMsg, uint8_t p_PartnerId) {
  // Bytes up to index 7 are read further on without a length check, so the caller must pass a full
  // 8-byte message.
  if (!p_pMsg || p_pMsg[0] != WS_CMD_FOREIGN_ECU_DATA) return;
  const uint8_t instance = EECU_Get3rdPartyInstance(p_PartnerId);
  // Only the partner the instance names (the first entry of that instance)
  // speaks for its items.
  if (instance == kNone || EECU_Get3rdPartyPartner(instance) != p_PartnerId) return;
  const uint16_t id = le16(&p_pMsg[2]);
  // Byte 1 carries the operation in its two top bits and the format in the lower six: 0x45 is
  // operation 1 with format 5.
  const uint8_t operation = uint8_t(p_pMsg[1] >> 6);
  uint8_t error = EECU_NO_ERROR;
  {
    TableLock lock;
    switch (operation) {
    case EECU_OP_EMIT_DATA:
      error = receive_data(p_pMsg, instance, id);
      break;
    case EECU_OP_READING_REQUEST:
      error = receive_reading_request(p_pMsg, instance, id);
      break;
    case EECU_OP_MODIFICATION_REQUEST:
      if (is_application(id)) {
        print_value(instance, id, uint8_t(p_pMsg[1] & 0x3Fu), &p_pMsg[4]);
      } else {
        const uint8_t index = EECU_IsUIdRegistered(id, instance);
        if (index == kNone)
          error = EECU_ERROR_INVALID_IDENTIFIER;
        else if (!partner_may_set(EECU_ExchangeTable[index]))
          error = EECU_ERROR_OPERATION_REFUSED;
      }
      break;
    default:
      // An error report from the partner is printed and never answered with another error, so two
      // ECUs cannot keep replying to each other.
      print_uid(instance, id);
      print_error_flags(p_pMsg[4]);
      break;
    }
  }
  // Sent after the table lock is released, since the reply needs nothing from the table.
  if (error != EECU_NO_ERROR) (void)EECU_Emit3rdPartyErrorMessage(id, instance, error);
}

void EECU_Receive3rdPartyStringValue(uint16_t p_Identifier, uint8_t p_Instance, uint8_t p_Length,
                                     const uint8_t* p_pText) {
  if (!p_pText) p_Length = 0;
  // The precision limits the output to p_Length characters, so the text needs no terminating zero.
  // A null text is printed as an empty string.
  Printf("\r\nUID(%u, %u), string = %.*s", unsigned(p_Instance), unsigned(p_Identifier), int(p_Length),
         reinterpret_cast<const char*>(p_pText ? p_pText : reinterpret_cast<const uint8_t*>("")));
}

// ------------------------------------------------------------ sending
uint8_t EECU_Emit3rdPartyMessage(uint8_t p_Instance, uint8_t p_Operation, uint8_t p_Format, uint16_t p_Identifier,
                                 const uint8_t* p_pData) {
  const uint8_t partner = EECU_Get3rdPartyPartner(p_Instance);
  if (partner == kNone || !ADRMG_IsPartnerConnected(partner)) return 0;
  if (!EECU_CheckIdentifierValidity(p_Identifier) || !EECU_CheckInstanceValidity(p_Instance) ||
      !EECU_CheckFormatValidity(p_Format) || !p_pData)
    return 0;
  const uint8_t format = uint8_t(p_Format & EECU_FORMAT_MASK);
  uint8_t m[8] = {WS_CMD_FOREIGN_ECU_DATA,
                  uint8_t((format & 0x3Fu) | (p_Operation & 3u) << 6),
                  uint8_t(p_Identifier),
                  uint8_t(p_Identifier >> 8),
                  0xFF,
                  0xFF,
                  0xFF,
                  0xFF};
  if (format == EECU_STRING_DATA_FORMAT) {
    if (p_Operation != EECU_OP_EMIT_DATA) return 0;
    const uint8_t length = p_pData[0];
    // An 8-byte frame has 4 header bytes and the length byte, which leaves room for 3 characters.
    // Longer strings go by the transport protocol. In a short string unused bytes are 0, unlike
    // the 0xFF filling of other formats.
    if (length >= 4u) return send_long_string(partner, p_Identifier, p_pData);
    memset(&m[4], 0, 4);
    m[4] = length;
    memcpy(&m[5], &p_pData[1], length);
    return send_frame(partner, m);
  }
  memcpy(&m[4], p_pData, message_size(format));
  // The negation exists on the wire alone: data_value keeps the logical state, and EECU_StoreData
  // inverts a received boolean in the same way.
  if (format == EECU_BOOLEAN_DATA_FORMAT && (p_Format & EECU_BOOLEAN_STATIC_NEG)) m[4] = m[4] ? 0u : 1u;
  return send_frame(partner, m);
}

uint8_t EECU_Emit3rdPartyRepeatMessage(uint16_t l_Identifier, uint8_t p_Instance, uint8_t p_Format,
                                       uint8_t p_RepeatMode, uint16_t p_Period) {
  // The period goes out low byte first, so 500 ms becomes 0xF4 0x01. The partner reads the same
  // four bytes as the definition of how it shall send the item.
  const uint8_t data[4] = {uint8_t(p_RepeatMode & 3u), uint8_t(p_Format & EECU_FORMAT_MASK), uint8_t(p_Period),
                           uint8_t(p_Period >> 8)};
  return EECU_Emit3rdPartyMessage(p_Instance, EECU_OP_READING_REQUEST, EECU_REPETITION_DEFINITION_DATA_FORMAT,
                                  l_Identifier, data);
}

uint8_t EECU_Emit3rdPartyErrorMessage(uint16_t l_Identifier, uint8_t p_Instance, uint8_t p_Errors) {
  const uint8_t data[4] = {p_Errors, 0xFF, 0xFF, 0xFF};
  return EECU_Emit3rdPartyMessage(p_Instance, EECU_OP_EMIT_ERROR, EECU_ERROR_INFORMATION_DATA_FORMAT, l_Identifier,
                                  data);
}

// ------------------------------------------------------------ queries
uint8_t EECU_GetStaticState(uint8_t p_Index) {
  if (p_Index >= EECU_NumOfDataFunction) return 0;
  const EECU_exchange_data_st& e = EECU_ExchangeTable[p_Index];
  return format_of(e) == EECU_BOOLEAN_DATA_FORMAT ? uint8_t(e.data_value) : 0u;
}

uint16_t EECU_GetUnsigned16BitsValue(uint8_t p_Index) {
  if (p_Index >= EECU_NumOfDataFunction) return 0;
  const EECU_exchange_data_st& e = EECU_ExchangeTable[p_Index];
  return format_of(e) == EECU_UNSIGNED_16_BITS_DATA_FORMAT ? uint16_t(e.data_value) : 0u;
}

float EECU_GetSingleFloatingPointValue(uint8_t p_Index) {
  if (p_Index >= EECU_NumOfDataFunction) return 0.0f;
  const EECU_exchange_data_st& e = EECU_ExchangeTable[p_Index];
  if (format_of(e) != EECU_SINGLE_FLOATING_POINT_DATA_FORMAT) return 0.0f;
  float f;
  const uint32_t raw = e.data_value;
  memcpy(&f, &raw, sizeof f);
  return f;
}

// Looks through the entries of every instance, because an identifier may be registered for several
// partners and one with the right to set it is enough.
uint8_t EECU_IsControlledBy3rdPartyECU(uint16_t p_Identifier) {
  for (uint8_t i = 0; i < EECU_NumOfDataFunction; ++i)
    if (EECU_ExchangeTable[i].identifier == p_Identifier && partner_may_set(EECU_ExchangeTable[i])) return 1;
  return 0;
}

// Judges the low byte alone, which for a PWM command is the command itself: 0x01F40000 counts as
// inactive although its upper half is not zero. The result decides whether emit_modification has
// the request repeated.
uint8_t EECU_IsSignalActive(uint8_t p_Index) {
  if (p_Index >= EECU_NumOfDataFunction) return 0;
  const EECU_exchange_data_st& e = EECU_ExchangeTable[p_Index];
  const uint8_t f = format_of(e);
  return e.identifier < EECU_UNUSED_ID && (f == EECU_BOOLEAN_DATA_FORMAT || f == EECU_PWM_COMMAND_DATA_FORMAT) &&
                 (e.data_value & 0xFFu) != 0u
             ? 1u
             : 0u;
}

// Returns the first entry with the identifier, whichever instance it belongs to. Where the partner
// matters, EECU_IsUIdRegistered is the right search.
uint8_t EECU_GetDataIdentifierIndex(uint16_t p_Identifier) {
  for (uint8_t i = 0; i < EECU_NumOfDataFunction; ++i)
    if (EECU_ExchangeTable[i].identifier == p_Identifier) return i;
  return kNone;
}

uint8_t EECU_IsUIdRegistered(uint16_t p_Identifier, uint8_t p_Instance) {
  return EECU_GetDataFunctionIndex(p_Identifier, p_Instance, 0);
}

uint8_t EECU_GetDataFunctionIndex(uint16_t p_Identifier, uint8_t p_Instance, uint8_t p_Start) {
  for (uint8_t i = p_Start; i < EECU_NumOfDataFunction; ++i)
    if (EECU_ExchangeTable[i].identifier == p_Identifier && EECU_ExchangeTable[i].third_party_id == p_Instance)
      return i;
  return kNone;
}

// Gives the instance under which a partner's items are registered: instance 2 of a third-party ECU
// stays 2, that of a working-set partner becomes 130. Untracked partners, other types and
// instances out of range give 255.
uint8_t EECU_Get3rdPartyInstance(uint8_t p_PartnerId) {
  if (p_PartnerId >= ADRMG_PartnerTracked || p_PartnerId >= ADRMG_MAX_PARTNERS) return kNone;
  const _Partner& p = ADRMG_Partner[p_PartnerId];
  switch (p.PartnerType) {
  case PARTNER_THIRD_PARTY_ECU:
    return p.Instance <= kMaxInstanceForeign ? p.Instance : kNone;
  case PARTNER_WORKING_SET_MASTER:
  case PARTNER_WORKING_SET_MEMBER:
    return p.Instance <= kLastWsInstance - kFirstWsInstance ? uint8_t(p.Instance + kFirstWsInstance) : kNone;
  default:
    return kNone;
  }
}

// Reverse of EECU_Get3rdPartyInstance: 130 & 0x7F = 2 finds the working-set partner with instance
// 2. If several partners share an instance the first one wins, which reception relies on to ignore
// the others.
uint8_t EECU_Get3rdPartyPartner(uint8_t p_Instance) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked && i < ADRMG_MAX_PARTNERS; ++i) {
    const _Partner& p = ADRMG_Partner[i];
    if (p_Instance >= kFirstWsInstance) {
      if ((p.PartnerType == PARTNER_WORKING_SET_MASTER || p.PartnerType == PARTNER_WORKING_SET_MEMBER) &&
          p.Instance == (p_Instance & 0x7Fu))
        return i;
    } else if (p.PartnerType == PARTNER_THIRD_PARTY_ECU && p.Instance == p_Instance) {
      return i;
    }
  }
  return kNone;
}

// ------------------------------------------------------------ application values
uint8_t EECU_GetApplicationData(uint8_t p_Index, uint32_t* p_pData) {
  if (p_Index >= EECU_NumOfDataFunction) return 0;
  EECU_exchange_data_st& e = EECU_ExchangeTable[p_Index];
  const uint8_t size = value_size(format_of(e));
  if (!e.data_pointer || size == 0u) return 0;
  // Starting from zero clears the bytes a short format does not fill; otherwise the 32-bit
  // comparison in sample would see changes that are not there.
  uint32_t v = 0;
  {
    ItemLock g(e.resource_protection);
    memcpy(&v, e.data_pointer, size);
  }
  if (p_pData)
    *p_pData = v;
  else
    e.data_value = v;
  return 1;
}

uint8_t EECU_SetApplicationData(uint8_t p_Index) {
  if (p_Index >= EECU_NumOfDataFunction) return 0;
  EECU_exchange_data_st& e = EECU_ExchangeTable[p_Index];
  const uint8_t size = value_size(format_of(e));
  if (!e.data_pointer || size == 0u) return 0;
  bool changed;
  {
    ItemLock g(e.resource_protection);
    // Compares and copies only the format's bytes under the item's resource, so neighbouring
    // application data is untouched and the event below reports real changes.
    changed = memcmp(e.data_pointer, &e.data_value, size) != 0;
    if (changed) memcpy(e.data_pointer, &e.data_value, size);
  }
  const uint16_t ev = e.update_event;
  // The event must be exactly one bit: 0x0008 & 0x0007 is 0 and passes, 0x000C & 0x000B is 0x0008
  // and does not. It is signalled after the item's resource is released, so the woken task can
  // take that resource.
  if (changed && e.wakeup_task != kNone && ev != 0u && (ev & (ev - 1u)) == 0u)
    (void)K_Event_Signal(0, e.wakeup_task, ev);
  return 1;
}

// Stores a received value in the entry without touching the application variable;
// EECU_SetApplicationData does that as a separate step. Booleans are reduced to 0 or 1, so later
// comparisons do not depend on which nonzero byte the partner sent.
uint8_t EECU_StoreData(uint8_t p_Index, const uint8_t* p_pDataValue) {
  if (p_Index >= EECU_NumOfDataFunction || !p_pDataValue) return 0;
  EECU_exchange_data_st& e = EECU_ExchangeTable[p_Index];
  const uint8_t f = format_of(e);
  if (f == EECU_BOOLEAN_DATA_FORMAT) {
    const bool on = p_pDataValue[0] != 0u;
    e.data_value = (e.data_format & EECU_BOOLEAN_STATIC_NEG) ? (on ? 0u : 1u) : (on ? 1u : 0u);
    return 1;
  }
  const uint8_t size = value_size(f);
  if (size == 0u) return 0;
  uint32_t v = 0;
  memcpy(&v, p_pDataValue, size);
  e.data_value = v;
  return 1;
}

// ------------------------------------------------------------ local hardware values
uint8_t EECU_GetInternalData(uint16_t p_Identifier, uint8_t p_Format, uint32_t* p_pValue) {
  const uint8_t f = uint8_t(p_Format & EECU_FORMAT_MASK);
  if (!p_pValue || p_Identifier == EECU_UNUSED_ID || is_application(p_Identifier)) return 1;
  if (is_input(p_Identifier)) {
    // The high byte of the configuration result is the location. An input configured at an
    // external location has no value to be read here and counts as unavailable.
    auto have = [&](uint16_t kind) {
      const uint16_t r = HW_IsInputFunctionConfigured(p_Identifier, kind);
      return r != FCT_TABLE_NOT_FOUND && (r >> 8) != ECU_LOCATION_EXTERNAL;
    };
    switch (f) {
    case EECU_BOOLEAN_DATA_FORMAT:
      if (!have(PORT_TYPE_STATIC_IN)) return 1;
      *p_pValue = HW_GetStaticState(p_Identifier);
      return 0;
    case EECU_UNSIGNED_16_BITS_DATA_FORMAT:
      // Either kind of analogue input will do, since both are read through the same function.
      if (!have(PORT_TYPE_ANA_CON_IN) && !have(PORT_TYPE_ANA_UNI_IN)) return 1;
      *p_pValue = uint16_t(HW_GetAnalogValue(p_Identifier));
      return 0;
    case EECU_UNSIGNED_32_BITS_DATA_FORMAT:
      if (!have(PORT_TYPE_FREQ_IN)) return 1;
      *p_pValue = HW_GetCountingPulses(p_Identifier);
      return 0;
    case EECU_SINGLE_FLOATING_POINT_DATA_FORMAT: {
      if (!have(PORT_TYPE_FREQ_IN)) return 1;
      const float hz = HW_GetFrequency(p_Identifier);
      // The frequency is kept as the float's bit pattern, the form in which data_value is stored
      // and sent.
      memcpy(p_pValue, &hz, sizeof hz);
      return 0;
    }
    default:
      return 1;
    }
  }
  const uint16_t i = configured_index(p_Identifier);
  // Outputs at a partner's location are refused; their state is not this ECU's to report. The
  // remaining ones can be read as booleans alone.
  if (i == FCT_TABLE_NOT_FOUND || HW_pAppFunctions[i].FctId >= kFirstMemberFunction) return 1;
  if (f != EECU_BOOLEAN_DATA_FORMAT) return 1;
  *p_pValue = bit_of(HW_FctOutStateTable, i) ? 1u : 0u;
  return 0;
}

uint8_t EECU_IsIdentifierValid(uint16_t p_Identifier, uint8_t p_Instance, uint8_t p_Format) {
  const uint8_t f = uint8_t(p_Format & EECU_FORMAT_MASK);
  // Application identifiers and working-set instances are judged by the table: the item must be
  // registered, with the same format. Other requests are judged by the hardware configuration
  // below.
  if (is_application(p_Identifier) || p_Instance > kMaxInstanceForeign) {
    const uint8_t index = EECU_IsUIdRegistered(p_Identifier, p_Instance);
    if (index == kNone) return EECU_ERROR_INVALID_IDENTIFIER;
    return format_of(EECU_ExchangeTable[index]) == f ? EECU_NO_ERROR : EECU_ERROR_INVALID_DATA_TYPE;
  }
  if (p_Identifier == EECU_UNUSED_ID) return EECU_NO_ERROR;
  if (is_input(p_Identifier)) {
    uint16_t kind;
    switch (f) {
    case EECU_BOOLEAN_DATA_FORMAT:
      kind = PORT_TYPE_STATIC_IN;
      break;
    case EECU_UNSIGNED_16_BITS_DATA_FORMAT:
      kind = HW_IsInputFunctionConfigured(p_Identifier, PORT_TYPE_ANA_CON_IN) != FCT_TABLE_NOT_FOUND
                 ? PORT_TYPE_ANA_CON_IN
                 : PORT_TYPE_ANA_UNI_IN;
      break;
    case EECU_UNSIGNED_32_BITS_DATA_FORMAT:
    case EECU_SINGLE_FLOATING_POINT_DATA_FORMAT:
      kind = PORT_TYPE_FREQ_IN;
      break;
    default:
      // Marks a format no input can deliver. The error is not returned yet, because an identifier
      // without a configured input must first be reported as an invalid identifier.
      kind = 0xFFFFu;
      break;
    }
    static const uint16_t kKinds[] = {PORT_TYPE_STATIC_IN, PORT_TYPE_FREQ_IN, PORT_TYPE_ANA_CON_IN,
                                      PORT_TYPE_ANA_UNI_IN};
    // Two questions in order: is the identifier configured as some kind of input, and does that
    // kind fit the format? A frequency input asked for as boolean therefore gives the data-type
    // error and not the identifier error.
    bool configured = false;
    for (uint16_t k : kKinds)
      configured = configured || HW_IsInputFunctionConfigured(p_Identifier, k) != FCT_TABLE_NOT_FOUND;
    if (!configured) return EECU_ERROR_INVALID_IDENTIFIER;
    if (kind == 0xFFFFu || HW_IsInputFunctionConfigured(p_Identifier, kind) == FCT_TABLE_NOT_FOUND)
      return EECU_ERROR_INVALID_DATA_TYPE;
    return EECU_NO_ERROR;
  }
  if (configured_index(p_Identifier) == FCT_TABLE_NOT_FOUND) return EECU_ERROR_INVALID_IDENTIFIER;
  return f == EECU_BOOLEAN_DATA_FORMAT ? EECU_NO_ERROR : EECU_ERROR_INVALID_DATA_TYPE;
}
