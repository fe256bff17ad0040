// Runtime services the sprayer's start-up uses whose modules come later
// (binary parameter files), declared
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

// The partner-ECU data items served by the foreign-ECU data service.
#include "CL_ForeignEcu.h"
