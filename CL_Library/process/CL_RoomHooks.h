// The rooms' registered hooks: what a lower room of the runtime library
// needs of the rooms above it, it declares in its own header as a table of
// functions; each upper room fills its rows in its own registration
// function, and CL_RegisterRoomHooks() (the top room, called by main before
// anything else runs) calls them all, so every table is full before the
// first task, interrupt or start-up step uses it.
#pragma once

void CL_RegisterRoomHooks(void);
