// The simulated sprayer: the hydraulics alone (nozzle law, the balance of
// pump, nozzles and regulating valve, valve travel, what reaches the
// field), then attached to a powered board with its wiring from the
// checked-in machine (pins found from the function table, valve outputs
// timed at the pins, pulses per litre and per 100 m counted at the input
// pins, sensor signals at the analog pins, faults), and the same run
// twice giving the same log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "board/board_io_testctl.h"
#include "machine_description.h"
#include "mcu/gpio_model.h"
#include "plant_block.h"
#include "plant_boom.h"
#include "plant_host.h"
#include "plant_lent_inputs.h"
#include "plant_model.h"
#include "plant_scenario.h"
#include "plant_wiring.h"
#include "sim/sim.h"
#include "stm32f427.h"
#include "support/sprayer_machine.h"
#include "support/processes.h"
#include "support/test_board.h"
#include "plant_view.h"

namespace {

using plant::Drive;
using plant::Geometry;
using plant::MachineFaults;
using plant::Model;
using plant::Travel;

Geometry six_sections() {
  Geometry g;
  g.sections = 6;
  for (unsigned i = 0; i < 6; ++i) {
    g.nozzles[i] = 8;
    g.width_m[i] = 4.0;
  }
  return g;
}

Drive all_open(double valve_plus = 0) {
  Drive d;
  for (unsigned i = 0; i < 6; ++i) d.section[i] = 1.0;
  d.plus = valve_plus;
  return d;
}

Travel at(double kmh) {
  Travel t;
  t.speed_kmh = kmh;
  t.pto_rpm = 540;
  return t;
}

TEST(PlantModel, NozzlesFollowTheSquareRootLawAndThePumpBalancesNozzlesAndValve) {
  machine::PlantBlock p;
  Model m(p, six_sections());
  EXPECT_DOUBLE_EQ(m.nozzle_lpm(3.0), p.nozzle_rated_lpm) << "rated at 3 bar";
  EXPECT_NEAR(m.nozzle_lpm(12.0), 2.0 * p.nozzle_rated_lpm, 1e-12) << "four times the pressure, twice the flow";
  EXPECT_EQ(m.nozzle_lpm(0.0), 0.0);

  struct Case {
    unsigned open_sections;
    double valve; // position
  } cases[] = {{6, 0.5}, {6, 1.0}, {6, 0.0}, {3, 0.5}, {1, 1.0}};
  for (const Case& c : cases) {
    p.valve_start = c.valve;
    Model k(p, six_sections());
    Drive d;
    for (unsigned i = 0; i < c.open_sections; ++i) d.section[i] = 1.0;
    k.step(0.01, d, at(8), {});
    const plant::State& s = k.state();
    SCOPED_TRACE(testing::Message() << c.open_sections << " sections, valve " << c.valve);
    ASSERT_GT(s.pressure_bar, 0.0);
    EXPECT_NEAR(s.pump_lpm, s.boom_lpm + s.return_lpm, 1e-9) << "what the pump gives goes to the boom or the tank";
    EXPECT_NEAR(s.pump_lpm, p.pump_flow_lpm * (1.0 - s.pressure_bar / p.pump_max_pressure_bar), 1e-9) << "pump curve";
    for (unsigned i = 0; i < 6; ++i)
      EXPECT_NEAR(s.section_lpm[i], i < c.open_sections ? 8 * m.nozzle_lpm(s.pressure_bar) : 0.0, 1e-9);
    EXPECT_NEAR(s.return_lpm, (1.0 - c.valve) * p.bypass_lpm_at_1bar * std::sqrt(s.pressure_bar), 1e-9);
  }
}

// Multi-nozzle holders: a section's nozzles spray through the positions
// its holders open, each of its own rated flow; none open, nothing sprays,
// and the pump's balance sees the smaller opening.
TEST(PlantModel, HoldersSprayThroughTheirOpenPositions) {
  machine::PlantBlock p;
  p.valve_start = 1.0;
  Model m(p, six_sections());
  const double rated[plant::kHolderPositions] = {0.4, 0.8, 0.0, 0.0};
  m.fit_holders(rated);
  const uint8_t open[6] = {0x1, 0x2, 0x3, 0x0, 0x4, 0x3}; // position 2 holds no nozzle
  for (unsigned i = 0; i < 6; ++i) m.set_holder_positions(i, open[i]);
  Drive d;
  for (unsigned i = 0; i < 6; ++i) d.section[i] = 1.0;
  m.step(0.01, d, at(8), {});
  const plant::State& s = m.state();
  const double root = std::sqrt(s.pressure_bar / 3.0);
  const double per_nozzle[6] = {0.4, 0.8, 1.2, 0.0, 0.0, 1.2};
  for (unsigned i = 0; i < 6; ++i) EXPECT_NEAR(s.section_lpm[i], 8 * per_nozzle[i] * root, 1e-9) << "section " << i + 1;
  EXPECT_NEAR(s.pump_lpm, s.boom_lpm, 1e-9) << "valve closed: all to the boom";
  EXPECT_NEAR(s.section_lpm[2] / 8, m.nozzle_lpm(s.pressure_bar, 2), 1e-12);
  // Taken off again: every nozzle is the plant's one nozzle.
  const double none[plant::kHolderPositions] = {};
  m.fit_holders(none);
  m.step(0.01, d, at(8), {});
  for (unsigned i = 0; i < 6; ++i)
    EXPECT_NEAR(m.state().section_lpm[i], 8 * m.nozzle_lpm(m.state().pressure_bar), 1e-9);
}

TEST(PlantModel, TheEdgesOfTheBalance) {
  machine::PlantBlock p;
  p.valve_start = 1.0; // nothing back to the tank
  struct Case {
    const char* what;
    Drive drive;
    MachineFaults faults;
    double tank_l;
    double pressure, boom_bar, pump_lpm;
  };
  Drive closed; // every section closed
  Drive main_closed = all_open();
  main_closed.main_valve = 0.0;
  MachineFaults stopped;
  stopped.pump_stopped = true;
  MachineFaults all_blocked;
  all_blocked.sections_blocked = 0x3F;
  const Case cases[] = {
      {"nothing open: the pump's shut-off pressure",
       closed,
       {},
       2500,
       p.pump_max_pressure_bar,
       p.pump_max_pressure_bar,
       0},
      {"main valve closed: the delivery back to the tank through its return",
       main_closed,
       {},
       2500,
       plant::balance_pressure(p.pump_flow_lpm, p.pump_max_pressure_bar, p.bypass_lpm_at_1bar),
       0,
       p.pump_flow_lpm *
           (1.0 - plant::balance_pressure(p.pump_flow_lpm, p.pump_max_pressure_bar, p.bypass_lpm_at_1bar) /
                      p.pump_max_pressure_bar)},
      {"every section valve blocked", all_open(), all_blocked, 2500, p.pump_max_pressure_bar, p.pump_max_pressure_bar,
       0},
      {"pump stopped", all_open(), stopped, 2500, 0, 0, 0},
      {"tank empty", all_open(), {}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.tank_start_l = c.tank_l;
    Model m(p, six_sections());
    m.step(0.01, c.drive, at(8), c.faults);
    EXPECT_NEAR(m.state().pressure_bar, c.pressure, 1e-9);
    EXPECT_NEAR(m.state().boom_bar, c.boom_bar, 1e-9);
    EXPECT_NEAR(m.state().pump_lpm, c.pump_lpm, 1e-9);
    EXPECT_EQ(m.state().boom_lpm, 0.0);
    EXPECT_EQ(m.state().applied_l, 0.0);
    EXPECT_NEAR(m.state().return_lpm, m.state().pump_lpm, 1e-9) << "what the pump gives goes back to the tank";
  }
}

// Spraying ends with the regulating valve nearly shut (a high rate): the
// closed main valve sends the pump's delivery back to the tank, and the
// line stays far under a machine's maximum pressure (the README's machine:
// 8 bar; before, 9.8 bar against the regulating valve alone).
TEST(PlantModel, AClosedMainValveReturnsTheDeliveryWhereverTheRegulatingValveStands) {
  machine::PlantBlock p;
  p.pump_flow_lpm = 250;
  p.pump_max_pressure_bar = 20;
  p.bypass_lpm_at_1bar = 160;
  for (double valve : {0.0, 0.75, 1.0}) {
    SCOPED_TRACE(testing::Message() << "regulating valve at " << valve);
    p.valve_start = valve;
    Model m(p, six_sections());
    Drive d; // every section closed
    d.main_valve = 0.0;
    m.step(0.01, d, at(8), {});
    EXPECT_LT(m.state().pressure_bar, 2.5);
    EXPECT_EQ(m.state().boom_bar, 0.0);
    EXPECT_NEAR(m.state().return_lpm, m.state().pump_lpm, 1e-9);
  }
}

// Section valves with calibrated returns: a closed section (its valve
// shut, half run, blocked) sends its nozzles' flow back to the tank, so
// the line keeps the pressure it had with every section open and the open
// sections spray as before; two-way valves hold the flow back and the
// pressure rises. Behind a closed main valve nothing reaches the returns.
TEST(PlantModel, ThreeWaySectionValvesReturnAClosedSectionsFlowAndKeepThePressure) {
  machine::PlantBlock p;
  p.valve_start = 0.8;
  Geometry g = six_sections();
  g.nozzles[2] = 16; // an uneven section
  g.motor_valve[5] = true;
  Drive all = all_open();
  all.section[5] = 0.0; // the motor valve stands where it is: open from the start below
  MachineFaults none;
  const struct {
    bool returns;
    bool blocked; // section 4's valve blocked
  } cases[] = {{true, false}, {true, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.returns ? "three-way" : "two-way") << (c.blocked ? ", blocked" : ""));
    p.section_returns = c.returns;
    Model m(p, g);
    Drive open = all;
    open.section[5] = 1.0; // run the motor valve fully open
    m.step(p.section_valve_travel_s, open, at(8), none);
    m.step(0.01, all, at(8), none);
    const double before = m.state().pressure_bar;
    EXPECT_EQ(m.state().section_return_lpm, 0.0) << "every section open";
    // Sections 1 and 3 shut, section 6's motor valve half run shut (and
    // section 4 blocked).
    Drive d = all;
    d.section[0] = d.section[2] = 0.0;
    d.section_off[5] = 1.0;
    MachineFaults f;
    if (c.blocked) f.sections_blocked = 1u << 3;
    m.step(p.section_valve_travel_s / 2, d, at(8), f);
    d.section_off[5] = 0.0;
    m.step(0.01, d, at(8), f);
    const plant::State& s = m.state();
    ASSERT_NEAR(s.section_valve[5], 0.5, 1e-9);
    EXPECT_NEAR(s.pump_lpm, s.boom_lpm + s.return_lpm, 1e-9);
    if (!c.returns) {
      EXPECT_GT(s.pressure_bar, before + 1.0) << "a two-way valve holds its section's flow back";
      EXPECT_EQ(s.section_return_lpm, 0.0);
      continue;
    }
    EXPECT_NEAR(s.pressure_bar, before, 1e-9) << "the returns keep the line's pressure";
    const double nozzle = m.nozzle_lpm(s.pressure_bar);
    const double closed = 8 + 16 + (c.blocked ? 8 : 0) + 0.5 * 8; // nozzles whose flow returns
    EXPECT_NEAR(s.section_return_lpm, closed * nozzle, 1e-9);
    EXPECT_NEAR(s.boom_lpm + s.section_return_lpm, (8 * 5 + 16) * nozzle, 1e-9) << "the same flow as all open";
    EXPECT_NEAR(s.section_lpm[1], 8 * nozzle, 1e-9);
    EXPECT_NEAR(s.section_lpm[5], 4 * nozzle, 1e-9);
    // The main valve closed: the returns get nothing.
    d.main_valve = 0.0;
    m.step(0.01, d, at(8), f);
    EXPECT_EQ(m.state().section_return_lpm, 0.0);
    EXPECT_NEAR(m.state().return_lpm, m.state().pump_lpm, 1e-9);
  }
}

TEST(PlantModel, ThePumpTurnsWithThePtoOrWithItsPwm) {
  const struct {
    bool on_pwm;
    double output, pto_rpm, share;
  } cases[] = {
      {false, 1.0, 540, 1.0}, {false, 1.0, 270, 0.5}, {false, 0.0, 540, 0.0}, // the output is the clutch
      {true, 0.4, 0, 0.4},    {true, 0.4, 540, 0.4},                          // PWM: the PTO plays no part
  };
  for (const auto& c : cases) {
    machine::PlantBlock p;
    p.pump_on_pwm = c.on_pwm;
    Model m(p, six_sections());
    Drive d = all_open();
    d.pump = c.output;
    Travel t = at(8);
    t.pto_rpm = c.pto_rpm;
    m.step(0.01, d, t, {});
    EXPECT_NEAR(m.state().pump_share, c.share, 1e-12) << (c.on_pwm ? "pwm " : "pto ") << c.output << " " << c.pto_rpm;
    EXPECT_NEAR(m.state().pump_lpm, m.state().boom_lpm + m.state().return_lpm, 1e-9);
  }
}

TEST(PlantModel, TheRegulatingValveTravelsInItsTravelTime) {
  machine::PlantBlock p;
  p.valve_start = 0.0;
  p.valve_travel_s = 7.0;
  Model m(p, six_sections());
  double last_pressure = -1;
  for (int i = 0; i < 350; ++i) { // plus for 3.5 s: half the travel
    m.step(0.01, all_open(1.0), at(8), {});
    EXPECT_GT(m.state().pressure_bar, last_pressure) << "towards the boom the pressure rises";
    last_pressure = m.state().pressure_bar;
  }
  EXPECT_NEAR(m.state().valve_position, 0.5, 1e-9);
  for (int i = 0; i < 100; ++i) m.step(0.01, all_open(0.5), at(8), {}); // PWM half on: 1 s counts as 0.5 s
  EXPECT_NEAR(m.state().valve_position, 0.5 + 0.5 / 7.0, 1e-9);
  for (int i = 0; i < 1000; ++i) m.step(0.01, all_open(1.0), at(8), {});
  EXPECT_DOUBLE_EQ(m.state().valve_position, 1.0) << "stops at the end";
  Drive both = all_open(1.0);
  both.minus = 1.0;
  m.step(1.0, both, at(8), {});
  EXPECT_DOUBLE_EQ(m.state().valve_position, 1.0) << "plus and minus together hold it";
  Drive minus = all_open();
  minus.minus = 1.0;
  MachineFaults blocked;
  blocked.valve_blocked = true;
  m.step(2.0, minus, at(8), blocked);
  EXPECT_DOUBLE_EQ(m.state().valve_position, 1.0) << "a blocked valve does not move";
  m.step(7.0, minus, at(8), {});
  EXPECT_DOUBLE_EQ(m.state().valve_position, 0.0);
}

TEST(PlantModel, WhatReachesTheFieldPerSection) {
  machine::PlantBlock p;
  Model m(p, six_sections());
  Drive d = all_open();
  d.section[5] = 0.0; // section 6 closed
  MachineFaults f;
  f.sections_blocked = 1u << 4; // section 5's valve stuck closed
  double litres = 0, metres = 0;
  for (int i = 0; i < 1000; ++i) { // 10 s at 7.2 km/h = 20 m
    m.step(0.01, d, at(7.2), f);
    litres += m.state().section_lpm[0] / 60.0 * 0.01;
  }
  metres = m.state().distance_m;
  const plant::State& s = m.state();
  EXPECT_NEAR(metres, 20.0, 1e-9);
  EXPECT_NEAR(s.section_l[0], litres, 1e-9);
  for (unsigned i = 0; i < 4; ++i) EXPECT_NEAR(s.section_m2[i], 4.0 * 20.0, 1e-9) << "section " << i + 1;
  EXPECT_EQ(s.section_l[4], 0.0) << "blocked";
  EXPECT_EQ(s.section_m2[4], 0.0);
  EXPECT_EQ(s.section_l[5], 0.0) << "closed";
  EXPECT_NEAR(s.area_m2, 4 * 80.0, 1e-9);
  EXPECT_NEAR(s.applied_l, s.section_l[0] + s.section_l[1] + s.section_l[2] + s.section_l[3], 1e-9);
  EXPECT_NEAR(s.tank_l, p.tank_start_l - s.applied_l, 1e-9) << "what returns through the valve stays in the tank";
}

// ---- on the board's pins, wired from the checked-in machine

std::string sprayer_text() { return test::sprayer_alone_text(); }

// Rising edges at a pin, counted by a pin listener of the test.
struct EdgeCounter {
  static inline unsigned port = 0, pin = 0;
  static inline uint64_t rises = 0;
  static inline int level = 0;
  static void listen(unsigned po, unsigned pi, int l) {
    if (po != port || pi != pin) return;
    if (l == 1 && level == 0) ++rises;
    level = l;
  }
};

class PlantPins : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(machine::parse(sprayer_text(), machine_, &error)) << error;
    ASSERT_TRUE(machine::parse_plant_block(sprayer_text(), block_, &error)) << error;
    board_ = std::make_unique<test::KernelBoard>([] {});
    board_->run_ms(1);
    mcu::gpio_add_listener(EdgeCounter::listen);
  }
  void TearDown() override {
    plant::detach();
    board_.reset();
  }
  void attach(plant::Scenario sc = {}, const std::string& log = "") {
    plant::Options o;
    o.log_path = log;
    std::string error;
    ASSERT_TRUE(plant::attach(machine::plant_view(machine_), block_, std::move(sc), o, &error)) << error;
  }
  // Drives an output pin as the firmware's driver does.
  static void out(const plant::Pin& p, int level) {
    ASSERT_TRUE(p.wired());
    GPIO_TypeDef* g = GPIO_PORT(p.port);
    g->MODER = (g->MODER & ~(3u << (2 * p.pin))) | (1u << (2 * p.pin));
    g->BSRR = level ? (1u << p.pin) : (1u << (p.pin + 16));
  }
  void spraying() {
    const plant::Wiring& w = plant::wiring();
    out(w.pump, 1);
    out(w.main_valve, 1);
    for (unsigned i = 0; i < w.geometry.sections; ++i) out(w.section[i], 1);
  }
  uint64_t count_rises(const plant::Pin& p, uint64_t ms) {
    EdgeCounter::port = p.port;
    EdgeCounter::pin = p.pin;
    EdgeCounter::level = mcu::gpio_pin_level(p.port, p.pin);
    EdgeCounter::rises = 0;
    board_->run_ms(ms);
    return EdgeCounter::rises;
  }
  _diag machine_{};
  machine::PlantBlock block_;
  std::unique_ptr<test::KernelBoard> board_;
};

TEST_F(PlantPins, EachPartIsWiredToThePinOfItsFunctionInTheTable) {
  attach();
  const plant::Wiring& w = plant::wiring();
  // The checked-in machine: outputs 16, 23, 30, 29, 3, 40 and inputs 10, 11, 4.
  struct Case {
    const plant::Pin& pin;
    const char* name;
    uint8_t channel;
  } cases[] = {{w.pump, "G6", 16},      {w.main_valve, "H7", 23}, {w.plus, "C8", 30},
               {w.minus, "H4", 29},     {w.section[0], "D12", 3}, {w.section[5], "B9", 40},
               {w.flowmeter, "B0", 10}, {w.wheel, "B1", 11},      {w.pressure, "F6", 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(plant::pin_name(c.pin), c.name) << "channel " << int(c.channel);
    EXPECT_EQ(c.pin.channel, c.channel);
  }
  EXPECT_EQ(w.pressure.signal, plant::Signal::Voltage10);
  EXPECT_FALSE(w.backflow.wired());
  EXPECT_FALSE(w.tank_level.wired());
  EXPECT_EQ(w.geometry.sections, 6u);
  // Widths and nozzles by the sections' spraying units (1, 1, 2, 2, 1, 1 of 8).
  EXPECT_EQ(w.geometry.nozzles[0], 6u);
  EXPECT_DOUBLE_EQ(w.geometry.width_m[0], 3.0);
  EXPECT_EQ(w.geometry.nozzles[2], 12u);
  EXPECT_DOUBLE_EQ(w.geometry.width_m[2], 6.0);
  EXPECT_TRUE(w.notes.empty());

  // The plant follows the table: the section moved to another channel, a
  // 4-20 mA pressure sensor, a section on an I/O module and a half-bridge pin.
  machine_.FctTable[4].PortDef1 = 8; // SECTION_1_ON on output 8 (B8 high side)
  machine_.FctTable[12].PortDef1 = uint16_t(PORT_TYPE_ANA_UNI_IN | PORT_AI_4_20MA | 4);
  machine_.FctTable[5].PortDef1 = uint16_t(5 | 1u << PORT_LOCATION_SHIFT); // SECTION_2_ON on the module
  machine_.FctTable[6].PortDef1 = 1;                                       // SECTION_3_ON on a half-bridge pin
  ASSERT_EQ(machine_.FctTable[12].FctId & 0x7FF, plant::FN_WATER_PRESSURE);
  const plant::Wiring moved = plant::wire(machine::plant_view(machine_));
  EXPECT_EQ(plant::pin_name(moved.section[0]), "A9");
  EXPECT_EQ(moved.pressure.signal, plant::Signal::Current);
  EXPECT_EQ(plant::pin_name(moved.section[1]), "member 1 out 5") << "wired through the module's reports";
  EXPECT_FALSE(moved.section[2].wired());
  EXPECT_EQ(moved.notes.size(), 1u);
}

TEST_F(PlantPins, AnOutputOnAMemberFollowsTheMembersReports) {
  machine_.FctTable[5].PortDef1 = uint16_t(8 | 1u << PORT_LOCATION_SHIFT); // SECTION_2_ON on module 1, output 8
  // In the module's own image (of this board here) the output is its own
  // channel 8's pin.
  const std::vector<plant::Pin> lent = plant::member_outputs(machine::plant_view(machine_), 1);
  ASSERT_EQ(lent.size(), 1u);
  EXPECT_EQ(lent[0].channel, 8u);
  EXPECT_EQ(lent[0].location, 0u);
  EXPECT_EQ(plant::pin_name(lent[0]), "A9");
  EXPECT_TRUE(plant::member_outputs(machine::plant_view(machine_), 3).empty());

  const sim::Nanos t0 = sim::now();
  attach();
  out(plant::wiring().main_valve, 1);
  sim::schedule_at(t0 + 10 * sim::kMilli, [] { plant::member_output(1, 8, 1); });
  sim::schedule_at(t0 + 25 * sim::kMilli, [] { plant::member_output(1, 8, 0); });
  sim::schedule_at(t0 + 33 * sim::kMilli, [] {
    plant::member_output(3, 8, 1); // another member's output 8, and module 1's output 9: not this valve
    plant::member_output(1, 9, 1);
  });
  board_->run_ms(22);
  EXPECT_DOUBLE_EQ(plant::model().state().section_open[1], 1.0) << "opened on the report";
  board_->run_ms(10);
  EXPECT_DOUBLE_EQ(plant::model().state().section_open[1], 0.5) << "closed halfway through the step";
  board_->run_ms(10);
  EXPECT_DOUBLE_EQ(plant::model().state().section_open[1], 0.0);
}

TEST_F(PlantPins, ValveOutputsAreTimedAtThePins) {
  attach();
  const plant::Wiring& w = plant::wiring();
  const double start = plant::model().state().valve_position;
  out(w.plus, 1);
  board_->run_ms(1750); // a quarter of the 7 s travel
  out(w.plus, 0);
  board_->run_ms(20);
  EXPECT_NEAR(plant::model().state().valve_position, start + 0.25, 1e-6);
  out(w.minus, 1);
  board_->run_ms(3); // 3 ms inside one step
  out(w.minus, 0);
  board_->run_ms(20);
  EXPECT_NEAR(plant::model().state().valve_position, start + 0.25 - 0.003 / 7.0, 1e-6) << "timed to the pin's edges";
}

TEST_F(PlantPins, APwmOutputCountsByItsDuty) {
  attach();
  spraying();
  // Section 1's pin (PD12) given to TIM4 channel 1 in PWM mode 1 at 25 %, then 75 % inverted.
  GPIO_TypeDef* d = GPIO_PORT(3);
  d->MODER = (d->MODER & ~(3u << 24)) | (2u << 24);
  d->AFR[1] = (d->AFR[1] & ~(0xFu << 16)) | (2u << 16);
  TIM4->PSC = 0;
  TIM4->ARR = 999;
  TIM4->CCR[0] = 250;
  TIM4->CCMR1 = TIM_OCM_PWM1 << TIM_CCMR_OCM_Pos;
  TIM4->CCER = TIM_CCER_CCE(0);
  TIM4->EGR = 1; // load the preloaded values
  TIM4->CR1 = TIM_CR1_CEN;
  board_->run_ms(30);
  EXPECT_NEAR(plant::model().state().section_open[0], 0.25, 1e-9);
  EXPECT_EQ(plant::model().state().section_open[1], 1.0);
  TIM4->CCER = TIM_CCER_CCE(0) | TIM_CCER_CCP(0);
  board_->run_ms(30);
  EXPECT_NEAR(plant::model().state().section_open[0], 0.75, 1e-9) << "inverted polarity";
}

// The flowmeter and the pressure sensor on module 1 (inputs 10 and 4): the
// plant sends their levels; the module's image (here the same board, as in
// a hub run one millisecond later) drives them on its own pins.
TEST_F(PlantPins, ASensorOnAMemberIsDrivenThroughTheMembersImage) {
  machine_.FctTable[12].PortDef1 = uint16_t(machine_.FctTable[12].PortDef1 | 1u << PORT_LOCATION_SHIFT); // pressure
  machine_.FctTable[13].PortDef1 = uint16_t(machine_.FctTable[13].PortDef1 | 1u << PORT_LOCATION_SHIFT); // flowmeter
  const std::vector<plant::Pin> lent = plant::member_inputs(machine::plant_view(machine_), 1);
  ASSERT_EQ(lent.size(), 2u);
  EXPECT_EQ(plant::pin_name(lent[0]), "B0") << "the module's own pin of input 10";
  EXPECT_EQ(lent[0].signal, plant::Signal::Frequency);
  EXPECT_EQ(lent[1].signal, plant::Signal::Voltage10);
  EXPECT_TRUE(plant::member_inputs(machine::plant_view(machine_), 3).empty());
  plant::lend_inputs(lent);

  std::vector<std::pair<plant::Signal, double>> sent;
  plant::Options o;
  o.member_input = [&sent](uint8_t location, uint8_t channel, plant::Signal signal, double value) {
    EXPECT_EQ(location, 1u);
    sent.push_back({signal, value});
    sim::schedule_at(sim::now() + sim::kMilli, [channel, value] { plant::lent_input_level(channel, value); });
  };
  std::string error;
  ASSERT_TRUE(plant::attach(machine::plant_view(machine_), block_, {}, o, &error)) << error;
  const plant::Wiring& w = plant::wiring();
  EXPECT_EQ(plant::pin_name(w.flowmeter), "member 1 in 10");
  spraying();
  board_->run_ms(500);
  const double before = plant::model().state().applied_l;
  const uint64_t pulses = count_rises(lent[0], 10000);
  const double litres = plant::model().state().applied_l - before;
  ASSERT_GT(litres, 5.0);
  EXPECT_NEAR(double(pulses), litres * w.flow_pulses_per_litre, 2.0) << "pulses per litre hold on the module's pin";
  EXPECT_NEAR(board::pin_input_mv(lent[1].port, lent[1].pin),
              plant::model().state().boom_bar / block_.pressure_sensor_max_bar * 10000.0 * plant::kDivider10V, 5.0);
  ASSERT_FALSE(sent.empty());
  // A broken flowmeter sends 0 Hz: no pulses on the module's pin.
  plant::set_fault(plant::Fault::Flowmeter, true);
  board_->run_ms(20);
  EXPECT_EQ(count_rises(lent[0], 500), 0u);
}

// A boom part on module 1 (the left row-spacing part: its cylinder on
// outputs 15 and 16, its position sensor on input 18): the module's image
// finds them among its own pins, the plant moves the part while the
// module reports the cylinder's output on and sends the sensor's level.
TEST_F(PlantPins, TheBoomsCylindersAndSensorsOnAMemberAreWiredThroughTheMember) {
  std::string error;
  ASSERT_TRUE(machine::parse(sprayer_text() + "function 0x05A BOOM_LEFT_OUT port1=out:15@1\n"
                                              "function 0x05B BOOM_LEFT_IN port1=out:16@1\n"
                                              "function 0x2A4 BOOM_SPACING_LEFT_ARM port1=analog:18:0-10V@1\n",
                             machine_, &error))
      << error;
  std::vector<uint8_t> outputs;
  for (const plant::Pin& p : plant::member_outputs(machine::plant_view(machine_), 1)) outputs.push_back(p.channel);
  EXPECT_EQ(outputs, (std::vector<uint8_t>{15, 16})) << "the module's own channels of the cylinder";
  const std::vector<plant::Pin> inputs = plant::member_inputs(machine::plant_view(machine_), 1);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].channel, 18u);
  EXPECT_EQ(inputs[0].signal, plant::Signal::Voltage10);

  std::map<uint8_t, double> sent;
  plant::Options o;
  o.member_input = [&sent](uint8_t location, uint8_t channel, plant::Signal, double value) {
    EXPECT_EQ(location, 1u);
    sent[channel] = value;
  };
  ASSERT_TRUE(plant::attach(machine::plant_view(machine_), block_, {}, o, &error)) << error;
  ASSERT_NE(plant::boom_model(), nullptr);
  board_->run_ms(20);
  EXPECT_NEAR(sent[18], 1000.0 * plant::kDivider10V, 1.0) << "in: 10 % of the sensor's range";
  plant::member_output(1, 15, 1); // the module switched the cylinder out
  board_->run_ms(2000);
  plant::member_output(1, 15, 0);
  board_->run_ms(20);
  EXPECT_NEAR(plant::boom_model()->state().row[0], 0.1, 0.002) << "2 s of the 20 s stroke";
  EXPECT_NEAR(sent[18], 1800.0 * plant::kDivider10V, 2.0) << "the part's position sent to the module";
}

// The boom's and the fans' sensors lie as the others do (gain, offset,
// stuck; a switch sticks), in the signal at their pins, and a fan slows
// down: the left arm's angle sensor (0-10 V, 20 % unfolded .. 80 %
// folded), its fold segment's switch (closed past half its fold) and the
// fan's speed sensor (2 pulses a revolution).
TEST_F(PlantPins, TheBoomsAndTheFansSensorsLieAndAFanSlowsDown) {
  std::string error;
  ASSERT_TRUE(machine::parse(sprayer_text() + "function 0x037 FLAP_IN_INNER_LEFT port1=out:8\n"
                                              "function 0x297 LEFT_ARM_ANGLE port1=analog:6:0-10V\n"
                                              "function 0x2C0 LEFT_SEGMENT_FOLDED port1=in:5\n"
                                              "function 0x108 FAN port1=out:15\n"
                                              "function 0x207 FAN_SPEED port1=freq:2 param=4\n"
                                              "impulse_pro_umdrehung_geblaese_w = 2\n",
                             machine_, &error))
      << error;
  machine_.BoomSegment_Cond_Fn.Left_Right_arm[0].Left_Seg_In = 0x2C0;
  machine_.BoomSegment_Cond_Fn.Left_Right_arm[0].Right_Seg_In = 0x298; // an angle: no switch
  block_.fans = 1;
  attach();
  const plant::BoomWiring& b = plant::boom_wiring();
  ASSERT_TRUE(b.angle[0].wired());
  ASSERT_TRUE(b.fold_switch[0].wired());
  EXPECT_FALSE(b.fold_switch[1].wired());
  const auto angle_mv = [&] { return plant::analog_signal(b.angle[0]); };
  const auto switch_closed = [&] {
    return (mcu::gpio_pin_level(b.fold_switch[0].port, b.fold_switch[0].pin) == 1) == b.fold_switch[0].high_on;
  };
  out(b.fold_in[0], 1); // the left arm folds: 3 s of its 12 s stroke
  board_->run_ms(3000);
  const double fold = plant::boom_model()->state().fold[0];
  ASSERT_NEAR(fold, 0.25, 0.01);
  EXPECT_NEAR(angle_mv(), 10000.0 * (0.2 + 0.6 * fold), 10.0);
  EXPECT_FALSE(switch_closed());
  plant::set_lie(plant::LyingPart::AngleLeft, plant::Lie{1.0, 0.0, true});
  plant::set_lie(plant::LyingPart::FoldSwitchLeft, plant::Lie{1.0, 0.0, true});
  board_->run_ms(20);
  const double held = angle_mv();
  board_->run_ms(4000); // folded past half its stroke
  ASSERT_GT(plant::boom_model()->state().fold[0], 0.55);
  EXPECT_EQ(angle_mv(), held) << "stuck";
  EXPECT_FALSE(switch_closed()) << "stuck open";
  plant::set_lie(plant::LyingPart::FoldSwitchLeft, plant::Lie{});
  plant::set_lie(plant::LyingPart::AngleLeft, plant::Lie{1.0, 1.0, false}); // reads folded and more
  board_->run_ms(20);
  EXPECT_TRUE(switch_closed()) << "the truth again";
  EXPECT_NEAR(angle_mv(), 10000.0, 1.0) << "at the top of its range";
  out(b.fold_in[0], 0);

  // The fan at full drive, then at 30 % of its speed, then its sensor reading half of that.
  out(plant::wiring().fan_power, 1);
  board_->run_ms(15000);
  EXPECT_NEAR(double(count_rises(plant::wiring().fan_speed, 1000)), 3000.0 / 60.0 * 2.0, 2.0);
  plant::set_fan_share(1, 0.3);
  board_->run_ms(15000);
  EXPECT_NEAR(plant::rotation().state().fan_rpm[0], 900.0, 5.0);
  EXPECT_NEAR(double(count_rises(plant::wiring().fan_speed, 1000)), 900.0 / 60.0 * 2.0, 2.0);
  plant::set_lie(plant::LyingPart::FanSpeed, plant::Lie{0.5, 0.0, false});
  board_->run_ms(100);
  EXPECT_NEAR(double(count_rises(plant::wiring().fan_speed, 1000)), 450.0 / 60.0 * 2.0, 2.0);
  EXPECT_NEAR(plant::rotation().state().fan_rpm[0], 900.0, 5.0) << "the truth stays";
}

TEST_F(PlantPins, PulsesPerLitreAndPer100MetresAtTheInputPins) {
  plant::Scenario sc;
  sc.speed(0, 10.8); // 3 m/s
  attach(sc);
  const plant::Wiring& w = plant::wiring();
  spraying();
  board_->run_ms(500);
  // 3 m/s at 1200 pulses per 100 m: 36 Hz.
  EXPECT_NEAR(double(count_rises(w.wheel, 10000)), 360.0, 1.0);
  // The flowmeter: pulses per litre of what went through it.
  const double before = plant::model().state().applied_l;
  const uint64_t pulses = count_rises(w.flowmeter, 10000);
  const double litres = plant::model().state().applied_l - before;
  ASSERT_GT(litres, 5.0);
  EXPECT_NEAR(double(pulses), litres * w.flow_pulses_per_litre, 2.0);
  EXPECT_EQ(plant::pulses_sent(w.flowmeter) >= pulses, true);

  // Broken sensors give no pulses; back again, they do.
  plant::set_fault(plant::Fault::WheelSensor, true);
  plant::set_fault(plant::Fault::Flowmeter, true);
  board_->run_ms(100);
  EXPECT_EQ(count_rises(w.wheel, 1000), 0u);
  EXPECT_EQ(count_rises(w.flowmeter, 1000), 0u);
  plant::set_fault(plant::Fault::WheelSensor, false);
  EXPECT_NEAR(double(count_rises(w.wheel, 1000)), 36.0, 1.0);
  // Lying sensors: the flowmeter reads half its litres, the wheel sensor
  // 3.6 km/h more (4 m/s: 48 Hz); cleared, the truth again.
  plant::set_fault(plant::Fault::Flowmeter, false);
  plant::set_lie(plant::Fault::Flowmeter, plant::Lie{0.5, 0.0, false});
  plant::set_lie(plant::Fault::WheelSensor, plant::Lie{1.0, 3.6, false});
  board_->run_ms(100);
  const double half_before = plant::model().state().applied_l;
  const uint64_t half = count_rises(w.flowmeter, 5000);
  EXPECT_NEAR(double(half), 0.5 * (plant::model().state().applied_l - half_before) * w.flow_pulses_per_litre, 2.0);
  EXPECT_NEAR(double(count_rises(w.wheel, 1000)), 48.0, 1.0);
  plant::set_lie(plant::Fault::WheelSensor, plant::Lie{});
  board_->run_ms(100);
  EXPECT_NEAR(double(count_rises(w.wheel, 1000)), 36.0, 1.0);
}

// The return flowmeter sits in the return line of three-way section
// valves: it counts what a closed section sends back, and the flowmeter
// before the section valves counts that as well as what the nozzles spray.
TEST_F(PlantPins, TheOptionalReturnFlowmeterAndTankLevelSensor) {
  std::string error;
  ASSERT_TRUE(machine::parse(sprayer_text() + "function 0x20D BACKFLOW port1=freq:5\n"
                                              "function 0x278 TANK_GAUGE port1=analog:6:4-20mA\n",
                             machine_, &error))
      << error;
  block_.section_returns = true;
  attach();
  const plant::Wiring& w = plant::wiring();
  ASSERT_EQ(plant::pin_name(w.backflow), "A0");
  ASSERT_EQ(plant::pin_name(w.tank_level), "F8");
  spraying();
  out(w.section[0], 0);
  board_->run_ms(200);
  const plant::State& s = plant::model().state();
  ASSERT_GT(s.section_return_lpm, 3.0);
  ASSERT_GT(s.return_lpm, s.section_return_lpm) << "the regulating valve's return besides";
  // Steady: the valve does not move.
  const double litres_back = s.section_return_lpm / 60.0 * 5.0;
  EXPECT_NEAR(double(count_rises(w.backflow, 5000)), litres_back * block_.return_pulses_per_litre, 2.0);
  const double litres_through = (s.boom_lpm + s.section_return_lpm) / 60.0 * 5.0;
  EXPECT_NEAR(double(count_rises(w.flowmeter, 5000)), litres_through * w.flow_pulses_per_litre, 2.0);
  const double ma = 4.0 + 16.0 * s.tank_l / block_.tank_volume_l;
  EXPECT_NEAR(board::pin_input_mv(w.tank_level.port, w.tank_level.pin), ma * plant::kShuntOhm, 0.2);
  plant::set_fault(plant::Fault::TankLevelSensor, true);
  plant::set_fault(plant::Fault::ReturnFlowmeter, true);
  board_->run_ms(100);
  EXPECT_EQ(board::pin_input_mv(w.tank_level.port, w.tank_level.pin), 0.0);
  EXPECT_EQ(count_rises(w.backflow, 1000), 0u);
}

TEST_F(PlantPins, ThePressureSensorDrivesItsAnalogPin) {
  for (const bool current : {false, true}) {
    SCOPED_TRACE(current ? "4-20 mA" : "0-10 V");
    machine_.FctTable[12].PortDef1 = uint16_t(PORT_TYPE_ANA_UNI_IN | (current ? PORT_AI_4_20MA : PORT_AI_0_10V) | 4);
    attach();
    const plant::Wiring& w = plant::wiring();
    spraying();
    board_->run_ms(200);
    const double bar = plant::model().state().boom_bar, share = bar / block_.pressure_sensor_max_bar;
    ASSERT_GT(bar, 1.0);
    const double signal = current ? 4.0 + 16.0 * share : 10000.0 * share;
    EXPECT_NEAR(plant::analog_signal(w.pressure), signal, current ? 0.002 : 1.0);
    EXPECT_NEAR(board::pin_input_mv(w.pressure.port, w.pressure.pin),
                current ? signal * plant::kShuntOhm : signal * plant::kDivider10V, 1.0)
        << "what the converter sees at the pin";
    // A stuck sensor holds what it read while the line falls (the plus
    // output on no more, the minus output on: the valve opens the return).
    plant::set_lie(plant::Fault::PressureSensor, plant::Lie{1.0, 0.0, true});
    board_->run_ms(20);
    const double held = plant::analog_signal(w.pressure);
    out(w.minus, 1);
    board_->run_ms(1000);
    out(w.minus, 0);
    ASSERT_LT(plant::model().state().boom_bar, bar - 0.5);
    EXPECT_EQ(plant::analog_signal(w.pressure), held) << "stuck";
    plant::set_lie(plant::Fault::PressureSensor, plant::Lie{});
    plant::set_fault(plant::Fault::PressureSensor, true);
    board_->run_ms(20);
    EXPECT_EQ(plant::analog_signal(w.pressure), 0.0) << "a broken sensor: no signal";
    out(w.main_valve, 0);
    plant::set_fault(plant::Fault::PressureSensor, false);
    board_->run_ms(20);
    EXPECT_NEAR(plant::analog_signal(w.pressure), current ? 4.0 : 0.0, 1e-9) << "main valve closed: 0 bar at the boom";
  }
}

TEST_F(PlantPins, TheSameScenarioGivesTheSameLogAndTheSeedChangesTheNoise) {
  const test::ScratchDir scratch("plant_determinism");
  block_.pressure_noise_bar = 0.2;
  auto run = [&](uint32_t seed, const std::string& name) {
    block_.seed = seed;
    board_.reset(); // one board at a time
    board_ = std::make_unique<test::KernelBoard>([] {});
    plant::Scenario sc;
    sc.speed(0, 0).speed(2 * sim::kSecond, 9).fault(3 * sim::kSecond, plant::Fault::Pump);
    sc.hook(1 * sim::kSecond, [] { out(plant::wiring().plus, 1); });
    const std::string path = (scratch.path() / name).string();
    attach(sc, path);
    spraying();
    board_->run_ms(4000);
    plant::detach();
    return test::read_file(path);
  };
  const std::string a = run(7, "a.log"), b = run(7, "b.log"), c = run(8, "c.log");
  EXPECT_TRUE(a == b) << "the same seed gives the same log";
  EXPECT_TRUE(a != c) << "another seed, other noise on the pressure signal";
  // The log: a header and a line every 100 ms, every line with the header's columns.
  std::istringstream lines(a);
  std::string header, line;
  std::getline(lines, header);
  EXPECT_EQ(header.rfind("time_s,speed_kmh,", 0), 0u);
  const auto columns = [](const std::string& l) { return std::count(l.begin(), l.end(), ','); };
  int n = 0;
  double last_pump = -1;
  while (std::getline(lines, line)) {
    ++n;
    EXPECT_EQ(columns(line), columns(header)) << line;
    last_pump = std::stod(line.substr(line.find(',', line.find(',', line.find(',') + 1) + 1) + 1));
  }
  EXPECT_EQ(n, 40);
  EXPECT_EQ(last_pump, 0.0) << "the pump stopped by the fault";
}

// ---- the plant block and the scenario text

TEST(PlantText, ThePlantBlockIsReadApartFromTheSettingsRecord) {
  machine::PlantBlock b;
  std::string error;
  ASSERT_TRUE(machine::parse_plant_block("plant.tank_volume_l = 1000 # l\nplant.tank_start_l=800\n"
                                         "plant.pump_drive = pwm\nplant.seed = 42\nworking_width_f = 24.0\n"
                                         "plant.section_valves = three_way\nplant.pressure_sensor_line = pump\n",
                                         b, &error))
      << error;
  EXPECT_TRUE(b.section_returns);
  EXPECT_TRUE(b.pressure_sensor_on_pump_line);
  EXPECT_EQ(b.tank_volume_l, 1000.0);
  EXPECT_EQ(b.tank_start_l, 800.0);
  EXPECT_TRUE(b.pump_on_pwm);
  EXPECT_EQ(b.seed, 42u);
  EXPECT_EQ(b.valve_travel_s, 7.0) << "a default";
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"\nplant.tank_volumen = 3", "line 2: the plant has no setting tank_volumen"},
      {"plant.valve_travel_s = 0", "line 1: plant.valve_travel_s must lie in 0.1..600: 0"},
      {"plant.nozzle_rated_lpm = 1,2", "line 1: not a number: 1,2"},
      {"plant.pump_drive = belt", "line 1: plant.pump_drive is pto, pwm or hydraulic, not belt"},
      {"plant.section_valves = 3way", "line 1: plant.section_valves is two_way or three_way, not 3way"},
      {"plant.pressure_sensor_line = tank", "line 1: plant.pressure_sensor_line is boom or pump, not tank"},
      {"plant.seed = -1", "line 1: plant.seed must be a whole number 0..4294967295: -1"},
      {"plant.tank_volume_l = 100\nplant.tank_start_l = 200", "plant.tank_start_l is more than plant.tank_volume_l"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(machine::parse_plant_block(c.text, b, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  // The settings record is the same with or without the block.
  static _diag with, without;
  std::string text = sprayer_text(), stripped;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("plant.", 0) != 0) stripped += l + "\n";
  ASSERT_NE(text, stripped);
  ASSERT_TRUE(machine::parse(text, with, &error)) << error;
  ASSERT_TRUE(machine::parse(stripped, without, &error)) << error;
  EXPECT_EQ(std::memcmp(&with, &without, sizeof with), 0);
}

TEST(PlantText, ScenarioText) {
  plant::Scenario s;
  std::string error;
  ASSERT_TRUE(plant::parse_scenario("# a field\n0s speed 0\n10s speed 10 # km/h\n2s pto 500\n"
                                    "5s fault section_3\n6s clear pump\n",
                                    &s, &error))
      << error;
  EXPECT_DOUBLE_EQ(s.speed_at(5 * sim::kSecond), 5.0) << "linear between points";
  EXPECT_DOUBLE_EQ(s.speed_at(60 * sim::kSecond), 10.0);
  EXPECT_DOUBLE_EQ(s.pto_at(1 * sim::kSecond, 540), 540.0) << "before the first pto line";
  EXPECT_DOUBLE_EQ(s.pto_at(3 * sim::kSecond, 540), 500.0);
  ASSERT_EQ(s.faults.size(), 2u);
  EXPECT_EQ(s.faults[0].fault, plant::Fault::Section);
  EXPECT_EQ(s.faults[0].section, 3u);
  EXPECT_FALSE(s.faults[1].on);
  // A sensor's lie from its moment; `clear` of the sensor ends it too.
  ASSERT_TRUE(plant::parse_scenario("5s lie flowmeter gain 0.5\n6s lie pressure_sensor offset -1.5\n"
                                    "7s lie tank_level_sensor stuck\n8s clear flowmeter\n",
                                    &s, &error))
      << error;
  ASSERT_EQ(s.lies.size(), 4u);
  EXPECT_EQ(s.lies[0].sensor, plant::Fault::Flowmeter);
  EXPECT_DOUBLE_EQ(s.lies[0].lie.gain, 0.5);
  EXPECT_EQ(s.lies[1].sensor, plant::Fault::PressureSensor);
  EXPECT_DOUBLE_EQ(s.lies[1].lie.offset, -1.5);
  EXPECT_TRUE(s.lies[2].lie.stuck);
  EXPECT_EQ(s.lies[3].at, 8 * sim::kSecond);
  EXPECT_TRUE(s.lies[3].lie.truthful());
  // The tractor's two speed sensors lie and fail alike (the simulated
  // tractor reads them); the lie and the fault in force at a time.
  ASSERT_TRUE(plant::parse_scenario("5s lie tractor_ground_speed gain 1.2\n6s fault tractor_wheel_speed\n"
                                    "9s clear tractor_wheel_speed\n9s lie tractor_ground_speed stuck\n",
                                    &s, &error))
      << error;
  EXPECT_DOUBLE_EQ(plant::lie_at(s, plant::Fault::TractorGroundSpeed, 7 * sim::kSecond).gain, 1.2);
  EXPECT_TRUE(plant::lie_at(s, plant::Fault::TractorGroundSpeed, 9 * sim::kSecond).stuck);
  EXPECT_TRUE(plant::lie_at(s, plant::Fault::TractorWheelSpeed, 7 * sim::kSecond).truthful());
  EXPECT_FALSE(plant::broken_at(s, plant::Fault::TractorWheelSpeed, 5 * sim::kSecond));
  EXPECT_TRUE(plant::broken_at(s, plant::Fault::TractorWheelSpeed, 8 * sim::kSecond));
  EXPECT_FALSE(plant::broken_at(s, plant::Fault::TractorWheelSpeed, 9 * sim::kSecond));
  // The boom's and the fans' sensors lie alike, and a fan slows down.
  ASSERT_TRUE(plant::parse_scenario("5s lie angle_sensor_left stuck\n6s lie fan_speed_sensor gain 0.3\n"
                                    "7s lie fold_switch_right stuck\n8s clear angle_sensor_left\n9s fan 2 0.25\n",
                                    &s, &error))
      << error;
  ASSERT_EQ(s.part_lies.size(), 4u);
  EXPECT_EQ(s.part_lies[0].part, plant::LyingPart::AngleLeft);
  EXPECT_TRUE(s.part_lies[0].lie.stuck);
  EXPECT_EQ(s.part_lies[1].part, plant::LyingPart::FanSpeed);
  EXPECT_DOUBLE_EQ(s.part_lies[1].lie.gain, 0.3);
  EXPECT_EQ(s.part_lies[2].part, plant::LyingPart::FoldSwitchRight);
  EXPECT_TRUE(s.part_lies[3].lie.truthful());
  ASSERT_EQ(s.boom.changes.size(), 1u) << "clear angle_sensor_left ends its fault too";
  ASSERT_EQ(s.fan_shares.size(), 1u);
  EXPECT_EQ(s.fan_shares[0].fan, 2u);
  EXPECT_DOUBLE_EQ(s.fan_shares[0].share, 0.25);
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"5 speed -1", "line 1: speed needs a number 0..100 (km/h): '-1'"},
      {"\n5s speed", "line 2: speed needs a number 0..100 (km/h): ''"},
      {"5s fault nozzle", "line 1: no such fault: 'nozzle'"},
      {"5s fault section_19", "line 1: no such section: section_19 (section_1..section_18)"},
      {"5s brake now", "line 1: expected speed, pto, fault, clear, lie, ground_left, ground_middle, ground_right, "
                       "safety, row, wind, heading or fan, not 'brake'"},
      {"5s lie pump gain 2", "line 1: lie: no such sensor 'pump' (pressure_sensor, flowmeter, wheel_sensor, "
                             "return_flowmeter, tank_level_sensor, tractor_wheel_speed, tractor_ground_speed, "
                             "angle_sensor_left, angle_sensor_right, fold_switch_left, fold_switch_right, "
                             "fan_speed_sensor)"},
      {"5s lie fold_switch_left gain 2", "line 1: lie fold_switch_left: a switch only sticks (stuck), not 'gain 2'"},
      {"5s fan 3 0.5", "line 1: fan needs the fan (1 or 2) and the share of its speed it turns at (0..1): '3 0.5'"},
      {"5s fan 1 1.5", "line 1: fan needs the fan (1 or 2) and the share of its speed it turns at (0..1): '1 1.5'"},
      {"5s fault fold_switch_left", "line 1: no such fault: 'fold_switch_left'"},
      {"5s lie flowmeter gain -1", "line 1: lie flowmeter: expected gain G (0..100), offset O (in the sensor's "
                                   "quantity) or stuck, not 'gain -1'"},
      {"5s lie flowmeter stuck 2", "line 1: lie flowmeter: expected gain G (0..100), offset O (in the sensor's "
                                   "quantity) or stuck, not 'stuck 2'"},
      {"5s lie wheel_sensor offset 1 2", "line 1: unexpected '2'"},
      {"5s wind 3", "line 1: wind needs M_S@DEGREES, 0..100 m/s from 0..720 degrees off the heading: '3'"},
      {"5s wind 3@-90", "line 1: wind needs M_S@DEGREES, 0..100 m/s from 0..720 degrees off the heading: '3@-90'"},
      {"5s heading north", "line 1: heading needs 0..720 degrees or none: 'north'"},
      {"5s row count=3", "line 1: a row stands on the field from the start: give it at 0s"},
      {"0s row start=1 spacing=2", "line 1: row: give its count=N of plants"},
      {"0s row count=3 spacing=0",
       "line 1: row: 'spacing=0' is not one of start=M, plant=M, spacing=M (0.01..1000), count=N, missing=I,J,.., "
       "distance=CM (1..1000)"},
      {"0s row count=3 missing=1,x", "line 1: row: missing takes plant indices from 0, separated by commas: '1,x'"},
      {"0s row count=3 missing=3", "line 1: row: missing plant 3 beyond its 3 plants"},
      {"5s speed 4 5", "line 1: unexpected '5'"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(plant::parse_scenario(c.text, &s, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  // The weather: wind and heading linear between their points, the
  // heading past 360 back inside the circle, none from its line on.
  ASSERT_TRUE(plant::parse_scenario("0s wind 3@90\n10s wind 5@270\n0s heading 350\n10s heading 370\n"
                                    "20s heading none\n30s heading 90\n",
                                    &s, &error))
      << error;
  EXPECT_DOUBLE_EQ(s.wind_at(5 * sim::kSecond), 4.0);
  EXPECT_DOUBLE_EQ(s.wind_dir_at(5 * sim::kSecond), 180.0);
  EXPECT_DOUBLE_EQ(s.heading_at(5 * sim::kSecond), 0.0) << "through north";
  EXPECT_DOUBLE_EQ(s.heading_at(15 * sim::kSecond), 10.0) << "held up to the line without a heading";
  EXPECT_DOUBLE_EQ(s.heading_at(25 * sim::kSecond), -1.0);
  EXPECT_DOUBLE_EQ(s.heading_at(35 * sim::kSecond), 90.0);
  EXPECT_DOUBLE_EQ(plant::Scenario().heading_at(0), -1.0) << "no heading line: none";
  // Rows of plants with their gaps, in the order given.
  ASSERT_TRUE(plant::parse_scenario("0s row start=10 plant=1 spacing=2.5 count=4 missing=1,2 distance=80\n"
                                    "0s row count=2 # the defaults\n",
                                    &s, &error))
      << error;
  ASSERT_EQ(s.targets.rows.size(), 2u);
  const plant::TargetRow& r = s.targets.rows[0];
  EXPECT_DOUBLE_EQ(r.start_m, 10.0);
  EXPECT_DOUBLE_EQ(r.spacing_m, 2.5);
  EXPECT_DOUBLE_EQ(r.distance_cm, 80.0);
  EXPECT_EQ(r.missing, (std::vector<unsigned>{1, 2}));
  const auto canopies = s.targets.canopy(0);
  ASSERT_EQ(canopies.size(), 2u) << "plants 0 and 3";
  EXPECT_DOUBLE_EQ(canopies[1].first, 17.5);
  EXPECT_DOUBLE_EQ(s.targets.seen_cm(0, 12.0, 0.05), -1.0) << "a gap";
  EXPECT_DOUBLE_EQ(s.targets.seen_cm(0, 10.5, 0.05), 80.0);
  EXPECT_EQ(s.targets.rows[1].count, 2u);
  EXPECT_FALSE(plant::parse_scenario("-5s speed 3", &s, &error));
  EXPECT_EQ(error.rfind("line 1: '-5s' is not a duration", 0), 0u) << error;
}

} // namespace
