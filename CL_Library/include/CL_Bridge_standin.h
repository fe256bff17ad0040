// Observation points and settings of the bridge's neighbour stand-ins
// (CL_Bridge_standin.cpp). Firmware never includes this header.
#pragma once

#include <stdint.h>

struct BridgeStandinLog {
  uint32_t safe_state_calls;   // DIAG_SetReturnMaskAndActiveOperatingModeMask calls
  uint32_t tp_files;           // TPMG_SendFile calls
  struct {
    uint32_t pgn, size;
    uint8_t destination, bus;
    uint16_t handle;
  } last_tp_file;
};
extern BridgeStandinLog BridgeStandin_Log;
extern uint8_t BridgeStandin_TpmgAccepts; // 1: the transport manager accepts files (0: refuses)
void BridgeStandin_Clear(void);
// Slave processor 1 and the versions the version service answers (no
// slave by default, all versions 0).
struct BridgeStandinSlave {
  uint8_t present;
  uint32_t own_lib, lib; // library / firmware versions of the master and of slave 1
  uint8_t own_spi, spi;  // link-protocol versions
};
extern BridgeStandinSlave BridgeStandin_Slave;
