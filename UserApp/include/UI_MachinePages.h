// The machine, filling, calibration and settings pages
// (UserApp/UI_MachinePages.cpp). Display task.
#pragma once

#include <stdint.h>

#define UI_FILLING_SLOTS 10u
#define UI_FILLING_SHOWN 5u

extern uint8_t FillingMask_is_ready, FillingMask_expanded_list, Page_Index_Container, CFM_window_swap_key_visible,
    CFM_BottomWindow, Standard_Container_Page_is_ready;
extern uint16_t FillingMask_Elements_list[UI_FILLING_SLOTS];
extern uint8_t BoomSections_Page_is_ready, Visible_SectionsPage, Page_Index_Sections, Section_Control_Page_is_ready,
    Section_Control_settings_page_visible;
extern uint8_t LeftBoomPaketIsFoldedIn_old, RightBoomPaketIsFoldedIn_old;

// The filling page's element list: type 0 builds it (1 when the filling
// pump element was placed, or in tank filling with the filling run), 1 and
// 5 show it, 4 shows the two-tank expansion.
uint8_t FillingMask_Manage_Display(uint8_t type);
// The cleaning progress bar (0 to 50) of the filling page.
uint16_t UI_CleaningProgress(void);
// The container state of the filling page: 1 container filling, 2 tank
// filling, else none.
uint8_t UI_ContainerState(void);

#define UI_COLOUR_FOLDED 40u
#define UI_COLOUR_UNFOLDED 12u
#define UI_PACKET_LINE_WIDTH 8u
#define UI_FN_WHEEL_SPEED 523u
