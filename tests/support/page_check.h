// Whether a page the simulated terminal shows reads right for a person:
// nothing drawn over anything else, no text cut off (on the data mask and
// on every page of soft keys), no placeholder key label ("Key 2"), every
// value with its caption on its line (and, asked for, no label repeated
// under several readings), and the values that have a unit with their unit beside
// them; and whether the run behind it went right: no
// error answer of the terminal to the working set's object commands, no
// line of the sprayer's debug log telling that a memory pool, the fault
// queue or the heap ran out. The findings come back as text, one line
// each, empty when all is right, so a test can print what is wrong.
//
// On a booted sprayer (tests/UserApp/booted_sprayer.h) one call checks the
// page the terminal shows now and the run so far; the units of the shown
// values are the units engine's (each value's unit label):
//
//     EXPECT_EQ(page_findings(), "");
//
// and, with a page's own exceptions:
//
//     test::PageCheck check;
//     check.layered = {14120};
//     EXPECT_EQ(page_findings(check), "") << "page " << vt_->model().active_mask();
//
// Elsewhere: check_page(vt, sprayer_log, check), or its parts.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "peers/vt_model.h"

namespace test {

class VirtualTerminal;

struct PageCheck {
  // Containers whose children are drawn one on another on purpose (a box
  // and its text, layered pictures): their children are not compared, but
  // for two texts (no text is drawn over another text anywhere).
  std::set<uint16_t> layered;
  // Values (numbers, input lists) that need no caption of their own on
  // their line: a caption above a row of them, a value inside a drawing.
  std::set<uint16_t> uncaptioned;
  // Values whose unit must stand right of them on their line.
  std::set<uint16_t> with_unit;
  // Values and the output strings of their unit (one per page that shows
  // the value): where such a value is shown, one of them is shown too, not
  // empty, right of it on its line.
  std::map<uint16_t, std::set<uint16_t>> units;
  // Number variables whose numbers, where shown, need a unit right of them
  // on their line (a word within reach; the unit the operator chose).
  std::set<uint16_t> unit_variables;
  // Also report soft keys that draw something but no text (a key that
  // draws nothing, the empty key or one whose function the machine does
  // not offer, aside).
  bool blank_keys = false;
  // Also report buttons of the page that show nothing (no text, no
  // picture) and have no caption right beside them on their line (a check
  // box's): an option's button a person cannot read.
  bool button_labels = false;
  // Buttons that show a picture of what they choose, nothing where there is
  // nothing to picture (not reported as unlabelled).
  std::set<uint16_t> picture_buttons;
  // Also report a label repeated under several readings of a line
  // ("selected" under each of three values): each reading needs its own
  // name.
  bool repeated_labels = false;
  // The terminal's unit system: a shown text that names a unit of another
  // system (a word of units joined by "/", a text that is one unit, a unit
  // after a number) is reported. kAnyUnits: not checked.
  enum UnitSystem : uint8_t { kAnyUnits, kMetric, kUs, kImperial };
  UnitSystem unit_system = kAnyUnits;
};

// The findings on what the terminal shows now (its active data or alarm
// mask and its soft key mask, every page of keys), one line each.
std::string check_page_readable(const vtpeer::VtModel& model, const PageCheck& check = {});

// The terminal's error answers (VirtualTerminal::error_answers) from the
// `from`-th on, one line each; answers to commands for the objects
// `pending` are left out.
std::string check_terminal_answers(const VirtualTerminal& vt, size_t from = 0, const std::set<uint16_t>& pending = {});

// The lines of the sprayer's debug log that tell that a memory pool
// ("Memory buffer N full"), the fault queue ("Fault_Queue is full") or the
// heap ran out, or that the display task stored a fault ("*** Fault
// Disp_BadGroupId ...").
std::string check_sprayer_log(const std::string& log);

// All three: check_page_readable on what `vt` shows, then
// check_terminal_answers and check_sprayer_log.
std::string check_page(const VirtualTerminal& vt, const std::string& sprayer_log, const PageCheck& check = {});

} // namespace test
