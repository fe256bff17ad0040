// The boom room's rows in the hook tables of the rooms below it
// (BOOM_Hooks.cpp), registered once at the application's start.
#pragma once

// Registers the boom room's tables with the lower rooms (the start-up hook,
// before any application task runs).
void BOOM_RegisterHooks(void);
