// The automatic folding's work-mask display hooks, run by the display task
// for block group '6' (the block list's commands 11 to 13 and the pointer
// report 2): the start key's look on soft key mask 618, the play, pause,
// sequence-running and warning blocks, and the pictures of the running and
// the next headland sequence.
//
// Context: the display task only; the values arrive in the display
// message, the block states are the display task's own table.
#include "Auto_Folding_Task.h"
#include "SPR_Hooks.h"
#include "CL_VtServices.h"
#include "UI_MaskBlocks.h"
#include "UI_SoftkeyMasks.h"
#include "UI_PoolNames.h"

namespace {

constexpr uint16_t kWorkMask618 = UI_SKM_WORK_BOOM_SIDES;
constexpr uint8_t kStartKeyPosition = 7;
constexpr uint8_t kBlockRunning = 54, kBlockWarning = 55, kBlockPlay = 56, kBlockPause = 57;
constexpr uint16_t kRunningPicture = UI_PTR_AUTOFOLDING_RUNNING,
                   kNextPicture = UI_PTR_AUTOFOLDING_NEXT; // object pointers of the work mask

void block(uint8_t b, bool shown) { UI_RequestBlock(AutoFoldingMaskBlock_StateTable, UI_AUTOFOLDING_BLOCKS, b, shown); }

} // namespace

// The start key: look 2 while the start key condition is set, else look 1.
void AutoFolding_WM_sk_update(uint8_t flag) {
  if (flag) {
    SPR_OperatorKeys().key_active(kWorkMask618, kStartKeyPosition, 2, 0);
    SPR_OperatorKeys().key_inactive(kWorkMask618, kStartKeyPosition, 1, 0);
  } else {
    SPR_OperatorKeys().key_active(kWorkMask618, kStartKeyPosition, 1, 0);
    SPR_OperatorKeys().key_inactive(kWorkMask618, kStartKeyPosition, 2, 0);
  }
}

// A headland sequence active: play and running shown, pause hidden.
void AutoFolding_WM_update(uint8_t flag) {
  block(kBlockPlay, flag != 0);
  block(kBlockRunning, flag != 0);
  block(kBlockPause, flag == 0);
}

// The sequence model's fault: the warning shown.
void AutoFolding_default_WM_update(uint8_t flag) { block(kBlockWarning, flag != 0); }

void AutoFolding_sequence_running_management_dpy(uint16_t running, uint16_t next) {
  (void)VT_ChangeNumericValue(kRunningPicture, running);
  (void)VT_ChangeNumericValue(kNextPicture, next);
}
