// Injection of values: a diagnostic tester forces the states of output
// functions (as if their keys were pressed), the values of input functions
// and raw values onto input and output channels, locally and on the
// partner modules' images. Three independent kinds (function states, input
// functions, pin values), each alive only while the tester holds access
// level 5 and keeps sending: a kind ends at the first process cycle 1000 ms
// after its last accepted command, when level 5 is lost (the session ended)
// or on an end command; every forced image, input and function then returns
// to the application's own value. Commands arrive from the runtime's
// diagnostic commands (CL_KwpDiag.cpp) in the KWP task; the process task
// ages the counters every cycle.
//
// Concurrency: the command bodies, the ageing and the ending run under
// kernel resource 13 (HW_OUTPUT_LOCK, the output images). Function-state
// commands and their ending apply key actions, which take resource 19
// (HW_STATE_LOCK): those take 19 first, then 13, the order in which the
// hardware task nests them, so the two never wait on each other crosswise.
#include <string.h>

#include "CL_AppIdentity.h"
#include "CL_Crc.h"
#include "CL_DistControl.h"
#include "CL_Hard.h"
#include "CL_MsgPool.h"
#include "CL_HardwareHooks.h"
#include "cmx_checked_locks.h"
#include "cmx_mem.h"

namespace {

constexpr uint16_t kCrcStart = 0x1021;
constexpr uint16_t kCounterNone = 0xFFFF;
constexpr uint8_t kMaxEventsPerCommand = 33;
constexpr uint8_t kEntrySize = 6;

// The state each function had when the tester first took it over: what a
// toggle function returns to when the injection ends.
uint8_t g_state_at_lock[FUNCTION_BITMAP_BYTES];

struct Kind {
  uint8_t& active;
  uint8_t& checksum_ok;
  uint8_t& first_command;
  uint16_t& counter;
};
Kind functions_kind() {
  return {HW_InjectFunctions, HW_InjectedFctChecksumIsOK, HW_FirstInjectFctCommand, HW_InjectFctCommandCounter};
}
Kind inputs_kind() {
  return {HW_InjectInputFcts, HW_InjectedInputFctsChecksumIsOK, HW_FirstInjectInputFctsCommand,
          HW_InjectInputFctsCommandCounter};
}
Kind pins_kind() {
  return {HW_InjectIOs, HW_InjectedIOsChecksumIsOK, HW_FirstInjectIOsCommand, HW_InjectIOsCommandCounter};
}

uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool bit(const uint8_t* map, uint16_t i) { return map[i >> 3] & (1u << (i & 7u)); }
void set_bit(uint8_t* map, uint16_t i, bool on) {
  if (on)
    map[i >> 3] = uint8_t(map[i >> 3] | (1u << (i & 7u)));
  else
    map[i >> 3] = uint8_t(map[i >> 3] & ~(1u << (i & 7u)));
}

// Entries of 6 bytes, then the CRC-16 over them.
bool entries_valid(uint16_t length, const uint8_t* data) {
  if (!data || length < 2u || (length - 2u) % kEntrySize != 0u) return false;
  return CRC16_CalculateChecksum(data, uint16_t(length - 2u), kCrcStart) == rd16(data + length - 2u);
}

// Step 3 of a kind's life: start or end.
bool control(const Kind& k) {
  if (k.active) {
    return k.active != 1u || k.counter >= HW_INJECTION_TIMEOUT || k.checksum_ok == 0u; // ends
  }
  if (k.checksum_ok == 1u && k.first_command == 1u) k.active = 1;
  return false;
}

void finish(const Kind& k) {
  k.active = 0;
  k.checksum_ok = 0;
  k.first_command = 1;
  k.counter = kCounterNone;
}

void age(const Kind& k, uint16_t ms, void (*end)(void)) {
  bool ends;
  {
    ResourceGuard lock(HW_OUTPUT_LOCK);
    const uint32_t sum = uint32_t(k.counter) + ms;
    k.counter = (sum < 0x10000u && HW_KwpLevel5Active()) ? uint16_t(sum) : kCounterNone;
    ends = control(k);
  }
  if (ends) end();
}

// ---------------------------------------------------------------- actions
uint8_t* new_action_block(uint16_t index, uint8_t event) {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return nullptr;
  memset(b, 0, CL_MSG_SIZE);
  CL_Message* m = reinterpret_cast<CL_Message*>(b);
  m->app_msg.app_opcode = 0;
  m->app_msg.msg_type = APPLICATION_MESSAGE;
  _Iso_key_message& key = m->app_msg.msg.Iso_key_message;
  key.FctIdx = index;
  key.HydId = uint16_t(HW_pAppFunctions[index].FctId & FUNCTION_ID);
  key.event = event;
  key.value = 0xFFFF;
  key.alarm_hidden_index = 0xFF;
  return b;
}

void apply(uint16_t index, uint8_t event) {
  uint8_t* b = new_action_block(index, event);
  if (b) (void)HW_ApplyFunction(b);
}

uint16_t table_count() {
  return (HW_pAppFunctions && HW_NumOfAppFunctions <= FUNCTION_TABLE_MAX) ? HW_NumOfAppFunctions : 0u;
}
bool injectable(uint16_t index) {
  const uint16_t n = uint16_t(HW_pAppFunctions[index].FctId & FUNCTION_NUMBER);
  return n >= 1u && n <= 506u;
}

// ---------------------------------------------------------------- images
InputChannel* input_image(uint8_t instance, uint8_t channel) {
  if (channel < 1u || channel > HW_CHANNELS) return nullptr;
  if (instance == ECU_Instance) return &HW_InpChannel[channel - 1u];
  if (instance >= HW_LOCATIONS || channel > HW_GetInputChannelNumber(HW_GetDeviceType(instance))) return nullptr;
  return &HW_PartnerInpChannel[instance][channel - 1u];
}
OutputChannel* output_image(uint8_t instance, uint8_t channel) {
  if (channel < 1u || channel > HW_CHANNELS) return nullptr;
  if (instance == ECU_Instance) return &HW_OutChannel[channel - 1u];
  if (instance >= HW_LOCATIONS || channel > HW_GetOutputChannelNumber(HW_GetDeviceType(instance))) return nullptr;
  return &HW_PartnerOutChannel[instance][channel - 1u];
}

void put_frequency(InputChannel& c, uint32_t value) {
  float f;
  memcpy(&f, &value, sizeof f);
  c.InjectData.Digital.fFreq = f;
  // A frequency of 0 (or not a positive number) has no period.
  c.InjectData.Digital.dwTime = (f > 0.0f && f < 1.0e9f) ? uint32_t(1000.0f / f) : 0u;
}

// The value by the image's port type (pin-value injection).
void put_by_port(InputChannel& c, uint32_t value) {
  c.InjectCtrl = uint8_t(c.InjectCtrl | HW_INJECTION_ACTIVE);
  switch (c.PortDef & PORT_TYPE) {
  case PORT_TYPE_STATIC_IN:
    c.InjectData.dValue = uint16_t(value & 0xFFu);
    break;
  case PORT_TYPE_FREQ_IN:
    put_frequency(c, value);
    break;
  case PORT_TYPE_ANA_CON_IN: {
    const uint16_t sub = uint16_t(c.PortDef & PORT_SUB_TYPE);
    if (sub == PORT_AI_LOAD_CELL || sub == PORT_AI_DISTANCE)
      c.InjectData.sValue = int32_t(value);
    else
      c.InjectData.dValue = uint16_t(value);
    break;
  }
  default:
    c.InjectData.dValue = uint16_t(value);
    break;
  }
}

void clear_inputs() {
  for (InputChannel& c : HW_InpChannel) c.InjectCtrl = uint8_t(c.InjectCtrl & ~HW_INJECTION_ACTIVE);
  for (auto& loc : HW_PartnerInpChannel)
    for (InputChannel& c : loc) c.InjectCtrl = uint8_t(c.InjectCtrl & ~HW_INJECTION_ACTIVE);
}
void clear_outputs() {
  for (OutputChannel& o : HW_OutChannel) o.InjectCtrl = uint8_t(o.InjectCtrl & ~HW_INJECTION_ACTIVE);
  for (auto& loc : HW_PartnerOutChannel)
    for (OutputChannel& o : loc) o.InjectCtrl = uint8_t(o.InjectCtrl & ~HW_INJECTION_ACTIVE);
}

// Steps 1 and 2 of a command: level 5, then the kind's control step and,
// while active, `body` under the output images' lock.
template <typename Body> uint8_t command(const Kind& k, bool valid, void (*end)(void), Body body) {
  if (!HW_KwpLevel5Active()) {
    end();
    return 0;
  }
  if (!valid) {
    k.checksum_ok = 0;
    return 0;
  }
  bool ends;
  {
    ResourceGuard lock(HW_OUTPUT_LOCK);
    k.checksum_ok = 1;
    ends = control(k);
    if (!ends && k.active) {
      body();
      k.counter = 0;
      k.first_command = 0;
    }
  }
  if (ends) {
    end();
    return 0;
  }
  return 1;
}

} // namespace

// ---------------------------------------------------------------- ending
void HW_DeactivateFunctionStatesInjection(void) {
  ResourceGuard state(HW_STATE_LOCK);
  ResourceGuard lock(HW_OUTPUT_LOCK);
  // Every function the tester held returns to the application's state:
  // a momentary function it kept pressed is released, a toggle function
  // it switched goes back to the state it had when it was taken over.
  const uint16_t n = table_count();
  for (uint16_t i = 0; i < n; ++i) {
    if (!bit(HW_FctInjectLockedTable, i) || !injectable(i)) continue;
    const uint16_t key = GET_KEY_TYPE(HW_pAppFunctions[i].FctId);
    if (key == KEY_TYPE_NORMAL && bit(HW_FctStateTable, i))
      apply(i, KEY_RELEASED);
    else if (key == KEY_TYPE_TOGGLE && bit(HW_FctStateTable, i) != bit(g_state_at_lock, i))
      apply(i, KEY_BEGIN);
  }
  memset(HW_FctInjectActiveTable, 0, sizeof HW_FctInjectActiveTable);
  memset(HW_FctOldInjectActiveTable, 0, sizeof HW_FctOldInjectActiveTable);
  memset(HW_FctInjectLockedTable, 0, sizeof HW_FctInjectLockedTable);
  memset(g_state_at_lock, 0, sizeof g_state_at_lock);
  finish(functions_kind());
  (void)HW_SignalOutputUpdateEvent();
}

void HW_DeactivateInputFunctionsInjection(void) {
  ResourceGuard lock(HW_OUTPUT_LOCK);
  clear_inputs();
  finish(inputs_kind());
}

void HW_DeactivatePinValuesInjection(void) {
  {
    ResourceGuard lock(HW_OUTPUT_LOCK);
    clear_inputs();
    clear_outputs();
    finish(pins_kind());
  }
  (void)HW_SignalOutputUpdateEvent(); // the pins return to the computed outputs at once
}

// ---------------------------------------------------------------- ageing
void HW_UpdateFunctionStatesInjectionCounter(uint16_t ms) {
  age(functions_kind(), ms, HW_DeactivateFunctionStatesInjection);
}
void HW_UpdateInputFunctionsInjectionCounter(uint16_t ms) {
  age(inputs_kind(), ms, HW_DeactivateInputFunctionsInjection);
}
void HW_UpdatePinValuesInjectionCounter(uint16_t ms) { age(pins_kind(), ms, HW_DeactivatePinValuesInjection); }

void HW_UpdateFunctionStatesInjectionControl(void) {
  if (control(functions_kind())) HW_DeactivateFunctionStatesInjection();
}
void HW_UpdateInputFunctionsInjectionControl(void) {
  if (control(inputs_kind())) HW_DeactivateInputFunctionsInjection();
}
void HW_UpdatePinValuesInjectionControl(void) {
  if (control(pins_kind())) HW_DeactivatePinValuesInjection();
}

// ---------------------------------------------------------------- function states
// Whether a function states command is whole: its count of functions n,
// the requested and the locked bitmaps of e bytes each, and their checksum.
static bool function_states_command_valid(uint16_t length, const uint8_t* data, uint16_t& n, uint16_t& e) {
  bool valid = data && length >= 4u;
  if (valid) {
    n = rd16(data);
    e = uint16_t((n + 7u) / 8u);
    valid = n <= FUNCTION_TABLE_MAX && length == 2u * e + 4u &&
            CRC16_CalculateChecksum(data, uint16_t(2u + 2u * e), kCrcStart) == rd16(data + 2u + 2u * e);
  }
  return valid;
}

// The key event that brings the locked function i to the tester's request
// (want, was its previous request), 0xFF for none.
static uint8_t injected_event(uint16_t i, bool want, bool was) {
  uint8_t event = 0xFF;
  switch (GET_KEY_TYPE(HW_pAppFunctions[i].FctId)) {
  case KEY_TYPE_NORMAL:
    // Pressed while requested: a function that something else switched
    // off meanwhile (the hold check, the safe state) is pressed again.
    if (want)
      event = bit(HW_FctStateTable, i) ? KEY_HOLD : KEY_BEGIN;
    else if (was)
      event = KEY_RELEASED;
    break;
  case KEY_TYPE_TOGGLE:
    if (want != bit(HW_FctStateTable, i)) event = KEY_BEGIN;
    break;
  default:
    break; // set and reset functions are not switched by a tester
  }
  return event;
}

// Takes the requested and locked bitmaps of a valid command (n functions,
// e bytes each) into the injection tables and switches the locked
// functions to their request.
static void inject_function_states(const uint8_t* data, uint16_t n, uint16_t e) {
  memcpy(HW_FctOldInjectActiveTable, HW_FctInjectActiveTable, sizeof HW_FctOldInjectActiveTable);
  uint8_t requested[FUNCTION_BITMAP_BYTES] = {}, locked[FUNCTION_BITMAP_BYTES] = {};
  memcpy(requested, data + 2, e);
  memcpy(locked, data + 2 + e, e);
  const uint16_t count = table_count() < n ? table_count() : n;
  uint8_t events = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (!injectable(i)) continue;
    if (!bit(locked, i)) {
      if (bit(HW_FctInjectLockedTable, i)) {
        // Given back to the application.
        set_bit(HW_FctInjectLockedTable, i, false);
      }
      set_bit(HW_FctInjectActiveTable, i, bit(requested, i));
      continue;
    }
    if (!bit(HW_FctInjectLockedTable, i)) {
      set_bit(HW_FctInjectLockedTable, i, true);
      set_bit(g_state_at_lock, i, bit(HW_FctStateTable, i));
    }
    const bool want = bit(requested, i), was = bit(HW_FctOldInjectActiveTable, i);
    const uint8_t event = injected_event(i, want, was);
    // At most 33 switching events a command; a repeat (KEY_HOLD) only
    // renews the hold and takes no room.
    if (event != 0xFFu && event != KEY_HOLD && events >= kMaxEventsPerCommand) {
      // No room in this command: the function keeps its previous
      // request, so the next command gives it the event it missed.
      set_bit(HW_FctInjectActiveTable, i, was);
      continue;
    }
    set_bit(HW_FctInjectActiveTable, i, want);
    if (event == 0xFFu) continue;
    if (event != KEY_HOLD) ++events;
    apply(i, event);
  }
}

uint8_t HW_EvaluateFunctionStatesInjectionCommand(uint16_t length, const uint8_t* data) {
  uint16_t n = 0, e = 0;
  const bool valid = function_states_command_valid(length, data, n, e);
  if (!HW_KwpLevel5Active()) {
    HW_DeactivateFunctionStatesInjection();
    return 0;
  }
  if (!valid) {
    HW_InjectedFctChecksumIsOK = 0;
    return 0;
  }
  ResourceGuard state(HW_STATE_LOCK);
  const Kind k = functions_kind();
  bool ends;
  {
    ResourceGuard lock(HW_OUTPUT_LOCK);
    k.checksum_ok = 1;
    ends = control(k);
    if (!ends && k.active) {
      inject_function_states(data, n, e);
      k.counter = 0;
      k.first_command = 0;
    }
  }
  if (ends) {
    HW_DeactivateFunctionStatesInjection();
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- input functions
namespace {

// A distance sensor (functions 507..511, sensors 0..4): its echo function,
// which the distance service found, names the input image by its port
// (channel in bits 0-6, location in bits 13-15); the image takes the
// tester's 32-bit value, which the service hands on instead of the
// measured one.
void inject_distance(uint8_t sensor, uint32_t value) {
  if (sensor >= DC_SENSORS) return;
  const FunctionConfig* echo = DC_SensorFunction(sensor);
  if (!echo) return;
  const uint8_t location = uint8_t(echo->PortDef1 >> PORT_LOCATION_SHIFT);
  InputChannel* c =
      HW_GetInputImage(location == ECU_Instance ? 0xFFu : location, uint8_t(echo->PortDef1 & PORT_INPUT_ID));
  if (!c) return;
  c->InjectCtrl = uint8_t(c->InjectCtrl | HW_INJECTION_ACTIVE);
  c->InjectData.sValue = int32_t(value);
}

} // namespace

void HW_InjectInputFunction(uint16_t id, uint32_t value) {
  static const uint16_t kKinds[4] = {PORT_TYPE_STATIC_IN, PORT_TYPE_ANA_UNI_IN, PORT_TYPE_ANA_CON_IN,
                                     PORT_TYPE_FREQ_IN};
  if (GET_ECU_LOCATION(id) == ECU_LOCATION_EXTERNAL) return;
  if ((id & FUNCTION_ID) >= FUNCTION_DIRECT_FIRST) {
    inject_distance(uint8_t((id & FUNCTION_ID) - FUNCTION_DIRECT_FIRST), value);
    return;
  }
  for (uint16_t kind : kKinds) {
    const uint16_t r = HW_IsInputFunctionConfigured(id, kind);
    if (r == FCT_TABLE_NOT_FOUND) continue;
    const uint8_t slot = uint8_t(r >> 8), ch = uint8_t(r);
    if (slot == ECU_LOCATION_EXTERNAL) return;
    InputChannel* c = HW_GetInputImage(slot, ch);
    if (!c) return;
    c->InjectCtrl = uint8_t(c->InjectCtrl | HW_INJECTION_ACTIVE);
    switch (c->PortDef & PORT_TYPE) {
    case PORT_TYPE_STATIC_IN:
      c->InjectData.dValue = uint16_t(value & 0xFFu);
      break;
    case PORT_TYPE_FREQ_IN:
      put_frequency(*c, value);
      break;
    case PORT_TYPE_ANA_CON_IN:
      if ((c->PortDef & PORT_SUB_TYPE) == PORT_AI_LOAD_CELL)
        c->InjectData.sValue = int32_t(value);
      else
        c->InjectData.dValue = uint16_t(value);
      break;
    default:
      c->InjectData.dValue = uint16_t(value);
      break;
    }
    return;
  }
}

uint8_t HW_EvaluateInputFunctionsInjectionCommand(uint16_t length, const uint8_t* data) {
  return command(inputs_kind(), entries_valid(length, data), HW_DeactivateInputFunctionsInjection, [&] {
    for (uint32_t at = 0; at + kEntrySize <= uint32_t(length) - 2u; at += kEntrySize)
      HW_InjectInputFunction(rd16(data + at), rd32(data + at + 2));
  });
}

// ---------------------------------------------------------------- pin values
void HW_InjectInputChannelValue(uint8_t instance, uint8_t channel, uint32_t value) {
  InputChannel* c = input_image(instance, channel);
  if (c) put_by_port(*c, value);
}

void HW_InjectInputPinValue(uint8_t instance, uint8_t connector, uint8_t contact, uint32_t value) {
  if (contact < 1u) return;
  const uint8_t ch = instance == ECU_Instance
                         ? HW_GetSoftwareChannel(connector, uint8_t(contact - 1u), FUNCTION_TYPE_INPUT)
                         : HW_GetPartnerSoftwareChannel(HW_GetDeviceType(instance), connector, uint8_t(contact - 1u),
                                                        FUNCTION_TYPE_INPUT);
  if (ch) HW_InjectInputChannelValue(instance, ch, value);
}

void HW_InjectOutputChannelValue(uint8_t instance, uint8_t channel, uint16_t value) {
  OutputChannel* o = output_image(instance, channel);
  if (!o) return;
  o->InjectCtrl = uint8_t(o->InjectCtrl | HW_INJECTION_ACTIVE);
  o->InjectData = value;
}

void HW_InjectOutputPinValue(uint8_t instance, uint8_t connector, uint8_t contact, uint32_t value) {
  if (contact < 1u) return;
  const uint16_t selector = uint16_t(value >> 24); // capability bits of the wanted output
  const uint8_t ch = instance == ECU_Instance ? HW_GetSoftwareChannel(connector, uint8_t(contact - 1u), selector)
                                              : HW_GetPartnerSoftwareChannel(HW_GetDeviceType(instance), connector,
                                                                             uint8_t(contact - 1u), selector);
  if (ch) HW_InjectOutputChannelValue(instance, ch, uint16_t(value));
}

uint8_t HW_EvaluatePinValuesInjectionCommand(uint16_t length, const uint8_t* data) {
  return command(pins_kind(), entries_valid(length, data), HW_DeactivatePinValuesInjection, [&] {
    for (uint32_t at = 0; at + kEntrySize <= uint32_t(length) - 2u; at += kEntrySize) {
      const uint8_t sel = data[at], where = data[at + 1];
      const uint8_t instance = uint8_t(sel & 0x07u), connector = uint8_t(where >> 6), number = uint8_t(where & 0x3Fu);
      const uint32_t value = rd32(data + at + 2);
      const bool input = sel & 0x80u, by_channel = sel & 0x40u;
      if (input && by_channel)
        HW_InjectInputChannelValue(instance, number, value);
      else if (input)
        HW_InjectInputPinValue(instance, connector, number, value);
      else if (by_channel)
        HW_InjectOutputChannelValue(instance, number, uint16_t(value));
      else
        HW_InjectOutputPinValue(instance, connector, number, value);
    }
  });
}
