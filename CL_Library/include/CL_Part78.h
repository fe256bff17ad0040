// Tractor data service: the data model its readers use (containers of the
// tracked PGNs, the ages of the speed signals, the source statuses, the
// layouts of the speed messages) and the look-ups by PGN. Readers take
// kernel resource 11 around each read (PART78_LockDataArea /
// PART78_UnlockDataArea, CL_ProcessDeps.h).
#pragma once

#include <stdint.h>

#define PART78_CONTAINERS 32u
#define PART78_PGN_WHEEL_SPEED 0xFE48u     // wheel-based speed and distance
#define PART78_PGN_GROUND_SPEED 0xFE49u    // ground-based speed and distance
#define PART78_SPEED_NOT_AVAILABLE 0xFB00u // this and above: no valid speed
#define PART78_AGE_NONE 255u

typedef struct {
  uint32_t pgn;        // 0 free
  uint8_t access;      // 0 free, 1 received, 2 transmitted, 3 catch-all
  uint8_t age;         // 100 ms steps, 255 never
  uint8_t repeat_time; // 100 ms steps
  uint8_t default_time;
  int8_t bus_id;
  uint8_t source;
  uint8_t data[8];
} PART78_Data;
static_assert(sizeof(PART78_Data) == 20, "a container is 20 bytes");

typedef struct {
  uint8_t GroundSpeed, GroundDistance, GroundDirection, WheelSpeed, WheelDistance, WheelDirection, VehicleSpeed,
      NmeaSpeed;
} PART78_DetailedAge; // 100 ms steps, 255 none

typedef struct {
  uint8_t ground, wheel, vehicle, nmea_speed; // 0 none, 1 one source, 2 several for 10 s
} PART78_SpeedStatus;
typedef struct {
  uint8_t ground, wheel;
} PART78_DirectionStatus;

// Layouts of the speed messages in a container's data (little-endian).
typedef struct __attribute__((packed)) {
  uint16_t speed; // mm/s
  uint16_t lsw_distance, msw_distance;
  uint8_t reserved_1;
  uint8_t machine_direction : 2; // bit value 2: not available or error; bit value 1 clear: reverse
  uint8_t reserved_2 : 6;
} GroundSpeed_data;
typedef struct __attribute__((packed)) {
  uint16_t speed; // mm/s
  uint16_t lsw_distance, msw_distance;
  uint8_t maximum_time;
  uint8_t machine_direction : 2;
  uint8_t key_switch : 2;
  uint8_t start_stop : 2;
  uint8_t operator_direction : 2;
} WheelSpeed_data;
static_assert(sizeof(GroundSpeed_data) == 8 && sizeof(WheelSpeed_data) == 8, "speed messages are 8 bytes");

extern PART78_Data PART78_Container[PART78_CONTAINERS];
extern PART78_DetailedAge PART78_DataAge;
extern PART78_SpeedStatus PART78_SpeedData;
extern PART78_DirectionStatus PART78_DirectionData;

// The data of the receive container of the PGN (else the transmit one), null when not tracked.
uint8_t* PART78_GetDataPointerByPGN(uint32_t pgn);
uint8_t* PART78_GetReference_WheelBasedSpeedAndDistance(void);
uint8_t* PART78_GetReference_GroundBasedSpeedAndDistance(void);
// Age in ms of the PGN's container, 0xFFFF when not tracked or too old.
uint16_t PART78_GetDataAgeByPGN(uint32_t pgn);
