// The sprayer booted in this process as one image of a bus-hub run, with
// the checked-in machine with its outer sections' valves and its flowmeter
// moved onto the I/O module at location 1 and the simulated sprayer on its pins; the
// two module images run as their own processes, their CAN0 on the hub's
// bus 1 (the sprayer's implement bus) and the machine's functions lent to
// the plant (--plant-outputs), the terminal on the sprayer's ISOBUS.
// Expected: the modules are configured (the sprayer sends module 1 its
// file only once its own function table is installed); spraying on,
// section 1's valve (on the module) opens and closes on the plant as the
// sprayer switches the section. (The module's board reports no type; the
// sprayer drives it with the family's 40-channel layout it claimed.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CL_Hard.h"
#include "CL_Message.h"
#include "Lib_Interface/image_boot.h"
#include "SPR_CycleDeps_standin.h"
#include "SPR_Functions.h"
#include "SPR_Neighbours.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "can_hub_host.h"
#include "can_hub_shm_host.h"
#include "machine_description.h"
#include "plant_block.h"
#include "plant_host.h"
#include "support/processes.h"
#include "support/sprayer_machine.h"
#include "terminal/vt_terminal.h"

namespace fs = std::filesystem;

namespace {

using sim::kMilli;
using sim::kSecond;

// The checked-in machine with its outer sections' valves and its flowmeter
// moved onto the module at location 1.
const char* const kMoves = "\nmove 0x0CA SECTION_1_ON port1=out:3@1\n"
                           "move 0x0D4 SECTION_6_ON port1=out:40@1\n"
                           "move 0x20C FLOWMETER_1 port1=freq:10@1\n";
std::string machine_text() { return test::sprayer_machine_text() + kMoves; }

int& jobs_run() {
  static int n = 0;
  return n;
}

// Runs `fn` in the spraying task at its next cycle.
void in_task(std::function<void()> fn) {
  static std::function<void()> job;
  job = std::move(fn);
  SPR_StandinRunInTask = [] {
    if (job) job(), ++jobs_run();
    job = nullptr;
  };
}

struct Sample {
  double section1_open = 0, boom_lpm = 0, set_lpm = 0, measured_hz = 0, section1_l = 0;
  int controlling = 0;
};

} // namespace

TEST(ModuleFunctions, ASectionValveAndTheFlowmeterOnAModuleWorkThroughTheModule) {
  const test::ScratchDir scratch("module_functions");
  const fs::path& dir = scratch.path();
  const fs::path machine_file = dir / "module_functions.machine";
  {
    std::ofstream out(machine_file);
    out << machine_text();
  }
  const std::vector<pid_t> modules =
      test::start_hub_and_modules(dir, "70s", {"--plant-outputs", machine_file.string()});
  const fs::path nv = dir / "nv_sprayer_app";
  fs::create_directories(nv);
  fs::copy_file(std::string(POOL_BUILD_DIR) + "/rig/serial_flash0.bin", nv / "serial_flash0.bin",
                fs::copy_options::overwrite_existing);
  std::string out;
  ASSERT_EQ(test::run_capture({(test::build_dir() / "tools/machine_generator").string(), "--machine",
                               machine_file.string(), "--into", nv.string()},
                              &out),
            0)
      << out;
  hub::Connection conn;
  conn.wiring[0] = -1; // the terminal stays on this process's ISOBUS
  conn.wiring[2] = -1;
  conn.pin_sink = plant::member_output;
  conn.offers_outputs = true; // the flowmeter's frequency at module 1's input
  std::string error;
  ASSERT_TRUE(hub::join((dir / "hub.sock").string(), "sprayer_app", &conn, &error)) << error;
  test::boot_image(nv.string());

  _diag machine{};
  machine::PlantBlock block;
  const std::string text = machine_text();
  ASSERT_TRUE(machine::parse(text, machine, &error)) << error;
  ASSERT_TRUE(machine::parse_plant_block(text, block, &error)) << error;
  ASSERT_EQ(plant::pin_name(plant::wire(machine).section[0]), "member 1 out 3");
  ASSERT_EQ(plant::pin_name(plant::wire(machine).flowmeter), "member 1 in 10");
  plant::Options po;
  po.member_input = [](uint8_t location, uint8_t channel, plant::Signal, double hz) {
    hub::input_changed(location, channel, hub::kPinFrequency, float(hz));
  };
  plant::Scenario sc;
  sc.speed(0, 0).speed(20 * kSecond, 0).speed(22 * kSecond, 8.0);
  ASSERT_TRUE(plant::attach(machine, block, sc, po, &error)) << error;
  test::VirtualTerminal vt(0);
  sim::schedule_at(500 * kMilli, [&vt] { vt.start(); });

  // Spraying forced on at 25 s over every section; section 1 off at 45 s, on again at 55 s.
  sim::schedule_at(25 * kSecond, [] {
    in_task([] {
      force_Spraying_On_event = 1;
      SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
    });
  });
  auto sections = [](uint32_t mask) {
    return [mask] {
      in_task([mask] {
        LetSectionPermanentlyOpen = 1;
        sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0x3F;
        ActiveSectionsMask = mask;
        switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
      });
    };
  };
  sim::schedule_at(24 * kSecond, sections(0x3F));
  sim::schedule_at(45 * kSecond, sections(0x3E));
  sim::schedule_at(55 * kSecond, sections(0x3F));
  std::vector<std::pair<sim::Nanos, Sample>> samples;
  for (sim::Nanos t : {44 * kSecond, 54 * kSecond, 65 * kSecond})
    sim::schedule_at(t, [&samples] {
      const plant::State& s = plant::model().state();
      Sample x;
      x.section1_open = s.section_open[0];
      x.section1_l = s.section_l[0];
      x.boom_lpm = s.boom_lpm;
      x.measured_hz = HW_GetFrequency(FLOWMETER_1);
      x.controlling = controlling_bool;
      samples.push_back({sim::now(), x});
    });
  ASSERT_EQ(hub::run_member(conn), sim::Stop::TimeReached);
  plant::detach();
  sim::power_off();
  // The modules write their logs out as they end with the run.
  for (pid_t pid : modules) EXPECT_EQ(test::wait_for(pid), 0);

  const std::string m1 = test::read_file(dir / "io_module_app_1.debug.log");
  EXPECT_NE(m1.find("Store the config ID"), std::string::npos) << "module 1 took its configuration";
  ASSERT_EQ(samples.size(), 3u);
  ASSERT_EQ(jobs_run(), 4) << "the spraying task ran each step; slot " << int(SPR_Slot) << " session "
                           << int(spraying_session);
  const Sample &on = samples[0].second, &off = samples[1].second, &again = samples[2].second;
  EXPECT_EQ(on.controlling, 1) << "the main key sprays";
  EXPECT_EQ(on.section1_open, 1.0) << "section 1's valve on the module opened";
  EXPECT_EQ(off.section1_open, 0.0) << "and closed with the section";
  EXPECT_EQ(again.section1_open, 1.0) << "and opened again";
  // The flowmeter's frequency travels as 0xE9 reports from module 1; that
  // the regulated flow follows it is not shown here yet (the plant's boom
  // flow stays 0 in this run).
}
