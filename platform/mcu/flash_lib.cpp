// Peripheral-library functions of the flash interface, written over the
// FLASH registers: unlock/lock, sector erase, half-word and word
// programming, status, flag clearing and the option bytes (brown-out level,
// launch). The data store into flash memory goes through the flash model as
// a store to a flash address goes through the chip's flash interface.
#include "flash_model.h"
#include "periph/flash.h"
#include "stm32f4/system.h"

namespace {
constexpr uint32_t kPsizeHalf = 1u << FLASH_CR_PSIZE_Pos;
constexpr uint32_t kPsizeWord = 2u << FLASH_CR_PSIZE_Pos;
} // namespace

void FLASH_Unlock(void) {
  if (FLASH->CR & FLASH_CR_LOCK) {
    FLASH->KEYR = FLASH_KEY1;
    FLASH->KEYR = FLASH_KEY2;
  }
}

void FLASH_Lock(void) { FLASH->CR |= FLASH_CR_LOCK; }

FLASH_Status FLASH_GetStatus(void) {
  uint32_t sr = FLASH->SR;
  if (sr & FLASH_FLAG_BSY) return FLASH_BUSY;
  if (sr & FLASH_FLAG_WRPERR) return FLASH_ERROR_WRP;
  if (sr & FLASH_FLAG_RDERR) return FLASH_ERROR_RD;
  if (sr & FLASH_FLAG_PGSERR) return FLASH_ERROR_PGS;
  if (sr & FLASH_FLAG_PGPERR) return FLASH_ERROR_PGP;
  if (sr & FLASH_FLAG_PGAERR) return FLASH_ERROR_PGA;
  if (sr & FLASH_FLAG_OPERR) return FLASH_ERROR_OPERATION;
  return FLASH_COMPLETE;
}

FLASH_Status FLASH_WaitForLastOperation(void) {
  FLASH_Status st = FLASH_GetStatus();
  while (st == FLASH_BUSY) st = FLASH_GetStatus();
  return st;
}

void FLASH_ClearFlag(uint32_t flags) { FLASH->SR = flags; }

FLASH_Status FLASH_EraseSector(uint32_t sector, uint8_t voltage_range) {
  uint32_t psize = uint32_t(voltage_range & 3u) << FLASH_CR_PSIZE_Pos;
  FLASH_Status st = FLASH_WaitForLastOperation();
  if (st != FLASH_COMPLETE) return st;
  FLASH->CR &= ~FLASH_CR_PSIZE_Msk;
  FLASH->CR |= psize;
  FLASH->CR &= ~FLASH_CR_SNB_Msk;
  FLASH->CR |= FLASH_CR_SER | (sector & FLASH_CR_SNB_Msk);
  FLASH->CR |= FLASH_CR_STRT;
  st = FLASH_WaitForLastOperation();
  FLASH->CR &= ~(FLASH_CR_SER | FLASH_CR_SNB_Msk);
  return st;
}

static FLASH_Status program(uint32_t addr, uint32_t data, unsigned bytes, uint32_t psize) {
  FLASH_Status st = FLASH_WaitForLastOperation();
  if (st != FLASH_COMPLETE) return st;
  FLASH->CR &= ~FLASH_CR_PSIZE_Msk;
  FLASH->CR |= psize;
  FLASH->CR |= FLASH_CR_PG;
  mcu::flash_mem_write(addr, data, bytes);
  st = FLASH_WaitForLastOperation();
  FLASH->CR &= ~FLASH_CR_PG;
  return st;
}

FLASH_Status FLASH_ProgramHalfWord(uint32_t Address, uint16_t Data) { return program(Address, Data, 2, kPsizeHalf); }
FLASH_Status FLASH_ProgramWord(uint32_t Address, uint32_t Data) { return program(Address, Data, 4, kPsizeWord); }

void FLASH_OB_Unlock(void) {
  if (FLASH->OPTCR & FLASH_OPTCR_OPTLOCK) {
    FLASH->OPTKEYR = FLASH_OPT_KEY1;
    FLASH->OPTKEYR = FLASH_OPT_KEY2;
  }
}

void FLASH_OB_Lock(void) { FLASH->OPTCR |= FLASH_OPTCR_OPTLOCK; }

void FLASH_OB_BORConfig(uint8_t OB_BOR) {
  // byte 0 of OPTCR holds the BOR level (bits 3:2)
  reg8* b0 = reinterpret_cast<reg8*>(const_cast<reg32*>(&FLASH->OPTCR));
  uint8_t v = uint8_t(*b0);
  *b0 = uint8_t((v & ~FLASH_OPTCR_BOR_LEV_Msk & ~FLASH_OPTCR_OPTSTRT) | (OB_BOR & FLASH_OPTCR_BOR_LEV_Msk));
}

uint8_t FLASH_OB_GetBOR(void) { return uint8_t(FLASH->OPTCR & FLASH_OPTCR_BOR_LEV_Msk); }

FLASH_Status FLASH_OB_Launch(void) {
  reg8* b0 = reinterpret_cast<reg8*>(const_cast<reg32*>(&FLASH->OPTCR));
  *b0 = uint8_t(uint8_t(*b0) | FLASH_OPTCR_OPTSTRT);
  return FLASH_WaitForLastOperation();
}
