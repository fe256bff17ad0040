// The device description's template and designator strings as the
// sprayer reads them from serial flash (CL_Library/task_controller/CL_PDataDD.cpp): a
// template container ("$IOP" container of parts, group version
// 0xFFFFFFFF, each part an object-pool transfer body: 0x61 and ISO
// 11783-10 device descriptor objects) and a string container ("$DVC_SPRAYER",
// version 1, a table of string files: per language and for imperial units,
// records of identifier, one byte, length and UTF-8 text). Both are
// compiled from readable text (UserApp/machines/sprayer.ddop and
// sprayer.ddstrings). Host tool code; errors are pool::PoolError naming
// the file and line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dd {

constexpr uint32_t kTemplateAddress = 0x0C180000u, kStringsAddress = 0x0C181000u;
constexpr uint32_t kTemplateVersion = 0xFFFFFFFFu;
constexpr uint16_t kImperialCode = 27000;

struct Part {
  std::string label;         // 7 characters
  std::vector<uint8_t> data; // 0x61 and the objects
};
// Compiles a template description into its parts.
std::vector<Part> compile_template(const std::string& text, const std::string& file);
// The template container (at most the 4096 bytes before the strings).
std::vector<uint8_t> build_template(const std::vector<Part>& parts);

struct StringFile {
  uint16_t code; // language letters, first in the low byte; kImperialCode for the units
  std::vector<uint8_t> records;
};
std::vector<StringFile> compile_strings(const std::string& text, const std::string& file);
// The string container placed at `address` (the files' addresses are absolute).
std::vector<uint8_t> build_strings(const std::vector<StringFile>& files, uint32_t address);

// Writes both containers into a serial-flash image (the 64 KiB sector
// that holds them is erased first).
void write_into(std::span<uint8_t> image, const std::string& template_text, const std::string& template_file,
                const std::string& strings_text, const std::string& strings_file);

} // namespace dd
