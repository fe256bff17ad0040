// ISOBUS stack, our own control function: the ECU object and its internal
// part (identity, NAME, source address), the transmit path of single frames
// and transfers, the Request and working-set master messages and the
// address-claim state machine (request, claim, contention, moving through
// the self-configurable range, cannot-claim). Kernel objects: resource 8
// through the lock callbacks. Messages: Request (0xEA00), Address Claimed
// (0xEE00), working-set master (0xFE0D).
#include <string.h>

#include "cmx_mem.h"
#include "diagnostics.h"
#include "isobus.h"
#include "fs_client.h"
#include "tp.h"
#include "vt_client.h"

namespace {
template <typename T> T* alloc_zeroed() {
  T* p = static_cast<T*>(isobus_alloc(sizeof(T)));
  if (p) memset(p, 0, sizeof(T));
  return p;
}
} // namespace

// ------------------------------------------------------------ creation
ECUi* ecui__ECUi_constructor(ECU* ecu, ISOBUS* bus, const nlx_ECU_Properties* p) {
  if (!ecu || !p) return nullptr;
  ECUi* e = alloc_zeroed<ECUi>();
  if (!e) return nullptr;
  e->mAddressClaimState = ECU_ADDRESS_CLAIM_NONE;
  e->mAddressClaimTimeout = 0;
  e->mECU = ecu;
  e->mISOBUS = bus;
  e->mDeviceType = p->nlx_device_type;
  e->mISODeviceClass = p->device_class;
  e->mISODeviceClassInst = p->device_class_instance;
  e->mISOFunction = p->function;
  e->mISOFunctionInst = p->function_instance;
  e->mISOEcuInst = p->ecu_instance;
  e->mISOIndustryGroup = p->industry_group;
  e->mISOManufacturerCode = p->manufacturer_code;
  e->mSerialNumber = p->serial_number;
  e->mSelfConfigurableAddress = p->self_configurable_address;
  e->mSA = ECU_SA_NULL;
  e->mSAPreferred = p->source_address_preferred;
  e->_source_address_preferred_original = p->source_address_preferred;
  e->mTP_MessageBurst = p->tp_message_burst;
  isobusi_getName(bus, e->mName, p->manufacturer_code, p->nlx_device_type, p->serial_number, p->industry_group,
                  p->device_class, p->device_class_instance, p->function, p->function_instance, p->ecu_instance,
                  p->self_configurable_address);
  return e;
}

void ecui__ECUi_destructor(ECUi** pe) {
  if (!pe || !*pe) return;
  ecui_destroyAllTP(*pe);
  isobus_free(*pe);
  *pe = nullptr;
}

ECU* ecu__ECU_constructor(ISOBUS* bus, const nlx_ECU_Properties* p) {
  if (!p) return nullptr;
  ECU* ecu = alloc_zeroed<ECU>();
  if (!ecu) return nullptr;
  ecu->mECUi = ecui__ECUi_constructor(ecu, bus, p);
  if (!ecu->mECUi) {
    ecu__ECU_destructor(&ecu);
    return nullptr;
  }
  ecu->mISOBUS = bus;
  ecu->mState = ISOBUS_STATE_ACTIVE;
  // The task-controller client manager exists only when switched on (never
  // in this system); the file-server client is always set up, with its switch.
  ecu->tc_manager = nullptr;
  fs_FS_init(ecu, p->fs_enable_communication);
  ecu->mDiagnostics = diag_Onboard_Diagnostics_constructor();
  ecu->vt_client_manager = nullptr;
  return ecu;
}

void ecu__ECU_destructor(ECU** pecu) {
  if (!pecu || !*pecu) return;
  ECU* ecu = *pecu;
  vt_client_manager_VT_client_manager_destructor(&ecu->vt_client_manager);
  ecui__ECUi_destructor(&ecu->mECUi);
  diag_Onboard_Diagnostics_destructor(&ecu->mDiagnostics);
  isobus_free(ecu);
  *pecu = nullptr;
}

cbool ecu_create_vt_client_manager(ECU* ecu) {
  if (!ecu || ecu->vt_client_manager) return 0;
  ecu->vt_client_manager = vt_client_manager_create(ecu);
  return ecu->vt_client_manager ? 1 : 0;
}

void ecu_mutex_lock(ECU* ecu) {
  if (ecu && ecu->mISOBUS) isobusi_mutex_lock(ecu->mISOBUS);
}
void ecu_mutex_unlock(ECU* ecu) {
  if (ecu && ecu->mISOBUS) isobusi_mutex_unlock(ecu->mISOBUS);
}

void isobusi_getName(ISOBUS* bus, uint8_t* out, uint16_t manufacturer_code, uint16_t device_type,
                     uint16_t serial_number, uint8_t industry_group, uint8_t device_class,
                     uint8_t device_class_instance, uint8_t function, uint8_t function_instance, uint8_t ecu_instance,
                     cbool self_configurable) {
  isobusi_mutex_lock(bus);
  nlx_Name_encode(out, manufacturer_code, device_type, serial_number, industry_group, device_class,
                  device_class_instance, function, function_instance, ecu_instance, self_configurable);
  isobusi_mutex_unlock(bus);
}

// ------------------------------------------------------------ transmit
cbool PGN_is_destination_specific(uint32_t pgn) { return ISOBUS_PGN_PF(pgn) < ISOBUS_PDU2_FIRST; }

uint32_t isobusi_getCANId(uint8_t priority, uint32_t pgn, uint8_t destination, uint8_t source) {
  uint32_t id = uint32_t(priority & 7u) << 26;
  uint32_t p = pgn & ISOBUS_PGN_MASK;
  if (PGN_is_destination_specific(p)) p = (p & ISOBUS_PGN_PDU1_MASK) | destination;
  return id | p << 8 | source;
}

cbool isobusi_canTransmit(ISOBUS* bus, uint32_t id, uint32_t len, const uint8_t* data) {
  if (!bus) return 0;
  return isobus_canTransmit(bus, bus->properties.user_data, id, len, data);
}

void ecui_send__PDU_padded(ECUi* ecui, uint32_t pgn, nlx_ECU_Bus* destination, uint8_t* data, uint32_t len) {
  if (!data) return;
  if (len > 8u && len <= ISOBUS_TP_MAX_LENGTH && ecui && ecui->mISOBUS && ecui->mISOBUS->mISOBUSi) {
    // An answer by transport: within the bound of answers held, else the
    // requester is told to ask again later (a request to all gets nothing).
    const uint8_t to = destination ? destination->source_address : uint8_t(ECU_SA_ALL);
    if (!ecui_send_answer(ecui, pgn, to, data, len) && destination) ecui_send_cannot_respond(ecui, destination, pgn);
    return;
  }
  if (len < 8u) {
    uint8_t* padded = static_cast<uint8_t*>(malloc_s(8));
    if (!padded) {
      free_s(data);
      return;
    }
    memset(padded, 0xFF, 8);
    memcpy(padded, data, len);
    free_s(data);
    data = padded;
    len = 8;
  }
  (void)ecui_send__PDU_base(ecui, ISOBUS_PRIORITY_DEFAULT, pgn, destination, len, data, 1, nullptr);
}

cbool ecui_send__PDU_base(ECUi* ecui, uint8_t priority, uint32_t pgn, nlx_ECU_Bus* destination, uint32_t len,
                          uint8_t* data, cbool dataFree, struct TP_tx_Data_Modifier_struct* dataModifier) {
  const bool usable = ecui && ecui->mISOBUS && ecui->mISOBUS->mISOBUSi && !(len > 0 && !data);
  // A message longer than a broadcast can carry needs a destination.
  const bool sendable = len <= ISOBUS_TP_MAX_LENGTH || (len <= ISOBUS_ETP_MAX_LENGTH && destination);
  if (!usable || !sendable) {
    if (dataFree && data) free_s(data);
    tp_tx_DataModifier__destructor(&dataModifier);
    return 0;
  }
  if (len <= 8) {
    const uint32_t base = pgn & ISOBUS_PGN_PDU1_MASK;
    cbool r = 0;
    if (ecui->mAddressClaimState == ECU_ADDRESS_CLAIM_OK || base == ISOBUS_PGN_REQUEST ||
        base == ISOBUS_PGN_ADDRESS_CLAIMED) {
      const uint8_t da = destination ? destination->source_address : uint8_t(ECU_SA_ALL);
      r = isobusi_canTransmit(ecui->mISOBUS, isobusi_getCANId(priority, pgn, da, ecui->mSA), len, data);
    }
    if (dataFree && data) free_s(data);
    tp_tx_DataModifier__destructor(&dataModifier);
    return r;
  }
  // Longer messages: a transport transfer takes over buffer and modifier
  // (9..1785 bytes TP to a node or broadcast to all, above that extended TP).
  const cbool extended = len > ISOBUS_TP_MAX_LENGTH;
  ecu_mutex_lock(ecui->mECU);
  TP* tp =
      tp_________TP_constructor(ecui, 1, pgn, destination, destination ? destination->source_address : 0xFF, len, data,
                                dataFree, extended, destination ? 0 : 1, ecui->mTP_MessageBurst, dataModifier);
  if (tp) ecui_addTP(&ecui->mTP_tx, tp);
  ecu_mutex_unlock(ecui->mECU);
  if (!tp) {
    if (dataFree && data) free_s(data);
    tp_tx_DataModifier__destructor(&dataModifier);
    return 0;
  }
  return 1;
}

cbool ecui_send__PDU_data(ECUi* ecui, uint8_t priority, uint32_t pgn, nlx_ECU_Bus* destination, uint32_t len,
                          uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4, uint8_t d5, uint8_t d6,
                          uint8_t d7) {
  if (len > 8) return 0;
  uint8_t d[8] = {d0, d1, d2, d3, d4, d5, d6, d7};
  return ecui_send__PDU_base(ecui, priority, pgn, destination, len, d, 0, nullptr);
}

cbool ecu_send__PDU_data(ECU* ecu, uint8_t priority, uint32_t pgn, nlx_ECU_Bus* destination, uint32_t len, uint8_t d0,
                         uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7) {
  if (!ecu) return 0;
  return ecui_send__PDU_data(ecu->mECUi, priority, pgn, destination, len, d0, d1, d2, d3, d4, d5, d6, d7);
}

cbool ECU_transmitter_pgn_request(ECU* ecu, nlx_ECU_Bus* destination, uint32_t pgn) {
  if (!ecu) return 0;
  return ecu_send__PDU_data(ecu, ISOBUS_PRIORITY_DEFAULT, ISOBUS_PGN_REQUEST, destination, 3, uint8_t(pgn),
                            uint8_t(pgn >> 8), uint8_t(pgn >> 16), 0, 0, 0, 0, 0);
}

cbool ecu_send_working_set_master(ECU* ecu) {
  return ecu_send__PDU_data(ecu, 7, ISOBUS_PGN_WORKING_SET_MASTER, nullptr, 8, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF);
}

// ------------------------------------------------------------ address claim
namespace {

cbool send_claim(ECUi* e) {
  return ecui_send__PDU_base(e, ISOBUS_PRIORITY_DEFAULT, ISOBUS_PGN_ADDRESS_CLAIMED, nullptr, 8, e->mName, 0, nullptr);
}

// True when another control function of the bus list holds `sa`.
bool address_in_use(ECUi* e, uint8_t sa) {
  ISOBUS* bus = e->mISOBUS;
  if (!bus || !bus->mISOBUSi) return false;
  bool used = false;
  isobusi_mutex_lock(bus);
  for (nlx_ECU_Bus* r = bus->mISOBUSi->ecu_bus_list; r; r = r->next) {
    if (r->source_address == sa) {
      used = true;
      break;
    }
  }
  isobusi_mutex_unlock(bus);
  return used;
}

// The next candidate of the self-configurable search (8-bit increment;
// below 128 goes to 128, above 247 wraps to 128). The search ends when the
// candidate comes back to the address it began at; a search that began
// outside 128..247 ends after 247 (the address it began at is the next
// candidate then), so 247 is tried too and a search among taken addresses
// always comes to an end.
uint8_t next_candidate(ECUi* e, uint8_t sa) {
  const uint8_t began = e->_source_address_preferred_original;
  const bool began_outside = began < ECU_SA_FIRST || began > ECU_SA_LAST;
  if (began_outside && sa == ECU_SA_LAST) return began;
  sa = uint8_t(sa + 1u);
  if (sa < ECU_SA_FIRST || sa > ECU_SA_LAST) sa = ECU_SA_FIRST;
  return sa;
}

void fail_claim(ECUi* e) {
  e->mSA = ECU_SA_NULL;
  e->mSAPreferred = ECU_SA_NULL;
  e->mAddressClaimState = ECU_ADDRESS_CLAIM_FAILED;
  e->mAddressClaimTimeout = 0;
  (void)send_claim(e); // cannot claim: our NAME from the null address
}

} // namespace

void ecui_startAddressClaim(ECUi* e) {
  if (!e) return;
  e->mAddressClaimState = ECU_ADDRESS_CLAIM_CLAIMING_A;
  e->mSA = ECU_SA_NULL;
  (void)ecui_send__PDU_data(e, ISOBUS_PRIORITY_DEFAULT, ISOBUS_PGN_REQUEST, nullptr, 3, 0x00, 0xEE, 0x00, 0, 0, 0, 0,
                            0);
  e->mAddressClaimTimeout = ISOBUS_ADDRESS_CLAIM_TIMEOUT_MS;
}

void ecu_startAddressClaim(ECU* ecu) {
  if (ecu) ecui_startAddressClaim(ecu->mECUi);
}

ECU_ADDRESS_CLAIM ecu_getAddressClaimState(ECU* ecu) {
  return (ecu && ecu->mECUi) ? ecu->mECUi->mAddressClaimState : ECU_ADDRESS_CLAIM_NONE;
}

uint8_t ecu_getSourceAddress(ECU* ecu) { return (ecu && ecu->mECUi) ? ecu->mECUi->mSA : uint8_t(ECU_SA_NULL); }

uint32_t ecu_getDefendedClaims(ECU* ecu) { return (ecu && ecu->mECUi) ? ecu->mECUi->mDefendedClaims : 0u; }

cbool ecu_send_AddressClaim(ECU* ecu) { return (ecu && ecu->mECUi) ? send_claim(ecu->mECUi) : 0; }

cbool ecu_send_RequestForAddressClaimed(ECU* ecu) {
  if (!ecu || !ecu->mECUi) return 0;
  cbool r = ECU_transmitter_pgn_request(ecu, nullptr, ISOBUS_PGN_ADDRESS_CLAIMED);
  if (ecu->mECUi->mSA != ECU_SA_NULL) (void)send_claim(ecu->mECUi);
  return r;
}

void ecui_addressClaimTimeCycle(ECUi* e, int32_t elapsed_ms) {
  if (e->mAddressClaimState != ECU_ADDRESS_CLAIM_CLAIMING_A && e->mAddressClaimState != ECU_ADDRESS_CLAIM_CLAIMING_B)
    return;
  e->mAddressClaimTimeout -= elapsed_ms;
  if (e->mAddressClaimTimeout > 0) return;
  if (e->mAddressClaimState == ECU_ADDRESS_CLAIM_CLAIMING_A) {
    // The request window is over: every holder has answered. A
    // self-configurable ECU does not start on an address another node
    // holds; it takes the next free one of its range.
    if (e->mSelfConfigurableAddress && address_in_use(e, e->mSAPreferred)) {
      uint8_t sa = e->mSAPreferred;
      do {
        sa = next_candidate(e, sa);
      } while (sa != e->_source_address_preferred_original && address_in_use(e, sa));
      if (sa == e->_source_address_preferred_original) {
        fail_claim(e);
        ECU_observer_source_address_changed_preferred(e->mECU, e->mSAPreferred);
        return;
      }
      e->mSAPreferred = sa;
      ECU_observer_source_address_changed_preferred(e->mECU, sa);
    }
    e->mAddressClaimState = ECU_ADDRESS_CLAIM_CLAIMING_B;
    e->mSA = e->mSAPreferred;
    (void)send_claim(e);
    e->mAddressClaimTimeout = ISOBUS_ADDRESS_CLAIM_TIMEOUT_MS;
  } else {
    e->mAddressClaimState = ECU_ADDRESS_CLAIM_OK;
    e->mAddressClaimTimeout = 0;
  }
}

void ecui_decode_AddressClaim(ECUi* e, const ISOBUS_PDU* pdu) {
  if (!e || pdu->len < 8) return;
  if (pdu->sa == ECU_SA_NULL || e->mAddressClaimState == ECU_ADDRESS_CLAIM_FAILED) return;
  if (e->mSA == ECU_SA_NULL || pdu->sa != e->mSA) return;
  if (nlx_Name_compare(e->mName, pdu->data) == 0) {
    (void)send_claim(e); // ours has priority: defend the address
    ++e->mDefendedClaims;
    return;
  }
  // Lost (their NAME has priority, or it is ours from another node).
  uint8_t sa = next_candidate(e, e->mSAPreferred);
  if (e->mSelfConfigurableAddress) {
    while (sa != e->_source_address_preferred_original && (sa == pdu->sa || address_in_use(e, sa)))
      sa = next_candidate(e, sa);
  }
  e->mSAPreferred = sa;
  if (sa == e->_source_address_preferred_original || !e->mSelfConfigurableAddress) {
    fail_claim(e);
  } else if (e->mAddressClaimState != ECU_ADDRESS_CLAIM_CLAIMING_A) {
    ecui_startAddressClaim(e);
  }
  ECU_observer_source_address_changed_preferred(e->mECU, e->mSAPreferred);
}

void ecui_decode_RequestForAddressClaim(ECUi* e) {
  if (!e) return;
  switch (e->mAddressClaimState) {
  case ECU_ADDRESS_CLAIM_CLAIMING_B:
  case ECU_ADDRESS_CLAIM_OK:
  case ECU_ADDRESS_CLAIM_FAILED:
    (void)send_claim(e);
    break;
  default:
    break;
  }
}
