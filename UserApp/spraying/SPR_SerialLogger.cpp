// The serial logger's configuration handshake. Before the logger records it
// must hold the sprayer's format file: on connection the sprayer computes
// its configuration identifier (logger protocol << 16 | customer code) and
// builds the file (Init_SerialReport_Table); the logger reports the
// identifier it holds (data 0x2000); a different one has the file sent by
// transport protocol at the next 500 ms call, again after every aborted
// transfer; a completed transfer or a matching identifier is answered with
// the sprayer's identifier. Objects 1295 (logger connected) and 1299
// (configuration confirmed) show the state.
// Context: the process task only (cyclic hook, partner messages,
// transport-protocol events); the report tables that the spraying task's
// report reads are rebuilt under resource 20 (SPR_RESOURCE), with
// SerialConfig_Ready and SerialLogger_partner_connected.
#include "SPR_SerialLogger.h"
#include "CL_TpManager.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_BridgeHooks.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "ECU_Definition.h"
#include "SPR_DataRegistration.h"
#include "Units.h"
#include "SPR_Reports.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "cmx_checked_locks.h"
#include "cmx_mem.h"
#include "UI_None.h"

// State of this module that its neighbours read (extern in their headers).
uint8_t SerialLogger_partner_connected, SerialConfig_Ready, Emit_SerialConfig_to_Logger;

uint32_t Internal_Logger_Serial_ConfigId, Logger_Serial_Config_Id;
uint8_t Logger_SerialConfig_OK;

namespace {

constexpr uint16_t kObjectLoggerConnected = UI_OBJ_LOGGER_CONNECTED, kObjectLoggerConfirmed = UI_OBJ_LOGGER_CONFIRMED;
constexpr uint8_t kDataMessage = 0xEC;
constexpr uint8_t kFormatU32 = 6;
constexpr uint32_t kProprietaryA = CL_PROPRIETARY_A_PGN;

bool can_send(uint8_t partner) {
  return partner != UI_NONE && ISO_Application.SA_Value != 0xFE && ADRMG_IsPartnerConnected(partner) == 1;
}

void send_config_id(void) {
  emit_SerialLogger_DataMessage_on_the_bus(SERIAL_LOGGER_CONFIG_ID, 0, 0, Internal_Logger_Serial_ConfigId, kFormatU32);
}

} // namespace

void emit_SerialLogger_DataMessage_on_the_bus(uint16_t id, uint8_t request, uint16_t, uint32_t value, uint8_t format) {
  const uint8_t partner = SerialLogger_PartnerId;
  if (!can_send(partner)) return;
  const uint16_t word = uint16_t((id & 0x7FFFu) | (request ? 0x8000u : 0u));
  const uint8_t d[8] = {kDataMessage,   uint8_t(word),       uint8_t(word >> 8),   format,
                        uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  SPR_SendToPartner(partner, 7, d);
}

void send_Logger_Serial_Config(uint8_t partner) {
  if (!can_send(partner) || effective_SerialConfig_File == 0) return;
  (void)TPMG_SendFile(kProprietaryA, ADRMG_GetPartnerAddress(partner), ADRMG_GetPartnerBusIdentifier(partner),
                      effective_SerialConfig_File, Serial_Logger_Format_File, 0, partner);
}

void SerialLogger_management(void) {
  const bool connected = SerialLogger_PartnerId != UI_NONE && ADRMG_IsPartnerConnected(SerialLogger_PartnerId) == 1;
  if (connected && !SerialLogger_partner_connected) {
    Internal_Logger_Serial_ConfigId = uint32_t(diag.Logger_Serial_Protocol) << 16 | diag.FixedCfg.customer_id_machine;
    (void)VT_ShowObject(kObjectLoggerConnected);
    {
      ResourceGuard lock(SPR_RESOURCE); // the spraying task's report reads the tables
      SerialConfig_Ready = Init_SerialReport_Table();
      SerialLogger_partner_connected = 1;
    }
  } else if (!connected && SerialLogger_partner_connected) {
    SerialLogger_partner_connected = 0;
    (void)VT_HideObject(kObjectLoggerConnected);
    (void)VT_HideObject(kObjectLoggerConfirmed);
    Emit_SerialConfig_to_Logger = Logger_SerialConfig_OK = 0;
  }
  if (SerialLogger_partner_connected && Emit_SerialConfig_to_Logger) {
    emit_SerialLogger_DataMessage_on_the_bus(SERIAL_LOGGER_CONFIG_ID, 0, 0, 0, kFormatU32);
    send_Logger_Serial_Config(SerialLogger_PartnerId);
    Emit_SerialConfig_to_Logger = 0;
  }
}

void SerialLogger_ReceiveConfigId(uint32_t value) {
  if (!SerialLogger_partner_connected || !SerialConfig_Ready) return;
  Logger_Serial_Config_Id = value;
  if (value != Internal_Logger_Serial_ConfigId) {
    Emit_SerialConfig_to_Logger = 1;
    Logger_SerialConfig_OK = 0;
  } else {
    Emit_SerialConfig_to_Logger = 0;
    Logger_SerialConfig_OK = 1;
    (void)VT_ShowObject(kObjectLoggerConfirmed);
    send_config_id();
  }
}

void SerialLogger_TransportEvent(uint8_t opcode, uint16_t pgn, uint8_t service) {
  if (SerialLogger_PartnerId == UI_NONE || service != SerialLogger_PartnerId || pgn != uint16_t(kProprietaryA)) return;
  if (opcode == TP_ACHIEVED_EMITING)
    send_config_id();
  else if (opcode == TP_ABORTED_EMITING)
    Emit_SerialConfig_to_Logger = 1;
}
