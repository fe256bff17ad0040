// Spraying units, actuators and groups (UserApp/spraying/SPR_Units.cpp): the units
// below the sections with their areas, the actuator and group valves that
// open or close areas, their keys and their driving. Runs under resource 20.
#pragma once

#include <stdint.h>
#include "UI_PoolNames.h"

#define SU_MAX 18u
#define SU_AREAS 8u
typedef struct {
  uint8_t Nozzle_number;
  uint8_t Nozzle_index;
} SU_Area;
extern SU_Area SU_Areas[SU_MAX][SU_AREAS];
extern uint8_t SU_state[SU_MAX]; // bit n: area n active
// The areas of a unit that are open among those configured (a unit
// without configured areas: its open mask); 0 when the unit sprays nothing
// even while its section does (its areas held shut).
uint8_t SU_open_areas(uint8_t unit);
// The section (0-based) a unit belongs to, -1 beyond the sections' units.
int SU_section_of_unit(uint8_t unit);
extern uint8_t side_total_b;
extern uint8_t Distri_available[SU_AREAS]; // bit t: distributor type t offered on the area

void Define_SU_state(uint8_t event);
void Define_button_state(uint8_t event);
void Define_act_CB_state(uint8_t event, uint8_t button, uint16_t mask);
void Define_group_CB_state(uint8_t event, uint8_t button, uint16_t mask);
void SPR_DriveActuator(uint8_t drive, uint8_t count_100ms, uint8_t count_1s);
void SPR_DriveGroup(uint8_t drive, uint8_t count_100ms, uint8_t count_1s);
uint8_t SU_button_held(void);
extern uint32_t GPS_SU_ActiveSectionsMask; // sections with at least one open unit
void Define_actuator_fct_state(uint8_t event);

// Output functions: actuator (group) n on at ..._1_ON + 2 (n - 1), off one above.
#define ACTUATOR_1_ON 273u
#define ACTUATOR_COMMON_LINE_ON 309u
#define GROUP_1_ON 311u
#define GROUP_COMMON_LINE_ON 347u
#define ACT_FCT_FOR_SU 1087u
#define GROUP_FCT_FOR_SU 1088u
// Pages whose keys edit the regulation's choice and the conditional inputs' links.
#define MASK_SU_REGULATION UI_MASK_REGULATION_SETTINGS
#define MASK_SU_CONDITIONS UI_MASK_SENSOR_SETTINGS
extern uint32_t Act_fct_available, Group_fct_available; // bit n - 1: actuator (group) n exists
extern uint8_t Act_function_defined, Group_function_defined;
extern uint16_t Act_fct_SU_Mask[SU_MAX][SU_MAX], Group_fct_SU_Mask[SU_MAX][SU_MAX]; // [actuator][unit]: areas
extern uint32_t Actuator_CB_state, Group_CB_state;                                  // operator: bit set = closed
extern uint32_t Actuator_CondFct_state, Group_CondFct_state, Actuator_CondFct_available, Group_CondFct_available,
    Actuator_CondFct_Default_State, Group_CondFct_Default_State;
extern uint16_t Input_Conditions_fct_table[SU_MAX + 1u];
extern uint8_t SU_state_display[SU_MAX], SU_state_display_old[SU_MAX], SU_Regulation_SU_State[SU_MAX],
    US_Sensors_SU_State[SU_MAX], US_Sensors_Default_display[SU_MAX];
extern uint32_t ActiveActuator_Mask;
extern uint8_t button_switch_SU_state; // 0 none, 1 actuator page keys, 2 group page keys
uint8_t Check_act_fct_output_defined(void);
uint8_t Check_group_fct_output_defined(void);
void Check_distri_profile(void);
void Define_actuator_SU_fct_mask(void);
void Define_group_SU_fct_mask(void);
void Actuator_Group_Condfct_management(uint8_t event);
// The start-up's steps for the units (description, masks, states).
void SU_startup(void);
// The third party's actuator state as the foreign-ECU data item reports it.
extern uint32_t _3rdParty_Actuator_state;
