// Peripheral-library functions of the internal flash interface: unlocking,
// sector erase, half-word programming, status flags and the option bytes.
// Implemented over the flash interface registers (platform/mcu).
#pragma once

#include <stdint.h>

typedef enum {
  FLASH_BUSY = 1,
  FLASH_ERROR_RD,
  FLASH_ERROR_PGS,
  FLASH_ERROR_PGP,
  FLASH_ERROR_PGA,
  FLASH_ERROR_WRP,
  FLASH_ERROR_PROGRAM,
  FLASH_ERROR_OPERATION,
  FLASH_COMPLETE
} FLASH_Status;

#define VoltageRange_1 ((uint8_t)0x00)
#define VoltageRange_2 ((uint8_t)0x01)
#define VoltageRange_3 ((uint8_t)0x02)
#define VoltageRange_4 ((uint8_t)0x03)

// Sector codes for FLASH_EraseSector (sector number << 3, as in FLASH_CR.SNB).
#define FLASH_Sector_0 ((uint16_t)0x0000)
#define FLASH_Sector_1 ((uint16_t)0x0008)

// Status flags (FLASH_SR)
#define FLASH_FLAG_EOP ((uint32_t)0x00000001)
#define FLASH_FLAG_OPERR ((uint32_t)0x00000002)
#define FLASH_FLAG_WRPERR ((uint32_t)0x00000010)
#define FLASH_FLAG_PGAERR ((uint32_t)0x00000020)
#define FLASH_FLAG_PGPERR ((uint32_t)0x00000040)
#define FLASH_FLAG_PGSERR ((uint32_t)0x00000080)
#define FLASH_FLAG_BSY ((uint32_t)0x00010000)

// Brown-out reset levels of the option bytes
#define OB_BOR_LEVEL3 ((uint8_t)0x00)
#define OB_BOR_LEVEL2 ((uint8_t)0x04)
#define OB_BOR_LEVEL1 ((uint8_t)0x08)
#define OB_BOR_OFF ((uint8_t)0x0C)

void FLASH_Unlock(void);
void FLASH_Lock(void);
FLASH_Status FLASH_EraseSector(uint32_t FLASH_Sector, uint8_t VoltageRange);
FLASH_Status FLASH_ProgramHalfWord(uint32_t Address, uint16_t Data);
void FLASH_ClearFlag(uint32_t FLASH_FLAG);
FLASH_Status FLASH_GetStatus(void);
void FLASH_OB_Unlock(void);
void FLASH_OB_Lock(void);
void FLASH_OB_BORConfig(uint8_t OB_BOR);
uint8_t FLASH_OB_GetBOR(void);
FLASH_Status FLASH_OB_Launch(void);
