// The README's run (tools/run_working_set.sh) with I/O module 1 taken off
// the implement bus mid-spraying (58 s) and put back (73 s), as a cable
// pulled and plugged again. Module 1 carries the outer sections' valves and
// the flowmeter. Read from the run's logs: while the module is away its
// sections close on the plant (its outputs go off without the sprayer's
// frames) while the sprayer's own sections go on spraying, the sprayer
// loses the member, its flowmeter reads as not available there and the
// regulation's alarm comes; back on the bus the module finds its master
// again, is configured again and its sections spray again, the alarm gone.
// The run goes on throughout.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/processes.h"

namespace fs = std::filesystem;

namespace {

constexpr double kUnplugged = 58.0, kPlugged = 73.0; // s

struct SectionFlows {
  double t;
  std::vector<double> section_lpm; // sections 1..6
};

std::vector<SectionFlows> read_section_flows(const fs::path& p) {
  std::ifstream f(p);
  std::string line;
  std::getline(f, line);
  std::map<std::string, size_t> col;
  {
    std::stringstream hs(line);
    size_t i = 0;
    for (std::string c; std::getline(hs, c, ',');) col[c] = i++;
  }
  std::vector<SectionFlows> rows;
  while (std::getline(f, line)) {
    std::vector<double> v;
    std::stringstream ls(line);
    for (std::string c; std::getline(ls, c, ',');) v.push_back(std::atof(c.c_str()));
    if (v.size() != col.size()) continue;
    SectionFlows r{v[col["time_s"]], {}};
    for (int s = 1; col.count("s" + std::to_string(s) + "_lpm"); ++s)
      r.section_lpm.push_back(v[col["s" + std::to_string(s) + "_lpm"]]);
    rows.push_back(r);
  }
  return rows;
}

// The virtual time (ms) of a debug line "...T = <ms> " after `from`, -1 none.
long debug_time_of(const std::string& log, const std::string& what, size_t* from) {
  const size_t at = log.find(what, *from);
  if (at == std::string::npos) return -1;
  *from = at + 1;
  const size_t t = log.find("T = ", at);
  return t == std::string::npos ? -1 : std::atol(log.c_str() + t + 4);
}

TEST(ModuleUnplugged, ItsSectionsCloseWhileItIsAwayAndSprayAgainOnceItIsBack) {
  const test::ScratchDir scratch("module_unplugged");
  const fs::path dir = scratch.path();
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string cmd = "cd " + dir.string() + " && " + script.string() +
                          " --unplug io_module_app_1:1@58s --plug io_module_app_1:1@73s 110s " +
                          test::linked_build(dir).string();
  std::string out;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", cmd}, &out), 0) << "the run goes on\n" << out;

  // The plant: sections 1 and 6 hang on module 1's outputs, 2 to 5 on the sprayer's.
  const std::vector<SectionFlows> plant = read_section_flows(dir / "logs/plant.log");
  ASSERT_FALSE(plant.empty());
  ASSERT_GE(plant.back().t, 109.0);
  bool before = false, after = false, own_while_away = false;
  for (const SectionFlows& r : plant) {
    ASSERT_EQ(r.section_lpm.size(), 6u);
    if (r.t > kUnplugged - 5.0 && r.t < kUnplugged) before = before || r.section_lpm[0] > 1.0;
    if (r.t >= kUnplugged + 2.0 && r.t <= kPlugged) {
      EXPECT_EQ(r.section_lpm[0], 0.0) << "section 1 closed while the module is away, at " << r.t << " s";
      EXPECT_EQ(r.section_lpm[5], 0.0) << "section 6 closed while the module is away, at " << r.t << " s";
      own_while_away = own_while_away || r.section_lpm[1] > 1.0;
    }
    if (r.t > kPlugged + 5.0) after = after || (r.section_lpm[0] > 1.0 && r.section_lpm[5] > 1.0);
  }
  EXPECT_TRUE(before) << "section 1 sprayed before";
  EXPECT_TRUE(own_while_away) << "the sprayer's own sections sprayed on";
  EXPECT_TRUE(after) << "sections 1 and 6 spray again once the module is back";

  // The sprayer: the member lost and found again; its flowmeter's input
  // not available meanwhile, so the regulation cannot reach its rate.
  const std::string sprayer = test::read_file(dir / "logs/sprayer_app.debug.log");
  size_t from = 0;
  const long lost = debug_time_of(sprayer, "Unconnect -> partner = 2, SA = 0x90", &from);
  const long found = debug_time_of(sprayer, "Connect ->  partner = 2, SA = 0x90", &from);
  EXPECT_GT(lost, long(kUnplugged * 1000)) << sprayer;
  EXPECT_LT(lost, long(kUnplugged * 1000) + 5000);
  EXPECT_GE(found, long(kPlugged * 1000) - 500);
  const size_t alarm = sprayer.find("Alarm[set] - 2-REG-Set rate out of reach");
  ASSERT_NE(alarm, std::string::npos) << "the regulation's alarm\n" << sprayer;
  EXPECT_NE(sprayer.find("Alarm[reset] - 2-REG-Set rate out of reach", alarm), std::string::npos);

  // Module 1: its master lost and back, configured again.
  const std::string module = test::read_file(dir / "logs/io_module_app_1.debug.log");
  from = 0;
  EXPECT_GT(debug_time_of(module, "Unconnect -> partner = 1, SA = 0x87", &from), long(kUnplugged * 1000)) << module;
  // (the module's clock starts with its kernel, a little after the run's)
  EXPECT_GE(debug_time_of(module, "Connect ->  partner = 1, SA = 0x87", &from), long(kPlugged * 1000) - 500) << module;
  const size_t back = module.find("Receive Config ID", module.find("Unconnect -> partner = 1"));
  EXPECT_NE(back, std::string::npos) << "asked for its configuration again\n" << module;

  // The bus: nothing from module 1 (0x90) while it is away.
  std::istringstream candump(test::read_file(dir / "logs/isobus.candump.log"));
  int from_module_away = 0, from_module_after = 0;
  for (std::string line; std::getline(candump, line);) {
    double t = 0;
    char bus[8] = {};
    unsigned id = 0;
    if (std::sscanf(line.c_str(), "(%lf) %7s %x#", &t, bus, &id) != 3 || std::string(bus) != "can1") continue;
    if ((id & 0xFFu) != 0x90u) continue;
    if (t > kUnplugged + 0.01 && t < kPlugged) ++from_module_away;
    if (t > kPlugged) ++from_module_after;
  }
  EXPECT_EQ(from_module_away, 0) << "module 1 is off the implement bus";
  EXPECT_GT(from_module_after, 100);
}

} // namespace
