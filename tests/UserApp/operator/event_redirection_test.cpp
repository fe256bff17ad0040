// The hand-on of operator events in the booted sprayer: boom keys reach the
// first boom task of the chain with the inner folding commands encoded,
// and operator values reach their task as the operator-value message. The
// blocks are taken back out of the receiving mailboxes (the boom tasks are
// stand-ins that do not read them).
#include <gtest/gtest.h>

#include <cstring>

#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "UI_Process.h"
#include "UI_VTChange.h"
#include "UI_VTEvent.h"
#include "Units.h"
#include "booted_sprayer.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

namespace {

class EventRedirection : public booted::BootedSprayer {};

uint8_t* new_key(uint16_t hyd, uint8_t left, uint8_t right) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return nullptr;
  memset(b->data, 0, CL_MSG_SIZE);
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  _Iso_key_message& k = b->app_msg.msg.Iso_key_message;
  k.HydId = hyd;
  k.key_state1 = left;
  k.key_state2 = right;
  return b->data;
}

// What one mailbox holds, copied and released (empty: nothing came).
std::vector<uint8_t> take(uint8_t mailbox) {
  uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(mailbox, 0, K_NO_WAIT));
  if (!b) return {};
  std::vector<uint8_t> v(b, b + CL_MSG_SIZE);
  k_mem_fb_release_s(&MSG_POOL, b);
  return v;
}

TEST_F(EventRedirection, BoomKeysReachTheFirstBoomTaskWithTheInnerFoldingCommands) {
  std::vector<uint8_t> got[4];
  boot();
  in_task([&] {
    diag.Height_management_options.bits.HaHr = 1;
    AutoFolding_HydIdx = 0xFFFF;
    UI_RedirectMessageToBoomControl(new_key(55, 7, 9)); // inner fold in, left only
    got[0] = take(UI_MAILBOX_HAHR);
    UI_RedirectMessageToBoomControl(new_key(3, 7, 9)); // not an inner fold: bytes kept
    got[1] = take(UI_MAILBOX_HAHR);
    AutoFolding_HydIdx = 0; // automatic folding first, even with the height task
    UI_RedirectMessageToBoomControl(new_key(58, 7, 9));
    got[2] = take(UI_MAILBOX_AUTO_FOLDING);
    got[3] = take(UI_MAILBOX_HAHR);
    AutoFolding_HydIdx = 0xFFFF;
    diag.Height_management_options.bits.HaHr = 0;
  });
  ASSERT_EQ(got[0].size(), CL_MSG_SIZE);
  EXPECT_EQ(got[0][3], 101) << "left arm folds in";
  EXPECT_EQ(got[0][8], 0) << "right arm left alone";
  ASSERT_EQ(got[1].size(), CL_MSG_SIZE);
  EXPECT_EQ(got[1][3], 7);
  EXPECT_EQ(got[1][8], 9);
  ASSERT_EQ(got[2].size(), CL_MSG_SIZE);
  EXPECT_EQ(got[2][3], 0);
  EXPECT_EQ(got[2][8], 1) << "right arm folds out";
  EXPECT_TRUE(got[3].empty());
}

TEST_F(EventRedirection, OperatorValuesReachTheirTaskAsTheOperatorValueMessage) {
  std::vector<uint8_t> got[4];
  boot();
  in_task([&] {
    (void)UI_HandleNumericalValue(1993, 2, 0); // scissor list
    got[0] = take(UI_MAILBOX_SCISSOR);
    diag.UnitSubcatDgnTable[UNITS_LENGTHS_SECTIONS] = {UNIT_CM, NO_UNIT, 0};
    VariableRamTable[unitsRowOfVariable(4740)].init_done = 0;
    VariableRamTable[unitsRowOfVariable(4740)].decimals = 0;
    (void)UI_HandleNumericalValue(4740, 150, 0); // row task, converted: 150 cm
    got[1] = take(UI_MAILBOX_ROW);
    (void)UI_HandleNumericalValue(4740, 5000, 0); // outside the row's range: nothing sent
    got[2] = take(UI_MAILBOX_ROW);
  });
  ASSERT_EQ(got[0].size(), CL_MSG_SIZE);
  EXPECT_EQ(got[0][0], MSG_OPERATOR_VALUE);
  EXPECT_EQ(got[0][19], APPLICATION_MESSAGE);
  EXPECT_EQ(got[0][4] | got[0][5] << 8, 1993);
  EXPECT_EQ(got[0][6], 2);
  ASSERT_EQ(got[1].size(), CL_MSG_SIZE);
  float v;
  memcpy(&v, &got[1][6], 4);
  EXPECT_EQ(v, 150.0f);
  EXPECT_TRUE(got[2].empty());
}

} // namespace
