// A weather station answering process data (weather_station.h).
#include "peers/weather_station.h"

#include <cmath>

namespace test {

namespace {
constexpr uint32_t kPgnProcessData = 0xCB00;
constexpr uint8_t kRequestValue = 2, kValue = 3;
constexpr uint8_t kPriority = 3;
constexpr uint32_t kPgnMaintenance = 0xE700; // ECU to VT: working-set maintenance
constexpr uint8_t kMaintenancePriority = 7;
} // namespace

WeatherStation::WeatherStation(int bus, std::function<Weather()> weather, const WeatherStationSetup& setup)
    : IsobusPeer(bus,
                 IsoName::make({.self_configurable = true,
                                .industry_group = 2,
                                .device_class_instance = 0,
                                .device_class = 17,
                                .function = 137,
                                .function_instance = 31,
                                .ecu_instance = 0,
                                .manufacturer = setup.manufacturer,
                                .identity = setup.identity}),
                 setup.address),
      weather_(std::move(weather)), setup_(setup) {
  // The event captures this, so the destructor must cancel it. The first tick comes one full
  // period after construction.
  timer_ = sim::schedule_in(setup_.period, [this] { tick(); });
}

WeatherStation::~WeatherStation() {
  if (timer_) sim::cancel(timer_);
}

void WeatherStation::message(const IsoMessage& m) {
  // Only a request addressed to this station counts, one sent to all is dropped. The size check
  // protects the byte accesses below.
  if (m.pgn != kPgnProcessData || m.data.size() < 8 || m.destination != address()) return;
  // The command is the low nibble alone; the high nibble is ignored.
  if ((m.data[0] & 0x0Fu) != kRequestValue) return;
  // Low byte first: 0x80, 0x01 gives 0x0180 = 384, wind speed.
  const uint16_t ddi = uint16_t(m.data[2] | m.data[3] << 8);
  if (ddi != kDdiWindSpeed && ddi != kDdiWindDirection && ddi != kDdiHeading) return;
  // One requester is kept per DDI, so a later one replaces the earlier. The entry is stored even
  // while the station may not send, and tick() serves it once it may.
  subs_[ddi] = m.source;
  send_value(ddi, m.source);
}

void WeatherStation::tick() {
  timer_ = sim::schedule_in(setup_.period, [this] { tick(); });
  // Present on the bus whether asked or not: the working-set maintenance.
  if (!silent_ && claimed())
    send_frame(kPgnMaintenance, kGlobal, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kMaintenancePriority);
  for (const auto& [ddi, to] : subs_) send_value(ddi, to);
}

// Reads the weather afresh for each value. Wind of 5.2 m/s becomes 5200, a direction of -90
// becomes 270, a heading of 90.5 becomes 90500. A negative heading sends nothing and is not
// counted.
void WeatherStation::send_value(uint16_t ddi, uint8_t to) {
  if (silent_ || !claimed()) return;
  const Weather w = weather_ ? weather_() : Weather{};
  int32_t v;
  if (ddi == kDdiWindSpeed)
    v = int32_t(std::lround(w.wind_mps * 1000.0));
  else if (ddi == kDdiWindDirection)
    v = int32_t(std::lround(std::fmod(w.wind_dir_deg + 360.0, 360.0)));
  else if (w.heading_deg >= 0.0)
    v = int32_t(std::lround(std::fmod(w.heading_deg, 360.0) * 1000.0));
  else
    return;
  // The value goes out low byte first: 5200 = 0x1450 is sent as 50 14 00 00.
  const uint32_t u = uint32_t(v);
  send_frame(
      kPgnProcessData, to,
      {kValue, 0x00, uint8_t(ddi), uint8_t(ddi >> 8), uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)},
      kPriority);
  ++values_;
}

} // namespace test
