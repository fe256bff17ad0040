// The sprayer image booted with the rig's object pools in its serial flash
// and the simulated virtual terminal on its ISOBUS, and a listener on its
// implement bus. Expected: once the terminal is in use the sprayer asks for
// its technical data and its stored versions; a terminal that holds none
// gets the parts the part generator chose (the main part for an English
// terminal with the pool's colours and soft keys), End of Object Pool and
// Store Version of the configured label, after which the display works and
// the display task puts the work data mask and its soft keys on the
// terminal; at the next start
// the same terminal is asked to Load Version instead and no part is sent
// again. A sprayer without any pool in its flash sends the emergency pool;
// a terminal that cannot show the pool gets it too. A terminal that reports
// an error at End of Object Pool or too little memory ends the sequence
// with the fault, one that refuses Store Version keeps the pool in use, and
// a geometry of 0 or beyond every terminal still gives a pool that parses.
// The working set is announced on the implement bus (Working Set Master
// with the member count, then one Working Set Member per declared module
// 125 ms apart), and the terminal's status is relayed there unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CL_Fault.h"
#include "CL_PoolScaling.h"
#include "CL_Service.h"
#include "CL_WorkingSet.h"
#include "Lib_Interface/image_boot.h"
#include "peers/can_peer.h"
#include "peers/vt_terminal.h"
#include "Faults_Def.h"
#include "board/spi_memories_testctl.h"
#include "vt_client.h"
#include "support/test_build.h"

namespace {

using sim::kMilli;

std::string with_rig_pools(const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(std::string(POOL_BUILD_DIR) + "/rig/serial_flash0.bin", dir + "/serial_flash0.bin",
                             std::filesystem::copy_options::overwrite_existing);
  return dir;
}

// Boots the sprayer with its debug output kept in `debug` (read it with debug_text).
void boot_logged(const std::string& dir, std::FILE* debug) {
  sim::BoardConfig cfg;
  cfg.nv_dir = dir;
  cfg.debug_out = debug;
  sim::power_on(cfg);
  sim::start();
}

std::string debug_text(std::FILE* debug) {
  std::fflush(debug);
  std::rewind(debug);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, debug)) > 0;) text.append(buf, n);
  return text;
}

// The terminal switched on at 500 ms, the run then long enough for the boot and any upload.
void switch_on_and_run(test::VirtualTerminal& vt) {
  sim::run_until(500 * kMilli);
  vt.start();
  sim::run_until(45000 * kMilli);
}

size_t commands_of(const std::vector<uint8_t>& commands, uint8_t function) {
  size_t n = 0;
  for (uint8_t c : commands) n += c == function;
  return n;
}

// Frames with PGN `pgn` (PDU 2) from the sprayer on a listener's bus.
std::vector<test::PeerFrame> from_sprayer(const test::CanPeer& p, uint32_t pgn) {
  std::vector<test::PeerFrame> out;
  for (const auto& r : p.received)
    if (r.frame.ext && ((r.frame.id >> 8) & 0xFFFF) == pgn && (r.frame.id & 0xFF) == 0x87) out.push_back(r);
  return out;
}

TEST(SprayerPoolLoad, UploadsTheChosenPartsStoresTheVersionAndLoadsItAtTheNextStart) {
  const std::string dir = with_rig_pools(test::fresh_nv_dir("sprayer_pool_load"));
  test::boot_image(dir);
  test::VirtualTerminal vt(0);
  test::CanPeer implement(1);
  switch_on_and_run(vt);

  const auto& cmds = vt.model().commands();
  EXPECT_EQ(commands_of(cmds, 0xDF), 1u) << "the stored versions asked";
  EXPECT_EQ(commands_of(cmds, 0x11), 2u) << "the main part and the diagnostic pool";
  EXPECT_EQ(commands_of(cmds, 0xD0), 1u);
  EXPECT_EQ(commands_of(cmds, 0xD1), 0u) << "no Load Version on a terminal that holds none";
  EXPECT_EQ(commands_of(cmds, 0x12), 1u) << "End of Object Pool after the parts";
  EXPECT_TRUE(vt.model().pool_loaded()) << vt.describe();
  EXPECT_EQ(vt.model().last_pool_fault().error, 0u);
  // Get Memory asked for the bytes the transfers carry: the objects, not
  // the function code that begins each transfer.
  ASSERT_FALSE(vt.model().memory_asked().empty());
  EXPECT_EQ(vt.model().memory_asked().back(), vt.model().pool_size());
  ASSERT_EQ(vt.model().stored_versions().count("NB72QKT"), 1u) << "Store Version of the configured label";
  EXPECT_EQ(ISO_Application.VT.OP_State, VT_OP_MNG_DPY_WORKS);
  EXPECT_EQ(vt.model().working_set(), 0u) << "the main part's working set";
  EXPECT_EQ(vt.model().active_mask(), 14001u) << "the work mask the application asks for once the display runs";
  EXPECT_EQ(vt.model().active_soft_key_mask(), 602u) << "and its soft keys";
  EXPECT_TRUE(vt.model().is_shown(14110)) << vt.describe();
  // Scaled to the terminal: the 400-pixel mask centred on its 480 pixels, the
  // 64 x 48 soft-key area fitted to its 60 x 32 keys (factor 26/40).
  const vtpeer::VtObject* start = vt.model().object(14049);
  ASSERT_TRUE(start && !start->children.empty());
  EXPECT_EQ(start->children[0].x, 80);
  EXPECT_EQ(start->children[0].y, 220);
  const vtpeer::VtObject* ws = vt.model().object(0);
  ASSERT_TRUE(ws && !ws->children.empty());
  EXPECT_EQ(ws->children[0].x, 3);
  EXPECT_EQ(ws->children[0].y, 8);
  // Run-time commands and pointing events use the same scaling.
  uint16_t scale = 0, x_offset = 0, y_offset = 0;
  OP_DefaultPoolResizingCommand(&scale, &x_offset, &y_offset);
  EXPECT_EQ(scale, 40u);
  EXPECT_EQ(x_offset, 40u);
  EXPECT_EQ(y_offset, 40u);

  // The working set on the implement bus: master with count, members 125 ms apart.
  const auto masters = from_sprayer(implement, 0xFE0D);
  const auto members = from_sprayer(implement, 0xFE0C);
  ASSERT_GE(masters.size(), 1u);
  const uint8_t total = masters[0].frame.data[0];
  ASSERT_GE(total, 2u) << "the sprayer declares its modules";
  ASSERT_GE(members.size(), size_t(total - 1u));
  EXPECT_GT(members[0].end, masters[0].end);
  for (size_t i = 1; i + 1 < total; ++i)
    EXPECT_NEAR(double(members[i].end - members[i - 1].end) / double(kMilli), 125.0, 5.0) << i;
  // The terminal's status relayed unchanged on the implement bus.
  const auto relayed = [&] {
    std::vector<test::PeerFrame> out;
    for (const auto& r : implement.received)
      if (r.frame.ext && ((r.frame.id >> 8) & 0xFFFF) == 0xE6FF && (r.frame.id & 0xFF) == vt.address() &&
          r.frame.data[0] == 0xFE)
        out.push_back(r);
    return out;
  }();
  ASSERT_GE(relayed.size(), 5u);
  EXPECT_EQ(relayed.back().frame.data[1], 0x87) << "the terminal shows the sprayer's working set";
  sim::power_off();

  // Second start with the same terminal (its stored versions kept): Load
  // Version, no part sent.
  const auto versions = vt.model().stored_versions();
  test::boot_image(dir);
  test::VirtualTerminal again(0);
  again.model().keep_versions(versions);
  switch_on_and_run(again);
  const auto& cmds2 = again.model().commands();
  EXPECT_EQ(commands_of(cmds2, 0xD1), 1u) << "Load Version of the stored pool";
  EXPECT_EQ(commands_of(cmds2, 0x11), 0u) << "no part sent again";
  EXPECT_EQ(commands_of(cmds2, 0x12), 0u);
  EXPECT_TRUE(again.model().pool_loaded()) << again.describe();
  EXPECT_EQ(ISO_Application.VT.OP_State, VT_OP_MNG_DPY_WORKS);
  sim::power_off();
}

TEST(SprayerPoolLoad, ATerminalWithTooFewSoftKeysGetsTheEmergencyPoolScaledFromItsDesign) {
  const std::string dir = with_rig_pools(test::fresh_nv_dir("sprayer_pool_emergency"));
  test::boot_image(dir);
  test::VtSetup setup;
  setup.properties.virtual_keys = 8;
  test::VirtualTerminal vt(0, setup);
  switch_on_and_run(vt);
  const auto& cmds = vt.model().commands();
  EXPECT_EQ(commands_of(cmds, 0xD1), 1u) << "Load Version of the emergency pool only";
  EXPECT_GE(commands_of(cmds, 0x11), 1u);
  EXPECT_EQ(commands_of(cmds, 0xD0), 0u) << "the emergency pool is never stored";
  EXPECT_TRUE(vt.model().pool_loaded()) << vt.describe();
  EXPECT_EQ(vt.model().last_pool_fault().error, 0u);
  EXPECT_EQ(ISO_Application.VT.OP_State, VT_OP_MNG_DPY_WORKS);
  EXPECT_EQ(vt.model().active_mask(), 1u) << "the emergency pool's start mask";
  // Drawn for 200 pixels: twice as large on the 480-pixel mask, centred.
  const vtpeer::VtObject* title = vt.model().object(910);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->get(1), 400u);
  sim::power_off();
}

TEST(SprayerPoolLoad, WithoutAnyPoolInItsFlashTheSprayerSendsAndStoresTheEmergencyPool) {
  const std::string dir = test::fresh_nv_dir("sprayer_pool_none"); // erased serial flash
  test::boot_image(dir);
  test::VirtualTerminal vt(0);
  switch_on_and_run(vt);
  const auto& cmds = vt.model().commands();
  EXPECT_EQ(commands_of(cmds, 0xD1), 0u) << "a terminal without stored versions is not asked to load one";
  EXPECT_GE(commands_of(cmds, 0x11), 1u);
  EXPECT_EQ(commands_of(cmds, 0x12), 1u);
  EXPECT_TRUE(vt.model().pool_loaded()) << vt.describe();
  EXPECT_EQ(vt.model().last_pool_fault().error, 0u);
  EXPECT_EQ(ISO_Application.VT.OP_State, VT_OP_MNG_DPY_WORKS);
  EXPECT_EQ(vt.model().active_mask(), 1u) << "the emergency pool's mask";
  // Being the sprayer's only pool, it is stored under its own label (unlike
  // the emergency pool sent in place of a pool the terminal cannot show).
  EXPECT_EQ(commands_of(cmds, 0xD0), 1u);
  EXPECT_EQ(vt.model().stored_versions().count("QZ7__DE"), 1u);
  sim::power_off();
}

// A terminal that fails the upload, or reports a geometry the scaling must
// not divide by or overflow with: the sequence ends as the case says, with
// its fault and debug line, and every object that reached the terminal
// parses there.
TEST(SprayerPoolLoad, TerminalsThatRefuseOrReportOddGeometriesAreHandled) {
  struct Case {
    const char* name;
    std::function<void(test::VtSetup&)> setup;
    std::function<void(test::VirtualTerminal&)> behave;
    bool works;       // the pool ends in use
    const char* line; // in the debug output
    const Fault_Instance* fault;
    uint32_t env1 = 0; // of the fault: error code x 256 + pool error code
  };
  const Case cases[] = {
      {"End of Object Pool with error", nullptr, [](test::VirtualTerminal& vt) { vt.refuse(0x12, 0x01); }, false,
       "*** OP not available *** / VT disconnected", &Fault__OP_ItemError, 0x01FFu},
      {"out of memory", [](test::VtSetup& s) { s.properties.memory_bytes = 1000; }, nullptr, false,
       "*** OP not enough memory *** / VT disconnected", &Fault__OP_TransferError},
      {"Store Version refused", nullptr, [](test::VirtualTerminal& vt) { vt.refuse(0xD0, 0x04); }, true,
       "*** OP not stored ***, error 4", nullptr},
      {"geometry 0",
       [](test::VtSetup& s) {
         s.properties.mask_width = s.properties.mask_height = 0;
         s.properties.key_width = s.properties.key_height = 0;
       },
       nullptr, true, "VT: OP NB72QKT start transfer", nullptr},
      {"geometry beyond every terminal",
       [](test::VtSetup& s) {
         s.properties.mask_width = s.properties.mask_height = 0xFFFF;
         s.properties.key_width = s.properties.key_height = 0xFF;
       },
       nullptr, true, "VT: OP NB72QKT start transfer", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = with_rig_pools(test::fresh_nv_dir("sprayer_pool_bad"));
    std::FILE* debug = std::tmpfile();
    ASSERT_NE(debug, nullptr);
    boot_logged(dir, debug);
    test::VtSetup setup;
    if (c.setup) c.setup(setup);
    test::VirtualTerminal vt(0, setup);
    if (c.behave) c.behave(vt);
    switch_on_and_run(vt);
    const auto& cmds = vt.model().commands();
    EXPECT_GE(commands_of(cmds, 0xC0), 1u) << "Get Memory";
    EXPECT_EQ(ISO_Application.VT.OP_State == VT_OP_MNG_DPY_WORKS, c.works);
    EXPECT_EQ(vt.model().pool_loaded(), c.works) << vt.describe();
    EXPECT_EQ(vt.model().stored_versions().empty(), c.works ? c.behave != nullptr : true);
    if (c.fault) {
      EXPECT_EQ(c.fault->pValue->Status, SETFAULT);
      EXPECT_EQ(c.fault->pValue->Env1, c.env1);
    } else {
      EXPECT_NE(Fault__OP_ItemError.pValue->Status, SETFAULT);
      EXPECT_NE(Fault__OP_TransferError.pValue->Status, SETFAULT);
    }
    const std::string text = debug_text(debug);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    if (c.works) {
      EXPECT_EQ(vt.model().last_pool_fault().error, 0u);
      EXPECT_EQ(vt.model().active_mask(), 14001u) << "the work mask";
    }
    sim::power_off();
    std::fclose(debug);
  }
}

// An error the terminal answers to a command is logged with the command
// and its object.
TEST(SprayerPoolLoad, ATerminalsErrorAnswerIsLogged) {
  const std::string dir = with_rig_pools(test::fresh_nv_dir("sprayer_vt_error"));
  std::FILE* debug = std::tmpfile();
  ASSERT_NE(debug, nullptr);
  boot_logged(dir, debug);
  test::VirtualTerminal vt(0);
  vt.refuse(0xAD, 0x02); // Change Active Mask: invalid mask
  switch_on_and_run(vt);
  ASSERT_GE(vt.with_function(0xAD).size(), 1u) << "the display asks for its work mask";
  const std::string text = debug_text(debug);
  EXPECT_NE(text.find("VT error 0x02: command 0xad, object 14001"), std::string::npos) << text.substr(0, 4000);
  sim::power_off();
  std::fclose(debug);
}

// ------------------------------------------------------------ a damaged stored pool
// The rig's pools with one stretch of the serial flash overwritten, as a
// failing sector or an interrupted write leaves it: the sprayer takes no
// damaged container (each carries its check after it), so the terminal
// shows the emergency pool's page that names the damage (in the terminal's
// language) with the configured label and the label the damaged container
// still carries, the fault names the container, and not one byte of the
// damaged pool reaches the terminal (the service pool's container is one
// of the stored pools: its damage is told alike).

struct Damage {
  const char* what;
  uint32_t at;        // serial-flash offset
  uint32_t length;    // bytes overwritten
  int value;          // with this byte; -1: one bit flipped at `at`
  uint32_t container; // the container found damaged
  const char* label;  // the label it still carries ("" when lost)
};

constexpr uint32_t kMainPool = 0x0C400000u, kLibraryPool = 0x0C3A0000u, kServicePool = 0x0C3C0000u;
constexpr uint32_t kFlashBase = 0x0C000000u, kSmallErase = 4096u, kSector = 0x10000u;
// Long enough for an upload the terminal refuses, its time-out and the
// emergency pool after it.
constexpr sim::Nanos kRefusedAndSentAgain = 110000 * kMilli;

void damage(uint8_t* flash, const Damage& d) {
  if (d.value < 0)
    flash[d.at - kFlashBase] ^= 0x10u;
  else
    std::memset(flash + (d.at - kFlashBase), d.value, d.length);
}

void damage_file(const std::string& dir, const Damage& d) {
  std::FILE* f = std::fopen((dir + "/serial_flash0.bin").c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> flash(8u << 20);
  ASSERT_EQ(std::fread(flash.data(), 1, flash.size(), f), flash.size());
  damage(flash.data(), d);
  std::rewind(f);
  ASSERT_EQ(std::fwrite(flash.data(), 1, flash.size(), f), flash.size());
  std::fclose(f);
}

// Every text the terminal's active mask shows, one a line.
std::string shown_texts(const test::VirtualTerminal& vt) {
  std::string out;
  for (const auto& s : vt.model().shown())
    if (!s.text.empty()) out += s.text + "\n";
  return out;
}

// What the operator and the fault memory must read for a damaged pool.
void expect_damage_told(const test::VirtualTerminal& vt, const Damage& d, const char* title) {
  EXPECT_TRUE(vt.model().pool_loaded()) << vt.describe();
  EXPECT_EQ(vt.model().active_mask(), 1u) << "the emergency pool's mask";
  EXPECT_TRUE(vt.model().is_shown(916)) << "the damage page";
  const std::string texts = shown_texts(vt);
  EXPECT_NE(texts.find(title), std::string::npos) << texts;
  EXPECT_NE(texts.find("NB72QKT"), std::string::npos) << "the configured label\n" << texts;
  if (*d.label) {
    EXPECT_NE(texts.find(d.label), std::string::npos) << "the damaged container's label\n" << texts;
  }
  EXPECT_EQ(texts.find("Please wait"), std::string::npos) << "nothing is loading\n" << texts;
  EXPECT_EQ(Fault__OP_DamagedPool.pValue->Status, SETFAULT);
  EXPECT_EQ(Fault__OP_DamagedPool.pValue->Env1, d.container);
  const auto& cmds = vt.model().commands();
  EXPECT_EQ(commands_of(cmds, 0xD0), 0u) << "the emergency pool is not stored in the pool's place";
  EXPECT_EQ(vt.model().stored_versions().count("NB72QKT"), 0u);
  EXPECT_EQ(vt.model().object(14110), nullptr) << "an object of the damaged pool reached the terminal";
}

// The main pool's data erased over 4 KiB before the start: the emergency
// page names the damage at once, without a try of the damaged pool.
TEST(SprayerPoolDamage, ADamagedMainPoolGivesTheEmergencyPageThatNamesIt) {
  const Damage d{"4 KiB of the main part erased", kMainPool + 0x8000u, kSmallErase, 0xFF, kMainPool, "NB72QKT"};
  const std::string dir = with_rig_pools(test::fresh_nv_dir("sprayer_pool_damaged"));
  damage_file(dir, d);
  test::boot_image(dir);
  test::VirtualTerminal vt(0);
  switch_on_and_run(vt);
  expect_damage_told(vt, d, "Stored pool damaged");
  sim::power_off();
}

// Damage of every kind and place, found at the start or arising while the
// sprayer runs (after the start's check, before the terminal connects), on
// an English and a German terminal. Damage that arises while running is
// found when the terminal refuses the pool it reached (once: the next
// sequence gives the page); damage of a container this sprayer's pool does
// not take (the library) leaves the pool in use and is found at the next
// start. Then the pools written again: the next start uploads and stores
// the sprayer's pool and shows its work mask.
TEST(SprayerPoolDamage, EveryDamageIsToldAndTheRewrittenPoolServesAgain) {
  const Damage kinds[] = {
      {"the container's head zeroed (4 KiB)", kMainPool, kSmallErase, 0x00, kMainPool, ""},
      {"the container's head erased (4 KiB)", kMainPool, kSmallErase, 0xFF, kMainPool, ""},
      {"a 64 KiB sector of the complements erased", kMainPool + 2 * kSector, kSector, 0xFF, kMainPool, "NB72QKT"},
      {"one bit of the main part flipped", kMainPool + 0x12345u, 1, -1, kMainPool, "NB72QKT"},
      {"the library's container zeroed (4 KiB)", kLibraryPool + 0x400u, kSmallErase, 0x00, kLibraryPool, "Q3LIBXA"},
      {"the service pool's data zeroed (4 KiB)", kServicePool + 0x800u, kSmallErase, 0x00, kServicePool, "DIAG_XA"},
  };
  struct Terminal {
    const char* language;
    const char* title;
  };
  const Terminal terminals[] = {{"en", "Stored pool damaged"}, {"de", "Pool im Speicher defekt"}};
  int row = 0;
  for (const Damage& d : kinds)
    for (const bool while_running : {false, true}) {
      const Terminal& t = terminals[row++ % 2];
      SCOPED_TRACE(std::string(d.what) + (while_running ? ", while running" : ", before the start") + ", " +
                   t.language);
      const std::string dir = with_rig_pools(test::fresh_nv_dir("sprayer_pool_damage"));
      if (!while_running) damage_file(dir, d);
      test::boot_image(dir);
      test::VtSetup setup;
      setup.language[0] = uint8_t(t.language[0]);
      setup.language[1] = uint8_t(t.language[1]);
      test::VirtualTerminal vt(0, setup);
      if (!while_running) {
        switch_on_and_run(vt);
        expect_damage_told(vt, d, t.title);
        sim::power_off();
        continue;
      }
      sim::run_until(5000 * kMilli); // the store built, no terminal yet
      damage(spi_mem_test::flash_content(0), d);
      switch_on_and_run(vt);
      sim::run_until(kRefusedAndSentAgain);
      if (d.container != kLibraryPool) {
        expect_damage_told(vt, d, t.title);
      } else {
        // This sprayer's pool takes nothing of the library: the pool in
        // use stays; the next start finds the damage.
        EXPECT_EQ(vt.model().active_mask(), 14001u) << vt.describe();
        sim::power_off();
        test::boot_image(dir);
        test::VirtualTerminal again(0, setup);
        switch_on_and_run(again);
        expect_damage_told(again, d, t.title);
      }
      sim::power_off();
    }

  // The pools written again over the damaged flash: the next start sends
  // the pool, stores it and shows the work mask.
  const std::string dir = with_rig_pools(test::fresh_nv_dir("sprayer_pool_damage"));
  damage_file(dir, kinds[2]);
  test::boot_image(dir);
  {
    test::VirtualTerminal vt(0);
    switch_on_and_run(vt);
    EXPECT_EQ(vt.model().active_mask(), 1u);
  }
  sim::power_off();
  with_rig_pools(dir);
  test::boot_image(dir);
  test::VirtualTerminal vt(0);
  switch_on_and_run(vt);
  EXPECT_EQ(vt.model().active_mask(), 14001u) << vt.describe();
  EXPECT_EQ(vt.model().stored_versions().count("NB72QKT"), 1u);
  EXPECT_NE(Fault__OP_DamagedPool.pValue->Status, SETFAULT) << "raised again only by a damage";
  sim::power_off();
}

} // namespace
