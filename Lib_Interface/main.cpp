// Start-up sequence from the run-time entry to the kernel start.
#include "cmx_kernel.h"
#include "startup.h"
#include "stm32f427.h"

static volatile uint32_t s_ulTimeMs;

uint32_t time_ms(void) { return s_ulTimeMs; }

// 1 ms system tick from the processor clock at exception priority 0.
void config_systick(void) {
  SysTick->LOAD = 168000000u / 1000u - 1u;
  SCB->SHP[11] = 0;
  SysTick->VAL = 0;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
}

void sys_tick_handler(void) {
  if (!(SysTick->CTRL & SysTick_CTRL_COUNTFLAG)) return;
  K_OS_Tick_Update();
  s_ulTimeMs = s_ulTimeMs + 1;
}

int main(void) {
  cmx_flag1 = 0;
  K_OS_Init();
  config_systick();
  K_OS_Start();
  return 0;
}
