// The rooms' registered hooks, filled at start (CL_RoomHooks.h): one call
// per upper room, each filling the tables of the rooms below it. Runs once
// in main before the kernel and any task starts; no guard is needed.
#include "CL_RoomHooks.h"

#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "CL_Diag.h"
#include "CL_Fault.h"
#include "CL_FileClient.h"
#include "CL_Hard.h"
#include "CL_KWPLink.h"
#include "CL_Prom.h"
#include "CL_Tracker.h"
#include "CL_VtServices.h"

void CL_RegisterRoomHooks(void) {
  PROM_RegisterHooks();
  FAULT_RegisterHooks();
  BRIDGE_RegisterHooks();
  ADRMG_RegisterHooks();
  VT_RegisterHooks();
  HW_RegisterHooks();
  FC_RegisterHooks();
  KWPLink_RegisterHooks();
  TRACK_RegisterHooks();
  DIAG_RegisterHooks();
}
