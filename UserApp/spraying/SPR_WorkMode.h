// Work modes (UserApp/spraying/SPR_WorkMode.cpp): ten named snapshots of the machine's
// settings in one record (CL_WorkMode.h gives its stored layout), kept in a
// ring memory of the serial flash; one mode is active, its index kept in
// diag.Work_mode_index. The operator chooses a mode, confirms it, and the
// job computer loads it into `diag` and restarts.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "CL_WorkMode.h"
#include "UI_Diag.h"

// The settings a work mode holds: each member a copy of the `diag` field of
// the same name and type, in this order (1364 bytes, packed).
#define WORKMODE_SNAPSHOT_FIELDS(X)                                                                                    \
  X(ApplicationRateSet)                                                                                                \
  X(Connector_1_XOffset_f)                                                                                             \
  X(Connector_1_YOffset_f)                                                                                             \
  X(Booms_XOffset_f)                                                                                                   \
  X(Booms_MostRightYOffset_f)                                                                                          \
  X(Section_XOffset_Booms_f)                                                                                           \
  X(Height_management_1stPoint_level)                                                                                  \
  X(Height_management_2ndPoint_level)                                                                                  \
  X(Height_management_DeadZone)                                                                                        \
  X(Cond_Sensors_chain_opening_shift)                                                                                  \
  X(Cond_Sensors_chain_closing_shift)                                                                                  \
  X(Cond_Sensors_chain_dist_sens_nozzle)                                                                               \
  X(Pressure_Regulation_Spraying_Off)                                                                                  \
  X(MaxPressure_Regulation_Spraying_Off)                                                                               \
  X(max_pump_performance_f)                                                                                            \
  X(SimulatedSpeedValue_f)                                                                                             \
  X(MinWorkingSpeed)                                                                                                   \
  X(MinAutoSpeed)                                                                                                      \
  X(min_pressure_f)                                                                                                    \
  X(max_pressure_f)                                                                                                    \
  X(User_Pressure_Boost)                                                                                               \
  X(Group_options)                                                                                                     \
  X(Group_stored_state)                                                                                                \
  X(Boom_Configuration)                                                                                                \
  X(Actuator_options)                                                                                                  \
  X(Boom_options)                                                                                                      \
  X(SU_Regulation_Act_State)                                                                                           \
  X(SU_Regulation_Group_State)                                                                                         \
  X(Cond_Sensors_act_group_link)                                                                                       \
  X(Cond_Sensors_chain_opening_bit_field)                                                                              \
  X(Cond_Sensors_chain_closing_bit_field)                                                                              \
  X(Cond_Sensors_options)                                                                                              \
  X(RPanel_options)                                                                                                    \
  X(sections_perm_off_1_to_16)                                                                                         \
  X(Section_On_delay)                                                                                                  \
  X(Section_Off_delay)                                                                                                 \
  X(Height_management_1stPoint)                                                                                        \
  X(Height_management_2ndPoint)                                                                                        \
  X(machine_category)                                                                                                  \
  X(SectionMode)                                                                                                       \
  X(anz_teilbreiten_total_b_conf)                                                                                      \
  X(embedded_sections)                                                                                                 \
  X(Side_Table)                                                                                                        \
  X(sections_perm_off_17_to_24)                                                                                        \
  X(Boom_spacing_selection)                                                                                            \
  X(Height_management_boom_type)                                                                                       \
  X(Product_associated_density_index)                                                                                  \
  X(Wheel_Index)                                                                                                       \
  X(Product_lib_current)                                                                                               \
  X(Headland_RegValve_CtrlTime)                                                                                        \
  X(Spraying_config_bits)                                                                                              \
  X(Regulation_Interaction_ConfigBits)                                                                                 \
  X(JumpStart_simulated_speed_time)                                                                                    \
  X(Pressure_Config)                                                                                                   \
  X(NumberOfLiquidDensity)                                                                                             \
  X(FlowConfig)                                                                                                        \
  X(VehiculeDirection_tolerance_angle)                                                                                 \
  X(InstalledSingleNozzle)                                                                                             \
  X(ArmHeightSensor_point)                                                                                             \
  X(Side_spraying_description)                                                                                         \
  X(Height_management_options)

#define WORKMODE_SNAPSHOT_MEMBER(f) decltype(_diag::f) f;
typedef struct __attribute__((packed)) {
  WORKMODE_SNAPSHOT_FIELDS(WORKMODE_SNAPSHOT_MEMBER)
} _Work_Mode_Diag;
#undef WORKMODE_SNAPSHOT_MEMBER

// One work mode as its 1381 defined bytes read: index, name, snapshot, filler.
#define WORKMODE_NAME_LENGTH 15u
typedef struct __attribute__((packed)) {
  uint8_t Id;
  char Name[WORKMODE_NAME_LENGTH];
  _Work_Mode_Diag Work_mode_definition;
  uint8_t Work_mode_dummy;
} _Work_Mode_Content;
static_assert(sizeof(_Work_Mode_Diag) == 1364 && // not an object id: bytes
                  offsetof(_Work_Mode_Diag, RPanel_options) == 368 &&
                  offsetof(_Work_Mode_Diag, ArmHeightSensor_point) == 436 &&
                  offsetof(_Work_Mode_Diag, Side_spraying_description) == 496 &&
                  offsetof(_Work_Mode_Diag, Height_management_options) == 1360,
              "work-mode snapshot layout");
static_assert(sizeof(_Work_Mode_Content) == WORKMODE_DEFINITION_SIZE, "work-mode definition layout");

// Header of the record.
#define WORKMODE_DESCRIPTOR 17u
#define WORKMODE_VERSION 1u
#define WORKMODE_NO_INDEX 255u
#define WORKMODE_WORK_MODE_FUNCTION 1096u // hardware function WORK_MODE
// The alarm of a chosen work mode whose stored checksum fails (not loaded).
#define WORKMODE_ALARM_DAMAGED 94u
// The alarm of a work mode chosen or confirmed while the sprayer sprays
// ("Forbidden": refused, nothing loaded).
#define WORKMODE_ALARM_SPRAYING 48u

// WorkMode_management events.
#define WORKMODE_EVENT_CYCLIC 2u
#define WORKMODE_EVENT_CHOOSE 3u
#define WORKMODE_EVENT_STORE 6u
#define WORKMODE_EVENT_CONFIRM 7u
#define WORKMODE_EVENT_CANCEL 8u

extern int32_t WorkMode_rb_size;
extern uint8_t WorkMode_Fct_available, WorkMode_index_active, WorkMode_index_to_valid, WorkMode_selection_timeout,
    WorkMode_stored, WorkMode_record_valid, WorkMode_dpy_to_init, WorkMode_should_display_rename_window;
extern uint8_t WorkMode_reset_ECU_because_of_work_mode;
// The work-mode page's lines (object pointers) and what they show.
#define WORKMODE_PARAMETER_LINES 5u
extern uint8_t WorkMode_Settings_Page_is_ready;
extern uint16_t WorkMode_Parameter_list[WORKMODE_PARAMETER_LINES];
// 0 until the machine parameters mask was filled once since the display's
// initialisation (which clears it).
extern uint8_t Parameter_Page_is_ready;

uint8_t WorkMode_Init(void); // 1 when usable
uint16_t WorkMode_Create_All(void);
void WorkMode_create_one(uint8_t index, uint8_t update_record_checksum, uint8_t keep_name);
uint8_t WorkMode_load(uint8_t index); // 1 loaded; 0 refused (index above 9 or its checksum fails)
uint8_t WorkMode_Init_Ring_Buffer(void);
uint8_t WorkMode_give_index(void);
uint8_t WorkMode_is_available(void);
uint8_t WorkMode_mode_is_valid(uint8_t index); // the mode's own checksum matches
void WorkMode_management(uint8_t event, uint8_t value);
void WorkMode_update_display_element(uint8_t code);
void WorkMode_dpy_update(uint8_t code);
// Fills the machine parameters mask at its display: its lines, the service
// identifiers, the work-mode list, the option-dependent objects (the first
// time) and the option values.
void WorkMode_update_parameters_mask(void);
// The mask's values (speeds, pressures, tank, flowmeters, row spacings, pump
// speed, densities), due after WorkMode_update_parameters_mask: written by
// the next refresh of the mask.
void WorkMode_parameters_mask_values(void);
// The operator's new name for the active mode (`length` characters, at most 15 taken).
void WorkMode_rename(const uint8_t* text, uint8_t length);
// 1 while a work-mode change asks for a restart, else 0.
uint8_t Should_Restart_ECU(void);
// Restarts the computer after 100 ms when a work-mode change asks for it.
void Restart_ECU(void);
