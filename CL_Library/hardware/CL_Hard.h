// Hardware-channel layer: hardware functions addressed by function
// identifier on local, slave and partner I/O. The function configuration
// table and its queries, the channel images of this ECU and of the partner
// modules with their lists, the pin tables, the hardware initialisation,
// the "Hardware" task (input sampling, switching delays, hold check, output
// computation and writing) and the key actions on functions.
// Files: CL_Hard.cpp (configuration and queries), CL_HardChannels.cpp (pin
// tables, channel images, initialisation), CL_HardTask.cpp (task, inputs,
// outputs), CL_HardActions.cpp (actions, delays, extension ports, free
// timers), CL_ForeignEcu.cpp (the functions' data items exchanged with
// partner ECUs); what it needs of the rooms above (the application's hooks
// among them): CL_HardwareHooks.h, its tables registered at start.
// Kernel objects: task HW_Slot "Hardware" (priority 158), mailbox 4 (event
// 0x0001), cyclic timer 14 (event 0x0002), event 0x0004 (output update),
// 0x0008 (stored external configuration); resource 13 guards the output
// images; resource 19 (HW_STATE_LOCK) the function-state bitmaps, delays
// and restore bits that key actions read, modify and write (the hardware
// task, and application tasks through HW_ApplySoftkey*). Messages:
// SOFTKEY_EVENT application blocks (key actions).
#pragma once

#include <stdint.h>

#include "CL_Message.h"
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module
#include "CL_BridgeHooks.h"         // the bridge's registered hooks
#include "CL_StorageHooks.h"
#include "CL_BridgeHooks.h" // HW_StartService

// ------------------------------------------------------------ function identifier
#define FUNCTION_ID 0x01FFu
#define FUNCTION_NUMBER 0x07FFu // number and type: the key of every look-up
#define FUNCTION_TYPE 0x0600u
#define FUNCTION_TYPE_OUTPUT 0x0000u
#define FUNCTION_TYPE_INPUT 0x0200u
#define FUNCTION_TYPE_INTERNAL 0x0400u
#define FUNCTION_TYPE_TIMER 0x0600u
#define KEY_TYPE 0x1800u
#define KEY_TYPE_NORMAL 0x0000u
#define KEY_TYPE_TOGGLE 0x0800u
#define KEY_TYPE_SET 0x1000u
#define KEY_TYPE_RESET 0x1800u
#define GET_KEY_TYPE(id) ((uint16_t)((id)&KEY_TYPE))
#define ECU_LOCATION 0xE000u
#define GET_ECU_LOCATION(id) ((uint8_t)((uint16_t)(id) >> 13))
#define ECU_LOCATION_EXTERNAL 7u // an external control function
#define FCT_TABLE_NOT_FOUND 0xFFFFu
#define FCT_TABLE_GROUP_IDX 0x1000u
#define FUNCTION_TABLE_MAX 384u
#define FUNCTION_BITMAP_BYTES 48u
#define FUNCTION_NUMBERS 512u
#define FUNCTION_DIRECT_FIRST 507u // 507..511: direct channel bindings (distance control)

// ------------------------------------------------------------ port definition
#define PORT_INPUT_ID 0x007Fu
#define PORT_OUTPUT_ID 0x007Fu
#define PORT_SUB_TYPE 0x0180u
#define PORT_TYPE 0x0600u
#define PORT_TYPE_STATIC_OUT 0x0000u
#define PORT_TYPE_PWM_OUT 0x0200u
#define PORT_TYPE_CURRENT_OUT 0x0400u
#define PORT_TYPE_DC_TRIG_OUT 0x0600u
#define PORT_TYPE_STATIC_IN 0x0000u
#define PORT_TYPE_FREQ_IN 0x0200u
#define PORT_TYPE_ANA_CON_IN 0x0400u
#define PORT_TYPE_ANA_UNI_IN 0x0600u
#define PORT_BRIDGE_COMPLEMENTARY 0x0080u // static output: drive the pin's half-bridge both ways
#define PORT_OUTPUT_POLARITY 0x0100u
#define PORT_LOGIC_NEG 0x0100u
#define PORT_PULL_UP 0x0800u
#define PORT_PULL_DOWN 0x1000u
#define PORT_PWM_IN_255 0x0800u   // PWM output: values given in 1/255
#define PORT_PWM_INVERTED 0x1000u // PWM output: inverted output mode
#define PORT_LOCATION 0xE000u
#define PORT_LOCATION_SHIFT 13u
// Sub-types (bits 7-8): PWM frequency selector, frequency zero range,
// connected analog kind, universal analog range.
#define PORT_PWM_FREQ1 0x0000u
#define PORT_PWM_FREQ2 0x0080u
#define PORT_PWM_FREQ3 0x0100u
#define PORT_PWM_FREQ4 0x0180u
#define PORT_FREQ_ZERO_RANGE_IS_200MS 0x0000u
#define PORT_FREQ_ZERO_RANGE_IS_500MS 0x0080u
#define PORT_FREQ_ZERO_RANGE_IS_1S 0x0100u
#define PORT_FREQ_ZERO_RANGE_IS_4S 0x0180u
#define PORT_AI_STANDARD 0x0000u
#define PORT_AI_LOAD_CELL 0x0080u
#define PORT_AI_DISTANCE 0x0180u
#define PORT_AI_0_10V 0x0000u
#define PORT_AI_0_5V 0x0080u
#define PORT_AI_NAMUR 0x0100u
#define PORT_AI_4_20MA 0x0180u
// Timer functions: PortDef1 the free timer, PortDef2 its duration (100 ms ticks).
#define PORT_TIMER_MASK_ID 0x001Fu
#define PORT_TIMER_MASK_VALUE 0x01FFu
// PWM parameter (InvId2 of a function with a PWM or current port).
#define PORT_PWM_CMD_MASK 0xF000u
#define PORT_PWM_SET_INITIAL_VALUE 0x1000u
#define PORT_PWM_DEC_VALUE 0x2000u
#define PORT_PWM_INC_VALUE 0x3000u
#define PORT_PWM_SET_VALUE 0x4000u
#define PORT_PWM_OWN_FREQUENCY 0x5000u
#define PORT_PWM_VALUE_MASK 0x0FFFu

// ------------------------------------------------------------ Param1, GrpId
#define PARAM_FCT_TOGGLE_RESTORE_MODE 0x8000u
#define PARAM_FCT_RESTORE_SET 0x4000u
#define PARAM_FCT_MODEL_ID 0x0F00u
#define PARAM_FCT_OUT_DELAY_FLAGS 0x00C0u
#define PARAM_FCT_OUT_DELAY_STARTUP 0x0080u
#define PARAM_FCT_OUT_DELAY_ENDING 0x0040u
#define PARAM_FCT_OUT_MIN_PULSE 0x00C0u
#define PARAM_FCT_OUT_DELAY_VALUE 0x003Fu
#define PARAM_FCT_INP_ZERO_RANGE 0x00C0u
#define PARAM_FCT_INP_REFRESH_RATE 0x003Fu
#define FCT_MASK_GROUP 0x01FFu
#define FCT_MASK_OUTPUT_REARM_LOWER_PRIO 0x0400u
#define FCT_MASK_OUTPUT_EXTENSION_MARKER 0x0800u
#define FCT_MASK_OUTPUT_PRIORITY 0x1000u

// ------------------------------------------------------------ pin capabilities
#define HW_LS_STATIC_OUT 0x0001u
#define HW_LS_PWM_OUT 0x0002u
#define HW_HS_STATIC_OUT 0x0004u
#define HW_HS_PWM_OUT 0x0008u
#define HW_CURRENT_OUT 0x0010u
#define HW_BRIDGE 0x0020u
#define HW_DC_OUT 0x0040u
#define HW_CURRENT_BY_IC 0x0080u
#define HW_CURRENT_BY_HE 0x0100u
#define HW_STATIC_IN 0x0001u
#define HW_FREQ_IN 0x0002u
#define HW_AI_CON 0x0004u
#define HW_AI_UNI 0x0008u
#define HW_DC_IN 0x0010u

// ------------------------------------------------------------ sizes and flags
#define HW_CHANNELS 40u
#define HW_LOCATIONS 8u
#define HW_SINPUT_CHANNELS 16u
#define HW_DINPUT_CHANNELS 16u
#define HW_AINPUT_CHANNELS 16u
#define HW_POUTPUT_CHANNELS 8u
#define HW_VARIABLE_CHANNELS 50u
#define HW_PWM_TIMERS 8u
#define HW_EXT_PORTS 16u
#define HW_FREE_TIMERS 16u
#define HW_INDEX_LIST_SIZE 11u // count, then at most 10 indexes
#define HW_LIST_EMPTY 0xFFu
#define HW_LIST_HELD_LOCALLY 254u  // the external table asks for a channel the local table holds
#define HW_INJECTION_ACTIVE 0x80u  // InjectCtrl bit 7
#define HW_INJECTION_TIMEOUT 1000u // ms an injection lives after its last accepted command
#define HW_OVERCURRENT_MASK 3u

#define HW_INIT_VARIABLE 0x01u
#define HW_INIT_LOCAL_DC 0x02u
#define HW_INIT_EXT_DC 0x04u
#define HW_INIT_LOCAL_TIMER 0x08u
#define HW_INIT_EXT_TIMER 0x10u
#define HW_INIT_LOCAL_FCT 0x20u
#define HW_INIT_EXT_FCT 0x40u
#define HW_INIT_EXT_CFG 0x80u

#define HW_STATIC_CONFIGURATION 0u
#define HW_STORED_CONFIGURATION 1u

// Task events and schedule.
#define HW_HARDWARE_EVENT 0x0001u
#define HW_CYCLIC_EVENT 0x0002u
#define HW_UPDATE_OUTPUT_EVENT 0x0004u
#define HW_CONFIG_LOADED_EVENT 0x0008u
#define HW_EVENT_MASK 0x000Fu
#define HW_TIMER 14u
#define HW_TIMER_FIRST_MS 500u
#define HW_TICK_MS 10u
#define HW_COUNTER_WRAP 60000u
#define HW_STACK_SIZE 1280u
#define HW_STACK_INDEX 3u
#define HW_OUTPUT_LOCK 13u // kernel resource of the output images
#define HW_STATE_LOCK 19u  // kernel resource of the function-state bitmaps (key actions)

// ------------------------------------------------------------ records
// One configured hardware function (ten words, the stored layout).
typedef struct FunctionConfigSt {
  uint16_t FctId;
  uint16_t PortDef1;
  uint16_t PortDef2;
  uint16_t PortDef3;
  uint16_t Param1;
  uint16_t GrpId;
  uint16_t InvId1;
  uint16_t InvId2; // PWM parameter for a function with a PWM or current port
  uint16_t CondId1;
  uint16_t CondId2;
} FunctionConfig;
static_assert(sizeof(FunctionConfig) == 20 && __builtin_offsetof(FunctionConfig, Param1) == 8 &&
                  __builtin_offsetof(FunctionConfig, CondId2) == 18,
              "FunctionConfig layout");

// A row of a pin table: connector (0 A, 1 B, 2 C ...), contact (0-based),
// capability bits, complementary output channel on the same pin (0 none).
typedef struct HW_ChannelAccessSt {
  uint8_t Conn;
  uint8_t Pin;
  uint16_t Func;
  uint8_t Param;
} HW_ChannelAccess;

typedef struct FrequencySt {
  float fFreq;     // Hz
  uint32_t dwTime; // period in 1/10 ms
  uint32_t Count;  // pulses
} Frequency;
typedef union InputDataUn {
  Frequency Digital; // frequency and counting inputs
  uint16_t dValue;   // static and 16-bit analog values
  int32_t sValue;    // 32-bit analog values
} InputData;
static_assert(sizeof(InputData) == 12, "InputData is 12 bytes");

typedef struct InputChannelSt {
  uint16_t PortDef;    // claiming port bits 0-12, owner's location in 13-15; 0 free
  uint16_t FunctionId; // owner's index (bit 15: external table), 0xFFFF none
  InputData InjectData;
  InputData Data;
  uint8_t InjectCtrl; // bit 7 injection active
  uint8_t DataAge;    // own pins: cycles to the next sampling; a member's: refresh periods since its last frame
  uint8_t Index;      // position in its location's list, 0xFF none
  uint8_t error;      // over-current state
} InputChannel;

typedef struct OutputChannelSt {
  uint16_t PortDef; // 0 free
  uint16_t Data;    // PWM per mille or target in bits 0-14, bit 15 on; static: bits 0-6 per location
  uint16_t InjectData;
  uint8_t InjectCtrl;
  uint8_t StatusState;
  uint16_t CurrentValue;
  uint8_t AccessRight; // bit n: a function of location n uses it; bit 7 negative logic
  uint8_t DataAge;     // 200 ms steps since last driven
  uint8_t DigitalFilter;
} OutputChannel;

typedef union VarDataUn {
  uint8_t byte;
  uint16_t word;
  uint32_t dword;
  float real;
} VarData;
typedef struct VarChannelSt {
  uint8_t Type;
  uint8_t InjectCtrl;
  VarData InjectData;
  VarData Data;
  uint32_t pVarAddress; // address slot (ptr32.h)
} VarChannel;

typedef struct IOCounterSt {
  uint8_t sInput;
  uint8_t dInput;
  uint8_t aInput;
  uint8_t pOutput;
} IOCounter;

typedef struct HW_DeviceSt {
  uint8_t device_type;
  uint8_t module_type;
} HW_Device;
typedef struct HW_TopologySt {
  uint8_t working_set_bits; // bit n: a function uses a pin of location n
  uint8_t platform_crc;
  HW_Device devices[HW_LOCATIONS];
} HW_Topology;

// A port function shared by several output functions (a supply valve).
typedef struct PortExtensionSt {
  uint16_t HydId;           // the port function's id
  uint16_t FctIdx;          // its index, 0xFFFF when not configured
  uint8_t State;            // bit 0 requested on, bit 1 delay phase, bits 6-7 delay mode
  uint8_t current_priority; // bit 0: a yielding function uses the port
  uint8_t start_delay;      // 50 ms cycles (delay value + 1)
  uint8_t current_delay;
} PortExtension;

// A free timer bound to a timer function. Running is the index of the
// function that started it (0xFFFF none); whether it runs is
// HW_FreeTimerCounter != 0, so a timer started by index 0 runs too.
typedef struct TimerTableTypeSt {
  uint16_t Running;
  uint16_t TimerHydId;
  uint16_t Idx;   // the timer function's index, 0xFFFF unbound
  uint16_t Ticks; // elapsed 100 ms ticks (durations reach 511)
  uint16_t KeyMask;
  uint8_t KeyCode;
} TimerTableType;

// A row of the function-name table (application data).
#define DiagStringFctMaxLength 32u
typedef struct FunctionStringSt {
  uint16_t functionId; // function number (identifier AND 0x07FF), 0xFFFF ends
  char functionName[DiagStringFctMaxLength];
} FunctionString;

// ------------------------------------------------------------ configuration and state
extern FunctionConfig* HW_pAppFunctions;
extern uint16_t HW_NumOfAppFunctions;
extern uint8_t HW_StorageType;
extern uint8_t HW_FctStateTable[FUNCTION_BITMAP_BYTES];
extern uint8_t HW_FctOutStateTable[FUNCTION_BITMAP_BYTES];
extern uint16_t HW_OutputIndex[FUNCTION_NUMBERS];
extern uint16_t HW_InputIndex[FUNCTION_NUMBERS]; // index | port-kind tag 0x0200..0x0A00
extern uint16_t HW_ThisECULocation;
// The external table a member received from its master (working-set exchange).
extern FunctionConfig* HW_pExtFunctions;
extern uint16_t HW_NumOfExtFunctions;
extern uint8_t HW_ExtFunctionState; // 255 none, 0..7 member configuration states
extern uint8_t HW_ExtFctRingBuffer;
extern uint16_t HW_RequestTimeout;
extern uint32_t HW_ConfigId;
// Function-state injection (diagnostic tester): active flag and the bitmaps.
extern uint8_t HW_InjectFunctions;
extern uint8_t HW_FctInjectActiveTable[FUNCTION_BITMAP_BYTES];
extern uint8_t HW_FctOldInjectActiveTable[FUNCTION_BITMAP_BYTES];
extern uint8_t HW_FctInjectLockedTable[FUNCTION_BITMAP_BYTES];
extern uint8_t HW_InjectedFctChecksumIsOK, HW_FirstInjectFctCommand;
extern uint16_t HW_InjectFctCommandCounter;
extern uint8_t HW_InjectInputFcts, HW_InjectedInputFctsChecksumIsOK, HW_FirstInjectInputFctsCommand;
extern uint16_t HW_InjectInputFctsCommandCounter;
extern uint8_t HW_InjectIOs, HW_InjectedIOsChecksumIsOK, HW_FirstInjectIOsCommand;
extern uint16_t HW_InjectIOsCommandCounter;

// Actions.
extern uint8_t HW_FctHoldingStateTable[FUNCTION_BITMAP_BYTES];
extern uint16_t HW_DelayState[FUNCTION_TABLE_MAX];
extern uint8_t HW_FctOutSetTimeFactor[FUNCTION_TABLE_MAX];
extern uint16_t HW_FctRearmOrigin[FUNCTION_TABLE_MAX];
extern PortExtension HW_PortExtensionFunction[HW_EXT_PORTS];
extern uint16_t HW_ExtPortFctMin, HW_ExtPortFctMax, HW_ExtPortNumber;
extern TimerTableType HW_FreeTimer[HW_FREE_TIMERS];
extern uint8_t HW_FreeTimerCounter[HW_FREE_TIMERS];
extern uint16_t HW_IndexList[HW_INDEX_LIST_SIZE];

// Channel images and lists.
extern InputChannel HW_InpChannel[HW_CHANNELS];
extern OutputChannel HW_OutChannel[HW_CHANNELS];
extern InputChannel HW_PartnerInpChannel[HW_LOCATIONS][HW_CHANNELS];
extern OutputChannel HW_PartnerOutChannel[HW_LOCATIONS][HW_CHANNELS];
extern uint8_t HW_PartnerIndex[HW_LOCATIONS]; // 0xFF for this ECU's own location
extern uint8_t HW_sInputArray[HW_LOCATIONS][HW_SINPUT_CHANNELS];
extern uint8_t HW_dInputArray[HW_LOCATIONS][HW_DINPUT_CHANNELS];
extern uint8_t HW_aInputArray[HW_LOCATIONS][HW_AINPUT_CHANNELS];
extern uint8_t HW_pOutputArray[HW_LOCATIONS][HW_POUTPUT_CHANNELS];
extern IOCounter HW_IOCounter[HW_LOCATIONS];
extern VarChannel HW_VarChannel[HW_VARIABLE_CHANNELS];
extern uint32_t HW_PwmTimer[HW_PWM_TIMERS];
extern uint16_t HW_PwmFrequency[HW_PWM_TIMERS];
extern uint32_t HW_PwmParameter[HW_PWM_TIMERS];
extern uint8_t HW_NOPwmTimer, HW_NOPwmTimerOld;
extern const uint16_t arPWMFrequency[4];
extern const uint16_t arFreqZeroRange[4];
extern uint8_t HW_ConfigInitialized;
extern HW_Topology HW_Platforms;
extern HW_Device* HW_pAppDevices;
extern uint8_t* HW_pAppDevicesCRC;
extern const uint8_t HW_Connector[3];

// Pin tables (row 0 unused; channel n is row n).
extern const HW_ChannelAccess HW_OutputChannelTable[HW_CHANNELS + 1];
extern const HW_ChannelAccess HW_InputChannelTable[HW_CHANNELS + 1];
extern const HW_ChannelAccess HW_InputChannelTable_Var1[HW_CHANNELS + 1];
extern const HW_ChannelAccess HW_PartnerOutputQuboChannelTable[HW_CHANNELS + 1];
extern const HW_ChannelAccess HW_PartnerInputQuboChannelTable[HW_CHANNELS + 1];
extern const HW_ChannelAccess HW_PartnerOutputCEcuChannelTable[9];
extern const HW_ChannelAccess HW_PartnerInputCEcuChannelTable[21];
extern const HW_ChannelAccess HW_PartnerOutputScaleChannelTable[19];
extern const HW_ChannelAccess HW_PartnerInputScaleChannelTable[22];

// Task state.
extern uint16_t HW_Counter;
extern uint16_t HW_OutputData[HW_CHANNELS];
extern uint8_t HW_StaticMsgAge[HW_LOCATIONS];
extern uint8_t HW_PWMMsgAge[3][HW_LOCATIONS];
// Bit (channel - 1) set: the last sampling of that local input found no
// value at its pin (the driver answered an error), so the input is not
// available. Written by the hardware task only (byte-wise), read by queries.
#define HW_INPUT_LOST_BYTES ((HW_CHANNELS + 7u) / 8u)
extern uint8_t HW_InputLost[HW_INPUT_LOST_BYTES];
// The periods of input sampling and of the hold check (ms), given by the
// application at the process task's start.
extern uint16_t HW_RefreshMs;
extern uint16_t HW_SafetyMs;

// Function-name table of the application, read only here.
extern const FunctionString arDiagString[];
extern const uint16_t DiagStringMaxNumber; // rows of the image's table
extern uint16_t DiagStringCurrentNumber;   // rows in use

// Resets every state of the layer to its power-up values (a fresh board).
void HW_InitializeState(void);

// ------------------------------------------------------------ configuration and queries
// Every failed look-up answers FCT_TABLE_NOT_FOUND (0xFFFF); a group is its
// first member's index + FCT_TABLE_GROUP_IDX.
uint16_t HW_IsFunctionConfigured(uint16_t id);
uint16_t HW_IsOutFunctionConfigured(uint16_t id);
uint16_t HW_GetGroupIndex(uint16_t group, uint16_t start);
uint8_t HW_IsFunctionActive(uint16_t id);
uint8_t HW_IsOutFunctionActive(uint16_t id);
uint8_t HW_IsConfigurableFunctionActive(uint16_t index);
uint8_t HW_GetConfigurableFunctionState(uint16_t index); // bit 0 state, bit 1 output state
uint8_t HW_GetOffsetAndPosition(uint8_t* byte, uint8_t* mask, uint16_t index);
// kind: 0 static, 0x0200 frequency/counting, 0x0400 or 0x0600 analog. Result:
// 0xFF00 | channel (own image), slot << 8 | channel (partner), 0x0700 | item
// (external control function), 0xFFFF none.
uint16_t HW_IsInputFunctionConfigured(uint16_t id, uint16_t kind);
uint8_t HW_GetStaticState(uint16_t id);
int32_t HW_GetAnalogValue(uint16_t id); // 32 bits for a load cell, else 16
float HW_GetFrequency(uint16_t id);
uint32_t HW_GetCountingPulses(uint16_t id);
// The four readers above answer 0 for an input that is not available: a
// member's input the member has not refreshed within its alive time-out
// (the member is gone or its frames no longer come), or a local input whose
// pin's driver has no value. A reader that must tell "0" from "no value"
// asks first: HW_IsInputAvailable is 1 while input function `id` has a
// value (a tester's injection counts as one), 0 when it is not available or
// not configured. HW_GetInputAge is the time in ms since the value of a
// member's input last arrived (0 for this computer's pins, an injected
// value or an external item; HW_INPUT_AGE_NONE when not configured).
#define HW_INPUT_AGE_NONE 0xFFFFFFFFu
// The age of a member's input image that no frame has refreshed since its
// claim (or for this many refresh periods): not available.
#define HW_INPUT_NEVER_REFRESHED 255u
uint8_t HW_IsInputAvailable(uint16_t id);
uint32_t HW_GetInputAge(uint16_t id);
uint8_t HW_ResetCounter(uint16_t id);
uint16_t HW_GetInputPortDefinition(uint16_t id);
const char* HW_GetFunctionNameByIndex(uint16_t index);
uint8_t HW_GetStorageType(void);
void HW_SetHardwareConfiguration(uint16_t count, FunctionConfig* table, uint8_t storage_type, HW_Device* devices,
                                 uint8_t* devices_crc);
// (function id < 512, value per mille or in 1/255 on a port with bit 11,
// port 0..3 with 0 = the first PWM port): the value comes second, the
// port last, as callers write HW_SetPWMValue(function, pwm, 0).
uint8_t HW_SetPWMValue(uint16_t id, uint16_t value, uint8_t port);
uint8_t HW_SetPWMValueByIndex(uint16_t index, uint16_t value, uint8_t port);

// ------------------------------------------------------------ channel tables and initialisation
void HW_InitializeHardware(uint8_t source); // 0 local table, 1 external table
// 1 once the hardware is initialised.
uint8_t HW_GetHardwareInitializationState(void);
// The layer's table for the terminal services below it (its state, the
// display restore, the foreign-ECU items' registration; the storage room's
// non-volatile address check and function restore), registered at start
// (CL_RoomHooks.h).
void HW_RegisterHooks(void);
uint8_t HW_InitializeStaticInput(uint8_t source, uint16_t index, uint16_t fct_id, uint16_t port);
uint8_t HW_InitializeDigitalInput(uint8_t source, uint16_t index, uint16_t fct_id, uint16_t port);
uint8_t HW_InitializeAnalogInput(uint8_t source, uint16_t index, uint16_t fct_id, uint16_t port);
uint8_t HW_InitializeUniversalAnalogInput(uint8_t source, uint16_t index, uint16_t fct_id, uint16_t port);
uint8_t HW_InitializeStaticOutput(uint8_t source, uint16_t fct_id, uint16_t port);
uint8_t HW_InitializePwmOutput(uint8_t source, uint16_t fct_id, uint16_t port, uint16_t pwm_parameter);
void HW_SetPWMTimerAssignment(uint16_t fct_id, uint16_t port, uint16_t pwm_parameter);
int32_t HW_SetPWMTimer(uint32_t timer, uint16_t selector, uint32_t pwm_parameter);
void HW_InitializeWorkingSetTopology(void);
void HW_SetDefaultPlatforms(void);
uint8_t HW_CalculatePlatformChecksum(const HW_Device* devices);
uint8_t HW_GetInputChannel(uint8_t connector, uint8_t contact);
void HW_GetInputChannelData(uint8_t channel, uint8_t* connector, uint8_t* contact, uint8_t* capability);
uint8_t HW_GetHSOutputChannel(uint8_t connector, uint8_t contact);
uint8_t HW_GetLSOutputChannel(uint8_t connector, uint8_t contact);
uint8_t HW_GetSoftwareChannel(uint8_t connector, uint8_t contact, uint16_t selector);
uint8_t HW_GetPartnerSoftwareChannel(uint8_t device_type, uint8_t connector, uint8_t contact, uint16_t selector);
uint8_t HW_GetDeviceType(uint8_t location);
uint8_t HW_GetPartnerType(uint8_t instance);
// The type whose channel layout the output frames to a connected member
// follow: its reported or recorded type, else the one its ports were
// claimed with (HW_GetDeviceType); 255 when it is not connected.
uint8_t HW_GetPartnerOutputType(uint8_t instance);
uint8_t HW_GetPartnerVariant(uint8_t instance);
// 1 while output function `id` sits on a working-set member that is not
// connected (its frames no longer reach the pin: the member drops its
// outputs), 0 for an output on this computer's pins, a connected member's
// or a function that is not configured.
uint8_t HW_IsOutputLost(uint16_t id);
// How long (ms) the working-set member that carries output function `id`
// has been silent (since its last input frame); 0 for an output on this
// computer's pins, a member never heard or a function not configured.
uint16_t HW_OutputSilenceMs(uint16_t id);
uint8_t HW_GetInputChannelNumber(uint8_t device_type);
uint8_t HW_GetOutputChannelNumber(uint8_t device_type);
const HW_ChannelAccess* HW_GetInputChannelTablePointer(uint8_t device_type);
const HW_ChannelAccess* HW_GetOutputChannelTablePointer(uint8_t device_type);
uint8_t HW_IsComplementaryOutputChannelUsingPWM(uint8_t channel);
uint8_t HW_IsComplementaryOutputChannelSetAsActive(uint8_t channel);
uint8_t HW_IsNVAddress(uint32_t address);

// ------------------------------------------------------------ hardware task
// The service's start (registered with the bridge, which calls it in its
// start-up): creates the "Hardware" task; 0 started.
uint8_t HW_StartService(void);
// Registers the hardware room's hooks with the rooms below (CL_RegisterRoomHooks).
void HW_RegisterHooks(void);
void HW_ProcessTask(void);
uint8_t HW_SignalOutputUpdateEvent(void);
void HW_UpdateInputs(void);
void HW_WriteInWSOutputChannels(void);
void HW_UpdateOutputs(uint8_t force);
void HW_UpdateCyclicConfigurableFunctions(void);
void HW_CheckExternalOutputsHolding(void);
void HW_UpdateMessageEmissionAge(void);
// One 10 ms step of the task (the body's schedule; tests drive it).
void HW_CyclicTick(void);

// ------------------------------------------------------------ actions
uint8_t HW_SendFunctionAction(uint16_t id, uint8_t event, uint8_t key_code, uint16_t key_mask);
void HW_ProcessAction(uint8_t* block);
uint8_t HW_ApplyFunction(uint8_t* block);
void HW_ApplySoftkey(uint16_t index, uint8_t event, uint16_t key_action);
void HW_ApplySoftkeyByFunction(uint16_t id, uint8_t event, uint16_t key_action);
int8_t HW_CheckFunctionCondition(uint16_t index);
void HW_SetFunctionDelayedState(uint8_t mask, uint8_t byte, uint16_t index);
uint8_t HW_SetExtensionPortRange(uint16_t first, uint16_t last);
uint8_t HW_CheckIfExtensionFunctionIsUsed(uint16_t port);
void HW_SetDefaultFunctionsDelayFactor(uint8_t factor);
uint8_t HW_SetFreeTimer(uint16_t timer_id, uint16_t key_mask, uint8_t key_code);
void HW_HandleFreeTimerTicks(uint8_t timer);
void HW_CheckFunctionsHolding(void);
void HW_DeactivateConfigurableFunctions(void);
void HW_FunctionStateChangedToDelayCondition(uint8_t delay_mode, uint16_t number);
uint16_t HW_GetLowerPriorityIndex(uint16_t port_id, uint16_t start);
uint16_t HW_GetInversIndex(uint16_t id, uint16_t start, uint16_t* key_action);
void HW_RearmDeactivatedFunctions(uint16_t index);
void HW_UpdateExtensionPorts(void);

// ------------------------------------------------------------ later parts of the layer
// Current regulation and over-current.
void HW_InitializeCurrentRegulation(void);
uint8_t HW_CreateCurrentRegulation(uint8_t location, uint8_t channel, uint16_t fct_id, uint16_t target,
                                   uint32_t ad_channel, uint8_t working_mode);
void HW_UpdateCurrentRegulation(void);
void HW_RestoreCurrentRegulationData(void);
void HW_SetCurrentTargetValue(uint8_t location, uint8_t channel, uint16_t target);
uint16_t HW_GetCurrentTargetValue(uint8_t location, uint8_t channel);
void HW_UpdateOutputCurrent(void);
void HW_MonitoringSupply(void);
void HW_EmitOverCurrentError(void);
// Working-set I/O exchange.
void HW_InitializeExternalConfiguration(void);
void HW_LoadStoredExternalConfiguration(void);
void HW_ManageExternalConfiguration(void);
void HW_CheckWorkingSetTopology(void);
uint8_t HW_SendStaticOutputStatesMessage(uint8_t instance);
uint8_t HW_SendPWMOutputValueMessage(uint8_t instance, uint8_t position);
uint8_t HW_SendStaticInputStatesMessage(uint8_t instance);
uint8_t HW_SendDigitalInputValueMessage(uint8_t instance, uint8_t position);
uint8_t HW_SendAnalogInputValuesMessage(uint8_t instance, uint8_t position);
// Injection of values by a diagnostic tester (CL_HardInject.cpp). Commands:
// 1 accepted, 0 refused (no access level 5, wrong length or CRC). The
// process task ages the kinds with HW_Update...InjectionCounter.
uint8_t HW_EvaluateFunctionStatesInjectionCommand(uint16_t length, const uint8_t* data);
uint8_t HW_EvaluateInputFunctionsInjectionCommand(uint16_t length, const uint8_t* data);
uint8_t HW_EvaluatePinValuesInjectionCommand(uint16_t length, const uint8_t* data);
void HW_DeactivateFunctionStatesInjection(void);
void HW_DeactivateInputFunctionsInjection(void);
void HW_DeactivatePinValuesInjection(void);
void HW_UpdateFunctionStatesInjectionControl(void);
void HW_UpdateInputFunctionsInjectionControl(void);
void HW_UpdatePinValuesInjectionControl(void);
void HW_UpdateFunctionStatesInjectionCounter(uint16_t ms);
void HW_UpdatePinValuesInjectionCounter(uint16_t ms);
void HW_UpdateInputFunctionsInjectionCounter(uint16_t ms);
void HW_InjectInputFunction(uint16_t id, uint32_t value);
void HW_InjectInputChannelValue(uint8_t instance, uint8_t channel, uint32_t value);
void HW_InjectInputPinValue(uint8_t instance, uint8_t connector, uint8_t contact, uint32_t value);
void HW_InjectOutputChannelValue(uint8_t instance, uint8_t channel, uint16_t value);
void HW_InjectOutputPinValue(uint8_t instance, uint8_t connector, uint8_t contact, uint32_t value);
// Function restore and display (CL_HardRestore.cpp): the restore block of
// 2 bits per function index (bit 0 state to restore, bit 1 restore mode),
// kept at FRAM HW_RESTORE_ADDRESS.
// Reads the function-restore block from FRAM into the function table of a
// hardware-section image (and into the layer's own table).
void HW_RetrieveAllRestoreFunctionData(void* section);
// Stores the function-restore data inside a hardware-section image (before
// the section is written).
void HW_StoreAllRestoreFunctionData(void* section);
#define HW_RESTORE_BYTES 102u
#define HW_RESTORE_ADDRESS 0xFF000232u
extern uint8_t HW_RestoreData[HW_RESTORE_BYTES];
// Inverts the block's entry states (16 <-> 1) when not every listed function is on.
void HW_ComposeBlockMessage(const uint16_t* list, uint8_t* block);
void HW_StoreRestoreFunctionData(uint16_t index);
// Redraws the display elements of the configured functions.
void HW_RestoreDisplayFunctions(void);
void HW_RestoreHardwareFunctions(void);
void HW_UpdateDisplay(uint16_t* list, uint8_t* block, uint8_t check_location); // consumes the block
void HW_UpdateDisplayAction(uint16_t index, uint8_t action);

// ------------------------------------------------------------ shared between the layer's files
// Record of an image owner (index, bit 15 = external table), null when none.
const FunctionConfig* HW_GetFunctionRecord(uint16_t owner);
// Input image of a slot (0xFF = this ECU) and channel 1..40, null otherwise.
InputChannel* HW_GetInputImage(uint8_t slot, uint8_t channel);
// Board code of a local input / output channel's pin for a connector
// function (e_connector_func_t), 0xFFFFFFFF when the pin lacks it.
uint32_t HW_InputPinCode(uint8_t channel, uint8_t function);
uint32_t HW_OutputPinCode(uint8_t channel, uint8_t function);
// The local pin-table row of an output / input channel 1..40 (null otherwise).
const HW_ChannelAccess* HW_LocalOutputRow(uint8_t channel);
const HW_ChannelAccess* HW_LocalInputRow(uint8_t channel);
bool HW_IsExtensionPortFunction(uint16_t fct_id);
// The three port definitions of a function, for iteration.
struct HW_Ports {
  uint16_t p[3];
  const uint16_t* begin() const { return p; }
  const uint16_t* end() const { return p + 3; }
};
inline HW_Ports ports_of(const FunctionConfig& f) { return {{f.PortDef1, f.PortDef2, f.PortDef3}}; }
// An output image drives its pin (static: by location bits and logic; PWM
// and current: bit 15; injected values while a terminal is connected).
bool HW_IsOutputImageOn(const OutputChannel& image);
// Clears the action state (bitmaps, delays, factors 5, rearm origins, ports, timers).
void HW_ClearActionVariables(void);
// Clears the injection flags and bitmaps (none active, first command pending).
void HW_ClearInjectionState(void);
void HW_InitializeChannelState(void);
void HW_InitializeActionState(void);
void HW_InitializeTaskState(void);

// ------------------------------------------------------------ application hooks
uint8_t HW_ProcessUserAction(uint8_t* block); // 1 lets the action run
void HW_UpdateStateDuringProcessAction(uint8_t* block);
void HW_FunctionConditionIsNotReached(uint8_t type, uint16_t id, uint16_t index, uint8_t condition1,
                                      uint8_t condition2);
uint8_t HW_DeactivateConfigurableFunction(uint16_t id); // 1: switch it off in the safe state
void HW_UpdateCyclicAction(void);
void UI_UpdateOutputsEventIsTriggered(void);
// Fills a block-update message (group in byte 2, entry count in byte 3,
// entries of 2 bytes from byte 4: object number, state 16 shown / 1 hidden)
// with the terminal objects of function `number` in their active picture;
// leaves byte 3 at 0 when the function has none.
void HW_UpdateUserDisplay(uint16_t number, uint8_t key_event, uint8_t* block);

// ------------------------------------------------------------ registered with the address manager
// The address manager declares the member at `location` lost: its lent
// inputs' images stand at HW_INPUT_NEVER_REFRESHED from that step on, so
// that at its return only its first new frame brings a value again.
void HW_ForgetLentInputs(uint8_t location);
