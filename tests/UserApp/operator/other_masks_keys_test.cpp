// Soft keys of the soft key masks beyond the working masks, pressed on the
// simulated terminal in the booted sprayer: a page change and a protected
// page refused without the password, the stirring key reaching the
// spraying task, a folding key driving its output on the plant's pin and
// the transport sensors refusing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Inputs.h"
#include "SPR_Nozzles.h"
#include "SPR_Speed.h"
#include "SPR_Startup.h"
#include "SPR_Rinsing.h"
#include "UI_Functions.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "mcu/gpio_model.h"
#include "plant_wiring.h"
#include "plant_view.h"

namespace {

const char kMachine[] = "\nfunction 0x056 BIN_STIRING key=toggle port1=out:33\n"
                        "function 0x035 FLAP_IN_INNER port1=out:4\n";

class OtherMasksKeys : public booted::BootedSprayer {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(machine::parse(booted::sprayer_text() + kMachine, machine_, &error)) << error;
  }
  int pin(uint16_t fn) {
    const plant::Pin p = plant::output_pin(machine::plant_view(machine_), fn);
    EXPECT_TRUE(p.wired()) << fn;
    return mcu::gpio_pin_level(p.port, p.pin);
  }
  static bool alarm(uint8_t n) { return ALARM_GetAlarmRequestState(n) != 0; }
  _diag machine_{};
};

// A machine with its own start page: the welcome page (14003 with its
// keys 673) comes up first, and its back key goes to the work mask at the
// press. A menu key of a protected page (the ISO menu's key to the ISO
// settings, area 3 bit 0) is refused without the password, at the press:
// the alarm says why and the page does not open.
TEST_F(OtherMasksKeys, MenuKeysChangePagesAndProtectedPagesNeedThePassword) {
  boot([](_diag& d) { d.PasswordRestrictedArea[3] = 0x01; }, {}, "function 0x449 WELCOME_MASK_SPECIFIC\n");
  const vtpeer::VtModel& m = vt_->model();
  ASSERT_EQ(m.active_mask(), UI_MASK_MACHINE_PARAMETERS) << vt_->describe();
  ASSERT_EQ(m.active_soft_key_mask(), UI_SKM_WELCOME);
  ASSERT_TRUE(vt_->press_key(routes::detail::key_with_code(*vt_, 4), 1500 * sim::kMilli));
  sim::run_for(900 * sim::kMilli); // still held
  EXPECT_EQ(m.active_mask(), UI_MASK_WORK) << vt_->describe();
  sim::run_for(1000 * sim::kMilli);

  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "iso menu"), "");
  ASSERT_TRUE(vt_->press_key(routes::key(UI_SKM_ISO_MENU, 13), 1500 * sim::kMilli));
  sim::run_for(900 * sim::kMilli); // still held
  EXPECT_TRUE(alarm(UI_ALARM_PASSWORD));
  sim::run_for(1000 * sim::kMilli);
  EXPECT_NE(m.active_mask(), UI_MASK_ISO_SETTINGS) << vt_->describe();
  EXPECT_EQ(DISP_GetDisplayMask(), UI_MASK_ISO_MENU);
}

// The menu keys of pages that show a part of the machine open them only
// while the machine has it (the speed calibration, the boom sections with
// section outputs, the nozzle calibration with selectable nozzles, the
// machine geometry without the stand-alone TELDRIX); without, the key's
// place is blank and a press on it opens nothing. An open page that is
// protected (area 2 bit 7) still asks for the password.
TEST_F(OtherMasksKeys, GatedMenuPagesOpenOnlyWhileTheMachineHasWhatTheyShow) {
  const auto no_access = [](_diag& d) { memset(d.PasswordRestrictedArea, 0, sizeof d.PasswordRestrictedArea); };
  const auto check = [&](const char* menu, uint16_t keys, uint8_t code, uint16_t page, bool open) {
    SCOPED_TRACE(std::to_string(keys) + " key " + std::to_string(code) + (open ? " open" : " closed"));
    ASSERT_EQ(routes::open(*vt_, routes::options_machine(), menu), "");
    ASSERT_TRUE(routes::act(*vt_, routes::press(routes::key(keys, code)))) << vt_->refusals().back();
    sim::run_for(1000 * sim::kMilli);
    acknowledge_alarms(0); // a sensor's alarm of the start that came up over the page
    if (open)
      EXPECT_EQ(vt_->model().active_mask(), page) << vt_->describe();
    else
      EXPECT_NE(vt_->model().active_mask(), page) << vt_->describe();
  };
  {
    SCOPED_TRACE("the checked-in machine");
    boot(no_access);
    check("machine menu", UI_SKM_MENU_MACHINE, 11, UI_MASK_SPEED_CALIBRATION, true);
    check("machine menu", UI_SKM_MENU_MACHINE, 13, UI_MASK_BOOM_SECTIONS, true);
    check("machine menu", UI_SKM_MENU_MACHINE, 14, UI_MASK_NOZZLE_CALIBRATION, false);
    check("settings menu", UI_SKM_MENU_SETTINGS, 17, UI_MASK_GEOMETRY, true);
    TearDown();
  }
  {
    SCOPED_TRACE("selectable nozzles and the stand-alone TELDRIX");
    with_options_machine();
    text_ += "function 0x444 TELDRIX_STAND_ALONE\n";
    boot(no_access);
    acknowledge_alarms();
    check("machine menu", UI_SKM_MENU_MACHINE, 14, UI_MASK_NOZZLE_CALIBRATION, true);
    check("settings menu", UI_SKM_MENU_SETTINGS, 17, UI_MASK_GEOMETRY, false);
    TearDown();
  }
  {
    SCOPED_TRACE("no section outputs, the speed calibration protected");
    text_ = test::without_rows(booted::sprayer_text(), {"0x0CA", "0x0CC", "0x0CE", "0x0D0", "0x0D2", "0x0D4"});
    with_plant_ = produced_board_ = false;
    boot([&](_diag& d) {
      no_access(d);
      d.PasswordRestrictedArea[2] = 0x80;
    });
    check("machine menu", UI_SKM_MENU_MACHINE, 13, UI_MASK_BOOM_SECTIONS, false);
    ASSERT_TRUE(routes::act(*vt_, routes::press(routes::key(UI_SKM_MENU_MACHINE, 11))));
    EXPECT_TRUE(alarm(UI_ALARM_PASSWORD));
    EXPECT_NE(vt_->model().active_mask(), UI_MASK_SPEED_CALIBRATION);
  }
}

// The stirring key on the additional keys (607, from the work keys' "More"
// key) reaches the spraying task.
TEST_F(OtherMasksKeys, TheStirringKeyReachesTheSprayingTask) {
  boot(nullptr, {}, kMachine);
  ASSERT_EQ(stiring_exclusive_session_enabled, 1);
  ASSERT_TRUE(vt_->press_key(UI_SK_KEY(UI_SKM_WORK_MAIN, 8))) << vt_->describe();
  sim::run_for(700 * sim::kMilli);
  ASSERT_EQ(vt_->model().active_soft_key_mask(), UI_SKM_ADDITIONAL_1) << vt_->describe();
  const uint8_t before = stiring_exclusive_state;
  ASSERT_TRUE(vt_->press_key(routes::detail::key_with_code(*vt_, 61))) << vt_->describe();
  sim::run_for(400 * sim::kMilli);
  EXPECT_NE(stiring_exclusive_state, before);
}

// The boom overview's folding keys (630): the inner fold-in key ("In",
// key code 11) pressed, held and released at the terminal drives its
// output on the plant's pin; the transport sensors hold it.
TEST_F(OtherMasksKeys, AFoldingKeyDrivesItsOutputUnlessTheTransportSensorsHoldIt) {
  boot(nullptr, {}, kMachine);
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "boom overview"), "");
  ASSERT_EQ(vt_->model().active_soft_key_mask(), UI_SKM_FOLDING_INNER) << vt_->describe();
  const uint16_t fold_in = UI_SK_KEY(UI_SKM_FOLDING_INNER, 1); // "In", key code 11
  const std::vector<uint16_t> keys = vt_->model().soft_keys();
  const size_t index = size_t(std::find(keys.begin(), keys.end(), fold_in) - keys.begin());
  ASSERT_LT(index, keys.size()) << vt_->describe();
  const auto key = [&](uint8_t activation) {
    ASSERT_TRUE(vt_->soft_key(index, activation)) << int(activation);
    sim::run_for(200 * sim::kMilli);
  };
  // Free: held, the fold-in runs; released, it stops.
  key(1);
  EXPECT_EQ(pin(UI_FLAP_IN_INNER), 1);
  key(2);
  EXPECT_EQ(pin(UI_FLAP_IN_INNER), 1);
  key(0);
  EXPECT_EQ(pin(UI_FLAP_IN_INNER), 0);
  EXPECT_FALSE(alarm(UI_ALARM_TRANSPORT_SENSOR));
  // In transport position (either sensor; no input of the machine reads
  // them, so the test sets them): the press is refused with alarm 78.
  LeftActualtransportSensorValue = 1;
  key(1);
  EXPECT_EQ(pin(UI_FLAP_IN_INNER), 0);
  EXPECT_TRUE(alarm(UI_ALARM_TRANSPORT_SENSOR));
  key(0);
  acknowledge_alarms(0); // its alarm mask acknowledged: the boom overview again
  ASSERT_EQ(vt_->model().active_soft_key_mask(), UI_SKM_FOLDING_INNER) << vt_->describe();
  // Started before the sensor came on: the next hold stops it.
  LeftActualtransportSensorValue = 0;
  key(1);
  ASSERT_EQ(pin(UI_FLAP_IN_INNER), 1);
  RightActualtransportSensorValue = 1;
  key(2);
  EXPECT_EQ(pin(UI_FLAP_IN_INNER), 0);
  RightActualtransportSensorValue = 0;
  key(0);
}

} // namespace
