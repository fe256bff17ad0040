// Injection of values on the hardware-layer board (hard_fixture.h, the
// seeded table): a tester's function states, input-function values and
// pin values, each living while the tester holds access level 5 and sends
// again within 1000 ms. The process task's ageing (50 ms a cycle) is
// driven here by `cycles`. Expected: commands are refused without level 5
// or with a wrong length or CRC; a forced value acts on the pins and the
// readers; when the tester stops or loses level 5 every kind ends and the
// images, inputs and functions return to the application's values.
#include <vector>

#include "CL_Crc.h"
#include "CL_KWPLink.h"
#include "CL_ProcessDeps.h"
#include "hard_fixture.h"

namespace {

using namespace seed;

std::vector<uint8_t> with_crc(std::vector<uint8_t> v) {
  const uint16_t c = CRC16_CalculateChecksum(v.data(), uint16_t(v.size()), 0x1021);
  v.push_back(uint8_t(c));
  v.push_back(uint8_t(c >> 8));
  return v;
}

// Function-state command over `n` functions: requested and locked indexes.
std::vector<uint8_t> states(uint16_t n, std::vector<uint16_t> on, std::vector<uint16_t> locked) {
  const uint16_t e = uint16_t((n + 7) / 8);
  std::vector<uint8_t> v(2 + 2 * e, 0);
  v[0] = uint8_t(n), v[1] = uint8_t(n >> 8);
  for (uint16_t i : on) v[2 + i / 8] |= uint8_t(1u << (i % 8));
  for (uint16_t i : locked) v[2 + e + i / 8] |= uint8_t(1u << (i % 8));
  return with_crc(v);
}

struct Entry {
  uint16_t a; // function identifier, or byte 0 | byte 1 << 8 of a pin entry
  uint32_t value;
};
std::vector<uint8_t> entries(std::vector<Entry> list) {
  std::vector<uint8_t> v;
  for (const Entry& e : list) {
    v.push_back(uint8_t(e.a));
    v.push_back(uint8_t(e.a >> 8));
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(e.value >> (8 * i)));
  }
  return with_crc(v);
}
uint16_t pin_entry(uint8_t selector, uint8_t where) { return uint16_t(selector | where << 8); }

class Injection : public hard_test::HardBoard {
protected:
  void SetUp() override {
    install();
    run_ms(100);
    KWPLink_KWPLevel5IsActive = 1;
  }
  void TearDown() override { KWPLink_KWPLevel5IsActive = 0; }

  uint8_t send(uint8_t (*cmd)(uint16_t, const uint8_t*), const std::vector<uint8_t>& data) {
    uint8_t r = 0xEE;
    in_task([&] {
      r = cmd(uint16_t(data.size()), data.data());
      if (r == 1) HW_SignalOutputUpdateEvent();
    });
    run_ms(20);
    return r;
  }
  // Process cycles: every kind aged by 50 ms.
  void cycles(int n) {
    for (int i = 0; i < n; ++i) {
      in_task([] {
        HW_UpdateFunctionStatesInjectionCounter(50);
        HW_UpdatePinValuesInjectionCounter(50);
        HW_UpdateInputFunctionsInjectionCounter(50);
      });
      run_ms(50);
    }
  }
};

TEST_F(Injection, RefusesWithoutLevelFiveOrWithABadLengthOrCrc) {
  KWPLink_KWPLevel5IsActive = 0;
  EXPECT_EQ(send(HW_EvaluateFunctionStatesInjectionCommand, states(kCount, {X_MOMENTARY}, {X_MOMENTARY})), 0);
  EXPECT_EQ(send(HW_EvaluatePinValuesInjectionCommand, entries({{pin_entry(0x40, 3), 1}})), 0);
  EXPECT_EQ(send(HW_EvaluateInputFunctionsInjectionCommand, entries({{I_STATIC, 1}})), 0);
  EXPECT_EQ(pin(kMomentaryPin), 0);
  KWPLink_KWPLevel5IsActive = 1;

  auto bad_crc = states(kCount, {X_MOMENTARY}, {X_MOMENTARY});
  bad_crc.back() ^= 1;
  auto short_len = states(kCount, {X_MOMENTARY}, {X_MOMENTARY});
  short_len.pop_back();
  auto pins = entries({{pin_entry(0x40, 3), 1}});
  pins.insert(pins.begin(), 0); // length minus 2 no multiple of 6
  EXPECT_EQ(send(HW_EvaluateFunctionStatesInjectionCommand, bad_crc), 0);
  EXPECT_EQ(send(HW_EvaluateFunctionStatesInjectionCommand, short_len), 0);
  EXPECT_EQ(send(HW_EvaluatePinValuesInjectionCommand, pins), 0);
  EXPECT_EQ(HW_InjectFunctions, 0);
  EXPECT_EQ(HW_InjectIOs, 0);
  EXPECT_EQ(pin(kMomentaryPin), 0);
  // 384 functions: 48-byte bitmaps and a length of 100 are accepted.
  EXPECT_EQ(states(384, {}, {}).size(), 100u);
  EXPECT_EQ(send(HW_EvaluateFunctionStatesInjectionCommand, states(384, {}, {})), 1);
}

// A momentary function stays on while the tester repeats it; a toggle
// function it switched returns to the application's state; a set function
// is not switched. At the end (time-out) the tester's functions come back.
TEST_F(Injection, FunctionStatesLiveWhileTheTesterRepeatsAndReturnToTheApplication) {
  const auto cmd = states(kCount, {X_MOMENTARY, X_TOGGLE, X_SET}, {X_MOMENTARY, X_TOGGLE, X_SET});
  ASSERT_EQ(send(HW_EvaluateFunctionStatesInjectionCommand, cmd), 1);
  EXPECT_EQ(HW_InjectFunctions, 1);
  EXPECT_EQ(pin(kMomentaryPin), 1);
  EXPECT_EQ(pin(kTogglePin), 1);
  EXPECT_EQ(pin(kSetPin), 0) << "a set function is not switched by a tester";
  // The application's own action on a held function is dropped.
  key(F_TOGGLE, KEY_BEGIN);
  EXPECT_EQ(pin(kTogglePin), 1);
  for (int i = 0; i < 5; ++i) { // 2.5 s of repeats every 500 ms: past the 1000 ms hold check
    cycles(10);
    ASSERT_EQ(send(HW_EvaluateFunctionStatesInjectionCommand, cmd), 1);
    EXPECT_EQ(pin(kMomentaryPin), 1) << "held by the repeats, " << i;
  }
  cycles(21); // 1050 ms without a command
  EXPECT_EQ(HW_InjectFunctions, 0);
  EXPECT_EQ(HW_FirstInjectFctCommand, 1);
  run_ms(20);
  EXPECT_EQ(pin(kMomentaryPin), 0) << "released at the end";
  EXPECT_EQ(pin(kTogglePin), 0) << "back to the application's state";
  EXPECT_EQ(active(F_TOGGLE), 0);
  // The application has its functions back.
  key(F_TOGGLE, KEY_BEGIN);
  EXPECT_EQ(pin(kTogglePin), 1);
}

TEST_F(Injection, EndsWhenLevelFiveIsLostOrOnTheEndCommand) {
  const auto cmd = states(kCount, {X_MOMENTARY}, {X_MOMENTARY});
  ASSERT_EQ(send(HW_EvaluateFunctionStatesInjectionCommand, cmd), 1);
  ASSERT_EQ(send(HW_EvaluatePinValuesInjectionCommand, entries({{pin_entry(0x40, 32), 1}})), 1);
  ASSERT_EQ(send(HW_EvaluateInputFunctionsInjectionCommand, entries({{I_STATIC, 1}})), 1);
  EXPECT_EQ(pin(kOffDelayPin), 1) << "output channel 32 forced on";
  KWPLink_KWPLevel5IsActive = 0; // the tester's session ended
  cycles(1);
  EXPECT_EQ(HW_InjectFunctions, 0);
  EXPECT_EQ(HW_InjectIOs, 0);
  EXPECT_EQ(HW_InjectInputFcts, 0);
  run_ms(20);
  EXPECT_EQ(pin(kMomentaryPin), 0);
  EXPECT_EQ(pin(kOffDelayPin), 0);
  EXPECT_EQ(HW_GetStaticState(I_STATIC), 0);

  KWPLink_KWPLevel5IsActive = 1;
  ASSERT_EQ(send(HW_EvaluatePinValuesInjectionCommand, entries({{pin_entry(0x40, 32), 1}})), 1);
  EXPECT_EQ(pin(kOffDelayPin), 1);
  in_task([] { HW_DeactivatePinValuesInjection(); });
  run_ms(20);
  EXPECT_EQ(pin(kOffDelayPin), 0) << "the end command gives the pin back at once";
}

// 40 momentary functions asked on by one command: 33 switch at once, the
// rest with the next command (the repeats of the first 33 take no room).
class ManyFunctions : public Injection {
protected:
  void SetUp() override {
    static FunctionConfig table[41] = {};
    for (uint16_t i = 0; i < 40; ++i) table[i] = {uint16_t(0x0040 + i), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    table[40] = {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    install(table, 41);
    run_ms(100);
    KWPLink_KWPLevel5IsActive = 1;
  }
};
TEST_F(ManyFunctions, FunctionsBeyondThirtyThreeEventsSwitchWithTheNextCommand) {
  std::vector<uint16_t> all;
  for (uint16_t i = 0; i < 40; ++i) all.push_back(i);
  const auto count_on = [] {
    int n = 0;
    for (uint16_t i = 0; i < 40; ++i) n += HW_IsConfigurableFunctionActive(i) ? 1 : 0;
    return n;
  };
  ASSERT_EQ(send(HW_EvaluateFunctionStatesInjectionCommand, states(41, all, all)), 1);
  EXPECT_EQ(count_on(), 33);
  ASSERT_EQ(send(HW_EvaluateFunctionStatesInjectionCommand, states(41, all, all)), 1);
  EXPECT_EQ(count_on(), 40);
}

// Input functions: forced values win over the measured ones until the end.
TEST_F(Injection, InputFunctionValuesAreReadUntilTheInjectionEnds) {
  mcu::gpio_drive(0, 7, 0);
  run_ms(100);
  const int32_t analog = HW_GetAnalogValue(I_ANALOG);
  ASSERT_EQ(HW_GetStaticState(I_STATIC), 0);
  float hz = 12.5f;
  uint32_t bits;
  memcpy(&bits, &hz, 4);
  ASSERT_EQ(send(HW_EvaluateInputFunctionsInjectionCommand,
                 entries({{I_STATIC, 1}, {I_ANALOG, 0x12345}, {I_FREQUENCY, bits}, {0x0277, 5}})),
            1);
  EXPECT_EQ(HW_GetStaticState(I_STATIC), 1);
  EXPECT_EQ(HW_GetAnalogValue(I_ANALOG), 0x2345) << "16 bits of a universal analog input";
  EXPECT_FLOAT_EQ(HW_GetFrequency(I_FREQUENCY), 12.5f);
  cycles(19);
  EXPECT_EQ(HW_InjectInputFcts, 1) << "950 ms: still alive";
  cycles(2);
  EXPECT_EQ(HW_InjectInputFcts, 0);
  EXPECT_EQ(HW_GetStaticState(I_STATIC), 0);
  EXPECT_EQ(HW_GetAnalogValue(I_ANALOG), analog);
  EXPECT_FLOAT_EQ(HW_GetFrequency(I_FREQUENCY), 0.0f);
}

// Pin values by channel and by pin, locally and on a partner's images.
TEST_F(Injection, PinValuesReachLocalAndPartnerImages) {
  HW_Platforms.devices[1].device_type = 12;
  const uint32_t ls_static = uint32_t(HW_LS_STATIC_OUT) << 24;
  ASSERT_EQ(send(HW_EvaluatePinValuesInjectionCommand,
                 entries({{pin_entry(0x00, 1 << 6 | 6), ls_static | 1}, // output B6 low side by pin: channel 3
                          {pin_entry(0x80, 1 << 6 | 4), 1},             // input B4 by pin: static input 2
                          {pin_entry(0xC1, 5), 0x77},                   // input channel 5 of instance 1
                          {pin_entry(0x41, 7), 0x8123},                 // output channel 7 of instance 1
                          {pin_entry(0xC1, 63), 1}})),                  // beyond the images: skipped
            1);
  EXPECT_EQ(pin(kMomentaryPin), 1);
  EXPECT_EQ(HW_GetStaticState(I_STATIC), 1);
  EXPECT_TRUE(HW_PartnerInpChannel[1][4].InjectCtrl & HW_INJECTION_ACTIVE);
  EXPECT_EQ(HW_PartnerInpChannel[1][4].InjectData.dValue, 0x77);
  EXPECT_TRUE(HW_PartnerOutChannel[1][6].InjectCtrl & HW_INJECTION_ACTIVE);
  EXPECT_EQ(HW_PartnerOutChannel[1][6].InjectData, 0x8123);
  cycles(21);
  EXPECT_EQ(HW_InjectIOs, 0);
  run_ms(20);
  EXPECT_EQ(pin(kMomentaryPin), 0);
  EXPECT_EQ(HW_GetStaticState(I_STATIC), 0);
  EXPECT_FALSE(HW_PartnerInpChannel[1][4].InjectCtrl & HW_INJECTION_ACTIVE);
  EXPECT_FALSE(HW_PartnerOutChannel[1][6].InjectCtrl & HW_INJECTION_ACTIVE);
}

} // namespace
