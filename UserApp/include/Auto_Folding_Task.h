// The boom's automatic folding: what the sequence model and the arm sensors
// use of the AUTO_FOLDING task, its settings page and its step engine.
// All of it runs in the AUTO_FOLDING task.
#pragma once

#include <stdint.h>

// ---- settings page
#define UNDEF_MODE 0xFFu // page closed
extern uint8_t AutoFolding_parameter_mode;
extern uint8_t AutoFolding_Current_page;  // 1-based
extern uint8_t AutoFolding_step_selected; // 1-based, 0 = none

// ---- the task
#define AUTO_FOLD_OPT_DISPLAY_HEIGHT_CM 0x20u      // option word 0: arm heights shown in cm
extern uint16_t AutoFolding_Teldrix_option_HydIdx; // index of TELDRIX_OUT, 0xFFFF = none

// ---- arm calibration pages: the sensor and point selections (events of
// Auto_Folding_Sensors.h)
void ArmAngle_sensor_selection_management(uint8_t event);
void ArmHeight_sensor_selection_management(uint8_t event);
void ArmAngle_point_selection_management(uint8_t event, uint8_t value);
void ArmHeight_point_selection_management(uint8_t event, uint8_t value);

// ---- step engine
#define AUTO_FOLDING_CHECK_AVAILABLE 1u
// The evaluation of one target for sensor c (0 right ...); in mode 1 a value
// other than 0 means the target can be evaluated.
uint8_t AutoFolding_check_step_element(uint8_t ID, uint8_t mode, uint8_t c);

// ---- start logic: what the step engine calls when a sequence ends
#define AUTO_FOLDING_FORCE_OFF 20u
#define AUTO_FOLDING_STATIC_STOP_FOLD_IN 31u
#define AUTO_FOLDING_STATIC_STOP_FOLD_OUT 32u
void AutoFolding_Start_event_management(uint8_t event, uint8_t value);
uint8_t AutoFolding_Start_event_static_management(uint8_t event, uint8_t value);
