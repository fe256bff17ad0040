// Random-number generator model: while its clock (RCC_AHB2ENR bit 6) and the
// generator (CR.RNGEN) are on, a new 32-bit value is ready 40 generator
// clocks (about 1 us) after the previous one was read; reading DR takes the
// value and clears DRDY. The sequence is a 64-bit xorshift generator seeded
// with a fixed value at every power-on, so a run is repeatable; consecutive
// values never repeat (the generator's own check on the chip).
#include "bus.h"
#include "sim/sim.h"
#include "stm32f4/rcc.h"
#include "stm32f4/rng.h"
#include "stm32f4/system.h"

namespace {

constexpr uint64_t kSeed = 0x9E3779B97F4A7C15ull;
constexpr sim::Nanos kValueNs = 1 * sim::kMicro;

uint64_t g_state;
uint32_t g_value;
sim::Nanos g_ready_at;

uint32_t next_value() {
  uint32_t v;
  do {
    g_state ^= g_state << 13;
    g_state ^= g_state >> 7;
    g_state ^= g_state << 17;
    v = uint32_t((g_state * 0x2545F4914F6CDD1Dull) >> 32);
  } while (v == g_value);
  return v;
}

bool running() {
  return (mcu::raw32(RCC_BASE + offsetof(RCC_TypeDef, AHB2ENR)) & RCC_AHB2ENR_RNGEN) &&
         (mcu::raw32(RNG_BASE) & RNG_CR_RNGEN);
}

void rng_on(const sim::BoardConfig&) {
  g_state = kSeed;
  g_value = 0;
  g_ready_at = 0;
  mcu::set_raw32(RNG_BASE, 0);
  mcu::attach({"RNG", RNG_BASE, sizeof(RNG_TypeDef),
               [](uint32_t off, unsigned bytes) -> uint32_t {
                 if (bytes != 4) mcu::fatal("RNG: %u-byte read at +%u", bytes, off);
                 if (off == 0) return mcu::raw32(RNG_BASE);
                 if (off == 4) return running() && sim::now() >= g_ready_at ? RNG_SR_DRDY : 0u;
                 if (off == 8) {
                   if (!running() || sim::now() < g_ready_at) return 0;
                   g_value = next_value();
                   g_ready_at = sim::now() + kValueNs;
                   return g_value;
                 }
                 mcu::fatal("RNG read at +%u", off);
               },
               [](uint32_t off, unsigned bytes, uint32_t v) {
                 if (bytes != 4) mcu::fatal("RNG: %u-byte write at +%u", bytes, off);
                 if (off == 0) {
                   const bool was = running();
                   mcu::set_raw32(RNG_BASE, v & (RNG_CR_RNGEN | RNG_CR_IE));
                   if (!was && running()) g_ready_at = sim::now() + kValueNs;
                 } else if (off == 4) {
                   // error flags are never raised; writes clear nothing else
                 } else {
                   mcu::fatal("RNG write at +%u", off);
                 }
               }});
}

} // namespace

SIM_REGISTER_MODEL(rng, 12, rng_on, nullptr);
