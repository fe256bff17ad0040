// What the boom-feature flap task shows (TDX_Task.h): the work mask's
// flap bar graphs, weather-station state and border indicators by the
// task's display flags, the settings and calibration page (data mask
// 14039), the border soft keys, and the operator's flap selections.
//
// Context: the display task and the process task call these functions; they
// read the task's globals (each written whole by the task) and write only
// the page's selections and terminal objects.
#include "CL_Display.h"
#include "CL_DiagSection.h"
#include "CL_Hard.h"
#include "CL_VtServices.h"
#include "FEAT_Hooks.h"
#include "SPR_Hooks.h"
#include "SPR_Startup.h"
#include "TDX_Task.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_SoftkeyMasks.h"
#include "UI_PoolNames.h"

namespace {

constexpr uint16_t kMaskBorder = UI_SKM_TELDRIX, kMaskMain = UI_SKM_WORK_RATES;
constexpr uint16_t kSidePicture = UI_PTR_TELDRIX_BORDER_SIDE, kBorderPicture = UI_PTR_FLAP_BORDER_SIDE,
                   kRowPicture = UI_PTR_FLAP_BORDER_ROW;
constexpr uint16_t kStoredAutoIndicator = UI_OBJ_FLAP_AUTO_STORED, kAutoErrorIndicator = UI_OBJ_FLAP_AUTO_REFUSED,
                   kWsFault = UI_OBJ_FLAP_WIND_LOST, kActive = UI_OBJ_FLAP_AUTO_ACTIVE;
constexpr uint16_t kEntrySingle = UI_NV_SIDE, kEntryRangeStart = UI_NV_SIDE_FROM, kEntryRangeEnd = UI_NV_SIDE_TO;
constexpr uint16_t kFieldSingle = UI_IN_SIDE, kFieldRangeStart = UI_IN_SIDE_FROM, kFieldRangeEnd = UI_IN_SIDE_TO;
constexpr uint16_t kPageSettings = UI_OBJ_TELDRIX_SETTINGS_VIEW, kPageCalibration = UI_OBJ_TELDRIX_CALIBRATION_VIEW,
                   kMorePages = UI_OBJ_PAGE_INDICATOR, kBorderModeList = UI_IN_TELDRIX_BORDER_MODE;
constexpr uint16_t kLeftCoef = UI_NV_TELDRIX_2, kRightCoef = UI_NV_TELDRIX_1;
constexpr uint16_t kCalibrationDataMask = UI_MASK_TELDRIX_CONFIGURATION;

uint8_t ws_fault_shown = 255, page = 1, element_list_built;
uint8_t single_old = 255, start_old = 255, end_old = 255, stage_old = 255, cal_state_old = 255;
uint8_t position_old = 255;

bool teldrix() { return HW_IsFunctionConfigured(TELDRIX_OUT_FCT) != 0xFFFFu; }
bool take(uint16_t bit) {
  if (!(TDX_Dpy_To_Refresh & bit)) return false;
  TDX_Dpy_To_Refresh = uint16_t(TDX_Dpy_To_Refresh & ~bit);
  return true;
}

} // namespace

void TDX_init_sk(void) {
  // The border keys the machine uses: all nine on a 1-row machine, the
  // first border keys, the two rows and the stop on a 3-row machine.
  if (!teldrix()) return;
  if (TDX_Machine_Type == TDX_1_ROW_MACHINE) {
    for (uint8_t k = 1; k <= 9; ++k) SPR_OperatorLayout().occupy_key(kMaskBorder, k, 1);
  } else {
    static const uint8_t kKeys[] = {1, 3, 5, 6, 8};
    for (uint8_t k : kKeys) SPR_OperatorLayout().occupy_key(kMaskBorder, k, 1);
  }
}

void TDX_Update_DPY(uint8_t first) {
  if (first && teldrix()) {
    (void)VT_ShowObject(UI_OBJ_FLAPS);
    if (TDX_Machine_Type == TDX_3_ROW_MACHINE) {
      (void)VT_ShowObject(11166);
      (void)VT_ShowObject(11168);
    }
  }
  if (take(TDX_DPY_BORDER_MODE)) {
    (void)VT_HideShowObject(kStoredAutoIndicator, TDX_Border_mode_stored != TDX_BM_MANUAL ? 1u : 0u);
    (void)VT_HideShowObject(kAutoErrorIndicator, TDX_BorderMode_Auto_error ? 1u : 0u);
  }
  if (take(TDX_DPY_BORDER_SK)) {
    const bool left = TDX_Border_Position == TDX_BP_LEFT;
    if (TDX_Border_Position != TDX_BP_UNDEF)
      (void)VT_ChangeNumericValue(kSidePicture, left ? UI_TXT_TELDRIX_BORDER_LEFT : UI_TXT_TELDRIX_BORDER_RIGHT);
    const uint8_t state = TDX_2nd_working_softkey_mask && TDX_Border_Position != TDX_BP_UNDEF ? 2 : 1;
    SPR_OperatorKeys().key_active(kMaskBorder, 10, state, 1);
  }
  if (take(TDX_DPY_BORDER_POS)) {
    const uint32_t v = TDX_Border_Position == TDX_BP_LEFT    ? UI_TXT_FLAP_BORDER_LEFT
                       : TDX_Border_Position == TDX_BP_RIGHT ? UI_TXT_FLAP_BORDER_RIGHT
                                                             : 0xFFFFu;
    (void)VT_ChangeNumericValue(kBorderPicture, v);
  }
  if (take(TDX_DPY_ROW))
    (void)VT_ChangeNumericValue(kRowPicture,
                                TDX_Row_In_Work <= TDX_ROW_6 ? UI_OBJ_FLAP_ROW_FIRST + TDX_Row_In_Work : 0xFFFFu);
  if (take(TDX_DPY_WS_FAULT) && TDX_WS_Default_Com_State != ws_fault_shown) {
    ws_fault_shown = TDX_WS_Default_Com_State;
    (void)VT_HideShowObject(kWsFault, ws_fault_shown);
    if (!ws_fault_shown && !TDX_lock_sk_management) SPR_OperatorKeys().key_active(kMaskMain, 3, 1, 1);
  }
  if (take(TDX_DPY_WS_STATE)) (void)VT_HideShowObject(kActive, TDX_WS_Teldrix_State);
  if (take(TDX_DPY_FLAPS)) {
    for (uint8_t f = 0; f < TDX_Max_Face; ++f) {
      _TDX_Flap& x = TDX_Flap[f];
      if ((x.Default_Detected & 0x0Fu) || x.Face_Value_100 == x.Face_Value_100_Old) continue;
      x.Face_Value_100_Old = x.Face_Value_100;
      (void)VT_ChangeNumericValue(x.LBG_Id, x.Face_Value_100 > 100 ? 100u : x.Face_Value_100);
    }
  }
}

void TDX_Mask_Manage_Display(uint8_t code) {
  if (code == 0) {
    element_list_built = 1;
    page = 1;
  } else if (code == 1) {
    page = 1;
    (void)VT_HideShowObject(kMorePages, 0);
    (void)VT_ShowObject(kPageSettings);
    (void)VT_HideObject(kPageCalibration);
    (void)VT_ChangeNumericValue(kBorderModeList, TDX_Border_mode_stored);
    if (TDX_switch_off_automatically_outer_flap) {
      (void)VT_ChangeNumericValue(kLeftCoef, diag.TDX_Left_Flapping_arm_coef);
      (void)VT_ChangeNumericValue(kRightCoef, diag.TDX_Right_Flapping_arm_coef);
    }
  } else if (code == 128) {
    page = 128;
    (void)VT_ShowObject(kPageCalibration);
    (void)VT_HideObject(kPageSettings);
  }
}

void TDX_Update_Conf_DPY(uint8_t opening) {
  if (opening) {
    if (!element_list_built) TDX_Mask_Manage_Display(0);
    Side_single_selection_idx = 1;
    Side_range_selection_start_idx = 1;
    Side_range_selection_end_idx = TDX_Max_Face;
    TDX_Flap_On_Stage = 1;
    single_old = start_old = end_old = stage_old = cal_state_old = position_old = 255;
    TDX_Mask_Manage_Display(1);
    (void)VT_ChangeActiveMask(UI_WORKING_SET_OBJECT, kCalibrationDataMask);
    return;
  }
  if (page != 128) return;
  if (TDX_Calibration_State != cal_state_old) {
    cal_state_old = TDX_Calibration_State;
    (void)VT_ChangeNumericValue(kFieldSingle, Side_single_selection_idx);
  }
  if (Side_single_selection_idx != single_old) {
    single_old = Side_single_selection_idx;
    (void)VT_ChangeNumericValue(kFieldSingle, single_old);
  }
  if (Side_range_selection_start_idx != start_old) {
    start_old = Side_range_selection_start_idx;
    (void)VT_ChangeNumericValue(kFieldRangeStart, start_old);
  }
  if (Side_range_selection_end_idx != end_old) {
    end_old = Side_range_selection_end_idx;
    (void)VT_ChangeNumericValue(kFieldRangeEnd, end_old);
  }
  const uint8_t f = uint8_t(TDX_Flap_On_Stage - 1u);
  if (f < TDX_Max_Face) {
    const uint8_t p = TDX_Flap[f].Face_Value_100;
    if (TDX_Flap_On_Stage != stage_old || position_old == 255 ||
        (p > position_old ? p - position_old : position_old - p) > 5) {
      stage_old = TDX_Flap_On_Stage;
      position_old = p;
    }
  }
}

void TDX_Change_Flap_Selection(uint16_t object, uint8_t value) {
  const uint8_t faces = TDX_Max_Face;
  if (object == kEntrySingle) {
    if (value < 1 || value > faces) value = 1;
    Side_single_selection_idx = value;
    single_old = 255;
    TDX_Flap_On_Stage = value;
    return;
  }
  if (object == kEntryRangeStart) {
    if (value < 1 || value >= Side_range_selection_end_idx) value = 1;
    Side_range_selection_start_idx = value;
    start_old = 255;
  } else if (object == kEntryRangeEnd) {
    if (TDX_Machine_Type == TDX_3_ROW_MACHINE) {
      Side_range_selection_end_idx = value < 7 && value > Side_range_selection_start_idx ? value : 6;
      if (Side_range_selection_start_idx >= Side_range_selection_end_idx) Side_range_selection_start_idx = 1;
      (void)VT_ChangeNumericValue(kEntryRangeEnd, Side_range_selection_end_idx);
    } else {
      Side_range_selection_start_idx = 1;
      Side_range_selection_end_idx = 2;
    }
    start_old = end_old = 255;
  } else {
    return;
  }
  if (TDX_Flap_On_Stage < Side_range_selection_start_idx || TDX_Flap_On_Stage > Side_range_selection_end_idx)
    TDX_Flap_On_Stage = Side_range_selection_start_idx;
}
