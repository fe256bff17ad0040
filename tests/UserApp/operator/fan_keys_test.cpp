// The fan keys of the working soft key mask 605 in the booted sprayer with
// a fan (PWM output) and its increase/decrease functions: a short press of
// the up key switches the fan on with a start ramp, the level edit steps by
// 1, then pauses for two holds, then grows, and stays within 5..100, and
// the preset key steps through the presets.
#include <gtest/gtest.h>

#include <cstring>

#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "Units.h"
#include "UI_VTEvent.h"
#include "booted_sprayer.h"
#include "cmx_mem.h"

namespace {

const char kFanMachine[] = "\nfunction 0x00A FAN_INCR port1=out:1\n"
                           "function 0x00B FAN_DECR port1=out:2\n"
                           "function 0x108 FAN port1=pwm:5\n";

class FanKeys : public booted::BootedSprayer {};

// Soft key `key` of mask 605 with `event`, as the terminal's message reaches
// the operator interface.
void press(uint8_t key, uint8_t event) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return;
  memset(b->data, 0, CL_MSG_SIZE);
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  _Iso_key_message& k = b->app_msg.msg.Iso_key_message;
  k.mask_Object_ID = 605;
  k.Object_ID = 6050;
  k.key_code = key;
  k.event = event;
  (void)UI_ProcessSoftkeyEvent(b->data);
}

TEST_F(FanKeys, UpSwitchesTheFanOnAndTheLevelEditStepsWithinItsLimits) {
  boot(nullptr, {}, kFanMachine);
  uint8_t mode_on{}, levels[5]{};
  uint16_t ramp{};
  in_task([&] {
    uint8_t key = 0, event = 0;
    FanControl_Mode = 0x01; // preset 1, fan off
    actual_wind_tunnel_power = 50;
    FanControl_StartRamp = 0;
    FanControl_StartRamp_PerCent_Step = 100;
    inc_count = dec_count = 0;
    key = 48;
    event = KEY_BEGIN;
    press(key, event);
    event = KEY_RELEASED;
    press(key, event); // a short press
    mode_on = FanControl_Mode;
    ramp = FanControl_StartRamp;
    FanControl_StartRamp = 0;
    FanControl_Mode = uint8_t(FanControl_Mode | 0x20); // level edit
    event = KEY_BEGIN;
    press(key, event);
    levels[0] = actual_wind_tunnel_power;
    event = KEY_HOLD;
    press(key, event);
    press(key, event);
    levels[1] = actual_wind_tunnel_power;
    press(key, event);
    levels[2] = actual_wind_tunnel_power;
    actual_wind_tunnel_power = 100;
    event = KEY_BEGIN;
    press(key, event);
    levels[3] = actual_wind_tunnel_power;
    actual_wind_tunnel_power = 5;
    key = 47;
    press(key, event);
    levels[4] = actual_wind_tunnel_power;
    FanControl_Mode = 255;
  });
  EXPECT_EQ(mode_on, 0x11) << "preset 1, fan on";
  EXPECT_EQ(ramp, 100) << "a start ramp runs";
  EXPECT_EQ(levels[0], 51) << "the press changes by 1";
  EXPECT_EQ(levels[1], 51) << "the second and third step change nothing";
  EXPECT_EQ(levels[2], 52) << "the fourth step changes by 1";
  EXPECT_EQ(levels[3], 100);
  EXPECT_EQ(levels[4], 5);
}

TEST_F(FanKeys, ThePresetKeyStepsThroughThePresets) {
  boot(
      [](_diag& d) {
        d.FanControl_Preset1_Level = 40;
        d.FanControl_Preset2_Level = 70;
        d.FanControl_Options = 0x01; // automatic preset available
      },
      {}, kFanMachine);
  uint8_t presets[3]{}, levels[3]{};
  in_task([&] {
    uint8_t key = 0, event = 0;
    FanControl_Mode = 0x01;
    key = 45;
    for (int i = 0; i < 3; ++i) {
      event = KEY_BEGIN;
      press(key, event);
      presets[i] = FanControl_Mode & 0x0F;
      levels[i] = actual_wind_tunnel_power;
      event = KEY_RELEASED;
      press(key, event);
    }
    FanControl_Mode = 255;
  });
  EXPECT_EQ(presets[0], 2);
  EXPECT_EQ(levels[0], 70);
  EXPECT_EQ(presets[1], 3);
  EXPECT_EQ(presets[2], 1);
  EXPECT_EQ(levels[2], 40);
  EXPECT_EQ(diag.FanControl_CurrentPreset, 1);
}

} // namespace
