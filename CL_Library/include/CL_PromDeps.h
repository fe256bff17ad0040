// Operations of neighbouring modules that the PROM task consults: the
// diagnostic link's programming lock and the diagnostic task's
// configuration-apply step counter (declared here until the diagnostic
// task's module exists).
#pragma once

#include <stdint.h>

#include "CL_KWPLink.h" // KWPLink_IsLockActive

// Section being applied by the diagnostic task; 255 when no configuration is being saved.
extern uint8_t DIAG_PartCounter;
