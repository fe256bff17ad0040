// What the display modules (UI_Display*.cpp and the pages) use of the other
// modules of the sprayer: the units engine's variable table entries, the
// page soft-key states, the section, nozzle and parameter pages, the boom
// pages (folding, height, sensors), the recycling panel, the tank gauge
// library's pool hooks, the keypads, and the spraying control's values the
// work mask shows. Each is defined by its owning module; the owners'
// headers are included here.
#pragma once

#include <stdint.h>
#include "SPR_FaceValues.h"
#include "SPR_Nozzles.h"
#include "SPR_PumpFan.h"
#include "SPR_Regulation.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_TcCoupling.h"
#include "SPR_Units.h"
#include "SPR_ValveDrive.h"
#include "SPR_Wind.h"
#include "RowSpacing_Task.h"
#include "ScissorPosition_Task.h"
#include "UI_VTEvent.h"
#include "WorkingPosition.h"
#include "Units.h"

#include "UI_ObjectGrids.h"
#include "UI_SoftkeyStates.h" // the pages' soft key states
#include "Auto_Folding_SettingsPage.h"
#include "HaHr_Task.h"
#include "QMRIII_I_Pages.h"
#include "SPR_RecyclingPanel.h"
#include "SPR_WorkMode.h"
#include "UI_DisplayParameterPages.h"
#include "UI_SoftkeyMasks.h"
#include "UI_UnitsPage.h"

// ---- units engine: the entries of the units variable table the display
// writes (base unit in), and the questions the tank display asks.
#define UI_UNITS_SET_RATE 0u
#define UI_UNITS_SPEED 1u
#define UI_UNITS_TANK 2u
#define UI_UNITS_AREA_TO_COVER 3u
#define UI_UNITS_DISTANCE_TO_COVER 4u
#define UI_UNITS_RATE 5u
#define UI_UNITS_PRESSURE 6u
#define UI_UNITS_FLOW 7u
#define UI_UNITS_WIND 8u
#define UI_UNITS_FAN_SPEED 9u
#define UI_UNITS_PUMP_SPEED 10u
#define UI_UNITS_PUMP_SPEED_PAGE 11u
#define UI_UNITS_HA_PER_HOUR 12u
#define UI_UNITS_TRIP_VOLUME 16u
#define UI_UNITS_TRIP_AREA 17u
#define UI_UNITS_TRIP_DISTANCE 18u
#define UI_UNITS_TRIP_TIME 19u
#define UI_UNITS_OVERALL_VOLUME 20u
#define UI_UNITS_OVERALL_AREA 21u
#define UI_UNITS_OVERALL_DISTANCE 22u
#define UI_UNITS_OVERALL_TIME 23u
#define UI_UNITS_RUNNING_TIME 24u
#define UI_UNITS_WM_AREA 29u
#define UI_UNITS_WM_VOLUME 30u
#define UI_UNITS_SET_RATE_KG 33u
#define UI_UNITS_RATE_KG 34u
#define UI_UNITS_RATE_SET 89u
#define UI_UNITS_RATE_SET_KG 104u
// the machine, filling, calibration and nozzle pages' rows
#define UI_UNITS_FILL_ADD 14u
#define UI_UNITS_TANK_CONTENTS 25u
#define UI_UNITS_PRESSURE_PAGE 35u
#define UI_UNITS_RANGE_RATE_MIN 39u
#define UI_UNITS_RANGE_RATE_MAX 40u
#define UI_UNITS_RANGE_SPEED_MIN 41u
#define UI_UNITS_RANGE_SPEED_MAX 42u
#define UI_UNITS_DIAGRAM_RATE_MIN 43u
#define UI_UNITS_DIAGRAM_RATE_MAX 44u
#define UI_UNITS_NOMINAL_FLOW 47u
#define UI_UNITS_CAL_PRESSURE 48u
#define UI_UNITS_RANGE_RATE_MIN_KG 49u
#define UI_UNITS_RANGE_RATE_MAX_KG 50u
#define UI_UNITS_DIAGRAM_RATE_MIN_KG 51u
#define UI_UNITS_DIAGRAM_RATE_MAX_KG 52u
#define UI_UNITS_WORKING_WIDTH 54u
#define UI_UNITS_TANK2_CONTENTS 72u
#define UI_UNITS_TANK3_CONTENTS 73u
#define UI_UNITS_PULSES_100M 93u
#define UI_UNITS_PUMP_SET_SPEED 99u
#define UI_UNITS_FILL_CONTENTS 106u
#define UI_UNITS_FILL_LIMIT 107u
#define UI_UNITS_LOW_PRESSURE 112u
#define UI_UNITS_HIGH_PRESSURE 113u
#define UI_UNITS_PRESSURE_SCALE_2 114u
#define UI_UNITS_NOMINAL_SPEED 115u
#define UI_UNITS_PERF_PRESSURE 116u
#define UI_UNITS_SIMULATED_SPEED 117u
#define UI_UNITS_FILL_LIMIT_2 118u
#define UI_UNITS_TRANSFER_SET 120u
#define UI_UNITS_CAL_FLOW_1 121u
#define UI_UNITS_CAL_FLOW_2 122u
#define UI_UNITS_CAL_PRESSURE_2 123u
#define UI_SUBCAT_PUMP_SPEED 34u

extern float ha_to_go_f;
extern float meters_to_go_f;
extern float facevalue_ha_h_f;
extern float displayed_l_ha_f;
extern uint8_t SRC_by_sensors_option_active;
extern uint16_t FanOutput_Idx;
extern uint8_t Selected_Tank_to_Display;
extern uint8_t Selected_Tank_to_Compute_Remainings;
// what the work mask shows, found by the display initialisation
// (UI_DisplayInit.cpp), and the shortcut button's indicator time-out
extern uint8_t tank_level_bargraph_in_the_mask;
extern uint16_t displayed_boom_angle_w;
extern uint16_t PendUnlockIdx;
extern uint8_t refresh_WM_counter;
extern uint8_t Number_Of_Softkeys;
extern uint8_t First_side_out;
extern uint8_t JoystickMask_return_Timer;
extern uint16_t Stiring_Level_Idx;
extern uint8_t actual_stiring_level;
extern uint8_t stiring_exclusive_session_enabled;
extern uint8_t stiring_exclusive_state;
extern uint8_t rinsing_exclusive_state;
extern uint16_t PressureIdx;
extern uint16_t PumpIdx;
extern uint16_t WindIdx;
extern uint16_t FanIdx;
extern uint8_t ISB_DisplayTimeout;
extern uint8_t tank2_alarm_counter;

// ---- what the soft key masks' composition (UI_SoftkeyMasks.cpp) reads:
// the actuator and group functions,
// the boost-pressure option, the automatic cleaning,
// and the speed regulation's and the TELDRIX keys' own placement.
extern uint8_t Group_function_defined;
extern uint8_t Rinseflow;
void TDX_init_sk(void);
void Hide_Show_Pnv_Mode(void);
void substitute_set_value_by_deviation(uint8_t);
void Show_hide_act_fct_button(uint8_t);
void Show_hide_group_fct_button(uint8_t);
void Update_SU_state_display(uint8_t);
void ArmAngle_update_sensor_selection_dpy(uint8_t, uint8_t);
void ArmAngle_update_dpy(uint8_t);
void ArmAngle_update_sk_selection(uint8_t);
void ArmAngle_update_point_selection_dpy(uint8_t, uint8_t);
void ArmAngle_update_point_dpy(uint8_t, uint8_t, uint8_t);
void ArmAngle_update_sensor_value_dpy(uint8_t, uint16_t, uint16_t);
void ArmHeight_update_dpy(uint8_t, uint8_t);
void ArmHeight_update_sk_selection(uint8_t);
void ArmHeight_update_point_selection_dpy(uint8_t, uint8_t, uint8_t);
void ArmHeight_update_sensor_selection_dpy(uint8_t, uint8_t, uint8_t);
void ArmHeight_update_input_field(uint8_t);
void ArmHeight_update_sensor_value_dpy(uint8_t, uint16_t, uint16_t);
void AutoFolding_WM_sk_update(uint8_t);
void AutoFolding_WM_update(uint8_t);
void AutoFolding_default_WM_update(uint8_t);
void AutoFolding_sequence_running_management_dpy(uint16_t, uint16_t);
#include "SSM_SensorTask.h" // the sensor block's routines
void VehiculeDirection_dpy_update_WM(uint8_t);
void VehiculeDirection_source_failure(uint8_t);
void TDX_Update_DPY(uint8_t);
void TDX_Update_Conf_DPY(uint8_t);
void update_Vario_section_state(uint8_t);
void Calculate_Var_PNV_Nozzle(void);
void PNV_Line_Color_Management(void);
// The machine, filling, calibration, settings and nozzle pages
// (UI_MachinePages.cpp): the page's part of every refresh.
void UI_BuildOtherPage(uint16_t mask, uint8_t first);
#include "FactoryParameters.h" // the factory page
#include "UI_ProcessKeyPad.h"  // KeyPad_drive_KeyLED
