// Each image seeded as the README says (tools/seed_image.sh) and run alone
// starts as a produced machine does: the sprayer alone (the machine without
// its moves to the modules) with its settings, parameter blocks, object
// pools and device description raises no fault (no missing diagnostic pool,
// no missing device-description template or strings, no defaulted
// parameter block); an I/O module with its board's parameter blocks none
// either.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/processes.h"

namespace fs = std::filesystem;

namespace {

// The "*** Fault NAME ..." lines of a debug log.
std::string faults_in(const std::string& log) {
  std::string out;
  for (size_t at = log.find("*** Fault "); at != std::string::npos; at = log.find("*** Fault ", at + 1))
    out += log.substr(at, log.find('\n', at) - at) + "\n";
  return out;
}

TEST(SeededImages, EachImageSeededAsTheReadmeSaysStartsWithoutAFault) {
  const test::ScratchDir scratch("seeded_images");
  const fs::path& dir = scratch.path();
  const std::string root = SOURCE_DIR, build = test::build_dir().string();
  {
    std::ifstream in(root + "/UserApp/machines/sprayer.machine");
    std::ofstream out(dir / "alone.machine");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("move ", 0) != 0) out << line << "\n";
  }
  std::string text;
  ASSERT_EQ(test::run_capture({root + "/tools/seed_image.sh", "sprayer_app", (dir / "nv/sprayer_app").string(),
                               "--machine", (dir / "alone.machine").string(), build},
                              &text),
            0)
      << text;
  ASSERT_EQ(
      test::run_capture(
          {root + "/tools/seed_image.sh", "io_module_app_1", (dir / "nv/io_module_app_1").string(), build}, &text),
      0)
      << text;
  const struct {
    const char* image;
    const char* duration;
  } runs[] = {{"sprayer_app", "40s"}, {"io_module_app_1", "10s"}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.image);
    ASSERT_EQ(test::run_capture({build + "/firmware_targets/" + r.image, "--duration", r.duration, "--nv-dir",
                                 (dir / "nv" / r.image).string(), "--log-dir", (dir / "logs").string()},
                                &text),
              0)
        << text;
    const std::string log = test::read_file(dir / "logs" / (std::string(r.image) + ".debug.log"));
    EXPECT_EQ(faults_in(log), "") << "a produced machine starts without these";
  }
  const std::string sprayer = test::read_file(dir / "logs/sprayer_app.debug.log");
  EXPECT_NE(sprayer.find("Spraying task active"), std::string::npos) << sprayer;
}

} // namespace
