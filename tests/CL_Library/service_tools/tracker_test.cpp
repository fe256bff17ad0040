// The kernel tracker on the booted sprayer image: a task a test makes hang
// (a cyclic task that keeps a message block while it sleeps 20 s) is
// reported by the tracker: its timer's period statistics show the overrun,
// the tester's routines (local identifier 0xEF) show the block growing
// old, and the process task's supervision takes the block back after 15 s
// with its fault; the statistics' bands, the capture ring with a trigger,
// and the task names of the state routine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CL_Fault.h"
#include "CL_MsgPool.h"
#include "CL_Tracker.h"
#include "CL_Library/runtime_image.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

namespace tracker_test {
namespace {

using rt_image::RuntimeImage;

constexpr uint8_t kHangTimer = 40, kBandTimer = 41;
constexpr uint16_t kHangPeriodMs = 50;

struct Hanger {
  uint8_t slot = 0;
  uint32_t cycles = 0;
  uint8_t* block = nullptr;
  bool woke = false;
};
Hanger g_hang;

// A cyclic task (50 ms) that, at its tenth cycle, takes a message block
// and sleeps 20 s with it before going on (and releasing it).
void hanging_task() {
  (void)K_Timer_Create(kHangTimer, 0, g_hang.slot, 1);
  (void)K_I_Cyclic_Common(kHangTimer, kHangPeriodMs, kHangPeriodMs, 3);
  for (;;) {
    (void)K_Event_Wait(1, 0, K_EVENT_CLEAR_MATCH);
    TRACK_TimerStats(kHangTimer);
    if (++g_hang.cycles != 10) continue;
    uint8_t* b = nullptr;
    if (k_mem_fb_get_s(&MSG_POOL, &b) != 0) continue;
    std::memcpy(b, "HANGING TASK BLOCK!", 20);
    g_hang.block = b;
    (void)K_Task_Wait(20000);
    g_hang.woke = true;
    k_mem_fb_release_s(&MSG_POOL, b); // taken back by the supervision meanwhile
  }
}

uint16_t le16(const std::vector<uint8_t>& a, size_t at) { return uint16_t(a[at] | a[at + 1] << 8); }
uint32_t le32(const std::vector<uint8_t>& a, size_t at) {
  return uint32_t(a[at]) | uint32_t(a[at + 1]) << 8 | uint32_t(a[at + 2]) << 16 | uint32_t(a[at + 3]) << 24;
}

class Tracker : public RuntimeImage {
protected:
  std::vector<uint8_t> routine(std::vector<uint8_t> tail) {
    std::vector<uint8_t> r = {0x31, 0xEF};
    r.insert(r.end(), tail.begin(), tail.end());
    auto a = tester().request(r, 2 * sim::kSecond);
    return a ? *a : std::vector<uint8_t>{};
  }
};

TEST_F(Tracker, AHangingTaskIsReportedOverrunAndItsMessageOldThenTakenBack) {
  boot("hang");
  enter(0x90, 1);
  // Blocks older than 10 s count as old in the state routine.
  std::vector<uint8_t> set = routine({0xC9, TRACK_CONFIG_DEFAULT, 0, 50, uint8_t(10000 & 0xFF), uint8_t(10000 >> 8)});
  ASSERT_EQ(set, (std::vector<uint8_t>{0x71, 0xEF, 0xC9})) << "parameters taken while no capture runs";
  g_hang = Hanger{};
  in_process([] {
    K_Task_Create_Stack(40, &g_hang.slot, hanging_task, nullptr);
    K_Task_Name(g_hang.slot, "HANGER");
    K_Task_Start(g_hang.slot);
  });
  sim::run_until(sim::now() + 2 * sim::kSecond, [] { return g_hang.block != nullptr; });
  ASSERT_NE(g_hang.block, nullptr);
  const sim::Nanos hung = sim::now();
  const uint16_t block = TRACK_GetMemoryIndex(TRACK_CMXMemoryIndex, g_hang.block);
  ASSERT_LT(block, TRACK_MEMORY_BLOCKS);

  // Twelve seconds on: the state routine counts the old block, the memory
  // routine shows its owner and age.
  sim::run_until(hung + 12 * sim::kSecond);
  enter(0x90, 1); // the session, silent for longer than S3, is opened again
  std::vector<uint8_t> st = routine({0xC8, 1});
  ASSERT_EQ(st.size(), 19u) << "state: time, capture, records, old blocks and resources, parameters";
  EXPECT_GE(st[12], 1u) << "a message block older than the time-out";
  EXPECT_EQ(le16(st, 17), 10000u);
  std::vector<uint8_t> mem = routine({0xCD, 1});
  ASSERT_EQ(mem.size(), 4u + 2u + 300u * 11u);
  EXPECT_EQ(le16(mem, 4), 300u);
  const size_t at = 6 + size_t(block) * 11;
  EXPECT_EQ(mem[at], g_hang.slot) << "creator";
  EXPECT_EQ(mem[at + 1], g_hang.slot) << "last owner";
  EXPECT_EQ(mem[at + 2], TRACK_EV_BLOCK_GET) << "last operation";
  EXPECT_GE(le32(mem, at + 7), 11900u * TRACK_UNITS_PER_MS) << "its age in 20 us units";

  // At 15 s the supervision takes it back, says so and raises its fault.
  sim::run_until(hung + 16 * sim::kSecond);
  const std::string d = debug();
  const size_t line = d.find("Message not released after ");
  ASSERT_NE(line, std::string::npos) << d;
  EXPECT_GE(std::stoul(d.substr(line + 27)), 15000u);
  EXPECT_NE(d.find("48 41 4e 47 49 4e 47", line), std::string::npos) << "its first bytes shown";
  EXPECT_EQ(Fault__CMX_MsgNotReleased.pValue->Status, SETFAULT);
  EXPECT_EQ(Fault__CMX_MsgNotReleased.pValue->Env2 & 0xFFu, g_hang.slot) << "last owner in the environment";
  EXPECT_EQ(TRACK_Area.Memory[block].LastOp, TRACK_EV_BLOCK_RELEASE);

  // The task wakes: its second release is refused; the period that
  // contains the hang lies beyond three spreads, its others on target.
  sim::run_until(hung + 21 * sim::kSecond);
  ASSERT_TRUE(g_hang.woke);
  EXPECT_EQ(Fault__CMX_AlreadyReleasedMsg.pValue->Status, SETFAULT) << "the block released twice";
  const TimerState& t = TRACK_Timers[kHangTimer];
  EXPECT_EQ(t.Target, kHangPeriodMs);
  EXPECT_GE(t.Max, 20000u);
  EXPECT_GE(t.ThreeSigmaPlusCount, 1u) << "the overrun";
  EXPECT_GE(t.TargetCount, 8u);
  // Back to its period, nothing more is taken back.
  sim::run_until(sim::now() + 1 * sim::kSecond);
  EXPECT_EQ(d.rfind("Message not released after "), d.find("Message not released after "));
  EXPECT_EQ(debug().find("Message not released after ", line + 1), std::string::npos);

  // The state routine names the tasks, eight characters each.
  enter(0x90, 1);
  std::vector<uint8_t> names = routine({0xC8, 0});
  ASSERT_GE(names.size(), 8u);
  const uint8_t tasks = names[4];
  ASSERT_EQ(names.size(), 8u + 8u * tasks);
  const std::string all(names.begin() + 8, names.end());
  EXPECT_EQ(all.substr(size_t(g_hang.slot - 1) * 8, 8), "HANGER  ");
  EXPECT_NE(all.find("TRACKER "), std::string::npos);
  // Semaphores and queues are not reported; an unknown sub-function neither.
  EXPECT_EQ(routine({0xCF, 1}).at(0), 0x7F);
  EXPECT_EQ(routine({0xC8, 2}).at(0), 0x7F);
}

TEST_F(Tracker, TimerStatisticsCountEachPeriodInOneBand) {
  boot("bands");
  static const uint16_t kPeriods[] = {50, 52, 56, 44, 47, 53, 55, 45, 49};
  static uint8_t slot;
  static bool finished;
  finished = false;
  in_process([] {
    K_Task_Create_Stack(
        30, &slot,
        [] {
          TRACK_Timers[kBandTimer].Target = 50;
          TRACK_ResetTimerStats(kBandTimer);
          TRACK_TimerStats(kBandTimer); // the first call only records the time
          for (uint16_t p : kPeriods) {
            K_Task_Wait(p);
            TRACK_TimerStats(kBandTimer);
          }
          finished = true;
          for (;;) K_Task_Wait(0);
        },
        nullptr);
    K_Task_Start(slot);
  });
  sim::run_until(sim::now() + 2 * sim::kSecond, [] { return finished; });
  ASSERT_TRUE(finished);
  const TimerState& t = TRACK_Timers[kBandTimer];
  EXPECT_EQ(t.Sigma, 2u) << "5 % of 50 ms";
  EXPECT_EQ(t.TargetCount, 2u) << "50, 49";
  EXPECT_EQ(t.SigmaPlusCount, 2u) << "52, 53";
  EXPECT_EQ(t.ThreeSigmaPlusCount, 1u) << "56";
  EXPECT_EQ(t.ThreeSigmaMinusCount, 1u) << "44";
  EXPECT_EQ(t.SigmaMinusCount, 1u) << "47";
  EXPECT_EQ(t.TwoSigmaPlusCount, 1u) << "55";
  EXPECT_EQ(t.TwoSigmaMinusCount, 1u) << "45";
  EXPECT_EQ(t.Min, 44u);
  EXPECT_EQ(t.Max, 56u);
  EXPECT_EQ(t.Last, 49u);
}

// Every band boundary of the period statistics, on targets whose spread is
// not the 50 ms case's: 100 ms (spread 5 ms) and 30 ms (5 % is 1.5: 1 ms).
// Bands: at or above T + 3s three-sigma-plus, at or below T - 3s
// three-sigma-minus; inside (T - 2s, T + 2s): from T + s sigma-plus, above
// T - s target, else sigma-minus; the rest below T + 2s two-sigma-minus,
// else two-sigma-plus.
enum Band : uint8_t { kTarget, kSigmaPlus, kSigmaMinus, kTwoPlus, kTwoMinus, kThreePlus, kThreeMinus };
struct Period {
  uint16_t ms;
  Band band;
};
struct BandCase {
  uint16_t target, sigma;
  std::vector<Period> periods;
};

TEST_F(Tracker, EveryBandBoundaryOnTargetsOfTheirOwnSpread) {
  boot("boundaries");
  static const BandCase kCases[] = {
      {100,
       5,
       {{115, kThreePlus},
        {114, kTwoPlus},
        {110, kTwoPlus},
        {109, kSigmaPlus},
        {105, kSigmaPlus},
        {104, kTarget},
        {96, kTarget},
        {95, kSigmaMinus},
        {91, kSigmaMinus},
        {90, kTwoMinus},
        {86, kTwoMinus},
        {85, kThreeMinus}}},
      {30,
       1,
       {{33, kThreePlus},
        {32, kTwoPlus},
        {31, kSigmaPlus},
        {30, kTarget},
        {29, kSigmaMinus},
        {28, kTwoMinus},
        {27, kThreeMinus}}},
  };
  static std::vector<std::vector<int>> seen;
  static bool finished;
  static uint8_t slot;
  seen.assign(2, {});
  finished = false;
  in_process([] {
    K_Task_Create_Stack(
        30, &slot,
        [] {
          for (size_t c = 0; c < 2; ++c) {
            TRACK_Timers[kBandTimer].Target = kCases[c].target;
            TRACK_ResetTimerStats(kBandTimer);
            TRACK_TimerStats(kBandTimer);
            for (const Period& p : kCases[c].periods) {
              const TimerState before = TRACK_Timers[kBandTimer];
              K_Task_Wait(p.ms);
              TRACK_TimerStats(kBandTimer);
              const TimerState& t = TRACK_Timers[kBandTimer];
              const uint32_t grew[7] = {t.TargetCount - before.TargetCount,
                                        t.SigmaPlusCount - before.SigmaPlusCount,
                                        t.SigmaMinusCount - before.SigmaMinusCount,
                                        t.TwoSigmaPlusCount - before.TwoSigmaPlusCount,
                                        t.TwoSigmaMinusCount - before.TwoSigmaMinusCount,
                                        t.ThreeSigmaPlusCount - before.ThreeSigmaPlusCount,
                                        t.ThreeSigmaMinusCount - before.ThreeSigmaMinusCount};
              int band = -1;
              for (int b = 0; b < 7; ++b)
                if (grew[b]) band = band < 0 ? b : 99; // 99: more than one band
              seen[c].push_back(band);
            }
          }
          finished = true;
          for (;;) K_Task_Wait(0);
        },
        nullptr);
    K_Task_Start(slot);
  });
  sim::run_until(sim::now() + 5 * sim::kSecond, [] { return finished; });
  ASSERT_TRUE(finished);
  for (size_t c = 0; c < 2; ++c) {
    ASSERT_EQ(seen[c].size(), kCases[c].periods.size());
    for (size_t i = 0; i < seen[c].size(); ++i)
      EXPECT_EQ(seen[c][i], int(kCases[c].periods[i].band))
          << "target " << kCases[c].target << " ms, period " << kCases[c].periods[i].ms << " ms";
  }
  EXPECT_EQ(TRACK_Timers[kBandTimer].Sigma, kCases[1].sigma) << "5 % of 30 ms, in whole ms";
}

// A trigger position other than 50 %: the share of the ring before the
// trigger is the position, the rest comes after it.
TEST_F(Tracker, TheTriggerPositionSetsTheShareBeforeTheTrigger) {
  boot("position");
  enter(0x90, 1);
  struct Position {
    uint8_t percent;
    int after; // (100 - position) % of 300 records
  };
  for (const Position c : {Position{25, 225}, Position{80, 60}}) {
    ASSERT_EQ(routine({0xC9, TRACK_CONFIG_DEFAULT, TRACK_ACQ_TRIGGER_EVENT, c.percent, 0x98, 0x3A}).size(), 3u);
    ASSERT_EQ(routine({0xCA}), (std::vector<uint8_t>{0x71, 0xEF, 0xCA}));
    run_ms(100);
    ASSERT_EQ(TRACK_CaptureState, TRACK_ARMED) << int(c.percent);
    in_process([] { (void)K_Event_Signal(0, TRACK_Slot, TRACK_TRIGGER_EVENT); });
    sim::run_until(sim::now() + 2 * sim::kSecond, [] { return TRACK_CaptureState == TRACK_COMPLETE; });
    ASSERT_EQ(TRACK_CaptureState, TRACK_COMPLETE) << int(c.percent);
    const int after =
        (int(TRACK_WriteIndex) - int(TRACK_TrigIndex) + int(TRACK_RING_RECORDS)) % int(TRACK_RING_RECORDS);
    EXPECT_EQ(after, c.after) << int(c.percent) << " % before the trigger";
    std::vector<uint8_t> all = routine({0xCC, 0, 0, 0x2C, 0x01});
    ASSERT_EQ(all.size(), 7u + 300u * 12u);
    EXPECT_EQ(TRACK_CaptureState, TRACK_IDLE) << "read to the end";
  }
}

TEST_F(Tracker, ATriggeredCaptureKeepsItsShareAfterTheTriggerAndIsReadOnce) {
  boot("capture");
  enter(0x90, 1);
  // Mode 1 (trigger event), trigger at 50 %: armed by the start routine.
  ASSERT_EQ(routine({0xC9, TRACK_CONFIG_DEFAULT, TRACK_ACQ_TRIGGER_EVENT, 50, 0x98, 0x3A}).size(), 3u);
  ASSERT_EQ(routine({0xCA}), (std::vector<uint8_t>{0x71, 0xEF, 0xCA}));
  run_ms(100);
  ASSERT_EQ(TRACK_CaptureState, TRACK_ARMED);
  EXPECT_EQ(TRACK_RecordsNum, TRACK_RING_RECORDS) << "armed, the ring goes round";
  EXPECT_EQ(routine({0xC9, TRACK_CONFIG_DEFAULT, 0, 50, 0, 0}).size(), 8u) << "no change while armed: echoed";
  in_process([] { (void)K_Event_Signal(0, TRACK_Slot, TRACK_TRIGGER_EVENT); });
  sim::run_until(sim::now() + 2 * sim::kSecond, [] { return TRACK_CaptureState == TRACK_COMPLETE; });
  ASSERT_EQ(TRACK_CaptureState, TRACK_COMPLETE);
  const int after = (int(TRACK_WriteIndex) - int(TRACK_TrigIndex) + int(TRACK_RING_RECORDS)) % int(TRACK_RING_RECORDS);
  EXPECT_EQ(after, 150) << "(100 - 50) % of 300 records after the trigger";

  // Read in two pieces: a 7-byte header first (count, trigger), then 12
  // bytes a record; the last piece ends the capture.
  std::vector<uint8_t> first = routine({0xCC, 0, 0, 200, 0});
  ASSERT_EQ(first.size(), 7u + 200u * 12u);
  EXPECT_EQ(le16(first, 3), 300u);
  EXPECT_EQ(le16(first, 5), TRACK_TrigIndex);
  uint32_t previous = 0;
  for (size_t k = 0; k < 200; ++k) {
    const uint32_t t = le32(first, 7 + k * 12);
    EXPECT_GE(t, previous) << "oldest first, record " << k;
    previous = t;
    const uint8_t code = first[7 + k * 12 + 5];
    EXPECT_TRUE(code >= 37 && code <= 128) << int(code);
  }
  EXPECT_EQ(TRACK_CaptureState, TRACK_COMPLETE);
  std::vector<uint8_t> rest = routine({0xCC, 200, 0, 200, 0});
  ASSERT_EQ(rest.size(), 3u + 100u * 12u) << "the records left, after a 3-byte header";
  EXPECT_EQ(TRACK_CaptureState, TRACK_IDLE) << "read to the end";
  EXPECT_EQ(routine({0xCC, 0, 0, 1, 0}).at(0), 0x7F) << "nothing to read any more";
}

} // namespace
} // namespace tracker_test
