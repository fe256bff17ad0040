// The parameter lists of the regulation settings page (14015) and of the
// flow calibration page (14009): which line containers each page shows,
// built once per start-up from the configured functions and options, and
// shown a page at a time through the shared layout's line pointers.
// Kernel objects: none. Runs in the display task only (the pages' refresh
// in UI_MachinePages.cpp); the lists, ready flags and page counters are
// its own. Touches: the line pointers 12295-12299, number variables 4558
// and 4559, the regulation interaction's objects 1146, 10279 and 10280, and
// through switch_sk_RegulationSettings_mask the regulation page's back key.
#include "UI_SettingsLists.h"

#include "CL_Hard.h"
#include "CL_VtServices.h"
#include "SPR_FanControl.h"
#include "SPR_Functions.h"
#include "SPR_RegInteraction.h"
#include "SPR_Regulation.h"
#include "SPR_Session.h"
#include "UI_Diag.h"
#include "UI_DisplayParameterPages.h"
#include "UI_Functions.h"
#include "UI_Hardware.h"
#include "UI_MachinePages.h"
#include "UI_PoolNames.h"
#include "UI_SoftkeyStates.h"

uint16_t Regulation_Parameter_list[UI_SETTINGS_LIST_ENTRIES];
uint8_t Regulation_Page_is_ready, Page_Index_RegulationSettings = 1, Max_Page_Index_RegulationSettings = 2;
uint16_t FlowCal_Parameter_list[UI_SETTINGS_LIST_ENTRIES];
uint8_t FlowCal_Page_is_ready, Page_Index_FlowCal = 1, Max_Page_Index_FlowCal = 1, something_on_first_FCM;

namespace {

constexpr uint8_t kLinesPerPage = 5;
constexpr uint16_t kEmpty = 0xFFFFu;

void clear(uint16_t* list) {
  for (uint8_t k = 0; k < UI_SETTINGS_LIST_ENTRIES; ++k) list[k] = kEmpty;
}

void show_page(const uint16_t* list, uint8_t page, uint8_t pages) {
  const uint8_t first = uint8_t(kLinesPerPage * (page - 1u));
  for (uint8_t k = 0; k < kLinesPerPage; ++k)
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_PARAM_LINE + k), list[first + k]);
  (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, page);
  (void)VT_ChangeNumericValue(UI_NV_PAGE_COUNT, pages);
}

bool configured(uint16_t function) { return HW_IsFunctionConfigured(function) != 0xFFFFu; }

// The options the regulation page offers lines for: each needs its
// function configured (the headland pressure regulation a pressure input
// too); the operator switches them on and off on the page.
bool headland_pressure_option(void) {
  return SPR_Configured(HEADLAND_PRESSURE_REGULATION) && SPR_Configured(WATER_PRESSURE);
}
bool headland_valve_option(void) { return SPR_Configured(HEADLAND_TIME_CTRL_VALVE); }

void build_regulation_list(void) {
  uint16_t* e = Regulation_Parameter_list;
  clear(e);
  uint8_t pages = 2;
  e[0] = UI_OBJ_REG_GENERAL;
  if (configured(UI_ACT_FCT_FOR_SU)) {
    e[1] = UI_OBJ_REG_ACT_FUNCTIONS;
    e[2] = UI_OBJ_REG_GROUP_FUNCTIONS;
  }
  const bool limit = (diag.Pressure_Config & 0x80u) && (diag.Pressure_Config & 0x20u) && PressureIdx != 0xFFFFu;
  const bool boost = user_boost_pressure_regulation_option != 0u;
  const bool valve = headland_valve_option();
  bool limit_placed = false;
  if (headland_pressure_option() || headland_lha_based_pressure_regulation_option) {
    const bool pressure = headland_pressure_option();
    e[5] = pressure ? UI_OBJ_HEADLAND_PRESSURE_1 : UI_OBJ_HEADLAND_LHA_1;
    e[6] = pressure ? UI_OBJ_HEADLAND_PRESSURE_2 : UI_OBJ_HEADLAND_LHA_2;
    if (valve) {
      e[7] = UI_OBJ_HEADLAND_VALVE_1;
      e[8] = UI_OBJ_HEADLAND_VALVE_2;
      if (boost) {
        e[9] = UI_OBJ_REG_USER_BOOST;
        if (limit) {
          e[10] = UI_OBJ_REG_PRESSURE_LIMIT;
          pages = 3;
          limit_placed = true;
        }
      }
    } else if (boost) {
      e[7] = UI_OBJ_REG_USER_BOOST;
    }
  } else if (valve) {
    e[5] = UI_OBJ_HEADLAND_VALVE_1;
    e[6] = UI_OBJ_HEADLAND_VALVE_2;
    if (boost) e[7] = UI_OBJ_REG_USER_BOOST;
  } else {
    if (boost) e[5] = UI_OBJ_REG_USER_BOOST;
    if (!boost && !limit) pages = 1;
  }
  if (limit && !limit_placed) e[9] = UI_OBJ_REG_PRESSURE_LIMIT;
  Max_Page_Index_RegulationSettings = pages;
  Page_Index_RegulationSettings = 1;
  Regulation_Page_is_ready = 1;
}

void build_flow_list(void) {
  uint16_t* e = FlowCal_Parameter_list;
  clear(e);
  uint8_t pages = 1;
  bool more = false;
  e[0] = UI_OBJ_FLOW_CAL_MAIN;
  if (UI_ContainerState() == 1u && configured(UI_TANK_FILL)) {
    e[1] = UI_OBJ_FLOW_CAL_FILLING;
    more = true;
  }
  const bool transfer = (diag.RinseflowProg & 0x20u) != 0u;
  if (diag.FlowConfig & 0x80u) {
    if (transfer) e[2] = UI_OBJ_FLOW_CAL_TRANSFER;
    e[3] = UI_OBJ_FLOW_CAL_CIRCULATION;
    e[4] = UI_OBJ_FLOW_CAL_SECTION_RETURN;
    more = true;
  } else {
    if (configured(UI_BACKFLOW_FLOWMETER)) {
      e[2] = UI_OBJ_FLOW_CAL_BACKFLOW;
      more = true;
    }
    if (transfer) {
      e[3] = UI_OBJ_FLOW_CAL_TRANSFER;
      more = true;
    }
  }
  if (Product_lib_activation) {
    const uint16_t library[kLinesPerPage] = {UI_OBJ_FLOW_CAL_MAIN, UI_OBJ_PRODUCT_LIB_1, UI_OBJ_PRODUCT_LIB_2,
                                             Density_linked_to_product ? uint16_t(UI_OBJ_PRODUCT_DENSITY) : kEmpty,
                                             UI_OBJ_PRODUCT_RENAME};
    uint16_t* at = e;
    if (more) {
      at = e + kLinesPerPage;
      ++pages;
    }
    for (uint8_t k = 0; k < kLinesPerPage; ++k) at[k] = library[k];
  }
  if (RInter_option_value() == 1u) {
    uint16_t* at = e + kLinesPerPage * pages; // page 2, or 3 after the library's own page
    ++pages;
    at[0] = UI_OBJ_RINTER_TITLE;
    at[2] = UI_OBJ_RINTER_1;
    at[3] = UI_OBJ_RINTER_2;
    if (RInter_option_activation_value() == 1u) {
      (void)VT_ShowObject(UI_OBJ_RINTER_ACTIVE);
      (void)VT_ShowObject(UI_OBJ_RINTER_1);
      (void)VT_ShowObject(UI_OBJ_RINTER_2);
    }
  }
  something_on_first_FCM = more ? 1u : 0u;
  Max_Page_Index_FlowCal = pages;
  FlowCal_Page_is_ready = 1;
}

} // namespace

void ManageRegulationParametersDisplay(uint8_t mode) {
  if (mode == 0u) {
    build_regulation_list();
    return;
  }
  if (mode > 3u) return;
  show_page(Regulation_Parameter_list, mode, Max_Page_Index_RegulationSettings);
  switch_sk_RegulationSettings_mask(mode);
}

void ManageFlowCalParametersDisplay(uint8_t mode) {
  if (mode == 0u) {
    build_flow_list();
    return;
  }
  if (mode > 3u) return;
  show_page(FlowCal_Parameter_list, mode, Max_Page_Index_FlowCal);
  if (!Product_lib_activation) return;
  const bool more = something_on_first_FCM != 0u;
  if (mode == 1u)
    Product_display_update(more ? 2u : 1u);
  else if (mode == 2u)
    Product_display_update(more ? 1u : 2u);
  else
    Product_display_update(2u);
}
