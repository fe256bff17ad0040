// Least behaviour of what the soft key dispatch calls of modules not built
// yet (UI_VTEventDeps.h): no object in the working-mask grid, no joystick
// key assigned, the nozzle set's work-mask blocks not drawn again. Weak, so that each module replaces
// its own. No kernel objects.
#include "UI_VTEventDeps.h"

#define W __attribute__((weak))
W uint8_t IsObject_in_the_WorkMask_ObjectGrid(uint16_t) { return 0; }
W uint8_t Enable_Full_Alarm;
W void Vario_general_resources_init(void) {}
W uint8_t Joystick_AssignedKey(uint8_t, uint16_t*, uint8_t*, uint8_t*) { return 0; }
