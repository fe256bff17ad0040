// Least behaviour of what the numeric value entry calls of modules not
// built yet (UI_VTChangeDeps.h): the spraying control's state is plain
// data. Weak, so that each module replaces its own. No kernel objects.
#include "UI_VTChangeDeps.h"

#define W __attribute__((weak))
W uint8_t Compute_Y_boom_offset_b, reset_required_by_new_geometry_param, section_under_geometry_setting;
W uint8_t ProportionnalSprayingPump, set_Pump_PWM_Level_SprayingOff;
W uint8_t CFM_BottomWindow;
W uint8_t Row_spacing_selection, Row_spacing_no_edition_function;
W uint8_t Row_spacing_selection_max = 5;
