// No section sprays without its air on a machine whose fans follow the
// bypass (docs/pumps-and-fans.md, "The air-assisted machine"): the
// air-assisted machine with the bypass-fans fixture
// (UserApp/machines/air_assisted_bypass_fans.machine: both fans' on/off
// valves switched with the main valve, their air carrying every section),
// the fans' valves on I/O module 1, a peer on the implement bus
// (test::LendingModule), everything else on the sprayer's own pins with the
// simulated sprayer on them. The operator switches the fans' power, the
// pump and the boom on with the work keys; the module falls silent while
// the boom sprays:
// - once the sprayer's time-out of a member has run, the boom stands dry on
//   the field within a moment, and stays dry while the module is away; the
//   terminal's alarm names the fans and the stop;
// - the main key while it is away is refused: the boom stays dry, the
//   module's alarm shows again;
// - back, nothing sprays by itself; the main key sprays again.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "UI_PoolNames.h"
#include "machine_description.h"
#include "operator/lending_module.h"
#include "plant_sprayer.h"

namespace bypass_fans {

using plantsprayer::kMilli;
using plantsprayer::kSecond;

constexpr double kMemberTimeoutS = 3.0; // the sprayer's time-out of a silent member
constexpr double kStopWithinS = 0.3;    // from the loss to the boom dry on the field
constexpr double kSpraysWithinS = 15.0; // from the main key: the pump's start, the fans', the boom's
constexpr double kSprays = 1.0;         // l/min: the boom sprays
constexpr double kDry = 0.01;           // l/min: it does not

std::string machine_file(const std::string& name) {
  std::ifstream in(std::string(SOURCE_DIR) + "/UserApp/machines/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The air-assisted machine with the fixture, on the sprayer's own pins but
// the fans' on/off valves, which stay on module 1. On the sprayer's pins
// section 1's valve shares its contact with the fans' motor valve, whose
// PWM keeps it shut: the section is left out (its nozzles would be counted
// by their law while they do not spray, 13 % more than the flowmeter reads).
// The plant does not see the lending module's outputs: its fans stand, so
// the watch of the left fan's speed is left off here (a standing fan shuts
// its sections).
std::string bypass_fans_machine() {
  return machine::alone_copy(machine_file("air_assisted.machine") + machine_file("air_assisted_bypass_fans.machine")) +
         "move 0x025 FAN_LEFT_ON_OFF port1=out:7@1\nmove 0x024 FAN_RIGHT_ON_OFF port1=out:9@1\n"
         "sections_perm_off_1_to_16 = 0x003E\nFanControl_full_power_speed = 0\n";
}

class BypassFans : public plantsprayer::PlantSprayer {
protected:
  void TearDown() override {
    module_.reset();
    PlantSprayer::TearDown();
  }
  // The main key (601, the sixth), the alarms shown acknowledged first.
  void main_key() {
    acknowledge_alarms(0);
    page_keys_to(UI_SKM_WORK_SECTIONS);
    press_key(6);
  }
  // Runs up to `seconds` until the boom sprays: true when it does.
  bool sprays_within(double seconds) {
    for (double t = 0.0; t < seconds && truth().boom_lpm <= kSprays; t += 0.1) sim::run_for(100 * kMilli);
    return truth().boom_lpm > kSprays;
  }
  // Runs `seconds`: the boom dry at every 0.1 s.
  void dry_for(double seconds, const char* what) {
    for (double t = 0.0; t < seconds; t += 0.1) {
      sim::run_for(100 * kMilli);
      if (truth().boom_lpm > kDry) {
        ADD_FAILURE() << "the boom sprays " << truth().boom_lpm << " l/min " << what;
        return;
      }
    }
  }
  bool alarm_mask_shown() const {
    const uint16_t m = vt_->model().active_mask();
    return m >= UI_MASK_ALARM_0 && m <= UI_MASK_ALARM_2;
  }
  std::unique_ptr<test::LendingModule> module_;
};

TEST_F(BypassFans, AFanValveOnALostModuleStopsTheBoomUntilTheOperatorStartsItAgain) {
  start(bypass_fans_machine());
  ASSERT_FALSE(HasFatalFailure());
  module_ = std::make_unique<test::LendingModule>(1);
  module_->request_and_claim();
  sim::run_for(4 * kSecond);
  // The fans' power ("Fan +", 605's eighth), the pump's speed regulation
  // (611's first), the main key; the start's alarms acknowledged.
  acknowledge_alarms(300 * kMilli);
  page_keys_to(UI_SKM_WORK_AXLE_FAN);
  press_key(8);
  page_keys_to(UI_SKM_WORK_RATES);
  press_key(1);
  main_key();
  ASSERT_TRUE(sprays_within(kSpraysWithinS)) << "the boom sprays";
  sim::run_for(5 * kSecond);
  ASSERT_GT(truth().boom_lpm, kSprays);

  // The module falls silent: the boom dry within a moment of the loss.
  module_->set_silent(true);
  const sim::Nanos silent = sim::now();
  sim::run_until(silent + sim::Nanos((kMemberTimeoutS + kStopWithinS) * 1e9));
  EXPECT_LE(truth().boom_lpm, kDry) << "the boom still sprays " << kMemberTimeoutS + kStopWithinS
                                    << " s after its fans' module fell silent";
  dry_for(2.0, "while the fans' module is away");
  const std::string alarm = vt_->model().text_of(UI_TXT_ALARM_96);
  EXPECT_NE(alarm.find("Module 1 lost: fans (spraying stopped)"), std::string::npos) << alarm;

  // The main key while the module is away: refused, its alarm again.
  main_key();
  EXPECT_TRUE(alarm_mask_shown()) << "the module's alarm shown again\n" << vt_->describe();
  dry_for(3.0, "after the main key, its fans' module away");

  // Back: nothing by itself; the main key sprays again.
  module_->set_silent(false);
  dry_for(4.0, "after its fans' module came back, before the main key");
  main_key();
  EXPECT_TRUE(sprays_within(kSpraysWithinS)) << "the main key sprays again";
}

} // namespace bypass_fans
