// DMA controller model (DMA1, DMA2): eight streams each with configuration,
// item count, peripheral and memory addresses; the status and flag-clear
// registers. Peripheral-to-memory transfers (converters, SPI receive): each
// item a peripheral hands over is stored at the memory address; memory-to-
// peripheral transfers (SPI transmit): each item a peripheral asks for is
// read from it. The memory address advances when MINC, the count runs down,
// half-transfer and transfer-complete flags are set, a circular stream
// reloads, a normal one stops. Stream interrupts go through the core
// model's lines.
#include "dma_model.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bus.h"
#include "core_model.h"
#include "sim/sim.h"
#include "stm32f4/dma.h"

namespace mcu {
namespace {

struct StreamState {
  uint32_t remaining; // items left in this round
  uint32_t reload;    // NDTR at enable (circular reload)
  uint32_t mem;       // next memory address
  bool line;          // last interrupt line level
};
StreamState g_stream[2][8];
std::vector<void (*)(unsigned ctrl, unsigned stream)> g_enable_listeners; // registered once, kept for the process

constexpr int kIrq[2][8] = {{IRQ_DMA1_STREAM0, IRQ_DMA1_STREAM1, IRQ_DMA1_STREAM2, IRQ_DMA1_STREAM3, IRQ_DMA1_STREAM4,
                             IRQ_DMA1_STREAM5, IRQ_DMA1_STREAM6, IRQ_DMA1_STREAM7},
                            {IRQ_DMA2_STREAM0, IRQ_DMA2_STREAM1, IRQ_DMA2_STREAM2, IRQ_DMA2_STREAM3, IRQ_DMA2_STREAM4,
                             IRQ_DMA2_STREAM5, IRQ_DMA2_STREAM6, IRQ_DMA2_STREAM7}};

// The controllers' register blocks (an address of the image's slot, read
// from its link; kept here at power-on).
uint32_t g_ctrl_base[2];
uint32_t ctrl_base(unsigned c) { return g_ctrl_base[c]; }
uint32_t stream_base(unsigned c, unsigned s) { return ctrl_base(c) + DMA_STREAM_OFFSET(s); }
uint32_t scr(unsigned c, unsigned s) { return raw32(stream_base(c, s) + offsetof(DMA_Stream_TypeDef, CR)); }

uint32_t flags(unsigned c, unsigned s) {
  uint32_t isr = raw32(ctrl_base(c) + (s < 4 ? 0u : 4u));
  return (isr >> DMA_FLAG_SHIFT(s)) & DMA_FLAG_ALL;
}

void set_flags(unsigned c, unsigned s, uint32_t f) {
  uint32_t a = ctrl_base(c) + (s < 4 ? 0u : 4u);
  set_raw32(a, raw32(a) | (f << DMA_FLAG_SHIFT(s)));
}

// Each interrupt flag's enable bit in CR lies one bit below the flag.
static_assert(DMA_FLAG_TCIF == DMA_SxCR_TCIE << 1 && DMA_FLAG_HTIF == DMA_SxCR_HTIE << 1 &&
                  DMA_FLAG_TEIF == DMA_SxCR_TEIE << 1 && DMA_FLAG_DMEIF == DMA_SxCR_DMEIE << 1,
              "flag and enable bits pair up");
constexpr uint32_t kIrqFlags = DMA_FLAG_TCIF | DMA_FLAG_HTIF | DMA_FLAG_TEIF | DMA_FLAG_DMEIF;

void update_line(unsigned c, unsigned s) {
  const bool level = (flags(c, s) & (scr(c, s) << 1) & kIrqFlags) != 0;
  if (level != g_stream[c][s].line) {
    g_stream[c][s].line = level;
    irq_line(kIrq[c][s], level);
  }
}

void stream_write(unsigned c, unsigned s, uint32_t off, unsigned bytes, uint32_t v) {
  uint32_t base = stream_base(c, s);
  uint32_t cr = scr(c, s);
  StreamState& st = g_stream[c][s];
  if (off == offsetof(DMA_Stream_TypeDef, CR)) {
    if (!(cr & DMA_SxCR_EN) && (v & DMA_SxCR_EN)) {
      st.reload = raw32(base + offsetof(DMA_Stream_TypeDef, NDTR)) & 0xFFFFu;
      st.remaining = st.reload;
      st.mem = raw32(base + offsetof(DMA_Stream_TypeDef, M0AR));
      if (st.remaining == 0) { // nothing to move: the stream stops at once
        v &= ~DMA_SxCR_EN;
      }
    } else if ((cr & DMA_SxCR_EN) && !(v & DMA_SxCR_EN)) {
      set_raw32(base + offsetof(DMA_Stream_TypeDef, NDTR), st.remaining); // the count where it stopped
    }
    set_raw32(base + off, v);
    update_line(c, s);
    if (!(cr & DMA_SxCR_EN) && (v & DMA_SxCR_EN))
      for (auto fn : g_enable_listeners) fn(c + 1, s);
    return;
  }
  // Address and count registers are write-protected while the stream runs.
  if (cr & DMA_SxCR_EN) return;
  if (off == offsetof(DMA_Stream_TypeDef, NDTR)) v &= 0xFFFFu;
  raw_write(base + off, v, bytes);
}

uint32_t stream_read(unsigned c, unsigned s, uint32_t off, unsigned bytes) {
  uint32_t base = stream_base(c, s);
  if (off == offsetof(DMA_Stream_TypeDef, NDTR) && (scr(c, s) & DMA_SxCR_EN)) return g_stream[c][s].remaining;
  return raw_read(base + off, bytes);
}

void ctrl_write(unsigned c, uint32_t off, uint32_t v) {
  if (off == offsetof(DMA_TypeDef, LIFCR) || off == offsetof(DMA_TypeDef, HIFCR)) {
    uint32_t a = ctrl_base(c) + (off == offsetof(DMA_TypeDef, LIFCR) ? 0u : 4u);
    set_raw32(a, raw32(a) & ~v);
    const unsigned first = off == offsetof(DMA_TypeDef, LIFCR) ? 0u : 4u;
    for (unsigned s = first; s < first + 4; ++s)
      if ((v >> DMA_FLAG_SHIFT(s)) & DMA_FLAG_ALL) update_line(c, s); // the streams whose flags were cleared
  }
  // LISR / HISR are read-only.
}

void attach_controller(unsigned c) {
  const char* name = c == 0 ? "DMA1" : "DMA2";
  attach({name, ctrl_base(c), 0x400,
          [c](uint32_t off, unsigned bytes) -> uint32_t {
            if (off >= 0x10) {
              unsigned s = (off - 0x10) / 0x18;
              if (s < 8) return stream_read(c, s, (off - 0x10) % 0x18, bytes);
            }
            if (off == offsetof(DMA_TypeDef, LIFCR) || off == offsetof(DMA_TypeDef, HIFCR)) return 0;
            return raw_read(ctrl_base(c) + off, bytes);
          },
          [c](uint32_t off, unsigned bytes, uint32_t v) {
            if (off >= 0x10) {
              unsigned s = (off - 0x10) / 0x18;
              if (s < 8) return stream_write(c, s, (off - 0x10) % 0x18, bytes, v);
              fatal("DMA%u: write to unmodelled offset 0x%x", c + 1, off);
            }
            ctrl_write(c, off, v);
          }});
}

void dma_on(const sim::BoardConfig&) {
  g_ctrl_base[0] = DMA1_BASE;
  g_ctrl_base[1] = DMA2_BASE;
  for (unsigned c = 0; c < 2; ++c) {
    for (uint32_t off = 0; off < 0x10 + 8 * 0x18; off += 4) set_raw32(ctrl_base(c) + off, 0);
    for (unsigned s = 0; s < 8; ++s) {
      g_stream[c][s] = {};
      set_raw32(stream_base(c, s) + offsetof(DMA_Stream_TypeDef, FCR), 0x21u);
    }
    attach_controller(c);
  }
}

unsigned item_bytes(uint32_t cr) {
  uint32_t msize = (cr & DMA_SxCR_MSIZE_Msk) >> DMA_SxCR_MSIZE_Pos;
  return msize == 0 ? 1u : msize == 1 ? 2u : 4u;
}

// The count of a stream reached half or zero: the flags and the interrupt
// line follow; at zero a circular stream reloads, a normal one stops.
void count_mark(unsigned c, unsigned stream, uint32_t cr) {
  StreamState& st = g_stream[c][stream];
  uint32_t base = stream_base(c, stream);
  if (st.remaining == st.reload / 2) set_flags(c, stream, DMA_FLAG_HTIF);
  if (st.remaining == 0) {
    set_flags(c, stream, DMA_FLAG_TCIF);
    if (cr & DMA_SxCR_CIRC) {
      st.remaining = st.reload;
      st.mem = raw32(base + offsetof(DMA_Stream_TypeDef, M0AR));
    } else {
      set_raw32(base + offsetof(DMA_Stream_TypeDef, CR), cr & ~DMA_SxCR_EN);
      set_raw32(base + offsetof(DMA_Stream_TypeDef, NDTR), 0);
    }
  }
  // The line's other inputs (the enable bits) change only through register
  // writes, which update it themselves.
  update_line(c, stream);
}

// One item moved: the memory address advances, the count runs down.
// Returns whether the count reached a mark (half or zero).
inline bool item_moved(unsigned c, unsigned stream, uint32_t cr, unsigned bytes) {
  StreamState& st = g_stream[c][stream];
  if (cr & DMA_SxCR_MINC) st.mem += bytes;
  --st.remaining;
  if (st.remaining != st.reload / 2 && st.remaining != 0) return false;
  count_mark(c, stream, cr);
  return true;
}

// Stores a run of items from mem on (step apart), each of the stream's item
// size; returns the address after the run. A run that would store at
// address 0 stops there, as the item-by-item transfer does. Items of the
// stream's size stored side by side are copied as a block.
template <class T>
uint32_t store_run(unsigned ctrl, unsigned stream, uint32_t mem, uint32_t step, unsigned bytes, const T* items,
                   unsigned run) {
  if (run == 0) return mem;
  // Address 0 can lie in the run only when mem is 0 or the run's addresses
  // pass the top of the address space; such a run goes item by item.
  if (mem == 0 || uint64_t(mem) + uint64_t(run - 1) * step > UINT32_MAX) {
    for (unsigned k = 0; k < run; ++k, mem += step) {
      if (mem == 0) fatal("DMA%u stream %u: transfer to address 0", ctrl, stream);
      raw_write(mem, items[k], bytes);
    }
    return mem;
  }
  // Through the host's copy of the memory as plain stores (each item's low
  // bytes, as many as the stream's size).
  unsigned char* const p = reinterpret_cast<unsigned char*>(uintptr_t(mem));
  if (bytes == sizeof(T) && step == sizeof(T)) {
    std::memcpy(p, items, sizeof(T) * size_t(run));
  } else {
    switch (bytes) {
    case 1:
      for (unsigned k = 0; k < run; ++k) p[size_t(k) * step] = uint8_t(items[k]);
      break;
    case 2:
      for (unsigned k = 0; k < run; ++k) {
        const uint16_t v = uint16_t(items[k]);
        std::memcpy(p + size_t(k) * step, &v, 2);
      }
      break;
    default:
      for (unsigned k = 0; k < run; ++k) {
        const uint32_t v = items[k];
        std::memcpy(p + size_t(k) * step, &v, 4);
      }
      break;
    }
  }
  mem += run * step;
  return mem;
}

// Loads a run of items from mem on (step apart), each of the stream's item
// size (cut to T); returns the address after the run. A run that would load
// from address 0 stops there, as the item-by-item transfer does; items of
// T's size side by side are copied as a block.
template <class T>
uint32_t load_run(unsigned ctrl, unsigned stream, uint32_t mem, uint32_t step, unsigned bytes, T* items, unsigned run) {
  if (run == 0) return mem;
  if (mem == 0 || uint64_t(mem) + uint64_t(run - 1) * step > UINT32_MAX) {
    for (unsigned k = 0; k < run; ++k, mem += step) {
      if (mem == 0) fatal("DMA%u stream %u: transfer from address 0", ctrl, stream);
      items[k] = T(raw_read(mem, bytes));
    }
    return mem;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(uintptr_t(mem));
  if (bytes == sizeof(T) && step == sizeof(T)) {
    std::memcpy(items, p, sizeof(T) * size_t(run));
    return mem + step * run;
  }
  if (step == 2 && bytes == 2) {
    for (unsigned k = 0; k < run; ++k) {
      uint16_t v;
      std::memcpy(&v, p + 2 * size_t(k), 2);
      items[k] = v;
    }
    return mem + 2 * run;
  }
  for (unsigned k = 0; k < run; ++k, mem += step) items[k] = T(raw_read(mem, bytes));
  return mem;
}

bool serves(unsigned ctrl, unsigned stream, unsigned channel, uint32_t dir) {
  if (ctrl < 1 || ctrl > 2 || stream > 7) return false;
  uint32_t cr = scr(ctrl - 1, stream);
  return (cr & DMA_SxCR_EN) && ((cr & DMA_SxCR_CHSEL_Msk) >> DMA_SxCR_CHSEL_Pos) == channel &&
         (cr & DMA_SxCR_DIR_Msk) == dir;
}

} // namespace

bool dma_stream_ready(unsigned ctrl, unsigned stream, unsigned channel) {
  return serves(ctrl, stream, channel, DMA_SxCR_DIR_P2M);
}

bool dma_peripheral_request(unsigned ctrl, unsigned stream, unsigned channel, uint32_t item) {
  return dma_peripheral_requests(ctrl, stream, channel, &item, 1) == 1;
}

namespace {

template <class T>
unsigned peripheral_requests(unsigned ctrl, unsigned stream, unsigned channel, const T* items, unsigned n) {
  if (!serves(ctrl, stream, channel, DMA_SxCR_DIR_P2M)) return 0;
  unsigned c = ctrl - 1;
  const uint32_t cr = scr(c, stream);
  const unsigned bytes = item_bytes(cr);
  const uint32_t step = (cr & DMA_SxCR_MINC) ? bytes : 0u;
  StreamState& st = g_stream[c][stream];
  for (unsigned i = 0; i < n;) {
    // The items before the count's next mark (half or zero) move as a run.
    const uint32_t half = st.reload / 2;
    const uint32_t to_mark = st.remaining > half ? st.remaining - half : st.remaining;
    const unsigned run = std::min<uint32_t>(to_mark, n - i);
    st.mem = store_run(ctrl, stream, st.mem, step, bytes, items + i, run);
    st.remaining -= run;
    i += run;
    if (run == to_mark) {
      count_mark(c, stream, cr);
      if (!(scr(c, stream) & DMA_SxCR_EN)) return i; // the end of a normal stream's count stopped it
    }
  }
  return n;
}

template <class T> unsigned memory_requests(unsigned ctrl, unsigned stream, unsigned channel, T* items, unsigned max) {
  if (!serves(ctrl, stream, channel, DMA_SxCR_DIR_M2P)) return 0;
  const unsigned c = ctrl - 1;
  const uint32_t cr = scr(c, stream);
  const unsigned bytes = item_bytes(cr);
  const uint32_t step = (cr & DMA_SxCR_MINC) ? bytes : 0u;
  StreamState& st = g_stream[c][stream];
  for (unsigned i = 0; i < max;) {
    // The items before the count's next mark (half or zero) move as a run.
    const uint32_t half = st.reload / 2;
    const uint32_t to_mark = st.remaining > half ? st.remaining - half : st.remaining;
    const unsigned run = std::min<uint32_t>(to_mark, max - i);
    st.mem = load_run(ctrl, stream, st.mem, step, bytes, items + i, run);
    st.remaining -= run;
    i += run;
    if (run == to_mark) {
      count_mark(c, stream, cr);
      if (!(scr(c, stream) & DMA_SxCR_EN)) return i; // the end of a normal stream's count stopped it
    }
  }
  return max;
}

} // namespace

unsigned dma_peripheral_requests(unsigned ctrl, unsigned stream, unsigned channel, const uint32_t* items, unsigned n) {
  return peripheral_requests(ctrl, stream, channel, items, n);
}
unsigned dma_peripheral_requests(unsigned ctrl, unsigned stream, unsigned channel, const uint16_t* items, unsigned n) {
  return peripheral_requests(ctrl, stream, channel, items, n);
}

bool dma_memory_request(unsigned ctrl, unsigned stream, unsigned channel, uint32_t* item) {
  if (!serves(ctrl, stream, channel, DMA_SxCR_DIR_M2P)) return false;
  unsigned c = ctrl - 1;
  uint32_t cr = scr(c, stream);
  unsigned bytes = item_bytes(cr);
  uint32_t mem = g_stream[c][stream].mem;
  if (mem == 0) fatal("DMA%u stream %u: transfer from address 0", ctrl, stream);
  *item = raw_read(mem, bytes);
  item_moved(c, stream, cr, bytes);
  return true;
}

unsigned dma_memory_requests(unsigned ctrl, unsigned stream, unsigned channel, uint32_t* items, unsigned max) {
  return memory_requests(ctrl, stream, channel, items, max);
}
unsigned dma_memory_requests(unsigned ctrl, unsigned stream, unsigned channel, uint16_t* items, unsigned max) {
  return memory_requests(ctrl, stream, channel, items, max);
}

void dma_on_stream_enable(void (*fn)(unsigned ctrl, unsigned stream)) {
  for (auto f : g_enable_listeners)
    if (f == fn) return;
  g_enable_listeners.push_back(fn);
}

} // namespace mcu

SIM_REGISTER_MODEL(dma, 21, mcu::dma_on, nullptr);
