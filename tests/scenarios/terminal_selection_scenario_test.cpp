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
#include <filesystem>

#include "CL_Bridge.h"
#include "CL_Display.h"
#include "CL_ObjectPool.h"
#include "CL_Service.h"
#include "CL_VtSelection.h"
#include "Lib_Interface/image_boot.h"
#include "UI_Hooks_standin.h"
#include "isobus.h"
#include "peers/vt_terminal.h"
#include "vt_client.h"
#include "support/test_build.h"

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

// The two terminals of these tests: A (0x26, instance 0) and B (0x27,
// instance 1, an identity of its own).
test::VtSetup terminal_a() {
  test::VtSetup s;
  s.address = 0x26;
  return s;
}
test::VtSetup terminal_b() {
  test::VtSetup s;
  s.address = 0x27;
  s.function_instance = 1;
  s.identity = 0x5A6;
  return s;
}

// Boots the image on a fresh folder `name`, with the rig's pools (whose
// diagnostic part holds the selection mask) in its serial flash.
void boot_with_rig_pools(const char* name) {
  const std::string nv = test::fresh_nv_dir(name);
  std::filesystem::create_directories(nv);
  std::filesystem::copy_file(std::string(POOL_BUILD_DIR) + "/rig/serial_flash0.bin", nv + "/serial_flash0.bin");
  test::boot_image(nv);
}

// Starts the terminals 500 ms after the boot, `first` first, and runs until
// our pool is loaded on the one in use (8 s at the least, 120 s at most);
// answers the time reached.
sim::Nanos start_until_pool_loaded(test::VirtualTerminal& first, test::VirtualTerminal& second) {
  sim::run_until(500 * kMilli);
  first.start();
  second.start();
  sim::Nanos t = 8000 * kMilli;
  while (ISO_Application.VT.State < DISP_STATE_READY && t < 120000 * kMilli) sim::run_until(t += 500 * kMilli);
  return t;
}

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
  const test::VtSetup a_setup = terminal_a(), b_setup = terminal_b();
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

// ---- the selection mask as the terminal in use draws it
// The last Hide/Show (0xA0), Change Numeric Value (0xA8), Change Attribute
// (0xAF) or Change String Value (0xB3) of `object` among `vt`'s commands
// from index `from` on; -1 / "" when none.
long last_state(const test::VirtualTerminal& vt, size_t from, uint8_t function, uint16_t object) {
  long v = -1;
  const auto& m = vt.from_working_set();
  for (size_t i = from; i < m.size(); ++i) {
    const auto& d = m[i].data;
    if (d.size() < 4 || d[0] != function || (d[1] | d[2] << 8) != object) continue;
    if (function == 0xA0) v = d[3];
    if (function == 0xA8 && d.size() >= 8) v = long(d[4] | d[5] << 8 | d[6] << 16 | uint32_t(d[7]) << 24);
    if (function == 0xAF && d.size() >= 8) v = long(d[4] | d[5] << 8);
  }
  return v;
}
long shown(const test::VirtualTerminal& vt, size_t from, uint16_t o) { return last_state(vt, from, 0xA0, o); }
long number(const test::VirtualTerminal& vt, size_t from, uint16_t o) { return last_state(vt, from, 0xA8, o); }
long font(const test::VirtualTerminal& vt, size_t from, uint16_t o) { return last_state(vt, from, 0xAF, o); }
std::string text(const test::VirtualTerminal& vt, size_t from, uint16_t object) {
  std::string t;
  const auto& m = vt.from_working_set();
  for (size_t i = from; i < m.size(); ++i) {
    const auto& d = m[i].data;
    if (d.size() >= 5 && d[0] == 0xB3 && (d[1] | d[2] << 8) == object) {
      const size_t n = std::min<size_t>(d[3] | d[4] << 8, d.size() - 5);
      t.assign(d.begin() + 5, d.begin() + 5 + long(n));
    }
  }
  return t;
}
bool active_mask(const test::VirtualTerminal& vt, size_t from, uint16_t mask) {
  const auto& m = vt.from_working_set();
  for (size_t i = from; i < m.size(); ++i)
    if (m[i].data.size() >= 5 && m[i].data[0] == 0xAD && (m[i].data[3] | m[i].data[4] << 8) == mask) return true;
  return false;
}

uint8_t g_opened;
void open_mask() { g_opened = MVT_SetReturnMaskAndActiveSelectVTMask(60004, 60611); }
void first_draw() { MVT_UpdateMask(1); }
void by_instance() {
  (void)MVT_HandleNumericalValue(MVT_NUM_MODE, MVT_PREFERED_VT_BY_INSTANCE);
  MVT_UpdateMask(0);
}
void by_name() {
  (void)MVT_HandleNumericalValue(MVT_NUM_MODE, MVT_PREFERED_VT_BY_NAME);
  MVT_UpdateMask(0);
}
void to_the_other() {
  MVT_ProcessButtonEvent(MVT_DisplayedIndex[1] != 255u ? MVT_SKCode_Left : MVT_SKCode_Right);
  MVT_UpdateMask(0);
}
void back() {
  (void)MVT_ProcessSoftkeyEvent(MVT_SKCode_Backward, 1);
  MVT_UpdateMask(0);
}

std::string hex_name(const test::VirtualTerminal& vt) {
  std::string h;
  for (uint8_t b : vt.name().bytes) {
    char x[3];
    snprintf(x, sizeof x, "%02X", b);
    h += x;
  }
  return h;
}

TEST(TerminalSelectionScenario, SelectionMaskDrawnOnTheTerminalInUseAsTheOperatorChangesIt) {
  boot_with_rig_pools("terminal_selection_mask");
  test::VirtualTerminal a(0, terminal_a()), b(0, terminal_b());
  sim::Nanos t = start_until_pool_loaded(b, a);
  ASSERT_EQ(in_use_address(), 0x26);
  ASSERT_EQ(ISO_Application.VT.State, DISP_STATE_READY) << "the pool loaded";
  ASSERT_EQ(OP_DiagResourceIsActive, 1u);
  const size_t b_from = b.from_working_set().size();
  auto step = [&](void (*call)(void)) {
    UI_StandinCyclicCall = call;
    sim::run_until(t += 1500 * kMilli);
  };

  // Opened from the operating-mode page: the display task is asked for the
  // selection mask and its soft keys; the first drawing shows mode 0.
  size_t from = a.from_working_set().size();
  step(open_mask);
  EXPECT_EQ(g_opened, 1u);
  EXPECT_EQ(DISP_GetDisplayMask(), MVT_DATA_MASK);
  EXPECT_EQ(DISP_GetSoftkeyMask(), MVT_SOFTKEY_MASK);
  step(first_draw);
  EXPECT_TRUE(active_mask(a, from, MVT_DATA_MASK));
  EXPECT_EQ(number(a, from, MVT_NUM_MODE), 0);
  for (uint16_t o : {60556, 60559, 60426, 60430, 60427, 60349}) EXPECT_EQ(shown(a, from, o), 0) << o;
  EXPECT_EQ(shown(a, from, MVT_OBJ_APPLY_KEY), 0) << "nothing changed yet";

  // Mode 1: boot time and instance + 1 shown, the apply key lit.
  from = a.from_working_set().size();
  step(by_instance);
  EXPECT_EQ(number(a, from, MVT_NUM_BOOT_TIME), MVT_DEFAULT_BOOT_TIME);
  EXPECT_EQ(number(a, from, MVT_NUM_INSTANCE), 1);
  EXPECT_EQ(shown(a, from, 60559), 1);
  EXPECT_EQ(shown(a, from, 60430), 1);
  EXPECT_EQ(shown(a, from, MVT_OBJ_APPLY_KEY), 1);
  EXPECT_EQ(number(a, from, MVT_NUM_MODE), 1);

  // Mode 2: the two terminals in the slots around the one in use (A).
  from = a.from_working_set().size();
  step(by_name);
  EXPECT_EQ(shown(a, from, 60556), 1);
  EXPECT_EQ(shown(a, from, 60430), 0);
  const uint8_t centre = 2;
  EXPECT_EQ(shown(a, from, uint16_t(MVT_OBJ_SLOT + centre)), 1);
  EXPECT_EQ(font(a, from, uint16_t(MVT_OBJ_SLOT_TEXT + centre)), long(MVT_FONT_IN_USE));
  EXPECT_EQ(shown(a, from, uint16_t(MVT_OBJ_SLOT_IN_USE + centre)), 1);
  EXPECT_EQ(number(a, from, uint16_t(MVT_OBJ_SLOT_INSTANCE + centre)), 1);
  const int other = MVT_DisplayedIndex[1] != 255u ? 1 : 3; // B left or right of A
  EXPECT_EQ(shown(a, from, uint16_t(MVT_OBJ_SLOT + other)), 1);
  EXPECT_EQ(font(a, from, uint16_t(MVT_OBJ_SLOT_TEXT + other)), long(MVT_FONT_OTHER));
  EXPECT_EQ(number(a, from, uint16_t(MVT_OBJ_SLOT_INSTANCE + other)), 2);
  EXPECT_EQ(shown(a, from, uint16_t(MVT_OBJ_SLOT + 4 - other)), 0) << "the empty side";
  EXPECT_EQ(shown(a, from, MVT_OBJ_ARROW_LEFT), other == 1 ? 1 : 0);
  EXPECT_EQ(shown(a, from, MVT_OBJ_ARROW_RIGHT), other == 3 ? 1 : 0);
  EXPECT_EQ(text(a, from, MVT_STR_NAME), hex_name(a));
  EXPECT_EQ(number(a, from, MVT_NUM_ADDRESS), 0x26);

  // The operator moves to B: B in the centre, A beside it.
  from = a.from_working_set().size();
  step(to_the_other);
  EXPECT_EQ(text(a, from, MVT_STR_NAME), hex_name(b));
  EXPECT_EQ(number(a, from, MVT_NUM_ADDRESS), 0x27);
  EXPECT_EQ(font(a, from, uint16_t(MVT_OBJ_SLOT_TEXT + centre)), long(MVT_FONT_OTHER));
  EXPECT_EQ(font(a, from, uint16_t(MVT_OBJ_SLOT_TEXT + 4 - other)), long(MVT_FONT_IN_USE));
  EXPECT_EQ(shown(a, from, MVT_OBJ_APPLY_KEY), -1) << "still lit: not sent again";

  // A mode the settings cannot hold is not taken; back restores and returns.
  EXPECT_EQ(MVT_HandleNumericalValue(MVT_NUM_MODE, 3), MVT_NUM_MODE);
  EXPECT_EQ(MVT_ShownMode, MVT_PREFERED_VT_BY_NAME);
  from = a.from_working_set().size();
  step(back);
  EXPECT_EQ(MVT_ShownMode, MVT_NO_PREFERED_VT);
  EXPECT_EQ(shown(a, from, MVT_OBJ_APPLY_KEY), 0);
  EXPECT_EQ(DISP_GetDisplayMask(), 60004u);
  EXPECT_EQ(DISP_GetSoftkeyMask(), 60611u);
  EXPECT_EQ(MVT_PreferedMode, MVT_NO_PREFERED_VT) << "nothing applied";

  size_t drawn_on_b = 0;
  for (size_t i = b_from; i < b.from_working_set().size(); ++i) {
    const uint8_t f = b.from_working_set()[i].data.at(0);
    drawn_on_b += f == 0xA0 || f == 0xA8 || f == 0xAF || f == 0xB3 || f == 0xAD;
  }
  EXPECT_EQ(drawn_on_b, 0u) << "the other terminal is not drawn on";
  sim::power_off();
}

// The operator's change of terminal on the simulated terminal A: the mode
// entered in the mask's list, the arrow button to B, the apply soft key;
// the sprayer restarts with B remembered. The terminal's model shows what
// was drawn, so every object drawn is in the pool.
TEST(TerminalSelectionScenario, OperatorChangesTheTerminalOnTheMask) {
  boot_with_rig_pools("terminal_selection_operator");
  test::VirtualTerminal a(0, terminal_a()), b(0, terminal_b());
  sim::Nanos t = start_until_pool_loaded(a, b);
  ASSERT_EQ(in_use_address(), 0x26);
  ASSERT_EQ(OP_DiagResourceIsActive, 1u);
  UI_StandinCyclicCall = open_mask;
  sim::run_until(t += 1500 * kMilli);
  UI_StandinCyclicCall = nullptr;
  ASSERT_EQ(DISP_GetDisplayMask(), MVT_DATA_MASK);
  const size_t from = a.from_working_set().size();

  ASSERT_TRUE(a.enter_numeric(MVT_NUM_MODE, MVT_PREFERED_VT_BY_NAME));
  sim::run_until(t += 1000 * kMilli);
  EXPECT_EQ(MVT_ShownMode, MVT_PREFERED_VT_BY_NAME);
  EXPECT_EQ(shown(a, from, 60556), 1) << "the slots drawn by the refresh";
  const bool b_left = MVT_DisplayedIndex[1] != 255u;
  ASSERT_TRUE(a.button(b_left ? 64809 : 64810, 1)) << "the arrow towards B";
  sim::run_until(t += 1000 * kMilli);
  EXPECT_EQ(text(a, from, MVT_STR_NAME), hex_name(b));
  EXPECT_EQ(shown(a, from, MVT_OBJ_APPLY_KEY), 1);
  // The terminal's own model took the commands: the objects are in the pool.
  EXPECT_TRUE(a.model().is_shown(60556));
  EXPECT_TRUE(a.model().is_shown(MVT_OBJ_APPLY_KEY));
  EXPECT_EQ(a.model().text_of(MVT_STR_NAME), hex_name(b));
  EXPECT_EQ(a.model().active_mask(), MVT_DATA_MASK);

  ASSERT_TRUE(a.press_soft_key(0)); // 62111: apply (key code 1), pressed and released
  EXPECT_EQ(sim::run_until(t += 5000 * kMilli), sim::Stop::Reset);
  EXPECT_EQ(MVT_PreferedMode, MVT_PREFERED_VT_BY_NAME);
  EXPECT_EQ(memcmp(MVT_VTReference[uint8_t(MVT_ConnectOrder)].ISOName, b.name().bytes, 8), 0) << "B remembered";
  sim::power_off();
}

} // namespace
