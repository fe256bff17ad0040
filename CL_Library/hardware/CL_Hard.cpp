// Hardware functions and their configuration: the application's function
// table, the state bitmaps, the queries every task uses to find a function
// by identifier and to read its state or its input value, and the setting
// of PWM values by function. Queries take no lock (the tables change only
// at initialisation, the bitmaps only through actions); the PWM setters
// write the output images under kernel resource 13. A look-up that finds
// nothing answers 0xFFFF; before a table is installed every query answers
// "not configured". A member's input the member no longer refreshes, and a
// local input whose pin's driver has no value, is not available: it reads
// 0 and HW_IsInputAvailable says so.
#include "CL_Hard.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_ForeignEcu.h"
#include "CL_HardwareHooks.h"
#include "CL_Service.h"
#include "cmx_checked_locks.h"
#include "freq.h"

FunctionConfig* HW_pAppFunctions;
uint16_t HW_NumOfAppFunctions;
uint8_t HW_StorageType;
uint8_t HW_FctStateTable[FUNCTION_BITMAP_BYTES];
uint8_t HW_FctOutStateTable[FUNCTION_BITMAP_BYTES];
uint16_t HW_OutputIndex[FUNCTION_NUMBERS];
uint16_t HW_InputIndex[FUNCTION_NUMBERS];
uint16_t HW_ThisECULocation;
FunctionConfig* HW_pExtFunctions;
uint16_t HW_NumOfExtFunctions;
uint8_t HW_ExtFunctionState;
uint8_t HW_ExtFctRingBuffer = 255;
uint16_t HW_RequestTimeout;
uint32_t HW_ConfigId;
uint16_t HW_RefreshMs;
uint16_t HW_SafetyMs;
uint8_t HW_InjectFunctions;
uint8_t HW_FctInjectActiveTable[FUNCTION_BITMAP_BYTES];
uint8_t HW_FctOldInjectActiveTable[FUNCTION_BITMAP_BYTES];
uint8_t HW_FctInjectLockedTable[FUNCTION_BITMAP_BYTES];
uint8_t HW_InjectedFctChecksumIsOK, HW_FirstInjectFctCommand;
uint16_t HW_InjectFctCommandCounter;
uint8_t HW_InjectInputFcts, HW_InjectedInputFctsChecksumIsOK, HW_FirstInjectInputFctsCommand;
uint16_t HW_InjectInputFctsCommandCounter;
uint8_t HW_InjectIOs, HW_InjectedIOsChecksumIsOK, HW_FirstInjectIOsCommand;
uint16_t HW_InjectIOsCommandCounter;

void HW_ClearInjectionState(void) {
  HW_InjectFunctions = HW_InjectInputFcts = HW_InjectIOs = 0;
  memset(HW_FctInjectActiveTable, 0, sizeof HW_FctInjectActiveTable);
  memset(HW_FctOldInjectActiveTable, 0, sizeof HW_FctOldInjectActiveTable);
  memset(HW_FctInjectLockedTable, 0, sizeof HW_FctInjectLockedTable);
  HW_InjectedFctChecksumIsOK = HW_InjectedInputFctsChecksumIsOK = HW_InjectedIOsChecksumIsOK = 0;
  HW_FirstInjectFctCommand = HW_FirstInjectInputFctsCommand = HW_FirstInjectIOsCommand = 1;
  HW_InjectFctCommandCounter = HW_InjectInputFctsCommandCounter = HW_InjectIOsCommandCounter = 0xFFFF;
}

void HW_InitializeState(void) {
  HW_pAppFunctions = nullptr;
  HW_NumOfAppFunctions = 0;
  HW_StorageType = 0;
  memset(HW_FctStateTable, 0, sizeof HW_FctStateTable);
  memset(HW_FctOutStateTable, 0, sizeof HW_FctOutStateTable);
  memset(HW_OutputIndex, 0xFF, sizeof HW_OutputIndex);
  memset(HW_InputIndex, 0xFF, sizeof HW_InputIndex);
  HW_ThisECULocation = 0;
  HW_pExtFunctions = nullptr;
  HW_NumOfExtFunctions = 0;
  HW_ExtFunctionState = 0;
  HW_ExtFctRingBuffer = 255;
  HW_RequestTimeout = 0;
  HW_ConfigId = 0;
  HW_ClearInjectionState();
  HW_InitializeChannelState();
  HW_InitializeActionState();
  HW_InitializeTaskState();
}

// The layer's state as the image starts with it.
[[maybe_unused]] static const bool s_initial_state = (HW_InitializeState(), true);

// ------------------------------------------------------------ helpers
namespace {

bool have_table() { return HW_pAppFunctions && HW_NumOfAppFunctions > 0u; }

bool state_bit(const uint8_t* map, uint16_t index) { return (map[index >> 3] >> (index & 7u)) & 1u; }

// The index tables are valid once the first initialisation filled them.
uint16_t output_index(uint16_t number) {
  if (!(HW_ConfigInitialized & HW_INIT_VARIABLE) || number >= FUNCTION_NUMBERS) return FCT_TABLE_NOT_FOUND;
  return HW_OutputIndex[number];
}

} // namespace

const FunctionConfig* HW_GetFunctionRecord(uint16_t owner) {
  const bool ext = owner & 0x8000u;
  const uint16_t i = uint16_t(owner & 0x7FFFu);
  const FunctionConfig* t = ext ? HW_pExtFunctions : HW_pAppFunctions;
  const uint16_t n = ext ? HW_NumOfExtFunctions : HW_NumOfAppFunctions;
  return t && i < n ? &t[i] : nullptr;
}

// ------------------------------------------------------------ look-ups
namespace {
// Whether record f is an output of group `group` (a group number, not 0).
bool in_group(const FunctionConfig& f, uint16_t group) {
  if ((f.FctId & 0xE7FFu) == 0u || (f.FctId & FUNCTION_TYPE) != FUNCTION_TYPE_OUTPUT) return false;
  if (f.GrpId & FCT_MASK_OUTPUT_EXTENSION_MARKER) return false;
  return (f.GrpId & FCT_MASK_GROUP) == group;
}
// The answer for the first record of a group: its index when it is ours.
uint16_t group_member(const FunctionConfig& f, uint16_t i) {
  return GET_ECU_LOCATION(f.GrpId) == ECU_Instance ? i : FCT_TABLE_NOT_FOUND;
}
// A group's answer of the look-ups: its first record's index plus FCT_TABLE_GROUP_IDX.
uint16_t group_answer(uint16_t g) { return g == FCT_TABLE_NOT_FOUND ? g : uint16_t(g + FCT_TABLE_GROUP_IDX); }
} // namespace

uint16_t HW_GetGroupIndex(uint16_t group, uint16_t start) {
  group &= FCT_MASK_GROUP;
  if (!have_table() || group == 0u) return FCT_TABLE_NOT_FOUND;
  for (uint16_t i = start; i < HW_NumOfAppFunctions; ++i) {
    const FunctionConfig& f = HW_pAppFunctions[i];
    if (f.FctId == 0xFFFFu) break;
    if (in_group(f, group)) return group_member(f, i);
  }
  return FCT_TABLE_NOT_FOUND;
}

namespace {
uint16_t as_group(uint16_t id) { return group_answer(HW_GetGroupIndex(uint16_t(id & FUNCTION_ID), 0)); }
} // namespace

// The first record with the number decides: ours, its index; otherwise the
// group of the same identifier answers (its first output record, as
// HW_GetGroupIndex finds it, plus FCT_TABLE_GROUP_IDX). One walk of the
// table looks for both, up to where both are known.
uint16_t HW_IsFunctionConfigured(uint16_t id) {
  const uint16_t number = uint16_t(id & FUNCTION_NUMBER);
  if (!have_table() || number == 0u) return FCT_TABLE_NOT_FOUND;
  const uint16_t group = uint16_t(id & FUNCTION_ID & FCT_MASK_GROUP);
  bool number_seen = false, group_seen = group == 0u;
  uint16_t g = FCT_TABLE_NOT_FOUND;
  for (uint16_t i = 0; i < HW_NumOfAppFunctions && !(number_seen && group_seen); ++i) {
    const FunctionConfig& f = HW_pAppFunctions[i];
    if (f.FctId == 0xFFFFu) break;
    if (!number_seen && (f.FctId & 0xE7FFu) != 0u && (f.FctId & FUNCTION_NUMBER) == number) {
      if (GET_ECU_LOCATION(f.FctId) == ECU_Instance) return i;
      number_seen = true;
    }
    if (!group_seen && in_group(f, group)) {
      g = group_member(f, i);
      group_seen = true;
    }
  }
  return group_answer(g);
}

uint16_t HW_IsOutFunctionConfigured(uint16_t id) {
  if (!have_table()) return FCT_TABLE_NOT_FOUND;
  const uint16_t number = uint16_t(id & FUNCTION_NUMBER);
  uint16_t r;
  if (number < FUNCTION_NUMBERS) {
    r = output_index(number);
  } else {
    r = HW_IsFunctionConfigured(id);
    if (r < HW_NumOfAppFunctions && (HW_pAppFunctions[r].FctId & FUNCTION_TYPE) == FUNCTION_TYPE_INPUT)
      r = FCT_TABLE_NOT_FOUND;
    if (r >= FCT_TABLE_GROUP_IDX) r = FCT_TABLE_NOT_FOUND;
  }
  return r != FCT_TABLE_NOT_FOUND ? r : as_group(id);
}

uint8_t HW_IsConfigurableFunctionActive(uint16_t index) {
  if (!have_table() || index >= HW_NumOfAppFunctions || index >= FUNCTION_TABLE_MAX) return 0;
  return (state_bit(HW_FctStateTable, index) || state_bit(HW_FctOutStateTable, index)) ? 1u : 0u;
}

uint8_t HW_GetConfigurableFunctionState(uint16_t index) {
  if (!have_table() || index >= HW_NumOfAppFunctions || index >= FUNCTION_TABLE_MAX) return 0;
  return uint8_t(state_bit(HW_FctStateTable, index) | state_bit(HW_FctOutStateTable, index) << 1);
}

uint8_t HW_IsFunctionActive(uint16_t id) { return HW_IsConfigurableFunctionActive(HW_IsOutFunctionConfigured(id)); }

uint8_t HW_IsOutFunctionActive(uint16_t id) { return id >= FUNCTION_NUMBERS ? 0u : HW_IsFunctionActive(id); }

uint8_t HW_GetOffsetAndPosition(uint8_t* byte, uint8_t* mask, uint16_t index) {
  if (!byte || !mask || index >= HW_NumOfAppFunctions || index >= FUNCTION_TABLE_MAX) return 0;
  *byte = uint8_t(index >> 3);
  *mask = uint8_t(1u << (index & 7u));
  return 1;
}

// ------------------------------------------------------------ input functions
namespace {

const uint8_t* kind_list(uint8_t slot, uint16_t kind, uint8_t* count) {
  switch (kind & PORT_TYPE) {
  case PORT_TYPE_STATIC_IN:
    *count = HW_SINPUT_CHANNELS;
    return HW_sInputArray[slot];
  case PORT_TYPE_FREQ_IN:
    *count = HW_DINPUT_CHANNELS;
    return HW_dInputArray[slot];
  default:
    *count = HW_AINPUT_CHANNELS;
    return HW_aInputArray[slot];
  }
}

} // namespace

InputChannel* HW_GetInputImage(uint8_t slot, uint8_t channel) {
  if (channel < 1u || channel > HW_CHANNELS) return nullptr;
  if (slot == 0xFFu) return &HW_InpChannel[channel - 1u];
  return slot < ECU_LOCATION_EXTERNAL ? &HW_PartnerInpChannel[slot][channel - 1u] : nullptr;
}

uint16_t HW_IsInputFunctionConfigured(uint16_t id, uint16_t kind) {
  if (!(HW_pAppFunctions || HW_pExtFunctions) || !(HW_ConfigInitialized & HW_INIT_VARIABLE)) return FCT_TABLE_NOT_FOUND;
  const uint16_t number = uint16_t(id & FUNCTION_NUMBER);
  for (uint8_t slot = 0; slot < HW_LOCATIONS; ++slot) {
    uint8_t n = 0;
    const uint8_t* list = kind_list(slot, kind, &n);
    for (uint8_t p = 0; p < n; ++p) {
      const uint8_t c = list[p];
      if (c >= HW_CHANNELS) continue; // empty or held by the local table
      // A list names this ECU's images unless a partner image of the slot is claimed.
      const bool partner = slot != ECU_Instance && HW_PartnerInpChannel[slot][c].PortDef != 0u;
      const InputChannel& img = partner ? HW_PartnerInpChannel[slot][c] : HW_InpChannel[c];
      const FunctionConfig* f = HW_GetFunctionRecord(img.FunctionId);
      if (!f || (f->FctId & FUNCTION_NUMBER) != number) continue;
      if (slot == ECU_LOCATION_EXTERNAL) return uint16_t(0x0700u | c);
      if ((img.PortDef >> PORT_LOCATION_SHIFT) != ECU_Instance) return FCT_TABLE_NOT_FOUND;
      return uint16_t((partner ? uint16_t(slot) << 8 : 0xFF00u) | (c + 1u));
    }
  }
  return FCT_TABLE_NOT_FOUND;
}

namespace {

// What an input reads while it is not available: nothing (0 Hz, no
// pulses, inactive, 0). HW_IsInputAvailable tells it from a value of 0.
const InputChannel kNotAvailable{};

uint32_t refresh_period_ms(void) { return HW_RefreshMs >= 10u ? HW_RefreshMs : 50u; }

// The age in ms of a member's image (the member's frames restart it).
uint32_t lent_input_age(const InputChannel& img) { return uint32_t(img.DataAge) * refresh_period_ms(); }

// A member's input is not available once the address manager has
// declared the member lost (its partner entry no longer connected: from
// that very step on, not a refresh later), or when the member has not
// refreshed its image for longer than its alive time-out (its partner
// entry's, plus the input's own refresh period): its value no longer
// arrives; so is one no frame has brought a value to yet (from the claim
// on, and again from the loss on, the age stands at
// HW_INPUT_NEVER_REFRESHED, which the ageing never leaves). A tester's
// injection still reads.
bool lent_input_stale(uint8_t location, const InputChannel& img) {
  if (img.InjectCtrl & HW_INJECTION_ACTIVE) return false;
  if (img.DataAge == HW_INPUT_NEVER_REFRESHED) return true;
  const _Partner* p = ADRMG_GetPartnerAddressByInstance(location);
  if (p && p->PartnerState != PARTNER_CONNECTED) return true;
  const uint32_t timeout_ms = uint32_t(p && p->default_timeout ? p->default_timeout : DEFAULT_PARTNER_TIMEOUT) * 100u;
  const uint32_t period = refresh_period_ms();
  const FunctionConfig* f = HW_GetFunctionRecord(img.FunctionId);
  const uint32_t refresh = f ? (f->Param1 & PARAM_FCT_INP_REFRESH_RATE) : 1u;
  return lent_input_age(img) > timeout_ms + (refresh ? refresh : 1u) * period;
}

// A local input whose last sampling found no value at its pin.
bool local_input_lost(uint8_t channel, const InputChannel& img) {
  if (img.InjectCtrl & HW_INJECTION_ACTIVE) return false;
  return channel >= 1u && channel <= HW_CHANNELS && ((HW_InputLost[(channel - 1u) / 8u] >> ((channel - 1u) % 8u)) & 1u);
}

// The image an input look-up names, or null (external items: *item set).
// An input that is not available names kNotAvailable.
const InputChannel* resolve(uint16_t id, uint16_t kind, int16_t* item) {
  *item = -1;
  const uint16_t r = HW_IsInputFunctionConfigured(id, kind);
  if (r == FCT_TABLE_NOT_FOUND) return nullptr;
  const uint8_t slot = uint8_t(r >> 8), ch = uint8_t(r);
  if (slot == ECU_LOCATION_EXTERNAL) {
    *item = ch;
    return nullptr;
  }
  const InputChannel* img = HW_GetInputImage(slot == 0xFFu ? 0xFFu : slot, ch);
  if (!img) return nullptr;
  if (slot != 0xFFu ? lent_input_stale(slot, *img) : local_input_lost(ch, *img)) return &kNotAvailable;
  return img;
}

// The look-up of an input function of any kind: its configuration word
// (HW_IsInputFunctionConfigured) or FCT_TABLE_NOT_FOUND.
uint16_t any_kind(uint16_t id) {
  static const uint16_t kKinds[] = {PORT_TYPE_STATIC_IN, PORT_TYPE_FREQ_IN, PORT_TYPE_ANA_UNI_IN, PORT_TYPE_ANA_CON_IN};
  for (uint16_t kind : kKinds) {
    const uint16_t r = HW_IsInputFunctionConfigured(id, kind);
    if (r != FCT_TABLE_NOT_FOUND) return r;
  }
  return FCT_TABLE_NOT_FOUND;
}

const InputData& value_of(const InputChannel& c) {
  return (c.InjectCtrl & HW_INJECTION_ACTIVE) ? c.InjectData : c.Data;
}

} // namespace

uint8_t HW_GetStaticState(uint16_t id) {
  int16_t item;
  const InputChannel* c = resolve(id, PORT_TYPE_STATIC_IN, &item);
  if (c) return uint8_t(value_of(*c).dValue);
  return item >= 0 ? EECU_GetStaticState(uint8_t(item)) : 0u;
}

int32_t HW_GetAnalogValue(uint16_t id) {
  int16_t item;
  const InputChannel* c = resolve(id, PORT_TYPE_ANA_UNI_IN, &item);
  if (!c && item < 0) c = resolve(id, PORT_TYPE_ANA_CON_IN, &item);
  if (c) {
    if ((c->PortDef & (PORT_TYPE | PORT_SUB_TYPE)) == (PORT_TYPE_ANA_CON_IN | PORT_AI_LOAD_CELL))
      return value_of(*c).sValue;
    return value_of(*c).dValue;
  }
  return item >= 0 ? EECU_GetUnsigned16BitsValue(uint8_t(item)) : 0;
}

float HW_GetFrequency(uint16_t id) {
  int16_t item;
  const InputChannel* c = resolve(id, PORT_TYPE_FREQ_IN, &item);
  if (c) return value_of(*c).Digital.fFreq;
  return item >= 0 ? EECU_GetSingleFloatingPointValue(uint8_t(item)) : 0.0f;
}

uint32_t HW_GetCountingPulses(uint16_t id) {
  int16_t item;
  const InputChannel* c = resolve(id, PORT_TYPE_FREQ_IN, &item);
  return c ? value_of(*c).Digital.Count : 0u;
}

uint8_t HW_IsInputAvailable(uint16_t id) {
  const uint16_t r = any_kind(id);
  if (r == FCT_TABLE_NOT_FOUND) return 0;
  const uint8_t slot = uint8_t(r >> 8), ch = uint8_t(r);
  if (slot == ECU_LOCATION_EXTERNAL) return 1;
  const InputChannel* img = HW_GetInputImage(slot, ch);
  if (!img) return 0;
  return (slot != 0xFFu ? lent_input_stale(slot, *img) : local_input_lost(ch, *img)) ? 0u : 1u;
}

// Single-byte writes without a lock, as the frames' own. While the member
// stays lost its inputs read not available whatever arrives
// (lent_input_stale asks its partner entry).
void HW_ForgetLentInputs(uint8_t location) {
  if (location >= ECU_LOCATION_EXTERNAL || HW_PartnerIndex[location] >= ECU_LOCATION_EXTERNAL) return;
  for (InputChannel& img : HW_PartnerInpChannel[HW_PartnerIndex[location]])
    if (img.PortDef) img.DataAge = HW_INPUT_NEVER_REFRESHED;
}

uint32_t HW_GetInputAge(uint16_t id) {
  const uint16_t r = any_kind(id);
  if (r == FCT_TABLE_NOT_FOUND) return HW_INPUT_AGE_NONE;
  const uint8_t slot = uint8_t(r >> 8);
  if (slot == ECU_LOCATION_EXTERNAL || slot == 0xFFu) return 0;
  const InputChannel* img = HW_GetInputImage(slot, uint8_t(r));
  if (!img) return HW_INPUT_AGE_NONE;
  return (img->InjectCtrl & HW_INJECTION_ACTIVE) ? 0u : lent_input_age(*img);
}

uint8_t HW_ResetCounter(uint16_t id) {
  const uint16_t r = HW_IsInputFunctionConfigured(id, PORT_TYPE_FREQ_IN);
  if (r == FCT_TABLE_NOT_FOUND || (r >> 8) == ECU_LOCATION_EXTERNAL) return 0;
  const uint8_t ch = uint8_t(r);
  if ((r >> 8) != 0xFFu) {
    InputChannel* c = HW_GetInputImage(uint8_t(r >> 8), ch);
    if (c) c->Data.Digital.Count = 0;
    return 0;
  }
  InputChannel* c = HW_GetInputImage(0xFFu, ch);
  if (!c) return 0;
  const uint32_t code = HW_InputPinCode(ch, 1 /* e_connector_func_freq */);
  const int32_t f = get_freq(code);
  if (f >= 0) c->Data.Digital.fFreq = float(f) / 1000.0f;
  (void)get_impulses(code, 1);
  c->Data.Digital.Count = 0;
  return 1;
}

uint16_t HW_GetInputPortDefinition(uint16_t id) {
  const uint16_t i = HW_IsFunctionConfigured(id);
  if (i >= HW_NumOfAppFunctions) return 0;
  const FunctionConfig& f = HW_pAppFunctions[i];
  return (f.FctId & FUNCTION_TYPE) == FUNCTION_TYPE_INPUT ? f.PortDef1 : 0u;
}

const char* HW_GetFunctionNameByIndex(uint16_t index) {
  if (!have_table() || index >= HW_NumOfAppFunctions) return nullptr;
  const uint16_t number = uint16_t(HW_pAppFunctions[index].FctId & FUNCTION_NUMBER);
  for (uint16_t r = 0; r < DiagStringCurrentNumber; ++r)
    if (arDiagString[r].functionId == number) return arDiagString[r].functionName;
  return nullptr;
}

uint8_t HW_GetHardwareInitializationState(void) {
  return (HW_ConfigInitialized & (HW_INIT_LOCAL_FCT | HW_INIT_EXT_FCT)) ? 1u : 0u;
}

uint8_t HW_GetStorageType(void) { return HW_StorageType; }

// ------------------------------------------------------------ configuration
void HW_SetHardwareConfiguration(uint16_t count, FunctionConfig* table, uint8_t storage_type, HW_Device* devices,
                                 uint8_t* devices_crc) {
  if (count == 0u || !table) return;
  HW_NumOfAppFunctions = count > FUNCTION_TABLE_MAX ? uint16_t(FUNCTION_TABLE_MAX) : count;
  HW_pAppFunctions = table;
  HW_StorageType = storage_type;
  // The device list is in place before the initialisation loads the topology.
  HW_pAppDevices = devices;
  HW_pAppDevicesCRC = devices_crc;
  if (storage_type == HW_STATIC_CONFIGURATION) {
    UI_ProcessConfigurationLoadedAndHardwareNotInitializedEvent();
    HW_InitializeHardware(0);
    UI_ProcessConfigurationLoadedEvent();
  }
}

// ------------------------------------------------------------ PWM values
uint8_t HW_SetPWMValue(uint16_t id, uint16_t value, uint8_t port) {
  if (id >= FUNCTION_NUMBERS) return 0;
  const uint16_t i = output_index(id);
  if (!have_table() || i >= HW_NumOfAppFunctions) return 0;
  return HW_SetPWMValueByIndex(i, value, port);
}

uint8_t HW_SetPWMValueByIndex(uint16_t index, uint16_t value, uint8_t port) {
  if (!have_table() || index >= HW_NumOfAppFunctions || port > 3u) return 0;
  const FunctionConfig& f = HW_pAppFunctions[index];
  if ((f.FctId & FUNCTION_TYPE) != FUNCTION_TYPE_OUTPUT) return 0;
  const uint16_t ports[3] = {f.PortDef1, f.PortDef2, f.PortDef3};
  uint16_t p = 0;
  if (port == 0u) {
    for (uint16_t q : ports)
      if ((q & PORT_TYPE) == PORT_TYPE_PWM_OUT && (q & PORT_OUTPUT_ID)) {
        p = q;
        break;
      }
  } else {
    p = ports[port - 1u];
  }
  if ((p & PORT_TYPE) != PORT_TYPE_PWM_OUT || (p & PORT_OUTPUT_ID) == 0u) return 0;
  ResourceGuard g(HW_OUTPUT_LOCK, 0, K_NO_WAIT);
  if (!g.taken() && g.result != K_RESOURCE_OWNED) return 0;
  uint32_t v = value;
  if (p & PORT_PWM_IN_255) v = v * 1000u / 255u;
  if (v > 1000u) v = 1000u;
  const uint8_t ch = uint8_t(p & PORT_OUTPUT_ID);
  const uint8_t loc = uint8_t(p >> PORT_LOCATION_SHIFT);
  OutputChannel* img = nullptr;
  if (ch <= HW_CHANNELS) {
    if (loc == ECU_Instance)
      img = &HW_OutChannel[ch - 1u];
    else if (loc < ECU_LOCATION_EXTERNAL && HW_GetPartnerOutputType(loc) != 255u)
      img = &HW_PartnerOutChannel[loc][ch - 1u];
  }
  if (img) img->Data = uint16_t((img->Data & 0x8000u) | v);
  return 1;
}
