// Face values and the pressure model: measured and computed flows, the
// effective width, the liquid density, the pressure. Stand-in bodies in
// UserApp/SPR_CycleDeps_standin.cpp until built.
#pragma once

#include <stdint.h>

extern uint8_t AdjustfilterForSpeedPressure;
extern float cal_facevalue_l_min_f, facevalue_true_l_min_f, ReturnFlowMeasured, effective_facevalue_l_min_f;
extern float eff_width_f, curve_corrected_eff_width_factor_f;
extern float liquid_density_f, flow_density_factor;
extern float pressure_f;
extern uint8_t true_flow_reading, simulated_pressure_display;
extern float ReturnFlowEquivalentFactor;
// Pressure input: raw plausibility limits (0 = none), current input, scale in raw units per bar.
extern uint16_t WaterPressure_Measure_Min, WaterPressure_Measure_Max;
extern uint8_t WaterPressure_current_input;
extern float WaterPressure_Scale_Factor;

void pressure_comp(void);
void pressure_control(void);
void ComputeSimulatedPressure(void);
void compute_face_values(void);
void compute_flow_density_factor(float density); // sets liquid_density_f and flow_density_factor
void Pressure_calibration_clear_measures(void);
