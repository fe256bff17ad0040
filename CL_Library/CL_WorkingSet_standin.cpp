// Stand-in of the working-set machine and the object-pool load sequence
// (CL_WorkingSet.h) until their module exists: the working-set machine
// only records the definition as complete where no working set needs
// announcing (a stand-alone ECU, or a master without members it would
// announce) and otherwise leaves WS_State alone; the pool sequence ignores
// its events. Weak. Owns no kernel object.
#include "CL_AddressManager.h"
#include "CL_Service.h"
#include "CL_WorkingSet.h"

__attribute__((weak)) void ADRMG_ManageWorkingSet(uint8_t event, const uint8_t*) {
  if (event == WS_MNG_EVENT_RESET_WS) ISO_Application.WS_State = WS_MNG_NOT_READY;
}
__attribute__((weak)) void ADRMG_ManageObjectPool(uint8_t, const uint8_t*) {}
