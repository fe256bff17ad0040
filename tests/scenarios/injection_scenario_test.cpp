// A tester forces the regulating valve of the simulated sprayer. The
// sprayer image boots on the checked-in machine with the plant on its pins
// and a KWP2000 tester on its CAN channel 0. The tester sends the
// function-state injection command (routine 0xF2, command 0x0201) that
// presses VALVE_REG_PLUS. Expected: refused without access level 5; with
// level 5 the plant's valve opens while the tester repeats the command,
// and stops within the injection's life (1000 ms) plus a process cycle
// once the tester falls silent; its session's end also ends it at once.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "CL_Crc.h"
#include "CL_Hard.h"
#include "CL_KWPLink.h"
#include "CL_Process.h"
#include "Lib_Interface/image_boot.h"
#include "UI_Hooks_standin.h"
#include "kwp_server.h"
#include "machine_description.h"
#include "nv_images.h"
#include "peers/kwp_tester.h"
#include "plant_block.h"
#include "plant_host.h"
#include "support/sprayer_machine.h"
#include "plant_view.h"

namespace {

FunctionConfig g_table[DIAG_FUNCTION_ROWS];
uint16_t g_rows = 0;

sim::Stop run_ms(uint64_t ms, std::function<bool()> cond = nullptr) {
  return sim::run_until(sim::now() + ms * sim::kMilli, std::move(cond));
}

std::string sprayer_text() { return test::sprayer_alone_text(); }

// The command pressing (and holding) the function at `index` of `n`.
std::vector<uint8_t> press(uint16_t n, uint16_t index) {
  const uint16_t e = uint16_t((n + 7) / 8);
  std::vector<uint8_t> v = {0x31, 0xF2, 0x01, 0x02, uint8_t(n), uint8_t(n >> 8)};
  std::vector<uint8_t> maps(2 * e, 0);
  maps[index / 8] |= uint8_t(1u << (index % 8));
  maps[e + index / 8] |= uint8_t(1u << (index % 8));
  v.insert(v.end(), maps.begin(), maps.end());
  const uint16_t crc = CRC16_CalculateChecksum(v.data() + 4, uint16_t(v.size() - 4), 0x1021);
  v.push_back(uint8_t(crc));
  v.push_back(uint8_t(crc >> 8));
  return v;
}

uint32_t key_of(uint32_t seed, uint8_t level) { return test::kwp_key_of(seed, level, test::kwp_level_secret(level)); }

TEST(InjectionScenario, AForcedValveMovesThePlantOnlyWhileTheTesterKeepsItAlive) {
  static _diag machine;
  machine::PlantBlock block;
  std::string error;
  ASSERT_TRUE(machine::parse(sprayer_text(), machine, &error)) << error;
  ASSERT_TRUE(machine::parse_plant_block(sprayer_text(), block, &error)) << error;
  g_rows = 0;
  for (const FunctionConfig& r : machine.FctTable)
    if (r.FctId != 0) g_table[g_rows++] = r;
  uint16_t plus = 0xFFFF;
  for (uint16_t i = 0; i < g_rows; ++i)
    if ((g_table[i].FctId & FUNCTION_NUMBER) == plant::FN_VALVE_REG_PLUS) plus = i;
  ASSERT_NE(plus, 0xFFFF);
  const std::string nv = test::fresh_nv_dir("injection_plant");
  std::filesystem::create_directories(nv);
  ASSERT_TRUE(machine::write_into(nv, machine, &error)) << error;
  test::boot_image(nv, 0, [] { UI_StandinFunctionTable = {g_table, g_rows, nullptr, nullptr}; });
  plant::Scenario sc;
  ASSERT_TRUE(plant::attach(machine::plant_view(machine), block, sc, {}, &error)) << error;

  ASSERT_EQ(run_ms(15000,
                   [] {
                     return HW_GetHardwareInitializationState() == 1u && p_kwp_server_session &&
                            ADRMG_MayTransmitFrom(CL_BUS_ISOBUS, p_kwp_server_session->own_addr) == 1;
                   }),
            sim::Stop::Condition);
  test::KwpTesterConfig cfg;
  cfg.server = p_kwp_server_session->own_addr;
  test::KwpTester tester(cfg);
  const auto command = press(g_rows, plus);
  const double start = plant::model().state().valve_position;

  // Level 1 only: refused, the valve does not move.
  ASSERT_TRUE(tester.start_session(0x86));
  ASSERT_TRUE(tester.unlock(1, key_of));
  auto a = tester.request(command);
  ASSERT_TRUE(a);
  EXPECT_FALSE(test::kwp::is_positive(*a, 0x31));
  run_ms(1000);
  EXPECT_EQ(plant::model().state().valve_position, start);

  // Level 5: the valve opens for as long as the tester repeats.
  ASSERT_TRUE(tester.unlock(5, key_of));
  for (int i = 0; i < 8; ++i) { // 2 s
    a = tester.request(command);
    ASSERT_TRUE(a && (*a == std::vector<uint8_t>{0x71, 0xF2, 0x01, 0x02})) << i;
    run_ms(250);
  }
  const double moved = plant::model().state().valve_position;
  EXPECT_GT(moved - start, 0.2) << "about 2 s of a 7 s travel";
  EXPECT_EQ(HW_InjectFunctions, 1);

  // Silent tester: the injection ends after its 1000 ms and the valve stops.
  ASSERT_EQ(run_ms(1500, [] { return HW_InjectFunctions == 0u; }), sim::Stop::Condition);
  run_ms(100);
  const double stopped = plant::model().state().valve_position;
  EXPECT_LT(stopped - moved, 1.2 / 7.0) << "at most the injection's life of further travel";
  run_ms(2000);
  EXPECT_EQ(plant::model().state().valve_position, stopped);

  // A new injection ends with the tester's session.
  a = tester.request(command);
  ASSERT_TRUE(a && test::kwp::is_positive(*a, 0x31));
  run_ms(200);
  ASSERT_TRUE(tester.stop_session());
  ASSERT_EQ(run_ms(200, [] { return HW_InjectFunctions == 0u; }), sim::Stop::Condition);
  run_ms(100);
  const double after = plant::model().state().valve_position;
  run_ms(1000);
  EXPECT_EQ(plant::model().state().valve_position, after);
  plant::detach();
  sim::power_off();
}

} // namespace
