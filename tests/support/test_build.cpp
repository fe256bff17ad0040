// What a test knows of its build (see test_build.h). The only test file
// compiled differently in the two configurations: TEST_BUILD_SANITIZED
// (tests/CMakeLists.txt).
#include "support/test_build.h"

#include "support/processes.h"

namespace test {

std::string pool_build_dir() { return (build_dir() / "pools").string(); }

bool under_sanitizers() { return TEST_BUILD_SANITIZED != 0; }

} // namespace test
