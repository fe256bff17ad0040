// The spraying room's tables of the upper rooms' functions (SPR_Hooks.h):
// the registered tables, and the absent rows in use until a table is
// registered. Guard: none; each pointer is written once at the
// application's start, before the application's tasks run.
#include "SPR_Hooks.h"

namespace {

void nothing(void) {}

const SPR_BoomHooks kAbsentBoom = {nothing, nothing};
const SPR_BoomHooks* s_boom = &kAbsentBoom;

} // namespace

void SPR_RegisterBoomHooks(const SPR_BoomHooks* hooks) { s_boom = hooks ? hooks : &kAbsentBoom; }
const SPR_BoomHooks& SPR_Boom(void) { return *s_boom; }
