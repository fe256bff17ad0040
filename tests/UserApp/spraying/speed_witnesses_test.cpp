// The forward speed's witnesses in the booted sprayer: the wheel sensor on
// a frequency pin (30 Hz is 9 km/h at 1200 pulses per 100 m) and the
// tractor's wheel- and ground-based speed messages as the tractor data
// service keeps them, each kept fresh by the test. A table of what they
// read over moments: a witness that contradicts the two others is set
// aside after 2 s and told, its speed not used (at once), and taken back
// once it agrees again for 5 s; a speed step, where their lags set them
// apart, judges nothing; one reading standing while another reads moving
// makes the speed standing at once and, held, stops and is told, a start
// refused while it lasts and the alarm shown again; no two agreeing is
// told; the contradiction's end withdraws the alarm and starts nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CL_Alarm.h"
#include "CL_TractorData.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SpeedCheck.h"
#include "UI_Diag.h"
#include "SPR_Functions.h"
#include "board/board_io_testctl.h"
#include "booted_sprayer.h"

namespace speed_witnesses {

using sim::kMilli;

constexpr unsigned kPort = 1, kPin = 0; // PB0: frequency input 10
constexpr float kHzPerKmh = 30.0f / 9.0f;
constexpr uint16_t kNone = 0xFFFF; // a message the tractor does not send
// The speed read off the wheel sensor's pulses may be a pulse off by where
// its window falls among them (at 30 Hz, about 4 %): far from the
// fifth more of a lying witness.
constexpr float kSpeedSlackKmh = 0.45f;

// What the witnesses read for a while: the wheel sensor (km/h), the
// tractor's wheel- and ground-based speeds (mm/s, kNone: not sent).
struct Reading {
  float sensor_kmh;
  uint16_t wheel_mm_s, ground_mm_s;
  double seconds;
};

// What the sprayer holds at the end of a step.
struct Expected {
  uint8_t aside;   // witnesses set aside (SPEED_WITNESS_BIT)
  uint8_t unknown; // SpeedSource_unknown
  float speed_kmh; // speed_f, within 0.3 km/h (negative: not looked at)
  unsigned alarm;  // an alarm requested (0: none of the three)
};

struct Case {
  const char* name;
  std::vector<std::pair<Reading, Expected>> steps;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr uint8_t kSensor = SPEED_WITNESS_BIT(SPEED_WITNESS_SENSOR),
                  kGround = SPEED_WITNESS_BIT(SPEED_WITNESS_TRACTOR_GROUND);

const Case kCases[] = {
    {"ground_x1_2_then_true", // the tractors ground speed a fifth more, then true again

     {{{9.0f, 2500, 2500, 3.0}, {0, 0, 9.0f, 0}},
      {{9.0f, 2500, 3000, 1.0}, {0, 0, 9.0f, 0}}, // not used at once, not told yet
      {{9.0f, 2500, 3000, 2.5}, {kGround, 0, 9.0f, ALARM_SPEED_SOURCE_ASIDE}},
      {{9.0f, 2500, 2500, 3.0}, {kGround, 0, 9.0f, ALARM_SPEED_SOURCE_ASIDE}}, // judged on
      {{9.0f, 2500, 2500, 4.0}, {0, 0, 9.0f, 0}}}},                            // taken back
    {"sensor_x0_7", // the wheel sensor a third less: the tractor's speed in its place

     {{{9.0f, 2500, 2500, 3.0}, {0, 0, 9.0f, 0}},
      {{6.0f, 2500, 2500, 4.0}, {kSensor, 0, 9.0f, ALARM_SPEED_SOURCE_ASIDE}}}},
    {"speed_step", // a speed step of every witness judges nothing

     {{{9.0f, 2500, 2500, 3.0}, {0, 0, 9.0f, 0}},
      {{18.0f, 2500, 2500, 0.5}, {0, 0, -1.0f, 0}},
      {{18.0f, 5000, 5000, 4.0}, {0, 0, 18.0f, 0}}}},
    {"sensor_broken_then_back", // the wheel sensor broken while the tractor drives, then back

     {{{9.0f, 2500, 2500, 3.0}, {0, 0, 9.0f, 0}},
      {{0.0f, 2500, 2500, 1.5}, {0, 0, 0.0f, 0}}, // standing at once, not told yet
      {{0.0f, 2500, 2500, 3.5}, {0, 1, 0.0f, ALARM_SPEED_STANDSTILL}},
      {{9.0f, 2500, 2500, 2.0}, {0, 0, 9.0f, 0}}}},
    {"tractor_standing", // the tractor standing while the wheel sensor says 9 km/h

     {{{9.0f, 2500, 2500, 3.0}, {0, 0, 9.0f, 0}}, {{9.0f, 0, 0, 4.0}, {0, 1, 0.0f, ALARM_SPEED_STANDSTILL}}}},
    {"two_left_disagree", // two witnesses left that disagree

     {{{9.0f, 2500, kNone, 3.0}, {0, 0, 9.0f, 0}},
      {{9.0f, 2000, kNone, 4.0}, {0, 1, 9.0f, ALARM_SPEED_UNKNOWN}},
      {{9.0f, 2500, kNone, 3.0}, {0, 0, 9.0f, 0}}}},
};

uint8_t* ground_message() { return PART78_GetReference_GroundBasedSpeedAndDistance(); }
uint8_t* wheel_message() { return PART78_GetReference_WheelBasedSpeedAndDistance(); }

// A speed message (forward) with its age 0.
void message(uint8_t* data, uint8_t* age, uint16_t mm_s) {
  memset(data, 0xFF, 8);
  data[0] = uint8_t(mm_s);
  data[1] = uint8_t(mm_s >> 8);
  data[7] = 0xFD;
  *age = 0;
}

class SpeedWitnessesBase : public booted::BootedSprayer {
protected:
  // The checked-in machine's flowmeter input becomes the wheel sensor.
  void boot_with_the_sensor_on_freq10() {
    boot([](_diag& d) {
      for (FunctionConfig& f : d.FctTable)
        if (f.FctId == WHEEL_SPEED) f = FunctionConfig{};
      for (FunctionConfig& f : d.FctTable)
        if (f.FctId == FLOWMETER_1) f.FctId = WHEEL_SPEED;
      d.ForwardSpeedMode = 0; // the wheel sensor
      d.MinWorkingSpeed = 2.0f;
    });
  }
  // The witnesses read `r` for its time, the tractor's messages kept fresh.
  void read(const Reading& r) {
    board::set_pin_frequency(kPort, kPin, r.sensor_kmh * kHzPerKmh);
    for (double t = 0.0; t < r.seconds; t += 0.1) {
      if (r.wheel_mm_s != kNone) message(wheel_message(), &PART78_DataAge.WheelSpeed, r.wheel_mm_s);
      if (r.ground_mm_s != kNone) message(ground_message(), &PART78_DataAge.GroundSpeed, r.ground_mm_s);
      sim::run_for(100 * kMilli);
    }
  }
};

class SpeedWitnesses : public SpeedWitnessesBase, public testing::WithParamInterface<Case> {};
class SpeedUnknown : public SpeedWitnessesBase {};

TEST_P(SpeedWitnesses, AreJudgedAgainstEachOther) {
  boot_with_the_sensor_on_freq10();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(SpeedSource_SensorActivated, 1);
  int step = 0;
  for (const auto& [reading, expected] : GetParam().steps) {
    SCOPED_TRACE(testing::Message() << "step " << step++);
    read(reading);
    uint8_t aside = 0, unknown = 0;
    float speed = 0.0f;
    bool alarms[3] = {};
    in_task([&] {
      aside = SpeedCheck_aside;
      unknown = SpeedSource_unknown;
      speed = speed_f;
      for (unsigned a = 0; a < 3; ++a) alarms[a] = ALARM_GetAlarmRequestState(uint8_t(ALARM_SPEED_SOURCE_ASIDE + a));
    });
    EXPECT_EQ(aside, expected.aside);
    EXPECT_EQ(unknown, expected.unknown);
    if (expected.speed_kmh >= 0.0f) {
      EXPECT_NEAR(speed, expected.speed_kmh, kSpeedSlackKmh);
    }
    for (unsigned a = 0; a < 3; ++a) {
      EXPECT_EQ(alarms[a], ALARM_SPEED_SOURCE_ASIDE + a == expected.alarm) << "alarm " << ALARM_SPEED_SOURCE_ASIDE + a;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, SpeedWitnesses, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// While the speed cannot be known the main key starts nothing and shows
// the alarm again; the witnesses agreeing again start nothing either.
TEST_F(SpeedUnknown, RefusesAStartAndItsEndStartsNothing) {
  boot_with_the_sensor_on_freq10();
  ASSERT_FALSE(HasFatalFailure());
  read({9.0f, 2500, 2500, 3.0});
  read({0.0f, 2500, 2500, 4.0});
  bool shown_again = false;
  uint8_t session = 0xFF;
  in_task([&] {
    ASSERT_EQ(SpeedSource_unknown, 1);
    SessionControl(CTRL_KEY_ON_OFF);
    session = spraying_session;
  });
  EXPECT_EQ(session, SESSION_STOPPED) << "the start refused";
  sim::run_for(600 * kMilli);
  in_task([&] { shown_again = ALARM_GetAlarmRequestState(ALARM_SPEED_STANDSTILL) != 0; });
  EXPECT_TRUE(shown_again) << "the alarm requested again after the refused start";
  read({9.0f, 2500, 2500, 2.0});
  in_task([&] {
    EXPECT_EQ(SpeedSource_unknown, 0);
    EXPECT_EQ(spraying_session, SESSION_STOPPED) << "nothing started by itself";
  });
}

} // namespace speed_witnesses
