// "$IOP" containers, flash manifests and serial-flash images.
#include "iop_container.h"

#include "image_file.h"
#include "stored_crc.h"

#include <string>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace pool {
namespace {

// Shifting the value rather than copying its memory fixes the order at low byte first on a host of
// either byte order: 0x00000120 is appended as 20 01 00 00.
void put_le(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Base 0 lets a manifest write decimal or 0x hexadecimal; a leading 0 means octal, so 010 reads as
// 8. The whole word must be consumed, and the value is held in 64 bits until the range test, so
// 0x100000000 is refused instead of wrapping to 0.
uint32_t number(const std::string& s, const std::string& where) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (s.empty() || *end || v > 0xFFFFFFFFull) throw PoolError(where + ": bad number '" + s + "'");
  return uint32_t(v);
}

std::string hex(uint32_t v) {
  std::ostringstream h;
  h << "0x" << std::hex << std::uppercase << v;
  return h.str();
}

void check_fits(std::span<const uint8_t> image, uint32_t address, uint64_t size) {
  // The address is compared first because the unsigned subtraction would wrap below kFlashBase.
  // The sum is 64-bit so that it cannot wrap either: in an 8 MiB image, 32 bytes at 0x0C7FFFF0 end
  // at offset 0x800010 and are refused.
  if (address < kFlashBase || uint64_t(address - kFlashBase) + size > image.size())
    throw PoolError("container at " + hex(address) + " does not fit the serial-flash image");
}

// The length must be exact because the descriptor stores the label without terminator or padding,
// between the 0x55 and the part size. The range starts at 0x21, so a space is refused too.
void check_label(const std::string& label, const std::string& where) {
  if (label.size() != kLabelSize) throw PoolError(where + ": label '" + label + "' is not 7 characters");
  for (char c : label)
    if (c < 0x21 || c > 0x7E)
      throw PoolError(where + ": label '" + label + "' holds a character that is not printable");
}

// Parts keep their manifest order, which becomes their order in the container. An unreadable part
// file throws before anything is built.
std::vector<Part> read_parts(const ManifestContainer& c, const std::string& parts_dir) {
  std::vector<Part> parts;
  for (const auto& p : c.parts) parts.push_back({p.label, read_binary_file(parts_dir + "/" + p.source + ".part")});
  return parts;
}

} // namespace

// The body is assembled first because both lengths in the header depend on it.
std::vector<uint8_t> build_container(uint32_t group_version, const std::vector<Part>& parts, uint32_t alignment) {
  // Alignment 0 would divide by zero below; 1 means no padding.
  if (alignment == 0) alignment = 1;
  std::vector<uint8_t> body;
  for (const Part& p : parts) {
    check_label(p.label, "part");
    if (p.data.empty() || p.data[0] != 0x11)
      throw PoolError("part " + p.label + " is not an Object Pool Transfer body (0x11 first)");
    // The descriptor has 24 bits for the size, so 0xFFFFFF bytes is the largest part that can be
    // recorded.
    if (p.data.size() > 0xFFFFFFu) throw PoolError("part " + p.label + " is larger than 16 MiB");
    // Sent by transport protocol (9 bytes at least); a shorter part would go
    // as one frame padded with bytes the terminal reads as objects.
    if (p.data.size() < 9u)
      throw PoolError("part " + p.label + " has " + std::to_string(p.data.size()) +
                      " bytes: a part needs 9 at least (one transport-protocol message)");
    uint32_t size = uint32_t(p.data.size());
    // Rounds up to a multiple of the alignment: with 16, a part of 20 bytes gets an area of 35 /
    // 16 * 16 = 32 bytes, 12 of them padding. The descriptor records both numbers.
    uint32_t area = (size + alignment - 1) / alignment * alignment;
    body.push_back(0x55);
    body.insert(body.end(), p.label.begin(), p.label.end());
    put_le(body, size & 0xFFFFFFu);
    put_le(body, area);
    body.insert(body.end(), p.data.begin(), p.data.end());
    body.insert(body.end(), area - size, 0xFF);
  }
  // One array for the head: GCC 12 at -O3 reports a false overflow for
  // byte-wise appends to a fresh vector.
  const uint8_t head[8] = {uint8_t(group_version >> 24),
                           uint8_t(group_version >> 16),
                           uint8_t(group_version >> 8),
                           uint8_t(group_version),
                           '$',
                           'I',
                           'O',
                           'P'};
  std::vector<uint8_t> c(head, head + sizeof head);
  c.reserve(16 + body.size());
  // The first length counts this 16-byte header, the second does not: one part with a 32-byte area
  // makes a body of 48, stored as 64 and 48.
  put_le(c, uint32_t(body.size() + 16));
  put_le(c, uint32_t(body.size()));
  c.insert(c.end(), body.begin(), body.end());
  return c;
}

std::vector<uint8_t> with_flash_check(std::vector<uint8_t> container) {
  // The CRC is computed before put_le appends to the same vector, so it covers the container
  // alone. The lengths in the header are not raised for these 4 bytes.
  put_le(container, image_file::crc32(container.data(), uint32_t(container.size()), kFlashCheckStart));
  return container;
}

Manifest parse_manifest(const std::string& text, const std::string& file) {
  Manifest m;
  std::istringstream in(text);
  std::string s;
  int line = 0;
  while (std::getline(in, s)) {
    ++line;
    // The comment is cut before the line is split, so a '#' ends the line even inside a word, and
    // a label cannot contain one.
    if (auto h = s.find('#'); h != std::string::npos) s.resize(h);
    std::istringstream ls(s);
    std::vector<std::string> t;
    for (std::string w; ls >> w;) t.push_back(w);
    if (t.empty()) continue;
    std::string where = file + ":" + std::to_string(line);
    if (t[0] == "container") {
      if (t.size() != 4 || t[2] != "version") throw PoolError(where + ": container ADDRESS version VERSION");
      // The word `image` becomes the reserved address kInImage, which build_image refuses and
      // build_source requires.
      const uint32_t address = t[1] == "image" ? kInImage : number(t[1], where);
      m.containers.push_back({address, number(t[3], where), {}, line});
    } else if (t[0] == "part") {
      if (t.size() != 4 || t[2] != "from") throw PoolError(where + ": part LABEL from SOURCE");
      if (m.containers.empty()) throw PoolError(where + ": part before any container");
      check_label(t[1], where);
      // A part joins the container opened last; indentation has no meaning here.
      m.containers.back().parts.push_back({t[1], t[3]});
    } else {
      throw PoolError(where + ": unknown line '" + t[0] + "'");
    }
  }
  return m;
}

void place(std::span<uint8_t> image, uint32_t address, const std::vector<uint8_t>& bytes) {
  check_fits(image, address, bytes.size());
  std::copy(bytes.begin(), bytes.end(), image.begin() + (address - kFlashBase));
}

void build_image(const Manifest& m, const std::string& parts_dir, std::span<uint8_t> image) {
  // A half-open range, `to` being the first address after the flash check, in 64 bits so that an
  // end beyond 4 GiB does not wrap.
  struct Span {
    uint64_t from, to;
    int line;
  };
  std::vector<Span> used;
  std::vector<std::vector<uint8_t>> built;
  for (const auto& c : m.containers) {
    if (c.address == kInImage)
      throw PoolError("the container of line " + std::to_string(c.line) + " belongs to the program image");
    std::vector<uint8_t> bytes = with_flash_check(build_container(c.version, read_parts(c, parts_dir)));
    Span s{c.address, uint64_t(c.address) + bytes.size(), c.line};
    for (const Span& u : used)
      if (s.from < u.to && u.from < s.to)
        throw PoolError("containers of lines " + std::to_string(u.line) + " and " + std::to_string(c.line) +
                        " overlap");
    used.push_back(s);
    // Once this has passed, the offsets from kFlashBase in the second loop cannot go negative.
    check_fits(image, c.address, bytes.size());
    built.push_back(std::move(bytes));
  }
  // `built`, `used` and m.containers share one index, since the first loop adds one entry to each
  // vector per container or throws.
  for (size_t i = 0; i < built.size(); ++i) {
    const uint32_t address = m.containers[i].address;
    // The start is rounded down and the end up to a sector boundary: offsets 0x12000 to 0x17000
    // give 0x10000 to 0x20000.
    const uint64_t first = (address - kFlashBase) / kFlashSector * kFlashSector;
    const uint64_t last = (used[i].to - kFlashBase + kFlashSector - 1) / kFlashSector * kFlashSector;
    std::fill(image.begin() + long(first), image.begin() + long(std::min<uint64_t>(last, image.size())), uint8_t(0xFF));
    place(image, address, built[i]);
  }
}

std::string build_source(const Manifest& m, const std::string& parts_dir, const std::string& symbol,
                         const std::string& origin) {
  if (m.containers.size() != 1 || m.containers[0].address != kInImage)
    throw PoolError("a program-image source needs exactly one container, written 'container image'");
  // The symbol is pasted into the generated source, so its characters are checked first. The casts
  // matter because the <cctype> functions are undefined for negative char values.
  bool ok = !symbol.empty() && !std::isdigit(static_cast<unsigned char>(symbol[0]));
  for (char ch : symbol) ok = ok && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_');
  if (!ok) throw PoolError("'" + symbol + "' is not a C identifier");
  const ManifestContainer& c = m.containers[0];
  const std::vector<uint8_t> bytes = build_container(c.version, read_parts(c, parts_dir));
  std::ostringstream o;
  // The extern declarations come before the definitions because a const object at C++ namespace
  // scope otherwise has internal linkage and other sources could not link to it.
  o << "// Generated by iop_builder from " << origin << " (" << bytes.size() << " bytes):\n"
    << "// the \"$IOP\" container of the program image. Edit the pool descriptions, not this file.\n"
    << "#include <stdint.h>\n\n"
    << "extern const uint8_t " << symbol << "[];\n"
    << "extern const uint32_t " << symbol << "Length;\n"
    << "const uint32_t " << symbol << "Length = " << bytes.size() << "u;\n"
    << "alignas(4) const uint8_t " << symbol << "[" << bytes.size() << "] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The width lasts for one output only and is set again for each byte; the cast to unsigned
    // prints a number instead of a character.
    o << (i % 16 ? " " : "\n   ") << "0x" << std::hex << std::setw(2) << std::setfill('0') << unsigned(bytes[i])
      << std::dec << ",";
  }
  o << "\n};\n";
  return o.str();
}

void write_text_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::trunc);
  if (!f) throw PoolError("cannot write " + path);
  f << text;
  if (!f) throw PoolError("cannot write " + path);
}

// image_file reports failure by its return value; this turns it into the PoolError that the tools'
// main functions catch.
std::vector<uint8_t> read_binary_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!image_file::read_whole_file(path, bytes)) throw PoolError("cannot read " + path);
  return bytes;
}

void write_binary_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (!image_file::write_image_file(path, bytes.data(), bytes.size())) throw PoolError("cannot write " + path);
}

} // namespace pool
