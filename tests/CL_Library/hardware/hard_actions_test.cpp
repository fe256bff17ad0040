// Function actions on the pin, timer and converter models, posted to the
// real hardware task: each key type drives its pin as its table says, a PWM
// function drives its compare value only while on, a group switches its
// members, a failed condition blocks the action and tells the application,
// an inverse function is switched off before its partner comes on,
// switching delays, the hold check and free timers act at their virtual
// times, a port's lower priority yields and is rearmed, and actions that
// name nothing are dropped with their block returned.
#include "hard_fixture.h"

#include <utility>

#include "cmx_checked_locks.h"
#include "time_base.h"

using namespace hard_test;
using namespace seed;

namespace {

// install() runs before each test here, so a test that needs a different function table, such as
// the free timer test, has to set the configuration and initialise the hardware layer again
// itself.
class HardActions : public HardBoard {
protected:
  void SetUp() override { install(); }
};

// One event and the pin level expected once it has been handled. The level may also state that
// nothing happens, as for the release of a set function.
struct Step {
  uint8_t event;
  int level;
};
// The steps of one case run in order on the same function without a reset between them, so each
// level depends on the steps before it.
struct KeyCase {
  const char* what;
  uint16_t id;
  Pin pin;
  std::vector<Step> steps;
};

// For the toggle, only KEY_BEGIN flips the pin: on, still on through release and hold, then off at
// the second press. The reset type mirrors the set type, so it needs KEY_OPPOSITE first to have
// something to switch off.
TEST_F(HardActions, EachKeyTypeDrivesItsPinAsItsTableSays) {
  const KeyCase cases[] = {
      {"normal", F_MOMENTARY, kMomentaryPin, {{KEY_BEGIN, 1}, {KEY_HOLD, 1}, {KEY_RELEASED, 0}, {KEY_OPPOSITE, 0}}},
      {"toggle", F_TOGGLE, kTogglePin, {{KEY_BEGIN, 1}, {KEY_RELEASED, 1}, {KEY_HOLD, 1}, {KEY_BEGIN, 0}}},
      {"set", F_SET, kSetPin, {{KEY_BEGIN, 1}, {KEY_RELEASED, 1}, {KEY_BEGIN, 1}, {KEY_OPPOSITE, 0}}},
      {"reset", F_RESET, kResetPin, {{KEY_OPPOSITE, 1}, {KEY_RELEASED, 1}, {KEY_BEGIN, 0}}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pin(c.pin), 0);
    for (const Step& s : c.steps) {
      key(c.id, s.event);
      EXPECT_EQ(pin(c.pin), s.level) << "after event " << int(s.event);
    }
  }
  EXPECT_GT(UI_HwHooks.user_actions, 0u) << "the application is asked first";
}

TEST_F(HardActions, KeyOppositeWithAKeyActionSwitchesAnyFunction) {
  in_task([] {
    HW_ApplySoftkey(X_TOGGLE, KEY_OPPOSITE, 0);
    EXPECT_EQ(HW_GetConfigurableFunctionState(X_TOGGLE), 0u) << "key action 0 on a toggle: nothing";
    HW_ApplySoftkey(X_TOGGLE, KEY_OPPOSITE, KEY_TYPE_SET);
    EXPECT_EQ(HW_GetConfigurableFunctionState(X_TOGGLE), 3u);
    // This call takes the function number where HW_ApplySoftkey takes the table index. Both act on
    // the same entry, which is why the result is read back through X_TOGGLE.
    HW_ApplySoftkeyByFunction(num(F_TOGGLE), KEY_OPPOSITE, KEY_TYPE_RESET);
    EXPECT_EQ(HW_GetConfigurableFunctionState(X_TOGGLE), 0u);
    HW_ApplySoftkeyByFunction(I_STATIC, KEY_BEGIN, 0); // inputs are not switched
    EXPECT_EQ(HW_GetConfigurableFunctionState(X_STATIC), 0u);
  });
}

// A task that holds the function-state lock for 100 ms, as the hardware task does while it applies an action.
volatile bool g_state_locked;
// The flag goes up only once the lock is held, so a reader that sees it true knows the lock was
// taken. It falls after the release, and the closing loop keeps the task function from returning.
void state_lock_holder() {
  get_wait_resource(HW_STATE_LOCK, 0, K_WAIT);
  g_state_locked = true;
  K_Task_Wait(100);
  K_Resource_Release(HW_STATE_LOCK);
  g_state_locked = false;
  for (;;) K_Task_Wait(1000);
}

// The holder is more urgent, so it runs as soon as it is started and gives the processor back only
// in its 100 ms wait, with the lock held. HW_ApplySoftkey then has to block for the rest of that
// time, which the two time_ms() readings measure.
TEST_F(HardActions, AnApplicationTasksKeyActionWaitsForTheStateLock) {
  // Both start values fail the checks at the end. An ASSERT inside the lambda leaves only the
  // lambda, so the outer checks still run and must not pass by accident.
  uint32_t state_after = 9;
  uint32_t waited = 0;
  in_task([&] {
    uint8_t slot = 0;
    ASSERT_EQ(K_Task_Create_Stack(50, &slot, state_lock_holder, nullptr), K_OK); // more urgent: runs first
    K_Task_Start(slot);
    ASSERT_TRUE(g_state_locked);
    const uint32_t t0 = time_ms();
    HW_ApplySoftkey(X_TOGGLE, KEY_BEGIN, 0);
    waited = time_ms() - t0;
    state_after = HW_GetConfigurableFunctionState(X_TOGGLE);
  });
  // The bound is 90 and not 100 because part of the holder's wait may have gone by before t0 is
  // read.
  EXPECT_GE(waited, 90u) << "the bitmaps are not changed while another task holds them";
  EXPECT_EQ(state_after, 3u) << "then the action is applied";
}

TEST_F(HardActions, PwmFunctionDrivesItsValueOnlyWhileOn) {
  EXPECT_EQ(get_timer_freq(kPwmChannel), 100) << "selector 0: 100 Hz";
  EXPECT_EQ(get_pwm(kPwmChannel), 0);
  key(F_PWM, KEY_BEGIN);
  EXPECT_EQ(get_pwm(kPwmChannel), 250) << "the initial value";
  // Setting the value and signalling the output update are separate steps. The compare value is
  // read after a short run that gives the hardware task time to write its outputs.
  in_task([] {
    EXPECT_EQ(HW_SetPWMValue(num(F_PWM), 600, 0), 1u);
    HW_SignalOutputUpdateEvent();
  });
  run_ms(5);
  EXPECT_EQ(get_pwm(kPwmChannel), 600);
  key(F_PWM, KEY_BEGIN); // toggled off
  EXPECT_EQ(get_pwm(kPwmChannel), 0);
  // The same two calls as before, now with the function off. Since the update is signalled here
  // too, a compare value of 0 comes from the function's state and not from a missing output pass.
  in_task([] {
    HW_SetPWMValue(num(F_PWM), 700, 0);
    HW_SignalOutputUpdateEvent();
  });
  run_ms(5);
  EXPECT_EQ(get_pwm(kPwmChannel), 0) << "a value is only driven while its function is on";
}

TEST_F(HardActions, CurrentOutputIsOnWithItsRegulationAskedFor) {
  ASSERT_EQ(HW_NumOfCurrentRegulation, 1u);
  const CurrentRegulation& r = HW_CurrentRegulation[0];
  EXPECT_EQ(r.instance, 0u);
  EXPECT_EQ(r.channel, 8u);
  EXPECT_EQ(r.function, F_CURRENT);
  EXPECT_EQ(r.target_value, 1500u) << "initial value 150, stored times 10";
  EXPECT_EQ(r.physical_channel, 0x17u) << "the pin's current sense";
  // This function toggles: the first KEY_BEGIN sets bit 0x8000 of the output channel's data and
  // the second clears it.
  key(F_CURRENT, KEY_BEGIN);
  EXPECT_TRUE(HW_OutChannel[7].Data & 0x8000u);
  key(F_CURRENT, KEY_BEGIN);
  EXPECT_FALSE(HW_OutChannel[7].Data & 0x8000u);
}

// Applies an action at once in the calling task, as application tasks do.
uint8_t apply(uint16_t id, uint16_t index, uint8_t event) {
  uint8_t* b = nullptr;
  // 0xFF tells the caller that no block was to be had and nothing was applied. It differs from the
  // 1 that the group test expects for an applied action.
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return 0xFF;
  // Cleared first, so that message fields not set below are zero and not left over from an earlier
  // use of the block.
  std::memset(b, 0, CL_MSG_SIZE);
  CL_Message& m = *reinterpret_cast<CL_Message*>(b);
  m.app_msg.msg_type = APPLICATION_MESSAGE;
  m.app_msg.msg.Iso_key_message.HydId = id;
  m.app_msg.msg.Iso_key_message.FctIdx = index;
  m.app_msg.msg.Iso_key_message.event = event;
  // The block is handed over with this call and must not be released here. The group test compares
  // the pool count before and after to check that it came back.
  return HW_ApplyFunction(b);
}

// Member 2 depends on F_TOGGLE, so the same group press is applied twice: with F_TOGGLE off it
// switches section 1 only, with F_TOGGLE on it switches both. The release then switches both off.
TEST_F(HardActions, GroupSwitchesItsMembersAndSkipsThoseWhoseConditionFails) {
  const int16_t blocks = blocks_in_use();
  key(G_SECTIONS, KEY_BEGIN); // posted: a group never passes the mailbox
  EXPECT_EQ(pin(kSection1Pin), 0);
  in_task([] { EXPECT_EQ(apply(G_SECTIONS, 0, KEY_BEGIN), 1u); });
  run_ms(20);
  EXPECT_EQ(pin(kSection1Pin), 1);
  EXPECT_EQ(pin(kSection2Pin), 0) << "F_TOGGLE is off: member 2 is skipped";
  EXPECT_EQ(UI_HwHooks.condition.index, X_SECTION_2);
  // Entry 0 of HW_IndexList is the number of members switched and their table indexes follow. Here
  // it is 1, and after the second press the list reads 2, X_SECTION_1, X_SECTION_2.
  EXPECT_EQ(HW_IndexList[0], 1u);
  key(F_TOGGLE, KEY_BEGIN);
  in_task([] { apply(G_SECTIONS, 0, KEY_BEGIN); });
  run_ms(20);
  EXPECT_EQ(pin(kSection2Pin), 1);
  EXPECT_EQ(HW_IndexList[0], 2u);
  EXPECT_EQ(HW_IndexList[1], X_SECTION_1);
  EXPECT_EQ(HW_IndexList[2], X_SECTION_2);
  in_task([] { apply(G_SECTIONS, 0, KEY_RELEASED); });
  run_ms(20);
  EXPECT_EQ(pin(kSection1Pin), 0);
  EXPECT_EQ(pin(kSection2Pin), 0);
  EXPECT_EQ(blocks_in_use(), blocks) << "every block went back to the pool";
}

// F_GUARDED needs F_TOGGLE on and I_STATIC inactive. The test goes through (0, 1) and (1, 0), each
// refused, and then (1, 1), where the pin comes on.
TEST_F(HardActions, FailedConditionBlocksTheActionAndTellsTheApplication) {
  const uint32_t updates = UI_HwHooks.output_updates;
  key(F_GUARDED, KEY_BEGIN);
  EXPECT_EQ(pin(kGuardedPin), 0);
  EXPECT_EQ(HW_GetConfigurableFunctionState(X_GUARDED), 0u);
  EXPECT_EQ(UI_HwHooks.condition.id, num(F_GUARDED));
  EXPECT_EQ(UI_HwHooks.condition.index, X_GUARDED);
  EXPECT_EQ(UI_HwHooks.condition.condition1, 0u) << "(0, 1): condition 1 failed";
  EXPECT_EQ(UI_HwHooks.condition.condition2, 1u);
  EXPECT_GT(UI_HwHooks.output_updates, updates) << "a refused press still signals an output update";

  key(F_TOGGLE, KEY_BEGIN);
  mcu::gpio_drive(0, 7, 1); // I_STATIC active: condition 2 requires it inactive
  // Longer than the 50 ms input refresh period, so the new pin level has reached the function
  // before the key is pressed.
  run_ms(60);
  ASSERT_EQ(HW_GetStaticState(I_STATIC), 1u);
  key(F_GUARDED, KEY_BEGIN);
  EXPECT_EQ(pin(kGuardedPin), 0);
  EXPECT_EQ(UI_HwHooks.condition.condition1, 1u) << "(1, 0): condition 2 failed";
  EXPECT_EQ(UI_HwHooks.condition.condition2, 0u);

  mcu::gpio_drive(0, 7, 0);
  run_ms(60);
  key(F_GUARDED, KEY_BEGIN);
  EXPECT_EQ(pin(kGuardedPin), 1);
  // A held key whose condition fails becomes a release.
  mcu::gpio_drive(0, 7, 1);
  run_ms(60);
  key(F_GUARDED, KEY_HOLD);
  EXPECT_EQ(pin(kGuardedPin), 0);
}

// Kept at namespace scope because the listener that fills it captures nothing. The entries stand
// in the order in which the pins changed, which is what the test checks.
std::vector<std::pair<Pin, int>> g_changes;

TEST_F(HardActions, InverseFunctionIsSwitchedOffBeforeItsPartnerComesOn) {
  key(F_UP, KEY_BEGIN);
  ASSERT_EQ(pin(kUpPin), 1);
  // The press of F_UP is preparation, so recording starts from an empty list after it.
  g_changes.clear();
  mcu::gpio_add_listener([](unsigned port, unsigned p, int level) {
    // The listener is told of pins other than these two, so port and pin number are both compared
    // before a change is recorded.
    const bool up = port == kUpPin.port && p == kUpPin.pin, down = port == kDownPin.port && p == kDownPin.pin;
    if (up || down) g_changes.push_back({up ? kUpPin : kDownPin, level});
  });
  key(F_DOWN, KEY_BEGIN);
  EXPECT_EQ(pin(kUpPin), 0);
  EXPECT_EQ(pin(kDownPin), 1);
  // An ASSERT, because the lines below index both entries. It also rules out extra switching of
  // either pin during the changeover.
  ASSERT_EQ(g_changes.size(), 2u);
  EXPECT_EQ(g_changes[0].first.pin, kUpPin.pin);
  EXPECT_EQ(g_changes[0].second, 0) << "the inverse falls first";
  EXPECT_EQ(g_changes[1].first.pin, kDownPin.pin);
  EXPECT_EQ(g_changes[1].second, 1);
}

// The first block checks the counter itself, with the calls following each other without a wait.
// The second measures the same delays on the pins, where the tick's phase adds some spread.
TEST_F(HardActions, SwitchingDelaysActAtTheirVirtualTimes) {
  in_task([] {
    HW_SetDefaultFunctionsDelayFactor(0);
    HW_SetDefaultFunctionsDelayFactor(51);
  });
  EXPECT_EQ(HW_FctOutSetTimeFactor[X_OFF_DELAY], 5u) << "factors outside 1..50 change nothing";

  in_task([] {
    HW_ApplySoftkey(X_OFF_DELAY, KEY_BEGIN, 0);
    HW_ApplySoftkey(X_OFF_DELAY, KEY_RELEASED, 0);
    // The extra tick makes up for the one already partly elapsed when the delay starts. With 10 ms
    // ticks, 51 of them end 500 to 510 ms after the release, so the delay is never shorter than
    // the 500 ms asked for.
    EXPECT_EQ(HW_DelayState[X_OFF_DELAY], 51u) << "value 10 x factor 5 + 1";
    HW_ApplySoftkey(X_OFF_DELAY, KEY_BEGIN, 0);
    EXPECT_EQ(HW_DelayState[X_OFF_DELAY], 0u) << "on again: the running delay is cancelled";
    HW_ApplySoftkey(X_OFF_DELAY, KEY_RELEASED, 0);
    HW_ApplySoftkey(X_OFF_DELAY, KEY_BEGIN, 0);
  });

  key(F_OFF_DELAY, KEY_BEGIN, 5);
  EXPECT_EQ(pin(kOffDelayPin), 1) << "a switch-off delay switches on at once";
  key(F_OFF_DELAY, KEY_RELEASED, 0);
  const uint64_t released = now();
  while (pin(kOffDelayPin) == 1 && now() < released + 1000) run_ms(1);
  const uint64_t held = now() - released;
  EXPECT_GE(held, 500u);
  EXPECT_LE(held, 520u) << "51 ticks of 10 ms";

  const uint64_t pressed = now();
  key(F_ON_DELAY, KEY_BEGIN, 0);
  while (pin(kOnDelayPin) == 0 && now() < pressed + 1000) run_ms(1);
  // The start was taken before the key was sent, so this includes the time spent in key(). The 16
  // ticks end after 150 to 160 ms, and the upper bound leaves room for the rest.
  const uint64_t waited = now() - pressed;
  EXPECT_GE(waited, 150u);
  EXPECT_LE(waited, 175u) << "3 x 5 + 1 ticks";
  key(F_ON_DELAY, KEY_RELEASED);
  EXPECT_EQ(pin(kOnDelayPin), 0) << "switching off is at once";
}

TEST_F(HardActions, EveryRunningDelayStepsOnceATickWhereverItLiesInTheTable) {
  // Neighbours in one group of four, lone ones, the table's last entry and
  // entries behind the installed functions (which are cleared).
  const uint16_t running[] = {X_TOGGLE, X_SET, X_RESET, X_CURRENT, X_UP, X_TIMER, X_PARTNER_IN};
  const uint16_t behind[] = {40, 41, FUNCTION_TABLE_MAX - 1u};
  in_task([&] {
    // The hardware task steps the same table, so all entries are written under the state lock.
    // Otherwise a tick could fall between two writes and the entries would no longer be in step.
    ResourceGuard lock(HW_STATE_LOCK);
    for (uint16_t i : running) HW_DelayState[i] = 100;
    for (uint16_t i : behind) HW_DelayState[i] = 7;
  });
  run_ms(30);
  // The number of ticks in 30 ms depends on the phase, so it is taken from the first entry and the
  // others must match it exactly. If that entry reads 97, three ticks have passed and each of the
  // others must read 97 too.
  const uint16_t stepped = uint16_t(100u - HW_DelayState[running[0]]);
  EXPECT_GE(stepped, 2u);
  for (uint16_t i : running) EXPECT_EQ(HW_DelayState[i], 100u - stepped) << "index " << i;
  // These started at 7, more than the few ticks of this run could count down, so a 0 shows that
  // they were cleared and not stepped.
  for (uint16_t i : behind) EXPECT_EQ(HW_DelayState[i], 0u) << "index " << i;
  in_task([&] {
    ResourceGuard lock(HW_STATE_LOCK);
    // Ends the delays before they run out and act on their functions.
    for (uint16_t i : running) HW_DelayState[i] = 0;
  });
}

TEST_F(HardActions, HoldCheckReleasesAMomentaryFunctionWhoseKeyIsNotHeld) {
  key(F_MOMENTARY, KEY_BEGIN, 0);
  const uint64_t pressed = now();
  // Six rounds of 500 ms keep the function on for 3 s, longer than the two hold periods after
  // which it would have been released without them.
  for (int i = 0; i < 6; ++i) { // held every 500 ms for 3 s
    run_ms(500);
    EXPECT_EQ(pin(kMomentaryPin), 1) << i;
    key(F_MOMENTARY, KEY_HOLD, 0);
  }
  const uint64_t last_hold = now();
  while (pin(kMomentaryPin) == 1 && now() < last_hold + 3000) run_ms(10);
  EXPECT_GE(now() - last_hold, 1000u);
  // The 10 ms above two periods is one step of the polling loop.
  EXPECT_LE(now() - last_hold, 2010u) << "between one and two hold periods after the last hold";
  EXPECT_GE(last_hold - pressed, 3000u);

  // The hold check on a period below 10 ms: one tick.
  HW_SafetyMs = 5;
  key(F_MOMENTARY, KEY_BEGIN, 0);
  // Both loops share one deadline: the first waits for the pin to come on, the second for it to
  // fall. If it never comes on, the first loop uses up the 100 ms and the 40 ms bound fails.
  const uint64_t again = now();
  while (pin(kMomentaryPin) == 0 && now() < again + 100) run_ms(1);
  while (pin(kMomentaryPin) == 1 && now() < again + 100) run_ms(1);
  EXPECT_LE(now() - again, 40u);
}

TEST_F(HardActions, SafeStateCancelsARunningSwitchOnDelay) {
  key(F_ON_DELAY, KEY_BEGIN, 20);
  ASSERT_GT(HW_DelayState[X_ON_DELAY], 0u);
  ISO_Application.Active_OpMode = OP_MODE_SAFE_STATE;
  in_task([] { PROC_ExecuteApplicationSafeState(2); });
  // The delay is 3 x 5 + 1 ticks, about 160 ms, so its end would fall well inside these 300 ms if
  // it were still running.
  run_ms(300);
  EXPECT_EQ(pin(kOnDelayPin), 0) << "the delay's end does not switch it on again";
  EXPECT_EQ(HW_GetConfigurableFunctionState(X_ON_DELAY), 0u);
}

struct TimerCase {
  uint16_t duration; // 100 ms ticks
};

// 300 does not fit in one byte, so the second case also shows that the duration is counted in more
// than 8 bits.
TEST_F(HardActions, FreeTimerStartedByTheFirstFunctionExpiresForEveryDuration) {
  for (const TimerCase c : {TimerCase{5}, TimerCase{300}}) {
    SCOPED_TRACE(c.duration);
    // The function that starts the timer sits at index 0.
    static FunctionConfig t[3];
    // The table is static, so the lambda below can use it without a capture and it outlives this
    // loop pass. The two rows name each other: the function refers to its timer and the timer to
    // the function it resets.
    t[0] = {F_TIMED, 0, 0, 0, 0, 0, uint16_t(T_ONE | KEY_TYPE_RESET), 0, 0, 0};
    t[1] = {T_ONE, 1, c.duration, 0, 0, 0, num(F_TIMED), 0, 0, 0};
    t[2] = {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    in_task([] {
      HW_InitializeState();
      // The count of 3 includes the closing 0xFFFF row.
      HW_SetHardwareConfiguration(3, t, HW_STORED_CONFIGURATION, nullptr, nullptr);
      HW_InitializeHardware(0);
      EXPECT_EQ(HW_SetFreeTimer(T_ONE, 0x55, 7), 1u);
      EXPECT_EQ(HW_SetFreeTimer(num(F_TIMED), 0, 0), 255u) << "not a timer function";
    });
    const uint64_t pressed = now();
    key(F_TIMED, KEY_BEGIN, 5);
    ASSERT_EQ(HW_IsFunctionActive(num(F_TIMED)), 1u);
    EXPECT_EQ(HW_FreeTimer[0].Running, 0u) << "started by index 0";
    while (HW_IsFunctionActive(num(F_TIMED)) && now() < pressed + 40000) run_ms(50);
    // One tick more than the duration: 5 gives 600 ms and 300 gives 30100 ms. The lower bound
    // allows one tick less, as the first tick may come early.
    const uint64_t expected = (uint64_t(c.duration) + 1u) * 100u;
    EXPECT_GE(now() - pressed, expected - 100u);
    EXPECT_LE(now() - pressed, expected + 150u);
    EXPECT_EQ(HW_FreeTimerCounter[0], 0u);
    EXPECT_EQ(HW_GetConfigurableFunctionState(1) & 1u, 0u) << "a timer function's state bit is a one-shot trigger";
  }
}

TEST_F(HardActions, LowerPriorityUserOfAPortYieldsAndIsRearmed) {
  EXPECT_EQ(HW_PortExtensionFunction[0].FctIdx, X_SUPPLY);
  key(F_YIELDING, KEY_BEGIN);
  EXPECT_EQ(active(F_YIELDING), 1u);
  EXPECT_EQ(HW_IsConfigurableFunctionActive(X_SUPPLY), 1u) << "the port follows its users";
  key(F_USER, KEY_BEGIN);
  EXPECT_EQ(active(F_USER), 1u);
  EXPECT_EQ(active(F_YIELDING), 0u) << "the lower priority yields";
  // The yielding entry records the index of the function that displaced it. That link lets it come
  // back when F_USER goes off, after which it reads 0xFFFF again.
  EXPECT_EQ(HW_FctRearmOrigin[X_YIELDING], X_USER);
  EXPECT_EQ(HW_IsConfigurableFunctionActive(X_SUPPLY), 1u);
  key(F_USER, KEY_BEGIN);    // toggled off
  key(F_USER, KEY_RELEASED); // the key comes up
  EXPECT_EQ(active(F_USER), 0u);
  EXPECT_EQ(active(F_YIELDING), 1u) << "rearmed";
  EXPECT_EQ(HW_FctRearmOrigin[X_YIELDING], 0xFFFFu);
  key(F_YIELDING, KEY_BEGIN);
  run_ms(100);
  EXPECT_EQ(HW_IsConfigurableFunctionActive(X_SUPPLY), 0u) << "no user left";

  // 128 to 150 spans 23 functions but only 16 are taken, so the last one is 128 + 16 - 1 = 143. A
  // refused range returns 0.
  EXPECT_EQ(HW_SetExtensionPortRange(128, 150), 16u);
  EXPECT_EQ(HW_ExtPortFctMax, 143u);
  EXPECT_EQ(HW_SetExtensionPortRange(0, 5), 0u);
  EXPECT_EQ(HW_SetExtensionPortRange(6, 5), 0u);
  EXPECT_EQ(HW_SetExtensionPortRange(500, 507), 0u);
}

// The block count is taken before the first action and compared after all the dropped ones, so a
// single block kept on any of these paths shows up.
TEST_F(HardActions, ActionsThatNameNothingAreDroppedWithTheirBlock) {
  const int16_t blocks = blocks_in_use();
  key(0x0050, KEY_BEGIN); // unknown
  key(0x0000, KEY_BEGIN); // id 0
  key(507, KEY_BEGIN);    // outside the action range
  in_task([] {
    uint8_t* b = nullptr; // not an application message
    ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0);
    std::memset(b, 0, CL_MSG_SIZE);
    ASSERT_EQ(HW_SendMesgToTask(b), 0u);
  });
  run_ms(10);
  UI_HwHooks.user_action_result = 0; // the application refuses
  key(F_TOGGLE, KEY_BEGIN);
  EXPECT_EQ(pin(kTogglePin), 0);
  // Restored so that the next press can be stopped only by the tester's lock and not by the
  // application's refusal.
  UI_HwHooks.user_action_result = 1;
  HW_InjectFunctions = 1; // the tester holds the function
  // One bit per table index, eight to a byte: index 10, for example, is bit 2 of byte 1.
  HW_FctInjectLockedTable[X_TOGGLE >> 3] = uint8_t(1u << (X_TOGGLE & 7));
  key(F_TOGGLE, KEY_BEGIN);
  EXPECT_EQ(pin(kTogglePin), 0);
  HW_InjectFunctions = 0;
  EXPECT_EQ(blocks_in_use(), blocks);
  // Dropping an action is not a fault. The same fault is expected below, once the task is not
  // ready and the message is lost.
  EXPECT_NE(Fault__Msg_AppToHardwareError.pValue->Status, SETFAULT);

  // The task not ready: refused, the block released, the fault raised.
  CL_Services.BasicServices.Value &= ~SERVICE_HW_READY;
  in_task([] { EXPECT_EQ(HW_SendFunctionAction(num(F_TOGGLE), KEY_BEGIN, 0, 0), 0u); });
  EXPECT_EQ(blocks_in_use(), blocks);
  EXPECT_EQ(Fault__Msg_AppToHardwareError.pValue->Status, SETFAULT);
  EXPECT_NE(debug().find("HW task not ready, msg lost"), std::string::npos);
}

} // namespace
