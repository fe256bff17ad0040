// The ultrasonic sensor task on the simulated sprayer's field: one sensor
// (conditional input 1, 4-20 mA, the 340 cm type) 1.5 m ahead of the
// nozzles looks at a row of plants; its conditional function governs
// actuator 1, the valve of section 1's only unit. Driving along the row,
// section 1 sprays over the plants and not over the gaps, and what the
// plant's log says section 1 sprayed matches the plants: each plant plus
// the spraying window, within the distance of the outputs' latency. The
// sensor settings page turns its pages on the terminal.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SPR_Messages.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "SPR_Units.h"
#include "SSM_SensorTask.h"
#include "CL_Alarm.h"
#include "cmx_kernel.h"
#include "UI_Diag.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "UI_DisplayParameters.h"
#include "UI_PoolObjects.h"
#include "UI_VTChange.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "support/plant_log.h"

namespace {

using sim::kMilli;
using sim::kSecond;

constexpr double kRowSpeedKmh = 3.6;        // 1 m/s: 1 cm a 10 ms cycle
constexpr double kRowWindowM = 0.20;        // the spraying window's diameter
constexpr double kRowSensorAheadM = 1.5;    // sensor to nozzles
constexpr double kRowEdgeToleranceM = 0.25; // per edge: the outputs' latency (about 200 ms) and the log's 10 cm
constexpr uint16_t kRowActuator1Fn = 212;   // the table row of SECTION_6_ON takes ACTUATOR_1_ON

const char* kRowSensorLines = R"(
function 0x43E COND_FCT_FOR_SU
function 0x43F ACT_FCT_FOR_SU
function 0x27C COND_INPUT_1 port1=analog:5:4-20mA
)";

void row_sensor_machine(_diag& d) {
  for (FunctionConfig& f : d.FctTable)
    if ((f.FctId & 0x7FFu) == kRowActuator1Fn) f.FctId = uint16_t(KEY_TYPE_TOGGLE | ACTUATOR_1_ON);
  _SideSpraying_area& a = d.Side_spraying_description[0][0]; // unit 0 = section 1
  a.Distributor_type = 1;
  a.Nozzle_number = 8;
  a.Actuator_fct_index = 1;
  d.Cond_Sensors_sens_type[0] = SSM_TYPE_340;
  d.Cond_Sensors_sens_available = 0x7;
  d.Cond_Sensors_sens_window_lower_bound[0] = 50.0f;
  d.Cond_Sensors_sens_window_upper_bound[0] = 200.0f;
  d.Cond_Sensors_speed_reg_size_acc = d.Cond_Sensors_speed_reg_size_dec = 4;
  d.Cond_Sensors_opening_delay = d.Cond_Sensors_closing_delay = 0;
  d.Cond_Sensors_spraying_window_diameter = float(kRowWindowM * 100.0);
  d.Cond_Sensors_options[0] = 0x3; // sensors enabled, ultrasonic option
  d.Cond_Sensors_chain_opening_shift = d.Cond_Sensors_chain_closing_shift = 30.0f;
  d.Cond_Sensors_chain_dist_sens_nozzle[0] = float(kRowSensorAheadM * 100.0);
  d.Cond_Sensors_act_group_link[0] = 0x1; // actuator 1
}

// Stretches of travelled metres over which the log's column `open` is above
// one half, between `from` and `to`.
std::vector<std::pair<double, double>> row_open_stretches(const test::PlantLog& log, const std::string& open,
                                                          double from, double to) {
  std::vector<std::pair<double, double>> out;
  bool in = false;
  for (size_t r = 0; r < log.rows.size(); ++r) {
    const double x = log.at(r, "distance_m");
    if (x < from || x > to) continue;
    const bool on = log.at(r, open) > 0.5;
    if (on && !in) out.emplace_back(x, x);
    if (on) out.back().second = x;
    in = on;
  }
  return out;
}

class SensorRows : public booted::BootedSprayer {
protected:
  void SetUp() override {
    with_plant_ = produced_board_ = true;
    plant_scenario_ = plant::Scenario();
    plant_scenario_.speed(0, kRowSpeedKmh);
    plant_options_.log_path = "";
  }
  void boot_sensors() {
    text_ = test::without_rows(test::sprayer_alone_text(), {"0x079"}); // the pump always engaged
    seed(row_sensor_machine, kRowSensorLines);
    if (HasFatalFailure()) return;
    plant_options_.log_path = dir_ + "/plant.log";
    start_image();
    if (HasFatalFailure()) return;
    power_on();
  }
  void start_spraying() {
    in_task([] {
      Section_Operation_required = 1; // the main key switches spraying
      work_key(0x14, KEY_BEGIN);
      work_key(0x14, KEY_RELEASED);
    });
    sim::run_for(1000 * kMilli);
    ASSERT_EQ(controlling_bool, 1) << "the main key started spraying";
  }
};

TEST_F(SensorRows, SectionOneSpraysOverThePlantsAndNotOverTheGaps) {
  boot_sensors();
  if (HasFatalFailure()) return;
  EXPECT_EQ(SENSOR_HydIdx[0] != 0xFFFF, true);
  EXPECT_EQ(Act_fct_available, 0x1u);
  start_spraying();
  if (HasFatalFailure()) return;
  EXPECT_EQ(SENSOR_state, SSM_STATE_AUTO);
  // A row from 6 m ahead of the nozzles: 1 m plants every 2 m, plants 4
  // and 5 missing (a 5 m gap), then the headland.
  const double x0 = plant::model().state().distance_m + 6.0;
  plant::Targets field;
  plant::TargetRow row;
  row.start_m = x0;
  row.plant_m = 1.0;
  row.spacing_m = 2.0;
  row.count = 10;
  row.missing = {4, 5};
  row.distance_cm = 120.0;
  field.rows.push_back(row);
  plant::set_targets(field);
  const double m2_before = plant::model().state().section_m2[0];
  // Nothing in the sensor's window yet: actuator 1 is held off.
  sim::run_for(3000 * kMilli);
  EXPECT_EQ(Actuator_CondFct_state, 0x1u);
  EXPECT_LT(plant::model().state().section_open[0], 0.01) << "no plant ahead: section 1 stays closed";
  EXPECT_GT(plant::model().state().section_open[1], 0.99) << "section 2 has no sensor";
  sim::run_for(30 * kSecond); // along the row and into the headland
  plant::flush_log();
  const double m2 = plant::model().state().section_m2[0] - m2_before;
  EXPECT_LT(plant::model().state().section_open[0], 0.01) << "in the headland section 1 is closed";

  const test::PlantLog log = test::read_plant_log(dir_ + "/plant.log");
  ASSERT_TRUE(log.has("s1_open"));
  const auto canopies = field.canopy(0);
  ASSERT_EQ(canopies.size(), 8u);
  const auto sprayed = row_open_stretches(log, "s1_open", x0 - 3.0, x0 + 25.0);
  ASSERT_EQ(sprayed.size(), canopies.size()) << "one sprayed stretch a plant, none in the gaps";
  double expected_m = 0.0;
  for (size_t i = 0; i < canopies.size(); ++i) {
    const double b = canopies[i].first - kRowWindowM / 2.0, e = canopies[i].second + kRowWindowM / 2.0;
    EXPECT_NEAR(sprayed[i].first, b, kRowEdgeToleranceM) << "plant " << i << " begins";
    EXPECT_NEAR(sprayed[i].second, e, kRowEdgeToleranceM) << "plant " << i << " ends";
    expected_m += e - b;
  }
  const double width = plant::wiring().geometry.width_m[0];
  // Both edges of a stretch lag alike: the area per plant holds closer than its edges.
  EXPECT_NEAR(m2, width * expected_m, width * 0.12 * double(canopies.size()))
      << "the area section 1 sprayed is the plants' and the window's";
}

// A message to the sensor task's mailbox as the operator interface sends
// it: a key (opcode 2, key code at offset 4, byte 9 = 1) or an entry
// (opcode 0x47, object at 4, value at 6); in a task.
void to_sensor_task(uint8_t opcode, uint16_t word, uint32_t value) {
  CMXBlock* b = nullptr;
  ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0u);
  memset(b->data, 0, CL_MSG_SIZE);
  b->app_msg.app_opcode = opcode;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  memcpy(&b->data[4], &word, 2);
  if (opcode == 2)
    b->data[9] = 1;
  else
    memcpy(&b->data[6], &value, 4);
  EXPECT_EQ(K_I_Mesg_Send_Common(SENSOR_MAILBOX, 0, b, 0), K_OK);
}

TEST_F(SensorRows, AFaultySensorSpraysAfterFiveSecondsTheKeysStopAtTheirEndsAndTheHeadlandSuspends) {
  boot_sensors();
  if (HasFatalFailure()) return;
  in_task([] { // the operator interface's alarm table (numbers up to 80)
    while (ALARM_Parameters.GlobalAlarmsNumber < 80)
      (void)ALARM_DefineLocalAlarm(1, uint16_t(ALARM_Parameters.GlobalAlarmsNumber + 1), 1);
  });
  start_spraying();
  if (HasFatalFailure()) return;
  sim::run_for(1000 * kMilli);
  ASSERT_EQ(Actuator_CondFct_state, 0x1u) << "no plant: actuator 1 held off";
  // The sensor loses its signal: the chain sprays at once, the fault
  // follows after 5 s of it, and one good reading clears it.
  plant::set_sensor_broken(1, true);
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(Actuator_CondFct_state, 0u) << "a sensor without a reading sprays";
  EXPECT_GT(plant::model().state().section_open[0], 0.99);
  EXPECT_EQ(SENSOR_List_Chains[0].Default_State, 0);
  sim::run_for(4500 * kMilli);
  EXPECT_EQ(SENSOR_List_Chains[0].Default_State, 1);
  EXPECT_EQ(SENSOR_US_default, 1);
  EXPECT_EQ(ALARM_GetAlarmRequestState(76), 1);
  EXPECT_EQ(SSM_spraying_default_mask & 0x1u, 0u) << "the spraying task knows function 1 is in fault";
  EXPECT_EQ(Actuator_CondFct_Default_State, 0x1u);
  plant::set_sensor_broken(1, false);
  sim::run_for(300 * kMilli);
  EXPECT_EQ(SENSOR_List_Chains[0].Default_State, 0);
  EXPECT_EQ(Actuator_CondFct_state, 0x1u) << "a good reading of nothing closes again";
  EXPECT_LT(plant::model().state().section_open[0], 0.01);

  // The shift keys stop at 60 and 0; the levels are saved and give the shifts in cm.
  in_task([] {
    for (int i = 0; i < 35; ++i) to_sensor_task(2, 0xF1, 0);
  });
  sim::run_for(500 * kMilli);
  in_task([] {
    for (int i = 0; i < 35; ++i) to_sensor_task(2, 0xF4, 0);
  });
  sim::run_for(500 * kMilli);
  EXPECT_EQ(SENSOR_Opening_shifting_level, 60);
  EXPECT_EQ(SENSOR_Closing_shifting_level, 0);
  EXPECT_EQ(float(diag.Cond_Sensors_chain_opening_shift), 60.0f); // copies: the record is packed
  EXPECT_EQ(float(diag.Cond_Sensors_chain_closing_shift), 0.0f);
  EXPECT_FLOAT_EQ(SENSOR_Opening_shifting_level_real_f, 150.0f);
  EXPECT_FLOAT_EQ(SENSOR_Closing_shifting_level_real_f, -150.0f);

  // A new sensor type is saved and asks for a restart; it is not taken now.
  in_task([] { to_sensor_task(0x47, 1968, SSM_TYPE_130); });
  sim::run_for(300 * kMilli);
  EXPECT_EQ(diag.Cond_Sensors_sens_type[0], SSM_TYPE_130);
  EXPECT_EQ(ALARM_GetAlarmRequestState(22), 1);
  EXPECT_EQ(SENSOR_type, 340);

  // Into the headland the automatic state is suspended and everything the
  // sensors govern is held off; back in the row it is automatic again.
  EXPECT_EQ(SENSOR_state, SSM_STATE_AUTO);
  in_task([] { (void)K_Event_Signal(0, SENSOR_Slot, SENSOR_HEADLAND_EVENT); });
  sim::run_for(200 * kMilli);
  EXPECT_EQ(SENSOR_state, SSM_STATE_SUSPENDED);
  EXPECT_EQ(Actuator_CondFct_state, 0x1u);
  in_task([] { (void)K_Event_Signal(0, SENSOR_Slot, SENSOR_HEADLAND_EVENT); });
  sim::run_for(200 * kMilli);
  EXPECT_EQ(SENSOR_state, SSM_STATE_AUTO);
}

// The sensor settings page through the machine menu, on the terminal: its
// own soft key mask, whose back key reads "Back" and goes back at its
// press; without the user password one page; with it three pages, turned
// by the page indicator's button. Each page shows its lines (the sensors
// on and the spraying window, the condition input, the sensor type), and
// the terminal takes every command of the page.
TEST_F(SensorRows, TheSettingsPageTurnsItsPagesWithItsIndicatorAndItsBackKeyGoesBack) {
  boot_sensors();
  if (HasFatalFailure()) return;
  const uint16_t kBack = UI_SK_KEY(UI_SKM_SENSOR_SETTINGS, 10), kPageKey = UI_SK_POINTER(UI_SKM_SENSOR_SETTINGS, 4);
  const uint16_t kPageShown = 4558;
  const size_t kMenuKey = 0, kBackKey = 9; // positions 1 and 10
  const vtpeer::VtModel& vt = vt_->model();
  auto open_page = [&] {
    ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "machine menu 2"), "");
    ASSERT_TRUE(vt_->press_soft_key(kMenuKey));
    sim::run_for(1500 * kMilli);
    ASSERT_EQ(vt.active_mask(), UI_MASK_SENSOR_SETTINGS) << vt_->describe();
    ASSERT_EQ(vt.active_soft_key_mask(), UI_SKM_SENSOR_SETTINGS);
    ASSERT_EQ(vt.soft_keys().at(kBackKey), kBack);
  };
  auto value = [&](uint16_t id) { return vt.object(id) ? vt.object(id)->value : 0xFFFFFFFFu; };

  open_page();
  if (HasFatalFailure()) return;
  EXPECT_EQ(routes::detail::key_text(vt, kBack), "Back");
  EXPECT_FALSE(vt.is_shown(UI_OBJ_PAGE_INDICATOR));
  ASSERT_TRUE(vt_->press_soft_key(kBackKey));
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(vt.active_mask(), UI_MASK_MACHINE_PARAMETERS);
  EXPECT_EQ(vt.active_soft_key_mask(), UI_SKM_MENU_MACHINE_2);

  ASSERT_EQ(routes::enter_access_code(*vt_, UI_ACCESS_CODE_USER_DEFAULT), "") << vt_->describe(); // the user's code
  open_page();
  if (HasFatalFailure()) return;
  EXPECT_EQ(routes::detail::key_text(vt, kBack), "Back");
  EXPECT_TRUE(vt.is_shown(UI_OBJ_PAGE_INDICATOR));
  EXPECT_EQ(value(kPageShown), 1u);
  EXPECT_TRUE(vt.is_shown(UI_OBJ_SENSOR_LINE_ON));
  EXPECT_TRUE(vt.is_shown(1855)) << "the spraying window's input";
  const struct {
    uint32_t page;
    uint16_t line; // an object of the page's lines
  } kTurns[] = {{2, UI_IN_SPRAYING_CHOICE}, {3, UI_IN_SENSOR_CHOICE}, {1, UI_OBJ_SENSOR_LINE_ON}};
  for (const auto& t : kTurns) {
    ASSERT_TRUE(vt_->press_button(UI_BTN_NEXT_PAGE));
    sim::run_for(800 * kMilli);
    EXPECT_EQ(vt.active_mask(), UI_MASK_SENSOR_SETTINGS);
    EXPECT_EQ(value(kPageShown), t.page);
    EXPECT_EQ(value(kPageKey), UI_KEY_EMPTY) << "page " << t.page;
    EXPECT_TRUE(vt.is_shown(t.line)) << "page " << t.page << "\n" << vt_->describe();
  }
  EXPECT_EQ(test::check_terminal_answers(*vt_), "") << "the page's commands taken";
  ASSERT_TRUE(vt_->press_soft_key(kBackKey));
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(vt.active_mask(), UI_MASK_MACHINE_PARAMETERS);
}

} // namespace
