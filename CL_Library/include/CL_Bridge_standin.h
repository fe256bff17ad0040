// Observation points and settings of the bridge's neighbour stand-ins
// (CL_Bridge_standin.cpp). Firmware never includes this header.
#pragma once

#include <stdint.h>

struct BridgeStandinLog {};
extern BridgeStandinLog BridgeStandin_Log;
void BridgeStandin_Clear(void);
// Slave processor 1 and the versions the version service answers (no
// slave by default, all versions 0).
struct BridgeStandinSlave {
  uint8_t present;
  uint32_t own_lib, lib; // library / firmware versions of the master and of slave 1
  uint8_t own_spi, spi;  // link-protocol versions
};
extern BridgeStandinSlave BridgeStandin_Slave;
