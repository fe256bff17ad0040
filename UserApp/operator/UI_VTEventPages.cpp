// The soft keys of the setting and calibration pages with a soft key mask
// of their own: the Vario nozzle settings (635 on 14018, its page state
// Page_Index_MultiNozzle), the nozzle calibration (640 on 14017,
// NozzleMask_State and Page_Index_Nozzle), the boom slant sensor (645 on
// 14012, BoomSlantPotiMask_State), the flow calibration (646 on 14009,
// FlowMask_State and Page_Index_FlowCal, with the regulation settings'
// key that opens it), the boom sections (643 on 14004, its views
// Visible_SectionsPage and its five-section pages
// visible_section_page_index), the section rate control (654 on 14007,
// its views Visible_SRC_Page and its five-section pages Page_Index_SRC),
// the scissor and row-spacing settings
// (668 on 14042, 669 on 14043, the tasks' own pages) and the filling page's
// keys 11..17 (660 on 14006). A key either changes the page's state and
// its keys' looks (the switch_sk_ family), goes to the task that owns it
// (SPR_TASK, the hardware task, Scissor_task, Row_task, AUTO_FOLDING) or
// is released; every path consumes the block exactly once. Context: the
// process task only (the page states are its own); settings are saved
// through the settings record's save operations, the SPR_TASK events are
// kernel events.
#include "UI_VTEventPages.h"

#include "CL_Alarm.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "CL_VtServices.h"
#include "RowSpacing_Task.h"
#include "SPR_Nozzles.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_Task.h"
#include "SPR_TcCoupling.h"
#include "ScissorPosition_Task.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_DisplayParameterPages.h"
#include "UI_DisplayNames.h"
#include "UI_DisplayParameters.h"
#include "UI_Functions.h"
#include "UI_Hardware.h"
#include "UI_HwFunctions.h"
#include "UI_MachinePages.h"
#include "UI_NozzleDiagram.h"
#include "UI_PoolNames.h"
#include "UI_SettingsLists.h"
#include "UI_SoftkeyStates.h"
#include "UI_VTChange.h"
#include "UI_VTEvent.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "UI_None.h"
#include <stdint.h>

namespace {

constexpr uint16_t kNone = 0xFFFFu;
constexpr uint16_t kVarioSettingsEvent = 0x800u; // SPR_TASK: the Vario settings changed
constexpr uint8_t kNozzleRenameBlock = 38;       // the multi-nozzle block of the nozzle rename window
constexpr uint8_t kNozzleSizeBlocks = 10;        // the multi-nozzle blocks 10..13: the installed sizes marked

void release(uint8_t* block) { k_mem_fb_release_s(&MSG_POOL, block); }
_Iso_key_message& key_of(uint8_t* block) { return reinterpret_cast<_app_message*>(block)->msg.Iso_key_message; }
bool configured(uint16_t id) { return HW_IsFunctionConfigured(id) != kNone; }
uint8_t drop(uint8_t* block) {
  release(block);
  return 0;
}
uint8_t go(uint16_t data_mask, uint16_t softkey_mask) {
  DISP_SetDisplayMask(data_mask);
  DISP_SetSoftkeyMask(softkey_mask);
  return 1;
}
void signal_sprayer(uint16_t event) {
  if (SPR_Slot != UI_NONE) (void)K_Event_Signal(0, SPR_Slot, event);
}
void to_sprayer(uint8_t* block) { UI_RedirectMessageToTask(block, UI_MAILBOX_SPRAYER); }
// A protected step: true when open; refused with alarm 31 otherwise.
bool access(uint8_t area, uint8_t bit) {
  if (Password_User_OK || !(diag.PasswordRestrictedArea[area] & (1u << bit))) return true;
  (void)ALARM_SetAlarmRequestState(UI_ALARM_PASSWORD, 1);
  return false;
}

// ---- the Vario nozzle settings (635): pages 1..9

void multi_nozzle_page(uint8_t page) {
  Page_Index_MultiNozzle = page;
  ManageMultiNozzleParametersDisplay(page);
  switch_sk_MultiNozzle_mask(UI_NONE, page);
}
// The installed sizes marked again: a holder with a nozzle is marked, an
// empty one (code 21 or more) not.
void mark_installed_sizes() {
  const uint8_t* installed = Installed_nozzle_table();
  for (uint8_t i = 0; i < NOZZLE_POSITIONS; ++i)
    UI_RequestBlock(MultiNozzleMaskBlock_StateTable, UI_MULTINOZZLE_BLOCKS, uint8_t(kNozzleSizeBlocks + i),
                    (installed[i] & 0x1Fu) >= NO_NOZZLE ? 0u : 1u);
  ProcessMultiNozzleBlocks();
}
uint8_t nozzle_settings_back() {
  switch (Page_Index_MultiNozzle) {
  case 1:
    return go(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
  case 3:
    mark_installed_sizes();
    [[fallthrough]];
  case 2:
  case 4:
  case 5:
    multi_nozzle_page(1);
    return 1;
  case 6:
  case 7:
    multi_nozzle_page(uint8_t(Page_Index_MultiNozzle - 2u));
    return 1;
  case 8:
    Vario_user_settings_exclusion_mode = 0;
    signal_sprayer(kVarioSettingsEvent);
    multi_nozzle_page(2);
    return 1;
  default:
    multi_nozzle_page(1);
    return 1;
  }
}
// Keys 17 and 18 need a third or fourth holder that the operator may choose.
bool sizes_selectable() {
  return !nozzles_locked_in_manual && (configured(UI_SELECTABLE_NOZZLE_3) || configured(UI_SELECTABLE_NOZZLE_4));
}

} // namespace

bool UI_ToggleNozzleDataLiquid(void) {
  if (!(diag.FlowConfig & 0x20u)) return false;
  diag.FlowConfig = uint8_t(diag.FlowConfig ^ 0x10u);
  (void)LOG_AppendText("%s",
                       (diag.FlowConfig & 0x10u) ? "select chemical nozzle data" : "select clear water nozzle data");
  (void)LOG_AppendText(" -> Flow config = %x", unsigned(diag.FlowConfig));
  (void)DIAG_SaveVariable(&diag.FlowConfig, 1);
  return true;
}

uint8_t UI_NozzleSettingsKey(uint8_t* block) {
  _Iso_key_message& k = key_of(block);
  if (k.event != KEY_BEGIN) return drop(block);
  const uint8_t page = Page_Index_MultiNozzle;
  switch (k.key_code) {
  case 4:
    release(block);
    return nozzle_settings_back();
  case 11:
  case 12:
    if (page == 1u) {
      to_sprayer(block);
      return 0;
    }
    release(block);
    if (k.key_code == 12 && (page == 4u || page == 5u) && UI_ToggleNozzleDataLiquid()) {
      multi_nozzle_page(page);
      return 1;
    }
    return 0;
  case 13:
  case 14:
  case 15:
  case 16: {
    static const uint16_t kHolders[] = {UI_SELECTABLE_NOZZLE_1, UI_SELECTABLE_NOZZLE_2, UI_SELECTABLE_NOZZLE_3,
                                        UI_SELECTABLE_NOZZLE_4};
    const uint16_t f = kHolders[k.key_code - 13u];
    if ((page != 1u && page != 2u) || !configured(f)) return drop(block);
    k.HydId = f;
    to_sprayer(block);
    return 0;
  }
  case 17: {
    release(block);
    if (!sizes_selectable()) return 0;
    const uint8_t next = page == 1u || page == 9u ? 2u : page == 4u ? 6u : page == 5u ? 7u : 0u;
    if (!next) return 0;
    multi_nozzle_page(next);
    return 1;
  }
  case 18: {
    release(block);
    if (!sizes_selectable()) return 0;
    const uint8_t next = page == 1u ? 4u : page == 4u ? 5u : page == 5u ? 4u : page == 6u ? 7u : page == 7u ? 6u : 0u;
    if (!next) return 0;
    if (page == 1u) (void)VT_HideObject(UI_OBJ_RATE_WINDOW);
    multi_nozzle_page(next);
    return 1;
  }
  case 19:
    release(block);
    if (page != 2u || *Vario_strategy() != 2u) return 0;
    (void)VT_ShowObject(UI_OBJ_RATE_WINDOW);
    Vario_user_settings_exclusion_mode = 1;
    signal_sprayer(kVarioSettingsEvent);
    multi_nozzle_page(8);
    return 1;
  default:
    return drop(block);
  }
}

// ---- the nozzle calibration (640): states 0 (settings), 2 (calibration
// keys), 6 (the user nozzles' pages)

namespace {

// A new state of the page: its keys, its marks and the lines it shows (the
// calibration points in state 2, the user nozzles' pages in state 6).
void nozzle_state(uint8_t state) {
  switch_sk_Nozzle_mask(UI_NONE, state);
  (void)VT_HideShowObject(UI_OBJ_NOZZLE_CAL_RUNNING, state == 2u ? 1u : 0u);
  (void)VT_HideShowObject(UI_OBJ_NOZZLE_CAL_IDLE, state == 2u ? 0u : 1u);
  ManageNozzleParametersDisplay(Page_Index_Nozzle);
}

// The back key: from the calibration keys and the user nozzles' pages back
// to the settings, from the settings to the machine menu.
uint8_t nozzle_calibration_back(uint8_t event) {
  if (event != KEY_BEGIN) return 1;
  if (NozzleMask_State == 2u || NozzleMask_State == 6u)
    nozzle_state(0);
  else
    (void)go(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
  return 1;
}
// The settings of several pages: the other page.
uint8_t nozzle_calibration_turn() {
  if (NozzleMask_State != 0u || Max_Page_Index_Nozzle <= 1u) return 0;
  Page_Index_Nozzle = Page_Index_Nozzle == 1u || Page_Index_Nozzle == 2u ? 3u : 1u;
  switch_sk_Nozzle_mask(0, 0);
  ManageNozzleParametersDisplay(Page_Index_Nozzle);
  return 1;
}

} // namespace

uint8_t UI_NozzleCalibrationKey(uint8_t* block) {
  const _Iso_key_message& k = key_of(block);
  const uint8_t event = k.event, key = k.key_code, state = NozzleMask_State;
  if (key == 4) {
    release(block);
    return nozzle_calibration_back(event);
  }
  if (event != KEY_BEGIN) return drop(block);
  if (key == 17 && state == 2u) {
    to_sprayer(block);
    return 0;
  }
  release(block);
  switch (key) {
  case 12:
    return UI_ToggleNozzleDataLiquid() ? 1u : 0u;
  case 13:
    if (state != 0u) return 0;
    nozzle_state(6);
    return 1;
  case 14:
    if (state != 0u || diag.InstalledSingleNozzle < FIRST_USER_NOZZLE || diag.InstalledSingleNozzle > LAST_USER_NOZZLE)
      return 0;
    NozzleRenameWindowDisplayed = NozzleRenameWindowDisplayed ? 0u : 1u;
    UI_RequestBlock(MultiNozzleMaskBlock_StateTable, UI_MULTINOZZLE_BLOCKS, kNozzleRenameBlock,
                    NozzleRenameWindowDisplayed);
    ProcessMultiNozzleBlocks();
    if (NozzleRenameWindowDisplayed) Nozzle_name_management(5);
    return 1;
  case 18:
    if (state != 6u) return 0;
    Page_Index_Nozzle = Page_Index_Nozzle == 1u ? 2u : 1u;
    ManageNozzleParametersDisplay(Page_Index_Nozzle);
    return 1;
  case 19:
    if (state != 0u || !access(0, 6)) return 0;
    nozzle_state(2);
    return 1;
  default:
    return 0;
  }
}

// ---- the boom slant sensor (645): states 0 (settings), 2 (calibration
// keys), 3 and 4 (a calibration step running, set by the hardware task)

uint8_t UI_BoomSlantKey(uint8_t* block) {
  _Iso_key_message& k = key_of(block);
  const uint8_t state = BoomSlantPotiMask_State;
  const bool press = k.event == KEY_BEGIN;
  switch (k.key_code) {
  case 4:
    release(block);
    if (!press) return 0;
    if (state == 2u) {
      switch_sk_BoomSlantPoti(UI_NONE, 0);
      (void)VT_HideObject(UI_OBJ_BOOM_SLANT_RUNNING);
      (void)VT_ShowObject(UI_OBJ_BOOM_SLANT_IDLE);
      return 1;
    }
    return state == 0u ? go(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2) : 0u;
  case 11:
  case 13:
  case 15:
  case 14:
  case 16: {
    const bool open = k.key_code == 14 ? state == 3u : k.key_code == 16 ? state == 3u || state == 4u : state == 2u;
    if (!press || !open) return drop(block);
    (void)PROC_RedirectMessageToHardware(block);
    return 0;
  }
  case 17:
  case 18: {
    // The boom's own slant keys, as the boom mask's 31 and 32.
    if (state != 0u && state != 2u) return drop(block);
    const bool left = k.key_code == 17;
    k.mask_Object_ID = UI_SKM_WORK_BOOM;
    k.key_code = left ? 31u : 32u;
    UI_PropagateHydraulicAction(block, left ? hwf::BOOM_LEFT_UP : hwf::BOOM_RIGHT_UP, 1);
    return 0;
  }
  case 19:
    // no calibration view: the hardware task keeps no calibration of the
    // sensor's points (the key is not shown, switch_sk_BoomSlantPoti)
    return drop(block);
  default:
    return drop(block);
  }
}

// ---- the flow calibration (646): states 0 (settings), 1 (the product
// library's page), 2 (calibration keys), 3 and above (a calibration
// running, reported by the spraying task, which serves the calibration's
// keys of this mask)

uint8_t FlowMask_returns_to_RegulationMask;

namespace {
constexpr uint16_t kProductEvent = 0x2000; // SPR_TASK: the product shown is taken
constexpr uint8_t kAlarmRenameForbidden = 58;
constexpr uint8_t kProductPage = 2; // the product library's page of the settings

// The calibration keys' view (1479) or the settings' view (1478), whose
// pages the page indicator counts.
void flow_calibration_view(bool calibration) {
  (void)VT_HideShowObject(UI_OBJ_FLOW_CAL_SETTINGS, calibration ? 0u : 1u);
  (void)VT_HideShowObject(UI_OBJ_FLOW_CAL_RUN, calibration ? 1u : 0u);
  (void)VT_HideShowObject(UI_OBJ_PAGE_INDICATOR, !calibration && Max_Page_Index_FlowCal >= 2u ? 1u : 0u);
}

// The page the flow calibration goes back to: the regulation settings'
// keys or the machine menu's second page (which holds the regulation
// settings' flowmeter key while the regulation has nothing to set), the one
// it was opened from, so that leaving it never passes the regulation
// settings' first display (which stops spraying).
uint8_t flow_calibration_leave() {
  return FlowMask_returns_to_RegulationMask ? go(UI_MASK_REGULATION_SETTINGS, UI_SKM_REGULATION_SETTINGS)
                                            : go(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2);
}

// Key 4 leaves: the calibration keys back to the settings, the settings
// and every other state to the page it was opened from (in the settings,
// states 0 and 1, the page indicator's button turns the pages 1 -> 2 (-> 3)
// -> 1).
uint8_t flow_back_key(uint8_t event) {
  const uint8_t state = FlowMask_State;
  if (event != KEY_BEGIN) return 0;
  if (state == 2u) {
    switch_sk_cal_mask_Flow(Page_Index_FlowCal == kProductPage && Product_lib_activation ? 1u : 0u);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, Page_Index_FlowCal);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_COUNT, Max_Page_Index_FlowCal);
    flow_calibration_view(false);
    return 1;
  }
  return flow_calibration_leave();
}
uint8_t flow_turn() {
  if (FlowMask_State > 1u || Max_Page_Index_FlowCal <= 1u) return 0;
  Page_Index_FlowCal = Page_Index_FlowCal >= Max_Page_Index_FlowCal ? 1u : uint8_t(Page_Index_FlowCal + 1u);
  ManageFlowCalParametersDisplay(Page_Index_FlowCal);
  return 1;
}
} // namespace

uint8_t UI_FlowCalibrationKey(uint8_t* block) {
  _Iso_key_message& k = key_of(block);
  const uint8_t state = FlowMask_State;
  const bool press = k.event == KEY_BEGIN;
  switch (k.key_code) {
  case 4: {
    const uint8_t event = k.event; // read before the block goes back
    release(block);
    return flow_back_key(event);
  }
  case 11:
  case 13:
  case 15:
  case 17: {
    const bool running_with_keys = state == 4u && show_sk_spraying_in_fcm;
    if (!running_with_keys && (!press || state < 1u || state > 3u)) return drop(block);
    if ((k.key_code == 15 && TankFillIdx == kNone) || (k.key_code == 17 && BackflowFlowmeterIdx == kNone))
      return drop(block);
    if (!access(0, 1)) return drop(block);
    if (running_with_keys) { // the work mask's spraying keys while the calibration sprays
      if (k.key_code == 13) return drop(block);
      k.mask_Object_ID = UI_SKM_WORK_SECTIONS;
      k.key_code = k.key_code == 11 ? 12u : k.key_code == 15 ? 18u : 17u;
    }
    to_sprayer(block);
    return 0;
  }
  case 14:
  case 16:
    if (!press) return drop(block);
    if (state >= 3u) {
      to_sprayer(block);
      return 0;
    }
    release(block);
    if (state != 1u) return 0;
    if (k.key_code == 14) {
      Product_display_update(4);
      signal_sprayer(kProductEvent);
    } else if (!Product_lib_activation) {
      (void)ALARM_SetAlarmRequestState(kAlarmRenameForbidden, 1);
    } else {
      Rename_product_container_shown = Rename_product_container_shown ? 0u : 1u;
      (void)VT_HideShowObject(UI_OBJ_PRODUCT_RENAME, Rename_product_container_shown);
    }
    return 1;
  case 19:
    release(block);
    if (!press || state > 1u) return 0;
    switch_sk_cal_mask_Flow(kalibrierung_dfm1_bool ? 4u : 2u);
    flow_calibration_view(true);
    return 1;
  default:
    return drop(block);
  }
}

// The regulation settings' key 14 (648), on its release: the flow
// calibration, with a flowmeter and no speed calibration drive running;
// its back key then returns to the page that showed the key (the
// regulation settings, or the machine menu's second page where the key
// stands in for the regulation settings' one).
uint8_t UI_FlowCalibrationPageKey(uint8_t* block) {
  const bool released = key_of(block).event == KEY_RELEASED;
  release(block);
  if (!released || !configured(UI_FLOWMETER) || kalibrierfahrt_bool) return 0;
  FlowMask_returns_to_RegulationMask = DISP_GetDisplayMask() == UI_MASK_REGULATION_SETTINGS ? 1u : 0u;
  return go(UI_MASK_FLOW_CALIBRATION, UI_SKM_FLOW_CALIBRATION);
}

// ---- the boom sections (643): the overview (Visible_SectionsPage 255)
// opens the views of the sections (0: nozzles and switch-off; key 19),
// their sides (1; key 18) and the row spacings (3; key 16), each with its
// caption; the back key leaves the overview to the machine menu and a view
// to the overview. In the sections' views with six sections or more the
// page indicator's button turns to the next five sections (after the last
// back to the first).

namespace {
constexpr uint8_t kOverview = 255, kSectionsView = 0, kSidesView = 1, kRowSpacingsView = 3;
constexpr uint8_t kSectionsPerPage = 5;
constexpr uint16_t kViewCaptions[] = {UI_OBJ_SECTIONS_DETAIL, UI_OBJ_SECTIONS_SIDES, UI_OBJ_SECTIONS_NOZZLES,
                                      UI_OBJ_SECTIONS_ROW_SPACINGS};

void sections_view(uint8_t view) {
  for (uint16_t caption : kViewCaptions) (void)VT_HideObject(caption);
  (void)VT_HideShowObject(UI_OBJ_SECTIONS_OVERVIEW, view == kOverview ? 1u : 0u);
  if (view != kOverview) (void)VT_ShowObject(kViewCaptions[view == kRowSpacingsView ? 3u : view]);
  Visible_SectionsPage = view;
  // The views of five sections a page turn by the page indicator's button.
  const bool pages = view != kOverview && view != kRowSpacingsView && anz_teilbreiten_total_b >= 6u;
  (void)VT_HideShowObject(UI_OBJ_PAGE_INDICATOR, pages ? 1u : 0u);
  ManageSectionsParametersDisplay(visible_section_page_index);
}
} // namespace

uint8_t UI_BoomSectionsKey(uint8_t* block) {
  const _Iso_key_message k = key_of(block);
  release(block);
  const uint8_t view = Visible_SectionsPage;
  uint8_t refresh = 0;
  if (view == kOverview) {
    if (k.event != KEY_BEGIN) return 0;
    if (k.key_code == 4) return go(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
    if (k.key_code != 16 && k.key_code != 18 && k.key_code != 19) return 0;
    sections_view(k.key_code == 19 ? kSectionsView : k.key_code == 18 ? kSidesView : kRowSpacingsView);
    refresh = 1;
  } else if (k.key_code == 4 && k.event == KEY_BEGIN) {
    sections_view(kOverview);
    refresh = 1;
  }
  switch_sk_section_mask(Visible_SectionsPage);
  return refresh;
}
namespace {
// The sections' views: the next five sections.
uint8_t sections_turn() {
  const uint8_t sections = anz_teilbreiten_total_b;
  const uint8_t view = Visible_SectionsPage;
  if (view == kOverview || view == kRowSpacingsView || sections < 6u) return 0;
  const uint8_t last = uint8_t((sections - 1u) / kSectionsPerPage);
  visible_section_page_index = visible_section_page_index >= last ? 0u : uint8_t(visible_section_page_index + 1u);
  switch_sk_section_mask(Visible_SectionsPage);
  return 1;
}
} // namespace

// ---- the section rate control (654): the settings view (source choice),
// the combinations view with its editing of the parameters, and the
// sections' views (0 their rate deviations, 1 the combination each
// applies), five sections a page. Once a source is chosen, key 12 of the
// settings view opens the combinations and key 15 the sections'
// deviations; in the combinations key 11 switches their pictures and 18
// the editing, during which 14 and 16 are the spraying task's drop size
// keys (606's 56 and 55); in a sections' view key 19 shows the other one.
// The back key leaves the settings and combinations views to the second
// machine menu and a sections' view to the settings view; in a sections'
// view with six sections or more the page indicator's button turns to the
// next five sections (after the last back to the first).

namespace {
constexpr uint8_t kViewDeviations = 0, kViewSectionCombinations = 1; // Visible_SRC_Page: the sections' views
constexpr uint8_t kViewCombinations = 255;                           // Visible_SRC_Page: the combinations view

void rate_control_view(uint8_t view) {
  Visible_SRC_Page = view;
  if (view != kViewCombinations) SRC_parameter_editing_mode = 0;
  switch_sk_SRC_mask(view, SRC_parameter_editing_mode);
  UI_SectionRateControlPageIndicator();
}

// The sections' views' back key: the settings view.
uint8_t rate_control_sections_back(uint8_t event) {
  if (event != KEY_BEGIN) return 0;
  Page_Index_SRC = 0;
  rate_control_view(UI_SRC_VIEW_SETTINGS);
  return 1;
}
// The sections' views: the next five sections.
uint8_t rate_control_turn() {
  const uint8_t view = Visible_SRC_Page;
  const uint8_t sections = anz_teilbreiten_total_b;
  if ((view != kViewDeviations && view != kViewSectionCombinations) || sections < 6u) return 0;
  const uint8_t last = uint8_t((sections - 1u) / kSectionsPerPage);
  Page_Index_SRC = Page_Index_SRC >= last ? 0u : uint8_t(Page_Index_SRC + 1u);
  return 1;
}
} // namespace

uint8_t UI_RateControlKey(uint8_t* block) {
  _Iso_key_message& k = key_of(block);
  const uint8_t view = Visible_SRC_Page;
  const bool combinations = view == kViewCombinations;
  const bool sections = view == kViewDeviations || view == kViewSectionCombinations;
  if ((k.key_code == 14 || k.key_code == 16) && combinations && SRC_parameter_editing_mode) {
    k.mask_Object_ID = UI_SKM_WORK_TILT_STIRRING;
    k.key_code = k.key_code == 14 ? 56u : 55u;
    to_sprayer(block);
    return 0;
  }
  const uint8_t key = k.key_code, event = k.event;
  release(block);
  if (key == 4 && sections) return rate_control_sections_back(event);
  if (event != KEY_BEGIN) return 0;
  const bool source = SRC_by_sensors_option_active || SRC_by_TC_option_active;
  switch (key) {
  case 4:
    return combinations || view == UI_SRC_VIEW_SETTINGS ? go(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2) : 0;
  case 11:
    if (!combinations) return 0;
    SRC_Combination_mode = SRC_Combination_mode == 1u ? 2u : 1u;
    return 1;
  case 12:
    if (view != UI_SRC_VIEW_SETTINGS || !source) return 0;
    rate_control_view(kViewCombinations);
    return 1;
  case 15:
    if (view != UI_SRC_VIEW_SETTINGS || !source) return 0;
    Page_Index_SRC = 0;
    rate_control_view(kViewDeviations);
    return 1;
  case 18:
    if (!combinations) return 0;
    SRC_parameter_editing_mode = SRC_parameter_editing_mode ? 0u : 1u;
    rate_control_view(kViewCombinations);
    return 1;
  case 19:
    if (!sections) return 0;
    rate_control_view(view == kViewDeviations ? kViewSectionCombinations : kViewDeviations);
    return 1;
  default:
    return 0;
  }
}

// ---- the scissor and row-spacing settings (668, 669): the tasks' pages.
// The back key leaves the task's settings view to the page that opened it
// (the automatic folding's settings, which then hear it, or the second
// settings menu); in the task's calibration views it, like every other
// key, goes to the task.

uint8_t UI_PositionSettingsKey(uint8_t* block) {
  const _Iso_key_message& k = key_of(block);
  const bool scissor = k.mask_Object_ID == UI_SKM_SCISSOR_SETTINGS;
  const PositionTask& task = scissor ? ScissorPosition : RowSpacing;
  const bool settings_view = scissor ? ScissorPosition_in_setting_mask() : RowSpacing_in_setting_mask();
  if (k.key_code == 4 && k.event != KEY_BEGIN) return drop(block);
  if (k.key_code == 4 && settings_view) {
    if (task.return_mask == UI_SKM_AUTO_FOLDING_SETTINGS) {
      (void)go(UI_MASK_AUTO_FOLDING_SETTINGS, UI_SKM_AUTO_FOLDING_SETTINGS);
      if (configured(UI_AUTO_FOLDING)) {
        UI_RedirectMessageToAutoFolding(block);
        return 1;
      }
    } else {
      (void)go(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_SETTINGS_2);
    }
  }
  if (scissor)
    UI_RedirectMessageToScissorTask(block);
  else
    UI_RedirectMessageToRowTask(block);
  return 1;
}

// ---- the filling page's keys (660, 11..17)

namespace {
constexpr uint16_t kFillingOutput = 59; // the filling output whose keys the spraying task serves
constexpr uint16_t kFillingValve = 69;  // the filling valve of a filling pump run
} // namespace

uint8_t UI_FillingPageKey(uint8_t* block) {
  _Iso_key_message& k = key_of(block);
  const bool press = k.event == KEY_BEGIN;
  const bool filling_output = HW_IsOutFunctionConfigured(kFillingOutput) != kNone;
  switch (k.key_code) {
  case 11:
    // The bottom window's two views while rinsing, else the filling.
    if (BoomRinsing_session_enabled && Rinseflow) {
      release(block);
      if (!press) return 0;
      CFM_BottomWindow = CFM_BottomWindow == 1u ? 2u : 1u;
      (void)VT_HideShowObject(UI_OBJ_CLEANING_WINDOW, CFM_BottomWindow == 1u ? 1u : 0u);
      return 1;
    }
    if (filling_output) {
      to_sprayer(block);
      return 0;
    }
    if (filling_pump_session_enabled) {
      UI_PropagateHydraulicAction(block, kFillingValve, 0);
      return 0;
    }
    return drop(block);
  case 12:
  case 14:
  case 16:
    if (!press || FillingMask_expanded_list) return drop(block);
    to_sprayer(block);
    return 0;
  case 13:
    if (!press || !filling_output) return drop(block);
    to_sprayer(block);
    return 0;
  case 17:
    if (!press) return drop(block);
    if (BoomRinsing_session_enabled) {
      to_sprayer(block);
      return 0;
    }
    release(block);
    if (!_2_step_filling_mode_active) return 0;
    higher_level_limit = higher_level_limit ? 0u : 1u;
    update_2Stepfilling_display();
    return 1;
  default:
    return drop(block);
  }
}

uint8_t UI_TurnOwnMaskPage(void) {
  switch (DISP_GetDisplayMask()) {
  case UI_MASK_FLOW_CALIBRATION:
    return flow_turn();
  case UI_MASK_BOOM_SECTIONS:
    return sections_turn();
  case UI_MASK_SECTION_RATE_CONTROL:
    return rate_control_turn();
  case UI_MASK_NOZZLE_CALIBRATION:
    return nozzle_calibration_turn();
  default:
    return 0;
  }
}
