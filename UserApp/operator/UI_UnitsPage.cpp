// The units page (UI_UnitsPage.h): lists of categories, subcategories,
// units and decimals on data mask 14022, the operator's choices stored in
// the settings record (one byte each), the rows of the changed subcategory
// sent again in the new unit, the overflow count and its alarm, and the
// return to the factory units; the fixed texts that name a unit follow it.
// Process task only (no lock).
#include "UI_UnitsPage.h"

#include <string.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_Functions.h"
#include "UI_PoolNames.h"
#include "UI_SoftkeyMasks.h"
#include "Units.h"

namespace {

constexpr uint16_t kNoText = 0xFFFFu;
constexpr uint8_t kNone = 255u;
constexpr uint8_t kNoItem = 255u; // the list value that selects no item (ISO 11783-6)
constexpr float kNoCache = -1234567.875f;

constexpr uint16_t kCategoryList = UI_IN_UNITS_FIRST;
constexpr uint16_t kSubcatList = UI_IN_UNITS_FIRST + 1u;
constexpr uint16_t kUnit1List = UI_IN_UNITS_FIRST + 2u;
constexpr uint16_t kUnit2List = UI_IN_UNITS_FIRST + 3u;
constexpr uint16_t kDecimalsList = UI_IN_UNITS_LAST;

uint8_t CurrentCategory = kNone, CurrentSubcategory = kNone, CurrentUnit1 = kNone, CurrentUnit2 = kNone;
uint64_t SubcatCache, SubcatCacheOld, Unit1Cache, Unit1CacheOld, Unit2Cache, Unit2CacheOld;
uint8_t current_decimal_list_max = 3;
uint8_t l_Checked;

bool bit(uint64_t set, uint8_t i) { return (set >> i) & 1u; }

void list_value(uint16_t list, uint8_t value) { (void)VT_ChangeNumericValue(list, value); }
// The page's lists hold 141 items: each waits for free message blocks of
// the terminal client rather than take the last one.
void item(uint16_t list, uint8_t index, uint16_t text) {
  UI_PaceTerminalCommands();
  (void)VT_ChangeListItem(list, index, text);
}

bool in(const uint8_t* list, unsigned n, uint8_t u) {
  for (unsigned i = 0; i < n; ++i)
    if (list[i] == u) return true;
  return false;
}
bool category_has(uint8_t c, uint8_t s) {
  return c < UNITS_MAX_CATEGORIES && s < UNITS_MAX_SUBCATEGORIES && in(SubcatLookup[c], 10, s);
}
bool subcat_used(uint8_t s) { return s < UNITS_MAX_SUBCATEGORIES && bit(SubcategoryUsedCache, s); }
bool unit1_choice(uint8_t s, uint8_t u) {
  return s < UNITS_MAX_SUBCATEGORIES && u != 0u && u < UNITS_MAX_UNITS && in(Unit1Lookup[s], 8, u);
}
bool unit2_choice(uint8_t s, uint8_t u) {
  return s < UNITS_MAX_SUBCATEGORIES && u != 0u && u < UNITS_MAX_UNITS && in(Unit2Lookup[s], 5, u);
}
bool has_unit2(uint8_t s) { return Unit2Lookup[s][0] != kNone; }
uint8_t max_decimals(uint8_t s) { return unitsDefaultOf(VTUnitsSystem, s)[3]; }

// The subcategory's stored choice when it is valid, else the terminal
// system's default (a corrupt stored byte never reaches the unit table).
unit_subcat_dgn_t stored(uint8_t s) {
  if (unitsCheckSubcat(s)) return diag.UnitSubcatDgnTable[s];
  const uint8_t* d = unitsDefaultOf(VTUnitsSystem, s);
  return {d[0], d[1], d[2]};
}

void save(uint8_t* field, uint8_t value) {
  if (*field != value) (void)DIAG_SaveByte(field, value);
}

// A stored choice that fails its check is replaced whole by the default
// before one of its bytes is changed (the others would stay corrupt).
unit_subcat_dgn_t& writable(uint8_t s) {
  unit_subcat_dgn_t& c = diag.UnitSubcatDgnTable[s];
  if (!unitsCheckSubcat(s)) {
    const unit_subcat_dgn_t d = stored(s);
    save(&c.unit1, d.unit1);
    save(&c.unit2, d.unit2);
    save(&c.decimals_max, d.decimals_max);
    LOG_AppendText("Unit syst. - reset subcat = %u", unsigned(s));
  }
  return c;
}

// The values of the subcategory, then the overflow count (field and alarm).
void values_and_overflow(uint8_t s) {
  unitsUpdateSubcategoryValues(s);
  const uint8_t n = unitsCheckSubcategoryOverflow(s);
  if (n > 0u) {
    (void)VT_ChangeNumericValue(UI_NV_UNITS_OVERFLOW_COUNT, n);
    (void)ALARM_SetAlarmRequestState(UI_ALARM_VALUE_TOO_BIG, 1);
  } else {
    (void)ALARM_SetAlarmRequestState(UI_ALARM_VALUE_TOO_BIG, 0);
  }
}

void show(uint16_t object, bool shown) { (void)(shown ? VT_ShowObject(object) : VT_HideObject(object)); }

// The fixed texts that name the unit of a subcategory: they refer to the
// string variable of the unit (attribute 6, the variable reference).
void relabel_unit1(uint8_t s, uint8_t u) {
  uint16_t text;
  switch (s) {
  case UNITS_VOLUMES_MACHINE:
    text = UI_TXT_UNITS_MACHINE_VOLUME;
    break;
  case UNITS_COUNTERS_REMAINING_DISTANCE:
    text = UI_TXT_UNITS_REMAINING_DISTANCE;
    break;
  case UNITS_COUNTERS_SURFACE:
    text = UI_TXT_UNITS_SURFACE_COUNTER;
    break;
  case UNITS_TEMPERATURES_TEMPERATURES:
    text = UI_TXT_UNITS_TEMPERATURE;
    break;
  case UNITS_LENGTHS_DISTANCE_CONTROL: // the boom pages' columns in cm
    text = UI_TXT_UNITS_BOOM_DISTANCE;
    break;
  default:
    return;
  }
  if (u < UNITS_MAX_UNITS) (void)VT_ChangeAttribute(text, 6, uint16_t(UI_TXT_UNIT_LABEL_FIRST + u));
}

// The speed calibration's text follows the unit2 of the propelling
// calibration only (the distance its pulses are counted over).
void relabel_unit2(uint8_t s, uint8_t u) {
  if (s != UNITS_CALIBRATIONS_PROPELLING) return;
  const uint16_t text = u == UNIT_100M    ? UI_TXT_SPEED_CAL_100M
                        : u == UNIT_300FT ? UI_TXT_SPEED_CAL_300FT
                                          : UI_TXT_SPEED_CAL_OTHER;
  (void)VT_ChangeAttribute(UI_TXT_SPEED_CAL_PULSES, 6, text);
}

void show_rows(bool shown) {
  static const uint16_t rows[] = {UI_OBJ_UNITS_ROWS_LISTS, UI_OBJ_UNITS_ROW_UNIT1, UI_OBJ_UNITS_ROW_DECIMALS,
                                  UI_OBJ_UNITS_ROW_FIXED};
  for (uint16_t o : rows) show(o, shown);
}
} // namespace

// ---------------------------------------------------------------- start and soft keys

void uni_InitDisplay(void) {
  current_decimal_list_max = unitsInit();
  CurrentCategory = CurrentSubcategory = CurrentUnit1 = CurrentUnit2 = kNone;
  SubcatCacheOld = Unit1CacheOld = Unit2CacheOld = 0;
  // The pool's texts name the metric units: those of other stored units
  // follow them.
  static const uint8_t kRelabelled[] = {UNITS_VOLUMES_MACHINE, UNITS_COUNTERS_REMAINING_DISTANCE,
                                        UNITS_COUNTERS_SURFACE, UNITS_TEMPERATURES_TEMPERATURES,
                                        UNITS_LENGTHS_DISTANCE_CONTROL};
  for (uint8_t sub : kRelabelled)
    if (stored(sub).unit1 != unitsDefaultOf(UNITS_METRIC, sub)[0]) relabel_unit1(sub, stored(sub).unit1);
  if (stored(UNITS_CALIBRATIONS_PROPELLING).unit2 != unitsDefaultOf(UNITS_METRIC, UNITS_CALIBRATIONS_PROPELLING)[1])
    units_InitSpeedCalibration();
}

void units_InitSpeedCalibration(void) {
  relabel_unit2(UNITS_CALIBRATIONS_PROPELLING, stored(UNITS_CALIBRATIONS_PROPELLING).unit2);
}

void uni_InitUnitsDataMask(void) { unitsInitMask(); }

void uni_SetUnitsSoftkeys(void) {
  if (UnitsFactoryResetRequired) return; // the confirmation's keys stay
  (void)VT_ChangeNumericValue(UI_PTR_UNITS_FACTORY_KEY,
                              unitsCheckIfUserSettings() ? UI_KEY_UNITS_FACTORY : UI_KEY_UNITS_NO_FACTORY);
  (void)VT_ChangeNumericValue(UI_PTR_UNITS_BACK_KEY, UI_KEY_UNITS_BACK);
}
void unitsUpdateSoftkeys(void) { uni_SetUnitsSoftkeys(); }

uint8_t uni_SelectObjectPoolToLoad(const char* name) {
  if (!name || strncmp(name, "UNIT_XR", 7) != 0) return 0;
  const VT_Data& vt = ISO_Application.VT.Properties;
  if (vt.Version == 0u) return 0;
  const uint8_t u = vt.language_unit_index;
  return (u == 1u || u == 2u) ? 1u : 0u;
}

// ---------------------------------------------------------------- lists

void unitsResetCategoryList(void) {
  for (uint8_t i = 0; i < UNITS_MAX_CATEGORIES; ++i) item(kCategoryList, i, kNoText);
}
void unitsResetSubcatList(void) {
  for (uint8_t i = 0; i < UNITS_MAX_SUBCATEGORIES; ++i) item(kSubcatList, i, kNoText);
  SubcatCacheOld = 0;
}
void unitsResetUnit1List(void) {
  for (uint8_t i = 0; i < UNITS_MAX_UNITS; ++i) item(kUnit1List, i, kNoText);
  Unit1CacheOld = 0;
}
void unitsResetUnit2List(void) {
  for (uint8_t i = 0; i < UNITS_MAX_UNITS; ++i) item(kUnit2List, i, kNoText);
  Unit2CacheOld = 0;
}

void unitsInitMask(void) {
  list_value(kCategoryList, CurrentCategory == kNone ? kNoItem : CurrentCategory);
  unitsResetCategoryList();
  unitsResetSubcatList();
  unitsResetUnit1List();
  unitsResetUnit2List();
  unitsUpdateCategoryList();
  unitsUpdateSubcatList();
  unitsResetCurrentUnits();
  unitsUpdateUnit1List();
  unitsUpdateUnit2List();
  unitsUpdateSubcatDecimalsDisplay();
}

void unitsUpdateCategoryList(void) {
  list_value(kCategoryList, kNoItem);
  for (uint8_t c = 0; c < UNITS_MAX_CATEGORIES; ++c) {
    const bool used = (CategoryUsedCache >> c) & 1u;
    item(kCategoryList, c, used ? uint16_t(UI_TXT_UNITS_CATEGORY_FIRST + c) : kNoText);
    if (used && CurrentCategory == kNone) CurrentCategory = c;
  }
  if (CurrentCategory != kNone) list_value(kCategoryList, CurrentCategory);
}

void unitsUpdateSubcatList(void) {
  SubcatCache = 0;
  for (uint8_t j = 0; j < 10u && CurrentCategory < UNITS_MAX_CATEGORIES; ++j) {
    const uint8_t s = SubcatLookup[CurrentCategory][j];
    if (s == kNone) break;
    if (subcat_used(s)) SubcatCache |= uint64_t(1) << s;
  }
  list_value(kSubcatList, kNoItem);
  for (uint8_t s = 0; s < UNITS_MAX_SUBCATEGORIES; ++s)
    if (bit(SubcatCache, s) != bit(SubcatCacheOld, s))
      item(kSubcatList, s, bit(SubcatCache, s) ? uint16_t(UI_TXT_UNITS_SUBCAT_FIRST + s) : kNoText);
  SubcatCacheOld = SubcatCache;
  if (!bit(SubcatCache, CurrentSubcategory < UNITS_MAX_SUBCATEGORIES ? CurrentSubcategory : 0u) ||
      CurrentSubcategory >= UNITS_MAX_SUBCATEGORIES) {
    CurrentSubcategory = kNone;
    for (uint8_t s = 0; s < UNITS_MAX_SUBCATEGORIES && CurrentSubcategory == kNone; ++s)
      if (bit(SubcatCache, s)) CurrentSubcategory = s;
  }
}

void unitsResetCurrentUnits(void) {
  if (CurrentSubcategory >= UNITS_MAX_SUBCATEGORIES) {
    CurrentUnit1 = CurrentUnit2 = kNone;
    return;
  }
  const unit_subcat_dgn_t c = stored(CurrentSubcategory);
  CurrentUnit1 = c.unit1;
  CurrentUnit2 = has_unit2(CurrentSubcategory) ? c.unit2 : kNone;
}

void unitsUpdateUnit1List(void) {
  Unit1Cache = 0;
  if (CurrentSubcategory < UNITS_MAX_SUBCATEGORIES)
    for (uint8_t u : Unit1Lookup[CurrentSubcategory])
      if (u != 0u && u < UNITS_MAX_UNITS) Unit1Cache |= uint64_t(1) << u;
  list_value(kUnit1List, kNoItem);
  for (uint8_t u = 0; u < UNITS_MAX_UNITS; ++u)
    if (bit(Unit1Cache, u) != bit(Unit1CacheOld, u))
      item(kUnit1List, u, bit(Unit1Cache, u) ? uint16_t(UI_TXT_UNITS_LONG_FIRST + u) : kNoText);
  Unit1CacheOld = Unit1Cache;
  list_value(kUnit1List, CurrentUnit1 < UNITS_MAX_UNITS ? CurrentUnit1 : kNoItem);
}

void unitsUpdateUnit2List(void) {
  Unit2Cache = 0;
  if (CurrentSubcategory < UNITS_MAX_SUBCATEGORIES)
    for (uint8_t u : Unit2Lookup[CurrentSubcategory])
      if (u != 0u && u < UNITS_MAX_UNITS) Unit2Cache |= uint64_t(1) << u;
  list_value(kUnit2List, kNoItem);
  for (uint8_t u = 0; u < UNITS_MAX_UNITS; ++u)
    if (bit(Unit2Cache, u) != bit(Unit2CacheOld, u))
      item(kUnit2List, u, bit(Unit2Cache, u) ? uint16_t(UI_TXT_UNITS_LONG_FIRST + u) : kNoText);
  Unit2CacheOld = Unit2Cache;
  if (Unit2Cache == 0u) {
    CurrentUnit2 = kNone;
    show(UI_OBJ_UNITS_ROW_UNIT2, false);
  } else {
    list_value(kUnit2List, CurrentUnit2 < UNITS_MAX_UNITS ? CurrentUnit2 : kNoItem);
    show(UI_OBJ_UNITS_ROW_UNIT2, true);
  }
}

void unitsUpdateSubcatDecimalsDisplay(void) {
  if (CurrentSubcategory >= UNITS_MAX_SUBCATEGORIES) return;
  list_value(kSubcatList, CurrentSubcategory);
  list_value(kDecimalsList, kNoItem);
  const uint8_t max = max_decimals(CurrentSubcategory);
  while (current_decimal_list_max < max) {
    ++current_decimal_list_max;
    Printf("\r\n add item %u", unsigned(current_decimal_list_max));
    item(kDecimalsList, current_decimal_list_max, uint16_t(UI_TXT_UNITS_DECIMALS_FIRST + current_decimal_list_max));
  }
  while (current_decimal_list_max > max) {
    Printf("\r\n remove item %u", unsigned(current_decimal_list_max));
    item(kDecimalsList, current_decimal_list_max, kNoText);
    --current_decimal_list_max;
  }
  const unit_subcat_dgn_t c = stored(CurrentSubcategory);
  list_value(kDecimalsList, uint8_t(c.decimals_max & 0x7Fu));
  l_Checked = (c.decimals_max & UNITS_FIXED_DECIMAL_MASK) ? 1u : 0u;
  show(UI_OBJ_UNITS_FIXED_MARK, l_Checked != 0u);
}

void unitsUpdateSubcategoryValues(uint8_t s) {
  if (s >= UNITS_MAX_SUBCATEGORIES) return;
  for (uint8_t i = 0; i < UNITS_MAX_VARIABLES; ++i) {
    if (VariableRomTable[i].subcat != s) continue;
    // A row sends up to six commands: the rows wait for free message
    // blocks of the terminal client rather than take the last one.
    UI_PaceTerminalCommands();
    units_variable_ram_t& r = VariableRamTable[i];
    // The next show sends factor, scale, limits and offset (and, with fixed
    // decimals, the subcategory's decimals); a shown row is shown again now.
    r.init_done = 0;
    r.decimals = stored(s).decimals_max & 0x03u;
    if (r.cache != kNoCache) unitsChangeNumericValue(i, r.cache);
    unitsAdjustsUnitsAlignment(i);
  }
  unitsUpdateLabels();
}

// ---------------------------------------------------------------- choices

void unitsSetCurrentCategory(uint8_t c) {
  if (c >= UNITS_MAX_CATEGORIES || !((CategoryUsedCache >> c) & 1u)) {
    list_value(kCategoryList, CurrentCategory == kNone ? kNoItem : CurrentCategory);
    return;
  }
  if (c == CurrentCategory) return;
  CurrentCategory = c;
  CurrentSubcategory = kNone;
  unitsUpdateSubcatList();
  unitsResetCurrentUnits();
  unitsUpdateUnit1List();
  unitsUpdateUnit2List();
  unitsUpdateSubcatDecimalsDisplay();
}

void unitsSetCurrentSubcategory(uint8_t s) {
  if (!category_has(CurrentCategory, s) || !subcat_used(s)) {
    list_value(kSubcatList, CurrentSubcategory == kNone ? kNoItem : CurrentSubcategory);
    return;
  }
  if (s == CurrentSubcategory) return;
  CurrentSubcategory = s;
  unitsResetCurrentUnits();
  unitsUpdateUnit1List();
  unitsUpdateUnit2List();
  unitsUpdateSubcatDecimalsDisplay();
}

void unitsSetCurrentUnit1(uint8_t u) {
  const uint8_t s = CurrentSubcategory;
  if (!unit1_choice(s, u)) { // not an item of the list: refused, the list shows the stored unit
    list_value(kUnit1List, CurrentUnit1 < UNITS_MAX_UNITS ? CurrentUnit1 : kNoItem);
    return;
  }
  if (u == CurrentUnit1 && unitsCheckSubcat(s)) return;
  CurrentUnit1 = u;
  save(&writable(s).unit1, u);
  LOG_AppendText("Unit system - set unit1 %u for subcat = %u", unsigned(u), unsigned(s));
  unitsUpdateSoftkeys();
  relabel_unit1(s, u);
  values_and_overflow(s);
}

void unitsSetCurrentUnit2(uint8_t u) {
  const uint8_t s = CurrentSubcategory;
  if (!unit2_choice(s, u)) {
    if (s < UNITS_MAX_SUBCATEGORIES && has_unit2(s))
      list_value(kUnit2List, CurrentUnit2 < UNITS_MAX_UNITS ? CurrentUnit2 : kNoItem);
    return;
  }
  if (u == CurrentUnit2 && unitsCheckSubcat(s)) return;
  CurrentUnit2 = u;
  save(&writable(s).unit2, u);
  LOG_AppendText("Unit system - set unit2 %u for subcat = %u", unsigned(u), unsigned(s));
  unitsUpdateSoftkeys();
  relabel_unit2(s, u);
  values_and_overflow(s);
}

void unitsSetMaxDecimals(uint8_t d) {
  const uint8_t s = CurrentSubcategory;
  if (s >= UNITS_MAX_SUBCATEGORIES) return;
  const unit_subcat_dgn_t now = stored(s);
  if (d > max_decimals(s)) {
    list_value(kDecimalsList, uint8_t(now.decimals_max & 0x7Fu));
    return;
  }
  if ((now.decimals_max & 0x0Fu) == d && unitsCheckSubcat(s)) return;
  unit_subcat_dgn_t& c = writable(s);
  save(&c.decimals_max, uint8_t((c.decimals_max & 0xF0u) | d));
  LOG_AppendText("Unit system - set %u dec for subcat = %u", unsigned(d), unsigned(s));
  unitsUpdateSoftkeys();
  values_and_overflow(s);
}

void unitsSetFixedDecimals(uint8_t fixed) {
  const uint8_t s = CurrentSubcategory;
  if (s >= UNITS_MAX_SUBCATEGORIES) return;
  l_Checked = fixed ? 1u : 0u;
  show(UI_OBJ_UNITS_FIXED_MARK, l_Checked != 0u);
  unit_subcat_dgn_t& c = writable(s);
  const uint8_t want =
      uint8_t(l_Checked ? (c.decimals_max | UNITS_FIXED_DECIMAL_MASK) : (c.decimals_max & ~UNITS_FIXED_DECIMAL_MASK));
  if (want == c.decimals_max) return;
  save(&c.decimals_max, want);
  LOG_AppendText("Unit system - fixed dec subcat = %u", unsigned(s));
  unitsUpdateSoftkeys();
  values_and_overflow(s);
}

uint8_t unitsGetCurrentCategory(void) { return CurrentCategory; }
uint8_t unitsGetCurrentSubcategory(void) { return CurrentSubcategory; }
uint8_t unitsGetCurrentUnit1(void) { return CurrentUnit1; }
uint8_t unitsGetCurrentUnit2(void) { return CurrentUnit2; }

void uni_ProcessNewInputList(uint16_t id, uint32_t value) {
  const uint8_t v = value > 0xFFu ? kNone : uint8_t(value);
  switch (id) {
  case kCategoryList:
    unitsSetCurrentCategory(v);
    break;
  case kSubcatList:
    unitsSetCurrentSubcategory(v);
    break;
  case kUnit1List:
    unitsSetCurrentUnit1(v);
    break;
  case kUnit2List:
    unitsSetCurrentUnit2(v);
    break;
  case kDecimalsList:
    unitsSetMaxDecimals(v);
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------- buttons, factory reset

void uni_ProcessSoftkey(uint8_t key, uint8_t event) {
  if (key != UI_KEY_UNITS_FACTORY_CODE || event != KEY_BEGIN) return;
  if (!unitsRequestReturnToFactorySettings()) return;
  show_rows(false);
  (void)VT_ChangeNumericValue(UI_PTR_CONFIRM_QUESTION, UI_TXT_CONFIRM_DEFAULTS);
  (void)VT_ChangeNumericValue(UI_PTR_CONFIRM_DETAIL, UI_TXT_CONFIRM_RESTART);
  (void)VT_ChangeNumericValue(UI_PTR_UNITS_FACTORY_KEY, SKM_EMPTY_KEY);
  (void)VT_ChangeNumericValue(UI_PTR_UNITS_BACK_KEY, SKM_EMPTY_KEY);
  show(UI_OBJ_CONFIRM_WINDOW, true);
}

void uni_ProcessButton(uint8_t button, uint8_t event) {
  if (event != KEY_BEGIN) return;
  if (button == UI_BTN_UNITS_FIXED_CODE) {
    unitsSetFixedDecimals(l_Checked ? 0u : 1u);
  } else if (button == UI_BTN_CONFIRM_YES_CODE) {
    if (UnitsFactoryResetRequired) unitsApplyReturnToFactorySettings();
  } else if (button == UI_BTN_CONFIRM_NO_CODE) {
    show(UI_OBJ_CONFIRM_WINDOW, false);
    show_rows(true);
    unitsCancelReturnToFactorySettings();
    uni_SetUnitsSoftkeys();
  }
}
