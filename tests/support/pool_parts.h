// The compiled object-pool parts of the build (POOL_BUILD_DIR/parts/), read
// whole for tests that send them to a terminal; empty when missing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_build.h"

namespace test {

inline std::vector<uint8_t> read_part(const char* name) {
  std::vector<uint8_t> out;
  const std::string path = POOL_BUILD_DIR + "/parts/" + name + ".part";
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    for (int ch; (ch = std::fgetc(f)) != EOF;) out.push_back(uint8_t(ch));
    std::fclose(f);
  }
  return out;
}

} // namespace test
