// The service technician's run of docs/kwp.md: the README's working set
// (tools/run_working_set.sh) with the diagnostic tester plugged into the
// tractor cab's ISOBUS at its end (--with-tester
// UserApp/machines/service.tester). Read from the tester's log, the
// sprayer's and the terminal's logs and the bus: the fault memory at level
// 1 of the runtime diagnostic session holds the faults the sprayer
// reported in this run, no more and no fewer, and none of the display's
// (the operator's keys at the filling page); the sprayer's DM1 and its
// refusal of DM2 (a negative acknowledgement on the bus); the fault file
// (with or without a fault recorded), the history log (its header dated
// only once the tractor gave the date) and the binary parameter file read
// into the run's logs/
// at level 3 of the programming session; the secrets record refused there
// and written at level 5 of the supplier's session, after which the
// terminal asks for the restart; no secret of the written settings in the
// log. The record is the sprayer's at its next start: the image started
// again on the run's memories loads it ("Security settings: stored").
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "support/processes.h"
#include "support/run_logs.h"

namespace fs = std::filesystem;

namespace tester_run_scenario {
namespace {

// The faults the sprayer's debug log reports set ("*** Fault Disp_BadGroupId 49224: ...").
std::set<unsigned> faults_reported(const std::string& log) {
  std::set<unsigned> ids;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    char name[64];
    unsigned id;
    if (std::sscanf(line.c_str(), "*** Fault %63s %u:", name, &id) == 2) ids.insert(id);
  }
  return ids;
}

// The faults the tester read from the fault memory ("fault memory entry 0: fault 0xC048, set, ...").
std::set<unsigned> faults_read(const std::string& log) {
  std::set<unsigned> ids;
  for (size_t at = 0; (at = log.find("] fault memory entry ", at)) != std::string::npos; ++at) {
    unsigned entry, id;
    if (std::sscanf(log.c_str() + at, "] fault memory entry %u: fault 0x%x", &entry, &id) == 2) ids.insert(id);
  }
  return ids;
}

TEST(TesterRun, TheTechnicianReadsTheFaultMemoryDm1Dm2AndTheFilesAndWritesTheSecretsAtLevelFiveOnly) {
  const test::ScratchDir scratch("tester_run");
  const fs::path& dir = scratch.path();
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string cmd = "cd " + dir.string() + " && " + script.string() + " 127s " +
                          test::linked_build(dir).string() + " --with-tester UserApp/machines/service.tester";
  std::string out;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", cmd}, &out), 0) << out;
  EXPECT_EQ(test::run_log_problems(dir / "logs"), "");
  const std::string log = test::read_file(dir / "logs/tester.log");
  const std::set<unsigned> reported = faults_reported(test::read_file(dir / "logs/sprayer_app.debug.log"));
  // Each step's outcome, in the script's order (the fault file opens
  // whether a fault was recorded or not).
  size_t at = 0;
  for (const char* step :
       {"] session 0x90: started", "] level 1: unlocked", " entries hold a fault\n",
        "] DM1 from 0x87: lamps malfunction 0 red stop 0 amber 0 protect 0; no trouble code",
        "] DM2: refused (negative acknowledgement: not served)", "] session stopped: yes", "] session 0x85: started",
        "] level 3: unlocked", "read into logs/tester_ECU_Faults_File.FLT, closed: yes",
        "read into logs/tester_ECU_History_File.LOG, closed: yes",
        "read into logs/tester_Parameters_File.BIP, closed: yes",
        "] secrets record of service.secrets: refused (code 255: failure), 0 bytes written", "] session stopped: yes",
        "] session 0x84: started", "] level 5: unlocked", "] secrets record of service.secrets: 164 bytes written",
        "] session stopped: yes", "] script done"}) {
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << log;
    at = found + 1;
  }
  // The fault memory as the sprayer reported its faults in this run: none
  // of the display (the operator's keys ask the display for nothing it
  // does not have).
  EXPECT_EQ(faults_read(log), reported) << log;
  for (const unsigned display_fault : {0xC048u, 0xC04Bu})
    EXPECT_EQ(reported.count(display_fault), 0u) << std::hex << display_fault << "\n" << log;
  char held[64];
  std::snprintf(held, sizeof held, "] fault memory: %zu of 10 entries hold a fault", reported.size());
  EXPECT_NE(log.find(held), std::string::npos) << held << "\n" << log;
  // The bus: the tester's claim, the sprayer's DM1 and its refusal of DM2 to
  // the tester, its KWP2000 answers.
  const std::string candump = test::read_file(dir / "logs/isobus.candump.log");
  EXPECT_NE(candump.find("can0 18EEFFF1#"), std::string::npos) << "the tester's claim";
  EXPECT_NE(candump.find("can0 18FECA87#00FF00000000FFFF"), std::string::npos) << "DM1: no active code";
  // DM2 asked of the sprayer alone and refused, to all: control byte 1, the
  // requester (the tester) in byte 5, PGN 65227; no DM2 of the sprayer's (it keeps no
  // J1939-73 codes: its faults, whatever the fault memory holds, are read
  // by KWP2000).
  const size_t asked = candump.find("can0 18EA87F1#CBFE00");
  ASSERT_NE(asked, std::string::npos) << "DM2 asked";
  EXPECT_NE(candump.find("can0 18E8FF87#01FFFFFFF1CBFE00", asked), std::string::npos) << "DM2 refused";
  EXPECT_EQ(candump.find("can0 18FECB87#"), std::string::npos) << "a DM2 of the sprayer's";
  EXPECT_NE(candump.find("can0 0CDAF187#"), std::string::npos) << "KWP2000 answers to the tester";
  // The files as the sprayer has them; the terminal asks for the restart
  // once the programming session has ended.
  EXPECT_EQ(test::read_file(dir / "logs/tester_Parameters_File.BIP").substr(0, 4), "KXBP");
  EXPECT_GT(fs::file_size(dir / "logs/tester_ECU_Faults_File.FLT"), 32u);
  // The history log's header: no date before the tractor's, then the
  // tractor's (17 May 2026, 8:30 and on) in front of the next line.
  const std::string history = test::read_file(dir / "logs/tester_ECU_History_File.LOG");
  EXPECT_EQ(history.rfind("\r\n*** date not known yet ***", 0), 0u) << history.substr(0, 200);
  EXPECT_NE(history.find("\r\n*** date 2026/05/17, time  8:3"), std::string::npos) << history.substr(0, 400);
  EXPECT_EQ(history.find("2012/"), std::string::npos) << "the clock's default date";
  EXPECT_NE(test::read_file(dir / "logs/virtual_terminal.log").find("\"Download done. Restart now?\""),
            std::string::npos);
  // No secret of the written settings in the log.
  for (const char* secret : {"5D2C7A13", "2F81B6E4", "A93E0C57", "64D1F28B", "3C7E91A5", "1B4F6D82", "406271"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  // The sprayer's next start takes the record.
  EXPECT_EQ(test::run_capture({(test::build_dir() / "firmware_targets/sprayer_app").string(), "--duration", "3s",
                               "--nv-dir", (dir / "nv/sprayer_app").string(), "--log-dir", (dir / "again").string()},
                              &out),
            0)
      << out;
  EXPECT_NE(test::read_file(dir / "again/sprayer_app.debug.log").find("Security settings: stored"), std::string::npos);
}

} // namespace
} // namespace tester_run_scenario
