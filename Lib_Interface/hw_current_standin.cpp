// Stand-in of the hardware layer's over-current notifications until the
// current regulation exists: records each call.
#include "CL_HwCurrent.h"
#include "board_standins.h"

OverCurrentCall overcurrent_calls[STANDIN_LOG_SIZE];
uint16_t overcurrent_call_count;

static void record(uint8_t kind, uint8_t instance, uint32_t data) {
  if (overcurrent_call_count < STANDIN_LOG_SIZE)
    overcurrent_calls[overcurrent_call_count++] = OverCurrentCall{kind, instance, data};
}

void HW_DetectOverCurrentChannel(uint32_t error) { record(0, 0, error); }
void HW_DetectOutputOverCurrent(uint8_t instance, uint16_t error_data) { record(1, instance, error_data); }
