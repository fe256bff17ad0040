// The rooms' registered hooks, filled at start (CL_RoomHooks.h): one call
// per upper room, each filling the tables of the rooms below it. Runs once
// in main before the kernel and any task starts; no guard is needed.
#include "CL_RoomHooks.h"

#include "CL_AddressManager.h"
#include "CL_AuxControl.h"
#include "CL_Bridge.h"
#include "CL_Diag.h"
#include "CL_Display.h"
#include "CL_Fault.h"
#include "CL_FileClient.h"
#include "CL_Hard.h"
#include "CL_KWPLink.h"
#include "CL_PData.h"
#include "CL_Process.h"
#include "CL_Prom.h"
#include "CL_ServiceTools.h"
#include "CL_TractorData.h"
#include "CL_VtServices.h"

void CL_RegisterRoomHooks(void) {
  PROM_RegisterHooks();
  FAULT_RegisterHooks();
  BRIDGE_RegisterHooks();
  ADRMG_RegisterHooks();
  DISP_RegisterHooks();
  VT_RegisterHooks();
  HW_RegisterHooks();
  PART78_RegisterHooks();
  PDAT_RegisterHooks();
  FC_RegisterHooks();
  AUX_RegisterHooks();
  KWPLink_RegisterHooks();
  TOOLS_RegisterHooks();
  DIAG_RegisterHooks();
  PROC_RegisterHooks();
}
