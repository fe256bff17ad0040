// Start-up of the image: reset road, system tick and kernel start.
#pragma once

#include <stdint.h>

extern "C" void Reset_Handler(void);
void config_systick(void);
void sys_tick_handler(void);
uint32_t time_ms(void);
