// The process-data service (task-controller client, PGN 0xCB00): the
// "PDATA" task, the servers (task controllers and data loggers) it notices
// and selects, the application's table of process variables and the event
// word through which it wakes the application.
#pragma once

#include <stdint.h>

#include "CL_Name.h"
#include "isobus_names.h"
#include "CL_Message.h"
#include "CL_BridgeHooks.h"         // what the bridge calls of this module
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module

#define CL_PROCESS_DATA_PF ISOBUS_PF_PROCESS_DATA
#define CL_PROCESS_DATA_PGN ISOBUS_PGN_PROCESS_DATA

// Process-data commands (low nibble of the first data byte).
#define PDAT_TECHNICAL_DATA 0x0u
#define PDAT_DEVICE_DESCRIPTION 0x1u
#define PDAT_REQUEST_VALUE 0x2u
#define PDAT_VALUE 0x3u
#define PDAT_MEASURE_CMD_TIME_INTERVAL 0x4u
#define PDAT_MEASURE_CMD_DISTANCE_INTERVAL 0x5u
#define PDAT_MEASURE_CMD_MINIMUM_THRESHOLD 0x6u
#define PDAT_MEASURE_CMD_MAXIMUM_THRESHOLD 0x7u
#define PDAT_MEASURE_CMD_CHANGE_THRESHOLD 0x8u
#define PDAT_PEER_CONTROL_CMD_ASSIGNMENT 0x9u
#define PDAT_NAK 0xDu
#define PDAT_TASK_CONTROLLER_STATUS 0xEu
#define PDAT_TASK_WS_MAINTENANCE 0xFu
#define PDAT_DEFAULT_DDI ISOBUS_DDI_REQUEST_DEFAULT_PROCESS_DATA
// The data length of every process-data message on a single frame.
#define PDAT_FRAME_LENGTH 8u
#define PDAT_PEER_CONTROL_TRANSMITTER_ACK 5u

// Acknowledge error codes (ISO 11783-10 process-data acknowledge, byte 5).
#define PDAT_ERR_COMMAND_NOT_SUPPORTED 0x01u
#define PDAT_ERR_INVALID_ELEMENT 0x02u
#define PDAT_ERR_DDI_NOT_SUPPORTED 0x04u
#define PDAT_ERR_TRIGGER_NOT_SUPPORTED 0x08u
#define PDAT_ERR_NOT_SETTABLE 0x10u
#define PDAT_ERR_BAD_INTERVAL 0x20u
#define PDAT_ERR_BAD_VALUE 0x40u    // the value does not conform to the DDI's definition
#define PDAT_ERR_OUT_OF_RANGE 0x80u // the value is outside the operational range of this device

// Accepted-command bits of a row.
#define PDAT_ACCEPT_REQUEST 0x01u
#define PDAT_ACCEPT_VALUE 0x02u
#define PDAT_ACCEPT_TIME 0x04u
#define PDAT_ACCEPT_DISTANCE 0x08u
#define PDAT_ACCEPT_MINIMUM 0x10u
#define PDAT_ACCEPT_MAXIMUM 0x20u
#define PDAT_ACCEPT_CHANGE 0x40u
#define PDAT_ACCEPT_PEER_CONTROL 0x80u

// Row value formats.
#define PDAT_FORMAT_U8 0u
#define PDAT_FORMAT_U16 1u
#define PDAT_FORMAT_S32 2u
#define PDAT_FORMAT_FLOAT 3u

#define PDAT_ANY_ELEMENT 0xFFFFu
#define PDAT_DEVICE_MAX 4u
#define PDAT_COUNTER_MAX 16u
#define PDAT_ROWS_MAX 255u
#define MAX_ELEMENT_OFFSET 512u
#define PDAT_NO_SERVER 255u
#define PDAT_DEFAULT_TIME 20u

// Task objects: mailbox 9 (event 2), cyclic timer 19 (event 1: 25 ms, then
// every 100 ms), threshold event 4; the application's event word under
// semaphore 10.
#define PDAT_TIMER 19u
#define PDAT_TIMER_EVENT 0x0001u
#define PDAT_MESSAGE_EVENT 0x0002u
#define PDAT_THRESHOLD_CHECK_EVENT 0x0004u
#define PDAT_EVENT_SEMAPHORE 10u

// Stored choices (FRAM).
#define PDAT_NV_PREFERRED_TC 0xFF0002AEu
#define PDAT_NV_PREFERRED_DL 0xFF0002B6u
#define PDAT_NV_BOOT_TIME 0xFF0002BEu

#define PDAT_FUNCTION_TC 130u
#define PDAT_FUNCTION_DL 139u

enum : uint8_t { PDAT_DEVICE_NOT_CONNECTED = 0, PDAT_DEVICE_DETECTED = 1, PDAT_DEVICE_CONNECTED = 2 };

typedef struct {
  _NAME ISOName;
  uint8_t state;
  uint8_t initial_time; // ticks since detection
  uint8_t timeout;      // ticks left
  uint8_t address;      // 254 none
  uint8_t bus;
  uint8_t actual_status;
  uint8_t client_address;
  uint8_t client_command;
} PDAT_Device;

// One process variable of the application.
typedef struct PDAT_Description_st {
  uint16_t DD_Ident;
  uint16_t Secondary_DD_Ident;
  uint16_t LowestElementNumber; // PDAT_ANY_ELEMENT: any element, index 0
  uint16_t highestElementNumber;
  uint8_t accepted_cmd;
  uint8_t Secondary_accepted_cmd;
  uint8_t ECU_Counter; // 1: a total with one element
  uint8_t TC_Setting;  // bit n: server n addressed this variable
  uint8_t value_format;
  uint8_t reso_number; // kernel resource guarding the variable
  uint16_t reserved;
  void* value;
  void* value_old;
  uint8_t* task_slot;
  uint32_t event;
  int32_t factor;               // wire value = factor x variable
  uint32_t default_timer_value; // ms
  uint32_t default_treshold_value;
  uint32_t default_measurement_command; // 4..8 or 0
} PDAT_Description;

// The application's registration record.
typedef struct {
  const void* first_ident; // PDAT_Description rows
  uint16_t PDat_Number;
  uint8_t* event_task_slot;
  uint16_t stop_session_event;
  uint16_t safety_event;
  uint16_t process_data_event;
  uint32_t* events;
} _PDatStruct;

typedef struct {
  uint8_t table_index;
  uint8_t value_format;
} PDAT_CounterDef;
typedef struct {
  int32_t value, tc_value, start_value; // in the row's format (float bits for floats)
} PDAT_Counter;

extern PDAT_Device PDAT_Controller[PDAT_DEVICE_MAX];
extern uint8_t PDAT_SelectedTC, PDAT_SelectedDL;
extern _NAME PDAT_PreferedTC, PDAT_PreferedDL;
extern uint8_t PDAT_DefaultBootTime;
extern uint16_t PDAT_BootTime;
extern uint32_t PDAT_TimerCounter;
extern uint8_t PDAT_TaskOnRun[PDAT_DEVICE_MAX], PDAT_CountingFlag[PDAT_DEVICE_MAX];
extern uint8_t PDAT_DDState[PDAT_DEVICE_MAX]; // device-description state per server
extern uint8_t PDAT_LastError;
extern uint32_t PDAT_TimerValue[PDAT_DEVICE_MAX][PDAT_ROWS_MAX];
extern uint32_t PDAT_ThresholdValue[PDAT_DEVICE_MAX][PDAT_ROWS_MAX];
extern uint8_t PDAT_MeasurementCommand[PDAT_DEVICE_MAX][PDAT_ROWS_MAX];
extern PDAT_CounterDef PDAT_CounterDefinition[PDAT_COUNTER_MAX];
extern PDAT_Counter PDAT_CounterValue[PDAT_DEVICE_MAX][PDAT_COUNTER_MAX];
extern const _PDatStruct* PDAT_pProcessTable;

#define PDAT_TRIGGER_TIME 0x01u
#define PDAT_TRIGGER_CHANGE 0x10u

// The task's entry (registered in the bridge's table of tasks).
void PDAT_ProcessTask(void);
// Registers the process-data room's hooks with the rooms below (CL_RegisterRoomHooks).
void PDAT_RegisterHooks(void);
// Hands the application's link record (_PDatStruct) to the service.
void PDAT_InitializeLink(void* link);
// Set, clear and read bits of the application's event word (semaphore 10).
void PDAT_SetEvents(uint32_t events);
void PDAT_ResetEvents(uint32_t mask);
uint32_t PDAT_GetEvents(void);
// Raises the change-threshold check of the task; 1 when signalled.
uint8_t PDAT_SignalThresholdCheck(void);
// 1 while a task controller counts (its task is running), else 0.
uint8_t PDAT_GetCountingFlag(void);
uint8_t PDAT_GetTCAddress(uint8_t tc); // 254 unknown
uint8_t PDAT_GetTCBus(uint8_t tc);     // 0 unknown
uint8_t PDAT_IsDataLoggerDevice(uint8_t tc);
// Declares the partner (address manager's index) whose value messages feed
// `ddi` (a weather station's wind, for one): such values are taken from
// that partner only, never from a server. 0 when the table of
// PDAT_VALUE_SOURCES_MAX declarations is full. Call before registering the
// table, from the application's start-up.
#define PDAT_VALUE_SOURCES_MAX 4u
uint8_t PDAT_DeclareValueSource(uint16_t ddi, uint8_t partner);

// What the device-description transfer (CL_Library/task_controller/CL_PDataDD.cpp) does with a server:
// a technical-data or device-descriptor frame from the selected server, the
// tick of each server, a reset of its state, a failed pool emission.
void PDAT_DeviceDescriptionMessage(uint8_t tc, const uint8_t* block);
void PDAT_DeviceDescriptionStep(uint8_t tc);
void PDAT_DeviceDescriptionReset(uint8_t tc);
void PDAT_DeviceDescriptionFailed(uint8_t tc);

// Version exchange (technical data): what the working set answers to a
// server's version request (bytes 2-8: version, boot time, options, booms,
// sections, channels), and the server's version when it arrives.
#define PDAT_VERSION_REQUEST 0x00u
#define PDAT_VERSION_RESPONSE 0x10u
extern uint8_t PDAT_ControllerVersion[PDAT_DEVICE_MAX]; // 0xFF: not known
void UI_GetVersionMessageData(uint8_t tc, uint8_t* data2_to_8);
void UI_ReceiveTCVersion(uint8_t tc, uint8_t version, uint8_t boot_time, uint16_t options, uint8_t booms,
                         uint8_t sections, uint8_t channels);

// Application hook: a command the service cannot serve; 1 when handled.
uint8_t UI_IsProcessDataMessageHandled(const uint8_t* block);
// Application hooks of a value command (a server's or a declared source's
// value for a row that takes it), called under the row's resource before
// anything is written: the acknowledge's error bits that refuse `wire`
// for that DDI and element (PDAT_ERR_BAD_VALUE: it does not conform to the
// DDI's definition; PDAT_ERR_OUT_OF_RANGE: it is outside what the machine
// takes), 0 to take it; and, when one was refused (after the row's
// resource is given back), the notice of it for the operator. Without the
// application every value the row's variable holds is taken.
uint8_t UI_ProcessDataValueCheck(uint16_t ddi, uint16_t element, int32_t wire);
void UI_ProcessDataValueRefused(uint16_t ddi, uint16_t element, int32_t wire, uint8_t error);

// ------------------------------------------------------------ device description
// The working set's device description (ISO 11783-10 device descriptor
// object pool) is built per server from template parts and designator
// strings in serial flash (CL_Library/task_controller/CL_PDataDD.cpp); the application's
// hooks below shape each object.
#define PDAT_DD_LABEL_SIZE 7u
#define PDAT_DD_DESIGNATOR_MAX 32u
#define PDAT_DET_MAX_CHILDREN 64u
// Template part categories the application chooses.
#define PDAT_DD_CATEGORY_DEVICE 1u
#define PDAT_DD_CATEGORY_MACHINE 2u
#define PDAT_DD_CATEGORY_PRESENTATION 3u
#define PDAT_DD_CATEGORY_SECTIONS 4u
#define PDAT_DD_CATEGORY_NOZZLES 5u
// Designator modes of a part: the template's text, empty and sent later
// by designator updates, or from the string files.
#define PDAT_DD_DESIGNATOR_COPY 0u
#define PDAT_DD_DESIGNATOR_LATER 1u
#define PDAT_DD_DESIGNATOR_STRINGS 2u
// Hook answers for an element: keep it, keep it and start a repeated group
// there, drop it (for a process-data object: keep or drop it; the element
// hook leaves a dropped object out of its element's children). For a
// property: end the part after it, go on, go back to the start of the
// repeated group.
#define PDAT_DD_KEEP 0u
#define PDAT_DD_GROUP_START 1u
#define PDAT_DD_DROP 2u
#define PDAT_DD_END_PART 0u
#define PDAT_DD_CONTINUE 1u
#define PDAT_DD_REPEAT 2u

// A device element as the template gives it; the hook may change every field.
typedef struct {
  uint16_t id;
  uint8_t type;
  uint16_t element_number;
  uint16_t parent;
  uint16_t child_count;
  uint16_t children[PDAT_DET_MAX_CHILDREN];
  uint16_t number; // appended to the designator, 0 none
} PDAT_DETObject;

// The own structure label (7 bytes, given cleared).
void UI_ComputeProcessDataStructureLabel(uint8_t tc, uint8_t* label);
// The device designator (`*length` bytes of at most PDAT_DD_DESIGNATOR_MAX).
void UI_UpdateDeviceObject(uint8_t tc, uint8_t* length, uint8_t* designator);
// After part *index: the next part's index, category and designator mode;
// 1 when there is one.
uint8_t UI_ManageNextDCMPoolToLoad(uint8_t tc, uint8_t* index, uint8_t* category, uint8_t* change_string);
// Per object of a part (`object` counts the objects of the part from 1).
uint8_t UI_BuildDETVariableDescription(uint8_t tc, uint8_t index, uint8_t category, uint16_t object,
                                       PDAT_DETObject* det);
// `*id` arrives as the template's identifier.
uint8_t UI_BuildDPDVariableDescription(uint8_t tc, uint8_t category, uint16_t* id, uint16_t* ddi, uint8_t* properties,
                                       uint8_t* triggers);
uint8_t UI_BuildDPTVariableDescription(uint8_t tc, uint8_t category, uint16_t* id, uint16_t* ddi, int32_t* value,
                                       uint16_t* number);

// ---- the transfer (CL_Library/task_controller/CL_PDataDD.cpp)
// Template container ("$IOP", group version 0xFFFFFFFF) and string
// container ("$DVC_SPRAYER", version 1) in serial flash.
#define PDAT_DD_TEMPLATE_ADDRESS 0x0C180000u
#define PDAT_DD_TEMPLATE_VERSION 0xFFFFFFFFu
#define PDAT_DD_STRINGS_ADDRESS 0x0C181000u
#define PDAT_DD_STRINGS_MAGIC "$DVC_SPRAYER"
#define PDAT_DD_STRINGS_VERSION 1u
#define PDAT_DD_FILES_MAX 15u
#define PDAT_DD_BUFFER_SIZE 32768u
#define PDAT_DD_TEMPLATE_MAX 4096u
#define PDAT_MAX_STRING_LENGTH 4096u
#define PDAT_MAX_UNIT_LENGTH 256u
#define STRINGS_TABLE_MAX 32u
#define DCM_DESIGNATOR_OFFSET 13000u
// Designators sent after activation, per server (the map lives in the
// server's work block).
#define PDAT_DD_DESIGNATORS_MAX 300u

// Device-descriptor commands (first data byte) and answers.
#define DCM_REQUEST_STRUCTURE_LABEL 0x01u
#define DCM_STRUCTURE_LABEL 0x11u
#define DCM_REQUEST_LOCALIZATION_LABEL 0x21u
#define DCM_LOCALIZATION_LABEL 0x31u
#define DCM_REQUEST_TRANSFER 0x41u
#define DCM_TRANSFER_REQUEST_ANSWER 0x51u
#define DCM_POOL_TRANSFER 0x61u
#define DCM_TRANSFER_ANSWER 0x71u
#define DCM_ACTIVATE_POOL 0x81u
#define DCM_ACTIVATE_ANSWER 0x91u
#define DCM_DELETE_POOL 0xA1u
#define DCM_DELETE_ANSWER 0xB1u
#define DCM_CHANGE_DESIGNATOR 0xC1u
#define DCM_CHANGE_DESIGNATOR_ANSWER 0xD1u

// Sequence states (PDAT_DDState) and answers received.
#define DCM_INIT 0x00u
#define DCM_MASTER_MEMBER_MESSAGES_SENT 0x01u
#define DCM_VERSION_REQUEST_SENT 0x02u
#define DCM_LOCALIZATION_LABEL_REQUEST_SENT 0x03u
#define DCM_STRUCTURE_LABEL_REQUEST_SENT 0x04u
#define DCM_SEND_POOL_TRANSFER_REQUEST 0x05u
#define DCM_POOL_TRANSFER_REQUEST_SENT 0x06u
#define DCM_POOL_TRANSFER_ACTIV 0x07u
#define DCM_POOL_ACTIVATE_SENT 0x08u
#define DCM_POOL_UPDATE_STRING 0x09u
#define DCM_POOL_DEACTIVATE_SENT 0x10u
#define DCM_POOL_DELETE_SENT 0x11u
#define DCM_TIMEOUT 0x80u
#define DCM_READY 0xFFu
#define DCM_RX_VERSION 0x01u
#define DCM_RX_LOCALIZATION 0x02u
#define DCM_RX_STRUCTURE 0x04u
#define DCM_RX_TRANSFER_REQUEST 0x08u
#define DCM_RX_ACTIVATE 0x10u
#define DCM_RX_DESIGNATOR 0x20u
#define DCM_RX_DELETE 0x40u
// dcm_pool_state
#define DCM_POOL_WAITING 0u
#define DCM_POOL_ANSWER_ERROR 1u
#define DCM_POOL_ABORTED 2u
#define DCM_POOL_ANSWER_OK 3u

typedef struct {
  const uint8_t* data; // the part's bytes (container: the header)
  uint32_t size;
} PDAT_DDFile;
typedef struct {
  uint16_t code; // language letters (first in the low byte), 27000 the imperial units
  uint16_t size;
  const uint8_t* pStrings;
} StringsTable;
typedef struct {
  char magic[12];
  uint16_t version;
  uint8_t num_of_files;
  StringsTable string_file[STRINGS_TABLE_MAX];
} StringHeader;
typedef struct {
  uint8_t received;
  uint8_t timeout_counter; // tick count of the last request
  uint8_t controller_version;
  uint8_t transfer_request_status;
  uint8_t pool_state;
  uint8_t structure_label[PDAT_DD_LABEL_SIZE], structure_label_ecu[PDAT_DD_LABEL_SIZE];
  uint8_t localization_label[PDAT_DD_LABEL_SIZE], localization_label_ecu[PDAT_DD_LABEL_SIZE];
  uint8_t activate_pool_response[PDAT_DD_LABEL_SIZE];
  uint16_t handle; // managed memory: the part, the template, the string files
  uint32_t pool_size;
  uint8_t pool_index, pool_category, pool_changeString;
  uint8_t FTP_repeat, FTP_repeat_timeout;
  uint16_t language_size, unit_size;
  uint16_t Designator_Count; // entries of the designator map
  uint16_t designator_index; // the entry being sent
  uint8_t designator_retry, designator_by_tp;
  uint8_t pool_active; // the server answered our activation without error
} PDAT_DDServer;
// One designator sent after activation: template identifier + 13000, final
// identifier + 13000, number appended to the text (0 none).
typedef struct {
  uint16_t Ref_String_Id, String_Id, Section_Idx;
} _StringHandling;
extern PDAT_DDFile PDAT_Descriptor[PDAT_DD_FILES_MAX + 1];
extern uint8_t PDAT_NumOfDCMFiles;
extern StringHeader PDAT_StringHeader;
extern PDAT_DDServer device_description[PDAT_DEVICE_MAX];

// Registers the containers: 1 (or the number of string files) when valid;
// sets or resets the faults TC_NoProfileData and TC_NoStringData.
uint8_t PDAT_SetDCMFilesAccess(const uint8_t* container, uint32_t version);
uint8_t PDAT_SetDCMStringsAccess(const uint8_t* strings, const char* magic, uint16_t version);
void PDAT_ManageDeviceDescriptionEmission(uint8_t tc);
uint32_t PDAT_BuildDeviceObject(uint8_t tc);
uint32_t PDAT_BuidVariableDescriptionFile(uint8_t tc, uint8_t index, uint8_t category, uint8_t change_string);
void PDAT_SendPoolTransferRequest(uint8_t tc, uint8_t index, uint8_t category, uint8_t change_string);
void PDAT_LoadDCMPool(uint8_t tc, uint8_t index, uint32_t size);
uint8_t PDAT_GetReferenceString(uint8_t tc, uint16_t id, uint16_t number, uint8_t* out);
// Sends the first designator of the map from entry `index` on whose text is
// found (Change Designator); 0 when none is left.
uint8_t PDAT_SendDesignatorUpdate(uint8_t tc, uint16_t index);
// Sends one process-data frame to server tc (PGN 0xCB00, priority 3).
void PDAT_SendProcessDataFrame(uint8_t tc, const uint8_t* data8);

// ------------------------------------------------------------ selection page
// The runtime's task-controller selection page (CL_Library/task_controller/CL_PDataPage.cpp):
// mask 60014 with soft-key mask 60613 in the diagnostic pool. The operator
// chooses a task controller and a data logger among the connected servers;
// apply stores the choices as the preferred NAMEs and replaces a selected
// server (a server with a pool active is deactivated first, then replaced
// when it answers).
#define PDAT_SELECT_MASK 60014u
#define PDAT_SELECT_SOFTKEY_MASK 60613u
#define PDAT_OBJ_APPLY_KEY 60560u
#define PDAT_OBJ_LIST_SWITCH 61903u // 0 task controllers, 1 data loggers
#define PDAT_OBJ_BOOT_TIME 61904u
#define PDAT_OBJ_ROW_TEXT 61930u // + row 0..4
#define PDAT_SELECT_ROWS 5u
#define PDAT_SELECT_FIRST_BUTTON 10u
#define PDAT_SELECT_KEY_APPLY 1u
#define PDAT_SELECT_KEY_BACK 5u
// The servers that replace a deactivated selected one (255 none).
extern uint8_t PDAT_PendingTC, PDAT_PendingDL;
uint8_t PDAT_SetReturnMaskAndActiveSelectTCMask(uint16_t display, uint16_t softkey);
void PDAT_UpdateMask(uint8_t first_update);
uint8_t PDAT_ProcessButtonEvent(uint8_t button);
uint8_t PDAT_ProcessSoftkeyEvent(uint8_t key, uint8_t event);
uint8_t PDAT_HandleNumericalValue(uint16_t object, uint32_t value);
// Sends Object-pool Deactivate to server tc (state DCM_POOL_DEACTIVATE_SENT).
void PDAT_SendPoolDeactivate(uint8_t tc);
// Server tc answered the deactivation: its task stops, and a selected one
// is replaced by the pending choice.
void PDAT_ServerDeactivated(uint8_t tc);

// ------------------------------------------------------------ registered with the address manager
void PDAT_CheckECUClaiming(const _NAME* name, uint8_t address, uint8_t bus);
// Our address was lost (the address manager): every server's sequence ends
// (its task's counting, our device description's exchange) and starts again
// at the server's next status once the new address stands and the terminal
// shows the pool, as a new client's.
void PDAT_OwnAddressLost(void);

// ------------------------------------------------------------ registered with the bridge
uint8_t PDAT_GetTCIdentifier(uint8_t address, uint8_t bus); // 0-3, 255 none
