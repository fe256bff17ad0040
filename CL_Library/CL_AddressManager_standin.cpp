// Stand-in of the address manager task "ADR MG" until its own module
// exists: the service stand-in's bookkeeping and mailbox service (each
// block noted and released), plus the least behaviour the ISOBUS stack
// needs of it: at start it creates our stack ECU (BRIDGE_InitialiseISOLayer)
// and starts its address claim; every 25 ms it copies the claimed address
// into SA_Value while the claim stands (254 otherwise).
// Kernel objects: mailbox 2 (event 0x04), the task's own time-outs.
#include <string.h>

#include "CL_Bridge.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "CL_ServiceTasks_standin.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "isobus.h"

namespace {
// Our address is the stack's only while its claim stands: 254 from the
// moment a claim is lost until the new one completes. The last address held
// stays the previous one, so that frames queued from it leave from the new.
void copy_claimed_address(void) {
  if (!ISOLIB_Ecu) return;
  const uint8_t sa =
      ecu_getAddressClaimState(ISOLIB_Ecu) == ECU_ADDRESS_CLAIM_OK ? ecu_getSourceAddress(ISOLIB_Ecu) : uint8_t(254);
  if (sa == ISO_Application.SA_Value) return;
  if (ISO_Application.SA_Value != 254u) ISO_Application.SA_PreviousValue = ISO_Application.SA_Value;
  ISO_Application.SA_Value = sa;
}
} // namespace

void ADRMG_ProcessTask(void) {
  ServiceStandinLog& log = ServiceStandin_Log;
  if (log.start_count < sizeof log.start_order) log.start_order[log.start_count++] = ADRMG_MAILBOX;
  if (!(ServiceStandin_Withhold & SERVICE_ADRMG_READY)) {
    SERVICE_SetReady(SERVICE_ADRMG_READY);
    log.started |= SERVICE_ADRMG_READY;
  }
  BRIDGE_InitialiseISOLayer();
  if (ISOLIB_Ecu) ecu_startAddressClaim(ISOLIB_Ecu);
  for (;;) {
    const uint16_t ev = K_Event_Wait(ADRMG_MAILBOX_EVENT, 25, K_EVENT_CLEAR_MATCH);
    copy_claimed_address();
    if (!(ev & ADRMG_MAILBOX_EVENT)) continue;
    uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(ADRMG_MAILBOX, 0, K_NO_WAIT));
    if (!b) continue;
    ++log.received[ADRMG_MAILBOX];
    memcpy(&log.last[ADRMG_MAILBOX], b, CL_MSG_SIZE);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}
