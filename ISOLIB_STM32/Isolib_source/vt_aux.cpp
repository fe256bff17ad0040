// Auxiliary control (AUX-N) of the stack's terminal client (see vt_aux.h):
// function records, assignment commands of the primary terminal, input
// status values and their time-outs, input units' maintenance and the
// preferred assignment.
// Kernel objects: the stack lock (resource 8, recursive) around every
// change or walk of the function list and of the bus list; it is released
// around the runtime's callbacks. Messages: VT to ECU 0xE600 (assignments,
// input status of the units), ECU to VT 0xE700 (the units' maintenance,
// our answers and the preferred assignment).
#include "vt_aux.h"

#include <string.h>

#include "cmx_mem.h"
#include "ptr32.h"

namespace {

// One value serves as "no object id", "no model" and "value unknown", so a record that matches
// nothing and an input that has timed out both read 0xFFFF.
constexpr uint16_t kNone = 0xFFFFu;
constexpr uint8_t kNoUnit = 0; // auxiliary_status: no input unit or not ready
// auxiliary_status climbs by one per ready maintenance message until it reaches 3. From then on
// the unit's ready messages no longer trigger the preferred assignment, unless the status is put
// back to 1 or 0.
constexpr uint8_t kPreferredSent = 3;
// NAME bits a similar input unit shares with the preferred one (byte 1 first).
constexpr uint8_t kSimilarMask[8] = {0x00, 0x00, 0x70, 0xFF, 0xF1, 0xFF, 0xFE, 0x7F};

// Byte numbers count from 1, as in the message tables. Words are low byte first: bytes 0x34, 0x12
// at n and n+1 give 0x1234.
inline uint8_t b(const ISOBUS_PDU* p, uint32_t n) { return p->data[n - 1]; }
inline uint16_t w(const ISOBUS_PDU* p, uint32_t n) { return uint16_t(p->data[n - 1] | p->data[n] << 8); }

ECU* ecu_of(const VT_client_manager* m) { return m ? m->ecu : nullptr; }
ISOBUS* bus_of(const VT_client_manager* m) { return m && m->ecu ? m->ecu->mISOBUS : nullptr; }

// The lock covers just the reading of the head. Callers then work on the record and call the
// runtime without holding it, so a callback may take its time without blocking the stack.
ECUVT_AuxFunction2* first_function(VT_client_manager* m) {
  ecu_mutex_lock(ecu_of(m));
  ECUVT_AuxFunction2* f = static_cast<ECUVT_AuxFunction2*>(m->auxiliary_function_2_list);
  ecu_mutex_unlock(ecu_of(m));
  return f;
}

ECUVT_AuxFunction2* next_function(VT_client_manager* m, ECUVT_AuxFunction2* f) {
  ecu_mutex_lock(ecu_of(m));
  ECUVT_AuxFunction2* n = f->mNext;
  ecu_mutex_unlock(ecu_of(m));
  return n;
}

// A null node gives null, so a walk can end here without a test of its own.
nlx_ECU_Bus* next_node(ISOBUS* bus, nlx_ECU_Bus* r) {
  isobusi_mutex_lock(bus);
  nlx_ECU_Bus* n = r ? r->next : nullptr;
  isobusi_mutex_unlock(bus);
  return n;
}

// XOR leaves the differing bits and the mask drops those that may differ. A last byte of 0xA0
// against 0x20 differs in 0x80, which 0x7F removes, so the two still count as similar; the first
// two bytes are not compared at all.
bool similar(const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < 8; ++i)
    if ((a[i] ^ b[i]) & kSimilarMask[i]) return false;
  return true;
}

// The primary terminal: the client of function instance 0.
VT_client* primary(VT_client_manager* m) { return vt_client_list_get_client_function_instance_zero(m); }

// With store false the assignment is temporary: the preferred unit, input and model stay as they
// were and remain what is offered to the terminal later.
void set_assignment(ECUVT_AuxFunction2* f, uint16_t input, const uint8_t* name, uint16_t model, bool store) {
  f->mInputID = input;
  memcpy(f->mInputName, name, 8);
  if (store) {
    memcpy(f->mPreferredInputName, name, 8);
    f->mPreferredInputID = input;
    f->mPreferredInputModelID = model;
  }
  // 30000 lies above both limits of status_limit, so the time-out stays idle until the first
  // status value sets mTime to 0.
  f->mTime = ECUVT_AUX_TIMEOUT_NONE;
  f->mValue1 = f->mValue2 = 0;
}

// The status limit of a function's type in ms, 0: not watched now.
uint16_t status_limit(const ECUVT_AuxFunction2* f) {
  switch (f->mType) {
  case ECUVT_AUX_TYPE_BOOLEAN_NON_LATCHING:
  case ECUVT_AUX_TYPE_DUAL_BOOL_BOTH_NON_LATCHING:
  case ECUVT_AUX_TYPE_QUADRATURE_BOOL_NON_LATCHING:
    // A released input has no limit. While it is pressed, 300 ms of silence end the press, which
    // keeps a lost release message from leaving the function on.
    return f->mValue1 != 0 ? uint16_t(ECUVT_AUX_TIMEOUT_PRESSED) : uint16_t(0);
  case ECUVT_AUX_TYPE_DUAL_BOOL_LU_MD:
  case ECUVT_AUX_TYPE_DUAL_BOOL_LD_MU:
    // For these two types the 300 ms watch holds for exactly these two values. The unknown value
    // 0xFFFF set by a time-out is not among them.
    return f->mValue1 == 0xFB00u || f->mValue1 == 0xFB01u ? uint16_t(ECUVT_AUX_TIMEOUT_PRESSED) : uint16_t(0);
  default:
    // Types up to 14 that have no case of their own get 1100 ms whatever their value. Type 31, not
    // assigned, gets 0.
    return f->mType <= ECUVT_AUX_TYPE_BIDIRECTIONAL_ENCODER ? uint16_t(ECUVT_AUX_TIMEOUT_ERROR) : uint16_t(0);
  }
}

// The old value is read before it is overwritten, because the runtime is told both. The three
// single analog types keep just the first value; the other types below 15 keep both.
void set_value(VT_client_manager* m, ECUVT_AuxFunction2* f, uint16_t v1, uint16_t v2) {
  const uint16_t previous = f->mValue1;
  f->mTime = 0;
  if (f->mType == ECUVT_AUX_TYPE_ANALOG_ || f->mType == ECUVT_AUX_TYPE_ANALOG_RET50 ||
      f->mType == ECUVT_AUX_TYPE_ANALOG_RET0) {
    f->mValue1 = v1;
  } else if (f->mType < 15) {
    f->mValue1 = v1;
    f->mValue2 = v2;
  }
  // Runs on a repeated value too, with v1 equal to previous. It is for the runtime to tell a
  // change from a repetition.
  ecuvt_decodeAux2_input_status(m, f->mId, v1, previous, v2);
}

void respond_assignment(VT_client* c, uint16_t function, uint8_t error) {
  (void)vt_client_transmit_ecu_to_vt_direct_8_b(c, vt_command_auxiliary_assignment_type_2, uint8_t(function),
                                                uint8_t(function >> 8), error, 0xFF, 0xFF, 0xFF, 0xFF);
}

} // namespace

// ============================================================ function records
void ecuvt_AuxFunction2_init(ECUVT_AuxFunction2* f) {
  if (!f) return;
  // The zeroing has to come first, since it would wipe the "none" marks set below. After it the
  // record has neither manager nor successor.
  memset(f, 0, sizeof *f);
  memset(f->mInputName, 0xFF, 8);
  memset(f->mPreferredInputName, 0xFF, 8);
  f->mId = f->mInputID = kNone;
  f->mValue1 = f->mValue2 = kNone;
  f->mPreferredInputID = f->mPreferredInputModelID = kNone;
  f->mType = ECUVT_AUX_TYPE_NOT_ASSIGNED;
  f->mTime = ECUVT_AUX_TIMEOUT_NONE;
}

void ecuvt_AuxFunction2_register(VT_client_manager* m, ECUVT_AuxFunction2* f, const uint8_t* pool, uint8_t index,
                                 uint32_t offset, uint16_t preferred_input, const uint8_t* preferred_name,
                                 uint16_t preferred_model) {
  // The record stays the caller's and must outlive its time on the list. It must not be on the
  // list already, because the init below clears the link to its successor.
  if (!m || !f || !pool) return;
  m->mAux_IL2 = 0;
  ecuvt_AuxFunction2_init(f);
  f->client_manager = m;
  ecu_mutex_lock(ecu_of(m));
  // Insertion at the head makes walks run in reverse order of registration.
  f->mNext = static_cast<ECUVT_AuxFunction2*>(m->auxiliary_function_2_list);
  m->auxiliary_function_2_list = f;
  // The object: id (bytes 1-2), type, background colour, function attributes.
  const uint8_t* o = pool + offset;
  // The length of the pool is not known here, so the caller must pass an offset with at least five
  // readable bytes behind it.
  f->mId = uint16_t(o[0] | o[1] << 8);
  // The attribute byte holds the type in its low five bits and three flags above. 0xA2, for
  // example, gives type 2, critical control 1, assignment lock 0 and single assignment 1.
  f->mType = o[4] & 0x1Fu;
  f->mCritical_control = (o[4] >> 5) & 1u;
  f->mAssignment_lock = (o[4] >> 6) & 1u;
  f->mSingle_assignment = (o[4] >> 7) & 1u;
  f->mIdx = index;
  f->mTime = ECUVT_AUX_TIMEOUT_NONE;
  f->mPreferredInputID = preferred_input;
  f->mPreferredInputModelID = preferred_model;
  // Without a NAME the 0xFF bytes from the init stay in place.
  if (preferred_name) memcpy(f->mPreferredInputName, preferred_name, 8);
  ecu_mutex_unlock(ecu_of(m));
}

void ecuvt_AuxFunction2_unregister_all(VT_client_manager* m) {
  if (!m) return;
  ecu_mutex_lock(ecu_of(m));
  // Dropping the head empties the list in one step. The records are the caller's, so none is
  // freed.
  m->auxiliary_function_2_list = nullptr;
  ecu_mutex_unlock(ecu_of(m));
}

nlx_ECU_Bus* ecuvt_AuxFunction2_getPrefInputOrSimilar(const ECUVT_AuxFunction2* f) {
  // A preferred model of 0xFFFF means there is no preference, and the bus is not searched.
  if (!f || f->mPreferredInputModelID == kNone || !f->client_manager) return nullptr;
  ISOBUS* bus = bus_of(f->client_manager);
  // The unit with the exact NAME wins. Failing that, the first similar one in the bus list is
  // taken, so a replaced unit of the same kind inherits the preference. In both cases the unit
  // must be ready and report the preferred model.
  nlx_ECU_Bus* exact = isobus_ecu_bus_get_a(bus, f->mPreferredInputName);
  if (exact && exact->aux_input.auxiliary_status != kNoUnit && exact->aux_input.model_id == f->mPreferredInputModelID)
    return exact;
  for (nlx_ECU_Bus* r = isobus_ecu_bus_get_first(bus); r; r = next_node(bus, r))
    if (similar(r->name.data, f->mPreferredInputName) && r->aux_input.auxiliary_status != kNoUnit &&
        r->aux_input.model_id == f->mPreferredInputModelID)
      return r;
  return nullptr;
}

void ecuvt_AuxFunction2_setPreferredInput(ECUVT_AuxFunction2* f, uint16_t input, const uint8_t* name, uint16_t model) {
  if (!f || !name) return;
  VT_client_manager* m = f->client_manager;
  ecu_mutex_lock(ecu_of(m));
  f->mPreferredInputID = input;
  f->mPreferredInputModelID = model;
  memcpy(f->mPreferredInputName, name, 8);
  ecu_mutex_unlock(ecu_of(m));
  nlx_ECU_Bus* unit = ecuvt_AuxFunction2_getPrefInputOrSimilar(f);
  // Back from 3 to 1, the unit's next two ready messages count 2 and 3, and at 3 the changed
  // preference is sent. With 0 the unit would count as absent and be announced to the runtime
  // again.
  if (unit && unit->aux_input.auxiliary_status > 2) unit->aux_input.auxiliary_status = 1;
}

void ecuvt_AuxFunction2_timeCycle(ECUVT_AuxFunction2* f, uint32_t elapsed) {
  if (!f) return;
  const uint16_t limit = status_limit(f);
  // mTime above the limit means the time-out was already reported or no value has come yet. This
  // is what keeps one silence from being reported twice.
  if (limit == 0 || f->mTime > limit) return;
  // The sum is formed in 32 bits and capped, so a long cycle cannot wrap to a small time. An
  // analog function at 1050 ms with 100 ms elapsed reaches 1150, passes 1100 and is reported;
  // exactly 1100 is not yet late.
  const uint32_t t = uint32_t(f->mTime) + elapsed;
  f->mTime = t > 0xFFFEu ? uint16_t(0xFFFEu) : uint16_t(t);
  if (f->mTime <= limit) return;
  const bool quad = f->mType >= ECUVT_AUX_TYPE_QUAD_ANALOG && f->mType <= ECUVT_AUX_TYPE_BIDIRECTIONAL_ENCODER;
  // These types carry a second axis in mValue2, which becomes unknown together with the first. For
  // other types the runtime gets the last stored second value.
  if (quad) f->mValue2 = kNone;
  const uint16_t previous = f->mValue1;
  f->mValue1 = kNone;
  ecuvt_decodeAux2_input_status(f->client_manager, f->mId, kNone, previous, f->mValue2);
}

void ecuvt_aux_time_cycle(VT_client_manager* m, uint32_t elapsed) {
  if (!m) return;
  for (ECUVT_AuxFunction2* f = first_function(m); f; f = next_function(m, f)) ecuvt_AuxFunction2_timeCycle(f, elapsed);
}

// ============================================================ bus listener hooks
void ecuvt_ecu_bus_created(ISOBUS_Listener*, nlx_ECU_Bus*, ECU*) {}

void ecuvt_ecu_bus_auxInput_lost(ISOBUS_Listener* l, nlx_ECU_Bus* node, ECU*) {
  VT_client_manager* m = l ? u32_to_ptr<VT_client_manager>(uint32_t(l->m_user_data)) : nullptr;
  if (!m || !node) return;
  // Cleared before the list is sent, so the search for preferred units passes this node over and
  // may settle on a similar one.
  node->aux_input.auxiliary_status = kNoUnit;
  bool preferred = false;
  for (ECUVT_AuxFunction2* f = first_function(m); f && !preferred; f = next_function(m, f))
    preferred = f->mPreferredInputModelID != kNone && f->mPreferredInputModelID == node->aux_input.model_id &&
                nlx_Name_is_equal(&node->name, f->mPreferredInputName);
  if (preferred) ecuvt_sendAuxPreferredAssignment(m);
  // The model is erased last, because the comparison above still needs it.
  node->aux_input.model_id = kNone;
}

// ============================================================ messages
// Auxiliary Assignment Type 2 (terminals of version 3 and later). Taken
// only from the primary terminal, which holds our auxiliary pool: another
// terminal's assignment changes nothing and is answered "not accepted".
void ecuvt_decodeAux2_assignment(VT_client* c, const ISOBUS_PDU* p) {
  // Layout: NAME in bytes 2-9, type and store flag in byte 10, input in 11-12, function in 13-14.
  if (!c || !p || p->len < 14 || !c->client_manager) return;
  VT_client_manager* m = c->client_manager;
  const uint16_t function = w(p, 13), input = w(p, 11);
  if (c != primary(m) || c->properties.version < 3) {
    respond_assignment(c, function, 1);
    return;
  }
  const uint8_t* name = p->data + 1;
  const uint8_t type = b(p, 10) & 0x1Fu;
  // Bit 7 set means "do not store". 0x82 assigns type 2 for now and leaves the preference alone,
  // while 0x1F removes the assignment and stores that.
  const bool store = (b(p, 10) & 0x80u) == 0;
  ISOBUS* bus = bus_of(m);
  // The answer is "not accepted" until a branch below has really changed something or handled the
  // release of all functions.
  uint8_t error = 1;
  if (function != kNone) {
    (void)isobus_ecu_bus_aux_input_reset_timeout(bus, name, 1);
    nlx_ECU_Bus* unit = isobus_ecu_bus_get_a(bus, name);
    // Removing an assignment needs neither the unit on the bus nor a matching type. A new
    // assignment needs both.
    const bool unassign = type == ECUVT_AUX_TYPE_NOT_ASSIGNED;
    if (unit || unassign) {
      const uint16_t model = unassign || !unit ? kNone : unit->aux_input.model_id;
      for (ECUVT_AuxFunction2* f = first_function(m); f; f = next_function(m, f)) {
        if (f->mId != function || !(unassign || f->mType == type)) continue;
        set_assignment(f, input, name, model, store);
        error = 0;
        // Called after the record is complete and before the terminal gets its answer.
        ecuvt_AuxFunction2_receivedAssignment(m->ecu, f->mIdx, f->mId, input, name, model, store ? 1 : 0);
        break;
      }
    }
  } else if (type == ECUVT_AUX_TYPE_NOT_ASSIGNED) {
    // Function 0xFFFF with type 31 releases all functions at once, and it succeeds even when the
    // list is empty. With another type, 0xFFFF stays refused.
    for (ECUVT_AuxFunction2* f = first_function(m); f; f = next_function(m, f)) {
      set_assignment(f, input, name, kNone, store);
      ecuvt_AuxFunction2_receivedAssignment(m->ecu, f->mIdx, f->mId, input, name, kNone, store ? 1 : 0);
    }
    error = 0;
  }
  respond_assignment(c, function, error);
}

// Auxiliary Input Type 2 Status of an input unit (to all).
void ecuvt_decodeAux2_input_status_i(VT_client_manager* m, const ISOBUS_PDU* p) {
  // In learn mode the terminal uses the inputs to make assignments, so their values must not
  // operate functions.
  if (!m || !p || p->len < 8 || !p->ecu_bus || m->auxiliary_2_learn_mode) return;
  const uint16_t input = w(p, 2), v1 = w(p, 4), v2 = w(p, 6);
  // The walk does not stop at a match, since one input may drive several functions. The NAME is
  // compared as well because two units can use the same object id.
  for (ECUVT_AuxFunction2* f = first_function(m); f; f = next_function(m, f))
    if (f->mInputID == input && f->mInputID != kNone && nlx_Name_is_equal(&p->ecu_bus->name, f->mInputName))
      set_value(m, f, v1, v2);
}

// Auxiliary Input Type 2 Maintenance of an input unit: model identification
// (bytes 2-3), status (byte 4, bit 0 ready).
void ecuvt_decodeAux2_input_maintenance(VT_client_manager* m, const ISOBUS_PDU* p) {
  if (!m || !p || p->len < 4 || !p->ecu_bus) return;
  nlx_ECU_Bus* node = p->ecu_bus;
  (void)isobus_ecu_bus_aux_input_reset_timeout(bus_of(m), node->name.data, 1);
  // Model and time-out are refreshed even while the terminal has no pool of ours, so the unit is
  // already known when the pool becomes active.
  node->aux_input.model_id = w(p, 2);
  VT_client* vt = primary(m);
  if (!vt || !vt->pool_is_connected) return;
  if (!(b(p, 4) & 0x01u)) {
    node->aux_input.auxiliary_status = kNoUnit;
    return;
  }
  nlx_ECU_Bus_Aux_Input& a = node->aux_input;
  // With functions registered, the first ready message takes the status from 0 through 1 to 2, and
  // the second to 3, where the preferred assignment goes out.
  if (a.auxiliary_status > 2) return;
  if (a.auxiliary_status == kNoUnit) {
    a.auxiliary_status = 1;
    ecuvt_AuxFunction2_inputDeviceReady(m);
  }
  // Tested after the callback above. Without functions the status stays at 1, and the count goes
  // on once some are registered.
  if (!first_function(m)) return;
  ++a.auxiliary_status;
  if (a.auxiliary_status == kPreferredSent) ecuvt_sendAuxPreferredAssignment(m);
}

// Auxiliary Assignment Preferred (to the primary terminal, behind its first
// queued message): per unit its NAME, model identification and count, then
// function and preferred input of each of its functions.
void ecuvt_sendAuxPreferredAssignment(VT_client_manager* m) {
  VT_client* c = primary(m);
  if (!c || !first_function(m)) return;
  constexpr uint32_t kMaxUnits = 16, kMaxFunctions = 255;
  struct Unit {
    nlx_ECU_Bus* node;
    uint32_t count;
  } units[kMaxUnits];
  uint32_t n_units = 0, n_functions = 0;
  // First pass: finds the distinct units and counts their functions, which gives the size of the
  // message. Functions without a present unit are left out, and so are those of a seventeenth
  // unit.
  for (ECUVT_AuxFunction2* f = first_function(m); f; f = next_function(m, f)) {
    nlx_ECU_Bus* node = ecuvt_AuxFunction2_getPrefInputOrSimilar(f);
    if (!node || n_functions >= kMaxFunctions) continue;
    uint32_t u = 0;
    while (u < n_units && units[u].node != node) ++u;
    if (u == n_units) {
      if (n_units == kMaxUnits) continue;
      units[n_units++] = {node, 0};
    }
    ++units[u].count;
    ++n_functions;
  }
  // Two units with three functions take 2 + 22 + 12 = 36 bytes. With no unit present an 8-byte
  // message with count 0 is sent, its rest filled with 0xFF.
  const uint32_t size = n_units ? 2 + 11 * n_units + 4 * n_functions : 8;
  // The buffer is handed to the transmit queue as owned at the end, so it is not freed here.
  uint8_t* d = static_cast<uint8_t*>(malloc_s(size));
  if (!d) return;
  memset(d, 0xFF, size);
  d[0] = vt_command_preferred_assignment;
  d[1] = uint8_t(n_units);
  uint32_t at = 2;
  for (uint32_t u = 0; u < n_units; ++u) {
    memcpy(d + at, units[u].node->name.data, 8);
    d[at + 8] = uint8_t(units[u].node->aux_input.model_id);
    d[at + 9] = uint8_t(units[u].node->aux_input.model_id >> 8);
    d[at + 10] = 0;
    const uint32_t count_at = at + 10;
    at += 11;
    for (ECUVT_AuxFunction2* f = first_function(m); f; f = next_function(m, f)) {
      // Second pass: units may have come or gone since the count. Stopping at the counted number
      // keeps the writes within the buffer.
      if (ecuvt_AuxFunction2_getPrefInputOrSimilar(f) != units[u].node || d[count_at] >= units[u].count) continue;
      d[at] = uint8_t(f->mId);
      d[at + 1] = uint8_t(f->mId >> 8);
      d[at + 2] = uint8_t(f->mPreferredInputID);
      d[at + 3] = uint8_t(f->mPreferredInputID >> 8);
      at += 4;
      ++d[count_at];
    }
  }
  ISOBUS* bus = bus_of(m);
  // The message covered the ready units, so they are marked as served and their next maintenance
  // messages do not send it again.
  for (nlx_ECU_Bus* r = isobus_ecu_bus_get_first(bus); r; r = next_node(bus, r))
    if (r->aux_input.auxiliary_status != kNoUnit) r->aux_input.auxiliary_status = kPreferredSent;
  (void)vt_client_transmit_ecu_to_vt_top_buffered(c, d, size, 1);
}

// AUX-1 (terminals of version 2 and lower): no AUX-1 function is ever
// registered here, so an assignment finds none and is answered as the
// standard's echo; input status messages find no function.
void ecuvt_decodeAux1_assignment(VT_client* c, const ISOBUS_PDU* p) {
  if (!c || !p || p->len < 5) return;
  (void)vt_client_transmit_ecu_to_vt_direct_8_b(c, vt_command_auxiliary_assignment_type_1, b(p, 2), b(p, 3), b(p, 4),
                                                b(p, 5), 0xFF, 0xFF, 0xFF);
}

void ecuvt_decodeAux1_input_status_i(VT_client_manager*, const ISOBUS_PDU*) {}

// Auxiliary Input Status Enable: we own no input object (error 1).
void ecuvt_decodeAux2_input_status_enable(VT_client* c, const ISOBUS_PDU* p) {
  // Bytes 2-4 of the request are echoed so that the terminal can tell which input object was
  // refused.
  if (!c || !p || p->len < 4) return;
  (void)vt_client_transmit_ecu_to_vt_direct_8_b(c, vt_command_auxiliary_input_status_type_2_enable, b(p, 2), b(p, 3),
                                                b(p, 4), 1, 0xFF, 0xFF, 0xFF);
}
