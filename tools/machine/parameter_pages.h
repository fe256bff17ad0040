// The machine parameters menu's pages (diag.ParametersConfig) a machine
// gets when its description names none: the four menus of the main menu
// key (soft key masks 636 to 639, in that order), each page with the
// parameter lines of what the machine has. A page whose lines the machine
// does not have stays empty, so the sprayer hides it (and its menu) by its
// own rule for pages without a line.
#pragma once

#include "UI_Diag.h"

namespace machine {

// Fills d.ParametersConfig from the machine of `d` (its function table and settings).
void default_parameter_pages(_diag& d);

} // namespace machine
