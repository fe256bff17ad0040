// Function restore and function display. Toggle and set functions in
// restore mode keep their state over power-down: two bits per function
// (Param1 bit 14 state to restore, bit 15 restore mode) live in the
// 102-byte restore block HW_RestoreData, 4 functions a byte, whose copy is
// at FRAM 0xFF000232; the restored functions are switched on again after
// the hardware initialisation. Every change of a function's state is shown
// on the terminal: the application fills a block-update message with the
// function's objects in their "active" picture (HW_UpdateUserDisplay) and
// this module inverts it when the function is off before handing it to
// the display service.
//
// Concurrency: the restore bits change under resource 19 (HW_STATE_LOCK,
// the callers in CL_HardActions.cpp hold it); HW_RestoreHardwareFunctions
// takes it around the state bits it sets. The FRAM writes go through the
// PROM service's synchronous access (its own resource 14). Display blocks
// come from the message pool (task lock) and are consumed here.
#include <string.h>

#include "CL_AppIdentity.h"
#include "CL_Display.h"
#include "CL_TerminalHooks.h"
#include "CL_Hard.h"
#include "CL_ForeignEcu.h"
#include "CL_HardwareHooks.h"
#include "CL_MsgPool.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "cmx_checked_locks.h"
#include "cmx_mem.h"

uint8_t HW_RestoreData[HW_RESTORE_BYTES];

namespace {

constexpr uint16_t kBits = PARAM_FCT_RESTORE_SET | PARAM_FCT_TOGGLE_RESTORE_MODE;
constexpr uint8_t kStateOn = 16, kStateOff = 1;

uint16_t restore_count(uint16_t n) { return n < HW_RESTORE_BYTES * 4u ? n : uint16_t(HW_RESTORE_BYTES * 4u); }
uint8_t shift_of(uint16_t i) { return uint8_t(2u * (i % 4u)); }
// Param1 bits 14-15 as the block's two bits (bit 0 restore set, bit 1 restore mode).
uint8_t pair_of(uint16_t param1) {
  return uint8_t(((param1 & PARAM_FCT_RESTORE_SET) ? 1u : 0u) | ((param1 & PARAM_FCT_TOGGLE_RESTORE_MODE) ? 2u : 0u));
}
uint16_t param_of(uint8_t pair) {
  return uint16_t(((pair & 1u) ? PARAM_FCT_RESTORE_SET : 0u) | ((pair & 2u) ? PARAM_FCT_TOGGLE_RESTORE_MODE : 0u));
}

bool is_end(uint16_t id) { return id == 0xFFFFu || (id & 0xE7FFu) == 0xE7FFu; }
bool bit(const uint8_t* map, uint16_t i) { return map[i >> 3] & (1u << (i & 7u)); }
void set_bit(uint8_t* map, uint16_t i) { map[i >> 3] = uint8_t(map[i >> 3] | (1u << (i & 7u))); }

// An output or internal function in restore-set state, toggle or set.
bool to_restore(const FunctionConfig& f) {
  const uint16_t type = uint16_t(f.FctId & FUNCTION_TYPE), key = GET_KEY_TYPE(f.FctId);
  return (type == FUNCTION_TYPE_OUTPUT || type == FUNCTION_TYPE_INTERNAL) && (f.Param1 & PARAM_FCT_RESTORE_SET) &&
         (key == KEY_TYPE_TOGGLE || key == KEY_TYPE_SET);
}

uint16_t table_rows() { return HW_NumOfAppFunctions < FUNCTION_TABLE_MAX ? HW_NumOfAppFunctions : FUNCTION_TABLE_MAX; }

CL_Message* msg(uint8_t* b) { return reinterpret_cast<CL_Message*>(b); }

// Bytes 2 and 3 cleared, byte 16 = 2, opcode and type of a block update.
void prepare(uint8_t* b) {
  b[0] = BLOCK_UPDATE;
  b[2] = 0;
  b[3] = 0;
  b[16] = 2;
  msg(b)->app_msg.msg_type = APPLICATION_MESSAGE;
}

uint8_t* take_block() {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return nullptr;
  memset(b, 0, CL_MSG_SIZE);
  return b;
}
void release(uint8_t* b) {
  if (b) k_mem_fb_release_s(&MSG_POOL, b);
}

} // namespace

// ---------------------------------------------------------------- the restore block
void HW_RetrieveAllRestoreFunctionData(void* section) {
  if (PROM_ReadNVData(HW_RESTORE_ADDRESS, HW_RESTORE_BYTES, HW_RestoreData) != 0) return;
  const uint16_t n = restore_count(table_rows());
  // The section's table, and the table the layer works on when that is another copy.
  FunctionConfig* tables[2] = {static_cast<FunctionConfig*>(section), HW_pAppFunctions};
  if (tables[1] == tables[0]) tables[1] = nullptr;
  for (FunctionConfig* t : tables) {
    if (!t) continue;
    for (uint16_t i = 0; i < n; ++i) {
      const uint8_t pair = uint8_t((HW_RestoreData[i / 4u] >> shift_of(i)) & 3u);
      t[i].Param1 = uint16_t((t[i].Param1 & ~kBits) | param_of(pair));
    }
  }
}

void HW_StoreAllRestoreFunctionData(void* section) {
  const FunctionConfig* t = section ? static_cast<const FunctionConfig*>(section) : HW_pAppFunctions;
  memset(HW_RestoreData, 0, sizeof HW_RestoreData);
  if (t) {
    const uint16_t n = restore_count(table_rows());
    for (uint16_t i = 0; i < n; ++i)
      HW_RestoreData[i / 4u] = uint8_t(HW_RestoreData[i / 4u] | pair_of(t[i].Param1) << shift_of(i));
  }
  (void)PROM_WriteNVData(HW_RESTORE_ADDRESS, HW_RESTORE_BYTES, HW_RestoreData);
}

void HW_StoreRestoreFunctionData(uint16_t index) {
  if (!HW_GetHardwareInitializationState() || !HW_pAppFunctions || index >= table_rows() ||
      index >= HW_RESTORE_BYTES * 4u)
    return;
  uint8_t& byte = HW_RestoreData[index / 4u];
  byte = uint8_t((byte & ~(3u << shift_of(index))) | pair_of(HW_pAppFunctions[index].Param1) << shift_of(index));
  (void)PROM_WriteNVData(HW_RESTORE_ADDRESS + index / 4u, 1, &byte);
}

void HW_RestoreHardwareFunctions(void) {
  if (HW_pAppFunctions) {
    ResourceGuard lock(HW_STATE_LOCK);
    const uint16_t n = table_rows();
    for (uint16_t i = 0; i < n; ++i) {
      const FunctionConfig& f = HW_pAppFunctions[i];
      if (is_end(f.FctId)) break;
      if (!to_restore(f)) continue;
      set_bit(HW_FctStateTable, i);
      set_bit(HW_FctOutStateTable, i);
    }
  }
  HW_WriteInWSOutputChannels();
}

// ---------------------------------------------------------------- display
void HW_RestoreDisplayFunctions(void) {
  if (!HW_pAppFunctions) return;
  uint8_t* b = take_block();
  if (!b) return;
  const uint16_t n = table_rows();
  for (uint16_t i = 0; i < n; ++i) {
    const FunctionConfig& f = HW_pAppFunctions[i];
    if (is_end(f.FctId)) break;
    if (!to_restore(f)) continue;
    prepare(b);
    HW_UpdateUserDisplay(uint16_t(f.FctId & FUNCTION_NUMBER), KEY_BEGIN, b);
    if (b[3] != 0u) (void)DISP_ProcessBlockMessage(b);
  }
  release(b);
}

void HW_ComposeBlockMessage(const uint16_t* list, uint8_t* block) {
  if (!list || !block) return;
  bool all_on = true;
  for (uint16_t k = 1; k <= list[0] && k < HW_INDEX_LIST_SIZE; ++k) {
    const uint16_t i = list[k];
    if (!HW_pAppFunctions || i >= table_rows()) continue;
    const FunctionConfig& f = HW_pAppFunctions[i];
    bool on = EECU_IsControlledBy3rdPartyECU(uint16_t(f.FctId & FUNCTION_ID)) ? bit(HW_FctOutStateTable, i)
                                                                              : bit(HW_FctStateTable, i);
    if (GET_KEY_TYPE(f.FctId) == KEY_TYPE_RESET) on = !on;
    if (!on) {
      all_on = false;
      break;
    }
  }
  if (all_on) return;
  // The entries' state bytes (5, 7, ..., 15: at most six entries before byte 16).
  for (uint16_t at = 5; at < 4u + 2u * block[3] && at < 16u; at = uint16_t(at + 2u))
    block[at] = block[at] == kStateOn ? kStateOff : kStateOn;
}

void HW_UpdateDisplay(uint16_t* list, uint8_t* block, uint8_t check_location) {
  if (!list || !block) return;
  _Iso_key_message& k = msg(block)->app_msg.msg.Iso_key_message;
  const uint16_t id = k.HydId;
  const uint8_t event = k.event;
  const uint16_t index = HW_IsOutFunctionConfigured(id);
  bool use = true;
  if (check_location) {
    use = index != FCT_TABLE_NOT_FOUND && index < table_rows() &&
          GET_ECU_LOCATION(HW_pAppFunctions[index].FctId) == ECU_Instance;
  }
  if (use && EECU_IsControlledBy3rdPartyECU(uint16_t(id & FUNCTION_ID))) use = false;
  if (use) {
    prepare(block);
    HW_UpdateUserDisplay(id, event, block);
    if (block[3] != 0u) {
      HW_ComposeBlockMessage(list, block);
      if (block[2] != 0u && block[2] <= DISP_NumOfBlockGroup) {
        (void)DISP_ProcessBlockMessage(block);
        DISP_RequestSynchronousDisplayUpdate();
      }
    }
  }
  release(block);
}

void HW_UpdateDisplayAction(uint16_t index, uint8_t action) {
  if (!HW_pAppFunctions || index >= table_rows()) return;
  uint8_t* b = take_block();
  if (!b) return;
  _Iso_key_message& k = msg(b)->app_msg.msg.Iso_key_message;
  k.HydId = uint16_t(HW_pAppFunctions[index].FctId & FUNCTION_NUMBER);
  k.event = action == 1u ? 1u : 0u;
  uint16_t list[2] = {1, index};
  HW_UpdateDisplay(list, b, 1);
}
