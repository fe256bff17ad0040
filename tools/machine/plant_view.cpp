// The plant's view of a settings record (plant_view.h).
#include "plant_view.h"
#include "machine_description.h"

namespace machine {

static_assert(plant::kSideUnits == SIDE_SPRAYING_SIDES && plant::kSideAreas == SIDE_SPRAYING_AREAS,
              "the spraying units and areas of the record");
static_assert(sizeof(_diag::Side_Table) == plant::kSideUnits, "a section's units");
static_assert(sizeof(_diag::Cond_Sensors_chain_dist_sens_nozzle) / sizeof(float) == plant::kConditionSensors,
              "the canopy sensors' distances");

plant::Machine plant_view(const _diag& d) {
  plant::Machine m;
  for (size_t i = 0; i < DIAG_FUNCTION_ROWS; ++i) {
    const FunctionConfig r = function_row_at(d, i);
    if (r.FctId != 0) m.rows.push_back({r.FctId, r.PortDef1});
  }
  m.sections = d.anz_teilbreiten_total_b_conf;
  for (unsigned i = 0; i < plant::kSideUnits; ++i) m.section_units[i] = d.Side_Table[i];
  m.nozzles = d.anz_duesen_total_i;
  m.working_width_m = d.working_width_f;
  for (unsigned a = 0; a < plant::kSideAreas; ++a)
    for (unsigned u = 0; u < plant::kSideUnits; ++u)
      m.areas[a][u] = {d.Side_spraying_description[a][u].Distributor_type,
                       d.Side_spraying_description[a][u].Actuator_fct_index};
  m.wheel_pulses_per_100m = d.impulse_100m_f;
  m.flow_pulses_per_litre = d.impulse_l_dfm1_f;
  m.filling_pulses_per_litre = d.impulse_l_filling_f;
  m.level_litres_per_pulse = d.l_pro_impuls_brim_lock_f;
  m.tank_max_l = d.tank_contents_max_f;
  m.container_mode = d.container_state_b;
  m.pump_pulses_per_rev = d.impulse_pro_umdrehung_pumpe_w;
  m.fan_pulses_per_rev = d.impulse_pro_umdrehung_geblaese_w;
  m.rpm_pulses_per_rev = d.RPM_reg_sensor_definition;
  m.anemometer_pulses = d.impulse_pro_windmesser_w;
  m.safety_input = d.SecurityFunction_input_FctId;
  m.fold_switch[0] = d.BoomSegment_Cond_Fn.Left_Right_arm[0].Left_Seg_In;
  m.fold_switch[1] = d.BoomSegment_Cond_Fn.Left_Right_arm[0].Right_Seg_In;
  m.condition_sensor_type = d.Cond_Sensors_sens_type[0];
  for (unsigned i = 0; i < plant::kConditionSensors; ++i)
    m.condition_sensor_ahead_cm[i] = d.Cond_Sensors_chain_dist_sens_nozzle[i];
  return m;
}

} // namespace machine
