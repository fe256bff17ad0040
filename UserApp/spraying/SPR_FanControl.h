// Fan control, pressure increase and air-tunnel angle: the fan power in
// the automatic (speed-dependent) fan mode with its start ramp on the PWM
// output FAN (264), the coupling of up to three fan outputs to the bypass
// or to the sections, the pressure-increase and boost functions and the
// angle of the adjustable air tunnel. The fan power and ramp run in the
// operator interface's cyclic operations (process task); the rest in the
// spraying task under resource 20.
#pragma once

#include <stdint.h>

// Fan option states.
#define FAN_STATE_ON 0x01u
#define FAN_STATE_OPERATOR_ON 0x02u
#define FAN_STATE_OPERATOR_OFF 0x04u
#define FAN_STATE_PRESENT 0x08u

#define ALARM_INCREASE_WHILE_SPRAYING 48u
#define ALARM_FAN_TOO_SLOW 117u

typedef struct {
  uint16_t function; // the fan's on/off output
  uint16_t key;      // the operator's key code
} Fan_output;

extern const Fan_output Fan_output_function[3];
extern uint8_t Fan_options_state[3];
extern uint8_t Fan_state_linked_to_bypass, Fan_state_linked_to_section, Fan_trigger_config_alarm, Fan_wrong_config;
extern uint16_t IncreasePressure_FctIdx;
extern uint8_t user_boost_pressure_regulation_option, user_boost_pressure_regulation_option_variant;
extern uint8_t actual_wind_tunnel_angle; // percent of the tunnel's travel
// The fans' power in percent (5..100), the operator's offset to the
// automatic power (troncated_...: what the limits kept of it), the 200 ms
// steps left of the offset's edit (0: none), and the start ramp: the power
// reached x 10 (0: no ramp) and the ramp's step (10..100). The fan keys
// (the operator interface's soft keys) and the fan's regulation change
// them, both in the process task.
extern uint8_t actual_wind_tunnel_power;
extern int8_t offset_wind_tunnel_power, troncated_offset_wind_tunnel_power, edit_offset_wind_tunnel_power_timeout;
extern uint16_t FanControl_StartRamp, FanControl_StartRamp_PerCent_Step;
// Configuration indexes (0xFFFF: not configured) of the air-tunnel angle,
// the stirring level (input 0x238) and the fan output.
extern uint16_t Wind_Tunnel_Idx, Stiring_Level_Idx, FanOutput_Idx;
#define FN_STIRING_LEVEL 0x238u

// Start-up step of the fan: the preset, the levels, the ramp step, the
// automatic mode's speed band and FanControl_Mode.
void Fan_startup(void);
void Process_FanControl_by_Speed(void);
void Process_FanRamp(void);
void Fan_options_init(void);
void Fan_options_management(uint8_t event);
void IncreasePressure_fct_init(void);
void IncreasePressure_fct_management(uint8_t event);
void Compute_Wind_Angle(void);
// The fans carry the spray (their valves follow the sections or the
// bypass): true while a fan that serves a section switched on (or the
// fans' power valve) has its output on a member that is lost, so the
// section would spray without its air.
bool SPR_FansAirLost(void);
// Every 50 ms while a session runs: spraying stops when its air is lost.
void SPR_FansAirCheck(void);
// A start refused for want of air: the lost member's alarm shows again.
bool SPR_FansRefuseStart(void);
// The fans' speed against their power (process task, every 200 ms, with
// diag.FanControl_full_power_speed set): the fan the speed sensor measures
// (FanControl_speed_sensor_fan, or all of them), while its valve is open,
// the fans' power is on and sections it serves spray, turning below 75 %
// of the speed its power commands (FanControl_full_power_speed x power)
// for 3 s (within 5 s after it starts or its power rises only while it
// does not speed up) shuts those sections
// and holds them off (SPR_HoldSectionsOff: a fan back up opens nothing;
// the operator's section keys do), told by alarm 117 naming the fan.
void SPR_FanSpeedCheck(void);
extern uint8_t FanControl_Mode;
