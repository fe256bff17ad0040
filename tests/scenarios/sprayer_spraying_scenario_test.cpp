// The sprayer image in its own process on the working set's bus, seeded
// with the checked-in machine: its application starts the spraying task,
// which reports its start in the sprayer's debug output (the line the
// README's run shows).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/processes.h"

namespace fs = std::filesystem;

TEST(SprayerSpraying, TheSprayingTaskStartsInTheSprayerImage) {
  const test::ScratchDir scratch("scenario_spraying_task");
  const fs::path& dir = scratch.path();
  for (pid_t p : test::start_working_set(dir, 3, "5s")) EXPECT_EQ(test::wait_for(p), 0);
  const std::string text = test::read_file(dir / "sprayer_app.debug.log");
  EXPECT_NE(text.find("Spraying task active "), std::string::npos) << text;
  EXPECT_EQ(text.find("SPR_TASK not started"), std::string::npos);
}
