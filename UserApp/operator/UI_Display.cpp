// The sprayer's working-set definition for the display task and the pool
// service: where the pools lie, the start mask and data-mask sizes, the
// application's block groups, the three alarm masks and the local alarms
// with their log texts; which additional pool parts this machine and
// terminal take, how each part is scaled and under which version label it
// is stored; what the application does when the terminal is lost or the
// pool is ready, and which member may take the display. Runs in the
// display task (definition, notifications) and in the pool service's
// context (validation, scaling, label); the pool flags are single bytes
// written there and read by the display refresh, no lock.
#include "QMRIII_I_Pages.h"
#include "UI_Display.h"

#include "Auto_Folding_ArmWatch.h"

#include "CL_Alarm.h"
#include "CL_AppIdentity.h"
#include "CL_Bridge.h"
#include "CL_Crc.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_ObjectPool.h"
#include "CL_PoolScaling.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "ECU_Definition.h"
#include "SPR_Tank.h"
#include "SPR_FanControl.h"
#include "SPR_Functions.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_Inputs.h"
#include "TDX_Task.h"
#include "UI_SideDisplay.h"
#include "Units.h"
#include "SPR_Speed.h"
#include "SPR_SpeedCheck.h"
#include "SPR_TcCoupling.h"
#include "SPR_Units.h"
#include "SprayingCondition_analog.h"
#include "UI_AuxFunctions.h"
#include "QMRIII_I.h"
#include "QMRIII_I_VT.h"
#include "UI_Diag.h"
#include "UI_DisplayAreas.h"
#include "UI_DisplayMachine.h"
#include "UI_Functions.h"
#include "UI_ObjectGrids.h"
#include "UI_RoomHooks.h"
#include "UI_SettingsReplaced.h"
#include "UI_VTChange.h"
#include "VehiculeDirection.h"
#include "cmx_kernel.h"
#include "ptr32.h"

#include <stdio.h>
#include <string.h>
#include "UI_None.h"

// Chooses, part by part, the pool data a terminal gets, then prepares the display once the pool is
// in place. UI_DefineWorkingSet hands the tables, block groups and alarms to the services. For a
// part's label, UI_ValidatePoolLabel answers take or leave, UI_DefinePoolScaling sets size and
// colours, and ChangeObjectPoolName folds terminal and machine properties into a label. The pool
// flags carry the choice made on the main parts to the parts that depend on it, so the main parts
// have to be validated first. Event 3 of UI_DisplayNotification resets the block states, runs
// InitializeDisplay and leaves the outcome in UI_InitDisplayOK.
uint8_t Pool_400_400, Pool_8_Softkeys, Pool_12_Softkeys, UI_InitDisplayOK;

// The application's object-pool sources in serial flash, in search order.
const uint8_t* const OPLocations[4] = {u32_to_ptr<const uint8_t>(0x0C400000u), u32_to_ptr<const uint8_t>(0x0C3A0000u),
                                       u32_to_ptr<const uint8_t>(0x0C200000u), u32_to_ptr<const uint8_t>(0x0C380000u)};
// The data-mask sizes the sprayer's pools are drawn for.
static const uint16_t Pool_DM_Size[2] = {UI_POOL_SIZE_SMALL, UI_POOL_SIZE_LARGE};
// Objects drawn in the soft-key area (not an object id: ranges of ids).
static const OP_Group ObjectsID_ToBeScaled_InSoftkeyMaskArea[6] = {
    {2500, 2949},   {5208, 5208},   {8000, 9999}, // not an object id
    {17000, 17999}, {42500, 42999}, {48000, 49999}};
// Objects that keep their background (the alarm texts and the block labels).
// The alarm texts from the source 800 to 899, the block labels from the
// first alarm group 3800 to 3999.
static const OP_Group ObjectsID_NonTransparentObjects[2] = {{UI_TXT_ALARM_SOURCE, UI_TXT_ALARM_SOURCE + 99u},
                                                            {UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_GROUP_SYST + 199u}};
// Alarm masks of levels 0, 1 and 2: mask, source, group and description pointers.
static const _AlarmMask AlarmMask[3] = {
    {UI_MASK_ALARM_0, UI_PTR_ALARM_SOURCE, UI_PTR_ALARM_GROUP, UI_PTR_ALARM_DESCRIPTION},
    {UI_MASK_ALARM_1, UI_PTR_ALARM_SOURCE, UI_PTR_ALARM_GROUP, UI_PTR_ALARM_DESCRIPTION},
    {UI_MASK_ALARM_2, UI_PTR_ALARM_SOURCE, UI_PTR_ALARM_GROUP, UI_PTR_ALARM_DESCRIPTION}};
// The source object of each alarm source; the tank-control II variant
// shows its own source for source 2.
static const uint16_t AlarmSource[8] = {UI_TXT_ALARM_SOURCE, UI_TXT_ALARM_SOURCE, UI_TXT_ALARM_SOURCE,
                                        UI_TXT_ALARM_SOURCE, UI_TXT_ALARM_SOURCE, UI_TXT_ALARM_SOURCE,
                                        UI_TXT_ALARM_SOURCE, UI_TXT_ALARM_SOURCE};
// Colour tables (data-mask background, working set and keys, alarm-mask
// background, the four font groups, bar graphs): the touch terminals' and
// the others'.
static const uint8_t TouchKx_ColoursTable[8] = {1, 8, 12, 0, 0, 0, 0, 9};
// Differs from the touch table in its second entry alone, 1 instead of 8. Both tables share one
// order of entries, because UI_DefinePoolScaling passes either of them to the same call.
static const uint8_t BTN1_ColoursTable[8] = {1, 1, 12, 0, 0, 0, 0, 9};
// Equal to AlarmSource except at index 2, which names the tank-control source. UI_DefineWorkingSet
// passes one table or the other to the alarm service, so both keep the same length and the same
// meaning per index.
static const uint16_t AlarmSource_Brimlock_II[8] = {
    UI_TXT_ALARM_SOURCE, UI_TXT_ALARM_SOURCE, UI_TXT_ALARM_SOURCE_TANK_CONTROL,
    UI_TXT_ALARM_SOURCE, UI_TXT_ALARM_SOURCE, UI_TXT_ALARM_SOURCE,
    UI_TXT_ALARM_SOURCE, UI_TXT_ALARM_SOURCE};

namespace {

// One row per local alarm. The number itself is not handed to the alarm service: it only tells the
// loop in UI_DefineWorkingSet how many empty definitions have to come before the row.
struct LocalAlarm {
  // Counted from 1 and strictly rising from row to row, which ascending() checks at build time.
  // The loop counts up to it in a uint8_t, so 255 is the highest number a row can have.
  uint8_t number;
  // Object identifiers of the block label and of the alarm text. An empty definition passes 0xFFFF
  // for both of them.
  uint16_t group, description;
  // 0, 1 or 2, matching the three entries of AlarmMask; a higher value would have no mask defined
  // for it.
  uint8_t level;
  // The text begins with the alarm's number written out by hand. Nothing at build time compares it
  // with the number field, so both are edited together when a row is renumbered. Empty definitions
  // pass a null pointer instead.
  const char* log;
};

// The local alarms in ascending number; the alarm service numbers them in
// the order of definition, so a number the rows skip (33, 108 to 115, 118 to
// 123, 131, 135), which names no alarm, is held by an empty definition to keep the
// numbers after it.
constexpr LocalAlarm kLocalAlarms[] = {
    {1, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_1, 2, "1-SPR-Low tank content."},
    {2, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_2, 1, "2-REG-Set rate out of reach: less is applied."},
    {3, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_3, 1, "3-SPR-The pump is too slow."},
    {4, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_4, 1, "4-SPR-The pump is too fast."},
    {5, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_5, 2, "5-REG-The pressure is too low."},
    {6, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_6, 2, "6-REG-The pressure is too high."},
    {7, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_7, 2, "7-REG-The wind is too strong."},
    {8, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_8, 0, "8-SPR-Folding impossible - speed too high."},
    {9, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_9, 1, "9-SPR-Direct injection 1."},
    {10, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_10, 2, "10-SPR-Pump oil level."},
    {11, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_11, 1, "11-SPR-Direct injection 2."},
    {12, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_12, 2, "12-REG-L/min too high, above flowmeter specifications."},
    {13, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_13, 2, "13-REG-L/min too low, below flowmeter specifications."},
    {14, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_14, 0, "14-BOOM-Out of transport position."},
    {15, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_15, 1, "15-SYST-Value too big for the display.Values."},
    {16, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_16, 1, "16-BOOM-No locking."},
    {17, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_17, 2, "17-SPR-The negative pressure is too strong."},
    {18, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_18, 2, "18-REG-The speed is too low."},
    {19, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_19, 1, "19-REG-Filter pressure too high."},
    {20, UI_TXT_ALARM_GROUP_MULTI_NOZZLE, UI_TXT_ALARM_20, 0,
     "20-M.NOZ-No overlapping in Vario mode, change nozzles or allow wider pressure range."},
    {21, UI_TXT_ALARM_GROUP_MULTI_NOZZLE, UI_TXT_ALARM_21, 0, "21-M.NOZ-Vario mode requires at least 2 nozzles."},
    {22, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_22, 0,
     "22-SYST-To activate the option: please restart the job computer."},
    {23, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_23, 0, "23-SPR-The left ladder is not in transport position."},
    {24, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_24, 0, "24-SPR-The right ladder is not in transport position."},
    {25, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_25, 1, "25-SPR-Roading mode is activated."},
    {26, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_26, 1, "26-SPR-The tank is empty"},
    {27, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_27, 0, "27-SPR-The tank is full."},
    {28, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_28, 0, "28-SPR-The tank is empty, the pump has been stopped."},
    {29, UI_TXT_ALARM_GROUP_RINSEFLOW, UI_TXT_ALARM_29, 1, "29-RINSEFLOW-Additional tank is empty."},
    {30, UI_TXT_ALARM_GROUP_RINSEFLOW, UI_TXT_ALARM_30, 1,
     "30-RINSEFLOW-The residual amount in the main tank is too high."},
    {31, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_31, 2, "31-SYST-Enter the user password to continue."},
    {32, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_32, 0, "32-SPR-Axle not locked."},
    {34, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_34, 1, "34-SPR-Spraying is not possible."},
    {35, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_35, 1, "35-SPR-Another function is active: start is not possible."},
    {36, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_36, 0, "36-SPR-Additional tank full."},
    {37, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_37, 0, "37-SPR-External level 0"},
    {38, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_38, 2, "38-SYST-Enter the service password to continue."},
    {39, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_39, 0, "39-SPR-Mixing hopper out of transport position."},
    {40, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_40, 0,
     "40-SPR-The machine is under external control. To cancel, confirm the alarm."},
    {41, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_41, 2, "41-SPR-To change the value, enter the user password."},
    {42, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_42, 0, "42-SPR-No oil pressure."},
    {43, UI_TXT_ALARM_GROUP_ISB, UI_TXT_ALARM_43, 0, "43-ISB-Stopped functions"},
    {44, UI_TXT_ALARM_GROUP_ISB, UI_TXT_ALARM_44, 0, "44-ISB-ISB Server defective."},
    {45, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_45, 0, "45-SPR-Tank level sensor defective."},
    {46, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_46, 0, "46-SPR-Pressure sensor defective."},
    {47, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_47, 1,
     "47-SYST-Non AEF compliant target rate command detected. Set the setting."},
    {48, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_48, 0, "48-SPR-Forbidden"},
    {49, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_49, 1, "49-REG-Set rate out of reach : Pump Speed"},
    {50, UI_TXT_ALARM_GROUP_RPM, UI_TXT_ALARM_50, 1, "50-RPM-Target not reached"},
    {51, UI_TXT_ALARM_GROUP_RPM, UI_TXT_ALARM_51, 1, "51-RPM-RPM too high"},
    {52, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_52, 1,
     "52-SYST-PNV Object pool not available. Download the correct pool file and delete the object pool from the "
     "terminal."},
    {53, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_53, 0, "53-SPR-Difference on the defined range."},
    {54, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_54, 0, "54-SPR-Actuator function wrong configuration"},
    {55, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_55, 0, "55-BOOM-Certain height reached: stop defined functions"},
    {56, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_56, 0, "56-BOOM-Certain height reached: function forbidden"},
    {57, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_57, 0, "57-SPR-Low oil level"},
    {58, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_58, 2, "58-SPR-Rename for the Product1 is forbidden"},
    {59, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_59, 2, "59-SPR-Product factor:error on the range"},
    {60, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_60, 0, "60-SPR-Fan : wrong configuration"},
    {61, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_61, 0, "61-SPR-Side : wrong configuration"},
    {62, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_62, 0, "62-BOOM-Left arm angle sensor default"},
    {63, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_63, 0, "63-BOOM-Right arm angle sensor default"},
    {64, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_64, 0, "64-BOOM-Left arm height sensor default"},
    {65, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_65, 0, "65-BOOM-Middle arm height sensor default"},
    {66, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_66, 0, "66-BOOM-Right arm height sensor default"},
    {67, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_67, 0, "67-BOOM-Forbidden sensor default"},
    {68, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_68, 0, "68-BOOM-Forbidden:function not defined"},
    {69, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_69, 0, "69-BOOM-AB mode : conflict in one step"},
    {70, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_70, 1, "70-SPR-The fan is too fast."},
    {71, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_71, 0, "71-BOOM-Auto-Folding : a calibration is missing"},
    {72, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_72, 0, "72-BOOM-Auto-Folding : Sensor default"},
    {73, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_73, 0, "73-BOOM-Auto-Folding : Speed default"},
    {74, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_74, 0, "74-BOOM-HAHR : Regulation not available"},
    {75, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_75, 0, "75-SPR-The ECU will restart before back to the Working mask"},
    {76, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_76, 0, "76-SPR-US Sensor trouble"},
    {77, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_77, 0, "77-SPR-Vehicule Direction input trouble"},
    {78, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_78, 0, "78-Transport sensor hydraulic movement forbidden"},
    {79, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_79, 1, "79-BOOM-Start the security function"},
    {80, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_80, 0, "80-BOOM-Left part scissor sensor default"},
    {81, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_81, 0, "81-BOOM-Middle part scissor sensor default"},
    {82, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_82, 0, "82-BOOM-Right part scissor sensor default"},
    {83, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_83, 0, "83-BOOM-Scissor regulation not available"},
    {84, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_84, 0, "84-BOOM-Scissor calibration not available"},
    {85, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_85, 0, "85-BOOM-Left part row sensor default"},
    {86, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_86, 0, "86-BOOM-Right part row sensor default"},
    {87, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_87, 0, "87-BOOM-Row regulation not available"},
    {88, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_88, 0, "88-BOOM-Row calibration not available"},
    {89, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_89, 1, "89-BOOM-Row regulation : not at the right place"},
    {90, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_90, 1,
     "90-BOOM-Position cannot be reached. The value is outside the permissible cal range for the row spacing"},
    {91, UI_TXT_ALARM_GROUP_TELDRIX, UI_TXT_ALARM_91, 0, "91-TELDRIX-BOOM-Sensor:Out of range"},
    {92, UI_TXT_ALARM_GROUP_TELDRIX, UI_TXT_ALARM_92, 0, "92-TELDRIX-BOOM-Motor:No move detected"},
    {93, UI_TXT_ALARM_GROUP_TELDRIX, UI_TXT_ALARM_93, 0, "93-TELDRIX-BOOM-Weather Station:Communication defect"},
    {94, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_94, 0, "94-SPR-The chosen work mode is damaged: it was not loaded."},
    {95, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_95, 1,
     "95-REG-Flowmeter not available or no flow under pressure: values estimated from the pressure (without it, "
     "spraying stops)."},
    {96, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_96, 1, "96-SYST-I/O module lost: what it carries cannot run."},
    {97, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_97, 0, "97-SPR-Task controller lost: spraying stopped."},
    {98, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_98, 1,
     "98-SPR-Switch box lost: its sections stay as they are, the terminal switches them."},
    {UI_ALARM_ADDRESS_LOST, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_99, 0,
     "99-SYST-ISOBUS address taken by another node: spraying and boom movements stopped, connected again at a new "
     "address."},
    {ALARM_FILLING_LEVEL_UNKNOWN, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_100, 0,
     "100-SPR-Filling stopped: the tank's level is not known."},
    {ALARM_CALIBRATION_REFUSED, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_101, 0,
     "101-SPR-Zero or calibration refused: spraying, filling or a line under pressure."},
    {SPRAYING_CONDITION_ALARM, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_102, 1,
     "102-SPR-Spraying condition unknown: its sections shut."},
    {ALARM_SPEED_LOST, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_103, 1, "103-SPR-Speed lost: spraying stopped."},
    {ALARM_FLOWMETER_WRONG, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_104, 1,
     "104-REG-Flowmeter implausible: values estimated from the pressure (without it, spraying stops)."},
    {ALARM_RATE_OVER, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_105, 1,
     "105-REG-Set rate below the machine's reach: more is applied."},
    {ALARM_RATE_NOT_HELD, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_106, 0,
     "106-REG-The rate cannot be held: no trusted flow. Spraying stopped."},
    {ALARM_SET_RATE_BEYOND_REACH, UI_TXT_ALARM_GROUP_REG, UI_TXT_ALARM_107, 1,
     "107-REG-Set rate from the task controller beyond the machine's reach: held at its reach."},
    {ALARM_ARM_ANGLE_NOT_FOLLOWING, UI_TXT_ALARM_GROUP_BOOM, UI_TXT_ALARM_116, 0,
     "116-BOOM-Folding stopped: an arm's angle does not follow its valve."},
    {ALARM_FAN_TOO_SLOW, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_117, 0, "117-SPR-Fan too slow: its sections shut."},
    {ALARM_TERMINAL_DROPPED, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_124, 0,
     "124-SYST-The terminal dropped the sprayer's pages: spraying stopped."},
    {ALARM_ADDRESS_CONTESTED, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_125, 0,
     "125-SYST-Another node keeps claiming the sprayer's ISOBUS address: spraying stopped."},
    {ALARM_TC_VALUE_REFUSED, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_126, 1,
     "126-SPR-A task controller's value out of range refused."},
    {ALARM_TERMINAL_UNANSWERED, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_127, 1, "127-SYST-The terminal did not answer."},
    {UI_ALARM_SECURITY_DAMAGED, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_128, 1,
     "128-SYST-Stored security settings damaged: service access locked."},
    {UI_ALARM_ACCESS_CODES_DAMAGED, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_129, 1,
     "129-SYST-Access codes damaged: the code entries stay locked."},
    {UI_ALARM_SETTINGS_REPLACED, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_130, 0,
     "130-SYST-Stored settings damaged: replaced by their defaults."},
    {UI_ALARM_VALUE_REFUSED, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_132, 2,
     "132-SYST-Value not taken: outside what the setting keeps."},
    {UI_ALARM_SETTING_REPLACED, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_133, 0,
     "133-SYST-A stored setting outside its limits was replaced at the start (history log)."},
    {UI_ALARM_UNITS_CHANGED, UI_TXT_ALARM_GROUP_SYST, UI_TXT_ALARM_134, 0,
     "134-SYST-The terminal's units changed: the sprayer uses them from its next start."},
    {ALARM_SPEED_SOURCE_ASIDE, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_136, 1,
     "136-SPR-Speed source set aside: it disagrees with the others."},
    {ALARM_SPEED_UNKNOWN, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_137, 0,
     "137-SPR-Speed unknown: the speed sources disagree. Spraying stopped."},
    {ALARM_SPEED_STANDSTILL, UI_TXT_ALARM_GROUP_SPR, UI_TXT_ALARM_138, 0,
     "138-SPR-A speed source says standing, another moving: spraying stopped."},
};
// Compares each row with the one before it, from index 1 up to the end of the table, as a single
// recursive return so that it can run at build time. The comparison is strict: 32 followed by 34
// passes, while a repeated 34 fails. An index at or past the row count ends the recursion with
// true, so a table of one row would pass as well.
constexpr bool ascending(size_t k = 1) {
  return k >= sizeof(kLocalAlarms) / sizeof(kLocalAlarms[0]) ||
         (kLocalAlarms[k - 1].number < kLocalAlarms[k].number && ascending(k + 1));
}
// Stops the build when rows are out of order or when the last number and UI_LOCAL_ALARM_COUNT
// part. A row out of order or repeated would still use up one definition in UI_DefineWorkingSet
// and so shift the numbers of the alarms after it. A gap in the middle passes, since the loop
// there fills it; adding an alarm at the end needs the count raised too.
static_assert(ascending() &&
                  kLocalAlarms[sizeof(kLocalAlarms) / sizeof(kLocalAlarms[0]) - 1].number == UI_LOCAL_ALARM_COUNT,
              "the rows in ascending number, the last one the count");
// The causes of a stop: of several alarms at once they are shown first.
const uint8_t kStopCauses[] = {ALARM_TASK_CONTROLLER_LOST, UI_ALARM_ADDRESS_LOST, SPRAYING_CONDITION_ALARM,
                               ALARM_SPEED_LOST,           ALARM_RATE_NOT_HELD,   ALARM_TERMINAL_DROPPED,
                               ALARM_ADDRESS_CONTESTED,    ALARM_SPEED_UNKNOWN,   ALARM_SPEED_STANDSTILL};

// Tests whether text stands in the label at position from; characters after it are ignored, so
// this is a prefix test and not equality. A null label gives false, and the length check comes
// first so that label + from cannot point past the end of a short label. Example: for "PNV__X1"
// with text "X1" and from 5, n is 2, the length 7 is at least 7, and the two characters match;
// "PNV__X" has length 6 and gives false.
bool label_is(const char* label, const char* text, uint8_t from = 0) {
  const size_t n = strlen(text);
  return label && strlen(label) >= from + n && strncmp(label + from, text, n) == 0;
}

// A part of the main pool: the main label's first 5 characters.
bool is_main_part(const char* label) { return label && strncmp(label, UI_MAIN_POOL_LABEL, 5) == 0; }

// Read from the terminal's properties at each call and not cached, so a validation works with the
// language of the terminal connected at that moment.
uint16_t language_code(void) { return ISO_Application.VT.Properties.language_code; }

// The first letter sits in the low byte, the second in the high byte. For 'e', 'l' the value
// compared is 0x65 | 0x6C << 8 = 0x6C65. The letters are compared as they are, so an upper-case
// code does not match.
bool language_is(uint16_t code, char a, char b) { return code == uint16_t(uint8_t(a) | (uint8_t(b) << 8)); }

// Bulgarian, Russian, Serbian and Ukrainian. These take the F5 font parts in UI_ValidatePoolLabel;
// Greek is tested apart because it takes the F7 parts. A language added here also starts loading
// the F5 parts.
bool cyrillic_language(uint16_t code) {
  return language_is(code, 'b', 'g') || language_is(code, 'r', 'u') || language_is(code, 's', 'r') ||
         language_is(code, 'u', 'k');
}

// True if either setting asks for it: bit 3 of SectionMode or bit 0 of PNV_Config_Bits. It opens
// the PNV__ parts in UI_ValidatePoolLabel. ChangeObjectPoolName repeats the same test to set 0x100
// in its configuration word, so a change here belongs there too; otherwise the label would no
// longer follow the choice of parts.
bool single_nozzle_mode(void) { return (diag.SectionMode & 0x08u) != 0 || (diag.PNV_Config_Bits & 0x01u) != 0; }

// The option bit forbids, so a cleared bit means allowed. With the bit set, a terminal whose best
// size is the large one is given the small main part X2 instead of X1.
bool allow_400(void) { return (diag.FixedCfg.Iso_Options & UI_ISO_OPTION_NO_400) == 0; }

} // namespace

// ---------------------------------------------------------------- definition

void UI_InitializeDefaultPoolstate(void) {
  // Brings the application's record of the block states back to what the pool draws by itself: 0
  // for the entries cleared here, and shown for the two blocks set below. It runs at the
  // definition and again in event 3, before InitializeDisplay, because a newly loaded pool starts
  // from its drawn state and states kept from an earlier connection would no longer match the
  // screen.
  memset(DfmMaskBlock_StateTable, 0, sizeof DfmMaskBlock_StateTable);
  memset(MultiNozzleMaskBlock_StateTable, 0, sizeof MultiNozzleMaskBlock_StateTable);
  memset(WorkingInfoMaskBlock_StateTable, 0, sizeof WorkingInfoMaskBlock_StateTable);
  memset(GlobalMaskBlock_StateTable, 0, sizeof GlobalMaskBlock_StateTable);
  // The work mask's states are registered under HYDRAULICS_UpdateId in UI_DefineWorkingSet; a
  // search for a group id named after the work mask finds nothing.
  memset(WorkMaskBlock_StateTable, 0, sizeof WorkMaskBlock_StateTable);
  memset(CountersMaskBlock_StateTable, 0, sizeof CountersMaskBlock_StateTable);
  memset(BoomSlantPotiMaskBlock_StateTable, 0, sizeof BoomSlantPotiMaskBlock_StateTable);
  // Starts at entry 1 and clears 63 bytes, that is entries 1 to 63, so entry 0 keeps its value
  // over a reset. Unlike its neighbours the length is a fixed number and does not follow the
  // table's size.
  memset(&FlappingMaskBlock_StateTable[1], 0, 63);
  // The whole table is cleared before the pause block is set below; in the other order the clear
  // would wipe that block's shown state again.
  memset(AutoFoldingMaskBlock_StateTable, 0, sizeof AutoFoldingMaskBlock_StateTable);
  // the work mask's folding cell: its pause mark ("---", block 57) as the
  // pool draws it, so that a running sequence's play mark takes its place
  AutoFoldingMaskBlock_StateTable[UI_AUTOFOLDING_PAUSE_BLOCK] = DISP_BLOCK_SHOWN;
  // The same order as for the folding table: clear everything, then mark the neutral block.
  // Leaving the mark out would record the neutral picture as hidden while the pool shows it.
  memset(VehiculeDirectionMaskBlock_StateTable, 0, sizeof VehiculeDirectionMaskBlock_StateTable);
  VehiculeDirectionMaskBlock_StateTable[VD_BLOCK_NEUTRAL] = DISP_BLOCK_SHOWN; // as the pool draws it
}

// Hands the display, pool and alarm services what they need to know about this application, and
// sets no mask of the working pages yet. The steps build on each other: states and lists are
// prepared before the block groups that point at them, the alarms are defined in number order, and
// the stop causes are ranked after the alarms they name. Results of the pool and alarm calls are
// dropped on purpose with (void), so a failure there is not reported from here.
void UI_DefineWorkingSet(void) {
  (void)OP_InitializeDataAccess(4, OPLocations, POOL_VERSION_LABEL);
  // The auxiliary functions ("AUXINXA" and the customer's additional pool).
  UI_DefineAuxiliaryFunctions(ObjectsID_ToBeScaled_InSoftkeyMaskArea);
  // Names the mask for the start. The change to the work masks comes later, when event 3 of
  // UI_DisplayNotification calls UI_RequestWorkMasks.
  DISP_DefineWorkingSetAndDefaultMask(UI_WORKING_SET_OBJECT, UI_STARTUP_MASK);
  // The 2 is the length of Pool_DM_Size. The same two sizes are compared with BestDMSize in
  // UI_ValidatePoolLabel and chosen per label in UI_DefinePoolScaling, so a further size means
  // work in all three places.
  OP_DefineDataMaskSizes(2, Pool_DM_Size);
  // The tables have their first states before the loop below passes pointers to them on.
  UI_InitializeDefaultPoolstate();
  // Has to stay ahead of the loop below, which hands WorkMaskBlock_List to the display service.
  UI_BuildWorkMaskBlockLists();
  struct Group {
    uint8_t* id;
    uint8_t count;
    const uint16_t* list;
    uint8_t* states;
  };
  // One row per block group: the global that receives the group's id, the number of blocks, their
  // object ids and their states. List and state table run in parallel, entry k of one belonging to
  // entry k of the other, and both need at least the stated count of entries. The rows have the
  // same types throughout, so the compiler does not notice a list paired with another group's
  // states.
  const Group groups[] = {
      {&DFM_UpdateId, UI_DFM_BLOCKS, DfmMaskBlock_List, DfmMaskBlock_StateTable},
      {&MULTINOZZLE_UpdateId, UI_MULTINOZZLE_BLOCKS, MultiNozzleMaskBlock_List, MultiNozzleMaskBlock_StateTable},
      {&WORKINGINFO_UpdateId, UI_WORKINGINFO_BLOCKS, WorkingInfoMaskBlock_List, WorkingInfoMaskBlock_StateTable},
      {&GLOBAL_UpdateId, UI_GLOBAL_BLOCKS, GlobalMaskBlock_List, GlobalMaskBlock_StateTable},
      {&HYDRAULICS_UpdateId, UI_HYDRAULICS_BLOCKS, WorkMaskBlock_List, WorkMaskBlock_StateTable},
      {&COUNTERS_UpdateId, UI_COUNTERS_BLOCKS, CountersMaskBlock_List, CountersMaskBlock_StateTable},
      {&BoomSlantPoti_UpdateId, UI_BOOMSLANT_BLOCKS, BoomSlantPotiMaskBlock_List, BoomSlantPotiMaskBlock_StateTable},
      {&FLAPPING_UpdateId, UI_FLAPPING_BLOCKS, FlappingMaskBlock_List, FlappingMaskBlock_StateTable},
      {&AutoFolding_UpdateId, UI_AUTOFOLDING_BLOCKS, AutoFoldingMaskBlock_List, AutoFoldingMaskBlock_StateTable},
      {&Sensors_UpdateId, UI_SENSORS_BLOCKS, SensorsMaskBlock_List, SensorsMaskBlock_StateTable},
      {&VehiculeDirection_UpdateId, UI_VEHICULEDIR_BLOCKS, VehiculeDirectionMaskBlock_List,
       VehiculeDirectionMaskBlock_StateTable},
      {&ScissorPosition_UpdateId, UI_SCISSOR_BLOCKS, ScissorMaskBlock_List, ScissorMaskBlock_StateTable},
      {&RowPosition_UpdateId, UI_ROW_BLOCKS, RowMaskBlock_List, RowMaskBlock_StateTable},
  };
  // Each id is written through the pointer into its global, so code that uses one of these ids has
  // to run after this loop. The table itself is local and gone after the function returns; the
  // lists and state tables it points at are globals and stay.
  for (const Group& g : groups) *g.id = DISP_DefineBlockGroup(2, g.count, g.list, g.states, nullptr);
  // The variant counts only if Brim_Lock_II is exactly 1 and Brim_Lock_III is 0: if both are set,
  // the III setting wins and the plain source table is used.
  const bool brimlock_ii = Brim_Lock_II == 1u && diag.Brim_Lock_III == 0u;
  // The source table is chosen once, at the definition. A change of either Brim_Lock setting shows
  // in the alarm masks only after this function has run again.
  ALARM_DefineAlarmMasks(&AlarmMask[0], &AlarmMask[1], &AlarmMask[2],
                         brimlock_ii ? AlarmSource_Brimlock_II : AlarmSource, ALARM_SHOW_SOURCE_SET_DESCRIPTORS);
  // (a number between two rows names no alarm: an empty definition keeps
  // the numbers after it)
  uint8_t defined = 0;
  // The pre-increment steps defined to the next number before each comparison and fills the
  // numbers in between. After row 32, defined is 32; for row 34 the loop makes it 33, which is
  // below 34 and gets an empty definition, then 34, which ends the loop, and the row itself is
  // defined as number 34. For row 35 the first step gives 35 and nothing is filled. This works
  // only with strictly rising rows, hence the build-time check.
  for (const LocalAlarm& a : kLocalAlarms) {
    while (++defined < a.number) (void)ALARM_DefineLocalAlarmWithLogString(0xFFFFu, 0xFFFFu, 0, nullptr);
    (void)ALARM_DefineLocalAlarmWithLogString(a.group, a.description, a.level, a.log);
  }
  // Runs after the loop above because the causes are given as alarm numbers, and those exist only
  // once their rows have been defined. A new alarm that stops the spraying needs its row and, to
  // be shown ahead of others, an entry in kStopCauses.
  for (uint8_t cause : kStopCauses) ALARM_PutFirst(cause);
}

// Requests data mask and soft-key mask as a pair, so that the work page does not stand beside the
// keys of another page. Event 3 calls it before the display is initialised.
void UI_RequestWorkMasks(void) {
  DISP_SetDisplayMask(UI_WORK_MASK);
  DISP_SetSoftkeyMask(UI_WORK_SOFTKEY_MASK);
}

// ---------------------------------------------------------------- pools

uint8_t UI_ValidatePoolLabel(uint16_t, const char* label) {
  // Answers 1 to take a pool part and 0 to leave it; a null label is left. The rules work as a
  // chain on one result: most of them can only raise it to 1, and the last one may replace it
  // either way. Calls for the main parts also set the pool flags, which the language, side and
  // PNV__ rules read, so the order in which labels are validated matters. The first parameter is
  // not used.
  if (!label) return 0;
  // The general selection gives the first answer. A rule below that does not apply leaves this
  // answer standing; it does not turn a 1 into a 0.
  uint8_t result = uni_SelectObjectPoolToLoad(label);
  // Decides between the two auxiliary parts below: the customer with this code gets AUXKTXA, the
  // others get AUXDTXA.
  const bool aux_customer = diag.FixedCfg.customer_id_machine == UI_AUX_CUSTOMER_CODE;
  // The size is compared for equality with the two pool sizes below. A best size equal to neither
  // leaves Pool_400_400 as it was, unless the option forbids the large pool.
  const uint16_t best = ISO_Application.VT.BestDMSize;
  // The terminal's own count of physical keys. Force_8sk_Softkeys can override it for the main
  // pool's key parts, but not in the QMR_3X rule further down, which reads this count directly.
  const uint8_t physical = ISO_Application.VT.Properties.physical_softkeys;
  // Read once, so that all the font rules of one call judge the same language.
  const uint16_t lang = language_code();
  // Together with the next line this raises exactly one of the two auxiliary labels for a given
  // machine, as the customer test is simply inverted.
  if (label_is(label, "AUXDTXA") && !aux_customer) result = 1;
  if (label_is(label, "AUXKTXA") && aux_customer) result = 1;
  // Main labels are five fixed characters and a two-character part code at position 5, hence the
  // minimum of 7. Codes X1 and X2 choose the screen size, X8 and X9 the number of keys.
  if (is_main_part(label) && strlen(label) >= 7) {
    // The large part needs both the large best size and the option's consent.
    if (label_is(label, "X1", 5) && best == UI_POOL_SIZE_LARGE && allow_400()) {
      // Kept beyond this call: the SB, F5, F7 and PNV__ labels that follow choose their 400 or 272
      // variant by this flag and do not look at the terminal's size again.
      Pool_400_400 = 1;
      result = 1;
    }
    // The counterpart of X1. With the large best size but UI_ISO_OPTION_NO_400 set, the X1 rule
    // fails and this one takes the small part, so the machine still gets a pool.
    if (label_is(label, "X2", 5) && (best == UI_POOL_SIZE_SMALL || !allow_400())) {
      // Has to be written as 0 and not just left alone: the flag may still be 1 from a larger
      // terminal connected before.
      Pool_400_400 = 0;
      result = 1;
    }
    // The key parts' flags follow the terminal of this validation both
    // ways (like Pool_400_400): a flag left from an earlier terminal would
    // let the single-nozzle pool of the other key count through as well.
    if (label_is(label, "X8", 5)) {
      // A terminal with 8 or 9 keys, or any terminal when the eight-key layout is forced. With 10
      // or 11 keys and no forcing neither key flag is set, so neither the X8 nor the X9 rule
      // raises the answer.
      Pool_8_Softkeys = (physical == 8u || physical == 9u || Force_8sk_Softkeys) ? 1u : 0u;
      // A flag of 0 does not refuse the part; the answer of the general selection then stands.
      if (Pool_8_Softkeys) result = 1;
    }
    if (label_is(label, "X9", 5)) {
      // More than 11 keys and no forcing. Example: a terminal with 12 keys gives 0 for X8 and 1
      // for X9; with Force_8sk_Softkeys set it gives 1 for X8 and 0 for X9, so the two flags are
      // not both 1 for the same terminal and setting.
      Pool_12_Softkeys = (physical > 11u && !Force_8sk_Softkeys) ? 1u : 0u;
      if (Pool_12_Softkeys) result = 1;
    }
  }
  // Side parts for machines with side_total_b equal to 2, in the size the main pool was taken in.
  // The same condition sets bit 0 of the configuration word in ChangeObjectPoolName, so a changed
  // setting leads to another label.
  if ((label_is(label, "SB400XR") && side_total_b == 2u && Pool_400_400 == 1u) ||
      (label_is(label, "SB272XR") && side_total_b == 2u && Pool_400_400 == 0u))
    result = 1;
  // Font parts by language: F5 for the Cyrillic ones, F7 for Greek. The F5400, F5272, F7400 and
  // F7272 labels also have to fit Pool_400_400, whereas QMRF5XR and QMRF7XR depend on the language
  // alone. For any other language none of these rules applies.
  if ((label_is(label, "F5400XR") && cyrillic_language(lang) && Pool_400_400 == 1u) ||
      (label_is(label, "F5272XR") && cyrillic_language(lang) && Pool_400_400 == 0u) ||
      (label_is(label, "F7400XR") && language_is(lang, 'e', 'l') && Pool_400_400 == 1u) ||
      (label_is(label, "F7272XR") && language_is(lang, 'e', 'l') && Pool_400_400 == 0u) ||
      (label_is(label, "QMRF5XR") && cyrillic_language(lang)) ||
      (label_is(label, "QMRF7XR") && language_is(lang, 'e', 'l')))
    result = 1;
  // Needs the single-nozzle setting and a complete label: five characters of prefix and the
  // two-character part code read at position 5 below.
  if (label_is(label, "PNV__") && strlen(label) >= 7 && single_nozzle_mode()) {
    // XA goes with every size and key count; the other codes follow the flags left by the main
    // parts. Example: on a large terminal with 12 keys the main parts set Pool_400_400 and
    // Pool_12_Softkeys, so XA, X1 and X9 are raised here and X2 and X8 are not. Validated before
    // the main parts, these labels would be judged by the previous flags.
    if (label_is(label, "XA", 5) || (label_is(label, "X1", 5) && Pool_400_400) ||
        (label_is(label, "X2", 5) && !Pool_400_400) || (label_is(label, "X8", 5) && Pool_8_Softkeys) ||
        (label_is(label, "X9", 5) && Pool_12_Softkeys))
      result = 1;
  }
  // Applies to any non-zero Brim_Lock_III; the seventh character of the label then tells which
  // part it is.
  if (label_is(label, "QMR_3X") && (diag.Brim_Lock_III != 0u)) {
    // A goes to every terminal, 0 to large ones, 1 to those with 10 or 11 keys, 2 to those with 12
    // or more. A large terminal with 8 keys is thus given A and 0 and neither of the key parts.
    // Size and keys are taken from the terminal here, not from the pool flags.
    if (label_is(label, "A", 6) || (label_is(label, "0", 6) && best == UI_POOL_SIZE_LARGE && allow_400()) ||
        (label_is(label, "1", 6) && (physical == 10u || physical == 11u)) ||
        (label_is(label, "2", 6) && physical > 11u))
      result = 1;
  }
  // Bit 7 of Brim_Lock_III set and bit 0 clear: 0x80 and 0x82 pass, 0x81 does not. For labels with
  // the matching prefix the result is assigned and not merely raised, so this answer replaces
  // whatever the rules above found, including a 1. That is why it has to stay last.
  if ((diag.Brim_Lock_III & 0x81u) == 0x80u && QMRIII_I_Config_Is_Prefix_Pool_Name(label))
    result = QMRIII_I_Config_ValidateAdditionalObjectPool(label, diag.FixedCfg.Iso_Options,
                                                          ISO_Application.VT.Properties.x_pixels_mask, physical, lang);
  return result;
}

// Sets how the part with this label is drawn: screen size it was made for, key size, colours and
// the special object groups. The label picks size and key size in one chain in which the first
// match wins; labels of the QMRIII_I prefix are handed on and leave early, the rest share the
// calls at the end. A null label matches no branch and is drawn with the defaults. The first
// parameter is not used.
void UI_DefinePoolScaling(uint16_t, const char* label) {
  const VT_Data& vt = ISO_Application.VT.Properties;
  // Every one of the conditions has to hold: 12 keys, hardware bit 0, the ECU's own manufacturer
  // code, a 480 by 480 mask and keys of 72 by 72. A terminal of the same dimensions but another
  // manufacturer is treated as an ordinary one, with the other colours and a header_x of 0.
  const bool touch = vt.physical_softkeys == 12u && (vt.hardware & 0x01u) != 0 &&
                     vt.VTName._All_Fields.ManufacturerCode == ECU_ManufacturerCode && vt.x_pixels_mask == 480u &&
                     vt.y_pixels_mask == 480u && vt.x_dots_softkeys == 72u && vt.y_dots_softkeys == 72u;
  // Goes into the scaling of every part, by way of the common call below or the QMRIII_I scaling,
  // so both kinds of parts agree on it.
  const int16_t header_x = touch ? 40 : 0;
  // The default for labels that no branch below changes, such as the main part X1 or SB400XR. A
  // new part drawn for the small size therefore needs a branch of its own.
  uint16_t size = UI_POOL_SIZE_LARGE;
  // Size of the soft keys the parts are drawn for, 64 by 48; only the DC1 parts XA and XC differ.
  uint8_t sk_x = 64, sk_y = 48;
  if (is_main_part(label)) {
    // Among the main parts, X2 and X7 are drawn for the small size; the others keep the large one.
    if (label_is(label, "X2", 5) || label_is(label, "X7", 5)) size = UI_POOL_SIZE_SMALL;
  } else if (label_is(label, "272XR", 2)) {
    // Looks from position 2, so one test covers SB272XR, F5272XR and F7272XR, whatever their first
    // two characters. Their 400XR counterparts match nothing here and keep the large size.
    size = UI_POOL_SIZE_SMALL;
  } else if (label_is(label, "DC1")) {
    // Only these two DC1 parts use the 200 size with keys of 60 by 32. Any other DC1 label still
    // ends the chain here and keeps the defaults.
    if (label_is(label, "XA", 5) || label_is(label, "XC", 5)) {
      size = 200;
      sk_x = 60;
      sk_y = 32;
    }
  } else if (label_is(label, "PNV__") || label_is(label, "DC2__")) {
    // Both families carry their part code at position 5 as the main pool does, so X2 means the
    // small size here too.
    if (label_is(label, "X2", 5)) size = UI_POOL_SIZE_SMALL;
  } else if (label_is(label, "QMR_3XA")) {
    // Tested before the prefix branch below, so that this label gets a plain size here and is not
    // handed on. QMR_3X0 is excluded from that branch by name and falls through to the large
    // default.
    size = UI_POOL_SIZE_SMALL;
  } else if (label && QMRIII_I_Config_Is_Prefix_Pool_Name(label) && !label_is(label, "QMR_3X0")) {
    // This call takes over for the label, and the return after it skips the common calls below. A
    // setting added to those calls does not reach these parts.
    QMRIII_I_Config_DefineObjectPoolScalingTables(label, vt.x_pixels_mask, vt.y_pixels_mask, header_x);
    return;
  }
  // Size and key size come from the label, header_x from the terminal; the remaining values are 0
  // for every part that gets here.
  OP_SetObjectPoolCharacteristics(size, sk_x, sk_y, 0, 0, 0, 0, header_x, 0, 0);
  // The colour table depends on the terminal and not on the part, so parts that share this path
  // also share their colours.
  OP_SetColorTable(touch ? TouchKx_ColoursTable : BTN1_ColoursTable);
  // The 6 is the length of the range table and has to be changed with it; with a smaller number
  // the last ranges would not be passed on. UI_DefineWorkingSet gives the same table to the
  // auxiliary functions.
  OP_SetGroupsTableForObjectsInSoftkey(6, ObjectsID_ToBeScaled_InSoftkeyMaskArea);
  // Here the 2 is the length of the table of objects that keep their background, and it also has
  // to follow the table by hand.
  OP_SetGroupsTableForNoneTransparentObjects(2, ObjectsID_NonTransparentObjects);
}

void ChangeObjectPoolName(char* label) {
  // Writes four hexadecimal digits into the caller's label, in place. They are a checksum over
  // what shapes the pool: pool versions, screen, keys, language, units, customer and
  // configuration. If one of these changes, the label normally changes with it, so a pool stored
  // for other conditions is not taken for the current one. A null label is left alone; any other
  // has to offer at least 7 writable characters.
  if (!label) return;
  const VT_Data& vt = ISO_Application.VT.Properties;
  // The signature of the pool versions is the start value of the checksum, so new pool data leads
  // to another label even when terminal and machine are unchanged.
  uint16_t crc = OP_GetSignatureOfIOPVersions();
  // 16-bit values are split by hand, low byte first, so the checksum does not depend on how the
  // structure lies in memory. A width of 480, which is 0x01E0, goes in as 0xE0 and 0x01.
  const uint8_t screen[5] = {uint8_t(vt.x_pixels_mask), uint8_t(vt.x_pixels_mask >> 8), uint8_t(vt.y_pixels_mask),
                             uint8_t(vt.y_pixels_mask >> 8), vt.graphic_type};
  // Key size and key counts, since the scaling and the choice of the key parts follow them.
  const uint8_t keys[4] = {vt.x_dots_softkeys, vt.y_dots_softkeys, vt.virtual_softkeys, vt.physical_softkeys};
  // The language decides on the font parts. Greek goes in as 0x65, 0x6C, the order in which
  // language_is holds the two letters.
  const uint8_t lang[2] = {uint8_t(vt.language_code), uint8_t(vt.language_code >> 8)};
  // The terminal's unit settings: another choice of units there gives another label.
  const uint8_t units[3] = {vt.language_measure_units_a, vt.language_measure_units_b, vt.language_unit_index};
  // The customer code decides between AUXDTXA and AUXKTXA in UI_ValidatePoolLabel.
  const uint8_t customer[2] = {uint8_t(diag.FixedCfg.customer_id_machine),
                               uint8_t(diag.FixedCfg.customer_id_machine >> 8)};
  // Collects the machine settings that shape the pool, one bit per condition; bits not set below
  // stay 0.
  uint32_t config = 0;
  // The condition under which the SB parts are taken.
  if (side_total_b == 2u) config |= 0x1u;
  // The same test as single_nozzle_mode(), written out; the two have to stay alike.
  if ((diag.SectionMode & 0x08u) != 0 || (diag.PNV_Config_Bits & 0x01u) != 0) config |= 0x100u;
  // Needs both the value 2 in the low four bits of container_state_b and the answer 0xFFFF for the
  // fill sensor. The upper four bits are masked off and do not influence the label.
  if ((diag.container_state_b & 0x0Fu) == 2u && HW_IsFunctionConfigured(TANK_FILL_SENSOR) == 0xFFFFu)
    config |= 0x10000u;
  // Low byte first, like the values above. With all three conditions met the word is 0x00010101
  // and the bytes are 1, 1, 1, 0.
  const uint8_t word[4] = {uint8_t(config), uint8_t(config >> 8), uint8_t(config >> 16), uint8_t(config >> 24)};
  // From here on each result is the start value of the next call, so the six blocks count as one
  // stream. Their order and lengths belong to the label: swapping two calls or adding a byte gives
  // other digits for an unchanged machine, and pools stored under the old label would no longer be
  // found.
  crc = CRC16_CalculateChecksum(screen, sizeof screen, crc);
  crc = CRC16_CalculateChecksum(keys, sizeof keys, crc);
  crc = CRC16_CalculateChecksum(lang, sizeof lang, crc);
  crc = CRC16_CalculateChecksum(units, sizeof units, crc);
  crc = CRC16_CalculateChecksum(customer, sizeof customer, crc);
  // The configuration comes last; with it the checksum is complete and can be turned into text.
  crc = CRC16_CalculateChecksum(word, sizeof word, crc);
  // Four digits and the terminating zero.
  char hex[5];
  // Padded with zeros to a fixed width: 0x2A becomes "002a". The checksum has 16 bits, so more
  // than four digits cannot occur.
  snprintf(hex, sizeof hex, "%04x", unsigned(crc));
  // Replaces characters 3 to 6 and copies no terminating zero, so the first three characters and
  // everything from position 7 on stay as the caller set them. A label "ABCDEFG" with checksum
  // 0x1f3c becomes "ABC1f3c".
  memcpy(label + 3, hex, 4);
}

// ---------------------------------------------------------------- notifications

uint8_t UI_DisplayNotification(uint8_t event) {
  // Reacts to two events and reports success for the others: event 0 brings the machine to its
  // safe state, event 3 prepares the display for a pool that is ready. Only event 3 can return 0.
  // It waits in between, so it has to be called from a task that may block.
  uint8_t result = 1;
  // Skipped unless the hardware initialisation state reads 1, so the safe state is not requested
  // from a machine that is not set up yet. The event is still passed on below.
  if (event == 0u) {
    if (HW_GetHardwareInitializationState() == 1u) {
      // The safe state comes before the wait and before the event is passed on, so that neither
      // delays the stop.
      UI_Application().safe_state();
      (void)K_Task_Wait(5);
    }
  } else if (event == 3u) {
    // The two bridge activations are spaced by a wait each, and the communication parameters and
    // masks follow only after the second one. The waits together hold this task for 30 ticks.
    BRIDGE_Activate_VE();
    (void)K_Task_Wait(15);
    // Follows the first activation after its wait; the wait after this line keeps the parameter
    // call below apart from it.
    BRIDGE_Activate_VL();
    (void)K_Task_Wait(15);
    // Set anew at each event 3 and not just once at the start.
    VT_SetCommunicationParameters(30, 10, 90);
    // The masks are requested whatever the check below finds, so they are asked for even when the
    // display initialisation is skipped.
    UI_RequestWorkMasks();
    // Lowered first, so that a value of 1 from an earlier connection cannot stand if the check
    // below fails; the function then returns 0.
    UI_InitDisplayOK = 0;
    // States 0 and 1 let the initialisation go on. State 2, which UI_CommunicationState also
    // answers by lowering the flag, and anything higher skip it.
    if (VT_EvaluateCommunicationState() <= 1u) {
      // Raised before InitializeDisplay runs and lowered again if that returns false, so the flag
      // already reads 1 during the initialisation.
      UI_InitDisplayOK = 1;
      // Comes before InitializeDisplay, so that what it shows or hides is recorded on top of the
      // pool's drawn states. Called afterwards, the reset would wipe the states just set.
      UI_InitializeDefaultPoolstate();
      if (!InitializeDisplay()) UI_InitDisplayOK = 0;
    }
    // The caller gets the same value that the flag holds: 1 only if the communication state
    // allowed the initialisation and it succeeded.
    result = UI_InitDisplayOK;
  }
  // Every event is passed on, also those not handled above, and after this application's own work
  // is done. The result does not depend on it.
  QMRIII_I_Set_VT_State(0, event);
  return result;
}

// Can only withdraw the display's readiness. After a state of 2 the flag stays 0 until event 3 has
// run the initialisation again; a return to a better state alone does not restore it.
void UI_CommunicationState(uint8_t state) {
  if (state == 2u) UI_InitDisplayOK = 0;
  // Passed on for every state, after the flag has been updated.
  QMRIII_I_Set_Comm_State(0, state);
}

// The masks of the partners' own pools begin at this identifier.
static constexpr uint16_t kPartnerMasksFirst = 50000;
// Allows the change only for masks from 50000 on and only for the three partners named. Mask 49999
// is refused for everybody, so the sprayer's own masks stay under its own control; mask 50000 is
// granted to the water-management partner, for one. UI_NONE is refused before the comparison,
// because a partner id that itself holds UI_NONE would otherwise match.
uint8_t UI_PartnerMayChangeActiveMask(uint8_t partner, uint16_t mask) {
  if (mask < kPartnerMasksFirst || partner == UI_NONE) return 0;
  return partner == DCII_PartnerId || partner == WaterMgt_PartnerId || partner == PNVMember_PartnerId ? 1u : 0u;
}

// ---------------------------------------------------------------- the pool's objects the display commands

#define R(first, last, kind)                                                                                           \
  { first, last, kind, 0 }
// Each row names a range of object ids, both ends included, and the kind of use the display makes
// of them; a single object has the same id twice. "+ 17" thus covers 18 objects. The fourth value
// is 0 through R and 1 only in the two digit-picture rows written out in full. Rows are grouped by
// page and not sorted by id. A switched soft-key mask usually takes three rows: the mask, its
// pointers 1 to 10 and its keys 1 to 10. The empty mask's key 10 has a row apart from keys 1 to 9.
const UI_PoolObjectRange UI_PoolObjectTable[] = {
    R(UI_NV_SET_RATE, UI_NV_FOAM_PRESSURE, UI_KIND_NUMBER_VARIABLE),
    R(UI_NV_COUNTER_FIRST, UI_NV_COUNTER_LAST, UI_KIND_NUMBER_VARIABLE),
    R(UI_NV_STIRRING_LEVEL, UI_NV_STIRRING_LEVEL, UI_KIND_NUMBER_VARIABLE),
    R(UI_NV_WM_TRIP_AREA, UI_NV_WM_TRIP_VOLUME, UI_KIND_NUMBER_VARIABLE),
    R(UI_NV_RATE_KG_HA, UI_NV_RATE_KG_HA_2, UI_KIND_NUMBER_VARIABLE),
    R(UI_NV_WIND_TUNNEL, UI_NV_WIND_TUNNEL, UI_KIND_NUMBER_VARIABLE),
    R(UI_NV_PAGE_SHOWN, UI_NV_PAGE_COUNT, UI_KIND_NUMBER_VARIABLE),
    R(UI_NV_PRODUCT, UI_NV_PRODUCT, UI_KIND_NUMBER_VARIABLE),
    R(UI_NV_COUNTER_SET_SHOWN, UI_NV_COUNTER_SET_COUNTING, UI_KIND_NUMBER_VARIABLE),
    R(UI_NV_TANK_PERCENT, UI_NV_TANK_PERCENT, UI_KIND_NUMBER_VARIABLE),
    R(UI_NV_RATE_SET_POINT, UI_NV_RATE_SET_POINT, UI_KIND_NUMBER_VARIABLE),
    R(UI_NV_RATE_SET_POINT_MASS, UI_NV_RATE_SET_POINT_MASS, UI_KIND_NUMBER_VARIABLE),
    R(UI_NV_COUNTDOWN, UI_NV_COUNTUP, UI_KIND_NUMBER_VARIABLE),
    R(UI_OBJ_COUNTDOWN_DIAL, UI_OBJ_COUNTUP_DIAL, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_PAGE_INDICATOR, UI_OBJ_PAGE_INDICATOR, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_WORK_FRAME, UI_OBJ_WORK_FRAME, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_JOYSTICK_HELP, UI_OBJ_JOYSTICK_HELP, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_INFO_MARK_1, UI_OBJ_INFO_MARK_2, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_RECYCLING, UI_OBJ_RECYCLING, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_TANK_ALARM, UI_OBJ_TANK2_ALARM, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_ISB_INDICATOR, UI_OBJ_ISB_INDICATOR, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_ISB_SPRAYING_MARK, UI_OBJ_ISB_SPRAYING_MARK, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_ISB_HEIGHT_MARK, UI_OBJ_ISB_HEIGHT_MARK, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_ISB_TASK_CONTROLLER_MARK, UI_OBJ_ISB_TASK_CONTROLLER_MARK, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_HYD_EXTERNAL_RATE, UI_OBJ_HYD_EXTERNAL_RATE, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_HYD_COUNTERS_FROZEN, UI_OBJ_HYD_COUNTERS_FROZEN, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_HYD_RINSING, UI_OBJ_HYD_RINSING, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_HYD_PUMP_STOPPED, UI_OBJ_HYD_PUMP_TURNING, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_HYD_SECTION_RATES, UI_OBJ_HYD_SECTION_RATES, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_HYD_FAN_TURNING, UI_OBJ_HYD_FAN_STOPPED, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_HYD_VALUE_TOO_WIDE, UI_OBJ_HYD_VALUE_TOO_WIDE, UI_KIND_SHOW_HIDE),
    // the fan control's preset and edits: the work mask's box, its frames and
    // presets in force; the preset key's next preset, edit and ramp marks;
    // the up and down keys' level and offset labels
    R(UI_OBJ_FAN_PRESET_BOX, UI_OBJ_FAN_PRESET_BOX, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_FAN_SHOWN_PRESET_1, UI_OBJ_FAN_SHOWN_AUTOMATIC, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_FAN_FRAME, UI_OBJ_FAN_FRAME, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_FAN_EDIT_FRAME, UI_OBJ_FAN_EDIT_FRAME, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_FAN_PRESET_2, UI_OBJ_FAN_PRESET_1, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_FAN_PRESET_2_AUTO, UI_OBJ_FAN_LEVEL_2, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_FAN_RAMP, UI_OBJ_FAN_RAMP, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_GLOBAL_BOOM_LOCKED, UI_OBJ_GLOBAL_BOOM_LOCKED, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_GLOBAL_TWO_STAGE, UI_OBJ_GLOBAL_TWO_STAGE, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_GLOBAL_LOCK, UI_OBJ_GLOBAL_LOCK, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_GLOBAL_LIMIT_1, UI_OBJ_GLOBAL_LIMIT_2, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_GLOBAL_SLOPE_LEVEL, UI_OBJ_GLOBAL_SLOPE_RIGHT, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_GLOBAL_SHOWN_TANK_1, UI_OBJ_GLOBAL_REMAINING_TANK_2, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_WORKING_INFO_1, UI_OBJ_WORKING_INFO_2, UI_KIND_SHOW_HIDE),
    R(UI_BLOCKS_COUNTERS, UI_BLOCKS_COUNTERS + UI_COUNTERS_BLOCKS - 1u, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SECTION_STATE0, UI_OBJ_SECTION_STATE0 + 17, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SECTION_STATE1, UI_OBJ_SECTION_STATE1 + 17, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SECTION_STATE2, UI_OBJ_SECTION_STATE2 + 17, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SECTION_STATE3, UI_OBJ_SECTION_STATE3 + 17, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SECTION_STATE4, UI_OBJ_SECTION_STATE4 + 17, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SECTION_STATE14, UI_OBJ_SECTION_STATE14 + 17, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SLOPE_LEFT, UI_OBJ_SLOPE_RIGHT, UI_KIND_RECTANGLE),
    R(UI_OBJ_SECTION_FRAME, UI_OBJ_SECTION_FRAME + 17, UI_KIND_RECTANGLE),
    R(UI_OBJ_TANK_LIMIT_FILL, UI_OBJ_TANK_LIMIT_FILL, UI_KIND_FILL),
    R(UI_OBJ_STIRRING_FILL, UI_OBJ_STIRRING_FILL, UI_KIND_FILL),
    R(UI_OBJ_RINSING_FILL, UI_OBJ_RINSING_FILL, UI_KIND_FILL),
    R(UI_OBJ_SECTION_FILL, UI_OBJ_SECTION_FILL + 18, UI_KIND_FILL),
    R(UI_OBJ_SIDE_AREA_OFF_FILL, UI_OBJ_SIDE_AREA_OFF_FILL, UI_KIND_FILL),
    R(UI_OBJ_SIDE_POLYGONS_OUT, UI_OBJ_SIDE_POLYGONS_OUT + UI_SIDE_POLYGONS_PER_SIDE * UI_AREA_POOL_COLUMNS - 1u,
      UI_KIND_POLYGON),
    R(UI_PTR_ISB_INDICATOR, UI_PTR_ISB_INDICATOR, UI_KIND_POINTER),
    R(UI_PTR_PARAM_LINE, UI_PTR_PARAM_LINE + 4, UI_KIND_POINTER),
    R(UI_PTR_ISB_LIST, UI_PTR_ISB_LIST + 7, UI_KIND_POINTER),
    R(UI_PTR_NOZZLE_KIND, UI_PTR_NOZZLE_KIND, UI_KIND_POINTER),
    R(UI_PTR_ARM_MARKER_LEFT, UI_PTR_ARM_MARKER_RIGHT, UI_KIND_POINTER),
    R(UI_PTR_SENSOR_SYNC_LINES, UI_PTR_SENSOR_SYNC_LINES, UI_KIND_POINTER),
    R(UI_PTR_DIGIT, UI_PTR_DIGIT + 7u, UI_KIND_POINTER),
    R(UI_PTR_COUNTER_ROW, UI_PTR_COUNTER_ROW + 8u, UI_KIND_POINTER),
    R(UI_PTR_SECTION_LOCK, UI_PTR_SECTION_LOCK + 17, UI_KIND_POINTER),
    R(UI_PTR_SECTION_CONDITION, UI_PTR_SECTION_CONDITION + 17, UI_KIND_POINTER),
    R(UI_PTR_SECTION_FRAME, UI_PTR_SECTION_FRAME + 17, UI_KIND_POINTER),
    R(UI_TXT_ISB_FUNCTION, UI_TXT_ISB_FUNCTION + 7u, UI_KIND_POINTED),
    R(UI_OBJ_ISB_FUNCTIONS_TITLE, UI_OBJ_ISB_FUNCTIONS_TITLE, UI_KIND_POINTED),
    R(UI_OBJ_ISB_SPRAYING, UI_OBJ_ISB_SPRAYING, UI_KIND_POINTED),
    R(UI_OBJ_ISB_HEIGHT, UI_OBJ_ISB_HEIGHT, UI_KIND_POINTED),
    R(UI_OBJ_ISB_TASK_CONTROLLER, UI_OBJ_ISB_TASK_CONTROLLER, UI_KIND_POINTED),
    R(UI_OBJ_COUNTER_TOTAL_ROW, UI_OBJ_COUNTER_TOTAL_ROW_LAST, UI_KIND_POINTED),
    R(UI_OBJ_COUNTER_TRIP_ROW, UI_OBJ_COUNTER_TRIP_ROW_LAST, UI_KIND_POINTED),
    R(UI_OBJ_SECTION_LOCKED_OFF, UI_OBJ_SECTION_LOCKED_OFF, UI_KIND_POINTED),
    R(UI_OBJ_SECTION_LOCKED_ON, UI_OBJ_SECTION_LOCKED_ON, UI_KIND_POINTED),
    R(UI_OBJ_CONDITION_UNDEFINED, UI_OBJ_CONDITION_NOT_MET, UI_KIND_POINTED),
    R(UI_OBJ_FRAME_PICTURE, UI_OBJ_FRAME_PICTURE, UI_KIND_POINTED),
    {UI_PIC_DIGIT, UI_PIC_POINT, UI_KIND_POINTED, 1},
    {UI_PIC_LARGE_DIGIT, UI_PIC_LARGE_DIGIT + 9, UI_KIND_POINTED, 1},
    R(UI_WORK_MASK, UI_WORK_MASK, UI_KIND_DATA_MASK),
    // the display initialisation: the object grid, its lines and headers,
    // the section-control and line marks, the regulation-mode mark, the
    // welcome page
    R(UI_GRID_CELL_POINTER, UI_GRID_CELL_POINTER + UI_GRID_CELLS - 1u, UI_KIND_POINTER),
    R(UI_GRID_LINE_POINTER, UI_GRID_LINE_POINTER + UI_GRID_LINES - 1u, UI_KIND_POINTER),
    R(UI_GRID_HEADER1_POINTER, UI_GRID_HEADER2_POINTER + UI_GRID_HEADER2_CELLS - 1u, UI_KIND_POINTER),
    R(UI_GRID_LINE_PICTURE, UI_GRID_LINE_PICTURE + UI_GRID_LINE_STYLES * UI_GRID_LINES - 1u, UI_KIND_POINTED),
    R(UI_GRID_SECTION_CONTROL, UI_GRID_SECTION_CONTROL, UI_KIND_SHOW_HIDE), // pointed at and hidden
    R(UI_OBJ_LINE_MARK, UI_OBJ_LINE_MARK, UI_KIND_SHOW_HIDE),
    R(UI_NV_REGULATION_MODE, UI_NV_REGULATION_MODE, UI_KIND_INPUT_LIST),
    R(UI_WELCOME_MASK, UI_WELCOME_MASK, UI_KIND_DATA_MASK),
    R(UI_WELCOME_SOFTKEY_MASK, UI_WELCOME_SOFTKEY_MASK, UI_KIND_SOFTKEY_MASK),
    // the soft key masks the composition and the pages switch: the mask,
    // its ten key pointers and its ten keys; the empty key
    R(UI_SKM_WORK_SECTIONS, UI_SKM_WORK_SECTIONS, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_SECTIONS, 1), UI_SK_POINTER(UI_SKM_WORK_SECTIONS, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_SECTIONS, 1), UI_SK_KEY(UI_SKM_WORK_SECTIONS, 10), UI_KIND_KEY),
    R(UI_SKM_WORK_MAIN, UI_SKM_WORK_MAIN, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_MAIN, 1), UI_SK_POINTER(UI_SKM_WORK_MAIN, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_MAIN, 1), UI_SK_KEY(UI_SKM_WORK_MAIN, 10), UI_KIND_KEY),
    R(UI_SKM_WORK_BOOM, UI_SKM_WORK_BOOM, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_BOOM, 1), UI_SK_POINTER(UI_SKM_WORK_BOOM, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_BOOM, 1), UI_SK_KEY(UI_SKM_WORK_BOOM, 10), UI_KIND_KEY),
    R(UI_SKM_WORK_TILT, UI_SKM_WORK_TILT, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_TILT, 1), UI_SK_POINTER(UI_SKM_WORK_TILT, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_TILT, 1), UI_SK_KEY(UI_SKM_WORK_TILT, 10), UI_KIND_KEY),
    R(UI_SKM_WORK_AXLE_FAN, UI_SKM_WORK_AXLE_FAN, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_AXLE_FAN, 1), UI_SK_POINTER(UI_SKM_WORK_AXLE_FAN, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_AXLE_FAN, 1), UI_SK_KEY(UI_SKM_WORK_AXLE_FAN, 10), UI_KIND_KEY),
    R(UI_SKM_WORK_TILT_STIRRING, UI_SKM_WORK_TILT_STIRRING, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_TILT_STIRRING, 1), UI_SK_POINTER(UI_SKM_WORK_TILT_STIRRING, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_TILT_STIRRING, 1), UI_SK_KEY(UI_SKM_WORK_TILT_STIRRING, 10), UI_KIND_KEY),
    R(UI_SKM_ADDITIONAL_1, UI_SKM_ADDITIONAL_1, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_ADDITIONAL_1, 1), UI_SK_POINTER(UI_SKM_ADDITIONAL_1, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_ADDITIONAL_1, 1), UI_SK_KEY(UI_SKM_ADDITIONAL_1, 10), UI_KIND_KEY),
    R(UI_SKM_ADDITIONAL_2, UI_SKM_ADDITIONAL_2, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_ADDITIONAL_2, 1), UI_SK_POINTER(UI_SKM_ADDITIONAL_2, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_ADDITIONAL_2, 1), UI_SK_KEY(UI_SKM_ADDITIONAL_2, 10), UI_KIND_KEY),
    R(UI_SKM_ADDITIONAL_3, UI_SKM_ADDITIONAL_3, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_ADDITIONAL_3, 1), UI_SK_POINTER(UI_SKM_ADDITIONAL_3, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_ADDITIONAL_3, 1), UI_SK_KEY(UI_SKM_ADDITIONAL_3, 10), UI_KIND_KEY),
    R(UI_SKM_FOLDING, UI_SKM_FOLDING, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_FOLDING, 1), UI_SK_POINTER(UI_SKM_FOLDING, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_FOLDING, 1), UI_SK_KEY(UI_SKM_FOLDING, 10), UI_KIND_KEY),
    R(UI_SKM_WORK_RATES, UI_SKM_WORK_RATES, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_RATES, 1), UI_SK_POINTER(UI_SKM_WORK_RATES, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_RATES, 1), UI_SK_KEY(UI_SKM_WORK_RATES, 10), UI_KIND_KEY),
    R(UI_SKM_ADDITIONAL_4, UI_SKM_ADDITIONAL_4, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_ADDITIONAL_4, 1), UI_SK_POINTER(UI_SKM_ADDITIONAL_4, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_ADDITIONAL_4, 1), UI_SK_KEY(UI_SKM_ADDITIONAL_4, 10), UI_KIND_KEY),
    R(UI_SKM_ADDITIONAL_5, UI_SKM_ADDITIONAL_5, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_ADDITIONAL_5, 1), UI_SK_POINTER(UI_SKM_ADDITIONAL_5, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_ADDITIONAL_5, 1), UI_SK_KEY(UI_SKM_ADDITIONAL_5, 10), UI_KIND_KEY),
    R(UI_SKM_WORK_BOOM_SIDES, UI_SKM_WORK_BOOM_SIDES, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_BOOM_SIDES, 1), UI_SK_POINTER(UI_SKM_WORK_BOOM_SIDES, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_BOOM_SIDES, 1), UI_SK_KEY(UI_SKM_WORK_BOOM_SIDES, 10), UI_KIND_KEY),
    R(UI_SKM_WORK_BOOM_LIFT, UI_SKM_WORK_BOOM_LIFT, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_BOOM_LIFT, 1), UI_SK_POINTER(UI_SKM_WORK_BOOM_LIFT, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_BOOM_LIFT, 1), UI_SK_KEY(UI_SKM_WORK_BOOM_LIFT, 10), UI_KIND_KEY),
    R(UI_SKM_JOYSTICK, UI_SKM_JOYSTICK, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_JOYSTICK, 1), UI_SK_POINTER(UI_SKM_JOYSTICK, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_JOYSTICK, 1), UI_SK_KEY(UI_SKM_JOYSTICK, 10), UI_KIND_KEY),
    R(UI_SKM_WORK_TELESCOPIC, UI_SKM_WORK_TELESCOPIC, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_TELESCOPIC, 1), UI_SK_POINTER(UI_SKM_WORK_TELESCOPIC, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_TELESCOPIC, 1), UI_SK_KEY(UI_SKM_WORK_TELESCOPIC, 10), UI_KIND_KEY),
    R(UI_SKM_WORK_FAN_COVERS, UI_SKM_WORK_FAN_COVERS, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_FAN_COVERS, 1), UI_SK_POINTER(UI_SKM_WORK_FAN_COVERS, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_FAN_COVERS, 1), UI_SK_KEY(UI_SKM_WORK_FAN_COVERS, 10), UI_KIND_KEY),
    R(UI_SKM_ADDITIONAL_6, UI_SKM_ADDITIONAL_6, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_ADDITIONAL_6, 1), UI_SK_POINTER(UI_SKM_ADDITIONAL_6, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_ADDITIONAL_6, 1), UI_SK_KEY(UI_SKM_ADDITIONAL_6, 10), UI_KIND_KEY),
    R(UI_SKM_ADDITIONAL_7, UI_SKM_ADDITIONAL_7, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_ADDITIONAL_7, 1), UI_SK_POINTER(UI_SKM_ADDITIONAL_7, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_ADDITIONAL_7, 1), UI_SK_KEY(UI_SKM_ADDITIONAL_7, 10), UI_KIND_KEY),
    R(UI_SKM_FOLDING_INNER, UI_SKM_FOLDING_INNER, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_FOLDING_INNER, 1), UI_SK_POINTER(UI_SKM_FOLDING_INNER, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_FOLDING_INNER, 1), UI_SK_KEY(UI_SKM_FOLDING_INNER, 10), UI_KIND_KEY),
    R(UI_SKM_FOLDING_SIDES, UI_SKM_FOLDING_SIDES, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_FOLDING_SIDES, 1), UI_SK_POINTER(UI_SKM_FOLDING_SIDES, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_FOLDING_SIDES, 1), UI_SK_KEY(UI_SKM_FOLDING_SIDES, 10), UI_KIND_KEY),
    R(UI_SKM_FOLDING_OUTER, UI_SKM_FOLDING_OUTER, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_FOLDING_OUTER, 1), UI_SK_POINTER(UI_SKM_FOLDING_OUTER, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_FOLDING_OUTER, 1), UI_SK_KEY(UI_SKM_FOLDING_OUTER, 10), UI_KIND_KEY),
    R(UI_SKM_FOLDING_TRANSPORT, UI_SKM_FOLDING_TRANSPORT, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_FOLDING_TRANSPORT, 1), UI_SK_POINTER(UI_SKM_FOLDING_TRANSPORT, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_FOLDING_TRANSPORT, 1), UI_SK_KEY(UI_SKM_FOLDING_TRANSPORT, 10), UI_KIND_KEY),
    R(UI_SKM_FOLDING_BOOM_IN_OUT, UI_SKM_FOLDING_BOOM_IN_OUT, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_FOLDING_BOOM_IN_OUT, 1), UI_SK_POINTER(UI_SKM_FOLDING_BOOM_IN_OUT, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_FOLDING_BOOM_IN_OUT, 1), UI_SK_KEY(UI_SKM_FOLDING_BOOM_IN_OUT, 10), UI_KIND_KEY),
    R(UI_SKM_COUNTERS, UI_SKM_COUNTERS, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_COUNTERS, 1), UI_SK_POINTER(UI_SKM_COUNTERS, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_COUNTERS, 1), UI_SK_KEY(UI_SKM_COUNTERS, 10), UI_KIND_KEY),
    R(UI_SKM_FILLING, UI_SKM_FILLING, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_FILLING, 1), UI_SK_POINTER(UI_SKM_FILLING, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_FILLING, 1), UI_SK_KEY(UI_SKM_FILLING, 10), UI_KIND_KEY),
    R(UI_SKM_HEIGHT_SETTINGS, UI_SKM_HEIGHT_SETTINGS, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_HEIGHT_SETTINGS, 1), UI_SK_POINTER(UI_SKM_HEIGHT_SETTINGS, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_HEIGHT_SETTINGS, 1), UI_SK_KEY(UI_SKM_HEIGHT_SETTINGS, 10), UI_KIND_KEY),
    R(UI_SKM_WORK_ROW_SPACING, UI_SKM_WORK_ROW_SPACING, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_ROW_SPACING, 1), UI_SK_POINTER(UI_SKM_WORK_ROW_SPACING, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_ROW_SPACING, 1), UI_SK_KEY(UI_SKM_WORK_ROW_SPACING, 10), UI_KIND_KEY),
    R(UI_SKM_WORK_ROW_SPACING_2, UI_SKM_WORK_ROW_SPACING_2, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_ROW_SPACING_2, 1), UI_SK_POINTER(UI_SKM_WORK_ROW_SPACING_2, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_ROW_SPACING_2, 1), UI_SK_KEY(UI_SKM_WORK_ROW_SPACING_2, 10), UI_KIND_KEY),
    R(UI_SKM_WORK_LAST, UI_SKM_WORK_LAST, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_WORK_LAST, 1), UI_SK_POINTER(UI_SKM_WORK_LAST, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_WORK_LAST, 1), UI_SK_KEY(UI_SKM_WORK_LAST, 10), UI_KIND_KEY),
    R(UI_SKM_FOLDING_INNER_MIDDLE, UI_SKM_FOLDING_INNER_MIDDLE, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_FOLDING_INNER_MIDDLE, 1), UI_SK_POINTER(UI_SKM_FOLDING_INNER_MIDDLE, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_FOLDING_INNER_MIDDLE, 1), UI_SK_KEY(UI_SKM_FOLDING_INNER_MIDDLE, 10), UI_KIND_KEY),
    R(UI_SKM_FOLDING_FRONT_BOOM, UI_SKM_FOLDING_FRONT_BOOM, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_FOLDING_FRONT_BOOM, 1), UI_SK_POINTER(UI_SKM_FOLDING_FRONT_BOOM, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_FOLDING_FRONT_BOOM, 1), UI_SK_KEY(UI_SKM_FOLDING_FRONT_BOOM, 10), UI_KIND_KEY),
    R(UI_SKM_FOLDING_9, UI_SKM_FOLDING_9, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_FOLDING_9, 1), UI_SK_POINTER(UI_SKM_FOLDING_9, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_FOLDING_9, 1), UI_SK_KEY(UI_SKM_FOLDING_9, 10), UI_KIND_KEY),
    R(UI_SKM_FOLDING_10, UI_SKM_FOLDING_10, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_FOLDING_10, 1), UI_SK_POINTER(UI_SKM_FOLDING_10, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_FOLDING_10, 1), UI_SK_KEY(UI_SKM_FOLDING_10, 10), UI_KIND_KEY),
    R(UI_SKM_FOLDING_11, UI_SKM_FOLDING_11, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_FOLDING_11, 1), UI_SK_POINTER(UI_SKM_FOLDING_11, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_FOLDING_11, 1), UI_SK_KEY(UI_SKM_FOLDING_11, 10), UI_KIND_KEY),
    R(UI_SKM_TELDRIX, UI_SKM_TELDRIX, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_TELDRIX, 1), UI_SK_POINTER(UI_SKM_TELDRIX, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_TELDRIX, 1), UI_SK_KEY(UI_SKM_TELDRIX, 10), UI_KIND_KEY),
    R(UI_SK_KEY(UI_SKM_EMPTY, 10), UI_SK_KEY(UI_SKM_EMPTY, 10), UI_KIND_KEY),
    R(UI_MASK_COUNTERS, UI_MASK_COUNTERS, UI_KIND_DATA_MASK),
    R(UI_MASK_JOYSTICK, UI_MASK_JOYSTICK, UI_KIND_DATA_MASK),
    // the pages of the machine, settings and service groups the refresh
    // dispatches, and what the settings and service pages write
    R(UI_MASK_BOOM_OVERVIEW, UI_MASK_BOOM_OVERVIEW, UI_KIND_DATA_MASK),
    R(UI_MASK_BOOM_SECTIONS, UI_MASK_BOOM_SECTIONS, UI_KIND_DATA_MASK),
    R(UI_OBJ_SECTIONS_DETAIL, UI_OBJ_SECTIONS_OVERVIEW, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SECTIONS_SIDES, UI_OBJ_SECTIONS_NOZZLES, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SECTIONS_ROW_SPACINGS, UI_OBJ_SECTIONS_ROW_SPACINGS, UI_KIND_SHOW_HIDE),
    R(UI_PTR_SECTION_SWITCH, UI_PTR_SECTION_SWITCH + 4, UI_KIND_POINTER),
    R(UI_OBJ_SECTION_SWITCH_MARK, UI_OBJ_SECTION_SWITCH_MARK + 4, UI_KIND_SHOW_HIDE),
    R(UI_TXT_SECTION_OFF, UI_TXT_SECTION_OFF, UI_KIND_POINTED),
    R(UI_MASK_END_NOZZLES, UI_MASK_END_NOZZLES, UI_KIND_DATA_MASK),
    R(UI_MASK_FILLING, UI_MASK_FILLING, UI_KIND_DATA_MASK),
    R(UI_MASK_SECTION_RATE_CONTROL, UI_MASK_SECTION_RATE_CONTROL, UI_KIND_DATA_MASK),
    R(UI_MASK_SPEED_CALIBRATION, UI_MASK_SPEED_CALIBRATION, UI_KIND_DATA_MASK),
    R(UI_MASK_FLOW_CALIBRATION, UI_MASK_FLOW_CALIBRATION, UI_KIND_DATA_MASK),
    R(UI_MASK_SIDE_CONFIGURATION, UI_MASK_SIDE_CONFIGURATION, UI_KIND_DATA_MASK),
    R(UI_OBJ_SIDE_MODE_SINGLE, UI_OBJ_SIDE_MODE_RANGE, UI_KIND_SHOW_HIDE),
    R(UI_IN_AREA_TYPE, UI_IN_AREA_TYPE, UI_KIND_INPUT_LIST),
    R(UI_STR_DISTRIBUTOR_NONE, UI_STR_DISTRIBUTOR_NONE, UI_KIND_POINTED),
    R(UI_STR_DISTRIBUTOR_1, UI_STR_DISTRIBUTOR_1, UI_KIND_POINTED),
    R(UI_STR_DISTRIBUTOR_2, UI_STR_DISTRIBUTOR_2, UI_KIND_POINTED),
    R(UI_STR_DISTRIBUTOR_3, UI_STR_DISTRIBUTOR_3, UI_KIND_POINTED),
    R(UI_OBJ_AREA_NOZZLE_PICTURE, UI_OBJ_AREA_NOZZLE_PICTURE, UI_KIND_FILL),
    R(UI_PTR_DISTRIBUTOR_AREA_1, UI_PTR_DISTRIBUTOR_AREA_4, UI_KIND_POINTER),
    R(UI_PTR_DISTRIBUTOR_AREA_5, UI_PTR_DISTRIBUTOR_AREA_5, UI_KIND_POINTER),
    R(UI_PTR_DISTRIBUTOR_AREA_6, UI_PTR_DISTRIBUTOR_AREA_6, UI_KIND_POINTER),
    R(UI_PTR_DISTRIBUTOR_AREA_7, UI_PTR_DISTRIBUTOR_AREA_8, UI_KIND_POINTER),
    R(UI_PIC_DISTRIBUTOR_LEFT_1, UI_PIC_DISTRIBUTOR_LEFT_1 + 2, UI_KIND_POINTED),
    R(UI_PIC_DISTRIBUTOR_RIGHT_1, UI_PIC_DISTRIBUTOR_RIGHT_1 + 2, UI_KIND_POINTED),
    R(UI_OBJ_SIDE_MARK_LEFT, UI_OBJ_SIDE_MARK_LEFT, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SIDE_MARK_RIGHT, UI_OBJ_SIDE_MARK_RIGHT, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SIDE_AREA_MARK_FIRST, UI_OBJ_SIDE_AREA_MARK_FIRST + 7, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SIDE_RANGE_MARK_FIRST, UI_OBJ_SIDE_RANGE_MARK_FIRST + 1, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SIDE_RANGE_MARK_FIRST + 3, UI_OBJ_SIDE_RANGE_MARK_FIRST + 5, UI_KIND_SHOW_HIDE),
    R(UI_MASK_BOOM_SLANT, UI_MASK_BOOM_SLANT, UI_KIND_DATA_MASK),
    R(UI_MASK_LOGGED_RECORDS, UI_MASK_LOGGED_RECORDS, UI_KIND_DATA_MASK),
    R(UI_MASK_PLAIN_1, UI_MASK_PLAIN_1, UI_KIND_DATA_MASK),
    R(UI_MASK_REGULATION_SETTINGS, UI_MASK_REGULATION_SETTINGS, UI_KIND_DATA_MASK),
    R(UI_OBJ_REGULATION_STOPPED_SPRAYING, UI_OBJ_REGULATION_STOPPED_SPRAYING, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_COUNTERS_PAUSED, UI_OBJ_COUNTERS_PAUSED, UI_KIND_SHOW_HIDE),
    R(UI_MASK_HEIGHT_SETTINGS, UI_MASK_HEIGHT_SETTINGS, UI_KIND_DATA_MASK),
    R(UI_MASK_NOZZLE_CALIBRATION, UI_MASK_NOZZLE_CALIBRATION, UI_KIND_DATA_MASK),
    R(UI_MASK_NOZZLE_SETTINGS, UI_MASK_NOZZLE_SETTINGS, UI_KIND_DATA_MASK),
    R(UI_MASK_PUMP_SETTINGS, UI_MASK_PUMP_SETTINGS, UI_KIND_DATA_MASK),
    R(UI_MASK_GEOMETRY, UI_MASK_GEOMETRY, UI_KIND_DATA_MASK),
    R(UI_MASK_UNITS, UI_MASK_UNITS, UI_KIND_DATA_MASK),
    R(UI_MASK_ISO_MENU, UI_MASK_ISO_MENU, UI_KIND_DATA_MASK),
    R(UI_MASK_ISO_SETTINGS, UI_MASK_ISO_SETTINGS, UI_KIND_DATA_MASK),
    R(UI_MASK_AUX_SETTINGS, UI_MASK_AUX_SETTINGS, UI_KIND_DATA_MASK),
    R(UI_MASK_MENU_EXTRA, UI_MASK_MENU_EXTRA, UI_KIND_DATA_MASK),
    R(UI_MASK_ISB_SETTINGS, UI_MASK_ISB_SETTINGS, UI_KIND_DATA_MASK),
    R(UI_MASK_DIAGNOSTICS, UI_MASK_DIAGNOSTICS, UI_KIND_DATA_MASK),
    R(UI_MASK_CONFIGURATION_FILE, UI_MASK_CONFIGURATION_FILE, UI_KIND_DATA_MASK),
    R(UI_MASK_HARDWARE_DIAG, UI_MASK_HARDWARE_DIAG, UI_KIND_DATA_MASK),
    R(UI_MASK_MEMORY_DIAG, UI_MASK_MEMORY_DIAG, UI_KIND_DATA_MASK),
    R(UI_MASK_FACTORY_SETTINGS, UI_MASK_FACTORY_SETTINGS, UI_KIND_DATA_MASK),
    R(UI_MASK_AUTO_FOLDING_SETTINGS, UI_MASK_AUTO_FOLDING_SETTINGS, UI_KIND_DATA_MASK),
    R(UI_MASK_SENSOR_SETTINGS, UI_MASK_SENSOR_SETTINGS, UI_KIND_DATA_MASK),
    R(UI_SKM_SENSOR_SETTINGS, UI_SKM_SENSOR_SETTINGS, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_SENSOR_SETTINGS, 4), UI_SK_POINTER(UI_SKM_SENSOR_SETTINGS, 4), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_SENSOR_SETTINGS, 10), UI_SK_KEY(UI_SKM_SENSOR_SETTINGS, 10), UI_KIND_KEY),
    R(VD_OBJ_ROW, VD_OBJ_SOURCE_LOST, UI_KIND_SHOW_HIDE),
    R(UI_MASK_WORK_MODES, UI_MASK_WORK_MODES, UI_KIND_DATA_MASK),
    R(UI_MASK_PRESSURE_CALIBRATION, UI_MASK_PRESSURE_CALIBRATION, UI_KIND_DATA_MASK),
    R(UI_MASK_TELDRIX_CONFIGURATION, UI_MASK_TELDRIX_CONFIGURATION, UI_KIND_DATA_MASK),
    R(UI_MASK_RPM_SETTINGS, UI_MASK_RPM_SETTINGS, UI_KIND_DATA_MASK),
    R(UI_MASK_DRIVING_DIRECTION, UI_MASK_DRIVING_DIRECTION, UI_KIND_DATA_MASK),
    R(UI_MASK_PLAIN_2, UI_MASK_PLAIN_2, UI_KIND_DATA_MASK),
    R(UI_MASK_PLAIN_3, UI_MASK_PLAIN_3, UI_KIND_DATA_MASK),
    R(UI_MASK_OPTIMISATION, UI_MASK_OPTIMISATION, UI_KIND_DATA_MASK),
    R(UI_NV_CWS_MODE, UI_NV_CWS_MODE, UI_KIND_INPUT_LIST),
    R(UI_NV_NEW_WORK_STATE, UI_NV_NEW_WORK_STATE, UI_KIND_INPUT_LIST),
    R(UI_NV_NOZZLES_AS_UNITS, UI_NV_NOZZLES_AS_UNITS, UI_KIND_INPUT_LIST),
    R(UI_NV_FUNCTION_INSTANCE, UI_NV_FUNCTION_INSTANCE, UI_KIND_NUMBER_VARIABLE),
    R(UI_NV_ISB_SERVERS, UI_NV_ISB_SERVERS, UI_KIND_NUMBER_VARIABLE),
    R(UI_OBJ_AEF_COMPLIANT, UI_OBJ_AEF_COMPLIANT, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_ISO_OPTION_MARK, UI_OBJ_ISO_OPTION_MARK, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_NOT_AEF_COMPLIANT, UI_OBJ_NOT_AEF_COMPLIANT, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_SECOND_CONNECTOR, UI_OBJ_VT_PLUS_PARSING, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_OPTIMISATION_MENU, UI_OBJ_OPTIMISATION_ENTRY, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_FULL_KEY_LAYOUT, UI_OBJ_EIGHT_KEY_LAYOUT, UI_KIND_SHOW_HIDE),
    R(UI_LIST_OPTIMISATION, UI_LIST_OPTIMISATION, UI_KIND_INPUT_LIST),
    R(UI_PTR_OPTIMISATION_1, UI_PTR_OPTIMISATION_1, UI_KIND_POINTER),
    R(UI_PTR_OPTIMISATION_2, UI_PTR_OPTIMISATION_2, UI_KIND_POINTER),
    R(UI_TXT_OPTIMISATION_HELP, UI_TXT_OPTIMISATION_HELP, UI_KIND_POINTED),
    R(UI_SKM_MENU, UI_SKM_MENU, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_MENU, 1), UI_SK_POINTER(UI_SKM_MENU, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_MENU, 1), UI_SK_KEY(UI_SKM_MENU, 10), UI_KIND_KEY),
    R(UI_SKM_REGULATION_SETTINGS, UI_SKM_REGULATION_SETTINGS, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_REGULATION_SETTINGS, 1), UI_SK_POINTER(UI_SKM_REGULATION_SETTINGS, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_REGULATION_SETTINGS, 1), UI_SK_KEY(UI_SKM_REGULATION_SETTINGS, 10), UI_KIND_KEY),
    R(UI_PIC_MACHINE_TRAILED_REAR, UI_PIC_MACHINE_2ND_BOOM, UI_KIND_SHOW_HIDE),
    R(UI_PIC_MACHINE_TRAILED_FRONT, UI_PIC_MACHINE_TRAILED_FRONT, UI_KIND_SHOW_HIDE),
    R(UI_PIC_HEADER_TRAILED_REAR, UI_PIC_HEADER_2ND_BOOM, UI_KIND_SHOW_HIDE),
    R(UI_PIC_HEADER_TRAILED_FRONT, UI_PIC_HEADER_TRAILED_FRONT, UI_KIND_SHOW_HIDE),
    R(UI_SKM_SHARED_LAYOUT, UI_SKM_SHARED_LAYOUT, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_SHARED_LAYOUT, 1), UI_SK_POINTER(UI_SKM_SHARED_LAYOUT, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_SHARED_LAYOUT, 1), UI_SK_KEY(UI_SKM_SHARED_LAYOUT, 10), UI_KIND_KEY),
    R(UI_SKM_ISO_MENU, UI_SKM_ISO_MENU, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_ISO_MENU, 1), UI_SK_POINTER(UI_SKM_ISO_MENU, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_ISO_MENU, 1), UI_SK_KEY(UI_SKM_ISO_MENU, 10), UI_KIND_KEY),
    R(UI_SKM_MENU_EXTRA, UI_SKM_MENU_EXTRA, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_MENU_EXTRA, 1), UI_SK_POINTER(UI_SKM_MENU_EXTRA, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_MENU_EXTRA, 1), UI_SK_KEY(UI_SKM_MENU_EXTRA, 10), UI_KIND_KEY),
    R(UI_KEY_ISB_SETTINGS, UI_KEY_ISB_SETTINGS, UI_KIND_KEY),
    R(UI_KEY_ACKNOWLEDGE, UI_KEY_ACKNOWLEDGE, UI_KIND_KEY),
    R(UI_KEY_SAVE, UI_KEY_SAVE, UI_KIND_KEY),
    R(UI_KEY_FACTORY_CANCEL, UI_KEY_FACTORY_CANCEL, UI_KIND_KEY),
    // the first states of the display initialisation
    R(UI_OBJ_RATE_UNIT_VOLUME, UI_OBJ_RATE_UNIT_MASS, UI_KIND_SHOW_HIDE),
    R(UI_PTR_DENSITY, UI_PTR_DENSITY, UI_KIND_POINTER),
    R(UI_TXT_DENSITY, UI_TXT_DENSITY + UI_DENSITY_NAMES - 1, UI_KIND_POINTED),
    R(UI_OBJ_CONTAINER_OTHER, UI_OBJ_CONTAINER_STATE2, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_FRONT_BOOM, UI_OBJ_FRONT_BOOM, UI_KIND_SHOW_HIDE),
    R(UI_PTR_FRONT_BOOM, UI_PTR_FRONT_BOOM + 2, UI_KIND_POINTER),
    R(UI_TXT_FRONT_BOOM, UI_TXT_FRONT_BOOM + 2, UI_KIND_POINTED),
    R(UI_PTR_SIDES_PICTURE, UI_PTR_SIDES_PICTURE, UI_KIND_POINTER),
    R(UI_OBJ_SIDES_FEW, UI_OBJ_SIDES_FEW, UI_KIND_POINTED),
    R(UI_OBJ_SIDES_MANY, UI_OBJ_SIDES_MANY, UI_KIND_POINTED),
    R(UI_OBJ_SIDES_FEW_ALT, UI_OBJ_SIDES_MANY_ALT, UI_KIND_POINTED),
    R(UI_OBJ_BOOM_TYPE3, UI_OBJ_BOOM_OTHER, UI_KIND_SHOW_HIDE),
    // the machine and boom pictures of the work mask
    R(UI_PTR_MACHINE_BODY, UI_PTR_MACHINE_BODY_ALT, UI_KIND_POINTER),
    R(UI_PTR_MACHINE_UNITS, UI_PTR_MACHINE_UNITS_ALT, UI_KIND_POINTER),
    R(UI_PTR_MACHINE_WHEELS_ALT, UI_PTR_MACHINE_BOOM_ALT, UI_KIND_POINTER),
    R(UI_PTR_MACHINE_UNITS_OTHER, UI_PTR_MACHINE_UNITS_OTHER, UI_KIND_POINTER),
    R(UI_PTR_MACHINE_TANK, UI_PTR_MACHINE_TANK_ALT, UI_KIND_POINTER),
    R(UI_PTR_BOOM_PICTURE, UI_PTR_BOOM_PICTURE, UI_KIND_POINTER),
    R(UI_PIC_UNITS_2, UI_PIC_UNITS_2, UI_KIND_POINTED),
    R(UI_PIC_UNITS_2 + 2, UI_PIC_UNITS_2 + 2, UI_KIND_POINTED),
    R(UI_PIC_UNITS_2 + 4, UI_PIC_UNITS_2 + 4, UI_KIND_POINTED),
    R(UI_PIC_UNITS_2 + 6, UI_PIC_UNITS_2 + 6, UI_KIND_POINTED),
    R(UI_PIC_UNITS_2 + 8, UI_PIC_UNITS_2 + 8, UI_KIND_POINTED),
    R(UI_PIC_UNITS_2 + 10, UI_PIC_UNITS_2 + 10, UI_KIND_POINTED),
    R(UI_PIC_UNITS_2 + 12, UI_PIC_UNITS_2 + 12, UI_KIND_POINTED),
    R(UI_PIC_UNITS_2 + 14, UI_PIC_UNITS_2 + 14, UI_KIND_POINTED),
    R(UI_PIC_UNITS_2 + 16, UI_PIC_UNITS_2 + 16, UI_KIND_POINTED),
    R(UI_PIC_BOOM_2, UI_PIC_BOOM_2 + 17, UI_KIND_POINTED),
    R(UI_PIC_BOOM_2_PLAIN, UI_PIC_BOOM_2_PLAIN + 2, UI_KIND_POINTED),
    R(UI_OBJ_BOOM_FRAME, UI_OBJ_BOOM_FRAME + 8, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_AXLE, UI_OBJ_AXLE, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_NO_AXLE, UI_OBJ_NO_AXLE, UI_KIND_SHOW_HIDE),
    R(UI_OBJ_AXLE_MARK, UI_OBJ_NO_AXLE_MARK, UI_KIND_SHOW_HIDE),
    R(UI_PIC_SELF_PROPELLED, UI_PIC_TRAILED, UI_KIND_POINTED),
    R(UI_PIC_CARRIER, UI_PIC_FRONT, UI_KIND_POINTED),
    R(UI_PIC_MACHINE_TANK, UI_PIC_MACHINE_TANK, UI_KIND_POINTED),
    R(UI_PIC_MACHINE_BOOM, UI_PIC_MACHINE_BOOM, UI_KIND_POINTED),
    R(UI_PIC_MACHINE_WHEELS, UI_PIC_MACHINE_WHEELS, UI_KIND_POINTED),
    // the speed calibration page
    R(UI_SKM_SPEED_CALIBRATION, UI_SKM_SPEED_CALIBRATION, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_SPEED_CALIBRATION, 1), UI_SK_POINTER(UI_SKM_SPEED_CALIBRATION, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_SPEED_CALIBRATION, 1), UI_SK_KEY(UI_SKM_SPEED_CALIBRATION, 10), UI_KIND_KEY),
    R(UI_OBJ_SPEED_CAL_SETTINGS, UI_OBJ_SPEED_CAL_DRIVE, UI_KIND_SHOW_HIDE),
    R(UI_BLOCKS_GLOBAL + 47, UI_BLOCKS_GLOBAL + 47, UI_KIND_SHOW_HIDE),
    // the pressure calibration page
    R(UI_SKM_PRESSURE_CALIBRATION, UI_SKM_PRESSURE_CALIBRATION, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_PRESSURE_CALIBRATION, 1), UI_SK_POINTER(UI_SKM_PRESSURE_CALIBRATION, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_PRESSURE_CALIBRATION, 1), UI_SK_KEY(UI_SKM_PRESSURE_CALIBRATION, 10), UI_KIND_KEY),
    R(UI_OBJ_PRESSURE_CAL_SETTINGS, UI_OBJ_PRESSURE_CAL_RUN, UI_KIND_SHOW_HIDE),
    R(UI_SKM_EMPTY, UI_SKM_EMPTY, UI_KIND_SOFTKEY_MASK),
    R(UI_SK_POINTER(UI_SKM_EMPTY, 1), UI_SK_POINTER(UI_SKM_EMPTY, 10), UI_KIND_POINTER),
    R(UI_SK_KEY(UI_SKM_EMPTY, 1), UI_SK_KEY(UI_SKM_EMPTY, 9), UI_KIND_KEY),
};
#undef R
// Taken from the array, so an added row is counted without a second edit. Users of the table need
// this count, as there is no end-marker row to stop at.
const uint16_t UI_PoolObjectTableCount = uint16_t(sizeof UI_PoolObjectTable / sizeof UI_PoolObjectTable[0]);
