// The side, area and per-section drawings (UserApp/operator/UI_SideDisplay.cpp):
// side and area states, the function buttons on the areas, the end-nozzle
// counts of GPS section control and the per-section rate bars. Display task.
#pragma once

#include <stdint.h>

#include "UI_Display.h"

#define UI_RATE_BAR_ROWS 15u
#define UI_RATE_BAR_SHORTEST 2u
#define UI_SIDE_POLYGONS_PER_SIDE 32u
#define UI_ATTR_POLYGON_FILL 4u
#define UI_AREA_POINTERS_ALL 7u
#define UI_NO_OBJECT 0xFFFFu

extern const uint8_t SectionRate_LBG_lenght_400_400[UI_RATE_BAR_ROWS][UI_RATE_BAR_ROWS];
extern const uint8_t SectionRate_LBG_lenght_272_272[UI_RATE_BAR_ROWS][UI_RATE_BAR_ROWS];
extern uint32_t Var_GPS_Value[UI_MAX_SECTIONS][2], Var_GPS_Value_old[UI_MAX_SECTIONS][2]; // [s]: left, right end
extern uint8_t DISP_GPS_Sections_Selection_old;
extern uint8_t SRC_combination_ID_old[UI_MAX_SECTIONS];
extern uint8_t Variable_Section_by_Vario_nozzles_active_old;
// Blocks of the hydraulics group that tell how the task controller drives
// the sections.
#define UI_BLOCK_GPS_SECTIONS_ON 113u  // its sections drive the boom
#define UI_BLOCK_GPS_LOCKED 107u       // the driving is held (locked)
#define UI_BLOCK_GPS_SECTIONS_OFF 114u // its sections shown switched off
#define UI_BLOCK_MANUAL_SECTIONS 203u  // the operator drives the sections
// Spraying task: queue the block message of the task controller's section
// control (driving, held) and of the section square; the display task draws.
void Show_SectionsGPS_Driving(uint8_t GPS_State, uint8_t locked_GPS_State);
// The states (UI_BLOCK_SHOW or UI_BLOCK_HIDE) of the blocks 113 (driving),
// 107 (held), 114 (shown switched off) and 203 (the operator drives).
void UI_GpsDrivingBlocks(uint8_t GPS_State, uint8_t locked_GPS_State, uint8_t shown_off, uint8_t states[4]);
// The work mask's objects of those four blocks, put into the hydraulics
// group's object list.
void UI_GpsDrivingBlockObjects(uint16_t* hydraulics_list);
// Display task, display initialisation: requests the four blocks as the
// task controller's section control stands now (a fresh pool shows none of
// them, and the spraying task sends only changes).
void UI_RequestGpsDrivingBlocks(void);
void shift_square(uint8_t index);

// The nozzles switched off at the left and at the right end of a section:
// scanned from bit 0 over `nozzles` nozzles (at most 32), the inactive ones
// before the first active nozzle count left, the inactive ones after the
// last active nozzle count right; a mask without an active nozzle counts
// all of them left.
void UI_EndNozzleCounts(uint32_t mask, uint8_t nozzles, uint32_t* left, uint32_t* right);

// The work mask's spraying-area pointers per side and area and which of
// them must be sent (the work mask's layout fills and pushes them).
extern uint16_t WorkingMask_ptr_object[18][8];
extern uint8_t WorkingMask_ptr_object_update[18];
extern uint8_t table_distri_offset[8];
// The side polygons are about to change with a new layout: the areas drawn
// on are put back to the off fill and every area counts as drawn off (the
// state of a freshly loaded pool), so that the next drawing shows each area
// that is on.
void UI_SideAreasForget(void);
extern uint8_t Nozzle_offset_object[18][8];
void Update_WorkingMask_ptr(uint8_t what);

// ---- the drawings' operations
void Hide_Show_Pnv_Mode(void);
void substitute_set_value_by_deviation(uint8_t);
void Show_hide_act_fct_button(uint8_t);
void Show_hide_group_fct_button(uint8_t);
void Update_SU_state_display(uint8_t);
void update_Vario_section_state(uint8_t);
void Calculate_Var_PNV_Nozzle(void);
void PNV_Line_Color_Management(void);
