// Register access dispatch to the attached models.
#include "bus.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core_model.h"
#include "core_sync.h"
#include "sim/sim.h"
#include "stm32f4/ioreg.h"

namespace mcu {
namespace {

std::vector<Model> g_models; // sorted by base
// Bumped whenever the set of models changes: a lookup made before a sync
// point stays good when the count is unchanged after it.
uint64_t g_generation;
// Direct-mapped cache of lookups by 256-byte page of the address, with the
// model's range at hand (an empty entry has size 0). Its 4096 entries cover
// a megabyte of pages: the peripheral area of an image in its slot (and
// the chip's buses up to the second AHB) without two blocks on one entry,
// so that blocks a driver uses in turn (SPI2 and RCC, the converters and
// port I, the watchdog and the CRC unit) do not evict each other.
struct CacheEntry {
  uint32_t base, size;
  const Model* model;
};
constexpr unsigned kCachePages = 4096;
CacheEntry g_cache[kCachePages];

__attribute__((noinline)) const Model* search(uint32_t addr) {
  auto it =
      std::upper_bound(g_models.begin(), g_models.end(), addr, [](uint32_t a, const Model& m) { return a < m.base; });
  if (it == g_models.begin()) return nullptr;
  --it;
  return (addr - it->base < it->size) ? &*it : nullptr;
}

inline __attribute__((always_inline)) const Model* find(uint32_t addr) {
  CacheEntry& c = g_cache[(addr >> 8) & (kCachePages - 1)];
  if (addr - c.base < c.size) return c.model;
  const Model* m = search(addr);
  if (m) c = {m->base, m->size, m};
  return m;
}

void models_changed() {
  ++g_generation;
  for (auto& c : g_cache) c = {};
}

uint32_t addr_of(const volatile void* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (a > 0xFFFFFFFFu) fatal("register access outside the 32-bit address space: %p", const_cast<void*>(p));
  return static_cast<uint32_t>(a);
}

} // namespace

void fatal(const char* fmt, ...) {
  // The image's debug output first: it tells what led here.
  if (sim::powered() && sim::config().debug_out) std::fflush(sim::config().debug_out);
  std::fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  std::fprintf(stderr, "platform: ");
  std::vfprintf(stderr, fmt, ap);
  std::fprintf(stderr, "\n");
  va_end(ap);
  std::fflush(stderr);
  std::abort();
}

void attach(Model m) {
  for (const Model& o : g_models)
    if (m.base < o.base + o.size && o.base < m.base + m.size)
      fatal("model %s overlaps %s", m.name.c_str(), o.name.c_str());
  g_models.push_back(std::move(m));
  std::sort(g_models.begin(), g_models.end(), [](const Model& a, const Model& b) { return a.base < b.base; });
  models_changed();
}

void detach_all() {
  g_models.clear();
  models_changed();
}

namespace {

// The part of an access's sync point with something to do (sync_work): the
// models may be replaced meanwhile, so the access's model is looked up again
// when they were.
__attribute__((noinline)) const Model* sync_and_find(uint32_t addr, const Model* m) {
  const uint64_t gen = g_generation;
  sync_work(sim::fiber_current() == sim::fiber_host());
  if (gen != g_generation && !(m = find(addr))) fatal("register 0x%08x vanished", addr);
  return m;
}

[[noreturn]] __attribute__((noinline)) void unmodelled_read(uint32_t addr, unsigned bytes, void* pc) {
  fatal("read of unmodelled register 0x%08x (%u bytes) from %p", addr, bytes, pc);
}

[[noreturn]] __attribute__((noinline)) void unmodelled_write(uint32_t addr, uint32_t value, unsigned bytes, void* pc) {
  fatal("write 0x%x to unmodelled register 0x%08x (%u bytes) from %p", value, addr, bytes, pc);
}

} // namespace

namespace {

// The whole access: the lookup (with a search on a miss), the sync point's
// look and its work.
__attribute__((noinline)) uint32_t read_slow(uint32_t addr, unsigned bytes, void* pc) {
  const Model* m = find(addr);
  if (!m) unmodelled_read(addr, bytes, pc);
  if (sync_point_quick(kRegisterAccessNs, pc)) m = sync_and_find(addr, m);
  if (m->read) return m->read(addr - m->base, bytes);
  return raw_read(addr, bytes);
}

__attribute__((noinline)) void write_slow(uint32_t addr, uint32_t value, unsigned bytes, void* pc) {
  const Model* m = find(addr);
  if (!m) unmodelled_write(addr, value, bytes, pc);
  if (sync_point_quick(kRegisterAccessNs, pc)) m = sync_and_find(addr, m);
  if (m->write)
    m->write(addr - m->base, bytes, value);
  else
    raw_write(addr, value, bytes);
}

} // namespace

// The common path (a cached model, a sync point with only the clock to
// move) makes no call but the model's handler, which it jumps to; the rest
// is out of line, so that the common path saves no registers.
uint32_t reg_read(const volatile void* p, unsigned bytes) {
  const uint32_t addr = addr_of(p);
  void* const pc = __builtin_extract_return_addr(__builtin_return_address(0));
  const CacheEntry& c = g_cache[(addr >> 8) & (kCachePages - 1)];
  const sim::Nanos t = sim::clock_state::now + kRegisterAccessNs;
  if (__builtin_expect(addr - c.base < c.size && t < sim::clock_state::look_at, 1)) {
    sim::clock_state::now = t;
    core_state::last_pc = pc;
    const Model* m = c.model;
    if (m->read) return m->read(addr - m->base, bytes);
    return raw_read(addr, bytes);
  }
  return read_slow(addr, bytes, pc);
}

void reg_write(volatile void* p, uint32_t value, unsigned bytes) {
  const uint32_t addr = addr_of(p);
  void* const pc = __builtin_extract_return_addr(__builtin_return_address(0));
  const CacheEntry& c = g_cache[(addr >> 8) & (kCachePages - 1)];
  const sim::Nanos t = sim::clock_state::now + kRegisterAccessNs;
  if (__builtin_expect(addr - c.base < c.size && t < sim::clock_state::look_at, 1)) {
    sim::clock_state::now = t;
    core_state::last_pc = pc;
    const Model* m = c.model;
    if (m->write)
      m->write(addr - m->base, bytes, value);
    else
      raw_write(addr, value, bytes);
    return;
  }
  write_slow(addr, value, bytes, pc);
}

} // namespace mcu
