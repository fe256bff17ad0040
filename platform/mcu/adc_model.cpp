// A/D converter model (ADC1..ADC3 and the common block): regular scan
// sequences started by software with DMA transfer of each result, the
// injected sequence (started by software or automatically after the
// regular one), end-of-conversion and overrun flags, the converter
// interrupt (line 18). A sequence takes the virtual time of its sample and
// conversion cycles at the converter clock (APB2 clock / prescaler) and is
// one event per converter. Input voltages come from the board's analog
// source; the internal channels are the temperature sensor and the
// reference (with TSVREFE).
#include "adc_model.h"

#include <cmath>

#include "bus.h"
#include "core_model.h"
#include "dma_model.h"
#include "rcc_model.h"
#include "sim/sim.h"
#include "stm32f4/adc.h"
#include "stm32f4/dma.h"

namespace mcu {
namespace {

constexpr uint16_t kSampleCycles[8] = {3, 15, 28, 56, 84, 112, 144, 480};
// Chip wiring of the converter inputs: port << 4 | pin.
constexpr uint8_t kPins12[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                 0x10, 0x11, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25};
constexpr uint8_t kPins3[16] = {0x00, 0x01, 0x02, 0x03, 0x56, 0x57, 0x58, 0x59,
                                0x5A, 0x53, 0x20, 0x21, 0x22, 0x23, 0x54, 0x55};
// DMA requests: ADC1 DMA2 stream 0 or 4 channel 0; ADC2 stream 2 or 3 channel 1;
// ADC3 stream 0 or 1 channel 2.
struct DmaRoute {
  unsigned stream_a, stream_b, channel;
};
constexpr DmaRoute kDma[3] = {{0, 4, 0}, {2, 3, 1}, {0, 1, 2}};

struct AdcState {
  sim::EventId event;
  bool busy;
  bool dma_stopped; // overrun: no DMA requests until DMA is switched on again
  bool line;
};
AdcState g_adc[3];
AnalogSource g_source = nullptr;
double g_temperature_c = 25.0;
bool g_source_steady = false;

// The last regular scan's results per converter, kept while the source is
// steady: a scan of the same external channels gives the same results.
struct ScanResults {
  bool valid;
  uint32_t sqr[3];
  uint16_t values[16];
};
ScanResults g_scan[3];

uint32_t base_of(unsigned a) { return ADC1_BASE + 0x100u * a; }
uint32_t rd(unsigned a, uint32_t off) { return raw32(base_of(a) + off); }
void wr(unsigned a, uint32_t off, uint32_t v) { set_raw32(base_of(a) + off, v); }
uint32_t ccr() { return raw32(ADC_COMMON_BASE + offsetof(ADC_Common_TypeDef, CCR)); }

uint32_t sample_cycles(unsigned a, unsigned ch) {
  uint32_t code = ch < 10 ? (rd(a, offsetof(ADC_TypeDef, SMPR2)) >> (3 * ch)) & 7u
                          : (rd(a, offsetof(ADC_TypeDef, SMPR1)) >> (3 * (ch - 10))) & 7u;
  return kSampleCycles[code] + 12u;
}

uint32_t regular_channel(unsigned a, unsigned rank) { // rank 0..15
  uint32_t reg = rank < 6    ? offsetof(ADC_TypeDef, SQR3)
                 : rank < 12 ? offsetof(ADC_TypeDef, SQR2)
                             : offsetof(ADC_TypeDef, SQR1);
  return (rd(a, reg) >> (5 * (rank % 6))) & 0x1Fu;
}
unsigned regular_count(unsigned a) {
  return ((rd(a, offsetof(ADC_TypeDef, SQR1)) & ADC_SQR1_L_Msk) >> ADC_SQR1_L_Pos) + 1;
}
unsigned injected_count(unsigned a) { return ((rd(a, offsetof(ADC_TypeDef, JSQR)) >> ADC_JSQR_JL_Pos) & 3u) + 1; }
uint32_t injected_channel(unsigned a, unsigned i) { // i-th conversion of the injected sequence
  unsigned n = injected_count(a);
  unsigned slot = 4 - n + i; // a shorter sequence starts at JSQ(4 - JL)
  return (rd(a, offsetof(ADC_TypeDef, JSQR)) >> (5 * slot)) & 0x1Fu;
}

uint16_t convert(unsigned a, unsigned ch) {
  double mv = 0;
  if (ch < 16) {
    uint8_t pp = adc_channel_pin(a, ch);
    if (pp != 0xFF && g_source) mv = g_source(pp >> 4, pp & 0xF);
  } else if (ch == ADC_CHANNEL_TEMPSENSOR && a == 0 && (ccr() & ADC_CCR_TSVREFE)) {
    mv = kTempV25Mv + kTempSlopeMv * (g_temperature_c - 25.0);
  } else if (ch == ADC_CHANNEL_VREFINT && a == 0 && (ccr() & ADC_CCR_TSVREFE)) {
    mv = kVrefintMv;
  }
  constexpr double kCountsPerMv = 4095.0 / kAdcVrefMv;
  if (!(mv > 0)) return 0;
  double raw = mv * kCountsPerMv + 0.5; // rounded to the nearest count
  return raw >= 4095.0 ? uint16_t(4095) : uint16_t(raw);
}

sim::Nanos compute_duration_ns(unsigned a, bool regular, bool injected) {
  uint32_t pre = 2u * (((ccr() & ADC_CCR_ADCPRE_Msk) >> ADC_CCR_ADCPRE_Pos) + 1u);
  uint64_t cycles = 0;
  if (regular)
    for (unsigned r = 0; r < regular_count(a); ++r) cycles += sample_cycles(a, regular_channel(a, r));
  if (injected)
    for (unsigned i = 0; i < injected_count(a); ++i) cycles += sample_cycles(a, injected_channel(a, i));
  return cycles_ns(cycles * pre, clocks().pclk2);
}

// The duration of a sequence depends only on the sequence, sample-time and
// prescaler registers and the bus clock: the last one computed is kept per
// converter with what it was computed from (a converter is restarted with
// the same set-up every time). The registers are stood for by a count of
// the writes that may change them (`g_setup_writes`: every write to a
// converter's registers other than SR, CR2 and the read-only ones, every
// write to the common block, power-on).
uint64_t g_setup_writes;
struct DurationKey {
  uint64_t setup_writes;
  uint32_t pclk2;
  bool regular, injected;
  bool operator==(const DurationKey&) const = default;
};
struct DurationCache {
  bool valid;
  DurationKey key;
  sim::Nanos ns;
};
DurationCache g_duration[3];

sim::Nanos duration_ns(unsigned a, bool regular, bool injected) {
  const DurationKey k{g_setup_writes, clocks().pclk2, regular, injected};
  DurationCache& c = g_duration[a];
  if (!c.valid || !(c.key == k)) c = {true, k, compute_duration_ns(a, regular, injected)};
  return c.ns;
}

void update_line() {
  bool level = false;
  for (unsigned a = 0; a < 3; ++a) {
    uint32_t sr = rd(a, offsetof(ADC_TypeDef, SR)), cr1 = rd(a, offsetof(ADC_TypeDef, CR1));
    level |= ((sr & ADC_SR_EOC) && (cr1 & ADC_CR1_EOCIE)) || ((sr & ADC_SR_JEOC) && (cr1 & (1u << 7))) ||
             ((sr & ADC_SR_OVR) && (cr1 & ADC_CR1_OVRIE));
  }
  if (level != g_adc[0].line) {
    g_adc[0].line = level;
    irq_line(IRQ_ADC, level);
  }
}

void set_sr(unsigned a, uint32_t bits) { wr(a, offsetof(ADC_TypeDef, SR), rd(a, offsetof(ADC_TypeDef, SR)) | bits); }

// Hands the regular results of a scan, in order, each to the first DMA
// stream serving the converter (the first stream until its count ends).
// Returns how many were taken.
unsigned dma_take(unsigned a, const uint16_t* values, unsigned n) {
  unsigned taken = dma_peripheral_requests(2, kDma[a].stream_a, kDma[a].channel, values, n);
  if (taken < n) taken += dma_peripheral_requests(2, kDma[a].stream_b, kDma[a].channel, values + taken, n - taken);
  return taken;
}

void run_injected(unsigned a) {
  for (unsigned i = 0; i < injected_count(a); ++i)
    wr(a, offsetof(ADC_TypeDef, JDR) + 4 * i, convert(a, injected_channel(a, i)));
  set_sr(a, ADC_SR_JEOC);
  wr(a, offsetof(ADC_TypeDef, SR), rd(a, offsetof(ADC_TypeDef, SR)) & ~ADC_SR_JSTRT);
}

void sequence_done(unsigned a, bool regular, bool injected) {
  AdcState& st = g_adc[a];
  st.busy = false;
  st.event = 0;
  if (!(rd(a, offsetof(ADC_TypeDef, CR2)) & ADC_CR2_ADON)) return; // switched off meanwhile
  if (regular) {
    uint32_t cr2 = rd(a, offsetof(ADC_TypeDef, CR2));
    bool dma = (cr2 & ADC_CR2_DMA) != 0;
    const uint32_t sqr[3] = {rd(a, offsetof(ADC_TypeDef, SQR3)), rd(a, offsetof(ADC_TypeDef, SQR2)),
                             rd(a, offsetof(ADC_TypeDef, SQR1))};
    const unsigned count = ((sqr[2] & ADC_SQR1_L_Msk) >> ADC_SQR1_L_Pos) + 1;
    ScanResults& kept = g_scan[a];
    const uint16_t* values = kept.values;
    if (!kept.valid || kept.sqr[0] != sqr[0] || kept.sqr[1] != sqr[1] || kept.sqr[2] != sqr[2]) {
      bool external = true; // only pins: the internal channels follow other state
      for (unsigned r = 0; r < count; ++r) {
        const unsigned word = r < 6 ? 0 : r < 12 ? 1 : 2;
        const unsigned ch = (sqr[word] >> (5 * (r - 6 * word))) & 0x1Fu;
        kept.values[r] = convert(a, ch);
        external = external && ch < 16;
      }
      kept.valid = g_source_steady && external;
      for (unsigned w = 0; w < 3; ++w) kept.sqr[w] = sqr[w];
    }
    // Each result goes to DR with EOC set and DMA takes it (EOC cleared);
    // a result that finds EOC still set is an overrun: DMA requests stop and
    // the scan ends there.
    uint32_t sr = rd(a, offsetof(ADC_TypeDef, SR));
    if (dma && !st.dma_stopped) {
      if (sr & ADC_SR_EOC) { // the previous result was never read
        sr |= ADC_SR_OVR;
        st.dma_stopped = true;
      } else {
        const unsigned taken = dma_take(a, values, count);
        if (taken == count) {
          wr(a, offsetof(ADC_TypeDef, DR), values[count - 1]);
        } else { // result `taken` stays unread in DR, and the next one overruns it
          wr(a, offsetof(ADC_TypeDef, DR), values[taken]);
          sr |= ADC_SR_EOC;
          if (taken + 1 < count) {
            sr |= ADC_SR_OVR;
            st.dma_stopped = true;
          }
        }
      }
    } else {
      wr(a, offsetof(ADC_TypeDef, DR), values[count - 1]);
      sr |= ADC_SR_EOC;
    }
    wr(a, offsetof(ADC_TypeDef, SR), sr & ~ADC_SR_STRT);
    if (injected) run_injected(a);
  } else if (injected) {
    run_injected(a);
  }
  update_line();
  uint32_t cr2 = rd(a, offsetof(ADC_TypeDef, CR2));
  if (regular && (cr2 & ADC_CR2_CONT) && !st.dma_stopped) {
    st.busy = true;
    bool inj = (rd(a, offsetof(ADC_TypeDef, CR1)) & ADC_CR1_JAUTO) != 0;
    set_sr(a, ADC_SR_STRT);
    st.event = sim::schedule_in(duration_ns(a, true, inj), [a, inj] { sequence_done(a, true, inj); });
  }
}

void start(unsigned a, bool regular) {
  AdcState& st = g_adc[a];
  if (st.busy) return; // a start during a running scan is ignored
  bool injected = !regular || (rd(a, offsetof(ADC_TypeDef, CR1)) & ADC_CR1_JAUTO);
  st.busy = true;
  set_sr(a, regular ? ADC_SR_STRT : ADC_SR_JSTRT);
  st.event = sim::schedule_in(duration_ns(a, regular, injected),
                              [a, regular, injected] { sequence_done(a, regular, injected); });
}

void adc_write(unsigned a, uint32_t off, unsigned bytes, uint32_t v) {
  switch (off) {
  case offsetof(ADC_TypeDef, SR): // flags cleared by writing 0
    wr(a, off, rd(a, off) & (v | ~0x3Fu));
    update_line();
    return;
  case offsetof(ADC_TypeDef, CR2): {
    uint32_t old = rd(a, off);
    wr(a, off, v & ~(ADC_CR2_SWSTART | ADC_CR2_JSWSTART));
    // DMA switched on again (also while the converter is off): a stale result is dropped.
    if ((v & ADC_CR2_DMA) && !(old & ADC_CR2_DMA)) {
      g_adc[a].dma_stopped = false;
      wr(a, offsetof(ADC_TypeDef, SR), rd(a, offsetof(ADC_TypeDef, SR)) & ~ADC_SR_EOC);
    }
    if (!(v & ADC_CR2_ADON)) {
      if (g_adc[a].event) sim::cancel(g_adc[a].event);
      g_adc[a].event = 0;
      g_adc[a].busy = false;
      return;
    }
    if (!(old & ADC_CR2_ADON)) return; // the first ADON only wakes the converter
    if (v & ADC_CR2_SWSTART)
      start(a, true);
    else if (v & ADC_CR2_JSWSTART)
      start(a, false);
    return;
  }
  case offsetof(ADC_TypeDef, DR):
  case offsetof(ADC_TypeDef, JDR):
  case offsetof(ADC_TypeDef, JDR) + 4:
  case offsetof(ADC_TypeDef, JDR) + 8:
  case offsetof(ADC_TypeDef, JDR) + 12:
    return; // read-only
  default:
    raw_write(base_of(a) + off, v, bytes);
    ++g_setup_writes;
    update_line();
  }
}

uint32_t adc_read(unsigned a, uint32_t off, unsigned bytes) {
  uint32_t v = raw_read(base_of(a) + off, bytes);
  if (off == offsetof(ADC_TypeDef, DR)) {
    wr(a, offsetof(ADC_TypeDef, SR), rd(a, offsetof(ADC_TypeDef, SR)) & ~ADC_SR_EOC);
    update_line();
  }
  return v;
}

void adc_on(const sim::BoardConfig&) {
  g_source = nullptr;
  g_source_steady = false;
  g_temperature_c = 25.0;
  ++g_setup_writes;
  for (unsigned a = 0; a < 3; ++a) {
    g_adc[a] = {};
    g_duration[a] = {};
    g_scan[a] = {};
    for (uint32_t off = 0; off < sizeof(ADC_TypeDef); off += 4) wr(a, off, 0);
    attach({"ADC" + std::to_string(a + 1), base_of(a), 0x100,
            [a](uint32_t off, unsigned bytes) { return adc_read(a, off, bytes); },
            [a](uint32_t off, unsigned bytes, uint32_t v) { adc_write(a, off, bytes, v); }});
  }
  for (uint32_t off = 0; off < sizeof(ADC_Common_TypeDef); off += 4) set_raw32(ADC_COMMON_BASE + off, 0);
  attach({"ADC_COMMON", ADC_COMMON_BASE, 0x100, nullptr, [](uint32_t off, unsigned bytes, uint32_t v) {
            if (off == offsetof(ADC_Common_TypeDef, CCR)) raw_write(ADC_COMMON_BASE + off, v, bytes);
            ++g_setup_writes;
          }});
}

void adc_off() { g_source = nullptr; }

} // namespace

void adc_set_source(AnalogSource fn) {
  g_source = fn;
  adc_source_changed(false);
}

void adc_source_changed(bool steady) {
  g_source_steady = steady;
  for (auto& k : g_scan) k.valid = false;
}

uint8_t adc_channel_pin(unsigned adc, unsigned channel) {
  if (channel >= 16 || adc > 2) return 0xFF;
  return adc == 2 ? kPins3[channel] : kPins12[channel];
}

void adc_set_chip_temperature(double celsius) {
  g_temperature_c = celsius;
  adc_source_changed(true);
}

} // namespace mcu

SIM_REGISTER_MODEL(adc, 22, mcu::adc_on, mcu::adc_off);
