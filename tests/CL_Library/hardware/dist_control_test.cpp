// Distance sensors of the runtime on the real hardware task: a sensor whose
// trigger and echo functions sit on this ECU's pins is set up on the
// distance driver, measures the board's transducer and hands its value to
// the application and its software input channel; the distance message
// 0xEB to a member (its bytes and when it is not sent), the values
// received from a member, and, on the booted image, a tester's injected
// distance.
#include "hard_fixture.h"
#include "CL_Library/runtime_image.h"

#include "CL_AddressManager.h"
#include "CL_Crc.h"
#include "CL_KWPLink.h"
#include "CL_ProcessDeps.h"
#include "CL_DistControl.h"
#include "CL_HardExchange.h"
#include "board/ultrasonic_testctl.h"
#include "distance_control.h"

namespace hard_test {
namespace {

using Frame = std::vector<uint8_t>;

// The seeded table with sensor 0: trigger on output channel 40 (connector
// B contact 3, TIM4 CH4 on PB9), echo on the software input channel 8
// (B contact 30, TIM3 CH1 on PA6), 26 ms cycle, 540 us burst.
FunctionConfig* table_with_sensor() {
  static FunctionConfig t[seed::kCount + 2];
  const FunctionConfig* s = seed::fresh();
  for (uint16_t i = 0; i < seed::kCount; ++i) t[i] = s[i];
  t[seed::kCount] = FunctionConfig{};
  t[seed::kCount].FctId = FUNCTION_DIRECT_FIRST;
  t[seed::kCount].PortDef1 = PORT_TYPE_DC_TRIG_OUT | 40u;
  t[seed::kCount].InvId1 = 26;
  t[seed::kCount].InvId2 = 540;
  t[seed::kCount + 1] = FunctionConfig{};
  t[seed::kCount + 1].FctId = FUNCTION_DIRECT_FIRST | FUNCTION_TYPE_INPUT;
  t[seed::kCount + 1].PortDef1 = 0x0580u | 8u;
  t[seed::kCount + 1].InvId1 = 2200;
  t[seed::kCount + 1].InvId2 = 65;
  return t;
}

class DistanceSensors : public HardBoard {
protected:
  DistanceSensors() {
    connect_member();
    in_task([] {
      dc_reset_state();
      DC_InitializeVariables();
    });
  }
  std::vector<Frame> sent() {
    std::vector<Frame> out;
    in_task([&] {
      while (uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(BRIDGE_MAILBOX, 0, K_NO_WAIT))) {
        const _iso_frame& f = reinterpret_cast<CMXBlock*>(b)->ISO_msg;
        if (f._data[0] == WS_CMD_DISTANCE_VALUES) {
          EXPECT_EQ(f.PDU_Specific, 0x90);
          out.emplace_back(f._data, f._data + 8);
        }
        k_mem_fb_release_s(&MSG_POOL, b);
      }
    });
    return out;
  }
  static std::vector<int32_t> distance_hook_values(uint8_t sensor) {
    std::vector<int32_t> v;
    for (uint16_t i = 0; i < UI_HookTraceCount && i < UI_HOOK_TRACE_SIZE; ++i)
      if (UI_HookTrace[i].hook == UI_HOOK_DISTANCE_DATA && (UI_HookTrace[i].arg >> 24) == sensor) {
        const uint32_t a = UI_HookTrace[i].arg & 0xFFFFFFu;
        v.push_back(int32_t(a & 0x800000u ? a | 0xFF000000u : a));
      }
    return v;
  }
};

TEST_F(DistanceSensors, LocalSensorMeasuresAndReachesTheApplication) {
  const unsigned s = board::attach_ultrasonic({1, 9, 0, 6}, 0.9);
  install(table_with_sensor(), seed::kCount + 2);
  EXPECT_EQ(DC_TrigFctIndex[0], seed::kCount);
  EXPECT_EQ(DC_SensorFctIndex[0], seed::kCount + 1);
  EXPECT_EQ(DC_LocalIndex[0], 0u) << "driver channel 0: sensor 0, both functions here";
  EXPECT_TRUE(SERVICE_IsReady(SERVICE_DISTCONTROL_READY));
  in_task([] { DC_ActiveLocalDistanceControl(); });
  UI_HookTraceCount = 0;
  for (double d : {0.9, 1.6}) {
    board::set_ultrasonic_distance(s, d);
    run_ms(200);
    in_task([] { DC_EmitValueToPartner(); });
    const std::vector<int32_t> v = distance_hook_values(0);
    ASSERT_FALSE(v.empty()) << d;
    EXPECT_NEAR(v.back(), d * 1000.0, 2.0) << d;
    EXPECT_NEAR(HW_InpChannel[7].Data.sValue, d * 1000.0, 2.0) << "the echo's software input channel";
    EXPECT_EQ(DC_EmitEvent, 0) << "taken";
  }
  EXPECT_TRUE(sent().empty()) << "the echo function is this ECU's: nothing goes to a member";
}

// A tester on the bus forces sensor 0's distance (input function 507) by
// the runtime's input-function injection (routine 0xF2, command 0x0205):
// refused at access level 3; at level 5, unlocked by the tester with its
// key, the application gets the forced value in place of the measured one
// (the measured one kept beside it) until the tester has been silent for
// the injection's 1000 ms; function 508 (sensor 1, not configured) is
// skipped. On the sprayer image with the recording hooks, the transducer
// on the board's pins.
class DistanceInjection : public rt_image::RuntimeImage {
protected:
  static std::vector<uint8_t> inject(int32_t mm) {
    std::vector<uint8_t> cmd = {0x31, 0xF2, 0x05, 0x02};
    for (uint16_t id : {uint16_t(FUNCTION_DIRECT_FIRST), uint16_t(FUNCTION_DIRECT_FIRST + 1u)}) {
      cmd.push_back(uint8_t(id));
      cmd.push_back(uint8_t(id >> 8));
      for (int i = 0; i < 4; ++i) cmd.push_back(uint8_t(uint32_t(mm) >> (8 * i)));
    }
    const uint16_t crc = CRC16_CalculateChecksum(cmd.data() + 4, uint16_t(cmd.size() - 4), 0x1021);
    cmd.push_back(uint8_t(crc));
    cmd.push_back(uint8_t(crc >> 8));
    return cmd;
  }
  // The distance the application got last from sensor `sensor` within the
  // next 300 ms; INT32_MIN: none.
  static int32_t application_distance(uint8_t sensor) {
    UI_HookTraceCount = 0;
    run_ms(300);
    int32_t last = INT32_MIN;
    for (uint16_t i = 0; i < UI_HookTraceCount && i < UI_HOOK_TRACE_SIZE; ++i)
      if (UI_HookTrace[i].hook == UI_HOOK_DISTANCE_DATA && (UI_HookTrace[i].arg >> 24) == sensor) {
        const uint32_t a = UI_HookTrace[i].arg & 0xFFFFFFu;
        last = int32_t(a & 0x800000u ? a | 0xFF000000u : a);
      }
    return last;
  }
};

TEST_F(DistanceInjection, ATesterAtLevel5ForcesTheDistanceUntilItFallsSilent) {
  static unsigned transducer;
  boot("distance_injection", [] {
    UI_StandinFunctionTable = {table_with_sensor(), uint16_t(seed::kCount + 2), nullptr, nullptr};
    transducer = board::attach_ultrasonic({1, 9, 0, 6}, 0.9);
  });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(DC_SensorFctIndex[0], seed::kCount + 1);
  in_process([] { DC_ActiveLocalDistanceControl(); });
  EXPECT_NEAR(application_distance(0), 900.0, 2.0) << "measured";
  const auto positive = [](const std::optional<std::vector<uint8_t>>& a) {
    return a && *a == std::vector<uint8_t>{0x71, 0xF2, 0x05, 0x02};
  };
  // Level 3: refused.
  enter(0x86, 3);
  EXPECT_FALSE(positive(tester().request(inject(1234))));
  EXPECT_NEAR(application_distance(0), 900.0, 2.0) << "still measured";
  // Level 5: forced while the tester repeats its command.
  ASSERT_TRUE(tester().unlock(
      5, [](uint32_t seed, uint8_t l) { return test::kwp_key_of(seed, l, test::kwp_level_secret(l)); }));
  board::set_ultrasonic_distance(transducer, 1.6);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(positive(tester().request(inject(1234)))) << i;
    EXPECT_EQ(application_distance(0), 1234) << "the forced value, " << i;
  }
  EXPECT_NEAR(HW_InpChannel[7].Data.sValue, 1600.0, 2.0) << "the measured one beside it";
  EXPECT_EQ(application_distance(1), INT32_MIN) << "sensor 1 is not configured";
  // The tester silent: the injection ends after its 1000 ms.
  run_ms(1100);
  EXPECT_EQ(HW_InjectInputFcts, 0);
  EXPECT_NEAR(application_distance(0), 1600.0, 2.0) << "measured again";
}

TEST_F(DistanceSensors, ASetUpFailureReportsTheBoardError) {
  FunctionConfig* t = table_with_sensor();
  t[seed::kCount].PortDef1 = PORT_TYPE_DC_TRIG_OUT | 1u; // B contact 5: no low-side PWM
  install(t, seed::kCount + 2);
  EXPECT_EQ(DC_LocalIndex[0], DC_UNUSED);
  in_task([] { EXPECT_EQ(DC_ConfigureHardware(), -1) << "the failed sensor is tried again, and fails"; });
  EXPECT_NE(debug().find("*** DC - sensor 0: set-up failed (-1) ***"), std::string::npos) << debug();
}

TEST_F(DistanceSensors, DistanceMessageToTheMember) {
  install();
  (void)sent();
  in_task([] {
    EXPECT_EQ(DC_SendInputValuesMessage(kMember, 2, 1234), 0u);
    EXPECT_EQ(DC_SendInputValuesMessage(kMember, 3, -3), 0u);
    EXPECT_EQ(DC_SendInputValuesMessage(kMember, 7, 1234), 0u);
    EXPECT_NE(DC_SendInputValuesMessage(4, 2, 1), 0u) << "no partner at location 4";
    EXPECT_NE(DC_SendInputValuesMessage(9, 2, 1), 0u);
  });
  const std::vector<Frame> f = sent();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], (Frame{0xEB, 2, 0xD2, 0x04, 0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(f[1], (Frame{0xEB, 3, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(f[2], (Frame{0xEB, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})) << "no value for a sensor above 4";
  in_task([] {
    ISO_Application.SA_Value = 254;
    EXPECT_NE(DC_SendInputValuesMessage(kMember, 2, 1), 0u);
    ISO_Application.SA_Value = 0x87;
    ISO_Application.Active_OpMode = OP_MODE_SAFE_STATE;
    EXPECT_NE(DC_SendInputValuesMessage(kMember, 2, 1), 0u);
    ISO_Application.Active_OpMode = OP_MODE_NORMAL;
  });
  EXPECT_TRUE(sent().empty()) << "without an address or outside the normal mode";
}

TEST_F(DistanceSensors, ValuesFromAMemberAreStoredAndHandedOver) {
  install();
  struct Case {
    const char* what;
    uint8_t partner;
    Frame data;
    bool taken;
  };
  const Case cases[] = {
      {"sensor 1 from the member", kMember, {0xEB, 1, 0x78, 0x05, 0, 0, 0xFF, 0xFF}, true},
      {"sensor 5", kMember, {0xEB, 5, 0x11, 0, 0, 0, 0xFF, 0xFF}, false},
      {"another command", kMember, {0xEA, 1, 0x11, 0, 0, 0, 0xFF, 0xFF}, false},
      {"a partner that is not connected", 7, {0xEB, 1, 0x11, 0, 0, 0, 0xFF, 0xFF}, false},
  };
  for (const Case& c : cases) {
    UI_HookTraceCount = 0;
    in_task([&] {
      DC_curState[1] = -6;
      DC_WriteInputFromWS(c.data.data(), c.partner);
    });
    EXPECT_EQ(DC_curState[1], c.taken ? 1400 : -6) << c.what;
    EXPECT_EQ(distance_hook_values(1).size(), c.taken ? 1u : 0u) << c.what;
  }
}

// On a member (location 1) the master's functions whose pins are the
// member's are its sensors; those on another member's pins are not.
TEST_F(DistanceSensors, AMemberFindsTheMastersSensorsOnItsPins) {
  FunctionConfig t[4] = {};
  const uint16_t here = 1u << PORT_LOCATION_SHIFT, there = 3u << PORT_LOCATION_SHIFT;
  t[0].FctId = FUNCTION_DIRECT_FIRST;
  t[0].PortDef1 = uint16_t(here | PORT_TYPE_DC_TRIG_OUT | 40u);
  t[1].FctId = FUNCTION_DIRECT_FIRST | FUNCTION_TYPE_INPUT;
  t[1].PortDef1 = uint16_t(here | 0x0580u | 8u);
  t[2].FctId = FUNCTION_DIRECT_FIRST + 1u;
  t[2].PortDef1 = uint16_t(there | PORT_TYPE_DC_TRIG_OUT | 39u);
  t[3].FctId = (FUNCTION_DIRECT_FIRST + 1u) | FUNCTION_TYPE_INPUT;
  t[3].PortDef1 = uint16_t(there | 0x0580u | 9u);
  in_task([&] {
    const uint16_t was = HW_ThisECULocation;
    HW_ThisECULocation = here;
    DC_ScanConfiguration(1, t, 4);
    HW_ThisECULocation = was;
  });
  EXPECT_EQ(DC_TrigFctIndex[0], 0x8000u);
  EXPECT_EQ(DC_SensorFctIndex[0], 0x8001u);
  EXPECT_EQ(DC_TrigFctIndex[1], DC_UNUSED) << "pins of the member at location 3";
  EXPECT_EQ(DC_SensorFctIndex[1], DC_UNUSED);
}

} // namespace
} // namespace hard_test
