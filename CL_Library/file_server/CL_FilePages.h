// The file-server pages of the diagnostic pool (CL_FilePages.cpp): the
// import page (data mask 60006, soft keys 60606: the configuration files
// of the working folder, five a page, one loaded as the new configuration)
// and the transfer page (60007, no soft keys: the export of the
// configuration and the copies of the fault memory, the log and the stored
// configurations), their error display and busy indicator.
#pragma once

#include <stdint.h>

#define FC_IMPORT_MASK 60006u
#define FC_IMPORT_SOFTKEY_MASK 60606u
#define FC_TRANSFER_MASK 60007u

// Soft keys of the service pages that open these pages.
#define FC_SK_IMPORT 62102u
#define FC_SK_EXPORT 62103u
#define FC_SK_COPY_LOG 62104u
#define FC_SK_COPY_FAULTS 62107u
#define FC_SK_COPY_STORED 62108u

// Button and soft-key codes of the import page.
#define BIP_SKCode_SelectFile1 10u
#define BIP_SKCode_SelectFile5 14u
#define BIP_SKCode_Load_Yes 54u
#define BIP_SKCode_Load_No 55u
#define BIP_SKCode_Page_Up 1u
#define BIP_SKCode_Page_Down 2u
#define BIP_SKCode_Import_Config 4u
#define BIP_SKCode_Backward 5u
#define BIP_SKCode_Refresh 6u

// State of the import page (written by the process task's handlers and
// the display task's refresh under the kernel's task lock).
extern uint16_t BIP_ExecutedCommand; // the client command the page waits for: 6, 8, 0 none
extern uint8_t BIP_NumOfFiles, BIP_FileOffset, BIP_FileOffset_old, BIP_FileSelected;
extern uint8_t FC_InfoCounter;

// Open a page over the calling masks and start its command: 1 opened, 0
// refused (a mask 0xFFFF, no diagnostic pool, no connected file server,
// no active volume).
uint8_t FC_SetReturnMaskAndActiveImportMask(uint16_t p_DisplayMask, uint16_t p_SoftkeyMask);
uint8_t FC_SetReturnMaskAndActiveExportMask(uint16_t p_DisplayMask, uint16_t p_SoftkeyMask);
// Opens the copy-faults page over the calling masks and starts its command:
// 1 opened, 0 refused (a mask 0xFFFF, no diagnostic pool, no connected file
// server, no active volume).
uint8_t FC_SetReturnMaskAndActiveCopyFaultsMask(uint16_t p_DisplayMask, uint16_t p_SoftkeyMask);
uint8_t FC_SetReturnMaskAndActiveCopyLogMask(uint16_t p_DisplayMask, uint16_t p_SoftkeyMask);
uint8_t FC_SetReturnMaskAndActiveCopyStoredConfigurationMask(uint16_t p_DisplayMask, uint16_t p_SoftkeyMask);

// A configuration loaded on the import page that the operator must confirm
// takes the page's place (the diagnostic task's apply question): the masks
// the import page returns to (1; 0 when it is not open with them), then
// the page left without showing them again.
uint8_t FC_ImportPageCallingMasks(uint16_t* p_DisplayMask, uint16_t* p_SoftkeyMask);
void FC_LeaveImportPage(void);

// The display task's refresh of 60006 and 60007.
void FC_UpdateConfigurationFileMask(uint8_t p_FirstUpdate);
// Buttons of 60006 and 60007 and the soft keys of 60606 (process task): 1 handled.
uint8_t FC_ProcessConfigurationFileButtonEvent(uint8_t p_Code, uint8_t p_Event);
uint8_t FC_ProcessConfigurationFileSoftkeyEvent(uint8_t p_Code, uint8_t p_Activation);
// Shows the error of the last command (FS_InError; a wrong answer counts as a general error).
void FC_DisplayFileServerError(void);
