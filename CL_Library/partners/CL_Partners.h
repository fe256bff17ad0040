// The partner list and the working mode: this ECU's place in a working set
// (the working-mode flags the application sets) and the list of the partner
// ECUs it declared, each with its NAME pattern and mask, its type and
// instance, its alive check, and where and whether it is found. The address
// manager ("ADR MG", CL_AddressManager.h) fills in the entries from the
// claims it follows and times them out; the bridge, the terminal, the fault
// pages and the other services read them. Kernel objects: resource 18
// (ADRMG_PARTNER_RESOURCE) around every walk that changes the list (the
// address manager's); the queries read single fields without it. Faults:
// Adrmg_TooManyPartners, Adrmg_BadPartnerId.
#pragma once

#include <stdint.h>

#include "CL_Name.h"

// ------------------------------------------------------------ working mode
// Working mode, set by the application (ADRMG_SetWorkingMode).
extern uint8_t WORKING_SET; // 1: part of a working set
extern uint8_t MASTER_ECU;  // 1: working-set master (or stand-alone)
extern uint8_t VT_DISPLAY;  // 1: drives a terminal with its own pool
// The board's CAN termination mode (CL_BUS_MODE_*, isobus_names.h; 3:
// nothing sent or received as bus 1).
extern uint8_t BUS_MODE;
extern uint8_t SELF_CONFIG;      // 1: a member that configures itself
extern uint8_t ECU_VTCompliance; // terminal version complied with (255 none)
void ADRMG_SetWorkingMode(uint8_t working_set, uint8_t master, uint8_t self_config, uint8_t vt_display,
                          uint8_t vt_compliance, uint8_t bus_mode);

// ------------------------------------------------------------ partner list
#define ADRMG_MAX_PARTNERS 48u
#define DEFAULT_PARTNER_TIMEOUT 30u      // 100 ms units
#define ADRMG_AUTO_CLAIM_PERIOD_MS 3000u // the request cycle of an entry that asks for claims

// PartnerState
#define PARTNER_NOT_CONNECTED 0u
#define PARTNER_CONNECTED 1u
// Alive-check methods (bits 0-6 of connexion_checked) and the automatic
// address-claim request flag (bit 7).
#define CL_NO_CONNEXION_CHECK 0u
#define CL_WS_MAINTENANCE_PRESENCE 1u
#define CL_PARTNER_PGN_PRESENCE 2u
#define CL_PARTNER_PDU_PRESENCE 3u
#define CL_PARTNER_MESSAGE_PRESENCE 4u
#define CL_AUTO_ADDRESS_CLAIM_EMIT 0x80u

typedef struct {
  _NAME PartnerNameData;     // NAME pattern of the partner
  _NAME PartnerNameMask;     // bits set: not compared
  _NAME PartnerISOName;      // the full NAME it claimed with (0 while not found)
  uint16_t alive_timeout;    // remaining alive time (ms)
  uint8_t PartnerState;      // PARTNER_NOT_CONNECTED / PARTNER_CONNECTED
  uint8_t PartnerType;       // PARTNER_* (CL_Message.h)
  uint8_t Instance;          // instance given by the application
  uint8_t Address;           // current source address, 0xFE while none
  uint8_t BusID;             // bus it claimed on
  uint8_t RecentlyConnected; // 1 from its (re)connection to its first alive message
  uint8_t default_timeout;   // alive time-out (100 ms units)
  uint8_t connexion_checked; // alive-check method | CL_AUTO_ADDRESS_CLAIM_EMIT
  uint16_t connexion_pgn;    // presence PGN (2) or PDU format (3); static: address | bus << 8
  uint8_t device_type;       // reported by the partner (255 none)
  uint8_t module_type;       // reported by the partner (255 none)
} _Partner;
static_assert(sizeof(_Partner) == 40, "a partner entry is 40 bytes");

extern _Partner ADRMG_Partner[ADRMG_MAX_PARTNERS];
extern uint8_t ADRMG_PartnerTracked; // entries in use
extern uint8_t ADRMG_VTIdentifier;   // partner index of the terminal (255 none)
extern uint8_t ADRMG_FSIdentifier;   // partner index of the file server (255 none)
// Where each entry was when it was lost by its alive time-out (0x8000 |
// bus << 8 | address; 0: nowhere). A lost partner that speaks again from
// there has not claimed its address anew: the next frame from it asks for
// the claims, whose answer connects it again (resource 18).
extern uint16_t ADRMG_PartnerLostAt[ADRMG_MAX_PARTNERS];
// Connected entries whose address another node claimed (resource 18): no
// traffic can keep them alive any more, so their alive time runs out
// unless they claim again (at any address).
extern bool ADRMG_PartnerAddressTaken[ADRMG_MAX_PARTNERS];

// Set-up (before the tasks start).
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
// The partner list (index 0.. ADRMG_GetNumberOfPartnerTracked() - 1).
uint8_t ADRMG_GetNumberOfPartnerTracked(void);
uint8_t ADRMG_IsPartnerDetected(uint8_t index);
uint8_t ADRMG_GetPartnerAddress(uint8_t index);       // 254 on a bad index
uint8_t ADRMG_GetPartnerBusIdentifier(uint8_t index); // 255 on a bad index
uint8_t ADRMG_GetWorkingSetMasterIndex(void);         // 255 none
uint8_t ADRMG_GetPartnerType(uint8_t index);          // 0xFF on a bad index
uint8_t ADRMG_GetPartnerInstance(uint8_t index);      // 0xFF on a bad index
// 1 when the node at `address` on `bus` is a connected working-set member.
uint8_t ADRMG_IsConnectedWorkingSetMember(uint8_t address, uint8_t bus);
uint8_t ADRMG_GetVTIdentifier(void);
uint8_t ADRMG_GetFSIdentifier(void);
uint8_t ADRMG_IsPartnerConnected(uint8_t index);
uint8_t ADRMG_GetPartnerIndex(uint8_t address, uint8_t bus); // bus 255: any; 255 none
uint8_t ADRMG_GetWorkingSetMasterAddress(void);              // 254 none
_Partner* ADRMG_GetPartnerAddressByIndex(uint8_t index);
_Partner* ADRMG_GetPartnerAddressByInstance(uint8_t instance);
uint8_t ADRMG_CheckIfPartnerInstanceIsMatching(uint8_t instance);
_Partner* ADRMG_GetWorkingSetMaster(void);
uint8_t ADRMG_IsWorkingSetMasterConnected(void);
uint8_t ADRMG_GetNumberOfMembers(void);
uint8_t ADRMG_GetNextWorkingSetMember(uint8_t index);
uint8_t ADRMG_CheckConnectedWorkingSetMembers(void);
