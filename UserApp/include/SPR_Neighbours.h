// What the sprayer's operator interface uses of the spraying control
// (spraying task, boom-feature task, work modes) until that subsystem is
// built: see docs/stand-ins.md for the least behaviour of each.
#pragma once

#include <stdint.h>

// Boom-feature (TELDRIX) module: declares the weather station as a partner
// and keeps its index in WStation_PartnerId.
void TDX_Declare_WS_Partner(void);
extern uint8_t WStation_PartnerId;

// Work modes: set while a work-mode change needs a restart.
extern uint8_t WorkMode_reset_ECU_because_of_work_mode;
