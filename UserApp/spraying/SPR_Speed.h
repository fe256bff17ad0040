// Forward speed and the two calibrations the rates rest on: the speed from
// the wheel sensor, the tractor's ground- or wheel-based speed, the vehicle
// direction unit, a partner's temporary speed or a simulated value, with
// the automatic fall-back from the tractor to the sensor; the distance
// calibration (pulses per 100 m) and the flowmeter calibrations (pulses per
// litre). The wheel sensor and the tractor's two speeds are judged against
// each other all the while (SPR_SpeedCheck.h). Runs in the spraying task
// under resource 20; the tractor data are read under resource 11.
#pragma once

#include <stdint.h>

#include "CL_Message.h"

// ---- results
extern float speed_f, speed_mpers_f, troncated_speed_f, troncated_speed_mpers_f, raw_speed_m_per_s_f;
extern float rot_field_speed[3];
// ---- speed sources
extern uint8_t SpeedSource_SensorActivated, SpeedSource_OnCAN, SpeedSource_AutoPrioOnCAN, SpeedSource_uses_sensor,
    SpeedSource_CAN_defect, SpeedSource_CAN_to_Sensor_timer;
extern uint8_t Remote_Direction_Valid, SpeedIsReversed, ReversedSpeed_SensorActivated, ReversedSpeed_OnCAN;
extern uint8_t SimulateSpeed, SimulateSpeed_on_LockedOnSections, force_static_speed;
extern uint16_t temporary_speed_timeout, temporary_speed_from_partner; // mm/s; 0xFFFE and above: none
extern uint8_t old_speed_state;
extern uint16_t SpeedIdx; // the WHEEL_SPEED input's index, 0xFFFF none
// The speed source in use had a value and has none now (the tractor's speed
// messages stopped, the wheel sensor's member lost): spraying stopped and
// a start refused until it is back (alarm ALARM_SPEED_LOST).
extern uint8_t SpeedSource_lost;
#define ALARM_SPEED_LOST 103u
// A start refused while the speed is lost: the alarm shown again.
void SPR_SpeedLostRefusesStart(void);
// A start refused while the speed is lost or cannot be known (its
// witnesses disagree, SPR_SpeedCheck.h): its alarm shown again; false when
// the speed lets spraying start.
bool SPR_SpeedRefusesStart(void);
// The forward speed now (m/s): the wheel sensor's present frequency while
// it is the source (its reading lags about as the flowmeter's does, where
// speed_mpers_f is the mean of three readings of 500 ms), else speed_mpers_f.
float SPR_SpeedNow_mps(void);
#define SPEED_CAN_TO_SENSOR_CALLS 4u
#define TRACTOR_SPEED_MAX_AGE_MS 1600u
#define TEMPORARY_SPEED_NONE 0xFFFFu
// ---- calibrations
extern uint8_t kalibrierfahrt_bool;
extern uint16_t summe_impulse_speed_w;
extern uint8_t kalibrierung_dfm1_bool, kalibrierung_dfm1_bool_old;
extern uint32_t summe_impulse_dfm1_l, summe_impulse_dfm1_tmp_l;
extern uint8_t SPR_DisableFlowPulses;
extern float impulse_l_dfm1_f_old, bin_contents_f_copy;
extern float cal_impulse_l_main_flowmeter_f, cal_impulse_l_transfert_flowmeter_f, cal_impulse_l_back_flowmeter_f;
// Calibration modes of kalibrierung_dfm1_bool.
#define FLOW_CAL_NONE 0u
#define FLOW_CAL_MAIN_BY_TANK 1u
#define FLOW_CAL_MAIN_BY_NOZZLES 2u
#define FLOW_CAL_FILLING_BY_TANK 3u
#define FLOW_CAL_RETURN 4u
// Session events of the flowmeter calibration (reach the regulation only).
#define CTRL_FLOW_CALIBRATION_START 21u
#define CTRL_FLOW_CALIBRATION_END 22u
// Units-engine variables of the calibration results.
#define UNITS_PULSES_PER_100M 93u
#define UNITS_NOZZLE_FLOW 109u

// A stop seen from the speed read now, before the mean shows it (a speed
// under the minimum working speed, or a hard stop the rate cannot follow):
// the session takes the speed as under the minimum meanwhile.
extern uint8_t speed_stop_seen;
void SPR_WatchSpeedDrop(void); // every 100 ms
// ---- operations
void speed_calculator(void);                         // every 500 ms
void kalibrier_fahrt(_app_message* ptr_app_message); // owns and releases the block
void kalibrier_dfm1(_app_message* ptr_app_message);  // owns and releases the block
void SPR_MainCalibrationPulsesTaken(void);           // the end of regulation took the main flowmeter pulses
