// Observation point of the diagnostic link's stand-in (CL_KWPLink_standin.cpp)
// for tests. Firmware never includes this header.
#pragma once

#include <stdint.h>

extern uint32_t KWPLinkStandin_LastReadSize; // size asked for by the last read of a runtime file
