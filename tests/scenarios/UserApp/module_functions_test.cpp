// The sprayer booted in this process as one image of a bus-hub run, with
// the checked-in machine as it is (its outer sections' valves and its
// flowmeter on the I/O module at location 1) and the simulated sprayer on its pins; the
// two module images run as their own processes, their CAN0 on the hub's
// bus 1 (the sprayer's implement bus) and the machine's functions lent to
// the plant (--plant-outputs), the terminal on the sprayer's ISOBUS.
// Expected: the modules are configured (the sprayer sends module 1 its
// file only once its own function table is installed); the pump switched
// on by its key and spraying forced on, section 1's valve (on the module)
// opens and closes on the plant as the sprayer switches the section; the
// flowmeter's frequency the plant drives on module 1's input reaches the
// sprayer through the module's 0xE9 reports, and the regulation holds the
// set rate on it with every section open and with section 1 closed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CL_Hard.h"
#include "CL_Message.h"
#include "Lib_Interface/image_boot.h"
#include "SPR_Functions.h"
#include "SPR_Regulation.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SprayingCondition_analog.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "SPR_ValveDrive.h"
#include "UI_Diag.h"
#include "can_hub_host.h"
#include "can_hub_shm_host.h"
#include "machine_description.h"
#include "plant_block.h"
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

struct Sample {
  double section1_open = 0;
  int controlling = 0;
};

// Means over a window of 100 ms samples: the frequency the plant drives on
// module 1's flowmeter input and the one the sprayer reads for FLOWMETER_1,
// the set rate, and the rate the plant really sprayed (l/ha).
struct Window {
  double pin_hz = 0, read_hz = 0, set_l_ha = 0, applied_l = 0, area_m2 = 0;
  int n = 0;
  double sprayed_l_ha() const { return area_m2 > 0 ? applied_l / area_m2 * 10000.0 : 0.0; }
};

double& flowmeter_pin_hz() {
  static double hz = 0;
  return hz;
}

// Samples [from, to) every 100 ms into `w`.
void watch(sim::Nanos from, sim::Nanos to, Window* w) {
  sim::schedule_at(from, [w] {
    w->applied_l = -plant::model().state().applied_l;
    w->area_m2 = -plant::model().state().area_m2;
  });
  for (sim::Nanos t = from; t < to; t += 100 * kMilli)
    sim::schedule_at(t, [w] {
      w->pin_hz += flowmeter_pin_hz();
      w->read_hz += HW_GetFrequency(FLOWMETER_1);
      w->set_l_ha += average_set_value_l_ha_f;
      ++w->n;
    });
  sim::schedule_at(to, [w] {
    w->applied_l += plant::model().state().applied_l;
    w->area_m2 += plant::model().state().area_m2;
    w->pin_hz /= w->n, w->read_hz /= w->n, w->set_l_ha /= w->n;
  });
}

} // namespace

TEST(ModuleFunctions, ASectionValveAndTheFlowmeterOnAModuleWorkThroughTheModule) {
  const test::ScratchDir scratch("module_functions");
  const fs::path& dir = scratch.path();
  // The checked-in machine as it is: it places these functions on module 1.
  const fs::path machine_file = fs::path(SOURCE_DIR) / "UserApp/machines/sprayer.machine";
  const std::vector<pid_t> modules =
      test::start_hub_and_modules(dir, "75s", {"--plant-outputs", machine_file.string()});
  const fs::path nv = dir / "nv_sprayer_app";
  ASSERT_EQ(test::seed_sprayer_for_run(nv, machine_file), "");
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
  const std::string text = test::sprayer_machine_text();
  ASSERT_TRUE(machine::parse(text, machine, &error)) << error;
  ASSERT_TRUE(machine::parse_plant_block(text, block, &error)) << error;
  ASSERT_EQ(plant::pin_name(plant::wire(machine::plant_view(machine)).section[0]), "member 1 out 3");
  ASSERT_EQ(plant::pin_name(plant::wire(machine::plant_view(machine)).flowmeter), "member 1 in 10");
  plant::Options po;
  const plant::Pin flowmeter = plant::wire(machine::plant_view(machine)).flowmeter;
  po.member_input = [flowmeter](uint8_t location, uint8_t channel, plant::Signal, double hz) {
    if (location == flowmeter.location && channel == flowmeter.channel) flowmeter_pin_hz() = hz;
    hub::input_changed(location, channel, hub::kPinFrequency, float(hz));
  };
  plant::Scenario sc;
  sc.speed(0, 0).speed(20 * kSecond, 0).speed(22 * kSecond, 8.0);
  ASSERT_TRUE(plant::attach(machine::plant_view(machine), block, sc, po, &error)) << error;
  test::VirtualTerminal vt(0);
  sim::schedule_at(500 * kMilli, [&vt] { vt.start(); });

  // The pump on by its key at 23 s (the machine's pump output is a toggle
  // key), spraying forced on at 25 s over every section; section 1 off
  // and on again once the terminal holds the pool (below).
  // Runs `fn` in the spraying task at its next cycle, counting the jobs that ran.
  int jobs_run = 0;
  auto in_task = [&jobs_run](std::function<void()> fn) {
    test::hand_to_task(SPR_StandinRunInTask, [fn = std::move(fn), &jobs_run] {
      fn();
      ++jobs_run;
    });
  };
  sim::schedule_at(23 * kSecond, [&in_task] {
    in_task([] {
      HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_BEGIN, KEY_TYPE_SET);
      SprayingPump_Is_On = 1;
      HW_SignalOutputUpdateEvent();
    });
  });
  sim::schedule_at(25 * kSecond, [&in_task] {
    in_task([] {
      force_Spraying_On_event = 1;
      SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
    });
  });
  auto sections = [&in_task](uint32_t mask) {
    return [&in_task, mask] {
      in_task([mask] {
        LetSectionPermanentlyOpen = 1;
        sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0x3F;
        ActiveSectionsMask = mask;
        switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
      });
    };
  };
  sim::schedule_at(24 * kSecond, sections(0x3F));
  // The boom's flow starts once the terminal holds the pool (its upload
  // lasts some 30 s and grows with the pool): from then on, with the flow
  // settled, the first window over every section open, section 1 off,
  // the second window, section 1 on again.
  std::vector<std::pair<sim::Nanos, Sample>> samples;
  auto sample = [&samples] {
    const plant::State& s = plant::model().state();
    Sample x;
    x.section1_open = s.section_open[0];
    x.controlling = controlling_bool;
    samples.push_back({sim::now(), x});
  };
  Window all_open, one_closed;
  std::function<void()> when_loaded = [&] {
    if (!vt.model().pool_loaded()) {
      sim::schedule_at(sim::now() + 500 * kMilli, when_loaded);
      return;
    }
    const sim::Nanos t = sim::now();
    watch(t + 4 * kSecond, t + 9 * kSecond, &all_open);
    sim::schedule_at(t + 9 * kSecond, sample);
    sim::schedule_at(t + 10 * kSecond, sections(0x3E));
    watch(t + 15 * kSecond, t + 19 * kSecond, &one_closed);
    sim::schedule_at(t + 19 * kSecond, sample);
    sim::schedule_at(t + 20 * kSecond, sections(0x3F));
    sim::schedule_at(t + 22 * kSecond, sample);
  };
  sim::schedule_at(1 * kSecond, when_loaded);
  ASSERT_EQ(hub::run_member(conn), sim::Stop::TimeReached);
  plant::detach();
  sim::power_off();
  // The modules write their logs out as they end with the run.
  for (pid_t pid : modules) EXPECT_EQ(test::wait_for(pid), 0);

  const std::string m1 = test::read_file(dir / "io_module_app_1.debug.log");
  EXPECT_NE(m1.find("Store the config ID"), std::string::npos) << "module 1 took its configuration";
  ASSERT_EQ(samples.size(), 3u);
  ASSERT_EQ(jobs_run, 5) << "the spraying task ran each step; slot " << int(SPR_Slot) << " session "
                         << int(spraying_session);
  const Sample &on = samples[0].second, &off = samples[1].second, &again = samples[2].second;
  EXPECT_EQ(on.controlling, 1) << "the main key sprays";
  EXPECT_EQ(on.section1_open, 1.0) << "section 1's valve on the module opened";
  EXPECT_EQ(off.section1_open, 0.0) << "and closed with the section";
  EXPECT_EQ(again.section1_open, 1.0) << "and opened again";
  for (const auto& [name, w] :
       {std::pair<const char*, const Window&>{"every section open", all_open}, {"section 1 closed", one_closed}}) {
    SCOPED_TRACE(name);
    EXPECT_GT(w.pin_hz, 300.0) << "the plant's boom flow, at 600 pulses per litre";
    EXPECT_NEAR(w.read_hz, w.pin_hz, 0.01 * w.pin_hz) << "the sprayer reads module 1's input";
    EXPECT_NEAR(w.set_l_ha, 200.0, 0.5);
    EXPECT_NEAR(w.sprayed_l_ha(), w.set_l_ha, 0.05 * w.set_l_ha) << "the regulation holds the set rate";
  }
  EXPECT_LT(one_closed.pin_hz, 0.9 * all_open.pin_hz) << "less flow for the narrower boom";
}
