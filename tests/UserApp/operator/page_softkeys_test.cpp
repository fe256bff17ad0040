// The operator walks the menus of the booted sprayer on the simulated
// terminal by soft keys; a page left open while spraying gives way to the
// working mask by itself; the protected parameter keys show the empty key
// without the user password; an option button of the ISO settings page
// toggles its stored option and its mark; the settings, counters and
// filling pages turn their pages and go back by their back keys.
#include <gtest/gtest.h>

#include <cstring>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "RowSpacing_Task.h"
#include "SPR_Functions.h"
#include "SPR_Messages.h"
#include "SPR_DataRegistration.h"
#include "SPR_Tank.h"
#include "UI_Process.h"
#include "UI_VTChange.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_Sections.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Startup.h"
#include "SPR_WorkMode.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_DisplayParameters.h"
#include "UI_Functions.h"
#include "UI_MachinePages.h"
#include "UI_PoolObjects.h"
#include "UI_SoftkeyStates.h"
#include "UI_VTChangeDeps.h"
#include "ScissorPosition_Task.h"
#include "booted_sprayer.h"
#include "operator_routes.h"

namespace {

using sim::kMilli;

class PageSoftkeys : public booted::BootedSprayer {
protected:
  // Up once the terminal shows the working mask (a display tick after the
  // display is ready).
  bool started() override { return BootedSprayer::started() && vt_->model().active_mask() == UI_MASK_WORK; }
  // The soft key at `position` (1 at the top) of the shown mask, pressed
  // and released, or held for `hold_ms`.
  void press_at(uint8_t position, unsigned hold_ms = 0) {
    ASSERT_TRUE(vt_->press_soft_key(position - 1u, hold_ms * kMilli)) << vt_->describe();
    sim::run_for((hold_ms + 600) * kMilli);
    // A new page's soft key mask reaches the terminal a display cycle or
    // more after its data mask, by where the press fell in the display's
    // cycle: wait (a while at most) until it shows what the display asked.
    for (int i = 0; i < 40; ++i) {
      const auto& vt = vt_->model();
      if (vt.active_mask() == DISP_GetDisplayMask() && vt.active_soft_key_mask() == DISP_GetSoftkeyMask()) break;
      sim::run_for(50 * kMilli);
    }
  }
  void expect_page(uint16_t data_mask, uint16_t softkey_mask) {
    EXPECT_EQ(vt_->model().active_mask(), data_mask) << vt_->describe();
    EXPECT_EQ(vt_->model().active_soft_key_mask(), softkey_mask) << vt_->describe();
  }
  static void open_access(_diag& d) {
    memset(d.PasswordRestrictedArea, 0, sizeof d.PasswordRestrictedArea);
    memset(d.PasswordRestrictedSoftkeys, 0, sizeof d.PasswordRestrictedSoftkeys);
  }
};

TEST_F(PageSoftkeys, TheOperatorWalksTheMenusBySoftKeysAndBack) {
  boot(open_access);
  expect_page(UI_MASK_WORK, UI_SKM_WORK_MAIN);
  press_at(6); // the main menu key
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
  // The menus' keys show their labels by the machine's configuration.
  struct Label {
    uint16_t menu, look;
    bool shown;
  };
  const Label labels[] = {
      {UI_SKM_MENU_MACHINE, UI_LOOK_MENU_MACHINE_1, true},
      {UI_SKM_MENU_MACHINE, UI_LOOK_MENU_MACHINE_2, Section_Operation_required != 0},
      {UI_SKM_MENU_MACHINE, UI_LOOK_MENU_MACHINE_3, diag.Height_management_options.bits.HaHr != 0},
      {UI_SKM_MENU_MACHINE, UI_LOOK_MENU_MACHINE_7, show_nozzle_mask != 0},
      {UI_SKM_MENU_MACHINE, UI_LOOK_MENU_MACHINE_8, (diag.Nozzles_combinations & 0x0Fu) != 0},
      {UI_SKM_MENU_SETTINGS, UI_LOOK_MENU_SETTINGS_1, true},
      {UI_SKM_MENU_SETTINGS, UI_LOOK_MENU_SETTINGS_2, true},
      {UI_SKM_MENU_SETTINGS, UI_LOOK_MENU_SETTINGS_4, !TDX_Stand_Alone_mode_b},
      {UI_SKM_MENU_SETTINGS, UI_LOOK_MENU_SETTINGS_7, true},
      {UI_SKM_MENU_SETTINGS, UI_LOOK_MENU_SETTINGS_8, true},
      {UI_SKM_MENU_SETTINGS_2, UI_LOOK_MENU_SETTINGS_2_1, diag.Injection_GeneralActivation != 0},
      {UI_SKM_MENU_SETTINGS_2, UI_LOOK_MENU_SETTINGS_2_7, ScissorPosition_regulation_is_available() != 0},
      {UI_SKM_MENU_SETTINGS_2, UI_LOOK_MENU_SETTINGS_2_8, RowSpacing_regulation_is_available() != 0},
  };
  uint16_t menu = UI_SKM_MENU_MACHINE;
  for (const Label& l : labels) {
    if (l.menu != menu) {
      menu = l.menu;
      const char* const route = menu == UI_SKM_MENU_MACHINE_2  ? "machine menu 2"
                                : menu == UI_SKM_MENU_SETTINGS ? "settings menu"
                                                               : "settings menu 2";
      ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), route), "");
    }
    EXPECT_EQ(vt_->model().is_shown(l.look), l.shown) << "look " << l.look << "\n" << vt_->describe();
  }
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "machine menu"), "");
  press_at(6); // the side configuration
  expect_page(UI_MASK_SIDE_CONFIGURATION, UI_SKM_SIDE_CONFIGURATION);
  press_at(10); // back to the machine menu
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
  press_at(10, 3000); // held: back to the working mask
  expect_page(UI_MASK_WORK, UI_SKM_WORK_MAIN);
}

TEST_F(PageSoftkeys, AProtectedParameterKeyShowsTheEmptyKeyWithoutTheUserPassword) {
  // Row 21 of the protected keys is the machine menu's side configuration
  // key (position 6 of 636).
  boot([](_diag& d) {
    open_access(d);
    d.PasswordRestrictedSoftkeys[21 / 8] = uint8_t(1u << (21 % 8));
  });
  press_at(6);
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
  const std::vector<uint16_t> keys = vt_->model().soft_keys();
  ASSERT_GE(keys.size(), 6u);
  EXPECT_EQ(keys[5], UI_SK_KEY(UI_SKM_EMPTY, 10)) << "the protected key is emptied";
  EXPECT_EQ(keys[0], UI_SK_KEY(UI_SKM_MENU_MACHINE, 1)) << "an open key stays";
  // With the user's code typed in, the menus opened again show the key.
  ASSERT_EQ(routes::enter_access_code(*vt_, UI_ACCESS_CODE_USER_DEFAULT), "");
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "machine menu"), "");
  sim::run_for(500 * kMilli);
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
  EXPECT_EQ(vt_->model().soft_keys()[5], UI_SK_KEY(UI_SKM_MENU_MACHINE, 6));
}

TEST_F(PageSoftkeys, AnOptionButtonTogglesItsStoredOptionAndItsMark) {
  boot(open_access);
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "iso settings"), "");
  const bool before = (diag.FixedCfg.Iso_Options & 0x01u) != 0u;
  EXPECT_EQ(vt_->model().is_shown(UI_OBJ_ISO_OPTION_MARK), before);
  ASSERT_TRUE(vt_->button(UI_BTN_DEVIATION_TIMEOUT, 1)); // pressed
  ASSERT_TRUE(vt_->button(UI_BTN_DEVIATION_TIMEOUT, 0)); // released
  sim::run_for(1000 * kMilli);
  EXPECT_EQ((diag.FixedCfg.Iso_Options & 0x01u) != 0u, !before) << "the option toggled";
  EXPECT_EQ(vt_->model().is_shown(UI_OBJ_ISO_OPTION_MARK), !before) << "its mark follows";
  // Survives a restart: the stored option is read back.
  restart();
  EXPECT_EQ((diag.FixedCfg.Iso_Options & 0x01u) != 0u, !before);
}

class PageTimeout : public PageSoftkeys {
protected:
  void spray() {
    in_task([] {
      HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_OPPOSITE, KEY_TYPE_SET);
      HW_ApplySoftkeyByFunction(62, KEY_OPPOSITE, KEY_TYPE_SET); // the main valve
      LetSectionPermanentlyOpen = 1;
      sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0x3F;
      ActiveSectionsMask = 0x3F;
    });
    // the main spraying key: the sixth of the section keys 601
    for (int i = 0; i < 16 && vt_->model().active_soft_key_mask() != UI_SKM_WORK_SECTIONS; ++i) press_at(10);
    press_at(6);
  }
};

TEST_F(PageTimeout, APageLeftOpenWhileSprayingReturnsToTheWorkingMask) {
  with_plant_ = true;
  boot(open_access);
  press_at(6);
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
  // Not spraying: the page stays.
  sim::run_for(15000 * kMilli);
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
  press_at(10, 3000); // back to the work mask
  spray();
  for (int i = 0; i < 40 && SPR_IntrlCtrlBool != 1; ++i) sim::run_for(250 * kMilli);
  ASSERT_EQ(SPR_IntrlCtrlBool, 1u) << "the machine sprays";
  // The spraying alarms of the start (the plant's first seconds) are
  // acknowledged before the page is opened: an alarm mask holds the return.
  for (int i = 0; i < 60; ++i) {
    const uint16_t m = vt_->model().active_mask();
    if (m != UI_MASK_WORK)
      press_at(1);
    else
      sim::run_for(500 * kMilli);
  }
  for (int i = 0; i < 16 && vt_->model().active_soft_key_mask() != UI_SKM_WORK_MAIN; ++i) press_at(10);
  press_at(6); // the main menu, left open
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
  sim::run_for(7000 * kMilli);
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE); // before the time-out
  sim::run_for(3000 * kMilli);
  expect_page(UI_MASK_WORK, UI_SKM_WORK_MAIN);
}

} // namespace

namespace {

// The speed calibration page from the machine menu: the simulated speed
// key, the drive's keys by the page's state, a drive over the plant's wheel
// that stores its pulses per 100 m (kept over a restart), and the back key
// from the drive's keys to the settings and on to the menu.
TEST_F(PageSoftkeys, TheSpeedCalibrationPageDrivesAndStoresThePulsesPer100m) {
  with_plant_ = true;
  boot(open_access);
  press_at(6); // the main menu
  press_at(1); // the speed calibration
  expect_page(UI_MASK_SPEED_CALIBRATION, UI_SKM_SPEED_CALIBRATION);
  const vtpeer::VtModel& m = vt_->model();
  EXPECT_TRUE(m.is_shown(UI_LOOK_SPEED_CALIBRATION_1)) << "the simulation key";
  EXPECT_TRUE(m.is_shown(UI_LOOK_SPEED_CALIBRATION_5)) << "the drive's key with a wheel sensor";
  EXPECT_FALSE(m.is_shown(UI_LOOK_SPEED_CALIBRATION_6)) << "no start before the drive's keys";
  EXPECT_TRUE(m.is_shown(UI_OBJ_SPEED_CAL_SETTINGS));

  press_at(1); // simulation on, its mark shown; off again
  EXPECT_EQ(SimulateSpeed, 1u);
  EXPECT_TRUE(m.is_shown(UI_BLOCKS_GLOBAL + 47));
  press_at(1);
  EXPECT_EQ(SimulateSpeed, 0u);
  EXPECT_FALSE(m.is_shown(UI_BLOCKS_GLOBAL + 47));

  press_at(5); // the drive's keys
  EXPECT_EQ(SpeedMask_State, 2u);
  EXPECT_TRUE(m.is_shown(UI_LOOK_SPEED_CALIBRATION_6)) << "start";
  EXPECT_FALSE(m.is_shown(UI_LOOK_SPEED_CALIBRATION_1)) << "no simulation while driving";
  EXPECT_TRUE(m.is_shown(UI_OBJ_SPEED_CAL_DRIVE));
  const float before = diag.impulse_100m_f;
  press_at(6); // start: the spraying task counts the wheel's pulses
  EXPECT_EQ(kalibrierfahrt_bool, 1u);
  EXPECT_EQ(SpeedMask_State, 4u) << "the task reports its drive";
  EXPECT_TRUE(m.is_shown(UI_LOOK_SPEED_CALIBRATION_7)) << "stop";
  sim::run_for(20000 * kMilli); // 7.2 km/h: 40 m
  press_at(7);                  // stop: the pulses are the pulses per 100 m
  EXPECT_EQ(kalibrierfahrt_bool, 0u);
  EXPECT_EQ(SpeedMask_State, 2u);
  const float stored = diag.impulse_100m_f;
  EXPECT_GT(stored, 0.0f);
  EXPECT_NE(stored, before) << "the drive's pulses replace the setting";

  press_at(10); // back to the settings
  EXPECT_EQ(SpeedMask_State, 0u);
  EXPECT_TRUE(m.is_shown(UI_OBJ_SPEED_CAL_SETTINGS));
  expect_page(UI_MASK_SPEED_CALIBRATION, UI_SKM_SPEED_CALIBRATION);
  press_at(10); // and on to the machine menu
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);

  restart();
  const float kept = diag.impulse_100m_f;
  EXPECT_EQ(kept, stored);
}

} // namespace

namespace {

// The pressure calibration page from the second settings menu: its keys by
// the page's state, a zero-pressure calibration refused with the main valve
// open, started at the spraying task and stopped, and the back key to the
// settings and the menu.
TEST_F(PageSoftkeys, ThePressureCalibrationPageStartsAndStopsACalibration) {
  with_plant_ = true;
  boot([](_diag& d) {
    open_access(d);
    d.Pressure_Config = 0x02; // the calibration page (not the zero taken at once)
  });
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "settings menu 2"), "");
  press_at(6); // the pressure calibration
  expect_page(UI_MASK_PRESSURE_CALIBRATION, UI_SKM_PRESSURE_CALIBRATION);
  const vtpeer::VtModel& m = vt_->model();
  EXPECT_EQ(PressureMask_State, 0u);
  EXPECT_TRUE(m.is_shown(UI_LOOK_PRESSURE_CALIBRATION_5));
  EXPECT_FALSE(m.is_shown(UI_LOOK_PRESSURE_CALIBRATION_1)) << "no start from the settings";
  press_at(1); // refused in the settings: nothing starts
  EXPECT_EQ(NullPressureCalib_timeout, 0u);

  press_at(5); // the calibration's keys
  EXPECT_EQ(PressureMask_State, 2u);
  EXPECT_TRUE(m.is_shown(UI_LOOK_PRESSURE_CALIBRATION_1));
  EXPECT_TRUE(m.is_shown(UI_OBJ_PRESSURE_CAL_RUN));
  // The main valve open (its key): the line may be under pressure, the
  // zero is refused and told, nothing starts.
  const auto main_valve = [&](uint16_t type) {
    in_task([type] {
      HW_ApplySoftkeyByFunction(MAIN_VALVE, KEY_BEGIN, type);
      (void)HW_SignalOutputUpdateEvent();
    });
    sim::run_for(500 * kMilli);
  };
  main_valve(KEY_TYPE_SET);
  press_at(1);
  EXPECT_EQ(NullPressureCalib_timeout + PressureCalibWait_timeout, 0) << "refused";
  sim::run_for(1000 * kMilli);
  EXPECT_TRUE(m.is_shown(UI_TXT_ALARM_101)) << vt_->describe();
  acknowledge_alarms(0);
  main_valve(KEY_TYPE_RESET);
  EXPECT_EQ(PressureMask_State, 2u);
  press_at(1); // the zero pressure's calibration at the spraying task
  EXPECT_GT(NullPressureCalib_timeout + PressureCalibWait_timeout, 0);
  // Its countdown runs: the stop key comes.
  for (int i = 0; i < 100 && !m.is_shown(UI_LOOK_PRESSURE_CALIBRATION_8); ++i) sim::run_for(100 * kMilli);
  EXPECT_EQ(PressureMask_State, 3u);
  EXPECT_TRUE(m.is_shown(UI_LOOK_PRESSURE_CALIBRATION_8)) << "stop";
  press_at(8); // stopped without a result
  EXPECT_EQ(PressureMask_State, 2u);
  EXPECT_EQ(NullPressureCalib_timeout + PressureCalibWait_timeout, 0);

  press_at(10); // back to the settings, then to the menu
  EXPECT_EQ(PressureMask_State, 0u);
  EXPECT_TRUE(m.is_shown(UI_OBJ_PRESSURE_CAL_SETTINGS));
  press_at(10);
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_SETTINGS_2);
}

} // namespace

namespace {

// Each settings or service page opened from its menu by its key goes back
// to the menu it came from by its back key (position 10), whichever shared
// soft key mask it shows; the geometry asks for a restart on leaving when
// it was changed.
TEST_F(PageSoftkeys, TheSettingsPagesGoBackToTheirMenus) {
  boot([](_diag& d) {
    open_access(d);
    d.PasswordRestrictedArea[2] = 0; // the ISO menu's pages open
  });
  struct Case {
    const char* menu;      // its route
    uint16_t softkey_mask; // the menu's keys
    uint8_t position;      // the page's key
    uint16_t page;         // the page opened
  };
  const Case cases[] = {
      {"settings menu", UI_SKM_MENU_SETTINGS, 7, UI_MASK_UNITS},
      {"settings menu", UI_SKM_MENU_SETTINGS, 2, UI_MASK_AUX_SETTINGS},
      {"iso menu", UI_SKM_ISO_MENU, 4, UI_MASK_ISB_SETTINGS},
      {"iso menu", UI_SKM_ISO_MENU, 2, UI_MASK_ISO_SETTINGS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page);
    ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), c.menu), "");
    press_at(c.position);
    EXPECT_EQ(vt_->model().active_mask(), c.page) << vt_->describe();
    press_at(10); // the back key, pressed as a person does, whatever the page's pages
    expect_page(routes::find(routes::shipped_machine(), c.menu)->page, c.softkey_mask);
  }

  // A plain regulation (no pressure regulation options, no active or group
  // functions): the machine menu's second page holds the regulation
  // settings' flowmeter key, which opens the flow calibration; its back key
  // leads back to the menu (the regulation settings, which this machine
  // does not offer, are not shown on the way).
  ASSERT_EQ(back_to_PM2_from_flowmeter_mask, 1u);
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "machine menu 2"), "");
  ASSERT_GE(vt_->model().soft_keys().size(), 7u);
  EXPECT_EQ(vt_->model().soft_keys()[6], UI_SK_KEY(UI_SKM_REGULATION_SETTINGS, 7)) << vt_->describe();
  EXPECT_TRUE(vt_->model().is_shown(UI_LOOK_REGULATION_SETTINGS_7)) << "its label";
  press_at(7);
  expect_page(UI_MASK_FLOW_CALIBRATION, UI_SKM_FLOW_CALIBRATION);
  press_at(10);
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2);

  // The geometry, changed: back to the settings menu with the restart alarm.
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "settings menu"), "");
  press_at(4);
  EXPECT_EQ(vt_->model().active_mask(), UI_MASK_GEOMETRY) << vt_->describe();
  EXPECT_EQ(ALARM_GetAlarmRequestState(UI_ALARM_RESTART_FOR_OPTION), 0);
  in_task([] { reset_required_by_new_geometry_param = 1; });
  press_at(10);
  EXPECT_EQ(DISP_GetDisplayMask(), UI_MASK_MACHINE_PARAMETERS);
  EXPECT_EQ(DISP_GetSoftkeyMask(), UI_SKM_MENU_SETTINGS);
  EXPECT_EQ(ALARM_GetAlarmRequestState(UI_ALARM_RESTART_FOR_OPTION), 1) << "the geometry needs a restart";
}

// The counters and the filling pages from the working mask: the page
// indicator's button turns the page (the counters' page number), the back
// key goes back to the working mask at its press; with one page of keys
// (the filling page on a terminal with its own keys) no indicator shows.
TEST_F(PageSoftkeys, TheCountersAndFillingPagesTurnAndGoBack) {
  boot(open_access);
  const vtpeer::VtModel& m = vt_->model();
  press_at(1); // the counters
  expect_page(UI_MASK_COUNTERS, UI_SKM_COUNTERS);
  ASSERT_EQ(Max_Page_Index_Counters, 2u) << "a terminal with its own keys";
  touch(UI_BTN_NEXT_PAGE); // the second page
  EXPECT_EQ(Page_Index_Counters, 2u);
  EXPECT_EQ(m.object(UI_NV_PAGE_SHOWN)->value, 2u);
  expect_page(UI_MASK_COUNTERS, UI_SKM_COUNTERS);
  touch(UI_BTN_NEXT_PAGE); // two pages: back to the first
  EXPECT_EQ(Page_Index_Counters, 1u);
  EXPECT_EQ(m.object(UI_NV_PAGE_SHOWN)->value, 1u);
  press_at(10);
  expect_page(UI_MASK_WORK, UI_SKM_WORK_MAIN);

  press_at(2); // the filling page: its keys on one page
  expect_page(UI_MASK_FILLING, UI_SKM_FILLING);
  ASSERT_EQ(Max_Page_Index_Container, 1u);
  EXPECT_FALSE(m.is_shown(UI_OBJ_PAGE_INDICATOR));
  press_at(10); // back
  expect_page(UI_MASK_WORK, UI_SKM_WORK_MAIN);
  EXPECT_EQ(Page_Index_Container, 1u);
}

} // namespace

namespace {

// With the pump's speed sensor and the reference speed not among the
// parameters, the machine menu's pump key opens the pump's settings, whose
// key 11 takes the measured speed over as the reference (0 while the pump
// stands), stored over a restart; the back key returns to the menu.
TEST_F(PageSoftkeys, ThePumpPageTakesTheMeasuredSpeedAsTheReference) {
  boot(
      [](_diag& d) {
        open_access(d);
        d.RPM_SetPoint_pump_f = 540.0f;
      },
      {}, "function 0x206 PUMP_SPEED port1=freq:6 param=4\n");
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "machine menu 2"), "");
  press_at(6); // key 12: the pump's settings
  EXPECT_EQ(vt_->model().active_mask(), UI_MASK_PUMP_SETTINGS) << vt_->describe();
  const float before = diag.RPM_SetPoint_pump_f;
  EXPECT_EQ(before, 540.0f);
  press_at(1); // key 11: the measured speed (the pump stands) taken over
  const float taken = diag.RPM_SetPoint_pump_f;
  EXPECT_EQ(taken, 0.0f);
  press_at(10);
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2);
  restart();
  const float kept = diag.RPM_SetPoint_pump_f;
  EXPECT_EQ(kept, 0.0f);
}

// The pump's settings page on the simulated sprayer, whose pump turns at
// 540 rpm: with its speed sensor the page's key 11 takes the measured
// speed over as the reference (limited to the pump's maximum); a machine
// whose proportional pump has no speed sensor reaches the page too, but
// shows no such key and its place changes nothing.
TEST_F(PageSoftkeys, ThePumpPagesMeasuredSpeedKeyTakesTheSensorsSpeedOnlyWithASensor) {
  struct Machine {
    const char* what;
    std::string text;
    float max_rpm, reference;
    bool sensor; // the key offered
  };
  // The pump always engaged (its clutch output left out).
  const std::string engaged = test::without_rows(test::sprayer_alone_text(), {"0x079"});
  const std::string sensor = "function 0x206 PUMP_SPEED port1=freq:6 param=4\n";
  const Machine kMachines[] = {
      {"with the sensor", engaged + sensor, 600.0f, 540.0f, true},
      {"the pump's maximum below its speed", engaged + sensor, 500.0f, 500.0f, true},
      {"a proportional pump without sensor",
       test::replace_first(engaged, "VALVE_REG_PLUS   port1=out:30", "VALVE_REG_PLUS   port1=out:16") +
           "function 0x079 SPRAYING_PUMP    key=toggle port1=pwm:30\n"
           "function 0x419 PROPORTIONNAL_SPRAYING_PUMP\n"
           "enable_prop_pump_control = 0xC1\nplant.pump_drive = pwm\n",
       600.0f, 320.0f, false},
  };
  for (const Machine& m : kMachines) {
    SCOPED_TRACE(m.what);
    text_ = m.text;
    with_plant_ = true;
    static float max_rpm;
    max_rpm = m.max_rpm;
    boot([](_diag& d) {
      open_access(d);
      d.RPM_SetPoint_pump_f = 320.0f;
      d.max_pump_revolutions = uint16_t(max_rpm);
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "pump settings"), "");
    expect_page(UI_MASK_PUMP_SETTINGS, UI_SKM_PUMP_SETTINGS);
    // The first key's label as the terminal draws it ("Ref."), or none.
    const std::string first = std::to_string(vt_->model().soft_keys().front()) + " \"";
    EXPECT_EQ(vt_->model().describe().find(first) != std::string::npos, m.sensor) << vt_->describe();
    press_at(1); // key 11
    EXPECT_NEAR(diag.RPM_SetPoint_pump_f, m.reference, 5.0f);
    TearDown();
  }
}
} // namespace

namespace {

// The work modes page's key 16 opens the rename window of the active work
// mode and closes it again; its back key returns to the machine menu.
TEST_F(PageSoftkeys, TheWorkModesPageOpensAndClosesItsRenameWindow) {
  boot(open_access, {}, "function 0x448 WORK_MODE\n");
  ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "work modes"), "");
  press_at(8); // key 16
  EXPECT_EQ(WorkMode_should_display_rename_window, 1u);
  press_at(8);
  EXPECT_EQ(WorkMode_should_display_rename_window, 0u);
  press_at(10);
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2);
}

} // namespace
