// The setting and calibration pages with soft keys of their own, pressed on
// the simulated terminal of the booted sprayer: the terminal shows each
// page's own keys (not the shared layout of its data mask), so a key
// reaches the page's handler or its task; the pages' states follow the
// keys and the back keys leave by the page's state. The access levels are
// asked for again when the terminal comes back, and the Vario nozzle
// page's buttons choose, exclude and switch the nozzle sets; the boom
// sections page's buttons switch a section off for good and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "SPR_Units.h"
#include "SPR_WorkMode.h"
#include "ScissorPosition_Task.h"
#include "SPR_Functions.h"
#include "SPR_Nozzles.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_TcCoupling.h"
#include "SPR_Regulation.h"
#include "UI_Diag.h"
#include "UI_DisplayParameters.h"
#include "UI_Functions.h"
#include "UI_NozzleDiagram.h"
#include "UI_DisplayParameterPages.h"
#include "UI_SettingsLists.h"
#include "UI_MachinePages.h"
#include "UI_PoolObjects.h"
#include "UI_Process.h"
#include "UI_SoftkeyStates.h"
#include "UI_VTChange.h"
#include "boom_machine.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "plant_view.h"

namespace {

using sim::kMilli;

// Presses by place on the shown soft key mask and checks the pages shown.
template <class Base> class PagesOnTheTerminal : public Base {
protected:
  void press_at(uint8_t position, unsigned hold_ms = 0) {
    ASSERT_TRUE(this->vt_->press_soft_key(position - 1u, hold_ms * kMilli)) << this->vt_->describe();
    sim::run_for((hold_ms + 600) * kMilli);
    // A new page's soft key mask reaches the terminal a display cycle or
    // more after its data mask, by where the press fell in the display's
    // cycle: wait (a while at most) until it shows what the display asked.
    for (int i = 0; i < 40; ++i) {
      const auto& vt = this->vt_->model();
      if (vt.active_mask() == DISP_GetDisplayMask() && vt.active_soft_key_mask() == DISP_GetSoftkeyMask()) break;
      sim::run_for(50 * kMilli);
    }
  }
  // The page by the operator's keys along its route from the work mask
  // (operator_routes.h).
  // The page indicator's button pressed: the page's next page.
  void turn() {
    ASSERT_TRUE(this->vt_->press_button(UI_BTN_NEXT_PAGE)) << this->vt_->describe();
    sim::run_for(600 * kMilli);
  }
  void open(uint16_t data_mask, uint16_t softkey_mask) {
    ASSERT_EQ(routes::open_page(*this->vt_, data_mask, softkey_mask), "") << this->vt_->describe();
    this->acknowledge_alarms(400 * kMilli); // a sensor's alarm of the start that came up over the page
  }
  void expect_page(uint16_t data_mask, uint16_t softkey_mask) {
    EXPECT_EQ(this->vt_->model().active_mask(), data_mask) << this->vt_->describe();
    EXPECT_EQ(this->vt_->model().active_soft_key_mask(), softkey_mask) << this->vt_->describe();
  }
  static void open_access(_diag& d) {
    memset(d.PasswordRestrictedArea, 0, sizeof d.PasswordRestrictedArea);
    memset(d.PasswordRestrictedSoftkeys, 0, sizeof d.PasswordRestrictedSoftkeys);
  }
};

class SettingPagesKeys : public PagesOnTheTerminal<booted::BootedSprayer> {
protected:
  bool started() override { return BootedSprayer::started() && vt_->model().active_mask() == UI_MASK_WORK; }
};

// The pages that only a machine with their options offers: on the options
// machine (the start's alarms acknowledged).
class OptionsPagesKeys : public PagesOnTheTerminal<booted::BootedSprayer> {
protected:
  void boot_options(const std::function<void(_diag&)>& change) {
    with_options_machine();
    boot(change);
    if (HasFatalFailure()) return;
    acknowledge_alarms();
  }
};

// The access levels opened by the codes (and a code half typed) are
// forgotten when the terminal's connection is ready again: the display is
// initialised again and asks for them anew.
TEST_F(SettingPagesKeys, TheAccessLevelsAreAskedForAgainWhenTheDisplayStartsAgain) {
  boot();
  // The terminal's connection ready again, as the display task tells the
  // operator interface after a new connection (the notification itself is
  // what this test is about).
  const auto connection_ready_again = [this] {
    ASSERT_TRUE(booted::run_in_spraying_task([] { (void)UI_ProcessDisplayNotificationEvent(3); }, 20000 * kMilli));
    sim::run_for(3000 * kMilli);
    EXPECT_EQ(vt_->model().active_mask(), UI_MASK_WORK) << vt_->describe();
  };
  // The service code typed on the machine menu: both levels open.
  ASSERT_EQ(routes::enter_access_code(*vt_, UI_ACCESS_CODE_SERVICE_DEFAULT), "") << vt_->describe();
  ASSERT_EQ(Password_Service_OK, 1u);
  ASSERT_EQ(Password_User_OK, 1u);
  connection_ready_again();
  EXPECT_EQ(Password_User_OK, 0u);
  EXPECT_EQ(Password_Service_OK, 0u);
  // A code's first digit typed: forgotten too.
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "machine menu"), "") << vt_->describe();
  ASSERT_TRUE(routes::act(*vt_, routes::type(uint16_t(UI_NV_ACCESS_DIGIT_FIRST - 3000), 7)));
  ASSERT_NE(current_Settings_Password, 0u);
  connection_ready_again();
  EXPECT_EQ(current_Settings_Password, 0u);
}

// The nozzle calibration (640 on 14017), the boom slant sensor (645 on
// 14012) and the flow calibration (646 on 14009) of the options machine:
// the terminal shows the page's own keys; the calibration's keys by the
// page's state, the access step of the nozzle calibration, and the back
// keys from the calibration's keys to the settings and on to the menu.
TEST_F(OptionsPagesKeys, TheCalibrationPagesKeysFollowTheirStatesAndGoBack) {
  boot_options([](_diag& d) {
    open_access(d);
    d.PasswordRestrictedArea[0] = 0x40; // the nozzle calibration's step needs the user password
  });
  open(UI_MASK_NOZZLE_CALIBRATION, UI_SKM_NOZZLE_CALIBRATION);
  expect_page(UI_MASK_NOZZLE_CALIBRATION, UI_SKM_NOZZLE_CALIBRATION);
  ASSERT_EQ(NozzleMask_State, 0u);

  press_at(5); // the calibration's keys: refused without the password
  EXPECT_EQ(NozzleMask_State, 0u);
  EXPECT_EQ(ALARM_GetAlarmRequestState(UI_ALARM_PASSWORD), 1);
  press_at(1); // the alarm acknowledged: the page again
  expect_page(UI_MASK_NOZZLE_CALIBRATION, UI_SKM_NOZZLE_CALIBRATION);
  // The user's code typed on the machine menu, the page opened again.
  ASSERT_EQ(routes::enter_access_code(*vt_, UI_ACCESS_CODE_USER_DEFAULT), "") << vt_->describe();
  open(UI_MASK_NOZZLE_CALIBRATION, UI_SKM_NOZZLE_CALIBRATION);
  ASSERT_EQ(NozzleMask_State, 0u);
  press_at(5);
  EXPECT_EQ(NozzleMask_State, 2u);
  EXPECT_FALSE(vt_->model().is_shown(UI_LOOK_NOZZLE_CALIBRATION_5)) << "the calibration's key leaves";
  press_at(2); // the user nozzles' pages are not offered during the calibration
  EXPECT_EQ(NozzleMask_State, 2u);
  press_at(10); // back to the settings
  EXPECT_EQ(NozzleMask_State, 0u);
  EXPECT_TRUE(vt_->model().is_shown(UI_LOOK_NOZZLE_CALIBRATION_5));
  expect_page(UI_MASK_NOZZLE_CALIBRATION, UI_SKM_NOZZLE_CALIBRATION);
  press_at(2); // the user nozzles' pages, turned by their key
  EXPECT_EQ(NozzleMask_State, 6u);
  const uint8_t page = Page_Index_Nozzle;
  press_at(9);
  EXPECT_NE(Page_Index_Nozzle, page);
  press_at(9);
  EXPECT_EQ(Page_Index_Nozzle, page);
  press_at(10);
  EXPECT_EQ(NozzleMask_State, 0u);
  press_at(10); // one page: back to the machine menu
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);

  open(UI_MASK_BOOM_SLANT, UI_SKM_BOOM_SLANT);
  expect_page(UI_MASK_BOOM_SLANT, UI_SKM_BOOM_SLANT);
  const vtpeer::VtModel& m = vt_->model();
  EXPECT_EQ(BoomSlantPotiMask_State, 0u);
  EXPECT_TRUE(m.is_shown(UI_OBJ_BOOM_SLANT_IDLE) || !m.object(UI_OBJ_BOOM_SLANT_IDLE));
  EXPECT_FALSE(m.is_shown(UI_LOOK_BOOM_SLANT_1)) << "no calibration key in the settings";
  // The hardware keeps no calibration of the sensor's points: no key to a
  // calibration view, whose keys would do nothing; the key's code does
  // nothing either.
  EXPECT_FALSE(m.is_shown(UI_LOOK_BOOM_SLANT_5));
  press_at(5);
  EXPECT_EQ(BoomSlantPotiMask_State, 0u);
  EXPECT_FALSE(m.is_shown(UI_LOOK_BOOM_SLANT_1));
  press_at(10); // back to the second machine menu
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2);

  // The flow calibration: its keys with their view, then back to the
  // settings and to the regulation settings, whose key opens it again.
  open(UI_MASK_FLOW_CALIBRATION, UI_SKM_FLOW_CALIBRATION);
  expect_page(UI_MASK_FLOW_CALIBRATION, UI_SKM_FLOW_CALIBRATION);
  ASSERT_EQ(Max_Page_Index_FlowCal, 1u);
  press_at(5);
  EXPECT_EQ(FlowMask_State, 2u);
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_FLOW_CAL_RUN));
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_FLOW_CAL_SETTINGS));
  press_at(10);
  EXPECT_EQ(FlowMask_State, 0u);
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_FLOW_CAL_RUN));
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_FLOW_CAL_SETTINGS));
  expect_page(UI_MASK_FLOW_CALIBRATION, UI_SKM_FLOW_CALIBRATION);
  press_at(10);
  EXPECT_EQ(vt_->model().active_mask(), UI_MASK_REGULATION_SETTINGS) << vt_->describe();
  press_at(7); // its flowmeter key (14), acting on the release
  expect_page(UI_MASK_FLOW_CALIBRATION, UI_SKM_FLOW_CALIBRATION);
}

// The boom sections page (643 on 14004): the overview's keys open the
// views of the sections, their sides and the row spacings, each under its
// caption with its lines; with six sections the back key turns the
// sections' view to the sixth and round again with a short press, a long
// press or any press from the row spacings goes back to the overview,
// which leaves to the machine menu. Coming back to the page shows the
// overview, whatever view was left.
TEST_F(SettingPagesKeys, TheBoomSectionsViewsTurnTheirSectionsAndGoBackToTheOverview) {
  boot([](_diag& d) {
    open_access(d);
    const float spacings[5] = {50.0f, 75.0f, 45.0f, 0.0f, 100.0f};
    std::memcpy(d.Boom_spacing, spacings, sizeof spacings);
  });
  ASSERT_EQ(anz_teilbreiten_total_b, 6u);
  const test::ScratchDir scratch("boom_sections_views");
  const auto& vt = vt_->model();
  const auto value = [&](uint16_t id) { return vt.object(id) ? vt.object(id)->value : 0xFFFFFFFFu; };
  const auto only_caption = [&](uint16_t shown) {
    for (uint16_t c : {UI_OBJ_SECTIONS_OVERVIEW, UI_OBJ_SECTIONS_DETAIL, UI_OBJ_SECTIONS_SIDES, UI_OBJ_SECTIONS_NOZZLES,
                       UI_OBJ_SECTIONS_ROW_SPACINGS})
      EXPECT_EQ(vt.is_shown(c), c == shown) << c << "\n" << vt_->describe();
  };
  open(UI_MASK_BOOM_SECTIONS, UI_SKM_BOOM_SECTIONS);
  expect_page(UI_MASK_BOOM_SECTIONS, UI_SKM_BOOM_SECTIONS);
  only_caption(UI_OBJ_SECTIONS_OVERVIEW);
  EXPECT_EQ(value(UI_PTR_PARAM_LINE), UI_OBJ_SECTIONS_LINE_GENERAL);
  for (uint16_t look : {UI_LOOK_BOOM_SECTIONS_5, UI_LOOK_BOOM_SECTIONS_8, UI_LOOK_BOOM_SECTIONS_9})
    EXPECT_TRUE(vt.is_shown(look)) << look;
  EXPECT_EQ(routes::detail::key_text(vt, UI_SK_KEY(UI_SKM_BOOM_SECTIONS, 10)), "Back");

  press_at(5); // 19: the sections
  EXPECT_EQ(Visible_SectionsPage, 0u);
  only_caption(UI_OBJ_SECTIONS_DETAIL);
  EXPECT_EQ(value(UI_PTR_PARAM_LINE), UI_OBJ_SECTION_LINE_FIRST);
  EXPECT_FALSE(vt.is_shown(UI_LOOK_BOOM_SECTIONS_5)) << "the views' keys leave";
  EXPECT_TRUE(vt.is_shown(UI_OBJ_PAGE_INDICATOR)) << "six sections: the indicator turns them";
  EXPECT_EQ(routes::detail::key_text(vt, UI_SK_KEY(UI_SKM_BOOM_SECTIONS, 10)), "Back");
  booted::write_screen(vt, (scratch.path() / "sections_1_to_5.png").string());
  turn(); // the sixth section
  EXPECT_EQ(visible_section_page_index, 1u);
  EXPECT_EQ(value(UI_NV_SECTION_NUMBER_FIRST), 6u);
  EXPECT_EQ(value(UI_NV_SECTION_NOZZLES_FIRST), uint32_t(diag.Side_Table[5]));
  EXPECT_EQ(value(UI_PTR_PARAM_LINE), UI_OBJ_SECTION_LINE_FIRST);
  EXPECT_EQ(value(UI_PTR_PARAM_LINE + 1), 0xFFFFu) << "no seventh section";
  EXPECT_EQ(value(UI_NV_PAGE_SHOWN), 2u);
  booted::write_screen(vt, (scratch.path() / "section_6.png").string());
  turn(); // and round to the first five
  EXPECT_EQ(visible_section_page_index, 0u);
  EXPECT_EQ(value(UI_NV_SECTION_NUMBER_FIRST), 1u);
  EXPECT_EQ(Visible_SectionsPage, 0u);
  press_at(10); // back: the overview
  EXPECT_EQ(Visible_SectionsPage, 255u);
  only_caption(UI_OBJ_SECTIONS_OVERVIEW);
  EXPECT_EQ(value(UI_PTR_PARAM_LINE), UI_OBJ_SECTIONS_LINE_GENERAL);
  expect_page(UI_MASK_BOOM_SECTIONS, UI_SKM_BOOM_SECTIONS);

  press_at(9); // 18: the sections' sides
  EXPECT_EQ(Visible_SectionsPage, 1u);
  only_caption(UI_OBJ_SECTIONS_SIDES);
  EXPECT_EQ(value(UI_PTR_PARAM_LINE), UI_OBJ_SECTION_SIDE_LINE_FIRST);
  // Each section's sides follow those of the sections before it.
  uint32_t side = 0;
  for (uint8_t k = 0; k < 5; ++k) {
    EXPECT_EQ(value(uint16_t(UI_PTR_PARAM_LINE + k)), uint32_t(UI_OBJ_SECTION_SIDE_LINE_FIRST + k));
    EXPECT_EQ(value(uint16_t(UI_NV_SECTION_FIRST_SIDE_FIRST + k)), side + 1u) << int(k);
    side += diag.Side_Table[k];
    EXPECT_EQ(value(uint16_t(UI_NV_SECTION_LAST_SIDE_FIRST + k)), side) << int(k);
  }
  booted::write_screen(vt, (scratch.path() / "sides_1_to_5.png").string());
  turn(); // the sixth section's sides
  EXPECT_EQ(value(UI_NV_SECTION_NUMBER_FIRST), 6u);
  EXPECT_EQ(value(UI_NV_SECTION_FIRST_SIDE_FIRST), side + 1u);
  EXPECT_EQ(value(UI_NV_SECTION_LAST_SIDE_FIRST), side + diag.Side_Table[5]);
  EXPECT_EQ(side + diag.Side_Table[5], uint32_t(side_total_b)) << "the last section ends on the boom's last side";
  press_at(10);
  only_caption(UI_OBJ_SECTIONS_OVERVIEW);
  press_at(8); // 16: the row spacings, left by any press of the back key
  EXPECT_EQ(Visible_SectionsPage, 3u);
  only_caption(UI_OBJ_SECTIONS_ROW_SPACINGS);
  // Each spacing's line with its name and its value in cm (metric units).
  for (uint8_t k = 0; k < 5; ++k) {
    EXPECT_EQ(value(uint16_t(UI_PTR_PARAM_LINE + k)), uint32_t(UI_PTR_ROW_SPACING_FIRST + k));
    const uint32_t line = value(uint16_t(UI_PTR_ROW_SPACING_FIRST + k));
    EXPECT_TRUE(line == uint32_t(UI_OBJ_ROW_SPACING_LINE_FIRST + k) || line == UI_OBJ_ROW_SPACING_REGULATED) << line;
    EXPECT_TRUE(vt.is_shown(uint16_t(line))) << line;
    float spacing;
    std::memcpy(&spacing, &diag.Boom_spacing[k], sizeof spacing);
    EXPECT_NEAR(double(value(uint16_t(UI_NV_ROW_SPACING_FIRST + k))), double(spacing), 0.5) << int(k);
    const vtpeer::VtObject* name = vt.object(uint16_t(UI_IN_ROW_SPACING_NAME_FIRST + k));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text.substr(0, 13), "Row Spacing " + std::to_string(k + 1)) << "the stored (default) name";
  }
  EXPECT_EQ(value(UI_NV_ROW_SPACING_FIRST + 1), 75u);
  booted::write_screen(vt, (scratch.path() / "row_spacings.png").string());
  EXPECT_FALSE(vt.is_shown(UI_OBJ_PAGE_INDICATOR)) << "one page of row spacings";
  press_at(10);
  EXPECT_EQ(Visible_SectionsPage, 255u);
  only_caption(UI_OBJ_SECTIONS_OVERVIEW);
  press_at(10); // the overview leaves to the machine menu
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);

  // Left from a view, the page comes back with its overview.
  open(UI_MASK_BOOM_SECTIONS, UI_SKM_BOOM_SECTIONS);
  press_at(5);
  turn(); // on the sixth section
  ASSERT_EQ(visible_section_page_index, 1u);
  ASSERT_EQ(routes::back_to_work_mask(*vt_), "") << vt_->describe();
  open(UI_MASK_BOOM_SECTIONS, UI_SKM_BOOM_SECTIONS);
  EXPECT_EQ(Visible_SectionsPage, 255u);
  EXPECT_EQ(visible_section_page_index, 0u);
  only_caption(UI_OBJ_SECTIONS_OVERVIEW);
  EXPECT_EQ(value(UI_PTR_PARAM_LINE), UI_OBJ_SECTIONS_LINE_GENERAL);
}

// The machine menu's second page (637): the end nozzles' key shows only
// while their settings are asked for and opens their page behind the user
// password, whose back key returns to the menu. The flow calibration
// (646) with the product library's page: the page indicator's button turns
// its pages round, the back key leaves to the menu page that opened it.
TEST_F(SettingPagesKeys, TheEndNozzlesPageOpensFromTheMenuAndTheFlowCalibrationTurnsItsPages) {
  boot([](_diag& d) {
    open_access(d);
    d.PasswordRestrictedArea[1] = 0x01; // the end nozzles need the user password
    d.Product_lib_options |= 0x01u;     // the product library: a page of its own
    d.FlowConfig |= 0x80u;              // with the return flows on the first page
  });
  const auto& vt = vt_->model();
  open(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2);
  EXPECT_FALSE(vt.is_shown(UI_LOOK_MENU_MACHINE_2_2));
  press_at(2); // not asked for: nothing opens
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2);
  // Asked for, the key shows when the menus are opened again (the spraying
  // control's request: no machine's configuration makes it, so the test
  // sets it).
  in_task([] { ExtremNozzles_Config_required = 1; });
  open(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2);
  EXPECT_TRUE(vt.is_shown(UI_LOOK_MENU_MACHINE_2_2));
  press_at(2); // refused without the password
  EXPECT_EQ(ALARM_GetAlarmRequestState(UI_ALARM_PASSWORD), 1);
  press_at(1); // the alarm acknowledged
  ASSERT_EQ(routes::enter_access_code(*vt_, UI_ACCESS_CODE_USER_DEFAULT), "") << vt_->describe();
  open(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2);
  press_at(2);
  expect_page(UI_MASK_END_NOZZLES, UI_SKM_MENU);
  press_at(10);
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2);

  open(UI_MASK_FLOW_CALIBRATION, UI_SKM_FLOW_CALIBRATION);
  expect_page(UI_MASK_FLOW_CALIBRATION, UI_SKM_FLOW_CALIBRATION);
  ASSERT_EQ(Max_Page_Index_FlowCal, 2u);
  const uint8_t first = Page_Index_FlowCal;
  turn(); // the other page
  EXPECT_NE(Page_Index_FlowCal, first);
  EXPECT_EQ(vt.object(UI_NV_PAGE_SHOWN)->value, Page_Index_FlowCal);
  turn(); // and round
  EXPECT_EQ(Page_Index_FlowCal, first);
  expect_page(UI_MASK_FLOW_CALIBRATION, UI_SKM_FLOW_CALIBRATION);
  press_at(5); // the calibration keys: the back key returns to the settings
  ASSERT_EQ(FlowMask_State, 2u);
  press_at(10);
  EXPECT_LE(FlowMask_State, 1u);
  EXPECT_EQ(Page_Index_FlowCal, first);
  expect_page(UI_MASK_FLOW_CALIBRATION, UI_SKM_FLOW_CALIBRATION);
  press_at(10); // and the settings to the machine menu's second page, which opened them
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2);
}

// The section rate control (654 on 14007): each view and page follows the
// page's keys and its back key leaves by the view shown. The settings view
// chooses its source with the buttons of the sources' lines, one source at
// a time, its keys following. The options machine offers rate control by
// sensors (the task controller's where a test offers it too), neither
// chosen; the page is opened from the second machine menu (its key 15).
class RateControlPage : public OptionsPagesKeys {
protected:
  // The options machine with rate control by sensors offered (bit 0 of the
  // machine's options), with `task_controller` the task controller's too
  // (bit 2); none chosen.
  void boot_page(bool task_controller) {
    boot_options([task_controller](_diag& d) {
      open_access(d);
      d.Vario_Select_option_bits = task_controller ? 0x05u : 0x01u;
    });
  }
  // The task controller's deviations for sections 2 (115 %) and 6 (87 %),
  // fresh: the spraying control takes them.
  void task_controller_deviations() {
    in_task([] {
      extern_section_application_rate_deviation_w[1] = 1150;
      extern_section_application_rate_deviation_w[5] = 870;
    });
  }
  void open_page() {
    open(UI_MASK_SECTION_RATE_CONTROL, UI_SKM_SECTION_RATE_CONTROL);
    expect_page(UI_MASK_SECTION_RATE_CONTROL, UI_SKM_SECTION_RATE_CONTROL);
    ASSERT_EQ(Visible_SRC_Page, UI_SRC_VIEW_SETTINGS);
  }
  // A source's button on its line of the settings view, pressed on the
  // terminal; the restart alarm it raises is acknowledged; the page is
  // drawn again command by command, each waiting for its answer, and the
  // operator reads it before the next choice.
  void choose(uint16_t button) {
    ASSERT_TRUE(vt_->model().is_shown(button)) << button << "\n" << vt_->describe();
    ASSERT_TRUE(vt_->button(button, KEY_BEGIN));
    sim::run_for(100 * kMilli);
    ASSERT_TRUE(vt_->button(button, KEY_RELEASED));
    for (int i = 0; i < 300 && vt_->model().active_mask() != UI_MASK_ALARM_0; ++i) sim::run_for(100 * kMilli);
    ASSERT_EQ(vt_->model().active_mask(), UI_MASK_ALARM_0) << "the restart asked for\n" << vt_->describe();
    ASSERT_TRUE(vt_->press_soft_key(0)) << "the operator acknowledges";
    for (int i = 0; i < 20 && vt_->model().active_mask() != UI_MASK_SECTION_RATE_CONTROL; ++i)
      sim::run_for(100 * kMilli);
    ASSERT_EQ(vt_->model().active_mask(), UI_MASK_SECTION_RATE_CONTROL) << vt_->describe();
    for (size_t n = 0, quiet = 0; quiet < 3 && n < 30; ++n) {
      const size_t before = vt_->from_working_set().size();
      sim::run_for(100 * kMilli);
      quiet = vt_->from_working_set().size() - before <= 1 ? quiet + 1 : 0;
    }
  }
  // What the view shows of the chosen source: the marks, the stored bits
  // (1 by sensors, 3 by the task controller), the sources in use and the
  // keys (15 named "Sensors" or "TC", 12 the combinations, both only with
  // a source chosen).
  void chosen(bool sensors, bool tc, const char* step) {
    const vtpeer::VtModel& vt = vt_->model();
    const uint8_t bits = diag.Vario_Select_option_bits;
    EXPECT_EQ(vt.is_shown(UI_OBJ_SRC_BY_SENSORS), sensors) << step << "\n" << vt_->describe();
    EXPECT_EQ(vt.is_shown(UI_OBJ_SRC_BY_TC), tc) << step;
    EXPECT_EQ((bits & 0x02u) != 0u, sensors) << step;
    EXPECT_EQ((bits & 0x08u) != 0u, tc) << step;
    EXPECT_EQ(SRC_by_sensors_option_active, sensors ? 1u : 0u) << step;
    EXPECT_EQ(SRC_by_TC_option_active, tc ? 1u : 0u) << step;
    EXPECT_EQ(vt.is_shown(UI_LOOK_SECTION_RATE_CONTROL_3), sensors) << step << ": 15 named \"Sensors\"";
    EXPECT_EQ(vt.is_shown(UI_LOOK_SECTION_RATE_CONTROL_3_ALT), tc) << step << ": 15 named \"TC\"";
    EXPECT_EQ(vt.is_shown(UI_LOOK_SECTION_RATE_CONTROL_6), sensors || tc) << step;
  }
  // A person reads every text of the view whole, and no two objects of
  // the lines of `first` to `last` (or their buttons) lie on one another.
  void readable(const std::string& png, const std::vector<std::pair<uint16_t, uint16_t>>& parents) {
    const vtpeer::Screen screen =
        booted::write_screen(vt_->model(), (test::test_scratch("rate_control_views") / png).string());
    for (const vtpeer::Clipped& c : screen.clipped) ADD_FAILURE() << png << ": clipped " << c.id << " " << c.text;
    for (const vtpeer::Overlap& o : vtpeer::overlapping_siblings(vt_->model()))
      for (const auto& range : parents)
        if (o.parent >= range.first && o.parent <= range.second)
          ADD_FAILURE() << png << ": " << o.first << " and " << o.second << " overlap in " << o.parent;
  }
  void sources_readable(const std::string& png) {
    readable(png, {{UI_OBJ_SRC_LINE_SENSORS, UI_OBJ_SRC_LINE_SENSORS},
                   {UI_OBJ_SRC_LINE_TC, UI_OBJ_SRC_LINE_TC},
                   {UI_BTN_SRC_BY_SENSORS, UI_BTN_SRC_BY_SENSORS},
                   {UI_BTN_SRC_BY_TC, UI_BTN_SRC_BY_TC}});
  }
  void lines_readable(const std::string& png) {
    readable(png, {{UI_OBJ_SRC_LINE_FIRST, uint16_t(UI_OBJ_SRC_COMBINATION_LINE_FIRST + 4)}});
  }
  // One caption a view, the editing marks only while editing.
  void caption(uint16_t shown, bool editing) {
    for (uint16_t c : {UI_OBJ_SRC_CAPTION_SETTINGS, UI_OBJ_SRC_CAPTION_COMBINATIONS, UI_OBJ_SRC_CAPTION_PICTURES,
                       UI_OBJ_SRC_CAPTION_DEVIATIONS, UI_OBJ_SRC_CAPTION_SECTION_COMBINATIONS})
      EXPECT_EQ(vt_->model().is_shown(c), c == shown) << c << "\n" << vt_->describe();
    EXPECT_EQ(vt_->model().is_shown(UI_OBJ_SRC_EDITING), editing);
    EXPECT_EQ(vt_->model().is_shown(UI_OBJ_SRC_EDITING_KEYS), editing);
  }
  void keys(std::initializer_list<uint16_t> shown, std::initializer_list<uint16_t> hidden) {
    for (uint16_t look : shown) EXPECT_TRUE(vt_->model().is_shown(look)) << look << "\n" << vt_->describe();
    for (uint16_t look : hidden) EXPECT_FALSE(vt_->model().is_shown(look)) << look << "\n" << vt_->describe();
  }
  // What the terminal draws on parameter line `k`: its texts from left to
  // right (numbers as the terminal formats them).
  std::string line(uint8_t k) const {
    const auto shown = vt_->model().shown();
    const auto* pointer = vt_->model().object(uint16_t(UI_PTR_PARAM_LINE + k));
    std::string out;
    if (!pointer) return out;
    int x0 = -1, y0 = -1;
    for (const auto& o : shown)
      if (o.id == pointer->value) x0 = o.x, y0 = o.y;
    if (y0 < 0) return out;
    std::vector<std::pair<int, std::string>> texts;
    for (const auto& o : shown)
      if (o.y >= y0 && o.y < y0 + 24 && o.x >= x0 && o.x < x0 + 380 && !o.text.empty()) texts.push_back({o.x, o.text});
    std::sort(texts.begin(), texts.end());
    for (const auto& t : texts) out += (out.empty() ? "" : " ") + t.second;
    return out;
  }
};

TEST_F(RateControlPage, TheSensorsSourceIsChosenAndTakenBackByItsButton) {
  boot_page(false);
  open_page();
  chosen(false, false, "at first");
  EXPECT_FALSE(vt_->model().is_shown(UI_BTN_SRC_BY_TC)) << "the task controller's line only when offered";
  choose(UI_BTN_SRC_BY_SENSORS);
  chosen(true, false, "by sensors");
  sources_readable("rate_control_by_sensors.png");
  choose(UI_BTN_SRC_BY_SENSORS);
  chosen(false, false, "by sensors taken back");
  press_at(6); // no source chosen: the combinations stay closed
  EXPECT_EQ(Visible_SRC_Page, UI_SRC_VIEW_SETTINGS);
  choose(UI_BTN_SRC_BY_SENSORS);
  chosen(true, false, "by sensors again");
  caption(UI_OBJ_SRC_CAPTION_SETTINGS, false);
}

// The combinations view (12), its other pictures (11) and their
// parameters edited (18); the back key leaves to the second machine menu,
// and the page opened again does not edit the combinations until asked.
TEST_F(RateControlPage, TheCombinationsAreEditedOnlyWhenAsked) {
  boot_page(false);
  open_page();
  choose(UI_BTN_SRC_BY_SENSORS);
  press_at(6); // the combinations
  EXPECT_EQ(Visible_SRC_Page, 255u);
  EXPECT_EQ(vt_->model().object(UI_PTR_PARAM_LINE)->value, uint32_t(UI_OBJ_DIAGRAM)) << "the combinations view's lines";
  caption(UI_OBJ_SRC_CAPTION_COMBINATIONS, false);
  const uint8_t mode = SRC_Combination_mode;
  press_at(1); // their other pictures
  EXPECT_NE(SRC_Combination_mode, mode);
  caption(UI_OBJ_SRC_CAPTION_PICTURES, false);
  EXPECT_TRUE(vt_->model().is_shown(UI_LOOK_SECTION_RATE_CONTROL_9)) << "the editing key";
  press_at(9); // their parameters edited
  EXPECT_EQ(SRC_parameter_editing_mode, 1u);
  caption(UI_OBJ_SRC_CAPTION_PICTURES, true);
  booted::write_screen(vt_->model(), (test::test_scratch("rate_control_views") / "rate_control_editing.png").string());
  EXPECT_TRUE(vt_->model().is_shown(UI_LOOK_SECTION_RATE_CONTROL_9_ALT));
  EXPECT_FALSE(vt_->model().is_shown(UI_LOOK_SECTION_RATE_CONTROL_9));
  press_at(10); // back to the second machine menu
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2);
  open(UI_MASK_SECTION_RATE_CONTROL, UI_SKM_SECTION_RATE_CONTROL);
  press_at(6);
  ASSERT_EQ(Visible_SRC_Page, 255u);
  EXPECT_EQ(SRC_parameter_editing_mode, 0u);
  caption(UI_OBJ_SRC_CAPTION_COMBINATIONS, false);
  EXPECT_FALSE(vt_->model().is_shown(UI_LOOK_SECTION_RATE_CONTROL_9_ALT)) << "the editing key's look: not editing";
  EXPECT_TRUE(vt_->model().is_shown(UI_LOOK_SECTION_RATE_CONTROL_9));
}

// With both sources offered, one source at a time: choosing one drops the
// other; pressed again, the chosen one is taken back.
TEST_F(RateControlPage, OfTwoSourcesOneIsChosenAtATime) {
  boot_page(true);
  open_page();
  choose(UI_BTN_SRC_BY_SENSORS);
  chosen(true, false, "by sensors, both offered");
  choose(UI_BTN_SRC_BY_TC);
  chosen(false, true, "by the task controller");
  sources_readable("rate_control_by_tc.png");
  choose(UI_BTN_SRC_BY_SENSORS);
  chosen(true, false, "by sensors over the task controller");
  choose(UI_BTN_SRC_BY_TC);
  choose(UI_BTN_SRC_BY_TC);
  chosen(false, false, "by the task controller taken back");
  choose(UI_BTN_SRC_BY_TC);
  chosen(false, true, "by the task controller again");
  EXPECT_TRUE(vt_->model().is_shown(UI_LOOK_SECTION_RATE_CONTROL_3_ALT)) << "the deviations' key names the source";
  EXPECT_FALSE(vt_->model().is_shown(UI_LOOK_SECTION_RATE_CONTROL_3));
  EXPECT_FALSE(vt_->model().is_shown(UI_LOOK_SECTION_RATE_CONTROL_5));
}

// The sections' views: 15 from the settings opens their rate deviations
// (a section the task controller's rate deviates on shows it, the others
// their warning), 19 turns between them and the combination each section
// applies, the page indicator's button turns to the sixth section and the
// back key goes back.
TEST_F(RateControlPage, TheSectionsViewsShowTheirDeviationsAndCombinationsAndTurnTheirSections) {
  boot_page(true);
  ASSERT_EQ(anz_teilbreiten_total_b, 6u);
  task_controller_deviations();
  open_page();
  choose(UI_BTN_SRC_BY_TC);
  chosen(false, true, "by the task controller");
  press_at(3); // 15: the deviations
  EXPECT_EQ(Visible_SRC_Page, 0u);
  caption(UI_OBJ_SRC_CAPTION_DEVIATIONS, false);
  keys({UI_LOOK_SECTION_RATE_CONTROL_5, UI_OBJ_PAGE_INDICATOR},
       {UI_LOOK_SECTION_RATE_CONTROL_1, UI_LOOK_SECTION_RATE_CONTROL_3, UI_LOOK_SECTION_RATE_CONTROL_3_ALT,
        UI_LOOK_SECTION_RATE_CONTROL_6, UI_LOOK_SECTION_RATE_CONTROL_9});
  EXPECT_EQ(routes::detail::key_text(vt_->model(), UI_SK_KEY(UI_SKM_SECTION_RATE_CONTROL, 10)), "Back");
  EXPECT_EQ(line(0), "Section 1 100 % !") << "no rate from the task controller: the warning";
  EXPECT_EQ(line(1), "Section 2 115 %");
  for (uint8_t k = 2; k < 5; ++k) EXPECT_EQ(line(k), "Section " + std::to_string(k + 1) + " 100 % !");
  lines_readable("rate_control_deviations.png");
  turn(); // the sixth section
  EXPECT_EQ(Page_Index_SRC, 1u);
  EXPECT_EQ(Visible_SRC_Page, 0u);
  EXPECT_EQ(line(0), "Section 6 87 %");
  EXPECT_EQ(line(1), "") << "no seventh section";
  EXPECT_EQ(vt_->model().object(UI_NV_PAGE_SHOWN)->value, 2u);
  lines_readable("rate_control_deviations_6.png");
  turn(); // round to the first five
  EXPECT_EQ(Page_Index_SRC, 0u);
  // Rate control by sensors chosen instead on the settings view (the back
  // key): a section without a sensor's figure shows none.
  press_at(10);
  ASSERT_EQ(Visible_SRC_Page, UI_SRC_VIEW_SETTINGS);
  choose(UI_BTN_SRC_BY_SENSORS);
  chosen(true, false, "by sensors over the task controller");
  press_at(3); // 15: the deviations
  ASSERT_EQ(Visible_SRC_Page, 0u);
  EXPECT_EQ(line(0), "Section 1 9999 % !");
  press_at(5); // 19: the sections' combinations, on the same page
  EXPECT_EQ(Visible_SRC_Page, 1u);
  EXPECT_EQ(Page_Index_SRC, 0u);
  caption(UI_OBJ_SRC_CAPTION_SECTION_COMBINATIONS, false);
  keys({UI_LOOK_SECTION_RATE_CONTROL_5_ALT, UI_OBJ_PAGE_INDICATOR}, {UI_LOOK_SECTION_RATE_CONTROL_5});
  EXPECT_EQ(vt_->model().object(UI_PTR_PARAM_LINE)->value, uint32_t(UI_OBJ_SRC_COMBINATION_LINE_FIRST));
  for (uint8_t k = 0; k < 5; ++k)
    EXPECT_EQ(line(k).rfind("Section " + std::to_string(k + 1) + " Combination ", 0), 0u) << line(k);
  lines_readable("rate_control_section_combinations.png");
  press_at(5); // 19: the deviations again
  EXPECT_EQ(Visible_SRC_Page, 0u);
  EXPECT_EQ(line(0), "Section 1 9999 % !");
  press_at(10); // back: the settings view
  EXPECT_EQ(Visible_SRC_Page, UI_SRC_VIEW_SETTINGS);
  caption(UI_OBJ_SRC_CAPTION_SETTINGS, false);
  keys({UI_LOOK_SECTION_RATE_CONTROL_3, UI_LOOK_SECTION_RATE_CONTROL_6},
       {UI_LOOK_SECTION_RATE_CONTROL_3_ALT, UI_LOOK_SECTION_RATE_CONTROL_5, UI_LOOK_SECTION_RATE_CONTROL_5_ALT,
        UI_OBJ_PAGE_INDICATOR});
  press_at(10); // and to the second machine menu
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE_2);
}

// The Vario nozzle settings (635 on 14018) of the options machine (a
// third holder the operator may choose): key 18 turns the first page to
// the editing pages 4 and 5; their back key goes back to the first page,
// the first page's to the machine menu.
TEST_F(OptionsPagesKeys, TheNozzleSettingsBackKeyGoesBackToTheFirstPageAndTheMenu) {
  boot_options(open_access);
  open(UI_MASK_NOZZLE_SETTINGS, UI_SKM_NOZZLE_SETTINGS);
  expect_page(UI_MASK_NOZZLE_SETTINGS, UI_SKM_NOZZLE_SETTINGS);
  ASSERT_EQ(Page_Index_MultiNozzle, 1u);
  press_at(9); // 18: the first editing page
  EXPECT_EQ(Page_Index_MultiNozzle, 4u);
  press_at(9); // and the second
  ASSERT_EQ(Page_Index_MultiNozzle, 5u);
  expect_page(UI_MASK_NOZZLE_SETTINGS, UI_SKM_NOZZLE_SETTINGS);
  press_at(10); // the editing pages go back to the first page
  EXPECT_EQ(Page_Index_MultiNozzle, 1u);
  expect_page(UI_MASK_NOZZLE_SETTINGS, UI_SKM_NOZZLE_SETTINGS);
  press_at(10); // and the first page to the machine menu
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
}

// The filling page's own keys (660): the two-step filling's higher limit
// is switched by its key.
TEST_F(SettingPagesKeys, TheFillingKeySwitchesTheTwoStepFillingsHigherLimit) {
  boot(open_access);
  open(UI_MASK_FILLING, UI_SKM_FILLING);
  expect_page(UI_MASK_FILLING, UI_SKM_FILLING);
  in_task([] {
    BoomRinsing_session_enabled = 0;
    _2_step_filling_mode_active = 1;
    higher_level_limit = 0;
  });
  press_at(4); // the two-step filling's higher limit
  EXPECT_EQ(higher_level_limit, 1u);
  press_at(4);
  EXPECT_EQ(higher_level_limit, 0u);
}

// The Vario nozzle page's buttons, pressed on the terminal's nozzle
// settings page (14018): 71 and 72 step through the applied combinations
// (within their count) and the screen marks the selected one, 70 excludes
// the selected one from the automatic choice (saved, kept over a restart;
// the page then offers to take it back) and takes it back; 82 switches to
// the second nozzle set and back, the set's output pin following.
TEST_F(SettingPagesKeys, TheVarioButtonsSelectAndExcludeCombinationsAndSwitchTheNozzleSet) {
  // The machine's nozzle holders 1 and 2 combined (the machine menu offers
  // the nozzle settings), the second nozzle set's output.
  boot(
      [](_diag& d) {
        open_access(d);
        d.Nozzles_combinations = 0x03;
      },
      {}, "function 0x110 SECOND_VARIO_SET key=toggle port1=out:32\n");
  ASSERT_NE(HW_IsFunctionConfigured(272), 0xFFFFu);
  // Three combinations applied (holder 1, holders 1 and 2, holder 2), the first selected.
  const auto three_combinations = [] {
    const uint8_t combination[3] = {1, 3, 2};
    MN_NumberOfAppliedCombinations = 3;
    for (uint8_t u = 0; u < 3; ++u) {
      supported_rate_table[u].combination = combination[u];
      Combinations_Rate_Min_Max[u][0] = uint16_t(100u + 100u * u);
      Combinations_Rate_Min_Max[u][1] = uint16_t(250u + 100u * u);
    }
    selected_combination_idx = 0;
  };
  in_task(three_combinations);
  open(UI_MASK_NOZZLE_SETTINGS, UI_SKM_NOZZLE_SETTINGS);
  // The terminal's model (a new one after the restart).
  const auto m = [&]() -> const vtpeer::VtModel& { return vt_->model(); };
  const auto press = [&](uint16_t button) {
    ASSERT_TRUE(m().is_shown(button)) << button << "\n" << vt_->describe();
    ASSERT_TRUE(vt_->button(button, KEY_BEGIN));
    sim::run_for(100 * kMilli);
    ASSERT_TRUE(vt_->button(button, 0));
    sim::run_for(600 * kMilli);
  };
  // The rectangle the screen marks as selected (its marker pointer set), 255: none.
  const auto marked = [&] {
    uint8_t found = 255;
    for (uint8_t u = 0; u < 3; ++u) {
      const vtpeer::VtObject* p = m().object(uint16_t(UI_PTR_COMBINATION_MARK_FIRST + u));
      if (p && p->value != 0xFFFFu) found = found == 255 ? u : 254; // 254: more than one
    }
    return found;
  };
  EXPECT_TRUE(m().is_shown(UI_BTN_VARIO_SET_SWITCH)) << "the second set's output is configured";
  // Each entry of the diagram shows the image naming its holders.
  const char* const names[3] = {"1", "1+2", "2"};
  for (uint8_t u = 0; u < 3; ++u) {
    const vtpeer::VtObject* pointer = m().object(uint16_t(UI_PTR_COMBINATION_IMAGE_FIRST + u));
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(m().text_of(uint16_t(pointer->value)), names[u]);
  }
  EXPECT_EQ(m().object(uint16_t(UI_PTR_COMBINATION_IMAGE_FIRST + 3))->value, 0xFFFFu) << "an empty entry";
  EXPECT_FALSE(m().is_shown(UI_BTN_COMBINATION_INCLUDE)) << "nothing excluded yet";
  uint8_t steps[6] = {}, shown[6] = {};
  for (int i = 0; i < 3; ++i) press(UI_BTN_COMBINATION_NEXT), steps[i] = selected_combination_idx, shown[i] = marked();
  for (int i = 0; i < 3; ++i)
    press(UI_BTN_COMBINATION_PREVIOUS), steps[3 + i] = selected_combination_idx, shown[3 + i] = marked();
  EXPECT_EQ(steps[0], 1u);
  EXPECT_EQ(steps[1], 2u);
  EXPECT_EQ(steps[2], 2u) << "no step past the last combination";
  EXPECT_EQ(steps[3], 1u);
  EXPECT_EQ(steps[5], 0u) << "no step before the first";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(shown[i], steps[i]) << "the screen marks the selection, step " << i;

  press(UI_BTN_COMBINATION_NEXT); // the combination of holders 1 and 2
  press(UI_BTN_COMBINATION_EXCLUDE);
  uint16_t excluded = 0;
  in_task([&] { memcpy(&excluded, _ptr_diag_Vario_excluded_combination_mask, sizeof excluded); });
  EXPECT_EQ(excluded & 0x04u, 0x04u) << "combination 3 excluded";
  EXPECT_TRUE(m().is_shown(UI_BTN_COMBINATION_INCLUDE)) << "the page offers to take it back";
  EXPECT_FALSE(m().is_shown(UI_BTN_COMBINATION_EXCLUDE));

  // The second nozzle set: its output pin on the board follows the button.
  const auto pin_on = [&] {
    const plant::Pin p = plant::output_pin(machine::plant_view(machine_), 272);
    return p.wired() && mcu::gpio_pin_level(p.port, p.pin) == 1;
  };
  ASSERT_TRUE(plant::output_pin(machine::plant_view(machine_), 272).wired());
  EXPECT_FALSE(pin_on());
  press(UI_BTN_VARIO_SET_SWITCH);
  EXPECT_EQ(diag.UserSelected_VarioNozzlesSet, 1u);
  EXPECT_TRUE(pin_on()) << "the second set's output";
  press(UI_BTN_VARIO_SET_SWITCH);
  EXPECT_EQ(diag.UserSelected_VarioNozzlesSet, 0u);
  EXPECT_FALSE(pin_on());

  restart();
  uint16_t kept = 0;
  in_task([&] { memcpy(&kept, _ptr_diag_Vario_excluded_combination_mask, sizeof kept); });
  EXPECT_EQ(kept & 0x04u, 0x04u) << "the exclusion is stored";
  in_task(three_combinations);
  open(UI_MASK_NOZZLE_SETTINGS, UI_SKM_NOZZLE_SETTINGS);
  press(UI_BTN_COMBINATION_NEXT);
  EXPECT_TRUE(m().is_shown(UI_BTN_COMBINATION_INCLUDE));
  press(UI_BTN_COMBINATION_INCLUDE);
  in_task([&] { memcpy(&kept, _ptr_diag_Vario_excluded_combination_mask, sizeof kept); });
  EXPECT_EQ(kept & 0x04u, 0u) << "and taken back";
  EXPECT_TRUE(m().is_shown(UI_BTN_COMBINATION_EXCLUDE));
}

// The boom sections page's section switches (the buttons of the lines of
// its sections' view, opened by soft keys): a press switches the line's
// section off for good - the line shows the "off" text instead of its
// mark, its nozzle count and list are disabled - and its valve stays
// closed while the machine sprays with all other sections open; the state
// is kept over a restart and a second press allows the section again. On
// the second page of sections the first line's button is the sixth
// section's, and the first page shows its own sections' states again.
TEST_F(SettingPagesKeys, TheSectionSwitchesTurnTheirSectionOffForGoodAndBack) {
  with_plant_ = true;
  boot(open_access);
  ASSERT_EQ(anz_teilbreiten_total_b, 6u);
  const test::ScratchDir scratch("section_switches");
  const auto m = [&]() -> const vtpeer::VtModel& { return vt_->model(); };
  const auto open_sections = [&] {
    for (int i = 0; i < 16 && m().active_soft_key_mask() != UI_SKM_WORK_MAIN; ++i) press_at(10);
    press_at(6); // the main menu
    expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
    press_at(2); // 13: the boom sections
    expect_page(UI_MASK_BOOM_SECTIONS, UI_SKM_BOOM_SECTIONS);
    press_at(5); // 19: the sections' view
    EXPECT_EQ(m().object(UI_PTR_PARAM_LINE)->value, uint32_t(UI_OBJ_SECTION_LINE_FIRST));
  };
  const auto press = [&](uint8_t line) {
    const uint16_t button = uint16_t(UI_BTN_SECTION_SWITCH_FIRST + line);
    ASSERT_TRUE(m().is_shown(button)) << button << "\n" << vt_->describe();
    ASSERT_TRUE(vt_->button(button, KEY_BEGIN));
    sim::run_for(100 * kMilli);
    ASSERT_TRUE(vt_->button(button, KEY_RELEASED));
    sim::run_for(800 * kMilli);
  };
  // What line k of the shown page says: 1 allowed (the mark, the inputs
  // enabled), 0 off (the text, the inputs disabled), 2 anything else.
  const auto line_state = [&](uint8_t k) {
    const vtpeer::VtObject* pointer = m().object(uint16_t(UI_PTR_SECTION_SWITCH + k));
    const vtpeer::VtObject* nozzles = m().object(uint16_t(UI_IN_SECTION_SWITCH + k));
    const vtpeer::VtObject* list = m().object(uint16_t(UI_IN_SECTION_OFF_FIRST + k));
    if (!pointer || !nozzles || !list) return 2;
    const bool mark = m().is_shown(uint16_t(UI_OBJ_SECTION_SWITCH_MARK + k));
    const bool enabled = (nozzles->enabled & 1u) && (list->enabled & 1u);
    if (mark && enabled && pointer->value == 0xFFFFu && m().text_of(list->id) == "On") return 1;
    if (!mark && !enabled && pointer->value == UI_TXT_SECTION_OFF && m().text_of(list->id) == "Off") return 0;
    return 2;
  };
  const auto stored = [] {
    return uint32_t(diag.sections_perm_off_1_to_16) | uint32_t(diag.sections_perm_off_17_to_24) << 16;
  };
  const auto configuration = [] {
    uint32_t c;
    std::memcpy(&c, &diag.Boom_Configuration, sizeof c);
    return c;
  };

  open_sections();
  for (uint8_t k = 0; k < 5; ++k) EXPECT_EQ(line_state(k), 1) << "line " << int(k);
  press(1); // the second section off for good
  EXPECT_EQ(sections_perm_off & 0x3Fu, 0x3Du);
  EXPECT_EQ(stored() & 0x3Fu, 0x3Du) << "stored by the spraying task";
  EXPECT_EQ(configuration() & 0x02u, 0u);
  EXPECT_EQ(line_state(1), 0) << vt_->describe();
  for (uint8_t k : {0, 2, 3, 4}) EXPECT_EQ(line_state(k), 1) << "line " << int(k);
  EXPECT_EQ(m().text_of(UI_TXT_SECTION_OFF), "OFF");
  const vtpeer::Screen shot = booted::write_screen(m(), (scratch.path() / "section_2_off.png").string());
  EXPECT_EQ(shot.clipped.size(), 0u) << "every text fits its field";
  for (const vtpeer::Overlap& o : vtpeer::overlapping_siblings(m())) { // in a section's line or its switch
    const bool line = o.parent >= UI_OBJ_SECTION_LINE_FIRST && o.parent < UI_OBJ_SECTION_LINE_FIRST + 5;
    const bool button = o.parent >= UI_BTN_SECTION_SWITCH_FIRST && o.parent < UI_BTN_SECTION_SWITCH_FIRST + 5;
    EXPECT_FALSE(line || button) << o.parent << ": " << o.first << " overlaps " << o.second;
  }

  // Spraying with every allowed section on: the second's valve stays closed.
  ASSERT_EQ(routes::back_to_work_mask(*vt_), "") << vt_->describe();
  in_task([] {
    HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_OPPOSITE, KEY_TYPE_SET);
    HW_ApplySoftkeyByFunction(MAIN_VALVE, KEY_OPPOSITE, KEY_TYPE_SET);
    LetSectionPermanentlyOpen = 1;
  });
  for (int i = 0; i < 16 && m().active_soft_key_mask() != UI_SKM_WORK_SECTIONS; ++i) press_at(10);
  press_at(6); // the main spraying key
  for (int i = 0; i < 40 && SPR_IntrlCtrlBool != 1; ++i) sim::run_for(250 * kMilli);
  ASSERT_EQ(SPR_IntrlCtrlBool, 1u) << "the machine sprays";
  in_task([] { switch_partial_width(1, 254); }); // every allowed section on
  sim::run_for(2000 * kMilli);                   // the valves' delays
  const plant::State& field = plant::model().state();
  for (unsigned s = 0; s < 6; ++s) {
    if (s == 1)
      EXPECT_LT(field.section_open[s], 0.01) << "the section switched off stays closed";
    else
      EXPECT_GT(field.section_open[s], 0.99) << "section " << s + 1;
  }

  // Kept over a restart; a second press allows the section again.
  restart();
  EXPECT_EQ(sections_perm_off & 0x3Fu, 0x3Du);
  open_sections();
  EXPECT_EQ(line_state(1), 0) << vt_->describe();
  press(1);
  EXPECT_EQ(sections_perm_off & 0x3Fu, 0x3Fu);
  EXPECT_EQ(stored() & 0x3Fu, 0x3Fu);
  EXPECT_EQ(configuration() & 0x02u, 0x02u);
  EXPECT_EQ(line_state(1), 1);

  // The second page: its first line is the sixth section.
  turn(); // the sixth section
  ASSERT_EQ(visible_section_page_index, 1u);
  EXPECT_FALSE(m().is_shown(uint16_t(UI_BTN_SECTION_SWITCH_FIRST + 1))) << "no seventh section";
  press(0);
  EXPECT_EQ(sections_perm_off & 0x3Fu, 0x1Fu) << "the sixth section, not the first";
  EXPECT_EQ(stored() & 0x3Fu, 0x1Fu);
  EXPECT_EQ(line_state(0), 0);
  booted::write_screen(m(), (scratch.path() / "section_6_off.png").string());
  turn(); // round to the first five: their own states
  ASSERT_EQ(visible_section_page_index, 0u);
  for (uint8_t k = 0; k < 5; ++k) EXPECT_EQ(line_state(k), 1) << "line " << int(k);
}

// The scissor settings page (668 on 14042) from the second settings menu:
// the terminal shows the page's keys, its calibration key and back key
// reach the scissor task, and the back key of the task's settings view
// leaves to the menu that opened the page.
class ScissorPageKeys : public PagesOnTheTerminal<boom_machine::BoomBooted> {};

__attribute__((no_sanitize("vptr"))) uint8_t scissor_mode() { return ScissorPosition.mode; }

TEST_F(ScissorPageKeys, TheScissorSettingsKeysReachTheTaskAndTheBackKeyLeaves) {
  boot_boom(boom_machine::text(R"(
function 0x178 RP_LEFT_IN    port1=out:32
function 0x179 RP_LEFT_OUT   port1=out:31
function 0x17A RP_RIGHT_IN   port1=out:30
function 0x17B RP_RIGHT_OUT  port1=out:29
function 0x2A6 BOOM_RP_SPACING_LEFT   port1=analog:15:0-10V
function 0x2A8 BOOM_RP_SPACING_RIGHT  port1=analog:20:0-10V
)",
                               {"SECTION_4_ON", "SECTION_5_ON", "SECTION_6_ON", "VALVE_REG_PLUS", "VALVE_REG_MINUS"}),
            open_access);
  ASSERT_EQ(ScissorPosition_regulation_is_available(), 1u);
  open(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_SETTINGS_2);
  press_at(7); // the scissor settings
  expect_page(UI_MASK_PLAIN_2, UI_SKM_SCISSOR_SETTINGS);
  ASSERT_EQ(scissor_mode(), POSITION_MASK_SETTINGS);
  press_at(5); // the calibration view
  EXPECT_NE(scissor_mode(), POSITION_MASK_SETTINGS);
  press_at(10); // the task takes the back key: its settings view again
  EXPECT_EQ(scissor_mode(), POSITION_MASK_SETTINGS);
  expect_page(UI_MASK_PLAIN_2, UI_SKM_SCISSOR_SETTINGS);
  press_at(10); // and the page is left to the menu
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_SETTINGS_2);
}

} // namespace
