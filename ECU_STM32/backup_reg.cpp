// RTC backup registers: read by byte offset, and written with the power
// interface clock and backup-domain write access switched on only around
// the write. Registers: RTC_BKPxR, RCC_APB1ENR.PWREN, PWR_CR.DBP.
#include "backup_reg.h"

#include "stm32f427.h"

static bool bkp_offset_ok(uint8_t offset) { return (offset & 3u) == 0 && offset <= 76; }

int32_t read_backup_register(uint8_t offset) {
  if (!bkp_offset_ok(offset)) return -1;
  return int32_t(uint32_t(RTC->BKPR[offset / 4]));
}

int32_t write_backup_register(uint8_t offset, uint32_t value) {
  if (!bkp_offset_ok(offset)) return -1;
  RCC->APB1ENR |= RCC_APB1ENR_PWREN;
  PWR->CR |= PWR_CR_DBP;
  RTC->BKPR[offset / 4] = value;
  PWR->CR &= ~PWR_CR_DBP;
  RCC->APB1ENR &= ~RCC_APB1ENR_PWREN;
  return int32_t(value);
}
