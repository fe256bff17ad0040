// The boom room's tables of the operator interface's functions
// (BOOM_Hooks.h): the registered tables, and the absent rows in use until a
// table is registered. Guard: none; each pointer is written once at the
// application's start, before the application's tasks run.
#include "BOOM_Hooks.h"

namespace {

void no_key(uint16_t, uint8_t, uint8_t, uint8_t) {}
uint8_t full_layout(void) { return 1; }
const BOOM_OperatorKeyHooks kAbsentKeys = {no_key, no_key, full_layout};
const BOOM_OperatorKeyHooks* s_keys = &kAbsentKeys;

uint8_t not_connected(void) { return 0; }
const BOOM_OperatorKeypadHooks kAbsentKeypads = {not_connected};
const BOOM_OperatorKeypadHooks* s_keypads = &kAbsentKeypads;

void nothing(void) {}
void ignore(uint8_t) {}
const BOOM_OperatorValueHooks kAbsentValues = {ignore, nothing, nothing, nothing, nothing, ignore, ignore};
const BOOM_OperatorValueHooks* s_values = &kAbsentValues;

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
