// The sprayer image with the simulated sprayer on its pins, wired by the
// checked-in machine. In this process: the image boots on the machine's
// settings and function table, the plant drives the wheel-speed and
// flowmeter inputs that the hardware layer reads back as frequencies, and
// the outputs the layer switches (pump, main valve, sections) make the
// plant spray; the pressure sensor's voltage is at the pin of its
// converter channel, and a broken sensor takes it away.
// As an executable: --plant with a scenario file writes the plant's log
// beside the image's debug output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "CL_Hard.h"
#include "CL_Message.h"
#include "Lib_Interface/image_boot.h"
#include "UI_Hooks_standin.h"
#include "board/board_io_testctl.h"
#include "board/slave_cpu_testctl.h"
#include "connector.h"
#include "machine_description.h"
#include "nv_images.h"
#include "plant_block.h"
#include "plant_host.h"
#include "spi_comm_master.h"
#include "support/sprayer_machine.h"
#include "support/processes.h"
#include "plant_view.h"

namespace fs = std::filesystem;

namespace {

std::string sprayer_text() { return test::sprayer_alone_text(); }

// The function table the stand-in application installs: the machine's rows.
FunctionConfig g_table[DIAG_FUNCTION_ROWS];
uint16_t g_rows = 0;

sim::Stop run_ms(uint64_t ms, std::function<bool()> cond = nullptr) {
  return sim::run_until(sim::now() + ms * sim::kMilli, std::move(cond));
}

TEST(PlantScenario, ThePlantDrivesTheSprayersPinsAndFollowsItsOutputs) {
  static _diag machine;
  machine::PlantBlock block;
  std::string error;
  ASSERT_TRUE(machine::parse(sprayer_text(), machine, &error)) << error;
  ASSERT_TRUE(machine::parse_plant_block(sprayer_text(), block, &error)) << error;
  g_rows = 0;
  for (const FunctionConfig& r : machine.FctTable)
    if (r.FctId != 0) g_table[g_rows++] = r;
  const std::string nv = test::fresh_nv_dir("plant");
  fs::create_directories(nv);
  ASSERT_TRUE(machine::write_into(nv, machine, &error)) << error;
  test::boot_image(nv, 0, [] { UI_StandinFunctionTable = {g_table, g_rows, nullptr, nullptr}; });

  plant::Scenario sc;
  sc.speed(0, 0).speed(2 * sim::kSecond, 10.8); // 3 m/s from 2 s on
  plant::Options o;
  o.log_path = (fs::path(nv).parent_path() / "plant.log").string();
  ASSERT_TRUE(plant::attach(machine::plant_view(machine), block, sc, o, &error)) << error;

  ASSERT_EQ(run_ms(4000, [] { return HW_GetHardwareInitializationState() == 1u; }), sim::Stop::Condition);
  run_ms(3000);
  // 3 m/s at 1200 pulses per 100 m, read through the hardware layer.
  EXPECT_NEAR(HW_GetFrequency(plant::FN_WHEEL_SPEED), 36.0f, 0.5f);
  EXPECT_EQ(HW_GetFrequency(plant::FN_FLOWMETER_1), 0.0f) << "nothing sprayed yet";
  EXPECT_EQ(plant::model().state().applied_l, 0.0);

  // Pump, main valve and every section switched on through the layer.
  UI_StandinCyclicCall = [] {
    HW_ApplySoftkeyByFunction(plant::FN_SPRAYING_PUMP, KEY_BEGIN, KEY_TYPE_SET);
    HW_ApplySoftkeyByFunction(plant::FN_MAIN_VALVE, KEY_BEGIN, KEY_TYPE_SET);
    for (uint16_t s = 0; s < 6; ++s)
      HW_ApplySoftkeyByFunction(uint16_t(plant::FN_SECTION_1_ON + 2 * s), KEY_BEGIN, KEY_TYPE_SET);
    HW_SignalOutputUpdateEvent();
  };
  ASSERT_EQ(run_ms(2000, [] { return plant::model().state().boom_lpm > 0.0; }), sim::Stop::Condition);
  run_ms(1500);
  const plant::State& s = plant::model().state();
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(s.section_open[i], 1.0) << "section " << i + 1;
  EXPECT_GT(s.boom_bar, 1.0);
  EXPECT_NEAR(HW_GetFrequency(plant::FN_FLOWMETER_1), float(s.boom_lpm / 60.0 * 600.0),
              0.01f * float(s.boom_lpm * 10.0))
      << "600 pulses per litre of the plant's true flow";
  // The pressure sensor (0-10 V, 382 mV per bar) at the pin of its converter
  // channel.
  const plant::Pin& sensor = plant::wiring().pressure;
  const double pin_mv = s.boom_bar * 382.0 * plant::kDivider10V;
  EXPECT_NEAR(board::pin_input_mv(sensor.port, sensor.pin), pin_mv, 1.0);
  EXPECT_EQ(HW_InputPinCode(sensor.channel, e_connector_func_ai) & 0xFFFFu, 20u) << "ADC3 channel 4 (PF6)";
  plant::set_fault(plant::Fault::PressureSensor, true);
  run_ms(500);
  EXPECT_EQ(board::pin_input_mv(sensor.port, sensor.pin), 0.0) << "a broken sensor";
  const long lines = long(sim::now() / (100 * sim::kMilli)) + 1;
  plant::detach();
  const std::string log = test::read_file(o.log_path);
  EXPECT_EQ(log.rfind("time_s,speed_kmh,", 0), 0u);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), lines) << "the header and a line every 100 ms";
  sim::power_off();
}

// Functions on contacts the slave processor serves: the slave's connector
// table puts the main valve's contact (output 23, contact 20 of connector
// B) on a low-side switch of the slave and the wheel sensor's contact
// (input 11, contact 34) on one of its frequency channels. The hardware
// layer drives and reads them through the link, and the plant sits on the
// slave's pins: it counts the valve's opening from the slave's output and
// hands the wheel's frequency to the slave's input.
TEST(PlantScenario, AValveAndASensorOnTheSlaveProcessorWorkThroughTheLink) {
  static _diag machine;
  machine::PlantBlock block;
  std::string error;
  ASSERT_TRUE(machine::parse(sprayer_text(), machine, &error)) << error;
  ASSERT_TRUE(machine::parse_plant_block(sprayer_text(), block, &error)) << error;
  g_rows = 0;
  for (const FunctionConfig& r : machine.FctTable)
    if (r.FctId != 0) g_table[g_rows++] = r;
  const std::string nv = test::fresh_nv_dir("plant_slave");
  fs::create_directories(nv);
  ASSERT_TRUE(machine::write_into(nv, machine, &error)) << error;
  constexpr uint8_t kValvePin = 0x23, kWheelInput = 0x45, kWheelChannel = 9;
  test::boot_image(nv, 0, [] {
    UI_StandinFunctionTable = {g_table, g_rows, nullptr, nullptr};
    std::vector<uint8_t> t(1260, 0xFF);
    const auto set = [&](unsigned contact, unsigned fn, uint16_t v) {
      t[2 * (contact * 15 + fn)] = uint8_t(v);
      t[2 * (contact * 15 + fn) + 1] = uint8_t(v >> 8);
    };
    set(19, e_connector_func_ls_do, kValvePin);
    set(33, e_connector_func_di, kWheelInput);
    set(33, e_connector_func_freq, kWheelChannel);
    board::slave_set_connector_table(t);
  });
  ASSERT_EQ(run_ms(10000, [] { return HW_GetHardwareInitializationState() == 1u && sign_for_application == 1u; }),
            sim::Stop::Condition);

  plant::Scenario sc;
  sc.speed(0, 10.8); // 3 m/s
  plant::Options o;
  std::vector<std::string> notes;
  ASSERT_TRUE(plant::attach(machine::plant_view(machine), block, sc, o, &error, &notes)) << error;
  const plant::Wiring& w = plant::wiring();
  ASSERT_TRUE(w.main_valve.wired());
  EXPECT_TRUE(w.main_valve.slave);
  EXPECT_EQ(plant::pin_name(w.main_valve), "slave C3");
  ASSERT_TRUE(w.wheel.wired());
  EXPECT_TRUE(w.wheel.slave);
  EXPECT_EQ(w.wheel.slave_channel, kWheelChannel);
  EXPECT_EQ(HW_OutputPinCode(23, e_connector_func_ls_do), 1u << 16 | kValvePin) << "the layer's pin is the slave's";

  run_ms(3000);
  EXPECT_NEAR(HW_GetFrequency(plant::FN_WHEEL_SPEED), 36.0f, 0.5f) << "1200 pulses per 100 m, measured by the slave";

  UI_StandinCyclicCall = [] {
    HW_ApplySoftkeyByFunction(plant::FN_SPRAYING_PUMP, KEY_BEGIN, KEY_TYPE_SET);
    HW_ApplySoftkeyByFunction(plant::FN_MAIN_VALVE, KEY_BEGIN, KEY_TYPE_SET);
    for (uint16_t s = 0; s < 6; ++s)
      HW_ApplySoftkeyByFunction(uint16_t(plant::FN_SECTION_1_ON + 2 * s), KEY_BEGIN, KEY_TYPE_SET);
    HW_SignalOutputUpdateEvent();
  };
  ASSERT_EQ(run_ms(3000, [] { return plant::model().state().boom_lpm > 0.0; }), sim::Stop::Condition)
      << "the main valve on the slave's pin opens the boom's line";
  EXPECT_EQ(board::slave_pin_level(2, 3), 1);
  run_ms(1000);
  EXPECT_GT(plant::model().state().boom_bar, 1.0);
  plant::detach();
  sim::power_off();
}

TEST(PlantScenario, TheImageExecutableAttachesThePlantAndWritesItsLog) {
  const test::ScratchDir scratch("plant_cli");
  const fs::path& dir = scratch.path();
  const std::string image = (test::build_dir() / "firmware_targets/sprayer_app").string();
  const std::string machine = (dir / "alone.machine").string();
  std::ofstream(machine) << test::sprayer_alone_text();
  ASSERT_TRUE(test::seed_sprayer_machine(dir / "nv", true));
  std::ofstream(dir / "field.scenario") << "0s speed 0\n1s speed 7.2   # km/h\n2s fault wheel_sensor\n";
  std::string text;
  ASSERT_EQ(test::run_capture({image, "--duration", "3s", "--nv-dir", (dir / "nv").string(), "--log-dir",
                               (dir / "logs").string(), "--plant", machine, "--plant-scenario",
                               (dir / "field.scenario").string()},
                              &text),
            0)
      << text;
  const std::string log = test::read_file(dir / "logs/plant.log");
  std::istringstream lines(log);
  std::string line, last;
  int n = 0;
  while (std::getline(lines, line)) ++n, last = line;
  EXPECT_EQ(n, 1 + 29) << "the header and a line every 100 ms up to 2.9 s";
  EXPECT_EQ(last.rfind("2.900,7.200,", 0), 0u) << last;

  // Errors name the option and the line; --help lists the options.
  std::ofstream(dir / "bad.scenario") << "0s speed 0\n1s speed fast\n";
  EXPECT_EQ(test::run_capture({image, "--nv-dir", (dir / "nv").string(), "--plant", machine, "--plant-scenario",
                               (dir / "bad.scenario").string()},
                              &text),
            2);
  EXPECT_NE(text.find("--plant-scenario " + (dir / "bad.scenario").string() + ": line 2: speed needs a number"),
            std::string::npos)
      << text;
  EXPECT_EQ(test::run_capture({image, "--plant-log", "x.log"}, &text), 2);
  EXPECT_NE(text.find("need --plant"), std::string::npos) << text;
  EXPECT_EQ(test::run_capture({image, "--help"}, &text), 0);
  for (const char* opt : {"--plant FILE", "--plant-scenario FILE", "--plant-log FILE"})
    EXPECT_NE(text.find(opt), std::string::npos) << opt;
}

} // namespace
