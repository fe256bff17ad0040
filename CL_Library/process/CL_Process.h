// Process task "PROCESS": hosts the application. Start-up phases (memory
// check, configuration sections, hardware initialisation, application
// start), the 50 ms application cycle, the dispatch of mailbox 3 to the
// application hooks, user events, real-time timers, safe state and the
// working-set commands between master and members. Kernel objects: task
// PROC_Slot (priority 166), mailbox 3 (event 0x02), timer 12 (event 0x01),
// resource 10 (Process_Alive). Messages: every block posted to mailbox 3.
#pragma once

#include <stdint.h>

#include "CL_Message.h"
#include "CL_BridgeHooks.h" // PROC_ProcessTask
#include "board_hooks.h"    // PROC_RealTimeTickEvent, PROC_ExecuteApplicationSafeState
#include "CL_Display.h"
#include "CL_DiagnosticsHooks.h" // UI_ProcessNewConfigurationEvent
#include "CL_HardwareHooks.h"    // the hardware's application hooks

// ------------------------------------------------------------ events
#define PROC_TIMER_EVENT 0x0001u
#define PROC_MESSAGE_EVENT 0x0002u
#define PROC_END_OF_LOADING_EVENT 0x0008u
#define PROC_SDA_FAILED_EVENT 0x0010u
#define PROC_SDA_DONE_EVENT 0x0020u
#define PROC_LOADING_FAILED_EVENT 0x0040u // a section's start-up read failed
#define PROC_USER_EVENTS 0x0F00u
#define PROC_REALTIME_EVENTS 0xF000u
#define PROC_EVENT_MASK 0xFF7Bu
#define PROC_TIMER 12u
#define PROC_TIMER_FIRST_MS 500u
#define PROC_TICK_MS 50u
#define PROC_HW_SECTION 8u
#define PROC_LAST_SECTION 15
#define PROC_HW_SECTION_CRC_ADDRESS 0xFF0007A0u
#define PROC_MAX_FUNCTIONS 8u

// Restart reasons of the process task.
#define PROC_REASON_INIT_REFUSED 0x4001u
#define PROC_REASON_FRAM 0x4002u
// Reason of the safe state the process task enters when a take of a
// message block found the pool empty (fault Proc_MessageBlocksOut).
#define PROC_SAFE_STATE_NO_MESSAGE_BLOCK 90u
// The reason of the safe state when our address was taken (STOP_COMMUNICATION).
#define PROC_SAFE_STATE_ADDRESS_LOST 91u
// ... and when another node keeps claiming it (STOP_COMMUNICATION with our
// address: it is kept, the connections start again once the claims stop).
#define PROC_SAFE_STATE_ADDRESS_CONTESTED 92u

// ------------------------------------------------------------ state
extern uint8_t PROC_Continue;      // 1 check memory, 2 load sections, 3 wait for a section, 4 running
extern int16_t PROC_SectionToLoad; // 1..15, 0 done
extern uint16_t PROC_PeriodMs;
extern uint16_t PROC_MaxPeriodMs;
extern uint16_t PROC_Counter;
extern uint16_t PROC_EllapsedTimeMs;
extern uint16_t PROC_WatchdogId;
extern uint16_t PROC_LastEventProcessed;
extern CMXBlock PROC_LastMessageProcessed;
extern volatile uint32_t PROC_TickCounter[4];
// HW_RefreshMs, HW_SafetyMs (the periods the application gives at its
// start): CL_Hard.h; PROC_ConfigInProgress, PROC_EcuId, PROC_SectionId (the
// configuration's transfer to a member): CL_HardExchange.h.
extern uint8_t PROC_HardwareSectionCorrupted;

// ------------------------------------------------------------ operations
// Resets every state of the module (a fresh board).
void PROC_InitializeState(void);
// The task's entry, PROC_ProcessTask: CL_BridgeHooks.h (the bridge's table of tasks).
// PROC_ExecuteApplicationSafeState, PROC_RealTimeTickEvent: board_hooks.h
uint8_t PROC_DefineControlFunction(uint8_t functionality, uint8_t generation, uint8_t option_count, uint8_t option1,
                                   uint8_t option2, uint8_t option3, uint8_t option4);
uint8_t PROC_SignalUserEvent(uint8_t event);
void PROC_SetRealTimeTimer(uint8_t timer, uint16_t delay_ms);
uint8_t PROC_GetGlobalState(void);
void PROC_ProcessWSProprietaryMessage(uint8_t partner, uint8_t* block);
void PROC_SendConfigurationSectionToSlave(uint8_t partner);
uint8_t PROC_SendProfileIdentifier(uint8_t partner);
// Answers a partner's object-pool version request (shared-data answer 0xFF).
uint8_t PROC_SendOPVersion(uint8_t partner, uint32_t version);
// Normalises the application's periods (cycle, super-cycle, input refresh).
void PROC_NormalizePeriods(void);
// The process room's tables for the rooms below it (the terminal's data
// receptions, pool transfer and safe state; the diagnostic pages' hardware
// section and pool transfer), registered at start (CL_RoomHooks.h).
void PROC_RegisterHooks(void);
// One 50 ms tick and one mailbox block (the task body's steps).
void PROC_TimerTick(void);
void PROC_ProcessMessage(uint8_t* block);

// ------------------------------------------------------------ application hooks
uint8_t UI_InitializeApplication(uint16_t* period, uint16_t* max_period, uint16_t* hw_refresh, uint16_t* hw_safety);
// UI_ProcessConfigurationLoadedAndHardwareNotInitializedEvent,
// UI_ProcessConfigurationLoadedEvent: CL_HardwareHooks.h.
uint8_t UI_ProcessCyclicOperations(uint16_t elapsed_ms, uint16_t max_period, uint16_t period);
uint8_t UI_GetStandardMessage(uint8_t bus, uint16_t identifier, uint8_t length, uint8_t* data);
uint8_t UI_GetUnprocessedGlobalMessage(uint8_t bus, uint8_t source, uint16_t pgn, uint8_t length, uint8_t* data);
uint8_t UI_ProcessAcknowledgeMessage(uint8_t partner, uint8_t* block);
uint8_t UI_ProcessProprietarySpecificMessage(uint8_t partner, uint8_t* block);
uint8_t UI_ProcessProprietaryAGlobalMessage(uint8_t partner, uint8_t* block);
uint8_t UI_ProcessProprietaryBGlobalMessage(uint8_t partner, uint8_t pdu_specific, uint8_t* block);
uint8_t UI_ProcessPartnerConnectionEvent(uint8_t partner, uint8_t connected, uint8_t address, uint8_t bus);
uint8_t UI_ProcessTerminalConnectionEvent(uint8_t connected);
uint8_t UI_ProcessWorkingSetStateEvent(uint8_t complete);
uint8_t UI_ProcessPart78MessageReceived(uint8_t container, uint32_t pgn);
uint8_t UI_ProcessTransportProtocolEvent(uint8_t opcode, uint8_t* block);
uint8_t UI_ProcessSoftkeyEvent(uint8_t* block);
uint8_t UI_ProcessAlarmAck(uint8_t alarm_index, uint8_t* block);
uint8_t UI_ProcessAuxiliaryInputEvent(uint8_t* block);
uint8_t UI_ProcessButtonEvent(uint8_t* block);
uint8_t UI_ProcessPointingEvent(uint8_t* block);
uint8_t UI_ProcessInputSelection(uint16_t object, uint8_t event);
uint8_t UI_HandleNumericalValue(uint16_t object, uint32_t value, uint8_t origin);
uint8_t UI_HandleStringValue(uint16_t object, uint16_t handle, uint8_t length);
uint8_t UI_ProcessEscapeEvent(uint16_t object, uint8_t error_code);
uint8_t UI_ProcessControlAudioTerminated(void);
uint8_t UI_ProcessUserLayoutEvent(uint8_t* block);
uint8_t UI_ProcessAlarmEvent(uint8_t partner, uint8_t alarm_identifier, uint8_t state, uint8_t acknowledge);
uint8_t UI_UserEventIsTriggered(uint8_t event);
uint8_t UI_RealTimerEventHandler(uint8_t timer);
void UI_ExecuteApplicationSafeState(uint8_t reason);
// UI_ProcessDistanceControlData (a distance sensor's new value): CL_HardwareHooks.h.
// UI_ProcessNewConfigurationEvent: CL_DiagnosticsHooks.h
