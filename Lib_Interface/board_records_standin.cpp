// Clearing of the stand-ins' records (board_standins.h).
#include "CL_DistControl.h"
#include "board_standins.h"

void board_standins_clear(void) {
  for (auto& v : distance_control_value) v = -5;
  for (auto& i : DC_LocalIndex) i = DC_UNUSED;
  for (auto& s : DC_curState) s = -6;
}
