// Register definitions of the job computer's microcontroller (STM32F427):
// the one header through which firmware reaches the core and peripherals.
#pragma once

#include "stm32f4/core_cm4.h"
#include "stm32f4/memory_map.h"
#include "stm32f4/system.h"
#include "stm32f4/rcc.h"
#include "stm32f4/exti.h"
#include "stm32f4/gpio.h"
#include "stm32f4/adc.h"
#include "stm32f4/dma.h"
#include "stm32f4/tim.h"
#include "stm32f4/i2c.h"
