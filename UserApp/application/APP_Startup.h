// The sprayer application as a whole: its start-up (APP_Startup.cpp: the
// settings record's sections, the options, the control functions and
// tractor messages, the state prepared from the loaded settings, the chain
// that creates the application tasks) and its answers to the runtime's
// session events (APP_Events.cpp). The runtime's hooks (hooks/) hand over
// to these; the state they prepare is declared in UI_Process.h.
#pragma once

#include <stdint.h>

// ---- start-up (the process task)
// The task chain's state. Steps: 0 SPR_TASK created, 1 AUTO_FOLDING, 3
// SENSOR_DETECTION, 4 HAHR_task, 5 Scissor_task, 6 Row_task, 7 TDX done (2 is
// never used).
extern uint8_t StartTaskState;
// The process task's periods (100 ms cycle, 10 s wrap, 50 ms hardware
// refresh, 1 s hardware safety), the settings record's sections and the
// run-time state before the sections load; 0 when a period is missing.
uint8_t APP_InitializeApplication(uint16_t* period, uint16_t* wrap, uint16_t* hw_refresh, uint16_t* hw_safety);
// The configuration is loaded, the hardware layer not yet initialised.
void APP_ConfigurationLoadedBeforeHardware(void);
// The configuration is loaded: the state prepared from it, then the
// spraying task created (the first step of the task chain).
void APP_ConfigurationLoaded(void);
// An application task's user event: event 1 (a task's initialisation ended)
// creates the next configured task of the chain, after the last one
// releases the display. Always 0 (no display refresh).
uint8_t APP_StartNextTask(uint8_t event);

// ---- session events (APP_Events.cpp); each returns 0 (no display refresh)
uint8_t APP_PartnerConnection(uint8_t partner, uint8_t connected, uint8_t address, uint8_t bus);
uint8_t APP_TerminalConnection(uint8_t connected);
uint8_t APP_WorkingSetState(uint8_t complete);
uint8_t APP_AlarmEvent(uint8_t partner, uint8_t identifier, uint8_t state, uint8_t acknowledge);
// A new configuration applied: its source (1..4) in the log (the diagnostic task).
void APP_NewConfiguration(uint8_t source);
// A distance sensor's value: channel 0 left, 1 right (the distance service).
void APP_DistanceControlData(uint8_t channel, int32_t value);
// The application's safe state: spraying stopped, sessions and alarms
// reset, every configurable function and the bridge's valves off.
void APP_SafeState(void);
// Registers the application room's tables with the rooms below it (the
// start-up hook, before the display runs): the safe state for the operator
// interface.
void APP_RegisterHooks(void);
// Our ISOBUS address was taken by another node (after the safe state, in
// the process task): the operator is told (alarm 99, shown once the
// terminal shows the pool again) and the history log keeps it.
void APP_AddressLost(void);
// Another node keeps claiming our address (kept): the operator told.
void APP_AddressContested(void);
// The third party's actuator request and state as foreign-ECU data items
// (the display task).
void APP_RegisterPartnerData(void);
// ---- state of the start-up and the session events
extern uint8_t MLSRefreshReceived, TwinIsAlive;
extern int32_t leftUS_value, rightUS_value; // the distance sensors' values
extern uint8_t UnitIndex;                   // the terminal's unit system
extern uint32_t _3rdParty_Actuator_request;
