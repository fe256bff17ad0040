// Slave link task "task_spi_comm": detects the slave processor, holds it in
// reset while the link is set up, releases it, and handles every slave
// frame the 1 ms exchange hands over (init frame, block chunks, data
// answers, boot-loader frames); once the slave's identity, processor
// identification and connector table have arrived it stores the connector
// tables, configures the slave's contacts and reports the link ready to the
// bridge (callback_spi_ready). Every 10 ms it re-requests the PWM and
// frequency configurations while the slave reports other sets.
//
// Guard: the receive interrupt hands one frame at a time through
// task_2_slave_active (the exchange starts no frame while it is set) and
// event 0x40; request bits are set with the link's atomic spi_request.
#include <string.h>

#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "connector.h"
#include "crc_unit.h"
#include "interrupts.h"
#include "board_hooks.h"
#include "memory_map_board.h"
#include "parameter_block.h"
#include "ser_flash.h"
#include "slave_fw.h"
#include "slave_io.h"
#include "spi.h"
#include "spi_comm_master.h"
#include "spi_comm_task.h"
#include "stm32f427.h"
#include "time_base.h"
#include "watchdog.h"

slave_init_data_t slave_init_info;
uint32_t actual_pwm_init[2], actual_freq_init[2];
uint16_t actual_timer_init;
uint8_t actual_i2c_on_slave[3], actual_can_on_slave[3], actual_lin_on_slave[3];
uint8_t slave_proc_id[12];
uint8_t pwm_channel_slave[56];
uint32_t vsense_calibration;
uint8_t calibration_wait_state;

namespace {

constexpr uint16_t kTimerEvent = 0x01, kFrameEvent = 0x40;
constexpr uint8_t kPinReady = 4;
constexpr uint8_t kDetectPasses = 15; // unchanged evaluations before SLAVE_TIMEOUT
constexpr uint32_t kCalibrationLastByte = 0x503;
constexpr uint8_t kDownloadSession = 4;

uint8_t struct_version_error; // bit per slave: wrong structure version seen (bit 4: twice)
uint8_t assembly_ok;
uint8_t detect_passes;

void ready_line_pull(uint32_t pull) {
  GPIOI->MODER = GPIOI->MODER & ~(3u << (2 * kPinReady));
  GPIOI->PUPDR = (GPIOI->PUPDR & ~(3u << (2 * kPinReady))) | (pull << (2 * kPinReady));
}

uint8_t ready_level() { return uint8_t((GPIOI->IDR >> kPinReady) & 1u); }

uint8_t slave_avail() { return project_data_lib_u.slave_avail; }

// Bytes of a chunk copied into its block when they differ: true on a change.
bool copy_chunk(uint8_t* block, uint32_t block_size, uint32_t pos, const uint8_t* data, uint32_t size) {
  if (pos >= block_size) return false;
  if (pos + size > block_size) size = block_size - pos;
  if (memcmp(block + pos, data, size) == 0) return false;
  memcpy(block + pos, data, size);
  return true;
}

// The connector tables of master and slave against their stored CRCs; on
// a change (outside a download session) the serial flash copy is rewritten.
void store_connector_tables() {
  uint32_t crc[2] = {0, 0};
  for (uint8_t p = 0; p < 2; ++p) calc_crc32_record(io_config_t[p], IO_CONFIG_TABLE_BYTES / 4u, &crc[p]);
  if (crc[0] == io_config_t_crc[0] && crc[1] == io_config_t_crc[1]) return;
  if (bs_get_diagnostic_session_state() == kDownloadSession) return;
  uint32_t stored[2] = {0, 0};
  bool same = read_ser_flash(SF_IO_CONFIG_CRC_MASTER, sizeof stored, reinterpret_cast<uint8_t*>(stored)) == 0 &&
              stored[0] == crc[0] && stored[1] == crc[1];
  uint8_t piece[60]; // the task's stack is small: compared piece by piece
  for (uint32_t off = 0; off < 2u * IO_CONFIG_TABLE_BYTES && same; off += sizeof piece)
    same = read_ser_flash(SF_IO_CONFIG_MASTER + off, sizeof piece, piece) == 0 &&
           memcmp(piece, reinterpret_cast<const uint8_t*>(io_config_t) + off, sizeof piece) == 0;
  if (!same) {
    modify_ser_flash_safe(SF_IO_CONFIG_MASTER, 2u * IO_CONFIG_TABLE_BYTES, reinterpret_cast<uint8_t*>(io_config_t));
    modify_ser_flash_safe(SF_IO_CONFIG_CRC_MASTER, sizeof crc, reinterpret_cast<uint8_t*>(crc));
  }
  io_config_t_crc[0] = crc[0];
  io_config_t_crc[1] = crc[1];
}

void evaluate_startup() {
  const uint8_t avail = slave_avail();
  if ((assembled_slaves & avail) != avail) return;
  const uint8_t arrived = uint8_t((message_id_ok & 1u) & ((message_id_ok >> 4) & 1u) & conn_data_transfere);
  if (arrived == avail) {
    store_connector_tables();
    configure_slave(1);
    sign_for_application = avail;
    detect_slave = 0;
    detect_passes = 0;
    callback_spi_ready(struct_version_error ? LIB_SLAVE_DIFF : START);
    return;
  }
  const uint8_t x = uint8_t((message_id_ok & (message_id_ok >> 4) & 1u) ^ conn_data_transfere) & 0x0Fu;
  if (x != (detect_slave & 0x0Fu)) {
    detect_slave = x;
    detect_passes = 0;
    if (x == avail) callback_spi_ready(struct_version_error ? LIB_SLAVE_DIFF : START);
    return;
  }
  if ((installed_slave_fw[0] >> 24) == 0) callback_spi_ready(STOP);
  if (++detect_passes >= kDetectPasses) {
    detect_passes = 0;
    callback_spi_ready(SLAVE_TIMEOUT);
  }
}

// A (re)started slave knows nothing of the master's configuration: every
// configuration frame is requested again.
void request_configuration() {
  spi_request(SPI_IO_INIT_BIT);
  if (target_timer_init_data.timer_init || slave_timer_init_new) spi_request(SPI_TIMER_INIT_BIT);
  if (target_freq_init_data.freq_init[0] | target_freq_init_data.freq_init[1]) spi_request(SPI_FREQ_INIT_BIT);
  if (target_pwm_init_data.pwm_init[0] | target_pwm_init_data.pwm_init[1]) spi_request(SPI_PWM_INIT_BIT);
  if (target_dc_init_data.dc_init[0] | target_dc_init_data.dc_init[1]) spi_request(SPI_DC_INIT_BIT);
}

void handle_init_frame(const slave_init_data_t& f) {
  const uint8_t version = f.version_comumunication_structs;
  if (version <= 2) return;
  spi_communication_typ = version;
  slave_download_during_start = uint8_t(slave_download_during_start & ~1u);
  if (version != SPI_STRUCT_VERSION) {
    if (!(struct_version_error & 1u))
      write_error_array(446, 1u << 24 | 0x060000u | uint32_t(version) << 8 | 0xF0u);
    else
      sign_for_application = uint8_t(sign_for_application & ~1u);
    struct_version_error = uint8_t(struct_version_error | 1u);
  }
  uint16_t flash = uint16_t(f.flash_size_slave | (f.slave_in_debugmode & 0xFEu) << 7);
  const uint16_t boot = f.bootloader_size_slave;
  if (flash <= boot) flash = 128;
  slave_iap_flash_size_kb[0] = flash;
  slave_iap_boot_size_kb[0] = boot;
  installed_slave_fw[0] = f.sw_version_slave;
  actual_i2c_on_slave[0] = f.i2c_pe_slave;
  actual_can_on_slave[0] = f.can_slave;
  actual_lin_on_slave[0] = f.lin_slave;
  actual_timer_init = f.timer_mask;
  actual_pwm_init[0] = f.pwm_mask[0];
  actual_pwm_init[1] = f.pwm_mask[1];
  actual_freq_init[0] = f.freq_mask[0];
  actual_freq_init[1] = f.freq_mask[1];
  target_freq_init_data.freq_init[0] &= ~f.freq_init_error_mask[0];
  target_freq_init_data.freq_init[1] &= ~f.freq_init_error_mask[1];
  slave_init_info = f;
  message_id_ok = uint8_t(message_id_ok | 1u);
  slave_debug_active = f.slave_in_debugmode & 1u;
  load_mux_channel(f.slave_mux_channel);
  request_configuration();
}

// The slave's part of the assembly block (its column of assemb_io, 42
// words) with its CRC-32 in the 4 bytes after the data.
void handle_assembly_chunk(const slave_packet_data_t& p, uint16_t size) {
  if (size == 88) size = 84;
  if (size != 84 || p.pos != 0) return;
  uint32_t words[21]; // the chunk's data lie at an odd half-word: copied for the word-wise CRC
  uint32_t crc = 0, sent = 0;
  memcpy(words, p.data, sizeof words);
  memcpy(&sent, p.data + 84, 4);
  if (calc_crc32_record(words, 21, &crc) != 0) return;
  if (crc != sent) {
    write_error_array(449, 1u << 8 | 0xD1u);
    return;
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
  for (uint32_t c = 0; c < 42; ++c) assemb_data_u.assemb_io[c][1] = uint16_t(bytes[2 * c] | bytes[2 * c + 1] << 8);
  assembly_ok = uint8_t(assembly_ok | 1u);
  if ((assembly_ok & slave_avail()) != slave_avail()) return;
  uint32_t block_crc = 0;
  calc_crc32_record(reinterpret_cast<const uint8_t*>(&assemb_data_u) + 8, (sizeof assemb_data_u - 8u) / 4u, &block_crc);
  if (block_crc != assemb_data_u.head.para_cs) {
    assemb_data_u.head.para_cs = block_crc;
    if (bs_get_diagnostic_session_state() != kDownloadSession) set_non_valid_parameter_data(PARA_TYPE_ASSEMBLE, 1);
  }
}

void handle_chunk(const slave_packet_data_t& p) {
  const uint8_t kind = uint8_t(p.data_type & 0xFFu);
  uint16_t size = p.size > SPI_CONN_CHUNK ? uint16_t(SPI_CONN_CHUNK) : p.size;
  switch (kind) {
  case IO_DATA_TYPE:
    copy_chunk(reinterpret_cast<uint8_t*>(io_config_t[1]), IO_CONFIG_TABLE_BYTES, p.pos, p.data, size);
    if (uint32_t(p.pos) + size >= IO_CONFIG_TABLE_BYTES) message_id_ok = uint8_t(message_id_ok | 0x10u);
    break;
  case CALIBRATION_DATA_TYPE: {
    const uint32_t field = get_adr_calib_sich_slave(1);
    if (field) copy_chunk(reinterpret_cast<uint8_t*>(uintptr_t(field)), SLAVE_CALIBRATION_BYTES, p.pos, p.data, size);
    if (uint32_t(p.pos) + size > kCalibrationLastByte) calibration_wait_state = 0;
    break;
  }
  case PROC_ID_DATA_TYPE:
    copy_chunk(slave_proc_id, sizeof slave_proc_id, p.pos, p.data, size);
    conn_data_transfere = uint8_t(conn_data_transfere | 1u);
    break;
  case PWM_IO_CONNECTION:
    copy_chunk(pwm_channel_slave, sizeof pwm_channel_slave, p.pos, p.data, size);
    break;
  case ASSEMBLE_DATA_TYPE:
    handle_assembly_chunk(p, size);
    break;
  default:
    break;
  }
  evaluate_startup();
}

// A calibration step's result: the reference measurement, or the
// {gain, offset} of a contact's configuration into the slave's table.
void handle_calibration(const io_calibrate_t& c) {
  if (c.reference_no == 1) {
    vsense_calibration = c.vsense1;
    calibration_wait_state = 2;
    return;
  }
  vsense_calibration = c.vsense2;
  if (c.connect < CONTACT_COUNT && c.type < 15) {
    // The universal channel's entry for that configuration, else the
    // entry of the contact's analog channel.
    const uint16_t uni = io_config_t[1][c.connect][14];
    const uint32_t index = (uni <= 10 && c.type < 4) ? 32u + uni * 4u + c.type : io_config_t[1][c.connect][3] & 0xFFu;
    if (index < 76) {
      auto* table = reinterpret_cast<uint16_t*>(uintptr_t(CALIBRATION_FIELD_SLAVE_ADDR));
      table[2 * index] = c.koef_M;
      table[2 * index + 1] = c.koef_b;
    } else {
      write_error_array(453, index << 16 | 0u << 8 | 0x3Cu);
    }
  }
  calibration_wait_state = 0;
}

void handle_data_answer(const spi_target_download_t& a) {
  t_dl_b.blocksize = a.blocksize;
  t_dl_b.cmdtype = a.cmdtype;
  t_dl_b.target_address = a.target_address; // tells whose request this answers
  const uint8_t n = a.blocksize <= sizeof a.blockdata ? a.blocksize : uint8_t(sizeof a.blockdata);
  if (!(spi_receive_mask & (1u << SPI_DATA_ANSWER_BIT))) {
    t_dl_b.number_of_blocks = 1;
    memcpy(t_dl_b.blockdata, a.blockdata, n);
    return;
  }
  uint8_t* dest = get_target_address(0);
  if (dest) memcpy(dest, a.blockdata, n);
  write_error_array(433, 0);
  __atomic_fetch_and(&spi_receive_mask, ~(1u << SPI_DATA_ANSWER_BIT), __ATOMIC_SEQ_CST);
}

void handle_boot_frame(const spi_slave_data_u& f) {
  const spi_target_download_t& d = f.slave_download;
  if (spi_communication_typ == 0 && installed_slave_fw[0] == SLAVE_BOOT_VERSION) {
    slave_iap_flash_size_kb[0] = 256;
    slave_iap_boot_size_kb[0] = 32;
  } else if (d.cmdtype < 3) {
    if (d.cmdtype == 1 || d.cmdtype == 2) spi_communication_typ = d.cmdtype;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&f);
    slave_iap_flash_size_kb[0] = uint16_t(d.blocksize | (raw[23] & 0xF0u) << 4);
    slave_iap_boot_size_kb[0] = raw[22];
    installed_slave_fw[0] = d.target_address;
  }
  // The application's answer to a version request is not a slave waiting
  // in its boot loader: no download for it.
  const bool version_answer = slave_version_asked && d.target_address != SLAVE_BOOT_VERSION;
  slave_version_asked = 0;
  if (version_answer) return;
  up_slave_download_direct(0);
  slave_download_during_start = uint8_t(slave_download_during_start | 1u);
}

void handle_frame() {
  const spi_slave_data_u& f = spi_rx_buffer[slave_buf & 1u];
  switch (f.slave_data_t.head.frametype) {
  case SPI_EMPTY_FRAME:
    if (f.slave_data_t.head.counter == 0)
      callback_spi_ready(SLAVEBOOT);
    else
      ++errorcounter;
    break;
  case SPI_SLAVE_IO_INIT:
    handle_init_frame(f.slave_init);
    break;
  case SPI_CONFIGFRAME_CONN:
    handle_chunk(f.slave_packet_data);
    break;
  case SPI_CALIBRATE_REQUEST:
    handle_calibration(f.slave_calibrate);
    break;
  case SPI_DATA_TRANSFERE:
    handle_data_answer(f.slave_download);
    break;
  case SPI_DOWNLOAD:
    handle_boot_frame(f);
    break;
  case SPI_RESET_TEST:
    break;
  default:
    ++errorcounter;
    break;
  }
  task_2_slave_active = 0;
}

void every_10ms() {
  if (target_pwm_init_data.pwm_init[0] != actual_pwm_init[0] ||
      target_pwm_init_data.pwm_init[1] != actual_pwm_init[1]) {
    ++spi_tx_buffer.master_data_t.pwm_changed;
    spi_request(SPI_PWM_INIT_BIT);
  }
  if (target_freq_init_data.freq_init[0] != actual_freq_init[0] ||
      target_freq_init_data.freq_init[1] != actual_freq_init[1]) {
    spi_request(SPI_TIMER_INIT_BIT);
    spi_request(SPI_FREQ_INIT_BIT);
  }
}

} // namespace

uint8_t reset_state_off_slave_ok(void) {
  const uint8_t avail = slave_avail() ? 1u : 0u;
  uint8_t up = 0, down = 0;
  for (int pass = 0; pass < 5; ++pass) {
    ready_line_pull(1);
    for (int i = 0; i < 50 && ready_level() != avail; ++i) {
    }
    up = ready_level();
    ready_line_pull(2);
    for (int i = 0; i < 50 && uint8_t(!ready_level()) != avail; ++i) {
    }
    down = ready_level();
  }
  return (up == 1 && down == 0) ? 1u : 0u;
}

void spi_irq_2_input(void) { ready_line_pull(2); }
void spi_irq_2_testinput(void) { ready_line_pull(1); }

int init_spi_comm(void) {
  RCC->AHB1ENR |= 0x7FFu; // every GPIO port
  ready_line_pull(2);
  GPIOI->BSRR = 1u << 0; // chip select high
  GPIOI->MODER = (GPIOI->MODER & ~3u) | GPIO_MODE_OUTPUT;
  int result = init_spi(SPI_CHANNEL_LINK, 1);
  deactivate_slaves(); // slave held in reset
  GPIOG->MODER = (GPIOG->MODER & ~(3u << 22)) | GPIO_MODE_OUTPUT << 22;
  result |= config_external_interrupt(0x85, 1); // PI5, rising edge
  result |= init_interrupt(23, 5, 0, 1);
  if (!((GPIOI->IDR >> 5) & 1u)) EXTI->SWIER = 1u << 5;
  return result;
}

void modify_slave_spi_timeout(uint32_t master_wd_time) {
  if (master_debug_active)
    slave_timeout = 0xFFFE;
  else
    slave_timeout = master_wd_time > 50 ? uint16_t(master_wd_time > 0xFFFE ? 0xFFFE : master_wd_time) : 0;
  spi_request(SPI_IO_INIT_BIT);
  if (cmx_flag1 & 0x80u) // the kernel runs
    K_Task_Wait(5);
  else
    for (uint32_t i = 0; i < 50000; ++i) __NOP();
}

int32_t get_slave_parameter(uint8_t slave, uint16_t parametertype, uint8_t* destination) {
  if (slave != 1) return -1;
  if (spi_com_mask & (1u << SPI_DATA_TRANSFERE_BIT)) return -1;
  slave_packet_data_t& p = spi_tx_conn.master_packet_data;
  p.head.frametype = SPI_DATA_TRANSFERE;
  p.pos = 0;
  p.size = 4;
  p.data_type = parametertype;
  const uint32_t address = uint32_t(uintptr_t(destination));
  for (int i = 0; i < 4; ++i) p.data[i] = uint8_t(address >> (8 * i)); // the address bytewise, low byte first
  store_target_address(0, destination);
  __atomic_fetch_or(&spi_receive_mask, 1u << SPI_DATA_ANSWER_BIT, __ATOMIC_SEQ_CST);
  spi_request(SPI_DATA_TRANSFERE_BIT);
  return 0;
}

void task_spi_comm(void) {
  message_id_ok = 0;
  slave_timeout = check_debug_active() ? 0xFFFE : 50;
  uint8_t avail = slave_avail();
  assembled_slaves = reset_state_off_slave_ok();
  master_debug_active = check_debug_active();
  if (avail != 0xFF && avail != assembled_slaves)
    write_error_array(439, uint32_t(avail) << 24 | uint32_t(assembled_slaves) << 16 | uint32_t(avail) << 8 | 0xF9u);
  clear_slave_adc();
  const int result = init_spi_comm();
  if (result == 0) {
    slave_buf = 0;
    installed_slave_fw[0] = SLAVE_BOOT_VERSION;
    init_error_sync(0);
    if (avail == 0xFF) {
      avail = assembled_slaves;
      project_data_lib_u.slave_avail = avail;
    }
    write_error_array(440,
                      avail == assembled_slaves ? 0u : uint32_t(assembled_slaves) << 16 | uint32_t(avail) << 8 | 0x2Eu);
    read_spi_fw_vers_slave(1);
    starttime_slaves = time_ms();
    if (assembled_slaves) activate_slaves();
  }
  write_error_array(441, uint32_t(result));
  // Without a slave processor there is nothing to wait for (a missing one
  // is reported above).
  if (assembled_slaves == 0) callback_spi_ready(START);
  for (;;) {
    const uint16_t ev = K_Event_Wait(kTimerEvent | kFrameEvent, 0, K_EVENT_CLEAR_MATCH);
    if (ev & kFrameEvent) handle_frame();
    if (ev & kTimerEvent) every_10ms();
  }
}
