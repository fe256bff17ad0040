// The boom machine's run (MACHINE=boom tools/run_working_set.sh, docs/
// running.md): the operator at the simulated terminal waits for the work
// mask, then works the boom by the keys the terminal shows. Read from the
// run's logs, what happened on the field (logs/plant.log): the height
// regulation holds each part within its dead zone of the spraying height
// while the ground under it rises and falls, and of the no-spraying height
// when not spraying; the headland folding folds both arms (the right one on
// its proportional valve) to their folded points and the unfolding brings
// them back; the row spacing's parts reach the chosen spacing, then the
// new one; the scissor's parts reach their work position, then the one
// the working position's key taught, its dial shown on the work mask
// while it teaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/run_logs.h"

namespace fs = std::filesystem;

namespace {

using Row = std::map<std::string, double>;

std::vector<Row> read_plant(const fs::path& p) {
  std::ifstream f(p);
  std::string line;
  std::getline(f, line);
  std::vector<std::string> names;
  std::stringstream hs(line);
  for (std::string c; std::getline(hs, c, ',');) names.push_back(c);
  std::vector<Row> rows;
  while (std::getline(f, line)) {
    std::stringstream ls(line);
    Row r;
    size_t i = 0;
    for (std::string c; std::getline(ls, c, ',') && i < names.size(); ++i) r[names[i]] = std::atof(c.c_str());
    if (i == names.size()) rows.push_back(r);
  }
  return rows;
}

// The virtual time of the operator's step logged as "[  86.200 s]
// operator: 45.5s   softkey 7": the step as written in the script,
// without its comment.
double step_time(const std::string& vt, const std::string& step) {
  const size_t at = vt.find("operator: " + step + "\n");
  if (at == std::string::npos) return -1;
  const size_t open = vt.rfind('[', at);
  return std::atof(vt.c_str() + open + 1);
}

// The rows from `from` to `to` (s).
std::vector<Row> between(const std::vector<Row>& rows, double from, double to) {
  std::vector<Row> out;
  for (const Row& r : rows)
    if (r.at("time_s") >= from && r.at("time_s") <= to) out.push_back(r);
  return out;
}
const Row& at_time(const std::vector<Row>& rows, double t) {
  for (const Row& r : rows)
    if (r.at("time_s") >= t) return r;
  return rows.back();
}

// Farthest a part's height (m) came from `target` over the rows.
double worst(const std::vector<Row>& rows, const char* column, double target) {
  double w = 0;
  for (const Row& r : rows) w = std::max(w, std::fabs(r.at(column) - target));
  return w;
}

constexpr const char* kHeights[] = {"l_height_m", "m_height_m", "r_height_m"};
constexpr const char* kGrounds[] = {"l_ground_m", "m_ground_m", "r_ground_m"};
constexpr const char* kScissors[] = {"l_scissor", "m_scissor", "r_scissor"};

// The machine's settings (UserApp/machines/boom.machine): heights, dead
// zones and points.
constexpr double kSprayingM = 0.7, kNoSprayingM = 1.2, kHeightZoneM = 0.05;
// A part the regulation holds is at most its dead zone away, and a little
// more while the ground under it moves: the regulation sees a reading up
// to 100 ms late.
constexpr double kHeightLagM = 0.02;
// Row spacing's parts: 0 (in) at 50 cm, 1 (out) at 90 cm, dead zone 1 cm;
// scissor parts: 0 at 0 cm, 1 at 100 cm, dead zone 2 cm, work position 25 cm.
constexpr double row_position(double cm) { return (cm - 50.0) / 40.0; }
constexpr double kRowZone = 1.0 / 40.0, kScissorZone = 0.02, kScissorWork = 0.25;
// Arms: the angle sensor reads 2000 mV unfolded (0) to 8000 mV folded (1);
// the points are taught at those ends with the window of 2 % of the range.
constexpr double kFoldWindow = 0.02 * 10000.0 / 6000.0;

TEST(BoomRun, TheOperatorsKeysMoveTheBoomAndItsRegulationsHoldTheirTargetsOnThePlant) {
  const test::ScratchDir scratch("boom_run");
  const fs::path dir = scratch.path();
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string cmd =
      "cd " + dir.string() + " && MACHINE=boom " + script.string() + " 160s " + test::linked_build(dir).string();
  std::string out;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", cmd}, &out), 0) << out;
  EXPECT_EQ(test::run_log_problems(dir / "logs"), "") << "every object the firmware writes is in its pool";

  // The operator waited for the work mask and every key was on the terminal.
  const std::string vt = test::read_file(dir / "logs/virtual_terminal.log");
  ASSERT_NE(vt.find("operator: 0s      wait mask 14001 (ended)"), std::string::npos) << vt;
  EXPECT_EQ(vt.find("not on the terminal"), std::string::npos) << vt;
  const double spraying = step_time(vt, "8.5s    softkey 6");
  const double teach = step_time(vt, "29.5s   softkey 9 hold 2s");
  const double scissor_in = step_time(vt, "35s     softkey 1 hold 1.5s");
  const double spraying_ends = step_time(vt, "42.5s   softkey 6");
  const double folding = step_time(vt, "46s     softkey 7");
  const double unfolding = step_time(vt, "70s     softkey 7");
  const double new_spacing = step_time(vt, "96s     numeric 1945 1");
  for (double t : {spraying, teach, scissor_in, spraying_ends, folding, unfolding, new_spacing})
    ASSERT_GT(t, 40.0) << "each step after the work mask appeared\n" << vt;

  // While the working position teaches, the work mask shows its blue dial
  // (container 10516 with its arc 38921) beside the speed.
  const size_t teaching = vt.find("screen written to logs/boom_teaching.png");
  ASSERT_NE(teaching, std::string::npos) << vt;
  const std::string teaching_screen = vt.substr(teaching, vt.find("\n[", teaching) - teaching);
  EXPECT_NE(teaching_screen.find("\n  10516 container at "), std::string::npos) << teaching_screen;
  EXPECT_NE(teaching_screen.find("\n  38921 arched bar graph at "), std::string::npos) << teaching_screen;

  // Every press of the navigation key (the tenth, short) brings the next
  // work keys within a second: while the working position teaches (32.6 s)
  // and half a second after the main spraying key ended spraying (43 s)
  // as at any other time.
  {
    std::istringstream in(vt);
    std::string line;
    double pressed = -1;
    int presses = 0;
    while (std::getline(in, line)) {
      double t;
      if (std::sscanf(line.c_str(), "[ %lf s]", &t) != 1) continue;
      const std::string key = "softkey 10"; // the short press (a held one is logged with its time)
      if (line.find("operator: ") != std::string::npos && line.size() > key.size() &&
          line.compare(line.size() - key.size(), key.size(), key) == 0) {
        EXPECT_LT(pressed, 0) << "the press at " << pressed << " s got no new work keys before the next";
        pressed = t;
        ++presses;
      } else if (pressed >= 0 && line.find("active data mask") != std::string::npos) {
        EXPECT_LT(t - pressed, 1.0) << line;
        pressed = -1;
      }
    }
    EXPECT_LT(pressed, 0) << "the last press";
    EXPECT_GT(presses, 30);
  }

  const std::vector<Row> plant = read_plant(dir / "logs/plant.log");
  ASSERT_FALSE(plant.empty());
  ASSERT_TRUE(plant.front().count("l_fold")) << "the boom's columns";
  const double end = plant.back().at("time_s");

  // Height AUTO while spraying: from the boom's descent (5 s at the
  // centre's speed) to the end of spraying, each part at the spraying
  // height while the ground under it moved by 10 cm and more.
  const std::vector<Row> sprayed = between(plant, spraying + 6.0, spraying_ends);
  ASSERT_GT(sprayed.size(), 250u);
  for (const Row& r : sprayed) ASSERT_GT(r.at("boom_lpm"), 0.0) << "sprayed at " << r.at("time_s") << " s";
  for (int p = 0; p < 3; ++p) {
    double lo = 1e9, hi = -1e9;
    for (const Row& r : sprayed) {
      lo = std::min(lo, r.at(kGrounds[p]));
      hi = std::max(hi, r.at(kGrounds[p]));
    }
    EXPECT_GE(hi - lo, 0.1) << kGrounds[p] << ": an uneven ground";
    EXPECT_LE(worst(sprayed, kHeights[p], kSprayingM), kHeightZoneM + kHeightLagM) << kHeights[p] << " while spraying";
  }
  // The headland folding: both arms reach their folded points, the right
  // arm on its proportional valve (its coil current logged), the left on
  // its on/off valves; then the unfolding brings both back.
  const Row& folded = at_time(plant, unfolding - 0.5);
  EXPECT_GE(folded.at("l_fold"), 1.0 - kFoldWindow) << "left arm folded";
  EXPECT_GE(folded.at("r_fold"), 1.0 - kFoldWindow) << "right arm folded";
  double right_ma = 0, left_ma = 0;
  for (const Row& r : between(plant, folding, unfolding)) {
    right_ma = std::max(right_ma, r.at("r_fold_ma"));
    left_ma = std::max(left_ma, r.at("l_fold_ma"));
  }
  EXPECT_GT(right_ma, 400.0) << "the right arm's proportional valve";
  EXPECT_EQ(left_ma, 0.0) << "the left arm's valves are on/off";
  EXPECT_LT(at_time(plant, folding - 0.5).at("l_fold"), 0.01) << "unfolded before";
  const Row& unfolded = at_time(plant, new_spacing);
  EXPECT_LE(unfolded.at("l_fold"), kFoldWindow) << "left arm unfolded";
  EXPECT_LE(unfolded.at("r_fold"), kFoldWindow) << "right arm unfolded";
  // After the unfolding the height regulation holds the boom at its
  // no-spraying height (not spraying), the ground still moving.
  const std::vector<Row> after_unfolding = between(plant, new_spacing, end);
  ASSERT_GT(after_unfolding.size(), 200u);
  for (const char* h : kHeights)
    EXPECT_LE(worst(after_unfolding, h, kNoSprayingM), kHeightZoneM + kHeightLagM) << h << " after unfolding";

  // Row spacing: 55 cm before the change, 75 cm at the end.
  const Row& first = at_time(plant, spraying);
  const Row& last = plant.back();
  for (const char* part : {"l_row", "r_row"}) {
    EXPECT_NEAR(first.at(part), row_position(55), kRowZone) << part << " at 55 cm";
    EXPECT_NEAR(last.at(part), row_position(75), kRowZone) << part << " at 75 cm";
  }

  // Scissor: the work position (25 cm) first; the new one the key taught
  // where the operator had moved the parts; after the parts were moved in
  // by hand, AUTO brings them back to it.
  const Row& taught = at_time(plant, teach);
  const Row& moved_in = at_time(plant, new_spacing);
  for (int p = 0; p < 3; ++p) {
    EXPECT_NEAR(first.at(kScissors[p]), kScissorWork, kScissorZone) << kScissors[p] << " at its work position";
    EXPECT_GT(taught.at(kScissors[p]), kScissorWork + 0.1) << kScissors[p] << " moved out before the teaching";
    EXPECT_LT(moved_in.at(kScissors[p]), taught.at(kScissors[p]) - 0.05) << kScissors[p] << " moved in after it";
    EXPECT_NEAR(last.at(kScissors[p]), taught.at(kScissors[p]), kScissorZone)
        << kScissors[p] << " at the taught position";
  }
}

} // namespace
