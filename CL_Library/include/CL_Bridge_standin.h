// Observation points and settings of the bridge's neighbour stand-ins
// (CL_Bridge_standin.cpp). Firmware never includes this header.
#pragma once

#include <stdint.h>

struct BridgeStandinLog {
  uint32_t safe_state_calls;   // DIAG_SetReturnMaskAndActiveOperatingModeMask calls
  uint32_t vt_timeouts_forced; // ADRMG_ForceVTTimeout calls
  uint32_t tp_files;           // TPMG_SendFile calls
  struct {
    uint32_t pgn, size;
    uint8_t destination, bus;
    uint16_t handle;
  } last_tp_file;
  uint8_t partners_declared;   // ADRMG_SetPartner calls since the list was emptied
  struct {
    uint32_t name_low, name_high, mask_low, mask_high;
    uint8_t type;
  } declared[8];               // the first declarations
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
