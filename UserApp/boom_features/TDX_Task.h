// The boom-feature flap task "TDX" (TDX_Task.cpp) and its border mode
// (TDX_BorderMode.cpp): motorised flaps on the faces of a row-crop boom,
// steered by the crosswind from the weather station on the ISOBUS, driven
// until their position sensors reach their targets; border positions, the
// outer section and the pressure limit for the rows at the field edge.
#pragma once

#include <stdint.h>

#include "ECU_Definition.h"  // WStation_PartnerId, the weather station
#include "UI_VTChangeDeps.h" // TDX_BorderMode_new_mode, TDX_Change_Flap_Selection

void TDX_ProcessTask(void); // signals user event 1 when initialised
void TDX_WS_Connection_Event(uint8_t partner, uint8_t connected);

#define TDX_MAX_FLAPS 6u
#define TDX_MAILBOX_ID 14u
#define TDX_TIMER 29u
#define TELDRIX_OUT_FCT 349u
// ---- events
#define TDX_CYCLE_EVENT 0x01u
#define TDX_MAILBOX_EVENT 0x02u
#define TDX_PDATA_EVENT 0x04u
#define TDX_SHOW_SK_EVENT 0x40u
#define TDX_HIDE_SK_EVENT 0x80u
#define TDX_EVENT_MASK 0xC7u
// ---- mailbox opcodes
#define TDX_OP_SOFTKEY 0x00u
#define TDX_OP_NUMERIC 0x47u
#define TDX_OP_SPRAYING 0x48u
#define TDX_OP_DIRECTION 0x49u
// ---- Output_Asked
#define TDX_STOP 0u
#define TDX_PLUS 1u  // towards Sensor_Out
#define TDX_MINUS 2u // towards Sensor_In
// ---- Default_Detected bits
#define TDX_FAULT_SENSOR 0x01u
#define TDX_FAULT_MOTOR 0x02u
#define TDX_SHOWN_SENSOR 0x10u
#define TDX_SHOWN_MOTOR 0x20u
// Display flags (TDX_Dpy_To_Refresh).
#define TDX_DPY_BORDER_SK 0x01u
#define TDX_DPY_BORDER_POS 0x02u
#define TDX_DPY_ROW 0x04u
#define TDX_DPY_WS_FAULT 0x08u
#define TDX_DPY_WS_STATE 0x10u
#define TDX_DPY_FLAPS 0x20u
#define TDX_DPY_BORDER_MODE 0x40u

enum _TDX_Machine_Type : uint8_t { TDX_1_ROW_MACHINE = 0, TDX_3_ROW_MACHINE = 1 };
enum _TDX_State : uint8_t {
  TDX_S_UNUSED = 0,
  TDX_S_IDLE = 1,
  TDX_S_WAIT_ACTUATORS = 2,
  TDX_S_OFF = 3,
  TDX_S_AUTO = 4,
  TDX_S_FIELD_BORDER = 5,
  TDX_S_CALIBRATION = 6,
  TDX_S_WS_DEFAULT = 7,
};
enum _TDX_WStation_State : uint8_t {
  TDX_WS_UNCONNECTED = 0,
  TDX_WS_CONNECTED = 1,
  TDX_WS_READY_TO_USED = 2,
  TDX_WS_UNDEF = 255,
};
enum _TDX_Wind_Dir : uint8_t { TDX_WIND_DIR_NULL = 0, TDX_WIND_DIR_LEFT_TO_RIGHT = 1, TDX_WIND_DIR_RIGHT_TO_LEFT = 2 };
enum _TDX_Calibration_State : uint8_t {
  TDX_CS_SINGLE_CHOICE = 0,
  TDX_CS_SINGLE_MAX = 1,
  TDX_CS_SINGLE_MIN = 2,
  TDX_CS_SINGLE_DONE = 3,
  TDX_CS_RANGE_CHOICE = 4,
  TDX_CS_RANGE_MAX = 5,
  TDX_CS_RANGE_MIN = 6,
  TDX_CS_RANGE_DONE = 7,
  TDX_CS_UNDEF = 255,
};
enum _TDX_Border_Position : uint8_t { TDX_BP_LEFT = 0, TDX_BP_RIGHT = 1, TDX_BP_UNDEF = 255 };
enum _TDX_Row_In_Work : uint8_t {
  TDX_ROW_1 = 0,
  TDX_ROW_2 = 1,
  TDX_ROW_3 = 2,
  TDX_ROW_4 = 3,
  TDX_ROW_5 = 4,
  TDX_ROW_6 = 5,
  TDX_ROW_UNDEF = 255,
};
enum _TDX_Border_mode : uint8_t {
  TDX_BM_MANUAL = 0,
  TDX_BM_AUTO_TURNING = 1,
  TDX_BM_AUTO_START_TURNING = 2,
  TDX_BM_UNDEF = 3,
};

typedef struct {
  uint16_t Plus_Fct, Minus_Fct, In_Fct;
  uint16_t LBG_Id, Failure_Cont_Id, Rect_BG_Id;
  uint16_t Sensor_In, Sensor_Out;
  uint16_t Sensor_Values_mV[6]; // [0] newest, [1]-[4] previous, [5] mean of the five
  uint8_t Target_100, Target_100_Old;
  uint8_t Face_Value_100, Face_Value_100_Old;
  uint8_t Default_Detected;
  uint8_t Watch_Dog_OOR, Watch_Dog_Target;
  uint8_t Is_Configured;
  uint8_t Output_Asked, Output_Asked_Old;
  uint8_t Output_Timer_1, Output_Timer_2;
  uint8_t Target_Reached;
  float a; // % per mV
} _TDX_Flap;

typedef struct {
  uint16_t Sensor_In, Sensor_Out;
} _TDX_Flap_Calibration;

typedef struct {
  float TDX_XWa_f; // crosswind
  uint8_t TDX_Wind_Dir;
} _TDX_Result;

typedef struct {
  float Speed[20], Direction[20]; // newest first
  uint8_t Filter_1_Size, Filter_2_Size;
  float Speed_Filter_1, Speed_Filter_2, Direction_Filter_1, Direction_Filter_2;
  _TDX_Result Results[3]; // [0] newest sample, [1] filter 1, [2] filter 2
} _TDX_Filters;

// ---- flap task state (TDX_Task.cpp)
extern uint8_t TDX_Machine_Type, TDX_Max_Face;
extern _TDX_Flap TDX_Flap[TDX_MAX_FLAPS];
extern _TDX_Flap_Calibration TDX_Flap_Calibration[TDX_MAX_FLAPS];
extern _TDX_Filters TDX_Filters;
extern uint8_t TDX_State, TDX_WStation_State, TDX_WStation_State_old;
#define TDX_WStation_PartnerId WStation_PartnerId
extern uint16_t TDX_WStation_F_Connection, TDX_WS_Watch_Dog, TDX_Wait_Actuators;
extern uint8_t TDX_WS_Data_Received, TDX_WS_Default_Com_State, TDX_WS_Teldrix_State, TDX_Restart_Auto;
extern float TDX_Yaw_f;
extern uint16_t TDX_Yaw_old;
extern uint8_t TDX_Wind_Dir;
extern uint8_t TDX_Calibration_State, TDX_Calibration_State_old, TDX_Flap_On_Stage, TDX_Manual_Ask;
extern uint16_t TDX_Timer_Calibration;
extern uint8_t TDX_Deadzone_u8;
extern float TDX_motor_alarm_factor_f;
extern uint8_t TDX_motor_alarm_counter;
extern uint8_t TDX_switch_off_automatically_outer_flap, TDX_switch_off_automatically_Left_flap,
    TDX_switch_off_automatically_Right_flap, TDX_LeftThreshold_switch_off_outer_flap,
    TDX_RightThreshold_switch_off_outer_flap;
extern float TDX_LeftArm_current_position, TDX_RightArm_current_position;
extern uint8_t TDX_CriticalHeight_option_active, TDX_CriticalHeight_old;
extern uint16_t TDX_Dpy_To_Refresh;
extern uint16_t TDX_SKM_Return_Idx, TDX_DM_Return_Idx;
extern uint8_t TDX_2nd_working_softkey_mask, TDX_lock_sk_management, TDX_test_mode_b;
// The sides the operator selected (1-based): one side, or a range from
// start to end; the flap page and the operator's side configuration page
// set them, the flap task steps within them. Bytes written whole by the
// process and display tasks, read once each by the task: no lock.
extern uint8_t Side_single_selection_idx, Side_range_selection_start_idx, Side_range_selection_end_idx;

// ---- border mode state (TDX_BorderMode.cpp)
extern uint8_t TDX_Border_Position, TDX_Row_In_Work, TDX_Row_In_Work_old, TDX_Row_Asked, TDX_State_Before_Border;
extern uint8_t TDX_Border_mode_stored, TDX_Border_mode, TDX_BorderMode_Auto_error, TDX_BorderMode_received_Auto_error,
    TDX_border_mode_first_time;
extern uint32_t TDX_border_mode_SectionMask, TDX_SectionMask;
extern uint8_t TDX_MainSprayingState, TDX_into_headland;
extern uint8_t TDX_Section_outer_should_be_switch_off, TDX_Section_outer_should_be_switch_off_if_coef_null,
    TDX_Border_mode_pressure_fct_activated;

// ---- flap task operations
// The crosswind of a vehicle heading d (degrees) in a wind of speed s from
// direction d (wind relative to the heading): the crosswind magnitude and
// its direction across the boom.
void TDX_Compute_Speed(float d, float s, float* crosswind, uint8_t* wind_dir);
// The target of every flap in AUTO for crosswind c from direction `dir`.
void TDX_Auto_Targets(float c, uint8_t dir);
void TDX_Compute_Target(void);
void TDX_Check_Sensors(void);
uint8_t TDX_Left_Flap_should_be_closed(void);
uint8_t TDX_Right_Flap_should_be_closed(void);
void TDX_define_outer_flap_threshold(void);
void TDX_define_Arm_closing_coef(void);
void TDX_Go_In_WS_Com_Default_Mode(uint8_t flag);
int8_t TDX_Ask_For_Process_Data(void);
int8_t TDX_emit_Process_Data_Request(uint16_t ddi, uint8_t value);
void TDX_to_UI_Process(float yaw);
void TDX_Mask_Manage_Display(uint8_t code);
void TDX_Clear_Flap_Faults(void);
// Sends the spraying task (mailbox 12) a block built from opcode, kind,
// four value bytes and a 32-bit word at offset 10.
void TDX_Send_To_SPR(uint8_t opcode, uint16_t kind, uint32_t value, uint32_t word);

// ---- border mode operations
void TDX_BorderMode_stored_set(void);
void TDX_BorderMode_current_set(void);
void TDX_BorderMode_set_Auto_error(void);
void TDX_Border_mode_start(uint8_t side, uint8_t key);
void TDX_Border_mode_select_boundary(uint8_t side, uint8_t key);
void TDX_Border_mode_select_row(uint8_t row, uint8_t key);
void TDX_Change_Row(void);
void TDX_Border_mode_stop(void);
void TDX_changeBordermode_Side(uint8_t kind);
void TDX_Border_mode_auto_management(uint8_t event);
void TDX_manage_section(uint8_t event);
void TDX_manage_border_mode_pressure(void);
// The border soft keys of mask 685 (key code, key event).
void TDX_Border_softkey(uint8_t code, uint8_t event);
// Border targets of the flaps in FIELD_BORDER.
void TDX_Border_Targets(void);

// ---- the display (TDX_Display.cpp; display task)
void TDX_init_sk(void);
void TDX_Update_DPY(uint8_t);
void TDX_Update_Conf_DPY(uint8_t);
