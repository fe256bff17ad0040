// Start-up RAM test stand-in: the value test_iram stores in the start-up
// result word (0 = every test passed). Tests preset it before the reset.
#pragma once

#include <stdint.h>

extern uint32_t ramtest_standin_result;
