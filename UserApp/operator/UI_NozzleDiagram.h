// The nozzle-combination diagram and the nozzle pages
// (UserApp/operator/UI_NozzleDiagram.cpp): the section rate control page, the
// nozzle calibration page and the nozzle settings page. Display task.
#pragma once

#include <stdint.h>

#include "SPR_Nozzles.h"

#define UI_NO_SELECTION 0xFFu
#define UI_DIAGRAM_NO_MOVE 127u
#define UI_DIAGRAM_STEP 100
#define UI_WINDOW_STEP 125

// The colours of the combinations of several nozzles: those that follow the
// nozzle types' in Standard_Nozzle_colors (SPR_Nozzles.h).
extern const uint8_t* const Nozzle_Combination_colors;

// The geometry of the diagram for the pool in use.
typedef struct {
  uint16_t rate_size, rate_height, p0, transition_size, transition_height, transition_position, width;
} UI_DiagramGeometry;
UI_DiagramGeometry UI_DiagramGeometryFor(uint8_t pool_size_large);

// The rates of the applied combinations (l/ha; [u][0] lower, [u][1] upper),
// of the single nozzles, and the combination the operator selected.
extern uint16_t Combinations_Rate_Min_Max[MAX_COMBINATIONS][2];
extern uint16_t Nozzle_Rate_Min_Max[NOZZLE_POSITIONS][2];
extern uint8_t selected_combination_idx;

// Position of rate r on the scale of `count` applied combinations, and a
// combination's rectangle (beyond the applied ones: P0, length 1).
int32_t UI_DiagramPosition(const UI_DiagramGeometry& g, uint8_t count, int32_t rate);
void UI_DiagramRectangle(const UI_DiagramGeometry& g, uint8_t count, uint8_t u, int32_t* position, int32_t* length);
// The offsets that move an object by d pixels, steps of `step` at most; the
// count of offsets written to `out` (at most `max`).
uint8_t UI_DiagramMoveOffsets(int32_t d, int32_t step, uint8_t* out, uint8_t max);
// The colour of entry u (the colours of the combinations drawn before it
// taken in table order).
uint8_t UI_CombinationColour(uint8_t u);

typedef struct {
  int16_t position, length;
} UI_PosLength;
extern UI_PosLength Combinations_Rate_Pos_Length_old[MAX_COMBINATIONS],
    Transition_Pos_Length_old[MAX_COMBINATIONS - 1u];
extern int16_t SRC_100PerCentWindowPos_old;
extern uint8_t reference_combination_idx_old, selected_combination_idx_old, MN_NumberOfAppliedCombinations_old,
    SRC_Combination_mode, SRC_Combination_mode_old, non_overlapped_condition_color_old, init_multinozzle_diagram,
    refresh_display_combinations_exclusion, force_nozzle_settings_refresh, number_of_displayed_combination;
extern uint8_t SRC_Page_is_ready, Visible_SRC_Page, Page_Index_SRC, Page_Index_SRC_old, NozzleSettings_Page_is_ready,
    NozzleCalibration_Page_is_ready;
// The section rate control's combinations view edits their parameters
// (its keys 14/16 are then the drop size keys); 0 on each opening.
extern uint8_t SRC_parameter_editing_mode;

// The page parts the display refresh calls (first: the page's first display).
void UI_SectionRateControlPage(uint8_t first);
// The page indicator of the section rate control: shown in its sections'
// views with six sections or more (their back key turns pages).
void UI_SectionRateControlPageIndicator(void);
void UI_NozzleCalibrationPage(uint8_t first);
void UI_NozzleSettingsPage(uint8_t first);
void update_Min_Max_LHA_covered_Multi_Nozzle_Diagram(uint8_t p_force_Vario_data);

#define UI_SRC_VIEW_SETTINGS 254u
#define UI_FIRST_NAMED_NOZZLE 15u
#define UI_OBJ_COMBINATION_IMAGE_ALT_BASE UI_OBJ_WINDOW_MARK_LEFT
// The images of combination c are 10067 + c; 10067 itself is the nozzle
// settings page's nozzle-set switch.
#define UI_OBJ_COMBINATION_IMAGE_BASE UI_OBJ_VARIO_SET_SWITCH
