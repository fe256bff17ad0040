// History log: what debug output needs of it so far (the log's own
// operations come with the history-log module). LOG_CaptureDebugData (0
// off, its start value) makes Printf append debug text to the log ring
// LOG_RingBuffer (RING_NO_RING when there is none, its start value).
#pragma once

#include <stdint.h>

extern uint8_t LOG_CaptureDebugData;
extern uint8_t LOG_RingBuffer;
