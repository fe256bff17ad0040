// Least behaviour of what the soft key dispatch calls of modules not built
// yet (UI_VTEventDeps.h): no layer to
// toggle, no object in the working-mask grid, no joystick key assigned, no
// tank gauge page taking a key; the layout has one working mask and no additional or folding masks. Weak, so
// that each module replaces its own. No kernel objects.
#include "UI_VTEventDeps.h"

#define W __attribute__((weak))
W uint8_t IsObject_in_the_WorkMask_ObjectGrid(uint16_t) { return 0; }
W uint8_t several_working_mask, number_of_flapping_mask;
W uint8_t WelcomeMask_should_be_displayed, parameter_page_index, Enable_Full_Alarm;
W void ShowJoystickConf(uint8_t, uint8_t) {}
W uint8_t Joystick_AssignedKey(uint8_t, uint16_t*, uint8_t*, uint8_t*) { return 0; }
W uint8_t Current_Joystick_Level, Current_Joystick_Group = 255, Current_Joystick_Level_in_WorkingGroup;
W void ManageParametersDisplay(uint8_t, uint16_t) {}
