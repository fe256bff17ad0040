// The diagnostic task's configuration pages on the terminal
// (CL_DiagConfigPages.cpp): the stored configurations (data mask 60009,
// soft-key mask 60609: the files of the configuration ring, newest first,
// one of them applied), the apply-configuration question (60010: a new
// configuration file shown for the operator to apply or drop), the
// operating-mode page (60011: the restart question of the download mode,
// the fault that caused the safe state, the restart's progress), and the
// stored file's data on the runtime's emergency page.
#pragma once

#include <stdint.h>

#define DIAG_STORED_CONFIG_MASK 60009u
#define DIAG_STORED_CONFIG_SOFTKEY_MASK 60609u
#define DIAG_OPERATING_MODE_MASK 60011u
#define DIAG_SK_STORED_CONFIG 62109u // the soft key that opens the stored configurations

// Objects of the pages.
#define DIAG_OBJ_CONFIRM_BOX 60348u    // question with OK (54) and Cancel (55)
#define DIAG_OBJ_CONFIRM_TEXT 61660u   // its text
#define DIAG_OBJ_PROGRESS 60349u       // "writing the configuration"
#define DIAG_OBJ_ERROR_BOX 60404u      // the stored page's error
#define DIAG_OBJ_ERROR_TEXT 61890u     // its text
#define DIAG_OBJ_RESTART_BOX 60455u    // the download mode's restart question
#define DIAG_OBJ_SAFE_FAULT_BOX 60457u // the safe state's fault

// Calling masks of the stored-configuration page and of the operating-mode
// page (0xFFFF: not open). Those of the apply page are DIAG_ConfigDisplayMask
// and DIAG_ConfigSoftkeyMask (below).
extern uint16_t DIAG_CallingDisplayMask, DIAG_CallingSoftkeyMask;
extern uint16_t DIAG_OpModeDisplayMask, DIAG_OpModeSoftkeyMask;
// The apply-configuration page: the masks saved when it opened, the mask
// and its message box.
extern uint16_t DIAG_ConfigDisplayMask;
extern uint16_t DIAG_ConfigSoftkeyMask;
#define DIAG_APPLY_CONFIG_MASK 60010u
#define DIAG_APPLY_CONFIG_BOX 60348u
// Closes the apply-configuration page if it is shown with no configuration
// pending (a new parameter-file transfer starts): the saved masks back, the
// box hidden, the configuration memory file deleted.
void DIAG_CloseApplyPageForTransfer(void);

// Opens the stored configurations over the calling masks when one file at
// least is stored; 1 opened.
uint8_t DIAG_SetReturnMaskAndActiveStoredConfigurationMask(uint16_t p_DataMask, uint16_t p_SoftkeyMask);
// (DIAG_SetReturnMaskAndActiveApplyConfigurationMask: CL_Diag.h;
// DIAG_SetReturnMaskAndActiveOperatingModeMask: below.)

// The data of the stored file at list position `p_Index` (0 the newest) on
// the stored page / on the runtime's emergency page. Nothing is shown while
// another configuration memory file exists.
void DIAG_GetStoredConfigurationData(uint8_t p_Index);
void DIAG_GetEmergencyStoredConfigurationData(uint8_t index);
// (The emergency page's question box, DIAG_DlgOpened: CL_Display.h.)

// The display task's refresh of the pages, and their events (process task).
void DIAG_UpdateStoredConfigurationMask(uint8_t p_First);
void DIAG_UpdateApplyConfigurationMask(uint8_t p_First);
void DIAG_UpdateOperatingModeMask(uint8_t p_First);
void DIAG_StoredConfigurationSoftkey(uint8_t p_KeyCode, uint8_t p_Event);
void DIAG_StoredConfigurationButton(uint8_t p_Button);
void DIAG_ApplyConfigurationButton(uint8_t p_Button);
void DIAG_OperatingModeButton(uint8_t p_Button);

// The operating-mode page over the mask shown (returning to it): 1 opened;
// registered with the terminal and the bridge.
uint8_t DIAG_SetReturnMaskAndActiveOperatingModeMask(uint16_t data_mask, uint16_t softkey_mask);
