// Whether the terminal in use still holds our working set (CL_VtHold.h).
//
// Runs in the bridge task only (the terminal's status, the stack's
// answers and time-outs); its state is that task's own, unguarded.
#include "CL_VtHold.h"

#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_Display.h"
#include "CL_Service.h"
#include "CL_TerminalHooks.h"
#include "CL_VtSelection.h"
#include "CL_WorkingSet.h"
#include "vt_client.h"

namespace {

uint8_t s_probing; // a probe is on its way

// The pool shown, our address held, the terminal in use a stack client.
bool watched(void) {
  const ISO_Descriptor& a = ISO_Application;
  return ISOLIB_EcuVT && a.VT.State == DISP_STATE_READY && a.SA_Value < 0xFEu && a.VT.ActiveMask != 0xFFFFu &&
         a.VT.ActiveMask != 0u;
}

} // namespace

void VT_HoldStatusSeen(uint8_t active_working_set) {
  const ISO_Descriptor& a = ISO_Application;
  if (!watched() || active_working_set == a.SA_Value) {
    s_probing = 0;
    return;
  }
  if (s_probing) return;
  // Our working set's active mask set to the one the terminal last showed
  // of it: nothing changes on a terminal that holds us, and it answers.
  if (vt_transmitter_change_active_mask_ex(ISOLIB_EcuVT, DISP_WorkingSet, a.VT.ActiveMask)) s_probing = 1;
}

void VT_HoldAnswered(void) { s_probing = 0; }

uint8_t VT_HoldTimedOut(void) {
  const ISO_Descriptor& a = ISO_Application;
  if (!watched() || a.VT.ActiveWorkingSet == a.SA_Value) return 0;
  s_probing = 0;
  Printf("\r\n*** VT: our working set no longer held (status names 0x%02x, a command unanswered): dropped",
         unsigned(a.VT.ActiveWorkingSet));
  UI_ProcessTerminalNotice(VT_NOTICE_WORKING_SET_DROPPED);
  (void)ADRMG_ForceVTTimeout();
  return 1;
}

uint8_t VT_HoldProbing(void) { return s_probing; }

// An image without the application's notices (the I/O modules, the
// runtime's tests) tells nobody.
__attribute__((weak)) void UI_ProcessTerminalNotice(uint8_t) {}
