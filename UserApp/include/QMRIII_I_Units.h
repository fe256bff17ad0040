// The tank gauge library's units instance: the library shows volume, dose,
// surface and distance in the operator's units. With no unit tables of its
// own (the start the sprayer makes) every conversion goes through the
// application's units engine by way of the adapter (UI_QMRIII_I.h).
// Body: UserApp/QMRIII_I/QMRIII_I_Units.cpp.
#pragma once

#include <stdint.h>

// Unit types (rows of the library's unit variables).
#define QMRIII_I_VOL_UNITS_INDEX 0u
#define QMRIII_I_DOSE_UNITS_INDEX 1u
#define QMRIII_I_SURFACE_UNITS_INDEX 2u
#define QMRIII_I_DISTANCE_UNITS_INDEX 3u
#define QMRIII_I_UNIT_TYPES 4u

// Keys of the library's units page.
#define QMRIII_I_UNITS_OPEN_KEY_CODE 53u
#define QMRIII_I_UNITS_OPEN_KEY_OBJECT 58080u
#define QMRIII_I_UNITS_CLOSE_KEY_CODE 54u
#define QMRIII_I_UNITS_CLOSE_KEY_OBJECT 58081u

// Stored unit choice of a subcategory.
typedef struct {
  uint8_t unit1, unit2, decimals_max; // decimals_max: decimals in the low bits, bit 7 fixed
} QMRIII_I_unit_subcat_dgn_t;
typedef struct {
  uint32_t os_unit1, os_unit2;
} QMRIII_I_units_subcat_os_lookup_t;
typedef struct {
  uint8_t unit1, unit2, decimals_max;
} QMRIII_I_units_default_t;
// Rows of an own unit table and own unit variables (own-tables mode).
struct QMRIII_I_unit_t;
struct QMRIII_I_units_variable_rom_t;

// The host's description of the library's units; 0xFFFF counts and null
// pointers select the library's defaults.
typedef struct {
  uint16_t Max_Categories, Max_Subcategories, Max_Units, Max_Variable, Items_Per_Line;
  uint8_t* UnitsSystem_ptr;
  QMRIII_I_unit_subcat_dgn_t* UnitSubcatDgnTable_ptr;
  const uint8_t *SubcatLookup_ptr, *Unit1Lookup_ptr, *Unit2Lookup_ptr;
  const uint16_t *CatOSNameList_ptr, *SubcatOSNameList_ptr, *UnitLongOSList_ptr, *UnitOSVarList_ptr;
  const QMRIII_I_units_subcat_os_lookup_t* SubcatOSLookup_ptr;
  const QMRIII_I_units_default_t *DefaultMetricUnitTable_ptr, *DefaultImperialUnitTable_ptr, *DefaultUSUnitTable_ptr;
  const QMRIII_I_unit_t* UnitTable_ptr;
  const QMRIII_I_units_variable_rom_t* VariableRomTable_ptr;
} _QMRIII_I_Units_Lib_Struct;

// The result of a conversion, handed to the library's pages.
typedef struct {
  uint8_t Type;                  // unit type
  uint8_t Decimals;              // decimals now shown, 0xFF unchanged since the last result of this type
  uint8_t Appli;                 // requesting interface (1 the sensor pages)
  uint16_t Unit1_Label;          // label variable of unit 1, 0xFFFF unchanged
  uint16_t Unit2_Label;          // label variable of unit 2, 0xFFFF unchanged or hidden
  uint16_t Idx;                  // number entry showing the value, 0xFFFF none
  uint32_t Value;                // integer for the terminal, 0xFFFFFFFF none
  uint8_t Unit2_Container_State; // 1 unit 2 label shown, 0 hidden
  float Scale;                   // 1, 0.1, 0.01, 0.001 for the new decimals; 0 unchanged
} t_Unit_Return;

extern _QMRIII_I_Units_Lib_Struct QMRIII_I_Units_Lib;
extern uint8_t QMRIII_I_Units_Config_Multi_Display;
extern uint8_t QMRIII_I_Units_On_Stage;

void QMRIII_I_Units_Config_Init(_QMRIII_I_Units_Lib_Struct p_Units_Lib_Struct, uint8_t p_Multi_Display);
// 1: the library converts with its own tables (not in this system: 0).
uint8_t QMRIII_I_Units_Own_Tables(void);
void QMRIII_I_G_unitsChangeNumericValue(uint8_t p_Appli, uint8_t p_Type, uint16_t p_Idx, float p_value);
uint8_t QMRIII_I_units_ProcessSoftkeyEvent(uint16_t l_keyMask, uint8_t l_keyCode, uint8_t l_ubEvent,
                                           uint16_t l_Object_ID, uint16_t p_Data_Mask);
