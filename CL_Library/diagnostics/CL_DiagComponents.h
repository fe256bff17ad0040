// Components information of working-set members (CL_DiagComponents.cpp):
// the 0xC7 request, this ECU's 0xC6 answer, and the answers received by
// transport protocol, kept per member instance for the components page
// (CL_DiagPages.cpp).
// Concurrency: the kept answers are written by the process task only.
#pragma once

#include <stdint.h>
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module

#include "CL_FaultsHooks.h"

// DIAG_WS_INSTANCES (8): CL_FaultsHooks.h

typedef struct DIAG_ComponentsInfoSt {
  uint8_t device_type;
  uint8_t full;      // 1 once a full (kind 1) answer was taken
  char software[26]; // software version (kinds 0 and 1)
  char library[16];  // runtime library version (kind 1)
  char version1[24]; // first and second version words of the board (kind 1)
  char version2[24];
} DIAG_ComponentsInfo;

extern DIAG_ComponentsInfo DIAG_WSComponents[DIAG_WS_INSTANCES];

// The answer to a member's or master's request (partner index).
void DIAG_SendWSComponentsInfo(uint8_t partner, uint8_t kind);
// An 0xC6 received by transport protocol; the caller keeps the handle.
void DIAG_ReceiveWSComponentsInfo(uint8_t partner, uint16_t handle);

// ------------------------------------------------------------ registered with the address manager
// Kind 0 software version, 1 full information, 2 board type and variant. 1 sent.
uint8_t DIAG_RequestWSComponentsInfo(uint8_t partner, uint8_t kind);
