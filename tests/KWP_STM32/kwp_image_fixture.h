// The sprayer image booted in this process from its reset vector, with a
// KWP2000 tester (peers/kwp_tester.h) on its CAN channel 0 and the buses
// logged in pcap and candump form. The diagnostic server answers only once
// the sprayer has claimed its ISOBUS address (some 4 s after the start) and
// taken it for the board and the server (0x87 in the normal operating mode;
// the board's CAN address, 22 with default parameter blocks, until then).
// `boot` waits for that and points the tester at the server's address.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "CL_Message.h"
#include "CL_BridgeHooks.h"
#include "CL_KWPLink.h"
#include "Lib_Interface/image_boot.h"
#include "board/can_log_host.h"
#include "kwp_server.h"
#include "parameter_block.h"
#include "peers/kwp_tester.h"
#include "sim/sim.h"

namespace kwp_test {

// The sprayer's claimed ISOBUS address (135 + function instance 0), where
// the server answers once `boot` returns.
constexpr uint8_t kServer = 0x87;

// Key of the default secrets, as the tester computes it.
inline uint32_t default_key(uint32_t seed, uint8_t level) {
  return test::kwp_key_of(seed, level, test::kwp_level_secret(level));
}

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
    sim::run_until(sim::now() + 5 * sim::kSecond,
                   [] { return p_kwp_server_session != nullptr && BRIDGE_TasksActivated == 1; });
    ASSERT_NE(p_kwp_server_session, nullptr) << "the diagnostic server is up";
    ASSERT_EQ(BRIDGE_TasksActivated, 1);
    // The server hears nothing until the sprayer has claimed its address
    // and the server has taken it (the claimed address stored first).
    if (!wait_for_claim_) return;
    sim::run_until(sim::now() + 10 * sim::kSecond, [] { return server_reachable(); });
    ASSERT_TRUE(server_reachable()) << "the server's address is claimed";
    follow_server();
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
  // false: `boot` returns once the server is set up, before the claim.
  bool wait_for_claim_ = true;
  // The server's address is the one the sprayer holds on its ISOBUS.
  static bool server_reachable() {
    return p_kwp_server_session && ADRMG_MayTransmitFrom(CL_BUS_ISOBUS, p_kwp_server_session->own_addr) == 1;
  }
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

  // File services by name and handle. `open`: the handle, the negative
  // code of a refusal with a positive answer (as -code), or a negative
  // answer's code with 0x100 added.
  int open(const std::string& name) {
    auto a = tester().request(name_field(0xB0, name));
    if (!a || a->size() < 3) return -1;
    if ((*a)[0] == 0x7F) return 0x100 | (*a)[2];
    return (*a)[2] == 0 ? (*a)[1] : -(*a)[2];
  }
  // Code and length of a file-length request.
  std::pair<uint8_t, uint32_t> length(const std::string& name) {
    auto a = tester().request(name_field(0xB7, name));
    if (!a || a->size() < 7) return {0xEE, 0};
    return {(*a)[2], uint32_t((*a)[3]) << 24 | uint32_t((*a)[4]) << 16 | uint32_t((*a)[5]) << 8 | (*a)[6]};
  }
  // The whole answer of a delete.
  std::optional<std::vector<uint8_t>> remove(const std::string& name) {
    return tester().request(name_field(0xB2, name), 3 * sim::kSecond);
  }
  // Code and data of a read of `n` bytes at the current position.
  std::pair<uint8_t, std::vector<uint8_t>> read(uint8_t h, uint32_t n) {
    std::vector<uint8_t> r = be32(n);
    r.insert(r.begin(), {0xB3, h, 0});
    auto a = tester().request(r, 3 * sim::kSecond);
    if (!a || a->size() < 7) return {0xEE, {}};
    return {(*a)[2], std::vector<uint8_t>(a->begin() + 7, a->end())};
  }
  // The result code of a write of `data` at the current position.
  uint8_t write(uint8_t h, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> r = be32(uint32_t(data.size()));
    r.insert(r.begin(), {0xB4, h, 0});
    r.insert(r.end(), data.begin(), data.end());
    auto a = tester().request(r, 3 * sim::kSecond);
    return a && a->size() >= 3 ? (*a)[2] : 0xEE;
  }
  static std::vector<uint8_t> name_field(uint8_t sid, const std::string& name) {
    std::vector<uint8_t> r(name.begin(), name.end());
    r.insert(r.begin(), {sid, 0x01, uint8_t(name.size())});
    return r;
  }
  std::string nv_, name_;
  std::unique_ptr<canlog::Writer> log_;
  std::unique_ptr<test::KwpTester> tester_;
};

} // namespace kwp_test
