// The simulated sprayer on contacts that the board's slave processor serves:
// a sprayer image booted with the slave processor model, whose connector
// table takes four contacts of connector B, and the plant wired by a
// machine whose functions sit on them. Read through the master's real
// drivers over the link: the tank's 4-20 mA level sensor (a converter input
// of the slave), its not-empty switch (an input pin of the slave), the
// pump's PWM (a PWM channel of the slave, which the plant reads as the
// pump's speed) and the boom-height sensor's echo (an echo channel of the
// slave, its trigger on the master).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CL_DistControl.h"
#include "CL_Hard.h"
#include "image_boot.h"
#include "UI_Hooks_standin.h"
#include "UI_Diag.h"
#include "adc.h"
#include "board/slave_cpu_testctl.h"
#include "connector.h"
#include "digital_io.h"
#include "distance_control.h"
#include "plant_block.h"
#include "plant_boom.h"
#include "plant_host.h"
#include "pwm.h"
#include "spi_comm_master.h"
#include "support/task_runner.h"
#include "plant_view.h"

namespace {

constexpr uint32_t kSlave = 1u << 16; // processor field of a slave channel code
// The machine's channels and what the slave's table gives their contacts.
constexpr uint8_t kLevelInput = 3, kLevelConverter = 13;          // the tank's level sensor
constexpr uint8_t kSwitchInput = 4, kSwitchPin = 0x47;            // its not-empty switch
constexpr uint8_t kPumpOutput = 3, kPumpPwm = 4, kPumpPin = 0x28; // the pump's PWM (timer 1)
constexpr uint8_t kTriggerOutput = 40;                            // the height sensor's trigger (the master's)
constexpr uint8_t kEchoInput = 8, kEchoChannel = 12, kEchoPin = 0x46;

uint8_t input_contact(uint8_t ch) { return HW_InputChannelTable[ch].Pin; }
uint8_t output_contact(uint8_t ch) { return HW_OutputChannelTable[ch].Pin; }

std::vector<uint8_t> slave_table() {
  std::vector<uint8_t> t(1260, 0xFF);
  const auto set = [&](unsigned contact, unsigned fn, uint16_t v) {
    t[2 * (contact * e_connector_func_size + fn)] = uint8_t(v);
    t[2 * (contact * e_connector_func_size + fn) + 1] = uint8_t(v >> 8);
  };
  set(input_contact(kLevelInput), e_connector_func_ai, kLevelConverter);
  set(input_contact(kSwitchInput), e_connector_func_di, kSwitchPin);
  set(output_contact(kPumpOutput), e_connector_func_ls_pwm, kPumpPwm);
  set(input_contact(kEchoInput), e_connector_func_di, kEchoPin);
  set(input_contact(kEchoInput), e_connector_func_freq, kEchoChannel);
  return t;
}

void row(_diag& m, unsigned i, uint16_t fct, uint16_t port, uint16_t inv1 = 0, uint16_t inv2 = 0) {
  m.FctTable[i] = FunctionConfig{};
  m.FctTable[i].FctId = fct;
  m.FctTable[i].PortDef1 = port;
  m.FctTable[i].InvId1 = inv1;
  m.FctTable[i].InvId2 = inv2;
}

// Driver calls run in a firmware task (the process task's cycle).
void in_task(const std::function<void()>& fn) {
  ASSERT_TRUE(test::run_in_task(UI_StandinCyclicCall, fn, 2 * sim::kSecond));
}

sim::Stop run_ms(uint64_t ms) { return sim::run_until(sim::now() + ms * sim::kMilli); }

} // namespace

TEST(SlavePlant, ThePlantsSensorsAndThePumpOnSlaveContactsWorkThroughTheLink) {
  test::boot_image(test::fresh_nv_dir("slave_plant"), 0, [] {
    board::slave_set_connector_table(slave_table());
    std::vector<uint8_t> map(56, 0xFF);
    map[kPumpPwm] = kPumpPin;
    board::slave_set_pwm_map(map);
  });
  sim::run_until(sim::now() + 10 * sim::kSecond, [] { return sign_for_application == 1u; });
  ASSERT_EQ(sign_for_application, 1u) << "the link is configured";

  static _diag machine; // large: not on the stack
  machine = _diag{};
  row(machine, 0, plant::FN_TANK_GAUGE_1, uint16_t(PORT_TYPE_ANA_UNI_IN | PORT_AI_4_20MA | kLevelInput));
  row(machine, 1, plant::FN_MAINTANK_NOT_EMPTY, uint16_t(PORT_TYPE_STATIC_IN | PORT_LOGIC_NEG | kSwitchInput));
  row(machine, 2, plant::FN_SPRAYING_PUMP, uint16_t(PORT_TYPE_PWM_OUT | kPumpOutput));
  row(machine, 3, FUNCTION_DIRECT_FIRST, uint16_t(PORT_TYPE_DC_TRIG_OUT | kTriggerOutput), 26, 540);
  row(machine, 4, FUNCTION_DIRECT_FIRST | FUNCTION_TYPE_INPUT, uint16_t(0x0580u | kEchoInput), 2200, 65);
  machine::PlantBlock block;
  block.pump_on_pwm = true;
  block.tank_volume_l = 3000;
  block.tank_start_l = 1800;
  block.boom_start_height_m = 0.9;
  const plant::Wiring w = plant::wire(machine::plant_view(machine));
  EXPECT_EQ(plant::pin_name(w.tank_level), "slave analog 13");
  EXPECT_EQ(plant::pin_name(w.main_not_empty), "slave E7");
  EXPECT_EQ(plant::pin_name(w.pump), "slave pwm 4");
  std::string error;
  plant::Scenario sc;
  const sim::Nanos t0 = sim::now();
  sc.boom.ground_point(0, 0, 0.0).ground_point(0, t0 + 3 * sim::kSecond, 0.0);
  sc.boom.ground_point(0, t0 + 3500 * sim::kMilli, 0.4); // the ground rises under the boom
  ASSERT_TRUE(plant::attach(machine::plant_view(machine), block, sc, {}, &error)) << error;
  ASSERT_EQ(run_ms(100), sim::Stop::TimeReached);

  // The level sensor: 4 mA + 16 mA x 1800 / 3000 l, the slave's value in uA.
  uint32_t level = 0;
  in_task([&] { ASSERT_EQ(get_adc_s(kSlave | kLevelConverter, &level), 0); });
  EXPECT_NEAR(double(level), 4000.0 + 16000.0 * plant::model().state().tank_l / 3000.0, 2.0);
  // The switch closes while the tank holds liquid (a high pin: negative logic).
  int32_t r = -9;
  in_task([&] { r = init_dio_direct(kSlave | kSwitchPin, 0, 0); });
  ASSERT_EQ(r, 0);
  ASSERT_EQ(run_ms(10), sim::Stop::TimeReached);
  EXPECT_EQ(get_dio(kSlave | kSwitchPin), 1);

  // The pump at 30 % of its timer's 1000 steps, then 75 %.
  in_task([&] {
    ASSERT_EQ(init_timer(kSlave | kPumpPwm, 200, 1000), 0);
    ASSERT_EQ(init_pwm_channel(kSlave | kPumpPwm, 0, 300), 0);
  });
  ASSERT_EQ(run_ms(200), sim::Stop::TimeReached);
  EXPECT_NEAR(plant::model().state().pump_share, 0.3, 0.001) << "the plant turns the pump by the slave's PWM";
  in_task([&] { ASSERT_EQ(set_pwm(kSlave | kPumpPwm, 750), 0); });
  ASSERT_EQ(run_ms(100), sim::Stop::TimeReached);
  EXPECT_NEAR(plant::model().state().pump_share, 0.75, 0.001);

  // The height sensor: the master's trigger, the slave's echo.
  int32_t slot = -99;
  in_task([&] {
    slot = init_distance_control(HW_OutputChannelTable[kTriggerOutput].Conn, output_contact(kTriggerOutput),
                                 HW_InputChannelTable[kEchoInput].Conn, input_contact(kEchoInput), 26, 540, 5);
  });
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(dc_sensor[0].echo_channel, kSlave | kEchoChannel) << "the echo is the slave's";
  in_task([] { ASSERT_EQ(set_distance_control(0, 1), 0); });
  // The last value read before 2.9 s (the ground level) and before 4 s
  // (0.4 m up since 3.5 s).
  ASSERT_LT(sim::now(), t0 + 2500 * sim::kMilli);
  for (sim::Nanos until : {2900 * sim::kMilli, 4000 * sim::kMilli}) {
    int32_t last = -5;
    while (sim::now() < t0 + until) {
      in_task([&] {
        const int32_t v = get_distance_control(0);
        if (v != -5) last = v;
      });
    }
    EXPECT_NEAR(last, plant::boom_model()->state().height_m[0] * 1000.0, 2.0) << "the boom's height over the ground";
  }
  plant::detach();
  sim::power_off();
}
