// The command lines' duration syntax and its range check, and a fatal stop
// that keeps the image's debug output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "mcu/bus.h"
#include "sim/command_line_host.h"
#include "sim/sim.h"
#include "support/processes.h"

namespace {

TEST(CommandLine, DurationsAreParsedExactlyAndRangeChecked) {
  struct Case {
    const char* text;
    bool ok;
    sim::Nanos ns;
    const char* error; // part of the message
  } cases[] = {
      {"60s", true, 60 * sim::kSecond, ""},
      {"60", true, 60 * sim::kSecond, ""},
      {"500ms", true, 500 * sim::kMilli, ""},
      {"1.5s", true, 1500 * sim::kMilli, ""},
      {"0.000000001s", true, 1, ""},
      {"250us", true, 250 * sim::kMicro, ""},
      {"7ns", true, 7, ""},
      {"10min", true, 600 * sim::kSecond, ""},
      {"1000h", true, cli::kMaxDuration, ""},
      {"nan", false, 0, "is not a duration"},
      {"inf", false, 0, "is not a duration"},
      {"1e11", false, 0, "is not a duration"},
      {"-5s", false, 0, "is not a duration"},
      {"+5s", false, 0, "is not a duration"},
      {"5 s", false, 0, "is not a duration"},
      {"10parsecs", false, 0, "is not a duration"},
      {"5S", false, 0, "is not a duration"},
      {"", false, 0, "is not a duration"},
      {".s", false, 0, "is not a duration"},
      {"1.s", false, 0, "is not a duration"},
      {"0", false, 0, "out of range: give more than 0 and at most 1000h"},
      {"1000.5h", false, 0, "out of range"},
      {"99999999999999999999999h", false, 0, "out of range"},
  };
  for (const Case& c : cases) {
    sim::Nanos ns = 12345;
    std::string err;
    bool ok = cli::parse_duration(c.text, 1, cli::kMaxDuration, &ns, &err);
    EXPECT_EQ(ok, c.ok) << c.text << ": " << err;
    if (c.ok) {
      EXPECT_EQ(ns, c.ns) << c.text;
    } else {
      EXPECT_NE(err.find(c.error), std::string::npos) << c.text << ": " << err;
      EXPECT_EQ(ns, 12345u) << c.text << " leaves the value alone";
    }
  }
}

TEST(CommandLine, OutputFoldersAreCheckedBeforeUse) {
  std::string err;
  const test::ScratchDir scratch("cli_dirs");
  std::string dir = (scratch.path() / "a/b").string();
  EXPECT_TRUE(cli::prepare_dir(dir, &err)) << err;
  EXPECT_FALSE(cli::prepare_dir("/dev/null/logs", &err));
  EXPECT_NE(err.find("/dev/null"), std::string::npos) << err;
  EXPECT_EQ(cli::parent_dir("logs/isobus"), "logs");
  EXPECT_EQ(cli::parent_dir("isobus"), ".");
}

TEST(CommandLineDeathTest, AFatalStopWritesTheDebugOutputFirst) {
  const test::ScratchDir scratch("fatal_debug");
  std::string path = (scratch.path() / "debug.log").string();
  EXPECT_DEATH(
      {
        std::FILE* f = std::fopen(path.c_str(), "w");
        sim::BoardConfig cfg;
        cfg.debug_out = f;
        sim::power_on(cfg);
        for (char c : std::string("last words\n")) sim::debug_putc(c);
        mcu::fatal("stopped on purpose");
      },
      "stopped on purpose");
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "last words\n");
}

} // namespace
