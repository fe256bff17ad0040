// The sprayer image booted in this process with two simulated terminals on
// its ISOBUS: A with function instance 0 and B with instance 1, both
// switched on half a second after the sprayer. Expected: without a stored
// preference the sprayer takes A (instance 0) as soon as A connects and
// remembers it; soft-key, numeric and string events of A reach the process
// task while the same events of B (connected at the protocol level too)
// reach nothing; the operator chooses B by NAME on the selection mask and
// applies: the sprayer restarts (its reset, with the FRAM kept) and takes B
// at once, the mode by NAME in force and B the most recent terminal.
#include <gtest/gtest.h>

#include <cstring>

#include "CL_Bridge.h"
#include "CL_Service.h"
#include "CL_VtSelection.h"
#include "Lib_Interface/image_boot.h"
#include "UI_Hooks_standin.h"
#include "isobus.h"
#include "peers/vt_terminal.h"
#include "vt_client.h"

namespace {

using sim::kMilli;

uint8_t g_choose_address;

// The operator on the selection mask: mode "by NAME", the centre moved to
// the terminal at g_choose_address, applied.
void choose_terminal(void) {
  MVT_InitializeDisplayedIndex();
  (void)MVT_HandleNumericalValue(MVT_NUM_MODE, MVT_PREFERED_VT_BY_NAME);
  for (int guard = 0; guard < 8; ++guard) {
    const VT_client* c = ISOLIB_ClientList[MVT_CurIndex];
    if (c && c->ecu_bus->source_address == g_choose_address) break;
    if (guard < 4) {
      MVT_ProcessButtonEvent(MVT_SKCode_Left);
    } else {
      MVT_ProcessButtonEvent(MVT_SKCode_Right);
    }
  }
  (void)MVT_ProcessSoftkeyEvent(MVT_SKCode_Select_VT, 1); // pressed: nothing yet
  (void)MVT_ProcessSoftkeyEvent(MVT_SKCode_Select_VT, 0); // released: applied
}

uint8_t in_use_address() { return ISOLIB_EcuVT ? ISOLIB_EcuVT->ecu_bus->source_address : 0; }

int hooks(uint8_t hook) {
  int n = 0;
  for (uint16_t i = 0; i < UI_HookTraceCount && i < UI_HOOK_TRACE_SIZE; ++i) n += UI_HookTrace[i].hook == hook;
  return n;
}

// A soft key (pressed, released), a numeric value and a string value from `vt`.
void operator_events(test::VirtualTerminal& vt) {
  vt.send_to_working_set({0x00, 1, 0x10, 0x27, 0x20, 0x4E, 7, 0xFF});
  vt.send_to_working_set({0x00, 0, 0x10, 0x27, 0x20, 0x4E, 7, 0xFF});
  vt.send_to_working_set({0x05, 0x99, 0x99, 0xFF, 1, 2, 3, 4});
  vt.send_to_working_set({0x08, 0x22, 0x37, 3, 'a', 'b', 'c', 0xFF});
}

TEST(TerminalSelectionScenario, PreferredTerminalRememberedOperatorsChangeFollowedOtherTerminalIgnored) {
  const std::string nv = test::fresh_nv_dir("terminal_selection");
  test::boot_image(nv);
  test::VtSetup a_setup, b_setup;
  a_setup.address = 0x26;
  b_setup.address = 0x27;
  b_setup.function_instance = 1;
  b_setup.identity = 0x5A6;
  test::VirtualTerminal a(0, a_setup), b(0, b_setup);
  sim::run_until(500 * kMilli);
  b.start(); // B first: the list order must not decide
  a.start();
  sim::run_until(8000 * kMilli);

  ASSERT_EQ(in_use_address(), 0x26) << "instance 0 without a preference";
  EXPECT_EQ(MVT_State, MVT_VT_ACTIVE);
  EXPECT_EQ(ISOLIB_ClientNumber, 2);
  EXPECT_EQ(ISOLIB_EcuVT0, ISOLIB_EcuVT);
  const uint8_t recent = uint8_t(MVT_ConnectOrder);
  ASSERT_LT(recent, MVT_PREFERED_VT);
  EXPECT_EQ(memcmp(MVT_VTReference[recent].ISOName, a.name().bytes, 8), 0) << "A remembered";
  EXPECT_TRUE(b.working_set_connected()) << "B speaks with our working set too";

  // Operator events: only the terminal in use reaches the process task.
  UI_HookTraceClear();
  operator_events(b);
  sim::run_until(8500 * kMilli);
  EXPECT_EQ(hooks(UI_HOOK_SOFTKEY), 0);
  EXPECT_EQ(hooks(UI_HOOK_NUMERIC), 0);
  EXPECT_EQ(hooks(UI_HOOK_STRING), 0);
  EXPECT_EQ(b.answers_from_working_set().size(), 4u) << "B's messages are still answered";
  operator_events(a);
  sim::run_until(9000 * kMilli);
  EXPECT_EQ(hooks(UI_HOOK_SOFTKEY), 2);
  EXPECT_EQ(hooks(UI_HOOK_NUMERIC), 1);
  EXPECT_EQ(hooks(UI_HOOK_STRING), 1);

  // The operator chooses B: the sprayer restarts (the reset stops the run)
  // and, booted again on the same FRAM, takes B as soon as B connects.
  g_choose_address = 0x27;
  UI_StandinCyclicCall = choose_terminal;
  EXPECT_EQ(sim::run_until(14000 * kMilli), sim::Stop::Reset);
  EXPECT_NE(sim::reset_reason().find("software reset"), std::string::npos) << sim::reset_reason();
  EXPECT_EQ(MVT_PreferedMode, MVT_PREFERED_VT_BY_NAME);
  sim::power_off();

  test::boot_image(nv);
  test::VirtualTerminal a2(0, a_setup), b2(0, b_setup);
  sim::run_until(500 * kMilli);
  a2.start();
  b2.start();
  sim::run_until(8000 * kMilli);
  ASSERT_EQ(in_use_address(), 0x27) << "B after the restart, long before the boot delay";
  EXPECT_EQ(MVT_CurrentMode, MVT_PREFERED_VT_BY_NAME);
  EXPECT_EQ(memcmp(MVT_VTReference[uint8_t(MVT_ConnectOrder)].ISOName, b.name().bytes, 8), 0);
  EXPECT_EQ(memcmp(MVT_VTReference[uint8_t(MVT_ConnectOrder >> 8)].ISOName, a.name().bytes, 8), 0)
      << "A second most recent";
  sim::power_off();
}

} // namespace
