// A KWP2000 diagnostic tester on a virtual CAN bus, written from ISO 15765-2
// (transport: single, first and consecutive frames, flow control with block
// size and separation time, N_Bs / N_Cr time-outs) and ISO 14230-3 (service
// identifiers, positive answers sid + 0x40, negative answers 7F sid code,
// security access with seed and key).
//
// Addressing: 29-bit normal fixed addressing with priority 3: requests to
// 0x0CDA<server><tester> (physical) or 0x0CDB<target><tester> (functional);
// the tester takes every frame sent to 0x0CDA<tester><any>.
//
// Use: create it after the board is powered on; send() a request (segmented
// when longer than 7 bytes, paced by the server's flow control) and
// receive() the answer, or request() both at once; both run the simulation.
// The tester answers the server's first frames with its own flow control
// (block size, separation time, scripted "wait" / "overflow"). Faults can be
// put into a request (a sequence gap, frames sent without waiting for flow
// control, an abandoned request) and any raw frame can be sent.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "peers/can_peer.h"

namespace test {

// ISO 14230-3 service identifiers and answer codes used by the tests.
namespace kwp {
constexpr uint8_t kStartSession = 0x10, kEcuReset = 0x11, kStopSession = 0x20, kReadDataByLid = 0x21,
                  kSecurityAccess = 0x27, kStartRoutineByLid = 0x31, kTesterPresent = 0x3E;
constexpr uint8_t kNegative = 0x7F, kPositiveOffset = 0x40;
constexpr uint8_t kGeneralReject = 0x10, kServiceNotSupported = 0x11, kSubFunctionNotSupported = 0x12,
                  kBusyRepeatRequest = 0x21, kRequestOutOfRange = 0x31, kSecurityAccessDenied = 0x33,
                  kAccessAllowed = 0x34, kInvalidKey = 0x35, kExceededAttempts = 0x36, kResponsePending = 0x78;
// 0 when `answer` is not 7F `sid` code, else the code.
uint8_t negative_code(const std::vector<uint8_t>& answer, uint8_t sid);
bool is_positive(const std::vector<uint8_t>& answer, uint8_t sid);
} // namespace kwp

enum class KwpAddressing { Physical, Functional };
// Silent: no flow control at all (the sender's N_Bs runs out).
enum class KwpFlowStatus : uint8_t { Continue = 0, Wait = 1, Overflow = 2, Silent = 0xFF };

struct KwpTesterConfig {
  int bus = 0;
  uint32_t kbit_s = 250;
  uint8_t address = 0xF1; // the tester's source address
  uint8_t server = 22;    // target of physical requests
  uint8_t functional_target = 0xFF;
  uint8_t block_size = 0;               // of the tester's flow control; 0: no further flow control
  uint8_t st_min = 0;                   // of the tester's flow control, as sent (0x00-0x7F ms, 0xF1-0xF9 100-900 us)
  uint8_t padding = 0xAA;               // unused bytes of the tester's frames
  sim::Nanos n_bs = 1000 * sim::kMilli; // waiting for the server's flow control
  sim::Nanos n_cr = 1000 * sim::kMilli; // waiting for the server's next consecutive frame
  sim::Nanos wait_then_continue = 200 * sim::kMilli; // after a scripted "wait", the "continue" follows
};

// Faults of one segmented request.
struct KwpSendOptions {
  KwpAddressing addressing = KwpAddressing::Physical;
  int gap_at = -1;                  // 0-based consecutive frame whose sequence number skips one
  int stop_after = -1;              // consecutive frames sent before the tester abandons the request
  bool ignore_flow_control = false; // every consecutive frame right after the first frame
};

// A complete message from a server.
struct KwpMessage {
  std::vector<uint8_t> data;
  uint8_t source = 0;
  sim::Nanos first = 0; // start of its first frame
  sim::Nanos last = 0;  // end of its last frame
  uint32_t frames = 0;
  std::vector<sim::Nanos> cf_starts; // start of each consecutive frame
  std::vector<sim::Nanos> cf_ends;   // end of each consecutive frame
};

// A flow control the tester received (from the server it sends to) or sent.
struct KwpFlowControl {
  uint8_t status = 0;
  uint8_t block_size = 0;
  uint8_t st_min = 0;
  sim::Nanos at = 0;
};

enum class KwpSendResult { Idle, Sending, Done, Overflow, Timeout, Abandoned };

class KwpTester : public CanPeer {
public:
  explicit KwpTester(const KwpTesterConfig& c = {});
  ~KwpTester() override;
  const KwpTesterConfig& config() const { return cfg_; }
  // The tester's own source address from now on (one it claimed), and the
  // server its physical requests go to.
  void set_address(uint8_t address) { cfg_.address = address; }
  void set_server(uint8_t server) { cfg_.server = server; }
  void set_flow_control(uint8_t block_size, uint8_t st_min) { cfg_.block_size = block_size, cfg_.st_min = st_min; }
  // Flow statuses for the next first frames received, one each; Continue after them.
  void script_flow_status(std::vector<KwpFlowStatus> statuses) { script_.assign(statuses.begin(), statuses.end()); }

  // ---- transport
  // Starts sending a message; a segmented one goes on as the server's flow
  // control allows while the simulation runs.
  void send(const std::vector<uint8_t>& message, const KwpSendOptions& o = {});
  KwpSendResult send_result() const { return tx_.result; }
  // Runs the simulation until a message arrives (or `timeout`); takes it.
  std::optional<KwpMessage> receive(sim::Nanos timeout = 1000 * sim::kMilli);
  // send + receive of the answer's data; an answer "response pending" is waited past.
  std::optional<std::vector<uint8_t>> request(const std::vector<uint8_t>& message,
                                              sim::Nanos timeout = 1000 * sim::kMilli, const KwpSendOptions& o = {});
  // One raw frame: from this tester, or with `source` as sender.
  void send_frame(const std::vector<uint8_t>& data, KwpAddressing a = KwpAddressing::Physical, int source = -1);
  // A first frame announcing `length` bytes in the escape form (length field 0
  // and 32 bits), for lengths beyond 4095.
  void send_long_first_frame(uint32_t length);
  static void run_for(sim::Nanos d);

  // ---- what happened
  std::deque<KwpMessage> messages; // complete messages not taken by receive()
  // Called for each complete message after it joined `messages`: a tester
  // driven by events (in a process of the hub's run) takes its answers here.
  std::function<void(const KwpMessage&)> on_message;
  std::vector<KwpFlowControl> flow_controls_in;  // from the server this tester sends to
  std::vector<KwpFlowControl> flow_controls_out; // sent by this tester
  std::vector<std::string> errors;               // protocol errors seen while receiving
  uint32_t frames_to_tester() const { return rx_frames_; }

  // ---- ISO 14230-3 services
  std::optional<std::vector<uint8_t>> start_session(uint8_t mode);
  std::optional<std::vector<uint8_t>> stop_session();
  std::optional<std::vector<uint8_t>> tester_present(uint8_t type);
  // The seed of a level (odd sub-function); nullopt and `code` set on a negative answer.
  std::optional<uint32_t> request_seed(uint8_t level, uint8_t* code = nullptr);
  // The answer code of a key (0x34 accepted, else the negative code; 0 without answer).
  uint8_t send_key(uint8_t level, uint32_t key);
  // Seed, then the key `key_of(seed, level)`: whether access was granted.
  bool unlock(uint8_t level, const std::function<uint32_t(uint32_t, uint8_t)>& key_of);

  // canbus::Node
  void rx_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) override;

private:
  struct Tx {
    KwpSendResult result = KwpSendResult::Idle;
    std::vector<uint8_t> msg;
    KwpSendOptions opt;
    size_t offset = 0;
    uint8_t sn = 1;
    int cf_index = 0;
    int block_left = 0;
    bool waiting_fc = false;
    sim::Nanos st = 0;
    sim::EventId timer = 0;
  };
  struct Rx {
    bool active = false;
    KwpMessage msg;
    size_t expected = 0;
    uint8_t next_sn = 1;
    int block_count = 0;
    sim::EventId timer = 0;
  };

  uint32_t request_id(KwpAddressing a, int source = -1) const;
  void queue(const uint8_t* data, uint8_t dlc, uint32_t id);
  void send_flow_control(KwpFlowStatus s);
  void next_consecutive();
  void arm_n_bs();
  void arm_n_cr();
  void on_flow_control(const canbus::Frame& f, sim::Nanos at);
  void on_answer_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end);
  void on_first_frame(const canbus::Frame& f, uint8_t source, sim::Nanos start);
  void on_consecutive_frame(const canbus::Frame& f, uint8_t source, sim::Nanos start, sim::Nanos end);
  void finish_rx(sim::Nanos end);
  void cancel(sim::EventId& e);

  KwpTesterConfig cfg_;
  std::deque<KwpFlowStatus> script_;
  Tx tx_;
  Rx rx_;
  uint32_t rx_frames_ = 0;
};

// The key of a seed for an access level under this system's security-access
// scheme (see docs/kwp.md): c = the level's secret; k = seed XOR c; four
// rounds of k = rotl(k, level + 4) XOR c; k = k + (c >> round).
uint32_t kwp_key_of(uint32_t seed, uint8_t level, uint32_t secret);
// The secret of level 1, 3, 5 or 7 of a device: its base secret (the
// default of the level, or `base` when given) derived under the device
// secret by the maker's keyed function: the low word of SipHash-2-4 (the
// published 64-bit keyed hash) of the label "KWP" + the level and the base
// (little-endian, 8 bytes) under the 128-bit device secret. The device
// secret is the device key (`device_key`, four little-endian words) or,
// without one, the device word (`device_word` in the key's first word);
// with neither (both 0) the base itself.
uint32_t kwp_level_secret(uint8_t level, uint32_t device_word = 0);
uint32_t kwp_level_secret_of_key(uint8_t level, const uint32_t device_key[4], std::optional<uint32_t> base = {});
// The default base secret of a level.
uint32_t kwp_default_secret(uint8_t level);
// SipHash-2-4 of `n` bytes under the key k0 (key bytes 0-7), k1 (8-15).
uint64_t siphash24(uint64_t k0, uint64_t k1, const uint8_t* data, size_t n);

} // namespace test
