// The page parts of the display refresh for the machine pages (boom
// overview, machine parameters, boom sections, section control and machine
// geometry), the filling and container page, the calibration pages (speed,
// pressure) and the settings pages (regulation, pumps, boom slant sensor,
// height sensors, work modes, logged records, pump and fan speeds, driving
// direction); the nozzle pages go to UI_NozzleDiagram.cpp. Each page's first
// display sets it up and activates its mask; every call refreshes the
// values that changed (memories per page).
// Kernel objects: none. Runs in the display task only (UI_DisplayUpdate);
// the spraying control's values are read once per refresh, the page
// memories are the display task's own. Touches: the pages' units rows and
// number variables, the filling page's line pointers, the boom overview's
// packet lines and segment pointers, soft key states of the filling page
// and the slots it gives the tank gauge's keys (masks 660 and 652).
#include "UI_MachinePages.h"

#include "UI_Display.h"
#include "UI_DisplayDeps.h"
#include "UI_NozzleDiagram.h"
#include "UI_SideDisplay.h"

#include "CL_Hard.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "SPR_BoomGeometry.h"
#include "SPR_FaceValues.h"
#include "SPR_Inputs.h"
#include "SPR_Neighbours.h"
#include "SPR_Rinsing.h"
#include "SPR_RpmRegulation.h"
#include "SPR_Sections.h"
#include "SPR_Speed.h"
#include "SPR_Startup.h"
#include "SPR_Tank.h"
#include "SPR_Units.h"
#include "SPR_WorkMode.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_Hardware.h"
#include "UI_VTChange.h"

#include <string.h>

uint8_t FillingMask_is_ready, FillingMask_expanded_list, Page_Index_Container = 1, CFM_window_swap_key_visible = 0xFFu,
                                                         CFM_BottomWindow = 0xFFu, Standard_Container_Page_is_ready;
uint16_t FillingMask_Elements_list[UI_FILLING_SLOTS];
uint8_t BoomSections_Page_is_ready, Visible_SectionsPage = 0xFFu, Page_Index_Sections, Section_Control_Page_is_ready,
                                    Section_Control_settings_page_visible;
uint8_t LeftBoomPaketIsFoldedIn_old = 0xFFu, RightBoomPaketIsFoldedIn_old = 0xFFu;

namespace {

constexpr uint8_t kStateContainer = 1, kStateTank = 2;
constexpr uint8_t kSectionsPerPage = 5;
constexpr uint16_t kSlotTaken = 0xFFFEu; // a line of the list covered by an element above it
// The two customer variants of the fixed configuration that change the
// filling list (two characters, high byte first): one always has the
// filling pump element, the other with a large or very large list only.
constexpr uint16_t kCustomerFillingPump = ('F' << 8) | 'P';
constexpr uint16_t kCustomerLargeFilling = ('F' << 8) | 'L';

// page memories
uint8_t side_total_old = 0xFFu, section_page_old = 0xFFu, enabled_sections_old = 0xFFu;
uint16_t enabled_nozzles_old = 0xFFFFu;
uint8_t wheel_old = 0xFFu, speed_state_old = 0xFFu, calibration_drive_old = 0xFFu;
uint32_t pulses_old = 0xFFFFFFFFu;
uint8_t preset_old = 0xFFu;
uint16_t null_measure_old = 0xFFFFu, step2_measure_old = 0xFFFFu;
uint32_t rinsing_version_old = 0;
uint8_t rinse_phase_old = 0xFFu, swap_keys_running_old = 0xFFu;
uint16_t progress_old = 0xFFFFu;

void activate(uint16_t mask) { (void)VT_ChangeActiveMask(UI_WORKING_SET_OBJECT, mask); }

uint8_t sections(void) {
  return anz_teilbreiten_total_b < UI_MAX_SECTIONS ? anz_teilbreiten_total_b : uint8_t(UI_MAX_SECTIONS);
}

uint8_t page_count(uint8_t items) { return items ? uint8_t((items - 1u) / kSectionsPerPage + 1u) : 1u; }

bool filling_pump_applies(bool large_or_very_large) {
  const uint16_t customer = diag.FixedCfg.customer_id_machine;
  return filling_pump_session_enabled || customer == kCustomerFillingPump ||
         (customer == kCustomerLargeFilling && large_or_very_large);
}

bool two_tanks_actuators(void) {
  return _2Tanks_Filling_with_separate_actuators == 1u || _2Tanks_Filling_with_selection_actuator;
}

// ---- boom overview (14002)
void boom_packet(uint16_t first_line, uint16_t index, uint8_t folded, uint8_t* old) {
  if (index == 0xFFFFu || folded == *old) return;
  for (uint8_t k = 0; k < 4u; ++k)
    (void)VT_ChangeLineAttributes(uint16_t(first_line + 2u * k), folded ? UI_COLOUR_FOLDED : UI_COLOUR_UNFOLDED,
                                  UI_PACKET_LINE_WIDTH, 0xFFFFu);
  *old = folded;
}

void boom_overview(uint8_t first) {
  if (first) {
    LeftBoomPaketIsFoldedIn_old = 0xFFu;
    RightBoomPaketIsFoldedIn_old = 0xFFu;
  }
  if (ISO_Application.VT.Properties.graphic_type == 2u) {
    boom_packet(UI_OBJ_LEFT_PACKET_LINE_FIRST, LeftBoomPaketFoldedIdx, LeftBoomPaketIsFoldedIn,
                &LeftBoomPaketIsFoldedIn_old);
    boom_packet(UI_OBJ_RIGHT_PACKET_LINE_FIRST, RightBoomPaketFoldedIdx, RightBoomPaketIsFoldedIn,
                &RightBoomPaketIsFoldedIn_old);
  }
  if (first) activate(UI_MASK_BOOM_OVERVIEW);
  ProcessLayersBlocks();
}

// ---- machine parameters (14003)
void machine_parameters(uint8_t first) {
  if (first) {
    wheel_old = 0xFFu;
    preset_old = 0xFFu;
    WorkMode_update_parameters_mask(); // fills the page (SPR_WorkMode.cpp)
    activate(UI_MASK_MACHINE_PARAMETERS);
  } else {
    WorkMode_parameters_mask_values(); // once, at the refresh after the filling
  }
  unitsChangeNumericValue(UI_UNITS_WORKING_WIDTH, diag.working_width_f);
  if (diag.Wheel_Index != wheel_old) {
    unitsChangeNumericValue(UI_UNITS_PULSES_100M, diag.impulse_100m_f);
    wheel_old = diag.Wheel_Index;
  }
  float rpm = diag.RPM_SetPoint_pump_f;
  if (unitsIsMinuteUnit(UI_SUBCAT_PUMP_SPEED)) rpm = float(int32_t((rpm + 5.0f) / 10.0f) * 10);
  unitsChangeNumericValue(UI_UNITS_PUMP_SET_SPEED, rpm);
  if (preset_SetValue_LHa_enabled && diag.Spraying_Lha_Preset != preset_old) {
    (void)VT_ChangeNumericValue(UI_IN_RATE_PRESET, diag.Spraying_Lha_Preset);
    preset_old = diag.Spraying_Lha_Preset;
  }
  if (diag.Pressure_Config & 0x01u) unitsChangeNumericValue(UI_UNITS_PRESSURE_PAGE, true_pressure_f);
}

// ---- boom sections (14004)
void boom_sections(uint8_t first) {
  if (first) {
    Page_Index_Sections = 0;
    section_page_old = 0xFFu;
    Visible_SectionsPage = 0xFFu;
    side_total_old = 0xFFu;
    switch_sk_section_mask(0xFFu);
    (void)VT_HideShowObject(UI_OBJ_PAGE_INDICATOR, sections() < 6u ? 0u : 1u);
    (void)VT_ChangeNumericValue(UI_IN_FIRST_SIDE, diag.Boom_options & 0x01u);
    enabled_sections_old = 0xFFu;
    enabled_nozzles_old = 0xFFFFu;
    BoomSections_Page_is_ready = 1;
  }
  if (side_total_b != side_total_old) {
    (void)VT_ChangeNumericValue(UI_NV_SIDE_COUNT, side_total_b);
    side_total_old = side_total_b;
  }
  unitsChangeNumericValue(UI_UNITS_WORKING_WIDTH, diag.working_width_f);
  const uint8_t page = Page_Index_Sections;
  if (page != section_page_old) {
    for (uint8_t k = 0; k < kSectionsPerPage; ++k) {
      const uint8_t q = uint8_t(kSectionsPerPage * page + k);
      if (q >= sections()) break;
      (void)VT_ChangeNumericValue(uint16_t(UI_NV_SECTION_NOZZLES_FIRST + k), diag.Side_Table[q]);
      (void)VT_ChangeNumericValue(uint16_t(UI_NV_SECTION_NUMBER_FIRST + k), q + 1u);
      (void)VT_ChangeNumericValue(uint16_t(UI_IN_SECTION_OFF_FIRST + k), (sections_perm_off >> q) & 1u);
    }
    ManageSectionsParametersDisplay(page);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, page + 1u);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_COUNT, page_count(sections()));
  }
  if (enabled_number_of_sections != enabled_sections_old) {
    (void)VT_ChangeNumericValue(UI_NV_ENABLED_SECTIONS, enabled_number_of_sections);
    enabled_sections_old = enabled_number_of_sections;
  }
  if (enabled_number_of_nozzle != enabled_nozzles_old) {
    (void)VT_ChangeNumericValue(UI_NV_ENABLED_NOZZLES, enabled_number_of_nozzle);
    enabled_nozzles_old = enabled_number_of_nozzle;
  }
  section_page_old = page;
  if (first) activate(UI_MASK_BOOM_SECTIONS);
}

// ---- filling and containers (14006)
void filling_version(void) {
  const uint32_t v = Rinsing_CANIO_to_Spr_Version;
  if (v == rinsing_version_old) return;
  char text[10] = "V:x.x_x.x";
  if (v != 0xFFFFFFFFu) {
    for (uint8_t b = 0; b < 4u; ++b) text[2u + 2u * b] = char('0' + ((v >> (8u * b)) & 0xFFu) % 10u);
  }
  (void)VT_ChangeStringValue(UI_TXT_RINSING_VERSION, text, 9);
  rinsing_version_old = v;
}

void filling_values(uint8_t state) {
  if (BoomRinsing_session_enabled && CFM_BottomWindow != 1u)
    unitsChangeNumericValue(UI_UNITS_TRANSFER_SET, diag.water_transfert_set_value_f);
  if (state == kStateContainer) unitsChangeNumericValue(UI_UNITS_FILL_ADD, BinFillAdd);
  if (state == kStateContainer || state == kStateTank) {
    unitsChangeNumericValue(UI_UNITS_TANK_CONTENTS, bins_content_table_f[0]);
    if (diag._2_Tanks_Display_Options & 0x01u) {
      unitsChangeNumericValue(UI_UNITS_TANK2_CONTENTS, bins_content_table_f[1]);
      unitsChangeNumericValue(UI_UNITS_TANK3_CONTENTS, bins_content_table_f[2]);
    }
  }
  if (state == kStateContainer || (diag.container_state_b & 0x10u))
    unitsChangeNumericValue(UI_UNITS_FILL_CONTENTS, bin_contents_getint_f);
  const uint8_t tank = Selected_Tank_to_Fill < 2u ? Selected_Tank_to_Fill : 0u;
  if (state == kStateTank) unitsChangeNumericValue(UI_UNITS_FILL_LIMIT, tank_contents_set_table_f[tank]);
  if (filling_session_enabled)
    unitsChangeNumericValue(UI_UNITS_FILL_LIMIT_2, _2nd_limit_tank_contents_set_table_f[tank]);
}

// The tank gauge's keys on the filling page, with the integrated gauge: the
// key that opens its pages at the service level, and the direct 100 L
// calibration keys of the first tank and, with two sensors or more, of the
// second unless the settings keep them for the service level. One page of
// keys with physical soft keys, else the slots of the second page. A slot
// that held a gauge key no longer offered gets its own key back, so a key
// kept for the service level does not stay after the level is left.
uint8_t gauge_keys_placed; // bit k: gauge key k is in its slot (display task only)

void gauge_key(uint8_t k, bool offer, bool one_page) {
  static constexpr struct {
    uint8_t filling, shared; // positions on the filling mask, on the shared layout
    uint16_t key;
  } kKeys[3] = {
      {5, 4, UI_KEY_TANK_GAUGE_SENSORS}, {4, 3, UI_KEY_TANK_GAUGE_CALIBRATE_0}, {9, 8, UI_KEY_TANK_GAUGE_CALIBRATE_1}};
  const uint16_t mask = one_page ? uint16_t(UI_SKM_FILLING) : uint16_t(UI_SKM_SHARED_LAYOUT);
  const uint8_t position = one_page ? kKeys[k].filling : kKeys[k].shared;
  const uint8_t bit = uint8_t(1u << (k + (one_page ? 0u : 3u)));
  if (offer) {
    (void)VT_ChangeNumericValue(UI_SK_POINTER(mask, position), kKeys[k].key);
    gauge_keys_placed |= bit;
  } else if (gauge_keys_placed & bit) {
    (void)VT_ChangeNumericValue(UI_SK_POINTER(mask, position), UI_SK_KEY(mask, position));
    gauge_keys_placed &= uint8_t(~bit);
  }
}

void tank_gauge_keys() {
  if (!Brim_Lock_III_Integrated) return;
  const bool one_page = Number_Of_Softkeys != 0u;
  const bool service = Password_Service_OK == 1u;
  const bool sensor_keys = !(diag.PasswordRestrictedSoftkeys[2] & 0x08u) || service;
  const uint8_t sensors = diag.QMRIII_I_Diag.Sensors_Nbr == 0xFFu ? 0u : diag.QMRIII_I_Diag.Sensors_Nbr;
  gauge_key(0, service, one_page);
  gauge_key(1, sensor_keys && sensors >= 1u, one_page);
  gauge_key(2, sensor_keys && sensors >= 2u, one_page);
}

void filling(uint8_t first) {
  const uint8_t state = UI_ContainerState();
  if (first) {
    CFM_window_swap_key_visible = 0xFFu;
    progress_old = 0xFFFFu;
    rinsing_version_old = 0;
    rinse_phase_old = 0xFFu;
    swap_keys_running_old = 0xFFu;
    if (!FillingMask_is_ready) (void)FillingMask_Manage_Display(0);
    Page_Index_Container = 1;
    (void)FillingMask_Manage_Display(1);
    CFM_BottomWindow = 0xFFu;
    if (Rinseflow == 1u) {
      (void)VT_ShowObject(UI_OBJ_CLEANING_WINDOW);
      CFM_BottomWindow = 1;
    }
    if (!Standard_Container_Page_is_ready) Standard_Container_Page_is_ready = 1;
    SetSkTableEntryActive(UI_SKM_FILLING, 10, 1, 0);
    tank_gauge_keys();
    (void)VT_HideObject(UI_OBJ_PAGE_INDICATOR);
    activate(UI_MASK_FILLING);
    if (state == kStateTank || (diag.container_state_b & 0x10u))
      unitsChangeNumericValue(UI_UNITS_FILL_LIMIT,
                              tank_contents_set_table_f[Selected_Tank_to_Fill < 2u ? Selected_Tank_to_Fill : 0u]);
  }
  filling_values(state);
  const uint16_t progress = UI_CleaningProgress();
  if (progress != progress_old) {
    (void)VT_ChangeNumericValue(UI_NV_CLEANING_PROGRESS, progress);
    progress_old = progress;
  }
  if (BoomRinsing_session_enabled) filling_version();
  ProcessWorkMaskBlocks();
  ProcessLayersBlocks();
}

// ---- speed calibration (14008)
void speed_calibration(uint8_t first) {
  if (first) {
    pulses_old = 0xFFFFFFFFu;
    calibration_drive_old = 0xFFu;
    if (!kalibrierfahrt_bool) switch_sk_cal_mask_Speed(0);
    wheel_old = 0xFFu;
    speed_state_old = 0xFFu;
    unitsChangeNumericValue(UI_UNITS_SIMULATED_SPEED, diag.SimulatedSpeedValue_f);
    (void)VT_HideShowObject(UI_OBJ_SPEED_CAL_DRIVE, SpeedMask_State ? 1u : 0u);
    (void)VT_HideShowObject(UI_OBJ_SPEED_CAL_SETTINGS, SpeedMask_State ? 0u : 1u);
    activate(UI_MASK_SPEED_CALIBRATION);
  }
  if (kalibrierfahrt_bool) summe_impulse_speed_w = uint16_t(HW_GetCountingPulses(UI_FN_WHEEL_SPEED));
  if (summe_impulse_speed_w != pulses_old) {
    (void)VT_ChangeNumericValue(UI_NV_SPEED_PULSES, summe_impulse_speed_w);
    pulses_old = summe_impulse_speed_w;
  }
  if (kalibrierfahrt_bool != calibration_drive_old) {
    (void)VT_HideShowObject(UI_OBJ_SPEED_CAL_DRIVING, kalibrierfahrt_bool ? 1u : 0u);
    calibration_drive_old = kalibrierfahrt_bool;
  }
  if (diag.Wheel_Index != wheel_old || SpeedMask_State != speed_state_old) {
    unitsChangeNumericValue(UI_UNITS_PULSES_100M, diag.impulse_100m_f);
    wheel_old = diag.Wheel_Index;
    speed_state_old = SpeedMask_State;
  }
}

// ---- pressure calibration (14038)
void pressure_calibration(uint8_t first) {
  if (first) {
    ManagePressureCalParametersDisplay(1, 255);
    (void)VT_HideObject(UI_OBJ_PRESSURE_CAL_RUN);
    (void)VT_ShowObject(UI_OBJ_PRESSURE_CAL_SETTINGS);
    switch_sk_PressureCal(255, 0);
    null_measure_old = 0xFFFFu;
    step2_measure_old = 0xFFFFu;
    unitsChangeNumericValue(UI_UNITS_PRESSURE_SCALE_2, diag.WaterPressure_Scale_Step_2);
    activate(UI_MASK_PRESSURE_CALIBRATION);
  }
  if (!(diag.Pressure_Config & 0x02u)) return;
  unitsChangeNumericValue(UI_UNITS_PRESSURE_PAGE, true_pressure_f);
  if (diag.Water_Null_Pressure_measure_w != null_measure_old) {
    (void)VT_ChangeNumericValue(UI_NV_PRESSURE_NULL_MEASURE, diag.Water_Null_Pressure_measure_w);
    null_measure_old = diag.Water_Null_Pressure_measure_w;
  }
  if (diag.WaterPressure_Measure_Step_2 != step2_measure_old) {
    (void)VT_ChangeNumericValue(UI_NV_PRESSURE_STEP2_MEASURE, diag.WaterPressure_Measure_Step_2);
    step2_measure_old = diag.WaterPressure_Measure_Step_2;
  }
}

} // namespace

uint8_t UI_ContainerState(void) {
  const uint8_t s = diag.container_state_b;
  if (s & 0x80u) return 0;
  return uint8_t(s & 0x0Fu);
}

uint16_t UI_CleaningProgress(void) {
  if (Rinseflow && (rinseflow_session_state & 0x1FFFu)) {
    const uint32_t elapsed = rinseflow_session_state & 0x1FFFu;
    const float speed = diag.RinseflowPTOSpeed_f;
    if (Rinseflow_volume_Mode == 2u) {
      // a PTO speed of 0 gives no figure to divide by: the bar stays empty
      return speed > 0.0f ? uint16_t(transfer_volume * 50.0f / speed) : 0u;
    }
    if (Rinseflow_volume_Mode == 3u)
      return speed > 0.0f ? uint16_t(rinseflow_measured_transfer_volume * 50.0f / speed) : 50u;
    const uint32_t divisor = 2u * (diag.RinseflowProg & 0x0Fu) * diag.RinseflowTimeBase;
    return divisor ? uint16_t(elapsed * 50u / divisor) : 0u;
  }
  if (BoomRinsing_session_enabled && BoomRinsing_session) {
    const uint16_t moved = uint16_t(BoomRinsing_session == 2u ? transfer_volume : cumulated_transfer_volume);
    const float set = diag.water_transfert_set_value_f;
    return set != 0.0f ? uint16_t(float(moved) * 50.0f / set) : 0u;
  }
  return 0;
}

uint8_t FillingMask_Manage_Display(uint8_t type) {
  if (type == 1u || type == 5u) {
    for (uint8_t k = 0; k < UI_FILLING_SHOWN; ++k)
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_PARAM_LINE + k), FillingMask_Elements_list[k]);
    FillingMask_expanded_list = 0;
    return 0;
  }
  if (type == 4u) {
    const uint16_t lines[UI_FILLING_SHOWN] = {UI_OBJ_FILL_TWO_TANKS, UI_NO_OBJECT, UI_OBJ_FILL_TWO_TANKS_MORE,
                                              UI_NO_OBJECT, UI_NO_OBJECT};
    for (uint8_t k = 0; k < UI_FILLING_SHOWN; ++k)
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_PARAM_LINE + k), lines[k]);
    FillingMask_expanded_list = 1;
    return 0;
  }
  if (type != 0u) return 0;
  uint16_t* l = FillingMask_Elements_list;
  for (uint8_t k = 0; k < UI_FILLING_SLOTS; ++k) l[k] = UI_NO_OBJECT;
  FillingMask_is_ready = 1;
  FillingMask_expanded_list = 0;
  const uint8_t state = UI_ContainerState();
  const bool large = filling_session_large_volume_display, very_large = filling_session_very_large_volume_display;
  const bool two_tank = diag._2_Tanks_Display_Options & 0x01u;
  bool large_list = false, pump = false;
  if (state == kStateTank && !Brim_Lock_II) {
    l[0] = large        ? UI_OBJ_FILL_TANK_LARGE
           : very_large ? UI_OBJ_FILL_TANK_VERY_LARGE
           : two_tank   ? UI_OBJ_FILL_TWO_TANKS
                        : UI_OBJ_FILL_TANK;
    large_list = l[0] == UI_OBJ_FILL_TANK_LARGE || l[0] == UI_OBJ_FILL_TWO_TANKS;
    if (l[0] == UI_OBJ_FILL_TWO_TANKS) {
      if (Selected_Tank_to_Display < 3u)
        (void)VT_ShowObject(uint16_t(UI_OBJ_TANK_DISPLAY_1 + Selected_Tank_to_Display));
      if (Selected_Tank_to_Compute_Remainings < 3u)
        (void)VT_ShowObject(uint16_t(UI_OBJ_TANK_REMAININGS_1 + Selected_Tank_to_Compute_Remainings));
      if (two_tanks_actuators()) {
        (void)VT_ShowObject(UI_OBJ_FILL_TWO_ACTUATORS);
        (void)VT_ShowObject(UI_OBJ_TANK1_TO_FILL);
      }
    }
    const uint8_t at = large_list ? 2u : very_large ? 3u : 1u;
    if (filling_session_enabled == 1u) {
      l[at] = UI_OBJ_FILL_RUN;
    } else if (filling_pump_applies(large_list || very_large)) {
      l[at] = UI_OBJ_FILL_PUMP;
      pump = true;
    }
    l[large_list ? 3u : very_large ? 4u : 2u] = UI_OBJ_FILL_END;
  } else if (state != kStateTank) {
    if (state == kStateContainer) {
      l[0] = UI_OBJ_FILL_CONTAINER;
      l[1] = UI_OBJ_FILL_ADD;
      l[2] = large ? UI_OBJ_FILL_TANK_LARGE : very_large ? UI_OBJ_FILL_TANK_VERY_LARGE : UI_OBJ_FILL_TANK;
      large_list = large;
      // the very large tank element covers the lines below it
      if (!large && very_large) l[3] = l[4] = kSlotTaken;
    } else {
      if (two_tanks_actuators()) {
        l[0] = UI_OBJ_FILL_TWO_ACTUATORS;
        (void)VT_ShowObject(UI_OBJ_FILL_TWO_ACTUATORS);
        (void)VT_ShowObject(UI_OBJ_TANK1_TO_FILL);
      }
      l[1] = UI_OBJ_FILL_ADD;
    }
    if (filling_pump_session_enabled || diag.FixedCfg.customer_id_machine == kCustomerFillingPump) {
      const uint8_t at = l[4] == UI_NO_OBJECT ? 4u : l[3] == UI_NO_OBJECT ? 3u : 0xFFu;
      if (at != 0xFFu) {
        l[at] = UI_OBJ_FILL_PUMP;
        pump = true;
      }
    }
  }
  if (BoomRinsing_session_enabled || Rinseflow) {
    if (large_list) {
      l[4] = UI_OBJ_FILL_RINSING_LARGE;
      (void)VT_ShowObject(UI_OBJ_FILL_RINSING_LARGE);
    } else if (!very_large) {
      l[3] = UI_OBJ_FILL_RINSING;
      if (l[4] == UI_NO_OBJECT) l[4] = kSlotTaken;
    }
  }
  if (state != kStateTank) {
    static const uint8_t kEndSlots[3] = {4, 3, 0};
    for (uint8_t at : kEndSlots) {
      if (l[at] == UI_NO_OBJECT) {
        l[at] = UI_OBJ_FILL_END;
        break;
      }
    }
  }
  // a slot that only counted as taken shows nothing
  for (uint8_t k = 0; k < UI_FILLING_SLOTS; ++k)
    if (l[k] == kSlotTaken) l[k] = UI_NO_OBJECT;
  return (pump || (state == kStateTank && filling_session_enabled == 1u)) ? 1u : 0u;
}

void UI_BuildOtherPage(uint16_t mask, uint8_t first) {
  switch (mask) {
  case UI_MASK_BOOM_OVERVIEW:
    boom_overview(first);
    break;
  case UI_MASK_MACHINE_PARAMETERS:
    machine_parameters(first);
    break;
  case UI_MASK_BOOM_SECTIONS:
    boom_sections(first);
    break;
  case UI_MASK_FILLING:
    filling(first);
    break;
  case UI_MASK_SECTION_RATE_CONTROL:
    UI_SectionRateControlPage(first);
    break;
  case UI_MASK_SPEED_CALIBRATION:
    speed_calibration(first);
    break;
  case UI_MASK_NOZZLE_CALIBRATION:
    UI_NozzleCalibrationPage(first);
    break;
  case UI_MASK_NOZZLE_SETTINGS:
    UI_NozzleSettingsPage(first);
    break;
  case UI_MASK_PRESSURE_CALIBRATION:
    pressure_calibration(first);
    break;
  case UI_MASK_BOOM_SLANT:
    if (first) {
      switch_sk_BoomSlantPoti(255, 0);
      (void)VT_HideShowObject(UI_OBJ_BOOM_SLANT_RUNNING, BoomSlantPotiMask_State ? 1u : 0u);
      (void)VT_HideShowObject(UI_OBJ_BOOM_SLANT_IDLE, BoomSlantPotiMask_State ? 0u : 1u);
      activate(mask);
    }
    ProcessBoomSlantPotiMaskBlocks();
    break;
  case UI_MASK_PUMP_SETTINGS:
    if (first) activate(mask);
    unitsChangeNumericValue(UI_UNITS_PUMP_SET_SPEED, diag.RPM_SetPoint_pump_f);
    break;
  case UI_MASK_SENSOR_SETTINGS:
    if (!first && SSM_Page_init_parameter_page == 0u) {
      SSM_Mask_Manage_Display(255);
      ProcessGlobalMaskBlocks();
      break;
    }
    if (!SSM_Page_is_ready || SSM_Page_init_parameter_page) SSM_Mask_Manage_Display(0);
    SSM_Page_init_parameter_page = 0;
    SSM_Mask_Manage_Display(Page_Index_SSM);
    (void)VT_HideShowObject(UI_OBJ_PAGE_INDICATOR, Max_Page_Index_SSM >= 2u ? 1u : 0u);
    activate(mask);
    Define_button_state(1);
    Define_SU_state(1);
    Update_SU_state_display(2);
    SSM_Mask_Manage_Display(255);
    ProcessGlobalMaskBlocks();
    break;
  case UI_MASK_RPM_SETTINGS:
    if (first) {
      if (RPMReg_Settings_Page_is_ready == 0u) RPMReg_Manage_SettingsParametersDisplay(0);
      RPMReg_Manage_SettingsParametersDisplay(1);
      activate(mask);
    }
    break;
  case UI_MASK_LOGGED_RECORDS:
    if (first) {
      RB_App_update_element(1);
      activate(mask);
    }
    RB_App_update_element(2);
    break;
  case UI_MASK_REGULATION_SETTINGS:
  case UI_MASK_GEOMETRY:
  case UI_MASK_WORK_MODES:
  case UI_MASK_DRIVING_DIRECTION:
  case UI_MASK_FLOW_CALIBRATION:
  case UI_MASK_SIDE_CONFIGURATION:
    if (first) activate(mask);
    break;
  default: // the start page, the partners' and the other modules' own pages
    break;
  }
}
