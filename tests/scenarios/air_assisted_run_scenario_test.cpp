// The air-assisted machine's run (MACHINE=air_assisted
// tools/run_working_set.sh 130s): the operator waits for the work mask and
// then starts the fans, the pump's speed regulation and spraying by the
// keys the terminal shows. Read from the run's logs: the pump turns at its
// preset and both fans turn, the boom sprays, every rate the task
// controller prescribes at every speed of the field (8, 12 and 6 km/h)
// reaches the field within its band while the pressure stays within the
// machine's limits and the regulating valve off its stops, and the front
// PTO output shaft message carries one shaft: the fans' speed, never the
// pump's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/plant_log.h"
#include "support/processes.h"
#include "support/run_logs.h"

namespace fs = std::filesystem;

namespace {

constexpr double kSettleS = 8.0;               // after a change of the rate, the speed or the sections
constexpr double kMinBar = 1.5, kMaxBar = 8.0; // the machine's pressures (air_assisted.machine)
constexpr double kWidthM = 24.0;
constexpr double kPumpRpm = 540.0; // preset 1 of the speed regulation

struct Prescribed {
  double t;
  double rate;
};

// "[  64.625 s] prescription at 50 m: rate 250 l/ha"
std::vector<Prescribed> prescriptions(const std::string& tc) {
  std::vector<Prescribed> out;
  std::istringstream in(tc);
  std::string line;
  while (std::getline(in, line)) {
    double t, m;
    unsigned rate;
    if (std::sscanf(line.c_str(), "[ %lf s] prescription at %lf m: rate %u l/ha", &t, &m, &rate) == 3)
      out.push_back({t, double(rate)});
  }
  return out;
}

TEST(AirAssistedRun, TheOperatorWaitsForTheWorkMaskAndTheMachineDeliversEveryRateAtEverySpeed) {
  const test::ScratchDir scratch("air_assisted_run");
  const fs::path dir = scratch.path();
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string cmd = "cd " + dir.string() + " && MACHINE=air_assisted " + script.string() + " 130s " +
                          test::linked_build(dir).string();
  std::string out;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", cmd}, &out), 0) << out;
  EXPECT_EQ(test::run_log_problems(dir / "logs"), "") << "every object the firmware writes is in its pool";

  // The operator starts once the work mask is there, and every key it
  // presses is on the terminal.
  const std::string vt = test::read_file(dir / "logs/virtual_terminal.log");
  EXPECT_NE(vt.find("wait mask 14001 (ended)"), std::string::npos) << vt;
  EXPECT_EQ(vt.find("not on the terminal"), std::string::npos) << vt;
  EXPECT_NE(vt.find("operator: 8s      softkey 6"), std::string::npos) << vt;

  const test::PlantLog plant = test::read_plant_log(dir / "logs/plant.log");
  ASSERT_FALSE(plant.rows.empty());
  const std::vector<Prescribed> rates = prescriptions(test::read_file(dir / "logs/task_controller.log"));
  ASSERT_GE(rates.size(), 4u) << "200, 250, 150 and 200 l/ha";
  auto prescribed_at = [&](double t, double* since) {
    double r = -1;
    *since = 0;
    for (const Prescribed& p : rates)
      if (p.t <= t) {
        r = p.rate;
        *since = p.t;
      }
    return r;
  };

  // Row by row once each change has settled: the rate on the field, the
  // pressure and the valve.
  double speed_since = 0, open_since = 0, last_speed = -1;
  int checked = 0, checked_slow = 0, checked_fast = 0;
  double fan_at_6 = 0, fan_at_12 = 0;
  for (size_t r = 0; r < plant.rows.size(); ++r) {
    const double t = plant.at(r, "time_s"), v = plant.at(r, "speed_kmh");
    if (std::fabs(v - last_speed) > 0.01) speed_since = t;
    last_speed = v;
    bool all_open = true;
    for (int s = 1; s <= 6; ++s) all_open = all_open && plant.at(r, "s" + std::to_string(s) + "_open") > 0.99;
    if (!all_open) open_since = t;
    double rate_since = 0;
    const double rate = prescribed_at(t, &rate_since);
    if (t > 70.0) {
      EXPECT_NEAR(plant.at(r, "pump_rpm"), kPumpRpm, 0.03 * kPumpRpm) << "the pump at its preset, " << t;
    }
    if (t > 60.0 && t - open_since > 5.0) {
      EXPECT_GT(plant.at(r, "fan2_rpm"), 900.0) << "the fans turn while their sections spray, " << t << " s";
    }
    if (rate < 0 || v < 1.0 || t - std::max({speed_since, open_since, rate_since}) < kSettleS) continue;
    SCOPED_TRACE(testing::Message() << t << " s at " << v << " km/h, " << rate << " l/ha prescribed");
    const double field = plant.at(r, "boom_lpm") * 600.0 / (v * kWidthM);
    EXPECT_NEAR(field, rate, 0.04 * rate);
    EXPECT_GE(plant.at(r, "boom_bar"), kMinBar);
    EXPECT_LE(plant.at(r, "boom_bar"), kMaxBar);
    EXPECT_GT(plant.at(r, "valve_position"), 0.02) << "off the valve's stops";
    EXPECT_LT(plant.at(r, "valve_position"), 0.98);
    ++checked;
    if (std::fabs(v - 6.0) < 0.01) {
      ++checked_slow;
      fan_at_6 = plant.at(r, "fan2_rpm");
    }
    if (std::fabs(v - 12.0) < 0.01) {
      ++checked_fast;
      fan_at_12 = plant.at(r, "fan2_rpm");
    }
  }
  EXPECT_GT(checked, 300) << "rows held to their rate";

  // The boom's pressure stays under the machine's maximum, but for the
  // moment a section closes: the section valves close at once while the
  // regulating valve needs its travel (the task controller closes the
  // left half at 100 m, just after the speed step to 12 km/h opened the
  // valve: 9.7 bar), and the valve takes at once the step the new width
  // asks, so the pressure is back under the maximum within 0.6 s.
  double closed_at = -10, above_since = -1, longest_above = 0;
  bool was_open[7] = {false, true, true, true, true, true, true};
  for (size_t r = 0; r < plant.rows.size(); ++r) {
    const double t = plant.at(r, "time_s");
    for (int s = 1; s <= 6; ++s) {
      const bool open = plant.at(r, "s" + std::to_string(s) + "_open") > 0.5;
      if (was_open[s] && !open) closed_at = t;
      was_open[s] = open;
    }
    if (plant.at(r, "boom_bar") > kMaxBar) {
      if (above_since < 0) above_since = t;
      longest_above = std::max(longest_above, t - above_since);
      EXPECT_LT(t - closed_at, 0.6) << "above the maximum pressure at " << t << " s: " << plant.at(r, "boom_bar")
                                    << " bar, a section closed at " << closed_at << " s";
    } else {
      above_since = -1;
    }
  }
  EXPECT_LT(longest_above, 0.6) << "s above the maximum pressure";
  EXPECT_GT(checked_slow, 80) << "the 6 km/h phase";
  EXPECT_GT(checked_fast, 50) << "the 12 km/h phase";
  EXPECT_GT(fan_at_12, fan_at_6 + 300.0) << "the fans' power follows the forward speed";
  EXPECT_GT(plant.at(plant.rows.size() - 1, "area_m2"), 3000.0);

  // The front PTO output shaft message from the sprayer (0x87): one shaft.
  // While fan 1 turns fast, no frame carries the pump's speed.
  size_t frames = 0, pump_like = 0;
  for (const test::LogFrame& f : test::read_candump(dir / "logs/isobus.candump.log")) {
    if (f.bus != 0 || ((f.id >> 8) & 0x3FFFFu) != 0xFE44u || (f.id & 0xFFu) != 0x87u || f.data.size() < 4) continue;
    const double sent = double(std::stoul(f.data.substr(2, 2) + f.data.substr(0, 2), nullptr, 16)) * 0.125;
    // The plant's fan 1 at the frame's time (its log every 100 ms).
    const size_t r = size_t(std::max(0.0, f.t * 10.0 - 1.0));
    if (r >= plant.rows.size() || plant.at(r, "fan1_rpm") < 1200.0) continue;
    ++frames;
    if (std::fabs(sent - kPumpRpm) < 40.0) ++pump_like;
  }
  EXPECT_GT(frames, 200u);
  EXPECT_EQ(pump_like, 0u) << "frames with the pump's speed among the fans'";
}

} // namespace
