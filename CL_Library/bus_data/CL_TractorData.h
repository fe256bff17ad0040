// Tractor data service: the latest value, age, sender and bus of every
// tractor and machine message the application tracks, in 32 fixed
// containers (index 31 catches frames of valid PGNs nobody defined), the
// messages the application sends once or periodically, and the speed and
// direction signals with their own ages and a count of the nodes that send
// each of them (one source, or a conflict of several for 10 s).
// Readers take kernel resource 11 (PART78_LockDataArea) around every read.
#pragma once

#include <stdint.h>

#include "isobus_names.h"
#include "CL_BridgeHooks.h" // what the bridge calls of this module

#define PART78_RESOURCE 11u
#define PART78_MAX_CONTAINERS 32u
#define PART78_CATCH_ALL 31u

// Container access.
#define PART78_FREE 0u
#define PART78_RECEIVE_DATA 1u
#define PART78_SEND_DATA 2u
#define PART78_UNDEFINED_DATA 3u // the catch-all container

#define PART78_ALL_BUSES 255

// The data length of every tractor and machine message (and of the
// repetition-rate request) the service takes.
#define PART78_FRAME_LENGTH 8u

// A speed of this value or above is not available (error or no data).
#define PART78_SPEED_NOT_AVAILABLE 0xFB00u

typedef struct {
  uint32_t pgn;        // 0 when free; destination-specific PGNs without their destination
  uint8_t access;      // PART78_FREE .. PART78_UNDEFINED_DATA
  uint8_t age;         // 100 ms steps, 255 never / saturated
  uint8_t repeat_time; // transmit period in 100 ms steps, 0 on demand only
  uint8_t default_time;
  int8_t bus_id;  // 0, 1, 2 or -1 (255) every bus
  uint8_t source; // sender's address, 254 none
  uint8_t data[8];
} PART78_Data;
static_assert(sizeof(PART78_Data) == 20, "PART78_Data is 20 bytes");

// Ages in 100 ms steps of the speed signals (255 none).
typedef struct {
  uint8_t GroundSpeed, GroundDistance, GroundDirection;
  uint8_t WheelSpeed, WheelDistance, WheelDirection;
  uint8_t VehicleSpeed, NmeaSpeed;
} PART78_DetailedAge;

// The nodes that send one signal.
typedef struct {
  uint8_t sources;      // 0..3
  uint8_t conflict_age; // 100 ms steps, at most 100
  uint8_t address[3];
  uint8_t data_age[3]; // 100 ms steps
} PART78_DataStatus;
static_assert(sizeof(PART78_DataStatus) == 8, "PART78_DataStatus is 8 bytes");

// 0 no source, 1 one source (or several for less than 10 s), 2 several for 10 s or more.
typedef struct {
  uint8_t ground, wheel, vehicle, nmea_speed;
} PART78_SpeedStatus;
typedef struct {
  uint8_t ground, wheel;
} PART78_DirectionStatus;

// Message layouts of the container data (little-endian, bit fields from bit 0).
typedef struct __attribute__((packed)) {
  uint16_t speed;
  uint16_t lsw_distance, msw_distance;
  uint8_t reserved_1;
  uint8_t machine_direction : 2, reserved_2 : 6;
} GroundSpeed_data;
typedef struct __attribute__((packed)) {
  uint16_t speed;
  uint16_t lsw_distance, msw_distance;
  uint8_t maximum_time;
  uint8_t machine_direction : 2, key_switch : 2, start_stop : 2, operator_direction : 2;
} WheelSpeed_data;
typedef struct __attribute__((packed)) {
  uint16_t compass_bearing, speed, pitch, altitude;
} VDS_data;
typedef struct __attribute__((packed)) {
  uint8_t sid;
  uint8_t cog_reference : 2, reserved_1 : 6;
  uint16_t course_over_ground;
  uint16_t speed_over_ground;
  uint16_t reserved_2;
} COG_SOG_data;
// PTO output shaft (ISO 11783-7): byte 4 bits 0-1 engagement request
// status, 2-3 economy mode, 4-5 mode, 6-7 engagement; byte 5 bit 0
// reserved, 1-3 shaft speed limit status, 4-5 economy mode request status,
// 6-7 mode request status; byte 6 bits 0-5 exit/reason code.
typedef struct __attribute__((packed)) {
  uint16_t speed, speed_set_point;
  uint8_t engagement_request_status : 2, economy__mode : 2, mode : 2, engagement : 2;
  uint8_t reserved_1 : 1, shaft_speed_limit_status : 3, economy_mode_request_status : 2, mode_request_status : 2;
  uint8_t exit_reason_code : 6, reserved_2 : 2;
  uint8_t reserved_3;
} OutputShaft_data;
static_assert(sizeof(OutputShaft_data) == 8, "an output shaft message is 8 bytes");
typedef struct __attribute__((packed)) {
  uint8_t data[8];
} TractorFacilities_data;
// Hitch and PTO commands (ISO 11783-7): byte 6 bits 4-5 rear and 6-7
// front PTO engagement; byte 7 bits 0-1 rear and 2-3 front economy mode,
// 4-5 rear and 6-7 front PTO mode.
typedef struct __attribute__((packed)) {
  uint8_t front_hitch_position, rear_hitch_position;
  uint16_t front_pto_speed, rear_pto_speed;
  uint8_t reserved_1 : 4, rear_pto_engagement : 2, front_pto_engagement : 2;
  uint8_t rear_pto_economy : 2, front_pto_economy : 2, rear_pto_mode : 2, front_pto_mode : 2;
} HitchAndPTOCommands_data;
static_assert(sizeof(HitchAndPTOCommands_data) == 8, "a hitch and PTO command is 8 bytes");

extern PART78_Data PART78_Container[PART78_MAX_CONTAINERS];
extern uint32_t PART78_NewMessage;
extern PART78_DetailedAge PART78_DataAge;
extern PART78_DataStatus PART78_GroundSpeedTracking, PART78_WheelSpeedTracking, PART78_VehicleSpeedTracking,
    PART78_NmeaSpeedTracking, PART78_GroundDirectionTracking, PART78_WheelDirectionTracking;
extern PART78_SpeedStatus PART78_SpeedData;
extern PART78_DirectionStatus PART78_DirectionData;

void PART78_InitializeData(void);
// Container index; -1 PGN not tracked by the service, -2 no container left.
int8_t PART78_DefinePGN(uint32_t p_PGN, uint8_t p_Access, uint16_t p_Time, uint8_t p_Bus);
uint8_t PART78_CheckValidPGN(uint32_t pgn); // 1 global, 2 destination-specific, 0 not tracked
int8_t PART78_SearchContainer(uint32_t pgn, uint8_t access);
int8_t PART78_SearchContainerWithBus(uint32_t pgn, uint8_t access, uint8_t bus);
uint8_t* PART78_GetDataPointerByPGN(uint32_t pgn);
uint8_t* PART78_GetDataPointerByIndex(uint8_t index);
uint32_t PART78_GetPGN(uint8_t index);
uint16_t PART78_GetDataAgeByPGN(uint32_t pgn); // ms, 0xFFFF none
uint8_t* PART78_GetReference_TractorFacilityResponse(void);
uint8_t* PART78_GetReference_RearPTOOutput(void);
uint8_t* PART78_GetReference_FrontPTOOutput(void);
uint8_t* PART78_GetReference_WheelBasedSpeedAndDistance(void);
uint8_t* PART78_GetReference_GroundBasedSpeedAndDistance(void);
uint8_t* PART78_GetReference_Vehicle_Direction_Speed(void);
uint32_t PART78_GetReceivedMessageEvents(void);
void PART78_ResetReceivedMessageEvent(uint8_t index);
int8_t PART78_SendMessageByIndex(uint8_t index);
int8_t PART78_SendMessageByPGN(uint32_t pgn);
int8_t PART78_Send_HitchAndPTOCommands(void);
int8_t PART78_Send_FrontPTOOutput(void);
int8_t PART78_Send_GroundBasedSpeedAndDistance(void);
uint8_t PART78_SendToBridge(uint8_t bus, uint32_t pgn, const uint8_t* data, uint32_t caller);
void PART78_UpdateDataAge(void);
// Resource 11 with the given wait (0 unbounded): 0 obtained, else the kernel's refusal.
uint8_t PART78_LockDataArea(uint16_t wait);
void PART78_UnlockDataArea(void);
void PART78_UpdateGroundSpeedSource(uint8_t address);
void PART78_UpdateWheelSpeedSource(uint8_t address);
void PART78_UpdateVehicleSpeedSource(uint8_t address);
void PART78_UpdateSpeedOverGroundSource(uint8_t address);
void PART78_UpdateGroundDirectionSource(uint8_t address);
void PART78_UpdateWheelDirectionSource(uint8_t address);
void PART78_UpdateDataStatusAge(void);

// ------------------------------------------------------------ registered with the bridge
// Registers the tractor data's hooks with the rooms below (CL_RegisterRoomHooks).
void PART78_RegisterHooks(void);
// A received frame block: 1 consumed (and released), 0 it goes on.
uint8_t PART78_DecodeMessage(uint8_t* block);
