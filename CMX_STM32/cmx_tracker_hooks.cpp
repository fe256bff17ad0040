// Kernel tracker entry hooks: the kernel reports every service here.
#include "cmx_kernel.h"

void cmxtracker_in(uint8_t, uint8_t, uint8_t, uint16_t, void*, uint32_t) {}
void cmxtracker_in_task(tcbpointer) {}
