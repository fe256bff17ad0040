// Face values and the pressure model (UserApp/spraying/SPR_FaceValues.cpp): the
// measured flow (main minus return flowmeter, or from the pressure and the
// nozzle law), l/min, l/ha, ha/h, the worked surface per second, the
// pressure sensor (plausibility, filters, calibration, alarms), the
// pressure limits that switch the regulation, the simulated and the
// estimated-off pressure and the density factor.
#pragma once

#include <stdint.h>

extern uint8_t AdjustfilterForSpeedPressure;
extern float cal_facevalue_l_min_f, facevalue_true_l_min_f, effective_facevalue_l_min_f, facevalue_l_min_f;
extern uint8_t ReturnFlowMeasured;
extern float delta_application_flow_f, delta_application_pres_f, MainFlowOff, delta_application_f_main,
    delta_application_f_back; // l/s
extern float spraying_off_residual_l_min_f;
extern float facevalue_l_ha_vorsteuerung_f, facevalue_ha_h_f, facevalue_headland_l_ha_f, displayed_l_ha_f;
extern float surface_per_second_f; // m2/s
// Effective width (m) and its factors: written by section switching.
extern float eff_width_f, curve_corrected_eff_width_factor_f;
extern float eff_width_SU_factor_f, eff_width_SU_factor_f_old;
extern float liquid_density_f, flow_density_factor;
extern float pressure_f, true_pressure_f, f_pressure_filter[3];
extern float regulation_target_pressure, EstimatedPressureOff, EstimatedPressureOffCorrected;
extern uint8_t work_pressure_max_reached, work_pressure_min_reached, work_pressure_teldrix_max_reached,
    work_pressure_teldrix_min_reached, headland_lha_based_pressure_max_reached, headland_lha_based_pressure_min_reached,
    headland_idle_pressure;
extern uint8_t simulate_min_auto_speed;
extern uint16_t alarm_counter_defective_pressure, alarm_counter_min_bar_int, alarm_counter_max_bar_int;
extern float Cumulated_PressureCalib_measures;
extern uint8_t true_flow_reading, SimulatedPressureDisplay, SimulateFlowRate;
extern float SemiContinuousCirculation_FlowFactor;
extern float ReturnFlowEquivalentFactor;
// Pressure input: raw plausibility limits (0 = none), current input, scale in raw units per bar.
extern uint16_t WaterPressure_Measure_Min, WaterPressure_Measure_Max;
extern uint8_t WaterPressure_current_input;
extern float WaterPressure_Scale_Factor;
// The flowmeter's trust. flowmeter_lost: it (or the return flowmeter) has
// no value (a member that lends it is gone); flowmeter_defective: it reads
// nothing while the pressure pushes liquid through open nozzles (or the
// combined regulation found it so). Either lasts until it has read a flow
// again for a second. A flowmeter that reads a wrong flow is
// flowmeter_implausible (SPR_SensorCheck.h). flow_from_pressure: 1 while
// the flow is the nozzle law's at the measured pressure (the described
// nozzles that spray) in its place. rate_not_held: spraying was stopped
// because nothing trusted tells how much is sprayed (no trusted flow, and
// no trusted pressure with described nozzles); its alarm stays until
// spraying is tried again or a flow is known again.
extern uint8_t flowmeter_lost, flowmeter_defective, flow_from_pressure, rate_not_held;
// The line is held under the maximum pressure whatever one sensor reads:
// pressure_cap_reached is 1 while the regulation is to take
// pressure_cap_bar() (a share of max_pressure_f) as its target, judged on
// SPR_LineBar().
extern uint8_t pressure_cap_reached;
float pressure_cap_bar(void);
// The line's pressure (bar) as the sensors not found wrong tell it: the
// highest of the pressure sensor's reading and of the pressure the
// flowmeter's flow takes through the open nozzles (their law); so the cap
// holds whichever of the two lies or is gone. 0 when neither tells.
float SPR_LineBar(void);
// The line a cap acts on: SPR_LineBar with its rise over the last half
// second ahead (the readings' lag; a pump coming up to speed).
float SPR_CapLineBar(void);
// The described nozzles that spray now, by their law: the flow (l/s) they
// give at `bar` (the units of the sections that spray, each area open with
// its nozzles; without described areas the installed single nozzle on the
// share of the boom's nozzles the open units hold). SPR_NozzleLawDescribed:
// the machine describes its nozzles (areas, or an installed single nozzle
// other than the empty holder); without, there is no nozzle law.
float SPR_NozzleLawFlow(float bar);
bool SPR_NozzleLawDescribed(void);
// The highest rate (l/ha) the machine could spray: every nozzle at the
// maximum pressure by their law (else the flowmeter's largest flow,
// Max_MainFlow_f) over the working width at the minimum working speed; 0
// when it does not know. A set rate beyond it is no rate to spray.
float SPR_RateReach(void);
// The pressure sensor's own reading (bar, filtered as pressure_f is), and
// whether its raw value is there and in its plausible range. While the
// sensor is found wrong (pressure_implausible) pressure_f is the pressure
// the trusted flowmeter's flow takes through the open nozzles instead.
float SPR_SensorBar(void);
bool SPR_PressureReadable(void);
// What the sprayer knows of its line, for what it shows: the pressure
// while its sensor is usable, or while it is found wrong the trusted
// flowmeter's through the nozzles (a machine without a sensor: as it
// computes it); the flow, and the rate from it, while the flowmeter is
// trusted or the nozzle law estimates it at a usable pressure that reads
// a line under pressure (a reading of nothing without the flowmeter cannot
// tell a dry line from a dead sensor; a simulated flow is the operator's
// own). Otherwise the value is not known.
bool SPR_PressureKnown(void);
bool SPR_FlowKnown(void);
// The flow the counters count (l/s): the flowmeter's while it is trusted
// (its reading lags the boom: what went through when the nozzles opened is
// read, and counted, a moment later, what went through before they closed
// likewise), else the flow the regulation uses (the nozzle law's in place
// of the flowmeter, the pressure's, the combined regulation's blend).
float SPR_CountedFlow(void);
// The line went dry while spraying (the tank ran out: no pressure and no
// flow measured after the line had pressure), or showed neither within a
// second of the start (the pump off): nothing sprays, nothing is counted.
bool SPR_LineDry(void);
// The pressure sensor's line is under pressure, or may be: spraying on,
// the main valve open, liquid through the flowmeter, the pump running with
// a reading above the sensor's zero band (main key on or off), or a
// reading of the machine's minimum spraying pressure or more. A zero of the sensor taken
// then would store that pressure as none (ALARM_CALIBRATION_REFUSED refuses it).
bool SPR_PressureLineLoaded(void);
// Tells the operator a zero or calibration was refused or cancelled for
// what it reads under load (ALARM_CALIBRATION_REFUSED, shown once until
// acknowledged) and logs why.
void SPR_TellCalibrationRefused(const char* why);
// The start's first second while the line shows neither pressure nor flow
// yet: what it counts waits for the line to show it sprays (counted then)
// or stays dry (let go).
bool SPR_LineFilling(void);
// The flow shown and reported (l/s): as counted, but the pressure's (the
// nozzle law's) while the flowmeter reads nothing under pressure.
float SPR_ShownFlow(void);
// The litres the nozzle law gave while a flowmeter judged defective read
// nothing before it was judged (counted once, when it was), and what a
// flowmeter found reading wrong miscounted before it was found (less or
// more, SPR_SensorCheck.h): taken once.
float SPR_TakeConfirmedLitres(void);

void pressure_comp(void);
void pressure_control(void);
void ComputeSimulatedPressure(void);
void ComputeEstimatedOffPressure(void);
float ComputeTargetPressure(uint8_t p_pressure_based_computation);
void compute_face_values(void);
void compute_flow_density_factor(float density); // sets liquid_density_f and flow_density_factor
void Pressure_calibration_clear_measures(void);
