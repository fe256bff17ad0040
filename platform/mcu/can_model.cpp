// bxCAN model of the two controllers CAN1 and CAN2: initialisation and
// sleep requests with their acknowledges, bit timing (decides the bit time on
// the virtual bus from the APB1 clock of the clock tree), the reset lines in
// RCC_APB1RSTR, three transmit mailboxes
// with request-completed / transmit-OK / error flags and request-order or
// identifier priority, two 3-deep receive FIFOs with pending count, full
// and overrun (overwrite or lock), filter banks (32-bit mask and list mode),
// the error status register with counters, last error code, warning,
// passive and bus-off, bus-off recovery (automatic or by software after 128
// x 11 recessive bits), the interrupt enable register and the four
// interrupt lines of each controller. CAN1 attaches to virtual bus 0, CAN2
// to bus 1; the receive pins PA11 and PB5 show the bus level.
#include <cstring>
#include <deque>

#include "board/can_bus.h"
#include "bus.h"
#include "can_testctl.h"
#include "core_model.h"
#include "gpio_model.h"
#include "rcc_model.h"
#include "sim/sim.h"
#include "stm32f4/can.h"
#include "stm32f4/system.h"

namespace mcu {
namespace {

constexpr uint32_t kFilterOff = 0x200;

struct Mailbox {
  uint32_t tir, tdtr, tdlr, tdhr;
  bool pending;
  uint64_t seq;
};
struct FifoEntry {
  uint32_t rir, rdtr, rdlr, rdhr;
};

class Controller : public canbus::Node {
public:
  int idx = 0;
  uint32_t base = 0;
  int irq_base[4] = {};
  unsigned rx_port = 0, rx_pin = 0;
  bool withhold_inak = false;
  uint32_t frames_sent = 0;

  void power_on(int i);
  void reset_line();
  uint32_t read(uint32_t off);
  void write(uint32_t off, uint32_t v);
  void set_counters(int tec, int rec) {
    tec_ = tec;
    rec_ = rec;
    update_errors();
  }

  // canbus::Node
  sim::Nanos bit_ns() const override;
  const canbus::Frame* pending() override;
  void tx_done(canbus::TxResult r) override;
  void rx_frame(const canbus::Frame& f, sim::Nanos, sim::Nanos) override;
  void rx_error() override;
  void stuck_bits() override;

private:
  uint32_t rcc_bit() const { return idx ? RCC_APB1_CAN2 : RCC_APB1_CAN1; }
  // Clock enabled and the reset line released.
  bool clocked() const {
    return (raw32(RCC_BASE + offsetof(RCC_TypeDef, APB1ENR)) & rcc_bit()) && !in_reset(1, rcc_bit());
  }
  void reset_filters();
  bool normal() const { return !(mcr_ & (CAN_MCR_INRQ | CAN_MCR_SLEEP)) && !boff_; }
  void reset_regs();
  void set_lec(uint32_t code);
  void update_errors();
  void update_irqs();
  void start_recovery();
  uint32_t tsr_value() const;
  bool accept(uint32_t rir, int* fifo) const;
  canbus::Bus& bus() const { return canbus::bus(idx); }

  uint32_t mcr_ = 0, msr_flags_ = 0, tsr_ = 0, ier_ = 0, btr_ = 0, lec_ = 0;
  int tec_ = 0, rec_ = 0;
  bool boff_ = false, ewg_ = false, epv_ = false;
  Mailbox mb_[3] = {};
  uint64_t seq_ = 0;
  int cur_mb_ = -1;
  canbus::Frame cur_{};
  std::deque<FifoEntry> fifo_[2];
  bool full_[2] = {}, fovr_[2] = {};
  sim::EventId recover_ev_ = 0;
};

Controller g_ctl[2];

// Each controller's bit time last computed, with the timing register and
// bus clock it came from (a change of either is seen at the next call).
struct BitTime {
  uint32_t btr, pclk;
  sim::Nanos ns;
};
BitTime g_bit_time[2];

void Controller::power_on(int i) {
  idx = i;
  base = i ? CAN2_BASE : CAN1_BASE;
  int irqs[2][4] = {{CAN1_TX_IRQn, CAN1_RX0_IRQn, CAN1_RX1_IRQn, CAN1_SCE_IRQn},
                    {CAN2_TX_IRQn, CAN2_RX0_IRQn, CAN2_RX1_IRQn, CAN2_SCE_IRQn}};
  std::memcpy(irq_base, irqs[i], sizeof irq_base);
  rx_port = i ? 1 : 0; // PB5 / PA11
  rx_pin = i ? 5 : 11;
  withhold_inak = false;
  frames_sent = 0;
  recover_ev_ = 0;
  reset_regs();
  reset_filters();
  bus().attach(this);
  unsigned port = rx_port, pin = rx_pin;
  bus().observe_level([port, pin](bool recessive) { gpio_drive(port, pin, recessive ? 1 : 0); });
  gpio_drive(port, pin, 1);
}

void Controller::reset_filters() {
  if (idx != 0) return; // the filter banks live in CAN1's block
  std::memset(reinterpret_cast<void*>(uintptr_t(CAN1_BASE + kFilterOff)), 0, sizeof(CAN_TypeDef) - kFilterOff);
  set_raw32(CAN1_BASE + offsetof(CAN_TypeDef, FMR), 0x2A1C0E01u);
}

// A pulse of the controller's reset line: every register to its reset value.
void Controller::reset_line() {
  reset_regs();
  reset_filters();
  bus().kick();
}

void Controller::reset_regs() {
  if (recover_ev_) sim::cancel(recover_ev_);
  recover_ev_ = 0;
  mcr_ = 0x00010002u; // sleep, debug freeze
  msr_flags_ = 0;
  tsr_ = 0;
  ier_ = 0;
  btr_ = 0x01230000u;
  lec_ = 0;
  tec_ = rec_ = 0;
  boff_ = ewg_ = epv_ = false;
  std::memset(mb_, 0, sizeof mb_);
  cur_mb_ = -1;
  for (int f = 0; f < 2; ++f) {
    fifo_[f].clear();
    full_[f] = fovr_[f] = false;
  }
  update_irqs();
}

sim::Nanos Controller::bit_ns() const {
  if (!clocked() || !normal()) return 0;
  const uint32_t pclk = clocks().pclk1;
  BitTime& kept = g_bit_time[idx];
  if (btr_ != kept.btr || pclk != kept.pclk) {
    uint64_t brp = (btr_ & CAN_BTR_BRP_Msk) + 1;
    uint64_t quanta = 1 + ((btr_ >> CAN_BTR_TS1_Pos) & 0xFu) + 1 + ((btr_ >> CAN_BTR_TS2_Pos) & 7u) + 1;
    kept = {btr_, pclk, cycles_ns(brp * quanta, pclk)};
  }
  return kept.ns;
}

const canbus::Frame* Controller::pending() {
  int best = -1;
  for (int m = 0; m < 3; ++m) {
    if (!mb_[m].pending) continue;
    if (best < 0) {
      best = m;
      continue;
    }
    if (mcr_ & CAN_MCR_TXFP) {
      if (mb_[m].seq < mb_[best].seq) best = m;
    } else {
      // identifier priority: compare the identifier registers as the bus would
      uint32_t a = mb_[m].tir & ~CAN_TIR_TXRQ, b = mb_[best].tir & ~CAN_TIR_TXRQ;
      if (a < b) best = m;
    }
  }
  cur_mb_ = best;
  if (best < 0) return nullptr;
  const Mailbox& mb = mb_[best];
  cur_ = canbus::Frame{};
  cur_.ext = mb.tir & CAN_TIR_IDE;
  cur_.rtr = mb.tir & CAN_TIR_RTR;
  cur_.id = cur_.ext ? (mb.tir >> CAN_TIR_EXID_Pos) : (mb.tir >> CAN_TIR_STID_Pos);
  cur_.dlc = uint8_t(mb.tdtr & 0xFu);
  for (int b = 0; b < 4; ++b) {
    cur_.data[b] = uint8_t(mb.tdlr >> (8 * b));
    cur_.data[4 + b] = uint8_t(mb.tdhr >> (8 * b));
  }
  return &cur_;
}

void Controller::tx_done(canbus::TxResult r) {
  int m = cur_mb_;
  if (m < 0 || !mb_[m].pending) return; // aborted meanwhile
  auto complete = [&](bool ok) {
    mb_[m].pending = false;
    mb_[m].tir &= ~CAN_TIR_TXRQ;
    tsr_ &= ~(CAN_TSR_TXOK(m) | CAN_TSR_ALST(m) | CAN_TSR_TERR(m));
    tsr_ |= CAN_TSR_RQCP(m) | (ok ? CAN_TSR_TXOK(m) : CAN_TSR_TERR(m));
  };
  switch (r) {
  case canbus::TxResult::Ok:
    ++frames_sent;
    if (tec_ > 0) --tec_;
    complete(true);
    break;
  case canbus::TxResult::AckError:
    if (tec_ < 128) tec_ += 8; // an error-passive transmitter does not count a missing acknowledge
    set_lec(3);
    if (mcr_ & CAN_MCR_NART) complete(false);
    break;
  case canbus::TxResult::BitError:
  case canbus::TxResult::Arbitration:
    tec_ += 8;
    set_lec(5);
    if (mcr_ & CAN_MCR_NART) complete(false);
    break;
  }
  update_errors();
  update_irqs();
}

bool Controller::accept(uint32_t rir, int* fifo) const {
  uint32_t fmr = raw32(CAN1_BASE + offsetof(CAN_TypeDef, FMR));
  if (fmr & CAN_FMR_FINIT) return false; // reception stops while filters are set up
  uint32_t sb = (fmr & CAN_FMR_CAN2SB_Msk) >> CAN_FMR_CAN2SB_Pos;
  uint32_t first = idx ? sb : 0, last = idx ? 28 : sb;
  uint32_t fa = raw32(CAN1_BASE + offsetof(CAN_TypeDef, FA1R));
  uint32_t fm = raw32(CAN1_BASE + offsetof(CAN_TypeDef, FM1R));
  uint32_t fs = raw32(CAN1_BASE + offsetof(CAN_TypeDef, FS1R));
  uint32_t ffa = raw32(CAN1_BASE + offsetof(CAN_TypeDef, FFA1R));
  for (uint32_t b = first; b < last && b < 28; ++b) {
    if (!((fa >> b) & 1u)) continue;
    if (!((fs >> b) & 1u)) fatal("CAN filter bank %u: 16-bit scale is not modelled", b);
    uint32_t r1 = raw32(CAN1_BASE + offsetof(CAN_TypeDef, sFilterRegister) + 8 * b);
    uint32_t r2 = raw32(CAN1_BASE + offsetof(CAN_TypeDef, sFilterRegister) + 8 * b + 4);
    uint32_t id = rir & ~1u;
    bool hit = ((fm >> b) & 1u) ? (id == (r1 & ~1u) || id == (r2 & ~1u)) : (((id ^ r1) & r2 & ~1u) == 0);
    if (hit) {
      *fifo = int((ffa >> b) & 1u);
      return true;
    }
  }
  return false;
}

void Controller::rx_frame(const canbus::Frame& f, sim::Nanos, sim::Nanos) {
  if (rec_ > 0) rec_ = rec_ > 127 ? 120 : rec_ - 1;
  update_errors();
  FifoEntry e{};
  e.rir = f.ext ? ((f.id & 0x1FFFFFFFu) << CAN_TIR_EXID_Pos) | CAN_RIR_IDE : ((f.id & 0x7FFu) << CAN_TIR_STID_Pos);
  if (f.rtr) e.rir |= CAN_RIR_RTR;
  e.rdtr = f.dlc & 0xFu;
  for (int b = 0; b < 4; ++b) {
    e.rdlr |= uint32_t(f.data[b]) << (8 * b);
    e.rdhr |= uint32_t(f.data[4 + b]) << (8 * b);
  }
  int fi = 0;
  if (!accept(e.rir, &fi)) return;
  if (fifo_[fi].size() == 3) {
    fovr_[fi] = true;
    if (!(mcr_ & CAN_MCR_RFLM)) fifo_[fi].back() = e; // unlocked: the newest overwrites the last
  } else {
    fifo_[fi].push_back(e);
    if (fifo_[fi].size() == 3) full_[fi] = true;
  }
  update_irqs();
}

void Controller::rx_error() {
  if (rec_ < 255) ++rec_;
  set_lec(1);
  update_errors();
  update_irqs();
}

void Controller::stuck_bits() {
  bool transmitting = mb_[0].pending || mb_[1].pending || mb_[2].pending;
  if (transmitting)
    tec_ += 8;
  else
    rec_ = rec_ + 8 > 255 ? 255 : rec_ + 8;
  set_lec(transmitting ? 5 : 2);
  update_errors();
  update_irqs();
}

void Controller::set_lec(uint32_t code) {
  lec_ = code;
  if ((ier_ & CAN_IER_LECIE) && code && code != 7) msr_flags_ |= CAN_MSR_ERRI;
}

void Controller::update_errors() {
  if (tec_ > 255 && !boff_) {
    boff_ = true;
    tec_ = 255;
    if (ier_ & CAN_IER_BOFIE) msr_flags_ |= CAN_MSR_ERRI;
    if (mcr_ & CAN_MCR_ABOM) start_recovery();
    bus().kick();
  }
  if (tec_ > 255) tec_ = 255;
  bool ewg = tec_ >= 96 || rec_ >= 96;
  bool epv = tec_ > 127 || rec_ > 127;
  if (ewg && !ewg_ && (ier_ & CAN_IER_EWGIE)) msr_flags_ |= CAN_MSR_ERRI;
  if (epv && !epv_ && (ier_ & CAN_IER_EPVIE)) msr_flags_ |= CAN_MSR_ERRI;
  ewg_ = ewg;
  epv_ = epv;
}

// Leaves bus-off after 128 x 11 consecutive recessive bits.
void Controller::start_recovery() {
  if (recover_ev_) sim::cancel(recover_ev_);
  sim::Nanos bit = bus().bit_ns();
  recover_ev_ = sim::schedule_in(128 * 11 * bit, [this] {
    recover_ev_ = 0;
    if (!boff_) return;
    if (bus().stuck()) {
      start_recovery();
      return;
    }
    boff_ = false;
    tec_ = rec_ = 0;
    update_errors();
    update_irqs();
    bus().kick();
  });
}

uint32_t Controller::tsr_value() const {
  uint32_t v = tsr_;
  int code = -1;
  for (int m = 0; m < 3; ++m)
    if (!mb_[m].pending) {
      v |= CAN_TSR_TME(m);
      if (code < 0) code = m;
    }
  if (code > 0) v |= uint32_t(code) << CAN_TSR_CODE_Pos;
  return v;
}

void Controller::update_irqs() {
  uint32_t t = tsr_;
  bool tx = (ier_ & CAN_IER_TMEIE) && (t & (CAN_TSR_RQCP(0) | CAN_TSR_RQCP(1) | CAN_TSR_RQCP(2)));
  bool rx[2];
  for (int f = 0; f < 2; ++f) {
    uint32_t sh = 3u * uint32_t(f);
    rx[f] = ((ier_ & (CAN_IER_FMPIE0 << sh)) && !fifo_[f].empty()) || ((ier_ & (CAN_IER_FFIE0 << sh)) && full_[f]) ||
            ((ier_ & (CAN_IER_FOVIE0 << sh)) && fovr_[f]);
  }
  bool sce = ((ier_ & CAN_IER_ERRIE) && (msr_flags_ & CAN_MSR_ERRI)) ||
             ((ier_ & CAN_IER_WKUIE) && (msr_flags_ & CAN_MSR_WKUI)) ||
             ((ier_ & CAN_IER_SLKIE) && (msr_flags_ & CAN_MSR_SLAKI));
  irq_line(irq_base[0], tx);
  irq_line(irq_base[1], rx[0]);
  irq_line(irq_base[2], rx[1]);
  irq_line(irq_base[3], sce);
}

uint32_t Controller::read(uint32_t off) {
  if (!clocked()) return 0;
  if (off >= kFilterOff) {
    if (idx) fatal("CAN2 has no filter registers (offset 0x%x)", off);
    return raw32(CAN1_BASE + off);
  }
  switch (off) {
  case 0x000:
    return mcr_;
  case 0x004: {
    uint32_t v = msr_flags_;
    if ((mcr_ & CAN_MCR_INRQ) && !withhold_inak) v |= CAN_MSR_INAK;
    if ((mcr_ & CAN_MCR_SLEEP) && !(mcr_ & CAN_MCR_INRQ)) v |= CAN_MSR_SLAK;
    if (bus().recessive()) v |= CAN_MSR_RX | CAN_MSR_SAMP;
    return v;
  }
  case 0x008:
    return tsr_value();
  case 0x00C:
  case 0x010: {
    int f = (off - 0x00C) / 4;
    return uint32_t(fifo_[f].size()) | (full_[f] ? CAN_RFR_FULL : 0u) | (fovr_[f] ? CAN_RFR_FOVR : 0u);
  }
  case 0x014:
    return ier_;
  case 0x018:
    return (ewg_ ? CAN_ESR_EWGF : 0u) | (epv_ ? CAN_ESR_EPVF : 0u) | (boff_ ? CAN_ESR_BOFF : 0u) |
           (lec_ << CAN_ESR_LEC_Pos) | (uint32_t(tec_) << CAN_ESR_TEC_Pos) | (uint32_t(rec_) << CAN_ESR_REC_Pos);
  case 0x01C:
    return btr_;
  default:
    break;
  }
  if (off >= 0x180 && off < 0x1B0) {
    const Mailbox& m = mb_[(off - 0x180) / 16];
    switch ((off - 0x180) % 16) {
    case 0:
      return m.tir;
    case 4:
      return m.tdtr;
    case 8:
      return m.tdlr;
    default:
      return m.tdhr;
    }
  }
  if (off >= 0x1B0 && off < 0x1D0) {
    int f = int(off - 0x1B0) / 16;
    if (fifo_[f].empty()) return 0;
    const FifoEntry& e = fifo_[f].front();
    switch ((off - 0x1B0) % 16) {
    case 0:
      return e.rir;
    case 4:
      return e.rdtr;
    case 8:
      return e.rdlr;
    default:
      return e.rdhr;
    }
  }
  fatal("read of unmodelled CAN%d register offset 0x%x", idx + 1, off);
}

void Controller::write(uint32_t off, uint32_t v) {
  if (!clocked()) return;
  if (off >= kFilterOff) {
    if (idx) fatal("CAN2 has no filter registers (offset 0x%x)", off);
    set_raw32(CAN1_BASE + off, v);
    return;
  }
  switch (off) {
  case 0x000: {
    if (v & CAN_MCR_RESET) {
      reset_regs();
      bus().kick();
      return;
    }
    if (v & CAN_MCR_TTCM) fatal("CAN%d: time-triggered mode is not modelled", idx + 1);
    uint32_t old = mcr_;
    mcr_ = v & 0x000100FFu;
    bool left_init = (old & CAN_MCR_INRQ) && !(mcr_ & CAN_MCR_INRQ);
    if (boff_ && ((left_init && !(mcr_ & CAN_MCR_ABOM)) || (!(old & CAN_MCR_ABOM) && (mcr_ & CAN_MCR_ABOM))))
      start_recovery();
    bus().kick();
    break;
  }
  case 0x004:
    msr_flags_ &= ~(v & (CAN_MSR_ERRI | CAN_MSR_WKUI | CAN_MSR_SLAKI));
    break;
  case 0x008:
    for (int m = 0; m < 3; ++m) {
      if (v & CAN_TSR_RQCP(m)) tsr_ &= ~(CAN_TSR_RQCP(m) | CAN_TSR_TXOK(m) | CAN_TSR_ALST(m) | CAN_TSR_TERR(m));
      bool in_flight = bus().transmitting(this) && cur_mb_ == m;
      if ((v & CAN_TSR_ABRQ(m)) && mb_[m].pending && !in_flight) {
        mb_[m].pending = false;
        mb_[m].tir &= ~CAN_TIR_TXRQ;
        tsr_ = (tsr_ & ~CAN_TSR_TXOK(m)) | CAN_TSR_RQCP(m);
      }
    }
    break;
  case 0x00C:
  case 0x010: {
    int f = (off - 0x00C) / 4;
    if (v & CAN_RFR_FULL) full_[f] = false;
    if (v & CAN_RFR_FOVR) fovr_[f] = false;
    if ((v & CAN_RFR_RFOM) && !fifo_[f].empty()) {
      fifo_[f].pop_front();
      full_[f] = false;
    }
    break;
  }
  case 0x014:
    ier_ = v & 0x00038F7Fu;
    break;
  case 0x018:
    lec_ = (v & CAN_ESR_LEC_Msk) >> CAN_ESR_LEC_Pos;
    break;
  case 0x01C:
    if (!(mcr_ & CAN_MCR_INRQ)) break; // writable in initialisation mode only
    if (v & (CAN_BTR_LBKM | CAN_BTR_SILM)) fatal("CAN%d: loop-back and silent modes are not modelled", idx + 1);
    btr_ = v & 0xC37F03FFu;
    break;
  default:
    if (off >= 0x180 && off < 0x1B0) {
      int m = int(off - 0x180) / 16;
      if (mb_[m].pending) break; // a mailbox waiting for transmission is write-protected
      switch ((off - 0x180) % 16) {
      case 0:
        mb_[m].tir = v;
        if (v & CAN_TIR_TXRQ) {
          mb_[m].pending = true;
          mb_[m].seq = ++seq_;
          tsr_ &= ~(CAN_TSR_RQCP(m) | CAN_TSR_TXOK(m) | CAN_TSR_ALST(m) | CAN_TSR_TERR(m));
          bus().kick();
        }
        break;
      case 4:
        mb_[m].tdtr = v;
        break;
      case 8:
        mb_[m].tdlr = v;
        break;
      default:
        mb_[m].tdhr = v;
        break;
      }
      break;
    }
    if (off >= 0x1B0 && off < 0x1D0) break; // receive mailboxes are read-only
    fatal("write 0x%x to unmodelled CAN%d register offset 0x%x", v, idx + 1, off);
  }
  update_irqs();
}

void can_on(const sim::BoardConfig&) {
  on_peripheral_reset(1, RCC_APB1_CAN1, [] { g_ctl[0].reset_line(); });
  on_peripheral_reset(1, RCC_APB1_CAN2, [] { g_ctl[1].reset_line(); });
  for (int i = 0; i < 2; ++i) {
    g_ctl[i].power_on(i);
    Controller* c = &g_ctl[i];
    attach({i ? "CAN2" : "CAN1", c->base, sizeof(CAN_TypeDef),
            [c](uint32_t off, unsigned bytes) -> uint32_t {
              if (bytes != 4) fatal("CAN%d: %u-byte access at 0x%x", c->idx + 1, bytes, off);
              return c->read(off);
            },
            [c](uint32_t off, unsigned bytes, uint32_t v) {
              if (bytes != 4) fatal("CAN%d: %u-byte access at 0x%x", c->idx + 1, bytes, off);
              c->write(off, v);
            }});
  }
}

} // namespace

void can_withhold_init_ack(int controller, bool withhold) { g_ctl[controller & 1].withhold_inak = withhold; }
void can_set_error_counters(int controller, uint8_t tec, uint8_t rec) { g_ctl[controller & 1].set_counters(tec, rec); }
uint32_t can_frames_sent(int controller) { return g_ctl[controller & 1].frames_sent; }

} // namespace mcu

SIM_REGISTER_MODEL(can, 30, mcu::can_on, nullptr);
