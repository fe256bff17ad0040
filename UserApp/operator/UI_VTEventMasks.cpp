// The soft key table: every key of the soft key masks 601..698 that does
// something is one row {mask, key code or range, condition, action, the
// function, page or owning task's mailbox}, read after the dispatch's entry
// filters (UI_VTEvent.cpp). The action vocabulary: a task takes the block
// (TASK), a boom function through the boom chain (HYD) or straight to the
// hardware task (HW), a selector else a boom function (SEL), a folding
// function interlocked by the transport sensors (GUARDED), the navigation
// of a group (NAV, NAV_ADD, NAV_FOLD), a page with its access check (GO),
// a dropped key (DROP) or one function of its own (CALL, below the table).
// A key that no row takes is released; a new page's keys are added as rows.
// Every path consumes the block exactly once. Context: the process task
// only (the sensor settings' shown page too); no lock is taken: settings
// are saved through the settings record's save operations.
#include <string.h>

#include "CL_Alarm.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Service.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "FactoryParameters.h"
#include "SPR_TcCoupling.h"
#include "SPR_Units.h"
#include "SSM_SensorTask.h"
#include "RowSpacing_Task.h"
#include "SPR_Functions.h"
#include "SPR_Rotation.h"
#include "SPR_RpmRegulation.h"
#include "ScissorPosition_Task.h"
#include "SPR_Inputs.h"
#include "SPR_Messages.h"
#include "SPR_Nozzles.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_SprayingControl.h"
#include "SprayingCondition_analog.h"
#include "Units.h"
#include "WorkingPosition.h"
#include "SPR_Rinsing.h"
#include "SPR_Session.h"
#include "SPR_SingleNozzle.h"
#include "SPR_Speed.h"
#include "SPR_Startup.h"
#include "SPR_Tank.h"
#include "SPR_Task.h"
#include "SPR_ValveDrive.h"
#include "SPR_WorkMode.h"
#include "TDX_Task.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_SettingsLists.h"
#include "UI_SoftkeyStates.h"
#include "UI_SoftkeyMasks.h"
#include "UI_MachinePages.h"
#include "UI_UnitsPage.h"
#include "UI_VTChangeDeps.h"
#include "UI_DisplayParameterPages.h"
#include "UI_DisplayParameters.h"
#include "UI_Functions.h"
#include "UI_Hardware.h"
#include "UI_HwFunctions.h"
#include "UI_PoolObjects.h"
#include "UI_Process.h"
#include "UI_ProcessCyclic.h"
#include "Auto_Folding_Sensors.h"
#include "Auto_Folding_Task.h"
#include "CL_VtServices.h"
#include "UI_VTChange.h"
#include "UI_VTEvent.h"
#include "UI_VTEventDeps.h"
#include "UI_VTEventPages.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "UI_None.h"
#include <stdint.h>

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint8_t kBlockSimulatedSpeed = 47; // global block: the speed is simulated

void release(uint8_t* block) { k_mem_fb_release_s(&MSG_POOL, block); }
_Iso_key_message& key_of(uint8_t* block) { return reinterpret_cast<_app_message*>(block)->msg.Iso_key_message; }
bool begin_of(uint8_t* block) { return key_of(block).event == KEY_BEGIN; }
bool configured(uint16_t id) { return HW_IsFunctionConfigured(id) != kNone; }
bool out_configured(uint16_t id) { return HW_IsOutFunctionConfigured(id) != kNone; }
void to_hardware(uint8_t* block) { (void)PROC_RedirectMessageToHardware(block); }
void to_hardware(uint8_t* block, uint16_t id) {
  key_of(block).HydId = id;
  to_hardware(block);
}
// Drops the block; 0 = no refresh.
uint8_t drop(uint8_t* block) {
  release(block);
  return 0;
}
// Counts the holds of a navigation-type key: 0 at the begin, +1 per hold.
void count_holds(uint8_t event) {
  if (event == KEY_BEGIN)
    navigation_key_hold = 0;
  else if (event == KEY_HOLD && navigation_key_hold < UINT8_MAX)
    ++navigation_key_hold;
}
void signal_sprayer(uint16_t event) {
  if (SPR_Slot != UI_NONE) (void)K_Event_Signal(0, SPR_Slot, event);
}
bool on_work_mask() { return DISP_GetDisplayMask() == UI_MASK_WORK; }
void remember_menu_return() {
  main_menus_return_to_DM = DISP_GetDisplayMask();
  main_menus_return_to_SM = DISP_GetSoftkeyMask();
}
// Shows a page; 1 = refresh.
uint8_t go(uint16_t data_mask, uint16_t softkey_mask) {
  DISP_SetDisplayMask(data_mask);
  DISP_SetSoftkeyMask(softkey_mask);
  return 1;
}

// ---- the vocabulary of the table

enum Act : uint8_t {
  TASK,     // the owning task's mailbox (f) takes the block
  HYD,      // f through the boom chain
  HW,       // f straight to the hardware task
  SEL,      // selector alt when configured, else HYD(f)
  GUARDED,  // HYD(f) interlocked by the transport sensors (side), after selector alt when configured
  NAV,      // Select_NextSkm(event, f, 1, 1)
  NAV_ADD,  // Navigate_or_Leave_AddMask(event, f)
  NAV_FOLD, // Navigate_or_Leave_FoldMask(event, f)
  GO,       // data mask f, soft key mask alt, with the access check pw
  DROP,     // the key is released
  CALL,     // the row's own function
};
// Row flags.
constexpr uint8_t PRESS = 0x01;     // acts on KEY_BEGIN only
constexpr uint8_t B5 = 0x02;        // boom type at least 5
constexpr uint8_t B7 = 0x04;        // boom type at least 7
constexpr uint8_t NOT_ZK_B2 = 0x08; // not for customer ZK with the second tank control
constexpr uint8_t NOT_ZW_B3 = 0x10; // not for customer ZW with the third tank control
// The transport sensors of a guarded folding function.
enum Side : uint8_t { LEFT = 1, RIGHT = 2, BOTH = 3 };
// The mailboxes of the tasks that take keys.
constexpr uint16_t SPR = UI_MAILBOX_SPRAYER, AUTO_FOLDING = UI_MAILBOX_AUTO_FOLDING, TDX = UI_MAILBOX_TDX,
                   HAHR = UI_MAILBOX_HAHR, ROW = UI_MAILBOX_ROW;
// The access check of a protected page: area index << 4 | bit, NP none.
constexpr uint8_t NP = 0xFF;
constexpr uint8_t PW(uint8_t area, uint8_t bit) { return uint8_t(area << 4 | bit); }

struct Row {
  uint16_t mask;
  uint8_t first, last; // key codes
  Act act;
  uint8_t flags;
  uint16_t f, alt;
  uint8_t pw;                      // GO: the access check; GUARDED: the side
  bool (*when)();                  // the row applies only when this holds (null: always)
  uint8_t (*call)(uint8_t* block); // CALL: consumes the block, 1 = refresh
};

constexpr Row task(uint16_t mask, uint8_t first, uint8_t last, uint16_t mailbox, uint8_t flags = 0) {
  return {mask, first, last, TASK, flags, mailbox, 0, NP, nullptr, nullptr};
}
constexpr Row hyd(uint16_t mask, uint8_t key, uint16_t f, uint8_t flags = 0) {
  return {mask, key, key, HYD, flags, f, 0, NP, nullptr, nullptr};
}
constexpr Row hw(uint16_t mask, uint8_t key, uint16_t f, uint8_t flags = 0) {
  return {mask, key, key, HW, flags, f, 0, NP, nullptr, nullptr};
}
constexpr Row sel(uint16_t mask, uint8_t key, uint16_t f, uint16_t selector, uint8_t flags = 0) {
  return {mask, key, key, SEL, flags, f, selector, NP, nullptr, nullptr};
}
constexpr Row guarded(uint16_t mask, uint8_t key, uint16_t f, Side side, uint16_t selector = 0) {
  return {mask, key, key, GUARDED, 0, f, selector, side, nullptr, nullptr};
}
constexpr Row nav(Act how, uint16_t mask, uint8_t key, uint8_t group) {
  return {mask, key, key, how, 0, group, 0, NP, nullptr, nullptr};
}
constexpr Row page(uint16_t mask, uint8_t key, uint16_t data_mask, uint16_t softkey_mask, uint8_t pw = NP) {
  return {mask, key, key, GO, PRESS, data_mask, softkey_mask, pw, nullptr, nullptr};
}
constexpr Row dropped(uint16_t mask, uint8_t key) { return {mask, key, key, DROP, 0, 0, 0, NP, nullptr, nullptr}; }
constexpr Row call(uint16_t mask, uint8_t first, uint8_t last, uint8_t (*fn)(uint8_t*), uint8_t flags = 0) {
  return {mask, first, last, CALL, flags, 0, 0, NP, nullptr, fn};
}
// The row applies only while `when` holds; otherwise the next rows are read.
constexpr Row only_if(Row r, bool (*when)()) {
  r.when = when;
  return r;
}

// ---- the conditions of rows

bool info_configured() { return configured(UI_INFO); }
bool on_diagnostics_page() { return DISP_GetDisplayMask() == UI_MASK_DIAGNOSTICS; }
bool several_working_masks() { return several_working_mask != 0; }
bool height_option() { return diag.Height_management_options.bits.HaHr != 0; }
bool direction_key_option() { return (diag.VehiculeDirection_options & 0x8000u) != 0; }
bool filter_cleaning() { return Filter_Cleaning_HydIdx != kNone; }
bool bin_stirring() { return BinStiring_HydIdx != kNone; }
bool air_emptying() { return !(SPR_CustomerCode() == CUSTOMER_ZK && Brim_Lock_II) && configured(hwf::AIR_EMPTYING); }
bool fresh_water() { return FreshWaterIdx != kNone && !(SPR_CustomerCode() == CUSTOMER_ZW && diag.Brim_Lock_III); }
bool exclusive_rinsing() { return Rinsing_Exclus_HydIdx != kNone; }
bool second_pump() { return Spraying2ndPump_Idx != kNone; }
bool speed_calibration_open() { return !kalibrierung_dfm1_bool; }
bool sections_page_open() { return Section_Operation_required != 0; }
bool nozzle_page_open() { return show_nozzle_mask != 0; }
bool geometry_page_open() { return !TDX_Stand_Alone_mode_b; }
bool without_nozzle_combinations() { return !(diag.Nozzles_combinations & 0x0Fu); }
bool sensor_settings_open() { return SENSOR_settings_access != 0; }
// 637 key 11 without the sensor settings: the slant sensor's calibration page.
bool slant_sensor_page_open() { return configured(UI_SLANT_ANGLE); }
bool pump_page_open() { return diag.enable_prop_pump_control >= 64u; }
bool rate_control_open() { return SRC_by_sensors_option || SRC_by_TC_option; }
bool work_modes_open() { return configured(UI_WORK_MODE); }
bool end_nozzles_open() { return ExtremNozzles_Config_required != 0; }
bool rpm_regulation_open() { return RPMReg_option_bool != 0; }
bool on_units_page() { return DISP_GetDisplayMask() == UI_MASK_UNITS; }
// The terminal shows one of the alarm masks (the alarm service put it up,
// or the terminal's status names it).
bool alarm_mask_shown() {
  const uint16_t m = ISO_Application.VT.ActiveMask;
  return ALARM_MaskID != 0xFFFFu || m == UI_MASK_ALARM_0 || m == UI_MASK_ALARM_1 || m == UI_MASK_ALARM_2;
}
bool on_factory_page() { return DISP_GetDisplayMask() == UI_MASK_FACTORY_SETTINGS; }
bool on_geometry_page() { return DISP_GetDisplayMask() == UI_MASK_GEOMETRY; }
bool pump_speed_configured() { return configured(UI_PUMP_SPEED); }
bool on_work_modes_page() { return DISP_GetDisplayMask() == UI_MASK_WORK_MODES; }
// The logged records page: recorded with the pressure sensor (bit 7 of the
// pressure configuration) while bit 5 is clear or bits 5 and 4 are set.
bool records_page_open() {
  const uint8_t pc = diag.Pressure_Config;
  return (pc & 0x80u) && PressureIdx != kNone && (!(pc & 0x20u) || (pc & 0x30u) == 0x30u);
}
bool on_regulation_page() { return DISP_GetDisplayMask() == UI_MASK_REGULATION_SETTINGS; }
bool on_regulation_page_with_records() { return on_regulation_page() && records_page_open(); }
bool fill_stop_valve() { return Tank1FillStopValveIdx != kNone; }
bool on_pump_page_with_speed() { return DISP_GetDisplayMask() == UI_MASK_PUMP_SETTINGS && pump_speed_configured(); }

// ---- the rows' own functions (CALL), declared here, defined below the table

uint8_t factory_page_key(uint8_t* block);
uint8_t toggle_info_layers(uint8_t* block);
uint8_t external_switch_key(uint8_t* block);
uint8_t counters_page(uint8_t* block);
uint8_t main_menu_key(uint8_t* block);
uint8_t filling_page(uint8_t* block);
uint8_t folding_page(uint8_t* block);
uint8_t additional_masks(uint8_t* block);
uint8_t joystick_help_page(uint8_t* block);
uint8_t direction_key(uint8_t* block);
uint8_t fan_key(uint8_t* block);
uint8_t tilt_key(uint8_t* block);
uint8_t filter_cleaning_key(uint8_t* block);
uint8_t stirring_key(uint8_t* block);
uint8_t air_emptying_key(uint8_t* block);
uint8_t fresh_water_key(uint8_t* block);
uint8_t direct_injection_key(uint8_t* block);
uint8_t exclusive_rinsing_key(uint8_t* block);
uint8_t spraying_pump_key(uint8_t* block);
uint8_t nozzle_lighting_key(uint8_t* block);
uint8_t pump_stage_2_key(uint8_t* block);
uint8_t pump_stage_3_key(uint8_t* block);
uint8_t second_pump_key(uint8_t* block);
uint8_t flap_3_key(uint8_t* block);
uint8_t unlock_key(uint8_t* block);
uint8_t outer_fold_key(uint8_t* block);
uint8_t circumvent_conditions_key(uint8_t* block);
uint8_t auto_folding_key(uint8_t* block);
uint8_t rate_preset_key(uint8_t* block);
uint8_t scissor_key(uint8_t* block);
uint8_t working_position_key(uint8_t* block);
uint8_t tank_to_fill_key(uint8_t* block);
uint8_t return_key(uint8_t* block);
uint8_t joystick_page_keys(uint8_t* block);
uint8_t menu_back_key(uint8_t* block);
uint8_t height_settings_page(uint8_t* block);
uint8_t auto_folding_settings_page(uint8_t* block);
uint8_t auto_folding_settings_keys(uint8_t* block);
uint8_t arm_page_keys(uint8_t* block);
uint8_t iso_menu_page(uint8_t* block);
uint8_t isb_indicator_key(uint8_t* block);
uint8_t optimisation_menu_page(uint8_t* block);
uint8_t diagnostics_back_key(uint8_t* block);
uint8_t scissor_settings_page(uint8_t* block);
uint8_t row_settings_page(uint8_t* block);
uint8_t side_configuration_back_key(uint8_t* block);
uint8_t side_selection_mode_key(uint8_t* block);
uint8_t side_selection_key(uint8_t* block);
uint8_t speed_calibration_page(uint8_t* block);
uint8_t speed_calibration_back_key(uint8_t* block);
uint8_t sensor_settings_back_key(uint8_t* block);
uint8_t speed_simulation_key(uint8_t* block);
uint8_t speed_drive_start_key(uint8_t* block);
uint8_t speed_drive_key(uint8_t* block);
uint8_t speed_drive_ready_key(uint8_t* block);
uint8_t pressure_calibration_page(uint8_t* block);
uint8_t pressure_calibration_back_key(uint8_t* block);
uint8_t pressure_calibration_start_key(uint8_t* block);
uint8_t pressure_countdown_done_key(uint8_t* block);
uint8_t pressure_calibration_stop_key(uint8_t* block);
uint8_t pressure_calibration_ready_key(uint8_t* block);
uint8_t service_menu_back_key(uint8_t* block);
uint8_t shared_layout_back_key(uint8_t* block);
uint8_t regulation_settings_back(uint8_t* block);
uint8_t geometry_sections_key(uint8_t* block);
void geometry_view(bool offsets);
uint8_t counters_back_key(uint8_t* block);
uint8_t counters_key(uint8_t* block);
uint8_t filling_back_key(uint8_t* block);
uint8_t units_page_keys(uint8_t* block);
uint8_t factory_page_keys(uint8_t* block);
uint8_t pump_reference_key(uint8_t* block);
uint8_t pump_reference_take_over(uint8_t* block);
uint8_t work_mode_rename_key(uint8_t* block);
uint8_t logged_records_back_key(uint8_t* block);
uint8_t logged_records_browse_key(uint8_t* block);

using namespace hwf;

// ---- the table: the first row whose mask, key and condition match acts
const Row kRows[] = {
    // working soft key masks (data mask 14001)
    nav(NAV, UI_SKM_WORK_SECTIONS, 2, 0),
    task(UI_SKM_WORK_SECTIONS, 11, 18, SPR),
    call(UI_SKM_WORK_SECTIONS, 19, 19, external_switch_key, PRESS),
    only_if(call(UI_SKM_WORK_MAIN, 1, 1, toggle_info_layers, PRESS), info_configured),
    only_if(nav(NAV, UI_SKM_WORK_MAIN, 2, 1), several_working_masks),
    call(UI_SKM_WORK_MAIN, 19, 19, counters_page, PRESS),
    call(UI_SKM_WORK_MAIN, 20, 20, main_menu_key),
    call(UI_SKM_WORK_MAIN, 21, 21, filling_page, PRESS),
    call(UI_SKM_WORK_MAIN, 22, 22, folding_page, PRESS),
    task(UI_SKM_WORK_MAIN, 23, 23, SPR),
    call(UI_SKM_WORK_MAIN, 24, 24, additional_masks, PRESS),
    task(UI_SKM_WORK_MAIN, 25, 25, SPR),
    only_if(task(UI_SKM_WORK_MAIN, 26, 26, HAHR, PRESS), height_option),
    call(UI_SKM_WORK_BOOM, 1, 1, joystick_help_page, PRESS),
    nav(NAV, UI_SKM_WORK_BOOM, 2, 2),
    only_if(call(UI_SKM_WORK_BOOM, 28, 28, direction_key), direction_key_option),
    only_if(task(UI_SKM_WORK_BOOM, 29, 29, HAHR, PRESS), height_option),
    hyd(UI_SKM_WORK_BOOM, 31, BOOM_LEFT_UP),
    sel(UI_SKM_WORK_BOOM, 32, BOOM_RIGHT_UP, SELECTOR_SLANTING),
    hyd(UI_SKM_WORK_BOOM, 33, BOOM_DOWN_MIDDLE),
    sel(UI_SKM_WORK_BOOM, 34, BOOM_UP_MIDDLE, SELECTOR_UP_DOWN),
    nav(NAV, UI_SKM_WORK_TILT, 2, 3),
    hyd(UI_SKM_WORK_TILT, 35, TILT_LEFT_UP),
    hyd(UI_SKM_WORK_TILT, 36, TILT_RIGHT_UP),
    hyd(UI_SKM_WORK_TILT, 37, TILT_LEFT_DOWN),
    hyd(UI_SKM_WORK_TILT, 38, TILT_RIGHT_DOWN),
    hw(UI_SKM_WORK_TILT, 41, AXLE_LEFT_UP),
    hw(UI_SKM_WORK_TILT, 42, AXLE_RIGHT_UP),
    nav(NAV, UI_SKM_WORK_AXLE_FAN, 2, 4),
    hw(UI_SKM_WORK_AXLE_FAN, 43, AXLE_FOULD_IN),
    hw(UI_SKM_WORK_AXLE_FAN, 44, AXLE_FOULD_OUT),
    call(UI_SKM_WORK_AXLE_FAN, 45, 45, fan_key), // preset
    call(UI_SKM_WORK_AXLE_FAN, 47, 48, fan_key), // down, up
    task(UI_SKM_WORK_AXLE_FAN, 49, 50, SPR),
    nav(NAV, UI_SKM_WORK_TILT_STIRRING, 2, 5),
    call(UI_SKM_WORK_TILT_STIRRING, 51, 52, tilt_key),
    task(UI_SKM_WORK_TILT_STIRRING, 54, 56, SPR, PRESS),
    hw(UI_SKM_WORK_TILT_STIRRING, 57, STIRING_DECR),
    hw(UI_SKM_WORK_TILT_STIRRING, 58, STIRING_INCR),
    // additional (filling) masks
    nav(NAV_ADD, UI_SKM_ADDITIONAL_1, 2, 14),
    only_if(call(UI_SKM_ADDITIONAL_1, 60, 60, filter_cleaning_key), filter_cleaning),
    only_if(call(UI_SKM_ADDITIONAL_1, 61, 61, stirring_key), bin_stirring),
    only_if(call(UI_SKM_ADDITIONAL_1, 62, 62, air_emptying_key), air_emptying),
    hw(UI_SKM_ADDITIONAL_1, 63, CLEANING_BIN),
    hw(UI_SKM_ADDITIONAL_1, 64, RINSING),
    only_if(call(UI_SKM_ADDITIONAL_1, 65, 65, fresh_water_key), fresh_water),
    call(UI_SKM_ADDITIONAL_1, 66, 67, direct_injection_key),
    hw(UI_SKM_ADDITIONAL_1, 68, ADD_LIGHTS),
    nav(NAV_ADD, UI_SKM_ADDITIONAL_2, 2, 15),
    hw(UI_SKM_ADDITIONAL_2, 69, LIFT_EST_DOWN),
    hw(UI_SKM_ADDITIONAL_2, 70, LIFT_EST_UP),
    hw(UI_SKM_ADDITIONAL_2, 72, TWIN_CYLINDERS_RELEASE),
    hw(UI_SKM_ADDITIONAL_2, 73, TIRE_PRESSURE),
    hw(UI_SKM_ADDITIONAL_2, 74, COMPRESSOR),
    hw(UI_SKM_ADDITIONAL_2, 75, SUSPENSION_LOW),
    only_if(call(UI_SKM_ADDITIONAL_2, 77, 77, exclusive_rinsing_key), exclusive_rinsing),
    nav(NAV_ADD, UI_SKM_ADDITIONAL_3, 2, 16),
    hw(UI_SKM_ADDITIONAL_3, 79, ADD_SWITCH_1),
    hw(UI_SKM_ADDITIONAL_3, 80, ADD_SWITCH_2),
    hw(UI_SKM_ADDITIONAL_3, 81, ADD_SWITCH_3),
    hw(UI_SKM_ADDITIONAL_3, 82, ADD_SWITCH_4),
    call(UI_SKM_ADDITIONAL_3, 87, 87, spraying_pump_key),
    nav(NAV_ADD, UI_SKM_ADDITIONAL_4, 4, 17),
    hw(UI_SKM_ADDITIONAL_4, 89, TURNING_BEAMER_LIGHT),
    hw(UI_SKM_ADDITIONAL_4, 90, HIGH_PRESSURE_WASHER, NOT_ZK_B2),
    hw(UI_SKM_ADDITIONAL_4, 91, LOW_PRESSURE_WASHER, NOT_ZK_B2),
    call(UI_SKM_ADDITIONAL_4, 92, 92, nozzle_lighting_key),
    hw(UI_SKM_ADDITIONAL_4, 93, RINSING_LINES),
    call(UI_SKM_ADDITIONAL_4, 94, 94, nozzle_lighting_key),
    hw(UI_SKM_ADDITIONAL_4, 95, BOOM_CATCHING_HOOKS_UP),
    hw(UI_SKM_ADDITIONAL_4, 96, DRAIN_OUTLET, NOT_ZK_B2),
    hw(UI_SKM_ADDITIONAL_4, 97, BOOM_CATCHING_HOOKS_DOWN),
    nav(NAV_ADD, UI_SKM_ADDITIONAL_5, 4, 18),
    hw(UI_SKM_ADDITIONAL_5, 99, SUCK_FROM_FRESH_WATER_TANK, NOT_ZW_B3),
    hw(UI_SKM_ADDITIONAL_5, UI_KEY_ADDITIONAL_5_6_CODE, FLOW_RETURN_TO_FILTER, NOT_ZW_B3),
    call(UI_SKM_ADDITIONAL_5, UI_KEY_ADDITIONAL_5_2_CODE, UI_KEY_ADDITIONAL_5_2_CODE, pump_stage_2_key),
    hw(UI_SKM_ADDITIONAL_5, UI_KEY_ADDITIONAL_5_7_CODE, EXCHANGE_SPRAYING_LINES),
    call(UI_SKM_ADDITIONAL_5, UI_KEY_ADDITIONAL_5_3_CODE, UI_KEY_ADDITIONAL_5_3_CODE, pump_stage_3_key),
    hw(UI_SKM_ADDITIONAL_5, UI_KEY_ADDITIONAL_5_4_CODE, CONTINUOUS_CLEANING_BIN),
    hw(UI_SKM_ADDITIONAL_5, UI_KEY_ADDITIONAL_5_5_CODE, ADD_LIGHTS_2),
    nav(NAV_ADD, UI_SKM_ADDITIONAL_6, 4, 19),
    hw(UI_SKM_ADDITIONAL_6, 11, CRUTCH_UP),
    hw(UI_SKM_ADDITIONAL_6, 13, CRUTCH_DOWN),
    only_if(call(UI_SKM_ADDITIONAL_6, 19, 19, second_pump_key), second_pump),
    nav(NAV_ADD, UI_SKM_ADDITIONAL_7, 4, 20),
    // folding masks
    nav(NAV_FOLD, UI_SKM_FOLDING, 4, 22),
    hyd(UI_SKM_FOLDING, 11, FLAP_IN),
    sel(UI_SKM_FOLDING, 12, FLAP_OUT, SELECTOR_FOLDING),
    sel(UI_SKM_FOLDING, 13, FLAP_IN_LEFT, SELECTOR_LEFT_FOLDING),
    sel(UI_SKM_FOLDING, 14, FLAP_IN_RIGHT, SELECTOR_RIGHT_FOLDING),
    hyd(UI_SKM_FOLDING, 15, FLAP_OUT_LEFT),
    hyd(UI_SKM_FOLDING, 16, FLAP_OUT_RIGHT),
    call(UI_SKM_FOLDING, 18, 18, flap_3_key),
    nav(NAV_FOLD, UI_SKM_FOLDING_INNER, 4, 23),
    guarded(UI_SKM_FOLDING_INNER, 11, FLAP_IN_INNER, BOTH),
    guarded(UI_SKM_FOLDING_INNER, 12, FLAP_OUT_INNER, BOTH, SELECTOR_INNER_FOLDING),
    hyd(UI_SKM_FOLDING_INNER, 13, FLAP_IN_MIDDLE, B5),
    sel(UI_SKM_FOLDING_INNER, 14, FLAP_OUT_MIDDLE, SELECTOR_MIDDLE_FOLDING, B5),
    hyd(UI_SKM_FOLDING_INNER, 15, FLAP_IN_LEFT_RIGHT, B7),
    hyd(UI_SKM_FOLDING_INNER, 16, FLAP_OUT_LEFT_RIGHT, B7),
    sel(UI_SKM_FOLDING_INNER, 17, LOCK, SELECTOR_LOCKING),
    call(UI_SKM_FOLDING_INNER, 18, 18, unlock_key),
    nav(NAV_FOLD, UI_SKM_FOLDING_SIDES, 4, 24),
    sel(UI_SKM_FOLDING_SIDES, 21, FLAP_IN_MIDDLE_LEFT, SELECTOR_LEFT_MIDDLE_FOLDING, B5),
    sel(UI_SKM_FOLDING_SIDES, 22, FLAP_IN_MIDDLE_RIGHT, SELECTOR_RIGHT_MIDDLE_FOLDING, B5),
    hyd(UI_SKM_FOLDING_SIDES, 23, FLAP_OUT_MIDDLE_LEFT, B5),
    hyd(UI_SKM_FOLDING_SIDES, 24, FLAP_OUT_MIDDLE_RIGHT, B5),
    call(UI_SKM_FOLDING_SIDES, 25, 28, outer_fold_key),
    nav(NAV_FOLD, UI_SKM_FOLDING_OUTER, 4, 25),
    hyd(UI_SKM_FOLDING_OUTER, 29, FULL_FLAPPING),
    hyd(UI_SKM_FOLDING_OUTER, 30, HALF_FLAPPING),
    hyd(UI_SKM_FOLDING_OUTER, 31, MIDDLE_OUTER_FOLD_IN, B7),
    hyd(UI_SKM_FOLDING_OUTER, 32, MIDDLE_OUTER_FOLD_OUT, B7),
    hyd(UI_SKM_FOLDING_OUTER, 33, FLAP_IN_OUTER_LEFT, B7),
    hyd(UI_SKM_FOLDING_OUTER, 34, FLAP_IN_OUTER_RIGHT, B7),
    hyd(UI_SKM_FOLDING_OUTER, 35, FLAP_OUT_OUTER_LEFT, B7),
    hyd(UI_SKM_FOLDING_OUTER, 36, FLAP_OUT_OUTER_RIGHT, B7),
    nav(NAV_FOLD, UI_SKM_FOLDING_TRANSPORT, 4, 26),
    hyd(UI_SKM_FOLDING_TRANSPORT, 39, TRANSPORT_ON),
    hyd(UI_SKM_FOLDING_TRANSPORT, 40, TRANSPORT_OFF),
    hyd(UI_SKM_FOLDING_TRANSPORT, 41, BOOM_STREET_MODE),
    hyd(UI_SKM_FOLDING_TRANSPORT, 42, BOOM_WORK_MODE),
    hyd(UI_SKM_FOLDING_TRANSPORT, 43, PREPARE_BOOM),
    call(UI_SKM_FOLDING_TRANSPORT, 44, 44, circumvent_conditions_key),
    hyd(UI_SKM_FOLDING_TRANSPORT, 45, SECOND_OUTER_FOLD_IN),
    hyd(UI_SKM_FOLDING_TRANSPORT, 46, SECOND_OUTER_FOLD_OUT),
    nav(NAV_FOLD, UI_SKM_FOLDING_BOOM_IN_OUT, 4, 27),
    sel(UI_SKM_FOLDING_BOOM_IN_OUT, 49, BOOM_LEFT_OUT, SELECTOR_BOOM_LEFT_IN_OUT),
    sel(UI_SKM_FOLDING_BOOM_IN_OUT, 50, BOOM_RIGHT_OUT, SELECTOR_BOOM_RIGHT_IN_OUT),
    hyd(UI_SKM_FOLDING_BOOM_IN_OUT, 51, BOOM_LEFT_IN),
    hyd(UI_SKM_FOLDING_BOOM_IN_OUT, 52, BOOM_RIGHT_IN),
    hyd(UI_SKM_FOLDING_BOOM_IN_OUT, 53, BOOM_ENTIRE_IN),
    sel(UI_SKM_FOLDING_BOOM_IN_OUT, 54, BOOM_ENTIRE_OUT, SELECTOR_RIGHT_IN_OUT),
    hyd(UI_SKM_FOLDING_BOOM_IN_OUT, 55, CENTRAL_ELEMENT_UP),
    hyd(UI_SKM_FOLDING_BOOM_IN_OUT, 56, CENTRAL_ELEMENT_DOWN),
    nav(NAV_FOLD, UI_SKM_FOLDING_INNER_MIDDLE, 4, 28),
    hyd(UI_SKM_FOLDING_INNER_MIDDLE, 59, INNER_MIDDLE_FOLD_IN),
    hyd(UI_SKM_FOLDING_INNER_MIDDLE, 60, INNER_MIDDLE_FOLD_OUT),
    hyd(UI_SKM_FOLDING_INNER_MIDDLE, 61, FLAP_IN_INNER_MIDDLE_LEFT),
    hyd(UI_SKM_FOLDING_INNER_MIDDLE, 62, FLAP_IN_INNER_MIDDLE_RIGHT),
    hyd(UI_SKM_FOLDING_INNER_MIDDLE, 63, FLAP_OUT_INNER_MIDDLE_LEFT),
    hyd(UI_SKM_FOLDING_INNER_MIDDLE, 64, FLAP_OUT_INNER_MIDDLE_RIGHT),
    nav(NAV_FOLD, UI_SKM_FOLDING_FRONT_BOOM, 4, 29),
    hyd(UI_SKM_FOLDING_FRONT_BOOM, 70, FRONT_BOOM_RIGHT_INNER_FOLD_OUT),
    hyd(UI_SKM_FOLDING_FRONT_BOOM, 72, FRONT_BOOM_RIGHT_INNER_FOLD_IN),
    call(UI_SKM_FOLDING_FRONT_BOOM, 73, 74, auto_folding_key),
    hyd(UI_SKM_FOLDING_FRONT_BOOM, 76, FRONT_BOOM_UP),
    hyd(UI_SKM_FOLDING_FRONT_BOOM, 77, FRONT_BOOM_DOWN),
    nav(NAV_FOLD, UI_SKM_FOLDING_9, 4, 30),
    nav(NAV_FOLD, UI_SKM_FOLDING_10, 4, 31),
    nav(NAV_FOLD, UI_SKM_FOLDING_11, 4, 32),
    // the other work masks
    nav(NAV, UI_SKM_WORK_RATES, 2, 6),
    task(UI_SKM_WORK_RATES, UI_KEY_WORK_RATES_1_CODE, UI_KEY_WORK_RATES_1_CODE, SPR, PRESS),
    call(UI_SKM_WORK_RATES, UI_KEY_WORK_RATES_6_CODE, UI_KEY_WORK_RATES_6_CODE, rate_preset_key),
    task(UI_SKM_WORK_RATES, UI_KEY_WORK_RATES_2_CODE, UI_KEY_WORK_RATES_2_CODE, SPR, PRESS),
    call(UI_SKM_WORK_RATES, UI_KEY_WORK_RATES_7_CODE, UI_KEY_WORK_RATES_7_CODE, rate_preset_key),
    task(UI_SKM_WORK_RATES, UI_KEY_WORK_RATES_3_CODE, UI_KEY_WORK_RATES_3_CODE, TDX),
    call(UI_SKM_WORK_RATES, UI_KEY_WORK_RATES_8_CODE, UI_KEY_WORK_RATES_8_CODE, scissor_key),
    task(UI_SKM_WORK_RATES, UI_KEY_WORK_RATES_4_CODE, UI_KEY_WORK_RATES_4_CODE, TDX),
    task(UI_SKM_WORK_RATES, UI_KEY_WORK_RATES_9_CODE, UI_KEY_WORK_RATES_9_CODE, SPR),
    nav(NAV, UI_SKM_WORK_BOOM_SIDES, 2, 7),
    task(UI_SKM_WORK_BOOM_SIDES, UI_KEY_WORK_BOOM_SIDES_1_CODE, UI_KEY_WORK_BOOM_SIDES_1_CODE, ROW, PRESS),
    task(UI_SKM_WORK_BOOM_SIDES, UI_KEY_WORK_BOOM_SIDES_6_CODE, UI_KEY_WORK_BOOM_SIDES_6_CODE, AUTO_FOLDING),
    task(UI_SKM_WORK_BOOM_SIDES, UI_KEY_WORK_BOOM_SIDES_7_CODE, UI_KEY_WORK_BOOM_SIDES_7_CODE, AUTO_FOLDING),
    guarded(UI_SKM_WORK_BOOM_SIDES, UI_KEY_WORK_BOOM_SIDES_3_CODE, BOOM_DOWN_LEFT, LEFT),
    hyd(UI_SKM_WORK_BOOM_SIDES, UI_KEY_WORK_BOOM_SIDES_8_CODE, BOOM_UP_LEFT),
    guarded(UI_SKM_WORK_BOOM_SIDES, UI_KEY_WORK_BOOM_SIDES_4_CODE, BOOM_DOWN_RIGHT, RIGHT),
    hyd(UI_SKM_WORK_BOOM_SIDES, UI_KEY_WORK_BOOM_SIDES_9_CODE, BOOM_UP_RIGHT),
    task(UI_SKM_WORK_BOOM_SIDES, UI_KEY_WORK_BOOM_SIDES_5_CODE, UI_KEY_WORK_BOOM_SIDES_5_CODE, SPR, PRESS),
    nav(NAV, UI_SKM_WORK_BOOM_LIFT, 2, 8),
    guarded(UI_SKM_WORK_BOOM_LIFT, UI_KEY_WORK_BOOM_LIFT_1_CODE, BOOM_DOWN_LEFT_RIGHT, BOTH),
    hyd(UI_SKM_WORK_BOOM_LIFT, UI_KEY_WORK_BOOM_LIFT_6_CODE, BOOM_UP_LEFT_RIGHT),
    guarded(UI_SKM_WORK_BOOM_LIFT, UI_KEY_WORK_BOOM_LIFT_2_CODE, BOOM_DOWN_LEFT_MIDDLE_RIGHT, BOTH),
    hyd(UI_SKM_WORK_BOOM_LIFT, UI_KEY_WORK_BOOM_LIFT_7_CODE, BOOM_UP_LEFT_MIDDLE_RIGHT),
    task(UI_SKM_WORK_BOOM_LIFT, UI_KEY_WORK_BOOM_LIFT_8_CODE, UI_KEY_WORK_BOOM_LIFT_8_CODE, SPR, PRESS),
    call(UI_SKM_WORK_BOOM_LIFT, UI_KEY_WORK_BOOM_LIFT_9_CODE, UI_KEY_WORK_BOOM_LIFT_9_CODE, working_position_key),
    nav(NAV, UI_SKM_WORK_TELESCOPIC, 2, 9),
    hw(UI_SKM_WORK_TELESCOPIC, 11, TELES_UNFOLD_LEFT),
    hw(UI_SKM_WORK_TELESCOPIC, 12, TELES_UNFOLD_RIGHT),
    hw(UI_SKM_WORK_TELESCOPIC, 13, TELES_FOLD_LEFT),
    hw(UI_SKM_WORK_TELESCOPIC, 14, TELES_FOLD_RIGHT),
    hw(UI_SKM_WORK_TELESCOPIC, 16, TELES_UNFOLD),
    hw(UI_SKM_WORK_TELESCOPIC, 18, TELES_FOLD),
    nav(NAV, UI_SKM_WORK_FAN_COVERS, 2, 10),
    hw(UI_SKM_WORK_FAN_COVERS, 11, MIDDLE_FAN_LEFT_COVER_UP),
    hw(UI_SKM_WORK_FAN_COVERS, 12, MIDDLE_FAN_RIGHT_COVER_UP),
    hw(UI_SKM_WORK_FAN_COVERS, 13, MIDDLE_FAN_LEFT_COVER_DOWN),
    hw(UI_SKM_WORK_FAN_COVERS, 14, MIDDLE_FAN_RIGHT_COVER_DOWN),
    hw(UI_SKM_WORK_FAN_COVERS, 15, MIDDLE_FAN_BOTH_COVER_DOWN),
    hw(UI_SKM_WORK_FAN_COVERS, 16, MIDDLE_FAN_BOTH_COVER_UP),
    nav(NAV, UI_SKM_WORK_ROW_SPACING, 2, 11),
    hyd(UI_SKM_WORK_ROW_SPACING, 11, RP_LEFT_IN),
    hyd(UI_SKM_WORK_ROW_SPACING, 12, RP_RIGHT_IN),
    hyd(UI_SKM_WORK_ROW_SPACING, 13, RP_LEFT_OUT),
    hyd(UI_SKM_WORK_ROW_SPACING, 14, RP_RIGHT_OUT),
    hyd(UI_SKM_WORK_ROW_SPACING, 15, RP_LEFT_RIGHT_IN),
    hyd(UI_SKM_WORK_ROW_SPACING, 16, RP_MIDDLE_IN),
    hyd(UI_SKM_WORK_ROW_SPACING, 17, RP_LEFT_RIGHT_OUT),
    hyd(UI_SKM_WORK_ROW_SPACING, 18, RP_MIDDLE_OUT),
    nav(NAV, UI_SKM_WORK_ROW_SPACING_2, 2, 12),
    hyd(UI_SKM_WORK_ROW_SPACING_2, 12, RP_LEFT_MIDDLE_RIGHT_IN),
    hyd(UI_SKM_WORK_ROW_SPACING_2, 14, RP_LEFT_MIDDLE_RIGHT_OUT),
    nav(NAV, UI_SKM_WORK_LAST, 2, 13),
    task(UI_SKM_TELDRIX, 4, 4, TDX),
    task(UI_SKM_TELDRIX, UI_KEY_TELDRIX_1_CODE, UI_KEY_TELDRIX_5_CODE, TDX),
    task(UI_SKM_TELDRIX_2, 4, 4, TDX),
    task(UI_SKM_TELDRIX_2, UI_KEY_TELDRIX_2_1_CODE, UI_KEY_TELDRIX_2_5_CODE, TDX),
    task(UI_SKM_TELDRIX_SETTINGS, 4, 4, TDX),
    task(UI_SKM_TELDRIX_SETTINGS, UI_KEY_TELDRIX_SETTINGS_3_CODE, UI_KEY_TELDRIX_SETTINGS_3_CODE, TDX),
    task(UI_SKM_SPRAYING_KEYS_1, 11, 19, SPR),
    task(UI_SKM_SPRAYING_KEYS_2, 20, 27, SPR),
    call(UI_SKM_TANK_SELECTION, 11, 11, tank_to_fill_key),
    task(UI_SKM_RETURN, 11, 13, SPR),
    call(UI_SKM_RETURN, 14, 14, return_key),
    call(UI_SKM_JOYSTICK, 0, UINT8_MAX, joystick_page_keys),
    // the machine parameters menus (the data mask 14003)
    call(UI_SKM_MENU_MACHINE, 4, 4, menu_back_key),
    call(UI_SKM_MENU_MACHINE_2, 4, 4, menu_back_key),
    call(UI_SKM_MENU_SETTINGS, 4, 4, menu_back_key),
    call(UI_SKM_MENU_SETTINGS_2, 4, 4, menu_back_key),
    only_if(call(UI_SKM_MENU_MACHINE, 11, 11, speed_calibration_page, PRESS), speed_calibration_open),
    page(UI_SKM_MENU_MACHINE, 12, UI_MASK_SIDE_CONFIGURATION, UI_SKM_SIDE_CONFIGURATION, PW(2, 5)),
    only_if(page(UI_SKM_MENU_MACHINE, 13, UI_MASK_BOOM_SECTIONS, UI_SKM_BOOM_SECTIONS, PW(3, 6)), sections_page_open),
    // the boom sections: its views and pages (UI_VTEventPages.cpp)
    call(UI_SKM_BOOM_SECTIONS, 0, UINT8_MAX, UI_BoomSectionsKey),
    only_if(page(UI_SKM_MENU_MACHINE, 14, UI_MASK_NOZZLE_CALIBRATION, UI_SKM_NOZZLE_CALIBRATION, PW(3, 5)),
            nozzle_page_open),
    call(UI_SKM_MENU_MACHINE, 15, 15, height_settings_page),
    only_if(dropped(UI_SKM_MENU_MACHINE, 16), without_nozzle_combinations),
    page(UI_SKM_MENU_MACHINE, 16, UI_MASK_NOZZLE_SETTINGS, UI_SKM_NOZZLE_SETTINGS),
    call(UI_SKM_MENU_MACHINE, 17, 17, auto_folding_settings_page),
    call(UI_SKM_AUTO_FOLDING_SETTINGS, 0, UINT8_MAX, auto_folding_settings_keys),
    call(UI_SKM_ARM_ANGLE, 0, UINT8_MAX, arm_page_keys),
    call(UI_SKM_HEIGHT_SETTINGS, 0, UINT8_MAX, arm_page_keys),
    only_if(page(UI_SKM_MENU_MACHINE_2, 11, UI_MASK_SENSOR_SETTINGS, UI_SKM_SENSOR_SETTINGS), sensor_settings_open),
    only_if(page(UI_SKM_MENU_MACHINE_2, 11, UI_MASK_BOOM_SLANT, UI_SKM_BOOM_SLANT), slant_sensor_page_open),
    call(UI_SKM_SENSOR_SETTINGS, 4, 4, sensor_settings_back_key),
    only_if(page(UI_SKM_MENU_MACHINE_2, 12, UI_MASK_PUMP_SETTINGS, UI_SKM_PUMP_SETTINGS, PW(2, 4)), pump_page_open),
    only_if(call(UI_SKM_MENU_MACHINE_2, 12, 12, pump_reference_key, PRESS), pump_speed_configured),
    only_if(page(UI_SKM_MENU_MACHINE_2, 13, UI_MASK_END_NOZZLES, UI_SKM_MENU, PW(1, 0)), end_nozzles_open),
    page(UI_SKM_MENU_MACHINE_2, 14, UI_MASK_REGULATION_SETTINGS, UI_SKM_REGULATION_SETTINGS, PW(2, 6)),
    only_if(page(UI_SKM_MENU_MACHINE_2, 15, UI_MASK_SECTION_RATE_CONTROL, UI_SKM_SECTION_RATE_CONTROL),
            rate_control_open),
    only_if(page(UI_SKM_MENU_MACHINE_2, 17, UI_MASK_WORK_MODES, UI_SKM_WORK_MODES), work_modes_open),
    only_if(page(UI_SKM_MENU_SETTINGS_2, 13, UI_MASK_RPM_SETTINGS, UI_SKM_MENU), rpm_regulation_open),
    call(UI_SKM_MENU_SETTINGS_2, 12, 12, pressure_calibration_page, PRESS),
    call(UI_SKM_MENU_SETTINGS_2, 14, 14, scissor_settings_page),
    call(UI_SKM_MENU_SETTINGS_2, 16, 16, row_settings_page),
    call(UI_SKM_SIDE_CONFIGURATION, 4, 4, side_configuration_back_key),
    call(UI_SKM_SPEED_CALIBRATION, 4, 4, speed_calibration_back_key),
    call(UI_SKM_SPEED_CALIBRATION, 11, 11, speed_simulation_key, PRESS),
    call(UI_SKM_SPEED_CALIBRATION, 12, 12, speed_drive_start_key, PRESS),
    call(UI_SKM_SPEED_CALIBRATION, 14, 14, speed_drive_key, PRESS),
    call(UI_SKM_SPEED_CALIBRATION, 16, 16, speed_drive_key, PRESS),
    only_if(page(UI_SKM_SPEED_CALIBRATION, 17, UI_MASK_DRIVING_DIRECTION, UI_SKM_MENU), direction_key_option),
    call(UI_SKM_SPEED_CALIBRATION, 19, 19, speed_drive_ready_key, PRESS),
    call(UI_SKM_PRESSURE_CALIBRATION, 4, 4, pressure_calibration_back_key, PRESS),
    call(UI_SKM_PRESSURE_CALIBRATION, 11, 11, pressure_calibration_start_key, PRESS),
    call(UI_SKM_PRESSURE_CALIBRATION, 13, 13, pressure_calibration_start_key, PRESS),
    call(UI_SKM_PRESSURE_CALIBRATION, 14, 14, pressure_countdown_done_key, PRESS),
    call(UI_SKM_PRESSURE_CALIBRATION, 16, 16, pressure_calibration_stop_key, PRESS),
    call(UI_SKM_PRESSURE_CALIBRATION, 19, 19, pressure_calibration_ready_key, PRESS),
    // the back keys of the service and settings pages, by the page shown
    call(UI_SKM_MENU, 4, 4, service_menu_back_key),
    call(UI_SKM_SHARED_LAYOUT, 4, 4, shared_layout_back_key),
    call(UI_SKM_REGULATION_SETTINGS, 4, 4, regulation_settings_back),
    call(UI_SKM_REGULATION_SETTINGS, 14, 14, UI_FlowCalibrationPageKey),
    only_if(call(UI_SKM_SHARED_LAYOUT, 14, 14, UI_FlowCalibrationPageKey), on_regulation_page),
    call(UI_SKM_PUMP_SETTINGS, 4, 4, shared_layout_back_key),
    call(UI_SKM_SENSOR_SETTINGS, 4, 4, shared_layout_back_key),
    call(UI_SKM_WORK_MODES, 4, 4, shared_layout_back_key),
    only_if(call(UI_SKM_PUMP_SETTINGS, 11, 11, pump_reference_take_over, PRESS), pump_speed_configured),
    only_if(call(UI_SKM_SHARED_LAYOUT, 11, 11, pump_reference_take_over, PRESS), on_pump_page_with_speed),
    call(UI_SKM_WORK_MODES, 16, 16, work_mode_rename_key, PRESS),
    // the logged records page (14013), from the regulation settings' key 16
    only_if(page(UI_SKM_REGULATION_SETTINGS, 16, UI_MASK_LOGGED_RECORDS, UI_SKM_LOGGED_RECORDS), records_page_open),
    only_if(page(UI_SKM_SHARED_LAYOUT, 16, UI_MASK_LOGGED_RECORDS, UI_SKM_LOGGED_RECORDS),
            on_regulation_page_with_records),
    call(UI_SKM_LOGGED_RECORDS, 4, 4, logged_records_back_key),
    call(UI_SKM_LOGGED_RECORDS, 14, 14, logged_records_browse_key, PRESS),
    call(UI_SKM_LOGGED_RECORDS, 16, 16, logged_records_browse_key, PRESS),
    only_if(call(UI_SKM_SHARED_LAYOUT, 16, 16, work_mode_rename_key, PRESS), on_work_modes_page),
    // an alarm mask's key: spraying stops (whatever page lies under the alarm)
    only_if(task(UI_SKM_LAST_DISPATCHED, SPR_KEY_ALARM_STOP_SPRAYING, SPR_KEY_ALARM_STOP_SPRAYING, SPR, PRESS),
            alarm_mask_shown),
    only_if(call(UI_SKM_LAST_DISPATCHED, 0, UINT8_MAX, units_page_keys), on_units_page),
    only_if(call(UI_SKM_LAST_DISPATCHED, 0, UINT8_MAX, factory_page_keys), on_factory_page),
    only_if(call(UI_SKM_LAST_DISPATCHED, 12, 12, geometry_sections_key), on_geometry_page),
    // the counters page (14005) and the filling page (14006)
    call(UI_SKM_COUNTERS, 4, 4, counters_back_key),
    call(UI_SKM_COUNTERS_NO_KEYS, 4, 4, counters_back_key),
    call(UI_SKM_COUNTERS, 11, 19, counters_key, PRESS),
    call(UI_SKM_COUNTERS_NO_KEYS, 11, 19, counters_key, PRESS),
    call(UI_SKM_FILLING, 4, 4, filling_back_key),
    // the filling session's start and stop keys, with a fill-stop valve
    only_if(task(UI_SKM_FILLING, 11, 11, SPR), fill_stop_valve),
    only_if(task(UI_SKM_FILLING, 13, 13, SPR, PRESS), fill_stop_valve),
    call(UI_SKM_SIDE_CONFIGURATION, 13, 13, side_selection_mode_key, PRESS),
    call(UI_SKM_SIDE_CONFIGURATION, 14, 14, side_selection_key, PRESS),
    call(UI_SKM_SIDE_CONFIGURATION, 16, 16, side_selection_key, PRESS),
    call(UI_SKM_MENU_SETTINGS, 11, 11, iso_menu_page),
    page(UI_SKM_MENU_SETTINGS, 13, UI_MASK_AUX_SETTINGS, UI_SKM_MENU, PW(1, 2)),
    page(UI_SKM_MENU_SETTINGS, 14, UI_MASK_UNITS, UI_SKM_SHARED_LAYOUT, PW(3, 1)),
    task(UI_SKM_MENU_SETTINGS, 15, 15, TDX),
    page(UI_SKM_MENU_SETTINGS, 16, UI_MASK_DIAGNOSTICS, UI_SKM_DIAGNOSTICS, PW(3, 3)),
    only_if(page(UI_SKM_MENU_SETTINGS, 17, UI_MASK_GEOMETRY, UI_SKM_SHARED_LAYOUT, PW(1, 3)), geometry_page_open),
    page(UI_SKM_ISO_MENU, 4, UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_SETTINGS),
    call(UI_SKM_ISO_MENU, 11, 11, isb_indicator_key),
    page(UI_SKM_ISO_MENU, 13, UI_MASK_ISO_SETTINGS, UI_SKM_MENU, PW(3, 0)),
    page(UI_SKM_ISO_MENU, 15, UI_MASK_MENU_EXTRA, UI_SKM_MENU_EXTRA, PW(3, 4)),
    page(UI_SKM_ISO_MENU, 17, UI_MASK_ISB_SETTINGS, UI_SKM_SHARED_LAYOUT, PW(3, 2)),
    page(UI_SKM_MENU_EXTRA, 4, UI_MASK_ISO_MENU, UI_SKM_ISO_MENU),
    // the diagnostics pages (14030 and its sub-pages 14031-14034)
    call(UI_SKM_DIAGNOSTICS, 4, 4, diagnostics_back_key, PRESS),
    only_if(call(UI_SKM_DIAGNOSTICS, 11, 11, factory_page_key), on_diagnostics_page),
    only_if(page(UI_SKM_DIAGNOSTICS, 12, UI_MASK_HARDWARE_DIAG, UI_SKM_DIAGNOSTICS), on_diagnostics_page),
    only_if(page(UI_SKM_DIAGNOSTICS, 14, UI_MASK_CONFIGURATION_FILE, UI_SKM_DIAGNOSTICS), on_diagnostics_page),
    only_if(page(UI_SKM_DIAGNOSTICS, 16, UI_MASK_MEMORY_DIAG, UI_SKM_DIAGNOSTICS), on_diagnostics_page),
    call(UI_SKM_MENU_EXTRA, 16, 16, optimisation_menu_page),
    page(UI_SKM_WELCOME, 4, UI_MASK_WORK, UI_SKM_WORK_MAIN),
    // the setting and calibration pages with their own keys (UI_VTEventPages.cpp)
    call(UI_SKM_NOZZLE_SETTINGS, 0, UINT8_MAX, UI_NozzleSettingsKey),
    call(UI_SKM_NOZZLE_CALIBRATION, 0, UINT8_MAX, UI_NozzleCalibrationKey),
    call(UI_SKM_BOOM_SLANT, 0, UINT8_MAX, UI_BoomSlantKey),
    call(UI_SKM_FLOW_CALIBRATION, 0, UINT8_MAX, UI_FlowCalibrationKey),
    call(UI_SKM_SECTION_RATE_CONTROL, 0, UINT8_MAX, UI_RateControlKey),
    call(UI_SKM_SCISSOR_SETTINGS, 0, UINT8_MAX, UI_PositionSettingsKey),
    call(UI_SKM_ROW_SETTINGS, 0, UINT8_MAX, UI_PositionSettingsKey),
    call(UI_SKM_FILLING, 11, 17, UI_FillingPageKey),
};

const Row* find_row(uint8_t* block) {
  const _Iso_key_message& k = key_of(block);
  for (const Row& r : kRows)
    if (r.mask == k.mask_Object_ID && k.key_code >= r.first && k.key_code <= r.last && (!r.when || r.when())) return &r;
  return nullptr;
}

// The access check of a protected page: false (alarm 31) when refused.
bool access(uint8_t pw) {
  if (pw == NP || Password_User_OK) return true;
  if (!(diag.PasswordRestrictedArea[pw >> 4] & (1u << (pw & 0x0F)))) return true;
  (void)ALARM_SetAlarmRequestState(UI_ALARM_PASSWORD, 1);
  return false;
}

// Opens a page with its access check; the block is released.
uint8_t go_checked(uint8_t* block, uint16_t data_mask, uint16_t softkey_mask, uint8_t pw) {
  const bool begin = begin_of(block);
  release(block);
  if (!begin || !access(pw)) return 0;
  return go(data_mask, softkey_mask);
}

// Selector s on KEY_BEGIN; false when s is not configured.
bool selector(uint8_t* block, uint16_t s) {
  if (!configured(s)) return false;
  if (begin_of(block)) Stop_others_SelectorFunctions(s);
  release(block);
  return true;
}

// A folding function guarded by the transport sensors: with a sensor active
// the press is refused (alarm 78), a hold becomes a release so that the
// running function stops, a release is dropped.
void transport_guarded(uint8_t* block, uint16_t f, bool left, bool right) {
  const bool active = (left && LeftActualtransportSensorValue) || (right && RightActualtransportSensorValue);
  _Iso_key_message& k = key_of(block);
  if (!active) {
    UI_PropagateHydraulicAction(block, f, 1);
    return;
  }
  if (k.event == KEY_RELEASED) {
    release(block);
    return;
  }
  (void)ALARM_SetAlarmRequestState(UI_ALARM_TRANSPORT_SENSOR, 1);
  if (k.event == KEY_HOLD) {
    k.event = KEY_RELEASED;
    UI_PropagateHydraulicAction(block, f, 1);
    return;
  }
  release(block);
}

bool refused_by_flags(uint8_t flags) {
  return ((flags & B5) && boom_type_b < 5) || ((flags & B7) && boom_type_b < 7) ||
         ((flags & NOT_ZK_B2) && SPR_CustomerCode() == CUSTOMER_ZK && Brim_Lock_II) ||
         ((flags & NOT_ZW_B3) && SPR_CustomerCode() == CUSTOMER_ZW && diag.Brim_Lock_III);
}

// One row; 1 = refresh.
uint8_t act(uint8_t* block, const Row& r) {
  const uint8_t event = key_of(block).event;
  if (((r.flags & PRESS) && event != KEY_BEGIN) || refused_by_flags(r.flags)) return drop(block);
  switch (r.act) {
  case TASK:
    UI_RedirectMessageToTask(block, uint8_t(r.f));
    return 0;
  case HYD:
  case HW:
    UI_PropagateHydraulicAction(block, r.f, r.act == HYD);
    return 0;
  case SEL:
    if (!selector(block, r.alt)) UI_PropagateHydraulicAction(block, r.f, 1);
    return 0;
  case GUARDED:
    if (!(r.alt && selector(block, r.alt))) transport_guarded(block, r.f, r.pw & LEFT, r.pw & RIGHT);
    return 0;
  case NAV:
    release(block);
    return Select_NextSkm(event, uint8_t(r.f), 1, 1);
  case NAV_ADD:
    release(block);
    return Navigate_or_Leave_AddMask(event, uint8_t(r.f));
  case NAV_FOLD:
    release(block);
    return Navigate_or_Leave_FoldMask(event, uint8_t(r.f));
  case GO:
    return go_checked(block, r.f, r.alt, r.pw);
  case CALL:
    return r.call(block);
  case DROP:
    break;
  }
  return drop(block);
}

// ---- the rows' own functions

// 602 key 1: the information layers of the work mask.
uint8_t toggle_info_layers(uint8_t* block) {
  release(block);
  ToggleLayersBlocks(0);
  return 1;
}

// 601 key 19: honour or discard the external spraying switch.
uint8_t external_switch_key(uint8_t* block) {
  release(block);
  if (!on_work_mask() || !configured(UI_CONNECT_MASTERSLAVE_ONOFF)) return 0;
  external_spraying_switch_control_discarded = external_spraying_switch_control_discarded ? 0 : 1;
  if (external_spraying_switch_control_discarded)
    diag.Spraying_config_bits = uint8_t(diag.Spraying_config_bits & ~0x01u);
  else
    diag.Spraying_config_bits = uint8_t(diag.Spraying_config_bits | 0x01u);
  uint8_t& on = WorkMaskBlock_StateTable[external_spraying_switch_control_discarded ? 116 : 115];
  uint8_t& off = WorkMaskBlock_StateTable[external_spraying_switch_control_discarded ? 115 : 116];
  on = uint8_t(on | 0x10u);
  off = uint8_t(off & 0x01u);
  (void)DIAG_SaveVariable(&diag.Spraying_config_bits, 1);
  return 1;
}

// 602 key 19: the counters page, from the work mask.
uint8_t counters_page(uint8_t* block) {
  release(block);
  if (!on_work_mask() || TDX_Stand_Alone_mode_b) return 0;
  remember_menu_return();
  const bool no_keys = ISO_Application.VT.Properties.physical_softkeys == 0 && diag.index_of_counters != 0;
  return go(UI_MASK_COUNTERS, no_keys ? UI_SKM_COUNTERS_NO_KEYS : UI_SKM_COUNTERS);
}

// The first menu page's soft key mask: the stored first parameter page's,
// or the machine menu when the stored one is no menu.
uint16_t first_menu_mask() {
  const uint16_t m = diag.ParametersConfig.page[0].Softkey_Mask;
  return m >= UI_SKM_MENU_MACHINE && m <= UI_SKM_MENU_SETTINGS_2 ? m : uint16_t(UI_SKM_MENU_MACHINE);
}

// The menus show the keys of the configured machine; without the user
// password the protected ones are emptied.
void open_main_menu(uint8_t welcome) {
  remember_menu_return();
  parameter_page_index = 0;
  WelcomeMask_should_be_displayed = welcome;
  InitParameterSoftkeyMasks();
  switch_sk_Parameters(Password_User_OK ? 0 : 1);
  DISP_SetDisplayMask(UI_MASK_MACHINE_PARAMETERS);
  DISP_SetSoftkeyMask(first_menu_mask());
}

// 602 key 20: the main menu; with the welcome option a navigation-type key.
uint8_t main_menu_key(uint8_t* block) {
  const uint8_t event = key_of(block).event;
  release(block);
  if (WelcomeMask_option && on_work_mask()) {
    count_holds(event);
    if (event == KEY_RELEASED && navigation_key_hold <= 2) {
      open_main_menu(1);
    } else if (event == KEY_HOLD && navigation_key_hold == 3) {
      open_main_menu(0);
    }
    return 0;
  }
  if (event != KEY_BEGIN || !on_work_mask()) return 0;
  open_main_menu(0);
  return 1;
}

// 602 key 21: the filling page, from the work mask.
uint8_t filling_page(uint8_t* block) {
  release(block);
  if (!on_work_mask() || (TDX_Stand_Alone_mode_b && !diag.container_state_b)) return 0;
  if (!Brim_Lock_II) {
    remember_menu_return();
    (void)go(UI_MASK_FILLING, UI_SKM_FILLING);
    Enable_Full_Alarm = 1;
  }
  return 1;
}

// 602 key 22: the boom overview with the first occupied folding mask.
uint8_t folding_page(uint8_t* block) {
  release(block);
  if (!on_work_mask() || !number_of_flapping_mask) return 0;
  remember_menu_return();
  DISP_SetDisplayMask(UI_MASK_BOOM_OVERVIEW);
  (void)Select_NextSkm(1, SKM_Klappung_intern == UI_SKM_FOLDING ? 22 : 23, 0, 0);
  return 1;
}

// 602 key 24: the first occupied additional mask.
uint8_t additional_masks(uint8_t* block) {
  release(block);
  if (!on_work_mask() || !several_add_mask) return 0;
  remember_menu_return();
  return Select_NextSkm(1, 14, 0, 1);
}

// 603 key 1: the joystick assistant of the working group.
uint8_t joystick_help_page(uint8_t* block) {
  release(block);
  if ((diag.Joystick & 3u) != 1 || !configured(UI_JOYSTICK_HELP_MASK_FOR_WORKING)) return 0;
  ShowJoystickConf(Current_Joystick_Level_in_WorkingGroup, 0);
  JoystickMask_return_to_DM = DISP_GetDisplayMask();
  JoystickMask_return_to_SM = DISP_GetSoftkeyMask();
  return go(UI_MASK_JOYSTICK, UI_SKM_JOYSTICK);
}

// 603 key 28: the driving direction key; its third hold goes to automatic folding.
uint8_t direction_key(uint8_t* block) {
  const uint8_t event = key_of(block).event;
  count_holds(event);
  if (event == KEY_HOLD && navigation_key_hold == 3) {
    UI_RedirectMessageToAutoFolding(block);
    return 0;
  }
  return drop(block);
}

uint8_t fan_key(uint8_t* block) {
  UI_FanKey(block);
  return 0;
}

uint8_t tilt_key(uint8_t* block) {
  UI_TiltKey(block);
  return 0;
}

// 607 key 60: the pressure filter's cleaning (the spraying task's for customer ZK).
uint8_t filter_cleaning_key(uint8_t* block) {
  if (SPR_CustomerCode() != CUSTOMER_ZK) {
    UI_PropagateHydraulicAction(block, CLEAN_PRESSURE_FILTER, 0);
    return 0;
  }
  if (!begin_of(block)) return drop(block);
  key_of(block).HydId = CLEAN_PRESSURE_FILTER;
  UI_RedirectMessageToSprayer(block);
  return 0;
}

// 607 key 61: stirring, through the spraying task in an exclusive session.
uint8_t stirring_key(uint8_t* block) {
  if (!stiring_exclusive_session_enabled) return to_hardware(block), 0;
  if (!begin_of(block)) return drop(block);
  key_of(block).HydId = hwf::BIN_STIRING;
  UI_RedirectMessageToSprayer(block);
  return 0;
}

// 607 key 62: air emptying, through the spraying task.
uint8_t air_emptying_key(uint8_t* block) {
  key_of(block).HydId = AIR_EMPTYING;
  UI_RedirectMessageToSprayer(block);
  return 0;
}

// 607 key 65: fresh water, through the spraying task with automatic cleaning.
uint8_t fresh_water_key(uint8_t* block) {
  key_of(block).HydId = FRESH_WATER;
  if (Rinseflow)
    UI_RedirectMessageToSprayer(block);
  else
    to_hardware(block);
  return 0;
}

// 607 keys 66 and 67: direct injection 1 and 2.
uint8_t direct_injection_key(uint8_t* block) {
  const uint8_t unit = key_of(block).key_code == 66 ? 1 : 2;
  if (!begin_of(block) || !configured(unit == 1 ? DIRECT_1 : DIRECT_2)) return drop(block);
  uint8_t& run = unit == 1 ? mittel_1_run : mittel_2_run;
  const uint8_t other = unit == 1 ? mittel_2_run : mittel_1_run;
  key_of(block).HydId = unit == 1 ? DIRECT_1 : DIRECT_2;
  run = run ? 0 : 1;
  if (run)
    (void)SPR_SendMSRMessage(1);
  else if (!other)
    (void)SPR_SendMSRMessage(2);
  to_hardware(block);
  return 0;
}

// 608 key 77: exclusive rinsing, through the spraying task in its session.
uint8_t exclusive_rinsing_key(uint8_t* block) {
  if (!begin_of(block)) return drop(block);
  key_of(block).HydId = hwf::RINSING_EXCL;
  if (rinsing_exclusive_session_enabled == 1) {
    UI_RedirectMessageToSprayer(block);
    return 0;
  }
  rinsing_exclusive_state = rinsing_exclusive_state == 1 ? 3 : 1;
  if (diag.FlowConfig & 0x80u) signal_sprayer(8);
  to_hardware(block);
  return 0;
}

// 609 key 87 and 627 key 19: a pump driven from the rear PTO is engaged
// through the tractor (the key asks the tractor to engage or disengage its
// rear PTO); bit 1 alone: the key does nothing.
bool pto_pump(uint8_t config, uint8_t event) {
  if (config & 0x01u) {
    if (event == KEY_BEGIN) ROT_PumpRequestRearPTOEngagement();
    return true;
  }
  return (config & 0x02u) != 0;
}

// 609 key 87: the spraying pump, refused with the tank at its stop level.
uint8_t spraying_pump_key(uint8_t* block) {
  if (SprayingPump_Idx == kNone) return drop(block);
  if (pto_pump(Pump_PTO_Config_1st_Pump, key_of(block).event)) return drop(block);
  key_of(block).HydId = hwf::SPRAYING_PUMP;
  if (bins_content_table_f[0] <= float(diag.LevelPumpStopped) + 10.0f) {
    (void)ALARM_SetAlarmRequestState(ALARM_SPRAYING_PUMP_LEVEL, 1);
    return drop(block);
  }
  static const uint16_t kStages[] = {PUMP_STAGE_3, PUMP_STAGE_2};
  for (uint16_t stage : kStages)
    if (HW_IsOutFunctionActive(stage)) (void)HW_SendFunctionAction(stage, 1, 0, 0);
  to_hardware(block);
  return 0;
}

// 612 keys 92 (manual) and 94 (automatic): the nozzle lighting, one mode at a time.
uint8_t nozzle_lighting_key(uint8_t* block) {
  const bool manual = key_of(block).key_code == 92;
  if (!begin_of(block)) return drop(block);
  if (manual) {
    NozzleLed_ManualOn = NozzleLed_ManualOn ? 0 : 1;
    if (NozzleLed_ManualOn && NozzleLed_mode) {
      NozzleLed_mode = 0;
      (void)HW_SendFunctionAction(NOZZLE_LIGHTNING_AUTO, KEY_BEGIN, 0, 0);
    }
  } else {
    NozzleLed_mode = NozzleLed_mode ? 0 : 1;
    if (NozzleLed_mode && NozzleLed_ManualOn) {
      NozzleLed_ManualOn = 0;
      (void)HW_SendFunctionAction(NOZZLE_LIGHTNING, KEY_BEGIN, 0, 0);
    }
  }
  UI_PropagateHydraulicAction(block, manual ? NOZZLE_LIGHTNING : NOZZLE_LIGHTNING_AUTO, 0);
  emit_PNV_parameters(PNV_CMD_CONFIGURATION);
  return 0;
}

// 613 key 101: the pump's second stage, with the pump running and the third stage off.
uint8_t pump_stage_2_key(uint8_t* block) {
  if (SprayingPump_Idx != kNone && HW_IsOutFunctionActive(hwf::SPRAYING_PUMP) && configured(PUMP_STAGE_2) &&
      (!configured(PUMP_STAGE_3) || !HW_IsOutFunctionActive(PUMP_STAGE_3))) {
    UI_PropagateHydraulicAction(block, PUMP_STAGE_2, 0);
    return 0;
  }
  return drop(block);
}

// 613 key 103: the pump's third stage, with the second stage on.
uint8_t pump_stage_3_key(uint8_t* block) {
  if (configured(PUMP_STAGE_3) && configured(PUMP_STAGE_2) && HW_IsOutFunctionActive(PUMP_STAGE_2)) {
    UI_PropagateHydraulicAction(block, PUMP_STAGE_3, 0);
    return 0;
  }
  return drop(block);
}

// 627 key 19: the second pump.
uint8_t second_pump_key(uint8_t* block) {
  if (pto_pump(Pump_PTO_Config_2nd_Pump, key_of(block).event)) return drop(block);
  to_hardware(block, SECOND_PUMP);
  return 0;
}

// 610 key 18: the third folding section, all or negative.
uint8_t flap_3_key(uint8_t* block) {
  UI_PropagateHydraulicAction(block, out_configured(FLAP_3_ALL) ? FLAP_3_ALL : FLAP_3_NEG, 1);
  return 0;
}

// 630 key 18: unlock, counting the pendulum lock's timer down while it runs.
uint8_t unlock_key(uint8_t* block) {
  if (!out_configured(UNLOCK)) return drop(block);
  static uint8_t decrease_lock_timer;
  if (PendLockTimer) decrease_lock_timer = 1;
  if (decrease_lock_timer) {
    if (PendLockTimer) --PendLockTimer;
    if (!PendLockTimer) decrease_lock_timer = 0;
  }
  key_of(block).HydId = UNLOCK;
  UI_RedirectMessageToBoomControl(block);
  return 0;
}

// 631 keys 25..28: the inner side folds (interlocked, else the outer side
// folds above boom type 6), the first two after their selectors.
uint8_t outer_fold_key(uint8_t* block) {
  static const struct {
    uint16_t sel, guarded, hyd;
    bool left;
  } kOuter[4] = {{SELECTOR_LEFT_INNER_FOLDING, FLAP_IN_INNER_LEFT, FLAP_IN_OUTER_LEFT, true},
                 {SELECTOR_RIGHT_INNER_FOLDING, FLAP_IN_INNER_RIGHT, FLAP_IN_OUTER_RIGHT, false},
                 {0, FLAP_OUT_INNER_LEFT, FLAP_OUT_OUTER_LEFT, true},
                 {0, FLAP_OUT_INNER_RIGHT, FLAP_OUT_OUTER_RIGHT, false}};
  const auto& o = kOuter[key_of(block).key_code - 25];
  if (o.sel && selector(block, o.sel)) return 0;
  if (out_configured(o.guarded))
    transport_guarded(block, o.guarded, o.left, !o.left);
  else if (out_configured(o.hyd) && boom_type_b >= 7)
    UI_PropagateHydraulicAction(block, o.hyd, 1);
  else
    release(block);
  return 0;
}

// 633 key 44: held ten times, the spraying conditions are overridden.
uint8_t circumvent_conditions_key(uint8_t* block) {
  const uint8_t event = key_of(block).event;
  if (event == KEY_BEGIN && !CancelConditions_Mode) {
    CancelConditions_Timer = 0;
  } else if (event == KEY_HOLD && !CancelConditions_Mode && ++CancelConditions_Timer == 10) {
    CancelConditions_Timer = 100;
    CancelConditions_Mode = 1;
  }
  return drop(block);
}

// 681 keys 73 and 74: the static folding's keys (in, out).
uint8_t auto_folding_key(uint8_t* block) {
  if (!configured(UI_AUTO_FOLDING)) return drop(block);
  UI_RedirectMessageToAutoFolding(block);
  return 0;
}

// 611 keys 112 and 114: the rate presets 1 and 2 (the preset entry).
uint8_t rate_preset_key(uint8_t* block) {
  const uint8_t preset = key_of(block).key_code == UI_KEY_WORK_RATES_6_CODE ? 1 : 2;
  const bool begin = begin_of(block);
  release(block);
  if (!begin || preset_SetValue_LHa_enabled != preset) return 0;
  return UI_NumericalEntry(UI_IN_RATE_PRESET, diag.Spraying_Lha_Preset == 1 ? 0 : 1, 0);
}

// 611 key 116: the scissor task, when its regulation is there.
uint8_t scissor_key(uint8_t* block) {
  if (!begin_of(block) || !ScissorPosition_regulation_is_available()) return drop(block);
  UI_RedirectMessageToScissorTask(block);
  return 0;
}

// 619 key 136: the working position (1 press, 3 hold, 2 release).
uint8_t working_position_key(uint8_t* block) {
  const uint8_t event = key_of(block).event;
  WorkingPosition_manage_state(event == KEY_BEGIN ? 1 : event == KEY_HOLD ? 3 : 2);
  return drop(block);
}

// 692 key 11: the other tank to fill.
uint8_t tank_to_fill_key(uint8_t* block) {
  const bool begin = begin_of(block);
  release(block);
  if (!begin || (Tank1FillStopValveIdx == kNone && SelectTank_1_2_FillingIdx == kNone)) return 0;
  const uint8_t tank = Selected_Tank_to_Fill == 1 ? 2 : 1;
  Request_Selected_Tank_to_Fill = tank;
  (void)VT_ShowObject(tank == 1 ? UI_OBJ_TANK1_TO_FILL : UI_OBJ_TANK2_TO_FILL);
  (void)VT_HideObject(tank == 1 ? UI_OBJ_TANK2_TO_FILL : UI_OBJ_TANK1_TO_FILL);
  uint8_t& one = GlobalMaskBlock_StateTable[120];
  uint8_t& two = GlobalMaskBlock_StateTable[121];
  one = uint8_t(tank == 1 ? (one | 0x10u) : (one & ~0x10u));
  two = uint8_t(tank == 2 ? (two | 0x10u) : (two & ~0x10u));
  (void)LOG_AppendText(tank == 1 ? "Select Tank 1 filling" : "Select Tank 2 filling");
  return 1;
}

// 693 key 14: back from the joystick page or the main pages.
uint8_t return_key(uint8_t* block) {
  const bool begin = begin_of(block);
  release(block);
  if (!begin) return 0;
  const uint16_t dm = DISP_GetDisplayMask();
  if (dm == UI_MASK_JOYSTICK) return go(JoystickMask_return_to_DM, JoystickMask_return_to_SM);
  if (dm == UI_MASK_WORK || dm == UI_MASK_BOOM_OVERVIEW || dm == UI_MASK_MACHINE_PARAMETERS || dm == UI_MASK_COUNTERS ||
      dm == UI_MASK_FILLING)
    return go(main_menus_return_to_DM, main_menus_return_to_SM);
  return 0;
}

// 620: the joystick page's keys (4 back, 12, 14, 16 the levels).
uint8_t joystick_page_keys(uint8_t* block) {
  const uint8_t key = key_of(block).key_code;
  const bool begin = begin_of(block);
  release(block);
  if (!begin) return 0;
  if (key == 4) {
    JoystickMask_return_Timer = 0;
    return go(JoystickMask_return_to_DM, JoystickMask_return_to_SM);
  }
  if (key == 12 || key == 14 || key == 16) {
    ShowJoystickConf(key == 12 ? 2 : key == 14 ? 0 : 1, Current_Joystick_Group);
    return 1;
  }
  return 0;
}

// 653 key 11 on the diagnostics page: the factory page, at the service
// level only (alarm 31 below it).
uint8_t factory_page_key(uint8_t* block) {
  const bool begin = begin_of(block);
  release(block);
  if (!begin) return 0;
  if (Password_Service_OK != 1) {
    (void)ALARM_SetAlarmRequestState(UI_ALARM_PASSWORD, 1);
    return 0;
  }
  return go(UI_MASK_FACTORY_SETTINGS, UI_SKM_SHARED_LAYOUT);
}

// 653 key 4: a diagnostics sub-page goes back to the diagnostics page, the
// diagnostics page to the settings menu.
uint8_t diagnostics_back_key(uint8_t* block) {
  release(block);
  if (DiagnosticsMask_Mode != 0u) {
    switch_sk_Diagnostics_mask(0, 0);
    return go(UI_MASK_DIAGNOSTICS, UI_SKM_DIAGNOSTICS);
  }
  return go(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_SETTINGS);
}

// 636..639 key 4: the menus' back key goes back to where the menus were
// opened (the page indicator's button turns the menus).
uint8_t menu_back_key(uint8_t* block) {
  const uint8_t event = key_of(block).event;
  const uint16_t mask = key_of(block).mask_Object_ID;
  release(block);
  if (event != KEY_BEGIN) return 0;
  if (mask != UI_SKM_MENU_MACHINE)
    (void)VT_ChangeSoftkeyMask(1, UI_MASK_MACHINE_PARAMETERS, diag.ParametersConfig.page[0].Softkey_Mask);
  return go(main_menus_return_to_DM, main_menus_return_to_SM);
}

// A settings page whose task takes the key too.
uint8_t task_page(uint8_t* block, bool open, uint16_t data_mask, uint16_t softkey_mask) {
  if (!begin_of(block) || !open) return drop(block);
  (void)go(data_mask, softkey_mask);
  UI_RedirectMessageToAutoFolding(block);
  return 1;
}

// 636 key 15: the height settings, with height management and a boom potentiometer.
uint8_t height_settings_page(uint8_t* block) {
  const bool open = diag.Height_management_options.bits.HaHr &&
                    (configured(BOOM_POTI_MIDDLE) || configured(BOOM_POTI_RIGHT) || configured(BOOM_POTI_LEFT));
  return task_page(block, open, UI_MASK_HEIGHT_SETTINGS, UI_SKM_HEIGHT_SETTINGS);
}

// 636 key 17: the automatic folding settings.
uint8_t auto_folding_settings_page(uint8_t* block) {
  return task_page(block, configured(UI_AUTO_FOLDING), UI_MASK_AUTO_FOLDING_SETTINGS, UI_SKM_AUTO_FOLDING_SETTINGS);
}

// 662: the automatic folding's settings page. In its options view (or
// before it) keys 13, 14, 15 and 17 open the arm-angle, arm-height, scissor
// and row-spacing pages; every other key goes to the folding task.
uint8_t auto_folding_settings_keys(uint8_t* block) {
  const uint8_t key = key_of(block).key_code;
  const uint8_t mode = AutoFolding_parameter_mode;
  const bool options = mode == OPTIONS_MODE || mode == ADD_OPTIONS_MODE;
  const bool begin = begin_of(block);
  if (key == 13 && (options || mode == UNDEF_MODE)) {
    if (!configured(LEFT_ARM_ANGLE) && !configured(RIGHT_ARM_ANGLE)) return drop(block);
    if (begin) (void)go(UI_MASK_PLAIN_1, UI_SKM_ARM_ANGLE);
  } else if (key == 14 && options) {
    if (!configured(BOOM_POTI_MIDDLE) && !configured(BOOM_POTI_RIGHT) && !configured(BOOM_POTI_LEFT))
      return drop(block);
    if (begin) (void)go(UI_MASK_HEIGHT_SETTINGS, UI_SKM_HEIGHT_SETTINGS);
  } else if (key == 15 && options) {
    if (!ScissorPosition_regulation_is_available()) return drop(block);
    if (begin) (void)go(UI_MASK_PLAIN_2, UI_SKM_SCISSOR_SETTINGS);
    UI_RedirectMessageToScissorTask(block);
    return begin;
  } else if (key == 17 && options) {
    if (!RowSpacing_regulation_is_available()) return drop(block);
    if (begin) (void)go(UI_MASK_PLAIN_3, UI_SKM_ROW_SETTINGS);
    UI_RedirectMessageToRowTask(block);
    return begin;
  }
  UI_RedirectMessageToAutoFolding(block);
  return begin;
}

// 656 and 661: the arm calibration pages. Key 4 outside the calibration
// view goes back to the settings page of automatic folding (or to the
// machine menu when there is none, or when the height page came from it);
// every key goes to the folding task.
uint8_t arm_page_keys(uint8_t* block) {
  const _Iso_key_message& k = key_of(block);
  if (k.key_code == 4 && k.event == KEY_BEGIN) {
    const bool angle = k.mask_Object_ID == UI_SKM_ARM_ANGLE;
    const bool in_calibration = angle ? ArmAngle_is_in_cal_mask() : ArmHeight_is_in_cal_mask();
    if (!in_calibration) {
      if (configured(UI_AUTO_FOLDING) && (angle || AutoFolding_return_mask != UI_SKM_MENU_MACHINE))
        (void)go(UI_MASK_AUTO_FOLDING_SETTINGS, UI_SKM_AUTO_FOLDING_SETTINGS);
      else
        (void)go(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
    }
  }
  const bool begin = begin_of(block);
  UI_RedirectMessageToAutoFolding(block);
  return begin;
}

// 638 key 11: the ISO menu, refused when all its pages are protected.
uint8_t iso_menu_page(uint8_t* block) {
  const uint8_t* a = diag.PasswordRestrictedArea;
  const bool all = (a[3] & 0x01u) && (a[3] & 0x10u) && (a[2] & 0x01u) && (a[3] & 0x04u);
  const bool begin = begin_of(block);
  release(block);
  if (!begin) return 0;
  if (all && !Password_User_OK) {
    (void)ALARM_SetAlarmRequestState(UI_ALARM_PASSWORD, 1);
    return 0;
  }
  return go(UI_MASK_ISO_MENU, UI_SKM_ISO_MENU);
}

// 657 key 11: the shortcut button's indicator on and off.
uint8_t isb_indicator_key(uint8_t* block) {
  const bool begin = begin_of(block);
  release(block);
  if (!begin) return 0;
  ISB_DisplayTimeout = ISB_DisplayTimeout ? 0 : 3;
  return 1;
}

// 658 key 16: the optimisation menu; the TELDRIX task is told.
uint8_t optimisation_menu_page(uint8_t* block) {
  const bool begin = begin_of(block);
  const uint8_t refresh = go_checked(block, UI_MASK_OPTIMISATION, UI_SKM_MENU, NP);
  if (begin && out_configured(UI_TELDRIX_OUT) && TDX_Slot != UI_NONE)
    (void)K_Event_Signal(0, TDX_Slot, TDX_SHOW_SK_EVENT);
  return refresh;
}

// 639 keys 14 and 16: the scissor and row-spacing settings; the task takes the key too.
uint8_t scissor_settings_page(uint8_t* block) {
  if (!begin_of(block) || !ScissorPosition_regulation_is_available()) return drop(block);
  (void)go(UI_MASK_PLAIN_2, UI_SKM_SCISSOR_SETTINGS);
  UI_RedirectMessageToScissorTask(block);
  return 1;
}
uint8_t row_settings_page(uint8_t* block) {
  if (!begin_of(block) || !RowSpacing_regulation_is_available()) return drop(block);
  (void)go(UI_MASK_PLAIN_3, UI_SKM_ROW_SETTINGS);
  UI_RedirectMessageToRowTask(block);
  return 1;
}

// 647 key 13: the side selection mode; 14 and 16: the next and previous single side.
uint8_t side_selection_mode_key(uint8_t* block) {
  release(block);
  Selection_mode_SConfM = Selection_mode_SConfM ? 0 : 1;
  switch_sk_side_configuration_mask(Selection_mode_SConfM);
  return 1;
}
uint8_t side_selection_key(uint8_t* block) {
  const bool up = key_of(block).key_code == 14;
  release(block);
  if (Selection_mode_SConfM) return 0;
  if (up && Side_single_selection_idx < side_total_b) ++Side_single_selection_idx;
  if (!up && Side_single_selection_idx > 1u) --Side_single_selection_idx;
  return 1;
}

// ---- the speed calibration page (644 on 14008): SpeedMask_State 0 the
// settings, 2 ready for the drive, 4 the drive running (the spraying task
// reports its drive's start and end by the page's block command).
void speed_page_state(uint8_t state) {
  switch_sk_cal_mask_Speed(state);
  (void)(state == 0u ? VT_ShowObject(UI_OBJ_SPEED_CAL_SETTINGS) : VT_HideObject(UI_OBJ_SPEED_CAL_SETTINGS));
  (void)(state == 0u ? VT_HideObject(UI_OBJ_SPEED_CAL_DRIVE) : VT_ShowObject(UI_OBJ_SPEED_CAL_DRIVE));
}
void show_speed_simulation() {
  UI_RequestBlock(GlobalMaskBlock_StateTable, UI_GLOBAL_BLOCKS, kBlockSimulatedSpeed, SimulateSpeed ? 1u : 0u);
  ProcessGlobalMaskBlocks();
}
// 636 key 11: the page opens in the state of the drive.
uint8_t speed_calibration_page(uint8_t* block) {
  if (!go_checked(block, UI_MASK_SPEED_CALIBRATION, UI_SKM_SPEED_CALIBRATION, PW(2, 7))) return 0;
  speed_page_state(kalibrierfahrt_bool ? 4u : 0u);
  show_speed_simulation();
  return 1;
}
// 644 key 4: from the drive's states back to the settings (2), else to
// the machine menu.
uint8_t speed_calibration_back_key(uint8_t* block) {
  const uint8_t event = key_of(block).event;
  release(block);
  if (event != KEY_BEGIN) return 0;
  if (SpeedMask_State == 2u) {
    speed_page_state(0);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, 1);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_COUNT, Max_Page_Index_SpeedCal ? Max_Page_Index_SpeedCal : 1u);
    return 1;
  }
  return go(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
}
// 671 key 4: back to the machine menu's second page.
uint8_t sensor_settings_back_key(uint8_t* block) {
  const uint8_t event = key_of(block).event;
  release(block);
  return event == KEY_BEGIN ? go(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2) : 0;
}
// 644 key 11: the simulated speed on or off (settings, no drive running).
uint8_t speed_simulation_key(uint8_t* block) {
  release(block);
  if (SpeedMask_State != 0u || kalibrierfahrt_bool) return 0;
  SimulateSpeed = SimulateSpeed ? 0u : 1u;
  show_speed_simulation();
  return 1;
}
// 644 key 12: the drive starts (the simulated speed ends first).
uint8_t speed_drive_start_key(uint8_t* block) {
  if (SpeedMask_State == 0u) return drop(block);
  if (SimulateSpeed) {
    SimulateSpeed = 0;
    show_speed_simulation();
  }
  if (!access(PW(0, 0))) return drop(block);
  UI_RedirectMessageToSprayer(block);
  return 1;
}
// 644 keys 14 and 16: the drive ends (its pulses taken) or is aborted.
uint8_t speed_drive_key(uint8_t* block) {
  if (SpeedMask_State == 0u) return drop(block);
  UI_RedirectMessageToSprayer(block);
  return 1;
}
// 644 key 19: from the settings to the drive's keys, with a wheel sensor.
uint8_t speed_drive_ready_key(uint8_t* block) {
  release(block);
  if (SpeedMask_State != 0u || SpeedIdx == kNone) return 0;
  speed_page_state(kalibrierfahrt_bool ? 4u : 2u);
  return 1;
}

// ---- the pressure calibration page (665 on 14038): PressureMask_State 0
// the settings, 2 ready, 3 the countdown of a calibration (the spraying task
// starts it and reports it by the page's block command), 4 the count-up.
void pressure_page_state(uint8_t state) {
  switch_sk_PressureCal(UI_NONE, state);
  (void)(state == 0u ? VT_ShowObject(UI_OBJ_PRESSURE_CAL_SETTINGS) : VT_HideObject(UI_OBJ_PRESSURE_CAL_SETTINGS));
  (void)(state == 0u ? VT_HideObject(UI_OBJ_PRESSURE_CAL_RUN) : VT_ShowObject(UI_OBJ_PRESSURE_CAL_RUN));
}
bool pressure_calibration_running() {
  return NullPressureCalib_timeout || MaxPressureCalib_timeout || PressureCalibWait_timeout;
}
// 639 key 12: with a pressure sensor and no calibration running, the zero
// pressure taken at once (bit 0 of the pressure options) or the page
// (bit 1).
uint8_t pressure_calibration_page(uint8_t* block) {
  if (pressure_calibration_running() || PressureIdx == kNone) return drop(block);
  if (diag.Pressure_Config & 0x01u) {
    UI_RedirectMessageToSprayer(block);
    return 1;
  }
  release(block);
  if (!(diag.Pressure_Config & 0x02u)) return 0;
  (void)go(UI_MASK_PRESSURE_CALIBRATION, UI_SKM_PRESSURE_CALIBRATION);
  pressure_page_state(0);
  return 1;
}
// 665 key 4: from the ready state back to the settings, from the settings
// to the menu.
uint8_t pressure_calibration_back_key(uint8_t* block) {
  release(block);
  if (PressureMask_State == 0u) return go(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_SETTINGS_2);
  if (PressureMask_State != 2u) return 0;
  pressure_page_state(0);
  return 1;
}
// 665 keys 11 and 13: the zero or the maximum pressure's calibration starts.
uint8_t pressure_calibration_start_key(uint8_t* block) {
  if (PressureMask_State != 2u) return drop(block);
  UI_RedirectMessageToSprayer(block);
  return 1;
}
// 665 key 14: the countdown is cut short, the count-up starts.
uint8_t pressure_countdown_done_key(uint8_t* block) {
  release(block);
  if (PressureMask_State != 3u) return 0;
  finish_redcountdown();
  reload_bluecountup();
  pressure_page_state(4);
  return 1;
}
// 665 key 16: the running countdown or count-up stops without a result.
uint8_t pressure_calibration_stop_key(uint8_t* block) {
  release(block);
  if (PressureMask_State != 3u && PressureMask_State != 4u) return 0;
  finish_redcountdown();
  finish_bluecountup();
  NullPressureCalib_timeout = MaxPressureCalib_timeout = PressureCalibWait_timeout = 0;
  pressure_page_state(2);
  return 1;
}
// 665 key 19: from the settings to the calibration's keys.
uint8_t pressure_calibration_ready_key(uint8_t* block) {
  release(block);
  if (PressureMask_State != 0u) return 0;
  pressure_page_state(2);
  return 1;
}

// ---- the back keys of the settings and service pages: a press leaves the
// page (a page of several pages turns them with its page indicator's
// button, UI_TurnPage).
bool back_pressed(uint8_t* block) {
  const uint8_t event = key_of(block).event;
  release(block);
  return event == KEY_BEGIN;
}
// A two-page settings page: the other page, drawn.
uint8_t turn_two_pages(uint8_t& page_index, void (*draw)(uint8_t)) {
  page_index = page_index == 1u ? 2u : 1u;
  draw(page_index);
  return 1;
}
uint8_t to_menu(uint16_t softkey_mask) { return go(UI_MASK_MACHINE_PARAMETERS, softkey_mask); }
uint8_t to_menus_return() { return go(main_menus_return_to_DM, main_menus_return_to_SM); }
void restart_alarm_when(bool needed) {
  if (needed) (void)ALARM_SetAlarmRequestState(UI_ALARM_RESTART_FOR_OPTION, 1);
}

// The filling page's keys: 660 on its first page, 652 on its second (the
// page indicator's button turns them); the back key goes back to where
// the page was opened from.
uint8_t filling_back_key(uint8_t* block) { return back_pressed(block) ? to_menus_return() : 0; }
uint8_t filling_keys_turn() {
  if (Max_Page_Index_Container <= 1u) return 0;
  const bool first = DISP_GetSoftkeyMask() == UI_SKM_FILLING;
  Page_Index_Container = first ? 2u : 1u;
  DISP_SetSoftkeyMask(first ? UI_SKM_SHARED_LAYOUT : UI_SKM_FILLING);
  return 1;
}

// 647 key 4: the side configuration's back key goes back to the machine
// menu (with the restart alarm when a side's areas changed what only a
// restart takes over).
uint8_t side_configuration_back_key(uint8_t* block) {
  if (!back_pressed(block)) return 0;
  restart_alarm_when(reset_required_by_new_side_conf != 0);
  return to_menu(UI_SKM_MENU_MACHINE);
}

// 651 key 4: the speed regulation settings back to the settings' second
// page, which opens them, the ISO settings to the ISO menu, the end
// nozzles to the machine menu's second page, every other page of this
// layout to the settings menu.
uint8_t service_menu_back_key(uint8_t* block) {
  const uint16_t page = DISP_GetDisplayMask();
  if (!back_pressed(block)) return 0;
  if (page == UI_MASK_RPM_SETTINGS) return to_menu(UI_SKM_MENU_SETTINGS_2);
  if (page == UI_MASK_ISO_SETTINGS) return go(UI_MASK_ISO_MENU, UI_SKM_ISO_MENU);
  if (page == UI_MASK_END_NOZZLES) return to_menu(UI_SKM_MENU_MACHINE_2);
  // The pages opened from a page other than the settings menu go back to it:
  // the driving direction to the speed calibration, the optimisation menu
  // to the menu with one extra key (the TELDRIX task told, which hides the
  // keys it showed for the menu).
  if (page == UI_MASK_DRIVING_DIRECTION) return go(UI_MASK_SPEED_CALIBRATION, UI_SKM_SPEED_CALIBRATION);
  if (page == UI_MASK_OPTIMISATION) {
    if (out_configured(UI_TELDRIX_OUT) && TDX_Slot != UI_NONE) (void)K_Event_Signal(0, TDX_Slot, TDX_HIDE_SK_EVENT);
    return go(UI_MASK_MENU_EXTRA, UI_SKM_MENU_EXTRA);
  }
  return to_menu(UI_SKM_MENU_SETTINGS);
}

// 648 key 4: the regulation settings back to the machine menu's second
// page, which opens them.
uint8_t regulation_settings_back(uint8_t* block) { return back_pressed(block) ? to_menu(UI_SKM_MENU_MACHINE_2) : 0; }

// 652 key 4 (and the back key of the pump, sensor and work mode pages'
// own masks), by the page shown: the factory parameters back to the
// diagnostics (alarm 22 when a changed parameter needs a restart), the ISB
// settings to the ISO menu, the units and the geometry (alarm 22 when the
// geometry needs a restart) to the settings menu, the regulation, pump and
// work mode settings to the machine menu's second page.
uint8_t shared_layout_back_key(uint8_t* block) {
  const uint16_t page = DISP_GetDisplayMask();
  if (!back_pressed(block)) return 0;
  switch (page) {
  case UI_MASK_RPM_SETTINGS:
    return to_menu(UI_SKM_MENU_SETTINGS_2);
  case UI_MASK_FILLING:
    return to_menus_return();
  case UI_MASK_FACTORY_SETTINGS:
    restart_alarm_when(reset_required_by_new_factory_param != 0);
    return go(UI_MASK_DIAGNOSTICS, UI_SKM_DIAGNOSTICS);
  case UI_MASK_ISB_SETTINGS:
    return go(UI_MASK_ISO_MENU, UI_SKM_ISO_MENU);
  case UI_MASK_GEOMETRY:
    restart_alarm_when(reset_required_by_new_geometry_param == 1u);
    if (!Section_Control_settings_page_visible) { // the sections' offsets: back to the settings view
      geometry_view(false);
      return 1;
    }
    return to_menu(UI_SKM_MENU_SETTINGS);
  case UI_MASK_UNITS:
    return to_menu(UI_SKM_MENU_SETTINGS);
  case UI_MASK_REGULATION_SETTINGS:
  case UI_MASK_PUMP_SETTINGS:
  case UI_MASK_WORK_MODES:
    return to_menu(UI_SKM_MENU_MACHINE_2);
  default:
    return 0;
  }
}

// The geometry page's two views: its settings (the section control view,
// the "Sections" key in place 8 of 652) and the sections' offsets (the
// buttons that step through the sections, place 8 the shared key).
void geometry_view(bool offsets) {
  (void)VT_HideShowObject(UI_OBJ_GEOMETRY_VIEW, offsets ? 1u : 0u);
  (void)VT_HideShowObject(UI_OBJ_SECTION_CONTROL_VIEW, offsets ? 0u : 1u);
  (void)VT_ChangeNumericValue(UI_SK_POINTER(UI_SKM_SHARED_LAYOUT, 8),
                              offsets ? UI_SK_KEY(UI_SKM_SHARED_LAYOUT, 8) : uint16_t(UI_KEY_GEOMETRY_SECTIONS));
  Section_Control_settings_page_visible = offsets ? 0u : 1u;
}
// 698 key 12 on the geometry page: the sections' offsets.
uint8_t geometry_sections_key(uint8_t* block) {
  const bool begin = key_of(block).event == KEY_BEGIN;
  release(block);
  if (!begin || !Section_Control_settings_page_visible) return 0;
  geometry_view(true);
  return 1;
}

// The units and factory pages' own keys when they come with the last
// dispatched mask.
uint8_t units_page_keys(uint8_t* block) {
  const _Iso_key_message k = key_of(block);
  release(block);
  uni_ProcessSoftkey(k.key_code, k.event);
  return 1;
}
uint8_t factory_page_keys(uint8_t* block) {
  const _Iso_key_message k = key_of(block);
  release(block);
  if (k.Object_ID == UI_KEY_FACTORY_CANCEL || k.Object_ID == UI_KEY_SAVE)
    FactoryParam_ProcessSoftkey(k.key_code, k.event);
  return 1;
}

// ---- the counters page (14005): its pages switch the page's keys (page 3,
// eight keys and a counter set, without keys) and its page number.
void show_counters_page() {
  switch_sk_counter_mask(Page_Index_Counters);
  (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, Page_Index_Counters);
}
// 650/659 key 4: back to where the page was opened.
uint8_t counters_back_key(uint8_t* block) { return back_pressed(block) ? to_menus_return() : 0; }
// The counters' next page (after the last, the first).
uint8_t counters_turn() {
  const uint8_t last = Max_Page_Index_Counters > 1u ? Max_Page_Index_Counters : 2u;
  Page_Index_Counters = Page_Index_Counters >= last ? 1u : uint8_t(Page_Index_Counters + 1u);
  show_counters_page();
  return 1;
}
// 650/659 keys 11..19: the counters' keys at the spraying task: 11..14, 16
// and 18 on page 1 (or page 2 in the eight-key layout with a counter set),
// 15, 17 and 19 on page 1 with a counter set.
uint8_t counters_key(uint8_t* block) {
  const uint8_t key = key_of(block).key_code;
  const bool set = diag.index_of_counters != 0u;
  const bool first = Page_Index_Counters == 1u;
  const bool odd_key = key == 15u || key == 17u || key == 19u;
  const bool open = odd_key ? first && set : first || (Page_Index_Counters == 2u && set && Number_Of_Softkeys == 0u);
  if (!open) return drop(block);
  UI_RedirectMessageToSprayer(block);
  return 1;
}

// ---- the pump's reference speed: the measured speed taken over, limited
// to the pump's maximum, 0 below 1 rpm (and for no reading at all).
void take_pump_reference_speed() {
  float v = umdrehungen_pro_minute_pumpe_f;
  if (v > float(diag.max_pump_revolutions)) v = float(diag.max_pump_revolutions);
  if (!(v >= 1.0f)) v = 0.0f;
  (void)DIAG_SaveFloat(&diag.RPM_SetPoint_pump_f, v);
  (void)LOG_AppendText("Pump ref speed = %s", FloatToString(v));
}
// 637 key 12 with the pump's speed sensor: the reference taken over when it
// is among the page's parameters, else the pump's settings page.
uint8_t pump_reference_key(uint8_t* block) {
  if (!IsObject_in_the_Parameters_ObjectList(UI_OBJ_PUMP_REFERENCE))
    return go_checked(block, UI_MASK_PUMP_SETTINGS, UI_SKM_PUMP_SETTINGS, PW(2, 4));
  release(block);
  take_pump_reference_speed();
  return 1;
}
// 655 key 11 (11 of the shared layout on the pump's page): the reference taken over.
uint8_t pump_reference_take_over(uint8_t* block) {
  release(block);
  take_pump_reference_speed();
  return 1;
}

// 672 key 16 (16 of the shared layout on the work modes page): the rename
// window of the active work mode opened or closed (the name kept).
constexpr uint8_t kWorkModeRename = 5; // WorkMode_update_display_element's rename code
uint8_t work_mode_rename_key(uint8_t* block) {
  release(block);
  WorkMode_update_display_element(kWorkModeRename);
  return 1;
}

// 649 key 4: back to the regulation settings (with stored records the
// page indicator's button turns between the minute being filled and the
// stored records).
uint8_t logged_records_back_key(uint8_t* block) {
  return back_pressed(block) ? go(UI_MASK_REGULATION_SETTINGS, UI_SKM_REGULATION_SETTINGS) : 0;
}
// 649 keys 14 and 16: the next (older) or previous (newer) stored record.
uint8_t logged_records_browse_key(uint8_t* block) {
  const uint8_t key = key_of(block).key_code;
  release(block);
  return RB_App_browse(key == 14u ? 1u : 0u) ? 1u : 0u;
}
} // namespace

// The page indicator's button (UI_BTN_NEXT_PAGE): the page shown turns to
// its next page (after the last, the first again), where it has several.
uint8_t UI_TurnPage(void) {
  switch (DISP_GetDisplayMask()) {
  case UI_MASK_MACHINE_PARAMETERS:
    ManageParametersDisplay(2, 0xFFFF); // the next menu
    return 1;
  case UI_MASK_COUNTERS:
    return counters_turn();
  case UI_MASK_FILLING:
    return filling_keys_turn();
  case UI_MASK_SIDE_CONFIGURATION:
    if (Max_Page_Index_SConfM <= 1u) return 0;
    SideConfiguration_Mask_Manage_Display(Page_Index_SConfM == 1u ? 2u : 1u);
    return 1;
  case UI_MASK_ISO_SETTINGS:
    return Max_Page_Index_ISO_Settings > 1u
               ? turn_two_pages(Page_Index_ISO_Settings, ManageISOSettingsParametersDisplay)
               : 0;
  case UI_MASK_REGULATION_SETTINGS:
    return Max_Page_Index_RegulationSettings > 1u
               ? turn_two_pages(Page_Index_RegulationSettings, ManageRegulationParametersDisplay)
               : 0;
  case UI_MASK_LOGGED_RECORDS:
    if (RB_App_Max_Page_Index_DataRegistration <= 1u) return 0;
    RB_App_update_element(3); // the minute being filled, or the stored records
    return 1;
  case UI_MASK_SENSOR_SETTINGS:
    if (Max_Page_Index_SSM <= 1u) return 0;
    SSM_Mask_Manage_Display(Page_Index_SSM >= Max_Page_Index_SSM ? 1u : uint8_t(Page_Index_SSM + 1u));
    return 1;
  default:
    return UI_TurnOwnMaskPage();
  }
}

uint8_t UI_DispatchSoftkey(uint8_t* block) {
  if (const Row* r = find_row(block)) return act(block, *r);
  return drop(block); // a key without an entry, or a page whose keys are not served here
}
