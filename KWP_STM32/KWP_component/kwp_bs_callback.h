// Board hooks of the KWP2000 stack (names beginning with bs_): what the
// transport and the server need from the board: sending frames, the status
// LED, sleeping, the random generator, the task watchdog, memory access,
// resets and the board's parameter-block files and commands. 0 for success
// and a negative value for failure unless said otherwise.
#pragma once

#include "board_hooks.h" // bs_get_diagnostic_session_state
#include "can_driver.h"
#include "kwp_defs.h"

// Board session state, set from the diagnostic mode when a key is accepted.
enum e_diagnostic_session_state : uint8_t {
  KWP_BS_STOPPED = 0,
  KWP_BS_DEFAULT = 1,
  KWP_BS_EOL = 2,
  KWP_BS_PROGRAMMING = 3,
  KWP_BS_DOWNLOAD = 4,
  KWP_BS_VEH_MANUFACTURER_MODE_1 = 5,
  KWP_BS_RUNTIME_DIAGNOSTIC = 6,
};
extern uint8_t kwp_bs_diagnostic_session;
extern uint16_t kwp_task_watchdog_number;
extern uint32_t kwp_task_watchdog_time_last_trigger;

// Frames handed to `channel` that have not left on the bus yet (0: the
// last frame handed over has been sent).
int32_t bs_can_tx_pending(uint8_t channel);
kwp_ret_e bs_send_can(uint8_t channel, CANMsg* frame);
// Every frame the bridge takes from CAN channels 0 and 1 (bridge task): the
// board's bus test watches for its partner's echo here.
void kwp_bs_observe_can(uint8_t channel, const CANMsg* frame);
void bs_toggle_led(void);
void bs_sleep(uint32_t ms);
void bs_get_application_id(uint8_t* application_id);
void bs_init_random(void);
// A random word: the generator's, mixed by the keyed hash with the number
// of draws, the time and this start's seed key, so that the values differ
// from start to start even where the generator repeats its sequence.
uint32_t bs_get_random_val_32(void);
// This start's seed key (the runtime's, renewed at every start from the
// stored start counter and pool); the memory that holds it.
void bs_set_seed_key(const uint32_t key[4]);
const void* bs_seed_key_memory(uint32_t* size);
// The device's security-access secrets (levels 1, 3, 5, 7), each derived
// from its base secret under the device secret (device_secret.h): 0 when
// supplied, KWP_ERROR on a device without a secret of its own.
kwp_ret_e bs_get_security_access_settings(uint32_t level_secret[4]);
void bs_info_kwp_task_ready(void);
void bs_info_kwp_task_timer_event(void);
void bs_info_kwp_data_error(uint16_t kwp_error, uint32_t info1);
void bs_info_kwp_address_mapping(const s_kwp2000_session* p_session);
uint8_t bs_get_number_of_subbuses(void);
// Writes by address: the level that reads of the range need (below), and
// level 5 in mode 0x84 for the boot loader and the parameter sector.
kwp_ret_e bs_check_address_authorization(const s_kwp2000_session* p_session, uint32_t address, uint32_t length);
// Erases by address: as writes, over the whole unit the erase wipes (the
// flash sector holding `address`).
kwp_ret_e bs_check_erase_authorization(const s_kwp2000_session* p_session, uint32_t address);
// Reads by address: level 3 in mode 0x85; a range that can hold the
// device's security secret (parameter sector, its mirror, the mirror's
// save copy, the RAMs) level 5 in mode 0x84.
kwp_ret_e bs_check_read_authorization(const s_kwp2000_session* p_session, uint32_t address, uint32_t length);
kwp_ret_e bs_get_module_info(uint8_t* buffer); // 128 bytes
kwp_ret_e bs_set_module_info(const uint8_t* data, uint32_t length);
void bs_prepare_start_diagnostic_session(const s_kwp2000_session* p_session);
void bs_prepare_stop_diagnostic_session(const s_kwp2000_session* p_session);
kwp_ret_e bs_prepare_firmware_update(uint8_t access_granted);
void bs_prepare_shutdown(void);
void bs_start_bootloader(void);
void bs_execute_softreset(void);
kwp_ret_e bs_erase_flash(uint32_t address);
kwp_ret_e bs_read_flash(uint32_t address, uint8_t* buffer, uint32_t length);
kwp_ret_e bs_write_flash(uint32_t address, const uint8_t* data, uint32_t length);
// The board's parameter-block files. Open answers KWP_BS_ACCESS_DENIED for
// a board file the tester's level does not allow (the server then answers
// 7F B0 33).
#define KWP_BS_ACCESS_DENIED (-2)
kwp_ret_e bs_process_f_open(uint8_t filename_len, const uint8_t* filename, uint8_t* p_session_id);
kwp_ret_e bs_process_f_close(uint8_t session_id);
kwp_ret_e bs_process_f_read(uint8_t session_id, uint32_t offset, uint8_t* read_buf, uint32_t size);
kwp_ret_e bs_process_f_write(uint8_t session_id, uint32_t offset, const uint8_t* data, uint32_t size);
kwp_ret_e bs_process_f_seek(uint8_t session_id, uint32_t offset);
// The open board file is given up without a close (a new session).
void bs_process_f_abandon(void);
kwp_ret_e bs_process_f_delete(uint8_t filename_len, const uint8_t* filename);
kwp_ret_e bs_process_f_get_file_length(uint8_t filename_len, const uint8_t* filename, uint32_t* file_len_get);
kwp_ret_e bs_process_execute(s_kwp2000_session* p_session, uint8_t name_length, const uint8_t* name,
                             uint8_t param_length, const uint8_t* param);
kwp_ret_e bs_allow_start_tp_rsp(void);

// Memory of the slave processor through the link (0xF0000000 window).
int32_t erase_slave_data(uint32_t address, uint32_t units);
int32_t read_slave_data(uint32_t address, uint32_t length, uint8_t* buffer);
int32_t write_slave_data(uint32_t address, uint32_t length, uint8_t* data);

// Board routines below local identifier 0xC0 (service 0x31): 0 after an
// answer (positive or negative) was built in the packet, else the server
// answers 0x11.
kwp_ret_e start_routine_by_local_identifier_func(s_kwp2000_session* p_session);
