// Memory cells as the memory tests reach them (the start-up RAM tests and
// the transparent runtime RAM tests): a word, half-word or byte of the
// internal SRAM or the SDRAM read or written at its address, and the three
// runs over a block of words the cell tests are made of (fill; check each
// word ascending or descending and write another value). On the board plain
// volatile accesses. On the host the same accesses on the board region's
// host memory (the runs at the host memory's speed), unless a test planted
// a memory fault (mcu/mem_testctl.h: a stuck bit, a shorted address line, a
// dead byte lane): then every access goes through the fault model, as the
// faulty memory would answer. A run over the whole internal SRAM or SDRAM
// is kept as the one value its words then hold, without writing the host
// memory, until a run writes 0 (the host drops the pages, which read 0) or
// a cell access reaches the memory (the value is written first): the
// cell tests end with a fill of 0 before anything else uses the memory.
#pragma once

#include <stdint.h>

#if defined(BOARD_CHIP)
static inline uint32_t mem_read32(uint32_t a) { return *(volatile uint32_t*)(uintptr_t)a; }
static inline void mem_write32(uint32_t a, uint32_t v) { *(volatile uint32_t*)(uintptr_t)a = v; }
static inline void mem_write16(uint32_t a, uint16_t v) { *(volatile uint16_t*)(uintptr_t)a = v; }
static inline void mem_write8(uint32_t a, uint8_t v) { *(volatile uint8_t*)(uintptr_t)a = v; }
static inline void mem_fill32(uint32_t base, uint32_t words, uint32_t value) {
  for (volatile uint32_t* p = (volatile uint32_t*)(uintptr_t)base; words--; ++p) *p = value;
}
// True when a word did not hold `expect`.
static inline bool mem_march_up(uint32_t base, uint32_t words, uint32_t expect, uint32_t write) {
  bool failed = false;
  for (volatile uint32_t* p = (volatile uint32_t*)(uintptr_t)base; words--; ++p) {
    if (*p != expect) failed = true;
    *p = write;
  }
  return failed;
}
static inline bool mem_march_down(uint32_t base, uint32_t words, uint32_t expect, uint32_t write) {
  bool failed = false;
  for (volatile uint32_t* p = (volatile uint32_t*)(uintptr_t)base + words; words--;) {
    --p;
    if (*p != expect) failed = true;
    *p = write;
  }
  return failed;
}
#else
namespace mcu {
extern bool mem_faults_planted;
uint32_t mem_faulty_read(uint32_t a);
void mem_faulty_write(uint32_t a, uint32_t v, unsigned bytes);
void mem_fill32(uint32_t base, uint32_t words, uint32_t value);
bool mem_march_up(uint32_t base, uint32_t words, uint32_t expect, uint32_t write);
bool mem_march_down(uint32_t base, uint32_t words, uint32_t expect, uint32_t write);
} // namespace mcu
static inline uint32_t mem_read32(uint32_t a) {
  if (__builtin_expect(mcu::mem_faults_planted, 0)) return mcu::mem_faulty_read(a);
  return *(volatile uint32_t*)(uintptr_t)a;
}
static inline void mem_write32(uint32_t a, uint32_t v) {
  if (__builtin_expect(mcu::mem_faults_planted, 0)) return mcu::mem_faulty_write(a, v, 4);
  *(volatile uint32_t*)(uintptr_t)a = v;
}
static inline void mem_write16(uint32_t a, uint16_t v) {
  if (__builtin_expect(mcu::mem_faults_planted, 0)) return mcu::mem_faulty_write(a, v, 2);
  *(volatile uint16_t*)(uintptr_t)a = v;
}
static inline void mem_write8(uint32_t a, uint8_t v) {
  if (__builtin_expect(mcu::mem_faults_planted, 0)) return mcu::mem_faulty_write(a, v, 1);
  *(volatile uint8_t*)(uintptr_t)a = v;
}
static inline void mem_fill32(uint32_t base, uint32_t words, uint32_t value) { mcu::mem_fill32(base, words, value); }
static inline bool mem_march_up(uint32_t base, uint32_t words, uint32_t expect, uint32_t write) {
  return mcu::mem_march_up(base, words, expect, write);
}
static inline bool mem_march_down(uint32_t base, uint32_t words, uint32_t expect, uint32_t write) {
  return mcu::mem_march_down(base, words, expect, write);
}
#endif
