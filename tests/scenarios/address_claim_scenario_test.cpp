// Whole images claiming their addresses on the ISOBUS.
// 1. The sprayer image booted in this process with a test peer on its
//    ISOBUS: it requests the address claims from the null address, claims
//    its preferred address 0x87 with its NAME, and answers the peer's
//    request for address claimed.
// 2. The sprayer and the two I/O-module images run as three processes
//    joined by the bus hub into one bus (no two frames overlap, every
//    image's own log equals the hub's), the hub logging the bus: each
//    claims its own preferred address (0x87, 0x90, 0x92) with its own NAME;
//    the capture decodes in tshark as ISOBUS address claims, and a second
//    run on fresh boards gives the same bus log. Each module
//    takes the sprayer for its working-set master, as its working mode
//    says: its working-set maintenance messages go to 0x87. Only the
//    sprayer starts a display task (the modules have no display).
// 3. The same three images wired as on the machine: the modules' CAN0 on
//    the sprayer's implement bus (its CAN1). Each side finds the other as
//    its working mode says: the modules send their maintenance to the
//    sprayer, and the sprayer, master of the set, recognises each module
//    by its NAME as a declared member and asks it for its components
//    information; no frame of a module reaches the ISOBUS (the sprayer's
//    CAN0, where no other node is).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CL_AppIdentity.h"
#include "CL_Service.h"
#include "cmx_kernel.h"
#include "peers/can_peer.h"
#include "sim/sim.h"
#include "support/processes.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

TEST(WorkingSetClaims, ThreeImagesClaimTheirAddressesAndTheModulesFindTheirMasterThroughTheHub) {
  const test::ScratchDir scratch("scenario_ws_claims");
  const fs::path& dir = scratch.path();
  for (pid_t p : test::start_working_set(dir, 3, "7s")) EXPECT_EQ(test::wait_for(p), 0);

  // One bus: no two frames overlap (a frame takes 67 + 8 n bit times at
  // 4 us, the log has microseconds), and every image logged every frame
  // with the hub's time stamp.
  const std::vector<test::LogFrame> frames = test::read_candump(dir / "bus.candump.log");
  for (size_t i = 1; i < frames.size(); ++i) {
    double took = (67 + 4 * frames[i].data.size()) * 4e-6;
    EXPECT_GE(frames[i].t - frames[i - 1].t, took - 1e-6) << "frames " << i - 1 << " and " << i << " overlap";
  }
  for (const char* img : {"sprayer_app", "io_module_app_1", "io_module_app_3"})
    EXPECT_EQ(test::read_file(dir / (std::string(img) + ".candump.log")), test::read_file(dir / "bus.candump.log"))
        << img;

  std::map<uint8_t, std::string> claims; // address -> NAME
  for (const test::LogFrame& f : frames)
    if ((f.id & 0x1FFFFF00u) == 0x18EEFF00u) claims[uint8_t(f.id)] = f.data;
  ASSERT_EQ(claims.size(), 3u);
  ASSERT_TRUE(claims.count(0x87) && claims.count(0x90) && claims.count(0x92));
  // Same maker and function, own ECU instance: 0 sprayer, 1 and 3 modules.
  EXPECT_EQ(claims[0x87].substr(8, 2), "00");
  EXPECT_EQ(std::stoul(claims[0x90].substr(8, 2), nullptr, 16) & 7u, 1u);
  EXPECT_EQ(std::stoul(claims[0x92].substr(8, 2), nullptr, 16) & 7u, 3u);
  for (auto& [sa, name] : claims) EXPECT_EQ(name.size(), 16u) << "8-byte NAME from " << int(sa);
  // The sprayer's NAME as its identity gives it (the bytes little-endian):
  // self-configurable, industry group 2, device class 6 (sprayers) instance
  // 0, function 128, function instance 0 of its generated machine, ECU
  // instance 0, the maker's code; claimed at its preferred 135 + 0.
  uint64_t name = 0;
  for (int i = 7; i >= 0; --i) name = name << 8 | std::stoul(claims[0x87].substr(2 * i, 2), nullptr, 16);
  EXPECT_EQ(name >> 63, 1u);
  EXPECT_EQ((name >> 60) & 7u, 2u);
  EXPECT_EQ((name >> 56) & 0xFu, 0u);
  EXPECT_EQ((name >> 49) & 0x7Fu, 6u);
  EXPECT_EQ((name >> 40) & 0xFFu, 128u);
  EXPECT_EQ((name >> 35) & 0x1Fu, 0u);
  EXPECT_EQ((name >> 32) & 7u, 0u);
  EXPECT_EQ((name >> 21) & 0x7FFu, ECU_ManufacturerCode);

  // The members found their master.
  std::map<uint32_t, std::string> seen; // identifier -> data of the last frame
  for (const test::LogFrame& f : test::read_candump(dir / "bus.candump.log")) seen[f.id] = f.data;
  for (uint8_t member : {0x90, 0x92}) {
    const uint32_t maintenance = 0x1CE78700u | member; // working-set maintenance to the master
    ASSERT_TRUE(seen.count(maintenance)) << "the module at " << int(member) << " takes 0x87 for its master";
    EXPECT_EQ(seen[maintenance].substr(0, 2), "FF");
  }

  // Each application sets its own working mode: the sprayer drives a
  // terminal (its display task starts), the modules have no display.
  for (const char* img : {"sprayer_app", "io_module_app_1", "io_module_app_3"}) {
    const std::string text = test::read_file(dir / (std::string(img) + ".debug.log"));
    EXPECT_NE(text.find("Proc init:"), std::string::npos) << img;
    EXPECT_EQ(text.find("Display init:") != std::string::npos, std::string(img) == "sprayer_app") << img;
  }

  const std::string text = test::tshark((dir / "bus-can0.pcap").string(),
                                        "-d can.subdissector,isobus -T fields -e isobus.src_addr -e isobus.pdu_format");
  for (const char* sa : {"135\t238", "144\t238", "146\t238"})
    EXPECT_NE(text.find(sa), std::string::npos) << "tshark sees an address claim from " << sa << "\n" << text;

  // The hub is deterministic: the same three images on fresh boards give
  // the same bus log, frame for frame and time stamp for time stamp.
  const test::ScratchDir again("scenario_ws_claims_again");
  for (pid_t p : test::start_working_set(again.path(), 3, "7s")) EXPECT_EQ(test::wait_for(p), 0);
  const std::string first = test::read_file(dir / "bus.candump.log");
  EXPECT_GT(first.size(), 0u);
  EXPECT_TRUE(first == test::read_file(again.path() / "bus.candump.log")) << "the second run's bus log differs";
}

TEST(WorkingSetClaims, OnTheImplementBusMasterAndMembersFindEachOther) {
  const test::ScratchDir scratch("scenario_ws_implement");
  const fs::path& dir = scratch.path();
  const std::vector<std::string> on_implement_bus = {"--wiring", "1"};
  for (pid_t p : test::start_working_set(dir, 3, "9s", {{}, on_implement_bus, on_implement_bus}))
    EXPECT_EQ(test::wait_for(p), 0);

  std::map<uint32_t, std::string> implement, isobus; // identifier -> data of the last frame
  for (const test::LogFrame& f : test::read_candump(dir / "bus.candump.log"))
    (f.bus == 0 ? isobus : implement)[f.id] = f.data;
  for (uint8_t member : {0x90, 0x92}) {
    SCOPED_TRACE(int(member));
    EXPECT_TRUE(implement.count(0x18EEFF00u | member)) << "the module claims on the implement bus";
    const uint32_t maintenance = 0x1CE78700u | member; // working-set maintenance to the master
    ASSERT_TRUE(implement.count(maintenance)) << "the module takes 0x87 for its master";
    EXPECT_EQ(implement[maintenance].substr(0, 2), "FF");
    const uint32_t components = 0x1CEF0087u | uint32_t(member) << 8; // the master's request to the member
    ASSERT_TRUE(implement.count(components)) << "the sprayer recognised the module as a member";
    EXPECT_EQ(implement[components].substr(0, 4), "C702");
  }
  EXPECT_TRUE(implement.count(0x18EEFF87u)) << "the master claims on its implement bus too";
  // The modules' own frames stay on the implement bus; the ISOBUS carries
  // the sprayer's attempts alone (no node there acknowledges them).
  for (const auto& [id, data] : isobus)
    if (id != 0x0CDAFFFEu) {
      EXPECT_EQ(id & 0xFFu, 0x87u) << std::hex << id;
    }
}

} // namespace
