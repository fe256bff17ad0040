// The stack's tractor object (tractor_ecu.cpp): the values of the one bound
// tractor ECU (speeds and distances, hitches, PTOs, facilities, operating
// state, time and date), their watch, the decoders of the ISO 11783-7
// tractor messages and the observers they call.
#pragma once

#include <stdint.h>

#include "isobus.h"
#include "isobus_layers.h"

// Signal validity (ISO 11783-7: the top ranges are error / not available).
#define Signal_is_valid_2(v) ((v) < 0xFB00u)
#define Signal_is_valid_4(v) ((v) < 0xFB000000u)

// NAME of a tractor ECU.
#define TRACTOR_INDUSTRY_GROUP 2u
#define TRACTOR_DEVICE_CLASS 0u
#define TRACTOR_FUNCTION 134u

#define Tractor_ecu_Watch_timeout 1000

typedef enum : uint8_t {
  Tractor_ecu_Watch_hitch_status_front = 0,
  Tractor_ecu_Watch_hitch_status_rear = 1,
  Tractor_ecu_Watch_pto_front = 2,
  Tractor_ecu_Watch_pto_rear = 3,
  Tractor_ecu_Watch_speed_dist_ground = 4,
  Tractor_ecu_Watch_speed_dist_wheel = 5,
  Tractor_ecu_Watch_count = 6,
} Tractor_ecu_Watch_values;

#define Facilities_value_count 40u

typedef struct Facilities_struct {
  uint8_t clazz;                        // tractor class, 3 not known
  cbool values[Facilities_value_count]; // indexed as the facilities response's bits
} Facilities;

typedef struct Hitch_struct {
  uint16_t draft;
  uint8_t in_work, lower_link_force, position, position_limit_status;
  cbool bHitchTimeout; // data present
} Hitch;

typedef struct PTO_struct {
  uint16_t speed, speed_set_point;
  uint8_t state_a, state_b;
} PTO;

typedef struct Speed_struct {
  uint8_t is_active;
  uint8_t machine_direction;
  uint32_t distance;
  uint16_t speed;
} Speed;

typedef struct Speed_Machine_selected_struct {
  uint32_t distance;
  uint8_t limit_status, machine_direction, source;
  uint16_t speed;
} Speed_Machine_selected;

typedef struct Control_Response_struct {
  uint8_t limit_0, limit_1, limit_status_0, limit_status_1, mode_0, mode_1;
  uint16_t value_0, value_1;
} Control_Response;

typedef struct Auxiliary_valve_Flow_Estimated_struct {
  uint8_t fail_safe_mode, flow_extend_port, flow_retract_port, limit_status, state;
} Auxiliary_valve_Flow_Estimated;

typedef struct Auxiliary_valve_Flow_Measured_struct {
  uint8_t flow_extend_port, flow_retract_port, limit_status;
  uint16_t pressure_extend_port, pressure_retract_port;
  uint8_t pressure_return_port;
} Auxiliary_valve_Flow_Measured;

typedef struct Tractor_ecu_Watch_struct {
  cbool set[Tractor_ecu_Watch_count];
  uint32_t time; // ms
} Tractor_ecu_Watch;

typedef struct Tractor_ecu_struct {
  Date date;
  nlx_ECU_Bus* ecu_bus; // the bound tractor ECU, null while none
  Facilities facilities;
  Hitch hitch_front, hitch_rear;
  PTO pto_front, pto_rear;
  Speed speed_ground, speed_wheel;
  uint8_t operating_state;
  uint8_t states_wheel_based; // byte 7 of the wheel-based speed message
  uint8_t time_of_tractor_power_maximum;
  Tractor_ecu_Watch watch;
} Tractor_ecu;

// Record resets.
void Date_reset(Date* d);
void Hitch_reset(Hitch* h);
void PTO_reset(PTO* p);
void Speed_reset(Speed* s);
void Facilities_reset(Facilities* f);

// Decoders, called by the layer dispatcher with the frame (the first six
// with the tractor object of the bus, null when there is none).
void Tractor_ecu_process_speed_distance(Tractor_ecu* t, const ISOBUS_PDU* p);
void Tractor_ecu_process_hitch_status(Tractor_ecu* t, const ISOBUS_PDU* p);
void Tractor_ecu_process_pto(Tractor_ecu* t, const ISOBUS_PDU* p);
void Tractor_ecu_process_implement_operating_state(Tractor_ecu* t, const ISOBUS_PDU* p);
void Tractor_ecu_process_tractor_facility_response(Tractor_ecu* t, const ISOBUS_PDU* p);
void Tractor_ecu_process_time_date(Tractor_ecu* t, const ISOBUS_PDU* p);
void Tractor_ecu_process_tractor_control_response(const ISOBUS_PDU* p);
void Tractor_ecu_process_repetition_rate_response(const ISOBUS_PDU* p);
void Tractor_ecu_process_auxiliary_estimated_flow(const ISOBUS_PDU* p);
void Tractor_ecu_process_auxiliary_measured_flow(const ISOBUS_PDU* p);
void Tractor_ecu_process_machine_selected_speed(const ISOBUS_PDU* p);
void Tractor_ecu_process_ligthing_command(const ISOBUS_PDU* p);
void Tractor_ecu_process_guidance_machine_status(const ISOBUS_PDU* p);
// One tractor message of the dispatcher to its decoder.
void Tractor_ecu_decode(Tractor_ecu* t, const ISOBUS_PDU* p);

// Queries.
const Speed* Tractor_ecu_get_speed(const Tractor_ecu* t); // ground-based when valid, else wheel-based
cbool Tractor_ecu_is_connected(const Tractor_ecu* t, const nlx_ECU_Bus* ecu_bus);
uint8_t Tractor_ecu_get_key_switch_state_a(const Tractor_ecu* t);
uint8_t Tractor_ecu_get_start_stop_state_a(const Tractor_ecu* t);
// The watch, from the stack's time cycle.
void Tractor_ecu_time_cycle(Tractor_ecu* t, int32_t elapsed_ms);

// ---- observers (the runtime's)
void ECU_observer_speed_distance(nlx_ECU_Bus* sender, const Speed* speed, cbool wheel);
void ECU_observer_states_wheel_based(nlx_ECU_Bus* sender, uint8_t byte7, uint8_t byte6);
void ECU_observer_key_switch_state_changed(uint8_t state);
void ECU_observer_start_stop_state_changed(uint8_t state);
void ECU_observer_hitch_status(nlx_ECU_Bus* sender, const Hitch* hitch, cbool rear);
void ECU_observer_pto(nlx_ECU_Bus* sender, const PTO* pto, cbool rear);
void ECU_observer_implement_operating_state(nlx_ECU_Bus* sender, uint8_t state);
void ECU_observer_implement_operating_state_changed(uint8_t state);
void ECU_observer_tractor_facility_response(nlx_ECU_Bus* sender, const Facilities* facilities);
void ECU_observer_tractor_control_response(nlx_ECU_Bus* sender, const Control_Response* response);
void ECU_observer_repetition_rate_response(nlx_ECU_Bus* sender, uint32_t pgn, uint16_t rate);
void ECU_observer_auxiliary_valve_estimated_flow(nlx_ECU_Bus* sender, uint8_t valve,
                                                 const Auxiliary_valve_Flow_Estimated* flow);
void ECU_observer_auxiliary_valve_measured_flow(nlx_ECU_Bus* sender, uint8_t valve,
                                                const Auxiliary_valve_Flow_Measured* flow);
void ECU_observer_machine_selected_speed(nlx_ECU_Bus* sender, const Speed_Machine_selected* speed);
void ECU_observer_lighting_command(nlx_ECU_Bus* sender, const uint8_t* data);
void ECU_observer_guidance_machine_status(nlx_ECU_Bus* sender, const ISOBUS_PDU* pdu, const uint8_t* data);
