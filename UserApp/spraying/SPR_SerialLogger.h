// The serial-logger partner's configuration handshake and data messages
// (UserApp/spraying/SPR_SerialLogger.cpp): the configuration identifier, the format
// file sent by transport protocol, its retries, and the data message
// (PROPRIETARY A, command 0xEC) that the spraying task's report also uses.
#pragma once

#include <stdint.h>

#define SERIAL_LOGGER_CONFIG_ID 0x2000u

extern uint32_t Internal_Logger_Serial_ConfigId, Logger_Serial_Config_Id;
extern uint8_t Logger_SerialConfig_OK;
extern uint8_t SerialLogger_partner_connected, SerialConfig_Ready, Emit_SerialConfig_to_Logger;

// One data message to the logger (format: data byte 3; 6 = unsigned 32-bit).
void emit_SerialLogger_DataMessage_on_the_bus(uint16_t id, uint8_t request, uint16_t period, uint32_t value,
                                              uint8_t format);
void send_Logger_Serial_Config(uint8_t partner);
void SerialLogger_management(void);                // every 500 ms (process task)
void SerialLogger_ReceiveConfigId(uint32_t value); // the logger's value of identifier 0x2000
// The end of a transport-protocol transfer (opcode TP_*_EMITING) of `pgn` for the service `service`.
void SerialLogger_TransportEvent(uint8_t opcode, uint16_t pgn, uint8_t service);
