// The tank gauge library whole in the booted sprayer, with a terminal and
// the simulated sprayer: CAN level sensors on the implement bus measure the
// plant's tank (test::LevelSensor), the work mask shows what the plant's
// tank holds while spraying and filling, a silent sensor raises its alarm,
// frames from another address change nothing; a person opens the library's
// pages (its pool uploaded with the sprayer's), calibrates a tank by its
// offset and automatically, and the calibration survives a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "QMRIII_I.h"
#include "QMRIII_I_Pages.h"
#include "QMRIII_I_VT.h"
#include "SPR_Functions.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "UI_Diag.h"
#include "UI_DisplayParameters.h"
#include "UI_MachinePages.h"
#include "UI_PoolNames.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "UI_SoftkeyMasks.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "peers/level_sensor.h"
#include "plant_block.h"
#include "plant_host.h"
#include "support/processes.h"
#include "support/spraying_task_job.h"

namespace {

using sim::kMilli;
using sim::kSecond;

constexpr int kImplementBus = 1;

// The reset tank shape (sensor units to litres); a sensor mounted right
// reads its inverse.
const double kShape[][2] = {{1, 0},       {10, 30},     {100, 100},   {200, 800},  {300, 1200}, {400, 1600},
                            {500, 2000},  {600, 2400},  {700, 2800},  {800, 3200}, {900, 3600}, {1000, 4000},
                            {1100, 4400}, {1200, 4800}, {1300, 5200}, {1400, 5600}};
double units_for(double litres) {
  for (size_t i = 0; i + 1 < sizeof kShape / sizeof kShape[0]; ++i)
    if (litres <= kShape[i + 1][1])
      return kShape[i][0] +
             (litres - kShape[i][1]) * (kShape[i + 1][0] - kShape[i][0]) / (kShape[i + 1][1] - kShape[i][1]);
  return 1400.0;
}

double plant_tank() { return plant::model().state().tank_l; }

float stored_float(size_t at) {
  float v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(&diag.QMRIII_I_Diag) + at, sizeof v);
  return v;
}

class TankGaugePages : public booted::BootedSprayer {
protected:
  // The sprayer with its tank measured by the gauge, a filling pump on
  // output 10, the plant's tank starting at `start_l`.
  void boot_gauge(double start_l, const test::VtSetup& terminal = {}) {
    seed(
        [](_diag& d) {
          d.container_state_b = 2;
          d.Brim_Lock_III = 0x80;
        },
        "function 0x045 FILLING_PUMP key=toggle port1=out:10\n");
    ASSERT_FALSE(HasFatalFailure());
    block_.tank_start_l = start_l;
    block_.fill_lpm = 600; // 10 l/s
    with_plant_ = true;
    plant_scenario_ = plant::Scenario{};
    plant_scenario_.speed(0, 8.0);
    start_image();
    ASSERT_FALSE(HasFatalFailure());
    power_on(terminal);
    ASSERT_EQ(Brim_Lock_III_Integrated, 1);
  }
  // The CAN level sensor over the plant's tank, `bias` units off.
  void start_sensor(double bias = 0.0, double (*reading)(double) = units_for) {
    sensor_ =
        std::make_unique<test::LevelSensor>(kImplementBus, [bias, reading] { return reading(plant_tank()) + bias; });
    sensor_->start();
  }
  double shown_tank() const { return std::atof(vt_->model().text_of(1502).c_str()); }
  void filling_pump(bool on) {
    in_task([on] {
      if (SPR_OutputOn(FILLING_PUMP) != on) {
        HW_ApplySoftkeyByFunction(FILLING_PUMP, KEY_BEGIN, KEY_TYPE_SET);
        (void)HW_SignalOutputUpdateEvent();
      }
    });
  }
  // The operator's soft key of the library (raw Soft Key Activation: the
  // entry keys sit on no mask of the application yet).
  void key(uint16_t object, uint8_t code, uint8_t activation = 1) {
    const uint16_t mask = vt_->model().active_soft_key_mask();
    vt_->send_to_working_set(
        {0x00, activation, uint8_t(object), uint8_t(object >> 8), uint8_t(mask), uint8_t(mask >> 8), code, 0xFF});
    sim::run_for(300 * kMilli);
  }
  void press(uint16_t object, uint8_t code) {
    key(object, code, 1);
    key(object, code, 0);
  }
  void hold(uint16_t object, uint8_t code, int repeats) {
    key(object, code, 1);
    for (int i = 0; i < repeats; ++i) key(object, code, 2);
    key(object, code, 0);
  }
  void open_pages() {
    press(UI_KEY_TANK_GAUGE_SENSORS, 55);
    sim::run_for(1000 * kMilli);
    ASSERT_EQ(vt_->model().active_mask(), QMRIII_I_DATA_MASK) << vt_->describe();
  }
  // The data masks the terminal was asked to show from the working set's
  // `from`-th command on.
  std::vector<uint16_t> masks_asked(size_t from) const {
    std::vector<uint16_t> v;
    const auto& all = vt_->from_working_set();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].data.size() >= 5 && all[i].data[0] == kChangeActiveMask)
        v.push_back(uint16_t(all[i].data[3] | all[i].data[4] << 8));
    return v;
  }
  static constexpr uint8_t kChangeActiveMask = 0xAD;
  // What does not read right on the page shown now (the page alone: this
  // machine's filling pump has no key look in the pool, which the terminal
  // refuses to show).
  std::string readable() const { return test::check_page_readable(vt_->model(), page_defaults({})); }
  std::unique_ptr<test::LevelSensor> sensor_;
};

TEST_F(TankGaugePages, TheWorkMaskShowsThePlantsTankFromTheCanSensorWhileSprayingAndFilling) {
  boot_gauge(2000);
  ASSERT_FALSE(HasFatalFailure());
  start_sensor();
  // A sensor at another address on the same bus: heard by nobody.
  test::LevelSensorSetup other;
  other.address = 0x97;
  test::LevelSensor stranger(
      kImplementBus, [] { return 50.0; }, other);
  stranger.start();
  sim::run_for(15 * kSecond); // the start delay (10 s) is over
  ASSERT_EQ(Brim_Lock_volume_f[0].Brimlock_default, 0);
  EXPECT_NEAR(shown_tank(), plant_tank(), 4.5) << "one sensor unit is 4 l here";

  // Spraying empties the tank, the filling pump fills it: the work mask follows.
  in_task([] {
    HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_BEGIN, KEY_TYPE_SET);
    (void)HW_SignalOutputUpdateEvent();
    Section_Operation_required = 1;
    work_key(0x14, KEY_BEGIN);
    work_key(0x14, KEY_RELEASED);
  });
  const double before = plant_tank();
  for (int i = 0; i < 4; ++i) {
    sim::run_for(5 * kSecond);
    EXPECT_NEAR(shown_tank(), plant_tank(), 4.0 * 4 + 4.5) << "spraying, after " << (i + 1) * 5 << " s";
  }
  EXPECT_LT(plant_tank(), before - 10.0) << "the boom took liquid";
  in_task([] {
    work_key(0x14, KEY_BEGIN);
    work_key(0x14, KEY_RELEASED);
  });
  filling_pump(true);
  ASSERT_EQ(sim::run_for(5 * kSecond, [] { return plant::model().state().fill_lpm > 0.0; }), sim::Stop::Condition);
  const double low = plant_tank();
  for (int i = 0; i < 3; ++i) {
    sim::run_for(5 * kSecond);
    // Filling 10 l/s: the gauge's value lags its averaging (up to 2 s).
    EXPECT_NEAR(shown_tank(), plant_tank(), 25.0) << "filling, after " << (i + 1) * 5 << " s";
  }
  EXPECT_GT(plant_tank(), low + 100.0);
  filling_pump(false);
  sim::run_for(8 * kSecond);
  EXPECT_NEAR(shown_tank(), plant_tank(), 4.5);
  EXPECT_EQ(+QMRIII_I_Sensors_tank[0].C_Val.Received_Once, 36);

  // Silent: lost after 5 s, the alarm after five undefined reports more; the tank shows no content.
  sensor_->set_silent(true);
  sim::run_for(12 * kSecond);
  EXPECT_EQ(Brim_Lock_volume_f[0].Brimlock_default, 1);
  EXPECT_FLOAT_EQ(bins_content_table_f[0], BRIMLOCK_INVALID_VOLUME);
  EXPECT_EQ(ALARM_GetAlarmRequestState(QMRIII_I_TANK_SENSOR_ALARM), 1);
  EXPECT_EQ(vt_->model().text_of(1502), "") << "the work mask shows no content\n" << vt_->describe();
  // The other address still sends: nothing changes. The job computer
  // tells the silent sensor its address every 3 s.
  sim::run_for(3 * kSecond);
  EXPECT_EQ(Brim_Lock_volume_f[0].Brimlock_default, 1);
  EXPECT_GE(sensor_->address_messages.size(), 3u);
  EXPECT_EQ(sensor_->address_messages.front(), (std::vector<uint8_t>{0x00, 0xC0, 0x80, 0x0D}));
  EXPECT_TRUE(stranger.address_messages.empty());
  // Back, then drifting: the gauge follows the sensor, not the plant.
  sensor_->set_silent(false);
  sim::run_for(4 * kSecond);
  EXPECT_EQ(ALARM_GetAlarmRequestState(QMRIII_I_TANK_SENSOR_ALARM), 0);
  EXPECT_NEAR(shown_tank(), plant_tank(), 4.5);
  sensor_->drift(5.0); // 5 units (20 l) a second
  sim::run_for(10 * kSecond);
  EXPECT_GT(shown_tank(), plant_tank() + 100.0) << "a drifting sensor is what the gauge believes";
}

// Offset calibration on the library's pages: the sensor is mounted 20
// units high; with the tank at its reference volume (100 l) the operator
// runs the 100 L calibration; the gauge then reads the plant's tank, and
// does so again after a restart.
TEST_F(TankGaugePages, APersonCalibratesTheOffsetOnTheLibrarysPagesAndItSurvivesARestart) {
  boot_gauge(100);
  ASSERT_FALSE(HasFatalFailure());
  start_sensor(20.0);
  sim::run_for(15 * kSecond);
  EXPECT_GT(shown_tank(), 200.0) << "the offset sensor reads too much";

  const test::ScratchDir scratch("tank_gauge_pages");
  open_pages();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(vt_->model().is_shown(58172)) << vt_->describe();
  EXPECT_NE(vt_->describe().find("Tank gauge"), std::string::npos) << vt_->describe();
  // One sensor: one tank's frame, none of the other three (the library's
  // containers start hidden: it never sends a hide before a show).
  EXPECT_TRUE(vt_->model().is_shown(58133)) << vt_->describe();
  for (uint16_t frame : {58134, 58206, 58207}) EXPECT_FALSE(vt_->model().is_shown(frame)) << frame;
  booted::write_screen(vt_->model(), (scratch.path() / "main_page.png").string());
  press(58062, 35); // tank 1
  EXPECT_TRUE(vt_->model().is_shown(58175)) << vt_->describe();
  press(58064, 37); // 100 L calibration
  EXPECT_TRUE(vt_->model().is_shown(58176)) << vt_->describe();
  booted::write_screen(vt_->model(), (scratch.path() / "offset_page.png").string());
  press(58077, 50); // start: ten samples, one each 500 ms
  // While it counts up the page shows the count-up, not "Ready" under it.
  EXPECT_TRUE(vt_->model().is_shown(58168)) << vt_->describe();
  EXPECT_FALSE(vt_->model().is_shown(58169)) << vt_->describe();
  sim::run_for(7 * kSecond);
  EXPECT_EQ(+QMRIII_I_Sensors_Tank_Auto_Step, QMRIII_I_AUTO_STEP_100_L_2);
  EXPECT_TRUE(vt_->model().is_shown(58175)) << "back on the tank page";
  EXPECT_NEAR(stored_float(offsetof(_QMRIII_I_diag, Sensor_0_Offset)), -20.0f, 0.5f);
  press(58061, 20); // back: main page
  press(58061, 20); // back: the application's mask again
  EXPECT_NE(vt_->model().active_mask(), QMRIII_I_DATA_MASK);
  EXPECT_EQ(QMRIII_I_Sensors_InConfiguration, 0);

  filling_pump(true);
  sim::run_for(60 * kSecond);
  filling_pump(false);
  sim::run_for(8 * kSecond);
  EXPECT_GT(plant_tank(), 500.0);
  EXPECT_NEAR(shown_tank(), plant_tank(), 4.5) << "calibrated";

  // Power cycle: the sprayer's tank keeps its content.
  sensor_.reset();
  block_.tank_start_l = plant_tank();
  vt_.reset();
  plant::detach();
  sim::power_off();
  start_image();
  ASSERT_FALSE(HasFatalFailure());
  power_on();
  start_sensor(20.0);
  sim::run_for(15 * kSecond);
  EXPECT_NEAR(stored_float(offsetof(_QMRIII_I_diag, Sensor_0_Offset)), -20.0f, 0.5f) << "stored";
  EXPECT_NEAR(shown_tank(), plant_tank(), 4.5) << "still calibrated after the restart";
}

// A sensor of another kind (0.5 unit a litre over a 50-unit dead band) is
// calibrated automatically: empty tank, then the operator fills and enters
// the plant's volume at three points, then holds the save key.
double other_sensor(double litres) { return 50.0 + litres / 2.0; }

TEST_F(TankGaugePages, APersonCalibratesATankAutomaticallyWhileFillingIt) {
  boot_gauge(0);
  ASSERT_FALSE(HasFatalFailure());
  start_sensor(0.0, other_sensor);
  sim::run_for(15 * kSecond);
  open_pages();
  ASSERT_FALSE(HasFatalFailure());
  press(58062, 35);
  press(58069, 42); // automatic calibration: empty the tank
  EXPECT_TRUE(vt_->model().is_shown(58178)) << vt_->describe();
  press(58077, 50); // it is empty: point 0
  sim::run_for(7 * kSecond);
  EXPECT_EQ(+QMRIII_I_Sensors_Tank_Auto_Step, QMRIII_I_AUTO_STEP_WAIT_POINT_1);
  EXPECT_TRUE(vt_->model().is_shown(58179));
  filling_pump(true);
  ASSERT_EQ(sim::run_for(10 * kSecond,
                         [] { return QMRIII_I_Sensors_Tank_Auto_Step == QMRIII_I_AUTO_STEP_WAIT_RECORD_POINT_1; }),
            sim::Stop::Condition)
      << "the level change is detected";
  press(58077, 50); // page 7: record the point
  // Each point: fill, stop, (record the sensor,) enter the plant's volume, next.
  for (int point = 1; point <= 3; ++point) {
    sim::run_for(20 * kSecond);
    filling_pump(false);
    sim::run_for(3 * kSecond);
    if (point > 1) press(58077, 50); // the sensor's value of this point
    const double truth = plant_tank();
    ASSERT_TRUE(vt_->enter_numeric(58311, uint32_t(std::lround(truth))));
    sim::run_for(300 * kMilli);
    press(58077, 50); // its volume
    if (point < 3) filling_pump(true);
  }
  EXPECT_EQ(+QMRIII_I_Sensors_Index_Point, 4);
  EXPECT_TRUE(vt_->model().is_shown(58181)) << "waiting for the next point";
  hold(58071, 44, 5); // save
  EXPECT_TRUE(vt_->model().is_shown(58175)) << "saved: the tank page";
  _Tanks_Pool saved;
  memcpy(&saved, &diag.QMRIII_I_Diag.Tanks_Pool[0], sizeof saved);
  EXPECT_NEAR(saved.Tank_Points[0].x, 50.0f, 1.0f) << "the empty tank";
  EXPECT_FLOAT_EQ(saved.Tank_Points[0].y, 0.0f);
  // Partly drained by spraying would do too: back to a level between the points.
  sim::run_for(5 * kSecond);
  EXPECT_NEAR(shown_tank(), plant_tank(), 6.0) << "the calibrated shape gives the plant's volume";
}

// The empty tank's point samples the level at rest: its next key is refused
// while the tank fills (the calibration alarm on the screen), samples under
// way are dropped when the filling starts before the ten are in (back to
// the first step), and at rest the point is taken.
TEST_F(TankGaugePages, ASampledCalibrationWaitsForTheLevelAtRest) {
  boot_gauge(0);
  ASSERT_FALSE(HasFatalFailure());
  start_sensor(0.0, other_sensor);
  sim::run_for(15 * kSecond);
  open_pages();
  ASSERT_FALSE(HasFatalFailure());
  press(58062, 35);
  press(58069, 42); // automatic calibration: empty the tank
  const auto refused_shown = [&] {
    sim::run_for(1000 * kMilli);
    const bool shown = vt_->model().is_shown(UI_TXT_ALARM_101);
    acknowledge_alarms(0);
    return shown;
  };
  filling_pump(true);
  press(58077, 50); // point 0 while the tank fills
  EXPECT_EQ(+QMRIII_I_Sensors_Tank_Auto_Step, QMRIII_I_AUTO_STEP_EMPTY_TANK) << "refused";
  EXPECT_TRUE(refused_shown()) << vt_->describe();
  filling_pump(false);
  sim::run_for(1000 * kMilli);
  press(58077, 50); // at rest: its samples start
  EXPECT_EQ(+QMRIII_I_Sensors_Tank_Auto_Step, QMRIII_I_AUTO_STEP_RECORD_POINT_0);
  filling_pump(true); // before the ten samples are in
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(+QMRIII_I_Sensors_Tank_Auto_Step, QMRIII_I_AUTO_STEP_EMPTY_TANK) << "dropped";
  EXPECT_EQ(+QMRIII_I_Sensors_Index_Point, 0) << "no point recorded";
  EXPECT_TRUE(refused_shown()) << vt_->describe();
  filling_pump(false);
  sim::run_for(1000 * kMilli);
  press(58077, 50);
  sim::run_for(7 * kSecond);
  EXPECT_EQ(+QMRIII_I_Sensors_Tank_Auto_Step, QMRIII_I_AUTO_STEP_WAIT_POINT_1) << "taken at rest";
  EXPECT_EQ(+QMRIII_I_Sensors_Index_Point, 1);
}

// The sensor page shows the sensor's position in per cent of its range:
// 100 x position / range, the range of a CAN sensor ten times the length
// byte of its frames, cut to a whole per cent; a position beyond the range
// shows above 100, a lost sensor 0.
TEST_F(TankGaugePages, TheSensorPageShowsThePositionInPerCentOfTheSensorsRange) {
  boot_gauge(2000);
  ASSERT_FALSE(HasFatalFailure());
  start_sensor();
  sim::run_for(2 * kSecond);
  open_pages();
  ASSERT_FALSE(HasFatalFailure());
  press(58066, 39); // sensor 0: the sensor page
  ASSERT_TRUE(vt_->model().is_shown(58174)) << vt_->describe();
  constexpr uint16_t kPercent = 58955;
  struct Case {
    double position;
    uint8_t length_tens;
    bool silent;
    const char* shown;
  };
  const Case cases[] = {
      {600, 200, false, "30"},                          // 600 of 2000
      {600, 150, false, "40"},                          // 600 of 1500
      {1000, 150, false, "66"},                         // 66.7 cut
      {1800, 150, false, "120"}, {600, 150, true, "0"}, // no frame for 5 s: lost
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    test::LevelSensorSetup setup;
    setup.length_tens = c.length_tens;
    const double position = c.position;
    sensor_ = std::make_unique<test::LevelSensor>(
        kImplementBus, [position] { return position; }, setup);
    sensor_->set_silent(c.silent);
    sensor_->start();
    sim::run_for(c.silent ? 7 * kSecond : 2 * kSecond);
    EXPECT_EQ(vt_->model().text_of(kPercent), c.shown) << vt_->describe();
  }
}

// The filling page offers the gauge's keys where the settings allow them:
// the direct 100 L calibration of tank 0 unless it is kept for the service
// level, the key that opens the library's pages at the service level only.
// The operator's key on the terminal opens the calibration page.
TEST_F(TankGaugePages, TheFillingPageOffersTheGaugesKeysByLevel) {
  boot_gauge(2000);
  ASSERT_FALSE(HasFatalFailure());
  start_sensor();
  auto filling_keys = [this](uint8_t service, bool restricted) {
    in_task([service, restricted] {
      Password_Service_OK = service;
      if (restricted)
        diag.PasswordRestrictedSoftkeys[2] |= 0x08u;
      else
        diag.PasswordRestrictedSoftkeys[2] &= uint8_t(~0x08u);
    });
    // The operator goes back to the work mask and opens the filling page.
    EXPECT_EQ(routes::back_to_work_mask(*vt_), "");
    EXPECT_EQ(routes::open(*vt_, routes::shipped_machine(), "filling"), "");
    sim::run_for(1000 * kMilli);
    return vt_->model().soft_keys();
  };
  ASSERT_NE(Number_Of_Softkeys, 0u) << "the terminal has physical soft keys: one page of keys";
  struct Case {
    uint8_t service;
    bool restricted;
    bool calibrate, open;
  };
  for (const Case& c : {Case{0, false, true, false}, Case{0, true, false, false}, Case{1, true, true, true}}) {
    SCOPED_TRACE(testing::Message() << "service " << int(c.service) << " restricted " << c.restricted);
    const std::vector<uint16_t> keys = filling_keys(c.service, c.restricted);
    ASSERT_GE(keys.size(), 5u);
    EXPECT_EQ(keys[3] == UI_KEY_TANK_GAUGE_CALIBRATE_0, c.calibrate) << keys[3];
    EXPECT_EQ(keys[4] == UI_KEY_TANK_GAUGE_SENSORS, c.open) << keys[4];
    EXPECT_EQ(keys[6], UI_SK_KEY(UI_SKM_FILLING, 4)) << "the page key moved aside for the gauge";
    EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_PAGE_INDICATOR)) << "one page of keys";
  }
  // A terminal without physical soft keys (as the start-up found it): the
  // gauge's keys go to the second page (the shared layout), the first page
  // keeps its own keys and the page indicator counts two pages.
  auto slot = [this](uint16_t mask, uint8_t position) {
    const auto* o = vt_->model().object(UI_SK_POINTER(mask, position));
    return o ? uint16_t(o->value) : uint16_t(0);
  };
  auto first_display_after_start = [this](uint8_t physical) {
    in_task([physical] {
      Number_Of_Softkeys = physical;
      Standard_Container_Page_is_ready = 0;
    });
    EXPECT_EQ(routes::back_to_work_mask(*vt_), "");
    EXPECT_EQ(routes::open(*vt_, routes::shipped_machine(), "filling"), "");
    sim::run_for(1000 * kMilli);
  };
  const uint8_t physical = Number_Of_Softkeys;
  first_display_after_start(0);
  EXPECT_EQ(slot(UI_SKM_SHARED_LAYOUT, 4), UI_KEY_TANK_GAUGE_SENSORS);
  EXPECT_EQ(slot(UI_SKM_SHARED_LAYOUT, 3), UI_KEY_TANK_GAUGE_CALIBRATE_0);
  EXPECT_EQ(slot(UI_SKM_SHARED_LAYOUT, 8), UI_SK_KEY(UI_SKM_SHARED_LAYOUT, 8)) << "one sensor: no second tank's key";
  EXPECT_EQ(slot(UI_SKM_FILLING, 4), UI_SK_KEY(UI_SKM_FILLING, 4)) << "the first page keeps its own keys";
  EXPECT_EQ(slot(UI_SKM_FILLING, 5), UI_SK_KEY(UI_SKM_FILLING, 5));
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_PAGE_INDICATOR)) << vt_->describe();
  EXPECT_EQ(vt_->model().text_of(UI_NV_PAGE_COUNT), "2");
  // Back to the terminal's physical keys: one page, the gauge's keys on it again.
  first_display_after_start(physical);
  EXPECT_EQ(slot(UI_SKM_SHARED_LAYOUT, 4), UI_SK_KEY(UI_SKM_SHARED_LAYOUT, 4));
  EXPECT_EQ(slot(UI_SKM_SHARED_LAYOUT, 3), UI_SK_KEY(UI_SKM_SHARED_LAYOUT, 3));
  EXPECT_EQ(slot(UI_SKM_FILLING, 4), UI_KEY_TANK_GAUGE_CALIBRATE_0);
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_PAGE_INDICATOR));
  // The operator presses the calibration key where the terminal shows it.
  ASSERT_TRUE(vt_->press_soft_key(3));
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(vt_->model().active_mask(), QMRIII_I_DATA_MASK) << vt_->describe();
  EXPECT_TRUE(vt_->model().is_shown(58176)) << "the 100 L calibration page\n" << vt_->describe();
}

// The calibration pages as a person on a US terminal reads them, reached
// by keys: the reference calibration straight from the filling page (its
// title names no litres, its volume in gallons), while it measures the
// turning arc with its word, and at its end the filling page again with
// no glimpse of the library's mask; then the automatic calibration's
// pages from the library's own keys. Every page whole: no text cut, each
// value with its caption and unit.
TEST_F(TankGaugePages, TheCalibrationPagesReadRightOnAUsTerminalAndLeavingShowsNoOtherMask) {
  test::VtSetup us;
  us.language[4] = 0x5A; // distance, area imperial/US; volume, mass US
  boot_gauge(100, us);
  ASSERT_FALSE(HasFatalFailure());
  start_sensor(0.0, other_sensor);
  sim::run_for(2 * kSecond);
  const vtpeer::VtModel& vt = vt_->model();
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "filling"), "");
  sim::run_for(1000 * kMilli);
  ASSERT_TRUE(vt_->press_key(UI_KEY_TANK_GAUGE_CALIBRATE_0)) << vt_->describe();
  sim::run_for(1000 * kMilli);
  ASSERT_TRUE(vt.is_shown(58176)) << vt_->describe();
  EXPECT_EQ(vt.text_of(59512), "Reference calibration");
  EXPECT_EQ(vt.text_of(UI_TXT_TANK_GAUGE_VOLUME_UNIT), "gal") << "the reference volume's unit";
  EXPECT_EQ(readable(), "") << "the reference calibration's page";

  const size_t from = vt_->from_working_set().size();
  press(58077, 50); // start: ten samples, one each 500 ms
  EXPECT_TRUE(vt.is_shown(58168)) << vt_->describe();
  EXPECT_EQ(vt.text_of(59635), "Measuring");
  EXPECT_EQ(readable(), "") << "while it measures";
  sim::run_for(7 * kSecond);
  EXPECT_EQ(vt.active_mask(), UI_MASK_FILLING) << "back where the key was pressed\n" << vt_->describe();
  const std::vector<uint16_t> asked = masks_asked(from);
  const auto back = std::find(asked.begin(), asked.end(), uint16_t(UI_MASK_FILLING));
  ASSERT_NE(back, asked.end());
  EXPECT_EQ(std::find(back, asked.end(), uint16_t(QMRIII_I_DATA_MASK)), asked.end())
      << "the library's mask asked for again after it gave the terminal back";

  // The automatic calibration from the library's pages.
  open_pages();
  ASSERT_FALSE(HasFatalFailure());
  press(58062, 35); // tank 1
  press(58069, 42); // automatic calibration: empty the tank
  ASSERT_TRUE(vt.is_shown(58178)) << vt_->describe();
  EXPECT_EQ(readable(), "") << "empty the tank";
  press(58077, 50); // it is empty: point 0, ten samples
  sim::run_for(7 * kSecond);
  ASSERT_TRUE(vt.is_shown(58179)) << vt_->describe();
  EXPECT_TRUE(vt.is_shown(58168)) << "measuring while it waits for the level";
  EXPECT_EQ(readable(), "") << "waiting for the level";
  press(58078, 51); // abort: the tank page
  EXPECT_TRUE(vt.is_shown(58175)) << vt_->describe();
  EXPECT_EQ(readable(), "") << "the tank page";
}

} // namespace
