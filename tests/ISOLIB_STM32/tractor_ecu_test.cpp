// The stack's tractor object on the stack fixture: the first tractor ECU
// (function 134) is bound and its messages decoded into the object while
// another node's are not stored; the watch resets what stopped and unbinds
// a tractor without speed messages, after which another one binds; time
// and date are kept whatever the sender; the terminal's language command
// reaches the terminal properties with its unit system.
#include "stack_fixture.h"
#include "tractor_ecu.h"
#include "vt_client.h"

namespace {

using stacktest::make_name;
using stacktest::Name;
using stacktest::StackBoard;

constexpr uint8_t kTractor = 0xF0, kOther = 0xF1, kSecondTractor = 0xF2;

class TractorObject : public StackBoard {
protected:
  TractorObject() {
    peer_claim(kTractor, make_name(0x45, 1, 134, 2, 0, 0));
    peer_claim(kOther, make_name(0x46, 2, 130, 2, 0, 0)); // a task controller
    pump(40);
  }
  void send(uint8_t sa, uint32_t pgn, std::initializer_list<uint8_t> d) {
    peer_->send(test::CanPeer::ext(0x18000000u | pgn << 8 | sa, d));
  }
  Tractor_ecu* tractor() { return static_cast<Tractor_ecu*>(isobus_getTECU(bus_)); }
  uint8_t bound() {
    const Tractor_ecu* t = tractor();
    return t && t->ecu_bus ? t->ecu_bus->source_address : 0;
  }
};

TEST_F(TractorObject, BoundTractorsMessagesStoredOthersNot) {
  ASSERT_NE(tractor(), nullptr);
  // A hitch from a node that is not a tractor binds nothing and is not stored.
  send(kOther, ISOBUS_PGN_REAR_HITCH, {100, 0xC0, 50, 0x34, 0x12, 0xFF, 0xFF, 0xFF});
  pump(20);
  EXPECT_EQ(bound(), 0);
  EXPECT_EQ(tractor()->hitch_rear.position, 255);

  send(kTractor, ISOBUS_PGN_WHEEL_SPEED, {0x10, 0x27, 0x40, 0x42, 0x0F, 0x00, 7, 0x15});
  send(kTractor, ISOBUS_PGN_GROUND_SPEED, {0xE8, 0x03, 1, 2, 3, 4, 0xFF, 0xFD});
  send(kTractor, ISOBUS_PGN_REAR_HITCH, {200, 0x68, 50, 0x34, 0x12, 0xFF, 0xFF, 0xFF});
  send(kTractor, ISOBUS_PGN_REAR_PTO, {0xE0, 0x10, 0x00, 0x11, 0x55, 0x0F, 0xFF, 0xFF});
  send(kTractor, ISOBUS_PGN_TRACTOR_OPERATING_STATE, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD});
  // Facilities: class 2, ground speed, key switch; rear PTO speed; time and
  // date; limit reporting and direction control, both cleared by byte 7 bit 0.
  send(kTractor, ISOBUS_PGN_TRACTOR_FACILITIES, {0xA2, 0x20, 0x80, 0x08, 0x01, 0x00, 0x00, 0x01});
  pump(20);
  ASSERT_EQ(bound(), kTractor);
  const Tractor_ecu& t = *tractor();
  EXPECT_EQ(t.speed_wheel.speed, 10000);
  EXPECT_EQ(t.speed_wheel.distance, 0x000F4240u);
  EXPECT_EQ(t.speed_wheel.machine_direction, 1);
  EXPECT_EQ(t.states_wheel_based, 0x15);
  EXPECT_EQ(Tractor_ecu_get_key_switch_state_a(&t), 1);
  EXPECT_EQ(Tractor_ecu_get_start_stop_state_a(&t), 1);
  EXPECT_EQ(t.time_of_tractor_power_maximum, 7);
  EXPECT_EQ(t.speed_ground.speed, 1000);
  EXPECT_EQ(Tractor_ecu_get_speed(&t), &t.speed_ground) << "ground-based while valid";
  EXPECT_EQ(t.hitch_rear.position, 200);
  EXPECT_EQ(t.hitch_rear.in_work, 1);
  EXPECT_EQ(t.hitch_rear.position_limit_status, 5);
  EXPECT_EQ(t.hitch_rear.lower_link_force, 50);
  EXPECT_EQ(t.hitch_rear.draft, 0x1234);
  EXPECT_EQ(t.hitch_rear.bHitchTimeout, 1);
  EXPECT_EQ(t.pto_rear.speed, 0x10E0);
  EXPECT_EQ(t.pto_rear.speed_set_point, 0x1100);
  EXPECT_EQ(t.pto_rear.state_a, 0x55);
  EXPECT_EQ(t.operating_state, 1);
  EXPECT_EQ(t.facilities.clazz, 2);
  for (uint8_t flag : {27, 21, 37, 39}) EXPECT_EQ(t.facilities.values[flag], 1) << int(flag);
  for (uint8_t flag : {15, 2, 24, 8}) EXPECT_EQ(t.facilities.values[flag], 0) << int(flag);

  // A ground speed not available: the wheel-based one is the speed.
  send(kTractor, ISOBUS_PGN_GROUND_SPEED, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  // A short frame is not read.
  send(kTractor, ISOBUS_PGN_REAR_HITCH, {10, 0x40});
  pump(20);
  EXPECT_EQ(Tractor_ecu_get_speed(&t), &t.speed_wheel);
  EXPECT_EQ(t.hitch_rear.position, 200);
}

TEST_F(TractorObject, WatchResetsWhatStoppedAndUnbindsASilentTractor) {
  send(kTractor, ISOBUS_PGN_GROUND_SPEED, {0xE8, 0x03, 1, 2, 3, 4, 0xFF, 0xFD});
  send(kTractor, ISOBUS_PGN_REAR_HITCH, {200, 0x68, 50, 0x34, 0x12, 0xFF, 0xFF, 0xFF});
  pump(20);
  ASSERT_EQ(bound(), kTractor);
  // Only the wheel-based speed goes on: after a watch period the ground
  // speed and the hitch are reset, the tractor stays bound.
  for (int i = 0; i < 25; ++i) {
    send(kTractor, ISOBUS_PGN_WHEEL_SPEED, {0x10, 0x27, 0, 0, 0, 0, 0, 0x01});
    pump(100);
  }
  const Tractor_ecu& t = *tractor();
  EXPECT_EQ(bound(), kTractor);
  EXPECT_EQ(t.speed_ground.speed, 0xFFFF);
  EXPECT_EQ(t.speed_ground.is_active, 0);
  EXPECT_EQ(t.hitch_rear.position, 255);
  EXPECT_EQ(t.hitch_rear.bHitchTimeout, 0);
  EXPECT_EQ(t.speed_wheel.speed, 10000);
  // Silent: unbound and every value reset within two periods.
  pump(2100);
  EXPECT_EQ(bound(), 0);
  EXPECT_EQ(t.speed_wheel.speed, 0xFFFF);
  EXPECT_EQ(t.states_wheel_based, 255);
  EXPECT_EQ(t.operating_state, 3);
  // Another tractor ECU binds now.
  peer_claim(kSecondTractor, make_name(0x47, 3, 134, 2, 0, 0));
  pump(20);
  send(kSecondTractor, ISOBUS_PGN_WHEEL_SPEED, {0x20, 0x03, 0, 0, 0, 0, 0, 0x01});
  pump(20);
  EXPECT_EQ(bound(), kSecondTractor);
  EXPECT_EQ(t.speed_wheel.speed, 800);
}

TEST_F(TractorObject, TimeAndDateKeptWhateverTheSender) {
  send(kOther, ISOBUS_PGN_TIME_DATE, {40, 30, 12, 6, 4 * 15, 41, 125, 125});
  pump(20);
  EXPECT_EQ(bound(), 0);
  const Date& d = tractor()->date;
  EXPECT_EQ(d.year, 2026);
  EXPECT_EQ(d.month, 6);
  EXPECT_EQ(d.day, 15);
  EXPECT_EQ(d.hour, 12);
  EXPECT_EQ(d.minute, 30);
  EXPECT_EQ(d.second, 10);
}

TEST_F(TractorObject, TerminalsLanguageCommandIntoTheTerminalProperties) {
  in_task([&] {
    nlx_ECU_Bus terminal{}, other{};
    VT_client client{};
    client.ecu_bus = &terminal;
    VT_client* const saved = ISOLIB_EcuVT;
    ISOLIB_EcuVT = &client;
    VT_Data& p = ISO_Application.VT.Properties;
    struct Case {
      uint8_t units;
      uint8_t index;
    };
    for (const Case c : {Case{0x55, 1}, Case{0x56, 2}, Case{0x59, 2}, Case{0x15, 0}, Case{0xAA, 2}, Case{0x00, 0}}) {
      const uint8_t m[8] = {'f', 'r', 0x9F, 2, c.units, 0x3C, 0xFF, 0xFF};
      ECU_observer_language_command(ecu_, &terminal, nullptr, m);
      EXPECT_EQ(p.language_unit_index, c.index) << std::hex << int(c.units);
      EXPECT_EQ(p.language_measure_units_a, c.units);
    }
    EXPECT_EQ(p.GetLanguageCommand, 1);
    EXPECT_EQ(p.language_code, 'f' | 'r' << 8);
    EXPECT_EQ(p.language_decimal_symbol, 2);
    EXPECT_EQ(p.language_time_format, 1);
    EXPECT_EQ(p.language_date_format, 2);
    EXPECT_EQ(p.language_measure_units_b, 0x3C);
    // Another node's command changes nothing.
    const uint8_t de[8] = {'d', 'e', 0x0F, 0, 0x55, 0, 0xFF, 0xFF};
    ECU_observer_language_command(ecu_, &other, nullptr, de);
    EXPECT_EQ(p.language_code, 'f' | 'r' << 8);
    ISOLIB_EcuVT = nullptr;
    ECU_observer_language_command(ecu_, &terminal, nullptr, de);
    EXPECT_EQ(p.language_code, 'f' | 'r' << 8) << "no terminal in use";
    ISOLIB_EcuVT = saved;
  });
}

} // namespace
