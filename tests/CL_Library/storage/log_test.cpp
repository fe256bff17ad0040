// History log on the storage board (real PROM task and ring service, FRAM
// and serial-flash models): lines appended by three tasks read back with
// their time stamps after a restart, the file-name header line, the cut at
// 110 characters, and what is (not) stored outside the normal operating
// mode or without a ring.
#include <string>

#include "CL_Bridge.h"
#include "CL_Log.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

// The sprayer's set-up (application area offset 1841, sectors 96-111); a
// new ring takes appends once its sectors are erased.
uint8_t define_log() {
  const uint8_t r = LOG_DefineMethod(0, 0, 1841, 96, 16, 0);
  for (int i = 0; i < 2000 && r && !RING_CheckIfBufferIsUseable(LOG_RingBuffer); ++i) K_Task_Wait(5);
  return r;
}

std::string log_text() {
  const int32_t n = RING_GetDataSize(LOG_RingBuffer);
  std::string s(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) RING_ReadDirectData(LOG_RingBuffer, 0, uint16_t(n), reinterpret_cast<uint8_t*>(s.data()));
  return s;
}

void set_time(uint8_t h, uint8_t m, uint8_t s) {
  ISO_Application.Time.hour = h;
  ISO_Application.Time.minute = m;
  ISO_Application.Time.second = s;
}

int g_writers_done;
template <int Id> void writer() {
  for (int i = 0; i < 3; ++i) {
    LOG_AppendText("task %d line %d", Id, i);
    K_Task_Wait(7);
  }
  ++g_writers_done;
  K_Task_Wait(0);
}

class HistoryLog : public StorageBoard {};

TEST_F(HistoryLog, LinesOfSeveralTasksReadBackWithTheirTimeAfterARestart) {
  power_on();
  g_writers_done = 0;
  ASSERT_EQ(run([] {
              ISO_Application.Active_OpMode = OP_MODE_NORMAL;
              ISO_Application.Time.year = 2026;
              ISO_Application.Time.month = 12;
              ISO_Application.Time.day = 12;
              set_time(9, 5, 0);
              BRIDGE_TimeAcquired = 1; // the tractor's date
              ASSERT_EQ(define_log(), 1);
              LOG_SetFilename("AB_42.log");
              uint8_t a = 0, b = 0;
              K_Task_Create_Stack(120, &a, writer<1>, nullptr);
              K_Task_Create_Stack(180, &b, writer<2>, nullptr);
              K_Task_Start(a);
              K_Task_Start(b);
              for (int i = 0; i < 3; ++i) {
                set_time(9, 5, uint8_t(10 + i));
                EXPECT_EQ(LOG_AppendText("worker %s %d", "line", i), int32_t(std::string("worker line 0").size() + 1));
                K_Task_Wait(5);
              }
              while (g_writers_done < 2) K_Task_Wait(5);
            }),
            sim::Stop::Condition);
  settle();

  power_on();
  std::string text;
  ASSERT_EQ(run([&] {
              ASSERT_EQ(define_log(), 1);
              text = log_text();
            }),
            sim::Stop::Condition);
  EXPECT_EQ(text.rfind("\r\n*** date 2026/12/12, time  9:05 ***", 0), 0u) << text;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(text.find("\r\n 9:05:1" + std::to_string(i) + " - worker line " + std::to_string(i)), std::string::npos)
        << text;
    for (int task : {1, 2}) {
      const std::string line = " - task " + std::to_string(task) + " line " + std::to_string(i);
      const size_t at = text.find(line);
      ASSERT_NE(at, std::string::npos) << text;
      EXPECT_EQ(text.substr(at - 10, 4), "\r\n 9") << "time-stamped";
      if (i > 0) {
        EXPECT_LT(text.find(" - task " + std::to_string(task) + " line " + std::to_string(i - 1)), at)
            << "each task's lines in its order";
      }
    }
  }
  EXPECT_EQ(text.size(), size_t(37 + 9 * (13 + 13))) << "nine lines, nothing else";
}

// Before the tractor has given the date the clock holds its default (or
// the last stored date): the header says the date is not known, and the
// dated header comes before the first line appended once it is.
TEST_F(HistoryLog, TheHeaderIsDatedOnlyOnceTheTractorsDateIsKnown) {
  power_on();
  std::string text;
  ASSERT_EQ(run([&] {
              ISO_Application.Active_OpMode = OP_MODE_NORMAL;
              BRIDGE_TimeAcquired = 0;
              ISO_Application.Time.year = 2012, ISO_Application.Time.month = 1, ISO_Application.Time.day = 1;
              set_time(0, 0, 3);
              ASSERT_EQ(define_log(), 1);
              LOG_SetFilename("AB_42.log");
              LOG_AppendText("before");
              ISO_Application.Time.year = 2025, ISO_Application.Time.month = 3, ISO_Application.Time.day = 7;
              set_time(14, 5, 20);
              BRIDGE_TimeAcquired = 1;
              LOG_AppendText("after");
              LOG_AppendText("later");
              K_Task_Wait(200);
              text = log_text();
            }),
            sim::Stop::Condition);
  EXPECT_EQ(text, "\r\n*** date not known yet ***\r\n 0:00:03 - before\r\n*** date 2025/03/07, time 14:05 ***"
                  "\r\n14:05:20 - after\r\n14:05:20 - later");
}

TEST_F(HistoryLog, TextIsCutAt110AndOnlyStoredInTheNormalMode) {
  power_on();
  const std::string long_text(150, 'x');
  int32_t cut = 0, other_mode = 0, no_ring = 0;
  std::string text;
  ASSERT_EQ(run([&] {
              ISO_Application.Active_OpMode = OP_MODE_NORMAL;
              no_ring = LOG_AppendText("%s", "lost");
              ASSERT_EQ(define_log(), 1);
              cut = LOG_AppendText("%s", long_text.c_str());
              ISO_Application.Active_OpMode = OP_MODE_INIT;
              other_mode = LOG_AppendText("not stored");
              LOG_SetFilename("none.log");
              K_Task_Wait(200);
              text = log_text();
            }),
            sim::Stop::Condition);
  EXPECT_EQ(no_ring, 0) << "no ring in the normal mode";
  EXPECT_EQ(cut, 111);
  EXPECT_EQ(other_mode, int32_t(sizeof "not stored"));
  EXPECT_EQ(text, "\r\n 0:00:00 - " + std::string(110, 'x'));
}

TEST_F(HistoryLog, ARingThatCannotBeCreatedIsReported) {
  power_on();
  uint8_t r = 1;
  ASSERT_EQ(run([&] { r = LOG_DefineMethod(0, 1, 0, 96, 1, 0); }), sim::Stop::Condition);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(LOG_RingBuffer, RING_NO_RING);
  EXPECT_EQ(fault_env2(Fault__Log_ServiceNotActive), 1u * 256u);
}

} // namespace
