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

// ---- the operator interface's layout: the work mask's object grid, the
// data masks' size and the soft key masks' occupied keys (operator room;
// the boom's features use this table too)
struct SPR_OperatorLayoutHooks {
  // 1 when the work mask's object grid holds the object. Absent: 0.
  uint8_t (*work_grid_holds)(uint16_t object);
  // 1 when the 400-pixel pool is in use, 0 the 272-pixel one. Absent: 1
  // (the display's start value, before a terminal's pools are chosen).
  uint8_t (*large_pool_in_use)(void);
  // Marks the key at `position` (1..) of the soft key mask as occupied (1)
  // or free (0) for the keys the operator places. Absent: nothing.
  void (*occupy_key)(uint16_t softkey_mask, uint8_t position, uint8_t occupied);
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

// ---- the operator interface's soft keys (operator room; the boom and its
// features use this table too)
struct SPR_OperatorKeyHooks {
  // A key of a soft key mask's table (position 1..) shown with its look
  // (1 or 2) or emptied; occupy 1 marks the position taken. Absent: nothing.
  void (*key_active)(uint16_t mask, uint8_t position, uint8_t look, uint8_t occupy);
  void (*key_inactive)(uint16_t mask, uint8_t position, uint8_t look, uint8_t occupy);
  // The parameter menus' protected keys emptied (1) or shown again (0).
  // Absent: nothing.
  void (*parameter_keys)(uint8_t restricted);
  // The speed calibration page's keys in a state (0: the calibration
  // drive ended). Absent: nothing.
  void (*speed_calibration_keys)(uint8_t state);
  // The terminal's key layout: 0 the eight-key layout, 1 or 2 the full
  // layout. Absent: 1 (the full layout, as before a terminal is known).
  uint8_t (*key_layout)(void);
};
void SPR_RegisterOperatorKeyHooks(const SPR_OperatorKeyHooks* hooks);
// The registered table (the absent rows until one is registered).
const SPR_OperatorKeyHooks& SPR_OperatorKeys(void);

// ---- the operator interface's CAN keypads, stack joystick and parameter
// tool (operator room; the boom uses this table too)
struct SPR_OperatorKeypadHooks {
  // The keypad a partner is (its index), UI_NONE when it is none. Absent:
  // UI_NONE.
  uint8_t (*keypad_of)(uint8_t partner);
  // A proprietary A global frame (8 bytes) of a keypad partner, of the
  // stack joystick. Absent: nothing (the frame is dropped).
  void (*keypad_frame)(uint8_t partner, const uint8_t* data);
  void (*joystick_frame)(uint8_t partner, const uint8_t* data);
  // The parameter tool's joystick layout in a received block (read only).
  // Absent: nothing (the layout is not taken).
  void (*joystick_layout)(uint8_t* block);
  // The parameter tool's state: 0 not connected, 1 connected, 2 its
  // joystick layout received. Absent: 0.
  uint8_t (*parameter_tool_state)(void);
};
void SPR_RegisterOperatorKeypadHooks(const SPR_OperatorKeypadHooks* hooks);
// The registered table (the absent rows until one is registered).
const SPR_OperatorKeypadHooks& SPR_OperatorKeypads(void);

// ---- the operator interface's access codes (operator room; the boom's
// features use this table too)
struct SPR_OperatorPasswordHooks {
  // 1 once the operator gave the user's code (until the display starts
  // again). Absent: 0 (locked).
  uint8_t (*user_unlocked)(void);
};
void SPR_RegisterOperatorPasswordHooks(const SPR_OperatorPasswordHooks* hooks);
// The registered table (the absent rows until one is registered).
const SPR_OperatorPasswordHooks& SPR_OperatorPassword(void);

// ---- the values the operator interface shows (operator room; the boom
// and its features use this table too)
struct SPR_OperatorValueHooks {
  // The boom's pendulum lock shown locked (1) or unlocked (0). Absent:
  // nothing.
  void (*boom_lock)(uint8_t locked);
  // The calibration pages' blue count-up and red count-down bars started
  // again. Absent: nothing.
  void (*reload_count_up)(void);
  void (*reload_count_down)(void);
  // The work mask's set rate shown again (flag 1: at once). Absent:
  // nothing.
  void (*rate_set_shown)(uint8_t flag);
  // The operator's new rate set point: marked for the task controller's
  // coupling, the process-data event raised, the spraying task woken.
  // Absent: nothing.
  void (*rate_set_by_operator)(void);
  // The section square moved to a section (index 0..). Absent: nothing.
  void (*section_square)(uint8_t index);
  // The task controller's section control shown driving or not, held or
  // not. Absent: nothing.
  void (*gps_sections_driving)(uint8_t driving, uint8_t held);
  // 1 while the boom is at its critical height (the operator's debounced
  // input, shown in the hydraulics group). Absent: 0.
  uint8_t (*boom_at_critical_height)(void);
  // The calibration pages' bars ended, set to a step (0..8). Absent:
  // nothing.
  void (*finish_count_up)(void);
  void (*finish_count_down)(void);
  void (*count_up_step)(uint8_t step);
  void (*count_down_step)(uint8_t step);
};
void SPR_RegisterOperatorValueHooks(const SPR_OperatorValueHooks* hooks);
// The registered table (the absent rows until one is registered).
const SPR_OperatorValueHooks& SPR_OperatorValues(void);

// ---- the operator interface's alarm texts and lost members' alarm
// (operator room; the boom uses this table too)
struct SPR_AlarmTextHooks {
  // The fan-too-slow alarm's text from now on (naming the fan and the
  // sections it shut; cut at the alarm's text length), written to the
  // terminal by the operator interface. Any task. Absent: nothing (the
  // alarm shows the text it has).
  void (*fan_too_slow)(const char* text);
  // A start refused for want of what a lost member carried: the member's
  // alarm shows again, as after a refused key. Any task. Absent: nothing.
  void (*lost_member_refused)(void);
  // The arm-angle alarm's text from now on (naming the arm and what its
  // angle did; cut at the alarm's text length). Any task. Absent: nothing.
  void (*arm_angle)(const char* text);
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
