// Runtime services the sprayer's start-up uses whose modules come later
// (binary parameter files, partner data items), declared
// as they will be;
// their least behaviour is weak in UserApp/UI_ProcessDeps_standin.cpp, so
// the real modules replace it without a change here.
#pragma once

#include <stdint.h>

// Tractor messages: PART78_DefinePGN registers a PGN to track.
#include "CL_Part78.h"

// The computer's own identification of binary parameter files.
void BIP_SetBinaryDataIdentifications(uint16_t p_ManufacturerCode, uint32_t p_ECUIdentification,
                                      const char* p_pProfilName, uint8_t p_ProfilVersion, const char* p_pPartNumber);

// A partner-ECU data item served by the partner data service; 1 registered.
#define EECU_UNSIGNED_32_BITS_DATA_FORMAT 6u
#define EECU_READING_ACCESS 0x10u
#define EECU_SET_DATA 0x20u
uint8_t EECU_RegisterDataFunctionWithInitialData(uint16_t p_Identifier, uint8_t p_Instance, uint8_t p_Format,
                                                 uint8_t p_AccessMode, uint16_t p_Period, void* p_pVariable,
                                                 uint8_t p_DirectAccess, uint8_t p_Resource, uint8_t p_Task,
                                                 uint16_t p_Event);
