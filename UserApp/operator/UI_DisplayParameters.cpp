// Parameter pages: which input fields the user password protects, and the
// configurable machine parameters page (data mask 14003).
//
// An input is named by a 16-bit identifier, its group in the high byte and
// its bits within the group in the low byte;
// diag.SpecificSettingsMask_Level1_Protection holds, per group, the bits
// that stay locked until the user password is accepted. A group beyond the
// record's 22 groups protects nothing. The protected fields are marked by
// their font (Change Attribute, attribute 4: 456 locked, 452 free).
//
// The machine parameters page shows five lines through the object pointers
// 12295-12299, chosen per page by diag.ParametersConfig (five pages; a page
// whose lines are all empty, or all restricted while the user password is
// not accepted, or that follows the page of the service lock 10226 while
// the service password is not accepted, is hidden: bit 15 of its mask).
// Number variables 4558/4559 show the page's number and the page count,
// container 950 the page indicator, pointer 12510 the page's header.
//
// Context: Password_User_OK and Password_Service_OK are bytes, and the
// code being typed current_Settings_Password an aligned word, written by
// the process task (password entry) and the display task (initialisation
// clears them) and read whole. The page's
// state (parameter_page_index, virtual_parameter_page,
// total_parameter_pages, previous_title_page) and the page bits of
// diag.ParametersConfig are read and written by the process task only (key
// dispatch, value entry and the page's display refresh run there); no lock.
// The record's protection bytes change only through the settings record's
// own saving. Kernel objects: none.
#include "UI_DisplayParameters.h"

#include "CL_Debug.h"
#include "CL_Display.h"
#include "CL_VtServices.h"
#include "SPR_Tank.h"
#include "UI_Diag.h"
#include "UI_PoolObjects.h"
#include "UI_SoftkeyStates.h"
#include "UI_VTChange.h"

uint8_t Password_User_OK, Password_Service_OK;
uint32_t current_Settings_Password; // the access code typed digit by digit
uint8_t virtual_parameter_page, total_parameter_pages, previous_title_page;

// Unnamed objects are input fields of the settings pages.
const _Protected_Input_Object ProtectedInputsTable[PROTECTED_INPUTS] = {
    {0x0001, UI_IN_PULSES_100M, 0xFFFF},
    {0x8002, 3137, 3139},
    {0x8004, 3054, 3056},
    {0x0004, 3052, 0xFFFF},
    {0x0008, UI_IN_TRACK_WIDTH, 0xFFFF},
    {0x0101, UI_IN_WORKING_WIDTH, 0xFFFF},
    {0x8102, 3091, 3092},
    {0x0901, UI_IN_FLOW_PULSES, UI_IN_PULSES_FILLING},
    {0x0901, UI_IN_PULSES_BACKFLOW, UI_IN_PULSES_TRANSFER},
    {0x0902, UI_IN_RATE_TOLERANCE, 0xFFFF},
    {0x0904, UI_IN_ENTRY_LAST, 0xFFFF},
    {0x0908, UI_IN_CIRCULATION_FLOW, UI_IN_SECTION_RETURN_FLOW},
};

namespace {

constexpr uint8_t kPages = 5, kLines = 5;
constexpr uint16_t kHidden = 0x8000u, kEmpty = 0xFFFFu;
constexpr uint8_t kFontAttribute = 4;

uint8_t Is_InputParameters_Group(uint16_t id) { return uint8_t((id >> 8) & 0x7Fu); }

// Objects whose font shows the protection: the input fields 1601-1899 and
// 3001-3499.
constexpr uint16_t kFieldsLow = 1601, kFieldsLowEnd = 1899;   // range bounds, not an object id
constexpr uint16_t kFieldsHigh = 3001, kFieldsHighEnd = 3499; // range bounds, not an object id
bool low_field(uint16_t o) { return o >= kFieldsLow && o <= kFieldsLowEnd; }
bool high_field(uint16_t o) { return o >= kFieldsHigh && o <= kFieldsHighEnd; }
bool markable(uint16_t object) { return low_field(object) || high_field(object); }
bool same_kind(uint16_t a, uint16_t b) { return (low_field(a) && low_field(b)) || (high_field(a) && high_field(b)); }
void mark(uint16_t object, uint16_t font) { (void)VT_ChangeAttribute(object, kFontAttribute, font); }

bool page_hidden(uint8_t p) { return (diag.ParametersConfig.page[p].mask & kHidden) != 0; }
bool line_allowed(uint8_t p, uint8_t l) {
  return !(diag.ParametersConfig.page[p].mask & (1u << l)) || Password_User_OK == 1;
}

// The container-state variants of the filling lines (before the pages are counted).
void replace_line(uint16_t from, uint16_t to) {
  const uint16_t at = FindObject_in_the_Parameters_ObjectList(from);
  if (at != kEmpty) diag.ParametersConfig.page[at >> 8].line[at & 0xFFu] = to;
}
void filling_lines(void) {
  if ((diag.container_state_b & 0x0Fu) != 2u) return;
  const bool two_tanks = (diag._2_Tanks_Display_Options & 0x01u) != 0;
  if (Brim_Lock_III_Integrated)
    replace_line(UI_OBJ_PARAM_TANK_FILL, 0);
  else if (two_tanks)
    replace_line(UI_OBJ_PARAM_TANK_FILL, UI_OBJ_PARAM_TWO_TANKS_FILL);
  if (two_tanks) replace_line(UI_OBJ_PARAM_TANK_LEVEL, UI_OBJ_PARAM_TWO_TANKS_LEVEL);
}

// Hides every page with nothing to show; the page count.
void count_pages(void) {
  bool after_service_lock = false;
  total_parameter_pages = kPages;
  for (uint8_t p = 0; p < kPages; ++p) {
    uint8_t count = 0;
    bool holds_lock = false;
    for (uint8_t l = 0; l < kLines; ++l) {
      const uint16_t object = diag.ParametersConfig.page[p].line[l];
      if (object == UI_OBJ_SERVICE_LOCK) holds_lock = true;
      if (!after_service_lock && object != 0 && line_allowed(p, l)) ++count;
    }
    if (holds_lock && Password_Service_OK == 0) after_service_lock = true;
    if (count == 0) {
      diag.ParametersConfig.page[p].mask = uint16_t(diag.ParametersConfig.page[p].mask | kHidden);
      --total_parameter_pages;
    } else {
      diag.ParametersConfig.page[p].mask = uint16_t(diag.ParametersConfig.page[p].mask & ~kHidden);
    }
  }
  if (total_parameter_pages == 0) {
    total_parameter_pages = 1;
    diag.ParametersConfig.page[0].title = kEmpty;
    diag.ParametersConfig.page[0].mask = uint16_t(diag.ParametersConfig.page[0].mask & ~kHidden);
  }
}

// `keys`: the soft key mask the menu is opened with (a page coming back to
// the menu asks for the menu page it was opened from); the page that
// shows those keys is the one shown, so that its lines, its number and the
// back key's paging follow the keys.
void open_page(uint16_t keys) {
  Manage_Parameters_Protection(Password_User_OK == 1 ? 0 : 1);
  filling_lines();
  count_pages();
  for (uint8_t p = 0; p < kPages; ++p)
    if (keys != kEmpty && keys != 0u && diag.ParametersConfig.page[p].Softkey_Mask == keys && !page_hidden(p)) {
      parameter_page_index = p;
      break;
    }
  if (parameter_page_index >= kPages) parameter_page_index = 0;
  while (page_hidden(parameter_page_index)) parameter_page_index = uint8_t((parameter_page_index + 1u) % kPages);
  virtual_parameter_page = 0;
  for (uint8_t p = 0; p < parameter_page_index; ++p)
    if (!page_hidden(p)) ++virtual_parameter_page;
  previous_title_page = uint8_t(diag.ParametersConfig.page[parameter_page_index].title);
}

void step_page(int8_t direction) {
  if (parameter_page_index >= kPages) parameter_page_index = 0;
  for (uint8_t n = 0; n < kPages; ++n) {
    parameter_page_index = uint8_t((parameter_page_index + kPages + direction) % kPages);
    if (!page_hidden(parameter_page_index)) break;
  }
  const uint8_t total = total_parameter_pages ? total_parameter_pages : 1u;
  virtual_parameter_page = uint8_t((virtual_parameter_page + total + direction) % total);
  DISP_SetDisplayMask(UI_MASK_MACHINE_PARAMETERS);
}

} // namespace

uint8_t Is_InputParameters_Protected(uint16_t DataIndentifier) {
  if (Password_User_OK == 1) return 0;
  const uint8_t group = uint8_t(DataIndentifier >> 8);
  if (group >= sizeof diag.SpecificSettingsMask_Level1_Protection) return 0;
  const uint8_t locked = diag.SpecificSettingsMask_Level1_Protection[group];
  return (locked & uint8_t(DataIndentifier)) ? 1 : 0;
}

void Manage_Parameters_Protection(uint8_t protect) {
  const uint16_t font = protect ? UI_FONT_PARAM_LOCKED : UI_FONT_PARAM_FREE;
  for (uint8_t g = 0; g < sizeof diag.SpecificSettingsMask_Level1_Protection; ++g) {
    const uint8_t bits = diag.SpecificSettingsMask_Level1_Protection[g];
    if (bits == 0) continue;
    for (const _Protected_Input_Object& row : ProtectedInputsTable) {
      if (Is_InputParameters_Group(row.InputGrpIdentifier) != g || !(bits & uint8_t(row.InputGrpIdentifier))) continue;
      if ((row.InputGrpIdentifier & 0x8000u) && same_kind(row.Object1, row.Object2) && row.Object1 <= row.Object2) {
        for (uint32_t o = row.Object1; o <= row.Object2; ++o) mark(uint16_t(o), font);
        (void)Printf("\r\n grp from %u to %u", unsigned(row.Object1), unsigned(row.Object2));
        continue;
      }
      if (markable(row.Object1)) mark(row.Object1, font);
      if (markable(row.Object2)) mark(row.Object2, font);
    }
  }
}

uint16_t FindObject_in_the_Parameters_ObjectList(uint16_t object) {
  for (uint8_t p = 0; p < kPages; ++p)
    for (uint8_t l = 0; l < kLines; ++l)
      if (diag.ParametersConfig.page[p].line[l] == object) return uint16_t(p << 8 | l);
  return kEmpty;
}

uint8_t IsObject_in_the_Parameters_ObjectList(uint16_t object) {
  return FindObject_in_the_Parameters_ObjectList(object) != kEmpty ? 1 : 0;
}

uint8_t ManageParametersDisplay(uint8_t p_action, uint16_t p_sk_mask) {
  const bool welcome = WelcomeMask_should_be_displayed != 0;
  WelcomeMask_should_be_displayed = 0;
  if (welcome) {
    // The menus' pages counted: the welcome stands in the first one's
    // place, and the page indicator's button turns to the next menu.
    open_page(kEmpty);
  } else if (p_action == 1) {
    open_page(p_sk_mask);
  } else if (p_action == 2) {
    step_page(1);
  } else if (p_action == 3) {
    step_page(-1);
  }
  (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, uint32_t(virtual_parameter_page) + 1u);
  (void)VT_ChangeNumericValue(UI_NV_PAGE_COUNT, total_parameter_pages);
  if (total_parameter_pages >= 2)
    (void)VT_ShowObject(UI_OBJ_PAGE_INDICATOR);
  else
    (void)VT_HideObject(UI_OBJ_PAGE_INDICATOR);
  if (welcome) {
    for (uint8_t l = 0; l < kLines; ++l) {
      const uint16_t object = diag.Welcome_mask_parameter_ct[l];
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_PARAM_LINE + l), object ? object : kEmpty);
    }
    (void)VT_ChangeNumericValue(UI_PTR_PARAM_HEADER, UI_TXT_WELCOME_HEADER);
    DISP_SetSoftkeyMask(UI_SKM_WELCOME);
    return parameter_page_index;
  }
  const uint8_t p = parameter_page_index < kPages ? parameter_page_index : 0;
  for (uint8_t l = 0; l < kLines; ++l) {
    const uint16_t object = diag.ParametersConfig.page[p].line[l];
    const bool shown = object != 0 && line_allowed(p, l);
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_PARAM_LINE + l), shown ? object : kEmpty);
  }
  (void)VT_ChangeNumericValue(UI_PTR_PARAM_HEADER, UI_TXT_PARAM_HEADER);
  DISP_SetSoftkeyMask(diag.ParametersConfig.page[p].Softkey_Mask);
  return parameter_page_index;
}
