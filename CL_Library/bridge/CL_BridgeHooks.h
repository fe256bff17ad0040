// The bridge's hooks: what the bridge task uses of the rooms above it (the
// address manager and transport-protocol manager, terminal monitoring,
// selection, services and event builders, the shortcut-button servers,
// distance control, tractor data, process data, the KWP link, the tracker,
// the diagnostic pages, the hardware configuration, the runtime tasks'
// entries) and of the
// application, declared here and implemented there (each section names
// where); the module that implements a hook includes this header from its
// own. Also what no owner's header declares: the KWP2000 server session the
// bridge owns and the board temperature's reading (CL_Bridge.cpp).
// Includes only the bridge's room, the rooms below it and the layers below
// the runtime.
#pragma once

#include <stdint.h>

#include "CL_Message.h"
#include "CL_Name.h"
#include "kwp_defs.h" // s_kwp2000_session

// ---- the address manager (address_manager room)
// Working mode, set by the application (ADRMG_SetWorkingMode).
extern uint8_t WORKING_SET; // 1: part of a working set
extern uint8_t MASTER_ECU;  // 1: working-set master (or stand-alone)
extern uint8_t VT_DISPLAY;  // 1: drives a terminal with its own pool
// The board's CAN termination mode (CL_BUS_MODE_*, isobus_names.h; 3:
// nothing sent or received as bus 1).
extern uint8_t BUS_MODE;
extern uint8_t SELF_CONFIG;      // 1: a member that configures itself
extern uint8_t ECU_VTCompliance; // terminal version complied with (255 none)
// Partner list set-up (before the task starts).
void ADRMG_InitialisePartnerList(void);
// Appends a partner: its NAME pattern and mask as two words each (low word
// = NAME bytes 0-3; a mask bit set = that bit not compared), type,
// instance, alive check, alive PGN and time-out in 100 ms units; its index,
// or 255 (and the fault Adrmg_TooManyPartners) when the list is full.
uint8_t ADRMG_SetPartner(uint32_t name_low, uint32_t name_high, uint32_t mask_low, uint32_t mask_high, uint8_t type,
                         uint8_t instance, uint8_t presence_check, uint16_t presence_pgn, uint16_t timeout_100ms);
void ADRMG_ActiveAutomaticAddressClaim(uint8_t index);
// Run time. A bad index (not below ADRMG_PartnerTracked) raises
// Adrmg_BadPartnerId and gives the neutral result.
// 1 when the node at `address` on `bus` is a connected working-set member.
uint8_t ADRMG_IsConnectedWorkingSetMember(uint8_t address, uint8_t bus);
// 1 when frames other than address claims may leave from `address` on `bus`
// (CL_BUS_ISOBUS, CL_BUS_IMPLEMENT): this ECU has claimed that address and
// the claim still stands. Never the null address 254 nor the global 255.
uint8_t ADRMG_MayTransmitFrom(uint8_t bus, uint8_t address);
void ADRMG_VerifyConnexionState(uint8_t source, uint8_t bus, uint8_t pdu_format, uint8_t pdu_specific, uint8_t data0);
uint8_t ADRMG_GetVTIdentifier(void);
uint8_t ADRMG_GetFSIdentifier(void);
uint8_t ADRMG_IsPartnerConnected(uint8_t index);
uint8_t ADRMG_GetPartnerIndex(uint8_t address, uint8_t bus); // bus 255: any; 255 none
uint8_t ADRMG_GetWorkingSetMasterAddress(void);              // 254 none
// The partner list (index 0.. ADRMG_GetNumberOfPartnerTracked() - 1).
uint8_t ADRMG_GetNumberOfPartnerTracked(void);
uint8_t ADRMG_GetPartnerAddress(uint8_t index);       // 254 on a bad index
uint8_t ADRMG_GetPartnerBusIdentifier(uint8_t index); // 255 on a bad index
uint8_t ADRMG_GetPartnerType(uint8_t index);          // 0xFF on a bad index
uint8_t ADRMG_GetRequestedAddress(void);
// Address Claimed on `bus` (posted to the bridge).
void ADRMG_SendAddressClaimMessageOnBus(uint8_t bus, uint8_t address, const _NAME* name);

// ---- the transport-protocol manager (address_manager room, CL_TpManager.cpp)
// Hands a file to the transport-protocol manager: exactly one of `buffer`
// (the caller's, kept unchanged until the result) and `handle` (managed
// memory that then belongs to the manager). Returns the transfer handle
// 1..8, 0 when refused (no slot, no block, both or neither data source, a
// size the protocols cannot carry to that destination); a refused caller
// keeps its handle.
uint16_t TPMG_SendFile(uint32_t pgn, uint8_t destination, uint8_t bus, uint32_t size, uint8_t* buffer, uint16_t handle,
                       uint8_t service);

// ---- terminal monitoring and the working set (terminal room, CL_WorkingSet.cpp)
// Working Set Master (PGN 0xFE0D) with `total` ECUs on `bus` from `address`.
void ADRMG_SendIdentifyWorkingSetMessage(uint8_t bus, uint8_t address, uint8_t total);
// Terminal monitoring (bridge task; the bridge keeps and releases the block).
void ADRMG_ReceiveVTStatus(const uint8_t* block);
void ADRMG_ReceiveEcuMaintenanceMessage(const uint8_t* block);
// With the stack's client in use: the terminal is declared lost at the
// next 125 ms pass (1); without it nothing (0).
uint8_t ADRMG_ForceVTTimeout(void);

// ---- terminal selection (terminal room, CL_VtSelection.cpp)
uint8_t MVT_InitializeData(void);
void MVT_UpdateSystemEach100ms(void);
void MVT_StoreIdentificationInformation(uint8_t sa, uint16_t len, const uint8_t* data);
void MVT_StoreSoftwareIdentification(uint8_t sa, uint16_t len, const uint8_t* data);

// ---- shortcut-button servers (terminal room, CL_Isb.cpp)
// Bridge task: start, every 0xFD02 message (sender, transition counter =
// data byte 6, state = data byte 7), every 100 ms.
void ISB_InitializeServerMonitoring(void);
void ISB_ProcessIsobusISBMessage(uint8_t source, uint8_t data6, uint8_t data7);
void ISB_UpdateServerTimeOut(void);

// ---- terminal services (terminal room: CL_Display.cpp, CL_VtServices.cpp, CL_VtEvents.cpp)
// Block groups (1-based group numbers; 0 = refused).
void DISP_ResetBlockListDefinition(void);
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
// Terminal events as application messages (the other builders: CL_VtEvents.h).
// A soft key (SOFTKEY_EVENT). alarm_index: the hidden alarm index the event
// carries; a press of key code 0 or 255 acknowledges the alarm shown
// (ALARM_ManageAlarm) and carries its index instead.
void VTEV_SoftKey(CL_Message* m, uint8_t partner, uint8_t event, uint16_t object, uint16_t mask, uint8_t key_code,
                  uint8_t alarm_index);
// A button (BUTTON_EVENT).
void VTEV_Button(CL_Message* m, uint8_t partner, uint8_t event, uint16_t object, uint16_t mask, uint8_t button_code);
// A pointing event (POINTING_EVENT): the terminal's x and y taken back to
// the default pool's coordinates (OP_DefaultPoolResizingCommand).
void VTEV_Pointing(CL_Message* m, uint8_t partner, uint8_t event, uint16_t x, uint16_t y);
// An input object selected or deselected (SELECT_EVENT).
void VTEV_Select(CL_Message* m, uint8_t partner, uint16_t object, uint8_t event, uint8_t bit_mask);
// Escape (VT_ESCAPE).
void VTEV_Escape(CL_Message* m, uint8_t partner, uint16_t object, uint8_t error_code);
// A numeric value (NUMERIC_VALUE).
void VTEV_Numeric(CL_Message* m, uint8_t partner, uint16_t object, uint32_t value);
// A string value (STRING_VALUE) whose text is in managed memory (handle).
void VTEV_String(CL_Message* m, uint8_t partner, uint16_t object, uint16_t handle, uint8_t length);
// The end of an audio signal (AUDIO_COMPLETED).
void VTEV_AudioCompleted(CL_Message* m, uint8_t partner);

// ---- distance control (hardware room, CL_DistControl.cpp)
// Hands the new values of the local driver channels in DC_EmitEvent on.
void DC_EmitValueToPartner(void);

// ---- tractor data (bus_data room, CL_TractorData.cpp)
// A received frame block: 1 consumed (and released), 0 it goes on.
uint8_t PART78_DecodeMessage(uint8_t* block);

// ---- process data (task_controller room, CL_PData.cpp)
uint8_t PDAT_GetTCIdentifier(uint8_t address, uint8_t bus); // 0-3, 255 none

// ---- the KWP link (kwp_link room, CL_KWPLink.cpp)
uint8_t KWPLink_KWPLockActive(void); // the KWP link's lock flag, as the bridge reads it

// ---- the tracker (service_tools room, CL_Tracker.cpp)
// Timer statistics: every cyclic task on its timer event.
void TRACK_TimerStats(uint8_t timer);

// ---- the application (each application defines it: UserApp, WS_IO)
// Sets the working-mode flags and registers its partners.
void ECU_DefineWorkingModeAndPartners(void);

// ---- the diagnostic pages (diagnostics room, CL_DiagConfigPages.cpp)
uint8_t DIAG_SetReturnMaskAndActiveOperatingModeMask(uint16_t data_mask, uint16_t softkey_mask); // 1 opened

// ---- the hardware configuration's identifier (hardware room, CL_Hard.cpp)
extern uint32_t HW_ConfigId;

// ---- the runtime tasks the bridge brings up (its table of tasks,
// CL_Bridge.cpp): each one's entry, and the hardware service's start, which
// creates the "Hardware" task
void DIAG_ProcessTask(void);   // diagnostics room, CL_Diag.cpp
void MEAS_ProcessTask(void);   // "MEASURE": service_tools room, CL_Measure.cpp
void TPMG_ProcessTask(void);   // "TP MG": address_manager room, CL_TpManager.cpp
void PDAT_ProcessTask(void);   // "PDATA": task_controller room, CL_PData.cpp
void ADRMG_ProcessTask(void);  // "ADR MG": address_manager room, CL_AddressManager.cpp
void DISP_ProcessTask(void);   // "DISPLAY": terminal room, CL_Display.cpp
void PROC_ProcessTask(void);   // "PROCESS": process room, CL_Process.cpp
void TRACK_ProcessTask(void);  // "TRACKER": service_tools room, CL_Tracker.cpp
uint8_t HW_StartService(void); // hardware room, CL_HardTask.cpp; 0 started

// ---- the bridge's own, declared nowhere else (CL_Bridge.cpp)
// KWP2000 server session on CAN channel 0.
extern s_kwp2000_session BRIDGE_kwp_server;

// Supplies, slave versions, board data (power_handling, check_processor,
// get_lib_version, get_spi_version, get_can_availability: board_devices.h).
int32_t read_board_temperature(int16_t* value); // digital sensor (CL_Bridge.cpp); 0 ok
