// A LIN slave node on the board's LIN bus (the transceiver on USART6), as
// the LIN standard frames it: a header (break, sync 0x55, protected
// identifier: 6 identifier bits, P0 = ID0^ID1^ID2^ID4 in bit 6,
// P1 = !(ID1^ID3^ID4^ID5) in bit 7) and a response of 1 to 8 data bytes
// and a checksum (the inverted 8-bit sum with carry of the data, the
// enhanced one over the protected identifier too; identifiers 0x3C and
// 0x3D always take the classic one). The node answers the identifiers it
// publishes and takes the responses of those it subscribes to; a header
// with a wrong parity or without the sync is ignored. It attaches itself
// to the bus while it lives.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "mcu/usart_model.h"

namespace board {

class LinSlave : public mcu::SerialLine {
public:
  enum class Checksum { Classic, Enhanced };
  struct Frame {
    uint8_t id;
    std::vector<uint8_t> data;
    bool checksum_ok;
  };

  LinSlave();
  ~LinSlave() override;
  LinSlave(const LinSlave&) = delete;
  LinSlave& operator=(const LinSlave&) = delete;

  // Answers each header of `id` with `data` (1 to 8 bytes) and its checksum.
  void publish(uint8_t id, std::vector<uint8_t> data, Checksum cs = Checksum::Enhanced);
  // Takes the master's response of `id`: `len` data bytes and the checksum.
  void subscribe(uint8_t id, unsigned len, Checksum cs = Checksum::Enhanced);
  // A silent node hears headers but answers none.
  void set_silent(bool silent) { silent_ = silent; }

  static uint8_t protected_id(uint8_t id);
  static uint8_t checksum(uint8_t pid, const uint8_t* data, unsigned n, Checksum cs);

  std::vector<Frame> received; // responses taken from the master
  unsigned headers = 0;        // valid headers seen
  unsigned parity_errors = 0;  // headers with a wrong protected identifier
  unsigned collisions = 0;     // master bytes on the bus while this node answered

  void byte_from_port(uint8_t b) override;
  void break_from_port() override;

private:
  enum class State { Idle, Sync, Pid, Response };
  struct Entry {
    bool publish;
    std::vector<uint8_t> data;
    unsigned len;
    Checksum cs;
  };
  State state_ = State::Idle;
  bool silent_ = false;
  std::map<uint8_t, Entry> table_;
  uint8_t pid_ = 0;
  const Entry* taking_ = nullptr;
  std::vector<uint8_t> collected_;
};

} // namespace board
