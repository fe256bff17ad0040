// The slave processor's pins and channels through the link, in a whole
// sprayer image with the slave processor model on the board's SPI2 pins:
// an output the slave owns drives its pin, an input the slave reads reaches
// the master's drivers, and so do its frequency and analog inputs.
#include <gtest/gtest.h>

#include <vector>

#include "UI_Hooks_standin.h"
#include "CL_Bridge.h"
#include "adc.h"
#include "interrupts.h"
#include "stm32f427.h"
#include "board/half_bridge_testctl.h"
#include "board_devices.h"
#include "distance_control.h"
#include "halfbridge.h"
#include "can_driver.h"
#include "mcu/pwr_testctl.h"
#include "parameter_block.h"
#include "slave_io.h"
#include "peers/can_peer.h"
#include "connector.h"
#include "spi_comm_master.h"
#include "board/slave_cpu_testctl.h"
#include "board/ultrasonic_testctl.h"
#include "digital_io.h"
#include "freq.h"
#include "image_boot.h"
#include "local_io_deps.h"
#include "pwm.h"
#include "spi_comm_master.h"
#include "support/task_runner.h"

namespace slave_io_test {

constexpr uint32_t kSlave = 1u << 16; // processor field of a slave channel code
constexpr uint8_t kValvePin = 0x23, kSwitchPin = 0x45, kSensorChannel = 9;
constexpr uint8_t kUniContact = 3, kUniChannel = 11, kUniValue = 5, kUniSupply = 6; // a 4-20 mA input
constexpr uint8_t kHsContact = 7, kHsPin = 0x27, kHsSense = 7;                      // a high-side switch
constexpr uint8_t kBridgeContact = 4, kBridgeIn = 0x30, kBridgeInhibit = 0x31;      // an integrated half-bridge chip
constexpr uint8_t kEchoContact = 8, kEchoPin = 0x46, kEchoChannel = 12;             // an ultrasonic echo input

// The slave's connector table: a high-side switch on contact 0 (pin C3), a
// digital input on contact 1 (pin E5), a frequency input on contact 2.
std::vector<uint8_t> table() {
  std::vector<uint8_t> t(1260, 0xFF);
  const auto set = [&](unsigned contact, unsigned fn, uint16_t v) {
    t[2 * (contact * 15 + fn)] = uint8_t(v);
    t[2 * (contact * 15 + fn) + 1] = uint8_t(v >> 8);
  };
  set(0, 4, kValvePin);
  set(1, 0, kSwitchPin);
  set(2, 1, kSensorChannel);
  set(kUniContact, 14, kUniChannel);
  set(kUniContact, 3, kUniValue);
  set(kUniContact, 9, kUniSupply);
  set(kHsContact, 4, kHsPin);
  set(kHsContact, 7, kHsSense);
  set(kBridgeContact, e_connector_func_bridge_in, kBridgeIn);
  set(kBridgeContact, e_connector_func_bridge_inh, kBridgeInhibit);
  set(kEchoContact, e_connector_func_di, kEchoPin);
  set(kEchoContact, e_connector_func_freq, kEchoChannel);
  return t;
}

class SlaveIo : public ::testing::Test {
protected:
  void TearDown() override { sim::power_off(); }
  static sim::Stop run_ms(uint64_t ms) { return sim::run_until(sim::now() + ms * sim::kMilli); }
  static void boot(const char* name) {
    test::boot_image(test::fresh_nv_dir(name), 0, [] { board::slave_set_connector_table(table()); });
    // (the first start stores the slave's connector table in serial flash)
    sim::run_until(sim::now() + 10 * sim::kSecond, [] { return sign_for_application == 1u; });
    ASSERT_EQ(sign_for_application, 1u) << "the link is configured";
    ASSERT_EQ(run_ms(50), sim::Stop::TimeReached);
  }
  // Driver calls run in a firmware task (the process task's cycle).
  static void in_task(const std::function<void()>& fn) {
    ASSERT_TRUE(test::run_in_task(UI_StandinCyclicCall, fn, 2 * sim::kSecond));
  }
};

TEST_F(SlaveIo, AnOutputOfTheSlaveDrivesItsPinAndItsInputsReachTheMaster) {
  ASSERT_NO_FATAL_FAILURE(boot("pins"));
  int32_t r[3] = {};
  in_task([&] {
    r[0] = init_dio_direct(kSlave | kValvePin, 1, 0);
    r[1] = init_dio_direct(kSlave | kSwitchPin, 0, 0);
    r[2] = set_do_direct(kSlave | kValvePin, 1);
  });
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 0);
  ASSERT_EQ(run_ms(10), sim::Stop::TimeReached);
  EXPECT_EQ(board::slave_pin_level(2, 3), 1) << "the slave drives the valve";
  EXPECT_EQ(get_dio(kSlave | kValvePin), 1) << "the latch as the slave reports it";

  in_task([&] { r[0] = set_do_direct(kSlave | kValvePin, 0); });
  ASSERT_EQ(run_ms(10), sim::Stop::TimeReached);
  EXPECT_EQ(board::slave_pin_level(2, 3), 0);

  for (bool level : {true, false}) {
    board::slave_set_input(4, 5, level);
    ASSERT_EQ(run_ms(5), sim::Stop::TimeReached);
    EXPECT_EQ(get_dio(kSlave | kSwitchPin), level ? 1 : 0);
  }

  // Pins the slave does not run as outputs, or that the master never set up.
  in_task([&] {
    r[0] = set_do_direct(kSlave | kSwitchPin, 1);
    r[1] = set_do_direct(kSlave | 0x24, 1);
    r[2] = init_dio_direct(kSlave | 0xA0, 1, 0);
  });
  EXPECT_EQ(r[0], -1) << "an input pin";
  EXPECT_EQ(r[1], -1) << "not configured by the master";
  EXPECT_EQ(r[2], -1) << "port 10 does not exist";
  EXPECT_EQ(get_dio(kSlave | 0x24), -1);

  // A silent slave: its outputs drop after its link time-out.
  in_task([&] { r[0] = set_do_direct(kSlave | kValvePin, 1); });
  ASSERT_EQ(run_ms(10), sim::Stop::TimeReached);
  ASSERT_EQ(board::slave_pin_level(2, 3), 1);
  board::slave_set_silent(true);
  ASSERT_EQ(run_ms(100), sim::Stop::TimeReached);
  EXPECT_EQ(board::slave_pin_level(2, 3), 0) << "safe state";
}

TEST_F(SlaveIo, FrequencyAndAnalogInputsOfTheSlaveReachTheMastersDrivers) {
  ASSERT_NO_FATAL_FAILURE(boot("inputs"));
  EXPECT_EQ(get_freq(kSlave | 10), -1) << "a channel the slave does not measure";
  int32_t r = -9;
  in_task([&] { r = init_freq_channel(kSlave | kSensorChannel, 1000, 2000, 1); });
  ASSERT_EQ(r, 0);
  board::slave_set_frequency(kSensorChannel, 250.0);
  ASSERT_EQ(run_ms(50), sim::Stop::TimeReached);
  sim::Nanos from = 0, to = 0;
  in_task([&] {
    r = get_impulses(kSlave | kSensorChannel, 1);
    from = sim::now();
  });
  ASSERT_EQ(run_ms(1000), sim::Stop::TimeReached);
  EXPECT_EQ(get_freq(kSlave | kSensorChannel), 250000) << "mHz";
  int32_t n = 0;
  in_task([&] {
    n = get_impulses(kSlave | kSensorChannel, 0);
    to = sim::now();
  });
  EXPECT_NEAR(n, 250.0 * double(to - from) / 1e9, 3) << "impulses since the reset";

  board::slave_set_analog(5, 1234);
  ASSERT_EQ(run_ms(5), sim::Stop::TimeReached);
  EXPECT_EQ(get_ad_slave(0, 5), 1234);
  board::slave_set_analog(5, 0xFFFF);
  ASSERT_EQ(run_ms(5), sim::Stop::TimeReached);
  EXPECT_EQ(get_ad_slave(0, 5), -1) << "invalid";

  // The multiplexed inputs: input i at position p is image channel
  // 32 + 32 i + 4 p; input 6 at position 4 (208) and input 7 also by the
  // current-sense selector.
  board::slave_set_mux_analog(2, 3, 777);
  board::slave_set_mux_analog(6, 4, 1001, 2);
  board::slave_set_mux_analog(7, 1, 1002, 3);
  ASSERT_EQ(run_ms(40), sim::Stop::TimeReached); // every position and selector once
  EXPECT_EQ(get_ad_slave(0, 32 + 2 * 32 + 3 * 4), 777);
  EXPECT_EQ(get_ad_slave(0, 32 + 208 + 2), 1001);
  EXPECT_EQ(get_ad_slave(0, 32 + 208), -1) << "selector 0 of that input has no value";
  EXPECT_EQ(get_ad_slave(0, 32 + 7 * 32 + 4 + 3), 1002);

  // The current-sense entries of input 7 at position 4 (image 240 and 241,
  // selectors 0 and 1) above their limit of 6000 read as an over-current
  // (-16); selector 2 there (242) is no current sense and reads its value.
  struct Sense {
    unsigned selector;
    uint16_t raw;
    int32_t reads;
  };
  const Sense cases[] = {{0, 6000, 6000}, {0, 6001, -16},  {1, 6000, 6000},
                         {1, 6001, -16},  {2, 6001, 6001}, {2, 9000, 9000}};
  for (const Sense& c : cases) {
    board::slave_set_mux_analog(7, 4, c.raw, c.selector);
    ASSERT_EQ(run_ms(40), sim::Stop::TimeReached);
    EXPECT_EQ(get_ad_slave(0, 32 + 7 * 32 + 4 * 4 + c.selector), c.reads) << c.selector << " " << c.raw;
  }
}

// PWM on a channel the slave does not run: only value 0 is accepted.
TEST_F(SlaveIo, PwmOfAChannelTheSlaveDoesNotRun) {
  ASSERT_NO_FATAL_FAILURE(boot("pwm"));
  int32_t r[3] = {};
  in_task([&] {
    r[0] = set_pwm_slave(kSlave | 3, 0);
    r[1] = set_pwm_slave(kSlave | 3, 5);
    r[2] = init_pwm_slave(kSlave | 3, 0, 100);
  });
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], -1);
  EXPECT_EQ(r[2], -1) << "no pin in the slave's PWM map";
}

// A 4-20 mA input on a slave contact that draws too much current from its
// supply is switched to its protective configuration; a high-side switch
// whose current stays too high for 300 ms is reported.
TEST_F(SlaveIo, OverCurrentsOfTheSlavesInputsAndSwitchesAreCaught) {
  ASSERT_NO_FATAL_FAILURE(boot("overcurrent"));
  int32_t r = -9;
  in_task([&] { r = config_module_contact(1, kUniContact, e_input_config_4_20); });
  ASSERT_EQ(r, 0);
  board::slave_set_analog(kUniValue, 26000);
  board::slave_set_analog(kUniSupply, 4000); // the supply side is shorted: no decision yet
  ASSERT_EQ(run_ms(500), sim::Stop::TimeReached);
  EXPECT_EQ(test::board_error(256 + 64 + kUniContact), 0u);
  EXPECT_EQ(get_config_module_contact(1, kUniContact), e_input_config_4_20);

  board::slave_set_analog(kUniSupply, 5000);
  ASSERT_EQ(run_ms(500), sim::Stop::TimeReached);
  EXPECT_EQ(test::board_error(256 + 64 + kUniContact), 1u << 24 | kUniContact << 16 | 0x15u);
  EXPECT_EQ(get_config_module_contact(1, kUniContact), e_input_config_protect);
  EXPECT_EQ(target_io_init_data.uni_transfer[kUniChannel], e_input_config_protect) << "sent to the slave";
  EXPECT_EQ(get_ad_slave(0, kUniValue), -1) << "its value is taken off";
  ASSERT_EQ(run_ms(500), sim::Stop::TimeReached);
  EXPECT_NE(test::board_error(256 + 64 + kUniContact), 0u) << "stays reported";

  in_task([&] {
    r = init_dio_direct(kSlave | kHsPin, 1, 0);
    r |= set_do_direct(kSlave | kHsPin, 1);
  });
  ASSERT_EQ(r, 0);
  board::slave_set_analog(kHsSense, 9000);
  ASSERT_EQ(run_ms(150), sim::Stop::TimeReached);
  EXPECT_EQ(test::board_error(495), 0u) << "not yet 300 ms";
  ASSERT_EQ(run_ms(400), sim::Stop::TimeReached);
  EXPECT_EQ(test::board_error(495), kHsContact);
  board::slave_set_analog(kHsSense, 100);
  ASSERT_EQ(run_ms(300), sim::Stop::TimeReached);
  EXPECT_EQ(test::board_error(495), 0u);
}

} // namespace slave_io_test

namespace slave_io_test {

// The slave's CAN channel is the system's CAN channel 2: frames the master
// sends leave the slave on bus 2, frames a node on bus 2 sends reach the
// master's receive ring, both through the link's message slots.
TEST_F(SlaveIo, TheSlavesCanChannelCarriesFramesBothWays) {
  ASSERT_NO_FATAL_FAILURE(boot("can"));
  test::CanPeer peer(2, 250);
  int32_t r[3] = {-9, -9, -9};
  in_task([&] {
    r[0] = init_can_slave(1, 3);
    r[1] = init_can(2, 3); // 250 kbit/s
    r[2] = init_can(2, 3); // set up again: listed once
  });
  EXPECT_EQ(r[0], -10) << "only system channel 2 lies on the slave";
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(can_on_slave(), 1u);
  ASSERT_EQ(run_ms(20), sim::Stop::TimeReached);
  EXPECT_EQ(board::slave_stats().can_kbit, 250u);

  // Master to bus: ten frames, more than the four slots of one data frame.
  in_task([&] {
    for (uint8_t i = 0; i < 10; ++i) {
      CANMsg m{};
      m.id = 0x18FF0000u | i;
      m.b29 = 1;
      m.len = 8;
      for (uint8_t b = 0; b < 8; ++b) m.data[b] = uint8_t(i + b);
      send_can(2, &m);
    }
  });
  ASSERT_EQ(run_ms(50), sim::Stop::TimeReached);
  ASSERT_EQ(peer.received.size(), 10u);
  for (uint8_t i = 0; i < 10; ++i) {
    EXPECT_EQ(peer.received[i].frame.id, 0x18FF0000u | i) << "in order";
    EXPECT_TRUE(peer.received[i].frame.ext);
    EXPECT_EQ(peer.received[i].frame.data[7], uint8_t(i + 7));
  }

  // Bus to master: each frame reaches the bridge task, which takes every
  // frame of channel 2 (its last one is kept in BRIDGE_ReceiveCANFrame).
  peer.send(test::CanPeer::std_frame(0x123, {1, 2, 3}));
  ASSERT_EQ(run_ms(10), sim::Stop::TimeReached);
  EXPECT_EQ(BRIDGE_ReceiveCANFrame.id, 0x123u);
  EXPECT_EQ(BRIDGE_ReceiveCANFrame.b29, 0u);
  EXPECT_EQ(BRIDGE_ReceiveCANFrame.len, 3u);
  EXPECT_EQ(BRIDGE_ReceiveCANFrame.data[2], 3u);
  peer.send(test::CanPeer::ext(0x1CEBFF80u, {9, 8, 7, 6, 5, 4, 3, 2}));
  ASSERT_EQ(run_ms(10), sim::Stop::TimeReached);
  EXPECT_EQ(BRIDGE_ReceiveCANFrame.id, 0x1CEBFF80u);
  EXPECT_EQ(BRIDGE_ReceiveCANFrame.b29, 1u);
  EXPECT_EQ(BRIDGE_ReceiveCANFrame.data[7], 2u);
  EXPECT_EQ(receive_msg_can_available(2), 0);
  EXPECT_EQ(board::slave_stats().can_lost, 0u);
  EXPECT_EQ(board::slave_stats().can_received, 2u);
}

// An integrated half-bridge chip whose input and inhibit lines the slave
// drives (contact 4 of connector 1): forward, reverse through the chip's
// dead time, and asleep; the valve moves with it and the bridge reads back.
TEST_F(SlaveIo, AnIntegratedHalfBridgeOnTheSlavesLinesDrivesItsValveBothWays) {
  ASSERT_NO_FATAL_FAILURE(boot("integrated"));
  board::attach_integrated_half_bridge(kBridgeIn >> 4, kBridgeIn & 0xF, kBridgeInhibit >> 4, kBridgeInhibit & 0xF);
  int32_t r[2] = {-9, -9};
  in_task([&] {
    r[0] = init_halfbridge(1, kBridgeContact, 0, 0);
    r[1] = set_halfbridge(1, kBridgeContact, 1);
  });
  ASSERT_EQ(r[0], 0);
  ASSERT_EQ(r[1], 0);
  ASSERT_EQ(run_ms(500), sim::Stop::TimeReached);
  board::HalfBridgeState s = board::integrated_half_bridge_state();
  EXPECT_EQ(s.edges.back().hs, 1.0);
  EXPECT_EQ(s.edges.back().ls, 0.0);
  const double opened = s.valve;
  EXPECT_GT(opened, 0.15) << "up to 500 ms of a 2 s travel";
  EXPECT_LE(opened, 0.25);
  EXPECT_EQ(get_halfbridge(1, kBridgeContact), 1);

  in_task([&] { r[0] = set_halfbridge(1, kBridgeContact, -1); });
  ASSERT_EQ(r[0], 0);
  ASSERT_EQ(run_ms(250), sim::Stop::TimeReached);
  s = board::integrated_half_bridge_state();
  ASSERT_GE(s.edges.size(), 3u);
  const board::HalfBridgeEdge& off = s.edges[s.edges.size() - 2];
  EXPECT_EQ(off.hs + off.ls, 0.0) << "both sides off in between";
  EXPECT_EQ(s.edges.back().at - off.at, sim::kMicro) << "the chip's own dead time";
  EXPECT_EQ(s.edges.back().ls, 1.0);
  EXPECT_LT(s.valve, opened - 0.05) << "closing";
  EXPECT_EQ(get_halfbridge(1, kBridgeContact), -1);
  EXPECT_EQ(s.shoot_through, 0u);

  in_task([&] { r[0] = set_halfbridge(1, kBridgeContact, 0); });
  ASSERT_EQ(r[0], 0);
  ASSERT_EQ(run_ms(100), sim::Stop::TimeReached);
  s = board::integrated_half_bridge_state();
  EXPECT_EQ(s.edges.back().hs + s.edges.back().ls, 0.0) << "the inhibit line puts the chip to sleep";
  const double held = s.valve;
  ASSERT_EQ(run_ms(100), sim::Stop::TimeReached);
  EXPECT_EQ(board::integrated_half_bridge_state().valve, held);
  EXPECT_EQ(get_halfbridge(1, kBridgeContact), 0);
}

// An ultrasonic sensor whose echo input is a slave contact, through the
// real driver: the trigger on the master's contact 2 (PB9), the echo on the
// slave's contact 8 (its pin E6, frequency channel 12), a transducer of the
// board on both. The slave asks for each burst, times the copy and the
// reflection on its pin and reports the echo time; the boom height follows
// the transducer's distance as on the master's own echo inputs, a target out
// of reach gives -3, and a stopped sensor keeps its last value.
TEST_F(SlaveIo, AnEchoOnASlaveContactMeasuresLikeOneOnTheMaster) {
  ASSERT_NO_FATAL_FAILURE(boot("echo"));
  board::UltrasonicSensor u{1, 9, kEchoPin >> 4, kEchoPin & 0xFu};
  u.echo_on_slave = true;
  const unsigned t = board::attach_ultrasonic(u, 0.85);
  int32_t slot = -99;
  in_task([&] { slot = init_distance_control(1, 2, 1, kEchoContact, 26, 540, 5); });
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(dc_sensor[0].echo_channel, kSlave | kEchoChannel) << "the echo is the slave's";
  in_task([] { EXPECT_EQ(get_distance_control(0), -6) << "stopped"; });
  in_task([] { ASSERT_EQ(set_distance_control(0, 1), 0); });
  // The results read every 5 ms over `ms`: the last one that is not "no new value".
  auto last_result = [](unsigned ms) {
    int32_t last = -5;
    in_task([&] {
      for (unsigned k = 0; k < ms; k += 5) {
        const int32_t v = get_distance_control(0);
        if (v != -5) last = v;
        K_Task_Wait(5);
      }
    });
    return last;
  };
  for (double d : {0.85, 0.4, 1.6}) {
    board::set_ultrasonic_distance(t, d);
    (void)last_result(100);
    EXPECT_NEAR(last_result(200), d * 1000.0, 2.0) << d;
  }
  EXPECT_GT(board::ultrasonic_bursts(t), 20u) << "the slave asked for a burst each cycle";
  EXPECT_EQ(spi_tx_buffer.master_data_t.dc_event[0] & DC_EV_START, 0) << "the start was withdrawn once reported back";
  board::set_ultrasonic_distance(t, 6.0); // beyond the 26 ms cycle
  (void)last_result(100);
  EXPECT_EQ(last_result(200), -3) << "no reflection in the cycle";

  board::set_ultrasonic_distance(t, 0.7);
  (void)last_result(200);
  in_task([] { ASSERT_EQ(set_distance_control(0, 0), 0); });
  ASSERT_EQ(run_ms(50), sim::Stop::TimeReached);
  const uint64_t bursts = board::ultrasonic_bursts(t);
  board::set_ultrasonic_distance(t, 1.2);
  ASSERT_EQ(run_ms(200), sim::Stop::TimeReached);
  EXPECT_EQ(board::ultrasonic_bursts(t), bursts) << "no burst asked for while stopped";
  in_task([] { EXPECT_EQ(get_distance_control(0), -6) << "stopped"; });
}

// Calibration entries of slave channels, and the supply detector's
// interrupt, which reports its code and leaves the board running.
TEST_F(SlaveIo, SlaveCalibrationEntriesAndTheSupplyDetectorsInterrupt) {
  ASSERT_NO_FATAL_FAILURE(boot("conv-pvd"));
  struct Case {
    uint32_t code;
    int32_t index;
  } const cases[] = {{kSlave | 0, 0},    {kSlave | 15, 15},           {kSlave | 16, 6},    {kSlave | 287, 277},
                     {kSlave | 288, -1}, {5, -1} /* a master code */, {(2u << 16) | 3, -1}};
  for (const Case& c : cases) EXPECT_EQ(get_ad_conv_pos(c.code), c.index) << std::hex << c.code;
  ad_converter_field_u.calibra_field_1[6] = {4096, -12};
  calib_data_t pair{};
  EXPECT_EQ(get_ad_conv_data(kSlave | 16, &pair), 6);
  EXPECT_EQ(pair.m_koef, 4096u);
  EXPECT_EQ(pair.b_koef, -12);

  // The clock set-up's interrupt reset leaves the detector's line off (the
  // self-test reads the detector instead); with the line on, its interrupt
  // has an entry and does not take the crash path.
  EXPECT_EQ(test::board_error(496), 0u);
  constexpr uint32_t kPvdInterrupt = 1;
  ASSERT_EQ(init_interrupt(kPvdInterrupt, 1, 1, 1), 0);
  mcu::pwr_supply_below_threshold(true);
  ASSERT_EQ(run_ms(20), sim::Stop::TimeReached);
  EXPECT_EQ(test::board_error(496), 255u);
  EXPECT_EQ(lib_ready, START) << "the interrupt has its entry: the board runs on";
  EXPECT_EQ(board::slave_stats().data_frames > 0, true);
}

} // namespace slave_io_test
