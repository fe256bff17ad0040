// What a reporter needs of the fault manager: the fault instances of the
// table (Faults_Def.h) and the report operations. Every layer reports
// through this header (the kernel port, the board, the stack included; the
// runtime's core and storage rooms, below the fault manager, through
// CORE_SetFault, CL_CoreHooks.h, which the fault manager registers); the
// fault manager (CL_Library/faults/CL_Fault.cpp, CL_Fault.h) implements the
// operations and completes the types. All report operations may be called
// from tasks and interrupt handlers.
#pragma once

#include <stdint.h>

struct Fault_Instance;
struct Fault_Group_Instance;

#include "Faults_Def.h"

uint16_t Fault_SetFault(const Fault_Instance* fault, uint32_t EnvData1, uint32_t EnvData2);
uint16_t Fault_ResetFault(const Fault_Instance* fault);
uint16_t Fault_StepUp(const Fault_Instance* fault, uint32_t EnvData1, uint32_t EnvData2);
uint16_t Fault_StepDown(const Fault_Instance* fault);
