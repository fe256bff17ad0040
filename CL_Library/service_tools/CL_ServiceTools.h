// The service tools' tables for the rooms below them (the terminal's reset
// of the timer statistics, the diagnostic link's tracker routines),
// registered at start (CL_RoomHooks.h).
#pragma once

void TOOLS_RegisterHooks(void);
