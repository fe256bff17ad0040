// Runs a shell command (a tool such as tshark) and returns what it wrote to
// its standard output; tshark() reads a bus log and fails the test when the
// tool is missing (tools/install_build_tools.sh --with-test-tools installs it).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

// `tshark -r pcap <args>`, standard output only.
inline std::string tshark(const std::string& pcap, const std::string& args) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) {
    ADD_FAILURE() << "tshark is needed to read the bus log (tools/install_build_tools.sh --with-test-tools)";
    return {};
  }
  return run_command("tshark -r " + pcap + " " + args + " 2>/dev/null");
}

} // namespace test
