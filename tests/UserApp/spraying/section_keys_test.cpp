// The operator's section keys of the work mask in the booted sprayer with
// the simulated sprayer on its pins: on and off from the left (0x0D,
// 0x0F) and from the right (0x0E, 0x10), a permanently switched-off
// section skipped, and what the field's sections really do.
#include <gtest/gtest.h>

#include "QMRIII_I_Sensors.h"
#include "SPR_FanControl.h"
#include "SPR_SprayingControl.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "plant_sprayer.h"

namespace {

using plantsprayer::kMilli;
using plantsprayer::kSecond;

class SectionKeys : public plantsprayer::PlantSprayer {
protected:
  // The sections the plant's valves have open (bit n: section n + 1).
  static uint32_t open_on_the_field() {
    uint32_t m = 0;
    for (unsigned s = 0; s < 6; ++s)
      if (truth().section_open[s] > 0.5) m |= 1u << s;
    return m;
  }
  void permanently_off(uint8_t section) {
    static uint8_t s;
    s = section;
    in_task([] { toggle_section_permanent_off_on(s, 0); });
  }
};

TEST_F(SectionKeys, OnKeysSwitchTheNextAllowedSectionOnOutwardsAndSkipPermanentlyOffOnes) {
  start(plantsprayer::motor_valve_machine());
  ASSERT_FALSE(HasFatalFailure());
  in_task([] { Section_Operation_required = 1; }); // the operator interface's option: the keys switch sections
  spray();
  struct Step {
    const char* what;
    int key;           // a work-mask key, or -1 - n: section n switched off permanently
    uint32_t sections; // ActiveSectionsMask after it
    bool on_the_field; // the plant's valves show the same (while spraying)
  };
  const Step steps[] = {
      {"off from the left", 0x0F, 0x3E, true},
      {"off from the left", 0x0F, 0x3C, true},
      {"off from the left", 0x0F, 0x38, true},
      {"section 2 off for good", -1 - 1, 0x38, true},
      {"on from the left: section 3", 0x0D, 0x3C, true},
      {"on from the left: section 1, past section 2", 0x0D, 0x3D, true},
      {"on from the left: nothing more", 0x0D, 0x3D, true},
      {"off from the right", 0x10, 0x1D, true},
      {"off from the right", 0x10, 0x0D, true},
      {"on from the right: section 5", 0x0E, 0x1D, true},
      {"on from the right: section 6", 0x0E, 0x3D, true},
      {"section 6 off for good", -1 - 5, 0x1D, true},
      {"on from the right: nothing past the last allowed", 0x0E, 0x1D, true},
      {"off from the left", 0x0F, 0x1C, true},
      {"off from the left", 0x0F, 0x18, true},
      {"off from the left", 0x0F, 0x10, true},
      {"off from the left: the last one, spraying stops", 0x0F, 0x00, false},
      {"on from the right with none on: the highest allowed, section 5", 0x0E, 0x10, false},
      {"on from the left: section 4", 0x0D, 0x18, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.key >= 0) {
      key(uint8_t(s.key), KEY_BEGIN);
      key(uint8_t(s.key), KEY_RELEASED);
    } else {
      permanently_off(uint8_t(-1 - s.key));
    }
    sim::run_for(1500 * kMilli); // the valves' delays
    EXPECT_EQ(ActiveSectionsMask & 0x3Fu, s.sections);
    if (s.on_the_field) {
      EXPECT_EQ(controlling_bool, 1);
      EXPECT_EQ(open_on_the_field(), s.sections);
    }
  }
  EXPECT_EQ(spraying_session, SESSION_STOPPED);
  // Spraying again: the field gets what the keys chose.
  spray();
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(open_on_the_field(), 0x18u);
}

} // namespace
