// The spraying task's coupling to the task controller, on the booted
// sprayer with the simulated task controller on its bus (and the simulated
// sprayer on its pins where the liquid counts): the prescription sets the
// rate and the plant's l/ha follows; section control by the task controller
// switches the first and the last section on the plant; a second task
// controller that is not the selected one changes neither the rate nor the
// sections; prescription control's first request, a rate refused while it
// is off, section control off, a section at 0 l/ha; the supervision of the
// per-section rates and the end of a partner's rate; a task controller
// lost mid-task stops spraying, is told on the terminal and hands its last
// sections to the operator, whose main key sprays the stored rate; the
// reported rate stays true across section changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "CL_PData.h"
#include "SPR_Functions.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SprayingCondition_analog.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_PDat.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "SPR_TcCoupling.h"
#include "UI_Diag.h"
#include "UI_ObjectGrids.h"
#include "UI_PoolObjects.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "UserApp/booted_sprayer.h"
#include "peers/isobus_peer.h"
#include "peers/task_controller.h"
#include "plant_block.h"
#include "plant_host.h"
#include "support/processes.h"
#include "plant_view.h"

namespace {

using sim::kMilli;
using sim::kSecond;
using TC = test::TaskController;

constexpr uint8_t kSprayer = 0x87;

// The checked-in machine for the closed loop on the plant: pump engaged
// (its output dropped), the pressure sensor on 4-20 mA, the gain that
// settles this plant (as the regulation's tests). The sections keep their
// outputs: the task controller switches them.
std::string loop_machine() {
  std::istringstream in(booted::sprayer_text());
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("function 0x079 ", 0) != 0) out += line + "\n";
  const std::string from = "port1=analog:4:0-10V";
  out.replace(out.find(from), from.size(), "port1=analog:5:4-20mA");
  return out + "max_pump_performance_f = 50\nunit_per_bar_w = 611\nWater_Null_Pressure_measure_w = 4000\n";
}

class TcCoupling : public booted::BootedSprayer {
protected:
  void TearDown() override {
    tc_.reset();
    if (plant::attached()) plant::detach();
    BootedSprayer::TearDown();
  }
  // Boots, puts the task controller on the bus and waits for its task.
  void connect(const test::TaskControllerSetup& setup = {}) {
    boot();
    if (HasFatalFailure()) return;
    tc_ = std::make_unique<TC>(0, setup);
    tc_->start();
    sim::run_for(60000 * kMilli, [this] { return tc_->task_running() && PDAT_SelectedTC != PDAT_NO_SERVER; });
    ASSERT_TRUE(tc_->task_running()) << "description state " << int(PDAT_DDState[0]);
    sim::run_for(500 * kMilli);
  }
  // The simulated sprayer on the pins, driving at 8 km/h.
  void attach_plant() {
    _diag machine{};
    machine::PlantBlock block;
    std::string error;
    const std::string text = text_.empty() ? booted::sprayer_text() : text_;
    ASSERT_TRUE(machine::parse(text, machine, &error)) << error;
    ASSERT_TRUE(machine::parse_plant_block(text, block, &error)) << error;
    plant::Scenario sc;
    sc.speed(0, 8.0);
    plant::Options o;
    o.log_path = dir_ + "/plant.log";
    ASSERT_TRUE(plant::attach(machine::plant_view(machine), block, sc, o, &error)) << error;
  }
  void value(uint16_t element, uint16_t ddi, int32_t v) {
    tc_->send_process_data(TC::kCmdValue, element, ddi, v);
    sim::run_for(300 * kMilli);
  }
  std::unique_ptr<TC> tc_;
};

struct Window {
  double applied, area;
};
Window take() { return {plant::model().state().applied_l, plant::model().state().area_m2}; }
double rate_since(const Window& w) {
  const Window now = take();
  return now.area > w.area ? (now.applied - w.applied) / (now.area - w.area) * 10000.0 : 0.0;
}

TEST_F(TcCoupling, ThePrescriptionSetsTheRateAndThePlantFollows) {
  text_ = loop_machine();
  // 0.8 m/s over the task controller's field: 62.5 s per prescription zone
  // (200, 250, 150 l/ha); its sections: all off in the headland (12.5 s),
  // then on.
  test::TaskControllerSetup setup;
  setup.speed_m_s = 0.8;
  connect(setup);
  ASSERT_FALSE(HasFatalFailure());
  const sim::Nanos t0 = sim::now();
  attach_plant();
  sim::run_until(t0 + 15 * kSecond); // past the headland
  EXPECT_EQ(GPS_Sections_Selection, 1);
  in_task([] {
    sections_perm_off = FoldConditionSectionsMask = 0x3F;
    force_Spraying_On_event = 1;
    SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
  });
  sim::run_for(500 * kMilli);
  ASSERT_EQ(controlling_bool, 1);
  EXPECT_EQ(PrescriptionControl, 1) << "a machine not yet fully compliant starts with prescription control on";

  sim::run_until(t0 + 64 * kSecond);
  EXPECT_FLOAT_EQ(diag.ApplicationRateSet, 250.0f) << "the second zone";
  EXPECT_FLOAT_EQ(set_value_l_ha_f, 250.0f);
  // The work mask's set-rate input shows the prescription's rate; a rate
  // the operator types there is not taken while the prescription runs.
  constexpr uint16_t kSetRateInput = 1800; // the work mask's input of the set rate
  const auto shown_rate = [this] { return vt_->model().object(UI_NV_RATE_SET_POINT)->value; };
  EXPECT_EQ(shown_rate(), 250u) << "the prescription's rate shown";
  ASSERT_EQ(vt_->model().active_mask(), UI_MASK_WORK);
  EXPECT_TRUE(vt_->enter_numeric(kSetRateInput, 300)) << vt_->describe();
  sim::run_for(1000 * kMilli);
  EXPECT_FLOAT_EQ(diag.ApplicationRateSet, 250.0f) << "the entry is refused";
  EXPECT_FLOAT_EQ(set_value_l_ha_f, 250.0f);
  EXPECT_EQ(shown_rate(), 250u) << "the prescription's rate shown again";
  sim::run_until(t0 + 95 * kSecond);
  Window w = take();
  sim::run_until(t0 + 120 * kSecond);
  EXPECT_NEAR(rate_since(w), 250.0, 12.5) << "the plant applies the second zone's rate";

  sim::run_until(t0 + 160 * kSecond);
  EXPECT_FLOAT_EQ(diag.ApplicationRateSet, 150.0f) << "the third zone";
  EXPECT_EQ(shown_rate(), 150u);
  w = take();
  sim::run_until(t0 + 185 * kSecond);
  EXPECT_NEAR(rate_since(w), 150.0, 7.5) << "the plant applies the third zone's rate";
}

TEST_F(TcCoupling, SectionControlSwitchesTheFirstAndLastSectionOnThePlantAndOnlyFromTheSelectedController) {
  // Hardly moving over the field: the task controller's own section pattern
  // stays in the headland (all off) and its rate in the first zone.
  test::TaskControllerSetup setup;
  setup.speed_m_s = 0.01;
  connect(setup);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(GPS_Sections_Selection, 1) << "the task controller set section control to automatic";
  attach_plant();
  in_task([] {
    HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_OPPOSITE, KEY_TYPE_SET);
    HW_ApplySoftkeyByFunction(62, KEY_OPPOSITE, KEY_TYPE_SET); // main valve
    LetSectionPermanentlyOpen = 1;
    sections_perm_off = FoldConditionSectionsMask = 0x3F;
  });
  // Condensed setpoint work state of sections 1..16: 01 on, 00 off, 11
  // beyond the six sections.
  auto condensed = [](uint32_t on) {
    uint32_t v = 0xFFFFF000u;
    for (unsigned s = 0; s < 6; ++s) v |= ((on >> s) & 1u) << (2 * s);
    return int32_t(v);
  };
  struct Step {
    const char* what;
    uint32_t on;
  } steps[] = {{"first and last on", 0b100001}, {"first and last off", 0b011110}};
  for (const Step& st : steps) {
    value(SPR_ELEMENT_BOOM, TC::kDdiCondensedSetpoint1, condensed(st.on));
    EXPECT_EQ(ActiveSectionsMask, st.on) << st.what;
    sim::run_for(1000 * kMilli);
    double first[6];
    for (unsigned s = 0; s < 6; ++s) first[s] = plant::model().state().section_l[s];
    sim::run_for(3000 * kMilli);
    for (unsigned s = 0; s < 6; ++s) {
      const double added = plant::model().state().section_l[s] - first[s];
      if ((st.on >> s) & 1u)
        EXPECT_GT(added, 0.1) << st.what << ": section " << s + 1 << " sprays";
      else
        EXPECT_LT(added, 0.01) << st.what << ": section " << s + 1 << " stays dry";
    }
  }

  // A second task controller, connected but not selected, can switch
  // neither the sections nor section control, nor set the rate.
  test::TaskControllerSetup other_setup;
  other_setup.address = 0xF8;
  other_setup.identity = 0x0888;
  test::IsobusPeer other(0, TC::name_for(other_setup), other_setup.address);
  other.claim();
  sim::run_for(7000 * kMilli); // detected, then connected
  auto send = [&](uint16_t element, uint16_t ddi, int32_t v) {
    const uint32_t u = uint32_t(v);
    other.send(TC::kPgnProcessData, kSprayer,
               {uint8_t(0x03 | (element & 0x0F) << 4), uint8_t(element >> 4), uint8_t(ddi), uint8_t(ddi >> 8),
                uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
    sim::run_for(300 * kMilli);
  };
  const float rate = diag.ApplicationRateSet;
  send(SPR_ELEMENT_BOOM, TC::kDdiCondensedSetpoint1, condensed(0b111111));
  send(SPR_ELEMENT_BOOM, TC::kDdiSetpointRate, 3000000);
  send(SPR_ELEMENT_BOOM, TC::kDdiSectionControlState, 0);
  EXPECT_EQ(ActiveSectionsMask, 0b011110u);
  EXPECT_FLOAT_EQ(diag.ApplicationRateSet, rate);
  EXPECT_EQ(GPS_Sections_Selection, 1);
  size_t refused = 0;
  for (const test::IsoMessage& m : other.of_pgn(TC::kPgnProcessData))
    refused += m.destination == other_setup.address && (m.data[0] & 0x0F) == TC::kCmdAcknowledge && m.data[4] != 0;
  EXPECT_EQ(refused, 3u) << "each command is answered with a negative acknowledgement";
}

TEST_F(TcCoupling, PrescriptionControlSectionControlAndSectionsAtZeroRate) {
  connect();
  ASSERT_FALSE(HasFatalFailure());
  in_task([] { // the operator alarms, as the operator interface's alarm table defines them
    while (ALARM_Parameters.GlobalAlarmsNumber < 60)
      (void)ALARM_DefineLocalAlarm(1, uint16_t(ALARM_Parameters.GlobalAlarmsNumber + 1), 1);
  });
  ASSERT_EQ(Full_AEF_Compliant_PCS, 0);
  // Before the machine is fully compliant a request with bit 1 changes nothing.
  value(SPR_ELEMENT_BOOM, 158, 2);
  EXPECT_EQ(Full_AEF_Compliant_PCS, 0);
  EXPECT_EQ(PrescriptionControl, 1);
  // The first request without it makes the machine compliant (stored), then applies.
  value(SPR_ELEMENT_BOOM, 158, 0);
  EXPECT_EQ(Full_AEF_Compliant_PCS, 1);
  EXPECT_EQ(diag.FixedCfg.Iso_Options & ISO_OPT_FULL_AEF_PCS, ISO_OPT_FULL_AEF_PCS);
  EXPECT_EQ(PrescriptionControl, 0);
  // A rate while prescription control is off is not taken; the operator is told.
  const float rate = diag.ApplicationRateSet;
  value(SPR_ELEMENT_BOOM, TC::kDdiSetpointRate, 3000000);
  EXPECT_FLOAT_EQ(diag.ApplicationRateSet, rate);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_NO_PRESCRIPTION_CONTROL), 1);
  value(SPR_ELEMENT_BOOM, 158, 1);
  EXPECT_EQ(PrescriptionControl, 1);
  value(SPR_ELEMENT_BOOM, TC::kDdiSetpointRate, 3000000);
  EXPECT_FLOAT_EQ(diag.ApplicationRateSet, 300.0f);
  value(SPR_ELEMENT_BOOM, TC::kDdiSetpointRate, -1000000);
  EXPECT_FLOAT_EQ(diag.ApplicationRateSet, 300.0f) << "a negative rate is never taken";

  // A state 0xFF for a section leaves it; section control off forgets every state.
  ASSERT_EQ(GPS_Sections_Selection, 1);
  in_task([] { CWS_Mode = 0; });
  value(SPR_ELEMENT_FIRST_SECTION, 141, 1);
  EXPECT_EQ(GPS_ActiveSectionsMask, 0b111111u) << "the other sections' states are on from the start";
  value(SPR_ELEMENT_FIRST_SECTION, 141, 0xFF);
  EXPECT_EQ(GPS_ActiveSectionsMask, 0b111111u);
  value(SPR_ELEMENT_FIRST_SECTION, 141, 0);
  EXPECT_EQ(GPS_ActiveSectionsMask, 0b111110u);
  value(SPR_ELEMENT_BOOM, TC::kDdiSectionControlState, 0);
  EXPECT_EQ(GPS_Sections_Selection, 0);
  EXPECT_EQ(GPS_ActiveSectionsMask, 0u);
  for (unsigned s = 0; s < MAX_SECTIONS; ++s) EXPECT_EQ(GPS_SectionsStateTable[s], 0xFF) << s;
  EXPECT_EQ(CWS_SectionsStateTable[0], 0xFFFFFFFFu);

  // Sections off at 0 l/ha: a section rate of 0.5 l/ha takes section 2 out.
  ASSERT_EQ(Section_Is_Off_When_0lha, 1);
  value(SPR_ELEMENT_FIRST_SECTION + 1, TC::kDdiSetpointRate, 5000);
  EXPECT_EQ(NonNullRateSectionsMask & 0x3Fu, 0b111101u);
  value(SPR_ELEMENT_FIRST_SECTION + 1, TC::kDdiSetpointRate, 1500000);
  EXPECT_EQ(NonNullRateSectionsMask & 0x3Fu, 0b111111u);
}

TEST_F(TcCoupling, PerSectionRatesExpireAndAPartnersRateEnds) {
  boot();
  ASSERT_FALSE(HasFatalFailure());
  // Under section-rate control by the task controller a fresh value is taken
  // (marked) and lives 10 s; a rate of 0 l/ha taken is taken too.
  in_task([] {
    SRC_by_TC_option_active = 1;
    extern_section_application_rate_absolut_f[0] = 120.0f;
    extern_section_application_rate_absolut_f[1] = 0.0f;
    extern_section_application_rate_deviation_w[2] = 900;
  });
  sim::run_for(300 * kMilli);
  EXPECT_FLOAT_EQ(extern_section_application_rate_absolut_f[0], -120.0f);
  EXPECT_TRUE(std::signbit(extern_section_application_rate_absolut_f[1]));
  EXPECT_EQ(extern_section_application_rate_deviation_w[2], 0x8000u | 900u);
  EXPECT_GE(extern_section_application_rate_absolut_timeout[0], SRC_TIMEOUT_TC - 1);
  sim::run_for(10500 * kMilli);
  for (unsigned s : {0u, 1u}) EXPECT_EQ(extern_section_application_rate_absolut_timeout[s], 0) << "section " << s + 1;
  EXPECT_EQ(extern_section_application_rate_deviation_timeout[2], 0);
  EXPECT_EQ(extern_section_application_rate_deviation_w[2], 0x8000u | 900u) << "a task controller's value stays";

  // Sensors: a silent sensor's deviation falls back to 100 % after 4.25 s;
  // with no option left the started control ends and the rates are neutral.
  in_task([] {
    SRC_by_TC_option_active = 0;
    SRC_by_sensors_option_active = SRC_PeerControlAssignment_OK = 1;
    extern_section_application_rate_deviation_w[3] = 800;
  });
  sim::run_for(300 * kMilli);
  EXPECT_EQ(extern_section_application_rate_deviation_w[3], 0x8000u | 800u);
  sim::run_for(4500 * kMilli);
  EXPECT_EQ(extern_section_application_rate_deviation_w[3], SECTION_DEVIATION_NONE);
  in_task([] {
    SRC_by_sensors_option_active = 0;
    extern_section_application_rate_absolut_started = 1;
  });
  sim::run_for(300 * kMilli);
  EXPECT_EQ(extern_section_application_rate_absolut_started, 0);
  EXPECT_FLOAT_EQ(extern_section_application_rate_absolut_f[0], -diag.ApplicationRateSet);

  // A partner's temporary rate ends when its time-out runs out, whether or
  // not a task controller's table is registered.
  for (bool registered : {true, false}) {
    const _PDatStruct* table = PDAT_pProcessTable;
    in_task([registered] {
      if (!registered) PDAT_pProcessTable = nullptr;
      temporary_l_ha_from_partner = 18000; // 180 l/ha
      temporary_l_ha_timeout = 4;
      compute_set_value_l_ha(0);
    });
    EXPECT_FLOAT_EQ(set_value_l_ha_f, 180.0f);
    sim::run_for(2500 * kMilli);
    in_task([table] { PDAT_pProcessTable = table; });
    EXPECT_EQ(temporary_l_ha_timeout, 0) << (registered ? "registered" : "no table");
    EXPECT_EQ(temporary_l_ha_from_partner, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(set_value_l_ha_f, diag.ApplicationRateSet);
  }
}

// The task controller falls silent in the middle of its task, with
// sections 1-3 shut and the boom spraying 4-6 since the operator's main
// key: it is lost after 6 s, its session ends and spraying stops (every
// section closes on the field); a second later its request for section
// control is withdrawn and its last sections are the operator's (section
// control off, the boom no longer driven from outside, the work mask's
// mark the operator's own): the operator's main key sprays them again and
// the section key opens the next one on the left.
TEST_F(TcCoupling, ALostTaskControllerStopsSprayingAndHandsItsLastSectionsToTheOperator) {
  text_ = loop_machine();
  test::TaskControllerSetup setup;
  setup.speed_m_s = 0.01; // its own pattern stays in the headland
  connect(setup);
  ASSERT_FALSE(HasFatalFailure());
  attach_plant();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(GPS_Sections_Selection, 1);
  // The work mask's marks, apart from everything else on it: the task
  // controller's section control (its sections on, or all shown switched
  // off), or the operator's own switching.
  const test::ScratchDir scratch("tc_sections_marks");
  const vtpeer::VtModel& vt = vt_->model();
  const auto marks = [&](bool on, bool off, bool own, const char* when) {
    EXPECT_EQ(vt.is_shown(UI_OBJ_TC_SECTIONS_ON), on) << when << "\n" << vt_->describe();
    EXPECT_EQ(vt.is_shown(UI_OBJ_TC_SECTIONS_OFF), off) << when;
    EXPECT_EQ(vt.is_shown(UI_OBJ_OWN_SECTIONS), own) << when;
    EXPECT_FALSE(vt.is_shown(UI_OBJ_TC_SECTIONS_HELD)) << when;
    for (const vtpeer::Overlap& o : vtpeer::overlapping_siblings(vt))
      if (o.parent == UI_OBJ_SECTION_CONTROL_MARKS || o.first == UI_OBJ_SECTION_CONTROL_MARKS ||
          o.second == UI_OBJ_SECTION_CONTROL_MARKS)
        ADD_FAILURE() << when << ": " << o.first << " overlaps " << o.second << " in " << o.parent;
  };
  // The sections' keys of the work mask (soft-key mask 601): the operator
  // acknowledges an alarm shown, pages to them with the last key and
  // presses one.
  const auto section_key = [&](size_t index) {
    for (int i = 0; i < 4 && vt.active_soft_key_mask() == UI_SKM_LAST_DISPATCHED; ++i) {
      ASSERT_TRUE(vt_->press_key(UI_KEY_ACKNOWLEDGE));
      sim::run_for(600 * kMilli);
    }
    for (int i = 0; i < 16 && vt.active_soft_key_mask() != UI_SKM_WORK_SECTIONS; ++i) {
      ASSERT_TRUE(vt_->press_soft_key(9)) << vt_->describe();
      sim::run_for(600 * kMilli);
    }
    ASSERT_TRUE(vt_->press_soft_key(index));
    sim::run_for(3000 * kMilli);
  };
  constexpr size_t kLeftOn = 1, kMainKey = 5;
  // The sections spraying on the plant, bit 0 the first.
  const auto spraying = [] {
    uint32_t m = 0;
    for (int s = 0; s < 6; ++s)
      if (plant::model().state().section_lpm[s] > 0.5) m |= 1u << s;
    return m;
  };
  ASSERT_EQ(vt.active_mask(), UI_MASK_WORK);
  marks(false, true, false, "no section the task controller asks for is allowed");
  in_task([] { sections_perm_off = FoldConditionSectionsMask = 0x3F; });
  value(SPR_ELEMENT_BOOM, TC::kDdiCondensedSetpoint1, int32_t(0xFFFFF540u)); // 1-3 off, 4-6 on
  ASSERT_EQ(ActiveSectionsMask, 0b111000u);
  sim::run_for(300 * kMilli);
  marks(true, false, false, "the task controller drives sections 4-6");
  const vtpeer::Screen screen = booted::write_screen(vt, (scratch.path() / "tc_sections.png").string());
  int green = 0; // the mark's ground
  for (const vtpeer::Shown& sh : vt.shown())
    if (sh.id == UI_OBJ_TC_SECTIONS_ON)
      for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 8; ++y) green += screen.pixel(sh.x + x, sh.y + y) == vtpeer::palette_colour(2);
  EXPECT_GT(green, 20) << "the mark drawn on the screen";
  section_key(kMainKey);
  ASSERT_EQ(controlling_bool, 1) << "the operator's main key starts spraying";
  EXPECT_EQ(spraying(), 0b111000u) << "the task controller's sections spray";
  // The task controller's rate: 300 l/ha (the operator's stored rate: 200).
  value(SPR_ELEMENT_BOOM, TC::kDdiSetpointRate, 3000000);
  ASSERT_FLOAT_EQ(set_value_l_ha_f, 300.0f);
  EXPECT_TRUE(vt.is_shown(UI_GRID_SECTION_CONTROL)) << "the task controller's mark";

  tc_->pause_status(true);
  sim::run_for(15000 * kMilli);
  EXPECT_EQ(PDAT_Controller[0].state, PDAT_DEVICE_NOT_CONNECTED) << "lost";
  EXPECT_EQ(controlling_bool, 0) << "spraying stopped with the session";
  EXPECT_EQ(spraying(), 0u) << "every section closed on the field";
  EXPECT_EQ(GPS_Sections_Selection, 0) << "section control withdrawn";
  EXPECT_EQ(External_Section_Selection, 0) << "the sections are no longer driven from outside";
  EXPECT_EQ(GPS_Sections_Selection_Request, 0);
  EXPECT_EQ(ActiveSectionsMask, 0b111000u) << "its last sections, the operator's now";
  // The loss is told on the terminal; acknowledged, the work mask shows the
  // machine without its task controller: no mark, the status "TC lost",
  // the operator's stored rate.
  EXPECT_EQ(vt.active_mask(), UI_MASK_ALARM_0) << vt_->describe();
  EXPECT_TRUE(vt.is_shown(UI_TXT_ALARM_97)) << "the task controller's loss";
  ASSERT_TRUE(vt_->press_key(UI_KEY_ACKNOWLEDGE));
  sim::run_for(1000 * kMilli);
  ASSERT_EQ(vt.active_mask(), UI_MASK_WORK) << vt_->describe();
  EXPECT_FALSE(vt.is_shown(UI_GRID_SECTION_CONTROL)) << "no task controller's mark";
  EXPECT_EQ(vt.text_of(UI_TXT_WORK_STATUS), "TC lost");
  EXPECT_FLOAT_EQ(set_value_l_ha_f, 200.0f) << "the operator's stored rate, not the lost controller's";
  marks(false, false, true, "the operator's again");

  // The operator's main key sprays them again, at the stored rate; the
  // section key opens the next section on the left.
  section_key(kMainKey);
  EXPECT_EQ(controlling_bool, 1);
  EXPECT_EQ(spraying(), 0b111000u) << "the operator sprays the sections shown";
  sim::run_for(20 * kSecond); // the regulation settles
  const Window w = take();
  sim::run_for(15 * kSecond);
  EXPECT_NEAR(rate_since(w), 200.0, 10.0) << "the plant applies the stored rate";
  section_key(kLeftOn);
  EXPECT_EQ(ActiveSectionsMask, 0b111100u);
  EXPECT_EQ(spraying(), 0b111100u);
}

// The actual rate the sprayer reports (DDI 2 on the boom, asked every
// 100 ms) is the rate the plant applies at every sample, also in the
// samples right after the sections change (half the boom closes and
// opens, then one section): the flow measured right after a change still
// belongs to the former width.
TEST_F(TcCoupling, TheReportedRateIsTrueAtEverySampleAcrossSectionChanges) {
  text_ = loop_machine();
  test::TaskControllerSetup setup;
  setup.speed_m_s = 0.01; // the first prescription zone: 200 l/ha
  connect(setup);
  ASSERT_FALSE(HasFatalFailure());
  attach_plant();
  value(SPR_ELEMENT_BOOM, TC::kDdiCondensedSetpoint1, int32_t(0xFFFFF555u));
  in_task([] {
    sections_perm_off = FoldConditionSectionsMask = 0x3F;
    force_Spraying_On_event = 1;
    SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
  });
  sim::run_for(20000 * kMilli); // settled
  ASSERT_EQ(controlling_bool, 1);
  tc_->send_process_data(TC::kCmdTimeInterval, SPR_ELEMENT_BOOM, TC::kDdiActualRate, 100);
  sim::run_for(1000 * kMilli);
  const uint32_t steps[] = {0xFFFFF540u, 0xFFFFF555u, 0xFFFFF554u, 0xFFFFF555u}; // 1-3 off, on, 1 off, on
  int samples = 0;
  for (uint32_t st : steps) {
    SCOPED_TRACE(st);
    tc_->send_process_data(TC::kCmdValue, SPR_ELEMENT_BOOM, TC::kDdiCondensedSetpoint1, int32_t(st));
    Window w = take();
    for (int i = 0; i < 40; ++i) {
      const size_t seen = tc_->client().reports.size();
      sim::run_for(100 * kMilli);
      const double plant_rate = rate_since(w); // the last 100 ms on the field
      w = take();
      for (size_t k = seen; k < tc_->client().reports.size(); ++k) {
        const auto& r = tc_->client().reports[k];
        if (r.ddi != TC::kDdiActualRate || r.element != SPR_ELEMENT_BOOM) continue;
        EXPECT_NEAR(r.value / 10000.0, plant_rate, 0.15 * plant_rate) << "at " << double(r.at) / 1e9 << " s";
        ++samples;
      }
    }
  }
  EXPECT_GE(samples, 150);
}

} // namespace
