// The connector viewer's exchange with a working-set member on a booted
// bridge, against the other side written from the published layout: the
// member's pin-value file for a request (connector list, 30 bytes per pin,
// pins beyond the connectors left out) read from the bus by a peer acting
// as the master; the master's request read from the bus, and a member's
// file (three connectors of 12, 12 and 8 pins) taken into the page image.
#include "bridge_fixture.h"
#include "CL_Partners.h"

#include <cstring>
#include <memory>
#include <vector>

#include "CL_Hard.h"
#include "CL_Memory.h"
#include "CL_PinViewer.h"
#include "peers/isobus_peer.h"

using namespace bridge_test;

namespace {

constexpr uint8_t kViewerOwn = 0x80, kViewerPeer = 0x91, kViewerPartner = 4, kMemberInstance = 1;

class PinViewerExchange : public BridgeBoard {
protected:
  void TearDown() override {
    other_.reset();
    BridgeBoard::TearDown();
  }
  void start(bool master) {
    BootOptions o;
    o.inputs = [master] { MASTER_ECU = master ? 1 : 0, WORKING_SET = 1; };
    boot_active(kViewerOwn, o);
    test::IsoName::Fields f;
    f.function = 128;
    f.identity = 0x777;
    other_ = std::make_unique<test::IsobusPeer>(CL_BUS_ISOBUS, test::IsoName::make(f), kViewerPeer);
    other_->claim();
    run_ms(400);
    in_task([master] {
      set_partner(kViewerPartner, kViewerPeer, CL_BUS_ISOBUS,
                  master ? PARTNER_WORKING_SET_MEMBER : PARTNER_WORKING_SET_MASTER);
      ADRMG_Partner[kViewerPartner].Instance = kMemberInstance;
    });
  }
  std::vector<std::vector<uint8_t>> proprietary() const {
    std::vector<std::vector<uint8_t>> v;
    for (const auto& m : other_->messages)
      if (m.pgn == 0xEF00 && m.source == kViewerOwn) v.push_back(m.data);
    return v;
  }
  std::unique_ptr<test::IsobusPeer> other_;
};

TEST(PinIdentifier, ConnectorsNumberFromOnePinsFromZero) {
  const uint8_t three[] = {3, 12, 12, 8};
  EXPECT_EQ(VIEWER_GetPinIdentifier(three, 0), 0x0100);
  EXPECT_EQ(VIEWER_GetPinIdentifier(three, 11), 0x010B);
  EXPECT_EQ(VIEWER_GetPinIdentifier(three, 12), 0x0200);
  EXPECT_EQ(VIEWER_GetPinIdentifier(three, 23), 0x020B);
  EXPECT_EQ(VIEWER_GetPinIdentifier(three, 24), 0x0300);
  EXPECT_EQ(VIEWER_GetPinIdentifier(three, 31), 0x0307);
  EXPECT_EQ(VIEWER_GetPinIdentifier(three, 32), 0xFFFF);
}

// The member answers seven consecutive pins from pin 40 with its connector
// list: the two of connector 1's last pins and five of connector 2; an
// explicit list's pin beyond the connectors is left out.
TEST_F(PinViewerExchange, TheMembersFileCarriesTheAskedPins) {
  start(false);
  uint8_t conn = 0, contact = 0;
  HW_GetInputChannelData(18, &conn, &contact, nullptr);
  ASSERT_EQ(conn, 1);
  const uint16_t pin = contact; // connector 1's pins come first
  in_task([] {
    InputChannel& c = HW_InpChannel[17];
    c.PortDef = 0x0012;
    c.Data.dValue = 1;
  });
  // Consecutive from `pin`: bit 7 connectors, 7 pins (bits 1-4), the first
  // pin's top bit in bit 0, its lower six bits in byte 3 bits 2-7.
  const std::vector<uint8_t> consecutive = {
      uint8_t(0x80 | 7 << 1 | (pin >> 6 & 1)), uint8_t((pin & 0x3F) << 2 | 3), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  in_task([consecutive] { VIEWER_SendWSPinValues(kViewerPartner, consecutive.data()); });
  run_ms(1500);
  const auto files = proprietary();
  ASSERT_EQ(files.size(), 1u);
  const std::vector<uint8_t>& f = files[0];
  const size_t total = size_t(HW_Connector[1]) + HW_Connector[2];
  const size_t pins = std::min<size_t>(7, total - pin);
  ASSERT_EQ(f.size(), 8 + 3 + 30 * pins);
  EXPECT_EQ(f[0], 0xC8);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1, f.begin() + 8), consecutive);
  EXPECT_EQ(f[8], 2);
  EXPECT_EQ(f[9], HW_Connector[1]);
  EXPECT_EQ(f[10], HW_Connector[2]);
  const uint8_t* rec = &f[11];
  EXPECT_EQ(rec[2] | rec[3] << 8, 0x0012) << "the input channel's port";
  EXPECT_EQ(rec[4] | rec[5] << 8, 1) << "its value";
  EXPECT_EQ(rec[0] | rec[1] << 8, 0xFFFF) << "no analog input on a static pin";

  // An explicit list: pin 0, then 127 (beyond the connectors), no
  // connector list; seven-bit indexes most significant bit first.
  other_->messages.clear();
  uint64_t field = uint64_t(0) << 42 | uint64_t(127) << 35;
  for (int k = 2; k < 7; ++k) field |= uint64_t(127) << (42 - 7 * k);
  std::vector<uint8_t> list = {uint8_t(0x40 | 2 << 1 | (field >> 48 & 1))};
  for (int j = 1; j <= 6; ++j) list.push_back(uint8_t(field >> (8 * (6 - j))));
  in_task([list] { VIEWER_SendWSPinValues(kViewerPartner, list.data()); });
  run_ms(1500);
  const auto second = proprietary();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].size(), 8u + 30u) << "one pin";
}

// The master asks for seven pins from pin 7 with the connector list; the
// member's file (three connectors of 12, 12, 8) fills the rows' names.
TEST_F(PinViewerExchange, TheMastersRequestAndTheFileItTakes) {
  start(true);
  in_task([] {
    VIEWER_WSPartnerSelected = VIEWER_OldWSPartnerSelected = kMemberInstance;
    VIEWER_Position = VIEWER_OldPosition = 7;
    VIEWER_SwitchToFunction = VIEWER_OldSwitchToFunction = 0;
    VIEWER_PartnerPinState = VIEWER_Idle;
    ASSERT_EQ(VIEWER_RequestWSPinValues(&ADRMG_Partner[kViewerPartner], 1, 0, 7, 7), 1);
    EXPECT_EQ(VIEWER_RequestWSPinValues(&ADRMG_Partner[kViewerPartner], 1, 0, 7, 7), 0) << "one pending";
  });
  run_ms(100);
  const auto frames = proprietary();
  ASSERT_EQ(frames.size(), 1u);
  const std::vector<uint8_t>& r = frames[0];
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0], 0xC9);
  EXPECT_EQ(r[1] & 0x80, 0x80) << "connector list";
  EXPECT_EQ(r[1] & 0x40, 0) << "consecutive pins";
  EXPECT_EQ((r[1] >> 1) & 0x0F, 7);
  EXPECT_EQ((r[1] & 1) << 6 | r[2] >> 2, 7) << "from pin 7";
  EXPECT_EQ(r[2] & 3, 3);
  for (int i = 3; i < 8; ++i) EXPECT_EQ(r[i], 0xFF);

  std::vector<uint8_t> file = {0xC8};
  file.insert(file.end(), r.begin() + 1, r.end());
  file.insert(file.end(), {3, 12, 12, 8});
  for (int p = 0; p < 7; ++p) {
    std::vector<uint8_t> rec(30, 0);
    rec[0] = uint8_t(100 + p), rec[1] = 0; // raw analog
    file.insert(file.end(), rec.begin(), rec.end());
  }
  file.resize(file.size() - 10); // the last record cut short: not taken
  uint16_t handle = 0;
  in_task([&handle, file] {
    handle = MEM_AllocMemory(uint32_t(file.size()));
    ASSERT_NE(handle, 0);
    memcpy(MEM_GetMemoryBasePointer(handle), file.data(), file.size());
    VIEWER_ReceiveWSPinValues(kViewerPartner, handle, uint32_t(file.size()));
    (void)MEM_ReleaseMemory(handle);
  });
  EXPECT_EQ(VIEWER_WSPartnerConnector[0], 3);
  EXPECT_EQ(VIEWER_WSPartnerConnector[3], 8);
  EXPECT_EQ(VIEWER_PartnerPinState, VIEWER_UpdatePinValue);
  in_task([] { VIEWER_UpdateMask(0); });
  const uint16_t names[7] = {0x0107, 0x0108, 0x0109, 0x010A, 0x010B, 0x0200, 0x0201};
  for (uint8_t row = 0; row < 7; ++row) {
    EXPECT_EQ(VIEWER_Mask[VIEWER_G_LABEL * VIEWER_ROWS + row].new_value, names[row]) << int(row);
    // The last record was cut short: its row has its name but no values.
    EXPECT_EQ(VIEWER_Mask[VIEWER_G_ANALOG_VALUE * VIEWER_ROWS + row].new_value, row < 6 ? 100 + row : 0) << int(row);
  }
}

} // namespace
