// The working-set I/O exchange on the master's side, on the real hardware
// task with the seeded table: a member at location 1 (address 0x90) is a
// connected partner; frames handed to the bridge are taken from its
// mailbox. Output frames, the frequency frame in both of its forms, data
// items, the configuration file and its check, over-current items and the
// topology check.
#include "hard_fixture.h"

#include "CL_AddressManager.h"
#include "CL_Crc.h"
#include "CL_DiagPages.h"
#include "CL_Display.h"
#include "CL_ObjectPool.h"
#include "CL_PoolScaling.h"
#include "CL_HardExchange.h"

namespace hard_test {
namespace {

using namespace seed;
using Frame = std::vector<uint8_t>;

class HardExchange : public HardBoard {
protected:
  explicit HardExchange(FunctionConfig* table = seed::fresh()) {
    connect_member();
    install(table);
  }
  // The command frames handed to the bridge since the last call.
  std::vector<Frame> sent() {
    std::vector<Frame> out;
    in_task([&] {
      while (uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(BRIDGE_MAILBOX, 0, K_NO_WAIT))) {
        const _iso_frame& f = reinterpret_cast<CMXBlock*>(b)->ISO_msg;
        EXPECT_EQ(f.PDU_Format, 0xEF);
        EXPECT_EQ(f.PDU_Specific, 0x90);
        EXPECT_EQ(f.Priority, 7);
        EXPECT_EQ(f.Bus_ID, 1);
        out.emplace_back(f._data, f._data + 8);
        k_mem_fb_release_s(&MSG_POOL, b);
      }
    });
    return out;
  }
  static std::vector<Frame> with(const std::vector<Frame>& all, uint8_t cmd) {
    std::vector<Frame> r;
    for (const Frame& f : all)
      if (f[0] == cmd) r.push_back(f);
    return r;
  }
};

TEST_F(HardExchange, StaticOutputFrameFollowsThePartnerOutputAndRepeatsAfter200ms) {
  (void)sent();
  key(F_PARTNER_OUT, KEY_BEGIN, 0);
  run_ms(20);
  std::vector<Frame> e0 = with(sent(), WS_CMD_OUTPUT_STATES);
  ASSERT_FALSE(e0.empty());
  EXPECT_EQ(e0.back(), (Frame{0xE0, 0x10, 0, 0, 0, 0, 0, 0xFF})) << "output 5: byte 1 bit 4";
  // Unchanged: the next output computation within 200 ms sends nothing.
  in_task([] { HW_SignalOutputUpdateEvent(); });
  run_ms(20);
  EXPECT_TRUE(with(sent(), WS_CMD_OUTPUT_STATES).empty());
  run_ms(250);
  in_task([] { HW_SignalOutputUpdateEvent(); });
  run_ms(20);
  EXPECT_EQ(with(sent(), WS_CMD_OUTPUT_STATES).size(), 1u) << "repeated once 200 ms have passed";
  key(F_PARTNER_OUT, KEY_RELEASED, 0);
  run_ms(20);
  e0 = with(sent(), WS_CMD_OUTPUT_STATES);
  ASSERT_FALSE(e0.empty());
  EXPECT_EQ(e0.back()[1], 0u);
}

// The partner output as a PWM output (the module's output 39, initial
// duty 400 per mille).
FunctionConfig* partner_pwm_table() {
  FunctionConfig* t = seed::fresh();
  for (uint16_t i = 0; i < kCount; ++i)
    if (t[i].FctId == F_PARTNER_OUT) {
      t[i].PortDef1 = uint16_t(0x2000u | PORT_TYPE_PWM_OUT | 39u);
      t[i].InvId2 = uint16_t(PORT_PWM_SET_INITIAL_VALUE | 400u);
    }
  return t;
}

class HardExchangePwm : public HardExchange {
protected:
  HardExchangePwm() : HardExchange(partner_pwm_table()) {}
};

// A PWM output lent by the member: its duty goes as 0xE1 (list position 0,
// bit 15 the on state), repeated when unchanged only after 200 ms.
TEST_F(HardExchangePwm, PwmOutputOnTheMemberTravelsAsItsValue) {
  ASSERT_EQ(HW_IOCounter[1].pOutput, 1u) << "the member's PWM list";
  (void)sent();
  key(F_PARTNER_OUT, KEY_BEGIN, 0);
  run_ms(20);
  std::vector<Frame> e1 = with(sent(), WS_CMD_PWM_OUTPUTS);
  ASSERT_FALSE(e1.empty());
  EXPECT_EQ(e1.back(), (Frame{0xE1, 0, 0x90, 0x81, 0xFF, 0xFF, 0xFF, 0xFF})) << "0x8000 | 400";
  in_task([] {
    EXPECT_EQ(HW_SetPWMValue(num(F_PARTNER_OUT), 600, 0), 1u);
    HW_SignalOutputUpdateEvent();
  });
  run_ms(20);
  e1 = with(sent(), WS_CMD_PWM_OUTPUTS);
  ASSERT_FALSE(e1.empty());
  EXPECT_EQ(e1.back(), (Frame{0xE1, 0, 0x58, 0x82, 0xFF, 0xFF, 0xFF, 0xFF})) << "0x8000 | 600";
  in_task([] { HW_SignalOutputUpdateEvent(); });
  run_ms(20);
  EXPECT_TRUE(with(sent(), WS_CMD_PWM_OUTPUTS).empty()) << "unchanged within 200 ms";
  key(F_PARTNER_OUT, KEY_RELEASED, 0);
  run_ms(20);
  e1 = with(sent(), WS_CMD_PWM_OUTPUTS);
  ASSERT_FALSE(e1.empty());
  EXPECT_EQ(e1.back()[3] & 0x80, 0) << "off";
}

// The frequency frame at the edges of the count: a member's sender, then
// the master's receiver reading what was sent.
TEST_F(HardExchange, FrequencyFrameTable) {
  struct Case {
    const char* name;
    uint32_t count;
    bool long_form;
  };
  const Case cases[] = {
      {"count 0", 0, false},
      {"count 0x00FFFFFE: pulses in bytes 2-3", 0x00FFFFFEu, false},
      {"count 0x00FFFFFF: frequency in bytes 2-5", 0x00FFFFFFu, true},
      {"count 0xFFFFFFFF", 0xFFFFFFFFu, true},
  };
  const uint8_t local = uint8_t(HW_GetInputPortDefinition(num(I_FREQUENCY)) & PORT_INPUT_ID);
  ASSERT_GE(local, 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_task([&] {
      // The member's side: its list position 0 is our frequency input.
      InputChannel& in = HW_InpChannel[local - 1u];
      in.Data.Digital.fFreq = 12.5f;
      in.Data.Digital.Count = c.count;
      HW_dInputArray[1][0] = uint8_t(local - 1u);
      // The master's side: the member's channel 3 at list position 0.
      InputChannel& img = HW_PartnerInpChannel[1][2];
      img = InputChannel{};
      img.PortDef = uint16_t(0x2000u | PORT_TYPE_FREQ_IN | 3u);
      img.Data.Digital.Count = 7;
      img.DataAge = 9;
      EXPECT_EQ(HW_SendDigitalInputValueMessage(1, 0), 1u);
      EXPECT_EQ(in.Data.Digital.Count, c.long_form ? c.count : 0u) << "a long count stays with the member";
      HW_dInputArray[1][0] = 2;
    });
    const std::vector<Frame> e9 = with(sent(), WS_CMD_DIGITAL_INPUTS);
    ASSERT_EQ(e9.size(), 1u);
    const Frame& f = e9[0];
    if (c.long_form) {
      EXPECT_EQ(f[6], 0xFF);
      EXPECT_EQ(f[7], 0xFF);
    } else {
      EXPECT_EQ(f[2] | f[3] << 8, int(c.count & 0xFFFFu));
    }
    in_task([&] {
      HW_WriteDigitalInputFromWS(f.data(), kMember);
      const InputChannel& img = HW_PartnerInpChannel[1][2];
      EXPECT_FLOAT_EQ(img.Data.Digital.fFreq, 12.5f);
      EXPECT_EQ(img.Data.Digital.Count, c.long_form ? 7u : 7u + (c.count & 0xFFFFu));
      EXPECT_EQ(img.DataAge, 0u);
    });
  }
  in_task([] {
    // A position without a channel (bytes 2-7 0xFF) and an empty list position change nothing.
    InputChannel& img = HW_PartnerInpChannel[1][2];
    img.Data.Digital.fFreq = 3.0f;
    const uint8_t none[8] = {0xE9, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    HW_WriteDigitalInputFromWS(none, kMember);
    const uint8_t empty[8] = {0xE9, 5, 1, 0, 0, 0, 0x20, 0x41};
    HW_WriteDigitalInputFromWS(empty, kMember);
    EXPECT_FLOAT_EQ(img.Data.Digital.fFreq, 3.0f);
    HW_dInputArray[1][0] = HW_LIST_EMPTY;
  });
}

// The member's static input frame reaches the master's input function on
// the member's pin; a frame from a partner that is not connected does not.
TEST_F(HardExchange, StaticInputFrameReachesTheMastersFunction) {
  ASSERT_EQ(HW_IOCounter[1].sInput, 1u);
  const uint8_t on[8] = {0xE8, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t off[8] = {0xE8, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  in_task([&] { HW_WriteStaticInputFromWS(on, kMember); });
  EXPECT_EQ(HW_GetStaticState(num(I_PARTNER)), 1u);
  in_task([&] { HW_WriteStaticInputFromWS(off, kMember); });
  EXPECT_EQ(HW_GetStaticState(num(I_PARTNER)), 0u);
  ADRMG_Partner[kMember].PartnerState = 0;
  in_task([&] { HW_WriteStaticInputFromWS(on, kMember); });
  EXPECT_EQ(HW_GetStaticState(num(I_PARTNER)), 0u);
  ADRMG_Partner[kMember].PartnerState = PARTNER_CONNECTED;
}

// A member's input that the member no longer refreshes (the member gone, or
// its frames lost) reads as not available once its image is older than the
// member's alive time-out (3 s) and the input's refresh: 0, as a broken
// local sensor; the next frame makes it available again.
TEST_F(HardExchange, AMembersInputNoLongerRefreshedReadsAsNotAvailable) {
  const uint8_t on[8] = {0xE8, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  in_task([&] { HW_WriteStaticInputFromWS(on, kMember); });
  ASSERT_EQ(HW_GetStaticState(num(I_PARTNER)), 1u);
  const uint16_t r = HW_IsInputFunctionConfigured(num(I_PARTNER), PORT_TYPE_STATIC_IN);
  ASSERT_EQ(r >> 8, 1u) << "the member's image";
  InputChannel* img = HW_GetInputImage(1, uint8_t(r));
  ASSERT_NE(img, nullptr);
  const FunctionConfig* f = HW_GetFunctionRecord(img->FunctionId);
  ASSERT_NE(f, nullptr);
  const uint32_t period = HW_RefreshMs >= 10u ? HW_RefreshMs : 50u;
  const uint32_t refresh = (f->Param1 & PARAM_FCT_INP_REFRESH_RATE) ? (f->Param1 & PARAM_FCT_INP_REFRESH_RATE) : 1u;
  const uint32_t limit = (3000u + refresh * period) / period; // input periods
  img->DataAge = uint8_t(limit);
  EXPECT_EQ(HW_GetStaticState(num(I_PARTNER)), 1u) << "within the time-out";
  EXPECT_EQ(HW_IsInputAvailable(num(I_PARTNER)), 1u);
  img->DataAge = uint8_t(limit + 1u);
  EXPECT_EQ(HW_GetStaticState(num(I_PARTNER)), 0u) << "older: not available";
  EXPECT_EQ(HW_IsInputAvailable(num(I_PARTNER)), 0u);
  in_task([&] { HW_WriteStaticInputFromWS(on, kMember); });
  EXPECT_EQ(HW_GetStaticState(num(I_PARTNER)), 1u) << "refreshed again";
  EXPECT_EQ(HW_IsInputAvailable(num(I_PARTNER)), 1u);
  // Ageing by the hardware task's input refresh reaches it the same way;
  // the member's frames bring it back.
  in_task([&] {
    for (uint32_t i = 0; i <= limit; ++i) HW_UpdateInputs();
  });
  EXPECT_EQ(HW_GetStaticState(num(I_PARTNER)), 0u);
  EXPECT_EQ(HW_IsInputAvailable(num(I_PARTNER)), 0u);
  EXPECT_GT(HW_GetInputAge(num(I_PARTNER)), 3000u) << "ms since its last frame";
  in_task([&] { HW_WriteStaticInputFromWS(on, kMember); });
  EXPECT_EQ(HW_IsInputAvailable(num(I_PARTNER)), 1u);
  EXPECT_EQ(HW_GetInputAge(num(I_PARTNER)), 0u);
}

// The member asks for the data-mask scaling (65) and offsets (66) of the
// master's default pool: each answered with its value.
TEST_F(HardExchange, DataMaskScalingAndOffsetsAreAnswered) {
  const _ResizingCommand kept = OP_DefaultPoolResizing;
  OP_DefaultPoolResizing.DataMaskArea_XOffset = 0x0102;
  OP_DefaultPoolResizing.DataMaskArea_YOffset = 0x0304;
  (void)sent();
  in_task([] {
    const uint8_t offsets[8] = {0xC2, 0x06, 66, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    HW_ReceiveExchangeDataMessage(offsets, kMember);
  });
  EXPECT_EQ(sent(), (std::vector<Frame>{{0xC2, 0x06, 66, 0, 0x04, 0x03, 0x02, 0x01}}));
  in_task([] {
    const uint8_t scaling[8] = {0xC2, 0x03, 65, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    HW_ReceiveExchangeDataMessage(scaling, kMember);
  });
  const std::vector<Frame> s65 = sent();
  ASSERT_EQ(s65.size(), 1u);
  EXPECT_EQ(Frame(s65[0].begin(), s65[0].begin() + 4), (Frame{0xC2, 0x03, 65, 0}));
  OP_DefaultPoolResizing = kept;
}

TEST_F(HardExchange, DataItemEncodingTable) {
  struct Case {
    const char* name;
    uint8_t instance, operation, format;
    uint16_t id;
    uint32_t value;
    const char* text;
    bool sent;
    Frame frame;
  };
  const Case cases[] = {
      {"boolean inverted: 0 goes as 1", 1, 0, 0x82, 5, 0, nullptr, true, {0xC2, 0x02, 5, 0, 1, 0xFF, 0xFF, 0xFF}},
      {"unsigned 16 bits", 1, 0, 4, 64, 0x0120, nullptr, true, {0xC2, 0x04, 64, 0, 0x20, 0x01, 0xFF, 0xFF}},
      {"float, reading request",
       1,
       1,
       7,
       0x1234,
       0x41200000,
       nullptr,
       true,
       {0xC2, 0x47, 0x34, 0x12, 0, 0, 0x20, 0x41}},
      {"short string", 1, 0, 8, 9, 0, "ab", true, {0xC2, 0x08, 9, 0, 2, 'a', 'b', 0}},
      {"error information is never sent", 1, 0, 1, 5, 0, nullptr, false, {}},
      {"format 9 is never sent", 1, 0, 9, 5, 0, nullptr, false, {}},
      {"identifier 0", 1, 0, 3, 0, 0, nullptr, false, {}},
      {"identifier 0xFFFF", 1, 0, 3, 0xFFFF, 0, nullptr, false, {}},
      {"a string read request", 1, 1, 8, 9, 0, "ab", false, {}},
      {"instance 8", 8, 0, 3, 5, 0, nullptr, false, {}},
      {"an unknown partner", 2, 0, 3, 5, 0, nullptr, false, {}},
  };
  run_ms(300);
  (void)sent(); // the output frames of the start
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_task([&] {
      const void* v = c.text ? static_cast<const void*>(c.text) : static_cast<const void*>(&c.value);
      EXPECT_EQ(HW_EmitDataExchange(c.instance, c.operation, c.format, c.id, v), c.sent ? 1u : 0u);
    });
    const std::vector<Frame> f = sent();
    if (c.sent) {
      ASSERT_EQ(f.size(), 1u);
      EXPECT_EQ(f[0], c.frame);
    } else {
      EXPECT_TRUE(f.empty());
    }
  }
}

// The file for location 1: its lists and the whole table under a CRC-16; a
// member takes a stored file only when command, version and CRC hold.
TEST_F(HardExchange, ConfigurationFileCarriesTheLocationsListsUnderItsCrc) {
  in_task([this] {
    const uint16_t crc = HW_BuildConfigurationForSlave(1);
    const ExtConfig& c = HW_ExtConfig;
    EXPECT_EQ(c.IOCmd, 0xC3);
    EXPECT_EQ(c.IOVersion, 2);
    EXPECT_EQ(c.Length, 7746);
    EXPECT_EQ(c.CRC16, crc);
    EXPECT_EQ(crc, CRC16_CalculateChecksum(reinterpret_cast<const uint8_t*>(&c) + 4, 7746, 0));
    EXPECT_EQ(c.IOsUsed.sInput, HW_IOCounter[1].sInput);
    EXPECT_EQ(c.IOsUsed.sInput, 1u) << "the partner input";
    EXPECT_EQ(c.IOsMax.pOutput, 8u);
    EXPECT_EQ(std::memcmp(c.sInpChannels, HW_sInputArray[1], 16), 0);
    EXPECT_EQ(c.NumFunctions, kCount);
    EXPECT_EQ(std::memcmp(c.arFunction, table_, kCount * sizeof(FunctionConfig)), 0);
    EXPECT_EQ(c.arFunction[kCount].FctId, 0u) << "zeros after the table";

    // A stored file read back: good, then with one byte changed.
    HW_ExtFunctionState = HW_EXT_READING;
    HW_LoadStoredExternalConfiguration();
    EXPECT_EQ(HW_ExtFunctionState, HW_EXT_STORED_VALID);
    EXPECT_EQ(HW_NumOfExtFunctions, kCount);
    EXPECT_EQ(HW_pExtFunctions, HW_ExtConfig.arFunction);
    HW_pExtFunctions = nullptr;
    HW_NumOfExtFunctions = 0;
    reinterpret_cast<uint8_t*>(&HW_ExtConfig)[100] ^= 1u;
    HW_ExtFunctionState = HW_EXT_READING;
    HW_LoadStoredExternalConfiguration();
    EXPECT_EQ(HW_ExtFunctionState, HW_EXT_NOTHING_STORED);
    EXPECT_EQ(HW_pExtFunctions, nullptr);
    HW_ExtFunctionState = HW_EXT_NONE;
  });
}

TEST_F(HardExchange, MemberItemsOfOverCurrentAndTheTopologyCheck) {
  OP_DiagResourceIsActive = 1;
  DISP_Mask = 14001;
  in_task([] {
    // An input channel of the member in over-current.
    const uint8_t input[8] = {0xC2, 0x03, 7, 0, HW_OVERCURRENT_DETECTED, 0xFF, 0xFF, 0xFF};
    HW_ReceiveExchangeDataMessage(input, kMember);
    EXPECT_EQ(HW_PartnerInpChannel[1][6].error, HW_OVERCURRENT_DETECTED);
    EXPECT_EQ(HW_GetNextOverCurrentDetected(0), uint16_t(1u << 8 | 7u));
    // A high-side output of the type-12 member at connector B, contact 32.
    const uint8_t output[8] = {0xC2, 0x04, 64, 0, 0x20, 0x01, 0xFF, 0xFF};
    HW_ReceiveExchangeDataMessage(output, kMember);
  });
  EXPECT_EQ(DIAG_MessageType, MSG_TYPE_HS_OVER_CURRENT) << "the member's output at B32";
  EXPECT_EQ(DIAG_MessageData, uint32_t(ADRMG_GetPartnerInstance(kMember)) << 16 | 0x0120u);

  // The member reports type 19 where the list records 12: a conflict.
  in_task([] {
    HW_SetMemberDeviceType(kMember, 19, 0);
    HW_CheckWorkingSetTopology();
  });
  EXPECT_EQ(Fault__HW_BadWSTopology.pValue->Status, SETFAULT);
  EXPECT_EQ(DIAG_MessageType, MSG_TYPE_WS_PLATFORM_INVALID) << "replaces the box shown";
  EXPECT_EQ(HW_CheckTopology, 1u) << "checked again at the next pass";
  // Type 12 as recorded: the fault is reset and the check done; a new
  // member at a location without a recorded type is recorded.
  in_task([] {
    HW_Platforms.devices[2].device_type = 0;
    EXPECT_EQ(ADRMG_SetPartner(0, 0, ~0u, ~0u, PARTNER_WORKING_SET_MEMBER, 2, 1, 0, 30), 2);
    ADRMG_Partner[2].Address = 0x91;
    ADRMG_Partner[2].PartnerState = PARTNER_CONNECTED;
    HW_SetMemberDeviceType(2, 18, 4);
    HW_SetMemberDeviceType(kMember, 12, 0);
    HW_CheckWorkingSetTopology();
  });
  EXPECT_EQ(Fault__HW_BadWSTopology.pValue->Status, RESETFAULT);
  EXPECT_EQ(HW_CheckTopology, 0u);
  EXPECT_EQ(HW_Platforms.devices[2].device_type, 18u);
  EXPECT_EQ(HW_Platforms.devices[2].module_type, 4u);
  EXPECT_EQ(devices_[2].device_type, 18u) << "copied to the application's device list";
  EXPECT_EQ(devices_crc_, HW_CalculatePlatformChecksum(devices_));
}

} // namespace
} // namespace hard_test
