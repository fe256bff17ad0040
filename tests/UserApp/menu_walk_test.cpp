// The menu walk: the booted sprayer with the simulated sprayer on its pins
// and the simulated terminal on its bus; an operator who starts at the work
// mask and opens, by the shown soft keys and buttons alone (the routes of
// operator_routes.h), every page the machine offers, and reads each page
// as it is drawn with the page check (support/page_check.h): no two
// objects drawn over each other, no text cut off, no key look reading
// "Key N" or drawn without a label, every value with its caption to its
// left and, for a value the units engine shows in the operator's unit, its
// unit to its right; no error answer of the terminal on the way, and no
// memory, queue or heap error in the sprayer's debug output. Each page is
// written as a PNG (MENU_WALK_PICTURES=DIR also copies them to
// DIR/<machine>/, the source of the contact sheets in docs/images/).
//
// Two machines: the checked-in one (with what the README's run adds), on a
// metric and on a US terminal, and the options machine
// (UserApp/machines/sprayer_options.machine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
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

// What the walk reads on every page (support/page_check.h) besides what
// every booted test reads (BootedSprayer::page_findings): every key that
// draws something shows a label, and every number of a variable that the
// units engine writes in the operator's unit has a unit right of it.
test::PageCheck walk_check() {
  test::PageCheck check;
  check.blank_keys = true;
  for (const units_variable_rom_t& r : VariableRomTable) check.unit_variables.insert(r.var);
  // The speed calibration's pulses name their distance in their caption
  // ("Pulses/100 m"), which follows the operator's unit.
  check.unit_variables.erase(4804);
  return check;
}

class MenuWalk : public booted::BootedSprayer {
protected:
  // Seeds the machine and boots the image with the simulated sprayer on
  // its pins (standing) and the terminal (`setup`: its units).
  void boot_machine(const std::string& text, const test::VtSetup& setup = {}) {
    text_ = machine::alone_copy(text);
    with_plant_ = produced_board_ = true;
    plant_scenario_ = plant::Scenario{};
    plant_scenario_.speed(0, 0);
    boot(nullptr, setup);
  }

  // The walk: every route of the table whose page (with its keys) is not
  // checked yet, opened from the work mask and checked; the terminal's
  // error answers and the sprayer's memory lines on the way count for the
  // page opened.
  void walk(const routes::Table& table, const std::string& machine) {
    const test::ScratchDir scratch("menu_walk_" + machine);
    const char* pictures = std::getenv("MENU_WALK_PICTURES");
    std::set<std::pair<uint16_t, uint16_t>> seen;
    size_t answers = 0, log = 0;
    int n = 0;
    for (const routes::Route& route : table) {
      SCOPED_TRACE(route.name);
      const std::string opened = routes::open(*vt_, table, route.name);
      ASSERT_EQ(opened, "") << vt_->describe();
      if (!seen.insert({route.page, vt_->model().active_soft_key_mask()}).second) continue;
      sim::run_for(1000 * kMilli); // the page's values settle
      std::string stem = route.name;
      std::replace(stem.begin(), stem.end(), ' ', '_');
      char file[96];
      std::snprintf(file, sizeof file, "%02d_%u_%s.png", ++n, unsigned(route.page), stem.c_str());
      const vtpeer::Screen screen = booted::write_screen(vt_->model(), (scratch.path() / file).string());
      if (pictures) {
        std::filesystem::create_directories(std::filesystem::path(pictures) / machine);
        (void)vtpeer::write_png(screen, (std::filesystem::path(pictures) / machine / file).string());
      }
      const std::string sprayer = sprayer_log();
      const std::string findings = test::check_page_readable(vt_->model(), page_defaults(walk_check())) +
                                   test::check_terminal_answers(*vt_, answers) +
                                   test::check_sprayer_log(sprayer.substr(std::min(log, sprayer.size())));
      answers = vt_->error_answers().size();
      log = sprayer.size();
      if (!findings.empty())
        ADD_FAILURE() << machine << ": " << route.name << " (" << file << "):\n" << findings << vt_->describe();
    }
  }
};

TEST_F(MenuWalk, TheShippedMachineOffersItsPagesByTheirKeys) {
  boot_machine(machine_file("sprayer.machine") + machine_file("sprayer_run.machine"));
  walk(routes::shipped_machine(), "shipped");
}

TEST_F(MenuWalk, TheOptionsMachineOffersTheOptionsPagesByTheirKeys) {
  boot_machine(machine_file("sprayer.machine") + machine_file("sprayer_options.machine"));
  walk(routes::options_machine(), "options");
}

// The same pages on a terminal that asks for US units: every value with
// its unit there too, and the longer unit texts still whole.
TEST_F(MenuWalk, TheShippedMachinesPagesReadRightInUsUnits) {
  test::VtSetup us;
  us.language = test::VirtualTerminal::language_command("en", test::VirtualTerminal::Units::Us);
  boot_machine(machine_file("sprayer.machine") + machine_file("sprayer_run.machine"), us);
  walk(routes::shipped_machine(), "shipped_us");
}

} // namespace
