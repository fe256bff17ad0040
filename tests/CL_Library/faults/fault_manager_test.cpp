// Fault manager: set/reset/step rules and their result flags, groups and
// sub-groups, linked alarms, the transition queue (with recovery after an
// overflow) and reports from interrupt level, run in a kernel task on a
// powered board; plus the shape of the system's fault table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "CL_Alarm.h"
#include "CL_Fault.h"
#include "CL_Section.h"
#include "CL_Service.h"
#include "cmx_kernel.h"
#include "mcu/core_model.h"
#include "stm32f427.h"
#include "support/fault_transitions.h"
#include "support/task_runner.h"

// Source for the copy the interrupt test makes, so that it replaces one entry and keeps every
// other handler.
extern "C" const cortex_vector_table __Vectors;

namespace {

// Runs each test body inside a kernel task on a fresh board. Expectations inside the task still
// count, but a failed ASSERT there leaves just the lambda, not the test function around it.
class FaultManager : public ::testing::Test {
protected:
  // State 5 lets alarm requests through at once; below it they are held back in Fault_AlarmQueue,
  // as the state 4 and state 0 tests further down rely on. The manager is initialised in the task
  // so that the statuses, counts and queue of an earlier test do not leak in.
  void SetUp() override {
    runner_ = std::make_unique<test::TaskRunner>();
    run([] {
      Fault_InitFaultManager();
      ISO_Application.Global_State = 5;
    });
  }
  void run(std::function<void()> fn) { runner_->in_task(std::move(fn)); }

  // Takes the queued transitions in order as pairs of fault and new state, 1 for set and 0 for
  // reset. Taking them empties the queue, so a second call sees just what was recorded since.
  static std::vector<std::pair<const Fault_Instance*, uint8_t>> drain() { return test::fault_transitions(); }

  std::unique_ptr<test::TaskRunner> runner_;
};

// ---------------------------------------------------------------- set / reset

TEST_F(FaultManager, FirstSetChangesStatusGroupAndQueuesOnce) {
  run([] {
    const Fault_Instance* f = &Fault__VT_CommOff;
    // 0x35 is 0x01 set + 0x04 changed + 0x10 group set + 0x20 group changed. The same bits are
    // added up in the other hexadecimal results below.
    EXPECT_EQ(Fault_SetFault(f, 0x11, 0x22), 0x0035u); // set, changed, group changed, group set
    EXPECT_EQ(f->pValue->Status, SETFAULT);
    EXPECT_EQ(f->pValue->Occurence, 1);
    EXPECT_EQ(FGroup__VT_Communication.pValue->FaultCount, 1);
    // The group takes over the priority of its set fault, here 1. A smaller number is more
    // important, and 255 stands for a group with nothing set.
    EXPECT_EQ(FGroup__VT_Communication.pValue->CurrentPriority, 1);

    // Again: only the level is written; words, count and queue stay.
    EXPECT_EQ(Fault_SetFault(f, 0x33, 0x44), 0x0011u);
    EXPECT_EQ(f->pValue->Env1, 0x11u);
    EXPECT_EQ(f->pValue->Env2, 0x22u);
    EXPECT_EQ(f->pValue->Occurence, 1);

    auto q = drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].first, f);
    EXPECT_EQ(q[0].second, 1);
  });
}

// A group changes state with its first set and its last reset. The second set therefore gives 0x15
// without the 0x20 bit, the first reset gives 0x14 because one fault remains, and the last reset
// gives 0x24: changed plus group changed, with the group-set bit gone.
TEST_F(FaultManager, SecondFaultOfGroupDoesNotChangeGroup) {
  run([] {
    Fault_SetFault(&Fault__VT_CommOff, 0, 0);
    EXPECT_EQ(Fault_SetFault(&Fault__OP_ItemError, 0, 0), 0x0015u);
    EXPECT_EQ(Fault_ResetFault(&Fault__VT_CommOff), 0x0014u); // changed, group still set
    EXPECT_EQ(Fault_ResetFault(&Fault__OP_ItemError), 0x0024u);
    EXPECT_EQ(FGroup__VT_Communication.pValue->Status, 0);
    EXPECT_EQ(FGroup__VT_Communication.pValue->CurrentPriority, 255);
    // Both sets and both resets are queued, whether or not the group changed with them.
    EXPECT_EQ(drain().size(), 4u);
  });
}

// A fault starts as INITFAULT, which is neither set nor reset. Its first reset moves it to
// RESETFAULT and reports a change, but no set came before it, so there is no transition to pass
// on.
TEST_F(FaultManager, FirstResetOfNeverSetFaultQueuesNothing) {
  run([] {
    EXPECT_EQ(Fault__VT_CommOff.pValue->Status, INITFAULT);
    EXPECT_EQ(Fault_ResetFault(&Fault__VT_CommOff), CHANGESTATUSFLAG);
    EXPECT_EQ(Fault__VT_CommOff.pValue->Status, RESETFAULT);
    EXPECT_EQ(Fault_ResetFault(&Fault__VT_CommOff), 0u); // nothing changes now
    EXPECT_TRUE(drain().empty());
  });
}

TEST_F(FaultManager, RestoredFaultResetIsQueued) {
  run([] {
    // The status is written by hand, with no set through the manager, so the group never counted
    // this fault. Its reset has to be queued, unlike that of a fault still in INITFAULT, and must
    // not take FaultCount below 0.
    Fault__VT_CommOff.pValue->Status = SETFAULT | RESTOREFLAG;
    EXPECT_EQ(Fault_ResetFault(&Fault__VT_CommOff), CHANGESTATUSFLAG);
    auto q = drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].second, 0);
    EXPECT_EQ(FGroup__VT_Communication.pValue->FaultCount, 0); // was never counted
  });
}

// ResetAllowed compares with the occurrence count: 0 refuses the reset after the first occurrence,
// a positive number allows it up to that many occurrences, and -1 sets no limit.
TEST_F(FaultManager, ResetAllowedLimitsResetsByOccurrences) {
  run([] {
    // NO_RESET: stays set after one occurrence.
    Fault_SetFault(&Fault__CMX_MsgNotReleased, 1, 2);
    EXPECT_EQ(Fault_ResetFault(&Fault__CMX_MsgNotReleased), 0x0011u);
    EXPECT_EQ(Fault__CMX_MsgNotReleased.pValue->Status, SETFAULT);

    // PowerSupplyError: ten occurrences may be reset, the eleventh stays.
    const Fault_Instance* f = &Fault__PowerSupplyError;
    // In the tenth round Occurence equals the limit of 10 and the reset still passes. The next set
    // makes it 11, above the limit, and from there the fault stays set.
    for (int i = 1; i <= 10; ++i) {
      Fault_SetFault(f, 0, 0);
      EXPECT_EQ(Fault_ResetFault(f) & SETFAULT, 0u) << "occurrence " << i;
    }
    Fault_SetFault(f, 0, 0);
    EXPECT_EQ(f->pValue->Occurence, 11);
    // The mask leaves out the group bits. What remains says still set and not changed, which is
    // how a refused reset looks to the caller.
    EXPECT_EQ(Fault_ResetFault(f) & (SETFAULT | CHANGESTATUSFLAG), SETFAULT);
  });
}

TEST_F(FaultManager, OccurrenceSaturatesAt255) {
  run([] {
    // 300 rounds go beyond what a byte can hold: a count that wrapped would end at 300 - 256 = 44
    // instead of 255.
    for (int i = 0; i < 300; ++i) {
      Fault_SetFault(&Fault__VT_CommOff, 0, 0);
      Fault_ResetFault(&Fault__VT_CommOff);
      // Takes the set and the reset of this round, so the queue never fills. The outputs may be
      // null when the caller just wants to drop a transition.
      Fault_GetNextTransition(nullptr, nullptr);
      Fault_GetNextTransition(nullptr, nullptr);
    }
    EXPECT_EQ(Fault__VT_CommOff.pValue->Occurence, 255);
  });
}

// Every entry point has to check the instance and both of its pointers before it uses them, and
// answer FAULTDOESNOTEXIST without queueing anything.
TEST_F(FaultManager, NullInstancesAreRefused) {
  run([] {
    Fault_Value v{};
    const Fault_Instance no_params = {nullptr, &v};
    const Fault_Instance no_value = {Fault__VT_CommOff.pParameters, nullptr};
    // The cast gives all three list elements the same pointer type; a bare nullptr would keep the
    // compiler from deducing the list.
    for (const Fault_Instance* f : {static_cast<const Fault_Instance*>(nullptr), &no_params, &no_value}) {
      EXPECT_EQ(Fault_SetFault(f, 1, 2), FAULTDOESNOTEXIST);
      EXPECT_EQ(Fault_ResetFault(f), FAULTDOESNOTEXIST);
      EXPECT_EQ(Fault_StepUp(f, 1, 2), FAULTDOESNOTEXIST);
      EXPECT_EQ(Fault_StepDown(f), FAULTDOESNOTEXIST);
    }
    // Groups may be null too. These calls return nothing, so the proof is that they come back and
    // the queue stays empty.
    Fault_EnableGroup(nullptr);
    Fault_DisableGroup(nullptr);
    EXPECT_TRUE(drain().empty());
  });
}

// ---------------------------------------------------------------- groups

struct SonCase {
  const Fault_Instance* fault;
  // True when the fault's group hangs below the power-fail group, so that a set power failure
  // refuses it.
  bool suppressed;
};

// A set fault in a father group blocks its son groups: sets and resets in a son are refused while
// the son's FatherCount is above 0. The 12 V L outputs are no son of the power-fail group and keep
// working.
TEST_F(FaultManager, SetPowerFailSuppressesItsSonsOnly) {
  const SonCase cases[] = {
      {&Fault__Supply_12VE1OutOfRange, true},
      {&Fault__Supply_5VE1OutOfRange, true},
      {&Fault__CMX_MemoryBuffFull, true},
      {&Fault__Supply_12VL1OutOfRange, false},
  };
  run([&] {
    // A son set before the father stays set and cannot be reset meanwhile.
    Fault_SetFault(&Fault__CMX_MemoryBuffNotFound, 0, 0);
    EXPECT_EQ(Fault_SetFault(&Fault__Supply_PowerFail, 0, 0) & SETFAULT, SETFAULT);
    // 0x51 is 0x40 father set + 0x10 group set + 0x01 still set. The missing 0x04 shows that the
    // reset changed nothing.
    EXPECT_EQ(Fault_ResetFault(&Fault__CMX_MemoryBuffNotFound), 0x0051u);
    for (const auto& c : cases) {
      const uint16_t r = Fault_SetFault(c.fault, 0, 0);
      if (c.suppressed) {
        // The group-set bit is masked out because it differs between the cases: the CMX group
        // already holds the fault set before the father, while the two supply groups hold none.
        EXPECT_EQ(r & ~GROUPSETFAULT, GROUPFATHERSET | INITFAULT) << c.fault->pParameters->Name;
        EXPECT_EQ(c.fault->pValue->Status, INITFAULT);
      } else {
        EXPECT_EQ(r & (SETFAULT | GROUPFATHERSET), SETFAULT) << c.fault->pParameters->Name;
      }
    }
    // The father's reset frees the sons again.
    Fault_ResetFault(&Fault__Supply_PowerFail);
    EXPECT_EQ(FGroup__CMX.pValue->FatherCount, 0);
    EXPECT_EQ(Fault_SetFault(&Fault__Supply_12VE1OutOfRange, 0, 0) & SETFAULT, SETFAULT);
    // The very reset that was refused with 0x51 now goes through, because the father count is back
    // at 0.
    EXPECT_EQ(Fault_ResetFault(&Fault__CMX_MemoryBuffNotFound) & CHANGESTATUSFLAG, CHANGESTATUSFLAG);
  });
}

// Same rule for the other father in the table: the mailbox group has CL_Msg as its one son, so a
// missing mailbox slot keeps the message faults from being set after it.
TEST_F(FaultManager, MailboxGroupSuppressesMessageFaults) {
  run([] {
    Fault_SetFault(&Fault__CMX_NoFreeMailboxSlot, 0, 0);
    EXPECT_EQ(Fault_SetFault(&Fault__Msg_AppToBridgeError, 0, 0) & GROUPFATHERSET, GROUPFATHERSET);
    EXPECT_EQ(Fault__Msg_AppToBridgeError.pValue->Status, INITFAULT);
  });
}

// Disabling works through the priority: CurrentPriority becomes 0, and a fault of priority 1 does
// not get past it. Resets do not look at the priority and still pass.
TEST_F(FaultManager, DisabledGroupRefusesSetsButAcceptsResets) {
  run([] {
    const Fault_Instance* f = &Fault__Supply_12VL2OutOfRange;
    Fault_SetFault(&Fault__Supply_12VL1OutOfRange, 0, 0);
    Fault_DisableGroup(&FGroup__Supply_12VLOut);
    // GROUPSETFAULT is part of the answer because the 12VL1 fault, set before the group was
    // disabled, is still set.
    EXPECT_EQ(Fault_SetFault(f, 0, 0), INITFAULT | GROUPDISABLEFLAG | GROUPSETFAULT);
    EXPECT_EQ(f->pValue->Status, INITFAULT);
    // Its own faults can be reset while disabled; the group stays disabled.
    EXPECT_EQ(Fault_ResetFault(&Fault__Supply_12VL1OutOfRange), 0x00A4u);
    // The last reset would normally put the priority back to 255. In a disabled group it has to
    // stay 0, or the reset would enable the group by accident.
    EXPECT_EQ(FGroup__Supply_12VLOut.pValue->CurrentPriority, 0);
    Fault_EnableGroup(&FGroup__Supply_12VLOut);
    EXPECT_EQ(FGroup__Supply_12VLOut.pValue->CurrentPriority, 255);
    EXPECT_EQ(Fault_SetFault(f, 0, 0) & SETFAULT, SETFAULT);
  });
}

// Enabling works the priority out again from the faults still set. Going straight to 255 would let
// less important faults in beside a set fault of priority 1.
TEST_F(FaultManager, EnableKeepsPriorityOfFaultsStillSet) {
  run([] {
    Fault_SetFault(&Fault__VT_CommOff, 0, 0);
    Fault_DisableGroup(&FGroup__VT_Communication);
    Fault_EnableGroup(&FGroup__VT_Communication);
    EXPECT_EQ(FGroup__VT_Communication.pValue->CurrentPriority, 1);
    EXPECT_EQ(FGroup__VT_Communication.pValue->Status, 1);
  });
}

// A son counts its disabled fathers in DisableCount and refuses sets while that is above 0.
TEST_F(FaultManager, DisablingFatherDisablesSonsUntilEnabled) {
  run([] {
    Fault_DisableGroup(&FGroup__Supply_PowerFail);
    EXPECT_EQ(FGroup__CMX.pValue->DisableCount, 1);
    EXPECT_EQ(Fault_SetFault(&Fault__CMX_MemoryBuffFull, 0, 0), INITFAULT | GROUPDISABLEFLAG);
    // If this call counted again, the son would stand at 2 and the single enable below would leave
    // it disabled at 1.
    Fault_DisableGroup(&FGroup__Supply_PowerFail); // a second disable counts nothing
    Fault_EnableGroup(&FGroup__Supply_PowerFail);
    EXPECT_EQ(FGroup__CMX.pValue->DisableCount, 0);
    EXPECT_EQ(Fault_SetFault(&Fault__CMX_MemoryBuffFull, 0, 0) & SETFAULT, SETFAULT);
  });
}

// A small group of its own for priorities and alarms.
Fault_Alarm g_or_alarm = {7, 0, ALARM_METHOD_OR, 0};
// The trailing 2 is the number of associated faults that must be set before alarm 8 is requested.
Fault_Alarm g_and_alarm = {8, 0, ALARM_METHOD_AND, 2};
// With this method the manager keeps the fault count but leaves the request to the application's
// hook.
Fault_Alarm g_app_alarm = {9, 0, ALARM_METHOD_APPLICATION, 0};
// Declared ahead because the references form a circle: the parameters point to the group, and the
// group's link leads back to the faults. It needs extern, since a const object cannot be defined
// here without its value.
extern const Fault_Group_Instance kTestGroup;
// All four faults set at level 1, reset at level 0 and may be reset without limit (-1). They
// differ in priority, the number before the name, and in the alarm they drive: Hi has priority 1
// and the others 2, while Hi and Lo share alarm 7.
const Fault_Parameters kHiParams = {0xF001, 0, -1, 0xAC, 0, 1, 1, 1, &kTestGroup, &g_or_alarm, 1, "Hi"};
const Fault_Parameters kLoParams = {0xF002, 0, -1, 0xAC, 0, 1, 1, 1, &kTestGroup, &g_or_alarm, 2, "Lo"};
const Fault_Parameters kAndParams = {0xF003, 0, -1, 0xAC, 0, 1, 1, 1, &kTestGroup, &g_and_alarm, 2, "And"};
const Fault_Parameters kAppParams = {0xF004, 0, -1, 0xAC, 0, 1, 1, 1, &kTestGroup, &g_app_alarm, 2, "App"};
Fault_Value g_hi, g_lo, g_and, g_app;
const Fault_Instance kHi = {&kHiParams, &g_hi}, kLo = {&kLoParams, &g_lo}, kAnd = {&kAndParams, &g_and},
                     kApp = {&kAppParams, &g_app};
const Fault_Instance* const kTestElts[] = {&kHi, &kLo, &kAnd, &kApp};
// The count has to match the array, and the array has to hold exactly the faults whose parameters
// name kTestGroup.
const Fault_Link kTestLinks = {4, kTestElts};
const Fault_Group_Parameters kTestGParams = {nullptr, &kTestLinks};
Fault_Group_Value g_test_group;
const Fault_Group_Instance kTestGroup = {&kTestGParams, &g_test_group};

// Adds the private group to the fixture, with one alarm for each method, so that priorities and
// alarm counts can be tested apart from the system's table.
class FaultGroupOwn : public FaultManager {
protected:
  void SetUp() override {
    FaultManager::SetUp();
    for (Fault_Value* v : {&g_hi, &g_lo, &g_and, &g_app}) *v = Fault_Value{INITFAULT, 0, 0, 0, 0};
    // These objects outlive a single test, so every start puts them back: no fault set, and
    // priority 255, which lets any fault in.
    g_test_group = Fault_Group_Value{0, 255, 0, 0, 0};
    g_or_alarm.FaultCount = g_and_alarm.FaultCount = g_app_alarm.FaultCount = 0;
    run([] { // nine local alarms: the linked ones are 7, 8 and 9
      ALARM_InitializeResources();
      for (int i = 0; i < 9; ++i) ALARM_DefineLocalAlarm(0, 0, 1);
    });
  }
  static int requested(uint8_t alarm) { return ALARM_GetAlarmRequestState(alarm); }
};

// A set passes when its priority number is not above the group's current one. From 255, Lo (2)
// passes and leaves 2, Hi (1) passes and leaves 1, and And (2) is refused. Lo remains set all
// along, so resetting Hi gives 2 and not 255.
TEST_F(FaultGroupOwn, MoreImportantFaultBlocksLessImportantOnes) {
  run([] {
    EXPECT_EQ(Fault_SetFault(&kLo, 0, 0) & SETFAULT, SETFAULT);
    EXPECT_EQ(Fault_SetFault(&kHi, 0, 0) & SETFAULT, SETFAULT); // 1 <= 2
    EXPECT_EQ(g_test_group.CurrentPriority, 1);
    EXPECT_EQ(Fault_SetFault(&kAnd, 0, 0), INITFAULT | GROUPSETFAULT); // 2 > 1: refused
    // Resetting the important one brings the priority back to the set faults'.
    Fault_ResetFault(&kHi);
    EXPECT_EQ(g_test_group.CurrentPriority, 2);
    EXPECT_EQ(Fault_SetFault(&kAnd, 0, 0) & SETFAULT, SETFAULT);
  });
}

// Alarm 7 counts its set faults: 1 after Lo, 2 after Hi, 1 after Lo's reset and 0 after Hi's. It
// is requested when the count leaves 0 and withdrawn when it returns there.
TEST_F(FaultGroupOwn, OrAlarmFollowsFirstSetAndLastReset) {
  run([] {
    Fault_SetFault(&kLo, 0, 0);
    EXPECT_EQ(requested(7), 1);
    Fault_SetFault(&kHi, 0, 0);
    Fault_ResetFault(&kLo);
    EXPECT_EQ(requested(7), 1) << "one linked fault is still set";
    Fault_ResetFault(&kHi);
    EXPECT_EQ(requested(7), 0);
  });
}

TEST_F(FaultGroupOwn, AndAlarmWaitsForAllAssociatedFaults) {
  run([] {
    Fault_SetFault(&kAnd, 0, 0);
    EXPECT_EQ(requested(8), 0) << "one of two";
    Fault_ResetFault(&kAnd);
    // The count is written directly in place of a second fault. The next set makes it 2 of 2 and
    // raises the alarm; the reset takes it back to 1, which is enough to withdraw it.
    g_and_alarm.FaultCount = 1; // the other associated fault is already set
    Fault_SetFault(&kAnd, 0, 0);
    EXPECT_EQ(requested(8), 1);
    Fault_ResetFault(&kAnd);
    EXPECT_EQ(requested(8), 0);
  });
}

// The count must follow the fault here too, although the manager does not decide on the request
// itself.
TEST_F(FaultGroupOwn, ApplicationAlarmIsLeftToTheSprayerHook) {
  run([] {
    Fault_SetFault(&kApp, 0, 0);
    EXPECT_EQ(g_app_alarm.FaultCount, 1);
    EXPECT_EQ(requested(9), 1) << "the sprayer's hook requests it";
    Fault_ResetFault(&kApp);
    EXPECT_EQ(g_app_alarm.FaultCount, 0);
    EXPECT_EQ(requested(9), 0);
  });
}

// The last linked fault's reset finds the alarm service's request queue
// full (requests taken with interrupts off, not yet applied): the
// withdrawal is not taken and is asked again by the fault task's next drain
// of the held-back alarms, as a refused raise is asked again.
TEST_F(FaultGroupOwn, AWithdrawalTheAlarmServiceRefusedIsAskedAgain) {
  run([] {
    ISO_Application.Global_State = 5;
    Fault_SetFault(&kApp, 0, 0);
    ASSERT_EQ(requested(9), 1);
    {
      // Filling the queue and resetting the fault must both happen inside this scope. Once it
      // closes, the queued requests can be applied and there would be room for the withdrawal.
      IrqTaskSection full; // nothing is applied with interrupts off
      int taken = 0;
      while (taken < 40 && ALARM_SetAlarmRequestState(1, uint8_t(taken % 2 == 0)) == 1u) ++taken;
      EXPECT_GE(taken, 31) << "requests taken before the queue was full";
      Fault_ResetFault(&kApp);
    }
    // The count drops at once even though the withdrawal was refused. That is what lets the later
    // drain decide correctly.
    EXPECT_EQ(g_app_alarm.FaultCount, 0);
    ALARM_ProcessRequests(); // the queue applied: the withdrawal was not in it
    EXPECT_EQ(requested(9), 1);
    Fault_DrainAlarmQueue(); // the fault task's cycle
    EXPECT_EQ(requested(9), 0) << "the withdrawal asked again";
    EXPECT_EQ(Fault_AlarmQueue.read, Fault_AlarmQueue.write) << "nothing left to ask";
  });
}

// While the state is below 5, decisions wait in Fault_AlarmQueue. The count goes 1, 2, 1, and just
// the step from 0 to 1 is a decision for an OR alarm, so one entry is queued.
TEST_F(FaultGroupOwn, AlarmsWaitForTheTerminalAndAreDecidedFromCounts) {
  run([] {
    ISO_Application.Global_State = 4;
    Fault_SetFault(&kLo, 0, 0); // OR requested -> queued
    Fault_SetFault(&kHi, 0, 0); // count 2, no request
    Fault_ResetFault(&kHi);     // count 1, no withdrawal
    EXPECT_EQ(requested(7), 0);
    EXPECT_EQ(Fault_AlarmQueue.write, 1);
    ISO_Application.Global_State = 5;
    Fault_DrainAlarmQueue();
    EXPECT_EQ(requested(7), 1);
    EXPECT_EQ(Fault_AlarmQueue.read, Fault_AlarmQueue.write);
  });
}

TEST_F(FaultGroupOwn, FullAlarmQueueIsDrainedToo) {
  run([] {
    ISO_Application.Global_State = 0;
    for (int i = 0; i < 12; ++i) { // 24 alarm requests, 20 are kept
      Fault_SetFault(&kLo, 0, 0);
      Fault_ResetFault(&kLo);
    }
    EXPECT_EQ(Fault_AlarmQueue.isFull, 1);
    // No room is left for this request, so its entry is lost. The drain still raises the alarm,
    // because it looks at the fault count, now 1, and not at what the entries said.
    Fault_SetFault(&kLo, 0, 0); // the last decision held back: requested
    ISO_Application.Global_State = 5;
    Fault_DrainAlarmQueue();
    EXPECT_EQ(Fault_AlarmQueue.isFull, 0) << "the full flag is cleared once the queue drained";
    EXPECT_EQ(Fault_AlarmQueue.read, Fault_AlarmQueue.write);
    EXPECT_EQ(requested(7), 1) << "decided from the count at drain time";
    ISO_Application.Global_State = 4;
    Fault_ResetFault(&kLo);
    // The queue is a ring: the write index is one ahead of the read index, modulo the size, even
    // if the drain left both at the end of the buffer.
    EXPECT_EQ(Fault_AlarmQueue.write, (Fault_AlarmQueue.read + 1) % FAULT_ALARM_BUFFER_SIZE) << "queued again";
  });
}

// ---------------------------------------------------------------- stepping

TEST_F(FaultManager, SupplyFaultSetsOnTenthStepAndResetsAtLevelZero) {
  run([] {
    const Fault_Instance* f = &Fault__Supply_12VL3OutOfRange;
    // The set level is 10 and each call adds 1, so nine calls reach 9 and the fault is not yet
    // set.
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(Fault_StepUp(f, 5, 6), INITFAULT | STEPFLAG) << i;
    // 0x3D is the 0x35 of a first set plus 0x08 for the step.
    EXPECT_EQ(Fault_StepUp(f, 5, 6), 0x003Du); // set, changed, step, group changed/set
    EXPECT_EQ(f->pValue->Env1, 5u);
    EXPECT_EQ(Fault_StepUp(f, 7, 8), SETFAULT | GROUPSETFAULT); // at the level: no step
    // The level falls from 10 to 1 with the fault still set. It resets only at level 0, so a value
    // swinging around the limit does not toggle it.
    for (int i = 1; i <= 9; ++i) {
      EXPECT_EQ(Fault_StepDown(f), SETFAULT | STEPFLAG | GROUPSETFAULT) << i;
      EXPECT_EQ(f->pValue->FaultLevel, 10 - i);
    }
    EXPECT_EQ(Fault_StepDown(f), CHANGESTATUSFLAG | STEPFLAG | GROUPCHANGESTATUSFLAG);
    EXPECT_EQ(Fault_StepDown(f), 0u); // at the reset level: nothing moves
  });
}

// The father is checked before the level moves. Steps made during a power failure are not saved
// up, so the fault does not appear as soon as the father is reset.
TEST_F(FaultManager, StepUpUnderSetFatherIsRefused) {
  run([] {
    Fault_SetFault(&Fault__Supply_PowerFail, 0, 0);
    EXPECT_EQ(Fault_StepUp(&Fault__Supply_12VE1OutOfRange, 0, 0), INITFAULT | GROUPFATHERSET);
    EXPECT_EQ(Fault__Supply_12VE1OutOfRange.pValue->FaultLevel, 0);
    EXPECT_EQ(Fault_StepDown(&Fault__Supply_12VE1OutOfRange), INITFAULT | GROUPFATHERSET);
  });
}

TEST_F(FaultManager, StepDownOfNoResetFaultIsRefusedAfterOccurrence) {
  run([] {
    const Fault_Instance* f = &Fault__CMX_NoFreeMailboxSlot; // reset level 1, NO_RESET
    Fault_StepUp(f, 0, 0);
    EXPECT_EQ(f->pValue->Status, SETFAULT);
    // One occurrence already forbids the reset, so the step down is refused as a whole and the
    // level stays at 1 as well.
    EXPECT_EQ(Fault_StepDown(f), SETFAULT | GROUPSETFAULT);
    EXPECT_EQ(f->pValue->FaultLevel, 1);
  });
}

TEST_F(FaultManager, StepUpInDisabledGroupCountsButDoesNotSet) {
  run([] {
    Fault_DisableGroup(&FGroup__Supply_12VLOut);
    // Disabled means a current priority of 0, so the step is refused before it reaches the level,
    // and repeated steps bring the fault no nearer to being set.
    EXPECT_EQ(Fault_StepUp(&Fault__Supply_12VL1OutOfRange, 0, 0), INITFAULT | GROUPDISABLEFLAG);
    EXPECT_EQ(Fault__Supply_12VL1OutOfRange.pValue->FaultLevel, 0); // priority 1 > 0
  });
}

// ---------------------------------------------------------------- queue

TEST_F(FaultManager, QueueFillsAt32AndRecordsAgainOnceDrained) {
  run([] {
    // 16 rounds of one set and one reset make 32 transitions, exactly what the queue holds.
    for (int i = 0; i < 16; ++i) {
      Fault_SetFault(&Fault__VT_CommOff, uint32_t(i), 0);
      Fault_ResetFault(&Fault__VT_CommOff);
    }
    EXPECT_EQ(Fault_Queue.isFull, 1);
    Fault_SetFault(&Fault__OP_ItemError, 0, 0); // dropped: the state still changes
    EXPECT_EQ(Fault__OP_ItemError.pValue->Status, SETFAULT);

    const Fault_Instance* f;
    uint8_t st;
    ASSERT_TRUE(Fault_GetNextTransition(&f, &st));
    // isFull has three values: 0 takes records, 1 is full, 2 is full and being drained. In state 2
    // new transitions are still refused although a place is free.
    EXPECT_EQ(Fault_Queue.isFull, 2);
    // The fault does become reset; just its record is dropped. The set after the drain is
    // therefore a real change and gets queued.
    Fault_ResetFault(&Fault__OP_ItemError); // still refused until drained
    int n = 1;
    while (Fault_GetNextTransition(&f, &st)) {
      EXPECT_EQ(f, &Fault__VT_CommOff);
      // Sets sit at even positions and resets at odd ones. Position 0 was taken above, so n = 1 is
      // a reset and n = 2 a set.
      EXPECT_EQ(st, n % 2 == 0 ? 1 : 0);
      ++n;
    }
    EXPECT_EQ(n, 32);
    EXPECT_EQ(Fault_Queue.isFull, 0);

    Fault_SetFault(&Fault__OP_ItemError, 0, 0);
    auto q = drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].first, &Fault__OP_ItemError);
  });
}

// ---------------------------------------------------------------- context

TEST_F(FaultManager, KeepsInterruptsOffInsideAnInterruptDisabledSection) {
  run([] {
    __disable_irq();
    Fault_SetFault(&Fault__VT_CommOff, 0, 0);
    // The manager has to restore the interrupt mask it found. Enabling interrupts unconditionally
    // on the way out would break open the caller's own protected section.
    EXPECT_EQ(__get_PRIMASK(), 1u);
    __enable_irq();
    Fault_ResetFault(&Fault__VT_CommOff);
    EXPECT_EQ(__get_PRIMASK(), 0u);
  });
}

constexpr int kTestIrq = 40;
// Written by the handler and checked by the test once the board has run.
uint16_t g_irq_result;
uint8_t g_irq_int_count;

// The entry and exit calls must enclose everything that uses the kernel: they raise and lower
// int_count, which is how the kernel knows that it runs at interrupt level. The count is saved in
// between, where it has to be 1.
void fault_irq_handler() {
  K_OS_Intrp_Entry();
  g_irq_int_count = int_count;
  g_irq_result = Fault_SetFault(&Fault__Temperature, 0xAB, 0xCD);
  K_OS_Intrp_Exit();
}

// Builds its own runner instead of using the fixture, since the changed vector table must be known
// when the board is created. The table is static so that it stays valid for as long as the board
// may fetch from it.
TEST(FaultManagerInterrupt, SetFromInterruptHandler) {
  static cortex_vector_table vt;
  std::memcpy(&vt, &__Vectors, sizeof vt);
  vt.irq[kTestIrq] = fault_irq_handler;
  test::BoardOptions opt;
  opt.vectors = &vt;
  test::TaskRunner runner(nullptr, opt);
  runner.in_task([] {
    Fault_InitFaultManager();
    g_irq_result = 0;
    // Interrupt 40 is bit 8 of enable word 1 (40 / 32 = 1, 40 % 32 = 8). Zero bits written to this
    // register change nothing, so a plain assignment is enough.
    NVIC->ISER[kTestIrq / 32] = 1u << (kTestIrq % 32);
  });
  mcu::irq_pend(kTestIrq);
  runner.board().run_ms(2);
  EXPECT_EQ(g_irq_int_count, 1);
  EXPECT_EQ(g_irq_result & (SETFAULT | CHANGESTATUSFLAG), SETFAULT | CHANGESTATUSFLAG);
  EXPECT_EQ(Fault__Temperature.pValue->Env1, 0xABu);
  EXPECT_EQ(Fault__Temperature.pValue->Env2, 0xCDu);
  // The transition recorded at interrupt level is taken in a task, the same path as for faults set
  // by tasks.
  runner.in_task([] {
    const Fault_Instance* f = nullptr;
    uint8_t st = 0;
    EXPECT_TRUE(Fault_GetNextTransition(&f, &st));
    EXPECT_EQ(f, &Fault__Temperature);
    EXPECT_EQ(st, 1);
  });
}

// ---------------------------------------------------------------- table

struct DefCase {
  const Fault_Instance* fault;
  uint16_t id;
  // -1 for no limit, 0 for never after an occurrence, otherwise the highest occurrence count that
  // may still be reset.
  int8_t reset_allowed;
  int16_t reset_level, set_level;
  // One number serves both directions, as the increase and decrease steps are equal in all these
  // cases.
  uint8_t step;
};

TEST(FaultTable, DefinitionsKeepTheirExceptions) {
  const DefCase cases[] = {
      {&Fault__VT_CommOff, 0xC013, -1, 0, 1, 1},
      {&Fault__Supply_5VE1OutOfRange, 0xC006, -1, 0, 10, 1},
      {&Fault__Supply_12VL5OutOfRange, 0xC00F, -1, 0, 10, 1},
      {&Fault__TC_NoStringData, 0xC06E, -1, 0, -1, 1},
      {&Fault__BasicLibDummy, 0xE001, -1, 0, 0, 0},
      {&Fault__Supply_PowerFail, 0xE002, -1, 0, 0, 0},
      {&Fault__HighSideSwitchCurrentError, 0xE053, -1, 0, 0, 0},
      {&Fault__CMX_AlreadyReleasedMsg, 0xC002, 0, 0, 1, 1},
      {&Fault__CMX_MemoryBuffCorrupted, 0xC010, 0, 0, 1, 1},
      {&Fault__CMX_MsgBadSlot, 0xC012, 0, 0, 1, 1},
      {&Fault__CMX_NoFreeMailboxSlot, 0xC068, 0, 1, 1, 1},
      {&Fault__StackTestError, 0xE01F, 0, 0, 1, 1},
      {&Fault__PowerSupplyError, 0xE014, 10, 0, 1, 1},
      {&Fault__CMX_MemoryBuffFull, 0xC005, -1, 0, 1, 1},
  };
  for (const auto& c : cases) {
    const Fault_Parameters* p = c.fault->pParameters;
    SCOPED_TRACE(p->Name);
    EXPECT_EQ(p->ID, c.id);
    EXPECT_EQ(p->DTC, 0);
    EXPECT_EQ(p->Severity, 0xAC);
    EXPECT_EQ(p->Priority, 1);
    EXPECT_EQ(p->Alarm, nullptr);
    EXPECT_EQ(p->ResetAllowed, c.reset_allowed);
    EXPECT_EQ(p->ResetFaultLevel, c.reset_level);
    EXPECT_EQ(p->SetFaultLevel, c.set_level);
    EXPECT_EQ(p->IncreaseStep, c.step);
    EXPECT_EQ(p->DecreaseStep, c.step);
  }
  EXPECT_STREQ(Fault__Aux_InputObjecTypeError.pParameters->Name, "Aux_InputObjecTypeError");
  EXPECT_EQ(Fault__Msg_ExtToDisplayError.pParameters->Group, &FGroup__CL_Msg);
}

// Every fault of the list has its own ID and exactly one dictionary entry,
// except the six newest, which the dictionary leaves out; the dictionary
// holds nothing else and is in ascending ID order.
TEST(FaultTable, EveryFaultButTheNewestHasOneDictionaryEntryAndItsOwnId) {
  // A multiset keeps duplicates, so a fault entered twice counts 2 and fails; a plain set would
  // hide it.
  const std::multiset<const Fault_Instance*> dict(Fault_Dict, Fault_Dict + NumberOfFaults);
  std::set<uint16_t> ids;
  size_t listed = 0;
  const auto check = [&](const char* name, const Fault_Instance& f) {
    const uint16_t id = f.pParameters->ID;
    EXPECT_TRUE(ids.insert(id).second) << name << ": ID " << std::hex << id << " used twice";
    // Five IDs from 0xC06D to 0xC071 and the single 0xE053 make up the six.
    const bool newest = (id >= 0xC06D && id <= 0xC071) || id == 0xE053;
    EXPECT_EQ(dict.count(&f), newest ? 0u : 1u) << name;
    listed += newest ? 0 : 1;
  };
#define CHECK_FAULT(name, id, group) check(#name, Fault__##name);
  FAULT_LIST(CHECK_FAULT)
#undef CHECK_FAULT
  EXPECT_EQ(size_t(NumberOfFaults), listed) << "the dictionary holds only listed faults";
  // Strictly ascending, so two equal IDs side by side fail as well. Starting at 1 keeps i - 1
  // inside the table.
  for (uint16_t i = 1; i < NumberOfFaults; ++i)
    EXPECT_LT(Fault_Dict[i - 1]->pParameters->ID, Fault_Dict[i]->pParameters->ID);
}

// Every fault is listed once in its own group's link and in no other; the
// sub-groups hang where the table puts them.
TEST(FaultTable, GroupsListTheirFaultsAndSons) {
  std::multiset<const Fault_Instance*> linked;
// Expands to a loop over one group's link. It checks that each fault points back to that group and
// gathers all links, so that the next step can find missing and repeated ones.
#define COLLECT_GROUP(g)                                                                                               \
  for (uint8_t i = 0; i < FGroup__##g.pParameters->pFaults->Number; ++i) {                                             \
    const Fault_Instance* f = FGroup__##g.pParameters->pFaults->Elements[i];                                           \
    EXPECT_EQ(f->pParameters->Group, &FGroup__##g) << f->pParameters->Name << " in " #g;                               \
    linked.insert(f);                                                                                                  \
  }
  FAULT_GROUPS(COLLECT_GROUP)
#undef COLLECT_GROUP
  size_t faults = 0;
// Expands to three separate statements without braces, so it can be used where each of them stands
// on its own, not as the body of an if. Comparing the two totals afterwards rules out links to
// unlisted faults.
#define CHECK_LINKED(name, id, group)                                                                                  \
  ++faults;                                                                                                            \
  EXPECT_EQ(linked.count(&Fault__##name), 1u) << #name;                                                                \
  EXPECT_EQ(Fault__##name.pParameters->Group, &FGroup__##group) << #name;
  FAULT_LIST(CHECK_LINKED)
#undef CHECK_LINKED
  EXPECT_EQ(linked.size(), faults);
  // A group without sons may have a null link, which counts as 0 here.
  for (const auto& [g, sons] : {std::pair{&FGroup__CMX_Mailbox, 1}, std::pair{&FGroup__Supply_PowerFail, 3}})
    EXPECT_EQ(g->pParameters->pSons ? int(g->pParameters->pSons->Number) : 0, sons);
  const Fault_Group_Link* sons = FGroup__Supply_PowerFail.pParameters->pSons;
  EXPECT_EQ(sons->Elements[0], &FGroup__Supply_12VEOut);
  EXPECT_EQ(sons->Elements[1], &FGroup__Supply_5VEOut);
  EXPECT_EQ(sons->Elements[2], &FGroup__CMX);
  EXPECT_EQ(FGroup__CMX_Mailbox.pParameters->pSons->Elements[0], &FGroup__CL_Msg);
}

} // namespace
