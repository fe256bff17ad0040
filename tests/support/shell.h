// Runs a shell command (a tool such as tshark) and returns what it wrote to
// its standard output.
#pragma once

#include <cstdio>
#include <string>

namespace test {

inline std::string run_command(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

} // namespace test
