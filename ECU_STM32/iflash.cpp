// Internal flash driver: sector erase with the watchdog stretched per
// sector size, half-word programming with read-back verify, reads; all
// under kernel semaphore 5 (shared with the serial flash). Addresses from
// 0x0C000000 go to the serial-flash driver. Registers: FLASH_CR, FLASH_SR,
// the device flash-size register; peripheral library FLASH_*.
#include "iflash.h"

#include <string.h>

#include "cmx_checked_locks.h"
#include "periph/flash.h"
#include "ptr32.h"
#include "ser_flash.h"
#include "stm32f427.h"
#include "watchdog.h"

// Programs, erases and reads the processor's own flash, and passes addresses from SER_FLASH_WINDOW
// up to the serial-flash calls before its own checks. Reading, programming and erasing each check
// the range, take the semaphore and give it back on every path after that; the last two also
// unlock the controller and lock it again before the post. Erasing maps the range to sectors with
// iflash_sector_of and holds iap_flash_erasing_active at 1 meanwhile.
volatile uint8_t iap_flash_erasing_active;

static constexpr uint32_t kFlashErrFlags =
    FLASH_FLAG_EOP | FLASH_FLAG_OPERR | FLASH_FLAG_WRPERR | FLASH_FLAG_PGAERR | FLASH_FLAG_PGPERR | FLASH_FLAG_PGSERR;

void init_iap_flash(void) { iap_flash_erasing_active = 0; }

uint32_t get_iap_flash_size(void) { return uint16_t(FLASH_SIZE_REG); }
uint8_t is_iap_flash_erasing_active(void) { return iap_flash_erasing_active; }
int32_t check_flash_lock(void) { return (FLASH->CR & FLASH_CR_LOCK) ? 1 : 0; }

// Tests only the programming-sequence error, but when that is set clears every flag of
// kFlashErrFlags.
int32_t clr_flash_errorflags(void) {
  if (FLASH->SR & FLASH_SR_PGSERR) {
    FLASH_ClearFlag(kFlashErrFlags);
    return -1;
  }
  return 0;
}

int32_t iflash_sector_of(uint32_t off) {
  // Both banks have the same layout, so the offset is reduced to its place in a bank: 0x120000
  // gives 12 and the rest 0x20000, which is 4 + 1, so sector 17.
  int32_t bank = off >= 0x100000u ? 12 : 0;
  off &= 0xFFFFFu;
  int32_t s = off < 0x10000u ? int32_t(off / 0x4000u) : off < 0x20000u ? 4 : int32_t(4 + off / 0x20000u);
  return bank + s;
}

uint32_t iflash_sector_size(int32_t sector) {
  int32_t s = sector % 12;
  return s < 4 ? 0x4000u : s == 4 ? 0x10000u : 0x20000u;
}

static bool internal_range_ok(uint32_t start, uint32_t len) {
  uint32_t end = FLASH_BASE_ADDR + get_iap_flash_size() * 1024u;
  // Summed in 64 bits, since start + len could wrap in 32 and pass. Refusing length 0 also keeps
  // start + len - 1 in erase_flash from falling before start.
  return start >= FLASH_BASE_ADDR && len > 0 && uint64_t(start) + len <= end;
}

int32_t read_flash(uint32_t start, uint32_t len, uint8_t* dst) {
  if (start >= SER_FLASH_WINDOW) return read_ser_flash(start, len, dst);
  if (dst == nullptr || !internal_range_ok(start, len)) return -1;
  if (get_wait_semaphore(SEMAPHORE_FLASH, 0, K_WAIT) != K_OK) return -1;
  memcpy(dst, u32_to_ptr<const uint8_t>(start), len);
  K_Semaphore_Post(SEMAPHORE_FLASH);
  return 0;
}

int32_t write_flash(uint32_t out, uint32_t len, uint8_t* src) {
  if (out >= SER_FLASH_WINDOW) return write_ser_flash(out, len, src);
  if (src == nullptr || (out & 1u) || (len & 1u) || !internal_range_ok(out, len)) return -1;
  if (get_wait_semaphore(SEMAPHORE_FLASH, 0, K_WAIT) != K_OK) return -1;
  FLASH_Unlock();
  FLASH_ClearFlag(kFlashErrFlags);
  int32_t result = 0;
  for (uint32_t i = 0; i < len; i += 2) {
    // Low byte first: 0x34, 0x12 becomes 0x1234 and lies in flash in the order of src, as the
    // memcmp below needs.
    uint16_t hw = uint16_t(src[i] | (src[i + 1] << 8));
    if (FLASH_ProgramHalfWord(out + i, hw) != FLASH_COMPLETE) {
      result = -2;
      break;
    }
  }
  FLASH_Lock();
  if (K_Semaphore_Post(SEMAPHORE_FLASH) != K_OK) return -4;
  if (result == 0 && memcmp(u32_to_ptr<const uint8_t>(out), src, len) != 0) result = -3;
  return result;
}

static uint32_t stretch_for(uint32_t size) { return size == 0x4000u ? 600u : size == 0x10000u ? 1400u : 2600u; }

int32_t erase_flash(uint32_t start, uint32_t len) {
  if (start >= SER_FLASH_WINDOW) return erase_ser_flash(start, len);
  if (!internal_range_ok(start, len)) return -1;
  if (get_wait_semaphore(SEMAPHORE_FLASH, 0, K_WAIT) != K_OK) return -1;
  clr_flash_errorflags();
  FLASH_Unlock();
  iap_flash_erasing_active = 1;
  FLASH_ClearFlag(kFlashErrFlags);
  uint32_t old_timeout = get_hw_wd_timeout_timer();

  int32_t first = iflash_sector_of(start - FLASH_BASE_ADDR);
  // Whole sectors are erased, whatever the range covers of them: one byte at 0x08004000 clears all
  // 16 KiB of sector 1.
  int32_t last = iflash_sector_of(start + len - 1 - FLASH_BASE_ADDR);
  int32_t result = 0;
  // the 16 KiB and 64 KiB sectors first, then the 128 KiB ones
  for (int pass = 0; pass < 2 && result == 0; ++pass) {
    for (int32_t s = first; s <= last; ++s) {
      uint32_t size = iflash_sector_size(s);
      if ((pass == 0) != (size != 0x20000u)) continue;
      modify_hw_watchdog(stretch_for(size));
      // The control register numbers the second bank's sectors from 16, so sector 12 becomes 16 <<
      // 3 = 0x80.
      uint32_t code = uint32_t(s < 12 ? s : s + 4) << 3;
      if (FLASH_EraseSector(code, VoltageRange_3) != FLASH_COMPLETE) {
        result = -1;
        break;
      }
    }
  }
  if (old_timeout != 0 && get_hw_wd_timeout_timer() != old_timeout) set_old_hw_watchdog(old_timeout);
  iap_flash_erasing_active = 0;
  FLASH_Lock();
  if (K_Semaphore_Post(SEMAPHORE_FLASH) != K_OK) return -4;
  return result;
}
