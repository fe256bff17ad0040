// The sprayer image booted in this process with the simulated tractor on
// its ISOBUS. The process task defines the tractor messages the sprayer
// reads. Expected: the wheel- and ground-based speeds, the rear PTO and the
// hitch are kept in their containers with the tractor as sender, fresh
// (age under 200 ms) while the tractor sends; one tractor is one speed
// source; a second tractor sending wheel-based speed is a conflict after
// 10 s and no longer once it has been silent for 3 s; a message the tractor
// stops ages; a speed the tractor reports as not available reads "not
// available" after 1.6 s, the last value until then; a failed speed sensor
// is sent as the error indicator (speed, distance, direction).
#include <gtest/gtest.h>

#include "CL_TractorData.h"
#include "CL_Service.h"
#include "Lib_Interface/image_boot.h"
#include "UI_Hooks_standin.h"
#include "peers/can_peer.h"
#include "peers/tractor.h"

namespace {

using sim::kMilli;

// The times below count from the end of the slave link's start-up (about
// 1.1 s after the boot), when the runtime starts.
constexpr sim::Nanos kLinkStart = 1100 * kMilli;
void run_to(sim::Nanos t) { sim::run_until(kLinkStart + t); }

void define_tractor_messages(void) {
  (void)PART78_DefinePGN(0xFE48, PART78_RECEIVE_DATA, 0, 0);
  (void)PART78_DefinePGN(0xFE49, PART78_RECEIVE_DATA, 0, 0);
  (void)PART78_DefinePGN(0xFE43, PART78_RECEIVE_DATA, 0, 0);
  (void)PART78_DefinePGN(0xFE45, PART78_RECEIVE_DATA, 0, 0);
}

const PART78_Data& container(uint32_t pgn) {
  const int8_t i = PART78_SearchContainer(pgn, PART78_RECEIVE_DATA);
  EXPECT_GE(i, 0) << std::hex << pgn;
  return PART78_Container[i < 0 ? PART78_CATCH_ALL : i];
}
uint16_t speed_of(uint32_t pgn) {
  const uint8_t* d = container(pgn).data;
  return uint16_t(d[0] | d[1] << 8);
}

TEST(TractorDataScenario, SpeedsPtoAndHitchFromTheTractorWithTheirAgesAndSources) {
  test::boot_image(test::fresh_nv_dir("tractor_data"));
  UI_StandinCyclicCall = define_tractor_messages;
  test::Tractor tractor(0);
  tractor.set_speed(2500); // 9 km/h
  run_to(1000 * kMilli);
  tractor.start();
  run_to(4000 * kMilli);

  for (uint32_t pgn : {0xFE48u, 0xFE49u, 0xFE43u, 0xFE45u}) {
    SCOPED_TRACE(pgn);
    const PART78_Data& c = container(pgn);
    EXPECT_EQ(c.source, tractor.address());
    EXPECT_EQ(c.bus_id, 0);
    EXPECT_LE(PART78_GetDataAgeByPGN(pgn), 200u);
  }
  EXPECT_EQ(speed_of(0xFE48), 2500);
  EXPECT_EQ(speed_of(0xFE49), 2500);
  const uint8_t* w = container(0xFE48).data;
  const uint32_t distance = uint32_t(w[2] | w[3] << 8 | w[4] << 16 | uint32_t(w[5]) << 24);
  EXPECT_NEAR(double(distance), double(tractor.distance_mm()), 250.0);
  EXPECT_EQ(reinterpret_cast<const WheelSpeed_data*>(w)->machine_direction, 1);
  EXPECT_EQ(reinterpret_cast<const WheelSpeed_data*>(w)->key_switch, 1);
  EXPECT_EQ(container(0xFE43).data[1] << 8 | container(0xFE43).data[0], 540 * 8);
  EXPECT_EQ(PART78_SpeedData.wheel, 1);
  EXPECT_EQ(PART78_SpeedData.ground, 1);
  EXPECT_EQ(PART78_DirectionData.wheel, 1);

  // A second tractor sends wheel-based speed too: a conflict after 10 s.
  test::TractorSetup second_setup;
  second_setup.address = 0xF1;
  second_setup.identity = 0x4321;
  test::Tractor second(0, second_setup);
  second.set_speed(2400);
  for (uint32_t pgn : {test::Tractor::kPgnGroundSpeed, test::Tractor::kPgnRearPto, test::Tractor::kPgnRearHitch})
    second.stop(pgn);
  second.start();
  run_to(5000 * kMilli);
  EXPECT_EQ(PART78_WheelSpeedTracking.sources, 2);
  EXPECT_EQ(PART78_SpeedData.wheel, 1);
  run_to(14000 * kMilli); // its first speed came at about 4.35 s
  EXPECT_EQ(PART78_SpeedData.wheel, 1) << "under 10 s of conflict";
  run_to(14700 * kMilli);
  EXPECT_EQ(PART78_SpeedData.wheel, 2);
  EXPECT_EQ(PART78_SpeedData.ground, 1) << "the second tractor sends no ground-based speed";
  second.stop(test::Tractor::kPgnWheelSpeed);
  run_to(17500 * kMilli);
  EXPECT_EQ(PART78_SpeedData.wheel, 2);
  run_to(19000 * kMilli);
  EXPECT_EQ(PART78_SpeedData.wheel, 1) << "the silent tractor is no longer a source";
  EXPECT_EQ(PART78_WheelSpeedTracking.sources, 1);

  // The tractor stops its PTO message: it ages.
  tractor.stop(test::Tractor::kPgnRearPto);
  run_to(20000 * kMilli);
  EXPECT_NEAR(PART78_GetDataAgeByPGN(0xFE43), 1000.0, 150.0);

  // Ground speed reported as not available: the last value for 1.6 s.
  tractor.stop(test::Tractor::kPgnGroundSpeed);
  for (int i = 0; i < 25; ++i) {
    tractor.send_speed_frame(test::Tractor::kPgnGroundSpeed, 0xFE00, 0xFFFFFFFF, 0xFF);
    run_to(20000 * kMilli + (i + 1) * 100 * kMilli);
    if (i == 12) {
      EXPECT_EQ(speed_of(0xFE49), 2500);
    }
  }
  EXPECT_EQ(speed_of(0xFE49), 0xFFFF);
  EXPECT_EQ(container(0xFE49).data[7] & 3, 3) << "direction not available";
  EXPECT_EQ(speed_of(0xFE48), 2500) << "the wheel-based speed goes on";

  // The wheel-based speed's sensor fails: the tractor sends the error
  // indicator in its speed, its distance and its direction; the sprayer
  // reads "not available" after 1.6 s. Each message carries the distance
  // of its own speed.
  tractor.resume(test::Tractor::kPgnGroundSpeed);
  tractor.set_ground_speed_profile([](sim::Nanos) { return uint16_t(3000); });
  tractor.set_wheel_speed_profile([](sim::Nanos) { return test::Tractor::kSpeedError; });
  run_to(25000 * kMilli); // (the last frames sent at 22.5 s)
  const uint8_t* wheel = container(0xFE48).data;
  EXPECT_EQ(speed_of(0xFE48), 0xFFFF) << "not available";
  EXPECT_EQ(wheel[7] & 3, 3) << "direction not available";
  EXPECT_EQ(speed_of(0xFE49), 3000);
  EXPECT_GT(PART78_DataAge.WheelSpeed, 16) << "no valid wheel-based speed since";
  test::CanPeer listener(0);
  run_to(25300 * kMilli);
  bool error_seen = false;
  for (const test::PeerFrame& f : listener.received)
    if (((f.frame.id >> 8) & 0xFFFFu) == test::Tractor::kPgnWheelSpeed) {
      const uint8_t* d = f.frame.data;
      EXPECT_EQ(d[0] | d[1] << 8, test::Tractor::kSpeedError);
      EXPECT_EQ(uint32_t(d[2] | d[3] << 8 | d[4] << 16 | uint32_t(d[5]) << 24), 0xFE000000u) << "distance: error";
      EXPECT_EQ(d[7] & 3, 2) << "direction: error";
      error_seen = true;
    }
  EXPECT_TRUE(error_seen);
  sim::power_off();
}

} // namespace
