// Tractor data service on the kernel board: frames are handed to the
// decoder as the bridge's dispatcher does, the 100 ms step is run by the
// test, and the frames the service sends are read from the bridge's
// mailbox, the notices from the process task's.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Partners.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_TractorData.h"
#include "CL_Service.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_memory_map.h"
#include "cmx_tasks.h"
#include "support/task_runner.h"

namespace {

constexpr uint8_t kMe = 0x80, kTractor = 0x26, kSecond = 0x27;

struct Sent {
  uint32_t pgn;
  uint8_t bus;
  std::vector<uint8_t> data;
};

class TractorData : public ::testing::Test {
protected:
  void SetUp() override {
    runner_ = std::make_unique<test::TaskRunner>([] {
      init_cmx_sema(MAX_SEMAPHORES);
      init_cmx_memory_alloc(cmx_mem_address_rooms, 4); // the message pool
    });
    run([] {
      ISO_Application.SA_Value = kMe;
      ISO_Application.Global_State = GLOBAL_STATE_ADDRESS_CLAIMED;
      BUS_MODE = 0;
      SERVICE_SetReady(SERVICE_PROCESS_READY | SERVICE_BRIDGE_READY);
      PART78_InitializeData();
    });
  }
  void run(std::function<void()> fn, uint64_t max_ms = 1000) { runner_->in_task(std::move(fn), max_ms); }

  // Hands a frame to the decoder: 1 consumed.
  uint8_t frame(uint32_t pgn, uint8_t source, std::vector<uint8_t> data, uint8_t bus = 0) {
    uint8_t consumed = 0;
    run([&] {
      uint8_t* b = nullptr;
      ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0);
      CL_Message* m = reinterpret_cast<CL_Message*>(b);
      memset(m, 0, CL_MSG_SIZE);
      _iso_frame& f = m->ISO_msg;
      f.SourceAddress = source;
      f.PDU_Specific = uint8_t(pgn);
      f.PDU_Format = uint8_t(pgn >> 8);
      f.EDP_DP = uint8_t(pgn >> 16);
      f.Priority = 6;
      f.dlc = uint8_t(data.size());
      if (!data.empty()) memcpy(f._data, data.data(), data.size());
      f.Bus_ID = bus;
      consumed = PART78_DecodeMessage(b);
      if (!consumed) k_mem_fb_release_s(&MSG_POOL, b);
    });
    return consumed;
  }
  void steps(int n) {
    run([n] {
      for (int i = 0; i < n; ++i) PART78_UpdateDataAge();
    });
  }
  std::vector<Sent> sent() {
    std::vector<Sent> out;
    run([&] {
      while (void* b = K_I_Mesg_Wait_Common(BRIDGE_MAILBOX, 0, K_NO_WAIT)) {
        const _iso_frame& f = static_cast<CL_Message*>(b)->ISO_msg;
        EXPECT_EQ(f.SourceAddress, kMe);
        EXPECT_EQ(f.Priority, 6);
        out.push_back({uint32_t(f.EDP_DP) << 16 | uint32_t(f.PDU_Format) << 8 | f.PDU_Specific, f.Bus_ID,
                       std::vector<uint8_t>(f._data, f._data + 8)});
        k_mem_fb_release_s(&MSG_POOL, static_cast<uint8_t*>(b));
      }
    });
    return out;
  }
  // Notices of new tractor data posted to the process task.
  int notices() {
    int n = 0;
    run([&] {
      while (void* b = K_I_Mesg_Wait_Common(PROC_MAILBOX, 0, K_NO_WAIT)) {
        const CL_Message& m = *static_cast<CL_Message*>(b);
        EXPECT_EQ(m.int_msg.msg_type, INTERNAL_MESSAGE);
        EXPECT_EQ(m.int_msg.int_opcode, PART78_MSG_AVAILABLE);
        ++n;
        k_mem_fb_release_s(&MSG_POOL, static_cast<uint8_t*>(b));
      }
    });
    return n;
  }
  static uint16_t word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
  static uint32_t dword(const uint8_t* p) { return uint32_t(word(p)) | uint32_t(word(p + 2)) << 16; }

  std::unique_ptr<test::TaskRunner> runner_;
};

TEST_F(TractorData, DefinitionsTakeContainersUntilOnlyTheCatchAllIsLeft) {
  int8_t a = 0, b = 0, again = 0, invalid = 0, specific = 0, last = 0, full = 0;
  run([&] {
    a = PART78_DefinePGN(0xFE49, PART78_SEND_DATA, 1, 0);
    b = PART78_DefinePGN(0xFE49, PART78_SEND_DATA, 1, 1);
    again = PART78_DefinePGN(0xFE49, PART78_SEND_DATA, 1, 0);
    invalid = PART78_DefinePGN(0xFEA0, PART78_RECEIVE_DATA, 0, 0);
    specific = PART78_DefinePGN(0xAC26, PART78_RECEIVE_DATA, 0, 0);
    for (uint32_t p = 0xFE08; p < 0xFE08 + 28; ++p) last = PART78_DefinePGN(p, PART78_RECEIVE_DATA, 0, 0);
    full = PART78_DefinePGN(0xFEE6, PART78_RECEIVE_DATA, 0, 0);
  });
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1) << "the same PGN on another bus has its own container";
  EXPECT_EQ(again, 0);
  EXPECT_EQ(invalid, -1);
  EXPECT_EQ(specific, 2);
  EXPECT_EQ(PART78_Container[2].pgn, 0xAC00u) << "a destination-specific PGN keeps only its PDU format";
  EXPECT_EQ(last, 30);
  EXPECT_EQ(full, -2) << "container 31 is the catch-all";
  EXPECT_EQ(Fault__Part78_TooManyContainers.pValue->Env2, 0xFEE6u << 16 | PART78_RECEIVE_DATA << 8 | 32u);

  run([] { PART78_Container[0].data[0] = 0x11; });
  int8_t sent_index = 0;
  run([&] { sent_index = PART78_SendMessageByPGN(0xFE49); });
  EXPECT_EQ(sent_index, 0) << "sending by PGN uses the first container";
  const std::vector<Sent> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].pgn, 0xFE49u);
  EXPECT_EQ(out[0].bus, 0);
  EXPECT_EQ(out[0].data[0], 0x11);

  uint8_t* p = reinterpret_cast<uint8_t*>(1);
  run([&] {
    p = PART78_GetDataPointerByIndex(32);
    PART78_ResetReceivedMessageEvent(40);
  });
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Fault__Part78_BadContainerIndex.pValue->Env2, 32u << 8 | 32u);
  EXPECT_EQ(PART78_GetPGN(32), 0xFFFFu);
}

TEST_F(TractorData, ReceivedFramesFillTheirContainerOrTheCatchAll) {
  int8_t pto = -1;
  run([&] { pto = PART78_DefinePGN(0xFE43, PART78_RECEIVE_DATA, 0, 0); });
  EXPECT_EQ(frame(0xFE43, kTractor, {0x40, 0x1F, 0x40, 0x1F, 0x55, 0xFF, 0xFF, 0xFF}, 1), 1);
  EXPECT_EQ(notices(), 1);
  const PART78_Data& c = PART78_Container[pto];
  EXPECT_EQ(word(c.data), 0x1F40);
  EXPECT_EQ(c.source, kTractor);
  EXPECT_EQ(c.bus_id, 1);
  EXPECT_EQ(c.age, 0);
  EXPECT_EQ(PART78_GetReceivedMessageEvents(), 1u << pto);
  steps(3);
  EXPECT_EQ(PART78_GetDataAgeByPGN(0xFE43), 300u);
  run([&] { PART78_ResetReceivedMessageEvent(uint8_t(pto)); });
  EXPECT_EQ(PART78_GetReceivedMessageEvents(), 0u);

  EXPECT_EQ(frame(0xFEF1, kTractor, {1, 2, 3, 4, 5, 6, 7, 8}), 1) << "valid, not defined";
  EXPECT_EQ(PART78_Container[PART78_CATCH_ALL].pgn, 0xFEF1u);
  EXPECT_EQ(PART78_Container[PART78_CATCH_ALL].data[7], 8);
  EXPECT_EQ(frame(0xFEA0, kTractor, {1, 2, 3, 4, 5, 6, 7, 8}), 0) << "not a tractor message: goes on";
  EXPECT_EQ(frame(0xAD33, kTractor, {1, 2, 3, 4, 5, 6, 7, 8}), 0) << "destination-specific to another node";
  EXPECT_EQ(frame(0xAD00 | kMe, kTractor, {1, 2, 3, 4, 5, 6, 7, 8}), 1);
  EXPECT_EQ(PART78_Container[PART78_CATCH_ALL].pgn, 0xAD00u);
  EXPECT_EQ(frame(0xFECA, 0x55, {0, 0, 0, 0, 0, 0, 0, 0}), 0) << "DM1 of an unknown sender goes on";
  EXPECT_EQ(notices(), 2);
  EXPECT_EQ(PART78_GetDataAgeByPGN(0xFEE6), 0xFFFFu) << "not tracked";
}

// Tractor and machine messages are eight bytes: a frame of another length
// is consumed and dropped before any byte of it is read (a speed from the
// rest of an earlier frame's block is no speed), and so is a repetition-
// rate request.
TEST_F(TractorData, FramesOfAnotherLengthAreDroppedUnread) {
  int8_t ground = -1, sent_pgn = -1;
  run([&] {
    ground = PART78_DefinePGN(0xFE49, PART78_RECEIVE_DATA, 0, 0);
    sent_pgn = PART78_DefinePGN(0xFE44, PART78_SEND_DATA, 10, 0);
  });
  ASSERT_GE(ground, 0);
  ASSERT_GE(sent_pgn, 0);
  const PART78_Data before = PART78_Container[ground];
  const std::vector<uint8_t> speed = {0x10, 0x0E, 0x20, 0, 0, 0, 0xFF, 0xFD};
  const std::vector<uint8_t> rate = {0x44, 0xFE, 0x00, 0xFA, 0x00, 0xFF, 0xFF, 0xFF};
  for (size_t n : {0u, 1u, 4u, 7u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(frame(0xFE49, kTractor, std::vector<uint8_t>(speed.begin(), speed.begin() + long(n))), 1);
    EXPECT_EQ(frame(0xCC00 | kMe, 0x30, std::vector<uint8_t>(rate.begin(), rate.begin() + long(n))), 1);
  }
  EXPECT_EQ(notices(), 0);
  EXPECT_EQ(PART78_GetReceivedMessageEvents(), 0u);
  EXPECT_EQ(PART78_Container[ground].source, before.source) << "no sender noted";
  EXPECT_EQ(std::vector<uint8_t>(PART78_Container[ground].data, PART78_Container[ground].data + 8),
            std::vector<uint8_t>(before.data, before.data + 8));
  EXPECT_EQ(PART78_GroundSpeedTracking.sources, 0) << "no speed source counted";
  EXPECT_TRUE(sent().empty()) << "no repetition rate answered";
  EXPECT_EQ(PART78_Container[sent_pgn].repeat_time, 10);
  // Eight bytes are taken.
  EXPECT_EQ(frame(0xFE49, kTractor, speed), 1);
  EXPECT_EQ(notices(), 1);
  EXPECT_EQ(word(PART78_GetReference_GroundBasedSpeedAndDistance()), 0x0E10);
}

TEST_F(TractorData, InvalidSpeedAndDirectionKeepTheLastValueFor1600Ms) {
  run([] { (void)PART78_DefinePGN(0xFE49, PART78_RECEIVE_DATA, 0, 0); });
  const uint8_t* d = PART78_GetReference_GroundBasedSpeedAndDistance();
  ASSERT_NE(d, nullptr);
  frame(0xFE49, kTractor, {0x10, 0x0E, 0x20, 0, 0, 0, 0xAA, 0xFD}); // 3600, distance 32, forward
  EXPECT_EQ(word(d), 0x0E10);
  EXPECT_EQ(dword(d + 2), 32u);
  EXPECT_EQ(d[7], 0x01) << "direction forward; the reserved bits are not taken";
  EXPECT_EQ(PART78_DataAge.GroundSpeed, 0);
  EXPECT_EQ(PART78_SpeedData.ground, 1);
  EXPECT_EQ(PART78_DirectionData.ground, 1);

  // Speed not available, distance error, direction "error" (2): kept ...
  for (int i = 0; i < 16; ++i) {
    steps(1);
    frame(0xFE49, kTractor, {0x00, 0xFB, 0xFF, 0xFF, 0xFF, 0xFE, 0xAA, 0xFE});
  }
  EXPECT_EQ(word(d), 0x0E10);
  EXPECT_EQ(dword(d + 2), 32u);
  EXPECT_EQ(d[7] & 3, 1);
  EXPECT_EQ(PART78_DataAge.GroundSpeed, 16);
  // ... until the age exceeds 1.6 s.
  steps(1);
  frame(0xFE49, kTractor, {0x00, 0xFB, 0xFF, 0xFF, 0xFF, 0xFE, 0xAA, 0xFE});
  EXPECT_EQ(word(d), 0xFFFF);
  EXPECT_EQ(dword(d + 2), 0xFFFFFFFFu);
  EXPECT_EQ(d[7] & 3, 3);
  EXPECT_EQ(d[6], 0xAA);

  // Key switch and start/stop of the wheel-based message follow the frames.
  run([] { (void)PART78_DefinePGN(0xFE48, PART78_RECEIVE_DATA, 0, 0); });
  const uint8_t* w = PART78_GetReference_WheelBasedSpeedAndDistance();
  frame(0xFE48, kTractor, {0x10, 0x0E, 0, 0, 0, 0, 0xFF, 0x01 | 0x04});
  frame(0xFE48, kTractor, {0x10, 0x0E, 0, 0, 0, 0, 0xFF, 0x01 | 0x10});
  const WheelSpeed_data& ws = *reinterpret_cast<const WheelSpeed_data*>(w);
  EXPECT_EQ(ws.machine_direction, 1);
  EXPECT_EQ(ws.key_switch, 0);
  EXPECT_EQ(ws.start_stop, 1);
}

TEST_F(TractorData, OtherSpeedMessagesValidateEachSignal) {
  run([] {
    (void)PART78_DefinePGN(0xFEE8, PART78_RECEIVE_DATA, 0, 0);
    (void)PART78_DefinePGN(0x1F802, PART78_RECEIVE_DATA, 0, 0);
  });
  const uint8_t* v = PART78_GetReference_Vehicle_Direction_Speed();
  frame(0xFEE8, kTractor, {0x10, 0x20, 0x00, 0x05, 0x30, 0x40, 0x50, 0x60});
  frame(0xFEE8, kTractor, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x51, 0x61});
  EXPECT_EQ(word(v), 0x2010) << "bearing kept";
  EXPECT_EQ(word(v + 2), 0x0500) << "speed kept within 1.6 s";
  EXPECT_EQ(word(v + 4), 0x4030) << "pitch kept";
  EXPECT_EQ(word(v + 6), 0x6151) << "altitude taken";
  EXPECT_EQ(PART78_SpeedData.vehicle, 1);

  const uint8_t* n = PART78_GetDataPointerByPGN(0x1F802);
  ASSERT_NE(n, nullptr);
  frame(0x1F802, kTractor, {1, 0, 0x70, 0xF5, 0x34, 0x12, 0xFF, 0xFF}); // course 62832: the largest taken
  EXPECT_EQ(word(n + 2), 0xF570);
  EXPECT_EQ(word(n + 4), 0x1234);
  frame(0x1F802, kTractor, {1, 0, 0x71, 0xF5, 0xFF, 0xFF, 0xFF, 0xFF}); // course and speed not valid
  EXPECT_EQ(word(n + 2), 0xF570);
  steps(31);
  frame(0x1F802, kTractor, {1, 0x02, 0, 0, 0x11, 0x11, 0xFF, 0xFF}); // a reference bit 1 set: not taken
  EXPECT_EQ(word(n + 4), 0xFFFF) << "the NMEA speed is dropped after 3 s";
  EXPECT_EQ(PART78_SpeedData.nmea_speed, 0);
}

TEST_F(TractorData, TwoWheelSpeedSourcesAreAConflictAfterTenSeconds) {
  run([] { (void)PART78_DefinePGN(0xFE48, PART78_RECEIVE_DATA, 0, 0); });
  const std::vector<uint8_t> speed = {0x10, 0x0E, 0, 0, 0, 0, 0xFF, 0xFD};
  auto tick = [&](bool second) {
    frame(0xFE48, kTractor, speed);
    if (second) frame(0xFE48, kSecond, speed);
    steps(1);
  };
  tick(false);
  EXPECT_EQ(PART78_SpeedData.wheel, 1);
  EXPECT_EQ(PART78_WheelSpeedTracking.sources, 1);
  for (int i = 0; i < 99; ++i) tick(true);
  EXPECT_EQ(PART78_WheelSpeedTracking.sources, 2);
  EXPECT_EQ(PART78_SpeedData.wheel, 1) << "under 10 s of conflict";
  tick(true);
  EXPECT_EQ(PART78_SpeedData.wheel, 2);
  EXPECT_EQ(PART78_DirectionData.wheel, 2);
  // The second tractor falls silent: after 3 s it is no longer a source.
  for (int i = 0; i < 29; ++i) tick(false);
  EXPECT_EQ(PART78_SpeedData.wheel, 2);
  tick(false);
  EXPECT_EQ(PART78_WheelSpeedTracking.sources, 1);
  EXPECT_EQ(PART78_WheelSpeedTracking.address[0], kTractor);
  EXPECT_EQ(PART78_SpeedData.wheel, 1);
  EXPECT_EQ(PART78_WheelSpeedTracking.conflict_age, 0);
  // Addresses outside 1..253 are never sources; a fourth node is not counted.
  frame(0xFE48, 254, speed);
  frame(0xFE48, kSecond, speed);
  frame(0xFE48, 0x28, speed);
  frame(0xFE48, 0x29, speed);
  EXPECT_EQ(PART78_WheelSpeedTracking.sources, 3);
}

TEST_F(TractorData, RepetitionRateRequestsSetThePeriodAndAreAnswered) {
  int8_t i = -1;
  run([&] {
    BUS_MODE = 3; // single bus: nothing on bus 1
    i = PART78_DefinePGN(0xFE44, PART78_SEND_DATA, 10, PART78_ALL_BUSES);
    PART78_Container[i].data[0] = 0x42;
  });
  steps(9);
  EXPECT_TRUE(sent().empty());
  steps(1);
  std::vector<Sent> out = sent();
  ASSERT_EQ(out.size(), 1u) << "every second, on bus 0 only";
  EXPECT_EQ(out[0].pgn, 0xFE44u);
  EXPECT_EQ(out[0].data[0], 0x42);

  struct Case {
    uint16_t rate;
    uint8_t period;
    bool answered;
  };
  for (const Case c : {Case{250, 3, true}, Case{65535, 3, false}, Case{0, 10, true}, Case{60000, 250, true}}) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(frame(0xCC00 | kMe, 0x30, {0x44, 0xFE, 0x00, uint8_t(c.rate), uint8_t(c.rate >> 8), 0xFF, 0xFF, 0xFF}, 1),
              1);
    EXPECT_EQ(PART78_Container[i].repeat_time, c.period);
    out = sent();
    ASSERT_EQ(out.size(), c.answered ? 1u : 0u);
    if (c.answered) {
      EXPECT_EQ(out[0].pgn, 0xFE0Eu);
      EXPECT_EQ(out[0].bus, 1) << "on the bus of the request";
      EXPECT_EQ(word(out[0].data.data() + 3), c.period * 100u);
    }
  }
  EXPECT_EQ(frame(0xCC00 | kMe, 0x30, {0x43, 0xFE, 0x00, 250, 0, 0xFF, 0xFF, 0xFF}), 0) << "not one of ours";
  EXPECT_EQ(frame(0xCC00 | 0x31, 0x30, {0x44, 0xFE, 0x00, 250, 0, 0xFF, 0xFF, 0xFF}), 0) << "to another node";
}

} // namespace
