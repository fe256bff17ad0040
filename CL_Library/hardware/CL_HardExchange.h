// Working-set I/O exchange of the hardware layer (CL_HardExchange.cpp): the
// PROPRIETARY A commands between the master and its I/O-module members
// (profile identifier 0xC0/0xC1, configuration request and file 0xC3,
// data-exchange items 0xC2, output frames 0xE0/0xE1, input frames
// 0xE8/0xE9/0xEA), the member's configuration state machine and the
// master's topology check.
#pragma once

#include <stdint.h>

#include "CL_Hard.h"

// Data-exchange item: byte 1 = operation << 6 | format.
#define HW_OP_EMIT_DATA 0u
#define HW_OP_READING_REQUEST 1u
#define HW_OP_MODIFICATION_REQUEST 2u
#define HW_OP_EMIT_ERROR 3u
#define HW_REPETITION_DEFINITION_DATA_FORMAT 0u
#define HW_ERROR_INFORMATION_DATA_FORMAT 1u
#define HW_BOOLEAN_DATA_FORMAT 2u
#define HW_UNSIGNED_8_BITS_DATA_FORMAT 3u
#define HW_UNSIGNED_16_BITS_DATA_FORMAT 4u
#define HW_SIGNED_32_BITS_DATA_FORMAT 5u
#define HW_UNSIGNED_32_BITS_DATA_FORMAT 6u
#define HW_SINGLE_FLOATING_POINT_DATA_FORMAT 7u
#define HW_STRING_DATA_FORMAT 8u
#define HW_FORMAT_INVERT 0x80u // boolean: send the inverted value
#define HW_DATA_MASK_SCALING_VALUE 65u
#define HW_DATA_MASK_OFFSET_VALUES 66u
#define HW_APPLICATION_IDENTIFIER 0x8000u

// Member configuration states (HW_ExtFunctionState).
#define HW_EXT_NONE 255u
#define HW_EXT_IDLE 0u
#define HW_EXT_READING 1u
#define HW_EXT_STORED_VALID 2u
#define HW_EXT_NOTHING_STORED 3u
#define HW_EXT_ID_RECEIVED 4u
#define HW_EXT_REQUESTED 5u
#define HW_EXT_RECEIVED 6u
#define HW_EXT_INITIALISED 7u

#define HW_EXT_CONFIG_VERSION 2u
#define HW_EXT_CONFIG_SIZE 7752u
#define HW_EXT_CONFIG_LENGTH 7746u // bytes under the CRC, from offset 4
#define HW_EXT_CONFIG_RECORD 8192u // one record of the member's configuration ring
#define HW_EXT_RING_OFFSET 1840u   // ring definition in FRAM
#define HW_EXT_RING_FIRST_SECTOR 115u
#define HW_EXT_RING_SECTORS 2u
#define HW_CONFIG_ID_ADDRESS 0xFF000200u
// A profile identifier of 0 names no configuration (a master whose
// configuration no tool has identified): a member never takes its stored
// file for it and asks for the file at every start.
#define HW_NO_CONFIG_ID 0u
#define HW_PROFILE_REQUEST_MS 1000u
#define HW_CONFIG_REQUEST_MS 3000u
#define HW_NEW_CONFIG_RESTART_MS 2000u
#define HW_RUNTIME_VERSION_BYTES                                                                                       \
  { 1u, 29u, 29u }

typedef struct ExtConfigSt { // natural layout, no padding (checked below)
  uint8_t IOCmd;             // 0xC3
  uint8_t IOVersion;         // 2
  uint16_t CRC16;            // over Length bytes from offset 4
  uint16_t Length;
  IOCounter IOsUsed;
  IOCounter IOsMax;
  uint8_t sInpChannels[HW_SINPUT_CHANNELS];
  uint8_t dInpChannels[HW_DINPUT_CHANNELS];
  uint8_t aInpChannels[HW_AINPUT_CHANNELS];
  uint8_t pOutChannels[HW_POUTPUT_CHANNELS];
  uint16_t NumFunctions;
  FunctionConfig arFunction[FUNCTION_TABLE_MAX];
} ExtConfig;
static_assert(sizeof(ExtConfig) == HW_EXT_CONFIG_SIZE && __builtin_offsetof(ExtConfig, NumFunctions) == 70 &&
                  __builtin_offsetof(ExtConfig, arFunction) == 72,
              "ExtConfig layout");

extern ExtConfig HW_ExtConfig;
extern uint8_t HW_PreviousStaticMsg[HW_LOCATIONS][8];
extern uint8_t HW_PreviousPWMMsg[HW_LOCATIONS][3][8];
extern uint8_t HW_CheckTopology;

// Resets the exchange state to its power-up values.
void HW_InitializeExchangeState(void);

// 0 when the frame was handed to the bridge, else the failing condition.
uint8_t HW_SendStateToPartner(uint8_t instance, const uint8_t* data);
// 1 when the item was handed over.
uint8_t HW_EmitDataExchange(uint8_t instance, uint8_t operation, uint8_t format, uint16_t identifier,
                            const void* value);
// Receivers, called by the process task.
void HW_ReceiveProfileIdentifier(uint8_t partner, const uint8_t* block);
void HW_ReceiveExchangeDataMessage(const uint8_t* data, uint8_t partner);
void HW_SendConfigurationToSlave(uint8_t partner);
void HW_ReceiveConfigurationFromMaster(uint8_t* notice);
void HW_SetMemberDeviceType(uint8_t partner, uint8_t device_type, uint8_t module_type);
void HW_WriteOutputChannelsFromWS(const uint8_t* data, uint8_t partner, uint8_t clear);
void HW_WriteStaticInputFromWS(const uint8_t* data, uint8_t partner);
void HW_WritePWMOutputChannelsFromWS(const uint8_t* data, uint8_t partner);
void HW_WriteDigitalInputFromWS(const uint8_t* data, uint8_t partner);
void HW_WriteAnalogInputFromWS(const uint8_t* data, uint8_t partner);
uint8_t HW_CheckIdentifierValidity(uint16_t identifier);
uint8_t HW_CheckFormatValidity(uint8_t format);
uint8_t HW_RequestProfileIdentifier(void);
uint8_t HW_RequestConfiguration(uint32_t identifier);
uint16_t HW_BuildConfigurationForSlave(uint8_t location);
// The member's own configuration identifier (as stored at HW_CONFIG_ID_ADDRESS at start).
extern uint32_t HW_StoredConfigId;
// The configuration's transfer to a member (the master): 1 while one is
// under way (the configuration file, then its sections, sent by the process
// task), the member's partner index (255 none) and the section being sent
// (255 the configuration file).
extern uint8_t PROC_ConfigInProgress;
extern uint8_t PROC_EcuId;
extern uint8_t PROC_SectionId;
