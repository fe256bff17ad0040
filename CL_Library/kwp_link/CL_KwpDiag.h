// The runtime's diagnostic commands: KWP2000 routines (start routine by
// local identifier) from 0xD1 that show the running system to a service
// tool: pins and functions, the fault memory, the ring memories, the names
// of functions, faults and data items, platform and working-set identity,
// data values, the binary parameter file and the fault file in pieces, and
// commands that clear memories or restart the computer. Each command reads
// its request in place and writes its answer over it; multi-byte numbers
// least significant byte first. Runs in the KWP task.
#pragma once

#include <stdint.h>

// Calling form of every command: request data and answer at `p_pData`,
// `p_DataInEntry` request bytes, `p_MaxSize` room, answer length out;
// 1 answered, 0 refused.
typedef uint8_t (*KwpDiag_Command)(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);

// Local identifiers 0xD1-0xD9: the routine's data follow the identifier.
uint8_t KwpDiag_ExecuteLocalRoutine(uint8_t p_Lid, uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize,
                                    uint16_t* p_pSize);
// Local identifier 0xEF: the kernel tracker's commands.
uint8_t KwpDiag_ExecuteTrackerCommand(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
// Local identifiers 0xF0 (reading), 0xF1 (none), 0xF2 (acting) and 0xF8
// (secured): a command identifier and its data.
uint8_t KwpDiag_ExecuteDiagnosticCommand(uint8_t p_Lid, uint16_t p_Command, uint8_t* p_pData, uint16_t p_DataInEntry,
                                         uint16_t p_MaxSize, uint16_t* p_pSize);

uint8_t KwpDiag_ReadPinCapabilities(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ReadPinConfig(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ReadPinValue(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ReadLocalFctConfig(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ReadExternalFctConfig(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ReadFctState(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ClearFaultMemory(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ReadFaultMemory(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ReadRingBuffer(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_WriteRingBuffer(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ClearRingBuffer(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ReadFunctionNames(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ReadFaultsNames(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ReadDataNames(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_GetPlatformInfo(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_GetWorkingSetInfo(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ReadDataConfig(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ReadDataValue(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);
uint8_t KwpDiag_ReadInputFunctionValue(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize, uint16_t* p_pSize);

// Pin-to-channel tables: (connector - 1) x 64 + contact position -> channel 1..40, 0 none.
extern uint8_t Pin_to_Channel_LS[192];
extern uint8_t Pin_to_Channel_HS[192];
extern uint8_t Pin_to_Channel_Input[192];
void KwpDiag_PinToChannel(void);
