// The machine parameters page and the factory-parameter page of the booted
// sprayer at its simulated terminal.
//
// Machine parameters (data mask 14003): the settings record chooses five
// lines a page; the terminal shows the open lines, hides the lines and the
// pages restricted to the user level until its code is typed, and the
// pages behind the service lock until the service code is typed; the
// menu's paging wraps over the visible pages. The protection of the inputs
// is marked by their font on the terminal.
//
// Factory parameters (data mask 14034): below the service level the page
// does not open and its saving does not happen; at it, a technician picks
// a group or types a parameter's logical number, changes a value in the
// mirror of the settings record (the live record stays as it was), and the
// confirmed save writes it (the history log names the factory page as the
// settings' source): after a restart the value acts, and a changed soft key
// step keeps its list valid (its checksum was signed again).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "FactoryParameters.h"
#include "UI_Diag.h"
#include "UI_DisplayParameters.h"
#include "UI_Functions.h"
#include "UI_PoolNames.h"
#include "UI_SoftkeyMasks.h"
#include "UI_SoftkeyStates.h"
#include "UI_VTChange.h"
#include "booted_sprayer.h"
#include "operator_routes.h"

namespace {

using sim::kMilli;

constexpr uint16_t kLineOpen = UI_OBJ_ISB_FUNCTIONS_TITLE, kLineUser = UI_OBJ_ARM_ANGLE_SETTINGS,
                   kLineUserOnly = UI_OBJ_ARM_POINT_FIELDS, kLineBehindLock = UI_OBJ_ISB_SPRAYING;
constexpr uint32_t kUserCode = 12345678u, kServiceCode = 87654321u;

// Page 0: an open line and a line for the user level (mask bit 1); page 1:
// only a user-level line; page 2: the service lock; page 3: behind the
// lock; page 4: empty. Group 9 of the inputs protects bit 0 (inputs 1809,
// 1810, 1813, 1893).
void configure_pages(_diag& d) {
  d.FixedCfg.access_code_user = kUserCode;
  d.FixedCfg.access_code_service = kServiceCode;
  _ParametersConfig c{};
  c.page[0] = {0x0002, UI_SKM_MENU_MACHINE, 1, {kLineOpen, kLineUser, 0, 0, 0}};
  c.page[1] = {0x0001, UI_SKM_MENU_MACHINE, 2, {kLineUserOnly, 0, 0, 0, 0}};
  c.page[2] = {0x0000, UI_SKM_MENU_MACHINE, 3, {UI_OBJ_SERVICE_LOCK, 0, 0, 0, 0}};
  c.page[3] = {0x0000, UI_SKM_MENU_MACHINE, 4, {kLineBehindLock, 0, 0, 0, 0}};
  std::memcpy(&d.ParametersConfig, &c, sizeof c);
  std::memset(d.SpecificSettingsMask_Level1_Protection, 0, sizeof d.SpecificSettingsMask_Level1_Protection);
  d.SpecificSettingsMask_Level1_Protection[9] = 0x01;
  d.Factory_parameter_filter = 0;
}

class ParameterPages : public booted::BootedSprayer {
protected:
  void TearDown() override {
    Password_User_OK = Password_Service_OK = 0;
    BootedSprayer::TearDown();
  }
  uint32_t value_of(uint16_t id) const {
    const vtpeer::VtObject* o = vt_->model().object(id);
    return o ? o->value : 0xFFFFFFFFu;
  }
  std::vector<uint32_t> lines() const {
    std::vector<uint32_t> v;
    for (uint16_t i = 0; i < 5; ++i) v.push_back(value_of(uint16_t(UI_PTR_PARAM_LINE + i)));
    return v;
  }
  // The page's number and count as the terminal shows them.
  std::pair<uint32_t, uint32_t> page_of_pages() const {
    return {value_of(UI_NV_PAGE_SHOWN), value_of(UI_NV_PAGE_COUNT)};
  }
  // The machine menu by its key on the work mask: its first visible page.
  void open_machine_page() { ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "machine menu"), ""); }
  // The next page: the page indicator's button. The way back (2 -> 3) has
  // no key: the paging function itself is called for it.
  void page(uint8_t action) {
    if (action == 2) {
      ASSERT_TRUE(routes::act(*vt_, routes::next_page())) << vt_->refusals().back();
      sim::run_for(300 * kMilli);
      return;
    }
    static uint8_t a;
    a = action;
    in_task([] { (void)ManageParametersDisplay(a, 0xFFFF); });
    sim::run_for(600 * kMilli);
  }
  // The operator types a code digit by digit into the menu's code inputs
  // (their variables 4870.. weigh 1, 10, 100, 10000, 100000, 1000, 10^6, 10^7).
  void type_code(uint32_t code) {
    static const uint32_t kWeight[] = {1, 10, 100, 10000, 100000, 1000, 1000000, 10000000};
    for (uint16_t i = 0; i < 8; ++i) {
      const uint32_t digit = (code / kWeight[i]) % 10u;
      const uint16_t input = uint16_t(UI_NV_ACCESS_DIGIT_FIRST - UI_ENTRY_INPUT_TO_VARIABLE + i);
      ASSERT_TRUE(vt_->enter_numeric(input, digit)) << vt_->refusals().back();
      sim::run_for(300 * kMilli);
    }
  }
  void enter(uint16_t id, uint32_t v) {
    ASSERT_TRUE(vt_->enter_numeric(id, v)) << id << ": " << vt_->refusals().back();
    sim::run_for(400 * kMilli);
  }
};

TEST_F(ParameterPages, MachinePagesShowTheirLinesAndOpenWithTheAccessLevels) {
  boot(configure_pages);
  const test::ScratchDir scratch("machine_parameter_pages");
  open_machine_page();
  // No code: page 0 without its user line; pages 0 and 2 of 2 visible.
  EXPECT_EQ(lines(), (std::vector<uint32_t>{kLineOpen, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(page_of_pages(), std::make_pair(1u, 2u));
  EXPECT_TRUE(vt_->model().is_shown(kLineOpen));
  EXPECT_FALSE(vt_->model().is_shown(kLineUser));
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_PAGE_INDICATOR));
  EXPECT_EQ(vt_->model().object(1809)->get(4), UI_FONT_PARAM_LOCKED) << "a protected input is marked";
  booted::write_screen(vt_->model(), (scratch.path() / "machine_parameters_locked.png").string());

  // Paging over the visible pages, both ways, wrapping.
  struct Step {
    uint8_t action, index;
    uint32_t shown, first_line;
  } steps[] = {
      {2, 2, 2, UI_OBJ_SERVICE_LOCK}, {2, 0, 1, kLineOpen}, {3, 2, 2, UI_OBJ_SERVICE_LOCK}, {3, 0, 1, kLineOpen}};
  for (const Step& s : steps) {
    SCOPED_TRACE(int(s.action));
    page(s.action);
    EXPECT_EQ(parameter_page_index, s.index);
    EXPECT_EQ(page_of_pages(), std::make_pair(s.shown, 2u));
    EXPECT_EQ(lines()[0], s.first_line);
  }

  // The user code: the user lines and page 1 appear, the inputs' marks go.
  type_code(kUserCode);
  ASSERT_EQ(Password_User_OK, 1);
  EXPECT_EQ(lines(), (std::vector<uint32_t>{kLineOpen, kLineUser, 0xFFFF, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(page_of_pages(), std::make_pair(1u, 3u));
  for (uint16_t input : {1809, 1810, 1813, 1893}) {
    const vtpeer::VtObject* o = vt_->model().object(input);
    ASSERT_NE(o, nullptr) << input;
    EXPECT_EQ(o->get(4), UI_FONT_PARAM_FREE) << input;
  }
  EXPECT_TRUE(vt_->model().is_shown(kLineUser));

  // The service code: the page behind the lock appears.
  type_code(kServiceCode);
  ASSERT_EQ(Password_Service_OK, 1);
  EXPECT_EQ(page_of_pages(), std::make_pair(1u, 4u));
  page(3);
  EXPECT_EQ(parameter_page_index, 3);
  EXPECT_EQ(lines()[0], kLineBehindLock);
  EXPECT_TRUE(vt_->model().is_shown(kLineBehindLock));
  booted::write_screen(vt_->model(), (scratch.path() / "machine_parameters_service.png").string());
}

// The page's rules one by one, on the running terminal.
TEST_F(ParameterPages, PageRulesAndInputMarks) {
  boot(configure_pages);
  open_machine_page();
  // Index 4 while pages 3 and 4 are hidden: page 0.
  in_task([] {
    parameter_page_index = 4;
    (void)ManageParametersDisplay(1, 0xFFFF);
  });
  EXPECT_EQ(parameter_page_index, 0);
  EXPECT_EQ(virtual_parameter_page, 0);

  // The welcome page: its own five lines, one page, its header and keys.
  in_task([] {
    const uint16_t welcome[5] = {kLineOpen, 0, kLineUserOnly, 0, 0};
    std::memcpy(diag.Welcome_mask_parameter_ct, welcome, sizeof welcome);
    WelcomeMask_should_be_displayed = 1;
    (void)ManageParametersDisplay(1, 0xFFFF);
  });
  sim::run_for(600 * kMilli);
  EXPECT_EQ(lines(), (std::vector<uint32_t>{kLineOpen, 0xFFFF, kLineUserOnly, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(value_of(UI_PTR_PARAM_HEADER), UI_TXT_WELCOME_HEADER);
  EXPECT_EQ(vt_->model().active_soft_key_mask(), UI_SKM_WELCOME);
  EXPECT_EQ(WelcomeMask_should_be_displayed, 0);

  // The filling lines follow the container state and the two-tank display.
  in_task([] {
    diag.ParametersConfig.page[4].line[0] = UI_OBJ_PARAM_TANK_FILL;
    diag.ParametersConfig.page[4].line[1] = UI_OBJ_PARAM_TANK_LEVEL;
    diag.container_state_b = 2;
    diag._2_Tanks_Display_Options = 1;
    (void)ManageParametersDisplay(1, 0xFFFF);
  });
  EXPECT_EQ(FindObject_in_the_Parameters_ObjectList(UI_OBJ_PARAM_TWO_TANKS_FILL), 0x0400);
  EXPECT_EQ(FindObject_in_the_Parameters_ObjectList(UI_OBJ_PARAM_TWO_TANKS_LEVEL), 0x0401);
  EXPECT_EQ(IsObject_in_the_Parameters_ObjectList(UI_OBJ_PARAM_TANK_FILL), 0);
  EXPECT_EQ(total_parameter_pages, 2) << "page 4 lies behind the service lock";

  // A configuration without a line opens page 0 without a title.
  in_task([] {
    std::memset(&diag.ParametersConfig, 0, sizeof diag.ParametersConfig);
    diag.ParametersConfig.page[0].title = 7;
    parameter_page_index = 2;
    (void)ManageParametersDisplay(1, 0xFFFF);
  });
  EXPECT_EQ(parameter_page_index, 0);
  EXPECT_EQ(total_parameter_pages, 1);
  EXPECT_EQ(uint16_t(diag.ParametersConfig.page[0].title), 0xFFFF);

  // Input identifiers: group in the high byte, bits in the low byte.
  struct Case {
    uint16_t id;
    uint8_t user_ok, locked;
  } cases[] = {{0x0102, 0, 1}, {0x0102, 1, 0}, {0x0101, 0, 0}, {0x1701, 0, 0}, {0x0901, 0, 1}};
  for (const Case& c : cases) {
    static Case k;
    static uint8_t got;
    k = c;
    in_task([] {
      diag.SpecificSettingsMask_Level1_Protection[1] = 0x02;
      Password_User_OK = k.user_ok;
      got = Is_InputParameters_Protected(k.id);
    });
    EXPECT_EQ(got, c.locked) << std::hex << c.id << " user " << int(c.user_ok);
  }

  // The marks of group 9 bit 0 fall on rows 7 and 8, not on row 9.
  in_task([] {
    Password_User_OK = 0;
    std::memset(diag.SpecificSettingsMask_Level1_Protection, 0, sizeof diag.SpecificSettingsMask_Level1_Protection);
    diag.SpecificSettingsMask_Level1_Protection[9] = 0x01;
    Manage_Parameters_Protection(1);
  });
  sim::run_for(600 * kMilli);
  for (uint16_t input : {1809, 1810, 1813, 1893})
    EXPECT_EQ(vt_->model().object(input)->get(4), UI_FONT_PARAM_LOCKED) << input;
  EXPECT_NE(vt_->model().object(1898)->get(4), UI_FONT_PARAM_LOCKED);
}

// ---------------------------------------------------------------- factory page

uint16_t mirror_checksum(const uint8_t* mirror) {
  uint16_t sum = SKM_CHECKSUM_START;
  for (size_t i = 0; i < SKM_USER_STEPS * sizeof(_SKMRelocationStep); i += 2) {
    uint16_t w;
    std::memcpy(&w, mirror + offsetof(_diag, SKM_Relocation_Step) + i, 2);
    sum = uint16_t(sum + w);
  }
  return sum;
}

TEST_F(ParameterPages, FactoryPageOpensAndSavesOnlyAtTheServiceLevel) {
  boot([](_diag& d) { // the machine's own menus, to the diagnostics
    d.FixedCfg.access_code_user = kUserCode;
    d.FixedCfg.access_code_service = kServiceCode;
    d.Factory_parameter_filter = 0;
  });
  const test::ScratchDir scratch("factory_page");
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "diagnostics"), "");
  // The diagnostics' factory key (key code 11), as the operator presses it.
  const auto factory_key = [&] {
    ASSERT_TRUE(routes::act(*vt_, routes::press(routes::key(UI_SKM_DIAGNOSTICS, 11)))) << vt_->refusals().back();
    sim::run_for(800 * kMilli);
  };

  // The user level is not enough: the page does not open, alarm 31 says why
  // (its alarm mask shows); an entry of the page is refused as well.
  in_task([] { Password_User_OK = 1; });
  factory_key();
  EXPECT_EQ(vt_->model().active_mask(), UI_MASK_ALARM_2) << vt_->describe();
  EXPECT_EQ(ALARM_GetAlarmRequestState(UI_ALARM_PASSWORD), 1);
  EXPECT_NE(DISP_GetDisplayMask(), UI_MASK_FACTORY_SETTINGS);
  in_task([] { Process_FactoryParam_Inputs(UI_NV_FACTORY_FIRST, 1); });
  EXPECT_EQ(FactParam_current_abs_index, 0) << "no entry below the service level";
  ASSERT_TRUE(vt_->press_soft_key(0)) << "the operator acknowledges";
  sim::run_for(1000 * kMilli);
  ASSERT_EQ(vt_->model().active_mask(), UI_MASK_DIAGNOSTICS) << vt_->describe();
  uint8_t live_filter_before = diag.Factory_parameter_filter;

  // The service level opens it.
  in_task([] { Password_Service_OK = 1; });
  factory_key();
  sim::run_for(1000 * kMilli); // the mirror is read
  ASSERT_EQ(vt_->model().active_mask(), UI_MASK_FACTORY_SETTINGS) << vt_->describe();
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_FACTORY_GROUP_LINE));
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_FACTORY_PARAMETERS));

  // A group with one generic subgroup: no subgroup selector; an array field
  // shows its instance field and its value from the mirror.
  enter(UI_IN_FACTORY_FIRST, 3); // group 200
  EXPECT_EQ(value_of(UI_NV_FACTORY_GROUP_NUMBER), 200u);
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_FACTORY_SUBGROUPS));
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_FACTORY_PARAMETERS));
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_FACTORY_PARAM_INSTANCE)) << "densities 1 to 5";
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_FACTORY_SUBGROUP_INSTANCE));
  EXPECT_EQ(vt_->model().text_of(UI_TXT_FACTORY_PARAM_FIRST).substr(0, 14), "Liquid density");
  float density;
  std::memcpy(&density, &diag.Density_Liquid_f[0], sizeof density);
  EXPECT_EQ(value_of(UI_NV_FACTORY_LAST), uint32_t(double(density) * 1000.0 + 0.5)) << "three decimals";

  // A parameter of a filtered group is not taken by its number.
  in_task([] { diag.Factory_parameter_filter = 2; });
  enter(uint16_t(UI_NV_FACTORY_FIRST - UI_ENTRY_INPUT_TO_VARIABLE), 30);
  EXPECT_EQ(value_of(UI_NV_FACTORY_GROUP_NUMBER), 200u) << "nothing changed";
  in_task([] { diag.Factory_parameter_filter = 0; });
  live_filter_before = 0;

  // The key of the third full-layout soft key step, by its logical number:
  // the group has two subgroups, the selector shows.
  _SKMRelocationStep live_step;
  std::memcpy(&live_step, &diag.SKM_Relocation_Step[2], sizeof live_step);
  enter(uint16_t(UI_NV_FACTORY_FIRST - UI_ENTRY_INPUT_TO_VARIABLE), 681);
  EXPECT_EQ(value_of(UI_NV_FACTORY_GROUP_NUMBER), 709u);
  EXPECT_EQ(value_of(UI_NV_FACTORY_SUBGROUP_NUMBER), 18u);
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_FACTORY_SUBGROUP_INSTANCE)) << "steps 1 to 60";
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_FACTORY_SUBGROUPS)) << "subgroups 0 and 18";
  EXPECT_EQ(vt_->model().text_of(UI_IN_FACTORY_LAST).substr(0, 12), "Key step key") << vt_->describe();
  enter(uint16_t(UI_NV_FACTORY_SUBGROUP_INSTANCE - UI_ENTRY_INPUT_TO_VARIABLE), 3);
  const uint16_t new_key = uint16_t(live_step.NewSK == 6045 ? 6046 : 6045);
  LOG_Buffer[0] = 0;
  enter(uint16_t(UI_NV_FACTORY_LAST - UI_ENTRY_INPUT_TO_VARIABLE), new_key);
  ASSERT_NE(Mirror_Diag_Struct_ptr, nullptr);
  _SKMRelocationStep mirrored;
  std::memcpy(&mirrored, Mirror_Diag_Struct_ptr + offsetof(_diag, SKM_Relocation_Step) + 2 * sizeof mirrored,
              sizeof mirrored);
  EXPECT_EQ(mirrored.NewSK, new_key);
  uint16_t signed_sum;
  std::memcpy(&signed_sum, Mirror_Diag_Struct_ptr + offsetof(_diag, SKM_reallocation_checksum), 2);
  EXPECT_EQ(signed_sum, mirror_checksum(Mirror_Diag_Struct_ptr)) << "the mirrored steps signed again";
  _SKMRelocationStep live_now;
  std::memcpy(&live_now, &diag.SKM_Relocation_Step[2], sizeof live_now);
  EXPECT_EQ(live_now.NewSK, live_step.NewSK) << "the live record waits for the save";
  EXPECT_NE(strstr(LOG_Buffer, "Factory Param .idx 2, nr 681, idx 0 = "), nullptr) << LOG_Buffer;
  EXPECT_EQ(value_of(UI_PTR_SHARED_LAYOUT), UI_KEY_FACTORY_CANCEL);
  EXPECT_EQ(value_of(uint16_t(UI_PTR_SHARED_LAYOUT + 5)), UI_KEY_SAVE);
  booted::write_screen(vt_->model(), (scratch.path() / "factory_page.png").string());

  // The keys of the page's layout that share the save key's code (the
  // second, "Page -") save nothing: only the key that reads "Save" asks.
  ASSERT_EQ(vt_->model().soft_keys()[1], UI_SK_KEY(UI_SKM_SHARED_LAYOUT, 2)) << vt_->describe();
  ASSERT_TRUE(vt_->press_soft_key(1)) << vt_->describe();
  sim::run_for(600 * kMilli);
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_CONFIRM_WINDOW)) << "\"Page -\" asked to save";
  EXPECT_EQ(FactParam_saving_confirmation_required, 0);

  // The save asked, then the service level gone: nothing is saved.
  ASSERT_TRUE(vt_->press_soft_key(5)) << vt_->describe();
  sim::run_for(600 * kMilli);
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_CONFIRM_WINDOW));
  EXPECT_EQ(value_of(UI_PTR_CONFIRM_QUESTION), UI_TXT_CONFIRM_SAVE);
  in_task([] { Password_Service_OK = 0; });
  ASSERT_TRUE(vt_->button(UI_BTN_CONFIRM_YES, KEY_BEGIN));
  sim::run_for(2000 * kMilli);
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_CONFIRM_WINDOW));
  EXPECT_EQ(new_factory_param_to_save, 1) << "still pending";
  EXPECT_EQ(reset_required_by_new_factory_param, 0);
  EXPECT_EQ(vt_->model().active_mask(), UI_MASK_ALARM_2) << "alarm 31 says why";
  ASSERT_TRUE(vt_->press_soft_key(0));
  sim::run_for(1000 * kMilli);
  ASSERT_EQ(vt_->model().active_mask(), UI_MASK_FACTORY_SETTINGS) << vt_->describe();

  // At the service level the confirmed save writes the mirror back.
  in_task([] { Password_Service_OK = 1; });
  ASSERT_TRUE(vt_->press_soft_key(5));
  sim::run_for(600 * kMilli);
  ASSERT_TRUE(vt_->button(UI_BTN_CONFIRM_YES, KEY_BEGIN));
  sim::run_for(3000 * kMilli);
  EXPECT_EQ(new_factory_param_to_save, 0);
  EXPECT_EQ(reset_required_by_new_factory_param, 1);
  EXPECT_NE(sprayer_log().find(" - Apply new config from Factory settings page"), std::string::npos)
      << "the history log names where the settings came from";

  // After the restart the step acts and its list is valid.
  restart();
  std::memcpy(&live_now, &diag.SKM_Relocation_Step[2], sizeof live_now);
  EXPECT_EQ(live_now.NewSK, new_key);
  static uint8_t valid;
  in_task([] { valid = Verify_ReallocationChecksum(); });
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(diag.Factory_parameter_filter, live_filter_before);
}

// ---------------------------------------------------------------- the type table

TEST(FactoryParamTypes, RawValuesAndFieldsConvertByType) {
  struct Case {
    uint8_t type;
    uint32_t raw;
    double stored; // as the field reads it
  } cases[] = {
      {0, 200, 200},      {1, 65535, 65535},  {2, 4000000000u, 4000000000.0},
      {5, 0, -127},       {5, 254, 127},      {6, 0, -32767},
      {10, 125, 12.5},    {12, 1500, 1.5},    {14, 123456, 1.23456},
      {20, 0, -100000.0}, {21, 1000150, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    uint8_t field[4] = {};
    ASSERT_TRUE(FactoryParam_Store(c.type, c.raw, field));
    double got = 0;
    if (c.type == 0) got = field[0];
    if (c.type == 1) got = field[0] | field[1] << 8;
    if (c.type == 2) got = uint32_t(field[0] | field[1] << 8 | field[2] << 16 | uint32_t(field[3]) << 24);
    if (c.type == 5) got = int8_t(field[0]);
    if (c.type == 6) got = int16_t(field[0] | field[1] << 8);
    if (c.type >= 10) {
      float f;
      std::memcpy(&f, field, 4);
      got = f;
    }
    EXPECT_NEAR(got, c.stored, std::fabs(c.stored) * 1e-6 + 1e-9);
    EXPECT_EQ(FactoryParam_RawOf(c.type, field), c.raw) << "shown again as entered";
  }
  uint8_t field[4] = {1, 2, 3, 4};
  EXPECT_FALSE(FactoryParam_Store(0, 256, field)) << "beyond the type's range";
  EXPECT_FALSE(FactoryParam_Store(3, 1, field)) << "a type that stores nothing";
  EXPECT_FALSE(FactoryParam_Store(5, 255, field)) << "128 does not fit a signed byte";
  EXPECT_FALSE(FactoryParam_Store(7, 4294967295u, field));
  EXPECT_EQ(field[0], 1);
  EXPECT_EQ(FactoryParam_Width(3), 0);
}

TEST(FactoryParamTables, LookupsAndGroupFilter) {
  EXPECT_EQ(Get_FactoryParamGrp_Index(200), 3);
  EXPECT_EQ(Get_FactoryParamGrp_Index(800), 70);
  EXPECT_EQ(Get_FactoryParamGrp_Index(999), 255);
  EXPECT_EQ(Get_FactoryParam_AbsIndex_out_of_LogicalId(0xFFFE), 0xFFFF);
  const uint16_t row = Get_FactoryParam_AbsIndex_out_of_LogicalId(682);
  ASSERT_NE(row, 0xFFFF);
  EXPECT_EQ(FactoryParamList[row].Grp_Id, 709);
  // Every row's field lies inside the record at every instance, and logical numbers are unique.
  for (uint16_t r = 1; r < FactoryParamCount; ++r) {
    const _FactoryParam& p = FactoryParamList[r];
    const _FactoryParamSubGrp& s = FactoryParamSubGrpList[p.SubGrp_Id];
    const uint32_t w = FactoryParam_Width(p.Type), stride = s.Size ? s.Size : w;
    EXPECT_LE(p.Address + (s.Idx_max - s.Idx_min) * stride + (p.Idx_max - p.Idx_min) * w + w, sizeof(_diag)) << r;
    EXPECT_EQ(Get_FactoryParam_AbsIndex_out_of_LogicalId(p.LogiCal_Id), r);
    EXPECT_NE(Get_FactoryParamGrp_Index(p.Grp_Id), 255) << r;
  }
  const uint8_t saved = diag.Factory_parameter_filter;
  struct Case {
    uint8_t filter, group_row, enabled;
  } cases[] = {{0, 4, 1}, {1, 4, 0}, {1, 32, 1}, {2, 32, 0}, {2, 1, 1}, {0, 70, 1}};
  for (const Case& c : cases) {
    diag.Factory_parameter_filter = c.filter;
    EXPECT_EQ(Check_if_FactoryParamGrp_enabled(c.group_row), c.enabled) << int(c.filter) << " " << int(c.group_row);
  }
  diag.Factory_parameter_filter = saved;
}

} // namespace
