// Vehicle direction and row/headland detection (VehiculeDirection.cpp): the
// heading from the tractor's vehicle direction/speed message, a heading
// sensor on a frequency input or the weather station of the boom-feature
// task, picked by the operator's source choice (or by priority bus,
// station, input); while spraying, the row direction and the headland
// turn; the tractor's navigation speed for the speed computation.
#pragma once

#include <stdint.h>

#include "UI_CyclicDeps.h"   // VehiculeDirection_computation_from_input, _from_ws
#include "UI_PoolNames.h"    // VD_OBJ_*
#include "UI_VTChangeDeps.h" // VehiculeDirection_new_source

// ---- heading sources (operator's choice 0..4)
enum _VehiculeDirection_Source : uint8_t {
  FROM_NONE = 0,
  FROM_AUTO = 1,
  FROM_CAN = 2,
  FROM_SENSOR = 3,
  FROM_WS = 4,
  MAX_AVAILABLE_CHOICE = 5,
  FROM_UNDEFINED = 255,
};
// ---- detection states
enum _VehiculeDirection_state : uint8_t {
  AVAILABLE_STATE = 1,
  START_FIELD_STATE = 2,
  INTO_THE_ROW = 3,
  INTO_THE_HEADLAND = 4,
  NOT_YET_IN_THE_ROW = 5,
  UNDEFINED = 255,
};
// ---- events of VehiculeDirection_management
#define VD_INIT_EVENT 1u
#define VD_SPRAYING_KEY_EVENT 3u
#define VD_NEW_DIRECTION 2u
#define VD_START_WORK 3u
#define VD_IN_THE_FIELD_EVENT 4u
#define VD_END_OF_WORK 5u
#define VD_TOGGLE_WORK_STATE 6u
#define VD_MAX_SPEED_REACHED 7u
#define VD_CYCLIC_EVENT 8u
#define VD_EVENT_INIT_DISPLAY 9u

#define VD_HEADING_NONE (-1.0f)
#define VD_HEADING_UNKNOWN 500.0f
#define VD_NO_REFERENCE 0xFFFFu
#define VD_TOP_SPEED_CYCLES 30u // 100-ms cycles above the top speed that reset the detection

// Headings in degrees (-1 none, 500 not yet known).
extern float VehiculeDirection, VehiculeDirection_from_can, VehiculeDirection_from_input,
    VehiculeDirection_from_input_without_filter, VehiculeDirection_from_ws;
extern float VehiculeDirection_Speed_km_h_from_can;
extern uint16_t VehiculeDirection_Speed_m_s_factor_1000_from_can; // 0xFFFF none
extern uint8_t VehiculeDirection_Source, VehiculeDirection_Source_UserChoice,
    VehiculeDirection_Source_UserChoice_available, VehiculeDirection_state;
extern uint16_t VehiculeDirection_Ref, VehiculeDirection_Ref_min, VehiculeDirection_Ref_max;
extern int8_t VehiculeDirection_offset_ref;
extern uint16_t VehiculeDirection_Cap0, VehiculeDirection_Cap0_ref, VehiculeDirection_next_Cap0;
extern float VehiculeDirection_distance_traveled_m_f;
extern uint8_t VehiculeDirection_MinSpeed_active, VehiculeDirection_MaxSpeed_active;
extern uint16_t VehiculeDirection_HydIdx, VehiculeDirection_Teldrix_option_Idx;
extern uint8_t VehiculeDirection_default, VehiculeDirection_default_old, VehiculeDirection_display_option;
extern float VehiculeDirection_input_filter_table[3];

void VehiculeDirection_init(void);
void VehiculeDirection_init_state(void);
void VehiculeDirection_management(uint8_t event);
uint8_t VehiculeDirection_is_VDS_speed_available(void);
uint16_t VehiculeDirection_get_VDS_speed(void); // mm/s
extern uint8_t VehiculeDirection_MaxSpeed_counter;
void VehiculeDirection_computation(void);
// The top-speed check of the 100-ms cycle: counts the cycles above the top
// speed and resets the detection at VD_TOP_SPEED_CYCLES.
void VehiculeDirection_check_top_speed(void);
// h in window coordinates for a window shifted by `offset`.
float VehiculeDirection_linear_direction(int8_t offset, float tolerance, float h);
// The work mask's indicator: entries of the driving direction's block group
// and the objects they show (in the pool's indicator 1066).
#define VD_BLOCK_ROW 0u
#define VD_BLOCK_HEADLAND 1u
#define VD_BLOCK_NEUTRAL 2u
#define VD_BLOCK_SOURCE_LOST 3u
#define VD_OBJ_ROW UI_OBJ_DRIVING_DIRECTION_ROW
#define VD_OBJ_HEADLAND UI_OBJ_DRIVING_DIRECTION_HEADLAND
#define VD_OBJ_NEUTRAL UI_OBJ_DRIVING_DIRECTION_NEUTRAL
#define VD_OBJ_SOURCE_LOST UI_OBJ_DRIVING_DIRECTION_SOURCE_LOST
void VehiculeDirection_display_init(void);
void VehiculeDirection_init_dpy(void);

// ---- the source failure shown
void VehiculeDirection_dpy_update_WM(uint8_t);
void VehiculeDirection_source_failure(uint8_t);
