// Regulating-valve drive (UserApp/spraying/SPR_ValveDrive.cpp): the motor
// regulating valve's plus/minus outputs (plain or proportional by PWM with
// the battery correction), the spraying pump or hydraulic valve PWM, the
// operator's manual plus/minus, forced movements, the timed positioning in
// filling and headland situations, and the bypass and main valves.
// The regulation publishes a pulse request (direction, time in 1/625 ms,
// PWM) under the task lock; the process task's real-time timer 1 carries
// it out (SPR_ValvePulseTimerExpired) through verstellung_kugelhahn_plus/_minus/_stop.
#pragma once

#include <stdint.h>
#include "SPR_TankMessages.h" // QmR2_controlled_RegValve, QmR2_RegValve_State

// ---- actuator kind, fixed by SprayingPump_startup
extern uint16_t SprayingPump_Idx; // SPRAYING_PUMP output index, 0xFFFF none
extern uint8_t ProportionnalSprayingPump, Proportionnal_RegMotorValve;
extern uint8_t PropReg_Range;            // percent of the PWM range
extern int16_t SprayingPump_PWMSetValue; // 0..10000 (hundredths of a percent)
#define SPR_PWM_STEPS_PER_PERCENT 100u   // SprayingPump_PWMSetValue of one percent
extern uint8_t SprayingPump_Is_On;
extern uint8_t set_Pump_PWM_Level_SprayingOff, display_Pump_PWM_Level_SprayingOff;

// ---- proportional motor valve characteristic (per mille at 13.8 V)
extern int16_t reg_pwm_per_mil_manual_voltage_normed, reg_pwm_per_mil_min_cont_voltage_normed,
    reg_pwm_per_mil_sliced_voltage_normed;
extern float corrA_without_gain, corrB_without_gain, corrC_without_gain, slopeAB_without_gain, slopeBC_without_gain;
extern float PWM_A, PWM_B, PWM_C;
extern float corrA, corrB, corrC, slopeAB, slopeBC;
extern int16_t reg_pwm_per_mil_min_cont, reg_pwm_per_mil_sliced, reg_pwm_per_mil_theoric, reg_pwm_per_mil_manual;

// ---- motor valve request (written by the regulation under K_Task_Lock,
// read by the real-time timer handler) and actual movement (written by
// the drive calls only)
extern float regelzeit_f; // remaining pulse time, 625 units per ms
extern uint8_t requested_motor_reg_valve_direction, actual_motor_reg_valve_direction; // 1 plus, 2 minus
extern int16_t reg_pwm_per_mil;
extern uint8_t motor_reg_valve_running_bool, pulse_reg_valve_running_bool;
extern int16_t reg_valve_pwm_driven; // PWM on the moving output (signed, 0 stopped)

// ---- manual and forced actions
extern uint8_t current_incr_decr_action, current_incr_decr_action_level; // 0xF0 plus, 0xF1 minus, 0xFF none
extern uint16_t speed_factor;
extern uint8_t forced_motor_reg_valve_movement; // 0 none, 1 plus, 2 minus
extern uint8_t requested_forced_motor_reg_valve_movement, requested_forced_motor_reg_valve_movement_priority_level,
    request_display_of_forced_motor_reg_valve_movement;
extern uint8_t force_regulation_valve_movement_request; // the 200 ms step re-applies the forced movement

// ---- timed positioning
extern uint8_t Headland_TimeCtrl_RegValve_option, TimeCtrl_RegValve_SprayingFillingMode_option;
extern uint8_t Control_RegValve_SprayingFillingMode_status;
extern uint8_t regvalve_center_position_timer, regvalve_preset_position_timer;
extern uint8_t bypass_old;

// Proportional valve PWM for an error in percent; signed like the error.
int16_t PWM_SetRegValveControl(float errorPercent, float gain_factor, float m2_per_second, float set_value);
float PWM_SetValveControl_VBatCorrection(void);
void set_Reg_PWM(void);
void set_HydRegValve_PWM(void);
void set_Spraying_Pump_PWM(void);
// The drive itself (process task, real-time timer handler).
void verstellung_kugelhahn_plus(int16_t pwm_per_mil);
void verstellung_kugelhahn_minus(int16_t pwm_per_mil);
void verstellung_kugelhahn_stop(void);
uint8_t SPR_IsRegulationChannelCoherent(void);
// Publishes a pulse request and starts the timer when no pulse runs.
void SPR_RequestValvePulse(uint8_t direction, float time_units, int16_t pwm);
// What the regulation asked of its actuator since the start, signed (ms of
// the valve's drive, + towards more liquid; a step of the pump's PWM counts
// as the valve's time over the same share of its travel): a reading that
// moves against it, or stands while it grows, is judged by it
// (SPR_SensorCheck.h). Written and read in the spraying task.
float SPR_RegulationMovedMs(void);
void SPR_NotePumpStep(int32_t from, int32_t to);
// The pulse timer expired (the process task's real-time timer 1): carries out
// the request, or the next slice of it, and sets the timer again.
void SPR_ValvePulseTimerExpired(void);
void vorsteuerung_kugelhahn(void);
// The manual part of application_rate_adjust (SPR_Regulation.h).
void manual_rate_adjust(uint8_t key, uint8_t event, uint8_t p_priority_level, uint8_t p_display);
// The plus move by hand ends at the line's cap under the maximum pressure
// (every 100 ms while a plus key or movement is held).
void manual_plus_cap(void);
// movement 0 stop, 1 plus, 2 minus; 0xFF: the 200 ms re-application.
void force_regulation_valve_movement(uint8_t start, uint8_t level, uint8_t display);
void Control_RegValve_in_headland(void);
void Control_RegValve_SprayingFillingMode(uint8_t filling);
void QmR2_drive_RegValve(void);
void set_bypass(uint8_t open);
void SprayingPump_save_start_pwm(void); // a changed start PWM saved while regulating (5 s)
void SprayingPump_startup(void);        // pump stages, proportional valve limits, start PWM
