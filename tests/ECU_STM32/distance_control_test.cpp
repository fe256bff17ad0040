// Ultrasonic distance driver on the register models with transducers of the
// board model on its pins: the boom height follows the transducer's
// distance, the measurement's failure results, two sensors sharing one
// trigger, the slot table's limits and the conversion to millimetres.
#include <gtest/gtest.h>

#include <cstdlib>

#include "board/ultrasonic_testctl.h"
#include "distance_control.h"
#include "mcu/gpio_model.h"
#include "pwm.h"
#include "spi_comm_master.h"
#include "support/task_runner.h"

namespace {

// Connector 1: trigger contacts 2 (TIM4 CH4 on PB9) and 1 (TIM4 CH3 on PB8);
// echo contacts 29 (TIM3 CH1 on PA6) and 16 (TIM5 CH1 on PA0).
constexpr board::UltrasonicSensor kSensorA{1, 9, 0, 6};
constexpr board::UltrasonicSensor kSensorB{1, 9, 0, 0};

struct Ultrasonic : ::testing::Test {
  test::TaskRunner runner{[] { dc_reset_state(); }};

  int32_t setup(uint8_t trig_contact, uint8_t echo_contact, uint8_t mode = 5) {
    int32_t slot = -99;
    runner.in_task([&] { slot = init_distance_control(1, trig_contact, 1, echo_contact, 26, 540, mode); });
    return slot;
  }
  void start(uint8_t slot) {
    runner.in_task([&] { ASSERT_EQ(set_distance_control(slot, 1), 0); });
  }
  // The results read every 5 ms over `ms`: the last one that is not "no new value".
  int32_t last_result(uint8_t slot, unsigned ms) {
    int32_t last = -5;
    runner.in_task(
        [&] {
          for (unsigned t = 0; t < ms; t += 5) {
            const int32_t v = get_distance_control(slot);
            if (v != -5) last = v;
            K_Task_Wait(5);
          }
        },
        ms + 100);
    return last;
  }
};

TEST_F(Ultrasonic, BoomHeightFollowsTheTransducersDistance) {
  const unsigned s = board::attach_ultrasonic(kSensorA, 0.8);
  ASSERT_EQ(setup(2, 29), 0);
  start(0);
  for (double d : {0.8, 0.35, 1.25, 2.5}) {
    board::set_ultrasonic_distance(s, d);
    const int32_t mm = last_result(0, 300);
    // 171 mm per ms of echo time against 171 mm/ms of the transducer's air:
    // what is left is the timer's tick and the integer millimetre.
    EXPECT_NEAR(mm, d * 1000.0, 2.0) << d;
  }
  EXPECT_GT(board::ultrasonic_bursts(s), 30u);
}

TEST_F(Ultrasonic, FailedMeasurementsGiveTheirResults) {
  struct Case {
    const char* what;
    double copy_us;
    double distance_m;
    int32_t expected;
  };
  const Case cases[] = {
      {"copy longer than the send-pulse limit", 2500, 1.0, -2},
      {"copy not longer than half the limit", 1000, 1.0, -2},
      {"no reflection within the cycle", 1500, -1.0, -3},
      {"copy of 1500 us accepted", 1500, 1.0, 1000},
  };
  for (const Case& c : cases) {
    board::UltrasonicSensor cfg = kSensorA;
    cfg.copy_us = c.copy_us;
    board::attach_ultrasonic(cfg, c.distance_m);
    runner.in_task([] { dc_reset_state(); });
    ASSERT_EQ(setup(2, 29), 0) << c.what;
    start(0);
    const int32_t v = last_result(0, 300);
    if (c.expected > 0)
      EXPECT_NEAR(v, c.expected, 2) << c.what;
    else
      EXPECT_EQ(v, c.expected) << c.what;
    runner.in_task([] { de_init_distance_control(0); });
  }
}

TEST_F(Ultrasonic, TwoSensorsOnOneTriggerMeasureTogether) {
  const unsigned a = board::attach_ultrasonic(kSensorA, 0.6);
  const unsigned b = board::attach_ultrasonic(kSensorB, 1.4);
  ASSERT_EQ(setup(2, 29), 0);
  ASSERT_EQ(setup(2, 16), 1);
  start(0);
  (void)last_result(0, 200);
  const uint64_t alone = board::ultrasonic_bursts(a);
  EXPECT_GT(alone, 3u) << "a measuring sensor triggers alone while its partner is stopped";
  start(1);
  int32_t va = -5, vb = -5;
  runner.in_task(
      [&] {
        for (unsigned t = 0; t < 400; t += 5) {
          const int32_t x = get_distance_control(0), y = get_distance_control(1);
          if (x != -5) va = x;
          if (y != -5) vb = y;
          K_Task_Wait(5);
        }
      },
      600);
  EXPECT_NEAR(va, 600, 2);
  EXPECT_NEAR(vb, 1400, 2);
  // Both hear every burst, and one burst per 26 ms cycle serves both.
  EXPECT_EQ(board::ultrasonic_bursts(a), board::ultrasonic_bursts(b));
  EXPECT_NEAR(double(board::ultrasonic_bursts(a) - alone), 400.0 / 26.0, 2.0);
}

TEST_F(Ultrasonic, SlotTableAndServiceLimits) {
  runner.in_task([] {
    EXPECT_EQ(init_distance_control(1, 2, 1, 29, 0, 540, 5), -10);
    EXPECT_EQ(init_distance_control(1, 2, 1, 29, 26, 0, 5), -10);
    EXPECT_EQ(init_distance_control(1, 2, 1, 29, 26, 540, 3), -1) << "unknown echo mode";
    EXPECT_EQ(init_distance_control(1, 4, 1, 29, 26, 540, 5), -1) << "no low-side PWM on the trigger contact";
    EXPECT_EQ(get_distance_control(0), -1);
    for (int32_t s = 0; s < 4; ++s) EXPECT_EQ(init_distance_control(1, 2, 1, 29, 26, 540, 5), s);
    EXPECT_EQ(init_distance_control(1, 2, 1, 29, 26, 540, 5), -1) << "a full table is a failure";
    EXPECT_EQ(get_distance_control(2), -6) << "stopped";
    EXPECT_EQ(set_distance_control(2, 2), -1);
    EXPECT_EQ(set_distance_control(5, 1), -1);
    uint8_t rec[16] = {};
    EXPECT_EQ(read_distance_control_config(1, rec), 0);
    EXPECT_EQ(rec[0], 0x0F); // trigger channel TIM4 CH4
    EXPECT_EQ(rec[4], 207);  // 540 us of a 26 ms period in 1/10000
    EXPECT_EQ(rec[8], 0x08); // echo channel TIM3 CH1
    EXPECT_EQ(read_distance_control_config(4, rec), -1);
    EXPECT_EQ(rec[0], 0);
    EXPECT_EQ(set_distance_control_transistor(1, 5), 1) << "unchanged";
    EXPECT_EQ(set_distance_control_transistor(1, 6), 0);
    EXPECT_EQ(de_init_distance_control(1), 0);
    EXPECT_EQ(get_distance_control(1), -1);
    EXPECT_EQ(init_distance_control(1, 2, 1, 29, 26, 540, 5), 1) << "a freed slot is taken again";
  });
}

TEST_F(Ultrasonic, EchoTimeConvertsToMillimetres) {
  ASSERT_EQ(setup(2, 29), 0);
  struct Case {
    int32_t echo_tenth_us, mm;
  };
  const Case cases[] = {{58800, 1005}, {9999, -2}, {10000, 171}, {12558383, 214748}, {20000000, 342000}};
  for (const Case& c : cases) {
    runner.in_task([&] {
      dc_sensor[0].condition = 1;
      dc_sensor[0].new_data = 1;
      uss_var[0].freq_mul = 1.0f;
      uss_data[0].distance = c.echo_tenth_us;
      EXPECT_EQ(get_distance_control(0), c.mm) << c.echo_tenth_us;
      EXPECT_EQ(get_distance_control(0), -5) << "read once";
    });
  }
}

} // namespace

namespace {

// A sensor whose echo input is on the slave: events travel in the link's
// frames. Slot 0 measures with its trigger on TIM4 CH4 and echo channel
// 0x08 of the slave; the slave's data frames are fed as the link receives
// them.
struct SlaveUltrasonic : Ultrasonic {
  spi_slave_data_t frame{};
  void prime() {
    runner.in_task([] {
      ASSERT_EQ(init_timer_disable_float(3, 1000.0f / 26.0f, 10000), 0);
      ASSERT_EQ(init_pwm_channel(0x0F, 0, 0), 0);
      dc_initialized_mask = 1;
      dc_sensor[0].pwm_pulse_channel = 0x0F;
      dc_sensor[0].echo_channel = 0x10008;
      dc_sensor[0].pulse_time = 207;
      ASSERT_EQ(init_dc_echo_slave(0x10008, 26, 5, 2200, 65, 0), 0);
      ASSERT_EQ(init_distance_control(1, 2, 1, 29, 26, 540, 5), 1) << "the table goes on after a slave slot";
    });
  }
  void receive(uint8_t event0, int32_t distance = -1) {
    frame.dc_event_0 = event0;
    frame.dc_sensor_pos = 0;
    frame.dc_distance = distance;
    runner.in_task([this] { call_start_dc_event_function(&frame); });
  }
  static uint8_t sent_event() { return spi_tx_buffer.master_data_t.dc_event[0]; }
  static int32_t trigger() { return get_pwm(0x0F); }
};

TEST_F(SlaveUltrasonic, EventsAreTakenOnceAcknowledgedAndWithdrawn) {
  prime();
  EXPECT_EQ(target_dc_init_data.dc_init[0], 1u << 8);
  EXPECT_EQ(target_dc_init_data.dc_position[8], 0u);
  runner.in_task([] { ASSERT_EQ(set_distance_control(0, 1), 0); });
  EXPECT_EQ(sent_event(), DC_EV_START) << "the start is requested from the slave";
  receive(DC_EV_START | DC_EV_START_PWM);
  EXPECT_EQ(trigger(), 207) << "the slave's start-trigger event bursts";
  EXPECT_EQ(sent_event(), DC_EV_START_PWM) << "start withdrawn once reported back, the event acknowledged";
  runner.in_task([] { set_pwm(0x0F, 0); });
  receive(DC_EV_START_PWM);
  EXPECT_EQ(trigger(), 0) << "an acknowledged event is not taken again";
  receive(0);
  EXPECT_EQ(sent_event(), 0) << "what the slave cleared is forgotten";
  runner.in_task([] { set_pwm(0x0F, 207); });
  receive(DC_EV_STOP_PWM | DC_EV_START_PWM | DC_EV_NEW_DATA, 58800);
  EXPECT_EQ(trigger(), 0) << "the stop wins over a start in the same frame";
  EXPECT_EQ(sent_event(), DC_EV_STOP_PWM | DC_EV_START_PWM | DC_EV_NEW_DATA);
  runner.in_task([] { EXPECT_EQ(get_distance_control(0), 1005) << "the slave's echo time"; });
  runner.in_task([] { dc_event_to_echo(0x10008, DC_EV_TRIGGER_OVERFLOW, 0); });
  receive(DC_EV_TRIGGER_OVERFLOW);
  EXPECT_EQ(sent_event(), DC_EV_TRIGGER_OVERFLOW) << "the overflow request stays";
}

} // namespace
