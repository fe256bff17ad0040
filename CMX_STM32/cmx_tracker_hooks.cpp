// Kernel tracker entry hooks: the kernel and the port report every service
// here. Least-behaviour stand-ins until the kernel tracker of the runtime
// library takes them over: the hooks record nothing and TRACK_Config is 0
// (no tracking), so the port's reports are skipped.
#include "cmx_kernel.h"
#include "cmx_tracker.h"

uint8_t TRACK_Config;

void cmxtracker_in(uint8_t, uint8_t, uint8_t, uint16_t, void*, uint32_t) {}
void cmxtracker_in_task(tcbpointer) {}
