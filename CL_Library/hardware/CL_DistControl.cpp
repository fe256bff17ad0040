// Distance sensors of the runtime: finds the trigger and echo functions of
// the five sensors in the function configuration (a default pair for a
// member without any), sets up the distance driver's channels for the
// sensors whose pins are this ECU's, switches them on, and hands each new
// value to the application or to the working-set member that owns the echo
// function (distance message 0xEB); values from members are stored and
// handed to the application here.
// Guard: DC_EmitEvent is set by the driver's interrupt callback and taken
// by the bridge task in one atomic exchange; DC_curState entries are
// word-sized values (the driver's callback and the process task write
// them, the bridge task reads them). The function indexes are written only
// by the hardware initialisation in the hardware task, before the channels
// run.
#include "CL_DistControl.h"

#include "CL_AddressManager.h"
#include "CL_Debug.h"
#include "CL_HardDeps.h"
#include "CL_HardExchange.h"
#include "CL_Message.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "connector.h"
#include "distance_control.h"

// Both index arrays hold a row number of the application table or, with bit 15 set, of the
// external table; DC_UNUSED means no such function was found.
uint16_t DC_TrigFctIndex[DC_SENSORS];
uint16_t DC_SensorFctIndex[DC_SENSORS];
int32_t DC_curState[DC_SENSORS];
// Indexed by driver channel, not by sensor. Bits 13-15 hold the location of the echo function,
// bits 9-11 that of the trigger function, the low byte the sensor number: echo at 2, trigger at 1,
// sensor 3 gives 0x4203.
uint16_t DC_LocalIndex[DC_SENSORS];
uint8_t DC_InitIsRequired;

namespace {

constexpr uint16_t kExternal = 0x8000u;
constexpr uint16_t kRoleMask = 0x0600u;
constexpr uint16_t kRoleEcho = 0x0200u;
constexpr uint16_t kSoftwareInput = 0x0580u; // PortDef1 AND 0x780 of an echo on a software input channel
uint8_t g_set_up;                            // bit per sensor whose driver channel is set up

// Resolves a stored index at each use. The result is null for an unused index, an absent table or
// a row past its end, so callers test it before reading.
const FunctionConfig* row(uint16_t index) {
  if (index == DC_UNUSED) return nullptr;
  if (index & kExternal) {
    const uint16_t i = uint16_t(index & ~kExternal);
    return HW_pExtFunctions && i < HW_NumOfExtFunctions ? &HW_pExtFunctions[i] : nullptr;
  }
  return HW_pAppFunctions && index < HW_NumOfAppFunctions ? &HW_pAppFunctions[index] : nullptr;
}

uint8_t location_of(uint16_t word) { return uint8_t(word >> 13); }
// This computer's working-set location as a number (HW_ThisECULocation
// holds it in the port word's bits 13-15).
uint8_t this_location(void) { return location_of(HW_ThisECULocation); }

bool complete(uint8_t n) { return DC_TrigFctIndex[n] != DC_UNUSED && DC_SensorFctIndex[n] != DC_UNUSED; }
// Sensors 0 and 1 count only as a pair, while sensor 2 is enough alone; if neither holds, the
// default rows may be created.
bool smallest_usable(void) { return (complete(0) && complete(1)) || complete(2); }

void pause_ms(uint16_t ms) {
  if (K_OS_Task_Slot_Get() != 0u) K_Task_Wait(ms);
}

} // namespace

void DC_InitializeVariables(void) {
  for (uint8_t n = 0; n < DC_SENSORS; ++n) {
    DC_TrigFctIndex[n] = DC_SensorFctIndex[n] = DC_LocalIndex[n] = DC_UNUSED;
    DC_curState[n] = DC_RESULT_STOPPED;
  }
  DC_InitIsRequired = 0;
  g_set_up = 0;
  DC_EmitEvent = 0;
}

// Runs the reset during static initialisation. Index 0 is a real table row, so zeroed memory could
// not stand for "no function".
[[maybe_unused]] static const bool s_dc_variables = (DC_InitializeVariables(), true);

uint8_t DC_IsDistanceControlRequired(void) { return DC_InitIsRequired; }

// In the own table (source 0) a later matching row replaces an earlier one. An external row only
// fills a slot still empty, and only if its function location is 0 and its port belongs to this
// computer.
void DC_ScanConfiguration(uint8_t source, const FunctionConfig* table, uint16_t count) {
  if (!table) return;
  for (uint16_t i = 0; i < count; ++i) {
    const FunctionConfig& f = table[i];
    const uint16_t id = f.FctId & FUNCTION_ID;
    if (id < FUNCTION_DIRECT_FIRST || id >= FUNCTION_DIRECT_FIRST + DC_SENSORS) continue;
    const uint16_t role = f.FctId & kRoleMask;
    // The role bits tell trigger from echo: 2555 is 0x09FB and gives 0, a trigger; 1019 is 0x03FB
    // and gives 0x0200, an echo. The other two values are skipped.
    if (role != 0u && role != kRoleEcho) continue;
    const uint8_t n = uint8_t(id - FUNCTION_DIRECT_FIRST);
    uint16_t* slot = role == kRoleEcho ? &DC_SensorFctIndex[n] : &DC_TrigFctIndex[n];
    if (source == 0u) {
      if (location_of(f.FctId) == this_location()) *slot = i;
    } else if (location_of(f.FctId) == 0u && location_of(f.PortDef1) == this_location() && *slot == DC_UNUSED) {
      *slot = uint16_t(i | kExternal);
    }
  }
}

// Returns 1 only when all four default rows were written. The scan runs first in every case, so
// existing functions are indexed even when the result is 0.
uint8_t DC_CreateConfiguration(uint8_t source, FunctionConfig* table, uint16_t count, uint8_t create_default) {
  DC_ScanConfiguration(source, table, count);
  const uint8_t pos = ISO_Application.WS_Position;
  if (!(pos == WS_POSITION_MEMBER || (pos == (WS_POSITION_MASTER | WS_POSITION_MEMBER) && DC_InitIsRequired))) return 0;
  if (smallest_usable() || !create_default || !table) return 0;
  struct Default {
    uint16_t id;
    uint8_t connector, contact;
    uint16_t selector, port_add, inv1, inv2;
  };
  // Two trigger and echo pairs. The inv1 and inv2 values fit the bit fields that
  // DC_ConfigureHardware cuts out, so 2200 and 65 reach the driver unchanged.
  static const Default kDefaults[] = {
      {2555, 1, 2, PORT_TYPE_STATIC_OUT | 0xFFu, PORT_TYPE_DC_TRIG_OUT, 26, 540},
      {1019, 1, 36, PORT_TYPE_FREQ_IN, kSoftwareInput, 2200, 65},
      {2556, 1, 1, PORT_TYPE_STATIC_OUT | 0xFFu, PORT_TYPE_DC_TRIG_OUT, 26, 540},
      {1020, 1, 35, PORT_TYPE_FREQ_IN, kSoftwareInput, 2200, 65},
  };
  Printf("\r\nDC - Create default config");
  uint8_t next = 0;
  for (uint16_t i = 0; i < count && next < 4u; ++i) {
    // Only rows with function id 0 are taken, so configured functions are kept and the four rows
    // need not be adjacent.
    if (table[i].FctId != 0u) continue;
    const Default& d = kDefaults[next];
    const uint8_t ch = HW_GetSoftwareChannel(d.connector, d.contact, d.selector);
    if (ch == 0u) return 0;
    table[i] = FunctionConfig{};
    table[i].FctId = d.id;
    table[i].PortDef1 = uint16_t(ch + d.port_add);
    table[i].InvId1 = d.inv1;
    table[i].InvId2 = d.inv2;
    ++next;
  }
  if (next < 4u) return 0;
  // The new rows take effect only through this second scan, which enters them in the index arrays.
  DC_ScanConfiguration(source, table, count);
  return 1;
}

// May be called again: sensors already set up are skipped. A sensor that fails does not stop the
// others; the error is reported once, after the loop.
int32_t DC_ConfigureHardware(void) {
  bool failed = false;
  for (uint8_t n = 0; n < DC_SENSORS; ++n) {
    if (!complete(n) || (g_set_up & (1u << n))) continue;
    SERVICE_SetReady(SERVICE_DISTCONTROL_READY);
    const FunctionConfig* trig = row(DC_TrigFctIndex[n]);
    const FunctionConfig* echo = row(DC_SensorFctIndex[n]);
    if (!trig || !echo) continue;
    // Pins on another computer are no failure here; the sensor is just passed over.
    if (location_of(trig->PortDef1) != this_location() || location_of(echo->PortDef1) != this_location()) continue;
    const uint8_t in_ch = uint8_t(echo->PortDef1 & PORT_INPUT_ID);
    const uint8_t out_ch = uint8_t(trig->PortDef1 & PORT_OUTPUT_ID);
    // 255 stands for "not found" and stays in place if the channel lookup gives no contact, which
    // the check below relies on.
    uint8_t e_conn = 255, e_contact = 255;
    if (in_ch != 0u) HW_GetInputChannelData(in_ch, &e_conn, &e_contact, nullptr);
    uint8_t t_conn = 255, t_contact = 255;
    if (out_ch != 0u && out_ch <= HW_CHANNELS) {
      t_conn = HW_OutputChannelTable[out_ch].Conn;
      t_contact = HW_OutputChannelTable[out_ch].Pin;
    }
    if (in_ch == 0u || in_ch == 255u || out_ch == 0u || out_ch == 255u || e_contact == 255u || t_contact == 255u) {
      Printf("\r\n*** DC - sensor %u: no pins ***", unsigned(n));
      failed = true;
      continue;
    }
    (void)config_module_contact(e_conn, e_contact,
                                (echo->PortDef1 & DC_DRIVER_TYPE) ? e_input_config_freq : e_input_config_freq_pd);
    const uint8_t mode = (echo->PortDef1 & DC_ECHO_POLARITY) ? 6u : 5u;
    const int32_t ch =
        init_distance_control_ex(t_conn, t_contact, e_conn, e_contact, uint16_t(trig->InvId1 & 0x3Fu),
                                 uint32_t(trig->InvId2 & 0x3FFu), uint32_t(echo->InvId1 & 0x3FFFu),
                                 uint32_t(echo->InvId2 & 0x7Fu), (trig->InvId1 & DC_EXTEND_PERIOD) ? 0u : 1u, mode);
    // The returned channel becomes the index into DC_LocalIndex, so it must lie within the array.
    if (ch < 0 || ch >= int32_t(DC_SENSORS)) {
      Printf("\r\n*** DC - sensor %u: set-up failed (%ld) ***", unsigned(n), long(ch));
      failed = true;
      continue;
    }
    g_set_up = uint8_t(g_set_up | (1u << n));
    DC_LocalIndex[ch] =
        uint16_t(location_of(row(DC_SensorFctIndex[n])->FctId) << 13 | (location_of(trig->FctId) & 7u) << 9 | n);
    pause_ms(10);
  }
  if (!failed) return 0;
  error_handler(DC_BOARD_ERROR, DC_BOARD_ERROR_DETAIL);
  return -1;
}

// Needs DC_ConfigureHardware first, as that fills DC_LocalIndex. The trigger function's location
// decides here, not the echo's.
void DC_ActiveLocalDistanceControl(void) {
  for (uint8_t i = 0; i < DC_SENSORS; ++i) {
    if (DC_LocalIndex[i] == DC_UNUSED || ((DC_LocalIndex[i] >> 9) & 7u) != this_location()) continue;
    const uint8_t n = uint8_t(DC_LocalIndex[i] & 0xFFu);
    (void)set_distance_control(i, 1);
    pause_ms(10);
    if (n < DC_SENSORS && DC_TrigFctIndex[n] != DC_UNUSED) HW_ApplySoftkey(DC_TrigFctIndex[n], 1, 4096);
  }
}

void DC_SetDistanceControl(uint8_t instance, uint8_t channel, uint8_t on) {
  for (uint8_t i = 0; i < DC_SENSORS; ++i) {
    if (DC_LocalIndex[i] == DC_UNUSED || ((DC_LocalIndex[i] >> 9) & 7u) != instance) continue;
    const uint8_t n = uint8_t(DC_LocalIndex[i] & 0xFFu);
    const FunctionConfig* trig = n < DC_SENSORS ? row(DC_TrigFctIndex[n]) : nullptr;
    if (trig && (trig->PortDef1 & PORT_OUTPUT_ID) == channel) (void)set_distance_control(i, on ? 1u : 0u);
  }
}

// Returns 1 without an address or outside normal mode, 2 for an instance without a usable partner,
// otherwise the result of the send.
uint8_t DC_SendInputValuesMessage(uint8_t instance, uint8_t sensor, int32_t value) {
  if (ISO_Application.SA_Value == ISOBUS_ADDRESS_NULL || ISO_Application.Active_OpMode != OP_MODE_NORMAL) return 1;
  if (instance >= HW_LOCATIONS || HW_PartnerIndex[instance] > 6u) return 2;
  uint8_t d[8] = {WS_CMD_DISTANCE_VALUES, sensor, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (sensor < DC_SENSORS)
    for (unsigned k = 0; k < 4u; ++k) d[2 + k] = uint8_t(uint32_t(value) >> (8u * k));
  return HW_SendStateToPartner(instance, d);
}

const FunctionConfig* DC_SensorFunction(uint8_t sensor) {
  return sensor < DC_SENSORS ? row(DC_SensorFctIndex[sensor]) : nullptr;
}

void DC_EmitValueToPartner(void) {
  // The flags are taken before the values are read, so a value arriving afterwards sets its bit
  // again and is handled in the next run. Bits count driver channels.
  const uint8_t mask = __atomic_exchange_n(&DC_EmitEvent, uint8_t(0), __ATOMIC_RELAXED);
  for (uint8_t i = 0; i < DC_SENSORS; ++i) {
    if (!(mask & (1u << i)) || DC_LocalIndex[i] == DC_UNUSED) continue;
    const uint8_t n = uint8_t(DC_LocalIndex[i] & 0xFFu);
    if (n >= DC_SENSORS) continue;
    int32_t value = DC_curState[n];
    const FunctionConfig* echo = row(DC_SensorFctIndex[n]);
    if (echo && (echo->PortDef1 & 0x0780u) == kSoftwareInput) {
      const uint8_t ch = uint8_t(echo->PortDef1 & PORT_INPUT_ID);
      if (ch >= 1u && ch <= HW_CHANNELS) {
        // Channel numbers start at 1, the array at 0. The measured value is stored in any case; an
        // active injection replaces only what is passed on.
        InputChannel& in = HW_InpChannel[ch - 1u];
        in.Data.sValue = value;
        in.DataAge = 0;
        if (in.InjectCtrl & HW_INJECTION_ACTIVE) value = in.InjectData.sValue;
      }
    }
    const uint8_t owner = uint8_t(DC_LocalIndex[i] >> 13);
    if (owner == this_location())
      UI_ProcessDistanceControlData(n, value);
    else
      (void)DC_SendInputValuesMessage(owner, n, value);
  }
}

// Counterpart of DC_SendInputValuesMessage. The bytes are joined unsigned and then cast, so four
// 0xFF bytes become -1.
void DC_WriteInputFromWS(const uint8_t* data, uint8_t partner) {
  if (!data || partner >= ADRMG_MAX_PARTNERS || !ADRMG_IsPartnerConnected(partner)) return;
  if (data[0] != WS_CMD_DISTANCE_VALUES || data[1] >= DC_SENSORS) return;
  const int32_t value =
      int32_t(uint32_t(data[2]) | uint32_t(data[3]) << 8 | uint32_t(data[4]) << 16 | uint32_t(data[5]) << 24);
  DC_curState[data[1]] = value;
  UI_ProcessDistanceControlData(data[1], value);
}
