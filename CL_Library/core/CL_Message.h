// Message blocks and task mail: the 20-byte message block exchanged between
// all tasks (received/transmitted CAN frames, the runtime's internal notices,
// application messages), its three views with every opcode and type code,
// the mailbox table of the runtime services and their send operations.
// Blocks come from MSG_POOL (CL_MsgPool.h) and travel by pointer through the
// kernel mailboxes 1-10 (runtime) and 12-18 (application tasks). A posted
// block belongs to the receiver, which releases it; after a failed post the
// sender releases it and raises the route's fault.
#pragma once

#include <stdint.h>

#include "CL_MsgPool.h"
#include "isobus_names.h"
#include "usermsg.h"

// ------------------------------------------------------------ common bytes
// Byte 18 Bus_ID
#define CL_BUS_ISOBUS 0u     // CAN0
#define CL_BUS_IMPLEMENT 1u  // CAN1
#define CL_BUS_ADDITIONAL 2u // the slave processor's CAN

// Byte 19 msg_type
#define EXTERNAL_MESSAGE 0u
#define INTERNAL_MESSAGE 1u
#define APPLICATION_MESSAGE 2u

#define CL_MSG_SIZE 20u

#define CL_PACKED __attribute__((packed))

// ------------------------------------------------------------ CAN frame view
typedef struct CL_PACKED {
  uint8_t SourceAddress; // 0  identifier bits 0-7
  uint8_t PDU_Specific;  // 1  identifier bits 8-15
  uint8_t PDU_Format;    // 2  identifier bits 16-23
  uint8_t EDP_DP : 2;    // 3  identifier bits 24-25
  uint8_t Priority : 3;  // 3  identifier bits 26-28
  uint8_t reserved_1 : 3;
  uint8_t dlc;         // 4
  uint8_t Entry_info;  // 5  sender's partner index (255 none)
  uint8_t Entry_type;  // 6  frame class CL_ISO_*
  uint8_t std_msg : 1; // 7  1: 11-bit identifier
  uint8_t reserved_2 : 7;
  uint8_t _data[8];   // 8-15
  uint8_t reserved_3; // 16
  uint8_t reserved_4; // 17
  uint8_t Bus_ID;     // 18
  uint8_t msg_type;   // 19
} _iso_frame;

// ------------------------------------------------------------ internal view
// Variants of _int_message.msg (comments give byte positions in the block).
typedef struct CL_PACKED {
  uint8_t reserved_1[6];   // 2-7
  uint32_t file_size;      // 8-11
  uint16_t pgn;            // 12-13
  uint8_t service_ID;      // 14
  uint8_t allocation_mode; // 15
  uint16_t handle;         // 16-17
} _EOF_emitting;

typedef struct CL_PACKED {
  uint8_t reserved_1[6]; // 2-7
  uint32_t file_size;    // 8-11
  uint16_t pgn;          // 12-13
  uint8_t service_ID;    // 14
  uint8_t reserved_2;    // 15
  uint16_t handle;       // 16-17
} _EOF_receiving;

typedef struct CL_PACKED {
  uint16_t file_ID;        // 2-3
  uint32_t file_ptr;       // 4-7 address slot (ptr32.h)
  uint32_t file_size;      // 8-11
  uint16_t pgn;            // 12-13
  uint8_t service_ID;      // 14
  uint8_t allocation_mode; // 15
  uint16_t handle;         // 16-17
} _TP_request;

typedef struct CL_PACKED {
  uint8_t reserved_1[5]; // 2-6
  uint8_t prop_cmd;      // 7  first data byte of a proprietary file
  uint32_t file_size;    // 8-11
  uint16_t pgn;          // 12-13
  uint8_t service_ID;    // 14 (partner index for proprietary files)
  uint8_t abort;         // 15
  uint16_t handle;       // 16-17 managed-memory handle of a received file, 0 none
} _TP_achieved;

typedef struct CL_PACKED {
  uint8_t partner_ID;     // 2
  uint8_t bus_ID;         // 3
  uint8_t address;        // 4
  uint8_t reserved_2[13]; // 5-17
} _Connection;

typedef struct CL_PACKED {
  uint8_t reserved_1[2];  // 2-3
  uint8_t address;        // 4
  uint8_t mode;           // 5
  uint8_t OP_identifier;  // 6
  uint8_t reserved_2[11]; // 7-17
} _OPLoadingReq;

typedef struct CL_PACKED {
  uint8_t reserved_1[2]; // 2-3
  uint8_t number;        // 4
  uint8_t reserved_2;    // 5
  uint32_t versions;     // 6-9 address slot
  uint8_t reserved_3[8]; // 10-17
} _OPGotVersions;

typedef struct CL_PACKED {
  uint8_t reserved_1;     // 2
  uint8_t state;          // 3
  uint8_t reserved_2[14]; // 4-17
} _DISP_SetState;

typedef struct CL_PACKED {
  uint8_t position;       // 2
  uint8_t display;        // 3
  uint8_t reserved_1[14]; // 4-17
} _TRACE_DrawCurves;

typedef struct CL_PACKED {
  uint8_t reserved_1[2]; // 2-3
  uint8_t address;       // 4
  uint8_t reserved_2[5]; // 5-9
  uint32_t pPData;       // 10-13 address slot: process-data description
  uint8_t reserved_3[4]; // 14-17
} _PDAT_request;

typedef struct CL_PACKED {
  uint16_t Function_IDx; // 2-3
  uint16_t Object_ID;    // 4-5
  uint16_t Input_ID;     // 6-7
  uint16_t Model;        // 8-9
  uint8_t Name[8];       // 10-17
} _Iso_aux2_pref_assign;

typedef struct CL_PACKED {
  uint8_t int_opcode;        // 0
  uint8_t real_dest_address; // 1
  union CL_PACKED {
    uint8_t data[16];
    _EOF_emitting EOF_emitting;
    _EOF_receiving EOF_receiving;
    _TP_request TP_request;
    _TP_achieved TP_achieved;
    _Connection Connection;
    _OPLoadingReq OPLoadingReq;
    _OPGotVersions OPGotVersions;
    _DISP_SetState DISP_SetState;
    _TRACE_DrawCurves TRACE_DrawCurves;
    _PDAT_request PDAT_request;
    _Iso_aux2_pref_assign Iso_aux2_pref_assign;
  } msg;            // 2-17
  uint8_t Bus_ID;   // 18
  uint8_t msg_type; // 19
} _int_message;

// ------------------------------------------------------------ application view
typedef struct CL_PACKED {
  uint8_t reserved_1[3]; // 2-4
  uint8_t Partner_Idx;   // 5
  uint8_t Type;          // 6
  uint8_t reserved_2;    // 7
  uint8_t WS_command;    // 8
  uint8_t WS_data[7];    // 9-15
  uint8_t reserved_3[2]; // 16-17
} _WS_message;

typedef struct CL_PACKED {
  uint8_t reserved_1[2]; // 2-3
  uint8_t Length;        // 4  = dlc
  uint8_t Partner_Idx;   // 5  = Entry_info
  uint8_t Type;          // 6  = Entry_type
  uint8_t reserved_2;    // 7
  uint8_t data[8];       // 8-15
  uint8_t Source;        // 16
  uint8_t Destination;   // 17
} _Prop_message;

typedef struct CL_PACKED {
  uint8_t prom_type;    // 2
  uint8_t flash_sector; // 3
  uint16_t prom_offset; // 4-5
  uint16_t data_length; // 6-7
  uint32_t ram_dest;    // 8-11 address slot
  uint8_t wakeup_task;  // 12
  uint8_t ending_event; // 13
  uint8_t failed_event; // 14 signalled instead of the ending event when the read fails
  uint8_t resource;     // 15
  uint8_t next_sector;  // 16 PROM_CMD_WRAP: the flash sector the read goes on in
  uint8_t reserved_2;   // 17
} _Prom_Reading;

typedef union CL_PACKED {
  uint8_t array[4];
  uint8_t byte_data;
  uint16_t word_data;
  float float_data;
  uint32_t dword_data;
  uint16_t mem_handle;
} _Prom_Data;

typedef struct CL_PACKED {
  uint8_t prom_type;     // 2
  uint8_t flash_sector;  // 3
  uint16_t prom_offset;  // 4-5
  uint16_t data_length;  // 6-7
  _Prom_Data data;       // 8-11
  uint8_t wakeup_task;   // 12
  uint8_t success_event; // 13
  uint8_t failed_event;  // 14
  uint8_t resource;      // 15
  uint8_t reserved_1[2]; // 16-17
} _Prom_Writing;

typedef struct CL_PACKED {
  uint8_t first_sector;  // 2
  uint8_t last_sector;   // 3
  uint8_t reserved_1[8]; // 4-11
  uint8_t wakeup_task;   // 12
  uint8_t ending_event;  // 13
  uint8_t reserved_2[4]; // 14-17
} _Flash_Erasing;

typedef struct CL_PACKED {
  uint8_t src_sector;    // 2
  uint8_t dst_sector;    // 3
  uint16_t flash_offset; // 4-5
  uint16_t data_length;  // 6-7
  uint8_t reserved_1[4]; // 8-11
  uint8_t wakeup_task;   // 12
  uint8_t ending_event;  // 13
  uint8_t reserved_2[4]; // 14-17
} _Flash_Copying;

typedef struct CL_PACKED {
  uint8_t Partner_Idx;        // 2
  uint8_t key_state1;         // 3
  uint16_t HydId;             // 4-5
  uint16_t FctIdx;            // 6-7
  uint8_t key_state2;         // 8
  uint8_t event;              // 9
  uint16_t Object_ID;         // 10-11
  uint16_t mask_Object_ID;    // 12-13
  uint8_t key_code;           // 14
  uint8_t alarm_hidden_index; // 15
  uint16_t value;             // 16-17
} _Iso_key_message;

typedef struct CL_PACKED {
  uint8_t Partner_Idx;     // 2
  uint8_t reserved_1[6];   // 3-8
  uint8_t event;           // 9
  uint16_t Object_ID;      // 10-11
  uint16_t mask_Object_ID; // 12-13
  uint8_t button_code;     // 14
  uint8_t reserved_2[3];   // 15-17
} _Iso_button_message;

typedef struct CL_PACKED {
  uint8_t Partner_Idx;   // 2
  uint8_t reserved_1[6]; // 3-8
  uint8_t event;         // 9
  int16_t X_Position;    // 10-11
  int16_t Y_Position;    // 12-13
  uint8_t reserved_2[4]; // 14-17
} _Iso_pointing_message;

typedef struct CL_PACKED {
  uint8_t Partner_Idx;   // 2
  uint8_t reserved_1[6]; // 3-8
  uint8_t event;         // 9
  uint16_t Object_ID;    // 10-11
  uint8_t BitMask;       // 12
  uint8_t reserved_2[5]; // 13-17
} _Iso_select_message;

typedef struct CL_PACKED {
  uint8_t Partner_Idx;   // 2
  uint8_t reserved_1[7]; // 3-9
  uint16_t Object_ID;    // 10-11
  uint32_t Value;        // 12-15
  uint8_t reserved_2[2]; // 16-17
} _Iso_numeric_message;

typedef struct CL_PACKED {
  uint8_t Partner_Idx;   // 2
  uint8_t reserved_1[7]; // 3-9
  uint16_t Object_ID;    // 10-11
  uint16_t Mem_ID;       // 12-13 managed-memory handle holding the string
  uint8_t Length;        // 14
  uint8_t reserved_2[3]; // 15-17
} _Iso_string_message;

typedef struct CL_PACKED {
  uint8_t Partner_Idx;   // 2
  uint8_t reserved_1[7]; // 3-9
  uint16_t Object_ID;    // 10-11
  uint8_t ErrorCode;     // 12
  uint8_t reserved_2[5]; // 13-17
} _Iso_escape_message;

typedef struct CL_PACKED {
  uint8_t Partner_Idx;    // 2
  uint8_t reserved_1[15]; // 3-17
} _Iso_audio_completed;

typedef struct CL_PACKED {
  uint8_t Partner_Idx;   // 2
  uint8_t reserved_1[5]; // 3-7
  uint16_t Object_ID;    // 8-9
  uint8_t Object_State;  // 10
  uint8_t Mask_Changed;  // 11
  uint8_t reserved_2[6]; // 12-17
} _Iso_user_layout;

typedef struct CL_PACKED {
  uint8_t Partner_Idx;         // 2
  uint8_t reserved_1[6];       // 3-8
  uint8_t Input_code;          // 9
  uint16_t Analyse_Value;      // 10-11
  uint16_t Transitions_Number; // 12-13
  uint8_t Input_State;         // 14
  uint8_t reserved_2[3];       // 15-17
} _Iso_aux1_status;

typedef struct CL_PACKED {
  uint8_t block_group;    // 2
  uint8_t block_count;    // 3
  uint8_t block_number_1; // 4
  uint8_t block_event_1;  // 5
  uint8_t block_number_2; // 6
  uint8_t block_event_2;  // 7
  uint8_t block_number_3; // 8
  uint8_t block_event_3;  // 9
  uint8_t block_number_4; // 10
  uint8_t block_event_4;  // 11
  uint8_t block_number_5; // 12
  uint8_t block_event_5;  // 13
  uint8_t block_number_6; // 14
  uint8_t block_event_6;  // 15
  uint8_t block_method;   // 16
  uint8_t reserved_1;     // 17
} _Block_update;

typedef struct CL_PACKED {
  uint8_t repeat;        // 2
  uint8_t reserved_1;    // 3
  uint16_t frequency;    // 4-5
  uint16_t on_time;      // 6-7
  uint16_t off_time;     // 8-9
  uint8_t reserved_2[8]; // 10-17
} _Audio_warning;

typedef struct CL_PACKED {
  uint8_t Partner_Idx;        // 2
  uint8_t alarm_acknowledge;  // 3
  uint8_t reserved_1[4];      // 4-7
  uint8_t alarm_state;        // 8
  uint8_t alarm_priority;     // 9
  uint8_t alarm_identifier;   // 10
  uint8_t reserved_2;         // 11
  uint16_t alarm_group;       // 12-13
  uint16_t alarm_description; // 14-15
  uint8_t reserved_3[2];      // 16-17
} _Alarm_data;

typedef struct CL_PACKED {
  uint8_t app_opcode; // 0
  uint8_t reserved_1; // 1
  union CL_PACKED {
    uint8_t data[16];
    _WS_message WS_message;
    _Prop_message Prop_message;
    _Prom_Reading Prom_Reading;
    _Prom_Writing Prom_Writing;
    _Flash_Erasing Flash_Erasing;
    _Flash_Copying Flash_Copying;
    _Iso_key_message Iso_key_message;
    _Iso_button_message Iso_button_message;
    _Iso_pointing_message Iso_pointing_message;
    _Iso_select_message Iso_select_message;
    _Iso_numeric_message Iso_numeric_message;
    _Iso_string_message Iso_string_message;
    _Iso_escape_message Iso_escape_message;
    _Iso_audio_completed Iso_audio_completed;
    _Iso_user_layout Iso_user_layout;
    _Iso_aux1_status Iso_aux1_status;
    _Block_update Block_update;
    _Audio_warning Audio_warning;
    _Alarm_data Alarm_data;
    usermsg app;
  } msg;            // 2-17
  uint8_t Bus_ID;   // 18
  uint8_t msg_type; // 19
} _app_message;

// ------------------------------------------------------------ the block
typedef union CL_PACKED {
  uint8_t data[CL_MSG_SIZE];
  _iso_frame ISO_msg;
  _int_message int_msg;
  _app_message app_msg;
} CL_Message;

// A message-pool block: the 20-byte message, then the pool's guard word.
typedef struct {
  union CL_PACKED {
    uint8_t data[CL_MSG_SIZE];
    _iso_frame ISO_msg;
    _int_message int_msg;
    _app_message app_msg;
  };
  uint32_t securedata; // owned by the guarded pool, never touched by message code
} CMXBlock;

static_assert(sizeof(_iso_frame) == 20 && sizeof(_int_message) == 20 && sizeof(_app_message) == 20,
              "message views are 20 bytes");
static_assert(sizeof(CL_Message) == 20, "message block is 20 bytes");
static_assert(sizeof(CMXBlock) == MSG_POOL_BLOCK_SIZE, "a pool block is 24 bytes");
static_assert(__builtin_offsetof(CMXBlock, securedata) == 20, "guard word follows the message");

// Field offsets within the block. Variant offsets are relative to the block
// (the msg union starts at byte 2).
#define CL_OFS(view, field) __builtin_offsetof(view, field)
static_assert(CL_OFS(_iso_frame, dlc) == 4 && CL_OFS(_iso_frame, Entry_info) == 5 &&
                  CL_OFS(_iso_frame, Entry_type) == 6 && CL_OFS(_iso_frame, _data) == 8 &&
                  CL_OFS(_iso_frame, reserved_3) == 16 && CL_OFS(_iso_frame, reserved_4) == 17 &&
                  CL_OFS(_iso_frame, Bus_ID) == 18 && CL_OFS(_iso_frame, msg_type) == 19,
              "_iso_frame layout");
static_assert(CL_OFS(_int_message, msg) == 2 && CL_OFS(_int_message, Bus_ID) == 18 &&
                  CL_OFS(_int_message, msg_type) == 19,
              "_int_message layout");
static_assert(CL_OFS(_app_message, msg) == 2 && CL_OFS(_app_message, Bus_ID) == 18 &&
                  CL_OFS(_app_message, msg_type) == 19,
              "_app_message layout");
#define CL_VOFS(type, field) (2u + __builtin_offsetof(type, field))
static_assert(sizeof(_EOF_emitting) == 16 && CL_VOFS(_EOF_emitting, file_size) == 8 &&
                  CL_VOFS(_EOF_emitting, pgn) == 12 && CL_VOFS(_EOF_emitting, service_ID) == 14 &&
                  CL_VOFS(_EOF_emitting, allocation_mode) == 15 && CL_VOFS(_EOF_emitting, handle) == 16,
              "EOF_emitting");
static_assert(sizeof(_EOF_receiving) == 16 && CL_VOFS(_EOF_receiving, file_size) == 8 &&
                  CL_VOFS(_EOF_receiving, reserved_2) == 15 && CL_VOFS(_EOF_receiving, handle) == 16,
              "EOF_receiving");
static_assert(sizeof(_TP_request) == 16 && CL_VOFS(_TP_request, file_ID) == 2 && CL_VOFS(_TP_request, file_ptr) == 4 &&
                  CL_VOFS(_TP_request, file_size) == 8 && CL_VOFS(_TP_request, pgn) == 12 &&
                  CL_VOFS(_TP_request, service_ID) == 14 && CL_VOFS(_TP_request, allocation_mode) == 15 &&
                  CL_VOFS(_TP_request, handle) == 16,
              "TP_request");
static_assert(sizeof(_TP_achieved) == 16 && CL_VOFS(_TP_achieved, prop_cmd) == 7 &&
                  CL_VOFS(_TP_achieved, file_size) == 8 && CL_VOFS(_TP_achieved, pgn) == 12 &&
                  CL_VOFS(_TP_achieved, service_ID) == 14 && CL_VOFS(_TP_achieved, abort) == 15 &&
                  CL_VOFS(_TP_achieved, handle) == 16,
              "TP_achieved");
static_assert(sizeof(_Connection) == 16 && CL_VOFS(_Connection, partner_ID) == 2 && CL_VOFS(_Connection, bus_ID) == 3 &&
                  CL_VOFS(_Connection, address) == 4,
              "Connection");
static_assert(sizeof(_OPLoadingReq) == 16 && CL_VOFS(_OPLoadingReq, address) == 4 &&
                  CL_VOFS(_OPLoadingReq, mode) == 5 && CL_VOFS(_OPLoadingReq, OP_identifier) == 6,
              "OPLoadingReq");
static_assert(sizeof(_OPGotVersions) == 16 && CL_VOFS(_OPGotVersions, number) == 4 &&
                  CL_VOFS(_OPGotVersions, versions) == 6 && CL_VOFS(_OPGotVersions, reserved_3) == 10,
              "OPGotVersions");
static_assert(sizeof(_DISP_SetState) == 16 && CL_VOFS(_DISP_SetState, state) == 3, "DISP_SetState");
static_assert(sizeof(_TRACE_DrawCurves) == 16 && CL_VOFS(_TRACE_DrawCurves, position) == 2 &&
                  CL_VOFS(_TRACE_DrawCurves, display) == 3,
              "TRACE_DrawCurves");
static_assert(sizeof(_PDAT_request) == 16 && CL_VOFS(_PDAT_request, address) == 4 &&
                  CL_VOFS(_PDAT_request, pPData) == 10 && CL_VOFS(_PDAT_request, reserved_3) == 14,
              "PDAT_request");
static_assert(sizeof(_Iso_aux2_pref_assign) == 16 && CL_VOFS(_Iso_aux2_pref_assign, Object_ID) == 4 &&
                  CL_VOFS(_Iso_aux2_pref_assign, Input_ID) == 6 && CL_VOFS(_Iso_aux2_pref_assign, Model) == 8 &&
                  CL_VOFS(_Iso_aux2_pref_assign, Name) == 10,
              "Iso_aux2_pref_assign");
static_assert(sizeof(_WS_message) == 16 && CL_VOFS(_WS_message, Partner_Idx) == 5 && CL_VOFS(_WS_message, Type) == 6 &&
                  CL_VOFS(_WS_message, WS_command) == 8 && CL_VOFS(_WS_message, WS_data) == 9 &&
                  CL_VOFS(_WS_message, reserved_3) == 16,
              "WS_message");
static_assert(sizeof(_Prop_message) == 16 && CL_VOFS(_Prop_message, Length) == 4 &&
                  CL_VOFS(_Prop_message, Partner_Idx) == 5 && CL_VOFS(_Prop_message, Type) == 6 &&
                  CL_VOFS(_Prop_message, data) == 8 && CL_VOFS(_Prop_message, Source) == 16 &&
                  CL_VOFS(_Prop_message, Destination) == 17,
              "Prop_message");
static_assert(CL_VOFS(_Prop_message, Length) == CL_OFS(_iso_frame, dlc) &&
                  CL_VOFS(_Prop_message, Partner_Idx) == CL_OFS(_iso_frame, Entry_info) &&
                  CL_VOFS(_Prop_message, Type) == CL_OFS(_iso_frame, Entry_type) &&
                  CL_VOFS(_Prop_message, data) == CL_OFS(_iso_frame, _data),
              "Prop_message reads a received frame");
static_assert(sizeof(_Prom_Reading) == 16 && CL_VOFS(_Prom_Reading, flash_sector) == 3 &&
                  CL_VOFS(_Prom_Reading, prom_offset) == 4 && CL_VOFS(_Prom_Reading, data_length) == 6 &&
                  CL_VOFS(_Prom_Reading, ram_dest) == 8 && CL_VOFS(_Prom_Reading, wakeup_task) == 12 &&
                  CL_VOFS(_Prom_Reading, ending_event) == 13 && CL_VOFS(_Prom_Reading, resource) == 15,
              "Prom_Reading");
static_assert(sizeof(_Prom_Data) == 4, "Prom_Writing data");
static_assert(sizeof(_Prom_Writing) == 16 && CL_VOFS(_Prom_Writing, prom_offset) == 4 &&
                  CL_VOFS(_Prom_Writing, data_length) == 6 && CL_VOFS(_Prom_Writing, data) == 8 &&
                  CL_VOFS(_Prom_Writing, wakeup_task) == 12 && CL_VOFS(_Prom_Writing, success_event) == 13 &&
                  CL_VOFS(_Prom_Writing, failed_event) == 14 && CL_VOFS(_Prom_Writing, resource) == 15,
              "Prom_Writing");
static_assert(sizeof(_Flash_Erasing) == 16 && CL_VOFS(_Flash_Erasing, last_sector) == 3 &&
                  CL_VOFS(_Flash_Erasing, wakeup_task) == 12 && CL_VOFS(_Flash_Erasing, ending_event) == 13,
              "Flash_Erasing");
static_assert(sizeof(_Flash_Copying) == 16 && CL_VOFS(_Flash_Copying, dst_sector) == 3 &&
                  CL_VOFS(_Flash_Copying, flash_offset) == 4 && CL_VOFS(_Flash_Copying, data_length) == 6 &&
                  CL_VOFS(_Flash_Copying, wakeup_task) == 12 && CL_VOFS(_Flash_Copying, ending_event) == 13,
              "Flash_Copying");
static_assert(sizeof(_Iso_key_message) == 16 && CL_VOFS(_Iso_key_message, key_state1) == 3 &&
                  CL_VOFS(_Iso_key_message, HydId) == 4 && CL_VOFS(_Iso_key_message, FctIdx) == 6 &&
                  CL_VOFS(_Iso_key_message, key_state2) == 8 && CL_VOFS(_Iso_key_message, event) == 9 &&
                  CL_VOFS(_Iso_key_message, Object_ID) == 10 && CL_VOFS(_Iso_key_message, mask_Object_ID) == 12 &&
                  CL_VOFS(_Iso_key_message, key_code) == 14 && CL_VOFS(_Iso_key_message, alarm_hidden_index) == 15 &&
                  CL_VOFS(_Iso_key_message, value) == 16,
              "Iso_key_message");
static_assert(sizeof(_Iso_button_message) == 16 && CL_VOFS(_Iso_button_message, event) == 9 &&
                  CL_VOFS(_Iso_button_message, Object_ID) == 10 && CL_VOFS(_Iso_button_message, mask_Object_ID) == 12 &&
                  CL_VOFS(_Iso_button_message, button_code) == 14,
              "Iso_button_message");
static_assert(sizeof(_Iso_pointing_message) == 16 && CL_VOFS(_Iso_pointing_message, event) == 9 &&
                  CL_VOFS(_Iso_pointing_message, X_Position) == 10 && CL_VOFS(_Iso_pointing_message, Y_Position) == 12,
              "Iso_pointing_message");
static_assert(sizeof(_Iso_select_message) == 16 && CL_VOFS(_Iso_select_message, event) == 9 &&
                  CL_VOFS(_Iso_select_message, Object_ID) == 10 && CL_VOFS(_Iso_select_message, BitMask) == 12,
              "Iso_select_message");
static_assert(sizeof(_Iso_numeric_message) == 16 && CL_VOFS(_Iso_numeric_message, Object_ID) == 10 &&
                  CL_VOFS(_Iso_numeric_message, Value) == 12,
              "Iso_numeric_message");
static_assert(sizeof(_Iso_string_message) == 16 && CL_VOFS(_Iso_string_message, Object_ID) == 10 &&
                  CL_VOFS(_Iso_string_message, Mem_ID) == 12 && CL_VOFS(_Iso_string_message, Length) == 14,
              "Iso_string_message");
static_assert(sizeof(_Iso_escape_message) == 16 && CL_VOFS(_Iso_escape_message, Object_ID) == 10 &&
                  CL_VOFS(_Iso_escape_message, ErrorCode) == 12,
              "Iso_escape_message");
static_assert(sizeof(_Iso_audio_completed) == 16, "Iso_audio_completed");
static_assert(sizeof(_Iso_user_layout) == 16 && CL_VOFS(_Iso_user_layout, Object_ID) == 8 &&
                  CL_VOFS(_Iso_user_layout, Object_State) == 10 && CL_VOFS(_Iso_user_layout, Mask_Changed) == 11,
              "Iso_user_layout");
static_assert(sizeof(_Iso_aux1_status) == 16 && CL_VOFS(_Iso_aux1_status, Input_code) == 9 &&
                  CL_VOFS(_Iso_aux1_status, Analyse_Value) == 10 &&
                  CL_VOFS(_Iso_aux1_status, Transitions_Number) == 12 && CL_VOFS(_Iso_aux1_status, Input_State) == 14,
              "Iso_aux1_status");
static_assert(sizeof(_Block_update) == 16 && CL_VOFS(_Block_update, block_number_1) == 4 &&
                  CL_VOFS(_Block_update, block_event_6) == 15 && CL_VOFS(_Block_update, block_method) == 16,
              "Block_update");
static_assert(sizeof(_Audio_warning) == 16 && CL_VOFS(_Audio_warning, frequency) == 4 &&
                  CL_VOFS(_Audio_warning, on_time) == 6 && CL_VOFS(_Audio_warning, off_time) == 8,
              "Audio_warning");
static_assert(sizeof(_Alarm_data) == 16 && CL_VOFS(_Alarm_data, alarm_acknowledge) == 3 &&
                  CL_VOFS(_Alarm_data, alarm_state) == 8 && CL_VOFS(_Alarm_data, alarm_priority) == 9 &&
                  CL_VOFS(_Alarm_data, alarm_identifier) == 10 && CL_VOFS(_Alarm_data, alarm_group) == 12 &&
                  CL_VOFS(_Alarm_data, alarm_description) == 14,
              "Alarm_data");

// ------------------------------------------------------------ internal opcodes
#define CONNECTION_REQUEST 0x00u
#define CONNECTION_ACTIVE 0x01u
#define TERMINAL_CONNECTED 0x02u
#define PARTNER_CONNECTION 0x03u
#define PARTNER_LOST 0x04u
#define TERMINAL_DISCONNECTED 0x05u
#define SUSPEND_COMMUNICATION 0x06u
#define STOP_COMMUNICATION 0x07u
#define DIAG_INIT_REQUEST 0x08u
#define PDAT_INIT_REQUEST 0x09u
#define DIAG_STATE_REPORT 0x0Au
#define PART78_MSG_AVAILABLE 0x0Cu
#define APPLICATION_STATE 0x11u
#define WS_IS_NOT_COMPLETE 0x12u
#define WS_IS_COMPLETE 0x13u
#define WS_MASTER_OBJECT_POOL_OK 0x14u
#define OP_LOADING_REQUEST 0x30u
#define OBJECT_POOL_LOADED 0x31u
#define OBJECT_POOL_UPLOADED 0x32u
#define DISP_SET_STATE 0x34u
#define TP_REQUEST_TO_EMIT 0x40u
#define TP_ABORT_EMITING 0x41u
#define TP_ABORTED_EMITING 0x42u
#define TP_ACHIEVED_EMITING 0x43u
#define TP_ABORTED_RECEIVING 0x44u
#define TP_ACHIEVED_RECEIVING 0x45u
#define AUXILIARY2_ASSIGN_EVENT 0x50u
#define TRACE_DRAW_CURVES 0x60u

// Transport service identifiers and allocation modes
#define TP_SERVICE_UNDEFINED 0xFEu
#define TP_SERVICE_OBJECT_POOL 0xFDu
#define TP_STATIC_FILE_EMITTING 0u
#define TP_FREE_DYNAMIC_FILE 1u

// ------------------------------------------------------------ application opcodes
#define SOFTKEY_EVENT 0x00u
#define AUXILIARY_INPUT_EVENT 0x01u
#define BUTTON_EVENT 0x02u
#define POINTING_EVENT 0x03u
#define SELECT_EVENT 0x04u
#define NUMERIC_VALUE 0x05u
#define STRING_VALUE 0x06u
#define VT_ESCAPE 0x07u
#define AUDIO_COMPLETED 0x08u
#define USER_LAYOUT_EVENT 0x09u
#define PROM_READ_VALUE 0x20u
#define PROM_WRITE_VALUE 0x21u
#define PROM_READ_TABLE 0x22u
#define PROM_WRITE_TABLE 0x23u
#define PROM_ERASE_SECTORS 0x24u
#define PROM_LOCK_MEMORY_ACCESS 0x25u
#define PROM_UNLOCK_MEMORY_ACCESS 0x26u
#define PROM_COPY_SECTOR 0x27u
#define BLOCK_UPDATE 0x30u
#define AUDIO_WARNING 0x31u
#define ALARM_DATA 0x3Au
#define USER_APP_MESSAGE_START 0x40u
#define USER_APP_MESSAGE_END 0x6Fu
#define WS_MESSAGE 0x70u

// Key states (key_state1 / key_state2)
#define KEY_RELEASED 0u
#define KEY_BEGIN 1u
#define KEY_HOLD 2u
#define KEY_OPPOSITE 0xAAu

// ------------------------------------------------------------ frame classes (Entry_type)
#define CL_ISO_UNKNOW_TYPE 0u
#define CL_ISO_ADDRESS_CLAIM 1u
#define CL_STANDARD_CAN_MESSAGE 2u
#define CL_EXTENDED_CAN_MESSAGE 3u
#define CL_ISO_ACK_MESSAGE 4u
#define CL_ISO_PROPRIETARY_A 10u
#define CL_ISO_PROPRIETARY_A_GLOBAL 11u
#define CL_ISO_PROPRIETARY_A_DIAG 12u
#define CL_ISO_PROPRIETARY_A_WS 13u
#define CL_ISO_PROPRIETARY_B 14u
#define CL_ISO_KEY 100u
#define CL_ISO_BUTTON 101u
#define CL_ISO_SELECT_EVENT 102u
#define CL_ISO_NUMERIC_VALUE 103u
#define CL_ISO_STRING_VALUE 104u
#define CL_ISO_VT_ESCAPE 105u

// ------------------------------------------------------------ partner types
#define PARTNER_WORKING_SET_MASTER 1u
#define PARTNER_WORKING_SET_MEMBER 2u
#define PARTNER_VT 3u
#define PARTNER_FRIEND 4u
#define PARTNER_CONFIG 5u
#define PARTNER_TASK_MANAGER 6u
#define PARTNER_FILE_SERVER 7u
#define PARTNER_DIAGNOSTIC 8u
#define PARTNER_THIRD_PARTY_ECU 9u
#define PARTNER_STATIC 0xFEu
#define PARTNER_NOT_USED 0xFFu
#define NO_PARTNER 255u

// ------------------------------------------------------------ mailboxes
// Kernel mailbox, event bit raised in the receiving task, ready bit in
// CL_Services.BasicServices.
#define BRIDGE_MAILBOX 1u
#define ADRMG_MAILBOX 2u
#define PROC_MAILBOX 3u
#define HW_MAILBOX 4u
#define DIAG_MAILBOX 5u
#define TPMG_MAILBOX 6u
#define PROM_MAILBOX 7u
#define DISP_MAILBOX 8u
#define PDAT_MAILBOX 9u
#define MEAS_MAILBOX 10u
#define USER_FIRST_MAILBOX 12u // 12..18: the application's own tasks
#define USER_LAST_MAILBOX 18u

#define BRIDGE_MAILBOX_EVENT 0x0008u
#define ADRMG_MAILBOX_EVENT 0x0004u
#define PROC_MAILBOX_EVENT 0x0002u
#define HW_MAILBOX_EVENT 0x0001u
#define DIAG_MAILBOX_EVENT 0x0002u
#define TPMG_MAILBOX_EVENT 0x0002u
#define PROM_MAILBOX_EVENT 0x0001u
#define DISP_MAILBOX_EVENT 0x0004u
#define PDAT_MAILBOX_EVENT 0x0002u
#define MEAS_MAILBOX_EVENT 0x0001u

// Ready bits: SERVICE_*_READY in CL_Service.h.

// Result of a send operation when the service is not ready (the caller keeps the block).
#define CL_SEND_NOT_READY 255u

// ------------------------------------------------------------ working-set commands
// PROPRIETARY A (PGN 0xEF00) addressed to this ECU; the first data byte is the command.
#define CL_PROPRIETARY_A_PGN ISOBUS_PGN_PROPRIETARY_A
// Virtual terminal to ECU (PGN 0xE600); also carries auxiliary input status.
#define CL_VT_TO_ECU_PGN ISOBUS_PGN_VT_TO_ECU
#define WS_CMD_PROFILE_ID 0xC0u
#define WS_CMD_PROFILE_ID_REQUEST 0xC1u
#define WS_CMD_HARDWARE_DATA 0xC2u
#define WS_CMD_CONFIGURATION 0xC3u
#define WS_CMD_SHARED_DATA_MASTER 0xC4u
#define WS_CMD_SHARED_DATA_MEMBER 0xC5u
#define WS_CMD_COMPONENT_INFO 0xC6u
#define WS_CMD_COMPONENT_INFO_REQUEST 0xC7u
#define WS_CMD_PIN_VALUES_FILE 0xC8u
#define WS_CMD_PIN_VALUES_REQUEST 0xC9u
#define WS_CMD_WS_FAULTS_FILE 0xCAu
#define WS_CMD_WS_FAULTS_REQUEST 0xCBu
#define WS_CMD_FOREIGN_ECU_DATA 0xCCu
#define WS_CMD_SHARED_DATA_MEMBER_2 0xCDu
#define WS_CMD_OUTPUT_STATES 0xE0u
#define WS_CMD_PWM_OUTPUTS 0xE1u
#define WS_CMD_IGNORED 0xE5u
#define WS_CMD_STATIC_INPUTS 0xE8u
#define WS_CMD_DIGITAL_INPUTS 0xE9u
#define WS_CMD_ANALOG_INPUTS 0xEAu
#define WS_CMD_DISTANCE_VALUES 0xEBu
#define WS_CMD_EXTERNAL_ALARMS 0xEDu
#define WS_CMD_NEW_CONFIGURATION 0xFFu
#define MEAS_CMD_FIRST 0xA0u // measurement protocol (diagnostic partner)
#define MEAS_CMD_LAST 0xB2u
#define DIAG_CONFIG_CMD_LIMIT 0xE0u // below: configuration commands from a configuration partner

// True when `cmd` lies in one of the working-set command ranges
// (0xC0-0xCD, 0xE0-0xEE, 0xF8-0xFF; 0xCD is a member's shared-data request).
static inline bool CL_IsWorkingSetCommand(uint8_t cmd) {
  return (cmd >= 0xC0u && cmd <= 0xCDu) || (cmd >= 0xE0u && cmd <= 0xEEu) || cmd >= 0xF8u;
}
// True for the partner types that exchange working-set commands (1, 2, 4, 9).
static inline bool CL_IsWorkingSetPartnerType(uint8_t type) {
  return type == PARTNER_WORKING_SET_MASTER || type == PARTNER_WORKING_SET_MEMBER || type == PARTNER_FRIEND ||
         type == PARTNER_THIRD_PARTY_ECU;
}

// ------------------------------------------------------------ send operations
// Each posts `block` to its service's mailbox when the service's ready bit
// is set and returns the kernel's post result (0 posted); otherwise prints
// the service's not-ready line with the caller's address, posts nothing and
// returns 255: the block stays with the caller.
uint8_t BRIDGE_SendMesgToTask(uint8_t* block);
uint8_t ADRMG_SendMesgToTask(uint8_t* block);
// Blocks posted to the address manager's mailbox and not taken yet (the
// task lock around each change; kept by the bridge, which reads it, and
// counted by ADRMG_SendMesgToTask and the address manager's take): while
// the task is held (a parameter-block write at its claim) the bridge stops
// routing other nodes' claims and requests to it beyond
// BRIDGE_ADRMG_FRAMES_HELD, so that a flood of them never takes the message
// pool.
extern uint16_t BRIDGE_AdrmgMailboxHeld;
uint8_t PROC_SendMesgToTask(uint8_t* block);
uint8_t HW_SendMesgToTask(uint8_t* block);
uint8_t DIAG_SendMesgToTask(uint8_t* block);
uint8_t TPMG_SendMesgToTask(uint8_t* block);
uint8_t PROM_SendMesgToTask(uint8_t* block);
uint8_t DISP_SendMesgToTask(uint8_t* block);
uint8_t PDAT_SendMesgToTask(uint8_t* block);
uint8_t MEAS_SendMesgToTask(uint8_t* block);

// The common step of every send operation: ready bit test, then the kernel
// post (mailbox, no wait); `caller` is printed in the not-ready line (no line
// when `not_ready_text` is null). A null block is refused (K_ERROR).
uint8_t CL_PostToService(uint8_t mailbox, uint32_t ready_bit, uint8_t* block, const char* not_ready_text,
                         uint32_t caller);

// Second environment word of the fault raised when an external frame
// cannot be posted: PDU specific | PDU format << 8 | data byte 0 << 16 |
// data byte 1 << 24.
uint32_t CL_ExtFrameFaultWord(const uint8_t* block);

// Copies a filled external frame (msg_type 0) into a pool block and posts it
// to the bridge: 1 posted, 0 not (null, not an external frame, pool empty,
// post refused). The caller's buffer is never kept.
uint8_t PROC_SendToBridge(uint8_t* frame);
// Posts an internal notice to the process task; connection opcodes (2-5)
// carry partner, address and bus, other opcodes partner 255, address 254, bus 0.
void PROC_SendSimpleInternalMessage(uint8_t opcode, uint8_t partner, uint8_t address, uint8_t bus);
// Hands a block to the hardware task; on failure releases it and raises
// Fault__Msg_AppToHardwareError. Returns the post result.
uint8_t PROC_RedirectMessageToHardware(uint8_t* block);
