// The sprayer image booted from its reset vector with the seeded function
// table installed by its application at start (stored configuration, so
// the process task initialises the hardware layer once the sections are
// loaded). Expected: the layer claims its pins and channels; a level set
// on an input pin reaches the function within one input refresh period;
// key actions posted from the application's cycle drive the output pins
// and the PWM compare value through the board drivers; a safe-state
// request switches those outputs off.
#include <gtest/gtest.h>

#include "CL_Hard.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "Lib_Interface/image_boot.h"
#include "UI_Hooks_standin.h"
#include "adc.h"
#include "freq.h"
#include "mcu/gpio_model.h"
#include "pwm.h"
#include "support/hard_seed.h"

namespace {

using namespace seed;

int level(Pin p) { return mcu::gpio_pin_level(p.port, p.pin); }

sim::Stop run_until(uint64_t ms_from_now, bool (*cond)()) {
  return sim::run_until(sim::now() + ms_from_now * sim::kMilli, cond);
}

TEST(HardwareImage, ClaimsSamplesDrivesThroughTheDriversAndSwitchesOffInTheSafeState) {
  test::boot_image(test::fresh_nv_dir("hardware"), 0, [] {
    UI_StandinFunctionTable = {fresh(), kCount, nullptr, nullptr};
  });

  ASSERT_EQ(run_until(3000, [] { return HW_GetHardwareInitializationState() == 1u; }), sim::Stop::Condition);
  EXPECT_EQ(HW_GetStorageType(), HW_STORED_CONFIGURATION);
  EXPECT_EQ(HW_InpChannel[1].FunctionId, X_STATIC);
  EXPECT_EQ(HW_OutChannel[2].PortDef, 3u);
  EXPECT_EQ(mcu::gpio_pin_mode(kMomentaryPin.port, kMomentaryPin.pin), unsigned(GPIO_MODE_OUTPUT));
  EXPECT_EQ(get_timer_freq(kPwmChannel), 100);
  ASSERT_EQ(run_until(1000, [] { return HW_Counter > 0u; }), sim::Stop::Condition) << "the task ticks";

  // An input pin: the function follows within one refresh period (50 ms).
  mcu::gpio_drive(0, 7, 1);
  const sim::Nanos driven = sim::now();
  ASSERT_EQ(run_until(200, [] { return HW_GetStaticState(I_STATIC) == 1u; }), sim::Stop::Condition);
  EXPECT_LE(sim::now() - driven, 50 * sim::kMilli);

  // Key actions from the application's cycle.
  UI_StandinCyclicCall = [] {
    HW_SendFunctionAction(num(F_TOGGLE), KEY_BEGIN, 0, 0);
    HW_SendFunctionAction(num(F_PWM), KEY_BEGIN, 0, 0);
  };
  ASSERT_EQ(run_until(300, [] { return level(kTogglePin) == 1; }), sim::Stop::Condition);
  run_until(20, nullptr);
  EXPECT_EQ(get_pwm(kPwmChannel), 250);
  EXPECT_GE(UI_HwHooks.output_updates, 1u);

  // The safe state.
  ISO_Application.Request_OpMode = OP_MODE_SAFE_STATE;
  ASSERT_EQ(run_until(200, [] { return level(kTogglePin) == 0; }), sim::Stop::Condition);
  run_until(20, nullptr); // the rest of that output write
  EXPECT_EQ(ISO_Application.Active_OpMode, OP_MODE_SAFE_STATE);
  EXPECT_EQ(get_pwm(kPwmChannel), 0);
  EXPECT_EQ(HW_IsFunctionActive(num(F_TOGGLE)), 0u);
  EXPECT_EQ(HW_IsFunctionActive(num(F_PWM)), 0u);
  EXPECT_GE(UI_HwHooks.deactivate_asks, 2u) << "the application was asked for each active function";
  sim::power_off();
}

} // namespace
