// The one-minute records and the wind alarm on the booted sprayer with the
// simulated sprayer on its pins (plant_sprayer.h): ten minutes of spraying
// leave a record a minute in the ring, each checked, browsed newest first,
// and each minute's water flow and pressure are the plant's of that minute
// (its log). An anemometer on a frequency input (pulse constant 100: the
// speed is a tenth of the frequency) raises the wind alarm after ten
// seconds above the limit while the sprayer regulates and drops it at the
// first second at or below. With recycling panels on the plant (a share of
// the spray caught back into the tank) and the tank measured by the
// integrated gauge, the panels' performance is the plant's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Ring.h"
#include "QMRIII_I.h"
#include "SPR_DataRegistration.h"
#include "SPR_RecyclingPanel.h"
#include "SPR_Tank.h"
#include "SPR_SprayingControl.h"
#include "SPR_Wind.h"
#include "UI_Display.h"
#include "UI_PoolObjects.h"
#include "board/board_io_testctl.h"
#include "plant_sprayer.h"
#include "plant_wiring.h"
#include "operator_routes.h"
#include "support/plant_log.h"
#include "plant_view.h"

namespace {

using plantsprayer::kMilli;
using plantsprayer::kSecond;

// The record option (bit 0x80 beside the sensor's scaling bit) and the
// anemometer: 10 pulses a second per m/s, alarm above 5 m/s.
const std::string kRecordsAndWind = "Pressure_Config = 0x81\n"
                                    "function 0x20A WIND_SPEED       port1=freq:2 param=4\n"
                                    "impulse_pro_windmesser_w = 100\n"
                                    "max_wind_f = 5.0\n"
                                    "wind_offset_cm_per_second = 0\n";

// The slot rows' numbers on the logged records page (units rows 57-62).
constexpr uint16_t kSlotNumbers = 1678;

float slot_value(const _1_Minute_Data_Registration& r, uint8_t slot, uint8_t item) {
  float v;
  std::memcpy(&v, &r.Data_set[slot].Item[item], sizeof v);
  return v;
}

class SprayingRecords : public plantsprayer::PlantSprayer {
protected:
  void start_spraying() {
    start(plantsprayer::motor_valve_machine() + kRecordsAndWind);
    if (HasFatalFailure()) return;
    spray();
  }
  void wind(double mps) {
    std::vector<std::string> notes;
    const plant::Pin p = plant::wire_input(machine::plant_view(machine_), WIND_SPEED_FUNCTION, true, notes);
    ASSERT_TRUE(p.wired());
    board::set_pin_frequency(p.port, p.pin, mps * 10.0);
  }
  static bool alarm() { return ALARM_GetAlarmRequestState(WIND_ALARM) == 1; }
};

TEST_F(SprayingRecords, TenMinutesLeaveARecordAMinuteMatchingThePlant) {
  start_spraying();
  if (HasFatalFailure()) return;
  ASSERT_EQ(RB_App_is_ready, 1);
  // Ten minutes in seconds, noting when each record went to the ring.
  std::vector<double> written_at; // sim seconds
  int32_t size = 0;
  in_task([&] { size = RING_GetDataSize(RB_App_id); });
  const int32_t first_size = size;
  for (int s = 0; s < 600; ++s) {
    sim::run_for(1 * kSecond);
    const int32_t now = RING_GetDataSize(RB_App_id);
    if (now != size) written_at.push_back(double(sim::now()) / double(kSecond));
    size = now;
  }
  ASSERT_EQ(controlling_bool, 1);
  plant::flush_log();
  ASSERT_GE(written_at.size(), 9u);
  EXPECT_EQ(size - first_size, int32_t(written_at.size() * sizeof(_1_Minute_Data_Registration)));

  uint8_t stored = 0;
  in_task([&] {
    (void)RB_App_read_all_sample_and_check_it();
    stored = RB_App_get_element_stored();
  });
  EXPECT_EQ(stored, written_at.size());

  const test::PlantLog log = test::read_plant_log(dir_ + "/plant.log");
  ASSERT_TRUE(log.has("time_s") && log.has("boom_lpm") && log.has("pressure_bar") && log.has("applied_l"));
  // The plant between two times: mean flow and pressure, litres applied.
  struct Window {
    double lpm, bar, litres;
  };
  auto window = [&](double from, double to) {
    Window w{0, 0, 0};
    int n = 0;
    double first = -1, last = 0;
    for (size_t i = 0; i < log.rows.size(); ++i) {
      const double t = log.at(i, "time_s");
      if (t < from || t >= to) continue;
      w.lpm += log.at(i, "boom_lpm");
      w.bar += log.at(i, "pressure_bar");
      if (first < 0) first = log.at(i, "applied_l");
      last = log.at(i, "applied_l");
      ++n;
    }
    if (n) w.lpm /= n, w.bar /= n;
    w.litres = last - first;
    return w;
  };
  // Browsed newest first: record k (1 = newest) is the k-th last written.
  for (uint8_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE("record " + std::to_string(k));
    _1_Minute_Data_Registration r{};
    in_task([&] {
      RB_App_element_stored_background = k;
      ASSERT_EQ(RB_App_read_sample(), 1);
      r = Selected_data_registation_minute;
    });
    ASSERT_EQ(r.id, RB_APP_RECORD_ID);
    ASSERT_EQ(r.sample, RB_APP_SLOTS);
    EXPECT_EQ(std::string(r.hour, 5).substr(2, 1), ":");
    EXPECT_EQ(std::string(r.date, 8).substr(2, 1), "/");
    const double end = written_at[written_at.size() - k];
    double litres = 0.0;
    for (uint8_t d = 0; d < RB_APP_SLOTS; ++d) {
      const Window w = window(end - 60.0 + 10.0 * d, end - 50.0 + 10.0 * d);
      EXPECT_NEAR(slot_value(r, d, 1), w.lpm, 0.05 * w.lpm + 0.2) << "slot " << int(d) << " water l/min";
      EXPECT_NEAR(slot_value(r, d, 0), w.bar, 0.1 * w.bar + 0.1) << "slot " << int(d) << " pressure";
      EXPECT_EQ(slot_value(r, d, 2), 0.0f) << "no chemical flow added";
      litres += slot_value(r, d, 1) * 10.0 / 60.0;
    }
    const Window minute = window(end - 60.0, end);
    EXPECT_NEAR(litres, minute.litres, 0.05 * minute.litres) << "the minute's volume";
  }
  // Browsing wraps between the newest and the oldest counted record.
  in_task([&] {
    RB_App_element_stored_background = 1;
    EXPECT_EQ(RB_App_decrease_index(), stored);
    EXPECT_EQ(RB_App_increase_index(), 1);
  });
}

// The logged records page on the terminal: opened from the regulation
// settings' key, the minute being filled first, then (page key) the stored
// records newest first, browsed both ways with wrapping; what the terminal
// shows is each stored record's date, hour and slot pressures.
TEST_F(SprayingRecords, TheLoggedRecordsPageShowsTheStoredRecordsNewestFirst) {
  start_spraying();
  if (HasFatalFailure()) return;
  sim::run_for(200 * kSecond);
  // Just after a record went to the ring, so that the next one (a minute
  // on) cannot fall into the checks below, wherever the start put the
  // minutes.
  const int32_t before = RING_GetDataSize(RB_App_id);
  for (int s = 0; s < 70 && RING_GetDataSize(RB_App_id) == before; ++s) sim::run_for(1 * kSecond);
  const int32_t size = RING_GetDataSize(RB_App_id);
  ASSERT_NE(size, before) << "a record a minute";
  const int stored = int(size / int32_t(sizeof(_1_Minute_Data_Registration)));
  ASSERT_GE(stored, 3);
  // The ring's records read back here: record k (1 = newest); none crosses
  // a sector's end in a ring this short.
  auto ring_record = [&](int k) {
    _1_Minute_Data_Registration r{};
    in_task([&] {
      ASSERT_TRUE(RING_ReadDirectData(RB_App_id, uint32_t(size - k * int32_t(sizeof r)), sizeof r,
                                      reinterpret_cast<uint8_t*>(&r)));
    });
    return r;
  };
  const vtpeer::VtModel& vt = vt_->model();
  auto press_at = [&](uint8_t position, unsigned hold_ms = 0) {
    ASSERT_TRUE(vt_->press_soft_key(position - 1u, hold_ms * kMilli)) << vt_->describe();
    sim::run_for((hold_ms + 600) * kMilli);
  };
  ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "regulation settings"), "");
  press_at(8);
  ASSERT_EQ(vt.active_mask(), UI_MASK_LOGGED_RECORDS) << vt_->describe();
  ASSERT_EQ(vt.active_soft_key_mask(), UI_SKM_LOGGED_RECORDS) << vt_->describe();
  EXPECT_TRUE(vt.is_shown(UI_OBJ_PAGE_INDICATOR)) << "two pages with records stored";
  EXPECT_FALSE(vt.is_shown(UI_OBJ_RECORD_NUMBER)) << "the minute being filled has no number";
  EXPECT_TRUE(vt.is_shown(UI_OBJ_RECORD_CATEGORY));
  EXPECT_EQ(vt.object(UI_PTR_RECORD_CATEGORY_PICTURE)->value, UI_PIC_RECORD_PRESSURE) << "the pressure's picture";
  EXPECT_TRUE(vt.is_shown(UI_PIC_RECORD_PRESSURE));

  // The shown record against `r`: its date, hour and a row per slot.
  auto expect_shown = [&](const _1_Minute_Data_Registration& r) {
    EXPECT_EQ(vt.text_of(UI_SV_RECORD_DATE), std::string(r.date, sizeof r.date));
    EXPECT_EQ(vt.text_of(UI_SV_RECORD_HOUR), std::string(r.hour, sizeof r.hour));
    for (uint8_t d = 0; d < RB_APP_SLOTS; ++d) {
      SCOPED_TRACE("slot " + std::to_string(d));
      const vtpeer::VtObject* p = vt.object(uint16_t(UI_PTR_RECORD_SLOT + d));
      ASSERT_NE(p, nullptr);
      const float bar = slot_value(r, d, 0);
      if (d < r.sample && bar >= 0.0f) {
        EXPECT_EQ(p->value, uint32_t(UI_OBJ_RECORD_SLOT_VALUE + d));
        EXPECT_NEAR(std::stod(vt.text_of(uint16_t(kSlotNumbers + d))), bar, 0.06) << "bar, one decimal";
      } else {
        EXPECT_EQ(p->value, d == r.sample ? uint32_t(UI_OBJ_RECORD_SLOT_FILLING) : 0xFFFFu);
      }
    }
  };
  // Page 1: the minute being filled.
  {
    SCOPED_TRACE("the last minute");
    _1_Minute_Data_Registration last{};
    in_task([&] { last = Last_data_registation_minute; });
    if (last.sample < RB_APP_SLOTS) expect_shown(last);
  }
  // Page 2: the newest stored record, its number of those stored.
  touch(UI_BTN_NEXT_PAGE);
  ASSERT_EQ(RB_App_Get_mask_page_index(), 2);
  EXPECT_TRUE(vt.is_shown(UI_OBJ_RECORD_NUMBER));
  auto expect_record = [&](int k) {
    SCOPED_TRACE("record " + std::to_string(k));
    EXPECT_EQ(vt.object(UI_NV_RECORD_SHOWN)->value, uint32_t(k));
    EXPECT_EQ(vt.object(UI_NV_RECORDS_STORED)->value, uint32_t(stored));
    const _1_Minute_Data_Registration r = ring_record(k);
    ASSERT_EQ(r.sample, RB_APP_SLOTS);
    expect_shown(r);
  };
  expect_record(1);
  for (int k = 2; k <= 3; ++k) {
    press_at(7); // the next, older record
    expect_record(k);
  }
  press_at(8); // the previous, newer one
  expect_record(2);
  press_at(8);
  press_at(8); // from the newest to the oldest counted
  expect_record(stored);
  press_at(7); // and back to the newest
  expect_record(1);
  // The page indicator turns back to the minute being filled; the back key
  // leaves at its press.
  touch(UI_BTN_NEXT_PAGE);
  EXPECT_EQ(RB_App_Get_mask_page_index(), 1);
  EXPECT_FALSE(vt.is_shown(UI_OBJ_RECORD_NUMBER));
  press_at(10);
  EXPECT_EQ(vt.active_mask(), UI_MASK_REGULATION_SETTINGS) << vt_->describe();
}

TEST_F(SprayingRecords, TheWindAlarmRisesAfterTenSecondsAboveTheLimitAndFallsAtOrBelowIt) {
  start_spraying();
  if (HasFatalFailure()) return;
  wind(3.0);
  sim::run_for(5 * kSecond);
  EXPECT_NEAR(drift_speed_f, 3.0f, 0.1f);
  EXPECT_FALSE(alarm());
  // The first measurement above the limit (5 m/s) starts the count.
  wind(8.0);
  auto first_time = [](auto above) {
    for (int i = 0; i < 100 && !above(); ++i) sim::run_for(100 * kMilli);
    EXPECT_TRUE(above());
  };
  first_time([] { return drift_speed_f > 5.0f; });
  sim::run_for(9500 * kMilli);
  EXPECT_FALSE(alarm()) << "not within ten seconds above the limit";
  sim::run_for(2 * kSecond);
  EXPECT_TRUE(alarm()) << "at the eleventh second above the limit";
  sim::run_for(3 * kSecond);
  EXPECT_NEAR(drift_speed_f, 8.0f, 0.1f);
  EXPECT_TRUE(alarm()) << "held while the wind stays above";
  // Back below: the mean falls through 6.67 and 5.33 to 4 m/s.
  wind(4.0);
  first_time([] { return drift_speed_f <= 5.0f; });
  sim::run_for(1200 * kMilli);
  EXPECT_FALSE(alarm()) << "cleared at the first second at or below the limit";
}

// The checked-in machine with its tank measured by the integrated gauge on
// the plant's level pin (4-20 mA over 0..3000 l) and recycling panels that
// return a fifth of the spray; references every minute.
class RecyclingPanelPlant : public booted::BootedSprayer {
protected:
  void SetUp() override {
    with_plant_ = produced_board_ = true;
    plant_scenario_ = plant::Scenario();
    plant_scenario_.speed(0, 8.0);
    text_ = plantsprayer::motor_valve_machine();
  }
  void boot_panels() {
    boot(
        [](_diag& d) {
          d.container_state_b = 2;
          d.Brim_Lock_III = 0x80;
          d.RPanel_options = RPANEL_OPTION_ACTIVE;
          d.RPanel_reference_scheduling = 1;
          d.RPanel_reference_offset = 0;
          _QMRIII_I_diag r;
          std::memset(&r, 0, sizeof r);
          r.Sensor_0_Min = r.Sensor_1_Min = 999999.0f;
          r.Sensor_0_Filter = r.Sensor_1_Filter = 1;
          r.Sensors_Nbr = 1;
          r.Tank_Index_1 = 1;
          r.Max_Tank_Pool = 2;
          for (uint8_t i = 0; i < 2; ++i) {
            _Tanks_Pool p;
            std::memset(&p, 0, sizeof p);
            std::memcpy(p.Tank_Name, i ? "Tank 01      " : "Tank 00      ", QMRIII_I_TANK_NAME_LEN);
            p.Tank_Max = 3000.0f;
            _Tank_Point pts[QMRIII_I_TANK_POINTS] = {};
            pts[0] = {4000.0f, 0.0f}; // microamperes
            pts[1] = {20000.0f, 3000.0f};
            std::memcpy(p.Tank_Points, pts, sizeof pts);
            std::memcpy(&r.Tanks_Pool[i], &p, sizeof p);
          }
          r.Test_Internal = QMRIII_I_DIAG_MARKER;
          std::memcpy(&d.QMRIII_I_Diag, &r, sizeof r);
        },
        {}, "function 0x278 TANK_GAUGE_1 port1=analog:5:4-20mA\nplant.recycled_share = 0.2\n");
  }
};

TEST_F(RecyclingPanelPlant, ThePanelsPerformanceIsThePlantsShareKeptOnTheCrop) {
  boot_panels();
  if (HasFatalFailure()) return;
  ASSERT_EQ(Brim_Lock_III_Integrated, 1);
  ASSERT_EQ(RPanel_is_activated(), 1);
  sim::run_for(5 * kSecond);
  ASSERT_NEAR(bins_content_table_f[0], 2500.0f, 30.0f) << "the gauge reads the plant's tank";
  in_task([] {
    force_Spraying_On_event = 1;
    SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
  });
  sim::run_for(1 * kSecond);
  ASSERT_EQ(controlling_bool, 1);
  EXPECT_GT(RPanel_volume_reference, 0.0f) << "the first reference when spraying started";
  sim::run_for(300 * kSecond);
  const plant::State& t = plant::model().state();
  ASSERT_GT(t.applied_l, 100.0);
  EXPECT_NEAR(t.recycled_l / t.applied_l, 0.2, 0.001);
  // The trip's figures lag the tank by at most a reference period.
  EXPECT_NEAR(RPanel_TripVolume_recycled_rate_f, 20.0f, 6.0f);
  EXPECT_NEAR(RPanel_TripPerformance_rate_f, 80.0f, 6.0f);
  EXPECT_NEAR(RPanel_GetTripPerformance_rate(), RPanel_TripVolume_recycled_rate_f / 100.0f, 1e-6f);

  // What the terminal shows: the work mask's performance field (not the
  // volume or rate ones) and its bar, the empty part of 34 pixels.
  const vtpeer::VtModel& vt = vt_->model();
  ASSERT_EQ(vt.active_mask(), UI_WORK_MASK) << vt_->describe();
  EXPECT_TRUE(vt.is_shown(1059)) << vt_->describe();
  EXPECT_FALSE(vt.is_shown(1057));
  EXPECT_FALSE(vt.is_shown(1058));
  const auto value = [&vt](uint16_t id) { return vt.object(id) ? int(vt.object(id)->value) : -1; };
  const int shown = value(4720);
  EXPECT_NEAR(shown, 80, 6) << "the work mask's performance %";
  EXPECT_NEAR(shown, int(RPanel_TripPerformance_rate_f), 1);
  EXPECT_EQ(value(4674), 34 - shown * 34 / 100);
  EXPECT_EQ(vt.text_of(43767), std::to_string(shown));

  // The counters page: trip and lifetime recycled volumes (the panels'
  // counters-page mode), in litres through the units rows.
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "counters"), "");
  sim::run_for(2 * kSecond);
  for (uint16_t id : {10571, 10574}) EXPECT_TRUE(vt.is_shown(id)) << id;
  for (uint16_t id : {10570, 10572, 10573, 10575}) EXPECT_FALSE(vt.is_shown(id)) << id;
  const double recycled_trip = std::stod(vt.text_of(1712)), recycled_life = std::stod(vt.text_of(1715));
  EXPECT_NEAR(recycled_trip, RPanel_TripVolume_recycled_f, 2.0) << vt.text_of(1712);
  EXPECT_NEAR(recycled_life, RPanel_LifeVolume_recycled_f, 2.0) << vt.text_of(1715);
  EXPECT_NEAR(recycled_trip, t.recycled_l, 0.3 * t.recycled_l) << "the plant's recycled volume";
}

} // namespace
