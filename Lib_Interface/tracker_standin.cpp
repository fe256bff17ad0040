// Stand-in of the kernel tracker's set-up: the sizes are accepted.
#include "startup_deps.h"

void TRACK_Initialize(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
