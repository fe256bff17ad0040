// The valve message of a water-management unit in the booted sprayer: the
// unit and an I/O-extension module are peers on the implement bus, the
// unit's 0xEE frames reach the spraying task's proprietary dispatcher as
// the operator interface routes them (a WS_MESSAGE block carrying the
// sender's partner index and the frame's data bytes), and the valve state
// the sprayer echoes is read off the bus. Each customer layout is checked
// by one of its fields; an undeclared sender cannot start spraying; data
// items go out with their id, format and value bytes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Display.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "ECU_Definition.h"
#include "SPR_Functions.h"
#include "SPR_Messages.h"
#include "APP_Startup.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Inputs.h"
#include "SPR_Task.h"
#include "UI_Display.h"
#include "Units.h"
#include "SPR_Rotation.h"
#include "SPR_Session.h"
#include "SPR_TankMessages.h"
#include "UI_Diag.h"
#include "booted_sprayer.h"
#include "support/sprayer_machine.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "peers/isobus_peer.h"
#include "../scenarios/working_set_names.h"
#include "support/spraying_task_job.h"
#include "UI_ProcessCyclic.h"

extern uint8_t PortExt_PartnerId;

namespace {

using sim::kMilli;

// A valve message's seven bytes with every field released and commands on.
std::vector<uint8_t> released_commands() { return {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; }

class ValveMessage : public booted::BootedSprayer {
protected:
  void TearDown() override {
    unit_.reset();
    module_.reset();
    BootedSprayer::TearDown();
  }
  // The sprayer of customer `customer` with the unit (module 2) and the
  // port extension (module 1) on its implement bus, up once both are
  // connected.
  void boot(uint16_t customer) {
    seed([customer](_diag& d) { d.FixedCfg.customer_id_machine = customer; });
    ASSERT_FALSE(HasFatalFailure());
    start_image();
    next_alive_ = 0;
    unit_ = std::make_unique<test::IsobusPeer>(1, test::module_name(2), 0x91);
    module_ = std::make_unique<test::IsobusPeer>(1, test::module_name(1), 0x90);
    unit_->claim();
    module_->claim();
    power_on();
    ASSERT_EQ(ADRMG_IsPartnerConnected(WaterMgt_PartnerId), 1) << "the unit is module 2";
    ASSERT_EQ(ADRMG_IsPartnerConnected(PortExt_PartnerId), 1);
    in_task([&] { washing_partner_connected = 1; });
  }
  sim::Stop run_to(sim::Nanos t) override {
    run(t - sim::now());
    return sim::Stop::TimeReached;
  }
  bool started() override {
    return BootedSprayer::started() && ADRMG_IsPartnerConnected(WaterMgt_PartnerId) &&
           ADRMG_IsPartnerConnected(PortExt_PartnerId);
  }
  // A peer that is still unknown after some seconds claims again, as a
  // module that saw no answer would.
  void waiting(int step) override {
    if (step % 50 != 0) return;
    if (!ADRMG_IsPartnerDetected(WaterMgt_PartnerId)) unit_->claim(0x91);
    if (!ADRMG_IsPartnerDetected(PortExt_PartnerId)) module_->claim(0x90);
  }
  // Runs the bus for `d`, the peers sending their maintenance each second.
  void run(sim::Nanos d) {
    const sim::Nanos end = sim::now() + d;
    while (sim::now() < end) {
      if (sim::now() >= next_alive_) {
        for (test::IsobusPeer* p : {unit_.get(), module_.get()})
          p->send_frame(0xE700, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
        next_alive_ = sim::now() + 1000 * kMilli;
      }
      sim::run_until(std::min(end, next_alive_));
    }
  }
  // The unit's (or another partner's) 0xEE frame, as the dispatcher gets it.
  void deliver(uint8_t partner, const std::vector<uint8_t>& valves) {
    in_task([&] {
      uint8_t* b = nullptr;
      ASSERT_EQ(k_mem_fb_get_s(&MSG_POOL, &b), 0u);
      _app_message& m = *reinterpret_cast<_app_message*>(b);
      memset(&m, 0, CL_MSG_SIZE);
      m.app_opcode = WS_MESSAGE;
      m.msg_type = APPLICATION_MESSAGE;
      m.msg.WS_message.Partner_Idx = partner;
      m.msg.WS_message.WS_command = WS_CMD_VALVE_STATE;
      memcpy(m.msg.WS_message.WS_data, valves.data(), VALVE_MESSAGE_BYTES);
      ASSERT_EQ(K_I_Mesg_Send_Common(SPR_MAILBOX, 0, b, 0), K_OK);
    });
    run(60 * kMilli);
  }
  // The valve-state frames the unit received after `since`.
  std::vector<std::vector<uint8_t>> echoes(sim::Nanos since) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : unit_->of_pgn(0xEF00))
      if (m.at > since && m.destination == unit_->address() && m.data.size() == 8 && m.data[0] == WS_CMD_VALVE_STATE)
        out.push_back(m.data);
    return out;
  }
  std::unique_ptr<test::IsobusPeer> unit_, module_;
  sim::Nanos next_alive_ = 0;
};

// One field of each customer layout: its place in the seven bytes, the
// effect of the command and the field the echoed valve state shows.
TEST_F(ValveMessage, EachCustomerLayoutTakesItsCommandsFromItsOwnBitPositions) {
  struct Case {
    const char* what;
    uint16_t customer;
    uint8_t byte, shift, width, value;
    std::function<bool()> effect;
    int echo; // the echoed field's value, -1: not checked
  } cases[] = {
      {"KR Pump 01", CUSTOMER_KR, 2, 6, 2, 1, [] { return SPR_OutputOn(SPRAYING_PUMP); }, -1},
      {"TV SC_Active 00", CUSTOMER_TV, 1, 4, 2, 0, [] { return QmR2_disables_SectionControl == 1; }, 0},
      {"KS Regul_Valve 2", CUSTOMER_KS, 0, 0, 4, 2,
       [] { return QmR2_controlled_RegValve == 1 && QmR2_RegValve_State == 2; }, 2},
      {"SV Regul_Valve 5 (no command)", CUSTOMER_SV, 4, 0, 4, 5,
       [] { return QmR2_controlled_RegValve == 1 && QmR2_RegValve_State == 255; }, 1},
      {"HV Reg_Manu_Auto 00", CUSTOMER_HV, 3, 4, 2, 0,
       [] { return QmR2_controlled_AutoManu == 1 && AutoManu_State == 0; }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boot(c.customer);
    if (HasFatalFailure()) return;
    std::vector<uint8_t> v = released_commands();
    const uint8_t mask = uint8_t(((1u << c.width) - 1u) << c.shift);
    v[c.byte] = uint8_t((v[c.byte] & ~mask) | (c.value << c.shift));
    const sim::Nanos t = sim::now();
    deliver(WaterMgt_PartnerId, v);
    EXPECT_TRUE(c.effect());
    const auto sent = echoes(t);
    ASSERT_FALSE(sent.empty()) << "a changed field sends the valve state back";
    if (c.echo >= 0) {
      // the last echo: one sent on its own just before the change may come first
      EXPECT_EQ((sent.back()[1 + c.byte] & mask) >> c.shift, c.echo);
    }
    TearDown();
  }
}

// The spraying field of layout TV: from the declared unit it starts and
// stops spraying, a released field (10, then 11) leaves the session alone;
// the same frame from the I/O-extension module is dropped.
TEST_F(ValveMessage, OnlyTheDeclaredUnitStartsOrStopsSpraying) {
  boot(CUSTOMER_TV);
  auto spraying = [](uint8_t field) {
    std::vector<uint8_t> v = released_commands();
    v[3] = uint8_t((v[3] & 0x3Fu) | field << 6);
    return v;
  };
  deliver(PortExt_PartnerId, spraying(1));
  EXPECT_EQ(spraying_session, SESSION_STOPPED) << "an undeclared sender is dropped";
  in_task([&] { EXPECT_EQ(ValveMessagesReceived[3] >> 6, 3u) << "the dropped frame is not stored"; });

  deliver(WaterMgt_PartnerId, spraying(1));
  EXPECT_NE(spraying_session, SESSION_STOPPED) << "01 starts spraying";
  deliver(WaterMgt_PartnerId, spraying(2));
  deliver(WaterMgt_PartnerId, spraying(3));
  EXPECT_NE(spraying_session, SESSION_STOPPED) << "a released field leaves spraying on";
  deliver(WaterMgt_PartnerId, spraying(0));
  EXPECT_EQ(spraying_session, SESSION_STOPPED) << "00 stops spraying";

  // A message without the command bit commands nothing.
  std::vector<uint8_t> states = spraying(1);
  states[0] &= uint8_t(~VALVE_BYTE0_COMMANDS);
  deliver(WaterMgt_PartnerId, states);
  EXPECT_EQ(spraying_session, SESSION_STOPPED);
}

// Data items: the stirring threshold truncated to whole litres in two
// bytes, a command with its one-byte value, and ids that send nothing.
TEST_F(ValveMessage, DataItemsCarryIdFormatAndValue) {
  boot(CUSTOMER_KR);
  // The unit has returned the start counter: the second's repeat of the
  // counter (command 15) stays off the bus, whenever the start ended.
  in_task([&] { washing_partner_init_returned_counter = washing_partner_init_counter; });
  run(20 * kMilli);
  const sim::Nanos t = sim::now();
  in_task([&] {
    diag.minimum_bin_contents_for_stiring_f = 300.4f;
    emit_Qmr2_DataMessage_on_the_bus(QMR2_DATA_STIRING_THRESHOLD, 0, 0);
    emit_Qmr2_DataMessage_on_the_bus(QMR2_CMD_15, 1, 0x107);
    emit_Qmr2_DataMessage_on_the_bus(16, 1, 1);  // not a command id
    emit_Qmr2_DataMessage_on_the_bus(999, 0, 1); // not a data id
  });
  run(50 * kMilli);
  std::vector<std::vector<uint8_t>> items;
  for (const auto& m : unit_->of_pgn(0xEF00))
    if (m.at > t && m.data.size() == 8 && m.data[0] == WS_CMD_DATA_ITEM && m.data[1] != 20) // 20: the cyclic set value
      items.push_back(m.data);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (std::vector<uint8_t>{0xEC, 13, 0x00, 4, 0x2C, 0x01, 0, 0})) << "300 l";
  EXPECT_EQ(items[1], (std::vector<uint8_t>{0xEC, 15, 0x80, 2, 0x07, 0, 0, 0})) << "command 15, one byte";
}

} // namespace

namespace {

// The pump speed item: the rpm the pump-speed sensor measures, rounded, in
// two bytes (the options machine has the sensor); 0xFFFF on a machine
// without it.
class PumpSpeedItem : public ValveMessage {
protected:
  std::vector<uint8_t> item_sent() {
    boot(CUSTOMER_KR);
    if (HasFatalFailure()) return {};
    in_task([&] { washing_partner_init_returned_counter = washing_partner_init_counter; });
    run(20 * kMilli);
    // (the item the task sends is the last: the partner's first or cyclic
    // items, asked before it, may go out on the bus after the moment it ran)
    sim::Nanos t = 0;
    in_task([&] {
      t = sim::now();
      umdrehungen_pro_minute_pumpe_f = 540.6f; // as the rotation task measured it
      emit_Qmr2_DataMessage_on_the_bus(QMR2_DATA_PUMP_SPEED, 0, 0);
    });
    run(50 * kMilli);
    std::vector<std::vector<uint8_t>> items;
    for (const auto& m : unit_->of_pgn(0xEF00))
      if (m.at >= t && m.data.size() == 8 && m.data[0] == WS_CMD_DATA_ITEM && m.data[1] == QMR2_DATA_PUMP_SPEED)
        items.push_back(m.data);
    EXPECT_GE(items.size(), 1u);
    return items.empty() ? std::vector<uint8_t>{} : items.back();
  }
};

TEST_F(PumpSpeedItem, WithTheSensorItCarriesTheMeasuredSpeed) {
  text_ = test::options_alone_text();
  EXPECT_EQ(item_sent(), (std::vector<uint8_t>{0xEC, 2, 0x00, 4, 0x1D, 0x02, 0, 0})) << "541 rpm";
}

TEST_F(PumpSpeedItem, WithoutTheSensorItSaysNotAvailable) {
  EXPECT_EQ(item_sent(), (std::vector<uint8_t>{0xEC, 2, 0x00, 4, 0xFF, 0xFF, 0, 0}));
}

} // namespace
