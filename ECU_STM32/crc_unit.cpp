// CRC unit driver: whole-buffer CRC-32 under kernel resource 3, the image
// checksum check (checksum word at start + offset, image length in the word
// after it, both fed as 0), and the stepwise feed used by the running flash
// test. Registers: CRC_DR, CRC_CR, RCC_AHB1ENR.CRCEN.
#include "crc_unit.h"

#include "address_check.h"
#include "cmx_checked_locks.h"
#include "ptr32.h"
#include "stm32f4/crc.h"
#include "stm32f427.h"

static inline const uint32_t* word_ptr(uint32_t addr) { return u32_to_ptr<const uint32_t>(addr); }

void reset_crc32(void) {
  RCC->AHB1ENR |= RCC_AHB1ENR_CRCEN;
  CRC->CR = CRC_CR_RESET;
}

uint32_t get_crc32(void) { return CRC->DR; }

static void feed_words(uint32_t addr, uint32_t words) {
  const uint32_t* p = word_ptr(addr);
  for (uint32_t i = 0; i < words; ++i) CRC->DR = p[i];
}

int32_t calc_crc32(uint32_t data, uint32_t len, uint32_t* crc_ret) {
  if (data == 0 || crc_ret == nullptr || (data & 3u) || (len & 3u) || len == 0) return -1;
  if (address_check_valid(data, len) != 0) return -1;
  if (get_wait_resource(RESOURCE_CRC, 0, K_WAIT) != K_OK) return -1;
  reset_crc32();
  feed_words(data, len / 4);
  *crc_ret = CRC->DR;
  K_Resource_Release(RESOURCE_CRC);
  return 0;
}

int32_t check_crc32(uint32_t start, uint32_t crc_offset) {
  uint32_t len_addr = start + crc_offset + 4;
  if ((len_addr & 3u) || address_check_valid(len_addr, 4) != 0) return -1;
  uint32_t length = *word_ptr(len_addr);
  if (length == 0 || (start & 3u) || (length & 3u) || address_check_valid(start, length) != 0) return -1;
  if (crc_offset + 8 > length) return -1; // both words must lie inside the image
  if (get_wait_resource(RESOURCE_CRC, 0, K_WAIT) != K_OK) return -1;
  uint32_t stored = *word_ptr(start + crc_offset);
  reset_crc32();
  feed_words(start, crc_offset / 4);
  CRC->DR = 0;
  CRC->DR = 0;
  feed_words(len_addr + 4, (length - crc_offset - 8) / 4);
  uint32_t crc = CRC->DR;
  K_Resource_Release(RESOURCE_CRC);
  return crc == stored ? 0 : -1;
}

uint32_t calc_block_crc32(uint32_t* data, uint32_t len_u32, uint32_t* crc_adr) {
  uint32_t addr = ptr_to_u32(data);
  if (data == nullptr || (addr & 3u) || len_u32 == 0 || address_check_valid(addr, len_u32 * 4) != 0) return CRC->DR;
  uint32_t skip = crc_adr ? ptr_to_u32(crc_adr) : 0;
  for (uint32_t i = 0; i < len_u32; ++i) {
    uint32_t a = addr + 4 * i;
    CRC->DR = (skip && (a == skip || a == skip + 4)) ? 0u : data[i];
  }
  return CRC->DR;
}

int32_t calc_crc32_record(const void* data, uint32_t words, uint32_t* crc_ret) {
  if (data == nullptr || crc_ret == nullptr || (ptr_to_u32(data) & 3u)) return -1;
  if (get_wait_resource(RESOURCE_CRC, 0, K_WAIT) != K_OK) return -1;
  reset_crc32();
  const uint32_t* p = static_cast<const uint32_t*>(data);
  for (uint32_t i = 0; i < words; ++i) CRC->DR = p[i];
  *crc_ret = CRC->DR;
  K_Resource_Release(RESOURCE_CRC);
  return 0;
}
