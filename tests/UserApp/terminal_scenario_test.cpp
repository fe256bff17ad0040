// The operator at the simulated terminal of the booted sprayer, with the
// simulated sprayer on its pins: the section soft keys of the working mask
// close and open the plant's sections, and the terminal's screen (drawn
// into a PNG) shows the work mask with the section strip following.
#include <gtest/gtest.h>

#include <set>

#include "CL_Hard.h"
#include "SPR_Functions.h"
#include "SPR_Sections.h"
#include "UI_Display.h"
#include "UI_PoolObjects.h"
#include "booted_sprayer.h"

namespace {

using sim::kMilli;

constexpr uint16_t kMainValve = 62;
constexpr unsigned kSections = 6;

class TerminalScenario : public booted::BootedSprayer {
protected:
  // Soft Key Activation (function 0) of key `code` on the working soft key mask.
  void press(uint8_t code) {
    for (uint8_t activation : {1, 0}) {
      vt_->send_to_working_set({0x00, activation, uint8_t(6010 + code), uint8_t((6010 + code) >> 8), uint8_t(601),
                                uint8_t(601 >> 8), code, 0xFF});
      sim::run_for(200 * kMilli);
    }
  }
  // Litres each section gave the field over `ms` of spraying.
  std::vector<double> sprayed_over(unsigned ms) {
    std::vector<double> before(kSections);
    for (unsigned s = 0; s < kSections; ++s) before[s] = plant::model().state().section_l[s];
    sim::run_for(ms * kMilli);
    for (unsigned s = 0; s < kSections; ++s) before[s] = plant::model().state().section_l[s] - before[s];
    return before;
  }
  // The section strip's state objects the terminal draws now.
  std::set<uint16_t> strip() const {
    std::set<uint16_t> ids;
    for (const vtpeer::Shown& sh : vt_->model().shown())
      if (sh.id >= UI_OBJ_SECTION_STATE0 && sh.id < UI_OBJ_SECTION_STATE14 + UI_SECTION_ELEMENTS) ids.insert(sh.id);
    return ids;
  }
};

TEST_F(TerminalScenario, ASectionSoftKeyClosesAndOpensTheSectionOnThePlantAndTheScreenFollows) {
  with_plant_ = true;
  boot();
  in_task([] {
    HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_OPPOSITE, KEY_TYPE_SET);
    HW_ApplySoftkeyByFunction(kMainValve, KEY_OPPOSITE, KEY_TYPE_SET);
    LetSectionPermanentlyOpen = 1;
    sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0x3F;
    ActiveSectionsMask = 0x3F;
    switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
  });
  sim::run_for(3000 * kMilli);
  for (unsigned s = 0; s < kSections; ++s) EXPECT_GT(sprayed_over(2000)[s], 0.1) << "section " << s + 1;
  const std::set<uint16_t> all_on = strip();
  const test::ScratchDir scratch("terminal_scenario");

  // Key 16: the right-hand section off; it stops, the others go on.
  press(16);
  sim::run_for(1000 * kMilli);
  std::vector<double> l = sprayed_over(3000);
  for (unsigned s = 0; s < kSections; ++s)
    if (s == kSections - 1)
      EXPECT_LT(l[s], 0.05) << "section " << s + 1 << " closed";
    else
      EXPECT_GT(l[s], 0.1) << "section " << s + 1 << " sprays";
  EXPECT_EQ(vt_->model().active_mask(), UI_WORK_MASK);
  const std::set<uint16_t> one_off = strip();
  EXPECT_NE(one_off, all_on) << "the strip shows the closed section";
  std::vector<vtpeer::Shown> off_places;
  for (const vtpeer::Shown& sh : vt_->model().shown())
    if (one_off.count(sh.id) && !all_on.count(sh.id)) off_places.push_back(sh);
  ASSERT_FALSE(off_places.empty());
  const vtpeer::Screen off = booted::write_screen(vt_->model(), (scratch.path() / "section_off.png").string());

  // Key 14: the right-hand section on again; its litres go on.
  press(14);
  sim::run_for(1000 * kMilli);
  l = sprayed_over(3000);
  for (unsigned s = 0; s < kSections; ++s) EXPECT_GT(l[s], 0.1) << "section " << s + 1 << " sprays";
  EXPECT_EQ(strip(), all_on);
  const vtpeer::Screen on = booted::write_screen(vt_->model(), (scratch.path() / "section_on.png").string());
  // Where the closed section's state was drawn, the two screens differ.
  int differing = 0;
  for (const vtpeer::Shown& sh : off_places)
    for (int y = sh.y; y < sh.y + 8; ++y)
      for (int x = sh.x; x < sh.x + 8; ++x) differing += off.pixel(x, y) != on.pixel(x, y);
  EXPECT_GT(differing, 0);
}

} // namespace
