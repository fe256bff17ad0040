// The sprayer's auxiliary functions (UI_AuxFunctions.h): the table the
// auxiliary-function service builds its pool and its soft-key emulation
// from (the availability of each function object on this machine is the
// hook UI_CheckIfAuxiliaryFunctionIsActive, UI_AuxInputs.cpp).
// A function emulates the soft key that does the same (the key's object and
// code), so that an assigned joystick button acts exactly as that key: the
// spraying switch and the main key, the rate and section keys, the work,
// additional and folding keys (the list UserApp/pools/AUXINXA.list). The
// tasks handle the emulated keys as the terminal's own.
// Runs in the task of the caller (display task at definition, the pool
// manager's when the auxiliary pool is built); reads the settings and the
// machine's configuration without a lock (single bytes). No kernel objects.
#include "UI_AuxFunctions.h"

#include "SPR_Session.h" // CUSTOMER_CODE
#include "UI_Diag.h"

namespace {
constexpr uint16_t kNoKey = 0xFFFF;
constexpr uint8_t kNoCode = 255;
} // namespace

// Written by the build from UserApp/pools/AUXINXA.list with the pool part
// of the same functions (tools/pool/aux_functions.h).
const AuxElement AuxFunction_Configuration_table[] = {
#include "UI_AuxFunctionRows.inc"
    {0, 0, 0, kNoKey, kNoCode, kNoKey, kNoCode}, // end of the table
};
const uint16_t AuxFunction_Configuration_rows =
    uint16_t(sizeof AuxFunction_Configuration_table / sizeof AuxFunction_Configuration_table[0] - 1u);

const uint8_t AuxInputNumber_Keycode_relation_table[24] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                                                           0xCA, 0xCB, 0xC5, 0xC4, 0xC7, 0xC6, 0xC8, 0xC9,
                                                           0xCC, 0xCD, 0xCE, 0xCF, 0xC1, 0xC0, 0xC2, 0xC3};

void UI_DefineAuxiliaryFunctions(const OP_Group* soft_key_area) {
  const bool kt = diag.FixedCfg.customer_id_machine == CUSTOMER_CODE('K', 'T');
  AUX_SetAuxiliaryFunctions(UI_AUX_POOL, kt ? UI_AUX_ADD_POOL_KT : UI_AUX_ADD_POOL, UI_AUX_WS_PICTURE, 6, soft_key_area,
                            AuxFunction_Configuration_rows, AuxFunction_Configuration_table);
}
