// The stack's task-controller and file-server clients as this system
// creates them, switched off: a task controller's and a file server's
// frames to us are ignored (no answer, no negative acknowledgement), no
// file server is bound, and the stack never sends process data or the
// file-server client's maintenance. The control-function functionalities
// are answered from the application's records.
#include <cstring>

#include "fs_client.h"
#include "stack_fixture.h"
#include "tc_client.h"

namespace {

using stacktest::make_name;
using stacktest::StackBoard;

constexpr uint8_t kTaskController = 0xF7, kFileServer = 0xF8;

TEST_F(StackBoard, TaskControllerAndFileServerClientsSwitchedOff) {
  in_task([&] { ecu_startAddressClaim(ecu_); });
  pump(600);
  ASSERT_EQ(state(), ECU_ADDRESS_CLAIM_OK);
  peer_claim(kTaskController, make_name(0x50, 1, TC_FUNCTION_TASK_CONTROLLER, 2, 0, 0));
  peer_claim(kFileServer, make_name(0x51, 2, FS_FUNCTION, 2, 0, 0));
  pump(40);
  const uint32_t to_us = uint32_t(sa()) << 8;
  // Task-controller status to all, a version request and a value request to
  // us; file-server status to all and a properties answer to us.
  peer_->send(test::CanPeer::ext(0x0CCBFF00u | kTaskController, {0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}));
  peer_->send(
      test::CanPeer::ext(0x0CCB0000u | to_us | kTaskController, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  peer_->send(test::CanPeer::ext(0x0CCB0000u | to_us | kTaskController, {0x02, 0x00, 0x74, 0x00, 0, 0, 0, 0}));
  peer_->send(test::CanPeer::ext(0x1CABFF00u | kFileServer, {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  peer_->send(test::CanPeer::ext(0x1CAB0000u | to_us | kFileServer, {0x01, 0x04, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  pump(3000);
  EXPECT_TRUE(sent(ISOBUS_PGN_PROCESS_DATA).empty());
  EXPECT_TRUE(sent(ISOBUS_PGN_CLIENT_TO_FILE_SERVER).empty());
  EXPECT_TRUE(sent(ISOBUS_PGN_ACKNOWLEDGEMENT).empty());
  in_task([&] {
    EXPECT_EQ(ecu_->tc_manager, nullptr);
    EXPECT_EQ(ecu_->mFS.enabled, 0);
    EXPECT_EQ(ecu_->mFS.unit, nullptr) << "a disabled client binds no file server";
    EXPECT_EQ(ecu_->mFS.mFS_Status, 255);
    EXPECT_EQ(ecu_->mFS.mFS_properties.mFS_Version, 255);
  });
}

// A global Request for the control-function functionalities: one record
// with two option bytes takes 5 bytes, the rest of the frame is 0xFF.
TEST_F(StackBoard, ControlFunctionFunctionalitiesAnswered) {
  in_task([&] {
    Function_Descriptor& f = ISO_Application.ISO_Function;
    f.NumOfFunctions = 1;
    f.Functions[0].functionality = 3; // task controller basic
    f.Functions[0].generation = 1;
    f.Functions[0].option_byte_count = 2;
    f.Functions[0].option = 0x0201;
    ecu_startAddressClaim(ecu_);
  });
  pump(600);
  ASSERT_EQ(state(), ECU_ADDRESS_CLAIM_OK);
  peer_claim(0xF9, make_name(0x52, 3, 130, 2, 0, 0));
  pump(20);
  peer_->send(test::CanPeer::ext(0x18EAFFF9u, {0x8E, 0xFC, 0x00}));
  pump(40);
  const auto answers = sent(0xFC8E);
  ASSERT_EQ(answers.size(), 1u);
  const uint8_t expected[8] = {0xFF, 1, 3, 1, 2, 0x01, 0x02, 0xFF};
  EXPECT_EQ(answers[0].dlc, 8);
  EXPECT_EQ(memcmp(answers[0].data, expected, 8), 0);
  in_task([] { ISO_Application.ISO_Function.NumOfFunctions = 0; });
}

} // namespace
