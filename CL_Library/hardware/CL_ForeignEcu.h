// Foreign-ECU data service (CL_ForeignEcu.cpp): single data items (an
// identifier with the partner's instance) exchanged with partner ECUs over
// PROPRIETARY A messages whose first byte is 0xCC (WS_CMD_FOREIGN_ECU_DATA).
// An item is a hardware function of this ECU (identifiers 1..1535 but 512)
// or an application value (1536..65534); it is sent on change or
// periodically, asked of the partner (repetition definition), taken from the
// partner (values, modification requests), watched with a reading time-out
// and copied into an application variable, waking an application task.
// Kernel objects: resource EECU_RESOURCE (23) guards the exchange table
// between the hardware task (registration, cyclic service), the process
// task (received messages, lost partners) and the application's start-up;
// each item's variable is guarded by the resource registered with it.
#pragma once

#include <stdint.h>
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module

#include "CL_TerminalHooks.h" // EECU_ApplicationRegisterDataFunction (the application's hook)

#define EECU_MAX_DATA_FUNCTION 128u
#define EECU_RESOURCE 23u
#define EECU_NO_INDEX 255u

// Access modes.
#define EECU_ON_DATA_CHANGE 0x01u
#define EECU_PERIODIC_EVENT 0x02u
#define EECU_REPEAT_MODE_MASK 0x03u
#define EECU_READING_ACCESS 0x10u   // the partner reads this ECU's value
#define EECU_SET_DATA 0x20u         // the partner sets it
#define EECU_WRITING_ACCESS 0x40u   // this ECU writes the partner's value
#define EECU_MODIFICATION_REQ 0x80u // modification requests sent / accepted

// Data formats (bits 0-6; bit 7 of an item's format: a negated boolean).
#define EECU_REPETITION_DEFINITION_DATA_FORMAT 0u
#define EECU_ERROR_INFORMATION_DATA_FORMAT 1u
#define EECU_BOOLEAN_DATA_FORMAT 2u
#define EECU_UNSIGNED_8_BITS_DATA_FORMAT 3u
#define EECU_UNSIGNED_16_BITS_DATA_FORMAT 4u
#define EECU_SIGNED_32_BITS_DATA_FORMAT 5u
#define EECU_UNSIGNED_32_BITS_DATA_FORMAT 6u
#define EECU_SINGLE_FLOATING_POINT_DATA_FORMAT 7u
#define EECU_STRING_DATA_FORMAT 8u
#define EECU_PWM_COMMAND_DATA_FORMAT 9u
#define EECU_FORMATS 10u
#define EECU_BOOLEAN_STATIC_NEG 0x80u
#define EECU_FORMAT_MASK 0x7Fu

// Operations (bits 6-7 of the message's second byte).
#define EECU_OP_EMIT_DATA 0u
#define EECU_OP_READING_REQUEST 1u
#define EECU_OP_MODIFICATION_REQUEST 2u
#define EECU_OP_EMIT_ERROR 3u

// Error codes.
#define EECU_NO_ERROR 0x00u
#define EECU_ERROR_INVALID_IDENTIFIER 0x01u
#define EECU_ERROR_INVALID_DATA_TYPE 0x02u
#define EECU_ERROR_INVALID_REPEAT_COMMAND 0x04u
#define EECU_ERROR_INVALID_REPEAT_PARAMETERS 0x08u
#define EECU_ERROR_OPERATION_REFUSED 0x10u
#define EECU_OTHER_ERRORS 0x80u

// cyclic_op bits.
#define EECU_CYCLIC_READING 0x01u
#define EECU_CYCLIC_WRITING 0x02u
#define EECU_CYCLIC_DEFAULT_TIME 20u // cycles between repeated modification requests

// Identifier ranges.
#define EECU_FIRST_APPLICATION_ID 1536u
#define EECU_FIRST_INPUT_ID 513u
#define EECU_LAST_INPUT_ID 1023u
#define EECU_UNUSED_ID 512u

typedef enum { EECU_IDLE = 0, EECU_INITIALIZED = 1, EECU_FUNCTION_REGISTERED = 2, EECU_OPERATIONAL = 3 } eEECU_State;

typedef union {
  uint8_t byte;
  struct {
    uint8_t invalid_identifier : 1; // in the table: the value is not available
    uint8_t invalid_data_type : 1;
    uint8_t invalid_repeat_command : 1;
    uint8_t invalid_repeat_params : 1;
    uint8_t operation_refused : 1;
    uint8_t undefined : 2;
    uint8_t other_errors : 1;
  } bits;
} EECU_error_bits_st;

typedef struct {
  uint16_t identifier;
  uint8_t third_party_id; // 0-3 a foreign ECU, 128-134 a working-set master or member (Instance + 128)
  uint8_t access_mode;
  uint16_t period; // ms, a multiple of 100 within 100-2000, 0 when not periodic
  EECU_error_bits_st error;
  uint8_t data_format;
  uint32_t data_value; // raw bytes of the format
  uint8_t cyclic_op;
  uint8_t rd_counter; // 255 forces a send
  uint8_t wr_counter;
  uint8_t first_init : 4;   // 0 until the first pass (again after the partner was lost)
  uint8_t intern_state : 4; // last modification value the partner asked for
  void* data_pointer;       // application variable, or null
  uint8_t resource_protection;
  uint8_t wakeup_task;
  uint16_t update_event;
  uint8_t direct_access;
  uint8_t check_timeout;
  uint16_t timeout_counter; // service cycles
} EECU_exchange_data_st;

// The 8-byte message (PROPRIETARY A, priority 7, to the partner).
typedef struct {
  uint8_t data_exchange_cmd; // 0xCC
  uint8_t format_operation;  // bits 0-5 format, bits 6-7 operation
  uint8_t data_identifier[2];
  uint8_t data[4];
} EECU_message_st;

extern EECU_exchange_data_st EECU_ExchangeTable[EECU_MAX_DATA_FUNCTION];
extern uint8_t EECU_NumOfDataFunction;
// The service's state (eEECU_State): set by the hardware task (initialised,
// operational) and once the application registered its items.
extern uint8_t EECU_GlobalState;
void EECU_InitializeDataFunction(void);
// Index of the item (an existing one of the same identifier and instance),
// 255 when the table is full or an argument is invalid.
uint8_t EECU_RegisterDataFunction(uint16_t p_Identifier, uint8_t p_Instance, uint8_t p_Format, uint8_t p_AccessMode,
                                  uint16_t p_Period);
// Registers and binds the application variable: without direct access the
// item takes the variable's value now (1); with direct access it reads the
// variable (0); 0 when registration fails.
uint8_t EECU_RegisterDataFunctionWithInitialData(uint16_t p_Identifier, uint8_t p_Instance, uint8_t p_Format,
                                                 uint8_t p_AccessMode, uint16_t p_Period, void* p_pInitialValue,
                                                 uint8_t p_DirectAccess, uint8_t p_Resource, uint8_t p_WakeupTask,
                                                 uint16_t p_UpdateEvent);
uint8_t EECU_UpdateReadingFormat(uint8_t p_Index, uint8_t p_Format, uint8_t p_AccessMode, uint16_t p_Period);
// The cyclic service, once per hardware-task cycle (10 ms).
void EECU_ManageDataFunction(void);
// One received 0xCC message (its 8 data bytes) from partner index p_PartnerId.
void EECU_ReceiveExchangeDataMessage(const uint8_t* p_pMsg, uint8_t p_PartnerId);
// A string received by transport protocol: printed (debug).
void EECU_Receive3rdPartyStringValue(uint16_t p_Identifier, uint8_t p_Instance, uint8_t p_Length,
                                     const uint8_t* p_pText);
// Sends one message; 1 handed to the bridge or the transport manager. For
// the string format p_pData is the length byte followed by the characters.
uint8_t EECU_Emit3rdPartyMessage(uint8_t p_Instance, uint8_t p_Operation, uint8_t p_Format, uint16_t p_Identifier,
                                 const uint8_t* p_pData);
uint8_t EECU_Emit3rdPartyRepeatMessage(uint16_t l_Identifier, uint8_t p_Instance, uint8_t p_Format,
                                       uint8_t p_RepeatMode, uint16_t p_Period);
uint8_t EECU_Emit3rdPartyErrorMessage(uint16_t l_Identifier, uint8_t p_Instance, uint8_t p_Errors);

uint8_t EECU_GetStaticState(uint8_t p_Index);
uint16_t EECU_GetUnsigned16BitsValue(uint8_t p_Index);
float EECU_GetSingleFloatingPointValue(uint8_t p_Index);
uint8_t EECU_IsControlledBy3rdPartyECU(uint16_t p_Identifier);
uint8_t EECU_IsSignalActive(uint8_t p_Index);
uint8_t EECU_GetDataIdentifierIndex(uint16_t p_Identifier);
uint8_t EECU_IsUIdRegistered(uint16_t p_Identifier, uint8_t p_Instance);
uint8_t EECU_GetDataFunctionIndex(uint16_t p_Identifier, uint8_t p_Instance, uint8_t p_Start);
uint8_t EECU_Get3rdPartyInstance(uint8_t p_PartnerId);
uint8_t EECU_Get3rdPartyPartner(uint8_t p_Instance);
uint8_t EECU_GetApplicationData(uint8_t p_Index, uint32_t* p_pData);
uint8_t EECU_SetApplicationData(uint8_t p_Index);
uint8_t EECU_StoreData(uint8_t p_Index, const uint8_t* p_pDataValue);
// Reading a hardware function of this ECU: 0 read, 1 not available.
uint8_t EECU_GetInternalData(uint16_t p_Identifier, uint8_t p_Format, uint32_t* p_pValue);
// Error code for a partner's reading request of this identifier and format.
uint8_t EECU_IsIdentifierValid(uint16_t p_Identifier, uint8_t p_Instance, uint8_t p_Format);

uint8_t EECU_CheckIdentifierValidity(uint16_t p_Identifier);
uint8_t EECU_CheckInstanceValidity(uint8_t p_Instance);
uint8_t EECU_CheckFormatValidity(uint8_t p_Format);
uint8_t EECU_CheckAccessModeValidity(uint8_t p_AccessMode);

// The application's hook that registers its items at start-up
// (EECU_ApplicationRegisterDataFunction): CL_TerminalHooks.h.
