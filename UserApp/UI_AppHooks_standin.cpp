// Least behaviour of the sprayer's hooks whose modules come later (the
// transport-protocol event, auxiliary inputs and strings; the
// display's hooks are UI_DisplayHooks.cpp, the operator interface's
// UI_Process*.cpp, UI_VT*.cpp and UI_Hardware*.cpp): hooks that are handed a message block
// release it, nothing asks for a display refresh. Runs in the calling task
// (process, display or hardware task); no kernel objects.
#include "CL_Hard.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "CL_ProcessDeps.h"
#include "QMRIII_I.h"
#include "SPR_Tank.h"
#include "cmx_mem.h"

namespace {
uint8_t release(uint8_t* block) {
  if (block) k_mem_fb_release_s(&MSG_POOL, block);
  return 0;
}
} // namespace

uint8_t UI_ProcessTransportProtocolEvent(uint8_t, uint8_t*) { return 0; } // the runtime releases the notice
uint8_t UI_ProcessAuxiliaryInputEvent(uint8_t* b) { return release(b); }
// Strings: the tank gauge's tank name goes to the library first (it
// ignores every other object).
uint8_t UI_HandleStringValue(uint16_t object, uint16_t handle, uint8_t length) {
  if (Brim_Lock_III_Integrated) QMRIII_I_Sensors_HandleStringValue(object, handle, length);
  return 0;
}

// ---- row-spacing names: the image only; showing them on the terminal and
// keeping them in the application's non-volatile data come with the
// operator interface.
#include "UI_RowSpacing.h"
uint8_t Row_Spacing_name[ROW_SPACING_NAMES_SIZE];
void Row_Spacing_name_management(uint8_t) {}
