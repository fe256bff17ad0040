// A simulated foreign ECU on a virtual ISOBUS that exchanges single data
// items with a job computer by PROPRIETARY A messages (PGN 0xEF00, to the
// job computer, priority 7) whose first byte is 0xCC: byte 2 bits 1-6 the
// data format (0 repetition definition, 1 error information, 2 boolean, 3
// unsigned 8 bits, 4 unsigned 16 bits, 5 signed 32 bits, 6 unsigned 32
// bits, 7 float, 8 string, 9 PWM command), bits 7-8 the operation (0 data,
// 1 reading request, 2 modification request, 3 error), bytes 3-4 the item's
// identifier (little-endian), bytes 5-8 the value (1, 2 or 4 bytes by
// format, the rest 0xFF; a string of up to 3 characters as its length and
// the characters; a longer string is one transport-protocol message
// [0xCC, 8, identifier, length, characters]). A reading request carries the
// repetition definition: repeat mode (1 on change, 2 periodic), the format
// of the value wanted and the period in ms. On the ISOBUS peer for its
// address claim; it keeps itself present with the Working Set Maintenance
// message (ISO 11783-6, to all) every second.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "peers/isobus_peer.h"

namespace test {

struct ForeignEcuSetup {
  uint8_t address = 0x90;
  uint32_t identity = 0x2C01;
  uint16_t manufacturer = 0x0171; // NAME fields the job computer expects of this partner
  uint8_t function = 100;
  uint8_t device_class = 17;
  uint8_t function_instance = 0;
  uint8_t ecu_instance = 0;
  bool self_configurable = true;
  uint8_t job_computer = 0x87; // address the items go to
};

class ForeignEcu : public IsobusPeer {
public:
  static constexpr uint32_t kPgn = 0xEF00;
  static constexpr uint8_t kCommand = 0xCC;
  static constexpr uint8_t kPriority = 7;
  enum Op : uint8_t { Data = 0, ReadingRequest = 1, ModificationRequest = 2, Error = 3 };
  enum Format : uint8_t {
    Repetition = 0,
    ErrorInfo = 1,
    Boolean = 2,
    U8 = 3,
    U16 = 4,
    S32 = 5,
    U32 = 6,
    Float = 7,
    String = 8,
    Pwm = 9
  };

  explicit ForeignEcu(int bus, const ForeignEcuSetup& setup = {});
  static IsoName name_for(const ForeignEcuSetup& s);

  // Claims its address, then keeps itself present every second.
  void start();
  void set_silent(bool silent) { silent_ = silent; }

  // One item message to the job computer (value bytes little-endian).
  void send_item(Op op, Format format, uint16_t id, const std::vector<uint8_t>& value);
  void send_u32(uint16_t id, uint32_t v);
  // Asks the job computer for an item: repeat mode 1 on change, 2 periodic.
  void request_item(uint16_t id, Format format, uint8_t repeat_mode, uint16_t period_ms);
  void send_string(uint16_t id, const std::string& text);
  // Serves an item of its own: the job computer's reading requests for it
  // are answered with the value (once, and every period when periodic).
  void serve(uint16_t id, Format format, uint32_t value);

  // A decoded item message from the job computer.
  struct Item {
    Op op;
    Format format;
    uint16_t id;
    std::vector<uint8_t> value; // bytes 5-8 (a long string: its characters)
    bool long_string = false;
    sim::Nanos at;
    uint32_t u32() const;
  };
  std::vector<Item> items; // every item message received, in order
  std::vector<Item> of(uint16_t id, Op op = Data) const;

protected:
  void message(const IsoMessage& m) override;

private:
  struct Served {
    Format format;
    uint32_t value;
    sim::EventId timer = 0;
  };
  void maintain();
  void answer_request(const Item& it);
  void send_served(uint16_t id);

  ForeignEcuSetup setup_;
  bool silent_ = false, running_ = false;
  std::map<uint16_t, Served> served_;
};

} // namespace test
