// The operator stays in charge whatever fails: a table of working-set runs
// on the plant (tools/run_working_set.sh), each carrying rows of a failure
// at its moment (before or while spraying or filling) on a checked-in
// machine that has the function, driven from outside as a farmer meets it
// (the terminal's keys, the plant's faults, the bus), and read from the
// plant's log, the terminal's screen (the alarm mask's description, the
// numbers it is sent) and the sprayer's debug log:
// - the pressure sensor's zero (the settings menu's "Pressure" key) taken
//   with the line empty, and refused with its reason while the boom
//   sprays; the line stays under the machine's maximum through a 400 l/ha
//   zone after the refusal; with the pump running and the main key off,
//   refused while the line holds its working pressure and taken once it
//   is empty, the pump still running;
// - a filling whose tank level is lost (the gauge's CAN level sensor
//   silent): a start refused, a running filling stopped, each with the
//   filling's own alarm (not the full tank's), the fill-stop valve shut and
//   nothing filling again at the sensor's return until the operator's key;
// - a tank capacity typed above what the gauge reads (3182 l over its
//   3000 l): refused by the terminal at its input's largest, the gauge's
//   3000 l (what the sprayer keeps), no larger capacity shown, and the
//   filling stopped by itself at the full tank with the full tank's alarm;
// - both I/O modules back on the implement bus at once: each found once
//   (no second loss), their sections spraying again within a moment;
// - a module's address taken by another node while the module is silent:
//   the module declared lost and told, its sections dry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "UI_PoolNames.h"
#include "support/dose_records.h"
#include "support/plant_log.h"
#include "support/processes.h"
#include "support/run_logs.h"

namespace fs = std::filesystem;

namespace fill_and_members {
using test::dose::boom_sprays;
using test::dose::line_under_the_maximum;
using test::dose::row_at;
using test::dose::sprays;

constexpr unsigned kSprayer = 0x87;
constexpr unsigned kChangeNumericValue = 0xA8;  // VT command (ISO 11783-6)
constexpr double kOutputWithin = 0.2;           // s from the cause the firmware knows to the output off
constexpr double kToldWithin = 1.0;             // s from a refused key to its alarm on the screen
constexpr double kMemberLostWithin = 4.5;       // s: the member's alive time (3 s) and the checks
constexpr double kGaugeLostWithin = 6.0;        // s: the gauge's sensor time-out (5 s) and its cycle
constexpr double kReopenWithin = 1.5;           // s from a member's return to its sections spraying
constexpr double kOutputsHeld = 1.2;            // s a module holds the outputs no frame writes (1 s)
constexpr double kFullWithin = 4.0;             // s from the filling's stop to the full tank's alarm
constexpr double kTankCapacityL = 3000.0;       // the README machine's gauge (typed: 3182 l, 700 UK gal)
constexpr double kFullL = kTankCapacityL - 1.0; // the plant's tank at its capacity
constexpr double kLoadedBar = 0.5;              // bar: a line under pressure, well over ...
constexpr double kZeroBandBar = 0.2;            // ... the sensor's zero band (an empty line)

// The rows a run carries: a failure at its moment.
enum Row : unsigned {
  kZeroBefore = 1u << 0,         // the zero with the line empty: taken
  kZeroWhile = 1u << 1,          // the zero while the boom sprays: refused, told, the line right
  kLevelLostBefore = 1u << 2,    // the level lost before a filling: the start refused, told
  kLevelLostWhile = 1u << 3,     // the level lost while filling: stopped, told, nothing restarts
  kCapacityBefore = 1u << 4,     // the capacity typed too large before a filling: refused at the gauge's
  kCapacityWhile = 1u << 5,      // ... while filling: refused, the filling stops at the full tank
  kTogetherBefore = 1u << 6,     // both modules back at once before spraying: found once, nothing sprays
  kTogetherWhile = 1u << 7,      // ... while spraying: found once, their sections back at once
  kAddressTakenBefore = 1u << 8, // a module's address taken while it is silent, before spraying
  kAddressTakenWhile = 1u << 9,  // ... while spraying
  kGaugeCalBefore = 1u << 10,    // the gauge's reference calibration with the tank at rest: sampled
  kGaugeCalWhile = 1u << 11,     // ... while the tank fills: refused, told, the filling goes on
  kZeroCancelled = 1u << 12,     // the zero's samples under way as spraying starts: cancelled, told
  kZeroUnderPressure = 1u << 13, // the zero, the pump running, main key off: refused under pressure, taken empty
};

struct ChargeRun {
  const char* name;
  const char* machine;  // MACHINE= of the run
  const char* options;  // tools/run_working_set.sh options
  const char* duration; // of the run
  const char* scenario; // lines added to the machine's plant scenario ("" none)
  const char* machine_lines;
  const char* farmer; // the operator's script
  unsigned rows;
  double fault = -1.0, fault_back = -1.0;   // s: the plant's (first) fault and its end; the modules' loss and return
  double fault2 = -1.0, fault2_back = -1.0; // the second
  unsigned lost_partners = 0;               // partner indexes lost (bit i: partner i)
};

void PrintTo(const ChargeRun& run, std::ostream* os) { *os << run.name; }

// The README's farmer (peers/vt_script.h; the menus', the alarm mask's and
// the filling page's keys by their objects, so one that is not shown is
// refused rather than another pressed; the work keys, which the machine
// lays out, by their places as its own operator presses them): the
// spraying pump on (the line behind the shut main valve stays empty), the sensor's zero
// from the settings menu (602's sixth key, then 636, 637, 638 by the
// page indicator's button to 639, whose sixth key is "Pressure"), spraying, the zero
// again while the boom sprays, its refusal acknowledged.
constexpr const char* kReadmeZeroFarmer = R"(46s     softkey 8     # 602's eighth: the spraying pump on
46.5s   key 6025      # the machine menu (636)
47.5s   button 957    # 637
48s     button 957    # 638
48.5s   button 957    # 639
49s     key 6395      # Pressure: the zero, the line empty (its samples: 4 s)
49.5s   key 6399 hold 1.5s  # held: back to the work mask
53.5s   softkey 10    # 601
54s     softkey 6     # the main spraying key
54.5s   softkey 10    # 602
58s     key 6025      # 636
59s     button 957
59.5s   button 957
60s     button 957    # 639
60.5s   key 6395      # Pressure while the boom sprays
60.6s   wait mask 14050
0.5s    key 6980      # the refusal acknowledged
1s      key 6399 hold 1.5s
)";

// The air-assisted machine's farmer: the fans and the pump's speed
// regulation (its own operator's keys), the zero, and spraying started
// before the zero's samples are in (4 s); its cancellation acknowledged,
// the zero again while the boom sprays.
constexpr const char* kAirAssistedZeroFarmer = R"(0s      wait mask 14001
0.5s    softkey 10    # the fan keys (605)
1s      softkey 8     # the fans' power on
1.5s    softkey 4     # one fan's valve
2s      softkey 9     # the other's
3s      softkey 10    # 611
3.5s    softkey 1     # the pump's speed regulation
4s      softkey 10    # 601
4.5s    softkey 10    # 602
5s      key 6025      # 636
6s      button 957    # 637
6.5s    button 957    # 638
7s      button 957    # 639
7.5s    key 6395      # Pressure: the zero, the line empty
8s      key 6399 hold 1.5s
10s     softkey 10    # 605
10.3s   softkey 10    # 611
10.6s   softkey 10    # 601
10.9s   softkey 6     # the main spraying key, the zero's samples not all in
11s     wait mask 14050
0.5s    key 6980      # the cancellation acknowledged
2s      softkey 10    # 602
3s      key 6025      # 636
4s      button 957
4.5s    button 957
5s      button 957    # 639
5.5s    key 6395      # Pressure while the boom sprays
5.6s    wait mask 14050
0.5s    key 6980      # the refusal acknowledged
1s      key 6399 hold 1.5s
)";

// The README's machine with its pressure sensor on the pump's line, before
// the main valve (the plant's pressure_sensor_line): the spraying pump on
// (the main valve shut, its line under about 1 bar: the delivery back to the
// tank through the three-way main valve), the zero, its refusal
// acknowledged; the pump off (the line empty), the zero again.
constexpr const char* kPumpLineZeroFarmer = R"(46s     softkey 8     # 602's eighth: the spraying pump on
50s     key 6025      # 636
51s     button 957    # 637
51.5s   button 957    # 638
52s     button 957    # 639
52.5s   key 6395      # Pressure: the pump's line under pressure
52.6s   wait mask 14050
0.5s    key 6980      # the refusal acknowledged
1s      key 6399 hold 1.5s
4s      softkey 8     # the pump off: the line empty
8s      key 6025      # 636
9s      button 957
9.5s    button 957
10s     button 957    # 639
10.5s   key 6395      # Pressure: the line empty
11s     key 6399 hold 1.5s
)";

// The air-assisted machine's farmer with the main key off: the pump's
// speed regulation, the pressure increase (it opens the main valve while
// the boom does not spray: the sections shut, the line at its working
// pressure), the zero, its refusal acknowledged; the pressure increase off
// (the main valve shut, the line behind it empty, the pump running on),
// the zero again.
constexpr const char* kAirAssistedLoadedZeroFarmer = R"(0s      wait mask 14001
1s      softkey 10    # 605
1.5s    softkey 10    # 611
2s      softkey 1     # the pump's speed regulation
3s      softkey 9     # the pressure increase on
8s      softkey 10    # 601
8.5s    softkey 10    # 602
9s      key 6025      # 636
10s     button 957    # 637
10.5s   button 957    # 638
11s     button 957    # 639
11.5s   key 6395      # Pressure: the line under pressure
11.6s   wait mask 14050
0.5s    key 6980      # the refusal acknowledged
1s      key 6399 hold 1.5s
4s      softkey 10    # 605
4.5s    softkey 10    # 611
5s      softkey 9     # the pressure increase off
8s      softkey 10    # 601
8.5s    softkey 10    # 602
9s      key 6025      # 636
10s     button 957
10.5s   button 957
11s     button 957    # 639
11.5s   key 6395      # Pressure: the line empty, the pump running
12s     key 6399 hold 1.5s
)";

// The boom machine's farmer before spraying: the pump and the zero, then
// nothing more (its modules go and come back while it waits).
constexpr const char* kBoomZeroFarmer = R"(0s      wait mask 14001
0.5s    softkey 8     # the pump
1s      key 6025      # 636
2s      button 957    # 637
2.5s    button 957    # 638
3s      button 957    # 639
3.5s    key 6395      # Pressure: the zero, the line empty
4s      key 6399 hold 1.5s
)";

// The boom machine's farmer spraying (its own operator's keys: height,
// pump, scissor and row spacing AUTO, the main key), then the zero while it
// sprays, refused and acknowledged; nothing more (its modules go and come
// back while it sprays).
constexpr const char* kBoomSprayingFarmer = R"(0s      wait mask 14001
1s      softkey 9     # height AUTO
1.5s    softkey 8     # the pump
2s      softkey 10    # 603
2.5s    softkey 10    # 604
3.5s    softkey 10    # 611
4s      softkey 8     # scissor AUTO
4.5s    softkey 10    # 618
5s      softkey 1     # row spacing AUTO
5.5s    softkey 10    # 619
6s      softkey 10    # 663
6.5s    softkey 10    # 601
9s      softkey 6     # the main spraying key
9.5s    softkey 10    # 602
12s     key 6025      # 636
13s     button 957
13.5s   button 957
14s     button 957    # 639
14.5s   key 6395      # Pressure while the boom sprays
14.6s   wait mask 14050
0.5s    key 6980      # the refusal acknowledged
1s      key 6399 hold 1.5s
)";

// The filling farmer (the README's and the cab's tank, measured by the
// gauge's CAN level sensor, filled through the fill-stop valve): on the
// filling page (602's second key) the gauge's reference calibration with
// the tank at rest (its samples started, then aborted); the start key
// while the level has no value; each alarm acknowledged as it shows (the filling's, then the
// sensor's); the start key once the level is back; the reference
// calibration again while the tank fills; again the alarms as the level
// goes while the tank fills; then the capacity typed too large, the
// start key, the capacity typed again while the tank fills. `%s` is the
// wait before (the cab's joystick starts and stops spraying until 60 s).
constexpr const char* kFillFarmer = R"(0s      wait mask 14001
%s
0.8s    key 6021      # the filling page (14006)
1.5s    key 58108     # the gauge's reference calibration (its direct key)
2s      key 58077     # its next key: the samples start, the tank at rest
3s      key 58078     # aborted before the samples are in (the tank is not at the reference)
8s      key 6600      # start filling: the level has no value
8.1s    wait mask 14050
0.5s    key 6980      # acknowledged: the filling's alarm
1s      wait mask 14050
0.5s    key 6980      # acknowledged: the sensor's alarm
5s      key 6600      # start filling, the level back
6s      key 58108     # the reference calibration while the tank fills
6.5s    key 58077     # its next key
6.6s    wait mask 14050
0.5s    key 6980      # the refusal acknowledged
1s      key 58078     # back to the filling page
1.1s    wait mask 14050
0.5s    key 6980
1s      wait mask 14050
0.5s    key 6980
4s      numeric 1808 3182   # Tank 1 capacity (l)
5s      key 6600      # start filling
6s      numeric 1808 3182   # again, while the tank fills
)";

std::string fill_farmer(double delay) {
  char wait[64] = "";
  if (delay > 0.0) std::snprintf(wait, sizeof wait, "%gs  wait mask 14001", delay);
  char out[2048];
  std::snprintf(out, sizeof out, kFillFarmer, wait);
  return out;
}

// The level sensor silent twice: before the first filling (the start key
// meets no value), and while the tank fills (10 s each, long enough for
// the sensor's own alarm to show after the filling's).
constexpr const char* kLevelLostReadme = "47s fault tank_level_sensor\n57s clear tank_level_sensor\n"
                                         "64s fault tank_level_sensor\n74s clear tank_level_sensor\n";
constexpr const char* kLevelLostCab = "63s fault tank_level_sensor\n73s clear tank_level_sensor\n"
                                      "80s fault tank_level_sensor\n90s clear tank_level_sensor\n";
// 2850 l in the tank, 600 l/min through the fill-stop valve: the tank full
// within a quarter of a minute of filling.
constexpr const char* kFillLines = "plant.tank_start_l = 2850\nplant.fill_lpm = 600\n";

constexpr const char* kNoKeys = "0s      wait mask 14001\n";

const ChargeRun kRuns[] = {
    {"readme_zero_before_and_while_spraying_and_a_taken_address_while_spraying", "sprayer",
     "--prescription 200,400,150 --unplug io_module_app_1:1@64s --take-address 0x90@64.5", "80s", "", "",
     kReadmeZeroFarmer, kZeroBefore | kZeroWhile | kAddressTakenWhile, 64.0, -1.0, -1.0, -1.0, 1u << 2},
    {"readme_a_taken_address_before_spraying", "sprayer", "--unplug io_module_app_1:1@30s --take-address 0x90@30.5",
     "52s", "", "", kNoKeys, kAddressTakenBefore, 30.0, -1.0, -1.0, -1.0, 1u << 2},
    {"air_assisted_zero_as_and_while_spraying", "air_assisted", "--prescription 200,400,150", "80s", "", "",
     kAirAssistedZeroFarmer, kZeroCancelled | kZeroWhile},
    {"air_assisted_zero_with_the_pump_running_and_the_main_key_off", "air_assisted", "", "76s", "", "",
     kAirAssistedLoadedZeroFarmer, kZeroUnderPressure},
    {"readme_zero_with_the_pump_running_and_the_main_valve_shut", "sprayer", "", "72s", "",
     "plant.pressure_sensor_line = pump\n", kPumpLineZeroFarmer, kZeroUnderPressure},
    {"boom_zero_and_both_modules_back_together_before_spraying", "boom",
     "--unplug io_module_app_1:1@50s --unplug io_module_app_3:1@50s --plug io_module_app_1:1@65s "
     "--plug io_module_app_3:1@65s",
     "72s", "", "", kBoomZeroFarmer, kZeroBefore | kTogetherBefore, 50.0, 65.0, -1.0, -1.0, 1u << 2 | 1u << 4},
    {"boom_zero_and_both_modules_back_together_while_spraying", "boom",
     "--prescription 200,400,150 --unplug io_module_app_1:1@65s --unplug io_module_app_3:1@65s "
     "--plug io_module_app_1:1@80s --plug io_module_app_3:1@80s",
     "86s", "", "", kBoomSprayingFarmer, kZeroWhile | kTogetherWhile, 65.0, 80.0, -1.0, -1.0, 1u << 2 | 1u << 4},
    {"readme_filling_level_lost_and_capacity_typed_too_large", "sprayer", "", "90s", kLevelLostReadme, kFillLines,
     nullptr, kLevelLostBefore | kLevelLostWhile | kCapacityBefore | kCapacityWhile | kGaugeCalBefore | kGaugeCalWhile,
     47.0, 57.0, 64.0, 74.0},
    {"cab_filling_level_lost_and_capacity_typed_too_large", "cab", "", "106s", kLevelLostCab, kFillLines, nullptr,
     kLevelLostBefore | kLevelLostWhile | kCapacityBefore | kCapacityWhile | kGaugeCalBefore | kGaugeCalWhile, 63.0,
     73.0, 80.0, 90.0},
};

// ---- the logs

// The dose tables' logs (tests/support/dose_records.h: the plant's, the
// sprayer's debug log, the line's maximum), read here for what this table
// needs of them, and its own.
struct Logs : test::dose::Logs {
  std::vector<std::pair<double, uint32_t>> numbers;  // (time, value) the sprayer sent the tank capacity's variable
  std::vector<std::pair<double, std::string>> steps; // (time, line) of the operator's steps the terminal played
};

Logs read_logs(const fs::path& dir, const ChargeRun& run) {
  Logs l;
  l.dir = dir;
  l.plant = test::read_plant_log(dir / "logs/plant.log");
  for (const test::LogFrame& f : test::read_candump(dir / "logs/isobus.candump.log")) {
    if (f.bus != 0 || (f.id & 0xFFu) != kSprayer || ((f.id >> 16) & 0xFFu) != 0xE7u || f.data.size() != 16) continue;
    unsigned b[8];
    for (int i = 0; i < 8; ++i) b[i] = unsigned(std::stoul(f.data.substr(2 * i, 2), nullptr, 16));
    if (b[0] != kChangeNumericValue) continue;
    const unsigned object = b[1] | b[2] << 8;
    const uint32_t value = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
    if (object == UI_PTR_ALARM_DESCRIPTION) l.shown.push_back({f.t, value});
    if (object == UI_NV_TANK1_MAX) l.numbers.push_back({f.t, value});
  }
  std::istringstream vt(test::read_file(dir / "logs/virtual_terminal.log"));
  for (std::string line; std::getline(vt, line);) {
    const size_t at = line.find("] operator: ");
    if (at == std::string::npos || line.find("(not on the terminal") != std::string::npos) continue;
    l.steps.push_back({std::atof(line.c_str() + 1), line.substr(at + 12)});
  }
  l.sprayer_debug = test::read_file(dir / "logs/sprayer_app.debug.log");
  l.max_bar =
      test::dose::setting_of(test::read_file(dir / (std::string("nv/") + run.machine + ".machine")), "max_pressure_f");
  for (int s = 1; l.plant.has("s" + std::to_string(s) + "_open"); ++s) l.section_count = s;
  return l;
}

// The times the terminal played the operator's step `what` ("key 6395"...).
std::vector<double> played(const Logs& l, const std::string& what) {
  std::vector<double> out;
  for (const auto& s : l.steps)
    if (s.second.find(what) != std::string::npos && s.second.find("wait") == std::string::npos) out.push_back(s.first);
  return out;
}

// The first time in [from, to) the alarm's text was put on the screen, -1 never.
double shown_at(const Logs& l, unsigned text, double from, double to = 1e9) {
  for (const auto& s : l.shown)
    if (s.first >= from && s.first < to && s.second == text) return s.first;
  return -1.0;
}

// The first plant row time in [from, to) where `pred` holds, -1 none.
template <class Pred> double first_when(const Logs& l, double from, double to, Pred pred) {
  for (size_t r = row_at(l, from); r < l.plant.rows.size(); ++r) {
    const double t = l.plant.at(r, "time_s");
    if (t >= to) break;
    if (t >= from && pred(r)) return t;
  }
  return -1.0;
}

// The virtual times (s) of the sprayer's debug lines "<what>... T = <ms>".
std::vector<double> debug_times(const Logs& l, const std::string& what) {
  std::vector<double> out;
  for (size_t at = l.sprayer_debug.find(what); at != std::string::npos; at = l.sprayer_debug.find(what, at + 1)) {
    const size_t t = l.sprayer_debug.find("T = ", at);
    if (t != std::string::npos) out.push_back(std::atol(l.sprayer_debug.c_str() + t + 4) / 1000.0);
  }
  return out;
}

// ---- the rows

// The zero taken with the line empty: stored, no refusal.
void zero_taken(const Logs& l) {
  const std::vector<double> keys = played(l, "key 6395");
  ASSERT_FALSE(keys.empty()) << "the Pressure key pressed";
  EXPECT_NE(l.sprayer_debug.find("New null pressure cal"), std::string::npos) << "the zero taken";
  EXPECT_LT(shown_at(l, UI_TXT_ALARM_101, 0.0, keys.back() - 0.5), 0.0) << "no refusal";
}

// The zero with the pump running and the main key off: refused while the
// line the sensor reads holds pressure (the reason on the screen at once,
// nothing stored: a zero taken there would read that pressure as none),
// taken once that line is empty: the one value stored is what an empty
// line reads (within the zero band of the sensor's units per bar).
void zero_under_pressure(const Logs& l, const ChargeRun& run) {
  const std::vector<double> keys = played(l, "key 6395");
  ASSERT_EQ(keys.size(), 2u) << "the Pressure key pressed twice";
  const size_t loaded = row_at(l, keys[0]);
  ASSERT_GT(l.plant.at(loaded, "pump_rpm"), 0.0) << "the pump runs at the first key";
  ASSERT_GT(l.plant.at(loaded, "pressure_bar"), kLoadedBar) << "the line under pressure at the first key";
  ASSERT_FALSE(boom_sprays(l, loaded)) << "the boom does not spray";
  const double told = shown_at(l, UI_TXT_ALARM_101, keys[0], keys[1]);
  ASSERT_GE(told, 0.0) << "the refusal on the screen";
  EXPECT_LE(told - keys[0], kToldWithin);
  EXPECT_LT(shown_at(l, UI_TXT_ALARM_101, keys[1]), 0.0) << "the zero refused with the line empty";
  const double per_bar =
      test::dose::setting_of(test::read_file(l.dir / "nv" / (std::string(run.machine) + ".machine")), "unit_per_bar_w");
  std::vector<double> stored;
  const std::string cal = "New null pressure cal = ";
  for (size_t at = l.sprayer_debug.find(cal); at != std::string::npos; at = l.sprayer_debug.find(cal, at + 1))
    stored.push_back(std::atof(l.sprayer_debug.c_str() + at + cal.size()));
  ASSERT_EQ(stored.size(), 1u) << "one zero stored: the line empty's";
  EXPECT_LE(stored[0], per_bar * kZeroBandBar) << "the zero stored reads " << stored[0] / per_bar << " bar";
}

// The zero pressed with the line empty, spraying started before its
// samples were in: cancelled as the line goes under pressure, told, nothing
// stored.
void zero_cancelled(const Logs& l) {
  const std::vector<double> keys = played(l, "key 6395");
  ASSERT_EQ(keys.size(), 2u) << "the Pressure key pressed twice";
  const double sprays = first_when(l, keys[0], keys[1], [&](size_t r) { return boom_sprays(l, r); });
  ASSERT_GE(sprays, 0.0) << "spraying started";
  ASSERT_FALSE(boom_sprays(l, row_at(l, keys[0]))) << "the line empty at the key";
  const double told = shown_at(l, UI_TXT_ALARM_101, keys[0], keys[1]);
  ASSERT_GE(told, 0.0) << "the cancellation on the screen";
  EXPECT_LE(told - sprays, kToldWithin);
  EXPECT_EQ(l.sprayer_debug.find("New null pressure cal"), std::string::npos) << "a zero stored";
  EXPECT_NE(l.sprayer_debug.find("Pressure zero cancelled"), std::string::npos);
}

// The zero pressed while the boom sprays: refused, its reason on the
// screen at once, nothing stored; the line under the machine's maximum to
// the end (a zero taken under pressure would drive the next 400 l/ha zone
// over it).
void zero_refused_while_spraying(const Logs& l) {
  line_under_the_maximum(l);
  if (l.max_bar <= 0.0) return; // (told by the check of the line)
  const std::vector<double> keys = played(l, "key 6395");
  ASSERT_FALSE(keys.empty()) << "the Pressure key pressed";
  const double key = keys.back();
  ASSERT_TRUE(boom_sprays(l, row_at(l, key))) << "the boom sprays at " << key << " s";
  const double told = shown_at(l, UI_TXT_ALARM_101, key);
  EXPECT_GE(told, 0.0) << "the refusal on the screen";
  if (told >= 0.0) {
    EXPECT_LE(told - key, kToldWithin);
  }
  const size_t stored = l.sprayer_debug.rfind("New null pressure cal");
  const size_t refused = l.sprayer_debug.rfind("Pressure zero ");
  EXPECT_TRUE(stored == std::string::npos || (refused != std::string::npos && stored < refused))
      << "a zero stored after the key while spraying";
}

double fill_open_at(const Logs& l, size_t r) { return l.plant.at(r, "fill_lpm"); }

// The start key while the level has no value: the fill-stop valve never
// opens, the filling's alarm says why (not the full tank's).
void level_lost_before_filling(const Logs& l, const ChargeRun& run) {
  const std::vector<double> starts = played(l, "key 6600");
  ASSERT_GE(starts.size(), 1u);
  const double key = starts[0];
  ASSERT_GT(key, run.fault + 4.0) << "the start key while the level has no value";
  ASSERT_LT(key, run.fault_back);
  EXPECT_LT(first_when(l, run.fault, run.fault_back, [&](size_t r) { return fill_open_at(l, r) > 0.0; }), 0.0)
      << "the fill-stop valve opened";
  const double told = shown_at(l, UI_TXT_ALARM_100, key);
  ASSERT_GE(told, 0.0) << "the filling's alarm on the screen";
  EXPECT_LE(told - key, kToldWithin);
  EXPECT_LT(shown_at(l, UI_TXT_ALARM_27, run.fault, run.fault_back), 0.0) << "the full tank's alarm";
}

// The level lost while the tank fills: the valve shut (within the gauge's
// time-out, at the latest as its alarm shows), the filling's alarm shown
// (not the full tank's), nothing filling at the sensor's return until the
// operator's start key.
void level_lost_while_filling(const Logs& l, const ChargeRun& run) {
  const std::vector<double> starts = played(l, "key 6600");
  ASSERT_GE(starts.size(), 3u);
  ASSERT_GT(fill_open_at(l, row_at(l, run.fault2)), 0.0) << "the tank fills as the level goes";
  const double shut = first_when(l, run.fault2, 1e9, [&](size_t r) { return fill_open_at(l, r) == 0.0; });
  ASSERT_GE(shut, 0.0) << "the fill-stop valve shut";
  EXPECT_LE(shut - run.fault2, kGaugeLostWithin);
  const double told = shown_at(l, UI_TXT_ALARM_100, run.fault2);
  ASSERT_GE(told, 0.0) << "the filling's alarm on the screen";
  EXPECT_LE(shut, told + kOutputWithin) << "the valve shut by the time the alarm shows";
  EXPECT_LT(shown_at(l, UI_TXT_ALARM_27, run.fault2, run.fault2_back), 0.0) << "the full tank's alarm";
  EXPECT_LT(first_when(l, shut, starts[2], [&](size_t r) { return fill_open_at(l, r) > 0.0; }), 0.0)
      << "filling again before the operator's key at " << starts[2] << " s";
}

// The capacity typed above the gauge's (before and while filling): the
// terminal's input ends at the gauge's capacity, what the sprayer keeps,
// and refuses it; no larger capacity is shown; the filling stops by itself
// at the full tank, its alarm shown.
void capacity_shown(const Logs& l, double typed) {
  bool refused = false;
  for (const auto& s : l.steps)
    refused = refused || (s.first == typed && s.second.find("refused by the terminal") != std::string::npos);
  EXPECT_TRUE(refused) << "the terminal refused the capacity typed at " << typed << " s";
  for (const auto& n : l.numbers)
    if (n.first >= typed) {
      EXPECT_LE(n.second, uint32_t(kTankCapacityL)) << "a capacity above the gauge's shown at " << n.first << " s";
    }
}
void capacity_before_filling(const Logs& l) {
  const std::vector<double> typed = played(l, "numeric 1808");
  ASSERT_EQ(typed.size(), 2u);
  const std::vector<double> starts = played(l, "key 6600");
  ASSERT_GE(starts.size(), 3u);
  ASSERT_LT(typed[0], starts[2]) << "typed before the filling";
  capacity_shown(l, typed[0]);
}
void capacity_while_filling(const Logs& l) {
  const std::vector<double> typed = played(l, "numeric 1808");
  ASSERT_EQ(typed.size(), 2u);
  ASSERT_GT(fill_open_at(l, row_at(l, typed[1])), 0.0) << "typed while the tank fills";
  capacity_shown(l, typed[1]);
  const double full = first_when(l, typed[1], 1e9, [&](size_t r) { return l.plant.at(r, "tank_l") >= kFullL; });
  const double shut = first_when(l, typed[1], 1e9, [&](size_t r) { return fill_open_at(l, r) == 0.0; });
  ASSERT_GE(shut, 0.0) << "the filling stopped";
  if (full >= 0.0) {
    EXPECT_LE(shut - full, kOutputWithin) << "the valve open over the full tank from " << full << " s";
  }
  EXPECT_GE(l.plant.at(row_at(l, shut), "tank_l"), kTankCapacityL - 20.0) << "stopped short of the full tank";
  const double told = shown_at(l, UI_TXT_ALARM_27, shut - 1.0);
  ASSERT_GE(told, 0.0) << "the full tank's alarm";
  EXPECT_LE(told - shut, kFullWithin);
}

// The gauge's reference calibration (the direct key, then its next key):
// with the tank at rest its samples start (no refusal); while the tank
// fills refused at once with its reason, the filling going on.
void gauge_calibration(const Logs& l, bool filling) {
  const std::vector<double> next = played(l, "key 58077");
  ASSERT_EQ(next.size(), 2u) << "the calibration's next key pressed twice";
  const double key = next[filling ? 1 : 0];
  ASSERT_EQ(fill_open_at(l, row_at(l, key)) > 0.0, filling) << "the tank fills at " << key << " s";
  const double told = shown_at(l, UI_TXT_ALARM_101, key, key + 2.0);
  if (!filling) {
    EXPECT_LT(told, 0.0) << "refused at rest";
    return;
  }
  ASSERT_GE(told, 0.0) << "the refusal on the screen";
  EXPECT_LE(told - key, kToldWithin);
  EXPECT_GT(fill_open_at(l, row_at(l, told + 1.0)), 0.0) << "the filling goes on";
}

// Both modules back at once: each found once, never lost again.
void found_once(const Logs& l, const ChargeRun& run) {
  for (unsigned p : {2u, 4u}) {
    if (!(run.lost_partners & (1u << p))) continue;
    const std::string who = "partner = " + std::to_string(p) + ",";
    int found = 0, lost_again = 0;
    for (double t : debug_times(l, "Connect ->  " + who))
      if (t > run.fault_back - 0.5) ++found;
    for (double t : debug_times(l, "Unconnect -> " + who))
      if (t > run.fault_back - 0.5) ++lost_again;
    EXPECT_EQ(found, 1) << "partner " << p << " found after its return at " << run.fault_back << " s";
    EXPECT_EQ(lost_again, 0) << "partner " << p << " lost again after its return";
  }
  // (told: raised; on the boom machine the loss of module 3 raises the
  // scissor and row sensors' alarms too, which come first on the screen)
  EXPECT_NE(l.sprayer_debug.find("Alarm[set] - 96-"), std::string::npos) << "the loss told";
}
void together_before_spraying(const Logs& l, const ChargeRun& run) {
  found_once(l, run);
  EXPECT_LT(first_when(l, 0.0, 1e9, [&](size_t r) { return boom_sprays(l, r); }), 0.0) << "the boom sprayed unasked";
}
// While spraying: module 1's sections (1, 2, 3 and 6 on the boom machine)
// dry while it is away, spraying again within a moment of its return.
void together_while_spraying(const Logs& l, const ChargeRun& run) {
  found_once(l, run);
  for (int s : {1, 2, 3, 6}) {
    SCOPED_TRACE("section " + std::to_string(s));
    ASSERT_TRUE(sprays(l, row_at(l, run.fault - 0.5), s)) << "sprays before the loss";
    EXPECT_LT(first_when(l, run.fault + kOutputsHeld, run.fault_back, [&](size_t r) { return sprays(l, r, s); }), 0.0)
        << "sprays while its module is away";
    const double back = first_when(l, run.fault_back, 1e9, [&](size_t r) { return sprays(l, r, s); });
    ASSERT_GE(back, 0.0) << "sprays again";
    EXPECT_LE(back - run.fault_back, kReopenWithin);
  }
}

// A module silent while another node took its address: lost within its
// alive time and told; its sections (1 and 6) dry from then to the end.
void address_taken(const Logs& l, const ChargeRun& run, bool spraying) {
  double lost = -1.0;
  for (double t : debug_times(l, "Unconnect -> partner = 2,"))
    if (t > run.fault && lost < 0.0) lost = t;
  ASSERT_GE(lost, 0.0) << "module 1 declared lost";
  EXPECT_LE(lost - run.fault, kMemberLostWithin);
  for (double t : debug_times(l, "Connect ->  partner = 2,"))
    EXPECT_LT(t, run.fault + 1.0) << "module 1 found again at " << t << " s";
  const double told = shown_at(l, UI_TXT_ALARM_96, run.fault);
  ASSERT_GE(told, 0.0) << "the loss on the screen";
  if (spraying) {
    EXPECT_LE(told - run.fault, kMemberLostWithin + kToldWithin);
  }
  for (int s : {1, 6})
    EXPECT_LT(first_when(l, run.fault + kOutputsHeld, 1e9, [&](size_t r) { return sprays(l, r, s); }), 0.0)
        << "section " << s << " sprays after its module went";
  if (spraying) {
    EXPECT_TRUE(boom_sprays(l, l.plant.rows.size() - 1)) << "the other sections spray on";
  }
}

class FillZeroAndMembers : public testing::TestWithParam<ChargeRun> {};

TEST_P(FillZeroAndMembers, NothingSpraysOrFillsUnaskedEachFailureIsToldAndNothingRestartsByItself) {
  const ChargeRun& run = GetParam();
  const test::ScratchDir scratch(std::string("fill_members_") + run.name);
  const fs::path dir = scratch.path();
  const bool cab = std::string(run.machine) == "cab";
  const std::string farmer = run.farmer ? std::string(run.farmer) : fill_farmer(cab ? 16.0 : 0.0);
  std::string out;
  ASSERT_EQ(test::dose::run_working_set(dir, run.machine, run.options, run.duration, run.scenario, run.machine_lines,
                                        farmer, &out),
            0)
      << "the run goes on\n"
      << out;
  const Logs l = read_logs(dir, run);
  ASSERT_FALSE(l.plant.rows.empty());
  EXPECT_EQ(test::run_log_problems(dir / "logs"), "");

  const auto row = [&](Row r, const char* name, auto check) {
    if (!(run.rows & r)) return;
    SCOPED_TRACE(name);
    check();
  };
  row(kZeroBefore, "zero before spraying", [&] { zero_taken(l); });
  row(kZeroCancelled, "zero as spraying starts", [&] { zero_cancelled(l); });
  row(kZeroWhile, "zero while spraying", [&] { zero_refused_while_spraying(l); });
  row(kZeroUnderPressure, "zero with the line under pressure, main key off", [&] { zero_under_pressure(l, run); });
  row(kLevelLostBefore, "level lost before filling", [&] { level_lost_before_filling(l, run); });
  row(kLevelLostWhile, "level lost while filling", [&] { level_lost_while_filling(l, run); });
  row(kCapacityBefore, "capacity typed before filling", [&] { capacity_before_filling(l); });
  row(kCapacityWhile, "capacity typed while filling", [&] { capacity_while_filling(l); });
  row(kTogetherBefore, "modules back together before spraying", [&] { together_before_spraying(l, run); });
  row(kTogetherWhile, "modules back together while spraying", [&] { together_while_spraying(l, run); });
  row(kAddressTakenBefore, "address taken before spraying", [&] { address_taken(l, run, false); });
  row(kAddressTakenWhile, "address taken while spraying", [&] { address_taken(l, run, true); });
  row(kGaugeCalBefore, "gauge calibration at rest", [&] { gauge_calibration(l, false); });
  row(kGaugeCalWhile, "gauge calibration while filling", [&] { gauge_calibration(l, true); });
}

INSTANTIATE_TEST_SUITE_P(Failures, FillZeroAndMembers, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<ChargeRun>& i) { return std::string(i.param.name); });

} // namespace fill_and_members
