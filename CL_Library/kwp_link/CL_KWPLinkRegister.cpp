// The KWP link's rows of the lower rooms' hook tables, registered by
// KWPLink_RegisterHooks() (CL_RegisterRoomHooks(), before the kernel
// starts): the storage room's lock.
#include "CL_AddressManagerHooks.h" // KWPLink_IsLockActive
#include "CL_KWPLink.h"
#include "CL_StorageHooks.h"

namespace {
const STORAGE_KwpLinkHooks kStorageKwpLink = {KWPLink_IsLockActive};
} // namespace

void KWPLink_RegisterHooks(void) { STORAGE_RegisterKwpLinkHooks(&kStorageKwpLink); }
