// First display of the settings and service pages the display refresh
// builds itself (units 14022, ISO menu 14024, ISO settings 14025, auxiliary
// settings 14026, ISB settings 14028, the four diagnostic pages 14030-14033,
// factory settings 14034, the optimisation menu 14119): a page's one-time
// set-up runs while its ready flag is 0, then the page builder fills it,
// its soft keys are set and the mask is made active. The ISB page also
// shows the number of ISB servers on every call, the configuration file
// and memory pages why their file keys are missing (no file server). Runs in the display task
// only (UI_DisplayUpdate); the flags and page indexes are its own.
#include "FactoryParameters.h"
#include "UI_Display.h"
#include "UI_DisplayParameterPages.h"
#include "UI_SoftkeyStates.h"
#include "UI_DisplayParameters.h"
#include "UI_UnitsPage.h"

#include "CL_Isb.h"
#include "CL_ObjectPool.h"
#include "CL_VtServices.h"
#include "SPR_FanControl.h"
#include "SPR_Tank.h"
#include "UI_VTChange.h"
#include "UI_Diag.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "UI_SoftkeyMasks.h"

uint8_t Units_Settings_Page_is_ready, ISO_Menu_Page_is_ready, ISO_Settings_Page_is_ready, Aux_Settings_Page_is_ready,
    ISB_Settings_Page_is_ready, Diagnose_Page_is_ready, ConfigurationFile_Page_is_ready, HardwareDiag_Page_is_ready,
    MemoryDiag_Page_is_ready, FactorySettings_Page_is_ready, Menu_Optimization_Page_is_ready;
uint8_t Page_Index_ISO_Menu, Page_Index_ISO_Settings, Page_Index_ISB_Settings;
uint8_t Number_of_ISB_old = 0xFFu;

namespace {

void activate(uint16_t mask) { (void)VT_ChangeActiveMask(UI_WORKING_SET_OBJECT, mask); }

// The shared layout's ten positions take their standard keys, except the
// ones a page names.
void standard_slots(uint16_t first_key, uint16_t fifth_key, uint8_t special_at, uint16_t special_key) {
  for (uint8_t n = 0; n < 10u; ++n) {
    uint16_t key = uint16_t(UI_KEY_SHARED_LAYOUT + n);
    if (n == 0u) key = first_key;
    if (n == 5u) key = fifth_key;
    if (n == special_at) key = special_key;
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SHARED_LAYOUT + n), key);
  }
}

void units_page(void) {
  // The shared layout's keys as they stand (a page shown before may have
  // placed its own, the ISB settings theirs on position 4).
  standard_slots(UI_KEY_SHARED_LAYOUT, UI_KEY_SHARED_LAYOUT + 5u, 0xFFu, 0);
  if (!Units_Settings_Page_is_ready) {
    uni_InitUnitsDataMask();
    Units_Settings_Page_is_ready = 1;
  }
  uni_SetUnitsSoftkeys();
}

void iso_menu(void) {
  if (!ISO_Menu_Page_is_ready) {
    for (uint8_t k = 2; k <= 4u; ++k) SetSkTableEntryActive(UI_SKM_ISO_MENU, k, 1, 0);
    ManageISOMenuParametersDisplay(0);
    ISO_Menu_Page_is_ready = 1;
  }
  Page_Index_ISO_Menu = 1;
  ManageISOMenuParametersDisplay(1);
  (void)VT_HideObject(UI_OBJ_PAGE_INDICATOR); // one page (the indicator is the menus' too)
}

void iso_settings(void) {
  if (!ISO_Settings_Page_is_ready) ManageISOSettingsParametersDisplay(0);
  Page_Index_ISO_Settings = 1;
  ManageISOSettingsParametersDisplay(1);
  if (Full_AEF_Compliant_PCS != 1u) {
    (void)VT_ShowObject(UI_OBJ_NOT_AEF_COMPLIANT);
    if (diag.FixedCfg.Iso_Options & 0x01u) (void)VT_ShowObject(UI_OBJ_ISO_OPTION_MARK);
  } else {
    (void)VT_ShowObject(UI_OBJ_AEF_COMPLIANT);
  }
  // The function instance (shown one up) is written with the stored
  // entries at the page's first display (UI_StoredEntries.cpp), its one writer.
  (void)VT_ChangeNumericValue(UI_NV_CWS_MODE, CWS_Mode ? 1u : 0u);
  (void)VT_ChangeNumericValue(UI_NV_NEW_WORK_STATE, New_Work_State_DDI ? 1u : 0u);
  (void)VT_ChangeNumericValue(UI_NV_NOZZLES_AS_UNITS, DDOP_with_nozzles_as_unit ? 1u : 0u);
  if (DDOP_with_2nd_Connector == 1u) (void)VT_ShowObject(UI_OBJ_SECOND_CONNECTOR);
  if (VT_PLUS_command_parsing_on) (void)VT_ShowObject(UI_OBJ_VT_PLUS_PARSING);
}

void aux_settings(void) {
  if (!Aux_Settings_Page_is_ready) ManageAuxSettingsParametersDisplay(0);
  ManageAuxSettingsParametersDisplay(1);
  (void)VT_HideObject(UI_OBJ_PAGE_INDICATOR);
}

// The ISB settings' key to the servers' page (position 4) while a server is
// known (the page opens only then); the position's own key otherwise.
void isb_servers_key(uint8_t servers) {
  (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SHARED_LAYOUT + 3u),
                              servers ? uint16_t(UI_KEY_ISB_SETTINGS) : uint16_t(UI_KEY_SHARED_LAYOUT + 3u));
}

void isb_settings(void) {
  if (!ISB_Settings_Page_is_ready) ManageISBSettingsParametersDisplay(0);
  standard_slots(UI_KEY_SHARED_LAYOUT, UI_KEY_SHARED_LAYOUT + 5u, 0xFFu, 0);
  Page_Index_ISB_Settings = 1;
  ManageISBSettingsParametersDisplay(1);
  Number_of_ISB_old = 0xFFu;
}

// The diagnostic pages: the builder's one-time part, the page's soft keys,
// then the builder.
void diagnostic_page(uint8_t* ready, void (*build)(uint8_t), uint8_t sk_mode, uint8_t sk_page) {
  if (!*ready) build(0);
  switch_sk_Diagnostics_mask(sk_mode, sk_page);
  build(1);
}

// 0 below the service level or when the page's structures cannot be set
// up: the mask is not activated.
uint8_t factory_settings(void) {
  if (Password_Service_OK != 1) return 0;
  if (!FactorySettings_Page_is_ready) {
    ManageFactorySettingsDisplay(0);
    if (init_FactorySettings_structures() != 1u) return 0;
  }
  ManageFactorySettingsDisplay(1);
  if (new_factory_param_to_save)
    standard_slots(UI_KEY_FACTORY_CANCEL, UI_KEY_SAVE, 0xFFu, 0);
  else
    standard_slots(UI_KEY_SHARED_LAYOUT, UI_KEY_SHARED_LAYOUT + 5u, 0xFFu, 0);
  return 1;
}

void optimisation_menu(void) {
  if (!Menu_Optimization_Page_is_ready) {
    if ((diag.Joystick & 0x03u) != 1u) (void)VT_ChangeListItem(UI_LIST_OPTIMISATION, 5, 0xFFFFu);
    (void)VT_ChangeNumericValue(UI_PTR_OPTIMISATION_1, 0xFFFFu);
    (void)VT_ChangeNumericValue(UI_PTR_OPTIMISATION_2, UI_TXT_OPTIMISATION_HELP);
    (void)VT_ShowObject(UI_OBJ_OPTIMISATION_MENU);
    (void)VT_HideObject(UI_OBJ_PAGE_INDICATOR);
    if (Number_Of_Softkeys == 0u) {
      (void)VT_HideObject(UI_OBJ_FULL_KEY_LAYOUT);
      (void)VT_ShowObject(UI_OBJ_EIGHT_KEY_LAYOUT);
    }
    Menu_Optimization_Page_is_ready = 1;
  }
  (void)VT_ChangeNumericValue(UI_LIST_OPTIMISATION, 0);
  // the notice of a stored arrangement refused at start
  if (SKM_ReallocationRejected)
    (void)VT_ShowObject(UI_OBJ_KEY_ARRANGEMENT_LOST);
  else
    (void)VT_HideObject(UI_OBJ_KEY_ARRANGEMENT_LOST);
  (void)VT_HideObject(UI_OBJ_OPTIMISATION_ENTRY);
  (void)VT_HideObject(UI_OBJ_PAGE_INDICATOR);
}

// The configuration file and memory pages tell why their file keys are
// missing: the display task shows them only while a file server with a
// usable medium is there (and the diagnostic pool that holds them is).
void file_server_note(uint8_t first) {
  static uint8_t shown = 0xFFu;
  const uint8_t missing = OP_DiagResourceIsActive == 1u && FC_DisplayCommands == DISP_BLOCK_SHOWN ? 0u : 1u;
  if (!first && missing == shown) return;
  shown = missing;
  (void)VT_HideShowObject(UI_OBJ_NO_FILE_SERVER, missing);
}

} // namespace

uint8_t UI_ServicePageUpdate(uint16_t mask, uint8_t first) {
  void (*build)(void) = nullptr;
  switch (mask) {
  case UI_MASK_ISB_SETTINGS:
    if (first) {
      isb_settings();
      activate(mask);
    }
    if (const uint8_t servers = ISB_GetNumberOfServer(); servers != Number_of_ISB_old) {
      (void)VT_ChangeNumericValue(UI_NV_ISB_SERVERS, servers);
      isb_servers_key(servers);
      Number_of_ISB_old = servers;
    }
    return 1;
  case UI_MASK_FACTORY_SETTINGS:
    if (first && factory_settings()) activate(mask);
    return 1;
  case UI_MASK_UNITS:
    build = units_page;
    break;
  case UI_MASK_ISO_MENU:
    build = iso_menu;
    break;
  case UI_MASK_ISO_SETTINGS:
    build = iso_settings;
    break;
  case UI_MASK_AUX_SETTINGS:
    build = aux_settings;
    break;
  case UI_MASK_DIAGNOSTICS:
    build = [] { diagnostic_page(&Diagnose_Page_is_ready, ManageDiagnosticsParametersDisplay, 0, 0); };
    break;
  case UI_MASK_CONFIGURATION_FILE:
    build = [] { diagnostic_page(&ConfigurationFile_Page_is_ready, ManageConfigurationFileParametersDisplay, 1, 2); };
    break;
  case UI_MASK_HARDWARE_DIAG:
    build = [] { diagnostic_page(&HardwareDiag_Page_is_ready, ManageHarwareDiagParametersDisplay, 1, 1); };
    break;
  case UI_MASK_MEMORY_DIAG:
    build = [] { diagnostic_page(&MemoryDiag_Page_is_ready, ManageMemoryDiagParametersDisplay, 1, 3); };
    break;
  case UI_MASK_OPTIMISATION:
    build = optimisation_menu;
    break;
  default:
    return 0;
  }
  if (first) {
    build();
    activate(mask);
  }
  if (mask == UI_MASK_CONFIGURATION_FILE || mask == UI_MASK_MEMORY_DIAG) file_server_note(first);
  return 1;
}
