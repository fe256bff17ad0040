// Observation points and settings of the bridge's neighbour stand-ins
// (CL_Bridge_standin.cpp). Firmware never includes this header.
#pragma once

#include <stdint.h>

struct BridgeStandinLog {
  uint32_t kwp_frames;         // frames offered to the diagnostic server
  uint32_t vt_commands;        // commands sent through the terminal client
  uint32_t safe_state_calls;   // DIAG_SetReturnMaskAndActiveOperatingModeMask calls
  uint32_t nv_writes;          // PROM_WriteNVData calls
  uint32_t kwp_server_inits;   // kwp_server_init calls accepted
};
extern BridgeStandinLog BridgeStandin_Log;
// Partner known to the address-manager stand-in: address -> index on a bus.
struct BridgeStandinPartner {
  uint8_t address; // 254: unused entry
  uint8_t bus;
  uint8_t type;
};
#define BRIDGE_STANDIN_PARTNERS 8u
extern BridgeStandinPartner BridgeStandin_Partners[BRIDGE_STANDIN_PARTNERS];
extern uint8_t BridgeStandin_KwpConsumes; // 1: the diagnostic server consumes every frame
void BridgeStandin_Clear(void);
