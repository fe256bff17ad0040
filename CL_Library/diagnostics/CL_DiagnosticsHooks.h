// What the diagnostic service calls of the rooms above it, declared here
// and implemented there: the process task's state of the hardware section
// and the application's hook before a new configuration is applied
// (process room, the application).
#pragma once

#include <stdint.h>

#include "CL_DiagStored.h" // the stored configurations' offsets and sizes

// ---- process task (CL_Process.cpp)
extern uint8_t PROC_HardwareSectionCorrupted;

// ---- application hook (the application implements it)
// Called by the diagnostic task before a new configuration is applied: its
// source, its identifier and the flag that asks for the members' update first.
void UI_ProcessNewConfigurationEvent(uint8_t source, uint32_t identifier, uint8_t* update_slave);

// (the stored configurations' offsets and sizes: CL_DiagStored.h)
