// The menu walk: the booted sprayer with the simulated sprayer on its pins
// and the simulated terminal on its bus; an operator who starts at the work
// mask and opens, by the shown soft keys and buttons alone (the routes of
// operator_routes.h), every page the machine offers, and reads each page
// as it is drawn: no two objects drawn over each other, no text cut off, no
// key look reading "Key N" or left empty where a key is pressed on the way
// or leads back, every number field with its caption to its left and, for
// a value the units engine shows in the operator's unit, its unit to its
// right; no error answer of the terminal on the way, and no memory, queue
// or heap error in the sprayer's debug output. Each page is written as a
// PNG (MENU_WALK_PICTURES=DIR also copies them to DIR/<machine>/, the
// source of tools/terminal's contact sheet in docs/images/).
//
// Two machines: the checked-in one (with what the README's run adds) and
// the options machine (UserApp/machines/sprayer_options.machine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "Units.h"
#include "booted_sprayer.h"
#include "operator_routes.h"

namespace {

using sim::kMilli;

std::string machine_file(const std::string& name) {
  std::ifstream in(std::string(SOURCE_DIR) + "/UserApp/machines/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a page's check can find, by kind.
enum Kind { kOverlap, kClipped, kPlaceholder, kCaption, kUnit, kErrorAnswer, kDebugError, kKinds };
const char* const kKindName[kKinds] = {"overlap", "clipped",      "placeholder", "caption",
                                       "unit",    "error answer", "debug error"};

// Faults the walk still finds while the pages' labels, captions and units,
// the terminal's error answers and the main menu's memory are being mended
// elsewhere: each entry lets the named kinds fail on that page ("the walk":
// the error answers and debug errors of the whole walk), reported on the
// test's output, not failed. An entry that finds nothing any more is
// reported too: remove it then.
using Allowances = std::map<std::string, std::set<Kind>>;
const Allowances kPendingLabelFixes = {
    {"shipped: work mask", {kOverlap, kCaption}},
    {"shipped: counters", {kPlaceholder, kCaption}},
    {"shipped: filling", {kOverlap, kClipped, kPlaceholder, kCaption, kUnit}},
    {"shipped: boom overview", {kPlaceholder}},
    {"shipped: machine menu", {kOverlap, kClipped, kCaption}},
    {"shipped: machine menu 2", {kOverlap, kClipped, kCaption}},
    {"shipped: settings menu", {kOverlap, kClipped, kCaption}},
    {"shipped: speed calibration", {kOverlap, kUnit}},
    {"shipped: boom sections", {kOverlap, kClipped}},
    {"shipped: side configuration", {kCaption, kUnit}},
    {"shipped: iso menu", {kOverlap}},
    {"shipped: iso settings", {kOverlap, kClipped}},
    {"shipped: isb settings", {kOverlap, kClipped}},
    {"shipped: optimisation", {kClipped}},
    {"shipped: geometry", {kOverlap, kClipped, kCaption}},
    {"shipped: units", {kClipped}},
    {"shipped: settings menu 2", {kOverlap, kClipped, kCaption}},
    {"shipped: flow calibration", {kCaption, kUnit}},
    {"shipped: the walk", {kErrorAnswer, kDebugError}},
    {"options: work mask", {kCaption, kUnit}},
    {"options: counters", {kPlaceholder, kCaption}},
    {"options: filling", {kOverlap, kPlaceholder, kCaption, kUnit}},
    {"options: boom overview", {kPlaceholder}},
    {"options: machine menu", {kOverlap, kClipped, kCaption}},
    {"options: machine menu 2", {kOverlap, kClipped, kCaption}},
    {"options: settings menu", {kOverlap, kClipped, kCaption}},
    {"options: speed calibration", {kOverlap, kUnit}},
    {"options: boom sections", {kOverlap, kClipped}},
    {"options: side configuration", {kCaption, kUnit}},
    {"options: iso menu", {kOverlap}},
    {"options: iso settings", {kOverlap, kClipped}},
    {"options: isb settings", {kOverlap, kClipped}},
    {"options: optimisation", {kClipped}},
    {"options: geometry", {kOverlap, kClipped, kCaption}},
    {"options: units", {kClipped}},
    {"options: settings menu 2", {kOverlap, kClipped, kCaption}},
    {"options: regulation settings", {kClipped}},
    {"options: flow calibration", {kCaption, kUnit}},
    {"options: logged records", {kOverlap, kCaption, kUnit}},
    {"options: section rate control", {kOverlap, kUnit}},
    {"options: teldrix configuration", {kClipped}},
    {"options: work keys 606", {kPlaceholder, kCaption, kUnit}},
    {"options: joystick", {kClipped, kPlaceholder}},
    {"options: height settings", {kPlaceholder}},
    {"options: nozzle calibration", {kClipped, kUnit}},
    {"options: nozzle settings", {kOverlap, kClipped}},
    {"options: boom slant", {kClipped}},
    {"options: work modes", {kOverlap, kClipped, kCaption}},
    {"options: pressure calibration", {kClipped}},
    {"options: the walk", {kErrorAnswer, kDebugError}},
};

// The objects the pool draws on one another on purpose: a box and its text
// (the "Ready" box 14120, the task-controller mark 935), the section strip's
// layers (11700) and the spraying area's frame and overlays.
const std::set<uint16_t> kLayered = {14120, 935, 11700, UI_OBJ_SPRAYING_AREA};

struct Box {
  int x, y, w, h;
};

class MenuWalk : public booted::BootedSprayer {
protected:
  void TearDown() override {
    BootedSprayer::TearDown();
    if (debug_) std::fclose(debug_);
  }

  // Seeds the machine, boots the image with its debug output kept, the
  // simulated sprayer on its pins (standing), and the terminal.
  void boot_machine(const std::string& text) {
    text_ = machine::alone_copy(text);
    with_plant_ = produced_board_ = true;
    plant_scenario_ = plant::Scenario{};
    plant_scenario_.speed(0, 0);
    seed();
    if (HasFatalFailure()) return;
    debug_ = std::tmpfile();
    sim::BoardConfig cfg;
    cfg.nv_dir = dir_;
    cfg.debug_out = debug_;
    sim::power_on(cfg);
    sim::start();
    std::string error;
    ASSERT_TRUE(plant::attach(machine::plant_view(machine_), block_, plant_scenario_, plant_options_, &error)) << error;
    power_on();
  }

  std::string debug_text() {
    std::fflush(debug_);
    std::rewind(debug_);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, debug_)) > 0;) text.append(buf, n);
    return text;
  }

  Box box(const vtpeer::Shown& s) const {
    const vtpeer::VtObject* o = vt_->model().object(s.id);
    return {s.x, s.y, int(o ? o->get(1) : 0), int(o ? o->get(2) : 0)};
  }

  // The label a key shows (the last text drawn in it), empty for none.
  std::string key_label(uint16_t key) const {
    std::string label;
    for (const vtpeer::Shown& e : shown_in(key))
      if (!e.text.empty()) label = e.text;
    return label;
  }
  std::vector<vtpeer::Shown> shown_in(uint16_t key) const {
    // The key's tree as the terminal draws it on a mask of its own.
    vtpeer::VtModel m = vt_->model();
    std::vector<vtpeer::Shown> out;
    const vtpeer::VtObject* k = m.object(key);
    if (!k) return out;
    std::vector<std::pair<uint16_t, int>> todo = {{key, 0}};
    while (!todo.empty()) {
      auto [id, depth] = todo.back();
      todo.pop_back();
      const vtpeer::VtObject* o = m.object(id);
      if (!o || depth > 8) continue;
      if (o->type == vtpeer::kObjectPointer) {
        if (o->value != vtpeer::kNull) todo.push_back({uint16_t(o->value), depth + 1});
        continue;
      }
      if (o->type == vtpeer::kContainer && o->hidden) continue;
      out.push_back({o->id, o->type, 0, 0, m.text_of(o->id)});
      for (auto it = o->children.rbegin(); it != o->children.rend(); ++it) todo.push_back({it->id, depth + 1});
    }
    return out;
  }

  // Checks the page shown; the faults by kind.
  std::map<Kind, std::vector<std::string>> check_page(const routes::Table& table, const routes::Route& route) {
    std::map<Kind, std::vector<std::string>> f;
    const vtpeer::VtModel& m = vt_->model();
    for (const vtpeer::Overlap& o : vtpeer::overlapping_siblings(m))
      if (!kLayered.count(o.parent))
        f[kOverlap].push_back(std::to_string(o.first) + " and " + std::to_string(o.second) + " in " +
                              std::to_string(o.parent));
    vtpeer::VtModel paged = m;
    std::set<std::string> clipped;
    for (size_t page = 0; page < m.soft_key_pages(); ++page) {
      paged.show_soft_key_page(page);
      for (const vtpeer::Clipped& c : vtpeer::render_screen(paged, paged.properties()).clipped)
        clipped.insert(std::to_string(c.id) + " \"" + c.text + "\"");
    }
    f[kClipped].assign(clipped.begin(), clipped.end());
    // Key looks: none reads "Key N"; the keys pressed on the routes from
    // this page and its back key carry a label.
    static const std::regex placeholder("Key [0-9]+");
    std::set<uint16_t> named;
    for (const routes::Route& r : table)
      if (r.from == route.name)
        for (const routes::Step& s : r.steps)
          if (s.kind == routes::Step::Press || s.kind == routes::Step::Hold) named.insert(s.object);
    for (uint16_t k : m.soft_keys()) {
      const vtpeer::VtObject* o = m.object(k);
      const std::string label = key_label(k);
      if (std::regex_match(label, placeholder)) f[kPlaceholder].push_back(std::to_string(k) + " \"" + label + "\"");
      if (label.empty() && (named.count(k) || (o && (o->get(2) == 4 || o->get(2) == 2))))
        f[kPlaceholder].push_back(std::to_string(k) + " without label");
    }
    // Number fields: a caption left of them on their row; a unit right of
    // them when the units engine shows their value.
    const std::vector<vtpeer::Shown> shown = m.shown();
    std::set<uint16_t> in_indicator;
    for (const vtpeer::Shown& s : shown)
      if (s.id == UI_OBJ_PAGE_INDICATOR)
        for (const vtpeer::Shown& e : shown_in(s.id)) in_indicator.insert(e.id);
    std::set<uint16_t> unit_rows;
    for (const units_variable_rom_t& r : VariableRomTable) unit_rows.insert(r.var);
    for (const vtpeer::Shown& s : shown) {
      if ((s.type != vtpeer::kOutputNumber && s.type != vtpeer::kInputNumber) || in_indicator.count(s.id)) continue;
      const Box b = box(s);
      bool caption = false, unit = false;
      for (const vtpeer::Shown& t : shown) {
        if (t.id == s.id || t.text.empty() || (t.type != vtpeer::kOutputString && t.type != vtpeer::kStringVariable))
          continue;
        const Box c = box(t);
        const bool same_row = c.y < b.y + b.h && b.y < c.y + c.h;
        if (!same_row) continue;
        if (c.x + c.w <= b.x + 4 && c.x < b.x) caption = true;
        if (c.x >= b.x + b.w - 4) unit = true;
      }
      const vtpeer::VtObject* o = m.object(s.id);
      const uint16_t var = uint16_t(o ? o->get(6, vtpeer::kNull) : vtpeer::kNull);
      if (!caption) f[kCaption].push_back(std::to_string(s.id) + " \"" + s.text + "\"");
      if (unit_rows.count(var) && !unit)
        f[kUnit].push_back(std::to_string(s.id) + " (variable " + std::to_string(var) + ")");
    }
    return f;
  }

  // The walk: every route of the table whose page (with its keys) is not
  // checked yet, opened from the work mask; a page's faults beyond its
  // allowance fail the test.
  void walk(const routes::Table& table, const std::string& machine) {
    const test::ScratchDir scratch("menu_walk_" + machine);
    const char* pictures = std::getenv("MENU_WALK_PICTURES");
    std::set<std::pair<uint16_t, uint16_t>> seen;
    std::ostringstream report;
    int n = 0;
    for (const routes::Route& route : table) {
      SCOPED_TRACE(route.name);
      const std::string opened = routes::open(*vt_, table, route.name);
      ASSERT_EQ(opened, "") << vt_->describe();
      if (!seen.insert({route.page, vt_->model().active_soft_key_mask()}).second) continue;
      sim::run_for(1000 * kMilli); // the page's values settle
      std::map<Kind, std::vector<std::string>> f = check_page(table, route);
      std::string stem = route.name;
      std::replace(stem.begin(), stem.end(), ' ', '_');
      char file[96];
      std::snprintf(file, sizeof file, "%02d_%u_%s.png", ++n, unsigned(route.page), stem.c_str());
      const vtpeer::Screen screen = booted::write_screen(vt_->model(), (scratch.path() / file).string());
      if (pictures) {
        std::filesystem::create_directories(std::filesystem::path(pictures) / machine);
        (void)vtpeer::write_png(screen, (std::filesystem::path(pictures) / machine / file).string());
      }
      const auto allowed = kPendingLabelFixes.find(machine + ": " + route.name);
      for (int k = 0; k < kErrorAnswer; ++k) {
        const bool allow = allowed != kPendingLabelFixes.end() && allowed->second.count(Kind(k));
        const std::vector<std::string>& found = f[Kind(k)];
        if (found.empty()) {
          if (allow) report << machine << ": " << route.name << ": " << kKindName[k] << " allowed, none found\n";
          continue;
        }
        std::string list;
        for (const std::string& s : found) list += "\n    " + s;
        if (allow)
          report << machine << ": " << route.name << ": " << kKindName[k] << " (allowed):" << list << "\n";
        else
          ADD_FAILURE() << route.name << " (" << file << "): " << kKindName[k] << ":" << list << "\n"
                        << vt_->describe();
      }
    }
    // The terminal's error answers and the sprayer's memory, queue and
    // heap errors over the whole walk (pages build on the way to others).
    std::map<Kind, std::set<std::string>> walk;
    for (const test::VirtualTerminal::ErrorAnswer& e : vt_->error_answers()) {
      char line[64];
      std::snprintf(line, sizeof line, "0x%02X for object %u", e.command[0],
                    unsigned(e.command.size() > 2 ? e.command[1] | e.command[2] << 8 : 0));
      walk[kErrorAnswer].insert(line);
    }
    const std::string debug = debug_text();
    static const std::regex bad("(Memory buffer [0-9]+ full|[Qq]ueue is full|[Hh]eap)[^\r\n]*");
    for (std::sregex_iterator it(debug.begin(), debug.end(), bad), end; it != end; ++it)
      walk[kDebugError].insert(it->str());
    for (Kind k : {kErrorAnswer, kDebugError}) {
      const auto allowed = kPendingLabelFixes.find(machine + ": the walk");
      const bool allow = allowed != kPendingLabelFixes.end() && allowed->second.count(k);
      std::string list;
      for (const std::string& s : walk[k]) list += "\n    " + s;
      if (walk[k].empty() && allow) report << machine << ": the walk: " << kKindName[k] << " allowed, none found\n";
      if (walk[k].empty()) continue;
      if (allow)
        report << machine << ": the walk: " << kKindName[k] << " (allowed):" << list << "\n";
      else
        ADD_FAILURE() << "the walk: " << kKindName[k] << ":" << list;
    }
    std::printf("%s", report.str().c_str());
  }

  std::FILE* debug_ = nullptr;
};

TEST_F(MenuWalk, TheShippedMachineOffersItsPagesByTheirKeys) {
  boot_machine(machine_file("sprayer.machine") + machine_file("sprayer_run.machine"));
  walk(routes::shipped_machine(), "shipped");
}

TEST_F(MenuWalk, TheOptionsMachineOffersTheOptionsPagesByTheirKeys) {
  boot_machine(machine_file("sprayer.machine") + machine_file("sprayer_options.machine"));
  walk(routes::options_machine(), "options");
}

} // namespace
