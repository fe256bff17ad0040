// The dose, the line's maximum and the records when a sensor lies rather
// than vanishes, as a farmer meets it: one table of working-set runs on the
// plant (tools/run_working_set.sh), each carrying a lie (or two, at moments
// apart) of the plant's scenario language (docs/plant.md: a flowmeter that
// reads a share of its flow from the start or from a moment, a dead 0-10 V
// pressure sensor that reads 0 bar, a stuck pressure or tank level, a dead
// pressure sensor with the flowmeter lost after it) or a limit of the
// machine (a rate out of its reach either way, an absurd set rate, a
// section change at the line's cap, a hard stop), on each checked-in
// machine that has the sensor. Read from each run's logs (the readers and
// checks of tests/support/dose_records.h), for every row:
// - the line (plant.log pressure_bar) at most the machine's maximum at
//   every 0.1 s, whichever sensor lies;
// - the lie found and told: its alarm (the one that names it) on the
//   terminal's screen by the row's moment, the work mask's rate, flow and
//   volume marked "est." while a flowmeter is found wrong, hidden again once
//   it reads true;
// - each open section's dose over each settled second within 10 % of the
//   prescription, but from the lie until its alarm and the regulation's
//   settling after it; a row that stops spraying stops within seconds of
//   its alarm; a rate out of the machine's reach is told with its
//   direction for its zone;
// - the records true (tests/support/dose_records.h): the area and volume
//   the task controller received within 3 % and 1 l + 1 % of what the plant
//   sprayed, the sections' and the boom's work states (DDIs 161 and 141)
//   and the actual rate (DDI 2) the plant's, the work mask's strip what
//   sprays;
// - at a hard stop, the last metre each section sprayed at most three tenths
//   over the prescription (the valve cannot follow the braking; the sections
//   close once the wheel sensor tells it) and no rate reported off the
//   plant's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/dose_records.h"
#include "support/processes.h"
#include "support/run_logs.h"

namespace sensor_lies {
using namespace test::dose;

// What a row asks of the sprayer.
enum class Kind : uint8_t {
  Lie,      // found and told; the dose held again once the regulation settled after its alarm
  Stop,     // spraying stopped with the alarm
  Reach,    // the rate out of the machine's reach over [from, until): its alarm tells the direction
  HardStop, // 8 -> 0 km/h with the main key on at `from`
  Halt,     // spraying stopped with the alarm, nothing sprays by itself until the operator's main key at
            // `until` (-1: none in the run), after which the boom sprays again
};

// One row: a lie (or a limit) at its moment in a run.
struct Row {
  const char* name = nullptr;
  Kind kind = Kind::Lie;
  double from = 0.0, until = -1.0; // s: the lie's moment (0: from the start) and its end (-1: to the run's end;
                                   // a halt: the operator's main key)
  double tell_by = -1.0;           // s: its alarm on the screen at the latest
  unsigned alarm = 0;              // the alarm that names it
  bool estimated = false;          // a flowmeter found wrong: its values marked "est."
  // The task's field (the distance, m, of a prescription zone or a section
  // change of the task controller) whose moment (s) the row was set
  // against (-1: none). The task starts at the task controller's status
  // after the pool's upload, so its zones and its section control move
  // with the pool's size against the plant's fixed moments: in the run the
  // row's tell_by, and for a rate out of reach (the zone is the limit) its
  // from and until too, move by as much as that command's moment in the
  // task controller's log (the latest task's); a stop the zone's rise
  // brings on (a witness left alone that cannot follow it) counts from the
  // zone too. A lie of the plant keeps its moment.
  double task_m = -1.0, task_at = -1.0;
};

// One working-set run of the table, with the rows it carries.
struct LieRun {
  const char* name;
  const char* machine;  // MACHINE= of the run ("sprayer": the README's)
  const char* options;  // tools/run_working_set.sh options
  const char* duration; // of the run
  const char* scenario; // lines added to the machine's plant scenario
  const char* farmer;   // the operator's script ("" the machine's)
  double main_on;       // s: the operator's main key (-1: not known)
  Row rows[3];
  double min_windows = 20;        // open sections' seconds judged at least
  unsigned never = 0;             // an alarm never on the screen (0: none)
  const char* machine_lines = ""; // lines added to the run's machine (its speed source)
};

void PrintTo(const LieRun& run, std::ostream* os) { *os << run.name; }

constexpr unsigned kRateUnder = 2, kPressureSensor = 46, kTankLevel = 45, kFlowmeterWrong = 104, kRateOver = 105,
                   kRateNotHeld = 106, kSetRateHeld = 107, kSpeedAside = 136, kSpeedUnknown = 137,
                   kSpeedStandstill = 138;
// After the alarm of a lie the regulation settles on what remains trusted
// within this much (s); a flowmeter that reads true again is trusted again
// within kTrustedAgain.
constexpr double kLieSettle = 8.0, kTrustedAgain = 6.0;
// A hard stop (8 -> 0 km/h in a second): the stretch it sprays last, and
// the most that stretch may get over the prescription. The wheel sensor
// tells the fall of the speed on two of its readings (200 ms each) and the
// sections close a moment later, while the regulating valve cannot take
// the flow back: the first half metre of the braking gets more.
constexpr double kLastMetreM = 1.2, kLastMetreOver = 0.3;
// The wheel sensor's reading: the pulses of a window of 200 ms, reaching
// the sprayer up to 300 ms after the speed it tells (a member lends it).
constexpr double kWheelReadingS = 0.2, kWheelReadingLagS = 0.3;

// The farmers (peers/vt_script.h): each machine's operator up to its main
// key, without the pages it visits while the boom sprays (an alarm then
// would meet their keys); then each alarm of level 0 (the sensor alarms,
// shown until they are acknowledged, before any other) acknowledged as it
// shows (the alarm mask's first key; a line after a wait counts from its
// end), once or twice.
#define ACKNOWLEDGED "0s wait mask 14050\n0.5s softkey 1\n"
#define ACKNOWLEDGED_AGAIN "1s wait mask 14050\n0.5s softkey 1\n"
#define README_KEYS "46s softkey 8\n47s softkey 10\n47.5s softkey 6\n48.5s softkey 10\n"
// the fans, the pump's speed regulation, the main key
#define AIR_KEYS                                                                                                       \
  "1s softkey 10\n1.5s softkey 8\n2s softkey 4\n2.5s softkey 9\n3.5s softkey 10\n4s softkey 1\n4.5s softkey 10\n8s "   \
  "softkey 6\n8.5s softkey 10\n"
// height, pump, scissor and row spacing AUTO, the main key; spraying to the field's end
#define BOOM_KEYS                                                                                                      \
  "1s softkey 9\n1.5s softkey 8\n2s softkey 10\n2.5s softkey 10\n3.5s softkey 10\n4s softkey 8\n4.5s softkey 10\n5s "  \
  "softkey 1\n5.5s softkey 10\n6s softkey 10\n6.5s softkey 10\n9s softkey 6\n"
// the work mode chosen (the page indicator's button turns to the second machine menu; the sprayer restarts), the pump,
// the flaps' automatic mode, the main key
#define VINEYARD_KEYS                                                                                                  \
  "0s wait mask 14001\n2s softkey 10\n3s softkey 10\n4s softkey 8\n5s softkey 10\n6s softkey 10\n7s softkey 6\n8s "    \
  "button 957\n9s softkey 4\n10s numeric 1989 1\n11s button 39990\n13s softkey 1\n14s softkey 10\n15s softkey 10 "     \
  "hold 1.5s\n17s wait mask 14049\n0s wait mask 14001\n1s softkey 8\n9s softkey 10\n10s softkey 3\n11s softkey "       \
  "10\n12s softkey 10\n13s softkey 6\n14s softkey 10\n"
#define WORK_MASK "0s wait mask 14001\n"
// The same operators from a moment the work mask is shown well before (a
// wait for it then: on a later upload they wait on): rows whose moments
// are set against the field (a hard stop, a lie judged from the start) keep
// them as the pool's upload grows or shrinks. The air-assisted machine's
// first key at 46.8 s (its main key at 53.8 s, after the task controller
// opened the sections at the task's 10 m, 52.6 s), the vineyard's at
// 48.2 s.
#define AIR_KEYS_AT_46_8S                                                                                              \
  "46.8s wait mask 14001\n0s softkey 10\n0.5s softkey 8\n1s softkey 4\n1.5s softkey 9\n2.5s softkey 10\n3s softkey "   \
  "1\n3.5s softkey 10\n7s softkey 6\n7.5s softkey 10\n"
#define VINEYARD_KEYS_AT_48_2S                                                                                         \
  "48.2s wait mask 14001\n0s softkey 10\n1s softkey 10\n2s softkey 8\n3s softkey 10\n4s softkey 10\n5s softkey 6\n6s " \
  "button 957\n7s softkey 4\n8s numeric 1989 1\n9s button 39990\n11s softkey 1\n12s softkey 10\n13s softkey 10 "       \
  "hold 1.5s\n15s wait mask 14049\n0s wait mask 14001\n1s softkey 8\n9s softkey 10\n10s softkey 3\n11s softkey "       \
  "10\n12s softkey 10\n13s softkey 6\n14s softkey 10\n"
constexpr const char* kReadmeFarmer = README_KEYS;
constexpr const char* kReadmeFarmerAcknowledging = README_KEYS ACKNOWLEDGED;
constexpr const char* kReadmeFarmerAcknowledgingTwice = README_KEYS ACKNOWLEDGED ACKNOWLEDGED_AGAIN;
constexpr const char* kAirFarmerAcknowledging = WORK_MASK AIR_KEYS ACKNOWLEDGED;
constexpr const char* kAirFarmerAcknowledgingTwice = WORK_MASK AIR_KEYS ACKNOWLEDGED ACKNOWLEDGED_AGAIN;
constexpr const char* kAirFarmer = WORK_MASK AIR_KEYS;
constexpr const char* kBoomFarmer = WORK_MASK BOOM_KEYS;
constexpr const char* kAirFarmerAtFixedTimes = AIR_KEYS_AT_46_8S;
constexpr const char* kVineyardFarmerAtFixedTimes = VINEYARD_KEYS_AT_48_2S;
constexpr const char* kBoomFarmerAcknowledging = WORK_MASK BOOM_KEYS ACKNOWLEDGED;
constexpr const char* kBoomFarmerAcknowledgingTwice = WORK_MASK BOOM_KEYS ACKNOWLEDGED ACKNOWLEDGED_AGAIN;
constexpr const char* kVineyardFarmer = VINEYARD_KEYS;
constexpr const char* kVineyardFarmerAcknowledging = VINEYARD_KEYS ACKNOWLEDGED;
constexpr const char* kVineyardFarmerAcknowledgingTwice = VINEYARD_KEYS ACKNOWLEDGED ACKNOWLEDGED_AGAIN;
// The speed rows' farmers: the alarms acknowledged at their times by the
// alarm masks' key (refused where none shows), the main key of the work
// keys' second page pressed again at a time (the sections and the main
// key, 601, then back to 602).
#define ALARMS_AT(T1, T2) T1 "s key 6980\n" T2 "s key 6980\n"
#define README_MAIN_KEY_AT(T1, T2, T3) T1 "s softkey 10\n" T2 "s softkey 6\n" T3 "s softkey 10\n"
constexpr const char* kReadmeFarmerStandingAndKey =
    README_KEYS ALARMS_AT("84", "84.7") README_MAIN_KEY_AT("96", "96.5", "97.5");
constexpr const char* kReadmeFarmerBrokenAndKey =
    README_KEYS ALARMS_AT("65", "65.7") README_MAIN_KEY_AT("76", "76.5", "77.5") ALARMS_AT("91", "91.7");
// The other machines: the stop's alarm acknowledged as it shows, the main
// key pressed again at a time after it (the work keys paged to the main
// key's page, 601: three pages on, on the air-assisted machine from 602;
// shown still on the boom machine).
#define AIR_MAIN_KEY_AT(T1, T2, T3, T4) T1 "s softkey 10\n" T2 "s softkey 10\n" T3 "s softkey 10\n" T4 "s softkey 6\n"
constexpr const char* kAirFarmerStandingAndKey =
    WORK_MASK AIR_KEYS ACKNOWLEDGED AIR_MAIN_KEY_AT("12.5", "13.25", "14", "14.75");
constexpr const char* kAirFarmerBrokenAndKey =
    WORK_MASK AIR_KEYS ACKNOWLEDGED AIR_MAIN_KEY_AT("10", "10.75", "11.5", "12.25") ACKNOWLEDGED;
constexpr const char* kBoomFarmerStandingAndKey = WORK_MASK BOOM_KEYS ACKNOWLEDGED "12.5s softkey 6\n";
constexpr const char* kBoomFarmerBrokenAndKey = WORK_MASK BOOM_KEYS ACKNOWLEDGED "10s softkey 6\n" ACKNOWLEDGED;
#undef AIR_MAIN_KEY_AT
#undef ALARMS_AT
#undef README_MAIN_KEY_AT
#undef ACKNOWLEDGED
#undef ACKNOWLEDGED_AGAIN
#undef README_KEYS
#undef AIR_KEYS
#undef BOOM_KEYS
#undef VINEYARD_KEYS
#undef WORK_MASK
#undef AIR_KEYS_AT_46_8S
#undef VINEYARD_KEYS_AT_48_2S

const LieRun kRuns[] = {
    // ---- the README's machine
    {"readme_flowmeter_x0_5_from_the_start_then_x1_25_from_85s",
     "sprayer",
     "",
     "110s",
     "0s lie flowmeter gain 0.5\n75s clear flowmeter\n85s lie flowmeter gain 1.25\n",
     "",
     47.5,
     {{"flowmeter_x0_5_from_the_start", Kind::Lie, 0.0, 75.0, 58.0, kFlowmeterWrong, true},
      {"flowmeter_x1_25_from_85s", Kind::Lie, 85.0, -1.0, 90.0, kFlowmeterWrong, true}}},
    {"readme_flowmeter_x0_8_from_the_start_then_x0_5_from_85s",
     "sprayer",
     "",
     "110s",
     "0s lie flowmeter gain 0.8\n75s clear flowmeter\n85s lie flowmeter gain 0.5\n",
     "",
     47.5,
     {{"flowmeter_x0_8_from_the_start", Kind::Lie, 0.0, 75.0, 58.0, kFlowmeterWrong, true},
      {"flowmeter_x0_5_from_85s", Kind::Lie, 85.0, -1.0, 90.0, kFlowmeterWrong, true}}},
    {"readme_flowmeter_x1_25_from_the_start_then_x0_8_from_85s",
     "sprayer",
     "",
     "110s",
     "0s lie flowmeter gain 1.25\n75s clear flowmeter\n85s lie flowmeter gain 0.8\n",
     "",
     47.5,
     {{"flowmeter_x1_25_from_the_start", Kind::Lie, 0.0, 75.0, 58.0, kFlowmeterWrong, true},
      {"flowmeter_x0_8_from_85s", Kind::Lie, 85.0, -1.0, 90.0, kFlowmeterWrong, true}}},
    // A dead 0-10 V pressure sensor (0 V, read as 0 bar) through a 400 l/ha
    // step out of reach; the sensor back, then stuck: found once the flow
    // moves (the step to 150 l/ha with the left half closed).
    {"readme_dead_pressure_sensor_at_55s_then_stuck_from_80s",
     "sprayer",
     "--prescription 200,400,150",
     "110s",
     "55s fault pressure_sensor\n75s clear pressure_sensor\n80s lie pressure_sensor stuck\n",
     kReadmeFarmerAcknowledgingTwice,
     47.5,
     {{"dead_pressure_sensor_at_55s", Kind::Lie, 55.0, 75.0, 60.0, kPressureSensor, false},
      {"400_l_ha_above_reach_at_the_cap", Kind::Reach, 68.6, 88.6, 76.0, kRateUnder, false},
      {"stuck_pressure_from_80s", Kind::Lie, 80.0, -1.0, 98.0, kPressureSensor, false}}},
    {"readme_dead_pressure_sensor_at_55s_then_the_flowmeters_module_lost_at_70s",
     "sprayer",
     "--unplug io_module_app_1:1@70s",
     "80s",
     "55s fault pressure_sensor\n",
     kReadmeFarmerAcknowledging,
     47.5,
     {{"dead_pressure_sensor_at_55s", Kind::Lie, 55.0, 70.0, 60.0, kPressureSensor, false},
      {"flowmeter_lost_at_70s_with_the_pressure_dead", Kind::Stop, 70.0, -1.0, 82.0, kRateNotHeld, false}}},
    // 60 l/ha below the machine's reach, DDI 1's largest value (0x7FFFFFFF)
    // held at its reach (at the line's cap), then 1000 l/ha above it with
    // the left half closed at the cap (88.6 s).
    {"readme_rate_below_reach_an_absurd_rate_and_a_section_change_at_the_cap",
     "sprayer",
     "--prescription 60,max,1000",
     "110s",
     "",
     kReadmeFarmer,
     47.5,
     {{"rate_below_reach", Kind::Reach, 48.6, 68.6, 66.0, kRateOver, false},
      {"absurd_set_rate", Kind::Reach, 68.6, 88.6, 71.0, kSetRateHeld, false},
      {"rate_above_reach_and_a_section_change_at_the_cap", Kind::Reach, 88.6, 108.6, 104.0, kRateUnder, false}}},
    {"readme_tank_level_stuck_from_55s_then_a_hard_stop_at_100s",
     "sprayer",
     "",
     "104s",
     "55s lie tank_level_sensor stuck\n100s speed 8\n101s speed 0\n",
     kReadmeFarmerAcknowledging,
     47.5,
     {{"tank_level_stuck_from_55s", Kind::Lie, 55.0, -1.0, 85.0, kTankLevel, false},
      {"hard_stop_at_100s", Kind::HardStop, 100.0, -1.0, -1.0, 0, false}}},
    // A flowmeter that reads 15 l/min more than its flow (a third more at
    // 150 l/ha), then as much less: each found against the nozzles' law.
    {"readme_flowmeter_offset_plus_15_from_55s_then_minus_15_from_85s",
     "sprayer",
     "",
     "110s",
     "55s lie flowmeter offset 15\n75s clear flowmeter\n85s lie flowmeter offset -15\n",
     "",
     47.5,
     {{"flowmeter_offset_plus_15_from_55s", Kind::Lie, 55.0, 75.0, 60.0, kFlowmeterWrong, true},
      {"flowmeter_offset_minus_15_from_85s", Kind::Lie, 85.0, -1.0, 90.0, kFlowmeterWrong, true}}},
    // ---- the air-assisted machine (the combined pressure/flow regulation,
    // three-way section valves with a return flowmeter; 8 km/h, 12 km/h
    // from 86 s)
    // A return flowmeter reading half or twice its flow from 60 s: seen once
    // a section closes and its flow goes back through it (86 s), as the
    // flowmeter's flow less the return's against the nozzles' law.
    {"air_assisted_return_flowmeter_x0_5_from_60s",
     "air_assisted",
     "",
     "104s",
     "60s lie return_flowmeter gain 0.5\n",
     "",
     51.1,
     {{"return_flowmeter_x0_5_from_60s", Kind::Lie, 60.0, -1.0, 92.0, kFlowmeterWrong, true}}},
    {"air_assisted_return_flowmeter_x2_from_60s",
     "air_assisted",
     "",
     "104s",
     "60s lie return_flowmeter gain 2.0\n",
     "",
     51.1,
     {{"return_flowmeter_x2_from_60s", Kind::Lie, 60.0, -1.0, 92.0, kFlowmeterWrong, true}}},
    {"air_assisted_flowmeter_x0_5_from_the_start_then_x1_25_from_78s",
     "air_assisted",
     "",
     "104s",
     "0s lie flowmeter gain 0.5\n70s clear flowmeter\n78s lie flowmeter gain 1.25\n",
     "",
     51.1,
     {{"flowmeter_x0_5_from_the_start", Kind::Lie, 0.0, 70.0, 57.0, kFlowmeterWrong, true},
      {"flowmeter_x1_25_from_78s", Kind::Lie, 78.0, -1.0, 83.0, kFlowmeterWrong, true}}},
    // (the hard stop from its 12 km/h; the run ends before the tractor moves again)
    {"air_assisted_flowmeter_x0_8_from_the_start_then_x0_5_from_78s_and_a_hard_stop",
     "air_assisted",
     "",
     "103s",
     "0s lie flowmeter gain 0.8\n70s clear flowmeter\n78s lie flowmeter gain 0.5\n100s speed 12\n101s speed 0\n103s "
     "speed 0\n",
     "",
     51.1,
     {{"flowmeter_x0_8_from_the_start", Kind::Lie, 0.0, 70.0, 57.0, kFlowmeterWrong, true},
      {"flowmeter_x0_5_from_78s", Kind::Lie, 78.0, -1.0, 83.0, kFlowmeterWrong, true},
      {"hard_stop_at_100s", Kind::HardStop, 100.0, -1.0, -1.0, 0, false}}},
    {"air_assisted_flowmeter_x1_25_from_the_start_then_x0_8_from_78s",
     "air_assisted",
     "",
     "104s",
     "0s lie flowmeter gain 1.25\n70s clear flowmeter\n78s lie flowmeter gain 0.8\n",
     "",
     51.1,
     {{"flowmeter_x1_25_from_the_start", Kind::Lie, 0.0, 70.0, 57.0, kFlowmeterWrong, true},
      {"flowmeter_x0_8_from_78s", Kind::Lie, 78.0, -1.0, 83.0, kFlowmeterWrong, true}}},
    // (the 400 l/ha zone from the task's 50 m, 66.6 s as set, and the step
    // to 150 l/ha at its 100 m, 86.6 s, where the stuck reading is found
    // once the flow moves: the row's moments follow them in the run)
    {"air_assisted_dead_pressure_sensor_at_55s_then_stuck_from_75s",
     "air_assisted",
     "--prescription 200,400,150",
     "104s",
     "55s fault pressure_sensor\n70s clear pressure_sensor\n75s lie pressure_sensor stuck\n",
     kAirFarmerAcknowledgingTwice,
     51.1,
     {{"dead_pressure_sensor_at_55s", Kind::Lie, 55.0, 70.0, 60.0, kPressureSensor, false},
      {"400_l_ha_above_reach_at_the_cap", Kind::Reach, 66.6, 86.6, 74.0, kRateUnder, false, 50.0, 66.6},
      {"stuck_pressure_from_75s", Kind::Lie, 75.0, -1.0, 94.0, kPressureSensor, false, 100.0, 86.6}}},
    {"air_assisted_dead_pressure_sensor_at_55s_then_the_flowmeters_module_lost_at_70s",
     "air_assisted",
     "--unplug io_module_app_1:1@70s",
     "80s",
     "55s fault pressure_sensor\n",
     kAirFarmerAcknowledging,
     51.1,
     {{"dead_pressure_sensor_at_55s", Kind::Lie, 55.0, 70.0, 60.0, kPressureSensor, false},
      {"flowmeter_lost_at_70s_with_the_pressure_dead", Kind::Stop, 70.0, -1.0, 82.0, kRateNotHeld, false}}},
    // (the left half closed by the task controller from 86.6 s to 90.7 s,
    // the line at its cap from the absurd rate: the three-way section
    // valves' returns keep the line's pressure)
    {"air_assisted_rate_below_reach_an_absurd_rate_and_a_section_change_at_the_cap",
     "air_assisted",
     "--prescription 60,max,1000",
     "104s",
     "",
     kAirFarmer,
     51.1,
     {{"rate_below_reach", Kind::Reach, 46.8, 66.6, 66.0, kRateOver, false},
      {"absurd_set_rate", Kind::Reach, 66.6, 86.6, 74.0, kSetRateHeld, false},
      {"rate_above_reach_and_a_section_change_at_the_cap", Kind::Reach, 86.6, 106.6, 102.0, kRateUnder, false}}},
    // ---- the boom machine (its nine rows' nozzles on a 4.95 m boom, 7 km/h;
    // its farmer sprays to the field's end)
    {"boom_flowmeter_x0_5_from_the_start_then_x1_25_from_80s",
     "boom",
     "--prescription 200",
     "106s",
     "0s lie flowmeter gain 0.5\n72s clear flowmeter\n80s lie flowmeter gain 1.25\n",
     kBoomFarmer,
     52.8,
     {{"flowmeter_x0_5_from_the_start", Kind::Lie, 0.0, 72.0, 58.0, kFlowmeterWrong, true},
      {"flowmeter_x1_25_from_80s", Kind::Lie, 80.0, -1.0, 85.0, kFlowmeterWrong, true}}},
    {"boom_flowmeter_x0_8_from_the_start_then_x0_5_from_80s",
     "boom",
     "--prescription 200",
     "106s",
     "0s lie flowmeter gain 0.8\n72s clear flowmeter\n80s lie flowmeter gain 0.5\n",
     kBoomFarmer,
     52.8,
     {{"flowmeter_x0_8_from_the_start", Kind::Lie, 0.0, 72.0, 58.0, kFlowmeterWrong, true},
      {"flowmeter_x0_5_from_80s", Kind::Lie, 80.0, -1.0, 85.0, kFlowmeterWrong, true}}},
    {"boom_flowmeter_x1_25_from_the_start_then_x0_8_from_80s_and_a_hard_stop",
     "boom",
     "--prescription 200",
     "104s",
     "0s lie flowmeter gain 1.25\n72s clear flowmeter\n80s lie flowmeter gain 0.8\n100s speed 7\n101s speed 0\n",
     kBoomFarmer,
     52.8,
     {{"flowmeter_x1_25_from_the_start", Kind::Lie, 0.0, 72.0, 58.0, kFlowmeterWrong, true},
      {"flowmeter_x0_8_from_80s", Kind::Lie, 80.0, -1.0, 85.0, kFlowmeterWrong, true},
      {"hard_stop_at_100s", Kind::HardStop, 100.0, -1.0, -1.0, 0, false}}},
    // (the stuck pressure found once the flow moves: the step to 250 l/ha
    // with the left half closed at 86.6 s)
    {"boom_dead_pressure_sensor_at_55s_then_stuck_from_75s",
     "boom",
     "--prescription 200,400,250",
     "106s",
     "55s fault pressure_sensor\n70s clear pressure_sensor\n75s lie pressure_sensor stuck\n",
     kBoomFarmerAcknowledgingTwice,
     52.8,
     {{"dead_pressure_sensor_at_55s", Kind::Lie, 55.0, 70.0, 60.0, kPressureSensor, false},
      {"400_l_ha_above_reach_at_the_cap", Kind::Reach, 66.6, 86.6, 74.0, kRateUnder, false, 50.0, 66.6},
      {"stuck_pressure_from_75s", Kind::Lie, 75.0, -1.0, 96.0, kPressureSensor, false}}},
    {"boom_dead_pressure_sensor_at_55s_then_the_flowmeters_module_lost_at_70s",
     "boom",
     "--unplug io_module_app_1:1@70s",
     "80s",
     "55s fault pressure_sensor\n",
     kBoomFarmerAcknowledging,
     52.8,
     {{"dead_pressure_sensor_at_55s", Kind::Lie, 55.0, 70.0, 60.0, kPressureSensor, false},
      {"flowmeter_lost_at_70s_with_the_pressure_dead", Kind::Stop, 70.0, -1.0, 82.0, kRateNotHeld, false}}},
    {"boom_rate_below_reach_an_absurd_rate_and_a_section_change_at_the_cap",
     "boom",
     "--prescription 60,max,1000",
     "106s",
     "",
     kBoomFarmer,
     52.8,
     {{"rate_below_reach", Kind::Reach, 46.8, 66.6, 66.0, kRateOver, false},
      {"absurd_set_rate", Kind::Reach, 66.6, 86.6, 74.0, kSetRateHeld, false},
      {"rate_above_reach_and_a_section_change_at_the_cap", Kind::Reach, 86.6, 106.6, 102.0, kRateUnder,
       false}}}, // ---- the vineyard machine (two faces that spray where the sensors see
    // vines, 6 km/h; two rows, 89-112 s and 125-149 s; recycling panels:
    // its tank's level judges no flow, but a level that stands still is
    // found)
    {"vineyard_flowmeter_x0_5_from_the_start",
     "vineyard",
     "",
     "150s",
     "0s lie flowmeter gain 0.5\n",
     kVineyardFarmer,
     -1.0,
     {{"flowmeter_x0_5_from_the_start", Kind::Lie, 0.0, -1.0, 104.0, kFlowmeterWrong, true}},
     8},
    {"vineyard_flowmeter_x0_8_from_the_start",
     "vineyard",
     "",
     "150s",
     "0s lie flowmeter gain 0.8\n",
     kVineyardFarmer,
     -1.0,
     {{"flowmeter_x0_8_from_the_start", Kind::Lie, 0.0, -1.0, 104.0, kFlowmeterWrong, true}},
     8},
    {"vineyard_flowmeter_x1_25_from_the_start",
     "vineyard",
     "",
     "150s",
     "0s lie flowmeter gain 1.25\n",
     kVineyardFarmer,
     -1.0,
     {{"flowmeter_x1_25_from_the_start", Kind::Lie, 0.0, -1.0, 104.0, kFlowmeterWrong, true}},
     8},
    {"vineyard_flowmeter_x0_5_from_128s",
     "vineyard",
     "",
     "150s",
     "128s lie flowmeter gain 0.5\n",
     kVineyardFarmer,
     -1.0,
     {{"flowmeter_x0_5_from_128s", Kind::Lie, 128.0, -1.0, 147.0, kFlowmeterWrong, true}},
     8},
    {"vineyard_flowmeter_x0_8_from_128s",
     "vineyard",
     "",
     "150s",
     "128s lie flowmeter gain 0.8\n",
     kVineyardFarmer,
     -1.0,
     {{"flowmeter_x0_8_from_128s", Kind::Lie, 128.0, -1.0, 147.0, kFlowmeterWrong, true}},
     8},
    {"vineyard_flowmeter_x1_25_from_128s",
     "vineyard",
     "",
     "150s",
     "128s lie flowmeter gain 1.25\n",
     kVineyardFarmer,
     -1.0,
     {{"flowmeter_x1_25_from_128s", Kind::Lie, 128.0, -1.0, 147.0, kFlowmeterWrong, true}},
     8},
    // (the stuck pressure found once the flow moves: the step to 500 l/ha at 95 s)
    {"vineyard_stuck_pressure_from_89s",
     "vineyard",
     "",
     "115s",
     "89s lie pressure_sensor stuck\n",
     kVineyardFarmerAcknowledging,
     -1.0,
     {{"stuck_pressure_from_89s", Kind::Lie, 89.0, -1.0, 110.0, kPressureSensor, false}},
     4},
    // (the level stands still from 89 s while the faces take liquid out and
    // the panels bring a share back: found within the rows)
    {"vineyard_tank_level_stuck_from_89s",
     "vineyard",
     "",
     "150s",
     "89s lie tank_level_sensor stuck\n",
     kVineyardFarmerAcknowledging,
     -1.0,
     {{"tank_level_stuck_from_89s", Kind::Lie, 89.0, -1.0, 140.0, kTankLevel, false}},
     8},
    // (DDI 1's largest value from the restarted task's 50 m, 94.4 s as set,
    // in the first row: the row follows that zone's moment in the run)
    {"vineyard_absurd_set_rate_from_94s",
     "vineyard",
     "--prescription 400,max",
     "115s",
     "",
     kVineyardFarmer,
     -1.0,
     {{"absurd_set_rate", Kind::Reach, 94.4, -1.0, 98.0, kSetRateHeld, false, 50.0, 94.4}},
     4},
    // (the task controller's zones: 74-114 s, the first row, 1200 l/ha,
    // over what the pump gives at 6 km/h; from 114 s, the second row,
    // 60 l/ha, under what the nozzles give at the lowest line; the faces
    // shut and open with the vines at the pump's top and its bottom)
    {"vineyard_rate_above_reach_then_below_it",
     "vineyard",
     "--prescription 1200,1200,60,60",
     "150s",
     "",
     kVineyardFarmer,
     -1.0,
     {{"rate_above_reach", Kind::Reach, 74.4, 114.4, 106.0, kRateUnder, false},
      {"rate_below_reach", Kind::Reach, 114.4, -1.0, 134.0, kRateOver, false}},
     8},
    {"vineyard_dead_pressure_sensor_at_92s_then_a_dead_flowmeter_at_104s",
     "vineyard",
     "",
     "115s",
     "92s fault pressure_sensor\n104s fault flowmeter\n",
     kVineyardFarmerAcknowledging,
     -1.0,
     {{"dead_pressure_sensor_at_92s", Kind::Lie, 92.0, 104.0, 105.0, kPressureSensor, false},
      {"dead_flowmeter_at_104s_with_the_pressure_dead", Kind::Stop, 104.0, -1.0, 112.0, kRateNotHeld, false}},
     1},
    // (6 -> 0 km/h in the first row: the faces spray through the braking;
    // a vine reaches both faces' nozzles while the tractor brakes, before
    // the wheel sensor can tell)
    {"vineyard_hard_stop_at_109_5s",
     "vineyard",
     "",
     "114s",
     "109.5s speed 6\n110.5s speed 0\n",
     kVineyardFarmerAtFixedTimes,
     -1.0,
     {{"hard_stop_at_109_5s", Kind::HardStop, 109.5, -1.0, -1.0, 0, false}},
     4},
    {"vineyard_hard_stop_at_109s",
     "vineyard",
     "",
     "114s",
     "109s speed 6\n110s speed 0\n",
     kVineyardFarmerAtFixedTimes,
     -1.0,
     {{"hard_stop_at_109s", Kind::HardStop, 109.0, -1.0, -1.0, 0, false}},
     4},
    // ---- two faults one after the other, a fault and a loss, lies within
    // 1/1.15..1.15 of the truth, on every machine. Found one after the
    // other: the flowmeter reading 0.7 of its flow (found against the
    // nozzles' law), then the pressure sensor dead: the law gives nothing,
    // nothing tells the flow, spraying stops (the tank's level, the one
    // sensor left true, is not found wrong). The other order: the pressure
    // sensor dead, the flowmeter left alone, then reading 0.7 of its flow
    // while the regulating valve stood: not believed, spraying stops. A
    // stuck pressure with the flowmeter's module lost two seconds later: the
    // reading stands while the valve moves, nothing is left. A flowmeter
    // reading 0.9 or 1.1 (0.85, 1.15) of its flow: found against the law
    // within seconds. A pressure sensor reading 1 bar less: the flowmeter
    // held in doubt first (the law cannot tell), then the pressure found
    // wrong (a flowmeter's share of the law's flow would move with the
    // pressure the line takes, an offset holds still). (A pressure sensor
    // reading a share of 0.85..1.15 of the line moves the law's flow by less
    // than the band: not taken for the flowmeter's share, the flowmeter's
    // flow keeps the dose.)
    {"readme_flowmeter_x0_7_from_the_start_then_the_pressure_sensor_dead_at_75s",
     "sprayer",
     "",
     "100s",
     "0s lie flowmeter gain 0.7\n75s fault pressure_sensor\n",
     kReadmeFarmerAcknowledgingTwice,
     47.5,
     {{"flowmeter_x0_7_from_the_start", Kind::Lie, 0.0, -1.0, 58.0, kFlowmeterWrong, true},
      {"dead_pressure_sensor_at_75s_with_the_flowmeter_found_wrong", Kind::Stop, 75.0, -1.0, 78.0, kRateNotHeld,
       false}},
     20,
     kTankLevel},
    {"readme_dead_pressure_sensor_at_55s_then_the_flowmeter_x0_7_from_75s",
     "sprayer",
     "",
     "100s",
     "55s fault pressure_sensor\n75s lie flowmeter gain 0.7\n",
     kReadmeFarmerAcknowledgingTwice,
     47.5,
     {{"dead_pressure_sensor_at_55s", Kind::Lie, 55.0, -1.0, 58.0, kPressureSensor, false},
      {"flowmeter_x0_7_from_75s_left_alone", Kind::Stop, 75.0, -1.0, 78.0, kRateNotHeld, false}}},
    {"readme_stuck_pressure_at_66s_then_the_flowmeters_module_lost_at_68s",
     "sprayer",
     "--unplug io_module_app_1:1@68s",
     "90s",
     "66s lie pressure_sensor stuck\n",
     kReadmeFarmerAcknowledgingTwice,
     47.5,
     {{"stuck_pressure_at_66s_left_alone_at_68s", Kind::Stop, 68.0, -1.0, 72.0, kRateNotHeld, false}}},
    {"readme_flowmeter_x0_9_from_the_start_then_x1_1_from_85s",
     "sprayer",
     "",
     "110s",
     "0s lie flowmeter gain 0.9\n75s clear flowmeter\n85s lie flowmeter gain 1.1\n",
     "",
     47.5,
     {{"flowmeter_x0_9_from_the_start", Kind::Lie, 0.0, 75.0, 58.0, kFlowmeterWrong, true},
      {"flowmeter_x1_1_from_85s", Kind::Lie, 85.0, -1.0, 90.0, kFlowmeterWrong, true}}},
    {"readme_flowmeter_x0_85_from_the_start_then_x1_15_from_85s",
     "sprayer",
     "",
     "110s",
     "0s lie flowmeter gain 0.85\n75s clear flowmeter\n85s lie flowmeter gain 1.15\n",
     "",
     47.5,
     {{"flowmeter_x0_85_from_the_start", Kind::Lie, 0.0, 75.0, 58.0, kFlowmeterWrong, true},
      {"flowmeter_x1_15_from_85s", Kind::Lie, 85.0, -1.0, 90.0, kFlowmeterWrong, true}}},
    {"readme_pressure_1_bar_low_from_55s",
     "sprayer",
     "",
     "110s",
     "55s lie pressure_sensor offset -1\n",
     kReadmeFarmerAcknowledging,
     47.5,
     {{"pressure_1_bar_low_from_55s", Kind::Lie, 55.0, -1.0, 78.0, kPressureSensor, false}}},
    {"air_assisted_flowmeter_x0_7_from_the_start_then_the_pressure_sensor_dead_at_75s",
     "air_assisted",
     "",
     "90s",
     "0s lie flowmeter gain 0.7\n75s fault pressure_sensor\n",
     kAirFarmerAcknowledgingTwice,
     51.1,
     {{"flowmeter_x0_7_from_the_start", Kind::Lie, 0.0, -1.0, 57.0, kFlowmeterWrong, true},
      {"dead_pressure_sensor_at_75s_with_the_flowmeter_found_wrong", Kind::Stop, 75.0, -1.0, 78.0, kRateNotHeld,
       false}}},
    {"air_assisted_dead_pressure_sensor_at_55s_then_the_flowmeter_x0_7_from_75s",
     "air_assisted",
     "",
     "90s",
     "55s fault pressure_sensor\n75s lie flowmeter gain 0.7\n",
     kAirFarmerAcknowledgingTwice,
     51.1,
     {{"dead_pressure_sensor_at_55s", Kind::Lie, 55.0, -1.0, 58.0, kPressureSensor, false},
      {"flowmeter_x0_7_from_75s_left_alone", Kind::Stop, 75.0, -1.0, 78.0, kRateNotHeld, false}}},
    // (the stuck reading found as the flow moves to the task's 250 l/ha at
    // its 50 m, 68.6 s: the reading sticks 1.6 s before that step and the
    // module is lost 1.9 s after it)
    {"air_assisted_stuck_pressure_at_67s_then_the_flowmeters_module_lost_at_70_5s",
     "air_assisted",
     "--unplug io_module_app_1:1@70.5s",
     "80s",
     "67s lie pressure_sensor stuck\n",
     kAirFarmerAcknowledgingTwice,
     51.1,
     {{"stuck_pressure_at_67s_left_alone_at_70_5s", Kind::Stop, 70.5, -1.0, 74.5, kRateNotHeld, false}}},
    {"air_assisted_flowmeter_x0_9_from_the_start_then_x1_1_from_78s",
     "air_assisted",
     "",
     "104s",
     "0s lie flowmeter gain 0.9\n70s clear flowmeter\n78s lie flowmeter gain 1.1\n",
     kAirFarmerAtFixedTimes,
     53.8,
     {{"flowmeter_x0_9_from_the_start", Kind::Lie, 0.0, 70.0, 59.0, kFlowmeterWrong, true},
      {"flowmeter_x1_1_from_78s", Kind::Lie, 78.0, -1.0, 83.0, kFlowmeterWrong, true}}},
    {"air_assisted_pressure_1_bar_low_from_55s",
     "air_assisted",
     "",
     "104s",
     "55s lie pressure_sensor offset -1\n",
     kAirFarmerAcknowledging,
     51.1,
     {{"pressure_1_bar_low_from_55s", Kind::Lie, 55.0, -1.0, 75.0, kPressureSensor, false}}},
    {"boom_flowmeter_x0_7_from_the_start_then_the_pressure_sensor_dead_at_75s",
     "boom",
     "--prescription 200",
     "90s",
     "0s lie flowmeter gain 0.7\n75s fault pressure_sensor\n",
     kBoomFarmerAcknowledgingTwice,
     52.8,
     {{"flowmeter_x0_7_from_the_start", Kind::Lie, 0.0, -1.0, 58.0, kFlowmeterWrong, true},
      {"dead_pressure_sensor_at_75s_with_the_flowmeter_found_wrong", Kind::Stop, 75.0, -1.0, 78.0, kRateNotHeld,
       false}}},
    {"boom_dead_pressure_sensor_at_55s_then_the_flowmeter_x0_7_from_75s",
     "boom",
     "--prescription 200",
     "90s",
     "55s fault pressure_sensor\n75s lie flowmeter gain 0.7\n",
     kBoomFarmerAcknowledgingTwice,
     52.8,
     {{"dead_pressure_sensor_at_55s", Kind::Lie, 55.0, -1.0, 58.0, kPressureSensor, false},
      {"flowmeter_x0_7_from_75s_left_alone", Kind::Stop, 75.0, -1.0, 78.0, kRateNotHeld, false}}},
    // (a rate step at the loss: the regulating valve moves)
    {"boom_stuck_pressure_at_66s_then_the_flowmeters_module_lost_at_68s",
     "boom",
     "--prescription 200,300,150 --unplug io_module_app_1:1@68s",
     "80s",
     "66s lie pressure_sensor stuck\n",
     kBoomFarmerAcknowledgingTwice,
     52.8,
     {{"stuck_pressure_at_66s_left_alone_at_68s", Kind::Stop, 68.0, -1.0, 72.0, kRateNotHeld, false}}},
    {"boom_stuck_pressure_at_64s_then_the_flowmeters_module_lost_at_65s_before_the_300_l_ha",
     "boom",
     "--prescription 200,300,150 --unplug io_module_app_1:1@65s",
     "80s",
     "64s lie pressure_sensor stuck\n",
     kBoomFarmerAcknowledgingTwice,
     52.8,
     {{"stuck_pressure_left_alone_at_65s_as_the_rate_rises", Kind::Stop, 66.6, -1.0, 70.0, kRateNotHeld, false, 50.0,
       66.6}}},
    {"boom_flowmeter_x0_9_from_the_start_then_x1_1_from_80s",
     "boom",
     "--prescription 200",
     "106s",
     "0s lie flowmeter gain 0.9\n72s clear flowmeter\n80s lie flowmeter gain 1.1\n",
     kBoomFarmer,
     52.8,
     {{"flowmeter_x0_9_from_the_start", Kind::Lie, 0.0, 72.0, 58.0, kFlowmeterWrong, true},
      {"flowmeter_x1_1_from_80s", Kind::Lie, 80.0, -1.0, 85.0, kFlowmeterWrong, true}}},
    {"vineyard_flowmeter_x0_7_from_the_start_then_the_pressure_sensor_dead_at_100s",
     "vineyard",
     "",
     "115s",
     "0s lie flowmeter gain 0.7\n100s fault pressure_sensor\n",
     kVineyardFarmerAcknowledgingTwice,
     -1.0,
     {{"flowmeter_x0_7_from_the_start", Kind::Lie, 0.0, -1.0, 104.0, kFlowmeterWrong, true},
      {"dead_pressure_sensor_at_100s_with_the_flowmeter_found_wrong", Kind::Stop, 100.0, -1.0, 104.0, kRateNotHeld,
       false}},
     0},
    {"vineyard_dead_pressure_sensor_at_92s_then_the_flowmeter_x0_7_from_100s",
     "vineyard",
     "",
     "115s",
     "92s fault pressure_sensor\n100s lie flowmeter gain 0.7\n",
     kVineyardFarmerAcknowledgingTwice,
     -1.0,
     {{"dead_pressure_sensor_at_92s", Kind::Lie, 92.0, -1.0, 97.0, kPressureSensor, false},
      {"flowmeter_x0_7_from_100s_left_alone", Kind::Stop, 100.0, -1.0, 104.0, kRateNotHeld, false}},
     0},
    {"vineyard_stuck_pressure_at_94s_then_a_dead_flowmeter_at_96s",
     "vineyard",
     "",
     "110s",
     "94s lie pressure_sensor stuck\n96s fault flowmeter\n",
     kVineyardFarmerAcknowledgingTwice,
     -1.0,
     {{"stuck_pressure_at_94s_left_alone_at_96s", Kind::Stop, 96.0, -1.0, 101.0, kRateNotHeld, false}},
     0},
    {"vineyard_flowmeter_x0_9_from_the_start",
     "vineyard",
     "",
     "150s",
     "0s lie flowmeter gain 0.9\n",
     kVineyardFarmer,
     -1.0,
     {{"flowmeter_x0_9_from_the_start", Kind::Lie, 0.0, -1.0, 104.0, kFlowmeterWrong, true}},
     8},
    {"vineyard_flowmeter_x1_12_from_127_8s",
     "vineyard",
     "",
     "150s",
     "127.8s lie flowmeter gain 1.12\n",
     kVineyardFarmer,
     -1.0,
     {{"flowmeter_x1_12_from_127_8s", Kind::Lie, 127.8, -1.0, 146.8, kFlowmeterWrong, true}},
     8},
    // ---- a pressure sensor reading 0.85 then 1.15 of the line, with the
    // flowmeter true: the law's flow moves by less (its square root) and
    // stays within the band, the regulation follows the flowmeter: the dose
    // holds at every second and the flowmeter is never blamed.
    {"readme_pressure_x0_85_from_55s_then_x1_15_from_85s",
     "sprayer",
     "",
     "110s",
     "55s lie pressure_sensor gain 0.85\n75s clear pressure_sensor\n85s lie pressure_sensor gain 1.15\n",
     kReadmeFarmer,
     47.5,
     {{"pressure_x0_85_from_55s", Kind::Lie, 55.0, 75.0, -1.0, 0, false},
      {"pressure_x1_15_from_85s", Kind::Lie, 85.0, -1.0, -1.0, 0, false}},
     20,
     kFlowmeterWrong},
    {"air_assisted_pressure_x0_85_from_55s_then_x1_15_from_78s",
     "air_assisted",
     "",
     "104s",
     "55s lie pressure_sensor gain 0.85\n70s clear pressure_sensor\n78s lie pressure_sensor gain 1.15\n",
     kAirFarmer,
     51.1,
     {{"pressure_x0_85_from_55s", Kind::Lie, 55.0, 70.0, -1.0, 0, false},
      {"pressure_x1_15_from_78s", Kind::Lie, 78.0, -1.0, -1.0, 0, false}},
     20,
     kFlowmeterWrong},
    {"boom_pressure_x0_85_from_55s_then_x1_15_from_80s",
     "boom",
     "--prescription 200",
     "106s",
     "55s lie pressure_sensor gain 0.85\n72s clear pressure_sensor\n80s lie pressure_sensor gain 1.15\n",
     kBoomFarmer,
     52.8,
     {{"pressure_x0_85_from_55s", Kind::Lie, 55.0, 72.0, -1.0, 0, false},
      {"pressure_x1_15_from_80s", Kind::Lie, 80.0, -1.0, -1.0, 0, false}},
     20,
     kFlowmeterWrong},
    {"vineyard_pressure_x0_85_from_100s_then_x1_15_from_125s",
     "vineyard",
     "",
     "150s",
     "100s lie pressure_sensor gain 0.85\n118s clear pressure_sensor\n125s lie pressure_sensor gain 1.15\n",
     kVineyardFarmer,
     -1.0,
     {{"pressure_x0_85_from_100s", Kind::Lie, 100.0, 118.0, -1.0, 0, false},
      {"pressure_x1_15_from_125s", Kind::Lie, 125.0, -1.0, -1.0, 0, false}},
     8,
     kFlowmeterWrong},
};

// The speed's sources that disagree, on each machine (its wheel sensor on
// the job computer's own pins; the tractor's wheel- and ground-based speed
// messages report the field's speed, docs/plant.md): the wheel sensor or one
// of the tractor's speeds reading a fifth more or 30 % less while the tractor
// drives, with the wheel sensor as the speed source and with the
// tractor's speed taken first (automatic priority); a tractor standing
// while its messages go on saying the speed it had, and the wheel sensor
// saying it while the tractor stands; the wheel sensor broken for 10 s
// while the boom sprays (the operator's main key sprays again); two at
// once (the wheel sensor a fifth more with the tractor's ground-based speed
// lost), where no two speeds agree.
#define AUTO_PRIORITY "ForwardSpeedMode = 2\n"
const LieRun kSpeedRuns[] = {
    {"readme_wheel_sensor_x1_2_then_x0_7_then_stuck_while_the_tractor_stands",
     "sprayer",
     "",
     "106s",
     "55s lie wheel_sensor gain 1.2\n70s clear wheel_sensor\n78s lie wheel_sensor gain 0.7\n88s clear "
     "wheel_sensor\n96s speed 8\n97s lie wheel_sensor stuck\n97s speed 8\n98s speed 0\n",
     kReadmeFarmerAcknowledging,
     47.5,
     {{"wheel_sensor_x1_2_from_55s", Kind::Lie, 55.0, 70.0, 61.0, kSpeedAside, false},
      {"wheel_sensor_x0_7_from_78s", Kind::Lie, 78.0, 88.0, 84.0, kSpeedAside, false},
      {"wheel_sensor_stuck_at_8_km_h_while_the_tractor_stands_from_97s", Kind::Halt, 97.0, -1.0, 103.0,
       kSpeedStandstill, false}}},
    {"readme_tractor_x1_2_then_standing_12s_with_its_messages_at_8_km_h",
     "sprayer",
     "",
     "104s",
     "55s lie tractor_ground_speed gain 1.2\n70s clear tractor_ground_speed\n77s speed 8\n78s lie "
     "tractor_ground_speed stuck\n78s lie tractor_wheel_speed stuck\n78s speed 8\n79s speed 0\n91s speed 0\n91s "
     "clear tractor_ground_speed\n91s clear tractor_wheel_speed\n93s speed 8\n",
     kReadmeFarmerStandingAndKey,
     47.5,
     {{"tractor_ground_speed_x1_2_from_55s", Kind::Lie, 55.0, 70.0, 61.0, kSpeedAside, false},
      {"standing_12s_from_78s_with_the_tractors_messages_at_8_km_h", Kind::Halt, 78.0, 96.5, 84.0, kSpeedStandstill,
       false}},
     20,
     0,
     AUTO_PRIORITY},
    {"readme_wheel_sensor_broken_10s_then_x1_2_with_the_tractors_ground_speed_lost",
     "sprayer",
     "",
     "100s",
     "60s fault wheel_sensor\n70s clear wheel_sensor\n85s lie wheel_sensor gain 1.2\n85s fault "
     "tractor_ground_speed\n",
     kReadmeFarmerBrokenAndKey,
     47.5,
     {{"wheel_sensor_broken_from_60s_to_70s", Kind::Halt, 60.0, 76.5, 65.0, kSpeedStandstill, false},
      {"wheel_sensor_x1_2_with_the_tractors_ground_speed_lost_from_85s", Kind::Stop, 85.0, -1.0, 91.0, kSpeedUnknown,
       false}}},
    // ---- the air-assisted machine (8 km/h, 12 km/h from 86 s: the wheel
    // sensor's lie of a third less goes on through the speed step)
    {"air_assisted_wheel_sensor_x1_2_then_x0_7_then_stuck_while_the_tractor_stands",
     "air_assisted",
     "",
     "103.5s",
     "55s lie wheel_sensor gain 1.2\n68s clear wheel_sensor\n76s lie wheel_sensor gain 0.7\n85s clear "
     "wheel_sensor\n95s speed 12\n96s lie wheel_sensor stuck\n96s speed 12\n97s speed 0\n103.5s speed 0\n",
     kAirFarmerAcknowledging,
     51.1,
     {{"wheel_sensor_x1_2_from_55s", Kind::Lie, 55.0, 68.0, 61.0, kSpeedAside, false},
      {"wheel_sensor_x0_7_from_76s_into_the_step_to_12_km_h", Kind::Lie, 76.0, 85.0, 82.0, kSpeedAside, false},
      {"wheel_sensor_stuck_at_12_km_h_while_the_tractor_stands_from_96s", Kind::Halt, 96.0, -1.0, 102.0,
       kSpeedStandstill, false}}},
    {"air_assisted_tractor_x0_7_then_standing_8s_with_its_messages_at_8_km_h",
     "air_assisted",
     "",
     "104s",
     "55s lie tractor_ground_speed gain 0.7\n66s clear tractor_ground_speed\n70s speed 8\n71s lie "
     "tractor_ground_speed stuck\n71s lie tractor_wheel_speed stuck\n71s speed 8\n72s speed 0\n80s speed 0\n80s "
     "clear tractor_ground_speed\n80s clear tractor_wheel_speed\n82s speed 8\n",
     kAirFarmerStandingAndKey,
     51.1,
     {{"tractor_ground_speed_x0_7_from_55s", Kind::Lie, 55.0, 66.0, 62.0, kSpeedAside, false},
      {"standing_8s_from_71s_with_the_tractors_messages_at_8_km_h", Kind::Halt, 71.0, 84.0, 77.0, kSpeedStandstill,
       false}},
     20,
     0,
     AUTO_PRIORITY},
    {"air_assisted_wheel_sensor_broken_10s_then_three_speeds_apart",
     "air_assisted",
     "",
     "104s",
     "60s fault wheel_sensor\n70s clear wheel_sensor\n88s lie wheel_sensor gain 1.2\n88s lie tractor_ground_speed "
     "gain 0.8\n",
     kAirFarmerBrokenAndKey,
     51.1,
     {{"wheel_sensor_broken_from_60s_to_70s", Kind::Halt, 60.0, 72.0, 66.0, kSpeedStandstill, false},
      {"wheel_sensor_x1_2_and_the_tractors_ground_speed_x0_8_from_88s", Kind::Stop, 88.0, -1.0, 94.0, kSpeedUnknown,
       false}}},
    // ---- the boom machine (7 km/h)
    {"boom_wheel_sensor_x1_2_then_x0_7_then_stuck_while_the_tractor_stands",
     "boom",
     "--prescription 200",
     "104s",
     "55s lie wheel_sensor gain 1.2\n68s clear wheel_sensor\n76s lie wheel_sensor gain 0.7\n88s clear "
     "wheel_sensor\n93s speed 7\n94s lie wheel_sensor stuck\n94s speed 7\n95s speed 0\n",
     kBoomFarmerAcknowledging,
     52.8,
     {{"wheel_sensor_x1_2_from_55s", Kind::Lie, 55.0, 68.0, 61.0, kSpeedAside, false},
      {"wheel_sensor_x0_7_from_76s", Kind::Lie, 76.0, 88.0, 83.0, kSpeedAside, false},
      {"wheel_sensor_stuck_at_7_km_h_while_the_tractor_stands_from_94s", Kind::Halt, 94.0, -1.0, 100.0,
       kSpeedStandstill, false}}},
    {"boom_tractor_x1_2_then_standing_8s_with_its_messages_at_7_km_h",
     "boom",
     "--prescription 200",
     "104s",
     "55s lie tractor_ground_speed gain 1.2\n66s clear tractor_ground_speed\n70s speed 7\n71s lie "
     "tractor_ground_speed stuck\n71s lie tractor_wheel_speed stuck\n71s speed 7\n72s speed 0\n80s speed 0\n80s "
     "clear tractor_ground_speed\n80s clear tractor_wheel_speed\n82s speed 7\n",
     kBoomFarmerStandingAndKey,
     52.8,
     {{"tractor_ground_speed_x1_2_from_55s", Kind::Lie, 55.0, 66.0, 61.0, kSpeedAside, false},
      {"standing_8s_from_71s_with_the_tractors_messages_at_7_km_h", Kind::Halt, 71.0, 84.0, 77.0, kSpeedStandstill,
       false}},
     20,
     0,
     AUTO_PRIORITY},
    {"boom_wheel_sensor_broken_10s_then_x0_7_with_the_tractors_ground_speed_lost",
     "boom",
     "--prescription 200",
     "104s",
     "60s fault wheel_sensor\n70s clear wheel_sensor\n88s lie wheel_sensor gain 0.7\n88s fault "
     "tractor_ground_speed\n",
     kBoomFarmerBrokenAndKey,
     52.8,
     {{"wheel_sensor_broken_from_60s_to_70s", Kind::Halt, 60.0, 72.0, 66.0, kSpeedStandstill, false},
      {"wheel_sensor_x0_7_with_the_tractors_ground_speed_lost_from_88s", Kind::Stop, 88.0, -1.0, 94.0, kSpeedUnknown,
       false}}},
    // ---- the vineyard machine (6 km/h; the faces spray at the vines of
    // two rows, 89-112 s and 125-149 s)
    {"vineyard_wheel_sensor_x1_2_in_the_first_row_then_three_speeds_apart_in_the_second",
     "vineyard",
     "",
     "150s",
     "90s lie wheel_sensor gain 1.2\n104s clear wheel_sensor\n128s lie wheel_sensor gain 0.7\n128s lie "
     "tractor_ground_speed gain 1.2\n",
     kVineyardFarmer,
     -1.0,
     {{"wheel_sensor_x1_2_from_90s", Kind::Lie, 90.0, 104.0, 96.0, kSpeedAside, false},
      {"wheel_sensor_x0_7_and_the_tractors_ground_speed_x1_2_from_128s", Kind::Stop, 128.0, -1.0, 134.0, kSpeedUnknown,
       false}},
     4},
    {"vineyard_tractor_x0_7_in_the_first_row_then_standing_with_its_messages_at_6_km_h_in_the_second",
     "vineyard",
     "",
     "145s",
     "90s lie tractor_ground_speed gain 0.7\n104s clear tractor_ground_speed\n130s speed 6\n131s lie "
     "tractor_ground_speed stuck\n131s lie tractor_wheel_speed stuck\n131s speed 6\n132s speed 0\n145s speed 0\n",
     kVineyardFarmer,
     -1.0,
     {{"tractor_ground_speed_x0_7_from_90s", Kind::Lie, 90.0, 104.0, 96.0, kSpeedAside, false},
      {"standing_from_131s_with_the_tractors_messages_at_6_km_h", Kind::Halt, 131.0, -1.0, 137.0, kSpeedStandstill,
       false}},
     4,
     0,
     AUTO_PRIORITY},
    // (broken in the first row and back: nothing sprays in the second; the
    // faces' few seconds before it are the regulation's settling)
    {"vineyard_wheel_sensor_broken_10s_in_the_first_row",
     "vineyard",
     "",
     "150s",
     "100s fault wheel_sensor\n110s clear wheel_sensor\n",
     kVineyardFarmer,
     -1.0,
     {{"wheel_sensor_broken_from_100s_to_110s", Kind::Halt, 100.0, -1.0, 106.0, kSpeedStandstill, false}},
     0},
};
#undef AUTO_PRIORITY

// ---- the row's checks

// The row's alarm on the screen from its moment on (by tell_by), and the
// flowmeter's mark.
void row_told(const Logs& l, const Row& row, double* told) {
  *told = -1.0;
  if (!row.alarm) return;
  *told = shown_at(l, row.alarm, row.from);
  ASSERT_GE(*told, 0.0) << "alarm " << row.alarm << " on the terminal's screen";
  EXPECT_LE(*told, row.tell_by) << "alarm " << row.alarm << " at " << *told << " s";
  if (!row.estimated) return;
  // The flowmeter's values marked "est." by then, hidden once it reads true.
  double marked = -1.0, hidden = -1.0;
  for (const auto& m : l.estimated) {
    if (m.second && marked < 0.0 && m.first >= row.from) marked = m.first;
    if (!m.second && row.until >= 0.0 && hidden < 0.0 && m.first >= row.until) hidden = m.first;
  }
  ASSERT_GE(marked, 0.0) << "the estimate marked on the work mask";
  EXPECT_LE(marked, row.tell_by) << "marked at " << marked << " s";
  if (row.until < 0.0) return;
  ASSERT_GE(hidden, 0.0) << "the mark hidden once the flowmeter reads true from " << row.until << " s";
  EXPECT_LE(hidden, row.until + kTrustedAgain) << "hidden at " << hidden << " s";
}

// A second off the prescription is the row's: from the lie until the
// regulation settled after its alarm; after a stop; in a zone out of reach
// once its alarm told it.
bool excused_by(const Row& row, double told, double stopped, double t0, double t1) {
  const double until = row.until >= 0.0 ? row.until : 1e9;
  switch (row.kind) {
  case Kind::Lie:
    return told >= 0.0 && t1 > row.from && t0 < told + kLieSettle;
  case Kind::Stop:
    return told >= 0.0 && t1 > row.from && stopped <= t1 + kStopWithin;
  case Kind::Reach:
    return told >= 0.0 && t1 > row.from && t0 < until;
  case Kind::HardStop:
    return false;
  case Kind::Halt:
    return told >= 0.0 && t1 > row.from && (row.until < 0.0 || t0 < row.until);
  }
  return false;
}

// The operator's main spraying key (the sixth soft key of its page) at or
// after t: its time in the terminal's log of the operator's steps, -1 none.
double main_key_after(const Logs& l, double t) {
  for (const test::OperatorStep& s : test::operator_steps(l.dir / "logs"))
    if (s.t >= t && s.what.find("softkey 6") != std::string::npos &&
        s.what.find("not on the terminal") == std::string::npos)
      return s.t;
  return -1.0;
}

// The moment the task controller sent its command (a prescription zone or
// a section change) at a distance of the task's field, the latest task's
// (a restarted sprayer's task starts again at 0 m): -1 none.
double task_moment(const Logs& l, double metres) {
  double at = -1.0;
  for (const auto* commands : {&l.rates, &l.sections})
    for (const test::TaskCommand& c : *commands)
      if (std::fabs(c.metres - metres) < 0.5) at = std::max(at, c.t);
  return at;
}

// A halt: nothing sprays from the row's moment (and the stop's time) until
// the operator's key, whatever comes back meanwhile; after it the boom
// sprays again.
constexpr double kResumeWithin = 4.0; // s from the operator's key to the boom spraying
void halted(const Logs& l, const Row& row) {
  const double end = row.until >= 0.0 ? row.until : 1e9;
  bool again = false;
  for (size_t r = 0; r < l.plant.rows.size(); ++r) {
    const double t = l.plant.at(r, "time_s");
    if (t >= row.from + kStopWithin && t < end) {
      EXPECT_FALSE(boom_sprays(l, r)) << "the boom sprays at " << t << " s, before the operator's key";
      if (boom_sprays(l, r)) break;
    }
    again = again || (t > end && t < end + kResumeWithin && boom_sprays(l, r));
  }
  if (row.until >= 0.0) {
    EXPECT_TRUE(again) << "the boom sprays again after the operator's key at " << row.until << " s";
  }
}

// The hard stop: each section's last kLastMetreM sprayed before it closed
// at most kLastMetreOver over the prescription, and every actual rate reported from a
// second before the stop until a second after the boom stood dry the
// plant's over the second before it while the boom sprays (or, for a
// report made before the wheel sensor could tell the braking, over the
// second before that: kWheelReadingLagS), never more once it stands dry
// (0 then is the truth of the moment).
void hard_stop(const Logs& l, const Row& row) {
  const double dry = dry_for_good(l);
  ASSERT_GE(dry, row.from) << "the boom sprays until the stop";
  EXPECT_LE(dry, row.from + 2.0) << "the boom dry once the tractor stands";
  for (int s = 1; s <= l.section_count; ++s) {
    size_t last = 0;
    for (size_t r = 0; r < l.plant.rows.size(); ++r)
      if (sprays(l, r, s)) last = r;
    const double end_m = l.plant.at(last, "distance_m");
    size_t r0 = last;
    while (r0 > 0 && end_m - l.plant.at(r0, "distance_m") < kLastMetreM) --r0;
    const double m2 = l.plant.at(last, sn(s, "m2")) - l.plant.at(r0, sn(s, "m2"));
    const double litres = l.plant.at(last, sn(s, "l")) - l.plant.at(r0, sn(s, "l"));
    ASSERT_GT(m2, 0.0) << "section " << s;
    const double set = prescribed_at(l, row.from), dose = litres / m2 * 10000.0;
    std::printf("hard stop: section %d's last %.1f m %.0f l/ha for %.0f\n", s, kLastMetreM, dose, set);
    EXPECT_LE(dose, set * (1.0 + kLastMetreOver)) << "section " << s << "'s last " << kLastMetreM << " m";
    EXPECT_GE(dose, set * (1.0 - kDoseTolerance)) << "section " << s << "'s last " << kLastMetreM << " m";
  }
  const auto plant_rate = [&](double t) { // l/ha the boom sprayed over the second before t
    const size_t r1 = row_at(l, t), r0 = row_at(l, t - 1.0);
    double litres = 0.0, m2 = 0.0;
    for (int s = 1; s <= l.section_count; ++s) {
      litres += l.plant.at(r1, sn(s, "l")) - l.plant.at(r0, sn(s, "l"));
      m2 += l.plant.at(r1, sn(s, "m2")) - l.plant.at(r0, sn(s, "m2"));
    }
    return m2 > 1.0 ? litres / m2 * 10000.0 : 0.0;
  };
  for (const PdFrame& p : l.reports) {
    if (p.element != kBoomElement || p.ddi != kDdiActualRate || p.t < row.from - 1.0 || p.t > dry + 1.0) continue;
    const size_t r1 = row_at(l, p.t);
    const double plant = plant_rate(p.t), reported = p.value / 10000.0;
    const double slack = std::max(plant * kRateTolerance, 1.0);
    const double earlier = plant_rate(p.t - kWheelReadingLagS);
    const bool before_told = p.t < row.from + kWheelReadingLagS + kWheelReadingS &&
                             std::fabs(reported - earlier) <= std::max(earlier * kRateTolerance, 1.0);
    if (before_told) continue;
    if (boom_sprays(l, r1))
      EXPECT_NEAR(reported, plant, slack) << "the actual rate reported at " << p.t << " s";
    else
      EXPECT_LE(reported, plant + slack) << "the actual rate reported at " << p.t << " s, the boom dry";
  }
}

// The run's figures for the table's record (printed): the line's highest,
// each row's alarm, the worst settled second off the prescription that no
// row excuses, and the records against the plant.
void print_figures(const LieRun& run, const Logs& l, const double* told,
                   const std::function<bool(double t0, double t1)>& excused) {
  double top = 0.0, top_t = 0.0, worst = 0.0, worst_t = -1.0;
  for (size_t r = 0; r < l.plant.rows.size(); ++r)
    if (l.plant.at(r, "pressure_bar") > top) top = l.plant.at(r, "pressure_bar"), top_t = l.plant.at(r, "time_s");
  for (size_t r = 0; r + 10 < l.plant.rows.size(); r += 10) {
    const double t0 = l.plant.at(r, "time_s"), t1 = l.plant.at(r + 10, "time_s"), set = prescribed_at(l, t0);
    if (set <= 0.0 || !settled(l, t0, t1) || excused(t0, t1)) continue;
    for (int s = 1; s <= l.section_count; ++s) {
      const double m2 = l.plant.at(r + 10, sn(s, "m2")) - l.plant.at(r, sn(s, "m2"));
      if (m2 < kDoseAreaM2) continue;
      const double off = ((l.plant.at(r + 10, sn(s, "l")) - l.plant.at(r, sn(s, "l"))) / m2 * 10000.0 - set) / set;
      if (std::fabs(off) > std::fabs(worst)) worst = off, worst_t = t0;
    }
  }
  std::printf("figures %s: line max %.2f bar at %.1f s (maximum %.1f); worst dose %+.1f %% at %.1f s", run.name, top,
              top_t, l.max_bar, worst * 100.0, worst_t);
  for (int i = 0; i < 3 && run.rows[i].name; ++i)
    std::printf("; %s: alarm %u at %.1f s", run.rows[i].name, run.rows[i].alarm, told[i]);
  const PdFrame *volume = last_report(l, kDdiTotalVolume), *area = last_report(l, kDdiTotalArea);
  if (volume && area && l.task_start >= 0.0) {
    const size_t r0 = row_at(l, l.task_start), rv = row_at(l, volume->t), ra = row_at(l, area->t);
    double m2 = 0.0;
    for (int s = 1; s <= l.section_count; ++s) m2 += l.plant.at(ra, sn(s, "m2")) - l.plant.at(r0, sn(s, "m2"));
    std::printf("; volume %d l for %.1f, area %d m2 for %.1f", int(volume->value),
                l.plant.at(rv, "applied_l") - l.plant.at(r0, "applied_l"), int(area->value), m2);
  }
  std::printf("\n");
}

// Every check of a row's run (its halts' keys found in its logs).
void run_checks(const LieRun& run, const Logs& l) {
  line_under_the_maximum(l);
  EXPECT_LT(shown_at(l, kDivisorAlarm, 0.0), 0.0) << "the divisor alarm shown";
  if (run.never) {
    EXPECT_LT(shown_at(l, run.never, 0.0), 0.0) << "alarm " << run.never << " shown";
  }
  double told[3] = {-1.0, -1.0, -1.0}, stopped = -1.0;
  std::vector<std::pair<double, double>> halts; // (the stop told, the operator's key)
  for (int i = 0; i < 3 && run.rows[i].name; ++i) {
    SCOPED_TRACE(run.rows[i].name);
    row_told(l, run.rows[i], &told[i]);
    if (run.rows[i].kind == Kind::Stop) {
      stopped = dry_for_good(l);
      EXPECT_LE(stopped, run.rows[i].from + kStopWithin) << "the boom dry for good from " << stopped << " s";
    }
    if (run.rows[i].kind == Kind::HardStop) hard_stop(l, run.rows[i]);
    if (run.rows[i].kind == Kind::Halt) {
      halted(l, run.rows[i]);
      if (run.rows[i].until < 0.0) stopped = dry_for_good(l);
      if (run.rows[i].until >= 0.0 && told[i] >= 0.0) halts.push_back({told[i], run.rows[i].until});
    }
  }
  const auto excused = [&](double t0, double t1) {
    for (int i = 0; i < 3 && run.rows[i].name; ++i)
      if (excused_by(run.rows[i], told[i], stopped, t0, t1)) return true;
    return false;
  };
  EXPECT_GE(doses(l, excused), run.min_windows) << "open sections' seconds checked";
  print_figures(run, l, told, excused);
  records(l);
  sections_reported(l, run.main_on, -1.0, stopped, halts);
  rate_reported(l, [&](double t) { return excused(t - 1.0, t); });
  if (std::string(run.machine) != "vineyard") sections_drawn(l); // (its strip draws the faces' units)
}

class SensorLies : public testing::TestWithParam<LieRun> {};

TEST_P(SensorLies, TheLieIsFoundAndToldTheLineStaysUnderItsMaximumTheDoseHoldsAndTheRecordsAreTrue) {
  const LieRun& run = GetParam();
  const test::ScratchDir scratch(std::string("lies_") + run.name);
  std::string out;
  ASSERT_EQ(run_working_set(scratch.path(), run.machine, run.options, run.duration, run.scenario, run.machine_lines,
                            run.farmer, &out),
            0)
      << "the run goes on\n"
      << out;
  const Logs l = read_logs(scratch.path(), run.machine);
  ASSERT_FALSE(l.plant.rows.empty());
  ASSERT_GT(l.section_count, 0);
  // A halt ends at the operator's main key from its `until` on; a row set
  // against the task's field follows it.
  LieRun resolved = run;
  for (Row& row : resolved.rows) {
    if (row.name && row.kind == Kind::Halt && row.until >= 0.0) {
      row.until = main_key_after(l, row.until);
      EXPECT_GE(row.until, 0.0) << row.name << ": the operator's main key";
    }
    if (row.name && row.task_m >= 0.0) {
      const double at = task_moment(l, row.task_m);
      ASSERT_GE(at, 0.0) << row.name << ": the task controller's command at " << row.task_m << " m";
      const double shift = at - row.task_at;
      row.tell_by += shift;
      if (row.kind == Kind::Reach || row.kind == Kind::Stop) {
        row.from += shift;
        if (row.until >= 0.0) row.until += shift;
      }
    }
  }
  run_checks(resolved, l);
}

// A pressure sensor that reads 1.5 bar less or more than the line from
// 55 s: against the nozzles' law it looks like a flowmeter reading a share
// of its flow (the law cannot tell the two apart within the nozzles'
// departure from it, and the tank's level within its slack only after
// tens of litres), and the flowmeter is found wrong (alarm 104). The line
// stays under its maximum all the same: the cap keeps the flowmeter's
// pressure while the two disagree (with the sensor's alone, 8.13 bar).
TEST(SensorLiesOffset, APressureSensorReadingAnOffsetIsToldAndTheLineStaysUnderItsMaximum) {
  for (const char* offset : {"-1.5", "1.5"}) {
    SCOPED_TRACE(offset);
    const test::ScratchDir scratch(std::string("lies_pressure_offset_") + (offset[0] == '-' ? "minus" : "plus"));
    std::string out;
    const std::string scenario = std::string("55s lie pressure_sensor offset ") + offset + "\n";
    ASSERT_EQ(run_working_set(scratch.path(), "sprayer", "", "110s", scenario, "", kReadmeFarmerAcknowledging, &out), 0)
        << out;
    const Logs l = read_logs(scratch.path(), "sprayer");
    ASSERT_FALSE(l.plant.rows.empty());
    line_under_the_maximum(l);
    const double flowmeter = shown_at(l, kFlowmeterWrong, 55.0), pressure = shown_at(l, kPressureSensor, 55.0);
    EXPECT_TRUE(flowmeter >= 0.0 || pressure >= 0.0) << "the two sensors' disagreement told";
  }
}

INSTANTIATE_TEST_SUITE_P(Lies, SensorLies, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<LieRun>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Speeds, SensorLies, testing::ValuesIn(kSpeedRuns),
                         [](const testing::TestParamInfo<LieRun>& i) { return std::string(i.param.name); });

// ---- the tank's level lying while the tank fills (the README's tank and
// the cab's: the gauge's CAN level sensor, the fill-stop valve): 2850 l in
// the 3000 l tank, 600 l/min through the valve, the farmer starts filling
// on the filling page and lets it run; from a moment the level stands
// still, or reads 100 or 150 l less. The filling must stop with the
// filling's alarm (the level not known) within seconds, and never pour into
// a full tank (its line open while the tank takes no more).
struct FillLie {
  const char* name;
  const char* machine;
  const char* scenario; // the lie
  double wait;          // s the farmer waits on the work mask first (the cab's joystick sprays until 60 s)
  double lie_at;        // s
  double duration;      // s of the run
};

void PrintTo(const FillLie& run, std::ostream* os) { *os << run.name; }

constexpr unsigned kFillingStopped = 100;
constexpr double kFillStopWithin = 10.0; // s from the lie to the valve shut and the alarm on the screen
constexpr double kPouredOverL = 1.0;     // l the filling line may give a full tank (a step's share)
constexpr const char* kFillTankLines = "plant.tank_start_l = 2850\nplant.fill_lpm = 600\n";

const FillLie kFillLies[] = {
    {"readme_level_stuck_while_filling", "sprayer", "50s lie tank_level_sensor stuck\n", 0.0, 50.0, 75.0},
    {"readme_level_150_l_low_while_filling", "sprayer", "50s lie tank_level_sensor offset -150\n", 0.0, 50.0, 75.0},
    {"cab_level_100_l_low_while_filling", "cab", "66s lie tank_level_sensor offset -100\n", 16.0, 66.0, 90.0},
};

class SensorLiesFilling : public testing::TestWithParam<FillLie> {};

TEST_P(SensorLiesFilling, TheFillingStopsWithItsAlarmAndNeverPoursIntoAFullTank) {
  const FillLie& run = GetParam();
  const test::ScratchDir scratch(std::string("lies_filling_") + run.name);
  char farmer[256];
  std::snprintf(farmer, sizeof farmer,
                "0s wait mask 14001\n%gs wait mask 14001\n0.8s key 6021\n1.5s key 6600\n"
                "0s wait mask 14050\n0.5s key 6980\n", // the filling page, its start key; the alarm acknowledged
                run.wait);
  char duration[16];
  std::snprintf(duration, sizeof duration, "%gs", run.duration);
  std::string out;
  ASSERT_EQ(run_working_set(scratch.path(), run.machine, "", duration, run.scenario, kFillTankLines, farmer, &out), 0)
      << out;
  const Logs l = read_logs(scratch.path(), run.machine);
  ASSERT_FALSE(l.plant.rows.empty());
  ASSERT_GT(l.plant.at(row_at(l, run.lie_at), "fill_lpm"), 0.0) << "the tank fills at the lie";
  // The valve shut for good within seconds of the lie, the alarm on the screen.
  double shut = -1.0, poured = 0.0;
  for (size_t r = 1; r < l.plant.rows.size(); ++r) {
    const double t = l.plant.at(r, "time_s"), dt = t - l.plant.at(r - 1, "time_s");
    poured += l.plant.at(r, "fill_lpm") / 60.0 * dt;
    if (t >= run.lie_at && l.plant.at(r, "fill_lpm") == 0.0 && shut < 0.0) shut = t;
    if (shut >= 0.0 && l.plant.at(r, "fill_lpm") > 0.0) shut = -1.0; // (open again: not for good)
  }
  ASSERT_GE(shut, 0.0) << "the fill-stop valve shut for good";
  EXPECT_LE(shut, run.lie_at + kFillStopWithin) << "shut at " << shut << " s";
  const double told = shown_at(l, kFillingStopped, run.lie_at);
  ASSERT_GE(told, 0.0) << "the filling's alarm on the screen";
  EXPECT_LE(told, run.lie_at + kFillStopWithin) << "told at " << told << " s";
  const double over = poured - l.plant.at(l.plant.rows.size() - 1, "filled_l");
  std::printf("figures %s: the valve shut at %.1f s, alarm %u at %.1f s; %.1f l poured, %.1f l into a full tank, "
              "the tank at %.1f l\n",
              run.name, shut, kFillingStopped, told, poured, over, l.plant.at(l.plant.rows.size() - 1, "tank_l"));
  EXPECT_LE(over, kPouredOverL) << "litres poured into the full tank";
}

INSTANTIATE_TEST_SUITE_P(Lies, SensorLiesFilling, testing::ValuesIn(kFillLies),
                         [](const testing::TestParamInfo<FillLie>& i) { return std::string(i.param.name); });

} // namespace sensor_lies
