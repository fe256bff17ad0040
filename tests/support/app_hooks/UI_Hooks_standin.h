// Record of the application hooks the runtime called (stand-in hooks of the
// sprayer application, until the operator interface exists): hook number,
// first argument and the millisecond counter at the call.
#pragma once

#include <stdint.h>

enum : uint8_t {
  UI_HOOK_INITIALIZE = 1,
  UI_HOOK_CONFIG_LOADED_HW_NOT_INIT,
  UI_HOOK_CONFIG_LOADED,
  UI_HOOK_CYCLIC,
  UI_HOOK_UNPROCESSED_GLOBAL,
  UI_HOOK_PROPRIETARY_SPECIFIC,
  UI_HOOK_PROPRIETARY_A_GLOBAL,
  UI_HOOK_PROPRIETARY_B_GLOBAL,
  UI_HOOK_PARTNER_CONNECTION,
  UI_HOOK_TERMINAL_CONNECTION,
  UI_HOOK_WS_STATE,
  UI_HOOK_PART78,
  UI_HOOK_TP_EVENT,
  UI_HOOK_SOFTKEY,
  UI_HOOK_ALARM_ACK,
  UI_HOOK_AUX_INPUT,
  UI_HOOK_BUTTON,
  UI_HOOK_POINTING,
  UI_HOOK_INPUT_SELECTION,
  UI_HOOK_NUMERIC,
  UI_HOOK_STRING,
  UI_HOOK_ESCAPE,
  UI_HOOK_AUDIO,
  UI_HOOK_USER_LAYOUT,
  UI_HOOK_ALARM_EVENT,
  UI_HOOK_USER_EVENT,
  UI_HOOK_REAL_TIMER,
  UI_HOOK_SAFE_STATE,
  UI_HOOK_CONDITION_NOT_REACHED,
  UI_HOOK_COMM_STATE,
  UI_HOOK_DISPLAY_NOTIFICATION,
  UI_HOOK_NEW_CONFIGURATION,
  UI_HOOK_DISTANCE_DATA, // arg: sensor << 24 | value & 0xFFFFFF
};

#define UI_HOOK_TRACE_SIZE 64u
typedef struct {
  uint8_t hook;
  uint32_t arg;
  uint32_t time_ms;
} UI_HookCall;

extern UI_HookCall UI_HookTrace[UI_HOOK_TRACE_SIZE];
extern uint16_t UI_HookTraceCount; // calls recorded (the first 64 are kept)
// The shortcut-button changes the application was told (origin bits << 8 |
// state), the first 32 of UI_IsbEventCount.
#define UI_ISB_TRACE_SIZE 32u
extern uint16_t UI_IsbTrace[UI_ISB_TRACE_SIZE];
extern uint16_t UI_IsbEventCount;
// Result the stand-in UI_InitializeApplication gives (1 accept, 0 refuse).
extern uint8_t UI_InitializeResult;

// The display task's hooks: refreshes (counted, the last one's masks), the
// toggled blocks (the last one), block messages handed to the application,
// and what the application answers to a member asking for the display
// (UI_StandinPartnerMaskAnswer, 0 by default) and to a display state
// (UI_StandinDisplayStateAnswer, 1 by default).
typedef struct {
  uint32_t updates;
  uint32_t first_updates;
  uint16_t mask, softkey_mask; // of the last refresh
  uint32_t toggles;
  uint8_t toggle_group, toggle_index, toggle_state;
  uint16_t toggle_object;
  uint32_t block_lists;
  uint32_t partner_requests;
} UI_DisplayHookRecord;
extern UI_DisplayHookRecord UI_DisplayHooks;
extern uint8_t UI_StandinPartnerMaskAnswer;
extern uint8_t UI_StandinDisplayStateAnswer;

// The hardware layer's hooks: counts, the last failed condition, and what
// HW_ProcessUserAction answers (1 lets actions run).
typedef struct {
  uint16_t id;
  uint16_t index;
  uint8_t condition1;
  uint8_t condition2;
} UI_ConditionCall;
typedef struct {
  uint32_t user_actions;
  uint32_t state_updates;
  uint32_t deactivate_asks;
  uint32_t cyclic_actions;
  uint32_t output_updates;
  uint32_t display_updates; // HW_UpdateUserDisplay calls (no objects entered)
  UI_ConditionCall condition;
  uint8_t user_action_result;
} UI_HwHookRecord;
extern UI_HwHookRecord UI_HwHooks;

// The function table UI_InitializeApplication installs (stored configuration,
// initialised by the process task); none when `table` is null.
struct FunctionConfigSt;
struct HW_DeviceSt;
typedef struct {
  struct FunctionConfigSt* table;
  uint16_t count;
  struct HW_DeviceSt* devices;
  uint8_t* devices_crc;
} UI_StandinTable;
extern UI_StandinTable UI_StandinFunctionTable;
// Called once by the next application cycle, in the process task, then cleared.
extern void (*UI_StandinCyclicCall)(void);

// The shared data areas' hook (UI_ProcessPartnerDataAreaEvent): every call
// recorded (the first 32), answered with UI_StandinDataAreaAnswer (0 as
// the library's default: nothing accepted).
typedef struct {
  uint8_t partner, area, operation;
  int32_t data;
} UI_DataAreaCall;
extern UI_DataAreaCall UI_DataAreaCalls[32];
extern uint8_t UI_DataAreaCallCount;
extern uint8_t UI_StandinDataAreaAnswer;

// Clears the records and the settings above.
void UI_HookTraceClear(void);

// The object-pool hooks: which additional, complement and replacement
// parts the application wants (a test sets the function; none: no part).
extern uint8_t (*UI_StandinValidatePool)(uint16_t index, const char* name);
