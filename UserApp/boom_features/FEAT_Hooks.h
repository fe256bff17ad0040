// The boom features' rows in the hook tables of the rooms below them
// (FEAT_Hooks.cpp), registered once at the application's start. What they
// ask of the operator interface goes through the spraying room's tables
// (SPR_Hooks.h).
#pragma once

// Registers the boom features' tables with the lower rooms (the start-up
// hook, before any application task runs).
void FEAT_RegisterHooks(void);
