// The runtime's side of auxiliary control (AUX-N): the small object pool of
// Auxiliary Function Type 2 objects built from the application's pool part
// and loaded onto the primary terminal, the registration of those functions
// with the stack's terminal client (with the inputs they were last assigned
// to), the table of preferred assignments per auxiliary input unit kept in
// a ring memory across restarts, the input units on the bus, and the
// emulation that turns every input value change into a soft-key event of
// the process task (the application's table says which key each function
// stands for).
#pragma once

#include <stdint.h>

#include "CL_Name.h"
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module
#include "CL_ObjectPool.h"          // AUX_PoolName, AUX_ColoredPoolName
#include "CL_PoolUpload.h"          // the auxiliary pool to upload

#define AUX_FUNCTION_MAX 2000u
#define AUX_CONFIG_ROWS_MAX 1999u
#define AUX_CONTROL_MAX 4u
#define AUX_USED_DEVICE_MAX 5u
#define AUX_FUNCTION_MAX_PER_DEVICE 64u
#define AUX_ASSIGN_VERSION 0x2140u
#define AUX_TABLE_SIZE 1406u
#define AUX_DEVICE_RECORD_SIZE 280u
#define AUX_DEVICE_TIMEOUT 24u   // 125 ms ticks
#define AUX_SAVE_DATA_TIMEOUT 4u // 125 ms ticks
#define AUX_OBJECTS_LIST_SIZE 8192u
#define AUX_USE_VALUE_2 0x80u // a row serving the second half of a two-part input
#define AUX_ROW_TYPE_MASK 0x1Fu

// The ring of the assignment table (memory type, definition offset, first
// segment, segments).
#define AUX_RING_MEM_TYPE 1u
#define AUX_RING_OFFSET 542u
#define AUX_RING_FIRST_SEGMENT 119u
#define AUX_RING_SEGMENTS 2u

// One row of the application's table: the function object, its type, when
// it is usable (0xFFFF always, 0 the application decides, else the hardware
// function that must be configured) and the soft keys it emulates for
// direction (or half) 1 and 2 (0xFFFF and 255 when absent).
typedef struct {
  uint16_t function;
  uint8_t type;
  uint16_t condition;
  uint16_t skid_1;
  uint8_t skcode_1;
  uint16_t skid_2;
  uint8_t skcode_2;
} AuxElement;

#define AUX_CONDITION_ALWAYS 0xFFFFu
#define AUX_CONDITION_APPLICATION 0u

// An input unit in view.
enum : uint8_t { AUX_DEVICE_NOT_CONNECTED = 0, AUX_DEVICE_DETECTED = 1, AUX_DEVICE_CONNECTED = 2 };
typedef struct {
  uint8_t ISOName[8];
  uint16_t modelId;
  uint8_t state;
  uint8_t recent; // 1 until its first ready maintenance after connection
  uint8_t timeout;
  uint8_t address;
  uint8_t bus;
  uint8_t poolReady;
} AuxControl;

// The stored assignment table (its bytes: AUX_TABLE_SIZE, little-endian;
// CRC-16 over bytes 2.. from 0, version, length, then 5 unit blocks of 280
// bytes: NAME, NAME mask, date, model id, spare, link count, 64 links).
typedef struct {
  uint16_t InputId;
  uint16_t FunctionId;
} AuxLink;
typedef struct {
  uint8_t isoName[8]; // all 0: empty block
  uint8_t isoMask[8]; // a 1 bit: that NAME bit is not compared
  uint32_t date;
  uint16_t modelId;
  uint8_t dummy;
  uint8_t defnum;
  AuxLink arLink[AUX_FUNCTION_MAX_PER_DEVICE];
} AuxDevice;
typedef struct {
  uint16_t crc16;
  uint16_t version;
  uint16_t length;
  AuxDevice arDevice[AUX_USED_DEVICE_MAX];
} AuxTable;

extern const AuxElement* AUX_arFunctionConfig;
extern uint16_t AUX_NumOfFunctions;
extern char AUX_AddPoolName[8];
extern uint16_t AUX_WS_Picture;
extern uint32_t AUX_PoolOffset;
extern uint16_t AUX_RegisteredFunctions;
// Per configuration row: the last emulated state (0xFF none yet; 0xFE the
// input fell silent and is awaited at rest before it acts again).
extern uint8_t AUX_Event[AUX_FUNCTION_MAX];
extern AuxControl AUX_Device[AUX_CONTROL_MAX];
extern AuxTable AUX_AssignTable;
extern uint8_t AUX_NewTimeout, AUX_NewAssignment, AUX_RingId;
extern uint8_t AUX_FirstAssignment; // 1 until the first assignment is made

// ------------------------------------------------------------ set-up (display task)
void AUX_SetAuxiliaryFunctions(const char* pool, const char* add_pool, uint16_t ws_picture, uint8_t sk_groups,
                               const void* group_array, uint16_t rows, const AuxElement* table);
void AUX_InitializeAuxControl(void);
// Builds the auxiliary pool (AUX_PoolHandle, CL_PoolUpload.h) from the part
// labelled AUX_PoolName (when the terminal's versions are known); registers
// its functions with the stack once the terminal accepted it (the pool
// handle is released).
void AUX_BuildAuxiliaryObjectPool(void);
void AUX_RegisterAuxiliaryFunctions(void);
// The service's table for the terminal services below it (the pool's
// build and registration, the first assignment), registered at start
// (CL_RoomHooks.h).
void AUX_RegisterHooks(void);

// ------------------------------------------------------------ units (address-manager task)
// (claims, presence and time-outs of the units: CL_AddressManagerHooks.h)

// ------------------------------------------------------------ the table
void AUX_SetPreferredAssignment(const uint8_t* name, uint16_t model, uint16_t input, uint16_t function, uint16_t index);
uint8_t AUX_IsFunctionAssigned(uint8_t unit, uint16_t function, uint16_t* input); // 1 found
void AUX_UpdateAuxiliaryPreferredAssignments2(uint8_t unit);
void AUX_RemoveAssignment(uint16_t function);
void AUX_RemoveAllAssignment(uint16_t function);
// The table as stored (AUX_TABLE_SIZE bytes) and back; the load checks
// version, length and CRC (0 refused).
void AUX_SerialiseTable(const AuxTable* t, uint8_t* out);
uint8_t AUX_DeserialiseTable(const uint8_t* in, AuxTable* t);

// ------------------------------------------------------------ configuration rows
uint16_t AUX_SearchFunctionIndex(uint16_t function, uint8_t type);  // row, 0xFFFF none; type 255: any
uint8_t AUX_CheckFunctionValidity(uint16_t function, uint8_t type); // 1 usable
uint16_t AUX_GetSoftkey(uint16_t row, uint8_t key);
uint8_t AUX_GetKeyCode(uint16_t row, uint8_t key);

// ------------------------------------------------------------ soft-key emulation (bridge task)
int16_t AUX_EvaluateAnalogValue(uint8_t kind, uint16_t raw);
void AUX_EmitSoftkeyMessage(uint16_t row, uint16_t softkey, uint8_t key_code, uint8_t event, uint16_t value);

// ------------------------------------------------------------ application hook
// 1 when the application offers the auxiliary function in the machine's
// present configuration.
uint8_t UI_CheckIfAuxiliaryFunctionIsActive(uint16_t object, uint16_t index);
