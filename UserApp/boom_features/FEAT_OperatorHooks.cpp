// The boom features' tables of the operator interface's functions
// (FEAT_Hooks.h): its layout, soft keys, access code and critical height.
// The registered tables, and the absent rows in use until a
// table is registered. Guard: none; each pointer is written once at the
// application's start, before the application's tasks run.
#include "FEAT_Hooks.h"

namespace {

void no_key(uint16_t, uint8_t, uint8_t, uint8_t) {}
uint8_t full_layout(void) { return 1; }
const FEAT_OperatorKeyHooks kAbsentKeys = {no_key, no_key, full_layout};
const FEAT_OperatorKeyHooks* s_keys = &kAbsentKeys;

uint8_t none(void) { return 0; }
const FEAT_OperatorPasswordHooks kAbsentPassword = {none};
const FEAT_OperatorPasswordHooks* s_password = &kAbsentPassword;

const FEAT_OperatorValueHooks kAbsentValues = {none};
const FEAT_OperatorValueHooks* s_values = &kAbsentValues;

uint8_t not_held(uint16_t) { return 0; }
void no_occupation(uint16_t, uint8_t, uint8_t) {}
const FEAT_OperatorLayoutHooks kAbsentLayout = {not_held, no_occupation};
const FEAT_OperatorLayoutHooks* s_layout = &kAbsentLayout;

} // namespace

void FEAT_RegisterOperatorKeyHooks(const FEAT_OperatorKeyHooks* hooks) { s_keys = hooks ? hooks : &kAbsentKeys; }
const FEAT_OperatorKeyHooks& FEAT_OperatorKeys(void) { return *s_keys; }
void FEAT_RegisterOperatorPasswordHooks(const FEAT_OperatorPasswordHooks* hooks) {
  s_password = hooks ? hooks : &kAbsentPassword;
}
const FEAT_OperatorPasswordHooks& FEAT_OperatorPassword(void) { return *s_password; }
void FEAT_RegisterOperatorValueHooks(const FEAT_OperatorValueHooks* hooks) {
  s_values = hooks ? hooks : &kAbsentValues;
}
const FEAT_OperatorValueHooks& FEAT_OperatorValues(void) { return *s_values; }
void FEAT_RegisterOperatorLayoutHooks(const FEAT_OperatorLayoutHooks* hooks) {
  s_layout = hooks ? hooks : &kAbsentLayout;
}
const FEAT_OperatorLayoutHooks& FEAT_OperatorLayout(void) { return *s_layout; }
