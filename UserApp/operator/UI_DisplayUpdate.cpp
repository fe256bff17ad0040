// The refresh of the shown page, once per display cycle (50 ms): the first
// display of a page builds it (one-time set-up, soft keys, the mask made
// active), then the common refresh brings the values, blocks, sections and
// lists up to date, each written only when its source changed since it was
// last written (the memories ending in _old; a first display of the work
// mask forces every value of the common refresh once). Runs in the display
// task only; it reads the spraying control's variables without the settings
// lock, once per use, and a torn value is corrected at the next cycle.
#include "QMRIII_I_Pages.h"
#include "SPR_FaceValues.h"
#include "SPR_FanControl.h"
#include "SPR_Nozzles.h"
#include "SPR_RegInteraction.h"
#include "SPR_Rinsing.h"
#include "SPR_RpmRegulation.h"
#include "SPR_Tank.h"
#include "SPR_TcCoupling.h"
#include "TDX_Task.h"
#include "UI_Display.h"
#include "UI_DisplayParameterPages.h"
#include "UI_Hardware.h"
#include "UI_LostMembers.h"
#include "UI_ObjectGrids.h"
#include "UI_MachinePages.h"
#include "UI_SoftkeyMasks.h"
#include "UI_StoredEntries.h"

#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "ECU_Definition.h"
#include "QMRIII_I.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_Counters.h"
#include "SPR_PartnerMessages.h"
#include "SPR_RecyclingPanel.h"
#include "SPR_WorkMode.h"
#include "SprayingCondition_analog.h"
#include "UI_SideDisplay.h"
#include "Units.h"
#include "WorkingPosition.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SpeedCheck.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "UI_Diag.h"

#include <initializer_list>
#include <string.h>
#include "UI_None.h"

uint8_t working_mask_counter, SprayerActive;
uint16_t main_menus_return_to_SM = UI_WORK_SOFTKEY_MASK;
uint8_t extern_set_value_control_old;
uint8_t ISB_DeactivatedFunctions_old, ISB_DeactivatedFunctions_idx, ISB_DisplayTimeout_old;
uint8_t tank1_level_alarm_old, tank2_level_alarm_old;
uint8_t wind_tunnel_angle_old_b = 0xFFu, stiring_level_old_b = 0xFFu, stiring_exclusive_state_old = 0xFFu,
        rinsing_exclusive_state_old = 0xFFu;
uint8_t Counters_Page_is_ready, CountersPage_offset, Page_Index_Counters, Max_Page_Index_Counters;
uint8_t UI_AlarmStopKeyShown = 0xFFu;

namespace {

void activate(uint16_t mask) { (void)VT_ChangeActiveMask(UI_WORKING_SET_OBJECT, mask); }

bool return_mask_kept(uint16_t sm) {
  if (sm < UI_SKM_ADDITIONAL_1) return true;
  for (const uint16_t m :
       {UI_SKM_WORK_RATES, UI_SKM_WORK_BOOM_SIDES, UI_SKM_WORK_BOOM_LIFT, UI_SKM_WORK_TELESCOPIC,
        UI_SKM_WORK_FAN_COVERS, UI_SKM_WORK_ROW_SPACING, UI_SKM_WORK_ROW_SPACING_2, UI_SKM_WORK_LAST})
    if (sm == m) return true;
  return false;
}

void fill_attribute_by_state(uint16_t object, uint8_t state) {
  (void)VT_ChangeAttribute(object, 2, state == 2u ? 3u : 1u);
}

void working_mask(uint8_t first, uint8_t* force) {
  working_mask_counter = 0;
  if (first) {
    if (Should_Restart_ECU())
      Restart_ECU();
    else
      activate(UI_WORK_MASK);
    (void)VT_ShowObject(UI_OBJ_WORK_FRAME);
    *force = 1;
    wind_tunnel_angle_old_b = stiring_level_old_b = stiring_exclusive_state_old = rinsing_exclusive_state_old = 0xFFu;
    Product_lib_selected_old = 0xFFu;
    // The counters paused (the counters page's "Pause count") are told by
    // the machine's status (machine_status): the block's place is the
    // target rate's.
    UI_RequestBlock(WorkMaskBlock_StateTable, UI_HYDRAULICS_BLOCKS, 35, 0);
    Init_RegulationMode_mask(UI_NONE);
    RPanel_WM_display_init();
  }
  TDX_Update_DPY(first);
  DisplayActualFoamPressure(*force);
  if (GPS_Sections_Selection) {
    Calculate_Var_PNV_Nozzle();
    PNV_Line_Color_Management();
  }
  ProcessLayersBlocks();
  if (Wind_Tunnel_Idx != 0xFFFFu && actual_wind_tunnel_angle != wind_tunnel_angle_old_b) {
    (void)VT_ChangeNumericValue(UI_NV_WIND_TUNNEL, actual_wind_tunnel_angle);
    wind_tunnel_angle_old_b = actual_wind_tunnel_angle;
  }
  if (Stiring_Level_Idx != 0xFFFFu && actual_stiring_level != stiring_level_old_b) {
    (void)VT_ChangeNumericValue(UI_NV_STIRRING_LEVEL, actual_stiring_level);
    stiring_level_old_b = actual_stiring_level;
  }
  if (stiring_exclusive_session_enabled && (diag.OtherConfigBits & 0x10u) &&
      stiring_exclusive_state != stiring_exclusive_state_old) {
    fill_attribute_by_state(UI_OBJ_STIRRING_FILL, stiring_exclusive_state);
    stiring_exclusive_state_old = stiring_exclusive_state;
  }
  if (rinsing_exclusive_state != rinsing_exclusive_state_old) {
    fill_attribute_by_state(UI_OBJ_RINSING_FILL, rinsing_exclusive_state);
    rinsing_exclusive_state_old = rinsing_exclusive_state;
  }
  if (diag.RinseflowProg & 0x60u)
    UI_RequestBlock(WorkMaskBlock_StateTable, UI_HYDRAULICS_BLOCKS, 60, System_State == 22u || System_State == 23u);
  if (refresh_WM_counter == 1u) {
    const float volume = UI_ShownTripCounter(0);
    unitsChangeNumericValue(UI_UNITS_WM_VOLUME, volume);
    unitsChangeNumericValue(UI_UNITS_WM_AREA, UI_ShownTripCounter(1));
    RPanel_compute_recycling_performance(freeze_counters, visible_counters, volume, 3);
  }
}

void joystick_mask(uint8_t first) {
  if (first) {
    JoystickMask_return_Timer = uint8_t(diag.Joystick_Assistant_timeout * 5u + 1u);
    for (uint8_t k = 6; k <= 8u; ++k) SetSkTableEntryActive(UI_SKM_JOYSTICK, k, 1, 0);
    (void)VT_ShowObject(UI_OBJ_JOYSTICK_HELP);
    activate(UI_MASK_JOYSTICK);
  }
  working_mask_counter = 0;
}

// Functions the shortcut button switched off: appended in the order they
// went off to the eight list positions; the list stops at its last
// position (12861), further functions are not shown. A write the terminal
// services refuse (queue full) is tried again at the next cycle.
void isb_list(void) {
  const uint8_t bits = ISB_DeactivatedFunctions, old = ISB_DeactivatedFunctions_old;
  if (bits == old) return;
  if (bits != 0u) {
    uint8_t taken = uint8_t(old & bits);
    for (uint8_t b = 0; b < 8u; ++b) {
      const uint8_t m = uint8_t(1u << b);
      if (!(bits & m) || (old & m)) continue;
      if (ISB_DeactivatedFunctions_idx < UI_ISB_LIST_SIZE) {
        if (VT_ChangeNumericValue(uint16_t(UI_PTR_ISB_LIST + ISB_DeactivatedFunctions_idx),
                                  uint16_t(UI_TXT_ISB_FUNCTION + b)) != VT_RESULT_SENT)
          break;
        ++ISB_DeactivatedFunctions_idx;
      }
      taken = uint8_t(taken | m);
    }
    ISB_DeactivatedFunctions_old = taken;
    // The list takes its place (shared with the spraying area) only while
    // it lists something.
    if (ISB_DeactivatedFunctions_idx > 0u) (void)VT_ShowObject(UI_OBJ_ISB_LIST);
  } else {
    while (ISB_DeactivatedFunctions_idx > 0u &&
           VT_ChangeNumericValue(uint16_t(UI_PTR_ISB_LIST + ISB_DeactivatedFunctions_idx - 1u), 0xFFFFu) ==
               VT_RESULT_SENT)
      --ISB_DeactivatedFunctions_idx;
    if (ISB_DeactivatedFunctions_idx == 0u) {
      ISB_DeactivatedFunctions_old = 0;
      (void)VT_HideObject(UI_OBJ_ISB_LIST);
    }
  }
}

void isb_indicator(void) {
  const uint8_t t = ISB_DisplayTimeout;
  if (t == 0u && ISB_DisplayTimeout_old != 0u) {
    (void)VT_ChangeNumericValue(UI_PTR_ISB_INDICATOR, 0xFFFFu);
    (void)VT_HideObject(UI_OBJ_ISB_INDICATOR);
    ISB_DisplayTimeout_old = t;
  } else if (t != 0u && ISB_DisplayTimeout_old == 0u) {
    (void)VT_ChangeNumericValue(UI_PTR_ISB_INDICATOR, UI_OBJ_ISB_INDICATOR);
    (void)VT_ShowObject(UI_OBJ_ISB_INDICATOR);
    ISB_DisplayTimeout_old = t;
  }
}

void tank_alarm(uint8_t counter, uint8_t* old, uint16_t object) {
  if (counter == *old) return;
  if (counter == 4u) {
    (void)VT_ShowObject(UI_OBJ_TANK_ALARM);
    (void)VT_ShowObject(object);
  } else if (counter == 0u) {
    (void)VT_HideObject(object);
  }
  *old = counter;
}

// The work mask's status of the machine: the lost members, else a lost
// task controller, else a lost speed, else the terminal lost while
// spraying before the last restart (until spraying starts again), else the
// counters paused ("Pause count": what is sprayed is not counted), else
// ready; the task controller's mark hidden while it is lost. Written when
// it changes, and after a first display when it is not the pool's own.
void machine_status(uint8_t force) {
  static char shown[12] = "Ready";
  static uint8_t tc_mark_hidden;
  char now[sizeof shown];
  LostMembers_status(now, sizeof now);
  if (controlling_bool && diag.Spraying_stop_cause != 0u) (void)DIAG_SaveByte(&diag.Spraying_stop_cause, 0);
  const bool terminal_lost = diag.Spraying_stop_cause == SPRAYING_STOPPED_TERMINAL_LOST;
  if (!now[0])
    strcpy(now, TC_lost               ? "TC lost"
                : SpeedSource_lost    ? "Speed lost"
                : SpeedSource_unknown ? "Speed err"
                : terminal_lost       ? "Term. lost"
                : freeze_counters     ? "Count off"
                                      : "Ready");
  if (force) strcpy(shown, "Ready"); // the pool's value, on a page built anew
  if (strcmp(now, shown) != 0 && VT_ChangeStringValue(UI_TXT_WORK_STATUS, now, uint16_t(strlen(now))) == VT_RESULT_SENT)
    strcpy(shown, now);
  const uint8_t hide = TC_lost ? 1u : 0u;
  if (force && !hide) tc_mark_hidden = 0;
  if (hide != tc_mark_hidden &&
      (hide ? VT_HideObject(UI_GRID_SECTION_CONTROL) : VT_ShowObject(UI_GRID_SECTION_CONTROL)) == VT_RESULT_SENT)
    tc_mark_hidden = hide;
}

// The alarm masks' stop key (the sixth place of their soft keys): on them
// while a spraying session runs, the empty key while there is nothing to
// stop (every key shown acts). Written when that changes, and once after
// each start of the display (UI_AlarmStopKeyShown unknown).
void alarm_stop_key(void) {
  const uint8_t wanted = spraying_session != SESSION_STOPPED ? 1u : 0u;
  if (wanted == UI_AlarmStopKeyShown) return;
  if (VT_ChangeNumericValue(UI_SK_POINTER(UI_SKM_LAST_DISPATCHED, 6),
                            wanted ? UI_KEY_ALARM_STOP_SPRAYING : UI_KEY_EMPTY) == VT_RESULT_SENT)
    UI_AlarmStopKeyShown = wanted;
}

void common_refresh(uint8_t force) {
  DisplayActualFaceValue(force);
  machine_status(force);
  alarm_stop_key();
  const uint8_t external =
      (external_application_rate_deviation != 0 || extern_section_application_rate_deviation_active ||
       external_absolut_application_rate || external_absolut_application_rate_by_vote_on_sections)
          ? 1u
          : 0u;
  if (external != extern_set_value_control_old) {
    substitute_set_value_by_deviation(1);
    extern_set_value_control_old = external;
  }
  UI_PaceTerminalCommands();
  DisplaySetvalueDeviation(force);
  DisplayActualSetValue(force);
  DisplayActualSpeed(force);
  if (PressureIdx != 0xFFFFu || SimulatedPressureDisplay == 1u) DisplayActualPressure(force);
  UI_PaceTerminalCommands();
  DisplayActualSurfaceToCover(force);
  DisplayActualDistanceToCover(force);
  DisplayActualPerformanceLMin(force);
  DisplayActualPerformanceHaPerHour(force);
  if (PumpIdx != 0xFFFFu) DisplayActualPumpSpeed(force);
  if (WindIdx != 0xFFFFu) DisplayActualWindSpeed(force);
  if (FanIdx != 0xFFFFu) {
    DisplayActualFanSpeed(force);
    DisplayActualFanRate(force);
  }
  UI_PaceTerminalCommands();
  RPMReg_display_update();
  UI_PaceTerminalCommands();
  DisplayActualTankLevel(force);
  display_red_countdown();
  display_blue_countup();
  WorkingPosition_display_red_countdown();
  WorkingPosition_display_blue_countup();
  update_slope_angle_display(force);
  if (SRC_by_sensors_option || SRC_by_TC_option) update_Vario_section_state(force);
  RInter_update_default_information();
  UI_PaceTerminalCommands();
  (void)ProcessSectionsBlocks();
  (void)ProcessSectionsConditions();
  if (diag.Nozzles_combinations & 0x0Fu) ProcessMultiNozzleBlocks();
  ProcessWorkMaskBlocks();
  ProcessFlappingMaskBlocks();
  if (DISP_GetDisplayMask() != UI_WORK_MASK && GPS_Sections_Selection) {
    Calculate_Var_PNV_Nozzle();
    PNV_Line_Color_Management();
  }
  isb_list();
  isb_indicator();
  if (Product_lib_activation && Product_lib_selected != Product_lib_selected_old) {
    (void)VT_ChangeNumericValue(UI_NV_PRODUCT, uint32_t(Product_lib_selected) + 1u);
    Product_display_update(6);
    Product_lib_selected_old = Product_lib_selected;
  }
  if (diag._2_Tanks_Display_Options & 0x01u) {
    tank_alarm(tank1_alarm_counter, &tank1_level_alarm_old, UI_OBJ_TANK1_ALARM);
    tank_alarm(tank2_alarm_counter, &tank2_level_alarm_old, UI_OBJ_TANK2_ALARM);
  }
}

} // namespace

uint8_t UI_DisplayUpdate(uint16_t mask, uint16_t softkey_mask, uint8_t first) {
  // The section strip's states depend on the spraying control as well as
  // on the section masks: when spraying starts or stops with the sections
  // unchanged, no section request comes and the states are taken again
  // here, else the strip keeps the look of the sprayer's last state.
  const uint8_t spraying = SPR_IntrlCtrlBool;
  if (spraying != SprayerActive) {
    SprayerActive = spraying;
    SectionsStateUpdate(0);
  }
  const uint8_t focus = ISO_Application.VT.ActiveWorkingSet == ISO_Application.SA_Value ? 1u : 0u;
  (void)QMRIII_I_Event_ProcessDisplayUpdateEvent(0, mask, softkey_mask, first, focus);
  if (!return_mask_kept(main_menus_return_to_SM)) main_menus_return_to_SM = UI_WORK_SOFTKEY_MASK;
  uint8_t force = 0;
  // A page's inputs hold the stored settings before anyone types (the work
  // mask's set rate is its own: its first showing, at start, sends no more).
  if (first && mask != UI_WORK_MASK) UI_ShowStoredEntries();
  switch (mask) {
  case UI_WORK_MASK:
    working_mask(first, &force);
    break;
  case UI_MASK_COUNTERS:
    CountersPage_Update(first);
    break;
  case UI_MASK_JOYSTICK:
    joystick_mask(first);
    break;
  case UI_MASK_PLAIN_1:
  case UI_MASK_END_NOZZLES:
  case UI_MASK_HEIGHT_SETTINGS:
  case UI_MASK_AUTO_FOLDING_SETTINGS:
  case UI_MASK_PLAIN_2:
  case UI_MASK_PLAIN_3:
    if (first) activate(mask);
    break;
  case UI_MASK_MENU_EXTRA:
    if (first) {
      SetSkTableEntryActive(UI_SKM_MENU_EXTRA, 8, 1, 0);
      activate(mask);
    }
    break;
  case UI_MASK_TELDRIX_CONFIGURATION:
    TDX_Update_Conf_DPY(first);
    break;
  case UI_MASK_WORK_MODES: // the page's lines, the modes' names and the active one (SPR_WorkMode.cpp)
    if (first) {
      WorkMode_update_display_element(4);
      WorkMode_dpy_update(1);
      activate(mask);
    }
    break;
  default:
    // The settings and service pages (UI_DisplayPages.cpp); the machine,
    // filling, calibration, settings and nozzle pages (UI_MachinePages.cpp).
    if (!UI_ServicePageUpdate(mask, first)) UI_BuildOtherPage(mask, first);
    break;
  }
  common_refresh(force);
  return 1;
}
