// Least behaviour of what the soft key dispatch calls of the work mask's
// layout (UI_VTEventDeps.h): the nozzle set's work-mask blocks are not
// drawn again. Weak, so that the layout's own replaces it. No kernel
// objects.
#include "UI_VTEventDeps.h"

__attribute__((weak)) void Vario_general_resources_init(void) {}
