// The rooms' registered hooks, filled at start (CL_RoomHooks.h): one call
// per upper room, each filling the tables of the rooms below it. Runs once
// in main before the kernel and any task starts; no guard is needed.
#include "CL_RoomHooks.h"

void CL_RegisterRoomHooks(void) {}
