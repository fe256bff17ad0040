// The spraying room's tables of the upper rooms' functions (SPR_Hooks.h):
// the registered tables, and the absent rows in use until a table is
// registered. Guard: none; each pointer is written once at the
// application's start, before the application's tasks run.
#include "SPR_Hooks.h"

#include "UI_None.h"

namespace {

// Stands in every void row without parameters, so a call through an absent table lands in a real
// function and not on a null pointer.
void nothing(void) {}

const SPR_BoomHooks kAbsentBoom = {nothing, nothing};
// Starts at the absent table by constant initialization, so the pointer is valid even before any
// start-up code runs.
const SPR_BoomHooks* s_boom = &kAbsentBoom;

// Two overloads share this name; the type of the row being filled picks one. In kAbsentFeatures
// the sensor_states row takes this one, navigation_speed_available the one without a parameter.
uint8_t none(uint8_t) { return 0; }
uint8_t none(void) { return 0; }
uint16_t no_speed(void) { return 0; }
void ignore(uint8_t) {}
void ignore_value(uint32_t) {}
// Rows are filled by position, so their order must follow the struct's. Swapping two rows of one
// type still compiles, and a row added at the struct's end but not here would be null.
const SPR_BoomFeatureHooks kAbsentFeatures = {none,         ignore,  none, nothing, nothing,
                                              ignore_value, nothing, none, no_speed};
const SPR_BoomFeatureHooks* s_features = &kAbsentFeatures;

// Serves two tables: work_grid_holds in the layout and parameters_list in the parameters.
uint8_t not_held(uint16_t) { return 0; }
uint8_t large_pool(void) { return 1; }
void no_occupation(uint16_t, uint8_t, uint8_t) {}
const SPR_OperatorLayoutHooks kAbsentLayout = {not_held, large_pool, no_occupation};
const SPR_OperatorLayoutHooks* s_layout = &kAbsentLayout;

uint8_t no_page(uint8_t, uint16_t) { return 0; }
uint8_t locked(uint16_t) { return 1; }
// not_held and locked have the same type but opposite answers; exchanged, they would compile and
// report every input as unprotected.
const SPR_OperatorParameterHooks kAbsentParameters = {no_page, not_held, locked, nothing, none};
const SPR_OperatorParameterHooks* s_parameters = &kAbsentParameters;

void no_key(uint16_t, uint8_t, uint8_t, uint8_t) {}
uint8_t full_layout(void) { return 1; }
const SPR_OperatorKeyHooks kAbsentKeys = {no_key, no_key, ignore, ignore, full_layout};
const SPR_OperatorKeyHooks* s_keys = &kAbsentKeys;

// This row returns an index, so absence is told by UI_NONE and not by the 0 of none.
uint8_t no_keypad(uint8_t) { return UI_NONE; }
void drop_frame(uint8_t, const uint8_t*) {}
// Kept apart from drop_frame because joystick_layout takes one pointer to non-const data and no
// partner.
void ignore_block(uint8_t*) {}
const SPR_OperatorKeypadHooks kAbsentKeypads = {no_keypad, drop_frame, drop_frame, ignore_block, none};
const SPR_OperatorKeypadHooks* s_keypads = &kAbsentKeypads;

const SPR_OperatorPasswordHooks kAbsentPassword = {none};
const SPR_OperatorPasswordHooks* s_password = &kAbsentPassword;

void ignore_pair(uint8_t, uint8_t) {}
const SPR_OperatorValueHooks kAbsentValues = {ignore,      nothing, nothing, ignore,  nothing, ignore,
                                              ignore_pair, none,    nothing, nothing, ignore,  ignore};
const SPR_OperatorValueHooks* s_values = &kAbsentValues;

void no_text(const char*) {}
const SPR_AlarmTextHooks kAbsentAlarmTexts = {no_text, nothing, no_text};
const SPR_AlarmTextHooks* s_alarm_texts = &kAbsentAlarmTexts;

const SPR_OperatorNameHooks kAbsentNames = {nothing, nothing, nothing, nothing};
const SPR_OperatorNameHooks* s_names = &kAbsentNames;

} // namespace

// Keeps the pointer and copies nothing, so the table must outlive every later call. Null brings
// the absent table back, which keeps s_boom from ever being null.
void SPR_RegisterBoomHooks(const SPR_BoomHooks* hooks) { s_boom = hooks ? hooks : &kAbsentBoom; }
// A reference obtained before registration still names the absent table afterwards, so fetch it
// anew for each use.
const SPR_BoomHooks& SPR_Boom(void) { return *s_boom; }
void SPR_RegisterBoomFeatureHooks(const SPR_BoomFeatureHooks* hooks) { s_features = hooks ? hooks : &kAbsentFeatures; }
const SPR_BoomFeatureHooks& SPR_BoomFeatures(void) { return *s_features; }
// Replaces the table as a whole: a null row in the registered one is not filled from
// kAbsentLayout.
void SPR_RegisterOperatorLayoutHooks(const SPR_OperatorLayoutHooks* hooks) {
  s_layout = hooks ? hooks : &kAbsentLayout;
}
const SPR_OperatorLayoutHooks& SPR_OperatorLayout(void) { return *s_layout; }
void SPR_RegisterOperatorParameterHooks(const SPR_OperatorParameterHooks* hooks) {
  s_parameters = hooks ? hooks : &kAbsentParameters;
}
const SPR_OperatorParameterHooks& SPR_OperatorParameters(void) { return *s_parameters; }

void SPR_RegisterOperatorKeyHooks(const SPR_OperatorKeyHooks* hooks) { s_keys = hooks ? hooks : &kAbsentKeys; }
const SPR_OperatorKeyHooks& SPR_OperatorKeys(void) { return *s_keys; }
void SPR_RegisterOperatorKeypadHooks(const SPR_OperatorKeypadHooks* hooks) {
  s_keypads = hooks ? hooks : &kAbsentKeypads;
}
const SPR_OperatorKeypadHooks& SPR_OperatorKeypads(void) { return *s_keypads; }
void SPR_RegisterOperatorPasswordHooks(const SPR_OperatorPasswordHooks* hooks) {
  s_password = hooks ? hooks : &kAbsentPassword;
}
const SPR_OperatorPasswordHooks& SPR_OperatorPassword(void) { return *s_password; }
void SPR_RegisterOperatorValueHooks(const SPR_OperatorValueHooks* hooks) { s_values = hooks ? hooks : &kAbsentValues; }
const SPR_OperatorValueHooks& SPR_OperatorValues(void) { return *s_values; }

void SPR_RegisterAlarmTextHooks(const SPR_AlarmTextHooks* hooks) { s_alarm_texts = hooks ? hooks : &kAbsentAlarmTexts; }
const SPR_AlarmTextHooks& SPR_AlarmTexts(void) { return *s_alarm_texts; }
// Each table is registered on its own; setting this one leaves the other operator tables as they
// were.
void SPR_RegisterOperatorNameHooks(const SPR_OperatorNameHooks* hooks) { s_names = hooks ? hooks : &kAbsentNames; }
const SPR_OperatorNameHooks& SPR_OperatorNames(void) { return *s_names; }
