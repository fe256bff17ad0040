// Stand-ins of the board's slave queries the bridge task calls until their
// module exists: whether slave 1 is present, the library and link-protocol
// versions of the master and of the slave, the slave's CAN channels. Each
// answers as a test sets it (slave_versions_standin.h: no slave by
// default). No kernel objects, no registers.
#include <string.h>

#include "board_devices.h"
#include "slave_versions_standin.h"

SlaveVersionsStandinLog SlaveVersionsStandin_Log;
SlaveVersionsStandin SlaveVersionsStandin_Slave;

void SlaveVersionsStandin_Clear(void) {
  memset(&SlaveVersionsStandin_Log, 0, sizeof SlaveVersionsStandin_Log);
  SlaveVersionsStandin_Slave = {};
}

[[maybe_unused]] static const bool s_initial_state = (SlaveVersionsStandin_Clear(), true);

uint8_t check_processor(uint8_t slave) { return slave == 1u ? SlaveVersionsStandin_Slave.present : 0u; }
uint32_t get_lib_version(uint8_t p) {
  return p == 0u ? SlaveVersionsStandin_Slave.own_lib : SlaveVersionsStandin_Slave.lib;
}
uint8_t get_spi_version(uint8_t p) {
  return p == 0u ? SlaveVersionsStandin_Slave.own_spi : SlaveVersionsStandin_Slave.spi;
}
uint8_t get_can_availability(void) { return 0; }
