// Names of the cases of parameterised suites, so that a failing case is
// named in words: words_to_name("higher NAME wins") == "HigherNAMEWins".
#pragma once

#include <cctype>
#include <string>

namespace test {

inline std::string words_to_name(const char* words) {
  std::string name;
  bool start = true;
  for (const char* p = words; *p; ++p) {
    if (!std::isalnum(static_cast<unsigned char>(*p))) {
      start = true;
      continue;
    }
    name += start ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
    start = false;
  }
  return name;
}

} // namespace test
