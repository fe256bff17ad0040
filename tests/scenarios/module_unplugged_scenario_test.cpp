// Runs of the working set (tools/run_working_set.sh) with a member taken
// off its bus: I/O module 3 of the boom machine taken off the implement bus
// and put back (the operator told, no cylinder moving), and the task
// controller taken off the ISOBUS while the boom sprays (spraying stops and
// the pump's line stays under the machine's maximum pressure). (I/O module
// 1 taken off the implement bus and put back, and its other failures, are
// rows of the table in dose_and_records_scenario_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "UI_PoolNames.h"
#include "support/plant_log.h"
#include "support/processes.h"
#include "support/task_controller_log.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSprayer = 0x87;
constexpr unsigned kChangeNumericValue = 0xA8; // VT command (ISO 11783-6)

// The virtual time (ms) of a debug line "...T = <ms> " after `from`, -1 none.
long debug_time_of(const std::string& log, const std::string& what, size_t* from) {
  const size_t at = log.find(what, *from);
  if (at == std::string::npos) return -1;
  *from = at + 1;
  const size_t t = log.find("T = ", at);
  return t == std::string::npos ? -1 : std::atol(log.c_str() + t + 4);
}

// A setting of the checked-in machine ("name = value  # ...").
double machine_setting(const std::string& name) {
  std::istringstream in(test::read_file(fs::path(SOURCE_DIR) / "UserApp/machines/sprayer.machine"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + " ", 0) == 0) return std::atof(line.c_str() + line.find('=') + 1);
  ADD_FAILURE() << name << " not in the machine";
  return 0.0;
}

// One frame of the bus log "(t) canN ID#DATA".
struct Frame {
  double t;
  std::string bus;
  unsigned id;
  std::vector<unsigned> data;
};
std::vector<Frame> read_candump(const std::string& text) {
  std::vector<Frame> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    Frame f{};
    char bus[8] = {}, data[32] = {};
    if (std::sscanf(line.c_str(), "(%lf) %7s %x#%31s", &f.t, bus, &f.id, data) != 4) continue;
    f.bus = bus;
    for (size_t i = 0; data[i] && data[i + 1]; i += 2) {
      unsigned b = 0;
      std::sscanf(data + i, "%2x", &b);
      f.data.push_back(b);
    }
    out.push_back(f);
  }
  return out;
}

// The messages of transport-protocol sessions (ISO 11783-3: RTS, CTS, DT)
// the node `source` sent on `bus` with PGN `pgn`: each message's time (of
// its last packet) and bytes.
std::vector<std::pair<double, std::vector<unsigned>>>
tp_messages(const std::vector<Frame>& frames, const std::string& bus, unsigned source, unsigned pgn) {
  constexpr unsigned kTpCm = 0xEC, kTpDt = 0xEB, kRts = 0x10;
  std::vector<std::pair<double, std::vector<unsigned>>> out;
  std::vector<unsigned> message;
  size_t size = 0;
  unsigned to = 0;
  for (const Frame& f : frames) {
    if (f.bus != bus || (f.id & 0xFFu) != source || f.data.size() != 8) continue;
    const unsigned pf = (f.id >> 16) & 0xFFu, ps = (f.id >> 8) & 0xFFu;
    if (pf == kTpCm && f.data[0] == kRts && (f.data[5] | f.data[6] << 8 | f.data[7] << 16) == pgn) {
      size = f.data[1] | f.data[2] << 8;
      to = ps;
      message.clear();
    } else if (pf == kTpDt && size && ps == to) {
      for (size_t i = 1; i < 8 && message.size() < size; ++i) message.push_back(f.data[i]);
      if (message.size() == size) {
        out.emplace_back(f.t, message);
        size = 0;
      }
    }
  }
  return out;
}

// The boom machine's run (MACHINE=boom) with I/O module 3 taken off the
// implement bus at 60 s and put back at 75 s: the module carries the three
// height cylinders, the right scissor part, the wings' tilt cylinders, the
// pendulum lock, the slope cylinder, the slope's potentiometer and the
// scissor parts' sensors (each named in the alarm); the height regulation runs
// over the moving ground. Within a few seconds the terminal shows the alarm
// naming module 3 and what it carried; no height cylinder moves from the
// module's own stop (its outputs go off a second after the last frame)
// while it is away, and none at its return: the regulation ended with the
// loss and waits for the operator's key, instead of driving three
// cylinders at once to catch up. The alarm goes when the module is back.
// The terminal shows one alarm mask for the loss, the member's (the
// scissor sensors it lends raise none of their own), and none is left once
// the module is back: the work mask at the run's end.
TEST(ModuleUnplugged, ABoomModuleIsToldAndNoCylinderMovesWhileItIsAwayNorAtItsReturn) {
  constexpr double kAway = 60.0, kBack = 75.0, kModuleStop = 1.2; // s
  const test::ScratchDir scratch("boom_module_unplugged");
  const fs::path dir = scratch.path();
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string cmd = "cd " + dir.string() + " && MACHINE=boom " + script.string() +
                          " --unplug io_module_app_3:1@60s --plug io_module_app_3:1@75s 82s " +
                          test::linked_build(dir).string();
  std::string out;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", cmd}, &out), 0) << out;

  // The cylinders: each part's height over its ground plus the ground's
  // rise is the cylinder's stroke.
  const test::PlantLog plant = test::read_plant_log(dir / "logs/plant.log");
  ASSERT_FALSE(plant.rows.empty());
  ASSERT_GE(plant.at(plant.rows.size() - 1, "time_s"), 81.0);
  const char* const kParts[] = {"l", "m", "r"};
  const auto stroke = [&](size_t r, const char* part) {
    return plant.at(r, std::string(part) + "_height_m") + plant.at(r, std::string(part) + "_ground_m");
  };
  size_t from = plant.rows.size();
  for (size_t r = 0; r < plant.rows.size(); ++r)
    if (plant.at(r, "time_s") >= kAway + kModuleStop) {
      from = r;
      break;
    }
  ASSERT_LT(from, plant.rows.size());
  bool regulated_before = false;
  for (size_t r = 0; r < from; ++r)
    if (plant.at(r, "time_s") > kAway - 10.0) regulated_before = regulated_before || plant.at(r, "boom_valves") > 0.0;
  EXPECT_TRUE(regulated_before) << "the height regulation drove before";
  for (size_t r = from; r < plant.rows.size(); ++r)
    for (const char* part : kParts)
      EXPECT_NEAR(stroke(r, part), stroke(from, part), 0.001)
          << part << " cylinder at " << plant.at(r, "time_s") << " s (back at " << kBack << " s)";

  // The sprayer: the member lost within a few seconds, its alarm raised and
  // withdrawn once it is back; no leftover line of the start-up.
  const std::string sprayer = test::read_file(dir / "logs/sprayer_app.debug.log");
  size_t at = 0;
  const long lost = debug_time_of(sprayer, "Unconnect -> partner = 4, SA = 0x92", &at);
  EXPECT_GT(lost, long(kAway * 1000)) << sprayer;
  EXPECT_LT(lost, long(kAway * 1000) + 5000);
  const size_t raised = sprayer.find("Alarm[set] - 96-SYST-I/O module lost");
  ASSERT_NE(raised, std::string::npos) << sprayer;
  EXPECT_NE(sprayer.find("Alarm[reset] - 96-SYST-I/O module lost", raised), std::string::npos);
  for (const char* image : {"sprayer_app", "io_module_app_1", "io_module_app_3"})
    EXPECT_EQ(test::read_file(dir / "logs" / (std::string(image) + ".debug.log")).find("tries "), std::string::npos)
        << image;

  // The terminal: the alarm's text (Change String Value by transport
  // protocol) names the module and what it carried, and the alarm mask
  // points at it within a few seconds of the loss.
  const std::vector<Frame> frames = read_candump(test::read_file(dir / "logs/isobus.candump.log"));
  std::string text;
  for (const auto& [t, m] : tp_messages(frames, "can0", kSprayer, 0xE700))
    if (m.size() > 5 && m[0] == 0xB3u && (m[1] | m[2] << 8) == UI_TXT_ALARM_96 && t < kBack)
      text.assign(m.begin() + 5, m.begin() + 5 + std::min<size_t>(m.size() - 5, m[3] | m[4] << 8));
  EXPECT_EQ(text,
            "Module 3 lost: boom height, scissor, tilt, pendulum lock, slope. Its keys are refused until it is back.");
  double shown = 0.0;
  for (const Frame& f : frames)
    if (f.bus == "can0" && (f.id & 0xFFu) == kSprayer && f.data.size() == 8 && f.data[0] == kChangeNumericValue &&
        (f.data[1] | f.data[2] << 8) == UI_PTR_ALARM_DESCRIPTION && (f.data[4] | f.data[5] << 8) == UI_TXT_ALARM_96 &&
        f.t > kAway && shown == 0.0)
      shown = f.t;
  EXPECT_GT(shown, kAway) << "the alarm on the terminal";
  EXPECT_LT(shown, kAway + 5.0);

  // One alarm, the member's: no sensor alarm of the inputs it lends (the
  // scissor parts' 80-82), no permanent alarm mask; none shown from two
  // seconds after its return.
  for (const char* sensor : {"Alarm[set] - 80-", "Alarm[set] - 81-", "Alarm[set] - 82-"})
    EXPECT_EQ(sprayer.find(sensor), std::string::npos) << sensor;
  const std::string vt = test::read_file(dir / "logs/virtual_terminal.log");
  std::vector<std::pair<double, unsigned>> masks; // (t, data mask) as the terminal shows them
  std::istringstream lines(vt);
  for (std::string line; std::getline(lines, line);) {
    double t;
    unsigned mask;
    if (std::sscanf(line.c_str(), "[ %lf s] active data mask %u,", &t, &mask) == 2) masks.emplace_back(t, mask);
  }
  const auto alarm_mask = [](unsigned m) { return m >= UI_MASK_ALARM_0 && m <= UI_MASK_ALARM_2; };
  for (const auto& [t, m] : masks) {
    if (t > kAway && alarm_mask(m)) {
      EXPECT_EQ(m, unsigned(UI_MASK_ALARM_1)) << "at " << t << " s";
    }
    if (t > kBack + 2.0) {
      EXPECT_FALSE(alarm_mask(m)) << m << " at " << t << " s";
    }
  }
  unsigned at_back = 0;
  for (const auto& [t, m] : masks)
    if (t <= kBack + 2.0) at_back = m;
  EXPECT_FALSE(alarm_mask(at_back)) << "an alarm mask outlives the loss: " << at_back;
  EXPECT_NE(vt.find("screen at the end: data mask " + std::to_string(UI_MASK_WORK)), std::string::npos)
      << "the work mask";
}

// The README's run with the task controller taken off the ISOBUS (70 s)
// while the boom sprays its 250 l/ha with the regulating valve far shut:
// the sprayer loses it (6 s without its status), stops spraying and closes
// the main valve; the pump still turns with the tractor's shaft, and the
// line stays under the machine's maximum pressure (its delivery goes back
// to the tank through the main valve; before, 9.8 bar against 8).
TEST(TaskControllerLost, SprayingStopsAndThePumpLineStaysUnderTheMaximumPressure) {
  const test::ScratchDir scratch("task_controller_lost");
  const fs::path dir = scratch.path();
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string cmd = "cd " + dir.string() + " && " + script.string() + " --unplug task_controller:0@70s 84s " +
                          test::linked_build(dir).string();
  std::string out;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", cmd}, &out), 0) << out;
  const test::PlantLog plant = test::read_plant_log(dir / "logs/plant.log");
  ASSERT_FALSE(plant.rows.empty());
  ASSERT_GE(plant.at(plant.rows.size() - 1, "time_s"), 83.0);
  const double max_bar = machine_setting("max_pressure_f");
  bool sprayed = false;
  for (size_t r = 0; r < plant.rows.size(); ++r) {
    const double t = plant.at(r, "time_s");
    if (t > 65.0 && t < 70.0) sprayed = sprayed || plant.at(r, "boom_lpm") > 50.0;
    if (t > 78.0) {
      EXPECT_EQ(plant.at(r, "boom_lpm"), 0.0) << "spraying stopped with the lost session, at " << t << " s";
      EXPECT_GT(plant.at(r, "pump_share"), 0.99) << t << " s";
    }
    EXPECT_LE(plant.at(r, "pressure_bar"), max_bar) << "the pump's line at " << t << " s";
  }
  EXPECT_TRUE(sprayed) << "the boom sprayed the task controller's rate before";
}

} // namespace
