// Settings the operator types at the terminal around the automatic save of
// the configuration to the file server (15 s after the server connects the
// sprayer saves its configuration file there; the stored copy is frozen
// while the file goes out): a table of moments (before the save, while the
// copy is frozen, after the save) and of kinds of settings (floats in the
// operator's units, list choices, a plain count; one setting typed twice
// while frozen) on the speed calibration page of the checked-in machine.
// After a power cycle every setting holds what was typed last, and the
// page shows it. The same with the power cut while the file goes out, the
// settings typed then among them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CL_FileClient.h"
#include "CL_Service.h"
#include "UI_Diag.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "peers/file_server.h"

namespace {

using sim::kMilli;
using sim::kSecond;

double f32(const void* field) {
  float v;
  std::memcpy(&v, field, sizeof v);
  return v;
}

enum class Moment { BeforeTheSave, WhileFrozen, AfterTheSave };

struct Entry {
  Moment moment;
  uint16_t input;
  double typed;                   // in the shown unit (a list's index)
  std::function<double()> stored; // the setting, in the shown unit
};

// The speed calibration page's inputs on a metric terminal.
std::vector<Entry> entries() {
  return {
      {Moment::BeforeTheSave, 1814, 1.5, [] { return f32(&diag.MinAutoSpeed); }},
      {Moment::BeforeTheSave, 1927, 1, [] { return double(diag.ReversedSpeedMode & 0x7F); }},
      {Moment::WhileFrozen, 1815, 3.0, [] { return f32(&diag.MinWorkingSpeed); }},
      {Moment::WhileFrozen, 1942, 1, [] { return double(diag.ForwardSpeedMode & 0x7F); }},
      {Moment::WhileFrozen, 1799, 5, [] { return double(diag.JumpStart_simulated_speed_time); }},
      {Moment::WhileFrozen, 1804, 1300.0, [] { return f32(&diag.impulse_100m_f); }},
      {Moment::WhileFrozen, 1815, 3.5, [] { return f32(&diag.MinWorkingSpeed); }}, // the same again
      {Moment::AfterTheSave, 1853, 6.0, [] { return f32(&diag.SimulatedSpeedValue_f); }},
      {Moment::AfterTheSave, 1869, 180.0, [] { return f32(&diag.stored_track_width_f[0]) * 100.0; }},
  };
}

const char* name(Moment m) {
  return m == Moment::BeforeTheSave ? "before the save" : m == Moment::WhileFrozen ? "while frozen" : "after the save";
}

class SettingsAroundTheFileSave : public booted::BootedSprayer {
protected:
  void TearDown() override {
    server_.reset();
    BootedSprayer::TearDown();
  }
  const vtpeer::VtObject* object(uint16_t id) const { return vt_->model().object(id); }
  double shown(uint16_t id) const {
    const vtpeer::VtObject* o = object(id);
    if (o->type == vtpeer::kInputList) return double(o->value);
    return std::atof(vt_->model().text_of(id).c_str());
  }
  double step(uint16_t id) const {
    const vtpeer::VtObject* o = object(id);
    return o->type == vtpeer::kInputNumber ? std::pow(10.0, -double(o->get(11))) : 1.0;
  }
  // Types `value` (in the shown unit) into input `id` of the page shown.
  void type(uint16_t id, double value) {
    ASSERT_NE(object(id), nullptr) << id;
    uint32_t raw = uint32_t(std::lround(value));
    if (object(id)->type == vtpeer::kInputNumber) {
      const uint32_t bits = object(id)->get(10, 0x3F800000u);
      float scale;
      std::memcpy(&scale, &bits, sizeof scale);
      raw = uint32_t(std::lround(value / scale) - int32_t(object(id)->get(9)));
    }
    ASSERT_TRUE(vt_->enter_numeric(id, raw)) << id << "\n" << vt_->describe();
    sim::run_for(600 * kMilli);
  }
  void open_page() {
    ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "speed calibration"), "");
    sim::run_for(800 * kMilli);
  }
  // The sprayer booted, the speed calibration page shown.
  void boot_on_the_page() {
    boot();
    ASSERT_FALSE(HasFatalFailure());
    acknowledge_alarms();
    open_page();
  }
  // The file server joins (a slow one: the save takes some seconds); 15 s
  // later the sprayer saves its configuration there: until the save began.
  void server_saves() {
    test::FileServerSetup setup;
    setup.root = dir_ + "/fs";
    setup.answer_delay = 120 * kMilli;
    server_ = std::make_unique<test::FileServer>(0, setup);
    server_->start();
    ASSERT_EQ(sim::run_for(30 * kSecond, [] { return FC_CurrentCommand == MC_SaveConfigurationFile; }),
              sim::Stop::Condition);
  }
  std::unique_ptr<test::FileServer> server_;
};

TEST_F(SettingsAroundTheFileSave, EverySettingTypedAtAnyMomentComesBackAfterARestart) {
  const std::vector<Entry> table = entries();
  ASSERT_NO_FATAL_FAILURE(boot_on_the_page());
  const auto type_moment = [&](Moment m) {
    SCOPED_TRACE(name(m));
    for (const Entry& e : table)
      if (e.moment == m) {
        type(e.input, e.typed);
        EXPECT_NEAR(e.stored(), e.typed, step(e.input) / 2.0) << e.input << " " << name(m);
      }
  };
  type_moment(Moment::BeforeTheSave);

  ASSERT_NO_FATAL_FAILURE(server_saves());
  const sim::Nanos saving_at = sim::now();
  sim::run_for(100 * kMilli);
  type_moment(Moment::WhileFrozen);
  EXPECT_EQ(FC_CurrentCommand, MC_SaveConfigurationFile)
      << "typed while the file is saved (" << double(sim::now() - saving_at) / double(kSecond) << " s)";
  ASSERT_EQ(sim::run_for(60 * kSecond, [] { return FC_CurrentCommand != MC_SaveConfigurationFile; }),
            sim::Stop::Condition);
  sim::run_for(1 * kSecond);
  type_moment(Moment::AfterTheSave);
  sim::run_for(1 * kSecond);

  // A power cycle: the settings as typed last, on the page too.
  std::vector<double> expected;
  for (const Entry& e : table) expected.push_back(e.stored());
  server_.reset();
  restart();
  ASSERT_FALSE(HasFatalFailure());
  acknowledge_alarms();
  open_page();
  for (size_t i = 0; i < table.size(); ++i) {
    const Entry& e = table[i];
    SCOPED_TRACE(std::string(name(e.moment)) + ": input " + std::to_string(e.input));
    EXPECT_NEAR(e.stored(), expected[i], 1e-4 * std::fabs(expected[i]) + 1e-6) << "kept after the restart";
    EXPECT_NEAR(shown(e.input), e.stored(), step(e.input) / 2.0) << vt_->model().text_of(e.input);
  }
}

// The power cut while the file goes out, a second after the operator typed
// two settings: after the start both hold what was typed, on the page too,
// and so does the one typed before the save.
TEST_F(SettingsAroundTheFileSave, SettingsFileSavePowerCutLosesNoSettingTypedDuringTheSave) {
  const std::vector<Entry> table = entries();
  ASSERT_NO_FATAL_FAILURE(boot_on_the_page());
  type(table[0].input, table[0].typed);
  ASSERT_NO_FATAL_FAILURE(server_saves());
  sim::run_for(100 * kMilli);
  const Entry typed[] = {table[2], table[5]};
  for (const Entry& e : typed) type(e.input, e.typed);
  sim::run_for(400 * kMilli);
  ASSERT_EQ(FC_CurrentCommand, MC_SaveConfigurationFile) << "the file still goes out";
  server_.reset();
  restart(); // the power cut
  ASSERT_FALSE(HasFatalFailure());
  acknowledge_alarms();
  open_page();
  for (const Entry& e : {table[0], typed[0], typed[1]}) {
    SCOPED_TRACE("input " + std::to_string(e.input));
    EXPECT_NEAR(e.stored(), e.typed, step(e.input) / 2.0) << "lost to the cut";
    EXPECT_NEAR(shown(e.input), e.typed, step(e.input) / 2.0) << vt_->model().text_of(e.input);
  }
}

} // namespace
