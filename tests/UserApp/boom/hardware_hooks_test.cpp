// The hardware layer's hooks of the sprayer in the booted image: the fold
// keys' speed limit and running bits, the tilting before folding, the
// functions the operator's keys may drive, and the functions that keep
// their state in the safe state.
#include <gtest/gtest.h>

#include <cstring>

#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "CL_Message.h"
#include "SPR_Messages.h"
#include "SPR_Speed.h"
#include "CL_AppIdentity.h"
#include "CL_Service.h"
#include "ECU_Definition.h"
#include "SPR_Inputs.h"
#include "HaHr_Task.h"
#include "SPR_DataRegistration.h"
#include "SprayingCondition_analog.h"
#include "UI_ProcessKeyPad.h"
#include "Units.h"
#include "SPR_Rinsing.h"
#include "UI_CyclicDeps.h"
#include "UI_Display.h"
#include "UI_Hardware.h"
#include "UI_Process.h"
#include "booted_sprayer.h"
#include "peers/can_peer.h"

namespace {

class HardwareHooks : public booted::BootedSprayer {
protected:
  struct Outcome {
    uint8_t result, event_after;
  };
  // Runs the hook on a key action of function `fn` in the spraying task at
  // `speed` km/h: its result and the event after it.
  Outcome action(uint16_t fn, uint8_t event, float speed) {
    Outcome o{};
    in_task([&] {
      uint8_t block[CL_MSG_SIZE] = {};
      _Iso_key_message& k = reinterpret_cast<_app_message*>(block)->msg.Iso_key_message;
      k.HydId = fn;
      k.event = event;
      speed_f = speed;
      o.result = HW_ProcessUserAction(block);
      o.event_after = k.event;
    });
    return o;
  }
};

TEST_F(HardwareHooks, AFoldKeyAboveTheSpeedLimitGoesOnAsARelease) {
  boot([](_diag& d) {
    d.InnerFoldingMaxSpeed = 6;
    d.OuterFoldingMaxSpeed = 0;
  });
  // Inner fold in (53): 8 km/h is above the limit of 6.
  Outcome o = action(53, KEY_BEGIN, 8.0f);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.event_after, KEY_RELEASED);
  EXPECT_EQ(folding_in_inner_running & 0x004u, 0u);
  // At 5 km/h the press goes on and the function runs.
  o = action(53, KEY_BEGIN, 5.0f);
  EXPECT_EQ(o.event_after, KEY_BEGIN);
  EXPECT_EQ(folding_in_inner_running & 0x004u, 0x004u);
  EXPECT_EQ(folding_in_inner_running_timeout, 4);
  // Outer fold out (52) has no limit (0): no speed check.
  o = action(52, KEY_BEGIN, 30.0f);
  EXPECT_EQ(o.event_after, KEY_BEGIN);
  EXPECT_EQ(folding_out_outer_running & 0x02u, 0x02u);
}

TEST_F(HardwareHooks, OnlyTheOperatorsFunctionsPassTheFinalFilter) {
  boot();
  const struct {
    uint16_t fn;
    uint8_t passes;
  } cases[] = {{0, 0},   {1, 1},   {17, 1},  {53, 1},   {64, 0},   {126, 0},  {202, 0}, {264, 1},
               {361, 0}, {411, 1}, {600, 0}, {1100, 1}, {1101, 0}, {1540, 1}, {1541, 0}};
  for (auto c : cases) EXPECT_EQ(action(c.fn, KEY_RELEASED, 0.0f).result, c.passes) << c.fn;
}

TEST_F(HardwareHooks, AFoldKeyWaitsForTheTiltingBeforeFolding) {
  boot();
  uint8_t result[3]{}, state[3]{}, event_after[3]{};
  uint32_t requests[3]{};
  in_task([&] {
    tilting_before_fold = 1;
    tilting_before_fold_in_inner = 1;
    tilting_levelling_state = 0x01; // armed
    current_folding_in_requested = 0;
    uint8_t block[CL_MSG_SIZE] = {};
    _Iso_key_message& k = reinterpret_cast<_app_message*>(block)->msg.Iso_key_message;
    k.HydId = 53; // inner fold in
    k.event = KEY_BEGIN;
    speed_f = 0.0f;
    result[0] = HW_ProcessUserAction(block); // the wings tilt down first
    state[0] = tilting_levelling_state;
    requests[0] = current_folding_in_requested;
    tilting_levelling_state |= 0x02; // the tilting is done, the key still held
    k.event = KEY_HOLD;
    result[1] = HW_ProcessUserAction(block);
    event_after[1] = k.event;
    state[1] = tilting_levelling_state;
    requests[1] = current_folding_in_requested;
    k.event = KEY_BEGIN; // not armed any more: the fold runs at once
    result[2] = HW_ProcessUserAction(block);
    requests[2] = current_folding_in_requested;
    tilting_before_fold = 0;
  });
  EXPECT_EQ(result[0], 0) << "the fold does not run while the wings tilt";
  // The checked-in machine has no tilt functions: the tilt keys are refused,
  // which ends the tilting as done (armed and done) so that the fold may run.
  EXPECT_EQ(state[0], 0x01 | 0x02);
  EXPECT_EQ(requests[0], 0x80000u);
  EXPECT_EQ(result[1], 1);
  EXPECT_EQ(event_after[1], KEY_BEGIN) << "the waiting fold starts now";
  EXPECT_EQ(state[1], 0);
  EXPECT_EQ(requests[1], 0u);
  EXPECT_EQ(result[2], 1);
  EXPECT_EQ(requests[2], 0u);
}

TEST(SafeState, TheBypassRinsingStirringStreetLockAndFanKeepTheirState) {
  for (uint16_t f : {7, 42, 75, 86, 97, 264}) EXPECT_EQ(HW_DeactivateConfigurableFunction(f), 0) << f;
  for (uint16_t f : {1, 53, 121, 202, 263, 265}) EXPECT_EQ(HW_DeactivateConfigurableFunction(f), 1) << f;
}

// The blocks a function shows in its "on" picture: group, count and
// {block, value} entries (16 shown, 1 hidden), with the rows that depend on
// the machine's options.
struct Entries {
  uint8_t group, count;
  std::vector<uint8_t> bytes;
};
Entries display_of(uint16_t fn, uint8_t state = 1) {
  uint8_t block[CL_MSG_SIZE];
  memset(block, 0xAA, sizeof block);
  HW_UpdateUserDisplay(fn, state, block);
  Entries e{block[2], block[3], {}};
  if (e.count <= 6) e.bytes.assign(block + 4, block + 4 + 2 * e.count);
  return e;
}

class FunctionBlocks : public ::testing::Test {
protected:
  void SetUp() override {
    HYDRAULICS_UpdateId = 3;
    FLAPPING_UpdateId = 4;
    GLOBAL_UpdateId = 5;
    MULTINOZZLE_UpdateId = 6;
    BoomHydr_reduced_form_b = display_stiring_off_logo = 0;
    rinsing_exclusive_session_enabled = filter_cleaning_session_enabled = 0;
    diag.FlowConfig = diag.RinseflowProg = diag.ConfigBitSet = 0;
  }
};

TEST_F(FunctionBlocks, EachFunctionGivesItsGroupAndEntries) {
  const struct {
    uint16_t fn;
    uint8_t group;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {1, 3, {4, 16}},
      {89, 3, {91, 16, 89, 16, 90, 1, 93, 16, 94, 1}},            // lock axle: two hidden
      {157, 3, {99, 16, 102, 1, 103, 16, 104, 1, 98, 1}},         // pump stage 3
      {192, 4, {21, 16, 19, 16, 23, 16, 25, 16, 60, 16, 62, 16}}, // six entries
      {263, 4, {54, 16, 53, 1, 55, 16}},
      {362, 5, {113, 16, 111, 16}},
      {272, 6, {9, 16, 8, 1}},
      {1081, 3, {134, 16, 36, 1}},
  };
  for (const auto& c : cases) {
    const Entries e = display_of(c.fn);
    EXPECT_EQ(e.group, c.group) << c.fn;
    EXPECT_EQ(e.count, c.bytes.size() / 2) << c.fn;
    EXPECT_EQ(e.bytes, c.bytes) << c.fn;
  }
  // No blocks: group and count 0, so that the hardware layer sends nothing.
  for (uint16_t fn : {0, 64, 126, 202, 523, 1101}) {
    const Entries e = display_of(fn);
    EXPECT_EQ(e.group, 0) << fn;
    EXPECT_EQ(e.count, 0) << fn;
  }
  // A state other than 0 or 1 leaves the message as it was.
  const Entries e = display_of(1, 2);
  EXPECT_EQ(e.group, 0xAA);
  EXPECT_EQ(e.count, 0xAA);
}

TEST_F(FunctionBlocks, TheOptionalEntriesFollowTheMachine) {
  EXPECT_EQ(display_of(2).count, 1);
  BoomHydr_reduced_form_b = 1;
  EXPECT_EQ(display_of(2).bytes, (std::vector<uint8_t>{5, 16, 198, 16}));
  EXPECT_EQ(display_of(3).count, 1) << "only the middle keys get the reduced form's block";

  // Exclusive rinsing: the session or bit 7 of the flow configuration hide
  // block 10; bit 7 also shows block 42; else bit 5 of the rinse program does.
  EXPECT_EQ(display_of(42).bytes, (std::vector<uint8_t>{50, 16}));
  diag.RinseflowProg = 0x20;
  EXPECT_EQ(display_of(42).bytes, (std::vector<uint8_t>{50, 16, 42, 16}));
  rinsing_exclusive_session_enabled = 1;
  EXPECT_EQ(display_of(42).bytes, (std::vector<uint8_t>{50, 16, 10, 1}));
  diag.FlowConfig = 0x80;
  EXPECT_EQ(display_of(42).bytes, (std::vector<uint8_t>{50, 16, 10, 1, 42, 16}));

  display_stiring_off_logo = 1;
  EXPECT_EQ(display_of(86).bytes, (std::vector<uint8_t>{45, 16, 59, 1}));
  filter_cleaning_session_enabled = 1;
  EXPECT_EQ(display_of(87).bytes, (std::vector<uint8_t>{47, 1}));

  // The lock indicator follows the lock keys only with bit 6 of ConfigBitSet.
  ActualPendLockValue = 0;
  (void)display_of(32);
  EXPECT_EQ(ActualPendLockValue, 0);
  diag.ConfigBitSet = 0x40;
  (void)display_of(51);
  EXPECT_EQ(ActualPendLockValue, 1);
  (void)display_of(33);
  EXPECT_EQ(ActualPendLockValue, 0);
  diag.ConfigBitSet = 0;
}

TEST(InternalFunctions, TheFirstFreeRowIsTakenUntilTheTableIsFull) {
  FunctionConfig used{};
  used.FctId = 121;
  used.Param1 = 7;
  for (uint16_t i = 0; i < DIAG_FUNCTION_ROWS; ++i) memcpy(&diag.FctTable[i], &used, sizeof used);
  FunctionConfig free_row{};
  free_row.CondId2 = 0x1234; // a stale word of a free row is cleared
  memcpy(&diag.FctTable[5], &free_row, sizeof free_row);
  EXPECT_EQ(Introduce_internal_fct(1081, 1), 1);
  FunctionConfig r;
  memcpy(&r, &diag.FctTable[5], sizeof r);
  EXPECT_EQ(r.FctId, 1081 | KEY_TYPE_TOGGLE);
  EXPECT_EQ(r.CondId2, 0);
  EXPECT_EQ(Introduce_internal_fct(1082, 0), 0) << "no free row left";
  memset(&diag.FctTable, 0, sizeof diag.FctTable);
}

TEST_F(HardwareHooks, TheConfiguredFunctionsAreCachedAtConfigurationLoad) {
  boot([](_diag& d) { d.MaskAccess_ConditionFunction = 0x0800u | 523u; }); // the wheel-speed input, toggling
  EXPECT_EQ(SpeedIdx, HW_IsFunctionConfigured(523));
  EXPECT_NE(SpeedIdx, 0xFFFFu) << "the checked-in machine has a wheel sensor";
  EXPECT_EQ(FoldingMaskAccessIdx, SpeedIdx) << "an input function opens the folding masks";
  EXPECT_EQ(PumpIdx, HW_IsFunctionConfigured(518));
  EXPECT_EQ(SecurityFunctionIdx, 0xFFFFu);
  uint16_t result{};
  in_task([&] { result = SetChannelIdentifiers(); });
  EXPECT_EQ(result, SecurityFunctionIdx);
  // An output function is no access condition.
  in_task([&] {
    diag.MaskAccess_ConditionFunction = 121;
    (void)SetChannelIdentifiers();
  });
  EXPECT_EQ(FoldingMaskAccessIdx, 0xFFFFu);
}

// With the PTool's joystick layout received, the boom keys it mirrors are
// sent to it as auxiliary input status on its bus; other functions are not.
TEST_F(HardwareHooks, BoomKeysAreMirroredToThePTool) {
  boot();
  test::CanPeer bus0(0);
  in_task([&] {
    PTool_State = 2;
    uint8_t block[CL_MSG_SIZE] = {};
    _Iso_key_message& k = reinterpret_cast<_app_message*>(block)->msg.Iso_key_message;
    k.HydId = 53; // inner fold in: code 85
    k.event = KEY_BEGIN;
    HW_UpdateStateDuringProcessAction(block);
    k.HydId = 121; // not mirrored
    HW_UpdateStateDuringProcessAction(block);
    PTool_State = 0;
    k.HydId = 53; // no layout: nothing
    HW_UpdateStateDuringProcessAction(block);
  });
  sim::run_for(200 * sim::kMilli);
  std::vector<std::vector<uint8_t>> sent;
  for (const test::PeerFrame& f : bus0.received)
    if (f.frame.ext && ((f.frame.id >> 16) & 0xFFu) == 0xE6u && (f.frame.id & 0xFFu) == ISO_Application.SA_Value) {
      EXPECT_EQ((f.frame.id >> 8) & 0xFFu, 0xFFu) << "to all";
      EXPECT_EQ(f.frame.id >> 26, 7u) << "priority 7";
      sent.emplace_back(f.frame.data, f.frame.data + 8);
    }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::vector<uint8_t>{0x21, 85, 0xFF, 0xFF, 0x01, 0x00, 1, 0xFF}));
}

// The slope shown on the working mask from the potentiometer: 0 at the
// left end stop, 50 level (within the band), 100 at the right end stop.
TEST(BoomSlope, ThePotentiometerReadingGivesTheDisplayedSlope) {
  const struct {
    uint16_t left, middle, right, delta, reading, shown;
  } cases[] = {
      {1000, 2500, 4000, 50, 2549, 50},  {1000, 2500, 4000, 50, 2550, 51}, {1000, 2500, 4000, 50, 2450, 48},
      {1000, 2500, 4000, 50, 4200, 100}, {1000, 2500, 4000, 50, 800, 0},  // clamped to the end stops
      {4000, 2500, 1000, 50, 1000, 100}, {4000, 2500, 1000, 50, 4000, 0}, // falling to the right
      {1000, 5000, 4000, 50, 3000, 50},                                   // centre outside: level
  };
  for (const auto& c : cases) {
    diag.endanschlag_links = c.left;
    diag.digits_hang_mitte = c.middle;
    diag.endanschlag_rechts = c.right;
    diag.HANGWINKEL_DELTA = c.delta;
    raw_angle_w = c.reading;
    update_hang_winkel();
    EXPECT_EQ(displayed_boom_angle_w, c.shown) << c.left << "/" << c.middle << "/" << c.right << " at " << c.reading;
  }
}

// A tilting whose inputs never answer releases the tilt keys after 320
// counts of 50 ms (16 s); the timer stays there. (The checked-in machine
// has no tilt functions, so the release is refused, which ends the tilting
// as done.)
TEST_F(HardwareHooks, TheSafetyTimerEndsATiltingWhoseInputsNeverAnswer) {
  boot();
  uint8_t before{}, after{};
  uint16_t timer{};
  in_task([&] {
    tilting_levelling_state = 0x01 | 0x04 | 0x20 | 0x10; // both wings tilting down
    tilting_levelling_safety_timer = 0;
    for (int i = 0; i < 319; ++i) read_tilting_leveling_sensors(1);
    before = tilting_levelling_state;
    read_tilting_leveling_sensors(1); // the 320th count
    after = tilting_levelling_state;
    timer = tilting_levelling_safety_timer;
    tilting_levelling_state = 0;
  });
  EXPECT_EQ(before, 0x01 | 0x04 | 0x20 | 0x10) << "still waiting for the inputs";
  EXPECT_EQ(after, 0x03) << "the keys released: armed and done";
  EXPECT_EQ(timer, 320);
}

} // namespace
