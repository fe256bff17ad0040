// The sprayer's object-pool and display set-up, the same for the image's
// hooks and the runtime tests' recording hooks until the operator-interface
// modules come (UI_PoolSetup.h): the pools are looked for at their four
// serial-flash places under the pool version label, drawn for data masks of
// 272 or 400 pixels, with the least scaling set-up (272 or 400 pixels by the
// part's name); the working set and start-up mask, the three alarm masks
// (source, group and description shown through the masks' pointers, every
// source on container 800) are registered; the local alarm table comes with
// the operator interface. Runs in the process and display tasks; no kernel
// objects.
#include "UI_PoolSetup.h"

#include "CL_Alarm.h"
#include "CL_AppIdentity.h"
#include "CL_Display.h"
#include "CL_ObjectPool.h"
#include "CL_PoolScaling.h"
#include "CL_Process.h"
#include "ptr32.h"

#include <string.h>

// The application's object-pool sources in serial flash, in search order.
const uint8_t* const OPLocations[4] = {u32_to_ptr<const uint8_t>(0x0C400000u), u32_to_ptr<const uint8_t>(0x0C3A0000u),
                                       u32_to_ptr<const uint8_t>(0x0C200000u), u32_to_ptr<const uint8_t>(0x0C380000u)};
// The data-mask sizes the sprayer's pools are drawn for.
static const uint16_t Pool_DM_Size[2] = {272, 400};
// Alarm masks of levels 0, 1 and 2: mask, source, group and description pointers.
static const _AlarmMask AlarmMask[3] = {
    {14050, 12802, 12800, 12801}, {14051, 12802, 12800, 12801}, {14052, 12802, 12800, 12801}};
// The source object of each alarm source (by member instance).
static const uint16_t AlarmSource[8] = {800, 800, 800, 800, 800, 800, 800, 800};
void UI_DefineMasksAndAlarms(void) {
  (void)OP_InitializeDataAccess(4, OPLocations, POOL_VERSION_LABEL);
  DISP_DefineWorkingSetAndDefaultMask(UI_WORKING_SET_OBJECT, UI_STARTUP_MASK);
  OP_DefineDataMaskSizes(2, Pool_DM_Size);
  ALARM_DefineAlarmMasks(&AlarmMask[0], &AlarmMask[1], &AlarmMask[2], AlarmSource, ALARM_SHOW_SOURCE_SET_DESCRIPTORS);
}
void UI_RequestWorkMasks(void) {
  DISP_SetDisplayMask(UI_WORK_MASK);
  DISP_SetSoftkeyMask(UI_WORK_SOFTKEY_MASK);
}
// Least scaling set-up: parts ending "X2" or "X7" are drawn for 272 pixels,
// the others for 400, soft keys 64 x 48; no colour or group tables.
void UI_DefineObjectPoolScalingTables(uint16_t, const char* name) {
  const bool small = name && strlen(name) >= 7 && (strncmp(name + 5, "X2", 2) == 0 || strncmp(name + 5, "X7", 2) == 0);
  OP_SetObjectPoolCharacteristics(small ? 272 : 400, 64, 48, 0, 0, 0, 0, 0, 0, 0);
}
