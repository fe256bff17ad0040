// The simulated task controller's log (logs/task_controller.log,
// docs/test-peers.md) read back: what it prescribed and when, for the
// scenarios that hold the README's run to the rates and sections it asked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace test {

struct TaskCommand {
  double t;
  uint32_t value; // l/ha, or the condensed work state
  double metres;  // the task's distance
};

// "[  45.105 s] prescription at 50 m: rate 250 l/ha" and
// "[  65.105 s] sections at 100 m: condensed work state 0xFFFFF540".
inline void read_task_controller(const std::string& text, std::vector<TaskCommand>* rates,
                                 std::vector<TaskCommand>* sections) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    double t, m;
    unsigned v;
    if (std::sscanf(line.c_str(), "[ %lf s] prescription at %lf m: rate %u l/ha", &t, &m, &v) == 3)
      rates->push_back({t, v, m});
    else if (std::sscanf(line.c_str(), "[ %lf s] sections at %lf m: condensed work state 0x%x", &t, &m, &v) == 3)
      sections->push_back({t, v, m});
  }
}

} // namespace test
