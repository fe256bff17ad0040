// Virtual CAN buses: arbitration, frame timing, acknowledgement, the
// injectable bus faults, and the linked mode in which the hub arbitrates
// (see can_bus.h).
#include "can_bus.h"

#include <algorithm>

#include "mcu/bus.h"
#include "sim/sim.h"

namespace canbus {

namespace {
// The nodes that hear a frame besides its sender: on the stack for the few
// a bus has, so that a frame's end allocates nothing.
class Hearers {
public:
  // Keeps the nodes with exactly the frame's bit time; one at another rate neither receives nor
  // acknowledges it. tx may be null, then no node is left out.
  Hearers(const std::vector<Node*>& nodes, const Node* tx, sim::Nanos bit) {
    if (nodes.size() > kInline) more_.reserve(nodes.size());
    for (Node* n : nodes)
      if (n != tx && n->bit_ns() == bit) {
        // The choice rests on the bus's total node count, not on the matches, so one list is never
        // split over both stores.
        if (nodes.size() > kInline)
          more_.push_back(n);
        else
          inline_[count_++] = n;
      }
  }
  // With more than 16 nodes and no match, more_ is empty and count_ is 0, so the inline range is
  // empty too.
  Node* const* begin() const { return more_.empty() ? inline_ : more_.data(); }
  Node* const* end() const { return more_.empty() ? inline_ + count_ : more_.data() + more_.size(); }

private:
  static constexpr size_t kInline = 16;
  Node* inline_[kInline];
  size_t count_ = 0;
  std::vector<Node*> more_;
};
} // namespace

void Bus::attach(Node* n) {
  if (std::find(nodes_.begin(), nodes_.end(), n) == nodes_.end()) nodes_.push_back(n);
  kick();
}

// A frame the node was sending is cut off: its end event is cancelled, so neither the sender nor a
// hearer or observer is told of it.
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

// Keeps a single pending arbitration, the earliest one asked for. With one due at 500, a request
// for 800 is ignored and one for 300 replaces it.
void Bus::schedule_arbitration(sim::Nanos at) {
  if (at < sim::now()) at = sim::now();
  if (arb_event_ && arb_at_ <= at) return;
  if (arb_event_) sim::cancel(arb_event_);
  arb_at_ = at;
  arb_event_ = sim::schedule_at(at, [this] {
    // Cleared before arbitrate(), which may schedule the next arbitration; a stale entry would
    // make that request look already covered.
    arb_event_ = 0;
    arb_at_ = UINT64_MAX;
    arbitrate();
  });
}

void Bus::kick() {
  // In linked mode nothing is arbitrated here; the link is told that something changed, and frames
  // come back through play().
  if (link_) {
    link_->changed(*this);
    return;
  }
  // Scheduled rather than called, so several kicks at one time merge into one arbitration.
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
      // A node without a frame tells when it may have one; the earliest such time is used only if
      // no node has a frame now.
      next = std::min(next, n->next_ready());
      continue;
    }
    uint64_t k = arbitration_key(*f);
    // The lowest key wins. On equal keys the node attached first wins, as the comparison is
    // strict.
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
  // A copy, because the sender may change its pending frame before the end event.
  Frame f = *bf;
  sim::Nanos start = sim::now();
  end_event_ = sim::schedule_at(start + sim::Nanos(frame_bits(f)) * last_bit_ns_, [this, best, f, start] {
    end_event_ = 0;
    finish(best, f, start);
  });
}

void Bus::finish(Node* tx, Frame f, sim::Nanos start) {
  // The bus is freed before the callbacks, so a kick from one of them can schedule the next
  // arbitration.
  busy_ = false;
  tx_ = nullptr;
  const Hearers others(nodes_, tx, last_bit_ns_);
  // Each injected error destroys one frame at its end: the sender sees a bit error, the hearers a
  // receive error, and observers see nothing.
  if (error_frames_) {
    --error_frames_;
    tx->tx_done(TxResult::BitError);
    for (Node* n : others) n->rx_error();
    kick();
    return;
  }
  bool acked = false;
  // Withheld acknowledgement overrides everything. Otherwise the capture node or any one hearer is
  // enough, so a lone sender succeeds while capture_ack_ is set.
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
  // Iterates over a copy, so an observer may add or remove observers meanwhile; one removed during
  // this loop still gets this frame.
  auto obs = observers_;
  for (auto& o : obs) o.second(c);
  kick();
}

void Bus::stuck_tick() {
  // Runs every 8 bit times of the last rate used, 32 us at 4000 ns, and rearms itself while the
  // bus is stuck.
  stuck_event_ = sim::schedule_in(8 * last_bit_ns_, [this] {
    stuck_event_ = 0;
    std::vector<Node*> v = nodes_;
    for (Node* n : v)
      if (n->bit_ns()) n->stuck_bits();
    if (stuck_) stuck_tick();
  });
}

void Bus::linked_fault(const char* what) const {
  mcu::fatal("CAN bus %d: %s is set at the bus hub in a run of several images", index_, what);
}

void Bus::set_stuck_dominant(bool on) {
  if (link_) linked_fault("a stuck bus");
  set_stuck(on);
}

// Skips the link check of set_stuck_dominant(), so it also works in linked mode.
void Bus::apply_stuck(bool on) { set_stuck(on); }

void Bus::set_capture_ack(bool on) {
  if (link_) linked_fault("the capture node's acknowledgement");
  capture_ack_ = on;
}

void Bus::set_ack_withheld(bool on) {
  if (link_) linked_fault("withheld acknowledgement");
  ack_withheld_ = on;
}

void Bus::inject_error_frames(unsigned n) {
  if (link_) linked_fault("an error frame");
  // Requests add up: 2 and then 3 destroy the next five frames.
  error_frames_ += n;
}

void Bus::set_stuck(bool on) {
  // Repeating the present state does nothing, so level observers hear only changes and one tick
  // chain runs.
  if (on == stuck_) return;
  stuck_ = on;
  if (on) {
    if (busy_) { // the frame on the bus is destroyed
      sim::cancel(end_event_);
      end_event_ = 0;
      busy_ = false;
      Node* tx = tx_;
      // Cleared before tx_done(), so the callback finds no sender on the bus. The sender is null
      // for a played frame that came from elsewhere.
      tx_ = nullptr;
      if (tx) tx->tx_done(TxResult::BitError);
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

// Offers this bus's best frame without starting it, by the rule of arbitrate(). The node now
// sending is left out. Without a candidate, *node is null and *f stays untouched.
bool Bus::candidate(Node** node, Frame* f) {
  Node* best = nullptr;
  uint64_t bk = 0;
  for (Node* n : nodes_) {
    if (!n->bit_ns() || (busy_ && n == tx_)) continue;
    const Frame* p = n->pending();
    if (!p) continue;
    uint64_t k = arbitration_key(*p);
    if (!best || k < bk) {
      best = n;
      bk = k;
      *f = *p;
    }
  }
  *node = best;
  return best != nullptr;
}

Participation Bus::participation() const {
  Participation p;
  for (Node* n : nodes_) {
    sim::Nanos bit = n->bit_ns();
    if (!bit) continue;
    for (Participants& r : p.rate) {
      // An entry with bit time 0 is free. Nodes at 4000, 4000 and 2000 ns fill two entries, the
      // first counting up to two ackers.
      if (r.bit_ns && r.bit_ns != bit) continue;
      r.bit_ns = bit;
      if (n->acknowledges()) ++r.ackers;
      break; // more bit times than entries: the rest are left out
    }
  }
  return p;
}

// Gives the end event only for a frame with no sender here and no node at its bit time, otherwise
// 0. play() may end such a frame early.
sim::EventId Bus::unheard_end_event() const {
  if (!busy_ || tx_ || !end_event_) return 0;
  for (Node* n : nodes_)
    if (n->bit_ns() == last_bit_ns_) return 0;
  return end_event_;
}

void Bus::play(Node* tx, const Frame& f, sim::Nanos start, sim::Nanos end, sim::Nanos bit_ns, TxResult r) {
  if (busy_ && unheard_end_event()) {
    // The hub decides further frames without waiting for an image none of
    // whose nodes hears them: the frame before ends here now.
    sim::EventId e = end_event_;
    sim::cancel(e);
    end_event_ = 0;
    // Uses the stored start, end and result, so observers get the frame's real times although it
    // is finished early.
    finish_played(nullptr, played_, played_start_, played_end_, played_result_);
  }
  if (busy_ && end_event_ && played_end_ <= start) {
    // A node here joined the bus during a frame the hub decided while none
    // of this image's nodes heard it: the hub goes on from that frame's
    // end, which has not come here yet. This frame is played right after
    // it (its end event is the earlier one of that time).
    sim::schedule_at(played_end_, [this, tx, f, start, end, bit_ns, r] { play(tx, f, start, end, bit_ns, r); });
    return;
  }
  if (busy_) mcu::fatal("CAN bus %d: the hub started a frame while one is on the bus", index_);
  busy_ = true;
  // Kept beside the end event's own copy, for play() to finish the frame ahead of that event.
  played_ = f;
  played_start_ = start;
  played_end_ = end;
  played_result_ = r;
  tx_ = tx;
  last_bit_ns_ = bit_ns;
  end_event_ = sim::schedule_at(end, [this, tx, f, start, end, r] {
    end_event_ = 0;
    finish_played(tx, f, start, end, r);
  });
}

// Reports a frame to the observers only: no node is called and the busy state is untouched. A
// failed frame just updates the bit time.
void Bus::play_ended(const Frame& f, sim::Nanos start, sim::Nanos end, sim::Nanos bit_ns, TxResult r) {
  last_bit_ns_ = bit_ns;
  if (r != TxResult::Ok) return;
  Completed c{index_, f, start, end, nullptr};
  auto obs = observers_;
  for (auto& o : obs) o.second(c);
}

// The counterpart of finish() with the result already decided, so no acknowledgement is worked out
// here. An acknowledgement error reaches the sender alone, a bit error the hearers too.
void Bus::finish_played(Node* tx, const Frame& f, sim::Nanos start, sim::Nanos end, TxResult r) {
  busy_ = false;
  tx_ = nullptr;
  const Hearers others(nodes_, tx, last_bit_ns_);
  if (tx) tx->tx_done(r);
  if (r == TxResult::Ok) {
    for (Node* n : others) n->rx_frame(f, start, end);
    Completed c{index_, f, start, end, tx};
    auto obs = observers_;
    for (auto& o : obs) o.second(c);
  } else if (r == TxResult::BitError) {
    for (Node* n : others) n->rx_error();
  }
  kick();
}

int Bus::observe(std::function<void(const Completed&)> fn) {
  observers_.emplace_back(next_observer_, std::move(fn));
  // reset() leaves the counter running, so an old handle cannot remove an observer added later.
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
  // Gives stuck_tick() a usable interval before any frame has set the bit time.
  last_bit_ns_ = 4000;
  tx_ = nullptr;
  link_ = nullptr;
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

// Reset at both power-on and power-off, so no node pointer or observer of one run reaches the
// next.
SIM_REGISTER_MODEL(
    can_buses, 6, [](const sim::BoardConfig&) { canbus::buses_reset(); }, canbus::buses_reset);
