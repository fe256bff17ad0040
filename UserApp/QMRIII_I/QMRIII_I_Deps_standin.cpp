// Least, weak bodies of the tank gauge library's modules not built yet
// (docs/stand-ins.md): the initialisation, which keeps only its record,
// sensor and partner steps (no display, cache or unit set-up); the cyclic
// operations, which keep only the volume path (sampling, internal
// messages, volumes, start delay, reception watchdog, address message; no
// pages, calibration, pool version check or terminal refresh); the
// calibration state the sensors module reads and resets.
// Context and guard: the spraying task, under kernel resource 20
// (SPR_RESOURCE) for its cycle; the partner list under resource 18.
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_DiagSection.h"
#include "CL_Message.h"
#include "QMRIII_I.h"
#include "QMRIII_I_Sensors.h"
#include "cmx_checked_locks.h"

#define WEAK __attribute__((weak))

WEAK uint8_t QMRIII_I_In_Calibrataion_Auto;
WEAK uint8_t QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_UNDEF;
WEAK uint32_t QMRIII_I_Sensors_Tank_Buffer_Index = 10;
WEAK _Tanks_Pool QMRIII_I_Sensors_Tank_In_Edit;

namespace {

constexpr uint8_t kStartDelayMax = 20, kStartDelayDefault = 2;
constexpr uint8_t kCanSensorPartnerType = PARTNER_STATIC;
constexpr uint16_t kCanSensorAddressImplement = 0x0196, kCanSensorAddressIsobus = 0x0096;
constexpr uint16_t kCanSensorTimeout = 30;

uint8_t configured(void) { return QMRIII_I_diag ? QMRIII_I_diag->Sensors_Nbr : 0u; }

uint8_t first_can_partner(void) {
  for (const _Sensors_Used& s : QMRIII_I_Sensors)
    if (s.Def.Type == QMRIII_I_CAN_SENSOR) return s.Partner_Id;
  return 0xFF;
}

// Every second: volumes to the application (or no tank during the start
// delay) and the reception watchdog.
void volumes_and_watchdog(void) {
  const uint8_t n = configured() > QMRIII_I_SENSORS ? uint8_t(QMRIII_I_SENSORS) : configured();
  if (QMRIII_I_Start_delay == QMRIII_I_START_RUNNING) {
    for (uint8_t k = 0; k < n; ++k) {
      if (QMRIII_I_Sensors[k].Def.Type >= 3u) continue;
      _Sensor_Tank& t = QMRIII_I_Sensors_tank[k];
      QMRIII_UI_New_Tank_Volume(k, &t);
      QMRIII_I_Sensors[k].Last_Tank_Sent = t.C_Val.Volume;
      QMRIII_I_Sensors[k].Last_Tank_Undef_Sent = t.C_Val.Volume_Undef;
      if (t.C_Val.Watch_Dog_Count != 0u) {
        if (--t.C_Val.Watch_Dog_Count == 0u) ++t.Errors;
      } else {
        ++t.Errors;
      }
    }
  } else if (QMRIII_I_Start_delay > 0u) {
    for (uint8_t k = 0; k < n; ++k)
      if (QMRIII_I_Sensors[k].Def.Type < 3u) QMRIII_UI_New_Tank_Volume(k, &QMRIII_I_Tank_Undef);
    --QMRIII_I_Start_delay;
  } else {
    QMRIII_I_Tank_Undef.C_Val.Volume_Undef = 0;
    QMRIII_I_Tank_Undef.C_Val.Volume = 0.0f;
    for (uint8_t k = 0; k < n; ++k)
      if (QMRIII_I_Sensors[k].Def.Type < 3u) QMRIII_UI_New_Tank_Volume(k, &QMRIII_I_Tank_Undef);
    QMRIII_I_Start_delay = QMRIII_I_START_RUNNING;
    for (_Sensor_Tank& t : QMRIII_I_Sensors_tank)
      for (float& f : t.C_Val.Filter_Table) f = t.C_Val.Last_Mesure;
  }
}

} // namespace

WEAK void QMRIII_I_Config_Init(_QMRIII_I_diag* main_record, _QMRIII_I_diag* ext_record, uint8_t, uint8_t start_delay,
                               uint8_t can_option, const _Sensors_Definition* sensors, uint8_t check_main,
                               uint8_t check_ext) {
  QMRIII_I_Start_delay = (start_delay == 0u || start_delay >= kStartDelayMax) ? kStartDelayDefault : start_delay;
  memset(&QMRIII_I_Tank_Undef, 0, sizeof QMRIII_I_Tank_Undef);
  memset(QMRIII_I_Tank_Undef.Tank_Pool.Tank_Name, ' ', sizeof QMRIII_I_Tank_Undef.Tank_Pool.Tank_Name);
  QMRIII_I_Tank_Undef.Tank_Pool.dummy1 = QMRIII_I_Tank_Undef.Tank_Pool.dummy2 = QMRIII_I_Tank_Undef.Tank_Pool.dummy3 =
      0xFF;
  QMRIII_I_Tank_Undef.C_Val.Volume_Undef = 1;
  QMRIII_I_Tank_Undef.Errors = 0xFFFF;
  QMRIII_I_Tank_Undef.Filter = 0xFF;
  QMRIII_I_diag = main_record;
  QMRIII_I_diag_Ext = ext_record;
  if (!main_record) return;
  QMRIII_I_Can_Sensor_Partner_Id = 0xFF;
  for (uint8_t k = 0; k < QMRIII_I_SENSORS; ++k) {
    QMRIII_I_Sensors_Define(k, sensors ? &sensors->Sens[k] : nullptr);
    _Sensors_Used& s = QMRIII_I_Sensors[k];
    if (s.Def.Type != QMRIII_I_CAN_SENSOR) continue;
    if (QMRIII_I_Can_Sensor_Partner_Id == 0xFFu) {
      ResourceGuard lock(ADRMG_PARTNER_RESOURCE);
      QMRIII_I_Can_Sensor_Partner_Id = ADRMG_SetPartner(
          0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, kCanSensorPartnerType, 0, CL_NO_CONNEXION_CHECK,
          can_option == 1u ? kCanSensorAddressIsobus : kCanSensorAddressImplement, kCanSensorTimeout);
      ADRMG_ForceStaticPartnersConnection();
    }
    s.Partner_Id = QMRIII_I_Can_Sensor_Partner_Id;
  }
  if (check_main != 0u && main_record->Test_Internal != QMRIII_I_DIAG_MARKER) QMRIII_I_Reset_Diag(main_record, 0);
  if (ext_record && check_ext != 0u && ext_record->Test_Internal != QMRIII_I_DIAG_EXT_MARKER)
    QMRIII_I_Reset_Diag(ext_record, 1);
  for (uint8_t k = 0; k < QMRIII_I_SENSORS; ++k) {
    const _Sensor_Def& d = QMRIII_I_Sensors[k].Def;
    _QMRIII_I_diag* r = k < 2u ? main_record : ext_record;
    if (!r || (d.Type != QMRIII_I_ANALOG_SENSOR && d.Type != QMRIII_I_FREQ_SENSOR)) continue;
    const size_t max_at = (k & 1u) ? offsetof(_QMRIII_I_diag, Sensor_1_Max) : offsetof(_QMRIII_I_diag, Sensor_0_Max);
    const size_t min_at = (k & 1u) ? offsetof(_QMRIII_I_diag, Sensor_1_Min) : offsetof(_QMRIII_I_diag, Sensor_0_Min);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(r);
    float stored;
    memcpy(&stored, bytes + max_at, sizeof stored);
    if (d.Max != 0xFFFFu && float(d.Max) > stored) {
      const float v = float(d.Max);
      memcpy(bytes + max_at, &v, sizeof v);
      (void)DIAG_SaveVariable(bytes + max_at, sizeof v);
    }
    memcpy(&stored, bytes + min_at, sizeof stored);
    if (d.Min != 0xFFFFu && float(d.Min) > stored) {
      const float v = float(d.Min);
      memcpy(bytes + min_at, &v, sizeof v);
      (void)DIAG_SaveVariable(bytes + min_at, sizeof v);
    }
  }
  QMRIII_I_Sensors_Init();
}

WEAK void QMRIII_I_Sensors_ProcessCyclicOperations(uint16_t time_ms) {
  if (!QMRIII_I_diag) return;
  if (QMRIII_I_Sensors_Enable_Com != 0u) {
    if (time_ms % 1000u == 0u) {
      volumes_and_watchdog();
      if (QMRIII_I_Sensors_Enable_Com > 0u) --QMRIII_I_Sensors_Enable_Com;
    }
    if (time_ms % 500u == 0u) QMRIII_I_Sensors_Compute_Volume();
    if (QMRIII_I_Sensors_Enable_Com == 0u) {
      QMRIII_I_Sensors_Enable_Com = QMRIII_I_ENABLE_COM_S;
      const uint8_t p = first_can_partner();
      if (p != 0xFFu) QMRIII_I_Send_Address_Message(0, p);
    }
  }
  if (configured() == 0u) return;
  if (time_ms % 200u == 0u) QMRIII_I_Sensors_Sample_Inputs();
  if (time_ms % 400u == 0u) QMRIII_I_Sensors_Send_Internal_Messages();
}
