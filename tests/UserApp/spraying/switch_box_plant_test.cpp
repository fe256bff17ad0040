// The section switch box of the sprayer's maker on the booted sprayer's
// ISOBUS, with the simulated sprayer on its pins: the box's section
// switches and main switch switch what the plant sprays, its plus and
// minus keys step the set rate, a silent box hands the sections back,
// stops what its main switch started and is told, one that speaks again is
// found again and takes its sections back without restarting spraying, and
// the same frames from a box that is not the declared one change nothing.
#include <gtest/gtest.h>

#include <memory>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_MsgPool.h"
#include "ECU_Definition.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SwitchBox.h"
#include "UI_VTChange.h"
#include "cmx_mem.h"
#include "plant_sprayer.h"
#include "peers/switch_box.h"

namespace {

using plantsprayer::kMilli;
using plantsprayer::kSecond;

// The box's main switch starts and stops spraying (switch-box mode 1).
const char* const kBoxMode = "Tastor = 1\n";

class SwitchBoxPlant : public plantsprayer::PlantSprayer {
protected:
  void TearDown() override {
    box_.reset();
    PlantSprayer::TearDown();
  }
  void start_with_box(const test::SwitchBoxSetup& setup = {}) {
    start(plantsprayer::motor_valve_machine() + kBoxMode);
    ASSERT_FALSE(HasFatalFailure());
    box_ = std::make_unique<test::SwitchBox>(0, setup);
    box_->start();
    sim::run_for(1 * kSecond);
  }
  // The plant's open sections, bit 0 = section 1.
  static uint32_t open_on_field() {
    uint32_t m = 0;
    for (int i = 0; i < 6; ++i)
      if (truth().section_open[i] > 0.5) m |= 1u << i;
    return m;
  }
  static float set_rate() {
    float r = 0;
    EXPECT_TRUE(booted::run_in_spraying_task([&] { r = set_value_l_ha_f; }));
    return r;
  }
  std::unique_ptr<test::SwitchBox> box_;
};

TEST_F(SwitchBoxPlant, SectionSwitchesAndMainSwitchSwitchThePlantsSections) {
  start_with_box();
  ASSERT_FALSE(HasFatalFailure());
  box_->set_sections(0x2D); // sections 1, 3, 4, 6
  box_->set_main(true);
  sim::run_for(3 * kSecond);
  EXPECT_NE(spraying_session, SESSION_STOPPED) << "the box's main switch starts spraying";
  EXPECT_EQ(Tastor_Section_Selection, 1);
  EXPECT_EQ(open_on_field(), 0x2Du);
  EXPECT_GT(truth().boom_lpm, 1.0);

  box_->set_section(3, false);
  box_->set_section(2, true);
  sim::run_for(2 * kSecond);
  EXPECT_EQ(open_on_field(), 0x2Bu) << "section 3 off, section 2 on";

  box_->set_main(false);
  sim::run_for(2 * kSecond);
  EXPECT_EQ(spraying_session, SESSION_STOPPED) << "the main switch stops spraying";
  EXPECT_EQ(open_on_field(), 0u);
  EXPECT_EQ(truth().boom_lpm, 0.0);
}

TEST_F(SwitchBoxPlant, RateKeysStepTheSetRateAndBothTogetherDoNothing) {
  start_with_box();
  ASSERT_FALSE(HasFatalFailure());
  box_->set_sections(0x3F);
  box_->set_main(true);
  sim::run_for(2 * kSecond);
  const float base = set_rate();
  ASSERT_GT(base, 1.0f);

  box_->set_plus(true);
  sim::run_for(100 * kMilli);
  box_->set_plus(false);
  sim::run_for(500 * kMilli);
  const float up = set_rate();
  EXPECT_GT(up, base) << "plus steps the set rate up";

  box_->set_minus(true);
  sim::run_for(100 * kMilli);
  box_->set_minus(false);
  sim::run_for(500 * kMilli);
  EXPECT_FLOAT_EQ(set_rate(), base) << "minus steps it back";

  box_->set_plus(true); // both at once: no rate event
  box_->set_minus(true);
  sim::run_for(1 * kSecond);
  EXPECT_FLOAT_EQ(set_rate(), base);
}

// Silent past the partner's time-out too (a cable pulled), the box speaks
// again with its main switch still on: it is found again and takes its
// sections back, but spraying starts only when its main switch is switched
// off and on again. Its loss was told (alarm 98) and is withdrawn.
TEST_F(SwitchBoxPlant, ASilentBoxHandsTheSectionsBackAndStopsSprayingAndIsTakenBackWithoutSpraying) {
  constexpr uint8_t kAlarmBoxLost = 98;
  start_with_box();
  ASSERT_FALSE(HasFatalFailure());
  box_->set_sections(0x03);
  box_->set_main(true);
  sim::run_for(3 * kSecond);
  ASSERT_EQ(open_on_field(), 0x03u);
  box_->set_silent(true);
  sim::run_for(4 * kSecond);
  EXPECT_EQ(Tastor_Section_Selection, 0) << "the sections are the terminal's again";
  EXPECT_EQ(spraying_session, SESSION_STOPPED) << "the box's main switch was in charge";
  EXPECT_EQ(truth().boom_lpm, 0.0);
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmBoxLost), 1) << "its loss told";
  sim::run_for(4 * kSecond);
  ASSERT_EQ(ADRMG_IsPartnerConnected(Tastor_PartnerId), 0) << "the box's partner lost";

  box_->set_silent(false);
  sim::run_for(3 * kSecond);
  EXPECT_EQ(ADRMG_IsPartnerConnected(Tastor_PartnerId), 1) << "found again";
  EXPECT_EQ(Tastor_Section_Selection, 1) << "its sections taken back";
  EXPECT_EQ(ALARM_GetAlarmRequestState(kAlarmBoxLost), 0);
  sim::run_for(2 * kSecond);
  EXPECT_EQ(spraying_session, SESSION_STOPPED) << "its main switch still on restarts nothing";
  EXPECT_EQ(truth().boom_lpm, 0.0);
  box_->set_main(false);
  sim::run_for(500 * kMilli);
  box_->set_main(true);
  sim::run_for(3 * kSecond);
  EXPECT_NE(spraying_session, SESSION_STOPPED) << "switched off and on: spraying";
  EXPECT_EQ(open_on_field(), 0x03u);
}

// The box selecting the sections while the terminal's main key sprays
// (mode 3), silent while the boom sprays: the operator switches section 6
// off at the terminal meanwhile (601's eighth key); the box speaks again
// with every switch on. Section 6 stays dry on the field at every 0.1 s
// (the others spray) until its switch is seen off and on again at the box.
TEST_F(SwitchBoxPlant, ASectionShutAtTheTerminalWhileTheBoxIsAwayStaysShutAtItsReturn) {
  start(plantsprayer::motor_valve_machine() + "Tastor = 3\n");
  ASSERT_FALSE(HasFatalFailure());
  box_ = std::make_unique<test::SwitchBox>(0);
  box_->start();
  box_->set_sections(0x3F);
  sim::run_for(1 * kSecond);
  acknowledge_alarms(300 * kMilli);
  page_keys_to(UI_SKM_WORK_SECTIONS);
  press_key(6); // the main spraying key
  sim::run_for(5 * kSecond);
  ASSERT_EQ(open_on_field(), 0x3Fu);
  box_->set_silent(true);
  sim::run_for(5 * kSecond);
  ASSERT_EQ(Tastor_Section_Selection, 0) << "the box lost: the sections are the terminal's";
  acknowledge_alarms(300 * kMilli);
  page_keys_to(UI_SKM_WORK_SECTIONS);
  press_key(8); // section 6 off
  sim::run_for(1 * kSecond);
  ASSERT_EQ(open_on_field(), 0x1Fu) << "section 6 off at the terminal";
  box_->set_silent(false);
  for (int i = 0; i < 60; ++i) {
    sim::run_for(100 * kMilli);
    ASSERT_LT(truth().section_lpm[5], 0.01) << "section 6 sprays " << i * 100 << " ms after the box came back";
  }
  EXPECT_EQ(Tastor_Section_Selection, 1) << "the box selects the sections again";
  EXPECT_GT(truth().section_lpm[4], 1.0) << "section 5 sprays on";
  box_->set_section(6, false);
  sim::run_for(500 * kMilli);
  box_->set_section(6, true);
  sim::run_for(2 * kSecond);
  EXPECT_EQ(open_on_field(), 0x3Fu) << "switched off and on at the box: section 6 sprays again";
}

TEST_F(SwitchBoxPlant, TheSameFramesFromAnUndeclaredSenderChangeNothing) {
  const struct {
    const char* what;
    test::SwitchBoxSetup setup;
  } cases[] = {
      {"another maker's box",
       [] {
         test::SwitchBoxSetup s;
         s.manufacturer = 0x0045;
         return s;
       }()},
      {"the maker's device of another function",
       [] {
         test::SwitchBoxSetup s;
         s.function = 129;
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_with_box(c.setup);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(box_->claimed());
    box_->set_sections(0x01);
    box_->set_main(true);
    box_->set_plus(true);
    sim::run_for(3 * kSecond);
    EXPECT_EQ(spraying_session, SESSION_STOPPED);
    EXPECT_EQ(Tastor_Section_Selection, 0);
    EXPECT_EQ(Tastor_Sections_timeout, 0) << "no frame of it was decoded";
    EXPECT_EQ(truth().boom_lpm, 0.0);
    box_.reset();
    TearDown();
  }
}

TEST_F(SwitchBoxPlant, ABoxWithFewerSectionsThanTheSprayerLeavesThemWithTheTerminal) {
  test::SwitchBoxSetup s;
  s.sections = 5; // the sprayer has 6
  start_with_box(s);
  ASSERT_FALSE(HasFatalFailure());
  box_->set_sections(0x01);
  box_->set_main(true);
  sim::run_for(2 * kSecond);
  EXPECT_GT(Tastor_Sections_timeout, 0) << "the box is present";
  EXPECT_EQ(Tastor_Section_Selection, 0);
  EXPECT_EQ(spraying_session, SESSION_STOPPED) << "its main switch is not in charge";
}

// The terminal's auxiliary section keys (AUX-N) build the box's message
// themselves: they select the sections but never start or stop spraying,
// even with the main-switch bit set and the main switch enabled.
TEST_F(SwitchBoxPlant, AMessageBuiltFromAuxiliaryKeysNeverStartsOrStopsSpraying) {
  start(plantsprayer::motor_valve_machine() + "Tastor = 0x40\n"); // AUX-N section switches active
  ASSERT_FALSE(HasFatalFailure());
  auto key = [](uint8_t code, uint8_t event) {
    CMXBlock* b = nullptr;
    ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0u);
    memset(b->data, 0, CL_MSG_SIZE);
    _app_message* m = reinterpret_cast<_app_message*>(b);
    m->msg.Iso_key_message.key_code = code;
    m->msg.Iso_key_message.event = event;
    Process_AuxN_Tastor_message(m);
  };
  ASSERT_TRUE(booted::run_in_spraying_task([&] {
    key(0x0B, KEY_BEGIN); // section 1
    key(0x0D, KEY_BEGIN); // section 3
  }));
  EXPECT_EQ(Tastor_Section_Selection, 1);
  EXPECT_EQ(AuxN_Tastor_ActiveSectionsMask, 0x05u);
  EXPECT_EQ(ExternalActiveSectionsMask, 0x05u);
  ASSERT_TRUE(booted::run_in_spraying_task([] {
    Tastor_Main_OnOff_enabled = 1;
    CMXBlock* b = nullptr;
    ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0u);
    memset(b->data, 0, CL_MSG_SIZE);
    const uint8_t msg[] = {0xFB, 0x05, 0x80, 0, 0, 1, 18}; // main switch on
    memcpy(b->data + 9, msg, sizeof msg);
    Process_Tastor_message(reinterpret_cast<_app_message*>(b), 0);
  }));
  sim::run_for(2 * kSecond);
  EXPECT_EQ(spraying_session, SESSION_STOPPED);
  sim::run_for(5 * kSecond);
  EXPECT_EQ(Tastor_Section_Selection, 1) << "the 500 ms refresh keeps the AUX-N box present";
  EXPECT_EQ(open_on_field(), 0u);
}

} // namespace
