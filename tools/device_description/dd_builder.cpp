// Device-description template and strings compiler (see dd_builder.h).
#include "dd_builder.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "iop_container.h"

namespace dd {

namespace {

using pool::PoolError;

struct Line {
  std::vector<std::string> words; // outside quotes
  std::string text;               // the quoted text, if any
  bool quoted = false;
};

Line split(const std::string& raw, const std::string& where) {
  Line l;
  std::string w;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '#') break;
    if (c == '"') {
      const size_t end = raw.find('"', i + 1);
      if (end == std::string::npos) throw PoolError(where + ": unterminated text");
      l.text = raw.substr(i + 1, end - i - 1);
      l.quoted = true;
      i = end;
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (!w.empty()) l.words.push_back(w), w.clear();
      continue;
    }
    w += c;
  }
  if (!w.empty()) l.words.push_back(w);
  return l;
}

uint32_t number(const std::string& s, const std::string& where) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (s.empty() || *end || v > 0xFFFFFFFFull) throw PoolError(where + ": bad number '" + s + "'");
  return uint32_t(v);
}

void u8(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)); }
void u16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void u32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void designator(std::vector<uint8_t>& b, const std::string& t, const std::string& where) {
  if (t.size() > 32) throw PoolError(where + ": designator longer than 32 bytes");
  u8(b, uint32_t(t.size()));
  b.insert(b.end(), t.begin(), t.end());
}

} // namespace

std::vector<Part> compile_template(const std::string& text, const std::string& file) {
  std::vector<Part> parts;
  std::istringstream in(text);
  std::string raw;
  for (int n = 1; std::getline(in, raw); ++n) {
    const std::string where = file + ":" + std::to_string(n);
    const Line l = split(raw, where);
    if (l.words.empty()) continue;
    const std::string& kw = l.words[0];
    if (kw == "part") {
      if (l.words.size() != 2 || l.words[1].size() != 7) throw PoolError(where + ": part LABEL (7 characters)");
      parts.push_back({l.words[1], {0x61}});
      continue;
    }
    if (parts.empty()) throw PoolError(where + ": object before any part");
    if (l.words.size() < 2 || !l.quoted) throw PoolError(where + ": TYPE ID attribute=value ... \"designator\"");
    std::map<std::string, std::string> a;
    for (size_t i = 2; i < l.words.size(); ++i) {
      const size_t eq = l.words[i].find('=');
      if (eq == std::string::npos) throw PoolError(where + ": attribute=value expected");
      a[l.words[i].substr(0, eq)] = l.words[i].substr(eq + 1);
    }
    auto attr = [&](const char* k) {
      const auto it = a.find(k);
      if (it == a.end()) throw PoolError(where + ": " + kw + " needs " + k);
      return it->second == "none" ? uint32_t(0xFFFF) : number(it->second, where);
    };
    std::vector<uint8_t>& b = parts.back().data;
    const uint32_t id = number(l.words[1], where);
    if (kw != "DVC" && kw != "DET" && kw != "DPD" && kw != "DPT" && kw != "DVP")
      throw PoolError(where + ": unknown object type '" + kw + "'");
    b.insert(b.end(), kw.begin(), kw.end());
    u16(b, id);
    if (kw == "DVC") {
      designator(b, l.text, where);
    } else if (kw == "DET") {
      u8(b, attr("type"));
      designator(b, l.text, where);
      u16(b, attr("element"));
      u16(b, attr("parent"));
      std::vector<uint32_t> children;
      const auto it = a.find("children");
      if (it != a.end()) {
        std::stringstream cs(it->second);
        std::string c;
        while (std::getline(cs, c, ',')) children.push_back(number(c, where));
      }
      u16(b, uint32_t(children.size()));
      for (uint32_t c : children) u16(b, c);
    } else if (kw == "DPD") {
      u16(b, attr("ddi"));
      u8(b, attr("props"));
      u8(b, attr("triggers"));
      designator(b, l.text, where);
      u16(b, attr("presentation"));
    } else if (kw == "DPT") {
      u16(b, attr("ddi"));
      u32(b, uint32_t(int32_t(std::strtol(a.count("value") ? a["value"].c_str() : "0", nullptr, 0))));
      designator(b, l.text, where);
      u16(b, attr("presentation"));
    } else {
      u32(b, uint32_t(int32_t(std::strtol(a.count("offset") ? a["offset"].c_str() : "0", nullptr, 0))));
      const float scale = std::strtof(a.count("scale") ? a["scale"].c_str() : "1", nullptr);
      uint32_t bits;
      std::memcpy(&bits, &scale, 4);
      u32(b, bits);
      u8(b, attr("decimals"));
      designator(b, l.text, where);
    }
  }
  if (parts.empty()) throw PoolError(file + ": no part");
  return parts;
}

std::vector<uint8_t> build_template(const std::vector<Part>& parts) {
  std::vector<uint8_t> body;
  for (const Part& p : parts) {
    const uint32_t area = uint32_t((p.data.size() + 15u) / 16u * 16u);
    body.push_back(0x55);
    body.insert(body.end(), p.label.begin(), p.label.end());
    u32(body, uint32_t(p.data.size()) & 0xFFFFFFu);
    u32(body, area);
    body.insert(body.end(), p.data.begin(), p.data.end());
    body.resize(body.size() + (area - p.data.size()), 0xFF);
  }
  std::vector<uint8_t> c;
  for (int i = 3; i >= 0; --i) c.push_back(uint8_t(kTemplateVersion >> (8 * i))); // most significant first
  c.insert(c.end(), {'$', 'I', 'O', 'P'});
  u32(c, uint32_t(body.size() + 16u));
  u32(c, uint32_t(body.size()));
  c.insert(c.end(), body.begin(), body.end());
  if (c.size() > kStringsAddress - kTemplateAddress)
    throw PoolError("the template (" + std::to_string(c.size()) + " bytes) does not fit before the strings");
  return c;
}

std::vector<StringFile> compile_strings(const std::string& text, const std::string& file) {
  std::vector<StringFile> files;
  std::istringstream in(text);
  std::string raw;
  for (int n = 1; std::getline(in, raw); ++n) {
    const std::string where = file + ":" + std::to_string(n);
    const Line l = split(raw, where);
    if (l.words.empty()) continue;
    if (l.words[0] == "language") {
      if (l.words.size() != 2 || l.words[1].size() != 2) throw PoolError(where + ": language xx");
      files.push_back({uint16_t(uint8_t(l.words[1][0]) | uint8_t(l.words[1][1]) << 8), {}});
      continue;
    }
    if (l.words[0] == "units") {
      files.push_back({kImperialCode, {}});
      continue;
    }
    if (files.empty() || l.words.size() != 1 || !l.quoted) throw PoolError(where + ": ID \"text\" inside a file");
    std::vector<uint8_t>& r = files.back().records;
    u16(r, number(l.words[0], where));
    u8(r, 0);
    u16(r, uint32_t(l.text.size()));
    r.insert(r.end(), l.text.begin(), l.text.end());
  }
  if (files.empty() || files.size() > 32) throw PoolError(file + ": 1 to 32 string files");
  return files;
}

std::vector<uint8_t> build_strings(const std::vector<StringFile>& files, uint32_t address) {
  std::vector<uint8_t> c(16, 0);
  std::memcpy(c.data(), "$DVC_SPRAYER", 12);
  c[12] = 1;
  c[13] = 0;
  c[14] = uint8_t(files.size());
  uint32_t at = uint32_t(16 + 8 * files.size());
  for (const StringFile& f : files) {
    if (f.records.size() > 0xFFFF) throw PoolError("a string file is larger than 64 KiB");
    u16(c, f.code);
    u16(c, uint32_t(f.records.size()));
    u32(c, address + at);
    at += uint32_t(f.records.size());
  }
  for (const StringFile& f : files) c.insert(c.end(), f.records.begin(), f.records.end());
  return c;
}

void write_into(std::span<uint8_t> image, const std::string& template_text, const std::string& template_file,
                const std::string& strings_text, const std::string& strings_file) {
  const std::vector<uint8_t> t = build_template(compile_template(template_text, template_file));
  const std::vector<uint8_t> s = build_strings(compile_strings(strings_text, strings_file), kStringsAddress);
  const uint32_t sector = kTemplateAddress & ~(pool::kFlashSector - 1u);
  if (kStringsAddress + s.size() > sector + pool::kFlashSector) throw PoolError("the strings leave their sector");
  pool::place(image, sector, std::vector<uint8_t>(pool::kFlashSector, 0xFF));
  pool::place(image, kTemplateAddress, t);
  pool::place(image, kStringsAddress, s);
}

} // namespace dd
