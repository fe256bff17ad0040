// A simulated serial data logger on a virtual ISOBUS: it records the
// sprayer's work on its serial line as fixed-format text frames. NAME:
// industry group 0, device class 0, function 56, self-configurable, the
// sprayer maker's manufacturer code; it announces itself every second with
// a working-set maintenance message (ECU to VT, PGN 0xE700, byte 1 0xFF).
// What it speaks (PROPRIETARY A, PGN 0xEF00, to and from the sprayer):
//  - the data message, 8 bytes: byte 1 0xEC, bytes 2-3 the data identifier
//    (little-endian, bit 15 = request), byte 4 the data format (6 unsigned
//    32-bit), bytes 5-8 the value (little-endian); identifier 0x2000 is the
//    configuration identifier, 0x20FF "frame complete" (value: the frame id);
//  - the format file, by transport protocol: bytes 0-1 CRC-16 (CRC-16/KERMIT,
//    reflected 0x1021, start 0) over bytes 4.., bytes 2-3 the length - 4,
//    then file type 0xF0, format, baud rate (4 bytes), bits, parity, stop
//    bits, number of frames, and per frame: id, repetition rate (2 bytes,
//    ms, 0 on event), leading character, leading string (length, chars),
//    field separator, field leading character, decimal point, number of
//    fields, per field {id (2), characters, decimals}, closing character,
//    CRC type.
// It reports the configuration identifier it holds to the sprayer (the
// control function of NAME function 128) 1.5 s after its claim, and every
// 2 s after until the sprayer sends an identifier of its own; a
// value 0 from the sprayer announces a new file; after a complete file the
// sprayer's identifier is adopted and reported back. Each frame with a
// repetition rate is printed at that rate, each frame on event when the
// sprayer reports it complete: leading character and string, the fields
// right-aligned in their width (field leading character as padding, the
// value / 10^decimals with the decimal point), the separator between them,
// the closing character and, for CRC type 1, the XOR of the characters
// between the leading character and the closing one as two hex digits.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "peers/isobus_peer.h"

namespace test {

struct SerialLoggerSetup {
  uint8_t address = 0x2D;
  uint32_t identity = 0x1C5;
  uint16_t manufacturer = 0x0171;
  uint32_t held_config_id = 0;    // the identifier it holds at power-up
  uint8_t sprayer_function = 128; // NAME function of the sprayer it reports to
};

class SerialLogger : public IsobusPeer {
public:
  static constexpr uint32_t kPgn = 0xEF00;
  static constexpr uint8_t kDataMessage = 0xEC;
  static constexpr uint16_t kConfigId = 0x2000, kFrameComplete = 0x20FF;

  struct Field {
    uint16_t id;
    uint8_t chars, decimals;
  };
  struct Frame {
    uint8_t id;
    uint16_t rate_ms;
    char lead;
    std::string lead_string;
    char separator, field_lead, decimal_point;
    std::vector<Field> fields;
    char closing;
    uint8_t crc_type;
  };
  struct Format {
    uint8_t file_type = 0, file_format = 0, bits = 0, parity = 0, stop_bits = 0;
    uint32_t baud = 0;
    std::vector<Frame> frames;
  };
  struct DataMessage {
    uint16_t id;
    bool request;
    uint8_t format;
    uint32_t value;
    sim::Nanos at;
  };

  explicit SerialLogger(int bus, const SerialLoggerSetup& setup = {});
  static IsoName name_for(const SerialLoggerSetup& s);
  // Decodes a format file; false (with `error`) when its CRC, length or layout is wrong.
  static bool parse_format(const std::vector<uint8_t>& file, Format* out, std::string* error);
  static uint16_t crc16(const uint8_t* data, size_t n); // CRC-16/KERMIT

  void start(); // claims; maintenance and the identifier report follow
  void set_silent(bool silent) { silent_ = silent; }
  // A file transfer it should refuse: rx_script.refuse_rts (IsobusPeer).

  uint32_t config_id() const { return config_id_; }
  const std::vector<std::vector<uint8_t>>& files() const { return files_; }
  const Format& format() const { return format_; }
  bool has_format() const { return has_format_; }
  const std::vector<DataMessage>& data() const { return data_; }
  // The last value received for a data identifier (-1: none).
  int64_t last(uint16_t id) const;
  const std::vector<std::string>& lines() const { return lines_; } // the serial line

protected:
  void message(const IsoMessage& m) override;

private:
  void report_config();
  void maintenance();
  void print(const Frame& f);
  void schedule(const Frame& f);

  SerialLoggerSetup setup_;
  uint32_t config_id_;
  bool silent_ = false, running_ = false, file_since_zero_ = false, has_format_ = false;
  bool answered_ = false; // the sprayer sent a configuration identifier
  std::vector<std::vector<uint8_t>> files_;
  Format format_;
  std::vector<DataMessage> data_;
  std::map<uint16_t, uint32_t> values_;
  std::vector<std::string> lines_;
  uint32_t generation_ = 0; // restarts the printing timers on a new format
  uint8_t sprayer_ = kNull; // the address the data messages come from
};

} // namespace test
