// The KWP2000 client of the sprayer against a second server on its
// ISOBUS: the I/O module's image (instance 1, its own process of a bus-hub
// run, its CAN0 on the hub's bus 0) and the sprayer booted in this process
// as the other image. From the sprayer's process task the client finds the
// module's server, connects (tester present, start of a session, security
// access at level 1 in the runtime diagnostic mode with the server component's seed-to-key routine) and
// reads the module's identification record (0xA0 0x01). The exchange is
// read back from the hub's bus log.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CL_Service.h"
#include "UI_Hooks_standin.h"
#include "can_hub_host.h"
#include "kwp_app_callback.h"
#include "kwp_client.h"
#include "kwp_transport.h"
#include "support/processes.h"
#include "support/task_runner.h"

namespace fs = std::filesystem;

namespace kwp_client_test {
namespace {

constexpr uint8_t kSprayer = 0x87, kModule = 0x90;

// The candump lines of diagnostic frames between two addresses (physical
// addressing, "(t) can0 18DA9087#..." ), as their data.
std::vector<std::string> diag_frames(const std::string& candump, uint8_t to, uint8_t from) {
  char id[16];
  std::snprintf(id, sizeof id, "CDA%02X%02X#", to, from);
  std::vector<std::string> r;
  size_t at = 0;
  while ((at = candump.find(id, at)) != std::string::npos) {
    at += std::strlen(id);
    r.push_back(candump.substr(at, candump.find('\n', at) - at));
  }
  return r;
}

bool has_frame_starting(const std::vector<std::string>& frames, const std::string& prefix) {
  for (const std::string& f : frames)
    if (f.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(KwpClient, TheSprayerReadsTheIdentificationOfTheModulesServer) {
  const test::ScratchDir scratch("kwp_client");
  const fs::path& dir = scratch.path();
  const fs::path b = test::build_dir();
  const std::string sock = (dir / "hub.sock").string();
  const pid_t hub_pid = test::spawn({(b / "platform/can_hub").string(), "--socket", sock, "--images", "2", "--duration",
                                     "15s", "--can-log", (dir / "bus").string()},
                                    dir / "hub.out");
  const pid_t module = test::spawn({(b / "firmware_targets/io_module_app_1").string(), "--hub", sock, "--nv-dir",
                                    (dir / "nv_module").string(), "--log-dir", dir.string()},
                                   dir / "module.out");
  hub::Connection conn;
  std::string error;
  ASSERT_TRUE(hub::join(sock, "sprayer_app", &conn, &error)) << error;
  sim::BoardConfig cfg;
  cfg.nv_dir = (dir / "nv_sprayer").string();
  sim::power_on(cfg);
  sim::start();
  // Once both hold their addresses, the client starts from the sprayer's
  // process task; a second later it asks for the module's record.
  // The session the firmware keeps (a board address: static storage).
  static s_kwp2000_session client;
  client = s_kwp2000_session{};
  kwp_ret_e init = KWP_ERROR, connect = KWP_ERROR, read = KWP_ERROR;
  sim::schedule_at(8 * sim::kSecond, [&] {
    test::hand_to_task(UI_StandinCyclicCall, [&] {
      init = kwp_client_init(&client, 0, ISO_Application.SA_Value);
      connect = kwp_client_connect_server(&client, kModule, 0x90, 1);
    });
  });
  sim::schedule_at(10 * sim::kSecond, [&] {
    test::hand_to_task(UI_StandinCyclicCall, [&] {
      static const uint8_t kReadRecord[2] = {0xA0, 0x01};
      if (client.connected) read = kwp_client_send_packet(&client, kReadRecord, 2);
    });
  });
  bool answered = false;
  uint8_t level = 0;
  sim::schedule_at(12 * sim::kSecond, [&] {
    answered = client.packet.header.sa == kModule && client.packet.header.len == 130 && client.packet.data[0] == 0xE0;
    level = client.security_access_level;
  });
  EXPECT_EQ(hub::run_member(conn), sim::Stop::TimeReached);
  sim::power_off();
  EXPECT_EQ(test::wait_for(module), 0);
  EXPECT_EQ(test::wait_for(hub_pid), 0) << "the hub has written its bus log";

  EXPECT_EQ(init, KWP_OK);
  EXPECT_EQ(connect, KWP_OK);
  EXPECT_EQ(read, KWP_OK) << "connected before the read";
  EXPECT_TRUE(answered) << "the module's record (0xE0 and 128 bytes) reached the client";
  EXPECT_EQ(level, 1u) << "logged in at level 1";
  EXPECT_EQ(client.ecu_state, ECU_STATE_APPLICATION);
  // Four seconds without traffic after the read: the connection is lost.
  EXPECT_EQ(client.connected, 0u);

  // The exchange on the bus, each request from the sprayer (0x87) to the
  // module (0x90) and its answer back.
  const std::string candump = test::read_file(dir / "bus.candump.log");
  const std::vector<std::string> to_module = diag_frames(candump, kModule, kSprayer);
  const std::vector<std::string> to_sprayer = diag_frames(candump, kSprayer, kModule);
  EXPECT_TRUE(has_frame_starting(to_module, "023E81")) << "tester present, announcement asked";
  EXPECT_TRUE(has_frame_starting(to_sprayer, "077EA2")) << "the server's announcement";
  EXPECT_TRUE(has_frame_starting(to_module, "021090")) << "a runtime diagnostic session";
  EXPECT_TRUE(has_frame_starting(to_sprayer, "025090"));
  EXPECT_TRUE(has_frame_starting(to_module, "022701"));
  EXPECT_TRUE(has_frame_starting(to_sprayer, "066701")) << "the seed";
  EXPECT_TRUE(has_frame_starting(to_module, "062702")) << "the key";
  EXPECT_TRUE(has_frame_starting(to_sprayer, "03670234")) << "access granted";
  EXPECT_TRUE(has_frame_starting(to_module, "02A001"));
  EXPECT_TRUE(has_frame_starting(to_sprayer, "1082E001")) << "the record's first frame, 130 bytes";
  EXPECT_TRUE(has_frame_starting(to_module, "30")) << "the client's flow control";
}

} // namespace
} // namespace kwp_client_test
