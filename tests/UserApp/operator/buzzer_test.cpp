// The configurable buzzer in the booted sprayer: an alarm source output
// switching on sounds three beeps of 800 ms separated by 800 ms (the buzzer
// output seen every 100 ms), then the buzzer stays off.
#include <gtest/gtest.h>

#include <string>

#include "CL_Hard.h"
#include "UI_Process.h"
#include "UI_Hardware.h"
#include "booted_sprayer.h"

namespace {

class Buzzer : public booted::BootedSprayer {};

TEST_F(Buzzer, ARisingAlarmSourceSoundsThreeBeeps) {
  boot([](_diag& d) { d.AlarmSourcefunctions[0] = 0x03E; }, // the main valve
       {}, "\nfunction 0x0BB CONFIGURABLE_BUZZER port1=out:4\n");
  ASSERT_NE(ConfigurableBuzzerIdx, 0xFFFF);
  ASSERT_NE(Alarm_Source_Function_Table[0].Function_Idx, 0xFFFF);
  // The source's output turns on: the hardware hook marks the row, the next
  // 200 ms pass of the cyclic operations starts the pattern.
  in_task([] { (void)HW_SendFunctionAction(0x03E, 1, 0, 0); });
  std::string seen;
  for (int i = 0; i < 60; ++i) {
    sim::run_for(100 * sim::kMilli);
    seen += HW_IsOutFunctionActive(0x0BB) ? '1' : '0';
  }
  const size_t first = seen.find('1');
  ASSERT_NE(first, std::string::npos) << seen;
  const std::string beeps = seen.substr(first, 40);
  EXPECT_EQ(beeps, "1111111100000000111111110000000011111111") << seen;
  EXPECT_EQ(seen.find('1', first + 40), std::string::npos) << "silent afterwards: " << seen;
}

} // namespace
