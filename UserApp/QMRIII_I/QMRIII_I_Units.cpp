// The tank gauge library's units instance (QMRIII_I_Units.h): keeps the
// host's description of the library's units and converts the library's
// values for its pages. Every conversion goes through the application's
// units engine by way of the adapter (UI_QMRIII_I.h); the library's own
// second engine with its own units page is not built (its page tables do
// not fit the sprayer's RAM next to the sensor pages' cache), so a
// description with its own tables is served by the host's units too.
// Guard: the description is written once at start (spraying task) before
// any conversion; conversions run in the spraying task and the process
// task and share no state of their own (the cache has its lock).
#include "QMRIII_I_Units.h"

#include "QMRIII_I_VT.h"
#include "UI_QMRIII_I.h"

_QMRIII_I_Units_Lib_Struct QMRIII_I_Units_Lib;
uint8_t QMRIII_I_Units_Config_Multi_Display;
uint8_t QMRIII_I_Units_On_Stage;

void QMRIII_I_Units_Config_Init(_QMRIII_I_Units_Lib_Struct p_Units_Lib_Struct, uint8_t p_Multi_Display) {
  QMRIII_I_Units_Lib = p_Units_Lib_Struct;
  QMRIII_I_Units_Config_Multi_Display = p_Multi_Display > 1u ? 0u : p_Multi_Display;
  QMRIII_I_Units_On_Stage = 0;
  QMRIII_UI_External_Units_Init();
}

uint8_t QMRIII_I_Units_Own_Tables(void) { return 0; }

void QMRIII_I_G_unitsChangeNumericValue(uint8_t p_Appli, uint8_t p_Type, uint16_t p_Idx, float p_value) {
  if (p_Type >= QMRIII_I_UNIT_TYPES) return; // no such unit type: no conversion, no result
  t_Unit_Return r{};
  r.Type = p_Type;
  r.Appli = p_Appli;
  r.Idx = p_Idx;
  r.Decimals = 0xFFu;
  r.Unit1_Label = r.Unit2_Label = 0xFFFFu;
  r.Value = 0xFFFFFFFFu;
  r.Unit2_Container_State = 1u;
  r.Scale = 0.0f;
  QMRIII_UI_External_unitsChangeNumericValue(p_value, &r);
  QMRIII_I_Interface_unitsChangeNumericValue_Call_Back(&r);
  if (r.Idx != 0xFFFFu && r.Value != 0xFFFFFFFFu)
    QMRIII_I_G_Interface_Ptr_Change_Var(QMRIII_I_INTERFACE_UNITS, QMRIII_I_VT_BOTH, QMRIII_I_NO_INDEX, r.Idx, r.Value);
}

// The units page's keys belong to the library only with its own tables.
uint8_t QMRIII_I_units_ProcessSoftkeyEvent(uint16_t, uint8_t, uint8_t, uint16_t, uint16_t) {
  return QMRIII_I_Units_Own_Tables();
}
