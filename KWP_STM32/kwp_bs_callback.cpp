// Board hooks of the KWP2000 stack: frames to the CAN driver, the status LED,
// sleeping in the KWP task, the random-number generator (its values mixed
// with this start's seed key), the device's security-access secrets, the task watchdog of the KWP task, the board's
// diagnostic session state, the memory access of the file service with its
// address authorization, the module identification record, the resets, the
// parameter-block files (kwp_bs_param_files.cpp) and the board's execute
// commands (slave firmware and parameter downloads, version comparison).
// The routines are in kwp_bs_routines.cpp.
// Runs in the KWP task (bs_send_can also in the bridge task, which only
// queues into the driver's interrupt-safe transmit ring; the random values
// also in the diagnostic and measurement tasks, under the kernel's task
// lock; the seed key is set by the bridge task at start, before any draw).
#include "kwp_bs_callback.h"

#include <string.h>

#include "backup_reg.h"
#include "cmx_kernel.h"
#include "device_secret.h"
#include "digital_io.h"
#include "fram.h"
#include "iflash.h"
#include "kwp_app_callback.h"
#include "board_devices.h"
#include "kwp_bs_param_files.h"
#include "kwp_bs_routines.h"
#include "kwp_server.h"
#include "memory_map_board.h"
#include "parameter_block.h"
#include "resets.h"
#include "ser_flash.h"
#include "stm32f4/rng.h"
#include "stm32f427.h"
#include "time_base.h"
#include "watchdog.h"

uint8_t kwp_bs_diagnostic_session;
uint16_t kwp_task_watchdog_number;
uint32_t kwp_task_watchdog_time_last_trigger;

namespace {

constexpr uint16_t kKwpTaskWatchdogMs = 10000;
constexpr uint32_t kKwpTaskTriggerMs = 500;
constexpr uint32_t kRandomPolls = 100;
const uint32_t kProtectedStart = BOOTLOADER_ADDR; // boot loader and parameter sector
const uint32_t kProtectedEnd = APP_IMAGE_ADDR;
constexpr uint32_t kFramAddress = 0xFF000000u;
constexpr uint32_t kSlaveAddress = 0xF0000000u;
constexpr uint32_t kSeedWords = 4;
constexpr uint32_t kSeedLabel = 0x44454553u; // "SEED"

uint32_t g_seed_key[DEVICE_KEY_WORDS]; // this start's, set by the runtime at its start
uint32_t g_draws;                      // values drawn since the start

} // namespace

kwp_ret_e bs_send_can(uint8_t channel, CANMsg* frame) {
  return frame && send_can(channel, frame) == RETURN_CAN_OK ? KWP_OK : KWP_ERROR;
}

int32_t bs_can_tx_pending(uint8_t channel) { return send_can_pending(channel); }

void bs_toggle_led(void) { invers_led(0); }

void bs_sleep(uint32_t ms) {
  if (ms) K_Task_Wait(uint16_t(ms > 0xFFFFu ? 0xFFFFu : ms));
}

void bs_get_application_id(uint8_t* application_id) {
  if (!application_id) return;
  const uint8_t aid = get_can_aid();
  *application_id = aid >= 1 && aid <= 253 ? aid : get_can_id();
}

void bs_init_random(void) {
  RCC->AHB2ENR |= RCC_AHB2ENR_RNGEN;
  RNG->CR |= RNG_CR_RNGEN;
}

// A generator that gives the same sequence at every start (the simulated
// one does) must not give the same seeds: each value is the keyed hash of
// the generator's word, the number of draws and the time under this
// start's seed key (kept in g_seed_key).
uint32_t bs_get_random_val_32(void) {
  K_Task_Lock(); // the generator and the count are shared by the tasks that draw
  for (uint32_t i = 0; i < kRandomPolls && !(RNG->SR & RNG_SR_DRDY); ++i) {
  }
  const uint32_t words[kSeedWords] = {RNG->DR, ++g_draws, time_ms(), kSeedLabel};
  K_Task_Unlock();
  uint8_t message[sizeof words];
  for (uint32_t i = 0; i < sizeof message; ++i) message[i] = uint8_t(words[i / 4u] >> (8u * (i % 4u)));
  return uint32_t(device_keyed_hash(g_seed_key, message, sizeof message));
}

void bs_set_seed_key(const uint32_t key[DEVICE_KEY_WORDS]) {
  if (key) memcpy(g_seed_key, key, sizeof g_seed_key);
}

const void* bs_seed_key_memory(uint32_t* size) {
  if (size) *size = sizeof g_seed_key;
  return g_seed_key;
}

// The device's secrets: each level's base secret (the stored setting, else
// the default) derived under the device secret by the keyed function with
// the level as its label, so that one level's secret tells nothing of
// another's (device_secret.h). A device without a secret of its own keeps
// the base secrets.
kwp_ret_e bs_get_security_access_settings(uint32_t level_secret[4]) {
  if (!level_secret || !device_secret_present()) return KWP_ERROR;
  static const uint8_t kLevels[4] = {ACCESS_MODE_1, ACCESS_MODE_3, ACCESS_MODE_5, ACCESS_MODE_7};
  for (uint32_t i = 0; i < 4; ++i)
    level_secret[i] = device_secret_derive(DEVICE_LABEL_KWP_LEVEL(kLevels[i]), kwp_sa_base_settings.level_secret[i]);
  return KWP_OK;
}

void bs_info_kwp_task_ready(void) {
  const uint16_t n = append_task2watchdog(0, kKwpTaskWatchdogMs);
  kwp_task_watchdog_number = n < 256 ? get_task_number_from_watchdog(n) : n;
  kwp_task_watchdog_time_last_trigger = time_ms();
}

void bs_info_kwp_task_timer_event(void) {
  const uint32_t now = time_ms();
  if (now - kwp_task_watchdog_time_last_trigger < kKwpTaskTriggerMs) return;
  trigger_task_in_watchdog(kwp_task_watchdog_number);
  kwp_task_watchdog_time_last_trigger = now;
}

void bs_info_kwp_data_error(uint16_t, uint32_t) {}
void bs_info_kwp_address_mapping(const s_kwp2000_session*) {}

uint8_t bs_get_number_of_subbuses(void) {
  const uint8_t app = app_get_number_of_subbuses(), board = can_subbusses();
  return app < board ? app : board;
}

kwp_ret_e bs_check_address_authorization(const s_kwp2000_session* s, uint32_t address, uint32_t length) {
  const uint64_t end = uint64_t(address) + (length ? length : 1u);
  const bool protected_range = address < kProtectedEnd && end > kProtectedStart;
  return protected_range ? kwp_server_check_access_conditions(s, ACCESS_MODE_5, END_OF_LINE_SYSTEM_SUPPLIER_MODE)
                         : bs_check_read_authorization(s, address, length);
}

kwp_ret_e bs_check_erase_authorization(const s_kwp2000_session* s, uint32_t address) {
  uint32_t start = address, length = 1;
  if (address >= SER_FLASH_BASE && address < SER_FLASH_END) {
    start = address & ~(SER_FLASH_SECTOR - 1u);
    length = SER_FLASH_SECTOR;
  } else if (address >= FLASH_BASE_ADDR && address < kSlaveAddress) {
    const int32_t sector = iflash_sector_of(address - FLASH_BASE_ADDR);
    if (sector >= 0) {
      start = FLASH_BASE_ADDR;
      for (int32_t i = 0; i < sector; ++i) start += iflash_sector_size(i);
      length = iflash_sector_size(sector);
    }
  }
  return bs_check_address_authorization(s, start, length ? length : 1u);
}

kwp_ret_e bs_check_read_authorization(const s_kwp2000_session* s, uint32_t address, uint32_t length) {
  const bool secret = kwp_bs::range_holds_secret(address, length);
  return secret ? kwp_server_check_access_conditions(s, ACCESS_MODE_5, END_OF_LINE_SYSTEM_SUPPLIER_MODE)
                : kwp_server_check_access_conditions(s, ACCESS_MODE_3, ECU_PROGRAMMING_MODE);
}

kwp_ret_e bs_get_module_info(uint8_t* buffer) {
  return serial_struct_get_value(man_data_get_serial_addr(), MANUFACT_WHOLE_SERIAL_STRUCT, buffer,
                                 sizeof(VIN_struct)) == 0
             ? KWP_OK
             : KWP_ERROR;
}

kwp_ret_e bs_set_module_info(const uint8_t* data, uint32_t length) {
  if (!data || length == 0 || length > sizeof(VIN_struct)) return KWP_ERROR;
  uint8_t record[sizeof(VIN_struct)];
  memcpy(record, &manufacturerdata.data, sizeof record);
  memcpy(record, data, length);
  if (serial_struct_set_value(man_data_get_serial_addr(), MANUFACT_WHOLE_SERIAL_STRUCT, record, sizeof record) != 0)
    return KWP_ERROR;
  return write_parameterblock() == 0 ? KWP_OK : KWP_ERROR;
}

void bs_prepare_start_diagnostic_session(const s_kwp2000_session* s) {
  if (!s) return;
  switch (s->dcm) {
  case DEFAULT_MODE:
    kwp_bs_diagnostic_session = KWP_BS_DEFAULT;
    break;
  case END_OF_LINE_SYSTEM_SUPPLIER_MODE:
    kwp_bs_diagnostic_session = KWP_BS_EOL;
    break;
  case ECU_PROGRAMMING_MODE:
    kwp_bs_diagnostic_session = KWP_BS_PROGRAMMING;
    break;
  case ECU_DEVELOPMENT_MODE:
    kwp_bs_diagnostic_session = KWP_BS_DOWNLOAD;
    break;
  case VEHICLE_MANUFACTURER_MODE_1:
    kwp_bs_diagnostic_session = KWP_BS_VEH_MANUFACTURER_MODE_1;
    break;
  case RUNTIME_DIAGNOSTIC_MODE:
    kwp_bs_diagnostic_session = KWP_BS_RUNTIME_DIAGNOSTIC;
    break;
  default:
    break;
  }
}

void bs_prepare_stop_diagnostic_session(const s_kwp2000_session*) {
  kwp_bs_diagnostic_session = KWP_BS_STOPPED;
  abandon_parameter_block();
}
uint8_t bs_get_diagnostic_session_state(void) { return kwp_bs_diagnostic_session; }

kwp_ret_e bs_prepare_firmware_update(uint8_t) {
  const int32_t flags = read_backup_register(BKP_OFFSET_BOOT_FLAGS);
  return write_backup_register(BKP_OFFSET_BOOT_FLAGS, uint32_t(flags) | 1u) < 0 ? KWP_ERROR : KWP_OK;
}

void bs_prepare_shutdown(void) { prepare_shutdown_func(); }
void bs_start_bootloader(void) { switch2boot(); }
void bs_execute_softreset(void) { softreset_func(); }

kwp_ret_e bs_erase_flash(uint32_t address) {
  if (address >= kSlaveAddress) return erase_slave_data(address, 1) == 0 ? KWP_OK : KWP_ERROR;
  return erase_flash(address, 1) == 0 ? KWP_OK : KWP_ERROR;
}

kwp_ret_e bs_read_flash(uint32_t address, uint8_t* buffer, uint32_t length) {
  int32_t r;
  if (address >= kFramAddress)
    r = read_ser_fram(address, length, buffer);
  else if (address < kSlaveAddress)
    r = read_flash(address, length, buffer);
  else
    r = read_slave_data(address, length, buffer);
  return r == 0 ? KWP_OK : KWP_ERROR;
}

kwp_ret_e bs_write_flash(uint32_t address, const uint8_t* data, uint32_t length) {
  uint8_t* d = const_cast<uint8_t*>(data);
  int32_t r;
  if (address >= kFramAddress)
    r = write_ser_fram(address, length, d);
  else if (address >= kSlaveAddress)
    r = write_slave_data(address, length, d);
  else
    r = write_flash(address, length, d);
  return r == 0 ? KWP_OK : KWP_ERROR;
}

kwp_ret_e bs_process_f_open(uint8_t len, const uint8_t* name, uint8_t* p_session_id) {
  return open_parameter_block(len, name, p_session_id);
}
kwp_ret_e bs_process_f_read(uint8_t id, uint32_t offset, uint8_t* buf, uint32_t size) {
  return read_parameter_block(id, offset, buf, size);
}
kwp_ret_e bs_process_f_write(uint8_t id, uint32_t offset, const uint8_t* data, uint32_t size) {
  return write_parameter_block(id, offset, data, size);
}
kwp_ret_e bs_process_f_close(uint8_t id) { return close_parameter_block(id); }
void bs_process_f_abandon(void) { abandon_parameter_block(); }
kwp_ret_e bs_process_f_seek(uint8_t, uint32_t) { return KWP_OK; }
kwp_ret_e bs_process_f_delete(uint8_t, const uint8_t*) { return KWP_ERROR; }
kwp_ret_e bs_process_f_get_file_length(uint8_t, const uint8_t*, uint32_t*) { return KWP_ERROR; }
kwp_ret_e bs_allow_start_tp_rsp(void) { return (read_backup_register(BKP_OFFSET_BOOT_FLAGS) & 2) ? KWP_ERROR : KWP_OK; }

// ---------------------------------------------------------------- board commands
namespace {

constexpr uint32_t kSlaveFwImage[3] = {0x0C018000u, 0x0C038000u, 0x0C058000u};
constexpr uint32_t kSlaveFwSize = 0x18000u;
constexpr uint32_t kSlaveParamImage[3] = {0x0C014000u, 0x0C054000u, 0x0C054000u};
constexpr uint32_t kSlaveParamSize = 0x4000u;
constexpr uint32_t kSlaveFlash = 0x08000000u;
constexpr uint32_t kSlaveParamFlash = 0x08004000u;

// Slave 1..3 of a one-letter parameter ("A"/"a" .. "C"/"c"), 0 for others.
uint8_t slave_letter(uint8_t len, const uint8_t* param) {
  if (len != 1 || !param) return 0;
  const uint8_t c = uint8_t(param[0] | 0x20u);
  return c >= 'a' && c <= 'c' ? uint8_t(c - 'a' + 1) : 0;
}

} // namespace

kwp_ret_e bs_process_execute(s_kwp2000_session* s, uint8_t name_length, const uint8_t* name, uint8_t param_length,
                             const uint8_t* param) {
  const uint8_t slave = slave_letter(param_length, param);
  if (!s || !name || !slave) return KWP_ERROR;
  if (kwp_file_name_equals(name, name_length, "dl"))
    return download_slave_fw(slave, 0, kSlaveFwImage[slave - 1], kSlaveFwSize, kSlaveFlash) == 0 ? KWP_OK : KWP_ERROR;
  if (kwp_file_name_equals(name, name_length, "pdl"))
    return download_slave_fw(slave, 0, kSlaveParamImage[slave - 1], kSlaveParamSize, kSlaveParamFlash) == 0 ? KWP_OK
                                                                                                            : KWP_ERROR;
  if (kwp_file_name_equals(name, name_length, "cv")) {
    if (cmp_version_number(slave) >= 0) s->packet.data[2] = 4;
    return KWP_OK;
  }
  return KWP_ERROR;
}
