// The page parts of the display refresh for the machine pages (boom
// overview, machine parameters, boom sections, section control and machine
// geometry), the filling and container page, the calibration pages (speed,
// flow, pressure) and the settings pages (regulation, pumps, boom slant sensor,
// height sensors, work modes, logged records, pump and fan speeds, driving
// direction, side configuration); the nozzle pages go to
// UI_NozzleDiagram.cpp. Each page's first
// display sets it up and activates its mask; every call refreshes the
// values that changed (memories per page).
// Kernel objects: none. Runs in the display task only (UI_DisplayUpdate);
// the spraying control's values are read once per refresh, the page
// memories are the display task's own. Touches: the pages' units rows and
// number variables, the filling page's line pointers, the boom overview's
// packet lines and segment pointers, the boom sections page's section
// switches (lists 1936-1940 and nozzle counts 1816-1820 enabled or not,
// pointers 12085-12089, marks 10155-10159), soft key states of the filling page
// and the slots it gives the tank gauge's keys (masks 660 and 652); the side
// configuration page's fields (4765, 4764, 1947, 1948, 1958, 1959, 1928,
// object 287), its list pages (line pointers 12295-12299, 4558, 4559, page
// counter 950, function lines 10251/10252 and the items of lists 1958/1959,
// mark 1061, the looks of 647's key 4), its mode marks (1340, 1341), the distributor pointers of its
// areas, the distributor types its list 1928 offers for the area, its global blocks 45/46 and 96-109 and alarm 53 (a
// range of sides with mixed spraying areas); the filling page's key slots (660 positions 1, 2, 4 and 7, the shared
// layout 652 as its second page) and bottom window, the geometry page's lines, views and shared layout slots; the flow
// calibration page's pulses (4533) and views (1478, 1479); opening the regulation settings signals the spraying task's
// forced stop (CONTROL_FORCE_OFF_EVENT).
#include "UI_MachinePages.h"

#include "TDX_Task.h"
#include "UI_Display.h"
#include "UI_DisplayParameterPages.h"
#include "UI_NozzleDiagram.h"
#include "UI_SideDisplay.h"

#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "ECU_Definition.h"
#include "QMRIII_I.h"
#include "SPR_Nozzles.h"
#include "SPR_BoomGeometry.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_Inputs.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_ValveDrive.h"
#include "SSM_SensorTask.h"
#include "SprayingCondition_analog.h"
#include "Units.h"
#include "SPR_RecyclingPanel.h"
#include "SPR_RegInteraction.h"
#include "SPR_Regulation.h"
#include "SPR_Rinsing.h"
#include "SPR_RpmRegulation.h"
#include "SPR_Sections.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Session.h"
#include "SPR_Startup.h"
#include "SPR_Tank.h"
#include "SPR_Task.h"
#include "SPR_Units.h"
#include "SPR_WorkMode.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_DisplayMachine.h"
#include "UI_Functions.h"
#include "UI_Hardware.h"
#include "UI_Process.h"
#include "UI_SettingsLists.h"
#include "UI_SoftkeyMasks.h"
#include "UI_UnitsPage.h"
#include "UI_VTChangeDeps.h"
#include "UI_VTChange.h"

#include <stdio.h>
#include <string.h>
#include "UI_None.h"

uint8_t FillingMask_is_ready, FillingMask_expanded_list, Page_Index_Container = 1, CFM_window_swap_key_visible = 0xFFu,
                                                         CFM_BottomWindow = 0xFFu, Standard_Container_Page_is_ready;
uint16_t FillingMask_Elements_list[UI_FILLING_SLOTS];
uint8_t BoomSections_Page_is_ready, Visible_SectionsPage = 0xFFu, Section_Control_Page_is_ready,
                                    Section_Control_settings_page_visible;
uint8_t visible_section_page_index;
uint8_t LeftBoomPaketIsFoldedIn_old = 0xFFu, RightBoomPaketIsFoldedIn_old = 0xFFu;
uint8_t SConfM_Page_is_ready, Page_Index_SConfM = 1, Max_Page_Index_SConfM = 1;
uint16_t SConfM_Elements_list[UI_SIDE_CONF_LIST_ENTRIES];
uint8_t Max_Page_Index_Container = 1, Container_Page_SK_4_hooked_on_position_7;

namespace {

constexpr uint8_t kStateContainer = 1, kStateTank = 2;
constexpr uint8_t kSectionsPerPage = 5;
constexpr uint8_t kRowSpacingEntries = 5; // the row spacings of the geometry page
constexpr uint16_t kSlotTaken = 0xFFFEu;  // a line of the list covered by an element above it
// The two customer variants of the fixed configuration that change the
// filling list (two characters, high byte first): one always has the
// filling pump element, the other with a large or very large list only.
constexpr uint16_t kCustomerFillingPump = ('F' << 8) | 'P';
constexpr uint16_t kCustomerLargeFilling = ('F' << 8) | 'L';

// page memories
uint8_t side_total_old = 0xFFu, section_page_old = 0xFFu, enabled_sections_old = 0xFFu;
uint16_t enabled_nozzles_old = 0xFFFFu;
// the side and nozzle views' figures of the five shown sections
uint16_t side_first_old[kSectionsPerPage], side_last_old[kSectionsPerPage], area_nozzles_old[kSectionsPerPage];
uint8_t section_allowed_old[kSectionsPerPage]; // the shown sections' switches
uint8_t wheel_old = 0xFFu, speed_state_old = 0xFFu, calibration_drive_old = 0xFFu;
uint32_t pulses_old = 0xFFFFFFFFu;
uint8_t preset_old = 0xFFu;
uint16_t null_measure_old = 0xFFFFu, step2_measure_old = 0xFFFFu;
uint32_t rinsing_version_old = 0;
uint8_t rinse_phase_old = 0xFFu, swap_keys_running_old = 0xFFu;
uint16_t progress_old = 0xFFFFu;
uint8_t geometry_category_old = 0xFFu, geometry_section_old = 0xFFu;
uint32_t flow_pulses_old = 0xFFFFFFFFu;
uint8_t flow_state_old = 0xFFu;
uint8_t sconf_mode_old = 0xFFu, sconf_side_old = 0xFFu, sconf_area_old = 0xFFu, sconf_start_old = 0xFFu,
        sconf_end_old = 0xFFu;

constexpr uint8_t kAlarmMixedRange = 53;
constexpr uint8_t kBlockSideOdd = 45, kBlockSideEven = 46; // the side indicator's global blocks
constexpr uint8_t kBlockAreaFirst = 96;                    // one per spraying area
constexpr uint8_t kBlockRangeMarkFirst = 104;              // one per range check type
constexpr uint8_t kRangeTypes = 6;
constexpr uint8_t kBackgroundColour = 2; // attribute of an output object

void global_block(uint8_t block, bool show) {
  UI_RequestBlock(GlobalMaskBlock_StateTable, UI_GLOBAL_BLOCKS, block, show ? 1u : 0u);
}

// The fields of the side configuration page from the selected area of side
// `side` (1-based); the side number field only in one-side mode.
void side_fields(uint8_t side, bool write_side) {
  if (write_side) (void)VT_ChangeNumericValue(UI_NV_SIDE, side);
  const _SideSpraying_area* a = side ? UI_SideSprayingArea(uint8_t(side - 1u), Side_Spraying_area_idx) : nullptr;
  if (a) {
    const uint8_t index = a->Nozzle_index <= NO_NOZZLE ? a->Nozzle_index : uint8_t(NO_NOZZLE);
    (void)VT_ChangeNumericValue(UI_NV_AREA_NOZZLES, a->Nozzle_number);
    (void)VT_ChangeAttribute(UI_OBJ_AREA_NOZZLE_PICTURE, kBackgroundColour, Standard_Nozzle_colors[index]);
    (void)VT_ChangeNumericValue(UI_IN_AREA_NOZZLE_INDEX, a->Nozzle_index);
    (void)VT_ChangeNumericValue(UI_NV_AREA_NOZZLE_INDEX_SHOWN, a->Nozzle_index);
    (void)VT_ChangeNumericValue(UI_IN_AREA_ACTUATOR, a->Actuator_fct_index);
    (void)VT_ChangeNumericValue(UI_IN_AREA_GROUP, a->Group_fct_index);
    (void)VT_ChangeNumericValue(UI_IN_AREA_TYPE, a->Distributor_type);
  }
  // The side indicator: the first side out puts the odd sides outside.
  const bool odd = (side & 1u) != 0u;
  const bool outside = First_side_out ? odd : !odd;
  global_block(kBlockSideEven, outside);
  global_block(kBlockSideOdd, !outside);
}

// The distributor pictures of the areas, by area and distributor type (0:
// none), for a side on the left and on the right of the machine; the pool
// draws one picture per type and side, shared by the areas.
constexpr uint8_t kDistributorTypes = 4;
constexpr uint16_t kNoObject = 0xFFFFu;
constexpr uint16_t kDistriPtr[SIDE_SPRAYING_AREAS] = {
    UI_PTR_DISTRIBUTOR_AREA_1, UI_PTR_DISTRIBUTOR_AREA_2, UI_PTR_DISTRIBUTOR_AREA_3, UI_PTR_DISTRIBUTOR_AREA_4,
    UI_PTR_DISTRIBUTOR_AREA_5, UI_PTR_DISTRIBUTOR_AREA_6, UI_PTR_DISTRIBUTOR_AREA_7, UI_PTR_DISTRIBUTOR_AREA_8};
struct DistributorPictures {
  uint16_t id[SIDE_SPRAYING_AREAS][kDistributorTypes];
};
constexpr DistributorPictures pictures_from(uint16_t first) {
  DistributorPictures p{};
  for (uint8_t a = 0; a < SIDE_SPRAYING_AREAS; ++a) {
    p.id[a][0] = kNoObject;
    for (uint8_t t = 1; t < kDistributorTypes; ++t) p.id[a][t] = uint16_t(first + t - 1u);
  }
  return p;
}
constexpr DistributorPictures Distri_representation_left = pictures_from(UI_PIC_DISTRIBUTOR_LEFT_1);
constexpr DistributorPictures Distri_representation_right = pictures_from(UI_PIC_DISTRIBUTOR_RIGHT_1);

// Points each area's pointer at the picture of its distributor on side
// `side` (1-based): the left pictures for a side drawn outside first (odd
// with the first side out, even without), the right ones otherwise.
void side_distributors(uint8_t side) {
  const bool odd = (side & 1u) != 0u;
  const bool left = First_side_out ? odd : !odd;
  const DistributorPictures& pictures = left ? Distri_representation_left : Distri_representation_right;
  for (uint8_t o = 0; o < SIDE_SPRAYING_AREAS; ++o) {
    const _SideSpraying_area* a = side ? UI_SideSprayingArea(uint8_t(side - 1u), o) : nullptr;
    const uint8_t type = a && a->Distributor_type < kDistributorTypes ? a->Distributor_type : 0u;
    (void)VT_ChangeNumericValue(kDistriPtr[o], pictures.id[o][type]);
  }
}

// The distributor types list 1928 offers, by type.
constexpr uint16_t Distri_available_object[kDistributorTypes] = {UI_STR_DISTRIBUTOR_NONE, UI_STR_DISTRIBUTOR_1,
                                                                 UI_STR_DISTRIBUTOR_2, UI_STR_DISTRIBUTOR_3};

// A new area: its mark, and the distributor types it offers in list 1928.
void side_area_blocks(void) {
  for (uint8_t a = 0; a < SIDE_SPRAYING_AREAS; ++a)
    global_block(uint8_t(kBlockAreaFirst + a), a == Side_Spraying_area_idx);
  const uint8_t offered = Side_Spraying_area_idx < SU_AREAS ? Distri_available[Side_Spraying_area_idx] : 0u;
  for (uint8_t t = 0; t < kDistributorTypes; ++t)
    (void)VT_ChangeListItem(UI_IN_AREA_TYPE, t, (offered >> t) & 1u ? Distri_available_object[t] : kNoObject);
}

void side_configuration(bool first) {
  if (first) {
    if (Should_Restart_ECU()) {
      sconf_mode_old = 0xFFu;
      SConfM_Page_is_ready = 0;
      sconf_side_old = sconf_area_old = sconf_end_old = 0xFFu;
      Side_range_selection_end_idx = 2;
      Side_single_selection_idx = 1;
    }
    if (!SConfM_Page_is_ready) {
      // A fresh page (after start-up or a new pool on the terminal): every
      // field is written again.
      sconf_mode_old = sconf_side_old = sconf_area_old = sconf_start_old = sconf_end_old = 0xFFu;
      SideConfiguration_Mask_Manage_Display(0);
    }
    SideConfiguration_Mask_Manage_Display(Page_Index_SConfM);
    (void)VT_ChangeNumericValue(UI_NV_SIDE_FROM, Side_range_selection_start_idx);
    (void)VT_ChangeNumericValue(UI_NV_SIDE_TO, Side_range_selection_end_idx);
    (void)VT_ChangeActiveMask(UI_WORKING_SET_OBJECT, UI_MASK_SIDE_CONFIGURATION);
  }
  if (Selection_mode_SConfM != sconf_mode_old) {
    sconf_mode_old = Selection_mode_SConfM;
    if (Selection_mode_SConfM == 1u)
      sconf_start_old = 0xFFu;
    else
      sconf_side_old = 0xFFu;
    (void)VT_HideShowObject(UI_OBJ_SIDE_MODE_SINGLE, Selection_mode_SConfM == 0u ? 1u : 0u);
    (void)VT_HideShowObject(UI_OBJ_SIDE_MODE_RANGE, Selection_mode_SConfM == 1u ? 1u : 0u);
    switch_sk_side_configuration_mask(Selection_mode_SConfM);
    Side_Spraying_area_idx = side_total_b >= 10u ? 1u : 0u;
    update_distribuors = 1;
  }
  if (Selection_mode_SConfM == 0u) {
    const bool new_side = Side_single_selection_idx != sconf_side_old;
    const bool new_area = Side_Spraying_area_idx != sconf_area_old;
    if (new_side || new_area) {
      side_fields(Side_single_selection_idx, true);
      if (new_side) update_distribuors = 1;
      if (new_area) side_area_blocks();
      sconf_side_old = Side_single_selection_idx;
      sconf_area_old = Side_Spraying_area_idx;
    }
    for (uint8_t t = 0; t < kRangeTypes; ++t) global_block(uint8_t(kBlockRangeMarkFirst + t), false);
  } else if (Selection_mode_SConfM == 1u) {
    const bool new_start = Side_range_selection_start_idx != sconf_start_old;
    const bool new_area = Side_Spraying_area_idx != sconf_area_old;
    if (new_start || new_area) {
      side_fields(Side_range_selection_start_idx, false);
      if (Side_check_all_range_part()) (void)ALARM_SetAlarmRequestState(kAlarmMixedRange, 1);
      update_distribuors = 1;
      if (new_area) side_area_blocks();
      sconf_start_old = Side_range_selection_start_idx;
      sconf_area_old = Side_Spraying_area_idx;
    }
    const bool new_end = Side_range_selection_end_idx != sconf_end_old;
    if (new_end || check_range) {
      check_range = 0;
      if (Side_check_all_range_part() && new_end) (void)ALARM_SetAlarmRequestState(kAlarmMixedRange, 1);
      sconf_end_old = Side_range_selection_end_idx;
    }
  }
  if (update_distribuors) {
    side_distributors(Selection_mode_SConfM == 1u ? Side_range_selection_start_idx : Side_single_selection_idx);
    update_distribuors = 0;
  }
  ProcessGlobalMaskBlocks();
}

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
void write_on_change(uint16_t variable, uint16_t value, uint16_t* old) {
  if (value == *old) return;
  (void)VT_ChangeNumericValue(variable, value);
  *old = value;
}

// The switch of each shown section's line follows the section's state
// (allowed or switched off for good, sections_perm_off), however it was
// changed: the line's button, its list, the spraying control. Off: the
// nozzle count and the list disabled, the line's text "off" shown, its
// mark hidden; allowed: the reverse.
void section_switches(uint8_t page, uint32_t allowed) {
  for (uint8_t k = 0; k < kSectionsPerPage; ++k) {
    const uint8_t q = uint8_t(kSectionsPerPage * page + k);
    if (q >= sections() || q >= 32u) break;
    const uint8_t on = uint8_t((allowed >> q) & 1u);
    if (on == section_allowed_old[k]) continue;
    (void)VT_ChangeNumericValue(uint16_t(UI_IN_SECTION_OFF_FIRST + k), on);
    if (on) {
      (void)VT_EnableObject(uint16_t(UI_IN_SECTION_SWITCH + k));
      (void)VT_EnableObject(uint16_t(UI_IN_SECTION_OFF_FIRST + k));
    } else {
      (void)VT_DisableObject(uint16_t(UI_IN_SECTION_SWITCH + k));
      (void)VT_DisableObject(uint16_t(UI_IN_SECTION_OFF_FIRST + k));
    }
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SECTION_SWITCH + k), on ? UI_NO_OBJECT : UI_TXT_SECTION_OFF);
    (void)VT_HideShowObject(uint16_t(UI_OBJ_SECTION_SWITCH_MARK + k), on);
    section_allowed_old[k] = on;
  }
}

// The side and nozzle views of the five shown sections: section q holds
// the sides following those of the sections before it (diag.Side_Table),
// its nozzles are those of its sides' areas.
void section_sides(uint8_t page) {
  uint16_t side = 0;
  for (uint8_t q = 0; q < kSectionsPerPage * page && q < sizeof diag.Side_Table; ++q)
    side = uint16_t(side + diag.Side_Table[q]);
  for (uint8_t k = 0; k < kSectionsPerPage; ++k) {
    const uint8_t q = uint8_t(kSectionsPerPage * page + k);
    if (q >= sections() || q >= sizeof diag.Side_Table) break;
    const uint8_t count = diag.Side_Table[q];
    uint16_t nozzles = 0;
    for (uint16_t u = side; u < uint16_t(side + count) && u < SU_MAX; ++u)
      for (uint8_t d = 0; d < SU_AREAS; ++d) nozzles = uint16_t(nozzles + SU_Areas[u][d].Nozzle_number);
    write_on_change(uint16_t(UI_NV_SECTION_FIRST_SIDE_FIRST + k), count ? uint16_t(side + 1u) : 0u, &side_first_old[k]);
    write_on_change(uint16_t(UI_NV_SECTION_LAST_SIDE_FIRST + k), uint16_t(side + count), &side_last_old[k]);
    write_on_change(uint16_t(UI_NV_SECTION_AREA_NOZZLES_FIRST + k), nozzles, &area_nozzles_old[k]);
    side = uint16_t(side + count);
  }
}

void boom_sections(uint8_t first) {
  if (first) {
    if (BoomSections_Page_is_ready && Visible_SectionsPage != 0xFFu) { // left from a view: the overview again
      static const uint16_t kViews[] = {UI_OBJ_SECTIONS_DETAIL, UI_OBJ_SECTIONS_SIDES, UI_OBJ_SECTIONS_NOZZLES,
                                        UI_OBJ_SECTIONS_ROW_SPACINGS};
      for (uint16_t caption : kViews) (void)VT_HideObject(caption);
      (void)VT_ShowObject(UI_OBJ_SECTIONS_OVERVIEW);
    }
    visible_section_page_index = 0;
    section_page_old = 0xFFu;
    Visible_SectionsPage = 0xFFu;
    side_total_old = 0xFFu;
    switch_sk_section_mask(0xFFu);
    (void)VT_HideObject(UI_OBJ_PAGE_INDICATOR); // the overview is one page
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
  const uint8_t page = visible_section_page_index;
  if (page != section_page_old) {
    for (uint8_t k = 0; k < kSectionsPerPage; ++k) {
      const uint8_t q = uint8_t(kSectionsPerPage * page + k);
      if (q >= sections()) break;
      (void)VT_ChangeNumericValue(uint16_t(UI_NV_SECTION_NOZZLES_FIRST + k), diag.Side_Table[q]);
      (void)VT_ChangeNumericValue(uint16_t(UI_NV_SECTION_NUMBER_FIRST + k), q + 1u);
    }
    for (uint8_t k = 0; k < kSectionsPerPage; ++k) {
      side_first_old[k] = side_last_old[k] = area_nozzles_old[k] = 0xFFFFu;
      section_allowed_old[k] = 0xFFu;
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
  section_sides(page);
  section_switches(page, sections_perm_off);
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
    // A tank the gauge measures: its contents are not available while the
    // gauge has no value, and the contents input shows what it measures.
    const bool gauge = state == kStateTank && Brim_Lock_III_Integrated;
    if (gauge && Brim_Lock_volume_f[0].Brimlock_default) {
      unitsShowNotAvailable(UI_UNITS_TANK_CONTENTS);
      unitsShowNotAvailable(UI_UNITS_FILL_CONTENTS);
    } else {
      unitsChangeNumericValue(UI_UNITS_TANK_CONTENTS, bins_content_table_f[0]);
      if (state == kStateTank) unitsChangeNumericValue(UI_UNITS_FILL_CONTENTS, bins_content_table_f[0]);
    }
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
// keys (mask 660) or two (the second on the shared layout 652), as the first
// display after start-up decided. A slot that held a gauge key no longer
// offered gets its own key back (the empty key where the page key was moved
// away), so a key kept for the service level does not stay after the level
// is left.
uint8_t gauge_keys_placed; // bit k: gauge key k is in its slot (display task only)

constexpr uint8_t kPageKey = 4;

uint16_t own_key(uint16_t mask, uint8_t position) {
  if (mask == UI_SKM_FILLING && position == kPageKey && Container_Page_SK_4_hooked_on_position_7) return SKM_EMPTY_KEY;
  return UI_SK_KEY(mask, position);
}

void gauge_key(uint8_t k, bool offer, bool one_page) {
  static constexpr struct {
    uint8_t filling, shared; // positions on the filling mask, on the shared layout
    uint16_t key;
  } kKeys[3] = {
      {5, 4, UI_KEY_TANK_GAUGE_SENSORS}, {4, 3, UI_KEY_TANK_GAUGE_CALIBRATE_0}, {9, 8, UI_KEY_TANK_GAUGE_CALIBRATE_1}};
  for (uint8_t page = 0; page < 2u; ++page) {
    const bool here = (page == 0u) == one_page;
    const uint16_t mask = page == 0u ? uint16_t(UI_SKM_FILLING) : uint16_t(UI_SKM_SHARED_LAYOUT);
    const uint8_t position = page == 0u ? kKeys[k].filling : kKeys[k].shared;
    const uint8_t bit = uint8_t(1u << (k + page * 3u));
    if (offer && here) {
      (void)VT_ChangeNumericValue(UI_SK_POINTER(mask, position), kKeys[k].key);
      gauge_keys_placed |= bit;
    } else if (gauge_keys_placed & bit) {
      (void)VT_ChangeNumericValue(UI_SK_POINTER(mask, position), own_key(mask, position));
      gauge_keys_placed &= uint8_t(~bit);
    }
  }
}

uint8_t container_pages_needed = 1; // pages of keys the filling page needs (display task only)
uint8_t filling_pump_listed;        // the element list placed the filling pump

void tank_gauge_keys() {
  if (!Brim_Lock_III_Integrated) return;
  const bool service = Password_Service_OK == 1u;
  const bool sensor_keys = !(diag.PasswordRestrictedSoftkeys[2] & 0x08u) || service;
  if (service || sensor_keys) Max_Page_Index_Container = container_pages_needed;
  const bool one_page = container_pages_needed < 2u;
  const uint8_t sensors = diag.QMRIII_I_Diag.Sensors_Nbr == 0xFFu ? 0u : diag.QMRIII_I_Diag.Sensors_Nbr;
  gauge_key(0, service, one_page);
  gauge_key(1, sensor_keys && sensors >= 1u, one_page);
  gauge_key(2, sensor_keys && sensors >= 2u, one_page);
}

void point(uint16_t pointer, uint16_t key) { (void)VT_ChangeNumericValue(pointer, key); }

// The fill stop keys: without a fill stop valve key 1 drives the filling
// pump's function, else keys 1 and 2 stop the filling (key 2 not with a
// single-state external fill switch).
void fill_stop_keys(void) {
  if (!SPR_Configured(TANK_FILL_1_STOP)) {
    if (SetSkTableEntry(UI_SKM_FILLING, 1, FILLING_PUMP, 0)) SetSkTableEntryActive(UI_SKM_FILLING, 1, 1, 0);
    return;
  }
  SetSkTableEntryActive(UI_SKM_FILLING, 1, 1, 0);
  if (!ExternalFillSwitch_single_state) SetSkTableEntryActive(UI_SKM_FILLING, 2, 1, 0);
}

// The filling page's keys and bottom window, once after start-up (and
// after a new terminal session).
void filling_keys_once(uint8_t state) {
  Standard_Container_Page_is_ready = 1;
  container_pages_needed = 1;
  if (Container_Page_SK_4_hooked_on_position_7) { // a layout made before: keys 4 and 7 back in their places
    point(UI_SK_POINTER(UI_SKM_FILLING, 4), UI_SK_KEY(UI_SKM_FILLING, 4));
    point(UI_SK_POINTER(UI_SKM_FILLING, 7), UI_SK_KEY(UI_SKM_FILLING, 7));
    gauge_keys_placed &= uint8_t(~0x02u); // position 4 held the first tank's calibration key
  }
  Container_Page_SK_4_hooked_on_position_7 = 0;
  // the limit key with the filling pump, but not in the tank-meter mode (a
  // tank without the tank control), where its code clears the added volume,
  // which the page does not show
  if (filling_pump_listed && (state != kStateTank || Brim_Lock_II)) SetSkTableEntryActive(UI_SKM_FILLING, 8, 1, 0);
  if (state != kStateTank) {
    SetSkTableEntryActive(UI_SKM_FILLING, 6, 1, 0);
    SetSkTableEntryActive(UI_SKM_FILLING, 7, 1, 0);
    if (state == kStateContainer) {
      SetSkTableEntryInactive(UI_SKM_FILLING, 8, 0, 0);
      SetSkTableEntryActive(UI_SKM_FILLING, 8, 2, 0);
    }
    fill_stop_keys();
  } else {
    if (!Brim_Lock_II) fill_stop_keys();
    if (Brim_Lock_III_Integrated) {
      if (RPanel_sk_option_is_active()) SetSkTableEntryActive(UI_SKM_FILLING, 6, 2, 0);
      if (Number_Of_Softkeys != 0u) {
        // the fourth key moves to position 7, its place stays empty
        point(UI_SK_POINTER(UI_SKM_FILLING, 7), UI_SK_KEY(UI_SKM_FILLING, 4));
        point(UI_SK_POINTER(UI_SKM_FILLING, 4), SKM_EMPTY_KEY);
        Container_Page_SK_4_hooked_on_position_7 = 1;
      } else {
        container_pages_needed = 2;
        for (uint8_t n = 1; n <= 10u; ++n)
          point(UI_SK_POINTER(UI_SKM_SHARED_LAYOUT, n), UI_SK_KEY(UI_SKM_SHARED_LAYOUT, n));
        gauge_keys_placed &= 0x07u; // the second page's slots hold their own keys again
        SetSkTableEntryInactive(UI_SKM_SHARED_LAYOUT, 10, 2, 0);
        SetSkTableEntryActive(UI_SKM_SHARED_LAYOUT, 10, 1, 0);
      }
    }
  }
  if (BoomRinsing_session_enabled) {
    SetSkTableEntryActive(UI_SKM_FILLING, 4, 2, 0);
    if (Rinseflow) {
      SetSkTableEntryActive(UI_SKM_FILLING, 1, 2, 0);
      point(UI_SK_POINTER(UI_SKM_FILLING, 4), SKM_EMPTY_KEY);
    }
  }
  CFM_BottomWindow = 0xFFu;
  if (Rinseflow == 1u) {
    (void)VT_ShowObject(UI_OBJ_CLEANING_WINDOW);
    if (Rinseflow_volume_Mode == 2u || Rinseflow_volume_Mode == 3u) {
      (void)VT_ShowObject(UI_OBJ_CLEANING_WINDOW_VOLUME);
    } else {
      (void)VT_ShowObject(UI_OBJ_CLEANING_WINDOW_PROGRAM);
      if (Rinseflow_volume_Mode == 1u) (void)VT_ShowObject(UI_OBJ_CLEANING_WINDOW_TIME);
    }
    CFM_BottomWindow = 1;
  }
  if (diag.RinseflowProg & 0x20u) {
    (void)VT_ShowObject(UI_OBJ_TRANSFER_MARK);
    if (CFM_BottomWindow == 0xFFu && BoomRinsing_session_enabled) {
      CFM_BottomWindow = 2;
      (void)VT_ShowObject(UI_OBJ_TRANSFER_WINDOW);
    }
  }
}

// The automatic cleaning's figures in the bottom window: the program (not
// in volume mode 2), the volume a timed program gives (mode 1) and the PTO
// speed (mode 1) or the volume to transfer (modes 2 and 3).
void cleaning_window_values(void) {
  const uint8_t program = uint8_t(diag.RinseflowProg & 0x0Fu);
  const float pto = diag.RinseflowPTOSpeed_f, per_slice = diag.LiterPerTimeSlice;
  if (Rinseflow_volume_Mode != 2u) (void)VT_ChangeNumericValue(UI_NV_TRANSFER_PROGRAM, program);
  if (Rinseflow_volume_Mode == 1u)
    unitsChangeNumericValue(UI_UNITS_CLEANING_VOLUME, program * pto * per_slice / 430.0f);
  if (CFM_BottomWindow != 1u) return;
  if (Rinseflow_volume_Mode == 1u)
    unitsChangeNumericValue(UI_UNITS_CLEANING_PTO_SPEED, pto);
  else if (Rinseflow_volume_Mode == 2u || Rinseflow_volume_Mode == 3u)
    unitsChangeNumericValue(UI_UNITS_TRANSFER_SET, pto);
}

// The keys a cleaning or a rinse takes away: the window swap keys (with the
// automatic cleaning) while either runs, and the fourth key while the rinse
// is in its phase 2.
void rinsing_keys(void) {
  if (Rinseflow) {
    const uint8_t running = ((rinseflow_session_state & 0x1FFFu) != 0u || BoomRinsing_session != 0u) ? 1u : 0u;
    if (running != swap_keys_running_old) {
      point(UI_SK_POINTER(UI_SKM_FILLING, 1), running ? SKM_EMPTY_KEY : UI_SK_KEY(UI_SKM_FILLING, 1));
      point(UI_SK_POINTER(UI_SKM_FILLING, 2), running ? SKM_EMPTY_KEY : UI_SK_KEY(UI_SKM_ADDITIONAL_2, 5));
      swap_keys_running_old = running;
    }
  }
  const uint8_t phase = BoomRinsing_session;
  if (phase != rinse_phase_old) {
    const uint16_t slot = UI_SK_POINTER(UI_SKM_FILLING, Container_Page_SK_4_hooked_on_position_7 ? 7 : 4);
    if (phase == 2u)
      point(slot, SKM_EMPTY_KEY);
    else if (rinse_phase_old == 2u && (phase == 3u || phase == 0u))
      point(slot, UI_SK_KEY(UI_SKM_FILLING, 4));
    rinse_phase_old = phase;
  }
}

// A float of the packed settings record.
float stored_volume(const float* field) {
  float v;
  memcpy(&v, field, sizeof v);
  return v;
}

void filling(uint8_t first) {
  const uint8_t state = UI_ContainerState();
  if (first) {
    CFM_window_swap_key_visible = 0xFFu;
    progress_old = 0xFFFFu;
    rinsing_version_old = 0;
    rinse_phase_old = 0xFFu;
    swap_keys_running_old = 0xFFu;
    if (!FillingMask_is_ready) filling_pump_listed = FillingMask_Manage_Display(0);
    Page_Index_Container = 1;
    (void)FillingMask_Manage_Display(1);
    if (!Standard_Container_Page_is_ready) filling_keys_once(state);
    tank_gauge_keys();
    // Key 10 turns the key pages when there are two.
    const bool one_page = Max_Page_Index_Container < 2u;
    SetSkTableEntryActive(UI_SKM_FILLING, 10, one_page ? 1u : 2u, 0);
    SetSkTableEntryInactive(UI_SKM_FILLING, 10, one_page ? 2u : 1u, 0);
    (void)VT_HideShowObject(UI_OBJ_PAGE_INDICATOR, one_page ? 0u : 1u);
    if (!one_page) {
      (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, Page_Index_Container);
      (void)VT_ChangeNumericValue(UI_NV_PAGE_COUNT, Max_Page_Index_Container);
    }
    activate(UI_MASK_FILLING);
    // The page's tank entries (the tank's contents, the fill targets, the
    // stirring levels) in the operator's volume unit before anyone types
    // into them.
    if (state != kStateTank) unitsChangeNumericValue(UI_UNITS_FILL_CONTENTS, bins_content_table_f[0]);
    // A measured tank's contents are the measure's: not typed in.
    (void)VT_EnableDisableObject(UI_NV_TANK_CONTENTS - UI_ENTRY_INPUT_TO_VARIABLE, state == kStateTank ? 0u : 1u);
    const uint8_t tank = Selected_Tank_to_Fill < 2u ? Selected_Tank_to_Fill : 0u;
    unitsChangeNumericValue(UI_UNITS_FILL_LIMIT, tank_contents_set_table_f[tank]);
    unitsChangeNumericValue(UI_UNITS_FILL_LIMIT_2, _2nd_limit_tank_contents_set_table_f[tank]);
    unitsChangeNumericValue(unitsRowOfVariable(UI_NV_STIRRING_MIN),
                            stored_volume(&diag.minimum_bin_contents_for_stiring_f));
    unitsChangeNumericValue(unitsRowOfVariable(UI_NV_STIRRING_MIN_2),
                            stored_volume(&diag.minimum_bin_contents_for_2nd_stiring_f));
    if (Rinseflow) cleaning_window_values();
  }
  filling_values(state);
  const uint16_t progress = UI_CleaningProgress();
  if (progress != progress_old) {
    (void)VT_ChangeNumericValue(UI_NV_CLEANING_PROGRESS, progress);
    progress_old = progress;
  }
  if (BoomRinsing_session_enabled) {
    filling_version();
    rinsing_keys();
  }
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
    if (!SpeedCal_Page_is_ready) {
      ManageSpeedCalParametersDisplay(0);
      units_InitSpeedCalibration();
    }
    ManageSpeedCalParametersDisplay(1);
    unitsChangeNumericValue(UI_UNITS_SIMULATED_SPEED, diag.SimulatedSpeedValue_f);
    (void)VT_HideShowObject(UI_OBJ_SPEED_CAL_DRIVE, SpeedMask_State ? 1u : 0u);
    (void)VT_HideShowObject(UI_OBJ_SPEED_CAL_SETTINGS, SpeedMask_State ? 0u : 1u);
    (void)VT_HideShowObject(UI_OBJ_PAGE_INDICATOR, Max_Page_Index_SpeedCal >= 2u ? 1u : 0u);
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

// ---- pump settings (14020), first display: the list, and the
// proportional pump's lines.
void pump_settings(void) {
  if (!PumpSettings_Page_is_ready) ManagePumpSettingsParametersDisplay(0);
  ManagePumpSettingsParametersDisplay(1);
  if (ProportionnalSprayingPump == 1u) {
    if (diag.enable_prop_pump_control & 0x80u) {
      (void)VT_ShowObject(UI_OBJ_PUMP_PROPORTIONAL_CONTROL);
      (void)VT_ChangeNumericValue(UI_IN_REGULATION_MODE, (diag.enable_prop_pump_control & 0x3Fu) ? 1u : 0u);
    }
    if (display_Pump_PWM_Level_SprayingOff) (void)VT_ShowObject(UI_OBJ_PUMP_LEVEL_SPRAYING_OFF);
    (void)VT_ChangeNumericValue(UI_NV_PUMP_LEVEL_SPRAYING_OFF, diag.Pump_PWM_Level_SprayingOff);
  }
  activate(UI_MASK_PUMP_SETTINGS);
}

// ---- pressure calibration (14038)
void pressure_calibration(uint8_t first) {
  if (first) {
    ManagePressureCalParametersDisplay(1, UI_NONE);
    (void)VT_HideObject(UI_OBJ_PRESSURE_CAL_RUN);
    (void)VT_ShowObject(UI_OBJ_PRESSURE_CAL_SETTINGS);
    switch_sk_PressureCal(UI_NONE, 0);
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

// ---- flow calibration (14009)
// The return flows' captions: their reference pressure, 3 bar, in the
// operator's pressure unit ("Return at 43.5 psi" on a US terminal).
static void return_flow_captions() {
  constexpr float kReferenceBar = 3.0f;
  const uint8_t subcat = VariableRomTable[UI_UNITS_PRESSURE].subcat;
  const uint8_t unit = subcat < UNITS_MAX_SUBCATEGORIES ? diag.UnitSubcatDgnTable[subcat].unit1 : uint8_t(UNIT_BAR);
  char pressure[12], text[24];
  (void)snprintf(pressure, sizeof pressure, "%.3g %s", double(kReferenceBar * unitsConversionFactor(UI_UNITS_PRESSURE)),
                 unitsShortLabel(unit));
  int n = snprintf(text, sizeof text, "Return at %s", pressure);
  if (n > 0) (void)VT_ChangeStringValue(UI_TXT_RETURN_AT_3_BAR, text, uint16_t(n));
  n = snprintf(text, sizeof text, "Sect. ret. %s", pressure);
  if (n > 0) (void)VT_ChangeStringValue(UI_TXT_SECTION_RETURN_AT_3_BAR, text, uint16_t(n));
}

void flow_calibration(uint8_t first) {
  if (first) {
    flow_pulses_old = 0xFFFFFFFFu;
    flow_state_old = 0xFFu;
    Product_lib_selected_old = 0xFFu;
    if (!FlowCal_Page_is_ready) ManageFlowCalParametersDisplay(0);
    Page_Index_FlowCal = (Product_calibration_bool && something_on_first_FCM) ? 2u : 1u;
    if (FlowMask_State < 3u) {
      ManageFlowCalParametersDisplay(Page_Index_FlowCal);
      if (!Product_lib_activation) switch_sk_cal_mask_Flow(0);
      unitsChangeNumericValue(UI_UNITS_FLOW_CAL_VOLUME, 0.0f);
      unitsChangeNumericValue(unitsRowOfVariable(UI_NV_NOZZLE_METHOD_FLOW), 0.0f); // in the operator's unit
    }
    RInter_update_parameter_value();
    return_flow_captions();
    if (diag.FlowConfig & 0x80u) {
      unitsChangeNumericValue(UI_UNITS_CIRCULATION_FLOW, diag.sections_ReturnFlowAt3Bars);
      unitsChangeNumericValue(UI_UNITS_SECTION_RETURN_FLOW, diag._3_ways_section_valve_ReturnFlowAt3Bars);
    }
    const bool running = FlowMask_State > 1u;
    (void)VT_HideShowObject(UI_OBJ_FLOW_CAL_RUN, running ? 1u : 0u);
    (void)VT_HideShowObject(UI_OBJ_FLOW_CAL_SETTINGS, running ? 0u : 1u);
    (void)VT_HideShowObject(UI_OBJ_PAGE_INDICATOR, Max_Page_Index_FlowCal >= 2u && !running ? 1u : 0u);
    activate(UI_MASK_FLOW_CALIBRATION);
  }
  uint32_t pulses = 0;
  if (!SPR_DisableFlowPulses) {
    if (kalibrierung_dfm1_bool == FLOW_CAL_MAIN_BY_TANK)
      pulses = HW_GetCountingPulses(UI_FLOWMETER);
    else if (kalibrierung_dfm1_bool == FLOW_CAL_FILLING_BY_TANK)
      pulses = HW_GetCountingPulses(UI_TANK_FILL);
  }
  const uint32_t shown = kalibrierung_dfm1_bool ? summe_impulse_dfm1_l + pulses : summe_impulse_dfm1_tmp_l;
  if (shown != flow_pulses_old) {
    (void)VT_ChangeNumericValue(UI_NV_FLOW_CAL_PULSES, shown);
    flow_pulses_old = shown;
  }
  // No nozzle configured leaves no flow per nozzle to show (not a division by 0).
  const uint16_t nozzles = diag.anz_duesen_total_i;
  unitsChangeNumericValue(UI_UNITS_FLOW_PER_NOZZLE, nozzles ? cal_facevalue_l_min_f / float(nozzles) : 0.0f);
  unitsChangeNumericValue(UI_UNITS_DEVIATION_MAIN, delta_application_f_main * 60.0f);
  unitsChangeNumericValue(UI_UNITS_DEVIATION_BACK, delta_application_f_back * 60.0f);
  if (FlowMask_State != flow_state_old) {
    unitsChangeNumericValue(UI_UNITS_PULSES_MAIN, cal_impulse_l_main_flowmeter_f);
    unitsChangeNumericValue(UI_UNITS_PULSES_MAIN_2, cal_impulse_l_main_flowmeter_f);
    const uint8_t filling = unitsRowOfVariable(UI_NV_PULSES_FILLING);
    if (filling != UI_NONE) unitsChangeNumericValue(filling, diag.impulse_l_filling_f);
    unitsChangeNumericValue(UI_UNITS_PULSES_BACK, cal_impulse_l_back_flowmeter_f);
    unitsChangeNumericValue(UI_UNITS_PULSES_TRANSFER, cal_impulse_l_transfert_flowmeter_f);
    flow_state_old = FlowMask_State;
  }
  ProcessDfmMaskBlocks();
}

// ---- section control and machine geometry (14021)
void geometry_once_after_start(void) {
  static const uint16_t kPictures[6][2] = {{UI_PIC_MACHINE_TRAILED_REAR, UI_PIC_HEADER_TRAILED_REAR},
                                           {UI_PIC_MACHINE_TRAILED_FRONT, UI_PIC_HEADER_TRAILED_FRONT},
                                           {UI_PIC_MACHINE_LIFT_MOUNTED, UI_PIC_HEADER_LIFT_MOUNTED},
                                           {UI_PIC_MACHINE_SP_REAR, UI_PIC_HEADER_SP_REAR},
                                           {UI_PIC_MACHINE_SP_FRONT, UI_PIC_HEADER_SP_FRONT},
                                           {UI_PIC_MACHINE_2ND_BOOM, UI_PIC_HEADER_2ND_BOOM}};
  const uint8_t category = diag.machine_category < 5u ? diag.machine_category : 5u;
  (void)VT_ShowObject(kPictures[category][0]);
  (void)VT_ShowObject(kPictures[category][1]);
  if (diag.axle_category == 1u) {
    // one axle: the axle's fields move up in the picture's container
    const bool large = DataMask_PoolSize == 1u;
    static const uint16_t kMoved[6] = {UI_OBJ_GEOMETRY_AXLE_MARK, UI_IN_GEOMETRY_AXLE_1,  UI_OBJ_GEOMETRY_AXLE_1,
                                       UI_IN_GEOMETRY_AXLE_2,     UI_OBJ_GEOMETRY_AXLE_2, UI_OBJ_GEOMETRY_AXLE_LINE};
    for (uint8_t k = 0; k < 6u; ++k)
      (void)VT_ChangeChildLocation(kMoved[k], UI_OBJ_GEOMETRY_PICTURE, 127,
                                   k == 0u ? (large ? 103 : 112) : (large ? 119 : 123), 0);
  }
  (void)VT_ChangeNumericValue(UI_NV_SECTION_ON_DELAY, diag.Section_On_delay);
  (void)VT_ChangeNumericValue(UI_NV_SECTION_OFF_DELAY, diag.Section_Off_delay);
  if (!(diag.Other_TC_ConfigBits & 0x01u)) {
    (void)VT_ShowObject(UI_OBJ_TC_ZERO_RATE_CUTS);
    (void)VT_ShowObject(UI_OBJ_TC_ZERO_RATE_CUTS_2);
    if (!(diag.Other_TC_ConfigBits & 0x02u)) (void)VT_ShowObject(UI_OBJ_TC_ZERO_RATE_LOGGED);
  }
  (void)VT_HideShowObject(UI_OBJ_TC_SECTIONS_CLOSED_LOGGED, (diag.Other_TC_ConfigBits & 0x04u) ? 1u : 0u);
  Section_Control_Page_is_ready = 1;
}

void geometry(uint8_t first) {
  const uint8_t category = diag.machine_category;
  if (first) {
    geometry_category_old = 0xFFu;
    geometry_section_old = 0xFFu;
    reset_required_by_new_geometry_param = 0;
    if (!Section_Control_Page_is_ready) geometry_once_after_start();
    (void)VT_ChangeNumericValue(UI_IN_MACHINE_CATEGORY, category);
    const bool instance = diag.FixedCfg.Function_Instance != 0u;
    (void)VT_ChangeListItem(UI_IN_MACHINE_CATEGORY, 5, instance ? uint16_t(UI_TXT_CATEGORY_2ND_BOOM_A) : UI_NO_OBJECT);
    (void)VT_ChangeListItem(UI_IN_MACHINE_CATEGORY, 6, instance ? uint16_t(UI_TXT_CATEGORY_2ND_BOOM_B) : UI_NO_OBJECT);
    const uint16_t lines[UI_FILLING_SHOWN] = {UI_OBJ_GEOMETRY_LINE_DELAYS, UI_OBJ_GEOMETRY_LINE_OFFSETS,
                                              UI_OBJ_GEOMETRY_LINE_TC, UI_NO_OBJECT, UI_OBJ_GEOMETRY_LINE_LOGGED};
    for (uint8_t k = 0; k < UI_FILLING_SHOWN; ++k)
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_PARAM_LINE + k), lines[k]);
    Section_Control_settings_page_visible = 1;
    // the row spacings' entries in the operator's length unit
    for (uint8_t k = 0; k < kRowSpacingEntries; ++k) {
      float spacing;
      memcpy(&spacing, &diag.Boom_spacing[k], sizeof spacing); // a float of the packed record
      unitsChangeNumericValue(unitsRowOfVariable(uint16_t(UI_NV_ROW_SPACING_FIRST + k)), spacing);
    }
    (void)VT_HideObject(UI_OBJ_GEOMETRY_VIEW);
    (void)VT_ShowObject(UI_OBJ_SECTION_CONTROL_VIEW);
    for (uint8_t n = 0; n < 10u; ++n)
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SHARED_LAYOUT + n),
                                  n == 7u ? uint16_t(UI_KEY_GEOMETRY_SECTIONS) : uint16_t(UI_KEY_SHARED_LAYOUT + n));
    activate(UI_MASK_GEOMETRY);
  }
  if (category != geometry_category_old) {
    AssembleMachineGeometryDisplayStructure(category);
    unitsChangeNumericValue(UI_UNITS_BOOMS_X_OFFSET, diag.Booms_XOffset_f);
    unitsChangeNumericValue(UI_UNITS_CONNECTOR_X_OFFSET, diag.Connector_1_XOffset_f);
    unitsChangeNumericValue(UI_UNITS_BOOMS_Y_OFFSET, diag.Booms_MostRightYOffset_f);
    (void)VT_HideShowObject(UI_OBJ_GEOMETRY_2ND_CONNECTOR, DDOP_with_2nd_Connector == 1u || category >= 5u ? 1u : 0u);
    if (geometry_category_old != 0xFFu) AssembleMachineDisplayStructure();
    geometry_category_old = category;
    section_under_geometry_setting = 0;
    geometry_section_old = 0xFFu;
  }
  const uint8_t section = section_under_geometry_setting < 18u ? section_under_geometry_setting : 17u;
  if (section != geometry_section_old) {
    unitsChangeNumericValue(UI_UNITS_SECTION_X_OFFSET, diag.Section_XOffset_Booms_f[section]);
    (void)VT_ChangeNumericValue(UI_NV_GEOMETRY_SECTION, section + 1u);
    geometry_section_old = section;
  }
}

// ---- regulation settings (14015), first display only
void regulation_settings(void) {
  if (!Regulation_Page_is_ready) ManageRegulationParametersDisplay(0);
  (void)VT_ShowObject(UI_OBJ_WORK_FRAME);
  ManageRegulationParametersDisplay(Page_Index_RegulationSettings);
  const bool one = Max_Page_Index_RegulationSettings < 2u;
  (void)VT_HideShowObject(UI_OBJ_PAGE_INDICATOR, one ? 0u : 1u);
  // Spraying stops while the regulation is set; the page tells when that
  // stopped the boom spraying.
  (void)VT_HideShowObject(UI_OBJ_REGULATION_STOPPED_SPRAYING, SPR_IntrlCtrlBool ? 1u : 0u);
  force_Spraying_On_event = 0;
  SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
  Init_RegulationMode_mask(RegulationMode_SU_option);
  activate(UI_MASK_REGULATION_SETTINGS);
}

} // namespace

namespace {
// The function lines of the side configuration's second page: the list of
// the area's functions loses every function the machine does not have.
bool side_function_line(uint16_t selector, uint16_t line, uint16_t list, uint16_t first_function) {
  const bool configured = SPR_Configured(selector);
  (void)VT_HideShowObject(line, configured ? 1u : 0u);
  if (configured)
    for (uint8_t i = 1; i <= SU_MAX; ++i)
      if (!SPR_Configured(uint16_t(first_function + 2u * (i - 1u)))) (void)VT_ChangeListItem(list, i, UI_NO_OBJECT);
  return configured;
}
} // namespace

void SideConfiguration_Mask_Manage_Display(uint8_t page_index) {
  constexpr uint8_t kLines = 5;
  uint16_t* l = SConfM_Elements_list;
  if (page_index == 0u) {
    SConfM_Page_is_ready = 1;
    Page_Index_SConfM = 1;
    for (uint8_t k = 0; k < UI_SIDE_CONF_LIST_ENTRIES; ++k) l[k] = UI_NO_OBJECT;
    l[0] = UI_OBJ_SIDE_LINE_AREAS;
    l[4] = UI_OBJ_SIDE_LINE_NOZZLE;
    l[kLines] = UI_OBJ_SIDE_LINE_FUNCTIONS;
    const bool actuators =
        side_function_line(ACT_FCT_FOR_SU, UI_OBJ_SIDE_ACTUATOR_LINE, UI_IN_AREA_ACTUATOR, ACTUATOR_1_ON);
    const bool groups = side_function_line(GROUP_FCT_FOR_SU, UI_OBJ_SIDE_GROUP_LINE, UI_IN_AREA_GROUP, GROUP_1_ON);
    Max_Page_Index_SConfM = actuators || groups ? 2u : 1u;
    return;
  }
  const uint8_t page = page_index == 2u && Max_Page_Index_SConfM == 2u ? 2u : 1u;
  Page_Index_SConfM = page;
  // One nozzle type on the whole machine: its line ends both pages.
  if (SPR_same_nozzle_on_all_machine) {
    l[4] = l[2 * kLines - 1] = UI_OBJ_NOZZLE_LINE_TYPE;
    (void)VT_ShowObject(UI_OBJ_NOZZLE_PER_SECTION);
  } else {
    l[4] = UI_OBJ_SIDE_LINE_NOZZLE;
    l[2 * kLines - 1] = UI_NO_OBJECT;
  }
  for (uint8_t k = 0; k < kLines; ++k)
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_PARAM_LINE + k), l[kLines * (page - 1u) + k]);
  (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, page);
  (void)VT_ChangeNumericValue(UI_NV_PAGE_COUNT, Max_Page_Index_SConfM);
  // the page indicator (the other pages' too) with two pages only
  (void)VT_HideShowObject(UI_OBJ_PAGE_INDICATOR, Max_Page_Index_SConfM == 2u ? 1u : 0u);
}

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

// The tank state's lines: the tank element (and the two tanks' marks), the
// fill or the filling pump line, and the end line.
static void filling_tank_lines(uint16_t* l, bool large, bool very_large, bool two_tank, bool& large_list, bool& pump) {
  l[0] = large        ? UI_OBJ_FILL_TANK_LARGE
         : very_large ? UI_OBJ_FILL_TANK_VERY_LARGE
         : two_tank   ? UI_OBJ_FILL_TWO_TANKS
                      : UI_OBJ_FILL_TANK;
  large_list = l[0] == UI_OBJ_FILL_TANK_LARGE || l[0] == UI_OBJ_FILL_TWO_TANKS;
  if (l[0] == UI_OBJ_FILL_TWO_TANKS) {
    if (Selected_Tank_to_Display < 3u) (void)VT_ShowObject(uint16_t(UI_OBJ_TANK_DISPLAY_1 + Selected_Tank_to_Display));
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
}

// The container's or the other states' lines, and the filling pump in the
// last free line.
static void filling_container_lines(uint16_t* l, uint8_t state, bool large, bool very_large, bool& large_list,
                                    bool& pump) {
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

// The rinsing line below the others, when a rinsing is offered.
static void filling_rinsing_line(uint16_t* l, bool large_list, bool very_large) {
  if (BoomRinsing_session_enabled || Rinseflow) {
    if (large_list) {
      l[4] = UI_OBJ_FILL_RINSING_LARGE;
      (void)VT_ShowObject(UI_OBJ_FILL_RINSING_LARGE);
    } else if (!very_large) {
      l[3] = UI_OBJ_FILL_RINSING;
      if (l[4] == UI_NO_OBJECT) l[4] = kSlotTaken;
    }
  }
}

// The end line in the first free one of the last, the fourth and the first.
static void filling_end_line(uint16_t* l) {
  static const uint8_t kEndSlots[3] = {4, 3, 0};
  for (uint8_t at : kEndSlots) {
    if (l[at] == UI_NO_OBJECT) {
      l[at] = UI_OBJ_FILL_END;
      break;
    }
  }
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
  if (state == kStateTank && !Brim_Lock_II)
    filling_tank_lines(l, large, very_large, two_tank, large_list, pump);
  else if (state != kStateTank)
    filling_container_lines(l, state, large, very_large, large_list, pump);
  filling_rinsing_line(l, large_list, very_large);
  if (state != kStateTank) filling_end_line(l);
  // a slot that only counted as taken shows nothing
  for (uint8_t k = 0; k < UI_FILLING_SLOTS; ++k)
    if (l[k] == kSlotTaken) l[k] = UI_NO_OBJECT;
  return (pump || (state == kStateTank && filling_session_enabled == 1u)) ? 1u : 0u;
}

// The boom slant page: its parameters and its running or idle mark on the
// first show, its blocks at every refresh.
static void boom_slant_page(uint16_t mask, uint8_t first) {
  if (first) {
    switch_sk_BoomSlantPoti(UI_NONE, 0);
    if (!BoomSlantPoti_Page_is_ready) ManageBoomSlantPotiParametersDisplay(0);
    ManageBoomSlantPotiParametersDisplay(1);
    (void)VT_HideShowObject(UI_OBJ_BOOM_SLANT_RUNNING, BoomSlantPotiMask_State ? 1u : 0u);
    (void)VT_HideShowObject(UI_OBJ_BOOM_SLANT_IDLE, BoomSlantPotiMask_State ? 0u : 1u);
    activate(mask);
  }
  ProcessBoomSlantPotiMaskBlocks();
}

// The sensor settings page: built whole on its first show or when its
// parameter lines are to be set up again, refreshed otherwise.
static void sensor_settings_page(uint16_t mask, uint8_t first) {
  if (!first && SSM_Page_init_parameter_page == 0u) {
    SSM_Mask_Manage_Display(UI_NONE);
    ProcessGlobalMaskBlocks();
    return;
  }
  if (!SSM_Page_is_ready || SSM_Page_init_parameter_page) SSM_Mask_Manage_Display(0);
  SSM_Page_init_parameter_page = 0;
  SSM_Mask_Manage_Display(Page_Index_SSM);
  (void)VT_HideShowObject(UI_OBJ_PAGE_INDICATOR, Max_Page_Index_SSM >= 2u ? 1u : 0u);
  activate(mask);
  Define_button_state(1);
  Define_SU_state(1);
  Update_SU_state_display(2);
  SSM_Mask_Manage_Display(UI_NONE);
  ProcessGlobalMaskBlocks();
}

// The pump and fan speed regulation's settings on the page's first show.
static void rpm_settings_page(uint16_t mask, uint8_t first) {
  if (first) {
    if (RPMReg_Settings_Page_is_ready == 0u) RPMReg_Manage_SettingsParametersDisplay(0);
    RPMReg_Manage_SettingsParametersDisplay(1);
    activate(mask);
  }
}

// The driving direction page's parameters and the menu's second key on its
// first show.
static void driving_direction_page(uint16_t mask, uint8_t first) {
  if (first) {
    if (!VehiculeDirection_Page_is_ready) ManageVehiculeDirectionParametersDisplay(0);
    ManageVehiculeDirectionParametersDisplay(1);
    activate(mask);
  }
}

// The logged records page: set up on its first show, its element refreshed
// every time.
static void logged_records_page(uint16_t mask, uint8_t first) {
  if (first) {
    RB_App_update_element(1);
    activate(mask);
  }
  RB_App_update_element(2);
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
    boom_slant_page(mask, first);
    break;
  case UI_MASK_PUMP_SETTINGS:
    if (first) pump_settings();
    unitsChangeNumericValue(UI_UNITS_PUMP_SET_SPEED, diag.RPM_SetPoint_pump_f);
    break;
  case UI_MASK_SENSOR_SETTINGS:
    sensor_settings_page(mask, first);
    break;
  case UI_MASK_RPM_SETTINGS:
    rpm_settings_page(mask, first);
    break;
  case UI_MASK_DRIVING_DIRECTION:
    driving_direction_page(mask, first);
    break;
  case UI_MASK_LOGGED_RECORDS:
    logged_records_page(mask, first);
    break;
  case UI_MASK_REGULATION_SETTINGS:
    if (first) regulation_settings();
    break;
  case UI_MASK_FLOW_CALIBRATION:
    flow_calibration(first);
    break;
  case UI_MASK_GEOMETRY:
    geometry(first);
    break;
  case UI_MASK_WORK_MODES:
    if (first) activate(mask);
    break;
  case UI_MASK_SIDE_CONFIGURATION:
    side_configuration(first);
    break;
  default: // the start page, the partners' and the other modules' own pages
    break;
  }
}

uint8_t Side_check_range_part(uint8_t range_type) {
  size_t offset;
  switch (range_type) {
  case 0:
    offset = offsetof(_SideSpraying_area, Nozzle_index);
    break;
  case 1:
    offset = offsetof(_SideSpraying_area, Nozzle_number);
    break;
  case 3:
    offset = offsetof(_SideSpraying_area, Distributor_type);
    break;
  case 4:
    offset = offsetof(_SideSpraying_area, Actuator_fct_index);
    break;
  case 5:
    offset = offsetof(_SideSpraying_area, Group_fct_index);
    break;
  default:
    return 0;
  }
  const uint8_t first = Side_range_selection_start_idx, last = Side_range_selection_end_idx;
  if (first == 0u) return 0;
  // Sides and areas the record does not hold end the comparison.
  for (unsigned s = first; s < last; ++s) {
    const _SideSpraying_area* a = UI_SideSprayingArea(uint8_t(s - 1u), Side_Spraying_area_idx);
    const _SideSpraying_area* b = UI_SideSprayingArea(uint8_t(s), Side_Spraying_area_idx);
    if (!a || !b) break;
    if (reinterpret_cast<const uint8_t*>(a)[offset] != reinterpret_cast<const uint8_t*>(b)[offset]) return 1;
  }
  return 0;
}

uint8_t Side_check_all_range_part(void) {
  uint8_t mixed = 0;
  for (uint8_t t = 0; t < kRangeTypes; ++t) {
    const uint8_t r = Side_check_range_part(t);
    global_block(uint8_t(kBlockRangeMarkFirst + t), r != 0u);
    mixed |= r;
  }
  return mixed;
}
