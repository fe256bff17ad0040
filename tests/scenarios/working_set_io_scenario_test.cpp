// The working set as the README runs it (tools/run_working_set.sh): the
// sprayer with the simulated terminal on the ISOBUS and the two I/O modules
// wired as on the machine, on the sprayer's implement bus. Read back from
// the debug logs and from the capture of the implement bus (decoded by
// tshark): each module finds its master, asks for the profile identifier
// (0xC1), takes it (0xC0: identifier, runtime version 1.29.29) and asks
// for its configuration with that identifier (0xC3: version 2); the master
// sends each of them its configuration file (7752 bytes, extended TP),
// which the module checks and stores. The master asks each module for its
// board type and variant (0xC7, kind 2) and each answers in one frame (0xC6).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

struct Command {
  unsigned source, destination;
  std::vector<unsigned> data;
};

// The PROPRIETARY A frames (PDU format 0xEF) of a capture.
std::vector<Command> proprietary_a(const fs::path& pcap) {
  std::istringstream in(test::tshark(pcap.string(), "-T fields -e can.id -e data.data"));
  std::vector<Command> r;
  std::string id, hex;
  while (in >> id >> hex) {
    const unsigned long v = std::stoul(id);
    if (((v >> 16) & 0xFFu) != 0xEFu || hex.size() != 16) continue;
    Command c{unsigned(v & 0xFFu), unsigned((v >> 8) & 0xFFu), {}};
    for (size_t i = 0; i < 16; i += 2) c.data.push_back(unsigned(std::stoul(hex.substr(i, 2), nullptr, 16)));
    r.push_back(c);
  }
  return r;
}

TEST(WorkingSetIo, TheModulesOnTheImplementBusAskTheirMasterForTheirConfiguration) {
  const test::ScratchDir scratch("ws_io");
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string run = "cd " + scratch.path().string() + " && " + script.string() + " 14s " +
                          test::linked_build(scratch.path()).string();
  std::string text;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", run}, &text), 0) << text;
  const fs::path logs = scratch.path() / "logs";

  for (const char* image : {"io_module_app_1", "io_module_app_3"}) {
    SCOPED_TRACE(image);
    const std::string log = test::read_file(logs / (std::string(image) + ".debug.log"));
    EXPECT_NE(log.find("SA = 0x87"), std::string::npos) << "the master found\n" << log;
    EXPECT_NE(log.find("WS Complete"), std::string::npos) << log;
    EXPECT_NE(log.find("Request Config ID"), std::string::npos) << log;
    EXPECT_NE(log.find("Receive Config ID = 0x"), std::string::npos) << log;
    EXPECT_NE(log.find("Request Configuration"), std::string::npos) << log;
    EXPECT_NE(log.find("Store the config ID = 0x"), std::string::npos) << "configured\n" << log;
    EXPECT_EQ(log.find("External HW config rejected"), std::string::npos) << log;
  }
  const std::string sprayer = test::read_file(logs / "sprayer_app.debug.log");
  EXPECT_NE(sprayer.find("Send Config ID"), std::string::npos) << sprayer;
  EXPECT_NE(sprayer.find("Emit External Configuration to partner"), std::string::npos) << sprayer;

  const std::vector<Command> frames = proprietary_a(logs / "isobus-can1.pcap");
  ASSERT_FALSE(frames.empty()) << "tshark read no PROPRIETARY A frame";
  std::set<unsigned> asked, told, requested, components_asked, components_told;
  for (const Command& c : frames) {
    const std::vector<unsigned>& d = c.data;
    if (c.destination == 0x87u && d[0] == 0xC1u && d == std::vector<unsigned>{0xC1, 255, 255, 255, 255, 255, 255, 255})
      asked.insert(c.source);
    if (c.source == 0x87u && d[0] == 0xC0u) {
      EXPECT_EQ((std::vector<unsigned>{d[5], d[6], d[7]}), (std::vector<unsigned>{1, 29, 29})) << "runtime version";
      told.insert(c.destination);
    }
    if (c.source == 0x87u && d[0] == 0xC7u && d[1] == 2u) components_asked.insert(c.destination);
    if (c.destination == 0x87u && d[0] == 0xC6u && d[1] == 2u) components_told.insert(c.source);
    if (c.destination == 0x87u && d[0] == 0xC3u) {
      EXPECT_EQ(d[1], 2u) << "configuration version";
      EXPECT_EQ(d[2], 0xFFu);
      EXPECT_EQ(d[3], 0xFFu);
      requested.insert(c.source);
    }
  }
  EXPECT_EQ(asked, (std::set<unsigned>{0x90, 0x92}));
  EXPECT_EQ(told, (std::set<unsigned>{0x90, 0x92}));
  EXPECT_EQ(requested, (std::set<unsigned>{0x90, 0x92}));
  EXPECT_EQ(components_asked, (std::set<unsigned>{0x90, 0x92}));
  EXPECT_EQ(components_told, (std::set<unsigned>{0x90, 0x92})) << "each module's board type";
}

// The sprayer's reset pin pulled in the middle of a run (the images and a
// simulated terminal started as the script starts them): each module loses
// its master, reports it, finds it again and asks for its profile
// identifier anew; each is configured in the end.
TEST(WorkingSetIo, AfterTheMastersResetTheModulesFindItAndAskAgain) {
  const test::ScratchDir scratch("ws_io_reset");
  const fs::path& dir = scratch.path();
  std::vector<pid_t> pids =
      test::start_working_set(dir, 4, "24s", {{"--reset-at", "10100ms"}, {"--wiring", "1"}, {"--wiring", "1"}});
  pids.push_back(
      test::spawn({(test::build_dir() / "tools/virtual_terminal").string(), "--hub", (dir / "hub.sock").string(),
                   "--nv-dir", (dir / "nv_vt").string(), "--log-dir", dir.string()},
                  dir / "vt.out"));
  for (pid_t p : pids) EXPECT_EQ(test::wait_for(p), 0);
  for (const char* image : {"io_module_app_1", "io_module_app_3"}) {
    SCOPED_TRACE(image);
    const std::string log = test::read_file(dir / (std::string(image) + ".debug.log"));
    const size_t lost = log.find("Unconnect -> partner = 1, SA = 0x87");
    ASSERT_NE(lost, std::string::npos) << log;
    const size_t before = log.rfind("Request Configuration", lost);
    EXPECT_NE(before, std::string::npos) << "asked before the reset\n" << log;
    const size_t back = log.find("Connect ->  partner = 1, SA = 0x87", lost);
    ASSERT_NE(back, std::string::npos) << "found again\n" << log;
    EXPECT_NE(log.find("Request Config ID", back), std::string::npos) << "asks again\n" << log;
    // The master sends one configuration file at a time: a module may get
    // its file before the reset or only after it.
    EXPECT_NE(log.find("Store the config ID"), std::string::npos) << "configured\n" << log;
  }
}

} // namespace
