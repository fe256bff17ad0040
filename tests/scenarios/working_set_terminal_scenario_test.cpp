// The working set as the README runs it (tools/run_working_set.sh): the
// three images and the simulated virtual terminal joined by the bus hub.
// Expected: the terminal's log shows the sprayer's pool transferred, parsed
// without error and stored, the first data mask active, then the work
// masks the display task asks for, and the transfer figures; the task
// controller's log shows the sprayer's device description received, parsed
// without error and activated, and its task started; the sprayer,
// seeded by the machine generator, starts with its parameter blocks; a
// second run in the same folder loads the stored version and transfers
// nothing.
#include <gtest/gtest.h>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/processes.h"

namespace {

namespace fs = std::filesystem;

std::string read_whole(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(WorkingSetTerminal, TheRunScriptShowsThePoolUploadedAndLoadedAgainAtTheNextRun) {
  const test::ScratchDir scratch("ws_terminal");
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string run = "cd " + scratch.path().string() + " && " + script.string() + " 55s " +
                          test::linked_build(scratch.path()).string();
  std::string text;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", run}, &text), 0) << text;
  const std::string first = read_whole(scratch.path() / "logs/virtual_terminal.log");
  EXPECT_NE(first.find("working set 0x87 connected"), std::string::npos) << first;
  EXPECT_NE(first.find("Object Pool Transfer"), std::string::npos) << first;
  EXPECT_NE(first.find("End of Object Pool: parsed without error"), std::string::npos) << first;
  EXPECT_NE(first.find("Store Version NB7"), std::string::npos) << first;
  EXPECT_NE(first.find("active data mask 14049"), std::string::npos) << first;
  EXPECT_NE(first.find("active data mask 14001, soft-key mask 602"), std::string::npos)
      << "the display task puts the work masks on the terminal\n"
      << first;
  EXPECT_NE(first.find("pool upload throughput"), std::string::npos) << first;
  // While the boom sprays the operator opens the boom sections page through
  // the menus: the terminal keeps its screen as sections.png, the page's
  // general lines with the machine's working width, sides and sections in
  // use, then the operator goes back to the work mask.
  EXPECT_GT(fs::file_size(scratch.path() / "logs/sections.png"), 1000u);
  const size_t sections = first.find("screen written to logs/sections.png (data mask 14004, soft-key mask 643)");
  ASSERT_NE(sections, std::string::npos) << first;
  const std::string page = first.substr(sections, first.find("operator:", sections) - sections);
  // Object id, what it reads: the working width (24 m, units row 54's
  // field), the machine's 8 sides, its 6 sections in use, the first side in.
  const std::pair<const char*, const char*> rows[] = {
      {"1538", "\"24.00\""}, {"38116", "\"8\""}, {"38118", "\"6\""}, {"1946", "\"In\""}};
  for (const auto& [id, text] : rows) {
    const size_t at = page.find(std::string("\n  ") + id + " ");
    ASSERT_NE(at, std::string::npos) << id << "\n" << page;
    EXPECT_NE(page.substr(at, page.find('\n', at + 1) - at).find(text), std::string::npos) << id << "\n" << page;
  }
  // The screen at the end: the work mask with the plant's speed (the
  // tractor drives at 8 km/h from 10 s on) and the tank's contents, the
  // rate and the pressure with their units, and the work soft keys beside
  // it; drawn into terminal.png.
  EXPECT_GT(fs::file_size(scratch.path() / "logs/terminal.png"), 1000u);
  const size_t end = first.find("screen at the end: data mask 14001, soft key mask 602 [6020 \"Count\"");
  ASSERT_NE(end, std::string::npos) << first;
  const std::string screen = first.substr(end);
  // The line of the screen's description that shows object `id`.
  auto shown = [&](const std::string& id) {
    const size_t at = screen.find("\n  " + id + " ");
    return at == std::string::npos ? std::string() : screen.substr(at + 1, screen.find('\n', at + 1) - at - 1);
  };
  EXPECT_NE(shown("1501").find("\"8.0\""), std::string::npos) << screen; // speed
  { // tank: the 2500 l it was filled with, less what the run has sprayed
    const std::string tank = shown("1502");
    const size_t q = tank.find('"');
    ASSERT_NE(q, std::string::npos) << screen;
    const int litres = std::atoi(tank.c_str() + q + 1);
    EXPECT_LE(litres, 2500) << screen;
    EXPECT_GE(litres, 2400) << screen;
  }
  EXPECT_NE(shown("1505").find("\""), std::string::npos) << screen; // applied rate
  EXPECT_NE(shown("1506").find("\""), std::string::npos) << screen; // pressure
  for (const char* unit : {"\"km/h\"", "\"l/ha\"", "\"bar\"", "\"l\""})
    EXPECT_NE(screen.find(unit), std::string::npos) << unit << "\n" << screen;
  // The sprayer was seeded as a produced board: its parameter blocks are there.
  const std::string sprayer = read_whole(scratch.path() / "logs/sprayer_app.debug.log");
  EXPECT_NE(sprayer.find("Spraying task active"), std::string::npos) << sprayer;
  EXPECT_EQ(sprayer.find("FlashBlockDefaultErr"), std::string::npos) << sprayer;
  const std::string tc = read_whole(scratch.path() / "logs/task_controller.log");
  EXPECT_NE(tc.find("task controller at address 0xF7"), std::string::npos) << "the task controller is on the bus\n"
                                                                           << tc;
  // The sprayer's device description: transferred, parsed, activated, and the task runs on it.
  EXPECT_NE(tc.find("parsed without error"), std::string::npos) << tc;
  EXPECT_NE(tc.find("object pool activated"), std::string::npos) << tc;
  EXPECT_NE(tc.find("task started for the client at 0x87"), std::string::npos) << tc;

  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", run}, &text), 0) << text;
  const std::string second = read_whole(scratch.path() / "logs/virtual_terminal.log");
  // Stored under the label the sprayer gives it for this terminal.
  const size_t load = second.find("Load Version NB7");
  ASSERT_NE(load, std::string::npos) << second;
  EXPECT_EQ(second.compare(load + 20, 8, ": loaded"), 0) << second;
  // Only the auxiliary functions' pool, never stored, goes again.
  const size_t transfer = second.find("Object Pool Transfer");
  ASSERT_NE(transfer, std::string::npos) << second;
  EXPECT_EQ(second.find("Object Pool Transfer", transfer + 1), std::string::npos) << second;
  EXPECT_NE(second.find("active data mask 14049"), std::string::npos) << second;
  EXPECT_NE(second.find("active data mask 14001, soft-key mask 602"), std::string::npos) << second;
}

// --terminal-language reaches the terminal: its log names the language and
// units it answers with from the start; a unit system it does not know
// stops the run before anything runs on the bus, with the terminal's reason.
TEST(WorkingSetTerminal, TheRunScriptGivesTheTerminalItsLanguageAndUnits) {
  const test::ScratchDir scratch("ws_terminal_language");
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string build = test::linked_build(scratch.path()).string();
  auto run = [&](const std::string& language, std::string* text) {
    return test::run_capture({"/bin/sh", "-c",
                              "cd " + scratch.path().string() + " && " + script.string() + " --terminal-language " +
                                  language + " 1s " + build},
                             text);
  };
  std::string text;
  ASSERT_EQ(run("de:us", &text), 0) << text;
  const std::string log = read_whole(scratch.path() / "logs/virtual_terminal.log");
  EXPECT_NE(log.find("pool versions stored, language de:us"), std::string::npos) << log;
  EXPECT_NE(run("en:si", &text), 0) << text;
  EXPECT_NE(text.find("--terminal-language 'en:si': give two letters and the units"), std::string::npos) << text;
}

} // namespace
