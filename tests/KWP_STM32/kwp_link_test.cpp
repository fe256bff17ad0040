// The runtime's diagnostic link on the booted sprayer image, driven by the
// diagnostic tester: the runtime's named files (the binary parameter file
// in its stored layout, built from sections whose copies the test puts in
// FRAM, written back and taken over or refused; the configuration file in
// its ring; the context file), the automatic close of an idle file, the
// level-5 state, execute commands, the application's files, and the
// runtime's diagnostic commands (pins, functions, names, identity, rings,
// the binary parameter file in pieces, restart).
#include <cstring>

#include "CL_AddressManager.h"
#include "CL_Bip.h"
#include "CL_Bridge.h"
#include "CL_Fault.h"
#include "CL_FaultMemory.h"
#include "CL_Hard.h"
#include "CL_KWPLink.h"
#include "CL_KWPLinkDeps.h"
#include "CL_Log.h"
#include "CL_ProcessDeps.h"
#include "CL_Prom.h"
#include "CL_Ring.h"
#include "CL_Service.h"
#include "CL_WorkMode.h"
#include "UI_Hooks_standin.h"
#include "board/spi_memories_testctl.h"
#include "kwp_image_fixture.h"
#include "support/bip_file.h"
#include "support/firmware_spy.h"

// The source of the last configuration file the link and the binary
// parameter files announced to the diagnostic task; the tests of the
// take-over hold it back from the task, those of the apply let it through.
static int g_new_configuration_source = -1;

namespace {

using kwp_test::be32;
using kwp_test::bytes_of;
using kwp_test::cat;
using kwp_test::KwpImage;
using namespace bip_test;

constexpr uint8_t kOtherError = 0xFF;
constexpr uint32_t kSection1Nv = 0xFF000B00u, kSection8Nv = 0xFF001000u;
constexpr uint16_t kSection1Len = 100, kSection8Len = 1000;

uint8_t g_section1[256], g_section8[4096];

std::vector<uint8_t> le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

class Link : public KwpImage {
protected:
  void SetUp() override {
    test::hold_new_configurations([](uint8_t source) { g_new_configuration_source = source; });
  }
  static void wait_diag_ready() {
    sim::run_until(sim::now() + 5 * sim::kSecond, [] { return SERVICE_IsReady(SERVICE_DIAG_READY); });
    ASSERT_TRUE(SERVICE_IsReady(SERVICE_DIAG_READY));
  }
  // Runs until the configuration ring (created by the diagnostic task) is erased and usable.
  void wait_config_ring() {
    sim::run_until(sim::now() + 10 * sim::kSecond,
                   [] { return DIAG_ConfigFile != RING_NO_RING && RING_Manager[DIAG_ConfigFile].LastOperation > 0; });
    ASSERT_NE(DIAG_ConfigFile, RING_NO_RING);
    ASSERT_GT(RING_Manager[DIAG_ConfigFile].LastOperation, 0);
  }
  // Boots with sections 1 and 8 registered (section 8 of `s8_len` bytes),
  // their FRAM copies written by the tester's memory routine: section 1
  // carries the identification. The parameter files open once the
  // diagnostic task has set up its rings and reported ready.
  void boot_with_sections(const std::string& name, uint16_t s8_len = kSection8Len) {
    boot(name);
    wait_diag_ready();
    _ConfigStruct_t& c = ISO_Application.Config_Data;
    c.arSection[1] = {g_section1, kSection1Nv, kSection1Len, 256, 0};
    c.arSection[8] = {g_section8, kSection8Nv, s8_len, sizeof g_section8, 0};
    std::vector<uint8_t> s1(kSection1Len), s8(s8_len);
    for (size_t i = 0; i < s1.size(); ++i) s1[i] = uint8_t(i * 3);
    for (size_t i = 0; i < s8.size(); ++i) s8[i] = uint8_t(i * 7 + 1);
    std::memcpy(&s1[0], "\x39\x30\x00\x00", 4); // serialnr_job 12345
    s1[16] = 'A', s1[17] = 'B';                 // customer_id_machine "AB"
    std::memcpy(&s1[45], "SPRAYER\0\0\0", 10);
    s1[55] = 7;
    section1 = s1, section8 = s8;
    enter(0x85, 3);
    fram_write(kSection1Nv, s1);
    fram_write(kSection8Nv, s8);
  }
  void fram_write(uint32_t nv, const std::vector<uint8_t>& data) {
    for (size_t at = 0; at < data.size(); at += 512) {
      const size_t n = std::min<size_t>(512, data.size() - at);
      auto req = cat(cat(cat({0x31, 0x98, 5}, le16(uint32_t(n))), le32(nv + uint32_t(at))),
                     std::vector<uint8_t>(data.begin() + at, data.begin() + at + n));
      auto a = tester().request(req);
      ASSERT_TRUE(a && (*a)[0] == 0x71);
    }
  }
  uint8_t close(uint8_t h) {
    auto a = tester().request({0xB1, h}, 12 * sim::kSecond);
    return a && a->size() >= 3 ? (*a)[2] : 0xEE;
  }
  // The whole file in reads of at most 1000 bytes.
  std::vector<uint8_t> read_all(uint8_t h, uint32_t n) {
    std::vector<uint8_t> out;
    for (uint32_t at = 0; at < n;) {
      const uint32_t k = std::min<uint32_t>(1000, n - at);
      auto r = read(h, k);
      EXPECT_EQ(r.first, 0) << "at " << at;
      if (r.first != 0) break;
      out.insert(out.end(), r.second.begin(), r.second.end());
      at += k;
    }
    return out;
  }
  // Boots with the sections, reads the parameter file, changes it at each
  // (offset, XOR mask), renews its CRCs and writes it to the forced file,
  // left open; announced files reach the diagnostic task from now on.
  std::vector<uint8_t> write_forced_file(const std::string& name,
                                         std::initializer_list<std::pair<size_t, uint8_t>> changes) {
    boot_with_sections(name);
    EXPECT_EQ(open("Parameters_File.BIP"), 0x40);
    std::vector<uint8_t> w = read_all(0x40, 1514);
    EXPECT_EQ(close(0x40), 0);
    if (w.size() != 1514u) return {};
    for (const auto& [at, x] : changes) w[at] ^= x;
    protect(w);
    test::hold_new_configurations(nullptr);
    EXPECT_EQ(open("Forced_Parameters_File.BIP"), 0x46);
    EXPECT_EQ(write(0x46, w), 0);
    return w;
  }
  // A routine of the runtime (service 0x31).
  std::optional<std::vector<uint8_t>> routine(const std::vector<uint8_t>& req) {
    return tester().request(cat({0x31}, req), 3 * sim::kSecond);
  }
  std::vector<uint8_t> section1, section8;
};

// ---------------------------------------------------------------- binary parameter file
// Sections 1 and 8 of 100 and 1000 bytes give a file of 1514 bytes in the
// stored layout, read piecewise; every CRC checks against an independent
// CRC-16 and the sections' bytes are their FRAM copies.
TEST_F(Link, ParameterFileIsBuiltInItsStoredLayout) {
  boot_with_sections("bip_read");
  EXPECT_EQ(length("Parameters_File.BIP"), std::make_pair(uint8_t(0), 1514u));
  ASSERT_EQ(open("Parameters_File.BIP"), KWPLINK_FILE_PARAMETERS);
  EXPECT_EQ(read(0x40, 1515).first, kOtherError) << "past the end";
  std::vector<uint8_t> f = read_all(0x40, 1514);
  ASSERT_EQ(f.size(), 1514u);
  EXPECT_EQ(BIP_MemID, 0) << "deleted after its last byte";
  EXPECT_EQ(close(0x40), 0);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "KXBP");
  EXPECT_EQ(rd16(f, 4), crc16(&f[6], 18));
  EXPECT_EQ(rd16(f, 6), 2);
  EXPECT_EQ(std::vector<uint16_t>({rd16(f, 8), rd16(f, 12), rd16(f, 14)}), std::vector<uint16_t>({1, 24, 338}));
  EXPECT_EQ(std::vector<uint16_t>({rd16(f, 16), rd16(f, 20), rd16(f, 22)}), std::vector<uint16_t>({2, 362, 1152}));
  EXPECT_EQ(rd16(f, 10), crc16(&f[24], 338));
  EXPECT_EQ(rd16(f, 18), crc16(&f[362], 1152));
  EXPECT_EQ(rd16(f, 24), 5) << "information items";
  EXPECT_EQ(rd16(f, 352), BIP_ECU_SOURCE) << "writing source";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[96])), "AB_12345, SPRAYER Is 7");
  EXPECT_EQ(rd16(f, 364), (1 << 1) | (1 << 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[366])), "#BIP V1");
  EXPECT_EQ(rd16(f, 362), crc16(&f[364], 34 + 16));
  EXPECT_EQ(std::vector<uint32_t>({rd32(f, 398), rd16(f, 402), rd32(f, 406), rd16(f, 410)}),
            std::vector<uint32_t>({52, 100, 152, 1000}));
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 362 + 52, f.begin() + 362 + 152), section1);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 362 + 152, f.end()), section8);
  EXPECT_EQ(rd16(f, 404), crc16(section1.data(), 100));
  EXPECT_EQ(rd16(f, 412), crc16(section8.data(), 1000));
}

// A changed file written back is taken over and announced to the
// diagnostic task; files with a wrong header, a wrong area CRC, a section
// table pointing outside the file or longer than this computer's file are
// refused at the close and leave no file.
TEST_F(Link, WrittenParameterFileIsTakenOverOrRefused) {
  boot_with_sections("bip_write");
  ASSERT_EQ(open("Parameters_File.BIP"), 0x40);
  std::vector<uint8_t> f = read_all(0x40, 1514);
  ASSERT_EQ(close(0x40), 0);
  ASSERT_EQ(f.size(), 1514u);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    bool accepted;
  };
  const Case cases[] = {
      {"changed value, CRCs renewed", [](std::vector<uint8_t>& v) { v[362 + 152 + 10] ^= 0xFF, protect(v); }, true},
      {"wrong identifier", [](std::vector<uint8_t>& v) { v[0] = 'X', protect(v); }, false},
      {"header CRC", [](std::vector<uint8_t>& v) { v[4] ^= 1; }, false},
      {"area CRC", [](std::vector<uint8_t>& v) { v[362 + 152] ^= 1; }, false},
      {"information area CRC", [](std::vector<uint8_t>& v) { v[100] ^= 1; }, false},
      {"parameter area's CRC damaged, header CRC renewed",
       [](std::vector<uint8_t>& v) {
         wr16(v, 18, uint16_t(rd16(v, 18) ^ 1));
         wr16(v, 4, crc16(&v[6], 18));
       },
       false},
      {"information area's CRC damaged, header CRC renewed",
       [](std::vector<uint8_t>& v) {
         wr16(v, 10, uint16_t(rd16(v, 10) ^ 0x100));
         wr16(v, 4, crc16(&v[6], 18));
       },
       false},
      {"section beyond the file", [](std::vector<uint8_t>& v) { v[406] = 0xF0, v[407] = 0x10, protect(v); }, false},
      {"parameter area beyond the file", [](std::vector<uint8_t>& v) { wr16(v, 22, 2000), protect(v); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> w = f;
    c.spoil(w);
    g_new_configuration_source = -1;
    ASSERT_EQ(open("Parameters_File.BIP"), 0x40);
    ASSERT_EQ(write(0x40, w), 0);
    EXPECT_EQ(close(0x40), 0);
    if (c.accepted) {
      EXPECT_EQ(g_new_configuration_source, BIP_KXC_SOURCE);
      ASSERT_NE(BIP_MemID, 0);
      EXPECT_EQ(BIP_MemOffset[8], 362u + 152u);
      EXPECT_EQ(BIP_MemSize[8], 1000u);
      EXPECT_EQ(BIP_GetFilePointer()[362 + 152 + 10], w[362 + 152 + 10]);
      // While it waits to be decided, a read of the parameter file neither
      // shows nor deletes it: answered busy, to be asked again.
      const uint16_t received = BIP_MemID;
      ASSERT_EQ(open("Parameters_File.BIP"), 0x40);
      EXPECT_EQ(tester().request({0xB3, 0x40, 0, 0, 0, 0x05, 0xEA}), bytes_of({0x7F, 0xB3, 0x21}));
      EXPECT_EQ(close(0x40), 0);
      EXPECT_EQ(BIP_MemID, received) << "the received configuration is kept";
      BIP_DeleteConfigurationMemoryFile();
    } else {
      EXPECT_EQ(g_new_configuration_source, -1);
      EXPECT_EQ(BIP_MemID, 0) << "nothing kept";
    }
    EXPECT_EQ(BIP_KwpTransfer, 0);
  }
  ASSERT_EQ(open("Parameters_File.BIP"), 0x40);
  EXPECT_EQ(write(0x40, std::vector<uint8_t>(1515, 0)), kOtherError) << "longer than this computer's file";
  EXPECT_EQ(close(0x40), 0);
}

// A bare parameter area is taken over only when its mask is this
// computer's and every section it announces lies in the bytes received.
TEST_F(Link, BareParameterAreaMustFitTheBytesReceived) {
  boot_with_sections("bip_bare");
  ASSERT_EQ(open("Parameters_File.BIP"), 0x40);
  std::vector<uint8_t> f = read_all(0x40, 1514);
  ASSERT_EQ(close(0x40), 0);
  // Section 8 ends in 200 zero bytes (with its CRC over them): an area cut
  // before them still has a matching CRC over a zero-filled buffer.
  std::vector<uint8_t> area(f.begin() + 362, f.end());
  std::fill(area.end() - 200, area.end(), 0);
  wr16(area, 36 + 8 + 6, crc16(&area[152], 1000));
  struct Case {
    const char* what;
    size_t keep; // bytes of the area sent
    uint16_t mask;
    bool accepted;
  };
  const Case cases[] = {
      {"whole area", area.size(), 0x0102, true},
      {"cut inside section 8", area.size() - 200, 0x0102, false},
      {"cut inside the table", 40, 0x0102, false},
      {"other mask", area.size(), 0x0002, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> a = area;
    wr16(a, 2, c.mask);
    wr16(a, 0, crc16(&a[2], 34 + 16));
    a.resize(c.keep);
    g_new_configuration_source = -1;
    ASSERT_EQ(open("Parameters_File.BIP"), 0x40);
    ASSERT_EQ(write(0x40, a), 0);
    EXPECT_EQ(close(0x40), 0);
    EXPECT_EQ(g_new_configuration_source, c.accepted ? BIP_KXC_SOURCE : -1);
    EXPECT_EQ(BIP_MemID != 0, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(BIP_MemOffset[0], 1514u);
    }
    BIP_DeleteConfigurationMemoryFile();
  }
}

// "Config" "Save" builds the file and hands it to the configuration ring:
// the handle goes to the PROM task and is no longer the current file, so
// it is released once only; the configuration file then holds it, and the
// diagnostic task's step counter is idle again.
TEST_F(Link, SavedConfigurationGoesToTheRingAndIsReleasedOnce) {
  boot_with_sections("bip_save");
  wait_config_ring();
  const uint8_t bad_release = Fault__VMem_BadRelease.pValue->Occurence;
  EXPECT_EQ(length("Configurations_File.CFG").first, 10) << "empty ring";
  ASSERT_EQ(open("Configurations_File.CFG"), 0x41);
  EXPECT_EQ(write(0x41, {1, 2, 3}), kOtherError) << "the PROM task drops ring writes during the lock";
  EXPECT_EQ(close(0x41), 0);
  run_ms(500);
  EXPECT_EQ(length("Configurations_File.CFG").first, 10) << "nothing appended";
  auto a = tester().request({0xA6, 6, 4, 'C', 'o', 'n', 'f', 'i', 'g', 'S', 'a', 'v', 'e'});
  EXPECT_EQ(a, bytes_of({0xE6}));
  EXPECT_EQ(BIP_MemID, 0) << "handed to the PROM task";
  EXPECT_EQ(BIP_DeleteConfigurationMemoryFile(), 0);
  run_ms(500);
  EXPECT_EQ(Fault__VMem_BadRelease.pValue->Occurence, bad_release);
  EXPECT_EQ(length("Configurations_File.CFG"), std::make_pair(uint8_t(0), 1514u));
  EXPECT_EQ(DIAG_PartCounter, DIAG_APPLY_IDLE) << "the save is over";
  ASSERT_EQ(open("Configurations_File.CFG"), 0x41);
  EXPECT_EQ(write(0x41, {1, 2, 3}), kOtherError) << "so the PROM task holds ring writes back again";
  EXPECT_EQ(close(0x41), 0);
  ASSERT_EQ(open("Configurations_File.CFG"), 0x41);
  std::vector<uint8_t> stored = read_all(0x41, 1514);
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "KXBP");
  EXPECT_EQ(rd16(stored, 352), BIP_KWP_SOURCE);
  EXPECT_EQ(read(0x41, 1).first, kOtherError) << "past the ring's data";
  EXPECT_EQ(close(0x41), 0);
  EXPECT_EQ(remove("Parameters_File.BIP"), bytes_of({0xF2, 0x01, 7})) << "the parameter file is not deleted";
  const std::string cfg = "Configurations_File.CFG";
  EXPECT_EQ(remove(cfg), bytes_of({0xF2, 0x01, 0}));
  run_ms(500);
  EXPECT_EQ(length(cfg).first, 10) << "erased";
}

// ---------------------------------------------------------------- files and time-out
// The context file opens, answers no data and has 137 bytes; a second file
// is refused while one is open; files without their store do not open.
TEST_F(Link, RuntimeFilesOpenOnlyWithTheirStore) {
  boot("link_files");
  enter(0x85);
  EXPECT_EQ(length("ECU_Context.bin"), std::make_pair(uint8_t(0), 137u));
  ASSERT_EQ(open("ECU_Context.bin"), KWPLINK_FILE_CONTEXT);
  EXPECT_EQ(open("Configurations_File.CFG"), -6) << "one file at a time";
  EXPECT_EQ(read(0x45, 16).first, kOtherError) << "not readable";
  EXPECT_EQ(write(0x45, {1}), 0x33) << "writes need level 3 (7F B4 33)";
  EXPECT_EQ(close(0x45), 0);
  EXPECT_EQ(KWPLink_FileId, 0);
  EXPECT_EQ(open("ECU_AuxII_File.bin"), -3) << "no assignment ring";
  EXPECT_EQ(length("Forced_Parameters_File.BIP").first, 3) << "no length";
}

// A file left for 2.5 s without a read or write is closed; a read within
// that time starts it again.
TEST_F(Link, IdleFileIsClosedAfterTwoAndAHalfSeconds) {
  boot("link_timeout");
  enter(0x85);
  ASSERT_EQ(open("ECU_Context.bin"), 0x45);
  run_ms(2000);
  EXPECT_EQ(read(0x45, 1).first, kOtherError);
  run_ms(2000);
  EXPECT_EQ(KWPLink_FileId, 0x45) << "2 s since the last read";
  run_ms(700);
  EXPECT_EQ(KWPLink_FileId, 0) << "closed by the time-out";
  follow_server(); // claimed meanwhile: without a level no lock keeps the server's address
  EXPECT_EQ(open("ECU_Context.bin"), -6) << "the server still holds the handle";
  EXPECT_EQ(close(0x45), kOtherError) << "the link no longer knows it";
  EXPECT_EQ(open("ECU_Context.bin"), 0x45);
}

// The history log: the link's own debug lines captured in the log ring
// are read back through the file and ring 1, time-stamped; deleting the
// file erases the ring.
TEST_F(Link, HistoryFileServesTheLogRing) {
  boot("link_history");
  wait_config_ring();
  enter(0x85);
  EXPECT_EQ(open("ECU_History_File.LOG"), -3) << "no log ring";
  LOG_RingBuffer = DIAG_ConfigFile; // a ring for the log
  LOG_CaptureDebugData = 1;
  ASSERT_EQ(open("ECU_Context.bin"), 0x45);
  EXPECT_EQ(close(0x45), 0);
  LOG_CaptureDebugData = 0;
  run_ms(300);
  const auto len = length("ECU_History_File.LOG");
  ASSERT_EQ(len.first, 0);
  ASSERT_GT(len.second, 0u);
  ASSERT_EQ(open("ECU_History_File.LOG"), 0x43);
  const std::vector<uint8_t> log = read_all(0x43, len.second);
  EXPECT_EQ(close(0x43), 0);
  const std::string text(log.begin(), log.end());
  const size_t line = text.find("> KWP file: OpenFile ECU_Context.bin (69)");
  ASSERT_NE(line, std::string::npos) << text;
  EXPECT_EQ(text.rfind("\r\n", line), line - 21) << "behind its time stamp";
  enter(0x90, 1);
  auto ring = routine(cat(cat({0xD8, 1, 0}, le16(len.second)), {0, 0, 0, 0}));
  ASSERT_TRUE(ring);
  ASSERT_GE(ring->size(), 14u + len.second);
  EXPECT_EQ(std::vector<uint8_t>(ring->begin() + 14, ring->begin() + 14 + len.second), log);
  enter(0x85, 3);
  const std::string name = "ECU_History_File.LOG";
  EXPECT_EQ(remove(name), bytes_of({0xF2, 0x01, 0}));
  run_ms(500);
  EXPECT_EQ(length(name).first, 10) << "erased";
  EXPECT_EQ(open(name), -3) << "no data to read";
}

// The fault file after a fault: it holds the fault's record, reads back in its layout (header, version, entries with
// their CRC, the active fault, the events and their CRC-32) through the
// file and the command form, and the fault memory routine answers the 366
// bytes of the entries. Deleting the file erases the event ring.
// A fault raised at the start, before the fault event ring exists, enters
// the ring once it does: the fault file opens with it as the only fault.
TEST_F(Link, FaultRaisedBeforeTheEventRingExistsEntersIt) {
  boot("link_early_fault", {}, [] {
    ASSERT_EQ(Fault_Flash_Access, 0u);
    Fault_SetFault(&Fault__Diag_BadNVAdr, 0xB1, 0xB2);
  });
  sim::run_until(sim::now() + 10 * sim::kSecond,
                 [] { return Fault_Flash_Access && RING_CheckIfBufferIsUseable(Fault_RingBuffer); });
  ASSERT_EQ(Fault_Flash_Access, 1u);
  run_ms(1000);
  follow_server();
  enter(0x85, 3);
  // Its set record {ID, ..., Env1 at 20} is among the event records, the
  // part of the fault file before its CRC-32.
  const auto len = length("ECU_Faults_File.FLT");
  ASSERT_EQ(len.first, 0);
  ASSERT_EQ(open("ECU_Faults_File.FLT"), KWPLINK_FILE_FAULTS);
  const std::vector<uint8_t> file = read_all(KWPLINK_FILE_FAULTS, len.second);
  EXPECT_EQ(close(KWPLINK_FILE_FAULTS), 0);
  ASSERT_EQ(file.size(), len.second);
  const uint32_t events = rd32(file, 24), events_end = events + rd32(file, 28) - 4;
  bool found = false;
  for (uint32_t at = events; at + sizeof(Fault_Entry_Ring) <= events_end; at += sizeof(Fault_Entry_Ring))
    found |= rd16(file, at) == Fault__Diag_BadNVAdr.pParameters->ID && rd32(file, at + 20) == 0xB1u;
  EXPECT_TRUE(found) << "the early fault's record";
}

// With no fault event recorded (the tester erased them) the fault file
// answers its length and opens as any other time: its header, version,
// records and no active fault, then an empty events part with its CRC-32.
TEST_F(Link, AnEmptyFaultFileOpensAndReadsAsLongAsItsLengthSays) {
  boot("link_empty_faults");
  sim::run_until(sim::now() + 10 * sim::kSecond,
                 [] { return Fault_Flash_Access && RING_CheckIfBufferIsUseable(Fault_RingBuffer); });
  ASSERT_EQ(Fault_Flash_Access, 1u);
  enter(0x85, 3);
  EXPECT_EQ(remove("ECU_Faults_File.FLT"), bytes_of({0xF2, 0x01, 0}));
  run_ms(500);
  ASSERT_EQ(RING_GetDataSize(Fault_RingBuffer), 0) << "no event held";
  const auto len = length("ECU_Faults_File.FLT");
  ASSERT_EQ(len.first, 0);
  ASSERT_EQ(open("ECU_Faults_File.FLT"), KWPLINK_FILE_FAULTS);
  const std::vector<uint8_t> file = read_all(KWPLINK_FILE_FAULTS, len.second);
  EXPECT_EQ(close(KWPLINK_FILE_FAULTS), 0);
  ASSERT_EQ(file.size(), len.second);
  EXPECT_EQ(rd32(file, 28), 4u) << "no event bytes, their CRC-32";
  EXPECT_EQ(rd32(file, 24) + 4u, len.second) << "the events end the file";
  EXPECT_EQ(rd32(file, len.second - 4), 0u) << "the CRC-32 of nothing";
}

TEST_F(Link, FaultFileAndMemoryAreReadAfterAFault) {
  boot("link_faults");
  sim::run_until(sim::now() + 10 * sim::kSecond,
                 [] { return Fault_Flash_Access && RING_CheckIfBufferIsUseable(Fault_RingBuffer); });
  ASSERT_EQ(Fault_Flash_Access, 1u);
  Fault_SetFault(&Fault__Diag_BadNVAdr, 0xA1, 0xA2);
  run_ms(1000);
  enter(0x85, 3);
  const auto len = length("ECU_Faults_File.FLT");
  ASSERT_EQ(len.first, 0);
  ASSERT_EQ(open("ECU_Faults_File.FLT"), KWPLINK_FILE_FAULTS);
  const std::vector<uint8_t> file = read_all(KWPLINK_FILE_FAULTS, len.second);
  EXPECT_EQ(close(KWPLINK_FILE_FAULTS), 0);
  ASSERT_EQ(file.size(), len.second);
  EXPECT_EQ(rd32(file, 0), 32u) << "header size";
  const uint32_t entries = rd32(file, 8), active = rd32(file, 16), events = rd32(file, 24);
  EXPECT_EQ(active, entries + 362);
  bool found = false; // among the active faults {ID, Env1, Env2}, before their CRC-16
  for (uint32_t at = active; at + 10 <= active + rd32(file, 20) - 2; at += 10)
    found |= rd16(file, at) == Fault__Diag_BadNVAdr.pParameters->ID && rd32(file, at + 2) == 0xA1u;
  EXPECT_TRUE(found) << "the fault is active";
  EXPECT_EQ(events + rd32(file, 28), len.second) << "the events end the file";
  // In windows from 100 bytes: the file is delivered in whole parts, each
  // answer's count is the bytes it carries (58 of the first 100: the
  // header and the version), a window too small for the next part is
  // refused and moves nothing, and the windows add up to the file.
  ASSERT_EQ(length("ECU_Faults_File.FLT"), len) << "a new reading from the start";
  ASSERT_EQ(open("ECU_Faults_File.FLT"), KWPLINK_FILE_FAULTS);
  std::vector<uint8_t> windows;
  bool short_window = false, refused_window = false;
  uint32_t window = 100;
  for (int i = 0; i < 200 && windows.size() < len.second; ++i) {
    const uint32_t ask = std::min<uint32_t>(window, len.second - uint32_t(windows.size()));
    auto a = tester().request(cat({0xB3, KWPLINK_FILE_FAULTS, 0x00}, be32(ask)));
    ASSERT_TRUE(a && a->size() >= 7);
    if ((*a)[2] != 0) {
      EXPECT_EQ(a->size(), 7u);
      refused_window = true;
      window *= 4;
      continue;
    }
    const uint32_t n = uint32_t((*a)[3]) << 24 | uint32_t((*a)[4]) << 16 | uint32_t((*a)[5]) << 8 | (*a)[6];
    EXPECT_EQ(n, a->size() - 7) << "the count is what the answer carries";
    if (windows.empty()) {
      EXPECT_EQ(n, 58u);
    }
    short_window |= n < ask;
    windows.insert(windows.end(), a->begin() + 7, a->end());
  }
  EXPECT_TRUE(refused_window);
  EXPECT_TRUE(short_window) << "a part did not fit a window";
  EXPECT_EQ(windows, file);
  EXPECT_EQ(close(KWPLINK_FILE_FAULTS), 0);

  enter(0x90, 1);
  auto memory = routine({0xD7});
  ASSERT_TRUE(memory);
  ASSERT_EQ(memory->size(), 2u + 366u);
  EXPECT_EQ(std::vector<uint8_t>(memory->begin() + 2, memory->begin() + 2 + 362),
            std::vector<uint8_t>(file.begin() + entries, file.begin() + entries + 362));
  auto piece = routine(cat({0xF0, 0x03, 0x00, 0, 0, 0}, le16(100))); // offset 0, 100 bytes
  ASSERT_TRUE(piece);
  ASSERT_GE(piece->size(), 12u);
  EXPECT_EQ(std::vector<uint8_t>(piece->begin() + 12, piece->end()),
            std::vector<uint8_t>(file.begin(), file.begin() + (piece->size() - 12)));

  enter(0x85, 3);
  EXPECT_EQ(remove("ECU_Faults_File.FLT"), bytes_of({0xF2, 0x01, 0}));
  run_ms(500);
  EXPECT_EQ(RING_GetDataSize(Fault_RingBuffer), 0) << "its events erased";
}

// The assignment file holds records of 1406 bytes: the newest is read
// whole from offset 0. Writes in the programming session are refused and
// store nothing: the PROM task drops ring writes during the lock.
TEST_F(Link, AssignmentFileReadsTheNewestRecordAndRefusesWritesUnderTheLock) {
  boot("link_aux");
  wait_config_ring();
  AUX_RingId = DIAG_ConfigFile; // a ring for the assignments
  enter(0x85);
  EXPECT_EQ(length("ECU_AuxII_File.bin").first, 10) << "empty";
  std::vector<uint8_t> rec(1406), newer(1406);
  for (size_t i = 0; i < rec.size(); ++i) rec[i] = uint8_t(i), newer[i] = uint8_t(i * 5 + 3);
  enter(0x90, 1);
  uint32_t held = 0;
  for (const auto* r : {&rec, &newer}) {
    auto a = routine(cat(cat(cat({0xD9, 4, 0}, le16(1406)), le32(held)), cat({0, 0, 0, 0}, *r)));
    ASSERT_TRUE(a);
    ASSERT_EQ(rd16(*a, 4), 1406) << "appended";
    held += 1406;
    run_ms(500);
  }
  enter(0x85, 3);
  EXPECT_EQ(length("ECU_AuxII_File.bin"), std::make_pair(uint8_t(0), 1406u));
  ASSERT_EQ(open("ECU_AuxII_File.bin"), 0x44);
  auto r = read(0x44, 1406);
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, newer) << "the newest record";
  EXPECT_EQ(read(0x44, 1406).first, kOtherError) << "only from the start";
  EXPECT_EQ(close(0x44), 0);
  ASSERT_EQ(open("ECU_AuxII_File.bin"), 0x44);
  EXPECT_EQ(write(0x44, rec), kOtherError) << "the lock holds";
  EXPECT_EQ(close(0x44), 0);
  run_ms(500);
  EXPECT_EQ(RING_GetDataSize(AUX_RingId), int32_t(held)) << "nothing appended";
}

// The forced parameter file is applied before its close is answered: the
// diagnostic task writes the changed sections, reads them back, tells the
// application, clears the forced flag (the close answers success) and
// restarts the computer 2 s later. A forced file refused at its close
// answers failure at once and leaves nothing forced behind.
TEST_F(Link, ForcedParameterFileIsAppliedBeforeItsCloseIsAnswered) {
  boot_with_sections("link_forced");
  ASSERT_EQ(open("Parameters_File.BIP"), 0x40);
  std::vector<uint8_t> f = read_all(0x40, 1514);
  ASSERT_EQ(close(0x40), 0);
  test::hold_new_configurations(nullptr);

  std::vector<uint8_t> bad = f;
  bad[362 + 152 + 10] ^= 0xFF; // CRCs not renewed
  ASSERT_EQ(open("Forced_Parameters_File.BIP"), 0x46);
  ASSERT_EQ(write(0x46, bad), 0);
  sim::Nanos t0 = sim::now();
  EXPECT_EQ(close(0x46), kOtherError) << "refused";
  EXPECT_LT(sim::now() - t0, sim::kSecond) << "without waiting for the diagnostic task";
  EXPECT_EQ(DIAG_ConfigSettingIsForced, 0);

  std::vector<uint8_t> w = f;
  w[362 + 52 + 60] ^= 0xFF;  // section 1
  w[362 + 152 + 10] ^= 0xFF; // section 8
  protect(w);
  ASSERT_EQ(open("Forced_Parameters_File.BIP"), 0x46);
  EXPECT_EQ(read(0x46, 16).first, kOtherError) << "not readable";
  ASSERT_EQ(write(0x46, w), 0);
  UI_HookTraceClear();
  t0 = sim::now();
  EXPECT_EQ(close(0x46), 0) << "applied";
  EXPECT_LT(sim::now() - t0, 10 * sim::kSecond);
  EXPECT_EQ(DIAG_ConfigSettingIsForced, 0);
  EXPECT_EQ(KWPLink_FileId, 0);
  EXPECT_EQ(std::vector<uint8_t>(g_section1, g_section1 + kSection1Len),
            std::vector<uint8_t>(w.begin() + 362 + 52, w.begin() + 362 + 152))
      << "the working memory";
  bool told = false;
  for (uint16_t i = 0; i < UI_HookTraceCount && i < UI_HOOK_TRACE_SIZE; ++i)
    told |= UI_HookTrace[i].hook == UI_HOOK_NEW_CONFIGURATION && UI_HookTrace[i].arg == BIP_KXC_SOURCE;
  EXPECT_TRUE(told) << "the application is told before the restart";
  // Until the restart the applied configuration is not disturbed.
  EXPECT_EQ(tester().request({0xA6, 6, 4, 'C', 'o', 'n', 'f', 'i', 'g', 'S', 'a', 'v', 'e'}),
            bytes_of({0x7F, 0xA6, 0x10}))
      << "no save";
  ASSERT_EQ(open("Parameters_File.BIP"), 0x40);
  EXPECT_EQ(read(0x40, 100).first, kOtherError) << "no new transfer";
  EXPECT_EQ(write(0x40, std::vector<uint8_t>(100, 0)), kOtherError);
  EXPECT_EQ(close(0x40), 0);
  EXPECT_EQ(sim::run_until(sim::now() + 3 * sim::kSecond), sim::Stop::TimeReached)
      << "no restart while the tester holds the programming lock";
  EXPECT_EQ(tester().stop_session(), bytes_of({0x60}));
  const sim::Nanos freed = sim::now();
  EXPECT_EQ(sim::run_until(sim::now() + 3 * sim::kSecond), sim::Stop::Reset) << "restarted once the lock is free";
  EXPECT_GE(sim::now() - freed, 1900 * sim::kMilli) << "2 s later";

  // The stored copies are the written file's sections, and so is the file
  // built after the restart.
  reboot();
  wait_diag_ready();
  _ConfigStruct_t& c = ISO_Application.Config_Data;
  c.arSection[1] = {g_section1, kSection1Nv, kSection1Len, 256, 0};
  c.arSection[8] = {g_section8, kSection8Nv, kSection8Len, sizeof g_section8, 0};
  enter(0x85, 3);
  ASSERT_EQ(open("Parameters_File.BIP"), 0x40);
  std::vector<uint8_t> after = read_all(0x40, 1514);
  ASSERT_EQ(close(0x40), 0);
  ASSERT_EQ(after.size(), w.size());
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 362, after.end()), std::vector<uint8_t>(w.begin() + 362, w.end()))
      << "the parameter area";
}

// Closed by the time-out, in the diagnostic task itself, the forced file is
// handed over without waiting and applied all the same.
TEST_F(Link, ForcedParameterFileClosedByTheTimeOutIsApplied) {
  const std::vector<uint8_t> w = write_forced_file("link_forced_timeout", {{362 + 152 + 500, 0x0F}});
  ASSERT_EQ(w.size(), 1514u);
  run_ms(3500);
  EXPECT_EQ(KWPLink_FileId, 0) << "closed by the time-out";
  EXPECT_EQ(DIAG_ConfigSettingIsForced, 0) << "applied";
  EXPECT_EQ(g_section8[500], w[362 + 152 + 500]);
  EXPECT_EQ(tester().stop_session(), bytes_of({0x60}));
  EXPECT_EQ(sim::run_until(sim::now() + 3 * sim::kSecond), sim::Stop::Reset);
}

// A section that reads back differently after its write is written again,
// reported after its third failure (its number in the fault's first word)
// and the apply goes on with the next section to its end.
TEST_F(Link, SectionThatReadsBackWrongIsRetriedReportedAndSkipped) {
  // Section 1 (among the bytes read back) and section 8 changed.
  const std::vector<uint8_t> w = write_forced_file("link_retry", {{362 + 52 + 20, 0xFF}, {362 + 152 + 10, 0xFF}});
  ASSERT_EQ(w.size(), 1514u);
  // The FRAM keeps failing section 1's byte: whenever the new value lands
  // it turns back into the old one.
  uint8_t* fram = spi_mem_test::fram_content(0);
  const uint32_t at = (kSection1Nv & 0xFFFFu) + 20;
  const uint8_t written = w[362 + 52 + 20];
  int writes = 0;
  sim::run_until(sim::now() + 10 * sim::kSecond, [&] {
    if (fram[at] == written) fram[at] ^= 0xFF, ++writes;
    return DIAG_PartCounter == DIAG_APPLY_STEP_RESTART;
  });
  EXPECT_EQ(DIAG_PartCounter, DIAG_APPLY_STEP_RESTART) << "the apply went on to its end";
  EXPECT_EQ(writes, 3) << "written three times";
  const Fault_Value& v = *Fault__Diag_WriteSectionError.pValue;
  EXPECT_EQ(v.Occurence, 1);
  EXPECT_EQ(v.Env1, 1u) << "section 1";
  EXPECT_EQ(fram[(kSection8Nv & 0xFFFFu) + 10], w[362 + 152 + 10]) << "section 8 written after it";
  EXPECT_EQ(DIAG_ConfigSettingIsForced, 0);
}

// A step whose write the PROM task never reports (here: it refuses every
// command) does not hold the apply for ever: after 5 s it is checked as if
// written, retried and reported, and the apply reaches its end.
TEST_F(Link, ApplyStepWithoutAnswerGoesOnAfterFiveSeconds) {
  ASSERT_EQ(write_forced_file("link_no_answer", {{362 + 52 + 20, 0xFF}}).size(), 1514u);
  PROM_MemoryAccessLocked = 1;
  const sim::Nanos t0 = sim::now();
  sim::run_until(sim::now() + 60 * sim::kSecond, [] { return DIAG_PartCounter == DIAG_APPLY_STEP_RESTART; });
  PROM_MemoryAccessLocked = 0;
  EXPECT_EQ(DIAG_PartCounter, DIAG_APPLY_STEP_RESTART);
  EXPECT_GE(sim::now() - t0, 15 * sim::kSecond) << "three writes of section 1 waited for";
  EXPECT_EQ(Fault__Diag_WriteSectionError.pValue->Env1, 1u);
  EXPECT_EQ(DIAG_ConfigSettingIsForced, 0);
}

// The level-5 state is the tester's: level 5 in mode 0x84 or 0x86.
TEST_F(Link, LevelFiveStateFollowsTheTestersLevel) {
  boot("link_level5");
  struct Cell {
    uint8_t mode, level, level5;
  };
  for (const Cell& c : {Cell{0x86, 1, 0}, Cell{0x86, 5, 1}, Cell{0x84, 3, 0}, Cell{0x84, 5, 1}, Cell{0x85, 5, 0}}) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.level));
    enter(c.mode, c.level);
    EXPECT_EQ(KWPLink_IsLevel5Active(), c.level5);
    EXPECT_EQ(tester().stop_session(), bytes_of({0x60}));
    EXPECT_EQ(KWPLink_IsLevel5Active(), 0);
  }
}

// The sprayer's own file: the row-spacing names.
TEST_F(Link, ApplicationFilesAreServedByTheApplication) {
  boot("link_app");
  enter(0x85, 3);
  EXPECT_EQ(length("RowSpacing_name_file"), std::make_pair(uint8_t(0), 75u));
  EXPECT_EQ(open("WorkMode_file"), -3) << "no work-mode ring";
  const int h = open("RowSpacing_name_file");
  ASSERT_EQ(h, 131);
  EXPECT_EQ(write(131, {'B', 'o', 'o', 'm'}), 0);
  EXPECT_EQ(tester().request({0xB5, 131, 0, 0, 0, 0, 72}), bytes_of({0xF5, 131, 9, 0, 0, 0, 0}))
      << "the application's files do not seek";
  EXPECT_EQ(close(131), 0);
  ASSERT_EQ(open("RowSpacing_name_file"), 131);
  EXPECT_EQ(read(131, 4).second, bytes_of({'B', 'o', 'o', 'm'}));
  EXPECT_EQ(read(131, 72).first, kOtherError) << "past its 75 bytes";
  EXPECT_EQ(close(131), 0);
}

// A session change gives an open application file up: after 0x10 and
// after 0x20 the file opens again.
TEST_F(Link, SessionChangeGivesAnApplicationFileUp) {
  boot("link_app_abandon");
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "0x20" : "0x10");
    enter(0x85, 3);
    ASSERT_EQ(open("RowSpacing_name_file"), 131);
    EXPECT_EQ(write(131, {'X', 'Y', 'Z', '!'}), 0);
    if (stop) {
      ASSERT_TRUE(tester().stop_session());
    }
    enter(0x85, 3);
    ASSERT_EQ(open("RowSpacing_name_file"), 131) << "no longer held";
    EXPECT_EQ(close(131), 0);
  }
}

// A written work-mode image becomes the active one only with valid CRCs
// and when the ring can be written: during the lock only while a
// configuration is being saved (the PROM task drops ring writes
// otherwise). A refused one leaves the active image and the ring as they were.
TEST_F(Link, WorkModeImageIsTakenOnlyWithValidChecksumsAndAWritableRing) {
  boot("link_workmode");
  wait_config_ring();
  WorkMode_RingBuffer = DIAG_ConfigFile; // a ring for the work modes
  enter(0x85, 3);
  const _Work_Mode_Complete_Definition before = WorkMode_active;
  std::vector<uint8_t> image(sizeof WorkMode_active, 0x11);
  for (int m = 0; m < 10; ++m) {
    const size_t at = 8 + 1383 * m;
    wr16(image, at + 1381, crc16(&image[at], 1381, 0));
  }
  wr16(image, 13838, crc16(image.data(), 13838, 0));
  std::vector<uint8_t> bad = image;
  bad[100] ^= 1; // work mode 0 no longer matches its CRC
  auto send = [&](const std::vector<uint8_t>& v) {
    ASSERT_EQ(open("WorkMode_file"), 129);
    for (size_t at = 0; at < v.size(); at += 4000)
      ASSERT_EQ(write(129, std::vector<uint8_t>(v.begin() + at, v.begin() + std::min(v.size(), at + 4000))), 0);
  };
  struct Case {
    const char* what;
    const std::vector<uint8_t>* image;
    uint8_t saving; // the diagnostic task's apply step
    bool taken;
    uint8_t ring_at_close; // the work-mode ring when the file is closed
  };
  const uint8_t ring = WorkMode_RingBuffer;
  const Case cases[] = {
      {"bad CRC", &bad, 254, false, ring},
      {"lock without a configuration save", &image, 255, false, ring},
      {"valid, the ring refuses the append", &image, 254, false, uint8_t(RING_NO_RING - 1)},
      {"valid, configuration being saved", &image, 254, true, ring},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DIAG_PartCounter = c.saving;
    send(*c.image);
    WorkMode_RingBuffer = c.ring_at_close;
    EXPECT_EQ(close(129), c.taken ? 0 : kOtherError);
    WorkMode_RingBuffer = ring;
    run_ms(1500);
    DIAG_PartCounter = 255;
    if (c.taken) {
      EXPECT_EQ(std::memcmp(image.data(), &WorkMode_active, image.size()), 0);
      EXPECT_EQ(RING_GetDataSize(WorkMode_RingBuffer), int32_t(image.size()));
    } else {
      EXPECT_EQ(std::memcmp(&before, &WorkMode_active, sizeof before), 0) << "the active image unchanged";
      EXPECT_EQ(RING_GetDataSize(WorkMode_RingBuffer), 0);
    }
  }
  WorkMode_RingBuffer = RING_NO_RING;
}

// ---------------------------------------------------------------- diagnostic commands
TEST_F(Link, RoutinesNeedLevelOneInTheDiagnosticModes) {
  boot("diag_access");
  enter(0x85, 3);
  EXPECT_EQ(routine({0xD5}), bytes_of({0x7F, 0x31, 0x11})) << "mode 0x85";
  enter(0x90);
  EXPECT_EQ(routine({0xD5}), bytes_of({0x7F, 0x31, 0x11})) << "no level";
  enter(0x90, 1);
  auto a = routine({0xD5});
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, cat({0x71, 0xD5}, std::vector<uint8_t>(HW_FctStateTable, HW_FctStateTable + 48)));
  EXPECT_EQ(routine({0xEF, 0xC8}), bytes_of({0x7F, 0x31, 0x11})) << "no tracker";
  EXPECT_EQ(routine({0xF1, 0x03, 0x00}), bytes_of({0x7F, 0x31, 0x11}));
  EXPECT_EQ(routine({0xF8, 0x03, 0x00, 0, 0, 0, 0}), bytes_of({0x7F, 0x31, 0x11})) << "secured commands";
}

// Pin records: every contact of both connectors, or a list of pin codes.
TEST_F(Link, PinRoutinesAnswerARecordPerContact) {
  boot("diag_pins");
  enter(0x90, 1);
  auto all = routine({0xD1, 0xFF});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u + 58u * 7u);
  EXPECT_EQ((*all)[2], 0x41) << "connector 1 contact 1";
  EXPECT_EQ((*all)[2 + 42 * 7], 0x81) << "connector 2 contact 1";
  auto one = routine({0xD2, 0x05, 0x02});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 2u + 7u) << "contact 5 of connector 2, one record";
  EXPECT_EQ((*one)[2], 0x85);
  auto values = routine({0xD3, 0x41, 0x42});
  ASSERT_TRUE(values);
  EXPECT_EQ((*values)[2], 0x41);
}

// Name lists: the header and as many entries as fit.
TEST_F(Link, NameListsAnswerEntriesAndTheNextIndex) {
  boot("diag_names");
  enter(0x90, 1);
  auto faults = routine({0xF0, 0xDA, 0x03, 5, 0, 0, 0});
  ASSERT_TRUE(faults);
  ASSERT_GE(faults->size(), 11u);
  EXPECT_EQ(std::vector<uint8_t>(faults->begin(), faults->begin() + 4), bytes_of({0x71, 0xF0, 0xDA, 0x03}));
  EXPECT_EQ(rd16(*faults, 4), 5) << "entries";
  EXPECT_EQ(rd16(*faults, 6), 5) << "next index";
  EXPECT_EQ((*faults)[8], 27);
  EXPECT_EQ(rd16(*faults, 9), NumberOfFaults);
  EXPECT_EQ(rd16(*faults, 11), Fault_Dict[0]->pParameters->ID);
  auto past = routine({0xF0, 0xDA, 0x03, 5, 0, 0xFF, 0x7F});
  EXPECT_EQ(past, cat(cat({0x71, 0xF0, 0xDA, 0x03, 0, 0, 0xFF, 0xFF, 27}, le16(NumberOfFaults)), {}));
  EXPECT_EQ(routine({0xF0, 0xDA, 0x03, 5, 0, 0}), bytes_of({0x7F, 0x31, 0x11})) << "request of 4 bytes only";
  auto platform = routine({0xF0, 0xDB, 0x03});
  ASSERT_TRUE(platform);
  EXPECT_EQ((*platform)[4], ISO_Application.ECU_Type);
  EXPECT_EQ(platform->back(), 0);
}

// Function names: one entry more than asked for, rows 0 and 0xFFFF
// skipped, the next index or 0xFFFF at the table's end.
TEST_F(Link, FunctionNamesListOneEntryMoreThanAsked) {
  boot("diag_fnames");
  enter(0x90, 1);
  const std::vector<uint8_t> head = cat(cat({34}, le16(DiagStringCurrentNumber)), {});
  auto entry = [](uint16_t id, const std::string& name) {
    std::vector<uint8_t> e = le16(id);
    e.insert(e.end(), name.begin(), name.end());
    e.push_back(0);
    return e;
  };
  ASSERT_GE(DiagStringCurrentNumber, 6);
  std::vector<uint8_t> want = cat(cat(cat({0x71, 0xF0, 0xD9, 0x03}, le16(3)), le16(3)), head);
  for (int i = 0; i < 3; ++i) want = cat(want, entry(arDiagString[i].functionId, arDiagString[i].functionName));
  EXPECT_EQ(routine({0xF0, 0xD9, 0x03, 2, 0, 0, 0}), want);
  // From the fourth row before the end: three names, then the table's end.
  const uint16_t tail = uint16_t(DiagStringCurrentNumber - 4u);
  auto rest = routine({0xF0, 0xD9, 0x03, 100, 0, uint8_t(tail & 0xFFu), uint8_t(tail >> 8)});
  ASSERT_TRUE(rest);
  EXPECT_EQ(rd16(*rest, 6), 0xFFFF) << "the table's end";
  EXPECT_EQ(rd16(*rest, 4), 3) << "the closing row 0xFFFF is skipped";
}

// Data items of external control functions and of the data viewer: their
// formats, and their values by access mode and identifier range.
TEST_F(Link, DataItemsAnswerTheirFormatsAndValues) {
  boot("diag_data");
  enter(0x90, 1);
  EECU_InitializeDataFunction();
  ASSERT_EQ(EECU_RegisterDataFunction(600, 0, 4, EECU_SET_DATA, 0), 0);        // a stored value, 16 bits
  ASSERT_EQ(EECU_RegisterDataFunction(1600, 0, 6, EECU_READING_ACCESS, 0), 1); // the application's (none here)
  EECU_ExchangeTable[0].data_value = 0x12345u;
  DV_RegisteredData[0] = {1700, 6};
  DV_NumOfData = 1;
  EXPECT_EQ(routine({0xF0, 0x01, 0x05, 0xFF}),
            cat(cat(cat(cat({0x71, 0xF0, 0x01, 0x05}, le16(600)), cat({4}, le16(1600))), cat({6}, le16(1700))), {6}));
  EXPECT_EQ(routine({0xF0, 0x02, 0x05, 0xFF}),
            cat(cat(cat({0x71, 0xF0, 0x02, 0x05}, le16(600)), {0x01, 0x45, 0x23, 0, 0}),
                cat(cat(le16(1600), {0}), cat(le16(1700), {0}))));
  EXPECT_EQ(routine({0xF0, 0x02, 0x05, 0x58, 0x02}), bytes_of({0x7F, 0x31, 0x11})) << "only the full form";
  EECU_NumOfDataFunction = 0;
  DV_NumOfData = 0;
}

// Rings: write with the expected size, read back in pieces, clear.
TEST_F(Link, RingRoutinesReadWriteAndClearTheConfigurationRing) {
  boot("diag_rings");
  wait_config_ring();
  enter(0x90, 1);
  const std::vector<uint8_t> rec = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(routine(cat({0xD9, 3, 0, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0}, rec)),
            bytes_of({0x71, 0xD9, 3, 0, 0, 0, 0, 0, 0, 0}))
      << "expected size differs: nothing appended";
  EXPECT_EQ(routine(cat({0xD9, 3, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, rec)),
            bytes_of({0x71, 0xD9, 3, 0, 8, 0, 8, 0, 0, 0}));
  run_ms(200);
  EXPECT_EQ(routine({0xD8, 3, 0, 5, 0, 0, 0, 0, 0}),
            cat({0x71, 0xD8, 3, 0, 5, 0, 5, 0, 0, 0, 8, 0, 0, 0}, {1, 2, 3, 4, 5}));
  EXPECT_EQ(routine({0xD8, 3, 0, 5, 0, 5, 0, 0, 0}),
            cat({0x71, 0xD8, 3, 0, 3, 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0}, {6, 7, 8}));
  EXPECT_EQ(routine({0xD8, 3, 0, 5, 0, 8, 0, 0, 0}),
            bytes_of({0x71, 0xD8, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0}))
      << "at the end: nothing";
  EXPECT_EQ(routine({0xD8, 7, 0, 5, 0, 0, 0, 0, 0}), bytes_of({0x7F, 0x31, 0x11})) << "no ring 7";
  EXPECT_EQ(routine({0xF2, 0xF0, 0xFF, 3, 0}), bytes_of({0x71, 0xF2, 0xF0, 0xFF}));
  run_ms(500);
  EXPECT_EQ(routine({0xD8, 3, 0, 5, 0, 0, 0, 0, 0}),
            bytes_of({0x71, 0xD8, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

// The binary parameter file in pieces through the command form: at most
// 4085 bytes an answer, deleted after its last byte; written back in
// pieces it is taken over once its last byte has arrived. Pieces of
// another total, announcing more than they carry or starting a second
// reception are refused; a file whose CRC fails is refused and not kept.
TEST_F(Link, ParameterFileIsReadAndWrittenInPiecesByCommand) {
  boot_with_sections("diag_bip", 4000);
  enter(0x90, 1);
  const uint32_t total = 398 + 16 + 100 + 4000;
  auto first = routine({0xF0, 0x03, 0x01, 0, 0, 0x88, 0x13}); // offset 0, 5000 bytes
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 4u + 4091u);
  EXPECT_EQ(std::vector<uint8_t>(first->begin() + 4, first->begin() + 10), cat(cat(le16(total), le16(0)), le16(4085)));
  EXPECT_EQ(std::string(first->begin() + 10, first->begin() + 14), "KXBP");
  EXPECT_NE(BIP_MemID, 0) << "kept for the next piece";
  auto rest = routine(cat(cat({0xF0, 0x03, 0x01}, le16(4085)), le16(5000)));
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->size(), 4u + 6u + (total - 4085u));
  EXPECT_EQ(BIP_MemID, 0) << "deleted after its last byte";
  EXPECT_EQ(routine(cat(cat({0xF0, 0x03, 0x01}, le16(4085)), le16(10))), bytes_of({0x7F, 0x31, 0x11}))
      << "no file to continue";
  std::vector<uint8_t> f(first->begin() + 10, first->end());
  f.insert(f.end(), rest->begin() + 10, rest->end());
  ASSERT_EQ(f.size(), total);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 362 + 152, f.end()), section8);

  // A piece: total, offset, length, data.
  auto piece = [](uint32_t tot, uint32_t at, const std::vector<uint8_t>& data, uint32_t announced) {
    return cat(cat(cat(cat({0xF2, 0x04, 0x01}, le16(tot)), le16(at)), le16(announced)), data);
  };
  auto part = [](const std::vector<uint8_t>& v, size_t at, size_t n) {
    return std::vector<uint8_t>(v.begin() + at, v.begin() + at + n);
  };
  std::vector<uint8_t> w = f;
  w[362 + 152 + 3000] ^= 0x5A;
  protect(w);
  g_new_configuration_source = -1;
  EXPECT_EQ(routine(piece(total, 0, part(w, 0, 4000), 4000)),
            cat(cat(cat({0x71, 0xF2, 0x04, 0x01}, le16(total)), le16(0)), le16(4000)));
  EXPECT_EQ(routine(piece(total, 0, part(w, 0, 100), 100)), bytes_of({0x7F, 0x31, 0x11})) << "a reception is under way";
  EXPECT_EQ(routine(piece(total + 1, 4000, part(w, 4000, total - 4000), total - 4000)), bytes_of({0x7F, 0x31, 0x11}))
      << "another total";
  EXPECT_EQ(routine(piece(total, 4000, part(w, 4000, 10), 11)), bytes_of({0x7F, 0x31, 0x11}))
      << "announces more than it carries";
  EXPECT_EQ(g_new_configuration_source, -1);
  EXPECT_EQ(routine(piece(total, 4000, part(w, 4000, total - 4000), total - 4000)),
            cat(cat(cat({0x71, 0xF2, 0x04, 0x01}, le16(total)), le16(4000)), le16(total - 4000)));
  EXPECT_EQ(g_new_configuration_source, BIP_KWP_SOURCE);
  ASSERT_NE(BIP_MemID, 0);
  EXPECT_EQ(BIP_MemSize[8], 4000u);
  EXPECT_EQ(BIP_GetFilePointer()[362 + 152 + 3000], w[362 + 152 + 3000]);
  EXPECT_EQ(BIP_KwpTransfer, 0);
  BIP_DeleteConfigurationMemoryFile();

  std::vector<uint8_t> bad = w;
  bad[362 + 152 + 10] ^= 1; // the section no longer matches its CRC
  g_new_configuration_source = -1;
  ASSERT_TRUE(routine(piece(total, 0, part(bad, 0, 4000), 4000)));
  EXPECT_EQ(routine(piece(total, 4000, part(bad, 4000, total - 4000), total - 4000)), bytes_of({0x7F, 0x31, 0x11}));
  EXPECT_EQ(g_new_configuration_source, -1);
  EXPECT_EQ(BIP_MemID, 0) << "nothing kept";
  EXPECT_EQ(BIP_KwpTransfer, 0);
}

// Working-set information on this computer as master: the length and CRC
// of what follows, the type text, the NAME, the instance, the members
// connected (NAME, address, instance) and every entry's types, own first.
// A working-set member is refused.
TEST_F(Link, WorkingSetInformationIsTheMastersOnly) {
  boot("diag_ws");
  enter(0x90, 1);
  const uint8_t m = ADRMG_GetNextWorkingSetMember(0xFF);
  ASSERT_LT(m, ADRMG_PartnerTracked) << "the sprayer declares its modules";
  auto info = [&] {
    auto a = routine({0xF0, 0xDC, 0x03});
    EXPECT_TRUE(a && a->size() >= 8);
    if (!a || a->size() < 8) return std::vector<uint8_t>{};
    EXPECT_EQ(a->size(), 8u + rd16(*a, 4));
    EXPECT_EQ(rd16(*a, 6), crc16(a->data() + 8, a->size() - 8, 0));
    return std::vector<uint8_t>(a->begin() + 8, a->end());
  };
  std::vector<uint8_t> alone = info();
  ASSERT_FALSE(alone.empty());
  const size_t t = alone[0];
  ASSERT_EQ(alone.size(), 1 + t + 8 + 3 + 2) << "no member connected";
  EXPECT_EQ(std::memcmp(&alone[1 + t], &ISO_Application.ECU_Name, 8), 0);
  EXPECT_EQ(alone[1 + t + 10], 0) << "other members";
  EXPECT_EQ(alone[1 + t + 11], ISO_Application.ECU_Type);

  _Partner& p = ADRMG_Partner[m]; // a module connected as member
  const uint8_t name[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(&p.PartnerISOName, name, 8);
  p.PartnerState = PARTNER_CONNECTED;
  p.Address = 0x90;
  p.device_type = 5;
  p.module_type = 6;
  std::vector<uint8_t> with = info();
  ASSERT_EQ(with.size(), alone.size() + 10 + 2);
  EXPECT_EQ(with[1 + t + 10], 1);
  EXPECT_EQ(std::vector<uint8_t>(with.begin() + 1 + t + 11, with.begin() + 1 + t + 21),
            cat(std::vector<uint8_t>(name, name + 8), {0x90, p.Instance}));
  EXPECT_EQ(std::vector<uint8_t>(with.end() - 2, with.end()), bytes_of({5, 6}));
  ISO_Application.WS_Position = 2; // a member
  EXPECT_EQ(routine({0xF0, 0xDC, 0x03}), bytes_of({0x7F, 0x31, 0x11}));
}

// The restart command is answered negatively; the computer restarts 2 s later.
TEST_F(Link, RestartCommandRestartsAfterTwoSeconds) {
  boot("diag_restart");
  enter(0x90, 1);
  const sim::Nanos t0 = sim::now();
  EXPECT_EQ(routine({0xF2, 0xFA, 0xFF}), bytes_of({0x7F, 0x31, 0x11}));
  EXPECT_EQ(sim::run_until(sim::now() + 3 * sim::kSecond), sim::Stop::Reset);
  EXPECT_GE(sim::now() - t0, 1990 * sim::kMilli) << "2 s in steps of the bridge cycle";
  EXPECT_LT(sim::now() - t0, 2100 * sim::kMilli);
}

} // namespace
