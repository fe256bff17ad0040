// The pump and fan speed regulation's page as the operator reaches it, on
// the booted air-assisted machine (its regulation holds the pump; it has a
// fan speed sensor too) and on the same machine whose regulation holds the
// fans: the second settings menu's key and the page's title name the
// machine regulated, whatever sensors the machine has; the page shows its
// settings at once (the values themselves: the page-inputs table) and its
// back key reads "Back" and goes back at its press.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "booted_sprayer.h"
#include "operator_routes.h"
#include "support/sprayer_machine.h"

namespace {

using sim::kMilli;

std::string air_assisted_file() {
  std::ifstream in(std::string(SOURCE_DIR) + "/UserApp/machines/air_assisted.machine");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SpeedRegulationPage : public booted::BootedSprayer {};

TEST_F(SpeedRegulationPage, ItsKeyAndTitleNameTheMachineRegulatedAndItsBackKeyLeaves) {
  const struct {
    const char* name;
    const char* options; // RPM_reg_options: 0x0001 the pump
    const char *key, *title;
  } kCases[] = {
      {"the pump", "RPM_reg_options = 0x0001\n", "Pump RPM", "Pump speed control"},
      {"the fans", "RPM_reg_options = 0x0000\n", "Fan RPM", "Fan speed control"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    text_ = machine::alone_copy(air_assisted_file() + c.options);
    boot();
    if (HasFatalFailure()) return;
    acknowledge_alarms();
    ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "settings menu 2"), "");
    const uint16_t key = routes::key(UI_SKM_MENU_SETTINGS_2, 13);
    EXPECT_EQ(routes::detail::key_text(vt_->model(), key), c.key);
    ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "rpm settings"), "");
    std::string title = vt_->model().text_of(UI_TXT_RPM_SETTINGS_TITLE);
    title.erase(title.find_last_not_of(' ') + 1);
    EXPECT_EQ(title, c.title);
    EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_PAGE_INDICATOR)) << "one page";
    const uint16_t back = routes::detail::key_with_code(*vt_, 4);
    EXPECT_EQ(routes::detail::key_text(vt_->model(), back), "Back");
    ASSERT_TRUE(vt_->press_key(back));
    sim::run_for(800 * kMilli);
    EXPECT_EQ(vt_->model().active_soft_key_mask(), UI_SKM_MENU_SETTINGS_2) << vt_->describe();
    TearDown();
  }
}

} // namespace
