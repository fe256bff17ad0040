// A scriptable ISOBUS control function for tests, written from ISO 11783-3
// (data link layer: requests, acknowledgements, TP, BAM and extended TP)
// and ISO 11783-5 (network management: NAME, address claim, cannot claim,
// commanded address). It sits on a virtual bus of the board like any node;
// several can share one bus. It claims an address with its NAME and
// defends, moves or gives it up as the standard says (or yields or fails on
// request), answers requests, and sends and receives long messages with the
// standard's handshakes and time-outs. Every session can be scripted with
// delays and deliberate faults (missing, repeated, swapped or misnumbered
// packets, a silent or aborting sender, held, late or wrong CTS, a wrong
// RTS, a second session to the same node) to test how the other side copes.
//
// Later test peers (virtual terminal, task controller, file server,
// tractor) derive from it and take their messages through on_message().
//
// Time: the peer schedules its own timers in the simulator's virtual time;
// tests step the simulation as usual and read the peer's records.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "peers/can_peer.h"
#include "sim/clock.h"

namespace test {

// A NAME (ISO 11783-5): 64 bits, sent as 8 bytes with the least significant
// byte first. The numerically smaller NAME has priority in a contention.
struct IsoName {
  uint8_t bytes[8] = {};

  struct Fields {
    bool self_configurable = true;
    uint8_t industry_group = 2;        // 3 bits
    uint8_t device_class_instance = 0; // 4 bits
    uint8_t device_class = 0;          // 7 bits
    uint8_t function = 0;
    uint8_t function_instance = 0; // 5 bits
    uint8_t ecu_instance = 0;      // 3 bits
    uint16_t manufacturer = 0;     // 11 bits
    uint32_t identity = 0;         // 21 bits
  };
  static IsoName make(const Fields& f);
  static IsoName from(const uint8_t* b);
  uint64_t value() const;
  bool self_configurable() const { return (bytes[7] & 0x80u) != 0; }
  uint8_t function() const { return bytes[5]; }
  bool operator==(const IsoName& o) const { return value() == o.value(); }
  bool operator!=(const IsoName& o) const { return !(*this == o); }
};

// A complete message the peer received (single frame or reassembled).
struct IsoMessage {
  enum class Via { Single, Bam, Tp, Etp };
  uint32_t pgn = 0; // PDU1 PGNs without their destination byte
  uint8_t source = 0;
  uint8_t destination = 0; // 255: to all
  uint8_t priority = 6;
  Via via = Via::Single;
  std::vector<uint8_t> data;
  sim::Nanos at = 0; // end of its last frame
};

// How the peer sends one message by transport protocol. The defaults are
// a correct sender; every other value is a deliberate fault or a delay.
// Packet numbers count from 1 over the whole message.
struct TxScript {
  uint8_t priority = 7;               // of the transport frames
  bool extended = false;              // extended TP even below 1786 bytes (to a node)
  uint8_t max_packets_per_cts = 0xFF; // RTS byte 4 (TP)
  sim::Nanos packet_gap = 0;          // between data packets (a broadcast: 50 ms when 0)
  uint32_t omit_packet = 0;           // this packet is never sent
  uint32_t repeat_packet = 0;         // this packet is sent twice
  uint32_t swap_packet = 0;           // this packet is sent after the next one
  uint32_t misnumber_packet = 0;      // this packet carries `wrong_sequence`
  uint8_t wrong_sequence = 0;
  uint32_t stop_after_packets = 0;  // the sender falls silent after this many packets
  uint32_t abort_after_packets = 0; // the sender aborts after this many packets
  uint8_t abort_reason = 250;
  int32_t rts_packet_count = -1; // packet count announced (RTS and BAM), -1: the right one
  int64_t announced_size = -1;   // size announced (RTS and BAM), -1: the real one
  bool parallel = false;         // start even while a session to that node runs
  int32_t dpo_offset_delta = 0;  // extended TP: wrong packet offset in the DPO
};

// How the peer answers messages sent to it by transport protocol.
struct RxScript {
  uint8_t packets_per_cts = 16; // window granted per CTS
  sim::Nanos cts_delay = 0;     // wait before every CTS (a late CTS)
  uint32_t holds = 0;           // CTS with 0 packets before the first window
  sim::Nanos hold_interval = 500 * sim::kMilli;
  uint32_t first_cts_next = 0;      // next packet asked in the first CTS (0: the right one)
  bool cts_during_window = false;   // repeats the CTS while the window runs (a wrong CTS)
  bool ignore_rts = false;          // never answers a request to send
  uint8_t refuse_rts = 0;           // answers a request to send with this abort reason
  bool withhold_eoma = false;       // never acknowledges the end of a message
  uint32_t abort_after_packets = 0; // aborts the reception after this many packets
  uint8_t abort_reason = 250;
};

// How the peer treats its address.
enum class ClaimMode {
  Contest, // ISO 11783-5: defends when its NAME wins, else moves (self-configurable) or gives up
  Yield,   // gives its address up to any claimant
  Fail,    // answers every claim and request with cannot-claim
};

class IsobusPeer : public CanPeer {
public:
  static constexpr uint8_t kNull = 254;
  static constexpr uint8_t kGlobal = 255;
  // Standard time-outs of the transport protocols (ISO 11783-3).
  static constexpr sim::Nanos kTr = 200 * sim::kMilli, kTh = 500 * sim::kMilli;
  static constexpr sim::Nanos kT1 = 750 * sim::kMilli, kT2 = 1250 * sim::kMilli, kT3 = 1250 * sim::kMilli,
                              kT4 = 1050 * sim::kMilli;
  static constexpr sim::Nanos kClaimWait = 250 * sim::kMilli;

  IsobusPeer(int bus, const IsoName& name, uint8_t preferred_address, uint32_t kbit_s = 250);
  ~IsobusPeer() override;

  // ---- network management (ISO 11783-5)
  const IsoName& name() const { return name_; }
  // Sends Address Claimed for `address` (the preferred one by default);
  // claimed() turns true 250 ms later unless the claim is lost.
  void claim(int address = -1);
  // Sends a Request for Address Claimed to all from the null address, then
  // claims once the answers had their time.
  void request_and_claim();
  // Address Claimed from the null address (cannot claim).
  void cannot_claim();
  void set_claim_mode(ClaimMode m) { claim_mode_ = m; }
  uint8_t address() const { return address_; }
  bool claimed() const { return claimed_; }
  // Addresses held by the other control functions, as their claims said.
  const std::map<uint8_t, IsoName>& others() const { return others_; }
  int address_of(const IsoName& n) const; // -1: not claimed
  // Commanded Address (PGN 0xFED8, 9 bytes) for `target`, sent to `to`.
  void command_address(const IsoName& target, uint8_t new_address, uint8_t to = kGlobal);

  // ---- requests and acknowledgements
  void request(uint32_t pgn, uint8_t to = kGlobal);
  // Answers a request for `pgn` with `data` (to the requester, or to all
  // for a global request); a request to us for a PGN without an answer is
  // refused with a negative acknowledgement.
  void answer(uint32_t pgn, std::vector<uint8_t> data) { answers_[pgn] = std::move(data); }
  void set_nack_unknown_requests(bool on) { nack_unknown_ = on; }
  void acknowledge(uint8_t control, uint32_t pgn, uint8_t to);
  struct Request {
    uint32_t pgn;
    uint8_t from, to;
  };
  std::vector<Request> requests;

  // ---- messages
  // Sends a message: up to 8 bytes as one frame; more by TP to a node or BAM
  // to all (up to 1785 bytes), by extended TP above that. Returns the
  // session id (0 for a single frame).
  uint32_t send(uint32_t pgn, uint8_t to, std::vector<uint8_t> data, const TxScript& script = {});
  using CanPeer::send; // a raw frame as it stands
  // Sends one raw frame with the peer's current address.
  void send_frame(uint32_t pgn, uint8_t to, const std::vector<uint8_t>& data, uint8_t priority = 6);
  RxScript rx_script;

  struct TxResult {
    uint32_t id = 0;
    bool done = false;
    bool ok = false;          // acknowledged (or broadcast sent)
    uint8_t abort_reason = 0; // abort that ended it (received or sent)
    bool aborted_by_peer = false;
    uint32_t packets_sent = 0;
    std::vector<uint32_t> cts; // packets asked per CTS received (holds give 0)
  };
  const TxResult& tx(uint32_t id) const;

  struct Abort {
    uint8_t reason;
    uint32_t pgn;
    uint8_t node; // the other side
    bool extended;
    sim::Nanos at;
  };
  std::vector<Abort> aborts_received, aborts_sent;
  std::vector<IsoMessage> messages; // every message received for us or for all (while recording)
  std::vector<IsoMessage> of_pgn(uint32_t pgn) const;
  // Called for each received message after it was recorded.
  std::function<void(const IsoMessage&)> on_message;

  // CanPeer
  void rx_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) override;

protected:
  // Hook for derived peers: a message for us or for all.
  virtual void message(const IsoMessage&) {}
  // Hook for derived peers: another control function's Address Claimed
  // (address 254: it cannot claim), after others() took it in.
  virtual void claim_seen(uint8_t /*address*/, const IsoName& /*name*/) {}
  // Runs fn after `delay` of virtual time (cancelled with the peer).
  sim::EventId after(sim::Nanos delay, std::function<void()> fn);
  void cancel_timer(sim::EventId& id);

private:
  struct TxSession;
  struct RxSession;
  void queue(uint32_t id, uint8_t priority, const std::vector<uint8_t>& data);
  void raw(uint32_t pgn, uint8_t to, const uint8_t* data, uint8_t len, uint8_t priority);
  void deliver(IsoMessage m);

  // network management
  void on_claim(uint8_t sa, const IsoName& n);
  void on_request(uint8_t sa, uint8_t da, uint32_t pgn);
  void lose_address(uint8_t winner_sa);
  int next_free_address() const;
  void send_claim();

  // transport
  void start_tx(TxSession& s);
  void tx_window(TxSession& s);
  void tx_packet(TxSession& s, uint32_t packet);
  void tx_emit(TxSession& s, uint32_t packet);
  void tx_end(TxSession& s, bool ok, uint8_t reason, bool by_peer);
  void arm_tx_timeout(TxSession& s, sim::Nanos t);
  void tx_next_queued(uint8_t to);
  void on_cm(uint8_t sa, uint8_t da, const uint8_t* d, bool extended);
  void on_rts(uint8_t sa, uint32_t pgn, const uint8_t* d, bool extended);
  void on_cts(uint8_t sa, uint32_t pgn, const uint8_t* d, bool extended);
  void on_dpo(uint8_t sa, uint32_t pgn, const uint8_t* d);
  void on_dt(uint8_t sa, uint8_t da, const uint8_t* d, bool extended);
  void rx_start(uint8_t sa, uint32_t pgn, uint32_t size, uint8_t max_packets, bool extended, bool broadcast);
  void rx_grant(RxSession& r);
  void rx_send_cts(RxSession& r, uint32_t n, uint32_t next);
  void rx_packet(RxSession& r, const uint8_t* d);
  void rx_end(uint8_t sa, bool extended, bool broadcast);
  void rx_abort(RxSession& r, uint8_t reason);
  void send_abort(uint8_t to, uint32_t pgn, uint8_t reason, bool extended);
  bool acknowledges_us(uint8_t da, const uint8_t* d, uint8_t dlc) const;
  TxSession* tx_to(uint8_t node, uint32_t pgn, bool extended);
  RxSession* rx_from(uint8_t node, bool extended, bool broadcast);

  IsoName name_;
  uint8_t preferred_;
  uint8_t address_ = kNull;
  bool claimed_ = false;
  bool cannot_claim_ = false;
  ClaimMode claim_mode_ = ClaimMode::Contest;
  sim::EventId claim_timer_ = 0;
  std::map<uint8_t, IsoName> others_;
  std::map<uint32_t, std::vector<uint8_t>> answers_;
  bool nack_unknown_ = true;
  void fire_timer(uint64_t key);
  // Pending timers of after(), each found by its key from its own event
  // (which keeps only the peer and the key): arming one allocates nothing
  // once the vector has grown.
  struct Timer {
    uint64_t key;
    sim::EventId event;
    std::function<void()> fn;
  };
  std::vector<Timer> timers_;
  uint64_t timer_keys_ = 0;
  uint32_t next_id_ = 1;
  std::map<uint32_t, std::unique_ptr<TxSession>> tx_; // by id
  std::map<uint32_t, TxResult> results_;
  std::vector<uint32_t> waiting_;                     // queued sessions (one per node at a time)
  std::map<uint32_t, std::unique_ptr<RxSession>> rx_; // by node | extended << 8 | broadcast << 9
};

} // namespace test
