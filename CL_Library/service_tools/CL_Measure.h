// Measurement service: a measurement tool on the CAN bus (a partner of the
// diagnostic type) watches memory of the running computer. It connects,
// unlocks the service with a seed and key, defines up to 20 lists of up to
// 224 groups of up to 6 bytes of memory each and starts them; the "MEASURE"
// task samples the groups cyclically (or on change) and streams them to the
// tool, and streams the text of the debug FIFO while the tool has opened its
// debug line. Requests and answers are PROPRIETARY A frames (first byte the
// command; the answer goes back to the requester with priority 6).
//
// Only memory that address_check_valid accepts is read (internal flash,
// internal SRAM, SDRAM): an element outside is refused (out of range).
//
// Unlock: seed s (a fresh random word at each seed request), key
// MEAS_KeyOf(s, secret) with the setting MEAS_UnlockSecret, derived from it
// under the device secret once production has set one
// (ECU_STM32/device_secret.h). A seed
// serves one unlock attempt.
//
// Kernel objects: task "MEASURE" (priority 172), mailbox 10 (event 1), cyclic
// timer 20 (event 2, every 10 ms while lists run or debug text streams).
// Everything is the task's own; sampling runs under the task lock so that a
// group's values are taken together (the sampled memory is read without its
// owner's lock). Faults: Msg_ExtToBridgeError.
#pragma once

#include <stdint.h>

#include "CL_StorageHooks.h"
#include "CL_BridgeHooks.h" // the bridge's registered hooks
#include "CL_BridgeHooks.h" // MEAS_ProcessTask
#include "CL_Tracker.h"     // TRACK_AREA_ADDR, TRACK_AREA_SIZE (the measurement area follows)

#define MEAS_NUMBER_MAX_LIST 20u
#define MEAS_NUMBER_MAX_GROUP 224u
#define MEAS_MAX_SIZE_GROUP 6u
#define MEAS_BUFFER_SIZE 1024u
#define MEAS_MSG_PER_CYCLE 5u
#define MEAS_STACK_SIZE 768u
#define MEAS_TIMER 20u
#define MEAS_MESSAGE_EVENT 0x0001u
#define MEAS_TIMER_EVENT 0x0002u
#define MEAS_TICK_MS 10u
#define MEAS_PRIORITY_FRAME 6u
#define MEAS_EVENT_ON_CHANGE 0x0001u
#define MEAS_TIMESTAMP_PERIOD_MS 2550u
#define MEAS_DEBUG_TX_RESERVE 32 // free places of the CAN0 transmit ring the debug text leaves

// Commands (byte 0 of a request).
#define MEAS_CONNECT 0xA0u
#define MEAS_DISCONNECT 0xA1u
#define MEAS_GET_STATUS 0xA2u
#define MEAS_GET_SEED 0xA3u
#define MEAS_UNLOCK 0xA4u
#define MEAS_SET_LIST 0xA5u
#define MEAS_SET_ELEMENT_FOR_GROUP 0xA6u
#define MEAS_REMOVE_ELEMENT_FOR_GROUP 0xA7u
#define MEAS_RESET_GROUP 0xA8u
#define MEAS_SEND_ALL_LISTS 0xA9u
#define MEAS_STOP_ALL_LISTS 0xAAu
#define MEAS_UNSET_LIST 0xABu
#define MEAS_SELECT_LIST 0xACu
#define MEAS_SEND_SELECTED_LISTS 0xADu
#define MEAS_STOP_SELECTED_LISTS 0xAEu
#define MEAS_UNSET_ALL_LISTS 0xAFu
#define MEAS_RESET_ALL_GROUPS 0xB0u
#define MEAS_CONNECT_DEBUG_LINE 0xB1u
#define MEAS_DISCONNECT_DEBUG_LINE 0xB2u

#define MEAS_POS_RESP 0x40u
#define MEAS_NEG_RESP 0xFFu
#define MEAS_NEG_RESP_CMD_BUSY 0x10u
#define MEAS_NEG_RESP_CMD_UNKNOWN 0x20u
#define MEAS_NEG_RESP_CMD_SYNTAX 0x21u
#define MEAS_NEG_RESP_OUT_OF_RANGE 0x22u
#define MEAS_NEG_RESP_ACCESS_DENIED 0x26u
#define MEAS_NEG_RESP_ACCESS_LOCKED 0x27u
#define MEAS_NEG_RESP_SEQUENCE 0x28u

// Frames to the tool.
#define MEAS_TIMESTAMP_MESSAGE 0xE9u
#define MEAS_DEBUG_MESSAGE 0xFEu

typedef enum : uint8_t { MEAS_DISCONNECTED = 0, MEAS_CONNECTED = 1, MEAS_RESUME = 2 } Meas_State;
typedef enum : uint8_t { MEAS_SEED_INIT = 0, MEAS_SEED_SENT_FOR_MEAS = 1 } Meas_Seed;
typedef enum : uint8_t { Intel = 0, Motorola = 1 } Meas_Endianness;
typedef enum : uint8_t { MEAS_DEBUG_DISCONNECTED = 0, MEAS_DEBUG_CONNECTED = 1 } Meas_DebugState;

typedef struct {
  uint8_t FirstGroup; // 255: list not set
  uint8_t LastGroup;
  uint16_t Cycletime; // ms, a multiple of 10; 0 never samples
  uint16_t LastSent;  // ms since the last sampling
  uint16_t Event;     // MEAS_EVENT_ON_CHANGE
  uint8_t Selected;
  uint8_t Running;
} Meas_List;

typedef struct {
  uint8_t Elements[MEAS_MAX_SIZE_GROUP]; // the last sampled values, packed
  int8_t Free;                           // bytes of the 6 not yet used
  uint8_t Sending;                       // a frame is due
  uint32_t Addresses[MEAS_MAX_SIZE_GROUP];
  uint8_t Size[MEAS_MAX_SIZE_GROUP]; // 0, 1, 2 or 4; 0 ends the element list
} Meas_Group;

typedef struct {
  uint8_t CanData[MEAS_BUFFER_SIZE][8];
  uint8_t Len[MEAS_BUFFER_SIZE];
  uint16_t read, write;
  uint8_t isFull;
} Meas_Circular_Buffer;

typedef struct {
  Meas_State State;
  Meas_Seed Seed;
  Meas_List Lists[MEAS_NUMBER_MAX_LIST];
  Meas_Endianness Endianness;
  uint32_t key;               // the seed of the pending unlock
  uint8_t Running;            // 0 stopped, 1 running, 2 stopped by a full output buffer
  uint8_t Current_Protection; // 1 locked
  uint8_t SourceAddress, Bus_ID;
  uint8_t SendExplicitTimeStamp;
  uint32_t LastSentTimeStamp, TimeStamp; // ms
  Meas_DebugState DebugState;
} Meas_Struct;

// The large tables, in SDRAM behind the tracker's area (RW_CL_DATAZ):
// groups 224 x 40 bytes and the output buffer of 1024 frames, MEAS_AREA_SIZE
// bytes in all.
typedef struct {
  Meas_Group Groups[MEAS_NUMBER_MAX_GROUP];
  Meas_Circular_Buffer Buffer;
} MeasArea_t;
#define MEAS_AREA_ADDR ((TRACK_AREA_ADDR + TRACK_AREA_SIZE + 63u) & ~63u)
#define MEAS_AREA_SIZE ((uint32_t)sizeof(MeasArea_t))
extern MeasArea_t& MEAS_Area;

extern Meas_Struct Meas;

// The unlock secret (setting; default MEAS_UNLOCK_SECRET_DEFAULT) and the key
// the tool must send for a seed: both ends compute MEAS_KeyOf(seed, secret).
#define MEAS_UNLOCK_SECRET_DEFAULT 0x5E17A3C9u
extern uint32_t MEAS_UnlockSecret;
uint32_t MEAS_KeyOf(uint32_t seed, uint32_t secret);

// One request (a message block the task owns): answered in place and sent,
// or released.
void MEAS_ProcessMessage(uint8_t* block);
// One 10 ms tick: sampling, debug text, at most MEAS_MSG_PER_CYCLE frames out.
void MEAS_ProcessTimer(void);

// The "MEASURE" task's entry (registered in the bridge's table of tasks).
void MEAS_ProcessTask(void);
