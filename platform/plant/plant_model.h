// The sprayer's hydraulics and travel as a pure model, without pins: a tank,
// a main pump (PTO- or PWM-driven), a motorised regulating valve that
// returns part of the pump's delivery to the tank, a main valve, sections
// of nozzles with their valves, and the distance and area the machine
// covers. One call of step() moves it on by a time step; the same inputs
// give the same states. The pin side is plant_host.h.
//
// Hydraulics (pressure p in bar, flows in l/min):
//   pump delivery     Qp = Qmax * s * (1 - p / pmax)      s: pump speed share 0..1
//   one nozzle        Qn = k * sqrt(p),  k = rated flow at 3 bar / sqrt(3)
//   regulating valve  Qr = (1 - position) * Kr * sqrt(p)  position 1: nothing back to the tank
//   balance           Qp = (N * k + (1 - position) * Kr + C * k) * sqrt(p)
// with N the open nozzles (sections open and the main valve open) and C
// the nozzles of the closed sections when the section valves are
// three-way valves with calibrated returns (plant.section_valves =
// three_way: a closed section's flow goes back to the tank through a
// return as wide as its nozzles, so closing it leaves the line's pressure
// as it was; 0 with two-way valves), solved for sqrt(p) in closed form.
// With multi-nozzle holders fitted, each nozzle of a section is a holder
// whose open positions (each of its own rated flow) add up to the
// nozzle's k; a section with no position open sprays nothing. Nothing
// open: the pump's shut-off pressure pmax. An empty tank: the pump delivers nothing. The filling line
// delivers plant.fill_lpm into the tank while its fill valve (and its
// filling pump) are open; a full tank takes no more. The rinsing tank
// gives plant.rinse_lpm of rinse water into the main tank while a rinsing
// valve (fresh water or exclusive rinsing) is open, until it is empty or
// the main tank full.
#pragma once

#include <cstdint>

#include "plant_block.h"

namespace plant {

constexpr unsigned kMaxSections = 18;

// The machine's geometry (from the settings record).
struct Geometry {
  unsigned sections = 0;
  unsigned nozzles[kMaxSections] = {}; // nozzles of each section
  double width_m[kMaxSections] = {};   // m, working width of each section
  bool motor_valve[kMaxSections] = {}; // a two-wire motor valve (opening and closing outputs)
  bool common_line = false;            // a common-line motor valve (opening and closing outputs)
};

// What the firmware drives during a step, each the share of the step the
// output was on (or its PWM duty), 0..1.
struct Drive {
  double pump = 1.0;                     // pump clutch or PWM (1 without a pump output)
  double main_valve = 1.0;               // 1 without a main valve
  double plus = 0.0;                     // regulating valve towards the boom
  double minus = 0.0;                    // regulating valve towards the tank
  double section[kMaxSections] = {};     // a section valve, or the opening output of a motor valve
  double section_off[kMaxSections] = {}; // the closing output of a motor valve
  double common_on = 0.0, common_off = 0.0;
  double fill = 0.0;        // the filling line's valve and pump together (0 without either)
  double rinse = 0.0;       // a rinsing valve (0 without one)
  double return_open = 1.0; // share of the regulating valve's return line left open (the pressure increase)
  // share of each section's nozzles its spraying units' valves (actuators) leave open (1 without any)
  double units_open[kMaxSections] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

// What the tractor and the field give.
struct Travel {
  double speed_kmh = 0.0; // km/h
  double pto_rpm = 0.0;   // 1/min
};

// Faults of the machine itself (sensor faults belong to the pins' side).
struct MachineFaults {
  bool pump_stopped = false;     // the pump does not turn (belt, clutch)
  bool valve_blocked = false;    // the regulating valve does not move
  uint32_t sections_blocked = 0; // bit n: section n+1's valve stays closed
};

struct State {
  double time_s = 0.0;
  double speed_kmh = 0.0, pto_rpm = 0.0;
  double pump_share = 0.0;                 // 0..1, the pump's speed against full speed
  double valve_position = 0;               // 0..1
  double pressure_bar = 0.0;               // bar in the line after the pump
  double boom_bar = 0.0;                   // bar at the nozzles (0 with the main valve closed)
  double pump_lpm = 0.0;                   // l/min delivered
  double boom_lpm = 0.0;                   // l/min the sections' nozzles spray
  double return_lpm = 0.0;                 // l/min back to the tank (regulating valve, main valve, section returns)
  double section_return_lpm = 0.0;         // l/min of it through the section valves' calibrated returns
  double tank_l = 0.0;                     // l
  double distance_m = 0.0;                 // m driven
  double area_m2 = 0.0;                    // m2 sprayed (every open section with flow)
  double applied_l = 0.0;                  // l sprayed
  double recycled_l = 0.0;                 // l the recycling panels returned to the tank
  double fill_lpm = 0.0;                   // l/min into the tank through the filling line
  double filled_l = 0.0;                   // l filled (what overflowed a full tank not counted)
  double rinse_l = 0.0;                    // l in the rinsing tank
  double rinse_lpm = 0.0;                  // l/min of rinse water into the main tank
  double rinsed_l = 0.0;                   // l of rinse water moved into the main tank
  double section_valve[kMaxSections] = {}; // 0 closed .. 1 open (a motor valve runs in section_valve_travel_s)
  double common_line_valve = 0.0;          // the common-line motor valve, 0 .. 1 (not in the hydraulics)
  double section_open[kMaxSections] = {};
  double section_lpm[kMaxSections] = {};
  double section_l[kMaxSections] = {};
  double section_m2[kMaxSections] = {};
  uint8_t holder_positions[kMaxSections] = {}; // the positions open on each section's holders (bit n: position n)
};

constexpr unsigned kHolderPositions = 4;

class Model {
public:
  Model(const machine::PlantBlock& p, const Geometry& g);
  void step(double dt_s, const Drive& d, const Travel& t, const MachineFaults& f);
  const State& state() const { return s_; }
  const Geometry& geometry() const { return g_; }
  const machine::PlantBlock& params() const { return p_; }
  // l/min of one nozzle at p bar (of section `section`'s open holder
  // positions when holders are fitted).
  double nozzle_lpm(double p_bar, unsigned section = 0) const;
  // Fits multi-nozzle holders with positions of these rated flows at 3 bar
  // (l/min; 0: no nozzle in that position); all 0 takes them off.
  void fit_holders(const double rated_lpm[kHolderPositions]);
  // The positions the holders of a section (0-based) open, as the
  // single-nozzle device switches them.
  void set_holder_positions(unsigned section, uint8_t positions);

private:
  machine::PlantBlock p_;
  Geometry g_;
  double k_; // l/min per sqrt(bar) of one nozzle
  double holder_k_[kHolderPositions] = {};
  bool holders_ = false;
  double section_k(unsigned section) const;
  State s_;
};

// Line pressure (bar) where a pump of `qmax_lpm` (at 0 bar, its speed
// share included) and shut-off pressure `pmax_bar` meets an opening of
// `c` l/min per sqrt(bar).
double balance_pressure(double qmax_lpm, double pmax_bar, double c);

} // namespace plant
