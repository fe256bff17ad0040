// The side, area and per-section drawings of the operator interface: the
// side and area states on the work mask's side polygons
// (Update_SU_state_display), the actuator and group function buttons drawn
// on the areas (Show_hide_act_fct_button, Show_hide_group_fct_button), the
// nozzles switched off at each end of a section under GPS section control
// (Calculate_Var_PNV_Nozzle, PNV_Line_Color_Management, Hide_Show_Pnv_Mode)
// and the per-section rate bars of the nozzle-combination section control
// (update_Vario_section_state); the block messages of the task controller's
// section control (Show_SectionsGPS_Driving) and of the spraying task's
// section square (shift_square); the set-value deviation indicators
// (substitute_set_value_by_deviation: 1 in the display task requests the
// blocks and sounds the tone, 0 in the process task only queues block
// messages to the display task).
// Kernel objects: none. Runs in the display task only (the refresh and its
// block commands 36, 49 and 50), but for Show_SectionsGPS_Driving and
// shift_square, which run in the spraying task and only queue a block
// message to the display task (DISP_ComposeBlockMessage, its mailbox the
// guard; show_GPS_SectionsOff_old, the spraying room's, is a byte read once); the spraying task's section and nozzle
// masks are 32-bit words read once each per section, the side state bytes
// are read once per side. Touches: the side polygons' fill attribute
// (attribute 4; which of them show an area on is remembered, so that a new
// layout puts them back to off), the number variables of the end-nozzle
// counts and of the rate bars, the objects of the end-nozzle marks, the work mask's area
// pointers (through Update_WorkingMask_ptr), the hydraulics group's state
// bytes of the section-control blocks (at the display initialisation).
#include "UI_Display.h"
#include "UI_DisplayAreas.h"
#include "UI_SideDisplay.h"

#include "CL_Debug.h"
#include "CL_Display.h"
#include "CL_VtServices.h"
#include "SPR_BoomGeometry.h"
#include "SPR_Nozzles.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_SprayingControl.h"
#include "SPR_TankMessages.h"
#include "SPR_Units.h"
#include "UI_Diag.h"
#include "UI_Process.h"
#include "SPR_Startup.h"

#include <string.h>

uint32_t Var_GPS_Value[UI_MAX_SECTIONS][2], Var_GPS_Value_old[UI_MAX_SECTIONS][2];
uint8_t DISP_GPS_Sections_Selection_old;
uint8_t SRC_combination_ID_old[UI_MAX_SECTIONS];
uint8_t Variable_Section_by_Vario_nozzles_active_old = 0xFFu;

namespace {
// Blocks of the hydraulics group that tell how the task controller drives
// the sections.
constexpr uint8_t kBlockGpsSectionsOn = UI_BLOCK_GPS_SECTIONS_ON;
constexpr uint8_t kBlockGpsLocked = UI_BLOCK_GPS_LOCKED;
constexpr uint8_t kBlockGpsSectionsOff = UI_BLOCK_GPS_SECTIONS_OFF;
constexpr uint8_t kBlockManualSections = UI_BLOCK_MANUAL_SECTIONS;
constexpr uint8_t kGpsBlocks = 4;
// Display-task commands: a hydraulics block message that also refreshes
// the end-nozzle marks; the spraying task's section square (no action on
// the display).
constexpr uint8_t kCmdHydraulicsAndPnvMarks = 36;
constexpr uint8_t kCmdShiftSquare = 44;
constexpr uint8_t kMethodHydraulics = 2;
constexpr uint8_t kMethodGlobal = 2;
// The set value and its deviation: the work mask's set-value block, the
// application-rate factor's block and the deviation blocks of the global
// group.
constexpr uint8_t kBlockSetValue = 18;
constexpr uint8_t kBlockRateFactor = 82;
constexpr uint8_t kBlockDeviationFirst = 77, kBlockDeviationLast = 80;
constexpr uint8_t kRateFactorNeutral = 100; // percent
constexpr uint8_t kManualRegulation = 1;    // working_state_b
constexpr uint8_t kDisplayReady = 3;        // DISP_GetDisplayState
constexpr uint16_t kToneHz = 1000, kToneOnMs = 100, kToneOffMs = 100;

bool set_value_is_external(void) {
  return external_application_rate_deviation != 0 || extern_section_application_rate_deviation_active != 0 ||
         external_absolut_application_rate != 0 || external_absolut_application_rate_by_vote_on_sections != 0;
}
} // namespace

// Bar length of a section's rate bar by the number of applied combinations
// (row n - 1) and the rank of the section's combination (column); the
// large and the small pool's figures.
const uint8_t SectionRate_LBG_lenght_400_400[UI_RATE_BAR_ROWS][UI_RATE_BAR_ROWS] = {
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},         {22, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {22, 12, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},       {22, 16, 9, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {22, 16, 11, 7, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},      {22, 18, 14, 10, 6, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {22, 19, 15, 11, 8, 5, 2, 2, 2, 2, 2, 2, 2, 2, 2},     {22, 20, 17, 14, 11, 8, 5, 2, 2, 2, 2, 2, 2, 2, 2},
    {23, 21, 19, 17, 14, 11, 8, 5, 2, 2, 2, 2, 2, 2, 2},   {23, 21, 19, 17, 15, 13, 11, 8, 5, 2, 2, 2, 2, 2, 2},
    {23, 21, 19, 17, 15, 13, 11, 9, 6, 4, 2, 2, 2, 2, 2},  {23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 4, 2, 2, 2, 2},
    {23, 21, 19, 17, 15, 13, 11, 9, 7, 6, 5, 4, 2, 2, 2},  {23, 21, 19, 17, 15, 13, 11, 9, 8, 7, 6, 5, 4, 2, 2},
    {23, 21, 19, 17, 15, 13, 11, 10, 9, 8, 7, 6, 5, 4, 2},
};
const uint8_t SectionRate_LBG_lenght_272_272[UI_RATE_BAR_ROWS][UI_RATE_BAR_ROWS] = {
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},        {13, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {13, 8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},       {14, 10, 6, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {14, 11, 8, 5, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},      {14, 12, 10, 8, 5, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {14, 12, 10, 8, 6, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2},     {14, 12, 10, 8, 6, 4, 3, 2, 2, 2, 2, 2, 2, 2, 2},
    {14, 12, 10, 8, 6, 5, 4, 3, 2, 2, 2, 2, 2, 2, 2},     {14, 12, 10, 8, 7, 6, 5, 4, 3, 2, 2, 2, 2, 2, 2},
    {14, 12, 10, 9, 8, 7, 6, 5, 4, 3, 2, 2, 2, 2, 2},     {14, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 2, 2, 2},
    {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 2, 2},   {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 2},
    {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2},
};

namespace {

uint8_t section_count(void) {
  return anz_teilbreiten_total_b < UI_MAX_SECTIONS ? anz_teilbreiten_total_b : uint8_t(UI_MAX_SECTIONS);
}

uint8_t side_count(void) { return side_total_b < SU_MAX ? side_total_b : uint8_t(SU_MAX); }

// The rate bar of a section: the table of the pool in use; a count of
// applied combinations or a rank outside the table draws the shortest bar.
uint8_t bar_length(uint8_t applied, uint8_t rank) {
  if (applied == 0u || applied > UI_RATE_BAR_ROWS || rank >= UI_RATE_BAR_ROWS) return UI_RATE_BAR_SHORTEST;
  const auto& table = DataMask_PoolSize == 1u ? SectionRate_LBG_lenght_400_400 : SectionRate_LBG_lenght_272_272;
  return table[applied - 1u][rank];
}

// The area that carries function f's button: the first side (in order)
// whose mask for f has an area with a distributor, its lowest such area.
bool button_area(const uint16_t (*masks)[SU_MAX], uint8_t f, uint8_t* side, uint8_t* area) {
  for (uint8_t i = 0; i < side_count(); ++i) {
    const uint16_t m = masks[f - 1u][i];
    for (uint8_t d = 0; d < SU_AREAS; ++d) {
      if (!(m & (1u << d))) continue;
      if (diag.Side_spraying_description[d][i].Distributor_type == 0u) continue;
      *side = i;
      *area = d;
      return true;
    }
  }
  return false;
}

// The side polygons given an "on" fill (bit p of column c: polygon
// 37000 + 32 c + p); a polygon not listed shows the pool's off fill.
uint32_t areas_drawn_on[UI_AREA_POOL_COLUMNS];
constexpr uint8_t kNoPolygon = 0xFFu;

void draw_area(uint8_t column, uint8_t p, uint16_t fill) {
  const uint32_t bit = uint32_t(1u) << p;
  areas_drawn_on[column] =
      fill == UI_OBJ_SIDE_AREA_OFF_FILL ? (areas_drawn_on[column] & ~bit) : (areas_drawn_on[column] | bit);
  UI_PaceTerminalCommands();
  (void)VT_ChangeAttribute(uint16_t(UI_OBJ_SIDE_POLYGONS_OUT + UI_SIDE_POLYGONS_PER_SIDE * column + p),
                           UI_ATTR_POLYGON_FILL, fill);
}

void set_area_pointer(uint8_t side, uint8_t area, uint16_t object) {
  if (WorkingMask_ptr_object[side][area] == object) return;
  WorkingMask_ptr_object[side][area] = object;
  WorkingMask_ptr_object_update[side] = uint8_t(WorkingMask_ptr_object_update[side] | (1u << area));
}

void function_buttons(const uint16_t (*masks)[SU_MAX], uint16_t first_button, uint8_t show) {
  for (uint8_t f = 1; f <= SU_MAX; ++f) {
    uint8_t i = 0, d = 0;
    if (!button_area(masks, f, &i, &d)) continue;
    uint16_t object = UI_NO_OBJECT;
    if (show) {
      object = uint16_t(first_button + f - 1u);
    } else if ((US_Sensors_Default_display[i] & (1u << d)) && DISP_GetDisplayMask() == UI_WORK_MASK) {
      object = US_Sensor_warning_object;
    }
    set_area_pointer(i, d, object);
  }
  Update_WorkingMask_ptr(UI_AREA_POINTERS_ALL);
}

} // namespace

void UI_EndNozzleCounts(uint32_t mask, uint8_t nozzles, uint32_t* left, uint32_t* right) {
  *left = 0;
  *right = 0;
  if (nozzles > 32u) nozzles = 32u; // a section's mask holds 32 nozzles
  bool seen_active = false;
  for (uint8_t b = 0; b < nozzles; ++b) {
    const bool active = (mask >> b) & 1u;
    if (!seen_active) {
      if (active)
        seen_active = true;
      else
        ++*left;
    } else if (active) {
      *right = 0;
    } else {
      ++*right;
    }
  }
}

void Calculate_Var_PNV_Nozzle(void) {
  const uint32_t active = ActiveSectionsMask, locked_on = LockedOn_SectionsMask;
  for (uint8_t s = 0; s < UI_MAX_SECTIONS; ++s) {
    const uint32_t bit = 1u << s;
    if (s >= section_count() || !(active & bit)) {
      Var_GPS_Value[s][0] = 0;
      Var_GPS_Value[s][1] = 0;
      continue;
    }
    const uint32_t mask = (locked_on & bit) ? GPS_FullActiveNozzleMask[s] : GPS_ActiveNozzleMask[s];
    UI_EndNozzleCounts(mask, diag.Side_Table[s], &Var_GPS_Value[s][0], &Var_GPS_Value[s][1]);
  }
}

void PNV_Line_Color_Management(void) {
  for (uint8_t s = 0; s < UI_MAX_SECTIONS; ++s) {
    for (uint8_t end = 0; end < 2u; ++end) {
      if (Var_GPS_Value[s][end] == Var_GPS_Value_old[s][end]) continue;
      (void)VT_ChangeNumericValue(uint16_t(UI_NV_PNV_LEFT_FIRST + 2u * s + end), Var_GPS_Value[s][end]);
    }
  }
  memcpy(Var_GPS_Value_old, Var_GPS_Value, sizeof Var_GPS_Value_old);
}

void Hide_Show_Pnv_Mode(void) {
  const uint8_t selection = GPS_Sections_Selection;
  if (selection == DISP_GPS_Sections_Selection_old) return;
  for (uint8_t s = 0; s < UI_MAX_SECTIONS; ++s)
    (void)VT_HideShowObject(uint16_t(UI_OBJ_PNV_MARK_FIRST + s), selection ? 1u : 0u);
  DISP_GPS_Sections_Selection_old = selection;
}

void update_Vario_section_state(uint8_t p_Refresh) {
  if (p_Refresh) {
    memset(SRC_combination_ID_old, 0xFF, sizeof SRC_combination_ID_old);
    Variable_Section_by_Vario_nozzles_active_old = 0xFFu;
  }
  const uint8_t active = Is_Variable_Section_by_Vario_nozzles_active() ? 1u : 0u;
  if (active != Variable_Section_by_Vario_nozzles_active_old) {
    if (active) {
      memset(SRC_combination_ID_old, 0xFF, sizeof SRC_combination_ID_old);
    } else if (Variable_Section_by_Vario_nozzles_active_old != 0xFFu) {
      for (uint8_t s = 0; s < UI_MAX_SECTIONS; ++s) (void)VT_ChangeNumericValue(uint16_t(UI_NV_RATE_BAR_FIRST + s), 0);
    }
    Variable_Section_by_Vario_nozzles_active_old = active;
  }
  if (!active) return;
  const uint8_t applied = MN_NumberOfAppliedCombinations;
  for (uint8_t s = 0; s < section_count(); ++s) {
    const uint8_t rank = CCA_corrected_Vario_Section[s].combination_ID;
    if (rank == SRC_combination_ID_old[s]) continue;
    (void)VT_ChangeNumericValue(uint16_t(UI_NV_RATE_BAR_FIRST + s), bar_length(applied, rank));
    SRC_combination_ID_old[s] = rank;
  }
}

void UI_SideAreasForget(void) {
  for (uint8_t c = 0; c < UI_AREA_POOL_COLUMNS; ++c)
    for (uint8_t p = 0; p < UI_SIDE_POLYGONS_PER_SIDE; ++p)
      if (areas_drawn_on[c] & (uint32_t(1u) << p)) draw_area(c, p, UI_OBJ_SIDE_AREA_OFF_FILL);
  memset(SU_state_display_old, 0, sizeof SU_state_display_old);
}

void Update_SU_state_display(uint8_t specific_area) {
  const uint16_t start = First_side_out ? UI_OBJ_SIDE_POLYGONS_OUT : UI_OBJ_SIDE_POLYGONS;
  const uint8_t k = First_side_out ? 0u : 1u; // also the column of the first side
  for (uint8_t i = 0; i < side_count(); ++i) {
    const uint8_t state = specific_area == 1u   ? SU_Regulation_SU_State[i]
                          : specific_area == 2u ? US_Sensors_SU_State[i]
                                                : SU_state_display[i];
    for (uint8_t d = 0; d < SU_AREAS; ++d) {
      const _SideSpraying_area& a = diag.Side_spraying_description[d][i];
      if (a.Distributor_type == 0u) continue;
      const uint8_t bit = uint8_t(1u << d);
      if ((state ^ SU_state_display_old[i]) & bit) {
        const bool on = (state & bit) != 0u;
        Printf(on ? "\r\n Switch ON sides n°%u, SU n°%u" : "\r\n Switch OFF sides n°%u, SU n°%u", unsigned(i + 1u),
               unsigned(d + 1u));
        // The area's polygon has the index of its picture; an area the
        // layout gives no picture, or a side beyond the pool's columns, has
        // none to colour (rather than another slot's or side's).
        const uint8_t p = UI_AreaPictureOf(d, a.Distributor_type, Nozzle_offset_object[i][d]);
        const uint8_t column = uint8_t(k + i);
        if (p != kNoPolygon && column < UI_AREA_POOL_COLUMNS) {
          draw_area(column, p, on ? uint16_t(UI_OBJ_SECTION_FILL + i + k) : uint16_t(UI_OBJ_SIDE_AREA_OFF_FILL));
          Printf(" Plg n°%u", unsigned(start + UI_SIDE_POLYGONS_PER_SIDE * i + p));
        }
      }
      const bool in_default = (US_Sensors_Default_display[i] & bit) != 0u;
      if (!in_default || specific_area == 1u || specific_area == 2u) {
        if (WorkingMask_ptr_object[i][d] == US_Sensor_warning_object) set_area_pointer(i, d, UI_NO_OBJECT);
      } else if (WorkingMask_ptr_object[i][d] == UI_NO_OBJECT) {
        set_area_pointer(i, d, US_Sensor_warning_object);
      }
    }
    SU_state_display_old[i] = state;
  }
  Update_WorkingMask_ptr(UI_AREA_POINTERS_ALL);
}

void Show_hide_act_fct_button(uint8_t button_to_show) {
  function_buttons(Act_fct_SU_Mask, UI_OBJ_ACTUATOR_BUTTON_FIRST, button_to_show);
}

void Show_hide_group_fct_button(uint8_t button_to_show) {
  function_buttons(Group_fct_SU_Mask, UI_OBJ_GROUP_BUTTON_FIRST, button_to_show);
}

void UI_GpsDrivingBlocks(uint8_t GPS_State, uint8_t locked_GPS_State, uint8_t shown_off, uint8_t states[4]) {
  uint8_t& on = states[0];
  uint8_t& locked = states[1];
  uint8_t& off = states[2];
  uint8_t& manual = states[3];
  on = locked = off = UI_BLOCK_HIDE;
  manual = GPS_State ? UI_BLOCK_HIDE : UI_BLOCK_SHOW;
  if (locked_GPS_State) locked = UI_BLOCK_SHOW;
  if (GPS_State || locked_GPS_State) {
    on = shown_off ? UI_BLOCK_HIDE : UI_BLOCK_SHOW;
    off = shown_off ? UI_BLOCK_SHOW : UI_BLOCK_HIDE;
  }
}

void UI_GpsDrivingBlockObjects(uint16_t* hydraulics_list) {
  hydraulics_list[kBlockGpsSectionsOn] = UI_OBJ_TC_SECTIONS_ON;
  hydraulics_list[kBlockGpsLocked] = UI_OBJ_TC_SECTIONS_HELD;
  hydraulics_list[kBlockGpsSectionsOff] = UI_OBJ_TC_SECTIONS_OFF;
  hydraulics_list[kBlockManualSections] = UI_OBJ_OWN_SECTIONS;
}

void UI_RequestGpsDrivingBlocks(void) {
  // The spraying task's bytes, each read once (held: section control
  // suspended, as global_section_state takes it).
  const uint8_t driving = GPS_Sections_Selection;
  const uint8_t held = QmR2_disables_SectionControl ? 1u : 0u;
  uint8_t st[kGpsBlocks];
  UI_GpsDrivingBlocks(driving, held, show_GPS_SectionsOff_old, st);
  const uint8_t blocks[kGpsBlocks] = {kBlockGpsSectionsOn, kBlockGpsLocked, kBlockGpsSectionsOff, kBlockManualSections};
  for (uint8_t i = 0; i < kGpsBlocks; ++i)
    UI_RequestBlock(WorkMaskBlock_StateTable, UI_HYDRAULICS_BLOCKS, blocks[i], st[i] == UI_BLOCK_SHOW ? 1u : 0u);
}

void Show_SectionsGPS_Driving(uint8_t GPS_State, uint8_t locked_GPS_State) {
  uint8_t st[4];
  UI_GpsDrivingBlocks(GPS_State, locked_GPS_State, show_GPS_SectionsOff_old, st);
  const uint8_t on = st[0], locked = st[1], off = st[2], manual = st[3];
  if (pnv_mode)
    (void)DISP_ComposeBlockMessage(kCmdHydraulicsAndPnvMarks, kGpsBlocks, UI_BLOCK_METHOD_COMMAND, kBlockGpsSectionsOn,
                                   on, kBlockGpsLocked, locked, kBlockGpsSectionsOff, off, kBlockManualSections,
                                   manual);
  else
    (void)DISP_ComposeBlockMessage(HYDRAULICS_UpdateId, kGpsBlocks, kMethodHydraulics, kBlockGpsSectionsOn, on,
                                   kBlockGpsLocked, locked, kBlockGpsSectionsOff, off, kBlockManualSections, manual);
}

void shift_square(uint8_t index) {
  (void)DISP_ComposeBlockMessage(kCmdShiftSquare, 0, UI_BLOCK_METHOD_COMMAND, index, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF);
}

void substitute_set_value_by_deviation(uint8_t show_deviation) {
  if (show_deviation == 1u) { // display task
    set_value_deviation_counter = 0;
    if (!set_value_is_external()) {
      for (uint8_t b = kBlockDeviationFirst; b <= kBlockDeviationLast; ++b)
        UI_RequestBlock(GlobalMaskBlock_StateTable, UI_GLOBAL_BLOCKS, b, 0);
      UI_RequestBlock(WorkMaskBlock_StateTable, UI_HYDRAULICS_BLOCKS, kBlockSetValue, 1);
    }
    if (DISP_GetDisplayState() >= kDisplayReady) (void)VT_ControlAudio(1, kToneHz, kToneOnMs, kToneOffMs);
    return;
  }
  if (show_deviation != 0u) return;
  // Process task: the display task's block tables are its own, so the
  // changes go to it as block messages.
  (void)DISP_ComposeBlockMessage(
      HYDRAULICS_UpdateId, 2, kMethodHydraulics, kBlockSetValue, UI_BLOCK_HIDE, kBlockRateFactor,
      application_rate_factor_b == kRateFactorNeutral ? UI_BLOCK_HIDE : UI_BLOCK_SHOW, 0xFF, 0xFF, 0xFF, 0xFF);
  if (working_state_b != kManualRegulation)
    (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 4, kMethodGlobal, kBlockDeviationFirst, UI_BLOCK_SHOW,
                                   kBlockDeviationFirst + 1, UI_BLOCK_SHOW, kBlockDeviationFirst + 2, UI_BLOCK_SHOW,
                                   kBlockDeviationLast, UI_BLOCK_SHOW);
}
