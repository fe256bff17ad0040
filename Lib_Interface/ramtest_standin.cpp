// Stand-in of the start-up RAM tests and the SDRAM set-up: test_iram stores
// ramtest_standin_result (0 unless a test preset it) in the start-up result
// word and goes on along the reset road (clock set-up, SDRAM set-up,
// run-time entry); init_ext_ram does nothing; ramtest_result reads the word.
#include "ramtest_standin.h"
#include "memory_map_board.h"
#include "ptr32.h"
#include "startup.h"
#include "stm32f427.h"

extern "C" void __main(void);

uint32_t ramtest_standin_result = 0;

extern "C" void test_iram(void) {
  *u32_to_ptr<volatile uint32_t>(STARTUP_RESULT_ADDR) = ramtest_standin_result;
  init_stm32();
  init_ext_ram();
  __main();
  for (;;) __WFI();
}

void init_ext_ram(void) {}

int32_t ramtest_result(void) { return (int32_t)*u32_to_ptr<volatile uint32_t>(STARTUP_RESULT_ADDR); }
