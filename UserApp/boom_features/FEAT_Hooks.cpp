// The boom features' tables of their own functions for the rooms below them
// (FEAT_Hooks.h): what the spraying task asks of the ultrasonic sensors, the
// spraying conditions and the driving direction. Registered once at the
// application's start, before the application's tasks run; the tables are
// constant.
#include "FEAT_Hooks.h"

#include "SPR_Hooks.h"
#include "SSM_SensorTask.h"
#include "SprayingCondition_analog.h"
#include "UI_CyclicDeps.h"
#include "VehiculeDirection.h"

namespace {

uint8_t segment_may_spray(uint8_t segment) { return boom._table[segment - 1u].state; }
void direction_spraying_started(void) { VehiculeDirection_management(VD_SPRAYING_KEY_EVENT); }

const SPR_BoomFeatureHooks kSprayingRows = {
    SSM_Sensor_state_management,              // sensor_states
    SSM_output_state_management,              // sensor_outputs
    segment_may_spray,                        // segment_may_spray
    SprayingCondition_init_parameter,         // reload_spraying_conditions
    direction_spraying_started,               // direction_spraying_started
    VehiculeDirection_computation_from_ws,    // direction_from_station
    VehiculeDirection_display_init,           // direction_display_init
    VehiculeDirection_is_VDS_speed_available, // navigation_speed_available
    VehiculeDirection_get_VDS_speed,          // navigation_speed
};

} // namespace

void FEAT_RegisterHooks(void) { SPR_RegisterBoomFeatureHooks(&kSprayingRows); }
