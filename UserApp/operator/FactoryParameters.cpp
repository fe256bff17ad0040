// The factory-parameter page (data mask 14034): a service technician reads
// and changes fields of the settings record `diag` by group, subgroup,
// parameter and instance, or by a parameter's logical number. Changes go
// into a mirror copy of the record that the diagnostic service keeps
// (DIAG_ReadVirtualMemoryConfiguration); the live record is untouched until
// a confirmed save writes the mirror back (DIAG_WriteVirtualMemoryConfiguration,
// restart required); a confirmed cancel drops it and asks for a new one.
//
// Access: the page opens, takes entries and saves only at the service level
// (Password_Service_OK); below it every entry and the save are refused.
// Every offset into the record is checked against the record's size.
//
// Objects: input lists 1955 (groups), 1956 (subgroups), 1957 (parameters:
// strings 23200 + n bound to the parameter's name variable), inputs 1788
// (logical number, variable 4788), 1789/1790 (parameter and subgroup
// instance, 4789/4790), 1791 (value, 4791), numbers 4665-4668, the page's
// lines 10365-10369 (placed on the mask), the instance fields
// 10370/10371, the confirmation 1002 with pointers 12067/12068, the page
// keys 1363, the soft key pointers 16520, 16525, 16529.
//
// Context: runs in the process task only (value entry, key and button
// dispatch, the page's display refresh); the page state and the mirror
// pointer are its own, no lock. The mirror's memory belongs to the
// diagnostic service; it is written here only between its availability
// and the write-back request. Kernel objects: none.
#include "FactoryParameters.h"

#include <math.h>
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Log.h"
#include "CL_VtServices.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_Functions.h"
#include "UI_PoolObjects.h"
#include "UI_SoftkeyMasks.h"
#include "UI_VTChange.h"

// ------------------------------------------------------------------ tables
namespace {
constexpr uint8_t kAlways = 255;
constexpr uint16_t kNone = 0xFFFFu;
constexpr uint16_t G(uint8_t row) { return uint16_t(UI_TXT_FACTORY_GROUP_FIRST + row); }
constexpr uint16_t S(uint8_t row) { return uint16_t(UI_TXT_FACTORY_SUBGROUP_FIRST + row); }
constexpr uint16_t V(uint8_t n) { return uint16_t(UI_STR_FACTORY_PARAM_NAME_FIRST + n - 1u); }
} // namespace

const _FactoryParamGrp FactoryParamGrpList[FACTORY_GROUPS] = {
    {G(0), 0xFFFF, 0}, {G(1), 100, kAlways}, {G(2), 101, kAlways}, {G(3), 200, kAlways}, {G(4), 201, 0},
    {G(5), 310, 0},    {G(6), 323, 0},       {G(7), 324, 0},       {G(8), 325, 0},       {G(9), 326, 0},
    {G(10), 327, 0},   {G(11), 328, 0},      {G(12), 329, 0},      {G(13), 330, 0},      {G(14), 340, 0},
    {G(15), 350, 0},   {G(16), 202, 0},      {G(17), 204, 0},      {G(18), 205, 0},      {G(19), 214, 0},
    {G(20), 208, 0},   {G(21), 209, 0},      {G(22), 210, 0},      {G(23), 215, 0},      {G(24), 216, 0},
    {G(25), 217, 0},   {G(26), 219, 0},      {G(27), 220, 0},      {G(28), 221, 0},      {G(29), 222, 0},
    {G(30), 218, 0},   {G(31), 211, 0},      {G(32), 212, 1},      {G(33), 300, 0},      {G(34), 303, 0},
    {G(35), 304, 0},   {G(36), 308, 0},      {G(37), 312, 0},      {G(38), 315, 0},      {G(39), 317, 0},
    {G(40), 318, 0},   {G(41), 322, 0},      {G(42), 400, 0},      {G(43), 700, 0},      {G(44), 701, 0},
    {G(45), 702, 0},   {G(46), 703, 0},      {G(47), 704, 0},      {G(48), 705, 0},      {G(49), 706, 0},
    {G(50), 707, 0},   {G(51), 708, 0},      {G(52), 709, 0},      {G(53), 715, 0},      {G(54), 716, 0},
    {G(55), 717, 0},   {G(56), 718, 0},      {G(57), 719, 0},      {G(58), 726, 0},      {G(59), 721, 0},
    {G(60), 720, 0},   {G(61), 722, 0},      {G(62), 723, 0},      {G(63), 724, 0},      {G(64), 725, 0},
    {G(65), 710, 0},   {G(66), 711, 0},      {G(67), 712, 0},      {G(68), 713, 0},      {G(69), 714, 0},
    {G(70), 800, 1}, // not an object id: a logical parameter id
};

// Rows 0 and 27-29 carry the generic name; the rows not listed have one instance.
const _FactoryParamSubGrp FactoryParamSubGrpList[FACTORY_SUBGROUPS] = {
    {S(0), 0, 0, 0, 0},    {S(1), 1, 0, 0, 0},    {S(2), 2, 0, 0, 0},   {S(3), 3, 0, 1, 18},   {S(4), 4, 0, 0, 0},
    {S(5), 5, 0, 0, 0},    {S(6), 6, 0, 0, 0},    {S(7), 7, 0, 0, 0},   {S(8), 8, 0, 0, 0},    {S(9), 9, 48, 1, 18},
    {S(10), 10, 0, 0, 0},  {S(11), 11, 3, 0, 37}, {S(12), 12, 0, 0, 0}, {S(13), 13, 0, 0, 0},  {S(14), 14, 0, 0, 0},
    {S(15), 15, 40, 1, 4}, {S(16), 16, 0, 0, 0},  {S(17), 17, 0, 0, 0}, {S(18), 18, 4, 1, 60}, {S(19), 19, 0, 0, 0},
    {S(20), 20, 0, 0, 0},  {S(21), 21, 0, 0, 0},  {S(22), 22, 0, 0, 0}, {S(23), 23, 0, 0, 0},  {S(24), 24, 0, 0, 0},
    {S(25), 25, 0, 0, 0},  {S(26), 26, 0, 0, 0},  {S(0), 27, 0, 0, 0},  {S(0), 28, 0, 0, 0},   {S(0), 29, 20, 1, 160},
};

#define AT(field) uint32_t(offsetof(_diag, field))
// Value types: 0/1/2 unsigned 8/16/32 bits, 5/6/7 signed (raw - 127,
// 32767, 2147483647), 10-14 float with 1-5 decimals, 20-24 float with
// 1-5 decimals around 1000000.
const _FactoryParam FactoryParamList[] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {100, 0, V(1), 1, 0, 0, AT(Factory_parameter_filter), 0, 0},
    {100, 0, V(2), 2, 0, 0, AT(machine_category), 0, 0},
    {100, 0, V(3), 3, 0, 2, AT(FixedCfg.serialnr_machine), 0, 0},
    {101, 0, V(4), 10, 0, 12, AT(working_width_f), 0, 0},
    {101, 0, V(5), 11, 0, 11, AT(impulse_100m_f), 0, 0},
    {200, 0, V(6), 20, 0, 12, AT(Density_Liquid_f), 1, 5},
    {200, 0, V(7), 21, 0, 0, AT(Product_lib_factor), 0, 9},
    {212, 0, V(8), 30, 0, 0, AT(Spraying_Lha_Preset), 0, 0},
    {709, 0, V(9), 682, 0, 1, AT(SKM_reallocation_checksum), 0, 0},       // not an object id: a logical parameter id
    {709, 18, V(10), 680, 0, 1, AT(SKM_Relocation_Step) + 0, 0, 0},       // not an object id: a logical parameter id
    {709, 18, V(11), 681, 0, 1, AT(SKM_Relocation_Step) + 2, 0, 0},       // not an object id: a logical parameter id
    {715, 0, V(12), 687, 0, 1, AT(SKM_reallocation_checksum_8sks), 0, 0}, // not an object id: a logical parameter id
    {715, 18, V(13), 685, 0, 1, AT(SKM_Relocation_Step_8sks) + 0, 0, 0},  // not an object id: a logical parameter id
    {715, 18, V(14), 686, 0, 1, AT(SKM_Relocation_Step_8sks) + 2, 0, 0},  // not an object id: a logical parameter id
};
#undef AT
const uint16_t FactoryParamCount = uint16_t(sizeof FactoryParamList / sizeof FactoryParamList[0]);

uint16_t FactParam_current_grp, FactParam_current_subgrp, FactParam_current_param_list_index,
    FactParam_current_abs_index, FactParam_current_sub_grp_instance, FactParam_current_param_instance,
    Last_FactParam_list_index;
uint8_t new_factory_param_to_save, reset_required_by_new_factory_param, FactParam_saving_confirmation_required,
    FactParam_restoring_confirmation_required;
uint8_t* Mirror_Diag_Struct_ptr;

namespace {

constexpr uint8_t kParamItems = 10;
constexpr uint8_t kAttrVariable = 6, kAttrMin = 7, kAttrMax = 8, kAttrOffset = 9, kAttrScale = 10, kAttrDecimals = 11;
constexpr uint8_t kKeyCancel = 10, kKeySave = 13, kButtonYes = 251, kButtonNo = 252;
constexpr uint16_t kSelectors[3] = {UI_OBJ_FACTORY_SUBGROUPS, UI_OBJ_FACTORY_PARAMETERS, UI_OBJ_FACTORY_VALUE};

bool service_level() { return Password_Service_OK == 1; }
void refuse() { (void)ALARM_SetAlarmRequestState(UI_ALARM_PASSWORD, 1); }

const _FactoryParam* row_of(uint16_t row) {
  return row > 0 && row < FactoryParamCount ? &FactoryParamList[row] : nullptr;
}

uint16_t subgroup_row(uint16_t subgroup) { return subgroup < FACTORY_SUBGROUPS ? subgroup : 0; }

bool mirror_ready() {
  if (Mirror_Diag_Struct_ptr) return true;
  if (DIAG_IsVirtualMemoryConfigurationAvailable())
    Mirror_Diag_Struct_ptr = DIAG_GetPointerToVirtualMemoryConfiguration();
  return Mirror_Diag_Struct_ptr != nullptr;
}

// The field of `row` at the current instances inside the mirror; nullptr
// when there is no mirror or the field lies outside the record.
uint8_t* mirror_field(uint16_t row) {
  const _FactoryParam* p = row_of(row);
  if (!p || !Mirror_Diag_Struct_ptr) return nullptr;
  const uint8_t width = FactoryParam_Width(p->Type);
  const uint32_t offset = Get_Param_Offset(row);
  if (width == 0 || offset + width > sizeof(_diag)) return nullptr;
  return Mirror_Diag_Struct_ptr + offset;
}

void show_number(uint16_t object, uint32_t value) { (void)VT_ChangeNumericValue(object, value); }

void Display_FactoryParam_DirectId(uint16_t row) {
  const _FactoryParam* p = row_of(row);
  const _FactoryParamSubGrp& s = FactoryParamSubGrpList[subgroup_row(p ? p->SubGrp_Id : 0)];
  show_number(UI_NV_FACTORY_GROUP_NUMBER, p ? p->Grp_Id : 0);
  show_number(UI_NV_FACTORY_SUBGROUP_NUMBER, p ? p->SubGrp_Id : 0);
  show_number(UI_NV_FACTORY_SUBGROUP_INSTANCE_NUMBER, p ? uint32_t(s.Idx_min + FactParam_current_sub_grp_instance) : 0);
  show_number(UI_NV_FACTORY_FIRST, p ? p->LogiCal_Id : 0);
  show_number(UI_NV_FACTORY_PARAM_INSTANCE_NUMBER, p ? uint32_t(p->Idx_min + FactParam_current_param_instance) : 0);
}

void instance_field(uint16_t container, uint16_t input, uint16_t variable, uint8_t lo, uint8_t hi) {
  if (lo >= hi) {
    (void)VT_HideObject(container);
    return;
  }
  (void)VT_ChangeAttribute(input, kAttrMin, lo);
  (void)VT_ChangeAttribute(input, kAttrMax, hi);
  show_number(variable, lo);
  (void)VT_ShowObject(container);
}
void Display_FactoryParam_Instance(uint16_t row) {
  const _FactoryParam* p = row_of(row);
  instance_field(UI_OBJ_FACTORY_PARAM_INSTANCE, UI_IN_FACTORY_PARAM_INSTANCE, UI_NV_FACTORY_PARAM_INSTANCE,
                 p ? p->Idx_min : 0, p ? p->Idx_max : 0);
}
void Display_FactoryParam_Subgrp_Instance(uint16_t subgroup) {
  const _FactoryParamSubGrp& s = FactoryParamSubGrpList[subgroup_row(subgroup)];
  instance_field(UI_OBJ_FACTORY_SUBGROUP_INSTANCE, UI_IN_FACTORY_SUBGROUP_INSTANCE, UI_NV_FACTORY_SUBGROUP_INSTANCE,
                 s.Idx_min, s.Idx_max);
}

struct Format {
  uint32_t max;
  int32_t offset;
  float scale;
  uint8_t decimals;
};
Format format_of(uint8_t type) {
  if (type == 0) return {255u, 0, 1.0f, 0};
  if (type == 1) return {65535u, 0, 1.0f, 0};
  if (type == 2) return {4294967295u, 0, 1.0f, 0};
  if (type == 5) return {255u, -127, 1.0f, 0};
  if (type == 6) return {65535u, -32767, 1.0f, 0};
  if (type == 7) return {4294967295u, -2147483647, 1.0f, 0};
  if (type >= 10 && type <= 14) return {999999999u, 0, powf(10.0f, -float(type - 9)), uint8_t(type - 9)};
  if (type >= 20 && type <= 24) return {2000000u, -1000000, powf(10.0f, -float(type - 19)), uint8_t(type - 19)};
  return {4294967295u, 0, 1.0f, 0};
}

void Format_FactoryParam_InputField(uint16_t row) {
  const _FactoryParam* p = row_of(row);
  const Format f = format_of(p ? p->Type : 0);
  uint32_t scale_bits;
  memcpy(&scale_bits, &f.scale, sizeof scale_bits);
  (void)VT_ChangeAttribute(UI_IN_FACTORY_VALUE, kAttrMax, f.max);
  (void)VT_ChangeAttribute(UI_IN_FACTORY_VALUE, kAttrOffset, uint32_t(f.offset));
  (void)VT_ChangeAttribute(UI_IN_FACTORY_VALUE, kAttrScale, scale_bits);
  (void)VT_ChangeAttribute(UI_IN_FACTORY_VALUE, kAttrDecimals, f.decimals);
}

void Display_FactoryParam_ParamFigure(uint16_t row) {
  const _FactoryParam* p = row_of(row);
  const uint8_t* field = mirror_field(row);
  show_number(UI_NV_FACTORY_LAST, p && field ? FactoryParam_RawOf(p->Type, field) : 0);
}

// Every selection ends by showing the direct numbers.
void show_selection(void) {
  Display_FactoryParam_Instance(FactParam_current_abs_index);
  Format_FactoryParam_InputField(FactParam_current_abs_index);
  Display_FactoryParam_ParamFigure(FactParam_current_abs_index);
  Display_FactoryParam_DirectId(FactParam_current_abs_index);
}

void Reset_FactoryParam_mask(void) {
  for (uint16_t o : kSelectors) (void)VT_HideObject(o);
  FactParam_current_grp = FactParam_current_subgrp = FactParam_current_param_list_index = 0;
  FactParam_current_abs_index = FactParam_current_sub_grp_instance = FactParam_current_param_instance = 0;
  Display_FactoryParam_DirectId(0);
  show_number(UI_IN_FACTORY_FIRST, 0);
}

bool holds_parameters(uint8_t group_row) {
  for (uint16_t r = 1; r < FactoryParamCount; ++r)
    if (FactoryParamList[r].Grp_Id == FactoryParamGrpList[group_row].LogiCal_Id) return true;
  return false;
}

// Every enabled group that holds parameters (the others have nothing to
// browse and no name object).
void Build_FactoryParamGrp_InputList(void) {
  for (uint8_t r = 1; r < FACTORY_GROUPS; ++r)
    if (Check_if_FactoryParamGrp_enabled(r) && holds_parameters(r))
      (void)VT_ChangeListItem(UI_IN_FACTORY_FIRST, r, FactoryParamGrpList[r].OS_Id);
}

// The first subgroup of the group (bit 15: the selector is shown), or 0xFFFF.
uint16_t Build_FactoryParamSubGrp_InputList(uint16_t group_row) {
  const uint16_t group = FactoryParamGrpList[group_row].LogiCal_Id;
  uint16_t first = kNone;
  uint8_t found = 0;
  for (uint8_t s = 0; s < FACTORY_SUBGROUPS; ++s) {
    bool used = false;
    for (uint16_t r = 1; r < FactoryParamCount && !used; ++r)
      used = FactoryParamList[r].Grp_Id == group && FactoryParamList[r].SubGrp_Id == s;
    (void)VT_ChangeListItem(UI_IN_FACTORY_SUBGROUP, s, used ? FactoryParamSubGrpList[s].OS_Id : kNone);
    if (!used) continue;
    if (first == kNone) first = s;
    ++found;
  }
  if (first == kNone) return kNone;
  if (found > 1 || FactoryParamSubGrpList[first].OS_Id != UI_TXT_FACTORY_SUBGROUP_FIRST) first |= 0x8000u;
  return first;
}

void Build_FactoryParam_InputList(uint16_t group_row, uint16_t subgroup) {
  const uint16_t group = FactoryParamGrpList[group_row].LogiCal_Id;
  uint16_t n = 0;
  for (uint16_t r = 1; r < FactoryParamCount && n < kParamItems; ++r) {
    if (FactoryParamList[r].Grp_Id != group || FactoryParamList[r].SubGrp_Id != subgroup) continue;
    (void)VT_ChangeAttribute(uint16_t(UI_TXT_FACTORY_PARAM_FIRST + n), kAttrVariable, FactoryParamList[r].Var_Id);
    (void)VT_ChangeListItem(UI_IN_FACTORY_LAST, uint8_t(n), uint16_t(UI_TXT_FACTORY_PARAM_FIRST + n));
    ++n;
  }
  show_number(UI_IN_FACTORY_LAST, 0);
  for (uint16_t i = n; i < Last_FactParam_list_index; ++i)
    (void)VT_ChangeListItem(UI_IN_FACTORY_LAST, uint8_t(i), kNone);
  Last_FactParam_list_index = n;
}

void select_group(uint16_t row) {
  if (row == 0 || row >= FACTORY_GROUPS || !Check_if_FactoryParamGrp_enabled(row)) {
    Reset_FactoryParam_mask();
    return;
  }
  const uint16_t first = Build_FactoryParamSubGrp_InputList(row);
  if (first == kNone || !mirror_ready()) {
    Reset_FactoryParam_mask();
    return;
  }
  FactParam_current_grp = row;
  FactParam_current_subgrp = first & 0x7FFFu;
  FactParam_current_param_list_index = FactParam_current_sub_grp_instance = FactParam_current_param_instance = 0;
  if (first & 0x8000u)
    (void)VT_ShowObject(UI_OBJ_FACTORY_SUBGROUPS);
  else
    (void)VT_HideObject(UI_OBJ_FACTORY_SUBGROUPS);
  (void)VT_ShowObject(UI_OBJ_FACTORY_PARAMETERS);
  (void)VT_ShowObject(UI_OBJ_FACTORY_VALUE);
  Build_FactoryParam_InputList(row, FactParam_current_subgrp);
  FactParam_current_abs_index = Get_FactoryParam_AbsIndex(row, FactParam_current_subgrp, 0);
  if (FactParam_current_abs_index == kNone) FactParam_current_abs_index = 0;
  Display_FactoryParam_Subgrp_Instance(FactParam_current_subgrp);
  show_selection();
}

void select_subgroup(uint32_t value) {
  if (value >= FACTORY_SUBGROUPS || FactParam_current_grp == 0) return;
  FactParam_current_subgrp = uint16_t(value);
  FactParam_current_param_list_index = FactParam_current_sub_grp_instance = FactParam_current_param_instance = 0;
  Build_FactoryParam_InputList(FactParam_current_grp, FactParam_current_subgrp);
  const uint16_t row = Get_FactoryParam_AbsIndex(FactParam_current_grp, FactParam_current_subgrp, 0);
  FactParam_current_abs_index = row == kNone ? 0 : row;
  Display_FactoryParam_Subgrp_Instance(FactParam_current_subgrp);
  show_selection();
}

void select_position(uint32_t value) {
  const uint16_t row = Get_FactoryParam_AbsIndex(FactParam_current_grp, FactParam_current_subgrp, uint16_t(value));
  if (row == kNone) return;
  FactParam_current_param_list_index = uint16_t(value);
  FactParam_current_param_instance = 0;
  FactParam_current_abs_index = row;
  show_selection();
}

void select_logical(uint32_t value) {
  if (value == 0 || value > 0xFFFFu) return;
  const uint16_t row = Get_FactoryParam_AbsIndex_out_of_LogicalId(uint16_t(value));
  if (row == kNone) return;
  const uint8_t group_row = Get_FactoryParamGrp_Index(FactoryParamList[row].Grp_Id);
  if (group_row == 255 || !Check_if_FactoryParamGrp_enabled(group_row) || !mirror_ready()) return;
  const bool nothing_before = FactParam_current_abs_index == 0;
  FactParam_current_grp = group_row;
  FactParam_current_subgrp = FactoryParamList[row].SubGrp_Id;
  FactParam_current_param_list_index =
      Get_FactoryParam_ListIndex_out_of_LogicalId(group_row, FactParam_current_subgrp, uint16_t(value));
  FactParam_current_abs_index = row;
  FactParam_current_sub_grp_instance = FactParam_current_param_instance = 0;
  if (nothing_before) {
    (void)VT_ShowObject(UI_OBJ_FACTORY_PARAMETERS);
    (void)VT_ShowObject(UI_OBJ_FACTORY_VALUE);
  }
  // The lists follow the parameter, so that its name and its group's
  // subgroups are the ones shown.
  show_number(UI_IN_FACTORY_FIRST, group_row);
  if (Build_FactoryParamSubGrp_InputList(group_row) & 0x8000u)
    (void)VT_ShowObject(UI_OBJ_FACTORY_SUBGROUPS);
  else
    (void)VT_HideObject(UI_OBJ_FACTORY_SUBGROUPS);
  show_number(UI_IN_FACTORY_SUBGROUP, FactParam_current_subgrp);
  Build_FactoryParam_InputList(group_row, FactParam_current_subgrp);
  show_number(UI_IN_FACTORY_LAST, FactParam_current_param_list_index);
  Display_FactoryParam_Subgrp_Instance(FactParam_current_subgrp);
  show_selection();
}

void param_instance(uint32_t value) {
  const _FactoryParam* p = row_of(FactParam_current_abs_index);
  if (!p) return;
  if (value < p->Idx_min || value > p->Idx_max) {
    FactParam_current_param_instance = 0;
    Display_FactoryParam_Instance(FactParam_current_abs_index);
  } else {
    FactParam_current_param_instance = uint16_t(value - p->Idx_min);
  }
  Display_FactoryParam_ParamFigure(FactParam_current_abs_index);
  Display_FactoryParam_DirectId(FactParam_current_abs_index);
}

void subgroup_instance(uint32_t value) {
  const _FactoryParamSubGrp& s = FactoryParamSubGrpList[subgroup_row(FactParam_current_subgrp)];
  if (value < s.Idx_min || value > s.Idx_max) {
    FactParam_current_sub_grp_instance = FactParam_current_param_instance = 0;
    Display_FactoryParam_Subgrp_Instance(FactParam_current_subgrp);
  } else {
    FactParam_current_sub_grp_instance = uint16_t(value - s.Idx_min);
  }
  Display_FactoryParam_ParamFigure(FactParam_current_abs_index);
  Display_FactoryParam_DirectId(FactParam_current_abs_index);
}

void show_pending_keys(void) {
  show_number(UI_PTR_SHARED_LAYOUT, new_factory_param_to_save ? UI_KEY_FACTORY_CANCEL : UI_KEY_SHARED_LAYOUT);
  show_number(uint16_t(UI_PTR_SHARED_LAYOUT + 5), new_factory_param_to_save ? UI_KEY_SAVE : UI_KEY_SHARED_LAYOUT + 5u);
}

// The steps' checksum of a layout written into the mirror through its parameter.
void Store_VirtualReallocationChecksum(bool eight_keys) {
  const uint32_t steps = eight_keys ? offsetof(_diag, SKM_Relocation_Step_8sks) : offsetof(_diag, SKM_Relocation_Step);
  uint16_t sum = SKM_CHECKSUM_START;
  for (uint32_t i = 0; i < SKM_USER_STEPS * sizeof(_SKMRelocationStep); i += 2) {
    uint16_t w;
    memcpy(&w, Mirror_Diag_Struct_ptr + steps + i, sizeof w);
    sum = uint16_t(sum + w);
  }
  const uint16_t row =
      Get_FactoryParam_AbsIndex_out_of_LogicalId(eight_keys ? 687 : 682); // not an object id: logical parameter ids
  const _FactoryParam* p = row_of(row);
  if (p && p->Address + sizeof sum <= sizeof(_diag)) memcpy(Mirror_Diag_Struct_ptr + p->Address, &sum, sizeof sum);
}

void Update_FactoryParam_figure(uint16_t row, uint32_t raw) {
  const _FactoryParam* p = row_of(row);
  uint8_t* field = mirror_field(row);
  if (!p || !field || !FactoryParam_Store(p->Type, raw, field)) return;
  const Format f = format_of(p->Type);
  const float shown = float(double(raw) + f.offset) * f.scale;
  (void)LOG_AppendText("Factory Param .idx %u, nr %u, idx %u = %s", unsigned(FactParam_current_sub_grp_instance),
                       unsigned(p->LogiCal_Id), unsigned(FactParam_current_param_instance), FloatToString(shown));
  if (p->SubGrp_Id == 18 && (p->Grp_Id == 709 || p->Grp_Id == 715)) Store_VirtualReallocationChecksum(p->Grp_Id == 715);
  const bool first = !new_factory_param_to_save;
  new_factory_param_to_save = 1;
  if (first) show_pending_keys();
}

void ask(uint16_t question) {
  (void)VT_HideObject(UI_OBJ_FACTORY_PAGE_KEYS);
  show_number(UI_PTR_CONFIRM_QUESTION, question);
  show_number(UI_PTR_CONFIRM_DETAIL, kNone);
  show_number(UI_PTR_SHARED_LAYOUT, SKM_EMPTY_KEY);
  show_number(uint16_t(UI_PTR_SHARED_LAYOUT + 5), SKM_EMPTY_KEY);
  show_number(UI_PTR_UNITS_BACK_KEY, SKM_EMPTY_KEY);
  (void)VT_ShowObject(UI_OBJ_CONFIRM_WINDOW);
}

void save(void) {
  (void)LOG_AppendText("save Factory Param changes");
  if (!DIAG_WriteVirtualMemoryConfiguration(0, 255, 255)) return; // stays pending
  new_factory_param_to_save = 0;
  reset_required_by_new_factory_param = 1;
}

void cancel(void) {
  (void)LOG_AppendText("cancel Factory Param changes");
  if (!DIAG_RemoveVirtualMemoryConfiguration()) return; // stays pending
  Reset_FactoryParam_mask();
  Mirror_Diag_Struct_ptr = nullptr;
  (void)DIAG_ReadVirtualMemoryConfiguration(&diag, sizeof(_diag), 255, 255);
  new_factory_param_to_save = 0;
}

} // namespace

// ------------------------------------------------------------------ type table
uint8_t FactoryParam_Width(uint8_t type) {
  if (type == 0 || type == 5) return 1;
  if (type == 1 || type == 6) return 2;
  if (type == 2 || type == 7 || (type >= 10 && type <= 14) || (type >= 20 && type <= 24)) return 4;
  return 0;
}

uint32_t FactoryParam_RawOf(uint8_t type, const uint8_t* field) {
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  float f;
  switch (type) {
  case 0:
    return field[0];
  case 1:
    memcpy(&u16, field, 2);
    return u16;
  case 2:
    memcpy(&u32, field, 4);
    return u32;
  case 5:
    memcpy(&u8, field, 1);
    return uint32_t(int32_t(int8_t(u8)) + 127);
  case 6:
    memcpy(&u16, field, 2);
    return uint32_t(int32_t(int16_t(u16)) + 32767);
  case 7:
    memcpy(&u32, field, 4);
    return uint32_t(int64_t(int32_t(u32)) + 2147483647);
  default:
    break;
  }
  if (type >= 10 && type <= 14) {
    memcpy(&f, field, 4);
    const double v = double(f) * pow(10.0, type - 9) + 0.5;
    return v <= 0 ? 0u : v >= 4294967295.0 ? 4294967295u : uint32_t(v);
  }
  if (type >= 20 && type <= 24) {
    memcpy(&f, field, 4);
    const double v = round(double(f) * pow(10.0, type - 19)) + 1000000.0;
    return v <= 0 ? 0u : v >= 4294967295.0 ? 4294967295u : uint32_t(v);
  }
  return 0;
}

bool FactoryParam_Store(uint8_t type, uint32_t raw, uint8_t* field) {
  const Format fmt = format_of(type);
  if (raw > fmt.max) return false; // outside the input's range: nothing stored
  // The signed types' top raw value would read one past the field's maximum.
  if ((type == 5 && raw > 254u) || (type == 6 && raw > 65534u) || (type == 7 && raw > 4294967294u)) return false;
  float f;
  switch (type) {
  case 0:
    field[0] = uint8_t(raw);
    return true;
  case 1: {
    const uint16_t v = uint16_t(raw);
    memcpy(field, &v, 2);
    return true;
  }
  case 2:
    memcpy(field, &raw, 4);
    return true;
  case 5: {
    const int8_t v = int8_t(int32_t(raw) - 127);
    memcpy(field, &v, 1);
    return true;
  }
  case 6: {
    const int16_t v = int16_t(int32_t(raw) - 32767);
    memcpy(field, &v, 2);
    return true;
  }
  case 7: {
    const int32_t v = int32_t(int64_t(raw) - 2147483647);
    memcpy(field, &v, 4);
    return true;
  }
  default:
    break;
  }
  if (type >= 10 && type <= 14) {
    f = float(double(raw) / pow(10.0, type - 9));
    memcpy(field, &f, 4);
    return true;
  }
  if (type >= 20 && type <= 24) {
    f = float((double(raw) - 1000000.0) / pow(10.0, type - 19));
    memcpy(field, &f, 4);
    return true;
  }
  return false;
}

// ------------------------------------------------------------------ lookups
uint8_t Check_if_FactoryParamGrp_enabled(uint16_t group_row) {
  if (group_row >= FACTORY_GROUPS) return 0;
  const uint8_t filter = FactoryParamGrpList[group_row].Selection_filter;
  if (filter == kAlways) return 1;
  return diag.Factory_parameter_filter == (diag.Factory_parameter_filter & filter) ? 1 : 0;
}

uint8_t Get_FactoryParamGrp_Index(uint16_t group) {
  uint8_t found = 255;
  for (uint8_t r = 1; r < FACTORY_GROUPS; ++r)
    if (FactoryParamGrpList[r].LogiCal_Id == group) found = r;
  return found;
}

uint16_t Get_FactoryParam_AbsIndex(uint16_t group_row, uint16_t subgroup, uint16_t list_position) {
  if (group_row >= FACTORY_GROUPS) return kNone;
  const uint16_t group = FactoryParamGrpList[group_row].LogiCal_Id;
  uint16_t n = 0;
  for (uint16_t r = 1; r < FactoryParamCount; ++r) {
    if (FactoryParamList[r].Grp_Id != group || FactoryParamList[r].SubGrp_Id != subgroup) continue;
    if (n++ == list_position) return r;
  }
  return kNone;
}

uint16_t Get_FactoryParam_AbsIndex_out_of_LogicalId(uint16_t logical) {
  for (uint16_t r = 1; r < FactoryParamCount; ++r)
    if (FactoryParamList[r].LogiCal_Id == logical) return r;
  return kNone;
}

uint16_t Get_FactoryParam_ListIndex_out_of_LogicalId(uint16_t group_row, uint16_t subgroup, uint16_t logical) {
  if (group_row >= FACTORY_GROUPS) return kNone;
  const uint16_t group = FactoryParamGrpList[group_row].LogiCal_Id;
  uint16_t n = 0;
  for (uint16_t r = 1; r < FactoryParamCount; ++r) {
    if (FactoryParamList[r].Grp_Id != group || FactoryParamList[r].SubGrp_Id != subgroup) continue;
    if (FactoryParamList[r].LogiCal_Id == logical) return n;
    ++n;
  }
  return kNone;
}

uint32_t Get_Param_Offset(uint16_t row) {
  const _FactoryParam* p = row_of(row);
  if (!p) return 0;
  const uint32_t width = FactoryParam_Width(p->Type);
  const _FactoryParamSubGrp& s = FactoryParamSubGrpList[subgroup_row(p->SubGrp_Id)];
  const uint32_t stride = s.Size ? s.Size : width;
  return p->Address + FactParam_current_sub_grp_instance * stride + FactParam_current_param_instance * width;
}

// ------------------------------------------------------------------ page
uint8_t init_FactorySettings_structures(void) {
  if (!service_level()) {
    FactorySettings_Page_is_ready = 0; // set up again at the next opening
    refuse();
    return 0;
  }
  FactParam_current_grp = FactParam_current_subgrp = FactParam_current_param_list_index = 0;
  FactParam_current_abs_index = FactParam_current_sub_grp_instance = FactParam_current_param_instance = 0;
  Last_FactParam_list_index = 0;
  new_factory_param_to_save = FactParam_saving_confirmation_required = FactParam_restoring_confirmation_required = 0;
  Build_FactoryParamGrp_InputList();
  Display_FactoryParam_DirectId(0);
  Mirror_Diag_Struct_ptr = nullptr;
  if (DIAG_IsVirtualMemoryConfigurationAvailable()) return 1; // a mirror of an earlier opening
  if (DIAG_ReadVirtualMemoryConfiguration(&diag, sizeof(_diag), 255, 255)) return 1;
  FactorySettings_Page_is_ready = 0;
  return 0;
}

void ManageFactorySettingsDisplay(uint8_t mode) {
  if (mode == 0) {
    FactorySettings_Page_is_ready = 1;
    return;
  }
  if (mode != 1) return;
  (void)VT_ShowObject(UI_OBJ_FACTORY_GROUP_LINE);
  (void)VT_ShowObject(UI_OBJ_FACTORY_NUMBERS);
  if (FactParam_current_abs_index == 0)
    for (uint16_t o : kSelectors) (void)VT_HideObject(o);
}

void Process_FactoryParam_Inputs(uint16_t object, uint32_t value) {
  if (!service_level()) {
    refuse();
    return;
  }
  switch (object) {
  case UI_IN_FACTORY_FIRST:
    select_group(uint16_t(value > 0xFFFFu ? 0 : value));
    break;
  case UI_IN_FACTORY_SUBGROUP:
    select_subgroup(value);
    break;
  case UI_IN_FACTORY_LAST:
    select_position(value);
    break;
  case UI_NV_FACTORY_FIRST:
    select_logical(value);
    break;
  case UI_NV_FACTORY_PARAM_INSTANCE:
    param_instance(value);
    break;
  case UI_NV_FACTORY_SUBGROUP_INSTANCE:
    subgroup_instance(value);
    break;
  case UI_NV_FACTORY_LAST:
    Update_FactoryParam_figure(FactParam_current_abs_index, value);
    break;
  default:
    break;
  }
}

void FactoryParam_ProcessSoftkey(uint8_t key, uint8_t activation) {
  if (activation != KEY_BEGIN || !new_factory_param_to_save) return;
  if (key == kKeyCancel) {
    FactParam_restoring_confirmation_required = 1;
    ask(UI_TXT_CONFIRM_DEFAULTS);
  } else if (key == kKeySave) {
    FactParam_saving_confirmation_required = 1;
    ask(UI_TXT_CONFIRM_SAVE);
  }
}

void FactoryParam_ProcessButton(uint8_t button, uint8_t /*extra*/) {
  if (button != kButtonYes && button != kButtonNo) return;
  if (!FactParam_saving_confirmation_required && !FactParam_restoring_confirmation_required) return;
  (void)VT_HideObject(UI_OBJ_CONFIRM_WINDOW);
  (void)VT_ShowObject(UI_OBJ_FACTORY_PAGE_KEYS);
  if (button == kButtonYes) {
    if (!service_level())
      refuse(); // the save and the cancel need the service level
    else if (FactParam_saving_confirmation_required)
      save();
    else
      cancel();
  }
  show_number(UI_PTR_UNITS_BACK_KEY, UI_KEY_UNITS_BACK);
  show_pending_keys();
  FactParam_saving_confirmation_required = FactParam_restoring_confirmation_required = 0;
}
