// Virtual CAN buses: arbitration, frame timing, acknowledgement and the
// injectable bus faults (see can_bus.h).
#include "can_bus.h"

#include <algorithm>

#include "mcu/bus.h"
#include "sim/sim.h"

namespace canbus {

uint32_t frame_bits(const Frame& f) {
  uint32_t data = f.rtr ? 0u : 8u * std::min<uint32_t>(f.dlc, 8u);
  return (f.ext ? 67u : 47u) + data;
}

uint64_t arbitration_key(const Frame& f) {
  // Bits in bus order: 11 base identifier bits, then RTR (standard) or SRR
  // (extended, recessive), IDE, 18 identifier extension bits, RTR.
  if (!f.ext) return (uint64_t(f.id & 0x7FFu) << 21) | (uint64_t(f.rtr) << 20);
  uint32_t base = (f.id >> 18) & 0x7FFu;
  return (uint64_t(base) << 21) | (1ull << 20) | (1ull << 19) | (uint64_t(f.id & 0x3FFFFu) << 1) | uint64_t(f.rtr);
}

void Bus::attach(Node* n) {
  if (std::find(nodes_.begin(), nodes_.end(), n) == nodes_.end()) nodes_.push_back(n);
  kick();
}

void Bus::detach(Node* n) {
  nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), n), nodes_.end());
  if (busy_ && tx_ == n) {
    sim::cancel(end_event_);
    end_event_ = 0;
    busy_ = false;
    tx_ = nullptr;
    kick();
  }
}

void Bus::schedule_arbitration(sim::Nanos at) {
  if (at < sim::now()) at = sim::now();
  if (arb_event_ && arb_at_ <= at) return;
  if (arb_event_) sim::cancel(arb_event_);
  arb_at_ = at;
  arb_event_ = sim::schedule_at(at, [this] {
    arb_event_ = 0;
    arb_at_ = UINT64_MAX;
    arbitrate();
  });
}

void Bus::kick() {
  if (!busy_ && !stuck_) schedule_arbitration(sim::now());
}

void Bus::arbitrate() {
  if (busy_ || stuck_) return;
  Node* best = nullptr;
  const Frame* bf = nullptr;
  uint64_t bk = 0;
  sim::Nanos next = UINT64_MAX;
  for (Node* n : nodes_) {
    if (!n->bit_ns()) continue;
    const Frame* f = n->pending();
    if (!f) {
      next = std::min(next, n->next_ready());
      continue;
    }
    uint64_t k = arbitration_key(*f);
    if (!best || k < bk) {
      best = n;
      bf = f;
      bk = k;
    }
  }
  if (!best) {
    if (next != UINT64_MAX) schedule_arbitration(next);
    return;
  }
  busy_ = true;
  tx_ = best;
  last_bit_ns_ = best->bit_ns();
  Frame f = *bf;
  sim::Nanos start = sim::now();
  end_event_ = sim::schedule_at(start + sim::Nanos(frame_bits(f)) * last_bit_ns_, [this, best, f, start] {
    end_event_ = 0;
    finish(best, f, start);
  });
}

void Bus::finish(Node* tx, Frame f, sim::Nanos start) {
  busy_ = false;
  tx_ = nullptr;
  sim::Nanos bit = last_bit_ns_;
  std::vector<Node*> others;
  for (Node* n : nodes_)
    if (n != tx && n->bit_ns() == bit) others.push_back(n);
  if (error_frames_) {
    --error_frames_;
    tx->tx_done(TxResult::BitError);
    for (Node* n : others) n->rx_error();
    kick();
    return;
  }
  bool acked = false;
  if (!ack_withheld_) {
    acked = capture_ack_;
    for (Node* n : others) acked = acked || n->acknowledges();
  }
  if (!acked) {
    tx->tx_done(TxResult::AckError);
    kick();
    return;
  }
  tx->tx_done(TxResult::Ok);
  for (Node* n : others) n->rx_frame(f, start, sim::now());
  Completed c{index_, f, start, sim::now(), tx};
  auto obs = observers_;
  for (auto& o : obs) o.second(c);
  kick();
}

void Bus::stuck_tick() {
  stuck_event_ = sim::schedule_in(8 * last_bit_ns_, [this] {
    stuck_event_ = 0;
    std::vector<Node*> v = nodes_;
    for (Node* n : v)
      if (n->bit_ns()) n->stuck_bits();
    if (stuck_) stuck_tick();
  });
}

void Bus::set_stuck_dominant(bool on) {
  if (on == stuck_) return;
  stuck_ = on;
  if (on) {
    if (busy_) { // the frame on the bus is destroyed
      sim::cancel(end_event_);
      end_event_ = 0;
      busy_ = false;
      Node* tx = tx_;
      tx_ = nullptr;
      tx->tx_done(TxResult::BitError);
    }
    stuck_tick();
    for (auto& l : level_observers_) l(false);
  } else {
    for (auto& l : level_observers_) l(true);
    if (stuck_event_) sim::cancel(stuck_event_);
    stuck_event_ = 0;
    kick();
  }
}

int Bus::observe(std::function<void(const Completed&)> fn) {
  observers_.emplace_back(next_observer_, std::move(fn));
  return next_observer_++;
}

void Bus::unobserve(int handle) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(), [&](auto& o) { return o.first == handle; }),
                   observers_.end());
}

void Bus::reset() {
  nodes_.clear();
  observers_.clear();
  level_observers_.clear();
  busy_ = stuck_ = ack_withheld_ = false;
  capture_ack_ = true;
  error_frames_ = 0;
  last_bit_ns_ = 4000;
  tx_ = nullptr;
  arb_event_ = end_event_ = stuck_event_ = 0; // the clock's queue is emptied at power-on and off
  arb_at_ = UINT64_MAX;
}

namespace {
Bus g_buses[kBusCount] = {Bus(0), Bus(1), Bus(2)};

void buses_reset() {
  for (Bus& b : g_buses) b.reset();
}
} // namespace

Bus& bus(int index) {
  if (index < 0 || index >= kBusCount) mcu::fatal("CAN bus %d does not exist", index);
  return g_buses[index];
}

} // namespace canbus

SIM_REGISTER_MODEL(can_buses, 6, [](const sim::BoardConfig&) { canbus::buses_reset(); }, canbus::buses_reset);
