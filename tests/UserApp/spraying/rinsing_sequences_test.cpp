// The automatic rinsing sequences in the booted sprayer: Rinseflow timed
// and metered, boom rinsing with the state arbitration, the circulation
// factors, and the rinsing CAN I/O message as the rinsing unit (a peer on
// the implement bus) reads it: byte 0 0xE2, 1 unit state + 16 x count
// state, 2 system state (bit 7: no owner), 3 valves (Rinseflow valve,
// pump x 4, boom rinsing x 16, boom circulation x 64), 4 tank flags (two
// bits each: full, main empty, 11, rinsing tank empty), 5-6 0xFF, 7 alarm.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_Service.h"
#include "ECU_Definition.h"
#include "SPR_FaceValues.h"
#include "SPR_Functions.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SprayingCondition_analog.h"
#include "Units.h"
#include "SPR_Nozzles.h"
#include "SPR_Rinsing.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "UI_Diag.h"
#include "booted_sprayer.h"
#include "connector.h"
#include "mcu/gpio_model.h"
#include "peers/isobus_peer.h"
#include "support/spraying_task_job.h"
#include "../scenarios/working_set_names.h"

namespace {

using sim::kMilli;

constexpr uint16_t kFreshWater = 0x044, kAddTankEmpty = 0x246, kBoomRinsing = 0x07E;
const char* kRows = "function 0x044 FRESH_WATER key=toggle port1=out:10\n"
                    "function 0x07E BOOM_RINSING key=toggle port1=out:13\n"
                    "function 0x246 ADDTANK_EMPTY port1=in:2\n";

class RinsingSequences : public booted::BootedSprayer {
protected:
  void TearDown() override {
    unit_.reset();
    BootedSprayer::TearDown();
  }
  // Boots with the rinsing rows, Rinseflow program `prog` and the rinsing
  // unit on the implement bus.
  void boot(uint8_t prog, const std::function<void(_diag&)>& change = nullptr) {
    seed(
        [&](_diag& d) {
          d.RinseflowProg = prog;
          d.RinseflowTimeBase = 1;
          d.add_bin_contents_f = 300.0f;
          d.water_transfert_set_value_f = 100.0f;
          if (change) change(d);
        },
        kRows);
    ASSERT_FALSE(HasFatalFailure());
    start_image();
    unit_ = std::make_unique<test::IsobusPeer>(1, test::rinsing_unit_name(), 0x9A);
    unit_->claim();
    power_on();
  }
  std::unique_ptr<test::IsobusPeer> unit_;
};

// Timed Rinseflow (two slices of one second): the key claims system state
// 25 and opens the fresh water; after 2 s the session ends on its own,
// gives the state back and closes the fresh water. With the rinsing tank
// empty the key raises its alarm and nothing starts.
TEST_F(RinsingSequences, TimedRinseflowRunsItsSlicesAndStopsOnAnEmptyRinsingTank) {
  boot(0x02);
  if (HasFatalFailure()) return;
  set_input(2, kAddTankEmpty, false);
  uint8_t state = 0, mode = 0, owner = 0, running = 0;
  bool water = false;
  auto probe = [&] {
    state = System_State;
    owner = System_State_Owner;
    mode = Rinseflow_volume_Mode;
    running = Rinseflow_running;
    water = SPR_OutputOn(kFreshWater);
  };
  in_task(probe);
  ASSERT_EQ(Rinseflow, 1) << "fresh water, slices and the rinsing-tank input";
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(Rinseflow_system_state, 25);
  in_task([] { rinseflow_session(RINSEFLOW_EV_KEY); });
  in_task(probe);
  EXPECT_EQ(running, 1);
  EXPECT_EQ(state, 25);
  EXPECT_EQ(owner, SPR_OWN_REQUESTER);
  EXPECT_TRUE(water);
  sim::run_for(2500 * kMilli);
  in_task(probe);
  EXPECT_EQ(running, 0) << "two slices of one second";
  EXPECT_NE(state, 25);
  EXPECT_FALSE(water);

  set_input(2, kAddTankEmpty, true);
  sim::run_for(600 * kMilli);
  in_task([] { rinseflow_session(RINSEFLOW_EV_KEY); });
  in_task(probe);
  EXPECT_EQ(running, 0);
  EXPECT_EQ(ALARM_GetAlarmRequestState(ALARM_RINSING_TANK_EMPTY), 1);
  EXPECT_FALSE(water);
}

// Metered Rinseflow (state 24, volume mode 2): the rinsing unit's count
// ends the session at the target; the rinsing tank loses the transfer (not
// below 0), the computed main tank gains it.
TEST_F(RinsingSequences, MeteredRinseflowMovesTheTransferBetweenTheTanks) {
  struct Case {
    const char* what;
    float rinse_start, main_start, counted, rinse_after, main_after;
  } cases[] = {
      {"part of the rinsing tank", 300.0f, 1000.0f, 250.0f, 50.0f, 1250.0f},
      {"more than it held", 200.0f, 1000.0f, 250.0f, 0.0f, 1250.0f},
      {"main tank at its capacity", 300.0f, 2900.0f, 250.0f, 50.0f, 3000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boot(0x80 | 0x20 | 0x02, [](_diag& d) { d.RinseflowPTOSpeed_f = 240.0f; });
    if (HasFatalFailure()) return;
    set_input(2, kAddTankEmpty, false);
    in_task([&] {
      diag.add_bin_contents_f = c.rinse_start;
      bins_content_table_f[0] = c.main_start;
      rinseflow_session(RINSEFLOW_EV_KEY);
    });
    ASSERT_EQ(Rinseflow_running, 1);
    EXPECT_EQ(Rinseflow_volume_Mode, 2);
    in_task([&] { delta_volume_CANIO = c.counted; });
    sim::run_for(600 * kMilli);
    float rinse = 0, main = 0;
    uint8_t running = 0;
    in_task([&] {
      rinse = diag.add_bin_contents_f;
      main = bins_content_table_f[0];
      running = Rinseflow_running;
    });
    EXPECT_EQ(running, 0) << "the target is reached";
    EXPECT_NEAR(rinse, c.rinse_after, 0.01f);
    EXPECT_NEAR(main, c.main_after, 0.5f);
    TearDown();
  }
}

// Boom rinsing: the key makes it ready; regulation start claims its system
// state (17 here) and rinses; reaching the set value suspends it and
// accounts the rinsing tank, which never goes below 0. A refused claim
// raises alarm 35 and leaves the session ready.
TEST_F(RinsingSequences, BoomRinsingClaimsItsStateAndAccountsTheRinsingTank) {
  boot(0x20 | 0x02); // the rinsing CAN I/O unit
  if (HasFatalFailure()) return;
  set_input(2, kAddTankEmpty, false);
  ASSERT_EQ(BoomRinsing_session_enabled, 1) << "the boom-rinsing output is configured";
  EXPECT_EQ(BoomRinsing_system_state, 17);
  EXPECT_EQ(BoomRinsingSuspended_system_state, 32);

  // Ready by the key; then another requester takes the machine: the claim
  // at regulation start is refused.
  uint8_t session = 0;
  in_task([&] {
    boom_rinsing_session(BOOM_RINSING_EV_KEY);
    session = BoomRinsing_session;
  });
  ASSERT_EQ(session, BOOM_RINSING_READY);
  in_task([&] {
    System_State_Arbitration(40, 10, 0);
    boom_rinsing_session(BOOM_RINSING_EV_REGULATION_START);
    session = BoomRinsing_session;
  });
  EXPECT_EQ(session, BOOM_RINSING_READY);
  EXPECT_EQ(ALARM_GetAlarmRequestState(35), 1);
  in_task([&] {
    System_State_Arbitration(MANUAL_STOP, 10, 0);
    (void)ALARM_SetAlarmRequestState(35, 0);
    BoomRinsing_session = BOOM_RINSING_OFF;
    diag.add_bin_contents_f = 60.0f;
    boom_rinsing_session(BOOM_RINSING_EV_KEY);
    boom_rinsing_session(BOOM_RINSING_EV_REGULATION_START);
    session = BoomRinsing_session;
  });
  ASSERT_EQ(session, BOOM_RINSING_RUNNING);
  EXPECT_EQ(System_State, 17);
  in_task([] { transfer_volume = 120.0f; }); // beyond the set value and the tank
  sim::run_for(600 * kMilli);
  float rinse = 0, cumulated = 0;
  uint8_t state = 0;
  in_task([&] {
    session = BoomRinsing_session;
    rinse = diag.add_bin_contents_f;
    cumulated = cumulated_transfer_volume;
    state = System_State;
  });
  EXPECT_EQ(session, BOOM_RINSING_SUSPENDED);
  EXPECT_EQ(state, 32);
  EXPECT_FLOAT_EQ(cumulated, 100.0f) << "clamped to the set value";
  EXPECT_EQ(rinse, 0.0f) << "never below 0";
  in_task([] { boom_rinsing_session(BOOM_RINSING_EV_KEY); });
  in_task([&] { session = BoomRinsing_session; });
  EXPECT_EQ(session, BOOM_RINSING_OFF);
}

// The rinsing unit reads the message off the bus.
TEST_F(RinsingSequences, TheRinsingUnitReadsTheRinsingMessage) {
  boot(0x20 | 0x02);
  if (HasFatalFailure()) return;
  for (int i = 0; i < 50 && !ADRMG_IsPartnerDetected(Canio_PartnerId); ++i) sim::run_for(100 * kMilli);
  ASSERT_TRUE(ADRMG_IsPartnerDetected(Canio_PartnerId));
  set_input(2, kAddTankEmpty, true);
  const sim::Nanos t = sim::now();
  in_task([] {
    BoomRinsing_session = BOOM_RINSING_OFF;
    boom_rinsing_session(BOOM_RINSING_EV_TICK);
  });
  sim::run_for(100 * kMilli);
  std::vector<std::vector<uint8_t>> frames;
  for (const auto& m : unit_->of_pgn(0xEF00))
    if (m.at > t && m.destination == unit_->address() && m.data.size() == 8 && m.data[0] == 0xE2)
      frames.push_back(m.data);
  ASSERT_FALSE(frames.empty());
  const auto& f = frames.back();
  EXPECT_EQ(f[1] & 0x0F, 0x0F) << "unit state not yet known";
  EXPECT_EQ(f[3] >> 6, 2) << "boom circulation 2 while exclusive rinsing is off";
  EXPECT_EQ(f[3] & 0x3F, 0) << "Rinseflow valve, pump and boom rinsing closed";
  EXPECT_EQ(f[4] >> 6, 1) << "rinsing tank empty";
  EXPECT_EQ((f[4] >> 4) & 3, 3);
  EXPECT_EQ(f[4] & 3, 3) << "no tank-full sensor";
  EXPECT_EQ(f[5], 0xFF);
  EXPECT_EQ(f[6], 0xFF);
}

// Return flows in nozzle equivalents and the flow factor: open sides over
// open sides plus the closed sections' returns (and, while rinsing, the
// open sections' circulation).
TEST_F(RinsingSequences, CirculationFactorsFollowOpenSectionsAndRinsing) {
  boot(0);
  if (HasFatalFailure()) return;
  struct Case {
    uint8_t open_sections, open_sides, rinsing;
    float factor;
  } cases[] = {
      {6, 8, 0, 1.0f},                 // all open: no return
      {3, 4, 0, 4.0f / (4.0f + 3.0f)}, // three closed, one nozzle each
      {3, 4, 1, 4.0f / (4.0f + 3.0f + 6.0f)},
      {0, 0, 0, 0.0f}, // nothing open
  };
  for (const Case& c : cases) {
    float factor = 0, ret = 0, circ = 0;
    in_task([&] {
      const float k = Nozzle_coefficient(diag.InstalledSingleNozzle);
      // The returns at 3 bar as one nozzle's flow there (one equivalent), and two.
      diag._3_ways_section_valve_ReturnFlowAt3Bars = k / 10000.0f * sqrtf(3.0f);
      diag.sections_ReturnFlowAt3Bars = 2.0f * k / 10000.0f * sqrtf(3.0f);
      Compute_semi_continuous_circulation_multipliers();
      ret = SemiContinuousCirculation_ReturnMultiplier;
      circ = SemiContinuousCirculation_CirculationMultiplier;
      Total_Open_Section_Circulations = c.open_sections;
      Total_Open_Sides = c.open_sides;
      const uint8_t saved = rinsing_exclusive_state;
      rinsing_exclusive_state = c.rinsing ? RINSING_RUNNING : RINSING_OFF;
      Compute_semi_continuous_circulation_factors();
      rinsing_exclusive_state = saved;
      factor = SemiContinuousCirculation_FlowFactor;
    });
    EXPECT_NEAR(ret, 1.0f, 1e-4f);
    EXPECT_NEAR(circ, 2.0f, 1e-4f);
    EXPECT_NEAR(factor, c.factor, 1e-4f) << int(c.open_sections) << " open, rinsing " << int(c.rinsing);
  }
}

} // namespace
