// The menu walk: the booted sprayer with the simulated sprayer on its pins
// and the simulated terminal on its bus; an operator at the service level
// who starts at the work mask and presses, page after page, every key the
// terminal shows, as a person finds the pages: each page a key brings up is
// walked in its turn (reached again from the work mask by the keys that
// found it). On every page the walk reads what is drawn with the page
// check (support/page_check.h): no two objects drawn over each other, no
// text cut off, no key without a label or with a placeholder, every value
// with its caption to its left and, for a value the units engine shows in
// the operator's unit, its unit to its right, and no unit of another unit
// system than the terminal's; every input of the inputs' table
// (page_input_rows.h) showing what it holds; no error answer of the
// terminal on the way, no memory, queue or heap error and no fault of
// the display task in the sprayer's debug output, and no temporary alarm's
// mask a second after its cause went. And of the keys:
// - every key shown does something: it brings up another page, changes
//   what the page shows, makes the sprayer send the terminal something
//   it did not send anyway, switches an output of the board (a pin that
//   did not change anyway) or a function's output wherever it sits, or
//   raises an alarm (a key that acts only when
//   held is held);
// - the back key of a page reads "Back" and, pressed, brings back the page
//   that opened it (the boom overview's folding keys: held); a page that
//   shows its page indicator turns its pages with the indicator's button;
// - a key that reads nothing does nothing when pressed;
// - the work and folding keys' navigation never stops on keys with
//   nothing to press.
// The work and folding keys' functions are not pressed (they move the
// machine; their own tests press them), only their page and navigation
// keys. Each page is written as a PNG (MENU_WALK_PICTURES=DIR also copies
// them to DIR/<machine>/, the source of the contact sheets in docs/images/).
//
// One walk a machine, on every checked-in machine: the README's (the
// checked-in machine with what its run adds; also on a US terminal), the
// options machine, the cab's, the vineyard, the boom and the
// air-assisted machine; and the README machine with the filling group's
// rinsing and stirring outputs, which no checked-in machine has. Each
// checked-in machine's pages are read again, without pressing their keys,
// after a power cycle with a terminal of each other unit system (metric,
// US, imperial), in the same boot's stored state. The data masks each
// checked-in machine reaches are the table of docs/operator-interface.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "CL_Alarm.h"
#include "SPR_Tank.h"
#include "Folding_PWM.h"
#include "UI_ObjectGrids.h"
#include "Units.h"
#include "CL_VtSelection.h"
#include "booted_sprayer.h"
#include "mcu/gpio_model.h"
#include "operator_routes.h"
#include "page_input_rows.h"

namespace {

using sim::kMilli;

// The board's pins that changed level since they were last cleared: what
// the machine's outputs did (a key that moves the machine acts on them).
std::set<std::pair<unsigned, unsigned>>& changed_pins() {
  static std::set<std::pair<unsigned, unsigned>> pins;
  return pins;
}
void listen_to_pins() {
  static bool listening = false;
  if (listening) return;
  listening = true;
  mcu::gpio_add_listener([](unsigned port, unsigned pin, int) { changed_pins().insert({port, pin}); });
}

// The functions' outputs (bit i: the output of the function in row i of
// the function table; then the proportional folding channels' states and
// targets) whose state changed while `span` ran, sampled every 100 ms: what
// a key did to the machine's outputs wherever they sit (the board's pins, a
// module's, a proportional valve's current).
std::vector<uint8_t> outputs_now() {
  std::vector<uint8_t> v(std::begin(HW_FctOutStateTable), std::end(HW_FctOutStateTable));
  for (const FoldingPWM_fct_details& c : FoldingPWM_channels) {
    v.push_back(uint8_t(c.fct_state));
    v.push_back(c.RightChannel_target_PWM_value);
    v.push_back(c.LeftChannel_target_PWM_value);
  }
  return v;
}
std::set<size_t> outputs_changed(sim::Nanos span) {
  std::set<size_t> changed;
  std::vector<uint8_t> last = outputs_now();
  for (sim::Nanos t = 0; t < span; t += 100 * kMilli) {
    sim::run_for(std::min<sim::Nanos>(100 * kMilli, span - t));
    const std::vector<uint8_t> now = outputs_now();
    for (size_t i = 0; i < last.size(); ++i)
      for (size_t b = 0; b < 8u; ++b)
        if (((now[i] ^ last[i]) >> b) & 1u) changed.insert(i * 8u + b);
    last = now;
  }
  return changed;
}

std::string machine_file(const std::string& name) {
  std::ifstream in(std::string(SOURCE_DIR) + "/UserApp/machines/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tank gauge's tank page: its capacity and reference volume inputs
// and the library's volume unit label.
constexpr uint16_t kTankCapacity = 58309, kTankReference = 58310, kTankVolumeUnit = 58612;
// The boom arm angle page's right fold-out key: nothing to do while the
// arm stands unfolded, as it does when the walk reaches the page.
constexpr uint16_t kArmPageRightFoldOut = 6567;

using Units = test::VirtualTerminal::Units;

// What the walk reads on every page (support/page_check.h) besides what
// every booted test reads (BootedSprayer::page_findings): every key that
// draws something shows a label, every number of a variable that the
// units engine writes in the operator's unit has a unit right of it, and
// every unit shown is one of the terminal's (`units`).
test::PageCheck walk_check(Units units = Units::Metric) {
  test::PageCheck check;
  check.blank_keys = true;
  check.button_labels = true;
  check.repeated_labels = true;
  // The side configuration's areas: each button pictures its area's
  // distributor, an empty one an area without.
  for (uint16_t b = UI_BTN_SIDE_AREA_FIRST; b <= UI_BTN_SIDE_AREA_LAST; ++b) check.picture_buttons.insert(b);
  check.unit_system = units == Units::Metric ? test::PageCheck::kMetric
                      : units == Units::Us   ? test::PageCheck::kUs
                                             : test::PageCheck::kImperial;
  for (const units_variable_rom_t& r : VariableRomTable) check.unit_variables.insert(r.var);
  // The speed calibration's pulses name their distance in their caption
  // ("Pulses/100 m"), which follows the operator's unit.
  check.unit_variables.erase(4804);
  // The boom pages' columns in cm (the arms' heights, the scissor and row
  // parts' positions) name their unit in the title under their caption
  // ("Unit: in").
  for (uint16_t v : {UI_NV_ARM_HEIGHT_CM_LEFT, UI_NV_ARM_HEIGHT_CM_MIDDLE, UI_NV_ARM_HEIGHT_CM_RIGHT,
                     UI_NV_SCISSOR_CM_1, UI_NV_SCISSOR_CM_2, UI_NV_SCISSOR_CM_3, UI_NV_ROW_LEFT_CM, UI_NV_ROW_RIGHT_CM})
    check.unit_variables.erase(v);
  // The page indicator's numbers ("1/2", container 950) name themselves,
  // where a page places it (not always on the title's line); the
  // recycling panel's values on the counters page stand under its title.
  check.uncaptioned.insert({14501, 14502, 43769, 1712, 43770, 43771, 1715, 43773});
  // The tank gauge's capacity and reference volume: the library's volume
  // unit beside them.
  check.units[kTankCapacity].insert(kTankVolumeUnit);
  check.units[kTankReference].insert(kTankVolumeUnit);
  return check;
}

// A page as the walk tells them apart: the data mask (or alarm mask) and
// its soft key mask.
using Page = std::pair<uint16_t, uint16_t>;

std::string name_of(const Page& p) { return std::to_string(p.first) + "/" + std::to_string(p.second); }

// The object a terminal command names (kNull: none): bytes 1-2 of the
// object commands, the data mask of Change Soft Key Mask.
uint16_t object_of(const std::vector<uint8_t>& c) {
  if (c.size() < 3 || c[0] < 0xA0 || c[0] > 0xBF) return vtpeer::kNull;
  if (c[0] == 0xAE) return c.size() > 5 ? uint16_t(c[4] | c[5] << 8) : vtpeer::kNull;
  if (c[0] == 0xAD) return c.size() > 4 ? uint16_t(c[3] | c[4] << 8) : vtpeer::kNull;
  return uint16_t(c[1] | c[2] << 8);
}

// The texts a key draws (its shown containers and pointers followed), and
// whether it draws anything.
bool key_label(const vtpeer::VtModel& m, uint16_t id, int depth, std::string& label) {
  const vtpeer::VtObject* o = m.object(id);
  if (!o || depth > 8) return false;
  if (o->type == vtpeer::kObjectPointer)
    return o->value != vtpeer::kNull && key_label(m, uint16_t(o->value), depth + 1, label);
  if (o->type == vtpeer::kContainer && o->hidden) return false;
  bool drawn = depth > 0 && o->type != vtpeer::kContainer;
  if (o->type == vtpeer::kOutputString || o->type == vtpeer::kOutputNumber) {
    std::string t = m.text_of(id);
    t.erase(t.find_last_not_of(' ') + 1);
    t.erase(0, t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
    if (!t.empty()) label += (label.empty() ? "" : " ") + t;
  }
  for (const vtpeer::VtChild& c : o->children) drawn = key_label(m, c.id, depth + 1, label) || drawn;
  return drawn;
}

class MenuWalk : public booted::BootedSprayer {
protected:
  // Seeds the machine and boots the image with the simulated sprayer on
  // its pins (standing) and the terminal (`setup`: its units); the
  // start's alarms acknowledged.
  void boot_machine(const std::string& text, const test::VtSetup& setup = {}) {
    text_ = machine::alone_copy(text);
    with_plant_ = produced_board_ = true;
    plant_scenario_ = plant::Scenario{};
    plant_scenario_.speed(0, 0);
    boot(nullptr, setup);
    acknowledge_alarms();
  }

  Page here() const { return {vt_->model().active_mask(), vt_->model().active_soft_key_mask()}; }
  // What a person sees of the page: the data mask drawn, and the keys with
  // their labels (not which page of keys the terminal turned to).
  std::string seen() const {
    const vtpeer::Screen s = vtpeer::render_screen(vt_->model(), vt_->model().properties());
    const int w = std::min<int>(vt_->model().properties().mask_width, s.width);
    std::string out;
    for (int y = 0; y < s.height; ++y)
      out.append(reinterpret_cast<const char*>(&s.rgb[size_t(y) * size_t(s.width) * 3u]), size_t(w) * 3u);
    for (uint16_t k : vt_->model().soft_keys()) {
      std::string l;
      (void)key_label(vt_->model(), k, 0, l);
      out += "|" + std::to_string(k) + ":" + l;
    }
    return out;
  }
  // The page indicator's numbers: the page shown, the pages.
  uint32_t page_number() const {
    const vtpeer::VtObject* o = vt_->model().object(UI_NV_PAGE_SHOWN);
    return o ? o->value : 0;
  }
  uint32_t page_count() const {
    const vtpeer::VtObject* o = vt_->model().object(UI_NV_PAGE_COUNT);
    return o ? o->value : 0;
  }
  bool alarm_shown() const {
    const vtpeer::VtObject* m = vt_->model().object(vt_->model().active_mask());
    return m && m->type == vtpeer::kAlarmMask;
  }
  // The alarms shown acknowledged, each with its first key, as a person
  // does, after its other keys were seen to act; what they said.
  std::string acknowledge() {
    std::string said;
    for (int i = 0; i < 6 && alarm_shown() && !vt_->model().soft_keys().empty(); ++i) {
      for (const vtpeer::Shown& s : vt_->model().shown())
        if (s.type == vtpeer::kOutputString && s.text.size() > said.size()) said = s.text;
      outlived_cause();
      alarm_keys_act();
      if (!alarm_shown() || vt_->model().soft_keys().empty()) break;
      (void)routes::act(*vt_, routes::press(vt_->model().soft_keys().front()));
      sim::run_for(400 * kMilli);
    }
    return said;
  }
  // The keys of the alarm mask shown besides its acknowledgement, each
  // pressed once: it acts (the mask, its keys or the machine's outputs
  // change), or it is a finding (alarm_findings_), once a key and label.
  void alarm_keys_act() {
    const uint16_t mask = vt_->model().active_mask();
    const std::vector<uint16_t> keys = vt_->model().soft_keys();
    for (size_t i = 1; i < keys.size(); ++i) {
      std::string label;
      if (!key_label(vt_->model(), keys[i], 0, label) || !alarm_keys_tried_.insert({keys[i], label}).second) continue;
      const std::string what =
          "alarm mask " + std::to_string(mask) + ": key " + std::to_string(keys[i]) + " \"" + label + "\"";
      const std::string before = seen();
      const std::vector<uint8_t> outputs = outputs_now();
      if (!vt_->press_key(keys[i], 0)) {
        alarm_findings_ += what + ": the terminal refused it\n";
        continue;
      }
      sim::run_for(800 * kMilli);
      if (vt_->model().active_mask() == mask && seen() == before && outputs_now() == outputs)
        alarm_findings_ += what + " does nothing\n";
      if (vt_->model().active_mask() != mask) return;
    }
  }
  std::set<std::pair<uint16_t, std::string>> alarm_keys_tried_;
  std::string alarm_findings_;
  std::set<std::pair<std::pair<uint16_t, uint16_t>, uint16_t>> blank_keys_tried_;

  // A temporary alarm's mask shown while its cause is gone (the alarm no
  // longer raised) and still a second later: a finding (alarm_findings_).
  // A permanent alarm stays until the operator acknowledges it.
  void outlived_cause() {
    const auto withdrawn = [] {
      const uint8_t i = ALARM_GlobalState.CurrentAlarmIndex;
      return i != ALARM_NONE && i < ALARM_TABLE_SIZE && ALARM_Parameters.Definition[i].AlarmLevel != 0u &&
             !ALARM_GetAlarmRequestState(i);
    };
    if (!alarm_shown() || !withdrawn()) return;
    const uint8_t alarm = ALARM_GlobalState.CurrentAlarmIndex;
    const uint16_t mask = vt_->model().active_mask();
    sim::run_for(1000 * kMilli);
    if (alarm_shown() && vt_->model().active_mask() == mask && withdrawn() &&
        ALARM_GlobalState.CurrentAlarmIndex == alarm)
      alarm_findings_ += "alarm mask " + std::to_string(mask) + " shows alarm " + std::to_string(alarm) +
                         " a second after its cause is gone\n";
  }

  // The terminal's units during the walk, and the inputs' table.
  Units units_ = Units::Metric;
  const std::vector<inputrows::Row> input_rows_ = inputrows::rows();

  // The back key of the sprayer's own pages (code 4; not the work and
  // folding keys, where that place turns the keys) as an operator reads
  // it: "Back", not a page turn and not nothing.
  std::string key_findings() const {
    std::string found;
    const Page page = here();
    if (page.second < 600 || page.second > 699 || page.first == UI_MASK_WORK || page.first == UI_MASK_BOOM_OVERVIEW)
      return found;
    for (uint16_t k : vt_->model().soft_keys()) {
      const vtpeer::VtObject* o = vt_->model().object(k);
      std::string label;
      if (o && o->get(2) == 4 && (!key_label(vt_->model(), k, 0, label) || label != "Back"))
        found += "back key " + std::to_string(k) + " reads \"" + label + "\", not \"Back\"\n";
    }
    return found;
  }

  // Every input shown that the inputs' table knows, against what it holds,
  // in the terminal's units (within half a step of the decimals shown).
  std::string value_findings() const {
    std::string found;
    for (const vtpeer::Shown& s : vt_->model().shown()) {
      if (s.type != vtpeer::kInputNumber && s.type != vtpeer::kInputList) continue;
      const vtpeer::VtObject* o = vt_->model().object(s.id);
      const inputrows::Row* row = nullptr;
      for (const inputrows::Row& r : input_rows_)
        if (r.input == s.id) row = &r;
      if (!o || !row || row->kind == inputrows::kOther || !row->field || row->text) continue;
      const double per = units_ == Units::Metric ? row->per_metric
                         : units_ == Units::Us   ? row->per_us
                                                 : unitfactors::imperial(row->per_us);
      const bool list = s.type == vtpeer::kInputList;
      const double shown = list ? double(o->value) : std::atof(vt_->model().text_of(s.id).c_str());
      const double step = list ? 1.0 : std::pow(10.0, -double(o->get(11)));
      const double want = row->field() / per;
      const bool blank = vt_->model().text_of(s.id).find_first_not_of(' ') == std::string::npos;
      if (std::isnan(want) ? !blank : std::fabs(shown - want) > step / 2.0 + 1e-6 * std::fabs(want)) {
        char line[160];
        std::snprintf(line, sizeof line, "input %u shows %s, it holds %g\n", unsigned(s.id),
                      vt_->model().text_of(s.id).c_str(), want);
        found += line;
      }
    }
    return found;
  }

  // From the work mask by `route`; false when the terminal refused a step
  // or does not show `page` at the end.
  bool reopen(const std::vector<routes::Step>& route, const Page& page) {
    if (!routes::back_to_work_mask(*vt_).empty()) return false;
    for (const routes::Step& s : route) {
      if (!routes::act(*vt_, s)) return false;
      sim::run_for(500 * kMilli);
      (void)acknowledge();
    }
    return here() == page;
  }
  // The same keys without the walk's fixed waits, for the pages read again
  // (their keys not pressed): each step waits for the page it brings up,
  // at most as long as reopen() does; the last step's page the whole time.
  bool reach(const std::vector<routes::Step>& route, const Page& page) {
    if (!to_work_mask()) return false;
    for (size_t i = 0; i < route.size(); ++i) {
      const bool last = i + 1 == route.size();
      const uint16_t next = last ? vtpeer::kNull : route[i + 1].object;
      if (!step(route[i], last, [&] {
            if (last) return here() == page;
            const std::vector<uint16_t> keys = vt_->model().soft_keys();
            return std::find(keys.begin(), keys.end(), next) != keys.end() || vt_->model().is_shown(next);
          }))
        return false;
      (void)acknowledge();
    }
    return here() == page;
  }
  // A step of a route (as routes::act takes it, and the half second after
  // it): done once the terminal shows another page after the key's release
  // (each step of a walk's route brings up another page), at most that
  // time; the whole time with `whole`.
  bool step(const routes::Step& s, bool whole, const std::function<bool()>& there = nullptr) {
    const Page from = here();
    const sim::Nanos start = sim::now();
    sim::Nanos least = 150 * kMilli, most = 800 * kMilli;
    bool done = false;
    switch (s.kind) {
    case routes::Step::Press:
      done = vt_->press_key(s.object);
      break;
    case routes::Step::Hold:
      done = vt_->press_key(s.object, 1500 * kMilli);
      least = 1650 * kMilli, most = 2300 * kMilli;
      break;
    case routes::Step::Button:
      done = vt_->press_button(s.object);
      break;
    case routes::Step::Numeric:
      done = vt_->enter_numeric(s.object, s.value);
      least = most = 1300 * kMilli;
      break;
    }
    if (whole) least = most;
    sim::run_for(least);
    const auto done_there = [&] { return here() != from && (!there || there()); };
    if (least < most && !done_there()) (void)sim::run_until(start + most, done_there);
    if (least < most) (void)sim::run_until(std::min(sim::now() + 100 * kMilli, start + most));
    return done;
  }
  // Back to the work mask by the keys routes::back_to_work_mask() presses,
  // each step waiting for the page it brings up.
  bool to_work_mask() {
    for (int round = 0; round < 16; ++round) {
      if (here() == Page(UI_MASK_WORK, UI_SKM_WORK_MAIN)) return true;
      uint16_t k = vtpeer::kNull;
      bool held = false;
      if (alarm_shown()) {
        if (!vt_->model().soft_keys().empty()) k = vt_->model().soft_keys().front();
      } else if (here().first == UI_MASK_WORK) {
        const uint16_t keys = here().second;
        const bool filling = (keys >= UI_SKM_ADDITIONAL_1 && keys <= UI_SKM_ADDITIONAL_3) ||
                             keys == UI_SKM_ADDITIONAL_4 || keys == UI_SKM_ADDITIONAL_5 ||
                             keys == UI_SKM_ADDITIONAL_6 || keys == UI_SKM_ADDITIONAL_7;
        k = routes::detail::key_with_code(*vt_, 2);
        if (k == vtpeer::kNull && filling) k = routes::detail::key_with_code(*vt_, 4);
        held = filling;
      } else if (here().second >= 600 && here().second <= 699) {
        k = routes::detail::key_with_code(*vt_, 4);
        held = true;
      } else {
        k = routes::detail::leaving_key(*vt_);
      }
      if (k == vtpeer::kNull) return false;
      (void)step(held ? routes::hold(k) : routes::press(k), false);
    }
    return here() == Page(UI_MASK_WORK, UI_SKM_WORK_MAIN);
  }

  // The key of the shown soft key mask that takes the operator back, or
  // kNull: the back key (code 4) of the sprayer's own masks, else the key
  // that reads "Back" or "Abort" (the other pools' pages).
  uint16_t back_key() const {
    uint16_t found = vtpeer::kNull;
    for (uint16_t k : vt_->model().soft_keys()) {
      const vtpeer::VtObject* o = vt_->model().object(k);
      std::string label;
      (void)key_label(vt_->model(), k, 0, label);
      if (here().second >= 600 && here().second <= 699 && o && o->get(2) == 4) found = k;
      if (found == vtpeer::kNull && (label == "Back" || label == "Abort")) found = k;
    }
    return found;
  }

  // The keys the walk presses on `page`: on the work and folding keys only
  // the navigation keys, the keys that open pages and the fan control's
  // keys (the fans' preset, down and up: they move no boom).
  static bool pressed_on(const Page& page, uint16_t key, uint8_t code) {
    if (page.first != UI_MASK_WORK && page.first != UI_MASK_BOOM_OVERVIEW) return true;
    static const std::set<uint16_t> kPageKeys = {6020, 6021, 6025, 6026, 6027, 6034};
    static const std::set<uint16_t> kFanKeys = {UI_SK_KEY(UI_SKM_WORK_AXLE_FAN, 2), UI_SK_KEY(UI_SKM_WORK_AXLE_FAN, 3),
                                                UI_SK_KEY(UI_SKM_WORK_AXLE_FAN, 8)};
    return code == 2 || (page.first == UI_MASK_BOOM_OVERVIEW && code == 4) || kPageKeys.count(key) ||
           (page.second == UI_SKM_WORK_AXLE_FAN && kFanKeys.count(key));
  }

  // A used machine before each key of the counters, filling and pump
  // pages (the pump's reference speed one the standing pump is not at: its
  // key takes the pump's speed over):
  // trips counted (a reset key has something to reset), the fill limits
  // a little below the tanks' capacities and a volume added (the limit key
  // has a limit to raise, or an added volume to clear; the fill keys room
  // to fill).
  // True when it seeded something (the page then shows it first).
  bool used(const Page& page) {
    if (page.first != UI_MASK_COUNTERS && page.first != UI_MASK_PUMP_SETTINGS && page.first != UI_MASK_FILLING)
      return false;
    if (page.first == UI_MASK_COUNTERS)
      in_task([] {
        // 1200 l, 3.5 ha, 7.25 km (in m), 1.5 h (in minutes)
        diag.trip_volume_f = 1200.0f, diag.area_worked_trip_f = 3.5f;
        diag.trip_distance_f = 7250.0f, diag.working_hours_f = 90.0f;
      });
    if (page.first == UI_MASK_PUMP_SETTINGS) in_task([] { diag.RPM_SetPoint_pump_f = 480.0f; });
    if (page.first == UI_MASK_FILLING)
      in_task([] {
        for (uint8_t t = 0; t < 2u; ++t) tank_contents_set_table_f[t] = tank_contents_max_table_f[t] * 0.9f;
        BinFillAdd = 150.0f;
      });
    return true;
  }

  // The walk's check with the values of the work mask's grid cells as
  // values that need no caption: a cell (40 x 40) shows its picture and its
  // values, which the picture names.
  test::PageCheck grid_values() const {
    test::PageCheck check = walk_check(units_);
    std::vector<uint16_t> todo;
    for (uint16_t cell = 0; cell < UI_GRID_CELLS; ++cell)
      if (const uint16_t o = UI_GridCellObject(cell); o != 0xFFFFu) todo.push_back(o);
    for (size_t i = 0; i < todo.size() && i < 2000; ++i) {
      const vtpeer::VtObject* o = vt_->model().object(todo[i]);
      if (!o) continue;
      check.uncaptioned.insert(o->id);
      if (o->type == vtpeer::kObjectPointer && o->value != vtpeer::kNull) todo.push_back(uint16_t(o->value));
      for (const vtpeer::VtChild& c : o->children) todo.push_back(c.id);
    }
    return check;
  }

  // The work mask's grid cells (40 x 40, each a picture and its values)
  // keep a gap from the captions of the lines beside them: a cell's value
  // touching a caption reads as one word ("0Area"), its picture crowds it.
  std::string cell_findings() const {
    constexpr int kCell = 40, kGap = 6;
    if (here().first != UI_MASK_WORK) return "";
    std::set<uint16_t> in_cells;
    std::vector<std::pair<uint16_t, std::pair<int, int>>> cells;
    const std::vector<vtpeer::Shown> shown = vt_->model().shown();
    for (uint16_t cell = 0; cell < UI_GRID_CELLS; ++cell) {
      const uint16_t o = UI_GridCellObject(cell);
      if (o == 0xFFFFu) continue;
      for (const vtpeer::Shown& s : shown)
        if (s.id == o) cells.push_back({o, {s.x, s.y}});
      std::vector<uint16_t> todo{o};
      for (size_t i = 0; i < todo.size() && i < 2000; ++i) {
        in_cells.insert(todo[i]);
        if (const vtpeer::VtObject* c = vt_->model().object(todo[i])) {
          if (c->type == vtpeer::kObjectPointer && c->value != vtpeer::kNull) todo.push_back(uint16_t(c->value));
          for (const vtpeer::VtChild& ch : c->children) todo.push_back(ch.id);
        }
      }
    }
    std::string found;
    for (const vtpeer::Shown& s : shown) {
      if (s.type != vtpeer::kOutputString || in_cells.count(s.id) || s.text.find_first_not_of(' ') == std::string::npos)
        continue;
      const vtpeer::VtObject* o = vt_->model().object(s.id);
      const int w = o ? int(o->get(1)) : 0, h = o ? int(o->get(2)) : 0;
      for (const auto& [cell, at] : cells)
        if (s.x < at.first + kCell + kGap && at.first - kGap < s.x + w && s.y < at.second + kCell &&
            at.second < s.y + h)
          found += "grid cell " + std::to_string(cell) + " crowds \"" + s.text + "\" (" + std::to_string(s.id) + ")\n";
    }
    return found;
  }

  // The findings of a page, without the captions' and units' of the values
  // on the pages of the other pools (the tank gauge's 58028, the service
  // pages' 600xx): their tables name their columns above the rows and
  // their values carry their units in their own texts; a unit the walk
  // names for a value (walk_check) is still looked for beside it.
  static std::string own_values(const Page& page, const std::string& found) {
    if (page.first < kOtherPools) return found;
    std::istringstream in(found);
    std::string kept;
    for (std::string line; std::getline(in, line);)
      if (line.find(" has no caption") == std::string::npos &&
          (line.find(" has no unit") == std::string::npos || line.find(" has no unit beside it") != std::string::npos))
        kept += line + "\n";
    return kept;
  }
  static constexpr uint16_t kOtherPools = 58000;
  // The service level: its code typed into the machine menu's code inputs,
  // the menus left.
  void enter_service_level() {
    const std::string why = routes::open(*vt_, routes::shipped_machine(), "machine menu");
    EXPECT_EQ(why, "");
    // (an alarm of the start that comes up meanwhile acknowledged first)
    for (const routes::Step& s : routes::detail::access_code(UI_ACCESS_CODE_SERVICE_DEFAULT)) {
      (void)acknowledge();
      EXPECT_TRUE(routes::act(*vt_, s)) << vt_->describe();
    }
    EXPECT_EQ(routes::back_to_work_mask(*vt_), "");
  }
  struct Result {
    std::map<Page, std::vector<routes::Step>> pages;
    std::map<Page, Page> parent; // the page whose key found it
    std::string findings;
  };

  // The walk of the machine booted, at the service level (every page and
  // key the machine offers shown) or, without `service`, at the operator's
  // own level; `machine` names its pictures.
  Result walk(const std::string& machine, bool service = true) {
    const test::ScratchDir scratch("menu_walk_" + machine);
    const char* pictures = std::getenv("MENU_WALK_PICTURES");
    Result r;
    std::ostringstream findings;
    // The service level: its code typed into the machine menu's code
    // inputs, the menus left.
    if (service) enter_service_level();
    std::deque<Page> todo{here()};
    r.pages[here()] = {};
    size_t answers = vt_->error_answers().size(), log = sprayer_log().size();
    int n = 0;
    while (!todo.empty()) {
      const Page page = todo.front();
      todo.pop_front();
      const std::vector<routes::Step> route = r.pages[page];
      if (!reopen(route, page)) {
        findings << machine << ": " << name_of(page) << " not reached again by its keys\n";
        continue;
      }
      // The page as drawn, once its values settled; the objects the
      // sprayer refreshes and the pins that change anyway.
      const size_t settle_from = vt_->from_working_set().size();
      listen_to_pins();
      changed_pins().clear();
      const std::set<size_t> live_outputs = outputs_changed(1000 * kMilli);
      const std::set<std::pair<unsigned, unsigned>> live_pins = changed_pins();
      (void)acknowledge();
      if (here() != page) continue; // an alarm took it away: reached again later
      std::set<uint16_t> live;
      for (size_t i = settle_from; i < vt_->from_working_set().size(); ++i)
        live.insert(object_of(vt_->from_working_set()[i].data));
      char file[96];
      std::snprintf(file, sizeof file, "%02d_%u_%u.png", ++n, unsigned(page.first), unsigned(page.second));
      const vtpeer::Screen screen = booted::write_screen(vt_->model(), (scratch.path() / file).string());
      if (pictures) {
        std::filesystem::create_directories(std::filesystem::path(pictures) / machine);
        (void)vtpeer::write_png(screen, (std::filesystem::path(pictures) / machine / file).string());
      }
      const std::string sprayer = sprayer_log();
      std::string found = own_values(page, test::check_page_readable(vt_->model(), page_defaults(grid_values()))) +
                          key_findings() + value_findings() + cell_findings() +
                          test::check_terminal_answers(*vt_, answers) +
                          test::check_sprayer_log(sprayer.substr(std::min(log, sprayer.size())));
      answers = vt_->error_answers().size();
      log = sprayer.size();
      // The work and folding keys, and a page's further keys: something to
      // press besides turning on or back.
      const auto parent = r.parent.find(page);
      if (page.first == UI_MASK_WORK || page.first == UI_MASK_BOOM_OVERVIEW ||
          (parent != r.parent.end() && parent->second.first == page.first)) {
        bool something = false;
        for (uint16_t k : vt_->model().soft_keys()) {
          std::string label;
          const vtpeer::VtObject* o = vt_->model().object(k);
          if (key_label(vt_->model(), k, 0, label) && o && o->get(2) != 2 && o->get(2) != 4) something = true;
        }
        if (!something) found += "keys with nothing to press but the navigation or back key\n";
      }
      // A key pressed as a person does (and, doing nothing, held): whether
      // it did something.
      // (the page indicator's button is pressed as a key is; a blank key,
      // `blank`, once, and what it did must be another page or a function's
      // output: a command it makes the sprayer send, a redraw, a lamp of
      // the board or an alarm that refuses it are no sign)
      std::string how; // what the last press did
      const auto press = [&](uint16_t key, const std::string& what, bool blank = false) {
        if (used(page)) sim::run_for(1000 * kMilli);
        bool acted = false;
        how.clear();
        const bool button = key == UI_BTN_NEXT_PAGE;
        for (sim::Nanos hold : {sim::Nanos(0), 2500 * kMilli}) {
          if (hold > 0 && blank) break;
          // (an alarm that came up over the page meanwhile acknowledged
          // first, as a person does)
          (void)acknowledge();
          const std::string before = blank ? std::string() : seen();
          const size_t from = vt_->from_working_set().size();
          changed_pins().clear();
          if (!(button ? vt_->press_button(key, hold) : vt_->press_key(key, hold))) {
            found += what + ": the terminal refused it\n";
            return true;
          }
          // What the machine did: outputs and pins that changed and do not
          // change as often when nothing is pressed (the same time idle).
          std::set<size_t> outputs;
          for (size_t f : outputs_changed(hold + 800 * kMilli))
            if (!live_outputs.count(f)) outputs.insert(f);
          std::set<std::pair<unsigned, unsigned>> pins;
          for (const auto& pin : changed_pins())
            if (!live_pins.count(pin)) pins.insert(pin);
          if (alarm_shown()) { // (a blank key's press that an alarm answers is refused)
            (void)acknowledge();
            acted = !blank;
          }
          const std::string after = blank ? std::string() : seen();
          for (size_t i = from; i < vt_->from_working_set().size() && !acted && !blank; ++i) {
            const uint16_t o = object_of(vt_->from_working_set()[i].data);
            acted = o != vtpeer::kNull && !live.count(o);
          }
          if (here() != page)
            how = "opens " + name_of(here());
          else if (before != after)
            how = "changes the page";
          acted = acted || here() != page || before != after;
          if (!acted && (!outputs.empty() || !pins.empty())) {
            changed_pins().clear();
            const std::set<size_t> idle = outputs_changed(hold + 800 * kMilli);
            for (size_t f : outputs) acted = acted || !idle.count(f);
            // (a board pin alone, a lamp of the board, is no sign of a blank key)
            for (const auto& pin : pins) acted = acted || (!blank && !changed_pins().count(pin));
            if (acted) how = "switches an output";
          }
          if (acted || here() != page) break;
        }
        return acted;
      };
      // Every key shown, once each (keys a press brings up too, and a key
      // again when a press changed its label); a key that did nothing once
      // more after the others (the end of a list a key moves in, an arm
      // at its stop: another key may have given it something to do).
      const uint16_t page_back = back_key();
      std::set<std::pair<uint16_t, std::string>> tried;
      std::vector<std::pair<uint16_t, std::string>> idle_keys;
      for (int round = 0; round < 20; ++round) {
        uint16_t key = vtpeer::kNull;
        std::string label;
        for (uint16_t k : vt_->model().soft_keys()) {
          std::string l;
          const vtpeer::VtObject* o = vt_->model().object(k);
          if (!key_label(vt_->model(), k, 0, l) || !o || tried.count({k, l})) continue;
          tried.insert({k, l});
          if (!pressed_on(page, k, uint8_t(o->get(2)))) continue;
          key = k, label = l;
          break;
        }
        // A page that shows its page indicator turns its pages with the
        // indicator's button (the numbers are the page's own; the menus
        // turn to the next menu).
        const std::string indicator = std::to_string(page_number()) + "/" + std::to_string(page_count());
        const bool numbered = key == vtpeer::kNull && vt_->model().is_shown(UI_BTN_NEXT_PAGE) &&
                              !tried.count({UI_BTN_NEXT_PAGE, indicator});
        if (numbered) {
          tried.insert({UI_BTN_NEXT_PAGE, indicator});
          key = UI_BTN_NEXT_PAGE, label = indicator;
        }
        if (key == vtpeer::kNull) break;
        const std::string what =
            (numbered ? "the page indicator \"" : "key " + std::to_string(key) + " \"") + label + "\"";
        const uint32_t number = page_number();
        if (!press(key, what) && !numbered) idle_keys.push_back({key, label});
        if (numbered && here().first == page.first && here().second == page.second && page_number() == number)
          found += what + " turns no page\n";
        if (here() == page) continue;
        // Another page: walked in its turn; the back key held on it brings
        // this one back (a new page of the same data mask is this page's
        // next keys).
        const Page to = here();
        if (!r.pages.count(to)) {
          std::vector<routes::Step> next = route;
          next.push_back(numbered ? routes::next_page() : routes::press(key));
          r.pages[to] = next;
          r.parent[to] = page;
          todo.push_back(to);
        }
        if (to.first != page.first && key != page_back && !numbered) {
          const uint16_t back = back_key();
          if (back == vtpeer::kNull) {
            found += what + " opens " + name_of(to) + ", which has no back key\n";
          } else {
            // (pressed as a back key is; the boom overview's folding keys
            // turn with theirs, "More >>", and are left by holding it, as
            // the work keys by their navigation key)
            (void)vt_->press_key(back, to.first == UI_MASK_BOOM_OVERVIEW ? 1500 * kMilli : 0);
            sim::run_for(2000 * kMilli);
            (void)acknowledge();
            if (here() != page)
              found += what + " opens " + name_of(to) + ", whose back key leads to " + name_of(here()) + "\n";
          }
        }
        if (here() != page && !reopen(route, page)) {
          found += "not reached again after " + what + "\n";
          break;
        }
      }
      // A key that reads nothing but acts when pressed: a key an operator
      // cannot read (a blank key that does nothing is no key), on every
      // page, the work and folding keys' too.
      if (here() == page)
        for (uint16_t k : vt_->model().soft_keys()) {
          std::string l;
          const std::vector<uint16_t> keys = vt_->model().soft_keys();
          if (here() != page || std::find(keys.begin(), keys.end(), k) == keys.end() ||
              key_label(vt_->model(), k, 0, l) || blank_keys_tried_.count({page, k}))
            continue;
          blank_keys_tried_.insert({page, k});
          const std::string what = "key " + std::to_string(k) + " (blank)";
          if (press(k, what, true)) {
            // On the page opened again: what changes as well without a
            // press (a page that times out, a late refresh) is no act.
            bool by_itself = true;
            if (reopen(route, page)) {
              sim::run_for(800 * kMilli);
              by_itself = here() != page;
            }
            if (!by_itself && reopen(route, page) && press(k, what, true))
              found += what + " shows no label but " + how + "\n";
          }
          if (here() != page && !reopen(route, page)) break;
        }
      for (const auto& [key, label] : idle_keys) {
        const std::string what = "key " + std::to_string(key) + " \"" + label + "\"";
        std::string shown;
        const std::vector<uint16_t> keys = vt_->model().soft_keys();
        const bool there = here() == page && std::find(keys.begin(), keys.end(), key) != keys.end() &&
                           key_label(vt_->model(), key, 0, shown) && shown == label;
        if (!there || !press(key, what)) {
          if (machine == "boom" && key == kArmPageRightFoldOut)
            std::printf("%s: %s: %s does nothing: the right arm stands at its unfolded point in the walk (its "
                        "keys fold it in and out in the arm pages' own test)\n",
                        machine.c_str(), name_of(page).c_str(), what.c_str());
          else
            found += what + " does nothing\n";
        }
        if (here() != page && !reopen(route, page)) break;
      }
      if (!found.empty()) findings << machine << ": " << name_of(page) << " (" << file << "):\n" << found;
    }
    r.findings = findings.str() + alarm_findings_;
    if (std::getenv("MENU_WALK_ROUTES")) // the pages and the keys that found them
      for (const auto& p : r.pages) {
        std::printf("%s %s:", machine.c_str(), name_of(p.first).c_str());
        for (const routes::Step& s : p.second) std::printf(" %u", unsigned(s.object));
        std::printf("\n");
      }
    return r;
  }

  // The pages a walk found, each opened again by its keys on a terminal
  // of `units` (the sprayer and the simulated sprayer power cycled with
  // it, as a job computer taken to another tractor's terminal) and read as
  // the walk reads them, without pressing their keys: the findings.
  std::string read_again(const std::string& machine, const Result& r, Units units, bool service) {
    vt_.reset();
    if (plant::attached()) plant::detach();
    sim::power_off();
    start_image();
    if (HasFatalFailure()) return "";
    units_ = units;
    power_on(terminal(units));
    acknowledge_alarms();
    if (HasFatalFailure()) return "";
    alarm_findings_.clear();
    if (service) enter_service_level();
    const std::string name = machine + (units == Units::Us ? "_us" : units == Units::Imperial ? "_imperial" : "");
    const test::ScratchDir scratch("menu_walk_" + name);
    const char* pictures = std::getenv("MENU_WALK_PICTURES");
    std::ostringstream findings;
    size_t answers = vt_->error_answers().size();
    int n = 0;
    for (const auto& [page, route] : r.pages) {
      if (!reach(route, page)) {
        findings << name << ": " << name_of(page) << " not reached again by its keys\n";
        continue;
      }
      sim::run_for(1000 * kMilli);
      (void)acknowledge();
      if (here() != page) continue;
      char file[96];
      std::snprintf(file, sizeof file, "%02d_%u_%u.png", ++n, unsigned(page.first), unsigned(page.second));
      const vtpeer::Screen screen = booted::write_screen(vt_->model(), (scratch.path() / file).string());
      if (pictures) {
        std::filesystem::create_directories(std::filesystem::path(pictures) / name);
        (void)vtpeer::write_png(screen, (std::filesystem::path(pictures) / name / file).string());
      }
      const std::string found =
          own_values(page, test::check_page_readable(vt_->model(), page_defaults(grid_values()))) + key_findings() +
          value_findings() + test::check_terminal_answers(*vt_, answers);
      answers = vt_->error_answers().size();
      if (!found.empty()) findings << name << ": " << name_of(page) << " (" << file << "):\n" << found;
    }
    return findings.str() + alarm_findings_;
  }

  static test::VtSetup terminal(Units units) {
    test::VtSetup setup;
    if (units != Units::Metric) setup.language = test::VirtualTerminal::language_command("en", units);
    return setup;
  }

  // A machine booted from `text` on a terminal of `units` and walked, then
  // read again on a terminal of each of `also`: no finding; the pages and
  // data masks it reached printed.
  void walk_machine(const std::string& name, const std::string& text, Units units = Units::Metric,
                    const std::vector<Units>& also = {}, bool service = true) {
    units_ = units;
    boot_machine(text, terminal(units));
    const Result r = walk(name, service);
    EXPECT_TRUE(r.findings.empty()) << r.findings;
    std::printf("%s: %zu pages, data masks %s\n", name.c_str(), r.pages.size(), listed(data_masks(r)).c_str());
    for (Units u : also) {
      const std::string found = read_again(name, r, u, service);
      EXPECT_TRUE(found.empty()) << found;
    }
  }

  // The data masks of the pages a walk reached.
  static std::set<uint16_t> data_masks(const Result& r) {
    std::set<uint16_t> masks;
    for (const auto& p : r.pages) masks.insert(p.first.first);
    return masks;
  }
  static std::string listed(const std::set<uint16_t>& masks) {
    std::string s;
    for (uint16_t m : masks) s += (s.empty() ? "" : ", ") + std::to_string(m);
    return s;
  }
};

// Each checked-in machine walked on a metric terminal and read again on a
// US and an imperial one (the README machine's walk on a US terminal
// below).
TEST_F(MenuWalk, TheReadmeMachine) {
  walk_machine("readme", machine_file("sprayer.machine") + machine_file("sprayer_run.machine"), Units::Metric,
               {Units::Imperial});
}

TEST_F(MenuWalk, TheOptionsMachine) {
  walk_machine("options", machine_file("sprayer.machine") + machine_file("sprayer_options.machine"), Units::Metric,
               {Units::Us, Units::Imperial});
}

TEST_F(MenuWalk, TheCabMachine) {
  walk_machine("cab",
               machine_file("sprayer.machine") + machine_file("sprayer_run.machine") + machine_file("cab.machine"),
               Units::Metric, {Units::Us, Units::Imperial});
}

// The README machine with the filling group's rinsing and stirring
// outputs (no checked-in machine has them): the group's keys over two or
// three soft key masks (stirring and rinsing on 607, the exclusive rinsing
// on 608, the pump on 609, the rinsing lines on 612), their navigation and
// the way back to the work keys, and the pump key with them.
std::string rinsing_and_stirring(const std::string& rinsing) {
  return machine_file("sprayer.machine") + machine_file("sprayer_run.machine") + rinsing +
         "function 0x056 BIN_STIRING  key=toggle port1=out:13\n";
}

TEST_F(MenuWalk, TheReadmeMachineWithRinsingAndStirring) {
  walk_machine("rinsing_stirring", rinsing_and_stirring("function 0x026 RINSING      key=toggle port1=out:17\n"
                                                        "function 0x02A RINSING_EXCL key=toggle port1=out:21\n"));
}

TEST_F(MenuWalk, TheReadmeMachineWithLineRinsingAndStirring) {
  walk_machine("line_rinsing_stirring", rinsing_and_stirring("function 0x09B RINSING_LINES key=toggle port1=out:17\n"));
}

// The same machine with the exclusive rinsing key moved to the filling
// page: that page's transfer mark beside the filling state, and the
// system stop alarm's text the tank gauge's stops set.
TEST_F(MenuWalk, TheReadmeMachineWithExclusiveRinsingOnTheFillingPage) {
  walk_machine("rinsing_on_filling_page", rinsing_and_stirring("function 0x026 RINSING      key=toggle port1=out:17\n"
                                                               "function 0x02A RINSING_EXCL key=toggle port1=out:21\n"
                                                               "RinseflowProg = 0x20\n"));
}

// The operator's own level (no service code typed): the pages and keys
// that level shows, among them the terminal selection's.
TEST_F(MenuWalk, TheOptionsMachineAtTheOperatorsLevel) {
  walk_machine("options_user", machine_file("sprayer.machine") + machine_file("sprayer_options.machine"), Units::Metric,
               {}, false);
}

// The terminal selection at the operator's level, reached by keys (the
// ISO menu's "VT sel." key), in each preference mode the operator types:
// the keys that mode shows, each with its label whole; Back to the ISO menu
// and the key again bring the page back with the mode kept.
TEST_F(MenuWalk, TheTerminalSelectionsKeysFitInEachModeAndItsPageComesBack) {
  boot_machine(machine_file("sprayer.machine") + machine_file("sprayer_run.machine"));
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "iso menu"), "");
  const auto open_selection = [&] {
    ASSERT_TRUE(vt_->press_key(UI_KEY_ISO_MENU_PROTECTED)) << vt_->describe();
    sim::run_for(1500 * kMilli);
    ASSERT_EQ(here(), Page(MVT_DATA_MASK, MVT_SOFTKEY_MASK)) << vt_->describe();
  };
  open_selection();
  constexpr uint16_t kApply = 62111, kBack = 62115, kInfo = 62116, kIdentify = 62117;
  const struct {
    uint32_t mode;
    std::set<uint16_t> keys; // the keys drawn
  } modes[] = {
      {MVT_PREFERED_VT_BY_NAME, {kApply, kBack, kInfo, kIdentify}},
      {MVT_PREFERED_VT_BY_INSTANCE, {kApply, kBack, kIdentify}},
      {MVT_NO_PREFERED_VT, {kApply, kBack}},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE("mode " + std::to_string(m.mode));
    ASSERT_TRUE(vt_->enter_numeric(MVT_NUM_MODE, m.mode));
    sim::run_for(1000 * kMilli);
    std::set<uint16_t> drawn;
    for (uint16_t k : vt_->model().soft_keys()) {
      std::string label;
      if (key_label(vt_->model(), k, 0, label)) drawn.insert(k);
    }
    // (apply stays lit once the mode differs from the one stored)
    if (m.mode == MVT_NO_PREFERED_VT) drawn.erase(kApply);
    std::set<uint16_t> wanted = m.keys;
    if (m.mode == MVT_NO_PREFERED_VT) wanted.erase(kApply);
    EXPECT_EQ(drawn, wanted) << vt_->describe();
    const std::string found = test::check_page_readable(vt_->model(), page_defaults(walk_check()));
    EXPECT_EQ(found.find("clipped"), std::string::npos) << found;
  }
  // Back to the menu that opened it, and the key again.
  ASSERT_TRUE(vt_->press_key(kBack));
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(vt_->model().active_mask(), UI_MASK_ISO_MENU) << vt_->describe();
  open_selection();
  const vtpeer::VtObject* mode = vt_->model().object(MVT_NUM_MODE);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->value, uint32_t(MVT_NO_PREFERED_VT));
  EXPECT_EQ(routes::back_to_work_mask(*vt_), "");
}

TEST_F(MenuWalk, TheVineyardMachine) {
  walk_machine("vineyard", machine_file("vineyard.machine"), Units::Metric, {Units::Us, Units::Imperial});
}

TEST_F(MenuWalk, TheBoomMachine) {
  walk_machine("boom", machine_file("boom.machine"), Units::Metric, {Units::Us, Units::Imperial});
}

TEST_F(MenuWalk, TheAirAssistedMachine) {
  walk_machine("air_assisted", machine_file("air_assisted.machine"), Units::Metric, {Units::Us, Units::Imperial});
}

// The same pages walked on a terminal that asks for US units: every value
// with its unit there too, and the longer unit texts still whole.
TEST_F(MenuWalk, TheReadmeMachineInUsUnits) {
  walk_machine("readme_us", machine_file("sprayer.machine") + machine_file("sprayer_run.machine"), Units::Us);
}

} // namespace
