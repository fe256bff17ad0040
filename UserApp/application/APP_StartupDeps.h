// Runtime services the sprayer's start-up uses: tractor messages, the
// binary parameter files' identification (CL_Bip), the partner data items.
#pragma once

#include <stdint.h>

// Tractor messages: PART78_DefinePGN registers a PGN to track.
#include "CL_TractorData.h"

// The computer's own identification of binary parameter files.
#include "CL_Bip.h"

// The partner-ECU data items served by the foreign-ECU data service.
#include "CL_ForeignEcu.h"
