// The cyclic operations and the partner messages in the booted sprayer: the
// implement's ground-based speed on the implement bus every 100 ms, the
// proprietary frames that act only from the partner declared for them, the
// cyclic data requests' ratios and slots, and the single-nozzle pool text.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "cmx_mem.h"
#include "ECU_Definition.h"
#include "HaHr_Task.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_Rinsing.h"
#include "SPR_SprayingControl.h"
#include "SPR_Task.h"
#include "Units.h"
#include "SPR_Speed.h"
#include "SPR_Tank.h"
#include "UI_CyclicDeps.h"
#include "SPR_PartnerMessages.h"
#include "booted_sprayer.h"
#include "peers/isobus_peer.h"
#include "../scenarios/working_set_names.h"

namespace {

constexpr uint32_t kProprietaryA = 0xEF00;
constexpr uint8_t kSprayer = 0x87;

uint32_t pgn_of(uint32_t id) {
  const uint32_t pf = (id >> 16) & 0xFFu;
  return pf < 240 ? (id >> 8) & 0x3FF00u : (id >> 8) & 0x3FFFFu;
}

// The sprayer's ground-based speed frames the peer received.
std::vector<test::PeerFrame> ground_speed_frames(const test::CanPeer& peer) {
  std::vector<test::PeerFrame> frames;
  for (const test::PeerFrame& f : peer.received)
    if (f.frame.ext && pgn_of(f.frame.id) == 0xFE49u && (f.frame.id & 0xFFu) == kSprayer) frames.push_back(f);
  return frames;
}
uint32_t distance_of(const uint8_t* d) {
  return uint32_t(d[2]) | uint32_t(d[3]) << 8 | uint32_t(d[4]) << 16 | uint32_t(d[5]) << 24;
}

class PartnerMessages : public booted::BootedSprayer {};

TEST_F(PartnerMessages, GroundSpeedGoesOutOnTheImplementBusEvery100ms) {
  boot([](_diag& d) { d.SimulatedSpeedValue_f = 9.0f; }); // 2.5 m/s
  SimulateSpeed = 1;
  sim::run_for(1000 * sim::kMilli);
  test::CanPeer bus1(1);
  sim::run_for(2000 * sim::kMilli);
  const std::vector<test::PeerFrame> frames = ground_speed_frames(bus1);
  ASSERT_GE(frames.size(), 19u);
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_NEAR(double(frames[i].end - frames[i - 1].end) / double(sim::kMilli), 100.0, 1.0) << i;
    const uint8_t* d = frames[i].frame.data;
    EXPECT_EQ(d[0] | d[1] << 8, 2500) << "mm/s";
    EXPECT_EQ(distance_of(d) - distance_of(frames[i - 1].frame.data), 250u) << "250 mm per 100 ms";
    EXPECT_EQ(d[6], 0xFF);
    EXPECT_EQ(d[7], 0xFF) << "no direction source: not available";
  }
}

// The speed field holds up to 64.255 m/s: a faster speed (a sensor that
// reads wrong) goes out as the field's error indicator and counts no
// distance, never as a smaller speed that the field's 16 bits wrapped to.
TEST_F(PartnerMessages, ASpeedBeyondTheFieldGoesOutAsItsErrorIndicator) {
  const struct Case {
    float kmh;
    unsigned field;    // mm/s, or the error indicator
    uint32_t distance; // mm per 100 ms
  } cases[] = {{231.3f, 64250, 6425}, {240.0f, 0xFE00, 0}, {480.0f, 0xFE00, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kmh);
    boot([&](_diag& d) { d.SimulatedSpeedValue_f = c.kmh; });
    ASSERT_FALSE(HasFatalFailure());
    SimulateSpeed = 1;
    test::CanPeer bus1(1);
    sim::run_for(1000 * sim::kMilli);
    const std::vector<test::PeerFrame> frames = ground_speed_frames(bus1);
    ASSERT_GE(frames.size(), 9u);
    const uint8_t* d = frames.back().frame.data;
    EXPECT_EQ(unsigned(d[0] | d[1] << 8), c.field);
    EXPECT_EQ(distance_of(d) - distance_of(frames[frames.size() - 2].frame.data), c.distance);
  }
}

// A PROPRIETARY A frame to the sprayer from a node that is none of its
// declared partners changes nothing.
TEST_F(PartnerMessages, AFrameFromAnUndeclaredSenderChangesNothing) {
  boot();
  test::IsobusPeer stranger(0, test::IsoName::make({true, 2, 0, 0, 77, 0, 0, 999, 1234}), 0x55);
  stranger.claim();
  sim::run_for(500 * sim::kMilli);
  const float contents = diag.bin_contents_f;
  force_Spraying_On_event = 1;
  master_sprayer_state = 255;
  Qmr3_spraying_liters_f = 0.0f;
  Tank_Is_Full_CanBus = 0;
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      {"tank data 0xFD", {0xFD, 0x10, 0x27, 0x10, 0x27, 0x00, 0x01, 0x00}},
      {"remote stop 0xFB", {0xFB, 0x01, 0x01, 0, 0, 0, 0, 0x01}},
      {"spraying info 0xD0", {0xD0, 0, 0x00, 0x00, 0xC8, 0x42, 32, 0}},
      {"data request 0xEC", {0xEC, 0x14, 0x80, 0x06, 0x64, 0, 0, 0}},
      {"tank valves 0xEE", {0xEE, 0, 0, 0, 0, 0, 0, 0}},
      {"pool version 0xC5", {0xC5, 0, 0, 0, 0x01, 0x02, 0x03, 0x04}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stranger.send_frame(kProprietaryA, kSprayer, c.data);
    sim::run_for(300 * sim::kMilli);
    EXPECT_EQ(diag.bin_contents_f, contents);
    EXPECT_EQ(Tank_Is_Full_CanBus, 0);
    EXPECT_EQ(force_Spraying_On_event, 1);
    EXPECT_EQ(Extern_Request_Tank_Buzzer, 0);
    EXPECT_EQ(Qmr3_spraying_liters_f, 0.0f);
    EXPECT_EQ(PNV_PoolAlarm_RaisedRequest, 0);
    for (const _Cyclic_Partner_Data& s : QMR_Cyclic_Data) EXPECT_EQ(s.ID, 0xFFFF);
  }
}

TEST(CyclicData, RatiosSnapToTheAllowedOnes) {
  const struct {
    uint8_t in, out;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 5}, {5, 5}, {6, 10}, {11, 20}, {21, 50}, {50, 50}, {51, 50}, {255, 50}};
  for (auto c : cases) EXPECT_EQ(check_CyclicRatio_DataMessage(c.in), c.out) << int(c.in);
}

TEST_F(PartnerMessages, CyclicRequestsTakeTheFirstFreeOrSameSlot) {
  boot();
  static uint8_t ratio250, ratio40, slots_used, after_cancel;
  in_task([] {
    reset_Cyclic_DataMessage(0xFFFF);
    define_Cyclic_DataMessage(20, 250, 3); // 2.5 rounds to 3, snapped to 5
    ratio250 = QMR_Cyclic_Data[0].counter_value;
    define_Cyclic_DataMessage(20, 40, 3); // the same identifier redefines its slot
    ratio40 = QMR_Cyclic_Data[0].counter_value;
    for (uint16_t id = 100; id < 111; ++id) define_Cyclic_DataMessage(id, 1000, 3);
    slots_used = 0;
    for (const _Cyclic_Partner_Data& s : QMR_Cyclic_Data) slots_used += s.ID != 0xFFFF;
    reset_Cyclic_DataMessage(20);
    after_cancel = QMR_Cyclic_Data[0].ID == 0xFFFF;
    reset_Cyclic_DataMessage(0xFFFF);
  });
  EXPECT_EQ(ratio250, 5);
  EXPECT_EQ(ratio40, 1);
  EXPECT_EQ(slots_used, 10) << "an eleventh identifier is dropped";
  EXPECT_EQ(after_cancel, 1);
}

TEST(PnvPoolAlarm, TheVersionIsWrittenInHexadecimal) {
  PNV_FormatPoolAlarm(0x0A1B2C3Fu);
  EXPECT_STREQ(PNV_PoolAlarm_text, "PNV:                  \r\nPool:V0A.1B.2C.3F     ");
  EXPECT_EQ(strlen(PNV_PoolAlarm_text), PNV_POOL_ALARM_TEXT_SIZE);
}

// With its member modules connected (the port extension, module 1, and the
// section management, module 3), the sprayer addresses only objects its
// pool holds: every object a command names is one the terminal has.
TEST_F(PartnerMessages, TheTerminalIsAddressedOnlyWithObjectsOfThePool) {
  seed();
  ASSERT_FALSE(HasFatalFailure());
  start_image();
  test::IsobusPeer port_extension(1, test::module_name(1), 0x90), sections(1, test::module_name(3), 0x92);
  // The members' presence: a frame of each every 500 ms.
  auto alive = [&] {
    for (test::IsobusPeer* p : {&port_extension, &sections})
      p->send_frame(0xE700, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
  };
  port_extension.claim();
  sections.claim();
  power_on();
  for (int i = 0;
       i < 100 && !(ADRMG_IsPartnerConnected(PortExt_PartnerId) && ADRMG_IsPartnerConnected(SectionsMgt_PartnerId));
       ++i) {
    if (i % 20 == 10) {
      if (!ADRMG_IsPartnerDetected(PortExt_PartnerId)) port_extension.claim(0x90);
      if (!ADRMG_IsPartnerDetected(SectionsMgt_PartnerId)) sections.claim(0x92);
    }
    if (i % 5 == 0) alive();
    sim::run_for(100 * sim::kMilli);
  }
  ASSERT_EQ(ADRMG_IsPartnerConnected(PortExt_PartnerId), 1);
  ASSERT_EQ(ADRMG_IsPartnerConnected(SectionsMgt_PartnerId), 1);
  for (int i = 0; i < 4; ++i) {
    alive();
    sim::run_for(500 * sim::kMilli);
  }
  // Commands that name one object in bytes 2-3: hide/show, enable/disable,
  // select input, change size, background colour, numeric value, end
  // point, font/line/fill attributes, attribute, list item, string value.
  const std::set<uint8_t> by_object = {0xA0, 0xA1, 0xA2, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAF, 0xB1, 0xB3};
  std::set<uint16_t> unknown;
  size_t named = 0;
  for (const auto& m : vt_->from_working_set()) {
    if (m.data.size() < 3 || !by_object.count(m.data[0])) continue;
    ++named;
    const uint16_t id = uint16_t(m.data[1] | m.data[2] << 8);
    if (id != 0xFFFF && !vt_->model().object(id)) unknown.insert(id);
  }
  EXPECT_GT(named, 0u);
  std::string ids;
  for (uint16_t id : unknown) ids += " " + std::to_string(id);
  EXPECT_TRUE(unknown.empty()) << "objects the pool does not hold:" << ids;
}

} // namespace

// Every 200 ms the heights the height task has no regulation for are taken
// out of its list (object 1982): the items whose bit is clear become 0xFFFF,
// once per request.
TEST_F(PartnerMessages, TheHeightListLosesTheHeightsWithoutRegulation) {
  boot();
  const size_t from = vt_->from_working_set().size();
  Height_available_in_reg = 0x05; // heights 0 and 2
  Height_list_should_be_init = 1;
  sim::run_for(1000 * sim::kMilli);
  std::vector<uint8_t> cleared;
  for (const auto& d : commands(0xB1, from)) {
    ASSERT_EQ(d[1] | d[2] << 8, 1982);
    EXPECT_EQ(d[4] | d[5] << 8, 0xFFFF);
    cleared.push_back(d[3]);
  }
  EXPECT_EQ(cleared, (std::vector<uint8_t>{1, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Height_list_should_be_init, 0);
}

// The rinsing unit's transfer count (0xE2, count state 1) adds to the tank's
// own transfer volume, the one the tank accounting and boom rinsing read.
TEST_F(PartnerMessages, TheRinsingUnitsTransferCountReachesTheTank) {
  boot();
  in_task([] {
    Canio_PartnerId = 5;
    cal_impulse_l_transfert_flowmeter_f = 100.0f;
    const float before = delta_volume_CANIO;
    CMXBlock* b = nullptr;
    ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0u);
    uint8_t* block = reinterpret_cast<uint8_t*>(b);
    b->ISO_msg.PDU_Format = 0xEF;
    const uint8_t frame[8] = {PROP_RINSING_MODULE, 0x10, 0x00, 0x00, 250, 0, 0, 0}; // 250 pulses
    memcpy(b->ISO_msg._data, frame, 8);
    UI_ProcessProprietarySpecificMessage(5, block);
    EXPECT_FLOAT_EQ(delta_volume_CANIO - before, 2.5f) << "the handler releases the block";
  });
}

// The rinsing unit's version (0xE2, count state 0) is kept while its frames
// come; two seconds after the last one it is forgotten (all ones).
TEST_F(PartnerMessages, TheRinsingUnitsVersionIsForgottenWhenItsFramesStop) {
  boot();
  in_task([] {
    Canio_PartnerId = 5;
    CMXBlock* b = nullptr;
    ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0u);
    uint8_t* block = reinterpret_cast<uint8_t*>(b);
    b->ISO_msg.PDU_Format = 0xEF;
    const uint8_t frame[8] = {PROP_RINSING_MODULE, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0}; // version 0x010203
    memcpy(b->ISO_msg._data, frame, 8);
    UI_ProcessProprietarySpecificMessage(5, block);
  });
  sim::run_for(1200 * sim::kMilli);
  EXPECT_EQ(Rinsing_CANIO_to_Spr_Version, 0x010203u) << "still fresh";
  sim::run_for(1500 * sim::kMilli);
  EXPECT_EQ(Rinsing_CANIO_to_Spr_Version, 0xFFFFFFFFu) << "silent for two seconds";
  EXPECT_EQ(Rinsing_CANIO_to_Spr_Timeout, 0);
}
