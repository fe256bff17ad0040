// Board error codes and board callbacks: each code reaches its fault
// instance once per change, early errors leave the rate-limited test-fail
// frame on CAN channel 0 (from the claimed address only), and the driver callbacks wake the bridge task
// through the interrupt pipe. Runs in a kernel task on a powered board.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Partners.h"
#include "CL_Bridge.h"
#include "CL_DiagPages.h"
#include "CL_Display.h"
#include "CL_DistControl.h"
#include "CL_Fault.h"
#include "CL_Hard.h"
#include "CL_HwCurrent.h"
#include "CL_ObjectPool.h"
#include "CL_Service.h"
#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "cmx_tasks.h"
#include "can_driver.h"
#include "distance_control.h"
#include "kwp_transport.h"
#include "peers/can_peer.h"
#include "support/fault_transitions.h"
#include "support/task_runner.h"

namespace {

uint16_t g_bridge_events;

void bridge_like_task() {
  for (;;) g_bridge_events |= K_Event_Wait(0xFFFF, 0, K_EVENT_CLEAR_MATCH);
}

class BoardErrors : public ::testing::Test {
protected:
  void SetUp() override {
    g_bridge_events = 0;
    runner_ = std::make_unique<test::TaskRunner>([] {
      K_Task_Create_Stack(50, &BRIDGE_Slot, bridge_like_task, nullptr);
      K_Task_Start(BRIDGE_Slot);
    });
    peer_ = std::make_unique<test::CanPeer>(0);
    run([] {
      Fault_InitFaultManager();
      ISO_Application.Active_OpMode = OP_MODE_NORMAL;
      ISO_Application.Global_State = 5;
      call_active_error_messages(1);
      BRIDGE_SlaveCPUsAreReady = 0;
    });
  }
  void run(std::function<void()> fn) { runner_->in_task(std::move(fn)); }
  void wait_ms(uint64_t ms) { runner_->board().run_ms(ms); }

  static std::vector<std::pair<const Fault_Instance*, uint8_t>> drain() { return test::fault_transitions(); }

  // Test-fail frames (0x0CDAFFxx) seen on CAN channel 0 so far.
  std::vector<canbus::Frame> testfail_frames() {
    wait_ms(20); // the frames queued so far leave the transmit ring
    std::vector<canbus::Frame> out;
    for (const auto& f : peer_->received)
      if (f.frame.ext && (f.frame.id & 0xFFFFFF00u) == 0x0CDAFF00u) out.push_back(f.frame);
    return out;
  }
  // The diagnostic server at `sa`, and this ECU holding `claimed` (254:
  // nothing claimed yet) as the address manager's claim.
  static void server_and_claim(uint8_t sa, uint8_t claimed) {
    server_.own_addr = sa;
    p_kwp_server_session = &server_;
    ISO_Application.SA_Value = claimed;
    ISO_Application.ADRMG_State = claimed < 254 ? ADDR_MNG_CONNECTED : ADDR_MNG_CLAIMING_ADDRESS;
  }
  void TearDown() override {
    run([] {
      p_kwp_server_session = nullptr;
      ISO_Application.SA_Value = 254;
      ISO_Application.ADRMG_State = 0;
    });
    peer_.reset();
  }

  static inline s_kwp2000_session server_{};

  std::unique_ptr<test::TaskRunner> runner_;
  std::unique_ptr<test::CanPeer> peer_;
};

// ---------------------------------------------------------------- mapping

TEST_F(BoardErrors, CodeReachesItsFaultOncePerChange) {
  run([] {
    write_error_array(497, 5);
    write_error_array(497, 5);
    EXPECT_EQ(Fault__HwInit_SerialFlash.pValue->Status, SETFAULT);
    EXPECT_EQ(Fault__HwInit_SerialFlash.pValue->Occurence, 1);
    EXPECT_EQ(Fault__HwInit_SerialFlash.pValue->Env1, 5u);
    EXPECT_NE(Fault__HwInit_SerialFlash.pValue->Env2, 0u); // the reporter's address
    write_error_array(497, 0);
    write_error_array(497, 0);
    EXPECT_EQ(Fault__HwInit_SerialFlash.pValue->Status, RESETFAULT);
    auto q = drain();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], std::make_pair(&Fault__HwInit_SerialFlash, uint8_t(1)));
    EXPECT_EQ(q[1], std::make_pair(&Fault__HwInit_SerialFlash, uint8_t(0)));
    EXPECT_EQ(error_storage[497 - 256], 0u);
  });
}

TEST_F(BoardErrors, CodesOutsideTheRangeAreIgnored) {
  run([] {
    call_active_error_messages(0);
    for (uint16_t code : {0, 255, 512, 600, 0xFFFF}) write_error_array(code, 1);
    EXPECT_TRUE(drain().empty());
  });
  EXPECT_TRUE(testfail_frames().empty());
}

TEST_F(BoardErrors, CodesWithoutInstanceSetAndResetTheDummy) {
  run([] {
    write_error_array(433, 9);
    EXPECT_EQ(Fault__BasicLibDummy.pValue->Status, RESETFAULT);
    EXPECT_EQ(Fault__BasicLibDummy.pValue->Occurence, 1);
    EXPECT_EQ(Fault__BasicLibDummy.pValue->Env1, 433u);
    auto q = drain();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], std::make_pair(&Fault__BasicLibDummy, uint8_t(1)));
    EXPECT_EQ(q[1], std::make_pair(&Fault__BasicLibDummy, uint8_t(0)));
    callback_error_handler(600, 1); // a direct call outside the table
    EXPECT_EQ(Fault__BasicLibDummy.pValue->Env1, 600u);
  });
}

// Every code of the table (and its neighbours without instance).
TEST_F(BoardErrors, EveryCodeDrivesTheTableInstance) {
  std::map<uint16_t, const Fault_Instance*> expected = {
      {432, &Fault__SpiCom_WrongSpiChannel},
      {434, &Fault__SpiCom_NoSlaveAAnswer},
      {435, &Fault__SpiCom_DifferenceTime},
      {436, &Fault__SpiCom_DifferenceCounter},
      {437, &Fault__SpiCom_BusyError},
      {438, &Fault__SpiCom_WrongSendParam},
      {439, &Fault__SpiCom_WrongSlaveNo},
      {440, &Fault__SpiCom_SlaveConfigErr},
      {441, &Fault__SpiCom_InitErr},
      {443, &Fault__RamtestDmaSuspendError},
      {444, &Fault__RamtestDmaReleaseError},
      {445, &Fault__IO_RemapF2xxError},
      {446, &Fault__SpiCom_StructErr},
      {448, &Fault__ParameterError},
      {449, &Fault__AssembleFieldError},
      {451, &Fault__FlashBlockDefaultErr},
      {452, &Fault__ConverterChannelErr},
      {453, &Fault__CalibrationfieldErr},
      {454, &Fault__FlashReadParameter},
      {455, &Fault__WatchdogWrongTask},
      {456, &Fault__WatchdogWrongTrigger},
      {457, &Fault__WatchdogInitTimeoutErr},
      {458, &Fault__WatchdogInitErr},
      {459, &Fault__TimeoutHwWdTrigger},
      {460, &Fault__TemperatureDiff},
      {461, &Fault__Temperature},
      {462, &Fault__WatchdogTriggerStop},
      {463, &Fault__HardFaultInterrupt},
      {480, &Fault__StlStartupIntegrity},
      {481, &Fault__StlRunIntegrity},
      {482, &Fault__Supply_PvdError},
      {483, &Fault__FlashTestError},
      {484, &Fault__CpuTestError},
      {485, &Fault__HeapErrorcond},
      {486, &Fault__HeapTestError},
      {487, &Fault__StackTestError},
      {488, &Fault__PowerSupplyError},
      {489, &Fault__RamTestError},
      {490, &Fault__ParameterErr},
      {491, &Fault__SlaveDownloadErr},
      {495, &Fault__HighSideSwitchCurrentError},
      {496, &Fault__Supply_PvdIrqError},
      {497, &Fault__HwInit_SerialFlash},
      {498, &Fault__HwInit_Watchdog},
      {499, &Fault__BootLoaderDownload},
      {500, &Fault__IO_WrongIO},
      {501, &Fault__HwInit_AdChannel},
      {502, &Fault__HwSet_AdChannel},
      {503, &Fault__BridgeConfigError},
      {504, &Fault__SlaveError},
      {505, &Fault__I2C_PortBusyError},
      {506, &Fault__I2C_PortDataLostError},
      {507, &Fault__I2C_PortResetError},
      {508, &Fault__I2C_PortInitError},
      {509, &Fault__I2C_WriteError},
      {510, &Fault__I2C_ReadError},
      {511, &Fault__HwInit_ModuleErr},
  };
  for (uint16_t c = 256; c <= 383; ++c) expected[c] = &Fault__IO_WrongIoConfiguration;
  for (uint16_t c = 416; c <= 431; ++c) expected[c] = &Fault__WatchdogWrongTaskTrigger;
  for (uint16_t c = 464; c <= 479; ++c) expected[c] = &Fault__StlBridgeTest;

  run([&] {
    for (uint16_t code = 256; code <= 511; ++code) {
      SCOPED_TRACE(code);
      Fault_InitFaultManager();
      write_error_array(code, 0x100u);
      auto q = drain();
      auto it = expected.find(code);
      if (it == expected.end()) {
        ASSERT_EQ(q.size(), 2u);
        EXPECT_EQ(q[0].first, &Fault__BasicLibDummy);
      } else {
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].first, it->second);
        EXPECT_EQ(q[0].second, 1);
        write_error_array(code, 0);
        const bool resettable = it->second->pParameters->ResetAllowed != NO_RESET;
        EXPECT_EQ(it->second->pValue->Status, resettable ? RESETFAULT : SETFAULT);
      }
    }
  });
}

TEST_F(BoardErrors, DownloadModeKeepsCodesFromTheFaultManager) {
  run([] {
    ISO_Application.Active_OpMode = OP_MODE_DOWNLOAD;
    write_error_array(461, 3);
    EXPECT_EQ(error_storage[461 - 256], 3u);
    EXPECT_EQ(Fault__Temperature.pValue->Status, INITFAULT);
    ISO_Application.Active_OpMode = OP_MODE_NORMAL;
    write_error_array(461, 3); // unchanged value: not passed on
    EXPECT_EQ(Fault__Temperature.pValue->Status, INITFAULT);
    EXPECT_TRUE(drain().empty());
  });
}

TEST_F(BoardErrors, AdChannelFaultsSetOnlyInNormalMode) {
  run([] {
    ISO_Application.Active_OpMode = OP_MODE_INIT;
    write_error_array(501, 7);
    EXPECT_EQ(Fault__HwInit_AdChannel.pValue->Status, RESETFAULT);
    ISO_Application.Active_OpMode = OP_MODE_NORMAL;
    write_error_array(501, 8);
    EXPECT_EQ(Fault__HwInit_AdChannel.pValue->Status, SETFAULT);
  });
}

TEST_F(BoardErrors, HighSideOverCurrentNeedsTheTerminalState) {
  run([] {
    ISO_Application.Global_State = 4;
    write_error_array(495, 0x10);
    EXPECT_EQ(Fault__HighSideSwitchCurrentError.pValue->Status, INITFAULT);
    EXPECT_EQ(old_error_data, 0u);

    ISO_Application.Global_State = 5;
    // A master on a type-12 board: error data 257 + 0x1F = connector B,
    // contact 32 opens the operator message box over the mask shown.
    WORKING_SET = 1;
    MASTER_ECU = 1;
    ISO_Application.ECU_Type = 12;
    OP_DiagResourceIsActive = 1;
    DISP_Mask = 14001;
    DIAG_MessageType = 0;
    DIAG_MsgDisplayMask = 0xFFFF;
    write_error_array(495, 0xFFFF); // connector B, contact 0: no such contact
    EXPECT_EQ(Fault__HighSideSwitchCurrentError.pValue->Status, SETFAULT);
    EXPECT_EQ(DIAG_MessageType, 0u);
    write_error_array(495, 0x1F);
    EXPECT_EQ(DIAG_MessageType, MSG_TYPE_HS_OVER_CURRENT);
    EXPECT_EQ(DIAG_MessageData, 0xFF0120u);
    EXPECT_EQ(DISP_NewMask, DIAG_MESSAGE_BOX_MASK);
    EXPECT_EQ(DIAG_MsgDisplayMask, 14001u) << "the mask to return to";
    OP_DiagResourceIsActive = 0;
    write_error_array(495, 0);
    EXPECT_EQ(Fault__HighSideSwitchCurrentError.pValue->Status, RESETFAULT);
    EXPECT_EQ(old_error_data, 3u);
  });
}

TEST_F(BoardErrors, UniversalInputOverCurrentIsPassedToTheHardwareLayer) {
  run([] {
    // A NAMUR input claimed on the pin of input channel 8 (connector B).
    const uint8_t pin = HW_InputChannelTable[8].Pin;
    const uint32_t word = 0x01000015u | uint32_t(pin) << 16;
    const uint8_t ch = HW_GetInputChannel(1, pin);
    ASSERT_EQ(ch, 8u);
    InputChannel& img = HW_InpChannel[ch - 1u];
    img = InputChannel{};
    img.PortDef = uint16_t(PORT_TYPE_ANA_UNI_IN | PORT_AI_NAMUR | ch);
    ISO_Application.Global_State = 4;
    write_error_array(302, word); // too early
    EXPECT_EQ(img.error, 0u);
    ISO_Application.Global_State = 5;
    write_error_array(301, word - 1u); // another error code
    EXPECT_EQ(img.error, 0u);
    write_error_array(300, word); // low byte 21
    EXPECT_EQ(img.error, HW_OVERCURRENT_DETECTED);
    img = InputChannel{};
  });
}

// ---------------------------------------------------------------- test-fail frame

// Before the claim nothing may leave from the null address but address
// claims: the frame is dropped. Once the server's address is claimed the
// frame leaves from it.
TEST_F(BoardErrors, EarlyErrorLeavesTheTestfailFrameOnlyFromTheClaimedAddress) {
  const std::pair<uint8_t, uint8_t> unclaimed[] = {{22, 254}, {22, 0x87}}; // server, claim
  for (const auto& [server, claimed] : unclaimed) {
    run([s = server, c = claimed] {
      server_and_claim(s, c);
      call_active_error_messages(0);
      write_error_array(0x1F1, 0x1000u + c);
    });
    EXPECT_TRUE(testfail_frames().empty()) << "server " << int(server) << ", claimed " << int(claimed);
    for (const auto& f : peer_->received) EXPECT_NE(f.frame.id & 0xFFu, 0xFEu) << std::hex << f.frame.id;
  }
  run([] {
    server_and_claim(0x87, 0x87);
    write_error_array(0x1F1, 0x12345678);
  });
  auto frames = testfail_frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].id, 0x0CDAFF87u);
  EXPECT_EQ(frames[0].dlc, 8);
  const uint8_t bytes[8] = {0x07, 0xE2, 0x01, 0xF1, 0x12, 0x34, 0x56, 0x78};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(frames[0].data[i], bytes[i]) << i;

  run([] {
    write_error_array(0x1F1, 0x12345678); // unchanged: no frame
    call_active_error_messages(2);        // ignored: frames stay on
    write_error_array(0x1F1, 1);
  });
  EXPECT_EQ(testfail_frames().size(), 2u);
  run([] {
    call_active_error_messages(1);
    write_error_array(0x1F1, 2);
  });
  EXPECT_EQ(testfail_frames().size(), 2u);
}

TEST_F(BoardErrors, TestfailFramesAreRateLimited) {
  run([] {
    server_and_claim(0x87, 0x87);
    call_active_error_messages(0);
    for (uint32_t v = 1; v <= 21; ++v) write_error_array(300, v);
  });
  EXPECT_EQ(testfail_frames().size(), 20u); // the 21st within 100 ms is held back
  wait_ms(30);
  run([] { write_error_array(300, 99); }); // 50 ms after the burst
  EXPECT_EQ(testfail_frames().size(), 20u);
  wait_ms(40);
  // More than 100 ms after the last frame: a new burst starts with this report.
  run([] { write_error_array(300, 100); });
  auto frames = testfail_frames();
  ASSERT_EQ(frames.size(), 21u);
  EXPECT_EQ(frames[20].data[7], 100);
  run([] {
    for (uint32_t v = 101; v <= 125; ++v) write_error_array(300, v);
  });
  EXPECT_EQ(testfail_frames().size(), 40u);
}

// ---------------------------------------------------------------- callbacks

TEST_F(BoardErrors, CanReceptionWakesTheBridge) {
  const std::pair<uint8_t, uint16_t> cases[] = {{0, 0x02}, {1, 0x04}, {2, 0x20}, {3, 0}, {255, 0}};
  for (const auto& [channel, event] : cases) {
    g_bridge_events = 0;
    run([ch = channel] { callback_can_rec(ch); });
    wait_ms(1);
    EXPECT_EQ(g_bridge_events, event) << int(channel);
  }
}

TEST_F(BoardErrors, NewDistanceValueOfUsedChannelReachesTheRuntime) {
  run([] {
    DC_LocalIndex[1] = 0x2003; // sensor 3
    // Driver slot 1 measuring on echo channel 8 with a new echo time of
    // 72164 x 0.1 us (1234 mm).
    dc_initialized_mask = 0x02;
    dc_sensor[1].echo_channel = 8;
    dc_sensor[1].condition = 1;
    dc_sensor[1].new_data = 1;
    uss_sensor_pos_by_freq[8] = 2;
    uss_var[1].freq_mul = 1.0f;
    uss_data[1].distance = 72164;
    DC_Counter[1] = 9;
    callback_distance_control_new_data(2); // unused channel: nothing
    callback_distance_control_new_data(7); // no such channel
    EXPECT_EQ(DC_EmitEvent, 0);
    callback_distance_control_new_data(1);
    EXPECT_EQ(DC_curState[3], 1234);
    EXPECT_EQ(DC_Counter[1], 0);
    EXPECT_EQ(DC_EmitEvent, 0x02);
    dc_reset_state();
    DC_InitializeVariables();
  });
  wait_ms(1);
  EXPECT_EQ(g_bridge_events, 0x10);
}

TEST_F(BoardErrors, SlaveLinkStartMarksSlavesReady) {
  run([] {
    callback_spi_ready(SLAVEBOOT);
    EXPECT_EQ(lib_ready, SLAVEBOOT);
    EXPECT_EQ(BRIDGE_SlaveCPUsAreReady, 0);
    callback_spi_ready(START);
    EXPECT_EQ(lib_ready, START);
    EXPECT_EQ(BRIDGE_SlaveCPUsAreReady, 1);
    EXPECT_EQ(callback_hw_specific_output(), 0);
  });
}

} // namespace
