// Application-rate regulation (working state, set rates, the regulation
// law and its control range). Operations the spraying task calls; the
// bodies not built yet are stand-ins (UserApp/SPR_CycleDeps_standin.cpp).
#pragma once

#include <stdint.h>

extern uint8_t working_state_b; // 0 automatic, 1 manual, 2 automatic held
extern float average_set_value_l_ha_f, set_value_l_ha_f, displayed_set_value_l_ha_f, facevalue_l_ha_f;
extern float nominal_work_speed_f; // km/h
extern uint8_t headland_regulation_b, headland_lha_based_pressure_regulation_option_active;
extern uint8_t RegulationDelay, Main_OnOff_RegulationDelay;
extern uint8_t freeze_display_l_ha;
extern uint8_t PressureBasedRegulation;
extern uint8_t DoubledRegulationPort, Sections_RegulationDelay, gleichdruck_b, self_adjusting_regulation;
extern uint8_t Headland_PressRegul_option, headland_lha_based_pressure_regulation_option;
extern uint8_t max_lha_setvalue_deviation, pump_alarm_for_rate_alarm;

void FlowControl(uint8_t event);  // every session event reaches it, last
void control_appl_rate(void);     // the regulation law, every 250 ms
void compute_control_range(void); // every 1 s
void face_value_control(void);    // every 1 s with a flowmeter or pressure sensor
void compute_set_value_l_ha(uint8_t refresh);
void application_rate_adjust(uint8_t key, uint8_t event, uint8_t level, uint8_t display);
void Regulation_management(uint8_t event);
void Regulation_startup_options(void); // the regulation options of the start-up
