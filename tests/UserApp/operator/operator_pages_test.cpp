// The machine menu and its pages as a person reads them on the simulated
// terminal, reached by the keys the terminal shows: every page opens with
// the objects the sprayer names on it (none the terminal does not hold,
// and the memory pools never run out while the page is built), every key
// shows its function's label, every value its caption and unit, nothing
// is drawn over anything else and no text is cut off
// (page_findings, support/page_check.h).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "CL_Fault.h"
#include "Fault_Report.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "support/page_check.h"

namespace {

using sim::kMilli;

// Key codes of the work keys (602) and of the machine menu (636).
constexpr uint8_t kCountersKey = 19, kMenuKey = 20, kFillingKey = 21, kNextKey = 2, kBackKey = 4;
constexpr uint8_t kSpeedKey = 11, kSidesKey = 12, kSectionsKey = 13, kNozzleSettingsKey = 16;
constexpr uint8_t kUsUnits = 0x5A; // distance, area imperial/US; volume, mass US

// Function codes of the commands that change an object, and what the
// object must be for each (ISO 11783-6).
constexpr uint8_t kHideShow = 0xA0, kEnableDisable = 0xA1, kChangeNumeric = 0xA8, kPagesChangeAttribute = 0xAF,
                  kChangeString = 0xB3;

class OperatorPages : public booted::BootedSprayer {
protected:
  // The operator presses the key of the shown soft key mask that carries
  // `code` (the terminal turns to its key page).
  void press_code(uint8_t code, sim::Nanos hold = 0) {
    const std::vector<uint16_t> keys = vt_->model().soft_keys();
    for (size_t i = 0; i < keys.size(); ++i)
      if (vt_->model().object(keys[i])->get(2) == code) {
        ASSERT_TRUE(vt_->press_soft_key(i, hold));
        sim::run_for(1500 * kMilli);
        return;
      }
    FAIL() << "no key with code " << int(code) << "\n" << vt_->describe();
  }
  void expect_page(uint16_t data_mask, uint16_t soft_keys) {
    ASSERT_EQ(vt_->model().active_mask(), data_mask) << vt_->describe();
    ASSERT_EQ(vt_->model().active_soft_key_mask(), soft_keys) << vt_->describe();
  }
  // The commands since the `from`-th message that name an object the
  // terminal does not hold, or one of a type the command does not change.
  std::string misdirected(size_t from) const {
    std::ostringstream out;
    const auto& all = vt_->from_working_set();
    for (size_t i = from; i < all.size(); ++i) {
      const std::vector<uint8_t>& d = all[i].data;
      if (d.size() < 3) continue;
      const uint8_t f = d[0];
      if (f != kHideShow && f != kEnableDisable && f != kChangeNumeric && f != kPagesChangeAttribute &&
          f != kChangeString)
        continue;
      const uint16_t id = uint16_t(d[1] | d[2] << 8);
      const vtpeer::VtObject* o = vt_->model().object(id);
      const bool right = o && (f != kHideShow || o->type == vtpeer::kContainer) &&
                         (f != kChangeString || o->type == vtpeer::kOutputString ||
                          o->type == vtpeer::kStringVariable || o->type == vtpeer::kInputString);
      if (!right) out << "command 0x" << std::hex << int(f) << std::dec << " for object " << id << "\n";
    }
    return out.str();
  }
  uint16_t pool_full_faults() const { return Fault__CMX_MemoryBuffFull.pValue->Occurence; }
  // The screen as a PNG in the test's scratch folder (kept when it fails).
  void screen(const char* name) {
    booted::write_screen(vt_->model(),
                         (test::test_scratch(std::string("operator_pages_") + name) / "screen.png").string());
  }
  // What a soft key reads: its shown texts, one after the other.
  std::string label(uint16_t key) const {
    std::string out;
    std::function<void(uint16_t, int)> walk = [&](uint16_t id, int depth) {
      const vtpeer::VtObject* o = vt_->model().object(id);
      if (!o || depth > 8) return;
      if (o->type == vtpeer::kObjectPointer) {
        if (o->value != vtpeer::kNull) walk(uint16_t(o->value), depth + 1);
        return;
      }
      if (o->type == vtpeer::kContainer && o->hidden) return;
      if (o->type == vtpeer::kOutputString) {
        std::string t = vt_->model().text_of(id);
        t.erase(t.find_last_not_of(' ') + 1);
        if (!t.empty()) out += (out.empty() ? "" : " ") + t;
      }
      for (const vtpeer::VtChild& c : o->children) walk(c.id, depth + 1);
    };
    walk(key, 0);
    return out;
  }
  int x_of(uint16_t id) const {
    for (const vtpeer::Shown& s : vt_->model().shown())
      if (s.id == id) return s.x;
    return -1;
  }
};

// The main menu opens on a page whose objects the terminal all holds, and
// building it does not run the memory pools out (each command waits in
// them until the terminal has answered it). Its access lines name the code
// entries, whose digits stand most significant first.
TEST_F(OperatorPages, TheMainMenuOpensWithEveryObjectItNamesAndItsAccessLinesRead) {
  boot();
  const size_t from = vt_->from_working_set().size();
  const uint16_t full = pool_full_faults();
  press_code(kMenuKey);
  expect_page(UI_MASK_MACHINE_PARAMETERS, UI_SKM_MENU_MACHINE);
  EXPECT_EQ(misdirected(from), "");
  EXPECT_EQ(pool_full_faults(), full) << "a memory pool ran full while the page was built";
  EXPECT_EQ(page_findings(), "");
  screen("menu");
  const uint16_t digits[] = {1879, 1878, 1877, 1876, 1874, 1873, 1875, 1872, 1871, 1870}; // 10^9 .. 1
  for (size_t i = 1; i < sizeof digits / sizeof digits[0]; ++i)
    EXPECT_LT(x_of(digits[i - 1]), x_of(digits[i])) << digits[i - 1] << " left of " << digits[i];
  EXPECT_TRUE(vt_->model().is_shown(UI_NV_ACCESS_CODE - 3000));
  for (uint16_t id : {uint16_t(UI_NV_ACCESS_ID_USER), uint16_t(UI_NV_ACCESS_ID_SERVICE)}) {
    const vtpeer::VtObject* v = vt_->model().object(id);
    ASSERT_NE(v, nullptr);
    EXPECT_NE(v->value, 0u) << "the identifier " << id << " a dealer asks for";
  }
}

// The boom sections page: the chosen row spacing with its unit, the page
// counter as "1/2", the keys' labels whole.
TEST_F(OperatorPages, TheSectionsPageShowsTheRowSpacingWithItsUnitAndAWholePageCounter) {
  boot();
  press_code(kMenuKey);
  press_code(kSectionsKey);
  expect_page(UI_MASK_BOOM_SECTIONS, UI_SKM_BOOM_SECTIONS);
  test::PageCheck check;
  check.with_unit = {1538, 1543}; // working width, row spacing
  EXPECT_EQ(page_findings(check), "");
  EXPECT_EQ(vt_->model().text_of(UI_LBL_SECTION_LENGTHS), "cm");
  std::string counter;
  for (uint16_t id : {14501, 52040, 14502}) counter += vt_->model().text_of(id);
  EXPECT_EQ(counter, "1/2");
  screen("sections");
}

// The boom overview: its keys (the boom's folding keys) draw each of
// their lines apart ("Boom" above "All in"), on every page of keys.
TEST_F(OperatorPages, TheBoomOverviewKeysDrawTheirLinesApart) {
  boot();
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "boom overview"), "");
  EXPECT_EQ(page_findings(), "");
  screen("boom_overview");
}

// The speed calibration page: its lines one below the other, the pulses'
// caption in the calibration's unit.
TEST_F(OperatorPages, TheSpeedCalibrationPageReadsWithoutTextsOverEachOther) {
  boot();
  press_code(kMenuKey);
  press_code(kSpeedKey);
  expect_page(UI_MASK_SPEED_CALIBRATION, UI_SKM_SPEED_CALIBRATION);
  EXPECT_EQ(page_findings(), "");
  std::string caption = vt_->model().text_of(UI_TXT_SPEED_CAL_PULSES);
  caption.erase(caption.find_last_not_of(' ') + 1);
  EXPECT_EQ(caption, "Pulses/100 m");
  screen("speed_calibration");
}

// The side configuration page on a US terminal: every value with its
// caption, the working width in feet.
TEST_F(OperatorPages, TheSideConfigurationPageCaptionsEveryValueAndGivesTheWidthItsUnit) {
  test::VtSetup us;
  us.language[4] = kUsUnits;
  boot(nullptr, us);
  press_code(kMenuKey);
  press_code(kSidesKey);
  expect_page(UI_MASK_SIDE_CONFIGURATION, UI_SKM_SIDE_CONFIGURATION);
  test::PageCheck check;
  check.with_unit = {1805};
  EXPECT_EQ(page_findings(check), "");
  std::string unit = vt_->model().text_of(14960);
  unit.erase(unit.find_last_not_of(' ') + 1);
  EXPECT_EQ(unit, "ft");
  screen("side_configuration");
}

// The work keys of every work mask the navigation key pages through, on a
// US terminal: each key with its function's label (the section keys'
// among them), the work mask read right, the target rate entry with its
// US unit and the machine row's pictures apart.
TEST_F(OperatorPages, TheWorkKeysShowTheirFunctionsLabels) {
  test::VtSetup us;
  us.language[4] = kUsUnits;
  boot(nullptr, us);
  test::PageCheck check;
  check.with_unit = {1800};
  std::map<uint16_t, std::string> labels; // key code of mask 601 -> its label
  for (int n = 0; n < 16; ++n) {
    const uint16_t keys = vt_->model().active_soft_key_mask();
    EXPECT_EQ(page_findings(check), "") << "keys " << keys;
    if (keys == UI_SKM_WORK_SECTIONS)
      for (uint16_t key : vt_->model().soft_keys()) labels[uint16_t(vt_->model().object(key)->get(2))] = label(key);
    press_code(kNextKey);
    if (vt_->model().active_soft_key_mask() == UI_SKM_WORK_MAIN) break;
  }
  EXPECT_EQ(vt_->model().active_soft_key_mask(), UI_SKM_WORK_MAIN) << "the work keys page round";
  const std::map<uint16_t, std::string> expected = {{11, "Rate 100 %"}, {12, "Spray I/O"}, {13, "Left on"},
                                                    {14, "Right on"},   {15, "Left off"},  {16, "Right off"},
                                                    {17, "Rate -"},     {18, "Rate +"},    {2, "Next"}};
  for (const auto& [code, text] : expected) EXPECT_EQ(labels[code], text) << "601 key " << code;
  std::string unit = vt_->model().text_of(UI_LBL_TARGET_RATE);
  unit.erase(unit.find_last_not_of(' ') + 1);
  EXPECT_EQ(unit, "gal/ac");
  // The machine row: the machine's kind ("Trailed") and under it its units
  // ("8 sides"), apart.
  const vtpeer::VtObject* kind = vt_->model().object(UI_PIC_TRAILED);
  ASSERT_TRUE(vt_->model().is_shown(UI_PIC_TRAILED)) << vt_->describe();
  EXPECT_EQ(vt_->model().text_of(UI_PIC_TRAILED), "Trailed");
  int kind_y = -1, units_y = -1;
  std::string units;
  for (const vtpeer::Shown& sh : vt_->model().shown()) {
    if (sh.id == UI_PIC_TRAILED) kind_y = sh.y;
    if (sh.id >= UI_PIC_UNITS_2 && sh.id <= UI_PIC_UNITS_2 + 16) units_y = sh.y, units = vt_->model().text_of(sh.id);
  }
  ASSERT_GE(units_y, 0);
  EXPECT_NE(units.find(" sides"), std::string::npos) << units;
  EXPECT_GE(units_y - (kind_y + int(kind->get(2))), 0) << "the kind and the units apart";
  screen("work");
}

// The counters page's keys name what they reset and choose; its second
// view hides them. The filling page's keys name their functions, where the
// machine has them.
TEST_F(OperatorPages, TheCountersAndFillingKeysNameTheirFunctions) {
  boot();
  press_code(kCountersKey);
  expect_page(UI_MASK_COUNTERS, UI_SKM_COUNTERS);
  EXPECT_EQ(page_findings(), "");
  std::map<uint16_t, std::string> counters;
  for (uint16_t key : vt_->model().soft_keys()) counters[uint16_t(vt_->model().object(key)->get(2))] = label(key);
  const std::map<uint16_t, std::string> counter_keys = {{11, "Reset all"},  {12, "Reset vol."},  {13, "Pause count"},
                                                        {14, "Reset area"}, {16, "Reset dist."}, {18, "Reset time"},
                                                        {kBackKey, "Back"}};
  for (const auto& [code, text] : counter_keys) EXPECT_EQ(counters[code], text) << "650 key " << code;
  screen("counters");
  touch(UI_BTN_NEXT_PAGE); // the page indicator: the second view
  ASSERT_EQ(vt_->model().active_mask(), UI_MASK_COUNTERS) << vt_->describe();
  for (uint16_t key : vt_->model().soft_keys()) {
    if (vt_->model().object(key)->get(2) != kBackKey) {
      EXPECT_EQ(label(key), "") << "key " << key << " on the second view";
    }
  }
  press_code(kBackKey); // back to the work mask
  ASSERT_EQ(vt_->model().active_mask(), UI_MASK_WORK) << vt_->describe();
  press_code(kFillingKey);
  expect_page(UI_MASK_FILLING, UI_SKM_FILLING);
  EXPECT_EQ(page_findings(), "");
  std::map<uint16_t, std::string> filling;
  for (uint16_t key : vt_->model().soft_keys()) filling[uint16_t(vt_->model().object(key)->get(2))] = label(key);
  // Without a fill-stop valve or a filling pump the fill keys (1, 2) have
  // nothing to start or stop, and the limit key (8) no pump to stop at the
  // limit: they stay blank.
  const std::map<uint16_t, std::string> filling_keys = {{11, ""},           {13, ""}, {12, "Tank full"},
                                                        {14, "Tank empty"}, {16, ""}, {kBackKey, "Back"}};
  for (const auto& [code, text] : filling_keys) EXPECT_EQ(filling[code], text) << "660 key " << code;
  screen("filling");
}

} // namespace

namespace {

// A machine with two selectable nozzles and their four combinations.
const char kTwoNozzles[] = "function 0x064 SELECTABLE_NOZZLE_1 port1=out:24\n"
                           "function 0x065 SELECTABLE_NOZZLE_2 port1=out:32\n"
                           "Nozzles_combinations = 0x0F\n"
                           "InstalledNozzle = 3, 5, 21, 21\n";

// The nozzle settings page draws the combinations' diagram below its
// settings: each applied combination a rectangle along the rate scale.
TEST_F(OperatorPages, TheNozzleSettingsPageDrawsTheCombinationsDiagram) {
  boot(nullptr, {}, kTwoNozzles);
  press_code(kMenuKey);
  press_code(kNozzleSettingsKey);
  expect_page(UI_MASK_NOZZLE_SETTINGS, UI_SKM_NOZZLE_SETTINGS);
  test::PageCheck check;
  check.layered = {UI_OBJ_DIAGRAM};
  EXPECT_EQ(test::check_page_readable(vt_->model(), check), "");
  ASSERT_TRUE(vt_->model().is_shown(UI_OBJ_DIAGRAM)) << vt_->describe();
  int drawn = 0;
  for (uint16_t u = 0; u < 15; ++u)
    if (vt_->model().object(uint16_t(UI_OBJ_RATE_RECT_FIRST + u))->get(1) > 1) ++drawn;
  EXPECT_GE(drawn, 2) << "the combinations' rectangles";
  screen("nozzle_settings");
}

// The page check reads the sprayer's debug output for a pool, the fault
// queue, the message blocks or the heap run out, and nothing else.
TEST(PageCheckLog, TellsTheLinesOfAMemoryRunOut) {
  const struct {
    const char* log;
    const char* finding;
  } cases[] = {
      {"\r\n Memory buffer 1 full ... 0x2001f000", "sprayer log:  Memory buffer 1 full ... 0x2001f000\n"},
      {"\r\nFault_Queue is full !!!\r\n VT: ready", "sprayer log: Fault_Queue is full !!!\n"},
      {"\r\n Trying to release a block not allocated or already released (MSG_POOL)... 0x0",
       "sprayer log:  Trying to release a block not allocated or already released (MSG_POOL)... 0x0\n"},
      {"\r\n* VT - Get Memory (1)\r\n Memory buffer state ok", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(test::check_sprayer_log(c.log), c.finding) << c.log;
}

// A terminal that answers the sprayer's value changes with an error: the
// page check tells each answer.
TEST_F(OperatorPages, ATerminalsErrorAnswerIsAFinding) {
  boot();
  EXPECT_EQ(page_findings(), "");
  vt_->refuse(kChangeNumeric, 0x04); // value out of range
  press_code(kCountersKey);
  const std::string findings = page_findings();
  EXPECT_NE(findings.find("the terminal answered an error: a8"), std::string::npos) << findings;
}

} // namespace
