// The dose, the line's maximum and the records through single failures,
// as a farmer meets them: one table of working-set runs on the plant
// (tools/run_working_set.sh), each a failure (or two) at its moment on a
// checked-in machine. Read from each run's logs (the readers and checks
// of tests/support/dose_records.h, shared with the sensor lies' table),
// for every row:
// - the line (plant.log pressure_bar) never above the machine's maximum;
// - each open section's dose (litres over the area each section sprayed
//   in a second, once the regulation settled after the task controller's
//   last rate step or change of the sections, a start or a speed step) within 10 % of
//   the prescription, unless the row's failure stopped spraying with its
//   alarm on the terminal's screen, or held the line at its cap with the
//   rate alarm shown (a rate out of the machine's reach: short of the
//   prescription, the line's mean over those seconds at 95 % of the
//   maximum, and the cap let go once the rate needs less);
// - no alarm of a divisor of zero;
// - the failure's alarm on the terminal's screen (its text in the alarm
//   mask's description pointer) within seconds of the failure; a flowmeter
//   that is not trusted also marks the work mask's rate, flow and volume as
//   estimated, until it is back; back while the boom sprays, it is trusted
//   again within 1.8 s of its first readings: the marks gone, alarm 95 off
//   the screen and the flow shown the field's up to the next failure;
// - the records true: the area and volume the task controller received
//   (DDIs 116 and 80 of the boom) true to what the plant sprayed since
//   the task started: the area within 3 %, the volume within its 1 l
//   resolution and 1 % (the counters' own accuracy), nothing before the
//   boom first sprayed; the sections' actual condensed work state (DDI 161) what the plant's
//   sections sprayed, the boom's actual work state (DDI 141) off before
//   spraying starts and once it ended, the actual rate (DDI 2) within 5 % of
//   the plant's over the second before while the boom sprayed steadily;
//   the work mask's section strip draws as spraying what sprays (a lost
//   module's sections drawn off).
// Runs with a failure of the module that carries the outer sections and
// the flowmeter check, besides, what the module's loss shows on its bus,
// and after its 2 s drop its sections on the plant: closed once, back once
// and as the task controller asks, at the prescription from their first
// second back; through a drop shorter than the module holds its outputs
// (0.8 s) its sections spray on, the regulating valve takes no kick and
// every section's dose in the second after the return is the
// prescription's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "UI_PoolNames.h"
#include "support/dose_records.h"
#include "support/processes.h"
#include "support/run_logs.h"

namespace fs = std::filesystem;

namespace dose_records {
using namespace test::dose;

// The line's cap: a share of the machine's maximum pressure. A rate out of
// reach holds the line there: its mean over the seconds at the cap within
// the reading's and the pressure law's few hundredths above it; a line
// within kAtCapBar of it stands at the cap.
constexpr double kCapShare = 0.95, kCapSlackBar = 0.05, kAtCapBar = 0.3;
// A flowmeter back (its module's first frames, the plant's pulses again) is
// trusted within this much: ten readings of 100 ms with a flow, the first
// a measuring window after the pulses, and the work mask's refresh.
constexpr double kTrustWithin = 1.8;
constexpr double kFlowLagS = 1.5;        // s the shown flow may lag the field's
constexpr double kFlowShownSlack = 0.03; // of the flow, beside 0.3 l/min
// A module away for less than this holds its outputs (its sections spray
// on) and the sprayer's member stays connected.
constexpr double kOutputsHeld = 1.0;
constexpr double kValveKick = 0.01; // of the regulating valve's travel

// One working-set run of the table, with the rows (failures) it carries.
struct FailureRun {
  const char* name;
  const char* machine; // MACHINE= of the run ("sprayer": the README's)
  const char* options; // tools/run_working_set.sh options
  const char* duration;
  const char* scenario;       // lines added to the machine's plant scenario ("" none)
  const char* machine_lines;  // lines added to the run's machine ("" none)
  double main_on, main_off;   // s: the operator's main key on and off (-1: not in the run)
  double failure;             // s: the (first) failure's moment
  double back;                // s: the flowmeter trusted again (-1: not in the run)
  unsigned alarm;             // the alarm the failure shows on the terminal
  bool stops;                 // the failure stops spraying (with its alarm)
  bool out_of_reach;          // the rate may be out of reach at the maximum pressure (alarm 2 shown)
  double min_windows;         // open sections' seconds checked at least
  const char* farmer = "";    // the operator's script of the run ("" the machine's)
  const char* main_step = ""; // the farmer's step that presses the main key after a wait: main_on is its moment
};

// The README's farmer who meets a module's loss before spraying
// (peers/vt_script.h): its keys, without the look at the sections page,
// each alarm acknowledged as it shows (the alarm mask's first key; the
// lines after a wait count from its end): the module's as the work mask
// first shows (the pool's upload ends then, so it moves with the pool's
// size), then the pump and the main key once the work mask is back, the
// flowmeter's alarm as spraying starts; spraying ends at the field's end.
constexpr const char* kAcknowledgingFarmer = R"(109.5s  softkey 10    # 601
110s    softkey 6     # spraying ends
0s      wait mask 14051
0s      softkey 1     # the module's alarm acknowledged
0.5s    wait mask 14001
1s      softkey 8     # the spraying pump on
2s      softkey 10    # 601
2.5s    softkey 6     # the main spraying key
2.6s    wait mask 14051
0s      softkey 1     # the flowmeter's alarm acknowledged
1s      softkey 10    # 602
)";
// The step of kAcknowledgingFarmer that presses the main key (its time and
// text as the terminal's log writes it).
constexpr const char* kAcknowledgingFarmersMainKey = "2.5s softkey 6";

void PrintTo(const FailureRun& run, std::ostream* os) { *os << run.name; }

const FailureRun kRuns[] = {
    // (the farmer acknowledges the module's and the flowmeter's alarms and
    // sprays with the sections left)
    {"flowmeter_lost_at_40s_before_spraying", "sprayer", "--unplug io_module_app_1:1@40s", "124s", "", "", -1.0, 110.0,
     40.0, -1.0, 95, false, false, 100, kAcknowledgingFarmer, kAcknowledgingFarmersMainKey},
    {"flowmeter_lost_at_50s_2_5s_into_spraying", "sprayer", "--unplug io_module_app_1:1@50s", "124s", "", "", 47.5,
     -1.0, 50.0, -1.0, 95, false, false, 100},
    // The module off the bus for 0.8 s from 55 s (shorter than it holds
    // its outputs, and than the sprayer's time-out of a member), away
    // from 60 s to 100 s, then a 2 s drop from 104 s.
    {"module_dropped_0_8s_lost_at_60s_back_at_100s_then_a_2s_drop", "sprayer",
     "--unplug io_module_app_1:1@55s --plug io_module_app_1:1@55.8s --unplug io_module_app_1:1@60s "
     "--plug io_module_app_1:1@100s --unplug io_module_app_1:1@104s --plug io_module_app_1:1@106s",
     "110s", "", "", 47.5, -1.0, 60.0, 100.0, 95, false, false, 100},
    // The pump stopped before spraying starts and back at 60 s: the main key
    // opens a dry boom (nothing counted or reported, the regulating valve
    // kept where it was), the low pressure told within seconds; the line
    // under its maximum when the pump is back.
    {"pump_stopped_from_40s_to_60s", "sprayer", "", "124s", "40s fault pump\n60s clear pump\n", "", 47.5, 110.0, 40.0,
     -1.0, 5, false, false, 100},
    {"dead_flowmeter_from_60s_to_90s", "sprayer", "", "124s", "60s fault flowmeter\n90s clear flowmeter\n", "", 47.5,
     110.0, 60.0, 90.0, 95, false, false, 150},
    {"module_lost_at_60s_with_a_400_l_ha_step", "sprayer", "--prescription 200,400,150 --unplug io_module_app_1:1@60s",
     "124s", "", "", 47.5, -1.0, 60.0, -1.0, 95, false, true, 60},
    {"speed_ramp_to_16_km_h_at_250_l_ha_and_back", "sprayer", "--prescription 250", "124s",
     "70s speed 8\n80s speed 16\n95s speed 16\n100s speed 8\n", "", 47.5, -1.0, 70.0, -1.0, 0, false, true, 60},
    // The rows of vines with gaps on each face, and the headland; a pump
    // of 12 bar in the plant.
    {"vineyard_rows_and_headland", "vineyard", "", "172s", "", "plant.pump_max_pressure_bar = 12\n", -1.0, -1.0, -1.0,
     -1.0, 0, false, false, 8},
    {"shortcut_button_stop_at_61s", "sprayer", "--shortcut-stop 61 --shortcut-release 66", "80s", "", "", 47.5, -1.0,
     61.0, -1.0, 43, true, false, 10},
    // The tank runs dry with the content it is told (its content counted
    // down, the tank gauge off) 5 l over what it holds: the pump runs dry.
    {"empty_tank", "sprayer", "", "124s", "",
     "container_state_b = 0\nBrim_Lock_III = 0\nplant.tank_start_l = 40\nbin_contents_f = 45.0\n", 47.5, 110.0, -1.0,
     -1.0, 26, true, false, 60},
    {"air_assisted_dead_flowmeter_from_60s_to_90s", "air_assisted", "", "130s",
     "60s fault flowmeter\n90s clear flowmeter\n", "", 51.1, -1.0, 60.0, 90.0, 95, false, false, 150},
};

// ---- the checks of this table

// The failure told on the screen; for a row that stops, the boom dry soon after.
void failure_told(const Logs& l, const FailureRun& run, double* told, double* stopped) {
  *told = *stopped = -1.0;
  if (!run.alarm) return;
  const double spraying_from = first_spray(l);
  ASSERT_GE(spraying_from, 0.0) << "the boom sprayed";
  double from = run.failure >= 0.0 ? std::max(run.failure, spraying_from) : spraying_from;
  // A failure before the main key that keeps the boom dry (the pump): told
  // within seconds of the boom opening on the dry line (its sections open
  // on end, while the operator stays on the work mask).
  if (run.failure >= 0.0 && run.failure < run.main_on && spraying_from > run.main_on + kTellWithin) {
    from = opened_for(l, run.main_on, kTellWithin + 1.0);
    ASSERT_GE(from, 0.0) << "the boom opened";
  }
  *told = shown_at(l, run.alarm, from);
  ASSERT_GE(*told, 0.0) << "alarm " << run.alarm << " on the terminal's screen";
  if (run.failure >= 0.0) {
    EXPECT_LE(*told - from, kTellWithin) << "alarm " << run.alarm << " at " << *told << " s";
  }
  if (run.alarm == kFlowmeterAlarm) {
    // The estimate marked: shown within seconds, hidden again once the
    // flowmeter is back.
    double marked = -1.0;
    bool last = false;
    for (const auto& m : l.estimated) {
      if (m.second && marked < 0.0 && m.first >= run.failure) marked = m.first;
      last = m.second;
    }
    ASSERT_GE(marked, 0.0) << "the estimate marked on the work mask";
    EXPECT_LE(marked - from, kTellWithin) << "marked at " << marked << " s";
    EXPECT_EQ(last, run.back < 0.0) << "the mark at the end";
  }
  if (run.stops) {
    *stopped = dry_for_good(l);
    EXPECT_LE(*stopped, *told + kStopWithin) << "the boom dry for good from " << *stopped << " s";
    if (run.failure < 0.0) {
      // A failure the run brings on by itself (the tank running out): its
      // moment is the boom's last spray, the alarm within seconds of it.
      EXPECT_LE(*told - *stopped, kTellWithin) << "alarm " << run.alarm << " at " << *told << " s";
    }
  }
}

// Each open section's dose in each settled second. Off the prescription
// only with the failure told and spraying stopped soon, or short of it with
// the line at the cap and the rate alarm shown (a rate out of reach): the
// line's mean over those seconds stays at the cap, and a dose over the
// prescription, or one short of it with the line under the cap, is never
// excused (the cap released once the rate's own pressure is under it).
void doses(const Logs& l, const FailureRun& run, double told, double stopped) {
  const double rate_alarm = run.out_of_reach ? shown_at(l, 2, run.failure) : -1.0;
  const double cap = kCapShare * l.max_bar;
  double at_cap = 0, at_cap_bar = 0, capped_second = -1.0;
  const double windows = section_doses(l, [&](const DoseSecond& d) {
    const bool stopping = run.stops && told >= 0.0 && d.t0 >= told - kStopWithin && stopped <= d.t1 + kStopWithin;
    const bool capped = run.out_of_reach && rate_alarm >= 0.0 && d.t0 >= rate_alarm - kTellWithin && d.dose < d.set &&
                        d.line >= cap - kAtCapBar;
    if (capped && d.t0 != capped_second) { // (a second at the cap counted once, whatever its sections)
      capped_second = d.t0;
      at_cap += 1.0;
      at_cap_bar += d.line;
    }
    return stopping || capped;
  });
  EXPECT_GE(windows, run.min_windows) << "open sections' seconds checked";
  if (run.out_of_reach) {
    ASSERT_GT(at_cap, 0.0) << "seconds short of the prescription at the cap";
    EXPECT_LE(at_cap_bar / at_cap, cap + kCapSlackBar)
        << "the line's mean over " << at_cap << " s short of the prescription, the cap at " << cap << " bar";
  }
  testing::Test::RecordProperty("seconds_at_cap", int(at_cap));
}

// The module carrying the outer sections and the flowmeter away from 60 s
// to 100 s: its sections closed on the plant while it is away (its outputs
// go off without the sprayer's frames) while the sprayer's own sections
// spray on; the sprayer loses the member and finds it again, the module
// asks for its configuration again, nothing comes from it meanwhile, and
// its sections spray again once it is back.
void module_away_and_back(const Logs& l) {
  constexpr double kUnplugged = 60.0, kPlugged = 100.0;
  bool before = false, after = false, own_while_away = false;
  for (size_t r = 0; r < l.plant.rows.size(); ++r) {
    const double t = l.plant.at(r, "time_s");
    if (t > kUnplugged - 5.0 && t < kUnplugged) before = before || l.plant.at(r, "s1_lpm") > 1.0;
    if (t >= kUnplugged + 2.0 && t <= kPlugged) {
      EXPECT_EQ(l.plant.at(r, "s1_lpm"), 0.0) << "section 1 closed while the module is away, at " << t << " s";
      EXPECT_EQ(l.plant.at(r, "s6_lpm"), 0.0) << "section 6 closed while the module is away, at " << t << " s";
      own_while_away = own_while_away || l.plant.at(r, "s2_lpm") > 1.0;
    }
    if (t > kPlugged + 1.5 && t < kPlugged + 4.0)
      after = after || (l.plant.at(r, "s1_lpm") > 1.0 && l.plant.at(r, "s6_lpm") > 1.0);
  }
  EXPECT_TRUE(before) << "section 1 sprayed before";
  EXPECT_TRUE(own_while_away) << "the sprayer's own sections sprayed on";
  EXPECT_TRUE(after) << "sections 1 and 6 spray again once the module is back";
  size_t from = 0;
  const long lost = debug_time_of(l.sprayer_debug, "Unconnect -> partner = 2, SA = 0x90", &from);
  const long found = debug_time_of(l.sprayer_debug, "Connect ->  partner = 2, SA = 0x90", &from);
  EXPECT_GT(lost, long(kUnplugged * 1000)) << l.sprayer_debug;
  EXPECT_LT(lost, long(kUnplugged * 1000) + 5000);
  EXPECT_GE(found, long(kPlugged * 1000) - 500);
  const size_t raised = l.sprayer_debug.find("Alarm[set] - 95-REG-");
  ASSERT_NE(raised, std::string::npos) << "the flowmeter's alarm\n" << l.sprayer_debug;
  EXPECT_NE(l.sprayer_debug.find("Alarm[reset] - 95-REG-", raised), std::string::npos);
  const std::string module = test::read_file(l.dir / "logs/io_module_app_1.debug.log");
  from = 0;
  EXPECT_GT(debug_time_of(module, "Unconnect -> partner = 1, SA = 0x87", &from), long(kUnplugged * 1000)) << module;
  // (the module's clock starts with its kernel, a little after the run's)
  EXPECT_GE(debug_time_of(module, "Connect ->  partner = 1, SA = 0x87", &from), long(kPlugged * 1000) - 500) << module;
  EXPECT_NE(module.find("Receive Config ID", module.find("Unconnect -> partner = 1")), std::string::npos)
      << "asked for its configuration again\n"
      << module;
  int from_module_away = 0;
  for (const test::LogFrame& f : test::read_candump(l.dir / "logs/isobus.candump.log"))
    if (f.bus == 1 && (f.id & 0xFFu) == 0x90u && f.t > kUnplugged + 0.01 && f.t < kPlugged) ++from_module_away;
  EXPECT_EQ(from_module_away, 0) << "module 1 is off the implement bus";
}

// Whether the task controller's last section command before t asks section
// s on (all on before its first).
bool asked_on(const Logs& l, double t, int s) {
  bool on = true;
  for (const test::TaskCommand& c : l.sections)
    if (c.t <= t) on = ((c.value >> (2 * (s - 1))) & 3u) == 1u;
  return on;
}

// The module's sections (1 and 6) on the plant around a loss of the module
// from `gone` until `back`, up to `until` (the next loss or the end): they
// close once (the module's outputs go off a second after the last frame
// that wrote them), spray again within a moment of the module's return and
// then stay as the task controller asks (no second closing), at the
// prescription from their first second back (no valve kick on the first
// readings after the return).
void module_sections_around(const Logs& l, double gone, double back, double until) {
  constexpr double kReopenWithin = 1.5; // s from the return to spraying: frames, the member found again, the valves
  constexpr int kModuleSections[] = {1, 6};
  double last_sprays = -1.0; // the boom's last spraying row
  for (size_t r = 0; r < l.plant.rows.size(); ++r)
    if (boom_sprays(l, r)) last_sprays = l.plant.at(r, "time_s");
  until = std::min(until, last_sprays);
  for (int s : kModuleSections) {
    double closed = -1.0, reopened = -1.0;
    int closings = 0, openings = 0, judged = 0;
    bool was = true;
    for (size_t r = row_at(l, gone); r < l.plant.rows.size() && l.plant.at(r, "time_s") < until; ++r) {
      const double t = l.plant.at(r, "time_s");
      const bool on = sprays(l, r, s);
      // (a task controller's change of the sections is followed within the slack)
      const bool asked = asked_on(l, t, s), steady_ask = asked == asked_on(l, t - kSectionSlack, s);
      if (on != was && steady_ask && asked) (on ? openings : closings) += 1;
      if (!on && was && closed < 0.0) closed = t;
      if (on && !was && closed >= 0.0 && reopened < 0.0) reopened = t;
      was = on;
      if (reopened < 0.0 || !steady_ask) continue;
      ++judged;
      EXPECT_EQ(on, asked) << "section " << s << " at " << t << " s, after its module's return at " << back << " s";
    }
    EXPECT_GE(closed, gone) << "section " << s << " closed while its module is off the bus from " << gone << " s";
    EXPECT_LE(closed, gone + kOutputsHeld + 0.2) << "section " << s << ", its module off the bus at " << gone << " s";
    ASSERT_GE(reopened, back) << "section " << s << " sprays again after its module's return at " << back << " s";
    EXPECT_LE(reopened, back + kReopenWithin) << "section " << s << ", its module back at " << back << " s";
    EXPECT_EQ(closings, 1) << "section " << s << " closings while asked on, from " << gone << " s";
    EXPECT_EQ(openings, 1) << "section " << s << " openings while asked on, from " << gone << " s";
    EXPECT_GT(judged, 10) << "section " << s << " followed after the return at " << back << " s";
    // Each second from its first back while it sprays as asked: the dose.
    for (size_t r = row_at(l, reopened); r + 10 < l.plant.rows.size(); r += 5) {
      const double t0 = l.plant.at(r, "time_s"), t1 = l.plant.at(r + 10, "time_s");
      if (t1 > until || !sprays(l, r + 10, s) || !asked_on(l, t1, s)) break;
      const double m2 = l.plant.at(r + 10, sn(s, "m2")) - l.plant.at(r, sn(s, "m2"));
      if (m2 < kDoseAreaM2) continue;
      const double dose = (l.plant.at(r + 10, sn(s, "l")) - l.plant.at(r, sn(s, "l"))) / m2 * 10000.0;
      const double set = prescribed_at(l, t0);
      EXPECT_NEAR(dose, set, set * kDoseTolerance)
          << "section " << s << " from " << t0 << " s, back at " << back << " s";
    }
  }
}

// The flowmeter away from `gone` and back at `back` (-1: not back): its
// module off the bus and on again (--unplug/--plug of module 1, which
// carries it), or the plant's dead flowmeter cleared.
struct Outage {
  double gone, back;
};
std::vector<Outage> flowmeter_outages(const FailureRun& run) {
  std::vector<Outage> out;
  const auto times = [](const std::string& text, const std::string& word) {
    std::vector<double> t;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
      t.push_back(std::atof(text.c_str() + text.find('@', at) + 1));
    return t;
  };
  const std::vector<double> unplugged = times(run.options, "--unplug io_module_app_1:1@");
  const std::vector<double> plugged = times(run.options, "--plug io_module_app_1:1@");
  for (size_t i = 0; i < unplugged.size(); ++i) out.push_back({unplugged[i], i < plugged.size() ? plugged[i] : -1.0});
  std::istringstream lines(run.scenario);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("fault flowmeter") != std::string::npos) out.push_back({std::atof(line.c_str()), -1.0});
    if (line.find("clear flowmeter") != std::string::npos && !out.empty()) out.back().back = std::atof(line.c_str());
  }
  return out;
}

// Whether alarm 95's text stands on the screen at t: an alarm mask active
// with the flowmeter's text in its description.
bool flowmeter_alarm_on_screen(const Logs& l, double t) {
  unsigned mask = 0, text = 0;
  for (const auto& m : l.masks)
    if (m.first <= t) mask = m.second;
  for (const auto& d : l.shown)
    if (d.first <= t) text = d.second;
  return (mask == UI_MASK_ALARM_0 || mask == UI_MASK_ALARM_1 || mask == UI_MASK_ALARM_2) &&
         text == alarm_text(kFlowmeterAlarm);
}

// A flowmeter back while the boom sprays is trusted again within
// kTrustWithin of its first readings: the work mask's "est." marks hidden,
// alarm 95 off the screen, and the flow shown the flowmeter's, the field's
// (within its lag), up to `until` (the next failure or the end of spraying).
void trusted_again(const Logs& l, double back, double until) {
  const double from = back + kTrustWithin;
  bool marked = false;
  for (const auto& m : l.estimated) {
    if (m.first <= from) {
      marked = m.second;
    } else if (m.first < until && m.second) {
      ADD_FAILURE() << "the estimate marked again at " << m.first << " s, the flowmeter back at " << back << " s";
      break;
    }
  }
  EXPECT_FALSE(marked) << "the estimate still marked " << kTrustWithin << " s after the flowmeter's return at " << back
                       << " s";
  int judged = 0;
  for (size_t r = row_at(l, from); r < l.plant.rows.size() && l.plant.at(r, "time_s") < until; ++r) {
    const double t = l.plant.at(r, "time_s");
    ++judged;
    if (flowmeter_alarm_on_screen(l, t)) {
      ADD_FAILURE() << "alarm 95 on the screen at " << t << " s, the flowmeter back at " << back << " s";
      return;
    }
    double shown = -1.0;
    for (const auto& f : l.flow)
      if (f.first <= t) shown = f.second;
    // (the field's row after too: the sprayer knows a section it shuts a
    // cycle before the field's valve has moved)
    double lo = 1e9, hi = 0.0;
    for (size_t k = row_at(l, t - kFlowLagS); k <= r + 1 && k < l.plant.rows.size(); ++k) {
      lo = std::min(lo, l.plant.at(k, "boom_lpm"));
      hi = std::max(hi, l.plant.at(k, "boom_lpm"));
    }
    if (shown < lo * (1.0 - kFlowShownSlack) - 0.3 || shown > hi * (1.0 + kFlowShownSlack) + 0.3) {
      ADD_FAILURE() << "the flow shown at " << t << " s: " << shown << " l/min, the field's " << lo << ".." << hi
                    << " l/min over the " << kFlowLagS << " s before; the flowmeter back at " << back << " s";
      return;
    }
  }
  EXPECT_GE(judged, 5) << "the flowmeter's return at " << back << " s followed";
}

// The flowmeter's module off the bus for less than it holds its outputs:
// its sections spray on, the regulating valve takes no kick, and each open
// section's dose in the second after the return is the prescription's.
void short_drop(const Logs& l, const Outage& o) {
  const size_t r0 = row_at(l, o.gone), r1 = row_at(l, o.back + 2.0);
  ASSERT_TRUE(boom_sprays(l, r0)) << "the boom sprays as its module drops at " << o.gone << " s";
  const double valve = l.plant.at(r0, "valve_position");
  for (size_t r = r0; r <= r1; ++r) {
    const double t = l.plant.at(r, "time_s");
    for (int s = 1; s <= l.section_count; ++s)
      if (sprays(l, r0, s) && !sprays(l, r, s)) {
        ADD_FAILURE() << "section " << s << " stopped at " << t << " s, its module away from " << o.gone << " to "
                      << o.back << " s";
        return;
      }
    EXPECT_NEAR(l.plant.at(r, "valve_position"), valve, kValveKick) << "the regulating valve at " << t << " s";
  }
  const size_t a = row_at(l, o.back), b = row_at(l, o.back + 1.0);
  const double set = prescribed_at(l, o.back);
  for (int s = 1; s <= l.section_count; ++s) {
    const double m2 = l.plant.at(b, sn(s, "m2")) - l.plant.at(a, sn(s, "m2"));
    if (!sprays(l, a, s) || m2 < kDoseAreaM2) continue;
    const double dose = (l.plant.at(b, sn(s, "l")) - l.plant.at(a, sn(s, "l"))) / m2 * 10000.0;
    EXPECT_NEAR(dose, set, set * kDoseTolerance)
        << "section " << s << " in the second after the return at " << o.back << " s";
  }
}

// The shortcut button's stop: the boom stops within a second and sprays
// nothing more to the end, the release included (the operator does not
// start again); the tractor and the sprayer tell the stop and the release.
void shortcut_stop_and_release(const Logs& l) {
  constexpr double kStop = 61.0;
  double dry_from = -1.0;
  for (size_t r = 0; r < l.plant.rows.size(); ++r)
    if (l.plant.at(r, "time_s") >= kStop && l.plant.at(r, "boom_lpm") == 0.0) {
      dry_from = l.plant.at(r, "time_s");
      break;
    }
  ASSERT_GE(dry_from, 0.0) << "the boom never stopped";
  EXPECT_LE(dry_from - kStop, 1.0) << "the boom stopped at " << dry_from << " s";
  EXPECT_LE(dry_for_good(l), dry_from + 0.1) << "sprays again";
  const std::string tractor = test::read_file(l.dir / "logs/tractor.log");
  EXPECT_NE(tractor.find("shortcut button at address 0x2A: stop implement operations"), std::string::npos) << tractor;
  EXPECT_NE(l.sprayer_debug.find("ISB => Stop implement operations"), std::string::npos);
  EXPECT_NE(l.sprayer_debug.find("ISB => Permit implement operations"), std::string::npos);
}

// The moment the terminal's operator played `step` ("<time> <what>", as
// the script writes it, without its comment), -1 never.
double operator_step_at(const fs::path& dir, const std::string& step) {
  for (const test::OperatorStep& s : test::operator_steps(dir / "logs"))
    if (s.when + " " + s.what == step) return s.t;
  return -1.0;
}

class DoseAndRecords : public testing::TestWithParam<FailureRun> {};

TEST_P(DoseAndRecords, TheLineStaysUnderItsMaximumTheDoseHoldsOrStopsWithItsAlarmAndTheRecordsAreTrue) {
  FailureRun run = GetParam();
  const test::ScratchDir scratch(std::string("dose_") + run.name);
  const fs::path dir = scratch.path();
  std::string out;
  ASSERT_EQ(
      run_working_set(dir, run.machine, run.options, run.duration, run.scenario, run.machine_lines, run.farmer, &out),
      0)
      << "the run goes on\n"
      << out;
  const Logs l = read_logs(dir, run.machine);
  ASSERT_FALSE(l.plant.rows.empty());
  ASSERT_GT(l.section_count, 0);
  if (*run.main_step) {
    run.main_on = operator_step_at(dir, run.main_step);
    ASSERT_GE(run.main_on, 0.0) << "the operator's step \"" << run.main_step << "\"";
  }

  line_under_the_maximum(l);
  // (no failure of the table is a divisor of zero: every unit held shut, a
  // flowmeter away, leave the regulation with what it knows)
  EXPECT_LT(shown_at(l, kDivisorAlarm, 0.0), 0.0) << "the divisor alarm shown";
  double told = -1.0, stopped = -1.0;
  failure_told(l, run, &told, &stopped);
  doses(l, run, told, stopped);
  records(l, 0.0); // (the volume counted up to each report)
  // A stop before the operator's switch-off: his key then starts spraying
  // again (what the sprayer reports after it is his), the stop a halt.
  std::vector<std::pair<double, double>> halts;
  double main_off = run.main_off, stop = stopped;
  if (stopped >= 0.0 && main_off > stopped) {
    halts.push_back({stopped, main_off});
    main_off = stop = -1.0;
  }
  sections_reported(l, run.main_on, main_off, stop, halts);
  rate_reported(l);
  if (std::string(run.machine) != "vineyard") sections_drawn(l); // (its strip draws sections, not the faces' units)
  // The flowmeter's returns while the boom sprays, and its module's short drops.
  const std::vector<Outage> outages = flowmeter_outages(run);
  for (size_t i = 0; i < outages.size(); ++i) {
    const Outage& o = outages[i];
    if (o.back < 0.0) continue;
    if (o.back - o.gone < kOutputsHeld) short_drop(l, o);
    const double until = i + 1 < outages.size() ? outages[i + 1].gone : dry_for_good(l);
    if (boom_sprays(l, row_at(l, o.back))) trusted_again(l, o.back, until);
  }
  if (std::string(run.name).find("lost_at_60s_back_at_100s") != std::string::npos) {
    module_away_and_back(l);
    module_sections_around(l, 60.0, 100.0, 104.0); // away for 40 s
    module_sections_around(l, 104.0, 106.0, 1e9);  // the 2 s drop
  }
  if (std::string(run.name).rfind("shortcut_button", 0) == 0) shortcut_stop_and_release(l);
}

INSTANTIATE_TEST_SUITE_P(Failures, DoseAndRecords, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<FailureRun>& i) { return std::string(i.param.name); });

} // namespace dose_records
