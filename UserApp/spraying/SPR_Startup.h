// The spraying task's start-up: every stored setting it works with brought
// into its accepted range (replaced values saved) and the derived state of
// each function group, in a fixed order, before the task's first wait.
#pragma once

#include <stdint.h>

void SPR_Startup(void);

// Derived at start-up.
extern uint8_t Section_MotorValveDelay, Actuator_MotorValveDelay, Group_MotorValveDelay; // 0: no motor valves
extern uint8_t Section_DelayOn_reload[18], Section_DelayOff_reload[18];                  // 50 ms cycles
extern uint8_t TDX_Stand_Alone_mode_b;
extern uint8_t preset_SetValue_LHa_enabled; // number of preset-rate inputs (0..2)
extern float delta_display_facevalue_l_ha_f;
// The ISOBUS shortcut-button functions the machine offers.
extern uint8_t ISB_AvailableFunctions;
