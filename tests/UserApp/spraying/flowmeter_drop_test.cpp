// A flowmeter reading that has grown old is not available (docs/regulation.md,
// "Without the flowmeter"): the README's machine with its I/O module 1 as a
// peer on the implement bus (test::LendingModule) carrying, as the
// checked-in machine places them, the outer sections' valves (1 and 6) and
// the flowmeter (it reports the plant's flowmeter every 100 ms); the rest on
// the sprayer's own pins with the simulated sprayer on them. The module's
// outputs reach the plant as the module holds them: open while it speaks,
// off a second after it falls silent, open again at its return (the boom
// sprays with every section open here). While the boom sprays the module
// falls silent for 1.9 s: longer than a flowmeter reading may be old
// (600 ms), shorter than the sprayer's time-out of a member (the module's
// loss is not declared: the reading's own age is what tells it).
// - from the reading's 600 ms on it is not taken for the flow: the work
//   mask marks the rate, the flow and the volume estimated and the
//   flowmeter's alarm is on the screen within a moment, until the module is
//   back; no module alarm;
// - the sections the sprayer drives itself keep the rate on the field
//   through the drop (the module's sections shut meanwhile) and after it;
// - back, the flowmeter is trusted again: the marks gone within 1.8 s.
#include <gtest/gtest.h>

#include <memory>

#include "UI_PoolNames.h"
#include "operator/lending_module.h"
#include "plant_sprayer.h"

namespace flowmeter_drop {

using plantsprayer::kMilli;
using plantsprayer::kSecond;

constexpr uint8_t kModule = 1, kSection1Output = 3, kSection6Output = 40; // as the checked-in machine places them
constexpr uint8_t kFlowmeterPosition = 0;                                 // the module's only frequency input
constexpr double kSetRate = 200.0;                                        // l/ha: the machine's stored rate
constexpr double kDoseShare = 0.10;                                       // of the rate: a section's dose over the drop
constexpr double kOldS = 0.6;           // a flowmeter reading older than this is not available
constexpr double kToldWithinS = 0.5;    // from then to the marks and the alarm on the screen (the work mask's refresh)
constexpr double kTrustedWithinS = 1.8; // from its return to the marks gone: ten readings with a flow, the refresh
constexpr sim::Nanos kHeld = 1000 * kMilli; // the module holds its outputs this long without frames
constexpr sim::Nanos kDrop = 1900 * kMilli; // the module silent (its maintenance every second: one missed)

class FlowmeterDrop : public plantsprayer::PlantSprayer {
protected:
  void TearDown() override {
    module_.reset();
    PlantSprayer::TearDown();
  }
  // The module's sections' valves on the plant.
  static void module_sections(int level) {
    plant::member_output(kModule, kSection1Output, level);
    plant::member_output(kModule, kSection6Output, level);
  }
  bool estimate_marked() const {
    const vtpeer::VtObject* mark = vt_->model().object(UI_OBJ_GLOBAL_FLOW_ESTIMATED);
    return mark && !mark->hidden;
  }
  // Litres and area of the sections the sprayer drives itself (2 to 5).
  static plantsprayer::FieldWindow own_sections() {
    plantsprayer::FieldWindow w{0.0, 0.0};
    for (int s = 1; s <= 4; ++s) w.litres += truth().section_l[s], w.area_m2 += truth().section_m2[s];
    return w;
  }
  std::unique_ptr<test::LendingModule> module_;
};

TEST_F(FlowmeterDrop, AReadingOlderThanItsAgeLimitIsNotTheFlowWhileItsModuleIsSilentForLessThanItsTimeOut) {
  plant_options_.member_input = [this](uint8_t location, uint8_t, plant::Signal, double hz) {
    if (location == kModule && module_) module_->set_frequency(kFlowmeterPosition, float(hz));
  };
  start(plantsprayer::motor_valve_machine() + "move 0x0CA SECTION_1_ON port1=out:3@1\n"
                                              "move 0x0D4 SECTION_6_ON port1=out:40@1\n"
                                              "move 0x20C FLOWMETER_1 port1=freq:10@1\n");
  ASSERT_FALSE(HasFatalFailure());
  module_ = std::make_unique<test::LendingModule>(kModule);
  const sim::Nanos joined = sim::now(); // its maintenance every second from here
  module_->request_and_claim();
  sim::run_for(4 * kSecond);
  // The main key (601, the sixth), the start's alarms acknowledged.
  acknowledge_alarms(300 * kMilli);
  page_keys_to(UI_SKM_WORK_SECTIONS);
  press_key(6);
  module_sections(1);
  // Spraying settled; silent just after a maintenance message.
  const sim::Nanos silent = joined + 30050 * kMilli, back = silent + kDrop;
  sim::run_until(silent);
  ASSERT_GT(truth().section_lpm[0], 1.0) << "section 1 sprays";
  ASSERT_FALSE(estimate_marked()) << "the flowmeter trusted before the drop";
  const plantsprayer::FieldWindow before = own_sections();
  module_->set_silent(true);
  sim::Nanos marked = 0, told = 0;
  bool unmarked_while_away = false, module_alarm = false;
  while (sim::now() < back) {
    sim::run_for(50 * kMilli);
    if (sim::now() >= silent + kHeld && truth().section_open[0] > 0.0) module_sections(0);
    if (estimate_marked() && !marked) marked = sim::now();
    if (marked && !estimate_marked()) unmarked_while_away = true;
    if (vt_->model().is_shown(UI_TXT_ALARM_95) && !told) told = sim::now();
    module_alarm = module_alarm || vt_->model().is_shown(UI_TXT_ALARM_96);
  }
  ASSERT_EQ(truth().section_open[0], 0.0) << "the module's sections shut while it is silent";
  // (s from the drop; -1: never)
  const auto into_the_drop = [silent](sim::Nanos at) { return at ? double(at - silent) / 1e9 : -1.0; };
  EXPECT_GT(into_the_drop(marked), kOldS) << "the estimate marked once the flowmeter's reading is old";
  EXPECT_LE(into_the_drop(marked), kOldS + kToldWithinS);
  EXPECT_FALSE(unmarked_while_away);
  EXPECT_GT(into_the_drop(told), kOldS) << "the flowmeter's alarm on the screen once its reading is old";
  EXPECT_LE(into_the_drop(told), kOldS + kToldWithinS);
  EXPECT_FALSE(module_alarm) << "no module lost: the drop is shorter than its time-out";

  // Back: its sections open again, the flowmeter trusted again.
  module_->set_silent(false);
  module_sections(1);
  sim::Nanos unmarked = 0;
  while (sim::now() < back + 3 * kSecond) {
    sim::run_for(50 * kMilli);
    if (!estimate_marked() && !unmarked) unmarked = sim::now();
  }
  const double trusted = unmarked ? double(unmarked - back) / 1e9 : -1.0; // s from the return
  EXPECT_GT(trusted, 0.0) << "the estimate mark hidden again once the flowmeter is back";
  EXPECT_LE(trusted, kTrustedWithinS);
  const plantsprayer::FieldWindow after = own_sections();
  const double dose = (after.litres - before.litres) / (after.area_m2 - before.area_m2) * 10000.0;
  EXPECT_NEAR(dose, kSetRate, kDoseShare * kSetRate) << "sections 2 to 5 through the drop and the 3 s after";
}

} // namespace flowmeter_drop
