// Section switching and the section valves in the booted sprayer (terminal
// on the bus, global state 5): the switching commands on a table of masks,
// the permanent-off toggle that stops spraying, the motor valves' pins over
// time (on/off delays, ten run steps, closing before opening on the common
// line), the section messages, and, with the simulated sprayer on the pins,
// the liquid that reaches each section following the section mask.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "CL_Service.h"
#include "SPR_Functions.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SprayingCondition_analog.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Startup.h"
#include "SPR_SwitchBox.h"
#include "SPR_Units.h"
#include "SPR_FaceValues.h"
#include "SPR_Task.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "booted_sprayer.h"
#include "mcu/gpio_model.h"
#include "peers/can_peer.h"
#include "plant_block.h"
#include "plant_host.h"
#include "plant_wiring.h"
#include "plant_view.h"
#include "support/spraying_task_job.h"

namespace {

using sim::kMilli;

class Sections : public booted::BootedSprayer {
protected:
  // Boots the checked-in machine (its text extended by `extra`, its record
  // changed by `change`) and waits for the display; `with_plant` puts the
  // simulated sprayer on the pins first.
  void boot(const std::string& extra = "", const std::function<void(_diag&)>& change = nullptr,
            bool with_plant = false) {
    with_plant_ = with_plant;
    BootedSprayer::boot(change, {}, extra);
  }
  // Up once the terminal shows the work mask: the sections' start-up state
  // is set by then, so what a test switches afterwards stays.
  bool started() override { return BootedSprayer::started() && vt_->model().active_mask() == UI_WORK_MASK; }
  // The first seconds of the work mask: the start-up still sets the
  // sections' state (a test that switches sections by hand waits them out).
  static void settle() { sim::run_for(5000 * kMilli); }
};

// ---------------------------------------------------------------- switching

TEST_F(Sections, SwitchingCommandsFollowTheAllowedAndUnfoldedSections) {
  boot();
  struct Case {
    const char* what;
    uint32_t on, perm, fold, external;
    uint8_t command, parameter;
    uint32_t expect;
  };
  static const Case cases[] = {
      {"left key: the next lower section", 0b011100, 0x3F, 0x3F, 0x3F, 1, 128, 0b011110},
      {"left key: section 1 already on", 0b000011, 0x3F, 0x3F, 0x3F, 1, 128, 0b000011},
      {"left key: none on, lowest allowed", 0, 0b111110, 0x3F, 0x3F, 1, 128, 0b000010},
      {"left key skips a permanently-off section", 0b011000, 0b110011, 0x3F, 0x3F, 1, 128, 0b011010},
      {"right key: the next higher section", 0b000110, 0x3F, 0x3F, 0x3F, 1, 136, 0b001110},
      {"right key: none on, highest allowed and unfolded", 0, 0x3F, 0b011111, 0x3F, 1, 136, 0b010000},
      {"all on: allowed and unfolded only", 0, 0b101111, 0b111011, 0x3F, 1, 254, 0b101011},
      {"left off: the lowest goes", 0b001110, 0x3F, 0x3F, 0x3F, 0, 128, 0b001100},
      {"right off: the highest goes", 0b001110, 0x3F, 0x3F, 0x3F, 0, 136, 0b000110},
      {"toggle on", 0b000001, 0x3F, 0x3F, 0x3F, 2, 3, 0b001001},
      {"toggle of a folded section stays off", 0b000001, 0x3F, 0b110111, 0x3F, 2, 3, 0b000001},
      {"toggle beyond the configured sections", 0b000001, 0x3F, 0x3F, 0x3F, 2, 9, 0b000001},
      {"external request", 0b111111, 0b011111, 0x3F, 0b110011, 252, 254, 0b010011},
  };
  for (const Case& c : cases) {
    uint32_t got{};
    in_task([&] {
      sections_perm_off = c.perm;
      FoldConditionSectionsMask = FoldConditionSectionsMask_old = c.fold;
      ExternalActiveSectionsMask = c.external;
      ActiveSectionsMask = c.on;
      total_open_sections_old = count_total_open_sections();
      switch_partial_width(c.command, c.parameter);
      got = ActiveSectionsMask;
    });
    EXPECT_EQ(got, c.expect) << c.what;
  }
}

TEST_F(Sections, FoldingSwitchesOffAndUnfoldingBringsBackTheRequestedSections) {
  boot();
  uint32_t folded{}, unfolded{};
  in_task([&] {
    sections_perm_off = ExternalActiveSectionsMask = 0x3F;
    FoldConditionSectionsMask = FoldConditionSectionsMask_old = 0x3F;
    ActiveSectionsMask = 0b000111;
    FoldConditionSectionsMask = 0b111100; // segment of sections 1 and 2 folded
    switch_partial_width(FOLD_CONDITION_UPDATE, ALL_KEYS);
    folded = ActiveSectionsMask;
    ExternalActiveSectionsMask = 0b011111; // section 6 not requested
    FoldConditionSectionsMask = 0x3F;
    switch_partial_width(FOLD_CONDITION_UPDATE, ALL_KEYS);
    unfolded = ActiveSectionsMask;
  });
  EXPECT_EQ(folded, 0b000100u);
  EXPECT_EQ(unfolded, 0b000111u) << "the unfolded sections that were requested come back";
}

TEST_F(Sections, SwitchingOffTheLastSectionPermanentlyStopsSprayingAndIsSaved) {
  boot();
  uint8_t session_before{}, session_after{};
  uint32_t active{};
  in_task([&] {
    sections_perm_off = 0x3F;
    ActiveSectionsMask = 0b000100;
    total_open_sections_old = count_total_open_sections();
    spraying_session = SESSION_RUNNING;
    SprayingControl();
    session_before = spraying_session;
    toggle_section_permanent_off_on(2, 1);
    session_after = spraying_session;
    active = ActiveSectionsMask;
  });
  EXPECT_EQ(session_before, SESSION_RUNNING);
  EXPECT_EQ(active, 0u);
  EXPECT_NE(session_after, SESSION_RUNNING) << "no section can open any more";
  EXPECT_EQ(diag.sections_perm_off_1_to_16, 0b111011u);
}

TEST_F(Sections, WidthsFollowTheSidesOfTheSprayingAndThePossibleSections) {
  boot();
  float eff{}, plausible{}, width{};
  in_task([&] {
    side_total_b = 8; // the machine's sides: 1, 1, 2, 2, 1, 1
    sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0b111110;
    ActiveSectionsMask = 0b001110; // sides 1 + 2 + 2
    switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
    eff = eff_width_factor_f;
    plausible = plausible_width_factor_f;
    width = eff_width_f;
  });
  EXPECT_FLOAT_EQ(eff, 5.0f / 8.0f);
  EXPECT_FLOAT_EQ(width, 24.0f * 5.0f / 8.0f);
  EXPECT_FLOAT_EQ(plausible, 7.0f / 8.0f) << "every section that may spray, in sides";
}

TEST_F(Sections, TaskControllerSelectionLocksSectionsOffAndItsEndClosesTheGaps) {
  boot();
  uint32_t selected{}, ended{}, locked_off{};
  in_task([&] {
    sections_perm_off = FoldConditionSectionsMask = 0x3F;
    Tastor_ActiveSectionsMask = 0x3F;
    Tastor_Section_Selection = 0;
    OverwriteGPSSteeringMask = 0b111101; // the operator keeps section 2 off
    LockedOn_SectionsMask = 0b100000;
    GPS_ActiveSectionsMask = 0b000011;
    GPS_Sections_Selection = 1;
    ExternalSectionDriving();
    selected = ActiveSectionsMask;
    locked_off = LockedOff_SectionsMask;
    GPS_Sections_Selection = 0;
    ExternalSectionDriving();
    ended = ActiveSectionsMask;
  });
  EXPECT_EQ(locked_off, 0b000010u);
  EXPECT_EQ(selected, 0b100001u) << "requested or locked on, and not locked off";
  EXPECT_EQ(ended, 0b111111u) << "the sections on are made contiguous";
}

TEST_F(Sections, TheSprayingSectionsGoToTheFixedAddressAndTheTaskControllersMirror) {
  boot();
  test::CanPeer peer(1);
  uint8_t mirrored[6]{};
  uint32_t condensed{}, idle_condensed{};
  in_task([&] {
    sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0x3F;
    NonNullRateSectionsMask = 0b111101; // section 2 has no rate
    ActiveSectionsMask = 0b100111;
    diag.Other_TC_ConfigBits = 0x02;
    switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
    idle_condensed = CWS_mirrored_SectionsStateTable[0];
    controlling_bool = 1; // the boom sprays: the sections that spray are on
    (void)Mirror_SectionsState_To_TC();
    for (int i = 0; i < 6; ++i) mirrored[i] = mirrored_SectionsStateTable[i];
    condensed = CWS_mirrored_SectionsStateTable[0];
    emit_sections_to_fixed_SA_on_prop_bus();
    controlling_bool = 0;
  });
  EXPECT_EQ(idle_condensed, 0xFFFFF000u) << "nothing sprays: every section off";
  const uint8_t want[6] = {1, 0, 1, 0, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(mirrored[i], want[i]) << "section " << i + 1;
  EXPECT_EQ(condensed, 0xFFFFF411u) << "01 per section on, 11 beyond the sixth";
  sim::run_for(50 * kMilli);
  const test::PeerFrame* f = nullptr;
  for (const test::PeerFrame& r : peer.received)
    if ((r.frame.id & 0x03FFFF00u) == 0x00EF5000u) f = &r;
  ASSERT_NE(f, nullptr) << "no frame to address 0x50 on bus 1";
  EXPECT_EQ(f->frame.id >> 26, 7u) << "priority 7";
  EXPECT_EQ(f->frame.id & 0xFFu, ISO_Application.SA_Value);
  const uint8_t bytes[8] = {0xF6, 0xFF, 1, 0b100101, 0, 0, 0, 6};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f->frame.data[i], bytes[i]) << "byte " << i;
}

// ---------------------------------------------------------------- valves on the pins

struct ValveEdge {
  uint32_t ms;
  std::string name;
  int level;
};

// Motor valves on a boom of two sections: on and off outputs for each,
// the common line on the pins of the machine's sections 3 and 4, a run time
// of 2 (steps of 200 ms), section 1 with an on-delay of 5 cycles of 50 ms.
const char* kMotorValves = R"(
embedded_sections = 2
anz_teilbreiten_total_b_conf = 2
MotorValveDelay = 2
Booms_SectionsDelay = 0x20, 0x00
function 0x0CB SECTION_1_OFF port1=out:4
function 0x0CD SECTION_2_OFF port1=out:8
)";
// (held outputs: a momentary key would be released by the hardware layer's
// holding check).
void common_line_on_sections_3_and_4(_diag& d) {
  for (FunctionConfig& f : d.FctTable) {
    if ((f.FctId & 0x7FFu) == 206) f.FctId = uint16_t(KEY_TYPE_TOGGLE | 198u);
    if ((f.FctId & 0x7FFu) == 208) f.FctId = uint16_t(KEY_TYPE_TOGGLE | 199u);
  }
}

TEST_F(Sections, MotorValvesRunTheirDelaysAndCloseBeforeOpeningOnTheCommonLine) {
  boot(kMotorValves, common_line_on_sections_3_and_4);
  ASSERT_EQ(Section_MotorValveDelay, 2);
  struct Watched {
    const char* name;
    uint16_t fn;
    plant::Pin pin;
    int level;
  };
  std::vector<Watched> pins = {{"S1_ON", 202, {}, 0},  {"S1_OFF", 203, {}, 0}, {"S2_ON", 204, {}, 0},
                               {"S2_OFF", 205, {}, 0}, {"COM_ON", 198, {}, 0}, {"COM_OFF", 199, {}, 0}};
  for (Watched& w : pins) {
    w.pin = plant::output_pin(machine::plant_view(machine_), w.fn);
    ASSERT_TRUE(w.pin.wired()) << w.name;
  }
  // The valves closed at start have finished their run.
  sim::run_for(3000 * kMilli);
  for (Watched& w : pins) {
    w.level = mcu::gpio_pin_level(w.pin.port, w.pin.pin);
    EXPECT_EQ(w.level, 0) << w.name << " idle after the closing run";
  }
  std::vector<ValveEdge> trace;
  auto record = [&](sim::Nanos d) {
    const sim::Nanos end = sim::now() + d;
    while (sim::now() < end) {
      sim::run_for(5 * kMilli);
      for (Watched& w : pins) {
        const int l = mcu::gpio_pin_level(w.pin.port, w.pin.pin);
        if (l != w.level) trace.push_back({uint32_t(sim::now() / kMilli), w.name, l});
        w.level = l;
      }
    }
  };
  auto at = [&](const std::string& name, int level, size_t nth = 0) -> int64_t {
    for (const ValveEdge& e : trace)
      if (e.name == name && e.level == level && nth-- == 0) return e.ms;
    return -1;
  };
  auto describe = [&] {
    std::string s;
    for (const ValveEdge& e : trace) s += std::to_string(e.ms) + " " + e.name + "=" + std::to_string(e.level) + "\n";
    return s;
  };

  uint32_t t_request{};
  in_task([&] {
    t_request = uint32_t(sim::now() / kMilli);
    LetSectionPermanentlyOpen = 1;
    sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0x03;
    ActiveSectionsMask = 0b01;
    switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
  });
  record(3500 * kMilli);
  // Opening section 1: after its on-delay (5 x 50 ms), ten steps of 200 ms
  // with the common line on.
  const int64_t on = at("S1_ON", 1), off = at("S1_ON", 0);
  ASSERT_GE(on, 0) << describe();
  ASSERT_GE(off, 0) << describe();
  EXPECT_NEAR(double(on - t_request), 250.0, 110.0) << describe();
  EXPECT_NEAR(double(off - on), 2000.0, 210.0) << describe();
  EXPECT_NEAR(double(at("COM_ON", 1)), double(on), 60.0) << describe();
  EXPECT_NEAR(double(at("COM_ON", 0)), double(off), 60.0) << describe();
  EXPECT_EQ(at("S1_OFF", 1), -1) << describe();
  EXPECT_EQ(at("S2_ON", 1), -1) << describe();

  // Section 1 off, section 2 on: section 1 closes first, section 2 opens
  // only when it has finished.
  trace.clear();
  in_task([&] {
    t_request = uint32_t(sim::now() / kMilli);
    ActiveSectionsMask = 0b10;
    switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
  });
  record(5500 * kMilli);
  const int64_t close_on = at("S1_OFF", 1), close_off = at("S1_OFF", 0);
  const int64_t open_on = at("S2_ON", 1), open_off = at("S2_ON", 0);
  ASSERT_GE(close_on, 0) << describe();
  ASSERT_GE(open_on, 0) << describe();
  EXPECT_NEAR(double(close_on - t_request), 0.0, 60.0) << describe();
  EXPECT_NEAR(double(close_off - close_on), 2000.0, 210.0) << describe();
  EXPECT_GE(open_on, close_off) << "no valve opens while one of the common line closes\n" << describe();
  EXPECT_NEAR(double(open_off - open_on), 2000.0, 210.0) << describe();
  EXPECT_NEAR(double(at("COM_OFF", 1)), double(close_on), 60.0) << describe();
  EXPECT_NEAR(double(at("COM_ON", 1)), double(open_on), 60.0) << describe();
  EXPECT_EQ(at("S2_OFF", 1), -1) << describe();
  EXPECT_EQ(at("S1_ON", 1), -1) << describe();
}

TEST_F(Sections, SimpleValvesHoldTheirStateAndSectionsAboveTheEmbeddedOnesGoToThePartnerMessage) {
  boot("embedded_sections = 4\n");
  settle();
  uint32_t outside{};
  uint8_t partner_request{}, fixed_request{};
  in_task([&] {
    emit_sections_to_partner_request = emit_sections_to_fixed_SA_request = 0;
    LetSectionPermanentlyOpen = 1;
    sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0x3F;
    ActiveSectionsMask = 0b110101;
    switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
    outside = outside_sections;
    partner_request = emit_sections_to_partner_request;
    fixed_request = emit_sections_to_fixed_SA_request;
  });
  sim::run_for(300 * kMilli);
  EXPECT_EQ(outside, 0b110000u);
  EXPECT_EQ(partner_request, 1);
  EXPECT_EQ(fixed_request, 1);
  for (uint16_t s = 0; s < 6; ++s) {
    const plant::Pin p = plant::output_pin(machine::plant_view(machine_), uint16_t(202 + 2 * s));
    const int want = s < 4 && (0b110101 >> s) & 1 ? 1 : 0;
    EXPECT_EQ(mcu::gpio_pin_level(p.port, p.pin), want) << "section " << s + 1;
  }
}

// ---------------------------------------------------------------- the plant

TEST_F(Sections, TheLiquidReachesExactlyTheSectionsOfTheMask) {
  boot("", nullptr, true);
  settle();
  in_task([&] {
    HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_OPPOSITE, KEY_TYPE_SET);
    HW_ApplySoftkeyByFunction(62, KEY_OPPOSITE, KEY_TYPE_SET); // main valve
    LetSectionPermanentlyOpen = 1;
    sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0x3F;
    ActiveSectionsMask = 0b101101;
    switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
  });
  sim::run_for(4000 * kMilli);
  double first[6];
  for (unsigned s = 0; s < 6; ++s) {
    first[s] = plant::model().state().section_l[s];
    if ((0b101101 >> s) & 1)
      EXPECT_GT(first[s], 0.1) << "section " << s + 1 << " sprays";
    else
      EXPECT_EQ(first[s], 0.0) << "section " << s + 1 << " stays dry";
  }
  // Keys: the right-hand section off, then section 2 on by the left key.
  in_task([&] {
    switch_partial_width(SECTION_OFF, KEY_RIGHT);
    switch_partial_width(SECTION_TOGGLE, 1);
  });
  sim::run_for(4000 * kMilli);
  const uint32_t now_on = 0b001111;
  for (unsigned s = 0; s < 6; ++s) {
    const double added = plant::model().state().section_l[s] - first[s];
    if ((now_on >> s) & 1)
      EXPECT_GT(added, 0.1) << "section " << s + 1 << " sprays";
    else
      EXPECT_LT(added, 0.05) << "section " << s + 1 << " stays dry";
  }
}

// Motor section valves on the plant: a valve of 1.8 s travel (the firmware
// drives it for ten 200 ms steps, its end stops it), so a section put on
// gives the field about half its litres over the run; switching from section 1 to section 2 on the common
// line closes section 1 completely before section 2 starts to open, and
// section 2's first litres come only after section 1's last.
TEST_F(Sections, MotorValvesRunOnThePlantAndTheFieldSeesTheCommonLineOrder) {
  boot(std::string(kMotorValves) + "plant.section_valve_travel_s = 1.8\n", common_line_on_sections_3_and_4, true);
  ASSERT_TRUE(plant::wiring().geometry.motor_valve[0] && plant::wiring().geometry.motor_valve[1]);
  ASSERT_TRUE(plant::wiring().geometry.common_line);
  in_task([&] {
    HW_ApplySoftkeyByFunction(SPRAYING_PUMP, KEY_OPPOSITE, KEY_TYPE_SET);
    HW_ApplySoftkeyByFunction(62, KEY_OPPOSITE, KEY_TYPE_SET); // main valve
  });
  sim::run_for(3000 * kMilli);
  const plant::State& s = plant::model().state();
  EXPECT_EQ(s.section_valve[0], 0.0) << "closed by the start";
  EXPECT_EQ(s.section_l[0], 0.0);
  in_task([&] {
    LetSectionPermanentlyOpen = 1;
    sections_perm_off = FoldConditionSectionsMask = ExternalActiveSectionsMask = 0x03;
    ActiveSectionsMask = 0b01;
    switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
  });
  const sim::Nanos t0 = sim::now();
  sim::run_until(t0 + 1250 * kMilli);
  EXPECT_NEAR(s.section_valve[0], 0.55, 0.12) << "half-way after the on-delay and 1 s of its run";
  sim::run_until(t0 + 2500 * kMilli);
  EXPECT_NEAR(s.section_valve[0], 1.0, 1e-9) << "open after its run";
  const double opening_l = s.section_l[0], lpm_open = s.section_lpm[0];
  ASSERT_GT(lpm_open, 1.0);
  // Over the 2.5 s of its opening (0.25 s on-delay, 1.8 s run at half the
  // flow on average, 0.45 s open) the field got some 1.35 s of full flow.
  EXPECT_NEAR(opening_l / (lpm_open / 60.0), 1.35, 0.25);
  EXPECT_NEAR(s.common_line_valve, 1.0, 1e-9) << "opened with the section";

  in_task([&] {
    ActiveSectionsMask = 0b10;
    switch_partial_width(OUTER_SECTION_TELDRIX, ALL_KEYS);
  });
  const sim::Nanos t1 = sim::now();
  double section1_closed_at = -1, section2_first_litre_at = -1, section2_valve_when_1_closed = -1, common_lowest = 1.0;
  for (int i = 1; i <= 600; ++i) {
    sim::run_until(t1 + i * 10 * kMilli);
    const double t = i * 0.01;
    if (section1_closed_at < 0 && s.section_valve[0] == 0.0) {
      section1_closed_at = t;
      section2_valve_when_1_closed = s.section_valve[1];
    }
    if (section2_first_litre_at < 0 && s.section_l[1] > 0.0) section2_first_litre_at = t;
    common_lowest = std::min(common_lowest, s.common_line_valve);
  }
  EXPECT_NEAR(section1_closed_at, 1.8, 0.25) << "section 1 runs closed in its travel";
  EXPECT_EQ(section2_valve_when_1_closed, 0.0) << "section 2 waits for section 1";
  EXPECT_GE(section2_first_litre_at, section1_closed_at) << "no liquid on section 2 before section 1 is shut";
  EXPECT_NEAR(s.section_valve[1], 1.0, 1e-9) << "section 2 open after its run";
  EXPECT_EQ(s.section_valve[0], 0.0);
  EXPECT_LT(common_lowest, 0.05) << "the common line ran closed with section 1";
  EXPECT_NEAR(s.common_line_valve, 1.0, 1e-9) << "and opened again with section 2";
}

} // namespace
