// "$IOP" object-pool containers and the serial-flash image that holds them.
//
// A container is a 16-byte header (group version stored most significant
// byte first, the characters "$IOP", the whole length and the length after
// the header, both little-endian) followed by pool parts; each part is a
// 16-byte descriptor (0x55, the 7-character label, the part size in bits
// 0-23 of a little-endian word, the length of the data area) and its data
// area (the Object Pool Transfer body, padded with 0xFF to the alignment).
//
// In the serial flash each container is followed by its check: the
// firmware's CRC-32 (image_file/stored_crc.h) of the whole container from
// kFlashCheckStart, 4 bytes little-endian, right after the container's
// whole length. The firmware takes no container from the serial flash
// without it; a container in the program image has none (the image's own
// check covers it).
//
// A flash manifest (readable text, see docs/object-pools.md) names which
// containers go to which serial-flash addresses and which compiled parts,
// under which labels, each holds. Host tool code; errors are PoolError.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pool_compiler.h"

namespace pool {

constexpr unsigned kLabelSize = 7;
constexpr uint32_t kFlashBase = 0x0C000000u;  // serial flash in the address space
constexpr uint32_t kFlashChipSize = 8u << 20; // the first serial-flash chip of the board
constexpr uint32_t kFlashSector = 0x10000u;   // erase unit
constexpr uint32_t kPartAlignment = 16;       // data areas are a multiple of this

constexpr uint32_t kFlashCheckStart = 0xFFFFFFFFu;
constexpr uint32_t kFlashCheckSize = 4;

struct Part {
  std::string label;         // exactly 7 characters
  std::vector<uint8_t> data; // Object Pool Transfer body (0x11 first)
};

// Builds one container; throws on a bad label, an empty or oversized part.
std::vector<uint8_t> build_container(uint32_t group_version, const std::vector<Part>& parts,
                                     uint32_t alignment = kPartAlignment);

// The container followed by its serial-flash check.
std::vector<uint8_t> with_flash_check(std::vector<uint8_t> container);

struct ManifestPart {
  std::string label;
  std::string source; // name of the compiled part (description file name without ".pool")
};
// A container kept in the program image rather than in the serial flash
// (written `container image ...` in a manifest).
constexpr uint32_t kInImage = 0xFFFFFFFFu;

struct ManifestContainer {
  uint32_t address; // kInImage: built into the program image

  uint32_t version;
  std::vector<ManifestPart> parts;
  int line;
};
struct Manifest {
  std::vector<ManifestContainer> containers;
};

// Reads a manifest:
//   container ADDRESS version VERSION     (ADDRESS `image`: in the program image)
//     part LABEL from SOURCE
Manifest parse_manifest(const std::string& text, const std::string& file);

// Writes `bytes` at serial-flash address `address` of `image` (which holds
// the flash from kFlashBase); throws when it does not fit.
void place(std::span<uint8_t> image, uint32_t address, const std::vector<uint8_t>& bytes);

// Builds the containers of a manifest from the compiled parts found in
// `parts_dir` (SOURCE.part) into `image`: every 64 KiB sector a container
// touches is erased first, so the rest of the image stays as it was.
// Containers must not overlap; a container kept in the program image is refused.
// Every container is built and checked before the image is written, so a
// refused manifest leaves the image as it was.
void build_image(const Manifest& m, const std::string& parts_dir, std::span<uint8_t> image);

// C++ source that defines the one container of a manifest kept in the
// program image as `extern const uint8_t SYMBOL[]` (4-byte aligned) with
// its length in `extern const uint32_t SYMBOLLength`, for the firmware build; throws unless the manifest holds exactly
// one container and it is written `container image`.
std::string build_source(const Manifest& m, const std::string& parts_dir, const std::string& symbol,
                         const std::string& origin);

std::vector<uint8_t> read_binary_file(const std::string& path);
void write_binary_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_text_file(const std::string& path, const std::string& text);

} // namespace pool
