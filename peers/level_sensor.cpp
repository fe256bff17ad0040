// A CAN level sensor (level_sensor.h).
#include "peers/level_sensor.h"

#include <cmath>

namespace test {

namespace {
constexpr uint32_t kPriority = 6, kPgnProprietaryB = 0xFF00; // group extension 0
constexpr uint8_t kAddressMessagePf = 0xEE;
constexpr uint8_t kStatusValid = 1, kStatusError = 2;
} // namespace

LevelSensor::LevelSensor(int bus, std::function<double()> level, const LevelSensorSetup& setup)
    : CanPeer(bus), level_(std::move(level)), setup_(setup) {}

LevelSensor::~LevelSensor() {
  if (timer_) sim::cancel(timer_);
}

void LevelSensor::start() {
  if (!timer_) timer_ = sim::schedule_in(setup_.period, [this] { tick(); });
}

void LevelSensor::drift(double units_per_s) {
  drift_per_s_ = units_per_s;
  drift_from_ = sim::now();
}

void LevelSensor::tick() {
  timer_ = sim::schedule_in(setup_.period, [this] { tick(); });
  if (silent_) return;
  double v = level_ ? level_() : 0.0;
  if (drift_per_s_ != 0.0) v += drift_per_s_ * double(sim::now() - drift_from_) / double(sim::kSecond);
  v = std::lround(v);
  last_ = uint16_t(v < 0.0 ? 0.0 : v > 65535.0 ? 65535.0 : v);
  const uint8_t status = error_ ? kStatusError : kStatusValid;
  send(ext(
      kPriority << 26 | kPgnProprietaryB << 8 | setup_.address,
      {uint8_t(last_), uint8_t(last_ >> 8), setup_.length_tens, setup_.sensor_id, status, setup_.version, 0xFF, 0xFF}));
  ++frames_;
}

void LevelSensor::rx_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) {
  CanPeer::rx_frame(f, start, end);
  // The job computer's address message carries the sensor's address in its source-address byte.
  if (!f.ext || ((f.id >> 16) & 0xFFu) != kAddressMessagePf || (f.id & 0xFFu) != setup_.address) return;
  address_messages.emplace_back(f.data, f.data + f.dlc);
}

} // namespace test
