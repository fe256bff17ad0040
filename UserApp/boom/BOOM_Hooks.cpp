// The boom room's tables of its own functions for the rooms below it
// (BOOM_Hooks.h): what the spraying task tells the row-spacing task.
// Registered once at the application's start, before the application's
// tasks run; the tables are constant. And the upper rooms' tables
// registered with the boom room (BOOM_Hooks.h), with the absent rows in use
// until one is. Guard: none; each pointer is written once at the
// application's start, before the application's tasks run.
#include "BOOM_Hooks.h"

#include "RowSpacing_Task.h"
#include "SPR_Hooks.h"

namespace {

const SPR_BoomHooks kSprayingRows = {
    RowSpacing_send_start_spraying,  // spraying_started
    RowSpacing_signal_width_changed, // working_width_changed
};

void nothing(void) {}
const BOOM_OperatorBlockHooks kAbsentBlocks = {nothing};
const BOOM_OperatorBlockHooks* s_blocks = &kAbsentBlocks;

} // namespace

void BOOM_RegisterHooks(void) { SPR_RegisterBoomHooks(&kSprayingRows); }

void BOOM_RegisterOperatorBlockHooks(const BOOM_OperatorBlockHooks* hooks) {
  s_blocks = hooks ? hooks : &kAbsentBlocks;
}
const BOOM_OperatorBlockHooks& BOOM_OperatorBlocks(void) { return *s_blocks; }
