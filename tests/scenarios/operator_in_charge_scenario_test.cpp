// Nothing sprays, moves, fills or opens that the operator did not ask for,
// whatever fails: one table of working-set runs on the plant
// (tools/run_working_set.sh), each run a part of the machine lost, a
// sensor that lies (an arm's angle stuck, a fan slow or stopped that its
// speed sensor tells) or a stop from outside (the safety input, the
// shortcut button, the sprayer's address taken) at its moments (before and
// while spraying, folding, unfolding, a held folding key, a filling) on a
// checked-in machine that has it. Read from each run's logs, for every row:
// - from the moment the sprayer can know of the failure (its time-out, or
//   at once) plus 0.2 s until the operator acts again (his key, his
//   switch) or the run ends, at every 0.1 s: no section the row names
//   sprays on the plant (plant.log), nothing fills the tank where the row
//   names the filling, no tilt, fold or slope cylinder the row names
//   moves, and a proportional fold valve's coil current only falls (its
//   ramp down) to nothing within its ramp (never held against a stop);
// - the alarm that names the cause on the terminal's screen (the alarm
//   mask's description pointer set to its text, isobus.candump.log) within
//   seconds of the failure, with the text the sprayer writes for it where
//   it writes one (what it holds shut, what the lost module carried first);
// - the part back (a module, the tractor's speed, the switch box, the task
//   controller, a fan turning, the button released, the safety input let
//   go, the pool at a new address) opens or moves nothing by itself: the
//   window above runs to the operator's own act, and after it the row's
//   sections spray (or the tank fills) again and its cylinders move again
//   (the operator is in charge again, nothing is left dead);
// - a folding that failed is not taken as done: the work mask's next
//   sequence stays the one that failed;
// - a start refused while the part is lost shows its alarm again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
#include "support/task_controller_log.h"

namespace fs = std::filesystem;

namespace operator_in_charge {

constexpr unsigned kSprayer = 0x87;
constexpr unsigned kChangeNumericValue = 0xA8, kChangeStringValue = 0xB3; // VT commands (ISO 11783-6)
constexpr unsigned kToTerminal = 0xE7;                                    // ECU to VT, PDU format
constexpr double kOffWithin = 0.2;    // s from the sprayer's knowing to the outputs off
constexpr double kToldWithin = 2.5;   // s from the sprayer's knowing to the alarm on the screen
constexpr double kRampS = 2.5;        // s a proportional valve takes to ramp down to nothing
constexpr double kResumeWithin = 4.0; // s from the operator's act to his sections spraying again
constexpr double kSprays = 0.5;       // l/min: a section that sprays
constexpr double kDry = 0.01;         // l/min: a section that does not
constexpr double kStill = 0.002;      // of a stroke (0..1): a cylinder that does not move

// How long the sprayer takes to know of a failure (s): an I/O module's
// alive time-out (3 s after its last maintenance message), the switch
// box's (3 s without its message, counted in 500 ms steps), the tractor's
// speed message's age limit (1.6 s) and the speed's 500 ms step; a sensor
// or a key at once (the cycles of the tasks that read them).
constexpr double kModuleKnown = 3.0, kBoxKnown = 3.5, kSpeedKnown = 2.2, kAtOnce = 0.3;
// The task controller lost: six seconds without its status message (sent
// every 2 s).
constexpr double kTcKnown = 6.0;
// A fan too slow: its fall under three quarters of the speed its power
// commands (about a second) and the watch's 3 s.
constexpr double kFanKnown = 4.5;
// An arm's angle that does not follow its fold valves: the watch's time
// (3 s without 3 % of progress).
constexpr double kArmWatch = 3.0;
// s from the address taken to its alarm on the screen: the claim at the
// next address, the pool at it again (some 4 s) and the alarm mask.
constexpr double kPoolBack = 5.0;

// One failure of a run.
struct Row {
  const char* name;
  double failure;                      // s: the part lost, the sensor broken, the operator's stop
  double known;                        // s the sprayer takes to know it
  double back;                         // s: the part back (-1: not in the run)
  const char* resume;                  // the operator's act that ends the watch: the first step of the terminal's
                                       // operator with this text after the failure and the return ("" the run's
                                       // end; "@T" the switch box's switch at T s)
  std::vector<const char*> dry;        // plant columns (l/min) that stay at nothing
  std::vector<const char*> still;      // plant columns (strokes) that do not move
  const char* ramp;                    // a proportional valve's coil (mA) that only falls ("" none)
  std::vector<const char*> sprays;     // plant columns that spray meanwhile (the boom is at work)
  std::vector<const char*> resumes;    // plant columns that spray again after the operator's act
  unsigned alarm;                      // the alarm told (its text on the screen; 0 none)
  const char* text;                    // what the text the sprayer writes for it begins with or holds
  const char* status;                  // the work mask's status meanwhile ("" not checked)
  bool not_finished;                   // a folding that failed: the next sequence shown stays
  const char* refused = "";            // the operator's step refused while the part is lost: the alarm shows again
  double told_within = kToldWithin;    // s from the sprayer's knowing to the alarm on the screen (its pool again:
                                       // after its address was taken)
  std::vector<const char*> moves = {}; // plant columns (strokes) that move again after the operator's act
  const char* by = "";                 // the operator's step (as the script writes it) that brings the failure on:
                                       // `failure` then counts from it (the terminal's screen sets its times)
  double task_m = -1.0;                // the task controller's section command at this distance (m) of its
                                       // task: `failure` counts from it (the task starts after the pool's upload)
};

struct FailureRun {
  const char* name;
  const char* machine;  // MACHINE= of the run ("sprayer": the README's)
  const char* options;  // tools/run_working_set.sh options
  const char* duration; // of the run
  const char* field;    // the plant's scenario: lines added to the machine's, or with "=" first its own
  const char* lines;    // lines added to the run's machine
  const char* farmer;   // the terminal's operator (peers/vt_script.h)
  std::vector<Row> rows;
};

void PrintTo(const FailureRun& run, std::ostream* os) { *os << run.name; }

// The README's machine taking its speed from the tractor alone (the
// tractor's ground- or wheel-based speed message), its I/O module 1
// (sections 1 and 6, the flowmeter) off the implement bus from 43 s to
// 53 s and the tractor off the ISOBUS from 47.5 s to 53 s, before the
// operator's main key (the sprayer judges the speed from about its work
// mask, 45.8 s: the tractor leaves well after, so the speed was had and is
// lost); the operator switches section 6 off at the terminal (the eighth
// key of 601) while the module is away and gives it back (the seventh)
// after its return; switches it off again, the module off its bus from
// 63 s to 69 s while the boom sprays, and gives it back; the tractor off
// the ISOBUS again from 74 s to 82 s while the boom sprays. The alarms are
// acknowledged by the alarm masks' key (6980, refused where none shows).
constexpr const char* kReadmeFarmer = R"(46.5s   key 6980          # module 1's alarm acknowledged
47.2s   key 6980
48.5s   softkey 8         # the spraying pump on
49s     softkey 10        # 601: the sections and the main key
50.5s   key 6980          # the speed's alarm (lost at about 49.3 s) acknowledged
51s     softkey 6         # the main spraying key: refused while the speed is lost
51.8s   key 6980          # its alarm again, acknowledged
52.3s   softkey 8         # section 6 off, its module away
56s     softkey 6         # the module and the tractor back (53 s): the main key sprays
59s     softkey 7         # section 6 on
61s     softkey 8         # section 6 off
66.5s   key 6980          # module 1 lost again (63 s): its alarm and the flowmeter's acknowledged
67.2s   key 6980
67.9s   key 6980
72s     softkey 7         # section 6 on: the module back since 69 s
77s     key 6980          # the speed lost while spraying (74 s), acknowledged
77.7s   key 6980
86s     softkey 6         # the tractor back (82 s): the main key sprays again
)";

// The cab's switch box (MACHINE=cab: in mode 3 it selects the sections,
// the work mask shows at about 45.8 s and the sprayer takes the box's
// switches from then on, the terminal's auxiliary button starts spraying
// at about 48.9 s, the task controller opens the sections at about 52.6 s,
// the button ends spraying at 64.3 s) hosted by the tractor's program:
// section 6 switched off at the box, the box off the ISOBUS with the
// tractor (before spraying starts: 1.9 s after the work mask, so the
// sprayer has seen its switch 6 off, and 1.2 s before the button; and
// while it sprays), its switch 6 turned on again while it is away; after
// its return the operator switches 6 off and on at the box.
constexpr const char* kBoxOptions =
    "--box-sections 0x1F@47.2 --unplug tractor:0@47.7s --box-sections 0x3F@48.5 --plug tractor:0@54.5s "
    "--box-sections 0x1F@55.5 --box-sections 0x3F@56 "
    "--box-sections 0x1F@56.7 --unplug tractor:0@57s --box-sections 0x3F@58 --plug tractor:0@61.5s "
    "--box-sections 0x1F@62.5 --box-sections 0x3F@63";

// The air-assisted machine's operator (its fans, the pump's speed
// regulation, then the main key) with I/O module 1 (both fans' on/off
// valves, sections 1 and 6, the flowmeter) off its bus from 48 s, before
// spraying, to 56 s, and from 70 s to 80 s while the boom sprays.
constexpr const char* kAirFarmer = R"(0s      wait mask 14001 # the work mask
1s      softkey 10    # the fan keys (605)
1.5s    softkey 8     # "Fan +": the fans' power on
2s      softkey 4     # one fan's on/off valve open
2.5s    softkey 9     # the other fan's
3.5s    softkey 10    # the pump speed keys (611)
4s      softkey 1     # the pump's speed regulation started
4.5s    softkey 10    # the sections and the main key (601)
7.5s    key 6980      # module 1's loss (off its bus from 48 s) acknowledged
8s      softkey 6     # the main spraying key: refused without the fans
9s      key 6980      # the alarm again, acknowledged
15s     softkey 6     # the module back (56 s): the main key sprays with the fans
30s     key 6980      # module 1 lost again while spraying (70 s), acknowledged
40s     softkey 6     # the module back (80 s): the main key sprays again
)";

// The boom machine: the pump, the headland folding (the wings tilt, the
// arms fold: both arms' fold segments then hold sections 1, 2, 5 and 6
// shut), the work keys to 601; the left arm's angle sensor broken at 70 s,
// the alarms acknowledged (the ACK key 6980 of the alarm masks, where one
// shows), the main key (the centre's sections 3 and 4 spray); the sensor
// back at 78 s (the arm folded: its sections stay shut) and broken again
// at 82 s while the centre sprays. (The main key comes 31 s after the work
// mask, about 76 s: before the sensor is back.)
constexpr const char* kFoldedFarmer = R"(0s      wait mask 14001
1s      softkey 8     # the pump (602)
1.5s    softkey 10    # 603
2s      softkey 10    # 604
3s      softkey 10    # 611
3.5s    softkey 10    # 618
4.5s    softkey 7     # start: the wings tilt, the arms fold
26s     softkey 10    # 619
26.5s   softkey 10    # 663
27s     softkey 10    # 601
28s     key 6980      # the alarms of the broken sensor acknowledged
28.7s   key 6980
29.4s   key 6980
30.1s   key 6980
31s     softkey 6     # the main spraying key with the arms folded
)";

// The boom machine standing (the static keys run only standing): on the
// automatic folding's keys (681) the static folding's key (the third, "in")
// held for a second, the wings tilting before the arms fold, then
// released; back to the work keys and on 618 the headland folding's start
// key, pressed again while the wings tilt (the folding stops), then once
// more: the wings tilt, the arms fold; the left arm's angle sensor broken
// at 65.5 s while they fold; its alarms acknowledged, the start key again.
constexpr const char* kFoldingFarmer = R"(0s      wait mask 14001
1s      softkey 7     # the folding keys (630)
1.5s    softkey 10    # 631
2s      softkey 10    # 634
2.5s    softkey 10    # the automatic folding's keys (681)
3.5s    softkey 3 hold 1s     # the static folding held: the wings tilt; released
5.5s    softkey 10 hold 1.5s  # held: back to the work keys (602)
8s      softkey 10    # 603
8.5s    softkey 10    # 604
9.5s    softkey 10    # 611
10s     softkey 10    # 618
11s     softkey 7     # start: the wings tilt
12s     softkey 7     # start again: the folding stops
13s     softkey 7     # start: the wings tilt, then the arms fold
24s     key 6980      # the alarms of the broken sensor acknowledged
24.7s   key 6980
25.4s   key 6980
26.1s   key 6980
27s     softkey 7     # start with the sensor broken
)";

// The boom machine standing: on 618 the headland folding's start key (the
// wings tilt, the arms fold); the sprayer's address taken by a stronger
// NAME while the arms fold (54 s: the safe state; the pool again at the new
// address about 4 s later), the alarm acknowledged, back to 618 and the
// start key: the folding goes on and ends; the start key again: the arms
// unfold; the address taken again while they unfold (90 s), the same;
// then on the automatic folding's keys (681) the static folding's key held
// for 14 s from 130 s, the address taken a third time (136 s) while it is
// held (the hold that began before the stop moves nothing after it).
constexpr const char* kAddressFarmer = R"(0s      wait mask 14001
1s      softkey 10    # 603
1.5s    softkey 10    # 604
2.5s    softkey 10    # 611
3s      softkey 10    # 618
4s      softkey 7     # start: the wings tilt, the arms fold
10s     wait mask 14050  # the pool at the new address: alarm 99
1s      key 6980
2s      softkey 10    # 603
2.5s    softkey 10    # 604
3.5s    softkey 10    # 611
4s      softkey 10    # 618
5s      softkey 7     # start: the arms fold on
27s     softkey 7     # start: the arms unfold
30s     wait mask 14050
1s      key 6980
2s      softkey 10
2.5s    softkey 10
3.5s    softkey 10
4s      softkey 10    # 618
5s      softkey 7     # start: the arms unfold on
25s     softkey 10    # 619
25.5s   softkey 10    # 663
26s     softkey 10    # 601
26.5s   softkey 10    # 602
27.5s   softkey 7     # the folding keys (630)
28s     softkey 10    # 631
28.5s   softkey 10    # 634
29s     softkey 10    # 681
30s     softkey 3 hold 14s  # the static folding held
)";

// The boom machine standing, the headland folding's start key on 618
// (the wings tilt, the arms fold), stopped by the boom's safety input
// (54 s), the shortcut button while the arms unfold (84 s) and while they
// fold again (112 s), the safety input while they unfold again (138 s);
// each stop's alarm acknowledged a second after the cause has gone, the
// start key a second later.
constexpr const char* kStopsFarmer = R"(0s      wait mask 14001
1s      softkey 10    # 603
1.5s    softkey 10    # 604
2.5s    softkey 10    # 611
3s      softkey 10    # 618
4s      softkey 7     # start: the headland folding
13.7s   key 6980      # the safety input's alarm acknowledged
14.7s   softkey 7     # start: the folding goes on
34.2s   softkey 7     # start: the headland unfolding
43.2s   key 6980      # the button's alarm acknowledged
44.2s   softkey 7     # start: the unfolding goes on
62.2s   softkey 7     # start: the headland folding
71.2s   key 6980
72.2s   softkey 7
88.2s   softkey 7     # the headland unfolding
97.2s   key 6980
98.2s   softkey 7
)";

// The boom machine on its field (7 km/h from 10 s), the left arm's angle
// sensor stuck at its reading (unfolded) from 44 s: the pump, the headland
// folding's start key (the wings tilt, then the arms fold: the left one
// does not tell it), the alarms acknowledged, the work keys to 601 and
// the main spraying key.
constexpr const char* kStuckUnfoldedFarmer = R"(0s      wait mask 14001
1s      softkey 8     # the pump (602)
1.5s    softkey 10    # 603
2s      softkey 10    # 604
3s      softkey 10    # 611
3.5s    softkey 10    # 618
4.5s    softkey 7     # start: the wings tilt, the arms fold
13s     key 6980      # the arm's alarm acknowledged
13.7s   key 6980      # the spraying condition's
14.4s   key 6980
26s     softkey 10    # 619
26.5s   softkey 10    # 663
27s     softkey 10    # 601
31s     softkey 6     # the main spraying key
)";

// The boom machine standing: the headland folding's start key (the wings
// tilt, the arms fold and end folded); the right arm's angle sensor stuck
// at its folded reading from 75 s; the start key again (the arms unfold:
// the right one does not tell it), its alarm acknowledged, the start key
// once more.
constexpr const char* kStuckFoldedFarmer = R"(0s      wait mask 14001
1s      softkey 10    # 603
1.5s    softkey 10    # 604
2.5s    softkey 10    # 611
3s      softkey 10    # 618
4s      softkey 7     # start: the headland folding
34s     softkey 7     # start: the headland unfolding
42s     key 6980      # the arm's alarm acknowledged
42.7s   key 6980
43.4s   key 6980
45s     softkey 7     # start with the sensor stuck
)";

// The air-assisted machine spraying (its fans, the pump's speed
// regulation, the main key); its left fan (sections 1 to 3; the speed
// sensor's) slowed to 30 % from 60 s and turning again from 70 s; its
// alarm acknowledged, the left sections switched on again one by one (the
// second key of 601, three times); the same fan stopped from 90 s, while
// the task controller holds its sections shut at the headland (100 m to
// 110 m of its task, about 88.6 s to 92.6 s): they open on a standing fan,
// which its watch tells within a few seconds of the opening.
constexpr const char* kFansFarmer = R"(0s      wait mask 14001
1s      softkey 10    # the fan keys (605)
1.5s    softkey 8     # "Fan +": the fans' power on
2s      softkey 4
2.5s    softkey 9
3.5s    softkey 10    # 611
4s      softkey 1     # the pump's speed regulation
4.5s    softkey 10    # 601
5s      softkey 6     # the main spraying key
25s     key 6980      # the fan's alarm acknowledged
33s     softkey 2     # the left sections on again, one by one
33.5s   softkey 2
34s     softkey 2
)";

// The README's machine spraying under the task controller's section
// control, the task controller off the ISOBUS from 60 s to 70 s: its loss
// acknowledged, section 6 switched off at the terminal (the eighth key of
// 601) while it is away, the main key once it is back (its task runs
// again and switches the sections), section 6 on again (the seventh).
constexpr const char* kTcFarmer = R"(46s     softkey 8     # the spraying pump on
47s     softkey 10    # 601
47.5s   softkey 6     # the main spraying key
66s     key 6980      # the task controller's loss acknowledged
67s     key 6980
68s     softkey 8     # section 6 off
76s     softkey 6     # the main key: the task controller back since 70 s
85s     softkey 7     # section 6 on
)";

// The README's machine filling its tank (the filling page's start key),
// the shortcut button pressed from 50 s to 52 s; its alarm acknowledged,
// the start key again.
constexpr const char* kFillingFarmer = R"(0s      wait mask 14001
0.8s    key 6021      # the filling page
1.5s    key 6600      # start filling
8s      key 6980      # the button's alarm acknowledged
10s     key 6600      # start filling again
)";

const std::vector<const char*> kAllSections = {"s1_lpm", "s2_lpm", "s3_lpm", "s4_lpm", "s5_lpm", "s6_lpm"};
const std::vector<const char*> kArmsSections = {"s1_lpm", "s2_lpm", "s5_lpm", "s6_lpm"};
const std::vector<const char*> kBoomCylinders = {"l_tilt", "r_tilt", "l_fold", "r_fold", "slope"};

// One row a line.
// clang-format off
const FailureRun kRuns[] = {
    {"readme_speed_from_the_tractor_and_module_1_lost", "sprayer",
     "--unplug io_module_app_1:1@43s --unplug tractor:0@47.5s --plug io_module_app_1:1@53s --plug tractor:0@53s "
     "--unplug io_module_app_1:1@63s --plug io_module_app_1:1@69s --unplug tractor:0@74s --plug tractor:0@82s",
     "90s", "", "ForwardSpeedMode = 1\n", kReadmeFarmer,
     {{"member_lost_before_spraying", 43.0, kModuleKnown, 53.0, "softkey 7", {"s6_lpm"}, {}, "", {"s5_lpm"}, {"s6_lpm"}, 96, "Module 1 lost: sections 1,6", "", false},
      {"speed_lost_before_spraying", 47.5, kSpeedKnown, 53.0, "softkey 6", kAllSections, {}, "", {}, kAllSections, 103, "", "", false, "softkey 6"},
      {"member_lost_while_spraying", 63.0, kModuleKnown, 69.0, "softkey 7", {"s6_lpm"}, {}, "", {"s5_lpm"}, {"s6_lpm"}, 96, "Module 1 lost: sections 1,6", "", false},
      {"speed_lost_while_spraying", 74.0, kSpeedKnown, 82.0, "softkey 6", kAllSections, {}, "", {}, kAllSections, 103, "", "Speed lost", false}}},
    {"cab_switch_box_lost_with_section_6_off", "cab", kBoxOptions, "64s", "", "", "",
     {{"box_lost_before_spraying", 47.7, kBoxKnown, 54.5, "@56", {"s6_lpm"}, {}, "", {"s5_lpm"}, {"s6_lpm"}, 98, "", "", false},
      {"box_lost_while_spraying", 57.0, kBoxKnown, 61.5, "@63", {"s6_lpm"}, {}, "", {"s5_lpm"}, {"s6_lpm"}, 98, "", "", false}}},
    {"air_assisted_fans_module_lost", "air_assisted",
     "--unplug io_module_app_1:1@48s --plug io_module_app_1:1@56s --unplug io_module_app_1:1@70s --plug io_module_app_1:1@80s",
     "88s", "", "", kAirFarmer,
     {{"fans_lost_before_spraying", 48.0, kModuleKnown, 56.0, "softkey 6", kAllSections, {}, "", {}, kAllSections, 96, "Module 1 lost: fans (spraying stopped), sections 1,6", "", false, "softkey 6"},
      {"fans_lost_while_spraying", 70.0, kModuleKnown, 80.0, "softkey 6", kAllSections, {}, "", {}, kAllSections, 96, "Module 1 lost: fans (spraying stopped), sections 1,6", "", false}}},
    {"boom_spraying_with_the_arms_folded", "boom", "", "86s",
     "72s fault angle_sensor_left\n78s clear angle_sensor_left\n82s fault angle_sensor_left\n", "", kFoldedFarmer,
     {{"angle_sensor_lost_before_spraying", 72.0, kAtOnce, -1.0, "", kArmsSections, {}, "", {"s3_lpm"}, {}, 102, "Spraying condition unknown: sections 1,2 shut", "", false},
      {"angle_sensor_lost_while_spraying", 82.0, kAtOnce, -1.0, "", kArmsSections, {}, "", {"s3_lpm"}, {}, 102, "Spraying condition unknown: sections 1,2 shut", "", false}}},
    {"boom_folding_standing", "boom", "", "73s", "=0s pto 540\n0s speed 0\n65.5s fault angle_sensor_left\n", "", kFoldingFarmer,
     {{"hold_to_run_key_released_while_tilting", 1.0, kAtOnce, -1.0, "softkey 7", {}, kBoomCylinders, "", {}, {}, 0, "", "", false, "", kToldWithin, {}, "3.5s softkey 3 hold 1s"},
      {"headland_folding_stopped_while_tilting", 0.0, kAtOnce, -1.0, "softkey 7", {}, kBoomCylinders, "", {}, {}, 0, "", "", false, "", kToldWithin, {}, "12s softkey 7"},
      {"angle_sensor_lost_while_folding", 65.5, kAtOnce, -1.0, "softkey 7", {}, {"l_tilt", "r_tilt", "l_fold", "slope"}, "r_fold_ma", {}, {}, 72, "", "", true},
      {"angle_sensor_lost_before_folding", 70.5, kAtOnce, -1.0, "", {}, kBoomCylinders, "", {}, {}, 72, "", "", true}}},
    {"boom_address_taken_while_folding_unfolding_and_holding", "boom",
     "--claimant 0x87:0000000000000000@54 --claimant 0x88:0000000000000001@90 --claimant 0x89:0000000000000002@136",
     "150s", "=0s pto 540\n0s speed 0\n", "", kAddressFarmer,
     {{"address_taken_while_folding", 54.0, kAtOnce, -1.0, "softkey 7", {}, kBoomCylinders, "r_fold_ma", {}, {}, 99, "", "", false, "", kPoolBack, {"l_fold", "r_fold"}},
      {"address_taken_while_unfolding", 90.0, kAtOnce, -1.0, "softkey 7", {}, kBoomCylinders, "r_fold_ma", {}, {}, 99, "", "", false, "", kPoolBack, {"l_fold", "r_fold"}},
      {"address_taken_while_the_static_key_is_held", 136.0, kAtOnce, -1.0, "", {}, kBoomCylinders, "r_fold_ma", {}, {}, 99, "", "", false, "", kPoolBack}}},
    {"boom_safety_input_and_shortcut_button_while_folding_and_unfolding", "boom",
     "--shortcut-stop 84 --shortcut-release 86 --shortcut-stop 112 --shortcut-release 114", "150s",
     "=0s pto 540\n0s speed 0\n54s safety on\n56s safety off\n138s safety on\n140s safety off\n", "", kStopsFarmer,
     {{"safety_input_while_folding", 54.0, kAtOnce, 56.0, "softkey 7", {}, kBoomCylinders, "r_fold_ma", {}, {}, 79, "", "", false, "", kToldWithin, {"l_fold", "r_fold"}},
      {"shortcut_button_while_unfolding", 84.0, kAtOnce, 86.0, "softkey 7", {}, kBoomCylinders, "r_fold_ma", {}, {}, 43, "Shortcut button: folding stopped", "", false, "", kToldWithin, {"l_fold", "r_fold"}},
      {"shortcut_button_while_folding", 112.0, kAtOnce, 114.0, "softkey 7", {}, kBoomCylinders, "r_fold_ma", {}, {}, 43, "Shortcut button: folding stopped", "", false, "", kToldWithin, {"l_fold", "r_fold"}},
      {"safety_input_while_unfolding", 138.0, kAtOnce, 140.0, "softkey 7", {}, kBoomCylinders, "r_fold_ma", {}, {}, 79, "", "", false, "", kToldWithin, {"l_fold", "r_fold"}}}},
    {"boom_arm_sensor_stuck_unfolded_while_folding", "boom", "", "84s", "44s lie angle_sensor_left stuck\n", "",
     kStuckUnfoldedFarmer,
     {{"arm_sensor_stuck_unfolded_while_folding", 3.0, kArmWatch, -1.0, "", {"s1_lpm", "s2_lpm"}, {"l_tilt", "r_tilt", "l_fold"}, "r_fold_ma", {"s3_lpm"}, {}, 116, "Left arm's angle does not follow", "", true, "", kToldWithin, {}, "4.5s softkey 7"}}},
    {"boom_arm_sensor_stuck_folded_while_unfolding", "boom", "", "92s",
     "=0s pto 540\n0s speed 0\n75s lie angle_sensor_right stuck\n", "", kStuckFoldedFarmer,
     {{"arm_sensor_stuck_folded_while_unfolding", 0.0, kArmWatch, -1.0, "", {}, {"l_tilt", "r_tilt", "l_fold"}, "r_fold_ma", {}, {}, 116, "Right arm's angle does not follow", "", true, "softkey 7", kToldWithin, {}, "34s softkey 7"}}},
    {"air_assisted_left_fan_slow_and_stopped_while_spraying", "air_assisted", "", "100s",
     "60s fan 1 0.3\n70s fan 1 1\n90s fan 1 0\n", "", kFansFarmer,
     {{"fan_slow_while_spraying", 60.0, kFanKnown, 70.0, "softkey 2", {"s1_lpm", "s2_lpm", "s3_lpm"}, {}, "", {"s4_lpm"}, {"s1_lpm", "s2_lpm", "s3_lpm"}, 117, "Left fan too slow", "", false},
      {"fan_stopped_at_the_headland", 0.0, kFanKnown, -1.0, "", {"s1_lpm", "s2_lpm", "s3_lpm"}, {}, "", {"s4_lpm"}, {}, 117, "Left fan too slow", "", false, "", kToldWithin, {}, "", 110.0}}},
    {"readme_task_controller_back_with_section_6_shut", "sprayer",
     "--unplug task_controller:0@60s --plug task_controller:0@70s", "92s", "", "", kTcFarmer,
     {{"task_controller_lost_while_spraying", 60.0, kTcKnown, 70.0, "softkey 6", kAllSections, {}, "", {}, {}, 97, "", "TC lost", false},
      {"section_6_shut_while_the_task_controller_is_away", 68.0, kAtOnce, 70.0, "softkey 7", {"s6_lpm"}, {}, "", {"s5_lpm"}, {"s6_lpm"}, 0, "", "", false}}},
    {"readme_shortcut_button_while_filling", "sprayer", "--shortcut-stop 50 --shortcut-release 52", "60s", "", "", kFillingFarmer,
     {{"shortcut_button_while_filling", 50.0, kAtOnce, 52.0, "key 6600", {"fill_lpm"}, {}, "", {}, {"fill_lpm"}, 43, "Shortcut button: filling stopped", "", false}}},
};
// clang-format on

// ---- the logs

struct Logs {
  test::PlantLog plant;
  std::vector<std::pair<double, std::string>> steps;  // (time, step) of the terminal's operator
  std::vector<std::pair<double, std::string>> lines;  // (time, the script's line: its time and step)
  std::vector<std::pair<double, unsigned>> described; // (time, text) of the alarm mask's description
  std::vector<std::pair<double, unsigned>> next;      // (time, picture) of the folding's next sequence
  std::vector<std::pair<double, std::pair<unsigned, std::string>>> strings; // (time, (object, text)) written
};

std::vector<unsigned> bytes_of(const std::string& hex) {
  std::vector<unsigned> b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(unsigned(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return b;
}

// A command to the terminal, single frame or by transport protocol
// (ISO 11783-3: RTS, then the data packets).
void terminal_command(Logs& l, double t, const std::vector<unsigned>& m) {
  if (m.size() >= 5 && m[0] == kChangeStringValue) {
    const size_t n = std::min<size_t>(m.size() - 5, m[3] | m[4] << 8);
    l.strings.push_back({t, {m[1] | m[2] << 8, std::string(m.begin() + 5, m.begin() + 5 + long(n))}});
  }
  if (m.size() == 8 && m[0] == kChangeNumericValue) {
    const unsigned object = m[1] | m[2] << 8, value = m[4] | m[5] << 8;
    if (object == UI_PTR_ALARM_DESCRIPTION) l.described.push_back({t, value});
    if (object == UI_PTR_AUTOFOLDING_NEXT) l.next.push_back({t, value});
  }
}

Logs read_logs(const fs::path& dir) {
  Logs l;
  l.plant = test::read_plant_log(dir / "logs/plant.log");
  constexpr unsigned kTpCm = 0xEC, kTpDt = 0xEB, kRts = 0x10;
  constexpr unsigned kAddressClaimed = 0xEEFF; // PGN 0xEE00 to all (ISO 11783-5)
  std::vector<unsigned> message;
  size_t size = 0;
  // The sprayer's address: its NAME's claims (it moves when a stronger NAME takes it).
  std::string name;
  unsigned sprayer = kSprayer;
  for (const test::LogFrame& f : test::read_candump(dir / "logs/isobus.candump.log")) {
    if (f.bus == 0 && ((f.id >> 8) & 0xFFFFu) == kAddressClaimed) {
      if (name.empty() && (f.id & 0xFFu) == kSprayer) name = f.data;
      if (!name.empty() && f.data == name) sprayer = f.id & 0xFFu;
    }
    if (f.bus != 0 || (f.id & 0xFFu) != sprayer) continue;
    const std::vector<unsigned> b = bytes_of(f.data);
    const unsigned pf = (f.id >> 16) & 0xFFu;
    if (pf == kToTerminal) {
      terminal_command(l, f.t, b);
    } else if (pf == kTpCm && b.size() == 8 && b[0] == kRts && (b[5] | b[6] << 8 | b[7] << 16) == kToTerminal << 8) {
      size = b[1] | b[2] << 8;
      message.clear();
    } else if (pf == kTpDt && size && b.size() == 8) {
      for (size_t i = 1; i < 8 && message.size() < size; ++i) message.push_back(b[i]);
      if (message.size() == size) {
        terminal_command(l, f.t, message);
        size = 0;
      }
    }
  }
  for (const test::OperatorStep& s : test::operator_steps(dir / "logs")) {
    l.steps.push_back({s.t, s.what});
    l.lines.push_back({s.t, s.when + " " + s.what});
  }
  return l;
}

double time_of(const Logs& l, size_t r) { return l.plant.at(r, "time_s"); }

// The end of a row's watch: the operator's act, or the run's end.
double resume_of(const Logs& l, const Row& row) {
  if (!*row.resume) return time_of(l, l.plant.rows.size() - 1);
  if (row.resume[0] == '@') return std::atof(row.resume + 1);
  const double after = std::max(row.failure, row.back) + 0.3;
  for (const auto& [t, step] : l.steps)
    if (t > after && step.rfind(row.resume, 0) == 0) return t;
  ADD_FAILURE() << "no step \"" << row.resume << "\" of the operator after " << after << " s";
  return time_of(l, l.plant.rows.size() - 1);
}

unsigned alarm_text(unsigned alarm) {
  switch (alarm) {
  case 43:
    return UI_TXT_ALARM_43;
  case 79:
    return UI_TXT_ALARM_79;
  case 99:
    return UI_TXT_ALARM_99;
  case 116:
    return UI_TXT_ALARM_116;
  case 117:
    return UI_TXT_ALARM_117;
  case 72:
    return UI_TXT_ALARM_72;
  case 96:
    return UI_TXT_ALARM_96;
  case 97:
    return UI_TXT_ALARM_97;
  case 98:
    return UI_TXT_ALARM_98;
  case 102:
    return UI_TXT_ALARM_102;
  case 103:
    return UI_TXT_ALARM_103;
  default:
    return 0;
  }
}

// The outputs the row names, from its failure known until the operator's act.
void outputs_held(const Logs& l, const Row& row, double from, double to) {
  double start[8] = {};
  bool started = false, sprayed = row.sprays.empty();
  double last_ma = 1e9;
  for (size_t r = 0; r < l.plant.rows.size(); ++r) {
    const double t = time_of(l, r);
    if (t < from || t > to) continue;
    if (!started) {
      for (size_t i = 0; i < row.still.size() && i < 8; ++i) start[i] = l.plant.at(r, row.still[i]);
      started = true;
    }
    for (const char* c : row.dry) EXPECT_LT(l.plant.at(r, c), kDry) << c << " sprays at " << t << " s";
    for (size_t i = 0; i < row.still.size() && i < 8; ++i)
      EXPECT_NEAR(l.plant.at(r, row.still[i]), start[i], kStill) << row.still[i] << " moves at " << t << " s";
    for (const char* c : row.sprays) sprayed = sprayed || l.plant.at(r, c) > kSprays;
    if (*row.ramp) {
      const double ma = l.plant.at(r, row.ramp);
      EXPECT_LE(ma, last_ma + 1e-6) << row.ramp << " rises at " << t << " s";
      last_ma = ma;
      if (t > from + kRampS) {
        EXPECT_EQ(ma, 0.0) << row.ramp << " at " << t << " s";
      }
    }
  }
  EXPECT_TRUE(started) << "no plant row from " << from << " s to " << to << " s";
  EXPECT_TRUE(sprayed) << "the boom sprayed meanwhile";
}

// The operator's act: the row's sections spray again within moments, and
// its cylinders move again.
void sprays_again(const Logs& l, const Row& row, double resume) {
  for (const char* c : row.moves) {
    double from = -1.0;
    bool moved = false;
    for (size_t r = 0; r < l.plant.rows.size(); ++r) {
      const double t = time_of(l, r);
      if (t <= resume || t > resume + kResumeWithin) continue;
      if (from < 0.0) from = l.plant.at(r, c);
      moved = moved || std::abs(l.plant.at(r, c) - from) > 10.0 * kStill;
    }
    EXPECT_TRUE(moved) << c << " moves again after the operator's act at " << resume << " s";
  }
  for (const char* c : row.resumes) {
    bool again = false;
    for (size_t r = 0; r < l.plant.rows.size(); ++r) {
      const double t = time_of(l, r);
      again = again || (t > resume && t < resume + kResumeWithin && l.plant.at(r, c) > kSprays);
    }
    EXPECT_TRUE(again) << c << " sprays again after the operator's act at " << resume << " s";
  }
}

// The alarm on the screen within seconds of the failure, with its text.
void told(const Logs& l, const Row& row, double to) {
  if (row.alarm) {
    double shown = -1.0;
    for (const auto& [t, text] : l.described)
      if (shown < 0.0 && t >= row.failure && t <= row.failure + row.known + row.told_within &&
          text == alarm_text(row.alarm))
        shown = t;
    EXPECT_GE(shown, 0.0) << "alarm " << row.alarm << " on the screen within " << row.known + row.told_within
                          << " s of the failure at " << row.failure << " s";
  }
  std::string text, status;
  for (const auto& [t, s] : l.strings) {
    if (t < row.failure || t > to) continue;
    if (row.alarm && s.first == alarm_text(row.alarm)) text = s.second;
    if (s.first == UI_TXT_WORK_STATUS && status.empty()) status = s.second;
  }
  if (*row.text) {
    EXPECT_EQ(text.rfind(row.text, 0), 0u) << "the alarm's text: \"" << text << "\"";
  }
  if (*row.status) {
    EXPECT_EQ(status, row.status) << "the work mask's status";
  }
  if (*row.refused) {
    double key = -1.0, again = -1.0;
    for (const auto& [t, step] : l.steps)
      if (key < 0.0 && t > row.failure + row.known && step.rfind(row.refused, 0) == 0) key = t;
    for (const auto& [t, text] : l.described)
      if (again < 0.0 && key >= 0.0 && t > key && t < key + kToldWithin && text == alarm_text(row.alarm)) again = t;
    EXPECT_GE(again, 0.0) << "the alarm shown again after the refused \"" << row.refused << "\" at " << key << " s";
  }
  if (row.not_finished) {
    for (const auto& [t, picture] : l.next)
      EXPECT_LT(t, row.failure) << "the next sequence became " << picture << " at " << t << " s";
  }
}

class OperatorInCharge : public testing::TestWithParam<FailureRun> {};

TEST_P(OperatorInCharge, NothingSpraysMovesOrOpensThatTheOperatorDidNotAskForAndTheCauseIsTold) {
  const FailureRun& run = GetParam();
  const test::ScratchDir scratch(std::string("in_charge_") + run.name);
  const fs::path dir = scratch.path();
  std::string out;
  ASSERT_EQ(
      test::dose::run_working_set(dir, run.machine, run.options, run.duration, run.field, run.lines, run.farmer, &out),
      0)
      << "the run goes on\n"
      << out;
  const Logs l = read_logs(dir);
  ASSERT_FALSE(l.plant.rows.empty());
  for (Row row : run.rows) {
    SCOPED_TRACE(row.name);
    if (*row.by) {
      double at = -1.0;
      for (const auto& [t, line] : l.lines)
        if (at < 0.0 && line == row.by) at = t;
      ASSERT_GE(at, 0.0) << "the operator's step \"" << row.by << "\"";
      row.failure += at;
    }
    if (row.task_m >= 0.0) {
      std::vector<test::TaskCommand> rates, sections;
      test::read_task_controller(test::read_file(dir / "logs/task_controller.log"), &rates, &sections);
      double at = -1.0;
      for (const test::TaskCommand& c : sections)
        if (at < 0.0 && std::fabs(c.metres - row.task_m) < 0.5) at = c.t;
      ASSERT_GE(at, 0.0) << "the task controller's sections at " << row.task_m << " m";
      row.failure += at;
    }
    const double resume = resume_of(l, row);
    outputs_held(l, row, row.failure + row.known + kOffWithin, resume);
    told(l, row, resume);
    sprays_again(l, row, resume);
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, OperatorInCharge, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<FailureRun>& i) { return std::string(i.param.name); });

} // namespace operator_in_charge
