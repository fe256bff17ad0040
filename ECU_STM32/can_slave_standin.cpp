// Stand-in of the slave I/O operations the CAN driver calls for channel 2
// until the master/slave link serves them: the board answers as one whose
// slave has no CAN controller (no channel configured, status -1).
#include "can_driver.h"

int32_t init_can_slave(uint8_t no, uint8_t) { return no == CAN2 ? -1 : -10; }
int32_t get_can_status(uint8_t) { return -1; }
uint8_t can_on_slave(void) { return 0; }
