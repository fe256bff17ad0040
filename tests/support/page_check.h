// Whether a page the simulated terminal shows reads right for a person:
// nothing drawn over anything else, no text cut off (on the data mask and
// on every page of soft keys), no placeholder key label ("Key 2"), every
// value with its caption on its line, and the values named with their
// unit beside them. The findings come back as text, one line each, empty
// when the page reads right, so a test can print what is wrong:
//
//     EXPECT_EQ(test::check_page_readable(vt_->model()), "");
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "peers/vt_model.h"

namespace test {

struct PageCheck {
  // Containers whose children are drawn one on another on purpose (a box
  // and its text, layered pictures): their children are not compared.
  std::set<uint16_t> layered;
  // Values (numbers, input lists) that need no caption of their own on
  // their line: a caption above a row of them, a value inside a drawing.
  std::set<uint16_t> uncaptioned;
  // Values whose unit must stand right of them on their line.
  std::set<uint16_t> with_unit;
  // Also report soft keys that show no text at all (the empty key aside).
  bool blank_keys = false;
};

// The findings on what the terminal shows now (its active data or alarm
// mask and its soft key mask, every page of keys), one line each.
std::string check_page_readable(const vtpeer::VtModel& model, const PageCheck& check = {});

} // namespace test
