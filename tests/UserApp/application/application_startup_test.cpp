// The sprayer application's start-up in a booted image: the sections of
// the settings record registered in their order, the options and identity
// taken from the stored settings, the software identification written
// back, the application tasks created one after the other only when
// configured and the display released after the last step, a task that
// cannot be created reported without stalling the chain, the safe state.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "APP_Startup.h"
#include "CL_AppIdentity.h"
#include "CL_Bridge.h"
#include "CL_Display.h"
#include "CL_Fault.h"
#include "CL_Hard.h"
#include "CL_Service.h"
#include "Lib_Interface/image_boot.h"
#include "Folding_PWM.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_Task.h"
#include "SSM_SensorTask.h"
#include "UI_Display.h"
#include "UI_Hardware.h"
#include "Units.h"
#include "UI_Diag.h"
#include "UI_Process.h"
#include "SprayingCondition_analog.h"
#include "SPR_Startup.h"
#include "cmx_kernel.h"
#include "machine_description.h"
#include "nv_images.h"
#include "parameter_block.h"
#include "parameter_images.h"
#include "board_callbacks.h"
#include "support/sprayer_machine.h"

namespace {

std::string sprayer_text() { return test::sprayer_alone_text(); }

class ApplicationStartup : public ::testing::Test {
protected:
  void TearDown() override {
    sim::power_off();
    std::filesystem::remove_all(dir_);
  }
  // Boots on the checked-in machine (changed by `change`), or on a blank
  // store when `machine` is false. `before_load` runs 200 ms after the
  // slave link reported ready, before the process task loads the sections and starts
  // the application.
  void boot(bool machine, const std::function<void(_diag&)>& change = nullptr,
            const std::function<void()>& before_load = nullptr) {
    dir_ = test::fresh_nv_dir("startup");
    std::filesystem::create_directories(dir_);
    if (machine) {
      std::string error;
      ASSERT_TRUE(machine::parse(sprayer_text(), stored_, &error)) << error;
      if (change) change(stored_);
      ASSERT_TRUE(machine::write_into(dir_, stored_, &error)) << error;
      if (produced_) {
        ASSERT_TRUE(machine::write_parameter_blocks_into(dir_, &error)) << error;
      }
    }
    test::boot_image(dir_);
    ASSERT_EQ(sim::run_for(1000 * sim::kMilli, test::kernel_started), sim::Stop::Condition);
    // The runtime starts once the slave link is configured (about 1.1 s).
    ASSERT_EQ(sim::run_for(2000 * sim::kMilli, [] { return BRIDGE_SlaveCPUsAreReady != 0; }), sim::Stop::Condition);
    ASSERT_EQ(sim::run_for(200 * sim::kMilli), sim::Stop::TimeReached);
    if (before_load) before_load();
    ASSERT_EQ(sim::run_for(3700 * sim::kMilli), sim::Stop::TimeReached);
  }
  static std::string name_of(uint8_t slot) {
    return slot != 255 && task_name[slot] ? std::string(task_name[slot]) : std::string("(none)");
  }
  std::string dir_;
  _diag stored_{};
  bool produced_ = false; // the machine generator's parameter blocks too
};

TEST_F(ApplicationStartup, BlankStoreStartsOnlyTheSprayingTaskAndReleasesTheDisplay) {
  boot(false);
  // The eight sections in the diagnostic service's table, each with its
  // place in diag and its stored copy.
  for (const UI_DiagSection& d : UI_DiagSectionTable) {
    const _DiagSection_t& r = ISO_Application.Config_Data.arSection[d.id];
    EXPECT_EQ(r.pWorkingMemory, reinterpret_cast<uint8_t*>(&diag) + d.first) << "section " << int(d.id);
    EXPECT_EQ(r.NVDataAddress, d.nv_address) << "section " << int(d.id);
    EXPECT_EQ(r.Length, d.length) << "section " << int(d.id);
    EXPECT_EQ(r.MaxLength, d.reserved) << "section " << int(d.id);
    EXPECT_EQ(r.InternalUsageOnly, 0) << "section " << int(d.id);
  }
  EXPECT_EQ(ISO_Application.Config_Data.arSection[9].pWorkingMemory, nullptr);
  EXPECT_EQ(name_of(SPR_Slot), "SPR_TASK");
  for (uint8_t s : {AUTO_FOLDING_Slot, SENSOR_Slot, HAHR_Slot, Scissor_Slot, Row_Slot, TDX_Slot}) EXPECT_EQ(s, 255);
  EXPECT_EQ(StartTaskState, 7) << "every step walked";
  EXPECT_EQ(DISP_AppReadyToDisplay, 1u) << "released after the last step";
  EXPECT_EQ(SENSOR_settings_access, 0);
  // No counter signature in a blank store asks for the stored counter sets
  // to be cleared; with no active set (index 0) the spraying task ends the
  // request at once without writing.
  EXPECT_EQ(reset_virgin_counters, 0);
  EXPECT_EQ(counter_reset_counters, 0) << "no set written";
  EXPECT_EQ(ECU_SourceAddress, 135);
  EXPECT_EQ(Section_Operation_required, 0) << "no section function";
  EXPECT_EQ(boom_type_b, 0);
  EXPECT_EQ(General_Section_Function_Condition, 255);
}

TEST_F(ApplicationStartup, ConfiguredTasksStartInChainOrderAndTheOthersAreSkipped) {
  // Height control in the machine's options; auto folding available (its
  // parameter function 1091 in the function table).
  boot(true, [](_diag& d) {
    d.Height_management_options.bits.HaHr = 1;
    for (FunctionConfig& slot : d.FctTable) {
      FunctionConfig row;
      memcpy(&row, &slot, sizeof row);
      if (row.FctId != 0) continue;
      row.FctId = 1091;
      memcpy(&slot, &row, sizeof row);
      break;
    }
  });
  EXPECT_EQ(name_of(AUTO_FOLDING_Slot), "AUTO_FOLDING");
  EXPECT_EQ(name_of(HAHR_Slot), "HAHR_task");
  EXPECT_LT(SPR_Slot, AUTO_FOLDING_Slot) << "created after the spraying task";
  EXPECT_LT(AUTO_FOLDING_Slot, HAHR_Slot) << "created after auto folding";
  for (uint8_t s : {SENSOR_Slot, Scissor_Slot, Row_Slot, TDX_Slot}) EXPECT_EQ(s, 255);
  EXPECT_EQ(StartTaskState, 7);
  EXPECT_EQ(DISP_AppReadyToDisplay, 1u);
}

TEST_F(ApplicationStartup, ATaskThatCannotBeCreatedIsReportedAndTheChainGoesOn) {
  boot(false, nullptr, [] {
    AutoFolding_function_available = 1;
    // No free task slot from now on.
    uint8_t used = 0;
    for (uint8_t i = 1; i <= K_TASKS_CEILING; ++i)
      if (cmx_tcb[i].tcbstate != K_TS_FREE) used = i;
    MAX_TASKS = used;
  });
  EXPECT_EQ(SPR_Slot, 255);
  EXPECT_EQ(AUTO_FOLDING_Slot, 255);
  const Fault_Value& v = *Fault__Task_StartError.pValue;
  EXPECT_EQ(v.Status, SETFAULT);
  EXPECT_EQ(v.Env1, 0x100u) << "first refused: the spraying task";
  EXPECT_EQ(StartTaskState, 7) << "the chain went on without the tasks";
  EXPECT_EQ(DISP_AppReadyToDisplay, 1u) << "and released the display";
}

TEST_F(ApplicationStartup, OptionsAndIdentityFromTheStoredSettings) {
  boot(true, [](_diag& d) {
    d.FixedCfg.Function_Instance = 3;
    d.FixedCfg.Iso_Options = 0x03;
    d.machine_category = 5;
    d.SectionMode = 0x08;
    d.Pump_PTO_Config = 0x21;
  });
  EXPECT_EQ(ECU_SourceAddress, 138) << "135 + function instance";
  EXPECT_EQ(ISO_Application.ECU_Name._All_Fields.FunctionInstance, 3u);
  EXPECT_EQ(Full_AEF_Compliant_PCS, 1);
  EXPECT_EQ(CWS_Mode, 1) << "bit 0x04 clear";
  EXPECT_EQ(pnv_mode, 1);
  EXPECT_EQ(Section_Operation_required, 1);
  EXPECT_EQ(Pump_PTO_Config_1st_Pump, 1);
  EXPECT_EQ(Pump_PTO_Config_2nd_Pump, 0) << "no second pump beside a first one";

  // The software identification, written back to the stored fixed
  // configuration.
  sim::power_off();
  std::ifstream in(std::filesystem::path(dir_) / "fram0.bin", std::ios::binary);
  std::vector<uint8_t> fram((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(fram.size(), 0xC00u);
  const uint8_t* fixed = &fram[0xB00];
  const size_t at = offsetof(FixedConfigSector, soft_version);
  EXPECT_EQ(fixed[at], 14) << "soft_version of V01.04";
  EXPECT_EQ(fixed[at + 1], 6) << "soft_release";
  EXPECT_EQ(fixed[at + 2], 72) << "OP_version of NB72QKT";
  EXPECT_EQ(fixed[at + 3], 'Q') << "OP_release";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fixed + at + 4), 10), "NBS_QUBO_3");
  EXPECT_EQ(fixed[at + 14], 29) << "profil_version";
}

TEST_F(ApplicationStartup, TheGeneratedMachineIsLoadedAndNamesTheLog) {
  boot(true);
  EXPECT_EQ(std::memcmp(&diag.FixedCfg, &stored_.FixedCfg, offsetof(FixedConfigSector, soft_version)), 0)
      << "section 1 loaded";
  EXPECT_FLOAT_EQ(diag.working_width_f, 24.0f) << "section 2 loaded";
  EXPECT_EQ(HW_GetHardwareInitializationState(), 1);
  EXPECT_NE(HW_IsOutFunctionConfigured(0x079), 0xFFFF) << "section 8 loaded: the pump is configured";
  EXPECT_EQ(Section_Operation_required, 1) << "section outputs configured";
  // Section outputs switch by set and reset keys: SECTION_1_ON is a set key now.
  EXPECT_EQ(diag.FctTable[4].FctId, 0x10CAu);
  EXPECT_EQ(boom_type_b, 3);
  EXPECT_STREQ(PROC_LogFilename, "99_1234.log") << "customer code 0x3939, job 1234";
  EXPECT_EQ(PROC_FilenameInitialized, 1);
}

// A machine from the generator carries the parameter blocks production
// writes: every block loads from the internal sector, its mirror copy
// matches (no block from defaults, no damaged copy), and the board keeps
// the produced identity.
TEST_F(ApplicationStartup, GeneratedParameterBlocksLoadWithoutFault) {
  produced_ = true;
  boot(true);
  EXPECT_EQ(error_storage[451 - BOARD_ERROR_FIRST], 0u) << "no block from its defaults";
  EXPECT_EQ(error_storage[454 - BOARD_ERROR_FIRST], 0u) << "no damaged copy";
  EXPECT_EQ(get_non_valid_parameter_data(), 0);
  EXPECT_EQ(ad_converter_field_u.converterblock_error, 0) << "calibrated";
  EXPECT_EQ(get_can_baud(), 3);
  EXPECT_EQ(get_can_id(), KWP_CAN_ID_DEFAULT);
  EXPECT_EQ(std::string(manufacturerdata.data.ArtikelNummer, 10), "JC-SPR-001") << "the produced identity";
  EXPECT_EQ(get_isoid(), 1u);
  // After the run both copies hold every block valid (header and CRC).
  auto file = [&](const char* name, uint32_t offset) {
    std::ifstream in(std::filesystem::path(dir_) / name, std::ios::binary);
    std::vector<uint32_t> w(machine::kParameterSectorBytes / 4);
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(w.data()), std::streamsize(machine::kParameterSectorBytes));
    return w;
  };
  const struct {
    uint32_t offset, size;
    uint8_t type;
  } blocks[] = {{0x0000, 160, PARA_TYPE_MANUFACTURER_V3}, {0x0280, 44, PARA_TYPE_PROJECT_LIB},
                {0x02D0, 356, PARA_TYPE_ASSEMBLE},        {0x06D0, 1608, PARA_TYPE_AD_CONVERTER},
                {0x16D0, 1536, PARA_TYPE_ISO_DATA},       {0x26D0, 16, PARA_TYPE_PROJECT_APPLICATION},
                {0x2AD0, 96, PARA_TYPE_SPI_FLASH_IDENT}};
  for (const auto& [name, at] : {std::make_pair("internal_flash.bin", machine::kParameterSector),
                                 std::make_pair("serial_flash0.bin", machine::kParameterMirror)}) {
    const std::vector<uint32_t> w = file(name, at);
    for (const auto& b : blocks) {
      const uint32_t* block = &w[b.offset / 4];
      EXPECT_EQ(block[1], b.size) << name << " block " << int(b.type);
      EXPECT_EQ(block[2] >> 24, b.type) << name << " block " << int(b.type);
      EXPECT_EQ(block[0], machine::word_crc(block + 2, b.size / 4 - 2)) << name << " block " << int(b.type);
    }
  }
}

TEST_F(ApplicationStartup, SafeStateSwitchesTheFunctionsAndTheSuppliesOff) {
  boot(true);
  ASSERT_EQ(HW_GetHardwareInitializationState(), 1);
  const uint16_t pump = HW_IsOutFunctionConfigured(0x079);
  ASSERT_NE(pump, 0xFFFF);
  HW_ApplySoftkey(pump, KEY_BEGIN, 0);
  ASSERT_NE(HW_IsFunctionActive(0x079), 0);
  // Both supplies on (their fault groups are enabled and disabled with them;
  // the board's supply pins are not set up on this board yet).
  BRIDGE_Activate_VE();
  BRIDGE_Activate_VL();
  ASSERT_NE(FGroup__Supply_12VEOut.pValue->CurrentPriority, 0);
  ASSERT_NE(FGroup__Supply_12VLOut.pValue->CurrentPriority, 0);
  ISO_Application.Request_OpMode = OP_MODE_SAFE_STATE;
  ASSERT_EQ(sim::run_for(200 * sim::kMilli), sim::Stop::TimeReached);
  EXPECT_EQ(ISO_Application.Active_OpMode, OP_MODE_SAFE_STATE);
  EXPECT_EQ(HW_IsFunctionActive(0x079), 0) << "the pump switched off";
  EXPECT_EQ(FGroup__Supply_12VEOut.pValue->CurrentPriority, 0) << "supply VE off";
  EXPECT_EQ(FGroup__Supply_12VLOut.pValue->CurrentPriority, 0) << "supply VL off";
  EXPECT_EQ(System_Alarm, 255);
  EXPECT_EQ(kalibrierung_dfm1_bool_old, 255);
}

} // namespace
