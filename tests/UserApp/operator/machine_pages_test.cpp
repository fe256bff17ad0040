// The machine, filling, section-rate and nozzle pages and the section
// drawings: the end-nozzle counts of GPS section control, the diagram's
// scale, moves and colours, the filling page's element list and cleaning
// progress as tables; and the booted sprayer spraying on its plant with the
// pages opened at the simulated terminal, whose screens are written into
// the scratch folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_VtServices.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_Inputs.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_FanControl.h"
#include "SPR_Functions.h"
#include "SPR_RegInteraction.h"
#include "SPR_Regulation.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_Units.h"
#include "SPR_TcCoupling.h"
#include "TDX_Task.h"
#include "UI_Diag.h"
#include "UI_DisplayNames.h"
#include "UI_DisplayParameterPages.h"
#include "UI_Functions.h"
#include "UI_Hardware.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "UI_Display.h"
#include "UI_MachinePages.h"
#include "UI_NozzleDiagram.h"
#include "UI_PoolObjects.h"
#include "UI_SettingsLists.h"
#include "UI_SideDisplay.h"
#include "UI_SoftkeyMasks.h"
#include "UI_SoftkeyStates.h"
#include "UI_VTChange.h"
#include "UI_VTChangeDeps.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "mcu/gpio_model.h"
#include "plant_wiring.h"
#include "support/processes.h"
#include "plant_view.h"

namespace machine_pages_test {
namespace {

using sim::kMilli;

TEST(SectionDrawings, TheEndNozzleCountsAreTheInactiveNozzlesBeforeTheFirstAndAfterTheLastActiveOne) {
  struct Case {
    uint32_t mask;
    uint8_t nozzles;
    uint32_t left, right;
  } cases[] = {
      {0x3F, 6, 0, 0},   // all active
      {0x1E, 6, 1, 1},   // nozzles 0 and 5 off
      {0x0A, 4, 1, 0},   // off, on, off, on: the last active nozzle ends the right count
      {0x00, 5, 5, 0},   // none active: all count left
      {0x01, 40, 0, 31}, // a mask holds 32 nozzles
      {0xF0, 8, 4, 0},
  };
  for (const Case& c : cases) {
    uint32_t left = 99, right = 99;
    UI_EndNozzleCounts(c.mask, c.nozzles, &left, &right);
    EXPECT_EQ(left, c.left) << std::hex << c.mask;
    EXPECT_EQ(right, c.right) << std::hex << c.mask;
  }
}

TEST(SectionDrawings, TheRateBarTablesGiveTheLongestBarToTheFirstRank) {
  EXPECT_EQ(SectionRate_LBG_lenght_400_400[2][0], 22);
  EXPECT_EQ(SectionRate_LBG_lenght_400_400[2][1], 12);
  EXPECT_EQ(SectionRate_LBG_lenght_400_400[2][2], 2);
  for (uint8_t n = 0; n < UI_RATE_BAR_ROWS; ++n)
    for (uint8_t r = 1; r < UI_RATE_BAR_ROWS; ++r) {
      EXPECT_LE(SectionRate_LBG_lenght_400_400[n][r], SectionRate_LBG_lenght_400_400[n][r - 1]) << int(n) << int(r);
      EXPECT_LE(SectionRate_LBG_lenght_272_272[n][r], SectionRate_LBG_lenght_272_272[n][r - 1]) << int(n) << int(r);
    }
}

TEST(SectionDrawings, TheTaskControllersSectionBlocksFollowDrivingHeldAndShownOff) {
  constexpr uint8_t S = UI_BLOCK_SHOW, H = UI_BLOCK_HIDE;
  struct Case {
    uint8_t gps, locked, shown_off;
    uint8_t states[4]; // driving 113, held 107, shown off 114, the operator's 203
  } cases[] = {
      {0, 0, 0, {H, H, H, S}}, {0, 0, 1, {H, H, H, S}}, {1, 0, 0, {S, H, H, H}},
      {1, 0, 1, {H, H, S, H}}, {0, 1, 0, {S, S, H, S}}, {1, 1, 1, {H, S, S, H}},
  };
  for (const Case& c : cases) {
    uint8_t st[4];
    UI_GpsDrivingBlocks(c.gps, c.locked, c.shown_off, st);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(st[i], c.states[i]) << int(c.gps) << int(c.locked) << int(c.shown_off) << " block " << i;
  }
}

TEST(CombinationDiagram, AMoveIsSplitIntoStepsAndTheRest) {
  struct Case {
    int32_t d, step;
    std::vector<uint8_t> offsets;
  } cases[] = {
      {250, 100, {227, 227, 177}}, {-250, 100, {27, 27, 77}}, {100, 100, {227}}, {0, 100, {}},
      {300, 125, {252, 252, 177}}, {-7, 100, {120}},
  };
  for (const Case& c : cases) {
    uint8_t out[16];
    const uint8_t n = UI_DiagramMoveOffsets(c.d, c.step, out, sizeof out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.offsets) << c.d;
  }
}

// The range checks over the sides of a range for the selected area: each
// field type compares neighbouring sides; a range of one side, an inverted
// range and a range past the record's sides are never mixed by what lies
// outside it.
class SideRanges : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = diag;
    for (auto& area : diag.Side_spraying_description)
      for (auto& side : area) side = _SideSpraying_area{};
    Side_Spraying_area_idx = 2;
  }
  void TearDown() override {
    memcpy(static_cast<void*>(&diag), &saved_, sizeof diag);
    Side_range_selection_start_idx = 1;
    Side_range_selection_end_idx = 2;
    Side_Spraying_area_idx = 0;
  }
  static _SideSpraying_area& at(uint8_t side, uint8_t area) { return *UI_SideSprayingArea(uint8_t(side - 1), area); }
  _diag saved_;
};

TEST_F(SideRanges, AFieldThatDiffersBetweenNeighbouringSidesOfTheRangeMarksItsType) {
  at(4, 2).Nozzle_number = 6;   // inside 3..5
  at(7, 2).Nozzle_index = 3;    // outside
  at(4, 1).Group_fct_index = 2; // another area
  at(5, 2).Actuator_fct_index = 1;
  struct Case {
    uint8_t start, end;
    uint8_t mixed[6]; // index, number, (none), type, actuator, group
  } cases[] = {
      {3, 5, {0, 1, 0, 0, 1, 0}}, {1, 3, {0, 0, 0, 0, 0, 0}}, {4, 4, {0, 0, 0, 0, 0, 0}},   {5, 3, {0, 0, 0, 0, 0, 0}},
      {6, 8, {1, 0, 0, 0, 0, 0}}, {0, 9, {0, 0, 0, 0, 0, 0}}, {16, 30, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Side_range_selection_start_idx = c.start;
    Side_range_selection_end_idx = c.end;
    uint8_t any = 0;
    for (uint8_t t = 0; t < 6; ++t) {
      EXPECT_EQ(Side_check_range_part(t), c.mixed[t]) << int(c.start) << ".." << int(c.end) << " type " << int(t);
      any |= c.mixed[t];
    }
    EXPECT_EQ(Side_check_all_range_part(), any) << int(c.start) << ".." << int(c.end);
  }
  // the last side of the record against a range end past it
  at(18, 2).Distributor_type = 1;
  Side_range_selection_start_idx = 17;
  Side_range_selection_end_idx = 40;
  EXPECT_EQ(Side_check_range_part(3), 1);
  EXPECT_EQ(Side_check_range_part(6), 0) << "no such type";
}

class CombinationTables : public ::testing::Test {
protected:
  void SetUp() override {
    memset(Combinations_Rate_Min_Max, 0, sizeof Combinations_Rate_Min_Max);
    memset(supported_rate_table, 0, sizeof supported_rate_table);
    static uint8_t installed[4] = {1, 2, 3, 4};
    saved_ = _ptr_diag_InstalledNozzle_Table;
    _ptr_diag_InstalledNozzle_Table = installed;
  }
  void TearDown() override {
    _ptr_diag_InstalledNozzle_Table = saved_;
    memset(Combinations_Rate_Min_Max, 0, sizeof Combinations_Rate_Min_Max);
    memset(supported_rate_table, 0, sizeof supported_rate_table);
  }
  uint8_t* saved_ = nullptr;
};

TEST_F(CombinationTables, TheScaleSpansTheAppliedCombinationsOverTheDiagramWidth) {
  const UI_DiagramGeometry g = UI_DiagramGeometryFor(1);
  const uint16_t rates[3][2] = {{100, 200}, {150, 300}, {250, 384}};
  memcpy(Combinations_Rate_Min_Max, rates, sizeof rates);
  struct Case {
    uint8_t u;
    int32_t position, length;
  } cases[] = {
      {0, 112, 100}, // 100..200 of 100..384 over 284 pixels
      {1, 162, 150},
      {2, 262, 134},
      {3, 112, 1}, // beyond the applied ones
  };
  for (const Case& c : cases) {
    int32_t p = 0, l = 0;
    UI_DiagramRectangle(g, 3, c.u, &p, &l);
    EXPECT_EQ(p, c.position) << int(c.u);
    EXPECT_EQ(l, c.length) << int(c.u);
  }
  EXPECT_EQ(UI_DiagramPosition(g, 3, 384), 112 + 284);
  EXPECT_EQ(UI_DiagramPosition(g, 0, 250), 112) << "no applied combination: everything at the start";
  Combinations_Rate_Min_Max[0][1] = 100; // one combination of no width
  EXPECT_EQ(UI_DiagramPosition(g, 1, 100), 112);
}

TEST_F(CombinationTables, ASingleNozzleTakesItsTypesColourAndTheOthersTheCombinationColoursInOrder) {
  const uint8_t combos[] = {0x1, 0x2, 0x3, 0x4, 0x5};
  for (uint8_t u = 0; u < sizeof combos; ++u) supported_rate_table[u].combination = combos[u];
  EXPECT_EQ(UI_CombinationColour(0), Standard_Nozzle_colors[1]); // nozzle 0 is of type 1
  EXPECT_EQ(UI_CombinationColour(1), Standard_Nozzle_colors[2]);
  EXPECT_EQ(UI_CombinationColour(2), Nozzle_Combination_colors[0]); // the first of several nozzles
  EXPECT_EQ(UI_CombinationColour(3), Standard_Nozzle_colors[3]);
  EXPECT_EQ(UI_CombinationColour(4), Nozzle_Combination_colors[1]);
  EXPECT_EQ(Nozzle_Combination_colors[0], 230);
}

class FillingPage : public ::testing::Test {
protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    diag.container_state_b = 0;
    diag._2_Tanks_Display_Options = 0;
    diag.FixedCfg.customer_id_machine = 0;
    filling_session_large_volume_display = filling_session_very_large_volume_display = 0;
    filling_session_enabled = filling_pump_session_enabled = 0;
    BoomRinsing_session_enabled = Rinseflow = 0;
    Brim_Lock_II = 0;
    _2Tanks_Filling_with_separate_actuators = _2Tanks_Filling_with_selection_actuator = 0;
    Rinseflow_volume_Mode = 0;
    rinseflow_session_state = 0;
    BoomRinsing_session = 0;
    diag.RinseflowPTOSpeed_f = 0.0f;
    diag.RinseflowProg = 0;
    diag.RinseflowTimeBase = 0;
    transfer_volume = cumulated_transfer_volume = rinseflow_measured_transfer_volume = 0.0f;
    diag.water_transfert_set_value_f = 0.0f;
  }
  static std::vector<uint16_t> shown() {
    return std::vector<uint16_t>(FillingMask_Elements_list, FillingMask_Elements_list + UI_FILLING_SHOWN);
  }
};

constexpr uint16_t kNone = UI_NO_OBJECT;

TEST_F(FillingPage, TheElementListFollowsTheContainerStateTheDisplaySizeAndTheOptions) {
  struct Case {
    const char* what;
    uint8_t container_state, large, very_large, session, pump, rinsing;
    std::vector<uint16_t> list;
    uint8_t result;
  } cases[] = {
      {"container, very large, rinsing",
       1,
       0,
       1,
       0,
       0,
       1,
       {UI_OBJ_FILL_CONTAINER, UI_OBJ_FILL_ADD, UI_OBJ_FILL_TANK_VERY_LARGE, kNone, kNone},
       0},
      {"no state, nothing", 0, 0, 0, 0, 0, 0, {kNone, UI_OBJ_FILL_ADD, kNone, kNone, UI_OBJ_FILL_END}, 0},
      {"no state, pump", 0, 0, 0, 0, 1, 0, {kNone, UI_OBJ_FILL_ADD, kNone, UI_OBJ_FILL_END, UI_OBJ_FILL_PUMP}, 1},
      {"container, rinsing",
       1,
       0,
       0,
       0,
       0,
       1,
       {UI_OBJ_FILL_CONTAINER, UI_OBJ_FILL_ADD, UI_OBJ_FILL_TANK, UI_OBJ_FILL_RINSING, kNone},
       0},
      {"tank, large, filling run",
       2,
       1,
       0,
       1,
       0,
       0,
       {UI_OBJ_FILL_TANK_LARGE, kNone, UI_OBJ_FILL_RUN, UI_OBJ_FILL_END, kNone},
       1},
      {"tank, plain, pump", 2, 0, 0, 0, 1, 0, {UI_OBJ_FILL_TANK, UI_OBJ_FILL_PUMP, UI_OBJ_FILL_END, kNone, kNone}, 1},
      {"tank, very large", 2, 0, 1, 0, 0, 0, {UI_OBJ_FILL_TANK_VERY_LARGE, kNone, kNone, kNone, UI_OBJ_FILL_END}, 0},
      {"state with bit 7 is none", 0x82, 0, 0, 0, 0, 0, {kNone, UI_OBJ_FILL_ADD, kNone, kNone, UI_OBJ_FILL_END}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    diag.container_state_b = c.container_state;
    filling_session_large_volume_display = c.large;
    filling_session_very_large_volume_display = c.very_large;
    filling_session_enabled = c.session;
    filling_pump_session_enabled = c.pump;
    BoomRinsing_session_enabled = c.rinsing;
    EXPECT_EQ(FillingMask_Manage_Display(0), c.result);
    EXPECT_EQ(shown(), c.list);
    EXPECT_EQ(FillingMask_is_ready, 1);
  }
}

TEST_F(FillingPage, TheCleaningProgressRunsFromZeroToFifty) {
  struct Case {
    const char* what;
    uint8_t mode;
    uint16_t session;
    float pto, transferred, measured;
    uint8_t prog, base;
    uint16_t progress;
  } cases[] = {
      {"timed, half way", 1, 30, 0.0f, 0.0f, 0.0f, 3, 10, 25},
      {"timed, no program", 1, 30, 0.0f, 0.0f, 0.0f, 0, 10, 0},
      {"volume mode 2", 2, 1, 200.0f, 100.0f, 0.0f, 0, 0, 25},
      {"volume mode 2, PTO speed 0", 2, 1, 0.0f, 100.0f, 0.0f, 0, 0, 0},
      {"volume mode 3", 3, 1, 100.0f, 0.0f, 40.0f, 0, 0, 20},
      {"volume mode 3, PTO speed 0", 3, 1, 0.0f, 0.0f, 40.0f, 0, 0, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    Rinseflow = 1;
    Rinseflow_volume_Mode = c.mode;
    rinseflow_session_state = c.session;
    diag.RinseflowPTOSpeed_f = c.pto;
    transfer_volume = c.transferred;
    rinseflow_measured_transfer_volume = c.measured;
    diag.RinseflowProg = c.prog;
    diag.RinseflowTimeBase = c.base;
    EXPECT_EQ(UI_CleaningProgress(), c.progress);
  }
  reset();
  BoomRinsing_session_enabled = 1;
  BoomRinsing_session = 2;
  transfer_volume = 60.0f;
  diag.water_transfert_set_value_f = 120.0f;
  EXPECT_EQ(UI_CleaningProgress(), 25) << "a boom rinse in its second phase";
  diag.water_transfert_set_value_f = 0.0f;
  EXPECT_EQ(UI_CleaningProgress(), 0) << "no set volume";
}

// ---------------------------------------------------------------- booted
constexpr uint16_t kTankContents = 4530; // the units row of the tank contents (not an object id)

// The machine pages on the booted sprayer's terminal, each opened as the
// operator opens it: by the shown keys along its route from the work mask
// (operator_routes.h), on the options machine where only a machine with
// the option offers the page; left by the back keys.
class MachinePages : public booted::BootedSprayer {
protected:
  // The page of data mask `mask` (with soft key mask `keys`, 0: its own)
  // by its route; its values settle.
  void open(uint16_t mask, uint16_t keys = 0) {
    ASSERT_EQ(routes::open_page(*vt_, mask, keys), "") << vt_->describe();
    acknowledge_alarms(600 * kMilli); // a sensor's alarm of the start that came up over the page
  }
  // Back to the work mask by the pages' back keys.
  void leave() { ASSERT_EQ(routes::back_to_work_mask(*vt_), "") << vt_->describe(); }
  // The options machine (the pages of its options offered), booted with
  // its sensors on the standing simulated sprayer, the start's alarms
  // acknowledged.
  void boot_options(const std::function<void(_diag&)>& change = nullptr) {
    with_options_machine();
    boot(change);
    if (HasFatalFailure()) return;
    acknowledge_alarms();
  }
  // The checked-in machine spraying on the simulated sprayer, every
  // section allowed and open.
  void boot_spraying(const std::string& extra = "") {
    with_plant_ = true;
    boot([](_diag& d) { d.bin_contents_f = 2500.0f; }, {}, extra); // as the plant's tank
    if (HasFatalFailure()) return;
    in_task([] {
      LetSectionPermanentlyOpen = 1;
      sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0x3F;
      ActiveSectionsMask = 0x3F;
    });
    sim::run_for(2000 * kMilli);
  }
  uint32_t value_of(uint16_t id) const {
    const vtpeer::VtObject* o = vt_->model().object(id);
    return o ? o->value : 0xFFFFFFFFu;
  }
  uint32_t width_of(uint16_t id) const {
    const vtpeer::VtObject* o = vt_->model().object(id);
    return o ? o->get(2) : 0xFFFFFFFFu; // a rectangle: line attributes, width, height
  }
  // The containers the five parameter line pointers show.
  std::vector<uint32_t> lines() const {
    std::vector<uint32_t> v;
    for (uint16_t k = 0; k < 5; ++k) v.push_back(value_of(uint16_t(UI_PTR_PARAM_LINE + k)));
    return v;
  }
  // Waits (3 s at most) until the first line pointer shows `first`: the
  // terminal takes a view's lines as its command queue lets it.
  void wait_first_line(uint32_t first) {
    for (int step = 0; step < 30 && lines()[0] != first; ++step) sim::run_for(100 * kMilli);
    sim::run_for(400 * kMilli);
  }
  void all_shown(const std::vector<uint32_t>& objects) const {
    for (uint32_t o : objects) {
      if (o == 0xFFFFu) continue;
      EXPECT_TRUE(vt_->model().is_shown(uint16_t(o))) << o << "\n" << vt_->describe();
    }
  }
  // A number object as the operator reads it: (value + offset) x scale.
  double reads(uint16_t number) const {
    const vtpeer::VtObject* o = vt_->model().object(number);
    if (!o) return -1.0;
    const uint8_t offset = o->type == vtpeer::kInputNumber ? 9 : 7; // the scale follows the offset
    float scale;
    const uint32_t bits = o->get(uint8_t(offset + 1));
    std::memcpy(&scale, &bits, 4);
    return (double(value_of(uint16_t(o->get(6)))) + double(int32_t(o->get(offset)))) * double(scale);
  }
  // The screen drawn into the test's scratch folder `folder` as `name`.png.
  vtpeer::Screen screen(const std::string& folder, const std::string& name) const {
    return booted::write_screen(vt_->model(), (test::test_scratch(folder) / (name + ".png")).string());
  }
  static constexpr uint32_t N = 0xFFFFu;
};

// While the machine sprays, the boom sections page shows each section's
// nozzles and "On"; the operator choosing "Off" for the second forbids it
// (its valve closes), its button allows it again; the filling page shows
// the tank filling with the contents the spraying control holds.
TEST_F(MachinePages, WhileSprayingTheSectionsPageSwitchesASectionAndTheFillingPageShowsTheTank) {
  boot_spraying();
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "boom sections"), "");
  for (uint8_t k = 0; k < 5 && k < anz_teilbreiten_total_b; ++k)
    EXPECT_EQ(value_of(uint16_t(UI_NV_SECTION_NOZZLES_FIRST + k)), diag.Side_Table[k]) << int(k);
  for (uint8_t k = 0; k < 5 && k < anz_teilbreiten_total_b; ++k)
    EXPECT_EQ(vt_->model().text_of(uint16_t(UI_IN_SECTION_OFF_FIRST + k)), "On") << int(k);
  screen("machine_pages", "boom_sections");
  ASSERT_GE(anz_teilbreiten_total_b, 2);
  // The sections' detail page (key code 19) shows each section's on/off choice.
  ASSERT_TRUE(routes::act(*vt_, routes::press(routes::key(UI_SKM_BOOM_SECTIONS, 19)))) << vt_->refusals().back();
  sim::run_for(700 * kMilli);
  const uint16_t second = uint16_t(UI_IN_SECTION_OFF_FIRST + 1);
  const auto pick = [&](const char* label) {
    const vtpeer::VtObject* list = vt_->model().object(second);
    ASSERT_NE(list, nullptr);
    uint32_t index = 0;
    while (index < list->items.size() && vt_->model().text_of(list->items[index]) != label) ++index;
    ASSERT_LT(index, list->items.size()) << label;
    ASSERT_TRUE(vt_->enter_numeric(second, index)) << vt_->refusals().back();
    sim::run_for(1000 * kMilli);
  };
  pick("Off");
  EXPECT_EQ(sections_perm_off & 0x2u, 0u);
  EXPECT_EQ(ActiveSectionsMask & 0x2u, 0u);
  EXPECT_EQ(vt_->model().text_of(second), "Off");
  // Switched off, the line's list is disabled; its button allows it again.
  EXPECT_FALSE(vt_->enter_numeric(second, 1)) << "a disabled list";
  ASSERT_TRUE(vt_->press_button(uint16_t(UI_BTN_SECTION_SWITCH_FIRST + 1))) << vt_->refusals().back();
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(sections_perm_off & 0x2u, 0x2u);
  EXPECT_EQ(vt_->model().text_of(second), "On");

  // The filling page while the tank fills: the tank's element and contents.
  in_task([] {
    diag.container_state_b = 2;
    FillingMask_is_ready = 0;
  });
  open(UI_MASK_FILLING);
  EXPECT_EQ(value_of(UI_PTR_PARAM_LINE), UI_OBJ_FILL_TANK);
  EXPECT_EQ(value_of(uint16_t(UI_PTR_PARAM_LINE + 2)), UI_OBJ_FILL_END);
  EXPECT_NEAR(double(value_of(kTankContents)), double(bins_content_table_f[0]), 1.0)
      << "the tank's contents as the spraying control holds them";
  screen("machine_pages", "filling");
}

// The section rate control page with three applied combinations (nozzles
// 1, 2 and both), the second the reference, the sections on ranks 0-2:
// each section's bar by its rank, each combination's rectangle in the
// diagram with the image naming its nozzles under it; leaving the
// per-section rate control empties every bar, coming back draws them again.
class SectionRatePage : public MachinePages {
protected:
  // The machine's nozzle combinations with its nozzles as sections: rate
  // control by sensors offered (`chosen`: and chosen).
  static std::string rate_control(bool chosen) {
    return std::string("Nozzles_combinations = 0x07\nSectionMode = 0x08\nVario_Select_option_bits = ") +
           (chosen ? "0x03\n" : "0x01\n");
  }
  static void combinations() {
    MN_NumberOfAppliedCombinations = 3;
    extern_section_application_rate_deviation_active = 1;
    for (uint8_t s = 0; s < 18; ++s) CCA_corrected_Vario_Section[s].combination_ID = uint8_t(s % 3);
  }
  // Under each combination's rectangle, on `shown` screen, the image naming its nozzles.
  void expect_images_under_rectangles(const vtpeer::Screen& shown) {
    const std::vector<vtpeer::Shown> diagram = vt_->model().shown();
    const auto place_of = [&](uint32_t id) -> const vtpeer::Shown* {
      for (const vtpeer::Shown& sh : diagram)
        if (sh.id == id) return &sh;
      return nullptr;
    };
    const char* const names[3] = {"1", "2", "1+2"};
    for (uint8_t u = 0; u < 3; ++u) {
      SCOPED_TRACE(names[u]);
      const uint32_t image = value_of(uint16_t(UI_PTR_COMBINATION_IMAGE_FIRST + u));
      EXPECT_EQ(vt_->model().text_of(uint16_t(image)), names[u]);
      const vtpeer::Shown* rect = place_of(uint16_t(UI_OBJ_RATE_RECT_FIRST + u));
      const vtpeer::Shown* text = place_of(image);
      ASSERT_TRUE(rect && text);
      EXPECT_EQ(text->x, rect->x) << "at its rectangle's start";
      EXPECT_GT(text->y, rect->y + 18) << "under the rectangle";
      bool inked = false;
      for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 8; ++y) inked |= (shown.pixel(text->x + x, text->y + y) & 0xFFFFFFu) == 0;
      EXPECT_TRUE(inked) << "its first digit drawn in black";
    }
    EXPECT_EQ(value_of(uint16_t(UI_PTR_COMBINATION_IMAGE_FIRST + 3)), 0xFFFFu);
  }
};

TEST_F(SectionRatePage, TheBarsAndTheDiagramFollowTheSectionsCombinations) {
  boot_spraying(rate_control(false));
  in_task([] {
    const uint16_t rates[3][2] = {{100, 200}, {150, 300}, {250, 384}};
    memcpy(Combinations_Rate_Min_Max, rates, sizeof rates);
    const uint8_t combos[3] = {0x1, 0x2, 0x3};
    const uint16_t factors[3] = {333, 1000, 1667};
    for (uint8_t u = 0; u < 3; ++u) {
      supported_rate_table[u].combination = combos[u];
      supported_rate_table[u].supported_rate_factor_w = factors[u];
    }
    computed_reference_combination_idx = 1;
    combinations();
    diag.ApplicationRateSet = 242.0f;
    // The rates the per-section variant of the diagram covers (this page's),
    // apart from those of the nozzle settings page's diagram.
    Min_LHA_covered_Multi_Nozzle_Vario_Diagram = Min_LHA_covered_CW_Multi_Nozzle_Vario_Diagram = 120.0f;
    Max_LHA_covered_Multi_Nozzle_Vario_Diagram = Max_LHA_covered_CW_Multi_Nozzle_Vario_Diagram = 380.0f;
    Min_LHA_covered_Multi_Nozzle_Diagram = Min_LHA_covered_CW_Multi_Nozzle_Diagram = 90.0f;
    Max_LHA_covered_Multi_Nozzle_Diagram = Max_LHA_covered_CW_Multi_Nozzle_Diagram = 410.0f;
  });
  open(UI_MASK_SECTION_RATE_CONTROL);
  in_task(combinations);
  sim::run_for(1000 * kMilli);
  const uint8_t large = DataMask_PoolSize == 1u;
  const uint8_t bars[3] = {uint8_t(large ? 22 : 13), uint8_t(large ? 12 : 8), 2};
  for (uint8_t s = 0; s < anz_teilbreiten_total_b && s < 18; ++s)
    EXPECT_EQ(value_of(uint16_t(UI_NV_RATE_BAR_FIRST + s)), bars[s % 3]) << "section " << int(s);
  const UI_DiagramGeometry g = UI_DiagramGeometryFor(DataMask_PoolSize);
  for (uint8_t u = 0; u < 3; ++u) {
    int32_t p = 0, l = 0;
    UI_DiagramRectangle(g, 3, u, &p, &l);
    EXPECT_EQ(width_of(uint16_t(UI_OBJ_RATE_RECT_FIRST + u)), uint32_t(l)) << "combination " << int(u);
  }
  EXPECT_EQ(width_of(uint16_t(UI_OBJ_RATE_RECT_FIRST + 3)), 1u) << "no fourth combination";
  // Below the diagram's ends the rates it covers, l/ha: its lower and its upper end.
  constexpr uint16_t kRangeLow = 1626, kRangeHigh = 1627;
  EXPECT_EQ(vt_->model().text_of(kRangeLow), "120");
  EXPECT_EQ(vt_->model().text_of(kRangeHigh), "380");
  expect_images_under_rectangles(screen("section_rates", "section_rates"));
  // Each combination's figure: its rate factor in per cent of the
  // reference's, rounded (333 and 1667 of 1000); a reference whose factor
  // is 0 gives 0 for all.
  const auto percents = [this] {
    std::vector<uint32_t> v;
    for (uint8_t c = 1; c <= 3; ++c) v.push_back(value_of(uint16_t(UI_NV_COMBINATION_PERCENT_FIRST + c)));
    return v;
  };
  EXPECT_EQ(percents(), (std::vector<uint32_t>{33, 100, 167}));
  in_task([] {
    supported_rate_table[2].supported_rate_factor_w = 0;
    computed_reference_combination_idx = 2;
  });
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(percents(), (std::vector<uint32_t>{0, 0, 0})) << "a reference of factor 0";
  in_task([] { extern_section_application_rate_deviation_active = 0; });
  sim::run_for(1000 * kMilli);
  for (uint8_t s = 0; s < 18; ++s) EXPECT_EQ(value_of(uint16_t(UI_NV_RATE_BAR_FIRST + s)), 0u) << int(s);
  in_task([] { extern_section_application_rate_deviation_active = 1; });
  sim::run_for(1000 * kMilli);
  for (uint8_t s = 0; s < anz_teilbreiten_total_b && s < 18; ++s)
    EXPECT_EQ(value_of(uint16_t(UI_NV_RATE_BAR_FIRST + s)), bars[s % 3]) << "again, section " << int(s);
}

// The calibration and settings pages of the options machine open on their
// own masks by their keys; the nozzle settings page keeps the diagram's
// memories for the rate control page.
TEST_F(MachinePages, TheCalibrationAndSettingsPagesOpenByTheirKeys) {
  boot_options();
  for (uint16_t mask :
       {uint16_t(UI_MASK_MACHINE_PARAMETERS), uint16_t(UI_MASK_SPEED_CALIBRATION), uint16_t(UI_MASK_NOZZLE_CALIBRATION),
        uint16_t(UI_MASK_NOZZLE_SETTINGS), uint16_t(UI_MASK_PRESSURE_CALIBRATION), uint16_t(UI_MASK_PUMP_SETTINGS)}) {
    SCOPED_TRACE(mask);
    ASSERT_EQ(routes::open(*vt_, routes::options_machine(), mask), "");
    EXPECT_EQ(vt_->model().active_mask(), mask);
    screen("calibration_pages", std::to_string(mask));
  }
  EXPECT_EQ(NozzleSettings_Page_is_ready, 1);
  // The machine's three combinations have no rates yet (every rate the
  // same): the diagram draws none of them, and keeps that it drew none.
  EXPECT_EQ(MN_NumberOfAppliedCombinations, 3u);
  EXPECT_EQ(MN_NumberOfAppliedCombinations_old, 0u);
}

// In the end-nozzle mode the task controller's section control goes
// through the display task's command, which takes the end-nozzle marks
// along: the work mask's marks show it driving and held, and the
// operator's own switching gone. A new set value: the display command
// shows the set value in place of the deviation and beeps once at
// 1000 Hz; the process task's count brings the deviation back (the rate
// factor's mark with a factor other than 100 %).
TEST_F(MachinePages, TheWorkMaskShowsTheTaskControllersSectionsAndBeepsANewSetValue) {
  boot_spraying();
  in_task([] {
    pnv_mode = 1;
    GPS_Sections_Selection = 1;
    DISP_GPS_Sections_Selection_old = 0;
    Show_SectionsGPS_Driving(1, 1);
  });
  sim::run_for(500 * kMilli);
  EXPECT_EQ(DISP_GPS_Sections_Selection_old, 1);
  const vtpeer::VtObject* marks[4] = {
      vt_->model().object(UI_OBJ_TC_SECTIONS_ON), vt_->model().object(UI_OBJ_TC_SECTIONS_HELD),
      vt_->model().object(UI_OBJ_TC_SECTIONS_OFF), vt_->model().object(UI_OBJ_OWN_SECTIONS)};
  for (const vtpeer::VtObject* o : marks) ASSERT_NE(o, nullptr);
  EXPECT_FALSE(marks[0]->hidden) << "driving";
  EXPECT_FALSE(marks[1]->hidden) << "held";
  EXPECT_TRUE(marks[2]->hidden);
  EXPECT_TRUE(marks[3]->hidden) << "not the operator's";

  in_task([] {
    pnv_mode = 0;
    external_application_rate_deviation = extern_section_application_rate_deviation_active = 0;
    external_absolut_application_rate = external_absolut_application_rate_by_vote_on_sections = 0;
    application_rate_factor_b = 110;
    working_state_b = 0;
    constexpr uint8_t kCmdSetValue = 43; // the display command of a new set value
    (void)DISP_ComposeBlockMessage(kCmdSetValue, 0, UI_BLOCK_METHOD_COMMAND, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF);
  });
  sim::run_for(200 * kMilli);
  const vtpeer::Bytes& audio = vt_->model().last_audio();
  ASSERT_EQ(audio.size(), 6u);
  EXPECT_EQ(audio[0], 1) << "one activation";
  EXPECT_EQ(audio[1] | audio[2] << 8, 1000);
  EXPECT_EQ(audio[3] | audio[4] << 8, 100);
  sim::run_for(1500 * kMilli);
  EXPECT_GE(set_value_deviation_counter, 3) << "the process task counts again";
  const auto drawn = [this](const uint16_t* list, uint8_t block, bool shown) {
    if (list[block] == 0xFFFFu) return; // not drawn by this pool
    const vtpeer::VtObject* o = vt_->model().object(list[block]);
    ASSERT_NE(o, nullptr) << int(block);
    EXPECT_EQ(!o->hidden, shown) << "block " << int(block);
  };
  drawn(WorkMaskBlock_List, 18, false);
  drawn(WorkMaskBlock_List, 82, true);
  for (uint8_t b = 77; b <= 80; ++b) drawn(GlobalMaskBlock_List, b, true);
}

// The regulation settings and flow calibration pages show the lines of the
// options the machine has, a page at a time through the line pointers, with
// the page counter; the flow calibration page refreshes the pulses counted
// after its first display and shows the view of its calibration state; the
// machine geometry page shows its lines and the section under setting, and
// every opening starts again at the first section. Each set of options is
// built as the page is opened afresh by its keys.
class SettingsPages : public MachinePages {
protected:
  // The areas' function selectors: the regulation page has something to
  // set, so the second machine menu offers its key.
  static constexpr const char* kAreaFunctions = "function 0x43F ACT_FCT_FOR_SU\nfunction 0x440 GROUP_FCT_FOR_SU\n";
};

// Each machine's regulation options: the user's pressure boost (its
// output function) and the pressure limit (the pressure's recording with
// the limit, Pressure_Config bits 7 and 5, on the machine's pressure
// sensor); the page indicator's button turns to the second page, the back
// key returns to the menu that opened the page.
TEST_F(SettingsPages, TheRegulationSettingsShowTheLinesOfTheRegulationsOptions) {
  // {boost, pressure limit} -> the pages and the lines of pages 1 and 2.
  struct Regulation {
    bool boost, limit;
    uint32_t pages;
    std::vector<uint32_t> page2;
  } regulation[] = {
      {false, false, 1, {}},
      {true, false, 2, {UI_OBJ_REG_USER_BOOST, N, N, N, N}},
      {false, true, 2, {N, N, N, N, UI_OBJ_REG_PRESSURE_LIMIT}},
      {true, true, 2, {UI_OBJ_REG_USER_BOOST, N, N, N, UI_OBJ_REG_PRESSURE_LIMIT}},
  };
  for (const Regulation& c : regulation) {
    SCOPED_TRACE(testing::Message() << "boost " << c.boost << " limit " << c.limit);
    const bool limit = c.limit;
    boot([limit](
             _diag& d) { d.Pressure_Config = uint8_t(limit ? d.Pressure_Config | 0xA0u : d.Pressure_Config & ~0xA0u); },
         {}, std::string(kAreaFunctions) + (c.boost ? "function 0x44C USER_BOOST_PRESSURE\n" : ""));
    if (HasFatalFailure()) return;
    ASSERT_FALSE(SPR_Configured(HEADLAND_PRESSURE_REGULATION) || SPR_Configured(HEADLAND_TIME_CTRL_VALVE))
        << "the cases assume a machine without the headland functions";
    ASSERT_EQ(user_boost_pressure_regulation_option, c.boost ? 1u : 0u);
    const uint32_t act = SPR_Configured(ACT_FCT_FOR_SU) ? uint32_t(UI_OBJ_REG_ACT_FUNCTIONS) : N;
    const uint32_t group = act != N ? uint32_t(UI_OBJ_REG_GROUP_FUNCTIONS) : N;
    open(UI_MASK_REGULATION_SETTINGS);
    EXPECT_EQ(lines(), (std::vector<uint32_t>{UI_OBJ_REG_GENERAL, act, group, N, N}));
    EXPECT_EQ(value_of(UI_NV_PAGE_SHOWN), 1u);
    EXPECT_EQ(value_of(UI_NV_PAGE_COUNT), c.pages);
    EXPECT_EQ(vt_->model().is_shown(UI_OBJ_PAGE_INDICATOR), c.pages > 1);
    EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_REG_GENERAL));
    if (c.pages > 1) {
      touch(UI_BTN_NEXT_PAGE); // the second page
      EXPECT_EQ(vt_->model().active_mask(), UI_MASK_REGULATION_SETTINGS) << vt_->describe();
      EXPECT_EQ(lines(), c.page2);
      EXPECT_EQ(value_of(UI_NV_PAGE_SHOWN), 2u);
      screen("settings_pages", "regulation_settings_2");
      touch(UI_BTN_NEXT_PAGE); // and back to the first
      EXPECT_EQ(value_of(UI_NV_PAGE_SHOWN), 1u);
    }
    press_key(10); // back to the second machine menu, which opened it
    EXPECT_EQ(vt_->model().active_soft_key_mask(), UI_SKM_MENU_MACHINE_2) << vt_->describe();
    vt_.reset();
    sim::power_off();
  }
}

TEST_F(SettingsPages, TheFlowCalibrationShowsTheLinesOfItsOptionsAndFollowsItsPulses) {
  // Each machine's options: {return flows (bit 7 of FlowConfig), product
  // library (bit 0 of its options), regulation interaction (bit 0 of its
  // configuration)} -> the pages and the lines of pages 1 and 2 (the
  // library's density and rename lines belong to the library's own
  // objects).
  struct Flow {
    uint8_t return_flows, library, interaction;
    uint32_t pages;
    std::vector<uint32_t> page1, page2;
  } flow[] = {
      {0, 0, 0, 1, {UI_OBJ_FLOW_CAL_MAIN, N, N, N, N}, {}},
      {0, 0, 1, 2, {UI_OBJ_FLOW_CAL_MAIN, N, N, N, N}, {UI_OBJ_RINTER_TITLE, N, UI_OBJ_RINTER_1, UI_OBJ_RINTER_2, N}},
      {1,
       1,
       0,
       2,
       {UI_OBJ_FLOW_CAL_MAIN, N, N, UI_OBJ_FLOW_CAL_CIRCULATION, UI_OBJ_FLOW_CAL_SECTION_RETURN},
       {UI_OBJ_FLOW_CAL_MAIN, UI_OBJ_PRODUCT_LIB_1, UI_OBJ_PRODUCT_LIB_2}},
      {1, 0, 0, 1, {UI_OBJ_FLOW_CAL_MAIN, N, N, UI_OBJ_FLOW_CAL_CIRCULATION, UI_OBJ_FLOW_CAL_SECTION_RETURN}, {}},
  };
  for (const Flow& c : flow) {
    SCOPED_TRACE(testing::Message() << "return flows " << int(c.return_flows) << " library " << int(c.library)
                                    << " interaction " << int(c.interaction));
    static Flow seeded;
    seeded = c;
    boot([](_diag& d) {
      d.FlowConfig = uint8_t(seeded.return_flows ? d.FlowConfig | 0x80u : d.FlowConfig & ~0x80u);
      d.RinseflowProg = uint8_t(d.RinseflowProg & ~0x20u);
      d.Product_lib_options = uint8_t(seeded.library ? d.Product_lib_options | 0x01u : d.Product_lib_options & ~0x01u);
      d.Regulation_Interaction_ConfigBits = uint8_t(seeded.interaction ? d.Regulation_Interaction_ConfigBits | 0x01u
                                                                       : d.Regulation_Interaction_ConfigBits & ~0x01u);
    });
    if (HasFatalFailure()) return;
    open(UI_MASK_FLOW_CALIBRATION);
    EXPECT_EQ(lines(), c.page1);
    EXPECT_EQ(value_of(UI_NV_PAGE_COUNT), c.pages);
    EXPECT_EQ(vt_->model().is_shown(UI_OBJ_PAGE_INDICATOR), c.pages > 1);
    if (c.pages > 1) {
      touch(UI_BTN_NEXT_PAGE); // the page indicator's button
      const std::vector<uint32_t> shown = lines();
      EXPECT_EQ(std::vector<uint32_t>(shown.begin(), shown.begin() + long(c.page2.size())), c.page2);
    }
    if (&c == &flow[3]) break; // the last machine stays for the calibration's view
    vt_.reset();
    sim::power_off();
  }

  // Beyond the first display: the pulses counted by the last calibration
  // follow their counter, and a running calibration's view is shown.
  in_task([] {
    summe_impulse_dfm1_tmp_l = 1234;
    FlowMask_State = 3; // a calibration under way (below 3 a fresh page starts at its settings)
  });
  open(UI_MASK_FLOW_CALIBRATION);
  EXPECT_EQ(value_of(UI_NV_FLOW_CAL_PULSES), 1234u);
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_FLOW_CAL_RUN));
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_FLOW_CAL_SETTINGS));
  in_task([] { summe_impulse_dfm1_tmp_l = 1500; });
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(value_of(UI_NV_FLOW_CAL_PULSES), 1500u);
  screen("settings_pages", "flow_calibration");
}

// The machine geometry page: its lines, the machine category, the
// section-control view, the category list without the second boom's
// items (function instance 0) and the first section under setting.
TEST_F(SettingsPages, TheGeometryPageStartsAtTheFirstSectionAtEveryOpening) {
  boot();
  ASSERT_EQ(diag.FixedCfg.Function_Instance, 0u);
  open(UI_MASK_GEOMETRY);
  EXPECT_EQ(lines(), (std::vector<uint32_t>{UI_OBJ_GEOMETRY_LINE_DELAYS, UI_OBJ_GEOMETRY_LINE_OFFSETS,
                                            UI_OBJ_GEOMETRY_LINE_TC, N, UI_OBJ_GEOMETRY_LINE_LOGGED}));
  EXPECT_EQ(value_of(UI_IN_MACHINE_CATEGORY), diag.machine_category);
  EXPECT_EQ(value_of(UI_NV_SECTION_ON_DELAY), diag.Section_On_delay);
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_SECTION_CONTROL_VIEW));
  const vtpeer::VtObject* categories = vt_->model().object(UI_IN_MACHINE_CATEGORY);
  ASSERT_NE(categories, nullptr);
  ASSERT_GE(categories->items.size(), 7u);
  EXPECT_EQ(categories->items[5], N);
  EXPECT_EQ(categories->items[6], N);
  EXPECT_EQ(section_under_geometry_setting, 0u) << "a fresh page starts at the first section";
  EXPECT_EQ(value_of(UI_NV_GEOMETRY_SECTION), 1u);
  // The sections' offsets (the key in position 8), the next section's
  // button (code 32) pressed twice: the operator's section is shown.
  press_key(8);
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_GEOMETRY_VIEW)) << vt_->describe();
  constexpr uint16_t kNextSection = 30001;
  touch(kNextSection);
  touch(kNextSection);
  EXPECT_EQ(section_under_geometry_setting, 2u);
  EXPECT_EQ(value_of(UI_NV_GEOMETRY_SECTION), 3u);
  screen("settings_pages", "geometry");
  press_key(10); // the back key: the settings view again
  EXPECT_EQ(vt_->model().active_mask(), UI_MASK_GEOMETRY) << vt_->describe();
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_SECTION_CONTROL_VIEW));
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_GEOMETRY_VIEW));
  open(UI_MASK_GEOMETRY);
  EXPECT_EQ(value_of(UI_NV_GEOMETRY_SECTION), 1u) << "again from the first section";
  // The geometry page puts its sections key in place of position 8.
  EXPECT_EQ(value_of(uint16_t(UI_PTR_SHARED_LAYOUT + 7)), UI_KEY_GEOMETRY_SECTIONS);
  EXPECT_TRUE(vt_->model().is_shown(UI_KEY_GEOMETRY_SECTIONS)) << vt_->describe();
}

// At its opening the filling page shows the fill limit of the tank to fill
// (the stored capacity at the start, 3000 l) and its second limit (none
// yet: 0) in the terminal's unit, on a metric and on a US terminal, though
// the machine is neither filling its tank nor a container (state 0: the
// refreshes leave the limits alone).
TEST_F(MachinePages, TheFillingPageOpensWithBothFillLimitsInTheTerminalsUnit) {
  constexpr double kGal = 3.785411784;
  constexpr uint16_t kFillLimit = 1839, kSecondLimit = 1854; // the page's inputs
  boot();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(UI_ContainerState(), 0u);
  for (const bool us : {false, true}) {
    SCOPED_TRACE(us ? "US" : "metric");
    if (us) {
      test::VtSetup setup;
      setup.language[4] = 0x5A; // volume in US gallons
      restart(setup);
      ASSERT_FALSE(HasFatalFailure());
    }
    open(UI_MASK_FILLING);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(vt_->model().is_shown(kFillLimit)) << vt_->describe();
    const double per = us ? kGal : 1.0;
    EXPECT_NEAR(reads(kFillLimit) * per, 3000.0, per) << "the fill limit";
    EXPECT_NEAR(reads(kSecondLimit), 0.0, 1e-9) << "the second limit";
  }
}

// The function instance on the ISO settings page's second page (its page
// indicator's button): it shows the stored instance + 1; 0 typed changes nothing,
// 2 stores instance 1 (the restart alarm asks for the restart) and the
// line leaves the page (it is offered at instance 0 only). After the
// restart the sprayer claims 135 + 1 and the page's number shows 2.
TEST_F(MachinePages, TheFunctionInstanceIsShownOnTheIsoSettingsPageAndStored) {
  constexpr uint16_t kInstanceInput = 1780;
  boot();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(ISO_Application.SA_Value, 0x87);
  open(UI_MASK_ISO_SETTINGS);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(value_of(UI_NV_FUNCTION_INSTANCE), 1u) << "instance 0";
  touch(UI_BTN_NEXT_PAGE);
  ASSERT_TRUE(vt_->model().is_shown(kInstanceInput)) << vt_->describe();
  ASSERT_TRUE(vt_->enter_numeric(kInstanceInput, 0));
  sim::run_for(600 * kMilli);
  EXPECT_EQ(diag.FixedCfg.Function_Instance, 0u) << "0 is no instance + 1";
  ASSERT_TRUE(vt_->enter_numeric(kInstanceInput, 2));
  sim::run_for(600 * kMilli);
  EXPECT_EQ(diag.FixedCfg.Function_Instance, 1u);
  EXPECT_EQ(ALARM_GetAlarmRequestState(22), 1) << "a restart is needed";
  EXPECT_NE(sprayer_log().find("Function Instance = 1"), std::string::npos);
  acknowledge_alarms(600 * kMilli);
  EXPECT_FALSE(vt_->model().is_shown(kInstanceInput)) << "offered at instance 0 only";
  restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(ISO_Application.SA_Value, 0x88) << "135 + the stored instance";
  open(UI_MASK_ISO_SETTINGS);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(value_of(UI_NV_FUNCTION_INSTANCE), 2u);
}

// The filling page's soft keys as the terminal shows them, prepared once
// per start-up: while the tank fills with the integrated tank gauge, a
// terminal with physical soft keys shows the fourth key on position 7 (its
// place empty); one without needs two pages of keys: the page indicator
// and counter show them. A rinse takes keys away while it runs.
TEST_F(MachinePages, TheFillingPagesKeysFollowTheFillingAndTheTerminalsKeys) {
  boot();
  const auto open_filling = [this](uint8_t softkeys) {
    in_task([softkeys] {
      diag.container_state_b = 2; // tank filling
      Brim_Lock_III_Integrated = 1;
      Number_Of_Softkeys = softkeys;
      Password_Service_OK = 0;
      diag.QMRIII_I_Diag.Sensors_Nbr = 0; // no gauge keys of their own
      Standard_Container_Page_is_ready = 0;
      FillingMask_is_ready = 0;
      Max_Page_Index_Container = 1;
    });
    leave();
    open(UI_MASK_FILLING, UI_SKM_FILLING);
  };
  const uint8_t physical = Number_Of_Softkeys;
  ASSERT_NE(physical, 0u) << "the simulated terminal has physical soft keys";

  open_filling(physical);
  const std::vector<uint16_t> keys = vt_->model().soft_keys();
  ASSERT_GE(keys.size(), 7u);
  EXPECT_EQ(keys[6], UI_SK_KEY(UI_SKM_FILLING, 4)) << "the fourth key on position 7";
  EXPECT_EQ(keys[3], UI_KEY_EMPTY);
  EXPECT_EQ(Container_Page_SK_4_hooked_on_position_7, 1u);
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_PAGE_INDICATOR)) << "one page of keys";

  open_filling(0);
  EXPECT_EQ(Container_Page_SK_4_hooked_on_position_7, 0u);
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_PAGE_INDICATOR)) << "two pages of keys";
  EXPECT_EQ(value_of(UI_NV_PAGE_SHOWN), 1u);
  EXPECT_EQ(value_of(UI_NV_PAGE_COUNT), 2u);
  for (uint8_t n = 1; n <= 10; ++n)
    EXPECT_EQ(value_of(UI_SK_POINTER(UI_SKM_SHARED_LAYOUT, n)), UI_SK_KEY(UI_SKM_SHARED_LAYOUT, n)) << int(n);

  in_task([physical] {
    Number_Of_Softkeys = physical;
    Brim_Lock_III_Integrated = 0;
    diag.container_state_b = 0;
    Standard_Container_Page_is_ready = FillingMask_is_ready = 0;
    Max_Page_Index_Container = 1;
  });

  // With the boom rinsing and the automatic cleaning: a rinse (here held
  // suspended) takes the window swap keys away; they come back when it
  // ends.
  in_task([] {
    Rinseflow = BoomRinsing_session_enabled = 1;
    BoomRinsing_session = 0;
  });
  leave();
  open(UI_MASK_FILLING, UI_SKM_FILLING);
  const auto slots = [this] {
    return std::vector<uint32_t>{value_of(UI_SK_POINTER(UI_SKM_FILLING, 1)),
                                 value_of(UI_SK_POINTER(UI_SKM_FILLING, 2))};
  };
  const uint32_t empty = UI_KEY_EMPTY;
  in_task([] { BoomRinsing_session = BOOM_RINSING_SUSPENDED; });
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(slots(), (std::vector<uint32_t>{empty, empty})) << "a rinse under way";
  in_task([] { BoomRinsing_session = BOOM_RINSING_OFF; });
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(slots(), (std::vector<uint32_t>{UI_SK_KEY(UI_SKM_FILLING, 1), UI_SK_KEY(UI_SKM_ADDITIONAL_2, 5)}))
      << "the rinse ended";
}

// Opening the regulation settings while the machine sprays stops spraying:
// the main valve closes on the plant. The areas' function selectors give
// the regulation page something to set (its key on the second machine menu).
TEST_F(SettingsPages, OpeningTheRegulationSettingsStopsSpraying) {
  with_plant_ = true;
  boot(nullptr, {}, kAreaFunctions);
  in_task([] {
    HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_OPPOSITE, KEY_TYPE_SET);
    HW_ApplySoftkeyByFunction(MAIN_VALVE, KEY_OPPOSITE, KEY_TYPE_SET);
    LetSectionPermanentlyOpen = 1;
    sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0x3F;
    ActiveSectionsMask = 0x3F;
  });
  // the main spraying key: the sixth of the section keys 601
  for (int i = 0; i < 16 && vt_->model().active_soft_key_mask() != UI_SKM_WORK_SECTIONS; ++i) {
    ASSERT_TRUE(vt_->press_soft_key(9)) << vt_->describe();
    sim::run_for(600 * kMilli);
  }
  ASSERT_TRUE(vt_->press_soft_key(5));
  for (int i = 0; i < 40 && SPR_IntrlCtrlBool != 1; ++i) sim::run_for(250 * kMilli);
  ASSERT_EQ(SPR_IntrlCtrlBool, 1u) << "the machine sprays";
  const plant::Pin valve = plant::output_pin(machine::plant_view(machine_), MAIN_VALVE);
  ASSERT_TRUE(valve.wired());
  const int open_level = mcu::gpio_pin_level(valve.port, valve.pin);

  // The menus up to the second machine menu leave it spraying; its
  // regulation key stops it.
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "machine menu 2"), "");
  ASSERT_EQ(SPR_IntrlCtrlBool, 1u) << "the menus alone do not stop spraying";
  ASSERT_TRUE(routes::act(*vt_, routes::press(routes::key(UI_SKM_MENU_MACHINE_2, 14)))) << vt_->refusals().back();
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(vt_->model().active_mask(), UI_MASK_REGULATION_SETTINGS) << vt_->describe();
  EXPECT_EQ(SPR_IntrlCtrlBool, 0u) << "spraying stopped";
  EXPECT_NE(mcu::gpio_pin_level(valve.port, valve.pin), open_level) << "the main valve closed";
}
} // namespace

namespace {

// The side configuration page on the terminal: the selected side's area is
// shown as the settings hold it, entries in range are stored and shown,
// entries out of range are refused and the field shows the stored value
// again, and a range of sides with mixed areas raises the mixed-range alarm.
// The machine: side 2 with 4 nozzles of index 3 on its area 0, a
// distributor of type 1 there and one of type 3 on area 2, 6 nozzles on
// area 1; side 3 a distributor of type 2 on area 0; the function
// selectors of the areas with actuators 1 and 3 and group 2. Side 2 is
// selected when the operator opens the page from the machine menu.
constexpr uint8_t kAlarmMixedRange = 53;

class SideConfiguration : public MachinePages {
protected:
  void SetUp() override {
    MachinePages::SetUp();
    boot(
        [](_diag& d) {
          memset(d.PasswordRestrictedArea, 0, sizeof d.PasswordRestrictedArea);
          memset(d.PasswordRestrictedSoftkeys, 0, sizeof d.PasswordRestrictedSoftkeys);
          for (auto& area : d.Side_spraying_description)
            for (auto& side : area) side = _SideSpraying_area{};
          d.Side_spraying_description[0][1].Nozzle_number = 4; // side 2, area 0
          d.Side_spraying_description[0][1].Nozzle_index = 3;
          d.Side_spraying_description[0][1].Distributor_type = 1;
          d.Side_spraying_description[2][1].Distributor_type = 3;
          d.Side_spraying_description[1][1].Nozzle_number = 6;
          d.Side_spraying_description[0][2].Distributor_type = 2;
        },
        {},
        "function 0x43F ACT_FCT_FOR_SU\nfunction 0x440 GROUP_FCT_FOR_SU\nfunction 0x111 ACTUATOR_1_ON\n"
        "function 0x115 ACTUATOR_3_ON\nfunction 0x139 GROUP_2_ON\n");
    if (HasFatalFailure()) return;
    static uint8_t sides, first_side_out;
    in_task([] {
      sides = side_total_b;
      first_side_out = First_side_out;
      Selection_mode_SConfM = 0;
      Side_single_selection_idx = 2;
    });
    sides_ = sides;
    first_side_out_ = first_side_out;
    ASSERT_GE(sides_, 3);
    ASSERT_LT(sides_, 18);
    open(UI_MASK_SIDE_CONFIGURATION, UI_SKM_SIDE_CONFIGURATION);
  }
  const vtpeer::VtModel& vt() const { return vt_->model(); }
  void press_at(uint8_t position) {
    ASSERT_TRUE(vt_->press_soft_key(position - 1u)) << vt_->describe();
    sim::run_for(800 * kMilli);
  }
  void touch_area(uint8_t area) {
    ASSERT_TRUE(vt_->button(uint16_t(UI_BTN_SIDE_AREA_FIRST + area), 1));
    ASSERT_TRUE(vt_->button(uint16_t(UI_BTN_SIDE_AREA_FIRST + area), 0));
    sim::run_for(800 * kMilli);
  }
  void enter(uint16_t input, uint32_t v) {
    ASSERT_TRUE(vt_->enter_numeric(input, v)) << input << ": " << vt_->refusals().back();
    sim::run_for(800 * kMilli);
  }
  std::string shown_text(uint16_t id) const {
    for (const vtpeer::Shown& s : vt().shown())
      if (s.id == id) return s.text;
    return "(not shown)";
  }
  // List page `page` of two: the side's fields and the area's nozzle type
  // on the first, the area's functions on the second.
  void expect_list_page(uint32_t page) const {
    SCOPED_TRACE(testing::Message() << "page " << page);
    EXPECT_TRUE(vt().is_shown(UI_OBJ_PAGE_INDICATOR));
    EXPECT_EQ(value_of(UI_NV_PAGE_SHOWN), page);
    EXPECT_EQ(value_of(UI_NV_PAGE_COUNT), 2u);
    EXPECT_EQ(vt().is_shown(uint16_t(UI_NV_SIDE - 3000u)), page == 1u); // its entry
    EXPECT_EQ(vt().is_shown(UI_IN_AREA_NOZZLE_INDEX), page == 1u);
    EXPECT_EQ(vt().is_shown(UI_BTN_SIDE_AREA_FIRST), page == 1u);
    EXPECT_EQ(vt().is_shown(UI_IN_AREA_ACTUATOR), page == 2u);
    EXPECT_EQ(vt().is_shown(UI_IN_AREA_GROUP), page == 2u);
  }
  // The functions list `list` offers (none, then functions 1 to 18).
  std::vector<uint32_t> offered_functions(uint16_t list) const {
    std::vector<uint32_t> on;
    const std::vector<uint16_t>& items = vt().object(list)->items;
    for (size_t i = 1; i < items.size(); ++i)
      if (items[i] != 0xFFFFu) on.push_back(uint32_t(i));
    EXPECT_EQ(items.size(), 19u) << "none, then functions 1 to 18";
    return on;
  }
  // Every text reads whole and nothing on the page covers another.
  void readable(const std::string& name) const {
    for (const vtpeer::Clipped& c : screen("side_configuration", name).clipped)
      ADD_FAILURE() << "clipped " << c.id << " " << c.text;
    for (const vtpeer::Overlap& o : vtpeer::overlapping_siblings(vt()))
      ADD_FAILURE() << o.first << " and " << o.second << " overlap in " << o.parent;
  }
  // The picture in area `area`'s button (none: 0xFFFF).
  uint16_t picture_of_area(uint8_t area) const {
    const std::vector<vtpeer::Shown> shown = vt().shown();
    const uint16_t button = uint16_t(UI_BTN_SIDE_AREA_FIRST + area);
    for (const vtpeer::Shown& b : shown) {
      if (b.id != button) continue;
      for (const vtpeer::Shown& p : shown)
        if (p.x == b.x + 1 && p.y == b.y + 1 && p.id != button) return p.id;
      return 0xFFFFu;
    }
    ADD_FAILURE() << "area button " << button << " is not shown";
    return 0;
  }
  // A side drawn on the left: odd with the first side out, even without.
  bool on_left(uint8_t side) const { return first_side_out_ ? (side & 1u) != 0u : (side & 1u) == 0u; }
  // What the screen shows of the side: the picture in each area's button,
  // the side indicator.
  void expect_side(uint8_t side, const uint8_t (&types)[SIDE_SPRAYING_AREAS], const char* step) const {
    SCOPED_TRACE(step);
    const uint16_t first = on_left(side) ? UI_PIC_DISTRIBUTOR_LEFT_1 : UI_PIC_DISTRIBUTOR_RIGHT_1;
    for (uint8_t a = 0; a < SIDE_SPRAYING_AREAS; ++a)
      EXPECT_EQ(picture_of_area(a), types[a] ? uint16_t(first + types[a] - 1u) : 0xFFFFu) << "area " << int(a);
    EXPECT_EQ(vt().is_shown(UI_OBJ_SIDE_MARK_LEFT), on_left(side));
    EXPECT_EQ(vt().is_shown(UI_OBJ_SIDE_MARK_RIGHT), !on_left(side));
  }
  void expect_area_mark(uint8_t area) const {
    for (uint8_t a = 0; a < SIDE_SPRAYING_AREAS; ++a)
      EXPECT_EQ(vt().is_shown(uint16_t(UI_OBJ_SIDE_AREA_MARK_FIRST + a)), a == area) << int(a);
  }
  static constexpr uint16_t kSideInput = UI_NV_SIDE - 3000, kNozzlesInput = UI_NV_AREA_NOZZLES - 3000,
                            kFromInput = UI_NV_SIDE_FROM - 3000, kToInput = UI_NV_SIDE_TO - 3000;
  uint8_t sides_ = 0, first_side_out_ = 0;
};

// With the function selectors the page has two list pages, turned by the
// page indicator's button (the back key reads "Back" all the same): the
// first with the side's fields and the area's nozzle type, the second with
// the area's functions, each list offering only the machine's functions.
TEST_F(SideConfiguration, TheSidesFieldsAndTheAreasFunctionsStandOnTwoListPages) {
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(value_of(UI_NV_SIDE), 2u);
  EXPECT_EQ(value_of(UI_NV_AREA_NOZZLES), 4u);
  EXPECT_EQ(value_of(UI_IN_AREA_NOZZLE_INDEX), 3u);
  expect_list_page(1);
  EXPECT_EQ(shown_text(kSideInput), "2");
  EXPECT_EQ(routes::detail::key_text(vt(), UI_SK_KEY(UI_SKM_SIDE_CONFIGURATION, 10)), "Back");
  touch(UI_BTN_NEXT_PAGE);
  EXPECT_EQ(vt().active_mask(), UI_MASK_SIDE_CONFIGURATION);
  expect_list_page(2);
  EXPECT_EQ(shown_text(UI_IN_AREA_ACTUATOR), "0") << "side 2's area 1 on no actuator";
  EXPECT_EQ(offered_functions(UI_IN_AREA_ACTUATOR), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(offered_functions(UI_IN_AREA_GROUP), (std::vector<uint32_t>{2}));
  readable("functions");
  touch(UI_BTN_NEXT_PAGE);
  expect_list_page(1);
}

// The side's pictures and marks: each area's distributor picture, the side
// indicator, the mode and area marks, the nozzle type's name and colour;
// the operator touching an area's picture moves the fields and the mark
// there, and the distributor types each area offers follow; the next
// side's key shows side 3's distributors on the other side.
TEST_F(SideConfiguration, ThePicturesAndMarksFollowTheSelectedSideAndArea) {
  ASSERT_FALSE(HasFatalFailure());
  expect_side(2, {1, 0, 3, 0, 0, 0, 0, 0}, "side 2");
  expect_area_mark(0);
  EXPECT_TRUE(vt().is_shown(UI_OBJ_SIDE_MODE_SINGLE));
  EXPECT_FALSE(vt().is_shown(UI_OBJ_SIDE_MODE_RANGE));
  EXPECT_EQ(vt().text_of(UI_NV_AREA_NOZZLE_INDEX_SHOWN), vt().text_of(UI_IN_AREA_NOZZLE_INDEX));
  EXPECT_EQ(vt().object(UI_OBJ_AREA_NOZZLE_PICTURE)->get(2), Standard_Nozzle_colors[3]) << "the nozzle type's colour";
  for (uint16_t mark = UI_OBJ_SIDE_RANGE_MARK_FIRST; mark <= UI_OBJ_SIDE_RANGE_MARK_FIRST + 5u; ++mark)
    EXPECT_FALSE(vt().is_shown(mark)) << "one side has no range marks";
  touch_area(1);
  EXPECT_EQ(Side_Spraying_area_idx, 1);
  EXPECT_EQ(value_of(UI_NV_AREA_NOZZLES), 6u);
  expect_area_mark(1);
  // All types on area 2, none or the first on the last area.
  const auto offered = [&] { return vt().object(UI_IN_AREA_TYPE)->items; };
  EXPECT_EQ(offered(), (std::vector<uint16_t>{UI_STR_DISTRIBUTOR_NONE, UI_STR_DISTRIBUTOR_1, UI_STR_DISTRIBUTOR_2,
                                              UI_STR_DISTRIBUTOR_3}));
  touch_area(7);
  EXPECT_EQ(Side_Spraying_area_idx, 7);
  EXPECT_EQ(offered(), (std::vector<uint16_t>{UI_STR_DISTRIBUTOR_NONE, UI_STR_DISTRIBUTOR_1, 0xFFFFu, 0xFFFFu}));
  touch_area(1);
  EXPECT_EQ(offered().size(), 4u);
  EXPECT_EQ(offered()[3], UI_STR_DISTRIBUTOR_3) << "offered again on area 2";
  press_at(7); // the next side
  EXPECT_EQ(Side_single_selection_idx, 3);
  EXPECT_EQ(value_of(UI_NV_SIDE), 3u);
  expect_side(3, {2, 0, 0, 0, 0, 0, 0, 0}, "side 3");
  readable("side_3");
  press_at(8); // back to side 2
  EXPECT_EQ(Side_single_selection_idx, 2);
}

// A side past the machine's sides is refused; side 3 in range is shown
// with its area, whose nozzles the operator types. A page made fresh (as
// a new terminal session does) writes every field again, values changed
// behind the page included.
TEST_F(SideConfiguration, ASideInRangeIsShownAndItsAreaStoresTheEntry) {
  ASSERT_FALSE(HasFatalFailure());
  enter(kSideInput, sides_ + 1u);
  EXPECT_EQ(Side_single_selection_idx, 2);
  EXPECT_EQ(value_of(UI_NV_SIDE), 2u);
  enter(kSideInput, 3);
  EXPECT_EQ(Side_single_selection_idx, 3);
  EXPECT_EQ(value_of(UI_NV_SIDE), 3u);
  EXPECT_EQ(value_of(UI_NV_AREA_NOZZLES), UI_SideSprayingArea(2, 0)->Nozzle_number) << "side 3's area";
  enter(kNozzlesInput, 4);
  EXPECT_EQ(UI_SideSprayingArea(2, 0)->Nozzle_number, 4);
  EXPECT_EQ(value_of(UI_NV_AREA_NOZZLES), 4u);
  screen("side_configuration", "one_side");
  open(UI_MASK_BOOM_SECTIONS);
  in_task([] {
    UI_SideSprayingArea(2, 0)->Nozzle_number = 8;
    SConfM_Page_is_ready = 0;
  });
  open(UI_MASK_SIDE_CONFIGURATION, UI_SKM_SIDE_CONFIGURATION);
  EXPECT_EQ(value_of(UI_NV_AREA_NOZZLES), 8u);
}

// Range mode: sides 1 to 3 differ (side 2's nozzle index) and raise the
// alarm; an end before the start is refused; the range's marks on the
// first area (the page again once the operator acknowledges the alarm):
// the nozzle type (side 2's), the nozzle count (side 1 has none) and the
// distributors differ; the range start's pictures are shown. One value
// for the whole range makes it even again, stored over a restart.
TEST_F(SideConfiguration, AMixedRangeRaisesItsAlarmAndOneValueForTheRangeEvensIt) {
  ASSERT_FALSE(HasFatalFailure());
  in_task([] { (void)ALARM_SetAlarmRequestState(kAlarmMixedRange, 0); });
  press_at(2); // the selection mode
  EXPECT_EQ(Selection_mode_SConfM, 1);
  EXPECT_FALSE(vt().is_shown(UI_OBJ_SIDE_MODE_SINGLE));
  EXPECT_TRUE(vt().is_shown(UI_OBJ_SIDE_MODE_RANGE));
  enter(kFromInput, 1);
  enter(kToInput, 3);
  EXPECT_EQ(Side_range_selection_start_idx, 1);
  EXPECT_EQ(Side_range_selection_end_idx, 3);
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmMixedRange), 1) << "a range with mixed areas";
  EXPECT_EQ(value_of(UI_NV_AREA_NOZZLES), UI_SideSprayingArea(0, 0)->Nozzle_number) << "the range start's area";
  EXPECT_EQ(vt().active_mask(), UI_MASK_ALARM_0);
  press_at(1); // acknowledge
  for (int i = 0; i < 40 && vt().active_mask() != UI_MASK_SIDE_CONFIGURATION; ++i) sim::run_for(100 * kMilli);
  ASSERT_EQ(vt().active_mask(), UI_MASK_SIDE_CONFIGURATION) << vt_->describe();
  const bool marked[6] = {true, true, false, true, false, false};
  for (uint8_t t = 0; t < 6; ++t)
    if (t != 2) {
      EXPECT_EQ(vt().is_shown(uint16_t(UI_OBJ_SIDE_RANGE_MARK_FIRST + t)), marked[t]) << "type " << int(t);
    }
  expect_side(1, {0, 0, 0, 0, 0, 0, 0, 0}, "range from side 1");
  enter(kFromInput, 4);
  EXPECT_EQ(Side_range_selection_start_idx, 1) << "a start past the end";
  EXPECT_EQ(value_of(UI_NV_SIDE_FROM), 1u);
  in_task([] { (void)ALARM_SetAlarmRequestState(kAlarmMixedRange, 0); });
  enter(kNozzlesInput, 5);
  for (uint8_t s = 0; s < 3; ++s) EXPECT_EQ(UI_SideSprayingArea(s, 0)->Nozzle_number, 5) << int(s);
  static uint8_t mixed_number, mixed_index;
  in_task([] {
    mixed_number = Side_check_range_part(1);
    mixed_index = Side_check_range_part(0);
  });
  EXPECT_EQ(mixed_number, 0);
  EXPECT_EQ(mixed_index, 1) << "side 2's nozzle index still differs";
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmMixedRange), 0);
  screen("side_configuration", "range_alarm");
  restart();
  EXPECT_EQ(UI_SideSprayingArea(2, 0)->Nozzle_number, 5) << "stored";
  EXPECT_EQ(UI_SideSprayingArea(1, 0)->Nozzle_index, 3);
}

// After a restart the page on the new terminal session starts again on
// side 1, drawn with its marks and pictures on the fresh pool; a long
// press of the page key goes back to the machine menu, with the restart
// alarm while a side's change waits for a restart.
TEST_F(SideConfiguration, AfterARestartThePageStartsAgainOnSideOneAndItsLongPressLeaves) {
  ASSERT_FALSE(HasFatalFailure());
  restart();
  open(UI_MASK_SIDE_CONFIGURATION, UI_SKM_SIDE_CONFIGURATION);
  EXPECT_EQ(value_of(UI_NV_SIDE), 1u);
  EXPECT_EQ(value_of(UI_NV_AREA_NOZZLES), UI_SideSprayingArea(0, 0)->Nozzle_number);
  in_task([] { Side_single_selection_idx = 2; });
  sim::run_for(800 * kMilli);
  EXPECT_TRUE(vt().is_shown(UI_OBJ_SIDE_MODE_SINGLE));
  EXPECT_TRUE(vt().is_shown(UI_OBJ_SIDE_AREA_MARK_FIRST));
  EXPECT_EQ(vt().is_shown(UI_OBJ_SIDE_MARK_LEFT), on_left(2));
  EXPECT_EQ(vt().object(UI_PTR_DISTRIBUTOR_AREA_1)->value,
            on_left(2) ? UI_PIC_DISTRIBUTOR_LEFT_1 : UI_PIC_DISTRIBUTOR_RIGHT_1);
  EXPECT_TRUE(vt().is_shown(on_left(2) ? UI_PIC_DISTRIBUTOR_LEFT_1 : UI_PIC_DISTRIBUTOR_RIGHT_1));
  EXPECT_EQ(vt().active_soft_key_mask(), UI_SKM_SIDE_CONFIGURATION);
  EXPECT_EQ(value_of(UI_NV_PAGE_COUNT), 2u) << "built again on the fresh pool";
  in_task([] { reset_required_by_new_side_conf = 1; });
  ASSERT_TRUE(vt_->press_soft_key(9, 1500 * kMilli));
  sim::run_for(2500 * kMilli);
  EXPECT_EQ(DISP_GetDisplayMask(), UI_MASK_MACHINE_PARAMETERS);
  EXPECT_EQ(ALARM_GetAlarmRequestState(UI_ALARM_RESTART_FOR_OPTION), 1);
}

// The parameter-line pages (boom sections, section rate control, nozzle
// calibration and settings, ISO settings, boom slant sensor) show the lines
// their builders choose through the line pointers, each line with its
// label and the value the settings hold; the views each page shows by its
// state, the product library's rename line and the filling page's cleaning
// window stand on their pages.
TEST_F(MachinePages, TheBoomSectionsPageShowsTheGeneralLinesAndEachViewsSections) {
  boot();
  open(UI_MASK_BOOM_SECTIONS);
  const std::vector<uint32_t> general{UI_OBJ_SECTIONS_LINE_GENERAL, UI_OBJ_SECTIONS_LINE_ROW_SPACING,
                                      UI_OBJ_SECTIONS_LINE_REGULATION, UI_OBJ_SECTIONS_LINE_SIDES,
                                      UI_OBJ_SECTIONS_LINE_OFF};
  EXPECT_EQ(lines(), general);
  all_shown(general);
  float width;
  std::memcpy(&width, &diag.working_width_f, sizeof width);
  EXPECT_NEAR(reads(1538), double(width), 0.01) << "the working width in m"; // units row 54's field
  EXPECT_EQ(value_of(UI_NV_SIDE_COUNT), side_total_b);
  EXPECT_EQ(value_of(UI_NV_ENABLED_SECTIONS), enabled_number_of_sections);
  EXPECT_EQ(value_of(UI_NV_ENABLED_NOZZLES), enabled_number_of_nozzle);
  const uint32_t choice = value_of(UI_PTR_ROW_SPACING_CHOICE);
  EXPECT_TRUE(choice == UI_IN_ROW_SPACING_CHOICE || choice == UI_IN_ROW_SPACING_CHOICE_FIXED) << choice;
  all_shown({choice, UI_OBJ_ROW_SPACING_REGULATION});
  screen("parameter_line_pages", "boom_sections_general");
  press_key(5); // 19: the sections' view
  wait_first_line(UI_OBJ_SECTION_LINE_FIRST);
  ASSERT_GE(anz_teilbreiten_total_b, 2);
  for (uint8_t k = 0; k < 5; ++k) {
    const bool exists = k < anz_teilbreiten_total_b;
    EXPECT_EQ(lines()[k], exists ? uint32_t(UI_OBJ_SECTION_LINE_FIRST + k) : N) << int(k);
    if (!exists) continue;
    all_shown({uint32_t(UI_IN_SECTION_SWITCH + k), uint32_t(UI_IN_SECTION_OFF_FIRST + k)});
    EXPECT_EQ(value_of(uint16_t(UI_NV_SECTION_NOZZLES_FIRST + k)), diag.Side_Table[k]) << int(k);
    EXPECT_EQ(value_of(uint16_t(UI_NV_SECTION_NUMBER_FIRST + k)), k + 1u);
  }
  screen("parameter_line_pages", "boom_sections_sections");
}

// The sides' view of the boom sections page (its key 18 from the
// overview): each section with the sides that follow those of the
// sections before it.
TEST_F(MachinePages, TheBoomSectionsPageShowsEachSectionsSides) {
  boot();
  open(UI_MASK_BOOM_SECTIONS);
  ASSERT_GE(side_total_b, 3);
  uint16_t last_side = 0;
  std::vector<uint32_t> first_sides, last_sides;
  for (uint8_t k = 0; k < 5 && k < anz_teilbreiten_total_b; ++k) {
    first_sides.push_back(diag.Side_Table[k] ? last_side + 1u : 0u);
    last_side = uint16_t(last_side + diag.Side_Table[k]);
    last_sides.push_back(last_side);
  }
  EXPECT_LE(last_sides.back(), uint32_t(side_total_b)) << "no side beyond the boom's";
  press_key(9); // 18: the sides' view
  wait_first_line(UI_OBJ_SECTION_SIDE_LINE_FIRST);
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_SECTIONS_SIDES)) << "its caption";
  for (uint8_t k = 0; k < 5; ++k) {
    const bool exists = k < anz_teilbreiten_total_b;
    EXPECT_EQ(lines()[k], exists ? uint32_t(UI_OBJ_SECTION_SIDE_LINE_FIRST + k) : N) << int(k);
    if (!exists) continue;
    EXPECT_EQ(value_of(uint16_t(UI_NV_SECTION_NUMBER_FIRST + k)), k + 1u);
    all_shown({uint32_t(UI_OBJ_SECTION_SIDE_LINE_FIRST + k)});
    EXPECT_EQ(value_of(uint16_t(UI_NV_SECTION_FIRST_SIDE_FIRST + k)), first_sides[k]) << int(k);
    EXPECT_EQ(value_of(uint16_t(UI_NV_SECTION_LAST_SIDE_FIRST + k)), last_sides[k]) << int(k);
  }
  screen("parameter_line_pages", "boom_sections_sides");
}

// Section rate control, its settings view: the sources the machine offers,
// each with its mark as the settings hold it; its sections' combination
// view: the rank of the combination each section applies, while the
// sections vary by their nozzles.
TEST_F(SectionRatePage, TheSettingsAndTheSectionsCombinationsViewsShowTheirLines) {
  boot(nullptr, {}, rate_control(true));
  ASSERT_EQ(SRC_by_sensors_option_active, 1u);
  open(UI_MASK_SECTION_RATE_CONTROL);
  EXPECT_EQ(lines(), (std::vector<uint32_t>{N, N, UI_OBJ_SRC_LINE_SENSORS, N, N}));
  all_shown({UI_OBJ_SRC_LINE_SENSORS, UI_OBJ_SRC_BY_SENSORS, UI_IN_RATE_PRESET});
  screen("parameter_line_pages", "section_rate_control");
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_SRC_CAPTION_SETTINGS));
  in_task(combinations);
  press_key(3); // 15: the sections' deviations
  press_key(5); // 19: the sections' combinations
  for (int step = 0; step < 30 && lines()[0] != uint32_t(UI_OBJ_SRC_COMBINATION_LINE_FIRST); ++step) {
    in_task(combinations);
    sim::run_for(100 * kMilli);
  }
  in_task(combinations);
  sim::run_for(400 * kMilli);
  for (uint8_t k = 0; k < 5; ++k) {
    const bool exists = k < anz_teilbreiten_total_b;
    EXPECT_EQ(lines()[k], exists ? uint32_t(UI_OBJ_SRC_COMBINATION_LINE_FIRST + k) : N) << int(k);
    if (!exists) continue;
    EXPECT_EQ(value_of(uint16_t(UI_NV_SECTION_COMBINATION_FIRST + k)), k % 3 + 1u) << int(k);
  }
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_SRC_CAPTION_SECTION_COMBINATIONS));
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_SRC_CAPTION_SETTINGS));
  screen("parameter_line_pages", "section_rate_control_combinations");
  in_task([] { extern_section_application_rate_deviation_active = 0; });
  sim::run_for(600 * kMilli);
  EXPECT_EQ(value_of(UI_NV_SECTION_COMBINATION_FIRST), 0u) << "no combination while the sections do not vary";
}

// The options machine's nozzle calibration (page 1 of an ISO nozzle: its
// type and calibration point, the settings view with no calibration
// running; its work page: the work window and the rates it covers), the
// nozzle settings' first page and the boom slant sensor's line and
// settings view.
TEST_F(MachinePages, TheNozzleAndSlantSensorPagesShowTheirLines) {
  boot_options();
  open(UI_MASK_NOZZLE_CALIBRATION);
  const uint32_t same = SPR_same_nozzle_on_all_machine_option ? uint32_t(UI_OBJ_NOZZLE_LINE_SAME) : N;
  EXPECT_EQ(lines(), (std::vector<uint32_t>{UI_OBJ_NOZZLE_LINE_TYPE, UI_OBJ_NOZZLE_LINE_POINT, N, N, same}));
  all_shown({UI_OBJ_NOZZLE_LINE_TYPE, UI_IN_SINGLE_NOZZLE, UI_OBJ_NOZZLE_LINE_POINT, UI_OBJ_NOZZLE_CAL_IDLE});
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_NOZZLE_CAL_RUNNING));
  EXPECT_EQ(vt_->model().is_shown(UI_OBJ_PAGE_INDICATOR), Max_Page_Index_Nozzle >= 2u);
  EXPECT_EQ(value_of(UI_IN_SINGLE_NOZZLE), diag.InstalledSingleNozzle);
  screen("nozzle_pages", "nozzle_calibration");
  press_key(2); // 13: the work pages
  sim::run_for(300 * kMilli);
  EXPECT_EQ(lines(), (std::vector<uint32_t>{UI_OBJ_NOZZLE_LINE_TYPE, UI_OBJ_NOZZLE_LINE_WORK_PRESSURES,
                                            UI_OBJ_NOZZLE_LINE_WORK_SPEED, N, UI_OBJ_NOZZLE_LINE_RATE_RANGE}));
  all_shown({UI_OBJ_NOZZLE_LINE_WORK_PRESSURES, UI_OBJ_NOZZLE_LINE_RATE_RANGE});
  EXPECT_NEAR(reads(1622), double(Min_LHA_covered_Single_Nozzle), 1.0) << "the lowest rate covered";
  EXPECT_NEAR(reads(1623), double(Max_LHA_covered_Single_Nozzle), 1.0) << "the highest rate covered";
  screen("nozzle_pages", "nozzle_calibration_work");

  open(UI_MASK_NOZZLE_SETTINGS);
  EXPECT_EQ(lines(),
            (std::vector<uint32_t>{UI_OBJ_MULTI_NOZZLE_LINE_TITLE, N, N, UI_OBJ_MULTI_NOZZLE_LINE_SELECTED, N}));
  all_shown({UI_OBJ_MULTI_NOZZLE_LINE_TITLE, UI_OBJ_MULTI_NOZZLE_LINE_SELECTED, UI_IN_VARIO_STRATEGY});
  screen("nozzle_pages", "nozzle_settings");

  open(UI_MASK_BOOM_SLANT);
  EXPECT_EQ(lines(), (std::vector<uint32_t>{UI_OBJ_BOOM_SLANT_LINE, N, N, N, N}));
  all_shown({UI_OBJ_BOOM_SLANT_LINE, UI_OBJ_BOOM_SLANT_IDLE});
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_BOOM_SLANT_RUNNING));
  screen("nozzle_pages", "boom_slant");
}

// ISO settings with section control (the options machine's nozzles as
// sections): page 1 the work state, page 2 (the page indicator's button)
// the nozzles, the function instance and the options of a terminal of the
// maker that has them; the back key reads "Back" and goes back at its
// press.
TEST_F(MachinePages, TheIsoSettingsShowTheWorkStateAndThenTheNozzlesAndTheTerminalsOptions) {
  test::VtSetup setup;
  setup.manufacturer = 33;
  with_options_machine();
  boot([](_diag& d) { d.FixedCfg.Function_Instance = 0; }, setup);
  acknowledge_alarms();
  ASSERT_EQ(Section_Operation_required, 1u);
  open(UI_MASK_ISO_SETTINGS);
  const std::vector<uint32_t> iso1{UI_OBJ_ISO_LINE_SECTION_CONTROL, UI_OBJ_ISO_LINE_SECTION_DELAYS, N,
                                   UI_OBJ_ISO_LINE_TASK_CONTROLLER, N};
  EXPECT_EQ(lines(), iso1);
  all_shown(iso1);
  all_shown({UI_NV_CWS_MODE, UI_NV_NEW_WORK_STATE, UI_IN_MACHINE_CATEGORY, UI_OBJ_PAGE_INDICATOR});
  EXPECT_EQ(value_of(UI_NV_CWS_MODE), 1u);
  EXPECT_EQ(value_of(UI_IN_MACHINE_CATEGORY), diag.machine_category);
  EXPECT_EQ(value_of(UI_NV_PAGE_COUNT), 2u);
  screen("iso_settings", "iso_settings_1");
  EXPECT_EQ(routes::detail::key_text(vt_->model(), UI_SK_KEY(UI_SKM_MENU, 10)), "Back");
  touch(UI_BTN_NEXT_PAGE); // the second page
  const std::vector<uint32_t> iso2{UI_OBJ_ISO_LINE_NOZZLES, UI_OBJ_ISO_LINE_INSTANCE, UI_OBJ_ISO_LINE_TERMINAL, N, N};
  for (int step = 0; step < 30 && lines() != iso2; ++step) sim::run_for(100 * kMilli);
  sim::run_for(400 * kMilli);
  ASSERT_EQ(diag.FixedCfg.Function_Instance, 0u);
  EXPECT_EQ(lines(), iso2);
  all_shown(iso2);
  all_shown({UI_NV_NOZZLES_AS_UNITS, uint32_t(UI_NV_FUNCTION_INSTANCE - UI_ENTRY_INPUT_TO_VARIABLE)});
  EXPECT_EQ(value_of(UI_NV_FUNCTION_INSTANCE), 1u);
  EXPECT_EQ(value_of(UI_NV_PAGE_SHOWN), 2u);
  screen("iso_settings", "iso_settings_2");
  touch(UI_BTN_NEXT_PAGE); // the first page again
  EXPECT_EQ(lines(), iso1);
  press_key(10); // back: the ISO menu
  EXPECT_EQ(vt_->model().active_mask(), UI_MASK_ISO_MENU) << vt_->describe();
}

// Flow calibration with the product library: the product's lines, and
// the rename line once shown. The filling page with the automatic cleaning
// by time: its bottom window shows the program, the PTO speed and the
// volume they give, and the transfer meter's mark.
TEST_F(MachinePages, TheProductLibraryAndTheCleaningWindowStandOnTheirPages) {
  boot();
  in_task([] {
    Product_lib_activation = 1;
    Density_linked_to_product = 1;
    Product_lib_displayed = 2;
    FlowCal_Page_is_ready = 0;
    FlowMask_State = 0;
  });
  open(UI_MASK_FLOW_CALIBRATION);
  in_task([] {
    Product_name_management(5);
    (void)VT_ShowObject(UI_OBJ_PRODUCT_RENAME);
    Rename_product_container_shown = 1;
  });
  sim::run_for(600 * kMilli);
  EXPECT_EQ(lines(), (std::vector<uint32_t>{UI_OBJ_FLOW_CAL_MAIN, UI_OBJ_PRODUCT_LIB_1, UI_OBJ_PRODUCT_LIB_2,
                                            UI_OBJ_PRODUCT_DENSITY, UI_OBJ_PRODUCT_RENAME}));
  all_shown({UI_IN_PRODUCT, UI_IN_PRODUCT_FACTOR, UI_IN_DENSITY_CHOICE, UI_IN_PRODUCT_TO_NAME, UI_IN_PRODUCT_NAME});
  EXPECT_EQ(value_of(UI_IN_PRODUCT_TO_NAME), 2u);
  std::string stored(reinterpret_cast<const char*>(Product_name[2]), PRODUCT_NAME_LENGTH);
  while (!stored.empty() && (stored.back() == ' ' || stored.back() == '\0')) stored.pop_back();
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(vt_->model().text_of(UI_IN_PRODUCT_NAME), stored) << "the product's stored name";
  screen("library_and_cleaning", "flow_calibration_library");
  in_task([] { Product_lib_activation = 0; });

  in_task([] {
    Rinseflow = 1;
    Rinseflow_volume_Mode = 1;
    diag.RinseflowProg = 0x23; // program 3, the transfer meter
    diag.RinseflowPTOSpeed_f = 540.0f;
    diag.LiterPerTimeSlice = 4.3f;
    Standard_Container_Page_is_ready = 0;
    FillingMask_is_ready = 0;
  });
  open(UI_MASK_FILLING);
  all_shown(
      {UI_OBJ_CLEANING_WINDOW, UI_OBJ_CLEANING_WINDOW_PROGRAM, UI_OBJ_CLEANING_WINDOW_TIME, UI_OBJ_TRANSFER_MARK});
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_CLEANING_WINDOW_VOLUME));
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_TRANSFER_WINDOW));
  EXPECT_EQ(value_of(UI_NV_TRANSFER_PROGRAM), 3u);
  EXPECT_NEAR(reads(1565), 3 * 540.0 * 4.3 / 430.0, 0.5) << "the volume of program 3 at 540 rpm";  // units row 38
  EXPECT_NEAR(reads(uint16_t(UI_NV_TRANSFER_PTO_SPEED - UI_ENTRY_INPUT_TO_VARIABLE)), 540.0, 1.0); // units row 124
  EXPECT_EQ(CFM_BottomWindow, 1);
  screen("library_and_cleaning", "filling_cleaning");
}

} // namespace
} // namespace machine_pages_test
