// The operator room's rows for the rooms below it (UI_RoomHooks.h): what the
// spraying task, the boom and its features ask of the operator interface's
// layout (the work mask's object grid, the pools' size, the soft key
// masks' occupied keys), of its parameter menus and of its block groups.
// Registered once by UI_RegisterHooks at the application's start, before
// the application's tasks run; the tables are constant: no guard.
#include "UI_RoomHooks.h"

#include "BOOM_Hooks.h"
#include "FEAT_Hooks.h"
#include "SPR_Hooks.h"
#include "UI_Display.h"
#include "UI_DisplayParameters.h"
#include "UI_ObjectGrids.h"
#include "UI_SoftkeyMasks.h"
#include "UI_SoftkeyStates.h"

namespace {

uint8_t large_pool_in_use(void) { return DataMask_PoolSize; }
uint8_t welcome_page_shown(void) { return WelcomeMask_should_be_displayed; }

const SPR_OperatorLayoutHooks kSprayingLayoutRows = {
    IsObject_in_the_WorkMask_ObjectGrid, // work_grid_holds
    large_pool_in_use,                   // large_pool_in_use
};

const SPR_OperatorParameterHooks kSprayingParameterRows = {
    ManageParametersDisplay,               // show_parameters
    IsObject_in_the_Parameters_ObjectList, // parameters_list
    Is_InputParameters_Protected,          // input_protected
    InitParameterSoftkeyMasks,             // init_parameter_keys
    welcome_page_shown,                    // welcome_page_shown
};

const FEAT_OperatorLayoutHooks kFeatureLayoutRows = {
    IsObject_in_the_WorkMask_ObjectGrid, // work_grid_holds
    FillOccupationMask,                  // occupy_key
};

const BOOM_OperatorBlockHooks kBoomBlockRows = {
    ProcessAutoFoldingMaskBlocks, // push_autofolding_blocks
};

} // namespace

void UI_RegisterHooks(void) {
  SPR_RegisterOperatorLayoutHooks(&kSprayingLayoutRows);
  SPR_RegisterOperatorParameterHooks(&kSprayingParameterRows);
  FEAT_RegisterOperatorLayoutHooks(&kFeatureLayoutRows);
  BOOM_RegisterOperatorBlockHooks(&kBoomBlockRows);
}
