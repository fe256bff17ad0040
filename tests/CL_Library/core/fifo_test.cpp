// FIFO manager: a full standard FIFO refuses, a full circular one drops its
// oldest element; pointers wrap exactly at the limit; read keeps and get
// removes; bad numbers, null pointers and a full table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CL_Fault.h"
#include "CL_Fifo.h"
#include "CL_Service.h"
#include "support/task_runner.h"

namespace {

// Shared by the tests and set up anew by each in_task call. FIFO numbers start at 1, so the state
// of FIFO f is entry f - 1.
FIFO_MemoryState g_table[32];

class Fifo : public ::testing::Test {
protected:
  // Runs fn in a task after a fresh manager on g_table.
  void in_task(std::function<void()> fn) {
    // Faults are cleared before the manager starts, so a status read in fn stems from this run.
    // The tests copy results into locals and check most of them after the task has ended.
    runner_.in_task([&] {
      Fault_InitValues();
      FIFO_InitializeManager(g_table, 32);
      fn();
    });
  }
  test::TaskRunner runner_;
};

TEST_F(Fifo, FullStandardFifoRefusesWithoutFaultAndKeepsItsOrder) {
  static uint32_t buf[50];
  std::vector<uint32_t> out;
  // The start value 9 is neither of the return values 0 and 1, so a call that never happened
  // cannot pass as a refusal.
  uint8_t refused = 9;
  uint16_t count = 0;
  uint8_t fault = 0;
  in_task([&] {
    const uint16_t f = FIFO_DefineMemory(50, 4, reinterpret_cast<uint8_t*>(buf), FIFO_STANDARD_MODE);
    for (uint32_t i = 0; i < 50; ++i) FIFO_AddElement(f, &i);
    const uint32_t extra = 99;
    refused = FIFO_AddElement(f, &extra);
    count = uint16_t(FIFO_GetSize(f));
    // Read after the refused add: a full FIFO is a normal outcome that the return value reports,
    // not a fault.
    fault = Fault__Fifo_BadId.pValue->Status;
    uint32_t v;
    while (FIFO_GetElement(f, &v)) out.push_back(v);
  });
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(count, 50);
  EXPECT_NE(fault, SETFAULT);
  ASSERT_EQ(out.size(), 50u);
  for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(out[i], i);
}

TEST_F(Fifo, FullCircularFifoDropsTheOldest) {
  static uint8_t buf[2048];
  uint8_t first = 0, taken = 0;
  uint16_t count = 0, peak = 0;
  in_task([&] {
    const uint16_t f = FIFO_DefineMemory(2048, 1, buf, FIFO_CIRCULAR_MODE);
    // One element more than fits. Values repeat after 251, which does not divide 2048, so
    // neighbouring laps of the buffer differ. Element 0 is overwritten and the oldest left is
    // element 1 with value 1; the start value 0 of first would not pass.
    for (uint32_t i = 0; i < 2049; ++i) {
      const uint8_t c = uint8_t(i % 251);
      taken = FIFO_AddElement(f, &c);
    }
    count = uint16_t(FIFO_GetSize(f));
    peak = g_table[f - 1].Peak;
    FIFO_ReadElement(f, &first);
  });
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(count, 2048);
  EXPECT_EQ(peak, 2048);
  EXPECT_EQ(first, 1) << "the 2049th element dropped the first";
}

TEST_F(Fifo, PointersWrapAtTheLimitAndReadKeepsWhatGetRemoves) {
  static uint16_t buf[3];
  std::vector<uint16_t> seen;
  bool wrapped_write = false;
  uint8_t discard = 0, empty_read = 9;
  in_task([&] {
    const uint16_t f = FIFO_DefineMemory(3, 2, reinterpret_cast<uint8_t*>(buf), FIFO_STANDARD_MODE);
    const FIFO_MemoryState& s = g_table[f - 1];
    // Three elements fill the buffer and bring the write pointer back to the base. The read leaves
    // 1 in place, the two gets remove 1 and 2, and 4 and 5 go into the freed slots. Draining then
    // yields 3, 4, 5 across the wrap.
    for (uint16_t v : {1, 2, 3}) FIFO_AddElement(f, &v);
    wrapped_write = s.pWritePtr == s.pBaseAddr; // limit reached: back at the base
    uint16_t v = 0;
    FIFO_ReadElement(f, &v);
    seen.push_back(v);
    // A null destination is allowed for get and just drops the element. For read it is a fault, as
    // the next test shows.
    discard = FIFO_GetElement(f, nullptr); // drops 1
    FIFO_GetElement(f, &v);                // 2
    seen.push_back(v);
    for (uint16_t w : {4, 5}) FIFO_AddElement(f, &w);
    while (FIFO_GetElement(f, &v)) seen.push_back(v);
    empty_read = FIFO_ReadElement(f, &v);
  });
  EXPECT_TRUE(wrapped_write);
  EXPECT_EQ(discard, 1);
  EXPECT_EQ(seen, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(empty_read, 0);
}

TEST_F(Fifo, BadNumbersPointersAndAFullTable) {
  static uint8_t buf[64];
  int16_t size0 = 0, size_high = 0;
  uint8_t add_bad = 9, read_null = 9, fault_id = 0, fault_dest = 0, fault_param = 0;
  uint32_t param_bits = 0;
  uint16_t defined_33rd = 99, undefined = 99, not_started = 99;
  uint32_t not_started_word = 0;
  in_task([&] {
    const uint16_t f = FIFO_DefineMemory(8, 1, buf, FIFO_STANDARD_MODE);
    const uint8_t c = 7;
    FIFO_AddElement(f, &c);
    size0 = FIFO_GetSize(0);
    // Number f + 1 lies within the table but has not been defined yet, so it is as invalid as
    // number 0.
    size_high = FIFO_GetSize(uint16_t(f + 1));
    add_bad = FIFO_AddElement(f, nullptr);
    fault_id = Fault__Fifo_BadId.pValue->Status;
    read_null = FIFO_ReadElement(f, nullptr);
    fault_dest = Fault__Fifo_InvalidDestPointer.pValue->Status;
    undefined = FIFO_DefineMemory(0, 1, nullptr, FIFO_STANDARD_MODE);
    fault_param = Fault__BadParameterInFctCall.pValue->Status;
    // Env2 carries one bit per bad parameter: bit 0 for the count and bit 2 for the buffer give 5.
    // The element size of 1 is valid and sets none.
    param_bits = Fault__BadParameterInFctCall.pValue->Env2;
    for (int i = 1; i < 32; ++i) FIFO_DefineMemory(1, 1, buf, FIFO_STANDARD_MODE);
    // The faults are cleared again so that the check after the 33rd definition concerns that call
    // alone: a full table returns 0 but raises no bad-parameter fault.
    Fault_InitValues();
    defined_33rd = FIFO_DefineMemory(1, 1, buf, FIFO_STANDARD_MODE);
    EXPECT_NE(Fault__BadParameterInFctCall.pValue->Status, SETFAULT);
    // This step comes last because it takes the service away from the calls after it. The fault's
    // Env2 word is then expected to lack the ready bit.
    CL_Services.BasicServices.Value &= ~SERVICE_FIFOMEM_READY;
    not_started = FIFO_DefineMemory(1, 1, buf, FIFO_STANDARD_MODE);
    not_started_word = Fault__Fifo_ServiceNotStarted.pValue->Env2;
  });
  EXPECT_EQ(size0, FIFO_INVALID_ID);
  EXPECT_EQ(size_high, FIFO_INVALID_ID);
  EXPECT_EQ(add_bad, 0);
  EXPECT_EQ(fault_id, SETFAULT);
  EXPECT_EQ(read_null, 0);
  EXPECT_EQ(fault_dest, SETFAULT);
  EXPECT_EQ(undefined, 0);
  EXPECT_EQ(fault_param, SETFAULT);
  EXPECT_EQ(param_bits, 5u) << "count 0 and buffer null";
  EXPECT_EQ(defined_33rd, 0);
  EXPECT_EQ(not_started, 0);
  EXPECT_EQ(not_started_word & SERVICE_FIFOMEM_READY, 0u);
}

} // namespace
