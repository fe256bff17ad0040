// The operator's routes through the sprayer's terminal pages: for each
// page a machine offers, the soft keys (and buttons) that a person presses,
// from the work mask on, to bring it up; open() walks a route on the
// simulated terminal as the operator would (only keys and buttons the
// terminal shows: it refuses anything else; an alarm that comes up on the
// way instead of the page is acknowledged), back_to_work_mask() leaves any
// page by its back key (held; the filling group's keys by their navigation
// key held) until the work mask with its main keys (602) is shown again.
// A test opens a page with
//
//   ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "speed calibration"), "");
//
// (the answer is empty when the page came up, else what the terminal
// showed instead). The tables are written from the soft key tables of the
// menus and pages (docs/operator-interface.md, the map of routes).
#pragma once

#include <string>
#include <vector>

#include "UI_PoolNames.h"
#include "UI_PoolObjects.h"
#include "UI_VTChange.h"
#include "peers/vt_terminal.h"
#include "sim.h"

namespace routes {

// One action of the operator on the page shown.
struct Step {
  enum Kind : uint8_t {
    Press,   // the soft key object `object` of the shown soft key mask, pressed and released
    Hold,    // the same, held for a long press
    Button,  // the button `object` of the shown mask, pressed and released
    Numeric, // the value `value` typed into the input `object` of the shown mask
  } kind;
  uint16_t object;
  uint32_t value = 0;
};
inline Step press(uint16_t key) { return {Step::Press, key}; }
inline Step hold(uint16_t key) { return {Step::Hold, key}; }
inline Step button(uint16_t id) { return {Step::Button, id}; }
inline Step type(uint16_t input, uint32_t value) { return {Step::Numeric, input, value}; }
// The page indicator's button: a page of several pages turns to its next
// (the menus to the next menu).
inline Step next_page() { return button(UI_BTN_NEXT_PAGE); }
// The key of key code `code` on the menu and page soft key masks (codes 11,
// 13, 15, 17, 19 in the first column, 12, 14, 16, 18 in the second, 4 the
// back key at the bottom).
inline uint16_t key(uint16_t mask, uint8_t code) {
  static const uint8_t kPosition[20] = {0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 1, 6, 2, 7, 3, 8, 4, 9, 5};
  return UI_SK_KEY(mask, code < 20 ? kPosition[code] : 0);
}

// A page and how it is reached: from the page of route `from` (none: the
// work mask with its main keys 602), the steps; then the terminal shows
// data mask `page` with soft key mask `keys` (0: whichever the page takes).
struct Route {
  std::string name;
  uint16_t page, keys;
  std::string from;
  std::vector<Step> steps;
};
using Table = std::vector<Route>;

// How long a press waits at most for the page it brings up.
constexpr sim::Nanos kPageWait = 4000 * sim::kMilli;

namespace detail {

inline bool showing(const test::VirtualTerminal& vt, uint16_t page, uint16_t keys) {
  return vt.model().active_mask() == page && (keys == 0 || vt.model().active_soft_key_mask() == keys);
}

// The pool's key code of key object `k`.
inline uint8_t key_code(const test::VirtualTerminal& vt, uint16_t k) {
  const vtpeer::VtObject* o = vt.model().object(k);
  return o ? uint8_t(o->get(2)) : 0;
}

// The last key of the shown soft key mask with that key code (0xFFFF:
// none): the navigation and back keys stand at the bottom.
inline uint16_t key_with_code(const test::VirtualTerminal& vt, uint8_t code) {
  uint16_t found = vtpeer::kNull;
  for (uint16_t k : vt.model().soft_keys())
    if (key_code(vt, k) == code) found = k;
  return found;
}

// An alarm mask is shown, with its keys (its first acknowledges it).
inline bool alarm_shown(const test::VirtualTerminal& vt) {
  const vtpeer::VtObject* mask = vt.model().object(vt.model().active_mask());
  return mask && mask->type == vtpeer::kAlarmMask && !vt.model().soft_keys().empty();
}

// The texts key `id` draws (through its shown containers and pointers),
// one after the other with a space between.
inline std::string key_text(const vtpeer::VtModel& m, uint16_t id, int depth = 0) {
  const vtpeer::VtObject* o = m.object(id);
  if (!o || depth > 8 || (o->type == vtpeer::kContainer && o->hidden)) return "";
  if (o->type == vtpeer::kObjectPointer)
    return o->value == vtpeer::kNull ? "" : key_text(m, uint16_t(o->value), depth + 1);
  std::string t = o->type == vtpeer::kOutputString ? m.text_of(id) : "";
  t.erase(t.find_last_not_of(' ') + 1);
  for (const vtpeer::VtChild& c : o->children) {
    const std::string more = key_text(m, c.id, depth + 1);
    if (!more.empty()) t += (t.empty() ? "" : " ") + more;
  }
  return t;
}

// The key that leaves a page of another pool (the terminal's service and
// tank gauge pages): the one that reads "Back" or "Abort".
inline uint16_t leaving_key(const test::VirtualTerminal& vt) {
  for (uint16_t k : vt.model().soft_keys()) {
    const std::string t = key_text(vt.model(), k);
    if (t.find("Back") != std::string::npos || t.find("Abort") != std::string::npos) return k;
  }
  return vtpeer::kNull;
}

inline std::string where(const test::VirtualTerminal& vt) {
  std::string r = vt.describe();
  const size_t nl = r.find('\n');
  return nl == std::string::npos ? r : r.substr(0, nl);
}

} // namespace detail

inline bool act(test::VirtualTerminal& vt, const Step& step) {
  bool done = false;
  sim::Nanos settle = 300 * sim::kMilli;
  switch (step.kind) {
  case Step::Press:
    done = vt.press_key(step.object);
    break;
  case Step::Hold:
    done = vt.press_key(step.object, 1500 * sim::kMilli);
    settle = 1800 * sim::kMilli;
    break;
  case Step::Button:
    done = vt.press_button(step.object);
    break;
  case Step::Numeric: // an accepted code redraws the page: time for it
    done = vt.enter_numeric(step.object, step.value);
    settle = 800 * sim::kMilli;
    break;
  }
  sim::run_for(settle);
  return done;
}

inline std::string back_to_work_mask(test::VirtualTerminal& vt) {
  for (int round = 0; round < 16; ++round) {
    if (detail::showing(vt, UI_MASK_WORK, UI_SKM_WORK_MAIN)) return "";
    const vtpeer::VtObject* mask = vt.model().object(vt.model().active_mask());
    uint16_t k = vtpeer::kNull;
    if (mask && mask->type == vtpeer::kAlarmMask) { // acknowledged with its first key
      if (!vt.model().soft_keys().empty()) k = vt.model().soft_keys().front();
      if (k != vtpeer::kNull) (void)act(vt, press(k));
    } else if (vt.model().active_mask() == UI_MASK_WORK) {
      // the work keys' navigation key; in the filling group's keys held
      // (pressed it turns to the group's next keys; the group's later masks
      // give it code 4)
      const uint16_t keys = vt.model().active_soft_key_mask();
      const bool filling = (keys >= UI_SKM_ADDITIONAL_1 && keys <= UI_SKM_ADDITIONAL_3) ||
                           keys == UI_SKM_ADDITIONAL_4 || keys == UI_SKM_ADDITIONAL_5 || keys == UI_SKM_ADDITIONAL_6 ||
                           keys == UI_SKM_ADDITIONAL_7;
      k = detail::key_with_code(vt, 2);
      if (k == vtpeer::kNull && filling) k = detail::key_with_code(vt, 4);
      if (k != vtpeer::kNull) (void)act(vt, filling ? hold(k) : press(k));
    } else if (vt.model().active_soft_key_mask() >= 600 && vt.model().active_soft_key_mask() <= 699) {
      // the page's back key, held: back to where the menus were opened
      k = detail::key_with_code(vt, 4);
      if (k != vtpeer::kNull) (void)act(vt, hold(k));
    } else { // a page of another pool: its own back key
      k = detail::leaving_key(vt);
      if (k != vtpeer::kNull) (void)act(vt, press(k));
    }
    if (k == vtpeer::kNull) return "no key leads back from " + detail::where(vt);
    sim::run_for(500 * sim::kMilli);
  }
  return detail::showing(vt, UI_MASK_WORK, UI_SKM_WORK_MAIN) ? "" : "not back on the work mask: " + detail::where(vt);
}

inline const Route* find(const Table& table, const std::string& name) {
  for (const Route& r : table)
    if (r.name == name) return &r;
  return nullptr;
}

inline const Route* find(const Table& table, uint16_t page) {
  for (const Route& r : table)
    if (r.page == page) return &r;
  return nullptr;
}

inline std::string open(test::VirtualTerminal& vt, const Table& table, const std::string& name) {
  std::vector<const Route*> path;
  for (const Route* r = find(table, name); r; r = r->from.empty() ? nullptr : find(table, r->from)) {
    path.insert(path.begin(), r);
    if (path.size() > table.size()) return "the routes to " + name + " go round";
  }
  if (path.empty()) return "no route to " + name;
  if (!path.front()->from.empty()) return "no route " + path.front()->from;
  const std::string back = back_to_work_mask(vt);
  if (!back.empty()) return back;
  for (const Route* r : path) {
    for (const Step& s : r->steps)
      if (!act(vt, s))
        return r->name + ": step on " + std::to_string(s.object) + " refused (" +
               (vt.refusals().empty() ? std::string() : vt.refusals().back()) + ") on " + detail::where(vt);
    for (sim::Nanos t = 0; t < kPageWait && !detail::showing(vt, r->page, r->keys); t += 100 * sim::kMilli) {
      if (r->page != vt.model().active_mask() && detail::alarm_shown(vt)) // acknowledged, as a person does
        (void)act(vt, press(vt.model().soft_keys().front()));
      sim::run_for(100 * sim::kMilli);
    }
    if (!detail::showing(vt, r->page, r->keys))
      return r->name + ": expected data mask " + std::to_string(r->page) + " with soft key mask " +
             std::to_string(r->keys) + ", the terminal shows " + detail::where(vt);
  }
  return "";
}

inline std::string open(test::VirtualTerminal& vt, const Table& table, uint16_t page) {
  const Route* r = find(table, page);
  return r ? open(vt, table, r->name) : "no route to data mask " + std::to_string(page);
}

const Table& shipped_machine();
const Table& options_machine();

// The page of data mask `page` (and soft key mask `keys`, 0: any) by the
// checked-in machine's route, else (where the machine does not offer that
// one) by the options machine's: for a test whose machine offers the page
// either way. The answer names what each route met instead.
inline std::string open_page(test::VirtualTerminal& vt, uint16_t page, uint16_t keys = 0) {
  std::string failed;
  for (const Table* t : {&shipped_machine(), &options_machine()})
    for (const Route& r : *t)
      if (r.page == page && (keys == 0 || r.keys == keys)) {
        const std::string why = open(vt, *t, r.name);
        if (why.empty()) return "";
        failed += why + "\n";
        break;
      }
  return failed.empty()
             ? "no route to data mask " + std::to_string(page) + " with soft key mask " + std::to_string(keys)
             : failed;
}

// ---- the tables
namespace detail {

// What every machine offers: the work mask's pages, the menus and the
// settings behind them. `settings_2`: the second settings menu (639) is
// offered (a pressure sensor).
inline Table common_routes(bool settings_2) {
  const uint16_t work = UI_SKM_WORK_MAIN, m1 = UI_SKM_MENU_MACHINE, m2 = UI_SKM_MENU_MACHINE_2,
                 s1 = UI_SKM_MENU_SETTINGS, s2 = UI_SKM_MENU_SETTINGS_2, iso = UI_SKM_ISO_MENU,
                 diag = UI_SKM_DIAGNOSTICS;
  Table t = {
      {"work mask", UI_MASK_WORK, work, "", {}},
      {"counters", UI_MASK_COUNTERS, 0, "work mask", {press(UI_SK_KEY(work, 1))}},
      {"filling", UI_MASK_FILLING, UI_SKM_FILLING, "work mask", {press(UI_SK_KEY(work, 2))}},
      {"boom overview", UI_MASK_BOOM_OVERVIEW, 0, "work mask", {press(UI_SK_KEY(work, 7))}},
      {"machine menu", UI_MASK_MACHINE_PARAMETERS, m1, "work mask", {press(UI_SK_KEY(work, 6))}},
      {"machine menu 2", UI_MASK_MACHINE_PARAMETERS, m2, "machine menu", {next_page()}},
      {"settings menu", UI_MASK_MACHINE_PARAMETERS, s1, "machine menu 2", {next_page()}},
      {"speed calibration", UI_MASK_SPEED_CALIBRATION, UI_SKM_SPEED_CALIBRATION, "machine menu", {press(key(m1, 11))}},
      {"boom sections", UI_MASK_BOOM_SECTIONS, UI_SKM_BOOM_SECTIONS, "machine menu", {press(key(m1, 13))}},
      {"side configuration",
       UI_MASK_SIDE_CONFIGURATION,
       UI_SKM_SIDE_CONFIGURATION,
       "machine menu",
       {press(key(m1, 12))}},
      {"iso menu", UI_MASK_ISO_MENU, iso, "settings menu", {press(key(s1, 11))}},
      {"iso settings", UI_MASK_ISO_SETTINGS, UI_SKM_MENU, "iso menu", {press(key(iso, 13))}},
      {"isb settings", UI_MASK_ISB_SETTINGS, UI_SKM_SHARED_LAYOUT, "iso menu", {press(key(iso, 17))}},
      {"menu extra", UI_MASK_MENU_EXTRA, UI_SKM_MENU_EXTRA, "iso menu", {press(key(iso, 15))}},
      {"optimisation", UI_MASK_OPTIMISATION, UI_SKM_MENU, "menu extra", {press(key(UI_SKM_MENU_EXTRA, 16))}},
      {"aux settings", UI_MASK_AUX_SETTINGS, UI_SKM_MENU, "settings menu", {press(key(s1, 13))}},
      {"geometry", UI_MASK_GEOMETRY, UI_SKM_SHARED_LAYOUT, "settings menu", {press(key(s1, 17))}},
      {"units", UI_MASK_UNITS, UI_SKM_SHARED_LAYOUT, "settings menu", {press(key(s1, 14))}},
      {"diagnostics", UI_MASK_DIAGNOSTICS, diag, "settings menu", {press(key(s1, 16))}},
      {"hardware diagnostics", UI_MASK_HARDWARE_DIAG, diag, "diagnostics", {press(key(diag, 12))}},
      {"configuration file", UI_MASK_CONFIGURATION_FILE, diag, "diagnostics", {press(key(diag, 14))}},
      {"memory diagnostics", UI_MASK_MEMORY_DIAG, diag, "diagnostics", {press(key(diag, 16))}},
  };
  if (settings_2) t.push_back({"settings menu 2", UI_MASK_MACHINE_PARAMETERS, s2, "settings menu", {next_page()}});
  return t;
}

// An access code typed digit by digit into the machine menu's code inputs
// (the digits' inputs weigh 1, 10, 100, 10000, 100000, 1000, 10^6, 10^7).
inline std::vector<Step> access_code(uint32_t code) {
  static const uint32_t kWeight[] = {1, 10, 100, 10000, 100000, 1000, 1000000, 10000000};
  std::vector<Step> steps;
  for (uint16_t i = 0; i < 8; ++i)
    steps.push_back(type(uint16_t(UI_NV_ACCESS_DIGIT_FIRST - 3000 + i), (code / kWeight[i]) % 10u));
  return steps;
}

// The factory settings open at the service level: its code typed into the
// machine menu's code inputs, back to the work mask, then the menus again
// to the diagnostics and their factory key. The service level stays open
// until the sprayer restarts: a walk takes these routes last.
inline Table factory_settings_routes() {
  Route code{"service level", UI_MASK_WORK, UI_SKM_WORK_MAIN, "machine menu",
             access_code(UI_ACCESS_CODE_SERVICE_DEFAULT)};
  code.steps.push_back(hold(key(UI_SKM_MENU_MACHINE, 4)));
  const uint16_t menu = UI_MASK_MACHINE_PARAMETERS;
  return {code,
          {"service machine menu", menu, UI_SKM_MENU_MACHINE, "service level", {press(UI_SK_KEY(UI_SKM_WORK_MAIN, 6))}},
          {"service machine menu 2", menu, UI_SKM_MENU_MACHINE_2, "service machine menu", {next_page()}},
          {"service settings menu", menu, UI_SKM_MENU_SETTINGS, "service machine menu 2", {next_page()}},
          {"service diagnostics",
           UI_MASK_DIAGNOSTICS,
           UI_SKM_DIAGNOSTICS,
           "service settings menu",
           {press(key(UI_SKM_MENU_SETTINGS, 16))}},
          {"factory settings",
           UI_MASK_FACTORY_SETTINGS,
           UI_SKM_SHARED_LAYOUT,
           "service diagnostics",
           {press(key(UI_SKM_DIAGNOSTICS, 11))}}};
}

} // namespace detail

// The checked-in machine (UserApp/machines/sprayer.machine with what the
// README's run adds, sprayer_run.machine).
inline const Table& shipped_machine() {
  static const Table t = [] {
    Table r = detail::common_routes(true);
    // The flowmeter's calibration stands in the regulation's place on the
    // second machine menu while the regulation page has nothing to set.
    r.push_back({"flow calibration",
                 UI_MASK_FLOW_CALIBRATION,
                 UI_SKM_FLOW_CALIBRATION,
                 "machine menu 2",
                 {press(UI_SK_KEY(UI_SKM_REGULATION_SETTINGS, 7))}});
    for (const Route& f : detail::factory_settings_routes()) r.push_back(f);
    return r;
  }();
  return t;
}

// That machine with the options of UserApp/machines/sprayer_options.machine
// (selectable nozzles, automatic folding with arm sensors, height
// management, driving direction, joystick, work modes, pressure
// calibration, slant sensor).
inline const Table& options_machine() {
  static const Table t = [] {
    const uint16_t m1 = UI_SKM_MENU_MACHINE, m2 = UI_SKM_MENU_MACHINE_2, s2 = UI_SKM_MENU_SETTINGS_2;
    Table r = detail::common_routes(true);
    const uint16_t s1 = UI_SKM_MENU_SETTINGS, reg = UI_SKM_REGULATION_SETTINGS;
    r.push_back({"regulation settings", UI_MASK_REGULATION_SETTINGS, reg, "machine menu 2", {press(key(m2, 14))}});
    r.push_back({"flow calibration",
                 UI_MASK_FLOW_CALIBRATION,
                 UI_SKM_FLOW_CALIBRATION,
                 "regulation settings",
                 {press(key(reg, 14))}});
    r.push_back({"logged records",
                 UI_MASK_LOGGED_RECORDS,
                 UI_SKM_LOGGED_RECORDS,
                 "regulation settings",
                 {press(key(reg, 16))}});
    r.push_back({"pump settings", UI_MASK_PUMP_SETTINGS, UI_SKM_PUMP_SETTINGS, "machine menu 2", {press(key(m2, 12))}});
    r.push_back({"section rate control",
                 UI_MASK_SECTION_RATE_CONTROL,
                 UI_SKM_SECTION_RATE_CONTROL,
                 "machine menu 2",
                 {press(key(m2, 15))}});
    r.push_back({"teldrix configuration",
                 UI_MASK_TELDRIX_CONFIGURATION,
                 UI_SKM_TELDRIX_SETTINGS,
                 "settings menu",
                 {press(key(s1, 15))}});
    r.push_back({"teldrix calibration",
                 UI_MASK_TELDRIX_CONFIGURATION,
                 UI_SKM_TELDRIX_2,
                 "teldrix configuration",
                 {press(UI_SK_KEY(UI_SKM_TELDRIX_SETTINGS, 3))}});
    r.push_back({"rpm settings", UI_MASK_RPM_SETTINGS, UI_SKM_MENU, "settings menu 2", {press(key(s2, 13))}});
    r.push_back(
        {"scissor settings", UI_MASK_PLAIN_2, UI_SKM_SCISSOR_SETTINGS, "settings menu 2", {press(key(s2, 14))}});
    r.push_back(
        {"row spacing settings", UI_MASK_PLAIN_3, UI_SKM_ROW_SETTINGS, "settings menu 2", {press(key(s2, 16))}});
    // The joystick assistant's key: on the boom keys (603), or where the
    // keys were composed, on the next work keys with a free fifth place.
    r.push_back(
        {"work keys 611", UI_MASK_WORK, UI_SKM_WORK_RATES, "work mask", {press(UI_SK_KEY(UI_SKM_WORK_MAIN, 10))}});
    r.push_back(
        {"joystick", UI_MASK_JOYSTICK, UI_SKM_JOYSTICK, "work keys 611", {press(UI_SK_KEY(UI_SKM_WORK_BOOM, 5))}});
    r.push_back(
        {"height settings", UI_MASK_HEIGHT_SETTINGS, UI_SKM_HEIGHT_SETTINGS, "machine menu", {press(key(m1, 15))}});
    r.push_back({"auto folding settings",
                 UI_MASK_AUTO_FOLDING_SETTINGS,
                 UI_SKM_AUTO_FOLDING_SETTINGS,
                 "machine menu",
                 {press(key(m1, 17))}});
    r.push_back({"arm angle",
                 UI_MASK_PLAIN_1,
                 UI_SKM_ARM_ANGLE,
                 "auto folding settings",
                 {press(key(UI_SKM_AUTO_FOLDING_SETTINGS, 13))}});
    r.push_back({"nozzle calibration",
                 UI_MASK_NOZZLE_CALIBRATION,
                 UI_SKM_NOZZLE_CALIBRATION,
                 "machine menu",
                 {press(key(m1, 14))}});
    r.push_back(
        {"nozzle settings", UI_MASK_NOZZLE_SETTINGS, UI_SKM_NOZZLE_SETTINGS, "machine menu", {press(key(m1, 16))}});
    r.push_back({"driving direction",
                 UI_MASK_DRIVING_DIRECTION,
                 UI_SKM_MENU,
                 "speed calibration",
                 {press(key(UI_SKM_SPEED_CALIBRATION, 17))}});
    r.push_back({"boom slant", UI_MASK_BOOM_SLANT, UI_SKM_BOOM_SLANT, "machine menu 2", {press(key(m2, 11))}});
    r.push_back({"work modes", UI_MASK_WORK_MODES, UI_SKM_WORK_MODES, "machine menu 2", {press(key(m2, 17))}});
    r.push_back({"pressure calibration",
                 UI_MASK_PRESSURE_CALIBRATION,
                 UI_SKM_PRESSURE_CALIBRATION,
                 "settings menu 2",
                 {press(key(s2, 12))}});
    for (const Route& f : detail::factory_settings_routes()) r.push_back(f);
    return r;
  }();
  return t;
}

// The operator opens an access level: the machine menu by its route and
// the level's code typed as one number into its access code input (the
// menu stays shown; the menus' keys follow the level when they are opened
// again). The level stays open until the sprayer restarts or the terminal
// connects again. The answer is empty when the code was taken.
inline std::string enter_access_code(test::VirtualTerminal& vt, uint32_t code) {
  const std::string why = open(vt, shipped_machine(), "machine menu");
  if (!why.empty()) return why;
  if (!act(vt, type(uint16_t(UI_NV_ACCESS_CODE - 3000), code)))
    return "access code input refused (" + (vt.refusals().empty() ? std::string() : vt.refusals().back()) + ")";
  return "";
}

} // namespace routes
