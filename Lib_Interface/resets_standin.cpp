// Stand-in of the resets and the boot-loader hand-off until their module
// exists, with the least the diagnostic server needs: softreset_func resets
// through the core's reset request (key 0x05FA, priority grouping kept);
// prepare_shutdown_func puts the outputs into their safe state and masks the
// interrupts; switch2boot sets the boot-loader request (bit 0 of the backup
// register at offset 4) and resets (the boot-request line and the watchdog
// road of the board are not modelled).
#include "resets.h"

#include "backup_reg.h"
#include "interrupts.h"
#include "stm32f427.h"

void softreset_func(void) {
  SCB->AIRCR = SCB_AIRCR_VECTKEY | (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) | SCB_AIRCR_SYSRESETREQ;
  for (;;) { // the reset takes the core
    uint32_t v = SCB->AIRCR;
    (void)v;
  }
}

void prepare_shutdown_func(void) {
  deactivate_all_functions();
  __disable_irq();
}

void switch2boot(void) {
  write_backup_register(BKP_OFFSET_BOOT_FLAGS, uint32_t(read_backup_register(BKP_OFFSET_BOOT_FLAGS)) | 1u);
  softreset_func();
}
