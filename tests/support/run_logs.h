// What a run of tools/run_working_set.sh must not leave in its logs: the
// terminal's error answers to the working set's object commands (an object
// the firmware writes that its pool does not hold) and the sprayer's lines
// telling that a memory pool, the fault queue or the heap ran out.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

// A step the terminal's scripted operator played, from its log
// ("[  47.500 s] operator: 1.8s     softkey 6"): its moment, its time in the
// script ("1.8s") and what it did as the log writes it ("softkey 6", with a
// mark such as "(not on the terminal: nothing sent)" when it has one).
struct OperatorStep {
  double t;
  std::string when, what;
};
inline std::vector<OperatorStep> operator_steps(const std::filesystem::path& logs) {
  std::vector<OperatorStep> out;
  std::istringstream vt(read_file(logs / "virtual_terminal.log"));
  for (std::string line; std::getline(vt, line);) {
    const size_t at = line.find("] operator: ");
    if (line.empty() || line[0] != '[' || at == std::string::npos) continue;
    std::istringstream step(line.substr(at + 12));
    OperatorStep s{std::atof(line.c_str() + 1), "", ""};
    step >> s.when;
    std::getline(step >> std::ws, s.what);
    out.push_back(s);
  }
  return out;
}

} // namespace test
