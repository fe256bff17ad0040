// The operator room's rows for the rooms below it: the tables of the
// operator interface's functions that the spraying and boom rooms call
// (their hooks headers, SPR_Hooks.h and BOOM_Hooks.h), registered by
// UI_RegisterHooks at the application's start, before the application's
// tasks run. Guard: none; the tables are constant and registered once,
// and each row runs in its caller's task under its own function's guard.
#include "UI_RoomHooks.h"

#include "BOOM_Hooks.h"
#include "SPR_Hooks.h"
#include "UI_AlarmTexts.h"
#include "UI_DisplayNames.h"
#include "UI_LostMembers.h"
#include "UI_StoredEntries.h"
#include "UI_VTEvent.h"

namespace {

// ---- the alarm texts and the lost members' alarm
void fan_too_slow_text(const char* text) { UI_SetAlarmText(UI_TEXT_FAN_TOO_SLOW, text); }
void arm_angle_text(const char* text) { UI_SetAlarmText(UI_TEXT_ARM_ANGLE, text); }

const SPR_AlarmTextHooks kSprayingAlarmTexts = {
    fan_too_slow_text,   // fan_too_slow
    LostMembers_refused, // lost_member_refused
};
const BOOM_AlarmTextHooks kBoomAlarmTexts = {
    arm_angle_text, // arm_angle
};
const BOOM_LostMemberHooks kBoomLostMembers = {
    LostMembers_refuses,    // refuses
    LostMembers_input_told, // input_told
};

// ---- the names shown (event 3 of the names' management: show them all)
constexpr uint8_t kShowNames = 3;
void show_product_names(void) { Product_name_management(kShowNames); }
void show_row_spacing_names(void) { Row_Spacing_name_management(kShowNames); }
void show_nozzle_names(void) { Nozzle_name_management(kShowNames); }

const SPR_OperatorNameHooks kSprayingNames = {
    show_product_names,     // show_product_names
    show_row_spacing_names, // show_row_spacing_names
    show_nozzle_names,      // show_nozzle_names
    UI_ShowDensityName,     // show_density_name
};

// ---- the hydraulic events of the boom's emulated keys
const BOOM_HydraulicEventHooks kBoomHydraulicEvents = {
    UI_PropagateHydraulicAction, // propagate
};

} // namespace

void UI_RegisterHooks(void) {
  SPR_RegisterAlarmTextHooks(&kSprayingAlarmTexts);
  SPR_RegisterOperatorNameHooks(&kSprayingNames);
  BOOM_RegisterAlarmTextHooks(&kBoomAlarmTexts);
  BOOM_RegisterLostMemberHooks(&kBoomLostMembers);
  BOOM_RegisterHydraulicEventHooks(&kBoomHydraulicEvents);
}
