// The boom room's tables of the operator interface's functions
// (BOOM_Hooks.h): its block groups, lost members and hydraulic events. The
// registered tables, and the absent rows in use until a table is
// registered. Guard: none; each pointer is written once at the
// application's start, before the application's tasks run.
#include "BOOM_Hooks.h"

#include "CL_MsgPool.h"
#include "cmx_mem.h"

namespace {

void nothing(void) {}
const BOOM_OperatorBlockHooks kAbsentBlocks = {nothing};
const BOOM_OperatorBlockHooks* s_blocks = &kAbsentBlocks;

uint8_t not_refused(uint16_t, uint8_t) { return 0; }
uint8_t not_told(uint16_t) { return 0; }
const BOOM_LostMemberHooks kAbsentLostMembers = {not_refused, not_told};
const BOOM_LostMemberHooks* s_lost_members = &kAbsentLostMembers;

void release(uint8_t* block, uint16_t, uint8_t) { k_mem_fb_release_s(&MSG_POOL, block); }
const BOOM_HydraulicEventHooks kAbsentHydraulicEvents = {release};
const BOOM_HydraulicEventHooks* s_hydraulic_events = &kAbsentHydraulicEvents;

} // namespace

void BOOM_RegisterOperatorBlockHooks(const BOOM_OperatorBlockHooks* hooks) {
  s_blocks = hooks ? hooks : &kAbsentBlocks;
}
const BOOM_OperatorBlockHooks& BOOM_OperatorBlocks(void) { return *s_blocks; }
void BOOM_RegisterLostMemberHooks(const BOOM_LostMemberHooks* hooks) {
  s_lost_members = hooks ? hooks : &kAbsentLostMembers;
}
const BOOM_LostMemberHooks& BOOM_LostMembers(void) { return *s_lost_members; }
void BOOM_RegisterHydraulicEventHooks(const BOOM_HydraulicEventHooks* hooks) {
  s_hydraulic_events = hooks ? hooks : &kAbsentHydraulicEvents;
}
const BOOM_HydraulicEventHooks& BOOM_HydraulicEvents(void) { return *s_hydraulic_events; }
