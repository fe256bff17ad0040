// Faults of the board's memories as the memory tests see them
// (stm32f4/mem_cell.h, mem_testctl.h): while none is planted the tests'
// cell accesses are plain host memory accesses; with one planted they come
// here and reach the memory as the faulty chip would answer: an address with
// a stuck address line set reaches the cell without it, a byte written to a
// dead lane is lost, a stuck bit reads and stores its stuck value.
// A run of the cell tests over the whole internal SRAM or the whole SDRAM
// is kept as the one value all its words hold (no host page is touched),
// until a run writes 0 (the memory is then dropped: fresh pages read 0) or
// something else reaches the memory through the cell accesses (the value
// is written then); see stm32f4/mem_cell.h.
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "bus.h"
#include "mem_testctl.h"
#include "sim/sim.h"
#include "stm32f4/mem_cell.h"
#include "stm32f4/memory_map.h"

namespace mcu {

bool mem_faults_planted;

namespace {

struct StuckWord {
  uint32_t addr, mask, value;
};
struct Range {
  uint32_t base, size;
  unsigned n; // address bit or byte lane
  bool holds(uint32_t a) const { return a >= base && a - base < size; }
};
std::vector<StuckWord> g_stuck;
std::vector<Range> g_lines, g_lanes;
bool g_faults; // a fault is planted

// The whole region of one board RAM whose words all hold `value`, while
// `kept` (host memory not written yet).
struct Kept {
  bool kept = false;
  uint32_t base = 0, words = 0, value = 0;
} g_run;

// A memory's address lines carry the offset inside it (the chip decodes its
// base above them), wherever the build places the memory.
uint32_t reached(uint32_t a) {
  for (const Range& r : g_lines)
    if (r.holds(a)) a = r.base + ((a - r.base) & ~(1u << r.n));
  return a;
}

bool lane_dead(uint32_t a) {
  for (const Range& r : g_lanes)
    if (r.holds(a) && (a & 3u) == r.n) return true;
  return false;
}

uint32_t with_stuck_bits(uint32_t word_addr, uint32_t v) {
  for (const StuckWord& s : g_stuck)
    if (s.addr == word_addr) v = (v & ~s.mask) | (s.value & s.mask);
  return v;
}

volatile uint32_t* word_at(uint32_t a) { return reinterpret_cast<volatile uint32_t*>(uintptr_t(a & ~3u)); }

// The cell accesses take the slow path while a fault is planted or a run's
// value is kept.
void update_planted() {
  g_faults = !g_stuck.empty() || !g_lines.empty() || !g_lanes.empty();
  mem_faults_planted = g_faults || g_run.kept;
}

// [base, base + 4 * words) is all of the internal SRAM or of the SDRAM:
// memory the platform maps private and anonymous (mcu/regions_host.cpp),
// where a page the host drops reads 0 again.
bool whole_ram(uint32_t base, uint32_t words) {
  const uint64_t bytes = uint64_t(words) * 4u;
  return (base == SRAM_BASE_ADDR && bytes == SRAM_SIZE_BYTES) || (base == SDRAM_BASE_ADDR && bytes == SDRAM_SIZE_BYTES);
}

void drop_pages(uint32_t base, uint32_t words) {
  if (madvise(reinterpret_cast<void*>(uintptr_t(base)), size_t(words) * 4u, MADV_DONTNEED) != 0)
    fatal("cannot clear the memory at 0x%08x", base);
}

void plain_fill(uint32_t base, uint32_t words, uint32_t value) {
  uint32_t* p = reinterpret_cast<uint32_t*>(uintptr_t(base));
  for (uint32_t i = 0; i < words; ++i) p[i] = value;
}

// The kept value written into the memory (before anything else reaches it).
void settle() {
  if (!g_run.kept) return;
  const Kept run = g_run;
  g_run = {};
  plain_fill(run.base, run.words, run.value);
  update_planted();
}

// The whole region [base, base + 4 * words) holds `value` from now on (no
// fault planted): 0 drops its pages, another value is kept.
void keep(uint32_t base, uint32_t words, uint32_t value) {
  if (g_run.kept && g_run.base != base) settle(); // the other memory's run
  g_run = {};
  if (value == 0)
    drop_pages(base, words);
  else
    g_run = {true, base, words, value};
  update_planted();
}

// True when the kept run covers [base, base + 4 * words) and no fault is
// planted: a march over it only compares and replaces the value.
bool kept_run(uint32_t base, uint32_t words) {
  return g_run.kept && !g_faults && g_run.base == base && g_run.words == words;
}

} // namespace

uint32_t mem_faulty_read(uint32_t a) {
  settle();
  a = reached(a);
  return with_stuck_bits(a & ~3u, *word_at(a));
}

void mem_faulty_write(uint32_t a, uint32_t v, unsigned bytes) {
  settle();
  for (unsigned i = 0; i < bytes; ++i) {
    const uint32_t b = reached(a + i);
    if (lane_dead(b)) continue;
    *reinterpret_cast<volatile uint8_t*>(uintptr_t(b)) = uint8_t(v >> (8 * i));
    volatile uint32_t* w = word_at(b);
    *w = with_stuck_bits(b & ~3u, *w);
  }
}

// The runs of the cell tests: at the host memory's speed (plain loops the
// compiler vectorises; out of line, so the caller sees every word read
// anew), or word by word through the faults.
void mem_fill32(uint32_t base, uint32_t words, uint32_t value) {
  if (!g_faults && whole_ram(base, words)) return keep(base, words, value);
  settle();
  if (g_faults) {
    for (uint32_t i = 0; i < words; ++i) mem_faulty_write(base + 4 * i, value, 4);
    return;
  }
  plain_fill(base, words, value);
}

bool mem_march_up(uint32_t base, uint32_t words, uint32_t expect, uint32_t write) {
  if (kept_run(base, words)) {
    const bool differ = words && g_run.value != expect;
    keep(base, words, write);
    return differ;
  }
  settle();
  uint32_t differ = 0;
  if (g_faults) {
    for (uint32_t i = 0; i < words; ++i) {
      differ |= mem_faulty_read(base + 4 * i) ^ expect;
      mem_faulty_write(base + 4 * i, write, 4);
    }
    return differ != 0;
  }
  uint32_t* p = reinterpret_cast<uint32_t*>(uintptr_t(base));
  for (uint32_t i = 0; i < words; ++i) {
    differ |= p[i] ^ expect;
    p[i] = write;
  }
  return differ != 0;
}

bool mem_march_down(uint32_t base, uint32_t words, uint32_t expect, uint32_t write) {
  if (kept_run(base, words)) {
    const bool differ = words && g_run.value != expect;
    keep(base, words, write);
    return differ;
  }
  settle();
  uint32_t differ = 0;
  if (g_faults) {
    for (uint32_t i = words; i-- > 0;) {
      differ |= mem_faulty_read(base + 4 * i) ^ expect;
      mem_faulty_write(base + 4 * i, write, 4);
    }
    return differ != 0;
  }
  uint32_t* p = reinterpret_cast<uint32_t*>(uintptr_t(base));
  for (uint32_t i = words; i-- > 0;) {
    differ |= p[i] ^ expect;
    p[i] = write;
  }
  return differ != 0;
}

void mem_plant_stuck_bits(uint32_t addr, uint32_t mask, uint32_t value) {
  settle();
  g_stuck.push_back({addr & ~3u, mask, value});
  volatile uint32_t* w = word_at(addr);
  *w = with_stuck_bits(addr & ~3u, *w);
  update_planted();
}
void mem_plant_address_line(uint32_t base, uint32_t size, unsigned bit) {
  settle();
  g_lines.push_back({base, size, bit});
  update_planted();
}
void mem_plant_dead_lane(uint32_t base, uint32_t size, unsigned lane) {
  settle();
  g_lanes.push_back({base, size, lane & 3u});
  update_planted();
}
// At power-on and off: a kept value goes with the RAM's content.
void mem_clear_faults() {
  g_run = {};
  g_stuck.clear();
  g_lines.clear();
  g_lanes.clear();
  update_planted();
}

} // namespace mcu

SIM_REGISTER_MODEL(
    mem_faults, 2, [](const sim::BoardConfig&) { mcu::mem_clear_faults(); }, mcu::mem_clear_faults);
