// Several causes at once, as a farmer meets them: the README's run
// (tools/run_working_set.sh) spraying with its speed taken from the
// tractor, and at one moment the tractor, I/O module 1 (the flowmeter's)
// and, in a row of three, the task controller taken off their buses. Read
// from the terminal's screen (the alarm masks' description the bus log
// shows, tests/support/dose_records.h):
// - the alarms of the stop's causes (the speed lost; the task controller
//   lost, a permanent alarm) are shown within seconds, each as soon as the
//   sprayer finds it, in place of an alarm of another cause shown then;
// - every cause's alarm is shown in turn within the rows' time, none lost
//   behind another (the farmer acknowledges a permanent alarm as it shows).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/dose_records.h"
#include "support/processes.h"

namespace alarms_at_once {
using namespace test::dose;

constexpr double kAt = 70.0;        // s: the causes' moment
constexpr double kStopWithin = 5.0; // s: a stop's causes shown by then (found within 3 s)
constexpr double kWithin = 40.0;    // s: every cause shown by then
constexpr unsigned kFlowmeterLost = 95, kModuleLost = 96, kTaskControllerLost = 97, kSpeedLost = 103;
// The README's operator up to the main key, then each permanent alarm acknowledged as it shows.
constexpr const char* kFarmer = "46s softkey 8\n47s softkey 10\n47.5s softkey 6\n48.5s softkey 10\n"
                                "0s wait mask 14050\n0.5s softkey 1\n1s wait mask 14050\n0.5s softkey 1\n";
// The speed from the tractor's messages (the wheel-based and ground-based speeds).
constexpr const char* kSpeedFromTheTractor = "ForwardSpeedMode = 1\nReversedSpeedMode = 1\n";

struct AtOnce {
  const char* name;
  const char* options; // tools/run_working_set.sh options: what is taken off its bus at kAt
  std::vector<unsigned> causes;
  std::vector<unsigned> stops; // of them, the stop's causes
};
void PrintTo(const AtOnce& r, std::ostream* os) { *os << r.name; }

const AtOnce kRows[] = {
    {"speed_and_the_flowmeters_module_lost",
     "--unplug tractor:0@70s --unplug io_module_app_1:1@70s",
     {kFlowmeterLost, kModuleLost, kSpeedLost},
     {kSpeedLost}},
    {"speed_the_flowmeters_module_and_the_task_controller_lost",
     "--unplug tractor:0@70s --unplug io_module_app_1:1@70s --unplug task_controller:0@70s",
     {kFlowmeterLost, kModuleLost, kTaskControllerLost, kSpeedLost},
     {kTaskControllerLost, kSpeedLost}},
};

class AlarmsAtOnce : public testing::TestWithParam<AtOnce> {};
INSTANTIATE_TEST_SUITE_P(Causes, AlarmsAtOnce, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<AtOnce>& i) { return std::string(i.param.name); });

TEST_P(AlarmsAtOnce, TheStopsCausesAreShownAtOnceAndEveryCauseInTurn) {
  const AtOnce& row = GetParam();
  const test::ScratchDir scratch(std::string("at_once_") + row.name);
  std::string out;
  ASSERT_EQ(run_working_set(scratch.path(), "sprayer", row.options, "115s", "", kSpeedFromTheTractor, kFarmer, &out), 0)
      << "the run goes on\n"
      << out;
  const Logs l = read_logs(scratch.path(), "sprayer");
  std::vector<std::pair<double, unsigned>> after; // (time, description) shown from kAt on
  for (const auto& s : l.shown)
    if (s.first >= kAt && s.second != 0xFFFFu && (after.empty() || after.back().second != s.second)) after.push_back(s);
  std::string seen;
  for (const auto& s : after) seen += " " + std::to_string(s.second) + "@" + std::to_string(int(s.first));
  std::printf("%s: shown%s\n", row.name, seen.c_str());
  ASSERT_FALSE(after.empty()) << "no alarm shown";
  for (unsigned stop : row.stops) {
    const double t = shown_at(l, stop, kAt);
    EXPECT_GE(t, 0.0) << "alarm " << stop << " shown:" << seen;
    EXPECT_LE(t, kAt + kStopWithin) << "the stop's alarm " << stop << " first:" << seen;
  }
  for (unsigned cause : row.causes) {
    const double t = shown_at(l, cause, kAt);
    EXPECT_GE(t, 0.0) << "alarm " << cause << " shown:" << seen;
    EXPECT_LE(t, kAt + kWithin) << "alarm " << cause << " shown by " << kAt + kWithin << " s:" << seen;
  }
}

} // namespace alarms_at_once
