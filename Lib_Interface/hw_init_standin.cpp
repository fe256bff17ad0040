// Stand-in of the board initialisation steps: hw_init_p2 and hw_init_p3
// report success without touching the board; the CAN start tables that
// parameter loading reads.
#include "startup_deps.h"

const can_init_struct can_init[2] = {{0, 3}, {1, 3}};
const can_init_struct bs_can_init[2] = {{0, 3}, {1, 3}};

int32_t hw_init_p2(void) { return 0; }
int32_t hw_init_p3(void) { return 0; }
