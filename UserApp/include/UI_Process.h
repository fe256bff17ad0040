// The sprayer application's state taken at start, shared by the rooms: the
// options and identity taken at start and the tractor messages' containers.
// Prepared by the start-up (application/APP_Startup.cpp, the process task,
// before the application tasks run); defined in the operator room that reads
// them (the terminal's option in UI_DisplayInit.cpp, the rest in
// UI_ProcessCyclic.cpp) but the log file's name, the start-up's own. The
// options the spraying room works by are SPR_Startup.h's, the boom state of
// the hardware-key rules UI_Hardware.h's, the general section condition
// SprayingCondition_analog.h's; the tasks' slots are UI_Tasks.h's.
#pragma once

#include <stdint.h>
#include "CL_Process.h"
#include "UI_Tasks.h"

// ---- options and identity taken at start
extern uint8_t VT_PLUS_command_parsing_on;
extern uint8_t Pump_PTO_Config_1st_Pump, Pump_PTO_Config_2nd_Pump;
#define PROC_LOG_FILENAME_SIZE 31u
extern char PROC_LogFilename[PROC_LOG_FILENAME_SIZE];
extern uint8_t PROC_FilenameInitialized;
#define COUNTER_SIGNATURE_ADDRESS 1344u
#define COUNTER_SIGNATURE 0xFAF5AF5Fu

// Indexes of the tractor-message containers.
extern int8_t TractorFacilitiesId, GroundSpeedId, WheelSpeedId, SendGroundSpeedId_CAN0, SendGroundSpeedId_CAN1,
    RearPtoId, FrontPtoId, SendHitchPtoId, SendFrontPTOId, VehiculeDirectionSpeedId;
