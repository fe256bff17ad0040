// The runtime's side of the stack's time and date, language and
// identification layer (ISOLIB_STM32/Isolib_source/isobus_layers.h): the
// identification texts of ISO_Application.ISO_J1939 handed over as copies
// on the guarded heap, and time and date of up to three sources into the
// system clock (the active source: the first one heard, or the terminal in
// use), the language command of the terminal in use into the terminal
// properties (the pool store chooses the pool's language and unit variants
// from them), and the tractor object's other observers, which do nothing
// here: the application's tractor data come from the tractor data service.
// Runs in the bridge task (the stack's receive dispatch). Guard: BRIDGE_SHARED_RESOURCE
// around the writes into ISO_Application (a hold of the calling task
// accepted).
#include <string.h>

#include "CL_Bridge.h"
#include "CL_Service.h"
#include "cmx_checked_locks.h"
#include "cmx_mem.h"
#include "diagnostics.h"
#include "isobus_layers.h"
#include "shortcut_button.h"
#include "tractor_ecu.h"
#include "vt_client.h"

namespace {

constexpr uint8_t kNoAddress = ISOBUS_ADDRESS_NULL;

char* copy(const char* s, uint8_t len) {
  char* c = static_cast<char*>(malloc_s(uint32_t(len) + 1u));
  if (!c) return nullptr;
  if (s && len) memcpy(c, s, len);
  c[s ? len : 0] = 0;
  return c;
}

const J1939_Descriptor& ids() { return ISO_Application.ISO_J1939; }

} // namespace

cbool ecu_getSoftwareIdentification(ECU*, char** text) {
  if (!text) return 0;
  *text = copy(ids().SoftVersionString, ids().SoftVersionLength);
  return 1;
}

cbool ecu_getECUIdentificationInformation(ECU*, char** part_number, char** serial_number, char** location, char** type,
                                          char** manufacturer, char** hardware_id) {
  if (!part_number || !serial_number || !location || !type || !manufacturer || !hardware_id) return 0;
  const J1939_Descriptor& j = ids();
  *part_number = copy(j.PartNumberString, j.PartNumberLength);
  *serial_number = copy(j.SerialString, j.SerialLength);
  *location = copy(j.LocationString, j.LocationLength);
  *type = copy(j.TypeString, j.TypeLength);
  *manufacturer = copy(j.ManufacturerString, j.ManufacturerLength);
  *hardware_id = copy(j.HardVersionString, j.HardVersionLength);
  return 1;
}

cbool ecu_getComponentIdentification(ECU*, char** model, char** serial_number, char** unit) {
  if (!model || !serial_number || !unit) return 0;
  const J1939_Descriptor& j = ids();
  *model = copy(j.ModelString, j.ModelLength);
  *serial_number = copy(j.SerialString, j.SerialLength);
  *unit = copy(j.UnitString, j.UnitLength);
  return 1;
}

cbool ecu_get_product_identification(ECU*, char** brand, char** model, char** code) {
  if (!brand || !model || !code) return 0;
  const J1939_Descriptor& j = ids();
  *brand = copy(j.ManufacturerString, j.ManufacturerLength);
  *model = copy(j.ModelString, j.ModelLength);
  *code = copy(j.PartNumberString, j.PartNumberLength);
  return 1;
}

uint32_t ecu_get_cf_functionalities(ECU*, ecu_cf_functionality* out, uint32_t room) {
  const Function_Descriptor& f = ISO_Application.ISO_Function;
  uint32_t n = f.NumOfFunctions < ISO_MAX_FUNCTIONALITIES ? f.NumOfFunctions : ISO_MAX_FUNCTIONALITIES;
  if (!out) return 0;
  if (n > room) n = room;
  for (uint32_t i = 0; i < n; ++i) {
    out[i].functionality = f.Functions[i].functionality;
    out[i].generation = f.Functions[i].generation;
    out[i].option_byte_count = f.Functions[i].option_byte_count;
    out[i].option = f.Functions[i].option;
  }
  return n;
}

// Time and date from one of up to three sources; only the active one sets the clock.
void ECU_observer_time_date(nlx_ECU_Bus* sender, uint8_t address, const Date* date) {
  ISO_Descriptor& a = ISO_Application;
  if (!date || address == kNoAddress || a.Global_State < GLOBAL_STATE_ADDRESS_CLAIMED) return;
  DateTime& t = a.Time;
  bool known = false;
  for (uint8_t i = 0; i < 3u; ++i) {
    if (t.address[i] == address) {
      t.data_age[i] = 0;
      known = true;
    }
  }
  if (!known) {
    if (t.sources >= 3u) return;
    for (uint8_t i = 0; i < 3u; ++i) {
      if (t.address[i] == kNoAddress) {
        t.address[i] = address;
        t.data_age[i] = 0;
        ++t.sources;
        break;
      }
    }
  }
  if (t.active_source == kNoAddress) t.active_source = address;
  if (ISOLIB_EcuVT && sender && ISOLIB_EcuVT->ecu_bus == sender) t.active_source = address;
  if (t.active_source != address) return;
  ResourceGuard g(BRIDGE_SHARED_RESOURCE);
  BRIDGE_TimeAcquired = 1;
  t.sync |= 3u;
  t.day = date->day;
  t.hour = date->hour;
  t.minute = date->minute;
  t.month = date->month;
  t.second = date->second;
  t.year = date->year;
  t.is_utc = date->is_utc ? 1 : 0;
  t.local_hour_offset = uint8_t(date->local_hour_offset);
  t.local_minute_offset = uint8_t(date->local_minute_offset);
  t.local_offsets_are_valid = date->local_offsets_are_valid ? 1 : 0;
  BRIDGE_TimeCounter = uint16_t((date->minute % 10u) * 240u + date->second * 4u);
  BRIDGE_StoreCurrentDateAndTime();
}

// The terminal's language command: language, number, time and date formats,
// units and the unit system the pool's unit variant follows.
void ECU_observer_language_command(ECU*, nlx_ECU_Bus* sender, const Language*, const uint8_t* data) {
  if (!ISOLIB_EcuVT || !sender || ISOLIB_EcuVT->ecu_bus != sender || !data) return;
  ResourceGuard g(BRIDGE_SHARED_RESOURCE);
  VT_Data& p = ISO_Application.VT.Properties;
  p.GetLanguageCommand = 1;
  p.language_code = uint16_t(data[0] | data[1] << 8);
  p.language_number_format = data[2];
  p.language_decimal_symbol = uint8_t(data[2] >> 6);
  p.language_time_format = uint8_t((data[2] >> 4) & 3u);
  p.language_date_format = data[3];
  p.language_measure_units_a = data[4];
  p.language_measure_units_b = data[5];
  // Metric unless every field of byte 4 (distance, area, volume, mass) is
  // set; then US when volume or mass is US, else imperial.
  const uint8_t u = data[4];
  const bool all = (u >> 6) != 0u && ((u >> 4) & 3u) != 0u && ((u >> 2) & 3u) != 0u && (u & 3u) != 0u;
  p.language_unit_index = !all ? 0u : (((u >> 2) & 3u) == 2u || (u & 3u) == 2u) ? 2u : 1u;
}

// Observers of the tractor object that act on nothing in this system.
void ECU_observer_speed_distance(nlx_ECU_Bus*, const Speed*, cbool) {}
void ECU_observer_states_wheel_based(nlx_ECU_Bus*, uint8_t, uint8_t) {}
void ECU_observer_key_switch_state_changed(uint8_t) {}
void ECU_observer_start_stop_state_changed(uint8_t) {}
void ECU_observer_hitch_status(nlx_ECU_Bus*, const Hitch*, cbool) {}
void ECU_observer_pto(nlx_ECU_Bus*, const PTO*, cbool) {}
void ECU_observer_implement_operating_state(nlx_ECU_Bus*, uint8_t) {}
void ECU_observer_implement_operating_state_changed(uint8_t) {}
void ECU_observer_tractor_facility_response(nlx_ECU_Bus*, const Facilities*) {}
void ECU_observer_tractor_control_response(nlx_ECU_Bus*, const Control_Response*) {}
void ECU_observer_repetition_rate_response(nlx_ECU_Bus*, uint32_t, uint16_t) {}
void ECU_observer_auxiliary_valve_estimated_flow(nlx_ECU_Bus*, uint8_t, const Auxiliary_valve_Flow_Estimated*) {}
void ECU_observer_auxiliary_valve_measured_flow(nlx_ECU_Bus*, uint8_t, const Auxiliary_valve_Flow_Measured*) {}
void ECU_observer_machine_selected_speed(nlx_ECU_Bus*, const Speed_Machine_selected*) {}
void ECU_observer_lighting_command(nlx_ECU_Bus*, const uint8_t*) {}
void ECU_observer_guidance_machine_status(nlx_ECU_Bus*, const ISOBUS_PDU*, const uint8_t*) {}

// The stack's diagnostics and shortcut button: this system registers no
// trouble code, sends no compliance certification, and leaves the reset
// by the service tool and the shortcut button's function to its own
// services (the shortcut-button service, the diagnostic server).
void ECU_observer_cf_functionalities(ECU*, nlx_ECU_Bus*, const ecu_cf_functionality*, uint32_t) {}
void ECU_observer_diagnostic_protocol(ECU*, nlx_ECU_Bus*, uint8_t) {}
void ecu_diagnostic_reset(ECU*) {}
const uint8_t* ecu_get_isobus_cert_Compliance(ECU*) { return nullptr; }
void diag_isobus_shortcut_button_status_message(uint8_t, uint16_t, uint16_t) {}
