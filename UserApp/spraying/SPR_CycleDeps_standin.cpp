// Least behaviour of what the spraying task reads of its later modules,
// declared in their own headers. Each operation only notes its call
// (SPR_CycleDeps_standin.h) and returns 0; a block handed over is
// released. Their state is plain data. Each module replaces its part in
// place.
#include "SPR_CycleDeps_standin.h"

#include "CL_MsgPool.h"
#include "UI_Diag.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

#include "SPR_FaceValues.h"
#include "SPR_Nozzles.h"
#include "SPR_Reports.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_Tank.h"
#include "SPR_Units.h"

namespace {
// The trace lives in the test support; the images leave the note out.
[[maybe_unused]] void note(const char* name) {
  if (SPR_StandinNote) SPR_StandinNote(name);
}
[[maybe_unused]] void release(_app_message* block) { k_mem_fb_release_s(&MSG_POOL, block); }
} // namespace

// ---- SPR_Sections.h (boom geometry; the single-nozzle device: SPR_SingleNozzle.cpp)
uint8_t Y_offset_computation_pending;
// duesen_teilbreiten, request_nozzle_section_init and the geometry: SPR_BoomGeometry.cpp
