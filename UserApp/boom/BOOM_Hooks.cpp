// The boom room's hook tables (BOOM_Hooks.h): the tables of the upper
// rooms' functions it calls, registered by them, with the absent rows in
// use until a table is registered; and its own tables for the rooms below
// it (what the spraying task tells the row-spacing task), registered once
// at the application's start. Guard: none; each pointer is written once at
// the application's start, before the application's tasks run, and the
// tables are constant.
#include "BOOM_Hooks.h"

#include "CL_MsgPool.h"
#include "RowSpacing_Task.h"
#include "SPR_Hooks.h"
#include "cmx_mem.h"

namespace {

const SPR_BoomHooks kSprayingRows = {
    RowSpacing_send_start_spraying,  // spraying_started
    RowSpacing_signal_width_changed, // working_width_changed
};

void nothing(void) {}
const BOOM_OperatorBlockHooks kAbsentBlocks = {nothing};
const BOOM_OperatorBlockHooks* s_blocks = &kAbsentBlocks;

void no_text(const char*) {}
const BOOM_AlarmTextHooks kAbsentAlarmTexts = {no_text};
const BOOM_AlarmTextHooks* s_alarm_texts = &kAbsentAlarmTexts;

uint8_t not_refused(uint16_t, uint8_t) { return 0; }
uint8_t not_told(uint16_t) { return 0; }
const BOOM_LostMemberHooks kAbsentLostMembers = {not_refused, not_told};
const BOOM_LostMemberHooks* s_lost_members = &kAbsentLostMembers;

void release(uint8_t* block, uint16_t, uint8_t) { k_mem_fb_release_s(&MSG_POOL, block); }
const BOOM_HydraulicEventHooks kAbsentHydraulicEvents = {release};
const BOOM_HydraulicEventHooks* s_hydraulic_events = &kAbsentHydraulicEvents;

} // namespace

void BOOM_RegisterHooks(void) { SPR_RegisterBoomHooks(&kSprayingRows); }

void BOOM_RegisterOperatorBlockHooks(const BOOM_OperatorBlockHooks* hooks) {
  s_blocks = hooks ? hooks : &kAbsentBlocks;
}
const BOOM_OperatorBlockHooks& BOOM_OperatorBlocks(void) { return *s_blocks; }

void BOOM_RegisterAlarmTextHooks(const BOOM_AlarmTextHooks* hooks) {
  s_alarm_texts = hooks ? hooks : &kAbsentAlarmTexts;
}
const BOOM_AlarmTextHooks& BOOM_AlarmTexts(void) { return *s_alarm_texts; }
void BOOM_RegisterLostMemberHooks(const BOOM_LostMemberHooks* hooks) {
  s_lost_members = hooks ? hooks : &kAbsentLostMembers;
}
const BOOM_LostMemberHooks& BOOM_LostMembers(void) { return *s_lost_members; }
void BOOM_RegisterHydraulicEventHooks(const BOOM_HydraulicEventHooks* hooks) {
  s_hydraulic_events = hooks ? hooks : &kAbsentHydraulicEvents;
}
const BOOM_HydraulicEventHooks& BOOM_HydraulicEvents(void) { return *s_hydraulic_events; }
