// Stand-in of the LIN and serial port drivers until they exist: no port is
// fitted, so set-up and status refuse (-1) and the loopback tests fail (0).
#include "board_devices.h"

int32_t init_lin(uint8_t, uint32_t) { return -1; }
int32_t status_lin(uint8_t, uint32_t*) { return -1; }
int32_t init_uart_rate(uint8_t, uint32_t, uint32_t) { return -1; }
int32_t status_uart(uint8_t, uint32_t*) { return -1; }
uint8_t diag_lin_test(uint8_t) { return 0; }
uint8_t diag_v24_test(uint8_t) { return 0; }
