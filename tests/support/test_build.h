// What a test knows of the build that made it, asked at run time: the test
// files compile alike in the normal and the sanitizer configuration
// (tests/CMakeLists.txt), so nothing of the configuration is in their
// command lines.
#pragma once

#include <string>

namespace test {

// The build's compiled object pools and flash images (<build>/pools).
std::string pool_build_dir();
// Whether this executable is of a sanitizer build (AddressSanitizer and
// UndefinedBehaviorSanitizer in the code under test).
bool under_sanitizers();

} // namespace test

// <build>/pools, as a string.
#define POOL_BUILD_DIR ::test::pool_build_dir()
