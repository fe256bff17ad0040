// Shared data areas on the requesting side: this computer a working-set
// member (the real bridge, process, transport-protocol and PROM tasks of
// the bridge fixture) with its master on the implement bus, a peer that
// answers the shared-data protocol from its description. The member
// writes a data area of its FRAM to the master in chunks of 4096 bytes by
// transport protocol, checks the master's signature against its own CRC-32
// and asks it to apply the data; its task hears how the sequence ended. A
// master's wrong signature fails the sequence before the apply; a member's
// object pool waits while the master answers "under way", asked again
// every second.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "CL_Library/bridge_fixture.h"
#include "CL_Partners.h"
#include "CL_Library/shared_data_crc.h"
#include "CL_Prom.h"
#include "CL_SharedData.h"
#include "peers/isobus_peer.h"

namespace shared_data_member_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kMaster = 0x87, kMember = 0x90;
constexpr uint32_t kSource = 0xFF002800u; // free FRAM of the fixture's two 8 KiB chips
constexpr uint16_t kDone = 0x0001, kFailed = 0x0002;

using sda_peer::crc32;
uint32_t rd32(const Bytes& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

// The master: stores what is written, answers each request.
struct MasterPeer {
  test::IsobusPeer peer{1, test::IsoName::make({}), kMaster};
  Bytes stored = Bytes(0x10000, 0xFF);
  std::vector<Bytes> requests;
  std::vector<uint32_t> chunk_sizes;
  bool wrong_signature = false;
  int pool_under_way = 0; // pool update requests answered "under way" first

  MasterPeer() {
    peer.on_message = [this](const test::IsoMessage& m) {
      if (m.pgn != 0xEF00 || m.source != kMember || m.data.size() < 8 || m.data[0] != 0xCD) return;
      requests.push_back(m.data);
      const uint8_t cmd = m.data[1], area = m.data[2];
      switch (cmd) {
      case 0x03: {
        const uint32_t off = rd32(m.data, 4), n = rd32(m.data, 8);
        chunk_sizes.push_back(n);
        for (uint32_t k = 0; k < n && 12 + k < m.data.size() && off + k < stored.size(); ++k)
          stored[off + k] = m.data[12 + k];
        answer(0x04, area, 0);
        break;
      }
      case 0x05: {
        const uint32_t n = rd32(m.data, 4);
        answer(0x06, area, 0);
        answer(0x07, area, int32_t(crc32(stored.data(), n) ^ (wrong_signature ? 1u : 0u)));
        break;
      }
      case 0x08:
        answer(0x09, area, 0);
        break;
      case 0xFD:
        answer(0xFE, area, pool_under_way-- > 0 ? 1 : 0);
        break;
      default:
        break;
      }
    };
  }
  void answer(uint8_t cmd, uint8_t area, int32_t v) {
    peer.send_frame(0xEF00, kMember,
                    {0xC4, cmd, area, 0xFF, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)},
                    7);
  }
  size_t count(uint8_t cmd) const {
    size_t n = 0;
    for (const Bytes& r : requests) n += r[1] == cmd;
    return n;
  }
};

// The task that waits for the end of a sequence.
uint8_t g_waiter;
uint16_t g_heard;
void waiter_task() {
  for (;;) g_heard = uint16_t(g_heard | K_Event_Wait(kDone | kFailed, 0, K_EVENT_CLEAR_MATCH));
}

class SharedDataMember : public bridge_test::BridgeBoard {
protected:
  void SetUp() override {
    BridgeBoard::SetUp();
    boot();
    hold_address_manager();
    run_ms(1000);
    ASSERT_EQ(BRIDGE_TasksActivated, 1);
    ISO_Application.SA_Value = ISO_Application.SA_StoredValue = kMember;
    ISO_Application.Global_State = GLOBAL_STATE_ADDRESS_CLAIMED;
    master_ = std::make_unique<MasterPeer>();
    master_->peer.claim();
    g_heard = 0;
    in_task([this] {
      WORKING_SET = 1;
      MASTER_ECU = 0;
      set_partner(ADRMG_PartnerTracked, kMaster, 1, PARTNER_WORKING_SET_MASTER);
      K_Task_Create_Stack(100, &g_waiter, waiter_task, nullptr);
      K_Task_Start(g_waiter);
      // The member's data: 6000 bytes of FRAM.
      for (uint32_t i = 0; i < data_.size(); ++i) data_[i] = uint8_t(i * 13 + (i >> 7));
      ASSERT_EQ(PROM_WriteNVData(kSource, uint16_t(data_.size()), data_.data()), 0);
    });
    run_ms(300);
  }
  void TearDown() override {
    master_.reset();
    BridgeBoard::TearDown();
  }
  uint8_t start(uint8_t area_id, uint8_t steps, uint32_t length) {
    static uint8_t id, st, index, sent;
    static uint32_t len;
    id = area_id, st = steps, len = length;
    in_task([] {
      index = SDA_RegisterDataArea(ADRMG_GetWorkingSetMasterIndex(), id, kSource, 0x10000, g_waiter, kDone, kFailed);
      ASSERT_NE(index, SDA_NO_AREA);
      sent = SDA_StartDataAreaUpdate(index, st, len);
    });
    EXPECT_EQ(sent, 1u) << "the first request went out";
    return index;
  }
  Bytes data_ = Bytes(6000);
  std::unique_ptr<MasterPeer> master_;
};

TEST_F(SharedDataMember, TheMembersAreaIsWrittenCheckedAndAppliedOnItsMaster) {
  const uint8_t i = start(3, SDA_WRITE_DATA | SDA_CHECK_DATA | SDA_APPLY_DATA, uint32_t(data_.size()));
  sim::run_until(sim::now() + 10 * sim::kSecond, [] { return g_heard != 0; });
  EXPECT_EQ(g_heard, kDone) << debug();
  EXPECT_EQ(master_->chunk_sizes, (std::vector<uint32_t>{4096, 1904}));
  EXPECT_TRUE(std::equal(data_.begin(), data_.end(), master_->stored.begin())) << "the master holds the member's data";
  EXPECT_EQ(master_->count(0x05), 1u) << "one signature request, after the member's own";
  EXPECT_EQ(master_->count(0x08), 1u) << "the apply request";
  EXPECT_EQ(SDA_CommonArea[i].state, SDA_CMD_DATA_SUCCESS);
  EXPECT_EQ(SDA_CommonArea[i].signature, crc32(data_.data(), data_.size()));
  EXPECT_EQ(SDA_CommonArea[i].command_counter, 0u);
  EXPECT_EQ(mem_in_use(), 0u) << "every managed-memory handle released";
  EXPECT_NE(debug().find("SDA: apply data ok, area(3)"), std::string::npos) << debug();
}

TEST_F(SharedDataMember, AWrongSignatureOfTheMasterFailsTheSequenceBeforeTheApply) {
  master_->wrong_signature = true;
  const uint8_t i = start(3, SDA_WRITE_DATA | SDA_CHECK_DATA | SDA_APPLY_DATA, 5000);
  sim::run_until(sim::now() + 10 * sim::kSecond, [] { return g_heard != 0; });
  EXPECT_EQ(g_heard, kFailed);
  EXPECT_EQ(master_->count(0x08), 0u) << "nothing applied";
  EXPECT_EQ(SDA_CommonArea[i].command_counter, 0u);
  EXPECT_NE(debug().find("SDA: apply data failed, area(3)"), std::string::npos);
}

TEST_F(SharedDataMember, AnObjectPoolWaitsWhileTheMasterAnswersUnderWay) {
  master_->pool_under_way = 2;
  start(SDA_POOL_AREA, SDA_UPDATE_POOL | SDA_WRITE_DATA | SDA_CHECK_DATA | SDA_APPLY_DATA, 3000);
  sim::run_until(sim::now() + 10 * sim::kSecond, [] { return g_heard != 0; });
  EXPECT_EQ(g_heard, kDone);
  EXPECT_EQ(master_->count(0xFD), 3u) << "asked again every second until granted";
  ASSERT_GE(master_->requests.size(), 4u);
  EXPECT_EQ(master_->requests[3][1], 0x03) << "the writes follow the grant";
  EXPECT_TRUE(std::equal(data_.begin(), data_.begin() + 3000, master_->stored.begin()));
}

} // namespace
} // namespace shared_data_member_test
