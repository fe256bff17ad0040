// The field's rows of plants as the ultrasonic sensors see them: canopies
// with their gaps, the cone's reach, a spacing of 0 (all plants on the
// first) and the sensors' current over their range.
#include <gtest/gtest.h>

#include "plant_targets.h"

namespace {

TEST(PlantTargets, TheConeSeesACanopyFromHalfAConeBeforeToHalfAConeAfter) {
  plant::Targets t;
  plant::TargetRow r;
  r.start_m = 10.0;
  r.plant_m = 1.0;
  r.spacing_m = 2.0;
  r.count = 5;
  r.missing = {2};
  r.distance_cm = 80.0;
  t.rows.push_back(r);
  const auto c = t.canopy(0);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_DOUBLE_EQ(c[2].first, 16.0);
  struct Case {
    double x, seen;
  };
  const Case cases[] = {{9.85, -1}, {9.91, 80}, {10.5, 80}, {11.09, 80}, {11.2, -1}, {14.5, -1} /* missing */,
                        {18.5, 80}, {19.2, -1} /* headland */};
  for (const Case& k : cases) EXPECT_EQ(t.seen_cm(0, k.x, 0.1), k.seen) << k.x;
  EXPECT_EQ(t.seen_cm(1, 10.5, 0.1), -1) << "no such row";

  t.rows[0].spacing_m = 0.0; // every plant on the first
  EXPECT_EQ(t.seen_cm(0, 10.5, 0.1), 80);
  EXPECT_EQ(t.seen_cm(0, 12.5, 0.1), -1);
  EXPECT_EQ(t.canopy(0).size(), 1u);
}

TEST(PlantTargets, TheSensorsCurrentRunsOverItsRange) {
  const plant::SensorType t = plant::sensor_type(2); // 35..340 cm
  EXPECT_DOUBLE_EQ(plant::sensor_share(t, 35.0), 0.0);
  EXPECT_DOUBLE_EQ(plant::sensor_share(t, 340.0), 1.0);
  EXPECT_DOUBLE_EQ(plant::sensor_share(t, -1.0), 1.0) << "nothing seen: the far end";
  EXPECT_DOUBLE_EQ(plant::sensor_share(t, 10.0), 0.0);
  EXPECT_NEAR(plant::sensor_share(t, 187.5), 0.5, 1e-9);
  EXPECT_FALSE(plant::sensor_type(0).known());
}

} // namespace
