// Proprietary partner messages and cyclic partner data
// (SPR_PartnerMessages.cpp): the dispatch of PROPRIETARY A frames addressed
// to the sprayer by first data byte and sender, the data-message protocol
// (0xEC) by which a partner asks for values once or cyclically (ten slots,
// periods of 100 ms to 5 s), the operator interface's messages to the
// spraying and height tasks (opcode 0x46) and the water-management
// partner's cyclic data. The runtime's message hooks (CL_Process.h, in
// hooks/UI_MessageHooks.cpp) hand over to the functions below.
#pragma once

#include <stdint.h>

#include "UI_Tasks.h"

typedef struct {
  uint16_t ID;           // data identifier, 0xFFFF free
  uint8_t counter;       // 100 ms steps to the next sending
  uint8_t counter_value; // reload
  uint8_t Partner_ID;    // requesting partner
} _Cyclic_Partner_Data;
#define CYCLIC_PARTNER_SLOTS 10u
extern _Cyclic_Partner_Data QMR_Cyclic_Data[CYCLIC_PARTNER_SLOTS];

// First data bytes of the partners' frames.
#define PROP_RINSING_MODULE 0xE2u
#define PROP_TANK_VALVES 0xEEu
#define PROP_TWIN_OR_REMOTE 0xFBu
#define PROP_TANK_DATA 0xFDu
#define PROP_DATA_MESSAGE 0xECu
#define PROP_SPRAYING_INFO 0xD0u
#define PROP_INJECTION_STATUS 0x11u
#define PROP_PNV_POOL 0xC5u

// Rinsing module state (0xE2 frames of the rinsing module).
extern uint8_t Rinsing_CANIO_to_Spr_Timeout, Rinsing_CANIO_to_Spr_State, Rinsing_CANIO_to_Spr_count_state,
    Rinsing_CANIO_to_Spr_System_State, Rinsing_CANIO_to_Spr_valves_global_state,
    Rinsing_CANIO_to_Spr_RinseflowValve_state, Rinsing_CANIO_to_Spr_RinseflowPump_state,
    Rinsing_CANIO_to_Spr_BoomRinsingValve_state, Rinsing_CANIO_to_Spr_BoomCirculationValve_state;
extern uint32_t Rinsing_CANIO_to_Spr_FlowCounter;                 // the version: SPR_Rinsing.h
extern uint16_t remembered_display_mask, remembered_softkey_mask; // of a remote request

void define_Cyclic_DataMessage(uint16_t identifier, uint16_t period_ms, uint8_t partner);
void emit_Cyclic_DataMessage_on_the_bus(void);
uint8_t check_CyclicRatio_DataMessage(uint8_t ratio);
void rec_DataMessage(uint16_t identifier, uint8_t format, const uint8_t* value);
void Reset_Cyclic_Data_Value(uint16_t identifier);
void emit_Qmr2_Cyclic_DataMessage_on_the_bus(uint8_t first);
// The single-nozzle member's pool alarm: its text (shown with alarm 52)
// and the request to raise it, set when the member reports its pool's
// version; the operator interface's cyclic operations show the text, raise
// the alarm and clear the request. Process task only.
#define PNV_POOL_ALARM_TEXT_SIZE 46u
extern char PNV_PoolAlarm_text[PNV_POOL_ALARM_TEXT_SIZE + 1];
extern uint8_t PNV_PoolAlarm_RaisedRequest;
// The single-nozzle pool alarm text with a 32-bit version in hexadecimal.
void PNV_FormatPoolAlarm(uint32_t version);

// ---- what the runtime's message hooks hand over (each returns 0: no
// display refresh; a block handed over is consumed)
// A PROPRIETARY A frame to the sprayer, by first data byte and sender.
uint8_t SPR_ProprietarySpecificMessage(uint8_t partner, uint8_t* block);
// A global PROPRIETARY A frame: the CAN keypads and the stack joystick.
uint8_t SPR_ProprietaryAGlobalMessage(uint8_t partner, uint8_t* block);
// A global PROPRIETARY B frame: the tank gauge library's level sensors.
uint8_t SPR_ProprietaryBGlobalMessage(uint8_t partner, uint8_t pdu_specific, uint8_t* block);
// The end of a transport-protocol transfer: the serial logger's format file
// (the runtime releases the notice).
uint8_t SPR_TransportProtocolEnd(uint8_t opcode, uint8_t* block);
// The outputs were updated (hardware task): the sections to the partners.
void SPR_OutputsUpdated(void);
// Stops a partner's cyclic data message (0xFFFF: every request).
void reset_Cyclic_DataMessage(uint16_t identifier);
