// Working-set I/O exchange of the hardware layer: a master lends the pins
// of its I/O-module members. The master sends each member its profile
// identifier (0xC0), its configuration file (0xC3, 7752 bytes by transport
// protocol) and the output frames 0xE0 (static states) and 0xE1 (PWM
// values and current targets); a member asks for the identifier (0xC1) and
// the file (0xC3 request), stores the file in its configuration ring,
// installs it as its external function table and reports its inputs with
// 0xE8 (static), 0xE9 (frequency) and 0xEA (analog); a trigger output in
// 0xE0 switches the member's distance sensor on that channel
// (CL_DistControl). Both exchange single data items with 0xC2. The master checks the working-set topology against
// the device list every 10 s once a member reported its device type.
// Contexts: senders and the member's state machine run in the hardware
// task, receivers in the process task. The partner images and the moment
// each member's input frame last came are shared without a lock
// (single-word fields); the output receivers take resource
// 13 (HW_OUTPUT_LOCK) around the image writes and the pin update.
#include "CL_HardExchange.h"
#include "CL_Partners.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_DistControl.h"
#include "CL_Fault.h"
#include "CL_HardwareHooks.h"
#include "CL_HwCurrent.h"
#include "CL_Memory.h"
#include "CL_MsgPool.h"
#include "CL_PoolScaling.h"
#include "CL_Prom.h"
#include "CL_Ring.h"
#include "CL_Service.h"
#include "CL_TpManager.h"
#include "CL_WorkingSet.h"
#include "time_base.h"
#include "cmx_checked_locks.h"
#include "cmx_mem.h"
#include "stm32f427.h" // CALLER_ADDRESS

ExtConfig HW_ExtConfig;
uint8_t HW_PreviousStaticMsg[HW_LOCATIONS][8];
uint8_t HW_PreviousPWMMsg[HW_LOCATIONS][3][8];
uint8_t HW_CheckTopology;
uint32_t HW_StoredConfigId;
uint8_t PROC_ConfigInProgress;
uint8_t PROC_EcuId;
uint8_t PROC_SectionId;

namespace {

uint8_t g_data_mask_scaling = 0xFFu;
uint32_t g_data_mask_offsets = 0xFFFFFFFFu;

bool member() { return WORKING_SET == 1u && MASTER_ECU == 0u; }
bool master() { return WORKING_SET == 1u && MASTER_ECU == 1u; }
bool normal_mode() { return ISO_Application.Active_OpMode == OP_MODE_NORMAL; }

void release(uint8_t* b) { k_mem_fb_release_s(&MSG_POOL, b); }

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The connected partner of a working-set instance, null otherwise.
_Partner* connected_at(uint8_t instance) {
  if (instance >= HW_LOCATIONS) return nullptr;
  _Partner* p = ADRMG_GetPartnerAddressByInstance(instance);
  return p && p->PartnerState == PARTNER_CONNECTED ? p : nullptr;
}

// The sender's working-set location for a receiver, 255 when it is not a
// connected partner with a slot.
uint8_t sender_location(uint8_t partner) {
  if (partner >= ADRMG_MAX_PARTNERS || !ADRMG_IsPartnerConnected(partner)) return 255;
  const uint8_t loc = ADRMG_GetPartnerInstance(partner);
  return loc < ECU_LOCATION_EXTERNAL && HW_PartnerIndex[loc] < ECU_LOCATION_EXTERNAL ? loc : 255u;
}

} // namespace

void HW_InitializeExchangeState(void) {
  memset(&HW_ExtConfig, 0, sizeof HW_ExtConfig);
  memset(HW_PreviousStaticMsg, 0, sizeof HW_PreviousStaticMsg);
  memset(HW_PreviousPWMMsg, 0, sizeof HW_PreviousPWMMsg);
  HW_CheckTopology = 0;
  HW_StoredConfigId = 0;
  g_data_mask_scaling = 0xFFu;
  g_data_mask_offsets = 0xFFFFFFFFu;
}

// ------------------------------------------------------------ one command frame
uint8_t HW_SendStateToPartner(uint8_t instance, const uint8_t* data) {
  if (!data || ISO_Application.SA_Value == ISOBUS_ADDRESS_NULL) return 1;
  const _Partner* p = connected_at(instance);
  if (!p) return 2;
  if (HW_PartnerIndex[instance] >= ECU_LOCATION_EXTERNAL) return 3;
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return 4;
  memset(b->data, 0, CL_MSG_SIZE);
  _iso_frame& f = b->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = p->Address;
  f.PDU_Format = uint8_t(CL_PROPRIETARY_A_PGN >> 8);
  f.Priority = 7;
  f.EDP_DP = 0;
  f.dlc = 8;
  f.Entry_info = 0;
  f.Bus_ID = p->BusID;
  f.msg_type = EXTERNAL_MESSAGE;
  memcpy(f._data, data, 8);
  const uint32_t env = CL_ExtFrameFaultWord(b->data);
  const uint8_t r = BRIDGE_SendMesgToTask(b->data);
  if (r != 0u) {
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, CALLER_ADDRESS(), env);
    release(b->data);
  }
  return r;
}

// ------------------------------------------------------------ output frames (master)
uint8_t HW_SendStaticOutputStatesMessage(uint8_t instance) {
  if (instance >= ECU_LOCATION_EXTERNAL || !normal_mode()) return 0;
  const uint8_t type = HW_GetPartnerOutputType(instance);
  if (type != 12u && type != 18u && type != 19u) return 0;
  uint8_t d[8] = {WS_CMD_OUTPUT_STATES, 0, 0, 0, 0, 0, 0, 0xFF};
  for (uint8_t n = 1; n <= HW_CHANNELS; ++n) {
    const OutputChannel& o = HW_PartnerOutChannel[instance][n - 1u];
    const uint16_t t = uint16_t(o.PortDef & PORT_TYPE);
    if (!o.PortDef || (t != PORT_TYPE_STATIC_OUT && t != PORT_TYPE_DC_TRIG_OUT)) continue;
    if (o.Data & 1u) d[1 + (n - 1u) / 8u] = uint8_t(d[1 + (n - 1u) / 8u] | 1u << ((n - 1u) % 8u));
  }
  if (memcmp(d, HW_PreviousStaticMsg[instance], 8) == 0 && HW_StaticMsgAge[instance] < 4u) return 0;
  if (HW_SendStateToPartner(instance, d) != 0u) return 0;
  memcpy(HW_PreviousStaticMsg[instance], d, 8);
  HW_StaticMsgAge[instance] = 0;
  return 1;
}

uint8_t HW_SendPWMOutputValueMessage(uint8_t instance, uint8_t position) {
  if (instance >= ECU_LOCATION_EXTERNAL || position >= HW_POUTPUT_CHANNELS || !normal_mode()) return 0;
  const uint8_t group = uint8_t(position / 3u);
  uint8_t d[8] = {WS_CMD_PWM_OUTPUTS, position, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (uint8_t k = 0; k < 3u; ++k) {
    const uint8_t pos = uint8_t(position + k);
    if (pos >= HW_POUTPUT_CHANNELS) break;
    const uint8_t ch = HW_pOutputArray[instance][pos];
    if (ch >= HW_CHANNELS) continue;
    const OutputChannel& o = HW_PartnerOutChannel[instance][ch];
    uint16_t v = o.Data;
    if ((o.PortDef & PORT_TYPE) == PORT_TYPE_CURRENT_OUT)
      v = uint16_t((v & 0x8000u) | (HW_GetCurrentTargetValue(instance, uint8_t(ch + 1u)) & 0x7FFFu));
    if (o.InjectCtrl & HW_INJECTION_ACTIVE) v = uint16_t((o.InjectData & 0x7FFFu) | (o.Data & 0x8000u));
    put16(&d[2 + 2 * k], v);
  }
  if (memcmp(d, HW_PreviousPWMMsg[instance][group], 8) == 0 && HW_PWMMsgAge[group][instance] <= 3u) return 0;
  if (HW_SendStateToPartner(instance, d) != 0u) return 0;
  memcpy(HW_PreviousPWMMsg[instance][group], d, 8);
  HW_PWMMsgAge[group][instance] = 0;
  return 1;
}

// ------------------------------------------------------------ output frames (member)
namespace {

// The access bit of the sender: its ECU instance when it is our working-set
// master, else the main computer's location.
uint8_t sender_mask(uint8_t partner) {
  if (ADRMG_GetPartnerType(partner) == PARTNER_WORKING_SET_MASTER)
    return uint8_t(1u << (ADRMG_GetPartnerInstance(partner) & 7u));
  return 1u;
}

} // namespace

void HW_WriteOutputChannelsFromWS(const uint8_t* data, uint8_t partner, uint8_t clear) {
  if (!data || !member() || partner >= ADRMG_MAX_PARTNERS || !ADRMG_IsPartnerConnected(partner)) return;
  if (HW_GetHardwareInitializationState() != 1u) return;
  const uint8_t mask = sender_mask(partner);
  ResourceGuard lock(HW_OUTPUT_LOCK);
  for (uint8_t n = 1; n <= HW_CHANNELS; ++n) {
    OutputChannel& o = HW_OutChannel[n - 1u];
    if (!o.PortDef || !(o.AccessRight & mask)) continue;
    const uint16_t t = uint16_t(o.PortDef & PORT_TYPE);
    if (t != PORT_TYPE_STATIC_OUT && t != PORT_TYPE_DC_TRIG_OUT) continue;
    const bool set = clear != 255u && ((data[1 + (n - 1u) / 8u] >> ((n - 1u) % 8u)) & 1u);
    const uint16_t was = o.Data;
    o.Data = set ? uint16_t(o.Data | mask) : uint16_t(o.Data & ~mask);
    o.DataAge = 0;
    // A trigger output starts its distance sensor when its value leaves 0
    // and stops it when the value comes back to 0.
    if (t == PORT_TYPE_DC_TRIG_OUT && (was == 0u) != (o.Data == 0u))
      DC_SetDistanceControl(uint8_t(__builtin_ctz(mask)), n, o.Data != 0u ? 1u : 0u);
  }
  HW_UpdateOutputs(0);
}

void HW_WritePWMOutputChannelsFromWS(const uint8_t* data, uint8_t partner) {
  if (!data || !member() || partner >= ADRMG_MAX_PARTNERS || !ADRMG_IsPartnerConnected(partner)) return;
  if (ADRMG_GetPartnerType(partner) != PARTNER_WORKING_SET_MASTER) return;
  if (HW_GetHardwareInitializationState() != 1u) return;
  const uint8_t mask = sender_mask(partner);
  const uint8_t loc = uint8_t(ADRMG_GetPartnerInstance(partner) & 7u);
  const uint8_t first = data[1];
  ResourceGuard lock(HW_OUTPUT_LOCK);
  for (uint8_t k = 0; k < 3u; ++k) {
    const uint8_t pos = uint8_t(first + k);
    if (pos >= HW_POUTPUT_CHANNELS) break;
    const uint8_t ch = HW_pOutputArray[loc][pos];
    if (ch == HW_LIST_EMPTY) break;
    if (ch >= HW_CHANNELS) continue;
    OutputChannel& o = HW_OutChannel[ch];
    if (!(o.AccessRight & mask)) continue;
    const uint16_t v = le16(&data[2 + 2 * k]);
    if ((o.PortDef & PORT_TYPE) == PORT_TYPE_PWM_OUT) {
      o.Data = v;
    } else if ((o.PortDef & PORT_TYPE) == PORT_TYPE_CURRENT_OUT) {
      o.Data = uint16_t((o.Data & 0x7FFFu) | (v & 0x8000u));
      HW_SetCurrentTargetValue(ECU_Instance, uint8_t(ch + 1u), uint16_t(v & 0x7FFFu));
    } else {
      continue;
    }
    o.DataAge = 0;
  }
  HW_UpdateOutputs(0);
}

// ------------------------------------------------------------ input frames (member)
uint8_t HW_SendStaticInputStatesMessage(uint8_t instance) {
  if (instance >= ECU_LOCATION_EXTERNAL || !normal_mode()) return 0;
  uint8_t d[8];
  memset(d, 0xFF, sizeof d);
  d[0] = WS_CMD_STATIC_INPUTS;
  const uint8_t n = HW_IOCounter[instance].sInput;
  if (n == 0u) return 0;
  for (uint8_t i = 0; i < n && i < HW_SINPUT_CHANNELS; ++i) {
    if (i % 8u == 0u) d[1 + i / 8u] = 0;
    const uint8_t ch = HW_sInputArray[instance][i];
    if (ch < HW_CHANNELS && HW_InpChannel[ch].Data.dValue == 1u) d[1 + i / 8u] |= uint8_t(1u << (i % 8u));
  }
  return HW_SendStateToPartner(instance, d) == 0u ? 1u : 0u;
}

uint8_t HW_SendDigitalInputValueMessage(uint8_t instance, uint8_t position) {
  if (instance >= ECU_LOCATION_EXTERNAL || position >= HW_DINPUT_CHANNELS || !normal_mode()) return 0;
  uint8_t d[8];
  memset(d, 0xFF, sizeof d);
  d[0] = WS_CMD_DIGITAL_INPUTS;
  d[1] = position;
  const uint8_t ch = HW_dInputArray[instance][position];
  if (ch < HW_CHANNELS && (HW_InpChannel[ch].PortDef & PORT_TYPE) == PORT_TYPE_FREQ_IN) {
    Frequency& f = HW_InpChannel[ch].Data.Digital;
    uint32_t bits;
    memcpy(&bits, &f.fFreq, 4);
    if (f.Count < 0x00FFFFFFu) {
      put16(&d[2], uint16_t(f.Count));
      put32(&d[4], bits);
      f.Count = 0;
    } else {
      put32(&d[2], bits); // bytes 6-7 stay 0xFF; the count is kept
    }
  }
  return HW_SendStateToPartner(instance, d) == 0u ? 1u : 0u;
}

namespace {
bool analog_listed(uint16_t port) {
  const uint16_t t = uint16_t(port & PORT_TYPE);
  return t == PORT_TYPE_ANA_UNI_IN || (t == PORT_TYPE_ANA_CON_IN && (port & PORT_SUB_TYPE) == PORT_AI_STANDARD);
}
} // namespace

uint8_t HW_SendAnalogInputValuesMessage(uint8_t instance, uint8_t position) {
  if (instance >= ECU_LOCATION_EXTERNAL || position >= HW_AINPUT_CHANNELS || !normal_mode()) return 0;
  uint8_t d[8];
  memset(d, 0xFF, sizeof d);
  d[0] = WS_CMD_ANALOG_INPUTS;
  d[1] = position;
  for (uint8_t k = 0; k < 3u; ++k) {
    const uint8_t pos = uint8_t(position + k);
    if (pos >= HW_AINPUT_CHANNELS) break;
    const uint8_t ch = HW_aInputArray[instance][pos];
    if (ch < HW_CHANNELS && analog_listed(HW_InpChannel[ch].PortDef))
      put16(&d[2 + 2 * k], HW_InpChannel[ch].Data.dValue);
  }
  return HW_SendStateToPartner(instance, d) == 0u ? 1u : 0u;
}

// ------------------------------------------------------------ input frames (master)
namespace {
uint32_t heard_ms[HW_LOCATIONS]; // when each member's input frame last came (0: never)
void heard(uint8_t loc) {
  const uint32_t now = time_ms();
  heard_ms[loc] = now ? now : 1u;
}
} // namespace

void HW_WriteStaticInputFromWS(const uint8_t* data, uint8_t partner) {
  const uint8_t loc = data && master() ? sender_location(partner) : 255u;
  if (loc == 255u) return;
  heard(loc);
  const uint8_t slot = HW_PartnerIndex[loc];
  for (uint8_t i = 0; i < HW_IOCounter[loc].sInput && i < HW_SINPUT_CHANNELS; ++i) {
    const uint8_t ch = HW_sInputArray[loc][i];
    if (ch >= HW_CHANNELS) continue;
    InputChannel& img = HW_PartnerInpChannel[slot][ch];
    img.Data.dValue = uint16_t((data[1 + i / 8u] >> (i % 8u)) & 1u);
    img.DataAge = 0;
  }
}

// Two forms: while the member's count is below 0x00FFFFFF, bytes 2-3 the
// pulses since its last frame and 4-7 the frequency; from then on bytes
// 2-5 the frequency and 6-7 0xFF (the count stays with the member). Bytes
// 6-7 0xFF are the high half of a NaN in the first form, which no
// frequency is, so they mark the second form; a frequency that is NaN
// (a position without a channel: all 0xFF) is not taken.
void HW_WriteDigitalInputFromWS(const uint8_t* data, uint8_t partner) {
  const uint8_t loc = data && master() ? sender_location(partner) : 255u;
  if (loc == 255u) return;
  heard(loc);
  if (data[1] >= HW_DINPUT_CHANNELS) return;
  const uint8_t ch = HW_dInputArray[loc][data[1]];
  if (ch >= HW_CHANNELS) return;
  const bool long_count = data[6] == 0xFFu && data[7] == 0xFFu;
  const uint32_t bits = long_count ? le32(&data[2]) : le32(&data[4]);
  float freq;
  memcpy(&freq, &bits, 4);
  if (freq != freq) return;
  Frequency& f = HW_PartnerInpChannel[HW_PartnerIndex[loc]][ch].Data.Digital;
  if (!long_count) f.Count += le16(&data[2]);
  f.fFreq = freq;
  HW_PartnerInpChannel[HW_PartnerIndex[loc]][ch].DataAge = 0;
}

void HW_WriteAnalogInputFromWS(const uint8_t* data, uint8_t partner) {
  const uint8_t loc = data && master() ? sender_location(partner) : 255u;
  if (loc == 255u) return;
  heard(loc);
  const uint8_t slot = HW_PartnerIndex[loc];
  for (uint8_t k = 0; k < 3u; ++k) {
    const uint32_t pos = uint32_t(data[1]) + k;
    if (pos >= HW_AINPUT_CHANNELS) break;
    const uint8_t ch = HW_aInputArray[loc][pos];
    if (ch >= HW_CHANNELS) continue;
    InputChannel& img = HW_PartnerInpChannel[slot][ch];
    if (!analog_listed(img.PortDef)) continue;
    img.Data.dValue = le16(&data[2 + 2 * k]);
    img.DataAge = 0;
  }
}

// ------------------------------------------------------------ data-exchange items
uint8_t HW_CheckIdentifierValidity(uint16_t identifier) { return identifier >= 1u && identifier <= 0xFFFEu; }
uint8_t HW_CheckFormatValidity(uint8_t format) { return (format & 0x7Fu) < 9u; }

uint8_t HW_EmitDataExchange(uint8_t instance, uint8_t operation, uint8_t format, uint16_t identifier,
                            const void* value) {
  if (instance >= HW_LOCATIONS || HW_PartnerIndex[instance] >= ECU_LOCATION_EXTERNAL || !value) return 0;
  const _Partner* p = connected_at(instance);
  const uint8_t kind = uint8_t(format & 0x3Fu);
  if (!p || !HW_CheckIdentifierValidity(identifier) || !HW_CheckFormatValidity(format) ||
      kind == HW_ERROR_INFORMATION_DATA_FORMAT || kind >= 9u || operation > 3u)
    return 0;
  if (kind == HW_STRING_DATA_FORMAT && operation != HW_OP_EMIT_DATA) return 0;
  const uint8_t op_format = uint8_t(operation << 6 | kind);
  if (kind == HW_STRING_DATA_FORMAT) {
    const char* s = static_cast<const char*>(value);
    size_t len = strlen(s);
    if (len > 255u) len = 255u;
    if (len >= 4u) {
      const uint32_t size = uint32_t(len) + 5u;
      const uint16_t h = MEM_AllocMemory(size);
      uint8_t* m = h ? MEM_GetMemoryBasePointer(h) : nullptr;
      if (!m) {
        if (h) (void)MEM_ReleaseMemory(h);
        return 0;
      }
      m[0] = WS_CMD_HARDWARE_DATA;
      m[1] = op_format;
      put16(&m[2], identifier);
      m[4] = uint8_t(len);
      memcpy(&m[5], s, len);
      if (TPMG_SendFile(CL_PROPRIETARY_A_PGN, p->Address, p->BusID, size, nullptr, h, TP_SERVICE_UNDEFINED) == 0u) {
        (void)MEM_ReleaseMemory(h);
        return 0;
      }
      return 1;
    }
  }
  uint8_t d[8] = {
      WS_CMD_HARDWARE_DATA, op_format, uint8_t(identifier), uint8_t(identifier >> 8), 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t* v = static_cast<const uint8_t*>(value);
  switch (kind) {
  case HW_BOOLEAN_DATA_FORMAT:
    d[4] = (format & HW_FORMAT_INVERT) ? uint8_t(v[0] ? 0u : 1u) : v[0];
    break;
  case HW_UNSIGNED_8_BITS_DATA_FORMAT:
    d[4] = v[0];
    break;
  case HW_UNSIGNED_16_BITS_DATA_FORMAT:
    memcpy(&d[4], v, 2);
    break;
  case HW_STRING_DATA_FORMAT: {
    const char* s = static_cast<const char*>(value);
    const size_t len = strlen(s);
    d[4] = uint8_t(len);
    d[5] = d[6] = d[7] = 0;
    memcpy(&d[5], s, len);
    break;
  }
  default:
    memcpy(&d[4], v, 4);
    break; // repetition, signed and unsigned 32 bits, float
  }
  return HW_SendStateToPartner(instance, d) == 0u ? 1u : 0u;
}

__attribute__((weak)) void UI_ReceiveWSDataExchangeMessage(uint8_t, const uint8_t*) {}

void HW_ReceiveExchangeDataMessage(const uint8_t* data, uint8_t partner) {
  if (!data || data[0] != WS_CMD_HARDWARE_DATA || partner >= ADRMG_MAX_PARTNERS || !ADRMG_IsPartnerConnected(partner))
    return;
  const uint16_t id = le16(&data[2]);
  if (id & HW_APPLICATION_IDENTIFIER) {
    UI_ReceiveWSDataExchangeMessage(partner, data);
    return;
  }
  if (data[1] >= 64u) return; // only emitted data is acted on
  const uint8_t loc = ADRMG_GetPartnerInstance(partner);
  const bool from_master = ADRMG_GetPartnerType(partner) == PARTNER_WORKING_SET_MASTER;
  if (id >= 1u && id <= HW_CHANNELS) {
    const uint8_t state = data[4];
    if (master() && loc < ECU_LOCATION_EXTERNAL && HW_PartnerIndex[loc] < ECU_LOCATION_EXTERNAL) {
      InputChannel& img = HW_PartnerInpChannel[HW_PartnerIndex[loc]][id - 1u];
      if ((state & 1u) && !(img.error & 1u))
        img.error = uint8_t((img.error & ~HW_OVERCURRENT_MASK) | (state & HW_OVERCURRENT_MASK));
    } else if (member() && from_master) {
      InputChannel& img = HW_InpChannel[id - 1u];
      if (state != img.error) {
        if (state == 0u) HW_ResetLocalOverCurrent(uint8_t(id - 1u));
        img.error = state;
      }
    }
    return;
  }
  switch (id) {
  case HW_OVERCURRENT_HS_OUTPUT_ERROR:
    if (master()) HW_DetectOutputOverCurrent(loc, le16(&data[4]));
    break;
  case HW_DATA_MASK_SCALING_VALUE:
    if (master() && data[4] == 0xFFu) {
      const uint8_t scale = OP_GetScaleFactor(0);
      (void)HW_EmitDataExchange(loc, HW_OP_EMIT_DATA, HW_UNSIGNED_8_BITS_DATA_FORMAT, id, &scale);
    } else if (member() && from_master) {
      g_data_mask_scaling = data[4];
    }
    break;
  case HW_DATA_MASK_OFFSET_VALUES:
    if (master() && le32(&data[4]) == 0xFFFFFFFFu) {
      // The default pool's data-mask offsets: x in the high half, y in the low.
      uint16_t scale = 0, x = 0, y = 0;
      OP_DefaultPoolResizingCommand(&scale, &x, &y);
      const uint32_t offsets = uint32_t(x) << 16 | y;
      (void)HW_EmitDataExchange(loc, HW_OP_EMIT_DATA, HW_UNSIGNED_32_BITS_DATA_FORMAT, id, &offsets);
    } else if (member() && from_master) {
      g_data_mask_offsets = le32(&data[4]);
    }
    break;
  default:
    break;
  }
}

// ------------------------------------------------------------ profile identifier and configuration (member)
uint8_t HW_RequestProfileIdentifier(void) {
  if (!member()) return 0;
  const uint8_t d[8] = {WS_CMD_PROFILE_ID_REQUEST, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Printf("\r\nRequest Config ID");
  return HW_SendStateToPartner(0, d) == 0u ? 1u : 0u;
}

void HW_ReceiveProfileIdentifier(uint8_t partner, const uint8_t* block) {
  if (!block || !member() || ADRMG_GetPartnerType(partner) != PARTNER_WORKING_SET_MASTER ||
      !ADRMG_IsPartnerConnected(partner))
    return;
  const uint8_t* d = reinterpret_cast<const CMXBlock*>(block)->ISO_msg._data;
  HW_ConfigId = le32(&d[1]);
  if (d[5] == 0xFFu && d[6] == 0xFFu && d[7] == 0xFFu) {
    HW_ExtFunctionState = HW_EXT_NONE;
    return;
  }
  Printf("\r\nReceive Config ID = 0x%x", unsigned(HW_ConfigId));
  HW_ExtFunctionState = HW_EXT_ID_RECEIVED;
}

uint8_t HW_RequestConfiguration(uint32_t identifier) {
  if (!member()) return 0;
  uint8_t d[8] = {WS_CMD_CONFIGURATION, HW_EXT_CONFIG_VERSION, 0xFF, 0xFF, 0, 0, 0, 0};
  put32(&d[4], identifier);
  Printf("\r\nRequest Configuration");
  return HW_SendStateToPartner(0, d) == 0u ? 1u : 0u;
}

namespace {

bool g_received_unchanged; // the file received is the table in use

// Command, version, length and CRC-16 of a file image (read in place: the
// file is too large for a task's stack).
bool file_valid(const uint8_t* f) {
  return f[0] == WS_CMD_CONFIGURATION && f[1] == HW_EXT_CONFIG_VERSION && le16(&f[4]) == HW_EXT_CONFIG_LENGTH &&
         CRC16_CalculateChecksum(f + 4, HW_EXT_CONFIG_LENGTH, 0) == le16(&f[2]);
}
bool config_valid(const ExtConfig& c) { return file_valid(reinterpret_cast<const uint8_t*>(&c)); }

void install(void) {
  HW_NumOfExtFunctions =
      HW_ExtConfig.NumFunctions > FUNCTION_TABLE_MAX ? uint16_t(FUNCTION_TABLE_MAX) : HW_ExtConfig.NumFunctions;
  HW_pExtFunctions = HW_ExtConfig.arFunction;
}

} // namespace

void HW_InitializeExternalConfiguration(void) {
  HW_ExtFunctionState = HW_EXT_IDLE;
  HW_RequestTimeout = 0;
  uint8_t id[4] = {0, 0, 0, 0};
  if (PROM_ReadNVData(HW_CONFIG_ID_ADDRESS, 4, id) == 0) HW_StoredConfigId = le32(id);
  HW_ExtFctRingBuffer = RING_InitializeMemory(RING_MGT_IN_FRAM, HW_EXT_RING_OFFSET, RING_EMPTY_CONFIG, 0,
                                              HW_EXT_RING_FIRST_SECTOR, HW_EXT_RING_SECTORS);
  const int32_t size = HW_ExtFctRingBuffer == RING_NO_RING ? -1 : RING_GetDataSize(HW_ExtFctRingBuffer);
  if (size >= int32_t(HW_EXT_CONFIG_RECORD) &&
      RING_ReadData(HW_ExtFctRingBuffer, uint32_t(size) - HW_EXT_CONFIG_RECORD, HW_EXT_CONFIG_SIZE,
                    reinterpret_cast<uint8_t*>(&HW_ExtConfig), HW_Slot, uint8_t(HW_CONFIG_LOADED_EVENT),
                    PROM_NO_RESOURCE) == 1u) {
    HW_ExtFunctionState = HW_EXT_READING;
    return;
  }
  HW_ExtFunctionState = HW_EXT_NOTHING_STORED;
}

void HW_LoadStoredExternalConfiguration(void) {
  if (HW_ExtFunctionState != HW_EXT_READING) return;
  if (config_valid(HW_ExtConfig)) {
    install();
    HW_ExtFunctionState = HW_EXT_STORED_VALID;
  } else {
    HW_ExtFunctionState = HW_EXT_NOTHING_STORED;
  }
}

void HW_ManageExternalConfiguration(void) {
  if (!member()) return;
  // Without a complete working set (the master lost): ask again once it is
  // back; a stored file being read finishes first.
  if (ISO_Application.WS_State != WS_MNG_COMPLETE_SYSTEM) {
    if (HW_ExtFunctionState != HW_EXT_READING) {
      HW_ExtFunctionState = HW_EXT_NOTHING_STORED;
      HW_RequestTimeout = 0;
    }
    return;
  }
  switch (HW_ExtFunctionState) {
  case HW_EXT_STORED_VALID:
  case HW_EXT_NOTHING_STORED:
    HW_RequestTimeout = HW_RequestTimeout > 100u ? uint16_t(HW_RequestTimeout - 100u) : 0u;
    if (HW_RequestTimeout == 0u) {
      (void)HW_RequestProfileIdentifier();
      HW_RequestTimeout = HW_PROFILE_REQUEST_MS;
    }
    break;
  case HW_EXT_ID_RECEIVED:
    // The stored file serves only when one was read and its identifier is
    // the master's (a file that places no function on this member serves
    // too: asking again would restart the member for ever). An identifier
    // of 0 names no configuration: the master's may have changed under it.
    if (HW_ConfigId != HW_NO_CONFIG_ID && HW_StoredConfigId == HW_ConfigId && HW_pExtFunctions) {
      HW_ExtFunctionState = HW_EXT_INITIALISED;
      HW_InitializeHardware(1);
    } else {
      HW_RequestTimeout = HW_CONFIG_REQUEST_MS;
      HW_ExtFunctionState = HW_EXT_REQUESTED;
      (void)HW_RequestConfiguration(HW_ConfigId);
    }
    break;
  case HW_EXT_REQUESTED:
    HW_RequestTimeout = HW_RequestTimeout > 100u ? uint16_t(HW_RequestTimeout - 100u) : 0u;
    if (HW_RequestTimeout == 0u) {
      (void)HW_RequestConfiguration(HW_ConfigId);
      HW_RequestTimeout = HW_CONFIG_REQUEST_MS;
    }
    break;
  case HW_EXT_RECEIVED:
    // The file installed already came again (a master without an
    // identifier, back after a loss): taken again as a stored one is.
    if (g_received_unchanged) {
      g_received_unchanged = false;
      HW_ExtFunctionState = HW_EXT_INITIALISED;
      HW_InitializeHardware(1);
    } else if (!(HW_ConfigInitialized & HW_INIT_EXT_FCT) && HW_pExtFunctions && HW_NumOfExtFunctions) {
      HW_ExtFunctionState = HW_EXT_INITIALISED;
      HW_InitializeHardware(1);
    } else {
      HW_ExtFunctionState = HW_EXT_IDLE;
      BRIDGE_InternRestartECU(HW_NEW_CONFIG_RESTART_MS, 8, "New hardware config received ");
    }
    break;
  default:
    break;
  }
}

void HW_ReceiveConfigurationFromMaster(uint8_t* notice) {
  if (!notice || !member()) return;
  const _TP_achieved& t = reinterpret_cast<CMXBlock*>(notice)->int_msg.msg.TP_achieved;
  if (t.service_ID >= ADRMG_MAX_PARTNERS || ADRMG_GetPartnerType(t.service_ID) != PARTNER_WORKING_SET_MASTER ||
      t.file_size != HW_EXT_CONFIG_SIZE || t.handle == 0u)
    return;
  const uint8_t* file = MEM_GetMemoryBasePointer(t.handle);
  if (!file) return;
  if (!file_valid(file)) {
    Printf("\r\nExternal HW config rejected");
    return;
  }
  const bool installed = HW_ConfigInitialized & HW_INIT_EXT_FCT;
  if (installed && memcmp(&HW_ExtConfig, file, HW_EXT_CONFIG_SIZE) == 0) {
    // The table in use: nothing new to store, no restart for it.
    Printf("\r\nExternal HW config unchanged");
    g_received_unchanged = true;
    HW_ExtFunctionState = HW_EXT_RECEIVED;
    return;
  }
  if (HW_ExtFctRingBuffer == RING_NO_RING) return;
  const uint16_t h = MEM_AllocMemory(HW_EXT_CONFIG_RECORD);
  uint8_t* rec = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!rec) {
    if (h) (void)MEM_ReleaseMemory(h);
    Printf("\r\nExternal HW config not stored");
    return;
  }
  memset(rec, 0, HW_EXT_CONFIG_RECORD);
  memcpy(rec, file, HW_EXT_CONFIG_SIZE);
  if (RING_AppendVirtualDataUsingSignaling(HW_ExtFctRingBuffer, HW_EXT_CONFIG_RECORD, h, PROM_NO_TASK, PROM_NO_EVENT,
                                           PROM_NO_EVENT, PROM_NO_RESOURCE) != 1u) {
    (void)MEM_ReleaseMemory(h);
    Printf("\r\nExternal HW config not stored");
    return;
  }
  if (!installed) { // a table in use stays as it is until the restart
    memcpy(&HW_ExtConfig, file, HW_EXT_CONFIG_SIZE);
    install();
  }
  Printf("\r\nStore the config ID = 0x%x", unsigned(HW_ConfigId));
  uint8_t id[4];
  put32(id, HW_ConfigId);
  (void)PROM_WriteNVData(HW_CONFIG_ID_ADDRESS, 4, id);
  HW_StoredConfigId = HW_ConfigId;
  HW_ExtFunctionState = HW_EXT_RECEIVED;
}

// ------------------------------------------------------------ configuration (master)
uint16_t HW_BuildConfigurationForSlave(uint8_t location) {
  ExtConfig& c = HW_ExtConfig;
  memset(&c, 0, sizeof c);
  if (location >= HW_LOCATIONS) return 0;
  c.IOCmd = WS_CMD_CONFIGURATION;
  c.IOVersion = HW_EXT_CONFIG_VERSION;
  c.Length = HW_EXT_CONFIG_LENGTH;
  c.IOsUsed = HW_IOCounter[location];
  c.IOsMax = IOCounter{HW_SINPUT_CHANNELS, HW_DINPUT_CHANNELS, HW_AINPUT_CHANNELS, HW_POUTPUT_CHANNELS};
  memcpy(c.sInpChannels, HW_sInputArray[location], sizeof c.sInpChannels);
  memcpy(c.dInpChannels, HW_dInputArray[location], sizeof c.dInpChannels);
  memcpy(c.aInpChannels, HW_aInputArray[location], sizeof c.aInpChannels);
  memcpy(c.pOutChannels, HW_pOutputArray[location], sizeof c.pOutChannels);
  const uint16_t n = HW_pAppFunctions ? (HW_NumOfAppFunctions > FUNCTION_TABLE_MAX ? uint16_t(FUNCTION_TABLE_MAX)
                                                                                   : HW_NumOfAppFunctions)
                                      : 0u;
  c.NumFunctions = n;
  if (n) memcpy(c.arFunction, HW_pAppFunctions, n * sizeof(FunctionConfig));
  c.CRC16 = CRC16_CalculateChecksum(reinterpret_cast<const uint8_t*>(&c) + 4, c.Length, 0);
  return c.CRC16;
}

void HW_SendConfigurationToSlave(uint8_t partner) {
  if (!master() || partner >= ADRMG_MAX_PARTNERS || ADRMG_GetPartnerType(partner) != PARTNER_WORKING_SET_MEMBER ||
      !ADRMG_IsPartnerConnected(partner) || PROC_ConfigInProgress != 0u)
    return;
  // A function table not yet initialised (this computer's hardware
  // initialisation comes once it runs normally): the member's lists are not
  // in place yet, and a member that stored a file without them under the
  // same identifier would keep it. The member asks again every 3 s.
  if (HW_pAppFunctions && HW_NumOfAppFunctions && HW_GetHardwareInitializationState() != 1u) return;
  Printf("\r\nEmit External Configuration to partner %u", unsigned(partner));
  const uint16_t h = MEM_AllocMemory(HW_EXT_CONFIG_SIZE);
  uint8_t* m = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!m) {
    if (h) (void)MEM_ReleaseMemory(h);
    return;
  }
  PROC_ConfigInProgress = 1;
  PROC_EcuId = partner;
  PROC_SectionId = 255;
  (void)HW_BuildConfigurationForSlave(ADRMG_GetPartnerInstance(partner));
  memcpy(m, &HW_ExtConfig, HW_EXT_CONFIG_SIZE);
  if (TPMG_SendFile(CL_PROPRIETARY_A_PGN, ADRMG_GetPartnerAddress(partner), ADRMG_GetPartnerBusIdentifier(partner),
                    HW_EXT_CONFIG_SIZE, nullptr, h, partner) == 0u) {
    (void)MEM_ReleaseMemory(h);
    PROC_ConfigInProgress = 0; // no completion notice will come
  }
}

// ------------------------------------------------------------ partner records and topology (master)
void HW_SetMemberDeviceType(uint8_t partner, uint8_t device_type, uint8_t module_type) {
  _Partner* p = ADRMG_GetPartnerAddressByIndex(partner);
  if (!p || partner >= ADRMG_PartnerTracked) return;
  p->device_type = device_type;
  p->module_type = module_type;
  HW_CheckTopology = 1;
}

namespace {
// The type a connected member reported (its partner record), 255 none.
uint8_t reported_type(uint8_t instance) {
  const _Partner* p = instance < HW_LOCATIONS ? connected_at(instance) : nullptr;
  return p ? p->device_type : 255u;
}
} // namespace

// A connected member that has not reported its type yet counts as the type
// the device list records for its location (0 there: not known).
uint8_t HW_GetPartnerType(uint8_t instance) {
  if (instance == ECU_Instance) return ISO_Application.ECU_Type;
  if (instance >= HW_LOCATIONS || !connected_at(instance)) return 255;
  const uint8_t reported = reported_type(instance);
  if (reported != 255u) return reported;
  const uint8_t recorded = HW_Platforms.devices[instance].device_type;
  return recorded && recorded != 255u ? recorded : 255u;
}

// A member whose board cannot tell its type (255: no readable manufacturer
// block) still carries the functions the master claimed on its pins with
// the topology's table (HW_GetDeviceType: the 40-channel family table for
// a type not recorded); its output frames follow that family's layout
// (type 12), so that the claimed functions are driven instead of left dead.
uint8_t HW_GetPartnerOutputType(uint8_t instance) {
  const uint8_t type = HW_GetPartnerType(instance);
  if (type != 255u || instance == ECU_Instance || !connected_at(instance)) return type;
  const uint8_t claimed = HW_GetDeviceType(instance);
  return claimed == 0u ? 12u : claimed; // 0: none recorded, the family's layout
}

uint8_t HW_IsOutputLost(uint16_t id) {
  const uint16_t index = HW_IsOutFunctionConfigured(id);
  if (index >= HW_NumOfAppFunctions || !HW_pAppFunctions) return 0;
  const uint16_t port = HW_pAppFunctions[index].PortDef1;
  const uint8_t loc = uint8_t(port >> PORT_LOCATION_SHIFT);
  if ((port & PORT_OUTPUT_ID) == 0u || loc == ECU_Instance || loc >= ECU_LOCATION_EXTERNAL) return 0;
  return connected_at(loc) ? 0u : 1u;
}

uint16_t HW_OutputSilenceMs(uint16_t id) {
  const uint16_t index = HW_IsOutFunctionConfigured(id);
  if (index >= HW_NumOfAppFunctions || !HW_pAppFunctions) return 0;
  const uint16_t port = HW_pAppFunctions[index].PortDef1;
  const uint8_t loc = uint8_t(port >> PORT_LOCATION_SHIFT);
  if ((port & PORT_OUTPUT_ID) == 0u || loc == ECU_Instance || loc >= ECU_LOCATION_EXTERNAL || loc >= HW_LOCATIONS)
    return 0;
  const uint32_t at = heard_ms[loc];
  if (at == 0u) return 0;
  const uint32_t silent = time_ms() - at;
  return silent < 0xFFFFu ? uint16_t(silent) : uint16_t(0xFFFFu);
}

uint8_t HW_GetPartnerVariant(uint8_t instance) {
  if (instance == ECU_Instance) return ISO_Application.ECU_Variant;
  const _Partner* p = instance < HW_LOCATIONS ? connected_at(instance) : nullptr;
  return p ? p->module_type : 255u;
}

void HW_CheckWorkingSetTopology(void) {
  if (!master() || !HW_CheckTopology || ISO_Application.Global_State < GLOBAL_STATE_TERMINAL_CONNECTED) return;
  bool conflict = false;
  for (uint8_t loc = 0; loc < HW_LOCATIONS && !conflict; ++loc) {
    const uint8_t actual = loc == 0u ? ISO_Application.ECU_Type : reported_type(loc);
    const uint8_t recorded = HW_Platforms.devices[loc].device_type;
    if (actual == 255u || recorded == 0u || actual == recorded) continue;
    HW_DiagDisplayMessageBox(5, 0);
    Fault_SetFault(&Fault__HW_BadWSTopology, uint32_t(loc) << 16 | uint32_t(recorded) << 8 | actual, 0);
    conflict = true;
  }
  if (conflict) return; // reported; the list is not changed in a pass that found a conflict
  bool changed = false;
  for (uint8_t loc = 1; loc < HW_LOCATIONS; ++loc) {
    const uint8_t type = reported_type(loc);
    if (HW_Platforms.devices[loc].device_type != 0u || type == 255u) continue;
    const uint8_t variant = HW_GetPartnerVariant(loc);
    HW_Platforms.devices[loc].device_type = type;
    HW_Platforms.devices[loc].module_type = variant == 255u ? 0u : variant;
    changed = true;
  }
  if (changed) {
    HW_Platforms.platform_crc = HW_CalculatePlatformChecksum(HW_Platforms.devices);
    if (HW_pAppDevices && HW_pAppDevicesCRC) {
      memcpy(HW_pAppDevices, HW_Platforms.devices, sizeof HW_Platforms.devices);
      *HW_pAppDevicesCRC = HW_Platforms.platform_crc;
    }
  }
  Fault_ResetFault(&Fault__HW_BadWSTopology);
  HW_CheckTopology = 0;
}
