// The inputs the I/O modules lend to the booted sprayer, and modules that
// are not there: the boom machine (UserApp/machines/boom.machine) with its
// two modules as peers on the implement bus (test::LendingModule), the boom
// plant on the sprayer's own pins.
//  - Modules that do not come at the start: within a few seconds of the
//    sprayer's address claim the terminal shows the alarm naming each and
//    what it carries, as the operator knows it, within the alarm's place
//    (the page check finds nothing cut off), and their keys are refused;
//    their inputs have no value from the start until a module's first
//    report, however late it comes, and then the value it reports; the
//    sensors they lend raise no alarm of their own (the member's alarm
//    names them).
//  - A module lost while the boom works: one alarm mask, the member's;
//    back, no alarm mask stays and its keys act at once. Modules that come
//    a few seconds late, before the terminal has the pool, flash no alarm
//    when the work mask first appears.
//  - The safety function's own output on a module that is lost goes off
//    with the loss, as the module's other boom outputs do.
//  - The boom's safety input and a transport sensor lent by module 3: while
//    the module is not there yet, and again once it is lost, the boom is
//    locked as by a held safety input (the output of a scissor key on
//    module 1 goes off) and the transport sensor counts as active; with the
//    module's reports of both inactive the key acts and the sensor reads
//    inactive.
//  - The switches and the heading a lost module lent are taken at their
//    safe side, never at the rest state of a silent input: a fold segment's
//    switch and the reversed general section condition shut their sections
//    (told by the alarm that names them), the heading input gives no
//    heading, the pendulum lock's unlocked switch does not let the lock
//    count as closed; the wings' tilted-down switches on a lost module stop
//    the tilting before folding at once.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "CL_Service.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Inputs.h"
#include "SPR_Sections.h"
#include "SecurityFunction.h"
#include "SprayingCondition_analog.h"
#include "UI_Hardware.h"
#include "UI_LostMembers.h"
#include "UI_Process.h"
#include "UI_VTEvent.h"
#include "VehiculeDirection.h"
#include "UI_PoolNames.h"
#include "boom_machine.h"
#include "lending_module.h"
#include "plant_view.h"

namespace lent_inputs {

using sim::kMilli;
using sim::kSecond;

constexpr uint16_t kScissorRightOut = 0x17B; // on module 3
constexpr uint16_t kCentreUp = 0x001;        // on module 3: the safety function's output
constexpr uint16_t kSlope = 517;             // SLANT_ANGLE, the slope's potentiometer on module 3
constexpr uint16_t kScissorLeftOut = 0x179;  // RP_LEFT_OUT, on module 1
// The alarms of the sensors the modules lend: the scissor parts' (module
// 3) and the row-spacing arms' (module 1).
constexpr uint8_t kLentSensorAlarms[] = {80, 81, 82, 85, 86};

std::string boom_machine_text() {
  std::ifstream in(std::string(SOURCE_DIR) + "/UserApp/machines/boom.machine");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the sprayer's state is every 50 ms from the image's start.
struct Sample {
  sim::Nanos t;
  uint8_t global_state;
  bool slope_configured, slope_available, told;
};

class LentInputs : public boom_machine::BoomBooted {
protected:
  void TearDown() override {
    sim::cancel(sampler_);
    modules_.clear();
    BoomBooted::TearDown();
  }
  // Boots the boom machine (its modules not there yet) with its plant,
  // sampling from the image's start.
  void boot_boom_machine(const std::string& added_lines = "") {
    text_ = boom_machine_text() + added_lines;
    with_plant_ = produced_board_ = true;
    seed(nullptr);
    if (HasFatalFailure()) return;
    plant_options_.log_path = dir_ + "/plant.log";
    start_image();
    if (HasFatalFailure()) return;
    sample();
    power_on();
  }
  void sample() {
    sampler_ = sim::schedule_in(50 * kMilli, [this] { sample(); });
    samples_.push_back({sim::now(), ISO_Application.Global_State,
                        HW_IsInputFunctionConfigured(kSlope, PORT_TYPE_ANA_UNI_IN) != FCT_TABLE_NOT_FOUND,
                        HW_IsInputAvailable(kSlope) != 0u, ALARM_GetAlarmRequestState(LOST_MEMBERS_ALARM) != 0});
  }
  // Boots the boom machine and lets both modules join (module 1 reporting
  // an arm's spacing sensor, module 3, the last of modules_, the slope's
  // potentiometer at 2500) until both are found.
  void boot_with_both_modules() {
    boot_boom_machine();
    if (HasFatalFailure()) return;
    join(1).set_analog(1, 5000);
    join(3).set_analog(0, 2500);
    sim::run_for(3 * kSecond);
    ASSERT_EQ(LostMembers_mask, 0u) << "both found";
  }
  // Module `location` joins: it claims and reports its inputs.
  test::LendingModule& join(uint8_t location) {
    modules_.push_back(std::make_unique<test::LendingModule>(location));
    modules_.back()->request_and_claim();
    return *modules_.back();
  }
  // The operator acknowledges every alarm the terminal shows.
  void acknowledge_alarms() {
    const vtpeer::VtModel& vt = vt_->model();
    for (int i = 0; i < 10 && vt.active_mask() >= UI_MASK_ALARM_0 && vt.active_mask() <= UI_MASK_ALARM_2; ++i) {
      ASSERT_TRUE(vt_->press_key(UI_KEY_ACKNOWLEDGE));
      sim::run_for(1000 * kMilli);
    }
  }
  // The alarm masks the terminal was asked to show from the working set's
  // `from`-th command on (each once).
  std::set<uint16_t> alarm_masks_asked(size_t from) const {
    std::set<uint16_t> v;
    const auto& all = vt_->from_working_set();
    for (size_t i = from; i < all.size(); ++i) {
      if (all[i].data.size() < 5 || all[i].data[0] != kChangeActiveMask) continue;
      const uint16_t mask = uint16_t(all[i].data[3] | all[i].data[4] << 8);
      if (mask >= UI_MASK_ALARM_0 && mask <= UI_MASK_ALARM_2) v.insert(mask);
    }
    return v;
  }
  static constexpr uint8_t kChangeActiveMask = 0xAD;
  void press(uint16_t function) {
    in_task([function] { (void)HW_SendFunctionAction(function, KEY_BEGIN, 0, 0); });
  }
  void release(uint16_t function) {
    in_task([function] { (void)HW_SendFunctionAction(function, KEY_RELEASED, 0, 0); });
  }
  sim::EventId sampler_ = 0;
  std::vector<Sample> samples_;
  std::vector<std::unique_ptr<test::LendingModule>> modules_;
};

TEST_F(LentInputs, ModulesThatDoNotComeAreToldTheirKeysRefusedAndTheirInputsHaveNoValueUntilTheyReport) {
  boot_boom_machine();
  ASSERT_FALSE(HasFatalFailure());
  sim::run_for(2 * kSecond);
  const vtpeer::VtModel& vt = vt_->model();

  // Told within a few seconds of the address claim.
  int64_t claimed = -1, told = -1;
  for (const Sample& s : samples_) {
    if (claimed < 0 && s.global_state >= GLOBAL_STATE_ADDRESS_CLAIMED) claimed = int64_t(s.t);
    if (told < 0 && s.told) told = int64_t(s.t);
  }
  ASSERT_GE(claimed, 0);
  ASSERT_GE(told, 0) << "the missing modules are told";
  EXPECT_GE(told - claimed, int64_t(4 * kSecond)) << "the modules had their time to come";
  EXPECT_LE(told - claimed, int64_t(6 * kSecond));
  EXPECT_EQ(LostMembers_mask, (1u << 1) | (1u << 3));
  EXPECT_EQ(vt.active_mask(), UI_MASK_ALARM_1) << vt_->describe();
  EXPECT_EQ(vt.text_of(UI_TXT_ALARM_96),
            "Module 1 missing: sections 1,2,3,6, flowmeter, scissor, 1 more. Module 3 missing: boom height, scissor, "
            "tilt, pendulum lock, 1 more. Keys refused until back.");
  EXPECT_EQ(page_findings(), "") << "the alarm's text within its place";
  for (uint8_t sensor_alarm : kLentSensorAlarms)
    EXPECT_EQ(ALARM_GetAlarmRequestState(sensor_alarm), 0) << "alarm " << int(sensor_alarm) << ": told by the member's";

  // Their keys are refused, and bring the alarm back.
  acknowledge_alarms();
  ASSERT_EQ(vt.active_mask(), UI_MASK_WORK) << vt_->describe();
  EXPECT_EQ(vt.text_of(UI_TXT_WORK_STATUS), "Mods lost");
  press(kScissorRightOut);
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(HW_IsOutFunctionActive(kScissorRightOut), 0) << "refused";
  EXPECT_EQ(vt.active_mask(), UI_MASK_ALARM_1) << "the alarm again\n" << vt_->describe();
  EXPECT_TRUE(vt.is_shown(UI_TXT_ALARM_96));

  // Module 3 comes late: its inputs had no value from the start until its
  // first report, then the value it reports.
  for (const Sample& s : samples_) {
    if (s.slope_configured) {
      EXPECT_FALSE(s.slope_available) << "the slope's input at " << s.t / kMilli << " ms";
    }
  }
  ASSERT_TRUE(std::any_of(samples_.begin(), samples_.end(), [](const Sample& s) { return s.slope_configured; }));
  test::LendingModule& module3 = join(3);
  module3.set_analog(0, 2500); // the slope's potentiometer, the first analog input at location 3
  sim::run_for(3 * kSecond);
  ASSERT_GT(module3.first_report(), 0) << "module 3 reported";
  for (const Sample& s : samples_) {
    if (s.t < module3.first_report()) {
      EXPECT_FALSE(s.slope_available) << s.t / kMilli << " ms";
    } else if (s.t > module3.first_report() + 200 * kMilli) {
      EXPECT_TRUE(s.slope_available) << s.t / kMilli << " ms";
    }
  }
  EXPECT_EQ(HW_GetAnalogValue(kSlope), 2500);

  // Found: only module 1 is told now, and module 3's keys act.
  EXPECT_EQ(LostMembers_mask, 1u << 1);
  EXPECT_EQ(vt.text_of(UI_TXT_ALARM_96),
            "Module 1 missing: sections 1,2,3,6, flowmeter, scissor, row spacing. Its keys are refused until it is "
            "back.");
  press(kScissorRightOut);
  EXPECT_EQ(HW_IsOutFunctionActive(kScissorRightOut), 1);
}

// Module 3 (the scissor parts' sensors, the right scissor part's and the
// height cylinders) falls silent while the boom works: the terminal asks
// for one alarm mask, the member's loss, and none for the sensors it lends
// (the scissor parts' on the boom machine; moved onto it in further rows,
// the left arm's angle or height sensor); it comes back: within two
// seconds no alarm mask is shown and its scissor key acts.
struct LentSensorRow {
  const char* what;
  const char* lines; // added to the boom machine
  uint8_t alarm;     // the sensor's own alarm, never raised
};
class LentSensorAlarms : public LentInputs, public ::testing::WithParamInterface<LentSensorRow> {};
INSTANTIATE_TEST_SUITE_P(
    Sensors, LentSensorAlarms,
    ::testing::Values(LentSensorRow{"scissor", "", 80},
                      LentSensorRow{"arm_angle", "move 0x297 LEFT_ARM_ANGLE port1=analog:3:0-10V@3\n", 62},
                      LentSensorRow{"arm_height", "move 0x21D BOOM_POTI_LEFT port1=analog:3:0-10V@3\n", 64}),
    [](const ::testing::TestParamInfo<LentSensorRow>& i) { return std::string(i.param.what); });

TEST_P(LentSensorAlarms, AModuleLostIsOneAlarmMaskAndNoneOutlivesItsReturn) {
  boot_boom_machine(GetParam().lines);
  ASSERT_FALSE(HasFatalFailure());
  join(1).set_analog(0, 5000), modules_.back()->set_analog(1, 5000);
  test::LendingModule& module3 = join(3);
  for (uint8_t p = 0; p < 5; ++p) module3.set_analog(p, 5000); // the slope, the scissor sensors and the row's
  sim::run_for(3 * kSecond);
  ASSERT_EQ(LostMembers_mask, 0u) << "both found";
  acknowledge_alarms(); // (the start's: both modules missing)
  const vtpeer::VtModel& vt = vt_->model();
  ASSERT_EQ(vt.active_mask(), UI_MASK_WORK) << vt_->describe();

  const size_t from = vt_->from_working_set().size();
  module3.set_silent(true);
  sim::run_for(12 * kSecond);
  EXPECT_EQ(LostMembers_mask, 1u << 3);
  EXPECT_EQ(alarm_masks_asked(from), std::set<uint16_t>{UI_MASK_ALARM_1}) << "the member's alone";
  EXPECT_EQ(vt.text_of(UI_TXT_ALARM_96).rfind("Module 3 lost: ", 0), 0u) << vt.text_of(UI_TXT_ALARM_96);
  for (uint8_t sensor_alarm : kLentSensorAlarms) EXPECT_EQ(ALARM_GetAlarmRequestState(sensor_alarm), 0);
  EXPECT_EQ(ALARM_GetAlarmRequestState(GetParam().alarm), 0);

  // Back (its reports with it): no alarm mask left, its key acts.
  press(kScissorRightOut); // refused: the member's alarm shown again
  sim::run_for(1500 * kMilli);
  ASSERT_EQ(vt.active_mask(), UI_MASK_ALARM_1) << vt_->describe();
  module3.set_silent(false);
  module3.request_and_claim();
  ASSERT_EQ(sim::run_for(5 * kSecond, [] { return LostMembers_mask == 0u; }), sim::Stop::Condition);
  sim::run_for(2 * kSecond);
  EXPECT_EQ(vt.active_mask(), UI_MASK_WORK) << "no alarm mask outlives the loss\n" << vt_->describe();
  press(kScissorRightOut);
  sim::run_for(200 * kMilli);
  EXPECT_EQ(HW_IsOutFunctionActive(kScissorRightOut), 1) << "its key acts";
  release(kScissorRightOut);
}

// Both modules come a few seconds late, long before the terminal has the
// pool: the member's alarm, raised and withdrawn meanwhile, is not shown
// when the work mask first appears.
TEST_F(LentInputs, ModulesThatCameLateBeforeTheTerminalFlashNoAlarmAtTheFirstWorkMask) {
  text_ = boom_machine_text();
  with_plant_ = produced_board_ = true;
  seed(nullptr);
  ASSERT_FALSE(HasFatalFailure());
  start_image();
  ASSERT_FALSE(HasFatalFailure());
  const sim::EventId late = sim::schedule_in(12 * kSecond, [this] {
    join(1).set_analog(0, 5000), modules_.back()->set_analog(1, 5000);
    test::LendingModule& module3 = join(3);
    for (uint8_t p = 0; p < 4; ++p) module3.set_analog(p, 5000);
  });
  power_on();
  sim::cancel(late);
  ASSERT_EQ(modules_.size(), 2u) << "they came before the work mask";
  sim::run_for(3 * kSecond);
  EXPECT_EQ(alarm_masks_asked(0), std::set<uint16_t>{}) << "no alarm since the start\n" << vt_->describe();
  EXPECT_EQ(vt_->model().active_mask(), UI_MASK_WORK);
}

// The boom machine's safety switch (on the sprayer's own input) closed:
// the safety function drives its output, the centre's lift on module 3,
// while the switch is held. Module 3 lost meanwhile: the lift goes off at
// the loss, as the module's other boom outputs do (not a hold check later).
TEST_F(LentInputs, TheSafetyFunctionsOutputOnALostModuleGoesOffAtTheLoss) {
  boot_with_both_modules();
  ASSERT_FALSE(HasFatalFailure());
  test::LendingModule& module3 = *modules_.back();
  ASSERT_EQ(SecurityFunction_activated, 1);
  plant::set_boom_safety(true);
  sim::run_for(500 * kMilli);
  ASSERT_EQ(HW_IsOutFunctionActive(kCentreUp), 1) << "the safety function drives the lift";
  module3.set_silent(true);
  ASSERT_EQ(sim::run_for(6 * kSecond, [] { return (LostMembers_mask & (1u << 3)) != 0; }), sim::Stop::Condition);
  sim::run_for(100 * kMilli);
  EXPECT_EQ(HW_IsOutFunctionActive(kCentreUp), 0) << "released with the loss";
  sim::run_for(3 * kSecond);
  EXPECT_EQ(HW_IsOutFunctionActive(kCentreUp), 0) << "and stays off while the switch is held";
}

// Module 3 lends the slope's potentiometer and falls silent: from the very
// step in which the address manager declares it lost (its partner entry no
// longer connected, its alive time-out over) the input is not available
// and reads 0, never its last value, and so it is when the operator is
// told; at its return only its first new report brings a value again.
TEST_F(LentInputs, ALostModulesInputsAreNotAvailableFromTheStepThatDeclaresTheLoss) {
  boot_with_both_modules();
  ASSERT_FALSE(HasFatalFailure());
  test::LendingModule& module3 = *modules_.back();
  ASSERT_EQ(HW_IsInputAvailable(kSlope), 1);
  ASSERT_EQ(HW_GetAnalogValue(kSlope), 2500);
  module3.set_silent(true);
  const auto declared = [] {
    const _Partner* p = ADRMG_GetPartnerAddressByInstance(3);
    return p && p->PartnerState != PARTNER_CONNECTED;
  };
  ASSERT_EQ(sim::run_for(6 * kSecond, declared), sim::Stop::Condition);
  EXPECT_EQ(HW_IsInputAvailable(kSlope), 0) << "at the declaration";
  EXPECT_EQ(HW_GetAnalogValue(kSlope), 0) << "not its last value";
  ASSERT_EQ(sim::run_for(1 * kSecond, [] { return (LostMembers_mask & (1u << 3)) != 0; }), sim::Stop::Condition);
  EXPECT_EQ(HW_IsInputAvailable(kSlope), 0) << "when the operator is told";
  EXPECT_EQ(HW_GetAnalogValue(kSlope), 0);
  // Back: its claim alone brings no value, its first report does.
  module3.set_analog(0, 3000);
  module3.set_silent(false);
  module3.request_and_claim();
  ASSERT_EQ(sim::run_for(5 * kSecond, [] { return ADRMG_CheckIfPartnerInstanceIsMatching(3) != 0; }),
            sim::Stop::Condition);
  EXPECT_EQ(HW_IsInputAvailable(kSlope), 0) << "claimed, not reported yet";
  ASSERT_EQ(sim::run_for(3 * kSecond, [] { return HW_IsInputAvailable(kSlope) != 0; }), sim::Stop::Condition);
  EXPECT_EQ(HW_GetAnalogValue(kSlope), 3000) << "the value of its new report";
}

// The boom's safety input and the left transport sensor on module 3 (the
// first and second static inputs it lends), module 1 there from the start.
TEST_F(LentInputs, TheSafetyInputAndATransportSensorLentByAModuleHoldTheBoomWhileTheyHaveNoValue) {
  boot_boom_machine("move 0x2A3 SECURITY_FUNCTION port1=in:10@3\n"
                    "function 0x2A1 BOOM_LEFT_SENSOR port1=in:15@3\n");
  ASSERT_FALSE(HasFatalFailure());
  test::LendingModule& module1 = join(1);
  module1.set_analog(1, 5000);
  ASSERT_EQ(SecurityFunction_activated, 1);
  // The left scissor key pressed and held for a second: whether its output
  // stays on (the scissor part's own run time is longer).
  const auto scissor_key_acts = [this] {
    press(kScissorLeftOut);
    bool off = false;
    for (int i = 0; i < 10; ++i) {
      sim::run_for(100 * kMilli);
      off = off || HW_IsOutFunctionActive(kScissorLeftOut) == 0;
    }
    release(kScissorLeftOut);
    sim::run_for(300 * kMilli);
    return !off;
  };
  const struct {
    const char* moment;
    bool module3; // module 3 reports the inputs (both inactive)
  } moments[] = {{"before module 3 came", false}, {"module 3 reporting", true}, {"module 3 lost", false}};
  test::LendingModule* module3 = nullptr;
  for (const auto& m : moments) {
    SCOPED_TRACE(m.moment);
    if (m.module3 && !module3) {
      module3 = &join(3);
      module3->set_static(0, false), module3->set_static(1, false), module3->set_analog(0, 2500);
      sim::run_for(3 * kSecond);
    } else if (!m.module3 && module3) {
      module3->set_silent(true);
      ASSERT_EQ(sim::run_for(6 * kSecond, [] { return (LostMembers_mask & (1u << 3)) != 0; }), sim::Stop::Condition);
      sim::run_for(1500 * kMilli); // (its inputs' images age out a refresh after its alive time-out)
    } else {
      sim::run_for(6 * kSecond);
    }
    EXPECT_EQ(HW_IsInputAvailable(675), m.module3 ? 1 : 0);
    EXPECT_EQ(SecurityFunction_boom_locked(), m.module3 ? 0 : 1) << "the boom locked while the input has no value";
    EXPECT_EQ(LeftActualtransportSensorValue, m.module3 ? 0 : 1) << "the transport sensor counts as active";
    EXPECT_EQ(scissor_key_acts(), m.module3) << "the left scissor key's output (module 1)";
  }
}

// Module 3 lends a fold segment's switch (the middle segment, section 3),
// the general section condition (reversed: the sections spray while it is
// inactive), the heading input (a frequency, 1 Hz a degree) and the
// pendulum lock's unlocked switch, all reporting inactive, the heading
// 90 degrees. Lost: every one of them is taken at its safe side.
TEST_F(LentInputs, ConditionsHeadingAndLockSwitchALostModuleLentAreTakenAtTheirSafeSide) {
  boot_boom_machine("BoomSegment_Cond_Fn = 0x4B, 0x82, 0x00, 0x00, 0x97, 0x02, 0x32, 0x00, 0x98, 0x02, 0x32, 0x00\n"
                    "Sections_AssociatedFoldSegment = 2, 2, 1, 0, 3, 3\n"
                    "Sections_FunctionCondition = 0x24C\n"
                    "Reversed_Sections_FunctionCondition = 1\n"
                    "VehiculeDirection_unit_per_degree = 1.0\n"
                    "move 0x204 PENDULUM_IS_UNLOCK port1=in:20@3\n"
                    "function 0x24B SEGMENT_SWITCH port1=in:11@3\n"
                    "function 0x24C SECTIONS_CONDITION port1=in:12@3\n"
                    "function 0x2A0 VEHICULE_CAP port1=freq:10@3\n");
  ASSERT_FALSE(HasFatalFailure());
  join(1).set_analog(1, 5000);
  test::LendingModule& module3 = join(3);
  for (uint8_t i = 0; i < 3; ++i) module3.set_static(i, false);
  module3.set_frequency(0, 90.0f);
  module3.set_analog(0, 2500);
  sim::run_for(4 * kSecond);
  ASSERT_EQ(LostMembers_mask, 0u);
  ASSERT_EQ(::boom._table[0].Fn_In, 0x24B);
  ASSERT_EQ(General_Section_Function_Condition, 0x24C);
  EXPECT_EQ(::boom._table[0].state, 1) << "the middle segment may spray";
  EXPECT_EQ(General_Section_Condition_state, 1) << "the reversed condition, inactive, lets the sections spray";
  EXPECT_NEAR(VehiculeDirection_from_input, 90.0f, 0.5f);
  EXPECT_EQ(ActualPendUnlockValue, 0) << "locked";
  EXPECT_EQ(SprayingCondition_unknown, 0);

  module3.set_silent(true);
  ASSERT_EQ(sim::run_for(6 * kSecond, [] { return (LostMembers_mask & (1u << 3)) != 0; }), sim::Stop::Condition);
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(::boom._table[0].state, 0) << "the segment's switch has no value: its section shut";
  EXPECT_EQ(General_Section_Condition_state, 0) << "the general condition has no value: every section shut";
  EXPECT_EQ(FoldConditionSectionsMask & 0x3Fu, 0u);
  EXPECT_EQ(vt_->model().text_of(UI_TXT_ALARM_102),
            "Spraying condition unknown: sections 1,2,3,4,5,6 shut until it is known again.");
  EXPECT_EQ(VehiculeDirection_from_input, VD_HEADING_NONE) << "0 Hz is no heading of 0 degrees";
  EXPECT_EQ(ActualPendUnlockValue, 1) << "the lock no longer counts as closed";

  // Back: the conditions known again (and the alarm withdrawn).
  module3.set_silent(false);
  module3.request_and_claim();
  ASSERT_EQ(sim::run_for(8 * kSecond, [] { return General_Section_Condition_state == 1; }), sim::Stop::Condition);
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(::boom._table[0].state, 1);
  EXPECT_EQ(ALARM_GetAlarmRequestState(SPRAYING_CONDITION_ALARM), 0);
}

// The wings' tilted-down switches on module 1, their tilt cylinders on
// module 3: the operator holds the left arm's fold-in key, which starts
// the tilting before folding (both wings' down valves on); module 1 lost,
// the tilting stops at once (the valves off within a tenth of a second of
// the loss) and, the key still held, neither starts again nor lets the arm
// fold while the switches have no value.
TEST_F(LentInputs, TiltedDownSwitchesOnALostModuleStopTheTiltingAtOnce) {
  boot_boom_machine("move 0x241 LEFT_TILTED_DOWN port1=in:11@1\n"
                    "move 0x242 RIGHT_TILTED_DOWN port1=in:12@1\n");
  ASSERT_FALSE(HasFatalFailure());
  test::LendingModule& module1 = join(1);
  module1.set_static(0, false), module1.set_static(1, false), module1.set_analog(1, 5000);
  join(3).set_analog(0, 2500);
  sim::run_for(4 * kSecond);
  ASSERT_EQ(LostMembers_mask, 0u);
  constexpr uint16_t kFoldInLeft = 0x37, kTiltLeftDown = 15, kTiltRightDown = 13;
  const auto hold = [this] { in_task([] { (void)HW_SendFunctionAction(kFoldInLeft, KEY_HOLD, 0, 0); }); };
  press(kFoldInLeft);
  for (int i = 0; i < 3; ++i) sim::run_for(100 * kMilli), hold();
  ASSERT_EQ(HW_IsOutFunctionActive(kTiltLeftDown), 1) << "the wings tilt first";
  ASSERT_EQ(HW_IsOutFunctionActive(kTiltRightDown), 1);
  module1.set_silent(true);
  bool lost = false;
  for (int i = 0; i < 60 && !lost; ++i) {
    hold();
    lost = sim::run_for(100 * kMilli, [] { return (LostMembers_mask & (1u << 1)) != 0; }) == sim::Stop::Condition;
  }
  ASSERT_TRUE(lost);
  sim::run_for(100 * kMilli);
  EXPECT_EQ(HW_IsOutFunctionActive(kTiltLeftDown), 0) << "the left wing stops";
  EXPECT_EQ(HW_IsOutFunctionActive(kTiltRightDown), 0) << "the right wing stops";
  for (int i = 0; i < 20; ++i) {
    hold();
    sim::run_for(100 * kMilli);
    EXPECT_EQ(HW_IsOutFunctionActive(kTiltLeftDown) || HW_IsOutFunctionActive(kTiltRightDown), 0)
        << "no tilting again, the key held " << (i + 1) * 100 << " ms after";
    EXPECT_EQ(HW_IsOutFunctionActive(kFoldInLeft), 0) << "the arm does not fold";
  }
  release(kFoldInLeft);
}

} // namespace lent_inputs
