// The partner list and the working mode (see CL_Partners.h): the flags the
// application sets, the entries it declares, and the queries of every
// task. Kernel objects: none of its own (resource 18 is taken by the
// address manager around the walks that change the list; the queries here
// read single fields). Faults: Adrmg_TooManyPartners, Adrmg_BadPartnerId.
#include "CL_Partners.h"

#include <string.h>

#include "CL_Fault.h"
#include "CL_Message.h"
#include "stm32f427.h" // CALLER_ADDRESS

// ------------------------------------------------------------ state
uint8_t WORKING_SET;
uint8_t MASTER_ECU = 1;
uint8_t SELF_CONFIG;
uint8_t VT_DISPLAY = 1;
uint8_t ECU_VTCompliance = 255;
uint8_t BUS_MODE;

// Entries 0 to ADRMG_PartnerTracked - 1 are declared. ADRMG_PartnerLostAt and
// ADRMG_PartnerAddressTaken are parallel arrays under the same index, so an entry must never be
// moved without them.
_Partner ADRMG_Partner[ADRMG_MAX_PARTNERS];
uint8_t ADRMG_PartnerTracked;
// 255 means that no such partner has been declared; otherwise an index into ADRMG_Partner.
uint8_t ADRMG_VTIdentifier = 255;
uint8_t ADRMG_FSIdentifier = 255;
uint16_t ADRMG_PartnerLostAt[ADRMG_MAX_PARTNERS];
bool ADRMG_PartnerAddressTaken[ADRMG_MAX_PARTNERS];

namespace {

// Does no range check: callers compare the index with ADRMG_PartnerTracked first.
_Partner& entry(uint8_t i) { return ADRMG_Partner[i]; }

// The master counts as a member too, so every walk using this test includes it.
bool is_member_type(uint8_t t) { return t == PARTNER_WORKING_SET_MASTER || t == PARTNER_WORKING_SET_MEMBER; }

// The caller's address is taken in the public function and passed in; taken here it would only
// point back into this file.
__attribute__((noinline)) void bad_index(uint8_t index, uint32_t caller) {
  // The index goes in the low byte and the number of declared partners in the next: index 7 with 5
  // declared gives 0x0507.
  Fault_SetFault(&Fault__Adrmg_BadPartnerId, caller, uint32_t(index) | uint32_t(ADRMG_PartnerTracked) << 8);
}

} // namespace

// ------------------------------------------------------------ set-up
void ADRMG_SetWorkingMode(uint8_t working_set, uint8_t master, uint8_t self_config, uint8_t vt_display,
                          uint8_t vt_compliance, uint8_t bus_mode) {
  WORKING_SET = working_set;
  MASTER_ECU = master;
  SELF_CONFIG = self_config;
  VT_DISPLAY = vt_display;
  ECU_VTCompliance = vt_compliance;
  BUS_MODE = bus_mode;
}

// Must run before the first ADRMG_SetPartner, which does not write every field of an entry. A
// later call drops all declarations, and indexes handed out before become invalid.
void ADRMG_InitialisePartnerList(void) {
  memset(ADRMG_PartnerLostAt, 0, sizeof ADRMG_PartnerLostAt);
  memset(ADRMG_PartnerAddressTaken, 0, sizeof ADRMG_PartnerAddressTaken);
  for (_Partner& p : ADRMG_Partner) {
    memset(&p, 0, sizeof p);
    // The non-zero defaults have to follow the memset, which would otherwise wipe them.
    p.PartnerType = PARTNER_NOT_USED;
    p.PartnerNameMask._Identifier = ~uint64_t(0);
    // 0xFE (254) is the null address of ISO 11783: the partner holds no address yet.
    p.Address = 0xFE;
    p.alive_timeout = ADRMG_AUTO_CLAIM_PERIOD_MS;
    p.default_timeout = DEFAULT_PARTNER_TIMEOUT;
    p.connexion_checked = CL_WS_MAINTENANCE_PRESENCE;
    p.device_type = p.module_type = 255;
  }
  ADRMG_PartnerTracked = 0;
  ADRMG_VTIdentifier = 255;
  ADRMG_FSIdentifier = 255;
}

// Partners are appended in call order, and the returned index is the handle for the other calls. A
// full list raises a fault, changes nothing and returns 255, which every index check here refuses.
__attribute__((noinline)) uint8_t ADRMG_SetPartner(uint32_t name_low, uint32_t name_high, uint32_t mask_low,
                                                   uint32_t mask_high, uint8_t type, uint8_t instance,
                                                   uint8_t presence_check, uint16_t presence_pgn,
                                                   uint16_t timeout_100ms) {
  if (ADRMG_PartnerTracked >= ADRMG_MAX_PARTNERS) {
    Fault_SetFault(&Fault__Adrmg_TooManyPartners, CALLER_ADDRESS(), ADRMG_MAX_PARTNERS);
    return 255;
  }
  const uint8_t i = ADRMG_PartnerTracked;
  _Partner& p = entry(i);
  p.PartnerNameData._Identifier = uint64_t(name_low) | uint64_t(name_high) << 32;
  p.PartnerNameMask._Identifier = uint64_t(mask_low) | uint64_t(mask_high) << 32;
  p.PartnerISOName._Identifier = 0;
  p.PartnerType = type;
  p.Instance = instance;
  p.connexion_checked = presence_check;
  p.connexion_pgn = presence_pgn;
  p.default_timeout = uint8_t(timeout_100ms);
  // The timeout is given in steps of 100 ms and kept in ms here: 20 gives 2000.
  p.alive_timeout = uint16_t(timeout_100ms * 100u);
  ADRMG_PartnerLostAt[i] = 0;
  ADRMG_PartnerAddressTaken[i] = false;
  p.device_type = p.module_type = 255;
  p.PartnerState = PARTNER_NOT_CONNECTED;
  p.Address = 0xFE;
  p.BusID = 0;
  p.RecentlyConnected = 0;
  // A VT is noted only when it is the very first partner declared, whereas for file servers the
  // last one declared wins.
  if (type == PARTNER_VT && i == 0u) ADRMG_VTIdentifier = i;
  if (type == PARTNER_FILE_SERVER) ADRMG_FSIdentifier = i;
  // Needs to come after connexion_checked has been assigned above, or the flag would be lost.
  if (type == PARTNER_WORKING_SET_MASTER) p.connexion_checked |= CL_AUTO_ADDRESS_CLAIM_EMIT;
  // Raised last, once the entry is filled, because the queries take this count as their limit.
  ADRMG_PartnerTracked = uint8_t(i + 1u);
  return i;
}

__attribute__((noinline)) void ADRMG_ActiveAutomaticAddressClaim(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return;
  }
  entry(index).connexion_checked |= CL_AUTO_ADDRESS_CLAIM_EMIT;
}

// ------------------------------------------------------------ queries
uint8_t ADRMG_GetNumberOfPartnerTracked(void) { return ADRMG_PartnerTracked; }
uint8_t ADRMG_GetVTIdentifier(void) { return ADRMG_VTIdentifier; }
uint8_t ADRMG_GetFSIdentifier(void) { return ADRMG_FSIdentifier; }

__attribute__((noinline)) uint8_t ADRMG_IsPartnerDetected(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return 0;
  }
  return entry(index).PartnerState == PARTNER_CONNECTED ? 1u : 0u;
}

// Stricter than ADRMG_IsPartnerDetected: a partner still marked RecentlyConnected is detected but
// not yet connected.
__attribute__((noinline)) uint8_t ADRMG_IsPartnerConnected(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return 0;
  }
  const _Partner& p = entry(index);
  return p.PartnerState == PARTNER_CONNECTED && p.RecentlyConnected == 0u ? 1u : 0u;
}

// A bad index gives 254, the same value as a declared partner without an address, so the result
// alone cannot tell them apart.
__attribute__((noinline)) uint8_t ADRMG_GetPartnerAddress(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return 254;
  }
  return entry(index).Address;
}

// The 255 of a bad index must not be passed on to ADRMG_GetPartnerIndex, where it matches any bus.
__attribute__((noinline)) uint8_t ADRMG_GetPartnerBusIdentifier(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return 255;
  }
  return entry(index).BusID;
}

// Hands out the live entry, not a copy: writes through the pointer change the list itself.
__attribute__((noinline)) _Partner* ADRMG_GetPartnerAddressByIndex(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return nullptr;
  }
  return &entry(index);
}

__attribute__((noinline)) uint8_t ADRMG_GetPartnerType(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return PARTNER_NOT_USED;
  }
  return entry(index).PartnerType;
}

__attribute__((noinline)) uint8_t ADRMG_GetPartnerInstance(uint8_t index) {
  if (index >= ADRMG_PartnerTracked) {
    bad_index(index, CALLER_ADDRESS());
    return 0xFF;
  }
  return entry(index).Instance;
}

// The first match wins and the connection state is not looked at. Partners without an address
// share 0xFE, so a search for 0xFE finds the first of them.
uint8_t ADRMG_GetPartnerIndex(uint8_t address, uint8_t bus) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i)
    if (entry(i).Address == address && (bus == 255u || entry(i).BusID == bus)) return i;
  return NO_PARTNER;
}

// Unlike the walks based on is_member_type, this one answers 0 for the master.
uint8_t ADRMG_IsConnectedWorkingSetMember(uint8_t address, uint8_t bus) {
  const uint8_t i = ADRMG_GetPartnerIndex(address, bus);
  return i != NO_PARTNER && entry(i).PartnerType == PARTNER_WORKING_SET_MEMBER &&
                 entry(i).PartnerState == PARTNER_CONNECTED
             ? 1u
             : 0u;
}

// Finds declared members whether connected or not; ADRMG_CheckIfPartnerInstanceIsMatching also
// asks for the connection.
_Partner* ADRMG_GetPartnerAddressByInstance(uint8_t instance) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i)
    if (is_member_type(entry(i).PartnerType) && entry(i).Instance == instance) return &entry(i);
  return nullptr;
}

uint8_t ADRMG_CheckIfPartnerInstanceIsMatching(uint8_t instance) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i)
    if (is_member_type(entry(i).PartnerType) && entry(i).PartnerState == PARTNER_CONNECTED &&
        entry(i).Instance == instance)
      return 1;
  return 0;
}

_Partner* ADRMG_GetWorkingSetMaster(void) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i)
    if (entry(i).PartnerType == PARTNER_WORKING_SET_MASTER && entry(i).PartnerState == PARTNER_CONNECTED)
      return &entry(i);
  return nullptr;
}

// The master only has to be declared here, while ADRMG_GetWorkingSetMaster returns null until it
// is connected.
uint8_t ADRMG_GetWorkingSetMasterIndex(void) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i)
    if (entry(i).PartnerType == PARTNER_WORKING_SET_MASTER) return i;
  return 255;
}

uint8_t ADRMG_GetWorkingSetMasterAddress(void) {
  const uint8_t i = ADRMG_GetWorkingSetMasterIndex();
  return i == 255u ? 254u : entry(i).Address;
}

uint8_t ADRMG_IsWorkingSetMasterConnected(void) { return ADRMG_GetWorkingSetMaster() ? 1u : 0u; }

uint8_t ADRMG_GetNumberOfMembers(void) {
  uint8_t n = 0;
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i)
    if (is_member_type(entry(i).PartnerType)) ++n;
  return n;
}

// Steps through the members; a result equal to the partner count marks the end. Start with 255,
// which wraps to entry 0. With VT, master, member and file server declared, the calls give 1, 2
// and then 4, the end.
uint8_t ADRMG_GetNextWorkingSetMember(uint8_t index) {
  for (uint8_t i = uint8_t(index + 1u); i < ADRMG_PartnerTracked; ++i)
    if (is_member_type(entry(i).PartnerType)) return i;
  return ADRMG_PartnerTracked;
}

// One member that is absent or still RecentlyConnected makes the answer 0. With no members
// declared the answer is 1.
uint8_t ADRMG_CheckConnectedWorkingSetMembers(void) {
  for (uint8_t i = 0; i < ADRMG_PartnerTracked; ++i) {
    const _Partner& p = entry(i);
    if (is_member_type(p.PartnerType) && (p.PartnerState != PARTNER_CONNECTED || p.RecentlyConnected)) return 0;
  }
  return 1;
}
