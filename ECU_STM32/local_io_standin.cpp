// Stand-ins of the operations the local I/O drivers call in modules that do
// not exist yet: the slave's CAN channel (not configured).
#include "can_driver.h"
#include "local_io_deps.h"

// CAN channel 2 on the slave: answered as for a slave without a CAN controller.
int32_t init_can_slave(uint8_t no, uint8_t) { return no == 2 ? -1 : -10; }
