// What the file-server client calls of the rooms above it, declared here
// and implemented there: the diagnostic task's announcement of a new
// configuration memory file (diagnostics room, CL_Diag.cpp).
#pragma once

#include <stdint.h>

// Marks the current configuration memory file (CL_Bip.h) as the pending
// configuration from `p_Source`; the task decides at its next 100 ms step.
void DIAG_NewConfigurationFile(uint8_t p_Source);
