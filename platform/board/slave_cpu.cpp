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
// - It takes the IO configuration (its link time-out, the configuration
//   byte of each of its pins), the frequency and PWM configurations and the
//   output latches and PWM values of the master's data frames; without a
//   good master frame for its time-out its outputs drop to the safe state
//   (off).
// - Its pins: a pin its connector table names as a digital output (low- or
//   high-side switch, a bridge chip's input or inhibit line) is a push-pull
//   output, every other pin an input. An
//   output drives its pin while the master configured it as an output and
//   its latch bit is set; the data frames carry its input levels, its 32
//   direct converter inputs and one measured frequency channel a frame
//   (in turn over the channels the master configured).
// - Its firmware: the application reports the version word of its image
//   (offset 24; the factory image 1.3.1.64, of the board library's generation). On the master's switch command
//   it restarts into its boot loader, which answers boot-loader frames
//   (type 0x31), erases on the erase command (ready line low meanwhile),
//   takes the write commands' blocks and, at its next start, runs the new
//   image only when it is complete and its CRC-32 (offset 28, length at
//   offset 32) is right; otherwise it stays in its boot loader.
// - Its CAN channel: a node on the board's CAN bus 2 once the master's IO
//   configuration switches it on (count and baud-rate index). Frames of the
//   master's data frames (message slots) go into its transmit queue, whose
//   free entries every data frame reports; frames it hears wait in its
//   receive queue and leave in the slots of its data frames, no more a
//   frame than the master's receive ring has room for.
// - Its ultrasonic echo channels (distance configuration frame 0x19): a
//   started sensor asks for the master's trigger burst (0x20) every cycle
//   and times the echo on its contact's input pin (copy, then reflection),
//   reporting the echo time with 0x10, or -3, -4, -10 when one is missing.
// - Its flash (128 KiB from 0x08000000) for the master's memory commands in
//   data-transfer frames: read, write (programming clears bits only), erase
//   of 2 KiB pages, and parameter blocks in numbered blocks.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <vector>

#include "can_bus.h"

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
constexpr unsigned kPorts = 10, kChannels = 56, kContacts = 42, kFunctions = 15;
static_assert(kChannels <= 64, "a bit a channel in freq_running");
constexpr uint32_t kFactoryVersion = 0x13010040u; // 1.3.1.64
constexpr uint32_t kBootVersion = 0x424F4F54u;    // "BOOT"
constexpr sim::Nanos kEraseNs = 3'000'000;
constexpr unsigned kBlock = 228;
constexpr size_t kFlashBytes = 128u * 1024u;
constexpr unsigned kCanBus = 2, kCanTxQueue = 16, kCanRxQueue = 64, kSlots = 4, kSlotBytes = 24;
constexpr uint16_t kCanKbaud[6] = {50, 100, 125, 250, 500, 1000}; // the master's baud-rate indexes
constexpr uint32_t kFlashBase = 0x08000000u, kPage = 2048;
enum : uint8_t {
  kDlDelete = 178,
  kDlRead = 179,
  kDlErase = 185,
  kDlWrite = 180,
  kDlWriteP = 181,
  kDlSwitch = 182,
  kDlVersion = 184,
  kDlEraseP = 187
};

// CRC-32 of the processor's CRC unit over whole little-endian words.
uint32_t crc_words(uint32_t crc, const uint8_t* p, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    crc ^=
        uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 | uint32_t(p[4 * i + 3]) << 24;
    for (int b = 0; b < 32; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// One frame of the link, as bytes: a fixed buffer, so that a frame costs
// no allocation (the link runs one a millisecond).
using Frame = std::array<uint8_t, kBytes>;

// Little-endian fields of a frame or of an image's bytes.
template <class Bytes> void put16(Bytes& f, unsigned off, uint16_t v) {
  f[off] = uint8_t(v);
  f[off + 1] = uint8_t(v >> 8);
}
template <class Bytes> void put32(Bytes& f, unsigned off, uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) f[off + i] = uint8_t(v >> (8 * i));
}
template <class Bytes> uint16_t get16(const Bytes& f, unsigned off) { return uint16_t(f[off] | f[off + 1] << 8); }
template <class Bytes> uint32_t get32(const Bytes& f, unsigned off) {
  return uint32_t(f[off]) | uint32_t(f[off + 1]) << 8 | uint32_t(f[off + 2]) << 16 | uint32_t(f[off + 3]) << 24;
}

// A frame's first `items` 16-bit items to and from its bytes (little-endian
// on the link; a plain copy on a little-endian host).
void to_items(const Frame& f, uint16_t* out, unsigned items) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, f.data(), 2 * size_t(items));
  } else {
    for (unsigned i = 0; i < items; ++i) out[i] = uint16_t(f[2 * i] | f[2 * i + 1] << 8);
  }
}
void from_items(const uint16_t* in, Frame& f, unsigned items) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(f.data(), in, 2 * size_t(items));
  } else {
    for (unsigned i = 0; i < items; ++i) {
      f[2 * i] = uint8_t(in[i]);
      f[2 * i + 1] = uint8_t(in[i] >> 8);
    }
  }
}

// The slave's CAN controller on bus 2: queues between the bus and the link.
struct CanPort final : canbus::Node {
  sim::Nanos bit = 0; // 0: off (not configured, or the slave does not run)
  std::deque<canbus::Frame> txq, rxq;
  uint32_t sent = 0, received = 0, lost = 0;

  sim::Nanos bit_ns() const override { return bit; }
  const canbus::Frame* pending() override { return bit && !txq.empty() ? &txq.front() : nullptr; }
  void tx_done(canbus::TxResult r) override {
    if (r != canbus::TxResult::Ok || txq.empty()) return; // sent again, as a controller does
    txq.pop_front();
    ++sent;
  }
  void rx_frame(const canbus::Frame& f, sim::Nanos, sim::Nanos) override {
    if (rxq.size() >= kCanRxQueue) {
      ++lost;
      return;
    }
    rxq.push_back(f);
    ++received;
  }
  void switch_to(unsigned count, unsigned baud_index) {
    const sim::Nanos was = bit;
    bit = count && baud_index < 6 ? sim::Nanos(1'000'000) / kCanKbaud[baud_index] : 0;
    if (bit != was) canbus::bus(kCanBus).kick();
  }
  void off() {
    txq.clear();
    rxq.clear();
    switch_to(0, 0);
  }
  // A frame of the master's message slot (the driver's 24-byte record).
  void take(const uint8_t* m) {
    if (!bit || txq.size() >= kCanTxQueue) {
      ++lost;
      return;
    }
    canbus::Frame f;
    f.id = uint32_t(m[0]) | uint32_t(m[1]) << 8 | uint32_t(m[2]) << 16 | uint32_t(m[3]) << 24;
    f.dlc = m[4] > 8 ? 8 : m[4];
    f.rtr = m[5] != 0;
    f.ext = m[6] != 0;
    std::memcpy(f.data, m + 8, 8);
    txq.push_back(f);
    canbus::bus(kCanBus).kick();
  }
  static void put(const canbus::Frame& f, uint8_t* m) {
    std::memset(m, 0, kSlotBytes);
    for (unsigned i = 0; i < 4; ++i) m[i] = uint8_t(f.id >> (8 * i));
    m[4] = f.dlc;
    m[5] = f.rtr ? 1 : 0;
    m[6] = f.ext ? 1 : 0;
    std::memcpy(m + 8, f.data, 8);
  }
};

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
  Frame last_answer{};        // the answer sent last, built in place for the next one
  bool have_last = false;
  uint32_t master_ms = 0;      // master's time of its last good frame
  sim::Nanos master_ms_at = 0; // when it came
  sim::Nanos last_good = 0;
  uint8_t echo_counter = 0;
  uint16_t error_code = 0;
  bool fail_after_erase = false;
  bool old_firmware = false; // an application of an older link structure (5): its frames fail the master's CRC
  Frame old_init{};
  uint32_t error_status = 0;
  std::vector<uint8_t> table = std::vector<uint8_t>(kTableBytes, 0xFF);
  SlaveStats stats{};
  // pins and channels
  uint8_t io_cfg[kPorts][16] = {};
  uint16_t inputs[kPorts] = {};
  uint16_t adc[32];
  double freq_hz[kChannels] = {}, impulses[kChannels] = {};
  uint64_t freq_running = 0; // the channels with a frequency other than 0 (the others count nothing)
  sim::Nanos impulses_at = 0;
  uint32_t freq_init[2] = {}, pwm_init[2] = {}, pwm_mode[2] = {};
  uint32_t timer_res[14] = {}; // its timers' resolutions (the timer configuration frame)
  uint16_t pwm_value[kChannels] = {};
  uint8_t pwm_map[kChannels];
  unsigned freq_turn = 0;
  // firmware
  uint32_t app_version = kFactoryVersion;
  bool to_loader = false, loader = false, loader_broken = false;
  std::vector<uint8_t> new_image;
  sim::EventId erase_event = 0;
  CanPort can;
  std::vector<uint8_t> flash = std::vector<uint8_t>(kFlashBytes, 0xFF); // its application's flash
  std::vector<uint8_t> param_rx, param_block;                           // parameter block coming in, last whole one
  uint32_t memory_commands = 0, parameter_blocks = 0;
  bool ignore_memory = false;
  std::vector<SlavePinListener> listeners;
  // Its analog multiplexer: input i (on direct converter input i) at
  // position p and current-sense selector cs; scanned only once a test set
  // a value (until then its direct inputs carry what slave_set_analog says).
  uint16_t mux[8][8][4];
  bool mux_used = false;
  unsigned mux_turn = 0;
  // Its ultrasonic echo channels, by sensor position 0..3: the distance
  // configuration frame (0x19) maps a channel to a position with its cycle,
  // echo type and limits; the master starts and stops a sensor with its
  // event bits. The echo line is the channel's contact's input pin (its
  // connector table), driven by a transducer on the board.
  enum class EchoState : uint8_t { Idle, Copy, CopyEnd, Reflection, ReflectionEnd, Done };
  struct Echo {
    bool configured = false, measuring = false;
    uint16_t cycle_ms = 0;
    uint8_t channel = 0xFF;
    bool active_high = true;       // echo type 1 (rising edge), else 2 (falling)
    int portpin = -1;              // the echo input's pin, -1: none in the connector table
    sim::Nanos min_reflection = 0; // shorter reflections are ignored
    uint8_t events = 0;            // what it reports: requests taken back, its own events
    sim::Nanos cycle_at = 0;       // start of the running cycle
    EchoState state = EchoState::Idle;
    sim::Nanos copy_at = 0, reflection_at = 0;
    int32_t result = -1;
  } echo[4];
  int last_echo = -1;           // position whose result the next data frame carries
  uint16_t driven[kPorts] = {}; // output levels last told to the listeners
  uint8_t master_can_free = 0;  // room in the master's receive ring, as its last data frame said

  Slave() {
    std::memset(adc, 0xFF, sizeof adc);
    std::memset(pwm_map, 0xFF, sizeof pwm_map);
    std::memset(mux, 0xFF, sizeof mux);
  }

  uint16_t entry(unsigned contact, unsigned fn) const {
    const unsigned o = 2 * (contact * kFunctions + fn);
    return uint16_t(table[o] | table[o + 1] << 8);
  }
  bool table_output(uint8_t portpin) const {
    for (unsigned c = 0; c < kContacts; ++c)
      for (unsigned fn : {2u, 4u, 12u, 13u}) // switch outputs, a bridge chip's input and inhibit lines
        if (entry(c, fn) == portpin) return true;
    return false;
  }
  bool pwm_pin(uint8_t portpin) const {
    for (uint8_t m : pwm_map)
      if (m == portpin) return true;
    return false;
  }
  // The application's own set-up of its pins (4 bits a pin, as its init frame tells).
  uint32_t pin_mode(unsigned port, unsigned pin) const {
    const uint8_t pp = uint8_t(port << 4 | pin);
    if (pwm_pin(pp)) return 0x9; // alternate function
    return table_output(pp) ? 0x1 : 0x4;
  }
  void advance_impulses() {
    const double dt = double(sim::now() - impulses_at) / 1e9;
    impulses_at = sim::now();
    for (uint64_t on = freq_running; on; on &= on - 1) {
      const unsigned c = unsigned(__builtin_ctzll(on));
      impulses[c] += freq_hz[c] * dt;
    }
  }
  static bool bit(const uint32_t* w, unsigned c) { return (w[c / 32] >> (c % 32)) & 1u; }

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
    if (erase_event) sim::cancel(erase_event);
    erase_event = 0;
    std::memset(io_cfg, 0, sizeof io_cfg);
    freq_init[0] = freq_init[1] = pwm_init[0] = pwm_init[1] = pwm_mode[0] = pwm_mode[1] = 0;
    std::memset(timer_res, 0, sizeof timer_res);
    std::memset(pwm_value, 0, sizeof pwm_value);
    can.off();
    master_can_free = 0;
    for (Echo& e : echo) e = Echo{}; // a restart forgets its set-up
    last_echo = -1;
    running = false;
    in_reset = true;
    have_last = false;
    startup.clear();
    std::memset(stats.output_latch, 0, sizeof stats.output_latch);
    if (raised_sync) mcu::gpio_drive(kPortI, kPinSync, -1);
    raised_sync = false;
    master_flagged = false;
    set_ready(false);
    notify_pins();
  }

  void start_boot(sim::Nanos delay) {
    in_reset = false;
    if (boot_event) sim::cancel(boot_event);
    boot_event = sim::schedule_in(delay, [this] {
      boot_event = 0;
      boot();
    });
  }

  // Clears `f` to a frame of `type` with its header.
  void header(Frame& f, uint8_t type) const {
    f.fill(0);
    f[0] = type;
    f[1] = echo_counter;
    put32(f, 16, stats.crc_errors);
  }

  // A new image runs only when it is whole and its CRC-32 is right.
  bool image_good(const std::vector<uint8_t>& img) const {
    if (img.size() < 40) return false;
    const uint32_t length = get32(img, 32);
    if (length < 40 || length > img.size() || (length & 3u)) return false;
    const uint8_t zeros[8] = {};
    uint32_t crc = crc_words(0xFFFFFFFFu, img.data(), 7);
    crc = crc_words(crc, zeros, 2);
    crc = crc_words(crc, img.data() + 36, (length - 36) / 4);
    return crc == get32(img, 28);
  }

  void loader_answer(Frame& f) const {
    header(f, 0x31);
    f[20] = 1;   // boot-loader frame structure
    f[21] = 128; // flash KiB
    f[22] = 16;  // boot loader KiB
    put32(f, 24, kBootVersion);
  }

  void boot() {
    running = true;
    ++stats.boots;
    have_last = false;
    startup.clear();
    impulses_at = sim::now();
    if (!new_image.empty() && !to_loader) {
      if (image_good(new_image)) {
        app_version = get32(new_image, 24);
        old_firmware = false;
        loader_broken = false;
        ++stats.images_taken;
      } else {
        loader_broken = true; // an incomplete or damaged image is never started
        ++stats.images_refused;
      }
      new_image.clear();
    }
    loader = to_loader || loader_broken;
    to_loader = false;
    stats.in_boot_loader = loader;
    stats.version = loader ? kBootVersion : app_version;
    if (loader) {
      set_ready(true);
      return;
    }
    Frame init;
    header(init, 0x01);
    init[20] = 6;   // structure version
    init[21] = 128; // flash KiB
    init[22] = 16;  // boot loader KiB
    put32(init, 24, app_version);
    init[29] = 1;            // one CAN channel
    put16(init, 32, 0x3FFF); // timers
    for (unsigned c = 0; c < kChannels; ++c)
      if (pwm_map[c] != 0xFF) init[36 + c / 8] = uint8_t(init[36 + c / 8] | 1u << (c % 8));
    for (unsigned c = 0; c < kContacts; ++c) {
      const uint16_t ch = entry(c, 1);
      if (ch < kChannels) init[44 + ch / 8] = uint8_t(init[44 + ch / 8] | 1u << (ch % 8));
    }
    for (unsigned port = 0; port < 9; ++port) {
      uint32_t crl = 0, crh = 0;
      for (unsigned pin = 0; pin < 8; ++pin) {
        crl |= pin_mode(port, pin) << (4 * pin);
        crh |= pin_mode(port, pin + 8) << (4 * pin);
      }
      put32(init, 52 + 4 * port, crl);
      put32(init, 88 + 4 * port, crh);
    }
    init[264] = 8;
    for (unsigned i = 0; i < 8; ++i) init[265 + i] = uint8_t(i);
    if (old_firmware) { // it knows no other answer the master could take
      init[20] = 5;
      old_init = init;
      set_ready(true);
      return;
    }
    startup.push_back(init);
    Frame id;
    header(id, 0x14);
    put16(id, 20, 0);
    put16(id, 22, 12);
    put16(id, 24, 3);
    for (unsigned i = 0; i < 12; ++i) id[26 + i] = uint8_t(0xA0 + i);
    startup.push_back(id);
    for (unsigned pos = 0; pos < kTableBytes; pos += kChunk) {
      Frame c;
      header(c, 0x14);
      unsigned n = pos + kChunk <= kTableBytes ? kChunk : kTableBytes - pos;
      put16(c, 20, uint16_t(pos));
      put16(c, 22, uint16_t(n));
      put16(c, 24, 0);
      std::memcpy(&c[26], &table[pos], n);
      startup.push_back(c);
    }
    Frame pwm;
    header(pwm, 0x14);
    put16(pwm, 22, 56);
    put16(pwm, 24, 4);
    std::memcpy(&pwm[26], pwm_map, 56);
    startup.push_back(pwm);
    set_ready(true);
  }

  uint32_t slave_ms() const { return master_ms + uint32_t((sim::now() - master_ms_at) / 1'000'000); }

  // The level of one of its pins: an output the master set up, with its
  // latch bit; 0 while it does not run.
  int pin_level(unsigned port, unsigned pin) const {
    if (!running || loader || port >= kPorts || pin >= 16) return 0;
    const uint8_t cfg = io_cfg[port][pin];
    if ((cfg & 0x84u) != 0x84u) return 0;
    return (stats.output_latch[port] >> pin) & 1u;
  }

  // Tells the listeners of every output pin whose level changed.
  void notify_pins() {
    if (listeners.empty()) return;
    for (unsigned port = 0; port < kPorts; ++port) {
      uint16_t now = 0;
      for (unsigned pin = 0; pin < 16; ++pin)
        if (pin_level(port, pin)) now = uint16_t(now | 1u << pin);
      const uint16_t changed = uint16_t(now ^ driven[port]);
      driven[port] = now;
      for (unsigned pin = 0; changed && pin < 16; ++pin)
        if (changed & (1u << pin))
          for (SlavePinListener fn : listeners) fn(port, pin, (now >> pin) & 1u);
    }
  }

  // Builds the next answer in `f`.
  void next_answer(Frame& f) {
    if (loader) {
      loader_answer(f);
    } else if (old_firmware) {
      f = old_init;
    } else if (!startup.empty()) {
      f = startup.front();
      startup.erase(startup.begin());
      if (f[0] == 0x01) ++stats.init_frames_sent;
    } else {
      header(f, 0x21);
      f[20] = 0xFF; // no frequency channel
      f[21] = 0xFF; // no multiplexer position
      for (unsigned i = 0; i < 32; ++i) put16(f, 22 + 2 * i, adc[i]);
      if (mux_used) { // one multiplexer position (and selector) a frame
        const unsigned pos = mux_turn % 8, cs = (mux_turn / 8) % 4;
        ++mux_turn;
        f[21] = uint8_t(pos);
        for (unsigned i = 0; i < 8; ++i) {
          const unsigned index = i * 32 + pos * 4;
          put16(f, 22 + 2 * i, mux[i][pos][index == 208 || index >= 224 ? cs : 0]);
        }
      }
      for (unsigned p = 0; p < 10; ++p) put16(f, 88 + 2 * p, inputs[p]);
      for (unsigned p = 0; p < 10; ++p) put16(f, 108 + 2 * p, stats.output_latch[p]);
      advance_impulses();
      for (unsigned k = 0; (freq_init[0] | freq_init[1]) && k < kChannels;
           ++k) { // the next configured frequency channel
        const unsigned c = (freq_turn + k) % kChannels;
        if (!bit(freq_init, c)) continue;
        f[20] = uint8_t(c);
        put32(f, 128, uint32_t(freq_hz[c] * 1000.0 + 0.5));
        put32(f, 132, uint32_t(impulses[c]));
        freq_turn = c + 1;
        break;
      }
      f[141] = uint8_t(kCanTxQueue - can.txq.size()); // room in its transmit queue
      for (unsigned k = 0; k < kSlots && master_can_free && !can.rxq.empty(); ++k) {
        CanPort::put(can.rxq.front(), &f[144 + kSlotBytes * k]);
        can.rxq.pop_front();
        f[140] = uint8_t(f[140] | 1u << k);
        --master_can_free;
      }
      f[246] = 0xFF; // no PWM channel
      put32(f, 256, stats.frames);
      if (!mux_used)
        f[294] = 0xFF; // no current-sense selector
      else
        f[294] = uint8_t(((mux_turn - 1) / 8) % 4);
      put16(f, 296, error_code);
      put16(f, 302, temp_sensor_slave_raw()); // the board's temperature sensor
      echo_frame(f);
      put32(f, 12, error_status);
    }
    f[1] = echo_counter;
    put32(f, 16, stats.crc_errors);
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
      std::memcpy(io_cfg, &m[36], sizeof io_cfg);
      can.switch_to(m[20], m[21]);
      notify_pins();
      break;
    case 0x12:
      freq_init[0] = get32(m, 20);
      freq_init[1] = get32(m, 24);
      break;
    case 0x19:
      for (unsigned c = 0; c < kChannels; ++c) {
        if (!((get32(m, 20 + 4 * (c / 32)) >> (c % 32)) & 1u)) continue;
        const unsigned pos = m[204 + c];
        if (pos >= 4) continue;
        Echo& e = echo[pos];
        e.configured = true;
        e.cycle_ms = get16(m, 28 + 2 * c);
        e.channel = uint8_t(c);
        e.active_high = (m[140 + c] & 3u) != 2u;
        e.min_reflection = sim::Nanos(get32(m, 200)) * sim::kMicro;
        e.portpin = echo_pin_of(c);
      }
      break;
    case 0x18:
      pwm_init[0] = get32(m, 20);
      pwm_init[1] = get32(m, 24);
      pwm_mode[0] = get32(m, 28);
      pwm_mode[1] = get32(m, 32);
      break;
    case 0x11: // timers: the resolution of each one set up
      for (unsigned t = 0; t < 14; ++t)
        if ((get16(m, 20) >> t) & 1u) timer_res[t] = get32(m, 24 + 4 * t);
      break;
    case 0x21: {
      ++stats.data_frames;
      bool latch_changed = false;
      for (unsigned p = 0; p < 10; ++p) {
        const uint16_t v = get16(m, 134 + 2 * p);
        latch_changed = latch_changed || v != stats.output_latch[p];
        stats.output_latch[p] = v;
      }
      if (latch_changed) notify_pins();
      if constexpr (std::endian::native == std::endian::little)
        std::memcpy(pwm_value, &m[22], sizeof pwm_value);
      else
        for (unsigned c = 0; c < kChannels; ++c) pwm_value[c] = get16(m, 22 + 2 * c);
      for (unsigned k = 0; k < kSlots; ++k)
        if (m[154] & (1u << k)) can.take(&m[160 + kSlotBytes * k]);
      master_can_free = m[155];
      for (unsigned p = 0; p < 4; ++p) take_echo_events(p, m[257 + p]);
      break;
    }
    case 0x31:
      take_download_frame(m);
      break;
    case 0x17:
      take_memory_command(m);
      break;
    default:
      break;
    }
  }

  // A slave-memory command of a data-transfer frame (the download layout):
  // answered with a 0x17 frame of the same command and size, carrying the
  // bytes read. A range outside its flash is answered with size 0.
  // Parameter requests (the other layout) are not answered.
  void take_memory_command(const Frame& m) {
    const uint8_t cmd = m[20];
    if (loader || ignore_memory || (cmd != kDlRead && cmd != kDlWrite && cmd != kDlWriteP && cmd != kDlErase)) return;
    unsigned size = m[21];
    const uint32_t addr = get32(m, 24);
    Frame a;
    header(a, 0x17);
    a[20] = cmd;
    put16(a, 22, 1);
    put32(a, 24, addr);
    const size_t at = addr - kFlashBase;
    const bool inside = addr >= kFlashBase && at + (size > kBlock ? kBlock : size) <= kFlashBytes && size <= kBlock;
    if (cmd == kDlWriteP) { // blocks of a parameter block: index in bits 16..22, bit 23 more follow
      const size_t index = (addr >> 16) & 0x7Fu;
      if (index == 0) param_rx.clear();
      if (size <= kBlock && index * kBlock == param_rx.size()) {
        param_rx.insert(param_rx.end(), &m[28], &m[28] + size);
        if (!(addr & (1u << 23))) {
          param_block = param_rx;
          ++parameter_blocks;
        }
      } else {
        size = 0; // out of order
      }
    } else if (!inside) {
      size = 0;
    } else if (cmd == kDlRead) {
      std::memcpy(&a[28], &flash[at], size);
    } else if (cmd == kDlWrite) {
      for (unsigned i = 0; i < size; ++i) flash[at + i] &= m[28 + i]; // programming clears bits only
    } else {                                                          // erase `size` pages from the page of the address
      const size_t from = at / kPage * kPage;
      const size_t to = from + size_t(size ? size : 1) * kPage;
      std::fill(flash.begin() + long(from), flash.begin() + long(to < kFlashBytes ? to : kFlashBytes), 0xFF);
    }
    a[21] = uint8_t(size);
    ++memory_commands;
    startup.insert(startup.begin(), a);
  }

  // The input pin of frequency channel `channel`: the digital-input pin of
  // the contact its connector table gives that channel; -1 when none.
  int echo_pin_of(unsigned channel) const {
    for (unsigned c = 0; c < kContacts; ++c)
      if (entry(c, 1) == channel && entry(c, 0) != 0xFFFF) return entry(c, 0);
    return -1;
  }

  // The master's event byte of a sensor: its requests (start 0x02, stop
  // 0x04, release 0x80) are taken and reported back until the master
  // withdraws them; its acknowledgements of this slave's events (0x10 new
  // data, 0x20 start the trigger, 0x40 stop it) clear them.
  void take_echo_events(unsigned p, uint8_t m) {
    Echo& e = echo[p];
    if (!e.configured) return;
    constexpr uint8_t kRequests = 0x02 | 0x04 | 0x08 | 0x80;
    if ((m & 0x02) && !e.measuring) {
      e.measuring = true;
      start_cycle(e, sim::now());
    }
    if (m & (0x04 | 0x80)) {
      e.measuring = false;
      e.state = EchoState::Idle;
    }
    if (m & 0x80) e.configured = false;
    if ((m & 0x08) && !(e.events & 0x08)) e.active_high = !e.active_high; // the echo's polarity toggles
    e.events = uint8_t((e.events & ~kRequests) | (m & kRequests));        // reported back while requested
    e.events = uint8_t(e.events & ~(m & (0x10 | 0x20 | 0x40)));           // acknowledged
  }

  // The slave asks for the next burst (0x20) and waits for the copy on its
  // echo pin.
  static void start_cycle(Echo& e, sim::Nanos at) {
    e.cycle_at = at;
    e.events = uint8_t(e.events | 0x20);
    e.state = EchoState::Copy;
  }

  // An edge on input pin `portpin`: the measuring sensor on it times the
  // copy's start, its end (the trigger is stopped then, 0x40), the
  // reflection's start and its end; a reflection shorter than the
  // configured shortest is ignored. The echo time (copy start to reflection
  // start, 0.1 us ticks) is reported with 0x10 at the reflection's end.
  void echo_edge(uint8_t portpin, bool high) {
    for (unsigned p = 0; p < 4; ++p) {
      Echo& e = echo[p];
      if (!e.measuring || e.portpin != portpin) continue;
      const bool active = high == e.active_high;
      const sim::Nanos now = sim::now();
      switch (e.state) {
      case EchoState::Copy:
        if (active) e.copy_at = now, e.state = EchoState::CopyEnd;
        break;
      case EchoState::CopyEnd:
        if (!active) e.state = EchoState::Reflection, e.events = uint8_t(e.events | 0x40);
        break;
      case EchoState::Reflection:
        if (active) e.reflection_at = now, e.state = EchoState::ReflectionEnd;
        break;
      case EchoState::ReflectionEnd:
        if (active) break;
        if (now - e.reflection_at < e.min_reflection) {
          e.state = EchoState::Reflection;
          break;
        }
        report(p, int32_t((e.reflection_at - e.copy_at) / 100));
        break;
      default:
        break;
      }
    }
  }

  void report(unsigned p, int32_t result) {
    Echo& e = echo[p];
    e.result = result;
    e.events = uint8_t(e.events | 0x10);
    e.state = EchoState::Done;
    last_echo = int(p);
  }

  // The time line of a measuring sensor, looked at every frame: the master
  // bursts at its trigger timer's next period once asked, so the slave asks
  // again 4 ms before the period after the last copy (as the master's own
  // echo channels arm). A copy that does not come within two cycles gives
  // -4, one that does not end -10, a reflection that has not begun 4 ms
  // before the next period -3; the slave then asks again at once.
  void echo_frame(Frame& f) {
    f[295] = 0xFF;
    const sim::Nanos now = sim::now();
    for (unsigned p = 0; p < 4; ++p) {
      Echo& e = echo[p];
      if (!e.measuring || e.cycle_ms == 0) continue;
      const sim::Nanos cycle = sim::Nanos(e.cycle_ms) * sim::kMilli, lead = 4 * sim::kMilli;
      switch (e.state) {
      case EchoState::Copy:
        if (now - e.cycle_at >= 2 * cycle) report(p, -4), start_cycle(e, now);
        break;
      case EchoState::CopyEnd:
        if (now - e.copy_at >= 2 * cycle) report(p, -10), start_cycle(e, now);
        break;
      case EchoState::Reflection:
      case EchoState::ReflectionEnd:
        if (now - e.copy_at >= cycle - lead) report(p, -3), start_cycle(e, now);
        break;
      case EchoState::Done:
        if (now - e.copy_at >= cycle - lead) start_cycle(e, now);
        break;
      default:
        break;
      }
    }
    if (last_echo >= 0) {
      f[295] = uint8_t(last_echo);
      put32(f, 304, uint32_t(echo[last_echo].result));
    }
    f[301] = echo[0].events;
    f[247] = echo[1].events;
    f[298] = echo[2].events;
    f[299] = echo[3].events;
  }

  void take_download_frame(const Frame& m) {
    const uint8_t cmd = m[20];
    if (!loader) {
      if (cmd == kDlSwitch) { // restart into the boot loader
        enter_reset();
        to_loader = true;
        start_boot(kRestartNs);
      } else if (cmd == kDlVersion) { // the version in a boot-loader frame
        Frame v;
        header(v, 0x31);
        v[21] = 128;
        v[22] = 16;
        put32(v, 24, app_version);
        startup.insert(startup.begin(), v);
      }
      return;
    }
    if (cmd == kDlDelete || cmd == kDlEraseP) {
      ++stats.erases;
      const uint32_t size = uint32_t(m[29]) << 24 | uint32_t(m[30]) << 16 | uint32_t(m[31]) << 8 | m[32];
      new_image.assign(size < kFlashBytes ? size : kFlashBytes, 0xFF); // no more than its flash
      set_ready(false);
      if (fail_after_erase) return; // its ready line never comes back
      erase_event = sim::schedule_in(kEraseNs, [this] {
        erase_event = 0;
        set_ready(true);
      });
    } else if (cmd == kDlWrite || cmd == kDlWriteP) {
      const unsigned size = m[21], n = get16(m, 22);
      const size_t at = size_t(n ? n - 1 : 0) * kBlock;
      if (size > kBlock || at + size > kFlashBytes) return; // beyond its flash: dropped
      if (at + size > new_image.size()) new_image.resize(at + size, 0xFF);
      std::memcpy(&new_image[at], &m[28], size);
      ++stats.blocks_written;
    }
  }

  // Outputs drop when the master has been silent longer than the link time-out.
  void check_timeout() {
    const uint16_t t = stats.debug_timeout & 0xFFFEu;
    if (t == 0 || t >= 0xFFFE || !running) return;
    if (sim::now() - last_good > sim::Nanos(t) * 1'000'000) {
      std::memset(stats.output_latch, 0, sizeof stats.output_latch);
      notify_pins();
    }
  }

  void select() override {
    if (raised_sync) {
      mcu::gpio_drive(kPortI, kPinSync, -1);
      raised_sync = false;
    }
  }
  void deselect() override {}

  mcu::SpiCrcWord frame(const uint16_t* mosi, uint16_t* miso, unsigned data, bool with_crc,
                        const mcu::SpiCrcWord& master_crc) override {
    if (!fitted || !running || silent) return {false, 0, 0xFFFFu}; // the input line reads all ones
    ++stats.frames;
    check_timeout();
    if (master_flagged && have_last)
      ++stats.repeats_sent; // the last answer again, as it stands
    else
      next_answer(last_answer);
    master_flagged = false;
    have_last = true;
    const unsigned items = std::min(data, kItems);
    to_items(last_answer, miso, items);
    for (unsigned i = kItems; i < data; ++i) miso[i] = 0;
    mcu::SpiCrcWord crc{true, kCrcPoly, 0};
    if (with_crc) {
      if (old_firmware && !loader) crc.bits = uint16_t(crc.bits ^ 0x0F0Fu);
      if (corrupt_answers) {
        --corrupt_answers;
        ++stats.corrupted_sent;
        crc.bits = uint16_t(crc.bits ^ 0x5A5Au);
      }
    }
    bool good = !with_crc || mcu::spi_crc_equal(mosi, data, {true, kCrcPoly, 0}, master_crc);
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
      return crc;
    }
    Frame m{};
    from_items(mosi, m, items);
    take_master_frame(m);
    return crc;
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
  canbus::bus(kCanBus).attach(&g_slave.can);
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
uint16_t slave_connector_entry(unsigned contact, unsigned column) {
  return contact < kContacts && column < kFunctions ? g_slave.entry(contact, column) : 0xFFFFu;
}
void slave_queue_answer(const std::vector<uint8_t>& frame) {
  Frame f{};
  std::copy_n(frame.begin(), std::min(frame.size(), f.size()), f.begin());
  g_slave.startup.insert(g_slave.startup.begin(), f);
}
void slave_set_error(uint16_t code, uint32_t status) {
  g_slave.error_code = code;
  g_slave.error_status = status;
}
void slave_set_input(unsigned port, unsigned pin, bool high) {
  if (port >= kPorts || pin >= 16) return;
  uint16_t& w = g_slave.inputs[port];
  const uint16_t was = w;
  w = uint16_t(high ? (w | 1u << pin) : (w & ~(1u << pin)));
  if (w != was && g_slave.running) g_slave.echo_edge(uint8_t(port << 4 | pin), high);
}
void slave_set_analog(unsigned channel, uint16_t raw) {
  if (channel < 32) g_slave.adc[channel] = raw;
}
void slave_set_frequency(unsigned channel, double hz) {
  if (channel >= kChannels) return;
  g_slave.advance_impulses();
  g_slave.freq_hz[channel] = hz;
  const uint64_t bit = uint64_t(1) << channel;
  g_slave.freq_running = hz != 0 ? g_slave.freq_running | bit : g_slave.freq_running & ~bit;
}
void slave_set_mux_analog(unsigned input, unsigned position, uint16_t raw, unsigned selector) {
  if (input >= 8 || position >= 8 || selector >= 4) return;
  g_slave.mux[input][position][selector] = raw;
  g_slave.mux_used = true;
}
int slave_pin_level(unsigned port, unsigned pin) {
  g_slave.check_timeout();
  return g_slave.pin_level(port, pin);
}
void slave_set_pwm_map(const std::vector<uint8_t>& map) {
  std::memset(g_slave.pwm_map, 0xFF, sizeof g_slave.pwm_map);
  std::memcpy(g_slave.pwm_map, map.data(), map.size() < kChannels ? map.size() : kChannels);
}
uint16_t slave_pwm_value(unsigned channel) {
  if (channel >= kChannels || !Slave::bit(g_slave.pwm_init, channel) || !g_slave.running) return 0;
  return g_slave.pwm_value[channel];
}
double slave_pwm_duty(unsigned channel) {
  const unsigned t = channel >> 2;
  const uint16_t v = slave_pwm_value(channel);
  if (channel >= kChannels || !Slave::bit(g_slave.pwm_init, channel) || g_slave.timer_res[t] == 0) return 0.0;
  const double duty = std::min(1.0, double(v) / double(g_slave.timer_res[t]));
  return Slave::bit(g_slave.pwm_mode, channel) ? 1.0 - duty : duty; // mode 3: inverted output
}
void slave_set_firmware_version(uint32_t version) { g_slave.app_version = version; }
void slave_fail_download_after_erase(bool fail) { g_slave.fail_after_erase = fail; }
void slave_set_old_firmware(uint32_t version) {
  g_slave.old_firmware = true;
  g_slave.app_version = version;
}

std::vector<uint8_t> slave_flash(uint32_t address, size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t at = uint64_t(address) + i - kFlashBase;
    out.push_back(address >= kFlashBase && at < kFlashBytes ? g_slave.flash[size_t(at)] : 0xFF);
  }
  return out;
}
void slave_set_flash(uint32_t address, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint64_t at = uint64_t(address) + i - kFlashBase;
    if (address >= kFlashBase && at < kFlashBytes) g_slave.flash[size_t(at)] = bytes[i];
  }
}
std::vector<uint8_t> slave_parameter_block() { return g_slave.param_block; }
void slave_ignore_memory_commands(bool ignore) { g_slave.ignore_memory = ignore; }
void slave_add_pin_listener(SlavePinListener fn) { g_slave.listeners.push_back(fn); }

SlaveStats slave_stats() {
  g_slave.check_timeout();
  SlaveStats s = g_slave.stats;
  s.running = g_slave.running;
  s.can_kbit = g_slave.can.bit ? uint32_t(1'000'000 / g_slave.can.bit) : 0u;
  s.can_sent = g_slave.can.sent;
  s.can_received = g_slave.can.received;
  s.can_lost = g_slave.can.lost;
  s.memory_commands = g_slave.memory_commands;
  s.parameter_blocks = g_slave.parameter_blocks;
  return s;
}

} // namespace board

SIM_REGISTER_MODEL(slave_cpu, 27, board::slave_on, board::slave_off);
