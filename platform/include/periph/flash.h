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
#define FLASH_Sector_2 ((uint16_t)0x0010)
#define FLASH_Sector_3 ((uint16_t)0x0018)
#define FLASH_Sector_4 ((uint16_t)0x0020)
#define FLASH_Sector_5 ((uint16_t)0x0028)
#define FLASH_Sector_6 ((uint16_t)0x0030)
#define FLASH_Sector_7 ((uint16_t)0x0038)
#define FLASH_Sector_8 ((uint16_t)0x0040)
#define FLASH_Sector_9 ((uint16_t)0x0048)
#define FLASH_Sector_10 ((uint16_t)0x0050)
#define FLASH_Sector_11 ((uint16_t)0x0058)
#define FLASH_Sector_12 ((uint16_t)0x0080)
#define FLASH_Sector_13 ((uint16_t)0x0088)
#define FLASH_Sector_14 ((uint16_t)0x0090)
#define FLASH_Sector_15 ((uint16_t)0x0098)
#define FLASH_Sector_16 ((uint16_t)0x00A0)
#define FLASH_Sector_17 ((uint16_t)0x00A8)
#define FLASH_Sector_18 ((uint16_t)0x00B0)
#define FLASH_Sector_19 ((uint16_t)0x00B8)
#define FLASH_Sector_20 ((uint16_t)0x00C0)
#define FLASH_Sector_21 ((uint16_t)0x00C8)
#define FLASH_Sector_22 ((uint16_t)0x00D0)
#define FLASH_Sector_23 ((uint16_t)0x00D8)

// Status flags (FLASH_SR)
#define FLASH_FLAG_EOP ((uint32_t)0x00000001)
#define FLASH_FLAG_OPERR ((uint32_t)0x00000002)
#define FLASH_FLAG_WRPERR ((uint32_t)0x00000010)
#define FLASH_FLAG_PGAERR ((uint32_t)0x00000020)
#define FLASH_FLAG_PGPERR ((uint32_t)0x00000040)
#define FLASH_FLAG_PGSERR ((uint32_t)0x00000080)
#define FLASH_FLAG_RDERR ((uint32_t)0x00000100)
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
FLASH_Status FLASH_ProgramWord(uint32_t Address, uint32_t Data);
FLASH_Status FLASH_WaitForLastOperation(void);
void FLASH_ClearFlag(uint32_t FLASH_FLAG);
FLASH_Status FLASH_GetStatus(void);
void FLASH_OB_Unlock(void);
void FLASH_OB_Lock(void);
void FLASH_OB_BORConfig(uint8_t OB_BOR);
uint8_t FLASH_OB_GetBOR(void);
FLASH_Status FLASH_OB_Launch(void);
