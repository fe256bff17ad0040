// The checked-in sprayer machine (UserApp/machines/sprayer.machine) as the
// tests load it: as described, with the functions it places on the I/O
// modules, or its alone copy (machine::alone_copy: every function on the
// sprayer's own pins) for tests that run a sprayer without its modules.
// A test changes a machine's text with replace_first() and without_rows().
// For suites that link the machine tools.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine_description.h"

namespace test {

inline std::string sprayer_machine_text() {
  std::ifstream in(std::string(SOURCE_DIR) + "/UserApp/machines/sprayer.machine");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string sprayer_alone_text() { return machine::alone_copy(sprayer_machine_text()); }

// The checked-in machine with the options whose pages the terminal offers
// only to a machine that has them (UserApp/machines/sprayer_options.machine),
// on the sprayer's own pins: the machine of routes::options_machine().
inline std::string options_alone_text() {
  std::ifstream in(std::string(SOURCE_DIR) + "/UserApp/machines/sprayer_options.machine");
  std::stringstream s;
  s << in.rdbuf();
  return machine::alone_copy(sprayer_machine_text() + s.str());
}

// `text` with its first `from` replaced by `to` (the test fails when it is missing).
inline std::string replace_first(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// `text` without the function rows of these identifiers ("0x079").
inline std::string without_rows(const std::string& text, const std::vector<std::string>& ids) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    bool drop = false;
    for (const std::string& id : ids)
      if (line.rfind("function " + id + " ", 0) == 0) drop = true;
    if (!drop) out += line + "\n";
  }
  return out;
}

} // namespace test
