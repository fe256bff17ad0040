// What the storage room (PROM service, configuration sections and files,
// secrets) calls of the rooms above it, declared here and defined there, so
// that no storage file includes a header of a higher room: the diagnostic
// task's configuration state, its apply page and its tool secret
// (diagnostics: CL_Diag.cpp, CL_DiagConfigPages.cpp, CL_DiagTool.cpp), the
// diagnostic task's slot (bridge, CL_Bridge.cpp), the display mask in use
// (terminal, CL_Display.cpp), the file-server client's current file name
// (file_server, CL_FileClient.cpp), the non-volatile address check and the
// function restore (hardware: CL_HardChannels.cpp, CL_HardRestore.cpp), the
// diagnostic link's lock (kwp_link, CL_KWPLink.cpp) and the measurement
// tool's unlock secret (service_tools, CL_Measure.cpp). The owners' headers
// include this one. What storage shares with the faults room below it
// (terminal commands and masks) is in CL_FaultsHooks.h.
#pragma once

#include <stdint.h>

// ------------------------------------------------------------ diagnostics
extern uint8_t DIAG_ConfigSetting; // 1 while a new configuration waits to be decided
extern uint8_t DIAG_PartCounter;   // apply step, DIAG_APPLY_IDLE when none
// Marks the current configuration memory file (CL_Bip.h) as the pending
// configuration from `p_Source`; the task decides at its next 100 ms step.
void DIAG_NewConfigurationFile(uint8_t p_Source);
// Applies the configuration already in the sections (no section is
// written; source DIAG_SOURCE_SETTINGS_MIRROR): identifier, application
// hook, members, restart.
void DIAG_ForceToApplyConfigurationAndResetECU(void);
// 1 while an apply (or a save of the memory file) is under way.
uint8_t DIAG_IsApplyingConfiguration(void);

// The apply-configuration page: the masks saved when it opened, the mask
// and its message box.
extern uint16_t DIAG_ConfigDisplayMask;
extern uint16_t DIAG_ConfigSoftkeyMask;
#define DIAG_APPLY_CONFIG_MASK 60010u
#define DIAG_APPLY_CONFIG_BOX 60348u

// The diagnostic tool's key secret (setting).
extern uint32_t DIAG_ToolKeySecret;

// ------------------------------------------------------------ bridge
// The diagnostic task's slot (the bridge creates the runtime tasks).
extern uint8_t DIAG_Slot;

// ------------------------------------------------------------ terminal
uint16_t DISP_GetDisplayMask(void);

// ------------------------------------------------------------ file_server
#define MAX_FILENAME_LENGTH 31u // characters of a file name
extern char FC_CurFilename[MAX_FILENAME_LENGTH + 1];

// ------------------------------------------------------------ hardware
uint8_t HW_IsNVAddress(uint32_t address);
// Reads the function-restore block from FRAM into the function table of a
// hardware-section image (and into the layer's own table).
void HW_RetrieveAllRestoreFunctionData(void* section);

// ------------------------------------------------------------ kwp_link
// 1 while the diagnostic link's lock holds (the PROM task then drops writes).
uint8_t KWPLink_IsLockActive(void);

// ------------------------------------------------------------ service_tools
// The measurement tool's unlock secret (setting; default
// MEAS_UNLOCK_SECRET_DEFAULT).
extern uint32_t MEAS_UnlockSecret;
