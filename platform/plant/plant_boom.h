// The sprayer's boom as a pure model, without pins, and its wiring from the
// machine's function table. Two arms (left, right) and the centre:
//
// - each arm folds (0 unfolded, working .. 1 folded) while its fold-in or
//   fold-out valve is open, at the valve's opening over
//   plant.boom_fold_travel_s, and stops on its end stops; an on/off valve
//   opens for the share of the step its output was on, a proportional one
//   (a current output) by its coil current: the output's duty times the
//   supply over plant.boom_coil_ohm, open from
//   plant.boom_valve_threshold_ma to fully open at plant.boom_valve_full_ma;
// - each arm's height cylinder raises or lowers it against the centre at
//   plant.boom_lift_speed_mps, the centre's lift the whole boom at
//   plant.boom_centre_speed_mps; the slope (-1 left end stop .. 1 right end
//   stop, over plant.boom_slope_travel_s) raises one arm tip and lowers the
//   other by up to plant.boom_slope_height_m;
// - a height sensor over each part reads its height above the ground under
//   it (the scenario's ground profile), 10 % of its range at 0 m to 90 % at
//   plant.boom_height_sensor_range_m; an arm's angle sensor reads 20 %
//   (unfolded) to 80 % (folded) of its range; the slope potentiometer 20 %
//   (left end stop), 50 % (level) and 80 % (right end stop);
// - each wing tilts down (0 level .. 1 down) over plant.boom_tilt_travel_s;
//   its tilted-down switch closes at 0.95;
// - the pendulum lock's bolt runs from locked (0) to unlocked (1) over
//   plant.boom_lock_travel_s; the lock switch closes below 0.05, the unlock
//   switch above 0.95;
// - the row-crop boom's two row-spacing parts (left, right) slide out
//   (0 in .. 1 out) over kRowTravelS while their out or in valve is open,
//   and the three scissor parts (left, middle, right) the same over kScissorTravelS; each part's
//   position sensor reads 10 % (in) to 90 % (out) of its range;
// - the row-crop boom's flaps (up to six, one on each face of a row) turn
//   from 0 to 1 over kFlapTravelS while their plus output is on and back
//   while their minus output is on; each flap's position sensor reads 10 %
//   (at 0) to 90 % (at 1) of its range;
// - the safety input is a switch the scenario sets;
// - an arm's fold segment switch (the input its fold segment's condition
//   names, when that is a switch) closes while the arm is folded past
//   kFoldSwitchAt of its stroke.
//
// The same inputs give the same states. The pin side is plant_host.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plant_block.h"
#include "plant_wiring.h"
#include "sim/clock.h"

namespace plant {

// Boom parts: 0 left, 1 middle (the centre), 2 right; arms and wings 0
// left, 1 right; row-spacing parts 0 left, 1 right; scissor parts 0 left,
// 1 middle, 2 right.
constexpr unsigned kBoomParts = 3, kArms = 2, kRowParts = 2, kScissorParts = 3, kFlaps = 6;
// Full strokes of the row-spacing and scissor cylinders (s).
constexpr double kRowTravelS = 20.0, kScissorTravelS = 20.0;
// A flap's full turn (s).
constexpr double kFlapTravelS = 4.0;
// The flaps' functions: flap f's plus output FN_FLAP_PLUS + 2f, its minus
// output FN_FLAP_PLUS + 2f + 1, its position input FN_FLAP_POSITION + f.
constexpr uint16_t FN_FLAP_PLUS = 350, FN_FLAP_POSITION = 665;

// Hardware functions of the boom (function numbers of the function table).
enum : uint16_t {
  FN_BOOM_UP_MIDDLE = 1,         // output: the centre's lift up
  FN_BOOM_DOWN_MIDDLE = 2,       // output: the centre's lift down
  FN_BOOM_LEFT_UP = 3,           // output: slope towards the left end stop
  FN_BOOM_RIGHT_UP = 4,          // output: slope towards the right end stop
  FN_TILT_RIGHT_UP = 12,         // outputs: the wings' tilt
  FN_TILT_RIGHT_DOWN = 13,       //
  FN_TILT_LEFT_UP = 14,          //
  FN_TILT_LEFT_DOWN = 15,        //
  FN_LOCK = 32,                  // output: the pendulum lock's bolt in
  FN_UNLOCK = 33,                // output: and out
  FN_BOOM_LEFT_OUT = 90,         // outputs: the row-spacing parts' cylinders
  FN_BOOM_LEFT_IN = 91,          //
  FN_BOOM_RIGHT_OUT = 92,        //
  FN_BOOM_RIGHT_IN = 93,         //
  FN_RP_LEFT_IN = 376,           // outputs: the scissor parts' cylinders
  FN_RP_LEFT_OUT = 377,          //
  FN_RP_RIGHT_IN = 378,          //
  FN_RP_RIGHT_OUT = 379,         //
  FN_RP_MIDDLE_IN = 382,         //
  FN_RP_MIDDLE_OUT = 383,        //
  FN_FLAP_IN_INNER = 53,         // output: both arms fold in (on/off)
  FN_FLAP_OUT_INNER = 54,        // output: both arms fold out (on/off)
  FN_FLAP_IN_INNER_LEFT = 55,    // outputs: an arm's fold valves, on/off or proportional
  FN_FLAP_OUT_INNER_LEFT = 56,   //
  FN_FLAP_IN_INNER_RIGHT = 57,   //
  FN_FLAP_OUT_INNER_RIGHT = 58,  //
  FN_BOOM_UP_LEFT = 265,         // outputs: an arm's height cylinder
  FN_BOOM_DOWN_LEFT = 266,       //
  FN_BOOM_UP_RIGHT = 267,        //
  FN_BOOM_DOWN_RIGHT = 268,      //
  FN_PENDULUM_IS_LOCK = 0x203,   // input: the lock is closed (switch)
  FN_PENDULUM_IS_UNLOCK = 0x204, // input: the lock is open (switch)
  FN_SLANT_ANGLE = 0x205,        // input: the slope potentiometer (analog)
  FN_BOOM_POTI_MIDDLE = 0x215,   // inputs: the height sensors (analog)
  FN_BOOM_POTI_RIGHT = 0x216,    //
  FN_BOOM_POTI_LEFT = 0x21D,     //
  FN_LEFT_TILTED_DOWN = 0x241,   // inputs: the wings' tilted-down switches
  FN_RIGHT_TILTED_DOWN = 0x242,  //
  FN_LEFT_ARM_ANGLE = 0x297,     // inputs: the arms' angle sensors (analog)
  FN_RIGHT_ARM_ANGLE = 0x298,    //
  FN_BOOM_SPACING_LEFT = 0x2A4,  // inputs: the row-spacing parts' positions (analog)
  FN_BOOM_SPACING_RIGHT = 0x2A5, //
  FN_RP_SPACING_LEFT = 0x2A6,    // inputs: the scissor parts' positions (analog)
  FN_RP_SPACING_MIDDLE = 0x2A7,  //
  FN_RP_SPACING_RIGHT = 0x2A8,   //
};

// Signals of the sensors, as shares of their range.
constexpr double kHeightShareAt0 = 0.1, kHeightShareAtRange = 0.9;
constexpr double kAngleShareUnfolded = 0.2, kAngleShareFolded = 0.8;
constexpr double kSlopeShareLevel = 0.5, kSlopeShareSpan = 0.3;
constexpr double kPositionShareIn = 0.1, kPositionShareOut = 0.9;
// An arm's fold segment switch closes past this share of the arm's fold.
constexpr double kFoldSwitchAt = 0.5;

struct BoomWiring {
  Pin up[kBoomParts], down[kBoomParts]; // height cylinders, the middle one the centre's lift
  Pin slope_left_up, slope_right_up;
  Pin fold_in[kArms], fold_out[kArms]; // fold valves (proportional: current outputs)
  bool fold_in_current[kArms] = {}, fold_out_current[kArms] = {};
  Pin fold_in_both, fold_out_both; // both arms (on/off)
  Pin tilt_up[kArms], tilt_down[kArms];
  Pin lock, unlock;
  Pin height[kBoomParts], angle[kArms], slant;
  Pin tilted_down[kArms], is_lock, is_unlock, safety;
  Pin fold_switch[kArms]; // the arms' fold segment switches
  Pin row_out[kRowParts], row_in[kRowParts], row[kRowParts];
  Pin scissor_out[kScissorParts], scissor_in[kScissorParts], scissor[kScissorParts];
  Pin flap_plus[kFlaps], flap_minus[kFlaps], flap[kFlaps];
  // The converter input where a proportional valve's current is sensed
  // (port, pin); 0xFF: none found.
  uint8_t sense_port[2][kArms], sense_pin[2][kArms]; // [0 in, 1 out][arm]
  std::vector<DistanceSensor> distance;              // ultrasonic height sensors (plant_wiring.h)
  bool present = false;                              // any boom part is wired
  // Every output of the boom, for the pin listener.
  std::vector<Pin*> outputs();
};

// The boom's part of the function table; the safety input is the
// function the settings name (SecurityFunction_input_FctId).
BoomWiring wire_boom(const Machine& machine, std::vector<std::string>& notes);

// The boom's switched outputs and analog sensors by function, for the
// members that carry some of them (member_outputs, member_inputs).
const std::vector<uint16_t>& boom_output_functions();
const std::vector<uint16_t>& boom_analog_functions();

// What the firmware drives during a step: valve openings 0..1.
struct BoomDrive {
  double up[kBoomParts] = {}, down[kBoomParts] = {};
  double slope_left_up = 0, slope_right_up = 0;
  double fold_in[kArms] = {}, fold_out[kArms] = {};
  double fold_ma[kArms] = {}; // coil current of the proportional valve driven (mA)
  double tilt_up[kArms] = {}, tilt_down[kArms] = {};
  double lock = 0, unlock = 0;
  double row_out[kRowParts] = {}, row_in[kRowParts] = {};
  double scissor_out[kScissorParts] = {}, scissor_in[kScissorParts] = {};
  double flap_plus[kFlaps] = {}, flap_minus[kFlaps] = {};
  unsigned valves_on = 0; // outputs of the boom on during the step
  unsigned lift_on = 0;   // of them: the height cylinders' and the centre's lift valves
  unsigned fold_on = 0;   // of them: the arms' fold valves
};

struct BoomState {
  double centre_m = 0;                // the centre's lift above the reference ground
  double arm_offset_m[kArms] = {};    // an arm's height cylinder against the centre
  double slope = 0;                   // -1 .. 1
  double fold[kArms] = {};            // 0 unfolded .. 1 folded
  double tilt[kArms] = {};            // 0 level .. 1 tilted down
  double lock = 0;                    // 0 locked .. 1 unlocked
  double ground_m[kBoomParts] = {};   // the ground under each part
  double height_m[kBoomParts] = {};   // each part's height above its ground
  double fold_ma[kArms] = {};         // coil current of a proportional fold valve
  double row[kRowParts] = {};         // a row-spacing part: 0 in .. 1 out
  double scissor[kScissorParts] = {}; // a scissor part: 0 in .. 1 out
  double flap[kFlaps] = {};           // a flap: 0 .. 1 (its plus end)
  unsigned valves_on = 0;             // boom outputs on during the last step
  unsigned lift_on = 0, fold_on = 0;  // of them: lift (height) valves, fold valves
  bool safety = false;                // the safety input's switch is closed
  bool tilted_down(unsigned arm) const { return tilt[arm] >= 0.95; }
  bool fold_switch(unsigned arm) const { return fold[arm] > kFoldSwitchAt; }
  bool locked() const { return lock < 0.05; }
  bool unlocked() const { return lock > 0.95; }
  double height_share(unsigned part, double range_m) const;
  double angle_share(unsigned arm) const;
  double slope_share() const;
  static double position_share(double position) {
    return kPositionShareIn + (kPositionShareOut - kPositionShareIn) * position;
  }
};

// The ground profile and the switches of a run (plant_scenario.h).
enum class BoomFault : uint8_t {
  HeightLeft,
  HeightMiddle,
  HeightRight,
  AngleLeft,
  AngleRight,
  Slope,
  RowLeft,
  RowRight,
  ScissorLeft,
  ScissorMiddle,
  ScissorRight
};
constexpr unsigned kBoomFaults = 11;
struct BoomScenario {
  struct Point {
    sim::Nanos at;
    double m;
  };
  struct Change {
    sim::Nanos at;
    bool safety; // the safety switch, else a sensor fault
    BoomFault fault;
    bool on;
  };
  std::vector<Point> ground[kBoomParts]; // sorted by time; linear between points
  std::vector<Change> changes;
  BoomScenario& ground_point(unsigned part, sim::Nanos at, double m);
  BoomScenario& safety(sim::Nanos at, bool closed);
  BoomScenario& fault(sim::Nanos at, BoomFault f, bool on = true);
  double ground_at(unsigned part, sim::Nanos t) const;
};
// A scenario line of the boom: `ground_left|ground_middle|ground_right M`
// (metres) or `safety on|off`; false when `what` is none of them, else
// `*error` says what is wrong (empty when the line was taken).
bool parse_boom_line(const std::string& what, const std::string& arg, sim::Nanos at, BoomScenario* out,
                     std::string* error);
// A boom sensor's fault name: height_sensor_left|middle|right,
// angle_sensor_left|right, slope_sensor, row_sensor_left|right,
// scissor_sensor_left|middle|right.
bool boom_fault_named(const std::string& name, BoomFault* out);

class BoomModel {
public:
  explicit BoomModel(const machine::PlantBlock& p);
  void step(double dt_s, const BoomDrive& d, const double ground_m[kBoomParts], bool safety);
  const BoomState& state() const { return s_; }

private:
  machine::PlantBlock p_;
  BoomState s_;
};

} // namespace plant
