// The operator room's tables of the upper rooms' functions (UI_RoomHooks.h):
// the registered table, and the absent rows in use until one is registered.
// Guard: none; the pointer is written once at the application's start,
// before the application's tasks run.
#include "UI_RoomHooks.h"

namespace {

void nothing(void) {}

const UI_ApplicationHooks kAbsentApplication = {nothing};
const UI_ApplicationHooks* s_application = &kAbsentApplication;

} // namespace

void UI_RegisterApplicationHooks(const UI_ApplicationHooks* hooks) {
  s_application = hooks ? hooks : &kAbsentApplication;
}
const UI_ApplicationHooks& UI_Application(void) { return *s_application; }
