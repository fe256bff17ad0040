// Memory images in files (a board's non-volatile folder: serial flash,
// internal flash, FRAM), read and written by the host tools that prepare
// them (machine_generator, iop_builder, dd_builder). A tool changes a few
// blocks of an image of several MiB: write_image_file writes only the
// blocks that differ from what the file holds, so that preparing a board
// the second and third time over the same file costs little.
#pragma once

#include <cstddef>
#include <cstdint>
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

} // namespace image_file
