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

uint8_t not_held(uint16_t) { return 0; }
uint8_t large_pool(void) { return 1; }
const SPR_OperatorLayoutHooks kAbsentLayout = {not_held, large_pool};
const SPR_OperatorLayoutHooks* s_layout = &kAbsentLayout;

uint8_t no_page(uint8_t, uint16_t) { return 0; }
uint8_t locked(uint16_t) { return 1; }
const SPR_OperatorParameterHooks kAbsentParameters = {no_page, not_held, locked, nothing, none};
const SPR_OperatorParameterHooks* s_parameters = &kAbsentParameters;

} // namespace

void SPR_RegisterBoomHooks(const SPR_BoomHooks* hooks) { s_boom = hooks ? hooks : &kAbsentBoom; }
const SPR_BoomHooks& SPR_Boom(void) { return *s_boom; }
void SPR_RegisterBoomFeatureHooks(const SPR_BoomFeatureHooks* hooks) { s_features = hooks ? hooks : &kAbsentFeatures; }
const SPR_BoomFeatureHooks& SPR_BoomFeatures(void) { return *s_features; }
void SPR_RegisterOperatorLayoutHooks(const SPR_OperatorLayoutHooks* hooks) {
  s_layout = hooks ? hooks : &kAbsentLayout;
}
const SPR_OperatorLayoutHooks& SPR_OperatorLayout(void) { return *s_layout; }
void SPR_RegisterOperatorParameterHooks(const SPR_OperatorParameterHooks* hooks) {
  s_parameters = hooks ? hooks : &kAbsentParameters;
}
const SPR_OperatorParameterHooks& SPR_OperatorParameters(void) { return *s_parameters; }
