// Function restore and function display. On the hardware-layer board
// (hard_fixture.h): the restore block's layout at FRAM 0xFF000232 (2 bits
// per function index, 4 a byte), the byte written on every change of a
// function in restore mode, and the block updates an action hands to the
// display service (inverted while the function is off; none without
// objects). On the sprayer image: a set function in restore mode that was
// on at power-down is on again after the next start.
#include <vector>

#include "CL_Display.h"
#include "CL_DiagSection.h"
#include "CL_Prom.h"
#include "CL_ProcessDeps.h"
#include "Lib_Interface/image_boot.h"
#include "hard_fixture.h"
#include "support/runtime_memories.h"

// The application's terminal objects of a function, as a test describes
// them (none unless set).
static void (*g_user_display)(uint16_t number, uint8_t* block) = nullptr;
void HW_UpdateUserDisplay(uint16_t number, uint8_t, uint8_t* block) {
  if (g_user_display) g_user_display(number, block);
}

namespace {

using namespace seed;

class Restore : public hard_test::HardBoard {
protected:
  std::vector<uint8_t> restore_block() {
    std::vector<uint8_t> v(HW_RESTORE_BYTES);
    in_task([&] { EXPECT_EQ(PROM_ReadNVData(HW_RESTORE_ADDRESS, HW_RESTORE_BYTES, v.data()), 0); });
    return v;
  }
  void SetUp() override {
    in_task([] { test::start_runtime_memories(1); });
    install();
    run_ms(100);
  }
  void TearDown() override { g_user_display = nullptr; }
};

TEST_F(Restore, TheBlockKeepsTwoBitsPerFunctionAndFollowsTheTable) {
  struct Cell {
    uint16_t index, param, byte;
    uint8_t value;
  };
  // bit 0 of a pair: state to restore (Param1 bit 14), bit 1: restore mode (bit 15).
  const Cell cells[] = {
      {9, 0xC000, 2, 0x0C}, {X_SET, 0x8000, 0, 0x20}, {X_MOMENTARY, 0x4000, 0, 0x01}, {22, 0xC000, 5, 0x30}};
  for (const Cell& c : cells) table_[c.index].Param1 = uint16_t(table_[c.index].Param1 | c.param);
  in_task([this] { HW_StoreAllRestoreFunctionData(table_); });
  auto b = restore_block();
  EXPECT_EQ(b[0], 0x21);
  EXPECT_EQ(b[2], 0x0C) << "index 9: byte 2, bits 2 and 3";
  EXPECT_EQ(b[5], 0x30);
  for (const Cell& c : cells) table_[c.index].Param1 = uint16_t(table_[c.index].Param1 & 0x3FFF);
  in_task([this] { HW_RetrieveAllRestoreFunctionData(table_); });
  for (const Cell& c : cells) EXPECT_EQ(table_[c.index].Param1 & 0xC000, c.param) << c.index;
}

TEST_F(Restore, AChangeOfAFunctionInRestoreModeWritesItsByte) {
  table_[X_SET].Param1 = uint16_t(table_[X_SET].Param1 | PARAM_FCT_TOGGLE_RESTORE_MODE);
  table_[X_TOGGLE].Param1 = uint16_t(table_[X_TOGGLE].Param1 | PARAM_FCT_TOGGLE_RESTORE_MODE);
  key(F_SET, KEY_BEGIN);
  EXPECT_EQ(restore_block()[X_SET / 4] >> (2 * (X_SET % 4)) & 3, 3) << "on, restore mode";
  key(F_TOGGLE, KEY_BEGIN);
  EXPECT_EQ(restore_block()[0] >> 2 & 3, 3);
  key(F_TOGGLE, KEY_BEGIN);
  EXPECT_EQ(restore_block()[0] >> 2 & 3, 2) << "off again";
  key(F_MOMENTARY, KEY_BEGIN);
  EXPECT_EQ(restore_block()[0] & 3, 0) << "not in restore mode";
}

// The application describes the active picture of F_TOGGLE (two objects
// of block group 1); the runtime shows it while the function is on and the
// inverse while it is off. F_MOMENTARY has no objects: nothing is shown.
TEST_F(Restore, ActionsShowTheFunctionsObjectsInvertedWhileOff) {
  static const uint16_t objects[2] = {5001, 5002};
  static uint8_t states[2] = {DISP_BLOCK_HIDE_REQUESTED, DISP_BLOCK_SHOW_REQUESTED};
  static uint8_t group = 0;
  in_task([] {
    DISP_InitializeDisplayData();
    group = DISP_DefineBlockGroup(2, 2, objects, states, nullptr);
  });
  ASSERT_EQ(group, 1);
  g_user_display = [](uint16_t number, uint8_t* b) {
    if (number != num(F_TOGGLE)) return;
    b[2] = group;
    b[3] = 2;
    b[4] = 0, b[5] = DISP_BLOCK_SHOW_REQUESTED; // object 5001 shown when on
    b[6] = 1, b[7] = DISP_BLOCK_HIDE_REQUESTED; // object 5002 hidden when on
  };
  const int16_t blocks = blocks_in_use();
  key(F_TOGGLE, KEY_BEGIN);
  EXPECT_EQ(states[0] & DISP_BLOCK_SHOW_REQUESTED, DISP_BLOCK_SHOW_REQUESTED);
  EXPECT_EQ(states[1], DISP_BLOCK_HIDE_REQUESTED & DISP_BLOCK_SHOW_REQUESTED);
  key(F_TOGGLE, KEY_BEGIN);
  EXPECT_EQ(states[0] & DISP_BLOCK_SHOW_REQUESTED, 0) << "inverted: hidden while off";
  EXPECT_EQ(states[1] & DISP_BLOCK_SHOW_REQUESTED, DISP_BLOCK_SHOW_REQUESTED);
  states[0] = states[1] = 0x55;
  key(F_MOMENTARY, KEY_BEGIN);
  EXPECT_EQ(states[0], 0x55);
  EXPECT_EQ(states[1], 0x55);
  EXPECT_EQ(blocks_in_use(), blocks) << "every block released";
}

// A power cut on the sprayer image: the set function comes back on. The
// restore mode is configured as a save of the function section does it
// (the block stored with the table); the next start takes both bits from
// the stored block.
TEST(RestoreImage, ASetFunctionInRestoreModeIsOnAgainAfterAPowerCut) {
  const std::string nv = test::fresh_nv_dir("restore_power_cut");
  static FunctionConfig* table = nullptr;
  const auto install = [] {
    table = fresh();
    UI_StandinFunctionTable = {table, kCount, nullptr, nullptr};
  };
  const auto until = [](uint64_t ms, bool (*cond)()) { return sim::run_until(sim::now() + ms * sim::kMilli, cond); };
  test::boot_image(nv, 0, install);
  ASSERT_EQ(until(3000, [] { return HW_GetHardwareInitializationState() == 1u; }), sim::Stop::Condition);
  EXPECT_EQ(mcu::gpio_pin_level(kSetPin.port, kSetPin.pin), 0);
  UI_StandinCyclicCall = [] {
    table[X_SET].Param1 = uint16_t(table[X_SET].Param1 | PARAM_FCT_TOGGLE_RESTORE_MODE);
    HW_StoreAllRestoreFunctionData(table);
    HW_SendFunctionAction(num(F_SET), KEY_BEGIN, 0, 0);
  };
  ASSERT_EQ(until(500, [] { return mcu::gpio_pin_level(kSetPin.port, kSetPin.pin) == 1; }), sim::Stop::Condition);
  until(100, nullptr);
  sim::power_off();

  test::boot_image(nv, 0, install);
  ASSERT_EQ(until(3000, [] { return HW_GetHardwareInitializationState() == 1u; }), sim::Stop::Condition);
  until(100, nullptr);
  EXPECT_TRUE(table[X_SET].Param1 & PARAM_FCT_RESTORE_SET);
  EXPECT_EQ(HW_IsFunctionActive(num(F_SET)), 1u);
  EXPECT_EQ(mcu::gpio_pin_level(kSetPin.port, kSetPin.pin), 1) << "switched on again after the start";
  sim::power_off();
}

} // namespace
