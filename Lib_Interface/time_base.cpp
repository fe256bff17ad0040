// Time base: the 1 ms system tick's work (kernel tick, watchdogs, half-bridge
// delays, A/D starts, slave link step, millisecond counter, CAN bus-off
// check, board tick callback) and the millisecond counter with the time-out
// helpers that drivers measure waits with.
// Registers: SysTick CTRL (count flag), LOAD, VAL; SCB system handler
// priority of the tick.
#include "time_base.h"

#include "cmx_kernel.h"
#include "startup.h"
#include "startup_deps.h"
#include "stm32f427.h"
#include "isobus_names.h"

static volatile uint32_t s_ulTimeMs;

// Loop passes that stand for one millisecond before the kernel runs.
static const uint32_t kCheckTimeoutLoops = 8192u;

uint32_t time_ms(void) { return s_ulTimeMs; }

void set_time_ms(uint32_t value) { s_ulTimeMs = value; }

uint32_t timeout_time(uint32_t milliseconds) { return s_ulTimeMs + milliseconds; }

uint8_t waittime_finished(uint32_t finish) { return (s_ulTimeMs < finish) ? 255u : 0u; }

int32_t check_timeout(uint32_t finish) {
  if (!CMX_KernelRunning()) {
    for (uint32_t i = 0; i < kCheckTimeoutLoops; ++i) __NOP();
    s_ulTimeMs = s_ulTimeMs + 1u;
  }
  return (s_ulTimeMs >= finish) ? -1 : 0;
}

// 1 ms system tick from the processor clock at exception priority 0.
void config_systick(void) {
  SysTick->LOAD = SYSTEM_CLOCK_HZ / 1000u - 1u;
  SCB->SHP[11] = 0;
  SysTick->VAL = 0;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
}

void callback_systick(void) {
  if ((s_ulTimeMs % 50u) == 0u) led_flash();
  PROC_RealTimeTickEvent();
  HW_AcquireUnitaryCurrent();
  UI_DirectRealTimeCallback();
}

void sys_tick_handler(void) {
  // Reading CTRL clears the count flag: only a tick of the timer counts.
  if (!(SysTick->CTRL & SysTick_CTRL_COUNTFLAG)) return;
  K_OS_Tick_Update();
  reload_watchdog();
  dec_tasktimer_in_watchdog();
  dec_bridge_delay();
  start_adc(0);
  start_adc(2);
  start_spi_communication();
  s_ulTimeMs = s_ulTimeMs + 1u;
  check_can_busoff();
  callback_systick();
}

// Per-tick application hook: nothing to do in this system.
void UI_DirectRealTimeCallback(void) {}
