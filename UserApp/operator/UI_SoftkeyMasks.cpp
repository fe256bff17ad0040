// The sprayer's configurable soft key masks: the composition of the 33
// masks from the configured functions at start-up, the occupation tables,
// the predefined, stored and post-defined reallocations, the joystick's key
// table and the operations the page handlers use to switch keys
// (UI_SoftkeyMasks.h). Runs in the PROCESS task only (application hooks and
// cyclic operations), so the tables need no lock; the terminal commands go
// through the VT_ services, which serialise the stack.
#include "UI_SoftkeyMasks.h"
#include "UI_SoftkeyReallocation.h"

#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Isb.h"
#include "CL_Log.h"
#include "CL_VtServices.h"
#include "SPR_FanControl.h"
#include "RowSpacing_Task.h"
#include "SPR_SprayingControl.h"
#include "SSM_SensorTask.h"
#include "ScissorPosition_Task.h"
#include "UI_Process.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_Rinsing.h"
#include "SPR_RpmRegulation.h"
#include "SPR_Session.h"
#include "SPR_Startup.h"
#include "SPR_Tank.h"
#include "SPR_Units.h"
#include "TDX_Task.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_HwFunctions.h"
#include "UI_VTEventDeps.h"
#include "cmx_kernel.h"

#include <initializer_list>
#include <string.h>
#include "UI_None.h"

// ------------------------------------------------------------ ROM tables
using namespace hwf;
namespace {

// Configurable masks by occupation index.
const uint16_t kMaskOfIndex[SKM_CONFIGURABLE_MASKS] = {UI_SKM_WORK_SECTIONS,
                                                       UI_SKM_WORK_MAIN,
                                                       UI_SKM_WORK_BOOM,
                                                       UI_SKM_WORK_TILT,
                                                       UI_SKM_WORK_AXLE_FAN,
                                                       UI_SKM_WORK_TILT_STIRRING,
                                                       UI_SKM_WORK_RATES,
                                                       UI_SKM_WORK_BOOM_SIDES,
                                                       UI_SKM_WORK_BOOM_LIFT,
                                                       UI_SKM_WORK_TELESCOPIC,
                                                       UI_SKM_WORK_FAN_COVERS,
                                                       UI_SKM_WORK_ROW_SPACING,
                                                       UI_SKM_WORK_ROW_SPACING_2,
                                                       UI_SKM_WORK_LAST,
                                                       UI_SKM_ADDITIONAL_1,
                                                       UI_SKM_ADDITIONAL_2,
                                                       UI_SKM_ADDITIONAL_3,
                                                       UI_SKM_ADDITIONAL_4,
                                                       UI_SKM_ADDITIONAL_5,
                                                       UI_SKM_ADDITIONAL_6,
                                                       UI_SKM_ADDITIONAL_7,
                                                       UI_SKM_TELDRIX,
                                                       UI_SKM_FOLDING,
                                                       UI_SKM_FOLDING_INNER,
                                                       UI_SKM_FOLDING_SIDES,
                                                       UI_SKM_FOLDING_OUTER,
                                                       UI_SKM_FOLDING_TRANSPORT,
                                                       UI_SKM_FOLDING_BOOM_IN_OUT,
                                                       UI_SKM_FOLDING_INNER_MIDDLE,
                                                       UI_SKM_FOLDING_FRONT_BOOM,
                                                       UI_SKM_FOLDING_9,
                                                       UI_SKM_FOLDING_10,
                                                       UI_SKM_FOLDING_11};

// The 33 masks in the order of their key rows in AvailableSoftkeyTable.
const uint16_t kAvailableOrder[SKM_CONFIGURABLE_MASKS] = {UI_SKM_WORK_SECTIONS,
                                                          UI_SKM_WORK_MAIN,
                                                          UI_SKM_WORK_BOOM,
                                                          UI_SKM_WORK_TILT,
                                                          UI_SKM_WORK_AXLE_FAN,
                                                          UI_SKM_WORK_TILT_STIRRING,
                                                          UI_SKM_ADDITIONAL_1,
                                                          UI_SKM_ADDITIONAL_2,
                                                          UI_SKM_ADDITIONAL_3,
                                                          UI_SKM_FOLDING,
                                                          UI_SKM_WORK_RATES,
                                                          UI_SKM_ADDITIONAL_4,
                                                          UI_SKM_ADDITIONAL_5,
                                                          UI_SKM_WORK_BOOM_SIDES,
                                                          UI_SKM_WORK_BOOM_LIFT,
                                                          UI_SKM_WORK_TELESCOPIC,
                                                          UI_SKM_WORK_FAN_COVERS,
                                                          UI_SKM_WORK_ROW_SPACING,
                                                          UI_SKM_WORK_ROW_SPACING_2,
                                                          UI_SKM_WORK_LAST,
                                                          UI_SKM_TELDRIX,
                                                          UI_SKM_ADDITIONAL_6,
                                                          UI_SKM_ADDITIONAL_7,
                                                          UI_SKM_FOLDING_INNER,
                                                          UI_SKM_FOLDING_SIDES,
                                                          UI_SKM_FOLDING_OUTER,
                                                          UI_SKM_FOLDING_TRANSPORT,
                                                          UI_SKM_FOLDING_BOOM_IN_OUT,
                                                          UI_SKM_FOLDING_INNER_MIDDLE,
                                                          UI_SKM_FOLDING_FRONT_BOOM,
                                                          UI_SKM_FOLDING_9,
                                                          UI_SKM_FOLDING_10,
                                                          UI_SKM_FOLDING_11};

// Customer variants whose tank control locks some filling keys (two ASCII
// letters of customer_id_machine).
const uint16_t kTankControlIICustomer = CUSTOMER_SV;
const uint16_t kTankControlIIICustomer = CUSTOMER_TV;

// The keys that have looks of their own (containers shown or hidden).
// The first rows are fixed; the others are the pool's key looks.
const _SoftkeyObjects kObjects[] = {
    {0xFFFF, 0xFFFF, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_SECTIONS, 1), UI_LOOK_WORK_SECTIONS_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_SECTIONS, 2), UI_LOOK_WORK_SECTIONS_2, UI_LOOK_WORK_SECTIONS_2_ALT},
    {UI_SK_KEY(UI_SKM_WORK_SECTIONS, 3), UI_LOOK_WORK_SECTIONS_3, UI_LOOK_WORK_SECTIONS_3_ALT},
    {UI_SK_KEY(UI_SKM_WORK_SECTIONS, 4), UI_LOOK_WORK_SECTIONS_4, UI_LOOK_WORK_SECTIONS_4_ALT},
    {UI_SK_KEY(UI_SKM_WORK_SECTIONS, 5), UI_LOOK_WORK_SECTIONS_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_SECTIONS, 6), UI_LOOK_WORK_SECTIONS_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_SECTIONS, 7), UI_LOOK_WORK_SECTIONS_7, UI_LOOK_WORK_SECTIONS_7_ALT},
    {UI_SK_KEY(UI_SKM_WORK_SECTIONS, 8), UI_LOOK_WORK_SECTIONS_8, UI_LOOK_WORK_SECTIONS_8_ALT},
    {UI_SK_KEY(UI_SKM_WORK_SECTIONS, 9), UI_LOOK_WORK_SECTIONS_9, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_SECTIONS, 10), UI_LOOK_WORK_SECTIONS_10, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_MAIN, 1), UI_LOOK_WORK_MAIN_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_MAIN, 2), UI_LOOK_WORK_MAIN_2, UI_LOOK_WORK_MAIN_2_ALT},
    {UI_SK_KEY(UI_SKM_WORK_MAIN, 3), UI_LOOK_WORK_MAIN_3, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_MAIN, 4), UI_LOOK_WORK_MAIN_4, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_MAIN, 5), UI_LOOK_WORK_MAIN_5, UI_LOOK_WORK_MAIN_5_ALT},
    {UI_SK_KEY(UI_SKM_WORK_MAIN, 6), UI_LOOK_WORK_MAIN_6, UI_LOOK_WORK_MAIN_6_ALT},
    {UI_SK_KEY(UI_SKM_WORK_MAIN, 7), UI_LOOK_WORK_MAIN_7, UI_LOOK_WORK_MAIN_7_ALT},
    {UI_SK_KEY(UI_SKM_WORK_MAIN, 8), UI_LOOK_WORK_MAIN_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_MAIN, 9), UI_LOOK_WORK_MAIN_9, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_MAIN, 10), UI_LOOK_WORK_MAIN_10, UI_LOOK_WORK_MAIN_10_ALT},
    {UI_SK_KEY(UI_SKM_WORK_BOOM, 2), UI_LOOK_WORK_BOOM_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_BOOM, 5), UI_LOOK_WORK_BOOM_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_BOOM, 9), UI_LOOK_WORK_BOOM_9, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_TILT_STIRRING, 2), UI_LOOK_WORK_TILT_STIRRING_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_TILT_STIRRING, 10), UI_LOOK_WORK_TILT_STIRRING_10, UI_LOOK_WORK_TILT_STIRRING_10_ALT},
    {UI_SK_KEY(UI_SKM_ADDITIONAL_1, 10), UI_LOOK_ADDITIONAL_1_10, UI_LOOK_ADDITIONAL_1_10_ALT},
    {UI_SK_KEY(UI_SKM_FOLDING, 10), UI_LOOK_FOLDING_10, UI_LOOK_FOLDING_10_ALT},
    {UI_SK_KEY(UI_SKM_WORK_RATES, 1), UI_LOOK_WORK_RATES_1, UI_LOOK_WORK_RATES_1_ALT},
    {UI_SK_KEY(UI_SKM_WORK_RATES, 2), UI_LOOK_WORK_RATES_2, UI_LOOK_WORK_RATES_2_ALT},
    {UI_SK_KEY(UI_SKM_WORK_RATES, 3), UI_LOOK_WORK_RATES_3, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_RATES, 4), UI_LOOK_WORK_RATES_4, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_RATES, 6), UI_LOOK_WORK_RATES_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_RATES, 7), UI_LOOK_WORK_RATES_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_RATES, 8), UI_LOOK_WORK_RATES_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_RATES, 9), UI_LOOK_WORK_RATES_9, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_BOOM_SIDES, 1), UI_LOOK_WORK_BOOM_SIDES_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_BOOM_SIDES, 6), UI_LOOK_WORK_BOOM_SIDES_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_BOOM_SIDES, 7), UI_LOOK_WORK_BOOM_SIDES_7, UI_LOOK_WORK_BOOM_SIDES_7_ALT},
    {UI_SK_KEY(UI_SKM_WORK_BOOM_LIFT, 8), UI_LOOK_WORK_BOOM_LIFT_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_BOOM_LIFT, 9), UI_LOOK_WORK_BOOM_LIFT_9, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FOLDING_INNER, 4), UI_LOOK_FOLDING_INNER_4, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FOLDING_TRANSPORT, 3), UI_LOOK_FOLDING_TRANSPORT_3, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FOLDING_TRANSPORT, 8), UI_LOOK_FOLDING_TRANSPORT_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_WORK_AXLE_FAN, 2), UI_LOOK_FAN_PRESET, 0xFFFF},
    {UI_SK_KEY(UI_SKM_COUNTERS, 1), UI_LOOK_COUNTERS_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_COUNTERS, 2), UI_LOOK_COUNTERS_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_COUNTERS, 3), UI_LOOK_COUNTERS_3, 0xFFFF},
    {UI_SK_KEY(UI_SKM_COUNTERS, 4), UI_LOOK_COUNTERS_4, 0xFFFF},
    {UI_SK_KEY(UI_SKM_COUNTERS, 5), UI_LOOK_COUNTERS_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_COUNTERS, 6), UI_LOOK_COUNTERS_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_COUNTERS, 7), UI_LOOK_COUNTERS_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_COUNTERS, 8), UI_LOOK_COUNTERS_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_COUNTERS, 9), UI_LOOK_COUNTERS_9, 0xFFFF},
    {UI_SK_KEY(UI_SKM_AUTO_FOLDING_SETTINGS, 2), UI_LOOK_AUTO_FOLDING_SETTINGS_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_AUTO_FOLDING_SETTINGS, 3), UI_LOOK_AUTO_FOLDING_SETTINGS_3, UI_LOOK_AUTO_FOLDING_SETTINGS_3_ALT},
    {UI_SK_KEY(UI_SKM_AUTO_FOLDING_SETTINGS, 4), UI_LOOK_AUTO_FOLDING_SETTINGS_4, UI_LOOK_AUTO_FOLDING_SETTINGS_4_ALT},
    {UI_SK_KEY(UI_SKM_AUTO_FOLDING_SETTINGS, 6), UI_LOOK_AUTO_FOLDING_SETTINGS_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_AUTO_FOLDING_SETTINGS, 7), UI_LOOK_AUTO_FOLDING_SETTINGS_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_AUTO_FOLDING_SETTINGS, 8), UI_LOOK_AUTO_FOLDING_SETTINGS_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_AUTO_FOLDING_SETTINGS, 9), UI_LOOK_AUTO_FOLDING_SETTINGS_9, 0xFFFF},
    {UI_SK_KEY(UI_SKM_AUTO_FOLDING_SETTINGS, 10), UI_LOOK_AUTO_FOLDING_SETTINGS_10,
     UI_LOOK_AUTO_FOLDING_SETTINGS_10_ALT},
    {UI_SK_KEY(UI_SKM_ARM_ANGLE, 1), UI_LOOK_ARM_ANGLE_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ARM_ANGLE, 3), UI_LOOK_ARM_ANGLE_3, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ARM_ANGLE, 4), UI_LOOK_ARM_ANGLE_4, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ARM_ANGLE, 5), UI_LOOK_ARM_ANGLE_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ARM_ANGLE, 6), UI_LOOK_ARM_ANGLE_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ARM_ANGLE, 7), UI_LOOK_ARM_ANGLE_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ARM_ANGLE, 8), UI_LOOK_ARM_ANGLE_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ARM_ANGLE, 9), UI_LOOK_ARM_ANGLE_9, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ARM_ANGLE, 10), UI_LOOK_ARM_ANGLE_10, 0xFFFF},
    {UI_SK_KEY(UI_SKM_HEIGHT_SETTINGS, 1), UI_LOOK_HEIGHT_SETTINGS_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_HEIGHT_SETTINGS, 2), UI_LOOK_HEIGHT_SETTINGS_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_HEIGHT_SETTINGS, 3), UI_LOOK_HEIGHT_SETTINGS_3, 0xFFFF},
    {UI_SK_KEY(UI_SKM_HEIGHT_SETTINGS, 5), UI_LOOK_HEIGHT_SETTINGS_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_HEIGHT_SETTINGS, 6), UI_LOOK_HEIGHT_SETTINGS_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_HEIGHT_SETTINGS, 7), UI_LOOK_HEIGHT_SETTINGS_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_HEIGHT_SETTINGS, 8), UI_LOOK_HEIGHT_SETTINGS_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_HEIGHT_SETTINGS, 10), UI_LOOK_HEIGHT_SETTINGS_10, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FOLDING_FRONT_BOOM, 3), UI_LOOK_FOLDING_FRONT_BOOM_3, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FOLDING_FRONT_BOOM, 8), UI_LOOK_FOLDING_FRONT_BOOM_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_JOYSTICK, 6), UI_LOOK_JOYSTICK_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_JOYSTICK, 7), UI_LOOK_JOYSTICK_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_JOYSTICK, 8), UI_LOOK_JOYSTICK_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_DIAGNOSTICS, 1), UI_LOOK_DIAGNOSTICS_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_DIAGNOSTICS, 6), UI_LOOK_DIAGNOSTICS_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_DIAGNOSTICS, 7), UI_LOOK_DIAGNOSTICS_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_DIAGNOSTICS, 8), UI_LOOK_DIAGNOSTICS_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ISO_MENU, 2), UI_LOOK_ISO_MENU_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ISO_MENU, 3), UI_LOOK_ISO_MENU_3, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ISO_MENU, 4), UI_LOOK_ISO_MENU_4, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_EXTRA, 8), UI_LOOK_MENU_EXTRA_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FILLING, 1), UI_LOOK_FILLING_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FILLING, 2), UI_LOOK_FILLING_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FILLING, 4), UI_LOOK_FILLING_4, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FILLING, 6), UI_LOOK_FILLING_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FILLING, 7), UI_LOOK_FILLING_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FILLING, 8), UI_LOOK_FILLING_8, UI_LOOK_FILLING_8_ALT},
    {UI_SK_KEY(UI_SKM_SIDE_CONFIGURATION, 7), UI_LOOK_SIDE_CONFIGURATION_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SIDE_CONFIGURATION, 8), UI_LOOK_SIDE_CONFIGURATION_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SPEED_CALIBRATION, 1), UI_LOOK_SPEED_CALIBRATION_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SPEED_CALIBRATION, 4), UI_LOOK_SPEED_CALIBRATION_4, 0xFFFF},
    {UI_SK_KEY(UI_SKM_PUMP_SETTINGS, 1), UI_LOOK_PUMP_SETTINGS_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SPEED_CALIBRATION, 5), UI_LOOK_SPEED_CALIBRATION_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SPEED_CALIBRATION, 6), UI_LOOK_SPEED_CALIBRATION_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SPEED_CALIBRATION, 7), UI_LOOK_SPEED_CALIBRATION_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SPEED_CALIBRATION, 8), UI_LOOK_SPEED_CALIBRATION_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_PRESSURE_CALIBRATION, 1), UI_LOOK_PRESSURE_CALIBRATION_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_PRESSURE_CALIBRATION, 2), UI_LOOK_PRESSURE_CALIBRATION_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_PRESSURE_CALIBRATION, 5), UI_LOOK_PRESSURE_CALIBRATION_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_PRESSURE_CALIBRATION, 7), UI_LOOK_PRESSURE_CALIBRATION_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_PRESSURE_CALIBRATION, 8), UI_LOOK_PRESSURE_CALIBRATION_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_PRESSURE_CALIBRATION, 10), UI_LOOK_PRESSURE_CALIBRATION_10, 0xFFFF},
    {UI_SK_KEY(UI_SKM_LOGGED_RECORDS, 7), UI_LOOK_LOGGED_RECORDS_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_LOGGED_RECORDS, 8), UI_LOOK_LOGGED_RECORDS_8, 0xFFFF},
    // the setting and calibration pages with keys of their own
    {UI_SK_KEY(UI_SKM_NOZZLE_SETTINGS, 1), UI_LOOK_NOZZLE_SETTINGS_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_NOZZLE_SETTINGS, 2), UI_LOOK_NOZZLE_SETTINGS_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_NOZZLE_SETTINGS, 3), UI_LOOK_NOZZLE_SETTINGS_3, 0xFFFF},
    {UI_SK_KEY(UI_SKM_NOZZLE_SETTINGS, 4), UI_LOOK_NOZZLE_SETTINGS_4, UI_LOOK_NOZZLE_SETTINGS_4_ALT},
    {UI_SK_KEY(UI_SKM_NOZZLE_SETTINGS, 5), UI_LOOK_NOZZLE_SETTINGS_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_NOZZLE_SETTINGS, 6), UI_LOOK_NOZZLE_SETTINGS_6, UI_LOOK_NOZZLE_SETTINGS_6_ALT},
    {UI_SK_KEY(UI_SKM_NOZZLE_SETTINGS, 7), UI_LOOK_NOZZLE_SETTINGS_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_NOZZLE_SETTINGS, 8), UI_LOOK_NOZZLE_SETTINGS_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_NOZZLE_SETTINGS, 9), UI_LOOK_NOZZLE_SETTINGS_9, UI_LOOK_NOZZLE_SETTINGS_9_ALT},
    {UI_SK_KEY(UI_SKM_NOZZLE_SETTINGS, 10), UI_LOOK_NOZZLE_SETTINGS_10, 0xFFFF},
    {UI_SK_KEY(UI_SKM_NOZZLE_CALIBRATION, 2), UI_LOOK_NOZZLE_CALIBRATION_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_NOZZLE_CALIBRATION, 4), UI_LOOK_NOZZLE_CALIBRATION_4, 0xFFFF},
    {UI_SK_KEY(UI_SKM_NOZZLE_CALIBRATION, 5), UI_LOOK_NOZZLE_CALIBRATION_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_NOZZLE_CALIBRATION, 6), UI_LOOK_NOZZLE_CALIBRATION_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_NOZZLE_CALIBRATION, 7), UI_LOOK_NOZZLE_CALIBRATION_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_NOZZLE_CALIBRATION, 9), UI_LOOK_NOZZLE_CALIBRATION_9, 0xFFFF},
    {UI_SK_KEY(UI_SKM_NOZZLE_CALIBRATION, 10), UI_LOOK_NOZZLE_CALIBRATION_10, 0xFFFF},
    {UI_SK_KEY(UI_SKM_BOOM_SLANT, 1), UI_LOOK_BOOM_SLANT_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_BOOM_SLANT, 2), UI_LOOK_BOOM_SLANT_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_BOOM_SLANT, 3), UI_LOOK_BOOM_SLANT_3, 0xFFFF},
    {UI_SK_KEY(UI_SKM_BOOM_SLANT, 4), UI_LOOK_BOOM_SLANT_4, 0xFFFF},
    {UI_SK_KEY(UI_SKM_BOOM_SLANT, 5), UI_LOOK_BOOM_SLANT_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_BOOM_SLANT, 7), UI_LOOK_BOOM_SLANT_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_BOOM_SLANT, 8), UI_LOOK_BOOM_SLANT_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_BOOM_SLANT, 9), UI_LOOK_BOOM_SLANT_9, 0xFFFF},
    {UI_SK_KEY(UI_SKM_BOOM_SLANT, 10), UI_LOOK_BOOM_SLANT_10, 0xFFFF},
    // the machine and settings menus and the regulation settings
    {UI_SK_KEY(UI_SKM_MENU_MACHINE, 1), UI_LOOK_MENU_MACHINE_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_MACHINE, 2), UI_LOOK_MENU_MACHINE_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_MACHINE, 3), UI_LOOK_MENU_MACHINE_3, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_MACHINE, 4), UI_LOOK_MENU_MACHINE_4, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_MACHINE, 7), UI_LOOK_MENU_MACHINE_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_MACHINE, 8), UI_LOOK_MENU_MACHINE_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_MACHINE_2, 1), UI_LOOK_MENU_MACHINE_2_1, UI_LOOK_MENU_MACHINE_2_1_ALT},
    {UI_SK_KEY(UI_SKM_MENU_MACHINE_2, 2), UI_LOOK_MENU_MACHINE_2_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_MACHINE_2, 3), UI_LOOK_MENU_MACHINE_2_3, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_MACHINE_2, 4), UI_LOOK_MENU_MACHINE_2_4, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_MACHINE_2, 6), UI_LOOK_MENU_MACHINE_2_6, UI_LOOK_MENU_MACHINE_2_6_ALT},
    {UI_SK_KEY(UI_SKM_MENU_MACHINE_2, 8), UI_LOOK_MENU_MACHINE_2_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_SETTINGS, 1), UI_LOOK_MENU_SETTINGS_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_SETTINGS, 2), UI_LOOK_MENU_SETTINGS_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_SETTINGS, 3), UI_LOOK_MENU_SETTINGS_3, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_SETTINGS, 4), UI_LOOK_MENU_SETTINGS_4, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_SETTINGS, 7), UI_LOOK_MENU_SETTINGS_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_SETTINGS, 8), UI_LOOK_MENU_SETTINGS_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_SETTINGS_2, 1), UI_LOOK_MENU_SETTINGS_2_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_SETTINGS_2, 2), UI_LOOK_MENU_SETTINGS_2_2, UI_LOOK_MENU_SETTINGS_2_2_ALT},
    {UI_SK_KEY(UI_SKM_MENU_SETTINGS_2, 6), UI_LOOK_MENU_SETTINGS_2_6, UI_LOOK_MENU_SETTINGS_2_6_ALT},
    {UI_SK_KEY(UI_SKM_MENU_SETTINGS_2, 7), UI_LOOK_MENU_SETTINGS_2_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_MENU_SETTINGS_2, 8), UI_LOOK_MENU_SETTINGS_2_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_REGULATION_SETTINGS, 7), UI_LOOK_REGULATION_SETTINGS_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_REGULATION_SETTINGS, 8), UI_LOOK_REGULATION_SETTINGS_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_BOOM_SECTIONS, 5), UI_LOOK_BOOM_SECTIONS_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_BOOM_SECTIONS, 8), UI_LOOK_BOOM_SECTIONS_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_BOOM_SECTIONS, 9), UI_LOOK_BOOM_SECTIONS_9, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FLOW_CALIBRATION, 1), UI_LOOK_FLOW_CALIBRATION_1, UI_LOOK_FLOW_CALIBRATION_1_ALT},
    {UI_SK_KEY(UI_SKM_FLOW_CALIBRATION, 2), UI_LOOK_FLOW_CALIBRATION_2, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FLOW_CALIBRATION, 3), UI_LOOK_FLOW_CALIBRATION_3, UI_LOOK_FLOW_CALIBRATION_3_ALT},
    {UI_SK_KEY(UI_SKM_FLOW_CALIBRATION, 4), UI_LOOK_FLOW_CALIBRATION_4, UI_LOOK_FLOW_CALIBRATION_4_ALT},
    {UI_SK_KEY(UI_SKM_FLOW_CALIBRATION, 5), UI_LOOK_FLOW_CALIBRATION_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_FLOW_CALIBRATION, 7), UI_LOOK_FLOW_CALIBRATION_7, UI_LOOK_FLOW_CALIBRATION_7_ALT},
    {UI_SK_KEY(UI_SKM_FLOW_CALIBRATION, 8), UI_LOOK_FLOW_CALIBRATION_8, UI_LOOK_FLOW_CALIBRATION_8_ALT},
    {UI_SK_KEY(UI_SKM_FLOW_CALIBRATION, 10), UI_LOOK_FLOW_CALIBRATION_10, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SECTION_RATE_CONTROL, 1), UI_LOOK_SECTION_RATE_CONTROL_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SECTION_RATE_CONTROL, 3), UI_LOOK_SECTION_RATE_CONTROL_3, UI_LOOK_SECTION_RATE_CONTROL_3_ALT},
    {UI_SK_KEY(UI_SKM_SECTION_RATE_CONTROL, 5), UI_LOOK_SECTION_RATE_CONTROL_5, UI_LOOK_SECTION_RATE_CONTROL_5_ALT},
    {UI_SK_KEY(UI_SKM_SECTION_RATE_CONTROL, 6), UI_LOOK_SECTION_RATE_CONTROL_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SECTION_RATE_CONTROL, 7), UI_LOOK_SECTION_RATE_CONTROL_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SECTION_RATE_CONTROL, 8), UI_LOOK_SECTION_RATE_CONTROL_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SECTION_RATE_CONTROL, 9), UI_LOOK_SECTION_RATE_CONTROL_9, UI_LOOK_SECTION_RATE_CONTROL_9_ALT},
    {UI_SK_KEY(UI_SKM_SCISSOR_SETTINGS, 1), UI_LOOK_SCISSOR_SETTINGS_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SCISSOR_SETTINGS, 5), UI_LOOK_SCISSOR_SETTINGS_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SCISSOR_SETTINGS, 6), UI_LOOK_SCISSOR_SETTINGS_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SCISSOR_SETTINGS, 7), UI_LOOK_SCISSOR_SETTINGS_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SCISSOR_SETTINGS, 8), UI_LOOK_SCISSOR_SETTINGS_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_SCISSOR_SETTINGS, 10), UI_LOOK_SCISSOR_SETTINGS_10, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ROW_SETTINGS, 1), UI_LOOK_ROW_SETTINGS_1, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ROW_SETTINGS, 5), UI_LOOK_ROW_SETTINGS_5, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ROW_SETTINGS, 6), UI_LOOK_ROW_SETTINGS_6, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ROW_SETTINGS, 7), UI_LOOK_ROW_SETTINGS_7, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ROW_SETTINGS, 8), UI_LOOK_ROW_SETTINGS_8, 0xFFFF},
    {UI_SK_KEY(UI_SKM_ROW_SETTINGS, 10), UI_LOOK_ROW_SETTINGS_10, 0xFFFF},
};
const uint8_t kObjectRows = uint8_t(sizeof(kObjects) / sizeof(kObjects[0]));
static_assert(sizeof(kObjects) / sizeof(kObjects[0]) <= SKM_OBJECT_ROWS, "soft key objects fit their table");

uint16_t home_key(uint16_t mask, uint8_t position) { return uint16_t(mask * 10u + position - 1u); }

} // namespace

const _SKMNavigation SKM_Navigation_List[SKM_CONFIGURABLE_MASKS] = {
    {1, UI_SKM_WORK_MAIN, 0},
    {2, UI_SKM_WORK_BOOM, 0},
    {3, UI_SKM_WORK_TILT, 0},
    {4, UI_SKM_WORK_AXLE_FAN, 0},
    {5, UI_SKM_WORK_TILT_STIRRING, 0},
    {6, UI_SKM_WORK_RATES, 0},
    {7, UI_SKM_WORK_BOOM_SIDES, 0},
    {8, UI_SKM_WORK_BOOM_LIFT, 0},
    {9, UI_SKM_WORK_TELESCOPIC, 0},
    {10, UI_SKM_WORK_FAN_COVERS, 0},
    {11, UI_SKM_WORK_ROW_SPACING, 0},
    {12, UI_SKM_WORK_ROW_SPACING_2, 0},
    {13, UI_SKM_WORK_LAST, 0},
    {0, UI_SKM_WORK_SECTIONS, 0},
    {14, UI_SKM_ADDITIONAL_1, 1},
    {15, UI_SKM_ADDITIONAL_2, 1},
    {16, UI_SKM_ADDITIONAL_3, 1},
    {17, UI_SKM_ADDITIONAL_4, 1},
    {18, UI_SKM_ADDITIONAL_5, 1},
    {19, UI_SKM_ADDITIONAL_6, 1},
    {20, UI_SKM_ADDITIONAL_7, 1},
    {21, UI_SKM_TELDRIX, 2},
    {22, UI_SKM_FOLDING, 3},
    {23, UI_SKM_FOLDING_INNER, 3},
    {24, UI_SKM_FOLDING_SIDES, 3},
    {25, UI_SKM_FOLDING_OUTER, 3},
    {26, UI_SKM_FOLDING_TRANSPORT, 3},
    {27, UI_SKM_FOLDING_BOOM_IN_OUT, 3},
    {28, UI_SKM_FOLDING_INNER_MIDDLE, 3},
    {29, UI_SKM_FOLDING_FRONT_BOOM, 3},
    {30, UI_SKM_FOLDING_9, 3},
    {31, UI_SKM_FOLDING_10, 3},
    {32, UI_SKM_FOLDING_11, 3},
};

const uint16_t NavigationKeysList[34] = {
    UI_SK_KEY(UI_SKM_WORK_SECTIONS, 10),       UI_SK_KEY(UI_SKM_WORK_MAIN, 10),
    UI_SK_KEY(UI_SKM_WORK_BOOM, 10),           UI_SK_KEY(UI_SKM_WORK_TILT, 10),
    UI_SK_KEY(UI_SKM_WORK_AXLE_FAN, 10),       UI_SK_KEY(UI_SKM_WORK_TILT_STIRRING, 10),
    UI_SK_KEY(UI_SKM_WORK_RATES, 10),          UI_SK_KEY(UI_SKM_WORK_BOOM_SIDES, 10),
    UI_SK_KEY(UI_SKM_WORK_BOOM_LIFT, 10),      UI_SK_KEY(UI_SKM_WORK_TELESCOPIC, 10),
    UI_SK_KEY(UI_SKM_WORK_FAN_COVERS, 10),     UI_SK_KEY(UI_SKM_WORK_ROW_SPACING, 10),
    UI_SK_KEY(UI_SKM_WORK_ROW_SPACING_2, 10),  UI_SK_KEY(UI_SKM_WORK_LAST, 10),
    UI_SK_KEY(UI_SKM_ADDITIONAL_1, 10),        UI_SK_KEY(UI_SKM_ADDITIONAL_2, 10),
    UI_SK_KEY(UI_SKM_ADDITIONAL_3, 10),        UI_SK_KEY(UI_SKM_ADDITIONAL_4, 10),
    UI_SK_KEY(UI_SKM_ADDITIONAL_5, 10),        UI_SK_KEY(UI_SKM_ADDITIONAL_6, 10),
    UI_SK_KEY(UI_SKM_ADDITIONAL_7, 10),        UI_SK_KEY(UI_SKM_TELDRIX, 10),
    UI_SK_KEY(UI_SKM_TELDRIX_NAVIGATION, 10),  UI_SK_KEY(UI_SKM_FOLDING, 10),
    UI_SK_KEY(UI_SKM_FOLDING_INNER, 10),       UI_SK_KEY(UI_SKM_FOLDING_SIDES, 10),
    UI_SK_KEY(UI_SKM_FOLDING_OUTER, 10),       UI_SK_KEY(UI_SKM_FOLDING_TRANSPORT, 10),
    UI_SK_KEY(UI_SKM_FOLDING_BOOM_IN_OUT, 10), UI_SK_KEY(UI_SKM_FOLDING_INNER_MIDDLE, 10),
    UI_SK_KEY(UI_SKM_FOLDING_FRONT_BOOM, 10),  UI_SK_KEY(UI_SKM_FOLDING_9, 10),
    UI_SK_KEY(UI_SKM_FOLDING_10, 10),          UI_SK_KEY(UI_SKM_FOLDING_11, 10)};

const uint16_t WorkStarNavigationKeysList[6] = {
    UI_SK_KEY(UI_SKM_WORK_MAIN, 1), UI_SK_KEY(UI_SKM_WORK_MAIN, 6), UI_SK_KEY(UI_SKM_WORK_MAIN, 7),
    UI_SK_KEY(UI_SKM_WORK_MAIN, 8), UI_SK_KEY(UI_SKM_WORK_BOOM, 5), UI_SK_KEY(UI_SKM_WORK_TILT_STIRRING, 2)};

const _JoystickKeyEquivalence KX_Joystick_Standard[SKM_JOYSTICK_SLOTS] = {
    {0xFFFF, UI_NONE},         {UI_SKM_WORK_SECTIONS, 6}, {UI_SKM_WORK_SECTIONS, 2}, {UI_SKM_WORK_SECTIONS, 3},
    {UI_SKM_WORK_SECTIONS, 7}, {UI_SKM_WORK_SECTIONS, 8}, {UI_SKM_WORK_SECTIONS, 4}, {UI_SKM_WORK_SECTIONS, 9},
    {UI_SKM_WORK_MAIN, 9},     {0xFFFF, UI_NONE},         {0xFFFF, UI_NONE},         {0xFFFF, UI_NONE},
    {UI_SKM_WORK_BOOM, 9},     {UI_SKM_WORK_BOOM, 4},     {UI_SKM_WORK_BOOM, 3},     {UI_SKM_WORK_BOOM, 8},
    {UI_SKM_WORK_BOOM, 7},     {UI_SKM_WORK_BOOM, 2},     {0xFFFF, UI_NONE},         {0xFFFF, UI_NONE},
    {0xFFFF, UI_NONE},         {0xFFFF, UI_NONE},         {UI_SKM_WORK_BOOM, 1},     {UI_SKM_WORK_BOOM, 6},
};

const uint8_t KX_MFG_hardware_mapping[SKM_JOYSTICK_SLOTS] = {14, 13, 15, 16, 4,  3,  6,  5,  7,  8,  1,  2,
                                                             9,  10, 11, 12, 17, 18, 19, 20, 21, 22, 23, 24};

// ------------------------------------------------------------ RAM state
uint16_t ActiveConfigurableSoftkeys[SKM_CONFIGURABLE_MASKS];
uint16_t ActualMasksOccupation[SKM_CONFIGURABLE_MASKS];
uint16_t ActualNavigationMasksOccupation[SKM_CONFIGURABLE_MASKS];
uint16_t HidableMasksOccupation[SKM_CONFIGURABLE_MASKS];
_JoystickKeyEquivalence KX_Joystick_StandardConfiguration[SKM_JOYSTICK_SLOTS];
_JoystickKeyEquivalence KX_Joystick_Reallocated[SKM_JOYSTICK_SLOTS];
uint8_t Number_Of_Softkeys = 1;
uint16_t additive_mask_access_key_position = SKM_NONE;
uint16_t additive_mask_single_key = SKM_NONE;
uint16_t additive_mask_access_substitution_key = SKM_NONE;
uint16_t folding_mask_access_key_position = SKM_NONE;
uint16_t joystick_mask_access_key_position = SKM_NONE;
uint16_t filling_key_to_hook_in_work_mask = SKM_NONE;
uint8_t several_add_mask, several_working_mask, number_of_flapping_mask;
uint8_t lock_occupation_bit_filling;
uint8_t SKM_ReallocationRejected;
uint8_t Outer_Assymetric_Boom, Middle_Assymetric_Boom, Inner_Assymetric_Boom, OuterMiddle_Assymetric_Boom;

namespace {

_SKMRelocationStep predefined[SKM_PREDEFINED_ROWS];
_SKMRelocationStep postdefined[SKM_POSTDEFINED_ROWS];
uint8_t predefined_count;

// The eight-key arrangement: for each configurable position, the key it
// shows on a terminal with eight soft keys. Positions 5 and 10 of a mask
// are not physical keys there; their keys take position 4 and 9's places
// in the masks' order, so the arrangement keeps every key at home except
// that the two columns of the ninth and tenth keys fold onto the eight.
_SKMRelocationStep eight_keys[SKM_EIGHT_KEY_ROWS];
bool eight_keys_built;

void build_rom_tables() {
  if (eight_keys_built) return;
  eight_keys_built = true;
  uint16_t r = 0;
  for (uint16_t m : kAvailableOrder) {
    for (uint8_t p = 1; p <= SKM_POSITIONS; ++p)
      eight_keys[r++] = {uint16_t(SKM_POINTER_BASE + home_key(m, p)), home_key(m, p)};
  }
}

bool configured(uint16_t function) { return HW_IsFunctionConfigured(function) != FCT_TABLE_NOT_FOUND; }

uint16_t& active(uint8_t i) { return ActiveConfigurableSoftkeys[i]; }

void show_nav_look(uint16_t mask, uint8_t look) {
  SetSkTableEntryInactive(mask, SKM_NAVIGATION_POSITION, 0, 0);
  SetSkTableEntryActive(mask, SKM_NAVIGATION_POSITION, look, 0);
}

void write_row(const _SKMRelocationStep& row) {
  if (row.Position == SKM_NONE) return;
  UI_PaceTerminalCommands();
  (void)VT_ChangeNumericValue(row.Position, row.NewSK == SKM_NONE ? SKM_EMPTY_KEY : row.NewSK);
}

void add_predefined(uint16_t pointer, uint16_t key) {
  if (predefined_count < SKM_PREDEFINED_ROWS) predefined[predefined_count++] = {pointer, key};
}

_SKMRelocationStep* user_steps() {
  return Number_Of_Softkeys == 0u ? diag.SKM_Relocation_Step_8sks : diag.SKM_Relocation_Step;
}
uint16_t* user_checksum() {
  return Number_Of_Softkeys == 0u ? &diag.SKM_reallocation_checksum_8sks : &diag.SKM_reallocation_checksum;
}

bool tank_control_ii_locked() { return SPR_CustomerCode() == kTankControlIICustomer && Brim_Lock_II != 0u; }
bool tank_control_iii_locked() { return SPR_CustomerCode() == kTankControlIIICustomer && diag.Brim_Lock_III != 0u; }
bool height_option() { return diag.Height_management_options.bits.HaHr != 0u; }
uint8_t bit_count(uint16_t w) {
  uint8_t n = 0;
  for (; w; w = uint16_t(w & (w - 1u))) ++n;
  return n;
}

} // namespace

// ------------------------------------------------------------ table operations
const _SoftkeyObjects* SKM_ObjectsRow(uint8_t row) { return row < kObjectRows ? &kObjects[row] : nullptr; }

uint16_t SKM_PredefinedRow(uint8_t row, uint16_t* key) {
  if (row >= SKM_PREDEFINED_ROWS) return SKM_NONE;
  if (key) *key = predefined[row].NewSK;
  return predefined[row].Position;
}

uint16_t SKM_PostdefinedRow(uint8_t row, uint16_t* key) {
  if (row >= SKM_POSTDEFINED_ROWS) return SKM_NONE;
  if (key) *key = postdefined[row].NewSK;
  return postdefined[row].Position;
}

uint16_t SKM_EightKeyRow(uint16_t row, uint16_t* key) {
  build_rom_tables();
  if (row >= SKM_EIGHT_KEY_ROWS) return SKM_NONE;
  if (key) *key = eight_keys[row].NewSK;
  return eight_keys[row].Position;
}

uint16_t GetSKMIndex(uint8_t index) { return index < SKM_CONFIGURABLE_MASKS ? kMaskOfIndex[index] : UI_NONE; }

uint8_t GetSKMOccupationIndex(uint16_t mask) {
  for (uint8_t i = 0; i < SKM_CONFIGURABLE_MASKS; ++i)
    if (kMaskOfIndex[i] == mask) return i;
  return UI_NONE;
}

uint16_t SKM_KeyPicture(uint16_t key) {
  return GetSKMOccupationIndex(uint16_t(key / 10u)) != UI_NONE ? uint16_t(SKM_KEY_PICTURE_BASE + key) : SKM_NONE;
}

uint8_t LookForSoftkeyInObjectsList(uint16_t mask, uint8_t position) {
  if (position == 0u) return UI_NONE;
  const uint16_t key = home_key(mask, position);
  for (uint8_t i = 1; i < kObjectRows; ++i)
    if (kObjects[i].SoftkeyId == key) return i;
  return UI_NONE;
}

uint8_t IsKeyNavigationKey(uint16_t mask, uint8_t position) {
  if (position == 0u) return 0;
  const uint16_t key = home_key(mask, position);
  for (uint16_t k : NavigationKeysList)
    if (k == key) return 1;
  return 0;
}

uint8_t IsKeyOnJoystick(uint16_t mask, uint8_t position) {
  if ((diag.Joystick & 0x03u) != 1u) return 0;
  for (const auto& row : KX_Joystick_Reallocated)
    if (row.Softkey_Mask == mask && row.Position == position) return 1;
  return 0;
}

uint8_t IsKeyBlockedInWorkgroup(uint16_t key) {
  if (key == 0u || key == SKM_NONE) return 0;
  for (uint16_t k : WorkStarNavigationKeysList)
    if (k == key) return 1;
  return 0;
}

void FillOccupationMask(uint16_t mask, uint8_t position, uint8_t set) {
  if (lock_occupation_bit_filling) return;
  const uint8_t i = GetSKMOccupationIndex(mask);
  // Positions are 1-10; anything else names no bit of the 16-bit words.
  if (i == UI_NONE || position == 0u || position > SKM_POSITIONS) return;
  const uint16_t bit = uint16_t(1u << (position - 1u));
  if (set) {
    ActiveConfigurableSoftkeys[i] |= bit;
    if (IsKeyNavigationKey(mask, position)) {
      ActualNavigationMasksOccupation[i] |= bit;
      ActualMasksOccupation[i] &= uint16_t(~bit);
      HidableMasksOccupation[i] &= uint16_t(~bit);
    } else {
      ActualMasksOccupation[i] |= bit;
      ActualNavigationMasksOccupation[i] &= uint16_t(~bit);
      if (IsKeyOnJoystick(mask, position))
        HidableMasksOccupation[i] &= uint16_t(~bit);
      else
        HidableMasksOccupation[i] |= bit;
    }
  } else {
    ActiveConfigurableSoftkeys[i] &= uint16_t(~bit);
    ActualMasksOccupation[i] &= uint16_t(~bit);
    ActualNavigationMasksOccupation[i] &= uint16_t(~bit);
    HidableMasksOccupation[i] &= uint16_t(~bit);
  }
}

uint8_t SetSkTableEntry(uint16_t mask, uint8_t position, uint16_t function, uint16_t variant_offset) {
  if (!configured(function)) {
    FillOccupationMask(mask, position, 0);
    return 0;
  }
  UI_PaceTerminalCommands();
  (void)VT_ShowObject(uint16_t(SKM_FUNCTION_CONTAINER_BASE + function));
  if (variant_offset > 0u) (void)VT_ShowObject(uint16_t(SKM_FUNCTION_CONTAINER_BASE + function + variant_offset));
  FillOccupationMask(mask, position, 1);
  return 1;
}

void SetSkTableEntryActive(uint16_t mask, uint8_t position, uint8_t look, uint8_t occupy) {
  const uint8_t row = LookForSoftkeyInObjectsList(mask, position);
  if (row == UI_NONE) return;
  UI_PaceTerminalCommands();
  if (look == 1u)
    (void)VT_ShowObject(kObjects[row].SoftkeyContainer1);
  else if (look == 2u && kObjects[row].SoftkeyContainer2 != SKM_NONE)
    (void)VT_ShowObject(kObjects[row].SoftkeyContainer2);
  if (occupy) FillOccupationMask(mask, position, 1);
}

void SetSkTableEntryInactive(uint16_t mask, uint8_t position, uint8_t look, uint8_t occupy) {
  const uint8_t row = LookForSoftkeyInObjectsList(mask, position);
  if (row == UI_NONE) return;
  UI_PaceTerminalCommands();
  if (look == 0u || look == 1u) (void)VT_HideObject(kObjects[row].SoftkeyContainer1);
  if ((look == 0u || look == 2u) && kObjects[row].SoftkeyContainer2 != SKM_NONE)
    (void)VT_HideObject(kObjects[row].SoftkeyContainer2);
  if (occupy) FillOccupationMask(mask, position, 0);
}

// The key code a key carries: the key of position p of soft key mask m
// (the pool's key object m x 10 + p - 1) sends the code the dispatch reads
// for it. Each mask numbers its keys from a first code in the order of the
// columns (positions 1, 6, 2, 7, 3, 8, 4, 9, then 5); the working masks
// 601-606 number only the two columns: the fifth key is 601's external
// switch key (19, after its eight spraying keys) and else code 1 (602's
// info key, 603's joystick-help key), and the tenth key is the navigation key
// (code 2 in the work and filling groups, else the back key 4). Masks
// without a first code of their own reuse 11-19.
uint8_t SKM_KeyCode(uint16_t mask, uint8_t position) {
  struct First {
    uint16_t mask;
    uint8_t code;
  };
  static const First kFirst[] = {{UI_SKM_WORK_SECTIONS, 11},
                                 {UI_SKM_WORK_MAIN, 19},
                                 {UI_SKM_WORK_BOOM, 27},
                                 {UI_SKM_WORK_TILT, 35},
                                 {UI_SKM_WORK_AXLE_FAN, 43},
                                 {UI_SKM_WORK_TILT_STIRRING, 51},
                                 {UI_SKM_ADDITIONAL_1, 60},
                                 {UI_SKM_ADDITIONAL_2, 69},
                                 {UI_SKM_ADDITIONAL_3, 79},
                                 {UI_SKM_WORK_RATES, UI_KEY_WORK_RATES_1_CODE},
                                 {UI_SKM_ADDITIONAL_4, 89},
                                 {UI_SKM_ADDITIONAL_5, 99},
                                 {UI_SKM_WORK_BOOM_SIDES, UI_KEY_WORK_BOOM_SIDES_1_CODE},
                                 {UI_SKM_WORK_BOOM_LIFT, UI_KEY_WORK_BOOM_LIFT_1_CODE},
                                 {UI_SKM_FOLDING_SIDES, 21},
                                 {UI_SKM_FOLDING_OUTER, 29},
                                 {UI_SKM_FOLDING_TRANSPORT, 39},
                                 {UI_SKM_FOLDING_BOOM_IN_OUT, 49},
                                 {UI_SKM_FOLDING_INNER_MIDDLE, 59},
                                 {UI_SKM_FOLDING_FRONT_BOOM, 69},
                                 {UI_SKM_TELDRIX, UI_KEY_TELDRIX_1_CODE},
                                 {UI_SKM_TELDRIX_2, UI_KEY_TELDRIX_2_1_CODE},
                                 {UI_SKM_TELDRIX_SETTINGS, UI_KEY_TELDRIX_SETTINGS_1_CODE}};
  static const uint16_t kNavigationCode2[] = {
      UI_SKM_WORK_SECTIONS,   UI_SKM_WORK_MAIN,          UI_SKM_WORK_BOOM,        UI_SKM_WORK_TILT,
      UI_SKM_WORK_AXLE_FAN,   UI_SKM_WORK_TILT_STIRRING, UI_SKM_ADDITIONAL_1,     UI_SKM_ADDITIONAL_2,
      UI_SKM_ADDITIONAL_3,    UI_SKM_WORK_RATES,         UI_SKM_WORK_BOOM_SIDES,  UI_SKM_WORK_BOOM_LIFT,
      UI_SKM_WORK_TELESCOPIC, UI_SKM_WORK_FAN_COVERS,    UI_SKM_WORK_ROW_SPACING, UI_SKM_WORK_ROW_SPACING_2,
      UI_SKM_WORK_LAST};
  static const uint8_t kColumnOrder[9] = {0, 2, 4, 6, 8, 1, 3, 5, 7};
  if (mask < UI_SKM_BASE || mask > UI_SKM_EMPTY || position < 1u || position > SKM_POSITIONS) return UI_NONE;
  if (position == SKM_NAVIGATION_POSITION) {
    for (uint16_t m : kNavigationCode2)
      if (m == mask) return 2;
    return 4;
  }
  if (position == 5u && mask <= UI_SKM_WORK_TILT_STIRRING) return mask == UI_SKM_WORK_SECTIONS ? 19 : 1;
  uint8_t first = 11;
  for (const First& f : kFirst)
    if (f.mask == mask) first = f.code;
  return uint8_t(first + kColumnOrder[position - 1u]);
}

// A joystick key (192..215) stands for the soft key its button was given:
// the button's hardware slot, the mask and position assigned to it and that
// position's key code. 0 when the button has no key or the position no code.
uint8_t Joystick_AssignedKey(uint8_t key_code, uint16_t* mask, uint8_t* position, uint8_t* soft_key_code) {
  if (key_code < SKM_JOYSTICK_FIRST_CODE || key_code >= SKM_JOYSTICK_FIRST_CODE + SKM_JOYSTICK_SLOTS) return 0;
  const uint8_t slot = uint8_t(KX_MFG_hardware_mapping[key_code - SKM_JOYSTICK_FIRST_CODE] - 1u);
  if (slot >= SKM_JOYSTICK_SLOTS) return 0;
  const _JoystickKeyEquivalence e = KX_Joystick_Reallocated[slot];
  if (e.Softkey_Mask == SKM_NONE) return 0;
  const uint8_t code = SKM_KeyCode(e.Softkey_Mask, e.Position);
  if (code == UI_NONE) return 0;
  *mask = e.Softkey_Mask;
  *position = e.Position;
  *soft_key_code = code;
  return 1;
}

uint16_t GetCurrentSoftkey(uint16_t mask, uint8_t position) {
  build_rom_tables();
  uint16_t key = uint16_t(mask * 10u + position);
  const uint16_t pointer = uint16_t(SKM_POINTER_BASE + key);
  auto scan = [&](const _SKMRelocationStep* rows, uint16_t n) {
    for (uint16_t i = 0; i < n; ++i)
      if (rows[i].Position == pointer) key = rows[i].NewSK;
  };
  if (Number_Of_Softkeys == 0u) scan(eight_keys, SKM_EIGHT_KEY_ROWS);
  scan(predefined, SKM_PREDEFINED_ROWS);
  scan(user_steps(), SKM_USER_STEPS);
  scan(postdefined, SKM_POSTDEFINED_ROWS);
  return key;
}

void RefreshOccupationMask(void) {
  memset(ActualMasksOccupation, 0, sizeof ActualMasksOccupation);
  memset(ActualNavigationMasksOccupation, 0, sizeof ActualNavigationMasksOccupation);
  memset(HidableMasksOccupation, 0, sizeof HidableMasksOccupation);
  for (uint16_t m : kAvailableOrder) {
    const uint8_t here = GetSKMOccupationIndex(m);
    for (uint8_t p = 0; p < SKM_POSITIONS; ++p) {
      const uint16_t key = GetCurrentSoftkey(m, p);
      if (key == 0u || key == SKM_NONE) continue;
      const uint16_t home = uint16_t(key / 10u);
      const uint8_t home_pos = uint8_t(key % 10u);
      const uint8_t hi = GetSKMOccupationIndex(home);
      if (hi == UI_NONE || !(ActiveConfigurableSoftkeys[hi] & (1u << home_pos))) continue;
      const uint16_t bit = uint16_t(1u << p);
      if (IsKeyNavigationKey(home, uint8_t(home_pos + 1u))) {
        ActualNavigationMasksOccupation[here] |= bit;
      } else {
        ActualMasksOccupation[here] |= bit;
        if (!IsKeyOnJoystick(home, uint8_t(home_pos + 1u))) HidableMasksOccupation[here] |= bit;
      }
    }
  }
}

// ------------------------------------------------------------ the operator's steps
uint16_t Compute_ReallocationChecksum(void) {
  uint16_t sum = SKM_CHECKSUM_START;
  const _SKMRelocationStep* s = user_steps();
  for (uint8_t i = 0; i < SKM_USER_STEPS; ++i) sum = uint16_t(sum + s[i].Position + s[i].NewSK);
  return sum;
}

void Store_ReallocationChecksum(void) {
  SKM_SaveChangedSteps();
  (void)DIAG_SaveWord(user_checksum(), Compute_ReallocationChecksum());
}

uint8_t Verify_ReallocationChecksum(void) {
  uint16_t stored;
  memcpy(&stored, user_checksum(), sizeof stored); // a word of the packed settings record
  return stored == Compute_ReallocationChecksum() ? 1u : 0u;
}

void Reallocate_Softkeys(void) {
  const _SKMRelocationStep* s = user_steps();
  for (uint8_t i = 0; i < SKM_USER_STEPS; ++i) {
    const uint16_t pointer = s[i].Position, key = s[i].NewSK;
    if (pointer == 0u || pointer == SKM_NONE) continue;
    if (key == SKM_KEY_FOLDING_ACCESS)
      folding_mask_access_key_position = pointer;
    else if (key == SKM_KEY_FILLING_ACCESS)
      additive_mask_access_key_position = pointer;
    else if (key == SKM_KEY_JOYSTICK_HELP)
      joystick_mask_access_key_position = pointer;
    else if (pointer == SKM_POINTER_FILLING_ACCESS && additive_mask_access_key_position == SKM_NONE)
      additive_mask_access_key_position = SKM_DISPLACED;
    UI_PaceTerminalCommands();
    (void)VT_ChangeNumericValue(pointer, (key == SKM_NONE || key == SKM_EMPTY_KEY) ? SKM_EMPTY_KEY : key);
  }
}

// ------------------------------------------------------------ joystick
uint16_t SKM_FoldingMaskInUse(void) {
  return diag.SKM_Klappung == SKM_FOLDING_STORED_620 ? SKM_FOLDING : diag.SKM_Klappung;
}

void Build_JoystickKeyEquivalence_Table(void) {
  build_rom_tables();
  const uint16_t F = SKM_FoldingMaskInUse();
  const _JoystickKeyEquivalence none = {SKM_NONE, UI_NONE};
  for (uint8_t s = 0; s < SKM_JOYSTICK_SLOTS; ++s) KX_Joystick_StandardConfiguration[s] = KX_Joystick_Standard[s];
  KX_Joystick_StandardConfiguration[0] = {UI_SKM_WORK_SECTIONS, 1};
  auto& s18 = KX_Joystick_StandardConfiguration[18];
  if (F == SKM_FOLDING && configured(FLAP_IN))
    s18 = {F, 1};
  else if (configured(FLAP_IN_LEFT))
    s18 = {F, 2};
  else if (configured(FLAP_IN_INNER_LEFT))
    s18 = {UI_SKM_FOLDING_SIDES, 3};
  else if (configured(FLAP_IN_INNER) || configured(FLAP_IN))
    s18 = {F, 1};
  auto& s19 = KX_Joystick_StandardConfiguration[19];
  if (F == SKM_FOLDING && configured(FLAP_OUT))
    s19 = {F, 6};
  else if (configured(FLAP_OUT_LEFT))
    s19 = {F, 3};
  else if (configured(FLAP_OUT_INNER_LEFT))
    s19 = {UI_SKM_FOLDING_SIDES, 4};
  auto& s20 = KX_Joystick_StandardConfiguration[20];
  if (diag.SKM_Klappung == SKM_FOLDING && configured(FLAP_IN))
    s20 = {F, 1};
  else if (configured(FLAP_IN_RIGHT))
    s20 = {F, 7};
  else if (configured(FLAP_IN_INNER_RIGHT))
    s20 = {UI_SKM_FOLDING_SIDES, 8};
  else if (configured(FLAP_IN_INNER) || configured(FLAP_IN))
    s20 = {F, 1};
  auto& s21 = KX_Joystick_StandardConfiguration[21];
  if (diag.SKM_Klappung == SKM_FOLDING && configured(FLAP_OUT))
    s21 = {F, 6};
  else if (configured(FLAP_OUT_RIGHT))
    s21 = {F, 8};
  else if (configured(FLAP_OUT_INNER_RIGHT))
    s21 = {UI_SKM_FOLDING_SIDES, 9};

  for (uint8_t s = 0; s < SKM_JOYSTICK_SLOTS; ++s) {
    KX_Joystick_Reallocated[s] = KX_Joystick_StandardConfiguration[s];
    const JoystickRedirectionType r = diag.redirection_softkey[s];
    if (r.KeyId == 0u) continue;
    if (r.KeyId == UI_NONE) {
      KX_Joystick_Reallocated[s] = none;
      continue;
    }
    if (r.SoftkeyMaskOffset == 0u) {
      // Another hardware button's default: a stored number beyond the 24
      // buttons names none, so the button stays unassigned.
      const uint8_t n = uint8_t(r.KeyId - 0xC0u);
      KX_Joystick_Reallocated[s] = (r.KeyId >= 0xC0u && n < SKM_JOYSTICK_SLOTS)
                                       ? KX_Joystick_StandardConfiguration[KX_MFG_hardware_mapping[n] - 1u]
                                       : none;
      continue;
    }
    uint16_t mask = uint16_t(UI_SKM_BASE + r.SoftkeyMaskOffset);
    if (mask == SKM_FOLDING_STORED_620)
      mask = (r.KeyId == 17u || r.KeyId == 18u) ? SKM_FOLDING_ASYMMETRIC : SKM_FOLDING;
    KX_Joystick_Reallocated[s] = none;
    for (uint8_t p = 1; p <= SKM_POSITIONS; ++p) {
      if (SKM_KeyCode(mask, p) == r.KeyId) {
        KX_Joystick_Reallocated[s] = {mask, p};
        break;
      }
    }
  }
}

// ------------------------------------------------------------ start-up
namespace {

struct Placement {
  bool tilt606 = false;      // 606 received a tilt key
  bool side_tilt604 = false; // 604 holds a side-tilt key
  bool flapping632 = false;  // 632 received a flapping key
};

uint8_t E(uint16_t m, uint8_t p, uint16_t f) { return SetSkTableEntry(m, p, f, 0); }
uint8_t V(uint16_t m, uint8_t p, uint16_t f) { return SetSkTableEntry(m, p, f, uint16_t(100u * boom_type_b)); }
void A(uint16_t m, uint8_t p) { SetSkTableEntryActive(m, p, 1, 1); }
void O(uint16_t m, uint8_t p) { FillOccupationMask(m, p, 1); }
void C(uint16_t m, uint8_t p) { FillOccupationMask(m, p, 0); }
void hidden(uint16_t m, uint8_t p) { SetSkTableEntryInactive(m, p, 1, 0); }
void navigation(std::initializer_list<uint16_t> masks) {
  for (uint16_t m : masks) O(m, SKM_NAVIGATION_POSITION);
}

void compose_filling() {
  E(UI_SKM_ADDITIONAL_1, 6, BIN_STIRING);
  if (!tank_control_iii_locked()) {
    E(UI_SKM_ADDITIONAL_1, 8, FRESH_WATER);
    E(UI_SKM_ADDITIONAL_1, 7, CLEANING_BIN);
  }
  E(UI_SKM_ADDITIONAL_1, 3, RINSING);
  if (!tank_control_ii_locked()) E(UI_SKM_ADDITIONAL_1, 2, AIR_EMPTYING);
  E(UI_SKM_ADDITIONAL_1, 1, CLEAN_PRESSURE_FILTER);
  E(UI_SKM_ADDITIONAL_1, 5, ADD_LIGHTS);
  E(UI_SKM_ADDITIONAL_1, 4, DIRECT_1);
  E(UI_SKM_ADDITIONAL_1, 9, DIRECT_2);

  E(UI_SKM_ADDITIONAL_2, 5, RINSING_EXCL);
  E(UI_SKM_ADDITIONAL_2, 1, LIFT_EST_DOWN);
  E(UI_SKM_ADDITIONAL_2, 6, LIFT_EST_UP);
  E(UI_SKM_ADDITIONAL_2, 7, TWIN_CYLINDERS_RELEASE);
  E(UI_SKM_ADDITIONAL_2, 8, COMPRESSOR);
  E(UI_SKM_ADDITIONAL_2, 3, TIRE_PRESSURE);
  E(UI_SKM_ADDITIONAL_2, 2, LOCK_AXLE);

  const uint8_t pto1 = uint8_t(diag.Pump_PTO_Config & 0x0Fu);
  if (((pto1 & 0x02u) == 0u || (pto1 & 0x01u) != 0u) && E(UI_SKM_ADDITIONAL_3, 5, SPRAYING_PUMP)) {
    if (E(UI_SKM_ADDITIONAL_5, 2, PUMP_STAGE_2)) E(UI_SKM_ADDITIONAL_5, 3, PUMP_STAGE_3);
  }
  E(UI_SKM_ADDITIONAL_3, 3, LEFT_LADDER_UP);
  E(UI_SKM_ADDITIONAL_3, 4, LEFT_LADDER_DOWN);
  E(UI_SKM_ADDITIONAL_3, 8, RIGHT_LADDER_UP);
  E(UI_SKM_ADDITIONAL_3, 9, RIGHT_LADDER_DOWN);
  E(UI_SKM_ADDITIONAL_3, 1, ADD_SWITCH_1);
  E(UI_SKM_ADDITIONAL_3, 6, ADD_SWITCH_2);
  E(UI_SKM_ADDITIONAL_3, 2, ADD_SWITCH_3);
  E(UI_SKM_ADDITIONAL_3, 7, ADD_SWITCH_4);

  E(UI_SKM_ADDITIONAL_4, 1, TURNING_BEAMER_LIGHT);
  if (!tank_control_ii_locked()) E(UI_SKM_ADDITIONAL_4, 2, LOW_PRESSURE_WASHER);
  E(UI_SKM_ADDITIONAL_4, 3, RINSING_LINES);
  E(UI_SKM_ADDITIONAL_4, 4, BOOM_CATCHING_HOOKS_UP);
  E(UI_SKM_ADDITIONAL_4, 5, BOOM_CATCHING_HOOKS_DOWN);
  if ((diag.RinseflowProg & 0x60u) == 0u && !tank_control_ii_locked()) E(UI_SKM_ADDITIONAL_4, 6, HIGH_PRESSURE_WASHER);
  if (E(UI_SKM_ADDITIONAL_4, 7, NOZZLE_LIGHTNING)) E(UI_SKM_ADDITIONAL_4, 8, NOZZLE_LIGHTNING_AUTO);
  if (!tank_control_ii_locked()) E(UI_SKM_ADDITIONAL_4, 9, DRAIN_OUTLET);

  if (!tank_control_iii_locked()) E(UI_SKM_ADDITIONAL_5, 1, SUCK_FROM_FRESH_WATER_TANK);
  E(UI_SKM_ADDITIONAL_5, 4, CONTINUOUS_CLEANING_BIN);
  E(UI_SKM_ADDITIONAL_5, 5, ADD_LIGHTS_2);
  if (!tank_control_iii_locked()) E(UI_SKM_ADDITIONAL_5, 6, FLOW_RETURN_TO_FILTER);
  E(UI_SKM_ADDITIONAL_5, 7, EXCHANGE_SPRAYING_LINES);
  E(UI_SKM_ADDITIONAL_5, 8, BOOM_SHOCK_ABSORBER_CONTROL);
  E(UI_SKM_ADDITIONAL_5, 9, BOOM_SLANT_RIGHT_UP_CONTROL);

  const uint8_t pto2 = uint8_t(diag.Pump_PTO_Config >> 4);
  if ((pto2 & 0x02u) == 0u || (pto2 & 0x01u) != 0u) E(UI_SKM_ADDITIONAL_6, 5, SECOND_PUMP);
  E(UI_SKM_ADDITIONAL_6, 1, CRUTCH_UP);
  E(UI_SKM_ADDITIONAL_6, 2, CRUTCH_DOWN);
  navigation({UI_SKM_ADDITIONAL_1, UI_SKM_ADDITIONAL_2, UI_SKM_ADDITIONAL_3, UI_SKM_ADDITIONAL_4, UI_SKM_ADDITIONAL_5,
              UI_SKM_ADDITIONAL_6, UI_SKM_ADDITIONAL_7});
}

void place_work_rates(Placement&) {
  if (configured(FIRST_PRESET_APPLICATION_RATE)) {
    A(UI_SKM_WORK_RATES, 6);
    if (configured(SECOND_PRESET_APPLICATION_RATE)) A(UI_SKM_WORK_RATES, 7);
  }
  if (configured(TELDRIX_OUT)) {
    A(UI_SKM_WORK_RATES, 3);
    A(UI_SKM_WORK_RATES, 4);
  }
  RPMReg_init_sk();
  if (ScissorPosition_regulation_is_available()) A(UI_SKM_WORK_RATES, 8);
  if (user_boost_pressure_regulation_option)
    A(UI_SKM_WORK_RATES, 9);
  else
    E(UI_SKM_WORK_RATES, 9, INCREASE_PRESSURE);
}

void place_work_tilt_stirring(Placement& placed) {
  // Position 2 has no function here (its key code is dropped, its look
  // draws nothing): it does not occupy the mask, so the work keys' navigation
  // passes 606 when nothing else is on it.
  placed.tilt606 = E(UI_SKM_WORK_TILT_STIRRING, 1, TILT_DOWN) != 0u;
  E(UI_SKM_WORK_TILT_STIRRING, 4, STIRING_DECR);
  placed.tilt606 = (E(UI_SKM_WORK_TILT_STIRRING, 6, TILT_UP) != 0u) || placed.tilt606;
  E(UI_SKM_WORK_TILT_STIRRING, 9, STIRING_INCR);
}

void place_work_axle_fan(Placement&) {
  E(UI_SKM_WORK_AXLE_FAN, 1, AXLE_FOULD_IN);
  // Position 2's key (code 45) is the fan's preset key with the fan control
  // (it reads so), else the middle fan's on/off key.
  if (FanControl_Mode != 0xFFu) {
    A(UI_SKM_WORK_AXLE_FAN, 2);
    E(UI_SKM_WORK_AXLE_FAN, 1, FAN);
  } else if (!E(UI_SKM_WORK_AXLE_FAN, 2, FAN_MIDDLE_ON_OFF)) {
    E(UI_SKM_WORK_AXLE_FAN, 1, FAN);
  }
  if (!E(UI_SKM_WORK_AXLE_FAN, 3, FAN_DECR)) E(UI_SKM_WORK_AXLE_FAN, 3, BRISOL_DECR);
  E(UI_SKM_WORK_AXLE_FAN, 4, FAN_LEFT_ON_OFF);
  E(UI_SKM_WORK_AXLE_FAN, 5, BRISOL_COMPRESSOR);
  E(UI_SKM_WORK_AXLE_FAN, 6, AXLE_FOULD_OUT);
  E(UI_SKM_WORK_AXLE_FAN, 7, FOAM_OFF);
  if (!E(UI_SKM_WORK_AXLE_FAN, 8, FAN_INCR)) E(UI_SKM_WORK_AXLE_FAN, 8, BRISOL_INCR);
  E(UI_SKM_WORK_AXLE_FAN, 9, FAN_RIGHT_ON_OFF);
}

void place_work_tilt(Placement& placed) {
  uint8_t side = E(UI_SKM_WORK_TILT, 1, TILT_LEFT_UP);
  side |= E(UI_SKM_WORK_TILT, 2, TILT_LEFT_DOWN);
  if (_Several_CornerNozzlesTypes == 1u) (void)VT_ShowObject(UI_OBJ_CORNER_NOZZLES);
  C(UI_SKM_WORK_TILT, 3);
  E(UI_SKM_WORK_TILT, 4, AXLE_LEFT_UP);
  side |= E(UI_SKM_WORK_TILT, 6, TILT_RIGHT_UP);
  side |= E(UI_SKM_WORK_TILT, 7, TILT_RIGHT_DOWN);
  C(UI_SKM_WORK_TILT, 8);
  E(UI_SKM_WORK_TILT, 9, AXLE_RIGHT_UP);
  placed.side_tilt604 = side != 0u;
}

void place_work_boom(Placement&) {
  E(UI_SKM_WORK_BOOM, 1, SPR_LEFT);
  E(UI_SKM_WORK_BOOM, 3, BOOM_LEFT_UP);
  E(UI_SKM_WORK_BOOM, 4, BOOM_DOWN_MIDDLE);
  if (configured(JOYSTICK_HELP_MASK_FOR_WORKING) && (diag.Joystick & 0x03u) == 1u) A(UI_SKM_WORK_BOOM, 5);
  E(UI_SKM_WORK_BOOM, 6, SPR_RIGHT);
  if (height_option()) A(UI_SKM_WORK_BOOM, 2);
  if (!E(UI_SKM_WORK_BOOM, 8, BOOM_RIGHT_UP)) E(UI_SKM_WORK_BOOM, 8, SELECTOR_SLANTING);
  if (!E(UI_SKM_WORK_BOOM, 9, BOOM_UP_MIDDLE)) E(UI_SKM_WORK_BOOM, 9, SELECTOR_UP_DOWN);
}

void place_work_sections(Placement&) {
  for (uint8_t p : {1, 4, 9}) {
    if (TDX_Stand_Alone_mode_b)
      hidden(UI_SKM_WORK_SECTIONS, p);
    else
      O(UI_SKM_WORK_SECTIONS, p);
  }
  if (Section_Operation_required) {
    O(UI_SKM_WORK_SECTIONS, 6);
    for (uint8_t p : {2, 3, 7, 8})
      SetSkTableEntryActive(UI_SKM_WORK_SECTIONS, p, switch_simulation_mode == 1u ? 2 : 1, 1);
  } else {
    hidden(UI_SKM_WORK_SECTIONS, 6);
  }
  if (configured(CONNECT_MASTERSLAVE_ONOFF)) A(UI_SKM_WORK_SECTIONS, 5);
}

void place_work_main(Placement&) {
  for (uint8_t p : {1, 3}) {
    if (TDX_Stand_Alone_mode_b)
      hidden(UI_SKM_WORK_MAIN, p);
    else
      O(UI_SKM_WORK_MAIN, p);
  }
  if (!TDX_Stand_Alone_mode_b || diag.container_state_b != 0u) {
    if (Brim_Lock_II) {
      (void)VT_HideObject(UI_LOOK_WORK_MAIN_2);
      (void)VT_ShowObject(UI_LOOK_WORK_MAIN_2_ALT);
    }
    O(UI_SKM_WORK_MAIN, 2);
  } else {
    hidden(UI_SKM_WORK_MAIN, 2);
  }
  if (Act_function_defined || Group_function_defined) A(UI_SKM_WORK_MAIN, 4);
  if (configured(INFO)) A(UI_SKM_WORK_MAIN, 5);
  O(UI_SKM_WORK_MAIN, 6);
  if (height_option()) A(UI_SKM_WORK_MAIN, 9);
}

void place_work_boom_sides(Placement&) {
  if (RowSpacing_regulation_is_available()) A(UI_SKM_WORK_BOOM_SIDES, 1);
  if (configured(AUTO_FOLDING)) {
    A(UI_SKM_WORK_BOOM_SIDES, 6);
    if (diag.AutoFolding_options[0] & 0x04u) A(UI_SKM_WORK_BOOM_SIDES, 7);
  }
  E(UI_SKM_WORK_BOOM_SIDES, 8, BOOM_UP_LEFT);
  E(UI_SKM_WORK_BOOM_SIDES, 3, BOOM_DOWN_LEFT);
  E(UI_SKM_WORK_BOOM_SIDES, 9, BOOM_UP_RIGHT);
  E(UI_SKM_WORK_BOOM_SIDES, 4, BOOM_DOWN_RIGHT);
}

void place_work_boom_lift(Placement&) {
  E(UI_SKM_WORK_BOOM_LIFT, 6, BOOM_UP_LEFT_RIGHT);
  E(UI_SKM_WORK_BOOM_LIFT, 1, BOOM_DOWN_LEFT_RIGHT);
  E(UI_SKM_WORK_BOOM_LIFT, 7, BOOM_UP_LEFT_MIDDLE_RIGHT);
  E(UI_SKM_WORK_BOOM_LIFT, 2, BOOM_DOWN_LEFT_MIDDLE_RIGHT);
  if (SENSOR_settings_access) A(UI_SKM_WORK_BOOM_LIFT, 8);
  if (E(UI_SKM_WORK_BOOM_LIFT, 9, WORKING_POSITION)) SetSkTableEntryActive(UI_SKM_WORK_BOOM_LIFT, 9, 1, 0);
}

void place_work_telescopic(Placement&) {
  E(UI_SKM_WORK_TELESCOPIC, 6, TELES_UNFOLD_RIGHT);
  E(UI_SKM_WORK_TELESCOPIC, 7, TELES_FOLD_RIGHT);
  E(UI_SKM_WORK_TELESCOPIC, 8, TELES_UNFOLD);
  E(UI_SKM_WORK_TELESCOPIC, 9, TELES_FOLD);
  E(UI_SKM_WORK_TELESCOPIC, 1, TELES_UNFOLD_LEFT);
  E(UI_SKM_WORK_TELESCOPIC, 2, TELES_FOLD_LEFT);
}

void place_work_fan_covers(Placement&) {
  E(UI_SKM_WORK_FAN_COVERS, 1, MIDDLE_FAN_LEFT_COVER_UP);
  E(UI_SKM_WORK_FAN_COVERS, 2, MIDDLE_FAN_LEFT_COVER_DOWN);
  E(UI_SKM_WORK_FAN_COVERS, 3, MIDDLE_FAN_BOTH_COVER_UP);
  E(UI_SKM_WORK_FAN_COVERS, 6, MIDDLE_FAN_RIGHT_COVER_UP);
  E(UI_SKM_WORK_FAN_COVERS, 7, MIDDLE_FAN_RIGHT_COVER_DOWN);
  E(UI_SKM_WORK_FAN_COVERS, 8, MIDDLE_FAN_BOTH_COVER_DOWN);
}

void place_work_row_spacing(Placement&) {
  E(UI_SKM_WORK_ROW_SPACING, 1, RP_LEFT_IN);
  E(UI_SKM_WORK_ROW_SPACING, 2, RP_LEFT_OUT);
  E(UI_SKM_WORK_ROW_SPACING, 3, RP_LEFT_RIGHT_IN);
  E(UI_SKM_WORK_ROW_SPACING, 4, RP_LEFT_RIGHT_OUT);
  E(UI_SKM_WORK_ROW_SPACING, 6, RP_RIGHT_IN);
  E(UI_SKM_WORK_ROW_SPACING, 7, RP_RIGHT_OUT);
  E(UI_SKM_WORK_ROW_SPACING, 8, RP_MIDDLE_IN);
  E(UI_SKM_WORK_ROW_SPACING, 9, RP_MIDDLE_OUT);
}

void place_work_row_spacing_2(Placement&) {
  E(UI_SKM_WORK_ROW_SPACING_2, 6, RP_LEFT_MIDDLE_RIGHT_IN);
  E(UI_SKM_WORK_ROW_SPACING_2, 7, RP_LEFT_MIDDLE_RIGHT_OUT);
  navigation({UI_SKM_WORK_SECTIONS, UI_SKM_WORK_MAIN, UI_SKM_WORK_BOOM, UI_SKM_WORK_TILT, UI_SKM_WORK_AXLE_FAN,
              UI_SKM_WORK_TILT_STIRRING, UI_SKM_WORK_RATES, UI_SKM_WORK_BOOM_SIDES, UI_SKM_WORK_BOOM_LIFT,
              UI_SKM_WORK_TELESCOPIC, UI_SKM_WORK_FAN_COVERS, UI_SKM_WORK_ROW_SPACING, UI_SKM_WORK_ROW_SPACING_2,
              UI_SKM_WORK_LAST});
}

void compose_work(Placement& placed) {
  place_work_rates(placed);
  place_work_tilt_stirring(placed);
  place_work_axle_fan(placed);
  place_work_tilt(placed);
  place_work_boom(placed);
  place_work_sections(placed);
  place_work_main(placed);
  place_work_boom_sides(placed);
  place_work_boom_lift(placed);
  place_work_telescopic(placed);
  place_work_fan_covers(placed);
  place_work_row_spacing(placed);
  place_work_row_spacing_2(placed);
}

void place_folding(Placement&) {
  const uint8_t bt = boom_type_b;
  V(UI_SKM_FOLDING, 1, FLAP_IN);
  if (!V(UI_SKM_FOLDING, 6, FLAP_OUT)) E(UI_SKM_FOLDING, 6, SELECTOR_FOLDING);
  if (!V(UI_SKM_FOLDING, 2, FLAP_IN_LEFT)) E(UI_SKM_FOLDING, 2, SELECTOR_LEFT_FOLDING);
  V(UI_SKM_FOLDING, 3, FLAP_OUT_LEFT);
  if (!V(UI_SKM_FOLDING, 7, FLAP_IN_RIGHT)) E(UI_SKM_FOLDING, 7, SELECTOR_RIGHT_FOLDING);
  V(UI_SKM_FOLDING, 8, FLAP_OUT_RIGHT);
  if (bt == 5 || bt == 7 || bt == 9)
    E(UI_SKM_FOLDING, 4, FLAP_5_ALL);
  else
    E(UI_SKM_FOLDING, 4, FLAP_5_NEG);
  if (bt == 7 || bt == 9)
    E(UI_SKM_FOLDING, 5, FLAP_7_ALL);
  else
    E(UI_SKM_FOLDING, 5, FLAP_7_NEG);
  if (!E(UI_SKM_FOLDING, 9, FLAP_3_ALL)) E(UI_SKM_FOLDING, 9, FLAP_3_NEG);
}

void place_folding_inner(Placement&) {
  const uint8_t bt = boom_type_b;
  if (bt > 4) V(UI_SKM_FOLDING_INNER, 2, FLAP_IN_MIDDLE);
  if (bt > 6) V(UI_SKM_FOLDING_INNER, 3, FLAP_IN_LEFT_RIGHT);
  if (configured(VELMOR_LOCK))
    A(UI_SKM_FOLDING_INNER, 4);
  else if (!E(UI_SKM_FOLDING_INNER, 4, LOCK))
    E(UI_SKM_FOLDING_INNER, 4, SELECTOR_LOCKING);
  if (bt > 4) {
    if (!V(UI_SKM_FOLDING_INNER, 7, FLAP_OUT_MIDDLE)) E(UI_SKM_FOLDING_INNER, 7, SELECTOR_MIDDLE_FOLDING);
  } else {
    E(UI_SKM_FOLDING_INNER, 7, SELECTOR_MIDDLE_FOLDING);
  }
  if (bt > 6) V(UI_SKM_FOLDING_INNER, 8, FLAP_OUT_LEFT_RIGHT);
  if (!configured(VELMOR_LOCK)) E(UI_SKM_FOLDING_INNER, 9, UNLOCK);
}

void place_folding_sides(Placement&) {
  const uint8_t bt = boom_type_b;
  if (bt > 4) {
    uint8_t middle = V(UI_SKM_FOLDING_SIDES, 1, FLAP_IN_MIDDLE_LEFT);
    if (!middle) middle = E(UI_SKM_FOLDING_SIDES, 1, SELECTOR_LEFT_MIDDLE_FOLDING);
    middle |= V(UI_SKM_FOLDING_SIDES, 2, FLAP_OUT_MIDDLE_LEFT);
    uint8_t right = V(UI_SKM_FOLDING_SIDES, 6, FLAP_IN_MIDDLE_RIGHT);
    if (!right) right = E(UI_SKM_FOLDING_SIDES, 6, SELECTOR_RIGHT_MIDDLE_FOLDING);
    middle |= right;
    middle |= V(UI_SKM_FOLDING_SIDES, 7, FLAP_OUT_MIDDLE_RIGHT);
    if (middle) Middle_Assymetric_Boom = 1;
  }
  uint8_t inner = V(UI_SKM_FOLDING_SIDES, 3, FLAP_IN_INNER_LEFT);
  if (!inner) inner = V(UI_SKM_FOLDING_SIDES, 3, SELECTOR_LEFT_INNER_FOLDING);
  if (V(UI_SKM_FOLDING_SIDES, 4, FLAP_OUT_INNER_LEFT)) {
    (void)VT_ShowObject(UI_OBJ_INNER_LEFT_FOLD_OUT_MARK);
    inner = 1;
  }
  uint8_t inner_r = V(UI_SKM_FOLDING_SIDES, 8, FLAP_IN_INNER_RIGHT);
  if (!inner_r) inner_r = V(UI_SKM_FOLDING_SIDES, 8, SELECTOR_RIGHT_INNER_FOLDING);
  inner |= inner_r;
  if (V(UI_SKM_FOLDING_SIDES, 9, FLAP_OUT_INNER_RIGHT)) {
    (void)VT_ShowObject(UI_OBJ_INNER_RIGHT_FOLD_OUT_MARK);
    inner = 1;
  }
  if (inner) Inner_Assymetric_Boom = 1;
}

void place_folding_outer(Placement& placed) {
  const uint8_t bt = boom_type_b;
  placed.flapping632 = E(UI_SKM_FOLDING_OUTER, 1, FULL_FLAPPING) != 0u;
  if (V(UI_SKM_FOLDING_INNER, 6, FLAP_OUT_INNER)) {
    if (!Inner_Assymetric_Boom) (void)VT_ShowObject(UI_OBJ_INNER_FOLD_OUT_MARK);
  } else {
    V(UI_SKM_FOLDING_INNER, 6, SELECTOR_INNER_FOLDING);
  }
  if (V(UI_SKM_FOLDING_INNER, 1, FLAP_IN_INNER) && !Inner_Assymetric_Boom)
    (void)VT_ShowObject(UI_OBJ_INNER_FOLD_IN_MARK);
  placed.flapping632 = (E(UI_SKM_FOLDING_OUTER, 6, HALF_FLAPPING) != 0u) || placed.flapping632;
  if (bt > 6) {
    uint8_t om = V(UI_SKM_FOLDING_OUTER, 2, MIDDLE_OUTER_FOLD_IN);
    om |= V(UI_SKM_FOLDING_OUTER, 7, MIDDLE_OUTER_FOLD_OUT);
    if (om) OuterMiddle_Assymetric_Boom = 1;
    uint8_t outer = V(UI_SKM_FOLDING_OUTER, 3, FLAP_IN_OUTER_LEFT);
    outer |= V(UI_SKM_FOLDING_OUTER, 4, FLAP_OUT_OUTER_LEFT);
    outer |= V(UI_SKM_FOLDING_OUTER, 8, FLAP_IN_OUTER_RIGHT);
    outer |= V(UI_SKM_FOLDING_OUTER, 9, FLAP_OUT_OUTER_RIGHT);
    if (outer) Outer_Assymetric_Boom = 1;
  }
}

void place_folding_transport(Placement&) {
  E(UI_SKM_FOLDING_TRANSPORT, 1, TRANSPORT_OFF);
  E(UI_SKM_FOLDING_TRANSPORT, 2, BOOM_STREET_MODE);
  E(UI_SKM_FOLDING_TRANSPORT, 6, TRANSPORT_ON);
  E(UI_SKM_FOLDING_TRANSPORT, 7, BOOM_WORK_MODE);
  if (configured(PREPARE_BOOM))
    A(UI_SKM_FOLDING_TRANSPORT, 3);
  else
    C(UI_SKM_FOLDING_TRANSPORT, 3);
  V(UI_SKM_FOLDING_TRANSPORT, 4, SECOND_OUTER_FOLD_IN);
  V(UI_SKM_FOLDING_TRANSPORT, 9, SECOND_OUTER_FOLD_OUT);
  if (configured(CIRCUMVENT_CONDITIONS))
    A(UI_SKM_FOLDING_TRANSPORT, 8);
  else
    C(UI_SKM_FOLDING_TRANSPORT, 8);
}

void place_folding_boom_in_out(Placement&) {
  if (!E(UI_SKM_FOLDING_BOOM_IN_OUT, 1, BOOM_LEFT_OUT)) E(UI_SKM_FOLDING_BOOM_IN_OUT, 1, SELECTOR_BOOM_LEFT_IN_OUT);
  E(UI_SKM_FOLDING_BOOM_IN_OUT, 2, BOOM_LEFT_IN);
  if (!E(UI_SKM_FOLDING_BOOM_IN_OUT, 6, BOOM_RIGHT_OUT)) E(UI_SKM_FOLDING_BOOM_IN_OUT, 6, SELECTOR_BOOM_RIGHT_IN_OUT);
  E(UI_SKM_FOLDING_BOOM_IN_OUT, 7, BOOM_RIGHT_IN);
  E(UI_SKM_FOLDING_BOOM_IN_OUT, 3, BOOM_ENTIRE_IN);
  E(UI_SKM_FOLDING_BOOM_IN_OUT, 4, CENTRAL_ELEMENT_UP);
  if (!E(UI_SKM_FOLDING_BOOM_IN_OUT, 8, BOOM_ENTIRE_OUT)) E(UI_SKM_FOLDING_BOOM_IN_OUT, 8, SELECTOR_RIGHT_IN_OUT);
  E(UI_SKM_FOLDING_BOOM_IN_OUT, 9, CENTRAL_ELEMENT_DOWN);
}

void place_folding_inner_middle(Placement&) {
  V(UI_SKM_FOLDING_INNER_MIDDLE, 1, INNER_MIDDLE_FOLD_IN);
  V(UI_SKM_FOLDING_INNER_MIDDLE, 6, INNER_MIDDLE_FOLD_OUT);
  V(UI_SKM_FOLDING_INNER_MIDDLE, 2, FLAP_IN_INNER_MIDDLE_LEFT);
  V(UI_SKM_FOLDING_INNER_MIDDLE, 3, FLAP_OUT_INNER_MIDDLE_LEFT);
  V(UI_SKM_FOLDING_INNER_MIDDLE, 7, FLAP_IN_INNER_MIDDLE_RIGHT);
  V(UI_SKM_FOLDING_INNER_MIDDLE, 8, FLAP_OUT_INNER_MIDDLE_RIGHT);
}

void place_folding_front_boom(Placement&) {
  E(UI_SKM_FOLDING_FRONT_BOOM, 4, FRONT_BOOM_DOWN);
  E(UI_SKM_FOLDING_FRONT_BOOM, 6, FRONT_BOOM_RIGHT_INNER_FOLD_OUT);
  E(UI_SKM_FOLDING_FRONT_BOOM, 7, FRONT_BOOM_RIGHT_INNER_FOLD_IN);
  E(UI_SKM_FOLDING_FRONT_BOOM, 9, FRONT_BOOM_UP);
  if (configured(AUTO_FOLDING)) {
    A(UI_SKM_FOLDING_FRONT_BOOM, 3);
    A(UI_SKM_FOLDING_FRONT_BOOM, 8);
  }
  navigation({UI_SKM_FOLDING, UI_SKM_FOLDING_INNER, UI_SKM_FOLDING_SIDES, UI_SKM_FOLDING_OUTER,
              UI_SKM_FOLDING_TRANSPORT, UI_SKM_FOLDING_BOOM_IN_OUT, UI_SKM_FOLDING_INNER_MIDDLE,
              UI_SKM_FOLDING_FRONT_BOOM, UI_SKM_FOLDING_9, UI_SKM_FOLDING_10, UI_SKM_FOLDING_11});
}

void compose_folding(Placement& placed) {
  place_folding(placed);
  place_folding_inner(placed);
  place_folding_sides(placed);
  place_folding_outer(placed);
  place_folding_transport(placed);
  place_folding_boom_in_out(placed);
  place_folding_inner_middle(placed);
  place_folding_front_boom(placed);
}

uint16_t actual(uint16_t mask) { return ActualMasksOccupation[GetSKMOccupationIndex(mask)]; }

// Column pairs (p, p + 5) of a folding mask.
bool pair_free(uint16_t mask, uint8_t pair) {
  const uint16_t bits = uint16_t((1u << (pair - 1u)) | (1u << (pair + 4u)));
  return (actual(mask) & bits) == 0u;
}

// Column pairs 1..4 of the folding mask a rule below has taken.
struct UsedPairs {
  bool pair[5] = {false, false, false, false, false};
};

// 1. With automatic cleaning the filling key 6077 moves onto the filling page.
void rinseflow_moves() {
  add_predefined(UI_SK_POINTER(UI_SKM_ADDITIONAL_1, 8), SKM_NONE);
  (void)VT_ChangeNumericValue(UI_SK_POINTER(UI_SKM_FILLING, 3), UI_SK_KEY(UI_SKM_ADDITIONAL_1, 8));
  filling_key_to_hook_in_work_mask = UI_SK_KEY(UI_SKM_ADDITIONAL_1, 8);
}

// 2. The exclusive rinsing key onto the filling page.
void exclusive_rinsing_moves() {
  uint16_t pointer = UI_SK_POINTER(UI_SKM_ADDITIONAL_2, 5);
  if (Number_Of_Softkeys == 0u) {
    pointer = SKM_NONE;
    for (const auto& r : eight_keys)
      if (r.NewSK == UI_SK_KEY(UI_SKM_ADDITIONAL_2, 5)) {
        pointer = r.Position;
        break;
      }
  }
  add_predefined(pointer, SKM_NONE);
  (void)VT_ChangeNumericValue(UI_SK_POINTER(UI_SKM_FILLING, 2), UI_SK_KEY(UI_SKM_ADDITIONAL_2, 5));
  if (!Rinseflow) filling_key_to_hook_in_work_mask = UI_SK_KEY(UI_SKM_ADDITIONAL_2, 5);
}

// 3. The tilt keys of 606 onto 604 (and their joystick rows).
void tilt_moves(const Placement& placed) {
  if (!placed.tilt606) return;
  if (!placed.side_tilt604) {
    add_predefined(UI_SK_POINTER(UI_SKM_WORK_TILT_STIRRING, 1), SKM_NONE);
    add_predefined(UI_SK_POINTER(UI_SKM_WORK_TILT, 1), UI_SK_KEY(UI_SKM_WORK_TILT_STIRRING, 1));
    add_predefined(UI_SK_POINTER(UI_SKM_WORK_TILT_STIRRING, 6), SKM_NONE);
    add_predefined(UI_SK_POINTER(UI_SKM_WORK_TILT, 6), UI_SK_KEY(UI_SKM_WORK_TILT_STIRRING, 6));
    for (auto& j : KX_Joystick_Reallocated)
      if (j.Softkey_Mask == UI_SKM_WORK_TILT && j.Position == 1) {
        j = {UI_SKM_WORK_TILT_STIRRING, 1};
        break;
      }
    for (auto& j : KX_Joystick_Reallocated)
      if (j.Softkey_Mask == UI_SKM_WORK_TILT && j.Position == 6) {
        j = {UI_SKM_WORK_TILT_STIRRING, 6};
        break;
      }
  } else {
    add_predefined(UI_SK_POINTER(UI_SKM_WORK_TILT_STIRRING, 1), SKM_NONE);
    add_predefined(UI_SK_POINTER(UI_SKM_WORK_TILT, 4), UI_SK_KEY(UI_SKM_WORK_TILT_STIRRING, 1));
    add_predefined(UI_SK_POINTER(UI_SKM_WORK_TILT_STIRRING, 6), SKM_NONE);
    add_predefined(UI_SK_POINTER(UI_SKM_WORK_TILT, 9), UI_SK_KEY(UI_SKM_WORK_TILT_STIRRING, 6));
  }
}

void outer_rows() {
  add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_SIDES, 3), UI_SK_KEY(UI_SKM_FOLDING_OUTER, 3));
  add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_SIDES, 4), UI_SK_KEY(UI_SKM_FOLDING_OUTER, 4));
  add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_SIDES, 8), UI_SK_KEY(UI_SKM_FOLDING_OUTER, 8));
  add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_SIDES, 9), UI_SK_KEY(UI_SKM_FOLDING_OUTER, 9));
  for (uint16_t p : {UI_SK_POINTER(UI_SKM_FOLDING_OUTER, 3), UI_SK_POINTER(UI_SKM_FOLDING_OUTER, 4),
                     UI_SK_POINTER(UI_SKM_FOLDING_OUTER, 8), UI_SK_POINTER(UI_SKM_FOLDING_OUTER, 9)})
    add_predefined(p, SKM_NONE);
}

// 3. Asymmetric booms on the folding mask 630.
void asymmetric_moves(UsedPairs& used) {
  if (SKM_FoldingMaskInUse() != SKM_FOLDING_ASYMMETRIC || Outer_Assymetric_Boom != 1u) return;
  if (Inner_Assymetric_Boom != 1u) {
    outer_rows();
  } else {
    if (OuterMiddle_Assymetric_Boom && pair_free(UI_SKM_FOLDING_INNER, 3)) {
      add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_INNER, 3), UI_SK_KEY(UI_SKM_FOLDING_OUTER, 2));
      add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_INNER, 8), UI_SK_KEY(UI_SKM_FOLDING_OUTER, 7));
      add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_OUTER, 2), SKM_NONE);
      add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_OUTER, 7), SKM_NONE);
      used.pair[3] = true;
    }
    if (pair_free(UI_SKM_FOLDING_INNER, 1) && pair_free(UI_SKM_FOLDING_INNER, 2)) {
      add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_INNER, 1), UI_SK_KEY(UI_SKM_FOLDING_SIDES, 3));
      add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_INNER, 2), UI_SK_KEY(UI_SKM_FOLDING_SIDES, 4));
      add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_INNER, 6), UI_SK_KEY(UI_SKM_FOLDING_SIDES, 8));
      add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_INNER, 7), UI_SK_KEY(UI_SKM_FOLDING_SIDES, 9));
      outer_rows();
      used.pair[1] = used.pair[2] = true;
    } else if (Middle_Assymetric_Boom == 0u) {
      add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_SIDES, 1), UI_SK_KEY(UI_SKM_FOLDING_SIDES, 3));
      add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_SIDES, 2), UI_SK_KEY(UI_SKM_FOLDING_SIDES, 4));
      add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_SIDES, 6), UI_SK_KEY(UI_SKM_FOLDING_SIDES, 8));
      add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_SIDES, 7), UI_SK_KEY(UI_SKM_FOLDING_SIDES, 9));
      outer_rows();
    }
  }
}

// 3. The flapping keys on the folding mask 630.
void flapping_moves(const Placement& placed, UsedPairs& used) {
  if (SKM_FoldingMaskInUse() != SKM_FOLDING_ASYMMETRIC || !placed.flapping632 || used.pair[3] ||
      !pair_free(UI_SKM_FOLDING_INNER, 3))
    return;
  add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_INNER, 3), UI_SK_KEY(UI_SKM_FOLDING_OUTER, 1));
  add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_INNER, 8), UI_SK_KEY(UI_SKM_FOLDING_OUTER, 6));
  add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_OUTER, 1), SKM_NONE);
  add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_OUTER, 6), SKM_NONE);
  used.pair[3] = true;
}

// 3. The stored folding mask 620: the lock keys onto 610.
void stored_620_moves(UsedPairs& used) {
  if (diag.SKM_Klappung != SKM_FOLDING_STORED_620) return;
  add_predefined(UI_SK_POINTER(UI_SKM_FOLDING, 4), UI_SK_KEY(UI_SKM_FOLDING_INNER, 4));
  add_predefined(UI_SK_POINTER(UI_SKM_FOLDING, 9), UI_SK_KEY(UI_SKM_FOLDING_INNER, 9));
  add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_INNER, 4), SKM_NONE);
  add_predefined(UI_SK_POINTER(UI_SKM_FOLDING_INNER, 9), SKM_NONE);
  used.pair[4] = true;
}

// 3. The boom height keys onto the first two free column pairs of the folding mask.
void boom_height_moves(const UsedPairs& used) {
  const uint16_t K = SKM_FoldingMaskInUse();
  if ((diag.OtherConfigBits & 0x01u) != 0u || (K != SKM_FOLDING && K != SKM_FOLDING_ASYMMETRIC)) return;
  uint8_t given = 0;
  for (uint8_t pair = 1; pair <= 4 && given < 2; ++pair) {
    if (used.pair[pair] || !pair_free(K, pair)) continue;
    const uint16_t pointer = uint16_t(SKM_POINTER_BASE + K * 10u + pair - 1u);
    add_predefined(pointer, given == 0 ? UI_SK_KEY(UI_SKM_WORK_BOOM, 4) : UI_SK_KEY(UI_SKM_WORK_BOOM, 3));
    add_predefined(uint16_t(pointer + 5u),
                   given == 0 ? UI_SK_KEY(UI_SKM_WORK_BOOM, 9) : UI_SK_KEY(UI_SKM_WORK_BOOM, 8));
    ++given;
  }
}

void predefined_reallocation(const Placement& placed) {
  for (auto& r : predefined) r = {SKM_NONE, SKM_NONE};
  predefined_count = 0;
  build_rom_tables();
  if (Rinseflow) rinseflow_moves();
  if ((diag.RinseflowProg & 0x20u) && configured(RINSING_EXCL)) exclusive_rinsing_moves();
  if (Number_Of_Softkeys != 0u && diag.All_SK_default_position == 0u) {
    UsedPairs used;
    tilt_moves(placed);
    asymmetric_moves(used);
    flapping_moves(placed, used);
    stored_620_moves(used);
    boom_height_moves(used);
  }
  for (const auto& r : predefined) write_row(r);
}
void erase_user_steps() {
  _SKMRelocationStep* s = user_steps();
  for (uint8_t i = 0; i < SKM_USER_STEPS; ++i) (void)DIAG_SaveDWord(reinterpret_cast<uint32_t*>(&s[i]), 0xFFFFFFFFu);
  Store_ReallocationChecksum();
}

uint8_t work_index() { return GetSKMOccupationIndex(SKM_WORK); }

uint16_t access_pointer() {
  return additive_mask_access_key_position == SKM_NONE ? uint16_t(SKM_POINTER_FILLING_ACCESS)
                                                       : additive_mask_access_key_position;
}

// A single key in the filling access key's place.
void substitute_access_key(uint16_t key) {
  if (additive_mask_access_key_position == SKM_DISPLACED) return;
  postdefined[0] = {access_pointer(), key};
  additive_mask_access_substitution_key = key;
}

// the filling group's access key on 602 position 8
void filling_access_key() {
  several_add_mask = 0;
  additive_mask_single_key = SKM_NONE;
  uint8_t single_mask_bits = 0;
  for (uint8_t i = 14; i <= 20; ++i) {
    if (!HidableMasksOccupation[i]) continue;
    if (several_add_mask == 0u) {
      single_mask_bits = bit_count(HidableMasksOccupation[i]);
      for (uint8_t p = 0; p < SKM_POSITIONS; ++p)
        if (HidableMasksOccupation[i] & (1u << p)) {
          additive_mask_single_key = GetCurrentSoftkey(GetSKMIndex(i), p);
          break;
        }
    }
    ++several_add_mask;
  }
  if (several_add_mask > 0u) {
    active(work_index()) |= 0x80u;
    if (several_add_mask == 1u && single_mask_bits == 1u) {
      substitute_access_key(additive_mask_single_key);
    } else {
      const bool unset = additive_mask_access_key_position == SKM_NONE;
      SetSkTableEntryActive(SKM_WORK, 8, 1, unset ? 1 : 0);
      if (unset) additive_mask_access_key_position = SKM_POINTER_FILLING_ACCESS;
    }
    show_nav_look(UI_SKM_ADDITIONAL_1, several_add_mask < 2u ? 1 : 2);
  } else if (filling_key_to_hook_in_work_mask != SKM_NONE) {
    substitute_access_key(filling_key_to_hook_in_work_mask);
  }
}

// the joystick-help access key
void joystick_help_key() {
  several_working_mask = 0;
  for (uint16_t m :
       {UI_SKM_WORK_SECTIONS, UI_SKM_WORK_BOOM, UI_SKM_WORK_TILT, UI_SKM_WORK_AXLE_FAN, UI_SKM_WORK_TILT_STIRRING,
        UI_SKM_WORK_RATES, UI_SKM_WORK_BOOM_SIDES, UI_SKM_WORK_BOOM_LIFT, UI_SKM_WORK_TELESCOPIC,
        UI_SKM_WORK_FAN_COVERS, UI_SKM_WORK_ROW_SPACING, UI_SKM_WORK_ROW_SPACING_2})
    if (HidableMasksOccupation[GetSKMOccupationIndex(m)]) several_working_mask = 1;
  if (several_working_mask && configured(JOYSTICK_HELP_MASK_FOR_WORKING)) {
    if (joystick_mask_access_key_position == SKM_NONE) joystick_mask_access_key_position = SKM_POINTER_JOYSTICK_HELP;
    if (Number_Of_Softkeys != 0u && diag.All_SK_default_position == 0u) {
      if (joystick_mask_access_key_position != SKM_POINTER_JOYSTICK_HELP) {
        postdefined[1] = {SKM_POINTER_JOYSTICK_HELP, SKM_NONE};
      } else if (HidableMasksOccupation[GetSKMOccupationIndex(UI_SKM_WORK_BOOM)] == 0x10u) {
        for (uint16_t m :
             {UI_SKM_WORK_TILT, UI_SKM_WORK_AXLE_FAN, UI_SKM_WORK_TILT_STIRRING, UI_SKM_WORK_RATES,
              UI_SKM_WORK_BOOM_SIDES, UI_SKM_WORK_BOOM_LIFT, UI_SKM_WORK_TELESCOPIC, UI_SKM_WORK_FAN_COVERS,
              UI_SKM_WORK_ROW_SPACING, UI_SKM_WORK_ROW_SPACING_2, UI_SKM_WORK_SECTIONS}) {
          const uint8_t i = GetSKMOccupationIndex(m);
          if (HidableMasksOccupation[i] == 0u || (ActualMasksOccupation[i] & 0x10u)) continue;
          postdefined[1] = {SKM_POINTER_JOYSTICK_HELP, SKM_NONE};
          postdefined[2] = {uint16_t(SKM_POINTER_BASE + m * 10u + 4u), SKM_KEY_JOYSTICK_HELP};
          break;
        }
      }
    }
  }
}

// the work navigation key and the welcome key's look
void work_navigation_and_welcome_keys() {
  if (several_working_mask)
    SetSkTableEntryActive(SKM_WORK, SKM_NAVIGATION_POSITION, 1, 0);
  else
    SetSkTableEntryInactive(SKM_WORK, SKM_NAVIGATION_POSITION, 0, 0);
  SetSkTableEntryInactive(SKM_WORK, 6, 0, 0);
  SetSkTableEntryActive(SKM_WORK, 6, WelcomeMask_option ? 2 : 1, 0);
}

// the folding group's access key
void folding_access_key() {
  number_of_flapping_mask = 0;
  for (uint8_t i = 22; i <= 32; ++i)
    if (ActualMasksOccupation[i]) ++number_of_flapping_mask;
  if (number_of_flapping_mask) {
    active(work_index()) |= 0x40u;
    (void)VT_ShowObject(SKM_OBJECT_FOLDING_ACCESS);
    show_nav_look(SKM_FOLDING, number_of_flapping_mask > 1u ? 2 : 1);
  }
}

void postdefined_reallocation() {
  for (auto& r : postdefined) r = {SKM_NONE, SKM_NONE};
  filling_access_key();
  joystick_help_key();
  work_navigation_and_welcome_keys();
  folding_access_key();
  for (const auto& r : postdefined) write_row(r);
  RefreshOccupationMask();
}

} // namespace

void InitSoftkeyMasks(void) {
  build_rom_tables();
  Build_JoystickKeyEquivalence_Table();
  (void)K_Task_Wait(250);

  memset(ActiveConfigurableSoftkeys, 0, sizeof ActiveConfigurableSoftkeys);
  memset(ActualMasksOccupation, 0, sizeof ActualMasksOccupation);
  memset(ActualNavigationMasksOccupation, 0, sizeof ActualNavigationMasksOccupation);
  memset(HidableMasksOccupation, 0, sizeof HidableMasksOccupation);
  additive_mask_access_key_position = additive_mask_single_key = additive_mask_access_substitution_key = SKM_NONE;
  folding_mask_access_key_position = joystick_mask_access_key_position = filling_key_to_hook_in_work_mask = SKM_NONE;
  Outer_Assymetric_Boom = Middle_Assymetric_Boom = Inner_Assymetric_Boom = OuterMiddle_Assymetric_Boom = 0;
  for (auto& r : predefined) r = {SKM_NONE, SKM_NONE};
  for (auto& r : postdefined) r = {SKM_NONE, SKM_NONE};

  Placement placed;
  compose_filling();
  compose_work(placed);
  TDX_init_sk();
  compose_folding(placed);

  if (height_option()) SetSkTableEntryActive(UI_SKM_HEIGHT_SETTINGS, 8, 1, 1);
  if (diag.index_of_counters != 0u)
    for (uint8_t p : {3, 4, 5}) SetSkTableEntryActive(UI_SKM_COUNTERS, p, 1, 0);

  predefined_reallocation(placed);
  RefreshOccupationMask();

  if (Verify_ReallocationChecksum()) {
    Reallocate_Softkeys();
  } else if (Count_Used_Steps() == 0u) {
    // A list that holds no move (a machine nobody arranged yet): nothing
    // was lost, the list is signed as it is, without a word.
    Store_ReallocationChecksum();
  } else {
    // A list whose checksum fails is not replayed: the keys stay where the
    // machine puts them, and the list is erased and signed anew. The
    // optimisation page tells the operator until a key is moved again.
    SKM_ReallocationRejected = 1;
    LOG_AppendText("Soft key reallocation: checksum error, default keys used");
    Printf("\r\n soft key reallocation checksum error: defaults used");
    erase_user_steps();
  }
  RefreshOccupationMask();

  postdefined_reallocation();
}

// ------------------------------------------------------------ navigation
// The navigation key of a group shows the group's next soft key mask that
// holds keys (Hidable word with `hidable`, else Actual word), wrapping
// over the list and starting at the mask of occupation index `index` (or
// the one after it with `step`); the work and filling groups with the
// work data mask, the folding group with the boom overview. Acts on a
// press only; 1 when a mask was shown.
uint8_t Select_NextSkm(uint8_t activation, uint8_t index, uint8_t step, uint8_t hidable) {
  if (activation != KEY_BEGIN) return 0;
  uint8_t row = 0;
  while (row < SKM_CONFIGURABLE_MASKS && SKM_Navigation_List[row].index != index) ++row;
  if (row == SKM_CONFIGURABLE_MASKS) return 0;
  const uint8_t group = SKM_Navigation_List[row].group;
  for (uint8_t n = 0; n < SKM_CONFIGURABLE_MASKS; ++n) {
    const _SKMNavigation& c = SKM_Navigation_List[(row + (step ? 1u : 0u) + n) % SKM_CONFIGURABLE_MASKS];
    if (c.group != group) continue;
    if (!(hidable ? HidableMasksOccupation[c.index] : ActualMasksOccupation[c.index])) continue;
    if (group == SKM_GROUP_FOLDING)
      DISP_SetDisplayMask(UI_MASK_BOOM_OVERVIEW);
    else if (group != SKM_GROUP_TELDRIX)
      DISP_SetDisplayMask(UI_MASK_WORK);
    DISP_SetSoftkeyMask(c.mask);
    return 1;
  }
  return 0;
}
