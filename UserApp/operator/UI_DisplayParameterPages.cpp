// Page builders of the settings, service, calibration, section and nozzle
// pages (UI_DisplayParameterPages.h), and the product library's fields.
//
// Most settings pages share one layout: five parameter lines whose
// containers are exchanged through the object pointers 12295-12299, the
// page number 4558, the page count 4559 and the page indicator 950. A
// builder called with mode 0 fills its list once (five entries a page,
// 0xFFFF an empty line) and sets its ready flag; a higher mode writes one
// page of the list to the pointers. The section and section-rate pages
// compute their pointers per page instead (section page kind in
// Visible_SectionsPage / Visible_SRC_Page). Product_display_update writes
// the product library's fields of the flow calibration page (pointers
// 12751 and 12700, the product's factor, number and density).
//
// Context: the builders run in the display task (page refresh, block
// routines) and in the process task (key and value handlers), which the
// display code never runs at the same time as its own refresh; the lists,
// page counts and ready flags are written only here and by the page
// refresh. No kernel objects, no lock. Terminal commands go through the
// terminal client's message blocks (VT services).
#include "UI_DisplayParameterPages.h"

#include "CL_Display.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_Tank.h"
#include "TDX_Task.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "SPR_Nozzles.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_TcCoupling.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_DisplayNames.h"
#include "UI_MachinePages.h"
#include "UI_NozzleDiagram.h"
#include "UI_PoolObjects.h"
#include "UI_SoftkeyMasks.h"
#include "UI_SoftkeyStates.h"
#include "UI_VTChangeDeps.h"
#include "Units.h"

#include <string.h>
#include "UI_None.h"

// The ISO settings' first line keeps what it held when the page has no
// section control: empty until then.
uint16_t ISO_Settings_Parameter_list[2 * PARAM_PAGE_LINES] = {0xFFFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu,
                                                              0xFFFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu};
uint16_t Aux_Settings_Parameter_list[PARAM_PAGE_LINES], ISO_Menu_Parameter_list[PARAM_PAGE_LINES],
    Diagnostics_Parameter_list[PARAM_PAGE_LINES], ConfigurationFile_Parameter_list[PARAM_PAGE_LINES],
    HardwareDiag_Parameter_list[PARAM_PAGE_LINES], MemoryDiag_Parameter_list[PARAM_PAGE_LINES],
    PressureCal_Parameter_list[PARAM_PAGE_LINES], PressureCal_Calibration_list[3 * PARAM_PAGE_LINES],
    Nozzle_Parameter_list[5 * PARAM_PAGE_LINES], MultiNozzle_Parameter_list[6 * PARAM_PAGE_LINES];
uint16_t SpeedCal_Parameter_list[2 * PARAM_PAGE_LINES], BoomSlantPoti_Parameter_list[PARAM_PAGE_LINES],
    PumpSettings_Parameter_list[PARAM_PAGE_LINES], VehiculeDirection_Parameter_list[PARAM_PAGE_LINES];
uint8_t Max_Page_Index_ISO_Menu, Max_Page_Index_ISO_Settings = 1;
uint8_t PressureCal_Page_is_ready, SpeedCal_Page_is_ready, BoomSlantPoti_Page_is_ready, PumpSettings_Page_is_ready,
    VehiculeDirection_Page_is_ready;

namespace {

constexpr uint16_t N = 0xFFFFu; // an empty line
constexpr uint8_t kLines = PARAM_PAGE_LINES;
// Terminals of this manufacturer get the terminal-options line of the ISO
// settings.
constexpr uint16_t kTerminalOptionsManufacturer = 33u;
// Units rows of the product's density on the flow calibration page and on
// the density page.
constexpr uint8_t kUnitsProductDensity = 63u, kUnitsDensityShown = 103u;
constexpr uint8_t kProducts = sizeof diag.Product_lib_factor;
constexpr uint8_t kDensities = sizeof diag.Density_Liquid_f / sizeof diag.Density_Liquid_f[0];
// The multi-nozzle block of the combination window on the nozzle settings.
constexpr uint8_t kCombinationBlock = 7u;

void fill(uint16_t* list, unsigned n, uint16_t value = N) {
  for (unsigned i = 0; i < n; ++i) list[i] = value;
}
void set5(uint16_t* at, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e) {
  at[0] = a;
  at[1] = b;
  at[2] = c;
  at[3] = d;
  at[4] = e;
}
void line(uint8_t i, uint16_t object) { (void)VT_ChangeNumericValue(uint16_t(UI_PTR_PARAM_LINE + i), object); }
// Writes page `page` (from 1) of `list` to the line pointers.
void show_page(const uint16_t* list, uint8_t page) {
  for (uint8_t i = 0; i < kLines; ++i) line(i, list[kLines * (page - 1u) + i]);
}
void page_numbers(uint8_t page, uint8_t pages) {
  (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, page);
  (void)VT_ChangeNumericValue(UI_NV_PAGE_COUNT, pages);
}
void show(uint16_t object, bool shown) { (void)VT_HideShowObject(object, shown ? 1u : 0u); }

// A one-page builder: mode 0 fills the list with `entries` and sets the
// ready flag, mode 1 shows it.
void one_page(uint8_t mode, uint16_t* list, const uint16_t (&entries)[kLines], uint8_t* ready) {
  if (mode == 0u) {
    for (uint8_t i = 0; i < kLines; ++i) list[i] = entries[i];
    if (ready) *ready = 1;
  } else if (mode == 1u) {
    show_page(list, 1);
  }
}
constexpr uint16_t kEmptyPage[kLines] = {N, N, N, N, N};

uint16_t terminal_manufacturer(void) {
  return uint16_t(ISO_Application.VT.Properties.VTName._All_Fields.ManufacturerCode);
}

void multi_nozzle_block(uint8_t request) { MultiNozzleMaskBlock_StateTable[kCombinationBlock] = request; }

} // namespace

// ---------------------------------------------------------------- settings and service pages

void ManageAuxSettingsParametersDisplay(uint8_t mode) {
  static const uint16_t kList[kLines] = {UI_OBJ_AUX_LINE_INPUTS, UI_OBJ_JOYSTICK_MODE_1, UI_OBJ_AUX_LINE_FUNCTIONS,
                                         UI_OBJ_AUX_SWITCHES, N};
  one_page(mode, Aux_Settings_Parameter_list, kList, &Aux_Settings_Page_is_ready);
}

void ManageISOMenuParametersDisplay(uint8_t mode) {
  if (mode == 0u) Max_Page_Index_ISO_Menu = 1;
  one_page(mode, ISO_Menu_Parameter_list, kEmptyPage, nullptr);
}

void ManageDiagnosticsParametersDisplay(uint8_t mode) {
  one_page(mode, Diagnostics_Parameter_list, kEmptyPage, &Diagnose_Page_is_ready);
}
void ManageConfigurationFileParametersDisplay(uint8_t mode) {
  one_page(mode, ConfigurationFile_Parameter_list, kEmptyPage, &ConfigurationFile_Page_is_ready);
}
void ManageHarwareDiagParametersDisplay(uint8_t mode) {
  one_page(mode, HardwareDiag_Parameter_list, kEmptyPage, &HardwareDiag_Page_is_ready);
}
void ManageMemoryDiagParametersDisplay(uint8_t mode) {
  one_page(mode, MemoryDiag_Parameter_list, kEmptyPage, &MemoryDiag_Page_is_ready);
}

void ManageISOSettingsParametersDisplay(uint8_t mode) {
  uint16_t* l = ISO_Settings_Parameter_list;
  if (mode == 0u) {
    const bool terminal_options = terminal_manufacturer() == kTerminalOptionsManufacturer;
    if (Section_Operation_required) {
      set5(l, UI_OBJ_ISO_LINE_SECTION_CONTROL, UI_OBJ_ISO_LINE_SECTION_DELAYS, N, UI_OBJ_ISO_LINE_TASK_CONTROLLER, N);
      set5(l + kLines, pnv_mode ? UI_OBJ_ISO_LINE_NOZZLES : N,
           diag.FixedCfg.Function_Instance == 0u ? UI_OBJ_ISO_LINE_INSTANCE : N,
           terminal_options ? UI_OBJ_ISO_LINE_TERMINAL : N, N, N);
      Max_Page_Index_ISO_Settings = (l[5] != N || l[6] != N || l[7] != N) ? 2u : 1u;
    } else {
      // The first line keeps what it held unless the terminal takes the
      // terminal-options line.
      if (terminal_options) l[0] = UI_OBJ_ISO_LINE_TERMINAL;
      fill(l + 1, 2 * kLines - 1);
      Max_Page_Index_ISO_Settings = 1;
    }
    ISO_Settings_Page_is_ready = 1;
  } else if (mode == 1u || mode == 2u) {
    const uint8_t page = mode <= Max_Page_Index_ISO_Settings ? mode : 1u;
    show_page(l, page);
    page_numbers(page, Max_Page_Index_ISO_Settings);
    // The page indicator follows the page count at every display (other
    // pages of the indicator change it meanwhile).
    show(UI_OBJ_PAGE_INDICATOR, Max_Page_Index_ISO_Settings == 2u);
  }
}

// ---------------------------------------------------------------- calibration and machine settings pages

void ManageSpeedCalParametersDisplay(uint8_t mode) {
  uint16_t* l = SpeedCal_Parameter_list;
  if (mode == 0u) {
    set5(l, UI_OBJ_SPEED_CAL_LINE_WHEEL, UI_OBJ_SPEED_CAL_LINE_SOURCE, UI_OBJ_SPEED_CAL_LINE_PULSES, N,
         UI_OBJ_SPEED_CAL_LINE_SIMULATED);
    fill(l + kLines, kLines);
    Max_Page_Index_SpeedCal = 1;
    SpeedCal_Page_is_ready = 1;
  } else if (mode == 1u || mode == 2u) {
    show_page(l, mode);
    page_numbers(mode, Max_Page_Index_SpeedCal);
  }
}

void ManageBoomSlantPotiParametersDisplay(uint8_t mode) {
  static const uint16_t kList[kLines] = {UI_OBJ_BOOM_SLANT_LINE, N, N, N, N};
  if (mode == 0u) {
    for (uint8_t& b : BoomSlantPotiMaskBlock_StateTable) b = DISP_BLOCK_HIDDEN;
    BoomSlantPotiMaskBlock_StateTable[0] = DISP_BLOCK_SHOW_REQUESTED;
  }
  one_page(mode, BoomSlantPoti_Parameter_list, kList, &BoomSlantPoti_Page_is_ready);
}

void ManagePumpSettingsParametersDisplay(uint8_t mode) {
  static const uint16_t kList[kLines] = {UI_OBJ_PUMP_REFERENCE, N, UI_OBJ_PUMP_PROPORTIONAL_CONTROL,
                                         UI_OBJ_PUMP_LEVEL_SPRAYING_OFF, N};
  one_page(mode, PumpSettings_Parameter_list, kList, &PumpSettings_Page_is_ready);
}

void ManageVehiculeDirectionParametersDisplay(uint8_t mode) {
  static const uint16_t kList[kLines] = {UI_OBJ_DIRECTION_LINE_SOURCE, UI_OBJ_DIRECTION_LINE_SETTINGS, N, N, N};
  one_page(mode, VehiculeDirection_Parameter_list, kList, &VehiculeDirection_Page_is_ready);
}

// ---------------------------------------------------------------- pressure calibration

void ManagePressureCalParametersDisplay(uint8_t mode, uint8_t step) {
  if (step == UI_NONE && mode == 0u) {
    set5(PressureCal_Parameter_list, UI_OBJ_PRESSURE_CAL_SENSOR, N, N, N, N);
    uint16_t* c = PressureCal_Calibration_list;
    set5(c, UI_OBJ_PRESSURE_CAL_SENSOR, UI_OBJ_CAL_CHOOSE, UI_OBJ_PRESSURE_CAL_NULL, UI_OBJ_PRESSURE_CAL_MAX,
         UI_OBJ_PRESSURE_CAL_CONFIRM);
    set5(c + kLines, UI_OBJ_CAL_READY, UI_OBJ_CAL_NOTE, UI_OBJ_PRESSURE_CAL_NULL, UI_OBJ_PRESSURE_CAL_MAX,
         UI_OBJ_PRESSURE_CAL_CONFIRM);
    set5(c + 2 * kLines, UI_OBJ_CAL_RUNNING, UI_OBJ_CAL_NOTE, UI_OBJ_PRESSURE_CAL_NULL, UI_OBJ_PRESSURE_CAL_MAX,
         UI_OBJ_PRESSURE_CAL_CONFIRM);
    PressureCal_Page_is_ready = 1;
    return;
  }
  // The lists are constant: a page shown before they were built builds them.
  if (!PressureCal_Page_is_ready) ManagePressureCalParametersDisplay(0, UI_NONE);
  switch (step) {
  case UI_NONE:
    if (mode == 1u) show_page(PressureCal_Parameter_list, 1);
    break;
  case 2:
    show(UI_OBJ_PRESSURE_CAL_NULL, true);
    show(UI_OBJ_PRESSURE_CAL_MAX, true);
    show(UI_OBJ_PRESSURE_CAL_CONFIRM, true);
    show_page(PressureCal_Calibration_list, 1);
    break;
  case 3:
    if (NullPressureCalib_timeout) {
      show(UI_OBJ_PRESSURE_CAL_NULL, true);
      show(UI_OBJ_PRESSURE_CAL_MAX, false);
      show(UI_OBJ_PRESSURE_CAL_CONFIRM, false);
    } else if (MaxPressureCalib_timeout) {
      show(UI_OBJ_PRESSURE_CAL_NULL, false);
      show(UI_OBJ_PRESSURE_CAL_MAX, true);
      show(UI_OBJ_PRESSURE_CAL_CONFIRM, true);
    }
    show_page(PressureCal_Calibration_list, 2);
    break;
  case 4:
    show_page(PressureCal_Calibration_list, 3);
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------- nozzle pages

void ManageNozzleParametersDisplay(uint8_t mode) {
  if (NozzleMask_State == 2u)
    mode = 3;
  else if (NozzleMask_State == 6u)
    mode = uint8_t(mode + 3u);
  uint16_t* l = Nozzle_Parameter_list;
  const bool same = SPR_same_nozzle_on_all_machine != 0u;
  switch (mode) {
  case 0: {
    const uint16_t x = SPR_same_nozzle_on_all_machine_option ? UI_OBJ_NOZZLE_LINE_SAME : N;
    if (SPR_same_nozzle_on_all_machine_option) show(UI_OBJ_NOZZLE_LINE_SAME, true);
    set5(l, UI_OBJ_NOZZLE_LINE_TYPE, UI_OBJ_NOZZLE_LINE_POINT, N, N, x);
    set5(l + 5, UI_OBJ_NOZZLE_LINE_TYPE, UI_OBJ_NOZZLE_LINE_POINT, N, N, x);
    set5(l + 10, UI_OBJ_NOZZLE_LINE_TYPE, UI_OBJ_NOZZLE_LINE_POINT_2, UI_OBJ_NOZZLE_LINE_FLOW_2,
         UI_OBJ_NOZZLE_LINE_PRESSURES, UI_OBJ_NOZZLE_LINE_NOMINAL);
    set5(l + 15, UI_OBJ_NOZZLE_LINE_TYPE, UI_OBJ_NOZZLE_LINE_WORK_PRESSURES, UI_OBJ_NOZZLE_LINE_WORK_SPEED, N,
         UI_OBJ_NOZZLE_LINE_RATE_RANGE);
    set5(l + 20, UI_OBJ_NOZZLE_LINE_TYPE, UI_OBJ_NOZZLE_LINE_WORK_PRESSURES, UI_OBJ_NOZZLE_LINE_NOMINAL_SPEED, N,
         UI_OBJ_NOZZLE_LINE_SPEED_RANGE);
    if (same) {
      show(UI_OBJ_SAME_NOZZLE, true);
      show(UI_OBJ_NOZZLE_PER_SECTION, true);
    }
    Max_Page_Index_Nozzle = 1;
    break;
  }
  case 1:
  case 2:
  case 3:
    show_page(l, mode);
    page_numbers(mode == 3u ? 2u : 1u, Max_Page_Index_Nozzle);
    if (!same) show(UI_OBJ_NOZZLE_LINE_TYPE, true);
    break;
  case 4:
  case 5:
    show_page(l, mode);
    if (!same) show(UI_OBJ_NOZZLE_LINE_TYPE, false);
    break;
  default:
    break;
  }
}

void ManageMultiNozzleParametersDisplay(uint8_t mode) {
  uint16_t* l = MultiNozzle_Parameter_list;
  switch (mode) {
  case 0:
    set5(l, UI_OBJ_MULTI_NOZZLE_LINE_TITLE, N, N, UI_OBJ_MULTI_NOZZLE_LINE_SELECTED, N);
    set5(l + 5, UI_OBJ_MULTI_NOZZLE_LINE_TITLE, N, N,
         (diag.Vario_Select_option_bits_2 & 0x01u) ? UI_OBJ_MULTI_NOZZLE_LINE_VARIO : N, N);
    set5(l + 10, UI_OBJ_MULTI_NOZZLE_LINE_TITLE, N, N, N, N);
    set5(l + 15, UI_OBJ_MULTI_NOZZLE_LINE_HOLDERS, UI_OBJ_NOZZLE_LINE_WORK_PRESSURES, UI_OBJ_NOZZLE_LINE_WORK_SPEED, N,
         UI_OBJ_NOZZLE_LINE_RATE_RANGE);
    set5(l + 20, UI_OBJ_MULTI_NOZZLE_LINE_HOLDERS, UI_OBJ_NOZZLE_LINE_WORK_PRESSURES, UI_OBJ_NOZZLE_LINE_NOMINAL_SPEED,
         N, UI_OBJ_NOZZLE_LINE_SPEED_RANGE);
    set5(l + 25, UI_OBJ_DIAGRAM, N, N, N, N);
    Page_Index_MultiNozzle = 1;
    break;
  case 1:
  case 9:
    selected_combination_idx = 0;
    show_page(l, 1);
    multi_nozzle_block(DISP_BLOCK_HIDE_REQUESTED);
    show(UI_OBJ_MULTI_NOZZLE_LINE_SELECTED, mode == 1u);
    break;
  case 2:
  case 3:
  case 4:
  case 5:
    if (mode == 2u) selected_combination_idx = 0;
    if (mode >= 4u) selected_combination_idx = UI_NONE;
    show_page(l, mode);
    multi_nozzle_block(DISP_BLOCK_HIDE_REQUESTED);
    break;
  case 6:
  case 7:
  case 8:
    show_page(l, 6);
    multi_nozzle_block(DISP_BLOCK_SHOW_REQUESTED);
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------- section pages

void ManageSectionsParametersDisplay(uint8_t page) {
  const bool fixed = Row_spacing_no_edition_function != 0u;
  if (Visible_SectionsPage == UI_NONE) {
    line(0, UI_OBJ_SECTIONS_LINE_GENERAL);
    line(1, UI_OBJ_SECTIONS_LINE_ROW_SPACING);
    line(2, UI_OBJ_SECTIONS_LINE_REGULATION);
    line(3, UI_OBJ_SECTIONS_LINE_SIDES);
    line(4, UI_OBJ_SECTIONS_LINE_OFF);
    (void)VT_ChangeNumericValue(UI_PTR_ROW_SPACING_CHOICE,
                                fixed ? UI_IN_ROW_SPACING_CHOICE_FIXED : UI_IN_ROW_SPACING_CHOICE);
    (void)VT_ChangeNumericValue(UI_PTR_ROW_SPACING_REGULATED, UI_OBJ_ROW_SPACING_REGULATION);
    return;
  }
  if (Visible_SectionsPage == 3u) {
    static const uint16_t kFixed[kLines] = {UI_OBJ_ROW_SPACING_FIXED_1, UI_OBJ_ROW_SPACING_FIXED_2,
                                            UI_OBJ_ROW_SPACING_FIXED_3, UI_OBJ_ROW_SPACING_FIXED_4,
                                            UI_OBJ_ROW_SPACING_FIXED_5};
    for (uint8_t i = 0; i < kLines; ++i) {
      line(i, uint16_t(UI_PTR_ROW_SPACING_FIRST + i));
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_ROW_SPACING_FIRST + i),
                                  fixed ? kFixed[i] : uint16_t(UI_OBJ_ROW_SPACING_LINE_FIRST + i));
      // the spacing as stored, in the operator's length unit
      float spacing;
      memcpy(&spacing, &diag.Boom_spacing[i], sizeof spacing); // a float of the packed record
      const uint8_t row = unitsRowOfVariable(uint16_t(UI_NV_ROW_SPACING_FIRST + i));
      if (row != UI_NONE) unitsChangeNumericValue(row, spacing);
    }
    Row_Spacing_name_management(3); // and their names
    return;
  }
  const uint16_t first = Visible_SectionsPage == 1u   ? UI_OBJ_SECTION_SIDE_LINE_FIRST
                         : Visible_SectionsPage >= 2u ? UI_OBJ_SECTION_NOZZLE_LINE_FIRST
                                                      : UI_OBJ_SECTION_LINE_FIRST;
  for (uint8_t i = 0; i < kLines; ++i) {
    const unsigned q = unsigned(kLines) * page + i;
    line(i, q < anz_teilbreiten_total_b ? uint16_t(first + i) : N);
  }
}

void ManageSRCParametersDisplay(uint8_t page) {
  if (Visible_SRC_Page == UI_SRC_VIEW_SETTINGS) {
    line(0, N);
    line(1, N);
    line(2, SRC_by_sensors_option ? UI_OBJ_SRC_LINE_SENSORS : N);
    line(3, SRC_by_TC_option ? UI_OBJ_SRC_LINE_TC : N);
    line(4, N);
    return;
  }
  if (Visible_SRC_Page == UI_NONE) {
    line(0, UI_OBJ_DIAGRAM);
    for (uint8_t i = 1; i < kLines; ++i) line(i, N);
    return;
  }
  const uint16_t first = Visible_SRC_Page != 0u ? UI_OBJ_SRC_COMBINATION_LINE_FIRST : UI_OBJ_SRC_LINE_FIRST;
  for (uint8_t i = 0; i < kLines; ++i) {
    const unsigned q = unsigned(kLines) * page + i;
    line(i, q < anz_teilbreiten_total_b ? uint16_t(first + i) : N);
  }
}

// ---------------------------------------------------------------- product library

uint8_t ApplyLiquidDensityOnPerformance(void) {
  if (diag.FlowConfig & 0x20u) return (diag.FlowConfig & 0x10u) ? 1u : 0u;
  return 1;
}

void Product_display_update(uint8_t mode) {
  const uint8_t p = Product_lib_displayed;
  if (p >= kProducts) return; // no such product: nothing shown
  switch (mode) {
  case 1:
    show(UI_OBJ_PRODUCT_LIBRARY, true);
    show(UI_OBJ_PRODUCT_PULSES, true);
    show(UI_OBJ_PRODUCT_NONE, false);
    [[fallthrough]];
  case 3:
    if (p != 0u) {
      (void)VT_ChangeNumericValue(UI_PTR_PRODUCT_FACTOR, UI_IN_PRODUCT_FACTOR);
      (void)VT_ChangeNumericValue(UI_PTR_PRODUCT_PULSES, UI_OBJ_PRODUCT_PULSES_FIXED);
      if (Density_linked_to_product) {
        // The stored index is 1-based; one outside the densities shows none.
        uint8_t k = diag.Product_associated_density_index[p];
        if (k > kDensities) k = 0;
        const float density = k ? float(diag.Density_Liquid_f[k - 1u]) : 1.0f;
        (void)VT_ChangeNumericValue(UI_NV_PRODUCT_DENSITY_INDEX, k);
        unitsChangeNumericValue(kUnitsProductDensity, density);
        (void)VT_ChangeNumericValue(UI_IN_DENSITY_CHOICE, k ? k - 1u : 0u);
        unitsChangeNumericValue(kUnitsDensityShown, density);
        show(UI_OBJ_PRODUCT_DENSITY, true);
      }
    } else {
      (void)VT_ChangeNumericValue(UI_PTR_PRODUCT_FACTOR, UI_OBJ_PRODUCT_FACTOR_FIXED);
      (void)VT_ChangeNumericValue(UI_PTR_PRODUCT_PULSES, UI_IN_FLOW_PULSES);
      show(UI_OBJ_PRODUCT_RENAME, false);
      show(UI_OBJ_PRODUCT_DENSITY, false);
      if (Density_linked_to_product) {
        (void)VT_ChangeNumericValue(UI_NV_PRODUCT_DENSITY_INDEX, 0);
        unitsChangeNumericValue(kUnitsProductDensity, 1.0f);
      }
      Rename_product_container_shown = 0;
    }
    (void)VT_ChangeNumericValue(UI_NV_PRODUCT_FACTOR, diag.Product_lib_factor[p]);
    (void)VT_ChangeNumericValue(UI_IN_PRODUCT_TO_NAME, p);
    switch_sk_cal_mask_Flow(1);
    break;
  case 2:
    show(UI_OBJ_PRODUCT_LIBRARY, false);
    (void)VT_ChangeNumericValue(UI_PTR_PRODUCT_PULSES, UI_IN_FLOW_PULSES);
    show(UI_OBJ_PRODUCT_NONE, true);
    show(UI_OBJ_PRODUCT_PULSES, false);
    switch_sk_cal_mask_Flow(0);
    break;
  case 4:
    Product_name_management(2);
    (void)VT_ChangeNumericValue(UI_IN_PRODUCT, p);
    break;
  case 5:
    (void)VT_ChangeNumericValue(UI_NV_PRODUCT_FACTOR, diag.Product_lib_factor[p]);
    if (p == 0u && Rename_product_container_shown) {
      show(UI_OBJ_PRODUCT_RENAME, false);
      Rename_product_container_shown = 0;
    }
    break;
  case 6:
    Product_name_management(6);
    (void)VT_ChangeNumericValue(UI_IN_PRODUCT, Product_lib_selected);
    break;
  default:
    break;
  }
}
