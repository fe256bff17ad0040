// Output current regulation and over-current handling of the hardware
// layer. A current port (PORT_TYPE_CURRENT_OUT) gets a regulation record
// when the initialisation claims it; the 1 ms system tick puts one reading
// of its coil current into the record's sample ring, and every 10 ms the
// hardware task steps the PWM duty towards the target current. A record
// with working-mode bit 0 keeps its start duty in FRAM (4 bytes per record
// from HW_CURRENT_SAVE_ADDRESS, CRC-8 over instance, channel and function),
// so the next switch-on starts near the duty that held the current.
// Over-current: a NAMUR or 4-20 mA input reported by the board is marked
// detected (input image error bits 0-1); a member reports its detected
// inputs and its high-side output over-currents to the master as
// data-exchange items (CL_HardExchange.cpp).
// Guards: the sample ring is written from the tick interrupt and read by
// the hardware task without a lock (single 16-bit slots: a torn read costs
// one sample); the supply failure is stepped down in the fault manager's
// section (CL_Fault.h); records, targets and images are written by the hardware
// task (targets also by the process task for a member's 0xE1 frames:
// single 16-bit stores). The output images are written without resource 13;
// the output computation that follows takes it.
#include "CL_HwCurrent.h"
#include "CL_Partners.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_Hard.h"
#include "CL_HardwareHooks.h"
#include "CL_HardExchange.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "adc.h"
#include "connector.h"

CurrentRegulation HW_CurrentRegulation[HW_CURRENT_REGULATIONS];
uint8_t HW_NumOfCurrentRegulation;

namespace {

bool local(const CurrentRegulation& r) { return r.instance == ECU_Instance; }

bool has_ad(const CurrentRegulation& r) {
  return r.physical_channel != HW_CURRENT_NO_AD && (r.physical_channel & 0xFFFFu) != 0xFFFFu;
}

CurrentRegulation* find(uint8_t location, uint8_t channel) {
  for (uint8_t i = 0; i < HW_NumOfCurrentRegulation && i < HW_CURRENT_REGULATIONS; ++i) {
    CurrentRegulation& r = HW_CurrentRegulation[i];
    if (r.instance == location && r.channel == channel) return &r;
  }
  return nullptr;
}

uint8_t key_crc(const CurrentRegulation& r) {
  return CRC8_CalculateChecksum(reinterpret_cast<const uint8_t*>(&r), 4, 0);
}

void save_start(uint8_t index, CurrentRegulation& r) {
  const uint8_t rec[4] = {key_crc(r), r.init_time, uint8_t(r.pwm_value), uint8_t(r.pwm_value >> 8)};
  (void)PROM_WriteNVData(HW_CURRENT_SAVE_ADDRESS + 4u * index, 4, rec);
  r.init_pwm = r.pwm_value;
}

OutputChannel* image_of(const CurrentRegulation& r) {
  return r.channel >= 1u && r.channel <= HW_CHANNELS ? &HW_OutChannel[r.channel - 1u] : nullptr;
}

void set_image_duty(OutputChannel* o, uint16_t duty) {
  if (o) o->Data = uint16_t((o->Data & 0x8000u) | (duty & 0x7FFFu));
}

// Mean of the valid samples; false when there is none.
bool mean(const CurrentRegulation& r, uint16_t& out) {
  uint32_t sum = 0;
  uint8_t n = 0;
  for (uint16_t s : r.inp_current) {
    if (s > HW_CURRENT_MAX_READING) continue;
    sum += s;
    ++n;
  }
  if (n == 0u) return false;
  out = uint16_t(sum / n);
  return true;
}

} // namespace

void HW_InitializeCurrentRegulation(void) {
  HW_NumOfCurrentRegulation = 0;
  for (CurrentRegulation& r : HW_CurrentRegulation) {
    r = CurrentRegulation{};
    r.physical_channel = HW_CURRENT_NO_AD;
    for (uint16_t& s : r.inp_current) s = 0xFFFFu;
    r.divider = 1;
    r.init_time = 5;
  }
}

uint8_t HW_CreateCurrentRegulation(uint8_t location, uint8_t channel, uint16_t fct_id, uint16_t target,
                                   uint32_t ad_channel, uint8_t working_mode) {
  if (HW_NumOfCurrentRegulation >= HW_CURRENT_REGULATIONS) return 0;
  CurrentRegulation& r = HW_CurrentRegulation[HW_NumOfCurrentRegulation++];
  r.instance = location;
  r.channel = channel;
  r.function = fct_id;
  r.target_value = target;
  r.physical_channel = location == ECU_Instance ? ad_channel : HW_CURRENT_NO_AD;
  r.working_mode = uint8_t(working_mode & 3u);
  r.divider = (working_mode & HW_CURRENT_MODE_FAST_STEP) ? 8u : 13u;
  return 1;
}

void HW_AcquireUnitaryCurrent(void) {
  const uint8_t n = HW_NumOfCurrentRegulation;
  for (uint8_t i = 0; i < n && i < HW_CURRENT_REGULATIONS; ++i) {
    CurrentRegulation& r = HW_CurrentRegulation[i];
    if (!local(r) || !has_ad(r)) continue;
    const int32_t v = get_adc(r.physical_channel);
    if (v < 0 || v > int32_t(HW_CURRENT_MAX_READING)) continue;
    r.inp_current[r.wr_index] = uint16_t(v);
    r.wr_index = uint8_t(r.wr_index + 1u >= HW_CURRENT_SAMPLES ? 0u : r.wr_index + 1u);
  }
}

void HW_UpdateCurrentRegulation(void) {
  bool update = false;
  for (uint8_t i = 0; i < HW_NumOfCurrentRegulation && i < HW_CURRENT_REGULATIONS; ++i) {
    CurrentRegulation& r = HW_CurrentRegulation[i];
    if (!local(r)) continue;
    uint16_t current = 0;
    if (!mean(r, current)) continue;
    r.current = current;
    OutputChannel* o = image_of(r);
    if (o) o->CurrentValue = current;
    const bool save = r.working_mode & HW_CURRENT_MODE_SAVE_START;
    if (r.state == 0u && !(r.working_mode & HW_CURRENT_MODE_FIRST_PASS)) {
      r.working_mode |= HW_CURRENT_MODE_FIRST_PASS;
      if ((r.working_mode & HW_CURRENT_MODE_SAVED_VALID) && save) {
        r.state = uint8_t(r.init_time + 1u);
        r.pwm_value = r.init_pwm;
        set_image_duty(o, r.pwm_value);
      }
    }
    const bool on = o && (o->Data & 0x8000u);
    if (on && r.state > 1u) {
      --r.state;
      continue;
    }
    if (on) {
      const int32_t d = int32_t(r.target_value) - int32_t(current);
      const uint32_t ad = uint32_t(d < 0 ? -d : d);
      if (ad < 20u) r.state = 1;
      uint16_t duty = r.pwm_value;
      if (r.target_value == 0u) {
        duty = 0;
      } else if (d != 0) {
        int32_t step = r.divider ? d / int32_t(r.divider) : d;
        if (step == 0) step = d > 0 ? 1 : -1;
        const int32_t next = int32_t(duty) + step;
        duty = uint16_t(next < 0 ? 0 : next > 1000 ? 1000 : next);
      }
      if (duty != r.pwm_value) {
        r.pwm_value = duty;
        set_image_duty(o, duty);
        update = true;
      }
      if (save) {
        const int32_t moved = int32_t(duty) - int32_t(r.init_pwm);
        if (moved >= 20 || moved <= -20) save_start(i, r);
      }
      if (ad > 50u) {
        if (r.err_counter < HW_CURRENT_ERROR_STEPS && ++r.err_counter == HW_CURRENT_ERROR_STEPS) {
          r.working_mode |= HW_CURRENT_MODE_ERROR;
          HW_CurrentRegulationError(uint16_t(r.function & FUNCTION_NUMBER), r.target_value, current, 1);
        }
      } else if (r.working_mode & HW_CURRENT_MODE_ERROR) {
        r.err_counter = 0;
        r.working_mode = uint8_t(r.working_mode & ~HW_CURRENT_MODE_ERROR);
        HW_CurrentRegulationError(uint16_t(r.function & FUNCTION_NUMBER), r.target_value, current, 0);
      }
    } else if (r.state != 0u) {
      if (save) {
        r.state = uint8_t(r.init_time + 1u);
      } else {
        r.state = 1;
        if (r.pwm_value != 0u) update = true;
        r.pwm_value = 0;
        set_image_duty(o, 0);
      }
      r.err_counter = 0;
    }
  }
  if (update) (void)HW_SignalOutputUpdateEvent();
}

void HW_RestoreCurrentRegulationData(void) {
  for (uint8_t i = 0; i < HW_NumOfCurrentRegulation && i < HW_CURRENT_REGULATIONS; ++i) {
    CurrentRegulation& r = HW_CurrentRegulation[i];
    uint8_t rec[4];
    if (PROM_ReadNVData(HW_CURRENT_SAVE_ADDRESS + 4u * i, 4, rec) != 0) continue;
    if (rec[0] != key_crc(r)) continue;
    r.init_time = rec[1];
    r.init_pwm = uint16_t(rec[2] | rec[3] << 8);
    r.working_mode |= HW_CURRENT_MODE_SAVED_VALID;
  }
}

void HW_SetCurrentTargetValue(uint8_t location, uint8_t channel, uint16_t target) {
  CurrentRegulation* r = find(location, channel);
  if (r && target < HW_CURRENT_MAX_TARGET) r->target_value = target;
}

uint16_t HW_GetCurrentTargetValue(uint8_t location, uint8_t channel) {
  const CurrentRegulation* r = find(location, channel);
  return r ? r->target_value : 0u;
}

void HW_SetTargetCurrent(uint16_t fct_id, uint16_t target) {
  if (GET_ECU_LOCATION(fct_id) != ECU_Instance) return;
  for (uint8_t i = 0; i < HW_NumOfCurrentRegulation && i < HW_CURRENT_REGULATIONS; ++i) {
    CurrentRegulation& r = HW_CurrentRegulation[i];
    if (GET_ECU_LOCATION(r.function) == ECU_Instance && (r.function & FUNCTION_NUMBER) == (fct_id & FUNCTION_NUMBER)) {
      r.target_value = target;
      return;
    }
  }
}

void HW_CurrentRegulationError(uint16_t function, uint16_t target, uint16_t current, uint8_t state) {
  if (state)
    Printf("\r\nCurrent reg(Fct %u) current not reached: %u / %u", unsigned(function), unsigned(current),
           unsigned(target));
  else
    Printf("\r\nCurrent reg(Fct %u) no error", unsigned(function));
}

void HW_UpdateOutputCurrent(void) {
  if (ISO_Application.Active_OpMode > OP_MODE_NORMAL || HW_GetHardwareInitializationState() != 1u) return;
  for (uint8_t ch = 1; ch <= HW_CHANNELS; ++ch) {
    OutputChannel& o = HW_OutChannel[ch - 1u];
    if (!o.PortDef || (o.PortDef & PORT_TYPE) == PORT_TYPE_CURRENT_OUT) continue;
    const HW_ChannelAccess* row = HW_LocalOutputRow(ch);
    uint32_t code = 0xFFFFFFFFu;
    if (row && row->Func) {
      if (o.StatusState & 0x80u)
        code = convert_contact2portpin(row->Conn, row->Pin, e_connector_func_ai_cs_ext);
      else
        code = convert_contact2portpin(row->Conn, row->Pin, e_connector_func_ai_cs_int);
    }
    const int32_t v = code == 0xFFFFFFFFu ? 0 : get_adc(code);
    o.CurrentValue = v > 0 ? uint16_t(v) : 0u;
  }
}

// One step down of the board's supply failure every 50 ms: the fault table
// gives Supply_PowerFail a set level of 0 and steps of 0, so a failure set
// by the board is reset at the next step once it is no longer set again
// (its group's sons, the supply rails, are then judged again).
void HW_MonitoringSupply(void) { (void)Fault_StepDown(&Fault__Supply_PowerFail); }

// ------------------------------------------------------------ over-current of inputs
namespace {
bool namur_or_4_20(uint16_t port) { return (port & 0x0700u) == 0x0700u; }
} // namespace

void HW_DetectOverCurrentChannel(uint32_t error) {
  if ((error & 0xFFu) != HW_OVERCURRENT_ERROR_CODE) return;
  uint8_t connector = uint8_t((error >> 24) & 0x0Fu);
  if (connector == 0u) connector = 1u; // connector B
  if (connector > 2u) return;
  const uint8_t contact = uint8_t(error >> 16);
  if (contact >= HW_Connector[connector]) return;
  const uint8_t ch = HW_GetInputChannel(connector, contact);
  if (ch < 1u || ch > HW_CHANNELS) return;
  InputChannel& c = HW_InpChannel[ch - 1u];
  if (namur_or_4_20(c.PortDef)) c.error = uint8_t(c.error | HW_OVERCURRENT_DETECTED);
}

void HW_ResetLocalOverCurrent(uint8_t channel) {
  if (channel >= HW_CHANNELS) return;
  InputChannel& c = HW_InpChannel[channel];
  if ((c.error & HW_OVERCURRENT_MASK) != HW_OVERCURRENT_DETECTED) return;
  c.error = uint8_t(c.error & ~HW_OVERCURRENT_MASK);
  const HW_ChannelAccess* r = HW_LocalInputRow(uint8_t(channel + 1u));
  if (!r || !namur_or_4_20(c.PortDef)) return;
  const uint8_t mode = (c.PortDef & PORT_SUB_TYPE) == PORT_AI_NAMUR ? 1u : 0u;
  (void)config_module_contact(r->Conn, r->Pin, mode);
  (void)init_adc_channel(convert_contact2portpin(r->Conn, r->Pin, e_connector_func_ai));
}

uint16_t HW_GetNextOverCurrentDetected(uint16_t position) {
  uint8_t slot = uint8_t(position >> 8);
  uint8_t ch = uint8_t(position & 0xFFu);
  if (slot == 0xFFu) slot = 0, ch = 0; // the first call (0xFFFF) starts before channel 1
  for (; slot < ECU_LOCATION_EXTERNAL; ++slot, ch = 0) {
    for (uint8_t c = uint8_t(ch + 1u); c <= HW_CHANNELS; ++c) {
      const InputChannel& img = slot == 0u ? HW_InpChannel[c - 1u] : HW_PartnerInpChannel[slot][c - 1u];
      if ((img.error & HW_OVERCURRENT_MASK) == HW_OVERCURRENT_DETECTED) return uint16_t(slot << 8 | c);
    }
  }
  return 0xFFFFu;
}

void HW_EmitOverCurrentError(void) {
  if (!(WORKING_SET == 1u && MASTER_ECU == 0u)) return;
  for (uint8_t ch = 1; ch <= HW_CHANNELS; ++ch) {
    const InputChannel& c = HW_InpChannel[ch - 1u];
    if ((c.error & HW_OVERCURRENT_MASK) != HW_OVERCURRENT_DETECTED) continue;
    uint8_t value = c.error;
    (void)HW_EmitDataExchange(0, HW_OP_EMIT_DATA, HW_UNSIGNED_8_BITS_DATA_FORMAT, ch, &value);
  }
}

// ------------------------------------------------------------ over-current of high-side outputs
void HW_DetectOutputOverCurrent(uint8_t instance, uint16_t error_data) {
  const uint8_t connector = uint8_t(error_data >> 8), contact = uint8_t(error_data);
  if (connector > 2u || contact < 1u || contact > HW_Connector[connector]) return;
  if (MASTER_ECU == 1u) {
    const uint8_t type = instance == 255u ? ISO_Application.ECU_Type : HW_GetPartnerType(instance);
    if (type == 12u && error_data == 0x0120u) HW_DiagDisplayMessageBox(6, uint32_t(instance) << 16 | error_data);
  } else if (WORKING_SET == 1u) {
    uint16_t value = error_data;
    (void)HW_EmitDataExchange(0, HW_OP_EMIT_DATA, HW_UNSIGNED_16_BITS_DATA_FORMAT, HW_OVERCURRENT_HS_OUTPUT_ERROR,
                              &value);
  }
  HW_HighSideOutputOverCurrent(instance, error_data);
}

void HW_HighSideOutputOverCurrent(uint8_t, uint16_t) {}
