// The simulated boom alone: valves moving the parts at their speeds onto
// their end stops, the heights over the ground, the sensors' shares, and
// the boom's scenario lines (ground profile, safety switch, sensor faults).
#include <gtest/gtest.h>

#include <string>

#include "plant_block.h"
#include "plant_boom.h"
#include "plant_scenario.h"

namespace {

using plant::BoomDrive;
using plant::BoomModel;

const double kFlat[plant::kBoomParts] = {0, 0, 0};

TEST(PlantBoom, PartsMoveAtTheirValvesSpeedsAndStopOnTheirEndStops) {
  machine::PlantBlock p; // fold 12 s, lift 0.15 m/s, centre 0.1 m/s, tilt 3 s, slope 6 s, lock 2 s
  BoomModel m(p);
  BoomDrive d;
  d.fold_in[0] = 1.0; // left arm, valve fully open
  d.fold_in[1] = 0.5; // right arm, half open
  d.up[0] = 1.0;      // left arm up
  d.up[1] = 1.0;      // the centre up
  d.slope_right_up = 1.0;
  d.tilt_down[0] = 1.0;
  d.unlock = 1.0;
  for (int i = 0; i < 300; ++i) m.step(0.01, d, kFlat, false); // 3 s
  const plant::BoomState& s = m.state();
  EXPECT_NEAR(s.fold[0], 3.0 / 12.0, 1e-9);
  EXPECT_NEAR(s.fold[1], 1.5 / 12.0, 1e-9);
  EXPECT_NEAR(s.centre_m, 0.8 + 0.3, 1e-9);
  EXPECT_NEAR(s.slope, 1.0, 1e-9) << "the right end stop";
  EXPECT_NEAR(s.height_m[0], 1.1 + 0.45 - 0.5, 1e-9) << "centre, cylinder, slope";
  EXPECT_NEAR(s.height_m[2], 1.1 + 0.5, 1e-9);
  EXPECT_TRUE(s.tilted_down(0));
  EXPECT_FALSE(s.tilted_down(1));
  EXPECT_TRUE(s.unlocked());
  for (int i = 0; i < 1500; ++i) m.step(0.01, d, kFlat, false); // 18 s in all
  EXPECT_EQ(m.state().fold[0], 1.0) << "folded, on the end stop";
  EXPECT_EQ(m.state().centre_m, 2.5) << "the lift's top";
  const double ground[plant::kBoomParts] = {0.3, 3.0, -0.2};
  m.step(0.01, BoomDrive{}, ground, true);
  EXPECT_NEAR(m.state().height_m[2], m.state().centre_m + m.state().arm_offset_m[1] + 0.5 + 0.2, 1e-9);
  EXPECT_EQ(m.state().height_m[1], 0.0) << "on the ground, not below";
  EXPECT_TRUE(m.state().safety);
  EXPECT_NEAR(m.state().height_m[0], 3.2, 1e-9);
  EXPECT_NEAR(m.state().height_share(0, 6.0), 0.1 + 0.8 * 3.2 / 6.0, 1e-9);
  EXPECT_NEAR(m.state().height_share(0, 3.0), 0.9, 1e-9) << "beyond the sensor's range: its top";
  EXPECT_NEAR(m.state().angle_share(0), 0.8, 1e-9);
  EXPECT_NEAR(m.state().slope_share(), 0.8, 1e-9);
}

TEST(PlantBoom, TheScenarioGivesTheGroundTheSafetySwitchAndTheSensorFaults) {
  plant::Scenario sc;
  std::string error;
  ASSERT_TRUE(plant::parse_scenario("0s ground_left 0\n10s ground_left 0.4\n5s ground_right -0.1\n"
                                    "20s safety on\n25s safety off\n30s fault height_sensor_middle\n"
                                    "35s clear angle_sensor_right\n",
                                    &sc, &error))
      << error;
  EXPECT_NEAR(sc.boom.ground_at(0, 5 * sim::kSecond), 0.2, 1e-9) << "linear between points";
  EXPECT_NEAR(sc.boom.ground_at(0, 60 * sim::kSecond), 0.4, 1e-9);
  EXPECT_NEAR(sc.boom.ground_at(2, 0), -0.1, 1e-9) << "the first point before it";
  EXPECT_EQ(sc.boom.ground_at(1, 0), 0.0) << "flat without points";
  ASSERT_EQ(sc.boom.changes.size(), 4u);
  EXPECT_TRUE(sc.boom.changes[0].safety && sc.boom.changes[0].on);
  EXPECT_TRUE(sc.boom.changes[1].safety && !sc.boom.changes[1].on);
  EXPECT_EQ(sc.boom.changes[2].fault, plant::BoomFault::HeightMiddle);
  EXPECT_TRUE(sc.boom.changes[2].on);
  EXPECT_EQ(sc.boom.changes[3].fault, plant::BoomFault::AngleRight);
  EXPECT_FALSE(sc.boom.changes[3].on);
  for (const auto& [text, why] : std::vector<std::pair<std::string, std::string>>{
           {"1s ground_left high", "line 1: ground_left needs a height -5..5 (m): 'high'"},
           {"1s ground_middle 9", "line 1: ground_middle needs a height -5..5 (m): '9'"},
           {"1s safety maybe", "line 1: safety is on or off, not 'maybe'"},
           {"1s fault height_sensor_top", "line 1: no such fault: 'height_sensor_top'"}}) {
    EXPECT_FALSE(plant::parse_scenario(text, &sc, &error)) << text;
    EXPECT_EQ(error, why);
  }
}

} // namespace
