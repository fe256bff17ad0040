// The service tools' tables for the rooms below them (the terminal's reset
// of the timer statistics, the diagnostic link's tracker routines, the
// faults room's timer statistics, the storage room's unlock secret),
// registered at start (CL_RoomHooks.h).
#pragma once

void TOOLS_RegisterHooks(void);
