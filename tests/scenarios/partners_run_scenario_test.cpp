// The run with the sprayer's small bus partners (tools/run_working_set.sh
// --with-partners 70s): the machine configures them, the operator works at
// the partners. Read from the run's logs: CAN keypad 1's pump key switches
// the spraying pump on the plant and its lamp follows the pump; the switch
// box's main switch starts and stops spraying and its section switch takes
// section 3 off the field and back, and its plus key raises the set rate
// (its extended messages on the bus); the serial logger gets its format file
// and prints a report a second whose fields follow the field (the speed,
// regulating while the boom sprays, the working width without section 3,
// the actual rate).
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

struct PartnerLine {
  double t;
  std::string text;
};

// "[    47.100 s] lamp of key 1: on"
std::vector<PartnerLine> partner_lines(const std::string& log) {
  std::vector<PartnerLine> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    double t;
    const size_t close = line.find("] ");
    if (close == std::string::npos || std::sscanf(line.c_str(), "[ %lf s]", &t) != 1) continue;
    out.push_back({t, line.substr(close + 2)});
  }
  return out;
}

// The time of the first line that starts with `text` (-1: none).
double first(const std::vector<PartnerLine>& lines, const std::string& text) {
  for (const PartnerLine& l : lines)
    if (l.text.rfind(text, 0) == 0) return l.t;
  return -1;
}

std::vector<std::string> fields_of(const std::string& frame) {
  std::vector<std::string> f;
  std::stringstream s(frame);
  for (std::string c; std::getline(s, c, ',');) f.push_back(c);
  return f;
}

TEST(PartnersRun, TheKeypadSwitchesThePumpTheBoxSwitchesSprayingAndSectionsAndTheLoggerPrintsTheField) {
  const test::ScratchDir scratch("partners_run");
  const fs::path dir = scratch.path();
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string cmd =
      "cd " + dir.string() + " && " + script.string() + " --with-partners 70s " + test::linked_build(dir).string();
  std::string out;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", cmd}, &out), 0) << out;
  EXPECT_EQ(test::run_log_problems(dir / "logs"), "") << "every object the firmware writes is in its pool";
  const test::PlantLog plant = test::read_plant_log(dir / "logs/plant.log");
  ASSERT_GT(plant.rows.size(), 650u);
  // The plant's log has a line every 100 ms from 0.1 s.
  auto row_at = [&](double t) { return size_t(std::lround(t * 10.0)) - 1; };

  // The keypad: key 1 (the pump's key) at 47 s (the work mask is up at
  // about 45 s) and 68 s; its lamp follows the pump.
  const std::string keypad_log = test::read_file(dir / "logs/partner_keypad.log");
  const std::vector<PartnerLine> keypad = partner_lines(keypad_log);
  EXPECT_GE(first(keypad, "lamp of key 2: no function"), 0) << keypad_log;
  const double lamp_on = first(keypad, "lamp of key 1: on"), lamp_off = first(keypad, "lamp of key 1: off");
  EXPECT_GT(lamp_on, 47.0) << keypad_log;
  EXPECT_LT(lamp_on, 48.0) << keypad_log;
  double lamp_off_again = -1;
  for (const PartnerLine& l : keypad)
    if (l.t > 68.0 && l.text == "lamp of key 1: off") lamp_off_again = l.t;
  EXPECT_GE(lamp_off, 0) << "the pump off before the press";
  EXPECT_GT(lamp_off_again, 68.0) << keypad_log;
  EXPECT_LT(plant.at(row_at(46.5), "pump_share"), 0.01);
  EXPECT_GT(plant.at(row_at(48.0), "pump_share"), 0.99) << "the keypad's key switched the pump on";
  EXPECT_LT(plant.at(row_at(69.0), "pump_share"), 0.01) << "and off";

  // The switch box: spraying from its main switch (48 s) to its stop (65 s);
  // section 3 off from 55 s to 60 s.
  const std::string box = test::read_file(dir / "logs/partner_switch_box.log");
  EXPECT_NE(box.find("main switch on"), std::string::npos) << box;
  EXPECT_LT(plant.at(row_at(47.5), "boom_lpm"), 0.01) << "nothing sprays before the box's main switch";
  for (double t : {53.0, 54.5, 56.0, 59.5, 61.5, 64.5}) {
    SCOPED_TRACE(testing::Message() << t << " s");
    const bool third_off = t > 55.0 && t < 60.0;
    for (int s = 1; s <= 6; ++s) {
      const double lpm = plant.at(row_at(t), "s" + std::to_string(s) + "_lpm");
      if (s == 3 && third_off)
        EXPECT_LT(lpm, 0.01) << "section 3 switched off at the box";
      else
        EXPECT_GT(lpm, 3.0) << "section " << s;
    }
  }
  EXPECT_LT(plant.at(row_at(67.0), "boom_lpm"), 0.01) << "the box's main switch stopped spraying";
  // Its messages (Auxiliary Input Type 1 Status from 0x2E to all, the box's
  // extended type 0xFB): every section switch, the box selecting 18
  // sections and driving the rate keys, the plus key's bit from 62 s.
  int box_frames = 0, plus_frames = 0;
  for (const test::LogFrame& f : test::read_candump(dir / "logs/isobus.candump.log")) {
    if (f.bus != 0 || ((f.id >> 8) & 0x3FFFFu) != 0xE6FFu || (f.id & 0xFFu) != 0x2Eu) continue;
    ++box_frames;
    ASSERT_EQ(f.data.substr(0, 4), "21FB") << f.t << " s";
    EXPECT_EQ(f.data.substr(12, 4), "0112") << "selects 18 sections, at " << f.t << " s";
    const unsigned keys = unsigned(std::stoul(f.data.substr(10, 2), nullptr, 16));
    EXPECT_EQ(keys & 0x80u, 0x80u) << "drives the rate keys";
    if (keys & 0x20u) {
      ++plus_frames;
      EXPECT_GE(f.t, 62.0) << "the plus key";
      EXPECT_LT(f.t, 62.3);
    }
  }
  EXPECT_GT(box_frames, 300) << "every 200 ms";
  EXPECT_GE(plus_frames, 1);

  // The serial logger: its file, then a report frame a second.
  const std::string logger_log = test::read_file(dir / "logs/partner_serial_logger.log");
  EXPECT_NE(logger_log.find("format file of 116 bytes: 2 frames, identifier 0x07DD5A55"), std::string::npos)
      << "protocol 2013 on a machine of code ZU\n"
      << logger_log;
  int reports = 0, spraying_reports = 0;
  for (const PartnerLine& l : partner_lines(logger_log)) {
    if (l.text.rfind("serial: $A0,", 0) != 0) continue;
    ++reports;
    const std::vector<std::string> f = fields_of(l.text.substr(8));
    ASSERT_EQ(f.size(), 18u) << l.text;
    SCOPED_TRACE(l.text);
    EXPECT_EQ(std::atoi(f[1].c_str()), 8) << "km/h";
    // The set rate (l/ha x 0.1): the task controller's 200 l/ha, 10 % more
    // after the box's plus key (62 s) until the task controller's next rate.
    if (l.t > 40.0 && l.t < 62.0) {
      EXPECT_EQ(std::atoi(f[12].c_str()), 20) << "l/ha x 0.1";
    }
    if (l.t > 62.5 && l.t < 66.0) {
      EXPECT_EQ(std::atoi(f[12].c_str()), 22) << "the box's plus key";
    }
    // While the boom sprays: regulating, the width without section 3 (6 m)
    // while it is off, the actual rate near the set rate (but in the boom's
    // first seconds, before its flow is measured, and while the regulation
    // follows the plus key's step).
    if (l.t < 54.5 || l.t > 64.5 || (l.t > 54.9 && l.t < 56.5) || (l.t > 59.9 && l.t < 63.5)) continue;
    ++spraying_reports;
    EXPECT_EQ(std::atoi(f[11].c_str()), 1) << "regulating";
    EXPECT_DOUBLE_EQ(std::atof(f[5].c_str()), l.t > 55.0 && l.t < 60.0 ? 18.0 : 24.0) << "m";
    const double set = std::atof(f[12].c_str()) * 10.0, actual = std::atof(f[13].c_str()) * 10.0;
    EXPECT_NEAR(actual, set, 0.1 * set) << "l/ha";
  }
  EXPECT_GT(reports, 20);
  EXPECT_GE(spraying_reports, 4);
}

} // namespace
