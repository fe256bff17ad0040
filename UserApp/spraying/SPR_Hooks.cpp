// The spraying room's tables of the upper rooms' functions (SPR_Hooks.h):
// the registered tables, and the absent rows in use until a table is
// registered. Guard: none; each pointer is written once at the
// application's start, before the application's tasks run.
#include "SPR_Hooks.h"

namespace {

void nothing(void) {}

const SPR_BoomHooks kAbsentBoom = {nothing, nothing};
const SPR_BoomHooks* s_boom = &kAbsentBoom;

uint8_t none(uint8_t) { return 0; }
uint8_t none(void) { return 0; }
uint16_t no_speed(void) { return 0; }
void ignore(uint8_t) {}
void ignore_value(uint32_t) {}
const SPR_BoomFeatureHooks kAbsentFeatures = {none,         ignore,  none, nothing, nothing,
                                              ignore_value, nothing, none, no_speed};
const SPR_BoomFeatureHooks* s_features = &kAbsentFeatures;

void no_text(const char*) {}
const SPR_AlarmTextHooks kAbsentAlarmTexts = {no_text, nothing};
const SPR_AlarmTextHooks* s_alarm_texts = &kAbsentAlarmTexts;

const SPR_OperatorNameHooks kAbsentNames = {nothing, nothing, nothing, nothing};
const SPR_OperatorNameHooks* s_names = &kAbsentNames;

} // namespace

void SPR_RegisterBoomHooks(const SPR_BoomHooks* hooks) { s_boom = hooks ? hooks : &kAbsentBoom; }
const SPR_BoomHooks& SPR_Boom(void) { return *s_boom; }
void SPR_RegisterBoomFeatureHooks(const SPR_BoomFeatureHooks* hooks) { s_features = hooks ? hooks : &kAbsentFeatures; }
const SPR_BoomFeatureHooks& SPR_BoomFeatures(void) { return *s_features; }
void SPR_RegisterAlarmTextHooks(const SPR_AlarmTextHooks* hooks) { s_alarm_texts = hooks ? hooks : &kAbsentAlarmTexts; }
const SPR_AlarmTextHooks& SPR_AlarmTexts(void) { return *s_alarm_texts; }
void SPR_RegisterOperatorNameHooks(const SPR_OperatorNameHooks* hooks) { s_names = hooks ? hooks : &kAbsentNames; }
const SPR_OperatorNameHooks& SPR_OperatorNames(void) { return *s_names; }
