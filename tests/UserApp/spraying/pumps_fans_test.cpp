// Pumps, fans and the PTO in the booted sprayer with the simulated sprayer
// on its pins (docs/pumps-and-fans.md): the speed regulation holds the
// air-assisted machine's hydraulic pump and a fan on their presets through
// a step of the target, the fans' power follows the forward speed with its
// start ramp, the combined pressure/flow regulation holds the rate and
// follows the pressure when the flowmeter fails, the rotation supervision
// raises its alarms from what the plant's sensors and the tractor say (the
// work mask's pump mark follows the pump), the
// fan speed leaves as the front PTO output, a pump follows the tractor's
// rear PTO, and the pressure increase, the agents and the air tunnel act.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_TractorData.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "Lib_Interface/image_boot.h"
#include "board/can_bus.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Rotation.h"
#include "SprayingCondition_analog.h"
#include "TDX_Task.h"
#include "Units.h"
#include "SPR_PumpFan.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "SPR_Units.h"
#include "SPR_Wind.h"
#include "UI_Diag.h"
#include "UI_PoolObjects.h"
#include "UI_HwFunctions.h"
#include "UI_Display.h"
#include "UI_VTEvent.h"
#include "isobus_names.h"
#include "machine_description.h"
#include "mcu/tim_model.h"
#include "nv_images.h"
#include "operator/lending_module.h"
#include "parameter_images.h"
#include "peers/task_controller.h"
#include "peers/tractor.h"
#include "plant_block.h"
#include "plant_host.h"
#include "support/sprayer_machine.h"
#include "peers/vt_terminal.h"
#include "plant_view.h"
#include "support/spraying_task_job.h"
#include "support/test_build.h"

namespace {

using sim::kMilli;
using sim::kSecond;

std::string read_text(const std::string& name) {
  std::ifstream in(std::string(SOURCE_DIR) + "/UserApp/machines/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// The air-assisted machine with every function on the sprayer's own pins.
std::string air_text() { return machine::alone_copy(read_text("air_assisted.machine")); }

// Drops every function row whose line starts with "function <id>".
std::string drop_rows(const std::string& text, const std::vector<std::string>& ids) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    bool drop = false;
    for (const std::string& id : ids)
      if (line.rfind("function " + id + " ", 0) == 0) drop = true;
    if (!drop) out += line + "\n";
  }
  return out;
}

std::function<void()> g_job;
bool g_job_done;

class PumpsFans : public ::testing::Test {
protected:
  void TearDown() override {
    tractor_.reset();
    if (plant::attached()) plant::detach();
    vt_.reset();
    sim::power_off();
  }
  // Seeds `text` with a produced board's parameter blocks, boots with a
  // terminal (and a tractor), attaches the plant with the scenario `plan`
  // gives (times from t0_ on) once the display is up.
  void boot(const std::string& text, const std::function<void(plant::Scenario&, sim::Nanos)>& plan = nullptr,
            bool tractor = false) {
    std::string error;
    machine_ = _diag{};
    ASSERT_TRUE(machine::parse(text, machine_, &error)) << error;
    ASSERT_TRUE(machine::parse_plant_block(text, block_, &error)) << error;
    dir_ = test::fresh_nv_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::filesystem::copy_file(std::string(POOL_BUILD_DIR) + "/rig/serial_flash0.bin", dir_ + "/serial_flash0.bin",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(machine::write_into(dir_, machine_, &error)) << error;
    ASSERT_TRUE(machine::write_parameter_blocks_into(dir_, &error)) << error;
    test::boot_image(dir_);
    vt_ = std::make_unique<test::VirtualTerminal>(0);
    if (tractor) {
      // Its speed messages report what the plant drives.
      tractor_ = std::make_unique<test::Tractor>(0);
      tractor_->set_speed_profile([](sim::Nanos) {
        return plant::attached() ? uint16_t(plant::model().state().speed_kmh / 3.6 * 1000.0 + 0.5) : uint16_t(0);
      });
    }
    sim::run_until(sim::now() + 500 * kMilli);
    vt_->start();
    if (tractor_) tractor_->start();
    // Up once the pool is loaded and the start-up page has given way (the
    // pool's upload takes its size's time).
    sim::run_for(60000 * kMilli, [this] {
      return DISP_GetDisplayState() >= 3 && ISO_Application.Global_State >= 5 &&
             vt_->model().active_mask() != UI_MASK_START;
    });
    ASSERT_GE(DISP_GetDisplayState(), 3) << vt_->describe();
    // The operator alarms these modules raise, as the operator interface's
    // alarm table defines them (numbers up to 70).
    in_task([] {
      while (ALARM_Parameters.GlobalAlarmsNumber < 70)
        (void)ALARM_DefineLocalAlarm(1, uint16_t(ALARM_Parameters.GlobalAlarmsNumber + 1), 1);
    });
    t0_ = sim::now();
    plant::Scenario sc;
    sc.speed(0, 0.0);
    if (plan) plan(sc, t0_);
    plant::Options o;
    o.log_path = dir_ + "/plant.log";
    ASSERT_TRUE(plant::attach(machine::plant_view(machine_), block_, std::move(sc), o, &error)) << error;
  }
  // Runs `fn` once in the spraying task (resource 20 held).
  void in_task(std::function<void()> fn) {
    g_job = std::move(fn);
    g_job_done = false;
    SPR_StandinRunInTask = [] {
      g_job();
      g_job_done = true;
    };
    sim::run_for(300 * kMilli, [] { return g_job_done; });
    ASSERT_TRUE(g_job_done) << "the spraying task did not run the job";
  }
  // Starts spraying (the forced start of the session).
  void spray() {
    in_task([] {
      force_Spraying_On_event = 1;
      SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
    });
    sim::run_for(500 * kMilli);
    ASSERT_EQ(controlling_bool, 1);
  }
  const plant::RotationState& rot() const { return plant::rotation().state(); }
  _diag machine_{};
  machine::PlantBlock block_;
  std::string dir_;
  sim::Nanos t0_ = 0;
  std::unique_ptr<test::VirtualTerminal> vt_;
  std::unique_ptr<test::Tractor> tractor_;
};

// ---------------------------------------------------------------- speed regulation

struct Settled {
  double seconds = -1; // from the step until the speed stays within the band
  double overshoot = 0;
};

// Samples `rpm` every 250 ms for `span` after a step to `target` and finds
// the time from which it stays within `band` (share of the target).
Settled settle(const std::function<double()>& rpm, double from, double target, double band, sim::Nanos span) {
  Settled s;
  const sim::Nanos t0 = sim::now();
  double entered = -1;
  for (sim::Nanos t = t0 + 250 * kMilli; t <= t0 + span; t += 250 * kMilli) {
    sim::run_until(t);
    const double v = rpm();
    const double over = target > from ? v - target : target - v;
    s.overshoot = std::max(s.overshoot, over / std::fabs(target - from) * 100.0);
    if (std::fabs(v - target) <= band * target) {
      if (entered < 0) entered = double(t - t0) / 1e9;
    } else {
      entered = -1;
    }
  }
  s.seconds = entered;
  return s;
}

struct RegulatedMachine {
  const char* what;
  std::function<std::string()> text;
  std::function<double()> truth; // the plant's speed of the regulated machine
  double preset_1, preset_2;
};

void PrintTo(const RegulatedMachine& m, std::ostream* os) { *os << m.what; }

class SpeedRegulation : public PumpsFans, public ::testing::WithParamInterface<RegulatedMachine> {};

TEST_P(SpeedRegulation, TheSpeedSettlesOnItsPresetAndAgainAfterAStepOfTheTarget) {
  const RegulatedMachine& m = GetParam();
  boot(m.text());
  if (HasFatalFailure()) return;
  ASSERT_EQ(RPMReg_option_value(), 1);
  in_task([] { RPMReg_management(RPMREG_EV_PUMP_ON); });
  // From standstill to preset 1, within the dead zone (2 %) of the target.
  const Settled first = settle(m.truth, 0.0, m.preset_1, 0.02, 40 * kSecond);
  EXPECT_GE(first.seconds, 0) << m.what << ": reaches preset 1";
  EXPECT_LT(first.seconds, 30) << m.what;
  EXPECT_NEAR(RPMReg_speed_f, m.truth(), 0.01 * m.preset_1) << "what the regulation measures";
  EXPECT_EQ(RPMReg_state, RPMREG_RUNNING);
  // The target steps to preset 2.
  in_task([] { RPMReg_management(RPMREG_EV_PRESET_2); });
  EXPECT_EQ(RPMReg_current_target_f, float(m.preset_2));
  const Settled second = settle(m.truth, m.preset_1, m.preset_2, 0.02, 30 * kSecond);
  EXPECT_GE(second.seconds, 0) << m.what << ": reaches preset 2";
  // The law adds about e per mille of PWM a second (e the error in %; gain
  // 1.0, s0 25 every 250 ms); a per mille of PWM is 0.2 % of the fan's
  // 1800 1/min, and the fan follows in 2 s: a loop that decays at 0.25/s,
  // some 11 s from 33 % into the 2 % dead zone, and 15 s with the whole
  // steps, the overshoot and the stop at the dead zone's edge (the pump's
  // 1 s motor: about 6 s).
  EXPECT_LT(second.seconds, 20) << m.what;
  EXPECT_LT(second.overshoot, 15.0) << m.what;
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_RPM_DEVIATION), 0) << m.what;
  // Stopped: the PWM ramps down and the output goes off.
  in_task([] { RPMReg_management(RPMREG_EV_PUMP_OFF); });
  sim::run_for(15 * kSecond);
  EXPECT_EQ(RPMReg_state, RPMREG_STOPPED);
  EXPECT_EQ(RPMReg_PWM_rate, 0);
  EXPECT_LT(m.truth(), 0.05 * m.preset_2);
}

INSTANTIATE_TEST_SUITE_P(
    AirAssisted, SpeedRegulation,
    ::testing::Values(RegulatedMachine{"the hydraulic pump", [] { return air_text(); },
                                       [] { return plant::rotation().state().pump_rpm; }, 540, 450},
                      RegulatedMachine{
                          "a fan on the speed regulation",
                          [] {
                            // The fans on RPM_REGULATION, the pump on the PTO,
                            // no fan valves: the regulated machine is fan 1.
                            std::string t = drop_rows(air_text(), {"0x025", "0x024"});
                            return t + "RPM_reg_options = 0\nRPM_MaxSpeed = 3000\nRPM_reg_preset_1 = 2400\n"
                                       "RPM_reg_preset_2 = 1800\nRPM_reg_sensor_definition = 2\nRPM_reg_max_PWM = 100\n"
                                       "plant.pump_drive = pto\nplant.fan_drive = rpm_regulation\n";
                          },
                          [] { return plant::rotation().state().fan_rpm[0]; }, 2400, 1800}),
    [](const ::testing::TestParamInfo<RegulatedMachine>& i) { return i.index == 0 ? "Pump" : "Fan"; });

// ---------------------------------------------------------------- the speed sensor on a lost module

// The air-assisted machine with its I/O module 1 (a peer on the implement
// bus that reports what the plant's speed sensor gives) carrying the
// regulated machine's speed sensor, RPM_SPEED. The module is unplugged (it
// falls silent) before the pump or fan starts, while the regulation holds
// it on its preset, or 1 s after a step of its preset (the error large): from the loss the regulation holds its output
// (the PWM does not move, the plant's speed stays on what it was and under
// the machine's maximum, never racing up after a speed read as 0), alarm
// 50 is raised at once while it regulates, and the terminal's module alarm
// says the speed is held.
struct LostSensorCase {
  const char* what;
  bool fan;           // the fan variant of SpeedRegulation, else the hydraulic pump
  bool while_running; // lost while regulating on preset 1, else before the start
  const char* told;   // what the module alarm says of it
  bool after_step;    // falls silent 1 s after a step to preset 2 (the error still large)
};

void PrintTo(const LostSensorCase& c, std::ostream* os) { *os << c.what; }
std::string lost_sensor_case_name(const ::testing::TestParamInfo<LostSensorCase>& i) {
  return std::string(i.param.fan ? "Fan" : "Pump") + (i.param.after_step      ? "AfterAStep"
                                                      : i.param.while_running ? "WhileRegulating"
                                                                              : "BeforeStart");
}

class SpeedSensorOnALostModule : public PumpsFans, public ::testing::WithParamInterface<LostSensorCase> {
protected:
  void TearDown() override {
    sim::cancel(feeder_);
    module_.reset();
    PumpsFans::TearDown();
  }
  // The module reports the plant's speed as RPM_SPEED's pulses every 100 ms.
  void feed(uint8_t position, bool fan) {
    feeder_ = sim::schedule_in(100 * kMilli, [this, position, fan] { feed(position, fan); });
    const double rpm = fan ? rot().fan_rpm[0] : rot().pump_rpm;
    module_->set_frequency(position, float(rpm * machine_.RPM_reg_sensor_definition / 60.0));
  }
  double truth(bool fan) const { return fan ? rot().fan_rpm[0] : rot().pump_rpm; }
  std::unique_ptr<test::LendingModule> module_;
  sim::EventId feeder_ = 0;
};

TEST_P(SpeedSensorOnALostModule, TheRegulationHoldsItsOutputWithinTheLimitsAndTheLossIsTold) {
  const LostSensorCase& c = GetParam();
  std::string text = read_text("air_assisted.machine") + "move 0x275 RPM_SPEED port1=freq:5@1\n";
  if (c.fan) {
    // As SpeedRegulation's fan: the fans on RPM_REGULATION, the pump on the PTO.
    std::string kept;
    std::istringstream in(drop_rows(text, {"0x025", "0x024"}));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("move 0x025 ", 0) != 0 && line.rfind("move 0x024 ", 0) != 0) kept += line + "\n";
    text = kept + "RPM_reg_options = 0\nRPM_MaxSpeed = 3000\nRPM_reg_preset_1 = 2400\n"
                  "RPM_reg_preset_2 = 1800\nRPM_reg_sensor_definition = 2\nRPM_reg_max_PWM = 100\n"
                  "plant.pump_drive = pto\nplant.fan_drive = rpm_regulation\n";
  }
  boot(text);
  if (HasFatalFailure()) return;
  ASSERT_EQ(RPMReg_option_value(), 1);
  const uint16_t r = HW_IsInputFunctionConfigured(hwf::RPM_SPEED, PORT_TYPE_FREQ_IN);
  ASSERT_EQ(r >> 8, 1u) << "RPM_SPEED on module 1";
  int position = -1;
  for (int p = 0; p < int(HW_DINPUT_CHANNELS); ++p)
    if (HW_dInputArray[1][p] == uint8_t((r & 0xFFu) - 1u)) position = p;
  ASSERT_GE(position, 0);
  module_ = std::make_unique<test::LendingModule>(1);
  module_->request_and_claim();
  feed(uint8_t(position), c.fan);
  sim::run_for(4 * kSecond);
  ASSERT_EQ(HW_IsInputAvailable(hwf::RPM_SPEED), 1) << "module 1 reports the speed";
  const double preset = machine_.RPM_reg_preset_1, max_speed = machine_.RPM_MaxSpeed;
  const auto declared_lost = [] {
    const _Partner* p = ADRMG_GetPartnerAddressByInstance(1);
    return p && p->PartnerState != PARTNER_CONNECTED;
  };
  if (c.while_running) {
    in_task([] { RPMReg_management(RPMREG_EV_PUMP_ON); });
    const Settled on = settle([&] { return truth(c.fan); }, 0.0, preset, 0.02, 40 * kSecond);
    ASSERT_GE(on.seconds, 0) << "on its preset";
    if (c.after_step) {
      in_task([] { RPMReg_management(RPMREG_EV_PRESET_2); });
      sim::run_for(1 * kSecond);
    }
  }
  module_->set_silent(true);
  ASSERT_EQ(sim::run_for(6 * kSecond, declared_lost), sim::Stop::Condition);
  EXPECT_EQ(HW_IsInputAvailable(hwf::RPM_SPEED), 0) << "not available from the loss on";
  if (!c.while_running) in_task([] { RPMReg_management(RPMREG_EV_PUMP_ON); });
  sim::run_for(1 * kSecond);
  EXPECT_EQ(RPMReg_state, RPMREG_RUNNING);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_RPM_DEVIATION), 1) << "alarm 50 at once while it regulates";
  const uint16_t held = RPMReg_PWM_rate;
  if (!c.while_running) {
    EXPECT_EQ(held, RPMReg_Min_PWM) << "started without its speed: held at its lowest";
  }
  for (int i = 0; i < 20; ++i) {
    sim::run_for(500 * kMilli);
    SCOPED_TRACE(testing::Message() << (i + 1) * 0.5 << " s on");
    EXPECT_EQ(RPMReg_PWM_rate, held) << "the output held";
    EXPECT_LE(truth(c.fan), max_speed) << "under the machine's maximum";
    if (c.after_step) {
      continue; // between its presets, where the held output keeps it
    } else if (c.while_running) {
      EXPECT_NEAR(truth(c.fan), preset, 0.05 * preset) << "held on its preset";
    } else {
      EXPECT_LE(truth(c.fan), 0.5 * preset) << "not racing up to its preset without its speed";
    }
  }
  const std::string alarm = vt_->model().text_of(UI_TXT_ALARM_96);
  EXPECT_NE(alarm.find("Module 1 lost:"), std::string::npos) << alarm;
  EXPECT_NE(alarm.find(c.told), std::string::npos) << alarm;
}

INSTANTIATE_TEST_SUITE_P(
    AirAssisted, SpeedSensorOnALostModule,
    ::testing::Values(LostSensorCase{"the pump, lost before its start", false, false, "pump speed held"},
                      LostSensorCase{"the pump, lost while it regulates", false, true, "pump speed held"},
                      LostSensorCase{"a fan, lost before its start", true, false, "fan speed held"},
                      LostSensorCase{"a fan, lost while it regulates", true, true, "fan speed held"},
                      LostSensorCase{"the pump, lost after a step", false, true, "pump speed held", true},
                      LostSensorCase{"a fan, lost after a step", true, true, "fan speed held", true}),
    lost_sensor_case_name);

// ---------------------------------------------------------------- the anemometer on a lost module

// The vineyard machine with its anemometer (WIND_SPEED) on an I/O module at
// location 3, a peer on the implement bus reporting a wind of 7 m/s (the
// machine's limit is 4 m/s; module 1 with the sections stays), unplugged
// (silent) before spraying or while the wind alarm shows during spraying:
// a wind without value is no calm, so the alarm neither comes from nothing
// nor goes while the spraying goes on, and the terminal's module alarm
// says the wind alarm is off. (On module 1, which carries sections, the
// spraying ended with the loss, and the wind check with it.)
struct LostAnemometerCase {
  const char* what;
  bool alarm_shown; // lost while spraying with the wind alarm up, else before spraying
};

void PrintTo(const LostAnemometerCase& c, std::ostream* os) { *os << c.what; }
std::string lost_anemometer_case_name(const ::testing::TestParamInfo<LostAnemometerCase>& i) {
  return i.param.alarm_shown ? "WhileTheWindAlarmShows" : "BeforeSpraying";
}

class AnemometerOnALostModule : public PumpsFans, public ::testing::WithParamInterface<LostAnemometerCase> {
protected:
  void TearDown() override {
    module_.reset();
    section_module_.reset();
    PumpsFans::TearDown();
  }
  std::unique_ptr<test::LendingModule> module_, section_module_;
};

TEST_P(AnemometerOnALostModule, TheWindAlarmNeitherComesNorGoesAndTheLossIsTold) {
  const LostAnemometerCase& c = GetParam();
  boot(read_text("vineyard.machine") + "move 0x20A WIND_SPEED port1=freq:2@3\n",
       [](plant::Scenario& sc, sim::Nanos t0) { sc.speed(t0 + 1 * kSecond, 6.0); });
  if (HasFatalFailure()) return;
  ASSERT_EQ(HW_IsInputFunctionConfigured(WIND_SPEED_FUNCTION, PORT_TYPE_FREQ_IN) >> 8, 3u) << "on module 3";
  ASSERT_GT(machine_.max_wind_f, 0.0f);
  constexpr float kWind = 7.0f;                               // m/s
  section_module_ = std::make_unique<test::LendingModule>(1); // the sections' module stays
  section_module_->request_and_claim();
  module_ = std::make_unique<test::LendingModule>(3);
  module_->set_frequency(0, kWind * float(machine_.impulse_pro_windmesser_w) / 10.0f); // its only input
  module_->request_and_claim();
  // The module's first report, then the wind's mean over its three
  // readings a second apart.
  sim::run_for(4 * kSecond, [] { return HW_IsInputAvailable(WIND_SPEED_FUNCTION) == 1; });
  ASSERT_EQ(HW_IsInputAvailable(WIND_SPEED_FUNCTION), 1) << "module 3 reports the wind";
  sim::run_for(3 * kSecond + kSecond / 2);
  ASSERT_NEAR(drift_speed_f, kWind, 0.2f);
  const auto declared_lost = [] {
    const _Partner* p = ADRMG_GetPartnerAddressByInstance(3);
    return p && p->PartnerState != PARTNER_CONNECTED;
  };
  if (c.alarm_shown) {
    spray();
    if (HasFatalFailure()) return;
    // (polled between runs: the alarm's query takes a critical section)
    for (int i = 0; i < 30 && ALARM_GetAlarmRequestState(WIND_ALARM) == 0; ++i) sim::run_for(500 * kMilli);
    ASSERT_EQ(ALARM_GetAlarmRequestState(WIND_ALARM), 1) << "the wind alarm while spraying in a strong wind";
  }
  module_->set_silent(true);
  ASSERT_EQ(sim::run_for(6 * kSecond, declared_lost), sim::Stop::Condition);
  EXPECT_EQ(HW_IsInputAvailable(WIND_SPEED_FUNCTION), 0) << "not available from the loss on";
  if (!c.alarm_shown) {
    spray();
    if (HasFatalFailure()) return;
  }
  for (int i = 0; i < 10; ++i) {
    sim::run_for(1 * kSecond);
    EXPECT_EQ(ALARM_GetAlarmRequestState(WIND_ALARM), c.alarm_shown ? 1 : 0)
        << (c.alarm_shown ? "kept: no calm read from no value, " : "none from no value, ") << i + 1 << " s on";
  }
  EXPECT_EQ(controlling_bool, 1) << "spraying goes on";
  const std::string alarm = vt_->model().text_of(UI_TXT_ALARM_96);
  EXPECT_NE(alarm.find("Module 3 lost:"), std::string::npos) << alarm;
  EXPECT_NE(alarm.find("wind alarm off"), std::string::npos) << alarm;
}

INSTANTIATE_TEST_SUITE_P(Vineyard, AnemometerOnALostModule,
                         ::testing::Values(LostAnemometerCase{"lost before spraying", false},
                                           LostAnemometerCase{"lost while the wind alarm shows", true}),
                         lost_anemometer_case_name);

// ---------------------------------------------------------------- fan power

TEST_F(PumpsFans, TheFanPowerFollowsTheForwardSpeedWithItsStartRamp) {
  boot(air_text(), [](plant::Scenario& sc, sim::Nanos t0) {
    sc.speed(t0 + 20 * kSecond, 0.0)
        .speed(t0 + 22 * kSecond, 8.0)
        .speed(t0 + 40 * kSecond, 8.0)
        .speed(t0 + 42 * kSecond, 12.0);
  });
  if (HasFatalFailure()) return;
  ASSERT_EQ(FanControl_Mode & 0x0F, 3) << "the automatic preset";
  const plant::Pin fan = plant::wiring().fan_power;
  ASSERT_TRUE(fan.wired()) << [] {
    std::string n;
    for (const std::string& s : plant::wiring().notes) n += s + "\n";
    return n;
  }();
  // The left fan's valve opened by its key, the fans switched on by the
  // operator (as the up key does: the fan output on, the ramp starting at
  // one step).
  in_task([] {
    Fan_options_management(0x31);
    FanControl_Mode = uint8_t(FanControl_Mode | 0x10);
    FanControl_StartRamp = FanControl_StartRamp_PerCent_Step;
    (void)HW_SendFunctionAction(264, 1, 0, 0);
  });
  // Standing: 40 % power, reached at 20 % a second (2 s), the PWM rising on the way.
  std::vector<double> duty;
  for (int i = 0; i < 20; ++i) {
    sim::run_for(200 * kMilli);
    duty.push_back(mcu::tim_pin_duty(fan.port, fan.pin));
  }
  EXPECT_EQ(actual_wind_tunnel_power, 40);
  for (size_t i = 1; i < duty.size(); ++i) EXPECT_GE(duty[i] + 1e-9, duty[i - 1]) << "rises at " << i;
  EXPECT_LT(duty[2], 0.45) << "still ramping after 0.6 s";
  EXPECT_NEAR(duty.back(), 0.52, 0.005) << "20 % opening + 80 % x 40 % power";
  sim::run_until(t0_ + 20 * kSecond);
  EXPECT_NEAR(rot().fan_rpm[0], 1200.0, 30.0) << "40 % of 3000 1/min";
  EXPECT_NEAR(fan_speed_f, rot().fan_rpm[0], 30.0) << "the fan speed sensor";
  EXPECT_LT(rot().fan_rpm[1], 1.0) << "the right fan's valve stays closed";
  // 8 km/h: 40 + 40 x (8 - 4) / 6 = 66 %, ramped up from 40 %.
  sim::run_until(t0_ + 23 * kSecond);
  EXPECT_GT(actual_wind_tunnel_power, 50);
  sim::run_until(t0_ + 38 * kSecond);
  EXPECT_EQ(actual_wind_tunnel_power, 66);
  EXPECT_NEAR(mcu::tim_pin_duty(fan.port, fan.pin), 0.728, 0.005);
  EXPECT_NEAR(rot().fan_rpm[0], 1980.0, 40.0);
  // 12 km/h: above the band, the upper level.
  sim::run_until(t0_ + 55 * kSecond);
  EXPECT_EQ(actual_wind_tunnel_power, 80);
  EXPECT_NEAR(fan_speed_f, 2400.0, 50.0);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_FAN_SPEED_HIGH), 0) << "below 2800 1/min";
}

// The fans coupled to their sections (the right fan serves sections 4-6,
// the left one 1-3): the start of the regulation switches on each fan whose
// sections are sprayed, a fan whose sections have all gone off stops, and
// the first of them to come back starts it again, unless the operator has
// switched that fan off with its key.
TEST_F(PumpsFans, TheFansFollowTheirSections) {
  boot(air_text(), [](plant::Scenario& sc, sim::Nanos t0) { sc.speed(t0 + 1 * kSecond, 8.0); });
  if (HasFatalFailure()) return;
  ASSERT_EQ(Fan_state_linked_to_section, 1);
  ASSERT_EQ(Fan_wrong_config, 0);
  // The fans' power on, as the up key does.
  in_task([] {
    FanControl_Mode = uint8_t(FanControl_Mode | 0x10);
    FanControl_StartRamp = FanControl_StartRamp_PerCent_Step;
    (void)HW_SendFunctionAction(264, 1, 0, 0);
  });
  sim::run_until(t0_ + 8 * kSecond);
  EXPECT_EQ(HW_IsOutFunctionActive(hwf::FAN_LEFT_ON_OFF), 0) << "no section sprayed yet";
  EXPECT_LT(rot().fan_rpm[0] + rot().fan_rpm[1], 1.0);
  spray();
  if (HasFatalFailure()) return;
  sim::run_for(6 * kSecond);
  EXPECT_EQ(HW_IsOutFunctionActive(hwf::FAN_LEFT_ON_OFF), 1);
  EXPECT_EQ(HW_IsOutFunctionActive(hwf::FAN_RIGHT_ON_OFF), 1);
  EXPECT_GT(rot().fan_rpm[0], 1000.0) << "the left fan turns";
  auto toggle = [this](uint8_t section) {
    static uint8_t s;
    s = section;
    in_task([] { switch_partial_width(SECTION_TOGGLE, s); });
    sim::run_for(300 * kMilli);
  };
  // Sections 1 and 2 off: the left fan still serves section 3.
  toggle(0);
  toggle(1);
  EXPECT_EQ(HW_IsOutFunctionActive(hwf::FAN_LEFT_ON_OFF), 1);
  // Section 3 off as well: the left fan stops, the right one turns on.
  toggle(2);
  sim::run_for(6 * kSecond);
  EXPECT_EQ(HW_IsOutFunctionActive(hwf::FAN_LEFT_ON_OFF), 0);
  EXPECT_LT(rot().fan_rpm[0], 100.0);
  EXPECT_EQ(HW_IsOutFunctionActive(hwf::FAN_RIGHT_ON_OFF), 1);
  // Section 1 back: the left fan with it.
  toggle(0);
  sim::run_for(6 * kSecond);
  EXPECT_EQ(HW_IsOutFunctionActive(hwf::FAN_LEFT_ON_OFF), 1);
  EXPECT_GT(rot().fan_rpm[0], 1000.0);
  // The operator switches the left fan off: section 2 coming back leaves it off.
  in_task([] { Fan_options_management(0x31); });
  sim::run_for(300 * kMilli);
  EXPECT_EQ(HW_IsOutFunctionActive(hwf::FAN_LEFT_ON_OFF), 0);
  toggle(1);
  EXPECT_EQ(HW_IsOutFunctionActive(hwf::FAN_LEFT_ON_OFF), 0) << "the operator's choice holds";
  EXPECT_EQ(HW_IsOutFunctionActive(hwf::FAN_RIGHT_ON_OFF), 1);
}

// ---------------------------------------------------------------- combined regulation

// What the plant really sprayed (l/ha) over the next `span`.
double sprayed_l_ha(sim::Nanos span) {
  const plant::State& s = plant::model().state();
  const double l0 = s.applied_l, a0 = s.area_m2;
  sim::run_for(span);
  const double a = plant::model().state().area_m2 - a0;
  return a > 0 ? (plant::model().state().applied_l - l0) / a * 10000.0 : 0.0;
}

TEST_F(PumpsFans, TheCombinedRegulationHoldsTheRateAndFollowsThePressureWhenTheFlowmeterFails) {
  boot(air_text() + "Fan_options = 0\n",
       [](plant::Scenario& sc, sim::Nanos t0) { sc.speed(t0 + 1 * kSecond, 0.0).speed(t0 + 3 * kSecond, 8.0); });
  if (HasFatalFailure()) return;
  ASSERT_EQ(RInter_option_value(), 1);
  ASSERT_EQ(RInter_option_activation_value(), 1);
  EXPECT_EQ(RInter_Give_RegMode(), RINTER_MODE_PRESSURE) << "the mode at start";
  in_task([] { RPMReg_management(RPMREG_EV_PUMP_ON); });
  sim::run_until(t0_ + 8 * kSecond);
  spray();
  if (HasFatalFailure()) return;
  // 200 l/ha at 8 km/h over 24 m: 64 l/min, above the band (18..22 l/min):
  // the regulation follows the flowmeter and the measured value is its flow.
  sim::run_for(15 * kSecond);
  EXPECT_EQ(RInter_Give_RegMode(), RINTER_MODE_FLOWMETER);
  EXPECT_NEAR(RInter_flow_projection_f, 64.0f, 1.0f);
  EXPECT_EQ(RInter_Flowmeter_range_b, 3);
  EXPECT_EQ(RInter_faceValue_Flowmeter_factor_b, 100);
  const double with_flowmeter = sprayed_l_ha(10 * kSecond);
  EXPECT_NEAR(with_flowmeter, 200.0, 10.0) << "within 5 % of the set rate";
  // The flowmeter's signal is lost: five checks later it is implausible,
  // the mode goes back to the pressure after four projections and the
  // measured value is the pressure's flow.
  plant::set_fault(plant::Fault::Flowmeter, true);
  sim::run_for(450 * kMilli);
  EXPECT_NE(RInter_Flowmeter_range_b, RINTER_RANGE_DEFECT) << "not after four checks";
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(RInter_Flowmeter_range_b, RINTER_RANGE_DEFECT);
  EXPECT_EQ(RInter_Give_RegMode(), RINTER_MODE_PRESSURE);
  EXPECT_EQ(RInter_faceValue_Pres_factor_b, 100);
  EXPECT_NE(RInter_Pressure_sensor_range_b, RINTER_RANGE_DEFECT);
  sim::run_for(10 * kSecond);
  const double with_pressure = sprayed_l_ha(10 * kSecond);
  EXPECT_NEAR(with_pressure, 200.0, 10.0) << "within 5 % of the set rate on the pressure";
  EXPECT_EQ(controlling_bool, 1);
}

// ---------------------------------------------------------------- supervision

// The air-assisted machine's own pins for a run that sprays on all six
// sections alone: the sections and the main valve take one switch of most
// contacts (the other switch of a contact stays off while one is on), so
// the spraying pump turns on the PTO and the contact of the speed
// regulation's valve serves `fn` instead.
std::string spraying_text(const std::string& fn) {
  return drop_rows(air_text(), {"0x0C5", "0x275", "0x025", "0x024", fn.substr(9, 5)}) + fn + "\n" +
         "Fan_options = 0\nplant.pump_drive = pto\n";
}

TEST_F(PumpsFans, AStoppedPumpAnAgentWithoutPulsesAndALostFoamPressureShowAndRaiseTheirAlarms) {
  boot(spraying_text("function 0x027 DIRECT_1 key=toggle port1=out:15"),
       [](plant::Scenario& sc, sim::Nanos t0) { sc.speed(t0 + 1 * kSecond, 8.0); });
  if (HasFatalFailure()) return;
  sim::run_until(t0_ + 8 * kSecond);
  spray();
  if (HasFatalFailure()) return;
  // Agent 1 dosing as its key does it (the operator interface's run flag and the output).
  in_task([] {
    mittel_1_run = 1;
    (void)HW_SendFunctionAction(39, 1, 0, 0);
  });
  sim::run_for(10 * kSecond);
  EXPECT_NEAR(umdrehungen_pro_minute_pumpe_f, rot().pump_rpm, 15.0) << "the pump's speed sensor";
  EXPECT_NEAR(umdrehungen_pro_minute_pumpe_f, 540.0, 20.0);
  // The work mask's pump mark (the machine has no pump output of its own):
  // turning, or stopped.
  const auto pump_marks = [this] {
    const vtpeer::VtObject* turning = vt_->model().object(UI_OBJ_HYD_PUMP_TURNING);
    const vtpeer::VtObject* stopped = vt_->model().object(UI_OBJ_HYD_PUMP_STOPPED);
    return std::string(turning && !turning->hidden ? "turning" : "") + (stopped && !stopped->hidden ? "stopped" : "");
  };
  EXPECT_EQ(pump_marks(), "turning");
  EXPECT_GT(rot().agent_lpm[0], 0.0);
  EXPECT_GT(foam_pressure_f, 0.0f);
  EXPECT_NEAR(foam_pressure_f, rot().foam_bar * block_.foam_hz_per_bar, 1.0) << "the foam input's frequency";
  for (uint16_t a : {ALARM_PUMP_SPEED_LOW, ALARM_PUMP_SPEED_HIGH, ALARM_AGENT_1_PULSES})
    EXPECT_EQ(ALARM_GetAlarmRequestState(a), 0) << "alarm " << a;
  // The agent's line blocks: no pulses; alarm 9 on the eighth second.
  plant::set_fault(plant::Fault::Agent, true, 1);
  sim::run_for(6 * kSecond);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_AGENT_1_PULSES), 0) << "not yet";
  sim::run_for(4 * kSecond);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_AGENT_1_PULSES), 1);
  plant::set_fault(plant::Fault::Agent, false, 1);
  sim::run_for(2500 * kMilli);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_AGENT_1_PULSES), 0) << "pulses again";
  // The foam marker loses its pressure: it reads 0.
  plant::set_fault(plant::Fault::Foam, true);
  sim::run_for(2 * kSecond);
  EXPECT_EQ(foam_pressure_f, 0.0f);
  // The pump stops: alarm 3 on the eleventh check below 80 % of 540 1/min.
  plant::set_fault(plant::Fault::Pump, true);
  sim::run_for(9 * kSecond);
  EXPECT_LT(umdrehungen_pro_minute_pumpe_f, 1.0f);
  EXPECT_EQ(pump_marks(), "stopped");
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_PUMP_SPEED_LOW), 0) << "not yet";
  sim::run_for(5 * kSecond);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_PUMP_SPEED_LOW), 1);
}

// The front PTO output shaft messages (PGN 0xFE44) the sprayer sends on the ISOBUS.
struct FrontPto {
  int handle = 0;
  std::vector<std::array<uint8_t, 8>> frames;
  FrontPto() {
    handle = canbus::bus(0).observe([this](const canbus::Completed& c) {
      if (c.frame.ext && c.frame.dlc == 8 && ((c.frame.id >> 8) & 0x3FFFFu) == ISOBUS_PGN_FRONT_PTO &&
          (c.frame.id & 0xFFu) == ISO_Application.SA_Value) {
        std::array<uint8_t, 8> d;
        std::memcpy(d.data(), c.frame.data, 8);
        frames.push_back(d);
      }
    });
  }
  ~FrontPto() { canbus::bus(0).unobserve(handle); }
};

TEST_F(PumpsFans, APumpOnTheTractorsPtoAlarmsBelowItsLimitAndTheFanSpeedLeavesAsFrontPtoOutput) {
  // The spraying pump on the tractor's rear PTO: it turns as the tractor's messages say.
  boot(
      spraying_text("function 0x108 FAN key=toggle port1=pwm:15") + "plant.pto_source = tractor\n",
      [](plant::Scenario& sc, sim::Nanos t0) { sc.speed(t0 + 1 * kSecond, 8.0); }, true);
  if (HasFatalFailure()) return;
  FrontPto pto;
  // The fans' power on (without on/off valves the fans turn with it), as the up key does.
  in_task([] {
    FanControl_Mode = uint8_t(FanControl_Mode | 0x10);
    FanControl_StartRamp = FanControl_StartRamp_PerCent_Step;
    (void)HW_SendFunctionAction(264, 1, 0, 0);
  });
  sim::run_until(t0_ + 8 * kSecond);
  spray();
  if (HasFatalFailure()) return;
  sim::run_for(10 * kSecond);
  EXPECT_NEAR(plant::tractor_pto_rpm(), 540.0, 0.5);
  EXPECT_NEAR(umdrehungen_pro_minute_pumpe_f, 540.0, 20.0);
  // Every 200 ms the fan speed as front PTO output: speed 0.125 1/min a bit,
  // engaged, the rest not available.
  ASSERT_GE(pto.frames.size(), 40u);
  const std::array<uint8_t, 8>& f = pto.frames.back();
  const double sent = (f[0] | f[1] << 8) * 0.125;
  EXPECT_GT(sent, 1500.0);
  EXPECT_NEAR(sent, fan_speed_f, 0.2 * fan_speed_f + 1.0);
  EXPECT_NEAR(sent, rot().fan_rpm[0], 60.0) << "the fan's true speed";
  EXPECT_EQ(f[2] | f[3] << 8, 0xFFFF) << "no set point";
  EXPECT_EQ(f[4] >> 6, 1) << "engaged";
  EXPECT_EQ(f[4] & 0x3F, 0x3F) << "request status, economy mode and mode not available";
  EXPECT_EQ(f[5], 0xFF);
  EXPECT_EQ(f[6] & 0x3F, 0x3F) << "exit/reason code not available";
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_PUMP_SPEED_LOW), 0);
  // The tractor's PTO slows to 400 1/min, below 80 % of 540: alarm 3.
  tractor_->set_pto(400 * 8, 1);
  sim::run_for(8 * kSecond);
  EXPECT_NEAR(umdrehungen_pro_minute_pumpe_f, 400.0, 20.0);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_PUMP_SPEED_LOW), 0) << "not yet";
  sim::run_for(6 * kSecond);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_PUMP_SPEED_LOW), 1);
  // Back to 540: cleared at the first check in range.
  tractor_->set_pto(540 * 8, 1);
  sim::run_for(4 * kSecond);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_PUMP_SPEED_LOW), 0);
}

// ---------------------------------------------------------------- the modules' rules, case by case

TEST_F(PumpsFans, TheCombinedRegulationBlendsInItsBandAndSwitchesOnRepeatedResults) {
  boot(air_text());
  if (HasFatalFailure()) return;
  // Tolerance 20 %, threshold 20 l/min: the band is 18..22 l/min.
  struct Blend {
    float lpm;
    uint8_t flowmeter; // weight of the flowmeter, percent
  };
  static const Blend kBlends[] = {{10.0f, 0}, {20.0f, 50}, {21.0f, 75}, {30.0f, 100}};
  static uint8_t weights[4], sums[4];
  static uint8_t modes[5], pressure_range[6], flowmeter_range[6], k0_range;
  in_task([] {
    const uint16_t coef = Boom_nozzle_coef_current;
    for (size_t i = 0; i < 4; ++i) {
      RInter_Init_Range_value();
      RInter_flow_projection_f = 0.0f;
      RInter_Flow_Range(0, kBlends[i].lpm / 60.0f, kBlends[i].lpm / 60.0f, 3.0f, 0);
      weights[i] = RInter_faceValue_Flowmeter_factor_b;
      sums[i] = uint8_t(RInter_faceValue_Flowmeter_factor_b + RInter_faceValue_Pres_factor_b);
    }
    // 200 l/ha at 8 km/h over 24 m project 64 l/min: the flowmeter's
    // result, taken on the fourth in a row.
    RInter_Init_Range_value();
    modes[0] = RInter_Give_RegMode();
    for (int i = 1; i <= 4; ++i) {
      RInter_Projection_choice(200.0f, 8.0f / 3.6f, 24.0f, 0);
      modes[i] = RInter_Give_RegMode();
    }
    // The pressure at 40 % of what 30 l/min through k = 10 imply (9 bar):
    // implausible on the fifth check.
    RInter_Init_Range_value();
    Boom_nozzle_coef_current = 100000;
    for (int i = 0; i < 6; ++i) {
      RInter_Flow_Range(1, 30.0f / 60.0f, 30.0f / 60.0f, 3.5f, 0);
      pressure_range[i] = RInter_Pressure_sensor_range_b;
    }
    // A pressure flow of exactly 0 never marks the flowmeter implausible.
    RInter_Init_Range_value();
    for (int i = 0; i < 6; ++i) {
      RInter_Flow_Range(1, 0.0f, 30.0f / 60.0f, 20.0f, 0);
      flowmeter_range[i] = RInter_Flowmeter_range_b;
    }
    // Nozzles without a coefficient imply no pressure: nothing to find implausible.
    RInter_Init_Range_value();
    Boom_nozzle_coef_current = 0;
    for (int i = 0; i < 6; ++i) RInter_Flow_Range(1, 30.0f / 60.0f, 30.0f / 60.0f, 3.5f, 0);
    k0_range = RInter_Pressure_sensor_range_b;
    Boom_nozzle_coef_current = coef;
    RInter_Init_Range_value();
  });
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(weights[i], kBlends[i].flowmeter) << kBlends[i].lpm << " l/min";
    EXPECT_EQ(sums[i], 100);
  }
  EXPECT_EQ(modes[0], RINTER_MODE_PRESSURE);
  EXPECT_EQ(modes[3], RINTER_MODE_PRESSURE) << "not on the third result";
  EXPECT_EQ(modes[4], RINTER_MODE_FLOWMETER) << "on the fourth";
  for (int i = 0; i < 4; ++i) EXPECT_NE(pressure_range[i], RINTER_RANGE_DEFECT) << "check " << i + 1;
  EXPECT_EQ(pressure_range[4], RINTER_RANGE_DEFECT) << "the fifth check";
  for (int i = 0; i < 6; ++i) EXPECT_NE(flowmeter_range[i], RINTER_RANGE_DEFECT);
  EXPECT_NE(k0_range, RINTER_RANGE_DEFECT);
}

TEST_F(PumpsFans, TheSpeedRegulationStepsAndRampsDownAsItsRulesSay) {
  boot(air_text());
  if (HasFatalFailure()) return;
  static uint16_t up_10, up_small, no_target, stop[10];
  static uint8_t stopped_state, stop_request;
  in_task([] {
    // Ramp 10 (s0 = 25), gain 1.0, limits 300..900 per mille, a 0.1 % dead zone.
    RPMReg_dead_zone = 0.1f;
    RPMReg_regulation_gain = 1.0f;
    RPMReg_state = RPMREG_RUNNING;
    RPMReg_start_requested = RPMReg_stop_requested = 0;
    RPMReg_PWM_rate = 500;
    RPMReg_current_target_f = 1000.0f;
    RPMReg_speed_f = 900.0f; // +10 %: 2.5 + 0.5
    RPMReg_regulation();
    up_10 = RPMReg_PWM_rate;
    RPMReg_speed_f = 998.0f; // +0.2 %: at least one
    RPMReg_regulation();
    up_small = RPMReg_PWM_rate;
    RPMReg_current_target_f = 0.1f; // no target: no correction
    RPMReg_speed_f = 500.0f;
    RPMReg_regulation();
    no_target = RPMReg_PWM_rate;
    // A stop from 500: 25 a step down to the minimum, then off.
    RPMReg_PWM_rate = 500;
    RPMReg_management(RPMREG_EV_PUMP_OFF);
    for (uint16_t& s : stop) {
      RPMReg_regulation();
      s = RPMReg_PWM_rate;
    }
    stopped_state = RPMReg_state;
    stop_request = RPMReg_stop_requested;
    RPMReg_define_target();
  });
  EXPECT_EQ(up_10, 503);
  EXPECT_EQ(up_small, 504);
  EXPECT_EQ(no_target, 504);
  const uint16_t expected[10] = {475, 450, 425, 400, 375, 350, 325, 300, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(stop[i], expected[i]) << "step " << i + 1;
  EXPECT_EQ(stopped_state, RPMREG_STOPPED);
  EXPECT_EQ(stop_request, 0);
}

// The target follows the situation presets over the operator's preset:
// filling before cleaning before headland, the manual preset before all;
// releasing one gives the next back.
TEST_F(PumpsFans, TheSituationPresetsTakeOverInTheirOrder) {
  boot(air_text() + "RPM_reg_options = 0x01DF\nRPM_reg_preset_headland = 300\nRPM_reg_preset_cleaning = 350\n"
                    "RPM_reg_preset_filling = 380\nRPM_reg_preset_manual = 420\n");
  if (HasFatalFailure()) return;
  struct Step {
    uint8_t event, preset;
    float target;
  };
  static const Step kSteps[] = {
      {RPMREG_EV_HEADLAND, RPMREG_PRESET_HEADLAND, 300.0f}, {RPMREG_EV_LEVEL_4, RPMREG_PRESET_CLEANING, 350.0f},
      {RPMREG_EV_FILLING, RPMREG_PRESET_FILLING, 380.0f},   {RPMREG_EV_MANUAL, RPMREG_PRESET_MANUAL, 420.0f},
      {RPMREG_EV_MANUAL, RPMREG_PRESET_FILLING, 380.0f},    {RPMREG_EV_FILLING_END, RPMREG_PRESET_CLEANING, 350.0f},
      {RPMREG_EV_LEVEL, RPMREG_PRESET_HEADLAND, 300.0f},    {RPMREG_EV_HEADLAND, RPMREG_PRESET_1, 540.0f},
      {RPMREG_EV_PRESET_2, RPMREG_PRESET_2, 450.0f},
  };
  constexpr size_t kN = sizeof kSteps / sizeof kSteps[0];
  static uint8_t start_preset, preset[kN];
  static float target[kN];
  in_task([] {
    start_preset = RPMReg_selected_preset;
    for (size_t i = 0; i < kN; ++i) {
      RPMReg_management(kSteps[i].event);
      preset[i] = RPMReg_selected_preset;
      target[i] = RPMReg_current_target_f;
    }
  });
  EXPECT_EQ(start_preset, RPMREG_PRESET_1);
  for (size_t i = 0; i < kN; ++i) {
    EXPECT_EQ(preset[i], kSteps[i].preset) << "step " << i + 1 << ", event " << int(kSteps[i].event);
    EXPECT_EQ(target[i], kSteps[i].target) << "step " << i + 1;
  }
}

TEST_F(PumpsFans, TheFanPowerAndItsRampFollowTheirLaws) {
  boot(air_text());
  if (HasFatalFailure()) return;
  struct Power {
    float kmh, low, high;
    int8_t offset;
    uint8_t power;
    int8_t truncated;
  };
  // Presets 40 and 70 %, band 4..8 km/h; a band of no width takes the upper level.
  static const Power kPowers[] = {{6.0f, 4.0f, 8.0f, 0, 55, 0},
                                  {8.0f, 4.0f, 8.0f, 50, 100, 30},
                                  {4.0f, 4.0f, 8.0f, -80, 5, -35},
                                  {2.0f, 4.0f, 8.0f, 0, 40, 0},
                                  {6.0f, 6.0f, 6.0f, 0, 70, 0}};
  static uint8_t power[5];
  static int8_t truncated[5];
  static uint16_t ramp[2], pwm[2];
  in_task([] {
    const uint8_t mode = FanControl_Mode;
    diag.FanControl_Preset1_Level = 40;
    diag.FanControl_Preset2_Level = 70;
    FanControl_Mode = 3; // automatic, fan off: no ramp armed
    for (size_t i = 0; i < 5; ++i) {
      diag.FanControl_LowSpeed = kPowers[i].low;
      diag.FanControl_HighSpeed = kPowers[i].high;
      offset_wind_tunnel_power = kPowers[i].offset;
      troncated_speed_f = kPowers[i].kmh;
      Process_FanControl_by_Speed();
      power[i] = actual_wind_tunnel_power;
      truncated[i] = troncated_offset_wind_tunnel_power;
    }
    offset_wind_tunnel_power = 0;
    // Ramp: step 30, PWM 20 % at 0 and 80 % at 100 % power, power 60 %.
    const uint16_t step = FanControl_StartRamp_PerCent_Step;
    const uint8_t o = diag.FanControl_PWM_OpeningOffset, m = diag.FanControl_PWM_MaxOpeningOffset;
    FanControl_StartRamp_PerCent_Step = 30;
    diag.FanControl_PWM_OpeningOffset = 20;
    diag.FanControl_PWM_MaxOpeningOffset = 80;
    actual_wind_tunnel_power = 60;
    const uint8_t ch = uint8_t(plant::wiring().fan_power.channel);
    for (int i = 0; i < 2; ++i) {
      FanControl_StartRamp = i == 0 ? 300 : 590;
      Process_FanRamp();
      ramp[i] = FanControl_StartRamp;
      pwm[i] = uint16_t(HW_OutChannel[ch - 1].Data & 0x7FFFu);
    }
    FanControl_StartRamp_PerCent_Step = step;
    diag.FanControl_PWM_OpeningOffset = o;
    diag.FanControl_PWM_MaxOpeningOffset = m;
    FanControl_Mode = mode;
  });
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(power[i], kPowers[i].power) << kPowers[i].kmh << " km/h, offset " << int(kPowers[i].offset);
    EXPECT_EQ(truncated[i], kPowers[i].truncated) << kPowers[i].kmh << " km/h";
  }
  EXPECT_EQ(ramp[0], 360);
  EXPECT_EQ(pwm[0], 416) << "200 + 36 x 60 / 10";
  EXPECT_EQ(ramp[1], 0) << "the ramp ends at 600";
  EXPECT_EQ(pwm[1], 560) << "200 + 60 x 60 / 10";
}

// The boost's phases toward its 5 bar (checked every 500 ms while it
// runs): near the target (within 0.5 bar), far below it (under 45 %), near
// again (over 55 %); the first variant ends within 0.05 bar, the second
// never by itself.
TEST_F(PumpsFans, TheBoostMovesThroughItsPhasesAndTheFirstVariantEndsAtItsTarget) {
  boot(air_text());
  if (HasFatalFailure()) return;
  struct Step {
    uint8_t variant;
    float bar;
    uint8_t phase, active;
  };
  static const Step kSteps[] = {{0, 3.0f, 1, 1}, {0, 4.6f, 2, 1},  {0, 2.2f, 3, 1}, {0, 2.7f, 3, 1},
                                {0, 2.8f, 2, 1}, {0, 4.97f, 0, 0}, {0, 4.0f, 0, 0}, {1, 3.0f, 1, 1},
                                {1, 4.6f, 2, 1}, {1, 5.0f, 2, 1},  {1, 2.2f, 3, 1}};
  constexpr size_t kN = sizeof kSteps / sizeof kSteps[0];
  static uint8_t phase[kN], active[kN];
  in_task([] {
    const uint8_t option = user_boost_pressure_regulation_option,
                  variant = user_boost_pressure_regulation_option_variant;
    const float boost = diag.User_Pressure_Boost, pressure = pressure_f;
    user_boost_pressure_regulation_option = 1;
    diag.User_Pressure_Boost = 5.0f;
    for (size_t i = 0; i < kN; ++i) {
      if (i == 0 || kSteps[i].variant != kSteps[i - 1].variant) { // the operator's key started it
        user_boost_pressure_regulation_option_variant = kSteps[i].variant;
        user_boost_pressure_regulation_option_active = 1;
        user_boost_pressure_regulation_phase = 1;
      }
      pressure_f = kSteps[i].bar;
      IncreasePressure_fct_management(3);
      phase[i] = user_boost_pressure_regulation_phase;
      active[i] = user_boost_pressure_regulation_option_active;
    }
    user_boost_pressure_regulation_option = option;
    user_boost_pressure_regulation_option_variant = variant;
    user_boost_pressure_regulation_option_active = user_boost_pressure_regulation_phase = 0;
    diag.User_Pressure_Boost = boost;
    pressure_f = pressure;
  });
  for (size_t i = 0; i < kN; ++i) {
    EXPECT_EQ(phase[i], kSteps[i].phase) << "variant " << int(kSteps[i].variant) << " at " << kSteps[i].bar << " bar";
    EXPECT_EQ(active[i], kSteps[i].active) << "variant " << int(kSteps[i].variant) << " at " << kSteps[i].bar;
  }
}

TEST_F(PumpsFans, TheAirTunnelAngleIsMeasuredEitherWayRound) {
  boot(air_text());
  if (HasFatalFailure()) return;
  plant::set_tunnel_angle(25.0);
  sim::run_for(1500 * kMilli);
  EXPECT_NEAR(actual_wind_tunnel_angle, 25, 1) << "limits 0 (0 %) and 10000 (100 %)";
  // The sensor mounted the other way: the raw value falls as the tunnel opens.
  in_task([] {
    diag.wind_tunnel_angle_min = 10000;
    diag.wind_tunnel_angle_max = 0;
  });
  sim::run_for(1500 * kMilli);
  EXPECT_NEAR(actual_wind_tunnel_angle, 75, 1);
  in_task([] { diag.wind_tunnel_angle_min = diag.wind_tunnel_angle_max = 500; });
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(actual_wind_tunnel_angle, 0) << "equal limits";
}

TEST_F(PumpsFans, TheFrontPtoOutputCarriesWhatItsConfigurationSends) {
  boot(air_text());
  if (HasFatalFailure()) return;
  FrontPto pto;
  struct Case {
    uint8_t config;
    float rpm;
    uint8_t state;
    uint16_t speed;
    uint8_t engagement;
  };
  static const Case kCases[] = {{0x0C, 1000.0f, 0, 8000, 0},
                                {0x08, 1000.0f, 1, 8000, 3},
                                {0x04, 1000.0f, 1, 0xFFFF, 1},
                                {0x0C, 8031.8f, 1, 0xFAFF, 1}};
  static const Case* now;
  for (const Case& c : kCases) {
    now = &c;
    pto.frames.clear();
    in_task([] {
      diag.Fan_PTO_Config = now->config;
      ROT_EmitFanSpeed_OnFrontPTO_Msg(now->rpm, now->state);
    });
    sim::run_for(20 * kMilli);
    bool found = false;
    for (const std::array<uint8_t, 8>& f : pto.frames)
      found = found || (f[0] == uint8_t(c.speed) && f[1] == uint8_t(c.speed >> 8) && f[2] == 0xFF && f[3] == 0xFF &&
                        f[4] == uint8_t(c.engagement << 6 | 0x3F) && f[5] == 0xFF && f[6] == 0xFF && f[7] == 0xFF);
    EXPECT_TRUE(found) << "config 0x" << std::hex << int(c.config) << std::dec << ", " << c.rpm << " 1/min";
  }
}

TEST_F(PumpsFans, AFanSpeedFromThePtoMessageIsTakenFromTheTractorOnly) {
  boot(air_text() + "Fan_PTO_Config = 0x80\n", nullptr, true);
  if (HasFatalFailure()) return;
  tractor_->set_pto(1000 * 8, 1);
  sim::run_for(3 * kSecond);
  EXPECT_NEAR(fan_speed_f, 1000.0f, 0.5f);
  EXPECT_EQ(fan_engaged_state, 1);
  // The tractor falls silent on its PTO; another node sends the message.
  tractor_->stop(test::Tractor::kPgnRearPto);
  test::TaskController other(0);
  other.start();
  sim::run_for(1 * kSecond);
  for (int i = 0; i < 40; ++i) {
    other.send_frame(test::Tractor::kPgnRearPto, 0xFF, {0x40, 0x1F, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF});
    sim::run_for(100 * kMilli);
  }
  EXPECT_EQ(fan_speed_f, 0.0f) << "a stale tractor message: stopped, whoever else sends";
  EXPECT_EQ(fan_engaged_state, 0);
}

TEST_F(PumpsFans, ThePressureIncreaseActsOnlyOutOfSprayingAndOverlappingFansAreAWrongConfiguration) {
  boot(air_text(), [](plant::Scenario& sc, sim::Nanos t0) { sc.speed(t0 + 1 * kSecond, 8.0); });
  if (HasFatalFailure()) return;
  // The operator's key: the valve closes the regulating valve's return.
  in_task([] { IncreasePressure_fct_management(1); });
  sim::run_for(500 * kMilli);
  EXPECT_EQ(HW_IsOutFunctionActive(196), 1);
  EXPECT_EQ(IncreasePressure_MainValve_State, 1);
  EXPECT_NEAR(rot().return_open, block_.increase_return_share, 1e-6);
  in_task([] { IncreasePressure_fct_management(1); });
  sim::run_for(500 * kMilli);
  EXPECT_EQ(HW_IsOutFunctionActive(196), 0);
  EXPECT_EQ(IncreasePressure_MainValve_State, 0);
  EXPECT_NEAR(rot().return_open, 1.0, 1e-6);
  // While spraying the key only raises alarm 48.
  spray();
  if (HasFatalFailure()) return;
  in_task([] { IncreasePressure_fct_management(1); });
  sim::run_for(500 * kMilli);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_INCREASE_WHILE_SPRAYING), 1);
  EXPECT_EQ(HW_IsOutFunctionActive(196), 0);
  EXPECT_EQ(IncreasePressure_MainValve_State, 0);
  // Two fans sharing a section: a wrong configuration, no coupling.
  static uint8_t right_linked, wrong_overlap, linked_overlap;
  in_task([] {
    right_linked = Fan_state_linked_to_section;
    uint32_t masks[3];
    std::memcpy(masks, diag.Fan_section_mask, sizeof masks);
    const uint32_t overlap[3] = {0x38, 0x00, 0x0F};
    std::memcpy(diag.Fan_section_mask, overlap, sizeof overlap);
    Fan_options_init();
    wrong_overlap = Fan_wrong_config;
    linked_overlap = Fan_state_linked_to_section;
    std::memcpy(diag.Fan_section_mask, masks, sizeof masks);
    Fan_options_init();
  });
  EXPECT_EQ(right_linked, 1) << "the machine's own masks share no section";
  EXPECT_EQ(wrong_overlap, 1);
  EXPECT_EQ(linked_overlap, 0);
}

} // namespace
