// pcap (link type 227, nanosecond time stamps) and candump writers of the
// bus logs.
#include "board/can_log_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace canlog {
namespace {

void put32(std::FILE* f, uint32_t v) { std::fwrite(&v, 4, 1, f); }
void put16(std::FILE* f, uint16_t v) { std::fwrite(&v, 2, 1, f); }

// A frame's line is formatted by hand into one buffer (as printf's "%llu",
// "%06llu" and "%0NX" would) and written with one call: the log takes every
// frame of a run.
char* put_hex(char* p, uint32_t v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) {
    p[i] = kHex[v & 0xFu];
    v >>= 4;
  }
  return p + digits;
}
char* put_decimal(char* p, uint64_t v, int min_digits) {
  char tmp[20];
  int n = 0;
  do {
    tmp[n++] = char('0' + v % 10u);
    v /= 10u;
  } while (v);
  while (n < min_digits) tmp[n++] = '0';
  while (n) *p++ = tmp[--n];
  return p;
}

} // namespace

Writer::~Writer() {
  for (auto*& f : pcap_)
    if (f) std::fclose(f);
  if (candump_) std::fclose(candump_);
}

void Writer::note(const std::string& what) {
  if (error_.empty()) error_ = what + ": " + std::strerror(errno);
}

bool Writer::open() {
  if (!candump_) {
    candump_ = std::fopen((base_ + ".candump.log").c_str(), "w");
    if (!candump_) {
      note("cannot create " + base_ + ".candump.log");
      return false;
    }
  }
  // The pcap files come with their bus's first frame; what lies at their
  // names now must let them be written.
  for (int b = 0; b < canbus::kBusCount; ++b) {
    const std::string path = base_ + "-can" + std::to_string(b) + ".pcap";
    struct stat st;
    if (pcap_[b] || stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode) || access(path.c_str(), W_OK) != 0) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EACCES : EINVAL;
      note("cannot create " + path);
      return false;
    }
  }
  return true;
}

void Writer::flush() {
  for (int b = 0; b < canbus::kBusCount; ++b)
    if (pcap_[b] && (std::fflush(pcap_[b]) != 0 || std::ferror(pcap_[b])))
      note("cannot write " + base_ + "-can" + std::to_string(b) + ".pcap");
  if (candump_ && (std::fflush(candump_) != 0 || std::ferror(candump_))) note("cannot write " + base_ + ".candump.log");
}

void Writer::frame(int bus, const canbus::Frame& fr, uint64_t t_ns) {
  if (bus < 0 || bus >= canbus::kBusCount) return;
  std::FILE*& p = pcap_[bus];
  if (!p) {
    std::string path = base_ + "-can" + std::to_string(bus) + ".pcap";
    p = std::fopen(path.c_str(), "wb");
    if (!p) {
      note("cannot create " + path);
      return;
    }
    put32(p, 0xA1B23C4Du); // nanosecond-resolution pcap
    put16(p, 2);
    put16(p, 4);
    put32(p, 0);
    put32(p, 0);
    put32(p, 65535);
    put32(p, 227); // LINKTYPE_CAN_SOCKETCAN
  }
  uint8_t rec[16] = {};
  uint32_t id = fr.ext ? ((fr.id & 0x1FFFFFFFu) | 0x80000000u) : (fr.id & 0x7FFu);
  if (fr.rtr) id |= 0x40000000u;
  rec[0] = uint8_t(id >> 24); // identifier and flags in network byte order
  rec[1] = uint8_t(id >> 16);
  rec[2] = uint8_t(id >> 8);
  rec[3] = uint8_t(id);
  uint8_t len = fr.dlc > 8 ? 8 : fr.dlc;
  rec[4] = len;
  if (!fr.rtr) std::memcpy(rec + 8, fr.data, len);
  const uint32_t head[4] = {uint32_t(t_ns / 1000000000u), uint32_t(t_ns % 1000000000u), 16, 16};
  std::fwrite(head, 1, sizeof head, p);
  std::fwrite(rec, 1, sizeof rec, p);

  if (!candump_) {
    candump_ = std::fopen((base_ + ".candump.log").c_str(), "w");
    if (!candump_) {
      note("cannot create " + base_ + ".candump.log");
      return;
    }
  }
  // "(<s>.<us>) can<bus> <id>#<data>" or "...#R", one line a frame.
  char line[64];
  char* c = line;
  *c++ = '(';
  c = put_decimal(c, t_ns / 1000000000u, 1);
  *c++ = '.';
  c = put_decimal(c, t_ns % 1000000000u / 1000u, 6);
  std::memcpy(c, ") can", 5);
  c = put_decimal(c + 5, uint64_t(bus), 1);
  *c++ = ' ';
  c = fr.ext ? put_hex(c, fr.id & 0x1FFFFFFFu, 8) : put_hex(c, fr.id & 0x7FFu, 3);
  *c++ = '#';
  if (fr.rtr)
    *c++ = 'R';
  else
    for (uint8_t i = 0; i < len; ++i) c = put_hex(c, fr.data[i], 2);
  *c++ = '\n';
  std::fwrite(line, 1, size_t(c - line), candump_);
}

} // namespace canlog
