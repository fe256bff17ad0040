// Terminal selection (CL_VtSelection.cpp): which of the terminals on the
// ISOBUS this working-set master uses, the terminals used before (in FRAM
// from 0x430, with the pool version stored on each), the choice by
// function instance or by NAME, connection and disconnection of the stack's
// terminal clients, and the operator's change of the preference.
#pragma once

#include <stdint.h>

#include "CL_BridgeHooks.h"         // what the bridge calls of this module
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module

struct VT_client_struct;

// FRAM layout of the settings.
#define MVT_NV_ADDRESS 0x430u
#define MVT_NV_MODE_OFFSET 0u
#define MVT_NV_INSTANCE_OFFSET 1u
#define MVT_NV_BOOTTIME_OFFSET 2u
#define MVT_NV_ISONAME_OFFSET 3u
#define MVT_NV_REFERENCES_OFFSET 0x0Bu
#define MVT_PREFERED_VT 4u
#define MVT_PREFERED_NV_SIZE 21u
#define MVT_ISONAME_OFFSET 0u
#define MVT_DATETIME_OFFSET 8u
#define MVT_BOOTTIME_OFFSET 12u
#define MVT_COUNTER_OFFSET 13u
#define MVT_OPNAME_OFFSET 14u
#define MVT_OPNAME_SIZE 7u
#define MVT_DEFAULT_BOOT_TIME 45u
#define MVT_MAX_BOOT_TIME 240u
#define MVT_NO_PREF_BOOT_TIME 10u
#define MVT_MAX_CLIENT 8u
#define MVT_VT_FUNCTION 29u

typedef enum { MVT_NO_PREFERED_VT = 0, MVT_PREFERED_VT_BY_INSTANCE = 1, MVT_PREFERED_VT_BY_NAME = 2 } _MVT_Mode_Enum;
typedef enum {
  MVT_SEARCH_BEST_VT = 0,
  MVT_SEARCH_VT = 1,
  MVT_VT_FOUND = 2,
  MVT_VT_ACTIVE = 3,
  MVT_VT_STOP = 4
} _MVT_state;

typedef struct {
  uint8_t ISOName[8];
  uint32_t DateAndTime; // use stamp; 0 or 0xFFFFFFFF: empty
  uint8_t BootTime;
  uint8_t Counter;
  char OPName[MVT_OPNAME_SIZE + 1];
} _VTReference;

// Selection mask objects and key codes.
#define MVT_DATA_MASK 60012u
#define MVT_SOFTKEY_MASK 60611u
#define MVT_NUM_MODE 61903u
#define MVT_NUM_BOOT_TIME 61904u
#define MVT_NUM_INSTANCE 61905u
#define MVT_SKCode_Select_VT 1u
#define MVT_SKCode_Backward 5u
#define MVT_SKCode_Get_VT_Info 6u
#define MVT_SKCode_Send_VT_Identifier 7u
#define MVT_SKCode_Left 54u
#define MVT_SKCode_Right 55u
#define MVT_RESTART_REASON 11u
// Objects of the selection mask.
#define MVT_OBJ_APPLY_KEY 60555u
#define MVT_OBJ_ARROW_LEFT 60406u
#define MVT_OBJ_ARROW_RIGHT 60407u
#define MVT_OBJ_SLOT 60414u        // + slot 0..4: container of a listed terminal
#define MVT_OBJ_SLOT_IN_USE 60421u // + slot: mark of the terminal in use
#define MVT_OBJ_SLOT_TEXT 61061u   // + slot: its text (font attribute 4)
#define MVT_OBJ_SLOT_INSTANCE 61897u
#define MVT_NUM_ADDRESS 61902u
#define MVT_STR_NAME 61713u
#define MVT_STR_MANUFACTURER 61714u
#define MVT_STR_SERIAL 61715u
#define MVT_STR_DESCRIPTION 61716u
#define MVT_OBJ_RESTARTING 60349u
#define MVT_FONT_IN_USE 60081u
#define MVT_FONT_OTHER 60075u

extern uint8_t MVT_PreferedMode, MVT_PreferedInstance, MVT_DefaultBootTime;
extern uint8_t MVT_CurIsoName[8];
extern _VTReference MVT_VTReference[MVT_PREFERED_VT];
extern uint8_t MVT_CurrentMode, MVT_BootTime; // MVT_State: CL_AddressManagerHooks.h
extern uint16_t MVT_CurrentTimeCounter;
extern uint32_t MVT_ConnectOrder;
extern struct VT_client_struct* ISOLIB_ClientList[MVT_MAX_CLIENT];
extern uint8_t ISOLIB_ClientNumber;
extern struct VT_client_struct* ISOLIB_EcuVT0;
extern char MVT_Manufacturer[MVT_MAX_CLIENT][33];
extern char MVT_SerialNumber[MVT_MAX_CLIENT][33];
extern char MVT_Description[MVT_MAX_CLIENT][137];
extern char MVT_ISOName[17];
extern uint8_t MVT_DisplayedIndex[5];
extern uint8_t MVT_CurIndex, MVT_Get_Info, MVT_GetVTInfo;
extern uint8_t MVT_ShownMode, MVT_ShownInstance, MVT_ShownBootTime;
extern uint8_t MVT_RequestGetVersion;
extern uint16_t MVT_GetVersionTime;
// Times left in this pool sequence to ask an unanswered version list again
// (then the terminal is asked no more and the application told).
extern uint8_t MVT_GetVersionAsks;
extern uint16_t MVT_CallingDisplayMask, MVT_CallingSoftkeyMask;

uint8_t MVT_IsPreferedVT(struct VT_client_struct* client);
uint8_t MVT_ConnectVT(struct VT_client_struct* client);
void MVT_DisConnectVT(struct VT_client_struct* client);
void MVT_StoreConnectionInfo(struct VT_client_struct* client);
void MVT_StoreBootTimeToRegisteredVT(uint8_t seconds);
void MVT_StoreObjectPoolNameToRegisteredVT(const char* label);
const char* MVT_GetObjectPoolNameFromRegisteredVT(void);
uint32_t MVT_GetConnectionOrder(void);
// Selection mask (display task: drawing; process task: handlers).
uint8_t MVT_SetReturnMaskAndActiveSelectVTMask(uint16_t data_mask, uint16_t softkey_mask);
void MVT_UpdateMask(uint8_t first);
uint8_t MVT_ProcessSoftkeyEvent(uint8_t key_code, uint8_t activation);
void MVT_ProcessButtonEvent(uint8_t key_code);
uint16_t MVT_HandleNumericalValue(uint16_t object, uint32_t value);
void MVT_SetDisplayedIndex(uint8_t position);
void MVT_InitializeDisplayedIndex(void);
void MVT_MoveToLeft(void);
void MVT_MoveToRight(void);
void MVT_BuildISONameString(uint8_t position);

// ------------------------------------------------------------ registered with the address manager
uint8_t MVT_GetState(void); // MVT_State, for the address manager
extern uint8_t MVT_State;   // terminal selection: 2 and up once a terminal is chosen
// Our address was lost: every terminal is let go (the stack reports each
// connection lost at its next time cycle and connects afresh, from the
// address it holds then, at a status after its time-out).
void MVT_DropConnections(void);
void MVT_StartOPSequence(void);

// ------------------------------------------------------------ registered with the bridge
uint8_t MVT_InitializeData(void);
void MVT_UpdateSystemEach100ms(void);
void MVT_StoreIdentificationInformation(uint8_t sa, uint16_t len, const uint8_t* data);
void MVT_StoreSoftwareIdentification(uint8_t sa, uint16_t len, const uint8_t* data);
