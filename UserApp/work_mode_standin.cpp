// Stand-in of the sprayer's work modes until the spraying control keeps
// them: an empty image and no ring (the work-mode file is not offered).
#include "CL_Ring.h"
#include "CL_WorkMode.h"

_Work_Mode_Complete_Definition WorkMode_active;
uint8_t WorkMode_RingBuffer = RING_NO_RING;
