// A board for the hardware-layer tests: the kernel with its pools and the
// fault manager, the local I/O drivers on the register models (pins,
// converters, timers, frequency inputs), the real "Hardware" task started
// as the bridge starts it, and the seeded function table installed and
// initialised as the process task does it (stored configuration). The
// image runs as the sprayer: working-set master, terminal connected and
// ready, 50 ms input refresh, 1000 ms hold check. Debug output is kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Fault.h"
#include "CL_Hard.h"
#include "CL_HardExchange.h"
#include "CL_HwCurrent.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "CL_Service.h"
#include "UI_Hooks_standin.h"
#include "ad_calibration.h"
#include "adc.h"
#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_memory_map.h"
#include "cmx_tasks.h"
#include "connector.h"
#include "digital_io.h"
#include "freq.h"
#include "halfbridge.h"
#include "mcu/gpio_model.h"
#include "mcu/tim_model.h"
#include "parameter_block.h"
#include "pwm.h"
#include "stm32f427.h"
#include "support/hard_seed.h"
#include "support/task_runner.h"
#include "time_base.h"

extern "C" const cortex_vector_table __Vectors;

namespace hard_test {

inline const cortex_vector_table* vectors() {
  static cortex_vector_table v = [] {
    cortex_vector_table t = __Vectors;
    t.irq[60] = [] { call_adc_dma_result_adc1(60); };
    t.irq[56] = [] { call_adc_dma_result_adc3(56); };
    t.irq[29] = [] { freq_TIM3_IRQ_callback(29); };
    return t;
  }();
  return &v;
}

// The start-up steps the layer needs on a fresh board, then the sprayer's
// working mode.
inline void start_board() {
  init_cmx_sema(MAX_SEMAPHORES);
  init_mem_allocation();
  init_cmx_memory_alloc(cmx_mem_address_rooms, 4);
  for (calib_data_t& e : ad_converter_field_u.calibra_field) e = {0xFEDC, 0x7778}; // pin millivolts
  enable_gpio();
  ISO_Application.Active_OpMode = OP_MODE_NORMAL;
  ISO_Application.Global_State = GLOBAL_STATE_TERMINAL_CONNECTED;
  ISO_Application.VT.State = 3;
  ISO_Application.VT.IsConnected = 1;
  ISO_Application.ECU_Type = 12;
  ISO_Application.ECU_Variant = 0;
  WORKING_SET = 1;
  MASTER_ECU = 1;
  SELF_CONFIG = 0;
  VT_DISPLAY = 1;
  HW_RefreshMs = 50;
  HW_SafetyMs = 1000;
}

class HardBoard : public ::testing::Test {
protected:
  HardBoard() : out_(open_memstream(&buf_, &len_)), runner_(start_board, options(out_)) {
    runner_.in_task([] {
      Fault_InitFaultManager();
      ASSERT_EQ(init_adc(0), 0);
      ASSERT_EQ(init_adc(2), 0);
      ASSERT_EQ(HW_StartService(), 0);
    });
    // The task's first tick comes 500 ms after its start.
    run_ms(480);
    counter_before_first_tick_ = HW_Counter;
    run_ms(40);
  }
  ~HardBoard() override {
    std::fclose(out_);
    std::free(buf_);
  }

  static test::BoardOptions options(std::FILE* out) {
    test::BoardOptions o;
    o.vectors = vectors();
    o.debug_out = out;
    return o;
  }

  // Installs a table as the application does at start and initialises the
  // layer as the process task does once the sections are loaded.
  void install(FunctionConfig* table = seed::fresh(), uint16_t count = seed::kCount) {
    table_ = table;
    runner_.in_task([=, this] {
      EXPECT_EQ(HW_SetExtensionPortRange(128, 129), 2u);
      HW_SetHardwareConfiguration(count, table, HW_STORED_CONFIGURATION, devices_, &devices_crc_);
      HW_InitializeHardware(0);
    });
  }

  // The exchange's start: a terminal and a connected member at location 1
  // (address 0x90 on the implement bus, partner kMember), this ECU at 0x87.
  static constexpr uint8_t kMember = 1;
  void connect_member() {
    HW_InitializeExchangeState();
    ADRMG_InitialisePartnerList();
    EXPECT_EQ(ADRMG_SetPartner(0, 0, ~0u, ~0u, PARTNER_VT, 0, 1, 0, 30), 0);
    EXPECT_EQ(ADRMG_SetPartner(0, 0, ~0u, ~0u, PARTNER_WORKING_SET_MEMBER, 1, 1, 0, 30), kMember);
    _Partner& p = ADRMG_Partner[kMember];
    p.Address = 0x90;
    p.BusID = 1;
    p.PartnerState = PARTNER_CONNECTED;
    ISO_Application.SA_Value = 0x87;
    devices_[1].device_type = 12; // the device list knows a module at location 1
    devices_crc_ = HW_CalculatePlatformChecksum(devices_);
    SERVICE_SetReady(SERVICE_BRIDGE_READY);
  }

  void in_task(std::function<void()> fn, uint64_t max_ms = 1000) { runner_.in_task(std::move(fn), max_ms); }
  void run_ms(uint64_t ms) { runner_.board().run_ms(ms); }
  uint64_t now() { return runner_.board().now_ms(); }

  // Posts a key action to the hardware task and lets it act.
  void key(uint16_t id, uint8_t event, uint64_t settle_ms = 20) {
    in_task([=] { EXPECT_EQ(HW_SendFunctionAction(seed::num(id), event, 0, 0), 1u); });
    run_ms(settle_ms);
  }
  static int pin(seed::Pin p) { return mcu::gpio_pin_level(p.port, p.pin); }
  static uint8_t active(uint16_t id) { return HW_IsFunctionActive(seed::num(id)); }
  static int16_t blocks_in_use() { return cmx_memory_s.buf[3].counter; }
  std::string debug() {
    std::fflush(out_);
    return std::string(buf_, len_);
  }

  uint16_t counter_before_first_tick_ = 0xFFFF;
  HW_Device devices_[HW_LOCATIONS] = {};
  uint8_t devices_crc_ = 0;
  FunctionConfig* table_ = nullptr;
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* out_;
  test::TaskRunner runner_;
};

} // namespace hard_test
