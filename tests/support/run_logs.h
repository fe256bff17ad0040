// What a run of tools/run_working_set.sh must not leave in its logs: the
// terminal's error answers to the working set's object commands (an object
// the firmware writes that its pool does not hold) and the sprayer's lines
// telling that a memory pool, the fault queue or the heap ran out.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>

#include "support/page_check.h"
#include "support/processes.h"

namespace test {

// The offending lines of the run whose logs are in `logs`, one a line;
// empty when there are none.
inline std::string run_log_problems(const std::filesystem::path& logs) {
  std::string out;
  std::istringstream vt(read_file(logs / "virtual_terminal.log"));
  for (std::string line; std::getline(vt, line);)
    if (line.find("error answer") != std::string::npos) out += line + "\n";
  return out + check_sprayer_log(read_file(logs / "sprayer_app.debug.log"));
}

} // namespace test
