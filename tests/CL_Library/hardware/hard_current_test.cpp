// The output current regulation on the real hardware task: the seeded
// current output 8 regulated in a closed loop against a coil model, the
// step's edge cases on a record driven step by step, the saved start duty
// in FRAM and its restore, and the over-current of a NAMUR input.
#include "hard_fixture.h"

#include "CL_Crc.h"
#include "CL_Prom.h"
#include "mcu/tim_model.h"
#include "support/runtime_memories.h"

// The board's load model (board/board_io_testctl.h, whose supply names
// clash with the board's macros in this suite).
namespace board {
void attach_output_load(unsigned out_port, unsigned out_pin, double load_ohm, unsigned sense_port, unsigned sense_pin,
                        double sense_mv_per_ma);
}

namespace hard_test {
namespace {

constexpr double kSupplyMv = 13800.0; // the board's ignition supply

using namespace seed;

class HardCurrent : public HardBoard {
protected:
  // The record of the seeded current output, fed by the test instead of the converter.
  CurrentRegulation& seeded() {
    CurrentRegulation& r = HW_CurrentRegulation[0];
    r.physical_channel = HW_CURRENT_NO_AD;
    return r;
  }
  static void fill(CurrentRegulation& r, uint16_t current) {
    for (uint16_t& s : r.inp_current) s = current;
  }
};

// A coil whose current is 4 A/D units per per mille of duty: from the
// initial target the duty settles where the current is within 20 of it,
// and the pin drives that duty.
TEST_F(HardCurrent, ClosedLoopReachesItsTargetAndDrivesThePin) {
  install();
  ASSERT_EQ(HW_NumOfCurrentRegulation, 1u);
  CurrentRegulation& r = seeded();
  key(F_CURRENT, KEY_BEGIN);
  ASSERT_TRUE(HW_OutChannel[7].Data & 0x8000u);
  for (int ms = 0; ms < 3000; ms += 10) {
    in_task([&] { fill(r, uint16_t(r.pwm_value * 4u)); });
    run_ms(10);
  }
  EXPECT_LT(std::abs(int(r.current) - 1500), 20) << "current " << r.current;
  EXPECT_EQ(r.state, 1u) << "target reached";
  EXPECT_EQ(HW_OutChannel[7].CurrentValue, r.current);
  EXPECT_EQ(get_pwm(kCurrentChannel), int(r.pwm_value)) << "the regulated duty reaches the pin";

  in_task([] { HW_SetCurrentTargetValue(0, 8, 10000); }); // not below 10000: refused
  EXPECT_EQ(r.target_value, 1500u);
  in_task([] { HW_SetCurrentTargetValue(0, 8, 2000); });
  for (int ms = 0; ms < 3000; ms += 10) {
    in_task([&] { fill(r, uint16_t(r.pwm_value * 4u)); });
    run_ms(10);
  }
  EXPECT_LT(std::abs(int(r.current) - 2000), 20);

  key(F_CURRENT, KEY_BEGIN); // off: duty 0
  in_task([&] { fill(r, 0); });
  run_ms(30);
  EXPECT_EQ(r.pwm_value, 0u);
  EXPECT_EQ(get_pwm(kCurrentChannel), 0);
}

// A coil on the current output's pin (B8: PA9, TIM1 CH2), its current
// sensed at the output's converter input (PF9, 1 mV a mA at 13.8 V): the
// regulation reads it every tick and steps the duty. A 6-ohm coil
// (2300 mA at full duty) reaches each target within the regulation's
// tolerance of 20 and is off with the output; a 12-ohm coil (1150 mA at
// most) cannot reach 1500: the duty runs to 1000 and after 10 s the error
// is reported, the output kept running.
class HardCurrentCoil : public HardCurrent, public ::testing::WithParamInterface<double> {};

TEST_P(HardCurrentCoil, IsRegulatedToItsTargetOrReportsIt) {
  const double ohm = GetParam();
  const bool reaches = kSupplyMv / ohm > 1500.0;
  board::attach_output_load(0, 9, ohm, 5, 9, 1.0);
  install();
  const CurrentRegulation& r = HW_CurrentRegulation[0];
  ASSERT_EQ(r.physical_channel & 0xFFFFu, 23u) << "ADC3 channel 7 on PF9";
  key(F_CURRENT, KEY_BEGIN);
  run_ms(reaches ? 3000 : 11000);
  auto coil_ma = [ohm] { return mcu::tim_pin_duty(0, 9) * kSupplyMv / ohm; };
  if (reaches) {
    EXPECT_LT(std::abs(int(r.current) - 1500), 20) << "current " << r.current;
    EXPECT_EQ(r.state, 1u) << "target reached";
    EXPECT_NEAR(coil_ma(), 1500.0, 20.0) << "the coil's current";
    in_task([] { HW_SetCurrentTargetValue(0, 8, 800); });
    run_ms(3000);
    EXPECT_LT(std::abs(int(r.current) - 800), 20) << "current " << r.current;
    EXPECT_NEAR(coil_ma(), 800.0, 20.0);
    EXPECT_EQ(debug().find("current not reached"), std::string::npos);
  } else {
    EXPECT_EQ(r.pwm_value, 1000u);
    EXPECT_NEAR(coil_ma(), kSupplyMv / ohm, 1.0) << "full duty";
    EXPECT_NE(debug().find("Current reg(Fct 6) current not reached: 1150 / 1500"), std::string::npos) << debug();
    EXPECT_TRUE(HW_OutChannel[7].Data & 0x8000u) << "the output keeps running";
  }
  key(F_CURRENT, KEY_BEGIN); // off
  run_ms(30);
  if (reaches) {
    EXPECT_EQ(r.pwm_value, 0u); // a record that never regulated keeps its duty for the next start
  }
  EXPECT_LE(mcu::tim_pin_duty(0, 9), 0.0) << "no current";
}

INSTANTIATE_TEST_SUITE_P(Ohm, HardCurrentCoil, ::testing::Values(6.0, 12.0));

struct StepCase {
  const char* name;
  uint16_t target, current, duty;
  uint8_t mode; // working mode
  uint16_t duty_after;
  uint8_t state_after;
};

TEST_F(HardCurrent, OneStepTable) {
  const StepCase cases[] = {
      {"a target of 0 drives the duty to 0 at once", 0, 300, 500, 0, 0, 0},
      {"a deviation of 19 counts as reached", 1019, 1000, 500, 0, 501, 1},
      {"a deviation of 20 does not", 1020, 1000, 500, 0, 501, 0},
      {"divider 13", 1130, 1000, 500, 0, 510, 0},
      {"divider 8 with working-mode bit 1", 1080, 1000, 500, HW_CURRENT_MODE_FAST_STEP, 510, 0},
      {"a step of 0 becomes -1", 995, 1000, 500, 0, 499, 1},
      {"the duty stays within 1000", 11000, 0, 1000, 0, 1000, 0},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    in_task([&] {
      HW_InitializeCurrentRegulation();
      ASSERT_EQ(HW_CreateCurrentRegulation(0, 8, F_CURRENT, c.target, HW_CURRENT_NO_AD, c.mode), 1u);
      CurrentRegulation& r = HW_CurrentRegulation[0];
      r.working_mode |= HW_CURRENT_MODE_FIRST_PASS;
      r.pwm_value = c.duty;
      fill(r, c.current);
      HW_OutChannel[7].Data = uint16_t(0x8000u | c.duty);
      HW_UpdateCurrentRegulation();
      EXPECT_EQ(r.pwm_value, c.duty_after);
      EXPECT_EQ(HW_OutChannel[7].Data, uint16_t(0x8000u | c.duty_after));
      EXPECT_EQ(r.state, c.state_after);
    });
  }
}

TEST_F(HardCurrent, NinthCurrentPortHasNoRecordAndReadingsAbove12000AreDropped) {
  in_task([] {
    HW_InitializeCurrentRegulation();
    for (uint8_t i = 0; i < 8; ++i) EXPECT_EQ(HW_CreateCurrentRegulation(0, uint8_t(i + 1), 0x0800, 0, 0xFFFF, 0), 1u);
    EXPECT_EQ(HW_CreateCurrentRegulation(0, 9, 0x0800, 0, 0xFFFF, 0), 0u);
    EXPECT_EQ(HW_NumOfCurrentRegulation, 8u);
    CurrentRegulation& r = HW_CurrentRegulation[0];
    r.working_mode |= HW_CURRENT_MODE_FIRST_PASS;
    fill(r, 13000);
    r.inp_current[0] = 900;
    HW_UpdateCurrentRegulation();
    EXPECT_EQ(r.current, 900u) << "only the valid sample counts";
  });
}

// Deviation 51 for exactly 1000 steps: reported once; back within 50: cleared.
TEST_F(HardCurrent, RegulationErrorIsReportedOnceAndCleared) {
  in_task([] {
    HW_InitializeCurrentRegulation();
    (void)HW_CreateCurrentRegulation(0, 8, F_CURRENT, 1051, HW_CURRENT_NO_AD, 0);
    CurrentRegulation& r = HW_CurrentRegulation[0];
    r.working_mode |= HW_CURRENT_MODE_FIRST_PASS;
    HW_OutChannel[7].Data = 0x8000u;
    fill(r, 1000);
    for (int i = 0; i < 999; ++i) {
      r.pwm_value = 0; // held: the coil does not follow
      HW_UpdateCurrentRegulation();
    }
    EXPECT_FALSE(r.working_mode & HW_CURRENT_MODE_ERROR);
    HW_UpdateCurrentRegulation();
    EXPECT_TRUE(r.working_mode & HW_CURRENT_MODE_ERROR);
    for (int i = 0; i < 10; ++i) HW_UpdateCurrentRegulation();
    fill(r, 1001);
    HW_UpdateCurrentRegulation();
    EXPECT_FALSE(r.working_mode & HW_CURRENT_MODE_ERROR);
    EXPECT_EQ(r.err_counter, 0u);
  });
  const std::string log = debug();
  const std::string reported = "Current reg(Fct 6) current not reached: 1000 / 1051";
  ASSERT_NE(log.find(reported), std::string::npos) << log;
  EXPECT_EQ(log.find(reported, log.find(reported) + 1), std::string::npos) << "once";
  EXPECT_NE(log.find("Current reg(Fct 6) no error"), std::string::npos);
}

// Working-mode bit 0: a duty 20 away from the saved one is stored (19 is
// not); the next start restores it and begins the start phase with it.
TEST_F(HardCurrent, StartDutyIsSavedAndRestored) {
  in_task([&] {
    test::start_runtime_memories(1);
    const uint8_t none[4] = {0, 0, 0, 0};
    ASSERT_EQ(PROM_WriteNVData(HW_CURRENT_SAVE_ADDRESS, 4, none), 0);
    HW_InitializeCurrentRegulation();
    (void)HW_CreateCurrentRegulation(0, 8, F_CURRENT, 5000, HW_CURRENT_NO_AD, HW_CURRENT_MODE_SAVE_START);
    CurrentRegulation& r = HW_CurrentRegulation[0];
    r.working_mode |= HW_CURRENT_MODE_FIRST_PASS;
    r.state = 1;
    HW_OutChannel[7].Data = 0x8000u;
    r.pwm_value = 0;
    r.init_pwm = 0;
    r.divider = 0; // the step is the deviation itself
    r.target_value = 1019;
    fill(r, 1000);
    HW_UpdateCurrentRegulation(); // duty 19
    EXPECT_EQ(r.pwm_value, 19u);
    uint8_t rec[4];
    ASSERT_EQ(PROM_ReadNVData(HW_CURRENT_SAVE_ADDRESS, 4, rec), 0);
    EXPECT_EQ(rec[2], 0u) << "19 away: not stored";
    r.target_value = 1001;
    HW_UpdateCurrentRegulation(); // duty 20
    ASSERT_EQ(PROM_ReadNVData(HW_CURRENT_SAVE_ADDRESS, 4, rec), 0);
    EXPECT_EQ(rec[0], CRC8_CalculateChecksum(reinterpret_cast<const uint8_t*>(&r), 4, 0));
    EXPECT_EQ(rec[1], 5u);
    EXPECT_EQ(rec[2] | rec[3] << 8, 20);
    EXPECT_EQ(r.init_pwm, 20u);

    // The next start: restored, the first pass starts with the saved duty.
    HW_InitializeCurrentRegulation();
    (void)HW_CreateCurrentRegulation(0, 8, F_CURRENT, 5000, HW_CURRENT_NO_AD, HW_CURRENT_MODE_SAVE_START);
    HW_RestoreCurrentRegulationData();
    CurrentRegulation& n = HW_CurrentRegulation[0];
    EXPECT_TRUE(n.working_mode & HW_CURRENT_MODE_SAVED_VALID);
    fill(n, 100);
    HW_OutChannel[7].Data = 0x8000u;
    HW_UpdateCurrentRegulation();
    EXPECT_EQ(n.pwm_value, 20u);
    EXPECT_EQ(n.state, 5u) << "start phase: init time 5 + 1, one step done";

    // Another function on the same record number: the CRC does not match.
    HW_InitializeCurrentRegulation();
    (void)HW_CreateCurrentRegulation(0, 8, F_PWM, 5000, HW_CURRENT_NO_AD, HW_CURRENT_MODE_SAVE_START);
    HW_RestoreCurrentRegulationData();
    EXPECT_FALSE(HW_CurrentRegulation[0].working_mode & HW_CURRENT_MODE_SAVED_VALID);
  });
}

TEST_F(HardCurrent, NamurInputOverCurrentIsDetectedAndRearmed) {
  in_task([] {
    const uint8_t pin = HW_InputChannelTable[8].Pin;
    InputChannel& img = HW_InpChannel[7];
    img = InputChannel{};
    img.PortDef = uint16_t(PORT_TYPE_ANA_UNI_IN | PORT_AI_NAMUR | 8);
    HW_DetectOverCurrentChannel(0x00000015u | uint32_t(pin) << 16); // connector 0 counts as B
    EXPECT_EQ(img.error, HW_OVERCURRENT_DETECTED);
    EXPECT_EQ(HW_GetNextOverCurrentDetected(0), 8u);
    EXPECT_EQ(HW_GetNextOverCurrentDetected(0xFFFFu), 8u) << "the first call's 0xFFFF starts at channel 1";
    EXPECT_EQ(HW_GetNextOverCurrentDetected(8), 0xFFFFu);
    HW_ResetLocalOverCurrent(7);
    EXPECT_EQ(img.error, 0u);
    img.PortDef = uint16_t(PORT_TYPE_ANA_UNI_IN | PORT_AI_0_10V | 8); // a voltage input is not marked
    HW_DetectOverCurrentChannel(0x01000015u | uint32_t(pin) << 16);
    EXPECT_EQ(img.error, 0u);
    img = InputChannel{};
  });
}

} // namespace
} // namespace hard_test
