// Stand-in until the runtime's distance sensors exist: the channel table
// (every channel unused) and the sensor values the board callbacks fill.
#include "CL_DistControl.h"

uint16_t DC_LocalIndex[DC_SENSORS] = {DC_UNUSED, DC_UNUSED, DC_UNUSED, DC_UNUSED, DC_UNUSED};
int32_t DC_curState[DC_SENSORS] = {-6, -6, -6, -6, -6};
