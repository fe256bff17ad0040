// Least behaviour of the process-data service's application interface
// until the service is built (CL_PData.h): no link is kept, events are
// noted in PDAT_StandinEvents, the task controller never counts. Weak.
#include "CL_PData.h"

uint32_t PDAT_StandinEvents;
__attribute__((weak)) void PDAT_InitializeLink(void*) {}
__attribute__((weak)) void PDAT_SetEvents(uint32_t events) { PDAT_StandinEvents |= events; }
__attribute__((weak)) uint8_t PDAT_GetCountingFlag(void) { return 0; }
