// Terminal command services: the one way every part of the system changes
// objects on the virtual terminal (show, hide, values, strings, masks,
// moves and sizes, audio) and drives the pool-load dialogue (memory,
// versions, end of pool). Each command takes one of two roads:
//   - the stack's terminal client of the terminal in use (ISOLIB_EcuVT),
//     which encodes it and keeps one command in flight;
//   - otherwise (no client in use, or a working-set member) the partner
//     road: the 8-byte message as a CAN frame (PGN 0xE700, priority 7) to
//     the bridge task, longer ones through the transport-protocol manager
//     (the `_WithPartner` forms, which take the terminal's partner index;
//     255 = the terminal of the partner list).
// A communication-state guard watches the load of the guarded message
// blocks and how long the terminal has been busy, and slows the callers
// down (normal -> throttled at 40 % load or 100 ms busy, off at 95 %,
// back on below 75 %, normal below the return-to-normal load).
//
// Called from any task; each returns at once (a throttled caller sleeps
// VT_TimePaused ms first). The stack road takes the stack lock inside the
// client; the partner road only takes and posts a message block. The
// communication-state variables are single bytes and words written by
// whichever task evaluates last: no lock.
#pragma once

#include <stdint.h>

#include "CL_BridgeHooks.h"         // what the bridge calls of this module
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module

// Results of the guarded services.
#define VT_RESULT_REFUSED 0u
#define VT_RESULT_SENT 1u
#define VT_RESULT_COMM_OFF 253u
#define VT_RESULT_THROTTLED 254u

// Communication states (ISO_Application.VT.CommState).
#define VT_COMM_NORMAL 0u
#define VT_COMM_THROTTLED 1u
#define VT_COMM_OFF 2u

// Load thresholds (percent of the 600 guarded message blocks in use).
#define VT_COMM_OFF_LOAD 95u
#define VT_COMM_ON_LOAD 75u
// Terminal busy bits that count as busy: saving, executing a command,
// executing a macro, parsing.
#define VT_BUSY_MASK 0x1Eu

// Pacing parameters.
extern uint8_t VT_TimePaused;      // ms a throttled caller sleeps (25)
extern uint8_t VT_ReturnToNormal;  // load below which throttling ends (25 %)
extern uint8_t VT_ActivePause;     // load from which callers are throttled (40 %)
extern const uint16_t VT_BusyTime; // ms the terminal may stay busy (100)
extern uint8_t VT_BusyState;       // busy bits of the last evaluation
extern uint32_t VT_startBusyTime;  // time_ms() when the terminal became busy

// ------------------------------------------------------------ guarded services
uint8_t VT_HideShowObject(uint16_t object, uint8_t state);
uint8_t VT_ShowObject(uint16_t object);
uint8_t VT_HideObject(uint16_t object);
uint8_t VT_EnableObject(uint16_t object);
uint8_t VT_DisableObject(uint16_t object);
uint8_t VT_ControlAudio(uint8_t repetitions, uint16_t frequency_hz, uint16_t on_ms, uint16_t off_ms);
// Sent only while the display works (state above 1) or the emergency pool is in use.
uint8_t VT_ChangeNumericValue(uint16_t object, uint32_t value);
uint8_t VT_ChangeFillAttributes(uint16_t object, uint8_t type, uint8_t colour, uint16_t pattern);
// Working set 0xFFFF: the display's working-set object; a mask of 0 or
// equal to the working set is refused.
uint8_t VT_ChangeActiveMask(uint16_t working_set, uint16_t mask);
uint8_t VT_ChangeAttribute(uint16_t object, uint8_t attribute, uint32_t value);
// Sent only while the display works or the emergency pool is in use.
uint8_t VT_ChangeStringValue(uint16_t object, const char* text, uint16_t length);
// Fills the terminal's rows of the lower rooms' hook tables (the faults and
// storage rooms' terminal commands, display masks and diagnostic pool's
// flag); called by CL_RegisterRoomHooks() before the kernel starts.
void VT_RegisterHooks(void);
uint8_t VT_EnableDisableObject(uint16_t object, uint8_t state);
uint8_t VT_SelectInputObject(uint16_t object, uint8_t open);
// Offsets with the bias 127 (127 = no move).
uint8_t VT_BasicChangeChildLocation(uint16_t object, uint16_t parent, uint8_t x, uint8_t y);
uint8_t VT_BasicChangeSize(uint16_t object, uint16_t width, uint16_t height);
uint8_t VT_ChangeBackgroundColour(uint16_t object, uint8_t colour);
uint8_t VT_BasicChangeEndPoint(uint16_t object, uint16_t width, uint16_t height, uint8_t direction);
uint8_t VT_ChangeLineAttributes(uint16_t object, uint8_t colour, uint8_t width, uint16_t line_art);
uint8_t VT_ChangeSoftkeyMask(uint8_t mask_type, uint16_t mask, uint16_t softkey_mask);
uint8_t VT_ChangeListItem(uint16_t list, uint8_t index, uint16_t object);
// Proprietary command 0x6B of the terminals of manufacturer code 33 (0 on others).
uint8_t VT_ParsePointers(uint8_t parse);

// Scaled services (size, end point, child location: CL_BridgeHooks.h;
// child position: CL_AddressManagerHooks.h).

// ------------------------------------------------------------ pool-load services (unguarded)
uint8_t VT_GetMemory(uint32_t required_bytes);
uint8_t VT_NumberOfSoftkeys(void);
uint8_t VT_GetTextFontData(void);
uint8_t VT_GetHardware(void);
uint8_t VT_GetVersions(void);
uint8_t VT_EndOfObjectPool(void);
// 7-character labels; a null label raises VT_BadParameter and gives 0.
// Store and Load extend the terminal's alive time (it may stop its status
// while it works).
uint8_t VT_StoreVersion(const char* label);
uint8_t VT_LoadVersion(const char* label);
uint8_t VT_DeleteVersion(const char* label);

// ------------------------------------------------------------ partner road
uint8_t VT_HideShowObject_WithPartner(uint8_t partner, uint16_t object, uint8_t state);
uint8_t VT_EnableDisableObject_WithPartner(uint8_t partner, uint16_t object, uint8_t state);
uint8_t VT_SelectInputObject_WithPartner(uint8_t partner, uint16_t object, uint8_t open);
uint8_t VT_ControlAudio_WithPartner(uint8_t partner, uint8_t repetitions, uint16_t frequency_hz, uint16_t on_ms,
                                    uint16_t off_ms);
uint8_t VT_ChangeChildLocation_WithPartner(uint8_t partner, uint16_t object, uint16_t parent, uint8_t x, uint8_t y);
uint8_t VT_ChangeSize_WithPartner(uint8_t partner, uint16_t object, uint16_t width, uint16_t height);
uint8_t VT_ChangeBackgroundColour_WithPartner(uint8_t partner, uint16_t object, uint8_t colour);
uint8_t VT_ChangeNumericValue_WithPartner(uint8_t partner, uint16_t object, uint32_t value);
uint8_t VT_ChangeEndPoint_WithPartner(uint8_t partner, uint16_t object, uint16_t width, uint16_t height,
                                      uint8_t direction);
uint8_t VT_ChangeLineAttributes_WithPartner(uint8_t partner, uint16_t object, uint8_t colour, uint8_t width,
                                            uint16_t line_art);
uint8_t VT_ChangeFillAttributes_WithPartner(uint8_t partner, uint16_t object, uint8_t type, uint8_t colour,
                                            uint16_t pattern);
uint8_t VT_ChangeActiveMask_WithPartner(uint8_t partner, uint16_t working_set, uint16_t mask);
uint8_t VT_ChangeSoftkeyMask_WithPartner(uint8_t partner, uint8_t mask_type, uint16_t mask, uint16_t softkey_mask);
uint8_t VT_ChangeAttribute_WithPartner(uint8_t partner, uint16_t object, uint8_t attribute, uint32_t value);
uint8_t VT_ChangeListItem_WithPartner(uint8_t partner, uint16_t list, uint8_t index, uint16_t object);
// Up to 3 characters in one frame, longer texts through the transport manager.
uint8_t VT_ChangeStringValue_WithPartner(uint8_t partner, uint16_t object, const char* text, uint16_t length);
// 9 bytes through the transport manager.
uint8_t VT_ChangeChildPosition_WithPartner(uint8_t partner, uint16_t object, uint16_t parent, int16_t x, int16_t y);
uint8_t VT_GetMemory_WithPartner(uint8_t partner, uint32_t required_bytes);
uint8_t VT_NumberOfSoftkeys_WithPartner(uint8_t partner);
uint8_t VT_GetTextFontData_WithPartner(uint8_t partner);
uint8_t VT_GetHardware_WithPartner(uint8_t partner);
uint8_t VT_GetVersions_WithPartner(uint8_t partner);
uint8_t VT_EndOfObjectPool_WithPartner(uint8_t partner);
uint8_t VT_StoreVersion_WithPartner(uint8_t partner, const char* label);
uint8_t VT_LoadVersion_WithPartner(uint8_t partner, const char* label);
uint8_t VT_DeleteVersion_WithPartner(uint8_t partner, const char* label);

// One message of up to 8 bytes (padded with 0xFF) to the terminal as a
// frame through the bridge: 1 handed over, 0 refused (no terminal address,
// no message block, bridge refused: Msg_ExtToBridgeError).
uint8_t VT_SendMessageToVT(uint8_t partner, uint8_t length, const uint8_t* data);
// A Request for `pgn` to the terminal.
uint8_t VT_SendRequestToVT(uint8_t partner, uint16_t pgn);
uint8_t VT_SendWorkingSetMaintenance_WithPartner(uint8_t partner, uint8_t initiating);

// ------------------------------------------------------------ communication state
// (its evaluation: CL_BridgeHooks.h)
// Pause 5..100 ms; return-to-normal load from 5 % and below the active-pause
// load; active-pause load above the return-to-normal load and at most 85 %.
void VT_SetCommunicationParameters(uint8_t pause_ms, uint8_t return_to_normal, uint8_t active_pause);

// ------------------------------------------------------------ neighbours
// The working-set object registered with the display task.
extern uint16_t DISP_WorkingSet;
// The application is told each change of the communication state.
void UI_ProcessCommunicationStateEvent(uint8_t state);

// ------------------------------------------------------------ registered with the address manager
// Scaled services: on the working-set master the geometry is scaled by
// `scale` / 40 (0 = the data-mask scale of the pool in use); on other ECUs
// it is sent as given. Positions of a child of a data mask get the
// data-mask area offsets too.
uint8_t VT_ChangeChildPosition(uint16_t object, uint16_t parent, int16_t x, int16_t y, int16_t scale,
                               uint8_t parent_is_data_mask);

// ------------------------------------------------------------ registered with the bridge
// Scaled services: on the working-set master the geometry is scaled by
// `scale` / 40 (0 = the data-mask scale of the pool in use); on other ECUs
// it is sent as given. Positions of a child of a data mask get the
// data-mask area offsets too.
uint8_t VT_ChangeSize(uint16_t object, uint16_t width, uint16_t height, int16_t scale);
uint8_t VT_ChangeEndPoint(uint16_t object, uint16_t width, uint16_t height, uint8_t direction, int16_t scale);
// Offsets with the bias 127; a scaled move beyond 127 pixels is sent as
// several commands.
uint8_t VT_ChangeChildLocation(uint16_t object, uint16_t parent, uint8_t x, uint8_t y, int16_t scale);
// Evaluates, stores (VT.CommState) and returns the communication state.
uint8_t VT_EvaluateCommunicationState(void);
