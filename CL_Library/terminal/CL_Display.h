// The display task "DISPLAY": owns what the virtual terminal shows on a job
// computer that drives one. It keeps the display state (empty, loading,
// ready), the data mask and soft-key mask in force and re-asserts them when
// the terminal shows another mask of ours, refreshes the shown mask through
// the application's hook at least every 300 ms and on request, drives the
// alarm display cycle every 200 ms, applies block messages that show and
// hide groups of objects, plays audio warnings, shows the built-in
// emergency pages when no usable pool or no normal operation exists, and
// lends the display to a working-set member that asks for it. It never
// builds terminal messages itself: every change goes through the VT_
// services (CL_VtServices.h).
//
// Kernel objects: task DISP_Slot (priority 208, mailbox 8 with event 0x04),
// timer 13 (event 0x01, first after 25 ms, then every 50 ms, running only
// while the display is ready), resource 16 (taken with the alarm service
// around the alarm-mask supervision of the refresh). Requests from other
// tasks are single stores (DISP_SetDisplayMask, DISP_SetSoftkeyMask) or
// events and message blocks; only the display task sends mask changes.
#pragma once

#include <stdint.h>
#include "CL_Message.h"
#include "CL_BridgeHooks.h"         // what the bridge calls of this module
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module

// Task events.
#define DISP_TIMER_EVENT 0x0001u
#define DISP_UPDATE_REQ_EVENT 0x0002u
#define DISP_MESSAGE_EVENT 0x0004u
#define DISP_REFRESH_ACTIVE_EVENT 0x0008u
#define DISP_SET_EMPTY_STATE 0x0010u
#define DISP_SET_LOADING_STATE 0x0020u
#define DISP_SET_READY_STATE 0x0040u
#define DISP_ALL_EVENTS 0x007Fu
#define DISP_STACK_SIZE 1024u
#define DISP_TIMER 13u
#define DISP_TIMER_FIRST_MS 25u
#define DISP_TIMER_PERIOD_MS 50u

// Display states (ISO_Application.VT.State).
#define DISP_STATE_EMPTY 0u
#define DISP_STATE_LOADING 1u
#define DISP_STATE_TAKING_READY 2u
#define DISP_STATE_READY 3u

// Block groups.
#define DISP_MAX_BLOCK_GROUPS 32u
#define DISP_BLOCK_HIDDEN 0u
#define DISP_BLOCK_HIDE_REQUESTED 1u
#define DISP_BLOCK_SHOW_REQUESTED 16u
#define DISP_BLOCK_SHOWN 17u
// The file-server soft keys of the service pages (a block's state above):
// requested by the display task as the file server connects and its volume
// becomes usable or not (and hidden by the file-server client when it
// goes), shown or hidden at the display task's refresh.
extern uint8_t FC_DisplayCommands;

// Service masks of the diagnostic pool, refreshed by the diagnostic service.
#define DISP_FIRST_SERVICE_MASK 60004u
#define DISP_LAST_SERVICE_MASK 60016u

typedef struct {
  uint8_t Method;                    // 2-6
  uint8_t NumOfElement;              // blocks in the group
  const uint16_t* pBlockObjectArray; // object per block; 0 or 0xFFFF: none
  uint8_t* pBlockStateArray;         // requested state per block
  uint8_t* pBlockCurStateArray;      // current state per block (methods 4-6)
  const uint16_t* pDataMaskList;     // count, then the data masks showing the group; null: every mask
} Block_Group;

// ---- display state and masks (see the banner for who writes what)
extern uint16_t DISP_Mask, DISP_NewMask, DISP_OldMask, DISP_SavedMask;
extern uint32_t DISP_RefNewMask;
extern uint16_t DISP_SoftkeyMask, DISP_NewSKMask, DISP_OldSoftkeyMask, DISP_SavedSoftkeyMask;
extern uint16_t DISP_WorkingSet, DISP_StartupMask;
extern int8_t DISP_MaskDefaultCounter; // forced refreshes while the terminal shows another mask; -1 not counting
extern uint8_t DISP_VTStatusAge;       // VT Status with our working set active since the last mask request
extern uint8_t DISP_DisplayAge, DISP_LastDisplayAge, DISP_RequestUpdate, DISP_FirstUpdate;
extern uint32_t DISP_UpdateTime; // ms the last refresh took
extern uint8_t DISP_ExternalControl, DISP_PartnerActive;
extern uint16_t DISP_LastDisplayMask, DISP_LastSoftkeyMask;
extern uint8_t DISP_AppReadyToDisplay, DISP_RegisterAuxFct, DISP_OPAnimation;
extern uint16_t DISP_SelectedInputObject;
extern Block_Group DISP_BlockGroup[DISP_MAX_BLOCK_GROUPS];
extern uint8_t DISP_NumOfBlockGroup;

// ---- display state
// (its setting: CL_AddressManagerHooks.h)
uint8_t DISP_GetDisplayState(void);
// The state change itself, in the display task (or a caller that owns the display).
void DISP_ProcessDisplayState(uint8_t state);

// ---- masks
void DISP_SetDisplayMask(uint16_t mask);
void DISP_SetSoftkeyMask(uint16_t mask);
uint16_t DISP_GetDisplayMask(void);
uint16_t DISP_GetSoftkeyMask(void);
void DISP_ForceFirstUpdate(void);
void DISP_DefineWorkingSetAndDefaultMask(uint16_t working_set, uint16_t start_mask);

// ---- refresh
void DISP_RequestSynchronousDisplayUpdate(void);
void DISP_SignalApplicationIsActive(void);
void DISP_ActivateDisplayRefresh(void);
void DISP_ProcessDisplayUpdate(void);

// ---- block groups (1-based group numbers; 0 = refused)
uint8_t DISP_DefineBlockGroup(uint8_t method, uint8_t count, const uint16_t* objects, uint8_t* states,
                              uint8_t* current_states);
uint8_t DISP_ComposeBlockMessage(uint8_t group, uint8_t count, uint8_t method, uint8_t block1, uint8_t value1,
                                 uint8_t block2, uint8_t value2, uint8_t block3, uint8_t value3, uint8_t block4,
                                 uint8_t value4);
uint8_t DISP_ComposePointerBlockMessage(uint8_t group, uint8_t count, uint8_t block1, uint16_t value1, uint8_t block2,
                                        uint16_t value2);
// 1 when the message changed a block; the caller keeps the block.
uint8_t DISP_ProcessBlockMessage(const uint8_t* block);
void DISP_UpdateToggleBlockList(uint8_t group);

// ---- audio: 1 when posted
uint8_t DISP_EmitAudioWarning(uint16_t frequency_hz, uint8_t repetitions, uint16_t on_ms, uint16_t off_ms);

// ---- mailbox 8: posted when the display task runs, else dropped (255)

// ---- a working-set member on the display: 1 when the control was taken
uint8_t DISP_RegisterExternalDisplayControl(uint8_t partner, uint16_t mask);
void DISP_UnregisterExternalDisplayControl(void);

// ---- start, task, emergency pages, functionality indicators
void DISP_InitializeDisplayData(void);
void DISP_InitializeDisplayContext(void);
// The task's entry (registered in the bridge's table of tasks).
void DISP_ProcessTask(void);
// Registers the terminal room's hooks with the rooms below (CL_RegisterRoomHooks).
void DISP_RegisterHooks(void);
void DISP_UpdateEmergencyMask(uint8_t first);
// 1 while the emergency page's question box (the stored configurations'
// choice, hidden while a tester holds the programming lock) is open.
extern uint8_t DIAG_DlgOpened;
void DISP_UpdateBadFirmware(uint8_t first);
void DISP_UpdateDownloadManager(uint8_t first);
void DISP_UpdateFailSafeState(uint8_t first);
void DISP_UpdateSelectStoredConfig(uint8_t first);
void DISP_UpdatePoolDamaged(uint8_t first);
void DISP_UpdatePoolNotAvailable(uint8_t first);
void DISP_UpdateSatelliteUpdating(uint8_t first);
void DISP_UpdateVTProperties(uint8_t first);
void DISP_UpdateIsobusFunctions(void);

// ---- application hooks the display task calls (UserApp)
void UI_DefineMasksAndAlarms(void);
uint8_t UI_ProcessDisplayNotificationEvent(uint8_t state);
// Refreshes the content of the shown mask; 1 when a new mask is taken as shown.
uint8_t UI_ProcessDisplayUpdateEvent(uint16_t mask, uint16_t softkey_mask, uint8_t first);
// Block messages of groups or methods the display task does not own; 1 handled.
uint8_t UI_ProcessBlockListMessage(const uint8_t* block);
// A block the display task hid (state 0) or showed (state 17).
void UI_SetBlockListToggleUpdatingEvent(uint8_t group, uint8_t index, uint16_t object, uint8_t state);
// 1 when the partner may show its mask on our display.
uint8_t UI_PartnerRequestToChangeActiveMask(uint8_t partner, uint16_t working_set, uint16_t mask);

// ------------------------------------------------------------ registered with the address manager
// Display state: 0 empty, 1 loading, 3 ready; other values are ignored. Any task.
void DISP_SetDisplayState(uint8_t state);

// ------------------------------------------------------------ registered with the bridge
// Block groups (1-based group numbers; 0 = refused).
void DISP_ResetBlockListDefinition(void);
