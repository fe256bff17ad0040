// The sprayer image booted in this process from its reset vector, with a
// KWP2000 tester (tests/peers/kwp_tester) on its CAN channel 0 and the buses
// logged in pcap and candump form. The diagnostic server answers at the
// board's CAN address (22 with default parameter blocks) until the sprayer
// has claimed its ISOBUS address (some 4 s after the start): in the
// normal operating mode that address becomes the board's and the server's.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "CL_Bridge.h"
#include "CL_BridgeDeps.h"
#include "CL_KWPLink.h"
#include "Lib_Interface/image_boot.h"
#include "board/can_log_host.h"
#include "kwp_server.h"
#include "parameter_block.h"
#include "peers/kwp_tester.h"
#include "sim/sim.h"

namespace kwp_test {

constexpr uint8_t kServer = KWP_CAN_ID_DEFAULT;

// Key of the default secrets, as the tester computes it.
inline uint32_t default_key(uint32_t seed, uint8_t level) {
  return test::kwp_key_of(seed, level, test::kwp_level_secret(level));
}

class KwpImage : public ::testing::Test {
protected:
  void TearDown() override { power_off(); }

  // Boots the image (a fresh non-volatile folder the first time) and runs
  // until the diagnostic server is up. `after_kernel_start` runs once the
  // kernel has started, before the bridge task sets up the server.
  void boot(const std::string& name, test::KwpTesterConfig cfg = {}, std::function<void()> after_kernel_start = {}) {
    if (nv_.empty()) nv_ = test::fresh_nv_dir("kwp_" + name);
    name_ = name;
    test::boot_image(nv_);
    log_ = std::make_unique<canlog::Writer>(log_base());
    canlog::attach_buses(log_.get());
    cfg.server = kServer;
    tester_ = std::make_unique<test::KwpTester>(cfg);
    if (after_kernel_start) {
      sim::run_until(sim::now() + 2 * sim::kSecond, [] { return test::kernel_started(); });
      after_kernel_start();
    }
    // The bridge takes every frame from its start-up on once its tasks run.
    sim::run_until(sim::now() + 2 * sim::kSecond,
                   [] { return p_kwp_server_session != nullptr && BRIDGE_TasksActivated == 1; });
    ASSERT_NE(p_kwp_server_session, nullptr) << "the diagnostic server is up";
    ASSERT_EQ(BRIDGE_TasksActivated, 1);
    // After a claim in an earlier run the board keeps the claimed address.
    if (p_kwp_server_session->own_addr != tester_->config().server) follow_server();
    sim::run_until(sim::now() + 20 * sim::kMilli);
  }
  // Power cycle with the same non-volatile memories (RAM state is reset).
  void reboot(test::KwpTesterConfig cfg = {}) {
    power_off();
    boot(name_, cfg);
  }
  void power_off() {
    tester_.reset();
    if (log_) log_->flush();
    log_.reset();
    if (sim::powered()) sim::power_off();
  }

  test::KwpTester& tester() { return *tester_; }
  // A tester like the current one that addresses the server where it
  // answers now (after the address claim: the claimed address).
  void follow_server() {
    test::KwpTesterConfig cfg = tester_->config();
    cfg.server = p_kwp_server_session->own_addr;
    tester_.reset();
    tester_ = std::make_unique<test::KwpTester>(cfg);
  }
  std::string log_base() const { return nv_ + "_bus"; }
  static void run_ms(uint64_t ms) { sim::run_until(sim::now() + ms * sim::kMilli); }

  // Session `mode` and access `level` (0: none) with the default keys.
  void enter(uint8_t mode, uint8_t level = 0) {
    auto a = tester().start_session(mode);
    ASSERT_TRUE(a && test::kwp::is_positive(*a, test::kwp::kStartSession)) << "session " << int(mode);
    if (level) {
      ASSERT_TRUE(tester().unlock(level, default_key)) << "level " << int(level);
    }
  }

  std::string nv_, name_;
  std::unique_ptr<canlog::Writer> log_;
  std::unique_ptr<test::KwpTester> tester_;
};

inline std::vector<uint8_t> be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
inline std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::vector<uint8_t> bytes_of(std::initializer_list<int> l) {
  std::vector<uint8_t> v;
  for (int b : l) v.push_back(uint8_t(b));
  return v;
}

} // namespace kwp_test
