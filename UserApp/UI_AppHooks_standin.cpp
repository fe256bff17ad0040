// Least behaviour of the sprayer's hook whose module comes later: the
// transport-protocol event (the display's hooks are UI_DisplayHooks.cpp, the
// operator interface's UI_Process*.cpp, UI_VT*.cpp and UI_Hardware*.cpp).
// Nothing asks for a display refresh; no kernel objects.
#include "CL_Process.h"
#include "CL_ProcessDeps.h"

uint8_t UI_ProcessTransportProtocolEvent(uint8_t, uint8_t*) { return 0; } // the runtime releases the notice
