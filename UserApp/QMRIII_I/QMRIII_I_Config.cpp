// The tank gauge library's start and its object pools: records checked and
// reset, sensors defined and the CAN level sensors registered as one
// partner, the object-state cache set up with the sensor pages' tables and
// the main page laid out (QMRIII_I_Config_Init); the first display set-up
// (QMRIII_I_Config_Display); which of the library's pools suits a terminal
// and how each is scaled.
// Context and guard: the start runs once in the spraying task under kernel
// resource 20 (SPR_RESOURCE) before the library's cycle; the partner list
// under resource 18; the pool hooks run in the display task and read only
// their arguments.
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_DiagSection.h"
#include "CL_Message.h"
#include "CL_PoolScaling.h"
#include "QMRIII_I.h"
#include "QMRIII_I_Pages.h"
#include "QMRIII_I_Units.h"
#include "QMRIII_I_VT.h"
#include "cmx_checked_locks.h"

uint8_t QMRIII_I_Config_Multi_Display, QMRIII_I_Display_Configured_Once;
uint16_t QMRIII_I_Old_SoftKey_Mask[2] = {0xFFFFu, 0xFFFFu};

namespace {

constexpr uint8_t kD = QMRIII_I_INTERFACE_SENSORS;
constexpr uint8_t kStartDelayMax = 20, kStartDelayDefault = 2;
constexpr uint8_t kCanSensorPartnerType = PARTNER_STATIC;
constexpr uint16_t kCanSensorAddressImplement = 0x0196, kCanSensorAddressIsobus = 0x0096;
constexpr uint16_t kCanSensorTimeout = 30;
constexpr uint16_t kVarSensors = 1, kStrLabel = 3, kCtBarCan = 12, kCtBarOther = 13;
constexpr uint16_t kLargeMask = 400, kSmallMask = 272;
constexpr uint8_t kKeyWidth = 64, kKeyHeight = 48;

bool starts_with(const char* s, const char* prefix) { return s && strncmp(s, prefix, strlen(prefix)) == 0; }
bool suffix_is(const char* name, const char* suffix) {
  return name && strlen(name) >= 7 && name[5] == suffix[0] && name[6] == suffix[1];
}
bool language_is(uint16_t lang, char a, char b) { return char(lang & 0xFFu) == a && char(lang >> 8) == b; }

void reset_no_tank(void) {
  memset(&QMRIII_I_Tank_Undef, 0, sizeof QMRIII_I_Tank_Undef);
  memset(QMRIII_I_Tank_Undef.Tank_Pool.Tank_Name, ' ', sizeof QMRIII_I_Tank_Undef.Tank_Pool.Tank_Name);
  QMRIII_I_Tank_Undef.Tank_Pool.dummy1 = QMRIII_I_Tank_Undef.Tank_Pool.dummy2 = QMRIII_I_Tank_Undef.Tank_Pool.dummy3 =
      0xFF;
  QMRIII_I_Tank_Undef.C_Val.Volume_Undef = 1;
  QMRIII_I_Tank_Undef.Errors = 0xFFFF;
  QMRIII_I_Tank_Undef.Filter = 0xFF;
}

void define_sensors(const _Sensors_Definition* sensors, uint8_t can_option) {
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
}

// A defined range of an analog or frequency sensor widens the record's learned one.
void range_from_definitions(_QMRIII_I_diag* main_record, _QMRIII_I_diag* ext_record) {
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
}

} // namespace

void QMRIII_I_Config_Init(_QMRIII_I_diag* main_record, _QMRIII_I_diag* ext_record, uint8_t display_mode,
                          uint8_t start_delay, uint8_t can_option, const _Sensors_Definition* sensors,
                          uint8_t check_main, uint8_t check_ext) {
  QMRIII_I_Start_delay = (start_delay == 0u || start_delay >= kStartDelayMax) ? kStartDelayDefault : start_delay;
  reset_no_tank();
  QMRIII_I_diag = main_record;
  QMRIII_I_diag_Ext = ext_record;
  QMRIII_I_G_Interface_Init();
  QMRIII_I_Interface_Config();
  QMRIII_I_G_Interface_Init_Interface(kD);
  QMRIII_I_Sensors_InConfiguration = 0;
  QMRIII_I_Sensors_Fonction_On_Stage = QMRIII_I_PAGE_MAIN;
  QMRIII_I_Pool_Version_Checked = QMRIII_I_CHECK_VERSION_IDLE;
  if (main_record) {
    QMRIII_I_Config_Multi_Display = display_mode >= 2u ? QMRIII_I_SINGLE_DISPLAY : display_mode;
    define_sensors(sensors, can_option);
    if (check_main != 0u && main_record->Test_Internal != QMRIII_I_DIAG_MARKER) QMRIII_I_Reset_Diag(main_record, 0);
    if (ext_record && check_ext != 0u && ext_record->Test_Internal != QMRIII_I_DIAG_EXT_MARKER)
      QMRIII_I_Reset_Diag(ext_record, 1);
    range_from_definitions(main_record, ext_record);
    QMRIII_I_Sensors_Main_Layout();
    const uint8_t terminals = QMRIII_I_Config_Multi_Display == QMRIII_I_MULTI_DISPLAY ? 2u : 1u;
    for (uint8_t t = 0; t < terminals; ++t) {
      QMRIII_I_G_Interface_Ptr_Refresh_This_Ct(kD, t, kCtBarCan);
      QMRIII_I_G_Interface_Ptr_Refresh_This_Ct(kD, t, kCtBarOther);
    }
    QMRIII_I_Sensors_Init();
  }
  QMRIII_I_G_Interface_Ptr_Change_DM(kD, QMRIII_I_VT_BOTH, 0, QMRIII_I_DATA_MASK);
  QMRIII_I_Config_Display();
}

void QMRIII_I_Config_Display(void) {
  if (!QMRIII_I_diag) return;
  if (!QMRIII_I_Display_Configured_Once) {
    QMRIII_I_Display_Configured_Once = 1;
    for (uint8_t t = 0; t < 2u; ++t) QMRIII_I_Old_Display_Mask[t] = QMRIII_I_Old_SoftKey_Mask[t] = 0xFFFFu;
  }
  for (uint8_t type = 0; type < QMRIII_I_UNIT_TYPES; ++type)
    QMRIII_I_G_unitsChangeNumericValue(kD, type, 0xFFFFu, 100.0f);
  QMRIII_I_G_Interface_Ptr_Change_Var(kD, QMRIII_I_VT_BOTH, kVarSensors, 0, QMRIII_I_diag->Sensors_Nbr);
  QMRIII_I_G_Interface_Ptr_Change_Str(kD, QMRIII_I_VT_BOTH, kStrLabel, 0, LIB_LABEL, uint8_t(strlen(LIB_LABEL)));
  if (QMRIII_I_Sensors_InConfiguration) QMRIII_I_G_Interface_Ptr_Force_Refresh(kD, QMRIII_I_VT_BOTH, ALL);
}

uint8_t QMRIII_I_Config_Is_Prefix_Pool_Name(const char* name) {
  return starts_with(name, "Q3LIB") || starts_with(name, "Q3LF") ? 1u : 0u;
}

uint8_t QMRIII_I_Config_ValidateAdditionalObjectPool(const char* name, uint8_t, uint16_t mask_pixels,
                                                     uint8_t physical_keys, uint16_t language) {
  if (!QMRIII_I_Config_Is_Prefix_Pool_Name(name)) return 0;
  if (suffix_is(name, "XA") || suffix_is(name, "X3")) return 1;
  if (suffix_is(name, "X0")) return mask_pixels >= kLargeMask ? 1u : 0u;
  if (suffix_is(name, "X1")) return physical_keys == 10u || physical_keys == 11u ? 1u : 0u;
  if (suffix_is(name, "X2")) return physical_keys > 11u ? 1u : 0u;
  if (strcmp(name, "Q3LF5XR") == 0)
    return language_is(language, 'b', 'g') || language_is(language, 'u', 'k') || language_is(language, 's', 'r') ||
                   language_is(language, 'r', 'u')
               ? 1u
               : 0u;
  if (strcmp(name, "Q3LF7XR") == 0) return language_is(language, 'e', 'l') ? 1u : 0u;
  return 0;
}

void QMRIII_I_Config_DefineObjectPoolScalingTables(const char* name, uint16_t mask_x, uint16_t mask_y,
                                                   int16_t header_x) {
  if (!QMRIII_I_Config_Is_Prefix_Pool_Name(name)) return;
  const uint16_t size = (mask_x >= kLargeMask || mask_y >= kLargeMask) ? kLargeMask : kSmallMask;
  if (suffix_is(name, "X3"))
    OP_SetSoftkeyObjectPoolCharacteristics(size, kKeyWidth, kKeyHeight, 0, 0, 0, 0, header_x, 0, 0);
  else
    OP_SetObjectPoolCharacteristics(size, kKeyWidth, kKeyHeight, 0, 0, 0, 0, header_x, 0, 0);
}
