// A machine's settings record as the simulated sprayer reads it
// (plant::Machine, platform/plant/plant_machine.h): its function table's
// rows and the settings the plant takes, copied as stored.
#pragma once

#include "UI_Diag.h"
#include "plant_machine.h"

namespace machine {

plant::Machine plant_view(const _diag& record);

} // namespace machine
