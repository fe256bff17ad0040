// Stand-in of the history log's state until its module exists (CL_Log.h):
// no debug capture, no log ring.
#include "CL_Log.h"

#include "CL_Ring.h"

uint8_t LOG_CaptureDebugData = 0;
uint8_t LOG_RingBuffer = RING_NO_RING;
