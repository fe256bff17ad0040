// The connector viewer (CL_PinViewer.cpp): a service page (data mask
// 60008, soft keys 60608) that shows, seven pins at a time, what each pin
// of this computer's connectors or of a working-set member's is (input,
// low-side or high-side output and their kinds), its raw and processed
// values and, in a second view, the hardware functions configured on it. A
// member's pins are asked with a PROPRIETARY A request (first byte 0xC9)
// and come back as a pin-value file (0xC8) that the member builds with
// VIEWER_SendWSPinValues.
#pragma once

#include <stdint.h>

#include "CL_AddressManager.h"

// What the viewer needs of the diagnostic service's pages (the service
// pages' ECU list), a table the diagnostics room registers at start
// (CL_RegisterRoomHooks, before the kernel runs: written once, then only
// read, no guard). Not registered: no list, no calling mask is valid, no
// member found.
struct VIEWER_DiagnosticsHooks {
  void (*fill_ecu_list)(void);                      // the ECU list of the service pages filled
  uint8_t (*is_calling_mask_valid)(uint16_t mask);  // 1 a mask the pages may return to
  uint8_t (*partner_of_instance)(uint8_t instance); // the detected member of that instance, 0xFF none
};
void VIEWER_RegisterDiagnosticsHooks(const VIEWER_DiagnosticsHooks* hooks);

#define VIEWER_SK_OPEN 62105u // the service pages' key that opens it
#define VIEWER_DATA_MASK 60008u
#define VIEWER_SOFTKEY_MASK 60608u
#define VIEWER_ROWS 7u
#define VIEWER_GROUPS 12u
#define VIEWER_OBJECTS (VIEWER_ROWS * VIEWER_GROUPS)
#define VIEWER_PIN_RECORD 30u // bytes of one pin in the pin-value file

// Object groups of the page, 7 rows each (object = VIEWER_OBJ_BASE + group * 10 + row).
#define VIEWER_OBJ_BASE 64000u
#define VIEWER_G_LABEL 0u
#define VIEWER_G_FILTER 1u
#define VIEWER_G_PIN_TYPE 2u
#define VIEWER_G_INPUT_SUBTYPE 3u
#define VIEWER_G_PIN_NUMBER 4u
#define VIEWER_G_LOW_SIDE 5u
#define VIEWER_G_HIGH_SIDE 6u
#define VIEWER_G_OUTPUT_VALUE 7u
#define VIEWER_G_ANALOG_VISIBLE 8u
#define VIEWER_G_ANALOG_VALUE 9u
#define VIEWER_G_INPUT_VALUE 10u
#define VIEWER_G_INPUT_PICTURE 11u
#define VIEWER_OBJ_FUNCTIONS 64130u    // + row: the row's function names
#define VIEWER_OBJ_FUNCTION_BOX 64140u // + row: their container (function view)
#define VIEWER_OBJ_VALUE_BOX 64150u    // + row: the values' container (value view)
#define VIEWER_OBJ_TABLE 64160u        // the rows
#define VIEWER_BUTTON_FIRST 20u        // key codes of the rows' buttons (20..26)

// How a changed value is sent.
#define VIEWER_OP_NUMERIC 0u
#define VIEWER_OP_BACKGROUND 1u
#define VIEWER_OP_SHOW 2u
#define VIEWER_OP_PIN_NAME 3u

typedef struct {
  uint16_t id;
  uint16_t op;
  uint16_t value;     // the value the terminal shows
  uint16_t new_value; // the value to show
} VIEWER_Object;

typedef enum { VIEWER_Idle = 0, VIEWER_RequestPinValue = 1, VIEWER_UpdatePinValue = 2 } VIEWER_PinState;

extern uint16_t VIEWER_Position;
extern uint16_t VIEWER_OldPosition; // 255 forces a full redraw
extern uint8_t VIEWER_Mode;         // 0 consecutive pins, 1 filtered pins
extern uint8_t VIEWER_FilteredPin[VIEWER_ROWS];
extern uint8_t VIEWER_NOFilteredPin;
extern uint8_t VIEWER_SwitchToFunction, VIEWER_OldSwitchToFunction;
extern uint8_t VIEWER_WSPartnerSelected, VIEWER_OldWSPartnerSelected;
extern uint8_t VIEWER_WSPartnerConnector[4]; // connector count, then pins per connector
extern uint8_t VIEWER_PartnerPinState;       // VIEWER_PinState
extern uint16_t VIEWER_CallingDisplayMask, VIEWER_CallingSoftkeyMask;
extern VIEWER_Object VIEWER_Mask[VIEWER_OBJECTS];

uint8_t VIEWER_SetReturnMaskAndActiveConnectorViewerMask(uint16_t p_Display, uint16_t p_Softkey);
void VIEWER_UpdateMask(uint8_t p_FirstUpdate);
uint8_t VIEWER_ProcessSoftkeyEvent(uint8_t p_Keycode, uint8_t p_Event);
uint8_t VIEWER_ProcessButtonEvent(uint8_t p_Keycode, uint8_t p_Event);
uint8_t VIEWER_HandleNumericalValue(uint16_t p_ObjectID, uint32_t p_Value);
uint8_t VIEWER_RequestWSPinValues(const _Partner* p_pPartner, uint8_t p_ConnectorInfo, uint8_t p_FilterMode,
                                  uint16_t p_Position, uint8_t p_Number);
// The member's side: answers the request bytes 2-8 (p_pCommand) of partner p_Partner.
void VIEWER_SendWSPinValues(uint8_t p_Partner, const uint8_t* p_pCommand);
// The master's side: a pin-value file of p_Partner (p_Size bytes received;
// the managed block may be longer) into the page.
void VIEWER_ReceiveWSPinValues(uint8_t p_Partner, uint16_t p_MemoryHandle, uint32_t p_Size);
void VIEWER_ResetSynchro(void);
// The pin identifier (connector number << 8 | pin within it) of pin index
// p_Pin over the connectors `connectors` (count, then pins per connector);
// 0xFFFF beyond them.
uint16_t VIEWER_GetPinIdentifier(const uint8_t* p_Connectors, uint16_t p_Pin);
