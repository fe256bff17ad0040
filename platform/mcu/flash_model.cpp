// Flash interface model: key sequences, sector erase, half-word (and other
// width) programming into the file-backed internal flash region, status and
// error flags, option bytes with the brown-out level. The busy flag is held
// for the erase / program time in virtual time (one event per operation).
#include "flash_model.h"

#include <cstring>
#include <vector>

#include "board/nv_store.h"
#include "bus.h"
#include "core_model.h"
#include "core_sync.h"
#include "flash_testctl.h"
#include "sim/sim.h"
#include "stm32f4/system.h"

namespace {

constexpr uint32_t kOptcrReset = 0x0FFFAAEDu; // OPTLOCK set, BOR off, RDP level 0
constexpr uint32_t kOptcrPersistMask = 0x0FFFFFFCu;
constexpr uint32_t kSrW1c = FLASH_SR_EOP | FLASH_SR_OPERR | FLASH_SR_WRPERR | FLASH_SR_PGAERR | FLASH_SR_PGPERR |
                            FLASH_SR_PGSERR | FLASH_SR_RDERR;

struct State {
  uint32_t acr, sr, cr, optcr, optcr1;
  int key_stage; // 0 none, 1 first key seen
  int optkey_stage;
  bool key_error;      // wrong key: locked until reset
  uint32_t* opt_store; // persistent option bytes (nv file)
  sim::EventId busy_ev;
  uint32_t erase_ms[3] = {30, 60, 120};
  std::vector<int> erased;
  uint32_t fail_ops;
  uint32_t programs;
} g;

uint8_t* mem() { return reinterpret_cast<uint8_t*>(uintptr_t(FLASH_BASE_ADDR)); }

void set_busy(sim::Nanos t, std::function<void()> done) {
  g.sr |= FLASH_SR_BSY;
  g.busy_ev = sim::schedule_in(t, [done] {
    g.busy_ev = 0;
    if (done) done();
    g.sr &= ~FLASH_SR_BSY;
    g.sr |= FLASH_SR_EOP; // kept set; the library clears it
  });
}

bool take_failure() {
  if (!g.fail_ops) return false;
  --g.fail_ops;
  g.sr |= FLASH_SR_WRPERR;
  return true;
}

void start_erase() {
  if (!(g.cr & FLASH_CR_SER)) {
    if (g.cr & FLASH_CR_MER) mcu::fatal("flash model: mass erase is not modelled");
    g.sr |= FLASH_SR_PGSERR;
    return;
  }
  uint32_t snb = (g.cr & FLASH_CR_SNB_Msk) >> FLASH_CR_SNB_Pos;
  int sector = snb < 12 ? int(snb) : (snb >= 16 && snb < 28) ? int(snb) - 4 : -1;
  if (sector < 0) {
    g.sr |= FLASH_SR_PGSERR;
    return;
  }
  if (take_failure()) return;
  uint32_t off = mcu::flash_sector_offset(sector), size = mcu::flash_sector_size(sector);
  switch (board::nv_write_step()) {
  case board::NvStep::Lost:
    return;
  case board::NvStep::Torn:
    std::memset(mem() + off, 0xFF, size / 2);
    board::nv_power_fail();
    return;
  case board::NvStep::Full:
    break;
  }
  if (board::nv_recording()) board::nv_torn(mem() + off, std::vector<uint8_t>(size / 2, 0xFF).data(), size / 2);
  uint32_t ms = size == 0x4000 ? g.erase_ms[0] : size == 0x10000 ? g.erase_ms[1] : g.erase_ms[2];
  set_busy(ms * sim::kMilli, [off, size, sector] {
    std::memset(mem() + off, 0xFF, size);
    board::nv_written(mem() + off, size);
    g.erased.push_back(sector);
  });
}

void write_cr(uint32_t v) {
  if (g.cr & FLASH_CR_LOCK) return; // locked: writes ignored
  if (g.sr & FLASH_SR_BSY) return;
  g.cr = v & (FLASH_CR_PG | FLASH_CR_SER | FLASH_CR_MER | FLASH_CR_SNB_Msk | FLASH_CR_PSIZE_Msk | (3u << 24) |
              FLASH_CR_LOCK);
  if (v & FLASH_CR_STRT) start_erase();
}

void write_optcr(uint32_t v) {
  if (g.optcr & FLASH_OPTCR_OPTLOCK) return;
  if (g.sr & FLASH_SR_BSY) return;
  g.optcr = (v & ~FLASH_OPTCR_OPTSTRT);
  if (v & FLASH_OPTCR_OPTSTRT) {
    switch (board::nv_write_step()) {
    case board::NvStep::Lost:
      return;
    case board::NvStep::Torn:
      board::nv_power_fail();
      return;
    case board::NvStep::Full:
      break;
    }
    set_busy(20 * sim::kMilli, [] {
      *g.opt_store = g.optcr & kOptcrPersistMask;
      board::nv_written(reinterpret_cast<const uint8_t*>(g.opt_store), 4);
    });
  }
}

uint32_t rd(uint32_t off, unsigned bytes) {
  uint32_t w = 0;
  switch (off & ~3u) {
  case 0x00:
    w = g.acr;
    break;
  case 0x04:
  case 0x08:
    w = 0;
    break;
  case 0x0C:
    w = g.sr;
    break;
  case 0x10:
    w = g.cr;
    break;
  case 0x14:
    w = g.optcr;
    break;
  case 0x18:
    w = g.optcr1;
    break;
  }
  w >>= 8 * (off & 3);
  return bytes == 4 ? w : w & ((1u << (8 * bytes)) - 1);
}

void wr(uint32_t off, unsigned bytes, uint32_t v) {
  // byte / half-word stores merge into the register (the library writes OPTCR byte 0)
  auto merge = [&](uint32_t old) {
    if (bytes == 4) return v;
    uint32_t sh = 8 * (off & 3), m = ((1u << (8 * bytes)) - 1) << sh;
    return (old & ~m) | ((v << sh) & m);
  };
  switch (off & ~3u) {
  case 0x00:
    g.acr = merge(g.acr) & 0x1F0Fu;
    break;
  case 0x04:
    if (g.key_error) break;
    if (g.key_stage == 0 && v == FLASH_KEY1)
      g.key_stage = 1;
    else if (g.key_stage == 1 && v == FLASH_KEY2) {
      g.cr &= ~FLASH_CR_LOCK;
      g.key_stage = 0;
    } else {
      g.key_error = true; // wrong sequence: locked until the next reset
      g.cr |= FLASH_CR_LOCK;
    }
    break;
  case 0x08:
    if (g.optkey_stage == 0 && v == FLASH_OPT_KEY1)
      g.optkey_stage = 1;
    else if (g.optkey_stage == 1 && v == FLASH_OPT_KEY2) {
      g.optcr &= ~FLASH_OPTCR_OPTLOCK;
      g.optkey_stage = 0;
    } else
      g.optkey_stage = 0;
    break;
  case 0x0C:
    g.sr &= ~(merge(0) & kSrW1c);
    break;
  case 0x10:
    write_cr(merge(g.cr));
    break;
  case 0x14:
    write_optcr(merge(g.optcr));
    break;
  case 0x18:
    if (!(g.optcr & FLASH_OPTCR_OPTLOCK)) g.optcr1 = merge(g.optcr1);
    break;
  default:
    mcu::fatal("flash model: write to offset 0x%x", off);
  }
}

void flash_on(const sim::BoardConfig&) {
  g.acr = 0;
  g.sr = 0;
  g.cr = FLASH_CR_LOCK;
  g.key_stage = g.optkey_stage = 0;
  g.key_error = false;
  g.busy_ev = 0;
  g.erased.clear();
  g.fail_ops = 0;
  g.programs = 0;
  g.opt_store = reinterpret_cast<uint32_t*>(board::nv_map("option_bytes.bin", 4, 0xFF));
  if (*g.opt_store == 0xFFFFFFFFu) *g.opt_store = kOptcrReset & kOptcrPersistMask;
  g.optcr = *g.opt_store | FLASH_OPTCR_OPTLOCK;
  g.optcr1 = 0x0FFF0000u;
  mcu::attach({"FLASH", FLASH_R_BASE, sizeof(FLASH_TypeDef), rd, wr});
  mcu::set_raw32(FLASHSIZE_BASE & ~3u, uint32_t(FLASH_SIZE_BYTES / 1024) << 16);
  mcu::attach({"FLASHSIZE", FLASHSIZE_BASE & ~3u, 4, nullptr,
               [](uint32_t off, unsigned, uint32_t) { mcu::fatal("write to the flash-size register (+%u)", off); }});
}

} // namespace

static_assert(offsetof(FLASH_TypeDef, SR) == 0x0C && offsetof(FLASH_TypeDef, OPTCR1) == 0x18 &&
              sizeof(FLASH_TypeDef) == 0x1C);

SIM_REGISTER_MODEL(flash, 12, flash_on, nullptr);

namespace mcu {

int flash_sector_of(uint32_t off) {
  uint32_t bank = off >= 0x100000u ? 12 : 0;
  off &= 0xFFFFFu;
  int s = off < 0x10000u ? int(off / 0x4000u) : off < 0x20000u ? 4 : int(4 + off / 0x20000u);
  return int(bank) + s;
}

uint32_t flash_sector_offset(int sector) {
  uint32_t base = sector >= 12 ? 0x100000u : 0;
  int s = sector % 12;
  return base + (s < 4 ? uint32_t(s) * 0x4000u : s == 4 ? 0x10000u : uint32_t(s - 4) * 0x20000u);
}

uint32_t flash_sector_size(int sector) {
  int s = sector % 12;
  return s < 4 ? 0x4000u : s == 4 ? 0x10000u : 0x20000u;
}

void flash_mem_write(uint32_t addr, uint32_t value, unsigned bytes) {
  sync_point(kRegisterAccessNs, __builtin_extract_return_addr(__builtin_return_address(0)));
  if (addr < FLASH_BASE_ADDR || addr + bytes > FLASH_BASE_ADDR + FLASH_SIZE_BYTES)
    fatal("flash write outside the flash at 0x%08x", addr);
  if (!(g.cr & FLASH_CR_PG) || (g.cr & FLASH_CR_LOCK) || (g.sr & FLASH_SR_BSY)) {
    g.sr |= FLASH_SR_PGSERR;
    return;
  }
  unsigned psize_bytes = 1u << ((g.cr & FLASH_CR_PSIZE_Msk) >> FLASH_CR_PSIZE_Pos);
  if (psize_bytes != bytes) {
    g.sr |= FLASH_SR_PGPERR;
    return;
  }
  if (addr % bytes) {
    g.sr |= FLASH_SR_PGAERR;
    return;
  }
  if (take_failure()) return;
  uint8_t* p = mem() + (addr - FLASH_BASE_ADDR);
  switch (board::nv_write_step()) {
  case board::NvStep::Lost:
    return;
  case board::NvStep::Torn:
    p[0] &= uint8_t(value); // only the first byte made it
    board::nv_power_fail();
    return;
  case board::NvStep::Full:
    break;
  }
  if (board::nv_recording()) {
    const uint8_t torn = uint8_t(p[0] & uint8_t(value));
    board::nv_torn(p, &torn, 1);
  }
  for (unsigned i = 0; i < bytes; ++i) p[i] &= uint8_t(value >> (8 * i)); // programming only clears bits
  board::nv_written(p, bytes);
  ++g.programs;
  set_busy(16 * sim::kMicro, nullptr);
}

} // namespace mcu

namespace flash_test {
void set_erase_time_ms(uint32_t a, uint32_t b, uint32_t c) {
  g.erase_ms[0] = a;
  g.erase_ms[1] = b;
  g.erase_ms[2] = c;
}
const std::vector<int>& erased_sectors() { return g.erased; }
void clear_erased_sectors() { g.erased.clear(); }
void fail_next_operations(uint32_t n) { g.fail_ops = n; }
uint32_t programs_done() { return g.programs; }
uint8_t option_bor_level() { return uint8_t(*g.opt_store & FLASH_OPTCR_BOR_LEV_Msk); }
} // namespace flash_test
