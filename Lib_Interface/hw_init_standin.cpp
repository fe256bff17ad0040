// Stand-in of the board initialisation steps until their own module is
// built: hw_init_p2 reports success; hw_init_p3 brings up what the runtime
// needs of it with the drivers that exist (independent watchdog at 100 ms,
// CAN channels of the start table, FRAM) and reports a failure as error 511.
// Outputs, contact configuration, temperature sensors and the timer are not
// set up yet. Also the CAN start tables that parameter loading reads.
#include "board_callbacks.h"
#include "can_driver.h"
#include "fram.h"
#include "startup_deps.h"
#include "watchdog.h"

const can_init_struct can_init[2] = {{0, 3}, {1, 3}};
const can_init_struct bs_can_init[2] = {{0, 3}, {1, 3}};

int32_t hw_init_p2(void) { return 0; }

int32_t hw_init_p3(void) {
  int32_t result = 0;
  (void)init_watchdog(100);
  for (uint8_t row = 0; row < 2; ++row)
    if (init_can(can_init[row].channel, can_init[row].baud) != 0) result |= int32_t(row) * 256 + 16;
  if (init_ser_fram() != 0) result |= 1;
  write_error_array(511, uint32_t(result));
  return result;
}
