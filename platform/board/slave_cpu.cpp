// Slave processor model on the board's SPI2 link (chip select PI0, ready
// line PI4, error-sync line PI5, slave-run line PG11): what the master
// expects of the slave's firmware, as the link protocol states it.
//
// - Held in reset while PG11 is not driven high (its ready line then floats,
//   so the master's pull decides); a board without a slave ties the ready
//   line low. Out of reset it starts within a few milliseconds and raises
//   its ready line.
// - Each exchange is one 308-byte frame each way (154 16-bit items, little-
//   endian fields, 20-byte header) and the controller's CRC word. While the
//   master's frame comes in the slave's prepared answer goes out: after a
//   start its init frame (type 0x01, structure version 6), its processor
//   identification, connector table and PWM channel map as block chunks
//   (0x14), then data frames (0x21) with its pin states, analog values and
//   error status. Its header echoes the master's counter and keeps the
//   master's millisecond time.
// - A master frame whose CRC fails is dropped and the slave raises the
//   error-sync line (the master repeats its frame); when the master drives
//   the line high (the slave's answer was damaged) the slave sends the same
//   answer again.
// - It takes the IO configuration (its link time-out) and the output
//   latches of the master's data frames; without a good master frame for
//   its time-out its outputs drop to the safe state (off).
#include <cstring>
#include <vector>

#include "mcu/exti_testctl.h"
#include "mcu/gpio_model.h"
#include "mcu/spi_model.h"
#include "sim/sim.h"
#include "slave_cpu_testctl.h"
#include "temp_sensor_testctl.h"

namespace board {
namespace {

constexpr unsigned kPortI = 8, kPortG = 6;
constexpr unsigned kPinCs = 0, kPinReady = 4, kPinSync = 5, kPinRun = 11;
constexpr unsigned kItems = 154, kBytes = 308;
constexpr sim::Nanos kBootNs = 5'000'000;     // reset to ready
constexpr sim::Nanos kRestartNs = 20'000'000; // a restart on its own: quiet this long
constexpr uint16_t kCrcPoly = 7;
constexpr unsigned kTableBytes = 1260, kChunk = 282;

using Frame = std::vector<uint8_t>;

void put16(Frame& f, unsigned off, uint16_t v) {
  f[off] = uint8_t(v);
  f[off + 1] = uint8_t(v >> 8);
}
void put32(Frame& f, unsigned off, uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) f[off + i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const Frame& f, unsigned off) { return uint16_t(f[off] | f[off + 1] << 8); }
uint32_t get32(const Frame& f, unsigned off) {
  return uint32_t(f[off]) | uint32_t(f[off + 1]) << 8 | uint32_t(f[off + 2]) << 16 | uint32_t(f[off + 3]) << 24;
}

struct Slave final : mcu::SpiFrameDevice {
  bool fitted = true;
  bool running = false;
  bool in_reset = true;
  bool silent = false;
  bool raised_sync = false;    // the slave drives the error-sync line high
  bool master_flagged = false; // the master drove the line: repeat the last answer
  unsigned corrupt_answers = 0, corrupt_master = 0;
  sim::EventId boot_event = 0;
  std::vector<Frame> startup; // answers still to send after a start
  Frame last_answer;
  bool have_last = false;
  uint32_t master_ms = 0;      // master's time of its last good frame
  sim::Nanos master_ms_at = 0; // when it came
  sim::Nanos last_good = 0;
  uint8_t echo_counter = 0;
  uint16_t error_code = 0;
  uint32_t error_status = 0;
  std::vector<uint8_t> table = std::vector<uint8_t>(kTableBytes, 0xFF);
  SlaveStats stats{};

  void set_ready(bool high) {
    if (!fitted) {
      mcu::gpio_drive(kPortI, kPinReady, 0);
      return;
    }
    mcu::gpio_drive(kPortI, kPinReady, high ? 1 : -1);
  }

  void enter_reset() {
    if (boot_event) sim::cancel(boot_event);
    boot_event = 0;
    running = false;
    in_reset = true;
    have_last = false;
    startup.clear();
    std::memset(stats.output_latch, 0, sizeof stats.output_latch);
    if (raised_sync) mcu::gpio_drive(kPortI, kPinSync, -1);
    raised_sync = false;
    master_flagged = false;
    set_ready(false);
  }

  void start_boot(sim::Nanos delay) {
    in_reset = false;
    if (boot_event) sim::cancel(boot_event);
    boot_event = sim::schedule_in(delay, [this] {
      boot_event = 0;
      boot();
    });
  }

  Frame header(uint8_t type) {
    Frame f(kBytes, 0);
    f[0] = type;
    f[1] = echo_counter;
    put32(f, 16, stats.crc_errors);
    return f;
  }

  void boot() {
    running = true;
    ++stats.boots;
    have_last = false;
    startup.clear();
    Frame init = header(0x01);
    init[20] = 6;   // structure version
    init[21] = 128; // flash KiB
    init[22] = 16;  // boot loader KiB
    put32(init, 24, 0x11020005u);
    init[29] = 1; // one CAN channel
    init[264] = 8;
    for (unsigned i = 0; i < 8; ++i) init[265 + i] = uint8_t(i);
    startup.push_back(init);
    Frame id = header(0x14);
    put16(id, 20, 0);
    put16(id, 22, 12);
    put16(id, 24, 3);
    for (unsigned i = 0; i < 12; ++i) id[26 + i] = uint8_t(0xA0 + i);
    startup.push_back(id);
    for (unsigned pos = 0; pos < kTableBytes; pos += kChunk) {
      Frame c = header(0x14);
      unsigned n = pos + kChunk <= kTableBytes ? kChunk : kTableBytes - pos;
      put16(c, 20, uint16_t(pos));
      put16(c, 22, uint16_t(n));
      put16(c, 24, 0);
      std::memcpy(&c[26], &table[pos], n);
      startup.push_back(c);
    }
    Frame pwm = header(0x14);
    put16(pwm, 22, 56);
    put16(pwm, 24, 4);
    std::memset(&pwm[26], 0xFF, 56);
    startup.push_back(pwm);
    set_ready(true);
  }

  uint32_t slave_ms() const { return master_ms + uint32_t((sim::now() - master_ms_at) / 1'000'000); }

  Frame next_answer() {
    Frame f;
    if (!startup.empty()) {
      f = startup.front();
      startup.erase(startup.begin());
      if (f[0] == 0x01) ++stats.init_frames_sent;
    } else {
      f = header(0x21);
      f[20] = 0xFF; // no frequency channel
      f[21] = 0xFF; // no multiplexer position
      for (unsigned i = 0; i < 32; ++i) put16(f, 22 + 2 * i, 0xFFFF);
      for (unsigned p = 0; p < 10; ++p) put16(f, 108 + 2 * p, stats.output_latch[p]);
      f[246] = 0xFF; // no PWM channel
      put32(f, 256, stats.frames);
      f[294] = 0xFF; // no current-sense selector
      put16(f, 296, error_code);
      put16(f, 302, temp_sensor_slave_raw()); // the board's temperature sensor
      put32(f, 12, error_status);
    }
    f[1] = echo_counter;
    put32(f, 16, stats.crc_errors);
    return f;
  }

  void take_master_frame(const Frame& m) {
    master_ms = get32(m, 4);
    master_ms_at = sim::now();
    last_good = sim::now();
    echo_counter = m[1];
    stats.last_master_counter = m[1];
    switch (m[0]) {
    case 0x13:
      ++stats.io_config_frames;
      stats.debug_timeout = get16(m, 32);
      break;
    case 0x21:
      ++stats.data_frames;
      for (unsigned p = 0; p < 10; ++p) stats.output_latch[p] = get16(m, 134 + 2 * p);
      break;
    default:
      break;
    }
  }

  // Outputs drop when the master has been silent longer than the link time-out.
  void check_timeout() {
    const uint16_t t = stats.debug_timeout & 0xFFFEu;
    if (t == 0 || t >= 0xFFFE || !running) return;
    if (sim::now() - last_good > sim::Nanos(t) * 1'000'000)
      std::memset(stats.output_latch, 0, sizeof stats.output_latch);
  }

  void select() override {
    if (raised_sync) {
      mcu::gpio_drive(kPortI, kPinSync, -1);
      raised_sync = false;
    }
  }
  void deselect() override {}

  void frame(const uint16_t* mosi, uint16_t* miso, unsigned n, bool with_crc) override {
    if (!fitted || !running || silent) return; // the input line reads all ones
    ++stats.frames;
    check_timeout();
    Frame answer;
    if (master_flagged && have_last) {
      answer = last_answer;
      ++stats.repeats_sent;
    } else {
      answer = next_answer();
    }
    master_flagged = false;
    last_answer = answer;
    have_last = true;
    const unsigned data = with_crc ? n - 1 : n;
    std::vector<uint16_t> out(kItems, 0);
    for (unsigned i = 0; i < kItems; ++i) out[i] = uint16_t(answer[2 * i] | answer[2 * i + 1] << 8);
    for (unsigned i = 0; i < data && i < kItems; ++i) miso[i] = out[i];
    for (unsigned i = kItems; i < data; ++i) miso[i] = 0;
    if (with_crc) {
      uint16_t crc = mcu::spi_crc16(miso, data, kCrcPoly);
      if (corrupt_answers) {
        --corrupt_answers;
        ++stats.corrupted_sent;
        crc = uint16_t(crc ^ 0x5A5Au);
      }
      miso[n - 1] = crc;
    }
    bool good = !with_crc || mcu::spi_crc16(mosi, data, kCrcPoly) == mosi[n - 1];
    if (corrupt_master) {
      --corrupt_master;
      good = false;
    }
    if (!good) {
      ++stats.crc_errors;
      // The master repeats its frame; this answer is sent again with it.
      have_last = true;
      master_flagged = true;
      raised_sync = true;
      mcu::gpio_drive(kPortI, kPinSync, 1);
      if (mcu::exti_port_of_line(kPinSync) == kPortI) mcu::exti_edge(kPinSync, true);
      return;
    }
    Frame m(kBytes, 0);
    for (unsigned i = 0; i < kItems && i < data; ++i) {
      m[2 * i] = uint8_t(mosi[i]);
      m[2 * i + 1] = uint8_t(mosi[i] >> 8);
    }
    take_master_frame(m);
  }
};

Slave g_slave;

void pin_changed(unsigned port, unsigned pin, int level) {
  if (port == kPortG && pin == kPinRun) {
    const bool run = level == 1 && mcu::gpio_pin_mode(kPortG, kPinRun) == 1u; // GPIO_MODE_OUTPUT
    if (!run && !g_slave.in_reset) g_slave.enter_reset();
    if (run && g_slave.in_reset && g_slave.fitted) g_slave.start_boot(kBootNs);
  } else if (port == kPortI && pin == kPinSync && level == 1 && !g_slave.raised_sync &&
             mcu::gpio_pin_mode(kPortI, kPinSync) == 1u) {
    g_slave.master_flagged = true; // the master found our last answer damaged
  }
}

void slave_on(const sim::BoardConfig&) {
  g_slave.~Slave();
  new (&g_slave) Slave();
  mcu::gpio_add_listener(pin_changed);
  mcu::spi_attach_frame_device(2, kPortI, kPinCs, &g_slave);
  g_slave.set_ready(false);
}

void slave_off() {
  g_slave.boot_event = 0; // the clock's events go with the power
  g_slave.running = false;
}

} // namespace

void slave_set_fitted(bool fitted) {
  g_slave.fitted = fitted;
  if (!fitted) g_slave.enter_reset();
  g_slave.set_ready(false);
}
void slave_corrupt_answers(unsigned n) { g_slave.corrupt_answers = n; }
void slave_corrupt_master_frames(unsigned n) { g_slave.corrupt_master = n; }
void slave_set_silent(bool silent) { g_slave.silent = silent; }
void slave_restart() {
  if (!g_slave.running) return;
  g_slave.enter_reset();
  g_slave.start_boot(kRestartNs);
}
void slave_set_connector_table(const std::vector<uint8_t>& table) {
  g_slave.table = table;
  g_slave.table.resize(kTableBytes, 0xFF);
}
void slave_queue_answer(const std::vector<uint8_t>& frame) {
  Frame f = frame;
  f.resize(kBytes, 0);
  g_slave.startup.insert(g_slave.startup.begin(), f);
}
void slave_set_error(uint16_t code, uint32_t status) {
  g_slave.error_code = code;
  g_slave.error_status = status;
}
SlaveStats slave_stats() {
  g_slave.check_timeout();
  SlaveStats s = g_slave.stats;
  s.running = g_slave.running;
  return s;
}

} // namespace board

SIM_REGISTER_MODEL(slave_cpu, 27, board::slave_on, board::slave_off);
