// Least behaviour of what the numeric value entry calls of modules not
// built yet (UI_VTChangeDeps.h): the delegated receivers take nothing, the
// spraying control's state is plain data. Weak, so that each module replaces its own. No kernel objects.
#include "UI_VTChangeDeps.h"

#define W __attribute__((weak))
W void uni_ProcessNewInputList(uint16_t, uint32_t) {}
