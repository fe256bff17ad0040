// What the diagnostic link, the binary parameter files and the runtime's
// diagnostic commands use of their neighbours: the data-item names of the
// configuration (defined in CL_KwpDiag.cpp: none), the masks of the
// diagnostic task's pages, the auxiliary-assignment ring, the display and
// the file-server client (their owners' headers).
#pragma once

#include <stdint.h>

#include "CL_Diag.h"        // the diagnostic task's configuration state
#include "CL_DiagSection.h" // DIAG_ReadConfigurationData, the section rings
#include "CL_FaultMemory.h" // fault memory, fault file, fault event ring
#include "CL_FileClient.h"  // FC_CurFilename, the file-server client's current file name
#include "CL_ObjectPool.h"  // OP_CheckMemoryData
#include "CL_PoolUpload.h"  // OP_DeleteStoredObjectPool
#include "CL_ProcessDeps.h" // DIAG_ConfigFile, DIAG_NewConfigurationFile
#include "kwp_defs.h"
#include "CL_Display.h"

// ---- configuration sections: the names of the application's data items
typedef struct {
  uint16_t identifier;
  const char* name;
} DiagDataName;
extern const DiagDataName* Diag_pDataName; // null: no table (the images)
extern uint16_t Diag_DataNameCurrentNumber;
extern const uint8_t Diag_DataNameMaxLength;

// ---- diagnostic task's pages
extern uint16_t DIAG_ConfigDisplayMask; // masks saved when the apply-configuration page opened
extern uint16_t DIAG_ConfigSoftkeyMask;
#define DIAG_APPLY_CONFIG_MASK 60010u
#define DIAG_APPLY_CONFIG_BOX 60348u

// ---- ISOBUS services: auxiliary-input assignments, object pool, display, terminal
#include "CL_AuxControl.h" // AUX_RingId: ring of the auxiliary-input assignments, 255 none

// ---- data items of external control functions and of the data viewer
#include "CL_ForeignEcu.h" // EECU_ExchangeTable, EECU_GetApplicationData
#include "CL_DataViewer.h" // DV_RegisteredData, DV_GetApplicationData
