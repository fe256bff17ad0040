// The hardware task's schedule on the pin, timer and converter models: the
// local inputs are sampled every HW_RefreshMs (a function's refresh rate
// multiplies it), the values reach the getters, the first tick comes
// 500 ms after the task's start and the 10 ms counter wraps at 60000; the
// supply failure is stepped down every 50 ms.
#include "board/board_io_testctl.h" // before the firmware headers (their POW_ macros)
#include "hard_fixture.h"

using namespace hard_test;
using namespace seed;

namespace {

class HardTask : public HardBoard {
protected:
  void SetUp() override { install(); }
};

TEST_F(HardTask, StaticInputIsSampledEveryRefreshPeriod) {
  // The pin changes every 7 ms; the state changes only when the task samples.
  std::vector<uint64_t> changes;
  uint8_t last = HW_GetStaticState(I_STATIC);
  int level = 0;
  for (int ms = 0; ms < 600; ++ms) {
    if (ms % 7 == 0) mcu::gpio_drive(0, 7, level ^= 1);
    run_ms(1);
    const uint8_t s = HW_GetStaticState(I_STATIC);
    if (s != last) changes.push_back(now());
    last = s;
  }
  ASSERT_GE(changes.size(), 5u);
  for (size_t i = 1; i < changes.size(); ++i) {
    const uint64_t off_grid = (changes[i] - changes[0] + 1u) % 50u; // the reader may see a sample 1 ms late
    EXPECT_LE(off_grid, 2u) << "every change falls on the 50 ms grid: " << changes[i] - changes[0];
  }
}

TEST_F(HardTask, FrequencyAndAnalogInputsReachTheGetters) {
  board::set_pin_frequency(1, 0, 100.0); // C1 (PB0)
  board::set_adc_input_mv(2, 4, 3300);   // B16 (ADC3 channel 4)
  run_ms(700);
  EXPECT_NEAR(HW_GetFrequency(I_FREQUENCY), 100.0f, 0.5f);
  EXPECT_NEAR(HW_GetAnalogValue(I_ANALOG), 3300, 5);
  EXPECT_NEAR(float(HW_InpChannel[9].Data.Digital.dwTime), 100.0f, 1.0f) << "period in 1/10 ms";
  // Refresh rate 4: the count grows in steps every 200 ms.
  std::vector<uint64_t> steps;
  uint32_t last = HW_GetCountingPulses(I_FREQUENCY);
  for (int ms = 0; ms < 1000; ++ms) {
    run_ms(1);
    const uint32_t n = HW_GetCountingPulses(I_FREQUENCY);
    if (n != last) steps.push_back(now());
    last = n;
  }
  ASSERT_GE(steps.size(), 4u);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_NEAR(double(steps[i] - steps[i - 1]), 200.0, 1.0);
  in_task([] { EXPECT_EQ(HW_ResetCounter(I_FREQUENCY), 1u); });
  EXPECT_EQ(HW_GetCountingPulses(I_FREQUENCY), 0u);
  EXPECT_EQ(HW_ResetCounter(I_STATIC), 0u) << "not a counting input";
  board::stop_pin_signal(1, 0);
}

// A local input whose pin's driver gives no value: one seeded input moved
// to input channel 1, a contact of the slave processor, whose channels this
// board never measures (no link runs to a slave). It is not available and
// reads 0; the inputs on the master's own pins stay available, at 0 Hz and
// 0 mV too; a tester's injected value is a value.
struct SlaveSideInput {
  const char* name;
  uint16_t id, index, port;
};
const SlaveSideInput kSlaveSideInputs[] = {
    {"frequency", I_FREQUENCY, X_FREQUENCY, PORT_TYPE_FREQ_IN | 1},
    {"static", I_STATIC, X_STATIC, PORT_TYPE_STATIC_IN | 1},
    {"analog", I_ANALOG, X_ANALOG, PORT_TYPE_ANA_UNI_IN | PORT_AI_0_10V | 1},
};

class HardTaskSlaveSide : public HardBoard, public ::testing::WithParamInterface<SlaveSideInput> {
protected:
  void SetUp() override {
    FunctionConfig* t = fresh();
    t[GetParam().index].PortDef1 = GetParam().port;
    install(t);
  }
};

TEST_P(HardTaskSlaveSide, AnInputWhoseDriverGivesNoValueIsNotAvailable) {
  const SlaveSideInput& c = GetParam();
  ASSERT_EQ(HW_InputPinCode(1, e_connector_func_di) >> 16, 1u) << "channel 1 is the slave's";
  ASSERT_NE(HW_IsInputFunctionConfigured(num(c.id), uint16_t(c.port & PORT_TYPE)), FCT_TABLE_NOT_FOUND);
  run_ms(700); // every input sampled (the frequency input every 200 ms)
  EXPECT_EQ(HW_IsInputAvailable(num(c.id)), 0u);
  EXPECT_EQ(HW_GetStaticState(num(c.id)), 0u);
  EXPECT_EQ(HW_GetFrequency(num(c.id)), 0.0f);
  EXPECT_EQ(HW_GetCountingPulses(num(c.id)), 0u);
  EXPECT_EQ(HW_GetAnalogValue(num(c.id)), 0);
  for (uint16_t other : {I_STATIC, I_FREQUENCY, I_ANALOG}) {
    if (other == c.id) continue;
    EXPECT_EQ(HW_IsInputAvailable(num(other)), 1u) << std::hex << other << ": on the master's pin";
  }
  // The tester's value: 1, 100.0 Hz, 2500 mV.
  const uint32_t injected = c.id == I_STATIC ? 1u : c.id == I_FREQUENCY ? 0x42C80000u : 2500u;
  in_task([&] { HW_InjectInputFunction(num(c.id), injected); });
  EXPECT_EQ(HW_IsInputAvailable(num(c.id)), 1u) << "the tester's value";
  EXPECT_EQ(HW_GetStaticState(num(c.id)) + HW_GetFrequency(num(c.id)) + float(HW_GetAnalogValue(num(c.id))),
            c.id == I_STATIC      ? 1.0f
            : c.id == I_FREQUENCY ? 100.0f
                                  : 2500.0f);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HardTaskSlaveSide, ::testing::ValuesIn(kSlaveSideInputs),
                         [](const ::testing::TestParamInfo<SlaveSideInput>& i) { return std::string(i.param.name); });

TEST_F(HardTask, FirstTickAfter500msAndTheCounterWrapsAt60000) {
  EXPECT_EQ(counter_before_first_tick_, 0u);
  EXPECT_GT(HW_Counter, 0u);
  HW_Counter = 59997;
  run_ms(30);
  EXPECT_LE(HW_Counter, 1u);
  run_ms(50);
  EXPECT_GE(HW_Counter, 5u);
  EXPECT_LE(HW_Counter, 6u);
  EXPECT_EQ(UI_HwHooks.cyclic_actions > 0u, true) << "the application's 50 ms hook";
}

// The board's supply failure, set (its rails' faults suppressed meanwhile),
// is stepped down by the task's 50 ms step: reset once nobody sets it
// again, and the rails are judged again.
TEST_F(HardTask, TheSupplyFailureIsSteppedDownEvery50ms) {
  in_task([] { Fault_SetFault(&Fault__Supply_PowerFail, 0, 0); });
  ASSERT_EQ(Fault__Supply_PowerFail.pValue->Status, SETFAULT);
  in_task([] { EXPECT_EQ(Fault_SetFault(&Fault__Supply_12VE1OutOfRange, 0, 0) & GROUPFATHERSET, GROUPFATHERSET); });
  run_ms(60);
  EXPECT_EQ(Fault__Supply_PowerFail.pValue->Status, RESETFAULT);
  in_task([] { EXPECT_EQ(Fault_SetFault(&Fault__Supply_12VE1OutOfRange, 0, 0) & GROUPFATHERSET, 0u); });
}

} // namespace
