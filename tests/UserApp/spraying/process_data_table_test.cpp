// The sprayer's process-data table in the booted sprayer with the
// simulated task controller on its bus: the task controller's commands land
// in the variables the rows name (set rate, section states on the first and
// last section element) and the spraying task takes the events they raise; commands the
// table does not cover (a section beyond the machine, the wind without a
// wind sensor, a placeholder row) are refused with an acknowledgement and
// write nothing; a control function that is not the selected task
// controller, or a selected one that refused our description, cannot set
// the rate; the default measurements the task controller asks for come at
// their rows' intervals. With 18 sections the section rows cover
// elements 10 to 27. Every DDI a task controller sets, at its limits and
// beyond them: taken within them; beyond, refused with the standard's
// reason (outside the DDI's definition, or outside what the machine takes),
// nothing written, and told.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CL_Alarm.h"
#include "CL_PData.h"
#include "SPR_FaceValues.h"
#include "SPR_PDat.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_Task.h"
#include "SPR_SprayingControl.h"
#include "SPR_TcCoupling.h"
#include "UI_BusNotices.h"
#include "UI_Display.h"
#include "UserApp/booted_sprayer.h"
#include "peers/isobus_peer.h"
#include "peers/task_controller.h"

namespace {

using sim::kMilli;
using TC = test::TaskController;

class ProcessDataTable : public booted::BootedSprayer {
protected:
  void TearDown() override {
    tc_.reset();
    BootedSprayer::TearDown();
  }
  void connect() {
    boot();
    tc_ = std::make_unique<TC>(0);
    tc_->start();
    sim::run_for(20000 * kMilli, [this] {
      return PDAT_SelectedTC != PDAT_NO_SERVER && PDAT_TaskOnRun[PDAT_SelectedTC] &&
             device_description[PDAT_SelectedTC].pool_active && tc_->client().address == 0x87;
    });
    ASSERT_NE(PDAT_SelectedTC, PDAT_NO_SERVER);
    ASSERT_EQ(tc_->client().address, 0x87);
  }
  // Sends a command and lets the sprayer serve it.
  void command(uint8_t cmd, uint16_t element, uint16_t ddi, int32_t value) {
    acks_before_ = tc_->client().acknowledgements.size();
    tc_->send_process_data(cmd, element, ddi, value);
    sim::run_for(300 * kMilli);
  }
  bool refused() const { return tc_->client().acknowledgements.size() > acks_before_; }
  std::unique_ptr<TC> tc_;
  size_t acks_before_ = 0;
};

TEST_F(ProcessDataTable, TheTaskControllersValuesLandInTheRowsVariablesAndRaiseTheirEvents) {
  connect();
  SPR_Process_Events = 0;
  // Set rate, element 2: wire value / 10000 l/ha, event "new set rate".
  command(TC::kCmdValue, SPR_ELEMENT_BOOM, 1, 2000000);
  EXPECT_FALSE(refused());
  EXPECT_FLOAT_EQ(diag_ApplicationRateSet_buffer, 200.0f);

  // The setpoint work state of the first and the last section element.
  const uint8_t n = anz_teilbreiten_total_b;
  ASSERT_EQ(n, 6);
  GPS_SectionsStateTable[0] = GPS_SectionsStateTable[n - 1] = 0xFF;
  command(TC::kCmdValue, SPR_ELEMENT_FIRST_SECTION, 289, 0);
  command(TC::kCmdValue, uint16_t(SPR_ELEMENT_FIRST_SECTION + n - 1), 141, 1);
  EXPECT_EQ(GPS_SectionsStateTable[0], 0);
  EXPECT_EQ(GPS_SectionsStateTable[n - 1], 1);

  // The condensed setpoint work state of sections 1-16 and the request
  // for section control.
  command(TC::kCmdValue, SPR_ELEMENT_BOOM, 290, 0x55555554);
  EXPECT_EQ(CWS_SectionsStateTable[0], 0x55555554u);
  command(TC::kCmdValue, SPR_ELEMENT_BOOM, 160, 1);
  EXPECT_EQ(GPS_Sections_Selection_Request, 1);
  // The spraying task took each event: the rate, section control on.
  EXPECT_FLOAT_EQ(diag.ApplicationRateSet, 200.0f);
  EXPECT_EQ(GPS_Sections_Selection, 1);
  EXPECT_EQ(SPR_Process_Events, 0u);
}

TEST_F(ProcessDataTable, CommandsTheTableDoesNotCoverAreRefusedAndWriteNothing) {
  connect();
  const uint8_t n = anz_teilbreiten_total_b;
  struct Case {
    const char* what;
    uint16_t element, ddi;
  } cases[] = {
      {"a section beyond the machine", uint16_t(SPR_ELEMENT_FIRST_SECTION + n), 141},
      {"the wind without a wind sensor", SPR_ELEMENT_DEVICE, 384},
      {"the placeholder row", SPR_ELEMENT_FIRST_SECTION, 0},
  };
  const std::vector<uint8_t> sections(GPS_SectionsStateTable, GPS_SectionsStateTable + MAX_SECTIONS);
  for (const Case& c : cases) {
    command(TC::kCmdValue, c.element, c.ddi, 1);
    EXPECT_TRUE(refused()) << c.what;
  }
  EXPECT_EQ(std::vector<uint8_t>(GPS_SectionsStateTable, GPS_SectionsStateTable + MAX_SECTIONS), sections);
  EXPECT_EQ(TDX_Wind_Speed_f, 0.0f);
}

TEST_F(ProcessDataTable, OnlyTheSelectedTaskControllerSetsTheRate) {
  connect();
  test::IsobusPeer stranger(0, test::IsoName::make({.function = 25, .manufacturer = 0x77, .identity = 0x515}), 0x30);
  stranger.claim();
  sim::run_for(500 * kMilli);
  diag_ApplicationRateSet_buffer = 100.0f;
  const uint32_t v = 3000000;
  stranger.send(TC::kPgnProcessData, 0x87,
                {0x03 | (SPR_ELEMENT_BOOM & 0x0F) << 4, 0x00, 0x01, 0x00, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16),
                 uint8_t(v >> 24)});
  sim::run_for(300 * kMilli);
  EXPECT_FLOAT_EQ(diag_ApplicationRateSet_buffer, 100.0f);
  bool acknowledged = false;
  for (const test::IsoMessage& m : stranger.of_pgn(TC::kPgnProcessData))
    acknowledged |= (m.data[0] & 0x0F) == TC::kCmdAcknowledge && m.data[4] != 0;
  EXPECT_TRUE(acknowledged) << "the stranger is told the command is not served";
}

// A task controller that refused our description (no room for it) is
// selected but holds no pool of ours: it cannot drive the sprayer.
TEST_F(ProcessDataTable, ATaskControllerThatRefusedThePoolSetsNothing) {
  boot();
  test::TaskControllerSetup setup;
  setup.accepts_pools = false;
  tc_ = std::make_unique<TC>(0, setup);
  tc_->start();
  sim::run_for(30000 * kMilli, [] { return PDAT_SelectedTC != PDAT_NO_SERVER && PDAT_DDState[0] == DCM_READY; });
  ASSERT_NE(PDAT_SelectedTC, PDAT_NO_SERVER);
  ASSERT_EQ(PDAT_DDState[PDAT_SelectedTC], DCM_READY) << "the sequence ended on the refusal";
  ASSERT_EQ(tc_->client().activations, 0);
  diag_ApplicationRateSet_buffer = 100.0f;
  const uint8_t request = GPS_Sections_Selection_Request;
  command(TC::kCmdValue, SPR_ELEMENT_BOOM, TC::kDdiSetpointRate, 3000000);
  EXPECT_TRUE(refused());
  command(TC::kCmdValue, SPR_ELEMENT_BOOM, TC::kDdiSectionControlState, 1);
  EXPECT_TRUE(refused());
  EXPECT_FLOAT_EQ(diag_ApplicationRateSet_buffer, 100.0f);
  EXPECT_EQ(GPS_Sections_Selection_Request, request);
  // It may still read.
  command(TC::kCmdRequestValue, SPR_ELEMENT_BOOM, TC::kDdiSetpointRate, 0);
  EXPECT_FALSE(refused());
}

// The task controller asks for the default process data when it starts
// the task; the rows with a default time trigger that it does not ask for
// itself then come at the interval of their row, each element once per
// interval.
TEST_F(ProcessDataTable, DefaultTimeTriggersSendAtTheRowsInterval) {
  connect();
  ASSERT_FALSE(HasFatalFailure());
  const uint16_t n = anz_teilbreiten_total_b;
  const struct {
    const char* what;
    uint16_t ddi, first, last; // the row's DDI and elements
    sim::Nanos interval;
  } cases[] = {
      {"each section's Y offset", 135, SPR_ELEMENT_FIRST_SECTION, uint16_t(SPR_ELEMENT_FIRST_SECTION + n - 1),
       5000 * kMilli},
  };
  const sim::Nanos from = sim::now();
  sim::run_for(16000 * kMilli);
  for (const auto& c : cases) {
    for (uint16_t e = c.first; e <= c.last; ++e) {
      std::vector<sim::Nanos> at;
      for (const TC::Client::Report& r : tc_->client().reports)
        if (r.ddi == c.ddi && r.element == e && r.at >= from) at.push_back(r.at);
      ASSERT_GE(at.size(), 3u) << c.what << ", element " << e << ": sent at all";
      for (size_t i = 1; i < at.size(); ++i)
        EXPECT_NEAR(double(at[i] - at[i - 1]), double(c.interval), double(100 * kMilli))
            << c.what << ", element " << e << ", send " << i;
    }
  }
}

// Every DDI the sprayer lets a task controller set, at the limits of what
// it takes and beyond: the limits taken (no acknowledgement), beyond them
// refused with 0x40 (outside the DDI's definition) or 0x80 (outside what
// the machine takes), the row's variable unchanged, and alarm 126 raised
// with the words for it.
TEST_F(ProcessDataTable, EverySettableDdiAtItsLimitsAndBeyond) {
  connect();
  ASSERT_FALSE(HasFatalFailure());
  // The set rate and the operator's factor of the rate factor's limit.
  command(TC::kCmdValue, SPR_ELEMENT_BOOM, 1, 2000000);
  ASSERT_FLOAT_EQ(diag.ApplicationRateSet, 200.0f);
  const float reach = SPR_RateReach();
  ASSERT_GT(reach, 0.0f);
  const double most = std::min(1000.0, double(reach) / (200.0 * application_rate_factor_b / 100.0) * 100.0);
  const int32_t most_ppm = int32_t(std::floor(most * 10000.0));
  struct Case {
    const char* what;
    uint16_t element, ddi;
    int32_t wire;
    uint8_t refused; // 0: taken
  };
  const uint16_t first = SPR_ELEMENT_FIRST_SECTION, boom = SPR_ELEMENT_BOOM;
  const Case cases[] = {
      // (at the set rate of 200 l/ha: the factor's limit follows the rate)
      {"rate factor 0 %", boom, 140, 0, 0},
      {"rate factor 100 %", boom, 140, 1000000, 0},
      {"rate factor at the machine's reach", boom, 140, most_ppm, 0},
      {"rate factor 1 % beyond the reach", boom, 140, most_ppm + 10000, PDAT_ERR_OUT_OF_RANGE},
      {"rate factor 700 %", boom, 140, 7000000, PDAT_ERR_OUT_OF_RANGE},
      {"rate factor at DDI 140's largest value", boom, 140, INT32_MAX, PDAT_ERR_OUT_OF_RANGE},
      {"a negative rate factor", boom, 140, -1, PDAT_ERR_BAD_VALUE},
      {"set rate 0", boom, 1, 0, 0},
      {"set rate at DDI 1's largest value (held at the reach)", boom, 1, INT32_MAX, 0},
      {"a negative set rate", boom, 1, -1, PDAT_ERR_BAD_VALUE},
      {"section off", first, 289, 0, 0},
      {"section on", first, 289, 1, 0},
      {"section state error", first, 289, 2, PDAT_ERR_OUT_OF_RANGE},
      {"section state not available", first, 289, 3, PDAT_ERR_OUT_OF_RANGE},
      {"section state beyond its definition", first, 289, 4, PDAT_ERR_BAD_VALUE},
      {"a negative section state", first, 289, -1, PDAT_ERR_BAD_VALUE},
      {"an older server's section on (DDI 141)", first, 141, 1, 0},
      {"an older server's section beyond its definition", first, 141, 256, PDAT_ERR_BAD_VALUE},
      {"section control off", boom, 160, 0, 0},
      {"section control on", boom, 160, 1, 0},
      {"section control not available", boom, 160, 3, PDAT_ERR_OUT_OF_RANGE},
      {"section control beyond its definition", boom, 160, 4, PDAT_ERR_BAD_VALUE},
      {"the sprayer's section control beyond its definition", boom, SPR_DDI_SECTION_CONTROL, 9, PDAT_ERR_BAD_VALUE},
      {"prescription control 3", boom, 158, 3, 0},
      {"prescription control beyond its definition", boom, 158, 4, PDAT_ERR_BAD_VALUE},
      {"condensed work state all not available", boom, 290, -1, 0},
      {"condensed work state all off", boom, 290, 0, 0},
      {"remaining area 0", SPR_ELEMENT_DEVICE, 265, 0, 0},
      {"remaining area at DDI 265's largest value", SPR_ELEMENT_DEVICE, 265, INT32_MAX, 0},
      {"a negative remaining area", SPR_ELEMENT_DEVICE, 265, -1, PDAT_ERR_BAD_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    in_task([] { (void)ALARM_SetAlarmRequestState(ALARM_TC_VALUE_REFUSED, 0); });
    const uint16_t factor = extern_application_rate_factor_buffer_w;
    const uint8_t state = GPS_SectionsStateTable[0], control = GPS_Sections_Selection_Request;
    command(TC::kCmdValue, c.element, c.ddi, c.wire);
    const auto& acks = tc_->client().acknowledgements;
    ASSERT_EQ(refused(), c.refused != 0);
    if (!c.refused) continue;
    const std::vector<uint8_t>& ack = acks.back();
    EXPECT_EQ(ack[4], c.refused) << "the acknowledge's error bits";
    EXPECT_EQ((ack[2] | ack[3] << 8), c.ddi) << "for the command's DDI";
    EXPECT_EQ(extern_application_rate_factor_buffer_w, factor) << "nothing written";
    EXPECT_EQ(GPS_SectionsStateTable[0], state) << "nothing written";
    EXPECT_EQ(GPS_Sections_Selection_Request, control) << "nothing written";
    sim::run_for(300 * kMilli); // the notice's alarm requested again with its text
    EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_TC_VALUE_REFUSED), 1) << "told";
    EXPECT_NE(std::string(UI_BusNoticeText(ALARM_TC_VALUE_REFUSED)).find("refused"), std::string::npos);
  }
  // The product of the factors never wraps: the largest factor taken gives
  // its rate, within the reach.
  command(TC::kCmdValue, boom, 1, 2000000);
  command(TC::kCmdValue, boom, 140, most_ppm);
  EXPECT_FALSE(refused());
  sim::run_for(300 * kMilli);
  // (the factor in whole percent)
  EXPECT_NEAR(set_value_l_ha_f, 200.0 * (most_ppm / 10000) / 100.0 * application_rate_factor_b / 100.0, 0.5);
  EXPECT_LE(set_value_l_ha_f, reach + 1.0f);
  // A small rate takes the largest factor (1000 %): beyond the 16 bits of
  // the factors' product, which must not wrap (100 % x 1000 % = 200 l/ha of 20).
  command(TC::kCmdValue, boom, 1, 200000);
  command(TC::kCmdValue, boom, 140, 10000000);
  EXPECT_FALSE(refused());
  sim::run_for(300 * kMilli);
  EXPECT_NEAR(set_value_l_ha_f, 20.0 * 10.0 * application_rate_factor_b / 100.0, 0.5);
}

TEST_F(ProcessDataTable, EighteenSectionsSpanElementsTenToTwentySeven) {
  connect();
  in_task([] {
    const uint8_t keep = anz_teilbreiten_total_b;
    anz_teilbreiten_total_b = 18;
    SPR_PDAT_InitializeTable();
    anz_teilbreiten_total_b = keep;
  });
  for (unsigned row : {19u, 20u, 27u, 28u, 58u}) {
    EXPECT_EQ(SPR_PDat_rows[row].LowestElementNumber, 10) << "row " << row;
    EXPECT_EQ(SPR_PDat_rows[row].highestElementNumber, 27) << "row " << row;
  }
}

} // namespace
