// The soft key states of the pages (UI_SoftkeyStates.h): the parameter
// menus show only the keys that apply to the configured machine, an access
// restriction empties the protected parameter keys, the calibration and
// settings pages switch their keys between their states, the joystick
// assistant page shows what the joystick's buttons do and returns by
// itself, and the work mask comes back on its own while spraying. Every
// member points the positions of a soft key mask at keys and shows or hides
// the keys' looks (SetSkTableEntryActive, SetSkTableEntryInactive; look 1
// or 2, no occupation), then keeps the page's state.
// Context: the process task (key handlers, value entries, cyclic
// operations) and the display task (the pages' first refresh); the state
// bytes are single stores read by the same pages, no lock is taken. The
// joystick page's return reads the display's shown and requested masks
// (single 16-bit loads).
#include "UI_SoftkeyStates.h"

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_ProcessDeps.h"
#include "CL_VtServices.h"
#include "ECU_Definition.h"
#include "RowSpacing_Task.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_FanControl.h"
#include "SSM_SensorTask.h"
#include "SprayingCondition_analog.h"
#include "UI_Process.h"
#include "UI_VTChange.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_Regulation.h"
#include "SPR_RpmRegulation.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Startup.h"
#include "SPR_TcCoupling.h"
#include "ScissorPosition_Task.h"
#include "TDX_Task.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_Functions.h"
#include "UI_Hardware.h"
#include "UI_HwFunctions.h"
#include "SPR_Sections.h"
#include "UI_PoolNames.h"
#include "UI_PoolObjects.h"
#include "UI_SoftkeyMasks.h"
#include "UI_VTEvent.h"
#include "UI_NozzleDiagram.h"
#include "UI_None.h"

uint8_t DiagnosticsMask_Mode, DiagnosticsMask_State;
uint8_t WelcomeMask_should_be_displayed, parameter_page_index;
uint8_t NozzleMask_State, MultiNozzleMask_State, FlowMask_State, SpeedMask_State, PressureMask_State,
    BoomSlantPotiMask_State;
uint8_t back_to_PM2_from_flowmeter_mask, show_sk_spraying_in_fcm;
uint8_t Max_Page_Index_SpeedCal = 1, Max_Page_Index_Nozzle = 1, Page_Index_Nozzle = 1;
uint16_t JoystickMask_return_to_DM, JoystickMask_return_to_SM;
uint8_t Selection_mode_SConfM;
uint8_t JoystickMask_return_Timer; // 200 ms ticks; 0: no return pending
uint8_t Current_Joystick_Level = UI_NONE, Current_Joystick_Group = UI_NONE, Current_Joystick_Level_in_WorkingGroup;

#define R(mask, position)                                                                                              \
  { UI_SK_POINTER(mask, position), UI_SK_KEY(mask, position) }
#define EMPTY_ROW                                                                                                      \
  { 0xFFFFu, 0xFFFFu }
const _ProtectedSoftkey ProtectedSoftkeyTable[UI_PROTECTED_SOFTKEY_ROWS] = {
    R(UI_SKM_SPEED_CALIBRATION, 5),
    R(UI_SKM_FLOW_CALIBRATION, 5),
    R(UI_SKM_BOOM_SECTIONS, 5),
    R(UI_SKM_SIDE_CONFIGURATION, 5),
    R(UI_SKM_REGULATION_SETTINGS, 5),
    R(UI_SKM_MENU_MACHINE_2, 1),
    R(UI_SKM_NOZZLE_CALIBRATION, 5),
    R(UI_SKM_BOOM_SECTIONS, 4),
    R(UI_SKM_MENU_MACHINE_2, 2),
    R(UI_SKM_MENU_MACHINE_2, 4),
    R(UI_SKM_MENU_SETTINGS, 2),
    R(UI_SKM_MENU_SETTINGS, 4),
    R(UI_SKM_NOZZLE_CALIBRATION_2, 5),
    R(UI_SKM_BOOM_SLANT, 5),
    {UI_SK_POINTER(UI_SKM_SHARED_LAYOUT, 4), UI_KEY_SHARED_LAYOUT_PROTECTED},
    R(UI_SKM_MENU_SETTINGS, 6),
    {UI_SK_POINTER(UI_SKM_ISO_MENU, 6), UI_KEY_ISO_MENU_PROTECTED}, // row 16
    EMPTY_ROW,
    EMPTY_ROW,
    EMPTY_ROW,
    R(UI_SKM_MENU_MACHINE_2, 6),
    R(UI_SKM_MENU_MACHINE, 6),
    R(UI_SKM_MENU_MACHINE, 4),
    EMPTY_ROW,
    R(UI_SKM_ISO_MENU, 2),
    R(UI_SKM_MENU_SETTINGS, 7),
    R(UI_SKM_ISO_MENU, 4),
    R(UI_SKM_MENU_SETTINGS, 8),
    R(UI_SKM_ISO_MENU, 3),
    EMPTY_ROW,
    EMPTY_ROW,
    EMPTY_ROW,
};
#undef R
#undef EMPTY_ROW

namespace {

constexpr uint16_t kNone = 0xFFFFu;
constexpr uint8_t kDiagnosticsPage = 0;
constexpr uint8_t kHardwareState = 1, kConfigurationFileState = 2, kMemoryState = 3;
constexpr uint8_t kReturnTicks = 19;         // 500 ms ticks of spraying before the work mask comes back
constexpr uint16_t kOtherPoolMasks = 50000u; // data masks of the tank gauge and the other pools
constexpr uint8_t kRowsHidingIsoKey[] = {24, 28, 16};

bool configured(uint16_t f) { return HW_IsFunctionConfigured(f) != kNone; }
void point(uint16_t pointer, uint16_t key) { (void)VT_ChangeNumericValue(pointer, key); }
void on(uint16_t mask, uint8_t position, uint8_t look = 1) { SetSkTableEntryActive(mask, position, look, 0); }
void off(uint16_t mask, uint8_t position, uint8_t look = 1) { SetSkTableEntryInactive(mask, position, look, 0); }
void set(uint16_t mask, uint8_t position, bool shown, uint8_t look = 1) {
  if (shown)
    on(mask, position, look);
  else
    off(mask, position, look);
}
void off_range(uint16_t mask, uint8_t first, uint8_t last, uint8_t look = 1) {
  for (uint8_t p = first; p <= last; ++p) off(mask, p, look);
}
void on_range(uint16_t mask, uint8_t first, uint8_t last, uint8_t look = 1) {
  for (uint8_t p = first; p <= last; ++p) on(mask, p, look);
}
bool marked(uint8_t row) { return (diag.PasswordRestrictedSoftkeys[row / 8u] >> (row % 8u)) & 1u; }
bool valid(const _ProtectedSoftkey& r) { return r.pointer != kNone && r.key != kNone; }
bool pressure_sensor() { return PressureIdx != kNone; }
bool speed_sensor() { return SpeedIdx != kNone; }
void diag_point(uint8_t position, uint16_t key) { point(UI_SK_POINTER(UI_SKM_DIAGNOSTICS, position), key); }

} // namespace

// ---- the parameter menus

void InitParameterSoftkeyMasks(void) {
  const uint16_t m1 = UI_SKM_MENU_MACHINE, m2 = UI_SKM_MENU_MACHINE_2, m3 = UI_SKM_MENU_SETTINGS,
                 m4 = UI_SKM_MENU_SETTINGS_2;
  on(m1, 1);
  set(m1, 2, Section_Operation_required != 0);
  set(m1, 3, diag.Height_management_options.bits.HaHr != 0);
  set(m1, 7, show_nozzle_mask != 0);
  set(m1, 8, (diag.Nozzles_combinations & 0x0Fu) != 0);
  if (configured(UI_AUTO_FOLDING)) {
    on(m1, 4);
  } else {
    off(m1, 4);
    if (configured(hwf::LEFT_ARM_ANGLE) || configured(hwf::RIGHT_ARM_ANGLE)) {
      point(UI_SK_POINTER(m1, 4), UI_SK_KEY(UI_SKM_AUTO_FOLDING_SETTINGS, 2));
      on(UI_SKM_AUTO_FOLDING_SETTINGS, 2);
    }
  }
  // Key 1: the sensor settings with their access, else the slant sensor's
  // calibration (second look) on a machine with a slant sensor.
  off(m2, 1, 0);
  if (SENSOR_settings_access)
    on(m2, 1);
  else if (configured(UI_SLANT_ANGLE))
    on(m2, 1, 2);
  set(m2, 2, ExtremNozzles_Config_required != 0);
  set(m2, 3, SRC_by_sensors_option || SRC_by_TC_option);
  set(m2, 4, configured(UI_WORK_MODE));
  off(m2, 6, 0);
  if ((diag.enable_prop_pump_control & 0xC0u) == 0xC0u) {
    on(m2, 6, 2);
  } else if (configured(UI_PUMP_SPEED)) {
    on(m2, 6, 2); // the pump's settings page (its reference speed is not a parameter of the list)
  }
  set(UI_SKM_PUMP_SETTINGS, 1, configured(UI_PUMP_SPEED)); // the measured speed taken as the reference
  set(m2, 8,
      (pnv_mode || pnv_as_section_mode) && PNVMember_PartnerId != UI_NONE &&
          ADRMG_IsPartnerConnected(PNVMember_PartnerId));
  on(m3, 1);
  on(m3, 2);
  on(m3, 7);
  on(m3, 8);
  set(m3, 3, HW_IsOutFunctionConfigured(UI_TELDRIX_OUT) != kNone);
  set(m3, 4, !TDX_Stand_Alone_mode_b);
  off(m4, 2, 0);
  // The speed regulation's key in the look of the machine it regulates: the
  // pump (2) or the fans (1), by its option, whatever sensors the machine has.
  if (RPMReg_option_bool) on(m4, 2, RPMReg_is_pump_display_and_configured() ? 2 : 1);
  set(m4, 1, diag.Injection_GeneralActivation != 0);
  off(m4, 6, 0);
  if (diag.Pressure_Config & 0x01u)
    on(m4, 6, 1);
  else if ((diag.Pressure_Config & 0x02u) && pressure_sensor())
    on(m4, 6, 2);
  set(m4, 7, ScissorPosition_regulation_is_available() != 0);
  set(m4, 8, RowSpacing_regulation_is_available() != 0);
  const uint8_t pc = diag.Pressure_Config;
  set(UI_SKM_REGULATION_SETTINGS, 7, configured(UI_FLOWMETER));
  set(UI_SKM_REGULATION_SETTINGS, 8, (pc & 0x80u) && pressure_sensor() && (!(pc & 0x20u) || (pc & 0x30u) == 0x30u));
  const bool plain_regulation = !(pc & 0x80u) && !headland_pressure_regulation_option_active &&
                                !headland_timectrl_regvalve_option_active &&
                                !user_boost_pressure_regulation_option_active && !configured(UI_ACT_FCT_FOR_SU) &&
                                !configured(UI_GROUP_FCT_FOR_SU);
  back_to_PM2_from_flowmeter_mask = plain_regulation ? 1 : 0;
  if (plain_regulation) point(UI_SK_POINTER(UI_SKM_MENU_MACHINE_2, 7), UI_SK_KEY(UI_SKM_REGULATION_SETTINGS, 7));
}

void switch_sk_Parameters(uint8_t restricted) {
  for (uint8_t i = 0; i < UI_PROTECTED_SOFTKEY_ROWS; ++i) {
    const _ProtectedSoftkey& r = ProtectedSoftkeyTable[i];
    if (!valid(r)) continue;
    if (restricted && marked(i))
      point(r.pointer, SKM_EMPTY_KEY);
    else if (!restricted ? marked(i) : r.pointer == UI_SK_POINTER(UI_SKM_ISO_MENU, 6))
      point(r.pointer, r.key);
  }
  const uint16_t iso = UI_SK_POINTER(UI_SKM_MENU_SETTINGS, 1);
  if (!restricted) {
    point(iso, UI_SK_KEY(UI_SKM_MENU_SETTINGS, 1));
    return;
  }
  bool all = true;
  for (uint8_t row : kRowsHidingIsoKey) all = all && marked(row);
  if (all) point(iso, SKM_EMPTY_KEY);
}

// ---- the joystick assistant page

void ShowJoystickConf(uint8_t level, uint8_t group) {
  static const uint16_t kHeaders[3][2] = {{UI_TXT_JOYSTICK_LEVEL_0_A, UI_TXT_JOYSTICK_LEVEL_0_B},
                                          {UI_TXT_JOYSTICK_LEVEL_1_A, UI_TXT_JOYSTICK_LEVEL_1_B},
                                          {UI_TXT_JOYSTICK_LEVEL_2_A, UI_TXT_JOYSTICK_LEVEL_2_B}};
  if (level > 2u) return;
  if (group != Current_Joystick_Group) {
    Current_Joystick_Group = group;
    Current_Joystick_Level = UI_NONE; // a new group draws its level again
  }
  if (level == Current_Joystick_Level) return;
  Current_Joystick_Level = level;
  point(UI_PTR_JOYSTICK_HEADER_1, kHeaders[level][0]);
  point(UI_PTR_JOYSTICK_HEADER_2, kHeaders[level][1]);
  JoystickMask_return_Timer = uint8_t(diag.Joystick_Assistant_timeout * 5u + 1u);
  if (group == 0u) Current_Joystick_Level_in_WorkingGroup = level;
  for (uint8_t b = 0; b < 8u; ++b) {
    const _JoystickKeyEquivalence& k = KX_Joystick_Reallocated[level * 8u + b];
    const bool assigned = SKM_KeyCode(k.Softkey_Mask, k.Position) != UI_NONE; // a mask 600..699, positions 1..10
    point(uint16_t(UI_PTR_JOYSTICK_BUTTONS + b),
          assigned ? SKM_KeyPicture(UI_SK_KEY(k.Softkey_Mask, k.Position)) : kNone);
  }
}

uint8_t return_from_JoystickMask(void) {
  if (ALARM_GlobalState.AlarmMaskVisible) {
    JoystickMask_return_Timer = 0;
    return 0;
  }
  // The return belongs to the joystick page: once another page is shown or
  // asked for (the page was left another way), it is dropped, so it neither
  // takes a later page over nor cancels a page change under way.
  const uint16_t page = DISP_NewMask != 0u ? DISP_NewMask : DISP_GetDisplayMask();
  if (page != UI_MASK_JOYSTICK) {
    JoystickMask_return_Timer = 0;
    return 0;
  }
  if (JoystickMask_return_Timer > 1u) {
    --JoystickMask_return_Timer;
    if (JoystickMask_return_Timer > 1u) return 0;
  }
  if (JoystickMask_return_Timer != 1u) return 0;
  JoystickMask_return_Timer = 0;
  if (JoystickMask_return_to_DM == 0u) return 0; // opened with no page to go back to
  DISP_SetDisplayMask(JoystickMask_return_to_DM);
  DISP_SetSoftkeyMask(JoystickMask_return_to_SM);
  return 1;
}

// ---- the automatic return to the work mask

void back_to_working_1(void) {
  if (SPR_IntrlCtrlBool != 1u) {
    working_mask_counter = 0;
    return;
  }
  const bool held = ALARM_GlobalState.AlarmMaskVisible || kalibrierung_dfm1_bool != FLOW_CAL_NONE ||
                    kalibrierfahrt_bool || DISP_GetDisplayMask() >= kOtherPoolMasks;
  if (held) {
    working_mask_counter = 0;
    return;
  }
  if (++working_mask_counter < kReturnTicks) return;
  working_mask_counter = 0;
  DISP_SetDisplayMask(UI_MASK_WORK);
  DISP_SetSoftkeyMask(UI_SKM_WORK_MAIN);
}

// ---- the pages' members

// Position 4 keeps its own (empty) key on both pages: the work mask's units
// key, which the first page would show, pages through the units' function
// buttons of the work mask, none of which this page shows.
void switch_sk_RegulationSettings_mask(uint8_t state) {
  const uint16_t pointer = UI_SK_POINTER(UI_SKM_REGULATION_SETTINGS, 4);
  if (state == 1u || state == 2u) point(pointer, UI_SK_KEY(UI_SKM_REGULATION_SETTINGS, 4));
}

void switch_sk_side_configuration_mask(uint8_t state) {
  set(UI_SKM_SIDE_CONFIGURATION, 7, state == 0u);
  set(UI_SKM_SIDE_CONFIGURATION, 8, state == 0u);
}

void switch_sk_Diagnostics_mask(uint8_t mode, uint8_t state) {
  static const uint8_t kPageKeys[] = {1, 6, 7, 8};
  static const uint8_t kPointedOnSubPages[] = {1, 2, 6, 7};
  if (mode == kDiagnosticsPage) {
    for (uint8_t p : kPageKeys) on(UI_SKM_DIAGNOSTICS, p);
    diag_point(9, UI_KEY_SERVICE_COMPONENTS);
    for (uint8_t p : kPointedOnSubPages) diag_point(p, UI_SK_KEY(UI_SKM_DIAGNOSTICS, p));
  } else {
    for (uint8_t p : kPageKeys) off(UI_SKM_DIAGNOSTICS, p);
    diag_point(9, UI_SK_KEY(UI_SKM_DIAGNOSTICS, 9));
    diag_point(3, UI_SK_KEY(UI_SKM_DIAGNOSTICS, 3));
    if (state == kHardwareState) {
      diag_point(1, UI_KEY_CONNECTOR_VIEWER);
    } else if (state == kConfigurationFileState) {
      diag_point(1, UI_KEY_FS_EXPORT);
      diag_point(2, UI_KEY_FS_IMPORT);
      diag_point(6, UI_KEY_FS_COPY_STORED);
      // the stored configurations' page opens only with one stored at least
      diag_point(7, DIAG_NumStoredConfig ? uint16_t(UI_KEY_SERVICE_STORED) : UI_SK_KEY(UI_SKM_DIAGNOSTICS, 7));
    } else if (state == kMemoryState) {
      diag_point(1, UI_KEY_FS_COPY_LOG);
      diag_point(2, UI_KEY_SERVICE_FAULTS);
    }
  }
  DiagnosticsMask_Mode = mode;
  DiagnosticsMask_State = state;
}

void switch_sk_PressureCal(uint8_t, uint8_t state) {
  const uint16_t m = UI_SKM_PRESSURE_CALIBRATION;
  // positions 1, 2, 5, 7, 8, 10 by state: 0, 2, 3, 4
  const bool k1 = state == 2u, k5 = state == 0u, k7 = state == 3u, k8 = state == 3u || state == 4u,
             k10 = state == 0u || state == 2u;
  set(m, 1, k1);
  set(m, 2, k1);
  set(m, 5, k5);
  set(m, 7, k7);
  set(m, 8, k8);
  set(m, 10, k10);
  PressureMask_State = state;
}

void switch_sk_cal_mask_Speed(uint8_t state) {
  const uint16_t m = UI_SKM_SPEED_CALIBRATION;
  if (state == 0u) {
    on(m, 1);
    // the driving direction settings, with their option
    set(m, 4, (diag.VehiculeDirection_options & 0x8000u) != 0);
    set(m, 5, speed_sensor());
    off_range(m, 6, 8);
  } else {
    off_range(m, 1, 5);
    set(m, 6, state == 2u);
    set(m, 7, state != 2u);
    set(m, 8, state != 2u);
  }
  SpeedMask_State = state;
}

void switch_sk_counter_mask(uint8_t state) {
  const uint16_t m = UI_SKM_COUNTERS;
  const bool eight_keys_with_counters = Number_Of_Softkeys == 0u && diag.index_of_counters != 0u;
  const uint8_t hiding = eight_keys_with_counters ? 3u : 2u;
  if (state == hiding) {
    off_range(m, 1, 9);
  } else if (state == 1u || (eight_keys_with_counters && state == 2u)) {
    // the counter keys of the shown set: the trip counters' resets and the
    // freeze key always, the set keys with a counter index
    on_range(m, 1, 2);
    on_range(m, 6, 9);
    set(m, 3, diag.index_of_counters != 0u);
    set(m, 4, diag.index_of_counters != 0u);
    set(m, 5, diag.index_of_counters != 0u);
  }
}

void switch_sk_section_mask(uint8_t state) {
  const uint16_t m = UI_SKM_BOOM_SECTIONS;
  off(m, 1);
  off(m, 2);
  off(m, 4);
  if (state == UI_NONE) {
    on(m, 5);
    on(m, 8);
    on(m, 9);
    off(m, 6, 2);
    off(m, 7, 2);
    return;
  }
  off_range(m, 5, 9);
}

// The section rate control's keys by its view: the source settings (254;
// 15 the sections' deviations, its look naming the source, and 12 the
// combinations, once a source is chosen), the combinations (255; 11 their
// pictures, 18 the editing, with 14 and 16 while editing) and the
// sections' views (0 the deviations, 1 the combinations; 19 the other
// one). A key of two looks shows one of them or none.
void switch_sk_SRC_mask(uint8_t state, uint8_t editing) {
  constexpr uint16_t m = UI_SKM_SECTION_RATE_CONTROL;
  const auto looks = [](uint8_t position, uint8_t look) {
    if (look != 1u) off(m, position, 1);
    if (look != 2u) off(m, position, 2);
    if (look != 0u) on(m, position, look);
  };
  if (state == UI_SRC_VIEW_SETTINGS) {
    const bool source = SRC_by_sensors_option_active || SRC_by_TC_option_active;
    off_range(m, 1, 2);
    looks(3, !source ? 0 : SRC_by_sensors_option_active ? 1 : 2);
    looks(5, 0);
    set(m, 6, source);
    off_range(m, 7, 8);
    looks(9, 0);
    return;
  }
  if (state == UI_NONE) {
    on(m, 1);
    looks(3, 0);
    looks(5, 0);
    off(m, 6);
    set(m, 7, editing != 0u);
    set(m, 8, editing != 0u);
    looks(9, editing ? 2 : 1); // the editing key: look 2 while editing, else look 1
    return;
  }
  off_range(m, 1, 2);
  looks(3, 0);
  looks(5, state == 0u ? 1 : 2);
  off_range(m, 6, 8);
  looks(9, 0);
}

void switch_sk_BoomSlantPoti(uint8_t, uint8_t state) {
  const uint16_t m = UI_SKM_BOOM_SLANT;
  const bool full = state == 0u || state == 2u;
  // The hardware task keeps no calibration of the sensor's points: the
  // calibration's point keys (1-3) and the key to them (5) are not offered,
  // they would do nothing; the boom's slant keys (4, 9) with their functions.
  off_range(m, 1, 3);
  set(m, 4, full && configured(hwf::BOOM_LEFT_UP));
  off(m, 5);
  off(m, 6);
  set(m, 7, state == 3u);
  set(m, 8, state == 3u || state == 4u);
  set(m, 9, full && configured(hwf::BOOM_RIGHT_UP));
  set(m, 10, full);
  if (Number_Of_Softkeys == 0u && (state == 2u || state == 3u))
    point(UI_SK_POINTER(m, 9), state == 2u ? UI_SK_KEY(m, 9) : UI_SK_KEY(m, 8));
  BoomSlantPotiMask_State = state;
}

void switch_sk_Nozzle_mask(uint8_t arg, uint8_t state) {
  const uint16_t m = UI_SKM_NOZZLE_CALIBRATION;
  const bool chemical_data = (diag.FlowConfig & 0x20u) != 0u;
  if (state == UI_NONE) { // keys only: the state is not recorded
    off(m, 2);
    set(m, 4, arg == 1u);
    return;
  }
  if (state == 0u) {
    off(m, 4);
    on(m, 2);
    set(m, 6, chemical_data);
    if (Page_Index_Nozzle == 3u) {
      off(m, 9);
      set(m, 7, diag.InstalledSingleNozzle >= 15u);
    } else {
      set(m, 9, Max_Page_Index_Nozzle >= 2u);
    }
    on(m, 5);
    on(m, 10);
  } else if (state == 2u) {
    off(m, 5);
    set(m, 6, chemical_data);
    off(m, 9);
    off(m, 7);
    set(m, 10, !SPR_same_nozzle_on_all_machine);
    off(m, 2);
  } else if (state == 6u) {
    off(m, 2);
    on(m, 9);
    off_range(m, 4, 7);
    on(m, 10);
  }
  NozzleMask_State = state;
}

void switch_sk_MultiNozzle_mask(uint8_t, uint8_t state) {
  const uint16_t m = UI_SKM_NOZZLE_SETTINGS;
  static const uint16_t kSets[] = {UI_SELECTABLE_NOZZLE_1, UI_SELECTABLE_NOZZLE_2, UI_SELECTABLE_NOZZLE_3,
                                   UI_SELECTABLE_NOZZLE_4};
  static const uint8_t kSetPositions[] = {2, 7, 3, 8};
  if (state == 1u || state == 2u) {
    // A holder's key with a nozzle on the holder and the selection manual
    // (the automatic selection, the top bit of the manual mask, takes no
    // holder key); the page's own keys where they act: the automatic
    // selection's key unless the nozzles are locked in manual, the sizes
    // and editing keys from the first page, the exclusion key on the second.
    const bool automatic = (nozzle_manual_mask & NOZZLE_MANUAL_MODE) != 0u;
    for (uint8_t i = 0; i < 4u; ++i)
      set(m, kSetPositions[i], !automatic && configured(kSets[i]) && (Installed_nozzle_table()[i] & 0x1Fu) < NO_NOZZLE);
    const bool sizes = state == 1u && !nozzles_locked_in_manual && (configured(kSets[2]) || configured(kSets[3]));
    set(m, 4, sizes);
    set(m, 9, sizes);
    if (state == 1u) set(m, 1, nozzles_selectable && !nozzles_locked_in_manual);
    if (state == 1u) off(m, 5);
    if (state == 2u) off(m, 1);
    if (state == 2u) set(m, 5, *Vario_strategy() == 2u);
  } else if (state == 4u || state == 5u) {
    on(m, 4, 2);
    set(m, 6, (diag.FlowConfig & 0x20u) != 0u, 2);
  } else if (state == 6u || state == 7u) {
    off(m, 4, 2);
  } else if (state == 8u) {
    off(m, 4);
    off(m, 5);
  }
  if (state == 1u || state == 2u || state == 8u) {
    off(m, 6); // the nozzle data's key acts on the editing pages only
    off(m, 6, 2);
    off(m, 9, 2);
    on(m, 10);
  }
  MultiNozzleMask_State = state;
}

// The keys of the flow calibration's states: the settings (0; 1 on the
// product library's page, with its keys 7 and 8 in their second looks)
// offer the key to the calibration's keys (5); those (2) start a
// calibration by one of its methods (1-4); a running one (4) ends with 7
// or stops with 8. A key shows only where it acts.
void switch_sk_cal_mask_Flow(uint8_t state) {
  const uint16_t m = UI_SKM_FLOW_CALIBRATION;
  if (state == 0u || state == 1u) {
    off_range(m, 1, 4, 0);
    on(m, 5);
    off(m, 7);
    off(m, 8);
    set(m, 7, state == 1u, 2);
    set(m, 8, state == 1u, 2);
  } else if (state == 2u) {
    on(m, 1);
    on(m, 2);
    set(m, 3, configured(UI_TANK_FILL) && diag.container_state_b == 1u);
    set(m, 4, configured(UI_BACKFLOW_FLOWMETER));
    off_range(m, 5, 6);
    off(m, 7, 0);
    off(m, 8, 0);
  } else if (state == 4u) {
    off_range(m, 1, 4);
    on(m, 7);
    on(m, 8);
    if (show_sk_spraying_in_fcm) {
      on(m, 1, 2);
      on(m, 3, 2);
      on(m, 4, 2);
    }
  } else {
    off_range(m, 1, 5);
    off(m, 7, 0);
    off(m, 8, 0);
  }
  if (show_sk_spraying_in_fcm && state != 4u) {
    off_range(m, 1, 3);
    off(m, 4, 2);
  }
  FlowMask_State = state;
}
