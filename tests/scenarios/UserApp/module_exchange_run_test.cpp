// The sprayer booted in this process as one image of a bus-hub run, its
// section 1 valve and its flowmeter placed on the I/O module at location 1
// (the module images run as their own processes, their CAN0 on the hub's
// bus 1, their lent outputs reported to the plant), the terminal on the
// sprayer's ISOBUS. Section 1 sprays through the module; then the
// sprayer's reset pin is pulled and the image boots again in place:
//  - the module's lent output goes off within a second of the master's
//    silence, the module reports the master lost, finds it again, asks for
//    its profile identifier and installs its configuration again, and the
//    output follows the master's section again;
//  - the hub's capture of the implement bus, decoded here from the frame
//    layouts of the exchange (tshark only splits the capture into frames):
//    0xC1, 0xC0, the 0xC3 request and the 0xC3 file (extended transport
//    protocol, reassembled, its CRC-16 checked), the module's board type in
//    its 0xC6 answer, the 0xE0 output states to
//    the module (section 1's bit on, off, on) and the 0xE9 frequency
//    reports from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CL_Crc.h"
#include "SPR_Sections.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "can_hub_host.h"
#include "can_hub_shm_host.h"
#include "machine_description.h"
#include "mcu/rcc_model.h"
#include "plant_block.h"
#include "plant_host.h"
#include "support/processes.h"
#include "support/shell.h"
#include "support/sprayer_machine.h"
#include "support/spraying_task_job.h"
#include "support/task_runner.h"
#include "peers/vt_terminal.h"
#include "plant_view.h"

namespace fs = std::filesystem;

namespace exchange_run {
namespace {

using sim::kMilli;
using sim::kSecond;

constexpr uint8_t kSprayer = 0x87, kModule1 = 0x90;
constexpr uint8_t kSection1Channel = 3; // module 1's output 3
const char* const kMoves = "\nmove 0x0CA SECTION_1_ON port1=out:3@1\n"
                           "move 0x20C FLOWMETER_1 port1=freq:10@1\n";

// Runs `fn` in the spraying task at its next cycle.
void in_task(std::function<void()> fn) { test::hand_to_task(SPR_StandinRunInTask, std::move(fn)); }

void spray_sections(uint32_t mask) {
  in_task([mask] {
    force_Spraying_On_event = 1;
    SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
    LetSectionPermanentlyOpen = 1;
    sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0x3F;
    ActiveSectionsMask = mask;
    switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
  });
}

struct PinChange {
  double t;
  int level;
};

// ---- the capture, decoded
struct Frame {
  double t;
  uint32_t id;
  std::vector<uint8_t> d;
  uint8_t pf() const { return uint8_t(id >> 16); }
  uint8_t ps() const { return uint8_t(id >> 8); }
  uint8_t sa() const { return uint8_t(id); }
};

std::vector<Frame> read_capture(const fs::path& pcap) {
  std::istringstream in(test::tshark(pcap.string(), "-T fields -e frame.time_epoch -e can.id -e data.data"));
  std::vector<Frame> r;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    double t;
    std::string id, hex;
    if (!(l >> t >> id >> hex)) continue;
    Frame f{t, uint32_t(std::stoul(id)), {}};
    for (size_t i = 0; i + 1 < hex.size(); i += 2) f.d.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    r.push_back(f);
  }
  return r;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }

// A working-set command (PROPRIETARY A, priority 7) between two addresses.
bool command(const Frame& f, uint8_t from, uint8_t to, uint8_t cmd) {
  return f.d.size() == 8 && f.pf() == 0xEF && (f.id >> 26) == 7u && f.sa() == from && f.ps() == to && f.d[0] == cmd;
}

// The files sent by the extended transport protocol from `from` to `to`
// (ISO 11783-3: ETP.CM PGN 0xC800 with RTS 20, DPO 22, EoMA 23; ETP.DT PGN
// 0xC700, 7 bytes a packet at (offset + sequence - 1) x 7), each with the
// PGN its RTS named; complete ones only (the receiver's EoMA seen).
struct EtpFile {
  uint32_t pgn = 0;
  std::vector<uint8_t> bytes;
};
std::vector<EtpFile> etp_files(const std::vector<Frame>& frames, uint8_t from, uint8_t to) {
  std::vector<EtpFile> done;
  EtpFile cur;
  uint32_t size = 0, offset = 0;
  bool open = false;
  for (const Frame& f : frames) {
    if (f.d.size() != 8) continue;
    if (f.pf() == 0xC8 && f.sa() == from && f.ps() == to) {
      if (f.d[0] == 20) {
        size = le32(f.d, 1);
        cur = EtpFile{uint32_t(f.d[5] | f.d[6] << 8 | f.d[7] << 16), std::vector<uint8_t>(size, 0)};
        open = true;
      } else if (f.d[0] == 22 && open) {
        offset = uint32_t(f.d[2] | f.d[3] << 8 | f.d[4] << 16);
      }
    } else if (f.pf() == 0xC8 && f.sa() == to && f.ps() == from && f.d[0] == 23 && open) {
      done.push_back(cur);
      open = false;
    } else if (f.pf() == 0xC7 && f.sa() == from && f.ps() == to && open && f.d[0] >= 1) {
      const size_t at = (size_t(offset) + f.d[0] - 1u) * 7u;
      for (size_t k = 0; k < 7 && at + k < cur.bytes.size(); ++k) cur.bytes[at + k] = f.d[1 + k];
    }
  }
  return done;
}

// What the run leaves for the checks: module 1's section output as its
// image reported it, the reset's time, section 1's valve on the plant
// before the reset and after the master came back.
struct Exchange {
  std::vector<PinChange> section1;
  sim::Nanos reset_at = 0;
  bool on_before = false, on_after = false;
};

// Calls `then` with the time once the terminal holds the pool (the master
// works its sections from then on; the upload's length follows the pool's
// size).
struct WhenPoolHeld {
  const test::VirtualTerminal* vt = nullptr;
  std::function<void(sim::Nanos)> then;
  void check() {
    if (!vt->model().pool_loaded()) {
      sim::schedule_at(sim::now() + 500 * kMilli, [this] { check(); });
      return;
    }
    then(sim::now());
  }
};

// The sprayer of `text` (seeded into `nv`) joined to the hub's run as an
// image of this process, with the plant and the terminal on its ISOBUS.
class SprayerMember {
public:
  SprayerMember(const fs::path& dir, const fs::path& nv, const std::string& text, Exchange& x) : x_(x) {
    conn_.wiring[0] = -1; // the terminal stays on this process's ISOBUS
    conn_.wiring[2] = -1;
    conn_.pin_sink = [this](uint8_t location, uint8_t channel, int level) {
      std::vector<PinChange>& s = x_.section1;
      if (location == 1 && channel == kSection1Channel && (s.empty() || s.back().level != level))
        s.push_back({double(sim::now()) / kSecond, level});
      if (plant::attached()) plant::member_output(location, channel, level);
    };
    conn_.offers_outputs = true; // the flowmeter's frequency at module 1's input
    joined_ = hub::join((dir / "hub.sock").string(), "sprayer_app", &conn_, &error_) &&
              machine::parse(text, machine_, &error_) && machine::parse_plant_block(text, block_, &error_);
    po_.member_input = [](uint8_t location, uint8_t channel, plant::Signal, double hz) {
      hub::input_changed(location, channel, hub::kPinFrequency, float(hz));
    };
    sc_.speed(0, 0).speed(20 * kSecond, 0).speed(22 * kSecond, 8.0);
    cfg_.nv_dir = nv.string();
  }
  const std::string& error() const { return error_; }
  bool joined() const { return joined_; }
  // One boot of the sprayer with the plant and the terminal; `steps`
  // schedules what the boot does. Its stop, then the board off.
  sim::Stop boot(const std::function<void(test::VirtualTerminal&)>& steps) {
    sim::power_on(cfg_);
    sim::start();
    sim::Stop stop = sim::Stop::Halted;
    if (plant::attach(machine::plant_view(machine_), block_, sc_, po_, &error_)) {
      test::VirtualTerminal vt(0);
      sim::schedule_at(sim::now() + 500 * kMilli, [&vt] { vt.start(); });
      steps(vt);
      stop = hub::run_member(conn_);
      plant::detach();
    }
    cfg_.start_time = sim::now();
    cfg_.reset_flags = sim::next_boot_reset_flags();
    sim::power_off();
    return stop;
  }

private:
  Exchange& x_;
  hub::Connection conn_;
  std::string error_;
  bool joined_ = false;
  _diag machine_{};
  machine::PlantBlock block_;
  plant::Options po_;
  plant::Scenario sc_;
  sim::BoardConfig cfg_;
};

// The run: the first boot sprays every section 3 s after the terminal
// holds the pool and has its reset pin pulled 7 s later; the second boot
// sprays again 3 s after the terminal holds the pool once more (the master
// is back then) and switches section 1 off 10 s later.
void run_exchange(const fs::path& dir, Exchange& x) {
  const fs::path machine_file = dir / "exchange.machine";
  const std::string text = test::sprayer_machine_text() + kMoves;
  {
    std::ofstream out(machine_file);
    out << text;
  }
  const std::vector<pid_t> modules =
      test::start_hub_and_modules(dir, "120s", {"--plant-outputs", machine_file.string()});
  const fs::path nv = dir / "nv_sprayer_app";
  ASSERT_EQ(test::seed_sprayer_for_run(nv, machine_file), "");
  SprayerMember sprayer(dir, nv, text, x);
  ASSERT_TRUE(sprayer.joined()) << sprayer.error();
  WhenPoolHeld first, second;
  ASSERT_EQ(sprayer.boot([&](test::VirtualTerminal& vt) {
    first.vt = &vt;
    first.then = [&x](sim::Nanos t) {
      x.reset_at = t + 10 * kSecond;
      sim::schedule_at(t + 3 * kSecond, [] { spray_sections(0x3F); });
      sim::schedule_at(x.reset_at - 1 * kSecond, [&x] { x.on_before = plant::model().state().section_open[0] == 1.0; });
      sim::schedule_at(x.reset_at, [] { sim::request_reset("reset pin", mcu::rcc_system_reset(0)); });
    };
    sim::schedule_at(1 * kSecond, [&first] { first.check(); });
  }),
            sim::Stop::Reset)
      << sprayer.error();
  ASSERT_EQ(sprayer.boot([&](test::VirtualTerminal& vt) {
    second.vt = &vt;
    second.then = [&x](sim::Nanos t) {
      sim::schedule_at(t + 3 * kSecond, [] { spray_sections(0x3F); });
      sim::schedule_at(t + 12 * kSecond, [&x] { x.on_after = plant::model().state().section_open[0] == 1.0; });
      sim::schedule_at(t + 13 * kSecond, [] { spray_sections(0x3E); });
    };
    sim::schedule_at(x.reset_at + 1 * kSecond, [&second] { second.check(); });
  }),
            sim::Stop::TimeReached)
      << sprayer.error();
  for (pid_t pid : modules) EXPECT_EQ(test::wait_for(pid), 0);
}

// The master lost and back, on module 1's pin and in its log: the lent
// output off within a second of the master's silence, on again with the
// master's section, closed with it at the end; the module finds the
// master again and is configured again. The output's fall (`off`).
void expect_master_lost_and_back(const fs::path& dir, const Exchange& x, const PinChange** off_out) {
  const double reset_s = double(x.reset_at) / kSecond;
  std::ostringstream changes;
  for (const PinChange& c : x.section1) changes << c.t << " s: " << c.level << "\n";
  EXPECT_TRUE(x.on_before) << "section 1's valve on the module open before the reset\n" << changes.str();
  const PinChange* off = nullptr;
  const PinChange* again = nullptr;
  for (const PinChange& c : x.section1) {
    if (c.t >= reset_s && !off && c.level == 0) off = &c;
    if (off && &c > off && c.level == 1 && !again) again = &c;
  }
  ASSERT_NE(off, nullptr) << changes.str();
  *off_out = off;
  EXPECT_LE(off->t - reset_s, 1.1) << "the lent output off within a second of the master's silence\n" << changes.str();
  ASSERT_NE(again, nullptr) << "the output follows the master again\n" << changes.str();
  EXPECT_TRUE(x.on_after);
  EXPECT_EQ(x.section1.back().level, 0) << "and closes with the section\n" << changes.str();

  const std::string m1 = test::read_file(dir / "io_module_app_1.debug.log");
  const size_t lost = m1.find("Unconnect -> partner = 1, SA = 0x87");
  ASSERT_NE(lost, std::string::npos) << m1;
  const size_t back = m1.find("Connect ->  partner = 1, SA = 0x87", lost);
  ASSERT_NE(back, std::string::npos) << "the master found again\n" << m1;
  EXPECT_NE(m1.find("Receive Config ID", back), std::string::npos) << "configured again\n" << m1;
}

// The capture's working-set commands between the sprayer and module 1,
// each as its layout has it; the output states' times with section 1's bit.
std::vector<std::pair<double, int>> expect_commands(const std::vector<Frame>& frames) {
  uint32_t config_id = 0;
  int asked = 0, told = 0, requested = 0, e9 = 0, typed = 0;
  std::vector<std::pair<double, int>> e0; // time, section 1's bit
  for (const Frame& f : frames) {
    const std::vector<uint8_t>& d = f.d;
    if (command(f, kModule1, kSprayer, 0xC1)) {
      EXPECT_EQ(d, (std::vector<uint8_t>{0xC1, 255, 255, 255, 255, 255, 255, 255}));
      ++asked;
    } else if (command(f, kSprayer, kModule1, 0xC0)) {
      config_id = le32(d, 1); // 5-7: the runtime version
      EXPECT_EQ((std::vector<uint8_t>{d[5], d[6], d[7]}), (std::vector<uint8_t>{1, 29, 29}));
      ++told;
    } else if (command(f, kModule1, kSprayer, 0xC3)) {
      EXPECT_EQ(d[1], 2u) << "configuration version";
      EXPECT_EQ(le16(d, 2), 0xFFFFu);
      EXPECT_EQ(le32(d, 4), config_id) << "the identifier the module was told";
      ++requested;
    } else if (command(f, kModule1, kSprayer, 0xC6) && d[1] == 2) {
      EXPECT_EQ(d[2], 12u) << "the module's board type, from its manufacturer block";
      ++typed;
    } else if (command(f, kSprayer, kModule1, 0xE0)) {
      EXPECT_EQ(d[6], 0u);
      EXPECT_EQ(d[7], 0xFFu);
      e0.push_back({f.t, (d[1] >> (kSection1Channel - 1)) & 1});
    } else if (command(f, kModule1, kSprayer, 0xE9)) {
      EXPECT_EQ(d[1], 0u) << "the flowmeter at frequency list position 0";
      const bool long_count = d[6] == 0xFF && d[7] == 0xFF;
      const uint32_t bits = le32(d, long_count ? 2 : 4);
      float hz;
      std::memcpy(&hz, &bits, 4);
      EXPECT_TRUE(std::isfinite(hz) && hz >= 0.0f) << hz;
      ++e9;
    }
  }
  EXPECT_GE(asked, 2) << "before and after the reset";
  EXPECT_GE(told, 2);
  EXPECT_GE(requested, 1);
  EXPECT_GE(typed, 1) << "the module answered the master's 0xC7 with its board type";
  EXPECT_GT(e9, 0) << "the module reports its frequency input";
  return e0;
}

// The output states: section 1's bit set while it sprays, none in the
// master's silence, set again, cleared at the end; the module holds a
// lent output for a second after the master's last output states, not
// longer (`off`: the output's fall on its pin).
void expect_output_states(const std::vector<std::pair<double, int>>& e0, double reset_s, const PinChange& off) {
  ASSERT_FALSE(e0.empty());
  bool set_before = false, set_after = false;
  double silent_from = 0, silent_to = 0;
  for (size_t i = 0; i < e0.size(); ++i) {
    if (e0[i].first < reset_s && e0[i].second) set_before = true;
    if (e0[i].first > reset_s && e0[i].second) set_after = true;
    if (i && e0[i - 1].first < reset_s && e0[i].first >= reset_s) {
      silent_from = e0[i - 1].first;
      silent_to = e0[i].first;
    }
  }
  EXPECT_TRUE(set_before);
  EXPECT_TRUE(set_after);
  EXPECT_EQ(e0.back().second, 0);
  EXPECT_GT(silent_to - silent_from, 3.0) << "no output states while the master reboots";
  EXPECT_GE(off.t - silent_from, 0.8);
  EXPECT_LE(off.t - silent_from, 1.05);
}

// The configuration file to module 1: header, the module's lists, CRC-16.
void expect_configuration_file(const std::vector<Frame>& frames) {
  const std::vector<EtpFile> files = etp_files(frames, kSprayer, kModule1);
  ASSERT_EQ(files.size(), 1u) << "the 0xC3 file by extended transport protocol, once: after the master's "
                                 "reset the module installs its stored file of the same identifier";
  const std::vector<uint8_t>& file = files.front().bytes;
  EXPECT_EQ(files.front().pgn, 0xEF00u);
  ASSERT_EQ(file.size(), 7752u);
  EXPECT_EQ(file[0], 0xC3);
  EXPECT_EQ(file[1], 2);
  EXPECT_EQ(le16(file, 4), 7746u);
  EXPECT_EQ(le16(file, 2), CRC16_CalculateChecksum(file.data() + 4, 7746, 0));
  EXPECT_EQ(file[6 + 1], 1u) << "one frequency input on module 1";
  EXPECT_EQ((std::vector<uint8_t>{file[10], file[11], file[12], file[13]}), (std::vector<uint8_t>{16, 16, 16, 8}));
  EXPECT_EQ(file[30], 9u) << "its channel 10 at list position 0";
  EXPECT_GT(le16(file, 70), 0u) << "the master's whole function table";
}

} // namespace

// One hub run (its cost: the modules' processes for 120 s of virtual
// time), its phases held in turn.
TEST(ModuleExchangeRun, MasterLostAndBackAndTheCaptureOfTheExchange) {
  const test::ScratchDir scratch("module_exchange_run");
  Exchange x;
  run_exchange(scratch.path(), x);
  ASSERT_FALSE(HasFatalFailure());
  const PinChange* off = nullptr;
  expect_master_lost_and_back(scratch.path(), x, &off);
  const std::vector<Frame> frames = read_capture(scratch.path() / "bus-can1.pcap");
  ASSERT_FALSE(frames.empty());
  const std::vector<std::pair<double, int>> e0 = expect_commands(frames);
  if (off) expect_output_states(e0, double(x.reset_at) / kSecond, *off);
  expect_configuration_file(frames);
}

} // namespace exchange_run
