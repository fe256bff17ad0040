// The I/O module (instance 1) on a board of its own, as a member of the
// sprayer's working set: its application hooks (supplies with the master
// present, the safe state, the cycle counter, display notifications), the
// member's configuration requests, the master's output frames applied to
// its pins, and an output used only by the master switched off when its
// frames stop. Frames handed to the bridge are taken from its mailbox.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Partners.h"
#include "CL_AppIdentity.h"
#include "CL_Bridge.h"
#include "CL_Crc.h"
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_Hard.h"
#include "CL_HardExchange.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "CL_WorkingSet.h"
#include "IO_Application.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_memory_map.h"
#include "cmx_tasks.h"
#include "connector.h"
#include "digital_io.h"
#include "mcu/gpio_model.h"
#include "pwm.h"
#include "support/runtime_memories.h"
#include "support/task_runner.h"

void ECU_DefineWorkingModeAndPartners(void);

namespace {

using Frame = std::vector<uint8_t>;

constexpr uint16_t kLentOutput = 0x0005;   // the master's function 5 on the module's output 16
constexpr uint8_t kVEPort = 3, kVEPin = 3; // supply VE (PD3)

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void start_board() {
  init_cmx_sema(MAX_SEMAPHORES);
  init_mem_allocation();
  init_cmx_memory_alloc(cmx_mem_address_rooms, 4);
  enable_gpio();
  ISO_Application.Active_OpMode = OP_MODE_NORMAL;
  ISO_Application.Global_State = GLOBAL_STATE_TERMINAL_CONNECTED;
  ISO_Application.ECU_Type = 12;
  ISO_Application.SA_Value = 0x90;
}

class IoModule : public ::testing::Test {
protected:
  IoModule() : out_(open_memstream(&buf_, &len_)), runner_(start_board, options(out_)) {
    in_task([] {
      Fault_InitFaultManager();
      ECU_DefineWorkingModeAndPartners(); // a member without display
      _Partner& m = ADRMG_Partner[Master_Id];
      m.Address = 0x87;
      m.BusID = 0;
      m.PartnerState = PARTNER_CONNECTED;
      SERVICE_SetReady(SERVICE_BRIDGE_READY);
      (void)init_dio_channel(0x33, 1, 0); // VE, an output
    });
  }
  ~IoModule() override {
    std::fclose(out_);
    std::free(buf_);
  }
  static test::BoardOptions options(std::FILE* out) {
    test::BoardOptions o;
    o.debug_out = out;
    return o;
  }
  void in_task(std::function<void()> fn) { runner_.in_task(std::move(fn), 5000); }
  void run_ms(uint64_t ms) { runner_.board().run_ms(ms); }
  std::string debug() {
    std::fflush(out_);
    return std::string(buf_, len_);
  }
  std::vector<Frame> sent() {
    std::vector<Frame> out;
    in_task([&] {
      while (uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(BRIDGE_MAILBOX, 0, K_NO_WAIT))) {
        const _iso_frame& f = reinterpret_cast<CMXBlock*>(b)->ISO_msg;
        EXPECT_EQ(f.PDU_Specific, 0x87);
        out.emplace_back(f._data, f._data + 8);
        k_mem_fb_release_s(&MSG_POOL, b);
      }
    });
    return out;
  }
  static void master(bool present) { ADRMG_Partner[Master_Id].PartnerState = present ? PARTNER_CONNECTED : 0; }
  static int ve() { return mcu::gpio_pin_level(kVEPort, kVEPin); }

  // The master's table as the configuration file brings it: its function 5
  // on high-side output 16 of this module, a function of location 3 on output 32.
  void install_external_table() {
    table_[0] = {kLentOutput, uint16_t(0x2000u | 16u), 0, 0, 0, 0, 0, 0, 0, 0};
    table_[1] = {uint16_t(0x6000u | 6u), uint16_t(0x2000u | 32u), 0, 0, 0, 0, 0, 0, 0, 0};
    table_[2] = {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    in_task([this] {
      HW_pExtFunctions = table_;
      HW_NumOfExtFunctions = 3;
      HW_ExtFunctionState = HW_EXT_INITIALISED;
      HW_InitializeHardware(1);
    });
  }

  // The master's 0xC0 (bytes 1-7 of `d`) taken, then the configuration
  // machine's next step.
  void profile_then_step(const std::vector<uint8_t>& d) {
    in_task([d] {
      CMXBlock b{};
      std::memcpy(b.ISO_msg._data, d.data(), 8);
      HW_ReceiveProfileIdentifier(Master_Id, b.data);
      HW_ManageExternalConfiguration();
    });
  }
  // A configuration file as the master sends it: header, `n` rows of
  // `rows`, CRC-16 over bytes 4.. (f: HW_EXT_CONFIG_SIZE bytes).
  static void make_file(uint8_t* f, const FunctionConfig* rows, uint16_t n) {
    std::memset(f, 0, HW_EXT_CONFIG_SIZE);
    f[0] = 0xC3;
    f[1] = 2;
    f[4] = uint8_t(HW_EXT_CONFIG_LENGTH);
    f[5] = uint8_t(HW_EXT_CONFIG_LENGTH >> 8);
    f[70] = uint8_t(n);
    std::memcpy(f + 72, rows, n * sizeof(FunctionConfig));
    const uint16_t crc = CRC16_CalculateChecksum(f + 4, HW_EXT_CONFIG_LENGTH, 0);
    f[2] = uint8_t(crc);
    f[3] = uint8_t(crc >> 8);
  }

  // The transport-protocol manager's notice of a file of the master in handle h.
  static CMXBlock file_notice(uint16_t h) {
    CMXBlock notice{};
    _TP_achieved& t = notice.int_msg.msg.TP_achieved;
    t.service_ID = Master_Id;
    t.file_size = HW_EXT_CONFIG_SIZE;
    t.handle = h;
    return notice;
  }

  FunctionConfig table_[3] = {};
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* out_;
  test::TaskRunner runner_;
};

TEST_F(IoModule, IdentityAndWorkingMode) {
  EXPECT_EQ(ECU_Instance, 1u);
  EXPECT_EQ(ECU_SourceAddress, 0x90u);
  EXPECT_EQ(WORKING_SET, 1u);
  EXPECT_EQ(MASTER_ECU, 0u);
  EXPECT_EQ(VT_DISPLAY, 0u);
  EXPECT_EQ(ADRMG_GetPartnerType(Master_Id), PARTNER_WORKING_SET_MASTER);
  EXPECT_EQ(ADRMG_GetPartnerType(Meas_Id), PARTNER_DIAGNOSTIC);
  uint16_t p = 0, m = 0, r = 0, s = 0;
  EXPECT_EQ(UI_InitializeApplication(&p, &m, &r, &s), 1u);
  EXPECT_EQ(p, 100u);
  EXPECT_EQ(m, 10000u);
  EXPECT_EQ(r, 50u);
  EXPECT_EQ(s, 500u);
  EXPECT_EQ(SENSOR_invert_pwm, 1u);
  EXPECT_EQ(UI_InitializeApplication(nullptr, &m, &r, &s), 0u);
}

TEST_F(IoModule, SuppliesFollowTheMaster) {
  in_task([] { (void)UI_ProcessCyclicOperations(500, 10000, 100); }); // not a whole second
  EXPECT_EQ(ve(), 0);
  in_task([] { (void)UI_ProcessCyclicOperations(1000, 10000, 100); });
  EXPECT_EQ(ve(), 1);
  EXPECT_EQ(PowerOn, 1u);
  master(false);
  in_task([] { (void)UI_ProcessCyclicOperations(2000, 10000, 100); });
  EXPECT_EQ(ve(), 0) << "the master lost: safe state";
  EXPECT_EQ(PowerOn, 0u);
  master(true);
  in_task([] { (void)UI_ProcessCyclicOperations(3000, 10000, 100); });
  EXPECT_EQ(ve(), 1) << "the master back: on again";
}

// The safe state of a new configuration and of display notification 0
// lets the next one-second check switch the supplies on again.
TEST_F(IoModule, SafeStateOfANewConfigurationIsFollowedByTheSuppliesAgain) {
  in_task([] { (void)UI_ProcessCyclicOperations(1000, 10000, 100); });
  ASSERT_EQ(ve(), 1);
  in_task([] { UI_ProcessNewConfigurationEvent(1, 42, nullptr); });
  EXPECT_EQ(ve(), 0);
  EXPECT_NE(debug().find("Config ID = 42"), std::string::npos);
  in_task([] { (void)UI_ProcessCyclicOperations(2000, 10000, 100); });
  EXPECT_EQ(ve(), 1) << "the master is still there";

  install_external_table(); // notification 0 acts once the hardware is initialised
  in_task([] { EXPECT_EQ(UI_ProcessDisplayNotificationEvent(0), 0u); });
  EXPECT_EQ(ve(), 0);
  in_task([] { (void)UI_ProcessCyclicOperations(3000, 10000, 100); });
  EXPECT_EQ(ve(), 1);
}

TEST_F(IoModule, DisplayNotificationsAndTheCycleCounter) {
  in_task([] {
    EXPECT_EQ(UI_ProcessDisplayNotificationEvent(1), 0u);
    EXPECT_EQ(UI_ProcessDisplayNotificationEvent(2), 1u);
  });
  EXPECT_EQ(ve(), 0) << "2 does nothing";
  in_task([] { EXPECT_EQ(UI_ProcessDisplayNotificationEvent(3), 0u); });
  EXPECT_EQ(ve(), 1);
  HW_TimeStep_50ms = 49998;
  HW_UpdateCyclicAction();
  EXPECT_EQ(HW_TimeStep_50ms, 49999u);
  HW_UpdateCyclicAction();
  EXPECT_EQ(HW_TimeStep_50ms, 0u);
}

// 0xC1 until the identifier comes, then the 0xC3 request with it; 0xC0
// with 0xFF x 3 stops the requests.
TEST_F(IoModule, ConfigurationRequests) {
  auto manage = [this](int steps) {
    for (int i = 0; i < steps; ++i) in_task([] { HW_ManageExternalConfiguration(); });
  };
  auto profile = [this](std::vector<uint8_t> d) {
    in_task([d] {
      CMXBlock b{};
      std::memcpy(b.ISO_msg._data, d.data(), 8);
      HW_ReceiveProfileIdentifier(Master_Id, b.data);
    });
  };
  ISO_Application.WS_State = WS_MNG_COMPLETE_SYSTEM;
  HW_ExtFunctionState = HW_EXT_NOTHING_STORED;
  HW_RequestTimeout = 0;
  manage(1);
  EXPECT_EQ(sent(), (std::vector<Frame>{{0xC1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}));
  manage(9);
  EXPECT_TRUE(sent().empty()) << "again after 1 s";
  manage(1);
  EXPECT_EQ(sent().size(), 1u);

  profile({0xC0, 0x44, 0x33, 0x22, 0x11, 1, 29, 29});
  EXPECT_EQ(HW_ConfigId, 0x11223344u);
  EXPECT_EQ(HW_ExtFunctionState, HW_EXT_ID_RECEIVED);
  manage(1);
  EXPECT_EQ(HW_ExtFunctionState, HW_EXT_REQUESTED) << "nothing stored: the file is asked for";
  EXPECT_EQ(sent(), (std::vector<Frame>{{0xC3, 2, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11}}));
  manage(29);
  EXPECT_TRUE(sent().empty());
  manage(1);
  EXPECT_EQ(sent().size(), 1u) << "asked again after 3 s";

  ISO_Application.WS_State = WS_MNG_DEFINED; // the working set not complete
  manage(1);
  EXPECT_EQ(HW_ExtFunctionState, HW_EXT_NOTHING_STORED);
  ISO_Application.WS_State = WS_MNG_COMPLETE_SYSTEM;
  profile({0xC0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(HW_ExtFunctionState, HW_EXT_NONE);
  (void)sent();
  manage(30);
  EXPECT_TRUE(sent().empty()) << "no configuration for this module: no more requests";
}

// A configured module that lost its master asks again when it is back and,
// told the identifier of its stored file, takes that file without a transfer.
TEST_F(IoModule, MasterBackWithTheStoredIdentifierReinstallsWithoutATransfer) {
  install_external_table();
  HW_StoredConfigId = 0x0A0B0C0Du;
  ISO_Application.WS_State = WS_MNG_DEFINED; // the master lost
  in_task([] { HW_ManageExternalConfiguration(); });
  EXPECT_EQ(HW_ExtFunctionState, HW_EXT_NOTHING_STORED);
  ISO_Application.WS_State = WS_MNG_COMPLETE_SYSTEM;
  (void)sent();
  in_task([] { HW_ManageExternalConfiguration(); });
  ASSERT_EQ(sent().size(), 1u) << "0xC1";
  profile_then_step({0xC0, 0x0D, 0x0C, 0x0B, 0x0A, 1, 29, 29});
  EXPECT_EQ(HW_ExtFunctionState, HW_EXT_INITIALISED);
  EXPECT_TRUE(sent().empty()) << "no configuration asked for";
}

// A master whose configuration carries no identifier (0) may have changed
// it under the same 0: the stored file is never taken for it, the file is
// asked for again.
TEST_F(IoModule, AMasterWithoutAnIdentifierIsAlwaysAskedForItsFile) {
  install_external_table();
  HW_StoredConfigId = 0; // the file stored under identifier 0
  ISO_Application.WS_State = WS_MNG_COMPLETE_SYSTEM;
  HW_ExtFunctionState = HW_EXT_STORED_VALID;
  (void)sent();
  profile_then_step({0xC0, 0, 0, 0, 0, 1, 29, 29});
  EXPECT_EQ(HW_ExtFunctionState, HW_EXT_REQUESTED) << "the stored file is not taken";
  EXPECT_EQ(sent(), (std::vector<Frame>{{0xC3, 2, 0xFF, 0xFF, 0, 0, 0, 0}}));
}

// The file of the table in use comes again (such a master back after a
// loss): installed again at once, without storing it again and without the
// restart a new file needs.
TEST_F(IoModule, TheFileInUseComingAgainIsInstalledWithoutARestart) {
  in_task([this] {
    test::start_runtime_memories(1);
    uint8_t* f = reinterpret_cast<uint8_t*>(&HW_ExtConfig);
    table_[0] = {kLentOutput, uint16_t(0x2000u | 16u), 0, 0, 0, 0, 0, 0, 0, 0};
    table_[1] = {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    make_file(f, table_, 2);
    HW_pExtFunctions = HW_ExtConfig.arFunction;
    HW_NumOfExtFunctions = 2;
    HW_ExtFunctionState = HW_EXT_INITIALISED;
    HW_InitializeHardware(1);
    ASSERT_TRUE(HW_ConfigInitialized & HW_INIT_EXT_FCT);
    // The same file by transport protocol.
    const uint16_t h = MEM_AllocMemory(HW_EXT_CONFIG_SIZE);
    ASSERT_NE(h, 0u);
    std::memcpy(MEM_GetMemoryBasePointer(h), f, HW_EXT_CONFIG_SIZE);
    CMXBlock notice = file_notice(h);
    HW_ExtFunctionState = HW_EXT_REQUESTED;
    HW_ExtFctRingBuffer = 255; // nothing could be stored: nothing needs to be
    HW_ReceiveConfigurationFromMaster(notice.data);
    EXPECT_EQ(HW_ExtFunctionState, HW_EXT_RECEIVED);
    ISO_Application.WS_State = WS_MNG_COMPLETE_SYSTEM;
    HW_ManageExternalConfiguration();
    EXPECT_EQ(HW_ExtFunctionState, HW_EXT_INITIALISED);
    (void)MEM_ReleaseMemory(h);
  });
  EXPECT_NE(debug().find("External HW config unchanged"), std::string::npos) << debug();
  EXPECT_EQ(debug().find("New hardware config received"), std::string::npos) << "no restart for it";
  EXPECT_TRUE(HW_OutChannel[15].AccessRight & 1u) << "the master's output is claimed again";
}

// The file from the master is checked before anything is kept: one byte
// changed under the CRC and it is rejected; a good one without the
// configuration ring cannot be stored and is not installed either.
TEST_F(IoModule, ReceivedConfigurationFileIsCheckedBeforeItIsKept) {
  in_task([this] {
    test::start_runtime_memories(1);
    const uint16_t h = MEM_AllocMemory(HW_EXT_CONFIG_SIZE);
    ASSERT_NE(h, 0u);
    uint8_t* f = MEM_GetMemoryBasePointer(h);
    make_file(f, table_, 2); // two functions
    CMXBlock notice = file_notice(h);
    _TP_achieved& t = notice.int_msg.msg.TP_achieved;
    HW_ExtFunctionState = HW_EXT_REQUESTED;
    HW_ExtFctRingBuffer = 255;
    f[100] ^= 1u;
    HW_ReceiveConfigurationFromMaster(notice.data);
    EXPECT_EQ(HW_ExtFunctionState, HW_EXT_REQUESTED);
    f[100] ^= 1u;
    HW_ReceiveConfigurationFromMaster(notice.data);
    EXPECT_EQ(HW_ExtFunctionState, HW_EXT_REQUESTED) << "no ring: not stored";
    EXPECT_EQ(HW_pExtFunctions, nullptr);
    t.file_size = HW_EXT_CONFIG_SIZE - 1u;
    HW_ReceiveConfigurationFromMaster(notice.data);
    EXPECT_EQ(HW_ExtFunctionState, HW_EXT_REQUESTED);
    (void)MEM_ReleaseMemory(h);
  });
  EXPECT_EQ(count_of(debug(), "External HW config rejected"), 1u) << debug();
}

// The master's static output frames drive the lent output; an output of
// another location is not touched; without frames for 1 s it goes off.
TEST_F(IoModule, LentOutputFollowsTheMastersFramesAndGoesOffWithoutThem) {
  install_external_table();
  ASSERT_EQ(HW_OutChannel[15].AccessRight, 1u) << "used by the master's function only";
  auto level = [] { return mcu::gpio_pin_level(6, 6); };      // output 16: B12 high side, PG6
  const uint8_t on[8] = {0xE0, 0, 0x80, 0, 0x80, 0, 0, 0xFF}; // outputs 16 and 32
  EXPECT_EQ(level(), 0);
  in_task([&] { HW_WriteOutputChannelsFromWS(on, Master_Id, 0); });
  EXPECT_EQ(level(), 1);
  EXPECT_EQ(HW_OutChannel[31].Data & 1u, 0u) << "output 32 belongs to location 3";
  // Four ageing steps of 200 ms: still on; the fifth switches it off.
  for (int i = 0; i < 4; ++i) in_task([] { HW_CheckExternalOutputsHolding(); });
  in_task([] { HW_UpdateOutputs(0); });
  EXPECT_EQ(level(), 1);
  in_task([] {
    HW_CheckExternalOutputsHolding();
    HW_UpdateOutputs(0);
  });
  EXPECT_EQ(level(), 0) << "no frame for 1 s";
  // A frame again: on; a frame with the clear flag: off.
  in_task([&] { HW_WriteOutputChannelsFromWS(on, Master_Id, 0); });
  EXPECT_EQ(level(), 1);
  in_task([&] { HW_WriteOutputChannelsFromWS(on, Master_Id, 255); });
  EXPECT_EQ(level(), 0);
}

// A PWM output lent to the master (its function 5 on the module's output
// 39): the master's 0xE1 values drive the pin's duty while bit 15 is set;
// a value for another position of the list changes nothing.
TEST_F(IoModule, LentPwmOutputFollowsTheMastersValues) {
  table_[0] = {kLentOutput, uint16_t(0x2000u | PORT_TYPE_PWM_OUT | 39u), 0, 0, 0, 0, 0, 0, 0, 0};
  table_[1] = {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  in_task([this] {
    HW_pExtFunctions = table_;
    HW_NumOfExtFunctions = 2;
    HW_ExtFunctionState = HW_EXT_INITIALISED;
    HW_InitializeHardware(1);
  });
  ASSERT_EQ(HW_IOCounter[0].pOutput, 1u) << "listed under the master's location";
  const HW_ChannelAccess& row = HW_OutputChannelTable[39];
  const uint32_t code = convert_contact2portpin(
      row.Conn, row.Pin, (row.Func & HW_LS_PWM_OUT) ? e_connector_func_ls_pwm : e_connector_func_hs_pwm);
  auto duty = [code] { return get_pwm(code); };
  EXPECT_EQ(duty(), 0);
  const uint8_t on[8] = {0xE1, 0, 0x58, 0x82, 0xFF, 0xFF, 0xFF, 0xFF}; // 0x8000 | 600
  in_task([&] { HW_WritePWMOutputChannelsFromWS(on, Master_Id); });
  EXPECT_EQ(duty(), 600);
  const uint8_t other[8] = {0xE1, 3, 0x20, 0x83, 0xFF, 0xFF, 0xFF, 0xFF};
  in_task([&] { HW_WritePWMOutputChannelsFromWS(other, Master_Id); });
  EXPECT_EQ(duty(), 600) << "position 3 is not listed";
  const uint8_t off[8] = {0xE1, 0, 0x58, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}; // 600, bit 15 clear
  in_task([&] { HW_WritePWMOutputChannelsFromWS(off, Master_Id); });
  EXPECT_EQ(duty(), 0);
}

} // namespace
