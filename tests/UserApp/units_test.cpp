// Spraying units, actuators and groups in the booted sprayer: a boom of two
// sections and four units whose areas name two actuators and a group; the
// operator's keys and the sections give the units' open areas and the
// actuators wanted open (a table), the actuator and group valves follow on
// their pins and the work mask's side polygons show each area open or
// closed, and the conditional-input page without a selected input changes
// nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Service.h"
#include "SPR_CycleDeps_standin.h"
#include "SPR_Messages.h"
#include "SPR_Sections.h"
#include "SPR_Task.h"
#include "SPR_Units.h"
#include "UI_Diag.h"
#include "UI_PoolObjects.h"
#include "booted_sprayer.h"
#include "mcu/gpio_model.h"
#include "plant_wiring.h"

namespace {

using sim::kMilli;

// Two sections: unit 0 in section 1, units 1 to 3 in section 2 (an even
// count of boom sides). Unit 0: area 0 on actuator 1, area 1 on group 1;
// unit 1: area 0 on actuator 2; unit 2: area 0 on neither; unit 3 has no
// area. Actuators 1, 2 and group 1 on the pins of the
// machine's sections 3, 4 and 5 (held outputs).
const char* kUnits = R"(
anz_teilbreiten_total_b_conf = 2
embedded_sections = 2
Side_Table = 1, 3
function 0x43F ACT_FCT_FOR_SU
function 0x440 GROUP_FCT_FOR_SU
)";
void describe_units(_diag& d) {
  for (FunctionConfig& f : d.FctTable) {
    const uint16_t id = f.FctId & 0x7FFu;
    if (id == 206) f.FctId = uint16_t(KEY_TYPE_TOGGLE | ACTUATOR_1_ON);
    if (id == 208) f.FctId = uint16_t(KEY_TYPE_TOGGLE | (ACTUATOR_1_ON + 2u));
    if (id == 210) f.FctId = uint16_t(KEY_TYPE_TOGGLE | GROUP_1_ON);
  }
  auto area = [&](uint8_t unit, uint8_t a, uint8_t actuator, uint8_t group) {
    _SideSpraying_area& r = d.Side_spraying_description[a][unit];
    r.Distributor_type = 1;
    r.Nozzle_number = 4;
    r.Actuator_fct_index = actuator;
    r.Group_fct_index = group;
  };
  area(0, 0, 1, 0);
  area(0, 1, 0, 1);
  area(1, 0, 2, 0);
  area(2, 0, 0, 0);
}

// The side polygons of those areas (the picture's index within the side:
// unit 0's area 1 spans the empty slots 2 to 5), from 37000 with the first
// side out, else from 37032 (32 a side).
const uint16_t kArea0 = 0, kUnit0Area1 = 7;

class Units : public booted::BootedSprayer {
protected:
  void boot(bool first_side_out = false) {
    BootedSprayer::boot(
        [first_side_out](_diag& d) {
          describe_units(d);
          d.Boom_options = first_side_out ? 1u : 0u;
        },
        {}, kUnits);
  }
  // How the terminal shows side polygon `polygon`: its fill attribute and
  // the colour inside its bar on the screen.
  std::pair<uint32_t, uint32_t> drawn(uint16_t polygon) {
    const vtpeer::VtModel& m = vt_->model();
    const vtpeer::VtObject* o = m.object(polygon);
    if (!o) {
      ADD_FAILURE() << "no polygon " << polygon;
      return {0, 0};
    }
    const vtpeer::Screen screen = vtpeer::render_screen(m, m.properties());
    for (const vtpeer::Shown& s : m.shown())
      if (s.id == polygon) return {o->get(4), screen.pixel(s.x + 5, s.y + 1) & 0xFFFFFFu};
    ADD_FAILURE() << "polygon " << polygon << " not on the screen";
    return {o->get(4), 0};
  }
  // Side polygon `polygon` shows its area open with fill `on_fill`, or
  // closed with the off fill, which the screen tells apart.
  void expect_area(uint16_t polygon, bool open, uint32_t on_fill, const std::string& what) {
    const vtpeer::VtObject* off = vt_->model().object(UI_OBJ_SIDE_AREA_OFF_FILL);
    ASSERT_NE(off, nullptr);
    const uint32_t off_colour = vtpeer::palette_colour(uint8_t(off->get(2)));
    const std::pair<uint32_t, uint32_t> d = drawn(polygon);
    EXPECT_EQ(d.first, open ? on_fill : uint32_t(UI_OBJ_SIDE_AREA_OFF_FILL)) << what << ", polygon " << polygon;
    EXPECT_EQ(d.second == off_colour, !open) << what << ", polygon " << polygon << " on the screen";
  }
  int pin(uint16_t fn) {
    const plant::Pin p = plant::output_pin(machine_, fn);
    EXPECT_TRUE(p.wired()) << fn;
    return mcu::gpio_pin_level(p.port, p.pin);
  }
};

TEST_F(Units, KeysAndSectionsGiveTheUnitsAndActuatorsAndTheValvesFollow) {
  boot();
  EXPECT_EQ(Act_fct_available, 0b11u);
  EXPECT_EQ(Group_fct_available, 0b1u);
  EXPECT_EQ(Actuator_configuration_error, 0);
  struct Case {
    const char* what;
    bool follow;
    uint32_t sections, actuators_closed, groups_closed;
    uint8_t su0, su1, su2;
    uint32_t actuators;
  };
  static const Case cases[] = {
      {"all open", false, 0b11, 0, 0, 0xFF, 0xFF, 0xFF, 0b11},
      {"actuator 1 closed by its key", false, 0b11, 0b01, 0, 0xFE, 0xFF, 0xFF, 0b10},
      {"group 1 closed by its key", false, 0b11, 0, 0b1, 0xFD, 0xFF, 0xFF, 0b11},
      {"independent of the sections", false, 0b01, 0, 0, 0xFF, 0xFF, 0xFF, 0b11},
      {"following: section 2 off closes its units", true, 0b01, 0, 0, 0xFF, 0, 0, 0b01},
      {"following: both sections on", true, 0b11, 0, 0, 0xFF, 0xFF, 0xFF, 0b11},
  };
  for (const Case& c : cases) {
    uint8_t su[3]{};
    uint32_t actuators{};
    in_task([&] {
      diag.Actuator_options = c.follow ? 1u : 0u;
      LetSectionPermanentlyOpen = 1;
      sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0b11;
      Actuator_CB_state = c.actuators_closed;
      Group_CB_state = c.groups_closed;
      ActiveSectionsMask = c.sections;
      switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
      for (uint8_t u = 0; u < 3; ++u) su[u] = SU_state[u];
      actuators = ActiveActuator_Mask;
    });
    EXPECT_EQ(su[0], c.su0) << c.what;
    EXPECT_EQ(su[1], c.su1) << c.what;
    EXPECT_EQ(su[2], c.su2) << c.what << ": a unit without actuator or group stays open";
    EXPECT_EQ(actuators, c.actuators) << c.what;
    sim::run_for(200 * kMilli);
    EXPECT_EQ(pin(ACTUATOR_1_ON), int(c.actuators & 1u)) << c.what;
    EXPECT_EQ(pin(ACTUATOR_1_ON + 2u), int((c.actuators >> 1) & 1u)) << c.what;
    EXPECT_EQ(pin(GROUP_1_ON), int(!(c.groups_closed & 1u))) << c.what;
    // The work mask draws each area as the operator left it, whatever the
    // sections (unit 1's area stays drawn open while its section is off):
    // the first side is not out, so side i's polygons start at 37032 + 32 i
    // and take the section fill 39801 + i.
    expect_area(UI_OBJ_SIDE_POLYGONS + kArea0, c.su0 & 1u, UI_OBJ_SECTION_FILL + 1u, c.what);
    expect_area(UI_OBJ_SIDE_POLYGONS + kUnit0Area1, c.su0 & 2u, UI_OBJ_SECTION_FILL + 1u, c.what);
    expect_area(UI_OBJ_SIDE_POLYGONS + 32u + kArea0, true, UI_OBJ_SECTION_FILL + 2u, c.what);
  }
}

TEST_F(Units, TheKeysOfTheActuatorPagesToggleTheirMasks) {
  boot(true); // the first side out: the work mask's areas start a column earlier
  uint32_t operator_mask{}, regulation{}, link{};
  in_task([&] {
    Actuator_CB_state = 0;
    diag.SU_Regulation_Act_State = 0;
    Selected_condition_function = 0xFF;
    diag.Cond_Sensors_act_group_link[0] = 0;
    Define_act_CB_state(1, 1, 0);                  // operator page: actuator 2
    Define_act_CB_state(1, 0, MASK_SU_REGULATION); // regulation page: actuator 1
    Define_act_CB_state(1, 0, MASK_SU_CONDITIONS); // no conditional input selected
    operator_mask = Actuator_CB_state;
    regulation = diag.SU_Regulation_Act_State;
    link = diag.Cond_Sensors_act_group_link[0];
  });
  EXPECT_EQ(operator_mask, 0b10u);
  EXPECT_EQ(regulation, 0b01u);
  EXPECT_EQ(link, 0u) << "no input selected: nothing changes";
  EXPECT_EQ(SU_Regulation_SU_State[0], 0xFE);
  // The work mask: actuator 2 closed unit 1's area (side i's polygons from
  // 37000 + 32 i, the section fill 39800 + i); the regulation page's choice
  // is not drawn there.
  sim::run_for(200 * kMilli);
  ASSERT_EQ(vt_->model().active_mask(), UI_MASK_WORK);
  expect_area(UI_OBJ_SIDE_POLYGONS_OUT + 32u + kArea0, false, 0, "actuator 2 closed");
  expect_area(UI_OBJ_SIDE_POLYGONS_OUT + kArea0, true, UI_OBJ_SECTION_FILL, "actuator 1 open");
  // The terminal's connection ready again (the work mask laid out anew):
  // the areas are drawn as they are, though nothing changed since.
  ASSERT_TRUE(booted::run_in_spraying_task([] { (void)UI_ProcessDisplayNotificationEvent(3); }, 20000 * kMilli));
  sim::run_for(3000 * kMilli);
  ASSERT_EQ(vt_->model().active_mask(), UI_MASK_WORK);
  expect_area(UI_OBJ_SIDE_POLYGONS_OUT + 32u + kArea0, false, 0, "actuator 2 closed, connected again");
  expect_area(UI_OBJ_SIDE_POLYGONS_OUT + kArea0, true, UI_OBJ_SECTION_FILL, "actuator 1 open, connected again");

  in_task([&] {
    Selected_condition_function = 0;
    diag.Cond_Sensors_act_group_link[0] = 0x80000001u; // pointed at group 1
    Define_act_CB_state(1, 1, MASK_SU_CONDITIONS);
    link = diag.Cond_Sensors_act_group_link[0];
  });
  EXPECT_EQ(link, 0b10u) << "a link to groups is cleared before the actuator is linked";
  EXPECT_EQ(US_Sensors_SU_State[1], 0xFE) << "unit 1's area on actuator 2";
}

} // namespace
