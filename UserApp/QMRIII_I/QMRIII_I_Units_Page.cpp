// The tank gauge library's units page (own-tables mode, QMRIII_I_Units.h):
// interface 2 of the object-state cache (data mask 58029 and its soft-key
// mask, the four choice lists and the decimals number, the unit2 frame and
// the fixed-decimals mark, the page's unit labels, 141 list items in four
// lists), the lists built from the library's tables and stored choices,
// opening and closing the page and its refresh. The page takes no choice of
// the operator (the lists show the stored choices).
// Kernel objects: none. Guard: the cache's entries under its scheduler
// lock (QMRIII_I_VT.cpp). The lists and current choice are written at the
// library's start only; opening and closing (the process task's key
// handler) write single bytes (the page shown, the saved masks) that the
// spraying task's cycle only reads to refresh the page, so they need no
// lock of their own.
#include <initializer_list>

#include "QMRIII_I_Pages.h"
#include "QMRIII_I_Units.h"
#include "QMRIII_I_VT.h"
#include "UI_QMRIII_I.h"

uint8_t QMRIII_I_CurrentCategory, QMRIII_I_CurrentSubcategory, QMRIII_I_CurrentUnit1 = QMRIII_I_UNITS_NO_UNIT,
                                                               QMRIII_I_CurrentUnit2 = QMRIII_I_UNITS_NO_UNIT;
uint8_t QMRIII_I_Fixed_decimal_Checked;
uint16_t QMRIII_I_Units_Saved_DM[2] = {0xFFFFu, 0xFFFFu};

namespace {

constexpr uint8_t kD = QMRIII_I_INTERFACE_UNITS;
constexpr uint16_t kNo = 0xFFFFu;
constexpr uint8_t kNoUnit = QMRIII_I_UNITS_NO_UNIT;

// Numbers, containers and lists of the page.
enum : uint16_t { kNvSubcat, kNvUnit1, kNvUnit2, kNvDecimals, kNvCategory, kVars };
enum : uint16_t { kCtUnit2Frame, kCtFixedMark, kContainers };
constexpr uint16_t kAttributes = 48;
constexpr uint16_t kItems = 141;
enum : uint8_t { kListCategories, kListSubcats, kListUnit1, kListUnit2, kLists };
const t_List_struct kList[kLists] = {{QMRIII_I_UNITS_LIST_CATEGORIES, 0, 10},
                                     {QMRIII_I_UNITS_LIST_SUBCATEGORIES, 11, 48},
                                     {QMRIII_I_UNITS_LIST_UNIT1, 49, 94},
                                     {QMRIII_I_UNITS_LIST_UNIT2, 95, 140}};
constexpr uint16_t kListNumber[kLists] = {kNvCategory, kNvSubcat, kNvUnit1, kNvUnit2};

const uint16_t Var_ID[kVars] = {QMRIII_I_UNITS_LIST_SUBCATEGORIES, QMRIII_I_UNITS_LIST_UNIT1, QMRIII_I_UNITS_LIST_UNIT2,
                                QMRIII_I_UNITS_DECIMALS_NUMBER, QMRIII_I_UNITS_LIST_CATEGORIES};
const uint16_t Container_ID[kContainers] = {QMRIII_I_UNITS_UNIT2_FRAME, QMRIII_I_UNITS_FIXED_MARK};
const uint16_t Dm_ID[1] = {QMRIII_I_UNITS_DATA_MASK};
const uint16_t Skm_ID[1] = {QMRIII_I_UNITS_DATA_MASK}; // the soft-key mask is changed for this data mask
uint16_t Attribute_ID[kAttributes];                    // the page's unit labels, from the label lookup

// Both terminals' blocks, terminal 0 first.
uint8_t On_Stage[QMRIII_I_VT_INSTANCES];
_Attribute_Val Attributes[QMRIII_I_VT_INSTANCES * kAttributes];
_Container_Def Containers[QMRIII_I_VT_INSTANCES * kContainers];
_VAR_Def Vars[QMRIII_I_VT_INSTANCES * kVars];
_Object_Def Dms[QMRIII_I_VT_INSTANCES], Skms[QMRIII_I_VT_INSTANCES];
_Il_Def Items[QMRIII_I_VT_INSTANCES * kItems];
uint8_t Attribute_Once[kAttributes], Container_Once[kContainers], Var_Once[kVars], Dm_Once[1], Skm_Once[1],
    Item_Once[kItems];

// Bit sets (five 16-bit words): used categories and subcategories, the
// items each list shows now and showed before.
struct Bits {
  uint16_t w[5];
  bool has(unsigned i) const { return i < 80u && (w[i / 16u] >> (i % 16u)) & 1u; }
  void set(unsigned i) {
    if (i < 80u) w[i / 16u] = uint16_t(w[i / 16u] | (1u << (i % 16u)));
  }
};
Bits CategoryUsedCache, SubcatUsedCache, SubcatCache, SubcatCacheOld, Unit1Cache, Unit1CacheOld, Unit2Cache,
    Unit2CacheOld;

const _QMRIII_I_Units_Lib_Struct& L = QMRIII_I_Units_Lib;

uint16_t in_list(uint8_t list, uint16_t n) {
  const uint16_t room = uint16_t(kList[list].Index_End - kList[list].Index_Start + 1u);
  return n < room ? n : room;
}
void item(uint8_t list, uint16_t j, uint16_t object, uint8_t init) {
  QMRIII_I_G_Interface_Ptr_Change_item_List(kD, QMRIII_I_VT_BOTH, uint16_t(kList[list].Index_Start + j), object, init);
}
void number(uint16_t i, uint32_t value) {
  QMRIII_I_G_Interface_Ptr_Change_Var(kD, QMRIII_I_VT_BOTH, i, Var_ID[i], value);
}
void container(uint16_t i, uint8_t shown) {
  QMRIII_I_G_Interface_Ptr_Change_Ct(kD, QMRIII_I_VT_BOTH, i, Container_ID[i], shown);
}

// A list's items after its set of shown entries changed: only the changed ones written.
void show_items(uint8_t list, const Bits& now, Bits& before, const uint16_t* names, uint16_t count) {
  for (uint16_t j = 0; j < in_list(list, count); ++j)
    if (now.has(j) != before.has(j)) item(list, j, now.has(j) ? names[j] : kNo, 0);
  before = now;
}

Bits unit_set(const uint8_t* lookup, uint8_t s) {
  Bits b{};
  for (uint16_t k = 0; k < L.Items_Per_Line; ++k) {
    const uint8_t u = lookup[s * L.Items_Per_Line + k];
    if (u != kNoUnit && u != 0u && u < L.Max_Units) b.set(u); // 0: no unit (a row's padding)
  }
  return b;
}

// A list with pending items: its number parked on "no item" while they go
// out, then back. 1 when the list had something to send.
bool send_list(uint8_t t, uint8_t list) {
  bool pending = false;
  for (uint16_t i = kList[list].Index_Start; i <= kList[list].Index_End && !pending; ++i) {
    const _Il_Def& e = Items[t * kItems + i];
    pending = Item_Once[i] == 1u && e.Object_ID != e.Object_ID_Old;
  }
  if (!pending) return false;
  const uint16_t n = kListNumber[list];
  const uint32_t choice = QMRIII_I_G_Interface_Ptr_Get_Var(kD, t, n);
  QMRIII_I_G_Interface_Ptr_Change_Var(kD, t, n, Var_ID[n], QMRIII_I_UNITS_LIST_NO_ITEM);
  QMRIII_I_G_Interface_Ptr_Refresh_This_Var(kD, t, n);
  for (uint16_t i = kList[list].Index_Start; i <= kList[list].Index_End; ++i)
    QMRIII_I_G_Interface_Ptr_Refresh_This_item_List(kD, t, i);
  QMRIII_I_G_Interface_Ptr_Change_Var(kD, t, n, Var_ID[n], choice);
  QMRIII_I_G_Interface_Ptr_Refresh_This_Var(kD, t, n);
  return true;
}

} // namespace

void QMRIII_I_Units_Interface_Config(void) {
  // The page's labels: both of every subcategory (and the rows' own), once each.
  for (uint16_t& a : Attribute_ID) a = kNo;
  uint16_t n = 0;
  auto add = [&n](uint32_t id) {
    if (id == kNo || id > 0xFFFFu || n >= kAttributes) return;
    for (uint16_t i = 0; i < n; ++i)
      if (Attribute_ID[i] == id) return;
    Attribute_ID[n++] = uint16_t(id);
  };
  if (L.SubcatOSLookup_ptr)
    for (uint16_t s = 0; s < L.Max_Subcategories && s < QMRIII_I_UNITS_SUBCATEGORIES; ++s) {
      add(L.SubcatOSLookup_ptr[s].os_unit1);
      add(L.SubcatOSLookup_ptr[s].os_unit2);
    }
  if (L.VariableRomTable_ptr)
    for (uint16_t i = 0; i < L.Max_Variable && i < QMRIII_I_UNITS_VARIABLES; ++i) {
      add(L.VariableRomTable_ptr[i].string_unit1);
      add(L.VariableRomTable_ptr[i].string_unit2);
    }
  _Interfaces_Def f{};
  f.Fonction_On_Stage_Table_Ram_ptr = On_Stage;
  f.Attribute_Table_Ram_ptr = Attributes;
  f.Attribute_Table_ID_ptr = Attribute_ID;
  f.Attribute_Max_Table = kAttributes;
  f.Attribute_Changed_Once = Attribute_Once;
  f.Container_Table_Ram_ptr = Containers;
  f.Container_Table_ID_ptr = Container_ID;
  f.Container_Max_Table = kContainers;
  f.Container_Changed_Once = Container_Once;
  f.Var_Table_Ram_ptr = Vars;
  f.Var_Table_ID_ptr = Var_ID;
  f.Var_Max_Table = kVars;
  f.Var_Changed_Once = Var_Once;
  f.Dm_Table_Ram_ptr = Dms;
  f.Dm_Table_ID_ptr = Dm_ID;
  f.Dm_Max_Table = 1;
  f.Dm_Changed_Once = Dm_Once;
  f.Skm_Table_Ram_ptr = Skms;
  f.Skm_Table_ID_ptr = Skm_ID;
  f.Skm_Max_Table = 1;
  f.Skm_Changed_Once = Skm_Once;
  f.Item_List_Table_Ram_ptr = Items;
  f.Item_List_Max_Table = kItems;
  f.Item_List_Changed_Once = Item_Once;
  f.Item_List_Main_Table_Ram_ptr = kList;
  f.Item_List_Main_Max_Table = kLists;
  QMRIII_I_G_Interface_Config(kD, &f);
}

void QMRIII_I_Units_Page_Init(void) {
  if (!QMRIII_I_Units_Own_Tables()) return;
  CategoryUsedCache = SubcatUsedCache = Bits{};
  for (uint8_t i = 0; i < L.Max_Variable; ++i) SubcatUsedCache.set(L.VariableRomTable_ptr[i].subcat);
  for (uint8_t c = 0; c < L.Max_Categories; ++c)
    for (uint16_t k = 0; k < L.Items_Per_Line; ++k) {
      const uint8_t s = L.SubcatLookup_ptr[c * L.Items_Per_Line + k];
      if (s == kNoUnit) break;
      if (SubcatUsedCache.has(s)) CategoryUsedCache.set(c);
    }
  // Every item written once, the lists then reduced to what they offer.
  for (uint16_t j = 0; j < in_list(kListSubcats, L.Max_Subcategories); ++j)
    item(kListSubcats, j, L.SubcatOSNameList_ptr[j], 1);
  for (uint16_t j = 0; j < in_list(kListUnit1, L.Max_Units); ++j) {
    item(kListUnit1, j, L.UnitLongOSList_ptr[j], 1);
    item(kListUnit2, j, L.UnitLongOSList_ptr[j], 1);
  }
  for (uint16_t j = 0; j < in_list(kListCategories, L.Max_Categories); ++j)
    item(kListCategories, j, CategoryUsedCache.has(j) ? L.CatOSNameList_ptr[j] : kNo, 1);
  for (unsigned i = 0; i < 80u; ++i) {
    SubcatCacheOld.set(i);
    Unit1CacheOld.set(i);
    Unit2CacheOld.set(i);
  }
  QMRIII_I_CurrentCategory = 0;
  for (uint8_t c = 0; c < L.Max_Categories; ++c)
    if (CategoryUsedCache.has(c)) {
      QMRIII_I_CurrentCategory = c;
      break;
    }
  number(kNvCategory, QMRIII_I_CurrentCategory);
  QMRIII_I_Units_unitsUpdateSubcatList();
  QMRIII_I_unitsResetCurrentUnits();
  QMRIII_I_unitsUpdateUnit1List();
  QMRIII_I_unitsUpdateUnit2List();
  QMRIII_I_unitsUpdateSubcatDecimalsDisplay();
}

void QMRIII_I_Units_unitsUpdateSubcatList(void) {
  if (!QMRIII_I_Units_Own_Tables()) return;
  SubcatCache = Bits{};
  bool first = true;
  for (uint16_t k = 0; k < L.Items_Per_Line; ++k) {
    const uint8_t s = L.SubcatLookup_ptr[QMRIII_I_CurrentCategory * L.Items_Per_Line + k];
    if (s == kNoUnit) break;
    if (!SubcatUsedCache.has(s)) continue;
    SubcatCache.set(s);
    if (first) QMRIII_I_CurrentSubcategory = s;
    first = false;
  }
  show_items(kListSubcats, SubcatCache, SubcatCacheOld, L.SubcatOSNameList_ptr, L.Max_Subcategories);
  number(kNvSubcat, QMRIII_I_CurrentSubcategory);
}

void QMRIII_I_unitsResetCurrentUnits(void) {
  uint8_t u1 = kNoUnit, u2 = kNoUnit;
  if (!QMRIII_I_units_Stored(QMRIII_I_CurrentSubcategory, &u1, &u2, nullptr)) return;
  QMRIII_I_CurrentUnit1 = u1;
  QMRIII_I_CurrentUnit2 = u2;
}

void QMRIII_I_unitsUpdateUnit1List(void) {
  if (!QMRIII_I_Units_Own_Tables() || QMRIII_I_CurrentSubcategory >= L.Max_Subcategories) return;
  Unit1Cache = unit_set(L.Unit1Lookup_ptr, QMRIII_I_CurrentSubcategory);
  show_items(kListUnit1, Unit1Cache, Unit1CacheOld, L.UnitLongOSList_ptr, L.Max_Units);
  number(kNvUnit1, QMRIII_I_CurrentUnit1 == kNoUnit ? QMRIII_I_UNITS_LIST_NO_ITEM : QMRIII_I_CurrentUnit1);
}

void QMRIII_I_unitsUpdateUnit2List(void) {
  if (!QMRIII_I_Units_Own_Tables() || QMRIII_I_CurrentSubcategory >= L.Max_Subcategories) return;
  Unit2Cache = unit_set(L.Unit2Lookup_ptr, QMRIII_I_CurrentSubcategory);
  const bool any = Unit2Cache.w[0] | Unit2Cache.w[1] | Unit2Cache.w[2] | Unit2Cache.w[3] | Unit2Cache.w[4];
  show_items(kListUnit2, Unit2Cache, Unit2CacheOld, L.UnitLongOSList_ptr, L.Max_Units);
  if (!any) QMRIII_I_CurrentUnit2 = kNoUnit;
  container(kCtUnit2Frame, any ? 1u : 0u);
  number(kNvUnit2, QMRIII_I_CurrentUnit2 == kNoUnit ? QMRIII_I_UNITS_LIST_NO_ITEM : QMRIII_I_CurrentUnit2);
}

void QMRIII_I_unitsUpdateSubcatDecimalsDisplay(void) {
  uint8_t dm = 0;
  if (!QMRIII_I_units_Stored(QMRIII_I_CurrentSubcategory, nullptr, nullptr, &dm)) return;
  number(kNvSubcat, QMRIII_I_CurrentSubcategory);
  number(kNvDecimals, dm & uint8_t(~QMRIII_I_UNITS_FIXED_DECIMALS));
  QMRIII_I_Fixed_decimal_Checked = (dm & QMRIII_I_UNITS_FIXED_DECIMALS) ? 1u : 0u;
  container(kCtFixedMark, QMRIII_I_Fixed_decimal_Checked);
}

void QMRIII_I_Units_Event_Enter_Configuration(void) {
  if (!QMRIII_I_Units_Own_Tables()) return;
  QMRIII_I_G_Change_Appli_Focused(kD);
  QMRIII_I_Units_Saved_DM[0] = QMRIII_UI_Interface_Get_DM(0);
  if (QMRIII_I_Units_Config_Multi_Display) QMRIII_I_Units_Saved_DM[1] = QMRIII_UI_Interface_Get_DM(1);
  QMRIII_I_Units_On_Stage = 1;
  QMRIII_I_G_Interface_Ptr_Force_Refresh(kD, QMRIII_I_VT_BOTH, SKMS | DM);
  QMRIII_I_Units_Refresh_Interface(0);
  if (QMRIII_I_Units_Config_Multi_Display) QMRIII_I_Units_Refresh_Interface(1);
}

void QMRIII_I_Units_Event_Leave_Configuration(void) {
  if (!QMRIII_I_Units_Own_Tables()) return;
  QMRIII_I_G_Change_Appli_Focused(QMRIII_I_G_Get_Appli_Focused_Old(0));
  QMRIII_I_Units_On_Stage = 0;
}

void QMRIII_I_Units_Refresh_Interface(uint8_t t) {
  if (!QMRIII_I_Units_Own_Tables() || t >= QMRIII_I_VT_INSTANCES) return;
  QMRIII_I_Reset_Fifo_Status(t);
  for (uint16_t i = 0; i < kAttributes; ++i) QMRIII_I_G_Interface_Ptr_Refresh_This_Attribute(kD, t, i);
  for (uint8_t list = 0; list < kLists; ++list)
    if (send_list(t, list)) break; // the later lists wait for the next refresh
  for (uint16_t i : {kNvSubcat, kNvUnit1, kNvUnit2}) QMRIII_I_G_Interface_Ptr_Refresh_This_Var(kD, t, i);
  QMRIII_I_G_Interface_Ptr_Refresh_This_Ct(kD, t, kCtUnit2Frame);
  QMRIII_I_G_Interface_Ptr_Refresh_This_Ct(kD, t, kCtFixedMark);
  for (uint16_t i : {kNvCategory, kNvDecimals}) QMRIII_I_G_Interface_Ptr_Refresh_This_Var(kD, t, i);
  QMRIII_I_G_Interface_Ptr_Refresh_This_Skm(kD, t, 0);
  QMRIII_I_G_Interface_Ptr_Refresh_DM(kD, t, 0);
}
