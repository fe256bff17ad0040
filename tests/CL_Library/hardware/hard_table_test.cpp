// Hardware functions and their configuration: before a table is installed
// every query answers "not configured"; with the seeded table the look-ups
// by identifier (number and type, key type and location aside), groups,
// input kinds, names, state bits and the PWM value setter answer as the
// layer defines them, 0xFFFF for every failed look-up.
#include "hard_fixture.h"

#include "cmx_checked_locks.h"

using namespace hard_test;
using namespace seed;

namespace {

// Adds no set-up that installs a table; the tests that need one call install themselves, because
// the first test checks the state before any table is in place.
class HardTable : public HardBoard {};

TEST_F(HardTable, EveryQueryAnswersNotConfiguredBeforeATableIsInstalled) {
  FunctionConfig* t = fresh();
  // Each call lacks one half of the configuration, the row count or the table, so the null
  // HW_pAppFunctions below shows that either gap alone is enough to have the call ignored.
  in_task([t] {
    HW_SetHardwareConfiguration(0, t, HW_STORED_CONFIGURATION, nullptr, nullptr);            // no rows: ignored
    HW_SetHardwareConfiguration(kCount, nullptr, HW_STORED_CONFIGURATION, nullptr, nullptr); // no table: ignored
  });
  EXPECT_EQ(HW_pAppFunctions, nullptr);
  EXPECT_EQ(HW_IsFunctionConfigured(num(F_TOGGLE)), FCT_TABLE_NOT_FOUND);
  EXPECT_EQ(HW_IsOutFunctionConfigured(num(F_TOGGLE)), FCT_TABLE_NOT_FOUND);
  EXPECT_EQ(HW_IsInputFunctionConfigured(I_STATIC, 0), FCT_TABLE_NOT_FOUND);
  EXPECT_EQ(HW_IsFunctionActive(num(F_TOGGLE)), 0u);
  EXPECT_EQ(HW_GetStaticState(I_STATIC), 0u);
  EXPECT_EQ(HW_GetFunctionNameByIndex(0), nullptr);
  EXPECT_EQ(HW_GetHardwareInitializationState(), 0u);
  EXPECT_EQ(HW_SetPWMValue(num(F_PWM), 100, 0), 0u);
  // The count is taken before the key and compared after it, so a dropped action that kept a
  // memory block would show here.
  const int16_t before = blocks_in_use();
  key(F_TOGGLE, KEY_BEGIN);
  EXPECT_EQ(pin(kTogglePin), 0) << "actions are dropped";
  EXPECT_EQ(blocks_in_use(), before);
}

// One identifier with the answers of both look-ups. They differ for an input, which is configured
// but is no output.
struct LookUp {
  const char* what;
  uint16_t id;
  uint16_t configured;     // HW_IsFunctionConfigured
  uint16_t out_configured; // HW_IsOutFunctionConfigured
};

TEST_F(HardTable, LookUpsByIdentifierGiveTheIndexTheGroupOr0xFFFF) {
  install();
  // A group answers with the index of its first member plus FCT_TABLE_GROUP_IDX, so a caller can
  // tell a group from a single row and still get the row by subtracting the offset.
  const uint16_t group = uint16_t(FCT_TABLE_GROUP_IDX + X_SECTION_1);
  // Location bits in the identifier passed in are ignored, so 0x2000 | number finds this ECU's
  // row. Location bits in the table's rows do count, as the next two tests show.
  const LookUp cases[] = {
      {"output", num(F_MOMENTARY), X_MOMENTARY, X_MOMENTARY},
      {"key type bits are not part of the number", F_TOGGLE, X_TOGGLE, X_TOGGLE},
      {"location bits are not part of the number", uint16_t(0x2000 | num(F_SET)), X_SET, X_SET},
      {"timer", T_ONE, X_TIMER, X_TIMER},
      {"input: configured, but no output", I_STATIC, X_STATIC, FCT_TABLE_NOT_FOUND},
      {"group number", G_SECTIONS, group, group},
      {"unknown", 0x0050, FCT_TABLE_NOT_FOUND, FCT_TABLE_NOT_FOUND},
      {"unknown internal", 0x0401, FCT_TABLE_NOT_FOUND, FCT_TABLE_NOT_FOUND},
      {"zero", 0, FCT_TABLE_NOT_FOUND, FCT_TABLE_NOT_FOUND},
  };
  for (const LookUp& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HW_IsFunctionConfigured(c.id), c.configured);
    EXPECT_EQ(HW_IsOutFunctionConfigured(c.id), c.out_configured);
  }
  // The second argument is the index at which the search starts, itself included. A group is
  // walked by passing the last hit plus 1 until FCT_TABLE_NOT_FOUND comes back; passing the hit
  // itself would return the same member again.
  EXPECT_EQ(HW_GetGroupIndex(G_SECTIONS, 0), X_SECTION_1);
  EXPECT_EQ(HW_GetGroupIndex(G_SECTIONS, X_SECTION_1 + 1), X_SECTION_2);
  EXPECT_EQ(HW_GetGroupIndex(G_SECTIONS, X_SECTION_2 + 1), FCT_TABLE_NOT_FOUND);
  EXPECT_EQ(HW_GetGroupIndex(0, 0), FCT_TABLE_NOT_FOUND) << "group 0 is no group";
  EXPECT_EQ(HW_GetInputPortDefinition(I_ANALOG), PORT_TYPE_ANA_UNI_IN | 4);
  EXPECT_EQ(HW_GetInputPortDefinition(num(F_MOMENTARY)), 0u) << "not an input";
}

// Rows are compared by number with the location aside, and the search stops at the first match.
// 0x2050 in row 0 therefore hides 0x0050 in row 1, and 0x2033 as a group ends the search for group
// 0x33. The order of rows in a table thus changes the answers.
TEST_F(HardTable, TheFirstRecordWithANumberDecidesEvenWhenItBelongsToAnotherLocation) {
  static FunctionConfig t[] = {
      {0x2050, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // location 1
      {0x0050, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // the same number on this ECU
      {0x0051, 0, 0, 0, 0, 0x2033, 0, 0, 0, 0}, // group 0x33 of location 1
      {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  install(t, 4);
  EXPECT_EQ(HW_IsFunctionConfigured(0x0050), FCT_TABLE_NOT_FOUND);
  EXPECT_EQ(HW_GetGroupIndex(0x33, 0), FCT_TABLE_NOT_FOUND) << "a group of another location stops the search";
}

// Two searches run one after the other. For 0x0050, row 1 has the number but another location, so
// the groups are searched from the start and row 2 gives FCT_TABLE_GROUP_IDX + 2; the matching
// number in row 3 is not reached. For 0x0055, row 4 fails in the same way, then the group in row 0
// belongs to location 1 and ends the search before row 5.
TEST_F(HardTable, ANumberOfAnotherLocationFallsBackToTheFirstRecordOfItsGroup) {
  static FunctionConfig t[] = {
      {0x0056, 0, 0, 0, 0, 0x2055, 0, 0, 0, 0},                                           // group 0x55 of location 1
      {0x2050, 0, 0, 0, 0, 0, 0, 0, 0, 0},                                                // number 0x50 of location 1
      {0x0052, 0, 0, 0, 0, 0x0050, 0, 0, 0, 0},                                           // group 0x50 of this ECU
      {0x0050, 0, 0, 0, 0, 0, 0, 0, 0, 0},                                                // number 0x50 here: too late
      {0x2055, 0, 0, 0, 0, 0, 0, 0, 0, 0},                                                // number 0x55 of location 1
      {0x0057, 0, 0, 0, 0, 0x0055, 0, 0, 0, 0},                                           // group 0x55 here: too late
      {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},      {0x0058, 0, 0, 0, 0, 0x0058, 0, 0, 0, 0}, // behind the end
  };
  // The count of 8 includes the row behind the 0xFFFF mark, so the last case shows that the mark
  // ends the search before the count does.
  install(t, 8);
  const struct {
    const char* what;
    uint16_t id, configured;
  } cases[] = {
      {"group found behind the number", 0x0050, uint16_t(FCT_TABLE_GROUP_IDX + 2)},
      {"group of another location found first", 0x0055, FCT_TABLE_NOT_FOUND},
      {"our own number", 0x0052, 2},
      {"behind the end", 0x0058, FCT_TABLE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HW_IsFunctionConfigured(c.id), c.configured);
  }
}

TEST_F(HardTable, InputKindsNameTheirChannelImage) {
  install();
  // The high byte is 0xFF for this ECU's own image or the slot of a partner, the low byte the
  // channel counted from 1. 0xFF02 is local channel 2, which is HW_InpChannel[1].
  EXPECT_EQ(HW_IsInputFunctionConfigured(I_STATIC, 0), 0xFF02u);
  EXPECT_EQ(HW_IsInputFunctionConfigured(I_STATIC, PORT_TYPE_FREQ_IN), FCT_TABLE_NOT_FOUND) << "wrong kind";
  EXPECT_EQ(HW_IsInputFunctionConfigured(I_FREQUENCY, PORT_TYPE_FREQ_IN), 0xFF0Au);
  EXPECT_EQ(HW_IsInputFunctionConfigured(I_ANALOG, PORT_TYPE_ANA_UNI_IN), 0xFF04u);
  EXPECT_EQ(HW_IsInputFunctionConfigured(I_ANALOG, PORT_TYPE_ANA_CON_IN), 0xFF04u) << "one analog list";
  EXPECT_EQ(HW_IsInputFunctionConfigured(I_PARTNER, 0), 0x0101u) << "slot 1, channel 1";
  EXPECT_EQ(HW_IsInputFunctionConfigured(0x0270, 0), FCT_TABLE_NOT_FOUND);
  EXPECT_EQ(HW_GetFrequency(num(F_MOMENTARY)), 0.0f) << "not an input: 0";
  EXPECT_EQ(HW_GetCountingPulses(I_STATIC), 0u) << "wrong kind: 0";
  // Injected values win over measured ones.
  HW_InpChannel[1].Data.dValue = 0;
  // The measured value is 0, so a reading of 1 can come only from the injected one. The control
  // flag is set directly, without the tester command and its checks.
  HW_InpChannel[1].InjectData.dValue = 1;
  HW_InpChannel[1].InjectCtrl = HW_INJECTION_ACTIVE;
  EXPECT_EQ(HW_GetStaticState(I_STATIC), 1u);
}

TEST_F(HardTable, StateBitsNamesAndOffsets) {
  install();
  uint8_t byte = 0, mask = 0;
  // Index 9 is 1 * 8 + 1: byte 1, and mask 1 << 1 = 0x02. An index equal to the row count or a
  // null pointer gives 0.
  EXPECT_EQ(HW_GetOffsetAndPosition(&byte, &mask, 9), 1u);
  EXPECT_EQ(byte, 1u);
  EXPECT_EQ(mask, 0x02u);
  EXPECT_EQ(HW_GetOffsetAndPosition(&byte, &mask, kCount), 0u);
  EXPECT_EQ(HW_GetOffsetAndPosition(nullptr, &mask, 1), 0u);
  ASSERT_NE(HW_GetFunctionNameByIndex(X_MOMENTARY), nullptr);
  EXPECT_STREQ(HW_GetFunctionNameByIndex(X_MOMENTARY), "BOOM_UP_MIDDLE");
  EXPECT_STREQ(HW_GetFunctionNameByIndex(X_YIELDING), "LOCK");
  EXPECT_EQ(HW_GetFunctionNameByIndex(X_SUPPLY), nullptr) << "a number without a row";
  EXPECT_EQ(HW_GetFunctionNameByIndex(kCount), nullptr);
  // A released switch-off-delay function: state bit clear, output-state bit still set.
  in_task([] {
    HW_ApplySoftkey(X_OFF_DELAY, KEY_BEGIN, 0);
    HW_ApplySoftkey(X_OFF_DELAY, KEY_RELEASED, 0);
  });
  // The value 2 is the output-state bit alone, and the two queries below still report the function
  // active on that bit. Time passing before these checks could let the switch-off delay run out.
  EXPECT_EQ(HW_GetConfigurableFunctionState(X_OFF_DELAY), 2u);
  EXPECT_EQ(HW_IsConfigurableFunctionActive(X_OFF_DELAY), 1u);
  EXPECT_EQ(HW_IsFunctionActive(num(F_OFF_DELAY)), 1u);
  EXPECT_EQ(HW_IsFunctionActive(G_SECTIONS), 0u) << "a group is never active";
  EXPECT_EQ(HW_IsOutFunctionActive(T_ONE), 0u) << "ids from 512 are no outputs";
  EXPECT_EQ(HW_GetConfigurableFunctionState(kCount), 0u);
}

// The image is checked after refused calls too, so data then holds what the last accepted call
// left.
struct PwmCase {
  const char* what;
  uint16_t id;
  uint8_t port;
  uint16_t value;
  uint8_t result;
  uint16_t data; // image of output 39 afterwards
};

TEST_F(HardTable, PwmValueIsTheThirdArgumentBoundedAndKeepsTheOnBit) {
  FunctionConfig* t = fresh();
  // Must be set before install. Output 40 is HW_OutChannel[39] and takes its values in 1/255,
  // unlike output 39.
  t[X_ON_DELAY].PortDef1 = PORT_TYPE_PWM_OUT | PORT_PWM_IN_255 | 40; // output 40 in 1/255
  install(t);
  // Presets the on bit, bit 15, so that each row can show that the setter replaces only the 15
  // bits below it.
  HW_OutChannel[38].Data = 0x8000;
  // The rows share one image and depend on their order: 600, then 700, then 1500 cut to 1000,
  // which the refused rows must leave unchanged. Port 0 picks the first PWM port of the function.
  const PwmCase cases[] = {
      {"first PWM port", num(F_PWM), 0, 600, 1, 0x8000 | 600},
      {"port 1 named", num(F_PWM), 1, 700, 1, 0x8000 | 700},
      {"above 1000", num(F_PWM), 0, 1500, 1, 0x8000 | 1000},
      {"port 2 is not PWM", num(F_PWM), 2, 100, 0, 0x8000 | 1000},
      {"port above 3", num(F_PWM), 4, 100, 0, 0x8000 | 1000},
      {"a static output", num(F_MOMENTARY), 0, 100, 0, 0x8000 | 1000},
      {"a current port is no PWM port", num(F_CURRENT), 0, 100, 0, 0x8000 | 1000},
      {"unknown", 0x0050, 0, 100, 0, 0x8000 | 1000},
      {"id from 512", T_ONE, 0, 100, 0, 0x8000 | 1000},
  };
  for (const PwmCase& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t r = 0;
    in_task([&] { r = HW_SetPWMValue(c.id, c.value, c.port); });
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(HW_OutChannel[38].Data, c.data);
  }
  in_task([] { EXPECT_EQ(HW_SetPWMValue(num(F_ON_DELAY), 255, 0), 1u); });
  // The image holds per mille for this output as well: 255 * 1000 / 255 = 1000. The mask leaves
  // out the on bit, which is not under test here.
  EXPECT_EQ(HW_OutChannel[39].Data & 0x7FFFu, 1000u) << "255 of 255 is 1000 per mille";
  EXPECT_EQ(HW_SetPWMValueByIndex(kCount, 1, 0), 0u);
  EXPECT_EQ(HW_SetPWMValueByIndex(X_STATIC, 1, 0), 0u) << "not an output";
}

// The holder task is still waiting when the body that created it has returned, so its slot and
// stack need static storage. The task is given the address just past the array, the top of a
// descending stack.
uint8_t g_holder_slot;
uint8_t g_holder_stack[4096];

TEST_F(HardTable, PwmValueIsRefusedWhileAnotherTaskHoldsTheOutputImages) {
  install();
  in_task([] {
    K_Task_Create_Stack(
        90, &g_holder_slot,
        [] {
          (void)get_wait_resource(HW_OUTPUT_LOCK, 0, K_WAIT);
          // Keeps the lock across a wait, so that the creating task runs on and meets it held.
          K_Task_Wait(100);
          K_Resource_Release(HW_OUTPUT_LOCK);
          K_Task_End();
        },
        g_holder_stack + sizeof g_holder_stack);
    K_Task_Start(g_holder_slot);
    // Relies on the holder having run and taken the lock during K_Task_Start; at a priority that
    // does not preempt the caller the lock would still be free. The holder lets go by itself
    // later, so a setter that waited without limit would return 1 instead.
    EXPECT_EQ(HW_SetPWMValue(num(F_PWM), 300, 0), 0u) << "the caller may repeat";
  });
  // Outlasts the holder's wait, so the lock is free for the next call.
  run_ms(150);
  in_task([] {
    EXPECT_EQ(HW_SetPWMValue(num(F_PWM), 300, 0), 1u);
    // The setter takes the same lock inside this guard, so a hold by the calling task must nest
    // and not count as a refusal.
    ResourceGuard held(HW_OUTPUT_LOCK);
    EXPECT_EQ(HW_SetPWMValue(num(F_PWM), 400, 0), 1u) << "a caller holding the lock itself may call it";
  });
  EXPECT_EQ(HW_OutChannel[38].Data & 0x7FFFu, 400u);
}

} // namespace
