// A weather station on the ISOBUS as a boom-feature flap system reads it:
// an ISO 11783-5 control function (industry group 2, device class 17,
// function 137, function instance 31) that answers the process data of
// ISO 11783-10 (PGN 0xCB00). A Request Value (command 2) for apparent wind
// speed (DDI 384, mm/s), apparent wind direction (DDI 383, degrees from
// the vehicle's heading, clockwise) or yaw/heading (DDI 144, 0.001
// degree) starts that value: the station sends it (command 3, Value) to
// the requester at once and then every period. Once claimed it keeps
// itself present with a working-set maintenance message (PGN 0xE700 to
// all) every period, asked or not. The wind and heading come
// from the test (typically the plant scenario's wind); a test can silence
// the station.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "peers/isobus_peer.h"

namespace test {

struct Weather {
  double wind_mps = 0.0;     // apparent wind speed
  double wind_dir_deg = 0.0; // apparent wind direction from the heading, 0..360
  double heading_deg = -1.0; // the vehicle's heading; negative: none sent
};

struct WeatherStationSetup {
  uint16_t manufacturer = 0;
  uint32_t identity = 1;
  uint8_t address = 0x9A;
  sim::Nanos period = 1000 * sim::kMilli;
};

class WeatherStation : public IsobusPeer {
public:
  static constexpr uint16_t kDdiWindSpeed = 384, kDdiWindDirection = 383, kDdiHeading = 144;
  WeatherStation(int bus, std::function<Weather()> weather, const WeatherStationSetup& setup = {});
  ~WeatherStation() override;

  void set_silent(bool on) { silent_ = on; }
  uint32_t values_sent() const { return values_; }
  // The DDIs asked for, with the requester's address.
  const std::map<uint16_t, uint8_t>& subscriptions() const { return subs_; }

protected:
  void message(const IsoMessage& m) override;

private:
  void tick();
  void send_value(uint16_t ddi, uint8_t to);
  std::function<Weather()> weather_;
  WeatherStationSetup setup_;
  std::map<uint16_t, uint8_t> subs_;
  sim::EventId timer_ = 0;
  bool silent_ = false;
  uint32_t values_ = 0;
};

} // namespace test
