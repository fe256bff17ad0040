// Ultrasonic distance measurement driver: up to four sensors, each a trigger
// PWM output that sends one burst per measurement cycle and an echo input
// whose capture channel times the sensor's copy of the burst and the
// reflection. Echo inputs on the master run the state machine here in the
// timer interrupts; echo inputs on the slave processor run it in the slave
// firmware, and only events and results cross the link.
#pragma once

#include <stdint.h>

#define DC_SLOTS 4u

// Events between the service, the echo measurement and the slave.
#define DC_EV_TRIGGER_OVERFLOW 0x01u
#define DC_EV_START 0x02u
#define DC_EV_STOP 0x04u
#define DC_EV_TOGGLE_POLARITY 0x08u
#define DC_EV_NEW_DATA 0x10u
#define DC_EV_START_PWM 0x20u
#define DC_EV_STOP_PWM 0x40u
#define DC_EV_DEINIT 0x80u

// Results of a measurement (negative distances).
#define DC_RESULT_NONE (-1)
#define DC_RESULT_COPY_OR_LATE (-2)
#define DC_RESULT_NO_REFLECTION (-3)
#define DC_RESULT_NO_COPY (-4)
#define DC_RESULT_NO_NEW_VALUE (-5)
#define DC_RESULT_STOPPED (-6)
#define DC_RESULT_COPY_NOT_ENDED (-10)

typedef struct {
  uint32_t pwm_pulse_channel; // trigger PWM channel, 0xFFFFFFFF free
  uint32_t pulse_time;        // trigger PWM value of the burst (resolution 10000)
  uint32_t echo_channel;      // echo input channel, 0xFFFFFFFF free
  uint8_t condition;          // 1 measuring, 0 stopped
  uint8_t new_data;           // a new result waits
  uint8_t echo_transistor;    // echo type (1/5 rising, 2/6 falling), bit 3 no double cycle
  uint8_t allow_pwm_start;    // ready for the next shared trigger
} dc_sensor_channel_t;
static_assert(sizeof(dc_sensor_channel_t) == 16, "the slot record is 16 bytes");

typedef enum : uint8_t {
  wait_for_copy_start = 0,
  wait_for_copy_end = 1,
  wait_for_reflex_start = 2,
  wait_for_reflex_end = 3,
  wait_for_cycle_end = 4,
  wait_pause_puls_trigger = 5,
  measure_stopped = 6,
} uss_state_type;

typedef struct {
  uss_state_type state;
  uint32_t overflow_counter; // echo-timer overflows since the cycle start
  uint32_t cycle_duration;   // ms
  uint32_t ticks_at_start;
  uint8_t sensor_output; // echo type 1, 2, 5 or 6
  uint32_t ticks_since_start;
  uint32_t ticks_at_echo;
  float freq_mul;          // 0.1-us units per timer tick
  uint32_t cycle_position; // ms since the last trigger, 0xFFFFFFFF not counting
  uint8_t double_cycle;
  uint32_t wait_ende;
  uint8_t allow_double_cycle;
} uss_var_type;

typedef struct {
  int32_t distance; // echo ticks or a negative result
  uint8_t event_send, event_old, event_in;
} uss_data_type;

// Board default wiring of two sensors.
typedef struct {
  uint8_t connector_trigger, contact_trigger, connector_echo, contact_echo;
  uint16_t pulse_pause; // ms
  uint32_t pulse_time;  // us
  uint8_t echo_transistor;
} dc_init_struct;
typedef struct {
  dc_init_struct sensor[2];
} dc_module_port_t;
extern const dc_module_port_t dc_module_port;

extern dc_sensor_channel_t dc_sensor[DC_SLOTS];
extern uint8_t dc_initialized_mask;
extern uss_var_type uss_var[DC_SLOTS];
extern uss_data_type uss_data[DC_SLOTS];
extern uint8_t uss_sensor_pos_by_freq[56];
extern uint32_t dc_send_pulse_max;       // us
extern uint32_t dc_pulse_reflection_min; // us

// ---- service interface
int32_t init_distance_control_ex(uint8_t connector_trigger, uint8_t contact_trigger, uint8_t connector_echo,
                                 uint8_t contact_echo, uint16_t pulse_pause, uint32_t pulse_time, uint32_t trigger_max,
                                 uint32_t reflex_min, uint8_t allow_double_cycle, uint8_t mode);
int32_t init_distance_control(uint8_t connector_trigger, uint8_t contact_trigger, uint8_t connector_echo,
                              uint8_t contact_echo, uint16_t pulse_pause, uint32_t pulse_time, uint8_t mode);
int32_t set_distance_control(uint8_t slot, uint8_t condition);
int32_t set_distance_control_transistor(uint8_t slot, uint8_t transistor);
// Distance in mm, or a negative code (-1 unknown slot, -6 stopped, -5 no new
// value, -2 echo below 1 ms, other negative measurement results).
int32_t get_distance_control(uint8_t slot);
int32_t de_init_distance_control(uint8_t slot);
int32_t read_distance_control_config(uint8_t slot, uint8_t* data16);
uint8_t get_max_distance_control_sensors(void);

// ---- echo channels (master or slave by the channel code)
int32_t dc_init_echo(uint32_t channel, uint16_t pulse_pause, uint8_t transistor, uint32_t max_send_pulse,
                     uint32_t min_pulse_reflection, uint8_t position);
int32_t dc_init_echo_master(uint32_t channel, uint16_t pulse_pause, uint8_t transistor, uint32_t max_send_pulse,
                            uint32_t min_pulse_reflection, uint8_t position);
int32_t init_dc_echo_slave(uint32_t channel, uint16_t pulse_pause, uint8_t transistor, uint32_t max_send_pulse,
                           uint32_t min_pulse_reflection, uint8_t position);
void dc_event_to_echo(uint32_t channel, uint8_t event, uint8_t position);
void dc_event_to_echo_master(uint32_t channel, uint8_t event, uint8_t position);
void dc_event_to_echo_slave(uint32_t channel, uint8_t event, uint8_t position);
int32_t dc_get_echo_result(uint32_t channel, uint8_t position);
int32_t dc_get_echo_result_master(uint32_t channel, uint8_t position);
int32_t get_dc_echo_result_slave(uint32_t channel, uint8_t position);
void dc_event_from_echo(uint8_t position, uint8_t event);

// ---- interrupts and callbacks
void dc_tim_irq_callback(uint32_t irq_no);
void dc_calc_freq(uint8_t timx_chy);
void dc_tim_overflow(uint8_t timx_chy);
int32_t dc_enable_trigger_timer_interrupt(uint32_t timx_chy);
void dc_callback_trigger_overflow(uint8_t timer);
void dc_callback_start_pwm(uint8_t slot);
void dc_callback_stop_pwm(uint8_t slot);
void dc_callback_set_new_data(uint8_t slot);

// The distance part of a slave data frame (the link's receive path).
void call_start_dc_event_function(const void* slave_frame);

// Resets the driver to its power-up state (all slots free).
void dc_reset_state(void);
