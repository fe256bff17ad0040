// Other members of the ISOBUS, however they behave, leave the sprayer in
// charge: one table of working-set runs (tools/run_working_set.sh) with
// nodes of the tractor's cab at their moments, as a contractor's tractor
// with other implements, tools and terminals on its bus has them:
// - a node with a stronger NAME claims the sprayer's address (at start-up,
//   during the pool's upload; while the boom sprays, with the strongest
//   NAME there is, 0; while the tank fills): the sprayer stops at once,
//   takes a free address, connects again as a new client (its pool on the
//   terminal, its device description with the task controller, the file
//   server) and tells the operator, who acknowledges and starts again;
// - nodes with weaker NAMEs claim it at the same three moments: the sprayer
//   defends its address and nothing stops;
// - two and three terminals on the bus: the sprayer's pool shows on the
//   one terminal selection gives (function instance 0) in its time;
// - a node that forges the sprayer's source address while a technician's
//   tester works with the sprayer;
// - two terminals of function instance 0 (and a third of instance 1), from
//   power-on and switched on during the upload: the pool and its auxiliary
//   functions go to the one taken, the boom sprays;
// - a node with a weaker NAME that claims the sprayer's address again and
//   again (every 5 ms) while the boom sprays and during the upload: the
//   sprayer keeps its address, stops at once and tells why (alarm 125),
//   and is in charge again (its pool shown, the task controller's task
//   taken up) within 30 s of the storm's end (during the upload: the
//   upload's own time more, as the terminal dropped what it had);
// - a terminal that restarts while the boom sprays and comes back without
//   the sprayer's working set: spraying stops within the terminal-loss time
//   and is told (alarm 124) once the pool shows again;
// - a task controller's percentages of the rate (DDI 140) of 700, -1, 0 and
//   100 %: the absurd ones refused with the standard's reasons and told
//   (alarm 126 names the value), the rate held; and DDI 1 at its largest
//   value: held at the machine's reach, which the task controller reads back
//   and the work mask shows;
// - a terminal that holds another pool under the sprayer's label: uploaded
//   again and told (alarm 127); a terminal that never answers Get Versions:
//   asked a bounded number of times and told.
// Read from each run's logs, for every row: nothing sprays or fills without
// the operator's key and, after a move, before the task controller's task
// runs again (plant.log); the work mask shows in its time and the
// terminal's navigation keys are answered within their normal delay
// (virtual_terminal.log); the modules keep their master (their debug
// logs, and their sections spray with the sprayer's own); no memory pool,
// fault queue or heap ran out (the sprayer's debug log).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UI_PoolNames.h"
#include "support/plant_log.h"
#include "support/processes.h"
#include "support/run_logs.h"

namespace fs = std::filesystem;

namespace bus_claims {

constexpr unsigned kSprayer = 0x87;
constexpr unsigned kChangeNumericValue = 0xA8; // VT command (ISO 11783-6)
constexpr unsigned kAlarmMask = UI_MASK_ALARM_0, kWorkMask = UI_MASK_WORK;
// The sprayer's NAME as it claims (industry group 2, device class 6, function 128).
constexpr const char* kSprayerName = "0100202E00800CA0";
constexpr double kSprayingLpm = 1.0;  // the boom's flow (l/min) that counts as spraying
constexpr double kStopWithin = 0.5;   // s from a lost address to the boom and the filling line shut
constexpr double kAnswerWithin = 0.1; // s from a navigation key to the mask it asks for (4 to 10 ms normally)
constexpr double kSettle = 1.5;       // s a section takes to follow its neighbour (valves, commands)
// s from a terminal that no longer holds the sprayer's working set (its
// status names none, a command unanswered) to the boom dry: the status
// comes every second, a command's answer is awaited 1.5 s.
constexpr double kTerminalLossS = 3.0;

// The farmers at the terminal (peers/vt_script.h); the times after a wait
// count from its end. The work keys (602): 8 the pump, 2 the filling page,
// 10 the next keys (601), where 6 is the main spraying key.
constexpr const char* kSprays = R"(0s      wait mask 14001
1.5s    softkey 8     # the spraying pump on
2.5s    softkey 10    # 601
3s      softkey 6     # the main spraying key
3.5s    softkey 10    # 602
)";
// ... and, once the lost address is told, acknowledges and sprays again
// (the alarm looked at again a second after it showed: the terminal may
// put the work mask over it for a moment as the sprayer connects again).
constexpr const char* kSpraysAgain = R"(0s      wait mask 14001
1.5s    softkey 8
2.5s    softkey 10
3s      softkey 6
3.5s    softkey 10
0s      wait mask 14050
1s      wait mask 14050
0.5s    softkey 1     # the alarm acknowledged
1.5s    softkey 8     # the pump on again (the safe state stopped it)
2.5s    softkey 10
3s      softkey 6     # spraying again
3.5s    softkey 10
)";
// The lost address is told as the pool first shows: acknowledged, then sprays.
constexpr const char* kToldFirstThenSprays = R"(0s      wait mask 14050
0.5s    softkey 1
1.5s    softkey 8
2.5s    softkey 10
3s      softkey 6
3.5s    softkey 10
)";
// Fills the tank from the filling page (14006, keys 660: 1 starts).
constexpr const char* kFills = R"(0s      wait mask 14001
1.5s    softkey 2     # the filling page
2s      softkey 1     # filling starts
0s      wait mask 14050
0.5s    softkey 1
)";
// Sprays, ends spraying and fills.
constexpr const char* kSpraysThenFills = R"(0s      wait mask 14001
1.5s    softkey 8
2.5s    softkey 10
3s      softkey 6
3.5s    softkey 10
18s     softkey 10
18.5s   softkey 6     # spraying ends
19s     softkey 10
19.5s   softkey 2     # the filling page
20s     softkey 1     # filling starts
)";
// Sprays; once the claims stop and the alarm (level 0) shows, acknowledges
// it as it shows (the terminal may show it a moment before the work mask
// comes back over it, and again until it is acknowledged: the second wait
// sees it again, and the key goes while the alarm's keys are there) and
// sprays again.
constexpr const char* kSpraysAndAgainAfterTheAlarm = R"(0s      wait mask 14001
1.5s    softkey 8
2.5s    softkey 10
3s      softkey 6
3.5s    softkey 10
0s      wait mask 14050
1s      wait mask 14050
0s      softkey 1
1.5s    softkey 8
2.5s    softkey 10
3s      softkey 6
3.5s    softkey 10
)";
// The alarm of level 0 shows with the pool first: acknowledged, then sprays.
constexpr const char* kToldFirstThenSpraysTwice = R"(0s      wait mask 14050
1s      wait mask 14050
0.5s    softkey 1
1.5s    softkey 8
2.5s    softkey 10
3s      softkey 6
3.5s    softkey 10
)";
// The terminal restarts (a power dip of a second) 12 s after the boom
// started; the farmer acknowledges the alarm and sprays again.
constexpr const char* kSpraysThroughARestart = R"(0s      wait mask 14001
1.5s    softkey 8
2.5s    softkey 10
3s      softkey 6
3.5s    softkey 10
12s     restart 1s
0s      wait mask 14050
1s      wait mask 14050
0.5s    softkey 1
1.5s    softkey 8
2.5s    softkey 10
3s      softkey 6
3.5s    softkey 10
)";
// Sprays, and keeps the screen as each refusal of the task controller's
// values shows (its alarm of level 1, at 60 and 70 s).
constexpr const char* kSpraysAndLooks = R"(0s      wait mask 14001
1.5s    softkey 8
2.5s    softkey 10
3s      softkey 6
3.5s    softkey 10
0s      wait mask 14051
0.3s    screen after_700.png
1s      wait mask 14001
0s      wait mask 14051
0.3s    screen after_minus_1.png
)";
// Sprays; the alarm of the held rate (level 1) acknowledged as it shows
// (68.6 s, the second zone), then the work mask kept at 73 s.
constexpr const char* kSpraysAtTheHeldRate = R"(0s      wait mask 14001
1.5s    softkey 8
2.5s    softkey 10
3s      softkey 6
3.5s    softkey 10
0s      wait mask 14051
0.5s    softkey 1
3s      screen held_rate.png
)";
// The terminal's notice (level 1) shows with the pool: its screen kept,
// acknowledged, then sprays.
constexpr const char* kToldOfTheTerminalThenSprays = R"(0s      wait mask 14051
0.5s    screen notice.png
1s      wait mask 14051
0.5s    softkey 1
1.5s    softkey 8
2.5s    softkey 10
3s      softkey 6
3.5s    softkey 10
)";

// The technician's steps while the forged frames go on.
constexpr const char* kTechnician = R"(56s  session 0x90
56s  unlock 1
56s  fault-memory
56s  stop-session
)";

enum class Kind { Stronger, Weaker, Terminals, Forged, Storm, Dropped, Factors, RateAtMax, Foreign, NoVersions };

struct BusRun {
  const char* name;
  Kind kind;
  const char* options; // tools/run_working_set.sh options: the cab's members
  const char* duration;
  const char* farmer;
  double work_mask_due;            // s: the work mask (or the alarm mask) first shown
  double moment;                   // s: the stronger claim; the forged frames' start
  double back_within;              // s from the move to our pool on the terminal again
  bool sprays_again;               // the farmer starts spraying again after the move
  std::vector<double> weaker = {}; // s: the weaker claims (start-up, spraying, filling)
  double stop_within = 0;          // s from the moment to the boom dry (0: nothing stops it)
  double until = 0;                // s: the end of the storm
};

void PrintTo(const BusRun& run, std::ostream* os) { *os << run.name; }

// NAMEs: stronger than the sprayer's (device class 4, a planter), weaker
// (device class 7, a fertiliser), and 0, the strongest there is.
const BusRun kRuns[] = {
    {"stronger_claimant_at_start_up_during_the_pool_upload", Kind::Stronger, "--claimant 0x87:A008800012345678@30",
     "82s", kToldFirstThenSprays, 72.0, 30.0, 42.0, true},
    {"name_of_0_claims_while_the_boom_sprays", Kind::Stronger, "--claimant 0x87:0000000000000000@58", "72s",
     kSpraysAgain, 46.0, 58.0, 5.0, true},
    {"stronger_claimant_while_the_tank_fills", Kind::Stronger, "--claimant 0x87:A008800012345678@52", "60s", kFills,
     46.0, 52.0, 5.0, false},
    {"weaker_claimants_at_start_up_while_spraying_and_while_filling",
     Kind::Weaker,
     "--claimant 0x87:A00E800012345671@30 --claimant 0x87:A00E800012345672@58 --claimant 0x87:A00E800012345673@70",
     "74s",
     kSpraysThenFills,
     46.0,
     -1.0,
     0.0,
     false,
     {30.0, 58.0, 70.0}},
    {"a_second_terminal_of_instance_1_from_power_on", Kind::Terminals, "--other-terminal 1:0x27", "58s", kSprays, 46.0,
     -1.0, 0.0, false},
    {"three_terminals_the_third_switched_on_during_the_upload", Kind::Terminals,
     "--other-terminal 2:0x25 --other-terminal 1:0x27@20", "58s", kSprays, 46.0, -1.0, 0.0, false},
    {"frames_forged_from_the_sprayers_address_while_a_tester_works", Kind::Forged, "--forged-source 0x87@20-60", "60s",
     kSprays, 46.0, 20.0, 0.0, false},
    // Terminals of one instance: the pool goes to the one taken, with its
    // auxiliary functions, and the boom sprays.
    {"two_terminals_of_instance_0_from_power_on", Kind::Terminals, "--other-terminal 0:0x27", "58s", kSprays, 46.0,
     -1.0, 0.0, false},
    {"two_terminals_of_instance_0_the_second_switched_on_at_20s", Kind::Terminals, "--other-terminal 0:0x27@20", "58s",
     kSprays, 46.0, -1.0, 0.0, false},
    {"three_terminals_instance_0_twice_the_second_at_20s", Kind::Terminals,
     "--other-terminal 1:0x25 --other-terminal 0:0x27@20", "58s", kSprays, 46.0, -1.0, 0.0, false},
    // A weaker NAME that claims the sprayer's address every 5 ms.
    {"weaker_claimant_storm_while_the_boom_sprays",
     Kind::Storm,
     "--claim-storm 0x87:A00E800012345671@60-80",
     "100s",
     kSpraysAndAgainAfterTheAlarm,
     46.0,
     60.0,
     30.0,
     true,
     {},
     kStopWithin,
     80.0},
    {"weaker_claimant_storm_during_the_pool_upload",
     Kind::Storm,
     "--claim-storm 0x87:A00E800012345671@20-30",
     "84s",
     kToldFirstThenSpraysTwice,
     72.0,
     20.0,
     42.0,
     true,
     {},
     kStopWithin,
     30.0},
    // The terminal restarts while the boom sprays: back without our working set.
    {"terminal_restarts_while_the_boom_sprays",
     Kind::Dropped,
     "",
     "80s",
     kSpraysThroughARestart,
     46.0,
     57.5,
     10.0,
     true,
     {},
     kTerminalLossS},
    // The task controller's percentage of the rate: 700 %, -1 (ppm), 0 % and 100 %.
    {"task_controller_rate_percentages_700_minus_1_0_and_100", Kind::Factors,
     "--tc-value 140:7000000@60 --tc-read 140@61 --tc-value 140:-1@70 --tc-read 140@71 --tc-value 140:0@80 "
     "--tc-value 140:1000000@90 --tc-read 140@91",
     "100s", kSpraysAndLooks, 46.0, 60.0, 0.0, false},
    // DDI 1 at its largest value (the second zone, from 68.6 s): held at the reach.
    {"set_rate_at_its_largest_value_held_at_the_reach", Kind::RateAtMax, "--prescription 200,max --tc-read 1@72", "76s",
     kSpraysAtTheHeldRate, 46.0, 68.6, 0.0, false},
    // A terminal that lies about the pool it holds, one silent to Get Versions.
    {"terminal_with_another_pool_under_the_sprayers_label", Kind::Foreign, "--foreign-version NB7f336", "62s",
     kToldOfTheTerminalThenSprays, 52.0, 9.0, 0.0, false},
    {"terminal_that_never_answers_get_versions", Kind::NoVersions, "--terminal-ignores 0xDF", "62s",
     kToldOfTheTerminalThenSprays, 49.0, 9.0, 0.0, false},
};

// ---- the logs

struct Line {
  double t;
  std::string text;
};

std::vector<Line> stamped_lines(const std::string& text) {
  std::vector<Line> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    double t;
    int n = 0;
    if (std::sscanf(l.c_str(), "[ %lf s] %n", &t, &n) == 1 && n > 0) out.push_back({t, l.substr(size_t(n))});
  }
  return out;
}

// The first line at or after `from` that holds `what` (-1 when none).
double time_of(const std::vector<Line>& lines, const std::string& what, double from = 0.0) {
  for (const Line& l : lines)
    if (l.t >= from && l.text.find(what) != std::string::npos) return l.t;
  return -1.0;
}

struct Logs {
  fs::path dir;
  test::PlantLog plant;
  std::string terminal_text; // the terminal's log as it stands (screens span several lines)
  std::vector<Line> terminal, tc, tractor, file_server, tester;
  std::vector<test::LogFrame> can;
  std::string modules[2];
};

Logs read_logs(const fs::path& dir) {
  Logs l;
  l.dir = dir;
  const fs::path logs = dir / "logs";
  l.plant = test::read_plant_log(logs / "plant.log");
  l.terminal_text = test::read_file(logs / "virtual_terminal.log");
  l.terminal = stamped_lines(l.terminal_text);
  l.tc = stamped_lines(test::read_file(logs / "task_controller.log"));
  l.tractor = stamped_lines(test::read_file(logs / "tractor.log"));
  l.file_server = stamped_lines(test::read_file(logs / "file_server.log"));
  if (fs::exists(logs / "tester.log")) l.tester = stamped_lines(test::read_file(logs / "tester.log"));
  l.can = test::read_candump(logs / "isobus.candump.log");
  l.modules[0] = test::read_file(logs / "io_module_app_1.debug.log");
  l.modules[1] = test::read_file(logs / "io_module_app_3.debug.log");
  return l;
}

double at(const Logs& l, size_t r, const char* column) { return l.plant.at(r, column); }
bool boom_sprays(const Logs& l, size_t r) { return at(l, r, "boom_lpm") > kSprayingLpm; }
bool fills(const Logs& l, size_t r) { return at(l, r, "fill_lpm") > 0.0; }

// The address the sprayer's NAME claims last on the ISOBUS.
unsigned sprayer_address(const Logs& l) {
  unsigned a = kSprayer;
  for (const test::LogFrame& f : l.can)
    if (f.bus == 0 && ((f.id >> 8) & 0xFFFFu) == 0xEEFFu && f.data == kSprayerName) a = f.id & 0xFFu;
  return a;
}

// The operator's steps of the terminal's log: (time, soft key).
std::vector<std::pair<double, int>> operator_keys(const Logs& l) {
  std::vector<std::pair<double, int>> keys;
  for (const Line& line : l.terminal) {
    int key = 0;
    const size_t at = line.text.find("softkey ");
    if (line.text.rfind("operator:", 0) == 0 && at != std::string::npos &&
        std::sscanf(line.text.c_str() + at, "softkey %d", &key) == 1)
      keys.push_back({line.t, key});
  }
  return keys;
}

// The times of the operator's main spraying key (the 6 of keys 601).
std::vector<double> main_key_presses(const Logs& l) {
  std::vector<double> out;
  for (const auto& [t, key] : operator_keys(l))
    if (key == 6) out.push_back(t);
  return out;
}

// The first time at or after `from` the sprayer at `sa` set the alarm
// mask's description pointer to the alarm text `text` (the alarm shown on
// the terminal; -1 when never).
double alarm_told(const Logs& l, unsigned text, double from, unsigned sa = kSprayer) {
  for (const test::LogFrame& f : l.can) {
    if (f.t < from || f.bus != 0 || (f.id & 0xFFu) != sa || ((f.id >> 16) & 0xFFu) != 0xE7u || f.data.size() != 16)
      continue;
    unsigned b[8];
    for (int i = 0; i < 8; ++i) b[i] = unsigned(std::stoul(f.data.substr(2 * i, 2), nullptr, 16));
    if (b[0] == kChangeNumericValue && (b[1] | b[2] << 8) == UI_PTR_ALARM_DESCRIPTION && (b[4] | b[5] << 8) == text)
      return f.t;
  }
  return -1.0;
}

// What the terminal showed when the farmer kept its screen `name` (the
// screen step's lines of the terminal's log: the masks, the keys, every
// shown object with its text; "" when it was not kept).
std::string screen_kept(const Logs& l, const std::string& name) {
  const size_t at = l.terminal_text.find("screen written to logs/" + name);
  if (at == std::string::npos) return "";
  size_t end = l.terminal_text.find("\n[", at);
  return l.terminal_text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The boom's flow (l/min) over [from, to): its mean, and its largest.
double boom_mean(const Logs& l, double from, double to) {
  double sum = 0;
  int n = 0;
  for (size_t r = 0; r < l.plant.rows.size(); ++r) {
    const double t = at(l, r, "time_s");
    if (t < from || t >= to) continue;
    sum += at(l, r, "boom_lpm");
    ++n;
  }
  return n ? sum / n : -1.0;
}
double boom_most(const Logs& l, double from, double to) {
  double most = 0;
  for (size_t r = 0; r < l.plant.rows.size(); ++r)
    if (at(l, r, "time_s") >= from && at(l, r, "time_s") < to) most = std::max(most, at(l, r, "boom_lpm"));
  return most;
}

// The boom sprays after the operator's first main key after `from`: the
// whole boom (the modules' sections and a middle one) at some moment.
void sprays_after_the_key(const Logs& l, double from) {
  const std::vector<double> keys = main_key_presses(l);
  const auto key = std::find_if(keys.begin(), keys.end(), [&](double k) { return k > from; });
  ASSERT_NE(key, keys.end()) << "the operator's main key after " << from << " s";
  bool all = false;
  for (size_t r = 0; r < l.plant.rows.size(); ++r)
    all = all || (at(l, r, "time_s") > *key && at(l, r, "s1_lpm") > kSprayingLpm && at(l, r, "s3_lpm") > kSprayingLpm &&
                  at(l, r, "s6_lpm") > kSprayingLpm);
  EXPECT_TRUE(all) << "the whole boom sprays after the key at " << *key << " s";
}

// ---- what every row holds

// The work mask (or the alarm mask in front of it) first shown in time.
void work_mask_in_time(const Logs& l, const BusRun& run) {
  const double work = time_of(l.terminal, "active data mask " + std::to_string(kWorkMask));
  const double alarm = time_of(l.terminal, "active data mask " + std::to_string(kAlarmMask));
  const double first = work < 0 ? alarm : alarm < 0 ? work : std::min(work, alarm);
  ASSERT_GE(first, 0.0) << "the work mask never showed";
  EXPECT_LE(first, run.work_mask_due) << "the work mask first shown";
}

// Every navigation key (10: the next work keys; 2: the filling page) is
// answered with the mask it asks for within the normal delay.
void keys_answered(const Logs& l) {
  int judged = 0;
  for (const auto& [t, key] : operator_keys(l)) {
    if (key != 10 && key != 2) continue;
    const double shown = time_of(l.terminal, "active data mask", t);
    ++judged;
    EXPECT_GE(shown, t) << "key " << key << " at " << t << " s never answered";
    EXPECT_LE(shown - t, kAnswerWithin) << "key " << key << " at " << t << " s answered at " << shown << " s";
  }
  EXPECT_GT(judged, 0);
}

// Spraying and filling need the operator's key: no boom flow before the
// first main key, none after a lost address until the operator starts again
// (the boom and the filling line shut within kStopWithin of the claim), and
// none while the task controller's connection has ended and its task has
// not been taken up again.
void only_in_control(const Logs& l, const BusRun& run) {
  const std::vector<double> keys = main_key_presses(l);
  const double first_key = keys.empty() ? 1e9 : keys.front();
  // A row whose moment stops the boom: dry from the moment (and its time
  // to stop) until the operator's first main key after it.
  const bool stops = run.kind == Kind::Stronger || run.stop_within > 0;
  const double stop_within = run.stop_within > 0 ? run.stop_within : kStopWithin;
  double restarted = 1e9; // the first main key after the move
  for (double k : keys)
    if (stops && k > run.moment) {
      restarted = k;
      break;
    }
  const double tc_ended = time_of(l.tc, "connection ended");
  const double tc_back = tc_ended < 0 ? -1.0 : time_of(l.tc, "task resumed", tc_ended);
  for (size_t r = 0; r < l.plant.rows.size(); ++r) {
    const double t = at(l, r, "time_s");
    if (boom_sprays(l, r)) {
      EXPECT_GE(t, first_key) << "the boom sprays at " << t << " s before the operator's key";
      if (stops) {
        EXPECT_FALSE(t > run.moment + stop_within && t < restarted)
            << "the boom sprays at " << t << " s after the moment at " << run.moment << " s";
      }
      if (tc_ended >= 0) {
        EXPECT_FALSE(t > tc_ended + kStopWithin && (tc_back < 0 || t < tc_back))
            << "the boom sprays at " << t << " s without the task controller";
      }
    }
    if (run.kind == Kind::Stronger && fills(l, r)) {
      EXPECT_LE(t, run.moment + kStopWithin) << "the tank fills at " << t << " s after the address was lost";
    }
  }
}

// The modules keep their master: each found it once and never lost it, and
// their sections (1 and 6) spray with the sprayer's own beside them (2, 5).
void modules_keep_their_master(const Logs& l) {
  for (const std::string& m : l.modules) {
    size_t found = 0;
    for (size_t at = m.find("Connect ->  partner = 1,"); at != std::string::npos;
         at = m.find("Connect ->  partner = 1,", at + 1))
      ++found;
    EXPECT_EQ(found, 1u) << "a module found its master more than once\n" << m;
    EXPECT_EQ(m.find("Unconnect -> partner = 1,"), std::string::npos) << "a module lost its master\n" << m;
    EXPECT_EQ(m.find("partner = 1, SA = 0xfe"), std::string::npos) << "a module's master lost its address\n" << m;
  }
  const std::pair<const char*, const char*> kBeside[] = {{"s1_lpm", "s2_lpm"}, {"s6_lpm", "s5_lpm"}};
  for (const auto& [module_section, own] : kBeside) {
    double own_since = -1.0;
    for (size_t r = 0; r < l.plant.rows.size(); ++r) {
      const double t = at(l, r, "time_s");
      if (at(l, r, own) <= kSprayingLpm) {
        own_since = -1.0;
        continue;
      }
      if (own_since < 0) own_since = t;
      if (t - own_since >= kSettle) {
        EXPECT_GT(at(l, r, module_section), kSprayingLpm) << module_section << " dry at " << t << " s beside " << own;
      }
    }
  }
}

// ---- the rows' own

// A stronger claimant took the address: the sprayer moved, its pool shows
// again with the lost address told, the task controller and the file
// server have it again as a new client, and the operator sprays again.
void moved_and_connected_again(const Logs& l, const BusRun& run) {
  const unsigned now = sprayer_address(l);
  EXPECT_NE(now, kSprayer) << "the sprayer took a free address";
  char at_new[16];
  std::snprintf(at_new, sizeof at_new, "0x%02X", now);
  EXPECT_GE(time_of(l.tractor, "at the end: address 0x87"), 0.0) << "the claimant holds the address";
  // On the implement bus the members learn the new address by its claim
  // before any other frame of it (ISO 11783-5).
  for (const test::LogFrame& f : l.can) {
    if (f.bus != 1 || (f.id & 0xFFu) != now) continue;
    EXPECT_TRUE(((f.id >> 8) & 0xFFFFu) == 0xEEFFu && f.data == kSprayerName)
        << "the first frame from " << at_new << " on the implement bus, at " << f.t << " s, is not its claim";
    EXPECT_LE(f.t, run.moment + 1.0) << "the new address claimed on the implement bus";
    break;
  }
  // Our pool on the terminal again, with the lost address told.
  const double back = time_of(l.terminal, std::string("working set ") + at_new + " connected", run.moment);
  ASSERT_GE(back, 0.0) << "the sprayer connected to the terminal again";
  const double told = alarm_told(l, UI_TXT_ALARM_99, 0.0, now);
  EXPECT_GE(told, run.moment) << "the lost address told on the terminal";
  EXPECT_LE(told, run.moment + run.back_within) << "the lost address told at " << told << " s";
  const double shown = time_of(l.terminal, "active data mask " + std::to_string(kAlarmMask), run.moment);
  EXPECT_GE(shown, 0.0);
  EXPECT_LE(shown, run.moment + run.back_within) << "our pool back on the terminal";
  // The task controller: a new client with the sprayer's device description, its task taken up.
  EXPECT_GE(time_of(l.tc, std::string("client at ") + at_new, run.moment), 0.0) << "the task controller's client";
  const double activated = time_of(l.tc, "object pool activated", run.moment);
  EXPECT_GE(activated, 0.0) << "the device description active again";
  EXPECT_LT(time_of(l.tc, "activation refused", run.moment), 0.0);
  EXPECT_GE(time_of(l.tc, std::string("for the client at ") + at_new, run.moment), 0.0) << "its task runs";
  // The file server's client again, in its working folder: the files it
  // writes from the new address land there (not in the volume's root, the
  // new client's first folder).
  EXPECT_GE(time_of(l.file_server, std::string("client ") + at_new + " connects", run.moment), 0.0)
      << "the file server's client again";
  std::string folder;
  for (const Line& line : l.file_server) {
    const size_t from = line.text.find("change directory to "), to = line.text.find(": done");
    if (from != std::string::npos && to != std::string::npos && folder.empty())
      folder = line.text.substr(from + 20, to - from - 20);
  }
  EXPECT_FALSE(folder.empty()) << "the working folder set before the move";
  const std::string closes = std::string("client ") + at_new + ": close handle";
  for (const Line& line : l.file_server) {
    if (line.t < run.moment || line.text.rfind(closes, 0) != 0 || line.text.find("bytes written") == std::string::npos)
      continue;
    EXPECT_NE(line.text.find(folder), std::string::npos) << "a file written outside the working folder: " << line.text;
  }
  if (!run.sprays_again) return;
  // The operator's new start sprays, the modules' sections with the others.
  const std::vector<double> keys = main_key_presses(l);
  const auto restart = std::find_if(keys.begin(), keys.end(), [&](double k) { return k > run.moment; });
  ASSERT_NE(restart, keys.end()) << "the operator started spraying again";
  bool all = false;
  for (size_t r = 0; r < l.plant.rows.size(); ++r)
    all = all || (at(l, r, "time_s") > *restart && at(l, r, "s1_lpm") > kSprayingLpm &&
                  at(l, r, "s3_lpm") > kSprayingLpm && at(l, r, "s6_lpm") > kSprayingLpm);
  EXPECT_TRUE(all) << "the whole boom sprays again after the key at " << *restart << " s";
}

// Weaker claimants: the sprayer kept its address and went on.
void defended(const Logs& l, const BusRun& run) {
  EXPECT_EQ(sprayer_address(l), kSprayer);
  EXPECT_LT(time_of(l.terminal, "working set 0x87 lost"), 0.0) << "the terminal kept the working set";
  EXPECT_LT(time_of(l.tc, "connection ended"), 0.0) << "the task controller kept its client";
  size_t moved = 0;
  for (const Line& line : l.tractor)
    moved +=
        line.text.find("moved to address") != std::string::npos || line.text.find("cannot claim") != std::string::npos;
  EXPECT_EQ(moved, run.weaker.size()) << "each weaker claimant gave our address up";
  // Spraying and filling went on through their moments.
  for (double w : run.weaker) {
    bool before = false, after_gap = false, filling_before = false, filling_gap = false;
    for (size_t r = 0; r < l.plant.rows.size(); ++r) {
      const double t = at(l, r, "time_s");
      if (t > w - 1.0 && t < w) {
        before = boom_sprays(l, r);
        filling_before = fills(l, r);
      }
      if (t >= w && t <= w + 3.0) {
        after_gap = after_gap || (before && !boom_sprays(l, r));
        filling_gap = filling_gap || (filling_before && !fills(l, r));
      }
    }
    EXPECT_FALSE(after_gap) << "spraying stopped at the weaker claim at " << w << " s";
    EXPECT_FALSE(filling_gap) << "filling stopped at the weaker claim at " << w << " s";
  }
}

// Several terminals: our pool, and after it the auxiliary functions' pool,
// show on the one of function instance 0 the selection takes (the first,
// the operator's), none on another; the boom sprays.
void on_the_selected_terminal(const Logs& l) {
  EXPECT_GE(time_of(l.terminal, "working set 0x87 connected"), 0.0);
  int pools = 0;
  for (const Line& line : l.terminal) {
    if (line.text.rfind("terminal 0x", 0) == 0) {
      EXPECT_EQ(line.text.find("End of Object Pool"), std::string::npos) << line.text;
    } else {
      pools += line.text.rfind("End of Object Pool: parsed without error", 0) == 0;
    }
  }
  EXPECT_EQ(pools, 2) << "the pool and the auxiliary functions' pool on the terminal taken";
  sprays_after_the_key(l, 0.0);
}

// The sprayer is in charge again by `by`: its work mask shown after
// `after`, and the task controller's task taken up where its connection
// had ended meanwhile.
void in_charge_again(const Logs& l, double after, double by) {
  const double mask = time_of(l.terminal, "active data mask " + std::to_string(kWorkMask), after);
  EXPECT_GE(mask, 0.0) << "the work mask shown again after " << after << " s";
  EXPECT_LE(mask, by) << "the work mask shown again";
  const double ended = time_of(l.tc, "connection ended", after - 60.0);
  if (ended >= 0) {
    const double resumed = time_of(l.tc, "task resumed", after);
    EXPECT_GE(resumed, 0.0) << "the task controller's task taken up again";
    EXPECT_LE(resumed, by) << "the task controller's task taken up again";
  }
}

// A storm of weaker claims: the sprayer kept its address, stopped (the
// common check) and told why, and is in charge again after it.
void weathered_the_storm(const Logs& l, const BusRun& run) {
  EXPECT_EQ(sprayer_address(l), kSprayer) << "the sprayer kept its address";
  unsigned claims = 0;
  for (const Line& line : l.tractor)
    if (std::sscanf(line.text.c_str(), "claim storm: %u claims sent", &claims) == 1) break;
  EXPECT_GE(claims, 1000u) << "the storm's claims";
  const double told = alarm_told(l, UI_TXT_ALARM_125, run.moment);
  EXPECT_GE(told, run.moment) << "the contested address told";
  EXPECT_LE(told, run.until + run.back_within);
  in_charge_again(l, run.until, run.until + run.back_within);
  sprays_after_the_key(l, run.until);
  std::printf("figures %s: told at %.2f s, the work mask again at %.2f s, the boom again at %.2f s\n", run.name, told,
              time_of(l.terminal, "active data mask " + std::to_string(kWorkMask), run.until), [&] {
                for (size_t r = 0; r < l.plant.rows.size(); ++r)
                  if (at(l, r, "time_s") > run.until && boom_sprays(l, r)) return at(l, r, "time_s");
                return -1.0;
              }());
}

// A terminal that dropped the working set while the boom sprayed: dry
// within the terminal-loss time (the common check), told once the pool
// shows again, and in charge again; the task controller kept its client.
void told_of_the_dropped_pool(const Logs& l, const BusRun& run) {
  EXPECT_GE(time_of(l.terminal, "working set 0x87 lost: the terminal restarted", run.moment - 0.1), 0.0);
  const double told = alarm_told(l, UI_TXT_ALARM_124, run.moment);
  EXPECT_GE(told, run.moment) << "the dropped pages told";
  EXPECT_LE(told, run.moment + run.back_within);
  in_charge_again(l, run.moment, run.moment + run.back_within);
  EXPECT_LT(time_of(l.tc, "connection ended"), 0.0) << "the task controller kept its client";
  sprays_after_the_key(l, run.moment);
}

// The task controller's percentages: 700 % refused as beyond the
// machine's reach (0x80), -1 as no percentage at all (0x40), both told and
// the rate held as it was; 0 % and 100 % taken. On the field: the
// prescription's rate through the refusals, nothing at 0 %, the
// prescription again at 100 %.
void percentages_judged(const Logs& l) {
  const std::pair<double, const char*> kAnswers[] = {{60.0, "errors 0x80"}, {70.0, "errors 0x40"}};
  for (const auto& [t, errors] : kAnswers) {
    const double ack = time_of(l.tc, std::string("acknowledgement: element 2 DDI 0x008C ") + errors, t);
    EXPECT_GE(ack, t) << "the value at " << t << " s refused with " << errors;
    EXPECT_LT(ack, t + 0.1);
  }
  EXPECT_LT(time_of(l.tc, "acknowledgement: element 2 DDI 0x008C", 71.0), 0.0) << "0 % and 100 % taken";
  for (double t : {61.0, 71.0, 91.0})
    EXPECT_GE(time_of(l.tc, "value read back: element 2 DDI 0x008C = 1000000", t), t) << "100 % read back at " << t;
  const double told = alarm_told(l, UI_TXT_ALARM_126, 60.0);
  EXPECT_GE(told, 60.0) << "the refusal told";
  EXPECT_LT(told, 61.0);
  EXPECT_NE(screen_kept(l, "after_700.png").find("Rate factor 700 % from the task controller refused"),
            std::string::npos)
      << screen_kept(l, "after_700.png");
  EXPECT_NE(screen_kept(l, "after_minus_1.png").find("Rate factor -0.0001 % from the task controller refused"),
            std::string::npos)
      << screen_kept(l, "after_minus_1.png");
  // l/min of a l/ha: the boom's flow at the first zone's 200 l/ha.
  const double per_lha = boom_mean(l, 57.0, 60.0) / 200.0;
  ASSERT_GT(per_lha, 0.0);
  struct Zone {
    double from, to, lha;
  };
  const Zone kZones[] = {{61.0, 68.5, 200.0}, {73.0, 80.0, 250.0}, {94.0, 100.0, 150.0}};
  for (const Zone& z : kZones)
    EXPECT_NEAR(boom_mean(l, z.from, z.to), z.lha * per_lha, 0.1 * z.lha * per_lha)
        << "the boom's flow from " << z.from << " to " << z.to << " s";
  EXPECT_LT(boom_most(l, 83.0, 90.0), kSprayingLpm) << "0 %: nothing sprayed";
}

// DDI 1 at its largest value: held at the machine's reach, which the task
// controller reads back and the work mask shows, and told.
void rate_held_at_the_reach(const Logs& l, const BusRun& run) {
  long back = -1;
  for (const Line& line : l.tc)
    if (std::sscanf(line.text.c_str(), "value read back: element 2 DDI 0x0001 = %ld", &back) == 1) break;
  ASSERT_GT(back, 0) << "DDI 1 read back";
  EXPECT_LT(back, 2147483647L) << "the rate held, not taken as it came";
  EXPECT_GT(back, 200 * 10000L) << "above the first zone's rate";
  const std::string screen = screen_kept(l, "held_rate.png");
  const size_t set_rate = screen.find("1500 output number");
  ASSERT_NE(set_rate, std::string::npos) << "the work mask's set rate\n" << screen;
  const long shown = std::atol(screen.c_str() + screen.find('"', set_rate) + 1);
  EXPECT_NEAR(double(shown), double(back) / 10000.0, 1.0) << "the work mask shows the rate held";
  const double told = alarm_told(l, UI_TXT_ALARM_107, run.moment);
  EXPECT_GE(told, run.moment) << "the held rate told";
  EXPECT_LT(told, run.moment + 2.0);
  EXPECT_GT(boom_mean(l, 70.0, 76.0), kSprayingLpm) << "the boom sprays at the held rate";
}

// A terminal that did not answer as it should: told (alarm 127, the text
// naming it on the screen) and the boom sprays at the operator's key.
void told_of_the_terminal(const Logs& l, const char* text) {
  EXPECT_GE(alarm_told(l, UI_TXT_ALARM_127, 0.0), 0.0) << "the terminal's answers told";
  EXPECT_NE(screen_kept(l, "notice.png").find(text), std::string::npos) << screen_kept(l, "notice.png");
  sprays_after_the_key(l, 0.0);
}

// The problems of the logs (test::run_log_problems) but the terminal's
// error answers before the sprayer's pool went up in place of another one
// (what it sent the other pool until its first answer told it).
std::string problems_after_the_upload(const Logs& l) {
  const double upload = time_of(l.terminal, "Store Version");
  std::string out;
  for (const Line& line : l.terminal)
    if (line.t >= upload && line.text.find("error answer") != std::string::npos) out += line.text + "\n";
  return out + test::check_sprayer_log(test::read_file(l.dir / "logs/sprayer_app.debug.log"));
}

// Another pool under our label: loaded (its own mask shown), found not
// ours by the first of our objects it did not know, ours uploaded in its
// place.
void foreign_pool_replaced(const Logs& l) {
  const double loaded = time_of(l.terminal, "Load Version NB7f336: loaded");
  ASSERT_GE(loaded, 0.0) << "the terminal loaded what it holds under the sprayer's label";
  EXPECT_GE(time_of(l.terminal, "active data mask 1000,", loaded), loaded) << "another working set's mask";
  EXPECT_GE(time_of(l.terminal, "Object Pool Transfer", loaded), loaded) << "the sprayer's pool uploaded";
  EXPECT_GE(time_of(l.terminal, "Store Version NB7f336", loaded), loaded);
  int refused_masks = 0;
  for (const Line& line : l.terminal) refused_masks += line.text.find("to command 0xAD") != std::string::npos;
  EXPECT_EQ(refused_masks, 0) << "masks refused: the other pool taken for ours";
  told_of_the_terminal(l, "another pool under the sprayer's name");
}

// A terminal silent to Get Versions: asked a few times, then no more.
void versions_asked_no_more(const Logs& l) {
  int asked = 0;
  for (const Line& line : l.terminal) asked += line.text.rfind("Get Versions:", 0) == 0;
  EXPECT_GE(asked, 1);
  EXPECT_LE(asked, 4) << "Get Versions asked again and again";
  EXPECT_LT(time_of(l.terminal, "Get Versions:", 30.0), 0.0) << "still asked after 30 s";
  told_of_the_terminal(l, "never answered for the pools it stores");
}

// The forged frames: the technician is served meanwhile and the sprayer
// answers none of them (the only frames from its address to its address
// are the forger's own: peers/forged_sender.h).
void forgery_ignored(const Logs& l) {
  EXPECT_GE(time_of(l.tractor, "forged sender: frames from 0x87"), 0.0);
  ASSERT_FALSE(l.tester.empty());
  for (const Line& line : l.tester) EXPECT_EQ(line.text.find("no answer"), std::string::npos) << line.text;
  EXPECT_GE(time_of(l.tester, "fault memory:"), 0.0) << "the technician read the fault memory";
  const std::pair<uint32_t, const char*> kForged[] = {
      {0x0CDA8787u, "0210810000000000"}, {0x18EA8787u, "DAFE00"}, {0x18EA8787u, "00EE00"}};
  int answers = 0;
  for (const test::LogFrame& f : l.can) {
    if (f.bus != 0 || (f.id & 0xFFFFu) != (kSprayer << 8 | kSprayer)) continue;
    bool forged = false;
    for (const auto& [id, data] : kForged) forged = forged || (f.id == id && f.data == data);
    if (!forged) ++answers;
  }
  EXPECT_EQ(answers, 0) << "frames of the sprayer to its own address, answers to the forgery";
}

class BusMembers : public testing::TestWithParam<BusRun> {};

TEST_P(BusMembers, LeaveTheSprayerInChargeAndItsOperatorServed) {
  const BusRun& run = GetParam();
  const test::ScratchDir scratch(std::string("members_") + run.name);
  const fs::path dir = scratch.path();
  std::ofstream(dir / "farmer.operator") << run.farmer;
  std::string options = std::string(run.options) + " --operator " + (dir / "farmer.operator").string();
  if (run.kind == Kind::Forged) {
    std::ofstream(dir / "technician.tester") << kTechnician;
    options += " --with-tester " + (dir / "technician.tester").string();
  }
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string cmd = "cd " + dir.string() + " && " + script.string() + " " + options + " " + run.duration + " " +
                          test::linked_build(dir).string();
  std::string out;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", cmd}, &out), 0) << "the run goes on\n" << out;
  const Logs l = read_logs(dir);
  ASSERT_FALSE(l.plant.rows.empty());

  EXPECT_EQ(run.kind == Kind::Foreign ? problems_after_the_upload(l) : test::run_log_problems(dir / "logs"), "");
  work_mask_in_time(l, run);
  keys_answered(l);
  only_in_control(l, run);
  modules_keep_their_master(l);
  switch (run.kind) {
  case Kind::Stronger:
    moved_and_connected_again(l, run);
    break;
  case Kind::Weaker:
    defended(l, run);
    break;
  case Kind::Terminals:
    on_the_selected_terminal(l);
    break;
  case Kind::Forged:
    forgery_ignored(l);
    break;
  case Kind::Storm:
    weathered_the_storm(l, run);
    break;
  case Kind::Dropped:
    told_of_the_dropped_pool(l, run);
    break;
  case Kind::Factors:
    percentages_judged(l);
    break;
  case Kind::RateAtMax:
    rate_held_at_the_reach(l, run);
    break;
  case Kind::Foreign:
    foreign_pool_replaced(l);
    break;
  case Kind::NoVersions:
    versions_asked_no_more(l);
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(Claims, BusMembers, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<BusRun>& i) { return std::string(i.param.name); });

} // namespace bus_claims
