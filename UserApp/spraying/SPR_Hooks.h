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

// ---- the spraying room's own rows for the rooms below it: the tank gauge
// library's (QMRIII_I_Sensors.h), registered at the application's start
// (the start-up hook, before any application task runs; SPR_TankGauge.cpp).
void SPR_RegisterHooks(void);
