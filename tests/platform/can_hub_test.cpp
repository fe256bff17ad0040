// Bus hub: small test images (a board whose firmware only sleeps, with
// test peers on bus 0), each in its own process, joined by the hub into one
// bus. Frames of different images arbitrate by identifier and follow each
// other back to back; every image logs every frame with the hub's time
// stamp; acknowledgement comes only from nodes taking part; error frames
// and a stuck bus reach every image at once; an image that resets hears the
// others at once; a node that joins late hears only the frames ending after
// it joined; the hub gives up when an image never joins; the same run gives
// the same log, with the serial hand-over (one image runs at a time) as
// with the parallel one (every image that may go on runs at once); a
// member's output changes reach the image that takes them exactly 1 ms
// after their time, also after that image resets; an image taken off the
// bus and put back misses what was sent meanwhile, and the run goes on; a
// frame it still sends alone when it is put back holds the bus until its
// end; one taken off during a frame hears it to its end before its own
// frame goes out alone; a frame that ends while an image's processor
// spends a long stretch of its own time in one go reaches its nodes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/can_log_host.h"
#include "mcu/gpio_model.h"
#include "peers/can_peer.h"
#include "sim/can_hub_host.h"
#include "sim/can_hub_shm_host.h"
#include "sim/sim.h"
#include "support/processes.h"

namespace {

using Peers = std::vector<std::unique_ptr<test::CanPeer>>;
// Sets up what an image's peers do in one boot (scheduling sends at
// virtual times); boot 0 is the first.
using Script = std::function<void(Peers& peers, int boot)>;

// An output channel offered to the hub and the pin that drives it.
struct Output {
  uint8_t channel;
  unsigned port, pin;
};
struct ImageSpec {
  std::string name;
  int peers = 1;
  Script script;
  sim::Nanos reset_at = 0; // 0: none
  uint8_t location = 0;    // with outputs: the member location it offers them as
  std::vector<Output> outputs;
  bool takes_outputs = false; // records each output change it gets in its account
  bool offers_inputs = false; // its script sends input levels (hub::input_changed)
  bool takes_inputs = false;  // records each input level it gets in its account
  bool busy = false;          // its processor spends long background passes (hub_busy_entry)
};

constexpr sim::Nanos kMs = sim::kMilli;

const ImageSpec* g_image = nullptr; // this process's image

void output_pin_changed(unsigned port, unsigned pin, int level) {
  for (const Output& o : g_image->outputs)
    if (o.port == port && o.pin == pin) hub::output_changed(g_image->location, o.channel, level);
}

void hub_idle_entry() {
  for (;;) __WFI();
}

// A self-test loop whose passes take 2 ms each in one go: the image's run
// passes its grant by up to that much.
constexpr uint32_t kLongPassCycles = 32000; // 2 ms at the reset clock (16 MHz)
void hub_busy_entry() {
  for (;;) __background_pass(kLongPassCycles);
}

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// What an image's peers did: "peer P: sent S, tx errors E, rx errors R" and
// one "P rx ID START END" line per frame received (times in ns).
std::string describe(const Peers& peers, int boot) {
  std::ostringstream o;
  for (size_t i = 0; i < peers.size(); ++i) {
    const test::CanPeer& p = *peers[i];
    o << "boot " << boot << " peer " << i << ": sent " << p.sent() << ", tx errors " << p.tx_errors() << ", rx errors "
      << p.rx_errors() << "\n";
    for (const test::PeerFrame& f : p.received)
      o << boot << "." << i << " rx " << std::hex << f.frame.id << std::dec << " " << f.start << " " << f.end << "\n";
  }
  return o.str();
}

[[noreturn]] void image_main(const std::string& dir, const std::string& sock, const ImageSpec& image) {
  hub::Connection c;
  std::string err;
  if (!hub::join(sock, image.name, &c, &err)) {
    std::fprintf(stderr, "%s: %s\n", image.name.c_str(), err.c_str());
    _exit(20);
  }
  canlog::Writer log(dir + "/" + image.name);
  std::string result;
  g_image = &image;
  c.offers_outputs = !image.outputs.empty() || image.offers_inputs;
  int boot_now = 0;
  if (image.takes_outputs)
    c.pin_sink = [&result, &boot_now](uint8_t location, uint8_t channel, int level) {
      result += std::to_string(boot_now) + " output " + std::to_string(location) + "." + std::to_string(channel) +
                " = " + std::to_string(level) + " at " + std::to_string(sim::now()) + "\n";
    };
  if (image.takes_inputs)
    c.input_sink = [&result, &boot_now](uint8_t location, uint8_t channel, uint8_t kind, float value) {
      result += std::to_string(boot_now) + " input " + std::to_string(location) + "." + std::to_string(channel) +
                " kind " + std::to_string(kind) + " = " + std::to_string(int(value)) + " at " +
                std::to_string(sim::now()) + "\n";
    };
  sim::Nanos start = 0;
  for (int boot = 0;; ++boot) {
    sim::BoardConfig cfg;
    cfg.start_time = start;
    sim::power_on(cfg);
    sim::start(image.busy ? hub_busy_entry : hub_idle_entry);
    canlog::attach_buses(&log);
    if (c.offers_outputs) { // the levels at the start, then each change
      for (const Output& o : image.outputs)
        hub::output_changed(image.location, o.channel, mcu::gpio_pin_level(o.port, o.pin));
      mcu::gpio_add_listener(output_pin_changed);
    }
    Peers peers;
    for (int i = 0; i < image.peers; ++i) peers.push_back(std::make_unique<test::CanPeer>(0));
    if (boot == 0 && image.reset_at)
      sim::schedule_at(image.reset_at, [] { sim::request_reset("test reset", sim::kPowerOnResetFlags); });
    if (image.script) image.script(peers, boot);
    boot_now = boot;
    sim::Stop s = hub::run_member(c);
    result += describe(peers, boot);
    start = sim::now();
    peers.clear();
    sim::power_off();
    if (s != sim::Stop::Reset) break;
  }
  log.flush();
  std::ofstream(dir + "/" + image.name + ".txt") << result;
  _exit(0);
}

// Runs the hub and the images, each in a process of its own; the hub logs
// to <dir>/hub, image X to <dir>/X and its peers' account to <dir>/X.txt.
void run(const std::string& dir, hub::Options o, const std::vector<ImageSpec>& images) {
  o.socket_path = dir + "/hub.sock";
  o.images = int(images.size());
  o.log_base = dir + "/hub";
  pid_t h = fork();
  if (h == 0) _exit(hub::serve(o));
  std::vector<pid_t> pids;
  for (const ImageSpec& image : images) {
    pid_t p = fork();
    if (p == 0) image_main(dir, o.socket_path, image);
    pids.push_back(p);
  }
  for (size_t i = 0; i < pids.size(); ++i) {
    int st = -1;
    waitpid(pids[i], &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << images[i].name << " status " << st;
  }
  int st = -1;
  waitpid(h, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "hub status " << st;
}

canbus::Frame ext8(uint32_t id) { return test::CanPeer::ext(id, {1, 2, 3, 4, 5, 6, 7, 8}); }
canbus::Frame ext1(uint32_t id) { return test::CanPeer::ext(id, {0xAA}); }

// Sends f from peer p at virtual time at.
void send_at(Peers& peers, size_t p, sim::Nanos at, canbus::Frame f) {
  test::CanPeer* peer = peers[p].get();
  sim::schedule_at(at, [peer, f] { peer->send(f); });
}

void expect_same_logs(const std::string& dir, const std::vector<std::string>& names) {
  std::string hub_log = slurp(dir + "/hub.candump.log");
  for (const std::string& n : names) EXPECT_EQ(slurp(dir + "/" + n + ".candump.log"), hub_log) << n;
}

// An 8-byte extended frame takes 131 bit times, 524 us at 250 kbit/s; a
// 1-byte one 75, 300 us.
TEST(CanHub, FramesOfDifferentImagesArbitrateBackToBackWithOneTimeStamp) {
  std::vector<ImageSpec> images = {
      {"image_a", 2,
       [](Peers& p, int) {
         send_at(p, 0, 5 * kMs, ext8(0x18FF0300));
         send_at(p, 1, 5 * kMs + 100 * sim::kMicro, ext8(0x08FF0400)); // pending while the bus is busy
       }},
      {"image_b", 1, [](Peers& p, int) { send_at(p, 0, 5 * kMs, ext8(0x0CFF0100)); }},
      {"image_c", 1, [](Peers& p, int) { send_at(p, 0, 5 * kMs, ext8(0x10FF0200)); }},
  };
  hub::Options o;
  o.duration_ns = 20 * kMs;
  std::string logs[2];
  for (int round = 0; round < 2; ++round) {
    o.handover = round == 0 ? hub::Options::Handover::Serial : hub::Options::Handover::Parallel;
    const test::ScratchDir scratch("can_hub_arbitration" + std::to_string(round));
    const std::string dir = scratch.path().string();
    run(dir, o, images);
    logs[round] = slurp(dir + "/hub.candump.log");
    EXPECT_EQ(logs[round], "(0.005524) can0 0CFF0100#0102030405060708\n"
                           "(0.006048) can0 08FF0400#0102030405060708\n"
                           "(0.006572) can0 10FF0200#0102030405060708\n"
                           "(0.007096) can0 18FF0300#0102030405060708\n");
    expect_same_logs(dir, {"image_a", "image_b", "image_c"});
    std::string c = slurp(dir + "/image_c.txt");
    EXPECT_NE(c.find("0.0 rx cff0100 5000000 5524000\n"), std::string::npos) << c;
    EXPECT_NE(c.find("0.0 rx 8ff0400 5524000 6048000\n"), std::string::npos) << c;
    EXPECT_NE(c.find("0.0 rx 18ff0300 6572000 7096000\n"), std::string::npos) << c;
  }
  EXPECT_EQ(logs[0], logs[1]) << "the same run gives the same log whatever the hand-over";
}

TEST(CanHub, FramesOfOneIdentifierFollowEachOtherByContentThenImage) {
  // The same request from three images at once (as three nodes without an
  // address send it at power-on): they follow each other, acknowledged.
  canbus::Frame low = test::CanPeer::ext(0x18EAFFFE, {0x00, 0xEE, 0x00});
  canbus::Frame high = test::CanPeer::ext(0x18EAFFFE, {0x00, 0xEF, 0x00});
  std::vector<ImageSpec> images = {
      {"image_a", 1, [=](Peers& p, int) { send_at(p, 0, 5 * kMs, high); }},
      {"image_b", 1, [=](Peers& p, int) { send_at(p, 0, 5 * kMs, high); }},
      {"image_c", 1, [=](Peers& p, int) { send_at(p, 0, 5 * kMs, low); }},
  };
  hub::Options o;
  o.duration_ns = 10 * kMs;
  const test::ScratchDir scratch("can_hub_same_id");
  const std::string dir = scratch.path().string();
  run(dir, o, images);
  EXPECT_EQ(slurp(dir + "/hub.candump.log"), "(0.005364) can0 18EAFFFE#00EE00\n"
                                             "(0.005728) can0 18EAFFFE#00EF00\n"
                                             "(0.006092) can0 18EAFFFE#00EF00\n");
  EXPECT_NE(slurp(dir + "/image_b.txt").find("0.0 rx 18eafffe 5364000 5728000\n"), std::string::npos)
      << "image_a first\n"
      << slurp(dir + "/image_b.txt");
  expect_same_logs(dir, {"image_a", "image_b", "image_c"});
}

TEST(CanHub, AcknowledgementComesOnlyFromNodesTakingPart) {
  // image_b's node is off until 20.1 ms, image_c's only listens: image_a's
  // frame is repeated for want of an acknowledgement (from 5 ms every
  // 300 us), the first one starting after 20.1 ms gets it.
  std::vector<ImageSpec> images = {
      {"image_a", 1, [](Peers& p, int) { send_at(p, 0, 5 * kMs, ext1(0x18FF0001)); }},
      {"image_b", 1,
       [](Peers& p, int) {
         p[0]->set_on(false);
         test::CanPeer* peer = p[0].get();
         sim::schedule_at(20 * kMs + 100 * sim::kMicro, [peer] { peer->set_on(true); });
       }},
      {"image_c", 1, [](Peers& p, int) { p[0]->set_acknowledge(false); }},
  };
  hub::Options o;
  o.duration_ns = 30 * kMs;
  const test::ScratchDir scratch("can_hub_ack");
  const std::string dir = scratch.path().string();
  run(dir, o, images);
  EXPECT_EQ(slurp(dir + "/hub.candump.log"), "(0.020600) can0 18FF0001#AA\n");
  expect_same_logs(dir, {"image_a", "image_b", "image_c"});
  EXPECT_NE(slurp(dir + "/image_a.txt").find("sent 1, tx errors 51, rx errors 0"), std::string::npos)
      << slurp(dir + "/image_a.txt");
  EXPECT_NE(slurp(dir + "/image_c.txt").find("0.0 rx 18ff0001 20300000 20600000\n"), std::string::npos)
      << "the listening node receives the acknowledged frame only\n"
      << slurp(dir + "/image_c.txt");
}

TEST(CanHub, ErrorFramesAndAStuckBusReachEveryImageAtOnce) {
  std::vector<ImageSpec> images = {
      {"image_a", 1,
       [](Peers& p, int) {
         send_at(p, 0, 5 * kMs, ext1(0x18FF0001));  // destroyed by an error frame, then repeated
         send_at(p, 0, 11 * kMs, ext1(0x18FF0003)); // while the bus is stuck
       }},
      {"image_b", 1,
       [](Peers& p, int) { send_at(p, 0, 9800 * sim::kMicro, ext1(0x18FF0002)); }}, // on the wire at 10 ms
      {"image_c", 1, nullptr},
  };
  hub::Options o;
  o.duration_ns = 20 * kMs;
  o.faults = {{1 * kMs, 0, hub::BusFault::ErrorFrames, 1},
              {10 * kMs, 0, hub::BusFault::StuckOn, 0},
              {12 * kMs, 0, hub::BusFault::StuckOff, 0}};
  for (hub::Options::Handover mode : {hub::Options::Handover::Serial, hub::Options::Handover::Parallel}) {
    SCOPED_TRACE(mode == hub::Options::Handover::Serial ? "serial hand-over" : "parallel hand-over");
    o.handover = mode;
    const test::ScratchDir scratch("can_hub_faults" + std::to_string(int(mode)));
    const std::string dir = scratch.path().string();
    run(dir, o, images);
    EXPECT_EQ(slurp(dir + "/hub.candump.log"),
              "(0.005600) can0 18FF0001#AA\n" // repeated after the error frame
              "(0.012300) can0 18FF0002#AA\n" // destroyed at 10 ms, first when the bus is released
              "(0.012600) can0 18FF0003#AA\n");
    expect_same_logs(dir, {"image_a", "image_b", "image_c"});
    EXPECT_NE(slurp(dir + "/image_a.txt").find("sent 2, tx errors 1, rx errors 0"), std::string::npos)
        << slurp(dir + "/image_a.txt");
    EXPECT_NE(slurp(dir + "/image_b.txt").find("sent 1, tx errors 1, rx errors 1"), std::string::npos)
        << slurp(dir + "/image_b.txt");
    EXPECT_NE(slurp(dir + "/image_c.txt").find("sent 0, tx errors 0, rx errors 1"), std::string::npos)
        << slurp(dir + "/image_c.txt");
  }
}

TEST(CanHub, AnImageThatResetsHearsTheOthersAtOnce) {
  std::vector<ImageSpec> images = {
      {"image_a", 1, [](Peers& p, int) { send_at(p, 0, 15 * kMs, ext1(0x18FF0001)); }},
      {"image_b", 1,
       [](Peers& p, int boot) {
         if (boot == 1) send_at(p, 0, 16 * kMs, ext1(0x18FF0002));
       },
       10 * kMs},
  };
  hub::Options o;
  o.duration_ns = 20 * kMs;
  for (hub::Options::Handover mode : {hub::Options::Handover::Serial, hub::Options::Handover::Parallel}) {
    SCOPED_TRACE(mode == hub::Options::Handover::Serial ? "serial hand-over" : "parallel hand-over");
    o.handover = mode;
    const test::ScratchDir scratch("can_hub_reset" + std::to_string(int(mode)));
    const std::string dir = scratch.path().string();
    run(dir, o, images);
    EXPECT_EQ(slurp(dir + "/hub.candump.log"), "(0.015300) can0 18FF0001#AA\n(0.016300) can0 18FF0002#AA\n");
    EXPECT_NE(slurp(dir + "/image_b.txt").find("1.0 rx 18ff0001 15000000 15300000\n"), std::string::npos)
        << slurp(dir + "/image_b.txt");
    EXPECT_NE(slurp(dir + "/image_a.txt").find("0.0 rx 18ff0002 16000000 16300000\n"), std::string::npos)
        << slurp(dir + "/image_a.txt");
  }
}

TEST(CanHub, ANodeJoiningLateHearsOnlyFramesEndingAfterItJoined) {
  // No node takes part at first, so nothing bounds how far image_a runs
  // ahead: it reaches its node's start at 10 ms long before image_b's
  // frame of 5 ms is decided. That frame ended before the node joined and
  // stays unheard there; the frame sent after it is received.
  std::vector<ImageSpec> images = {
      {"image_a", 1,
       [](Peers& p, int) {
         p[0]->set_on(false);
         test::CanPeer* peer = p[0].get();
         sim::schedule_at(10 * kMs, [peer] { peer->set_on(true); });
       }},
      {"image_b", 1,
       [](Peers& p, int) {
         p[0]->set_on(false);
         test::CanPeer* peer = p[0].get();
         sim::schedule_at(5 * kMs, [peer] {
           peer->set_on(true);
           peer->send(ext1(0x18FF0001));
         });
         send_at(p, 0, 12 * kMs, ext1(0x18FF0002));
       }},
  };
  hub::Options o;
  o.duration_ns = 20 * kMs;
  o.capture_ack = true;
  const test::ScratchDir scratch("can_hub_late_join");
  const std::string dir = scratch.path().string();
  run(dir, o, images);
  EXPECT_EQ(slurp(dir + "/hub.candump.log"), "(0.005300) can0 18FF0001#AA\n(0.012300) can0 18FF0002#AA\n");
  expect_same_logs(dir, {"image_a", "image_b"});
  EXPECT_EQ(slurp(dir + "/image_a.txt"), "boot 0 peer 0: sent 0, tx errors 0, rx errors 0\n"
                                         "0.0 rx 18ff0002 12000000 12300000\n");
}

// Drives the pin of output o to `level` at `at` (as the firmware's write would).
void drive_at(sim::Nanos at, const Output& o, int level) {
  sim::schedule_at(at, [o, level] { mcu::gpio_drive(o.port, o.pin, level); });
}

TEST(CanHub, AMembersOutputChangesReachTheTakingImageOneMillisecondLater) {
  // image_a offers two outputs as member 1 and switches them, once in a
  // burst of more changes than one report holds; image_b takes them and
  // resets at 12 ms (after the reset it learns the levels again at once);
  // image_c has bus traffic and neither offers nor takes. Frames keep the
  // images handing over.
  const Output valve{3, 3, 12}, other{7, 4, 2};
  std::vector<ImageSpec> images = {
      {"image_a",
       1,
       [=](Peers& p, int) {
         send_at(p, 0, 2 * kMs, ext8(0x18FF0300));
         drive_at(2 * kMs + 300, valve, 1);
         drive_at(4 * kMs, other, 1);
         drive_at(6 * kMs, valve, 0);
         for (int i = 0; i < 40; ++i) drive_at(8 * kMs + i * 10 * sim::kMicro, other, i % 2 ? 1 : 0);
         drive_at(11 * kMs + 500 * sim::kMicro, valve, 1);
         drive_at(14 * kMs, valve, 0);
       },
       0,
       1,
       {valve, other}},
      {"image_b", 1, [](Peers& p, int) { send_at(p, 0, 3 * kMs, ext1(0x18FF0002)); }, 12 * kMs, 0, {}, true},
      {"image_c", 1, [](Peers& p, int) { send_at(p, 0, 7 * kMs, ext1(0x18FF0003)); }},
  };
  std::string expected = "0 output 1.3 = 0 at 1000000\n"
                         "0 output 1.7 = 0 at 1000000\n"
                         "0 output 1.3 = 1 at 3000300\n"
                         "0 output 1.7 = 1 at 5000000\n"
                         "0 output 1.3 = 0 at 7000000\n";
  for (int i = 0; i < 40; ++i)
    expected += "0 output 1.7 = " + std::to_string(i % 2) + " at " + std::to_string(9000000 + i * 10000) + "\n";
  // The change at 11.5 ms is due after the reset: the new boot learns it
  // at its time, and the level of the other output at its start.
  expected += "1 output 1.7 = 1 at 12000000\n"
              "1 output 1.3 = 1 at 12500000\n"
              "1 output 1.3 = 0 at 15000000\n";
  hub::Options o;
  o.duration_ns = 20 * kMs;
  std::string logs[2];
  for (hub::Options::Handover mode : {hub::Options::Handover::Serial, hub::Options::Handover::Parallel}) {
    SCOPED_TRACE(mode == hub::Options::Handover::Serial ? "serial hand-over" : "parallel hand-over");
    o.handover = mode;
    const test::ScratchDir scratch("can_hub_outputs" + std::to_string(int(mode)));
    const std::string dir = scratch.path().string();
    run(dir, o, images);
    std::string b = slurp(dir + "/image_b.txt"), got;
    std::istringstream lines(b);
    for (std::string l; std::getline(lines, l);)
      if (l.find(" output ") != std::string::npos) got += l + "\n";
    EXPECT_EQ(got, expected) << b;
    EXPECT_EQ(slurp(dir + "/image_c.txt").find(" output "), std::string::npos);
    logs[int(mode)] = slurp(dir + "/hub.candump.log");
  }
  EXPECT_EQ(logs[0], logs[1]);
}

TEST(CanHub, ThePlantsInputLevelsReachTheMemberOneMillisecondLater) {
  // image_a (the plant's image) sends the levels of member 1's input 10 (a
  // frequency) and input 4 (millivolts); image_b (member 1) takes them and
  // resets at 12 ms (its new boot learns the last levels of both); the
  // output 10 of the same member, offered by image_c, is not an input.
  const Output out10{3, 3, 10};
  std::vector<ImageSpec> images = {
      {"image_a", 1,
       [](Peers& p, int) {
         send_at(p, 0, 2 * kMs, ext8(0x18FF0300));
         sim::schedule_at(3 * kMs, [] { hub::input_changed(1, 10, hub::kPinFrequency, 800.0f); });
         sim::schedule_at(5 * kMs + 250, [] { hub::input_changed(1, 4, hub::kPinMillivolts, 1500.0f); });
         sim::schedule_at(8 * kMs, [] { hub::input_changed(1, 10, hub::kPinFrequency, 640.0f); });
         sim::schedule_at(14 * kMs, [] { hub::input_changed(1, 10, hub::kPinFrequency, 0.0f); });
       }},
      {"image_b", 1, [](Peers& p, int) { send_at(p, 0, 3 * kMs, ext1(0x18FF0002)); }, 12 * kMs},
      {"image_c",
       1,
       [](Peers&, int) {
         drive_at(6 * kMs, Output{3, 3, 10}, 1);
       },
       0,
       1,
       {out10}},
  };
  images[0].offers_inputs = true;
  images[1].takes_inputs = true;
  const std::string expected = "0 input 1.10 kind 1 = 800 at 4000000\n"
                               "0 input 1.4 kind 3 = 1500 at 6000250\n"
                               "0 input 1.10 kind 1 = 640 at 9000000\n"
                               "1 input 1.4 kind 3 = 1500 at 12000000\n"
                               "1 input 1.10 kind 1 = 640 at 12000000\n"
                               "1 input 1.10 kind 1 = 0 at 15000000\n";
  hub::Options o;
  o.duration_ns = 20 * kMs;
  const test::ScratchDir scratch("can_hub_inputs");
  const std::string dir = scratch.path().string();
  run(dir, o, images);
  std::string b = slurp(dir + "/image_b.txt"), got;
  std::istringstream lines(b);
  for (std::string l; std::getline(lines, l);)
    if (l.find(" input ") != std::string::npos) got += l + "\n";
  EXPECT_EQ(got, expected) << b;
}

// image_b is taken off the bus from 5 to 15 ms: it does not hear image_a's
// frame of 7 ms, its own frame of 8 ms meets no other node (acknowledgement
// errors, repeated, on nobody's log) until it is plugged back, and then it
// hears image_a's frame of 17 ms; image_c hears every frame on the bus.
TEST(CanHub, AnImageUnpluggedAndPluggedBackMissesTheBusMeanwhileAndTheRunGoesOn) {
  std::vector<ImageSpec> images = {
      {"image_a", 1,
       [](Peers& p, int) {
         send_at(p, 0, 7 * kMs, ext1(0x18FF0001));
         send_at(p, 0, 17 * kMs, ext1(0x18FF0003));
       }},
      {"image_b", 1, [](Peers& p, int) { send_at(p, 0, 8 * kMs, ext1(0x18FF0002)); }},
      {"image_c", 1, nullptr},
  };
  hub::Options o;
  o.duration_ns = 20 * kMs;
  hub::BusFault off, on;
  std::string err;
  ASSERT_TRUE(hub::parse_plug("image_b:0@5ms", hub::BusFault::Unplug, &off, &err)) << err;
  ASSERT_TRUE(hub::parse_plug("image_b:0@15ms", hub::BusFault::Plug, &on, &err)) << err;
  o.faults = {off, on};
  std::string logs[2];
  for (hub::Options::Handover mode : {hub::Options::Handover::Serial, hub::Options::Handover::Parallel}) {
    SCOPED_TRACE(mode == hub::Options::Handover::Serial ? "serial hand-over" : "parallel hand-over");
    o.handover = mode;
    const test::ScratchDir scratch("can_hub_unplug" + std::to_string(int(mode)));
    const std::string dir = scratch.path().string();
    run(dir, o, images);
    const std::string hub_log = slurp(dir + "/hub.candump.log");
    logs[int(mode)] = hub_log;
    // The repetition in flight at 15 ms (they start every 300 us from 8 ms)
    // ends at 15.2 ms alone; the next one goes on the bus.
    EXPECT_EQ(hub_log, "(0.007300) can0 18FF0001#AA\n(0.015500) can0 18FF0002#AA\n(0.017300) can0 18FF0003#AA\n");
    const std::string b = slurp(dir + "/image_b.txt"), c = slurp(dir + "/image_c.txt");
    EXPECT_EQ(b.find("rx 18ff0001"), std::string::npos) << "unplugged, it heard nothing\n" << b;
    EXPECT_NE(b.find("0.0 rx 18ff0003 17000000 17300000\n"), std::string::npos) << "plugged back, it hears\n" << b;
    EXPECT_NE(b.find("sent 1, tx errors 24,"), std::string::npos) << "repeated alone from 8 to 15.2 ms\n" << b;
    for (const char* id : {"rx 18ff0001 7000000", "rx 18ff0002 15200000", "rx 18ff0003 17000000"})
      EXPECT_NE(c.find(id), std::string::npos) << id << "\n" << c;
  }
  EXPECT_EQ(logs[0], logs[1]);
}

// image_b is plugged back at 15 ms while its own frame, sent alone, is
// still on its piece of cable (until 15.2 ms), and image_a's frame becomes
// pending at that very instant: image_a's frame waits for the end of
// image_b's, then the two arbitrate like any others, and the run goes on.
TEST(CanHub, AFramePendingWhenAnImageIsPluggedBackWaitsForTheFrameItBrings) {
  std::vector<ImageSpec> images = {
      {"image_a", 1, [](Peers& p, int) { send_at(p, 0, 15 * kMs, ext1(0x18FF0001)); }},
      {"image_b", 1, [](Peers& p, int) { send_at(p, 0, 8 * kMs, ext1(0x18FF0002)); }},
      {"image_c", 1, nullptr},
  };
  hub::Options o;
  o.duration_ns = 20 * kMs;
  hub::BusFault off, on;
  std::string err;
  ASSERT_TRUE(hub::parse_plug("image_b:0@5ms", hub::BusFault::Unplug, &off, &err)) << err;
  ASSERT_TRUE(hub::parse_plug("image_b:0@15ms", hub::BusFault::Plug, &on, &err)) << err;
  o.faults = {off, on};
  for (hub::Options::Handover mode : {hub::Options::Handover::Serial, hub::Options::Handover::Parallel}) {
    SCOPED_TRACE(mode == hub::Options::Handover::Serial ? "serial hand-over" : "parallel hand-over");
    o.handover = mode;
    const test::ScratchDir scratch("can_hub_plug_busy" + std::to_string(int(mode)));
    const std::string dir = scratch.path().string();
    run(dir, o, images);
    // At 15.2 ms both are pending: image_a's lower identifier goes first.
    EXPECT_EQ(slurp(dir + "/hub.candump.log"), "(0.015500) can0 18FF0001#AA\n(0.015800) can0 18FF0002#AA\n");
    const std::string b = slurp(dir + "/image_b.txt"), c = slurp(dir + "/image_c.txt");
    EXPECT_NE(b.find("0.0 rx 18ff0001 15200000 15500000\n"), std::string::npos) << b;
    EXPECT_NE(c.find("0.0 rx 18ff0002 15500000 15800000\n"), std::string::npos) << c;
  }
}

// image_b is taken off the bus at 5.1 ms while image_a's frame of 5 ms is
// on the wire (until 5.3 ms): image_b hears that frame to its end, and its
// own frame, pending from that very instant, goes out alone only after it
// (on the bus it would have waited the same), meeting nobody.
TEST(CanHub, AnImageUnpluggedDuringAFrameHearsItToItsEndBeforeItsOwnGoesOutAlone) {
  std::vector<ImageSpec> images = {
      {"image_a", 1, [](Peers& p, int) { send_at(p, 0, 5 * kMs, ext1(0x18FF0001)); }},
      {"image_b", 1, [](Peers& p, int) { send_at(p, 0, 5 * kMs + 100 * sim::kMicro, ext1(0x18FF0002)); }},
      {"image_c", 1, nullptr},
  };
  hub::Options o;
  o.duration_ns = 8 * kMs;
  hub::BusFault off;
  std::string err;
  ASSERT_TRUE(hub::parse_plug("image_b:0@5.1ms", hub::BusFault::Unplug, &off, &err)) << err;
  o.faults = {off};
  for (hub::Options::Handover mode : {hub::Options::Handover::Serial, hub::Options::Handover::Parallel}) {
    SCOPED_TRACE(mode == hub::Options::Handover::Serial ? "serial hand-over" : "parallel hand-over");
    o.handover = mode;
    const test::ScratchDir scratch("can_hub_unplug_busy" + std::to_string(int(mode)));
    const std::string dir = scratch.path().string();
    run(dir, o, images);
    EXPECT_EQ(slurp(dir + "/hub.candump.log"), "(0.005300) can0 18FF0001#AA\n");
    const std::string b = slurp(dir + "/image_b.txt"), c = slurp(dir + "/image_c.txt");
    EXPECT_NE(b.find("0.0 rx 18ff0001 5000000 5300000\n"), std::string::npos) << "the frame on the wire heard\n" << b;
    EXPECT_EQ(c.find("rx 18ff0002"), std::string::npos) << "its own met nobody\n" << c;
  }
}

// image_b's processor spends the first pass of its self-test loop (0 to 2
// ms) in one go, past its grant: image_a's frame of 1 ms starts and ends
// meanwhile. Its node's controller took the frame at its end; the
// image learns of it when the pass is over, and the run goes on.
TEST(CanHub, AFrameThatEndsWhileAnImagesProcessorIsPastItsGrantReachesItsNodes) {
  std::vector<ImageSpec> images = {
      {"image_a", 1, [](Peers& p, int) { send_at(p, 0, 1 * kMs, ext1(0x18FF0001)); }},
      {"image_b", 1, nullptr},
  };
  images[1].busy = true;
  hub::Options o;
  o.duration_ns = 5 * kMs;
  for (hub::Options::Handover mode : {hub::Options::Handover::Serial, hub::Options::Handover::Parallel}) {
    SCOPED_TRACE(mode == hub::Options::Handover::Serial ? "serial hand-over" : "parallel hand-over");
    o.handover = mode;
    const test::ScratchDir scratch("can_hub_past_grant" + std::to_string(int(mode)));
    const std::string dir = scratch.path().string();
    run(dir, o, images);
    EXPECT_EQ(slurp(dir + "/hub.candump.log"), "(0.001300) can0 18FF0001#AA\n");
    const std::string b = slurp(dir + "/image_b.txt");
    EXPECT_NE(b.find("0.0 rx 18ff0001 1000000 1300000\n"), std::string::npos) << b;
  }
}

TEST(CanHub, PlugTimesAreReadFromTheCommandLineSyntax) {
  hub::BusFault f;
  std::string err;
  ASSERT_TRUE(hub::parse_plug("io_module_app_1:1@40s", hub::BusFault::Unplug, &f, &err)) << err;
  EXPECT_EQ(f.image, "io_module_app_1");
  EXPECT_EQ(f.bus, 1);
  EXPECT_EQ(f.at, 40 * sim::kSecond);
  EXPECT_EQ(f.kind, hub::BusFault::Unplug);
  for (const char* bad : {"io_module_app_1:3@40s", "io_module_app_1@40s", ":1@40s", "io_module_app_1:1@-1s",
                          "io_module_app_1:1", "io_module_app_1:1@soon"})
    EXPECT_FALSE(hub::parse_plug(bad, hub::BusFault::Plug, &f, &err)) << bad;
}

TEST(CanHub, GivesUpWhenAnImageNeverJoins) {
  const test::ScratchDir scratch("can_hub_join");
  const std::string dir = scratch.path().string();
  hub::Options o;
  o.socket_path = dir + "/hub.sock";
  o.images = 2;
  // Long enough that a machine under heavy load still joins in time: the
  // test waits for the hub to give up on the second image, not on this one.
  o.join_timeout_ms = 5000;
  pid_t h = fork();
  if (h == 0) _exit(hub::serve(o));
  // Join once the hub listens, so that a slow start of either process
  // cannot make this a join to a hub that already gave up.
  for (int i = 0; i < 6000 && !std::filesystem::exists(o.socket_path); ++i) usleep(10000);
  hub::Connection c;
  std::string err;
  EXPECT_FALSE(hub::join(o.socket_path, "lonely", &c, &err));
  EXPECT_NE(err.find("ended the run before it began"), std::string::npos) << err;
  int st = -1;
  waitpid(h, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
}

} // namespace
