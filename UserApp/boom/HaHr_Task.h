// The boom height regulation: the HAHR_task keeps up to three arms (left,
// middle, right) at a target height from their analog height sensors by
// emulating the operator's up and down keys, brings an outer arm to its
// folding height for the half folding, watches the working area for the
// spraying task, and is the link of the boom keys' chain after the
// automatic folding (UserApp/boom/HaHr_Task.cpp, docs/boom-folding.md).
#pragma once

#include <stdint.h>
#include "UI_PoolNames.h"

// ---- arms (index a: 0 left, 1 middle, 2 right)
#define HAHR_ARMS 3u
#define HAHR_LEFT_ARM 0u
#define HAHR_MIDDLE_ARM 1u
#define HAHR_RIGHT_ARM 2u
// Bits of diag.Height_management_boom_type (which arms are regulated).
#define MIDDLE_ARM_INDEX 0x01u
#define RIGHT_ARM_INDEX 0x02u
#define LEFT_ARM_INDEX 0x04u

// ---- kernel objects
#define HAHR_TIMER 25u
#define CYCLIC_HAHR_EVENT 0x0001u
#define HAHR_MESSAGE_EVENT 0x0002u
#define HAHR_ISB_EVENT 0x0004u
#define HAHR_FORCE_OFF 0x0010u // HAHR_NEW_CALIBRATION 0x0008: Auto_Folding_Sensors.h

// ---- data identifiers of the 0x46 messages (Data_ID at byte 4, value at byte 6)
#define MSG_DATA_TO_HAHR 0x46u
#define AUTO_FOLDING_STATE_FROM_AUTOFOLDING 3u
#define HEIGHT_MIDDLE_FROM_AUTOFOLDING 6u
#define HEIGHT_LEFT_FROM_AUTOFOLDING 7u
#define GPS_SELECTION_STATE 9u
#define HEIGHT_OFFSET_MIDDLE 14u
#define HEIGHT_OFFSET_LEFT 15u
// The working-area report to the spraying task (opcode 0x48, Data_ID 8).
#define HAHR_WORKING_AREA_DATA_ID 8u
// The dead zone field of the arm-height page (opcode 0x47).
#define HAHR_DEAD_ZONE_OBJECT UI_NV_HEIGHT_VALUE
// Display block group of the work mask's regulation indicator.
#define HAHR_WORKING_MASK 57u

typedef enum : uint8_t {
  HAHR_STATE_MANUAL = 1,
  HAHR_STATE_AUTO = 2,
  HAHR_STATE_SUSPENDED = 3,
  HAHR_STATE_CALIBRATION = 4,
  HAHR_STATE_HALF_FOLDING = 5,
} _HAHR_State;

typedef enum : uint8_t {
  HAHR_EVENT_INIT = 1,
  HAHR_EVENT_SK_AUTO_MANU = 2,
  HAHR_EVENT_CYCLIC = 3,
  HAHR_EVENT_FORCE_AUTO_OFF = 4,
  HAHR_AUTO_FOLDING_NEW_STATE = 5,
  HAHR_HEIGHT_CAL_NEW_STATE = 6,
  HAHR_EVENT_RESET = 7,
  HAHR_EVENT_NEW_GPS_STATE = 8,
  HAHR_EVENT_START_HF = 9,
  HAHR_EVENT_HF_TARGET_REACHED = 10,
} _HAHR_Event;

typedef enum : uint8_t {
  HAHR_IDLE_AREA = 0,
  HAHR_WORKING_AREA = 1,
  HAHR_DEFAULT_PARA = 2,
  HAHR_NO_OPTION_PARA = 3,
} _HAHR_Working_area_state;

typedef enum : uint8_t {
  HAHR_HF_NO_MOVE_STEP = 0,
  HAHR_HF_WANT_REACH_FOLDING = 1,
  HAHR_HF_FOLDING_IN_STEP = 2,
  HAHR_HF_UNDEFINED_STEP = 3,
} _HAHR_Half_Folding_step;

typedef struct {
  float height_in_cm;     // -1.0: no height
  float height_in_cm_old; // last shown on the arm-height page
  uint16_t height_sensor_value;
  uint8_t sensor_available;
  int8_t hydraulic_height_movement; // emulated key held: +1 up, -1 down
  int8_t hydraulic_fold_movement;   // +1 fold key held, -1 spare key held
  uint16_t sensor_offset;
  _HAHR_Working_area_state working_area_state;
  _HAHR_Half_Folding_step HalfFolding_state;
} _arm_height;

// ---- state of the task (written by the task only)
extern _arm_height Hahr_arm_height[HAHR_ARMS];
extern _HAHR_State Hahr_mode_state;
extern uint8_t Hahr_regulation_available, Hahr_arm_number, Hahr_default_sensor, Hahr_autofolding_state,
    Hahr_height_calibration_state, Hahr_task_initialized, Hahr_update_height, Hahr_spraying, Hahr_Force_up,
    Hahr_Force_down, Hahr_working_area, Hahr_descent_forbidden_option, Hahr_half_folding, Hahr_height_state,
    Hahr_GPS_Selection_State;
extern uint16_t Hahr_target_height[HAHR_ARMS], Hahr_non_regulation_height_mv[HAHR_ARMS];
extern float Hahr_mv_to_cm_converter[HAHR_ARMS];

void HAHR_ProcessTask(void);
uint8_t HAHR_mode_state_management(uint8_t event);
uint8_t HAHR_HF_step_management(uint8_t event, uint8_t arms);
void HAHR_Define_Working_Area(uint8_t event);
void HAHR_compute_converters(void);
void HAHR_EmulateSoftkey(uint8_t event, uint8_t key_code);
void HAHR_RedirectMessageToBoomControl(uint8_t* block);
// The operator interface's road to the task's mailbox (UI_MAILBOX_HAHR): the
// block is released when the mailbox refuses it.
void UI_RedirectMessageToDistanceControl(uint8_t* block);
// Display task: the work mask's regulation indicator (block group 57).
void HAHR_WM_update(uint8_t mode);

// The middle lift shown with the boom's reduced hydraulics (a second
// display block of BOOM_UP_MIDDLE and BOOM_DOWN_MIDDLE); no boom module
// sets it on this machine family, so it stays 0.
extern uint8_t BoomHydr_reduced_form_b;
// The boom's slope for the working mask (0 left end stop, 50 level, 100
// right end stop), computed by the hardware hook's update_hang_winkel.
extern uint16_t displayed_boom_angle_w;
extern uint8_t Height_list_should_be_init, Height_available_in_reg;
