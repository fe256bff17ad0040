// Memory images changed in place (image_file::MappedImage): the file ends
// up exactly `size` bytes long, what it held kept, what it lacked the fill,
// and every byte written through the mapping in the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_file.h"
#include "support/processes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(MappedImage, HoldsTheFileGrownWithTheFillOrCutAndWritesInPlace) {
  const test::ScratchDir scratch("mapped_image");
  constexpr size_t kSize = 3 * 64 * 1024 + 5; // more than one growing block, not a whole page
  struct Case {
    const char* name;
    Bytes before; // empty: no file
    bool exists;
  };
  const Case cases[] = {
      {"absent", {}, false},
      {"shorter", {1, 2, 3}, true},
      {"longer", Bytes(kSize + 70000, 0x11), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = scratch.path() / c.name;
    if (c.exists) write_file(path, c.before);
    image_file::MappedImage image;
    ASSERT_TRUE(image.open(path.string(), kSize, 0xA5));
    ASSERT_EQ(image.bytes().size(), kSize);
    Bytes expected(kSize, 0xA5);
    std::copy_n(c.before.begin(), std::min(c.before.size(), kSize), expected.begin());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.bytes().begin()));
    image.bytes()[0] = 0x42;
    image.bytes()[kSize - 1] = 0x43;
    expected[0] = 0x42;
    expected[kSize - 1] = 0x43;
    ASSERT_TRUE(image.close());
    EXPECT_TRUE(image.bytes().empty());
    EXPECT_EQ(file_bytes(path), expected);
  }
  image_file::MappedImage nowhere;
  EXPECT_FALSE(nowhere.open((scratch.path() / "no_folder" / "image.bin").string(), kSize, 0xFF));
  EXPECT_TRUE(nowhere.close()) << "nothing mapped, nothing to fail";
}

} // namespace
