// Diagnostic trouble codes of the partners (DM1 active, DM2 previously
// active; SAE J1939-73 / ISO 11783-12 layout) kept for up to eight
// detected partners, and this ECU's answers to requests for its own
// diagnostic messages (an empty DM1; DM2 and DM3 refused).
// Concurrency: the records are written by the bridge task (single frames)
// and the process task (transport-protocol messages) under kernel resource
// 18 (ADRMG_PARTNER_RESOURCE); readers take it too.
#pragma once

#include <stdint.h>

#include "isobus_names.h"

#define DTC_MAX_PARTNERS 8u
#define DTC_MAX_CODES 16u
#define DTC_PGN_DM1 ISOBUS_PGN_DM1
#define DTC_PGN_DM2 ISOBUS_PGN_DM2
#define DTC_PGN_DM3 ISOBUS_PGN_DM3
#define DTC_SPN_KEEP 1u
#define DTC_SPN_IGNORE 2u

typedef struct DTC_LampSt {
  uint8_t status; // lamp status byte of the last DM1 or DM2
} DTC_Lamp;

typedef struct DTC_DataSt {
  uint32_t SPN;
  uint8_t FMI;
  uint8_t OC; // occurrence count
} DTC_Data;

typedef uint32_t SPN_state; // bits 0-23 SPN, bits 24-31 state (1 keep, 2 ignore)

typedef struct DTC_Info_st {
  uint8_t partner_id;
  DTC_Lamp lamp, flash;
  uint8_t DM1_number, DM2_number;
  uint8_t SPN_number;
  uint16_t DM1_events, DM2_events;
  uint16_t DM1_old_events, DM2_old_events;
  SPN_state SPN[DTC_MAX_CODES];
  DTC_Data DM1_data[DTC_MAX_CODES];
  DTC_Data DM2_data[DTC_MAX_CODES];
} DTC_Info;

extern DTC_Info DTC_partner[DTC_MAX_PARTNERS];
extern uint8_t DTC_partner_number;

// A DM1 or DM2 of a partner (partner index of the address manager); other
// PGNs, empty messages and partners not detected are ignored.
void DTC_ProcessMessage(uint8_t partner, uint32_t pgn, uint32_t size, const uint8_t* data);
// A request for DM1 (answered with the empty DM1), DM2 or DM3 (negative acknowledgement).
void DTC_ReceiveRequest(uint8_t source, uint8_t bus, uint32_t pgn);
void DTC_SendEmptyActiveDTCMessage(uint8_t bus);
int8_t DTC_RegisterPartner(uint8_t partner);                             // index, -1 when eight are registered
int8_t DTC_SearchPartnerInfo(uint8_t partner);                           // index or -1
uint8_t DTC_RegisterSPNState(int8_t index, uint32_t spn, uint8_t state); // 1 registered, 0 full or bad index
uint8_t DTC_SearchSPNState(int8_t index, uint32_t spn);                  // state, 0 unknown
uint8_t DTC_KeepData(uint8_t partner, uint32_t pgn, uint32_t spn);       // 1: every SPN is kept
void DTC_ProcessEvent(uint8_t partner, uint8_t list, uint16_t events);   // hook: no effect
// Clears every record (start-up, tests).
void DTC_Initialize(void);
