// The simulated tractor's speeds over the field the simulated sprayer
// drives (tools/tractor/tractor_field.h): each of its two sensors reads the
// field's speed (linear between the speed lines) under the scenario's lies
// and faults of its name, in mm/s within ISO 11783-7's range; a broken one
// reads the error indicator; a stuck one holds what it read when the lie
// began while the tractor stops; the other sensor reads true meanwhile.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "peers/tractor.h"
#include "support/processes.h"
#include "tractor_field.h"

namespace tractor_field_test {

constexpr sim::Nanos kS = sim::kSecond;

TEST(TractorField, EachSensorReadsTheFieldsSpeedUnderItsOwnLiesAndFaults) {
  const test::ScratchDir scratch("tractor_field");
  const std::string path = (scratch.path() / "field.scenario").string();
  std::ofstream(path)
      << "0s speed 0\n10s speed 8\n20s lie tractor_ground_speed gain 1.2\n25s clear "
         "tractor_ground_speed\n30s fault tractor_wheel_speed\n35s clear tractor_wheel_speed\n40s lie "
         "tractor_wheel_speed stuck\n40s speed 8\n41s speed 0\n50s lie tractor_ground_speed offset -20\n";
  tractor_field::Field f;
  std::string error;
  ASSERT_TRUE(tractor_field::read(path, &f, &error)) << error;
  const struct {
    double at;
    uint16_t wheel, ground;
  } moments[] = {
      {5.0, 1111, 1111},                        // 4 km/h on the way to 8
      {15.0, 2222, 2222},                       // 8 km/h
      {22.0, 2222, 2667},                       // the ground-based a fifth more
      {32.0, test::Tractor::kSpeedError, 2222}, // the wheel-based broken
      {36.0, 2222, 2222},                       // repaired
      {40.0, 2222, 2222},                       // (read every 100 ms: the stuck one holds this)
      {40.5, 2222, 1111},                       // stuck while the tractor stops
      {45.0, 2222, 0},                          // standing, the message says 8 km/h
      {55.0, 2222, 0},                          // an offset below 0 reads 0
  };
  for (const auto& m : moments) {
    const sim::Nanos t = sim::Nanos(m.at * double(kS));
    EXPECT_EQ(tractor_field::wheel_speed(f, t), m.wheel) << m.at << " s";
    EXPECT_EQ(tractor_field::ground_speed(f, t), m.ground) << m.at << " s";
  }
  const std::string lines = tractor_field::sensor_lines(f);
  EXPECT_NE(lines.find("30.0 s: wheel-based speed broken"), std::string::npos) << lines;
  EXPECT_NE(lines.find("40.0 s: wheel-based speed stuck"), std::string::npos) << lines;
  EXPECT_FALSE(tractor_field::read(path + ".none", &f, &error));
}

} // namespace tractor_field_test
