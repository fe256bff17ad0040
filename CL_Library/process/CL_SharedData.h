// Shared data areas: a region of the working-set master's non-volatile
// memory (serial flash or FRAM) that a working-set member fills with a copy
// of a region of its own non-volatile memory, or an object pool that a
// member (a satellite) hands to the master. Each side describes the area in
// its own table entry (SDA_RegisterDataArea): the member's `address` is
// where its data lie, the master's where they are stored. The member drives
// the exchange (SDA_StartDataAreaUpdate): it asks the master to erase the
// area, writes the data in chunks of at most 4096 bytes, compares the CRC-32
// signature the master computes over what it stored with its own, and asks
// the master to apply the new data; the master executes each request with
// its PROM service and answers with state messages. The application's hook
// UI_ProcessPartnerDataAreaEvent accepts each request on the master and
// hears every answer on the member.
//
// Messages: PROPRIETARY A to the partner, [0xC4 master to member / 0xCD
// member to master (0xC5 taken like 0xCD), command, area id 1..15 or 255
// (the object pool), 0xFF, parameter uint32 little-endian]; the write
// request [0xCD, 0x03, area, 0xFF, offset, length, data] goes by transport
// protocol. A write request whose data are shorter than its length field,
// or longer than 4096 bytes, or beyond the area is refused.
//
// Everything runs in the process task (messages, its cyclic timer, the
// PROM completion events 0x10 and 0x20); the table is not locked.
#pragma once

#include <stdint.h>

#define SDA_AREA_MAX 8u
#define SDA_NO_AREA 255u
#define SDA_POOL_AREA 255u // area id of the object pool
#define SDA_CHUNK 4096u
#define SDA_MASTER_TO_MEMBER 0xC4u
#define SDA_MEMBER_TO_MASTER 0xCDu
#define SDA_MEMBER_TO_MASTER_2 0xC5u

// Events of SDA_ProcessDataExchange.
#define SDA_MESSAGE_EVENT 1u
#define SDA_TIMER_EVENT 2u
#define SDA_PROM_FAILED_EVENT 3u
#define SDA_PROM_SUCCESSED_EVENT 4u

// Area states.
enum eCmdState : uint8_t {
  SDA_CMD_IDLE_STATE = 0,
  SDA_CMD_POOL_UPDATE = 1,
  SDA_CMD_ERASE_AREA = 2,
  SDA_CMD_WRITE_DATA = 3,
  SDA_CMD_GET_SIGNATURE = 4,
  SDA_CMD_CHECK_DATA = 5,
  SDA_CMD_DATA_TIMEOUT = 6,
  SDA_CMD_DATA_FAILED = 7,
  SDA_CMD_DATA_SUCCESS = 8,
};

// Steps still to run on the requesting side (command_counter).
#define SDA_UPDATE_POOL 0x08u
#define SDA_ERASE_AREA 0x10u
#define SDA_WRITE_DATA 0x20u
#define SDA_CHECK_DATA 0x40u
#define SDA_APPLY_DATA 0x80u

// Commands (byte 1).
#define SDA_ERASE_REQUEST 0x01u
#define SDA_ERASE_STATE 0x02u
#define SDA_WRITE_REQUEST 0x03u
#define SDA_WRITE_STATE 0x04u
#define SDA_SIGNATURE_REQUEST 0x05u
#define SDA_CHECKING_STATE 0x06u
#define SDA_SEND_SIGNATURE 0x07u
#define SDA_APPLY_DATA_REQUEST 0x08u
#define SDA_APPLY_DATA_RESPONSE 0x09u
#define SDA_UPDATE_OP_REQUEST 0xFDu
#define SDA_UPDATE_OP_STATE 0xFEu
#define SDA_REQUEST_OP_VERSION 0xFFu
#define SDA_SEND_OP_VERSION 0xFFu

// States in answers.
#define SDA_ANSWER_UNDER_WAY 1
#define SDA_ANSWER_DONE 0
#define SDA_ANSWER_REFUSED (-1)
#define SDA_ANSWER_BUSY (-2)
#define SDA_ANSWER_TIMEOUT (-3)
#define SDA_ANSWER_STORAGE (-4)
#define SDA_ANSWER_UNKNOWN_AREA (-5)

// Operations told to the application's hook.
#define SDA_HOOK_SIGNATURE_REQUEST 3u
#define SDA_HOOK_ERASE_REQUEST 6u
#define SDA_HOOK_WRITE_REQUEST 7u
#define SDA_HOOK_APPLY_REQUEST 8u
#define SDA_HOOK_POOL_VERSION 129u
#define SDA_HOOK_SIGNATURE 131u
#define SDA_HOOK_SIGNATURE_CHECKED 132u
#define SDA_HOOK_ERASE_STATE 134u
#define SDA_HOOK_WRITE_STATE 135u
#define SDA_HOOK_APPLY_RESPONSE 136u

// Time supervision (ms).
#define SDA_ERASE_MS_PER_64K 3500u
#define SDA_WRITE_TIMEOUT_MS 3000u
#define SDA_POOL_TIMEOUT_MS 3000u
#define SDA_REPEAT_WINDOW_MS 200u

typedef struct {
  uint8_t partner_id;
  uint8_t area_id; // 255: the object pool
  uint8_t state;   // eCmdState
  uint8_t command_counter;
  uint32_t address; // 0x0C000000..0x0FFFFFFF serial flash (sector in bits 16-23), 0xFF000000.. FRAM
  uint32_t max_length, offset, length;
  uint32_t signature;
  uint32_t time_ref;
  uint16_t mem_handle;
  uint16_t success_event, failed_event;
  uint8_t task_slot; // 255: none
  uint8_t pool_state;
  char pool_name[8];
  uint32_t pool_length, pool_version, pool_time_ref;
  uint8_t last_cmd_emit, last_cmd_received;
} SDA_DataArea;

extern SDA_DataArea SDA_CommonArea[SDA_AREA_MAX];
extern uint8_t SDA_NumOfDataArea;
extern uint8_t SDA_ExternalDataSource;  // partner whose pool is announced (255 or 0: none)
extern uint8_t SDA_ReceiveExternalData; // 1 once accepted

// ---- registration and start (the application's part)
// An area of this computer for `partner` (the master's index on a member,
// a member's on the master): its index, 255 when the table is full, the
// area id or the address is invalid or the pair is there already. `task`
// (255 none) hears `success_event` or `failed_event` when the requested
// steps end.
uint8_t SDA_RegisterDataArea(uint8_t partner, uint8_t area_id, uint32_t address, uint32_t max_length, uint8_t task,
                             uint16_t success_event, uint16_t failed_event);
// Sets the steps (SDA_ERASE_AREA | ...) and the length of the next
// operation of a member's area and starts it: 1 when a request went out.
uint8_t SDA_StartDataAreaUpdate(uint8_t index, uint8_t steps, uint32_t length);

// ---- the process task's entry
uint8_t SDA_ProcessDataExchange(uint8_t event, uint8_t partner, uint16_t handle, uint8_t* block);
uint8_t SDA_ExecuteCommand(uint8_t index);

// ---- requests (member to master) and answers (master to member)
uint8_t SDA_RequestDataErasing(uint8_t index, uint32_t length);
uint8_t SDA_RequestDataWriting(uint8_t index, uint32_t offset, uint32_t length, uint32_t source);
uint8_t SDA_RequestDataAreaSignature(uint8_t index, uint32_t length);
uint8_t SDA_RequestNewDataApplying(uint8_t index);
uint8_t SDA_RequestOPUpdating(uint32_t length);
uint8_t SDA_SendDataErasingState(uint8_t partner, uint8_t area, int32_t state);
uint8_t SDA_SendDataWritingState(uint8_t partner, uint8_t area, int32_t state);
uint8_t SDA_SendDataCheckingState(uint8_t partner, uint8_t area, int32_t state);
uint8_t SDA_SendDataApplyingResponse(uint8_t partner, uint8_t area, int32_t state);
uint8_t SDA_SendDataAreaSignature(uint8_t partner, uint8_t area, uint32_t value);
uint8_t SDA_SendOPUpdatingState(uint8_t partner, int32_t state);
uint8_t SDA_SendOPVersion(uint8_t partner, uint32_t value);
// 1 when sent (one frame, or a transport file above 4 parameter bytes).
uint8_t SDA_SendDataAreaMessage(uint8_t partner, uint8_t byte0, uint8_t command, uint8_t area, const uint8_t* data,
                                uint16_t length);

// ---- searches: an area index or 255
uint8_t SDA_SearchDataArea(uint8_t partner, uint8_t area);
uint8_t SDA_SearchDataAreaByPartner(uint8_t partner, uint8_t area);
uint8_t SDA_SearchDataAreaOperation(void);
uint8_t SDA_SearchObjectPoolTransfer(void);

// ---- an object pool sent to this computer by a member
// 0 accepted, 1 announced (asked again later), -1 refused.
int8_t SDA_ExternalPoolUpdatingRequest(uint8_t partner);
uint8_t SDA_CheckIfObjectPoolUpdatingIsGranted(uint8_t index);
void SDA_ExternalPoolUpdatingState(uint8_t partner, uint8_t state);
uint8_t SDA_GetExternalTransferSource(void);
// A member's data reception asked for (1), and its start.
uint8_t SDA_CheckIfDataReceptionIsRequested(void);
void SDA_ValidateDataReception(void);
// The pool being transferred (else the external source's): its label (7
// characters and a terminator) and its progress in percent (255 unknown); 1
// when a transfer is known.
uint8_t SDA_GetCurrentOPTransferInformation(char* label, uint8_t* percent);

// The application's hook (partner, area id, operation, datum): 1 accepts.
// The library's default accepts nothing.
uint8_t UI_ProcessPartnerDataAreaEvent(uint8_t partner, uint8_t area, uint8_t operation, int32_t data);
