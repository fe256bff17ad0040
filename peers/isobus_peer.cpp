// Scriptable ISOBUS control function for tests (see isobus_peer.h).
#include "peers/isobus_peer.h"

#include <algorithm>
#include <stdexcept>

#include "isobus_names.h"

namespace test {

namespace {

constexpr uint32_t kPgnAck = ISOBUS_PGN_ACKNOWLEDGEMENT;
constexpr uint32_t kPgnRequest = ISOBUS_PGN_REQUEST;
constexpr uint32_t kPgnClaim = ISOBUS_PGN_ADDRESS_CLAIMED;
constexpr uint32_t kPgnCommandedAddress = ISOBUS_PGN_COMMANDED_ADDRESS;
constexpr uint32_t kPgnTpCm = ISOBUS_PGN_TP_CM, kPgnTpDt = ISOBUS_PGN_TP_DT;
constexpr uint32_t kPgnEtpCm = ISOBUS_PGN_ETP_CM, kPgnEtpDt = ISOBUS_PGN_ETP_DT;
constexpr uint8_t kRts = 16, kCts = 17, kEoma = 19, kBam = 32, kAbort = 255;
constexpr uint8_t kERts = 20, kECts = 21, kEDpo = 22, kEEoma = 23;
constexpr uint32_t kTpMax = 1785;
constexpr sim::Nanos kBamGap = 50 * sim::kMilli;

bool pdu1(uint32_t pgn) { return ((pgn >> 8) & 0xFFu) < 0xF0u; }
uint32_t packets_for(size_t len) { return uint32_t((len + 6) / 7); }
uint32_t pgn_at(const uint8_t* d) { return uint32_t(d[5]) | uint32_t(d[6]) << 8 | uint32_t(d[7]) << 16; }

} // namespace

// ------------------------------------------------------------ NAME
IsoName IsoName::make(const Fields& f) {
  uint64_t v = uint64_t(f.identity & 0x1FFFFFu) | uint64_t(f.manufacturer & 0x7FFu) << 21 |
               uint64_t(f.ecu_instance & 7u) << 32 | uint64_t(f.function_instance & 0x1Fu) << 35 |
               uint64_t(f.function) << 40 | uint64_t(f.device_class & 0x7Fu) << 49 |
               uint64_t(f.device_class_instance & 0xFu) << 56 | uint64_t(f.industry_group & 7u) << 60 |
               uint64_t(f.self_configurable ? 1u : 0u) << 63;
  IsoName n;
  for (int i = 0; i < 8; ++i) n.bytes[i] = uint8_t(v >> (8 * i));
  return n;
}

IsoName IsoName::from(const uint8_t* b) {
  IsoName n;
  std::copy(b, b + 8, n.bytes);
  return n;
}

uint64_t IsoName::value() const {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | bytes[i];
  return v;
}

// ------------------------------------------------------------ sessions
struct IsobusPeer::TxSession {
  uint32_t id = 0;
  uint32_t pgn = 0;
  uint8_t to = 0;
  std::vector<uint8_t> data;
  TxScript script;
  bool extended = false;
  bool broadcast = false;
  bool started = false;
  bool sending = false; // a window is being sent
  uint32_t packets = 0;
  uint32_t next = 1;         // next packet to send (1-based over the message)
  uint32_t window_end = 0;   // last packet of the window
  uint32_t window_first = 1; // first packet of the window (extended TP numbering)
  uint32_t emitted = 0;      // packets emitted (faults count these)
  bool silent = false;       // fell silent on purpose
  uint32_t held_back = 0;    // a swapped packet waiting for its successor
  sim::EventId timer = 0;
};

struct IsobusPeer::RxSession {
  uint8_t from = 0;
  uint32_t pgn = 0;
  bool extended = false;
  bool broadcast = false;
  uint32_t size = 0;
  uint32_t packets = 0;
  uint8_t max_packets = 0xFF;
  std::vector<uint8_t> data;
  uint32_t next = 1;        // next packet expected (1-based over the message)
  uint32_t window_left = 0; // packets still to come in the granted window
  uint32_t dpo_offset = 0;  // extended TP: packets before the current block
  bool dpo_seen = false;
  uint32_t received = 0;
  uint32_t holds_left = 0;
  bool first_cts = true;
  sim::EventId timer = 0;
};

// ------------------------------------------------------------ construction
IsobusPeer::IsobusPeer(int bus, const IsoName& name, uint8_t preferred_address, uint32_t kbit_s)
    : CanPeer(bus, kbit_s), name_(name), preferred_(preferred_address) {}

IsobusPeer::~IsobusPeer() {
  for (const Timer& t : timers_) sim::cancel(t.event);
}

sim::EventId IsobusPeer::after(sim::Nanos delay, std::function<void()> fn) {
  const uint64_t key = ++timer_keys_;
  const sim::EventId id = sim::schedule_in(delay, [this, key] { fire_timer(key); });
  timers_.push_back({key, id, std::move(fn)});
  return id;
}

void IsobusPeer::fire_timer(uint64_t key) {
  auto t = std::find_if(timers_.begin(), timers_.end(), [key](const Timer& x) { return x.key == key; });
  if (t == timers_.end()) return;
  std::function<void()> fn = std::move(t->fn);
  timers_.erase(t);
  fn();
}

void IsobusPeer::cancel_timer(sim::EventId& id) {
  if (!id) return;
  sim::cancel(id);
  std::erase_if(timers_, [id](const Timer& t) { return t.event == id; });
  id = 0;
}

void IsobusPeer::raw(uint32_t pgn, uint8_t to, const uint8_t* data, uint8_t len, uint8_t priority) {
  canbus::Frame f;
  uint32_t p = pgn & 0x3FFFFu;
  if (pdu1(p)) p = (p & 0x3FF00u) | to;
  f.id = uint32_t(priority & 7u) << 26 | p << 8 | address_;
  f.ext = true;
  f.dlc = len;
  std::copy(data, data + len, f.data);
  send(f);
}

void IsobusPeer::send_frame(uint32_t pgn, uint8_t to, const std::vector<uint8_t>& data, uint8_t priority) {
  raw(pgn, to, data.data(), uint8_t(std::min<size_t>(data.size(), 8)), priority);
}

std::vector<IsoMessage> IsobusPeer::of_pgn(uint32_t pgn) const {
  std::vector<IsoMessage> out;
  for (const IsoMessage& m : messages)
    if (m.pgn == pgn) out.push_back(m);
  return out;
}

void IsobusPeer::deliver(IsoMessage m) {
  m.at = sim::now();
  if (recording()) messages.push_back(m);
  if (m.pgn == kPgnCommandedAddress && m.data.size() >= 9 && IsoName::from(m.data.data()) == name_ &&
      m.data[8] < kNull && claim_mode_ == ClaimMode::Contest)
    claim(m.data[8]);
  if (on_message) on_message(m);
  message(m);
}

// ------------------------------------------------------------ network management
void IsobusPeer::send_claim() {
  const uint8_t to = kGlobal;
  raw(kPgnClaim, to, name_.bytes, 8, 6);
}

void IsobusPeer::claim(int address) {
  cancel_timer(claim_timer_);
  cannot_claim_ = false;
  if (claim_mode_ == ClaimMode::Fail) {
    cannot_claim();
    return;
  }
  address_ = uint8_t(address < 0 ? preferred_ : address);
  claimed_ = false;
  send_claim();
  claim_timer_ = after(kClaimWait, [this] {
    claim_timer_ = 0;
    claimed_ = true;
  });
}

void IsobusPeer::request_and_claim() {
  const uint8_t before = address_;
  address_ = kNull;
  const uint8_t d[3] = {uint8_t(kPgnClaim), uint8_t(kPgnClaim >> 8), 0};
  raw(kPgnRequest, kGlobal, d, 3, 6);
  address_ = before;
  claim_timer_ = after(kClaimWait + kTr, [this] {
    claim_timer_ = 0;
    int a = others_.count(preferred_) && name_.self_configurable() ? next_free_address() : preferred_;
    claim(a < 0 ? preferred_ : a);
  });
}

void IsobusPeer::cannot_claim() {
  cancel_timer(claim_timer_);
  address_ = kNull;
  claimed_ = false;
  cannot_claim_ = true;
  // A cannot-claim waits a pseudo-random 0..153 ms (ISO 11783-5); the
  // peer's delay comes from its NAME so that a run is repeatable.
  const sim::Nanos delay = name_.bytes[0] * 600 * sim::kMicro;
  after(delay, [this] {
    if (cannot_claim_) send_claim();
  });
}

int IsobusPeer::address_of(const IsoName& n) const {
  for (const auto& [sa, name] : others_)
    if (name == n) return sa;
  return -1;
}

int IsobusPeer::next_free_address() const {
  for (int a = 128; a <= 247; ++a)
    if (a != address_ && !others_.count(uint8_t(a))) return a;
  return -1;
}

void IsobusPeer::lose_address(uint8_t winner_sa) {
  (void)winner_sa;
  claimed_ = false;
  const int a = name_.self_configurable() && claim_mode_ == ClaimMode::Contest ? next_free_address() : -1;
  if (a < 0)
    cannot_claim();
  else
    claim(a);
}

void IsobusPeer::on_claim(uint8_t sa, const IsoName& n) {
  for (auto it = others_.begin(); it != others_.end();) it = it->second == n ? others_.erase(it) : std::next(it);
  if (sa < kNull) others_[sa] = n;
  if (n != name_) claim_seen(sa, n);
  if (sa != address_ || address_ >= kNull || n == name_) return;
  if (claim_mode_ == ClaimMode::Contest && name_.value() < n.value()) {
    send_claim(); // ours wins: defend
    return;
  }
  lose_address(sa);
}

void IsobusPeer::on_request(uint8_t sa, uint8_t da, uint32_t pgn) {
  requests.push_back({pgn, sa, da});
  if (pgn == kPgnClaim) {
    if (da != kGlobal && (address_ >= kNull || da != address_)) return;
    if (claim_mode_ == ClaimMode::Fail || cannot_claim_)
      cannot_claim();
    else if (address_ < kNull)
      send_claim();
    return;
  }
  if (da != kGlobal && da != address_) return;
  auto it = answers_.find(pgn);
  if (it != answers_.end()) {
    send(pgn, da == kGlobal ? kGlobal : sa, it->second);
  } else if (da != kGlobal && nack_unknown_ && sa < kNull) {
    acknowledge(1, pgn, sa);
  }
}

void IsobusPeer::acknowledge(uint8_t control, uint32_t pgn, uint8_t to) {
  const uint8_t d[8] = {control, 0xFF, 0xFF, 0xFF, to, uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16)};
  raw(kPgnAck, kGlobal, d, 8, 6); // to all (ISO 11783-3), naming the requester in byte 4
}

void IsobusPeer::request(uint32_t pgn, uint8_t to) {
  const uint8_t d[3] = {uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16)};
  raw(kPgnRequest, to, d, 3, 6);
}

void IsobusPeer::command_address(const IsoName& target, uint8_t new_address, uint8_t to) {
  std::vector<uint8_t> d(target.bytes, target.bytes + 8);
  d.push_back(new_address);
  send(kPgnCommandedAddress, to, d);
}

// ------------------------------------------------------------ receiving frames
// An Acknowledgement is sent to all and names in byte 5 the node it
// answers (ISO 11783-3, J1939-21): it is ours only when that is our
// address. One sent to our address alone is not the standard's form and is
// not taken.
bool IsobusPeer::acknowledges_us(uint8_t da, const uint8_t* d, uint8_t dlc) const {
  return da == kGlobal && dlc == 8 && address_ < kNull && d[4] == address_;
}

void IsobusPeer::rx_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) {
  CanPeer::rx_frame(f, start, end);
  if (!f.ext || f.rtr) return;
  const uint8_t sa = uint8_t(f.id);
  uint32_t pgn = (f.id >> 8) & 0x3FFFFu;
  uint8_t da = kGlobal;
  if (pdu1(pgn)) {
    da = uint8_t(pgn);
    pgn &= 0x3FF00u;
  }
  const uint8_t* d = f.data;
  switch (pgn) {
  case kPgnClaim:
    if (f.dlc >= 8) on_claim(sa, IsoName::from(d));
    return;
  case kPgnRequest:
    if (f.dlc >= 3) on_request(sa, da, uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16);
    return;
  default:
    break;
  }
  if (sa == address_ && address_ < kNull) return; // someone else using our address: not for us
  const bool for_us = da == kGlobal || (address_ < kNull && da == address_);
  if (!for_us) return;
  if (pgn == kPgnAck && !acknowledges_us(da, d, f.dlc)) return;
  if (pgn == kPgnTpCm || pgn == kPgnEtpCm) {
    if (f.dlc == 8) on_cm(sa, da, d, pgn == kPgnEtpCm);
    return;
  }
  if (pgn == kPgnTpDt || pgn == kPgnEtpDt) {
    if (f.dlc == 8) on_dt(sa, da, d, pgn == kPgnEtpDt);
    return;
  }
  IsoMessage m;
  m.pgn = pgn;
  m.source = sa;
  m.destination = da;
  m.priority = uint8_t((f.id >> 26) & 7u);
  m.data.assign(d, d + std::min<uint8_t>(f.dlc, 8));
  deliver(std::move(m));
}

// ------------------------------------------------------------ sending messages
uint32_t IsobusPeer::send(uint32_t pgn, uint8_t to, std::vector<uint8_t> data, const TxScript& script) {
  if (data.size() <= 8 && !script.extended) {
    send_frame(pgn, to, data, 6);
    return 0;
  }
  auto s = std::make_unique<TxSession>();
  s->id = next_id_++;
  s->pgn = pgn & 0x3FFFFu;
  s->to = to;
  s->data = std::move(data);
  s->script = script;
  s->broadcast = to == kGlobal;
  s->extended = !s->broadcast && (s->script.extended || s->data.size() > kTpMax);
  if (s->broadcast && s->data.size() > kTpMax) throw std::invalid_argument("a broadcast carries at most 1785 bytes");
  s->packets = packets_for(s->data.size());
  TxResult r;
  r.id = s->id;
  results_[s->id] = r;
  TxSession& ref = *s;
  const uint32_t id = s->id;
  // Starting over: a session for the same message to the same node is
  // given up without a word.
  if (ref.script.parallel)
    if (TxSession* old = tx_to(to, ref.pgn, ref.extended)) tx_end(*old, false, 0, false);
  tx_[id] = std::move(s);
  const bool busy = std::any_of(tx_.begin(), tx_.end(), [&](const auto& kv) {
    return kv.first != id && kv.second->started && kv.second->to == to;
  });
  if (busy && !ref.script.parallel)
    waiting_.push_back(id);
  else
    start_tx(ref);
  return id;
}

const IsobusPeer::TxResult& IsobusPeer::tx(uint32_t id) const {
  static const TxResult none{};
  auto it = results_.find(id);
  return it == results_.end() ? none : it->second;
}

void IsobusPeer::start_tx(TxSession& s) {
  s.started = true;
  const uint32_t size = s.script.announced_size >= 0 ? uint32_t(s.script.announced_size) : uint32_t(s.data.size());
  const uint8_t count = uint8_t(s.script.rts_packet_count >= 0 ? s.script.rts_packet_count : int32_t(s.packets));
  std::vector<uint8_t> d(8, 0xFF);
  d[5] = uint8_t(s.pgn);
  d[6] = uint8_t(s.pgn >> 8);
  d[7] = uint8_t(s.pgn >> 16);
  if (s.extended) {
    d[0] = kERts;
    for (int i = 0; i < 4; ++i) d[1 + i] = uint8_t(size >> (8 * i));
    send_frame(kPgnEtpCm, s.to, d, s.script.priority);
  } else {
    d[0] = s.broadcast ? kBam : kRts;
    d[1] = uint8_t(size);
    d[2] = uint8_t(size >> 8);
    d[3] = count;
    d[4] = s.broadcast ? 0xFF : s.script.max_packets_per_cts;
    send_frame(kPgnTpCm, s.to, d, s.script.priority);
  }
  if (s.broadcast) {
    s.window_end = s.packets;
    s.sending = true;
    const uint32_t id = s.id;
    s.timer = after(s.script.packet_gap ? s.script.packet_gap : kBamGap, [this, id] {
      if (tx_.count(id)) tx_window(*tx_[id]);
    });
    return;
  }
  arm_tx_timeout(s, kT3);
}

// Emits one packet as the script says.
void IsobusPeer::tx_emit(TxSession& s, uint32_t packet) {
  const TxScript& sc = s.script;
  ++s.emitted;
  ++results_[s.id].packets_sent;
  if (packet == sc.omit_packet) return;
  uint8_t d[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  d[0] = uint8_t(s.extended ? packet - s.window_first + 1 : packet);
  if (packet == sc.misnumber_packet) d[0] = sc.wrong_sequence;
  const size_t pos = size_t(packet - 1) * 7;
  for (size_t i = 0; i < 7 && pos + i < s.data.size(); ++i) d[1 + i] = s.data[pos + i];
  const uint32_t pgn = s.extended ? kPgnEtpDt : kPgnTpDt;
  raw(pgn, s.to, d, sizeof d, sc.priority);
  if (packet == sc.repeat_packet) raw(pgn, s.to, d, sizeof d, sc.priority);
}

void IsobusPeer::tx_packet(TxSession& s, uint32_t packet) {
  const TxScript& sc = s.script;
  if (sc.swap_packet && packet == sc.swap_packet && packet < s.window_end) {
    s.held_back = packet;
    return;
  }
  tx_emit(s, packet);
  if (s.held_back && packet == s.held_back + 1) {
    tx_emit(s, s.held_back);
    s.held_back = 0;
  }
}

// Sends the open window (all at once, or one packet per gap).
void IsobusPeer::tx_window(TxSession& s) {
  const uint32_t id = s.id;
  while (s.sending && s.next <= s.window_end) {
    const TxScript& sc = s.script;
    if (sc.stop_after_packets && s.emitted >= sc.stop_after_packets) {
      s.silent = true;
      s.sending = false;
      return;
    }
    if (sc.abort_after_packets && s.emitted >= sc.abort_after_packets) {
      send_abort(s.to, s.pgn, sc.abort_reason, s.extended);
      tx_end(s, false, sc.abort_reason, false);
      return;
    }
    tx_packet(s, s.next++);
    const sim::Nanos gap = s.broadcast ? (sc.packet_gap ? sc.packet_gap : kBamGap) : sc.packet_gap;
    if (gap && s.next <= s.window_end) {
      s.timer = after(gap, [this, id] {
        auto it = tx_.find(id);
        if (it != tx_.end()) {
          it->second->timer = 0;
          tx_window(*it->second);
        }
      });
      return;
    }
  }
  if (!s.sending) return;
  s.sending = false;
  if (s.broadcast) {
    tx_end(s, true, 0, false);
    return;
  }
  // Waits for the next CTS or the EOMA.
  arm_tx_timeout(s, kT3);
}

void IsobusPeer::tx_end(TxSession& s, bool ok, uint8_t reason, bool by_peer) {
  cancel_timer(s.timer);
  TxResult& r = results_[s.id];
  r.done = true;
  r.ok = ok;
  r.abort_reason = reason;
  r.aborted_by_peer = by_peer;
  const uint8_t to = s.to;
  tx_.erase(s.id);
  tx_next_queued(to);
}

// The sender's wait (T3 for a CTS or the EOMA, T4 after a hold): when it
// runs out the session ends with abort reason 3.
void IsobusPeer::arm_tx_timeout(TxSession& s, sim::Nanos t) {
  const uint32_t id = s.id;
  s.timer = after(t, [this, id] {
    auto it = tx_.find(id);
    if (it == tx_.end()) return;
    it->second->timer = 0;
    send_abort(it->second->to, it->second->pgn, 3, it->second->extended);
    tx_end(*it->second, false, 3, false);
  });
}

void IsobusPeer::tx_next_queued(uint8_t to) {
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    auto s = tx_.find(*it);
    if (s == tx_.end() || s->second->to != to) continue;
    waiting_.erase(it);
    start_tx(*s->second);
    return;
  }
}

IsobusPeer::TxSession* IsobusPeer::tx_to(uint8_t node, uint32_t pgn, bool extended) {
  for (auto it = tx_.rbegin(); it != tx_.rend(); ++it) { // the newest first
    TxSession* s = it->second.get();
    if (s->started && !s->broadcast && s->to == node && s->pgn == pgn && s->extended == extended) return s;
  }
  return nullptr;
}

void IsobusPeer::send_abort(uint8_t to, uint32_t pgn, uint8_t reason, bool extended) {
  const std::vector<uint8_t> d = {
      kAbort, reason, 0xFF, 0xFF, 0xFF, uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16)};
  send_frame(extended ? kPgnEtpCm : kPgnTpCm, to, d, 7);
  aborts_sent.push_back({reason, pgn, to, extended, sim::now()});
}

// ------------------------------------------------------------ connection management
void IsobusPeer::on_cm(uint8_t sa, uint8_t da, const uint8_t* d, bool extended) {
  const uint32_t pgn = pgn_at(d);
  const bool global = da == kGlobal;
  switch (d[0]) {
  case kBam:
    if (global && !extended) rx_start(sa, pgn, uint32_t(d[1]) | uint32_t(d[2]) << 8, d[3], false, true);
    return;
  case kRts:
  case kERts:
    if (global || extended != (d[0] == kERts)) return;
    on_rts(sa, pgn, d, extended);
    return;
  case kCts:
  case kECts:
    if (global || extended != (d[0] == kECts)) return;
    on_cts(sa, pgn, d, extended);
    return;
  case kEoma:
  case kEEoma: {
    if (global || extended != (d[0] == kEEoma)) return;
    if (TxSession* s = tx_to(sa, pgn, extended)) tx_end(*s, !s->sending && s->next > s->packets, 0, false);
    return;
  }
  case kEDpo:
    if (!extended || global) return;
    on_dpo(sa, pgn, d);
    return;
  case kAbort: {
    if (global) return;
    aborts_received.push_back({d[1], pgn, sa, extended, sim::now()});
    if (TxSession* s = tx_to(sa, pgn, extended)) {
      tx_end(*s, false, d[1], true);
    } else if (RxSession* r = rx_from(sa, extended, false); r && r->pgn == pgn) {
      rx_end(sa, extended, false);
    }
    return;
  }
  default:
    return;
  }
}

// A request to send to this node: its size checked, a session started (one
// per node: another message's refused, the same message's started over).
void IsobusPeer::on_rts(uint8_t sa, uint32_t pgn, const uint8_t* d, bool extended) {
  const uint32_t size = extended ? (uint32_t(d[1]) | uint32_t(d[2]) << 8 | uint32_t(d[3]) << 16 | uint32_t(d[4]) << 24)
                                 : (uint32_t(d[1]) | uint32_t(d[2]) << 8);
  if (!extended && (size < 9 || size > kTpMax || d[3] != packets_for(size))) {
    send_abort(sa, pgn, 250, false);
    return;
  }
  if (rx_script.ignore_rts) return;
  if (rx_script.refuse_rts) {
    send_abort(sa, pgn, rx_script.refuse_rts, extended);
    return;
  }
  if (RxSession* old = rx_from(sa, extended, false)) {
    if (old->pgn != pgn) { // one session per node: the new one is refused
      send_abort(sa, pgn, 1, extended);
      return;
    }
    rx_end(sa, extended, false); // the sender started over
  }
  rx_start(sa, pgn, size, extended ? 0xFF : d[4], extended, false);
}

// A clear to send for a session this node sends: a hold, or the next
// window (after its data packet offset when extended).
void IsobusPeer::on_cts(uint8_t sa, uint32_t pgn, const uint8_t* d, bool extended) {
  TxSession* s = tx_to(sa, pgn, extended);
  if (!s || s->silent) return;
  TxResult& r = results_[s->id];
  r.cts.push_back(d[1]);
  if (s->sending) { // a CTS while a window runs
    send_abort(sa, pgn, 4, extended);
    tx_end(*s, false, 4, false);
    return;
  }
  cancel_timer(s->timer);
  if (d[1] == 0) { // hold
    arm_tx_timeout(*s, kT4);
    return;
  }
  const uint32_t next = extended ? (uint32_t(d[2]) | uint32_t(d[3]) << 8 | uint32_t(d[4]) << 16) : d[2];
  if (next < 1 || next > s->packets) {
    send_abort(sa, pgn, extended ? 15 : 250, extended);
    tx_end(*s, false, extended ? 15 : 250, false);
    return;
  }
  s->next = next;
  s->window_first = next;
  s->window_end = std::min<uint32_t>(s->packets, next + d[1] - 1);
  s->sending = true;
  if (extended) {
    const uint32_t offset = uint32_t(int32_t(next - 1) + s->script.dpo_offset_delta);
    const std::vector<uint8_t> dpo = {kEDpo,
                                      uint8_t(s->window_end - next + 1),
                                      uint8_t(offset),
                                      uint8_t(offset >> 8),
                                      uint8_t(offset >> 16),
                                      uint8_t(pgn),
                                      uint8_t(pgn >> 8),
                                      uint8_t(pgn >> 16)};
    send_frame(kPgnEtpCm, sa, dpo, s->script.priority);
  }
  tx_window(*s);
}

// An extended data packet offset for a session this node receives.
void IsobusPeer::on_dpo(uint8_t sa, uint32_t pgn, const uint8_t* d) {
  RxSession* r = rx_from(sa, true, false);
  if (!r) return;
  const uint32_t count = d[1];
  const uint32_t offset = uint32_t(d[2]) | uint32_t(d[3]) << 8 | uint32_t(d[4]) << 16;
  if (r->pgn != pgn) {
    rx_abort(*r, 10);
  } else if (r->dpo_seen) {
    rx_abort(*r, 9);
  } else if (count > r->window_left) {
    rx_abort(*r, 11);
  } else if (offset != r->next - 1) {
    rx_abort(*r, 12);
  } else {
    r->dpo_offset = offset;
    r->window_left = count;
    r->dpo_seen = true;
  }
}

// ------------------------------------------------------------ receiving long messages
IsobusPeer::RxSession* IsobusPeer::rx_from(uint8_t node, bool extended, bool broadcast) {
  auto it = rx_.find(uint32_t(node) | uint32_t(extended) << 8 | uint32_t(broadcast) << 9);
  return it == rx_.end() ? nullptr : it->second.get();
}

void IsobusPeer::rx_end(uint8_t sa, bool extended, bool broadcast) {
  auto it = rx_.find(uint32_t(sa) | uint32_t(extended) << 8 | uint32_t(broadcast) << 9);
  if (it == rx_.end()) return;
  cancel_timer(it->second->timer);
  rx_.erase(it);
}

void IsobusPeer::rx_abort(RxSession& r, uint8_t reason) {
  if (!r.broadcast) send_abort(r.from, r.pgn, reason, r.extended);
  rx_end(r.from, r.extended, r.broadcast);
}

void IsobusPeer::rx_start(uint8_t sa, uint32_t pgn, uint32_t size, uint8_t max_packets, bool extended, bool broadcast) {
  if (broadcast) {
    if (size < 9 || size > kTpMax || max_packets != packets_for(size)) return; // (byte 3: packet count)
    rx_end(sa, false, true);                                                   // a new one replaces the old
  }
  auto r = std::make_unique<RxSession>();
  r->from = sa;
  r->pgn = pgn;
  r->extended = extended;
  r->broadcast = broadcast;
  r->size = size;
  r->packets = packets_for(size);
  r->max_packets = broadcast ? 0xFF : (max_packets ? max_packets : 1);
  r->data.assign(size, 0xFF);
  r->holds_left = rx_script.holds;
  const uint32_t key = uint32_t(sa) | uint32_t(extended) << 8 | uint32_t(broadcast) << 9;
  RxSession& ref = *r;
  rx_[key] = std::move(r);
  if (broadcast) {
    ref.window_left = ref.packets;
    ref.timer = after(kT1, [this, sa] { rx_end(sa, false, true); });
    return;
  }
  rx_grant(ref);
}

// Grants the next window (after the script's delay and holds).
void IsobusPeer::rx_grant(RxSession& r) {
  const uint8_t sa = r.from;
  const bool ex = r.extended;
  cancel_timer(r.timer);
  auto send_window_cts = [this, sa, ex] {
    RxSession* s = rx_from(sa, ex, false);
    if (!s) return;
    s->timer = 0;
    if (s->holds_left) {
      --s->holds_left;
      rx_send_cts(*s, 0, s->next);
      s->timer = after(rx_script.hold_interval, [this, sa, ex] {
        if (RxSession* h = rx_from(sa, ex, false)) rx_grant(*h);
      });
      return;
    }
    const uint32_t left = s->packets - (s->next - 1);
    uint32_t n = std::min<uint32_t>({rx_script.packets_per_cts, s->max_packets, left});
    if (ex) n = std::min<uint32_t>(n, 255);
    uint32_t next = s->next;
    if (s->first_cts && rx_script.first_cts_next) next = rx_script.first_cts_next;
    s->first_cts = false;
    rx_send_cts(*s, n, next);
    s->window_left = n;
    s->dpo_seen = false;
    s->timer = after(kT2, [this, sa, ex] {
      if (RxSession* t = rx_from(sa, ex, false)) rx_abort(*t, 3);
    });
  };
  if (rx_script.cts_delay)
    r.timer = after(rx_script.cts_delay, send_window_cts);
  else
    send_window_cts();
}

void IsobusPeer::rx_send_cts(RxSession& r, uint32_t n, uint32_t next) {
  uint8_t d[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  d[1] = uint8_t(n);
  if (r.extended) {
    d[0] = kECts;
    d[2] = uint8_t(next);
    d[3] = uint8_t(next >> 8);
    d[4] = uint8_t(next >> 16);
  } else {
    d[0] = kCts;
    d[2] = uint8_t(next);
  }
  d[5] = uint8_t(r.pgn);
  d[6] = uint8_t(r.pgn >> 8);
  d[7] = uint8_t(r.pgn >> 16);
  raw(r.extended ? kPgnEtpCm : kPgnTpCm, r.from, d, sizeof d, 7);
}

void IsobusPeer::on_dt(uint8_t sa, uint8_t da, const uint8_t* d, bool extended) {
  RxSession* r = rx_from(sa, extended, da == kGlobal);
  if (!r) return;
  rx_packet(*r, d);
}

void IsobusPeer::rx_packet(RxSession& r, const uint8_t* d) {
  const uint8_t sa = r.from;
  const bool ex = r.extended, bc = r.broadcast;
  if (!bc && (r.window_left == 0 || (ex && !r.dpo_seen))) {
    rx_abort(r, 6); // a packet nobody asked for
    return;
  }
  const uint32_t expected = ex ? r.next - r.dpo_offset : r.next;
  if (d[0] != uint8_t(expected)) {
    if (bc)
      rx_end(sa, false, true);
    else
      rx_abort(r, uint8_t(d[0] + 1) == uint8_t(expected) ? 8 : 7);
    return;
  }
  const size_t pos = size_t(r.next - 1) * 7;
  for (size_t i = 0; i < 7 && pos + i < r.data.size(); ++i) r.data[pos + i] = d[1 + i];
  ++r.next;
  ++r.received;
  --r.window_left;
  cancel_timer(r.timer);
  if (rx_script.cts_during_window && !bc && r.window_left > 0 && r.received == 1) rx_send_cts(r, r.window_left, r.next);
  if (!bc && rx_script.abort_after_packets && r.received >= rx_script.abort_after_packets) {
    rx_abort(r, rx_script.abort_reason);
    return;
  }
  if (r.next > r.packets) {
    IsoMessage m;
    m.pgn = r.pgn;
    m.source = sa;
    m.destination = bc ? kGlobal : address_;
    m.via = bc ? IsoMessage::Via::Bam : ex ? IsoMessage::Via::Etp : IsoMessage::Via::Tp;
    m.data = std::move(r.data);
    if (!bc && !rx_script.withhold_eoma) {
      std::vector<uint8_t> e(8, 0xFF);
      e[0] = ex ? kEEoma : kEoma;
      e[1] = uint8_t(r.size);
      e[2] = uint8_t(r.size >> 8);
      if (ex) {
        e[3] = uint8_t(r.size >> 16);
        e[4] = uint8_t(r.size >> 24);
      } else {
        e[3] = uint8_t(r.packets);
      }
      e[5] = uint8_t(r.pgn);
      e[6] = uint8_t(r.pgn >> 8);
      e[7] = uint8_t(r.pgn >> 16);
      send_frame(ex ? kPgnEtpCm : kPgnTpCm, sa, e, 7);
    }
    rx_end(sa, ex, bc);
    deliver(std::move(m));
    return;
  }
  if (bc) {
    r.timer = after(kT1, [this, sa] { rx_end(sa, false, true); });
  } else if (r.window_left == 0) {
    rx_grant(r);
  } else {
    r.timer = after(kT1, [this, sa, ex] {
      if (RxSession* t = rx_from(sa, ex, false)) rx_abort(*t, 3);
    });
  }
}

} // namespace test
