// Stand-ins of the bridge task's neighbours whose modules come later: the
// terminal monitoring of the address manager, terminal services, supply lines
// and slave versions. Each does the least: answers "none" or "not present",
// records calls where a test reads them (CL_Bridge_standin.h). No kernel objects, no registers.
#include <string.h>

#include "CL_Bridge.h"
#include "CL_BridgeDeps.h"
#include "CL_Bridge_standin.h"
#include "CL_Service.h"

BridgeStandinLog BridgeStandin_Log;
BridgeStandinSlave BridgeStandin_Slave;

void BridgeStandin_Clear(void) {
  memset(&BridgeStandin_Log, 0, sizeof BridgeStandin_Log);
  BridgeStandin_Slave = {};
}

[[maybe_unused]] static const bool s_initial_state = (BridgeStandin_Clear(), true);

// ---- task controllers

// ---- distance values, supplies, versions, board data
uint8_t check_processor(uint8_t slave) { return slave == 1u ? BridgeStandin_Slave.present : 0u; }
uint32_t get_lib_version(uint8_t p) { return p == 0u ? BridgeStandin_Slave.own_lib : BridgeStandin_Slave.lib; }
uint8_t get_spi_version(uint8_t p) { return p == 0u ? BridgeStandin_Slave.own_spi : BridgeStandin_Slave.spi; }
uint8_t get_can_availability(void) { return 0; }
