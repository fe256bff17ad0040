// Every input of every page the checked-in machines offer, as a person
// meets it at the terminal: the walk opens each page (and each view of a
// page that has more, the sections' second page among them) by the soft
// keys along its route (operator_routes.h: every page a machine may offer,
// the menus in the order the machine turns them, the service level's last)
// and reads every input the page shows. The table (page_input_rows.h)
// gives, per input, what it holds (a stored setting, a value of the run,
// or why it holds neither: a choice of what the page shows, a code, a value
// owned by a task), the field it shows in its base unit, the quantity's
// unit on a metric, a US and an imperial terminal (base units per shown
// unit; the factors written here: US gallon 3.785411784 l, imperial gallon
// 4.54609 l, acre 4046.8564224 m2, pound 0.45359237 kg, psi 0.0689475729
// bar, mile 1609.344 m, foot 0.3048 m, inch 2.54 cm: unit_factors.h) and a
// value to type. A setting shows its stored value before anyone types
// (within half a step of the decimals the input shows, within the input's
// limits), takes the input's limits typed (its largest, and its smallest
// where that is above 0 or refused: stored, clamped to the machine's own limit or
// refused where the table says so, and shown as stored at the decimals the
// input had), then the value typed at the input's unit and decimals, and
// shows it again after each power cycle; an input the table does not know
// fails the walk. One boot per row of machines and a power cycle for each
// further terminal: every checked-in machine on a metric, a US and an
// imperial terminal (the options machine typed on the first two), the
// terminal replaced at each power cycle (the stored values shown in the
// other units). The data masks a machine's walk reaches are those its keys
// offer (docs/operator-interface.md, the pages each machine reaches).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SPR_BoomGeometry.h"
#include "SPR_FaceValues.h"
#include "SPR_Nozzles.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "UI_Diag.h"
#include "UI_DisplayParameterPages.h"
#include "UI_PoolNames.h"
#include "UI_RowSpacing.h"
#include "UI_VTChange.h"
#include "Units.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "page_input_rows.h"
#include "unit_factors.h"

namespace {

using sim::kMilli;

using namespace unitfactors;

using namespace inputrows;

constexpr uint8_t kWidth = 1, kBackground = 3; // an input number's attributes
constexpr uint32_t kFontWidth = 12;            // pixels of a character of the inputs' font
// Entries that refuse their largest value: the side chosen, beyond the
// machine's sides (a choice of the run, not a setting: its input is the
// pool's). Every setting's input shows the limits the sprayer keeps (its
// largest and its smallest are taken, one step beyond either is not).
// The low work pressure's largest too: the high one, kept 1 bar above,
// would pass its own maximum (the two pressures' window keeps its gap; the
// refusal is told).
const std::set<uint16_t> kRefusesLargest = {1765, 1848};
// Settings whose 0 says "none" (no second tank, no filling flowmeter, no
// return, no work pressure window): the sprayer keeps and shows it, and an
// entry of 0 is refused and told (the entry takes a capacity, a pulse
// count, a flow; a high work pressure of 0 would push the low one below 0).
const std::set<uint16_t> kRefusesSmallest = {1746, 1810, 1842, 1843, 1849};

// Texts that name the unit of an input beside it (or its choices), by
// terminal.
struct UnitText {
  uint16_t object, shown_with; // the text, and what shows it on the page (itself, or its list)
  const char *metric, *us, *imperial;
};
const UnitText kUnitTexts[] = {
    {14953, 14953, "l", "gal", "Igal"},                    // the tanks' capacities and levels
    {14955, 14955, "cm", "in", "in"},                      // the track width, the row spacings
    {14950, 14950, "km/h", "mph", "mph"},                  // the speeds
    {14951, 14951, "bar", "psi", "psi"},                   // the pressures
    {14952, 14952, "m/s", "ft/s", "ft/s"},                 // the wind
    {18680, UI_IN_RATE_UNIT, "l/ha", "gal/ac", "Igal/ac"}, // the rate unit's choices: a volume rate
    {18681, UI_IN_RATE_UNIT, "g/m2", "lb/ac", "lb/ac"},    // and a mass rate
};

// The views of a page beyond the one its route opens: the keys (by key
// code) pressed on the page, kTurnPage the page indicator's button (the
// sections' view turns to its second page of sections by it).
constexpr uint8_t kTurnPage = 0;
struct View {
  const char* route;
  std::vector<uint8_t> codes;
};
const View kViews[] = {
    {"boom sections", {19}},       {"boom sections", {19, kTurnPage}}, {"boom sections", {16}},
    {"iso settings", {kTurnPage}}, {"nozzle calibration", {13}},       {"nozzle calibration", {19}},
};

// The data masks one set has and the other lacks, for a failure's message.
std::string masks_apart(const std::set<uint16_t>& reached, const std::set<uint16_t>& listed) {
  std::string out;
  for (uint16_t id : reached)
    if (!listed.count(id)) out += " +" + std::to_string(id);
  for (uint16_t id : listed)
    if (!reached.count(id)) out += " -" + std::to_string(id);
  return out;
}

std::string page_machine_file(const std::string& name) {
  std::ifstream in(std::string(SOURCE_DIR) + "/UserApp/machines/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A checked-in machine (its files, in the order the runs put them), the
// terminal's units it is typed on and those of the terminals after each
// power cycle, and the data masks its keys offer.
using Units = test::VirtualTerminal::Units;
struct Machine {
  const char* name;
  std::vector<const char*> files;
  std::vector<Units> terminals;
  std::set<uint16_t> data_masks;
  bool leave_largest; // each setting left at its largest (else its smallest) for the power cycles
};

const std::set<uint16_t> kEveryMachine = {14001, 14003, 14004, 14005, 14006, 14008, 14010};
const std::set<uint16_t> kSettingsMenus = {14021, 14022, 14024, 14025, 14026, 14027, 14028,
                                           14030, 14031, 14032, 14033, 14034, 14119};
std::set<uint16_t> with(std::set<uint16_t> masks, std::initializer_list<std::set<uint16_t>> more) {
  for (const auto& m : more) masks.insert(m.begin(), m.end());
  return masks;
}

const std::set<uint16_t> kOptionsMachine =
    with(kEveryMachine, {kSettingsMenus, {14002, 14007, 14009, 14012, 14013, 14014, 14015, 14016, 14017, 14018,
                                          14019, 14020, 14035, 14037, 14038, 14039, 14040, 14041, 14042, 14043}});

void PrintTo(const Machine& m, std::ostream* os) { *os << m.name; }

const Machine kMachines[] = {
    {"readme_us_then_metric_imperial",
     {"sprayer.machine", "sprayer_run.machine"},
     {Units::Us, Units::Metric, Units::Imperial},
     with(kEveryMachine, {kSettingsMenus, {14002, 14009}}),
     true},
    {"options_metric_then_imperial",
     {"sprayer.machine", "sprayer_options.machine"},
     {Units::Metric, Units::Imperial},
     kOptionsMachine,
     false},
    {"options_us_then_metric",
     {"sprayer.machine", "sprayer_options.machine"},
     {Units::Us, Units::Metric},
     kOptionsMachine,
     true},
    {"cab_metric_then_us_imperial",
     {"sprayer.machine", "sprayer_run.machine", "cab.machine"},
     {Units::Metric, Units::Us, Units::Imperial},
     with(kEveryMachine, {kSettingsMenus, {14002, 14019}}),
     false},
    {"vineyard_metric_then_us_imperial",
     {"vineyard.machine"},
     {Units::Metric, Units::Us, Units::Imperial},
     with(kEveryMachine, {{14009, 14013, 14015, 14036, 14037}}),
     true},
    {"boom_metric_then_us_imperial",
     {"boom.machine"},
     {Units::Metric, Units::Us, Units::Imperial},
     with(kEveryMachine, {kSettingsMenus, {14002, 14009, 14012, 14014, 14016, 14035, 14042, 14043}}),
     false},
    {"air_assisted_metric_then_us_imperial",
     {"air_assisted.machine"},
     {Units::Metric, Units::Us, Units::Imperial},
     with(kEveryMachine, {kSettingsMenus, {14009, 14020, 14040}}),
     true},
};

// The menus by their soft key masks, and the routes of the pages any
// machine may offer, with the menus as machine `chain` turns them (each
// menu's page indicator turns to the next) and the service
// level's menus and factory settings last (the level stays open until the
// sprayer restarts).
const char* menu_name(uint16_t keys) {
  switch (keys) {
  case UI_SKM_MENU_MACHINE:
    return "machine menu";
  case UI_SKM_MENU_MACHINE_2:
    return "machine menu 2";
  case UI_SKM_MENU_SETTINGS:
    return "settings menu";
  case UI_SKM_MENU_SETTINGS_2:
    return "settings menu 2";
  default:
    return nullptr;
  }
}

routes::Table machine_routes(const std::vector<uint16_t>& chain) {
  using routes::key;
  using routes::press;
  routes::Table t;
  for (const routes::Route& r : routes::options_machine()) {
    const bool menu = r.page == UI_MASK_MACHINE_PARAMETERS && menu_name(r.keys);
    if (!menu && r.name.rfind("service", 0) != 0 && r.name != "factory settings") t.push_back(r);
  }
  routes::Route flow = *routes::find(routes::shipped_machine(), "flow calibration");
  flow.name = "flow calibration on machine menu 2";
  t.push_back(flow);
  // the joystick assistant's key on the boom keys, where the work keys turn to them first (the cab)
  t.push_back({"boom keys", UI_MASK_WORK, UI_SKM_WORK_BOOM, "work mask", {press(UI_SK_KEY(UI_SKM_WORK_MAIN, 10))}});
  t.push_back({"joystick on the boom keys",
               UI_MASK_JOYSTICK,
               UI_SKM_JOYSTICK,
               "boom keys",
               {press(UI_SK_KEY(UI_SKM_WORK_BOOM, 5))}});
  t.push_back({"sensor settings",
               UI_MASK_SENSOR_SETTINGS,
               UI_SKM_SENSOR_SETTINGS,
               "machine menu 2",
               {press(key(UI_SKM_MENU_MACHINE_2, 11))}});
  std::vector<routes::Route> service = routes::detail::factory_settings_routes();
  t.push_back(service.front()); // the service level's code, from the machine menu
  for (size_t i = 0; i < chain.size(); ++i) {
    const std::string name = menu_name(chain[i]);
    const routes::Step turn = i == 0 ? press(UI_SK_KEY(UI_SKM_WORK_MAIN, 6)) : routes::next_page();
    t.push_back({name, UI_MASK_MACHINE_PARAMETERS, chain[i], i == 0 ? "work mask" : menu_name(chain[i - 1]), {turn}});
    t.push_back({"service " + name,
                 UI_MASK_MACHINE_PARAMETERS,
                 chain[i],
                 i == 0 ? "service level" : "service " + std::string(menu_name(chain[i - 1])),
                 {turn}});
  }
  for (const routes::Route& r : service)
    if (r.page != UI_MASK_MACHINE_PARAMETERS && r.page != UI_MASK_WORK) t.push_back(r);
  // the service level's routes last, in the order they build on each other
  std::stable_partition(t.begin(), t.end(), [](const routes::Route& r) {
    return r.name.rfind("service", 0) != 0 && r.name != "factory settings";
  });
  return t;
}

class PageInputs : public booted::BootedSprayer, public ::testing::WithParamInterface<Machine> {
protected:
  struct Typed {
    double field; // what the entry stored, base units
    std::string text;
  };

  const vtpeer::VtObject* object(uint16_t id) const { return vt_->model().object(id); }
  float attr_float(uint16_t id, uint8_t aid) const {
    const uint32_t bits = object(id)->get(aid, 0x3F800000u);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // What the input shows: its number, its list index.
  double shown(uint16_t id) const {
    const vtpeer::VtObject* o = object(id);
    if (o->type == vtpeer::kInputList) return std::atof(std::to_string(o->value).c_str());
    return std::atof(vt_->model().text_of(id).c_str());
  }
  double step(uint16_t id) const {
    const vtpeer::VtObject* o = object(id);
    return o->type == vtpeer::kInputNumber ? std::pow(10.0, -double(o->get(11))) : 1.0;
  }
  // An input number's minimum (attribute 7) or maximum (8) as it shows it.
  double limit(uint16_t id, uint8_t aid) const {
    return (double(object(id)->get(aid)) + double(int32_t(object(id)->get(9)))) * attr_float(id, 10);
  }
  // The input's limit (attribute 8 its largest, 7 its smallest) typed, as
  // an operator may: stored as typed; refused only where the table says
  // the machine cannot keep it (kRefusesLargest, `refused`); and shown as
  // stored, at the decimals the input had, so that the table's value is
  // typed at them next.
  void type_limit(const routes::Route& r, const View* v, uint16_t id, const Row& row, double per, uint8_t aid) {
    if (!vt_->model().is_shown(id)) return; // an entry before changed the page
    const double top = limit(id, aid), step_before = step(id), before = row.field();
    SCOPED_TRACE("typed " + std::to_string(top) + (aid == 8 ? ", the input's largest" : ", the input's smallest"));
    if (!vt_->enter_numeric(id, object(id)->get(aid))) {
      ADD_FAILURE() << "the terminal refused the input's own limit: "
                    << (vt_->refusals().empty() ? "" : vt_->refusals().back()) << "\n"
                    << vt_->describe();
      return;
    }
    sim::run_for(600 * kMilli);
    const double after = row.field(), tolerance = per * step_before / 2.0 + 1e-4 * std::fabs(top * per);
    const bool refused = std::fabs(after - before) <= 1e-6 * std::fabs(before) + 1e-9;
    const bool taken = std::fabs(after - top * per) <= tolerance;
    const bool may_refuse = row.refused || (aid == 8 ? kRefusesLargest.count(id) : kRefusesSmallest.count(id));
    EXPECT_TRUE(taken || (refused && may_refuse)) << "stored " << after << ", before " << before;
    EXPECT_NEAR(shown(id), after / per, step(id) / 2.0 + 1e-6 * std::fabs(top))
        << "shows " << vt_->model().text_of(id) << ", stored " << after << " (base unit)";
    // A value that fits the field (12-pixel font) at the input's decimals
    // keeps them and is not coloured as too wide.
    const size_t chars = object(id)->get(kWidth) / kFontWidth;
    char at_before[32];
    std::snprintf(at_before, sizeof at_before, "%.*f", int(std::lround(-std::log10(step_before))), after / per);
    if (std::strlen(at_before) <= chars) {
      EXPECT_LE(step(id), step_before * (1.0 + 1e-9))
          << "the input's decimals after its limit (" << at_before << " fits)";
    }
    const std::string text = vt_->model().text_of(id);
    if (text.size() <= chars) {
      EXPECT_NE(object(id)->get(kBackground), UNITS_OVERFLOW_COLOR) << "shows " << text << ", coloured as too wide";
    }
    acknowledge(r, v);
  }
  // One step beyond the input's limit (attribute 8 its largest, 7 its
  // smallest; none below 0 or above the terminal's largest number): the
  // terminal refuses it at its limit, nothing reaches the sprayer and
  // nothing is stored.
  void type_beyond(uint16_t id, const Row& row, uint8_t aid) {
    if (!vt_->model().is_shown(id)) return; // an entry before changed the page
    const uint32_t at = object(id)->get(aid, aid == 8 ? 0xFFFFFFFFu : 0u);
    if (aid == 8 ? at == 0xFFFFFFFFu : at == 0u) return;
    const double before = row.field();
    const uint32_t beyond = aid == 8 ? at + 1u : at - 1u;
    EXPECT_FALSE(vt_->enter_numeric(id, beyond))
        << "one step beyond the input's " << (aid == 8 ? "largest" : "smallest") << " (" << beyond << ") taken";
    sim::run_for(100 * kMilli);
    EXPECT_NEAR(row.field(), before, 1e-6 * std::fabs(before) + 1e-9) << "one step beyond the input's limit stored";
  }
  // The limit the walk leaves the input at (its largest or its smallest,
  // by the machine's row), typed last: what a power cycle must keep.
  void leave_at_limit(const routes::Route& r, const View* v, uint16_t id, const Row& row, double per) {
    // (a limit the sprayer refuses is left for the other one)
    const bool largest = GetParam().leave_largest ? !kRefusesLargest.count(id) : kRefusesSmallest.count(id) != 0;
    const uint8_t aid = largest ? 8 : 7;
    SCOPED_TRACE("left at its " + std::string(aid == 8 ? "largest" : "smallest"));
    if (!vt_->enter_numeric(id, object(id)->get(aid))) {
      ADD_FAILURE() << "the terminal refused the input's own limit\n" << vt_->describe();
      return;
    }
    sim::run_for(600 * kMilli);
    const double top = limit(id, aid), after = row.field();
    EXPECT_NEAR(after, top * per, per * step(id) / 2.0 + 1e-4 * std::fabs(top * per))
        << "the input's limit not stored as typed";
    acknowledge(r, v);
  }
  void acknowledge(const routes::Route& r, const View* v) {
    const vtpeer::VtObject* mask = object(vt_->model().active_mask());
    if (!mask || mask->type != vtpeer::kAlarmMask) return;
    acknowledge_alarms(0);
    open(r, v);
  }
  // The page of `r` (and its view `v`); false when the machine does not
  // show it. An alarm that comes up over the page or its view's keys is
  // acknowledged, as the operator would, and the page opened again: the
  // start's alarms (a sensor's default three seconds after the display is
  // up) come when the tasks' phases after the pool's upload let them,
  // before the walk or within it.
  bool open(const routes::Route& r, const View* v) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) acknowledge_alarms(0);
      if (!routes::open(*vt_, table_, r.name).empty()) return false;
      sim::run_for(800 * kMilli);
      bool keys = true;
      for (uint8_t code : v ? v->codes : std::vector<uint8_t>{}) {
        const uint16_t k = code == kTurnPage ? uint16_t(UI_BTN_NEXT_PAGE) : routes::detail::key_with_code(*vt_, code);
        if (k == vtpeer::kNull || !(code == kTurnPage ? vt_->press_button(k) : vt_->press_key(k))) {
          keys = false;
          break;
        }
        sim::run_for(800 * kMilli);
      }
      if (!routes::detail::alarm_shown(*vt_)) return keys;
    }
    return false;
  }

  // Reads (and on the first walk types into) every input of the page shown.
  void read_page(const std::string& where, const routes::Route& r, const View* v, bool typing) {
    for (const UnitText& t : kUnitTexts)
      if (vt_->model().is_shown(t.shown_with)) {
        EXPECT_EQ(vt_->model().text_of(t.object), units_ == Units::Metric ? t.metric
                                                  : units_ == Units::Us   ? t.us
                                                                          : t.imperial)
            << where << ": the unit of " << t.object;
      }
    std::vector<uint16_t> ids;
    for (const vtpeer::Shown& s : vt_->model().shown())
      if (s.type >= vtpeer::kInputBoolean && s.type <= vtpeer::kInputList) ids.push_back(s.id);
    for (uint16_t id : ids) {
      if (!vt_->model().is_shown(id)) continue; // a typed value changed the page
      SCOPED_TRACE(where + ": input " + std::to_string(id));
      auto it = table_rows_.find(id);
      if (it == table_rows_.end()) {
        ADD_FAILURE() << "the table does not know input " << id << "\n" << vt_->describe();
        continue;
      }
      const Row& row = *it->second;
      seen_.insert(id);
      if (row.kind == kOther) continue;
      const double per = per_shown(row);
      if (row.text) {
        if (typing && object(id)->enabled) {
          ASSERT_TRUE(vt_->enter_string(id, row.text)) << vt_->describe();
          sim::run_for(500 * kMilli);
          typed_[id] = {0.0, row.text};
        }
        if (typed_.count(id)) {
          EXPECT_EQ(vt_->model().text_of(id).substr(0, typed_[id].text.size()), typed_[id].text);
        }
        continue;
      }
      // Before any entry (and after the power cycle): the field in the shown
      // unit, within the input's limits (a linked entry never pushes a
      // setting beyond its own).
      const double want = row.field() / per, half = step(id) / 2.0 + 1e-6 * std::fabs(want);
      if (std::isnan(want)) {
        EXPECT_EQ(vt_->model().text_of(id).find_first_not_of(' '), std::string::npos)
            << "not available, shows " << vt_->model().text_of(id);
        continue;
      }
      EXPECT_NEAR(shown(id), want, half) << "shows " << vt_->model().text_of(id) << ", stored " << row.field()
                                         << " (base unit)";
      if (object(id)->type == vtpeer::kInputNumber) {
        EXPECT_LE(want, limit(id, 8) + half) << "stored " << row.field() << " (base unit), above the input's maximum";
      }
      if (!typing) {
        if (row.kind == kSetting && typed_.count(id)) {
          EXPECT_NEAR(row.field(), typed_[id].field, 1e-4 * std::fabs(typed_[id].field) + 1e-6)
              << "what was typed, after the power cycle";
        }
        continue;
      }
      const double typed = units_ == Units::Metric ? row.typed_metric : row.typed_us;
      const double value = typed == kRetype ? shown(id) : typed;
      if (row.kind == kShown || std::isnan(value) || !object(id)->enabled || typed_.count(id)) continue;
      const bool number = object(id)->type == vtpeer::kInputNumber;
      if (number) {
        type_beyond(id, row, 8);
        type_limit(r, v, id, row, per, 8);
        type_beyond(id, row, 7);
        if (!HasFatalFailure()) type_limit(r, v, id, row, per, 7);
        if (HasFatalFailure()) return;
        if (!vt_->model().is_shown(id)) { // the entry changed the page (a regulated row spacing)
          typed_[id] = {row.field(), ""};
          continue;
        }
      }
      uint32_t raw = uint32_t(value);
      if (object(id)->type == vtpeer::kInputNumber) {
        const double scale = attr_float(id, 10);
        const int32_t offset = int32_t(object(id)->get(9));
        raw = uint32_t(std::lround(value / scale) - offset);
      }
      const double before = row.field();
      // A value outside the limits of the moment (another setting typed
      // before moved them: a highest speed below the presets left at
      // theirs): the terminal refuses it, nothing is stored.
      if (number && (raw < object(id)->get(7) || raw > object(id)->get(8, 0xFFFFFFFFu))) {
        EXPECT_FALSE(vt_->enter_numeric(id, raw)) << value << " outside the input's limits taken";
        EXPECT_EQ(row.field(), before);
        typed_[id] = {row.field(), ""};
        if (row.kind == kSetting && !row.refused) left_.push_back(id);
        continue;
      }
      ASSERT_TRUE(vt_->enter_numeric(id, raw)) << value << " as " << raw << "\n" << vt_->describe();
      sim::run_for(600 * kMilli);
      if (row.refused) {
        EXPECT_EQ(row.field(), before) << "refused: " << value;
        EXPECT_NEAR(shown(id), before / per, step(id) / 2.0) << "the stored value shown again";
      } else {
        EXPECT_NEAR(row.field(), value * per, per * step(id) / 2.0 + 1e-4 * std::fabs(value * per))
            << "typed " << value << " at the input's unit and decimals";
        EXPECT_NEAR(shown(id), row.field() / per, step(id) / 2.0 + 1e-6 * std::fabs(value))
            << "shows " << vt_->model().text_of(id) << " once typed, stored " << row.field() << " (base unit)";
      }
      acknowledge(r, v);
      if (HasFatalFailure()) return;
      typed_[id] = {row.field(), ""};
      if (number && row.kind == kSetting && !row.refused) left_.push_back(id);
    }
  }

  // The page's settings left at their limits once all were typed (a limit
  // that follows another setting, as the presets' the highest speed's,
  // is the one of the moment): what the power cycles must keep.
  void leave_page(const routes::Route& r, const View* v) {
    for (uint16_t id : left_) {
      if (!vt_->model().is_shown(id) || !object(id)->enabled) continue;
      SCOPED_TRACE("input " + std::to_string(id));
      const Row& row = *table_rows_[id];
      leave_at_limit(r, v, id, row, per_shown(row));
      if (HasFatalFailure()) return;
    }
    for (uint16_t id : left_) typed_[id] = {table_rows_[id]->field(), ""};
    left_.clear();
  }

  void walk(bool typing) {
    for (const routes::Route& r : table_) {
      // A page the machine does not offer: its key is not shown, or leads
      // elsewhere (the data masks reached are checked below).
      if (!open(r, nullptr)) continue;
      reached_.insert(vt_->model().active_mask());
      walked_.insert(r.name);
      read_page(r.name, r, nullptr, typing);
      leave_page(r, nullptr);
      for (const View& v : kViews) {
        if (r.name != v.route || !open(r, &v)) continue;
        walked_.insert(r.name + " view " + std::to_string(v.codes.back()));
        read_page(r.name + " (view " + std::to_string(v.codes.back()) + ")", r, &v, typing);
        leave_page(r, &v);
      }
      if (HasFatalFailure()) return;
    }
  }

  // The menus in the order the page indicator's button turns them.
  std::vector<uint16_t> menus() {
    std::vector<uint16_t> chain;
    if (!routes::open(*vt_, routes::shipped_machine(), "machine menu").empty()) return chain;
    for (uint16_t keys = vt_->model().active_soft_key_mask(); menu_name(keys) && chain.size() < 4;) {
      if (std::find(chain.begin(), chain.end(), keys) != chain.end()) break;
      chain.push_back(keys);
      keys = turn(keys);
    }
    return chain;
  }
  // The menu the machine parameters page shows (its soft key mask; 0: none).
  uint16_t menu_shown() const {
    return vt_->model().active_mask() == UI_MASK_MACHINE_PARAMETERS ? vt_->model().active_soft_key_mask() : 0;
  }
  // Menu `keys`'s page indicator pressed: the menu it turns to. An alarm
  // that comes up meanwhile (open() says when) is acknowledged, and the
  // button pressed again where the menu did not turn.
  uint16_t turn(uint16_t keys) {
    for (int press = 0; press < 3; ++press) {
      if (!vt_->press_button(UI_BTN_NEXT_PAGE)) return 0;
      sim::run_for(800 * kMilli);
      acknowledge_alarms(0);
      if (menu_shown() != keys) return menu_shown();
    }
    return keys;
  }

  test::VtSetup terminal(Units units) const {
    test::VtSetup setup;
    if (units != Units::Metric) setup.language = test::VirtualTerminal::language_command("en", units);
    return setup;
  }
  // Base units per unit shown on the terminal of the walk.
  double per_shown(const Row& row) const {
    return units_ == Units::Metric ? row.per_metric : units_ == Units::Us ? row.per_us : imperial(row.per_us);
  }

  void run(const Machine& m) {
    units_ = m.terminals.front();
    all_rows_ = rows();
    for (const Row& row : all_rows_) table_rows_[row.input] = &row;
    std::string text;
    for (const char* f : m.files) text += page_machine_file(f);
    text_ = machine::alone_copy(text);
    with_plant_ = produced_board_ = true;
    plant_scenario_ = plant::Scenario{};
    plant_scenario_.speed(0, 0);
    boot([](_diag& d) { booted::factory_nozzle_tables(d); }, terminal(units_));
    ASSERT_FALSE(HasFatalFailure());
    acknowledge_alarms();
    table_ = machine_routes(menus());
    walk(true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(typed_.empty());
    EXPECT_EQ(reached_, m.data_masks) << "the data masks the walk reached: " << masks_apart(reached_, m.data_masks);
    // What the settings hold once everything is typed (an entry may change
    // another's field: the mass rate the rate, the capacity the fill target).
    for (auto& [id, t] : typed_)
      if (table_rows_[id]->field) t.field = table_rows_[id]->field();
    // A power cycle of the sprayer and the simulated sprayer on its pins
    // for each terminal the row gives for after it.
    for (size_t t = 1; t < m.terminals.size(); ++t) {
      SCOPED_TRACE("after power cycle " + std::to_string(t));
      vt_.reset();
      if (plant::attached()) plant::detach();
      sim::power_off();
      start_image();
      ASSERT_FALSE(HasFatalFailure());
      units_ = m.terminals[t];
      power_on(terminal(units_));
      acknowledge_alarms();
      reached_.clear();
      walk(false);
      EXPECT_EQ(reached_, m.data_masks) << "the data masks the walk reached after the power cycle: "
                                        << masks_apart(reached_, m.data_masks);
    }
    size_t other = 0;
    for (uint16_t id : seen_) other += table_rows_[id]->kind == kOther ? 1u : 0u;
    std::printf("%s: %zu pages and views on %zu data masks, %zu inputs (%zu typed, %zu of no setting)\n", m.name,
                walked_.size(), reached_.size(), seen_.size(), typed_.size(), other);
  }

  Units units_ = Units::Metric;
  routes::Table table_;
  std::vector<Row> all_rows_;
  std::map<uint16_t, const Row*> table_rows_;
  std::map<uint16_t, Typed> typed_;
  std::vector<uint16_t> left_; // the page's settings to leave at their limits
  std::set<uint16_t> seen_, reached_;
  std::set<std::string> walked_;
};

TEST_P(PageInputs, ShowStoredValuesAndTakeTypedOnes) { run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(CheckedInMachines, PageInputs, ::testing::ValuesIn(kMachines),
                         [](const ::testing::TestParamInfo<Machine>& i) { return std::string(i.param.name); });

} // namespace
