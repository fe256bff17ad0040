// The booted sprayer with the simulated terminal: the diagnostic pool's
// configuration pages as the operator uses them.
// Expected: the stored configurations open with their key, newest first,
// with the file's source, position and arrows; the older file, applied
// with the confirmation box, restarts the sprayer with its settings and is
// not stored a second time. A configuration file from a diagnostic tester
// asks on the apply page: Cancel keeps the settings and drops the file, OK
// applies it; while another service page is shown the file waits and the
// question comes once the operator leaves that page. The download mode asks
// to restart (the question read whole) and OK restarts; the safe state
// shows the fault that caused it. The terminal selection opens with its key,
// takes a value and Back returns. A string the terminal sends for a service
// object gives its memory back.
#include <cstddef>
#include <cstring>

#include "CL_Bip.h"
#include "CL_Diag.h"
#include "CL_Display.h"
#include "CL_DiagConfigPages.h"
#include "CL_DiagStored.h"
#include "CL_Fault.h"
#include "CL_FaultMemory.h"
#include "CL_FaultPages.h"
#include "CL_KWPLinkDeps.h"
#include "CL_Memory.h"
#include "CL_ObjectPool.h"
#include "CL_ProcessDeps.h"
#include "CL_VtSelection.h"
#include "Faults_Def.h"
#include "booted_sprayer.h"
#include "operator_routes.h"

namespace diag_config_pages_test {
namespace {

using sim::kMilli;
using sim::kSecond;

constexpr uint16_t kWorkMask = 14001;
constexpr size_t kWidthInSection2 = offsetof(_diag, working_width_f) - offsetof(_diag, machine_category);
constexpr uint16_t kOk = 60366, kCancel = 60367, kRestartOk = 60372; // buttons 54 / 55 of the pages
constexpr size_t kNext = 1, kApply = 2;                              // positions on soft key mask 60609

// A file of this ECU's settings with another working width, from `source`.
void make_file(uint8_t source, float width) {
  ASSERT_EQ(BIP_CreateConfigurationMemoryFile(source), 1);
  uint8_t* f = BIP_GetFilePointer();
  ASSERT_NE(f, nullptr);
  ASSERT_GE(BIP_MemSize[2], kWidthInSection2 + 4);
  std::memcpy(f + BIP_MemOffset[2] + kWidthInSection2, &width, 4);
  ASSERT_EQ(BIP_UpdateFileIntegrity(), 1);
}

class DiagConfigPages : public booted::BootedSprayer {
protected:
  std::string text(uint16_t id) const { return vt_->model().text_of(id); }
  uint16_t mask() const { return vt_->model().active_mask(); }
  // Stores a file in the configuration ring as the tester's "save" does.
  void store(uint8_t source, float width) {
    in_task([=] {
      make_file(source, width);
      DIAG_PartCounter = DIAG_APPLY_STEP_SAVE_ONLY;
      BIP_SaveConfigurationMemoryFile();
    });
    sim::run_for(3 * kSecond, [] { return DIAG_PartCounter == DIAG_APPLY_IDLE; });
    ASSERT_EQ(DIAG_PartCounter, DIAG_APPLY_IDLE);
  }
  void offer_tester_file(float width) {
    in_task([=] {
      make_file(BIP_KWP_SOURCE, width);
      DIAG_NewConfigurationFile(BIP_KWP_SOURCE);
    });
  }
  // Boots the stored non-volatile folder again after a restart.
  void reboot() {
    vt_.reset();
    sim::power_off();
    test::boot_image(dir_);
    sim::run_for(8 * kSecond);
  }
};

TEST_F(DiagConfigPages, StoredConfigurationsNewestFirstAndTheOlderOneApplied) {
  boot();
  const float width = diag.working_width_f;
  const uint8_t before = DIAG_NumStoredConfig;
  store(BIP_KWP_SOURCE, 5.0f);
  store(BIP_KXC_SOURCE, 7.0f);
  ASSERT_EQ(DIAG_NumStoredConfig, before + 2);
  ASSERT_EQ(mask(), kWorkMask) << vt_->describe();

  // The configuration file page shows the stored configurations' key (its
  // place 7) once a file is stored.
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "configuration file"), "");
  sim::run_for(600 * kMilli);
  ASSERT_TRUE(vt_->press_key(DIAG_SK_STORED_CONFIG)) << vt_->describe();
  sim::run_for(1500 * kMilli);
  ASSERT_EQ(mask(), DIAG_STORED_CONFIG_MASK) << vt_->describe();
  const auto& vt = vt_->model();
  EXPECT_EQ(text(61710), "KXC") << "the newest first";
  EXPECT_EQ(text(61852), "1");
  EXPECT_EQ(text(61853), std::to_string(before + 2));
  EXPECT_FALSE(vt.is_shown(60540));
  EXPECT_TRUE(vt.is_shown(60539));
  EXPECT_EQ(text(61650).size(), 10u) << "the writing date " << text(61650);

  ASSERT_TRUE(vt_->press_soft_key(kNext));
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(text(61710), "KWP");
  EXPECT_EQ(text(61852), "2");
  EXPECT_TRUE(vt.is_shown(60540));

  // Apply asks first; Cancel keeps everything as it was.
  ASSERT_TRUE(vt_->press_soft_key(kApply));
  sim::run_for(800 * kMilli);
  ASSERT_TRUE(vt.is_shown(DIAG_OBJ_CONFIRM_BOX)) << vt_->describe();
  ASSERT_TRUE(vt_->button(kCancel, 1));
  sim::run_for(800 * kMilli);
  EXPECT_FALSE(vt.is_shown(DIAG_OBJ_CONFIRM_BOX));
  EXPECT_EQ(BIP_MemID, 0);

  ASSERT_TRUE(vt_->press_soft_key(kApply));
  sim::run_for(800 * kMilli);
  ASSERT_TRUE(vt_->button(kOk, 1));
  EXPECT_EQ(sim::run_for(10 * kSecond), sim::Stop::Reset) << "applied and restarted";
  reboot();
  EXPECT_FLOAT_EQ(diag.working_width_f, 5.0f) << "the older file's width (was " << width << ")";
  EXPECT_EQ(DIAG_NumStoredConfig, before + 2) << "a file from the list is not stored again";
}

TEST_F(DiagConfigPages, ATestersFileAsksOnTheApplyPageCancelKeepsOkApplies) {
  boot();
  const float width = diag.working_width_f;
  auto offer = [this] {
    offer_tester_file(6.0f);
    sim::run_for(3 * kSecond);
    ASSERT_EQ(mask(), DIAG_APPLY_CONFIG_MASK) << vt_->describe();
    EXPECT_TRUE(vt_->model().is_shown(DIAG_OBJ_CONFIRM_BOX));
    EXPECT_EQ(text(DIAG_OBJ_CONFIRM_TEXT).rfind("ID1 = ", 0), 0u) << text(DIAG_OBJ_CONFIRM_TEXT);
    EXPECT_NE(text(DIAG_OBJ_CONFIRM_TEXT).find(" Is "), std::string::npos);
  };
  offer();
  ASSERT_TRUE(vt_->button(kCancel, 1));
  EXPECT_EQ(sim::run_for(5 * kSecond), sim::Stop::TimeReached) << "no restart";
  EXPECT_EQ(mask(), kWorkMask);
  EXPECT_EQ(BIP_MemID, 0) << "the file dropped";
  EXPECT_FLOAT_EQ(diag.working_width_f, width);

  offer();
  ASSERT_TRUE(vt_->button(kOk, 1));
  sim::run_for(600 * kMilli);
  EXPECT_TRUE(vt_->model().is_shown(DIAG_OBJ_PROGRESS));
  EXPECT_EQ(sim::run_for(10 * kSecond), sim::Stop::Reset);
  reboot();
  EXPECT_FLOAT_EQ(diag.working_width_f, 6.0f);
}

TEST_F(DiagConfigPages, TheSafeStateShowsTheFaultThatCausedIt) {
  boot();
  in_task([] {
    (void)Fault_SetFault(&Fault__HW_BadWSTopology, 0x00010C13u, 0x55u);
    ISO_Application.Active_SafeFault = &Fault__HW_BadWSTopology;
    ISO_Application.Request_OpMode = OP_MODE_SAFE_STATE;
  });
  sim::run_for(1500 * kMilli);
  ASSERT_EQ(mask(), DIAG_OPERATING_MODE_MASK) << vt_->describe();
  EXPECT_TRUE(vt_->model().is_shown(DIAG_OBJ_SAFE_FAULT_BOX));
  EXPECT_EQ(text(61677).rfind("c06c-", 0), 0u) << text(61677);
  EXPECT_EQ(text(61682), "00010c13");
  EXPECT_FALSE(vt_->model().is_shown(DIAG_OBJ_RESTART_BOX));
}

TEST_F(DiagConfigPages, DownloadModeAsksToRestartAndOkRestarts) {
  boot();
  in_task([] { ISO_Application.Request_OpMode = OP_MODE_DOWNLOAD; });
  sim::run_for(1500 * kMilli);
  ASSERT_EQ(mask(), DIAG_OPERATING_MODE_MASK) << vt_->describe();
  ASSERT_TRUE(vt_->model().is_shown(DIAG_OBJ_RESTART_BOX));
  EXPECT_EQ(page_findings(), "") << "the question whole";
  ASSERT_TRUE(vt_->button(kRestartOk, 1));
  EXPECT_EQ(sim::run_for(5 * kSecond), sim::Stop::Reset);
}

TEST_F(DiagConfigPages, AFileWaitsWhileAnotherServicePageIsShown) {
  boot();
  in_task([] { (void)FAULT_SetReturnMaskAndActiveMemoryFaultsMask(kWorkMask, 602); });
  sim::run_for(1000 * kMilli);
  ASSERT_EQ(mask(), FAULT_MASK) << vt_->describe();
  offer_tester_file(6.0f);
  sim::run_for(4 * kSecond);
  EXPECT_EQ(mask(), FAULT_MASK) << "the question does not cover the fault page";
  EXPECT_EQ(DIAG_ConfigSetting, 1) << "the file still waits";
  EXPECT_NE(BIP_MemID, 0);
  ASSERT_TRUE(vt_->press_soft_key(2)); // Back on the fault page
  sim::run_for(2 * kSecond);
  EXPECT_EQ(mask(), DIAG_APPLY_CONFIG_MASK) << vt_->describe();
  ASSERT_TRUE(vt_->button(kCancel, 1));
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(mask(), kWorkMask) << "the fault page's calling mask";
}

TEST_F(DiagConfigPages, TheTerminalSelectionOpensWithItsKeyTakesAValueAndBackReturns) {
  boot();
  // The application's start shows the work mask once the pool is in: the
  // key comes after it.
  sim::run_for(10 * kSecond, [this] { return mask() == kWorkMask; });
  ASSERT_EQ(mask(), kWorkMask) << vt_->describe();
  // Below the service level the ISO menu shows the terminal selection's key
  // (place 6).
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "iso menu"), "");
  ASSERT_TRUE(vt_->press_key(UI_KEY_ISO_MENU_PROTECTED)) << vt_->describe();
  sim::run_for(1500 * kMilli);
  ASSERT_EQ(mask(), MVT_DATA_MASK) << vt_->describe();
  ASSERT_EQ(vt_->model().active_soft_key_mask(), MVT_SOFTKEY_MASK);
  const uint8_t shown = MVT_ShownMode;
  const uint8_t other = shown == MVT_PREFERED_VT_BY_NAME ? MVT_NO_PREFERED_VT : MVT_PREFERED_VT_BY_NAME;
  // VT Change Numeric Value (function 5) of the mode.
  vt_->send_to_working_set({0x05, uint8_t(MVT_NUM_MODE), uint8_t(MVT_NUM_MODE >> 8), 0xFF, other, 0, 0, 0});
  sim::run_for(600 * kMilli);
  EXPECT_EQ(MVT_ShownMode, other);
  ASSERT_TRUE(vt_->press_soft_key(1)); // Back (key code 5)
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(mask(), UI_MASK_ISO_MENU) << "the page that opened it\n" << vt_->describe();
  EXPECT_EQ(MVT_ShownMode, shown) << "the saved value back";
}

TEST_F(DiagConfigPages, AStringOnAServiceObjectGivesItsMemoryBack) {
  boot();
  auto handles_in_use = [this] {
    int n = 0;
    in_task([&n] {
      for (uint16_t h = 1; h <= 32; ++h) n += MEM_GetMemorySize(h) ? 1 : 0;
    });
    return n;
  };
  sim::run_for(1000 * kMilli);
  const int before = handles_in_use();
  // VT Change String Value (function 8) of a service object, six times.
  for (int i = 0; i < 6; ++i) {
    vt_->send_to_working_set({0x08, uint8_t(61672 & 0xFF), uint8_t(61672 >> 8), 3, 0, 'a', 'b', 'c'});
    sim::run_for(200 * kMilli);
  }
  sim::run_for(500 * kMilli);
  EXPECT_EQ(handles_in_use(), before);
}

} // namespace
} // namespace diag_config_pages_test
