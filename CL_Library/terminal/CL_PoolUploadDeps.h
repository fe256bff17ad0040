// What the object-pool upload (CL_PoolUpload.cpp) takes from its neighbours:
// the auxiliary-function service's pool of Auxiliary Function Type 2
// objects, its registration with the stack and its colour tables
// (CL_AuxControl.cpp), the shared-data service's reception requests of
// partners and the terminal selection's record of the pool name per
// terminal.
#pragma once

#include <stdint.h>

#include "CL_PoolScaling.h"
#include "CL_VtSelection.h"

// ---- auxiliary-function service
// The built auxiliary pool: managed-memory handle (0 none), size in bytes,
// and the descriptor number + 1 of the part it was built from (0 none).
extern uint16_t AUX_PoolHandle;
extern uint32_t AUX_PoolSize;
extern uint16_t AUX_PoolIndex;
// Soft-key groups of the auxiliary pool, placed in the soft-key area when
// it is scaled.
extern uint8_t AUX_AddPool_SKGroups;
extern const OP_Group* AUX_AddPool_GroupArray;
// Builds the auxiliary pool from the part labelled AUX_PoolName (when the
// terminal's versions are known); registers its functions with the stack
// once the terminal accepted it (the pool handle is released).
void AUX_BuildAuxiliaryObjectPool(void);
void AUX_RegisterAuxiliaryFunctions(void);

// ---- shared-data service (CL_SharedData.h): SDA_ExternalDataSource,
// SDA_ReceiveExternalData, SDA_CheckIfDataReceptionIsRequested,
// SDA_ValidateDataReception
#include "CL_SharedData.h"

// ---- terminal selection

// ---- colour tables of the auxiliary pool (8 indexes, as OP_SetColorTable;
// null: the pool's own colours, as in the images): the maker's touch
// terminal with 12 physical soft keys, and every other terminal.
extern const uint8_t* const OP_TouchKxColors;
extern const uint8_t* const OP_BTN1Colors;
