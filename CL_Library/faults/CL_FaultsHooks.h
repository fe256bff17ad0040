// What the faults room (alarms, trouble codes, fault memory and the fault
// page) calls of the rooms above it, declared here and defined there, so
// that no faults file includes a header of a higher room: the partner list
// and working mode (address_manager, CL_AddressManager.cpp), the
// acknowledgement sender (bridge, CL_Bridge.cpp), the terminal's commands,
// masks and diagnostic pool (terminal: CL_VtServices.cpp, CL_Display.cpp,
// CL_ObjectPool.cpp), the transport-protocol file sender (address_manager,
// CL_TpManager.cpp), the file-server client's volume and copy page
// (file_server: CL_FileClient.cpp, CL_FilePages.cpp), the ECU list of the
// service pages (diagnostics, CL_DiagPages.cpp) and the timer statistics
// (service_tools, CL_Tracker.cpp). The owners' headers include this one.
#pragma once

#include <stdint.h>

// ------------------------------------------------------------ address_manager
// Working mode set by the application (ADRMG_SetWorkingMode).
extern uint8_t WORKING_SET; // 1: part of a working set
extern uint8_t MASTER_ECU;  // 1: working-set master (or stand-alone)
extern uint8_t VT_DISPLAY;  // 1: drives a terminal with its own pool

// Kernel resource of the partner list.
#define ADRMG_PARTNER_RESOURCE 18u

// The partner list (index 0.. ADRMG_GetNumberOfPartnerTracked() - 1).
uint8_t ADRMG_GetNumberOfPartnerTracked(void);
uint8_t ADRMG_IsPartnerDetected(uint8_t index);
uint8_t ADRMG_GetPartnerAddress(uint8_t index);       // 254 on a bad index
uint8_t ADRMG_GetPartnerBusIdentifier(uint8_t index); // 255 on a bad index
uint8_t ADRMG_GetWorkingSetMasterIndex(void);         // 255 none
// The entry's type and instance (0xFF on a bad index).
uint8_t ADRMG_GetPartnerType(uint8_t index);
uint8_t ADRMG_GetPartnerInstance(uint8_t index);

// Hands a file to the transport-protocol manager: exactly one of `buffer`
// (the caller's, kept unchanged until the result) and `handle` (managed
// memory that then belongs to the manager). Returns the transfer handle
// 1..8, 0 when refused (no slot, no block, both or neither data source, a
// size the protocols cannot carry to that destination); a refused caller
// keeps its handle.
uint16_t TPMG_SendFile(uint32_t pgn, uint8_t destination, uint8_t bus, uint32_t size, uint8_t* buffer, uint16_t handle,
                       uint8_t service);

// ------------------------------------------------------------ bridge
void BRIDGE_SendAcknowledgeMessage(uint8_t source, uint8_t acknowledged, uint8_t bus, uint8_t control, uint32_t pgn);

// ------------------------------------------------------------ terminal
// Guarded terminal commands (CL_VtServices.h describes the guard).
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

// The display task's masks and refresh.
void DISP_SetDisplayMask(uint16_t mask);
void DISP_SetSoftkeyMask(uint16_t mask);
void DISP_RequestSynchronousDisplayUpdate(void);

// 1 when a diagnostic pool is registered (the service pages are offered).
extern uint8_t OP_DiagResourceIsActive;

// ------------------------------------------------------------ file_server
// 1 when the volume is usable, named and its name was taken whole.
uint8_t FC_IsVolumeActive(void);
// Opens the copy-faults page over the calling masks and starts its command:
// 1 opened, 0 refused (a mask 0xFFFF, no diagnostic pool, no connected file
// server, no active volume).
uint8_t FC_SetReturnMaskAndActiveCopyFaultsMask(uint16_t p_DisplayMask, uint16_t p_SoftkeyMask);

// ------------------------------------------------------------ diagnostics
// Working-set member instances of the service pages.
#define DIAG_WS_INSTANCES 8u
// The ECU list that the fault page shares with the components page.
#define DIAG_ECU_LIST 61291u          // input list of the ECUs
#define DIAG_ECU_LIST_VARIABLE 61928u // its selection (instance shown, 0 this ECU)
// 1 when a calling mask can be returned to (not none, not a service mask).
uint8_t DIAG_IsCallingMaskValid(uint16_t p_Mask);
// The partner index of the connected working-set member of this instance; 0xFF none.
uint8_t DIAG_PartnerOfInstance(uint8_t p_Instance);
// Fills the ECU list: this ECU's software version, "WS Member %u" for each
// detected member (each asked for its software version), the items of
// instances without a member removed.
void DIAG_FillECUList(void);

// ------------------------------------------------------------ service_tools
// Timer statistics: every cyclic task on its timer event.
void TRACK_TimerStats(uint8_t timer);
