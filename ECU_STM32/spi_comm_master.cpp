// Master side of the master/slave SPI link (SPI2, DMA1 streams 3/4): the
// 1 ms exchange started from the system tick, the receive interrupt that
// ends it, the CRC-error repeat handshake on the error-sync line (PI5), the
// ready line (PI4), chip select (PI0) and slave run line (PG11), and the
// link's error codes (432, 434, 437, 462, the slave's own codes).
//
// Guards: the tick and the receive interrupt run at interrupt level and do
// not pre-empt each other's frame work (the busy bit lets one transfer be in
// flight); the link task gets a received frame through task_2_slave_active
// (set here, cleared by the task) and event 0x40 through the kernel's
// interrupt pipe. Request bits of spi_com_mask / spi_receive_mask are
// changed with single-bit atomic stores (spi_request, spi_request_clear)
// so tasks may request frames while the tick runs.
#include "spi_comm_master.h"

#include <string.h>

#include "adc.h"
#include "board_callbacks.h"
#include "can_driver.h"
#include "cmx_kernel.h"
#include "cmx_tasks.h"
#include "distance_control.h"
#include "iflash.h"
#include "interrupts.h"
#include "parameter_block.h"
#include "slave_fw.h"
#include "slave_io.h"
#include "spi.h"
#include "stm32f4/spi.h"
#include "stm32f427.h"
#include "time_base.h"
#include "watchdog.h"

volatile uint32_t spi_com_mask;
volatile uint32_t spi_receive_mask;
spi_slave_data_u spi_rx_buffer[2];
volatile uint8_t slave_buf;
spi_master_data_u spi_tx_buffer;
spi_master_data_u spi_tx_conn;
// The frame-sized copy a shorter configuration record goes out from.
static spi_master_data_u spi_tx_config;
spi_target_download_t t_dl_b;
master_init_data_t target_io_init_data;
timer_init_data_t target_timer_init_data;
pwm_init_data_t target_pwm_init_data;
freq_init_data_t target_freq_init_data;
dc_init_data_t target_dc_init_data;
spi_phaseshift_timer_t slave_phaseshift_timer;
uint16_t slave_timer_init_new;
uint32_t sent_timer_res[14];

uint8_t acs;
uint8_t assembled_slaves;
uint8_t slave_not_connected = 0x07u;
volatile uint8_t message_id_ok;
volatile uint8_t conn_data_transfere;
volatile uint8_t sign_for_application;
volatile uint8_t slave_download_during_start;
volatile uint8_t task_2_slave_active;
uint8_t detect_slave;
uint8_t master_debug_active;
uint8_t slave_debug_active;
uint16_t slave_timeout = 50;
uint8_t spi_communication_typ;
uint32_t starttime_slaves = 0xFFFFFFFFu; // no exchange before the link task released the slave
uint32_t installed_slave_fw[2] = {SLAVE_BOOT_VERSION, SLAVE_BOOT_VERSION};
uint16_t slave_iap_flash_size_kb[3];
uint16_t slave_iap_boot_size_kb[3];
uint8_t global_timer_filter;
uint8_t can_number_on_slave[3] = {0, 0x80, 0x80};
const uint8_t CAN_CONNECT[2] = {0x10, 0x01};

uint16_t errorcounter;
uint32_t errorcounter_spicrc_slave;
uint32_t spi_message_counter_slave;
uint32_t spi_message_errorstatus;
volatile uint8_t test_int;
uint8_t spi_communication_follow_error;
uint32_t com_busy_error_count;
spi_error_sync_t spi_error_sync[1] = {{8, 5, 0, nullptr}};

namespace {

constexpr uint8_t kPinCs = 0, kPinReady = 4, kPinSync = 5;
constexpr uint8_t kRunPin = 11; // PG11
constexpr uint16_t kLinkEvent = 0x40;
constexpr uint8_t kFollowErrorLimit = 0x90;
constexpr uint8_t kTestIntLimit = 128;
constexpr uint32_t kBusyReportLimit = 10;

uint8_t canport;              // rotation index over can_number_on_slave
uint8_t slave_can_free;       // free entries of the slave's CAN queue (from its last data frame)
uint8_t slave_lin_free;       // free entries of its LIN queue
uint32_t busy_first_value;    // frame of the first blocked start since the last report
uint32_t busy_reported_value; // value last reported with code 437
uint32_t master_rx_time;      // master's time at the last received frame
uint32_t slave_rx_time;       // that frame's msectime
uint8_t* target_address_store;

inline void mask_set(volatile uint32_t& w, uint32_t bit) { __atomic_fetch_or(&w, 1u << bit, __ATOMIC_SEQ_CST); }
inline void mask_clr(volatile uint32_t& w, uint32_t bit) { __atomic_fetch_and(&w, ~(1u << bit), __ATOMIC_SEQ_CST); }
inline bool mask_get(volatile uint32_t& w, uint32_t bit) { return (w >> bit) & 1u; }

inline void cs_high() { GPIOI->BSRR = 1u << kPinCs; }
inline void cs_low() { GPIOI->BSRR = 1u << (16 + kPinCs); }

spi_slave_data_u& rx_frame() { return spi_rx_buffer[slave_buf & 1u]; }

uint8_t pin_level(GPIO_TypeDef* port, uint8_t pin) { return uint8_t((port->IDR >> pin) & 1u); }

void set_pin_mode(GPIO_TypeDef* port, uint8_t pin, uint32_t mode, uint32_t pull) {
  port->MODER = (port->MODER & ~(3u << (2 * pin))) | (mode << (2 * pin));
  port->PUPDR = (port->PUPDR & ~(3u << (2 * pin))) | (pull << (2 * pin));
}

// A frame that could not start because one is in flight: counted, and the
// first of a run is remembered for code 437.
void count_blocked(uint8_t frametype) {
  if (com_busy_error_count == 0) busy_first_value = frametype | uint32_t(acs + 1u) << 8;
  ++com_busy_error_count;
}

void count_started() {
  if (com_busy_error_count) --com_busy_error_count;
}

void report_busy() {
  if (com_busy_error_count > kBusyReportLimit && busy_first_value != busy_reported_value) {
    busy_reported_value = busy_first_value;
    write_error_array(437, busy_first_value);
  }
}

// Starts one frame when none is in flight and no internal-flash erase
// runs: 0 started, -1 not (a frame in flight counts as blocked).
int32_t send_frame(const void* frame, uint16_t items) {
  if (mask_get(spi_com_mask, SPI_COMM_BUSY)) {
    count_blocked(static_cast<const uint8_t*>(frame)[0]);
    return -1;
  }
  if (is_iap_flash_erasing_active()) return -1;
  mask_set(spi_com_mask, SPI_COMM_BUSY);
  set_dma_active(SPI_LINK_DMA_MARK);
  cs_low();
  auto* f = const_cast<uint16_t*>(static_cast<const uint16_t*>(frame));
  if (send_spi(SPI_CHANNEL_LINK, rx_frame().data_u16, f, items) != 0) {
    mask_clr(spi_com_mask, SPI_COMM_BUSY);
    clear_dma_active(SPI_LINK_DMA_MARK);
    cs_high();
    return -1;
  }
  count_started();
  return 0;
}

void fill_header(SPI_HEAD* h, uint8_t type, bool with_time) {
  h->frametype = type;
  h->counter = spi_tx_buffer.master_data_t.head.counter;
  h->errorcount = errorcounter;
  if (with_time) h->msectime = time_ms();
}

// Timing and counter check of the last received frame against the master.
void check_timing_message_spi_error() {
  const int32_t d = int32_t(master_rx_time - slave_rx_time);
  const bool off = d > MSEC_DIFFERENCE || (d < 0 && -d - 1 > MSEC_DIFFERENCE);
  if (off && time_ms() > STARTTIME && !master_debug_active) ++errorcounter;
  const uint8_t tx = spi_tx_buffer.master_data_t.head.counter;
  const uint8_t rx = spi_rx_buffer[(slave_buf + 1u) & 1u].slave_data_t.head.counter;
  const uint8_t diff = uint8_t(tx - rx), back = uint8_t(rx - tx);
  if (rx != 0 && diff > 5 && back > 5) {
    ++errorcounter;
    spi_tx_buffer.master_data_t.head.counter = rx;
  }
}

// Slot filling of the data frame: CAN frames for the slave while it has
// room, LIN frames (no LIN channel on this board: none queued).
bool take_can(uint8_t slot, uint8_t channel) {
  if (slave_can_free == 0) return false;
  CANMsg msg;
  if (get_next_can_tx_frame_spi(channel, &msg) != 0) return false;
  memcpy(spi_tx_buffer.master_data_t.can_lin_msg[slot], &msg, sizeof msg);
  spi_tx_buffer.master_data_t.can_lin_message = uint8_t(spi_tx_buffer.master_data_t.can_lin_message | (1u << slot));
  --slave_can_free;
  return true;
}

void build_data_frame() {
  spi_master_data_t& m = spi_tx_buffer.master_data_t;
  m.head.frametype = SPI_DATAFRAME;
  uint8_t channel = 0xFF;
  const uint8_t count = can_number_on_slave[0];
  for (uint8_t k = 0; k < 2 && count; ++k) {
    uint8_t idx = uint8_t((canport + k) % (count ? count : 1));
    uint8_t entry = can_number_on_slave[1 + idx];
    if (entry == 0x80) continue;
    channel = uint8_t(CAN2 + idx);
    m.can_receive_free = rx_free_can_buffer(channel);
    m.can_lin_driver = uint8_t((m.can_lin_driver & 0xF0u) | idx);
    if (k == 0 && idx == 1 && m.can_receive_free >= 128) canport = 0;
    break;
  }
  m.lin_receive_free = 0;
  m.can_lin_message = 0;
  if (channel != 0xFF && take_can(0, channel)) {
    take_can(1, channel);
    take_can(2, channel);
    take_can(3, channel);
  }
  transfere_master_adc(&m.head);
  m.timerfilter = global_timer_filter;
  m.head.errorcount = errorcounter;
}

void watchdog_stop_462(uint32_t value) {
  hardware_watchdog_stop();
  write_error_array(462, value);
}

// Serves the first pending request bit with its frame. A frame that could
// not start keeps its request for the next tick (a configuration dropped
// here would never reach the slave).
// A configuration record shorter than a frame goes out from a frame-sized
// copy, padded with zeros: the transfer takes a whole frame and must not
// read past the record.
void serve_request() {
  struct Req {
    uint8_t bit;
    void* frame;
    size_t bytes;
    uint8_t type;
    bool with_time;
  };
  const Req order[] = {
      {SPI_TIMER_INIT_BIT, &target_timer_init_data, sizeof target_timer_init_data, SPI_CONFIGFRAME_TIMER, false},
      {SPI_PHASESHIFT_TIMER_BIT, &slave_phaseshift_timer, sizeof slave_phaseshift_timer, SPI_PHASESHIFT_TIMER, true},
      {SPI_PWM_INIT_BIT, &target_pwm_init_data, sizeof target_pwm_init_data, SPI_CONFIGFRAME_PWM, true},
      {SPI_IO_INIT_BIT, &target_io_init_data, sizeof target_io_init_data, SPI_CONFIGFRAME_IO, true},
      {SPI_FREQ_INIT_BIT, &target_freq_init_data, sizeof target_freq_init_data, SPI_CONFIGFRAME_FREQ, true},
      {SPI_CALIBRATE_BIT, &spi_tx_conn, sizeof spi_tx_conn, SPI_CONFIGFRAME_CONN, true},
      {SPI_DATA_TRANSFERE_BIT, &spi_tx_conn, sizeof spi_tx_conn, SPI_DATA_TRANSFERE, true},
      {SPI_ASSEMBLE_DATA_BIT, &spi_tx_conn, sizeof spi_tx_conn, SPI_CONFIGFRAME_CONN, true},
      {SPI_DC_INIT_BIT, &target_dc_init_data, sizeof target_dc_init_data, SPI_CONFIGFRAME_DC, true},
  };
  for (const Req& r : order) {
    if (!mask_get(spi_com_mask, r.bit)) continue;
    auto* h = static_cast<SPI_HEAD*>(r.frame);
    if (r.bit == SPI_TIMER_INIT_BIT) target_timer_init_data.new_timer = slave_timer_init_new;
    if (r.bit == SPI_IO_INIT_BIT) {
      target_io_init_data.version_comumunication_structs = SPI_STRUCT_VERSION;
      target_io_init_data.debug_timeout = uint16_t((slave_timeout & ~1u) | (master_debug_active ? 1u : 0u));
    }
    bool last_chunk = true;
    if (r.bit == SPI_CALIBRATE_BIT) {
      // The slave's calibration field goes out in chunks; the bit stays until the last one.
      const uint32_t field = get_adr_calib_sich_slave(1);
      last_chunk = field == 0 || prepare_tx_configframe_conn(0, reinterpret_cast<const uint8_t*>(uintptr_t(field)),
                                                             SLAVE_CALIBRATION_BYTES, CALIBRATION_DATA_TYPE) != 0;
    }
    fill_header(h, r.type, r.with_time);
    const void* out = r.frame;
    if (r.bytes < sizeof spi_tx_config) {
      memcpy(reinterpret_cast<uint8_t*>(&spi_tx_config), r.frame, r.bytes);
      memset(reinterpret_cast<uint8_t*>(&spi_tx_config) + r.bytes, 0, sizeof spi_tx_config - r.bytes);
      out = &spi_tx_config;
    }
    const int32_t sent = send_frame(out, SPI_FRAME_ITEMS);
    if (r.bit == SPI_TIMER_INIT_BIT && sent == 0) {
      for (uint8_t t = 0; t < 14; ++t)
        if (slave_timer_init_new & (1u << t)) sent_timer_res[t] = target_timer_init_data.timer_resolution[t];
      slave_timer_init_new = 0;
    }
    if (r.bit == SPI_PHASESHIFT_TIMER_BIT && sent == 0) {
      for (uint8_t i = 0; i < slave_phaseshift_timer.length && i < 5; ++i) {
        const uint8_t t = slave_phaseshift_timer.slave_ps_timer[i].timer;
        if (t < 14) sent_timer_res[t] = slave_phaseshift_timer.slave_ps_timer[i].res;
      }
    }
    if (sent == 0) store_transmit_address(acs, static_cast<const uint16_t*>(out));
    if (sent == 0 && last_chunk) mask_clr(spi_com_mask, r.bit);
    return;
  }
}

void end_pass() {
  acs = 0;
  clear_dma_active(SPI_LINK_DMA_MARK);
}

// A missing or corrupt answer (0x00 / 0xFF) or a repeat pending at the end
// of an exchange. test_int counts such answers in a row (a good answer
// clears it), so only a run of them stops the watchdog trigger.
void count_missing_answer(uint32_t slave_shift) {
  if (test_int == 0) {
    test_int = 1;
    write_error_array(434, uint32_t(acs + 1u) << 8);
    return;
  }
  if (test_int > kTestIntLimit && !slave_debug_active) {
    watchdog_stop_462(test_int | uint32_t(errorcounter) << 16 | uint32_t(acs + 1u) << slave_shift);
    test_int = 0;
  }
  test_int = uint8_t(test_int + 1u);
}

void store_data_frame(const spi_slave_data_t& f) {
  store_adc_values(&f);
  call_start_dc_event_function(&f);
  slave_values_received(&f);
  errorcounter_spicrc_slave = f.head.errorcount_spi;
  spi_message_counter_slave = f.spi_message_counter;
  if (f.head.errorstatus != spi_message_errorstatus && !is_download_active()) {
    spi_message_errorstatus = f.head.errorstatus;
    const uint32_t v = f.head.errorstatus ? ((f.head.errorstatus & 0xFFFFFFu) | uint32_t(acs + 1u) << 24) : 0u;
    if (f.error_type >= BOARD_ERROR_FIRST && f.error_type <= BOARD_ERROR_LAST) write_error_array(f.error_type, v);
  }
  slave_can_free = f.can_receive_free;
  slave_lin_free = f.lin_receive_free;
  for (uint8_t k = 0; k < 4; ++k) {
    if (f.can_lin_message & (1u << k)) {
      uint8_t channel = CAN2;
      for (uint8_t j = 0; j < 2; ++j)
        if (CAN_CONNECT[j] == uint8_t(acs + 16u * f.can_lin_driver)) {
          channel = uint8_t(CAN2 + j);
          break;
        }
      CANMsg msg;
      memcpy(&msg, f.can_lin_msg[k], sizeof msg);
      put_next_can_rx_frame_spi(channel, &msg);
    }
  }
}

} // namespace

int32_t spi_send_link_frame(const void* frame, size_t bytes, uint16_t items) {
  if (size_t(items) * 2u > sizeof spi_tx_config) return -1;
  const void* out = frame;
  if (bytes < size_t(items) * 2u) { // the transfer takes `items`: pad the record
    memcpy(reinterpret_cast<uint8_t*>(&spi_tx_config), frame, bytes);
    memset(reinterpret_cast<uint8_t*>(&spi_tx_config) + bytes, 0, sizeof spi_tx_config - bytes);
    out = &spi_tx_config;
  }
  const int32_t r = send_frame(out, items);
  if (r == 0) store_transmit_address(acs, static_cast<const uint16_t*>(out));
  return r;
}

void spi_request(uint32_t bit) { mask_set(spi_com_mask, bit); }
void spi_request_clear(uint32_t bit) { mask_clr(spi_com_mask, bit); }

void store_transmit_address(uint8_t slave, const uint16_t* frame) {
  if (slave == 0) spi_error_sync[0].last_frame = frame;
}

void transfere_master_adc(SPI_HEAD* frame) {
  const int32_t t = get_adc(32), r = get_adc(33);
  frame->ad_int_temp = uint16_t(t < 0 ? 0xFFFF : t);
  frame->ad_int_ref = uint16_t(r < 0 ? 0xFFFF : r);
}

int32_t slave_ready(uint8_t slave) {
  if (slave != 0) {
    write_error_array(432, uint32_t(slave) << 8);
    return 0;
  }
  if (pin_level(GPIOI, kPinReady)) {
    slave_not_connected = uint8_t(slave_not_connected & ~1u);
    return SLAVE_READY;
  }
  slave_not_connected = uint8_t(slave_not_connected | 1u);
  return SLAVE_NOT_READY;
}

void select_slave_channel(uint8_t slave) {
  if (slave == 0) {
    cs_low();
    return;
  }
  cs_high();
  write_error_array(432, uint32_t(slave) << 8);
}

void trigger_slave_channel(uint8_t slave) {
  if (slave == 0) {
    cs_high();
    cs_low();
  } else if (slave > 2) {
    cs_high();
    write_error_array(432, uint32_t(slave) << 8);
  }
}

void deactivate_slaves(void) { GPIOG->BSRR = 1u << (16 + kRunPin); }
void activate_slaves(void) { GPIOG->BSRR = 1u << kRunPin; }

uint8_t check_slave_available(uint8_t slave_mask) { return (pin_level(GPIOI, kPinReady) && slave_mask == 0) ? 1u : 0u; }

uint8_t check_debug_active(void) { return (pin_level(GPIOA, 14) && !pin_level(GPIOA, 13)) ? 1u : 0u; }

int32_t get_slave_resets(uint8_t slave) { return slave > 0 ? -1 : 0; }
uint8_t get_spi_communication_typ(uint8_t slave) { return slave > 0 ? 255u : spi_communication_typ; }
uint32_t get_spi_message_counter_slave(uint8_t n) { return n == 1 ? spi_message_counter_slave : 0u; }
uint32_t get_spi_message_errorcounter_slave(uint8_t n) { return n == 1 ? errorcounter_spicrc_slave : 0u; }
uint8_t can_on_slave(void) { return can_number_on_slave[0]; }

int32_t get_can_status(uint8_t no) {
  if (no != CAN2) return -1;
  for (uint8_t j = 0; j < 2; ++j)
    if ((CAN_CONNECT[j] & 0x0Fu) == 0 && j == 0)
      return int32_t(spi_rx_buffer[(slave_buf + 1u) & 1u].slave_data_t.actual_can_status);
  return -1;
}

int32_t get_lin_status(uint8_t) { return int32_t(spi_rx_buffer[(slave_buf + 1u) & 1u].slave_data_t.actual_lin_status); }

void get_slave_link_counters(uint8_t* dest12) {
  const uint32_t v[3] = {spi_message_counter_slave, errorcounter_spicrc_slave, errorcounter};
  for (int i = 0; i < 3; ++i)
    for (int b = 0; b < 4; ++b) dest12[4 * i + b] = uint8_t(v[i] >> (24 - 8 * b));
}

int32_t prepare_spi_message(uint32_t target_address, uint16_t size, const uint8_t* data, uint8_t cmd) {
  t_dl_b.target_address = target_address;
  t_dl_b.blocksize = uint8_t(size < sizeof t_dl_b.blockdata ? size : sizeof t_dl_b.blockdata);
  t_dl_b.number_of_blocks = 1;
  t_dl_b.cmdtype = cmd;
  if ((cmd == 180 || cmd == 181) && data) memcpy(t_dl_b.blockdata, data, t_dl_b.blocksize);
  return 0;
}

int32_t prepare_tx_configframe_conn(uint8_t slave, const uint8_t* data, uint16_t size, uint16_t data_type) {
  static uint16_t offset;
  if (!data || slave > 0) return -1;
  slave_packet_data_t& p = spi_tx_conn.master_packet_data;
  p.head.frametype = SPI_CONFIGFRAME_CONN;
  p.head.msectime = time_ms();
  p.head.errorcount = errorcounter;
  p.pos = offset;
  p.size = SPI_CONN_CHUNK;
  p.data_type = data_type;
  int32_t last = 0;
  if (uint32_t(offset) + SPI_CONN_CHUNK < size) {
    offset = uint16_t(offset + SPI_CONN_CHUNK);
  } else {
    p.size = uint16_t(size - offset);
    offset = 0;
    last = 1;
  }
  memcpy(p.data, data + p.pos, p.size);
  return last;
}

void store_target_address(uint8_t index, uint8_t* address) {
  if (index == 0) target_address_store = address;
}
uint8_t* get_target_address(uint8_t n) { return n <= 1 ? target_address_store : nullptr; }

int32_t set_spi_crc_error(uint8_t slave) {
  spi_error_sync_t& s = spi_error_sync[slave];
  GPIO_TypeDef* port = GPIO_PORT(s.port);
  if (pin_level(port, s.pin)) return -1; // the slave holds the line high
  if (s.flag) return 0;
  port->BSRR = 1u << s.pin;
  set_pin_mode(port, s.pin, GPIO_MODE_OUTPUT, 0);
  s.flag = 1;
  return 0;
}

int32_t check_spi_send_error(uint8_t slave) {
  spi_error_sync_t& s = spi_error_sync[slave];
  if (s.flag) return -1;
  if (!(slave_not_connected & (1u << slave)) && spi_communication_typ != 0 && pin_level(GPIO_PORT(s.port), s.pin)) {
    s.flag = 1;
    return -1;
  }
  return 0;
}

void clr_error_sync(uint8_t slave) {
  spi_error_sync_t& s = spi_error_sync[slave];
  GPIO_TypeDef* port = GPIO_PORT(s.port);
  if ((port->MODER >> (2 * s.pin) & 3u) == GPIO_MODE_OUTPUT) {
    port->BSRR = 1u << (16 + s.pin);
    set_pin_mode(port, s.pin, GPIO_MODE_INPUT, 2);
  }
  s.flag = 0;
}

void init_error_sync(uint8_t slave) {
  spi_error_sync_t& s = spi_error_sync[slave];
  GPIO_TypeDef* port = GPIO_PORT(s.port);
  port->BSRR = 1u << (16 + s.pin);
  set_pin_mode(port, s.pin, GPIO_MODE_INPUT, 2);
  s.flag = 0;
  s.last_frame = nullptr;
}

void start_spi_communication(void) {
  if (int32_t(time_ms() - starttime_slaves) < int32_t(SLAVE_STARTUP_QUIET_MS) || starttime_slaves == 0xFFFFFFFFu)
    return;
  const uint8_t slave = acs;
  if (task_2_slave_active) {
    if (is_download_active() && !mask_get(spi_com_mask, SPI_DOWNLOAD_BIT)) end_pass();
    return;
  }
  // A download watches the ready line itself (the slave restarts into its
  // boot loader and drops the line while it erases).
  const bool downloading = mask_get(spi_com_mask, SPI_DOWNLOAD_BIT);
  if (!(assembled_slaves & (1u << slave)) || (!downloading && slave_ready(slave) == SLAVE_NOT_READY)) {
    end_pass();
    return;
  }
  if (mask_get(spi_com_mask, SPI_COMM_BUSY)) {
    count_blocked(spi_tx_buffer.master_data_t.head.frametype);
    report_busy();
    return;
  }
  const bool repeat = check_spi_send_error(slave) != 0;
  check_timing_message_spi_error();
  if (!repeat || is_download_active()) {
    spi_communication_follow_error = 0;
    clr_error_sync(slave);
    spi_master_data_t& m = spi_tx_buffer.master_data_t;
    m.head.counter = uint8_t(m.head.counter + 1u);
    m.head.msectime = time_ms();
    if ((spi_com_mask & ~(1u << SPI_COMM_BUSY)) == 0) {
      build_data_frame();
      store_transmit_address(slave, spi_tx_buffer.data_u16);
      if (send_frame(&spi_tx_buffer, SPI_FRAME_ITEMS) == 0 && can_number_on_slave[0])
        canport = uint8_t((canport + 1u) % can_number_on_slave[0]);
    } else if (mask_get(spi_com_mask, SPI_DOWNLOAD_BIT)) {
      select_slave_channel(slave);
      slave_download_func(slave, &rx_frame());
    } else {
      serve_request();
    }
  } else {
    cs_low();
    clr_error_sync(slave);
    const uint16_t* last = spi_error_sync[slave].last_frame ? spi_error_sync[slave].last_frame : spi_tx_buffer.data_u16;
    send_frame(last, SPI_FRAME_ITEMS);
    if (spi_communication_follow_error > kFollowErrorLimit && !slave_debug_active) {
      watchdog_stop_462(spi_communication_follow_error | uint32_t(errorcounter) << 16 | uint32_t(slave + 1u) << 12);
      spi_communication_follow_error = 0;
    }
    ++spi_communication_follow_error;
  }
  report_busy();
}

void spi_comm_m_rx_dma_callback(uint32_t) {
  mask_clr(spi_com_mask, SPI_COMM_BUSY);
  spi_slave_data_u& f = rx_frame();
  while (!(SPI2->SR & SPI_SR_TXE)) {
  }
  SPI2->CR1 = uint16_t(SPI2->CR1 & ~SPI_CR1_SPE);
  DMA1->LIFCR = 0x0F400000u; // stream 3 flags
  DMA1->HIFCR = 0x0000003Du; // stream 4 flags
  const uint32_t sr = SPI2->SR;
  if ((sr & (SPI_SR_CRCERR | SPI_SR_OVR)) && f.slave_data_t.head.frametype != SPI_DOWNLOAD) {
    const uint8_t type = f.slave_data_t.head.frametype;
    const uint8_t version = f.slave_init.version_comumunication_structs;
    if (type == SPI_SLAVE_IO_INIT && f.slave_data_t.head.counter > 1 && check_if_dl_ready(1) == 1 &&
        version != SPI_STRUCT_VERSION) {
      f.slave_data_t.head.frametype = SPI_DOWNLOAD;
    } else if (!sign_for_application || spi_communication_typ == SPI_STRUCT_VERSION) {
      if (installed_slave_fw[0] == SLAVE_BOOT_VERSION && !slave_download_during_start &&
          f.slave_data_t.head.counter > 1 && save_slave_fw[0] != 0xFFFFFFFFu) {
        f.slave_data_t.head.frametype = SPI_DOWNLOAD;
      } else {
        if (message_id_ok & 1u) set_spi_crc_error(acs);
        f.slave_data_t.head.frametype = SPI_CORRUPT_FRAME;
      }
    } else {
      f.slave_data_t.head.frametype = SPI_DOWNLOAD;
    }
    RCC->APB1RSTR |= RCC_APB1RSTR_SPI2RST; // clears the controller's error flags
    RCC->APB1RSTR &= ~RCC_APB1RSTR_SPI2RST;
  }
  cs_high();
  if (check_spi_send_error(acs) != 0) {
    count_missing_answer(10);
    end_pass();
    return;
  }
  master_rx_time = time_ms();
  slave_rx_time = f.slave_data_t.head.msectime;
  switch (f.slave_data_t.head.frametype) {
  case SPI_DATAFRAME:
    test_int = 0;
    store_data_frame(f.slave_data_t);
    slave_buf = uint8_t((slave_buf + 1u) & 1u);
    end_pass();
    break;
  case SPI_EMPTY_FRAME:
  case SPI_CORRUPT_FRAME:
    count_missing_answer(8);
    end_pass();
    break;
  default:
    // The transfer has ended: the DMA-in-use mark goes now, not with the
    // end of the pass after the link task has handled the frame.
    clear_dma_active(SPI_LINK_DMA_MARK);
    task_2_slave_active = 1;
    test_int = 0;
    K_I_Intrp_Pipe_In(K_PIPE_EVENT_SIGNAL, task_spi_comm_slot, kLinkEvent);
    break;
  }
}

void spi_comm_m_error_callback(uint32_t) {
  const uint32_t pr = EXTI->PR;
  if (pr & (1u << kPinSync)) {
    EXTI->PR = 1u << kPinSync;
    spi_error_sync[0].flag = 1;
  }
  if ((pr & (1u << 7)) && (EXTI->IMR & (1u << 7))) {
    EXTI->PR = 1u << 7;
    write_error_array(461, pin_level(GPIOI, 7) ? 0x780000u : 0u);
  }
}

void spi_comm_m_error_a_callback(uint32_t) { EXTI->PR = 1u << 4; }
