// Reset entry and vector table of the image: the initial stack pointer, the
// core exception handlers, the kernel's PendSV handler, the system tick and
// the 81 peripheral interrupt handlers in interrupt-number order.
#include "cmx_kernel.h"
#include "startup.h"
#include "stm32f427.h"

extern "C" void CMXPendSVHandler(void);

// Run-time entry of the language library: initialises the data and calls main.
extern "C" void __main(void);

extern "C" void Reset_Handler(void) {
  SCB->VTOR = FLASH_BASE_ADDR + 0x8000u;
  __main();
  for (;;) __WFI();
}

// An exception without its own handler stops the processor here.
extern "C" void Default_Handler(void) {
  for (;;) __WFI();
}

extern "C" void SysTickHandler(void) {
  K_OS_Intrp_Entry();
  sys_tick_handler();
  K_OS_Intrp_Exit();
}

#define D Default_Handler
extern "C" const cortex_vector_table __Vectors = {
    0u,
    {Reset_Handler, D, D, D, D, D, nullptr, nullptr, nullptr, nullptr, D, D, nullptr, CMXPendSVHandler, SysTickHandler},
    {D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,
     D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,
     D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D},
};
#undef D
