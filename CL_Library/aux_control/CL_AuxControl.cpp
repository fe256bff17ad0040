// Auxiliary-function assignment and soft-key emulation (CL_AuxControl.h):
// the auxiliary pool built from the application's part, the function
// records handed to the stack, the stored assignment table, the input units
// in view and the soft keys each input value emulates.
// Tasks: building and registering run in the task of the pool manager
// (bridge or address manager), unit tracking and saving in the address
// manager (125 ms), the emulation and the stored assignments in the bridge
// task (the stack's callbacks).
// Kernel objects: the stack lock (resource 8, recursive) guards the
// assignment table and the save image between the stored-assignment path
// and the save; AUX_NewAssignment keeps the save away while a change is in
// progress. Blocks of MSG_POOL posted to the process task (mailbox 3).
// Faults: Aux_BadAssignmentTable, Aux_BadObjectType, Aux_InputObjecTypeError,
// BadParameterInFctCall, Msg_AppToProcessError.
// An input that falls silent releases its keys (its function's safe state)
// and acts again only after it was seen at rest (AUX_Event kLostInput).
#include "CL_AuxControl.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_Display.h"
#include "CL_Fault.h"
#include "CL_FaultMemory.h"
#include "CL_Hard.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_ObjectPool.h"
#include "CL_PoolUpload.h"
#include "CL_TerminalHooks.h"
#include "CL_Ring.h"
#include "CL_Service.h"
#include "CL_VtSelection.h"
#include "Faults_Def.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "isobus_names.h"
#include "stm32f427.h" // CALLER_ADDRESS
#include "vt_aux.h"
#include "vt_pool_format.h"

// ---- set-up and built pool
char AUX_AddPoolName[8];
// Object id of the picture that the working set added by append_own_working_set shows. Its bytes
// come from the additional part, so that part has to contain it.
uint16_t AUX_WS_Picture;
// The caller's table is used in place, not copied, so it has to outlive the module's use of it.
// Null means no set-up was accepted, and the row look-ups then return their "none" values.
const AuxElement* AUX_arFunctionConfig;
uint16_t AUX_NumOfFunctions;
// End of the kept auxiliary objects in the built pool. Registration walks only up to here, so it
// does not meet the working set and pictures appended behind, which aux_object_size would reject.
uint32_t AUX_PoolOffset;
// Count of filled records in AUX_IsolibFunction. A function assigned on two units takes two
// records, so this can differ from AUX_NumOfFunctions.
uint16_t AUX_RegisteredFunctions;
// ---- records, units, table
ECUVT_AuxFunction2 AUX_IsolibFunction[AUX_FUNCTION_MAX];
// Last state per configuration row, coded by the row's emulation. 0xFF means no value seen yet and
// 0xFE a lost input. A boolean keeps 0 to 2, a dual boolean two bits per half, a one-direction
// analog 0 or 1, and a two-direction analog bit 0 for deflected with the direction from bit 4 up.
uint8_t AUX_Event[AUX_FUNCTION_MAX];
AuxControl AUX_Device[AUX_CONTROL_MAX];
AuxTable AUX_AssignTable;
// AUX_NewTimeout counts the calls of AUX_ManageAuxControlTimeout left until the table is saved, 0
// meaning no save is pending. AUX_FirstAssignment stays 1 until the first stored assignment
// arrives and is also reported through the terminal hooks.
uint8_t AUX_NewTimeout, AUX_NewAssignment, AUX_RingId = RING_NO_RING, AUX_FirstAssignment;

// The bytes of the last save, kept until the PROM task wrote them.
static uint8_t aux_save_image[AUX_TABLE_SIZE];

namespace {

// One marker with several uses: no row, no soft key, no input, unknown model. In first_block it
// makes any model acceptable, in AUX_RemoveAllAssignment it means all functions.
constexpr uint16_t kNone = 0xFFFFu;
constexpr uint8_t kNoKeyCode = 255;
constexpr uint16_t kAnalogCentre = 32127u; // a two-direction input at rest

void lock(void) { isobus_mutex_lock(ISOLIB_ISOBus, nullptr); }
void unlock(void) { isobus_mutex_unlock(ISOLIB_ISOBus, nullptr); }

// ---------------------------------------------------------------- little-endian bytes
void put16(uint8_t* p, uint16_t v) {
  // Bytes are shifted out one at a time, so the stored layout depends neither on the processor's
  // byte order nor on struct padding.
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Version and length are stamped even into an empty table, because AUX_SerialiseTable copies them
// from here and AUX_DeserialiseTable refuses an image without the expected pair.
void clear_table(AuxTable& t) {
  memset(&t, 0, sizeof t);
  t.version = AUX_ASSIGN_VERSION;
  t.length = AUX_TABLE_SIZE;
}

// An all-zero NAME marks a free block. Code that frees a block therefore clears it entirely, date
// and links included.
bool empty_block(const AuxDevice& d) {
  for (uint8_t b : d.isoName)
    if (b) return false;
  return true;
}

// A block matches a NAME when every bit its mask leaves compared is equal.
bool block_matches(const AuxDevice& d, const uint8_t* name) {
  // The check for a free block has to come first: AUX_CheckECUClaiming zeroes the NAME of a unit
  // that lost its address, and a free block (NAME and mask zero) would match that. With the mask
  // FF FF 1F, bits 0 to 20 are ignored, so a unit that differs only in its identity number still
  // finds its block.
  if (empty_block(d)) return false;
  for (int i = 0; i < 8; ++i)
    if ((d.isoName[i] ^ name[i]) & ~d.isoMask[i]) return false;
  return true;
}

// Returns the lowest matching index or -1. Passing kNone as model compares the NAME alone.
int first_block(const uint8_t* name, uint16_t model) {
  for (unsigned i = 0; i < AUX_USED_DEVICE_MAX; ++i) {
    const AuxDevice& d = AUX_AssignTable.arDevice[i];
    if (block_matches(d, name) && (model == kNone || d.modelId == model)) return int(i);
  }
  return -1;
}

// Removes the first link of the function and closes the gap, so that links 0 to defnum - 1 stay
// contiguous. With three links, removing link 0 moves links 1 and 2 down and leaves defnum at 2.
// When the last link goes, the whole block is cleared and so becomes free. Table callers that need
// protection hold the lock already; none is taken here.
void remove_link(AuxDevice& d, uint16_t function) {
  for (unsigned i = 0; i < d.defnum && i < AUX_FUNCTION_MAX_PER_DEVICE; ++i) {
    if (d.arLink[i].FunctionId != function) continue;
    memmove(&d.arLink[i], &d.arLink[i + 1], (AUX_FUNCTION_MAX_PER_DEVICE - 1 - i) * sizeof(AuxLink));
    memset(&d.arLink[AUX_FUNCTION_MAX_PER_DEVICE - 1], 0, sizeof(AuxLink));
    --d.defnum;
    d.date = Fault_Time;
    if (d.defnum == 0) memset(&d, 0, sizeof d);
    return;
  }
}

// An all-0xFF NAME marks a unit slot without a NAME. Together with input 0xFFFF it is also how an
// assignment message asks for removal.
bool all_ff(const uint8_t* name) {
  for (int i = 0; i < 8; ++i)
    if (name[i] != 0xFF) return false;
  return true;
}

// ---------------------------------------------------------------- pool walk
// Size of the auxiliary object at `o` (type byte at o[2]); 0 for any other type.
uint32_t aux_object_size(const uint8_t* o, uint32_t left) {
  // The count byte at o[5] may only be read when six bytes are left.
  if (left < 6) return 0;
  switch (o[2]) {
  case VT_OBJECT_AUXILIARY_FUNCTION_2:
  case VT_OBJECT_AUXILIARY_INPUT_2:
    // Six fixed bytes, then six per referenced object: two references give 18 bytes.
    return 6u + 6u * o[5];
  case VT_OBJECT_AUXILIARY_DESIGNATOR:
    return 6;
  default:
    return 0;
  }
}

// Descriptors are numbered from 1, so the loop includes n. The index is written only on a match;
// the caller's value stays otherwise.
const OP_Descriptor* find_part(const char* label, uint16_t* index) {
  const uint16_t n = OP_GetNumberOfDescriptor();
  for (uint16_t i = 1; i <= n; ++i) {
    const OP_Descriptor* d = OP_GetDescriptor(i);
    if (d && strncmp(d->name, label, OP_LABEL_SIZE) == 0) {
      if (index) *index = i;
      return d;
    }
  }
  return nullptr;
}

// A part's bytes in a managed-memory handle of its own (0 none).
uint16_t read_part(const OP_Descriptor* d) {
  // The caller owns the returned handle and has to release it. A short read counts as a failure
  // and gives the memory back here, so 0 leaves nothing to free.
  if (!d || d->size < 1u) return 0;
  const uint16_t h = MEM_AllocMemory(d->size);
  uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!p || OP_ReadMemory(p, d->pDataRaw, d->size) != d->size) {
    if (h) (void)MEM_ReleaseMemory(h);
    return 0;
  }
  return h;
}

// One bit per object id: id 1000 sets bit 0 of byte 125. A null set is ignored, which lets the
// copy run unchanged when no additional part is used.
void mark(uint8_t* set, uint16_t id) {
  if (set) set[id / 8u] = uint8_t(set[id / 8u] | 1u << (id % 8u));
}
bool marked(const uint8_t* set, uint16_t id) { return set && (set[id / 8u] >> (id % 8u) & 1u); }

uint8_t terminal_function_instance(void) { return ISO_Application.VT.Properties.VTName._All_Fields.FunctionInstance; }

// ---------------------------------------------------------------- emulation

void emit(uint16_t row, uint8_t key, uint8_t event, uint16_t value) {
  // Key 1 or 2 selects the row's first or second soft key. Both the object id and the key code
  // come from the configuration table.
  AUX_EmitSoftkeyMessage(row, AUX_GetSoftkey(row, key), AUX_GetKeyCode(row, key), event, value);
}

// A boolean half: `now` 0 released, 1 pressed, 2 held; a repeated press of
// a latching input counts as held. Emitted when changed or held.
uint8_t boolean_step(uint16_t row, uint8_t key, uint8_t before, uint8_t now, bool latching) {
  // An earlier state of 0xFF does not count as pressed, so a first press is reported as pressed.
  // Latching values 0, 1, 1 give pressed, then held. A non-latching input sending 1 twice emits
  // once, while a 2 is emitted each time it arrives.
  if (latching && now == 1 && before != 0 && before != 0xFF) now = 2;
  if (now != before || now == 2) emit(row, key, now, kNone);
  return now;
}

// Dual boolean value (bits 0-1 first, 2-3 second) into the two halves.
void dual_boolean(uint16_t row, uint8_t type, uint16_t v1) {
  uint8_t& st = AUX_Event[row];
  // The unseen state has to be passed on as 0xFF for both halves; masking it with 3 would give 3
  // and look like a real earlier value. The first half drives key 2 and the second key 1: value 4
  // after state 0 presses key 1 and stores 4.
  const uint8_t before1 = st == 0xFF ? 0xFF : uint8_t(st & 3u), before2 = st == 0xFF ? 0xFF : uint8_t(st >> 2 & 3u);
  const bool latch1 = type == ECUVT_AUX_TYPE_DUAL_BOOL_BOTH_LATCHING || type == ECUVT_AUX_TYPE_DUAL_BOOL_LU_MD;
  const bool latch2 = type == ECUVT_AUX_TYPE_DUAL_BOOL_BOTH_LATCHING || type == ECUVT_AUX_TYPE_DUAL_BOOL_LD_MU;
  const uint8_t first = boolean_step(row, 2, before1, uint8_t(v1 & 3u), latch1);
  const uint8_t second = boolean_step(row, 1, before2, uint8_t(v1 >> 2 & 3u), latch2);
  st = uint8_t(first | second << 2);
}

void analog_one_direction(uint16_t row, uint16_t v1) {
  uint8_t& st = AUX_Event[row];
  // The first non-zero magnitude begins the key, each further one holds it with the new magnitude,
  // and the return to zero releases it once. Raw 32127 gives 500, so it emits KEY_BEGIN with 500
  // and then KEY_HOLD while the input stays there.
  const int16_t pm = AUX_EvaluateAnalogValue(1, v1);
  const bool was = st == 1;
  if (pm != 0) {
    emit(row, 1, was ? uint8_t(KEY_HOLD) : uint8_t(KEY_BEGIN), uint16_t(pm));
    st = 1;
  } else {
    if (was) emit(row, 1, KEY_RELEASED, 0);
    st = 0;
  }
}

void analog_two_directions(uint16_t row, uint16_t v1) {
  uint8_t& st = AUX_Event[row];
  const int16_t pm = AUX_EvaluateAnalogValue(2, v1);
  // Direction 1 is negative and uses key 1, direction 2 is positive and uses key 2. The stored
  // state is 0x11 or 0x21, or 0 at the centre.
  const uint8_t dir = pm < 0 ? 1 : pm > 0 ? 2 : 0;
  const uint8_t before = st == 0xFF ? 0 : uint8_t(st >> 4);
  const bool deflected = st != 0xFF && (st & 1u);
  if (dir == 0) {
    if (deflected) {
      // At the centre both keys are released, although at most one was held.
      emit(row, 1, KEY_RELEASED, 0);
      emit(row, 2, KEY_RELEASED, 0);
    }
    st = 0;
    return;
  }
  const uint8_t key = dir == 1 ? 1 : 2;
  const uint16_t magnitude = uint16_t(pm < 0 ? -pm : pm);
  if (!deflected || before != dir) {
    // An input can jump across the centre between two messages. The old key is released before the
    // other begins: raw 0 begins key 1 with 1000, and raw 0xFAFF next releases key 1 and begins
    // key 2 with 1000.
    if (deflected) emit(row, dir == 1 ? 2 : 1, KEY_RELEASED, 0);
    emit(row, key, KEY_BEGIN, magnitude);
  } else {
    emit(row, key, KEY_HOLD, magnitude);
  }
  st = uint8_t(1u | dir << 4);
}

bool two_keys(uint16_t row) { return AUX_GetSoftkey(row, 2) != kNone; }

// A row whose input fell silent (its status timed out: the unit is gone
// or no longer sends): its keys were released, so its function went to its
// safe state (off), and the row ignores the input when it comes back until
// it reads at rest (off, centred); only a new action of the operator then
// acts (ISO 11783-6: a lost input's function does not resume by itself).
constexpr uint8_t kLostInput = 0xFE;

// How a row turns its input's value into keys.
enum class Emulation : uint8_t { None, Boolean, DualBoolean, OneDirection, TwoDirections };

// Only the plain analog and the combined analog type look at the row: a second soft key selects
// two directions. For the other types the type alone decides. An unlisted type gives None, and
// emulate then leaves the row's state alone.
Emulation emulation_of(uint16_t row, uint8_t type) {
  switch (type) {
  case ECUVT_AUX_TYPE_BOOLEAN_LATCHING:
  case ECUVT_AUX_TYPE_BOOLEAN_NON_LATCHING:
    return Emulation::Boolean;
  case ECUVT_AUX_TYPE_DUAL_BOOL_BOTH_LATCHING:
  case ECUVT_AUX_TYPE_DUAL_BOOL_BOTH_NON_LATCHING:
  case ECUVT_AUX_TYPE_DUAL_BOOL_LU_MD:
  case ECUVT_AUX_TYPE_DUAL_BOOL_LD_MU:
  case ECUVT_AUX_TYPE_QUADRATURE_BOOL_NON_LATCHING:
    return Emulation::DualBoolean;
  case ECUVT_AUX_TYPE_ANALOG_:
  case ECUVT_AUX_TYPE_COMBINED_ANALOG_DUAL_BOOL_LATCH:
    return two_keys(row) ? Emulation::TwoDirections : Emulation::OneDirection;
  case ECUVT_AUX_TYPE_ANALOG_RET0:
    return Emulation::OneDirection;
  case ECUVT_AUX_TYPE_ANALOG_RET50:
  case ECUVT_AUX_TYPE_COMBINED_ANALOG_RET50_DUAL_BOOL_LATCH:
  case ECUVT_AUX_TYPE_QUAD_ANALOG:
  case ECUVT_AUX_TYPE_QUAD_ANALOG_RET50:
    return Emulation::TwoDirections;
  default:
    return Emulation::None;
  }
}

// The highest value a type takes; above it a value is ignored.
uint16_t top_value(uint8_t type) {
  // For dual booleans 8 is first half 0, second half 2. The combined types also admit 0xFB00 and
  // 0xFB01, which AUX_EvaluateAnalogValue turns into full deflection.
  switch (type) {
  case ECUVT_AUX_TYPE_BOOLEAN_LATCHING:
  case ECUVT_AUX_TYPE_BOOLEAN_NON_LATCHING:
    return 2u;
  case ECUVT_AUX_TYPE_DUAL_BOOL_BOTH_LATCHING:
  case ECUVT_AUX_TYPE_DUAL_BOOL_BOTH_NON_LATCHING:
  case ECUVT_AUX_TYPE_DUAL_BOOL_LU_MD:
  case ECUVT_AUX_TYPE_DUAL_BOOL_LD_MU:
  case ECUVT_AUX_TYPE_QUADRATURE_BOOL_NON_LATCHING:
    return 8u;
  case ECUVT_AUX_TYPE_COMBINED_ANALOG_DUAL_BOOL_LATCH:
  case ECUVT_AUX_TYPE_COMBINED_ANALOG_RET50_DUAL_BOOL_LATCH:
    return 0xFB01u;
  default:
    return 0xFAFFu;
  }
}

// The input's off or centre value for an emulation.
uint16_t rest_value(Emulation e) { return e == Emulation::TwoDirections ? uint16_t(kAnalogCentre) : 0u; }

// Analog inputs rest anywhere in their dead band, so a stick need not return to one exact number:
// raw 50 is at rest in one direction and raw 32150 in two. Booleans have to read exactly 0.
bool at_rest(Emulation e, uint16_t v) {
  switch (e) {
  case Emulation::OneDirection:
    return AUX_EvaluateAnalogValue(1, v) == 0;
  case Emulation::TwoDirections:
    return AUX_EvaluateAnalogValue(2, v) == 0;
  default:
    return v == 0u;
  }
}

// One row and one value (value 1, or value 2 of a quadrature input's second row).
void emulate(uint16_t row, uint8_t type, uint16_t v) {
  uint8_t& st = AUX_Event[row];
  const Emulation e = emulation_of(row, type);
  if (e == Emulation::None) return;
  // Tested ahead of the range check, so that a silent input is acted on whatever the highest value
  // of its type is.
  if (v == ECUVT_AUX_VALUE_UNKNOWN) {
    // The input fell silent: whatever it held is released (the function's
    // safe state), and the row waits for the input at rest.
    if (st != kLostInput) {
      // A row that has seen no value holds no key. Without this test a boolean row would emit a
      // release, because 0 differs from 0xFF. Later unknown values do nothing, since the row is
      // then already marked lost.
      if (st != 0xFF) emulate(row, type, rest_value(e));
      st = kLostInput;
    }
    return;
  }
  if (v > top_value(type)) return;
  if (st == kLostInput) {
    // The value that shows rest is itself not emulated. A latching input lost while at 1 and back
    // at 1 is ignored; after a 0 has set the state to 0, the next 1 is a new press.
    if (at_rest(e, v)) st = 0; // back at rest: the next action acts
    return;
  }
  switch (e) {
  case Emulation::Boolean:
    st = boolean_step(row, 1, st, uint8_t(v), type == ECUVT_AUX_TYPE_BOOLEAN_LATCHING);
    return;
  case Emulation::DualBoolean:
    dual_boolean(row,
                 type == ECUVT_AUX_TYPE_QUADRATURE_BOOL_NON_LATCHING
                     ? uint8_t(ECUVT_AUX_TYPE_DUAL_BOOL_BOTH_NON_LATCHING)
                     : type,
                 v);
    return;
  case Emulation::OneDirection:
    analog_one_direction(row, v);
    return;
  default:
    analog_two_directions(row, v);
    return;
  }
}

// Relies on the order of the stack's type numbers: the quadrature types have to stay one unbroken
// range between these two names.
bool quadrature(uint8_t type) {
  return type >= ECUVT_AUX_TYPE_QUADRATURE_BOOL_NON_LATCHING && type <= ECUVT_AUX_TYPE_QUAD_ANALOG_RET50;
}

} // namespace

// ================================================================ set-up
void AUX_InitializeAuxControl(void) {
  for (AuxControl& u : AUX_Device) {
    memset(&u, 0, sizeof u);
    memset(u.ISOName, 0xFF, 8);
    u.modelId = kNone;
    u.timeout = AUX_DEVICE_TIMEOUT;
  }
  memset(AUX_Event, 0xFF, sizeof AUX_Event);
  AUX_PoolName[0] = AUX_AddPoolName[0] = 0;
  AUX_PoolIndex = 0;
  // The handle is released before it is zeroed; otherwise a pool built but not yet registered
  // would stay allocated.
  if (AUX_PoolHandle) (void)MEM_ReleaseMemory(AUX_PoolHandle);
  AUX_PoolHandle = 0;
  AUX_PoolSize = 0;
  AUX_NumOfFunctions = 0;
  AUX_arFunctionConfig = nullptr;
  AUX_NewTimeout = AUX_NewAssignment = 0;
  clear_table(AUX_AssignTable);
  // The ring is opened once and its id kept over later resets; after a failed opening the next
  // call tries again.
  if (AUX_RingId == RING_NO_RING)
    AUX_RingId =
        RING_InitializeMemory(AUX_RING_MEM_TYPE, AUX_RING_OFFSET, 0, 0, AUX_RING_FIRST_SEGMENT, AUX_RING_SEGMENTS);
  const int32_t held = AUX_RingId == RING_NO_RING ? -1 : RING_GetDataSize(AUX_RingId);
  // Saves are appended, so the newest table is the last AUX_TABLE_SIZE bytes of the ring: with two
  // tables held, reading starts one table size in. With less than one table held, the assignments
  // stay empty.
  if (held >= int32_t(AUX_TABLE_SIZE) &&
      RING_ReadDirectData(AUX_RingId, uint32_t(held) - AUX_TABLE_SIZE, AUX_TABLE_SIZE, aux_save_image) == 1u) {
    const uint8_t* r = aux_save_image;
    // An image of another version or length is passed over without a fault. With the shape right,
    // a refusal by AUX_DeserialiseTable can only come from the checksum, and that is what the
    // fault reports.
    const bool shaped = get16(r + 2) == AUX_ASSIGN_VERSION && get16(r + 4) == AUX_TABLE_SIZE;
    if (shaped && !AUX_DeserialiseTable(r, &AUX_AssignTable)) {
      Fault_SetFault(&Fault__Aux_BadAssignmentTable, get16(r), AUX_RingId);
      clear_table(AUX_AssignTable);
    }
  }
  AUX_FirstAssignment = 1;
}

__attribute__((noinline)) void AUX_SetAuxiliaryFunctions(const char* pool, const char* add_pool, uint16_t ws_picture,
                                                         uint8_t sk_groups, const void* group_array, uint16_t rows,
                                                         const AuxElement* table) {
  // Taken at entry for the fault records; the function is kept out of line so that the address is
  // that of its own caller.
  const uint32_t caller = CALLER_ADDRESS();
  // The reset comes before the parameter checks, so a refused call leaves no functions configured
  // rather than the previous set.
  AUX_InitializeAuxControl();
  if (!pool || !pool[0]) {
    Fault_SetFault(&Fault__BadParameterInFctCall, caller, 1);
    return;
  }
  if (rows > AUX_CONFIG_ROWS_MAX) {
    Fault_SetFault(&Fault__BadParameterInFctCall, caller, 2);
    return;
  }
  if (!table) {
    Fault_SetFault(&Fault__BadParameterInFctCall, caller, 3);
    return;
  }
  strncpy(AUX_PoolName, pool, OP_LABEL_SIZE);
  // strncpy writes no terminator when the label fills all OP_LABEL_SIZE characters, so one is set
  // here.
  AUX_PoolName[OP_LABEL_SIZE] = 0;
  if (add_pool) strncpy(AUX_AddPoolName, add_pool, OP_LABEL_SIZE);
  AUX_AddPoolName[OP_LABEL_SIZE] = 0;
  AUX_WS_Picture = ws_picture;
  AUX_AddPool_SKGroups = sk_groups;
  AUX_AddPool_GroupArray = static_cast<const OP_Group*>(group_array);
  AUX_arFunctionConfig = table;
  // The table ends at its first row with function 0 or 0xFFFF, and rows is the upper limit.
  // Functions 5, 7, 0, 9 therefore give two usable rows.
  uint16_t n = 0;
  while (n < rows && table[n].function != 0 && table[n].function != kNone) ++n;
  AUX_NumOfFunctions = n;
}

// ================================================================ the auxiliary pool
// Copies the objects of the main part that the functions table keeps into
// out after the transfer command byte, marking in set the pictures their
// designators name; returns the bytes written.
static uint32_t copy_kept_main_objects(const OP_Descriptor* main_part, uint16_t src_handle, uint8_t* out,
                                       uint8_t* set) {
  uint32_t at = 0;
  const uint8_t* src = MEM_GetMemoryBasePointer(src_handle);
  out[at++] = vt_command_object_pool_transfer;
  // Reading starts at 1 because byte 0 of the part is not an object; the output gets its own
  // command byte. A result of 1 therefore means that no object was kept.
  for (uint32_t pos = 1; pos < main_part->size;) {
    const uint8_t* o = src + pos;
    const uint32_t n = aux_object_size(o, main_part->size - pos);
    if (n == 0 || pos + n > main_part->size) {
      // The size of an unknown or cut-off object cannot be trusted to lead to the next one, so the
      // walk ends here. What was kept before it stays in the output.
      Fault_SetFault(&Fault__Aux_BadObjectType, main_part->size - pos >= 2 ? get16(o) : kNone,
                     main_part->size - pos >= 3 ? o[2] : 0xFFu);
      break;
    }
    const uint16_t id = get16(o);
    if (AUX_CheckFunctionValidity(id, o[4]) == 1u) {
      memcpy(out + at, o, n);
      at += n;
      // Functions and inputs carry o[5] references of six bytes each, with the object id in the
      // first two. A designator has no such list, so its sixth byte must not be read as a count.
      if (o[2] != VT_OBJECT_AUXILIARY_DESIGNATOR)
        for (uint32_t c = 0; c < o[5]; ++c) mark(set, get16(o + 6 + 6 * c));
    }
    pos += n;
  }
  return at;
}

// Appends at out + at a working set of its own, for a terminal that does
// not show our pool, and its data mask, and marks the working set's
// picture in set; returns the new end.
static uint32_t append_own_working_set(uint8_t* out, uint32_t at, uint8_t* set) {
  // Working set 0: background 7, not selectable, active mask 1, one
  // object (the picture at 0, 0), no macro, one language; data mask 1:
  // background 7, no soft key mask, nothing in it.
  const uint8_t ws[] = {0,
                        0,
                        VT_OBJECT_WORKING_SET,
                        7,
                        0,
                        1,
                        0,
                        1,
                        0,
                        1,
                        uint8_t(AUX_WS_Picture),
                        uint8_t(AUX_WS_Picture >> 8),
                        0,
                        0,
                        0,
                        0,
                        'e',
                        'n'};
  const uint8_t mask[] = {1, 0, VT_OBJECT_DATA_MASK, 7, 0xFF, 0xFF, 0, 0};
  // The two objects are 18 and 8 bytes long. Their sum is the 26 that AUX_BuildAuxiliaryObjectPool
  // reserves, so a change to either array needs a change there.
  memcpy(out + at, ws, sizeof ws);
  at += sizeof ws;
  memcpy(out + at, mask, sizeof mask);
  at += sizeof mask;
  // No kept function need refer to this picture, so it is marked here; otherwise
  // append_marked_pictures would leave it out.
  mark(set, AUX_WS_Picture);
  return at;
}

// Appends at out + at the pictures of the additional part that set marks,
// as far as size allows; returns the new end.
static uint32_t append_marked_pictures(const OP_Descriptor* add_part, uint8_t* out, uint32_t at, uint32_t size,
                                       const uint8_t* set) {
  const uint16_t add_handle = read_part(add_part);
  const uint8_t* add = add_handle ? MEM_GetMemoryBasePointer(add_handle) : nullptr;
  // When the part could not be read, add is null and the loop does not run, so the pool goes out
  // without pictures. The test also ensures that the 17 header bytes can be read.
  for (uint32_t pos = 1; add && pos + 17u <= add_part->size;) {
    const uint8_t* o = add + pos;
    if (o[2] != VT_OBJECT_PICTURE_GRAPHIC) {
      Fault_SetFault(&Fault__Aux_BadObjectType, get16(o), o[2]);
      break;
    }
    // Picture graphic: 17 bytes (raw data length at 12-15, macro count
    // at 16), the raw data, the macros.
    const uint32_t n = 17u + get32(o + 12) + 2u * o[16];
    if (pos + n > add_part->size) break;
    // A picture that does not fit is skipped, and smaller ones after it can still be added.
    if (marked(set, get16(o)) && at + n <= size) {
      memcpy(out + at, o, n);
      at += n;
    }
    pos += n;
  }
  if (add_handle) (void)MEM_ReleaseMemory(add_handle);
  return at;
}

// Builds the pool in managed memory and leaves it in AUX_PoolHandle for
// AUX_RegisterAuxiliaryFunctions. The kept objects of the main part come first, then, for a
// terminal with a non-zero function instance, an own working set, its mask and the needed
// pictures. If no main part is found, it returns before touching an earlier pool.
void AUX_BuildAuxiliaryObjectPool(void) {
  uint16_t main_index = 0;
  const OP_Descriptor* main_part = AUX_PoolName[0] ? find_part(AUX_PoolName, &main_index) : nullptr;
  const OP_Descriptor* add_part = AUX_AddPoolName[0] ? find_part(AUX_AddPoolName, nullptr) : nullptr;
  if (!main_part || !ISOLIB_EcuVT) return;
  const bool with_add = add_part && terminal_function_instance() != 0;
  // Sized for the largest case, with every object of both parts kept. AUX_PoolSize later gets the
  // bytes actually written.
  const uint32_t size = main_part->size + (with_add ? add_part->size + 26u : 0u);
  if (AUX_PoolHandle) (void)MEM_ReleaseMemory(AUX_PoolHandle);
  AUX_PoolHandle = MEM_AllocMemory(size);
  uint8_t* out = AUX_PoolHandle ? MEM_GetMemoryBasePointer(AUX_PoolHandle) : nullptr;
  const uint16_t src_handle = out ? read_part(main_part) : 0;
  const uint16_t set_handle = with_add ? MEM_AllocMemory(AUX_OBJECTS_LIST_SIZE) : 0;
  uint8_t* set = set_handle ? MEM_GetMemoryBasePointer(set_handle) : nullptr;
  if (set) memset(set, 0, AUX_OBJECTS_LIST_SIZE);
  uint32_t at = 0;
  if (out && src_handle) {
    at = copy_kept_main_objects(main_part, src_handle, out, set);
    AUX_PoolOffset = at;
  }
  if (src_handle) (void)MEM_ReleaseMemory(src_handle);
  // Nothing is appended when only the command byte was written, so a pool without kept objects is
  // dropped below instead of being sent as a bare working set.
  if (out && with_add && at > 1u) {
    at = append_own_working_set(out, at, set);
    at = append_marked_pictures(add_part, out, at, size, set);
  }
  if (set_handle) (void)MEM_ReleaseMemory(set_handle);
  // Fewer than two bytes means there is no object. Handle 0 then tells registration that there is
  // no pool.
  if (at < 2u) {
    if (AUX_PoolHandle) (void)MEM_ReleaseMemory(AUX_PoolHandle);
    AUX_PoolHandle = 0;
    AUX_PoolSize = 0;
    return;
  }
  AUX_PoolSize = at;
  AUX_PoolIndex = main_index;
}

// Walks the built pool and gives the stack one record per unit that has the function in its stored
// block, or a single record without input when none has. It needs the pool, so it has to follow
// the build. Nothing is registered while the stack already has a list, but the pool is released in
// either case.
void AUX_RegisterAuxiliaryFunctions(void) {
  VT_client_manager* m = ISOLIB_EcuVTMng;
  if (AUX_PoolHandle && m && !m->auxiliary_function_2_list) {
    const uint8_t* pool = MEM_GetMemoryBasePointer(AUX_PoolHandle);
    uint16_t n = 0;
    for (uint32_t pos = 1; pool && pos < AUX_PoolOffset;) {
      const uint32_t size = aux_object_size(pool + pos, AUX_PoolOffset - pos);
      if (size == 0) break;
      if (pool[pos + 2] == VT_OBJECT_AUXILIARY_FUNCTION_2) {
        const uint16_t id = get16(pool + pos);
        bool any = false;
        for (uint8_t u = 0; u < AUX_CONTROL_MAX && n < AUX_FUNCTION_MAX; ++u) {
          uint16_t input = kNone;
          // A slot without a NAME has nothing to look up. Testing the first byte avoids most full
          // comparisons.
          if (AUX_Device[u].ISOName[0] == 0xFF && all_ff(AUX_Device[u].ISOName)) continue;
          if (!AUX_IsFunctionAssigned(u, id, &input)) continue;
          ecuvt_AuxFunction2_register(m, &AUX_IsolibFunction[n], pool, uint8_t(n), pos, input, AUX_Device[u].ISOName,
                                      AUX_Device[u].modelId);
          ++n;
          any = true;
        }
        // Once AUX_FUNCTION_MAX records are filled, the walk goes on but adds no more.
        if (!any && n < AUX_FUNCTION_MAX) {
          ecuvt_AuxFunction2_register(m, &AUX_IsolibFunction[n], pool, uint8_t(n), pos, kNone, nullptr, kNone);
          ++n;
        }
      }
      pos += size;
    }
    AUX_RegisteredFunctions = n;
    DISP_UpdateIsobusFunctions();
  }
  // The handle is cleared after release, so a second call finds no pool to walk or free.
  if (AUX_PoolHandle) (void)MEM_ReleaseMemory(AUX_PoolHandle);
  AUX_PoolHandle = 0;
  AUX_PoolSize = 0;
}

// ================================================================ configuration rows
uint16_t AUX_SearchFunctionIndex(uint16_t function, uint8_t type) {
  if (!AUX_arFunctionConfig) return kNone;
  for (uint16_t i = 0; i < AUX_NumOfFunctions; ++i) {
    const AuxElement& e = AUX_arFunctionConfig[i];
    if (e.function != function) continue;
    if (type == 255 || (e.type & AUX_ROW_TYPE_MASK) == (type & AUX_ROW_TYPE_MASK)) return i;
  }
  return kNone;
}

// Decides whether an object of the main part enters the built pool. The row's condition is either
// a fixed yes, a question to the application, or a hardware function that has to be configured.
uint8_t AUX_CheckFunctionValidity(uint16_t function, uint8_t type) {
  const uint16_t row = AUX_SearchFunctionIndex(function, uint8_t(type & AUX_ROW_TYPE_MASK));
  if (row == kNone) return 0;
  const uint16_t c = AUX_arFunctionConfig[row].condition;
  if (c == AUX_CONDITION_ALWAYS) return 1;
  if (c == AUX_CONDITION_APPLICATION) return UI_CheckIfAuxiliaryFunctionIsActive(function, row) ? 1 : 0;
  return HW_IsFunctionConfigured(c) != kNone ? 1 : 0;
}

// Any key other than 2 selects the first soft key. A row outside the table gives kNone, which
// two_keys also reads as "no second key".
uint16_t AUX_GetSoftkey(uint16_t row, uint8_t key) {
  if (!AUX_arFunctionConfig || row >= AUX_NumOfFunctions) return kNone;
  return key == 2 ? AUX_arFunctionConfig[row].skid_2 : AUX_arFunctionConfig[row].skid_1;
}

uint8_t AUX_GetKeyCode(uint16_t row, uint8_t key) {
  if (!AUX_arFunctionConfig || row >= AUX_NumOfFunctions) return kNoKeyCode;
  return key == 2 ? AUX_arFunctionConfig[row].skcode_2 : AUX_arFunctionConfig[row].skcode_1;
}

// ================================================================ soft-key emulation
int16_t AUX_EvaluateAnalogValue(uint8_t kind, uint16_t raw) {
  // Kind 1 scales to 0 up to 1000: raw 32127 gives 32127000 / 64191 = 500. Values below 64 are the
  // dead band at the off end, and 64 itself still rounds down to 0.
  if (kind == 1) {
    if (raw == 0xFB00u) return 1000;
    if (raw >= 64u && raw <= 0xFAFFu) return int16_t(uint32_t(raw) * 1000u / 64191u);
    return 0;
  }
  if (raw == 0xFB00u) return 1000;
  if (raw == 0xFB01u) return -1000;
  // Below the centre the result is negative: raw 0 gives 32127000 / 32096 = 1000, returned as
  // -1000. Raw 32096 to 32159 is the dead band. Above it, raw 0xFAFF gives 1000, so the result
  // stays within -1000 to 1000.
  if (raw <= 32095u) return int16_t(-int32_t((kAnalogCentre - raw) * 1000u / 32096u));
  if (raw >= 32160u && raw <= 0xFAFFu) return int16_t((uint32_t(raw) - 32129u) * 1000u / 32096u);
  return 0;
}

__attribute__((noinline)) void AUX_EmitSoftkeyMessage(uint16_t row, uint16_t softkey, uint8_t key_code, uint8_t event,
                                                      uint16_t value) {
  uint8_t* b = nullptr;
  // With no free block the event is dropped without a fault; nothing is queued for later.
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  CL_Message* m = reinterpret_cast<CL_Message*>(b);
  memset(m, 0, CL_MSG_SIZE);
  m->app_msg.app_opcode = SOFTKEY_EVENT;
  m->app_msg.msg_type = APPLICATION_MESSAGE;
  _Iso_key_message& k = m->app_msg.msg.Iso_key_message;
  k.Partner_Idx = 0xFF;
  // Rows count from 0, so one is added to keep 0 distinct from row 0.
  k.key_state1 = uint8_t(row + 1u); // the auxiliary origin
  k.event = event;
  k.Object_ID = softkey;
  k.key_code = key_code;
  k.alarm_hidden_index = 255;
  k.value = value;
  // Once posted, the block belongs to the receiving task. It goes back to the pool here only when
  // posting fails; releasing it in both cases would free a block still in use.
  if (PROC_SendMesgToTask(b) == K_OK) return;
  k_mem_fb_release_s(&MSG_POOL, b);
  Fault_SetFault(&Fault__Msg_AppToProcessError, CALLER_ADDRESS(), uint32_t(softkey) << 16);
}

void ecuvt_decodeAux2_input_status(VT_client_manager*, uint16_t function, uint16_t value1, uint16_t, uint16_t value2) {
  // Type 255 takes the function's first row, which makes that row the one for value 1. The row's
  // configured type then governs the decoding.
  const uint16_t row = AUX_SearchFunctionIndex(function, 255);
  if (row == kNone) return;
  const uint8_t type = AUX_arFunctionConfig[row].type & AUX_ROW_TYPE_MASK;
  if (type > ECUVT_AUX_TYPE_QUAD_ANALOG_RET50) {
    Fault_SetFault(&Fault__Aux_InputObjecTypeError, function, AUX_arFunctionConfig[row].type);
    return;
  }
  emulate(row, type, value1);
  // A quadrature input: its second half (value 2) acts on the function's
  // row marked AUX_USE_VALUE_2, the same way as the first half.
  if (!quadrature(type)) return;
  // The search starts behind the first row and ends at the first flagged one. Each half thus has a
  // row of its own, with its own AUX_Event state and keys.
  for (uint16_t i = uint16_t(row + 1u); i < AUX_NumOfFunctions; ++i)
    if (AUX_arFunctionConfig[i].function == function && (AUX_arFunctionConfig[i].type & AUX_USE_VALUE_2)) {
      emulate(i, type, value2);
      return;
    }
}

void ecuvt_AuxFunction2_inputDeviceReady(VT_client_manager*) {}
void ecuvt_decodeAux1_input_status(VT_client_manager*, uint16_t, uint16_t, uint16_t) {}

void ecuvt_AuxFunction2_receivedAssignment(ECU*, uint8_t index, uint16_t function, uint16_t input, const uint8_t* name,
                                           uint16_t model, cbool store) {
  // Only assignments marked for storing reach the table, and only while OP_LoadAuxOP is 3. The
  // name has to be present because AUX_SetPreferredAssignment reads it at once.
  if (!store || OP_LoadAuxOP != 3u || !name) return;
  AUX_SetPreferredAssignment(name, model, input, function, index);
  if (AUX_FirstAssignment) {
    AUX_FirstAssignment = 0;
    DISP_UpdateIsobusFunctions();
  }
}

// ================================================================ the table
void AUX_SerialiseTable(const AuxTable* t, uint8_t* out) {
  // Writes the stored layout: checksum at 0, version at 2, length at 4, then one record per device
  // from 6 on. A record has 24 bytes of header and four per link, so link 2 of a record starts at
  // its byte 32. Clearing first gives any byte not written a fixed value.
  memset(out, 0, AUX_TABLE_SIZE);
  put16(out + 2, t->version);
  put16(out + 4, t->length);
  for (unsigned d = 0; d < AUX_USED_DEVICE_MAX; ++d) {
    const AuxDevice& v = t->arDevice[d];
    uint8_t* p = out + 6 + AUX_DEVICE_RECORD_SIZE * d;
    memcpy(p, v.isoName, 8);
    memcpy(p + 8, v.isoMask, 8);
    put32(p + 16, v.date);
    put16(p + 20, v.modelId);
    p[22] = v.dummy;
    p[23] = v.defnum;
    for (unsigned l = 0; l < AUX_FUNCTION_MAX_PER_DEVICE; ++l) {
      put16(p + 24 + 4 * l, v.arLink[l].InputId);
      put16(p + 26 + 4 * l, v.arLink[l].FunctionId);
    }
  }
  // Comes last, because the checksum covers everything behind its own two bytes.
  put16(out, CRC16_CalculateChecksum(out + 2, AUX_TABLE_SIZE - 2u, 0));
}

uint8_t AUX_DeserialiseTable(const uint8_t* in, AuxTable* t) {
  // Both checks come before the table is touched, so on a return of 0 the caller's table is
  // unchanged.
  if (get16(in + 2) != AUX_ASSIGN_VERSION || get16(in + 4) != AUX_TABLE_SIZE) return 0;
  if (CRC16_VerifyDataIntegrity(in + 2, AUX_TABLE_SIZE - 2u, 0, get16(in)) != 0) return 0;
  clear_table(*t);
  t->crc16 = get16(in);
  for (unsigned d = 0; d < AUX_USED_DEVICE_MAX; ++d) {
    AuxDevice& v = t->arDevice[d];
    const uint8_t* p = in + 6 + AUX_DEVICE_RECORD_SIZE * d;
    memcpy(v.isoName, p, 8);
    memcpy(v.isoMask, p + 8, 8);
    v.date = get32(p + 16);
    v.modelId = get16(p + 20);
    v.dummy = p[22];
    // The count is limited to the array size, so that loops over the links stay inside arLink.
    v.defnum = p[23] <= AUX_FUNCTION_MAX_PER_DEVICE ? p[23] : uint8_t(AUX_FUNCTION_MAX_PER_DEVICE);
    for (unsigned l = 0; l < AUX_FUNCTION_MAX_PER_DEVICE; ++l)
      v.arLink[l] = {get16(p + 24 + 4 * l), get16(p + 26 + 4 * l)};
  }
  return 1;
}

__attribute__((noinline)) uint8_t AUX_IsFunctionAssigned(uint8_t unit, uint16_t function, uint16_t* input) {
  const uint32_t caller = CALLER_ADDRESS();
  if (unit >= AUX_CONTROL_MAX || function == 0 || function == kNone || !input) {
    Fault_SetFault(&Fault__BadParameterInFctCall, caller,
                   unit >= AUX_CONTROL_MAX                ? 1u
                   : (function == 0 || function == kNone) ? 2u
                                                          : 3u);
    return 0;
  }
  lock();
  uint8_t found = 0;
  for (const AuxDevice& d : AUX_AssignTable.arDevice) {
    // Only the NAME is compared here, not the model. The first matching block decides, even if it
    // lacks the function and a later block has it.
    if (!block_matches(d, AUX_Device[unit].ISOName)) continue;
    for (unsigned l = 0; l < d.defnum && l < AUX_FUNCTION_MAX_PER_DEVICE && !found; ++l)
      if (d.arLink[l].FunctionId == function) {
        *input = d.arLink[l].InputId;
        found = 1;
      }
    break; // only the first block of the unit
  }
  unlock();
  return found;
}

// Takes the function from the first block of each connected unit. Blocks of units not on the bus
// keep their link, so such a unit still has its assignment when it returns. The caller holds the
// lock.
void AUX_RemoveAssignment(uint16_t function) {
  for (const AuxControl& u : AUX_Device) {
    if (u.state != AUX_DEVICE_CONNECTED) continue;
    const int b = first_block(u.ISOName, u.modelId);
    if (b >= 0) remove_link(AUX_AssignTable.arDevice[b], function);
  }
}

// With kNone the whole table is emptied; otherwise the function is removed from each used block,
// whether or not its unit is connected. The caller holds the lock.
void AUX_RemoveAllAssignment(uint16_t function) {
  for (AuxDevice& d : AUX_AssignTable.arDevice) {
    if (function == kNone)
      memset(&d, 0, sizeof d);
    else if (!empty_block(d))
      remove_link(d, function);
  }
}

void AUX_SetPreferredAssignment(const uint8_t* name, uint16_t model, uint16_t input, uint16_t function,
                                uint16_t index) {
  Printf("\r\nAux-N: Assign 0x%04x (%u): (0x%08lx%08lx, 0x%04x, 0x%04x, 0x%04x)", unsigned(function), unsigned(index),
         static_cast<unsigned long>(get32(name + 4)), static_cast<unsigned long>(get32(name)), unsigned(model),
         unsigned(input), unsigned(function));
  lock();
  // Set for the whole change, so that AUX_ManageAuxControlTimeout neither counts down nor saves a
  // half-changed table.
  AUX_NewAssignment = 1;
  // NAME all 0xFF together with input 0xFFFF means removal; anything else is an assignment.
  if (!all_ff(name) || input != kNone) {
    int b = first_block(name, model);
    if (b < 0)
      for (unsigned i = 0; i < AUX_USED_DEVICE_MAX && b < 0; ++i)
        if (empty_block(AUX_AssignTable.arDevice[i])) b = int(i);
    if (b < 0) { // the block changed longest ago makes room
      b = 0;
      // On equal dates the lower index is replaced. The victim is cleared completely, so none of
      // its links pass to the new unit.
      for (unsigned i = 1; i < AUX_USED_DEVICE_MAX; ++i)
        if (AUX_AssignTable.arDevice[i].date < AUX_AssignTable.arDevice[b].date) b = int(i);
      memset(&AUX_AssignTable.arDevice[b], 0, sizeof(AuxDevice));
    }
    // This can empty the chosen block itself, when the function was its only link. That is why
    // NAME, mask, model and date are written again further down.
    AUX_RemoveAssignment(function);
    // The function leaves every other input of this unit's block.
    AuxDevice& d = AUX_AssignTable.arDevice[b];
    for (unsigned l = 0; l < d.defnum && l < AUX_FUNCTION_MAX_PER_DEVICE; ++l)
      if (d.arLink[l].FunctionId == function && d.arLink[l].InputId != input) {
        memmove(&d.arLink[l], &d.arLink[l + 1], (AUX_FUNCTION_MAX_PER_DEVICE - 1 - l) * sizeof(AuxLink));
        memset(&d.arLink[AUX_FUNCTION_MAX_PER_DEVICE - 1], 0, sizeof(AuxLink));
        --d.defnum;
        break;
      }
    bool linked = false;
    // An input drives one function within a block. If input 5 had function 10 and now gets 11, the
    // link is rewritten and 10 loses it; no second link for input 5 is added.
    for (unsigned l = 0; l < d.defnum && l < AUX_FUNCTION_MAX_PER_DEVICE && !linked; ++l)
      if (d.arLink[l].InputId == input) {
        d.arLink[l].FunctionId = function;
        linked = true;
      }
    if (!linked && d.defnum < AUX_FUNCTION_MAX_PER_DEVICE) {
      d.arLink[d.defnum] = {input, function};
      ++d.defnum;
    }
    memcpy(d.isoName, name, 8);
    memset(d.isoMask, 0, 8);
    d.isoMask[0] = 0xFF;
    d.isoMask[1] = 0xFF;
    d.isoMask[2] = 0x1F; // identity number bits 0-20
    d.modelId = model;
    d.date = Fault_Time;
  } else {
    // Function 0xFFFF with a valid index means the function of that record. Without a valid index
    // it stays 0xFFFF, and the whole table is cleared.
    if (function == kNone && index < AUX_RegisteredFunctions) function = AUX_IsolibFunction[index].mId;
    AUX_RemoveAllAssignment(function);
  }
  // Each change restarts the countdown, so a series of changes close together is written to the
  // ring once.
  AUX_NewTimeout = AUX_SAVE_DATA_TIMEOUT;
  AUX_NewAssignment = 0;
  unlock();
}

// Tells the stack the stored input of each registered function that this unit's block holds. It
// does nothing until the stack has its function list. The lock is taken per record, so it is not
// held during the debug output.
void AUX_UpdateAuxiliaryPreferredAssignments2(uint8_t unit) {
  if (unit >= AUX_CONTROL_MAX || !ISOLIB_EcuVTMng || !ISOLIB_EcuVTMng->auxiliary_function_2_list) return;
  const AuxControl& u = AUX_Device[unit];
  Printf("\r\nAux-N: (0x%08lx%08lx, 0x%04x): ", static_cast<unsigned long>(get32(u.ISOName + 4)),
         static_cast<unsigned long>(get32(u.ISOName)), unsigned(u.modelId));
  for (uint16_t i = 0; i < AUX_RegisteredFunctions; ++i) {
    ECUVT_AuxFunction2& f = AUX_IsolibFunction[i];
    uint16_t input = kNone;
    if (!AUX_IsFunctionAssigned(unit, f.mId, &input)) continue;
    Printf("(0x%04x, 0x%04x) ", unsigned(f.mId), unsigned(input));
    lock();
    ecuvt_AuxFunction2_setPreferredInput(&f, input, u.ISOName, u.modelId);
    unlock();
  }
  Printf("\r\n");
}

// ================================================================ units on the bus
void AUX_VerifyECUPresence(uint8_t address, uint8_t bus, uint16_t model, uint8_t ready) {
  for (uint8_t i = 0; i < AUX_CONTROL_MAX; ++i) {
    AuxControl& u = AUX_Device[i];
    if (u.state == AUX_DEVICE_NOT_CONNECTED || u.address != address || u.bus != bus) continue;
    const bool was_connected = u.state == AUX_DEVICE_CONNECTED;
    u.state = AUX_DEVICE_CONNECTED;
    const uint8_t now = ready & 1u;
    // The model is taken only from a ready message of a unit already connected, and once per
    // connection. This comes before the comparison below, which needs a known model: the first
    // ready message of a claimed unit thus stores the model and sends its assignments at once.
    if (was_connected && u.recent && now) {
      u.recent = 0;
      u.modelId = model;
    }
    if (now != u.poolReady && u.modelId != kNone) AUX_UpdateAuxiliaryPreferredAssignments2(i);
    u.poolReady = now;
    // Each message from the unit reloads the time-out that AUX_ManageAuxControlTimeout counts
    // down.
    u.timeout = AUX_DEVICE_TIMEOUT;
    return;
  }
  // An unknown sender gets a slot only with an address from 1 to 253, and only once we have an
  // address of our own to ask from.
  if (address < 1u || address > 253u || ISO_Application.SA_Value >= ISOBUS_ADDRESS_NULL) return;
  for (AuxControl& u : AUX_Device) {
    if (u.state != AUX_DEVICE_NOT_CONNECTED || !all_ff(u.ISOName)) continue;
    // The slot holds only the address so far. The requested claim brings the NAME, which
    // AUX_CheckECUClaiming then finds a place for by this address.
    u.state = AUX_DEVICE_DETECTED;
    u.recent = 1;
    u.timeout = AUX_DEVICE_TIMEOUT;
    u.address = address;
    u.bus = bus;
    ADRMG_SendRequestForAddressClaimMessageOnBus(bus, ISO_Application.SA_Value, address);
    return;
  }
}

// Matches an address claim in three steps: by NAME, then by address, and last as a new input unit.
// The order matters, because a known unit that moved must be updated in its own slot before its
// new address is compared with others.
void AUX_CheckECUClaiming(const _NAME* name, uint8_t address, uint8_t bus) {
  if (!name) return;
  const uint8_t* n = name->_Array;
  for (AuxControl& u : AUX_Device) {
    if (memcmp(u.ISOName, n, 8) != 0) continue;
    // A known NAME that claims the null address has no address any more, so its slot is reset and
    // can be used again.
    if (address == ISOBUS_ADDRESS_NULL) {
      memset(&u, 0, sizeof u);
      memset(u.ISOName, 0xFF, 8);
      u.modelId = kNone;
      u.timeout = AUX_DEVICE_TIMEOUT;
    } else {
      u.address = address;
      u.bus = bus;
    }
    return;
  }
  for (AuxControl& u : AUX_Device) {
    if (u.state == AUX_DEVICE_NOT_CONNECTED || u.address != address || u.bus != bus) continue;
    // A different NAME now holds this address. A connected unit loses address and NAME, and the
    // zeroed NAME matches no stored block. A slot that was only detected gets here the NAME it
    // asked for.
    if (u.state == AUX_DEVICE_CONNECTED) {
      u.address = ISOBUS_ADDRESS_NULL;
      u.bus = 0;
      memset(u.ISOName, 0, 8);
    } else {
      memcpy(u.ISOName, n, 8);
      u.state = AUX_DEVICE_CONNECTED;
      u.recent = 1;
      u.timeout = AUX_DEVICE_TIMEOUT;
    }
    return;
  }
  const _NAMEFields& f = name->_All_Fields;
  // Only NAMEs that pass this filter open a slot on their claim alone; other senders need a
  // detected slot first.
  const bool input_unit = f.IndustryGroup == 2 && f.DeviceClass == 0 && (f.Function == 57 || f.Function == 129);
  if (!input_unit || address == ISOBUS_ADDRESS_NULL) return;
  for (AuxControl& u : AUX_Device) {
    if (u.state != AUX_DEVICE_NOT_CONNECTED) continue;
    memcpy(u.ISOName, n, 8);
    u.modelId = kNone;
    u.state = AUX_DEVICE_CONNECTED;
    u.recent = 1;
    u.timeout = AUX_DEVICE_TIMEOUT;
    u.address = address;
    u.bus = bus;
    return;
  }
}

void AUX_ManageAuxControlTimeout(void) {
  for (AuxControl& u : AUX_Device) {
    if (u.state != AUX_DEVICE_CONNECTED) continue;
    if (u.timeout) --u.timeout;
    // The NAME is kept when a unit times out, while its address is dropped so that messages from
    // that address no longer match the slot.
    if (u.timeout == 0) {
      u.state = AUX_DEVICE_NOT_CONNECTED;
      u.address = ISOBUS_ADDRESS_NULL;
      u.bus = 0;
    }
  }
  // The countdown pauses while an assignment is being changed. From 3, the save happens on the
  // third call that gets past this line.
  if (!AUX_NewTimeout || AUX_NewAssignment) return;
  if (--AUX_NewTimeout) return;
  lock();
  AUX_NewAssignment = 1;
  // The image is static because the ring write may finish after this function has returned. The
  // checksum is copied back so that the table in memory agrees with the stored one.
  AUX_SerialiseTable(&AUX_AssignTable, aux_save_image);
  AUX_AssignTable.crc16 = get16(aux_save_image);
  if (AUX_RingId != RING_NO_RING) (void)RING_AppendData(AUX_RingId, AUX_TABLE_SIZE, aux_save_image);
  AUX_NewAssignment = 0;
  unlock();
}

namespace {
uint8_t first_assignment(void) { return AUX_FirstAssignment; }
// Constant and static, so the pointer handed over in AUX_RegisterHooks stays valid for the whole
// run.
const VT_AuxControlHooks kTerminalHooks = {AUX_BuildAuxiliaryObjectPool, AUX_RegisterAuxiliaryFunctions,
                                           first_assignment};
} // namespace

// Until this is called, the terminal side does not have this module's build and register functions
// from here.
void AUX_RegisterHooks(void) { VT_RegisterAuxControlHooks(&kTerminalHooks); }
