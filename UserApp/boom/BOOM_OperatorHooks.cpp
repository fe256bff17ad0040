// The boom room's tables of the operator interface's functions
// (BOOM_Hooks.h): its block groups, soft keys, parameter tool, values shown,
// alarm texts, lost members and hydraulic events. The registered tables,
// and the absent rows in use until a table is registered. Guard: none; each pointer is written once at the
// application's start, before the application's tasks run.
#include "BOOM_Hooks.h"

#include "CL_MsgPool.h"
#include "cmx_mem.h"

namespace {

void nothing(void) {}
void no_key(uint16_t, uint8_t, uint8_t, uint8_t) {}
uint8_t full_layout(void) { return 1; }
const BOOM_OperatorKeyHooks kAbsentKeys = {no_key, no_key, full_layout};
const BOOM_OperatorKeyHooks* s_keys = &kAbsentKeys;

uint8_t not_connected(void) { return 0; }
const BOOM_OperatorKeypadHooks kAbsentKeypads = {not_connected};
const BOOM_OperatorKeypadHooks* s_keypads = &kAbsentKeypads;

void ignore(uint8_t) {}
const BOOM_OperatorValueHooks kAbsentValues = {ignore, nothing, nothing, nothing, nothing, ignore, ignore};
const BOOM_OperatorValueHooks* s_values = &kAbsentValues;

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

void BOOM_RegisterOperatorKeyHooks(const BOOM_OperatorKeyHooks* hooks) { s_keys = hooks ? hooks : &kAbsentKeys; }
const BOOM_OperatorKeyHooks& BOOM_OperatorKeys(void) { return *s_keys; }
void BOOM_RegisterOperatorKeypadHooks(const BOOM_OperatorKeypadHooks* hooks) {
  s_keypads = hooks ? hooks : &kAbsentKeypads;
}
const BOOM_OperatorKeypadHooks& BOOM_OperatorKeypads(void) { return *s_keypads; }
void BOOM_RegisterOperatorValueHooks(const BOOM_OperatorValueHooks* hooks) {
  s_values = hooks ? hooks : &kAbsentValues;
}
const BOOM_OperatorValueHooks& BOOM_OperatorValues(void) { return *s_values; }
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
