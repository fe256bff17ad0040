// The hardware layer's rows of the lower rooms' hook tables, registered by
// HW_RegisterHooks() (CL_RegisterRoomHooks(), before the kernel starts):
// the storage room's non-volatile address check and function restore.
#include "CL_Hard.h"
#include "CL_StorageHooks.h"

namespace {
const STORAGE_HardwareHooks kStorageHardware = {HW_IsNVAddress, HW_RetrieveAllRestoreFunctionData,
                                                HW_StoreAllRestoreFunctionData};
} // namespace

void HW_RegisterHooks(void) { STORAGE_RegisterHardwareHooks(&kStorageHardware); }
