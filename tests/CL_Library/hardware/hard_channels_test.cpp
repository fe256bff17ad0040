// Channel tables and hardware initialisation: the pin tables of this board
// and of the partner families answer by connector and contact; the
// initialisation claims each pin once, programs the drivers (pin modes,
// PWM time bases, converter channels), fills the lists per location and the
// index tables, claims partner images without touching pins, keeps a claim
// whose pin the driver refused (printing the error), and loads the
// working-set topology by its CRC-8.
#include "hard_fixture.h"

using namespace hard_test;
using namespace seed;

namespace {

class HardChannels : public HardBoard {};

TEST_F(HardChannels, PinTablesAnswerByConnectorAndContact) {
  EXPECT_EQ(HW_GetInputChannel(1, 3), 2u);    // B4
  EXPECT_EQ(HW_GetInputChannel(2, 8), 1u);    // C9
  EXPECT_EQ(HW_GetInputChannel(1, 0), 0u);    // B1: none
  EXPECT_EQ(HW_GetLSOutputChannel(1, 5), 3u); // B6 low side
  EXPECT_EQ(HW_GetHSOutputChannel(1, 5), 4u); // B6 high side
  EXPECT_EQ(HW_GetHSOutputChannel(1, 10), 14u);
  EXPECT_EQ(HW_GetSoftwareChannel(1, 7, HW_CURRENT_OUT), 8u);
  EXPECT_EQ(HW_GetSoftwareChannel(1, 3, 0x0200), 2u) << "selector of an input";
  EXPECT_EQ(HW_GetSoftwareChannel(1, 3, 0x0400), 0u);
  EXPECT_EQ(HW_GetPartnerSoftwareChannel(18, 2, 7, HW_HS_STATIC_OUT), 5u); // C8 of device type 18
  EXPECT_EQ(HW_GetPartnerSoftwareChannel(18, 3, 4, 0x0200), 19u);          // D5
  EXPECT_EQ(HW_GetPartnerSoftwareChannel(19, 4, 0, HW_HS_PWM_OUT), 2u);    // E1 high side
  EXPECT_EQ(HW_GetPartnerSoftwareChannel(255, 1, 4, HW_LS_STATIC_OUT), 0u);
  uint8_t conn = 9, contact = 9, cap = 9;
  HW_GetInputChannelData(2, &conn, &contact, &cap);
  EXPECT_EQ(conn, 1u);
  EXPECT_EQ(contact, 3u);
  EXPECT_EQ(cap, 31u);
  HW_GetInputChannelData(41, &conn, nullptr, nullptr);
  EXPECT_EQ(conn, 1u) << "nothing for a channel outside the table";
  const uint8_t counts[][3] = {{0, 100, 127}, {18, 20, 8}, {19, 21, 18}, {12, 40, 40}};
  for (const auto& c : counts) {
    EXPECT_EQ(HW_GetInputChannelNumber(c[0]), c[1]);
    EXPECT_EQ(HW_GetOutputChannelNumber(c[0]), c[2]);
  }
  EXPECT_EQ(HW_GetInputChannelTablePointer(18), HW_PartnerInputCEcuChannelTable);
  EXPECT_EQ(HW_GetOutputChannelTablePointer(12), HW_PartnerOutputQuboChannelTable);
  EXPECT_EQ(HW_GetInputChannelTablePointer(255), nullptr);
  EXPECT_EQ(HW_GetDeviceType(255), 12u) << "this ECU's type";
  EXPECT_EQ(HW_GetDeviceType(8), 255u);
  HW_Platforms.devices[3].device_type = 255;
  EXPECT_EQ(HW_GetDeviceType(3), 12u) << "an unknown type counts as this family";
}

TEST_F(HardChannels, InitialisationClaimsThePinsAndBuildsTheLists) {
  install();
  EXPECT_EQ(HW_GetHardwareInitializationState(), 1u);
  EXPECT_EQ(HW_ConfigInitialized & (HW_INIT_VARIABLE | HW_INIT_LOCAL_DC | HW_INIT_LOCAL_TIMER | HW_INIT_LOCAL_FCT),
            HW_INIT_VARIABLE | HW_INIT_LOCAL_DC | HW_INIT_LOCAL_TIMER | HW_INIT_LOCAL_FCT);
  // Inputs: images, lists of location 0, index tables.
  const InputChannel& in = HW_InpChannel[1];
  EXPECT_EQ(in.FunctionId, X_STATIC);
  EXPECT_EQ(in.PortDef, PORT_LOGIC_NEG | 2);
  EXPECT_EQ(in.Index, 0u);
  EXPECT_EQ(HW_sInputArray[0][0], 1u);
  EXPECT_EQ(HW_dInputArray[0][0], 9u);
  EXPECT_EQ(HW_aInputArray[0][0], 3u);
  EXPECT_EQ(HW_IOCounter[0].sInput, 1u);
  EXPECT_EQ(HW_InputIndex[I_STATIC & FUNCTION_ID], X_STATIC | 0x0200u);
  EXPECT_EQ(HW_InputIndex[I_FREQUENCY & FUNCTION_ID], X_FREQUENCY | 0x0400u);
  EXPECT_EQ(HW_InputIndex[I_ANALOG & FUNCTION_ID], X_ANALOG | 0x0800u);
  EXPECT_EQ(HW_OutputIndex[num(F_PWM)], X_PWM);
  EXPECT_EQ(HW_OutputIndex[num(F_TIMED)], X_TIMED);
  // Outputs: images and the PWM list; pins set up as outputs at 0.
  EXPECT_EQ(HW_OutChannel[2].PortDef, 3u);
  EXPECT_EQ(HW_OutChannel[2].AccessRight, 1u);
  EXPECT_EQ(HW_OutChannel[2].DigitalFilter, 25u);
  EXPECT_EQ(HW_pOutputArray[0][0], 38u);
  EXPECT_EQ(HW_pOutputArray[0][1], 7u);
  EXPECT_EQ(HW_IOCounter[0].pOutput, 2u);
  EXPECT_EQ(HW_OutChannel[38].Data, 250u) << "initial PWM value, off";
  EXPECT_EQ(mcu::gpio_pin_mode(kMomentaryPin.port, kMomentaryPin.pin), unsigned(GPIO_MODE_OUTPUT));
  EXPECT_EQ(mcu::gpio_pin_mode(0, 7), unsigned(GPIO_MODE_INPUT)) << "static input B4 (PA7)";
  EXPECT_EQ(HW_OutChannel[7].StatusState & 0x80u, 0x80u) << "output 8 senses its current";
  // Time bases: TIM4 (output 39) and TIM1 (output 8) at 100 Hz with 1000 steps.
  EXPECT_EQ(HW_NOPwmTimer, 2u);
  EXPECT_EQ(get_timer_freq(kPwmChannel), 100);
  EXPECT_EQ(get_timer_res(kPwmChannel), 1000);
  EXPECT_EQ(get_timer_freq(kCurrentChannel), 100);
  // Partner images: claimed for the module at location 1, no pin touched.
  EXPECT_EQ(HW_PartnerOutChannel[1][4].PortDef, 0x2000u | 5u);
  EXPECT_EQ(HW_PartnerInpChannel[1][0].FunctionId, X_PARTNER_IN);
  EXPECT_EQ(HW_sInputArray[1][0], 0u);
  EXPECT_EQ(HW_Platforms.working_set_bits, 0x02u);
  EXPECT_EQ(HW_PartnerIndex[0], 0xFFu);
  EXPECT_EQ(HW_PartnerIndex[1], 1u);
  // A pin on the slave processor, which has not reported its table: the
  // claim stays and the error line names the pin.
  EXPECT_EQ(HW_OutChannel[16].PortDef, 17u);
  EXPECT_NE(debug().find("Init err Static HSOut B[13]"), std::string::npos) << debug();
  for (const char* line :
       {"HW INIT - VARIABLES", "HW INIT - LOCAL TIMER", "HW INIT - LOCAL I/O - BEGIN", "HW INIT - LOCAL I/O - END"})
    EXPECT_NE(debug().find(line), std::string::npos) << line;
  // A second initialisation of the local table repeats nothing.
  in_task([] { HW_InitializeHardware(0); });
  EXPECT_EQ(HW_IOCounter[0].sInput, 1u);
}

// The initialisation lets other tasks run 5 ms after every 15th port it
// recognises, not after every record that follows: fifteen ports in a
// table of 160 rows pause once, not once per empty row (which held the
// output images' lock for 0.7 s and delayed the whole start-up).
TEST_F(HardChannels, InitialisationPausesOnceForFifteenPortsInALongTable) {
  static FunctionConfig t[160]; // the sprayer's table
  const uint16_t channels[15] = {3, 4, 7, 8, 9, 10, 15, 16, 23, 24, 29, 30, 31, 32, 39};
  for (FunctionConfig& r : t) r = FunctionConfig{};
  for (uint16_t i = 0; i < 15; ++i) {
    t[i].FctId = uint16_t(0x040 + i);
    t[i].PortDef1 = channels[i];
  }
  uint64_t took = 0;
  in_task([&] {
    HW_SetHardwareConfiguration(160, t, HW_STORED_CONFIGURATION, devices_, &devices_crc_);
    const uint64_t start = now();
    HW_InitializeHardware(0);
    took = now() - start;
  });
  for (uint16_t ch : channels) EXPECT_EQ(HW_OutChannel[ch - 1].PortDef, ch) << "channel " << ch << " claimed";
  EXPECT_LE(took, 20u) << "ms the initialisation took";
}

TEST_F(HardChannels, FirstClaimWinsAndFunctionsSharingAStaticChannelCombine) {
  FunctionConfig* t = fresh();
  t[X_UP].PortDef1 = 3;                        // the momentary function's channel too
  t[X_DOWN].PortDef1 = PORT_TYPE_PWM_OUT | 39; // a second PWM claim of output 39
  t[X_STATIC].PortDef1 = 21;                   // static input on a connected-analog-only pin
  install(t);
  EXPECT_EQ(HW_OutChannel[2].PortDef, 3u);
  EXPECT_EQ(HW_IOCounter[0].pOutput, 2u) << "output 39 listed once";
  EXPECT_EQ(HW_InpChannel[20].PortDef, 0u) << "the pin lacks the capability";
  EXPECT_EQ(HW_IsInputFunctionConfigured(I_STATIC, 0), FCT_TABLE_NOT_FOUND);
  key(F_MOMENTARY, KEY_BEGIN);
  key(F_UP, KEY_BEGIN);
  EXPECT_EQ(pin(kMomentaryPin), 1);
  key(F_MOMENTARY, KEY_RELEASED);
  EXPECT_EQ(pin(kMomentaryPin), 1) << "still on while the other function is";
  key(F_UP, KEY_RELEASED);
  EXPECT_EQ(pin(kMomentaryPin), 0);
}

struct TimeBaseCase {
  const char* what;
  uint16_t port39, param39, port40, param40;
  int32_t hz;
};

TEST_F(HardChannels, PwmTimeBasesTakeTheLowestSelectorOrTheirOwnFrequency) {
  const TimeBaseCase cases[] = {
      {"selectors 2 and 1 on one timer: 1", PORT_PWM_FREQ3, 0, PORT_PWM_FREQ2, 0, 200},
      {"selector 4", PORT_PWM_FREQ4, 0, 0, 0, 1000},
      {"own frequency 1000 / 10 on selector 4", PORT_PWM_FREQ4, 0x53E8, 0, 0, 100},
  };
  for (const TimeBaseCase& c : cases) {
    SCOPED_TRACE(c.what);
    in_task([] { HW_InitializeState(); });
    FunctionConfig* t = fresh();
    t[X_PWM].PortDef1 = uint16_t(PORT_TYPE_PWM_OUT | c.port39 | 39);
    t[X_PWM].InvId2 = c.param39;
    t[X_ON_DELAY].PortDef1 = c.port40 ? uint16_t(PORT_TYPE_PWM_OUT | c.port40 | 40) : 0;
    t[X_ON_DELAY].InvId2 = c.param40;
    install(t);
    EXPECT_NEAR(get_timer_freq(kPwmChannel), c.hz, 1);
  }
}

TEST_F(HardChannels, CurrentTargetIsBoundedTo1200) {
  FunctionConfig* t = fresh();
  t[X_CURRENT].InvId2 = PORT_PWM_SET_INITIAL_VALUE | 1500;
  install(t);
  ASSERT_EQ(HW_NumOfCurrentRegulation, 1u);
  EXPECT_EQ(HW_CurrentRegulation[0].target_value, 12000u);
}

TEST_F(HardChannels, VariantBoardHasNoInputsFiveAndSix) {
  ISO_Application.ECU_Variant = 1;
  FunctionConfig* t = fresh();
  t[X_STATIC].PortDef1 = PORT_LOGIC_NEG | 5;
  install(t);
  EXPECT_EQ(HW_GetInputChannel(1, 16), 0u); // B17
  EXPECT_EQ(HW_InpChannel[4].PortDef, 0u);
  EXPECT_EQ(HW_IsInputFunctionConfigured(I_STATIC, 0), FCT_TABLE_NOT_FOUND);
}

TEST_F(HardChannels, BridgePinsAreDrivenThroughTheirHalfBridge) {
  // The integrated bridges of B5 and B7 wired to master pins no other
  // function uses: B5's input on TIM2 channel 3 (PB10) with its inhibit on
  // PB12, B7's input on PB14 with its inhibit on PB13.
  const uint8_t b5 = 4, b7 = 6; // contacts
  io_config_t[0][b5][e_connector_func_hs_pwm] = 0x06;
  io_config_t[0][b5][e_connector_func_bridge_inh] = 0x1C;
  io_config_t[0][b7][e_connector_func_bridge_in] = 0x1E;
  io_config_t[0][b7][e_connector_func_bridge_inh] = 0x1D;
  in_task([] { ASSERT_EQ(init_timer(0x06, 1000, 1000), 0); }); // TIM2 by its channel
  FunctionConfig* t = fresh();
  t[X_PWM].PortDef1 = PORT_TYPE_PWM_OUT | 2;          // B5 high side, PWM through the integrated bridge
  t[X_MOMENTARY].PortDef1 = PORT_TYPE_STATIC_OUT | 5; // B7 low side, static through its bridge
  install(t);
  EXPECT_EQ(debug().find("Halfbridge"), std::string::npos) << debug();
  key(F_PWM, KEY_BEGIN);
  EXPECT_EQ(get_halfbridge(1, b5), 250) << "high side: the positive value";
  EXPECT_DOUBLE_EQ(mcu::tim_pin_duty(1, 10), 0.25);
  EXPECT_EQ(mcu::gpio_pin_level(1, 12), 1) << "enabled";
  key(F_PWM, KEY_BEGIN);
  EXPECT_EQ(get_halfbridge(1, b5), 0) << "off: the bridge off";
  EXPECT_EQ(mcu::gpio_pin_level(1, 12), 0);
  key(F_MOMENTARY, KEY_BEGIN);
  EXPECT_EQ(get_halfbridge(1, b7), -1) << "low side on";
  EXPECT_EQ(mcu::gpio_pin_level(1, 14), 0);
  EXPECT_EQ(mcu::gpio_pin_level(1, 13), 1);
  key(F_MOMENTARY, KEY_RELEASED);
  EXPECT_EQ(get_halfbridge(1, b7), 0) << "the complementary channel is off";
  EXPECT_EQ(mcu::gpio_pin_level(1, 13), 0);
}

TEST_F(HardChannels, StaticConfigurationInitialisesAtOnceWithTheApplicationsDeviceList) {
  devices_[1] = {19, 2};
  devices_crc_ = HW_CalculatePlatformChecksum(devices_);
  FunctionConfig* t = fresh();
  t[X_PARTNER_OUT].PortDef1 = 0x2000 | 18; // the family has an output 18, device type 19 has none
  in_task([&] { HW_SetHardwareConfiguration(kCount, t, HW_STATIC_CONFIGURATION, devices_, &devices_crc_); });
  EXPECT_EQ(HW_GetHardwareInitializationState(), 1u);
  EXPECT_EQ(HW_GetDeviceType(1), 19u) << "the list was in place for the initialisation";
  EXPECT_EQ(HW_PartnerOutChannel[1][17].PortDef, 0u);
  ASSERT_GE(UI_HookTraceCount, 2u);
  EXPECT_EQ(UI_HookTrace[0].hook, UI_HOOK_CONFIG_LOADED_HW_NOT_INIT);
  EXPECT_EQ(UI_HookTrace[1].hook, UI_HOOK_CONFIG_LOADED);
}

TEST_F(HardChannels, TopologyIsTakenWhenItsCrcMatchesElseTheDefaultIsWrittenBack) {
  devices_[2] = {18, 4};
  devices_crc_ = HW_CalculatePlatformChecksum(devices_);
  FunctionConfig* t = fresh();
  t[X_PARTNER_OUT].PortDef1 = 0x4000 | 5; // output 5 of the device-18 module at location 2
  install(t);
  EXPECT_EQ(HW_Platforms.devices[2].device_type, 18u);
  EXPECT_EQ(HW_GetDeviceType(2), 18u);
  EXPECT_EQ(HW_PartnerOutChannel[2][4].PortDef, 0x4000u | 5u) << "C8 of a device-18 module";

  in_task([] { HW_InitializeState(); });
  devices_crc_ = uint8_t(devices_crc_ ^ 0x01); // a corrupted list
  install(fresh());
  EXPECT_EQ(HW_Platforms.devices[2].device_type, 0u);
  EXPECT_EQ(devices_[2].device_type, 0u) << "the default went back to the application's list";
  EXPECT_EQ(devices_crc_, HW_CalculatePlatformChecksum(devices_));
  EXPECT_NE(HW_CalculatePlatformChecksum(devices_), 0u);
}

} // namespace
