// Duration parsing, output-folder checks and the reading of named files of
// the command lines (see command_line_host.h).
#include "command_line_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cli {
namespace {

struct Unit {
  const char* name;
  sim::Nanos ns;
};
// Ascending order matters: format_duration walks this table from the end to find the largest
// fitting unit and falls back to entry 0, so ns has to stay first.
constexpr Unit kUnits[] = {{"ns", 1},           {"us", sim::kMicro},        {"ms", sim::kMilli},
                           {"s", sim::kSecond}, {"min", 60 * sim::kSecond}, {"h", 3600 * sim::kSecond}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// Collects the digits as integers in 128 bits and scales them once by the unit, so no
// floating-point rounding enters. *out is written only on success, *error only on refusal.
bool parse_duration(const char* text, sim::Nanos min_ns, sim::Nanos max_ns, sim::Nanos* out, std::string* error) {
  const std::string shown = text ? text : "";
  auto bad = [&] {
    *error = "'" + shown + "' is not a duration: give a number and a unit (ns, us, ms, s, min or h), e.g. 500ms or 60s";
    return false;
  };
  if (!text) return bad();
  const char* p = text;
  // Whole and fractional digits, kept exactly (digits beyond 1e-18 of a
  // unit cannot matter at nanosecond resolution and are dropped).
  unsigned __int128 whole = 0;
  unsigned __int128 frac = 0, frac_scale = 1;
  bool digits = false, too_big = false;
  for (; is_digit(*p); ++p, digits = true) {
    whole = whole * 10 + unsigned(*p - '0');
    // Clamping at 2^64-1 keeps the next step within 128 bits however many digits follow; too_big
    // remembers that the value is no longer the one given.
    if (whole > (unsigned __int128)(~0ull)) too_big = true, whole = ~0ull;
  }
  if (*p == '.') {
    ++p;
    bool frac_digits = false;
    // Digits past the eighteenth are still stepped over, so that p ends at the unit. A point needs
    // at least one digit after it: "5." is refused, ".5s" is taken.
    for (; is_digit(*p); ++p, frac_digits = true)
      if (frac_scale < 1000000000000000000ull) {
        frac = frac * 10 + unsigned(*p - '0');
        frac_scale *= 10;
      }
    if (!frac_digits) return bad();
    digits = true;
  }
  if (!digits) return bad();
  sim::Nanos unit = 0;
  if (*p == '\0') {
    unit = sim::kSecond;
  } else {
    // The whole rest of the text must equal a unit name, so "5 ms" and "5msx" are refused.
    for (const Unit& u : kUnits)
      if (std::strcmp(p, u.name) == 0) unit = u.ns;
    if (!unit) return bad();
  }
  // For 1.5s, whole is 1, frac 5 and frac_scale 10: 1e9 + 5e9 / 10 = 1.5e9 ns. The division
  // truncates, so 0.5ns becomes 0.
  unsigned __int128 ns = whole * unit + frac * unit / frac_scale;
  if (too_big || ns < min_ns || ns > max_ns) {
    *error = "duration '" + shown + "' is out of range: give " +
             (min_ns <= 1 ? std::string(min_ns ? "more than 0" : "0 or more") : "at least " + format_duration(min_ns)) +
             " and at most " + format_duration(max_ns);
    return false;
  }
  *out = sim::Nanos(ns);
  return true;
}

std::string format_duration(sim::Nanos ns) {
  // Takes the largest unit that divides the value exactly: 120 s gives "2min", 90 s stays "90s".
  // The first test keeps 0 from matching as "0h"; it ends as "0ns".
  for (int i = int(sizeof kUnits / sizeof kUnits[0]) - 1; i > 0; --i)
    if (ns >= kUnits[i].ns && ns % kUnits[i].ns == 0) return std::to_string(ns / kUnits[i].ns) + kUnits[i].name;
  return std::to_string(ns) + "ns";
}

bool read_text_file(const std::string& path, std::string* text, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + " is not a file (a folder, a device or a pipe)";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // An empty file sets the fail bit of `s`, not of `in`, so it is accepted as empty text, while a
  // failed open is caught here.
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  *text = s.str();
  return true;
}

bool check_log_base(const std::string& base, std::string* error) {
  if (base.empty()) {
    *error = "give a base name for the log files";
    return false;
  }
  if (base.back() == '/') {
    *error = "give a base name for the log files, not a folder";
    return false;
  }
  return true;
}

bool prepare_dir(const std::string& dir, std::string* error) {
  if (dir.empty()) {
    *error = "no folder given";
    return false;
  }
  std::string cur;
  // Running to i == dir.size() creates the last component too: "a/b" makes "a", then "a/b". A
  // leading '/' is skipped because cur is still empty there.
  for (size_t i = 0; i <= dir.size(); ++i) {
    if ((i == dir.size() || dir[i] == '/') && !cur.empty()) {
      if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = "cannot create the folder " + cur + ": " + std::strerror(errno);
        return false;
      }
    }
    if (i < dir.size()) cur += dir[i];
  }
  struct stat st {};
  // mkdir also reports EEXIST for a plain file of that name, so the kind has to be checked here.
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = dir + " is not a folder";
    return false;
  }
  // A file created and removed again: the only check that also holds for
  // read-only file systems and a privileged user.
  std::string probe = dir + "/.write-check-XXXXXX";
  // mkstemp writes the chosen name into probe, which the unlink below relies on.
  int fd = mkstemp(probe.data());
  if (fd < 0) {
    *error = "cannot write in the folder " + dir + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

std::string parent_dir(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // The substr below would give an empty string for "/x".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool parse_wiring(const char* text, int count, int* out, std::string* error) {
  const std::string shown = text ? text : "";
  auto bad = [&](const std::string& why) {
    *error = "'" + shown + "' is not a wiring: " + why;
    return false;
  };
  // Covers the channels not listed. After a refusal, entries accepted before the fault remain set.
  for (int i = 0; i < count; ++i) out[i] = -1;
  if (shown.empty()) return bad("give the hub's bus of each channel, e.g. 1,-,-");
  int channel = 0;
  size_t at = 0;
  for (;;) {
    const size_t comma = shown.find(',', at);
    const std::string item = shown.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // Tested before out[channel] is written, which keeps the index in range.
    if (channel >= count) return bad("at most " + std::to_string(count) + " channels");
    if (item != "-") {
      // A single digit is required, so an empty item, as after the comma in "1,", is refused too.
      if (item.size() != 1 || !is_digit(item[0]) || item[0] - '0' >= count)
        return bad("'" + item + "' is neither a bus 0.." + std::to_string(count - 1) + " nor -");
      const int bus = item[0] - '0';
      for (int c = 0; c < channel; ++c)
        if (out[c] == bus) return bad("bus " + item + " takes two channels");
      out[channel] = bus;
    }
    ++channel;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

} // namespace cli
