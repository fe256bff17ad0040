// The liquid sessions in the booted sprayer: the stirring session's state
// table, exclusive rinsing held by the state a water-management unit forces
// through the valve message (a key changes nothing while forced), and the
// start-up of the sessions by customer code.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CL_Display.h"
#include "CL_Service.h"
#include "SPR_Functions.h"
#include "SprayingCondition_analog.h"
#include "Units.h"
#include "SPR_Rinsing.h"
#include "SPR_Session.h"
#include "SPR_Tank.h"
#include "SPR_TankMessages.h"
#include "SPR_ValveDrive.h"
#include "UI_Diag.h"
#include "booted_sprayer.h"
#include "support/spraying_task_job.h"

namespace {

using sim::kMilli;

// Rinsing valve and stirring output on outputs free on the checked-in machine.
const char* kRinsingRows = "function 0x02A RINSING_EXCL key=toggle port1=out:10\n"
                           "function 0x056 BIN_STIRING key=toggle port1=out:13\n";

class Rinsing : public booted::BootedSprayer {
protected:
  // `content` litres in the tank at the start (the machine's own without it).
  void boot(uint16_t customer, float stirring_threshold, float content = -1.0f) {
    BootedSprayer::boot(
        [&](_diag& d) {
          d.FixedCfg.customer_id_machine = customer;
          d.minimum_bin_contents_for_stiring_f = stirring_threshold;
          if (content >= 0.0f) d.bin_contents_f = content;
        },
        {}, kRinsingRows);
  }
};

// A threshold starts the stirring waiting for content: it stays waiting
// while the tank holds less, and the tank's once-a-second watch starts it
// when the content is there (only once the terminal is up, so the boot's
// length does not decide what the test sees).
TEST_F(Rinsing, StirringFollowsItsStateTable) {
  boot(CUSTOMER_WY, 200.0f, 100.0f);
  ASSERT_EQ(stiring_exclusive_session_enabled, 1);
  sim::run_for(1100 * kMilli); // a tank check with the terminal up
  EXPECT_EQ(stiring_exclusive_state, STIRING_SUSPENDED) << "a threshold starts it waiting for content";
  in_task([] { bins_content_table_f[0] = 1000.0f; });
  sim::run_for(1100 * kMilli);
  EXPECT_EQ(stiring_exclusive_state, STIRING_RUNNING) << "the tank's watch starts it when the content is there";
  bool running_output = false;
  in_task([&] { running_output = SPR_OutputOn(BIN_STIRING); });
  EXPECT_TRUE(running_output);
  struct Case {
    uint8_t from, event, too_low, to;
  } cases[] = {
      {STIRING_OFF, STIRING_EV_KEY, 0, STIRING_RUNNING},
      {STIRING_SUSPENDED, STIRING_EV_KEY, 0, STIRING_RUNNING}, // not KR, no waiting bit
      {STIRING_SUSPENDED, STIRING_EV_CONTENT_BACK, 0, STIRING_RUNNING},
      {STIRING_RUNNING, STIRING_EV_CONTENT_LOW, 1, STIRING_SUSPENDED},
      {STIRING_RUNNING, STIRING_EV_STOP, 0, STIRING_OFF},
      {STIRING_RUNNING, STIRING_EV_KEY, 1, STIRING_SUSPENDED},
      {STIRING_RUNNING, STIRING_EV_KEY, 0, STIRING_OFF},
      {STIRING_OFF, STIRING_EV_CONTENT_BACK, 0, STIRING_OFF},
  };
  for (const Case& c : cases) {
    uint8_t got = 0;
    in_task([&] {
      // The content agrees with the flag, so the tank's own watch stays quiet.
      bins_content_table_f[0] = c.too_low ? 0.0f : 1000.0f;
      stiring_exclusive_state = c.from;
      Stiring_level_too_low = c.too_low;
      stiring_session(c.event);
      got = stiring_exclusive_state;
    });
    sim::run_for(50 * kMilli);
    EXPECT_EQ(got, c.to) << "from " << int(c.from) << " event " << int(c.event);
    bool after = false;
    in_task([&] { after = SPR_OutputOn(BIN_STIRING); });
    EXPECT_EQ(after, c.to == STIRING_RUNNING) << "the stirring output follows, from " << int(c.from);
  }
}

// KR starts rinsing at once; the unit forces it off through field S5, a key
// then changes nothing, and releasing the field gives the session back.
TEST_F(Rinsing, AForcedRinsingIgnoresTheKeyUntilReleased) {
  boot(CUSTOMER_KR, 0.0f);
  bool valve = false;
  uint8_t state = 0, sent = 0;
  auto probe = [&] {
    valve = SPR_OutputOn(RINSING_EXCL);
    state = rinsing_exclusive_state;
    sent = ValveMessagesSend[0] & 3u;
  };
  in_task(probe);
  ASSERT_EQ(rinsing_exclusive_session_enabled, 1);
  EXPECT_EQ(state, RINSING_RUNNING);
  EXPECT_TRUE(valve);
  EXPECT_EQ(stiring_exclusive_state, STIRING_RUNNING) << "KR without a threshold stirs from the start";

  auto command_s5 = [](uint8_t s5) {
    return [s5] {
      memset(ValveMessagesReceived, 0xFF, VALVE_MESSAGE_BYTES);
      ValveMessagesReceived[0] = uint8_t(0x7Cu | s5);
      TreatBrimlockValvesMessage(BRIMLOCK_NEW_MESSAGE);
    };
  };
  in_task(command_s5(0)); // forced off
  sim::run_for(50 * kMilli);
  in_task(probe);
  EXPECT_FALSE(valve) << "forced off";
  EXPECT_EQ(sent, 0u);
  EXPECT_EQ(QMR2_forced_state_2, FORCED_OFF);

  in_task([] { rinsing_session(RINSING_EV_KEY); });
  sim::run_for(50 * kMilli);
  in_task(probe);
  EXPECT_FALSE(valve) << "the key is ignored while forced";
  EXPECT_EQ(state, RINSING_RUNNING) << "and leaves the session state";

  in_task(command_s5(3)); // released
  sim::run_for(50 * kMilli);
  in_task(probe);
  EXPECT_EQ(QMR2_forced_state_2, FORCED_NONE);
  EXPECT_TRUE(valve) << "the session's own state again";
  EXPECT_EQ(sent, 1u);
}

} // namespace

namespace {

// The filter cleaning is held while the spraying pump runs at its
// spraying-off level, as it is while regulating: the key takes it to held,
// and the regulation's stop leaves it held; without that level the stop
// makes it ready again.
TEST_F(Rinsing, TheFilterCleaningIsHeldAtThePumpsSprayingOffLevel) {
  boot(CUSTOMER_KR, 0.0f);
  for (const uint8_t off_level : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(off_level));
    uint8_t after_key = 0, after_stop = 0;
    in_task([&] {
      set_Pump_PWM_Level_SprayingOff = off_level;
      filter_cleaning_state = FILTER_IDLE;
      filter_cleaning_session(FILTER_EV_KEY);
      after_key = filter_cleaning_state;
      filter_cleaning_session(FILTER_EV_REGULATION_START);
      filter_cleaning_session(FILTER_EV_REGULATION_STOP);
      after_stop = filter_cleaning_state;
      set_Pump_PWM_Level_SprayingOff = 0;
    });
    EXPECT_EQ(after_key, off_level ? FILTER_HELD : FILTER_READY);
    EXPECT_EQ(after_stop, off_level ? FILTER_HELD : FILTER_READY);
  }
}

} // namespace
