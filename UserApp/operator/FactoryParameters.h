// The factory-parameter page (FactoryParameters.cpp, data mask 14034): a
// service technician reads and changes fields of the settings record `diag`
// by group, subgroup, parameter and instance, or by a parameter's logical
// number, in a mirror copy of the record that the diagnostic service keeps
// apart from the live one; the mirror is written back on a confirmed save
// (restart required) or dropped on cancel. Opening the page and saving need
// the service level (Password_Service_OK). Process task.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct {
  uint16_t OS_Id;      // string object of the group's name
  uint16_t LogiCal_Id; // group number
  uint8_t Selection_filter;
} _FactoryParamGrp;

typedef struct {
  uint16_t OS_Id;      // string object of the subgroup's name
  uint16_t LogiCal_Id; // subgroup number (= row)
  uint16_t Size;       // bytes between two instances; 0: by the parameter's type
  uint8_t Idx_min, Idx_max;
} _FactoryParamSubGrp;

typedef struct {
  uint16_t Grp_Id, SubGrp_Id;
  uint16_t Var_Id;     // string variable holding the parameter's name
  uint16_t LogiCal_Id; // logical number, unique
  uint8_t Size, Type;
  uint32_t Address; // offset of the field inside `diag`
  uint8_t Idx_min, Idx_max;
} _FactoryParam;

#define FACTORY_GROUPS 71u
#define FACTORY_SUBGROUPS 30u
extern const _FactoryParamGrp FactoryParamGrpList[FACTORY_GROUPS];
extern const _FactoryParamSubGrp FactoryParamSubGrpList[FACTORY_SUBGROUPS];
extern const _FactoryParam FactoryParamList[];
extern const uint16_t FactoryParamCount; // rows of FactoryParamList, the placeholder row 0 included

extern uint16_t FactParam_current_grp, FactParam_current_subgrp, FactParam_current_param_list_index,
    FactParam_current_abs_index, FactParam_current_sub_grp_instance, FactParam_current_param_instance,
    Last_FactParam_list_index;
extern uint8_t new_factory_param_to_save, reset_required_by_new_factory_param, FactParam_saving_confirmation_required,
    FactParam_restoring_confirmation_required;
extern uint8_t* Mirror_Diag_Struct_ptr;

// Page: opening (1 when the mirror was requested), its one-time build and refresh.
uint8_t init_FactorySettings_structures(void);
void ManageFactorySettingsDisplay(uint8_t mode);
// The page's inputs (1955-1957, 4788-4791), soft keys 10 (cancel) and 13
// (save), buttons 251 (yes) and 252 (no) of the confirmation.
void Process_FactoryParam_Inputs(uint16_t object, uint32_t value);
void FactoryParam_ProcessSoftkey(uint8_t key, uint8_t activation);
void FactoryParam_ProcessButton(uint8_t button, uint8_t extra);

// Lookups (0xFFFF when nothing matches; Get_FactoryParamGrp_Index 255).
uint8_t Check_if_FactoryParamGrp_enabled(uint16_t group_row);
uint8_t Get_FactoryParamGrp_Index(uint16_t group);
uint16_t Get_FactoryParam_AbsIndex(uint16_t group_row, uint16_t subgroup, uint16_t list_position);
uint16_t Get_FactoryParam_AbsIndex_out_of_LogicalId(uint16_t logical);
uint16_t Get_FactoryParam_ListIndex_out_of_LogicalId(uint16_t group_row, uint16_t subgroup, uint16_t logical);
uint32_t Get_Param_Offset(uint16_t row);

// The type table: the value shown for the bytes of a field, and the field's
// bytes for an entered raw value (false for a type that stores nothing).
uint32_t FactoryParam_RawOf(uint8_t type, const uint8_t* field);
bool FactoryParam_Store(uint8_t type, uint32_t raw, uint8_t* field);
uint8_t FactoryParam_Width(uint8_t type);
