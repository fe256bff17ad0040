// Memory regions of the board on the host: internal flash, CCM, SRAM,
// SDRAM, the peripheral area and the core's private peripheral bus, mapped
// at fixed addresses below 2 GiB. The internal flash, the RTC backup
// registers and the backup SRAM are backed by files in the board's
// non-volatile folder (memory-mapped, so a killed process loses nothing).
// An image built for a slot of a shared process has all of them at its
// slot's addresses (stm32f4/memory_map.h). At power-on the image's vector
// table is written into the flash at the image's start, as a programmed
// board would carry it; when it differs from what the flash held (a new
// image) or the image was never programmed, the image's extent (vector slot
// 8: kHostImageBytes, the vector table and the rest of the image's first
// 64 KiB as the flash holds them, the code itself running on the host) and
// its CRC-32 (slot 7, as the CRC unit computes it over the extent with both
// slots as 0) are written as the post-link step does for the board.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/nv_store.h"
#include "bus.h"
#include "crc_model.h"
#include "sim/sim.h"
#include "stm32f4/core_cm4.h"
#include "stm32f4/system.h"

namespace {

struct Mapping {
  void* addr;
  size_t size;
};
std::vector<Mapping> g_maps;

void map_anon(uint32_t base, size_t size, int fill) {
  void* p = board::map_erased(reinterpret_cast<void*>(uintptr_t(base)), size, uint8_t(fill),
                              MAP_FIXED_NOREPLACE | MAP_NORESERVE);
  if (!p || p != reinterpret_cast<void*>(uintptr_t(base)))
    mcu::fatal("cannot map region at 0x%08x (%zu bytes)", base, size);
  g_maps.push_back({p, size});
}

// Maps `size` bytes of file `name` at `base`, creating it filled with `erased`.
void map_file(const std::string& dir, const char* name, uint32_t base, size_t size, int erased, bool overlay) {
  std::string path = dir + "/" + name;
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd < 0) mcu::fatal("cannot open %s", path.c_str());
  if (!board::nv_grow_file(fd, size, uint8_t(erased))) mcu::fatal("cannot size %s", path.c_str());
  int flags = MAP_SHARED | (overlay ? MAP_FIXED : MAP_FIXED_NOREPLACE);
  void* p = mmap(reinterpret_cast<void*>(uintptr_t(base)), size, PROT_READ | PROT_WRITE, flags, fd, 0);
  close(fd);
  if (p == MAP_FAILED || p != reinterpret_cast<void*>(uintptr_t(base))) mcu::fatal("cannot map %s", path.c_str());
  if (!overlay) g_maps.push_back({p, size});
}

constexpr uint32_t kHostImageBytes = 0x10000u;

void install_vectors(const cortex_vector_table* vt) {
  if (!vt) return;
  uint32_t* w = reinterpret_cast<uint32_t*>(uintptr_t(FLASH_BASE_ADDR + 0x8000u));
  auto word = [](irq_vector_t f) -> uint32_t {
    uintptr_t a = reinterpret_cast<uintptr_t>(f);
    if (a > 0xFFFFFFFFu) mcu::fatal("vector above 4 GiB");
    return uint32_t(a);
  };
  bool changed = false;
  auto put = [&](int i, uint32_t v) {
    changed = changed || w[i] != v;
    w[i] = v;
  };
  put(0, vt->initial_sp);
  for (int i = 0; i < 15; ++i)
    if (i != 6 && i != 7) put(1 + i, word(vt->core[i]));
  for (int i = 0; i < NUM_PERIPHERAL_IRQS; ++i) put(16 + i, word(vt->irq[i]));
  if (!changed && w[8] != 0xFFFFFFFFu) return; // the programmed image, as it is
  w[8] = kHostImageBytes;
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < kHostImageBytes / 4; ++i) crc = mcu::crc_unit_feed(crc, i == 7 || i == 8 ? 0u : w[i]);
  w[7] = crc;
}

// The SDRAM stays mapped over power cycles in one process and is cleared
// at each power-on by dropping its pages (they read 0 again): the
// firmware touches a small part of it, and the start-up's test of all of
// it is kept as a value where no fault is planted (mem_faults.cpp).
bool g_sdram_mapped;

void sdram_on() {
  void* base = reinterpret_cast<void*>(uintptr_t(SDRAM_BASE_ADDR));
  if (g_sdram_mapped) {
    if (madvise(base, SDRAM_SIZE_BYTES, MADV_DONTNEED) != 0) mcu::fatal("cannot clear the SDRAM");
    return;
  }
  void* p = mmap(base, SDRAM_SIZE_BYTES, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED || p != base) mcu::fatal("cannot map the SDRAM at 0x%08x", SDRAM_BASE_ADDR);
  madvise(base, SDRAM_SIZE_BYTES, MADV_HUGEPAGE);
  g_sdram_mapped = true;
}

void regions_on(const sim::BoardConfig& cfg) {
  const bool nv = !cfg.nv_dir.empty();
  if (nv) mkdir(cfg.nv_dir.c_str(), 0755);
  if (nv)
    map_file(cfg.nv_dir, "internal_flash.bin", FLASH_BASE_ADDR, FLASH_SIZE_BYTES, 0xFF, false);
  else
    map_anon(FLASH_BASE_ADDR, FLASH_SIZE_BYTES, cfg.erased_flash ? 0xFF : 0);
  map_anon(CCMRAM_BASE_ADDR, CCMRAM_SIZE_BYTES, 0);
  map_anon(SRAM_BASE_ADDR, SRAM_SIZE_BYTES, 0);
  board::nv_name_region("internal_flash.bin", reinterpret_cast<const uint8_t*>(uintptr_t(FLASH_BASE_ADDR)),
                        FLASH_SIZE_BYTES);
  map_anon(PERIPH_BASE_ADDR, PERIPH_SIZE_BYTES, 0);
  sdram_on();
  map_anon(PPB_BASE_ADDR, PPB_SIZE_BYTES, 0);
  // The backup domain (RTC page with the backup registers, backup SRAM)
  // keeps its content across resets.
  if (nv) {
    map_file(cfg.nv_dir, "backup_domain.bin", RTC_BASE & ~0xFFFu, 0x1000, 0, true);
    map_file(cfg.nv_dir, "backup_sram.bin", BKPSRAM_BASE_ADDR, 0x1000, 0, true);
  }
  install_vectors(cfg.vectors);
}

void regions_off() {
  for (auto& m : g_maps) munmap(m.addr, m.size);
  g_maps.clear();
}

} // namespace

SIM_REGISTER_MODEL(regions, 0, regions_on, regions_off);
