// Reset road and vector table of the image: Reset_Handler (priority
// grouping, then the RAM tests which go on to the clock set-up, SDRAM set-up
// and the run-time entry), init_stm32 (clock tree from the 25 MHz crystal
// through the PLL to 168 MHz, bus dividers, flash wait states and caches,
// clock output 1 on PA8, interrupt reset, vector table base, NMI on crystal
// failure) and the table itself (initial stack pointer, core exception
// handlers, the kernel's PendSV handler, SysTick, the 81 peripheral
// handlers). Registers: RCC CR/PLLCFGR/CFGR/CIR/AHB1ENR/APB1ENR, PWR CR,
// FLASH ACR, GPIOA MODER/OSPEEDR/AFR, SCB VTOR/ICSR.
#include "interrupts.h"
#include "memory_map_board.h"
#include "startup.h"
#include "stm32f427.h"

extern "C" void CMXPendSVHandler(void);

// Run-time entry of the language library: initialises the data and calls main.
extern "C" void __main(void);

volatile uint8_t hse_startup_status;

const hw_flash_area_struct hw_flash_area[1] = {
    {APP_IMAGE_ADDR, (const uint32_t*)(uintptr_t)APP_IMAGE_EXTENT_SLOT_ADDR,
     (const uint32_t*)(uintptr_t)APP_IMAGE_CRC_SLOT_ADDR},
};
const hw_ram_area_struct hw_ram_area[1] = {{HW_RAM_AREA_START, HW_RAM_AREA_END}};

static const uint32_t kHseStartupPolls = 0x5000u;
// PLL: 25 MHz / M 25 * N 336 = 336 MHz; / P 2 = 168 MHz system clock, / Q 7 = 48 MHz.
static const uint32_t kPllM = 25u, kPllN = 336u, kPllP = 2u, kPllQ = 7u;

// Switches the crystal oscillator on and waits for it: 1 running, 0 not.
static uint8_t start_crystal(void) {
  RCC->CR |= RCC_CR_HSEON;
  for (uint32_t i = 0; i < kHseStartupPolls; ++i)
    if (RCC->CR & RCC_CR_HSERDY) return 1u;
  return 0u;
}

// The device's system initialisation: clock tree on the PLL when the
// crystal runs, else the internal oscillator.
static void system_init(void) {
  RCC->CR |= RCC_CR_HSION;
  RCC->CFGR = 0u;
  RCC->CR &= ~(RCC_CR_HSEON | RCC_CR_CSSON | RCC_CR_PLLON);
  RCC->PLLCFGR = RCC_PLLCFGR_RESET;
  RCC->CR &= ~RCC_CR_HSEBYP;
  RCC->CIR = 0u;
  if (!start_crystal()) return;

  RCC->APB1ENR |= RCC_APB1ENR_PWREN;
  PWR->CR |= PWR_CR_VOS;
  RCC->CFGR |= RCC_CFGR_HPRE_DIV1 | RCC_CFGR_PPRE2_DIV2 | RCC_CFGR_PPRE1_DIV4;
  RCC->PLLCFGR = (kPllM << RCC_PLLCFGR_PLLM_Pos) | (kPllN << RCC_PLLCFGR_PLLN_Pos) |
                 (((kPllP >> 1) - 1u) << RCC_PLLCFGR_PLLP_Pos) | RCC_PLLCFGR_PLLSRC_HSE |
                 (kPllQ << RCC_PLLCFGR_PLLQ_Pos);
  RCC->CR |= RCC_CR_PLLON;
  uint32_t polls = 0;
  while (!(RCC->CR & RCC_CR_PLLRDY))
    if (++polls >= kHseStartupPolls) return; // no lock: stay on the internal oscillator
  FLASH->ACR = FLASH_ACR_ICEN | FLASH_ACR_DCEN | FLASH_ACR_LATENCY_5WS;
  RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_SW_Msk) | RCC_CFGR_SW_PLL;
  polls = 0;
  while ((RCC->CFGR & RCC_CFGR_SWS_Msk) != RCC_CFGR_SWS_PLL)
    if (++polls >= kHseStartupPolls) return;
}

void init_stm32(void) {
  system_init();
  // Crystal clock on PA8 (clock output 1, alternate function 0).
  RCC->AHB1ENR |= RCC_AHB1ENR_GPIOAEN;
  GPIOA->MODER = (GPIOA->MODER & ~(3u << 16)) | (GPIO_MODE_AF << 16);
  GPIOA->OSPEEDR |= 3u << 16;
  GPIOA->AFR[1] &= ~0xFu;
  RCC->CFGR = (RCC->CFGR & ~(RCC_CFGR_MCO1_Msk | RCC_CFGR_MCO1PRE_Msk)) | RCC_CFGR_MCO1_HSE;
  hse_startup_status = start_crystal();
  FLASH->ACR |= FLASH_ACR_PRFTEN;
  deinit_all_interrupt();
  SCB->VTOR = APP_VECTOR_TABLE_ADDR;
  // A crystal that did not start ends in the NMI handler's crash record.
  if (!hse_startup_status) SCB->ICSR = SCB_ICSR_NMIPENDSET;
}

extern "C" void Reset_Handler(void) {
  set_interrupt_priority_group();
  test_iram();
  for (;;) __WFI();
}

#define IRQ_TABLE_ENTRY(n, name) name,
extern "C" const cortex_vector_table __Vectors = {
    MAIN_STACK_TOP,
    {
        Reset_Handler,
        NMIException,
        HardFaultException,
        MemManageException,
        BusFaultException,
        UsageFaultException,
        nullptr, // slot 7: image CRC-32
        nullptr, // slot 8: image extent
        nullptr,
        nullptr,
        SVCHandler,
        DebugMonitor,
        nullptr,
        CMXPendSVHandler,
        SysTickHandler,
    },
    {IRQ_VECTOR_LIST(IRQ_TABLE_ENTRY, IRQ_TABLE_ENTRY)},
};
#undef IRQ_TABLE_ENTRY
