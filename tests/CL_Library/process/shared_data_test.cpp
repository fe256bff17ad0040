// Shared data areas on the booted sprayer image, the working-set master,
// with a member on its implement bus: a peer with I/O module 1's NAME that
// speaks the shared-data protocol from its description (requests 0xCD,
// the write request by transport protocol, the CRC-32 of the signature
// computed on its own). A member's data area reaches the master's serial
// flash and is validated there (the master's signature over what it
// stored, the apply step); a short or oversized write, an unknown area, a
// second area while one is busy and the library's default hook are
// refused; a member's object pool is accepted without a terminal and the
// master restarts to take it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "CL_SharedData.h"
#include "CL_Library/runtime_image.h"
#include "CL_Library/shared_data_crc.h"
#include "UI_Hooks_standin.h"
#include "scenarios/working_set_names.h"

namespace shared_data_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kModule = 0x90;
constexpr uint32_t kArea = 0x0C600000u, kPoolArea = 0x0C640000u;
constexpr uint8_t kAreaId = 3;

uint32_t crc32(const std::vector<uint8_t>& d) { return sda_peer::crc32(d.data(), d.size()); }

Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
int32_t state_of(const Bytes& m) { return int32_t(uint32_t(m[4]) | uint32_t(m[5]) << 8 | m[6] << 16 | m[7] << 24); }

Bytes pattern(size_t n, uint8_t seed) {
  Bytes d(n);
  for (size_t i = 0; i < n; ++i) d[i] = uint8_t(seed + i * 7 + (i >> 8));
  return d;
}

class SharedData : public rt_image::RuntimeImage {
protected:
  void TearDown() override {
    member_.reset();
    rt_image::RuntimeImage::TearDown();
  }
  void boot_with_member(const std::string& name) {
    boot(name);
    if (HasFatalFailure()) return;
    member_ = std::make_unique<test::IsobusPeer>(1, test::module_name(1), kModule);
    member_->claim();
    for (int s = 0; s < 4; ++s) {
      maintenance();
      run_ms(1000);
    }
    partner_ = ADRMG_GetPartnerIndex(kModule, CL_BUS_IMPLEMENT);
    ASSERT_NE(partner_, 255u);
    ASSERT_EQ(ADRMG_IsPartnerConnected(partner_), 1) << "the member is connected";
  }
  void maintenance() { member_->send_frame(0xE700, rt_image::kSprayer, Bytes(8, 0xFF), 7); }
  void register_area(uint8_t id, uint32_t address, uint32_t max) {
    static uint8_t p, i;
    static uint32_t a, m;
    p = partner_, i = id, a = address, m = max;
    in_process([] { ASSERT_NE(SDA_RegisterDataArea(p, i, a, m, 255, 255, 255), SDA_NO_AREA); });
  }
  // The member's request; the master's answers to it that came within
  // `wait` (a maintenance message each second keeps the member connected).
  std::vector<Bytes> request(uint8_t command, uint8_t area, const Bytes& param, sim::Nanos wait = 300 * sim::kMilli) {
    const size_t before = member_->messages.size();
    Bytes d = {0xCD, command, area, 0xFF};
    d.insert(d.end(), param.begin(), param.end());
    if (d.size() <= 8) {
      d.resize(8, 0);
      member_->send_frame(0xEF00, rt_image::kSprayer, d, 7);
    } else {
      member_->send(0xEF00, rt_image::kSprayer, d);
    }
    const sim::Nanos end = sim::now() + wait;
    while (sim::now() < end) {
      maintenance();
      sim::run_until(std::min(end, sim::now() + 500 * sim::kMilli));
    }
    std::vector<Bytes> r;
    for (size_t k = before; k < member_->messages.size(); ++k) {
      const test::IsoMessage& m = member_->messages[k];
      if (m.pgn == 0xEF00 && m.source == rt_image::kSprayer && m.data.size() == 8 && m.data[0] == 0xC4)
        r.push_back(m.data);
    }
    return r;
  }
  // The last state the master answered with command `cmd`, 99 when none.
  static int32_t last_state(const std::vector<Bytes>& answers, uint8_t cmd) {
    int32_t s = 99;
    for (const Bytes& a : answers)
      if (a[1] == cmd) s = state_of(a);
    return s;
  }
  Bytes flash(uint32_t address, uint32_t n) {
    static Bytes b;
    static uint32_t at, len;
    b.assign(n, 0);
    at = address, len = n;
    in_process([] { ASSERT_EQ(PROM_ReadSerialFlash(at, len, b.data()), 0); });
    return b;
  }
  std::unique_ptr<test::IsobusPeer> member_;
  uint8_t partner_ = 255;
};

TEST_F(SharedData, AMembersDataAreaReachesTheMastersFlashAndIsValidatedThere) {
  boot_with_member("area");
  register_area(kAreaId, kArea, 0x20000);
  UI_StandinDataAreaAnswer = 1;
  const Bytes data = pattern(10000, 0x31);
  // Erase 10000 bytes: one sector, under way then done.
  std::vector<Bytes> a = request(0x01, kAreaId, le32(10000), 2 * sim::kSecond);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(state_of(a.front()), 1) << "under way";
  EXPECT_EQ(last_state(a, 0x02), 0) << "erased";
  // Three chunks of 4096, 4096 and 1808 bytes by transport protocol.
  for (uint32_t off = 0; off < data.size(); off += 4096) {
    const uint32_t n = std::min<uint32_t>(4096, uint32_t(data.size()) - off);
    Bytes p = le32(off);
    const Bytes len = le32(n);
    p.insert(p.end(), len.begin(), len.end());
    p.insert(p.end(), data.begin() + off, data.begin() + off + n);
    a = request(0x03, kAreaId, p, 3 * sim::kSecond);
    EXPECT_EQ(last_state(a, 0x04), 0) << "chunk at " << off;
  }
  EXPECT_EQ(flash(kArea, 10000), data) << "the bytes in the master's flash";
  // The master's signature over what it stored equals the member's.
  a = request(0x05, kAreaId, le32(10000), 2 * sim::kSecond);
  EXPECT_EQ(last_state(a, 0x06), 0);
  ASSERT_NE(last_state(a, 0x07), 99) << "the signature came";
  EXPECT_EQ(uint32_t(last_state(a, 0x07)), crc32(data));
  // The apply step, accepted by the application.
  a = request(0x08, kAreaId, {}, 500 * sim::kMilli);
  EXPECT_EQ(last_state(a, 0x09), 0);
  // The application heard each request and accepted it.
  std::vector<uint8_t> ops;
  for (uint8_t k = 0; k < UI_DataAreaCallCount; ++k) ops.push_back(UI_DataAreaCalls[k].operation);
  EXPECT_EQ(ops, (std::vector<uint8_t>{6, 134, 7, 135, 7, 135, 7, 135, 3, 131, 8}));
}

TEST_F(SharedData, AShortOrOversizedWriteAndUnknownOrBusyAreasAreRefused) {
  boot_with_member("refusals");
  register_area(kAreaId, kArea, 0x2000);
  register_area(4, kArea + 0x10000u, 0x2000);
  // The library's default hook accepts nothing.
  EXPECT_EQ(last_state(request(0x01, kAreaId, le32(100)), 0x02), -1);
  EXPECT_EQ(last_state(request(0x05, kAreaId, le32(100)), 0x06), -1);
  UI_StandinDataAreaAnswer = 1;
  EXPECT_EQ(last_state(request(0x01, 9, le32(100)), 0x02), -5) << "an area not in the table";
  EXPECT_TRUE(request(0x01, kAreaId, le32(0x2001)).empty()) << "an erase beyond the area is not answered";
  // An erase the PROM service cannot carry out (sector 0xF0) is refused,
  // not reported done.
  register_area(5, 0x0CF00000u, 0x2000);
  EXPECT_EQ(last_state(request(0x01, 5, le32(0x100)), 0x02), -1);
  const Bytes before = flash(kArea, 64);
  auto write = [&](uint32_t off, uint32_t announced, uint32_t carried) {
    Bytes p = le32(off);
    const Bytes len = le32(announced);
    p.insert(p.end(), len.begin(), len.end());
    const Bytes d = pattern(carried, 0x55);
    p.insert(p.end(), d.begin(), d.end());
    return last_state(request(0x03, kAreaId, p, 2 * sim::kSecond), 0x04);
  };
  EXPECT_EQ(write(0, 4096, 100), -1) << "fewer bytes than the length field";
  EXPECT_EQ(write(0, 4097, 4097), -1) << "more than 4096 bytes";
  EXPECT_EQ(write(0x1F00, 0x200, 0x200), -1) << "beyond the area";
  EXPECT_EQ(flash(kArea, 64), before) << "nothing written";
  EXPECT_NE(debug().find("SDA: write request of 4096 bytes with 100 received, area(3) refused"), std::string::npos);
  // A request for another area while an erase runs: busy.
  const size_t before_answers = member_->messages.size();
  Bytes erase = {0xCD, 0x01, kAreaId, 0xFF};
  const Bytes len = le32(0x2000);
  erase.insert(erase.end(), len.begin(), len.end());
  member_->send_frame(0xEF00, rt_image::kSprayer, erase, 7);
  Bytes other = erase;
  other[2] = 4;
  member_->send_frame(0xEF00, rt_image::kSprayer, other, 7);
  run_ms(300);
  int32_t busy = 99;
  for (size_t k = before_answers; k < member_->messages.size(); ++k) {
    const test::IsoMessage& m = member_->messages[k];
    if (m.pgn == 0xEF00 && m.data.size() == 8 && m.data[1] == 0x02 && m.data[2] == 4) busy = state_of(m.data);
  }
  EXPECT_EQ(busy, -2);
}

TEST_F(SharedData, AMembersObjectPoolIsAcceptedAndTheMasterRestartsToTakeIt) {
  boot_with_member("pool");
  register_area(SDA_POOL_AREA, kPoolArea, 0x40000);
  UI_StandinDataAreaAnswer = 1;
  ASSERT_EQ(ISO_Application.VT.State, 0u) << "no terminal";
  const Bytes pool = pattern(6000, 0x07);
  std::vector<Bytes> a = request(0xFD, SDA_POOL_AREA, le32(uint32_t(pool.size())));
  EXPECT_EQ(last_state(a, 0xFE), 0) << "accepted at once without a terminal";
  EXPECT_EQ(SDA_ExternalDataSource, partner_);
  EXPECT_EQ(SDA_ReceiveExternalData, 1u);
  EXPECT_TRUE(ISO_Application.VT.Properties.UseEmergencyOP & EMERGENCY_OP_SATELLITE_TRANSFER);
  EXPECT_TRUE(request(0xFD, SDA_POOL_AREA, le32(uint32_t(pool.size()))).empty()) << "asked again: not answered";
  EXPECT_EQ(last_state(request(0x01, SDA_POOL_AREA, le32(uint32_t(pool.size())), 2 * sim::kSecond), 0x02), 0);
  for (uint32_t off = 0; off < pool.size(); off += 4096) {
    const uint32_t n = std::min<uint32_t>(4096, uint32_t(pool.size()) - off);
    Bytes p = le32(off);
    const Bytes len = le32(n);
    p.insert(p.end(), len.begin(), len.end());
    p.insert(p.end(), pool.begin() + off, pool.begin() + off + n);
    EXPECT_EQ(last_state(request(0x03, SDA_POOL_AREA, p, 3 * sim::kSecond), 0x04), 0);
  }
  EXPECT_EQ(flash(kPoolArea, uint32_t(pool.size())), pool);
  a = request(0x05, SDA_POOL_AREA, le32(uint32_t(pool.size())), 2 * sim::kSecond);
  EXPECT_EQ(uint32_t(last_state(a, 0x07)), crc32(pool));
  // Applied: the master restarts itself and its members to take the pool.
  a = request(0x08, SDA_POOL_AREA, {}, 200 * sim::kMilli);
  EXPECT_EQ(last_state(a, 0x09), 0);
  EXPECT_EQ(sim::run_until(sim::now() + 5 * sim::kSecond), sim::Stop::Reset);
  EXPECT_NE(debug().find("Apply new data from satellite"), std::string::npos);
}

} // namespace
} // namespace shared_data_test
