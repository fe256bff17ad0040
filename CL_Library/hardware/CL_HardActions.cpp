// Function actions: key actions on hardware functions (pressed, held,
// released, and the runtime's own "opposite"), posted to the hardware
// task's mailbox and applied there: key types, activation conditions,
// groups, inverse functions, priorities on shared extension ports,
// switching delays, free timers and the hold check that releases a
// momentary function whose key is no longer held. Actions are applied in
// the hardware task; HW_ApplySoftkey and HW_ApplySoftkeyByFunction are also
// called directly by application tasks (the spraying and operator-interface
// tasks), which signal an output update afterwards.
// Kernel objects: resource 19 (HW_STATE_LOCK) guards the function-state
// bitmaps (state, output state, holding), the switching delays and the
// restore bits: HW_ApplySoftkey* take it (waiting), and so does the
// hardware task around every action it applies and around its delay, hold
// and cyclic-function steps; a holder's nested calls keep it.
#include <string.h>

#include "CL_AppIdentity.h"
#include "CL_Partners.h"
#include "CL_AddressManager.h"
#include "CL_BridgeHooks.h"
#include "CL_Fault.h"
#include "CL_Hard.h"
#include "CL_ForeignEcu.h"
#include "CL_HardwareHooks.h"
#include "CL_Service.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "stm32f427.h" // CALLER_ADDRESS

// Keeps each function's logical state bit and a separate output bit, and turns key events into
// changes of both. An action starts as a message block in HW_SendFunctionAction; HW_ProcessAction
// filters it and HW_ApplyFunction resolves it to one function or a group. HW_ApplySoftkey then
// changes the state bit, and HW_SetFunctionDelayedState derives the output bit from it, at once or
// through a delay. On the master, priorities, inverse functions and extension ports follow from
// the new state. A message block has one owner at a time, so each path either releases it or hands
// it on.
uint8_t HW_FctHoldingStateTable[FUNCTION_BITMAP_BYTES];
// Delay count per function index, where 0 means that no delay is running. start_delay loads it
// with at least 1.
uint16_t HW_DelayState[FUNCTION_TABLE_MAX];
// Multiplier for the delay value in Param1, read when a delay starts; a later change leaves
// running counts as they are.
uint8_t HW_FctOutSetTimeFactor[FUNCTION_TABLE_MAX];
// For a function made to yield to a higher priority, the table index of the function that caused
// it; 0xFFFF means none. HW_RearmDeactivatedFunctions searches for this index.
uint16_t HW_FctRearmOrigin[FUNCTION_TABLE_MAX];
// Indexed by the port function's number minus HW_ExtPortFctMin, so the range must be set before an
// entry is filled or looked up.
PortExtension HW_PortExtensionFunction[HW_EXT_PORTS];
// Inclusive range of the output numbers that act as extension ports. A count of 0 switches the
// feature off, whatever the two limits hold.
uint16_t HW_ExtPortFctMin, HW_ExtPortFctMax, HW_ExtPortNumber;
// Entry n-1 belongs to timer n, because timer numbers start at 1 and 0 means no timer.
TimerTableType HW_FreeTimer[HW_FREE_TIMERS];
// Run flag per timer: 0 is stopped, 1 is running. HW_HandleFreeTimerTicks ignores a stopped timer.
uint8_t HW_FreeTimerCounter[HW_FREE_TIMERS];
// Entry 0 holds the count and the function indexes follow from entry 1, so the list takes
// HW_INDEX_LIST_SIZE - 1 functions.
uint16_t HW_IndexList[HW_INDEX_LIST_SIZE];

#define HW_DEFAULT_DELAY_FACTOR 5u

// Leaves the extension port range alone. The first pass of HW_InitializeHardware calls this and
// afterwards needs the range to recognise port functions while it walks the table.
void HW_ClearActionVariables(void) {
  memset(HW_FctStateTable, 0, sizeof HW_FctStateTable);
  memset(HW_FctOutStateTable, 0, sizeof HW_FctOutStateTable);
  memset(HW_FctHoldingStateTable, 0, sizeof HW_FctHoldingStateTable);
  memset(HW_DelayState, 0, sizeof HW_DelayState);
  memset(HW_FctOutSetTimeFactor, HW_DEFAULT_DELAY_FACTOR, sizeof HW_FctOutSetTimeFactor);
  // Filling the bytes with 0xFF makes every 16-bit entry 0xFFFF, the mark for no origin; 0 would
  // name the function at index 0.
  memset(HW_FctRearmOrigin, 0xFF, sizeof HW_FctRearmOrigin);
  for (PortExtension& p : HW_PortExtensionFunction) p = {0xFFFF, 0xFFFF, 0, 0, 0, 0};
  for (TimerTableType& t : HW_FreeTimer) t = {0xFFFF, 0, 0xFFFF, 0, 0, 0};
  memset(HW_FreeTimerCounter, 0, sizeof HW_FreeTimerCounter);
  memset(HW_IndexList, 0, sizeof HW_IndexList);
}

// Unlike HW_ClearActionVariables, this also drops the extension port range, so
// HW_SetExtensionPortRange has to be called again afterwards.
void HW_InitializeActionState(void) {
  HW_ExtPortFctMin = HW_ExtPortFctMax = HW_ExtPortNumber = 0;
  HW_ClearActionVariables();
}

// ------------------------------------------------------------ helpers
namespace {

bool have_table() { return HW_pAppFunctions && HW_NumOfAppFunctions > 0u; }
// Checks the index against both the configured count and FUNCTION_TABLE_MAX, the size of the
// per-function arrays here. The table loops use it as their end condition too, so a table without
// an end mark still stops.
bool valid_index(uint16_t i) { return have_table() && i < HW_NumOfAppFunctions && i < FUNCTION_TABLE_MAX; }
uint8_t byte_of(uint16_t i) { return uint8_t(i >> 3); }
// Function 19, for example, lies in byte 2 (19 >> 3) under mask 0x08 (1 << 3).
uint8_t mask_of(uint16_t i) { return uint8_t(1u << (i & 7u)); }
bool bit(const uint8_t* map, uint16_t i) { return map[byte_of(i)] & mask_of(i); }
// A read-modify-write of a byte that eight functions share. Two tasks changing neighbouring
// functions at the same moment could lose one of the changes, which is why the state lock matters
// here.
void set_bit(uint8_t* map, uint16_t i, bool on) {
  if (on)
    map[byte_of(i)] = uint8_t(map[byte_of(i)] | mask_of(i));
  else
    map[byte_of(i)] = uint8_t(map[byte_of(i)] & ~mask_of(i));
}
// Bits 11 and 12 do not count, so 0xE7FF, 0xEFFF, 0xF7FF and 0xFFFF each end the table. In the
// same way 0x0800 or 0x1800 is still an empty row for is_empty.
bool is_end(uint16_t id) { return id == 0xFFFFu || (id & 0xE7FFu) == 0xE7FFu; }
bool is_empty(uint16_t id) { return (id & 0xE7FFu) == 0u; }
uint16_t type_of(uint16_t id) { return uint16_t(id & FUNCTION_TYPE); }
bool is_output(uint16_t id) { return type_of(id) == FUNCTION_TYPE_OUTPUT; }
// Either bit is enough: a function waiting for its switch-on delay and one whose output is still
// running out after a release both count as active.
bool active(uint16_t i) { return bit(HW_FctStateTable, i) || bit(HW_FctOutStateTable, i); }
// An ECU that is not the master but configures itself takes the master's role here.
bool on_master() { return MASTER_ECU == 1u || (MASTER_ECU == 0u && SELF_CONFIG == 1u); }

void release(uint8_t* block) {
  if (block) k_mem_fb_release_s(&MSG_POOL, block);
}

_Iso_key_message& key_of(uint8_t* block) { return reinterpret_cast<CL_Message*>(block)->app_msg.msg.Iso_key_message; }

// Returns a zeroed block owned by the caller, or null when the pool has none. The clearing matters
// because a pooled block may still hold an earlier message.
uint8_t* new_action_block(uint16_t id, uint16_t index, uint8_t event) {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return nullptr;
  memset(b, 0, CL_MSG_SIZE);
  CL_Message* m = reinterpret_cast<CL_Message*>(b);
  m->app_msg.app_opcode = SOFTKEY_EVENT;
  m->app_msg.msg_type = APPLICATION_MESSAGE;
  _Iso_key_message& k = m->app_msg.msg.Iso_key_message;
  k.HydId = id;
  k.FctIdx = index;
  k.event = event;
  k.alarm_hidden_index = 0xFF;
  k.value = 0xFFFF;
  return b;
}

// Shows one switched function with a copy of the action block.
void display_copy(const uint8_t* block, uint16_t index) {
  // HW_UpdateDisplay takes over the block it is given, so each extra function shown needs its own
  // copy while the caller keeps the original. With no free block the display is skipped and the
  // switching stands.
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  memcpy(b, block, CL_MSG_SIZE);
  key_of(b).HydId = uint16_t(HW_pAppFunctions[index].FctId & FUNCTION_NUMBER);
  uint16_t list[2] = {1, index};
  HW_UpdateDisplay(list, b, 1);
}

void start_delay(uint16_t i) {
  // Factor 5 and delay value 10 give 51. The added 1 keeps the count above 0 even for a delay
  // value of 0, since 0 stands for no delay.
  HW_DelayState[i] =
      uint16_t(HW_FctOutSetTimeFactor[i] * (HW_pAppFunctions[i].Param1 & PARAM_FCT_OUT_DELAY_VALUE) + 1u);
}

} // namespace

bool HW_IsExtensionPortFunction(uint16_t fct_id) {
  // With a range of 100 to 107, outputs 100 and 107 are ports and 108 is not.
  const uint16_t n = uint16_t(fct_id & FUNCTION_ID);
  return HW_ExtPortNumber > 0u && is_output(fct_id) && n >= HW_ExtPortFctMin && n <= HW_ExtPortFctMax;
}

// ------------------------------------------------------------ key types and delays
void HW_SetFunctionDelayedState(uint8_t mask, uint8_t byte, uint16_t index) {
  // Derives the output bit from the state bit that the caller has just written. Mask and byte must
  // belong to the same function as index; they are not checked against each other.
  if (!valid_index(index) || byte >= FUNCTION_BITMAP_BYTES) return;
  const FunctionConfig& f = HW_pAppFunctions[index];
  const bool st = HW_FctStateTable[byte] & mask;
  bool out = HW_FctOutStateTable[byte] & mask;
  // Delay flags count for output functions alone; another type is handled as having none, so its
  // output bit follows the state bit.
  const uint16_t flags = is_output(f.FctId) ? uint16_t(f.Param1 & PARAM_FCT_OUT_DELAY_FLAGS) : 0u;
  // A port function skips its own delay here because HW_UpdateExtensionPorts applies that delay
  // through the port's State and current_delay.
  if (HW_IsExtensionPortFunction(f.FctId)) {
    out = st;
  } else if (flags == 0u) {
    // Leaves the output bit untouched for a function that another maker's ECU controls; the state
    // bit has changed already.
    if (EECU_IsControlledBy3rdPartyECU(uint16_t(f.FctId & FUNCTION_NUMBER))) return;
    out = st;
  } else if (flags == PARAM_FCT_OUT_DELAY_STARTUP) {
    // Switch-on delay: the output stays off and the count starts. A further press before the
    // output is on loads the count again.
    if (st && !out)
      start_delay(index);
    else if (!st && out)
      out = false;
    // Cancels a switch-on that is still pending, otherwise the output would come on after the key
    // was already released.
    if (!st && !out) HW_DelayState[index] = 0;
  } else if (flags == PARAM_FCT_OUT_DELAY_ENDING) {
    // Switch-off delay: the output comes on at once, and a release starts the count with the
    // output still on.
    if (st && !out)
      out = true;
    else if (!st && out)
      start_delay(index);
    // Switched on again during the run-out, so the pending switch-off is dropped.
    if (st && out) HW_DelayState[index] = 0;
  } else { // shortest on time
    // The count starts together with the output. A release while it still runs leaves the output
    // on; once it is 0 a release switches off directly.
    if (st && !out) {
      out = true;
      start_delay(index);
    } else if (!st && out && HW_DelayState[index] == 0u) {
      out = false;
    }
  }
  if (out)
    HW_FctOutStateTable[byte] = uint8_t(HW_FctOutStateTable[byte] | mask);
  else
    HW_FctOutStateTable[byte] = uint8_t(HW_FctOutStateTable[byte] & ~mask);
}

// Applies one event to one function according to its key type, then updates the output bit. An
// index outside the table is ignored. It takes the state lock itself, and a caller that already
// holds it keeps it.
void HW_ApplySoftkey(uint16_t index, uint8_t event, uint16_t key_action) {
  if (!valid_index(index)) return;
  ResourceGuard lock(HW_STATE_LOCK);
  FunctionConfig& f = HW_pAppFunctions[index];
  uint16_t key = GET_KEY_TYPE(f.FctId);
  // A key type in key_action turns the opposite into a press of a key of that type: reset clears
  // the state, toggle flips it. Without one, only set and reset functions react to an opposite.
  if (event == KEY_OPPOSITE && (key_action & KEY_TYPE)) {
    key = uint16_t(key_action & KEY_TYPE);
    event = KEY_BEGIN;
  }
  const uint8_t byte = byte_of(index), mask = mask_of(index);
  // Read before the switch because toggle needs the old state, and the restore step must know
  // whether anything changed.
  const bool was = bit(HW_FctStateTable, index);
  bool changed_cell = true; // false for the cells that do nothing
  switch (key) {
  case KEY_TYPE_NORMAL:
    if (event == KEY_BEGIN) {
      set_bit(HW_FctStateTable, index, true);
      // Marks the key as held from the press on, so that a hold check running before the first
      // hold message does not release the function.
      set_bit(HW_FctHoldingStateTable, index, true);
    } else if (event == KEY_HOLD) {
      // A hold refreshes the mark only while the function is on. A late hold message therefore
      // cannot switch on a function that was already released.
      if (was) set_bit(HW_FctHoldingStateTable, index, true);
      return; // no delay handling
    } else if (event == KEY_RELEASED) {
      set_bit(HW_FctStateTable, index, false);
      set_bit(HW_FctHoldingStateTable, index, false);
    } else {
      changed_cell = false;
    }
    break;
  case KEY_TYPE_TOGGLE:
    // Just the press counts for a toggle; hold and release leave the state as it is.
    if (event == KEY_BEGIN)
      set_bit(HW_FctStateTable, index, !was);
    else
      changed_cell = false;
    break;
  case KEY_TYPE_SET:
    if (event == KEY_BEGIN)
      set_bit(HW_FctStateTable, index, true);
    else if (event == KEY_OPPOSITE)
      set_bit(HW_FctStateTable, index, false);
    else
      changed_cell = false;
    break;
  default: // reset
    if (event == KEY_BEGIN)
      set_bit(HW_FctStateTable, index, false);
    else if (event == KEY_OPPOSITE)
      set_bit(HW_FctStateTable, index, true);
    else
      changed_cell = false;
    break;
  }
  // An event that the key type ignores must not reach the delay step, where it could start a count
  // again.
  if (!changed_cell) return;
  const bool now = bit(HW_FctStateTable, index);
  const uint16_t own = GET_KEY_TYPE(f.FctId);
  // Tests the function's own key type, as key may have been replaced by key_action above. The
  // restore bit is stored only on a real change, so repeated presses cause no further store.
  if ((own == KEY_TYPE_TOGGLE || own == KEY_TYPE_SET) && (f.Param1 & PARAM_FCT_TOGGLE_RESTORE_MODE) && now != was) {
    f.Param1 = uint16_t(now ? f.Param1 | PARAM_FCT_RESTORE_SET : f.Param1 & ~PARAM_FCT_RESTORE_SET);
    HW_StoreRestoreFunctionData(index);
  }
  HW_SetFunctionDelayedState(mask, byte, index);
}

void HW_ApplySoftkeyByFunction(uint16_t id, uint8_t event, uint16_t key_action) {
  // Resolves an identifier for callers that have no table index. Input and timer identifiers, and
  // those not configured, are ignored without a report.
  const uint16_t t = type_of(id);
  if (t != FUNCTION_TYPE_OUTPUT && t != FUNCTION_TYPE_INTERNAL) return;
  const uint16_t i = HW_IsOutFunctionConfigured(id);
  if (valid_index(i)) HW_ApplySoftkey(i, event, key_action);
}

// ------------------------------------------------------------ conditions
namespace {

bool condition_holds(uint16_t cond) {
  // A condition that is absent or cannot be resolved counts as met, so it never blocks a function.
  if (cond == 0u || cond == 0xFFFFu) return true;
  const uint16_t want = uint16_t(cond & KEY_TYPE);
  // The key type bits of the condition say what is wanted: 0 asks for the function to be on,
  // toggle asks for it to be off, and other values ask for nothing.
  if (want != 0u && want != KEY_TYPE_TOGGLE) return true;
  const bool require_on = want == 0u;
  switch (type_of(cond)) {
  case FUNCTION_TYPE_OUTPUT:
  case FUNCTION_TYPE_INTERNAL: {
    const uint16_t i = HW_IsFunctionConfigured(uint16_t(cond & 0xE7FFu));
    if (!valid_index(i)) return true; // not configured (or a group)
    // An output still running out its delay counts as on, whereas an internal function is judged
    // by its state bit alone.
    const bool on = type_of(cond) == FUNCTION_TYPE_OUTPUT ? active(i) : bit(HW_FctStateTable, i);
    return require_on ? on : !on;
  }
  case FUNCTION_TYPE_INPUT: {
    const uint16_t r = HW_IsInputFunctionConfigured(uint16_t(cond & 0xE7FFu), PORT_TYPE_STATIC_IN);
    if (r == FCT_TABLE_NOT_FOUND) return true;
    uint8_t v = 0;
    // The result packs the slot in the high byte and the channel in the low byte: 0x0203 is
    // channel entry 3 of slot 2. Slot 0xFF is read without a working set.
    const uint8_t slot = uint8_t(r >> 8);
    if (slot == ECU_LOCATION_EXTERNAL) {
      v = EECU_GetStaticState(uint8_t(r));
    } else if (slot == 0xFFu || WORKING_SET == 1u) { // partner images only within a working set
      const InputChannel* c = HW_GetInputImage(slot, uint8_t(r));
      if (c) {
        // An injected value replaces the measured one only while the terminal is connected, so a
        // lost connection brings the real input back.
        const bool injected = (c->InjectCtrl & HW_INJECTION_ACTIVE) && ISO_Application.VT.IsConnected == 1u;
        v = uint8_t(injected ? c->InjectData.dValue : c->Data.dValue);
      }
    }
    // Only 0 refuses a wanted on, and only 1 refuses a wanted off. A value of 2 or 3 therefore
    // passes both tests.
    return require_on ? v != 0u : v != 1u;
  }
  default:
    return true; // timer
  }
}

} // namespace

// Returns 1 when the function may run, -1 or -2 for the first condition that fails. Callers test
// for a negative value or for exactly 1, so the result must not be used as a plain boolean.
int8_t HW_CheckFunctionCondition(uint16_t index) {
  if (!valid_index(index)) return 1;
  const FunctionConfig& f = HW_pAppFunctions[index];
  if (!condition_holds(f.CondId1)) return -1;
  if (!condition_holds(f.CondId2)) return -2;
  return 1;
}

// ------------------------------------------------------------ searches
uint16_t HW_GetLowerPriorityIndex(uint16_t port_id, uint16_t start) {
  // Finds the next output from start on that has both the marker and the priority bit and shares
  // the port's group number. Callers continue with the index found plus 1.
  for (uint16_t i = start; valid_index(i); ++i) {
    const FunctionConfig& f = HW_pAppFunctions[i];
    if (is_end(f.FctId)) break;
    if (is_empty(f.FctId) || !is_output(f.FctId)) continue;
    const uint16_t m = FCT_MASK_OUTPUT_EXTENSION_MARKER | FCT_MASK_OUTPUT_PRIORITY;
    if ((f.GrpId & m) == m && (f.GrpId & FCT_MASK_GROUP) == (port_id & FCT_MASK_GROUP)) return i;
  }
  return FCT_TABLE_NOT_FOUND;
}

namespace {
// For a function with a PWM or current port, InvId2 holds the PWM parameter and not an inverse
// function. HW_GetInversIndex must not read it as an identifier then.
bool has_pwm_port(const FunctionConfig& f) {
  for (uint16_t p : ports_of(f)) {
    const uint16_t t = uint16_t(p & PORT_TYPE);
    if ((p & PORT_OUTPUT_ID) && (t == PORT_TYPE_PWM_OUT || t == PORT_TYPE_CURRENT_OUT)) return true;
  }
  return false;
}
bool names(uint16_t inv, uint16_t id) {
  return inv != 0u && inv != 0xFFFFu && (inv & FUNCTION_NUMBER) == (id & FUNCTION_NUMBER);
}
} // namespace

// Searches backwards: it finds functions that list id as their inverse, not the inverses that id
// itself lists. The key type bits of that reference come back in key_action, which is written only
// on a hit. InvId1 wins if both fields match.
uint16_t HW_GetInversIndex(uint16_t id, uint16_t start, uint16_t* key_action) {
  for (uint16_t i = start; valid_index(i); ++i) {
    const FunctionConfig& f = HW_pAppFunctions[i];
    if (is_end(f.FctId)) break;
    if (is_empty(f.FctId) || (!is_output(f.FctId) && type_of(f.FctId) != FUNCTION_TYPE_TIMER)) continue;
    uint16_t inv = 0;
    if (names(f.InvId1, id))
      inv = f.InvId1;
    else if (!has_pwm_port(f) && names(f.InvId2, id))
      inv = f.InvId2;
    if (!inv) continue;
    if (key_action) *key_action = uint16_t(inv & KEY_TYPE);
    return i;
  }
  return FCT_TABLE_NOT_FOUND;
}

// Called once the function at index has gone off; it handles the outputs that recorded this index
// as their origin.
void HW_RearmDeactivatedFunctions(uint16_t index) {
  for (uint16_t i = 0; valid_index(i); ++i) {
    const FunctionConfig& f = HW_pAppFunctions[i];
    if (is_end(f.FctId)) break;
    const uint16_t m = FCT_MASK_OUTPUT_EXTENSION_MARKER | FCT_MASK_OUTPUT_PRIORITY;
    if (is_empty(f.FctId) || !is_output(f.FctId) || (f.GrpId & m) != m || HW_FctRearmOrigin[i] != index) continue;
    HW_ApplySoftkey(i, KEY_OPPOSITE, GET_KEY_TYPE(f.FctId));
    // The block passes to HW_UpdateDisplay and is not released here. Without a free block the
    // function is still switched, just not shown.
    uint8_t* b = new_action_block(uint16_t(f.FctId & FUNCTION_NUMBER), i, KEY_BEGIN);
    if (b) {
      uint16_t list[2] = {1, i};
      HW_UpdateDisplay(list, b, 1);
    }
    // Clears the origin so that the next release of the same function does not switch this one a
    // second time.
    HW_FctRearmOrigin[i] = 0xFFFF;
  }
}

// ------------------------------------------------------------ extension ports and timers
uint8_t HW_SetExtensionPortRange(uint16_t first, uint16_t last) {
  // Returns the number of ports set, or 0 when the range is refused, and the earlier range then
  // stays valid. Numbers from 507 on are kept out because they are direct bindings.
  if (first < 1u || first > last || last > 506u) return 0;
  uint16_t n = uint16_t(last - first + 1u);
  if (n > HW_EXT_PORTS) {
    n = HW_EXT_PORTS;
    last = uint16_t(first + HW_EXT_PORTS - 1u);
  }
  HW_ExtPortFctMin = first;
  HW_ExtPortFctMax = last;
  HW_ExtPortNumber = n;
  return uint8_t(n);
}

namespace {
// The port an output function names in its GrpId, -1 for none.
int16_t port_of(const FunctionConfig& f) {
  if (!(f.GrpId & FCT_MASK_OUTPUT_EXTENSION_MARKER)) return -1;
  // With ports starting at 100 and a count of 8, group 103 gives port 3, while 99 and 108 give -1.
  // The signed 32-bit difference lets a group below the range come out negative.
  const int32_t p = int32_t(f.GrpId & FCT_MASK_GROUP) - int32_t(HW_ExtPortFctMin);
  return p >= 0 && p < int32_t(HW_ExtPortNumber) ? int16_t(p) : int16_t(-1);
}
} // namespace

uint8_t HW_CheckIfExtensionFunctionIsUsed(uint16_t port) {
  // Takes the 0-based port. Port functions are skipped, so a port is in use only through ordinary
  // outputs that name it.
  for (uint16_t i = 0; valid_index(i); ++i) {
    const FunctionConfig& f = HW_pAppFunctions[i];
    if (is_end(f.FctId)) break;
    if (is_empty(f.FctId) || !is_output(f.FctId) || HW_IsExtensionPortFunction(f.FctId)) continue;
    if (port_of(f) == int16_t(port) && active(i)) return 1;
  }
  return 0;
}

void HW_UpdateExtensionPorts(void) {
  // Rebuilds the ports in three passes: clear, collect the active users, write the result into the
  // bitmaps. Bit 0 of State is the port being on, and the top two bits choose the delay mode.
  for (uint16_t p = 0; p < HW_ExtPortNumber; ++p) {
    PortExtension& e = HW_PortExtensionFunction[p];
    // Mode 0x40 keeps bit 1 over this pass; the other modes lose bits 0 and 1 and have them set
    // again below.
    e.State = uint8_t((e.State & 0xC0u) == 0x40u ? e.State & ~1u : e.State & ~3u);
    e.current_priority = 0;
  }
  for (uint16_t i = 0; valid_index(i); ++i) {
    const FunctionConfig& f = HW_pAppFunctions[i];
    if (is_end(f.FctId)) break;
    if (is_empty(f.FctId) || !is_output(f.FctId) || HW_IsExtensionPortFunction(f.FctId)) continue;
    const int16_t p = port_of(f);
    if (p < 0) continue;
    PortExtension& e = HW_PortExtensionFunction[p];
    const uint8_t mode = uint8_t(e.State & 0xC0u);
    if (active(i)) {
      // An active user reloads the delay on every update, so the run-out begins only after the
      // last user has gone off.
      if (mode == 0x40u) {
        e.State = uint8_t((e.State & ~2u) | 1u);
        e.current_delay = e.start_delay;
      } else if (mode == 0x80u) {
        // Here bit 1 reports a waiting user, and the port turns on only when current_delay has
        // reached 0.
        e.State |= 2u;
        if (e.current_delay == 0u) e.State |= 1u;
      } else {
        e.State |= 1u;
      }
      if (f.GrpId & FCT_MASK_OUTPUT_PRIORITY) e.current_priority |= 1u;
      // Passes the on state one step further, to the port that this port's own function names. It
      // sets just bit 0 there, without that port's delay.
      if (valid_index(e.FctIdx)) { // a port that feeds another port
        const int16_t q = port_of(HW_pAppFunctions[e.FctIdx]);
        if (q >= 0) HW_PortExtensionFunction[q].State |= 1u;
      }
    } else if (mode == 0x40u && !(e.State & 1u) && e.current_delay > 0u) {
      // Run-out of mode 0x40: with no active user and delay left, the port stays on. State goes
      // from 0x41 to 0x43 until current_delay is 0. A user found later in the table clears bit 1
      // again.
      e.State |= 3u;
    }
  }
  for (uint16_t p = 0; p < HW_ExtPortNumber; ++p) {
    const PortExtension& e = HW_PortExtensionFunction[p];
    if (!valid_index(e.FctIdx)) continue;
    // Ports are written straight into both bitmaps without HW_ApplySoftkey, so their condition has
    // to be checked here.
    const bool on = (e.State & 1u) && HW_CheckFunctionCondition(e.FctIdx) == 1;
    set_bit(HW_FctStateTable, e.FctIdx, on);
    set_bit(HW_FctOutStateTable, e.FctIdx, on);
  }
}

void HW_SetDefaultFunctionsDelayFactor(uint8_t factor) {
  // Accepts 1 to 50 and ignores anything else. HW_ClearActionVariables puts the default back, so a
  // factor set before the first initialisation pass is lost.
  if (factor < 1u || factor > 50u || !have_table()) return;
  memset(HW_FctOutSetTimeFactor, factor, sizeof HW_FctOutSetTimeFactor);
}

namespace {
uint8_t timer_number(uint16_t index) {
  const uint16_t t = uint16_t(HW_pAppFunctions[index].PortDef1 & PORT_TIMER_MASK_ID);
  return t >= 1u && t <= HW_FREE_TIMERS ? uint8_t(t) : 0u;
}
} // namespace

// Prepares a timer but does not start it; that happens when a function the timer names as inverse
// is switched on. Returns the timer number, or 255 if the identifier is no configured timer. A
// timer that was running is stopped.
uint8_t HW_SetFreeTimer(uint16_t timer_id, uint16_t key_mask, uint8_t key_code) {
  const uint16_t i = HW_IsFunctionConfigured(timer_id);
  if (!valid_index(i) || type_of(HW_pAppFunctions[i].FctId) != FUNCTION_TYPE_TIMER) return 255;
  const uint8_t n = timer_number(i);
  if (n == 0u) return 255;
  TimerTableType& t = HW_FreeTimer[n - 1u];
  t.Idx = i;
  t.TimerHydId = uint16_t(HW_pAppFunctions[i].FctId & FUNCTION_NUMBER);
  t.KeyMask = key_mask;
  t.KeyCode = key_code;
  t.Ticks = 0;
  HW_FreeTimerCounter[n - 1u] = 0;
  return n;
}

void HW_HandleFreeTimerTicks(uint8_t timer) {
  if (timer < 1u || timer > HW_FREE_TIMERS) return;
  TimerTableType& t = HW_FreeTimer[timer - 1u];
  if (HW_FreeTimerCounter[timer - 1u] == 0u) return;
  const uint16_t duration =
      valid_index(t.Idx) ? uint16_t(HW_pAppFunctions[t.Idx].PortDef2 & PORT_TIMER_MASK_VALUE) : 0u;
  ++t.Ticks;
  // The timer fires on the tick after its duration: with a duration of 3, ticks 1 to 3 return here
  // and the 4th sends the action. A duration of 0 fires on the first tick.
  if (t.Ticks <= duration) return;
  // Stops the timer before sending, so it fires once for each start even if the message cannot be
  // posted.
  HW_FreeTimerCounter[timer - 1u] = 0;
  t.Ticks = 0;
  t.Running = 0xFFFF;
  (void)HW_SendFunctionAction(t.TimerHydId, KEY_BEGIN, t.KeyCode, t.KeyMask);
}

// ------------------------------------------------------------ posting and applying actions
__attribute__((noinline)) uint8_t HW_SendFunctionAction(uint16_t id, uint8_t event, uint8_t key_code,
                                                        uint16_t key_mask) {
  // The fault below records who posted the action. The function is kept out of line so that the
  // return address is that of its caller.
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = new_action_block(id, HW_IsOutFunctionConfigured(id), event);
  if (b) {
    _Iso_key_message& k = key_of(b);
    k.mask_Object_ID = key_mask;
    k.key_code = key_code;
    // After a successful send the block belongs to the receiver and must not be touched; on
    // failure it is still ours to release.
    if (HW_SendMesgToTask(b) == K_OK) return 1;
    release(b);
  }
  // Packs event and identifier into one word: event 2 with identifier 0x0123 gives 0x01230200.
  Fault_SetFault(&Fault__Msg_AppToHardwareError, caller, uint32_t(event) << 8 | uint32_t(id) << 16);
  return 0;
}

// Takes over the block and filters it before use. Each refusal releases it; otherwise
// HW_ApplyFunction becomes the owner.
void HW_ProcessAction(uint8_t* block) {
  if (!block) return;
  ResourceGuard lock(HW_STATE_LOCK);
  const CL_Message* m = reinterpret_cast<const CL_Message*>(block);
  if (m->app_msg.msg_type != APPLICATION_MESSAGE || m->app_msg.app_opcode != SOFTKEY_EVENT ||
      HW_ProcessUserAction(block) != 1u) {
    release(block);
    return;
  }
  const _Iso_key_message& k = key_of(block);
  const uint16_t id = k.HydId;
  // Lets outputs 1 to 506 and the two upper identifier ranges through. The direct bindings 507 to
  // 511 and the input identifiers are dropped, as they are not switched by key actions.
  const bool valid = (id >= 1u && id <= 506u) || (id >= 1025u && id <= 1535u) || (id >= 1537u && id <= 2047u);
  if (!valid || k.FctIdx >= HW_NumOfAppFunctions) {
    release(block);
    return;
  }
  if (HW_InjectFunctions) {
    uint16_t i = k.FctIdx;
    // The index in the message may not belong to the identifier, for example when it was left at
    // 0. The lock bit must be tested for the right function, so the index is looked up again.
    if ((HW_pAppFunctions[i].FctId & FUNCTION_NUMBER) != id) i = HW_IsFunctionConfigured(id);
    if (valid_index(i) && bit(HW_FctInjectLockedTable, i)) {
      release(block);
      return;
    }
  }
  (void)HW_ApplyFunction(block);
}

namespace {

void tell_condition(uint16_t id, uint16_t index, int8_t c) {
  HW_FunctionConditionIsNotReached(0, id, index, c == -1 ? 0u : 1u, c == -1 ? 1u : 0u);
}

// Step 7 on a KEY_BEGIN: the port's lower priorities yield, inverse functions switch.
void apply_priorities_and_inverses(uint8_t* block, uint16_t index, uint16_t id) {
  const FunctionConfig& f = HW_pAppFunctions[index];
  const int16_t p = port_of(f);
  // Needs the function to be on and its port's State to be other than 0. The ports are updated
  // only later in HW_ApplyFunction, so this State still comes from the previous update.
  if (p >= 0 && bit(HW_FctStateTable, index) && HW_PortExtensionFunction[p].State != 0u) {
    for (uint16_t o = HW_GetLowerPriorityIndex(f.GrpId, 0); o != FCT_TABLE_NOT_FOUND;
         o = HW_GetLowerPriorityIndex(f.GrpId, uint16_t(o + 1u))) {
      if (o == index || !active(o)) continue;
      const FunctionConfig& other = HW_pAppFunctions[o];
      HW_ApplySoftkey(o, KEY_OPPOSITE, GET_KEY_TYPE(other.FctId));
      // Remembers who caused the change only for functions configured to come back; the others
      // keep no origin and are not rearmed.
      if (other.GrpId & FCT_MASK_OUTPUT_REARM_LOWER_PRIO) HW_FctRearmOrigin[o] = index;
      display_copy(block, o);
    }
    key_of(block).event = KEY_OPPOSITE;
  }
  uint16_t action = 0;
  for (uint16_t v = HW_GetInversIndex(id, 0, &action); v != FCT_TABLE_NOT_FOUND;
       v = HW_GetInversIndex(id, uint16_t(v + 1u), &action)) {
    const FunctionConfig& inv = HW_pAppFunctions[v];
    if (type_of(inv.FctId) == FUNCTION_TYPE_TIMER) {
      const uint8_t n = timer_number(v);
      if (n) {
        TimerTableType& t = HW_FreeTimer[n - 1u];
        // Each start of the function flips an inverse timer: a stopped one begins from 0 ticks and
        // notes its origin, a running one is stopped.
        if (HW_FreeTimerCounter[n - 1u] == 0u) {
          t.Ticks = 0;
          t.Running = index;
          HW_FreeTimerCounter[n - 1u] = 1;
        } else {
          t.Ticks = 0;
          t.Running = 0xFFFF;
          HW_FreeTimerCounter[n - 1u] = 0;
        }
      }
    } else if (HW_CheckFunctionCondition(v) == 1 || active(v)) {
      HW_ApplySoftkey(v, KEY_OPPOSITE, action);
      display_copy(block, v);
    }
    key_of(block).event = KEY_OPPOSITE;
  }
}

} // namespace

// The index of the function a key message names: its own, else the
// output function configured for its identifier.
static uint16_t index_of_action(uint16_t id, uint16_t index) {
  // Index 0 stands for not filled in, since new blocks are zeroed. The function that really sits
  // at index 0 is found again through its identifier; a timer identifier with index 0 is not
  // found.
  if (index == 0u) {
    index = ((id >= 1u && id <= 506u) || (id >= 1025u && id <= 1535u)) ? HW_IsOutFunctionConfigured(id)
                                                                       : uint16_t(FCT_TABLE_NOT_FOUND);
  }
  return index;
}

// Applies the event to every member of the group from index on (a member
// whose condition fails is left out of a start, released otherwise) and
// shows the members applied; releases the block if none was.
static void apply_to_group(uint8_t* block, uint16_t id, uint16_t index, uint8_t event) {
  // A group index is the first member's table index plus FCT_TABLE_GROUP_IDX. Later members are
  // searched from the entry after the current one.
  for (uint16_t m = uint16_t(index - FCT_TABLE_GROUP_IDX); valid_index(m); m = HW_GetGroupIndex(id, uint16_t(m + 1u))) {
    if (event != KEY_RELEASED) {
      const int8_t c = HW_CheckFunctionCondition(m);
      if (c < 0) {
        tell_condition(id, m, c);
        if (event == KEY_BEGIN) continue;
        event = KEY_RELEASED;
      }
    }
    // Stops adding at the end of the list. A member beyond that is still switched but not shown.
    if (HW_IndexList[0] < HW_INDEX_LIST_SIZE - 1u) HW_IndexList[++HW_IndexList[0]] = m;
    HW_ApplySoftkey(m, event, 0);
  }
  if (HW_IndexList[0])
    HW_UpdateDisplay(HW_IndexList, block, 1);
  else
    release(block);
}

// On the master, after a start or a release of the function at index:
// priorities and inverses, the rearm of deactivated functions, and the
// display (held back while an output's switch-off is delayed).
static void follow_up_on_master(uint8_t* block, uint16_t index, uint16_t id, uint8_t event) {
  const FunctionConfig& f = HW_pAppFunctions[index];
  const uint16_t key = GET_KEY_TYPE(f.FctId);
  // A toggle press that has just switched the function off is no start, so it must not make other
  // functions yield.
  if (event == KEY_BEGIN && (active(index) || key != KEY_TYPE_TOGGLE)) {
    apply_priorities_and_inverses(block, index, id);
  } else if (event == KEY_RELEASED && (key == KEY_TYPE_NORMAL || key == KEY_TYPE_TOGGLE) && !active(index)) {
    HW_RearmDeactivatedFunctions(index);
  }
  HW_IndexList[1] = index;
  const uint16_t flags = uint16_t(f.Param1 & PARAM_FCT_OUT_DELAY_FLAGS);
  const bool hold_back =
      event == KEY_RELEASED && is_output(f.FctId) &&
      (flags == PARAM_FCT_OUT_DELAY_ENDING || (flags == PARAM_FCT_OUT_MIN_PULSE && HW_DelayState[index] > 1u));
  if (hold_back)
    release(block);
  else
    HW_UpdateDisplay(HW_IndexList, block, 1);
}

// Applies the key message's event to the one function at index (a start
// refused when its condition fails, another event turned into a release);
// returns 0 when refused, 1 otherwise.
static uint8_t apply_to_function(uint8_t* block, uint16_t id, uint16_t index) {
  _Iso_key_message& k = key_of(block);
  uint8_t event = k.event;
  if (event != KEY_RELEASED) {
    const int8_t c = HW_CheckFunctionCondition(index);
    if (c < 0) {
      tell_condition(id, index, c);
      if (event == KEY_BEGIN) {
        release(block);
        return 0;
      }
      // Changes the event in the block as well as the local copy, so that whoever reads the block
      // later sees the release.
      k.event = event = KEY_RELEASED;
    }
  }
  // A hold changes no output, so it ends here without the display or the follow-up on the master.
  if (event == KEY_HOLD) {
    HW_ApplySoftkey(index, KEY_HOLD, 0);
    HW_UpdateStateDuringProcessAction(block);
    release(block);
    return 1;
  }
  HW_IndexList[0] = 1;
  HW_IndexList[1] = index;
  HW_ApplySoftkey(index, event, 0);
  HW_UpdateStateDuringProcessAction(block);
  if (!on_master())
    release(block);
  else
    follow_up_on_master(block, index, id, event);
  return 1;
}

uint8_t HW_ApplyFunction(uint8_t* block) {
  // The block is gone when this returns, whatever the result. A return of 0 means that nothing was
  // started.
  if (!have_table() || !block) {
    release(block);
    return 0;
  }
  HW_IndexList[0] = 0;
  const _Iso_key_message& k = key_of(block);
  // Copied out of the block because it may already be released or handed on when the last steps
  // use the identifier.
  const uint16_t id = k.HydId;
  const uint16_t index = index_of_action(id, k.FctIdx);
  if (index == FCT_TABLE_NOT_FOUND) {
    release(block);
    return 0;
  }
  uint8_t result = 1;
  if (index >= FCT_TABLE_GROUP_IDX) {
    apply_to_group(block, id, index, k.event);
  } else if (!valid_index(index)) {
    release(block);
    return 0;
  } else {
    result = apply_to_function(block, id, index);
  }
  // Step 9.
  const uint16_t type = type_of(id);
  // Internal functions drive no output, so neither the ports nor the output update are needed.
  if (type == FUNCTION_TYPE_INTERNAL) return result;
  if (on_master() && type == FUNCTION_TYPE_OUTPUT) HW_UpdateExtensionPorts();
  (void)HW_SignalOutputUpdateEvent();
  // A timer function serves as a trigger: its state bit is cleared again so that the next action
  // finds it off.
  if (type == FUNCTION_TYPE_TIMER && index < FCT_TABLE_GROUP_IDX && valid_index(index))
    set_bit(HW_FctStateTable, index, false);
  return result;
}

// ------------------------------------------------------------ hold check and safe state
void HW_CheckFunctionsHolding(void) {
  // Works over two passes. Each pass clears the holding mark, and a press or hold message must set
  // it again before the next one. A function that is on without the mark is released.
  if (!have_table()) return;
  for (uint16_t i = 0; valid_index(i); ++i) {
    const FunctionConfig& f = HW_pAppFunctions[i];
    if (is_end(f.FctId)) break;
    if (is_empty(f.FctId) || !is_output(f.FctId) || HW_IsExtensionPortFunction(f.FctId)) continue;
    if (GET_KEY_TYPE(f.FctId) != KEY_TYPE_NORMAL) continue;
    if (bit(HW_FctStateTable, i) && !bit(HW_FctHoldingStateTable, i)) {
      // Index 0 makes HW_ApplyFunction look the function up by its identifier. If no block is free
      // the function stays on, and the next pass tries again.
      uint8_t* b = new_action_block(uint16_t(f.FctId & FUNCTION_ID), 0, KEY_RELEASED);
      if (b) (void)HW_ApplyFunction(b);
    }
    set_bit(HW_FctHoldingStateTable, i, false);
  }
}

void HW_DeactivateConfigurableFunctions(void) {
  // Does nothing before the hardware is initialised, because HW_OutputIndex is filled only then.
  if (!HW_GetHardwareInitializationState() || !have_table()) return;
  for (uint16_t id = 0; id < FUNCTION_NUMBERS; ++id) {
    const uint16_t i = HW_OutputIndex[id];
    if (!valid_index(i) || !active(i) || HW_DeactivateConfigurableFunction(id) != 1u) continue;
    // Clears the bits directly and not through HW_ApplySoftkey, so the stored restore bit keeps
    // the state from before.
    set_bit(HW_FctStateTable, i, false);
    set_bit(HW_FctOutStateTable, i, false);
    HW_DelayState[i] = 0; // a running switch-on delay must not switch it on again
  }
  HW_RestoreHardwareFunctions();
}

void HW_FunctionStateChangedToDelayCondition(uint8_t, uint16_t) {}
