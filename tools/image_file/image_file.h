// Memory images in files (a board's non-volatile folder: serial flash,
// internal flash, FRAM), read and written by the host tools that prepare
// them (machine_generator, iop_builder, dd_builder). A tool changes a few
// blocks of an image of several MiB: write_image_file writes only the
// blocks that differ from what the file holds, so that preparing a board
// the second and third time over the same file costs little, and
// MappedImage lets a tool change the file in place, so that only the pages
// it touches are read or written (a page touched for the first time is the
// largest cost of preparing an image of several MiB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace image_file {

// The first `size` bytes of the file; what it does not hold (a file that
// is shorter or absent) reads as `fill`. False when the file exists and
// cannot be read.
bool read_image_file(const std::string& path, size_t size, uint8_t fill, std::vector<uint8_t>& out);

// The whole file. False when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& out);

// Makes the file hold exactly `bytes` (created when absent, cut when
// longer), writing only the blocks that differ; its time of modification
// is set either way, as a fresh write would set it. False on an error.
bool write_image_file(const std::string& path, const uint8_t* bytes, size_t size);

// A file's first `size` bytes mapped for reading and writing in place: what
// is written into bytes() is the file's. open() creates the file when
// absent, grows it with `fill` when shorter and cuts it when longer;
// close() (or the destructor) unmaps it and sets its time of modification,
// as a fresh write would.
class MappedImage {
public:
  MappedImage() = default;
  MappedImage(const MappedImage&) = delete;
  MappedImage& operator=(const MappedImage&) = delete;
  ~MappedImage() { close(); }

  // False on an error (nothing mapped then).
  bool open(const std::string& path, size_t size, uint8_t fill);
  std::span<uint8_t> bytes() const { return {data_, size_}; }
  // False on an error; true when nothing was mapped.
  bool close();

private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  int fd_ = -1;
};

} // namespace image_file
