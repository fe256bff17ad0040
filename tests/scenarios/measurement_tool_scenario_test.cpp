// The README's run (tools/run_working_set.sh) with the measurement tool
// beside it (--with-measurement): the tool connects to the sprayer's
// measurement service, unlocks it, reads the sprayer's speed, pressure and
// actual rate every 100 ms while the working set sprays, and shows the
// sprayer's debug text as it comes. Read from the tool's log.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/plant_log.h"
#include "support/processes.h"

namespace fs = std::filesystem;

namespace measurement_tool_scenario {
namespace {

struct SampleLine {
  double at, speed, pressure, rate;
};

// "[  40.105 s] sample 40.10 s: speed_f=8 pressure_f=3.5 facevalue_l_ha_f=199.9"
std::vector<SampleLine> samples(const std::string& log) {
  std::vector<SampleLine> r;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    SampleLine s{};
    double t;
    if (std::sscanf(line.c_str(), "[ %lf s] sample %lf s: speed_f=%lf pressure_f=%lf facevalue_l_ha_f=%lf", &s.at, &t,
                    &s.speed, &s.pressure, &s.rate) == 5)
      r.push_back(s);
  }
  return r;
}

TEST(MeasurementTool, ReadsTheSprayersValuesAtItsRateWhileTheWorkingSetSpraysAndShowsItsDebugText) {
  const test::ScratchDir scratch("measurement_tool");
  const fs::path dir = scratch.path();
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string cmd =
      "cd " + dir.string() + " && " + script.string() + " --with-measurement 70s " + test::linked_build(dir).string();
  std::string out;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", cmd}, &out), 0) << out;
  const std::string log = test::read_file(dir / "logs/meas_tool.log");
  for (const char* step : {"connected", "unlocked", "sampling", "debug line open"})
    EXPECT_NE(log.find(std::string("] ") + step + "\n"), std::string::npos) << step << "\n" << log.substr(0, 2000);
  EXPECT_EQ(log.find("refused"), std::string::npos);

  const std::vector<SampleLine> s = samples(log);
  ASSERT_GT(s.size(), 100u) << log.substr(0, 2000);
  // Ten a second, evenly.
  const double span = s.back().at - s.front().at;
  EXPECT_NEAR(double(s.size() - 1) / span, 10.0, 0.2);
  // While the plant sprays (its boom from some 49 s on, once the terminal
  // holds the pool and the task controller opens the sections; from the
  // plant's log: the first 5 s of spraying on end), a second after its
  // start: the tractor's speed, a working pressure and the prescribed rate
  // (200, then 250 l/ha).
  const test::PlantLog plant = test::read_plant_log(dir / "logs/plant.log");
  double boom_from = -1.0;
  for (size_t i = 0; i < plant.rows.size() && boom_from < 0; ++i) {
    size_t k = i;
    while (k < plant.rows.size() && plant.at(k, "boom_lpm") > 1.0 &&
           plant.at(k, "time_s") < plant.at(i, "time_s") + 5.0)
      ++k;
    if (k > i && k < plant.rows.size() && plant.at(k, "time_s") >= plant.at(i, "time_s") + 5.0)
      boom_from = plant.at(i, "time_s");
  }
  ASSERT_GT(boom_from, 0.0) << "the plant sprayed";
  int spraying = 0;
  for (const SampleLine& l : s) {
    if (l.at < boom_from + 1.0) continue;
    EXPECT_GT(l.speed, 5.0) << l.at;
    EXPECT_GT(l.pressure, 0.5) << l.at;
    EXPECT_GT(l.rate, 120.0) << l.at;
    EXPECT_LT(l.rate, 300.0) << l.at;
    ++spraying;
  }
  EXPECT_GT(spraying, 100);
  // The sprayer's debug text, live: its start and its spraying task.
  EXPECT_NE(log.find("debug| Bridge task active"), std::string::npos);
  EXPECT_NE(log.find("debug| Spraying task active"), std::string::npos);
  // The working set ran as without the tool: the task controller's task.
  const std::string tc = test::read_file(dir / "logs/task_controller.log");
  EXPECT_NE(tc.find("sprayer reports: actual rate"), std::string::npos);
}

} // namespace
} // namespace measurement_tool_scenario
