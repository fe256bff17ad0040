// General-purpose I/O ports A..K of the STM32F427: mode, output type, speed,
// pull, input and output data, bit set/reset, lock and the two alternate
// function registers of each port.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4/ioreg.h"
#include "stm32f4/memory_map.h"

typedef struct {
  reg32 MODER;   // 0x00 2 bits a pin: 0 input, 1 output, 2 alternate, 3 analog
  reg32 OTYPER;  // 0x04 1 open-drain
  reg32 OSPEEDR; // 0x08
  reg32 PUPDR;   // 0x0C 2 bits a pin: 0 none, 1 pull-up, 2 pull-down
  reg32 IDR;     // 0x10
  reg32 ODR;     // 0x14
  reg32 BSRR;    // 0x18 low half sets, high half resets
  reg32 LCKR;    // 0x1C
  reg32 AFR[2];  // 0x20 AFRL (pins 0..7), 0x24 AFRH (pins 8..15)
} GPIO_TypeDef;
static_assert(sizeof(GPIO_TypeDef) == 0x28 && offsetof(GPIO_TypeDef, BSRR) == 0x18);
static_assert(offsetof(GPIO_TypeDef, AFR) == 0x20);

#define GPIO_PORT_COUNT 11u
#define GPIO_PORT_STRIDE 0x400u
#define GPIOA_BASE (AHB1PERIPH_BASE + 0x0000u)
#define GPIO_PORT_BASE(n) (GPIOA_BASE + GPIO_PORT_STRIDE * (uint32_t)(n))

#define GPIOA ((GPIO_TypeDef*)(uintptr_t)GPIO_PORT_BASE(0))
#define GPIOB ((GPIO_TypeDef*)(uintptr_t)GPIO_PORT_BASE(1))
#define GPIOC ((GPIO_TypeDef*)(uintptr_t)GPIO_PORT_BASE(2))
#define GPIOD ((GPIO_TypeDef*)(uintptr_t)GPIO_PORT_BASE(3))
#define GPIOE ((GPIO_TypeDef*)(uintptr_t)GPIO_PORT_BASE(4))
#define GPIOF ((GPIO_TypeDef*)(uintptr_t)GPIO_PORT_BASE(5))
#define GPIOG ((GPIO_TypeDef*)(uintptr_t)GPIO_PORT_BASE(6))
#define GPIOH ((GPIO_TypeDef*)(uintptr_t)GPIO_PORT_BASE(7))
#define GPIOI ((GPIO_TypeDef*)(uintptr_t)GPIO_PORT_BASE(8))
#define GPIOJ ((GPIO_TypeDef*)(uintptr_t)GPIO_PORT_BASE(9))
#define GPIOK ((GPIO_TypeDef*)(uintptr_t)GPIO_PORT_BASE(10))
// Port n (0 = A).
#define GPIO_PORT(n) ((GPIO_TypeDef*)(uintptr_t)GPIO_PORT_BASE(n))

#define GPIO_MODE_INPUT 0u
#define GPIO_MODE_OUTPUT 1u
#define GPIO_MODE_AF 2u
#define GPIO_MODE_ANALOG 3u
#define GPIO_PULL_NONE 0u
#define GPIO_PULL_UP 1u
#define GPIO_PULL_DOWN 2u

// RCC AHB1ENR clock bits of the ports (bit n: port n) and of the DMA controllers.
#define RCC_AHB1ENR_GPIOEN(n) (1u << (n))
#define RCC_AHB1ENR_DMA1EN (1u << 21)
#define RCC_AHB1ENR_DMA2EN (1u << 22)
