// The stack's virtual-terminal client (see vt_client.h): the manager with
// its bus listener and client list, the receive dispatch of every VT-to-ECU
// message with its answers, VT Status supervision and the working-set
// maintenance, the transmit queue of each client (one command in flight,
// response time-outs, a terminal that parses holds the clock), key, button
// and pointer tracking with the activation time-out, and the streaming of
// an object pool through a 128-byte window.
// Kernel objects: the stack lock (resource 8, recursive) around every
// change or walk of the client, message and soft-key lists; it is released
// around callbacks and the sending of frames. Messages: VT to ECU 0xE600
// (received), ECU to VT 0xE700 (sent), Address Claimed, working-set master.
#include <string.h>

#include "Fault_Report.h"
#include "cmx_mem.h"
#include "ptr32.h"
#include "stm32f4/memory_map.h"
#include "tp.h"
#include "vt_aux.h"
#include "vt_client.h"

// 0x7FF stands for "not set": vt_client_get_vt_type then treats all terminals as standard ones.
uint16_t vt_client_maker_manufacturer_code = 0x7FFu;
// Lowest and highest address of a message appended to a queue. The starting values are reversed so
// that the first message sets both.
uint32_t vt_client_msg_addr_min = 0xFFFFFFFFu, vt_client_msg_addr_max;

namespace {

constexpr uint16_t kNullId = 0xFFFFu;
constexpr uint32_t kMaintenancePeriodMs = 1000;
constexpr uint32_t kDefaultActivationMs = 300; // without bus properties
constexpr uint32_t kDefaultStatusMs = 3000;
// First value of the fault report when a message itself lies outside the memory range; the other
// list faults report a link there.
constexpr uint32_t kCorruptMark = 0x5A5AA5A5u;
constexpr uint8_t kHighestVtVersion = 6; // the highest version of ISO 11783-6 known here
// Messages lie in the internal SRAM or the external SDRAM.
const uint32_t kMsgLow = SRAM_BASE_ADDR;
const uint32_t kMsgHigh = SDRAM_BASE_ADDR + SDRAM_SIZE_BYTES;

// Memory from here goes back through isobus_free. Messages and their bytes come from malloc_s and
// go back through free_s; the two pairs must not be mixed.
template <typename T> T* alloc_zeroed() {
  T* p = static_cast<T*>(isobus_alloc(sizeof(T)));
  if (p) memset(p, 0, sizeof(T));
  return p;
}

// Accepts a null client and one without a manager, which is why the queries below can fall back to
// defaults.
ECU* ecu_of(const VT_client* c) { return c && c->client_manager ? c->client_manager->ecu : nullptr; }
ISOBUS* bus_of(const VT_client* c) {
  ECU* e = ecu_of(c);
  return e ? e->mISOBUS : nullptr;
}

// Byte n of a message, numbered from 1 as the standard does.
inline uint8_t b(const ISOBUS_PDU* p, uint32_t n) { return p->data[n - 1]; }
inline uint16_t w(const ISOBUS_PDU* p, uint32_t n) { return uint16_t(p->data[n - 1] | p->data[n] << 8); }
inline uint32_t dw(const ISOBUS_PDU* p, uint32_t n) {
  return uint32_t(p->data[n - 1]) | uint32_t(p->data[n]) << 8 | uint32_t(p->data[n + 1]) << 16 |
         uint32_t(p->data[n + 2]) << 24;
}

// The idle state of the button record: an aborted code is not active, and the null id tells
// vt_activation_watch_button that nothing is tracked.
VT_key fresh_key() {
  VT_key k{};
  k.activation_code = vt_activation_code_aborted;
  k.code = 1;
  k.id = kNullId;
  k.mask_id = kNullId;
  return k;
}

// The received 8 bytes, with byte `n` (1-based, 0: none) replaced by 0xFF,
// sent back direct as the answer.
void answer_with(VT_client* c, const ISOBUS_PDU* p, uint32_t n) {
  uint8_t d[8];
  memcpy(d, p->data, 8);
  if (n) d[n - 1] = 0xFF;
  (void)vt_client_transmit_ecu_to_vt_direct_8_a(c, d);
}

// The answer that keeps the message's first `keep` bytes (function code
// and object ids), every other byte reserved (0xFF).
void answer_keeping(VT_client* c, const ISOBUS_PDU* p, uint32_t keep) {
  uint8_t d[8];
  memset(d, 0xFF, sizeof d);
  memcpy(d, p->data, keep);
  (void)vt_client_transmit_ecu_to_vt_direct_8_a(c, d);
}

// One span runs from the start of the internal SRAM to the end of the external SDRAM. It tells a
// plausible message pointer from a damaged one before the pointer is followed.
bool in_range(const void* p) {
  const uint32_t a = ptr_to_u32(p);
  return a >= kMsgLow && a <= kMsgHigh;
}

void free_message(VT_message* m) {
  if (!m) return;
  free_s(m->data);
  free_s(m);
}

// A message outside the memory of messages is not ours to free.
void drop_message(VT_message* m) {
  if (m && in_range(m)) free_message(m);
}

// Owned bytes are taken over as they are. Bytes that are not owned are copied, so the caller may
// reuse its buffer as soon as the call returns.
VT_message* make_message(uint8_t* data, uint32_t size, cbool owned) {
  uint8_t* bytes = data;
  if (!owned) {
    bytes = static_cast<uint8_t*>(malloc_s(size));
    if (!bytes) return nullptr;
    memcpy(bytes, data, size);
  }
  VT_message* m = static_cast<VT_message*>(malloc_s(sizeof(VT_message)));
  if (!m) {
    free_s(bytes);
    return nullptr;
  }
  m->data = bytes;
  m->data_size = size;
  m->next = nullptr;
  return m;
}

cbool queue_bytes(VT_client* c, uint8_t* data, uint32_t size, cbool owned, bool top) {
  // An empty message is refused, and owned bytes are freed with it, so the caller has nothing to
  // clean up.
  if (!data || size == 0) {
    if (owned && data) free_s(data);
    return 0;
  }
  VT_message* m = make_message(data, size, owned);
  if (!m) {
    if (owned) free_s(data);
    return 0;
  }
  return top ? vt_client_transmit_ecu_to_vt_top_buffered_message(c, m)
             : vt_client_transmit_ecu_to_vt_buffered_message(c, m);
}

// The heap copy is meant to be queued as owned. Null means there was no memory, and callers then
// report 0.
uint8_t* bytes8(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8) {
  uint8_t* d = static_cast<uint8_t*>(malloc_s(8));
  if (d) {
    const uint8_t v[8] = {b1, b2, b3, b4, b5, b6, b7, b8};
    memcpy(d, v, 8);
  }
  return d;
}

bool is_maker_model(const VT_client* c) { return c->vt_type_is_px41x || c->vt_type_is_px42x; }

// Starting at 0 forces a full status time-out of waiting before a VT Status may connect. Starting
// at the limit lets the very first VT Status connect at once.
uint32_t status_start_value(const VT_client* c) {
  return vt_client_get_wait_for_first_maintenance(c) ? 0u : vt_client_get_status_timeout(c);
}

} // namespace

// ============================================================ configuration and queries
uint32_t vt_client_get_status_timeout(const VT_client* c) {
  ISOBUS* bus = bus_of(c);
  return bus ? bus->properties.timeout.vt_status : kDefaultStatusMs;
}

uint32_t vt_client_get_activation_timeout(const VT_client* c) {
  ISOBUS* bus = bus_of(c);
  return bus ? bus->properties.timeout.vt_activation : kDefaultActivationMs;
}

// Without a bus the cautious answer is given: wait.
cbool vt_client_get_wait_for_first_maintenance(const VT_client* c) {
  ISOBUS* bus = bus_of(c);
  return bus ? bus->properties.wait_first_WS_Maintenance : 1;
}

// 255 without a bus node, so such a client cannot be mistaken for instance 0, the primary
// terminal.
uint8_t vt_client_get_function_instance(const VT_client* c) {
  return c && c->ecu_bus ? c->ecu_bus->name.function_instance : uint8_t(255);
}

cbool vt_client_is_function_instance_zero(const VT_client* c) { return vt_client_get_function_instance(c) == 0; }

cbool vt_client_has_function_instance_conflict(const VT_client* c) {
  if (!c || !c->ecu_bus || !c->client_manager) return 0;
  const uint8_t fi = vt_client_get_function_instance(c);
  cbool conflict = 0;
  vt_client_mutex_lock(const_cast<VT_client*>(c));
  for (VT_client* o = c->client_manager->client_list; o; o = o->next) {
    if (o == c || !o->ecu_bus) continue;
    // A conflict takes two different NAMEs with one function instance. Clients that share the NAME
    // are the same terminal and do not count.
    if (memcmp(o->ecu_bus->name.data, c->ecu_bus->name.data, 8) != 0 && vt_client_get_function_instance(o) == fi) {
      conflict = 1;
      break;
    }
  }
  vt_client_mutex_unlock(const_cast<VT_client*>(c));
  return conflict;
}

ECUVT_VT_TYPE vt_client_get_vt_type(const VT_client* c) {
  if (!c || !c->ecu_bus) return ECUVT_VT_TYPE_STANDARD;
  const nlx_Name& n = c->ecu_bus->name;
  // The model is told from the device type and, for type 1, the masked identity number, but these
  // fields mean something just for the maker's own terminals. Hence the manufacturer code is
  // checked first.
  if (vt_client_maker_manufacturer_code == 0x7FFu || n.manufacturer_code != vt_client_maker_manufacturer_code)
    return ECUVT_VT_TYPE_STANDARD;
  switch (n.nlx_device_type) {
  case 1:
    switch (n.id & ECUVT_VT_TYPE_SN__BIT_MASK) {
    case 0:
      return ECUVT_VT_TYPE_NLX_PX410;
    case 1:
      return ECUVT_VT_TYPE_NLX_PX411;
    default:
      return ECUVT_VT_TYPE_NLX_PX412;
    }
  case 45:
    return ECUVT_VT_TYPE_NLX_PX420;
  case 50:
    return ECUVT_VT_TYPE_NLX_PX421;
  default:
    return ECUVT_VT_TYPE_STANDARD;
  }
}

cbool vt_properties_is_busy(const VT_properties* p, uint8_t mask) { return p && (p->busy_code & mask) != 0; }

void vt_client_mutex_lock(VT_client* c) { ecu_mutex_lock(ecu_of(c)); }
void vt_client_mutex_unlock(VT_client* c) { ecu_mutex_unlock(ecu_of(c)); }

void vt_client_manager_set_auxiliary_learn_mode(VT_client_manager* m, cbool on) {
  if (m) m->auxiliary_2_learn_mode = on ? 1 : 0;
}

void vt_client_set_pool_connection_state(VT_client* c, cbool state) {
  if (!c) return;
  c->pool_is_connected = state ? 1 : 0;
  VT_client_manager* m = c->client_manager;
  // When the primary terminal takes our pool into use, the preferred assignments are offered right
  // away. This runs for a pool just uploaded and for a stored version just loaded.
  if (c->pool_is_connected && m && vt_client_is_function_instance_zero(c) && m->auxiliary_function_2_list)
    ecuvt_sendAuxPreferredAssignment(m);
}

// ============================================================ manager and clients
VT_client_manager* vt_client_manager_create(ECU* ecu) {
  if (!ecu || !ecu->mISOBUS) return nullptr;
  ISOBUS_Listener* l = isobus_listener__constructor(ecu->mISOBUS, 0);
  if (!l) return nullptr;
  VT_client_manager* m = alloc_zeroed<VT_client_manager>();
  if (!m) {
    isobus_listener__destructor(&l);
    return nullptr;
  }
  m->mAux_model_id = 0xFFFFu;
  m->auxiliary_input_1_alive_enable = 1;
  m->ecu = ecu;
  m->isobus_listener = l;
  l->ecu_bus_created = vt_client_isobus_listener_ecu_bus_created;
  l->ecu_bus_auxInput_lost = ecuvt_ecu_bus_auxInput_lost;
  // The listener's callbacks get no manager, so its address travels in the 32-bit user data and is
  // turned back into a pointer there.
  l->m_user_data = int32_t(ptr_to_u32(m));
  // Registered last, when callbacks and user data are in place; an event arriving earlier would
  // find the listener half filled.
  isobus_register_listener(ecu->mISOBUS, l);
  return m;
}

void vt_client_manager_VT_client_manager_destructor(VT_client_manager** pm) {
  if (!pm || !*pm) return;
  VT_client_manager* m = *pm;
  ISOBUS* bus = m->ecu ? m->ecu->mISOBUS : nullptr;
  // The listener goes first, so that no bus event can create a client while the list is being
  // freed.
  if (m->isobus_listener) {
    (void)isobus_unregister_listener(bus, m->isobus_listener);
    isobus_listener__destructor(&m->isobus_listener);
  }
  for (VT_client* c = m->client_list; c;) {
    // The successor is read before the client is freed.
    VT_client* next = c->next;
    vt_client__destructor(c);
    isobus_free(c);
    c = next;
  }
  isobus_free(m);
  *pm = nullptr;
}

void vt_client__constructor(VT_client* c, VT_client_manager* m, nlx_ECU_Bus* node, VT_message_buffer* buffer) {
  // Clears everything, so it must stay ahead of all other assignments.
  memset(c, 0, sizeof *c);
  c->activation.button = fresh_key();
  c->activation.pointing_event.activation_code = vt_activation_code_aborted;
  c->client_manager = m;
  c->ecu_bus = node;
  c->message_buffer = buffer;
  c->pool_designator = {32, 1, 1, 0, 0, 60};
  c->pool_mask_size = 200;
  c->properties.active_mask_id = kNullId;
  c->properties.active_soft_key_mask_id = kNullId;
  c->properties.active_source_address = ECU_SA_NULL;
  // Needs ecu_bus, and the starting value below needs client_manager; both are therefore set
  // further up.
  const ECUVT_VT_TYPE t = vt_client_get_vt_type(c);
  c->vt_type_is_px41x = t >= ECUVT_VT_TYPE_NLX_PX410 && t <= ECUVT_VT_TYPE_NLX_PX412;
  c->vt_type_is_px42x = t == ECUVT_VT_TYPE_NLX_PX420 || t == ECUVT_VT_TYPE_NLX_PX421;
  c->status_timeout = status_start_value(c);
  if (buffer) {
    memset(buffer, 0, sizeof *buffer);
    // The queue finds its client, and through it the stack lock, by this link.
    buffer->client = c;
    buffer->transmitted_command = vt_command_invalid;
  }
}

// Frees what the client holds but not the client itself, which is left to the caller. The bus node
// is just let go, as it belongs to the bus.
void vt_client__destructor(VT_client* c) {
  if (!c) return;
  for (VT_key* k = c->activation.soft_key_list; k;) {
    VT_key* next = k->next;
    isobus_free(k);
    k = next;
  }
  c->activation.soft_key_list = nullptr;
  if (c->message_buffer) {
    // Queued messages are freed through the buffer, so this has to happen before the buffer itself
    // goes.
    vt_message_buffer_reset(c->message_buffer);
    isobus_free(c->message_buffer);
    c->message_buffer = nullptr;
  }
}

VT_client* vt_client_list_create_client(VT_client_manager* m, nlx_ECU_Bus* node) {
  if (!m || !node) return nullptr;
  VT_message_buffer* buffer = alloc_zeroed<VT_message_buffer>();
  VT_client* c = alloc_zeroed<VT_client>();
  // Client and queue exist together or not at all: if one allocation fails, the other is given
  // back.
  if (!buffer || !c) {
    isobus_free(buffer);
    isobus_free(c);
    return nullptr;
  }
  vt_client__constructor(c, m, node, buffer);
  ecu_mutex_lock(m->ecu);
  // The walk holds the address of the link rather than a client, so an empty list needs no special
  // case and the new client lands at the end.
  VT_client** at = &m->client_list;
  while (*at) at = &(*at)->next;
  *at = c;
  // An instance 0 terminal becomes the primary one as soon as it is seen, even before its first VT
  // Status.
  if (node->name.function_instance == 0) m->client_function_instance_zero = c;
  ecu_mutex_unlock(m->ecu);
  return c;
}

VT_client* vt_client_list_get_client(VT_client_manager* m, const nlx_ECU_Bus* node) {
  if (!m || !node) return nullptr;
  ecu_mutex_lock(m->ecu);
  VT_client* c = m->client_list;
  while (c && c->ecu_bus != node) c = c->next;
  ecu_mutex_unlock(m->ecu);
  return c;
}

VT_client* vt_client_list_get_client_function_instance_zero(VT_client_manager* m) {
  if (!m) return nullptr;
  ecu_mutex_lock(m->ecu);
  VT_client* c = m->client_function_instance_zero;
  ecu_mutex_unlock(m->ecu);
  return c;
}

void vt_client_isobus_listener_ecu_bus_created(ISOBUS_Listener* l, nlx_ECU_Bus* node, ECU* ecu) {
  VT_client_manager* m = l ? u32_to_ptr<VT_client_manager>(uint32_t(l->m_user_data)) : nullptr;
  // Function 29 is the virtual terminal in an ISO 11783 NAME. A node that already has a client is
  // passed over, so a repeated event creates no second one.
  if (m && node && node->name.function == 29 && (node->name.industry_group == 0 || node->name.industry_group == 2) &&
      !vt_client_list_get_client(m, node))
    (void)vt_client_list_create_client(m, node);
  ecuvt_ecu_bus_created(l, node, ecu);
}

// Empties the queue, declares the pool inactive and starts the connection wait afresh. Tracked
// keys are not touched here; vt_activation_time_cycle goes on running and reports them aborted
// when they fall silent.
void vt_client_reset(VT_client* c) {
  if (!c) return;
  vt_message_buffer_reset(c->message_buffer);
  vt_client_set_pool_connection_state(c, 0);
  c->connected = 0;
  c->status_timeout = status_start_value(c);
}

// The working set lets the terminal go (its own decision, e.g. after a
// failed pool upload): the next time cycle reports the connection lost as
// after the status time-out, and a new connection needs a full status
// time-out again, so the terminal has dropped the working set meanwhile.
void vt_client_drop_connection(VT_client* c) {
  if (!c) return;
  vt_client_mutex_lock(c);
  // Just for a connected client: setting the limit during the wait for a connection would cut that
  // wait short.
  if (c->connected) c->status_timeout = vt_client_get_status_timeout(c);
  vt_client_mutex_unlock(c);
}

// ============================================================ transmit
cbool vt_client_transmit_ecu_to_vt_buffered_message(VT_client* c, VT_message* m) {
  // Below the limit the terminal still counts as present. At the limit nothing is queued, as the
  // queue is emptied anyway when a connection is made or lost.
  const bool live = c && c->message_buffer && c->status_timeout < vt_client_get_status_timeout(c);
  // The message belongs to this function from the call on. A refused one within the memory range
  // is freed here, so the caller must not touch it again in either case.
  if (!live || !m || !m->data) {
    drop_message(m);
    return 0;
  }
  VT_message_buffer* buf = c->message_buffer;
  vt_client_mutex_lock(c);
  // A pointer outside the memory range is reported but neither linked nor freed. The result is
  // still 1, so 1 does not prove that the message was queued.
  if (!in_range(m)) {
    vt_client_mutex_unlock(c);
    Fault_SetFault(&Fault__Isolib_MsgListCorrupted, kCorruptMark, ptr_to_u32(m));
    return 1;
  }
  // Walks to the end and tests each link before following it, so a damaged link stops the walk
  // instead of being read through.
  ptr32<VT_message>* at = &buf->message_list;
  while (*at && in_range(*at)) at = &(*at)->next;
  // Either the walk met a damaged link or the new message already has a successor. Appending it
  // would spread the damage, so it is dropped and both links are reported.
  if (*at || m->next) {
    const uint32_t next = ptr_to_u32(m->next), link = ptr_to_u32(*at);
    vt_client_mutex_unlock(c);
    Fault_SetFault(&Fault__Isolib_MsgListCorrupted, next, link);
    drop_message(m);
    return 1;
  }
  *at = m;
  // The address is noted while the lock is held, since the message may be sent and freed as soon
  // as the lock is let go.
  const uint32_t a = ptr_to_u32(m);
  if (a < vt_client_msg_addr_min) vt_client_msg_addr_min = a;
  if (a > vt_client_msg_addr_max) vt_client_msg_addr_max = a;
  vt_client_mutex_unlock(c);
  return 1;
}

cbool vt_client_transmit_ecu_to_vt_top_buffered_message(VT_client* c, VT_message* m) {
  const bool live = c && c->message_buffer && c->status_timeout < vt_client_get_status_timeout(c);
  if (!live || !m || !m->data) {
    drop_message(m);
    return 0;
  }
  VT_message_buffer* buf = c->message_buffer;
  vt_client_mutex_lock(c);
  VT_message* first = buf->message_list;
  if (m->next || !in_range(m)) {
    // Read before the message is dropped, as it is needed for the fault report.
    const uint32_t next = ptr_to_u32(m->next);
    vt_client_mutex_unlock(c);
    Fault_SetFault(&Fault__Isolib_MsgListCorrupted, next, ptr_to_u32(first));
    drop_message(m);
    return 1;
  }
  if (!first) {
    buf->message_list = m;
  } else {
    // The new message goes second: A, B, C with X becomes A, X, B, C. A further Y lands before X,
    // so messages queued this way leave in reverse order unless the queue moves on in between.
    m->next = first->next;
    first->next = m;
  }
  vt_client_mutex_unlock(c);
  return 1;
}

cbool vt_client_transmit_ecu_to_vt_buffered(VT_client* c, uint8_t* data, uint32_t size, cbool owned) {
  // Owned bytes are freed even without a client, so passing them on ends the caller's duty
  // whatever the result.
  if (!c) {
    if (owned && data) free_s(data);
    return 0;
  }
  return queue_bytes(c, data, size, owned, false);
}

cbool vt_client_transmit_ecu_to_vt_top_buffered(VT_client* c, uint8_t* data, uint32_t size, cbool owned) {
  if (!c) {
    if (owned && data) free_s(data);
    return 0;
  }
  return queue_bytes(c, data, size, owned, true);
}

cbool vt_client_transmit_ecu_to_vt_buffered_8(VT_client* c, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5,
                                              uint8_t b6, uint8_t b7, uint8_t b8) {
  if (!c) return 0;
  uint8_t* d = bytes8(b1, b2, b3, b4, b5, b6, b7, b8);
  return d ? vt_client_transmit_ecu_to_vt_buffered(c, d, 8, 1) : 0;
}

cbool vt_client_transmit_ecu_to_vt_top_buffered_8(VT_client* c, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                                  uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8) {
  if (!c) return 0;
  uint8_t* d = bytes8(b1, b2, b3, b4, b5, b6, b7, b8);
  return d ? vt_client_transmit_ecu_to_vt_top_buffered(c, d, 8, 1) : 0;
}

// Bypasses the queue and the wait for a response. Answers to the terminal go this way, so that
// they are not held up by a command in flight.
cbool vt_client_transmit_ecu_to_vt_direct(VT_client* c, uint8_t* data, uint32_t size, cbool owned) {
  ECU* ecu = ecu_of(c);
  if (!ecu || !c->ecu_bus) {
    if (owned && data) free_s(data);
    return 0;
  }
  return ecui_send__PDU_base(ecu->mECUi, VT_PRIORITY, ISOBUS_PGN_ECU_TO_VT, c->ecu_bus, size, data, owned, nullptr);
}

cbool vt_client_transmit_ecu_to_vt_direct_8_a(VT_client* c, const uint8_t* data8) {
  if (!data8) return 0;
  uint8_t d[8];
  memcpy(d, data8, 8);
  return vt_client_transmit_ecu_to_vt_direct(c, d, 8, 0);
}

cbool vt_client_transmit_ecu_to_vt_direct_8_b(VT_client* c, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5,
                                              uint8_t b6, uint8_t b7, uint8_t b8) {
  uint8_t d[8] = {b1, b2, b3, b4, b5, b6, b7, b8};
  return vt_client_transmit_ecu_to_vt_direct(c, d, 8, 0);
}

// ------------------------------------------------------------ queue
cbool vt_message_buffer_transmit(VT_message_buffer* buf) {
  if (!buf || !buf->client) return 0;
  VT_client* c = buf->client;
  vt_client_mutex_lock(c);
  VT_message* m = buf->message_list;
  // The message is taken off the list under the lock and sent after its release, so the lock is
  // not held while the frame goes out.
  if (m) buf->message_list = m->next;
  vt_client_mutex_unlock(c);
  // An empty queue is no failure.
  if (!m) return 1;
  if (!is_maker_model(c) && m->data_size > 0) {
    const uint8_t code = m->data[0];
    // Get Versions is answered under a code of its own. The awaited code is stored, because
    // vt_client_process___vt_to_ecu compares it directly with the first byte received.
    buf->transmitted_command = code == vt_command_get_versions ? uint8_t(vt_command_get_versions_response) : code;
    // Code and time-out are set before the frame leaves, so even an immediate answer finds the
    // command marked as in flight.
    buf->timeout = vt_command_timeout_get(code);
  }
  const cbool r = vt_client_transmit_ecu_to_vt_direct(c, m->data, m->data_size, 1);
  // The bytes went to the sender as owned; just the list element is left to free.
  free_s(m);
  return r;
}

cbool vt_message_buffer_process(VT_message_buffer* buf) {
  if (!buf) return 0;
  return buf->message_list ? vt_message_buffer_transmit(buf) : 1;
}

void vt_message_buffer_time_cycle(VT_message_buffer* buf, uint32_t elapsed) {
  if (!buf || !buf->client) return;
  VT_client* c = buf->client;
  if (is_maker_model(c)) { // these terminals take one message per cycle without answering first
    (void)vt_message_buffer_process(buf);
    return;
  }
  if (buf->transmitted_command != vt_command_invalid) {
    // While the terminal reports that it is parsing, the clock of these two commands stands still.
    // A large pool may take longer than the normal response time without counting as a failure.
    const bool parsing = (buf->transmitted_command == vt_command_end_of_object_pool ||
                          buf->transmitted_command == vt_command_load_version) &&
                         vt_properties_is_busy(&c->properties, vt_busy_code_parsing);
    if (!parsing) {
      // With 250 ms left and 100 ms cycles, 150 and 50 remain. In the third cycle 50 is not above
      // 100, and the command is given up.
      if (buf->timeout > elapsed) {
        buf->timeout -= elapsed;
      } else {
        const uint8_t command = buf->transmitted_command;
        buf->timeout = 0;
        // Cleared before the report, so the runtime already finds the queue free when it reacts to
        // the time-out.
        buf->transmitted_command = vt_command_invalid;
        vt_client_observer_command_timeout(c, command);
      }
    }
  }
  // Also reached right after a time-out, so the next message leaves in the same cycle.
  if (buf->transmitted_command == vt_command_invalid) (void)vt_message_buffer_process(buf);
}

void vt_message_buffer_reset(VT_message_buffer* buf) {
  if (!buf) return;
  VT_client* c = buf->client;
  // The lock is held until the last message is freed, so nothing can be appended or taken out
  // meanwhile. The command in flight is forgotten and no time-out is reported for it.
  vt_client_mutex_lock(c);
  VT_message* m = buf->message_list;
  buf->message_list = nullptr;
  buf->transmitted_command = vt_command_invalid;
  buf->timeout = 0;
  while (m) {
    VT_message* next = m->next;
    free_message(m);
    m = next;
  }
  vt_client_mutex_unlock(c);
}

// ============================================================ keys, buttons, pointer
cbool vt_activation_code_is_active(uint8_t code) {
  return code == vt_activation_code_pressed || code == vt_activation_code_hold;
}

// Tells whether a code may follow the tracked one. After pressed or hold, another hold, a release
// or an abort may follow; a second pressed starts a new activation instead.
cbool vt_activation_code_is_correct(uint8_t tracked, uint8_t next) {
  return vt_activation_code_is_active(tracked) &&
         (next == vt_activation_code_released || next == vt_activation_code_hold || next == vt_activation_code_aborted);
}

// Reports the end of a key that was still down. The caller takes the record off the list before
// the call and frees it afterwards.
void vt_activation_release_soft_key(VT_client* c, VT_key* k) {
  if (!k) return;
  if (vt_activation_code_is_active(k->activation_code)) {
    k->activation_code = vt_activation_code_aborted;
    vt_client_observer_soft_key_activation(c, k);
  }
}

void vt_activation_watch_soft_key(VT_client* c, const VT_key* key) {
  VT_activation& a = c->activation;
  vt_client_mutex_lock(c);
  // Holds the link that leads to the record, so the record can be unhooked below without a second
  // walk.
  VT_key** at = &a.soft_key_list;
  while (*at && (*at)->id != key->id) at = &(*at)->next;
  VT_key* rec = *at;
  if (key->activation_code == vt_activation_code_pressed) {
    if (!rec) { // a record for the new key (none: the key goes untracked)
      rec = static_cast<VT_key*>(isobus_alloc(sizeof(VT_key)));
      if (rec) {
        rec->next = a.soft_key_list;
        a.soft_key_list = rec;
      }
    }
    if (rec) {
      // The copy of the key would overwrite the link, so it is saved and put back. Pressing a
      // tracked key again refreshes its record instead of adding a second one.
      VT_key* next = rec->next;
      *rec = *key;
      rec->next = next;
      rec->timeout = 0;
    }
    vt_client_mutex_unlock(c);
    // Reported even when no record could be allocated; such a key just has no time-out and its
    // release will be taken as invalid.
    vt_client_observer_soft_key_activation(c, key);
    return;
  }
  if (rec && vt_activation_code_is_correct(rec->activation_code, key->activation_code)) {
    if (key->activation_code == vt_activation_code_hold) {
      rec->activation_code = key->activation_code;
      rec->timeout = 0;
      // A held key keeps its record, and the null pointer makes the common free below do nothing.
      // On release or abort the record is unhooked and then freed there.
      rec = nullptr;
    } else {
      *at = rec->next;
    }
    vt_client_mutex_unlock(c);
    isobus_free(rec);
    vt_client_observer_soft_key_activation(c, key);
    return;
  }
  if (rec) *at = rec->next; // a refused continuation ends the tracked activation
  vt_client_mutex_unlock(c);
  if (rec) {
    // The runtime first hears that the tracked press was aborted and then that the new message was
    // invalid. A release without a known press brings the second report alone.
    vt_activation_release_soft_key(c, rec);
    isobus_free(rec);
  }
  vt_client_observer_sk_activation_invalid(c, key);
}

void vt_activation_release_button(VT_client* c) {
  VT_activation& a = c->activation;
  VT_key k = a.button;
  // The record is reset before the report, so the runtime finds no button tracked during the
  // callback; the copy k carries the old data.
  a.button = fresh_key();
  a.button_timeout = 0;
  if (vt_activation_code_is_active(k.activation_code)) {
    k.activation_code = vt_activation_code_aborted;
    vt_client_observer_button_activation(c, &k);
  }
}

void vt_activation_watch_button(VT_client* c, const VT_key* key) {
  VT_activation& a = c->activation;
  // One button is tracked at a time. If button 5 is held and a press of 7 arrives, 5 is first
  // reported aborted, then 7 is tracked and reported.
  const bool correct =
      a.button.id == key->id && vt_activation_code_is_correct(a.button.activation_code, key->activation_code);
  if (a.button.id != kNullId && !correct) vt_activation_release_button(c);
  // A hold or release that continues nothing is dropped without a report.
  if (key->activation_code != vt_activation_code_pressed && !correct) return;
  if (vt_activation_code_is_active(key->activation_code)) {
    a.button = *key;
    a.button.next = nullptr;
  } else {
    a.button = fresh_key();
  }
  a.button_timeout = 0;
  vt_client_observer_button_activation(c, key);
}

void vt_activation_release_pointing_event(VT_client* c) {
  VT_activation& a = c->activation;
  VT_pointing_event e = a.pointing_event;
  // Just the code is reset here; the position is kept in the copy for the report.
  a.pointing_event.activation_code = vt_activation_code_aborted;
  a.pointing_event_timeout = 0;
  if (vt_activation_code_is_active(e.activation_code)) {
    e.activation_code = vt_activation_code_aborted;
    vt_client_observer_pointing_event(c, &e);
  }
}

void vt_activation_watch_pointing_event(VT_client* c, const VT_pointing_event* ev) {
  VT_activation& a = c->activation;
  VT_pointing_event e = *ev;
  // The older code for a touch is treated as a press, so the checks below know one kind of start.
  if (e.activation_code == vt_activation_code_touch_pressed_old) e.activation_code = vt_activation_code_pressed;
  // Pointing events carry no id, so the activation code alone decides whether this one continues
  // the last.
  const bool correct = vt_activation_code_is_correct(a.pointing_event.activation_code, e.activation_code);
  if (vt_activation_code_is_active(a.pointing_event.activation_code) && !correct)
    vt_activation_release_pointing_event(c);
  if (e.activation_code != vt_activation_code_pressed && !correct) return;
  // A release is stored too. Its code is not active, so the time-out does not watch it and the
  // next event must be a press.
  a.pointing_event = e;
  a.pointing_event_timeout = 0;
  vt_client_observer_pointing_event(c, &e);
}

void vt_activation_time_cycle(VT_client* c, uint32_t elapsed) {
  VT_activation& a = c->activation;
  const uint32_t limit = vt_client_get_activation_timeout(c);
  if (vt_activation_code_is_active(a.button.activation_code)) {
    a.button_timeout += elapsed;
    // Each message sets the time back to 0, so this fires after silence alone. With a limit of 300
    // ms and 100 ms cycles, the third silent cycle aborts the button.
    if (a.button_timeout >= limit) vt_activation_release_button(c);
  }
  if (vt_activation_code_is_active(a.pointing_event.activation_code)) {
    a.pointing_event_timeout += elapsed;
    if (a.pointing_event_timeout >= limit) vt_activation_release_pointing_event(c);
  }
  vt_client_mutex_lock(c);
  // The times advance in one pass under one lock. The search below starts over after each report
  // and must not count the same cycle twice.
  for (VT_key* k = a.soft_key_list; k; k = k->next) k->timeout += elapsed;
  for (;;) { // each key silent for the time-out leaves the list; the lock is let go around its report
    VT_key** at = &a.soft_key_list;
    while (*at && (*at)->timeout < limit) at = &(*at)->next;
    VT_key* k = *at;
    if (!k) break;
    *at = k->next;
    vt_client_mutex_unlock(c);
    vt_activation_release_soft_key(c, k);
    isobus_free(k);
    vt_client_mutex_lock(c);
  }
  vt_client_mutex_unlock(c);
}

// ============================================================ receive
namespace {

VT_key key_of(const ISOBUS_PDU* p) {
  // Value initialisation leaves the link null and the time 0; the message fills the rest.
  VT_key k{};
  k.activation_code = b(p, 2);
  k.id = w(p, 3);
  k.mask_id = w(p, 5);
  k.code = b(p, 7);
  return k;
}

void vt_client_process_soft_key_activation(VT_client* c, const ISOBUS_PDU* p) {
  // The terminal gets its answer before the runtime is called, so a slow callback does not delay
  // it.
  answer_with(c, p, 0);
  const VT_key k = key_of(p);
  vt_activation_watch_soft_key(c, &k);
}

void vt_client_process_button_activation(VT_client* c, const ISOBUS_PDU* p) {
  answer_with(c, p, 0);
  const VT_key k = key_of(p);
  vt_activation_watch_button(c, &k);
}

void vt_client_process_pointing_event(VT_client* c, const ISOBUS_PDU* p) {
  answer_with(c, p, 0);
  VT_pointing_event e{};
  e.x = w(p, 2);
  e.y = w(p, 4);
  e.activation_code = b(p, 6);
  vt_activation_watch_pointing_event(c, &e);
}

void vt_client_process_vt_select_input_object(VT_client* c, const ISOBUS_PDU* p) {
  const uint8_t bits = b(p, 5);
  answer_with(c, p, 5);
  // 0xFF in byte 5 means the terminal did not fill it in, so it counts as "not set" although its
  // bit 0 is 1. The value 0x01 counts as set.
  vt_client_observer_vt_select_input_object(c, w(p, 2), b(p, 4) != 0, bits != 0xFF && (bits & 1u));
}

void vt_client_process_vt_esc(VT_client* c, const ISOBUS_PDU* p) {
  const uint8_t error = b(p, 4);
  answer_with(c, p, 4);
  vt_client_observer_vt_esc(c, w(p, 2), error == 0);
}

void vt_client_process_vt_change_numeric_value(VT_client* c, const ISOBUS_PDU* p) {
  answer_with(c, p, 0);
  // The new value is four bytes long and starts at byte 5; byte 4 is skipped.
  vt_client_observer_vt_change_numeric_value(c, w(p, 2), dw(p, 5));
}

void vt_client_process_vt_change_active_mask(VT_client* c, const ISOBUS_PDU* p) {
  const uint8_t error = b(p, 4);
  answer_keeping(c, p, 3); // the mask; the error and its objects are not echoed
  vt_client_observer_vt_change_active_mask(c, w(p, 2), error);
}

void vt_client_process_vt_change_soft_key_mask(VT_client* c, const ISOBUS_PDU* p) {
  const uint8_t error = b(p, 6);
  answer_with(c, p, 6);
  vt_client_observer_vt_change_soft_key_mask(c, w(p, 2), w(p, 4), error);
}

// The text is what the message carries: the length byte is clipped to the
// bytes received after it.
void vt_client_process_vt_change_string_value(VT_client* c, const ISOBUS_PDU* p) {
  const uint16_t object = w(p, 2);
  (void)vt_client_transmit_ecu_to_vt_direct_8_b(c, vt_command_vt_change_string_value, 0xFF, 0xFF, uint8_t(object),
                                                uint8_t(object >> 8), 0xFF, 0xFF, 0xFF);
  // Cannot wrap, because the dispatcher lets through 8 bytes at least. A message of 8 bytes with a
  // length byte of 10 yields 4 characters.
  const uint32_t carried = p->len - 4u;
  const uint8_t length = b(p, 4) <= carried ? b(p, 4) : uint8_t(carried);
  vt_client_observer_vt_change_string_value(c, object, p->data + 4, length);
}

void vt_client_process_vt_on_user_layout_hide_show(VT_client* c, const ISOBUS_PDU* p) {
  // The message has room for two objects, id and state in bytes 2-4 and 5-7. An id of 0xFFFF marks
  // an empty place and is not reported.
  if (w(p, 2) != kNullId) vt_client_observer_vt_on_user_layout(c, w(p, 2), b(p, 4) == 1, 0);
  if (w(p, 5) != kNullId) vt_client_observer_vt_on_user_layout(c, w(p, 5), b(p, 7) == 1, 0);
  answer_with(c, p, 0);
}

void vt_client_process_vt_control_audio_signal_termination(VT_client* c, const ISOBUS_PDU* p) {
  vt_client_observer_vt_control_audio_signal_termination(c, b(p, 2));
}

void vt_client_process_end_of_object_pool_response(VT_client* c, const ISOBUS_PDU* p) {
  const uint8_t error = b(p, 2);
  // Set before the report, so the runtime already finds the pool active when it starts sending
  // commands to it.
  vt_client_set_pool_connection_state(c, error == 0);
  vt_client_observer_end_of_object_pool_response(c, error == 0, error, b(p, 7), w(p, 3), w(p, 5));
}

// Where a command response carries its object id and error code (bytes
// from 1; object byte 0: none; a one-byte id for Execute Macro).
struct ResponseLayout {
  uint8_t code, object, error;
};
// These responses differ just in where they carry id and error. No position lies beyond byte 8, so
// the dispatcher's minimum length covers all the rows; a new row must keep to that.
constexpr ResponseLayout kResponses[] = {
    {vt_command_preferred_assignment, 3, 2},
    {vt_command_esc, 2, 4},
    {vt_command_hide_show_object, 2, 5},
    {vt_command_enable_disable_object, 2, 5},
    {vt_command_select_input_object, 2, 5},
    {vt_command_control_audio_signal, 0, 2},
    {vt_command_set_audio_volume, 0, 2},
    {vt_command_change_child_location, 4, 6},
    {vt_command_change_size, 2, 4},
    {vt_command_change_numeric_val, 2, 4},
    {vt_command_change_end_point, 2, 4},
    {vt_command_change_font_attributes, 2, 4},
    {vt_command_change_line_attributes, 2, 4},
    {vt_command_change_fill_attributes, 2, 4},
    {vt_command_change_active_mask, 2, 4},
    {vt_command_change_polygon_point, 2, 4},
    {vt_command_select_colour_map, 2, 4},
    {vt_command_change_background_colour, 2, 5},
    {vt_command_change_attribute, 2, 5},
    {vt_command_change_priority, 2, 5},
    {vt_command_graphics_context, 2, 5},
    {vt_command_change_soft_key_mask, 4, 6},
    {vt_command_change_string_value, 4, 6},
    {vt_command_change_child_position, 4, 6},
    {vt_command_change_list_item, 2, 7},
    {vt_command_delete_object_pool, 0, 2},
    {vt_command_change_polygon_scale, 2, 8},
    {vt_command_lock_unlock_mask, 0, 3},
    {vt_command_execute_macro, 2, 3},
    {vt_command_delete_version, 0, 6},
};

const ResponseLayout* response_layout(uint8_t code) {
  for (const ResponseLayout& r : kResponses)
    if (r.code == code) return &r;
  // Null for a code outside the table; the dispatcher then ignores the message.
  return nullptr;
}

void vt_client_process__response(VT_client* c, const ISOBUS_PDU* p, const ResponseLayout& r) {
  uint16_t object = kNullId;
  // Execute Macro carries a one-byte id, and reading two bytes would mix the error code into it.
  // Without an id in the response the runtime gets 0xFFFF.
  if (r.object) object = r.code == vt_command_execute_macro ? b(p, r.object) : w(p, r.object);
  vt_client_observer_response(c, r.code, object, b(p, r.error));
}

void vt_client_process_delete_object_pool_response(VT_client* c, const ISOBUS_PDU* p) {
  // A refused deletion leaves the pool active, so its state changes on error 0 alone.
  if (b(p, 2) == 0) vt_client_set_pool_connection_state(c, 0);
  // The result of the lookup is used without a null test, so this command must keep its row in the
  // table.
  vt_client_process__response(c, p, *response_layout(vt_command_delete_object_pool));
}

void vt_client_process_get_attribute_value_response(VT_client* c, const ISOBUS_PDU* p) {
  uint16_t object = w(p, 2);
  uint8_t error = 0;
  uint32_t value = dw(p, 5);
  // An id of 0xFFFF marks the error form: the object asked for is then in bytes 5-6 and the error
  // in byte 7, where a good answer has the value. That value is therefore set to 0.
  if (object == kNullId) {
    object = w(p, 5);
    error = b(p, 7);
    value = 0;
  }
  vt_client_observer_get_attribute_value_response(c, object, b(p, 4), value, error);
}

// ISO 11783-6: the status is 0 (there may be enough memory) or 1 (there is
// not); an answer with any other status is none the standard knows and is
// taken as no answer at all (its command's time-out). A version byte beyond
// the versions known leaves the terminal's version as it was.
void vt_client_process_get_memory_response(VT_client* c, const ISOBUS_PDU* p) {
  const uint8_t version = b(p, 2), status = b(p, 3);
  // Status 0 and 1 are handed on as answers. With a status of 2, say, the runtime hears a time-out
  // and the version is not touched.
  if (status > 1u) {
    vt_client_observer_command_timeout(c, vt_command_get_memory);
    return;
  }
  if (version <= kHighestVtVersion) c->properties.version = version;
  vt_client_observer_get_memory_response(c, status == 0);
}

void vt_client_process_get_supported_wide_chars_response(VT_client* c, const ISOBUS_PDU* p) {
  // The answer is used from version 4 on; for a lower version it is dropped and the runtime hears
  // nothing.
  if (c->properties.version > 3) vt_client_observer_get_supported_wide_chars_response(c, p->data, p->len);
}

void vt_client_process_get_number_of_soft_keys_response(VT_client* c, const ISOBUS_PDU* p) {
  VT_properties& pr = c->properties;
  // 0xFF is not taken as a count of navigation keys; the earlier value stays.
  if (b(p, 2) != 0xFF) pr.soft_key.count_navigation = b(p, 2);
  pr.designator.width = b(p, 5);
  pr.designator.height = b(p, 6);
  pr.soft_key.count_virtual = b(p, 7);
  pr.soft_key.count_physical = b(p, 8);
}

void vt_client_process_get_text_font_data_response(VT_client* c, const ISOBUS_PDU* p) {
  c->properties.font.sizes_small = b(p, 6);
  c->properties.font.sizes_large = b(p, 7);
  c->properties.font.styles = b(p, 8);
}

void vt_client_process_get_window_mask_data_response(VT_client* c, const ISOBUS_PDU* p) {
  c->properties.user_layout_background_color_data_mask = b(p, 2);
  c->properties.user_layout_background_color_key_cells = b(p, 3);
}

void vt_client_process_get_hardware_response(VT_client* c, const ISOBUS_PDU* p) {
  VT_properties& pr = c->properties;
  pr.boot_time = b(p, 2);
  pr.graphic_type = b(p, 3);
  pr.hardware = b(p, 4);
  // Width and height are words in bytes 5-6 and 7-8, low byte first.
  pr.mask_width = w(p, 5);
  pr.mask_height = w(p, 7);
}

void vt_client_process_store_version_response(VT_client* c, const ISOBUS_PDU* p) {
  vt_client_observer_store_version_response(c, b(p, 6) == 0, b(p, 6));
}

void vt_client_process_load_version_response(VT_client* c, const ISOBUS_PDU* p) {
  // Loading a stored version has the same effect as a successful upload: the pool counts as
  // active, and the preferred assignments may go out.
  vt_client_set_pool_connection_state(c, b(p, 6) == 0);
  vt_client_observer_load_version_response(c, b(p, 6) == 0, b(p, 6));
}

// Labels of 7 characters after the count; of a list shorter than its count
// says, the whole labels it carries (none at all, at worst): the answer is
// always handed on, since it ended the command's wait.
void vt_client_process_get_versions_response(VT_client* c, const ISOBUS_PDU* p) {
  uint8_t count = b(p, 2);
  // Just whole labels count. A message of 16 bytes holds (16 - 2) / 7 = 2 labels, so a count of 3
  // is cut to 2.
  const uint32_t held = p->len > 2u ? (p->len - 2u) / uint32_t(vt_label_size) : 0u;
  if (count > held) count = uint8_t(held);
  const uint8_t** labels = nullptr;
  if (count) {
    labels = static_cast<const uint8_t**>(isobus_alloc(uint32_t(sizeof(uint8_t*)) * count));
    if (!labels) count = 0; // no room for the list: handed on without it
    // The pointers lead into the received message and the list is freed after the report, so the
    // runtime must copy the labels it wants to keep.
    for (uint8_t i = 0; i < count; ++i) labels[i] = p->data + 2 + uint32_t(vt_label_size) * i;
  }
  vt_client_observer_get_versions_response(c, count, labels);
  isobus_free(labels);
}

} // namespace

void vt_client_process_vt_status(VT_client* c, const ISOBUS_PDU* p) {
  VT_properties& pr = c->properties;
  ECU* ecu = ecu_of(c);
  VT_client_manager* m = c->client_manager;
  // Read before it is overwritten, as the change of focus is worked out from it below.
  const bool was_focused = pr.has_input_focus;
  pr.active_source_address = b(p, 2);
  pr.busy_code = b(p, 7);
  // The terminal names the working set whose mask it shows. Our own address there means that we
  // have the focus; otherwise both mask ids are taken as null.
  const bool focused = ecu && b(p, 2) == ecu_getSourceAddress(ecu);
  pr.has_input_focus = focused;
  const uint16_t mask = focused ? w(p, 3) : kNullId;
  const uint16_t soft_key_mask = focused ? w(p, 5) : kNullId;

  // The time stands at the limit when the wait is over or the terminal has been silent that long.
  // Both cases call for a new connection.
  const bool connecting = c->status_timeout >= vt_client_get_status_timeout(c);
  if (connecting) {
    c->connected = 1;
    (void)ecu_send_AddressClaim(ecu);
    (void)ecu_send_working_set_master(ecu);
    // Whatever was still queued belongs to the time before this connection and is discarded before
    // the first maintenance message goes out.
    vt_message_buffer_reset(c->message_buffer);
    (void)vt_transmitter_working_set_maintenance(c, 1);
  }
  // A terminal not yet connected does not set the time back; otherwise its regular VT Status would
  // prolong the wait without end.
  if (c->connected) c->status_timeout = 0;
  if (m && vt_client_is_function_instance_zero(c)) {
    ecu_mutex_lock(m->ecu);
    m->client_function_instance_zero = c;
    ecu_mutex_unlock(m->ecu);
    vt_client_manager_set_auxiliary_learn_mode(m, (pr.busy_code & vt_busy_code_auxiliary_learn_mode) != 0);
  }
  // Reported after the time is back at 0 and the primary terminal is noted, so the runtime can
  // queue messages from within the callback.
  if (connecting) {
    vt_client_observer_connection_established(c);
    if (vt_client_has_function_instance_conflict(c)) vt_client_observer_functioninstance_conflict(1);
  }
  // With that flag set and the focus elsewhere both before and now, the mask ids stay as they are
  // and nothing is reported.
  if (!focused && !was_focused && pr.vt_on_user_layout_mask) return;
  const bool focus_changed = focused != was_focused;
  // A change of focus is reported even with the same mask id. The last argument then tells whether
  // the id changed as well.
  if (focus_changed || mask != pr.active_mask_id) {
    const bool changed = mask != pr.active_mask_id;
    pr.active_mask_id = mask;
    vt_client_observer_vt_on_user_layout(c, mask, focused, changed);
  }
  if (focus_changed || soft_key_mask != pr.active_soft_key_mask_id) {
    pr.active_soft_key_mask_id = soft_key_mask;
    vt_client_observer_vt_on_user_layout(c, soft_key_mask, focused, 0);
  }
}

void vt_client_process___vt_to_ecu(VT_client* c, const ISOBUS_PDU* p) {
  // Every VT-to-ECU message has 8 bytes at least (shorter ones are padded
  // by the terminal); a shorter one is not read.
  if (!c || !p || !p->data || p->len < 8) return;
  const uint8_t code = b(p, 1);
  VT_message_buffer* buf = c->message_buffer;
  // The awaited answer ends the wait, and the next queued message leaves before the answer is
  // evaluated. Whatever the runtime queues in its callback thus comes after that message.
  if (buf && buf->transmitted_command != vt_command_invalid && code == buf->transmitted_command) {
    buf->timeout = 0;
    buf->transmitted_command = vt_command_invalid;
    (void)vt_message_buffer_process(buf);
  }
  // Of the messages sent to all, just VT Status concerns the client. The input units' broadcasts
  // were handled by the manager before this call.
  if (p->global) {
    if (code == vt_command_vt_status) vt_client_process_vt_status(c, p);
    return;
  }
  switch (code) {
  case vt_command_soft_key_activation:
    vt_client_process_soft_key_activation(c, p);
    return;
  case vt_command_button_activation:
    vt_client_process_button_activation(c, p);
    return;
  case vt_command_pointing_event:
    vt_client_process_pointing_event(c, p);
    return;
  case vt_command_vt_select_input_object:
    vt_client_process_vt_select_input_object(c, p);
    return;
  case vt_command_vt_esc:
    vt_client_process_vt_esc(c, p);
    return;
  case vt_command_vt_change_numeric_value:
    vt_client_process_vt_change_numeric_value(c, p);
    return;
  case vt_command_vt_change_active_mask:
    vt_client_process_vt_change_active_mask(c, p);
    return;
  case vt_command_vt_change_soft_key_mask:
    vt_client_process_vt_change_soft_key_mask(c, p);
    return;
  case vt_command_vt_change_string_value:
    vt_client_process_vt_change_string_value(c, p);
    return;
  case vt_command_vt_on_user_layout_hide_show:
    vt_client_process_vt_on_user_layout_hide_show(c, p);
    return;
  case vt_command_vt_control_audio_signal_termination:
    vt_client_process_vt_control_audio_signal_termination(c, p);
    return;
  case vt_command_end_of_object_pool:
    vt_client_process_end_of_object_pool_response(c, p);
    return;
  case vt_command_auxiliary_assignment_type_1:
    ecuvt_decodeAux1_assignment(c, p);
    return;
  case vt_command_auxiliary_assignment_type_2:
    ecuvt_decodeAux2_assignment(c, p);
    return;
  case vt_command_auxiliary_input_status_type_2_enable:
    ecuvt_decodeAux2_input_status_enable(c, p);
    return;
  // Has a row in the response table as well, but needs this case because the pool state must
  // change before the report.
  case vt_command_delete_object_pool:
    vt_client_process_delete_object_pool_response(c, p);
    return;
  case vt_command_get_attribute_value:
    vt_client_process_get_attribute_value_response(c, p);
    return;
  case vt_command_get_memory:
    vt_client_process_get_memory_response(c, p);
    return;
  case vt_command_get_supported_widechars:
    vt_client_process_get_supported_wide_chars_response(c, p);
    return;
  case vt_command_get_number_of_soft_keys:
    vt_client_process_get_number_of_soft_keys_response(c, p);
    return;
  case vt_command_get_text_font_data:
    vt_client_process_get_text_font_data_response(c, p);
    return;
  case vt_command_get_window_mask_data:
    vt_client_process_get_window_mask_data_response(c, p);
    return;
  case vt_command_get_hardware:
    vt_client_process_get_hardware_response(c, p);
    return;
  case vt_command_store_version:
    vt_client_process_store_version_response(c, p);
    return;
  case vt_command_load_version:
    vt_client_process_load_version_response(c, p);
    return;
  case vt_command_get_versions_response:
    vt_client_process_get_versions_response(c, p);
    return;
  default:
    break;
  }
  // The remaining commands have plain responses, which the table describes. Unknown codes end here
  // without an answer.
  if (const ResponseLayout* r = response_layout(code)) vt_client_process__response(c, p, *r);
}

void vt_client_manager_process__vt_to_ecu(VT_client_manager* m, const ISOBUS_PDU* p) {
  if (!m || !p || !p->data || p->len < 1) return;
  // Input status comes from input units, which need not be terminals, so it is handled before a
  // client is looked up by the sender's node.
  if (p->global && p->len >= 8) {
    if (p->data[0] == vt_command_auxiliary_input_type_1_status) ecuvt_decodeAux1_input_status_i(m, p);
    if (p->data[0] == vt_command_auxiliary_input_type_2_status) ecuvt_decodeAux2_input_status_i(m, p);
  }
  // A sender without a client gives null here, which the callee ignores.
  vt_client_process___vt_to_ecu(vt_client_list_get_client(m, p->ecu_bus), p);
}

void vt_client_manager_process__ecu_to_vt(VT_client_manager* m, const ISOBUS_PDU* p) {
  if (!m || !p || !p->data || p->len < 8) return;
  // Input units send their maintenance message under the number meant for terminals, which is why
  // it is received on this side too.
  if (p->data[0] == vt_command_auxiliary_input_type_2_maintenance) ecuvt_decodeAux2_input_maintenance(m, p);
}

// ============================================================ time
void vt_client_time_cycle(VT_client* c, uint32_t elapsed) {
  if (!c) return;
  const uint32_t limit = vt_client_get_status_timeout(c);
  // Stops at the limit, so the time cannot wrap during a long silence. With a limit of 3000 ms,
  // 2950 + 100 becomes 3000.
  c->status_timeout = c->status_timeout + elapsed < limit ? c->status_timeout + elapsed : limit;
  // The connected flag makes this happen once per lost connection, since vt_client_reset clears
  // it.
  if (c->status_timeout >= limit && c->connected) {
    VT_client_manager* m = c->client_manager;
    if (m && vt_client_is_function_instance_zero(c)) {
      ecu_mutex_lock(m->ecu);
      // Another terminal of instance 0 may have taken the place meanwhile; it is left alone.
      if (m->client_function_instance_zero == c) m->client_function_instance_zero = nullptr;
      ecu_mutex_unlock(m->ecu);
    }
    vt_client_reset(c);
    vt_client_observer_connection_lost(c);
  }
  // Queue and maintenance run just while connected, and the test comes after the loss check, so
  // nothing is sent in the cycle that finds the terminal gone.
  if (c->connected) {
    vt_message_buffer_time_cycle(c->message_buffer, elapsed);
    c->time_working_set_maintenance += elapsed;
    if (c->time_working_set_maintenance >= kMaintenancePeriodMs) (void)vt_transmitter_working_set_maintenance(c, 0);
  }
  // Runs without a connection too, so that a key held when the terminal vanished is still reported
  // as aborted.
  vt_activation_time_cycle(c, elapsed);
}

void vt_client_manager_time_cycle(VT_client_manager* m, uint32_t elapsed) {
  if (!m) return;
  // The lock is taken just to read the links. The clients' cycles run without it, because they
  // send frames and call the runtime.
  ecu_mutex_lock(m->ecu);
  VT_client* c = m->client_list;
  ecu_mutex_unlock(m->ecu);
  while (c) {
    vt_client_time_cycle(c, elapsed);
    ecu_mutex_lock(m->ecu);
    c = c->next;
    ecu_mutex_unlock(m->ecu);
  }
  ecuvt_aux_time_cycle(m, elapsed);
}

// ============================================================ object pool
uint8_t ecuvt_non_scale_modify_data(void* window, const uint8_t*, uint32_t position, cbool* ok) {
  ECUVT_Non_Scale* w = static_cast<ECUVT_Non_Scale*>(window);
  // The window moves forward only. A position before its start is an error, as is one beyond the
  // pool.
  const bool before = position < w->buffer_position;
  if (before || position >= w->pool_size) {
    *ok = 0;
    return 0xFF;
  }
  // A refill starts exactly at the position asked for. Read in order, a pool of 300 bytes is
  // fetched in parts of 128, 128 and 44.
  if (w->buffer_count == 0 || position >= w->buffer_position + w->buffer_count) {
    const uint32_t left = w->pool_size - position;
    const uint32_t count = left < ECUVT_NON_SCALE_WINDOW ? left : ECUVT_NON_SCALE_WINDOW;
    if (vt_client_manager_properties_get_pool_data(w->client, w->pool, position, w->buffer, count) != 1) {
      *ok = 0;
      return 0xFF;
    }
    // Updated after a successful read, so a failed one does not advance the window.
    w->buffer_position = position;
    w->buffer_count = count;
  }
  return w->buffer[position - w->buffer_position];
}

namespace {
// Given to the modifier, which frees the window through it when the transfer no longer needs it.
void non_scale_destructor(void* window) { isobus_free(window); }
} // namespace

cbool vt_transmitter_object_pool_transfer_user_scale(VT_client* c, uint8_t* pool, uint32_t size, cbool owned) {
  ECU* ecu = ecu_of(c);
  if (ecu && c->ecu_bus && pool && size > 0u && size <= 8u) {
    // A part that fits one frame: its bytes read through the runtime's
    // scaler as a transfer's are (never straight from the part's address),
    // the frame padded with 0xFF, and its end reported as a transfer's.
    uint8_t frame[8];
    memset(frame, 0xFF, sizeof frame);
    // The size handed on is the real one, 1 to 8. The frame goes out with 8 bytes in any case, its
    // tail left at 0xFF.
    cbool ok = vt_client_manager_properties_get_pool_data(c, pool, 0, frame, size) == 1 ? 1 : 0;
    if (ok) ok = ecui_send__PDU_base(ecu->mECUi, VT_PRIORITY, ISOBUS_PGN_ECU_TO_VT, c->ecu_bus, 8, frame, 0, nullptr);
    if (owned) free_s(pool);
    // The result is reported from here, before the function returns. The data pointer is null
    // because an owned part has just been freed.
    vt_client_observer_object_pool_transferred(c, nullptr, size, ok);
    return ok;
  }
  // A transfer reads its bytes later, so the window must outlive this call; it lies on the heap
  // and belongs to the modifier from its construction on.
  ECUVT_Non_Scale* w = ecu && c->ecu_bus ? alloc_zeroed<ECUVT_Non_Scale>() : nullptr;
  if (!w) {
    if (owned && pool) free_s(pool);
    return 0;
  }
  w->client = c;
  w->pool = pool;
  w->pool_size = size;
  TP_tx_Data_Modifier* mod = tp_tx_DataModifier__constructor(ecuvt_non_scale_modify_data, w, non_scale_destructor);
  if (!mod) { // the constructor freed the window
    if (owned && pool) free_s(pool);
    return 0;
  }
  // The pool, if owned, and the modifier with its window pass to the sender here and are not
  // touched afterwards.
  return ecui_send__PDU_base(ecu->mECUi, VT_PRIORITY, ISOBUS_PGN_ECU_TO_VT, c->ecu_bus, size, pool, owned, mod);
}

void vt_client_manager_tp_transferred(VT_client_manager* m, TP* tp) {
  // Received transfers are not of interest, just those we sent.
  if (!m || !tp || !tp->mTX) return;
  VT_client* c = vt_client_list_get_client(m, tp->unit);
  if (!c) return;
  // A transfer started as an object pool's (its bytes read through the
  // window) ends as one whatever its first byte read: a part damaged in its
  // memory must still end its upload, or the pool's sequence would wait
  // for it for ever.
  const bool pool_window = tp->mDataModifier && tp->mDataModifier->mModifyData == ecuvt_non_scale_modify_data;
  // -1 stands for "no first byte to judge by" and matches no command code. The byte is left unread
  // when the window already proves the transfer to be a pool's.
  const int first = !pool_window && tp->mData && tp->mLen > 0 ? tp->mData[0] : -1;
  // Removes the destination address that a PGN of this form carries in its low byte, so the
  // comparison does not depend on the terminal's address.
  const uint32_t pgn = tp->mPGN & ISOBUS_PGN_PDU1_MASK;
  const bool pool = c->vt_type_is_px41x
                        ? pgn == ISOBUS_PGN_PROPRIETARY_A
                        : pgn == ISOBUS_PGN_ECU_TO_VT && (pool_window || first == vt_command_object_pool_transfer);
  // A failed transfer is reported too, with 0, so the runtime can end or repeat the upload.
  if (pool) vt_client_observer_object_pool_transferred(c, tp->mData, tp->mLen, tp->mReady ? 1 : 0);
}
