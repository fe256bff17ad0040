// The boom room's tables of its own functions for the rooms below it
// (BOOM_Hooks.h): what the spraying task tells the row-spacing task.
// Registered once at the application's start, before the application's
// tasks run; the tables are constant. (The operator interface's tables
// registered with the boom room: BOOM_OperatorHooks.cpp.)
#include "BOOM_Hooks.h"

#include "RowSpacing_Task.h"
#include "SPR_Hooks.h"

namespace {

const SPR_BoomHooks kSprayingRows = {
    RowSpacing_send_start_spraying,  // spraying_started
    RowSpacing_signal_width_changed, // working_width_changed
};

} // namespace

void BOOM_RegisterHooks(void) { SPR_RegisterBoomHooks(&kSprayingRows); }
