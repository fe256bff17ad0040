// The diagnostic task's service pages on the terminal (CL_DiagPages.cpp):
// routing of the display service's refresh and of the operator's events on
// the masks of the diagnostic pool (60004-60016, soft keys 62000-62149),
// the ECU list that the fault page shares with the components page, and
// the message box (60016) that the hardware layer and the diagnostic task
// open for hardware events.
#pragma once

#include <stdint.h>

#include "CL_FaultsHooks.h"

// Service masks and objects.
#define DIAG_MESSAGE_BOX_MASK 60016u
#define DIAG_COMPONENTS_MASK 60013u
#define DIAG_COMPONENTS_SOFTKEY_MASK 60612u
// DIAG_ECU_LIST, DIAG_ECU_LIST_VARIABLE: CL_FaultsHooks.h
#define DIAG_ECU_LIST_ITEM 61920u // + instance: the list's texts

// Soft keys that open pages (object identifiers of the keys).
#define DIAG_SK_FAULT_MEMORY 62106u
#define DIAG_SK_COMPONENTS 62071u
#define DIAG_SK_TERMINAL_SELECTION 62070u
#define DIAG_SK_SHORTCUT_BUTTON 62073u
#define DIAG_SK_FIRST 62000u
#define DIAG_SK_LAST 62149u
#define DIAG_SK_MASK_BASE 60600u // soft-key mask owning key k: 60600 + (k - 62000) / 10

// Message box types (DIAG_DisplayMessageBox).
#define MSG_TYPE_OVER_CURRENT 1u        // datum: slot << 8 | input channel of the over-current
#define MSG_TYPE_HW_CONFIG_INVALID 2u   // datum unused
#define MSG_TYPE_UPLOAD_SATELLITE_OP 3u // datum unused: a member's pool transfer, with its progress
#define MSG_TYPE_NEW_SATELLITE_OP 4u    // datum: the member's instance
#define MSG_TYPE_WS_PLATFORM_INVALID 5u // datum unused: expected and present board types
#define MSG_TYPE_HS_OVER_CURRENT 6u     // datum: instance << 16 | connector << 8 | contact (instance 255: this ECU)
#define DIAG_MSG_CYCLES 60u             // diagnostic cycles between two looks for a hardware event to report

extern uint8_t DIAG_MessageType; // 0: no box shown
extern uint32_t DIAG_MessageData;
extern uint16_t DIAG_MsgDisplayMask, DIAG_MsgSoftkeyMask;   // calling masks of the box, 0xFFFF none
extern uint8_t DIAG_WSPartnerSelected;                      // instance shown on the components page (0 this ECU)
extern uint16_t DIAG_InfoDisplayMask, DIAG_InfoSoftkeyMask; // calling masks of the components page

// 1 when a calling mask can be returned to (not none, not a service mask).
uint8_t DIAG_IsCallingMaskValid(uint16_t p_Mask);
// The partner index of the connected working-set member of this instance; 0xFF none.
uint8_t DIAG_PartnerOfInstance(uint8_t p_Instance);
// Fills the ECU list: this ECU's software version, "WS Member %u" for each
// detected member (each asked for its software version), the items of
// instances without a member removed.
void DIAG_FillECUList(void);

// Opens the message box over the current masks (a box of another type
// replaces the one shown).
void DIAG_DisplayMessageBox(uint8_t p_Type, uint32_t p_Data);
uint8_t DIAG_SetReturnMaskAndActiveMessageBoxMask(uint16_t p_DataMask, uint16_t p_SoftkeyMask);
// Opens the components page over the calling masks; 1 opened.
uint8_t DIAG_SetReturnMaskAndActiveComponentsInfoMask(uint16_t p_DataMask, uint16_t p_SoftkeyMask);
// The diagnostic task's look for hardware events to report (every 60 cycles).
void DIAG_CheckHardwareEvents(void);

// Page events from the display service and the process task (1 handled).
uint8_t DIAG_ProcessDisplay(uint16_t p_Mask, uint8_t p_First);
void DIAG_ProcessSoftkeyEvent(uint8_t* p_Block);
void DIAG_ProcessButtonEvent(uint8_t* p_Block);
void DIAG_HandleNumericalValue(uint16_t p_Object, uint32_t p_Value);
void DIAG_ProcessInputSelection(uint16_t p_Object, uint8_t p_Event);
void DIAG_ProcessEscapeEvent(uint16_t p_Object, uint8_t p_ErrorCode);
// Releases the string's managed memory (the event hands it over).
void DIAG_HandleStringValue(uint16_t p_Object, uint16_t p_Handle, uint8_t p_Length);
