// The line's cap on the simulated sprayer (docs/regulation.md, "The line's
// cap"): the README's machine (its 8 bar maximum, the cap at 95 % of it)
// holding 200 l/ha with its motor valve on the flowmeter, the tractor's
// speed setting the pressure the rate asks (3.7 bar at 8 km/h, 8.3 bar at
// 12 km/h, 7.7 bar at 11.55 km/h: above the cap by less than its 0.2 bar
// hysteresis, 14.8 bar at 16 km/h). The operator starts the boom with the
// main key; the truth is the plant's line and field.
// - held: at 12 km/h the line's mean over the settled seconds stands at the
//   cap, the field short of the rate;
// - held on: at 11.55 km/h the rate still asks more than the cap and the
//   line stays there (a cap let go while the rate asks above it lets the
//   line up to the rate's 7.7 bar);
// - released: at 8 km/h the field gets the rate again;
// - held again: back to 11.55 km/h from below, the line rises to the cap
//   and stops there (the cap looks ahead of the line's rise: the readings
//   lag it);
// - a section change at the cap: at 16 km/h, the rate far out of reach, the
//   operator closes the outer left section and then two more: the valve
//   moves ahead of the section valves, which would lift the line at once;
// and at every 0.1 s the line no higher over the cap than a step of the
// law and the readings' lag, not only under the maximum. LineCapAhead
// (below): a narrower width whose line would lie between the cap and the
// maximum moves the valve ahead, seen on the plant's valve.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>

#include "UI_PoolNames.h"
#include "operator_routes.h"
#include "plant_sprayer.h"

namespace line_cap {

using plantsprayer::kMilli;
using plantsprayer::kSecond;

constexpr double kSetRate = 200.0;        // l/ha: the machine's stored rate
constexpr double kCapShare = 0.95;        // of the machine's maximum pressure
constexpr double kMeanSlackBar = 0.04;    // a held line's mean over its settled seconds
constexpr double kPeakSlackBar = 0.08;    // any 0.1 s: a step of the law and the readings' lag
constexpr double kReleasedShare = 0.02;   // the field's rate once the cap let go
constexpr double kJustAboveKmh = 11.55;   // the rate asks 7.7 bar: within the cap's hysteresis above it
constexpr double kFarAboveKmh = 16.0;     // the rate asks 14.8 bar
constexpr uint8_t kOffFromTheLeft = 0x0F; // the section key's code (601)

class LineCap : public plantsprayer::PlantSprayer {
protected:
  // Runs to `until` (s from t0_), the plant's line read every 0.1 s: the
  // highest kept with its moment; the mean from `mean_from` on (-1: none).
  double watch_until(double until, double mean_from = -1.0) {
    double sum = 0.0;
    int n = 0;
    while (sim::now() < t0_ + sim::Nanos(until * 1e9)) {
      sim::run_for(100 * kMilli);
      const double t = double(sim::now() - t0_) / 1e9, bar = truth().boom_bar;
      if (bar > highest_) highest_ = bar, highest_at_ = t;
      if (mean_from >= 0.0 && t > mean_from) sum += bar, ++n;
    }
    return n ? sum / n : 0.0;
  }
  // The operator closes `count` sections from the left (601), the alarms
  // shown acknowledged first.
  void close_from_the_left(int count) {
    acknowledge_alarms(0);
    page_keys_to(UI_SKM_WORK_SECTIONS);
    const uint16_t key = routes::detail::key_with_code(*vt_, kOffFromTheLeft);
    for (int i = 0; i < count; ++i) ASSERT_TRUE(vt_->press_key(key)) << vt_->describe();
  }
  double highest_ = 0.0, highest_at_ = 0.0;
};

// One stretch of the run: the tractor's speed from `from` on (reached a
// second later), the regulation settled kSettleS after.
struct Stretch {
  const char* what;
  double from, kmh; // s from the plant's start; km/h
  bool held;        // at the cap, else at the rate's own pressure
};
constexpr double kSettleS = 9.0;
const Stretch kStretches[] = {
    // one row a line
    {"held: 12 km/h", 20.0, 12.0, true},
    {"held on: 11.55 km/h, the rate still above the cap", 40.0, kJustAboveKmh, true},
    {"released: 8 km/h", 70.0, 8.0, false},
    {"held again: 11.55 km/h from below", 90.0, kJustAboveKmh, true},
};
constexpr double kFarAboveFrom = 110.0; // s: 16 km/h, where the sections close at the cap

TEST_F(LineCap, HeldReleasedAndHeldAgainTheLineStandsAtTheCapAndASectionChangeThereKeepsItUnder) {
  start(plantsprayer::motor_valve_machine(), [](plant::Scenario& sc, sim::Nanos t0) {
    double kmh = 8.0;
    const auto step = [&](double from, double to_kmh) {
      sc.speed(t0 + sim::Nanos(from * 1e9), kmh).speed(t0 + sim::Nanos((from + 1.0) * 1e9), to_kmh);
      kmh = to_kmh;
    };
    for (const Stretch& s : kStretches) step(s.from, s.kmh);
    step(kFarAboveFrom, kFarAboveKmh);
  });
  ASSERT_FALSE(HasFatalFailure());
  const double cap = kCapShare * machine_.max_pressure_f;
  // The main key (601, the sixth), the start's alarms acknowledged.
  acknowledge_alarms(300 * kMilli);
  page_keys_to(UI_SKM_WORK_SECTIONS);
  press_key(6);
  for (size_t i = 0; i < std::size(kStretches); ++i) {
    const Stretch& s = kStretches[i];
    SCOPED_TRACE(s.what);
    const double settled = s.from + kSettleS,
                 until = i + 1 < std::size(kStretches) ? kStretches[i + 1].from : kFarAboveFrom;
    watch_until(settled);
    const plantsprayer::FieldWindow w = take();
    const double mean = watch_until(until, settled);
    const double rate = rate_since(w);
    if (s.held) {
      EXPECT_NEAR(mean, cap, kMeanSlackBar) << "the line's mean at the cap";
      EXPECT_LT(rate, kSetRate) << "the field short of the rate";
    } else {
      EXPECT_NEAR(rate, kSetRate, kReleasedShare * kSetRate) << "the cap let go: the rate on the field";
      EXPECT_LT(mean, cap - 1.0);
    }
  }
  EXPECT_LE(highest_, cap + kPeakSlackBar) << "the line at " << highest_at_ << " s, the cap at " << cap << " bar";
  // 16 km/h: the outer left section (an eighth of the boom), then two more
  // (half the boom) closed at the cap.
  highest_ = 0.0;
  watch_until(kFarAboveFrom + 10.0);
  ASSERT_GT(truth().boom_bar, cap - kPeakSlackBar) << "at the cap before the sections close";
  close_from_the_left(1);
  watch_until(kFarAboveFrom + 15.0);
  close_from_the_left(2);
  watch_until(kFarAboveFrom + 25.0);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(truth().section_open[s], 0.0) << "section " << s + 1 << " closed";
  EXPECT_GT(truth().boom_lpm, 1.0) << "the right half sprays on";
  EXPECT_LE(highest_, cap + kPeakSlackBar)
      << "the line at " << highest_at_ << " s, the sections closed at the cap, " << cap << " bar";
}

// A narrower width whose line would pass the cap but not the maximum: the
// rate out of the machine's reach under the cap (16 km/h, the pump slowed
// by the tractor's PTO), the regulating valve at its closed stop and the
// line near 6 bar; the operator closes the outer left section (one of the
// boom's eight spraying units), which lifts the line as the regulation
// reckons it by the square of the widths' ratio (8/7) to between the cap
// and the maximum. Within 200 ms of the key, before the pressure reading
// shows the change (its next 250 ms step), the valve runs towards the
// return by the pressure law's full-gain step from that line to the cap
// (the further over the cap, the longer). Without the move the valve stays
// at its stop: the cap's regulation from below drives it closed. The real
// line rises to 6.6-6.7 bar on this pump (its delivery falls with the
// pressure): no check of the line tells the two apart. Above 6 bar (the
// second row) the section waits for the valve's pulse before it closes.
struct AheadRow {
  const char* name; // the case's name
  const char* what;
  double pto_rpm;  // the pump's speed: the line at the valve's stop
  double least_ms; // the valve's least run towards the return (2/3 of the measured: half the gain fails)
};
void PrintTo(const AheadRow& r, std::ostream* os) { *os << r.what; }
const AheadRow kAheadRows[] = {
    // one row a line
    {"JustOverTheCap", "the new width's line just over the cap (7.69 bar)", 247.0, 12.0},
    {"NearTheMaximum", "the new width's line near the maximum (7.92 bar)", 254.0, 45.0},
};
constexpr double kWidthRatio = 8.0 / 7.0;         // the boom's units over those left open
constexpr double kAtStop = 1.0 - 1e-9;            // the valve's position at its closed stop
constexpr sim::Nanos kAheadWindow = 200 * kMilli; // the pressure reading still shows the old width
constexpr sim::Nanos kWatchStep = 10 * kMilli;    // the plant's step
constexpr sim::Nanos kClosedAfter = 500 * kMilli; // the section closed, its off-delay or the pulse's wait run

class LineCapAhead : public LineCap, public testing::WithParamInterface<AheadRow> {};

TEST_P(LineCapAhead, ANarrowerWidthWhoseLineWouldPassTheCapMovesTheValveAheadAtTheChange) {
  const AheadRow& row = GetParam();
  SCOPED_TRACE(row.what);
  start(plantsprayer::motor_valve_machine(), [&](plant::Scenario& sc, sim::Nanos t0) {
    sc.speed(t0 + kSecond, 8.0).speed(t0 + 2 * kSecond, kFarAboveKmh);
    sc.pto(t0 + kSecond, block_.pto_rpm).pto(t0 + 2 * kSecond, row.pto_rpm);
  });
  ASSERT_FALSE(HasFatalFailure());
  const double cap = kCapShare * machine_.max_pressure_f;
  acknowledge_alarms(300 * kMilli);
  page_keys_to(UI_SKM_WORK_SECTIONS);
  press_key(6);
  watch_until(20.0);
  // Set up: the valve at its stop, the narrower width's line between the cap and the maximum.
  const double before = truth().valve_position, after = truth().boom_bar * kWidthRatio * kWidthRatio;
  ASSERT_GE(before, kAtStop) << "the rate out of reach: the valve closed to its stop";
  ASSERT_GT(after, cap) << "the line " << truth().boom_bar << " bar";
  ASSERT_LT(after, machine_.max_pressure_f) << "the line " << truth().boom_bar << " bar";
  close_from_the_left(1);
  const sim::Nanos until = sim::now() + kAheadWindow;
  double lowest = before;
  while (sim::now() < until) {
    sim::run_for(kWatchStep);
    lowest = std::min(lowest, truth().valve_position);
  }
  const double run_ms = (before - lowest) * block_.valve_travel_s * 1000.0;
  EXPECT_GE(run_ms, row.least_ms) << "the valve's run towards the return (ms) within " << kAheadWindow / kMilli
                                  << " ms, the new width's line " << after << " bar";
  sim::run_for(kClosedAfter);
  EXPECT_EQ(truth().section_open[0], 0.0) << "the outer left section closed";
}

INSTANTIATE_TEST_SUITE_P(Rows, LineCapAhead, testing::ValuesIn(kAheadRows),
                         [](const testing::TestParamInfo<AheadRow>& i) { return std::string(i.param.name); });

} // namespace line_cap
