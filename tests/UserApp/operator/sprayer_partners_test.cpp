// The sprayer's bus partners on the booted sprayer with the simulated
// sprayer on its pins: the serial logger (format file, configuration
// handshake, data reports against the plant's truth), the water-management
// unit that receives the machine parameters and the spraying state, and a
// CAN keypad whose keys (up to the keypad's key count) act as soft keys
// and whose lamps follow the functions, and which, once activated with a
// safety time, holds the critical functions against the terminal's keys; the maker's joystick, whose
// auxiliary inputs act as its buttons' keys. Each peer is written from the frame layouts it speaks.
#include <gtest/gtest.h>

#include <memory>

#include "ECU_Definition.h"
#include "SPR_FaceValues.h"
#include "SPR_Regulation.h"
#include "SPR_Reports.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_SwitchBox.h"
#include "CL_Display.h"
#include "UI_Display.h"
#include "UI_ProcessKeyPad.h"
#include "SPR_SerialLogger.h"
#include "plant_sprayer.h"
#include "operator_routes.h"
#include "CL_Alarm.h"
#include "UI_Functions.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Inputs.h"
#include "SprayingCondition_analog.h"
#include "Units.h"
#include "peers/can_keypad.h"
#include "peers/serial_logger.h"
#include "CL_AddressManager.h"
#include "UI_Diag.h"
#include "UI_SoftkeyMasks.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "scenarios/working_set_names.h"
#include "support/sprayer_machine.h"

namespace {

using plantsprayer::kMilli;
using plantsprayer::kSecond;
using Logger = test::SerialLogger;

// The built-in logger format: protocol 2013 on a machine of code ZU.
const char* const kLoggerMachine = "Logger_Serial_Protocol = 2013\nFixedCfg.customer_id_machine = \"ZU\"\n";

class SprayerPartners : public plantsprayer::PlantSprayer {
protected:
  void TearDown() override {
    logger_.reset();
    keypad_.reset();
    unit_.reset();
    PlantSprayer::TearDown();
  }
  std::unique_ptr<Logger> logger_;
  std::unique_ptr<test::CanKeypad> keypad_;
  std::unique_ptr<test::IsobusPeer> unit_;
};

// ---- serial logger

TEST_F(SprayerPartners, TheLoggerGetsTheFormatFileAndReportsThatMatchThePlant) {
  start(plantsprayer::motor_valve_machine() + kLoggerMachine);
  ASSERT_FALSE(HasFatalFailure());
  logger_ = std::make_unique<Logger>(0);
  logger_->start();
  sim::run_for(5 * kSecond);
  ASSERT_EQ(logger_->files().size(), 1u) << "the logger holding identifier 0 gets the file";
  const std::vector<uint8_t>& file = logger_->files()[0];
  EXPECT_EQ(file.size(), 116u);
  EXPECT_EQ(file[2] | file[3] << 8, 112);
  std::string error;
  Logger::Format f;
  ASSERT_TRUE(Logger::parse_format(file, &f, &error)) << error;
  EXPECT_EQ(f.file_type, 0xF0);
  EXPECT_EQ(f.baud, 9600u);
  ASSERT_EQ(f.frames.size(), 2u);
  EXPECT_EQ(f.frames[0].lead_string, "A0");
  EXPECT_EQ(f.frames[0].rate_ms, 1000);
  ASSERT_EQ(f.frames[0].fields.size(), 17u);
  EXPECT_EQ(f.frames[0].fields[0].id, 0x2001);
  EXPECT_EQ(f.frames[0].fields[16].id, 0x2011);
  EXPECT_EQ(f.frames[1].lead_string, "E0");
  ASSERT_EQ(f.frames[1].fields.size(), 2u);
  EXPECT_EQ(f.frames[1].fields[1].id, 0x2021);
  const uint32_t id = uint32_t(2013) << 16 | uint32_t('Z') << 8 | 'U';
  EXPECT_EQ(logger_->config_id(), id) << "the sprayer's identifier after the file";
  EXPECT_EQ(Logger_SerialConfig_OK, 1);

  spray();
  sim::run_for(10 * kSecond);
  const double plant_m0 = truth().distance_m;
  const int64_t logged_m0 = logger_->last(0x2002);
  sim::run_for(10 * kSecond);
  EXPECT_EQ(logger_->files().size(), 1u) << "a confirmed logger gets no further file";
  const double density = liquid_density_f;
  EXPECT_NEAR(double(logger_->last(0x2001)), truth().speed_kmh, 1.0) << "km/h, truncated";
  // Metres driven over the last 10 s; each report lags by up to its 1 s period.
  const double driven = truth().distance_m - plant_m0;
  EXPECT_NEAR(double(logger_->last(0x2002) - logged_m0), driven, 0.02 * driven + 2.0 * truth().speed_kmh / 3.6 + 1.0);
  const double rate = (truth().section_lpm[0] + truth().section_lpm[1] + truth().section_lpm[2] +
                       truth().section_lpm[3] + truth().section_lpm[4] + truth().section_lpm[5]) *
                      600.0 / (truth().speed_kmh * machine_.working_width_f);
  EXPECT_NEAR(double(logger_->last(0x200D)) / (10.0 * density), rate, 0.05 * rate) << "l/ha on the field";
  EXPECT_NEAR(double(logger_->last(0x200E)) * 6.0 / (10.0 * density), truth().boom_lpm, 0.05 * truth().boom_lpm + 0.2)
      << "l/min through the boom";
  EXPECT_EQ(logger_->last(0x200B), 1) << "regulating";
  EXPECT_EQ(logger_->last(0x2005), int64_t(machine_.working_width_f * 10.0f + 0.001f)) << "m x 10";
  // Cyclic fields come once a second each.
  int speed_reports = 0;
  for (const Logger::DataMessage& d : logger_->data())
    if (d.id == 0x2001 && d.at > sim::now() - 10 * kSecond) ++speed_reports;
  EXPECT_NEAR(speed_reports, 10, 1);
  ASSERT_FALSE(logger_->lines().empty());
  EXPECT_EQ(logger_->lines().back().substr(0, 4), "$A0,");
}

TEST_F(SprayerPartners, AnAbortedFileIsSentAgainUntilATransferCompletes) {
  start(plantsprayer::motor_valve_machine() + kLoggerMachine);
  ASSERT_FALSE(HasFatalFailure());
  logger_ = std::make_unique<Logger>(0);
  logger_->rx_script.refuse_rts = 1; // the logger refuses the transfers for now
  logger_->start();
  sim::run_for(4 * kSecond);
  EXPECT_TRUE(logger_->files().empty());
  const size_t refused = logger_->aborts_sent.size();
  EXPECT_GE(refused, 3u) << "retried every 500 ms";
  logger_->rx_script.refuse_rts = 0;
  sim::run_for(3 * kSecond);
  EXPECT_EQ(logger_->files().size(), 1u);
  EXPECT_EQ(Logger_SerialConfig_OK, 1);
}

// Only the logger's own report of the identifier confirms its configuration.
TEST_F(SprayerPartners, TheConfigurationIdentifierOfAnotherPartnerConfirmsNothing) {
  start(plantsprayer::motor_valve_machine() + kLoggerMachine);
  ASSERT_FALSE(HasFatalFailure());
  logger_ = std::make_unique<Logger>(0);
  logger_->rx_script.refuse_rts = 1; // the logger never gets the file
  logger_->start();
  unit_ = std::make_unique<test::IsobusPeer>(1, test::module_name(2), 0x91);
  unit_->claim();
  for (int i = 0; i < 5 && !ADRMG_IsPartnerConnected(WaterMgt_PartnerId); ++i) {
    unit_->send_frame(0xE700, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
    sim::run_for(1 * kSecond);
  }
  ASSERT_EQ(ADRMG_IsPartnerConnected(WaterMgt_PartnerId), 1);
  ASSERT_EQ(SerialConfig_Ready, 1);
  const uint32_t id = Internal_Logger_Serial_ConfigId;
  uint8_t sa = 0xFE; // the sprayer: the sender of the spraying state the unit receives
  for (const test::IsoMessage& m : unit_->of_pgn(0xEF00)) sa = m.source;
  ASSERT_NE(sa, 0xFE);
  unit_->send_frame(0xEF00, sa,
                    {0xEC, 0x00, 0x20, 6, uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)}, 7);
  sim::run_for(1 * kSecond);
  EXPECT_EQ(Logger_SerialConfig_OK, 0);
}

// ---- machine parameters and spraying state to the water-management unit

TEST_F(SprayerPartners, TheSprayingStateAndMachineParametersDecodeToTheMachinesValues) {
  start(plantsprayer::motor_valve_machine());
  ASSERT_FALSE(HasFatalFailure());
  unit_ = std::make_unique<test::IsobusPeer>(1, test::module_name(2), 0x91);
  unit_->claim();
  for (int i = 0; i < 5 && !ADRMG_IsPartnerConnected(WaterMgt_PartnerId); ++i) {
    unit_->send_frame(0xE700, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
    sim::run_for(1 * kSecond);
  }
  ASSERT_EQ(ADRMG_IsPartnerConnected(WaterMgt_PartnerId), 1);
  spray();
  unit_->messages.clear();
  for (int i = 0; i < 5; ++i) {
    unit_->send_frame(0xE700, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
    sim::run_for(1 * kSecond);
  }
  std::vector<std::vector<uint8_t>> states, params;
  for (const test::IsoMessage& m : unit_->of_pgn(0xEF00)) {
    if (m.data.size() != 8) continue;
    if (m.data[0] == 0xFB) states.push_back(m.data);
    if (m.data[0] == 0xFA) params.push_back(m.data);
  }
  ASSERT_GE(states.size(), 4u) << "every second";
  const std::vector<uint8_t>& s = states.back();
  EXPECT_EQ(s[1] & (MAIN_ON_OFF_FLAG | CONTROLLING_FLAG | INTRL_CTRL_FLAG | AUTO_FLAG),
            MAIN_ON_OFF_FLAG | CONTROLLING_FLAG | INTRL_CTRL_FLAG | AUTO_FLAG);
  EXPECT_EQ(s[2] | s[3] << 8, int(machine_.ApplicationRateSet));
  // Sent up to a second ago: the regulated face value moves by a little since.
  EXPECT_NEAR(s[6] | s[7] << 8, facevalue_l_ha_f, 1.0 + 0.01 * facevalue_l_ha_f);
  in_task([] { emit_MachineParameter_on_the_bus(); });
  sim::run_for(200 * kMilli);
  params.clear();
  for (const test::IsoMessage& m : unit_->of_pgn(0xEF00))
    if (m.data.size() == 8 && m.data[0] == 0xFA) params.push_back(m.data);
  ASSERT_FALSE(params.empty());
  EXPECT_EQ(params.back()[1] | params.back()[2] << 8, int(machine_.tank_contents_max_f));
  EXPECT_EQ(params.back()[3] | params.back()[4] << 8, int(machine_.add_bin_contents_max_f));
  EXPECT_EQ(params.back()[5], 0xFF);
  EXPECT_EQ(params.back()[7], 0);
}

// ---- direct-injection unit and the diagnostic frames

// A direct-injection unit of its maker (151) as the sprayer's first
// injection unit (ECU number 1: function instance 0), function 136.
test::IsoName injection_unit_name() {
  test::IsoName::Fields f;
  f.self_configurable = true;
  f.industry_group = 2;
  f.device_class = 0;
  f.function = 136;
  f.function_instance = 0;
  f.ecu_instance = 0;
  f.manufacturer = 151;
  f.identity = 0x1901;
  return test::IsoName::make(f);
}

uint32_t le(const std::vector<uint8_t>& d, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint32_t(d[at + i]) << (8 * i);
  return v;
}

TEST_F(SprayerPartners, TheInjectionUnitGetsFlowWidthAndSpeedOfTheField) {
  start(plantsprayer::motor_valve_machine() +
        "Injection_GeneralActivation = 1\nInjection_active_units = 1\nInjection_units_ECU_Number = 1, 0, 0, 0\n");
  ASSERT_FALSE(HasFatalFailure());
  unit_ = std::make_unique<test::IsobusPeer>(0, injection_unit_name(), 0x88);
  unit_->claim();
  // The unit keeps itself present by its working-set maintenance, every second.
  auto run = [&](int seconds) {
    for (int i = 0; i < seconds; ++i) {
      unit_->send_frame(0xE700, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
      sim::run_for(1 * kSecond);
    }
  };
  run(2);
  ASSERT_NE(Injection_PartnerId[0], 255) << "unit 1 declared";
  ASSERT_EQ(ADRMG_IsPartnerConnected(Injection_PartnerId[0]), 1);
  ASSERT_NE(Injection_Units_state_table[0].Connection_Status, 0) << "the unit is connected and active";
  spray();
  in_task([] { diag.Nozzles_combinations = uint8_t(diag.Nozzles_combinations | 0x20u); });
  run(5);
  unit_->messages.clear();
  run(2);
  std::vector<std::vector<uint8_t>> status, speed, regulation;
  for (const test::IsoMessage& m : unit_->messages) {
    if (m.data.size() != 8) continue;
    if (m.pgn == 0xEF00 && m.destination == 0x88 && m.data[0] == 0x19) status.push_back(m.data);
    if (m.pgn == 0xEF00 && m.destination == 0x88 && m.data[0] == 0x1A) speed.push_back(m.data);
    if (m.pgn == 0xFFD2) regulation.push_back(m.data);
  }
  EXPECT_NEAR(double(status.size()), 8.0, 1.0) << "every 250 ms";
  EXPECT_NEAR(double(speed.size()), 8.0, 1.0) << "every 250 ms";
  ASSERT_FALSE(status.empty());
  ASSERT_FALSE(speed.empty());
  const std::vector<uint8_t>& st = status.back();
  EXPECT_EQ(st[1], 0xFD) << "regulating";
  EXPECT_NEAR(double(le(st, 2, 3)), truth().boom_lpm * 1000.0, 0.05 * truth().boom_lpm * 1000.0 + 200.0) << "ml/min";
  EXPECT_NEAR(double(le(st, 5, 3)), machine_.working_width_f * 1000.0, 1.0) << "every section open: mm";
  const std::vector<uint8_t>& sp = speed.back();
  EXPECT_EQ(sp[1], 0xFF);
  EXPECT_NEAR(double(le(sp, 2, 2)), truth().speed_kmh / 3.6 * 1000.0, 0.02 * truth().speed_kmh / 3.6 * 1000.0)
      << "mm/s";
  EXPECT_EQ(le(sp, 4, 4), 0xFFFFFFFFu);
  // The regulation's diagnostic frame to all: speed, rates, width.
  ASSERT_NEAR(double(regulation.size()), 8.0, 1.0);
  const std::vector<uint8_t>& r = regulation.back();
  EXPECT_NEAR(double(le(r, 0, 2)), truth().speed_kmh * 100.0, 0.02 * truth().speed_kmh * 100.0);
  EXPECT_EQ(le(r, 2, 2), uint32_t(set_value_l_ha_f));
  EXPECT_NEAR(double(le(r, 4, 2)), double(facevalue_l_ha_f), 2.0);
  EXPECT_EQ(le(r, 6, 2), uint32_t(machine_.working_width_f * 10.0f + 0.001f));

  // An inactive unit gets nothing.
  in_task([] { diag.Injection_active_units = 0; });
  run(1);
  unit_->messages.clear();
  run(1);
  for (const test::IsoMessage& m : unit_->of_pgn(0xEF00))
    EXPECT_TRUE(m.data.empty() || (m.data[0] != 0x19 && m.data[0] != 0x1A));
}

// ---- CAN keypad

// Keypad 1 (address 0x21 on bus 1) with two keys: key 1 the main spraying
// key (mask 601, key 0x0C), key 2 without function.
std::string keypad_machine() {
  return plantsprayer::motor_valve_machine() +
         "CAN_Remote_Control = 33, 0, 2, 0\nCAN_Remote_Control_Function = 0x0C, 1, 0, 0, 0, 0, 0, 0\n";
}

TEST_F(SprayerPartners, AKeypadKeyActsAsItsSoftKeyAndItsLampFollowsTheBlock) {
  start(keypad_machine());
  ASSERT_FALSE(HasFatalFailure());
  // Key 1's lamp bound to a block of the hydraulics group that this
  // machine's application leaves to the test.
  constexpr uint8_t block = 35;
  const uint16_t object = WorkMaskBlock_List[block];
  ASSERT_NE(object, 0xFFFF);
  in_task([object] { diag.CAN_Remote_Control_Function[0].AssociatedIcon = object; });
  auto show = [this](bool on) {
    in_task([on] {
      (void)DISP_ComposeBlockMessage(HYDRAULICS_UpdateId, 1, 2, block, on ? UI_BLOCK_SHOW : UI_BLOCK_HIDE, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF);
    });
  };
  show(false);
  keypad_ = std::make_unique<test::CanKeypad>(1, 0x21);
  sim::run_for(2 * kSecond);
  EXPECT_GE(keypad_->heartbeat_requests(), 1u);
  EXPECT_EQ(KeyPad_devices[0].KeyPad_State, 1) << "connected on its announcement";
  EXPECT_EQ(KeyPad_devices[0].KeyPad_Active, 1) << "no safety time";
  EXPECT_EQ(keypad_->lamp(2), KEYPAD_LAMP_NO_FUNCTION);
  EXPECT_EQ(keypad_->lamp(1), KEYPAD_LAMP_OFF);

  show(true);
  sim::run_for(1 * kSecond);
  EXPECT_EQ(keypad_->lamp(1), KEYPAD_LAMP_ON) << "the block shown";
  show(false);
  sim::run_for(1 * kSecond);
  EXPECT_EQ(keypad_->lamp(1), KEYPAD_LAMP_OFF);

  ASSERT_EQ(spraying_session, SESSION_STOPPED);
  keypad_->press(1);
  sim::run_for(150 * kMilli);
  keypad_->release(1);
  sim::run_for(3 * kSecond);
  EXPECT_NE(spraying_session, SESSION_STOPPED) << "the main spraying key started spraying";
  EXPECT_GT(truth().boom_lpm, 1.0);
}

// Keypad 1 with 12 keys, keypad 2 with 3 (its keys from entry 12 on):
// each keypad's last key is the main spraying key, and so is the entry
// after keypad 2's last, which its key 4 would take if it counted. A key
// taken as a soft key turns its lamp on while pressed (it has no block).
TEST_F(SprayerPartners, EachKeypadsLastKeyIsTakenAndNoneBeyondItsCount) {
  std::string functions;
  for (unsigned e = 0; e < 24; ++e)
    functions += std::string(e ? ", " : "") + (e == 11 || e == 14 || e == 15 ? "0x0C, 1, 0, 0" : "0, 0, 0, 0");
  start(plantsprayer::motor_valve_machine() + "CAN_Remote_Control = 33, 0, 12, 0, 34, 0, 3, 0\n" +
        "CAN_Remote_Control_Function = " + functions + "\n");
  ASSERT_FALSE(HasFatalFailure());
  test::CanKeypad second(1, 0x22);
  keypad_ = std::make_unique<test::CanKeypad>(1, 0x21);
  sim::run_for(2 * kSecond);
  ASSERT_EQ(KeyPad_devices[0].KeyPad_State, 1);
  ASSERT_EQ(KeyPad_devices[1].KeyPad_State, 1);
  const struct {
    const char* what;
    test::CanKeypad& keypad;
    uint8_t key;
    bool taken;
  } cases[] = {
      {"keypad 2, key 4 of 3", second, 4, false},
      {"keypad 2, key 3 of 3", second, 3, true},
      {"keypad 1, key 12 of 12", *keypad_, 12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool stopped = spraying_session == SESSION_STOPPED;
    c.keypad.press(c.key);
    sim::run_for(150 * kMilli);
    EXPECT_EQ(int(c.keypad.lamp(c.key)), c.taken ? KEYPAD_LAMP_ON : 0xFF);
    c.keypad.release(c.key);
    sim::run_for(3 * kSecond);
    EXPECT_EQ(int(c.keypad.lamp(c.key)), c.taken ? KEYPAD_LAMP_OFF : 0xFF);
    EXPECT_EQ(spraying_session == SESSION_STOPPED, c.taken ? !stopped : stopped) << "the main spraying key";
  }
}

TEST_F(SprayerPartners, ASilentKeypadIsLostAndItsHeldKeyReleased) {
  start(keypad_machine());
  ASSERT_FALSE(HasFatalFailure());
  keypad_ = std::make_unique<test::CanKeypad>(1, 0x21);
  sim::run_for(2 * kSecond);
  ASSERT_EQ(KeyPad_devices[0].KeyPad_State, 1);
  keypad_->press(1);
  sim::run_for(1 * kSecond);
  EXPECT_EQ(KeyPad_State_s[0][0].KeyPad_Key_State_old, 1) << "held";
  keypad_->set_silent(true);
  sim::run_for(3 * kSecond);
  EXPECT_EQ(KeyPad_devices[0].KeyPad_State, 255) << "lost after 2 s";
  EXPECT_EQ(KeyPad_devices[0].KeyPad_Active, 0);
  EXPECT_EQ(KeyPad_State_s[0][0].KeyPad_Key_State, 255);
  EXPECT_EQ(KeyPad_State_s[0][0].KeyPad_Key_State_old, 255) << "the held key was released";
  const uint32_t requests = keypad_->heartbeat_requests();
  sim::run_for(2 * kSecond);
  EXPECT_GT(keypad_->heartbeat_requests(), requests) << "the lost keypad is asked for its heartbeat again";
}

// Keypad 1 with a safety time of one step (30 s): two keys held together
// for 2.2 s and let go activate it, and while it is active it holds the
// critical functions: the terminal's main spraying key is refused, starts
// nothing, and the external control alarm tells why. Once the safety time
// has run out the terminal's key acts again.
TEST_F(SprayerPartners, AnActiveKeypadWithASafetyTimeRefusesTheTerminalsKeys) {
  start(plantsprayer::motor_valve_machine() +
        "CAN_Remote_Control = 33, 1, 2, 0\nCAN_Remote_Control_Function = 0x0C, 1, 0, 0, 0x0C, 1, 0, 0\n");
  ASSERT_FALSE(HasFatalFailure());
  // The work mask's keys turned to the sections' keys, with the main key.
  const auto main_key = [this] {
    for (int i = 0; i < 8 && routes::detail::key_with_code(*vt_, 0x0C) == vtpeer::kNull; ++i) {
      if (!vt_->press_key(vt_->model().soft_keys().back(), 150 * kMilli)) break;
      sim::run_for(1 * kSecond);
    }
    return routes::detail::key_with_code(*vt_, 0x0C);
  };
  ASSERT_NE(main_key(), vtpeer::kNull) << vt_->describe();
  keypad_ = std::make_unique<test::CanKeypad>(1, 0x21);
  sim::run_for(2 * kSecond);
  ASSERT_EQ(KeyPad_devices[0].KeyPad_State, 1);
  ASSERT_EQ(KeyPad_devices[0].KeyPad_Active, 0) << "a safety time: not active before its activation";
  keypad_->press(1);
  keypad_->press(2);
  sim::run_for(3 * kSecond);
  keypad_->release(1);
  keypad_->release(2);
  sim::run_for(1 * kSecond);
  ASSERT_EQ(KeyPad_devices[0].KeyPad_Active, 1) << "activated";
  ASSERT_TRUE(vt_->press_key(main_key(), 150 * kMilli));
  sim::run_for(3 * kSecond);
  EXPECT_EQ(spraying_session, SESSION_STOPPED) << "the terminal's key refused";
  EXPECT_LT(truth().boom_lpm, 0.1);
  EXPECT_NE(ALARM_GetAlarmRequestState(UI_ALARM_EXTERNAL_CONTROL), 0);
  EXPECT_TRUE(routes::detail::alarm_shown(*vt_)) << vt_->describe();

  sim::run_for(30 * kSecond);
  ASSERT_EQ(KeyPad_devices[0].KeyPad_Active, 0) << "its safety time ran out";
  ASSERT_TRUE(vt_->press_key(vt_->model().soft_keys().front(), 150 * kMilli)) << "acknowledged";
  sim::run_for(1 * kSecond);
  const uint16_t key = main_key();
  ASSERT_NE(key, vtpeer::kNull) << vt_->describe();
  ASSERT_TRUE(vt_->press_key(key, 150 * kMilli));
  sim::run_for(3 * kSecond);
  EXPECT_NE(spraying_session, SESSION_STOPPED) << "the terminal's key acts again";
}

// ---- stack joystick

TEST_F(SprayerPartners, AJoystickButtonActsAsTheSoftKeyOfThePToolsLayoutOnlyOnceALayoutCame) {
  start(plantsprayer::motor_valve_machine());
  ASSERT_FALSE(HasFatalFailure());
  test::StackJoystick joystick(0);
  joystick.start();
  sim::run_for(1 * kSecond);
  // Byte 1 button 0 before any layout: dropped.
  joystick.press(1, 0);
  sim::run_for(200 * kMilli);
  joystick.release(1, 0);
  sim::run_for(2 * kSecond);
  EXPECT_EQ(spraying_session, SESSION_STOPPED);

  // The PTool (the maker's configuration tool: function 34, device class
  // 1, not self-configurable) claims, keeps itself present by its
  // working-set maintenance and sends layout 5: its first button, the main
  // spraying key of mask 601, at position 1, switch 1, selector 2 (middle),
  // which is the joystick's byte 1, button 0.
  test::IsoName::Fields f;
  f.self_configurable = false;
  f.industry_group = 2;
  f.device_class = 1;
  f.function = 34;
  f.manufacturer = 0x0171; // the maker's code
  f.identity = 0x3401;
  unit_ = std::make_unique<test::IsobusPeer>(0, test::IsoName::make(f), 0x95);
  unit_->claim();
  for (int i = 0; i < 4; ++i) {
    unit_->send_frame(0xE700, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
    sim::run_for(500 * kMilli);
  }
  ASSERT_EQ(ADRMG_IsPartnerConnected(PTool_PartnerId), 1) << "the PTool is detected";
  unit_->send_frame(0xEF00, ISO_Application.SA_Value, {0xE2, 5, 0x16, 0, 0, 0, 0, 0}, 7);
  sim::run_for(500 * kMilli);
  EXPECT_EQ(PTool_State, 2);
  joystick.press(1, 0);
  sim::run_for(200 * kMilli);
  joystick.release(1, 0);
  sim::run_for(3 * kSecond);
  EXPECT_NE(spraying_session, SESSION_STOPPED) << "the button started spraying";
  EXPECT_GT(truth().boom_lpm, 1.0);
}

// ---- the maker's joystick (auxiliary inputs of type 1)

// The maker's multi-function joystick (self-configurable, device class 13,
// function 128, the maker's code) on the ISOBUS, present by its working-set
// maintenance, sends Auxiliary Input Type 1 Status frames: a digital input
// (value 0xFFFF) below 24 is a joystick key: input 9 is the button the
// standard layout gives the main spraying key (601's sixth), whose press
// and release start and then stop spraying on the plant. An analog value, an
// input number of 24 or more, and the same frame from the switch box
// (another partner, not self-configurable) change nothing.
TEST_F(SprayerPartners, TheMakersJoystickButtonsActAsTheirKeysAndNothingElseDoes) {
  start(plantsprayer::motor_valve_machine());
  ASSERT_FALSE(HasFatalFailure());
  const auto unit = [](bool self_configurable, uint32_t identity, uint8_t address) {
    test::IsoName::Fields f;
    f.self_configurable = self_configurable;
    f.industry_group = 2;
    f.device_class = 13;
    f.function = 128;
    f.manufacturer = 0x0171; // the maker's code
    f.identity = identity;
    auto p = std::make_unique<test::IsobusPeer>(0, test::IsoName::make(f), address);
    p->claim();
    return p;
  };
  unit_ = unit(true, 0x2B2, 0x9A);                                  // the joystick
  std::unique_ptr<test::IsobusPeer> box = unit(false, 0x2B1, 0x2E); // the switch box
  // Both keep themselves present by their working-set maintenance.
  const auto idle = [&](sim::Nanos span) {
    for (sim::Nanos t = 0; t < span; t += 500 * kMilli) {
      for (test::IsobusPeer* p : {unit_.get(), box.get()})
        p->send_frame(0xE700, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
      sim::run_for(500 * kMilli);
    }
  };
  idle(2000 * kMilli);
  ASSERT_EQ(ADRMG_IsPartnerConnected(Joystick_PartnerId), 1) << "the joystick is detected";
  // Input `input` of `p` pressed and released (value `value`).
  const auto press = [&](test::IsobusPeer& p, uint8_t input, uint16_t value) {
    for (uint8_t state : {1, 0}) {
      p.send_frame(0xE600, 0xFF, {0x21, input, uint8_t(value), uint8_t(value >> 8), 1, 0, state, 0xFF}, 3);
      sim::run_for(200 * kMilli);
    }
    idle(1500 * kMilli);
  };
  struct Case {
    const char* what;
    bool from_joystick;
    uint8_t input;
    uint16_t value;
    bool toggles;
  };
  const Case kCases[] = {
      {"an analog value", true, 9, 0x1234, false},
      {"input 24", true, 24, 0xFFFF, false},
      {"the switch box's frame", false, 9, 0xFFFF, false},
      {"the joystick's button: spraying starts", true, 9, 0xFFFF, true},
      {"and stops", true, 9, 0xFFFF, true},
  };
  bool spraying = false;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    press(c.from_joystick ? *unit_ : *box, c.input, c.value);
    spraying = spraying != c.toggles;
    EXPECT_EQ(spraying_session != SESSION_STOPPED, spraying);
    if (spraying) {
      EXPECT_GT(truth().boom_lpm, 1.0) << "the plant sprays";
    } else {
      EXPECT_LT(truth().boom_lpm, 0.5);
    }
  }
}

} // namespace
