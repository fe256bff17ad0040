// Least behaviour of the sprayer's hooks whose modules come later (the
// transport-protocol event and buttons; the
// display's hooks are UI_DisplayHooks.cpp, the operator interface's
// UI_Process*.cpp, UI_VT*.cpp and UI_Hardware*.cpp): hooks that are handed a message block
// release it, nothing asks for a display refresh. Runs in the calling task
// (process, display or hardware task); no kernel objects.
#include "CL_Hard.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "CL_ProcessDeps.h"
#include "cmx_mem.h"

namespace {
uint8_t release(uint8_t* block) {
  if (block) k_mem_fb_release_s(&MSG_POOL, block);
  return 0;
}
} // namespace

uint8_t UI_ProcessTransportProtocolEvent(uint8_t, uint8_t*) { return 0; } // the runtime releases the notice
uint8_t UI_ProcessButtonEvent(uint8_t* b) { return release(b); }
