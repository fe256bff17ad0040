// A CAN level sensor on a virtual bus, as the tank gauge's sensors are
// described: a node without a NAME (no address claim) that sends, every
// period, one PROPRIETARY B frame (PGN 0xFF00, group extension 0, priority
// 6) from its fixed source address, 8 data bytes: the level (uint16,
// little-endian) in its own units, its length in units of 10, its sensor
// id, its status (1 valid, 2 error) and its version, then 0xFF padding. It
// records the address messages a job computer sends it (PDU format 0xEE,
// its own address in the source-address byte, 4 data bytes). The level comes from the test (typically
// the simulated sprayer's tank over a litres-per-unit factor); a test can
// make the sensor drift, fall silent, report an error or send from another
// address.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "peers/can_peer.h"
#include "sim/clock.h"

namespace test {

struct LevelSensorSetup {
  uint8_t address = 0x96;    // source address of its frames
  uint8_t sensor_id = 0;     // byte 3 of its frames
  uint8_t length_tens = 200; // byte 2: the sensor's length in units of 10
  uint8_t version = 1;       // byte 5
  sim::Nanos period = 200 * sim::kMilli;
};

class LevelSensor : public CanPeer {
public:
  // `level` gives the measured level in the sensor's units.
  LevelSensor(int bus, std::function<double()> level, const LevelSensorSetup& setup = {});
  ~LevelSensor() override;

  void start();
  // Faults: a drift added to every reading (units per second from now on),
  // silence (no frames), an error status, another source address.
  void drift(double units_per_s);
  void set_silent(bool on) { silent_ = on; }
  void set_error(bool on) { error_ = on; }
  void set_address(uint8_t sa) { setup_.address = sa; }

  uint16_t last_level() const { return last_; }
  uint32_t frames_sent() const { return frames_; }
  // The address messages heard for it: their data bytes.
  std::vector<std::vector<uint8_t>> address_messages;

  void rx_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) override;

private:
  void tick();
  std::function<double()> level_;
  LevelSensorSetup setup_;
  sim::EventId timer_ = 0;
  double drift_per_s_ = 0.0;
  sim::Nanos drift_from_ = 0;
  bool silent_ = false, error_ = false;
  uint16_t last_ = 0;
  uint32_t frames_ = 0;
};

} // namespace test
