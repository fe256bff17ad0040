// The sprayer's side of the display task: the working set's definition
// (pool sources, start mask, block groups, alarm masks and local alarms),
// the choice and scaling of the pool parts for a terminal and the version
// label they are stored under (UI_Display.cpp); the block groups' refresh,
// the application's block commands and value reports, the section and
// section-condition drawings and the working-information layer
// (UI_DisplayBlocks.cpp); the refresh of the shown page every display cycle
// (UI_DisplayUpdate.cpp); the working mask's values, the counters page and
// the dials (UI_DisplayValues.cpp). The display task calls them through the
// hooks of UI_DisplayHooks.cpp. Object identifiers are those of the pool
// descriptions in UserApp/pools/ (UI_PoolObjects.h).
#pragma once

#include <stdint.h>

#include "UI_MaskBlocks.h"
#include "UI_PoolObjects.h"

// ---- masks of the sprayer's main pool
#define UI_WORKING_SET_OBJECT 0u
#define UI_STARTUP_MASK UI_MASK_START
#define UI_WORK_MASK UI_MASK_WORK
#define UI_WORK_SOFTKEY_MASK UI_SKM_WORK_MAIN

// ---- definition, pools and notifications (UI_Display.cpp; display task,
// pool service)
#define UI_POOL_SIZE_LARGE 400u
#define UI_POOL_SIZE_SMALL 272u
#define UI_LOCAL_ALARM_COUNT 138u
// Operator alarms of the bus's other nodes: the terminal dropped the
// sprayer's working set while it sprayed; another node keeps claiming the
// sprayer's address; a task controller's value refused; a terminal that did
// not answer (the text names what and what comes next).
#define ALARM_TERMINAL_DROPPED 124u
#define ALARM_ADDRESS_CONTESTED 125u
#define ALARM_TC_VALUE_REFUSED 126u
#define ALARM_TERMINAL_UNANSWERED 127u
// The main pool's part-number label; its first 5 characters name the parts
// that belong to it ("NB72Q" + "X1" ... "X9").
#define UI_MAIN_POOL_LABEL "NB72QKT"
// The machine customer code whose auxiliary pool is "AUXKTXA" (two
// characters, high byte first).
#define UI_AUX_CUSTOMER_CODE 0x4B54u // "KT"
// Bit of diag.FixedCfg.Iso_Options that refuses the 400-pixel pool.
#define UI_ISO_OPTION_NO_400 0x80u

// The serial-flash places of the pool containers, in search order.
extern const uint8_t* const OPLocations[4];
extern uint8_t Pool_400_400, Pool_8_Softkeys, Pool_12_Softkeys, UI_InitDisplayOK;
// The block groups' numbers and state tables: UI_MaskBlocks.h.

// The answer of UI_DefineMasksAndAlarms: pools, masks, block groups, alarms.
void UI_DefineWorkingSet(void);
void UI_InitializeDefaultPoolstate(void);
// The answer of UI_ValidateAdditionalObjectPool: 1 when the part is wanted.
uint8_t UI_ValidatePoolLabel(uint16_t index, const char* label);
// The answer of UI_DefineObjectPoolScalingTables.
void UI_DefinePoolScaling(uint16_t index, const char* label);
// Rewrites the 7-character version label in place: the first 3 characters
// and the terminal's and machine's CRC as 4 lower-case hex digits.
void ChangeObjectPoolName(char* label);
uint8_t UI_DisplayNotification(uint8_t event);
void UI_CommunicationState(uint8_t state);
uint8_t UI_PartnerMayChangeActiveMask(uint8_t partner, uint16_t mask);
// The display is ready: the work data mask and its soft-key mask are asked for.
void UI_RequestWorkMasks(void);

// ---- display initialisation (UI_DisplayInit.cpp; display task)
#define UI_WELCOME_MASK UI_MASK_MACHINE_PARAMETERS
#define UI_WELCOME_SOFTKEY_MASK UI_SKM_WELCOME
extern uint8_t DataMask_PoolSize;      // 1: the 400-pixel pool is in use
extern uint8_t UI_RegulationModeShown; // the regulation-mode part of the work mask is shown
extern uint8_t UI_AlarmStopKeyShown;   // the alarm masks' stop key is on their keys (0xFF: not known)
// The answer of UI_ProcessDisplayNotificationEvent's ready state: brings
// the pages, the object grid and the soft key masks into the machine's
// state and asks for the start mask; 1 when done.
uint8_t InitializeDisplay(void);
// 1 shows the regulation-mode part of the work mask, 0 hides it, 255
// refreshes it when shown.
void Init_RegulationMode_mask(uint8_t mode);
// The key layout (Number_Of_Softkeys) for a terminal's physical soft keys.
uint8_t UI_KeyLayoutForTerminal(uint8_t physical_softkeys);
// Waits while the commands handed to the terminal client fill its memory
// (called between the commands of a page built at once).
void UI_PaceTerminalCommands(void);

// ---- block lists (UI_DisplayBlocks.cpp; display task); the groups' sizes,
// state tables and numbers and UI_RequestBlock are the mailbox of
// UI_MaskBlocks.h
#define UI_AUTOFOLDING_PAUSE_BLOCK 57u // the work mask folding cell's pause mark
// Application block message (the display task's 20-byte message).
#define UI_BLOCK_OPCODE 0x30u
#define UI_BLOCK_METHOD_COMMAND 1u
#define UI_BLOCK_METHOD_VALUE 4u
#define UI_BLOCK_CMD_FIRST 35u // '#'
#define UI_BLOCK_CMD_LAST 61u  // '='
// Block events of a show/hide request.
#define UI_BLOCK_SHOW 16u
#define UI_BLOCK_HIDE 1u

extern uint16_t WorkMaskBlock_List[UI_HYDRAULICS_BLOCKS], CountersMaskBlock_List[UI_COUNTERS_BLOCKS];
extern uint16_t DfmMaskBlock_List[UI_DFM_BLOCKS], MultiNozzleMaskBlock_List[UI_MULTINOZZLE_BLOCKS],
    WorkingInfoMaskBlock_List[UI_WORKINGINFO_BLOCKS], GlobalMaskBlock_List[UI_GLOBAL_BLOCKS],
    BoomSlantPotiMaskBlock_List[UI_BOOMSLANT_BLOCKS], FlappingMaskBlock_List[UI_FLAPPING_BLOCKS],
    AutoFoldingMaskBlock_List[UI_AUTOFOLDING_BLOCKS], SensorsMaskBlock_List[UI_SENSORS_BLOCKS],
    VehiculeDirectionMaskBlock_List[UI_VEHICULEDIR_BLOCKS], ScissorMaskBlock_List[UI_SCISSOR_BLOCKS],
    RowMaskBlock_List[UI_ROW_BLOCKS];

// Fills the object lists of the groups (the pool's block objects).
void UI_BuildWorkMaskBlockLists(void);
void ProcessGlobalMaskBlocks(void);
void ProcessWorkMaskBlocks(void);
void ProcessLayersBlocks(void);
void ProcessCountersMaskBlocks(void);
void ProcessDfmMaskBlocks(void);
void ProcessFlappingMaskBlocks(void);
void ProcessMultiNozzleBlocks(void);
void ProcessAutoFoldingMaskBlocks(void);
void ProcessBoomSlantPotiMaskBlocks(void);
void ProcessRowMaskBlocks(void);
void ProcessScissorMaskBlocks(void);
void ProcessSensorsMaskBlocks(void);
void ProcessVehiculeDirectionMaskBlocks(void);
// The answer of UI_ProcessBlockListMessage: 1 when the display should be
// refreshed at once.
uint8_t UI_HandleBlockListMessage(const uint8_t* message);
// Section drawing: two bytes per section (new, shown); low 4 bits the
// state, bit 4 locked off, bit 5 locked on.
#define UI_MAX_SECTIONS 18u
extern uint8_t SectionDisplayState_Table[UI_MAX_SECTIONS][2];
extern uint8_t Sections_FoldSegment_Condition_old[UI_MAX_SECTIONS];
extern uint8_t Section_Condition_state_old;
extern uint8_t side_width_element[9][2];
extern uint8_t WorkingInfoLayerVisible, l_layer_old;
// The new section display states from the spraying control's section
// masks (UI_SectionDisplay.cpp); with p_StateEvent not 0 only the copy of
// the spraying control's state.
void SectionsStateUpdate(uint8_t p_StateEvent);
uint8_t ProcessSectionsBlocks(void);
uint8_t ProcessSectionsConditions(void);
void ToggleLayersBlocks(uint8_t mode);

// ---- display update (UI_DisplayUpdate.cpp; display task)
#define UI_ISB_LIST_SIZE 8u
extern uint8_t working_mask_counter, SprayerActive;
extern uint16_t main_menus_return_to_SM;
extern uint8_t extern_set_value_control_old;
extern uint8_t ISB_DeactivatedFunctions_old, ISB_DeactivatedFunctions_idx, ISB_DisplayTimeout_old;
extern uint8_t tank1_level_alarm_old, tank2_level_alarm_old;
extern uint8_t wind_tunnel_angle_old_b, stiring_level_old_b, stiring_exclusive_state_old, rinsing_exclusive_state_old;
extern uint8_t Counters_Page_is_ready, CountersPage_offset, Page_Index_Counters, Max_Page_Index_Counters;
// The answer of UI_ProcessDisplayUpdateEvent (always 1).
uint8_t UI_DisplayUpdate(uint16_t mask, uint16_t softkey_mask, uint8_t first);

// ---- settings and service pages (UI_DisplayPages.cpp; display task)
extern uint8_t Units_Settings_Page_is_ready, ISO_Menu_Page_is_ready, ISO_Settings_Page_is_ready,
    Aux_Settings_Page_is_ready, ISB_Settings_Page_is_ready, Diagnose_Page_is_ready, ConfigurationFile_Page_is_ready,
    HardwareDiag_Page_is_ready, MemoryDiag_Page_is_ready, FactorySettings_Page_is_ready,
    Menu_Optimization_Page_is_ready;
extern uint8_t Page_Index_ISO_Menu, Page_Index_ISO_Settings, Page_Index_ISB_Settings, Number_of_ISB_old;
// The shortcut-button settings' page builder (UI_IsbSettings.cpp): mode 0
// builds its five lines (0xFFFF empty) once, mode 1 shows them.
extern uint16_t ISB_Settings_Parameter_list[5];
void ManageISBSettingsParametersDisplay(uint8_t mode);
// The mask-specific part of the refresh for the units, ISO, auxiliary, ISB,
// diagnostic, factory-settings and optimisation pages; 0 for another mask.
uint8_t UI_ServicePageUpdate(uint16_t mask, uint8_t first);

// ---- working-mask values and counters (UI_DisplayValues.cpp; display
// task, the dial setters and update_ApplicationRateSet also in the spraying
// task and the value entry)
extern uint16_t FanSpeedRateOld_w, foam_pressure_old_w, set_value_deviation_old, poti_angle_old, Countdown_Value_old,
    Countup_Value_old;
extern uint8_t tank_level_bargraph_old, current_volume_up_to_filling_limit_old;
extern uint8_t bin_contents_displayed_defined;
extern float bin_contents_resolution_f, bin_contents_hysteresis_f, bin_contents_hysteresis_deviation_f, l_rounded_vol;
typedef struct {
  uint8_t Digits_value[5];
  uint8_t Dot_position;
} _Bin_value_in_digits;
extern _Bin_value_in_digits Bin_value_in_digits;
extern uint16_t Countdown_Value, Countup_Value;
extern uint8_t alternate_display_step;

void DisplayActualSpeed(uint8_t force);
void DisplayActualSurfaceToCover(uint8_t force);
void DisplayActualDistanceToCover(uint8_t force);
void DisplayActualPressure(uint8_t force);
void DisplayActualPerformanceLMin(uint8_t force);
void DisplayActualWindSpeed(uint8_t force);
void DisplayActualPerformanceHaPerHour(uint8_t force);
void DisplayActualFoamPressure(uint8_t force);
void DisplaySetvalueDeviation(uint8_t force);
void DisplayActualFanRate(uint8_t force);
void DisplayActualFaceValue(uint8_t force);
void DisplayActualSetValue(uint8_t force);
void DisplayActualPumpSpeed(uint8_t force);
void DisplayActualFanSpeed(uint8_t force);
void DisplayActualTankLevel(uint8_t force);
void update_ApplicationRateSet(uint8_t flag);
void update_slope_angle_display(uint8_t force);
void update_2Stepfilling_display(void);
void update_Seven_segments_value(uint8_t mode);
void update_bin_contents_digits(float value, uint8_t decimals);
void update_tank_level_in_bargraph(void);
void reload_redcountdown(void);
void reload_bluecountup(void);
void finish_redcountdown(void);
void finish_bluecountup(void);
void setvalue_redcountdown(uint8_t step);
void setvalue_bluecountup(uint8_t step);
void display_red_countdown(void);
void display_blue_countup(void);
void display_boom_lock(uint8_t locked);
void Display_alternate_reso(void);
void Display_selected_tank_to_display(void);
void Display_selected_tank_to_compute_remainings(void);
// The trip counter values shown: 0 volume, 1 area, 2 distance, 3 time.
float UI_ShownTripCounter(uint8_t which);
void CounterMask_Manage_Display(void);
void CounterMask_offset_management(uint8_t direction);
// The counters page (data mask 14005), first display or every call.
void CountersPage_Update(uint8_t first);

// ---- what the display initialisation found on the work mask (UI_DisplayInit.cpp)
extern uint8_t tank_level_bargraph_in_the_mask;
extern uint8_t refresh_WM_counter;
extern uint8_t First_side_out;
extern uint8_t ISB_DisplayTimeout;
// The display's start-up options (UI_DisplayInit.cpp).
extern uint8_t boom_type_b, Force_8sk_Softkeys, WelcomeMask_option, washing_partner_init_counter;
