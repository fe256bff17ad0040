// The boom of the simulated sprayer (plant_boom.h).
#include "plant_boom.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "board/netlist.h"

namespace plant {
namespace {

// The converter input that senses a current output's coil current: the
// pin of the contact's external or internal current-sense amplifier (the
// board's netlist), on this processor.
bool sense_of(const Machine& d, uint16_t fn, uint8_t* port, uint8_t* pin) {
  const MachineRow* r = machine_row(d, fn);
  if (!r) return false;
  // The row's port byte holds two fields: the kChannel bits pick the board channel here, while
  // is_current() and is_switch_input() compare its kType bits.
  const board::Channel* c = board::output_channel(uint8_t(r->port & port::kChannel));
  if (!c) return false;
  // The external amplifier has priority; the internal one is looked up only when the contact has
  // no wired external sense net.
  board::ContactEnd e = board::contact_end(c->connector, c->contact, board::Net::SenseExternal);
  if (!e.wired) e = board::contact_end(c->connector, c->contact, board::Net::SenseInternal);
  // An end on the slave is refused as well, since its code would name a pin of the other
  // processor. Every refusal returns before the outputs are written, so the caller's preset values
  // survive. An accepted code packs the port in the upper bits and the pin in the low four: 0x23
  // gives port 2, pin 3.
  if (!e.wired || e.slave) return false;
  *port = uint8_t(e.code >> 4);
  *pin = uint8_t(e.code & 0xFu);
  return true;
}

// False also for a function without a row in the machine table, so callers need not check for one
// first.
bool is_current(const Machine& d, uint16_t fn) {
  const MachineRow* r = machine_row(d, fn);
  return r && (r->port & port::kType) == port::kCurrentOut;
}

// A switch input of the table (not an analog or frequency one).
bool is_switch_input(const Machine& d, uint16_t fn) {
  const MachineRow* r = machine_row(d, fn);
  return r && (r->port & port::kType) == port::kSwitchIn;
}

// Expects lo <= hi. A NaN fails both comparisons and comes back unchanged, so a division by zero
// upstream would pass straight through.
double clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Moves `v` towards `lo` or `hi` by `rate` x (towards - back) x dt, on its end stops.
void move(double& v, double towards_hi, double towards_lo, double rate, double dt, double lo, double hi) {
  // Opposite drives of equal strength cancel and the part stands still. With only towards_hi at 1,
  // a rate of 0.1 per second and dt of 0.5 s, v rises by 0.05; a step that would overshoot ends
  // exactly on the stop.
  v = clamp(v + (towards_hi - towards_lo) * rate * dt, lo, hi);
}

// These offsets add to the centre height, so an arm can work out below the reference ground: 0.3 -
// 0.5 = -0.2 m. The floor at zero in step() covers that case.
constexpr double kArmOffsetMin = -0.5, kArmOffsetMax = 1.5; // m against the centre
constexpr double kCentreMin = 0.3, kCentreMax = 2.5;        // m above the reference ground

} // namespace

// The pointers refer to the members of this very object: they dangle once it is destroyed, and
// those taken from a copy point into that copy. Call it after the pins are assigned, because the
// filter looks at their state at the time of the call.
std::vector<Pin*> BoomWiring::outputs() {
  std::vector<Pin*> v;
  for (unsigned i = 0; i < kBoomParts; ++i) v.insert(v.end(), {&up[i], &down[i]});
  for (unsigned i = 0; i < kArms; ++i) v.insert(v.end(), {&fold_in[i], &fold_out[i], &tilt_up[i], &tilt_down[i]});
  v.insert(v.end(), {&slope_left_up, &slope_right_up, &fold_in_both, &fold_out_both, &lock, &unlock});
  for (unsigned i = 0; i < kRowParts; ++i) v.insert(v.end(), {&row_out[i], &row_in[i]});
  for (unsigned i = 0; i < kScissorParts; ++i) v.insert(v.end(), {&scissor_out[i], &scissor_in[i]});
  for (unsigned i = 0; i < kFlaps; ++i) v.insert(v.end(), {&flap_plus[i], &flap_minus[i]});
  // Pins the machine does not wire are dropped and the rest keep their order, so a position in the
  // result does not identify a function.
  v.erase(std::remove_if(v.begin(), v.end(), [](const Pin* p) { return !p->wired(); }), v.end());
  return v;
}

// Builds the wiring by looking up each boom function in the machine's table; problems found on the
// way are appended to notes and do not stop the wiring. The checks at the end depend on all pins
// being assigned, so a new pin belongs above them, and a new input also in their list.
BoomWiring wire_boom(const Machine& d, std::vector<std::string>& notes) {
  BoomWiring w;
  // The index order left, middle, right is shared with BoomModel::step(), which takes 0 and 2 as
  // the arms and 1 as the centre. The three tables must keep the same order.
  const uint16_t up[kBoomParts] = {FN_BOOM_UP_LEFT, FN_BOOM_UP_MIDDLE, FN_BOOM_UP_RIGHT};
  const uint16_t down[kBoomParts] = {FN_BOOM_DOWN_LEFT, FN_BOOM_DOWN_MIDDLE, FN_BOOM_DOWN_RIGHT};
  const uint16_t height[kBoomParts] = {FN_BOOM_POTI_LEFT, FN_BOOM_POTI_MIDDLE, FN_BOOM_POTI_RIGHT};
  for (unsigned i = 0; i < kBoomParts; ++i) {
    w.up[i] = wire_output(d, up[i], notes);
    w.down[i] = wire_output(d, down[i], notes);
    w.height[i] = wire_input(d, height[i], false, notes);
  }
  // In all the arm tables index 0 is the left arm and 1 the right one.
  const uint16_t in[kArms] = {FN_FLAP_IN_INNER_LEFT, FN_FLAP_IN_INNER_RIGHT};
  const uint16_t out[kArms] = {FN_FLAP_OUT_INNER_LEFT, FN_FLAP_OUT_INNER_RIGHT};
  const uint16_t tilt_up[kArms] = {FN_TILT_LEFT_UP, FN_TILT_RIGHT_UP};
  const uint16_t tilt_down[kArms] = {FN_TILT_LEFT_DOWN, FN_TILT_RIGHT_DOWN};
  const uint16_t angle[kArms] = {FN_LEFT_ARM_ANGLE, FN_RIGHT_ARM_ANGLE};
  const uint16_t tilted[kArms] = {FN_LEFT_TILTED_DOWN, FN_RIGHT_TILTED_DOWN};
  for (unsigned a = 0; a < kArms; ++a) {
    w.fold_in[a] = wire_output(d, in[a], notes);
    w.fold_out[a] = wire_output(d, out[a], notes);
    // The current flag needs both a wired pin and a current-output row; an on/off fold valve
    // leaves it false and is not searched for a sense input.
    w.fold_in_current[a] = w.fold_in[a].wired() && is_current(d, in[a]);
    w.fold_out_current[a] = w.fold_out[a].wired() && is_current(d, out[a]);
    // 0xFF stands for no sense input. The first index is the direction (0 folds in, 1 folds out),
    // the second the arm. This must precede the sense_of() calls, which write only on success.
    w.sense_port[0][a] = w.sense_pin[0][a] = w.sense_port[1][a] = w.sense_pin[1][a] = 0xFF;
    if (w.fold_in_current[a] && !sense_of(d, in[a], &w.sense_port[0][a], &w.sense_pin[0][a]))
      notes.push_back("fold valve " + std::to_string(in[a]) + ": no current-sense input");
    if (w.fold_out_current[a] && !sense_of(d, out[a], &w.sense_port[1][a], &w.sense_pin[1][a]))
      notes.push_back("fold valve " + std::to_string(out[a]) + ": no current-sense input");
    w.tilt_up[a] = wire_output(d, tilt_up[a], notes);
    w.tilt_down[a] = wire_output(d, tilt_down[a], notes);
    w.angle[a] = wire_input(d, angle[a], false, notes);
    w.tilted_down[a] = wire_input(d, tilted[a], false, notes);
  }
  w.fold_in_both = wire_output(d, FN_FLAP_IN_INNER, notes);
  w.fold_out_both = wire_output(d, FN_FLAP_OUT_INNER, notes);
  // A current output on either common fold valve gives one note, and just the valve concerned is
  // put back to a default Pin. If only the fold-in side is a current output, fold_out_both keeps
  // its wiring. This has to follow the two wire_output() calls, whose result it overrides.
  if (is_current(d, FN_FLAP_IN_INNER) || is_current(d, FN_FLAP_OUT_INNER)) {
    notes.push_back("fold valves 53/54: both arms are folded on/off only");
    if (is_current(d, FN_FLAP_IN_INNER)) w.fold_in_both = Pin{};
    if (is_current(d, FN_FLAP_OUT_INNER)) w.fold_out_both = Pin{};
  }
  w.slope_left_up = wire_output(d, FN_BOOM_LEFT_UP, notes);
  w.slope_right_up = wire_output(d, FN_BOOM_RIGHT_UP, notes);
  w.lock = wire_output(d, FN_LOCK, notes);
  w.unlock = wire_output(d, FN_UNLOCK, notes);
  w.slant = wire_input(d, FN_SLANT_ANGLE, false, notes);
  w.is_lock = wire_input(d, FN_PENDULUM_IS_LOCK, false, notes);
  w.is_unlock = wire_input(d, FN_PENDULUM_IS_UNLOCK, false, notes);
  // A number below kFunctionNumbers is not wired as the safety input; the pin then keeps its
  // default state.
  if (d.safety_input >= kFunctionNumbers) w.safety = wire_input(d, d.safety_input, false, notes);
  // A fold switch is wired only if its number is at least kFunctionNumbers, its row is a switch
  // input and it is not the function already wired as this arm's angle, so one input is not taken
  // for both.
  for (unsigned a = 0; a < kArms; ++a)
    if (d.fold_switch[a] >= kFunctionNumbers && d.fold_switch[a] != angle[a] && is_switch_input(d, d.fold_switch[a]))
      w.fold_switch[a] = wire_input(d, d.fold_switch[a], false, notes);
  const uint16_t row_out[kRowParts] = {FN_BOOM_LEFT_OUT, FN_BOOM_RIGHT_OUT};
  const uint16_t row_in[kRowParts] = {FN_BOOM_LEFT_IN, FN_BOOM_RIGHT_IN};
  const uint16_t row[kRowParts] = {FN_BOOM_SPACING_LEFT, FN_BOOM_SPACING_RIGHT};
  for (unsigned i = 0; i < kRowParts; ++i) {
    w.row_out[i] = wire_output(d, row_out[i], notes);
    w.row_in[i] = wire_output(d, row_in[i], notes);
    w.row[i] = wire_input(d, row[i], false, notes);
  }
  const uint16_t sc_out[kScissorParts] = {FN_RP_LEFT_OUT, FN_RP_MIDDLE_OUT, FN_RP_RIGHT_OUT};
  const uint16_t sc_in[kScissorParts] = {FN_RP_LEFT_IN, FN_RP_MIDDLE_IN, FN_RP_RIGHT_IN};
  const uint16_t sc[kScissorParts] = {FN_RP_SPACING_LEFT, FN_RP_SPACING_MIDDLE, FN_RP_SPACING_RIGHT};
  for (unsigned i = 0; i < kScissorParts; ++i) {
    w.scissor_out[i] = wire_output(d, sc_out[i], notes);
    w.scissor_in[i] = wire_output(d, sc_in[i], notes);
    w.scissor[i] = wire_input(d, sc[i], false, notes);
  }
  // Output functions come in pairs, plus then minus, while positions are numbered one by one: flap
  // 3 uses FN_FLAP_PLUS + 6 and + 7 but FN_FLAP_POSITION + 3.
  for (unsigned i = 0; i < kFlaps; ++i) {
    w.flap_plus[i] = wire_output(d, uint16_t(FN_FLAP_PLUS + 2 * i), notes);
    w.flap_minus[i] = wire_output(d, uint16_t(FN_FLAP_PLUS + 2 * i + 1), notes);
    w.flap[i] = wire_input(d, uint16_t(FN_FLAP_POSITION + i), false, notes);
  }
  // outputs() has already dropped unwired pins, so a non-empty list means at least one valve. The
  // inputs are not part of that list and are checked separately, which lets a machine with a
  // single boom sensor count as well.
  bool any = !w.outputs().empty();
  for (const Pin& p : w.flap) any = any || p.wired();
  for (const Pin* p : {&w.height[0], &w.height[1], &w.height[2], &w.angle[0], &w.angle[1], &w.slant, &w.tilted_down[0],
                       &w.tilted_down[1], &w.is_lock, &w.is_unlock, &w.safety, &w.row[0], &w.row[1], &w.scissor[0],
                       &w.scissor[1], &w.scissor[2], &w.fold_switch[0], &w.fold_switch[1]})
    any = any || p->wired();
  w.distance = distance_sensors(d, 0, notes);
  // Distance sensors alone are enough to make the boom present.
  w.present = any || !w.distance.empty();
  return w;
}

// The list is built on the first call and lives until the program ends, so callers may hold the
// reference. A function that wire_boom() newly wires as an output has to be added here by hand.
const std::vector<uint16_t>& boom_output_functions() {
  static const std::vector<uint16_t> fns = [] {
    std::vector<uint16_t> v = {FN_BOOM_UP_LEFT,
                               FN_BOOM_DOWN_LEFT,
                               FN_BOOM_UP_MIDDLE,
                               FN_BOOM_DOWN_MIDDLE,
                               FN_BOOM_UP_RIGHT,
                               FN_BOOM_DOWN_RIGHT,
                               FN_BOOM_LEFT_UP,
                               FN_BOOM_RIGHT_UP,
                               FN_FLAP_IN_INNER,
                               FN_FLAP_OUT_INNER,
                               FN_FLAP_IN_INNER_LEFT,
                               FN_FLAP_OUT_INNER_LEFT,
                               FN_FLAP_IN_INNER_RIGHT,
                               FN_FLAP_OUT_INNER_RIGHT,
                               FN_TILT_LEFT_UP,
                               FN_TILT_LEFT_DOWN,
                               FN_TILT_RIGHT_UP,
                               FN_TILT_RIGHT_DOWN,
                               FN_LOCK,
                               FN_UNLOCK,
                               FN_BOOM_LEFT_OUT,
                               FN_BOOM_LEFT_IN,
                               FN_BOOM_RIGHT_OUT,
                               FN_BOOM_RIGHT_IN,
                               FN_RP_LEFT_IN,
                               FN_RP_LEFT_OUT,
                               FN_RP_MIDDLE_IN,
                               FN_RP_MIDDLE_OUT,
                               FN_RP_RIGHT_IN,
                               FN_RP_RIGHT_OUT};
    // Covers the plus and minus numbers of all flaps in one run, the same range that wire_boom()
    // splits into pairs.
    for (unsigned i = 0; i < 2 * kFlaps; ++i) v.push_back(uint16_t(FN_FLAP_PLUS + i));
    return v;
  }();
  return fns;
}

// Holds the position, angle and spacing inputs. The tilted-down, lock, safety and fold switch
// inputs that wire_boom() also wires are left out.
const std::vector<uint16_t>& boom_analog_functions() {
  static const std::vector<uint16_t> fns = [] {
    std::vector<uint16_t> v = {FN_BOOM_POTI_LEFT,  FN_BOOM_POTI_MIDDLE,  FN_BOOM_POTI_RIGHT,   FN_LEFT_ARM_ANGLE,
                               FN_RIGHT_ARM_ANGLE, FN_SLANT_ANGLE,       FN_BOOM_SPACING_LEFT, FN_BOOM_SPACING_RIGHT,
                               FN_RP_SPACING_LEFT, FN_RP_SPACING_MIDDLE, FN_RP_SPACING_RIGHT};
    for (unsigned i = 0; i < kFlaps; ++i) v.push_back(uint16_t(FN_FLAP_POSITION + i));
    return v;
  }();
  return fns;
}

// Linear between the two end shares: 1 m with a range of 4 m lies a quarter of the way. Heights
// beyond the range give the share at the range end. range_m must be above zero, as it is the
// divisor.
double BoomState::height_share(unsigned part, double range_m) const {
  return kHeightShareAt0 + (kHeightShareAtRange - kHeightShareAt0) * clamp(height_m[part] / range_m, 0.0, 1.0);
}
// fold is 0 unfolded and 1 folded, so 0.5 gives the middle of the two shares. No clamp is needed
// after a step(), which keeps fold within 0..1.
double BoomState::angle_share(unsigned arm) const {
  return kAngleShareUnfolded + (kAngleShareFolded - kAngleShareUnfolded) * fold[arm];
}
// slope runs from -1 to 1, so the share swings by kSlopeShareSpan to either side of the level
// value.
double BoomState::slope_share() const { return kSlopeShareLevel + kSlopeShareSpan * slope; }

// Sets only the start positions. The heights above ground are worked out in step(), so they do not
// reflect the start height until the first step has run.
BoomModel::BoomModel(const machine::PlantBlock& p) : p_(p) {
  s_.centre_m = clamp(p.boom_start_height_m, 0.0, 5.0);
  s_.lock = clamp(p.boom_lock_start, 0.0, 1.0);
}

// Positions are moved first and the heights derived from them afterwards, so the heights belong to
// the end of this step. The travel times are divisors and must not be zero; each is the time from
// stop to stop at a drive of 1.
void BoomModel::step(double dt, const BoomDrive& d, const double ground_m[kBoomParts], bool safety) {
  const double lift = p_.boom_lift_speed_mps, centre = p_.boom_centre_speed_mps;
  // The arms move relative to the centre, so lifting the centre carries both along without
  // changing their offsets.
  move(s_.arm_offset_m[0], d.up[0], d.down[0], lift, dt, kArmOffsetMin, kArmOffsetMax);
  move(s_.arm_offset_m[1], d.up[2], d.down[2], lift, dt, kArmOffsetMin, kArmOffsetMax);
  move(s_.centre_m, d.up[1], d.down[1], centre, dt, kCentreMin, kCentreMax);
  // The factor 2 comes from the range -1..1 being two units long: a travel time of 10 s gives 0.2
  // per second and so 10 s from stop to stop. Raising the right side counts as positive.
  move(s_.slope, d.slope_right_up, d.slope_left_up, 2.0 / p_.boom_slope_travel_s, dt, -1.0, 1.0);
  for (unsigned a = 0; a < kArms; ++a) {
    move(s_.fold[a], d.fold_in[a], d.fold_out[a], 1.0 / p_.boom_fold_travel_s, dt, 0.0, 1.0);
    // Tilt counts downwards: the down valve drives it towards 1, the up valve towards 0.
    move(s_.tilt[a], d.tilt_down[a], d.tilt_up[a], 1.0 / p_.boom_tilt_travel_s, dt, 0.0, 1.0);
    s_.fold_ma[a] = d.fold_ma[a];
  }
  // The unlock valve drives the value towards 1 and the lock valve towards 0; boom_lock_start uses
  // the same scale.
  move(s_.lock, d.unlock, d.lock, 1.0 / p_.boom_lock_travel_s, dt, 0.0, 1.0);
  for (unsigned i = 0; i < kRowParts; ++i) move(s_.row[i], d.row_out[i], d.row_in[i], 1.0 / kRowTravelS, dt, 0.0, 1.0);
  for (unsigned i = 0; i < kScissorParts; ++i)
    move(s_.scissor[i], d.scissor_out[i], d.scissor_in[i], 1.0 / kScissorTravelS, dt, 0.0, 1.0);
  for (unsigned i = 0; i < kFlaps; ++i)
    move(s_.flap[i], d.flap_plus[i], d.flap_minus[i], 1.0 / kFlapTravelS, dt, 0.0, 1.0);
  // The slope lowers the left arm by as much as it raises the right one and leaves the centre
  // alone. At slope 0.5 with a slope height of 0.4 m, the left loses 0.2 m and the right gains 0.2
  // m.
  const double tip = s_.slope * p_.boom_slope_height_m;
  const double over[kBoomParts] = {s_.centre_m + s_.arm_offset_m[0] - tip, s_.centre_m,
                                   s_.centre_m + s_.arm_offset_m[1] + tip};
  // Ground above the reference reduces the height of the part over it. A part at 0.2 m over ground
  // of 0.35 m would be at -0.15 m and is reported as 0; the valve positions themselves are not
  // changed by this contact.
  for (unsigned i = 0; i < kBoomParts; ++i) {
    s_.ground_m[i] = ground_m[i];
    s_.height_m[i] = std::max(0.0, over[i] - ground_m[i]);
  }
  // These flags are only passed on for readers of the state. The safety input does not stop the
  // movement here, so any such cut-off has to be in the drive values already.
  s_.valves_on = d.valves_on;
  s_.lift_on = d.lift_on;
  s_.fold_on = d.fold_on;
  s_.safety = safety;
}

} // namespace plant
