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

// ---- the operator interface's alarm texts and lost members' alarm
// (operator room)
struct SPR_AlarmTextHooks {
  // The fan-too-slow alarm's text from now on (naming the fan and the
  // sections it shut; cut at the alarm's text length), written to the
  // terminal by the operator interface. Any task. Absent: nothing (the
  // alarm shows the text it has).
  void (*fan_too_slow)(const char* text);
  // A start refused for want of what a lost member carried: the member's
  // alarm shows again, as after a refused key. Any task. Absent: nothing.
  void (*lost_member_refused)(void);
};
void SPR_RegisterAlarmTextHooks(const SPR_AlarmTextHooks* hooks);
// The registered table (the absent rows until one is registered).
const SPR_AlarmTextHooks& SPR_AlarmTexts(void);

// ---- the operator's names shown on the pages (operator room)
struct SPR_OperatorNameHooks {
  // The stored product names, row-spacing names and user nozzle names
  // shown on the machine's pages, and the name of the density in use shown
  // (the selected product's, else the stored slot's): terminal commands
  // from the caller's task. Absent: nothing (the pages keep what they show).
  void (*show_product_names)(void);
  void (*show_row_spacing_names)(void);
  void (*show_nozzle_names)(void);
  void (*show_density_name)(void);
};
void SPR_RegisterOperatorNameHooks(const SPR_OperatorNameHooks* hooks);
// The registered table (the absent rows until one is registered).
const SPR_OperatorNameHooks& SPR_OperatorNames(void);

// ---- the spraying room's own rows for the rooms below it: the tank gauge
// library's (QMRIII_I_Sensors.h), registered at the application's start
// (the start-up hook, before any application task runs; SPR_TankGauge.cpp).
void SPR_RegisterHooks(void);
