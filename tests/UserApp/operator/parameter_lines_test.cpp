// The parameter lines of the settings, service, calibration, section and
// nozzle pages on the booted sprayer's terminal: the page builders choose
// the containers the five line pointers show, the page number and count,
// and the marks of the page, from the machine's options and the settings
// record; the product library shows the displayed product's factor, pulses
// and density. Read from the simulated terminal's objects; the auxiliary
// settings page is drawn into the test's folder.
//
// The builders are this test's subject: it calls them itself with the
// state and options each case needs. The keys by which the operator turns
// each page's views are the pages' own tests (machine_pages_test.cpp,
// setting_pages_keys_test.cpp).
//
// The terminal is of manufacturer 33, whose terminals get the ISO
// settings' terminal-options line.
#include <gtest/gtest.h>

#include <vector>

#include "CL_Display.h"
#include "CL_VtServices.h"
#include "SPR_Messages.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SprayingCondition_analog.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_Units.h"
#include "SPR_TcCoupling.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_DisplayParameterPages.h"
#include "UI_MachinePages.h"
#include "UI_NozzleDiagram.h"
#include "UI_PoolObjects.h"
#include "UI_SoftkeyStates.h"
#include "UI_VTChangeDeps.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "support/processes.h"

namespace {

using sim::kMilli;
using Lines = std::vector<uint32_t>;
constexpr uint32_t N = 0xFFFFu;

class ParameterLines : public booted::BootedSprayer {
protected:
  void SetUp() override {
    BootedSprayer::SetUp();
    test::VtSetup setup;
    setup.manufacturer = 33;
    with_options_machine(); // the machine that offers every page here
    boot([](_diag& d) { d.FixedCfg.Function_Instance = 0; }, setup);
    acknowledge_alarms();
  }
  uint32_t value_of(uint16_t id) const {
    const vtpeer::VtObject* o = vt_->model().object(id);
    return o ? o->value : 0xFFFFFFFFu;
  }
  // The object's own visibility (a container's hidden attribute), wherever
  // it is placed.
  bool shown(uint16_t id) const {
    const vtpeer::VtObject* o = vt_->model().object(id);
    return o && !o->hidden;
  }
  Lines lines() const {
    Lines v;
    for (uint16_t i = 0; i < 5; ++i) v.push_back(value_of(uint16_t(UI_PTR_PARAM_LINE + i)));
    return v;
  }
  // Runs `fn` in the spraying task, then lets the terminal take the commands.
  void run(std::function<void()> fn) {
    in_task(std::move(fn));
    sim::run_for(400 * kMilli);
  }
  // The page by its keys from the work mask.
  void open(uint16_t mask) {
    ASSERT_EQ(routes::open(*vt_, routes::options_machine(), mask), "");
    sim::run_for(600 * kMilli);
  }
};

TEST_F(ParameterLines, SettingsServiceAndProductLinesShowWhatTheMachineHas) {
  ASSERT_FALSE(HasFatalFailure());
  const test::ScratchDir scratch("parameter_lines");
  // Each page in turn: the lines it shows replace those of the page before.
  const struct {
    uint16_t mask;
    Lines lines;
  } pages[] = {
      {UI_MASK_AUX_SETTINGS,
       {UI_OBJ_AUX_LINE_INPUTS, UI_OBJ_JOYSTICK_MODE_1, UI_OBJ_AUX_LINE_FUNCTIONS, UI_OBJ_AUX_SWITCHES, N}},
      {UI_MASK_DIAGNOSTICS, {N, N, N, N, N}},
      {UI_MASK_AUX_SETTINGS,
       {UI_OBJ_AUX_LINE_INPUTS, UI_OBJ_JOYSTICK_MODE_1, UI_OBJ_AUX_LINE_FUNCTIONS, UI_OBJ_AUX_SWITCHES, N}},
      {UI_MASK_CONFIGURATION_FILE, {N, N, N, N, N}},
      {UI_MASK_AUX_SETTINGS,
       {UI_OBJ_AUX_LINE_INPUTS, UI_OBJ_JOYSTICK_MODE_1, UI_OBJ_AUX_LINE_FUNCTIONS, UI_OBJ_AUX_SWITCHES, N}},
      {UI_MASK_HARDWARE_DIAG, {N, N, N, N, N}},
      {UI_MASK_AUX_SETTINGS,
       {UI_OBJ_AUX_LINE_INPUTS, UI_OBJ_JOYSTICK_MODE_1, UI_OBJ_AUX_LINE_FUNCTIONS, UI_OBJ_AUX_SWITCHES, N}},
      {UI_MASK_MEMORY_DIAG, {N, N, N, N, N}},
      {UI_MASK_AUX_SETTINGS,
       {UI_OBJ_AUX_LINE_INPUTS, UI_OBJ_JOYSTICK_MODE_1, UI_OBJ_AUX_LINE_FUNCTIONS, UI_OBJ_AUX_SWITCHES, N}},
      {UI_MASK_ISO_MENU, {N, N, N, N, N}},
      {UI_MASK_SPEED_CALIBRATION,
       {UI_OBJ_SPEED_CAL_LINE_WHEEL, UI_OBJ_SPEED_CAL_LINE_SOURCE, UI_OBJ_SPEED_CAL_LINE_PULSES, N,
        UI_OBJ_SPEED_CAL_LINE_SIMULATED}},
      {UI_MASK_BOOM_SLANT, {UI_OBJ_BOOM_SLANT_LINE, N, N, N, N}},
      {UI_MASK_DRIVING_DIRECTION, {UI_OBJ_DIRECTION_LINE_SOURCE, UI_OBJ_DIRECTION_LINE_SETTINGS, N, N, N}},
      {UI_MASK_PUMP_SETTINGS,
       {UI_OBJ_PUMP_REFERENCE, N, UI_OBJ_PUMP_PROPORTIONAL_CONTROL, UI_OBJ_PUMP_LEVEL_SPRAYING_OFF, N}},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(::testing::Message() << "mask " << p.mask);
    open(p.mask);
    EXPECT_EQ(lines(), p.lines);
    if (p.mask == UI_MASK_AUX_SETTINGS && !std::filesystem::exists(scratch.path() / "aux_settings.png")) {
      EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_AUX_LINE_INPUTS));
      booted::write_screen(vt_->model(), (scratch.path() / "aux_settings.png").string());
    }
  }
  EXPECT_EQ(Max_Page_Index_ISO_Menu, 1u);
  EXPECT_EQ(Max_Page_Index_SpeedCal, 1u) << "the speed calibration counts one page";
  EXPECT_EQ(BoomSlantPotiMaskBlock_StateTable[0] & DISP_BLOCK_SHOW_REQUESTED, DISP_BLOCK_SHOW_REQUESTED);
  EXPECT_EQ(Diagnose_Page_is_ready, 1u);
  EXPECT_EQ(MemoryDiag_Page_is_ready, 1u);

  // ISO settings without section control on a terminal of another maker:
  // one empty page (no stray object on the first line).
  run([] {
    Section_Operation_required = 0;
    VT_Data& vt = ISO_Application.VT.Properties;
    vt.VTName._All_Fields.ManufacturerCode = 32;
    ManageISOSettingsParametersDisplay(0);
    ManageISOSettingsParametersDisplay(1);
    vt.VTName._All_Fields.ManufacturerCode = 33;
  });
  EXPECT_EQ(lines(), (Lines{N, N, N, N, N}));
  EXPECT_EQ(value_of(UI_NV_PAGE_COUNT), 1u);

  // ISO settings with section control: two pages; the second holds the
  // nozzle control (pnv mode), the function instance (instance 0) and the
  // terminal options (this terminal's manufacturer).
  run([] {
    Section_Operation_required = 1;
    pnv_mode = 1;
    ISO_Settings_Page_is_ready = 0;
  });
  open(UI_MASK_ISO_SETTINGS);
  EXPECT_EQ(lines(), (Lines{UI_OBJ_ISO_LINE_SECTION_CONTROL, UI_OBJ_ISO_LINE_SECTION_DELAYS, N,
                            UI_OBJ_ISO_LINE_TASK_CONTROLLER, N}));
  EXPECT_EQ(value_of(UI_NV_PAGE_SHOWN), 1u);
  EXPECT_EQ(value_of(UI_NV_PAGE_COUNT), 2u);
  EXPECT_TRUE(shown(UI_OBJ_PAGE_INDICATOR));
  run([] { ManageISOSettingsParametersDisplay(2); });
  EXPECT_EQ(lines(), (Lines{UI_OBJ_ISO_LINE_NOZZLES, UI_OBJ_ISO_LINE_INSTANCE, UI_OBJ_ISO_LINE_TERMINAL, N, N}));
  EXPECT_EQ(value_of(UI_NV_PAGE_SHOWN), 2u);
  // Without section control one page: the terminal-options line first.
  run([] {
    Section_Operation_required = 0;
    ManageISOSettingsParametersDisplay(0);
    ManageISOSettingsParametersDisplay(1);
  });
  EXPECT_EQ(lines(), (Lines{UI_OBJ_ISO_LINE_TERMINAL, N, N, N, N}));
  EXPECT_EQ(value_of(UI_NV_PAGE_COUNT), 1u);
  EXPECT_FALSE(shown(UI_OBJ_PAGE_INDICATOR));
  // A second page asked of a one-page list shows the first.
  run([] { ManageISOSettingsParametersDisplay(2); });
  EXPECT_EQ(value_of(UI_NV_PAGE_SHOWN), 1u);

  // The product library of the flow calibration page.
  // A library product with its density (the second of the record's).
  run([] {
    Density_linked_to_product = 1;
    diag.Product_associated_density_index[2] = 2;
    diag.Density_Liquid_f[1] = 1.25f;
    diag.Product_lib_factor[2] = 120;
    Product_lib_displayed = 2;
    Product_display_update(1);
  });
  EXPECT_EQ(value_of(UI_PTR_PRODUCT_FACTOR), UI_IN_PRODUCT_FACTOR);
  EXPECT_EQ(value_of(UI_PTR_PRODUCT_PULSES), UI_OBJ_PRODUCT_PULSES_FIXED);
  EXPECT_EQ(value_of(UI_NV_PRODUCT_DENSITY_INDEX), 2u);
  EXPECT_EQ(value_of(UI_IN_DENSITY_CHOICE), 1u);
  EXPECT_EQ(value_of(UI_NV_PRODUCT_FACTOR), 120u);
  EXPECT_EQ(value_of(UI_IN_PRODUCT_TO_NAME), 2u);
  EXPECT_TRUE(shown(UI_OBJ_PRODUCT_LIBRARY));
  EXPECT_FALSE(shown(UI_OBJ_PRODUCT_NONE));
  // Clear water: the factor is not edited, the pulses are, no density.
  run([] {
    Product_lib_displayed = 0;
    Product_display_update(3);
  });
  EXPECT_EQ(value_of(UI_PTR_PRODUCT_FACTOR), UI_OBJ_PRODUCT_FACTOR_FIXED);
  EXPECT_EQ(value_of(UI_PTR_PRODUCT_PULSES), UI_IN_FLOW_PULSES);
  EXPECT_EQ(value_of(UI_NV_PRODUCT_DENSITY_INDEX), 0u);
  EXPECT_FALSE(shown(UI_OBJ_PRODUCT_DENSITY));
  // A stored density index beyond the record's densities shows none (it is
  // never read past the table).
  run([] {
    diag.Product_associated_density_index[3] = 200;
    Product_lib_displayed = 3;
    Product_display_update(3);
  });
  EXPECT_EQ(value_of(UI_NV_PRODUCT_DENSITY_INDEX), 0u);
  // Without the library: the calibration's own lines.
  run([] { Product_display_update(2); });
  EXPECT_FALSE(shown(UI_OBJ_PRODUCT_LIBRARY));
  EXPECT_TRUE(shown(UI_OBJ_PRODUCT_NONE));
  EXPECT_EQ(value_of(UI_PTR_PRODUCT_PULSES), UI_IN_FLOW_PULSES);

  // The nozzle figures are those of the liquid unless the record says
  // clear water (bit 5 set, bit 4 clear).
  const struct { uint8_t flow_config, liquid; } choices[] = {{0x00, 1}, {0x10, 1}, {0x20, 0}, {0x30, 1}, {0xEF, 0}};
  for (const auto& c : choices) {
    static uint8_t cfg, got;
    cfg = c.flow_config;
    in_task([] {
      const uint8_t saved = diag.FlowConfig;
      diag.FlowConfig = cfg;
      got = ApplyLiquidDensityOnPerformance();
      diag.FlowConfig = saved;
    });
    EXPECT_EQ(got, c.liquid) << "FlowConfig " << int(c.flow_config);
  }
}

TEST_F(ParameterLines, CalibrationSectionAndNozzlePagesFollowTheirState) {
  ASSERT_FALSE(HasFatalFailure());
  // Pressure calibration: the settings line, then the three steps; in step
  // 3 the zero-pressure hint while its time runs, else the reference hints.
  open(UI_MASK_PRESSURE_CALIBRATION);
  EXPECT_EQ(lines(), (Lines{UI_OBJ_PRESSURE_CAL_SENSOR, N, N, N, N}));
  const Lines steps[] = {
      {UI_OBJ_PRESSURE_CAL_SENSOR, UI_OBJ_CAL_CHOOSE, UI_OBJ_PRESSURE_CAL_NULL, UI_OBJ_PRESSURE_CAL_MAX,
       UI_OBJ_PRESSURE_CAL_CONFIRM},
      {UI_OBJ_CAL_READY, UI_OBJ_CAL_NOTE, UI_OBJ_PRESSURE_CAL_NULL, UI_OBJ_PRESSURE_CAL_MAX,
       UI_OBJ_PRESSURE_CAL_CONFIRM},
      {UI_OBJ_CAL_RUNNING, UI_OBJ_CAL_NOTE, UI_OBJ_PRESSURE_CAL_NULL, UI_OBJ_PRESSURE_CAL_MAX,
       UI_OBJ_PRESSURE_CAL_CONFIRM},
  };
  for (uint8_t step = 2; step <= 4; ++step) {
    static uint8_t s;
    s = step;
    run([] {
      NullPressureCalib_timeout = 1; // (only during the call: the calibration's own run follows it)
      ManagePressureCalParametersDisplay(255, s);
      NullPressureCalib_timeout = 0;
    });
    EXPECT_EQ(lines(), steps[step - 2]) << "step " << int(step);
    if (step == 3) {
      EXPECT_TRUE(shown(UI_OBJ_PRESSURE_CAL_NULL));
      EXPECT_FALSE(shown(UI_OBJ_PRESSURE_CAL_MAX));
      run([] {
        NullPressureCalib_timeout = 0;
        MaxPressureCalib_timeout = 1;
        ManagePressureCalParametersDisplay(255, 3);
        MaxPressureCalib_timeout = 0;
      });
      EXPECT_FALSE(shown(UI_OBJ_PRESSURE_CAL_NULL));
      EXPECT_TRUE(shown(UI_OBJ_PRESSURE_CAL_CONFIRM));
    }
  }

  // Boom sections: the general page shows the row-spacing choice; the row
  // spacing page its five lines; the section pages five sections a page,
  // none beyond the machine's sections.
  open(UI_MASK_BOOM_SECTIONS);
  EXPECT_EQ(lines(), (Lines{UI_OBJ_SECTIONS_LINE_GENERAL, UI_OBJ_SECTIONS_LINE_ROW_SPACING,
                            UI_OBJ_SECTIONS_LINE_REGULATION, UI_OBJ_SECTIONS_LINE_SIDES, UI_OBJ_SECTIONS_LINE_OFF}));
  EXPECT_EQ(value_of(UI_PTR_ROW_SPACING_CHOICE), UI_IN_ROW_SPACING_CHOICE);
  EXPECT_EQ(value_of(UI_PTR_ROW_SPACING_REGULATED), UI_OBJ_ROW_SPACING_REGULATION);
  static uint8_t sections;
  run([] { sections = anz_teilbreiten_total_b; });
  ASSERT_GT(sections, 0u);
  ASSERT_LT(sections, 10u);
  const struct {
    uint8_t kind, page, fixed;
  } section_pages[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {2, 1, 0}, {4, 0, 0}, {3, 0, 0}, {3, 0, 1}};
  for (const auto& c : section_pages) {
    SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << " page " << int(c.page) << " fixed "
                                      << int(c.fixed));
    static uint8_t kind, page, fixed;
    kind = c.kind;
    page = c.page;
    fixed = c.fixed;
    run([] {
      Visible_SectionsPage = kind;
      Row_spacing_no_edition_function = fixed;
      ManageSectionsParametersDisplay(page);
    });
    if (c.kind == 3) {
      for (uint16_t i = 0; i < 5; ++i) {
        EXPECT_EQ(value_of(uint16_t(UI_PTR_PARAM_LINE + i)), uint32_t(UI_PTR_ROW_SPACING_FIRST + i));
        const uint32_t shown = value_of(uint16_t(UI_PTR_ROW_SPACING_FIRST + i));
        EXPECT_EQ(shown == uint32_t(UI_OBJ_ROW_SPACING_LINE_FIRST + i), c.fixed == 0) << "line " << i;
      }
      EXPECT_EQ(value_of(UI_PTR_ROW_SPACING_FIRST),
                c.fixed ? UI_OBJ_ROW_SPACING_FIXED_1 : UI_OBJ_ROW_SPACING_LINE_FIRST);
      continue;
    }
    const uint16_t first = c.kind == 0   ? UI_OBJ_SECTION_LINE_FIRST
                           : c.kind == 1 ? UI_OBJ_SECTION_SIDE_LINE_FIRST
                                         : UI_OBJ_SECTION_NOZZLE_LINE_FIRST;
    for (uint16_t i = 0; i < 5; ++i) {
      const bool exists = 5u * c.page + i < sections;
      EXPECT_EQ(value_of(uint16_t(UI_PTR_PARAM_LINE + i)), exists ? uint32_t(first + i) : N) << "line " << i;
    }
  }
  // The nozzles' view (kind 2, which no key of the page opens): each
  // section's line with the nozzles of its sides' areas.
  static uint32_t nozzles[5];
  run([] {
    SU_Areas[0][0].Nozzle_number = 3;
    SU_Areas[2][1].Nozzle_number = 4;
    SU_Areas[2][5].Nozzle_number = 5;
    uint16_t side = 0;
    for (uint8_t k = 0; k < 5; ++k) {
      uint32_t n = 0;
      for (uint16_t u = side; u < side + diag.Side_Table[k] && u < SU_MAX; ++u)
        for (uint8_t d = 0; d < SU_AREAS; ++d) n += SU_Areas[u][d].Nozzle_number;
      side = uint16_t(side + diag.Side_Table[k]);
      nozzles[k] = n;
    }
    Visible_SectionsPage = 2;
    ManageSectionsParametersDisplay(0);
  });
  EXPECT_GE(nozzles[0], 3u) << "the first section holds the first side";
  for (uint8_t k = 0; k < 5 && k < sections; ++k)
    EXPECT_EQ(value_of(uint16_t(UI_NV_SECTION_AREA_NOZZLES_FIRST + k)), nozzles[k]) << "section " << int(k);

  // The section rate page: the options' page, the diagram, the sections.
  const struct {
    uint8_t visible, sensors, tc;
    Lines lines;
  } src_pages[] = {
      {254, 1, 0, {N, N, UI_OBJ_SRC_LINE_SENSORS, N, N}},
      {254, 0, 1, {N, N, N, UI_OBJ_SRC_LINE_TC, N}},
      {255, 0, 0, {UI_OBJ_DIAGRAM, N, N, N, N}},
  };
  for (const auto& c : src_pages) {
    static uint8_t visible, sensors, tc;
    visible = c.visible;
    sensors = c.sensors;
    tc = c.tc;
    run([] {
      Visible_SRC_Page = visible;
      SRC_by_sensors_option = sensors;
      SRC_by_TC_option = tc;
      ManageSRCParametersDisplay(0);
    });
    EXPECT_EQ(lines(), c.lines) << "page " << int(c.visible);
  }
  for (uint8_t visible : {0, 1}) {
    static uint8_t v;
    v = visible;
    run([] {
      Visible_SRC_Page = v;
      ManageSRCParametersDisplay(0);
    });
    const uint16_t first = visible ? UI_OBJ_SRC_COMBINATION_LINE_FIRST : UI_OBJ_SRC_LINE_FIRST;
    for (uint16_t i = 0; i < 5; ++i)
      EXPECT_EQ(value_of(uint16_t(UI_PTR_PARAM_LINE + i)), i < sections ? uint32_t(first + i) : N) << "line " << i;
  }

  // Nozzle calibration: the calibration state shifts the page asked for.
  const struct {
    uint8_t state, mode;
    Lines lines;
    uint32_t page;
  } nozzle_pages[] = {
      {0, 1, {UI_OBJ_NOZZLE_LINE_TYPE, UI_OBJ_NOZZLE_LINE_POINT, N, N, N}, 1},
      {2,
       1,
       {UI_OBJ_NOZZLE_LINE_TYPE, UI_OBJ_NOZZLE_LINE_POINT_2, UI_OBJ_NOZZLE_LINE_FLOW_2, UI_OBJ_NOZZLE_LINE_PRESSURES,
        UI_OBJ_NOZZLE_LINE_NOMINAL},
       2},
      {6,
       1,
       {UI_OBJ_NOZZLE_LINE_TYPE, UI_OBJ_NOZZLE_LINE_WORK_PRESSURES, UI_OBJ_NOZZLE_LINE_WORK_SPEED, N,
        UI_OBJ_NOZZLE_LINE_RATE_RANGE},
       0},
      {6,
       2,
       {UI_OBJ_NOZZLE_LINE_TYPE, UI_OBJ_NOZZLE_LINE_WORK_PRESSURES, UI_OBJ_NOZZLE_LINE_NOMINAL_SPEED, N,
        UI_OBJ_NOZZLE_LINE_SPEED_RANGE},
       0},
  };
  run([] {
    NozzleMask_State = 0;
    ManageNozzleParametersDisplay(0);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, 0);
  });
  for (const auto& c : nozzle_pages) {
    SCOPED_TRACE(::testing::Message() << "state " << int(c.state) << " mode " << int(c.mode));
    static uint8_t state, mode;
    state = c.state;
    mode = c.mode;
    run([] {
      NozzleMask_State = state;
      ManageNozzleParametersDisplay(mode);
      NozzleMask_State = 0;
    });
    EXPECT_EQ(lines(), c.lines);
    if (c.page) {
      EXPECT_EQ(value_of(UI_NV_PAGE_SHOWN), c.page);
    }
    EXPECT_EQ(shown(UI_OBJ_NOZZLE_LINE_TYPE), c.state != 6) << "the type line on the range pages";
  }

  // Nozzle settings: the combination window's block follows the page.
  const struct {
    uint8_t mode;
    uint16_t first;
    uint8_t selected, block;
  } multi_pages[] = {
      {1, UI_OBJ_MULTI_NOZZLE_LINE_TITLE, 0, DISP_BLOCK_HIDE_REQUESTED},
      {4, UI_OBJ_MULTI_NOZZLE_LINE_HOLDERS, 255, DISP_BLOCK_HIDE_REQUESTED},
      {6, UI_OBJ_DIAGRAM, 255, DISP_BLOCK_SHOW_REQUESTED},
      {9, UI_OBJ_MULTI_NOZZLE_LINE_TITLE, 0, DISP_BLOCK_HIDE_REQUESTED},
  };
  run([] { ManageMultiNozzleParametersDisplay(0); });
  for (const auto& c : multi_pages) {
    static uint8_t mode, selected, block;
    mode = c.mode;
    run([] {
      ManageMultiNozzleParametersDisplay(mode);
      selected = selected_combination_idx;
      block = MultiNozzleMaskBlock_StateTable[7];
    });
    EXPECT_EQ(value_of(UI_PTR_PARAM_LINE), c.first) << "mode " << int(c.mode);
    EXPECT_EQ(selected, c.selected) << "mode " << int(c.mode);
    EXPECT_EQ(block & 0x11, c.block) << "mode " << int(c.mode);
  }
  EXPECT_FALSE(shown(UI_OBJ_MULTI_NOZZLE_LINE_SELECTED)) << "mode 9 hides the selected line";
}

} // namespace
