// KWP2000 transport on CAN (ISO 15765-2 with normal fixed addressing):
// filters the diagnostic identifiers out of the received frames, reassembles
// single-frame and segmented requests into a session's packet, hands complete
// packets to the KWP task through the session queue, cuts answers back into
// single, first and consecutive frames under the receiver's flow control, and
// sends the unasked test-fail frames.
#pragma once

#include "can_driver.h"
#include "kwp_defs.h"
#include "cmx_tasks.h"

// Events of the KWP task.
#define KWP_TASK_TIMER_EVENT 0x0001u  // cyclic kernel timer 7, every 10 ms
#define KWP_TASK_PACKET_EVENT 0x0002u // a packet is ready
#define KWP_TASK_FLOW_EVENT 0x0004u   // a flow control allows consecutive frames
#define KWP_TASK_CYCLIC_TIMER 7u
#define KWP_TASK_CYCLE_MS 10u

// ISO 15765-2 time limits (ms).
#define KWP_N_BS_MS 1000u // sender: waiting for a flow control
#define KWP_N_WFT_MAX 10u // sender: "wait" flow controls taken in a row; one more gives the answer up
#define KWP_N_AS_MS 1000u // sender: waiting for room in the driver's transmit ring
#define KWP_N_CR_MS 1000u // receiver: waiting for the next consecutive frame

extern uint8_t kwp_internal_init_done;
extern s_kwp2000_session* p_kwp_client_session[KWP_MAX_CLIENTS];
extern s_kwp2000_session* p_kwp_server_session;
extern uint8_t queue_kwp_session[NUMBER_OF_KWP_SESSION_QUEUE_SLOTS * KWP_SESSION_QUEUE_SLOT_SIZE];

// Entry for every received CAN frame: 1 when the diagnostic layer did not
// consume the frame (the caller passes it on), 0 when it did or there is none.
uint8_t kwp_receive_can(uint8_t can_channel, const CANMsg* can_frame);
// KWP_OK for a diagnostic identifier (bits 16-31 = 0x0CDA or 0x0CDB).
kwp_ret_e is_kwp_id(uint32_t id_u32);
uint8_t kwp_interpret_frame(uint8_t kwp_channel, const CANMsg* can_frame);
uint8_t kwp_session_process_frame(s_kwp2000_session* p_session, const CANMsg* p_can_frame, uint8_t kwp_channel);

kwp_ret_e kwp_session_send_packet(s_kwp2000_session* p_session, uint8_t kwp_channel);
kwp_ret_e kwp_session_send_flow_control(s_kwp2000_session* p_session, uint8_t kwp_channel, uint8_t first_frame_active);
kwp_ret_e kwp_add_new_send_element(send_queue_element* queue_element_ptr, uint8_t kwp_channel);
// Sends the consecutive frames that the peer's flow control allows and that
// are due; returns the milliseconds until the next one is due (0: none).
uint32_t kwp_transport_send_pending(void);
// Ages the running transfers by `elapsed_ms` and gives up those whose peer
// stopped answering (no flow control, no room in the driver).
void kwp_transport_time_cycle(uint32_t elapsed_ms);

kwp_ret_e kwp_get_packet(s_kwp2000_session* p_session);
kwp_ret_e kwp_release_packet(s_kwp2000_session* p_session);
void kwp_clear_packet(s_kwp2000_session* p_session);
kwp_ret_e kwp_reset_session(s_kwp2000_session* p_kwp_session);
kwp_ret_e kwp_internal_init(void);

kwp_ret_e kwp_set32(s_kwp2000_session* p_session, uint32_t val, uint16_t data_offset);
kwp_ret_e kwp_get32(s_kwp2000_session* p_session, uint32_t* val_ptr, uint16_t data_offset);
void kwp_f_set_error(s_kwp2000_session* p_session, uint8_t error_code);
void kwp_process_ecu_grouping_delay(s_kwp2000_session* p_session);
void kwp_data_error_handler(uint16_t kwp_error, uint32_t info1, uint32_t info2, uint32_t info3);

// Unasked test-fail frames, identifier 0x0CDAFF<server address> on CAN
// channel 0, only once that address is claimed: 0 when the driver took the
// frame, -1 otherwise (also when dropped before the claim).
kwp_ret_e kwp_server_send_testfail_rsp(uint8_t fail_status, uint32_t fail_sub_status);
kwp_ret_e kwp_server_send_new_testfail_rsp(uint16_t fail_status, uint32_t fail_sub_status);
