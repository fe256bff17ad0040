// Terminal command services on the stack road: the stack's terminal client
// connected to the simulated virtual terminal holding the rig's pool; each
// service changes its object on the terminal, which answers without error.
// The communication-state guard: throttled at the active-pause load and
// while the terminal stays busy, off at 95 %, on again below 75 %, normal
// below the return-to-normal load, each change told to the application.
// The scaled services, the refusals and the version commands.
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "CL_Fault.h"
#include "CL_Partners.h"
#include "CL_ObjectPool.h"
#include "CL_VtServices.h"
#include "CL_AddressManager.h"
#include "CL_WorkingSet.h"
#include "Faults_Def.h"
#include "ISOLIB_STM32/stack_fixture.h"
#include "UI_Hooks_standin.h"
#include "peers/vt_terminal.h"
#include "support/pool_parts.h"
#include "time_base.h"
#include "vt_client.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test::read_part;

// Brings up the stack, a simulated terminal and its pool before each test, so a test starts
// connected and in the normal communication state. A service runs in task context through call,
// pump lets frames and answers travel, and then the test reads the terminal's model or the
// recorded answers.
class VtServices : public stacktest::StackBoard {
protected:
  VtServices() {
    ECU_VTCompliance = 4;
    ISOLIB_EcuVT = nullptr;
    // The scaled services apply their scale on the master and send the values as given elsewhere.
    MASTER_ECU = 1;
    UI_HookTraceClear();
    in_task([&] {
      ASSERT_EQ(ecu_create_vt_client_manager(ecu_), 1);
      ecu_startAddressClaim(ecu_);
    });
    vt_ = std::make_unique<test::VirtualTerminal>(0);
    vt_->start();
    pump(600);
    // Polls in steps of 100 ms, at most 60 times, and stops as soon as the client is connected.
    // client() can still be null here, so it is tested before it is read.
    for (int i = 0; i < 60 && !(client() && client()->connected); ++i) pump(100);
    EXPECT_TRUE(client() && client()->connected);
    vtpeer::VtModel& m = vt_->model();
    // The pool is put straight into the terminal's model and doesn't travel over the bus. The
    // end-of-pool message after it must answer with error byte 0, or the object ids used by the
    // tests would not exist.
    m.on_ecu_to_vt(read_part("NB72QKT"));
    EXPECT_EQ(m.on_ecu_to_vt({0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})[1], 0);
    // Set once the client is connected and the pool is in place; from here on the guarded services
    // take the stack's road.
    ISOLIB_EcuVT = client();
    _DisplayStruct_t& d = ISO_Application.VT;
    // State 3 lets the value services send; RefusalsSendNothing lowers it to 1 to see them refuse.
    d.State = 3;
    d.CommState = VT_COMM_NORMAL;
    d.BusyCodes = 0;
    d.Properties.UseEmergencyOP = 0;
    // A pause of 25 ms, back to normal below 25 % and throttling from 40 %. They are globals that
    // a test may change, so they are set again for each one.
    VT_TimePaused = 25, VT_ReturnToNormal = 25, VT_ActivePause = 40;
    VT_BusyState = 0;
  }
  ~VtServices() override {
    // Blocks taken by load belong to the fixture and go back while the board still exists. The
    // client pointer is cleared before the terminal is destroyed.
    release_blocks();
    ISOLIB_EcuVT = nullptr;
    ECU_VTCompliance = 255;
    vt_.reset();
  }

  VT_client* client() {
    VT_client* c = nullptr;
    // Looked up on every call, since there is no client until the stack has seen the terminal.
    in_task(
        [&] { c = vt_client_list_get_client(ecu_->vt_client_manager, isobus_ecu_bus_get_b(bus_, vt_->address())); });
    return c;
  }
  uint8_t call(const std::function<uint8_t()>& service) {
    uint8_t r = 0;
    in_task([&] { r = service(); });
    return r;
  }
  // The terminal's answers to commands of this function code (VT to ECU, to us).
  std::vector<Bytes> answers(uint8_t code) {
    // Collects from the start of the test, so a count of one holds only while no other call used
    // the same function code.
    std::vector<Bytes> out;
    for (const auto& f : peer_->received)
      if (stacktest::pgn_of(f.frame.id) == ISOBUS_PGN_VT_TO_ECU && (f.frame.id & 0xFFu) == vt_->address() &&
          f.frame.data[0] == code)
        out.emplace_back(f.frame.data, f.frame.data + 8);
    return out;
  }
  size_t commands(uint8_t code) const {
    // The comparison adds 1 for a match and 0 otherwise.
    size_t n = 0;
    for (uint8_t c : vt_->model().commands()) n += c == code;
    return n;
  }
  // Holds blocks of the guarded 24-byte pool until `percent` of its 600 are in use.
  void load(unsigned percent) {
    // Percent is cut to a whole number: load(39) stops at 234 blocks and load(40) at 240. The
    // second loop gives blocks back while one fewer would still reach the percentage, so a lower
    // load can follow a higher one: from 456 blocks at 76 %, load(74) goes down to 444. It can
    // free no more than the blocks it holds itself.
    in_task([&] {
      while (unsigned(cmx_memory_s.buf[0].counter) * 100u / 600u < percent) held_.push_back(malloc_s(16));
      while (!held_.empty() && unsigned(cmx_memory_s.buf[0].counter - 1) * 100u / 600u >= percent) {
        free_s(held_.back());
        held_.pop_back();
      }
    });
  }
  void release_blocks() {
    in_task([&] {
      for (void* p : held_) free_s(p);
    });
    held_.clear();
  }
  std::vector<uint8_t> comm_events() const {
    std::vector<uint8_t> out;
    // The count may run past the size of the trace, so both limits are needed to stay inside the
    // array.
    for (uint16_t i = 0; i < UI_HookTraceCount && i < UI_HOOK_TRACE_SIZE; ++i)
      if (UI_HookTrace[i].hook == UI_HOOK_COMM_STATE) out.push_back(uint8_t(UI_HookTrace[i].arg));
    return out;
  }

  std::unique_ptr<test::VirtualTerminal> vt_;
  std::vector<void*> held_;
};

TEST_F(VtServices, EachServiceChangesItsObjectOnTheTerminal) {
  struct Case {
    const char* what;
    uint8_t code;
    size_t error_at; // the error byte of the terminal's answer
    std::function<uint8_t()> service;
  };
  // Every function code occurs once in this table, which the check for exactly one answer relies
  // on; a second case with the same code would find two. The offset 127 means no movement, so 127
  // + 5 and 127 - 3 are +5 and -3.
  const std::vector<Case> cases = {
      {"active mask", 0xAD, 3, [] { return VT_ChangeActiveMask(0xFFFF, 14001); }},
      {"soft key mask", 0xAE, 5, [] { return VT_ChangeSoftkeyMask(1, 14001, 698); }},
      {"hide", 0xA0, 4, [] { return VT_HideObject(14120); }},
      {"numeric value", 0xA8, 3, [] { return VT_ChangeNumericValue(1501, 123); }},
      {"string value", 0xB3, 5, [] { return VT_ChangeStringValue(14122, "Full", 4); }},
      {"select input", 0xA2, 4, [] { return VT_SelectInputObject(1800, 0); }},
      {"disable", 0xA1, 4, [] { return VT_DisableObject(1800); }},
      {"audio", 0xA3, 1, [] { return VT_ControlAudio(2, 1000, 300, 100); }},
      {"child location", 0xA5, 5, [] { return VT_BasicChangeChildLocation(14110, 14001, 127 + 5, 127 - 3); }},
      {"size", 0xA6, 3, [] { return VT_BasicChangeSize(1505, 150, 30); }},
      {"background colour", 0xA7, 4, [] { return VT_ChangeBackgroundColour(14110, 12); }},
      {"end point", 0xA9, 3, [] { return VT_BasicChangeEndPoint(14132, 200, 2, 1); }},
      {"line attributes", 0xAB, 3, [] { return VT_ChangeLineAttributes(29910, 12, 3, 0xF0F0); }},
      {"fill attributes", 0xAC, 3, [] { return VT_ChangeFillAttributes(29920, 2, 9, 0xFFFF); }},
      {"attribute", 0xAF, 4, [] { return VT_ChangeAttribute(14114, 4, 29900); }},
      {"list item", 0xB1, 6, [] { return VT_ChangeListItem(14131, 1, 14116); }},
      {"child position", 0xB4, 5, [] { return VT_ChangeChildPosition(1506, 14001, 30, 330, 40, 0); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.service), VT_RESULT_SENT) << c.what;
    pump(40);
    // An answer with error 0 says that the terminal accepted the command; the model checks after
    // the loop show that the right field got the value.
    const auto a = answers(c.code);
    ASSERT_EQ(a.size(), 1u) << c.what;
    EXPECT_EQ(a[0][c.error_at], 0) << c.what;
  }
  const vtpeer::VtModel& m = vt_->model();
  EXPECT_EQ(m.active_mask(), 14001);
  EXPECT_EQ(m.active_soft_key_mask(), 698);
  EXPECT_TRUE(m.object(14120)->hidden);
  EXPECT_EQ(m.text_of(1501), "12.3"); // through its number variable
  EXPECT_EQ(m.text_of(14122), "Full");
  EXPECT_EQ(m.object(1800)->enabled, 0);
  // 1000 is 0x03E8, 300 is 0x012C and 100 is 0x64, each low byte first after the number of
  // activations.
  EXPECT_EQ(m.last_audio(), (Bytes{2, 0xE8, 0x03, 0x2C, 0x01, 0x64}));
  // The child stood at 10, 10 in the pool: +5 and -3 give 15 and 7.
  EXPECT_EQ(m.object(14001)->children[0].x, 15);
  EXPECT_EQ(m.object(14001)->children[0].y, 7);
  EXPECT_EQ(m.object(1505)->get(1), 150u);
  EXPECT_EQ(m.object(1505)->get(2), 30u);
  EXPECT_EQ(m.object(14110)->get(3), 12u);
  EXPECT_EQ(m.object(14132)->get(2), 200u);
  EXPECT_EQ(m.object(14132)->get(4), 1u);
  EXPECT_EQ(m.object(29910)->get(1), 12u);
  EXPECT_EQ(m.object(29910)->get(3), 0xF0F0u);
  EXPECT_EQ(m.object(29920)->get(2), 9u);
  EXPECT_EQ(m.object(14114)->get(4), 29900u);
  EXPECT_EQ(m.object(14131)->items[1], 14116);
  // Searched by id, because the place of 1506 among the mask's children is not something the test
  // should depend on.
  for (const auto& ch : m.object(14001)->children) {
    if (ch.id == 1506) {
      EXPECT_EQ(ch.x, 30);
      EXPECT_EQ(ch.y, 330);
    }
  }
}

TEST_F(VtServices, RefusalsSendNothing) {
  const size_t before = vt_->model().commands().size();
  EXPECT_EQ(call([] { return VT_ChangeActiveMask(0, 0); }), 0);
  EXPECT_EQ(call([] { return VT_ChangeActiveMask(0xFFFF, 0); }), 0) << "the working set's own id";
  ISO_Application.VT.State = 1; // loading, no emergency pool: values are not sent
  EXPECT_EQ(call([] { return VT_ChangeNumericValue(1501, 5); }), 0);
  EXPECT_EQ(call([] { return VT_ChangeStringValue(14122, "x", 1); }), 0);
  ISO_Application.VT.Properties.UseEmergencyOP = 1; // with the emergency pool they are
  EXPECT_EQ(call([] { return VT_ChangeNumericValue(1501, 5); }), VT_RESULT_SENT);
  EXPECT_EQ(call([] { return VT_ParsePointers(1); }), 0) << "a terminal of another maker";
  // Cleared so that the check after the refused store shows that a bad label doesn't ask for a
  // longer time-out.
  ADRMG_VTExtendTimeout = 0;
  EXPECT_EQ(call([] { return VT_StoreVersion(nullptr); }), 0);
  EXPECT_EQ(Fault__VT_BadParameter.pValue->Status, SETFAULT);
  EXPECT_EQ(Fault__VT_BadParameter.pValue->Env2, 1u);
  EXPECT_EQ(ADRMG_VTExtendTimeout, 0);
  pump(40);
  // Compared with the count at the start, so this covers every refusal above in one check.
  EXPECT_EQ(vt_->model().commands().size(), before + 1) << "only the numeric value";
  // Store and load ask for a longer terminal time-out; delete does not.
  EXPECT_EQ(call([] { return VT_DeleteVersion("NB72QKT"); }), 1);
  EXPECT_EQ(ADRMG_VTExtendTimeout, 0);
  EXPECT_EQ(call([] { return VT_StoreVersion("NB72QKT"); }), 1);
  EXPECT_EQ(ADRMG_VTExtendTimeout, 1);
  pump(200);
  EXPECT_EQ(vt_->model().stored_versions().count("NB72QKT"), 1u);
}

TEST_F(VtServices, ScaledServicesOnTheMaster) {
  // Size and end point: (v x s + 19) / 40.
  EXPECT_EQ(call([] { return VT_ChangeSize(1505, 100, 50, 80); }), VT_RESULT_SENT);
  pump(40);
  // 100 x 80 = 8000, plus 19 and divided by 40 is 200; 50 gives 100 the same way. A scale of 40
  // leaves a value unchanged.
  EXPECT_EQ(vt_->model().object(1505)->get(1), 200u);
  EXPECT_EQ(vt_->model().object(1505)->get(2), 100u);
  // A move of +100 at scale 120 is 300 pixels: three commands 254, 254, 173.
  const int x0 = vt_->model().object(14001)->children[0].x;
  // 227 is +100 from the neutral 127. One command moves at most 127, so 300 is split into 127, 127
  // and 46, and 46 + 127 is the 173 in the last.
  EXPECT_EQ(call([] { return VT_ChangeChildLocation(14110, 14001, 227, 127, 120); }), VT_RESULT_SENT);
  pump(100);
  EXPECT_EQ(commands(0xA5), 3u);
  // Compared with the position read before the move, since the command is relative.
  EXPECT_EQ(vt_->model().object(14001)->children[0].x, x0 + 300);
  // Negative positions round toward 0: -10 x 60 -> (-600 - 19) / 40 = -15.
  EXPECT_EQ(call([] { return VT_ChangeChildPosition(14110, 14001, -10, 10, 60, 0); }), VT_RESULT_SENT);
  pump(40);
  // The division gives -15.475 and C++ cuts toward zero. On the other axis 10 x 60 + 19 = 619
  // gives 15, so the rounding is the same on both sides of zero.
  EXPECT_EQ(vt_->model().object(14001)->children[0].x, -15);
  EXPECT_EQ(vt_->model().object(14001)->children[0].y, 15);
  // Elsewhere than on the master the geometry is sent as given.
  MASTER_ECU = 0;
  EXPECT_EQ(call([] { return VT_ChangeSize(1505, 100, 50, 80); }), VT_RESULT_SENT);
  MASTER_ECU = 1;
  pump(40);
  // 100 and not 200: the scale of 80 was ignored.
  EXPECT_EQ(vt_->model().object(1505)->get(1), 100u);
}

TEST_F(VtServices, GuardThrottlesAtTheThresholdsAndResumes) {
  // Pause, return-to-normal load and active-pause load, in that order. The third is out of range
  // and must be dropped without the other two being lost.
  in_task([] { VT_SetCommunicationParameters(30, 10, 90); }); // as the operator interface sets them
  EXPECT_EQ(VT_TimePaused, 30);
  EXPECT_EQ(VT_ReturnToNormal, 10);
  EXPECT_EQ(VT_ActivePause, 40) << "90 % is above 85 %: kept";

  uint32_t t0 = 0, t1 = 0;
  // Both times are taken inside the task around the service, so their difference is the time the
  // service itself slept, without the cost of in_task.
  auto timed = [&](const std::function<uint8_t()>& s) {
    uint8_t r = 0;
    in_task([&] {
      t0 = time_ms();
      r = s();
      t1 = time_ms();
    });
    return r;
  };
  load(39);
  EXPECT_EQ(timed([] { return VT_ShowObject(14120); }), VT_RESULT_SENT);
  EXPECT_EQ(t1 - t0, 0u);
  load(40);
  EXPECT_EQ(timed([] { return VT_ShowObject(14120); }), VT_RESULT_THROTTLED) << "sent, then the caller slept";
  // The pause is the 30 set above, not the 25 of the fixture.
  EXPECT_EQ(t1 - t0, 30u);
  EXPECT_EQ(ISO_Application.VT.CommState, VT_COMM_THROTTLED);
  // Lets the shows already sent reach the terminal, so that the count taken next is final and can
  // be compared while communication is off.
  pump(100);
  const size_t shows = commands(0xA0);
  load(95);
  EXPECT_EQ(call([] { return VT_ShowObject(14120); }), VT_RESULT_COMM_OFF) << "off at this evaluation: nothing sent";
  EXPECT_EQ(ISO_Application.VT.CommState, VT_COMM_OFF);
  EXPECT_EQ(Fault__VT_CommOff.pValue->Status, SETFAULT);
  // The fault carries the load in percent that switched communication off.
  EXPECT_EQ(Fault__VT_CommOff.pValue->Env2, 95u);
  EXPECT_EQ(call([] { return VT_HideObject(14120); }), VT_RESULT_COMM_OFF);
  EXPECT_EQ(call([] { return VT_ChangeNumericValue(1501, 1); }), VT_RESULT_COMM_OFF);
  // Below the 95 % that switched it off but above 75 %: the gap keeps the state from flipping back
  // and forth around one threshold.
  load(76);
  EXPECT_EQ(call([] { return VT_HideObject(14120); }), VT_RESULT_COMM_OFF) << "still above 75 %";
  pump(100);
  EXPECT_EQ(commands(0xA0), shows) << "nothing sent while off";
  load(74);
  // Leaving the off state leads to throttled and not straight to normal; the service sends again
  // and the fault is no longer set.
  EXPECT_EQ(timed([] { return VT_HideObject(14120); }), VT_RESULT_THROTTLED);
  EXPECT_NE(Fault__VT_CommOff.pValue->Status, SETFAULT);
  load(10);
  // Communication returns to normal strictly below the limit: 60 blocks are exactly 10 % and stay
  // throttled, 54 blocks are 9 % and end it.
  EXPECT_EQ(call([] { return VT_HideObject(14120); }), VT_RESULT_THROTTLED) << "10 % is not below 10 %";
  load(9);
  EXPECT_EQ(call([] { return VT_HideObject(14120); }), VT_RESULT_SENT);
  EXPECT_EQ(ISO_Application.VT.CommState, VT_COMM_NORMAL);
  // Throttled, off, throttled, normal. Calls that found the state unchanged added no event.
  EXPECT_EQ(comm_events(), (std::vector<uint8_t>{1, 2, 1, 0}));
}

TEST_F(VtServices, ATerminalBusyForMoreThan100msThrottlesEvenAtLowLoad) {
  ISO_Application.VT.BusyCodes = 0x10; // parsing
  EXPECT_EQ(call([] { return VT_ShowObject(14120); }), VT_RESULT_SENT) << "busy since now";
  // The busy time runs from the first call that saw the terminal busy: 60 ms at the second call,
  // about 120 ms at the third, which is over 100.
  pump(60);
  EXPECT_EQ(call([] { return VT_ShowObject(14120); }), VT_RESULT_SENT);
  pump(60);
  EXPECT_EQ(call([] { return VT_ShowObject(14120); }), VT_RESULT_THROTTLED);
  EXPECT_GE(ISO_Application.VT.CommBusyTime, 100u);
  // Neither of these bits counts as busy, so the next call finds the terminal free, returns to
  // normal at once and sets the busy time back to 0.
  ISO_Application.VT.BusyCodes = 0x01 | 0x40; // updating a mask, learn mode: not busy here
  EXPECT_EQ(call([] { return VT_ShowObject(14120); }), VT_RESULT_SENT);
  EXPECT_EQ(ISO_Application.VT.CommBusyTime, 0u);
}

} // namespace
