// Bus hub: joins the CAN buses of several image processes in lock-step
// virtual time. The hub steps every image in quanta ("run until t"); after
// each quantum an image reports the frames completed on its buses, the hub
// merges them in a fixed order (end time, start time, image name), logs
// them, and hands each image the others' frames, which the image replays
// on its own bus one quantum later (start time + quantum). The same run
// gives the same frames, times and logs every time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/can_bus.h"

namespace hub {

// One frame on the wire.
struct WireFrame {
  uint8_t bus;
  uint8_t ext;
  uint8_t rtr;
  uint8_t dlc;
  uint32_t id;
  uint8_t data[8];
  uint64_t start;
  uint64_t end;
};
static_assert(sizeof(WireFrame) == 32);

enum : uint32_t { MSG_HELLO = 1, MSG_STEP = 2, MSG_DONE = 3, MSG_END = 4 };
struct WireHeader {
  uint32_t type;
  uint32_t count;  // frames (or name bytes of HELLO) that follow
  uint64_t time;   // STEP: run until; DONE: time reached
  uint32_t images; // STEP: images joined by the hub
  uint32_t reserved;
};
static_assert(sizeof(WireHeader) == 24);

bool write_all(int fd, const void* p, size_t n);
bool read_all(int fd, void* p, size_t n);
bool send_msg(int fd, const WireHeader& h, const void* body, size_t body_bytes);

struct Options {
  std::string socket_path;
  int images = 2;
  uint64_t duration_ns = 10ull * 1000000000ull;
  uint64_t quantum_ns = 1000000ull;
  std::string log_base; // empty: no log
};
// Serves until the duration; returns 0, or 1 when an image left early.
int serve(const Options& o);

// ---- image side
// Connects to the hub and introduces the image; returns the socket or -1.
int client_connect(const std::string& socket_path, const std::string& name);
// After power-on: puts the hub's stand-in node on every bus.
void client_attach();
// Waits for the hub's next step: true with the end time of the quantum,
// false when the run is over. Frames of the other images are queued for replay.
bool client_next_step(int fd, uint64_t* until);
// Reports the frames completed on this image's buses since the last step.
bool client_report(int fd, uint64_t reached);

} // namespace hub
