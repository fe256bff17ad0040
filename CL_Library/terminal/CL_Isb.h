// ISOBUS shortcut button (ISB) client: the stop/permit state of up to five
// shortcut-button servers on the bus (their 0xFD02 broadcasts with the
// transition counter), one global state derived from them that the
// application hears on every change (UI_ProcessISBEvent), and the service
// mask that lists the servers. Module CL_Isb.cpp.
#pragma once

#include <stdint.h>

#include "CL_Name.h"
#include "CL_BridgeHooks.h"         // what the bridge calls of this module
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module

#define ISB_MAX_SERVER 5u
#define ISB_SERVER_TIMEOUT 30u // 100 ms steps: a server is lost 3 s after its last message
#define ISB_NO_MASK 0xFFFFu

// State byte of a server record: bits 0-1 the state it reported last (the
// message's own coding), bit 6 lost, bit 7 a missed transition.
#define ISB_SERVER_STATE_BITS 0x03u
#define ISB_SERVER_LOST 0x40u
#define ISB_SERVER_MISSING 0x80u
// The server's own coding of byte 8 bits 1-2 of its message.
#define ISB_CODE_STOP 0u
#define ISB_CODE_PERMIT 1u
#define ISB_CODE_ERROR 2u
#define ISB_CODE_NOT_AVAILABLE 3u

// Global state reported to the application.
typedef enum {
  ISB_PERMIT_IMPLEMENT_OPERATIONS = 0,
  ISB_STOP_IMPLEMENT_OPERATIONS = 1,
  ISB_SERVER_ERROR = 2,
  ISB_MISSING_MESSAGE = 3,
  ISB_LOSS_SERVER = 4,
  ISB_UNDEFINED_STATE = 255,
} eISB_State;

typedef struct {
  _NAME name;       // 0 until known
  uint8_t address;  // 254 for a free record
  uint8_t counter;  // last transition counter
  uint8_t state;    // ISB_SERVER_* bits
  uint8_t timeout;  // 100 ms steps left, 0 = lost (or never heard)
  uint8_t spare[4]; // keeps the record at 16 bytes
} ISB_Server;
static_assert(sizeof(ISB_Server) == 16, "a server record is 16 bytes");

// Terminal objects of the service mask (diagnostic pool).
#define ISB_DATA_MASK 60015u
#define ISB_SOFTKEY_MASK 60614u
#define ISB_OBJ_NAME 61915u       // + server: output string, NAME in hex
#define ISB_OBJ_ADDRESS 61946u    // + server: number, source address
#define ISB_OBJ_COUNTER 61938u    // + server: number, transition counter
#define ISB_OBJ_STATE 62614u      // + server: object pointer to the state picture
#define ISB_OBJ_LINE 60450u       // + server: the line's container
#define ISB_OBJ_DETAIL 60449u     // detail container
#define ISB_OBJ_DETAIL_PTR 62622u // pointer showing it
#define ISB_OBJ_INDICATOR 60562u  // "ISB" on the service soft keys
#define ISB_PIC_STOP 60933u
#define ISB_PIC_PERMIT 60934u
#define ISB_PIC_ERROR 60935u
#define ISB_PIC_LOST 60936u
#define ISB_PIC_MISSING 60938u
#define ISB_KEY_BACK 5u
#define ISB_KEY_DETAIL 10u

extern ISB_Server ISB_arServer[ISB_MAX_SERVER];
extern uint8_t ISB_NumOfServer;
extern eISB_State ISB_GlobalState, ISB_oldGlobalState;
extern uint8_t ISB_Origin, ISB_oldOrigin; // bit n = server n
extern uint8_t ISB_Update[ISB_MAX_SERVER];
extern uint16_t ISB_CallingDisplayMask, ISB_CallingSoftkeyMask;
extern uint8_t ISB_Display_CF;

uint8_t ISB_GetNumberOfServer(void);
// Service mask: 1 opened / handled.
uint8_t ISB_SetReturnMaskAndActiveIsobusISB(uint16_t display_mask, uint16_t softkey_mask);
void ISB_UpdateMask(uint8_t first);
uint8_t ISB_ProcessSoftkeyEvent(uint8_t key_code, uint8_t event);

// Application hook: the global state or the servers that caused it changed.
void UI_ProcessISBEvent(uint8_t origin, eISB_State state);

// ------------------------------------------------------------ registered with the address manager
// A node claimed `address` with this NAME.
void ISB_StoreServerNameAndAddress(uint32_t name_low, uint32_t name_high, uint8_t address);

// ------------------------------------------------------------ registered with the bridge
// Bridge task: start, every 0xFD02 message (sender, transition counter =
// data byte 6, state = data byte 7), every 100 ms.
void ISB_InitializeServerMonitoring(void);
void ISB_ProcessIsobusISBMessage(uint8_t source, uint8_t data6, uint8_t data7);
void ISB_UpdateServerTimeOut(void);
