// What the spraying room needs of the rooms above it, as tables of
// functions that each upper room registers at the application's start
// (its <room>_RegisterHooks, called by the start-up hook before any
// application task runs). A table registered fills every row; until one is
// registered (a test linking the room alone) each row does the safe absent
// thing its comment gives. The table pointers are written once before the
// kernel runs the application's tasks and only read after: no guard.
#pragma once

#include <stdint.h>

// ---- the boom's row-spacing task (boom room)
struct SPR_BoomHooks {
  // The main key started a spraying session: the row-spacing task takes it
  // as its start key. Absent: nothing.
  void (*spraying_started)(void);
  // The working width was computed again: the row-spacing task recomputes
  // its calibration. Absent: nothing.
  void (*working_width_changed)(void);
};
void SPR_RegisterBoomHooks(const SPR_BoomHooks* hooks);
// The registered table (the absent rows until one is registered).
const SPR_BoomHooks& SPR_Boom(void);

// ---- the boom's features: ultrasonic sensors, driving direction, spraying
// conditions (boom_features room)
struct SPR_BoomFeatureHooks {
  // The ultrasonic sensors' state and outputs on a spraying event (the
  // sensor task's event numbers). Absent: nothing (0).
  uint8_t (*sensor_states)(uint8_t event);
  void (*sensor_outputs)(uint8_t event);
  // A fold segment's spraying condition (segment 1..9): 1 when its
  // sections may spray. Absent: 0.
  uint8_t (*segment_may_spray)(uint8_t segment);
  // The spraying conditions' parameters read again (a new work mode).
  // Absent: nothing.
  void (*reload_spraying_conditions)(void);
  // The driving direction: the main key started a session, the weather
  // station's heading, its display set up again. Absent: nothing.
  void (*direction_spraying_started)(void);
  void (*direction_from_station)(uint32_t value);
  void (*direction_display_init)(void);
  // The tractor's navigation speed (mm/s) and whether it is available.
  // Absent: not available.
  uint8_t (*navigation_speed_available)(void);
  uint16_t (*navigation_speed)(void);
};
void SPR_RegisterBoomFeatureHooks(const SPR_BoomFeatureHooks* hooks);
// The registered table (the absent rows until one is registered).
const SPR_BoomFeatureHooks& SPR_BoomFeatures(void);

// ---- the operator interface's layout: the work mask's object grid and the
// data masks' size (operator room)
struct SPR_OperatorLayoutHooks {
  // 1 when the work mask's object grid holds the object. Absent: 0.
  uint8_t (*work_grid_holds)(uint16_t object);
  // 1 when the 400-pixel pool is in use, 0 the 272-pixel one. Absent: 1
  // (the display's start value, before a terminal's pools are chosen).
  uint8_t (*large_pool_in_use)(void);
};
void SPR_RegisterOperatorLayoutHooks(const SPR_OperatorLayoutHooks* hooks);
// The registered table (the absent rows until one is registered).
const SPR_OperatorLayoutHooks& SPR_OperatorLayout(void);

// ---- the operator interface's parameter menus (operator room)
struct SPR_OperatorParameterHooks {
  // The parameter page's lines shown (action 1: from the page in force on)
  // with the menu's soft key mask; returns the page shown. Absent: nothing
  // (0).
  uint8_t (*show_parameters)(uint8_t action, uint16_t softkey_mask);
  // 1 when the parameter pages list the object. Absent: 0.
  uint8_t (*parameters_list)(uint16_t object);
  // 1 when the input is locked by the parameters' protection (high byte its
  // group, low byte its bits). Absent: 1 (locked: the value is refused).
  uint8_t (*input_protected)(uint16_t input);
  // The parameter menus' soft keys set for the configured machine. Absent:
  // nothing.
  void (*init_parameter_keys)(void);
  // 1 when the welcome page comes back with the main menu. Absent: 0.
  uint8_t (*welcome_page_shown)(void);
};
void SPR_RegisterOperatorParameterHooks(const SPR_OperatorParameterHooks* hooks);
// The registered table (the absent rows until one is registered).
const SPR_OperatorParameterHooks& SPR_OperatorParameters(void);

// ---- the spraying room's own rows for the rooms below it: the tank gauge
// library's (QMRIII_I_Sensors.h), registered at the application's start
// (the start-up hook, before any application task runs; SPR_TankGauge.cpp).
void SPR_RegisterHooks(void);
