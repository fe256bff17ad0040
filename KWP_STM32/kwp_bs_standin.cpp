// Stand-ins of the board's access to the slave processor's memory and
// parameter blocks through the master/slave link, until the link exists:
// no slave memory (-1), no parameter block is sent (-1).
// Runs in the KWP task.
#include "kwp_bs_callback.h"
#include "board_devices.h"

int32_t erase_slave_data(uint32_t, uint32_t) { return -1; }
int32_t read_slave_data(uint32_t, uint32_t, uint8_t*) { return -1; }
int32_t write_slave_data(uint32_t, uint32_t, uint8_t*) { return -1; }
int32_t call_parameterload_to_slave(uint8_t*, uint8_t, uint8_t, uint8_t) { return -1; }
