// Bus hub server (see can_hub_host.h): the joining of the images, the
// decisions on the shared buses, the answers to the images' reports and the
// merged bus log. Runs as its own process (can_hub) on one thread; the
// images' reports and the answers go through shared memory.
//
// Decisions are taken in virtual-time order, each only once no image can
// still change it: every image has run past its time, or cannot do
// anything before it (its lookahead lies beyond). An image may run ahead
// of the others' lookahead by the shortest frame on the buses (less a
// margin for the few nanoseconds a run can pass its end), because a frame
// the hub starts later cannot end before that. An image with a pending
// frame on an idle bus waits for the arbitration it takes part in.
//
// Member outputs: a change a member reports at time c is handed to the
// taking images to act at c + kPinDelay. A member's lookahead is never
// later than its next change (it changes a pin only in an event at or
// after its lookahead, or at the end of a frame decided later, which ends
// a shortest frame after some image's lookahead), and a taking image is
// granted no more than kPinDelay past any member's lookahead: so the
// change is there before the taking image reaches its time.
#include "can_hub_host.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <new>

#include "board/can_log_host.h"
#include "can_hub_shm_host.h"
#include "command_line_host.h"

namespace hub {
namespace {

constexpr uint64_t kNever = UINT64_MAX;
constexpr uint64_t kMargin = 1000;     // ns an image's run may pass its grant
constexpr int kLivenessMs = 200;       // wall clock between checks that every image is still there
constexpr uint32_t kShortestBits = 47; // a standard frame without data

uint64_t add_sat(uint64_t a, uint64_t b) { return a > kNever - b ? kNever : a + b; }

double seconds(uint64_t ns) { return double(ns) / 1e9; }

canbus::Participation participation_of(const BusReport& r) {
  canbus::Participation p;
  for (int i = 0; i < canbus::kMaxBitRates; ++i) {
    p.rate[i].bit_ns = r.rate_bit_ns[i];
    p.rate[i].ackers = r.rate_ackers[i];
  }
  return p;
}

struct Member {
  // What every round reads of every image (its grants, the next decision,
  // the frontier) comes first, a few cache lines together; the report and
  // the queues follow.
  uint64_t t = 0;                // time reached
  uint64_t u = 0;                // lookahead
  uint64_t outbox_fold = kNever; // earliest time a decision in the outbox acts in the image
  uint64_t sent_fold = kNever;   // the same for decisions sent since the last report
  uint64_t la = 0; // lookahead(): min(u, outbox_fold, sent_fold), set by refresh() after each change of them
  // The time rep.bus[b]'s pending frame appeared, kNever while it has
  // none: set with the report (take_report), cleared with rep.bus[b].has_candidate
  // when the frame is sent (arbitrate).
  uint64_t since[canbus::kBusCount] = {kNever, kNever, kNever};
  // The shortest bit time in rep (its nodes' rates, its pending frames):
  // set with the report, taken again when arbitrate clears a pending frame.
  uint64_t bit_min = kNever;
  // While the image is unplugged from bus b, the end of the last frame its
  // nodes sent alone there.
  uint64_t alone_free_at[canbus::kBusCount] = {0, 0, 0};
  Slot* slot = nullptr;
  uint32_t seen = 0;     // sequence number of the last report taken
  bool waiting = false;  // the last report is not answered yet
  bool reported = false; // at least one report taken
  bool told_end = false;
  bool pin_source = false; // rep.pin_source, rep.pin_sink (fixed for the run)
  bool pin_sink = false;
  std::string name;
  int fd = -1;
  uint64_t reports = 0; // reports taken (hand-overs), for --stats
  Report rep{};
  std::vector<Decision> outbox; // decided, not yet sent
  std::vector<std::pair<uint64_t, canbus::Participation>> history[canbus::kBusCount];

  // Earliest time the image could do something the hub does not know of.
  uint64_t lookahead() const { return la; }
  void refresh() { la = std::min({u, outbox_fold, sent_fold}); }
  void take_bits() {
    uint64_t bit = kNever;
    for (const BusReport& r : rep.bus) {
      for (uint32_t b : r.rate_bit_ns)
        if (b) bit = std::min<uint64_t>(bit, b);
      if (r.has_candidate && r.candidate_bit_ns) bit = std::min<uint64_t>(bit, r.candidate_bit_ns);
    }
    bit_min = bit;
  }
  bool asleep() const { return u > t; }
  canbus::Participation participation_at(int b, uint64_t at) const {
    canbus::Participation p;
    for (const auto& h : history[b])
      if (h.first <= at) p = h.second;
    return p;
  }
  // Earliest time a decision can make the image act: a frame at its end,
  // for the sender and for an image with a node at the frame's bit time.
  // An image without such a node only plays the frame (nothing of it
  // receives it); should a node of it join meanwhile, it stops and
  // reports first.
  uint64_t acts_at(const Decision& d) const {
    if (d.kind != kFrameStart) return d.start;
    if (d.mine) return d.end;
    for (const canbus::Participants& r : participation_at(d.bus, d.start).rate)
      if (r.bit_ns == d.bit_ns) return d.end;
    return kNever;
  }
};

struct SharedBus {
  uint64_t free_at = 0; // end of the last frame
  bool stuck = false;
  unsigned error_frames = 0;
  bool ack_withheld = false;
  Decision last{}; // the last frame started (kind 0: none)
};

struct LogEntry {
  uint64_t end;
  int bus;
  uint64_t seq;
  canbus::Frame frame;
};

class Hub {
public:
  Hub(const Options& o, std::vector<Member>& members, Shared* shared)
      : o_(o), m_(members), shared_(shared), faults_(o.faults) {
    std::stable_sort(faults_.begin(), faults_.end(), [](const BusFault& a, const BusFault& b) { return a.at < b.at; });
    if (!o.log_base.empty()) log_ = new canlog::Writer(o.log_base);
  }
  ~Hub() { delete log_; }
  int run();
  int run_in_process(const Resume& resume);
  void print_stats(FILE* f) const;
  // False (with the reason on f) when the bus log could not be written.
  bool log_written(FILE* f) {
    if (!log_) return true;
    log_->flush();
    if (!log_->failed()) return true;
    std::fprintf(f, "can_hub: --can-log %s: %s\n", o_.log_base.c_str(), log_->error().c_str());
    return false;
  }

private:
  void take_report(Member& m);
  bool take_round(bool answer_all, size_t only = SIZE_MAX);
  void decide();
  bool decidable(uint64_t at) const;
  void arbitrate(int b, uint64_t at);
  void send_alone(size_t k, int b, uint64_t at);
  bool unplugged(size_t k, int b) const { return (unplugged_[b] >> k) & 1u; }
  bool acknowledged(int b, uint64_t at, uint32_t bit_ns, size_t sender) const;
  void apply_fault(const BusFault& f);
  void broadcast(const Decision& d, int sender);
  struct Limits {
    uint64_t first = kNever, second = kNever; // earliest lookaheads of all images
    size_t first_at = SIZE_MAX;
    uint64_t pin_first = kNever, pin_second = kNever; // of the images offering pins
    size_t pin_first_at = SIZE_MAX;
  };
  Limits limits() const;
  uint64_t grant(size_t k) const;
  uint64_t grant(size_t k, const Limits& l) const;
  bool blocked(const Member& m) const;
  uint64_t shortest_frame() const;
  bool may_progress(const Member& m, uint64_t g) const;
  bool answerable(const Member& m, const Limits& l, uint64_t* g) const;
  void answer(size_t k, const uint64_t* known_grant = nullptr);
  void hand_over();
  void wake_round();
  void flush_log(bool all, uint64_t upto);
  void prune_history(uint64_t upto);
  uint64_t frontier() const;
  void forward_pins(const Member& from);
  void reports_changed() { shortest_known_ = false; }

  const Options& o_;
  std::vector<Member>& m_;
  Shared* shared_;
  uint32_t answered_ = 0; // answer_bit of every image answered in this round
  std::vector<BusFault> faults_;
  size_t next_fault_ = 0;
  SharedBus bus_[canbus::kBusCount];
  uint32_t unplugged_[canbus::kBusCount] = {0, 0, 0}; // bit k: image k is off that bus
  bool all_reported_ = false;
  bool history_grown_ = false; // an image's participation history holds more than one entry
  bool ended_ = false;
  canlog::Writer* log_ = nullptr;
  std::vector<LogEntry> pending_log_;
  uint64_t log_seq_ = 0;
  std::map<std::tuple<uint8_t, uint8_t, uint8_t>, PinChange> pins_; // last change of each pin (location, channel, kind)
  // shortest_frame() of the reports as they stand: the grants of a round
  // ask for it once per image, the reports change it only when taken or
  // when their frame is sent (reports_changed).
  mutable uint64_t shortest_ = kNever;
  mutable bool shortest_known_ = false;
};

Decision pin_decision(const PinChange& p, uint64_t acts) {
  Decision d{};
  d.kind = kPinChange;
  d.start = acts;
  d.pin = p;
  return d;
}

void Hub::take_report(Member& m) {
  // The report up to its pin changes, and those it carries (the rest of
  // the room is never read).
  const Report& r = m.slot->report;
  const size_t pins = std::min<size_t>(r.pin_count, size_t(kMaxPinChanges));
  // The last entry of each participation history is the participation of
  // the image's last report (below): an unchanged one needs no look at it.
  bool same_part[canbus::kBusCount];
  for (int b = 0; b < canbus::kBusCount; ++b)
    same_part[b] = std::memcmp(r.bus[b].rate_bit_ns, m.rep.bus[b].rate_bit_ns, sizeof r.bus[b].rate_bit_ns) == 0 &&
                   std::memcmp(r.bus[b].rate_ackers, m.rep.bus[b].rate_ackers, sizeof r.bus[b].rate_ackers) == 0;
  std::memcpy(static_cast<void*>(&m.rep), &r, offsetof(Report, pins) + pins * sizeof(PinChange));
  for (int b = 0; b < canbus::kBusCount; ++b) m.since[b] = m.rep.bus[b].has_candidate ? m.rep.bus[b].since : kNever;
  m.take_bits();
  m.pin_source = m.rep.pin_source;
  m.pin_sink = m.rep.pin_sink;
  reports_changed();
  m.t = m.rep.time;
  m.u = m.rep.lookahead;
  m.reported = true;
  m.waiting = true;
  ++m.reports;
  m.sent_fold = kNever; // the report shows the effect of everything sent before it
  if (m.rep.boot) {
    // A fresh boot knows nothing: what is on the buses now is sent again.
    m.outbox.clear();
    m.outbox_fold = kNever;
    for (int b = 0; b < canbus::kBusCount; ++b) {
      const SharedBus& sb = bus_[b];
      if (unplugged(size_t(&m - m_.data()), b)) continue;
      if (sb.last.kind == kFrameStart && sb.free_at > m.t && !sb.stuck) {
        Decision d = sb.last;
        d.mine = 0;
        m.outbox.push_back(d);
        m.outbox_fold = std::min(m.outbox_fold, m.acts_at(d));
      }
      if (sb.stuck) {
        Decision d{};
        d.kind = kStuckOn;
        d.bus = uint8_t(b);
        d.start = m.t;
        m.outbox.push_back(d);
        m.outbox_fold = std::min(m.outbox_fold, m.t);
      }
    }
  }
  if (m.rep.boot && m.pin_sink) // a fresh boot of a taking image learns every output's level again
    for (const auto& e : pins_) {
      Decision d = pin_decision(e.second, std::max(m.t, e.second.at + kPinDelay));
      m.outbox.push_back(d);
      m.outbox_fold = std::min(m.outbox_fold, d.start);
    }
  m.refresh();
  forward_pins(m);
  for (int b = 0; b < canbus::kBusCount; ++b) {
    auto& h = m.history[b];
    if (same_part[b] && !h.empty()) continue;
    canbus::Participation p = participation_of(m.rep.bus[b]);
    if (h.empty() || !(h.back().second == p)) {
      h.emplace_back(std::max(m.rep.bus[b].changed_at, h.empty() ? 0 : h.back().first), p);
      if (h.size() > 1) history_grown_ = true;
    }
  }
}

void Hub::forward_pins(const Member& from) {
  const uint16_t n = std::min<uint16_t>(from.rep.pin_count, uint16_t(kMaxPinChanges));
  for (uint16_t i = 0; i < n; ++i) {
    const PinChange& p = from.rep.pins[i];
    pins_[{p.location, p.channel, p.kind}] = p;
    for (Member& m : m_) {
      if (&m == &from || !m.reported || !m.pin_sink) continue; // one not yet reported learns it at its boot
      Decision d = pin_decision(p, p.at + kPinDelay);
      m.outbox.push_back(d);
      m.outbox_fold = std::min(m.outbox_fold, d.start);
      m.refresh();
    }
  }
}

bool Hub::decidable(uint64_t at) const {
  for (const Member& m : m_)
    if (!m.reported || (m.t < at && m.lookahead() <= at)) return false;
  return true;
}

uint64_t Hub::shortest_frame() const {
  if (shortest_known_) return shortest_;
  uint64_t bit = kNever;
  for (const Member& m : m_) bit = std::min(bit, m.bit_min);
  shortest_ = bit == kNever ? kNever : bit * kShortestBits;
  shortest_known_ = true;
  return shortest_;
}

// The two earliest lookaheads of all images and of the images that offer
// pins: image k's grant takes the earliest of the others, without a pass
// over them for every image of a hand-over.
Hub::Limits Hub::limits() const {
  Limits l;
  auto take = [](uint64_t v, size_t k, uint64_t* first, size_t* at, uint64_t* second) {
    if (v < *first) {
      *second = *first;
      *first = v;
      *at = k;
    } else if (v < *second) {
      *second = v;
    }
  };
  for (size_t j = 0; j < m_.size(); ++j) {
    const uint64_t la = m_[j].lookahead();
    take(la, j, &l.first, &l.first_at, &l.second);
    if (m_[j].pin_source) take(la, j, &l.pin_first, &l.pin_first_at, &l.pin_second);
  }
  return l;
}

uint64_t Hub::grant(size_t k) const { return grant(k, limits()); }

uint64_t Hub::grant(size_t k, const Limits& l) const {
  uint64_t g = o_.duration_ns;
  if (next_fault_ < faults_.size()) g = std::min(g, faults_[next_fault_].at);
  const uint64_t others = l.first_at == k ? l.second : l.first;
  uint64_t shortest = shortest_frame();
  if (others != kNever && shortest != kNever) {
    uint64_t limit = add_sat(others, shortest);
    g = std::min(g, limit > kMargin ? limit - kMargin : 0);
  }
  const uint64_t sources = l.pin_first_at == k ? l.pin_second : l.pin_first;
  if (m_[k].pin_sink && sources != kNever) {
    uint64_t limit = add_sat(sources, kPinDelay);
    g = std::min(g, limit > kMargin ? limit - kMargin : 0);
  }
  return g;
}

bool Hub::blocked(const Member& m) const {
  const size_t k = size_t(&m - m_.data());
  for (int b = 0; b < canbus::kBusCount; ++b) {
    if (m.since[b] == kNever) continue;
    if (unplugged(k, b)) {
      if (std::max(m.alone_free_at[b], m.since[b]) <= m.t) return true;
    } else if (!bus_[b].stuck && std::max(bus_[b].free_at, m.since[b]) <= m.t) {
      return true;
    }
  }
  return false;
}

void Hub::broadcast(const Decision& d, int sender) {
  for (size_t k = 0; k < m_.size(); ++k) {
    if (unplugged_[d.bus] && unplugged(k, d.bus)) continue; // off the bus: hears nothing of it
    Decision c = d;
    c.mine = int(k) == sender;
    m_[k].outbox.push_back(c);
    m_[k].outbox_fold = std::min(m_[k].outbox_fold, m_[k].acts_at(c));
    m_[k].refresh();
  }
}

// Whether a node taking part at the frame's bit time acknowledges it: any
// acknowledging node but the sending one.
bool Hub::acknowledged(int b, uint64_t at, uint32_t bit_ns, size_t sender) const {
  if (o_.capture_ack) return true;
  for (size_t k = 0; k < m_.size(); ++k) {
    if (unplugged(k, b)) continue; // off the bus: takes no part
    canbus::Participation p = m_[k].participation_at(b, at);
    for (const canbus::Participants& r : p.rate) {
      if (r.bit_ns != bit_ns) continue;
      unsigned n = r.ackers;
      if (k == sender && m_[k].rep.bus[b].candidate_acks && n) --n;
      if (n) return true;
    }
  }
  return false;
}

namespace {
// Order of two frames of one arbitration key by the bits that follow it on
// the bus (data length code, then data): negative when a comes first.
int content_order(const WireFrame& a, const WireFrame& b) {
  if (a.dlc != b.dlc) return a.dlc < b.dlc ? -1 : 1;
  if (a.rtr) return 0;
  return std::memcmp(a.data, b.data, std::min<size_t>(a.dlc, 8));
}
} // namespace

// The frames pending at `at` arbitrate by identifier. Under one
// identifier the content decides, and between equal frames the image
// first in the fixed order: on a bench one of them is always a little
// earlier, and they follow each other instead of meeting in one frame that
// only the other nodes could acknowledge.
void Hub::arbitrate(int b, uint64_t at) {
  int win = -1;
  uint64_t win_key = 0;
  for (size_t k = 0; k < m_.size(); ++k) {
    if (m_[k].since[b] > at || unplugged(k, b)) continue; // none pending, pending later, or off the bus
    const BusReport& r = m_[k].rep.bus[b];
    uint64_t key = canbus::arbitration_key(from_wire(r.candidate));
    if (win < 0 || key < win_key ||
        (key == win_key && content_order(r.candidate, m_[size_t(win)].rep.bus[b].candidate) < 0)) {
      win = int(k);
      win_key = key;
    }
  }
  BusReport& wr = m_[size_t(win)].rep.bus[b];
  canbus::Frame f = from_wire(wr.candidate);
  SharedBus& sb = bus_[b];
  Decision d{};
  d.kind = kFrameStart;
  d.bus = uint8_t(b);
  d.bit_ns = wr.candidate_bit_ns;
  d.start = at;
  d.end = at + uint64_t(canbus::frame_bits(f)) * d.bit_ns;
  d.frame = wr.candidate;
  canbus::TxResult result;
  if (sb.error_frames) {
    --sb.error_frames;
    result = canbus::TxResult::BitError;
  } else if (sb.ack_withheld || !acknowledged(b, at, d.bit_ns, size_t(win))) {
    result = canbus::TxResult::AckError;
  } else {
    result = canbus::TxResult::Ok;
  }
  d.result = uint8_t(result);
  wr.has_candidate = 0; // sent: the image reports its next frame
  m_[size_t(win)].since[b] = kNever;
  m_[size_t(win)].take_bits();
  reports_changed();
  sb.free_at = d.end;
  sb.last = d;
  broadcast(d, win);
  if (result == canbus::TxResult::Ok) pending_log_.push_back({d.end, b, log_seq_++, f});
}

// A frame of image k's nodes while the image is off bus b: nobody else
// hears or acknowledges it (an acknowledgement error), and it is not on the
// bus's log; only the image learns of it.
void Hub::send_alone(size_t k, int b, uint64_t at) {
  Member& m = m_[k];
  BusReport& r = m.rep.bus[b];
  Decision d{};
  d.kind = kFrameStart;
  d.bus = uint8_t(b);
  d.bit_ns = r.candidate_bit_ns;
  d.start = at;
  d.end = at + uint64_t(canbus::frame_bits(from_wire(r.candidate))) * d.bit_ns;
  d.frame = r.candidate;
  d.result = uint8_t(canbus::TxResult::AckError);
  d.mine = 1;
  r.has_candidate = 0;
  m.since[b] = kNever;
  m.take_bits();
  reports_changed();
  m.alone_free_at[b] = d.end;
  m.outbox.push_back(d);
  m.outbox_fold = std::min(m.outbox_fold, m.acts_at(d));
  m.refresh();
}

void Hub::apply_fault(const BusFault& f) {
  if (f.kind == BusFault::Unplug || f.kind == BusFault::Plug) {
    for (size_t k = 0; k < m_.size(); ++k) {
      if (m_[k].name != f.image) continue;
      const bool off = f.kind == BusFault::Unplug;
      if (off == unplugged(k, f.bus)) continue;
      if (off) {
        unplugged_[f.bus] |= 1u << k;
        // A frame on the wire when it leaves goes on to its end on its own
        // piece of cable (it was handed the frame): its nodes' frames alone
        // wait for that end, as they would on the bus.
        const SharedBus& sb = bus_[f.bus];
        m_[k].alone_free_at[f.bus] = sb.stuck ? f.at : std::max(f.at, sb.free_at);
      } else {
        unplugged_[f.bus] &= ~(1u << k);
        // A frame its nodes still send alone goes on the bus with it: the
        // others' frames wait for its end like for any other (the image
        // cannot play a second frame over its own).
        SharedBus& sb = bus_[f.bus];
        if (m_[k].alone_free_at[f.bus] > sb.free_at && !sb.stuck) sb.free_at = m_[k].alone_free_at[f.bus];
      }
      if (bus_[f.bus].stuck) { // its own piece of cable is not stuck; the bus it joins is
        Decision d{};
        d.kind = off ? kStuckOff : kStuckOn;
        d.bus = uint8_t(f.bus);
        d.start = f.at;
        m_[k].outbox.push_back(d);
        m_[k].outbox_fold = std::min(m_[k].outbox_fold, f.at);
        m_[k].refresh();
      }
    }
    return;
  }
  SharedBus& sb = bus_[f.bus];
  Decision d{};
  d.bus = uint8_t(f.bus);
  d.start = f.at;
  switch (f.kind) {
  case BusFault::StuckOn:
    if (sb.stuck) return;
    if (sb.free_at > f.at) { // the frame on the wire is destroyed
      pending_log_.erase(std::remove_if(pending_log_.begin(), pending_log_.end(),
                                        [&](const LogEntry& e) { return e.bus == f.bus && e.end == sb.free_at; }),
                         pending_log_.end());
      sb.free_at = f.at;
    }
    sb.stuck = true;
    d.kind = kStuckOn;
    broadcast(d, -1);
    break;
  case BusFault::StuckOff:
    if (!sb.stuck) return;
    sb.stuck = false;
    sb.free_at = std::max(sb.free_at, f.at);
    d.kind = kStuckOff;
    broadcast(d, -1);
    break;
  case BusFault::ErrorFrames:
    sb.error_frames += f.count;
    break;
  case BusFault::AckWithheld:
    sb.ack_withheld = true;
    break;
  case BusFault::AckGiven:
    sb.ack_withheld = false;
    break;
  default:
    break;
  }
}

void Hub::decide() {
  while (!ended_) {
    enum { kNone, kFault, kArbitrate, kAlone, kEnd } what = kNone;
    uint64_t at = kNever;
    int bus = -1;
    size_t alone = 0;
    if (next_fault_ < faults_.size()) {
      at = faults_[next_fault_].at;
      what = kFault;
    }
    for (int b = 0; b < canbus::kBusCount; ++b) {
      const uint32_t off = unplugged_[b];
      uint64_t since = kNever;
      for (size_t k = 0; k < m_.size(); ++k) {
        const Member& m = m_[k];
        if (!((off >> k) & 1u)) {
          since = std::min(since, m.since[b]);
        } else if (m.since[b] != kNever) { // its nodes alone on their piece of cable
          const uint64_t a = std::max(m.alone_free_at[b], m.since[b]);
          if (a < at) {
            at = a;
            what = kAlone;
            bus = b;
            alone = k;
          }
        }
      }
      if (since == kNever || bus_[b].stuck) continue;
      uint64_t a = std::max(bus_[b].free_at, since);
      if (a < at) {
        at = a;
        what = kArbitrate;
        bus = b;
      }
    }
    if (at > o_.duration_ns) {
      at = o_.duration_ns;
      what = kEnd;
    }
    if (!decidable(at)) return;
    switch (what) {
    case kFault:
      apply_fault(faults_[next_fault_++]);
      break;
    case kArbitrate:
      arbitrate(bus, at);
      break;
    case kAlone:
      send_alone(alone, bus, at);
      break;
    default:
      ended_ = true;
      break;
    }
  }
}

uint64_t Hub::frontier() const {
  uint64_t f = kNever;
  for (const Member& m : m_) f = std::min({f, m.t, m.lookahead()});
  return f;
}

// Drops the participations no decision can ask for any more (those
// followed by one that holds at f, the frontier). Only when some history
// grew past one entry (take_report sets history_grown_).
void Hub::prune_history(uint64_t f) {
  if (!history_grown_) return;
  bool grown = false;
  for (Member& m : m_)
    for (auto& h : m.history) {
      size_t drop = 0;
      while (drop + 1 < h.size() && h[drop + 1].first <= f) ++drop;
      if (drop) h.erase(h.begin(), h.begin() + long(drop));
      grown = grown || h.size() > 1;
    }
  history_grown_ = grown;
}

void Hub::flush_log(bool all, uint64_t upto) {
  if (!log_ || pending_log_.empty()) return;
  // A frame decided later starts after every image's frontier: the frames
  // ending up to it are final and go out in time order.
  uint64_t f = all ? kNever : upto;
  std::sort(pending_log_.begin(), pending_log_.end(),
            [](const LogEntry& a, const LogEntry& b) { return a.end != b.end ? a.end < b.end : a.seq < b.seq; });
  size_t n = 0;
  while (n < pending_log_.size() && pending_log_[n].end <= f) {
    log_->frame(pending_log_[n].bus, pending_log_[n].frame, pending_log_[n].end);
    ++n;
  }
  pending_log_.erase(pending_log_.begin(), pending_log_.begin() + long(n));
}

// Whether image m, granted g, would get anything done: it is not waiting
// for an arbitration, and it may run on, up to its next event or the first
// decision it holds that acts in it when it sleeps. Decisions wait in the
// outbox until then (the image's lookahead counts them): handed over alone
// they would only be played and reported again, a hand-over for nothing.
bool Hub::may_progress(const Member& m, uint64_t g) const {
  return !blocked(m) && g > m.t && (!m.asleep() || g >= std::min(m.u, m.outbox_fold));
}

// Whether the waiting image m gets an answer now: the run ended, or it
// may go on (with the decisions it holds).
bool Hub::answerable(const Member& m, const Limits& l, uint64_t* g) const {
  if (!m.waiting) return false;
  if (ended_) return true;
  if (!all_reported_) return false;
  *g = grant(size_t(&m - m_.data()), l);
  return may_progress(m, *g);
}

// Serial hand-over: while no image runs, the one furthest behind of those
// that may go on gets its answer (the first of them in the fixed order on
// a tie). The others wait with their reports, and their grants take the
// later reports into account when their turn comes.
void Hub::hand_over() {
  size_t pick = m_.size();
  for (const Member& m : m_)
    if (!m.waiting) return; // one runs (or has not reported yet)
  const Limits l = limits();
  uint64_t pick_grant = 0;
  for (size_t k = 0; k < m_.size(); ++k) {
    // Only an image behind the pick so far can take its place: the others'
    // grants are not taken.
    if (pick < m_.size() && m_[k].lookahead() >= m_[pick].lookahead()) continue;
    uint64_t g = 0;
    if (answerable(m_[k], l, &g)) {
      pick = k;
      pick_grant = g;
    }
  }
  // Nothing changed since the grants were taken: the pick's holds.
  if (pick < m_.size()) answer(pick, &pick_grant);
}

// known_grant: grant(k) as it stands, when the caller has it.
void Hub::answer(size_t k, const uint64_t* known_grant) {
  Member& m = m_[k];
  if (!m.waiting) return;
  Answer& a = m.slot->answer;
  if (ended_) {
    a.grant = o_.duration_ns;
    a.end = 1;
    a.count = 0;
    m.told_end = true;
  } else {
    if (!all_reported_) return;
    const uint64_t g = known_grant ? *known_grant : grant(k);
    if (!may_progress(m, g)) return;
    size_t n = std::min<size_t>(m.outbox.size(), kMaxDecisions);
    for (size_t i = 0; i < n; ++i) {
      a.decision[i] = m.outbox[i];
      const Decision& d = m.outbox[i];
      m.sent_fold = std::min(m.sent_fold, m.acts_at(d));
    }
    m.outbox.erase(m.outbox.begin(), m.outbox.begin() + long(n));
    m.outbox_fold = kNever;
    for (const Decision& d : m.outbox) m.outbox_fold = std::min(m.outbox_fold, m.acts_at(d));
    m.refresh();
    a.count = uint32_t(n);
    a.end = 0;
    // With decisions left over the image reports again at once.
    a.grant = m.outbox.empty() ? g : m.t;
  }
  m.waiting = false;
  shared_->outstanding.fetch_add(1, std::memory_order_seq_cst);
  m.slot->answered.store(m.seen, std::memory_order_release);
  answered_ |= answer_bit(k);
}

// After a round's answers: the images answered that sleep are woken at once.
void Hub::wake_round() {
  if (!answered_) return;
  shared_->answers.fetch_add(1, std::memory_order_seq_cst);
  uint32_t sleeping = 0;
  for (size_t k = 0; k < m_.size(); ++k)
    if ((answered_ & answer_bit(k)) && m_[k].slot->image_sleeps.load(std::memory_order_seq_cst))
      sleeping |= answer_bit(k);
  answered_ = 0;
  wake_answered(shared_->answers, sleeping);
}

// One round: every new report taken, the decisions made once all have
// reported, the answers given (to all at once, or to the next image by the
// serial hand-over); true when the run has ended and every image was told.
// only: the one image that can have reported since the last round (the
// one that just ran in this process), SIZE_MAX: any.
bool Hub::take_round(bool answer_all, size_t only) {
  bool any = false;
  for (size_t k = only == SIZE_MAX ? 0 : only; k < (only == SIZE_MAX ? m_.size() : only + 1); ++k) {
    Member& m = m_[k];
    uint32_t r = m.slot->reported.load(std::memory_order_acquire);
    if (r == m.seen) continue;
    m.seen = r;
    take_report(m);
    any = true;
  }
  if (!any) return false;
  if (!all_reported_) // once every image has reported, it stays so
    all_reported_ = std::all_of(m_.begin(), m_.end(), [](const Member& m) { return m.reported; });
  if (all_reported_) decide();
  if (ended_ || answer_all)
    for (size_t k = 0; k < m_.size(); ++k) answer(k);
  else
    hand_over();
  wake_round();
  const uint64_t f = frontier();
  flush_log(ended_, f);
  prune_history(f);
  return ended_ && std::all_of(m_.begin(), m_.end(), [](const Member& m) { return m.told_end; });
}

int Hub::run() {
  for (;;) {
    uint32_t bell = shared_->bell.load(std::memory_order_acquire);
    if (take_round(o_.handover == Options::Handover::Parallel)) return 0;
    if (await_change(shared_->bell, bell, shared_->hub_sleeps, kLivenessMs)) continue;
    for (const Member& m : m_)
      if (peer_gone(m.fd)) {
        std::fprintf(stderr, "can_hub: image %s left the run (at %.6f s of virtual time)\n", m.name.c_str(),
                     seconds(m.t));
        flush_log(true, kNever);
        return 1;
      }
  }
}

// The images in this process: resume(k) runs image k (a fibre switch)
// until it waits for its next answer, false when its program has ended.
// Only one image runs at a time, so the hub hands over serially.
int Hub::run_in_process(const Resume& resume) {
  for (size_t ran = SIZE_MAX;;) {
    if (take_round(false, ran)) return 0;
    size_t k = 0;
    while (k < m_.size() && m_[k].waiting) ++k;
    if (k == m_.size()) {
      std::fprintf(stderr, "can_hub: no image may go on (at %.6f s of virtual time)\n", seconds(frontier()));
      flush_log(true, kNever);
      return 1;
    }
    ran = k; // only it ran, so only it can have reported
    if (!resume.run(resume.ctx, k)) {
      std::fprintf(stderr, "can_hub: image %s left the run (at %.6f s of virtual time)\n", m_[k].name.c_str(),
                   seconds(m_[k].t));
      flush_log(true, kNever);
      return 1;
    }
  }
}

void Hub::print_stats(FILE* f) const {
  uint64_t total = 0;
  uint64_t reached = kNever;
  for (const Member& m : m_) {
    total += m.reports;
    reached = std::min(reached, m.t);
  }
  std::fprintf(f, "can_hub: %llu reports in %.3f s of virtual time (%.0f per virtual second)",
               (unsigned long long)total, seconds(reached), reached ? double(total) / seconds(reached) : 0.0);
  for (size_t k = 0; k < m_.size(); ++k)
    std::fprintf(f, "%s %s %llu", k ? "," : ":", m_[k].name.c_str(), (unsigned long long)m_[k].reports);
  std::fprintf(f, "\n");
}

bool read_hello(int fd, std::string* name) {
  Hello h{};
  size_t got = 0;
  char* p = reinterpret_cast<char*>(&h);
  while (got < sizeof h) {
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, 2000) <= 0) return false;
    ssize_t r = read(fd, p + got, sizeof h - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  if (h.magic != kMagic || h.name_len == 0 || h.name_len > kMaxName) return false;
  name->assign(h.name, h.name_len);
  return true;
}

bool send_welcome(int fd, const Welcome& w, int shm_fd) {
  iovec iov{const_cast<Welcome*>(&w), sizeof w};
  alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = ctrl;
  msg.msg_controllen = sizeof ctrl;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &shm_fd, sizeof(int));
  return sendmsg(fd, &msg, MSG_NOSIGNAL) == ssize_t(sizeof w);
}

long wall_ms_since(const timespec& t0) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - t0.tv_sec) * 1000L + (now.tv_nsec - t0.tv_nsec) / 1000000L;
}

// The images the plugs name are in the run; false with a message.
bool plugs_named(const Options& o, const std::vector<Member>& members) {
  for (const BusFault& f : o.faults) {
    if (f.kind != BusFault::Unplug && f.kind != BusFault::Plug) continue;
    if (std::none_of(members.begin(), members.end(), [&](const Member& m) { return m.name == f.image; })) {
      std::fprintf(stderr, "can_hub: --%s: no image named %s is in the run\n",
                   f.kind == BusFault::Unplug ? "unplug" : "plug", f.image.c_str());
      return false;
    }
  }
  return true;
}

} // namespace

bool parse_plug(const std::string& text, BusFault::Kind kind, BusFault* out, std::string* error) {
  const size_t at = text.rfind('@');
  const size_t colon = at == std::string::npos ? std::string::npos : text.rfind(':', at);
  if (colon == std::string::npos || colon == 0) {
    *error = "give IMAGE:BUS@TIME, e.g. io_module_app_1:1@40s";
    return false;
  }
  const std::string bus = text.substr(colon + 1, at - colon - 1);
  if (bus.size() != 1 || bus[0] < '0' || bus[0] >= char('0' + canbus::kBusCount)) {
    *error = "the bus '" + bus + "' is not one of 0, 1, 2";
    return false;
  }
  sim::Nanos t = 0;
  if (!cli::parse_duration(text.c_str() + at + 1, 0, cli::kMaxDuration, &t, error)) return false;
  out->kind = kind;
  out->image = text.substr(0, colon);
  out->bus = bus[0] - '0';
  out->at = t;
  return true;
}

int serve(const Options& o) {
  if (o.images < 1 || o.images > kMaxImages) {
    std::fprintf(stderr, "can_hub: between 1 and %d images can join a run\n", kMaxImages);
    return 1;
  }
  int ls = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (o.socket_path.size() >= sizeof addr.sun_path) {
    std::fprintf(stderr, "can_hub: socket path %s is too long\n", o.socket_path.c_str());
    return 1;
  }
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", o.socket_path.c_str());
  // Only a socket left behind by an earlier run is replaced; anything else
  // at the path is not ours to delete, nor is the socket of a hub that
  // still answers there (another run).
  struct stat st;
  if (lstat(o.socket_path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
    std::fprintf(stderr, "can_hub: %s exists and is not a socket; refusing to replace it\n", o.socket_path.c_str());
    if (ls >= 0) close(ls);
    return 1;
  }
  if (lstat(o.socket_path.c_str(), &st) == 0) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) close(probe);
    if (live) {
      std::fprintf(stderr, "can_hub: a hub already listens on %s; refusing to take its socket\n",
                   o.socket_path.c_str());
      if (ls >= 0) close(ls);
      return 1;
    }
  }
  unlink(o.socket_path.c_str());
  if (ls < 0 || bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, o.images) != 0) {
    std::fprintf(stderr, "can_hub: cannot listen on %s: %s\n", o.socket_path.c_str(), std::strerror(errno));
    if (ls >= 0) close(ls);
    return 1;
  }
  std::vector<Member> members;
  auto close_all = [&] {
    for (Member& m : members) close(m.fd);
    close(ls);
    unlink(o.socket_path.c_str());
  };
  timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  while (int(members.size()) < o.images) {
    long left = o.join_timeout_ms - wall_ms_since(t0);
    pollfd pf{ls, POLLIN, 0};
    int r = left > 0 ? poll(&pf, 1, int(left)) : 0;
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      std::string names;
      for (const Member& m : members) names += (names.empty() ? " (" : ", ") + m.name;
      if (!names.empty()) names += ")";
      std::fprintf(stderr, "can_hub: %zu of %d images joined within %s%s; giving up\n", members.size(), o.images,
                   cli::format_duration(uint64_t(o.join_timeout_ms) * 1000000ull).c_str(), names.c_str());
      close_all();
      return 1;
    }
    int fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Member m;
    m.fd = fd;
    if (!read_hello(fd, &m.name)) {
      close(fd);
      continue;
    }
    bool dup = std::any_of(members.begin(), members.end(), [&](const Member& x) { return x.name == m.name; });
    if (dup) {
      std::fprintf(stderr, "can_hub: a second image named %s tried to join; refused\n", m.name.c_str());
      close(fd);
      continue;
    }
    members.push_back(std::move(m));
  }
  close(ls);
  unlink(o.socket_path.c_str());
  if (!plugs_named(o, members)) {
    for (Member& m : members) close(m.fd);
    return 1;
  }
  // A fixed order, whatever order the images joined in.
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.name < b.name; });

  int shm_fd = memfd_create("can_hub", MFD_CLOEXEC);
  void* p = MAP_FAILED;
  if (shm_fd >= 0 && ftruncate(shm_fd, sizeof(Shared)) == 0)
    p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, shm_fd, 0);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "can_hub: cannot set up the shared memory: %s\n", std::strerror(errno));
    for (Member& m : members) close(m.fd);
    return 1;
  }
  Shared* shared = new (p) Shared();
  shared->magic = kMagic;
  shared->images = uint32_t(members.size());
  shared->duration = o.duration_ns;
  shared->outstanding.store(uint32_t(members.size()));
  for (size_t i = 0; i < members.size(); ++i) {
    members[i].slot = &shared->slot[i];
    Welcome w{kMagic, uint32_t(i), uint32_t(members.size()), 0, o.duration_ns};
    if (!send_welcome(members[i].fd, w, shm_fd))
      std::fprintf(stderr, "can_hub: cannot welcome image %s\n", members[i].name.c_str());
  }
  close(shm_fd);

  int rc;
  {
    Hub h(o, members, shared);
    rc = h.run();
    if (o.stats) h.print_stats(stderr);
    if (!h.log_written(stderr) && rc == 0) rc = 1;
  }
  for (Member& m : members) close(m.fd);
  munmap(p, sizeof(Shared));
  return rc;
}

// The hub's side of a run in one process (can_hub_in_process_host.cpp):
// the members named in slot order, their slots in `shared`.
int run_hub_in_process(const Options& o, const std::vector<std::string>& names, Shared* shared, const Resume& resume) {
  std::vector<Member> members(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    members[i].name = names[i];
    members[i].slot = &shared->slot[i];
  }
  if (!plugs_named(o, members)) return 1;
  Hub h(o, members, shared);
  int rc = h.run_in_process(resume);
  if (o.stats) h.print_stats(stderr);
  if (!h.log_written(stderr) && rc == 0) rc = 1;
  return rc;
}

} // namespace hub
