// The simulated terminal's operator script: steps in the order of their
// times, holds, waits, and refused lines named by their number; a script
// played on the terminal holds the steps after a wait until the terminal
// shows the mask or object waited for.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "peers/vt_script.h"
#include "peers/vt_terminal.h"
#include "pool_compiler.h"
#include "sim.h"
#include "support/test_board.h"

namespace {

using vtpeer::ScriptStep;

TEST(VtScript, StepsAreReadInTheOrderOfTheirTimes) {
  std::vector<ScriptStep> s;
  std::string error;
  ASSERT_TRUE(vtpeer::parse_script("# the operator\n"
                                   "30s key 6011 12 hold 1.5s  # main key\n"
                                   "2s softkey 1\n"
                                   "\n"
                                   "2s button 0x1392\n"
                                   "500ms numeric 4800 250\n"
                                   "31s screen sections.png\n",
                                   &s, &error))
      << error;
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[4].kind, ScriptStep::Kind::Screen);
  EXPECT_EQ(s[4].file, "sections.png");
  EXPECT_EQ(s[0].kind, ScriptStep::Kind::Numeric);
  EXPECT_EQ(s[0].at, 500 * sim::kMilli);
  EXPECT_EQ(s[0].target, 4800u);
  EXPECT_EQ(s[0].value, 250u);
  EXPECT_EQ(s[1].kind, ScriptStep::Kind::SoftKey) << "steps of one time keep their order";
  EXPECT_EQ(s[1].target, 1u);
  EXPECT_EQ(s[2].kind, ScriptStep::Kind::Button);
  EXPECT_EQ(s[2].target, 0x1392u);
  EXPECT_EQ(s[3].kind, ScriptStep::Kind::Key);
  EXPECT_EQ(s[3].target, 6011u);
  EXPECT_EQ(s[3].value, 12u);
  EXPECT_EQ(s[3].hold, 1500 * sim::kMilli);
  EXPECT_EQ(s[3].text, "30s key 6011 12 hold 1.5s");

  ASSERT_TRUE(vtpeer::parse_script("3s screen later.png\n"
                                   "1s wait mask 14001\n"
                                   "2s wait object 0x5DE\n",
                                   &s, &error))
      << error;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].kind, ScriptStep::Kind::WaitMask);
  EXPECT_EQ(s[0].target, 14001u);
  EXPECT_EQ(s[1].kind, ScriptStep::Kind::WaitObject);
  EXPECT_EQ(s[1].target, 0x5DEu);
  EXPECT_EQ(s[2].kind, ScriptStep::Kind::Screen);
}

TEST(VtScript, BadLinesAreRefusedWithTheirNumber) {
  struct Case {
    const char* text;
    const char* error_starts;
  } cases[] = {
      {"1s softkey 0", "line 1: soft key position"},
      {"1s softkey 65", "line 1: soft key position"},
      {"\n1s key 6011 256", "line 2: key code"},
      {"1s key 6011", "line 1: unknown step"},
      {"1s button 0xFFFF", "line 1: object id"},
      {"1s numeric 10 -1", "line 1: value"},
      {"soon softkey 1", "line 1: "},
      {"1s", "line 1: a time without a step"},
      {"1s press 3", "line 1: unknown step"},
      {"1s softkey 1 hold forever", "line 1: "},
      {"1s screen", "line 1: unknown step"},
      {"1s screen ../sections.png", "line 1: picture name"},
      {"1s screen logs/sections.png", "line 1: picture name"},
      {"1s screen ..", "line 1: picture name"},
      {"1s wait", "line 1: unknown step"},
      {"1s wait mask", "line 1: unknown step"},
      {"1s wait key 3", "line 1: unknown step"},
      {"1s wait mask 0xFFFF", "line 1: object id"},
      {"1s wait object x", "line 1: object id"},
      {"1s wait mask 14001 hold 1s", "line 1: unknown step"},
  };
  for (const Case& c : cases) {
    std::vector<ScriptStep> s;
    std::string error;
    EXPECT_FALSE(vtpeer::parse_script(c.text, &s, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error_starts, 0), 0u) << c.text << ": " << error;
  }
}

// The terminal of a played script, with a pool of two data masks loaded
// into it straight (no working set needed for screen steps): mask 1 is
// shown first; mask 2 holds string 30 in a hidden container.
class VtScriptRun : public ::testing::Test {
protected:
  void SetUp() override {
    board_ = std::make_unique<test::KernelBoard>([] {});
    board_->run_ms(1);
    vt_ = std::make_unique<test::VirtualTerminal>(0);
    const vtpeer::Bytes pool = pool::transfer_bytes(pool::parse_description(R"(
working_set 0 active_mask=1
data_mask 1
data_mask 2
  child 31 0 0
container 31 width=100 height=20 hidden=1
  child 30 0 0
output_string 30 width=50 height=10 font=32 value="abc"
font_attributes 32
)",
                                                                            "script.pool"));
    vtpeer::Bytes transfer(pool);
    transfer[0] = 0x11;
    ASSERT_TRUE(vt_->model().on_ecu_to_vt(transfer).empty());
    ASSERT_EQ(vt_->model().on_ecu_to_vt({0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).at(1), 0);
    ASSERT_EQ(vt_->model().active_mask(), 1u);
  }
  // A command of the working set to the terminal at `at`.
  void at(sim::Nanos t, vtpeer::Bytes command) {
    sim::schedule_at(t, [this, command] { vt_->model().on_ecu_to_vt(command); });
  }
  // Plays `script`; each screen step is kept with its time.
  void play(const std::string& script) {
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(vtpeer::parse_script(script, &steps, &error)) << error;
    vtpeer::run_script(
        *vt_, steps, [this](const std::string& line) { log_.push_back(line); },
        [this](const std::string& name) {
          shown_at_[name] = sim::now();
          return true;
        });
  }
  std::unique_ptr<test::KernelBoard> board_;
  std::unique_ptr<test::VirtualTerminal> vt_;
  std::vector<std::string> log_;
  std::map<std::string, sim::Nanos> shown_at_;
};

TEST_F(VtScriptRun, AWaitHoldsTheStepsAfterItUntilTheMaskOrObjectIsShown) {
  using sim::kMilli; // the script's times count from the run's start (0)
  play("0.5s screen before\n"
       "1s   wait mask 2\n"
       "1.5s screen mask\n"
       "2s   wait object 30\n"
       "2.5s screen object\n"
       "3s   wait mask 1\n"
       "4s   screen never\n");
  at(2050 * kMilli, {0xAD, 0, 0, 2, 0, 0xFF, 0xFF, 0xFF});     // mask 2 shown, its string hidden
  at(4050 * kMilli, {0xA0, 31, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}); // the string's container shown
  board_->run_ms(20000);
  // Looked at every 100 ms: the mask is met at 2.1 s, 1.1 s after the
  // wait, the object at 4.1 s, 1.0 s after the second wait's shifted time.
  EXPECT_EQ(shown_at_["before"], 500 * kMilli) << "a step before the wait is not held";
  EXPECT_EQ(shown_at_["mask"], 2600 * kMilli);
  EXPECT_EQ(shown_at_["object"], 4600 * kMilli);
  EXPECT_EQ(shown_at_.count("never"), 0u) << "a wait never met holds the steps after it for good";
  std::string all;
  for (const std::string& l : log_) all += l + "\n";
  EXPECT_NE(all.find("operator: 1s   wait mask 2 (waiting)\noperator: 1s   wait mask 2 (met: the steps after it run "
                     "1.100 s later)"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("operator: 3s   wait mask 1 (waiting)"), std::string::npos) << all;
}

} // namespace
