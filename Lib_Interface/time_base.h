// Time base: the 1 ms system tick and the millisecond counter with the
// time-out helpers that drivers measure waits with.
#pragma once

#include <stdint.h>

uint32_t time_ms(void);
void set_time_ms(uint32_t value);
uint32_t timeout_time(uint32_t milliseconds);
uint8_t waittime_finished(uint32_t finish);
int32_t check_timeout(uint32_t finish);
void sys_tick_handler(void);
void callback_systick(void);
void UI_DirectRealTimeCallback(void);
