// The single-nozzle switching device in the booted sprayer: the device is
// a member module on the implement bus; it asks for its parameter frames
// with PROPRIETARY A requests and reads the nozzle states the sprayer sends
// it. Frames are decoded here from the device's layout: byte 0 the code;
// in a state frame 0xD0 + n, nozzle m (from 1) of nozzles 14n+1..14n+14 is
// the high nibble of byte 1 + ((m - 1) mod 14) / 2 when m is odd, the low
// nibble when even, the nibble being the holder positions that spray.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Display.h"
#include "CL_Service.h"
#include "ECU_Definition.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_Inputs.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_Sections.h"
#include "SPR_SingleNozzle.h"
#include "SPR_SprayingControl.h"
#include "CL_ObjectPool.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_PoolObjects.h"
#include "SPR_PartnerMessages.h"
#include "UI_SideDisplay.h"
#include "booted_sprayer.h"
#include "peers/isobus_peer.h"
#include "support/processes.h"
#include "../scenarios/working_set_names.h"
#include "support/spraying_task_job.h"

namespace {

using sim::kMilli;

// The nozzle states of 128 nozzles as the device reads them off ten frames
// (-1: the frame never came).
std::vector<int> decode_states(const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<int> nozzle(129, -1);
  for (const auto& f : frames) {
    if (f.size() != 8 || f[0] < 0xD0 || f[0] > 0xD9) continue;
    const int first = (f[0] - 0xD0) * 14 + 1;
    for (int m = first; m < first + 14 && m <= 128; ++m) {
      const uint8_t b = f[1 + (m - first) / 2];
      nozzle[m] = (m % 2) ? b >> 4 : b & 0x0F;
    }
  }
  return nozzle;
}

class SingleNozzle : public booted::BootedSprayer {
protected:
  void TearDown() override {
    device_.reset();
    BootedSprayer::TearDown();
  }
  // The sprayer in single-nozzle mode with the device (module 6) on its
  // implement bus, up once the device is connected.
  void boot() {
    seed([](_diag& d) {
      d.SectionMode |= 0x08u; // single-nozzle mode
      d.type_of_nozzle_holder = 4;
      d.nozzle_holder_per_PNV_Ecu = 2;
      for (uint8_t i = 0; i < 32; ++i) d.Pnv_Holder_Orientation[i] = uint8_t(0xA0 + i);
      // The boom's section table: 18 side units, each section's count of
      // them the nozzles its end-nozzle marks count.
      const uint8_t units[6] = {2, 4, 6, 2, 2, 2};
      memcpy(d.Side_Table, units, sizeof units);
    });
    ASSERT_FALSE(HasFatalFailure());
    start_image();
    device_ = std::make_unique<test::IsobusPeer>(1, test::module_name(6), 0x96);
    device_->claim();
    power_on();
    ASSERT_EQ(ADRMG_IsPartnerConnected(PNVMember_PartnerId), 1) << "the device is module 6";
    in_task([&] { diag.anz_duesen_total_i = 128; });
  }
  sim::Stop run_to(sim::Nanos t) override {
    run(t - sim::now());
    return sim::Stop::TimeReached;
  }
  bool started() override { return BootedSprayer::started() && ADRMG_IsPartnerConnected(PNVMember_PartnerId); }
  void waiting(int step) override {
    if (step % 50 == 0 && !ADRMG_IsPartnerDetected(PNVMember_PartnerId)) device_->claim(0x96);
  }
  void run(sim::Nanos d) {
    const sim::Nanos end = sim::now() + d;
    while (sim::now() < end) {
      if (sim::now() >= next_alive_) {
        device_->send_frame(0xE700, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
        next_alive_ = sim::now() + 1000 * kMilli;
      }
      sim::run_until(std::min(end, next_alive_));
    }
  }
  // The device asks for one parameter group.
  void request(uint8_t code) {
    device_->send_frame(0xEF00, ISO_Application.SA_Value, {code, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
    run(100 * kMilli);
  }
  // Frames from the sprayer to the device since `t`.
  std::vector<std::vector<uint8_t>> received(sim::Nanos t) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : device_->of_pgn(0xEF00))
      if (m.at > t && m.destination == device_->address() && m.source == ISO_Application.SA_Value)
        out.push_back(m.data);
    return out;
  }
  std::vector<std::vector<uint8_t>> states(sim::Nanos t) const {
    auto all = received(t);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& f : all)
      if (f.size() == 8 && f[0] >= 0xD0 && f[0] <= 0xD9) out.push_back(f);
    return out;
  }
  std::unique_ptr<test::IsobusPeer> device_;
  sim::Nanos next_alive_ = 0;
};

// Each request is answered by its frame; the nozzle states start only once
// the configuration, the orientation far enough and a reserved frame went
// out; an unused code is not answered.
TEST_F(SingleNozzle, ParameterFramesAnswerTheDevicesRequests) {
  boot();
  if (HasFatalFailure()) return;
  sim::Nanos t = sim::now();
  run(2500 * kMilli);
  EXPECT_TRUE(states(t).empty()) << "no nozzle state before the device has its configuration";

  struct Case {
    uint8_t code;
    std::vector<uint8_t> frame;
  } cases[] = {
      {0xE3, {0xE3, 0, 0, 0, 0, 0, 0, 0}},
      {0xE9, {}}, // unused: nothing sent
      // LED mode, LED manual, 6 sections, 128 nozzles, holder type 4, 2 holders an ECU, flags
      {0xF0, {0xF0, 0, 0, 6, 128, 4, 2, 0xFF}},
      {0xF1, {0xF1, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}},
      {0xF4, {0xF4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB}},
      {0xF5, {0xF5, 0xBC, 0xBD, 0xBE, 0xBF, 0, 0, 0}}, // the last four bytes and three zeros
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.code));
    t = sim::now();
    request(c.code);
    std::vector<std::vector<uint8_t>> answers;
    for (const auto& f : received(t))
      if (f.size() == 8 && f[0] == c.code) answers.push_back(f);
    if (c.frame.empty()) {
      EXPECT_TRUE(answers.empty());
    } else {
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0], c.frame);
    }
  }
  EXPECT_EQ(PNV_Parameter_Requested & PNV_SENT_ALL, PNV_SENT_ALL) << "orientation byte 21 covers 128 holders";
  t = sim::now();
  run(2100 * kMilli);
  const auto d = decode_states(states(t));
  for (int m = 1; m <= 128; ++m) EXPECT_EQ(d[m], 0) << "nozzle " << m << ": off while not spraying";
}

// 128 nozzles take ten frames, nozzles 127 and 128 in the first byte of
// the tenth. With section control on, only the nozzles it wants spray,
// with the holder positions of the boom's selection; a nozzle outside
// every section stays off.
TEST_F(SingleNozzle, TenStateFramesCarryEveryNozzleOfTheSections) {
  boot();
  if (HasFatalFailure()) return;
  for (uint8_t c : {0xE3, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5}) request(c);
  ASSERT_EQ(PNV_Parameter_Requested & PNV_SENT_ALL, PNV_SENT_ALL);

  // Six sections of 21, 21, 21, 21, 22 and 21 nozzles (127 in all):
  // nozzle 128 has no section. Section 2 wants its first nozzle only.
  in_task([&] {
    const uint8_t per[6] = {21, 21, 21, 21, 22, 21};
    for (uint8_t s = 0; s < MAX_SECTIONS; ++s) {
      GPS_FullActiveNozzleMask[s] = s < 6 ? (1u << per[s]) - 1u : 0u;
      GPS_ActiveNozzleMask[s] = GPS_FullActiveNozzleMask[s];
    }
    GPS_ActiveNozzleMask[1] = 0x1u;
    GPS_Sections_Selection = 1;
    LetSectionPermanentlyOpen = 1;
    ActiveSectionsMask = NonNullRateSectionsMask = TELDRIX_SectionMask = 0x3Fu;
    selection_mask = 0x5;
  });
  const sim::Nanos t = sim::now();
  run(2100 * kMilli); // the changed frames now, every frame at the 2 s pass
  const auto frames = states(t);
  ASSERT_FALSE(frames.empty());
  const auto d = decode_states(frames);
  for (int m = 1; m <= 128; ++m) {
    const bool in_section2 = m >= 22 && m <= 42;
    const int want = m == 128 ? 0 : in_section2 ? (m == 22 ? 5 : 0) : 5;
    EXPECT_EQ(d[m], want) << "nozzle " << m;
  }
  // The tenth frame as last sent (one sent before the task took the
  // change may come first).
  const std::vector<uint8_t>* last = nullptr;
  for (const auto& f : frames)
    if (f[0] == 0xD9) last = &f;
  ASSERT_NE(last, nullptr) << "a tenth frame carries 127 and 128";
  EXPECT_EQ((*last)[1], 0x50) << "127 on (high nibble), 128 outside every section";
  EXPECT_EQ(std::vector<uint8_t>(last->begin() + 2, last->end()), std::vector<uint8_t>(6, 0));

  // A change sends only the frames it touches; the 2 s pass repeats all ten.
  // The change is made right after a pass, so that the next 100 ms hold none.
  for (int i = 0; i < 250; ++i) {
    const sim::Nanos s = sim::now();
    run(10 * kMilli);
    if (states(s).size() >= 10) break;
  }
  in_task([&] { GPS_ActiveNozzleMask[0] &= ~0x2u; }); // nozzle 2 off
  const sim::Nanos t2 = sim::now();
  run(100 * kMilli);
  const auto changed = states(t2);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0][0], 0xD0);
  EXPECT_EQ(changed[0][1], 0x50);
  const sim::Nanos t3 = sim::now();
  run(2100 * kMilli);
  std::set<uint8_t> codes;
  for (const auto& f : states(t3)) codes.insert(f[0]);
  EXPECT_EQ(codes.size(), 10u);

  // The work mask's end-nozzle marks: shown while the task controller
  // drives the sections, each bar's maximum the section's count of the
  // section table, its value the nozzles off at its end of the section.
  // Section 2 (6) has its first three and last two nozzles off, section 1
  // (4) all but its first, section 3 (2) both: all at the left; section 0
  // its second (above).
  uint8_t nozzles[6] = {};
  in_task([&] {
    memcpy(nozzles, diag.Side_Table, sizeof nozzles);
    GPS_ActiveNozzleMask[2] = ((1u << nozzles[2]) - 1u) & ~0x7u & ~(0x3u << (nozzles[2] - 2u));
    GPS_ActiveNozzleMask[3] = 0;
    Show_SectionsGPS_Driving(1, 0);
  });
  run(500 * kMilli);
  ASSERT_EQ(nozzles[2], 6u);
  const vtpeer::VtModel& m = vt_->model();
  ASSERT_EQ(m.active_mask(), UI_MASK_WORK) << vt_->describe();
  const uint32_t ends[6][2] = {{0, 1}, {0, 3}, {3, 2}, {2, 0}, {0, 0}, {0, 0}};
  for (uint8_t s = 0; s < 6; ++s) {
    SCOPED_TRACE(testing::Message() << "section " << int(s) << " of " << int(nozzles[s]) << " nozzles");
    EXPECT_TRUE(m.is_shown(uint16_t(UI_OBJ_PNV_MARK_FIRST + s)));
    for (uint8_t end = 0; end < 2; ++end) {
      const vtpeer::VtObject* bar = m.object(uint16_t(UI_OBJ_PNV_SWITCHING_FIRST + 2 * s + end));
      const vtpeer::VtObject* count = m.object(uint16_t(UI_NV_PNV_LEFT_FIRST + 2 * s + end));
      ASSERT_TRUE(bar && count);
      EXPECT_EQ(bar->get(8), nozzles[s]) << "end " << int(end);
      EXPECT_EQ(count->value, ends[s][end]) << "end " << int(end);
    }
  }
  // On the screen (the bars in the pool's bar colour on the mask's
  // white), section 2's mark is drawn at both ends and not between;
  // section 3's across its whole width.
  const test::ScratchDir scratch("single_nozzle_marks");
  const vtpeer::Screen screen = booted::write_screen(m, (scratch.path() / "terminal.png").string());
  const vtpeer::Shown* row = nullptr;
  const std::vector<vtpeer::Shown> shown = m.shown();
  for (const vtpeer::Shown& sh : shown)
    if (sh.id == UI_OBJ_PNV_MARK_FIRST + 2) row = &sh;
  ASSERT_NE(row, nullptr);
  const auto drawn = [&](int x) { return (screen.pixel(row->x + x, row->y) & 0xFFFFFFu) != 0xFFFFFFu; };
  for (int x = 0; x < 20; ++x) EXPECT_EQ(drawn(x), x < 10 || x >= 13) << "section 2 at " << x;
  for (int x = 0; x < 20; ++x) EXPECT_TRUE(drawn(21 + x)) << "section 3 at " << x;

  // Section control given back: the marks go.
  in_task([] {
    GPS_Sections_Selection = 0;
    Show_SectionsGPS_Driving(0, 0);
  });
  run(500 * kMilli);
  for (uint8_t s = 0; s < 18; ++s) EXPECT_FALSE(m.is_shown(uint16_t(UI_OBJ_PNV_MARK_FIRST + s))) << int(s);
}

// The device asks for the version of its pool (0xC5 with 0xFFFFFFFF) and is
// answered with the stored version of "PNV__XA"; 0 is ignored; any other
// value is the device's own version, which goes into the pool alarm's text.
// Litres the device reports as sprayed add up only while they are numbers.
TEST_F(SingleNozzle, ThePoolVersionIsAnsweredAndOnlyFiniteLitresAreCounted) {
  boot();
  if (HasFatalFailure()) return;
  uint32_t stored = 0;
  in_task([&] { stored = OP_GetVersion("PNV__XA"); });
  auto version_answers = [&](sim::Nanos t) {
    std::vector<uint32_t> v;
    for (const auto& f : received(t))
      if (f.size() == 8 && f[0] == 0xC4 && f[1] == 0xFF && f[2] == 0xFF)
        v.push_back(uint32_t(f[4]) | uint32_t(f[5]) << 8 | uint32_t(f[6]) << 16 | uint32_t(f[7]) << 24);
    return v;
  };
  auto send = [&](const std::vector<uint8_t>& d) {
    device_->send_frame(0xEF00, ISO_Application.SA_Value, d, 7);
    run(300 * kMilli);
  };
  sim::Nanos t = sim::now();
  send({0xC5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(version_answers(t), std::vector<uint32_t>{stored}) << "one answer with the stored version";
  EXPECT_EQ(PNV_PoolAlarm_RaisedRequest, 0);

  t = sim::now();
  send({0xC5, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
  EXPECT_TRUE(version_answers(t).empty());
  EXPECT_EQ(PNV_PoolAlarm_RaisedRequest, 0);
  send({0xC5, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01});
  EXPECT_NE(std::string(PNV_PoolAlarm_text).find("Pool:V01.02.03.04"), std::string::npos) << PNV_PoolAlarm_text;

  in_task([] { Qmr3_spraying_liters_f = 0.0f; });
  struct Litres {
    const char* what;
    uint32_t bits;
    float total;
  } litres[] = {
      {"2.5 l", 0x40200000u, 2.5f},     {"NaN", 0x7FC00000u, 2.5f},   {"infinity", 0x7F800000u, 2.5f},
      {"-infinity", 0xFF800000u, 2.5f}, {"1.5 l", 0x3FC00000u, 4.0f},
  };
  for (const Litres& l : litres) {
    SCOPED_TRACE(l.what);
    send({0xD0, 0xFF, uint8_t(l.bits), uint8_t(l.bits >> 8), uint8_t(l.bits >> 16), uint8_t(l.bits >> 24), 32, 0});
    EXPECT_EQ(Qmr3_spraying_liters_f, l.total);
  }
}

} // namespace
