// Bus logs in the formats standard CAN tools read: pcap with the SocketCAN
// link type (227), one file per bus (<base>-can<N>.pcap), and one candump
// text log of all buses (<base>.candump.log, interfaces can0..can2). Time
// stamps are virtual time. The candump log is created by open() (a run's
// start, so that an unusable name is told before anything runs) or at the
// first frame; each pcap file at the first frame of its bus.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "board/can_bus.h"

namespace canlog {

class Writer {
public:
  explicit Writer(std::string base) : base_(std::move(base)) {}
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Creates the candump log now and checks that the pcap files can be
  // created (nothing at their names but writable files); false with the
  // reason in error().
  bool open();
  void frame(int bus, const canbus::Frame& f, uint64_t t_ns);
  // Flushes every file; a write that failed since is noted.
  void flush();
  // A file that could not be created or written: the first such failure.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

private:
  void note(const std::string& path);
  std::string base_;
  std::string error_;
  std::FILE* pcap_[canbus::kBusCount] = {};
  std::FILE* candump_ = nullptr;
};

// Logs every frame completed on the running board's buses (attach after
// power-on; the observers go with the next power-off).
void attach_buses(Writer* w);

} // namespace canlog
