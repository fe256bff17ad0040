// The sprayer image booted in this process from its reset vector, with the
// runtime's recording hooks in the application's place, for the tests of
// the runtime's services on a whole image (tracker, measurement service,
// shared data areas, passwords): its debug output captured, its buses
// logged, a KWP2000 tester on its ISOBUS (CAN channel 0), and a test's code
// run in the process task. `boot` returns once the sprayer holds its
// address 0x87 and its diagnostic server answers there; its `inputs` run
// after the power-on, before the processor starts (the stand-ins' test
// inputs, devices on the board's pins).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "Lib_Interface/image_boot.h"
#include "UI_Hooks_standin.h"
#include "board/can_log_host.h"
#include "board/spi_memories_testctl.h"
#include "kwp_server.h"
#include "peers/kwp_tester.h"
#include "sim/sim.h"
#include "support/task_runner.h"

namespace rt_image {

constexpr uint8_t kSprayer = 0x87;

class RuntimeImage : public ::testing::Test {
protected:
  void TearDown() override { power_off(); }

  void boot(const std::string& name, const std::function<void()>& inputs = nullptr) {
    // The stand-in hooks' answers and the memory chips as a process of its
    // own starts with them.
    UI_HookTraceClear();
    spi_mem_test::restore_defaults();
    if (nv_.empty()) nv_ = test::fresh_nv_dir("rt_" + name);
    sim::BoardConfig cfg;
    cfg.nv_dir = nv_;
    if (!out_) out_ = open_memstream(&buf_, &len_);
    cfg.debug_out = out_;
    sim::power_on(cfg);
    if (inputs) inputs();
    sim::start();
    log_ = std::make_unique<canlog::Writer>(nv_ + "_bus");
    canlog::attach_buses(log_.get());
    sim::run_until(sim::now() + 15 * sim::kSecond, [] {
      return p_kwp_server_session && BRIDGE_TasksActivated == 1 &&
             ADRMG_MayTransmitFrom(CL_BUS_ISOBUS, p_kwp_server_session->own_addr) == 1 &&
             p_kwp_server_session->own_addr == kSprayer;
    });
    ASSERT_NE(p_kwp_server_session, nullptr);
    ASSERT_EQ(p_kwp_server_session->own_addr, kSprayer) << "the sprayer holds its address";
    test::KwpTesterConfig tc;
    tc.server = kSprayer;
    tester_ = std::make_unique<test::KwpTester>(tc);
    run_ms(20);
  }

  void power_off() {
    tester_.reset();
    UI_StandinCyclicCall = nullptr;
    if (log_) log_->flush();
    log_.reset();
    if (sim::powered()) sim::power_off();
    if (out_) {
      std::fclose(out_);
      out_ = nullptr;
      std::free(buf_);
      buf_ = nullptr;
      len_ = 0;
    }
  }

  static sim::Stop run_ms(uint64_t ms) { return sim::run_until(sim::now() + ms * sim::kMilli); }

  // Runs `fn` in the process task at its next cycle and waits for it.
  void in_process(std::function<void()> fn) {
    ASSERT_TRUE(test::run_in_task(UI_StandinCyclicCall, std::move(fn), 3 * sim::kSecond))
        << "the process task did not run the job";
  }

  std::string debug() {
    std::fflush(out_);
    return std::string(buf_ ? buf_ : "", len_);
  }
  test::KwpTester& tester() { return *tester_; }

  // Session `mode` and access `level` (0: none) with the default keys.
  void enter(uint8_t mode, uint8_t level) {
    auto a = tester().start_session(mode);
    ASSERT_TRUE(a && test::kwp::is_positive(*a, test::kwp::kStartSession)) << "session " << int(mode);
    if (level) {
      ASSERT_TRUE(tester().unlock(
          level, [](uint32_t seed, uint8_t l) { return test::kwp_key_of(seed, l, test::kwp_level_secret(l)); }))
          << "level " << int(level);
    }
  }

  std::string nv_;

private:
  std::FILE* out_ = nullptr;
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::unique_ptr<canlog::Writer> log_;
  std::unique_ptr<test::KwpTester> tester_;
};

} // namespace rt_image
