// Bus hub: joins the CAN buses of several image processes into one bus per
// channel number, exact at frame level. The hub is a conservative
// synchroniser: every image reports how far it has run and the earliest
// virtual time at which it could start a frame (now, when it has one
// pending; else its next event); the hub lets every image run ahead of the
// others by no more than the shortest frame, arbitrates the frames pending
// at a bus's idle moment by identifier as the bus does, and tells every
// image the winner, its start and end time and its result
// (acknowledgement from the nodes really taking part, error frames and a
// stuck bus for every node at once). While a frame is on the wire every
// image runs freely. Every image then logs every frame with one time
// stamp, the hub's log never shows two frames overlapping, and the same
// run gives the same frames, times and logs every time.
//
// A working-set member's output pins that the plant (in the master's
// process) is wired to travel through the hub too: the member reports
// each change of those outputs, and an image that takes them sees it a
// fixed delay (kPinDelay, 1 ms) after its time, exactly (can_hub_shm_host.h).
// The levels the plant drives at a member's inputs go the other way alike.
//
// Images join over a Unix socket; the handshake of a run goes through
// shared memory (can_hub_shm_host.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/can_bus.h"
#include "sim/sim.h"

namespace hub {

// A bus fault the hub sets for every image at a virtual time, or an
// image's nodes taken off a bus and put back (Unplug, Plug: `image` names
// the image). Unplugged, an image's nodes neither hear the bus nor are
// heard: the frames they send meet no other node (an acknowledgement
// error, as on a cable pulled out), and the others go on without them.
struct BusFault {
  enum Kind { StuckOn, StuckOff, ErrorFrames, AckWithheld, AckGiven, Unplug, Plug };
  uint64_t at = 0;
  int bus = 0;
  Kind kind = StuckOn;
  unsigned count = 1; // ErrorFrames: frames destroyed from `at` on
  std::string image;  // Unplug, Plug
};
// "NAME:BUS@TIME" (an image, a hub bus 0..2, a virtual time in the command
// line's duration syntax) as an Unplug or Plug; false with the reason.
bool parse_plug(const std::string& text, BusFault::Kind kind, BusFault* out, std::string* error);

struct Options {
  std::string socket_path;
  int images = 2;
  uint64_t duration_ns = 10ull * 1000000000ull;
  int join_timeout_ms = 20000; // wall clock: images that have not joined by then end the run
  std::string log_base;        // empty: no log
  bool capture_ack = false;    // the capture node acknowledges frames, as a bench adapter
  bool stats = false;          // at the end, print the reports taken (hand-overs) per image
  // How the hub hands the run over: Serial lets one image run at a time
  // (the one furthest behind of those it can let go on), so a small
  // machine switches between two processes at each hand-over instead of
  // sharing its processors among all of them; Parallel lets every image
  // it can go on at once. Both give the same run.
  enum class Handover { Serial, Parallel } handover = Handover::Parallel;
  std::vector<BusFault> faults;
};
// Serves one run; returns 0 when it reached its end, 1 when an image never
// joined or left early (with a message on standard error).
int serve(const Options& o);

// The same run with the images in this process: each program (an image or
// a simulated peer built as a shared object, with its command line) is
// loaded into a namespace of its own and runs on a fibre; the hub hands
// the run to one image at a time by a fibre switch (the serial hand-over).
// Returns as serve does; a program that fails makes the run fail.
struct Program {
  std::string library;
  std::vector<std::string> args; // its command line after the program's name
};
int serve_in_process(const Options& o, const std::vector<Program>& programs);

// ---- image side
struct Connection {
  std::string name;
  int fd = -1;
  int index = -1;
  int images = 0;
  uint64_t duration = 0; // the run's end
  struct Shared* shared = nullptr;
  // The hub's bus of each of the image's CAN channels (-1: the channel is
  // not connected and its bus stays the image's own); by default each
  // channel joins the bus of its number.
  int wiring[canbus::kBusCount] = {0, 1, 2};
  // Wall-clock time the image waits for the hub (its welcome, each answer)
  // before it gives the run up as a hub that stopped answering.
  int answer_timeout_ms = 60000;
  // This image offers pin changes (output_changed, input_changed below)
  // to the images that take them.
  bool offers_outputs = false;
  // Takes the other images' output changes, each at its time plus
  // kPinDelay (location, channel, level).
  std::function<void(uint8_t location, uint8_t channel, int level)> pin_sink;
  // Takes the input levels another image drives at a member's inputs
  // (input_changed below), each at its time plus kPinDelay.
  std::function<void(uint8_t location, uint8_t channel, uint8_t kind, float value)> input_sink;
};
static_assert(canbus::kBusCount == 3, "the default wiring names every channel");
// Joins the hub at socket_path as `name` and waits until every image has
// joined. False with the reason.
bool join(const std::string& socket_path, const std::string& name, Connection* c, std::string* error);
// Whether the hub runs in this process (can_hub --run loaded this image):
// a reset then powers the image off and on in place.
bool in_process();
// Runs the powered, started image as one image of the hub's run: until
// the run's end (Stop::TimeReached), a reset or a halt. Call it again for
// each boot.
sim::Stop run_member(const Connection& c);
// An output of this image, offered as output `channel` of working-set
// member `location`, changed to `level` now: the hub takes it with the
// next report (a boot reports its outputs' levels at its start, before
// run_member). Event context (or a firmware write to the pin).
void output_changed(uint8_t location, uint8_t channel, int level);
// The level this image's plant drives at input `channel` of working-set
// member `location` changed to `value` (kind kPinFrequency, kPinCurrent,
// kPinMillivolts or kPinDistance of can_hub_shm_host.h) now: as output_changed.
void input_changed(uint8_t location, uint8_t channel, uint8_t kind, float value);

} // namespace hub
