// A simulated tractor ECU on a virtual ISOBUS, written from ISO 11783-7
// (implement messages application layer) and ISO 11783-9 (tractor ECU),
// on the ISOBUS peer for its address claim (NAME: industry group 2, device
// class 0, function 134). Once claimed it sends every 100 ms the wheel-
// and ground-based speed and distance, the rear PTO output shaft and the
// rear hitch status; time and date every second; the language command at
// its claim, on request and whenever it changes. A scenario sets the
// speed profile (a speed or a function of time, for both speed messages or
// for each of them: the wheel-based speed from the tractor's wheels, the
// ground-based one from its radar, and either may report an error), the
// direction, the key switch, PTO and hitch values, stops any message or
// sends it again, and can send a single frame of any of them with values of
// its choice (not available, error). Each speed message carries the
// distance of its own speed. A second source is a second Tractor on the bus.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "peers/isobus_peer.h"

namespace test {

struct TractorSetup {
  uint8_t address = 0xF0;
  uint32_t identity = 0x1234;
  uint16_t manufacturer = 0x0045;
  uint8_t function_instance = 0;
  // Language command: "de", decimal comma, 24 h, metric units.
  std::array<uint8_t, 8> language = {'d', 'e', 0x0F, 0x00, 0x00, 0x00, 0xFF, 0xFF};
};

// Calendar of the time and date message.
struct TractorDate {
  uint16_t year = 2026;
  uint8_t month = 5, day = 17, hour = 8, minute = 30, second = 10;
  int8_t local_minute_offset = 0, local_hour_offset = 2;
};

class Tractor : public IsobusPeer {
public:
  static constexpr uint32_t kPgnWheelSpeed = 0xFE48, kPgnGroundSpeed = 0xFE49, kPgnRearPto = 0xFE43,
                            kPgnRearHitch = 0xFE45, kPgnTimeDate = 0xFEE6, kPgnLanguage = 0xFE0F;
  static constexpr sim::Nanos kSpeedPeriod = 100 * sim::kMilli, kTimePeriod = 1000 * sim::kMilli;

  explicit Tractor(int bus, const TractorSetup& setup = {});
  static IsoName name_for(const TractorSetup& s);

  // Claims its address; the periodic messages follow once claimed.
  void start();

  // ---- what it sends
  // Speed in mm/s (ISO 11783-7: 0.001 m/s per bit, at most 0xFAFF); a
  // profile gives the speed at each virtual time and replaces the fixed
  // value. Both speed messages send it unless one has a profile of its own
  // (the wheel-based or the ground-based speed alone), which may give
  // kSpeedError (its sensor failed: the speed, the distance and the
  // direction sent as errors) or kSpeedNotAvailable.
  static constexpr uint16_t kSpeedError = 0xFE00, kSpeedNotAvailable = 0xFFFF;
  void set_speed(uint16_t mm_per_s) { speed_ = mm_per_s, profile_ = nullptr; }
  void set_speed_profile(std::function<uint16_t(sim::Nanos)> p) { profile_ = std::move(p); }
  void set_wheel_speed_profile(std::function<uint16_t(sim::Nanos)> p) { wheel_profile_ = std::move(p); }
  void set_ground_speed_profile(std::function<uint16_t(sim::Nanos)> p) { ground_profile_ = std::move(p); }
  void set_direction(uint8_t d) { direction_ = d; } // 0 reverse, 1 forward, 2 error, 3 not available
  void set_key_switch(uint8_t s) { key_switch_ = s; }
  void set_pto(uint16_t speed_eighth_rpm, uint8_t engagement) {
    pto_speed_ = speed_eighth_rpm, pto_engaged_ = engagement;
  }
  void set_hitch(uint8_t position_quarter_percent_x10) { hitch_ = position_quarter_percent_x10; }
  void set_date(const TractorDate& d) { date_ = d; }
  void set_language(const std::array<uint8_t, 8>& l);
  // Stops or resumes one of its periodic messages.
  void stop(uint32_t pgn) { stopped_.insert(pgn); }
  void resume(uint32_t pgn) { stopped_.erase(pgn); }
  // One frame of a speed message as given (tests of invalid values).
  void send_speed_frame(uint32_t pgn, uint16_t speed, uint32_t distance, uint8_t byte7);

  // Distance travelled, mm, as the wheel-based message sends it.
  uint32_t distance_mm() const { return uint32_t(wheel_distance_um_ / 1000u); }
  uint32_t speed_frames_sent() const { return speed_frames_; }

protected:
  void message(const IsoMessage& m) override;

private:
  void speed_tick();
  void time_tick();
  void send_language();
  std::array<uint8_t, 8> time_date() const;
  uint16_t speed_now() const { return profile_ ? profile_(sim::now()) : speed_; }
  // One speed message of the 100 ms step: its speed, its distance grown by
  // it and the direction, or the error or not-available values.
  void send_speed(uint32_t pgn, uint16_t speed, uint64_t* distance_um, uint8_t byte7_rest);

  TractorSetup setup_;
  uint16_t speed_ = 0;
  std::function<uint16_t(sim::Nanos)> profile_, wheel_profile_, ground_profile_;
  uint8_t direction_ = 1, key_switch_ = 1;
  uint16_t pto_speed_ = 540 * 8;
  uint8_t pto_engaged_ = 1;
  uint8_t hitch_ = 200;
  TractorDate date_;
  uint64_t wheel_distance_um_ = 0, ground_distance_um_ = 0;
  uint32_t speed_frames_ = 0;
  std::set<uint32_t> stopped_;
  bool started_ = false;
};

} // namespace test
