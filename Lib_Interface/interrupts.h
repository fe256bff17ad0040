// Interrupt dispatch: the callback table of the peripheral vectors, interrupt
// configuration, the crash record and the safe state of the outputs.
#pragma once

#include <stdint.h>

#include "stm32f4/dma.h"

#define IRQ_CALLBACK_ENTRIES 89

typedef void (*irq_callback_t)(uint32_t irq_number);

// One entry of the callback table (prio and subprio are kept as 0).
typedef struct {
  irq_callback_t fcn_ptr;
  uint8_t prio;
  uint8_t subprio;
} irq_config_s;

extern irq_config_s irq_handler_callback[IRQ_CALLBACK_ENTRIES];

int32_t register_irq_callback(uint32_t irq_number, irq_callback_t fcn, uint8_t force);
int32_t init_interrupt(uint32_t channel, uint8_t priority, uint8_t subpriority, uint8_t command);
int32_t config_external_interrupt(uint32_t port_pin, uint8_t edge);
void set_interrupt_priority_group(void);
void deinit_all_interrupt(void);
[[noreturn]] void deactivate_ecu(void);
void deactivate_all_functions(void);

// DMA transfers in progress: bit k + 1 DMA1 stream k, bit k + 9 DMA2 stream
// k; bit 31 permits clearing a bit that is not set.
extern volatile uint32_t test_dma_int;
uint8_t set_dma_active(uint8_t bit);
uint8_t clear_dma_active(uint8_t bit);
uint32_t get_dma_active(void);
void disable_dma(DMA_Stream_TypeDef* stream);
void enable_dma(DMA_Stream_TypeDef* stream);
uint32_t check_dma(DMA_Stream_TypeDef* stream);
int32_t reset_dma_stream_int_flags(DMA_Stream_TypeDef* stream);

// Crash record in the RTC backup registers (register numbers).
#define CRASH_REG_EXCEPTION 0u  // exception number | task slot << 16
#define CRASH_REG_TASK_STATE 5u // tcbstate | trig << 16 | priority << 24
#define CRASH_REG_TASK_ENTRY 6u
#define CRASH_REG_TICK 8u
#define CRASH_REG_HFSR 9u
#define CRASH_REG_CFSR 10u
#define CRASH_REG_MMFAR 11u
#define CRASH_REG_BFAR 12u
#define CRASH_REG_EXC_RETURN 13u
#define CRASH_REG_LR 14u
#define CRASH_REG_PC 15u
#define CRASH_REG_TASK_EVENTS 16u // e_flags | e_match << 16
#define CRASH_EXC_HARDFAULT_CODE 0xFFF3u

// clang-format off
// Peripheral vectors in interrupt-number order. X: plain handler; W: handler
// run between the kernel's interrupt entry and exit (its plain body is
// name##_Ev).
#define IRQ_VECTOR_LIST(X, W) \
  X(0, WWDG_IRQHandler) X(1, PVD_IRQHandler) X(2, TAMPER_IRQHandler) X(3, RTC_IRQHandler) \
  X(4, FLASH_IRQHandler) X(5, RCC_IRQHandler) X(6, EXTI0_IRQHandler) X(7, EXTI1_IRQHandler) \
  W(8, EXTI2_IRQHandler) X(9, EXTI3_IRQHandler) X(10, EXTI4_IRQHandler) X(11, DMA1_Stream0_IRQHandler) \
  X(12, DMA1_Stream1_IRQHandler) X(13, DMA1_Stream2_IRQHandler) X(14, DMA1_Stream3_IRQHandler) \
  X(15, DMA1_Stream4_IRQHandler) X(16, DMA1_Stream5_IRQHandler) X(17, DMA1_Stream6_IRQHandler) \
  X(18, ADC_IRQHandler) X(19, USB_HP_CAN1_TX_IRQHandler) X(20, USB_LP_CAN1_RX0_IRQHandler) \
  X(21, CAN1_RX1_IRQHandler) X(22, CAN1_SCE_IRQHandler) W(23, EXTI9_5_IRQHandler) \
  X(24, TIM1_BRK_TIM9_IRQHandler) X(25, TIM1_UP_TIM10_IRQHandler) X(26, TIM1_TRG_COM_TIM11_IRQHandler) \
  X(27, TIM1_CC_IRQHandler) X(28, TIM2_IRQHandler) X(29, TIM3_IRQHandler) X(30, TIM4_IRQHandler) \
  X(31, I2C1_EV_IRQHandler) X(32, I2C1_ER_IRQHandler) X(33, I2C2_EV_IRQHandler) X(34, I2C2_ER_IRQHandler) \
  X(35, SPI1_IRQHandler) X(36, SPI2_IRQHandler) X(37, USART1_IRQHandler) X(38, USART2_IRQHandler) \
  X(39, USART3_IRQHandler) W(40, EXTI15_10_IRQHandler) X(41, RTCAlarm_IRQHandler) \
  X(42, OTG_FS_WKUP_IRQHandler) X(43, TIM8_BRK_TIM12_IRQHandler) X(44, TIM8_UP_TIM13_IRQHandler) \
  X(45, TIM8_TRG_COM_TIM14_IRQHandler) X(46, TIM8_CC_IRQHandler) X(47, DMA1_Stream7_IRQHandler) \
  X(48, FSMC_IRQHandler) X(49, SDIO_IRQHandler) X(50, TIM5_IRQHandler) X(51, SPI3_IRQHandler) \
  X(52, UART4_IRQHandler) X(53, UART5_IRQHandler) X(54, TIM6_IRQHandler) X(55, TIM7_IRQHandler) \
  X(56, DMA2_Stream0_IRQHandler) X(57, DMA2_Stream1_IRQHandler) X(58, DMA2_Stream2_IRQHandler) \
  X(59, DMA2_Stream3_IRQHandler) X(60, DMA2_Stream4_IRQHandler) X(61, ETH_IRQHandler) \
  X(62, ETH_WKUP_IRQHandler) X(63, CAN2_TX_IRQHandler) X(64, CAN2_RX0_IRQHandler) \
  X(65, CAN2_RX1_IRQHandler) X(66, CAN2_SCE_IRQHandler) X(67, OTG_FS_IRQHandler) \
  X(68, DMA2_Stream5_IRQHandler) X(69, DMA2_Stream6_IRQHandler) X(70, DMA2_Stream7_IRQHandler) \
  X(71, USART6_IRQHandler) X(72, I2C3_EV_IRQHandler) X(73, I2C3_ER_IRQHandler) \
  X(74, OTG_HS_EP1_OUT_IRQHandler) X(75, OTG_HS_EP1_IN_IRQHandler) X(76, OTG_HS_WKUP_IRQHandler) \
  X(77, OTG_HS_IRQHandler) X(78, DCMI_IRQHandler) X(79, CRYP_IRQHandler) X(80, HASH_RNG_IRQHandler)

#define IRQ_DECLARE_PLAIN(n, name) extern "C" void name(void);
#define IRQ_DECLARE_WRAPPED(n, name) extern "C" void name(void); extern "C" void name##_Ev(void);
IRQ_VECTOR_LIST(IRQ_DECLARE_PLAIN, IRQ_DECLARE_WRAPPED)
#undef IRQ_DECLARE_PLAIN
#undef IRQ_DECLARE_WRAPPED
// clang-format on

// Core exception handlers.
extern "C" void NMIException(void);
extern "C" void HardFaultException(void);
extern "C" void MemManageException(void);
extern "C" void BusFaultException(void);
extern "C" void UsageFaultException(void);
extern "C" void SVCHandler(void);
extern "C" void DebugMonitor(void);
extern "C" void SysTickHandler(void);
