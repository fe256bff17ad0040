// A boom-height sensor on an I/O module, end to end: the sprayer booted in
// this process as one image of a bus-hub run with the simulated sprayer on
// its pins, the two module images as their own processes (their CAN0 on the
// hub's bus 1, the machine's functions lent to the plant), the terminal on
// the sprayer's ISOBUS. The machine places ultrasonic sensor 0 on module 1:
// its trigger on the module's output channel 40, its echo on the module's
// input channel 8, both functions the sprayer's. The plant sends the left
// boom part's height over the ground to the module's image, where a
// transducer on the module's board answers the module's own trigger
// bursts. Expected: the sprayer's trigger output, switched on by its key,
// starts the module's measurement through the output frame 0xE0; the
// module's distance values (0xEB) reach the sprayer, whose boom height
// (leftUS_value, mm) follows the plant's height as the ground under the
// boom rises and falls, within the driver's millimetre.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CL_DistControl.h"
#include "CL_Hard.h"
#include "Lib_Interface/image_boot.h"
#include "APP_Startup.h"
#include "SPR_DataRegistration.h"
#include "SprayingCondition_analog.h"
#include "Units.h"
#include "can_hub_host.h"
#include "can_hub_shm_host.h"
#include "machine_description.h"
#include "plant_block.h"
#include "plant_boom.h"
#include "plant_host.h"
#include "support/processes.h"
#include "support/sprayer_machine.h"
#include "support/spraying_task_job.h"
#include "support/task_runner.h"
#include "peers/vt_terminal.h"
#include "plant_view.h"

namespace fs = std::filesystem;

namespace {

using sim::kMilli;
using sim::kSecond;

constexpr uint16_t kTrigger0 = FUNCTION_DIRECT_FIRST;                    // sensor 0's trigger function
constexpr uint16_t kEcho0 = FUNCTION_DIRECT_FIRST | FUNCTION_TYPE_INPUT; // and its echo function

// The checked-in machine with sensor 0 on module 1 (its section 6 valve
// back on the sprayer, so that output channel 40 of the module is free):
// trigger on output channel 40 (26 ms cycle, 540 us burst), echo on the
// software input channel 8 (longest copy 2200 us, shortest reflection 65 us).
std::string machine_with_module_sensor() {
  std::string text = test::replace_first(test::sprayer_machine_text(), "move 0x0D4 SECTION_6_ON port1=out:40@1\n", "");
  char rows[256];
  std::snprintf(rows, sizeof rows,
                "function 0x%03X DIST_TRIGGER_0 key=set port1=0x%04X inv1=26 inv2=540\n"
                "function 0x%03X DIST_ECHO_0 port1=0x%04X inv1=2200 inv2=65\n",
                kTrigger0, unsigned(1u << PORT_LOCATION_SHIFT | PORT_TYPE_DC_TRIG_OUT | 40u), kEcho0,
                unsigned(1u << PORT_LOCATION_SHIFT | 0x0580u | 8u));
  const std::string marker = "# ---- the simulated plant";
  return test::replace_first(text, marker, rows + marker);
}

struct Reading {
  sim::Nanos at;
  double plant_mm;
  int32_t sprayer_mm;
};

} // namespace

TEST(ModuleDistanceSensor, TheBoomHeightFromASensorOnAModuleFollowsThePlant) {
  const test::ScratchDir scratch("module_distance");
  const fs::path& dir = scratch.path();
  const fs::path machine_file = dir / "sprayer.machine";
  const std::string text = machine_with_module_sensor();
  std::ofstream(machine_file) << text;
  const std::vector<pid_t> modules =
      test::start_hub_and_modules(dir, "70s", {"--plant-outputs", machine_file.string()});
  const fs::path nv = dir / "nv_sprayer_app";
  ASSERT_EQ(test::seed_sprayer_for_run(nv, machine_file), "");
  hub::Connection conn;
  conn.wiring[0] = -1; // the terminal stays on this process's ISOBUS
  conn.wiring[2] = -1;
  conn.pin_sink = plant::member_output;
  conn.offers_outputs = true; // the plant's height at module 1's sensor
  std::string error;
  ASSERT_TRUE(hub::join((dir / "hub.sock").string(), "sprayer_app", &conn, &error)) << error;
  test::boot_image(nv.string());

  _diag machine{};
  machine::PlantBlock block;
  ASSERT_TRUE(machine::parse(text, machine, &error)) << error;
  ASSERT_TRUE(machine::parse_plant_block(text, block, &error)) << error;
  std::vector<std::string> notes;
  const std::vector<plant::DistanceSensor> sensors = plant::distance_sensors(machine::plant_view(machine), 0, notes);
  ASSERT_EQ(sensors.size(), 1u);
  EXPECT_EQ(plant::pin_name(sensors[0].echo), "member 1 in 8");
  plant::Options po;
  int distances_sent = 0;
  po.member_input = [&distances_sent](uint8_t location, uint8_t channel, plant::Signal signal, double value) {
    if (signal == plant::Signal::Distance) ++distances_sent;
    const uint8_t kind = signal == plant::Signal::Distance  ? hub::kPinDistance
                         : signal == plant::Signal::Current ? hub::kPinCurrent
                                                            : hub::kPinFrequency;
    hub::input_changed(location, channel, kind, float(value));
  };
  // The ground under the left boom part (the boom's centre 0.8 m over the
  // reference ground): level until 48 s, 0.3 m up by 52 s (the boom 0.5 m
  // over it), held, then 0.5 m under the start by 62 s (1.3 m), held.
  plant::Scenario sc;
  sc.boom.ground_point(0, 0, 0.0).ground_point(0, 48 * kSecond, 0.0).ground_point(0, 52 * kSecond, 0.3);
  sc.boom.ground_point(0, 56 * kSecond, 0.3).ground_point(0, 62 * kSecond, -0.5);
  ASSERT_TRUE(plant::attach(machine::plant_view(machine), block, sc, po, &error)) << error;
  test::VirtualTerminal vt(0);
  sim::schedule_at(500 * kMilli, [&vt] { vt.start(); });

  // The sensor's trigger function switched on by its key at 20 s, in the
  // spraying task (as an operator key would); module 1 is configured and
  // measures once the pool upload let the master configure it (some 35 s).
  int jobs_run = 0;
  sim::schedule_at(20 * kSecond, [&jobs_run] {
    test::hand_to_task(SPR_StandinRunInTask, [&jobs_run] {
      HW_ApplySoftkeyByFunction(kTrigger0, KEY_BEGIN, KEY_TYPE_SET);
      HW_SignalOutputUpdateEvent();
      ++jobs_run;
    });
  });
  std::vector<Reading> readings;
  for (sim::Nanos t = 46 * kSecond; t < 68 * kSecond; t += 250 * kMilli)
    sim::schedule_at(t, [&readings] {
      const plant::BoomModel* boom = plant::boom_model();
      readings.push_back({sim::now(), boom ? boom->state().height_m[0] * 1000.0 : -1.0, leftUS_value});
    });
  ASSERT_EQ(hub::run_member(conn), sim::Stop::TimeReached);
  plant::detach();
  sim::power_off();
  for (pid_t pid : modules) EXPECT_EQ(test::wait_for(pid), 0);

  const std::string m1 = test::read_file(dir / "io_module_app_1.debug.log");
  ASSERT_NE(m1.find("Store the config ID"), std::string::npos) << "module 1 took its configuration";
  ASSERT_EQ(jobs_run, 1);
  EXPECT_GT(distances_sent, 10) << "the plant sent the height as it changed";
  ASSERT_FALSE(readings.empty());
  double lowest = 1e9, highest = 0;
  for (const Reading& r : readings) {
    SCOPED_TRACE(testing::Message() << "at " << double(r.at) / 1e9 << " s");
    // The value is at most one 26 ms cycle, its 10 ms pause and the bus
    // old: the ground moves at most 0.133 m/s, so 6 mm more than the
    // driver's millimetre while it moves.
    const bool moving =
        (r.at > 48 * kSecond && r.at <= 52100 * kMilli) || (r.at > 56 * kSecond && r.at <= 62100 * kMilli);
    EXPECT_NEAR(double(r.sprayer_mm), r.plant_mm, moving ? 8.0 : 1.5) << "the sprayer's boom height";
    lowest = std::min(lowest, r.plant_mm);
    highest = std::max(highest, r.plant_mm);
  }
  EXPECT_NEAR(lowest, 500.0, 1.0) << "the plant's boom came down to 0.5 m";
  EXPECT_NEAR(highest, 1300.0, 1.0) << "and up to 1.3 m";
}
