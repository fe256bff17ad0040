// Soft keys of the soft key masks beyond the working masks, pressed on the
// simulated terminal in the booted sprayer: a page change and a protected
// page refused without the password, the stirring key reaching the
// spraying task, a folding key driving its output on the plant's pin and
// the transport sensors refusing it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "SPR_Neighbours.h"
#include "SPR_Nozzles.h"
#include "SPR_Speed.h"
#include "SPR_Startup.h"
#include "SPR_Rinsing.h"
#include "UI_Functions.h"
#include "booted_sprayer.h"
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
  // Soft Key Activation (function 0) of key `code` on soft key mask `mask`.
  void key(uint16_t mask, uint8_t code, uint8_t activation, sim::Nanos after = 200 * sim::kMilli) {
    const uint16_t object = uint16_t(mask * 10u);
    vt_->send_to_working_set(
        {0x00, activation, uint8_t(object), uint8_t(object >> 8), uint8_t(mask), uint8_t(mask >> 8), code, 0xFF});
    sim::run_for(after);
  }
  int pin(uint16_t fn) {
    const plant::Pin p = plant::output_pin(machine::plant_view(machine_), fn);
    EXPECT_TRUE(p.wired()) << fn;
    return mcu::gpio_pin_level(p.port, p.pin);
  }
  static bool alarm(uint8_t n) { return ALARM_GetAlarmRequestState(n) != 0; }
  // Page `mask` requested and waited for on the terminal (the work mask's
  // first display, still running after a key back to it, may take longer).
  void show_page(uint16_t mask) {
    DISP_SetDisplayMask(mask);
    for (int i = 0; i < 60 && vt_->model().active_mask() != mask; ++i) sim::run_for(50 * sim::kMilli);
    ASSERT_EQ(vt_->model().active_mask(), mask);
  }
  _diag machine_{};
};

TEST_F(OtherMasksKeys, MenuKeysChangePagesAndProtectedPagesNeedThePassword) {
  boot([](_diag& d) { d.PasswordRestrictedArea[3] = 0x01; });
  DISP_SetDisplayMask(14003);
  sim::run_for(300 * sim::kMilli);
  // Key 4 of mask 673 goes back to the working mask; the terminal shows it.
  key(673, 4, 1, 500 * sim::kMilli);
  EXPECT_EQ(DISP_GetDisplayMask(), 14001u);
  EXPECT_EQ(vt_->model().active_mask(), 14001u);
  // Key 13 of mask 657 opens a page protected by bit 0 of area 3.
  show_page(14003);
  key(657, 13, 1);
  EXPECT_EQ(DISP_GetDisplayMask(), 14003u);
  EXPECT_TRUE(alarm(UI_ALARM_PASSWORD));
  // A release does not act.
  DISP_SetDisplayMask(14003);
  key(673, 4, 0);
  EXPECT_EQ(DISP_GetDisplayMask(), 14003u);
}

// The menu keys of pages that show a part of the machine open them only
// while the machine has it; then their access check still holds.
TEST_F(OtherMasksKeys, GatedMenuPagesOpenOnlyWhileTheMachineHasWhatTheyShow) {
  boot([](_diag& d) { memset(d.PasswordRestrictedArea, 0, sizeof d.PasswordRestrictedArea); });
  struct Case {
    uint16_t mask;
    uint8_t code;
    uint8_t* gate;
    uint8_t open; // the gate's value that opens the page
    uint16_t page;
  } cases[] = {
      {636, 11, &kalibrierung_dfm1_bool, 0, 14008},
      {636, 13, &Section_Operation_required, 1, 14004},
      {636, 14, &show_nozzle_mask, 1, 14017},
      {638, 17, &TDX_Stand_Alone_mode_b, 0, 14021},
  };
  for (const Case& c : cases) {
    for (bool open : {false, true}) {
      SCOPED_TRACE(std::to_string(c.mask) + " key " + std::to_string(c.code) + (open ? " open" : " closed"));
      const uint8_t kept = *c.gate;
      *c.gate = open ? c.open : uint8_t(!c.open);
      DISP_SetDisplayMask(14003);
      sim::run_for(1500 * sim::kMilli); // the page built: each command waits for its answer
      key(c.mask, c.code, 1);
      key(c.mask, c.code, 0);
      EXPECT_EQ(DISP_GetDisplayMask(), open ? c.page : 14003u);
      *c.gate = kept;
    }
  }
  // Open, but its page is protected (area 2 bit 7) and no password given.
  diag.PasswordRestrictedArea[2] = 0x80;
  const uint8_t kept = kalibrierung_dfm1_bool;
  kalibrierung_dfm1_bool = 0;
  DISP_SetDisplayMask(14003);
  sim::run_for(400 * sim::kMilli); // taken at the display's next refresh (300 ms at most)
  key(636, 11, 1);
  EXPECT_EQ(DISP_GetDisplayMask(), 14003u);
  EXPECT_TRUE(alarm(UI_ALARM_PASSWORD));
  key(636, 11, 0);
  kalibrierung_dfm1_bool = kept;
}

TEST_F(OtherMasksKeys, TheStirringKeyReachesTheSprayingTask) {
  boot(nullptr, {}, kMachine);
  ASSERT_EQ(stiring_exclusive_session_enabled, 1);
  const uint8_t before = stiring_exclusive_state;
  key(607, 61, 1);
  key(607, 61, 0);
  EXPECT_NE(stiring_exclusive_state, before);
}

TEST_F(OtherMasksKeys, AFoldingKeyDrivesItsOutputUnlessTheTransportSensorsHoldIt) {
  boot(nullptr, {}, kMachine);
  // Free: held, the fold-in runs; released, it stops.
  key(630, 11, 1);
  EXPECT_EQ(pin(UI_FLAP_IN_INNER), 1);
  key(630, 11, 2);
  EXPECT_EQ(pin(UI_FLAP_IN_INNER), 1);
  key(630, 11, 0);
  EXPECT_EQ(pin(UI_FLAP_IN_INNER), 0);
  EXPECT_FALSE(alarm(UI_ALARM_TRANSPORT_SENSOR));
  // In transport position (either sensor): the press is refused with alarm 78.
  LeftActualtransportSensorValue = 1;
  key(630, 11, 1);
  EXPECT_EQ(pin(UI_FLAP_IN_INNER), 0);
  EXPECT_TRUE(alarm(UI_ALARM_TRANSPORT_SENSOR));
  key(630, 11, 0);
  // Started before the sensor came on: the next hold stops it.
  LeftActualtransportSensorValue = 0;
  key(630, 11, 1);
  ASSERT_EQ(pin(UI_FLAP_IN_INNER), 1);
  RightActualtransportSensorValue = 1;
  key(630, 11, 2);
  EXPECT_EQ(pin(UI_FLAP_IN_INNER), 0);
  RightActualtransportSensorValue = 0;
  key(630, 11, 0);
}

} // namespace
