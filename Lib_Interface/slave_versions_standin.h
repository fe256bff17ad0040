// Settings of the slave-query stand-ins (slave_versions_standin.cpp). Firmware never includes this header.
#pragma once

#include <stdint.h>

struct SlaveVersionsStandinLog {};
extern SlaveVersionsStandinLog SlaveVersionsStandin_Log;
void SlaveVersionsStandin_Clear(void);
// Slave processor 1 and the versions the version service answers (no
// slave by default, all versions 0).
struct SlaveVersionsStandin {
  uint8_t present;
  uint32_t own_lib, lib; // library / firmware versions of the master and of slave 1
  uint8_t own_spi, spi;  // link-protocol versions
};
extern SlaveVersionsStandin SlaveVersionsStandin_Slave;
