// What the file-server client calls of the rooms above it, declared here and
// defined there, so that no file-server file includes a header of a higher
// room: the diagnostic task's announcement of a new configuration file
// (diagnostics, CL_Diag.cpp, whose header includes this one).
#pragma once

#include <stdint.h>

// ---- the diagnostic task (diagnostics room, CL_Diag.cpp)
// Marks the current configuration memory file (CL_Bip.h) as the pending
// configuration from `p_Source`; the task decides at its next 100 ms step.
void DIAG_NewConfigurationFile(uint8_t p_Source);
