// Stand-ins for functions of modules not yet built, given least behaviour:
// the master/slave link's time-out allowance and link state, and the
// slave-download flag. Listed in docs/stand-ins.md.
#include <stdint.h>

#include "parameter_block.h"
#include "spi.h"
#include "watchdog.h"

__attribute__((weak)) void modify_slave_spi_timeout(uint32_t) {}
__attribute__((weak)) uint8_t slave_download_active(void) { return 0; }
__attribute__((weak)) uint8_t acs = 0;
