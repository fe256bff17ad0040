// The dose, the line's maximum and the records through single failures,
// as a farmer meets them: one table of working-set runs on the plant
// (tools/run_working_set.sh), each a failure (or two) at its moment on a
// checked-in machine. Read from each run's logs, for every row:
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
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "UI_PoolNames.h"
#include "support/plant_log.h"
#include "support/processes.h"
#include "support/task_controller_log.h"

namespace fs = std::filesystem;

namespace dose_records {

constexpr unsigned kSprayer = 0x87, kTaskController = 0xF7;
constexpr unsigned kChangeNumericValue = 0xA8, kHideShow = 0xA0; // VT commands (ISO 11783-6)
constexpr unsigned kValueCommand = 0x3;                          // process data (ISO 11783-10)
constexpr unsigned kBoomElement = 2;
constexpr unsigned kDdiActualRate = 2, kDdiTotalVolume = 80, kDdiTotalArea = 116, kDdiActualWorkState = 141,
                   kDdiActualCondensedWorkState = 161;
constexpr double kDoseTolerance = 0.10, kRecordTolerance = 0.03, kRateTolerance = 0.05;
constexpr double kVolumeResolutionL = 1.0; // DDI 80 in whole litres
constexpr double kCounterTolerance = 0.01; // the counters' own accuracy beyond their resolution
constexpr unsigned kFlowmeterAlarm = 95, kDivisorAlarm = 53;
// After a rate step or a change of the sections the regulation settles
// within this much spraying (s; 6 s after the step to 150 l/ha in the
// README's run); a boom starting to spray likewise.
constexpr double kSettle = 6.0;
constexpr double kTellWithin = 3.0;     // s from the failure to its alarm on the screen
constexpr double kStopWithin = 4.0;     // s from the failure to the boom standing dry
constexpr double kSectionSlack = 0.5;   // s either side of a report: the valves' and the reports' times
constexpr double kDoseAreaM2 = 0.5;     // a section's second with less sprayed area is not judged
constexpr int kStartAfterDry = 20;      // plant rows (2 s) without spraying before a start
constexpr double kSpeedFollowed = 0.15; // the share of the speed a reported rate follows within a second
constexpr unsigned kStripElements = 32; // the work mask's section strip
constexpr double kDrawnWithin = 1.5;    // s the strip may lag the field
constexpr double kLineFedBar = 0.5;     // the pump's line (bar) with the pump running, the boom shut
constexpr unsigned kChangeActiveMask = 0xAD;
// The line's cap: a share of the machine's maximum pressure. A rate out of
// reach holds the line there: its mean over the seconds at the cap within
// the reading's and the pressure law's few hundredths above it; a line
// within kAtCapBar of it stands at the cap.
constexpr double kCapShare = 0.95, kCapSlackBar = 0.05, kAtCapBar = 0.3;
// A flowmeter back (its module's first frames, the plant's pulses again) is
// trusted within this much: ten readings of 100 ms with a flow, the first
// a measuring window after the pulses, and the work mask's refresh.
constexpr double kTrustWithin = 1.8;
constexpr double kFlowShownPerLpm = 10.0; // the work mask's flow in tenths of l/min
constexpr double kFlowLagS = 1.5;         // s the shown flow may lag the field's
constexpr double kFlowShownSlack = 0.03;  // of the flow, beside 0.3 l/min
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
  const char* scenario;      // lines added to the machine's plant scenario ("" none)
  const char* machine_lines; // lines added to the run's machine ("" none)
  double main_on, main_off;  // s: the operator's main key on and off (-1: not in the run)
  double failure;            // s: the (first) failure's moment
  double back;               // s: the flowmeter trusted again (-1: not in the run)
  unsigned alarm;            // the alarm the failure shows on the terminal
  bool stops;                // the failure stops spraying (with its alarm)
  bool out_of_reach;         // the rate may be out of reach at the maximum pressure (alarm 2 shown)
  double min_windows;        // open sections' seconds checked at least
  const char* farmer = "";   // the operator's script of the run ("" the machine's)
};

// The README's farmer who meets a module's loss before spraying
// (peers/vt_script.h): its keys, without the look at the sections page,
// each alarm acknowledged as it shows (the alarm mask's first key; the
// lines after a wait count from its end): the module's as the work mask
// first shows, the flowmeter's as spraying starts.
constexpr const char* kAcknowledgingFarmer = R"(46s     softkey 8     # the spraying pump on
47s     softkey 10    # 601
47.5s   softkey 6     # the main spraying key
48.5s   softkey 10    # 602
109.5s  softkey 10    # 601
110s    softkey 6     # spraying ends
0s      wait mask 14051
0s      softkey 1     # the module's alarm acknowledged
0.5s    wait mask 14051
0s      softkey 1     # the flowmeter's alarm acknowledged
)";

void PrintTo(const FailureRun& run, std::ostream* os) { *os << run.name; }

const FailureRun kRuns[] = {
    // (the farmer acknowledges the module's and the flowmeter's alarms and
    // sprays with the sections left)
    {"flowmeter_lost_at_40s_before_spraying", "sprayer", "--unplug io_module_app_1:1@40s", "124s", "", "", 47.5, 110.0,
     40.0, -1.0, 95, false, false, 100, kAcknowledgingFarmer},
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

// ---- the logs

struct PdFrame {
  double t;
  unsigned element, ddi;
  int32_t value;
};

struct Logs {
  fs::path dir;
  test::PlantLog plant;
  std::vector<test::TaskCommand> rates, sections;
  double task_start = -1.0;
  std::vector<PdFrame> reports;                   // the sprayer's value messages to the task controller
  std::vector<std::pair<double, unsigned>> shown; // (time, text object) of the alarm mask's description
  std::vector<std::pair<double, bool>> estimated; // (time, shown) of the work mask's estimate mark
  std::vector<std::pair<double, double>> flow;    // (time, l/min) of the work mask's flow
  std::vector<std::pair<double, unsigned>> masks; // (time, data or alarm mask) made active
  std::vector<std::pair<double, std::pair<unsigned, bool>>> strip; // (time, (element, drawn spraying)) of the strip
  std::vector<int> first_element;                                  // each section's first element of the strip
  std::string sprayer_debug;
  double max_bar = 0.0;
  int section_count = 0;
};

double setting_of(const std::string& machine_text, const std::string& name) {
  std::istringstream in(machine_text);
  double v = 0.0;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + " ", 0) == 0 || line.rfind(name + "=", 0) == 0)
      v = std::atof(line.c_str() + line.find('=') + 1);
  return v;
}

Logs read_logs(const fs::path& dir, const FailureRun& run) {
  Logs l;
  l.dir = dir;
  l.plant = test::read_plant_log(dir / "logs/plant.log");
  const std::string tc = test::read_file(dir / "logs/task_controller.log");
  test::read_task_controller(tc, &l.rates, &l.sections);
  const size_t started = tc.find("] task started");
  if (started != std::string::npos) l.task_start = std::atof(tc.c_str() + tc.rfind('[', started) + 1);
  for (const test::LogFrame& f : test::read_candump(dir / "logs/isobus.candump.log")) {
    if (f.bus != 0 || (f.id & 0xFFu) != kSprayer || f.data.size() != 16) continue;
    unsigned b[8];
    for (int i = 0; i < 8; ++i) b[i] = unsigned(std::stoul(f.data.substr(2 * i, 2), nullptr, 16));
    const unsigned pf = (f.id >> 16) & 0xFFu, ps = (f.id >> 8) & 0xFFu;
    if (pf == 0xCB && ps == kTaskController && (b[0] & 0x0Fu) == kValueCommand)
      l.reports.push_back({f.t, b[0] >> 4 | b[1] << 4, b[2] | b[3] << 8,
                           int32_t(uint32_t(b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24))});
    if (pf == 0xE7 && b[0] == kChangeNumericValue && (b[1] | b[2] << 8) == UI_PTR_ALARM_DESCRIPTION)
      l.shown.push_back({f.t, b[4] | b[5] << 8});
    if (pf == 0xE7 && b[0] == kHideShow && (b[1] | b[2] << 8) == UI_OBJ_GLOBAL_FLOW_ESTIMATED)
      l.estimated.push_back({f.t, b[3] == 1});
    if (pf == 0xE7 && b[0] == kChangeNumericValue && (b[1] | b[2] << 8) == UI_NV_FLOW)
      l.flow.push_back({f.t, double(b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24) / kFlowShownPerLpm});
    if (pf == 0xE7 && b[0] == kChangeActiveMask) l.masks.push_back({f.t, b[3] | b[4] << 8});
    if (pf == 0xE7 && b[0] == kHideShow) {
      // The strip's looks of each element: the spraying look's container
      // shown (or hidden for a look of its own), or another look shown.
      const unsigned id = b[1] | b[2] << 8;
      for (unsigned look : {UI_OBJ_SECTION_STATE0, UI_OBJ_SECTION_STATE1, UI_OBJ_SECTION_STATE2, UI_OBJ_SECTION_STATE3,
                            UI_OBJ_SECTION_STATE4})
        if (id >= look && id < look + kStripElements && (b[3] == 1 || look == UI_OBJ_SECTION_STATE4))
          l.strip.push_back({f.t, {id - look, look == UI_OBJ_SECTION_STATE4}});
    }
  }
  l.sprayer_debug = test::read_file(dir / "logs/sprayer_app.debug.log");
  const std::string machine = test::read_file(dir / (std::string("nv/") + run.machine + ".machine"));
  l.max_bar = setting_of(machine, "max_pressure_f");
  {
    const size_t at = machine.find("\nSide_Table");
    std::istringstream sides(
        machine.substr(machine.find('=', at) + 1, machine.find('\n', at + 1) - machine.find('=', at) - 1));
    int e = 0;
    for (std::string n; std::getline(sides, n, ',');) {
      l.first_element.push_back(e);
      e += std::atoi(n.c_str());
    }
  }
  for (int s = 1; l.plant.has("s" + std::to_string(s) + "_open"); ++s) l.section_count = s;
  return l;
}

unsigned alarm_text(unsigned alarm) {
  switch (alarm) {
  case 2:
    return UI_TXT_ALARM_2;
  case 5:
    return UI_TXT_ALARM_5;
  case 26:
    return UI_TXT_ALARM_26;
  case 43:
    return UI_TXT_ALARM_43;
  case 53:
    return UI_TXT_ALARM_53;
  case 95:
    return UI_TXT_ALARM_95;
  default:
    return 0;
  }
}

// The first time from `from` on the alarm's text was put on the screen, -1 never.
double shown_at(const Logs& l, unsigned alarm, double from) {
  for (const auto& s : l.shown)
    if (s.first >= from && s.second == alarm_text(alarm)) return s.first;
  return -1.0;
}

// The plant's row at or before t.
size_t row_at(const Logs& l, double t) {
  size_t lo = 0, hi = l.plant.rows.size();
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    (l.plant.at(mid, "time_s") <= t ? lo : hi) = mid;
  }
  return lo;
}

std::string sn(int s, const char* what) { return "s" + std::to_string(s) + "_" + what; }

// Section s sprays on the plant at row r: its valve open and liquid through it.
bool sprays(const Logs& l, size_t r, int s) {
  return l.plant.at(r, sn(s, "open")) >= 0.5 && l.plant.at(r, sn(s, "lpm")) > 0.01;
}
bool boom_sprays(const Logs& l, size_t r) {
  for (int s = 1; s <= l.section_count; ++s)
    if (sprays(l, r, s)) return true;
  return false;
}

double prescribed_at(const Logs& l, double t) {
  double r = 0.0;
  for (const test::TaskCommand& c : l.rates)
    if (c.t <= t) r = c.value;
  return r;
}

// Seconds the boom sprayed within [from, to).
double spraying_seconds(const Logs& l, double from, double to) {
  double s = 0.0;
  for (size_t r = row_at(l, from); r + 1 < l.plant.rows.size() && l.plant.at(r, "time_s") < to; ++r)
    if (boom_sprays(l, r)) s += l.plant.at(r + 1, "time_s") - l.plant.at(r, "time_s");
  return s;
}

// The regulation had its settling time of spraying since the task
// controller's last command, since the boom last started to spray and
// since the speed last changed.
bool settled(const Logs& l, double t0, double t1, bool with_speed = true) {
  double last = -1e9;
  for (const std::vector<test::TaskCommand>* list : {&l.rates, &l.sections})
    for (const test::TaskCommand& c : *list)
      if (c.t < t1) last = std::max(last, c.t);
  // (a start: after 2 s with nothing sprayed; the gaps of the vineyard's
  // rows, where sensors hold the faces shut, are shorter)
  int dry = 0;
  for (size_t r = row_at(l, t0); r > 0; --r) {
    dry = boom_sprays(l, r) ? 0 : dry + 1;
    if (dry >= kStartAfterDry) {
      last = std::max(last, l.plant.at(r + kStartAfterDry, "time_s"));
      break;
    }
  }
  // The speed changing too: the regulation follows it.
  for (size_t r = row_at(l, t1); with_speed && r > 10; --r)
    if (std::fabs(l.plant.at(r, "speed_kmh") - l.plant.at(r - 10, "speed_kmh")) > 0.3) {
      last = std::max(last, l.plant.at(r, "time_s"));
      break;
    }
  return spraying_seconds(l, last, t0) >= kSettle;
}

// The moment the boom stood dry for good (the plant's last spraying row + 0.1 s).
double dry_for_good(const Logs& l) {
  for (size_t r = l.plant.rows.size(); r-- > 0;)
    if (boom_sprays(l, r)) return l.plant.at(r, "time_s") + 0.1;
  return 0.0;
}
double first_spray(const Logs& l) {
  for (size_t r = 0; r < l.plant.rows.size(); ++r)
    if (boom_sprays(l, r)) return l.plant.at(r, "time_s");
  return -1.0;
}

// The first moment from `from` on when the boom's sections stood open for
// `seconds` on end (the plant's rows), -1 never.
double opened_for(const Logs& l, double from, double seconds) {
  double since = -1.0;
  for (size_t r = 0; r < l.plant.rows.size(); ++r) {
    const double t = l.plant.at(r, "time_s");
    if (t < from) continue;
    bool open = false;
    for (int s = 1; s <= l.section_count; ++s) open = open || l.plant.at(r, "s" + std::to_string(s) + "_open") > 0.5;
    if (!open) {
      since = -1.0;
      continue;
    }
    if (since < 0.0) since = t;
    if (t - since >= seconds) return since;
  }
  return -1.0;
}

// ---- the checks

void line_under_the_maximum(const Logs& l) {
  ASSERT_GT(l.max_bar, 0.0);
  size_t highest = 0;
  for (size_t r = 0; r < l.plant.rows.size(); ++r)
    if (l.plant.at(r, "pressure_bar") > l.plant.at(highest, "pressure_bar")) highest = r;
  EXPECT_LE(l.plant.at(highest, "pressure_bar"), l.max_bar) << "the line at " << l.plant.at(highest, "time_s") << " s";
}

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

// The line's mean (bar) over the plant's rows [r0, r1).
double mean_line(const Logs& l, size_t r0, size_t r1) {
  double sum = 0.0;
  for (size_t r = r0; r < r1; ++r) sum += l.plant.at(r, "pressure_bar");
  return r1 > r0 ? sum / double(r1 - r0) : 0.0;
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
  double windows = 0, at_cap = 0, at_cap_bar = 0;
  for (size_t r = 0; r + 10 < l.plant.rows.size(); r += 10) {
    const double t0 = l.plant.at(r, "time_s"), t1 = l.plant.at(r + 10, "time_s");
    if (!settled(l, t0, t1)) continue;
    const double set = prescribed_at(l, t0);
    if (set <= 0.0) continue;
    const double line = mean_line(l, r, r + 10);
    bool capped_window = false;
    for (int s = 1; s <= l.section_count; ++s) {
      // The litres over the area the section sprayed within the second
      // (a face of the vineyard's opens and closes with its vines).
      const double m2 = l.plant.at(r + 10, sn(s, "m2")) - l.plant.at(r, sn(s, "m2"));
      if (m2 < kDoseAreaM2) continue;
      const double dose = (l.plant.at(r + 10, sn(s, "l")) - l.plant.at(r, sn(s, "l"))) / m2 * 10000.0;
      windows += 1.0;
      if (std::fabs(dose - set) <= set * kDoseTolerance) continue;
      const bool stopping = run.stops && told >= 0.0 && t0 >= told - kStopWithin && stopped <= t1 + kStopWithin;
      const bool capped = run.out_of_reach && rate_alarm >= 0.0 && t0 >= rate_alarm - kTellWithin && dose < set &&
                          line >= cap - kAtCapBar;
      capped_window = capped_window || capped;
      EXPECT_TRUE(stopping || capped) << "section " << s << " from " << t0 << " s: " << dose << " l/ha for " << set
                                      << ", the line at " << line << " bar";
    }
    if (capped_window) at_cap += 1.0, at_cap_bar += line;
  }
  EXPECT_GE(windows, run.min_windows) << "open sections' seconds checked";
  if (run.out_of_reach) {
    ASSERT_GT(at_cap, 0.0) << "seconds short of the prescription at the cap";
    EXPECT_LE(at_cap_bar / at_cap, cap + kCapSlackBar)
        << "the line's mean over " << at_cap << " s short of the prescription, the cap at " << cap << " bar";
  }
  testing::Test::RecordProperty("seconds_at_cap", int(at_cap));
}

// The last value of a DDI of the boom the task controller received.
const PdFrame* last_report(const Logs& l, unsigned ddi) {
  const PdFrame* f = nullptr;
  for (const PdFrame& p : l.reports)
    if (p.element == kBoomElement && p.ddi == ddi) f = &p;
  return f;
}

void records(const Logs& l) {
  ASSERT_GE(l.task_start, 0.0) << "the task controller's task ran";
  const PdFrame* volume = last_report(l, kDdiTotalVolume);
  const PdFrame* area = last_report(l, kDdiTotalArea);
  ASSERT_NE(volume, nullptr);
  ASSERT_NE(area, nullptr);
  const size_t r0 = row_at(l, l.task_start);
  const size_t rv = row_at(l, volume->t), ra = row_at(l, area->t);
  const double litres = l.plant.at(rv, "applied_l") - l.plant.at(r0, "applied_l");
  double m2 = 0.0;
  for (int s = 1; s <= l.section_count; ++s) m2 += l.plant.at(ra, sn(s, "m2")) - l.plant.at(r0, sn(s, "m2"));
  EXPECT_NEAR(volume->value, litres, kVolumeResolutionL + litres * kCounterTolerance) << "litres counted";
  EXPECT_NEAR(area->value, m2, std::max(m2 * kRecordTolerance, 1.0)) << "m2 counted";
  // Before the boom first sprayed they hold nothing (a start on a dry line
  // counts nothing), to their resolution.
  const double first = first_spray(l);
  for (const PdFrame& p : l.reports)
    if (p.element == kBoomElement && (p.ddi == kDdiTotalArea || p.ddi == kDdiTotalVolume) && p.t < first) {
      EXPECT_LE(p.value, 1) << "DDI " << p.ddi << " at " << p.t << " s, before the boom sprayed at " << first << " s";
    }
}

// What the task controller received of the sections and the boom: what
// sprayed (a report off the plant's state at every moment within the slack
// around it is a false one; one alone may catch a module's sections that
// closed before this computer could tell, never two in a row), and the
// boom's work state off before the main key, after it and after a stop.
void sections_reported(const Logs& l, const FailureRun& run, double stopped) {
  double off_from = run.main_off >= 0.0 ? run.main_off : 1e9;
  if (stopped >= 0.0) off_from = std::min(off_from, stopped);
  bool last_false = false;
  int reports = 0, working = 0;
  for (const PdFrame& p : l.reports) {
    if (p.element != kBoomElement) continue;
    if (p.ddi == kDdiActualWorkState) {
      if ((run.main_on >= 0.0 && p.t < run.main_on) || p.t > off_from + 1.0) {
        EXPECT_EQ(p.value, 0) << "the boom's work state at " << p.t << " s, before the main key or after the stop";
      }
      // (the boom spraying a moment after: a start's first report; the
      // vineyard's faces, held shut by their sensors in the gaps, spray now
      // and then while the boom works; a report while the pump gives the
      // line no pressure cannot foresee the liquid coming back)
      bool spraying_after = false;
      for (size_t r = row_at(l, p.t + 2 * kSectionSlack); r <= row_at(l, p.t + 4 * kSectionSlack); ++r)
        spraying_after = spraying_after || boom_sprays(l, r);
      const bool line_fed = l.plant.at(row_at(l, p.t), "pressure_bar") >= kLineFedBar;
      if (spraying_after && line_fed && p.t >= run.main_on && p.t < off_from) {
        EXPECT_EQ(p.value, 1) << "the boom's work state at " << p.t << " s, the boom spraying";
        ++working;
      }
      continue;
    }
    if (p.ddi != kDdiActualCondensedWorkState) continue;
    ++reports;
    bool false_report = false;
    for (int s = 1; s <= l.section_count; ++s) {
      const bool on = ((uint32_t(p.value) >> (2 * (s - 1))) & 3u) == 1u;
      bool matched = false;
      for (size_t r = row_at(l, p.t - kSectionSlack); r <= row_at(l, p.t + kSectionSlack); ++r)
        matched = matched || sprays(l, r, s) == on;
      if (!matched) false_report = true;
    }
    EXPECT_FALSE(false_report && last_false) << "sections reported 0x" << std::hex << uint32_t(p.value) << std::dec
                                             << " at " << p.t << " s, and the report before was false too";
    last_false = false_report;
  }
  EXPECT_GT(reports, 20);
  EXPECT_GT(working, 0) << "the boom's work state reported while it sprays";
}

// The actual rate the task controller received while the boom sprayed
// steadily (the same sections for 1.5 s, the regulation settled after the
// task controller's last command, the speed as it comes): the plant's over
// the second before.
void rate_reported(const Logs& l) {
  int checked = 0;
  for (const PdFrame& p : l.reports) {
    if (p.element != kBoomElement || p.ddi != kDdiActualRate) continue;
    const size_t r1 = row_at(l, p.t), r0 = row_at(l, p.t - 1.0), rs = row_at(l, p.t - 1.5);
    bool steady = true;
    for (size_t r = rs; r <= r1 && steady; ++r)
      for (int s = 1; s <= l.section_count; ++s) steady = steady && sprays(l, r, s) == sprays(l, r1, s);
    // (after a command or a start: the field's rate moves faster than a
    // measurement of it can follow; the speed's changes are followed)
    if (!steady || !boom_sprays(l, r1) || !settled(l, p.t - 1.0, p.t, false)) continue;
    // (a speed that halves within two seconds outruns the measurements' lag)
    const double v0 = l.plant.at(r0, "speed_kmh"), v1 = l.plant.at(r1, "speed_kmh");
    if (std::fabs(v1 - v0) > kSpeedFollowed * std::max(v0, v1)) continue;
    double litres = 0.0, m2 = 0.0;
    for (int s = 1; s <= l.section_count; ++s) {
      litres += l.plant.at(r1, sn(s, "l")) - l.plant.at(r0, sn(s, "l"));
      m2 += l.plant.at(r1, sn(s, "m2")) - l.plant.at(r0, sn(s, "m2"));
    }
    if (m2 < 1.0) continue;
    const double plant = litres / m2 * 10000.0, reported = p.value / 10000.0;
    EXPECT_NEAR(reported, plant, plant * kRateTolerance) << "the actual rate reported at " << p.t << " s";
    ++checked;
  }
  testing::Test::RecordProperty("rates_checked", checked);
}

// The section strip of the work mask while the boom sprays: each
// section's first element drawn as spraying while the section sprays on
// the plant, drawn off while it stands dry, never the other way round for
// longer than the strip's refresh.
void sections_drawn(const Logs& l) {
  ASSERT_GE(int(l.first_element.size()), l.section_count) << "the machine's spraying units per section";
  int judged = 0;
  for (int s = 1; s <= l.section_count; ++s) {
    const unsigned element = unsigned(l.first_element[size_t(s - 1)]);
    double wrong_since = -1.0;
    size_t next = 0;
    bool drawn = false;
    for (size_t r = 0; r < l.plant.rows.size(); ++r) {
      const double t = l.plant.at(r, "time_s");
      for (; next < l.strip.size() && l.strip[next].first <= t; ++next)
        if (l.strip[next].second.first == element) drawn = l.strip[next].second.second;
      if (!boom_sprays(l, r)) {
        wrong_since = -1.0;
        continue;
      }
      ++judged;
      if (drawn == sprays(l, r, s)) {
        wrong_since = -1.0;
      } else if (wrong_since < 0.0) {
        wrong_since = t;
      } else {
        EXPECT_LE(t - wrong_since, kDrawnWithin)
            << "section " << s << " drawn " << (drawn ? "spraying" : "off") << " from " << wrong_since << " s";
        if (t - wrong_since > kDrawnWithin) break;
      }
    }
  }
  EXPECT_GT(judged, 100);
}

// The virtual time (ms) of a debug line "...T = <ms> " after `from`, -1 none.
long debug_time_of(const std::string& log, const std::string& what, size_t* from) {
  const size_t at = log.find(what, *from);
  if (at == std::string::npos) return -1;
  *from = at + 1;
  const size_t t = log.find("T = ", at);
  return t == std::string::npos ? -1 : std::atol(log.c_str() + t + 4);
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

class DoseAndRecords : public testing::TestWithParam<FailureRun> {};

TEST_P(DoseAndRecords, TheLineStaysUnderItsMaximumTheDoseHoldsOrStopsWithItsAlarmAndTheRecordsAreTrue) {
  const FailureRun& run = GetParam();
  const test::ScratchDir scratch(std::string("dose_") + run.name);
  const fs::path dir = scratch.path();
  std::string options = run.options;
  if (*run.scenario) {
    std::ofstream(dir / "field.scenario")
        << test::read_file(fs::path(SOURCE_DIR) / "UserApp/machines" / (std::string(run.machine) + ".scenario"))
        << run.scenario;
    options += " --plant-scenario " + (dir / "field.scenario").string();
  }
  if (*run.machine_lines) {
    std::ofstream(dir / "added.machine") << run.machine_lines;
    options += " --machine-lines " + (dir / "added.machine").string();
  }
  if (*run.farmer) {
    std::ofstream(dir / "farmer.operator") << run.farmer;
    options += " --operator " + (dir / "farmer.operator").string();
  }
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string cmd = "cd " + dir.string() + " && MACHINE=" + run.machine + " " + script.string() + " " + options +
                          " " + run.duration + " " + test::linked_build(dir).string();
  std::string out;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", cmd}, &out), 0) << "the run goes on\n" << out;
  const Logs l = read_logs(dir, run);
  ASSERT_FALSE(l.plant.rows.empty());
  ASSERT_GT(l.section_count, 0);

  line_under_the_maximum(l);
  // (no failure of the table is a divisor of zero: every unit held shut, a
  // flowmeter away, leave the regulation with what it knows)
  EXPECT_LT(shown_at(l, kDivisorAlarm, 0.0), 0.0) << "the divisor alarm shown";
  double told = -1.0, stopped = -1.0;
  failure_told(l, run, &told, &stopped);
  doses(l, run, told, stopped);
  records(l);
  sections_reported(l, run, stopped);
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
