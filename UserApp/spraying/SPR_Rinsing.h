// Rinsing, cleaning, stirring and circulation sessions. Exclusive rinsing,
// filter cleaning, stirring and their start-up are in SPR_Rinsing.cpp;
// Rinseflow, boom rinsing, the circulation factors, the rinsing CAN I/O
// message and their start-up in SPR_Rinseflow.cpp. All run in the
// spraying task under resource 20.
#pragma once

#include <stdint.h>

#define RINSEFLOW_CAN_MODULE 0x20u // diag.RinseflowProg: the rinsing CAN I/O module

extern uint8_t rinsing_exclusive_session_enabled, filter_cleaning_session_enabled, BoomRinsing_session_enabled,
    stiring_exclusive_session_enabled, stiring_exclusive_2nd_level_session_enabled, Rinseflow_running;
// States a water-management unit forces on a session (events of the same
// numbers): filter cleaning, stirring, rinsing.
#define FORCED_ON 16u
#define FORCED_OFF 17u
#define FORCED_RELEASE 18u
#define FORCED_NONE 255u
extern uint8_t QMR2_forced_state, QMR2_forced_state_1, QMR2_forced_state_2;
// Exclusive rinsing: states and events.
#define RINSING_DISABLED 0u
#define RINSING_OFF 1u
#define RINSING_HELD 2u // wanted, held while regulating
#define RINSING_RUNNING 3u
#define RINSING_EV_KEY 0u
#define RINSING_EV_DISABLE 1u
#define RINSING_EV_ENABLE 2u
#define RINSING_EV_REGULATION_START 5u
#define RINSING_EV_REGULATION_STOP 6u
#define RINSING_EV_STOP 7u
extern uint8_t rinsing_exclusive_state;
// Filter cleaning: states and events.
#define FILTER_IDLE 0u
#define FILTER_READY 1u
#define FILTER_HELD 2u
#define FILTER_CLEANING 3u
#define FILTER_AIR_EMPTYING 4u
#define FILTER_EV_KEY 0u
#define FILTER_EV_STOP_REQUEST 4u
#define FILTER_EV_REGULATION_START 5u
#define FILTER_EV_REGULATION_STOP 6u
#define FILTER_EV_OVERPRESSURE 7u
#define FILTER_EV_TICK 8u
#define FILTER_EV_HOLD 9u
#define FILTER_EV_RELEASE 10u
#define FILTER_OVERPRESSURE_INPUT 0x23Eu // the state: filter_cleaning_state
extern uint8_t filter_cleaning_state;
// Stirring events (states below).
#define STIRING_EV_KEY 0u
#define STIRING_EV_CONTENT_LOW 3u
#define STIRING_EV_CONTENT_BACK 4u
#define STIRING_EV_STOP 5u
#define STIRING_EV_2ND_CONTENT_LOW 6u
#define STIRING_EV_2ND_CONTENT_BACK 7u
#define STIRING_EV_STARTUP 0xFEu // the state set, outputs untouched
// Exclusive stirring session's state, and the Rinseflow volume mode (3: measured container).
#define STIRING_OFF 1u
#define STIRING_SUSPENDED 2u
#define STIRING_RUNNING 3u
#define STIRING_2ND_RUNNING 4u
extern uint8_t stiring_exclusive_state, Rinseflow_volume_Mode;
// The stirring-off picture of the hardware page (1 while stirring waits
// for its level at start-up).
extern uint8_t display_stiring_off_logo;
// The rinsing module's version as its frames report it (all ones once its
// frames stopped).
extern uint32_t Rinsing_CANIO_to_Spr_Version;

// Rinseflow: events, the state word (bits 0-12 the running tick count, 0
// idle; 13 main tank full, 14 rinsing tank empty, 15 main tank not empty),
// the volume mode (0 timed, 1 timed with a computed flow, 2 metered by the
// rinsing unit, 3 measured by the main tank's content).
#define RINSEFLOW_EV_KEY 0u
#define RINSEFLOW_EV_STOP 1u
#define RINSEFLOW_EV_TICK 2u // every 500 ms while running
#define RINSEFLOW_EV_REFRESH 3u
extern uint8_t Rinseflow, Rinseflow_system_state, Substract_SetValue, Add_Tank_Is_Empty;
extern uint16_t rinseflow_session_state, rinseflow_output_function_condition, rinseflow_output_function_condition_mode;
extern float Rinseflow_Flow_LperS, rinseflow_measured_transfer_volume, add_bin_contents_f_start, bin_contents_f_start,
    add_bin_contents_f_start_1;
// Boom rinsing: states (BoomRinsing_session, SPR_Rinseflow.cpp) and events.
extern uint8_t BoomRinsing_session;
#define BOOM_RINSING_OFF 0u
#define BOOM_RINSING_READY 1u
#define BOOM_RINSING_RUNNING 2u
#define BOOM_RINSING_SUSPENDED 3u
#define BOOM_RINSING_EV_KEY 0u
#define BOOM_RINSING_EV_REGULATION_START 1u
#define BOOM_RINSING_EV_REGULATION_STOP 2u
#define BOOM_RINSING_EV_TICK 3u
extern uint8_t BoomRinsing_system_state, BoomRinsingSuspended_system_state;
// The rinsing CAN I/O message (PROP_RINSING_MODULE) to the rinsing unit.
#define RINSING_CANIO_UNDEFINED_STATE 0x0Fu
extern uint8_t Spr_to_Rinsing_CANIO_State, Spr_to_Rinsing_BoomCirculationValve;
void RinsingCANIO_frame(uint8_t data[8]);
// Semi-continuous circulation: the return flows in nozzle equivalents.
extern float SemiContinuousCirculation_ReturnMultiplier, SemiContinuousCirculation_CirculationMultiplier;

void rinsing_session(uint8_t event);
void rinseflow_session(uint8_t event);
void filter_cleaning_session(uint8_t event);
void boom_rinsing_session(uint8_t event);
void stiring_session(uint8_t event);
void emit_RinsingCANIO_msg_on_the_bus(void);
void Compute_semi_continuous_circulation_multipliers(void);
void Compute_semi_continuous_circulation_factors(void);
void Liquid_sessions_startup(void); // stirring, rinsing and filling sessions of the start-up
void Rinsing_systems_startup(void); // Rinseflow and boom rinsing idle, their system states and modes
