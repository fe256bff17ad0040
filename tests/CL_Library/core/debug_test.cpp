// Debug output: Printf into the circular debug FIFO (results, the 231
// character cut, NUL bytes, the oldest byte dropped when full), capture into
// the log ring with the date-and-time prefix read back after a power cycle,
// a print from code beneath a captured Printf (the ring's erase ahead)
// refused without a deadlock, and the float conversion.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "storage_fixture.h"

namespace {

using namespace storage_test;

std::string drain_fifo() {
  std::string s;
  char c;
  while (BRIDGE_GetDebugCharacter(&c)) s += c;
  return s;
}

class DebugOutput : public StorageBoard {
protected:
  void SetUp() override {
    StorageBoard::SetUp();
    power_on();
  }
};

TEST_F(DebugOutput, TextGoesIntoTheFifoAndTheTracePort) {
  uint16_t abc = 0, empty = 0, nul = 0, cut = 0;
  std::string q_abc, q_empty, q_nul, q_cut, q_full;
  ASSERT_EQ(run([&] {
              drain_fifo(); // start-up lines
              abc = Printf("abc");
              q_abc = drain_fifo();
              empty = Printf("%s", "");
              q_empty = drain_fifo();
              nul = Printf("a%cb", 0);
              q_nul = drain_fifo();
              cut = Printf("%s", std::string(300, 'x').c_str());
              q_cut = drain_fifo();
              for (int i = 0; i < 2049; ++i) Printf("%c", char('A' + i % 26));
              q_full = drain_fifo();
            }),
            sim::Stop::Condition);
  EXPECT_EQ(abc, 4);
  EXPECT_EQ(q_abc, "abc");
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(q_empty, "");
  EXPECT_EQ(nul, 4);
  EXPECT_EQ(q_nul, "ab") << "NUL bytes are never queued";
  EXPECT_EQ(cut, 232);
  EXPECT_EQ(q_cut, std::string(231, 'x'));
  ASSERT_EQ(q_full.size(), 2048u);
  EXPECT_EQ(q_full[0], 'B') << "the 2049th character dropped the first";
  EXPECT_NE(debug().find("abc"), std::string::npos) << "echoed on the trace port";
}

// The history log's ring as the runtime keeps it.
uint8_t register_log_ring() { return RING_InitializeMemory(RING_MGT_IN_FRAM, 676, RING_SPLIT_DATA, 0x20, 96, 16); }

TEST_F(DebugOutput, CapturedLinesLandInTheLogRingAndSurviveAPowerCycle) {
  uint16_t captured = 9, no_ring = 9;
  std::string pending_after;
  int16_t kept_without_ring = 0;
  ASSERT_EQ(run([&] {
              const uint8_t ring = register_log_ring();
              for (int i = 0; i < 100 && !RING_CheckIfBufferIsUseable(ring); ++i) K_Task_Wait(10);
              DateTime& t = ISO_Application.Time;
              t.day = 3, t.month = 7, t.year = 2024, t.hour = 8, t.minute = 5, t.second = 9;
              // capture on, but no ring yet: the text waits in the FIFO
              LOG_CaptureDebugData = 1;
              drain_fifo();
              no_ring = Printf("\r\nline one");
              kept_without_ring = FIFO_GetSize(BRIDGE_Debug_Queue);
              Printf("\r\nline two");
              LOG_RingBuffer = ring;
              captured = Printf("\r\nhello %u", 7u);
              pending_after = drain_fifo();
              for (int i = 0; i < 200 && PROM_CommandInProgress > 0; ++i) K_Task_Wait(10);
            }),
            sim::Stop::Condition);
  EXPECT_EQ(no_ring, 11);
  EXPECT_EQ(kept_without_ring, 10);
  EXPECT_EQ(captured, 0);
  EXPECT_EQ(pending_after, "") << "the pending text moved into the ring";

  power_on();
  std::string log;
  ASSERT_EQ(run([&] {
              const uint8_t ring = register_log_ring();
              const int32_t n = RING_GetDataSize(ring);
              log.resize(size_t(n > 0 ? n : 0));
              RING_ReadDirectData(ring, 0, uint16_t(log.size()), reinterpret_cast<uint8_t*>(log.data()));
            }),
            sim::Stop::Condition);
  const std::string prefix = "\r\n 3-07-2024  8:05:09> ";
  EXPECT_EQ(log, prefix + "\r\nline one\r\nline two" + prefix + "hello 7");
}

TEST_F(DebugOutput, CaptureWithoutAUsableRingKeepsTheTextInTheFifo) {
  struct Case {
    const char* name;
    std::function<uint8_t()> ring; // the id LOG_RingBuffer names
  };
  const Case cases[] = {
      {"no ring", [] { return uint8_t(RING_NO_RING); }},
      {"an id no ring was registered with", [] { return uint8_t(RING_BufferNumber + 3u); }},
      {"a new ring whose sectors are still being erased", [] { return register_log_ring(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    power_on();
    uint16_t result = 0;
    std::string fifo;
    ASSERT_EQ(run([&] {
                drain_fifo();
                LOG_RingBuffer = c.ring();
                LOG_CaptureDebugData = 1;
                result = Printf("\r\nkept");
                fifo = drain_fifo();
                LOG_CaptureDebugData = 0;
                LOG_RingBuffer = RING_NO_RING;
              }),
              sim::Stop::Condition);
    EXPECT_EQ(result, 7) << "queued, not captured";
    EXPECT_EQ(fifo, "\r\nkept");
  }
}

TEST_F(DebugOutput, PrintBeneathACapturedPrintfIsRefusedWithoutWaiting) {
  uint16_t first = 9;
  int32_t size = 0;
  uint8_t erased_ahead = 0;
  ASSERT_EQ(run([&] {
              const uint8_t ring = register_log_ring();
              for (int i = 0; i < 100 && !RING_CheckIfBufferIsUseable(ring); ++i) K_Task_Wait(10);
              // fill the first sector to its end: the writer enters sector 1
              const std::string big(0xFFFF, 'x');
              RING_AppendData(ring, 0xFFFF, reinterpret_cast<const uint8_t*>(big.data()));
              RING_AppendData(ring, 1, reinterpret_cast<const uint8_t*>("x"));
              RING_AppendData(ring, 0x7FF0, reinterpret_cast<const uint8_t*>(big.data()));
              drain_fifo();
              LOG_RingBuffer = ring;
              LOG_CaptureDebugData = 1;
              // this line takes the writer past the middle of sector 1: the ring
              // erases ahead and prints about it beneath this Printf
              first = Printf("\r\n%s", std::string(100, 'y').c_str());
              erased_ahead = RING_Manager[ring].LastOperation == RING_OP_ERASE_SECTOR;
              size = RING_GetDataSize(ring);
            }),
            sim::Stop::Condition)
      << "a nested Printf waiting for its own semaphore would never return";
  EXPECT_EQ(first, 0);
  EXPECT_TRUE(erased_ahead);
  EXPECT_EQ(size, 0x10000 + 0x7FF0 + 23 + 100);
  EXPECT_EQ(debug().find("RING 0, Erase"), std::string::npos) << "the nested line is dropped";
}

TEST(FloatToString, ConversionsAndRounding) {
  struct Case {
    float value;
    int decimals; // -1: FloatToString
    const char* text;
  };
  const Case cases[] = {
      {12.5f, -1, "12.5"},        {100.0f, -1, "100"},  {0.0f, -1, "0"},  {-3.25f, -1, "-3.25"}, {1.999999f, -1, "2"},
      {-0.000001f, -1, "-0"},     {250.0f, 0, "250"},   {0.5f, 0, "1"},   {3.14159f, 2, "3.14"}, {2.5f, 9, "2.5"},
      {1234567.0f, 0, "1234567"}, {0.125f, 7, "0.125"}, {-0.0f, -1, "0"}, {10.0f, 3, "10"},      {9.99996f, 4, "10"},
  };
  for (const Case& c : cases) {
    const char* got = c.decimals < 0 ? FloatToString(c.value) : FloatToStringWithFormat(c.value, uint8_t(c.decimals));
    EXPECT_STREQ(got, c.text) << c.value << " with " << c.decimals << " decimals";
  }
}

} // namespace
