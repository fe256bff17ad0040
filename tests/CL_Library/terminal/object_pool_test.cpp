// Object-pool store on the serial-flash model: the images the pool tools
// build (the rig, a wrong first label, an empty flash), the emergency pool
// of the program image, containers written here byte by byte (a missing
// diagnostic pool, bad headers, parts that run past their container, more
// descriptors and containers than the store holds), the part generator's
// choice for a table of terminals, memory reads by region and the memory
// check of the diagnostic server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CL_Fault.h"
#include "CL_ObjectPool.h"
#include "CL_Service.h"
#include "Faults_Def.h"
#include "UI_Hooks_standin.h"
#include "board/spi_memories_testctl.h"
#include "cmx_kernel.h"
#include "cmx_tasks.h"
#include "ptr32.h"
#include "ser_flash.h"
#include "spi.h"
#include "support/task_runner.h"
#include "support/test_build.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMain = 0x0C400000u, kDiag = 0x0C3C0000u;
const uint8_t* at(uint32_t a) { return u32_to_ptr<const uint8_t>(a); }
const uint8_t* const kLocations[4] = {at(0x0C400000u), at(0x0C3A0000u), at(0x0C200000u), at(0x0C380000u)};

Bytes file(const std::string& path) {
  Bytes b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
    std::fclose(f);
  }
  return b;
}

// CRC-16, reflected polynomial 0x1021 (0x8408), no final XOR, bit by bit.
uint16_t crc16(const uint8_t* d, size_t n, uint16_t crc) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= d[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1u) ? uint16_t((crc >> 1) ^ 0x8408u) : uint16_t(crc >> 1);
  }
  return crc;
}

// The check a container carries in the serial flash: the CRC-32 of the
// polynomial 0x04C11DB7 taken most-significant-bit first per table entry
// and stepped from the low byte, from 0xFFFFFFFF, no final XOR, stored
// little-endian after the container.
uint32_t crc32_entry(uint32_t i) {
  uint32_t c = i << 24;
  for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
  return c;
}
uint32_t container_check(const Bytes& c) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : c) crc = crc32_entry((crc ^ byte) & 0xFFu) ^ (crc >> 8);
  return crc;
}

// A "$IOP" container written by hand: parts of `size` bytes each (0x11
// first), data areas padded to 16.
struct Part {
  std::string label;
  uint32_t size = 20;
};
void le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
Bytes container(uint32_t version, const std::vector<Part>& parts) {
  Bytes body;
  for (const Part& p : parts) {
    const uint32_t area = (p.size + 15u) / 16u * 16u;
    body.push_back(0x55);
    body.insert(body.end(), p.label.begin(), p.label.end());
    le32(body, p.size);
    le32(body, area);
    body.push_back(0x11);
    body.insert(body.end(), area - 1u, 0xA5);
  }
  Bytes c{uint8_t(version >> 24), uint8_t(version >> 16), uint8_t(version >> 8), uint8_t(version), '$', 'I', 'O', 'P'};
  le32(c, uint32_t(body.size() + 16));
  le32(c, uint32_t(body.size()));
  c.insert(c.end(), body.begin(), body.end());
  return c;
}

class ObjectPoolStore : public ::testing::Test {
protected:
  void SetUp() override {
    spi_mem_test::restore_defaults();
    runner_ = std::make_unique<test::TaskRunner>([] {
      init_cmx_sema(MAX_SEMAPHORES);
      Fault_InitValues();
      SERVICE_InitializeISOApplicationDescriptor();
    });
    runner_->in_task([] { ASSERT_EQ(init_ser_flash(), 0); });
    erase();
    ISO_Application.Request_OpMode = ISO_Application.Active_OpMode = OP_MODE_NORMAL;
    memset(OP_VersionInFlash, 0, sizeof OP_VersionInFlash);
    UI_HookTraceClear();
  }
  void TearDown() override { runner_.reset(); }

  static void erase() { memset(spi_mem_test::flash_content(0), 0xFF, 8u << 20); }
  static void load_image(const char* name) {
    const Bytes b = file(std::string(POOL_BUILD_DIR) + "/" + name + "/serial_flash0.bin");
    ASSERT_EQ(b.size(), 8u << 20) << name;
    memcpy(spi_mem_test::flash_content(0), b.data(), b.size());
  }
  // The container and its check after the length its header gives, as the
  // pool tools write it.
  static void place(uint32_t address, Bytes c) {
    const size_t end = std::min<size_t>(c.size(), size_t(c[8]) | size_t(c[9]) << 8 | size_t(c[10]) << 16);
    c.resize(end);
    const uint32_t check = container_check(c);
    for (int i = 0; i < 4; ++i) c.push_back(uint8_t(check >> (8 * i)));
    place_bytes(address, c);
  }
  static void place_bytes(uint32_t address, const Bytes& c) {
    memcpy(spi_mem_test::flash_content(0) + (address - SER_FLASH_BASE), c.data(), c.size());
  }
  uint16_t build(uint8_t count, const uint8_t* const* list, const char* version) {
    uint16_t n = 0;
    runner_->in_task([&] { n = OP_InitializeDataAccess(count, list, version); });
    return n;
  }
  uint16_t build_rig_locations(const char* version = "NB72QKT") { return build(4, kLocations, version); }
  static std::vector<std::string> labels() {
    std::vector<std::string> l;
    for (uint16_t i = 1; i <= OP_GetNumberOfDescriptor(); ++i) {
      char n[8];
      OP_RetrieveObjectPoolName(i, n);
      l.push_back(n);
    }
    return l;
  }
  static uint8_t fault(const Fault_Instance& f) { return f.pValue->Status; }

  std::unique_ptr<test::TaskRunner> runner_;
};

TEST_F(ObjectPoolStore, RigImageIndexesTheConfiguredContainerAndTheDiagnosticPool) {
  load_image("rig");
  ASSERT_EQ(build_rig_locations(), 8u);
  const OP_MemDescriptor& s = OP_DataDescriptor;
  EXPECT_EQ(labels(), (std::vector<std::string>{"NB72QKT", "NB72QX1", "NB72QX2", "NB72QX8", "NB72QX9", "AUXINXA",
                                                "Q3LIBXA", "DIAG_XA"}));
  EXPECT_EQ(s.State, OP_STORE_BUILT);
  EXPECT_EQ(s.NumOfGroup, 3u); // the tank gauge library's part at the second location
  EXPECT_EQ(ptr_to_u32(s.pBaseAddress), kMain);
  EXPECT_STREQ(s.Version, "NB72QKT");
  EXPECT_EQ(OP_DiagResourceIsActive, 1u);
  EXPECT_NE(fault(Fault__OP_NoDiagPool), SETFAULT);
  EXPECT_STREQ(OP_VersionInFlash, "");

  // Each descriptor points at its part, whose bytes are the compiled part.
  for (const char* name : {"NB72QKT", "DIAG_XA"}) {
    const Bytes part = file(std::string(POOL_BUILD_DIR) + "/parts/" + name + ".part");
    uint16_t i = 0;
    while (i < s.NumOfElement && strcmp(s.arDescriptor[i].name, name) != 0) ++i;
    ASSERT_LT(i, s.NumOfElement);
    ASSERT_EQ(s.arDescriptor[i].size, part.size()) << name;
    Bytes read(part.size());
    uint32_t got = 0;
    runner_->in_task([&] { got = OP_ReadMemory(read.data(), s.arDescriptor[i].pDataRaw, uint32_t(read.size())); });
    EXPECT_EQ(got, part.size());
    EXPECT_EQ(read, part) << name;
  }
  EXPECT_EQ(ptr_to_u32(s.arDescriptor[0].pDataRaw), kMain + 32u);
  EXPECT_EQ(ptr_to_u32(s.arDescriptor[7].pDataRaw), kDiag + 32u);

  // Versions: the group version of the part's container.
  EXPECT_EQ(OP_GetVersion("NB72QKT"), 0x00010000u);
  EXPECT_EQ(OP_GetVersion("DIAG_XA"), 0x00010000u);
  EXPECT_EQ(OP_GetVersion("Q3LIBXA"), 0x05570043u) << "the library's pool version 1KX0043";
  EXPECT_EQ(OP_GetVersion("NB72QXX"), 0xFFFFFFFFu);
  EXPECT_EQ(OP_GetVersion(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(fault(Fault__BadParameterInFctCall), SETFAULT);
  EXPECT_EQ(Fault__BadParameterInFctCall.pValue->Env2, 1u);

  // Signature: CRC-16 from 0x1021 over each group's first label and its
  // version as held in memory (least significant byte first).
  uint16_t sig = 0x1021;
  const uint8_t version[4] = {0x00, 0x00, 0x01, 0x00}, library[4] = {0x43, 0x00, 0x57, 0x05};
  for (const char* first : {"NB72QKT", "Q3LIBXA", "DIAG_XA"}) {
    sig = crc16(reinterpret_cast<const uint8_t*>(first), 7, sig);
    sig = crc16(strcmp(first, "Q3LIBXA") == 0 ? library : version, 4, sig);
  }
  EXPECT_EQ(OP_GetSignatureOfIOPVersions(), sig);
  char name[8] = "x";
  OP_RetrieveObjectPoolName(0, name);
  EXPECT_STREQ(name, "");
  OP_RetrieveObjectPoolName(9, name);
  EXPECT_STREQ(name, "");
}

TEST_F(ObjectPoolStore, WrongFirstLabelKeepsTheLabelFoundAndTheEmergencyPoolServes) {
  load_image("wrong_label");
  EXPECT_EQ(build_rig_locations(), 0u);
  EXPECT_STREQ(OP_VersionInFlash, "NB71QKT");
  EXPECT_EQ(OP_DataDescriptor.State, OP_STORE_BUILDING) << "nothing registered";
  EXPECT_NE(fault(Fault__OP_NoDiagPool), SETFAULT) << "no diagnostic search without a pool";

  // The emergency pool, from the program image: its five parts, then the
  // diagnostic container of the flash, since it has no diagnostic part.
  ASSERT_EQ(build(1, EmergencyPool, OP_EMERGENCY_LABEL), 6u);
  EXPECT_EQ(labels(), (std::vector<std::string>{"QZ7__DE", "QZ7__EN", "QZ7__FR", "QZ7__ES", "QZ7__IT", "DIAG_XA"}));
  EXPECT_EQ(OP_GetVersion("QZ7__FR"), 0xFFFFFFFFu);
  EXPECT_EQ(OP_DataDescriptor.pBaseAddress, _IOP_EMER_RAW_DATA__);
  EXPECT_STREQ(OP_VersionInFlash, "NB71QKT") << "written once";
  // The first part is the German main part compiled from the descriptions.
  const Bytes de = file(std::string(POOL_BUILD_DIR) + "/emergency/QZ7__DE.part");
  ASSERT_EQ(OP_DataDescriptor.arDescriptor[0].size, de.size());
  EXPECT_EQ(memcmp(OP_DataDescriptor.arDescriptor[0].pDataRaw, de.data(), de.size()), 0);
}

TEST_F(ObjectPoolStore, EmptyFlashLeavesTheStoreEmptyAndTheEmergencyPoolLacksTheDiagnosticPool) {
  EXPECT_EQ(build_rig_locations(), 0u);
  EXPECT_STREQ(OP_VersionInFlash, "");
  ASSERT_EQ(build(1, EmergencyPool, OP_EMERGENCY_LABEL), 5u);
  EXPECT_EQ(fault(Fault__OP_NoDiagPool), SETFAULT);
  EXPECT_EQ(OP_DiagResourceIsActive, 0u);
  EXPECT_EQ(OP_DataDescriptor.State, OP_STORE_BUILT);
}

TEST_F(ObjectPoolStore, ValidMainPoolWithoutDiagnosticPoolRaisesTheFault) {
  place(kMain, container(7, {{"NB72QKT"}, {"NB72QX0"}}));
  ASSERT_EQ(build_rig_locations(), 2u);
  EXPECT_EQ(fault(Fault__OP_NoDiagPool), SETFAULT);
  EXPECT_EQ(OP_DiagResourceIsActive, 0u);
  // A diagnostic part of any "DIAG_" label found at the diagnostic location counts.
  place(kDiag, container(1, {{"DIAG_X1"}}));
  Fault_ResetFault(&Fault__OP_NoDiagPool);
  ASSERT_EQ(build_rig_locations(), 3u);
  EXPECT_EQ(OP_DiagResourceIsActive, 1u);
  EXPECT_NE(fault(Fault__OP_NoDiagPool), SETFAULT);
}

TEST_F(ObjectPoolStore, OperatingModeOtherThanNormalBuildsNothingButTheEmergencyPool) {
  load_image("rig");
  ISO_Application.Request_OpMode = OP_MODE_DOWNLOAD;
  EXPECT_EQ(build_rig_locations(), 0u);
  EXPECT_EQ(build(1, EmergencyPool, OP_EMERGENCY_LABEL), 6u);
}

// Bad containers: nothing is read outside a container, nothing beyond the store's tables.
TEST_F(ObjectPoolStore, BadContainersRegisterOnlyWhatLiesInsideThem) {
  struct Case {
    const char* what;
    std::function<void()> write;
    std::vector<std::string> expected;
  };
  auto with_diag = [](std::vector<std::string> l) {
    l.push_back("DIAG_XA");
    return l;
  };
  const std::vector<Case> cases = {
      {"lengths of the header disagree",
       [] {
         Bytes c = container(1, {{"NB72QKT"}});
         c[12] ^= 0x10;
         place(kMain, c);
       },
       {}},
      {"not \"$IOP\"",
       [] {
         Bytes c = container(1, {{"NB72QKT"}});
         c[5] = 'X';
         place(kMain, c);
       },
       {}},
      {"the second part's data run past the container",
       [] {
         Bytes c = container(1, {{"NB72QKT"}, {"NB72QX0"}});
         c[16 + 48 + 12] = 0x40; // its data area claims 64 bytes; 32 are left
         place(kMain, c);
       },
       with_diag({"NB72QKT"})},
      {"the first part claims more bytes than its area",
       [] {
         Bytes c = container(1, {{"NB72QKT"}});
         c[16 + 8] = 0x21;
         place(kMain, c);
       },
       {}},
      {"the container's length ends inside a descriptor",
       [] {
         Bytes c = container(1, {{"NB72QKT"}, {"NB72QX0"}});
         const uint32_t cut = 16 + 48 + 8; // half of the second descriptor
         c[8] = uint8_t(cut), c[9] = 0, c[12] = uint8_t(cut - 16), c[13] = 0;
         place(kMain, c);
       },
       with_diag({"NB72QKT"})},
      {"erased after a valid header",
       [] {
         Bytes c = container(1, {{"NB72QKT"}});
         c[16] = 0xFF;
         place(kMain, c);
       },
       {}},
  };
  for (const Case& k : cases) {
    erase();
    place(kDiag, container(1, {{"DIAG_XA"}}));
    k.write();
    memset(OP_VersionInFlash, 0, sizeof OP_VersionInFlash);
    build_rig_locations();
    EXPECT_EQ(labels(), k.expected) << k.what;
  }
}

// A container of the serial flash whose check does not hold (read once the
// start has passed), whose header was lost over written bytes or whose
// parts end before it does is noted with the label it still carries and
// raises the fault with its address (a lost header registers nothing); an
// erased location is no damage. A container damaged after the checks were
// read is found when they are read again.
TEST_F(ObjectPoolStore, DamagedContainersAreNotedWithTheirLabel) {
  constexpr uint32_t kLibrary = 0x0C3A0000u;
  auto sealed = [](uint32_t address, const Bytes& c, const std::function<void(Bytes&)>& spoil) {
    place(address, c);
    Bytes written(c.size() + 4);
    memcpy(written.data(), spi_mem_test::flash_content(0) + (address - SER_FLASH_BASE), written.size());
    spoil(written);
    place_bytes(address, written);
  };
  const Bytes main = container(1, {{"NB72QKT"}, {"NB72QX0"}});
  using Labels = std::vector<std::string>;
  const Labels all = {"NB72QKT", "NB72QX0", "DIAG_XA"};
  struct Case {
    const char* what;
    std::function<void()> write;
    Labels expected;
    uint32_t damaged;  // the fault's and the noted container, 0: none
    const char* label; // OP_DamagedLabel
  };
  const std::vector<Case> cases = {
      {"a data byte changed", [&] { sealed(kMain, main, [](Bytes& b) { b[40] ^= 0x01; }); }, all, kMain, "NB72QKT"},
      {"the check erased", [&] { sealed(kMain, main, [](Bytes& b) { memset(&b[b.size() - 4], 0xFF, 4); }); }, all,
       kMain, "NB72QKT"},
      {"the second part's descriptor erased",
       [&] { sealed(kMain, main, [](Bytes& b) { b[64] = 0xFF; }); },
       {"NB72QKT", "DIAG_XA"},
       kMain,
       "NB72QKT"},
      {"the head zeroed", [&] { sealed(kMain, main, [](Bytes& b) { memset(b.data(), 0, 32); }); }, {}, kMain, ""},
      {"the head erased, the data kept",
       [&] { sealed(kMain, main, [](Bytes& b) { memset(b.data(), 0xFF, 16); }); },
       {},
       kMain,
       "NB72QKT"},
      {"the library's container damaged",
       [&] {
         place(kMain, main);
         sealed(kLibrary, container(1, {{"Q3LIBXA"}}), [](Bytes& b) { b[20] = 'Z'; });
       },
       {"NB72QKT", "NB72QX0", "Q3LZBXA", "DIAG_XA"},
       kLibrary,
       "Q3LZBXA"},
      {"the service pool damaged",
       [&] {
         place(kMain, main);
         sealed(kDiag, container(1, {{"DIAG_XA"}}), [](Bytes& b) { b[40] ^= 0x80; });
       },
       all, kDiag, "DIAG_XA"},
      {"nothing written", [] {}, {}, 0, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    erase();
    if (k.damaged != kDiag) place(kDiag, container(1, {{"DIAG_XA"}}));
    k.write();
    Fault_ResetFault(&Fault__OP_DamagedPool);
    build_rig_locations();
    EXPECT_EQ(labels(), k.expected);
    runner_->in_task([] { OP_VerifyRegisteredContainers(); });
    EXPECT_EQ(fault(Fault__OP_DamagedPool) == SETFAULT, k.damaged != 0u);
    if (k.damaged) {
      EXPECT_EQ(Fault__OP_DamagedPool.pValue->Env1, k.damaged);
    }
    EXPECT_EQ(OP_DamagedContainer, k.damaged);
    EXPECT_STREQ(OP_DamagedLabel, k.label);
  }

  // Sound when the checks were read, damaged later: found when they are
  // read again (a refused pool), not by a second verification of the build.
  erase();
  place(kMain, main);
  place(kDiag, container(1, {{"DIAG_XA"}}));
  build_rig_locations();
  runner_->in_task([] { OP_VerifyRegisteredContainers(); });
  EXPECT_EQ(OP_DamagedContainer, 0u);
  spi_mem_test::flash_content(0)[kDiag - SER_FLASH_BASE + 40] ^= 0x04;
  runner_->in_task([] { OP_VerifyRegisteredContainers(); });
  EXPECT_EQ(OP_DamagedContainer, 0u);
  bool holds = true;
  runner_->in_task([&] { holds = OP_RegisteredContainersHold(); });
  EXPECT_FALSE(holds);
  EXPECT_EQ(OP_DamagedContainer, kDiag);
  EXPECT_STREQ(OP_DamagedLabel, "DIAG_XA");
}

TEST_F(ObjectPoolStore, RegistrationStopsAtTheLimitsOfTheStore) {
  // 600 parts in one container: 512 registered.
  std::vector<Part> many{{"NB72QKT"}};
  for (int i = 1; i < 600; ++i) many.push_back({"NB72QX" + std::to_string(i % 10)});
  place(kMain, container(1, many));
  place(kDiag, container(1, {{"DIAG_XA"}}));
  EXPECT_EQ(build_rig_locations(), OP_MAX_DESCRIPTORS);
  EXPECT_EQ(OP_DataDescriptor.NumOfGroup, 1u);
  EXPECT_EQ(OP_DataDescriptor.arGroup[0].Stop, OP_MAX_DESCRIPTORS - 1u);
  EXPECT_EQ(fault(Fault__OP_NoDiagPool), SETFAULT) << "no room left for the diagnostic pool";

  // Ten containers: eight registered.
  erase();
  std::vector<const uint8_t*> list;
  for (uint32_t i = 0; i < 10; ++i) {
    const uint32_t a = 0x0C100000u + i * 0x10000u;
    place(a, container(i, {{i == 0 ? "NB72QKT" : "DIAG_X" + std::to_string(i)}}));
    list.push_back(at(a));
  }
  EXPECT_EQ(build(uint8_t(list.size()), list.data(), "NB72QKT"), 8u);
  EXPECT_EQ(OP_DataDescriptor.NumOfGroup, OP_MAX_GROUPS);
  EXPECT_EQ(OP_GetVersion("DIAG_X7"), 7u);
  EXPECT_EQ(OP_GetVersion("DIAG_X8"), 0xFFFFFFFFu);
}

TEST_F(ObjectPoolStore, AFirstContainerOfAnotherVersionEndsTheBuildEvenWithValidLaterSources) {
  place(0x0C400000u, container(1, {{"NB71QKT"}}));
  place(0x0C3A0000u, container(1, {{"NB72QKT"}}));
  EXPECT_EQ(build_rig_locations(), 0u);
  EXPECT_STREQ(OP_VersionInFlash, "NB71QKT");
}

TEST_F(ObjectPoolStore, MemoryIsReadOnlyFromItsRegionsAndWhole) {
  load_image("rig");
  static uint8_t sram_like[16];
  uint8_t d[64];
  struct Case {
    uint32_t from, length, expected;
  };
  const Case cases[] = {
      {kMain, 16, 16},                                // serial flash
      {0x0C07FFF0u, 16, 0},                           // below the pool window
      {0x0CFFFFF8u, 16, 0},                           // runs out of the window
      {SRAM_BASE_ADDR + 0x100u, 16, 16},              // internal RAM
      {SRAM_BASE_ADDR + SRAM_SIZE_BYTES - 8u, 16, 0}, // runs out of the internal RAM
      {CCMRAM_BASE_ADDR, 16, 16},                     // core-coupled RAM
      {ptr_to_u32(sram_like), 16, 0},                 // a host address outside every region
      {0x40000000u, 4, 0},                            // peripherals
  };
  for (const Case& c : cases) {
    uint32_t got = 1;
    runner_->in_task([&] { got = OP_ReadMemory(d, at(c.from), c.length); });
    EXPECT_EQ(got, c.expected) << std::hex << c.from;
  }
  uint32_t got = 1;
  runner_->in_task([&] { got = OP_ReadMemory(d, _IOP_EMER_RAW_DATA__ + _IOP_EMER_RAW_DATA__Length - 8u, 16); });
  EXPECT_EQ(got, 0u) << "not past the end of the emergency pool";
  runner_->in_task([&] { got = OP_ReadMemory(nullptr, at(kMain), 4); });
  EXPECT_EQ(got, 0u);
}

TEST_F(ObjectPoolStore, MemoryCheckMatchesACrcOverTheStoredPool) {
  load_image("rig");
  const Bytes part = file(std::string(POOL_BUILD_DIR) + "/parts/NB72QKT.part");
  ASSERT_GT(part.size(), 5000u);
  const uint16_t want = crc16(part.data(), part.size(), 0);
  char text[64];
  uint8_t r = 9;
  auto check = [&](const char* t) {
    runner_->in_task([&] { r = OP_CheckMemoryData(t); });
    return r;
  };
  snprintf(text, sizeof text, "0x%08X %u 0x%04X", kMain + 32u, unsigned(part.size()), want);
  EXPECT_EQ(check(text), 1u) << text;
  snprintf(text, sizeof text, "0x%08X %u 0x%04X", kMain + 32u, unsigned(part.size()), want ^ 1u);
  EXPECT_EQ(check(text), 0u);
  snprintf(text, sizeof text, "0x%08X %u 0x%06X", kMain + 32u, unsigned(part.size()), want);
  const uint32_t reads_before = uint32_t(spi_mem_test::flash_reads(0).size());
  EXPECT_EQ(check(text), 0u) << "six digits: no such check";
  EXPECT_EQ(spi_mem_test::flash_reads(0).size(), reads_before) << "and nothing read";
  // CRC-8 over a stretch longer than one call of the CRC-8 takes.
  uint8_t crc8 = 0;
  for (size_t i = 0; i < 100; ++i) {
    crc8 ^= part[i];
    for (int b = 0; b < 8; ++b) crc8 = (crc8 & 1u) ? uint8_t((crc8 >> 1) ^ 0xB2u) : uint8_t(crc8 >> 1);
  }
  snprintf(text, sizeof text, "0x%08X 100 0x%02X", kMain + 32u, crc8);
  EXPECT_EQ(check(text), 1u) << text;
  snprintf(text, sizeof text, "0x%08X 16 0x%04X", 0x0C07FFF8u, 0u);
  EXPECT_EQ(check(text), 0u) << "outside the readable memory";
}

// ------------------------------------------------------------ part generator

// A store of every kind of part: main (language DE), complements, language,
// colour, soft-key and unit variants, an additional pool with its own
// variants, the diagnostic parts and replacements. The application wants
// the main pool's first complement, the additional pool and its
// complement, and the first replacement.
const std::vector<Part> kEveryKind = {{"NB72QDE"}, {"NB72QX0"}, {"NB72Qx1"}, {"NB72QEN"}, {"NB72QFR"}, {"NB72QXC"},
                                      {"NB72QXK"}, {"NB72QXI"}, {"NB72QXU"}, {"ADD01XA"}, {"ADD01X0"}, {"ADD01EN"},
                                      {"ADD01XC"}, {"DIAG_XA"}, {"DIAG_X0"}, {"DIAG_X1"}, {"DIAG_X2"}, {"REP01XR"},
                                      {"DIAG0XR"}, {"DIAG1XR"}, {"DIAG3XR"}};

uint8_t wanted(uint16_t, const char* name) {
  for (const char* w : {"NB72QX0", "ADD01XA", "ADD01X0", "REP01XR"})
    if (strncmp(name, w, 7) == 0) return 1;
  return 0;
}

constexpr uint16_t lang(const char* l) { return uint16_t(uint8_t(l[0]) | uint8_t(l[1]) << 8); }

std::vector<std::string> collect(uint16_t language, uint8_t graphic_type, uint8_t softkeys, uint8_t unit) {
  std::vector<std::string> out;
  uint8_t step = OP_STEP_MAIN, base[6] = {}, found = 0;
  uint16_t index = 1;
  while (const OP_Descriptor* d =
             OP_SearchMatchingDescriptor(&step, &index, base, language, graphic_type, softkeys, unit, &found)) {
    out.push_back(d->name);
    if (out.size() > 64) break;
  }
  return out;
}

TEST_F(ObjectPoolStore, PartGeneratorChoosesThePartsForEachTerminal) {
  place(kMain, container(1, kEveryKind));
  ASSERT_EQ(build(1, kLocations, "NB72QDE"), kEveryKind.size());
  UI_StandinValidatePool = wanted;
  struct Case {
    const char* terminal;
    uint16_t language;
    uint8_t graphic_type, softkeys, unit;
    uint16_t best_mask;
    uint16_t emergency;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"German, 256 colours, 12 keys, metric, 400 px",
       lang("de"),
       2,
       12,
       0,
       400,
       0,
       {"NB72QDE", "NB72QX0", "ADD01XA", "ADD01X0", "DIAG_XA", "DIAG_X1", "NB72QXC", "NB72QXK", "ADD01EN", "ADD01XC",
        "REP01XR"}},
      {"French, 16 colours, 8 keys, units 1, 272 px",
       lang("fr"),
       1,
       8,
       1,
       272,
       0,
       {"NB72QDE", "NB72QX0", "ADD01XA", "ADD01X0", "DIAG_XA", "DIAG_X0", "DIAG_X2", "NB72QFR", "NB72QXI", "ADD01EN",
        "REP01XR"}},
      {"Hungarian (English fallback), units 2",
       lang("hu"),
       1,
       6,
       2,
       200,
       0,
       {"NB72QDE", "NB72QX0", "ADD01XA", "ADD01X0", "DIAG_XA", "NB72QEN", "NB72QXU", "ADD01EN", "REP01XR"}},
      {"Russian, 272 px: the Cyrillic service replacement",
       lang("ru"),
       1,
       6,
       0,
       272,
       0,
       {"NB72QDE", "NB72QX0", "ADD01XA", "ADD01X0", "DIAG_XA", "DIAG_X0", "NB72QEN", "ADD01EN", "REP01XR", "DIAG0XR"}},
      {"Greek, 400 px",
       lang("el"),
       2,
       10,
       0,
       400,
       0,
       {"NB72QDE", "NB72QX0", "ADD01XA", "ADD01X0", "DIAG_XA", "DIAG_X1", "NB72QXC", "ADD01XC", "REP01XR", "DIAG3XR"}},
      {"Russian with an emergency reason: no diagnostic parts",
       lang("ru"),
       1,
       6,
       0,
       272,
       4,
       {"NB72QDE", "NB72QX0", "ADD01XA", "ADD01X0", "NB72QEN", "ADD01EN", "REP01XR"}},
      {"Japanese: no variant, no fallback",
       lang("ja"),
       1,
       6,
       0,
       200,
       0,
       {"NB72QDE", "NB72QX0", "ADD01XA", "ADD01X0", "DIAG_XA", "REP01XR"}},
      {"Croatian: the German fallback is the main part's own language",
       lang("hr"),
       1,
       6,
       0,
       200,
       0,
       {"NB72QDE", "NB72QX0", "ADD01XA", "ADD01X0", "DIAG_XA", "ADD01EN", "REP01XR"}},
  };
  for (const Case& c : cases) {
    ISO_Application.VT.BestDMSize = c.best_mask;
    ISO_Application.VT.Properties.UseEmergencyOP = c.emergency;
    EXPECT_EQ(collect(c.language, c.graphic_type, c.softkeys, c.unit), c.parts) << c.terminal;
  }
}

TEST_F(ObjectPoolStore, EmergencyPoolGivesEachTerminalItsLanguagePart) {
  ASSERT_EQ(build(1, EmergencyPool, OP_EMERGENCY_LABEL), 5u);
  ISO_Application.VT.Properties.UseEmergencyOP = 1;
  struct Case {
    const char* language;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"de", {"QZ7__DE"}}, // the main part's own language: no variant
      {"DE", {"QZ7__DE"}}, // letter case does not matter
      {"fr", {"QZ7__DE", "QZ7__FR"}},
      {"it", {"QZ7__DE", "QZ7__IT"}},
      {"es", {"QZ7__DE", "QZ7__ES"}},
      {"nl", {"QZ7__DE", "QZ7__EN"}}, // first fallback
      {"hr", {"QZ7__DE"}},            // first fallback German: the main part
      {"ja", {"QZ7__DE"}},
  };
  for (const Case& c : cases) EXPECT_EQ(collect(lang(c.language), 2, 12, 0), c.parts) << c.language;
}

TEST_F(ObjectPoolStore, SearchesFollowTheirBaseAndSuffix) {
  place(kMain, container(1, kEveryKind));
  ASSERT_EQ(build(1, kLocations, "NB72QDE"), kEveryKind.size());
  const uint8_t base[6] = "NB72Q";
  uint16_t i = 1;
  std::vector<uint16_t> found;
  while (OP_SearchComplementDescriptor(&i, base)) found.push_back(i);
  EXPECT_EQ(found, (std::vector<uint16_t>{2, 3})) << "X0 and x1, not XA or XR";
  EXPECT_EQ(i, 3u) << "left at the last one found";
  i = 1;
  EXPECT_STREQ(OP_SearchLanguageDescriptor(&i, base, lang("fr"))->name, "NB72QFR");
  EXPECT_EQ(i, 5u);
  i = 1;
  EXPECT_STREQ(OP_SearchLanguageDescriptor(&i, base, lang("pt"))->name, "NB72QEN") << "fallback en";
  i = 1;
  EXPECT_EQ(OP_SearchUnitDescriptor(&i, base, 3), nullptr);
  EXPECT_STREQ(OP_SearchUnitDescriptor(&i, base, 2)->name, "NB72QXU");
  // Additional and replacement searches run over every base and wrap to 0.
  i = 0;
  EXPECT_STREQ(OP_SearchAdditionalDescriptor(&i)->name, "ADD01XA");
  EXPECT_STREQ(OP_SearchAdditionalDescriptor(&i)->name, "DIAG_XA");
  EXPECT_EQ(OP_SearchAdditionalDescriptor(&i), nullptr);
  EXPECT_EQ(i, 0u);
  i = uint16_t(kEveryKind.size());
  EXPECT_EQ(OP_SearchReplacementDescriptor(&i), nullptr);
  EXPECT_EQ(i, 0u);
  // A search from index 0 or beyond the count finds nothing and keeps the index.
  i = 0;
  EXPECT_EQ(OP_SearchDescriptor(&i, nullptr, "XA"), nullptr);
  EXPECT_EQ(i, 0u);
  EXPECT_EQ(OP_GetPreferedLanguage(lang("sl"), 1), lang("hr"));
  EXPECT_EQ(OP_GetPreferedLanguage(lang("es"), 2), 0u);
  EXPECT_EQ(OP_GetPreferedLanguage(lang("xx"), 1), 0u);
}

} // namespace
