// Clearing of the stand-ins' records (board_standins.h).
#include "board_standins.h"

void board_standins_clear(void) {
  for (auto& v : distance_control_value) v = -5;
}
