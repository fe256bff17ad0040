// Distance sensors of the runtime: up to five ultrasonic sensors (0..4),
// each a trigger function (identifier 507 + n) and an echo function (507 + n
// with the input type 0x200) of the function configuration. The sensors
// whose pins are this ECU's are set up on the distance driver; new values go
// to the application here or, when the echo function belongs to another
// working-set member, to that member in a distance message (0xEB).
// DC_LocalIndex: for each local driver channel, the echo function's location
// in bits 13-15, the trigger function's in bits 9-11, the sensor number in
// bits 0-7 (0xFFFF unused).
#pragma once

#include <stdint.h>

#include "CL_Hard.h"

#define DC_SENSORS 5u
#define DC_UNUSED 0xFFFFu
#define DC_EXTEND_PERIOD 0x0040u // trigger InvId1: no double cycle
#define DC_ECHO_POLARITY 0x0800u // echo PortDef1: driver mode 6 instead of 5
#define DC_DRIVER_TYPE 0x1000u   // echo PortDef1: contact configuration 5 instead of 7
#define DC_BOARD_ERROR 176u      // a driver channel could not be set up
#define DC_BOARD_ERROR_DETAIL 45995u

extern uint16_t DC_TrigFctIndex[DC_SENSORS];
extern uint16_t DC_SensorFctIndex[DC_SENSORS];
extern int32_t DC_curState[DC_SENSORS];
extern uint16_t DC_LocalIndex[DC_SENSORS];
extern uint8_t DC_InitIsRequired;

void DC_InitializeVariables(void);
uint8_t DC_CreateConfiguration(uint8_t source, FunctionConfig* table, uint16_t count, uint8_t create_default);
void DC_ScanConfiguration(uint8_t source, const FunctionConfig* table, uint16_t count);
int32_t DC_ConfigureHardware(void);
void DC_ActiveLocalDistanceControl(void);
void DC_SetDistanceControl(uint8_t instance, uint8_t channel, uint8_t on);
// The echo (input) function of sensor 0..4 as the scan found it, null when
// the sensor has none.
const FunctionConfig* DC_SensorFunction(uint8_t sensor);
// 0 when handed to the bridge, else the failing condition.
uint8_t DC_SendInputValuesMessage(uint8_t instance, uint8_t sensor, int32_t value);
void DC_WriteInputFromWS(const uint8_t* data, uint8_t partner);
uint8_t DC_IsDistanceControlRequired(void);
// Hands the new values of the local driver channels in DC_EmitEvent on
// (the bridge task, through the hardware room's registered hooks).
void DC_EmitValueToPartner(void);
