// Fault pages and working-set faults (CL_FaultPages.cpp): a member's answer
// to its master's fault request, the request, the member data the master
// keeps, and the fault page of the diagnostic pool (data mask 60004,
// soft-key mask 60604): the fault memory of this ECU or of a member, five
// entries a page, and the details of one entry.
// Concurrency: see the module's banner.
#pragma once

#include <stdint.h>

#include "CL_FaultMemory.h"

#define FAULT_WS_VERSION_SIZE 15u

extern Fault_Entries FAULT_WSFaults;
extern char FAULT_WSName[NUMBER_OF_FAULT_ENTRIES][FAULT_NAME_SIZE];
extern char FAULT_WSLibraryVersion[FAULT_WS_VERSION_SIZE];
extern uint32_t FAULT_WSStartupCounter;
extern uint8_t FAULT_WSPartnerSelected; // instance shown: 0 this ECU

// 0xCB to the member (partner index): 1 sent.
uint8_t FAULT_RequestWSFaults(uint8_t partner);
// 0xCA to the master that asked (partner index), by transport protocol;
// no memory: negative acknowledgement; transport refused: "cannot respond".
void FAULT_SendWSFaults(uint8_t partner);
// An 0xCA received by transport protocol: the member data are replaced by
// what the answer holds (the block only when its length is 364). The
// caller keeps and releases the handle.
void FAULT_ReceiveWSFaults(uint8_t partner, uint16_t handle);
// Entries in use of the memory shown (this ECU's or the selected member's).
uint8_t FAULT_GetNumberOfActiveMemoryFaults(void);
void FAULT_ClearWSFaults(void);

// ---- the fault page
#define FAULT_MASK 60004u
#define FAULT_SOFTKEY_MASK 60604u
#define FAULT_ROWS 5u
#define FAULT_DISPLAY_TO_SHOW 0x00u
#define FAULT_DISPLAY_LIST 0x01u
#define FAULT_DISPLAY_TO_DETAIL 0x11u
#define FAULT_DISPLAY_DETAIL 0x10u
#define FAULT_ERASE_HELD_EVENTS 10u // "held" events of the erase key that clear the memory
#define FAULT_WS_REFRESH 33u        // refreshes between two requests to the member shown

// Key codes of the page's soft keys and buttons.
#define FAULT_SKCode_Page_Up 1u
#define FAULT_SKCode_Page_Down 2u
#define FAULT_SKCode_Backward 5u
#define FAULT_SKCode_Export_File 6u
#define FAULT_SKCode_Erase_Memory 10u
#define FAULT_SKCode_Select_Fault_1 20u // .. _5 = 24: row 0..4
#define FAULT_SKCode_OK 54u

extern uint16_t FAULT_Position, FAULT_OldPosition;
extern uint8_t FAULT_NOfEvents_Old;
extern uint8_t FAULT_EraseCounter;
extern uint8_t FAULT_DisplayMode;
extern uint8_t FAULT_DetailRow;                                     // row whose details are shown
extern uint16_t FAULT_CallingDisplayMask, FAULT_CallingSoftkeyMask; // 0xFFFF: the page is not open
extern uint8_t FAULT_WSPartnerSelectedOld;
extern uint8_t FAULT_WSRefresh;

// Opens the page over the calling masks; 1 opened (the diagnostic pool
// active, both masks valid, the page not open yet).
uint8_t FAULT_SetReturnMaskAndActiveMemoryFaultsMask(uint16_t p_DataMask, uint16_t p_SoftkeyMask);
// The display task's refresh of the page.
void FAULT_UpdateFaultMask(uint8_t p_First);
void FAULT_DisplayFaultData(uint16_t p_Position);
void FAULT_DisplayAllFaultData(uint8_t p_Row);
void FAULT_DisplayPageUpDown(void);
// One entry of this ECU's fault memory in the objects of the page's first
// row (name, status colour, last time, Env1), for the operating-mode page.
void FAULT_DisplayEntryInFirstRow(uint8_t p_Entry);
// 1 when the ECU list changed (the instance is stored).
uint8_t FAULT_HandleFaultNumericalValue(uint16_t p_Object, uint32_t p_Value);
uint8_t FAULT_ProcessFaultButtonEvent(uint8_t p_Button, uint8_t p_Event);
// p_Event: 1 pressed, 2 held. 1 handled.
uint8_t FAULT_ProcessFaultSoftkeyEvent(uint8_t p_Keycode, uint8_t p_Event);
