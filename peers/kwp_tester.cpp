// KWP2000 diagnostic tester over ISO 15765-2 (see kwp_tester.h).
#include "peers/kwp_tester.h"

#include <algorithm>
#include <cstdio>

#include "sim/sim.h"

namespace test {

namespace kwp {
// Gives 0 for anything but a refusal of this very service: the answer needs three bytes, kNegative
// first and the echoed sid second. Callers rely on 0 meaning "not refused".
uint8_t negative_code(const std::vector<uint8_t>& a, uint8_t sid) {
  return a.size() >= 3 && a[0] == kNegative && a[1] == sid ? a[2] : 0;
}
// Looks at the first byte only, so callers that read further bytes must check the length
// themselves.
bool is_positive(const std::vector<uint8_t>& a, uint8_t sid) {
  return !a.empty() && a[0] == uint8_t(sid + kPositiveOffset);
}
} // namespace kwp

namespace {

constexpr uint8_t kPfPhysical = 0xDA, kPfFunctional = 0xDB, kPriority = 3;
enum : uint8_t { kSF = 0, kFF = 1, kCF = 2, kFC = 3 };

// 0x00 to 0x7F count milliseconds, 0xF1 to 0xF9 count steps of 100 µs: 0x14 gives 20 ms, 0xF3
// gives 300 µs.
sim::Nanos st_min_ns(uint8_t st) {
  if (st <= 0x7F) return st * sim::kMilli;
  if (st >= 0xF1 && st <= 0xF9) return (st - 0xF0) * 100 * sim::kMicro;
  return 0x7F * sim::kMilli; // reserved values: the longest time
}

// r must lie between 1 and 31, because a shift by 32 bits is undefined.
uint32_t rotl(uint32_t x, unsigned r) { return (x << r) | (x >> (32u - r)); }

} // namespace

KwpTester::KwpTester(const KwpTesterConfig& c) : CanPeer(c.bus, c.kbit_s), cfg_(c) {}

KwpTester::~KwpTester() {
  cancel(tx_.timer);
  cancel(rx_.timer);
}

// An id of 0 means no event is pending. The timer callbacks also set their id to 0 first, so an
// event that has already fired is not cancelled later.
void KwpTester::cancel(sim::EventId& e) {
  if (e) sim::cancel(e);
  e = 0;
}

// A negative source stands for the tester's own address. With server 0x10 and address 0xF1, a
// physical request gets 0x0CDA10F1: priority 3 from bit 26, then format, target and source.
uint32_t KwpTester::request_id(KwpAddressing a, int source) const {
  const bool phys = a == KwpAddressing::Physical;
  const uint8_t sa = source >= 0 ? uint8_t(source) : cfg_.address;
  return uint32_t(kPriority) << 26 | uint32_t(phys ? kPfPhysical : kPfFunctional) << 16 |
         uint32_t(phys ? cfg_.server : cfg_.functional_target) << 8 | sa;
}

void KwpTester::queue(const uint8_t* data, uint8_t dlc, uint32_t id) {
  canbus::Frame f;
  f.id = id;
  f.ext = true;
  f.dlc = dlc;
  for (uint8_t i = 0; i < 8; ++i) f.data[i] = i < dlc ? data[i] : cfg_.padding;
  CanPeer::send(f);
}

void KwpTester::run_for(sim::Nanos d) { sim::run_until(sim::now() + d); }

// ---------------------------------------------------------------- sending
void KwpTester::send(const std::vector<uint8_t>& message, const KwpSendOptions& o) {
  // A new message replaces one still being sent. The timer must go first, since resetting tx_
  // forgets its event id and the old callback would act on the new message.
  cancel(tx_.timer);
  tx_ = Tx{};
  tx_.msg = message;
  tx_.opt = o;
  uint8_t d[8];
  std::fill(d, d + 8, cfg_.padding);
  const uint32_t id = request_id(o.addressing);
  // Up to 7 bytes fit in one frame, and as kSF is 0 the length alone is the whole first byte. No
  // flow control follows, so the result is Done once the frame is queued.
  if (message.size() <= 7) {
    d[0] = uint8_t(message.size());
    std::copy(message.begin(), message.end(), d + 1);
    queue(d, 8, id);
    tx_.result = KwpSendResult::Done;
    return;
  }
  // The length field has 12 bits, so longer messages are cut to 4095 bytes. For 300 bytes (0x12C)
  // the frame starts 0x11 0x2C and carries 6 bytes; the other 294 take 42 consecutive frames.
  const size_t len = std::min<size_t>(message.size(), 4095);
  d[0] = uint8_t(kFF << 4 | (len >> 8));
  d[1] = uint8_t(len);
  std::copy(message.begin(), message.begin() + 6, d + 2);
  queue(d, 8, id);
  tx_.msg.resize(len);
  tx_.offset = 6;
  tx_.sn = 1;
  tx_.result = KwpSendResult::Sending;
  // All consecutive frames are queued at once, with no separation time. The loop ends because each
  // call either moves the offset on or sets a final result (Done or Abandoned).
  if (o.ignore_flow_control) {
    tx_.block_left = -1;
    while (tx_.result == KwpSendResult::Sending) next_consecutive();
    return;
  }
  tx_.waiting_fc = true;
  arm_n_bs();
}

// Shares tx_.timer with the separation time. That works because the sender is either waiting for a
// flow control or pacing frames, not both.
void KwpTester::arm_n_bs() {
  cancel(tx_.timer);
  tx_.timer = sim::schedule_in(cfg_.n_bs, [this] {
    tx_.timer = 0;
    if (tx_.waiting_fc) {
      tx_.waiting_fc = false;
      tx_.result = KwpSendResult::Timeout;
    }
  });
}

// Sends one consecutive frame, then picks what drives the next: a flow control at the end of a
// block, a direct call when the separation time is 0, or the timer.
void KwpTester::next_consecutive() {
  if (tx_.result != KwpSendResult::Sending) return;
  // stop_after counts consecutive frames: 0 stops before the first one, a negative value switches
  // this off.
  if (tx_.opt.stop_after >= 0 && tx_.cf_index >= tx_.opt.stop_after) {
    tx_.result = KwpSendResult::Abandoned;
    return;
  }
  uint8_t d[8];
  std::fill(d, d + 8, cfg_.padding);
  // Skips one sequence number but no data. cf_index counts from 0, so gap_at 2 gives the numbers
  // 1, 2, 4, 5.
  if (tx_.cf_index == tx_.opt.gap_at) tx_.sn = uint8_t((tx_.sn + 1) & 0x0F);
  d[0] = uint8_t(kCF << 4 | tx_.sn);
  const size_t take = std::min<size_t>(7, tx_.msg.size() - tx_.offset);
  std::copy(tx_.msg.begin() + long(tx_.offset), tx_.msg.begin() + long(tx_.offset + take), d + 1);
  queue(d, 8, request_id(tx_.opt.addressing));
  tx_.offset += take;
  tx_.sn = uint8_t((tx_.sn + 1) & 0x0F);
  ++tx_.cf_index;
  if (tx_.offset >= tx_.msg.size()) {
    tx_.result = KwpSendResult::Done;
    return;
  }
  // A block_left of -1 means no limit and is left alone. The test for the end of the message comes
  // first, so a last frame that also fills the block waits for no further flow control.
  if (tx_.block_left > 0 && --tx_.block_left == 0) {
    tx_.waiting_fc = true;
    arm_n_bs();
    return;
  }
  if (tx_.opt.ignore_flow_control) return;
  if (tx_.st == 0) {
    next_consecutive();
    return;
  }
  tx_.timer = sim::schedule_in(tx_.st, [this] {
    tx_.timer = 0;
    next_consecutive();
  });
}

void KwpTester::on_flow_control(const canbus::Frame& f, sim::Nanos at) {
  // Recorded before the check below, so tests also see flow controls that came unexpectedly.
  flow_controls_in.push_back({uint8_t(f.data[0] & 0x0F), f.data[1], f.data[2], at});
  if (!tx_.waiting_fc) return; // not expected: ignored
  switch (f.data[0] & 0x0F) {
  case uint8_t(KwpFlowStatus::Continue):
    cancel(tx_.timer);
    tx_.waiting_fc = false;
    // Block size 0 lets the rest go without another flow control. Both values are taken anew from
    // each Continue, so the receiver may change them between blocks.
    tx_.block_left = f.data[1] == 0 ? -1 : f.data[1];
    tx_.st = st_min_ns(f.data[2]);
    next_consecutive();
    break;
  case uint8_t(KwpFlowStatus::Wait):
    arm_n_bs(); // the wait for the next flow control starts again
    break;
  default:
    cancel(tx_.timer);
    tx_.waiting_fc = false;
    tx_.result = KwpSendResult::Overflow;
    break;
  }
}

// ---------------------------------------------------------------- receiving
void KwpTester::send_flow_control(KwpFlowStatus s) {
  // Block size and separation time are filled in only for Continue. The frame goes to the source
  // of the message being received, so rx_.msg.source must be set before this call.
  uint8_t d[8];
  std::fill(d, d + 8, cfg_.padding);
  d[0] = uint8_t(kFC << 4 | uint8_t(s));
  d[1] = s == KwpFlowStatus::Continue ? cfg_.block_size : 0;
  d[2] = s == KwpFlowStatus::Continue ? cfg_.st_min : 0;
  const uint32_t id =
      uint32_t(kPriority) << 26 | uint32_t(kPfPhysical) << 16 | uint32_t(rx_.msg.source) << 8 | cfg_.address;
  queue(d, 8, id);
  flow_controls_out.push_back({uint8_t(s), d[1], d[2], sim::now()});
}

// Restarted after each accepted frame that leaves the message incomplete. On expiry the partial
// message is dropped with an entry in errors and does not reach messages.
void KwpTester::arm_n_cr() {
  cancel(rx_.timer);
  rx_.timer = sim::schedule_in(cfg_.n_cr, [this] {
    rx_.timer = 0;
    if (rx_.active) {
      errors.push_back("N_Cr: no consecutive frame for " + std::to_string(cfg_.n_cr / sim::kMilli) + " ms");
      rx_.active = false;
    }
  });
}

// Reception is closed and the message stored before the callback runs. The callback gets a
// reference into messages, valid only while that entry stays there.
void KwpTester::finish_rx(sim::Nanos end) {
  cancel(rx_.timer);
  rx_.active = false;
  rx_.msg.last = end;
  messages.push_back(rx_.msg);
  if (on_message) on_message(messages.back());
}

void KwpTester::on_answer_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) {
  const uint8_t pci = f.data[0] >> 4;
  const uint8_t source = uint8_t(f.id);
  switch (pci) {
  case kSF: {
    const uint8_t n = f.data[0] & 0x0F;
    // The frame must really hold the bytes it announces: length 5 needs a dlc of at least 6.
    if (n == 0 || n > 7 || f.dlc < n + 1) {
      errors.push_back("single frame with length " + std::to_string(n));
      return;
    }
    if (rx_.active) errors.push_back("single frame during a segmented message");
    rx_ = Rx{};
    rx_.msg.source = source;
    rx_.msg.first = start;
    rx_.msg.frames = 1;
    rx_.msg.data.assign(f.data + 1, f.data + 1 + n);
    finish_rx(end);
    return;
  }
  case kFF:
    on_first_frame(f, source, start);
    return;
  case kCF:
    on_consecutive_frame(f, source, start, end);
    return;
  default:
    // Only the configured server can steer our sending, whereas answers are accepted from any
    // source.
    if (source == cfg_.server) on_flow_control(f, start);
    return;
  }
}

// A first frame: a segmented answer starts; the flow control the script
// gives (continue by default) goes back.
void KwpTester::on_first_frame(const canbus::Frame& f, uint8_t source, sim::Nanos start) {
  const size_t len = size_t(f.data[0] & 0x0F) << 8 | f.data[1];
  // Fewer than 8 bytes belong in a single frame. A 12-bit length of 0, which introduces the 32-bit
  // length form, is rejected here too.
  if (len < 8 || f.dlc < 8) {
    errors.push_back("first frame with length " + std::to_string(len));
    return;
  }
  if (rx_.active) errors.push_back("first frame during a segmented message");
  cancel(rx_.timer);
  rx_ = Rx{};
  rx_.active = true;
  rx_.msg.source = source;
  rx_.msg.first = start;
  rx_.msg.frames = 1;
  rx_.msg.data.assign(f.data + 2, f.data + 8);
  rx_.expected = len;
  // Each accepted first frame uses up one script entry; once the script is empty, Continue is the
  // answer.
  const KwpFlowStatus s = script_.empty() ? KwpFlowStatus::Continue : script_.front();
  if (!script_.empty()) script_.pop_front();
  if (s == KwpFlowStatus::Silent) {
    arm_n_cr();
    return;
  }
  send_flow_control(s);
  // The message is given up at once, so consecutive frames that still arrive are reported as
  // outside a message.
  if (s == KwpFlowStatus::Overflow) {
    rx_.active = false;
    return;
  }
  // N_Cr, armed below, already runs during this wait. If wait_then_continue is longer and no frame
  // comes, the reception has ended and no Continue is sent.
  if (s == KwpFlowStatus::Wait)
    sim::schedule_in(cfg_.wait_then_continue, [this] {
      if (rx_.active) send_flow_control(KwpFlowStatus::Continue);
    });
  arm_n_cr();
}

// A consecutive frame of the answer under way, in its sequence.
void KwpTester::on_consecutive_frame(const canbus::Frame& f, uint8_t source, sim::Nanos start, sim::Nanos end) {
  // A frame from another source is reported but leaves the reception under way untouched.
  if (!rx_.active || source != rx_.msg.source) {
    errors.push_back("consecutive frame outside a message");
    return;
  }
  const uint8_t sn = f.data[0] & 0x0F;
  if (sn != rx_.next_sn) {
    errors.push_back("sequence number " + std::to_string(sn) + " instead of " + std::to_string(rx_.next_sn));
    cancel(rx_.timer);
    rx_.active = false;
    return;
  }
  // Limits the last frame to the announced length, so padding stays out of the data: a 10-byte
  // message takes 6 bytes from the first frame and 4 from the next.
  const size_t take = std::min<size_t>(7, rx_.expected - rx_.msg.data.size());
  rx_.msg.data.insert(rx_.msg.data.end(), f.data + 1, f.data + 1 + take);
  rx_.msg.cf_starts.push_back(start);
  rx_.msg.cf_ends.push_back(end);
  ++rx_.msg.frames;
  rx_.next_sn = uint8_t((sn + 1) & 0x0F);
  if (rx_.msg.data.size() >= rx_.expected) {
    finish_rx(end);
    return;
  }
  // Reached only while data is still missing, so no flow control follows the last frame. Block
  // size 0 sends none after the first.
  if (cfg_.block_size != 0 && ++rx_.block_count == cfg_.block_size) {
    rx_.block_count = 0;
    send_flow_control(KwpFlowStatus::Continue);
  }
  arm_n_cr();
}

void KwpTester::rx_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) {
  CanPeer::rx_frame(f, start, end);
  if (!f.ext || f.rtr || f.dlc == 0) return;
  // Only physically addressed frames to the tester's own address count as answers; the base class
  // has seen the others already.
  if (((f.id >> 16) & 0xFF) != kPfPhysical || ((f.id >> 8) & 0xFF) != cfg_.address) return;
  ++rx_frames_;
  on_answer_frame(f, start, end);
}

// A message already queued is returned without advancing virtual time.
std::optional<KwpMessage> KwpTester::receive(sim::Nanos timeout) {
  if (messages.empty()) sim::run_until(sim::now() + timeout, [this] { return !messages.empty(); });
  if (messages.empty()) return std::nullopt;
  KwpMessage m = messages.front();
  messages.pop_front();
  return m;
}

// Older messages are cleared so that they cannot pass for the answer. Segmented sending proceeds
// while receive() steps the simulation. Each "response pending" starts the full timeout again, so
// the total wait can exceed it; other negative answers are returned as they are.
std::optional<std::vector<uint8_t>> KwpTester::request(const std::vector<uint8_t>& message, sim::Nanos timeout,
                                                       const KwpSendOptions& o) {
  messages.clear();
  send(message, o);
  for (;;) {
    auto m = receive(timeout);
    if (!m) return std::nullopt;
    if (!message.empty() && kwp::negative_code(m->data, message[0]) == kwp::kResponsePending) continue;
    return m->data;
  }
}

// Bypasses the segmentation state: up to 8 bytes go out as given, the rest is padding, and source
// can pose as another tester.
void KwpTester::send_frame(const std::vector<uint8_t>& data, KwpAddressing a, int source) {
  uint8_t d[8];
  std::fill(d, d + 8, cfg_.padding);
  std::copy(data.begin(), data.begin() + long(std::min<size_t>(8, data.size())), d);
  queue(d, 8, request_id(a, source));
}

// Uses the form with a zero 12-bit length and a 32-bit length after it, high byte first: 5000
// gives 10 00 00 00 13 88. The result then shows how the receiver reacts, such as Overflow or
// Timeout.
void KwpTester::send_long_first_frame(uint32_t length) {
  send_frame({uint8_t(kFF << 4), 0, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
              0, 0});
  tx_ = Tx{};
  tx_.result = KwpSendResult::Sending;
  tx_.waiting_fc = true;
  arm_n_bs();
}

// ---------------------------------------------------------------- services
std::optional<std::vector<uint8_t>> KwpTester::start_session(uint8_t mode) {
  return request({kwp::kStartSession, mode});
}
std::optional<std::vector<uint8_t>> KwpTester::stop_session() { return request({kwp::kStopSession}); }
std::optional<std::vector<uint8_t>> KwpTester::tester_present(uint8_t type) {
  return request({kwp::kTesterPresent, type});
}

// code becomes 0 both when no answer came and when it was not negative, so the returned optional
// must be checked too. A valid answer has exactly 6 bytes, with the seed high byte first.
std::optional<uint32_t> KwpTester::request_seed(uint8_t level, uint8_t* code) {
  auto a = request({kwp::kSecurityAccess, level});
  if (code) *code = a ? kwp::negative_code(*a, kwp::kSecurityAccess) : 0;
  if (!a || a->size() != 6 || !kwp::is_positive(*a, kwp::kSecurityAccess) || (*a)[1] != level) return std::nullopt;
  return uint32_t((*a)[2]) << 24 | uint32_t((*a)[3]) << 16 | uint32_t((*a)[4]) << 8 | (*a)[5];
}

// The key goes out under level + 1, so a seed from level 1 is answered with 2. Returns the status
// byte of a positive answer, the negative code of a refusal, or 0 without an answer.
uint8_t KwpTester::send_key(uint8_t level, uint32_t key) {
  auto a = request({kwp::kSecurityAccess, uint8_t(level + 1), uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8),
                    uint8_t(key)});
  if (!a) return 0;
  if (kwp::is_positive(*a, kwp::kSecurityAccess) && a->size() >= 3 && (*a)[1] == level + 1) return (*a)[2];
  return kwp::negative_code(*a, kwp::kSecurityAccess);
}

bool KwpTester::unlock(uint8_t level, const std::function<uint32_t(uint32_t, uint8_t)>& key_of) {
  auto seed = request_seed(level);
  return seed && send_key(level, key_of(*seed, level)) == kwp::kAccessAllowed;
}

// ---------------------------------------------------------------- keys
uint32_t kwp_key_of(uint32_t seed, uint8_t level, uint32_t secret) {
  uint32_t k = seed ^ secret;
  // The level sets the rotation, so one seed gives different keys per level; sums wrap at 32 bits.
  // Seed 0, secret 1 and level 1 start with k = 1, and the rounds give 34, 1089, 34849 and
  // 1115169.
  for (unsigned i = 0; i < 4; ++i) {
    k = rotl(k, level + 4u) ^ secret;
    k += secret >> i;
  }
  return k;
}

// SipHash-2-4: two rounds per message word, four at the end, with a 64-bit result.
uint64_t siphash24(uint64_t k0, uint64_t k1, const uint8_t* data, size_t n) {
  uint64_t v[4] = {k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
                   k1 ^ 0x7465646279746573ull};
  auto r64 = [](uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  auto sipround = [&] {
    v[0] += v[1], v[1] = r64(v[1], 13), v[1] ^= v[0], v[0] = r64(v[0], 32);
    v[2] += v[3], v[3] = r64(v[3], 16), v[3] ^= v[2];
    v[0] += v[3], v[3] = r64(v[3], 21), v[3] ^= v[0];
    v[2] += v[1], v[1] = r64(v[1], 17), v[1] ^= v[2], v[2] = r64(v[2], 32);
  };
  // Whole 8-byte words, then the last word: the remaining bytes and the length in its top byte.
  std::vector<uint64_t> words;
  for (size_t i = 0; i < n / 8; ++i) {
    uint64_t m = 0;
    // Builds the word with its lowest byte first, whatever the byte order of the host.
    for (int b = 7; b >= 0; --b) m = m << 8 | data[8 * i + size_t(b)];
    words.push_back(m);
  }
  // This word is added even when no bytes remain: an 8-byte message gives two words, the second
  // holding only the length, 0x0800000000000000.
  uint64_t last = uint64_t(n) << 56;
  for (size_t b = 0; b < n % 8; ++b) last |= uint64_t(data[n - n % 8 + b]) << (8 * b);
  words.push_back(last);
  for (uint64_t m : words) {
    v[3] ^= m;
    sipround();
    sipround();
    v[0] ^= m;
  }
  v[2] ^= 0xff;
  for (int i = 0; i < 4; ++i) sipround();
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

uint32_t kwp_default_secret(uint8_t level) {
  static const uint32_t defaults[4] = {0x3A6C5E91u, 0x71B2C4D8u, 0xC55A3E07u, 0x9E4F1B62u};
  // A seed level and its key level share an entry: 1 and 2 use index 0, 3 and 4 index 1. After
  // level 8 the table repeats.
  return defaults[(level - 1) / 2 & 3];
}

uint32_t kwp_level_secret_of_key(uint8_t level, const uint32_t device_key[4], std::optional<uint32_t> base) {
  const uint32_t b = base ? *base : kwp_default_secret(level);
  if (!device_key[0] && !device_key[1] && !device_key[2] && !device_key[3]) return b;
  // Level and base are both part of the hashed message, so the same device key yields separate
  // secrets per level. The base goes in low byte first, and the low 32 bits of the hash are the
  // result.
  const uint8_t message[8] = {'K', 'W', 'P', level, uint8_t(b), uint8_t(b >> 8), uint8_t(b >> 16), uint8_t(b >> 24)};
  const uint64_t k0 = uint64_t(device_key[1]) << 32 | device_key[0], k1 = uint64_t(device_key[3]) << 32 | device_key[2];
  return uint32_t(siphash24(k0, k1, message, sizeof message));
}

// Short form with one device word, which becomes the low half of k0. No base is passed, so the
// default for the level applies.
uint32_t kwp_level_secret(uint8_t level, uint32_t device_word) {
  const uint32_t key[4] = {device_word == 0xFFFFFFFFu ? 0u : device_word, 0, 0, 0};
  return kwp_level_secret_of_key(level, key);
}

} // namespace test
