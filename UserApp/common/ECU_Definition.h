// The sprayer's partner indexes, in the order ECU_DefineWorkingModeAndPartners
// declares them (the order fixes the indexes); 255 while not declared or
// when the partner list was full. Set once in the bridge task at start,
// read-only afterwards.
#pragma once

#include <stdint.h>
#include "CL_BridgeHooks.h"

#define INJECTION_UNITS 4u

extern uint8_t FileServer_Id;
extern uint8_t PortExt_PartnerId;
extern uint8_t WaterMgt_PartnerId;
extern uint8_t SectionsMgt_PartnerId;
extern uint8_t DCII_PartnerId;
extern uint8_t Sprayer_PartnerId;
extern uint8_t PTool_PartnerId;
extern uint8_t Joystick_NLX_PartnerId;
extern uint8_t WStation_PartnerId;
extern uint8_t Joystick_PartnerId;
extern uint8_t Tastor_PartnerId;
extern uint8_t PNVBridge_PartnerId;
extern uint8_t PNVMember_PartnerId;
extern uint8_t SRCBridge_PartnerId;
extern uint8_t Canio_PartnerId;
extern uint8_t SerialLogger_PartnerId;
extern uint8_t BM_KeyPad_1_PartnerId;
extern uint8_t BM_KeyPad_2_PartnerId;
extern uint8_t BM_KeyPad_3_PartnerId;
extern uint8_t BM_KeyPad_4_PartnerId;
extern uint8_t Injection_PartnerId[INJECTION_UNITS]; // only units with a non-zero ECU number
extern uint8_t Gravolin_PartnerId;
extern uint8_t Tool_Id;
extern uint8_t Meas_Id;
