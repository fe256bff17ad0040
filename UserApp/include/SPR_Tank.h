// Tank contents, filling and tank alarms. Stand-in bodies in
// UserApp/SPR_CycleDeps_standin.cpp until built.
#pragma once

#include <stdint.h>

extern float bins_content_table_f[3], tank_contents_max_table_f[3], tank_contents_set_table_f[2];
extern float manual_refill_offset_f, corrected_l_pro_impuls_brim_lock_f;
extern uint8_t Tank_selected_for_remainder;
extern uint8_t Tank_Full_Alarm_Enable;
extern uint8_t FillingStop_option, FillingStop_countdown;
extern uint8_t filling_session_enabled, filling_session_manual_enabled, filling_session_Brimlock_II,
    filling_pump_session_enabled;
extern uint8_t ExternalFillSwitch_single_state;
extern uint8_t Brim_Lock_II, Brim_Lock_III_Integrated;

void container_filling(uint8_t source, uint8_t event);
void container_comp(uint8_t step);
void container_control(void);
void Handle_all_volumes(uint8_t event);
void Compute_Stiring_Level(void);
void Tank_mark_full_or_reference(void); // tank key 0x0C
void Tank_content_to_zero(void);        // tank key 0x0E
void Tank_limit_to_maximum(void);       // tank key 0x10
