// "$IOP" containers and serial-flash images of the container builder, read
// back the way the object-pool store reads serial flash: header with "$IOP",
// group version most significant byte first, descriptors walked while their
// first byte is 'U', the first label deciding whether the container is the
// configured pool version. Also the images the build makes from the
// checked-in pool set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "iop_container.h"
#include "support/processes.h"
#include "support/test_build.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What the store registers from one container.
struct Registered {
  std::string label;
  uint32_t size;
  uint32_t data_offset; // from the start of the image
};
struct StoreView {
  bool header_ok = false;
  uint32_t group_version = 0;
  bool selected = false;        // the first label is the configured version
  std::string version_in_flash; // the first label when it is not
  std::vector<Registered> parts;
};

// Reads the container at `offset` of `flash` by the store's rules.
StoreView read_store(const Bytes& flash, uint32_t offset, const char* configured) {
  StoreView v;
  if (offset + 16 > flash.size() || std::memcmp(&flash[offset + 4], "$IOP", 4) != 0) return v;
  v.header_ok = true;
  const uint8_t* h = &flash[offset];
  v.group_version = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
  uint32_t at = offset + 16;
  bool first = true;
  while (at + 16 <= flash.size() && flash[at] == 'U') {
    std::string label(reinterpret_cast<const char*>(&flash[at + 1]), 7);
    if (first) {
      first = false;
      if (label != configured) {
        v.version_in_flash = label;
        break;
      }
      v.selected = true;
    }
    v.parts.push_back({label, le32(&flash[at + 8]) & 0xFFFFFFu, at + 16});
    at += 16 + le32(&flash[at + 12]);
  }
  return v;
}

Bytes transfer(std::initializer_list<uint8_t> objects) {
  Bytes b(1, 0x11);
  for (uint8_t x : objects) b.push_back(x);
  return b;
}

TEST(IopContainer, HeaderDescriptorsAndPaddingAsTheStoreReadsThem) {
  Bytes a = transfer({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}); // 18 bytes: area of 32
  Bytes b = transfer({0xAA, 1, 2, 3, 4, 5, 6, 7});                                 // 9 bytes: area of 16
  Bytes c = pool::build_container(0x01020304, {{"NB72QKT", a}, {"NB72QX1", b}});

  ASSERT_EQ(c.size(), 16u + 16 + 32 + 16 + 16);
  EXPECT_EQ(Bytes(c.begin(), c.begin() + 16),
            (Bytes{0x01, 0x02, 0x03, 0x04, '$', 'I', 'O', 'P', 96, 0, 0, 0, 80, 0, 0, 0}));
  EXPECT_EQ(Bytes(c.begin() + 16, c.begin() + 32),
            (Bytes{0x55, 'N', 'B', '7', '2', 'Q', 'K', 'T', 18, 0, 0, 0, 32, 0, 0, 0}));
  EXPECT_EQ(Bytes(c.begin() + 32 + 18, c.begin() + 64), Bytes(14, 0xFF)); // padding of the first area

  StoreView v = read_store(c, 0, "NB72QKT");
  ASSERT_TRUE(v.header_ok);
  EXPECT_EQ(v.group_version, 0x01020304u);
  EXPECT_TRUE(v.selected);
  ASSERT_EQ(v.parts.size(), 2u);
  EXPECT_EQ(v.parts[0].label, "NB72QKT");
  EXPECT_EQ(v.parts[0].size, 18u);
  EXPECT_EQ(Bytes(c.begin() + v.parts[0].data_offset, c.begin() + v.parts[0].data_offset + 18), a);
  EXPECT_EQ(v.parts[1].label, "NB72QX1");
  EXPECT_EQ(Bytes(c.begin() + v.parts[1].data_offset, c.begin() + v.parts[1].data_offset + 9), b);
}

// A part has the 9 bytes one transport-protocol message needs at least:
// a shorter one would go as a single frame, padded with bytes the terminal
// would read as objects.
TEST(IopContainer, APartShorterThanATransportMessageIsRefused) {
  EXPECT_THROW(pool::build_container(1, {{"NB72QKT", transfer({1, 2, 3, 4, 5, 6, 7})}}), pool::PoolError);
  EXPECT_NO_THROW(pool::build_container(1, {{"NB72QKT", transfer({1, 2, 3, 4, 5, 6, 7, 8})}}));
}

TEST(IopContainer, BadPartsAreRefused) {
  EXPECT_THROW(pool::build_container(1, {{"SHORT", transfer({})}}), pool::PoolError);
  EXPECT_THROW(pool::build_container(1, {{"NB 72QK", transfer({})}}), pool::PoolError);
  EXPECT_THROW(pool::build_container(1, {{"NB72QKT", Bytes{0x12}}}), pool::PoolError);
  EXPECT_THROW(pool::build_container(1, {{"NB72QKT", Bytes{}}}), pool::PoolError);
}

class FlashImage : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = test::test_scratch("iop_test_" + test::test_id());
    pool::write_binary_file(dir_ / "MAIN.part", transfer({0x00, 0x00, 0x15, 1, 2, 3, 4, 0x01, 0x00, 0x15, 0, 0, 0, 0}));
    pool::write_binary_file(dir_ / "DIAG.part", transfer({0x10, 0x27, 0x15, 5, 6, 7, 8, 0x11, 0x27, 0x15, 0, 0, 0, 0}));
  }
  std::filesystem::path dir_;
};

TEST_F(FlashImage, ManifestPlacesContainersAtTheirAddresses) {
  pool::Manifest m = pool::parse_manifest("container 0x0C400000 version 7   # main\n"
                                          "  part NB72QKT from MAIN\n"
                                          "container 0x0C3C0000 version 0x10\n"
                                          "  part DIAG_XA from DIAG\n",
                                          "m.flash");
  Bytes image(pool::kFlashChipSize, 0xFF);
  pool::build_image(m, dir_.string(), image);

  StoreView main = read_store(image, 0x400000, "NB72QKT");
  ASSERT_TRUE(main.selected);
  EXPECT_EQ(main.group_version, 7u);
  ASSERT_EQ(main.parts.size(), 1u);
  EXPECT_EQ(image[main.parts[0].data_offset + 7], 4); // last byte of the number variable
  // The diagnostic container is registered as a further group: its first
  // label is not compared with the configured version.
  StoreView diag = read_store(image, 0x3C0000, "DIAG_XA");
  ASSERT_EQ(diag.parts.size(), 1u);
  EXPECT_EQ(diag.group_version, 0x10u);
  // Other locations stay erased.
  EXPECT_FALSE(read_store(image, 0x3A0000, "NB72QKT").header_ok);
  EXPECT_FALSE(read_store(image, 0x200000, "NB72QKT").header_ok);
}

TEST_F(FlashImage, UpdateErasesOnlyTheSectorsOfItsContainers) {
  Bytes image(pool::kFlashChipSize, 0x5A); // earlier content everywhere
  pool::Manifest m = pool::parse_manifest("container 0x0C400000 version 1\n  part NB72QKT from MAIN\n", "m.flash");
  pool::build_image(m, dir_.string(), image);
  EXPECT_TRUE(read_store(image, 0x400000, "NB72QKT").selected);
  // The container (48 bytes) and its 4-byte check; the rest of the pool's sector erased.
  EXPECT_EQ(image[0x400000 + 16 + 16 + 16 + 4], 0xFF);
  EXPECT_EQ(image[0x40FFFF], 0xFF);
  EXPECT_EQ(image[0x3FFFFF], 0x5A); // neighbours kept
  EXPECT_EQ(image[0x410000], 0x5A);
}

TEST_F(FlashImage, ManifestFaults) {
  Bytes image(pool::kFlashChipSize, 0xFF);
  auto build = [&](const char* text) {
    pool::build_image(pool::parse_manifest(text, "m.flash"), dir_.string(), image);
  };
  EXPECT_THROW(build("  part NB72QKT from MAIN\n"), pool::PoolError);                                 // no container
  EXPECT_THROW(build("container 0x0C400000 version 1\n  part NB72QK from MAIN\n"), pool::PoolError);  // 6 characters
  EXPECT_THROW(build("container 0x0C400000 version 1\n  part NB72QKT from NONE\n"), pool::PoolError); // no part file
  EXPECT_THROW(build("container 0x0CFFFFF0 version 1\n  part NB72QKT from MAIN\n"), pool::PoolError); // past the chip
  EXPECT_THROW(build("container 0x08000000 version 1\n  part NB72QKT from MAIN\n"), pool::PoolError); // not flash
  EXPECT_THROW(build("container 0x0C400000 version 1\n  part NB72QKT from MAIN\n"
                     "container 0x0C400010 version 1\n  part DIAG_XA from DIAG\n"),
               pool::PoolError); // overlap
  EXPECT_THROW(build("container 0x0C400000 version 1\n  part NB72QKT from MAIN\n"
                     "container 0x0C400030 version 1\n  part DIAG_XA from DIAG\n"),
               pool::PoolError); // the second container would lie on the first one's check
  Bytes other(pool::kFlashChipSize, 0xFF);
  EXPECT_NO_THROW(pool::build_image(pool::parse_manifest("container 0x0C400000 version 1\n  part NB72QKT from MAIN\n"
                                                         "container 0x0C400034 version 1\n  part DIAG_XA from DIAG\n",
                                                         "m.flash"),
                                    dir_.string(), other));
  EXPECT_THROW(build("contain 0x0C400000 version 1\n"), pool::PoolError);
  EXPECT_THROW(build("container 0x0C400000 version 1\n  part NB72QKT from MAIN\n"
                     "container 0x0C3C0000 version 1\n  part DIAG_XA from NONE\n"),
               pool::PoolError); // the second container's part missing
  EXPECT_EQ(image, Bytes(pool::kFlashChipSize, 0xFF)) << "a refused manifest leaves the image as it was";
}

// ---- the images the build makes from UserApp/pools/

Bytes built(const char* manifest) {
  return pool::read_binary_file(std::string(POOL_BUILD_DIR) + "/" + manifest + "/serial_flash0.bin");
}

TEST(PoolSetImages, RigHoldsTheConfiguredMainPoolAndTheDiagnosticPool) {
  Bytes image = built("rig");
  ASSERT_EQ(image.size(), pool::kFlashChipSize);
  StoreView main = read_store(image, 0x400000, "NB72QKT");
  ASSERT_TRUE(main.selected);
  // the main part, its two size parts, its two key parts and the auxiliary functions' part
  ASSERT_EQ(main.parts.size(), 6u);
  EXPECT_EQ(main.parts[3].label, "NB72QX8");
  EXPECT_EQ(main.parts[4].label, "NB72QX9");
  EXPECT_EQ(main.parts[5].label, "AUXINXA");
  Bytes part = pool::read_binary_file(std::string(POOL_BUILD_DIR) + "/parts/NB72QKT.part");
  EXPECT_EQ(main.parts[0].size, part.size());
  EXPECT_EQ(Bytes(image.begin() + main.parts[0].data_offset, image.begin() + main.parts[0].data_offset + part.size()),
            part);
  StoreView diag = read_store(image, 0x3C0000, "DIAG_XA");
  ASSERT_EQ(diag.parts.size(), 1u);
  EXPECT_EQ(diag.parts[0].label, "DIAG_XA");
}

TEST(PoolSetImages, FixturesEmptyFlashAndWrongFirstLabel) {
  Bytes empty = built("empty");
  ASSERT_EQ(empty.size(), pool::kFlashChipSize);
  for (uint32_t at : {0x400000u, 0x3A0000u, 0x200000u, 0x380000u, 0x3C0000u})
    EXPECT_FALSE(read_store(empty, at, "NB72QKT").header_ok);

  StoreView wrong = read_store(built("wrong_label"), 0x400000, "NB72QKT");
  ASSERT_TRUE(wrong.header_ok);
  EXPECT_FALSE(wrong.selected);
  EXPECT_EQ(wrong.version_in_flash, "NB71QKT");
  EXPECT_TRUE(wrong.parts.empty());
}

} // namespace

namespace {

// The program image's container: the source defines the array and its
// length, holding exactly the container the builder makes; only a
// manifest of one `container image` is accepted, and that one never goes
// into a flash image.
TEST(IopContainer, ProgramImageSourceHoldsTheContainerAndIsRefusedInFlash) {
  const test::ScratchDir scratch("iop_source");
  const std::string dir = scratch.path().string();
  const Bytes a = transfer({1, 2, 3, 4, 5, 6, 7, 8}),
              b = transfer({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
  pool::write_binary_file(dir + "/A.part", a);
  pool::write_binary_file(dir + "/B.part", b);
  const pool::Manifest m =
      pool::parse_manifest("container image version 0xFFFFFFFF\n  part QZ7__DE from A\n  part QZ7__EN from B\n", "m");
  const std::string src = pool::build_source(m, dir, "EMER", "m.iop");
  const Bytes expected = pool::build_container(0xFFFFFFFFu, {{"QZ7__DE", a}, {"QZ7__EN", b}});
  EXPECT_NE(src.find("const uint32_t EMERLength = " + std::to_string(expected.size()) + "u;"), std::string::npos);
  EXPECT_NE(src.find("alignas(4) const uint8_t EMER[" + std::to_string(expected.size()) + "]"), std::string::npos);
  // The bytes of the array, in order.
  Bytes bytes;
  for (size_t at = src.find("0x", src.find('{')); at != std::string::npos; at = src.find("0x", at + 4))
    bytes.push_back(uint8_t(std::stoul(src.substr(at, 4), nullptr, 16)));
  EXPECT_EQ(bytes, expected);

  Bytes image(pool::kFlashChipSize, 0xFF);
  EXPECT_THROW(pool::build_image(m, dir, image), pool::PoolError);
  EXPECT_THROW(pool::build_source(pool::parse_manifest("container 0x0C400000 version 1\n part QZ7__DE from A\n", "m"),
                                  dir, "EMER", "m"),
               pool::PoolError);
  EXPECT_THROW(pool::build_source(m, dir, "9bad", "m"), pool::PoolError);
}

} // namespace
