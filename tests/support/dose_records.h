// Reading a working-set run on the plant (tools/run_working_set.sh) for
// the dose, the line's maximum and the records, and the checks the tables
// of tests/scenarios/ (dose_and_records, sensor_lies) share: the line at
// most the machine's maximum at every 0.1 s, each open section's dose over
// each settled second against the prescription, the records the task
// controller received against what the plant sprayed (area and volume,
// DDIs 116 and 80; the sections' and the boom's work states, DDIs 161 and
// 141; the actual rate, DDI 2), the work mask's section strip, and the
// alarms and marks the terminal was asked to show. The operator-in-charge
// tables start their runs here too, and the fill-and-members one reads its
// plant with these readers and checks the line here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/plant_log.h"
#include "support/task_controller_log.h"

namespace test::dose {

constexpr unsigned kSprayer = 0x87, kTaskController = 0xF7;
constexpr unsigned kChangeNumericValue = 0xA8, kHideShow = 0xA0, kChangeActiveMask = 0xAD; // VT commands (ISO 11783-6)
constexpr unsigned kValueCommand = 0x3; // process data (ISO 11783-10)
constexpr unsigned kBoomElement = 2;
constexpr unsigned kDdiActualRate = 2, kDdiTotalVolume = 80, kDdiTotalArea = 116, kDdiActualWorkState = 141,
                   kDdiActualCondensedWorkState = 161;
constexpr double kDoseTolerance = 0.10, kRecordTolerance = 0.03, kRateTolerance = 0.05;
constexpr double kVolumeResolutionL = 1.0; // DDI 80 in whole litres
constexpr double kCounterTolerance = 0.01; // the counters' own accuracy beyond their resolution
constexpr double kCounterPeriodS = 1.2;    // s: the counters count whole seconds (and a report's own wait)
constexpr unsigned kFlowmeterAlarm = 95, kDivisorAlarm = 53;
// After a rate step or a change of the sections the regulation settles
// within this much spraying (s; 6 s after the step to 150 l/ha in the
// README's run); a boom starting to spray likewise.
constexpr double kSettle = 6.0;
constexpr double kTellWithin = 3.0;       // s from the failure to its alarm on the screen
constexpr double kStopWithin = 4.0;       // s from the failure to the boom standing dry
constexpr double kSectionSlack = 0.5;     // s either side of a report: the valves' and the reports' times
constexpr double kKeyReachesS = 0.2;      // s from an operator's key to the sprayer's work state following it
constexpr double kDoseAreaM2 = 0.5;       // a section's second with less sprayed area is not judged
constexpr int kStartAfterDry = 20;        // plant rows (2 s) without spraying before a start
constexpr double kSpeedFollowed = 0.15;   // the share of the speed a reported rate follows within a second
constexpr unsigned kStripElements = 32;   // the work mask's section strip
constexpr double kDrawnWithin = 1.5;      // s the strip may lag the field
constexpr double kLineFedBar = 0.5;       // the pump's line (bar) with the pump running, the boom shut
constexpr double kFlowShownPerLpm = 10.0; // the work mask's flow in tenths of l/min

// A working-set run: MACHINE=`machine` (its checked-in files; "sprayer" the
// README's) with the run script's `options` for `duration`; `scenario`
// lines added to the machine's plant scenario (with "=" first: the plant's
// scenario itself), `machine_lines` to its description and `farmer` in
// place of its operator (each "" for none).
// Runs in `dir`; its exit status, the script's output in *out.
int run_working_set(const std::filesystem::path& dir, const std::string& machine, const std::string& options,
                    const std::string& duration, const std::string& scenario, const std::string& machine_lines,
                    const std::string& farmer, std::string* out);

struct PdFrame {
  double t;
  unsigned element, ddi;
  int32_t value;
};

struct Logs {
  std::filesystem::path dir;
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

// The run's logs in `dir` of a run of `machine`.
Logs read_logs(const std::filesystem::path& dir, const std::string& machine);
// The value of a setting of a machine description ("name = value" lines).
double setting_of(const std::string& machine_text, const std::string& name);
// The object of alarm `alarm`'s text (its description on the alarm mask), 0 unknown.
unsigned alarm_text(unsigned alarm);
// The first time from `from` on the alarm's text was put on the screen, -1 never.
double shown_at(const Logs& l, unsigned alarm, double from);
// The plant's row at or before t.
size_t row_at(const Logs& l, double t);
// The line's mean (bar) over the plant's rows [r0, r1).
double mean_line(const Logs& l, size_t r0, size_t r1);
// A section's column of the plant's log: "s<s>_<what>".
std::string sn(int s, const char* what);
// Section s sprays on the plant at row r: its valve open and liquid through it.
bool sprays(const Logs& l, size_t r, int s);
bool boom_sprays(const Logs& l, size_t r);
// The task controller's prescribed rate at t (0 before its first).
double prescribed_at(const Logs& l, double t);
// Seconds the boom sprayed within [from, to).
double spraying_seconds(const Logs& l, double from, double to);
// The regulation had its settling time of spraying since the task
// controller's last command, since the boom last started to spray and
// since the speed last changed.
bool settled(const Logs& l, double t0, double t1, bool with_speed = true);
// The moment the boom stood dry for good (the plant's last spraying row + 0.1 s).
double dry_for_good(const Logs& l);
double first_spray(const Logs& l);
// The first moment from `from` on when the boom's sections stood open for
// `seconds` on end (the plant's rows), -1 never.
double opened_for(const Logs& l, double from, double seconds);

// ---- the checks

// The line (plant.log pressure_bar) at most the machine's maximum.
void line_under_the_maximum(const Logs& l);
// An open section's settled second off the prescription.
struct DoseSecond {
  double t0, t1; // s: the second
  int section;
  double dose, set; // l/ha: the section's and the prescription's
  double line;      // bar: the line's mean over the second
};
// Each open section's dose over each settled second (litres over the area
// the section sprayed in it) within kDoseTolerance of the prescription
// unless `excused(second)` (called once for each second off it); the
// number of sections' seconds judged.
double section_doses(const Logs& l, const std::function<bool(const DoseSecond&)>& excused);
// The same, a second off the prescription excused by `excused(t0, t1)`.
double doses(const Logs& l, const std::function<bool(double t0, double t1)>& excused);
// The last value of a DDI of the boom the task controller received.
const PdFrame* last_report(const Logs& l, unsigned ddi);
// The area and volume the task controller received (DDIs 116 and 80) true
// to what the plant sprayed since the task started: the volume what
// sprayed up to its report or up to `counted_within` s before it (the
// counters count whole seconds; 0: up to the report).
void records(const Logs& l, double counted_within = kCounterPeriodS);
// What the task controller received of the sections (DDI 161) and the
// boom (DDI 141): what sprayed; the boom off before the main key
// (`main_on`, -1 not in the run), after it (`main_off`), after a stop
// (`stopped`, -1 none) and within each of `halts` (a stop from its first
// moment to the operator's key at its second).
void sections_reported(const Logs& l, double main_on, double main_off, double stopped,
                       const std::vector<std::pair<double, double>>& halts = {});
// The actual rate (DDI 2) within kRateTolerance of the plant's over the
// second before while the boom sprayed steadily, but reports at times
// `excused(t)` says.
void rate_reported(const Logs& l, const std::function<bool(double t)>& excused = {});
// The work mask's section strip draws as spraying what sprays.
void sections_drawn(const Logs& l);
// The virtual time (ms) of a debug line "...T = <ms> " after `from`, -1 none.
long debug_time_of(const std::string& log, const std::string& what, size_t* from);

} // namespace test::dose
