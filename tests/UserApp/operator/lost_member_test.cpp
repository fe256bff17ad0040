// A member of the working set lost, in the booted sprayer with the
// simulated terminal: an I/O module on the implement bus (a peer that
// claims its address and keeps its working-set maintenance, as a module
// does) carries the right scissor part's out valve. Silent past its alive
// time-out, it is lost: the terminal shows the alarm naming it and what it
// carried, the work mask's status names it, a key of the function it
// carried is refused and brings the alarm back after its acknowledgement;
// heard again, it is found again and the alarm and status go.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "ECU_Definition.h"
#include "UI_LostMembers.h"
#include "UI_PoolNames.h"
#include "UserApp/booted_sprayer.h"
#include "peers/isobus_peer.h"
#include "scenarios/working_set_names.h"

namespace lost_member {

using sim::kMilli;
using sim::kSecond;

constexpr uint8_t kLocation = 3;
constexpr uint16_t kScissorRightOut = 0x17B;
constexpr uint8_t kImplementBus = 1;

// The module: its claim, and its working-set maintenance every second while
// it is not silent.
class Module : public test::IsobusPeer {
public:
  Module() : IsobusPeer(kImplementBus, test::module_name(kLocation), 0x92) { tick(); }
  ~Module() override { sim::cancel(timer_); }
  void set_silent(bool silent) { silent_ = silent; }

private:
  void tick() {
    timer_ = sim::schedule_in(1000 * kMilli, [this] { tick(); });
    if (!silent_ && claimed()) send_frame(0xE700, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
  }
  sim::EventId timer_ = 0;
  bool silent_ = false;
};

class LostMember : public booted::BootedSprayer {
protected:
  void TearDown() override {
    module_.reset();
    BootedSprayer::TearDown();
  }
  std::unique_ptr<Module> module_;
};

TEST_F(LostMember, ItsLossIsToldItsKeysAreRefusedWithTheAlarmAndItsReturnEndsBoth) {
  boot(nullptr, {}, "function 0x17B RP_RIGHT_OUT port1=out:4@3\n");
  ASSERT_FALSE(HasFatalFailure());
  module_ = std::make_unique<Module>();
  module_->claim();
  sim::run_for(2 * kSecond);
  ASSERT_EQ(ADRMG_IsPartnerConnected(SectionsMgt_PartnerId), 1) << "the module at location 3";
  const vtpeer::VtModel& vt = vt_->model();
  ASSERT_EQ(vt.active_mask(), UI_MASK_WORK);

  module_->set_silent(true);
  sim::run_for(4500 * kMilli);
  EXPECT_EQ(LostMembers_mask, 1u << kLocation);
  EXPECT_EQ(vt.active_mask(), UI_MASK_ALARM_1) << vt_->describe();
  EXPECT_TRUE(vt.is_shown(UI_TXT_ALARM_96));
  EXPECT_EQ(vt.text_of(UI_TXT_ALARM_96).rfind("Module 3 lost: scissor.", 0), 0u) << vt.text_of(UI_TXT_ALARM_96);
  ASSERT_TRUE(vt_->press_key(UI_KEY_ACKNOWLEDGE));
  sim::run_for(1000 * kMilli);
  ASSERT_EQ(vt.active_mask(), UI_MASK_WORK) << vt_->describe();
  EXPECT_EQ(vt.text_of(UI_TXT_WORK_STATUS), "Mod 3 lost") << "the work mask names it";

  // A key of the scissor part it carried: refused, the alarm again.
  in_task([] { (void)HW_SendFunctionAction(kScissorRightOut, KEY_BEGIN, 14, 663); });
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(HW_IsOutFunctionActive(kScissorRightOut), 0) << "refused";
  EXPECT_EQ(vt.active_mask(), UI_MASK_ALARM_1) << "the alarm again\n" << vt_->describe();

  // Heard again: found again, the alarm and the status gone, nothing on.
  module_->set_silent(false);
  sim::run_for(3 * kSecond);
  EXPECT_EQ(ADRMG_IsPartnerConnected(SectionsMgt_PartnerId), 1) << "found again";
  EXPECT_EQ(LostMembers_mask, 0u);
  EXPECT_EQ(ALARM_GetAlarmRequestState(LOST_MEMBERS_ALARM), 0);
  EXPECT_EQ(vt.active_mask(), UI_MASK_WORK) << vt_->describe();
  EXPECT_EQ(vt.text_of(UI_TXT_WORK_STATUS), "Ready");
  EXPECT_EQ(HW_IsOutFunctionActive(kScissorRightOut), 0);
}

// A scissor key held across the module's loss, from before the module
// falls silent until 3 s after it is found lost: the output it drives is
// on while the module is there and off from the loss on (its repeats drive
// nothing), and pressed again it brings the acknowledged alarm back.
TEST_F(LostMember, AKeyHeldAcrossItsLossDrivesNothingAfterItAndBringsTheAlarmBack) {
  boot(nullptr, {}, "function 0x17B RP_RIGHT_OUT port1=out:4@3\n");
  ASSERT_FALSE(HasFatalFailure());
  module_ = std::make_unique<Module>();
  module_->claim();
  sim::run_for(2 * kSecond);
  ASSERT_EQ(ADRMG_IsPartnerConnected(SectionsMgt_PartnerId), 1) << "the module at location 3";
  const vtpeer::VtModel& vt = vt_->model();
  auto hold = [this](uint8_t event) {
    in_task([event] { (void)HW_SendFunctionAction(kScissorRightOut, event, 14, 663); });
  };
  hold(KEY_BEGIN);
  sim::run_for(300 * kMilli);
  ASSERT_EQ(HW_IsOutFunctionActive(kScissorRightOut), 1) << "the key drives the valve";
  module_->set_silent(true);
  int held_ms = 0;
  for (; held_ms < 8000 && LostMembers_mask == 0u; held_ms += 100) {
    if (held_ms % 300 == 0) hold(KEY_HOLD);
    sim::run_for(100 * kMilli);
  }
  ASSERT_EQ(LostMembers_mask, 1u << kLocation) << "lost";
  ASSERT_GE(held_ms, 1000) << "the key was held for 1 s before the loss";
  for (int ms = 0; ms < 3000; ms += 100) {
    if (ms % 300 == 0) hold(KEY_HOLD);
    if (ms == 1000) { // the alarm shown: the operator acknowledges it, still holding the key
      EXPECT_EQ(vt.active_mask(), UI_MASK_ALARM_1) << vt_->describe();
      EXPECT_TRUE(vt_->press_key(UI_KEY_ACKNOWLEDGE));
    }
    if (ms == 1500) {
      EXPECT_EQ(vt.active_mask(), UI_MASK_WORK) << "acknowledged\n" << vt_->describe();
    }
    EXPECT_EQ(HW_IsOutFunctionActive(kScissorRightOut), 0) << ms << " ms after the loss";
    sim::run_for(100 * kMilli);
  }
  hold(KEY_RELEASED);
  sim::run_for(300 * kMilli);
  hold(KEY_BEGIN); // pressed again: refused, the alarm again
  sim::run_for(1500 * kMilli);
  EXPECT_EQ(HW_IsOutFunctionActive(kScissorRightOut), 0);
  EXPECT_EQ(vt.active_mask(), UI_MASK_ALARM_1) << "the alarm again\n" << vt_->describe();
  hold(KEY_RELEASED);
}

} // namespace lost_member
