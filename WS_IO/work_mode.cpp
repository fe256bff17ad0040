// The I/O module has no work modes: an empty image and no ring, so the
// work-mode file is never offered.
#include "CL_Ring.h"
#include "CL_WorkMode.h"

_Work_Mode_Complete_Definition WorkMode_active;
uint8_t WorkMode_RingBuffer = RING_NO_RING;
