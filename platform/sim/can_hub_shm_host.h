// What the bus hub and its image processes share: the messages on the
// joining socket and the shared-memory block of the run (one slot per
// image: the image's report, the hub's answer), with the handshake on it
// (a futex wait, no spin). The hub works in rounds: it answers every image
// that may go on, wakes those asleep with one call, and is woken itself
// only by the report that completes the round (the last image it answered
// to report), not by each report.
//
// Besides the buses the hub carries the output pins of working-set members
// to the image whose plant is wired to them: a member reports the changes
// of those outputs (its location, the output channel, the level, the time)
// and the hub hands each on to the images that take them, to act a fixed
// `kPinDelay` after the change. The other way the plant's image reports the
// levels it drives at a member's inputs (a frequency, a current, a
// voltage), and the member takes them the same way. The hub never lets a
// taking image run more than `kPinDelay` past an offering image's
// lookahead, so the change always arrives before its time there.
//
// A report says how far the image has run, the earliest virtual time at
// which it could do anything the hub does not know of yet (its lookahead:
// its time while it runs, the time of its next event while the processor
// sleeps), and per bus its pending frame and the nodes taking part. An
// answer carries what the hub decided since the image's last answer
// (frames started, buses stuck or released) and the time up to which the
// image may now run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/can_bus.h"

namespace hub {

constexpr uint32_t kMagic = 0x4255534Bu; // "KSUB"
constexpr int kMaxImages = 16;
constexpr int kMaxDecisions = 64;
constexpr size_t kMaxName = 64;
constexpr int kMaxPinChanges = 32;      // output changes one report carries
constexpr uint64_t kPinDelay = 1000000; // ns from a member's output change to its effect on the plant

// ---- joining socket
struct Hello {
  uint32_t magic;
  uint32_t name_len;
  char name[kMaxName];
};
struct Welcome {
  uint32_t magic;
  uint32_t index;  // the image's slot
  uint32_t images; // images in the run
  uint32_t reserved;
  uint64_t duration; // end of the run (virtual ns)
};

// ---- shared memory
struct WireFrame {
  uint32_t id;
  uint8_t ext, rtr, dlc, reserved;
  uint8_t data[8];
};
static_assert(sizeof(WireFrame) == 16);
WireFrame to_wire(const canbus::Frame& f);
canbus::Frame from_wire(const WireFrame& w);

struct BusReport {
  uint8_t has_candidate;
  uint8_t candidate_acks; // the sending node acknowledges others' frames
  uint16_t reserved;
  uint32_t candidate_bit_ns;
  uint64_t since; // time the image's pending frame(s) appeared
  WireFrame candidate;
  uint64_t changed_at; // time the nodes taking part last changed
  uint32_t rate_bit_ns[canbus::kMaxBitRates];
  uint16_t rate_ackers[canbus::kMaxBitRates];
};

// A change of a member's output channel at time `at` (kind kPinOutput),
// or of the level the plant drives at a member's input channel (the other
// kinds, `value` in their unit).
enum : uint8_t {
  kPinOutput = 0,     // `level` of a member's output
  kPinFrequency = 1,  // Hz of a pulse sensor at a member's input
  kPinCurrent = 2,    // mA of a current sensor into the input's shunt
  kPinMillivolts = 3, // mV at the input's pin
  kPinDistance = 4,   // m from a distance sensor on the input to what reflects (negative: nothing)
};
struct PinChange {
  uint64_t at;
  uint8_t location; // the member's location in the working set (1..7)
  uint8_t channel;  // its output or input channel
  uint8_t level;    // 0 or 1 (kPinOutput)
  uint8_t kind;     // kPinOutput, kPinFrequency, ...
  float value;      // an input's level
};
static_assert(sizeof(PinChange) == 16);

struct Report {
  uint64_t time;
  uint64_t lookahead;
  uint32_t boot; // first report of a boot (power-on after a start or reset)
  uint32_t reserved;
  BusReport bus[canbus::kBusCount];
  uint8_t pin_source; // reports pin changes: its outputs, or a member's input levels (fixed for the run)
  uint8_t pin_sink;   // takes the others' pin changes (fixed for the run)
  uint16_t pin_count;
  uint32_t reserved2;
  PinChange pins[kMaxPinChanges]; // in time order, since the last report
};

// kPinChange: `start` is when the change acts in the taking image (the
// change's time + kPinDelay), `pin` the change.
enum : uint8_t { kFrameStart = 1, kStuckOn = 2, kStuckOff = 3, kPinChange = 4 };
struct Decision {
  uint8_t kind;
  uint8_t bus;
  uint8_t mine;   // frame: sent by this image's reported node
  uint8_t result; // frame: canbus::TxResult for every node
  uint32_t bit_ns;
  uint64_t start; // frame start; time of a stuck change
  uint64_t end;
  WireFrame frame;
  PinChange pin;
};

struct Answer {
  uint64_t grant; // the image may run until this time
  uint32_t end;   // the run is over
  uint32_t count;
  Decision decision[kMaxDecisions];
};

struct alignas(64) Slot {
  std::atomic<uint32_t> reported; // sequence number of the image's last report
  std::atomic<uint32_t> image_sleeps;
  Report report;
  alignas(64) std::atomic<uint32_t> answered; // sequence number of the report answered
  Answer answer;
};

struct Shared {
  uint32_t magic;
  uint32_t images;
  uint64_t duration;
  alignas(64) std::atomic<uint32_t> bell; // rung by the image whose report completes the hub's round
  std::atomic<uint32_t> hub_sleeps;
  // Images answered whose next report has not come yet (every image before
  // its first report): the report that takes it to zero rings the bell.
  std::atomic<uint32_t> outstanding;
  // Changed by the hub after each round of answers; an image waiting for
  // its answer sleeps on it with its slot's bit (answer_bit), so one wake
  // reaches every image the round answered.
  alignas(64) std::atomic<uint32_t> answers;
  Slot slot[kMaxImages];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// The hub and its images in one process (can_hub --run): the hub loads
// every image as a shared object of its own and runs each on a fibre; an
// image reaches the hub through these calls instead of the socket and the
// futex. The block of the run is the same Shared, in the hub's memory.
struct InProcessHub {
  Shared* shared;
  void* ctx;
  // Joins the run as `name`: returns once every image has joined, with the
  // image's slot (-1: the name is taken or no slot is left).
  int (*join)(void* ctx, const char* name);
  // Hands the run back to the hub until the image's report is answered.
  void (*await_answer)(void* ctx, int index);
};
// How the hub of a run in one process runs image k (the slot's index)
// until it waits for its next answer; false when its program has ended.
// A plain function and its context: it is called at every hand-over.
struct Resume {
  bool (*run)(void* ctx, size_t k);
  void* ctx;
};
// The exported entry an image's shared object takes the hub by (nullptr:
// the image joins a hub process over its socket, as an executable does).
extern "C" typedef void (*InProcessAttach)(const InProcessHub* hub);
constexpr const char* kInProcessAttachSymbol = "sim_hub_in_process";
// The exported entry that runs the program: its main, then every output
// stream flushed.
extern "C" typedef int (*ProgramMain)(int argc, char** argv);
constexpr const char* kProgramMainSymbol = "sim_program_main";

// Handshake: after changing `word`, wake its waiter if it sleeps.
void notify(std::atomic<uint32_t>& word, std::atomic<uint32_t>& sleeps);
// Waits until `word` differs from `seen`, asleep on the futex. False when
// timeout_ms passed without a change.
bool await_change(std::atomic<uint32_t>& word, uint32_t seen, std::atomic<uint32_t>& sleeps, int timeout_ms);

// The futex bit an image waits for its answer with (its slot's index).
static_assert(kMaxImages <= 32);
inline uint32_t answer_bit(size_t index) { return 1u << index; }
// Waits until `answered` reads `seq`, asleep on `answers` with `bit` (the
// image's `sleeps` flag tells the hub it needs waking). False when
// timeout_ms passed without it.
bool await_answer(std::atomic<uint32_t>& answers, uint32_t bit, std::atomic<uint32_t>& sleeps,
                  const std::atomic<uint32_t>& answered, uint32_t seq, int timeout_ms);
// Wakes the images of `bits` asleep on `answers` (after the hub changed it).
void wake_answered(std::atomic<uint32_t>& answers, uint32_t bits);

// Whether the other end of a socket has gone.
bool peer_gone(int fd);

} // namespace hub
