// Channel tables and hardware initialisation: the constant pin tables of
// this board and of the partner device families, the queries on them, the
// working-set topology with its CRC-8, and the initialisation that turns
// the function table into channel images (this ECU's and the partners'),
// the per-location lists, the index tables, the PWM time bases and the
// extension ports, programming the board drivers for every pin it claims.
// The initialisation runs under kernel resource 13 (output images) and
// pauses 5 ms every 15 ports so that other tasks run.
#include <stdio.h>
#include <string.h>

#include "CL_AppIdentity.h"
#include "CL_Partners.h"
#include "CL_AddressManager.h"
#include "CL_BridgeHooks.h"
#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_DistControl.h"
#include "CL_Hard.h"
#include "CL_ForeignEcu.h"
#include "CL_HardwareHooks.h"
#include "CL_Service.h"
#include "adc.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "connector.h"
#include "halfbridge.h"
#include "digital_io.h"
#include "freq.h"
#include "pwm.h"
#include "stm32f427.h"

// Resolves each port named in a function table to a pin, claims that pin's channel image and
// programs the driver behind it. HW_InitializeHardware runs in phases: variables, distance
// control, PWM time bases, then the functions, with the local table before the external one. A bit
// in HW_ConfigInitialized marks each finished phase so that it runs once. In the function phase a
// record goes to the claim routines by its type; these check the pin table for the capability,
// fill the image and add the channel to a list. The first claim on an image wins, and a nonzero
// PortDef marks it as taken.
InputChannel HW_InpChannel[HW_CHANNELS];
OutputChannel HW_OutChannel[HW_CHANNELS];
// First index is the location, second the channel minus 1. The row ECU_LOCATION_EXTERNAL holds no
// pins but the items registered through EECU_RegisterDataFunction.
InputChannel HW_PartnerInpChannel[HW_LOCATIONS][HW_CHANNELS];
OutputChannel HW_PartnerOutChannel[HW_LOCATIONS][HW_CHANNELS];
// Each location maps to itself, except this ECU's own, which init_variables marks with 0xFF.
uint8_t HW_PartnerIndex[HW_LOCATIONS];
// The four lists hold 0-based channel numbers per location in the order of claiming. Unused places
// hold HW_LIST_EMPTY, and HW_IOCounter gives the number in use.
uint8_t HW_sInputArray[HW_LOCATIONS][HW_SINPUT_CHANNELS];
uint8_t HW_dInputArray[HW_LOCATIONS][HW_DINPUT_CHANNELS];
uint8_t HW_aInputArray[HW_LOCATIONS][HW_AINPUT_CHANNELS];
uint8_t HW_pOutputArray[HW_LOCATIONS][HW_POUTPUT_CHANNELS];
IOCounter HW_IOCounter[HW_LOCATIONS];
VarChannel HW_VarChannel[HW_VARIABLE_CHANNELS];
// One entry per timer in use: the pin code without its channel bits. The frequency array beside it
// holds a selector from 0 to 3, not a frequency.
uint32_t HW_PwmTimer[HW_PWM_TIMERS];
uint16_t HW_PwmFrequency[HW_PWM_TIMERS];
uint32_t HW_PwmParameter[HW_PWM_TIMERS];
// The second count says how many entries were already programmed, so a later pass sets up only the
// ones added since.
uint8_t HW_NOPwmTimer, HW_NOPwmTimerOld;
// Indexed by the selector from the port's sub-type. Selector 3 means 1000 unless the PWM parameter
// brings its own frequency.
const uint16_t arPWMFrequency[4] = {100, 200, 400, 1000};
// Chosen by the same sub-type bits for frequency inputs; setup_digital derives the start value
// from it.
const uint16_t arFreqZeroRange[4] = {200, 500, 1000, 4000};
// One bit per finished phase. Clearing it makes HW_InitializeHardware run everything again.
uint8_t HW_ConfigInitialized;
HW_Topology HW_Platforms;
HW_Device* HW_pAppDevices;
uint8_t* HW_pAppDevicesCRC;
const uint8_t HW_Connector[3] = {2, 42, 16};

// ------------------------------------------------------------ pin tables
namespace {
[[maybe_unused]] constexpr uint8_t A = 0; // connector A has no channel of these tables
constexpr uint8_t B = 1, C = 2, D = 3, E = 4;
// Contact as printed on the connector (1-based) to the table's 0-based pin.
constexpr HW_ChannelAccess row(uint8_t conn, uint8_t shown, uint16_t func, uint8_t param = 0) {
  return {conn, uint8_t(shown - 1u), func, param};
}
// Stands in row 0 and in gaps. Channel numbers start at 1 and index the tables directly, and a
// Func of 0 keeps such a row from being claimed or found.
constexpr HW_ChannelAccess kNone = {0, 0, 0, 0};
} // namespace

// Odd channels of a pair are the low side, even channels the high side of one half-bridge pin.
#define HW_LOCAL_OUTPUTS                                                                                               \
  kNone, row(B, 5, 33, 2), row(B, 5, 300, 1), row(B, 6, 3, 4), row(B, 6, 12, 3), row(B, 7, 33, 6), row(B, 7, 300, 5),  \
      row(B, 8, 3, 8), row(B, 8, 156, 7), row(B, 9, 3, 10), row(B, 9, 156, 9), row(B, 10, 3, 12), row(B, 10, 156, 11), \
      row(B, 11, 1, 14), row(B, 11, 4, 13), row(B, 12, 3, 16), row(B, 12, 4, 15), row(B, 13, 4), row(B, 27, 4),        \
      row(B, 15, 33, 20), row(B, 15, 300, 19), row(B, 19, 3, 22), row(B, 19, 156, 21), row(B, 20, 1, 24),              \
      row(B, 20, 12, 23), row(B, 21, 3, 26), row(B, 21, 156, 25), row(B, 22, 3, 28), row(B, 22, 156, 27),              \
      row(B, 23, 1, 30), row(B, 23, 12, 29), row(B, 24, 1, 32), row(B, 24, 12, 31), row(B, 25, 3, 34),                 \
      row(B, 25, 12, 33), row(B, 26, 3, 36), row(B, 26, 12, 35), row(B, 28, 33, 38), row(B, 28, 300, 37),              \
      row(B, 2, 67), row(B, 3, 67)
// The arguments are the capabilities of channels 5 and 6, contacts 17 and 18 of connector B. The
// variant table passes 0 for both, so nothing can claim them there.
#define HW_LOCAL_INPUTS(c5, c6)                                                                                        \
  kNone, row(C, 9, 31), row(B, 4, 31), row(B, 14, 31), row(B, 16, 31), row(B, 17, c5), row(B, 18, c6), kNone,          \
      row(B, 30, 31), row(B, 31, 31), row(C, 1, 31), row(B, 34, 31), row(B, 35, 31), row(B, 36, 31), row(B, 37, 31),   \
      row(B, 38, 31), row(B, 39, 31), row(B, 40, 31), row(B, 41, 31), row(B, 2, 31), row(B, 3, 31), row(B, 5, 4),      \
      row(B, 6, 4), row(B, 7, 4), row(B, 8, 4), row(B, 9, 4), row(B, 10, 4), row(B, 11, 4), row(B, 12, 4),             \
      row(B, 13, 4), row(B, 15, 4), row(B, 19, 4), row(B, 20, 4), row(B, 21, 4), row(B, 22, 4), row(B, 23, 4),         \
      row(B, 24, 4), row(B, 25, 4), row(B, 26, 4), row(B, 27, 4), row(B, 28, 4)

// The last value of a row is the number of the complementary channel: channels 1 and 2 share
// contact 5 of connector B and name each other. Channels 17 and 18 have 0 there and no
// counterpart.
const HW_ChannelAccess HW_OutputChannelTable[HW_CHANNELS + 1] = {HW_LOCAL_OUTPUTS};
const HW_ChannelAccess HW_InputChannelTable[HW_CHANNELS + 1] = {HW_LOCAL_INPUTS(31, 31)};
const HW_ChannelAccess HW_InputChannelTable_Var1[HW_CHANNELS + 1] = {HW_LOCAL_INPUTS(0, 0)};
const HW_ChannelAccess HW_PartnerOutputQuboChannelTable[HW_CHANNELS + 1] = {HW_LOCAL_OUTPUTS};
const HW_ChannelAccess HW_PartnerInputQuboChannelTable[HW_CHANNELS + 1] = {HW_LOCAL_INPUTS(31, 31)};
const HW_ChannelAccess HW_PartnerOutputCEcuChannelTable[9] = {kNone,          row(B, 8, 12),  row(B, 9, 12),
                                                              row(B, 10, 12), row(B, 11, 12), row(C, 8, 12),
                                                              row(C, 9, 12),  row(C, 10, 12), row(C, 11, 12)};
const HW_ChannelAccess HW_PartnerInputCEcuChannelTable[21] = {
    kNone,         row(B, 4, 1),  row(B, 5, 1),  row(B, 6, 1),  row(B, 7, 1),  row(B, 8, 4),  row(B, 9, 4),
    row(B, 10, 4), row(B, 11, 4), row(C, 4, 1),  row(C, 5, 1),  row(C, 6, 1),  row(C, 7, 1),  row(C, 8, 4),
    row(C, 9, 4),  row(C, 10, 4), row(C, 11, 4), row(D, 1, 11), row(D, 2, 11), row(D, 5, 11), row(D, 6, 11)};
// clang-format off
const HW_ChannelAccess HW_PartnerOutputScaleChannelTable[19] = {
    kNone,
    row(E, 1, 1, 2),  row(E, 1, 156, 1),  row(E, 2, 1, 4),   row(E, 2, 156, 3),  row(E, 3, 1, 6),   row(E, 3, 156, 5),
    row(E, 4, 1, 8),  row(E, 4, 156, 7),  row(E, 5, 1, 10),  row(E, 5, 156, 9),  row(E, 6, 1, 12),  row(E, 6, 156, 11),
    row(E, 7, 1, 14), row(E, 7, 156, 13), row(E, 8, 1, 16),  row(E, 8, 156, 15), row(B, 1, 4),      kNone};
// clang-format on
const HW_ChannelAccess HW_PartnerInputScaleChannelTable[22] = {
    kNone,         row(D, 1, 15), row(D, 2, 15), row(D, 3, 15), row(D, 4, 15), row(D, 5, 15),
    row(D, 6, 15), row(D, 7, 15), row(D, 8, 15), row(E, 1, 4),  row(E, 2, 4),  row(E, 3, 4),
    row(E, 4, 4),  row(E, 5, 4),  row(E, 6, 4),  row(E, 7, 4),  row(E, 8, 4),  row(B, 5, 8),
    row(B, 7, 8),  row(B, 9, 8),  row(B, 11, 8), kNone};

namespace {

constexpr uint8_t kFamilyRows = HW_CHANNELS;

bool variant_board() { return ISO_Application.ECU_Type == 12u && ISO_Application.ECU_Variant == 1u; }

const HW_ChannelAccess* local_inputs() { return variant_board() ? HW_InputChannelTable_Var1 : HW_InputChannelTable; }

// Rows usable in a device type's table (the counted channels, bounded by the table).
uint8_t input_rows(uint8_t type) {
  // Device type 0 reports 100 input channels and 127 outputs, more than its table has rows.
  // Without this limit a high channel number would read past the table.
  const uint8_t n = HW_GetInputChannelNumber(type);
  const uint8_t rows = type == 18u ? 20u : type == 19u ? 21u : kFamilyRows;
  return n < rows ? n : rows;
}
uint8_t output_rows(uint8_t type) {
  const uint8_t n = HW_GetOutputChannelNumber(type);
  const uint8_t rows = type == 18u ? 8u : type == 19u ? 18u : kFamilyRows;
  return n < rows ? n : rows;
}

} // namespace

const HW_ChannelAccess* HW_LocalOutputRow(uint8_t channel) {
  // Takes the 1-based channel and returns null outside the table, so callers have to test the
  // result.
  return channel >= 1u && channel <= HW_CHANNELS ? &HW_OutputChannelTable[channel] : nullptr;
}
const HW_ChannelAccess* HW_LocalInputRow(uint8_t channel) {
  return channel >= 1u && channel <= HW_CHANNELS ? &local_inputs()[channel] : nullptr;
}
uint32_t HW_InputPinCode(uint8_t channel, uint8_t function) {
  // A channel without capability has no pin, and 0xFFFFFFFF is the same mark the callers test for
  // after converting a contact.
  const HW_ChannelAccess* r = HW_LocalInputRow(channel);
  return r && r->Func ? convert_contact2portpin(r->Conn, r->Pin, function) : 0xFFFFFFFFu;
}
uint32_t HW_OutputPinCode(uint8_t channel, uint8_t function) {
  const HW_ChannelAccess* r = HW_LocalOutputRow(channel);
  return r && r->Func ? convert_contact2portpin(r->Conn, r->Pin, function) : 0xFFFFFFFFu;
}

// ------------------------------------------------------------ queries on the tables
uint8_t HW_GetInputChannelNumber(uint8_t device_type) {
  return device_type == 0u ? 100u : device_type == 18u ? 20u : device_type == 19u ? 21u : 40u;
}
uint8_t HW_GetOutputChannelNumber(uint8_t device_type) {
  return device_type == 0u ? 127u : device_type == 18u ? 8u : device_type == 19u ? 18u : 40u;
}
const HW_ChannelAccess* HW_GetInputChannelTablePointer(uint8_t device_type) {
  // Types other than 18 and 19 share this board's layout. Type 255 has no table, and a null result
  // makes the claims refuse the port.
  if (device_type == 18u) return HW_PartnerInputCEcuChannelTable;
  if (device_type == 19u) return HW_PartnerInputScaleChannelTable;
  return device_type < 255u ? HW_PartnerInputQuboChannelTable : nullptr;
}
const HW_ChannelAccess* HW_GetOutputChannelTablePointer(uint8_t device_type) {
  if (device_type == 18u) return HW_PartnerOutputCEcuChannelTable;
  if (device_type == 19u) return HW_PartnerOutputScaleChannelTable;
  return device_type < 255u ? HW_PartnerOutputQuboChannelTable : nullptr;
}

// The reverse of the table: finds the channel for a contact, or 0 if there is none. The contact is
// 0-based as stored, so printed contact 5 is searched as 4.
uint8_t HW_GetInputChannel(uint8_t connector, uint8_t contact) {
  const HW_ChannelAccess* t = local_inputs();
  for (uint8_t ch = 1; ch <= HW_CHANNELS; ++ch)
    if (t[ch].Func && t[ch].Conn == connector && t[ch].Pin == contact) return ch;
  return 0;
}

// Each result pointer may be null. For an unknown channel nothing is written, so the caller's
// variables keep their old values.
void HW_GetInputChannelData(uint8_t channel, uint8_t* connector, uint8_t* contact, uint8_t* capability) {
  const HW_ChannelAccess* r = HW_LocalInputRow(channel);
  if (!r) return;
  if (connector) *connector = r->Conn;
  if (contact) *contact = r->Pin;
  if (capability) *capability = uint8_t(r->Func);
}

namespace {
// Two channels can sit on one contact, the low and the high side. The capability mask decides
// which of them is found; the first row that has one of the wanted bits wins.
uint8_t output_at(const HW_ChannelAccess* t, uint8_t rows, uint8_t connector, uint8_t contact, uint16_t caps) {
  for (uint8_t ch = 1; ch <= rows; ++ch)
    if ((t[ch].Func & caps) && t[ch].Conn == connector && t[ch].Pin == contact) return ch;
  return 0;
}
uint8_t input_at(const HW_ChannelAccess* t, uint8_t rows, uint8_t connector, uint8_t contact) {
  for (uint8_t ch = 1; ch <= rows; ++ch)
    if (t[ch].Func && t[ch].Conn == connector && t[ch].Pin == contact) return ch;
  return 0;
}
} // namespace

uint8_t HW_GetHSOutputChannel(uint8_t connector, uint8_t contact) {
  return output_at(HW_OutputChannelTable, HW_CHANNELS, connector, contact, HW_HS_STATIC_OUT | HW_HS_PWM_OUT);
}
uint8_t HW_GetLSOutputChannel(uint8_t connector, uint8_t contact) {
  return output_at(HW_OutputChannelTable, HW_CHANNELS, connector, contact, HW_LS_STATIC_OUT | HW_LS_PWM_OUT);
}

uint8_t HW_GetSoftwareChannel(uint8_t connector, uint8_t contact, uint16_t selector) {
  // The type bits of the selector choose the direction: 0x0200 searches the inputs, 0 the outputs.
  // For outputs the low byte is the capability mask, so a low byte of 0 finds nothing.
  if ((selector & PORT_TYPE) == 0x0200u) return HW_GetInputChannel(connector, contact);
  if ((selector & PORT_TYPE) == 0u)
    return output_at(HW_OutputChannelTable, HW_CHANNELS, connector, contact, selector & 0xFFu);
  return 0;
}

uint8_t HW_GetPartnerSoftwareChannel(uint8_t device_type, uint8_t connector, uint8_t contact, uint16_t selector) {
  // Same selector rules as HW_GetSoftwareChannel, but on the table of the partner's device type
  // and within its usable rows.
  if ((selector & PORT_TYPE) == 0x0200u) {
    const HW_ChannelAccess* t = HW_GetInputChannelTablePointer(device_type);
    return t ? input_at(t, input_rows(device_type), connector, contact) : 0u;
  }
  if ((selector & PORT_TYPE) == 0u) {
    const HW_ChannelAccess* t = HW_GetOutputChannelTablePointer(device_type);
    return t ? output_at(t, output_rows(device_type), connector, contact, selector & 0xFFu) : 0u;
  }
  return 0;
}

uint8_t HW_GetDeviceType(uint8_t location) {
  // Location 255 means this ECU. A location beyond the list gives 255, for which there is no pin
  // table.
  if (location == 255u) return ISO_Application.ECU_Type;
  if (location >= HW_LOCATIONS) return 255;
  const uint8_t t = HW_Platforms.devices[location].device_type;
  // A stored type of 255 is treated as type 12, so such a partner still gets a pin table.
  return t == 255u ? 12u : t;
}

namespace {
bool static_on(const OutputChannel& o) {
  // An injected value goes before the real one, but only while the terminal is connected.
  if ((o.InjectCtrl & HW_INJECTION_ACTIVE) && ISO_Application.VT.IsConnected == 1u) return o.InjectData != 0u;
  if (!(o.AccessRight & 0x80u)) return (o.Data & 0x7Fu) != 0u;
  // Bit 7 of AccessRight marks negative logic and the lower bits are the locations sharing the
  // output. Negative logic needs all of them set: AccessRight 0x85 is on with Data 0x05 but not
  // with 0x01. Positive logic above needs just one.
  return (o.Data & 0x7Fu) == (o.AccessRight & 0x7Fu);
}
bool pwm_on(const OutputChannel& o) {
  if ((o.InjectCtrl & HW_INJECTION_ACTIVE) && ISO_Application.VT.IsConnected == 1u) return o.InjectData & 0x8000u;
  // Bit 15 is the on flag of a PWM output; the bits below it carry the value.
  return o.Data & 0x8000u;
}
bool is_pwm_port(uint16_t port) {
  return (port & PORT_TYPE) == PORT_TYPE_PWM_OUT || (port & PORT_TYPE) == PORT_TYPE_CURRENT_OUT;
}
const OutputChannel* complementary(uint8_t channel) {
  const HW_ChannelAccess* r = HW_LocalOutputRow(channel);
  // Param is a 1-based channel and the images start at 0. A Param of 0 means that there is no
  // counterpart.
  if (!r || r->Param < 1u || r->Param > HW_CHANNELS) return nullptr;
  return &HW_OutChannel[r->Param - 1u];
}
} // namespace

bool HW_IsOutputImageOn(const OutputChannel& o) {
  // An image nobody has claimed counts as off, whatever its data holds.
  if (!o.PortDef) return false;
  return is_pwm_port(o.PortDef) ? pwm_on(o) : static_on(o);
}

uint8_t HW_IsComplementaryOutputChannelUsingPWM(uint8_t channel) {
  // Reads the image and not the pin table, so the answer depends on which claims were made before
  // the call.
  const OutputChannel* c = complementary(channel);
  return c && c->PortDef && is_pwm_port(c->PortDef) ? 1u : 0u;
}

uint8_t HW_IsComplementaryOutputChannelSetAsActive(uint8_t channel) {
  const OutputChannel* c = complementary(channel);
  // A counterpart claimed as a distance-control trigger output is reported as inactive, even when
  // its image is on.
  if (!c || !c->PortDef || (c->PortDef & PORT_TYPE) == PORT_TYPE_DC_TRIG_OUT) return 0;
  return HW_IsOutputImageOn(*c) ? 1u : 0u;
}

uint8_t HW_IsNVAddress(uint32_t) { return 1; }

// ------------------------------------------------------------ topology
uint8_t HW_CalculatePlatformChecksum(const HW_Device* devices) {
  // Covers the whole array, so the pointer must lead to HW_LOCATIONS entries.
  if (!devices) return 0xFF;
  return CRC8_CalculateChecksum(reinterpret_cast<const uint8_t*>(devices), sizeof(HW_Device) * HW_LOCATIONS, 0xFF);
}

void HW_SetDefaultPlatforms(void) {
  // Clears the list and then recomputes the checksum, so that the pair matches when it is written
  // back to the application's storage.
  memset(HW_Platforms.devices, 0, sizeof HW_Platforms.devices);
  HW_Platforms.platform_crc = HW_CalculatePlatformChecksum(HW_Platforms.devices);
}

void HW_InitializeWorkingSetTopology(void) {
  // Starts with no partner in the working set; the claims on partner pins set the bits one by one
  // later.
  HW_Platforms.working_set_bits = 0;
  if (!HW_pAppDevices || !HW_pAppDevicesCRC) {
    HW_SetDefaultPlatforms();
    return;
  }
  // The stored list is used only when its checksum matches.
  if (HW_CalculatePlatformChecksum(HW_pAppDevices) == *HW_pAppDevicesCRC) {
    memcpy(HW_Platforms.devices, HW_pAppDevices, sizeof HW_Platforms.devices);
    HW_Platforms.platform_crc = *HW_pAppDevicesCRC;
    return;
  }
  // On a mismatch the defaults replace the stored list together with its checksum, so the next
  // start finds a valid pair.
  HW_SetDefaultPlatforms();
  memcpy(HW_pAppDevices, HW_Platforms.devices, sizeof HW_Platforms.devices);
  *HW_pAppDevicesCRC = HW_Platforms.platform_crc;
}

// ------------------------------------------------------------ state
namespace {
// Empty lists of every location and no PWM time base known.
void clear_lists_and_time_bases(void) {
  memset(HW_sInputArray, HW_LIST_EMPTY, sizeof HW_sInputArray);
  memset(HW_dInputArray, HW_LIST_EMPTY, sizeof HW_dInputArray);
  memset(HW_aInputArray, HW_LIST_EMPTY, sizeof HW_aInputArray);
  memset(HW_pOutputArray, HW_LIST_EMPTY, sizeof HW_pOutputArray);
  memset(HW_IOCounter, 0, sizeof HW_IOCounter);
  memset(HW_PwmTimer, 0xFF, sizeof HW_PwmTimer);
  memset(HW_PwmFrequency, 0xFF, sizeof HW_PwmFrequency);
  // These entries are 32 bits wide and the mark is 0xFFFF, so a byte fill with 0xFF would give the
  // wrong value.
  for (uint32_t& p : HW_PwmParameter) p = 0xFFFF;
  HW_NOPwmTimer = HW_NOPwmTimerOld = 0;
}
} // namespace

// Full reset to the state before any initialisation. It also forgets the pointers to the stored
// device list, which have to be set again before HW_InitializeHardware or the default topology is
// used.
void HW_InitializeChannelState(void) {
  memset(HW_InpChannel, 0, sizeof HW_InpChannel);
  memset(HW_OutChannel, 0, sizeof HW_OutChannel);
  memset(HW_PartnerInpChannel, 0, sizeof HW_PartnerInpChannel);
  memset(HW_PartnerOutChannel, 0, sizeof HW_PartnerOutChannel);
  memset(HW_PartnerIndex, 0, sizeof HW_PartnerIndex);
  memset(HW_VarChannel, 0, sizeof HW_VarChannel);
  clear_lists_and_time_bases();
  HW_ConfigInitialized = 0;
  memset(&HW_Platforms, 0, sizeof HW_Platforms);
  HW_pAppDevices = nullptr;
  HW_pAppDevicesCRC = nullptr;
}

// ------------------------------------------------------------ initialisation
namespace {

// One port request taken apart. The function's location and the pin's location are kept
// separately, because a function of one ECU may use a pin of another.
struct Claim {
  uint8_t source; // 0 local, 1 external table
  uint16_t index; // the function's index in its table
  uint16_t fct_id;
  uint16_t port;
  uint8_t fct_loc;  // the function's location
  uint8_t port_loc; // the pin's location
  uint8_t channel;  // 1..
};

// Splits the identifier and port word once, so that the claim routines work with plain numbers.
// The index is passed as 0 for outputs, which do not use it.
Claim claim_of(uint8_t source, uint16_t index, uint16_t fct_id, uint16_t port) {
  return {source,
          index,
          fct_id,
          port,
          GET_ECU_LOCATION(fct_id),
          uint8_t(port >> PORT_LOCATION_SHIFT),
          uint8_t(port & PORT_INPUT_ID)};
}

char letter(uint8_t conn) { return char('A' + conn); }

// Partner ports are claimed only for functions whose location number
// equals this ECU's location word (location-0 functions of the main computer).
bool may_claim_partner(const Claim& c) { return c.fct_loc == HW_ThisECULocation; }
// Compares two location words still in their shifted form. The port_loc field holds the plain
// number and would not match this ECU's word.
bool is_own_pin(const Claim& c) { return uint16_t(c.port & PORT_LOCATION) == HW_ThisECULocation; }
// Stricter than the role test used for key actions: an ECU that configures itself without being
// master does not register external items.
bool is_master() { return MASTER_ECU == 1u; }
// A location below ECU_LOCATION_EXTERNAL is a real partner; that value itself means a data item
// without a pin.
bool is_partner_pin(const Claim& c) { return !is_own_pin(c) && c.port_loc < ECU_LOCATION_EXTERNAL; }

// Appends a channel (0-based) to a slot's list; its position, 0xFF when full.
uint8_t list_add(uint8_t* list, uint8_t& count, uint8_t limit, uint8_t value) {
  if (count >= limit) return HW_LIST_EMPTY;
  list[count] = value;
  return count++;
}

enum class InKind : uint8_t { Static, Digital, Analog, Universal };

// Returns the list for a kind of input together with its counter and size. Connected and universal
// analog inputs share the third list.
uint8_t* in_list(InKind k, uint8_t slot, uint8_t** count_out, uint8_t* limit) {
  IOCounter& n = HW_IOCounter[slot];
  if (k == InKind::Static) {
    *count_out = &n.sInput, *limit = HW_SINPUT_CHANNELS;
    return HW_sInputArray[slot];
  }
  if (k == InKind::Digital) {
    *count_out = &n.dInput, *limit = HW_DINPUT_CHANNELS;
    return HW_dInputArray[slot];
  }
  *count_out = &n.aInput, *limit = HW_AINPUT_CHANNELS;
  return HW_aInputArray[slot];
}

// Claims an input image for the function and lists it in `slot`.
void take_input(const Claim& c, InputChannel& img, InKind k, uint8_t slot, uint16_t tag, bool index_table) {
  uint8_t* count;
  uint8_t limit;
  uint8_t* list = in_list(k, slot, &count, &limit);
  // The channel is already taken, so the first owner stays. A claim from the external table still
  // uses up a place in the list, marked as held locally, so that the entries after it keep their
  // positions.
  if (img.PortDef != 0u) {
    if (c.source == 1u) (void)list_add(list, *count, limit, HW_LIST_HELD_LOCALLY);
    return;
  }
  // The tag above the table index tells the kind of input: index 5 as a static input is stored as
  // 0x0205. The index has to stay below 0x0200 to leave the tag intact. Only the local table is
  // entered here.
  if (c.source == 0u && index_table) HW_InputIndex[c.fct_id & FUNCTION_ID] = uint16_t(c.index | tag);
  // Bit 15 tells the two function tables apart; param1_of uses the same form to find the record.
  img.FunctionId = uint16_t(c.index | (c.source ? 0x8000u : 0u));
  // Replaces the pin's location with the function's. Where the pin sits is already given by the
  // array that holds the image.
  img.PortDef = uint16_t((c.port & 0x1FFFu) | uint16_t(c.fct_loc) << PORT_LOCATION_SHIFT);
  img.DataAge = 1;
  // When the list is full the image stays claimed, but its Index shows that it is not listed.
  img.Index = list_add(list, *count, limit, uint8_t(c.channel - 1u));
}

uint8_t external_period_format(uint8_t code) {
  // Accepts a single set bit and returns its position: 1, 2, 4 and 8 become 0 to 3. Other codes
  // give 255 and the item is refused.
  switch (code) {
  case 1:
    return 0;
  case 2:
    return 1;
  case 4:
    return 2;
  case 8:
    return 3;
  default:
    return 255;
  }
}

uint16_t param1_of(const Claim& c) {
  // A record that cannot be found reads as 0, which gives a period of 0.
  const FunctionConfig* f = HW_GetFunctionRecord(uint16_t(c.index | (c.source ? 0x8000u : 0u)));
  return f ? f->Param1 : 0u;
}

// Location 7 (an external control function's item) on the master: registers
// the item and returns its slot-7 image, null when refused.
InputChannel* external_input(const Claim& c, uint8_t data_format) {
  // Such an item has no pin, so the port's channel bits carry the period code and are checked as
  // one.
  if (!is_master() || !may_claim_partner(c)) return nullptr;
  const uint8_t code = external_period_format(c.channel);
  if (code == 255u) return nullptr;
  // The low seven bits of Param1 count in steps of 100: a value of 5 registers 500.
  const uint16_t p1 = param1_of(c);
  const uint8_t index = EECU_RegisterDataFunction(uint16_t(c.fct_id & FUNCTION_NUMBER), code, data_format,
                                                  uint8_t((c.port >> 11) & 3u), uint16_t((p1 & 0x7Fu) * 100u));
  // A result beyond the row means that the registration was refused.
  return index < HW_CHANNELS ? &HW_PartnerInpChannel[ECU_LOCATION_EXTERNAL][index] : nullptr;
}

// What differs between the four input families, so that claim_input can serve them all: the port
// type, the capability the pin needs, the tag for HW_InputIndex, the list and the data format of
// an external item.
struct InputMember {
  uint16_t port_type;
  uint16_t capability;
  uint16_t tag;
  InKind kind;
  uint8_t external_format;
};

// The family of input claims; `setup` programs a local pin.
uint8_t claim_input(uint8_t source, uint16_t index, uint16_t fct_id, uint16_t port, const InputMember& m,
                    int32_t (*setup)(const Claim&, const HW_ChannelAccess&)) {
  // Returns 0 only when the port belongs to another family, so the caller tries the next one. A
  // return of 1 means recognised, even if the pin was refused or already taken.
  if ((fct_id & FUNCTION_TYPE) != FUNCTION_TYPE_INPUT || (port & PORT_TYPE) != m.port_type) return 0;
  const Claim c = claim_of(source, index, fct_id, port);
  if (c.channel == 0u) return 1;
  if (is_own_pin(c)) {
    const HW_ChannelAccess* r = HW_LocalInputRow(c.channel);
    // The pin table decides: a channel without the needed capability is left unclaimed and its
    // driver untouched.
    if (!r || !(r->Func & m.capability)) return 1;
    InputChannel& img = HW_InpChannel[c.channel - 1u];
    // Must be read before take_input fills PortDef. Only the first owner programs the pin, so a
    // second function cannot change the set-up under it.
    const bool was_free = img.PortDef == 0u;
    // An own pin is listed under the function's location, while a partner pin below is listed
    // under the location of the pin.
    take_input(c, img, m.kind, c.fct_loc, m.tag, true);
    if (was_free && setup) (void)setup(c, *r);
  } else if (is_partner_pin(c)) {
    if (!may_claim_partner(c)) return 1;
    const uint8_t type = HW_GetDeviceType(c.port_loc);
    const HW_ChannelAccess* t = HW_GetInputChannelTablePointer(type);
    if (!t || c.channel > input_rows(type) || !(t[c.channel].Func & m.capability)) return 1;
    InputChannel& img = HW_PartnerInpChannel[c.port_loc][c.channel - 1u];
    const bool was_free = img.PortDef == 0u;
    take_input(c, img, m.kind, c.port_loc, m.tag, true);
    // No value until the member's first frame brings one.
    if (was_free && img.PortDef != 0u) img.DataAge = HW_INPUT_NEVER_REFRESHED;
    // Marks the partner as needed: a pin at location 3 sets 0x08.
    HW_Platforms.working_set_bits |= uint8_t(1u << c.port_loc);
  } else {
    InputChannel* img = external_input(c, m.external_format);
    if (img) {
      Claim x = c;
      // The channel field held the period code, so the item's place is worked out from its
      // address: the fifth image gives channel 5 and is listed as 4.
      x.channel = uint8_t(img - HW_PartnerInpChannel[ECU_LOCATION_EXTERNAL] + 1);
      take_input(x, *img, m.kind, ECU_LOCATION_EXTERNAL, m.tag, true);
    }
  }
  return 1;
}

// Gives 1 for pull-up, 2 for pull-down and 0 for neither; pull-up wins if both bits are set.
uint8_t pull_of(uint16_t port) { return (port & PORT_PULL_UP) ? 1u : (port & PORT_PULL_DOWN) ? 2u : 0u; }

int32_t setup_static(const Claim& c, const HW_ChannelAccess& r) {
  // A contact that can also measure has to be switched to a digital mode first, before it is set
  // up as a digital input.
  if (r.Func & HW_AI_UNI)
    (void)config_module_contact(r.Conn, r.Pin, (c.port & PORT_PULL_DOWN) ? e_input_config_pd : e_input_config_di);
  const int32_t e = init_dio_channel(convert_contact2portpin(r.Conn, r.Pin, e_connector_func_di), 0, pull_of(c.port));
  if (e < 0) Printf("\r\nInit err Static Inp %c[%u] ", letter(r.Conn), unsigned(r.Pin + 1u));
  return e;
}

int32_t setup_digital(const Claim& c, const HW_ChannelAccess& r) {
  const uint32_t code = convert_contact2portpin(r.Conn, r.Pin, e_connector_func_freq);
  int32_t e = init_timer(code, 1000, 10000);
  (void)config_module_contact(r.Conn, r.Pin, (c.port & PORT_PULL_DOWN) ? e_input_config_freq_pd : e_input_config_freq);
  // The sub-type bits pick the zero range from the table of four.
  const uint16_t zero = arFreqZeroRange[(c.port & PORT_SUB_TYPE) >> 7];
  // The start value stays below the zero range. With pull-up it is 100 for a range of 200 and 200
  // for the others; without pull-up it is 5 less, such as 995 for 1000.
  const uint16_t start = (c.port & PORT_PULL_UP) ? uint16_t(zero == 200u ? 100u : 200u) : uint16_t(zero - 5u);
  // Skipped when the timer could not be set up, so the message below reports the first error.
  if (e >= 0) e = init_freq_channel(code, start, zero, 0);
  if (e < 0) Printf("\r\nInit err Digit Inp %c[%u] ", letter(r.Conn), unsigned(r.Pin + 1u));
  return e;
}

int32_t setup_connected(const Claim& c, const HW_ChannelAccess& r) {
  // Needed only on contacts that also have the universal input; other contacts have no mode to
  // choose.
  if ((r.Func & HW_AI_UNI) && (c.port & PORT_PULL_UP)) (void)config_module_contact(r.Conn, r.Pin, e_input_config_di);
  // The converter channel that the sampling reads (connected path, or the
  // universal path of a load cell).
  const uint8_t sub = uint8_t((c.port & PORT_SUB_TYPE) >> 7);
  const uint32_t code =
      convert_contact2portpin(r.Conn, r.Pin, sub == 1u ? e_connector_func_ai : e_connector_func_ai_con);
  // Sub-types above 1 and contacts without a converter path return 0, so they do not count as
  // errors.
  return sub <= 1u && code != 0xFFFFFFFFu ? init_adc_channel(code) : 0;
}

int32_t setup_universal(const Claim& c, const HW_ChannelAccess& r) {
  // Ordered by the port's sub-type from 0 to 3, so the order must not change.
  static const uint8_t kMode[4] = {e_input_config_10v, e_input_config_5v, e_input_config_namur, e_input_config_4_20};
  uint8_t mode = kMode[(c.port & PORT_SUB_TYPE) >> 7];
  // Device type 19 uses the 10 V mode where 5 V is configured.
  if (mode == e_input_config_5v && ISO_Application.ECU_Type == 19u) mode = e_input_config_10v;
  int32_t e = config_module_contact(r.Conn, r.Pin, mode);
  // The converter is set up only after the contact accepted its mode.
  if (e >= 0) e = init_adc_channel(convert_contact2portpin(r.Conn, r.Pin, e_connector_func_ai));
  if (e < 0) Printf("\r\nInit err Analog UInp %c[%u] ", letter(r.Conn), unsigned(r.Pin + 1u));
  return e;
}

// The tags rise in steps of 0x0200 and sit above the table index in HW_InputIndex. Direct bindings
// use the next one, 0x0A00.
constexpr InputMember kStatic = {PORT_TYPE_STATIC_IN, HW_STATIC_IN, 0x0200, InKind::Static, 2};
constexpr InputMember kDigital = {PORT_TYPE_FREQ_IN, HW_FREQ_IN, 0x0400, InKind::Digital, 7};
constexpr InputMember kAnalog = {PORT_TYPE_ANA_CON_IN, HW_AI_CON, 0x0600, InKind::Analog, 4};
constexpr InputMember kUniversal = {PORT_TYPE_ANA_UNI_IN, HW_AI_UNI, 0x0800, InKind::Universal, 4};

} // namespace

uint8_t HW_InitializeStaticInput(uint8_t source, uint16_t index, uint16_t fct_id, uint16_t port) {
  InputMember m = kStatic;
  // Works on a copy of the constant because the format depends on the port: negative logic gives
  // 130, which is 2 with bit 7 set.
  m.external_format = (port & PORT_LOGIC_NEG) ? 130u : 2u;
  return claim_input(source, index, fct_id, port, m, setup_static);
}
uint8_t HW_InitializeDigitalInput(uint8_t source, uint16_t index, uint16_t fct_id, uint16_t port) {
  return claim_input(source, index, fct_id, port, kDigital, setup_digital);
}
uint8_t HW_InitializeAnalogInput(uint8_t source, uint16_t index, uint16_t fct_id, uint16_t port) {
  return claim_input(source, index, fct_id, port, kAnalog, setup_connected);
}
uint8_t HW_InitializeUniversalAnalogInput(uint8_t source, uint16_t index, uint16_t fct_id, uint16_t port) {
  return claim_input(source, index, fct_id, port, kUniversal, setup_universal);
}

// ------------------------------------------------------------ outputs
namespace {

bool complementary_uses_pwm(uint8_t channel) { return HW_IsComplementaryOutputChannelUsingPWM(channel) == 1u; }

void setup_static_output(uint16_t port, uint8_t channel, const HW_ChannelAccess& r) {
  // The half-bridge driver is used when the port asks for it, or when the contact has a bridge
  // whose other side is not claimed for PWM. Only PWM claims made earlier in the table count here.
  const bool bridge = (port & PORT_BRIDGE_COMPLEMENTARY) || ((r.Func & HW_BRIDGE) && !complementary_uses_pwm(channel));
  if (r.Func & HW_LS_STATIC_OUT) {
    if (bridge) {
      if (init_halfbridge(r.Conn, r.Pin, 0, 0) < 0)
        Printf("\r\nInit err Halfbridge %c[%u] ", letter(r.Conn), r.Pin + 1u);
    } else if (init_dio_channel(convert_contact2portpin(r.Conn, r.Pin, e_connector_func_ls_do), 1, 0) < 0) {
      Printf("\r\nInit err Static LSOut %c[%u] ", letter(r.Conn), unsigned(r.Pin + 1u));
    }
    // A low-side channel ends here, so the high-side set-up below never runs for it.
    return;
  }
  if (bridge) {
    if (init_halfbridge(r.Conn, r.Pin, 0, 0) < 0)
      Printf("\r\nInit err Halfbridge bridge %c[%u] ", letter(r.Conn), unsigned(r.Pin + 1u));
  } else if (init_dio_channel(convert_contact2portpin(r.Conn, r.Pin, e_connector_func_hs_do), 1, 0) < 0) {
    Printf("\r\nInit err Static HSOut %c[%u] ", letter(r.Conn), unsigned(r.Pin + 1u));
  }
}

void take_output(OutputChannel& img, uint16_t port, uint8_t fct_loc, bool static_port) {
  // The first claim stores the port and its polarity. A later static claim of the same port type
  // only adds its location: locations 0 and 2 turn AccessRight from 0x01 into 0x05. The polarity
  // stays that of the first. PWM outputs are not shared.
  if (img.PortDef == 0u) {
    img.PortDef = port;
    img.AccessRight = uint8_t(1u << fct_loc);
    if (static_port && (port & PORT_LOGIC_NEG)) img.AccessRight |= 0x80u;
  } else if (static_port && !((img.PortDef ^ port) & PORT_TYPE)) {
    img.AccessRight |= uint8_t(1u << fct_loc); // a further user of a shared static channel
  }
}

OutputChannel* external_output(const Claim& c, uint8_t data_format, uint8_t mode) {
  // Follows the same rules as external_input, but the caller chooses the mode and the period is 0.
  if (!is_master() || !may_claim_partner(c)) return nullptr;
  const uint8_t code = external_period_format(c.channel);
  if (code == 255u) return nullptr;
  const uint8_t index = EECU_RegisterDataFunction(uint16_t(c.fct_id & FUNCTION_NUMBER), code, data_format, mode, 0);
  return index < HW_CHANNELS ? &HW_PartnerOutChannel[ECU_LOCATION_EXTERNAL][index] : nullptr;
}

} // namespace

uint8_t HW_InitializeStaticOutput(uint8_t source, uint16_t fct_id, uint16_t port) {
  // An empty channel number returns 0 as well, so an output port without a pin is not counted as
  // recognised.
  if ((port & PORT_TYPE) != PORT_TYPE_STATIC_OUT || (port & PORT_OUTPUT_ID) == 0u) return 0;
  Claim c = claim_of(source, 0, fct_id, port);
  if (is_own_pin(c)) {
    const HW_ChannelAccess* r = HW_LocalOutputRow(c.channel);
    if (!r || !(r->Func & (HW_LS_STATIC_OUT | HW_HS_STATIC_OUT))) return 1;
    // A channel without a counterpart cannot run as a complementary bridge. The flag is removed
    // before the port is stored, so the image and the driver set-up agree.
    if ((port & PORT_BRIDGE_COMPLEMENTARY) && r->Param == 0u) {
      Printf("\r\nConfig err complementary not supported on %c[%u]", letter(r->Conn), unsigned(r->Pin + 1u));
      port = uint16_t(port & ~PORT_BRIDGE_COMPLEMENTARY);
    }
    OutputChannel& img = HW_OutChannel[c.channel - 1u];
    // Read before take_output, which fills the image. A further user of a shared channel must not
    // program the pin again.
    const bool was_free = img.PortDef == 0u;
    take_output(img, port, c.fct_loc, true);
    if (was_free) setup_static_output(port, c.channel, *r);
  } else if (is_partner_pin(c)) {
    if (!may_claim_partner(c)) return 1;
    const uint8_t type = HW_GetDeviceType(c.port_loc);
    const HW_ChannelAccess* t = HW_GetOutputChannelTablePointer(type);
    if (!t || c.channel > output_rows(type) || !(t[c.channel].Func & (HW_LS_STATIC_OUT | HW_HS_STATIC_OUT))) return 1;
    take_output(HW_PartnerOutChannel[c.port_loc][c.channel - 1u], port, c.fct_loc, true);
    HW_Platforms.working_set_bits |= uint8_t(1u << c.port_loc);
  } else {
    OutputChannel* img = external_output(c, (port & PORT_LOGIC_NEG) ? 130u : 2u, 64);
    if (img) take_output(*img, port, c.fct_loc, true);
  }
  return 1;
}

uint8_t HW_InitializePwmOutput(uint8_t source, uint16_t fct_id, uint16_t port, uint16_t pwm_parameter) {
  const uint16_t type = uint16_t(port & PORT_TYPE);
  if ((type != PORT_TYPE_PWM_OUT && type != PORT_TYPE_CURRENT_OUT) || (port & PORT_OUTPUT_ID) == 0u) return 0;
  const bool current = type == PORT_TYPE_CURRENT_OUT;
  const Claim c = claim_of(source, 0, fct_id, port);
  uint16_t initial = 0;
  // The PWM parameter has several uses; only with this command does its value field hold a start
  // value.
  bool has_initial = (pwm_parameter & PORT_PWM_CMD_MASK) == PORT_PWM_SET_INITIAL_VALUE;
  if (has_initial) {
    const uint16_t v = uint16_t(pwm_parameter & PORT_PWM_VALUE_MASK);
    // Limits the start value: for a current 1500 is cut to 1200 and stored as 12000, for PWM the
    // limit is 1000 and there is no scaling.
    initial = current ? uint16_t((v > 1200u ? 1200u : v) * 10u) : (v > 1000u ? 1000u : v);
  }
  const uint16_t target = current && has_initial ? initial : 0u;
  // Claims a free channel and lists it; false means that it is taken. The caller then leaves the
  // driver alone, since PWM and current outputs have one owner.
  auto list = [&](uint8_t slot, OutputChannel& img) {
    if (img.PortDef != 0u) return false;
    take_output(img, port, c.fct_loc, false);
    // The value is at most 1000, so bit 15 stays clear: the output has its start value but is
    // still off.
    if (!current && has_initial) img.Data = initial;
    (void)list_add(HW_pOutputArray[slot], HW_IOCounter[slot].pOutput, HW_POUTPUT_CHANNELS, uint8_t(c.channel - 1u));
    return true;
  };
  if (is_own_pin(c)) {
    const HW_ChannelAccess* r = HW_LocalOutputRow(c.channel);
    if (!r) return 1;
    // Current control never uses the low side.
    const bool ls = !current && (r->Func & HW_LS_PWM_OUT);
    // For a current output the high side also has to offer one of the two ways to measure the
    // current.
    const bool hs = (r->Func & HW_HS_PWM_OUT) && (!current || (r->Func & (HW_CURRENT_BY_IC | HW_CURRENT_BY_HE)));
    if (!ls && !hs) return 1;
    if (!list(c.fct_loc, HW_OutChannel[c.channel - 1u])) return 1;
    const uint16_t mode = (port & PORT_PWM_INVERTED) ? 1u : 0u;
    const uint32_t code =
        convert_contact2portpin(r->Conn, r->Pin, ls ? e_connector_func_ls_pwm : e_connector_func_hs_pwm);
    if (init_pwm_channel(code, mode, 0) < 0)
      Printf(ls ? "\r\nInit err PWM LSOut %c[%u] " : "\r\nInit err PWM HSOut %c[%u] ", letter(r->Conn),
             unsigned(r->Pin + 1u));
    if (current) {
      // Prefers the external current measurement and falls back to the internal one. The code
      // stays 0xFFFFFFFF if the contact has neither.
      uint32_t ad = convert_contact2portpin(r->Conn, r->Pin, e_connector_func_ai_cs_ext);
      if (ad == 0xFFFFFFFFu) ad = convert_contact2portpin(r->Conn, r->Pin, e_connector_func_ai_cs_int);
      (void)HW_CreateCurrentRegulation(c.port_loc, c.channel, fct_id, target, ad, uint8_t((port >> 11) & 3u));
    }
    // The last two arguments select the side: 1 and 0 for low, 0 and 1 for high.
    if ((r->Func & HW_BRIDGE) && init_halfbridge(r->Conn, r->Pin, ls ? 1u : 0u, ls ? 0u : 1u) < 0)
      Printf("\r\nInit err Halfbridge %c[%u] ", letter(r->Conn), unsigned(r->Pin + 1u));
    return 1;
  }
  // PWM ports at the external location are recognised but not set up; just static outputs and
  // inputs can be external items.
  if (!is_partner_pin(c) || !may_claim_partner(c)) return 1;
  const uint8_t dtype = HW_GetDeviceType(c.port_loc);
  const HW_ChannelAccess* t = HW_GetOutputChannelTablePointer(dtype);
  // A partner's pin needs no measuring capability in its table for current control, only the
  // high-side PWM.
  const uint16_t need = current ? uint16_t(HW_HS_PWM_OUT) : uint16_t(HW_LS_PWM_OUT | HW_HS_PWM_OUT);
  if (!t || c.channel > output_rows(dtype) || !(t[c.channel].Func & need)) return 1;
  if (list(c.port_loc, HW_PartnerOutChannel[c.port_loc][c.channel - 1u])) {
    // The partner's pin has no converter channel on this ECU, which is why 0xFFFFFFFF is passed.
    if (current)
      (void)HW_CreateCurrentRegulation(c.port_loc, c.channel, fct_id, target, 0xFFFFFFFFu, uint8_t((port >> 11) & 3u));
    HW_Platforms.working_set_bits |= uint8_t(1u << c.port_loc);
  }
  return 1;
}

// ------------------------------------------------------------ PWM time bases
void HW_SetPWMTimerAssignment(uint16_t, uint16_t port, uint16_t pwm_parameter) {
  // Collects the timers that the own PWM and current pins need, without touching the hardware. The
  // first argument is not used.
  const uint16_t type = uint16_t(port & PORT_TYPE);
  if (type != PORT_TYPE_PWM_OUT && type != PORT_TYPE_CURRENT_OUT) return;
  // Partner pins run on the partner's own timers and are left out.
  if (uint16_t(port & PORT_LOCATION) != HW_ThisECULocation) return;
  const HW_ChannelAccess* r = HW_LocalOutputRow(uint8_t(port & PORT_OUTPUT_ID));
  if (!r) return;
  const uint8_t kind =
      (type == PORT_TYPE_PWM_OUT && (r->Func & HW_LS_PWM_OUT)) ? e_connector_func_ls_pwm : e_connector_func_hs_pwm;
  const uint32_t code = convert_contact2portpin(r->Conn, r->Pin, kind);
  if (code == 0xFFFFFFFFu) return;
  // The lowest two bits of the code select the channel within the timer. Without them, pins on the
  // same timer compare equal: 0x29 and 0x2B both give 0x28.
  const uint32_t timer = code & ~3u;
  const uint16_t selector = uint16_t((port & PORT_SUB_TYPE) >> 7);
  for (uint8_t i = 0; i < HW_NOPwmTimer; ++i) {
    if (HW_PwmTimer[i] != timer) continue;
    // Pins on one timer share its frequency, and the smallest selector wins: requests for 400 and
    // 200 end at 200. The parameter has to move along, because it belongs to the winning request.
    if (selector < HW_PwmFrequency[i]) {
      HW_PwmFrequency[i] = selector;
      HW_PwmParameter[i] = pwm_parameter;
    }
    return;
  }
  // A timer beyond the table is dropped, so it gets no set-up from init_time_bases.
  if (HW_NOPwmTimer >= HW_PWM_TIMERS) return;
  HW_PwmTimer[HW_NOPwmTimer] = timer;
  HW_PwmFrequency[HW_NOPwmTimer] = selector;
  HW_PwmParameter[HW_NOPwmTimer] = pwm_parameter;
  ++HW_NOPwmTimer;
}

// Programs one time base and returns a negative value on failure.
int32_t HW_SetPWMTimer(uint32_t timer, uint16_t selector, uint32_t pwm_parameter) {
  if (timer == 0xFFFFFFFFu || selector > 3u) return -1;
  // Only selector 3 together with this command takes the frequency from the parameter. It is given
  // in tenths: 1235 means 123.5.
  if (selector == 3u && (pwm_parameter & PORT_PWM_CMD_MASK) == PORT_PWM_OWN_FREQUENCY) {
    if (timer >> 16) return -1; // a float time base exists on this processor only
    // The timer number sits above the two channel bits: 0x28 gives timer 10.
    const uint32_t t = (timer >> 2) & 0x1Fu;
    const int32_t r = init_timer_disable_float(t, float(pwm_parameter & PORT_PWM_VALUE_MASK) / 10.0f, 1000);
    // Sets the counter enable bit, so the timer starts only after the set-up has succeeded.
    if (r >= 0) TIM[t]->CR1 = TIM[t]->CR1 | TIM_CR1_CEN;
    return r;
  }
  return init_timer(timer, arPWMFrequency[selector], 1000);
}

// ------------------------------------------------------------ the initialisation
namespace {

uint16_t g_ports_seen; // ports recognised during one initialisation

// After a record that recognised ports: a pause when the count reached a
// multiple of 15. (Pausing after every record while the count stays at a
// multiple of 15, or at 0, waited 5 ms per empty row of the table, under
// the output images' lock.)
void pause_every_15_ports(uint16_t ports_before) {
  // Going from 14 to 15 ports pauses, while a record that takes the count from 14 to 16 passes
  // over the multiple and does not. In task slot 0 there is no wait.
  if (g_ports_seen != ports_before && g_ports_seen % 15u == 0u && K_OS_Task_Slot_Get() != 0u) K_Task_Wait(5);
}

bool is_empty(uint16_t fct_id) { return (fct_id & 0xE7FFu) == 0u; }
bool is_end(uint16_t fct_id) { return (fct_id & 0xE7FFu) == 0xE7FFu; }

// Puts the images and index tables into the unclaimed state that the claims depend on, and
// therefore has to run before any other phase.
void init_variables(void) {
  Printf("\r\nHW INIT - VARIABLES");
  // Also resets the delay factors to their default, but keeps the extension port range.
  HW_ClearActionVariables();
  HW_ClearInjectionState();
  HW_ThisECULocation = uint16_t(ECU_Instance << PORT_LOCATION_SHIFT);
  memset(HW_VarChannel, 0, sizeof HW_VarChannel);
  for (uint8_t i = 0; i < HW_CHANNELS; ++i) {
    OutputChannel& o = HW_OutChannel[i];
    o = OutputChannel{};
    o.DigitalFilter = 25;
    const HW_ChannelAccess* r = HW_LocalOutputRow(uint8_t(i + 1u));
    if (!r || !r->Func) continue;
    const uint32_t ext = convert_contact2portpin(r->Conn, r->Pin, e_connector_func_ai_cs_ext);
    const uint32_t in = convert_contact2portpin(r->Conn, r->Pin, e_connector_func_ai_cs_int);
    // Notes which current measurement the output has: 0x80 for external, 0x40 for internal. The
    // internal one is tried only if the external one is missing or fails.
    if (ext != 0xFFFFFFFFu && init_adc_channel(ext) >= 0)
      o.StatusState |= 0x80u;
    else if (in != 0xFFFFFFFFu && init_adc_channel(in) >= 0)
      o.StatusState |= 0x40u;
  }
  for (InputChannel& c : HW_InpChannel) {
    c = InputChannel{};
    // 0 would be a valid table index, so a free image carries 0xFFFF.
    c.FunctionId = 0xFFFF;
    c.Index = HW_LIST_EMPTY;
  }
  for (uint8_t l = 0; l < HW_LOCATIONS; ++l) HW_PartnerIndex[l] = l == ECU_Instance ? 0xFFu : l;
  // Stops before the external row, whose images are not reset here.
  for (uint8_t s = 0; s < ECU_LOCATION_EXTERNAL; ++s) {
    for (uint8_t i = 0; i < HW_CHANNELS; ++i) {
      HW_PartnerOutChannel[s][i] = OutputChannel{};
      HW_PartnerInpChannel[s][i] = InputChannel{};
      HW_PartnerInpChannel[s][i].FunctionId = 0xFFFF;
      HW_PartnerInpChannel[s][i].Index = HW_LIST_EMPTY;
    }
  }
  clear_lists_and_time_bases();
  // Makes each entry 0xFFFF, which does not count as a table index, so functions that are not
  // configured are not found.
  memset(HW_OutputIndex, 0xFF, sizeof HW_OutputIndex);
  memset(HW_InputIndex, 0xFF, sizeof HW_InputIndex);
  HW_InitializeWorkingSetTopology();
}

// Goes through the whole table before programming anything, because a later function may ask for a
// lower selector on the same timer.
void init_time_bases(const FunctionConfig* t, uint16_t n, const char* text) {
  Printf("%s", text);
  for (uint16_t i = 0; i < n; ++i) {
    const FunctionConfig& f = t[i];
    if (is_end(f.FctId)) break;
    if (is_empty(f.FctId) || (f.FctId & FUNCTION_TYPE) != FUNCTION_TYPE_OUTPUT) continue;
    for (uint16_t p : ports_of(f)) HW_SetPWMTimerAssignment(f.FctId, p, f.InvId2);
  }
  // Starts at the old count, so the external pass leaves the timers of the local pass running
  // undisturbed.
  for (uint8_t i = HW_NOPwmTimerOld; i < HW_NOPwmTimer; ++i)
    (void)HW_SetPWMTimer(HW_PwmTimer[i], HW_PwmFrequency[i], HW_PwmParameter[i]);
  HW_NOPwmTimerOld = HW_NOPwmTimer;
}

// Functions 507..511: the distance-control bindings (their service indexes them).
void init_direct_binding(uint8_t source, uint16_t index, const FunctionConfig& f) {
  // Reserves the image and enters the function in the index table. It neither lists the channel
  // nor programs the pin; DC_ConfigureHardware is called after the function phase.
  const uint16_t port = f.PortDef1;
  const uint8_t ch = uint8_t(port & PORT_INPUT_ID);
  const uint8_t loc = uint8_t(port >> PORT_LOCATION_SHIFT);
  const uint16_t owner = uint16_t(index | (source ? 0x8000u : 0u));
  if ((f.FctId & FUNCTION_TYPE) == FUNCTION_TYPE_INPUT) {
    if (source == 0u) HW_InputIndex[f.FctId & FUNCTION_ID] = uint16_t(index | 0x0A00u);
    // Inputs are bound only on this ECU's own pins, and an image claimed earlier in the table is
    // left to its owner.
    if (uint16_t(port & PORT_LOCATION) == HW_ThisECULocation && ch >= 1u && ch <= HW_CHANNELS &&
        HW_InpChannel[ch - 1u].PortDef == 0u) {
      InputChannel& img = HW_InpChannel[ch - 1u];
      img.FunctionId = owner;
      img.PortDef = uint16_t((port & 0x1FFFu) | (f.FctId & ECU_LOCATION));
      img.DataAge = 1;
    }
    return;
  }
  if (source == 0u) HW_OutputIndex[f.FctId & FUNCTION_ID] = index;
  if (ch < 1u || ch > HW_CHANNELS) return;
  // A pin elsewhere uses the partner image of its location, without the capability check that
  // other outputs get.
  OutputChannel* img = uint16_t(port & PORT_LOCATION) == HW_ThisECULocation ? &HW_OutChannel[ch - 1u]
                                                                            : &HW_PartnerOutChannel[loc][ch - 1u];
  if (img->PortDef == 0u) {
    img->PortDef = port;
    img->AccessRight = uint8_t(img->AccessRight | 1u << GET_ECU_LOCATION(f.FctId));
  }
}

// Registers the item and then changes the record in the function table itself, so the caller must
// have read the period code and location before.
void register_external_data_function(FunctionConfig& f, uint8_t code, uint8_t data_format, uint8_t mode,
                                     uint16_t period_ms) {
  (void)EECU_RegisterDataFunction(uint16_t(f.FctId & FUNCTION_NUMBER), code, data_format, mode, period_ms);
  // Removes the settings just used for the registration, so that they are not taken for a delay
  // value later.
  f.Param1 = uint16_t(f.Param1 & 0xFF00u);
  // From here on the function counts as location 0. Port claims that follow therefore treat it as
  // one of the main computer, and a second pass over the table does not register it again.
  f.FctId = uint16_t(f.FctId & ~ECU_LOCATION);
}

void init_output_function(uint8_t source, uint16_t index, FunctionConfig& f) {
  // The index table refers to the local function table, so external functions are not entered.
  if (source == 0u) HW_OutputIndex[f.FctId & FUNCTION_ID] = index;
  if (HW_IsExtensionPortFunction(f.FctId)) {
    // The range check before this guarantees that the difference lies within the array.
    PortExtension& p = HW_PortExtensionFunction[(f.FctId & FUNCTION_ID) - HW_ExtPortFctMin];
    p.HydId = uint16_t(f.FctId & FUNCTION_ID);
    p.FctIdx = index;
    p.State = 0;
    p.current_priority = 0;
    // A port gets a delay mode only if both the flags and the value are set; otherwise State stays
    // 0 and the port follows its users directly.
    if ((f.Param1 & PARAM_FCT_OUT_DELAY_FLAGS) && (f.Param1 & PARAM_FCT_OUT_DELAY_VALUE)) {
      p.State = uint8_t(f.Param1 & PARAM_FCT_OUT_DELAY_FLAGS);
      // Adds 1 as start_delay does: a value of 10 gives 11. It has to be read before the
      // registration below clears the low byte of Param1.
      p.start_delay = uint8_t((f.Param1 & PARAM_FCT_OUT_DELAY_VALUE) + 1u);
    }
  }
  if (GET_ECU_LOCATION(f.FctId) == ECU_LOCATION_EXTERNAL && is_master()) {
    // For an external output the period code is in the low six bits of Param1, not in a port.
    const uint8_t code = external_period_format(uint8_t(f.Param1 & 0x3Fu));
    if (code != 255u) register_external_data_function(f, code, 2, 128, 0);
  }
  for (uint16_t port : ports_of(f)) {
    if (port == 0u) continue;
    // The two routines accept different port types, so at most one of them recognises a port.
    // InvId2 is passed as the PWM parameter.
    if (HW_InitializeStaticOutput(source, f.FctId, port) || HW_InitializePwmOutput(source, f.FctId, port, f.InvId2))
      ++g_ports_seen;
  }
}

void init_internal_function(FunctionConfig& f) {
  // Internal functions have no pin; just those tied to the external location need work, and only
  // on the master.
  if ((f.PortDef1 >> PORT_LOCATION_SHIFT) != ECU_LOCATION_EXTERNAL || !is_master()) return;
  const uint8_t loc = GET_ECU_LOCATION(f.FctId);
  // Functions of the partners are left out, which leaves location 0 and the external location.
  if (loc >= 1u && loc <= 6u) return;
  const uint8_t code = external_period_format(uint8_t(f.PortDef1 & 0x7Fu));
  if (code == 255u) return;
  const uint8_t data_format = (f.PortDef1 & PORT_LOGIC_NEG) ? 130u : 2u;
  const uint16_t bits = uint16_t(f.PortDef1 & (PORT_PULL_UP | PORT_PULL_DOWN));
  uint8_t mode = 128;
  uint16_t period = 0;
  // An external function with one of the two pull bits set gets those bits in its mode and a
  // period from Param1, such as 500 for a value of 5. Without them it keeps mode 128 and period 0;
  // location 0 uses mode 64.
  if (loc == ECU_LOCATION_EXTERNAL && bits) {
    mode = uint8_t(0x80u | (bits >> 8));
    period = uint16_t((f.Param1 & 0x7Fu) * 100u);
  } else if (loc == 0u) {
    mode = 64;
  }
  register_external_data_function(f, code, data_format, mode, period);
}

void init_functions(uint8_t source, FunctionConfig* t, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) {
    FunctionConfig& f = t[i];
    if (is_end(f.FctId)) break;
    // Remembered per record, so that a pause depends on this record having added ports.
    const uint16_t ports_before = g_ports_seen;
    if (!is_empty(f.FctId)) {
      const uint16_t number = uint16_t(f.FctId & FUNCTION_ID);
      switch (f.FctId & FUNCTION_TYPE) {
      case FUNCTION_TYPE_INPUT:
        // The numbers from FUNCTION_DIRECT_FIRST on are tested first, as their ports must not go
        // through the normal claims.
        if (number >= FUNCTION_DIRECT_FIRST) {
          init_direct_binding(source, i, f);
        } else if (HW_InitializeStaticInput(source, i, f.FctId, f.PortDef1) ||
                   HW_InitializeDigitalInput(source, i, f.FctId, f.PortDef1) ||
                   HW_InitializeAnalogInput(source, i, f.FctId, f.PortDef1) ||
                   HW_InitializeUniversalAnalogInput(source, i, f.FctId, f.PortDef1)) {
          // One input record counts once, because the chain above stops at the first family that
          // recognises its port.
          ++g_ports_seen;
        }
        break;
      case FUNCTION_TYPE_OUTPUT:
        if (number >= FUNCTION_DIRECT_FIRST)
          init_direct_binding(source, i, f);
        else
          init_output_function(source, i, f);
        break;
      case FUNCTION_TYPE_INTERNAL:
        init_internal_function(f);
        break;
      default:
        break;
      }
    }
    pause_every_15_ports(ports_before);
  }
}

} // namespace

// Source 0 initialises from the local table and source 1 from the external one. A repeated call
// skips the phases already marked as done.
void HW_InitializeHardware(uint8_t source) {
  if (ISO_Application.Active_OpMode > OP_MODE_NORMAL || source > 1u) return;
  ResourceGuard lock(HW_OUTPUT_LOCK);
  const bool local_table = HW_pAppFunctions && HW_NumOfAppFunctions > 0u;
  const bool ext_table = HW_pExtFunctions && HW_NumOfExtFunctions > 0u;
  if (!(HW_ConfigInitialized & HW_INIT_VARIABLE)) {
    init_variables();
    HW_ConfigInitialized |= HW_INIT_VARIABLE;
  }
  const bool run_local = source == 0u && local_table;
  // The external table may run only after the local functions have claimed their pins, or when
  // there is no local table. A call for source 0 includes it when its state is 7 or 255, and it
  // then follows the local phase.
  const bool run_ext = ext_table && ((source == 1u && ((HW_ConfigInitialized & HW_INIT_LOCAL_FCT) || !local_table)) ||
                                     (source == 0u && (HW_ExtFunctionState == 7u || HW_ExtFunctionState == 255u)));
  // The external count is limited to FUNCTION_TABLE_MAX before the table is read.
  const uint16_t n_ext =
      HW_NumOfExtFunctions > FUNCTION_TABLE_MAX ? uint16_t(FUNCTION_TABLE_MAX) : HW_NumOfExtFunctions;
  g_ports_seen = 0;
  // Distance control.
  if (run_local && !(HW_ConfigInitialized & HW_INIT_LOCAL_DC)) {
    Printf("\r\nHW INIT - LOCAL DC");
    (void)DC_CreateConfiguration(0, HW_pAppFunctions, HW_NumOfAppFunctions, HW_ExtFunctionState == 255u ? 1u : 0u);
    HW_ConfigInitialized |= HW_INIT_LOCAL_DC;
  }
  if (run_ext && !(HW_ConfigInitialized & HW_INIT_EXT_DC)) {
    Printf("\r\nHW INIT - EXT DC");
    (void)DC_CreateConfiguration(1, HW_pExtFunctions, n_ext, 0);
    HW_ConfigInitialized |= HW_INIT_EXT_DC;
  }
  // PWM time bases.
  if (run_local && !(HW_ConfigInitialized & HW_INIT_LOCAL_TIMER)) {
    // Comes before the function phase, so that the timers run at their final frequency when the
    // PWM channels are set up on them.
    init_time_bases(HW_pAppFunctions, HW_NumOfAppFunctions, "\r\nHW INIT - LOCAL TIMER");
    HW_ConfigInitialized |= HW_INIT_LOCAL_TIMER;
  }
  if (run_ext && !(HW_ConfigInitialized & HW_INIT_EXT_TIMER)) {
    init_time_bases(HW_pExtFunctions, n_ext, "\r\nHW INIT - EXT TIMER");
    HW_ConfigInitialized |= HW_INIT_EXT_TIMER;
  }
  // Functions.
  if (run_local && !(HW_ConfigInitialized & HW_INIT_LOCAL_FCT)) {
    Printf("\r\nHW INIT - LOCAL I/O - BEGIN");
    init_functions(0, HW_pAppFunctions, HW_NumOfAppFunctions);
    Printf("\r\nHW INIT - LOCAL I/O - END");
    HW_ConfigInitialized |= HW_INIT_LOCAL_FCT;
  }
  // Runs after the local functions, so a pin wanted by both tables stays with the local one.
  if (run_ext && !(HW_ConfigInitialized & HW_INIT_EXT_FCT)) {
    Printf("\r\nHW INIT - EXT I/O - BEGIN");
    init_functions(1, HW_pExtFunctions, n_ext);
    Printf("\r\nHW INIT - EXT I/O - END");
    HW_ConfigInitialized |= HW_INIT_EXT_FCT;
    // State 7 lets a later call for source 0 include the external table by itself.
    HW_ExtFunctionState = 7;
  }
  if (K_OS_Task_Slot_Get() != 0u) K_Task_Wait(5);
  (void)DC_ConfigureHardware();
  // For a working-set member that is neither master nor configures itself, once the external
  // functions are in place.
  if (WORKING_SET == 1u && MASTER_ECU == 0u && SELF_CONFIG == 0u && (HW_ConfigInitialized & HW_INIT_EXT_FCT))
    DC_ActiveLocalDistanceControl();
  // Restoring comes last because the restored states need claimed images and programmed outputs.
  if (run_local && (HW_ConfigInitialized & HW_INIT_LOCAL_FCT)) {
    HW_RestoreHardwareFunctions();
    HW_RestoreCurrentRegulationData();
  }
  // Set for each call with source 1 that gets this far, even if no external table was present.
  if (source == 1u) HW_ConfigInitialized |= HW_INIT_EXT_CFG;
}
