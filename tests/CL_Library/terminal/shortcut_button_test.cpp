// The shortcut-button client on a booted bridge, against shortcut-button
// servers that speak ISO 11783-7 (All implements stop operations switch
// state) on the ISOBUS: the global state the application hears (the
// recording hooks' trace) from stops, releases, errors, missed transitions,
// servers that fall silent and come back, up to five servers; the NAME of
// a server that is not a partner asked from it.
#include "bridge_fixture.h"
#include "CL_Partners.h"

#include <utility>
#include <vector>

#include "CL_Isb.h"
#include "UI_Hooks_standin.h"
#include "peers/shortcut_button.h"

using namespace bridge_test;

namespace {

constexpr int kButtonBus = CL_BUS_ISOBUS;
using Event = std::pair<uint8_t, int>; // origin bits, global state
using Button = test::ShortcutButton;

class ShortcutButtonClient : public BridgeBoard {
protected:
  void start() {
    BootOptions o;
    o.inputs = [] { VT_DISPLAY = 1, MASTER_ECU = 1; }; // the master that drives the terminal
    boot_active(0x80, o);
  }
  std::unique_ptr<Button> server(uint8_t address, uint32_t identity, Button::State first = Button::Permit) {
    auto b = std::make_unique<Button>(kButtonBus, test::ShortcutButtonSetup{address, identity});
    b->start(first);
    run_ms(400); // claimed and its first message sent
    return b;
  }
  // Every change the application was told of since the last call.
  std::vector<Event> events() {
    std::vector<Event> r;
    EXPECT_LE(UI_IsbEventCount, UI_ISB_TRACE_SIZE);
    for (; seen_ < UI_IsbEventCount && seen_ < UI_ISB_TRACE_SIZE; ++seen_)
      r.emplace_back(uint8_t(UI_IsbTrace[seen_] >> 8), int(UI_IsbTrace[seen_] & 0xFFu));
    return r;
  }
  uint16_t seen_ = 0;
};

// A button pressed before any other event stops the implement: its very
// first message (a stop) defines the global state.
TEST_F(ShortcutButtonClient, AStopAsTheFirstMessageStopsTheImplement) {
  start();
  auto a = server(0x2A, 1, Button::Stop);
  EXPECT_EQ(events(), (std::vector<Event>{{0x01, ISB_STOP_IMPLEMENT_OPERATIONS}}));
  EXPECT_EQ(ISB_GetNumberOfServer(), 1u);
  EXPECT_EQ(ISB_arServer[0].counter, 1u) << "the press counted by the server";
  a->release();
  run_ms(50);
  EXPECT_EQ(events(), (std::vector<Event>{{0x01, ISB_PERMIT_IMPLEMENT_OPERATIONS}}));
}

// A permit alone defines nothing; a press stops, a release permits again; a
// press from 255 to 0 is a new press, a counter that jumps is a missed
// transition that keeps the implement stopped until the server was lost
// and found again.
TEST_F(ShortcutButtonClient, PressesReleasesAndMissedTransitions) {
  start();
  auto a = server(0x2A, 1);
  run_ms(2000);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(ISB_GlobalState, ISB_UNDEFINED_STATE);
  a->press();
  run_ms(50);
  a->release();
  run_ms(50);
  EXPECT_EQ(events(),
            (std::vector<Event>{{0x01, ISB_STOP_IMPLEMENT_OPERATIONS}, {0x01, ISB_PERMIT_IMPLEMENT_OPERATIONS}}));

  a->send_state_frame(255, Button::Permit); // a missed press: the counter moved in permit
  run_ms(50);
  EXPECT_EQ(events(), (std::vector<Event>{{0x01, ISB_MISSING_MESSAGE}}));
  a->set_silent(true);
  run_ms(3100);
  EXPECT_EQ(events(), (std::vector<Event>{{0x01, ISB_LOSS_SERVER}}));
  a->set_silent(false);
  a->send_state_frame(255, Button::Permit); // found again: its counter taken over
  run_ms(50);
  EXPECT_EQ(events(), (std::vector<Event>{{0x01, ISB_PERMIT_IMPLEMENT_OPERATIONS}}));

  a->send_state_frame(0, Button::Stop); // 255 -> 0 in stop: a new press
  run_ms(50);
  EXPECT_EQ(events(), (std::vector<Event>{{0x01, ISB_STOP_IMPLEMENT_OPERATIONS}}));
  EXPECT_EQ(ISB_arServer[0].state, ISB_CODE_STOP);
  a->send_state_frame(2, Button::Stop); // 0 -> 2: one press missed
  run_ms(50);
  EXPECT_EQ(events(), (std::vector<Event>{{0x01, ISB_MISSING_MESSAGE}}));
  a->send_state_frame(2, Button::Permit);
  run_ms(1500);
  EXPECT_TRUE(events().empty()) << "the missed transition holds the stop";
  EXPECT_EQ(ISB_GlobalState, ISB_MISSING_MESSAGE);
}

// Two servers: a second stop while stopped changes nothing; the implement
// is permitted again only when both permit; a server that reports "not
// available" does not hold it; an error or a stop of one is taken in any
// state but stop (here while the other one is lost); a sixth server is not
// followed.
TEST_F(ShortcutButtonClient, SeveralServers) {
  start();
  auto a = server(0x2A, 1), b = server(0x2B, 2);
  a->press();
  run_ms(50);
  b->press();
  run_ms(50);
  a->release();
  run_ms(50);
  EXPECT_EQ(events(), (std::vector<Event>{{0x01, ISB_STOP_IMPLEMENT_OPERATIONS}}));
  b->set_state(Button::NotAvailable);
  run_ms(50);
  EXPECT_EQ(events(), (std::vector<Event>{{0x01, ISB_PERMIT_IMPLEMENT_OPERATIONS}}));
  b->set_state(Button::Error);
  run_ms(50);
  EXPECT_EQ(events(), (std::vector<Event>{{0x02, ISB_SERVER_ERROR}}));
  b->release();
  a->set_silent(true);
  run_ms(3100);
  EXPECT_EQ(events(), (std::vector<Event>{{0x03, ISB_PERMIT_IMPLEMENT_OPERATIONS}, {0x01, ISB_LOSS_SERVER}}));
  b->press();
  run_ms(50);
  EXPECT_EQ(events(), (std::vector<Event>{{0x02, ISB_STOP_IMPLEMENT_OPERATIONS}})) << "a stop while one is lost";
  run_ms(100);
  EXPECT_EQ(events(), (std::vector<Event>{{0x01, ISB_LOSS_SERVER}})) << "the lost one is told again";

  std::vector<std::unique_ptr<Button>> more;
  for (uint8_t i = 0; i < 4; ++i) more.push_back(server(uint8_t(0x30 + i), 10u + i));
  EXPECT_EQ(ISB_GetNumberOfServer(), 5u);
  more.back()->press();
  run_ms(50);
  EXPECT_EQ(ISB_GetNumberOfServer(), 5u) << "a sixth server is not followed";
  for (uint8_t i = 0; i < ISB_MAX_SERVER; ++i) EXPECT_NE(ISB_arServer[i].address, 0x33);
}

// A server that is not a partner is asked for its claim; its NAME then
// reaches its record, and a move to another address follows the NAME.
TEST_F(ShortcutButtonClient, TheNameOfAnUnknownServerIsAskedFromIt) {
  start();
  auto a = server(0x2A, 7);
  bool asked = false;
  for (const auto& f : peer(0).received)
    asked = asked || (f.frame.ext && ((f.frame.id >> 16) & 0xFFu) == 0xEAu && ((f.frame.id >> 8) & 0xFFu) == 0x2Au &&
                      f.frame.data[0] == 0x00 && f.frame.data[1] == 0xEE && f.frame.data[2] == 0x00);
  EXPECT_TRUE(asked) << "a request for its address claim";
  const uint64_t name = a->name().value();
  in_task([name] { ISB_StoreServerNameAndAddress(uint32_t(name), uint32_t(name >> 32), 0x2A); });
  EXPECT_EQ(ISB_arServer[0].name._Identifier, name);
  in_task([name] { ISB_StoreServerNameAndAddress(uint32_t(name), uint32_t(name >> 32), 0x2C); });
  EXPECT_EQ(ISB_arServer[0].address, 0x2C);
}

} // namespace
