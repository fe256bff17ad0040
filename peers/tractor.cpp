// The simulated tractor ECU on the bus (see tractor.h).
#include "peers/tractor.h"

#include <algorithm>

namespace test {

IsoName Tractor::name_for(const TractorSetup& s) {
  IsoName::Fields f;
  f.self_configurable = true;
  f.industry_group = 2; // agricultural and forestry
  f.device_class = 0;   // non-specific system
  f.function = 134;     // tractor ECU (ISO 11783-9)
  f.function_instance = s.function_instance;
  f.manufacturer = s.manufacturer;
  f.identity = s.identity;
  return IsoName::make(f);
}

Tractor::Tractor(int bus, const TractorSetup& setup) : IsobusPeer(bus, name_for(setup), setup.address), setup_(setup) {
  answer(kPgnLanguage, std::vector<uint8_t>(setup.language.begin(), setup.language.end()));
  const std::array<uint8_t, 8> d = time_date();
  answer(kPgnTimeDate, std::vector<uint8_t>(d.begin(), d.end()));
}

void Tractor::start() {
  started_ = true;
  claim();
  after(kClaimWait, [this] {
    send_language();
    speed_tick();
    time_tick();
  });
}

void Tractor::set_language(const std::array<uint8_t, 8>& l) {
  setup_.language = l;
  answer(kPgnLanguage, std::vector<uint8_t>(l.begin(), l.end()));
  if (started_ && claimed()) send_language();
}

void Tractor::send_language() {
  if (!claimed() || stopped_.count(kPgnLanguage)) return;
  send_frame(kPgnLanguage, kGlobal, std::vector<uint8_t>(setup_.language.begin(), setup_.language.end()), 6);
}

void Tractor::send_speed_frame(uint32_t pgn, uint16_t speed, uint32_t distance, uint8_t byte7) {
  // Byte 6: wheel-based, maximum time of tractor power in minutes; ground-based, reserved.
  const uint8_t byte6 = pgn == kPgnWheelSpeed ? 0xFA : 0xFF;
  send_frame(pgn, kGlobal,
             {uint8_t(speed), uint8_t(speed >> 8), uint8_t(distance), uint8_t(distance >> 8), uint8_t(distance >> 16),
              uint8_t(distance >> 24), byte6, byte7},
             3);
}

// The speed (0.001 m/s per bit, valid up to 0xFAFF), the distance
// (0.001 m per bit, valid up to 0xFAFFFFFF, then from 0 again) and the
// machine direction (00 reverse, 01 forward, 10 error, 11 not available) of
// ISO 11783-7; a failed sensor sends the error indicator in each (J1939:
// 0xFExx), a missing one not available (all ones).
void Tractor::send_speed(uint32_t pgn, uint16_t speed, uint64_t* distance_um, uint8_t byte7_rest) {
  constexpr uint64_t kDistanceWrapUm = 0xFB000000ull * 1000u;
  constexpr uint16_t kLargest = 0xFAFF;
  uint32_t distance = 0xFFFFFFFFu;
  uint8_t direction = 3;
  if (speed <= kLargest) {
    *distance_um = (*distance_um + uint64_t(speed) * 100u) % kDistanceWrapUm; // mm/s over 100 ms, in micrometres
    distance = uint32_t(*distance_um / 1000u);
    direction = direction_ & 3u;
  } else if ((speed >> 8) == (kSpeedError >> 8)) {
    distance = 0xFE000000u;
    direction = 2;
  }
  send_speed_frame(pgn, speed, distance, uint8_t(byte7_rest | direction));
}

void Tractor::speed_tick() {
  after(kSpeedPeriod, [this] { speed_tick(); });
  if (!claimed()) return;
  const uint16_t v = speed_now();
  const sim::Nanos t = sim::now();
  // Wheel-based byte 7: direction bits 0-1, key switch 2-3, start/stop 4-5 (not available), operator
  // direction reversed 6-7 (not available).
  if (!stopped_.count(kPgnWheelSpeed)) {
    send_speed(kPgnWheelSpeed, wheel_profile_ ? wheel_profile_(t) : v, &wheel_distance_um_,
               uint8_t((key_switch_ & 3u) << 2 | 0xF0u));
    ++speed_frames_;
  }
  // Ground-based byte 7: direction bits 0-1, the rest reserved (all ones).
  if (!stopped_.count(kPgnGroundSpeed))
    send_speed(kPgnGroundSpeed, ground_profile_ ? ground_profile_(t) : v, &ground_distance_um_, 0xFCu);
  if (!stopped_.count(kPgnRearPto)) {
    // Output shaft speed and set point (0.125 rpm); byte 4: bits 6-7 engagement, 4-5 mode, 2-3 economy
    // mode, 0-1 engagement request status (the last three not available).
    send_frame(kPgnRearPto, kGlobal,
               {uint8_t(pto_speed_), uint8_t(pto_speed_ >> 8), uint8_t(pto_speed_), uint8_t(pto_speed_ >> 8),
                uint8_t((pto_engaged_ & 3u) << 6 | 0x3Fu), 0xFF, 0xFF, 0xFF},
               3);
  }
  if (!stopped_.count(kPgnRearHitch)) {
    // Position 0.4 % per bit; byte 1 bits 6-7 in-work indication (1: in work), 3-5 limit status (0).
    send_frame(kPgnRearHitch, kGlobal, {hitch_, uint8_t(0x40u | 0x07u), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 3);
  }
}

std::array<uint8_t, 8> Tractor::time_date() const {
  // Seconds 0.25 s per bit; day 0.25 day per bit (day 1 = 1..4); year offset 1985; local offsets
  // offset -125.
  return {uint8_t(date_.second * 4u),
          date_.minute,
          date_.hour,
          date_.month,
          uint8_t(date_.day * 4u - 3u),
          uint8_t(date_.year - 1985u),
          uint8_t(date_.local_minute_offset + 125),
          uint8_t(date_.local_hour_offset + 125)};
}

void Tractor::time_tick() {
  after(kTimePeriod, [this] { time_tick(); });
  if (!claimed() || stopped_.count(kPgnTimeDate)) return;
  const std::array<uint8_t, 8> d = time_date();
  answer(kPgnTimeDate, std::vector<uint8_t>(d.begin(), d.end()));
  send_frame(kPgnTimeDate, kGlobal, std::vector<uint8_t>(d.begin(), d.end()), 6);
  if (++date_.second == 60) {
    date_.second = 0;
    if (++date_.minute == 60) date_.minute = 0;
  }
}

void Tractor::message(const IsoMessage&) {} // requests are answered by the ISOBUS peer

} // namespace test
