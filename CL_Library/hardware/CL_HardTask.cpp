// Hardware task "Hardware": owns the timing of the hardware functions. It
// applies the key actions of its mailbox, samples the local inputs every
// HW_RefreshMs, counts the switching delays down, steps the extension ports
// and free timers every 50 ms, checks every HW_SafetyMs that momentary
// functions are still held, runs the current regulation, and after every
// output update computes the output images from the functions' output-state
// bits and writes the local pins through the board drivers (and the
// partner modules' images for the working-set exchange).
// Kernel objects: task HW_Slot (priority 158, 1280-byte stack), mailbox 4
// on event 0x0001, cyclic timer 14 on event 0x0002 (first 500 ms, then
// 10 ms), events 0x0004 (output update) and 0x0008 (stored external
// configuration); resource 13 guards the output images during the output
// computation and the ageing of images driven from outside; resource 19
// (HW_STATE_LOCK) the function-state bitmaps during the steps that change
// them (delays, hold check, cyclic functions; the actions take it in
// CL_HardActions.cpp).
#include <string.h>

#include "CL_AppIdentity.h"
#include "CL_Partners.h"
#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_DistControl.h"
#include "CL_Fault.h"
#include "CL_Hard.h"
#include "CL_ForeignEcu.h"
#include "CL_HardwareHooks.h"
#include "CL_Service.h"
#include "adc.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_tasks.h"
#include "connector.h"
#include "halfbridge.h"
#include "digital_io.h"
#include "freq.h"
#include "memory_map_board.h"
#include "ptr32.h"
#include "pwm.h"
#include "CL_AddressManagerHooks.h"

uint16_t HW_Counter;
uint16_t HW_OutputData[HW_CHANNELS];
uint8_t HW_StaticMsgAge[HW_LOCATIONS];
uint8_t HW_PWMMsgAge[3][HW_LOCATIONS];
uint8_t HW_InputLost[HW_INPUT_LOST_BYTES];

void HW_InitializeTaskState(void) {
  HW_Counter = 0;
  memset(HW_OutputData, 0, sizeof HW_OutputData);
  memset(HW_StaticMsgAge, 0, sizeof HW_StaticMsgAge);
  memset(HW_PWMMsgAge, 0, sizeof HW_PWMMsgAge);
  memset(HW_InputLost, 0, sizeof HW_InputLost);
}

namespace {

bool operating() { return ISO_Application.Active_OpMode <= OP_MODE_NORMAL; }
bool hw_ready() { return HW_GetHardwareInitializationState() == 1u; }
bool bus_ready() {
  return ISO_Application.Global_State >= GLOBAL_STATE_TERMINAL_CONNECTED &&
         (VT_DISPLAY == 0u || ISO_Application.VT.State > 2u);
}
uint16_t port_type(uint16_t port) { return uint16_t(port & PORT_TYPE); }
bool is_pwm(uint16_t port) { return port_type(port) == PORT_TYPE_PWM_OUT || port_type(port) == PORT_TYPE_CURRENT_OUT; }
bool out_bit(uint16_t i) { return (HW_FctOutStateTable[i >> 3] >> (i & 7u)) & 1u; }

// Period in 10 ms ticks of a millisecond setting; at least one tick.
uint16_t ticks_of(uint16_t ms) {
  const uint16_t t = uint16_t(ms / HW_TICK_MS);
  return t ? t : 1u;
}

} // namespace

// ------------------------------------------------------------ inputs
namespace {

// Samples one local image by its port type; false when nothing was sampled.
// *lost: the driver had no value for the pin (its source is gone, e.g. a
// slave processor's channel the link no longer measures).
bool sample(uint8_t ch, InputChannel& c, bool* lost) {
  const uint16_t port = c.PortDef;
  *lost = false;
  switch (port_type(port)) {
  case PORT_TYPE_STATIC_IN: {
    const int32_t level = get_dio(HW_InputPinCode(ch, e_connector_func_di));
    if (level >= 0) c.Data.dValue = (port & PORT_LOGIC_NEG) ? uint16_t(level) : uint16_t(level ? 0u : 1u);
    *lost = level < 0;
    return true;
  }
  case PORT_TYPE_FREQ_IN: {
    const uint32_t code = HW_InputPinCode(ch, e_connector_func_freq);
    const int32_t f = get_freq(code);
    c.Data.Digital.fFreq = f > 0 ? float(f) / 1000.0f : 0.0f;
    if (c.Data.Digital.fFreq > 0.0f) {
      c.Data.Digital.dwTime = uint32_t(10000.0f / c.Data.Digital.fFreq);
    } else {
      const int32_t ldi = get_ldi(code);
      c.Data.Digital.dwTime = ldi > 0 ? uint32_t(ldi) * 10u : 0u;
    }
    const int32_t n = get_impulses(code, 1);
    if (n > 0) c.Data.Digital.Count += uint32_t(n);
    *lost = f < 0;
    return true;
  }
  case PORT_TYPE_ANA_CON_IN:
    switch ((port & PORT_SUB_TYPE) >> 7) {
    case 0: {
      const int32_t v = get_adc(HW_InputPinCode(ch, e_connector_func_ai_con));
      if (v >= 0) c.Data.dValue = uint16_t(v);
      *lost = v < 0;
      return true;
    }
    case 1: {
      const int32_t v = get_adc(HW_InputPinCode(ch, e_connector_func_ai));
      if (v >= 0) c.Data.sValue = v;
      *lost = v < 0;
      return true;
    }
    default:
      return false;
    }
  default: {
    const int32_t v = get_adc(HW_InputPinCode(ch, e_connector_func_ai));
    if (v >= 0) c.Data.dValue = uint16_t(v);
    *lost = v < 0;
    return true;
  }
  }
}

void mark_lost(uint8_t ch, bool lost) {
  const uint8_t bit = uint8_t(1u << ((ch - 1u) % 8u));
  uint8_t& b = HW_InputLost[(ch - 1u) / 8u];
  b = lost ? uint8_t(b | bit) : uint8_t(b & ~bit);
}

void send_inputs(uint8_t loc) {
  (void)HW_SendStaticInputStatesMessage(loc);
  for (uint8_t p = 0; p < HW_IOCounter[loc].dInput && p < HW_DINPUT_CHANNELS; ++p)
    if (HW_dInputArray[loc][p] < HW_CHANNELS) (void)HW_SendDigitalInputValueMessage(loc, p);
  for (uint8_t p = 0; p < HW_IOCounter[loc].aInput && p < HW_AINPUT_CHANNELS; p = uint8_t(p + 3u))
    (void)HW_SendAnalogInputValuesMessage(loc, p);
}

void age_partner_list(uint8_t loc, const uint8_t* list, uint8_t n) {
  for (uint8_t p = 0; p < n; ++p) {
    const uint8_t c = list[p];
    if (c >= HW_CHANNELS) continue;
    InputChannel& img = HW_PartnerInpChannel[loc][c];
    if (img.PortDef && img.DataAge != HW_INPUT_NEVER_REFRESHED) ++img.DataAge;
  }
}

} // namespace

void HW_UpdateInputs(void) {
  if (!operating() || !hw_ready()) return;
  uint8_t send = 0;
  for (uint8_t ch = 1; ch <= HW_CHANNELS; ++ch) {
    InputChannel& c = HW_InpChannel[ch - 1u];
    if (!c.PortDef || c.FunctionId == 0xFFFFu) continue;
    if (c.DataAge > 1u) {
      --c.DataAge;
      continue;
    }
    const bool distance =
        port_type(c.PortDef) == PORT_TYPE_ANA_CON_IN && (c.PortDef & PORT_SUB_TYPE) == PORT_AI_DISTANCE;
    bool lost = false;
    const bool sampled = sample(ch, c, &lost);
    mark_lost(ch, sampled && lost);
    if (distance) {
      c.DataAge = 1;
      continue;
    }
    const FunctionConfig* f = HW_GetFunctionRecord(c.FunctionId);
    const uint8_t rate = f ? uint8_t(f->Param1 & PARAM_FCT_INP_REFRESH_RATE) : 1u;
    c.DataAge = rate ? rate : 1u;
    const uint8_t loc = uint8_t(c.PortDef >> PORT_LOCATION_SHIFT);
    if (sampled && WORKING_SET == 1u && loc != ECU_Instance && loc < ECU_LOCATION_EXTERNAL &&
        ADRMG_CheckIfPartnerInstanceIsMatching(loc) == 1u)
      send = uint8_t(send | 1u << loc);
  }
  for (uint8_t loc = 0; loc < ECU_LOCATION_EXTERNAL; ++loc)
    if (send & (1u << loc)) send_inputs(loc);
  for (uint8_t loc = 0; loc < HW_LOCATIONS; ++loc) {
    if (HW_PartnerIndex[loc] == 0xFFu) continue;
    age_partner_list(loc, HW_sInputArray[loc], HW_SINPUT_CHANNELS);
    age_partner_list(loc, HW_dInputArray[loc], HW_DINPUT_CHANNELS);
    age_partner_list(loc, HW_aInputArray[loc], HW_AINPUT_CHANNELS);
  }
}

// ------------------------------------------------------------ output computation
namespace {

// The InvId2 command of a function with a PWM or current port on a value.
uint16_t command(uint16_t value, uint16_t param, uint16_t scale, uint16_t limit) {
  const uint32_t step = uint32_t(param & PORT_PWM_VALUE_MASK) * scale;
  switch (param & PORT_PWM_CMD_MASK) {
  case PORT_PWM_DEC_VALUE:
    return value > step ? uint16_t(value - step) : 0u;
  case PORT_PWM_INC_VALUE:
    return uint16_t(value + step > limit ? limit : value + step);
  case PORT_PWM_SET_VALUE:
    return uint16_t(step > limit ? limit : step);
  default:
    return value;
  }
}

// Static and triggered ports: the function's contribution to a value. Bit 7
// marks a channel that an active function already drove in this
// computation, so functions sharing a channel combine as OR.
void static_rule(uint16_t& value, bool out, uint8_t instance_bit, bool negative, bool triggered, bool local) {
  if (triggered) negative = false;
  if (out) {
    value = uint16_t(value | 0x80u);
    value = negative ? uint16_t(value & ~instance_bit) : uint16_t(value | instance_bit);
  } else if (!(value & 0x80u)) {
    if (negative)
      value = local ? instance_bit : uint16_t(value | instance_bit);
    else
      value = uint16_t(value & ~instance_bit);
  }
}

} // namespace

// 1. The working values: each local channel's image (nothing once it is
// too old) and each partner channel's image, without the mark of a drive.
static void take_working_values(uint8_t me) {
  for (uint8_t i = 0; i < HW_CHANNELS; ++i) {
    const OutputChannel& o = HW_OutChannel[i];
    if (!(o.AccessRight & me)) continue;
    HW_OutputData[i] = is_pwm(o.PortDef) ? uint16_t(o.Data & 0x7FFFu) : uint16_t(o.Data & 0x7Fu);
    if (o.DataAge > 2u) HW_OutputData[i] = 0;
  }
  for (uint8_t s = 0; s < HW_LOCATIONS; ++s)
    for (OutputChannel& o : HW_PartnerOutChannel[s])
      if (o.AccessRight & me) o.Data = is_pwm(o.PortDef) ? uint16_t(o.Data & 0x7FFFu) : uint16_t(o.Data & 0x7Fu);
}

// The function f's contribution to channel ch of the partner at loc, and
// the partner's frame (static or PWM) it makes due.
static void drive_partner_port(const FunctionConfig& f, bool out, uint8_t loc, uint8_t ch, uint16_t type, bool negative,
                               uint8_t me, uint8_t& static_msg, uint8_t& pwm_msg) {
  if (loc >= ECU_LOCATION_EXTERNAL || HW_GetPartnerOutputType(loc) == 255u) return;
  OutputChannel& o = HW_PartnerOutChannel[loc][ch - 1u];
  if (!o.PortDef) return;
  if (type == PORT_TYPE_PWM_OUT) {
    pwm_msg = uint8_t(pwm_msg | 1u << loc);
    if (out) o.Data = uint16_t(command(uint16_t(o.Data & 0x7FFFu), f.InvId2, 1, 1000) | 0x8000u);
  } else if (type == PORT_TYPE_CURRENT_OUT) {
    pwm_msg = uint8_t(pwm_msg | 1u << loc);
    uint16_t target = HW_GetCurrentTargetValue(loc, ch);
    o.Data = uint16_t((target & 0x7FFFu) | (o.Data & 0x8000u));
    if (out) {
      target = command(target, f.InvId2, 10, 10000);
      HW_SetCurrentTargetValue(loc, ch, target);
      o.Data = uint16_t((target & 0x7FFFu) | 0x8000u);
    }
  } else {
    static_msg = uint8_t(static_msg | 1u << loc);
    static_rule(o.Data, out, me, negative, type == PORT_TYPE_DC_TRIG_OUT, false);
  }
}

// The function f's contribution to the working value of local channel ch.
static void drive_local_port(const FunctionConfig& f, bool out, uint8_t ch, uint16_t type, bool negative, uint8_t me) {
  OutputChannel& o = HW_OutChannel[ch - 1u];
  if (!(o.AccessRight & me) || !o.PortDef) return;
  uint16_t& w = HW_OutputData[ch - 1u];
  if (type == PORT_TYPE_PWM_OUT) {
    if (out) w = uint16_t(command(uint16_t(w & 0x7FFFu), f.InvId2, 1, 1000) | 0x8000u);
  } else if (type == PORT_TYPE_CURRENT_OUT) {
    if (out) {
      HW_SetCurrentTargetValue(ECU_Instance, ch,
                               command(HW_GetCurrentTargetValue(ECU_Instance, ch), f.InvId2, 10, 10000));
      w = uint16_t(w | 0x8000u);
    }
  } else {
    static_rule(w, out, me, negative, type == PORT_TYPE_DC_TRIG_OUT, true);
  }
  o.DataAge = 0;
}

// 2. Every output function's ports, local and on the partners.
static void drive_function_ports(uint8_t me, uint8_t& static_msg, uint8_t& pwm_msg) {
  const uint16_t n = HW_pAppFunctions ? HW_NumOfAppFunctions : 0u;
  for (uint16_t i = 0; i < n && i < FUNCTION_TABLE_MAX; ++i) {
    const FunctionConfig& f = HW_pAppFunctions[i];
    if (f.FctId == 0xFFFFu || (f.FctId & 0xE7FFu) == 0xE7FFu) break;
    if ((f.FctId & 0xE7FFu) == 0u || (f.FctId & FUNCTION_TYPE) != FUNCTION_TYPE_OUTPUT) continue;
    const bool out = out_bit(i);
    for (uint16_t port : ports_of(f)) {
      const uint8_t ch = uint8_t(port & PORT_OUTPUT_ID);
      if (ch < 1u || ch > HW_CHANNELS) continue;
      const uint8_t loc = uint8_t(port >> PORT_LOCATION_SHIFT);
      const uint16_t type = port_type(port);
      const bool negative = port & PORT_LOGIC_NEG;
      if (loc != ECU_Instance)
        drive_partner_port(f, out, loc, ch, type, negative, me, static_msg, pwm_msg);
      else
        drive_local_port(f, out, ch, type, negative, me);
    }
  }
}

// 4. The partners' frames that the ports made due.
static void send_partner_frames(uint8_t static_msg, uint8_t pwm_msg) {
  if (!bus_ready()) return;
  for (uint8_t loc = 0; loc < ECU_LOCATION_EXTERNAL; ++loc) {
    if (static_msg & (1u << loc)) (void)HW_SendStaticOutputStatesMessage(loc);
    if (pwm_msg & (1u << loc))
      for (uint8_t p = 0; p < HW_IOCounter[loc].pOutput && p < HW_POUTPUT_CHANNELS; p = uint8_t(p + 3u))
        (void)HW_SendPWMOutputValueMessage(loc, p);
  }
}

void HW_WriteInWSOutputChannels(void) {
  ResourceGuard lock(HW_OUTPUT_LOCK);
  const uint8_t me = uint8_t(1u << ECU_Instance);
  take_working_values(me);
  uint8_t static_msg = 0, pwm_msg = 0;
  drive_function_ports(me, static_msg, pwm_msg);
  // 3. Working values into the local images.
  for (uint8_t i = 0; i < HW_CHANNELS; ++i)
    if (HW_OutChannel[i].AccessRight & me) HW_OutChannel[i].Data = HW_OutputData[i];
  send_partner_frames(static_msg, pwm_msg);
  // 5. Local pins.
  HW_UpdateOutputs(0);
}

// ------------------------------------------------------------ writing the pins
namespace {

int32_t bridge(const HW_ChannelAccess& r, int32_t value) { return set_halfbridge(r.Conn, r.Pin, value); }

// The value a PWM or current image drives (0..1000), with injection.
uint16_t pwm_value(OutputChannel& o) {
  if ((o.InjectCtrl & HW_INJECTION_ACTIVE) && ISO_Application.VT.IsConnected == 1u) {
    o.InjectData = uint16_t((o.InjectData & 0x7FFFu) | (o.Data & 0x8000u));
    return o.InjectData;
  }
  return o.Data;
}

void write_off(uint8_t ch, OutputChannel& o, const HW_ChannelAccess& r) {
  const bool is_bridge = r.Func & HW_BRIDGE;
  if (is_pwm(o.PortDef)) {
    if (is_bridge)
      (void)bridge(r, 0);
    else
      (void)set_pwm(HW_OutputPinCode(ch, (r.Func & HW_LS_PWM_OUT) ? e_connector_func_ls_pwm : e_connector_func_hs_pwm),
                    0);
    return;
  }
  if (port_type(o.PortDef) == PORT_TYPE_DC_TRIG_OUT) return;
  const bool ls = r.Func & HW_LS_STATIC_OUT;
  if (!ls && !(r.Func & HW_HS_STATIC_OUT)) return;
  if (o.PortDef & PORT_BRIDGE_COMPLEMENTARY) {
    (void)bridge(r, ls ? 1 : -1);
  } else if (is_bridge) {
    if (!HW_IsComplementaryOutputChannelUsingPWM(ch))
      (void)bridge(r, HW_IsComplementaryOutputChannelSetAsActive(ch) ? (ls ? 1 : -1) : 0);
  } else {
    (void)set_do(HW_OutputPinCode(ch, ls ? e_connector_func_ls_do : e_connector_func_hs_do), 0);
  }
}

void write_on(uint8_t ch, OutputChannel& o, const HW_ChannelAccess& r) {
  const bool is_bridge = r.Func & HW_BRIDGE;
  const bool complement_on = HW_IsComplementaryOutputChannelSetAsActive(ch);
  if (is_pwm(o.PortDef)) {
    if (complement_on) return;
    uint16_t v = uint16_t(pwm_value(o) & 0x7FFFu);
    if (v > 1000u) v = 1000u;
    const bool ls = r.Func & HW_LS_PWM_OUT;
    if (is_bridge)
      (void)bridge(r, ls ? -int32_t(v) : int32_t(v));
    else
      (void)set_pwm(HW_OutputPinCode(ch, ls ? e_connector_func_ls_pwm : e_connector_func_hs_pwm), v);
    return;
  }
  if (port_type(o.PortDef) == PORT_TYPE_DC_TRIG_OUT || complement_on) return;
  const bool ls = r.Func & HW_LS_STATIC_OUT;
  if (!ls && !(r.Func & HW_HS_STATIC_OUT)) return;
  if ((o.PortDef & PORT_BRIDGE_COMPLEMENTARY) || is_bridge)
    (void)bridge(r, ls ? -1 : 1);
  else
    (void)set_do(HW_OutputPinCode(ch, ls ? e_connector_func_ls_do : e_connector_func_hs_do), 1);
}

} // namespace

void HW_UpdateOutputs(uint8_t force) {
  // A tester's injection (which needs its programming session, so the
  // download mode) drives the pins while it lives, and the first write
  // after its end gives them back to the computed outputs.
  static bool written_by_injection = false;
  const bool injecting = HW_InjectFunctions || HW_InjectIOs;
  if (!hw_ready() || (!force && !operating() && !injecting && !written_by_injection)) return;
  written_by_injection = injecting && !operating();
  bool on[HW_CHANNELS];
  for (uint8_t i = 0; i < HW_CHANNELS; ++i) {
    OutputChannel& o = HW_OutChannel[i];
    if (is_pwm(o.PortDef)) (void)pwm_value(o); // injected: bit 15 follows the measured image
    on[i] = HW_IsOutputImageOn(o);
  }
  for (uint8_t pass = 0; pass < 2; ++pass) {
    for (uint8_t ch = 1; ch <= HW_CHANNELS; ++ch) {
      OutputChannel& o = HW_OutChannel[ch - 1u];
      const HW_ChannelAccess* r = HW_LocalOutputRow(ch);
      if (!o.PortDef || !r || !r->Func || on[ch - 1u] != (pass == 1u)) continue;
      if (pass == 0u)
        write_off(ch, o, *r);
      else
        write_on(ch, o, *r);
    }
  }
}

uint8_t HW_SignalOutputUpdateEvent(void) {
  return K_Event_Signal(0, HW_Slot, HW_UPDATE_OUTPUT_EVENT) == K_OK ? 1u : 0u;
}

// ------------------------------------------------------------ cyclic work
void HW_UpdateCyclicConfigurableFunctions(void) {
  for (uint16_t p = 0; p < HW_ExtPortNumber && p < HW_EXT_PORTS; ++p) {
    PortExtension& e = HW_PortExtensionFunction[p];
    if (e.FctIdx == 0xFFFFu) continue;
    const uint8_t mode = uint8_t(e.State & 0xC0u);
    if ((e.State & 3u) == 0u) {
      (void)HW_SendFunctionAction(e.HydId, KEY_RELEASED, 0, 0);
      e.current_delay = mode == 0x80u ? e.start_delay : 0u;
      continue;
    }
    if (mode == 0x40u) {
      if (!HW_CheckIfExtensionFunctionIsUsed(p) && (e.State & 3u) == 1u) e.State |= 2u;
      if ((e.State & 3u) == 3u && e.current_delay > 0u) {
        if (--e.current_delay > 0u) {
          e.State |= 1u;
          (void)HW_SendFunctionAction(e.HydId, KEY_BEGIN, 0, 0);
        } else {
          e.State = uint8_t(e.State & ~3u);
          (void)HW_SendFunctionAction(e.HydId, KEY_RELEASED, 0, 0);
        }
      }
    } else if (mode == 0x80u) {
      if ((e.State & 3u) == 2u && e.current_delay > 0u) {
        if (--e.current_delay > 0u) {
          (void)HW_SendFunctionAction(e.HydId, KEY_RELEASED, 0, 0);
        } else {
          e.State |= 1u;
          (void)HW_SendFunctionAction(e.HydId, KEY_BEGIN, 0, 0);
        }
      }
    } else {
      (void)HW_SendFunctionAction(e.HydId, KEY_BEGIN, 0, 0);
    }
  }
  for (uint8_t t = 0; t < HW_FREE_TIMERS; ++t) {
    if (HW_FreeTimerCounter[t] == 0u) continue;
    if (++HW_FreeTimerCounter[t] >= 3u) {
      HW_FreeTimerCounter[t] = 1;
      HW_HandleFreeTimerTicks(uint8_t(t + 1u));
    }
  }
  HW_UpdateCyclicAction();
}

void HW_CheckExternalOutputsHolding(void) {
  if (!(HW_pAppFunctions && HW_NumOfAppFunctions) && !(HW_pExtFunctions && HW_NumOfExtFunctions)) return;
  {
    ResourceGuard lock(HW_OUTPUT_LOCK);
    for (OutputChannel& o : HW_OutChannel) {
      if (o.DataAge < 255u) ++o.DataAge;
      if (ECU_Instance == 0u || o.AccessRight != 1u || o.DataAge < 5u) continue;
      if (is_pwm(o.PortDef))
        o.Data = uint16_t(o.Data & 0x7FFFu);
      else if (port_type(o.PortDef) == PORT_TYPE_STATIC_OUT)
        o.Data = uint16_t(o.Data & 0x7Eu);
    }
  }
  (void)HW_SignalOutputUpdateEvent();
}

void HW_UpdateMessageEmissionAge(void) {
  for (uint8_t& a : HW_StaticMsgAge)
    if (a != 255u) ++a;
  for (auto& row : HW_PWMMsgAge)
    for (uint8_t& a : row)
      if (a != 255u) ++a;
}

namespace {

// The first running switching delay at index i or after (FUNCTION_TABLE_MAX
// when none). Most are idle, so the table is read sixteen entries at a time.
uint16_t next_running_delay(uint16_t i) {
  static_assert(FUNCTION_TABLE_MAX % 16u == 0u, "the table is read in sixteens");
  while (i < FUNCTION_TABLE_MAX) {
    if (i % 16u == 0u) {
      uint64_t sixteen[4];
      memcpy(sixteen, &HW_DelayState[i], sizeof sixteen);
      if ((sixteen[0] | sixteen[1] | sixteen[2] | sixteen[3]) == 0u) {
        i = uint16_t(i + 16u);
        continue;
      }
    }
    if (HW_DelayState[i] != 0u) return i;
    ++i;
  }
  return FUNCTION_TABLE_MAX;
}

// Counts the switching delays down; true when an output changed. Each next
// index is looked for after the step before, which may start or end delays.
bool step_delays(void) {
  bool changed = false;
  const uint16_t n = HW_pAppFunctions ? HW_NumOfAppFunctions : 0u;
  for (uint16_t i = next_running_delay(0); i < FUNCTION_TABLE_MAX; i = next_running_delay(uint16_t(i + 1u))) {
    if (i >= n) {
      HW_DelayState[i] = 0;
      continue;
    }
    const FunctionConfig& f = HW_pAppFunctions[i];
    if (HW_IsExtensionPortFunction(f.FctId)) continue;
    if (--HW_DelayState[i] != 0u) continue;
    const uint8_t byte = uint8_t(i >> 3), mask = uint8_t(1u << (i & 7u));
    const uint8_t mode = uint8_t(f.Param1 & PARAM_FCT_OUT_DELAY_FLAGS);
    const bool output = (f.FctId & FUNCTION_TYPE) == FUNCTION_TYPE_OUTPUT;
    if (mode == PARAM_FCT_OUT_DELAY_ENDING) {
      HW_FctOutStateTable[byte] = uint8_t(HW_FctOutStateTable[byte] & ~mask);
      if (output) HW_UpdateDisplayAction(i, 0);
    } else if (mode == PARAM_FCT_OUT_DELAY_STARTUP) {
      HW_FctOutStateTable[byte] = uint8_t(HW_FctOutStateTable[byte] | mask);
    } else if (mode == PARAM_FCT_OUT_MIN_PULSE) {
      if (!(HW_FctStateTable[byte] & mask)) {
        HW_FctOutStateTable[byte] = uint8_t(HW_FctOutStateTable[byte] & ~mask);
        if (output) HW_UpdateDisplayAction(i, 0);
      }
    }
    HW_FunctionStateChangedToDelayCondition(mode, uint16_t(f.FctId & FUNCTION_NUMBER));
    changed = true;
  }
  return changed;
}

} // namespace

void HW_CyclicTick(void) {
  ++HW_Counter;
  const uint16_t t = uint16_t(HW_Counter - 1u);
  if (HW_Counter >= HW_COUNTER_WRAP) HW_Counter = 0;
  if (t % 10u == 0u) HW_ManageExternalConfiguration();
  if (!hw_ready()) return;
  const bool iso_ready = ISO_Application.Global_State >= GLOBAL_STATE_TERMINAL_CONNECTED;
  if (EECU_NumOfDataFunction > 0u && iso_ready) {
    EECU_GlobalState = 3;
    EECU_ManageDataFunction();
  }
  if (t % ticks_of(HW_RefreshMs) == 0u) HW_UpdateInputs();
  HW_UpdateCurrentRegulation();
  if (t % 5u == 0u) {
    HW_UpdateMessageEmissionAge();
    HW_UpdateOutputCurrent();
    HW_MonitoringSupply();
    if (bus_ready()) {
      ResourceGuard lock(HW_STATE_LOCK);
      HW_UpdateCyclicConfigurableFunctions();
    }
  }
  if (t % ticks_of(HW_SafetyMs) == 0u) {
    ResourceGuard lock(HW_STATE_LOCK);
    HW_CheckFunctionsHolding();
  }
  if (t % 20u == 0u) HW_CheckExternalOutputsHolding();
  if (t % 200u == 0u && WORKING_SET == 1u && MASTER_ECU == 0u) HW_EmitOverCurrentError();
  if (t % 1000u == 0u && WORKING_SET == 1u && MASTER_ECU == 1u) HW_CheckWorkingSetTopology();
  bool stepped;
  {
    ResourceGuard lock(HW_STATE_LOCK);
    stepped = step_delays();
  }
  if (stepped) (void)HW_SignalOutputUpdateEvent();
}

// ------------------------------------------------------------ the task
void HW_ProcessTask(void) {
  HW_Slot = K_OS_Task_Slot_Get();
  HW_ExtFctRingBuffer = 255;
  HW_ConfigId = HW_DiagProfileIdentifier();
  HW_RequestTimeout = 0;
  if (WORKING_SET == 1u && MASTER_ECU == 0u)
    HW_InitializeExternalConfiguration();
  else
    HW_ExtFunctionState = 255;
  EECU_InitializeDataFunction();
  EECU_GlobalState = 1;
  HW_InitializeCurrentRegulation();
  K_Timer_Create(HW_TIMER, 0, HW_Slot, HW_CYCLIC_EVENT);
  K_I_Cyclic_Common(HW_TIMER, HW_TIMER_FIRST_MS, HW_TICK_MS, 3);
  HW_Counter = 0;
  SERVICE_SetReady(SERVICE_HW_READY);
  for (;;) {
    const uint16_t ev = K_Event_Wait(HW_EVENT_MASK, 0, K_EVENT_CLEAR_MATCH);
    if (ev & HW_HARDWARE_EVENT) {
      uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(HW_MAILBOX, 0, K_NO_WAIT));
      if (b) {
        if (reinterpret_cast<const CL_Message*>(b)->app_msg.msg_type == APPLICATION_MESSAGE)
          HW_ProcessAction(b);
        else
          k_mem_fb_release_s(&MSG_POOL, b);
      }
    }
    if (ev & HW_CONFIG_LOADED_EVENT) HW_LoadStoredExternalConfiguration();
    if (ev & HW_CYCLIC_EVENT) HW_CyclicTick();
    if (ev & HW_UPDATE_OUTPUT_EVENT) {
      HW_WriteInWSOutputChannels();
      UI_UpdateOutputsEventIsTriggered();
    }
  }
}

uint8_t HW_StartService(void) {
  uint8_t* stack = u32_to_ptr<uint8_t>(RUNTIME_STACK_ADDR(HW_STACK_INDEX));
  if (k_task_create_stack_sn(HW_PRIORITY, &HW_Slot, HW_ProcessTask, stack, HW_STACK_SIZE, "Hardware") != K_OK) {
    Fault_SetFault(&Fault__Task_StartError, 6, uint32_t(HW_Slot) + 256u);
    return 1;
  }
  K_Task_Name(HW_Slot, "Hardware");
  uint8_t bits = 0;
  if (K_Mbox_Event_Set(HW_MAILBOX, HW_Slot, HW_HARDWARE_EVENT) != K_OK) bits |= 4u;
  if (K_Task_Start(HW_Slot) != K_OK) bits |= 2u;
  if (bits) {
    Fault_SetFault(&Fault__Task_StartError, 6, uint32_t(HW_Slot) | uint32_t(bits) << 8);
    return bits;
  }
  K_Task_Wait(10);
  return 0;
}
