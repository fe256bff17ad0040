// Operations of neighbouring modules that the PROM task consults and whose
// own modules come later: the diagnostic link's lock (KWP file services)
// and the diagnostic task's configuration-apply step counter. A module that
// gains its header replaces its lines here by an include.
#pragma once

#include <stdint.h>

// 1 while a diagnostic programming connection holds the lock.
uint8_t KWPLink_IsLockActive(void);
// Section being applied by the diagnostic task; 255 when no configuration is being saved.
extern uint8_t DIAG_PartCounter;
