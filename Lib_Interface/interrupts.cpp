// Interrupt dispatch and crash record: one handler of one shape per
// peripheral vector (callback table irq_handler_callback, 89 entries), the
// kernel-wrapped vectors (EXTI2, EXTI9_5, EXTI15_10, SysTick), the fault
// handlers, the crash record in the RTC backup registers, the safe state of
// the outputs, the interrupt configuration functions and the DMA helpers.
// Registers: NVIC ISER/ICER/ICPR/IP, SCB AIRCR/HFSR/CFSR/MMFAR/BFAR, MPU CTRL,
// CoreDebug DHCSR, EXTI, SYSCFG EXTICR/CMPCR, RCC APB2ENR, DMA stream CR and
// flag-clear registers. Backup registers 0, 5, 6, 8..16 (through the
// backup-register write).
#include "interrupts.h"

#include "cmx_kernel.h"
#include "ptr32.h"
#include "slave_io.h"
#include "spi_comm_master.h"
#include "startup_deps.h"
#include "stm32f427.h"
#include "time_base.h"
#include "lin_driver.h"
#include "uart_driver.h"

volatile uint32_t test_dma_int;

// clang-format off
#define IRQ_EMPTY {nullptr, 0, 0}
#define IRQ_CB(f) {f, 0, 0}
static constexpr irq_config_s irq_handler_callback_initial[IRQ_CALLBACK_ENTRIES] = {
    IRQ_EMPTY,                                       // 0 WWDG_IRQHandler
    IRQ_CB(PVD_IRQ_callback),                        // 1 PVD_IRQHandler
    IRQ_EMPTY,                                       // 2 TAMPER_IRQHandler
    IRQ_EMPTY,                                       // 3 RTC_IRQHandler
    IRQ_EMPTY,                                       // 4 FLASH_IRQHandler
    IRQ_EMPTY,                                       // 5 RCC_IRQHandler
    IRQ_EMPTY,                                       // 6 EXTI0_IRQHandler
    IRQ_EMPTY,                                       // 7 EXTI1_IRQHandler
    IRQ_EMPTY,                                       // 8 EXTI2_IRQHandler
    IRQ_EMPTY,                                       // 9 EXTI3_IRQHandler
    IRQ_CB(spi_comm_m_error_a_callback),             // 10 EXTI4_IRQHandler
    IRQ_EMPTY,                                       // 11 DMA1_Stream0_IRQHandler
    IRQ_EMPTY,                                       // 12 DMA1_Stream1_IRQHandler
    IRQ_EMPTY,                                       // 13 DMA1_Stream2_IRQHandler
    IRQ_CB(spi_comm_m_rx_dma_callback),              // 14 DMA1_Stream3_IRQHandler
    IRQ_EMPTY,                                       // 15 DMA1_Stream4_IRQHandler
    IRQ_EMPTY,                                       // 16 DMA1_Stream5_IRQHandler
    IRQ_EMPTY,                                       // 17 DMA1_Stream6_IRQHandler
    IRQ_EMPTY,                                       // 18 ADC_IRQHandler
    IRQ_CB(CAN1_TX_IRQ_callback),                    // 19 USB_HP_CAN1_TX_IRQHandler
    IRQ_CB(CAN1_RX0_IRQ_callback),                   // 20 USB_LP_CAN1_RX0_IRQHandler
    IRQ_CB(CAN1_RX1_IRQ_callback),                   // 21 CAN1_RX1_IRQHandler
    IRQ_CB(CAN1_SCE_IRQ_callback),                   // 22 CAN1_SCE_IRQHandler
    IRQ_CB(spi_comm_m_error_callback),               // 23 EXTI9_5_IRQHandler
    IRQ_CB(freq_TIM1_BRK_TIM9_IRQ_callback),         // 24 TIM1_BRK_TIM9_IRQHandler
    IRQ_CB(freq_TIM1_UP_TIM10_IRQ_callback),         // 25 TIM1_UP_TIM10_IRQHandler
    IRQ_CB(freq_TIM1_TRG_COM_TIM11_IRQ_callback),    // 26 TIM1_TRG_COM_TIM11_IRQHandler
    IRQ_CB(freq_TIM1_CC_IRQ_callback),               // 27 TIM1_CC_IRQHandler
    IRQ_CB(freq_TIM2_IRQ_callback),                  // 28 TIM2_IRQHandler
    IRQ_CB(freq_TIM3_IRQ_callback),                  // 29 TIM3_IRQHandler
    IRQ_CB(freq_TIM4_IRQ_callback),                  // 30 TIM4_IRQHandler
    IRQ_EMPTY,                                       // 31 I2C1_EV_IRQHandler
    IRQ_EMPTY,                                       // 32 I2C1_ER_IRQHandler
    IRQ_EMPTY,                                       // 33 I2C2_EV_IRQHandler
    IRQ_EMPTY,                                       // 34 I2C2_ER_IRQHandler
    IRQ_EMPTY,                                       // 35 SPI1_IRQHandler
    IRQ_EMPTY,                                       // 36 SPI2_IRQHandler
    IRQ_CB(USART1_IRQ_callback),                     // 37 USART1_IRQHandler
    IRQ_CB(USART2_IRQ_callback),                     // 38 USART2_IRQHandler
    IRQ_CB(USART3_IRQ_callback),                     // 39 USART3_IRQHandler
    IRQ_EMPTY,                                       // 40 EXTI15_10_IRQHandler
    IRQ_EMPTY,                                       // 41 RTCAlarm_IRQHandler
    IRQ_EMPTY,                                       // 42 OTG_FS_WKUP_IRQHandler
    IRQ_CB(freq_TIM8_BRK_TIM12_IRQ_callback),        // 43 TIM8_BRK_TIM12_IRQHandler
    IRQ_CB(freq_TIM8_UP_TIM13_IRQ_callback),         // 44 TIM8_UP_TIM13_IRQHandler
    IRQ_CB(pwm_TIM8_TRG_COM_TIM14_IRQ_callback),     // 45 TIM8_TRG_COM_TIM14_IRQHandler
    IRQ_CB(freq_TIM8_CC_IRQ_callback),               // 46 TIM8_CC_IRQHandler
    IRQ_EMPTY,                                       // 47 DMA1_Stream7_IRQHandler
    IRQ_EMPTY,                                       // 48 FSMC_IRQHandler
    IRQ_EMPTY,                                       // 49 SDIO_IRQHandler
    IRQ_CB(freq_TIM5_IRQ_callback),                  // 50 TIM5_IRQHandler
    IRQ_EMPTY,                                       // 51 SPI3_IRQHandler
    IRQ_EMPTY,                                       // 52 UART4_IRQHandler
    IRQ_EMPTY,                                       // 53 UART5_IRQHandler
    IRQ_EMPTY,                                       // 54 TIM6_IRQHandler
    IRQ_EMPTY,                                       // 55 TIM7_IRQHandler: installed by the tracker
    IRQ_CB(call_adc_dma_result_adc3),                // 56 DMA2_Stream0_IRQHandler
    IRQ_EMPTY,                                       // 57 DMA2_Stream1_IRQHandler
    IRQ_EMPTY,                                       // 58 DMA2_Stream2_IRQHandler
    IRQ_EMPTY,                                       // 59 DMA2_Stream3_IRQHandler
    IRQ_CB(call_adc_dma_result_adc1),                // 60 DMA2_Stream4_IRQHandler
    IRQ_EMPTY,                                       // 61 ETH_IRQHandler
    IRQ_EMPTY,                                       // 62 ETH_WKUP_IRQHandler
    IRQ_CB(CAN2_TX_IRQ_callback),                    // 63 CAN2_TX_IRQHandler
    IRQ_CB(CAN2_RX0_IRQ_callback),                   // 64 CAN2_RX0_IRQHandler
    IRQ_CB(CAN2_RX1_IRQ_callback),                   // 65 CAN2_RX1_IRQHandler
    IRQ_CB(CAN2_SCE_IRQ_callback),                   // 66 CAN2_SCE_IRQHandler
    IRQ_EMPTY,                                       // 67 OTG_FS_IRQHandler
    IRQ_EMPTY,                                       // 68 DMA2_Stream5_IRQHandler
    IRQ_EMPTY,                                       // 69 DMA2_Stream6_IRQHandler
    IRQ_EMPTY,                                       // 70 DMA2_Stream7_IRQHandler
    IRQ_CB(USART6_IRQ_callback),                     // 71 USART6_IRQHandler
    IRQ_EMPTY,                                       // 72 I2C3_EV_IRQHandler
    IRQ_EMPTY,                                       // 73 I2C3_ER_IRQHandler
    IRQ_EMPTY,                                       // 74 OTG_HS_EP1_OUT_IRQHandler
    IRQ_EMPTY,                                       // 75 OTG_HS_EP1_IN_IRQHandler
    IRQ_EMPTY,                                       // 76 OTG_HS_WKUP_IRQHandler
    IRQ_EMPTY,                                       // 77 OTG_HS_IRQHandler
    IRQ_EMPTY,                                       // 78 DCMI_IRQHandler
    IRQ_EMPTY,                                       // 79 CRYP_IRQHandler
    IRQ_EMPTY,                                       // 80 HASH_RNG_IRQHandler
    IRQ_EMPTY,                                       // 81 (no vector)
    IRQ_EMPTY,                                       // 82 (no vector)
    IRQ_EMPTY,                                       // 83 (no vector)
    IRQ_EMPTY,                                       // 84 (no vector)
    IRQ_EMPTY,                                       // 85 (no vector)
    IRQ_EMPTY,                                       // 86 (no vector)
    IRQ_EMPTY,                                       // 87 (no vector)
    IRQ_EMPTY,                                       // 88 (no vector)
};
// clang-format on
static_assert(sizeof(irq_handler_callback_initial) / sizeof(irq_handler_callback_initial[0]) == IRQ_CALLBACK_ENTRIES);

irq_config_s irq_handler_callback[IRQ_CALLBACK_ENTRIES] = {
#define IRQ_COPY(i) irq_handler_callback_initial[i]
    IRQ_COPY(0),  IRQ_COPY(1),  IRQ_COPY(2),  IRQ_COPY(3),  IRQ_COPY(4),  IRQ_COPY(5),  IRQ_COPY(6),  IRQ_COPY(7),
    IRQ_COPY(8),  IRQ_COPY(9),  IRQ_COPY(10), IRQ_COPY(11), IRQ_COPY(12), IRQ_COPY(13), IRQ_COPY(14), IRQ_COPY(15),
    IRQ_COPY(16), IRQ_COPY(17), IRQ_COPY(18), IRQ_COPY(19), IRQ_COPY(20), IRQ_COPY(21), IRQ_COPY(22), IRQ_COPY(23),
    IRQ_COPY(24), IRQ_COPY(25), IRQ_COPY(26), IRQ_COPY(27), IRQ_COPY(28), IRQ_COPY(29), IRQ_COPY(30), IRQ_COPY(31),
    IRQ_COPY(32), IRQ_COPY(33), IRQ_COPY(34), IRQ_COPY(35), IRQ_COPY(36), IRQ_COPY(37), IRQ_COPY(38), IRQ_COPY(39),
    IRQ_COPY(40), IRQ_COPY(41), IRQ_COPY(42), IRQ_COPY(43), IRQ_COPY(44), IRQ_COPY(45), IRQ_COPY(46), IRQ_COPY(47),
    IRQ_COPY(48), IRQ_COPY(49), IRQ_COPY(50), IRQ_COPY(51), IRQ_COPY(52), IRQ_COPY(53), IRQ_COPY(54), IRQ_COPY(55),
    IRQ_COPY(56), IRQ_COPY(57), IRQ_COPY(58), IRQ_COPY(59), IRQ_COPY(60), IRQ_COPY(61), IRQ_COPY(62), IRQ_COPY(63),
    IRQ_COPY(64), IRQ_COPY(65), IRQ_COPY(66), IRQ_COPY(67), IRQ_COPY(68), IRQ_COPY(69), IRQ_COPY(70), IRQ_COPY(71),
    IRQ_COPY(72), IRQ_COPY(73), IRQ_COPY(74), IRQ_COPY(75), IRQ_COPY(76), IRQ_COPY(77), IRQ_COPY(78), IRQ_COPY(79),
    IRQ_COPY(80), IRQ_COPY(81), IRQ_COPY(82), IRQ_COPY(83), IRQ_COPY(84), IRQ_COPY(85), IRQ_COPY(86), IRQ_COPY(87),
    IRQ_COPY(88),
#undef IRQ_COPY
};

static bool debugger_attached(void) { return (CoreDebug->DHCSR & CoreDebug_DHCSR_C_DEBUGEN) != 0u; }

// ---------------------------------------------------------------- crash record

static void write_crash_word(uint32_t reg, uint32_t value) { write_backup_register((uint8_t)(reg * 4u), value); }

static void write_crash_record(uint16_t exception_number) {
  uint32_t exc_return = __get_EXC_RETURN();
  // Stack of the interrupted context: process stack when EXC_RETURN bit 2 is set.
  uint32_t sp = (exc_return & 0x4u) ? __get_PSP() : __get_MSP();
  const uint32_t* frame = sp ? u32_to_ptr<const uint32_t>(sp) : nullptr;
  tcbpointer task = activetcb;

  write_crash_word(CRASH_REG_EXCEPTION, (uint32_t)exception_number | ((uint32_t)K_OS_Task_Slot_Get() << 16));
  write_crash_word(CRASH_REG_TICK, K_OS_Tick_Get_Ctr());
  write_crash_word(CRASH_REG_HFSR, SCB->HFSR);
  write_crash_word(CRASH_REG_CFSR, SCB->CFSR);
  write_crash_word(CRASH_REG_MMFAR, SCB->MMFAR);
  write_crash_word(CRASH_REG_BFAR, SCB->BFAR);
  write_crash_word(CRASH_REG_EXC_RETURN, exc_return);
  write_crash_word(CRASH_REG_LR, frame ? frame[5] : 0u);
  write_crash_word(CRASH_REG_PC, frame ? frame[6] : 0u);
  if (task) {
    write_crash_word(CRASH_REG_TASK_STATE,
                     (uint32_t)task->tcbstate | ((uint32_t)task->trig << 16) | ((uint32_t)task->priority << 24));
    write_crash_word(CRASH_REG_TASK_ENTRY, (uint32_t) reinterpret_cast<uintptr_t>(task->task_addr));
    write_crash_word(CRASH_REG_TASK_EVENTS, (uint32_t)task->e_flags | ((uint32_t)task->e_match << 16));
  } else {
    write_crash_word(CRASH_REG_TASK_STATE, 0u);
    write_crash_word(CRASH_REG_TASK_ENTRY, 0u);
    write_crash_word(CRASH_REG_TASK_EVENTS, 0u);
  }
  backup_application_context();
}

// ---------------------------------------------------------------- safe state

void deactivate_all_functions(void) {
  if (debugger_attached()) Printf("*** DEACTIVATE FROM 0x%x ***", (unsigned)CALLER_ADDRESS());
  PROC_ExecuteApplicationSafeState(1);
  deactivate_slaves();
  uint32_t ports = (uint32_t)get_max_port_proc();
  for (uint32_t port = 0; port < ports; ++port)
    for (uint32_t pin = 0; pin < 16u; ++pin) set_do(port * 16u + pin, 0);
  for (uint32_t ch = 0; ch < (uint32_t)g_max_channel; ++ch) set_pwm(ch, 0);
}

[[noreturn]] void deactivate_ecu(void) {
  deactivate_all_functions();
  if (debugger_attached()) __BKPT(0);
  // Nothing feeds the watchdog from here on: it resets the computer.
  for (;;) __WFI();
}

// ---------------------------------------------------------------- handlers

// test_dma_int bit of a DMA stream vector, 0 for other vectors.
static uint32_t dma_bit_of_irq(uint32_t n) {
  if (n >= 11u && n <= 17u) return n - 11u + 1u;  // DMA1 streams 0..6
  if (n == 47u) return 8u;                        // DMA1 stream 7
  if (n >= 56u && n <= 60u) return n - 56u + 9u;  // DMA2 streams 0..4
  if (n >= 68u && n <= 70u) return n - 68u + 14u; // DMA2 streams 5..7
  return 0u;
}

static void irq_dispatch(uint32_t n) {
  uint32_t mpu_ctrl = MPU->CTRL;
  MPU->CTRL = 0u;
  if (uint32_t bit = dma_bit_of_irq(n)) test_dma_int = test_dma_int & ~(1u << bit);
  irq_callback_t fcn = irq_handler_callback[n].fcn_ptr;
  if (fcn) {
    fcn(n);
    if (n == 1u && debugger_attached()) __BKPT(0);
  } else {
    write_crash_record((uint16_t)n);
    deactivate_ecu();
  }
  if (mpu_ctrl & MPU_CTRL_ENABLE) {
    MPU->CTRL = mpu_ctrl;
    __DSB();
    __ISB();
  }
}

#define IRQ_DEFINE_PLAIN(n, name)                                                                                      \
  extern "C" void name(void) { irq_dispatch(n); }
#define IRQ_DEFINE_WRAPPED(n, name)                                                                                    \
  extern "C" void name##_Ev(void) { irq_dispatch(n); }                                                                 \
  extern "C" void name(void) {                                                                                         \
    K_OS_Intrp_Entry();                                                                                                \
    name##_Ev();                                                                                                       \
    K_OS_Intrp_Exit();                                                                                                 \
  }
IRQ_VECTOR_LIST(IRQ_DEFINE_PLAIN, IRQ_DEFINE_WRAPPED)
#undef IRQ_DEFINE_PLAIN
#undef IRQ_DEFINE_WRAPPED

extern "C" void SysTickHandler(void) {
  K_OS_Intrp_Entry();
  sys_tick_handler();
  K_OS_Intrp_Exit();
}

[[noreturn]] static void fatal_exception(IRQn_Type exc, bool mpu_off) {
  if (mpu_off) MPU->CTRL = 0u;
  if (debugger_attached()) __BKPT(0);
  write_crash_record((uint16_t)(int16_t)exc);
  deactivate_ecu();
}

extern "C" void NMIException(void) { fatal_exception(NonMaskableInt_IRQn, false); }
extern "C" void HardFaultException(void) { fatal_exception(HardFault_IRQn, false); }
extern "C" void MemManageException(void) { fatal_exception(MemoryManagement_IRQn, true); }
extern "C" void BusFaultException(void) { fatal_exception(BusFault_IRQn, true); }
extern "C" void UsageFaultException(void) { fatal_exception(UsageFault_IRQn, true); }
extern "C" void SVCHandler(void) { fatal_exception(SVCall_IRQn, true); }
extern "C" void DebugMonitor(void) { fatal_exception(DebugMonitor_IRQn, true); }

// ---------------------------------------------------------------- configuration

void set_interrupt_priority_group(void) {
  // Grouping 6: one pre-emption bit, three sub-priority bits.
  SCB->AIRCR = SCB_AIRCR_VECTKEY | (6u << SCB_AIRCR_PRIGROUP_Pos);
}

int32_t register_irq_callback(uint32_t irq_number, irq_callback_t fcn, uint8_t force) {
  if (irq_number >= IRQ_CALLBACK_ENTRIES || !fcn) return -1;
  irq_config_s& e = irq_handler_callback[irq_number];
  if (!e.fcn_ptr) {
    e.fcn_ptr = fcn;
    return 0;
  }
  if (force != 1u) return -2;
  e.fcn_ptr = fcn;
  return 1;
}

int32_t init_interrupt(uint32_t channel, uint8_t priority, uint8_t subpriority, uint8_t command) {
  (void)priority; // every peripheral interrupt has pre-emption priority 0
  if (channel >= IRQ_CALLBACK_ENTRIES) return -1;
  if (command == 1u) {
    uint8_t sub = subpriority > 7u ? 7u : subpriority;
    NVIC->IP[channel] = (uint8_t)(sub << 4);
    NVIC->ISER[channel / 32u] = 1u << (channel % 32u);
    return 0;
  }
  if (command == 0u) {
    NVIC->ICER[channel / 32u] = 1u << (channel % 32u);
    return 0;
  }
  return -1;
}

void deinit_all_interrupt(void) {
  for (uint32_t i = 0; i < (IRQ_CALLBACK_ENTRIES + 31u) / 32u; ++i) {
    NVIC->ICER[i] = 0xFFFFFFFFu;
    NVIC->ICPR[i] = 0xFFFFFFFFu;
  }
  for (uint32_t i = 0; i < IRQ_CALLBACK_ENTRIES; ++i) NVIC->IP[i] = 0u;
}

int32_t config_external_interrupt(uint32_t port_pin, uint8_t edge) {
  if (port_pin > 143u) return -1;
  uint32_t port = port_pin >> 4;
  uint32_t line = port_pin & 0xFu;
  uint32_t bit = 1u << line;
  RCC->APB2ENR |= RCC_APB2ENR_SYSCFGEN;
  SYSCFG->CMPCR = SYSCFG_CMPCR_CMP_PD;
  uint32_t shift = 4u * (line % 4u);
  SYSCFG->EXTICR[line / 4u] = (SYSCFG->EXTICR[line / 4u] & ~(0xFu << shift)) | (port << shift);
  EXTI->IMR |= bit;
  EXTI->EMR &= ~bit;
  switch (edge) {
  case 1:
    EXTI->RTSR |= bit;
    EXTI->FTSR &= ~bit;
    return 0;
  case 2:
    EXTI->RTSR &= ~bit;
    EXTI->FTSR |= bit;
    return 0;
  case 3:
    EXTI->RTSR |= bit;
    EXTI->FTSR |= bit;
    return 0;
  default:
    return -1;
  }
}

// ---------------------------------------------------------------- DMA helpers

uint8_t set_dma_active(uint8_t bit) {
  if (bit > 31u) return 255u;
  test_dma_int = test_dma_int | (1u << bit);
  return bit;
}

uint8_t clear_dma_active(uint8_t bit) {
  if (bit > 31u) return 255u;
  uint32_t word = test_dma_int;
  if (!(word & (1u << bit)) && !(word & 0x80000000u)) return 255u;
  test_dma_int = test_dma_int & ~(1u << bit);
  return bit;
}

uint32_t get_dma_active(void) { return test_dma_int; }

void disable_dma(DMA_Stream_TypeDef* stream) { stream->CR &= ~DMA_SxCR_EN; }

void enable_dma(DMA_Stream_TypeDef* stream) { stream->CR |= DMA_SxCR_EN; }

uint32_t check_dma(DMA_Stream_TypeDef* stream) { return stream->CR & DMA_SxCR_EN; }

int32_t reset_dma_stream_int_flags(DMA_Stream_TypeDef* stream) {
  if (!stream) return -13;
  uint32_t addr = ptr_to_u32(stream);
  DMA_TypeDef* dma;
  uint32_t base;
  if (addr >= DMA1_BASE && addr < DMA1_BASE + 0x400u) {
    dma = DMA1;
    base = DMA1_BASE;
  } else if (addr >= DMA2_BASE && addr < DMA2_BASE + 0x400u) {
    dma = DMA2;
    base = DMA2_BASE;
  } else {
    return -12;
  }
  uint32_t off = addr - base;
  if (off < DMA_STREAM_OFFSET(0) || off >= DMA_STREAM_OFFSET(8) || (off - DMA_STREAM_OFFSET(0)) % 0x18u) return -12;
  uint32_t n = (off - DMA_STREAM_OFFSET(0)) / 0x18u;
  uint32_t flags = (DMA_FLAG_TCIF | DMA_FLAG_HTIF | DMA_FLAG_TEIF) << DMA_FLAG_SHIFT(n);
  if (n < 4u)
    dma->LIFCR = flags;
  else
    dma->HIFCR = flags;
  return 0;
}
