// The checked-in sprayer machine (UserApp/machines/sprayer.machine) as the
// tests load it: as described, with the functions it places on the I/O
// modules, or its alone copy (machine::alone_copy: every function on the
// sprayer's own pins) for tests that run a sprayer without its modules.
// For suites that link the machine tools.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "machine_description.h"

namespace test {

inline std::string sprayer_machine_text() {
  std::ifstream in(std::string(SOURCE_DIR) + "/UserApp/machines/sprayer.machine");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string sprayer_alone_text() { return machine::alone_copy(sprayer_machine_text()); }

} // namespace test
