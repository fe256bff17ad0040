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

// ---- the machine's options the application's start-up takes from the
// settings (the process task, before the application tasks run)
extern uint8_t CWS_Mode, New_Work_State_DDI, DDOP_with_2nd_Connector, DDOP_with_nozzles_as_unit, Full_AEF_Compliant_PCS;
extern uint8_t pnv_mode, Section_Operation_required, reset_virgin_counters;
// The injection units' state (their partner messages).
typedef struct {
  uint8_t Connection_Status, Connection_Status_old, Internal_Status, Internal_Status_old, Injector_Readiness_report,
      Injector_Pump_report, Pump_Status, Pump_Status_old, Pump_msg_timeout;
} _Injection_Unit_State;
extern _Injection_Unit_State Injection_Units_state_table[4];
