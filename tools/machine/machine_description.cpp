// Machine description parser (machine_description.h).
#include "machine_description.h"

#include "parameter_pages.h"
#include "plant_block.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <type_traits>
#include <utility>
#include <vector>

namespace machine {
namespace {

template <class T> constexpr Field info(const char* name, uint32_t offset) {
  using E = std::remove_all_extents_t<T>;
  const char kind = std::is_floating_point_v<E> ? 'f' : std::is_integral_v<E> ? (std::is_signed_v<E> ? 'i' : 'u') : 'b';
  return Field{name, offset, uint32_t(sizeof(T)), uint32_t(sizeof(E)), kind};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define F(path) info<decltype(std::declval<_diag>().path)>(#path, uint32_t(offsetof(_diag, path)))
// A tank shape: its points' (sensor value, litres) pairs as floats.
#define SHAPE(path)                                                                                                    \
  Field { #path, uint32_t(offsetof(_diag, path)), uint32_t(sizeof(_diag::path)), 4, 'g' }
const Field kFields[] = {
#include "diag_fields.inc"
};
#undef SHAPE
#undef F
#pragma GCC diagnostic pop

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

bool parse_integer(const std::string& s, int64_t* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long r = std::strtoll(s.c_str(), &end, 0);
  if (errno || *end) return false;
  *v = r;
  return true;
}

// One value of an element of `kind` and `size` bytes, little-endian.
bool encode(const std::string& text, char kind, uint32_t size, uint8_t* out, std::string* why) {
  if (kind == 'f') {
    char* end = nullptr;
    const float f = std::strtof(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(f)) {
      *why = "not a number: " + text;
      return false;
    }
    std::memcpy(out, &f, 4);
    return true;
  }
  int64_t v = 0;
  if (text.size() == 4 && text.front() == '"' && text.back() == '"' && size == 2) {
    v = int64_t(uint8_t(text[1])) << 8 | uint8_t(text[2]); // two characters, high byte first
  } else if (!parse_integer(text, &v)) {
    *why = "not an integer: " + text;
    return false;
  }
  const int64_t lo = kind == 'i' ? -(int64_t(1) << (8 * size - 1)) : 0;
  const int64_t hi = kind == 'i' ? (int64_t(1) << (8 * size - 1)) - 1 : int64_t((uint64_t(1) << (8 * size)) - 1);
  if (size < 8 && (v < lo || v > hi)) {
    *why = text + " does not fit in " + std::to_string(size) + " byte(s)";
    return false;
  }
  for (uint32_t i = 0; i < size; ++i) out[i] = uint8_t(uint64_t(v) >> (8 * i));
  return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  bool quoted = false;
  for (char c : s) {
    if (c == '"') quoted = !quoted;
    if (c == sep && !quoted) {
      parts.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(trim(cur));
  return parts;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr uint32_t kGaugeRecord = uint32_t(offsetof(_diag, QMRIII_I_Diag));
#pragma GCC diagnostic pop

// A field inside the tank gauge's record (not the record whole): the record
// starts from its reset values, marker included, the first time.
void start_gauge_record(const Field& f, _diag& d) {
  if (f.offset < kGaugeRecord || f.offset + f.size > kGaugeRecord + sizeof d.QMRIII_I_Diag ||
      f.size == sizeof d.QMRIII_I_Diag)
    return;
  uint32_t marker;
  std::memcpy(&marker, reinterpret_cast<const uint8_t*>(&d) + kGaugeRecord + offsetof(_QMRIII_I_diag, Test_Internal),
              sizeof marker);
  if (marker == QMRIII_I_DIAG_MARKER) return;
  _QMRIII_I_diag r;
  QMRIII_I_Reset_Record_Values(&r, 0);
  std::memcpy(reinterpret_cast<uint8_t*>(&d) + kGaugeRecord, &r, sizeof r);
}

// name[, index] = values (a name that holds brackets itself, as the gauge
// record's pools do, is taken whole first)
bool assign(const std::string& left, const std::string& right, _diag& d, std::string* why) {
  std::string name = left;
  uint32_t index = 0;
  const size_t bracket = left.rfind('[');
  const Field* f = find_field(left);
  if (!f && bracket != std::string::npos) {
    int64_t i = -1;
    if (left.back() != ']' || !parse_integer(left.substr(bracket + 1, left.size() - bracket - 2), &i) || i < 0) {
      *why = "bad index in " + left;
      return false;
    }
    name = trim(left.substr(0, bracket));
    index = uint32_t(i);
    f = find_field(name);
  }
  if (!f) {
    *why = "diag has no field " + name;
    return false;
  }
  start_gauge_record(*f, d);
  uint8_t* base = reinterpret_cast<uint8_t*>(&d) + f->offset;
  std::vector<std::string> values = split(right, ',');
  const uint32_t elems = f->size / f->elem_size;
  // A tank shape is given whole, as (sensor value, litres) pairs: the
  // points not given are (0, 0), unused.
  if (f->kind == 'g') {
    if (index != 0 || values.size() % 2u != 0 || values.size() > elems) {
      *why = name + " takes up to " + std::to_string(elems / 2u) + " (sensor value, litres) pairs, whole";
      return false;
    }
    std::memset(base, 0, f->size);
    for (size_t i = 0; i < values.size(); ++i)
      if (!encode(values[i], 'f', 4, base + i * 4, why)) return false;
    return true;
  }
  // Character arrays take a quoted text, zero-filled.
  if (f->kind == 'u' && f->elem_size == 1 && values.size() == 1 && values[0].size() >= 2 && values[0].front() == '"' &&
      values[0].back() == '"' && bracket == std::string::npos) {
    const std::string text = values[0].substr(1, values[0].size() - 2);
    if (text.size() > f->size) {
      *why = name + " holds at most " + std::to_string(f->size) + " characters";
      return false;
    }
    std::memset(base, 0, f->size);
    std::memcpy(base, text.data(), text.size());
    return true;
  }
  // A record: its bytes, or one number for a record of up to 8 bytes.
  if (f->kind == 'b') {
    const uint32_t start = index * f->elem_size;
    if (values.size() == 1 && f->elem_size <= 8 && start < f->size)
      return encode(values[0], 'u', f->elem_size, base + start, why);
    if (start + values.size() > f->size) {
      *why = name + " holds " + std::to_string(f->size) + " bytes";
      return false;
    }
    for (size_t i = 0; i < values.size(); ++i)
      if (!encode(values[i], 'u', 1, base + start + i, why)) return false;
    return true;
  }
  if (index + values.size() > elems) {
    *why = name + " has " + std::to_string(elems) + " element(s)";
    return false;
  }
  for (size_t i = 0; i < values.size(); ++i)
    if (!encode(values[i], f->kind, f->elem_size, base + (index + i) * f->elem_size, why)) return false;
  return true;
}

// out:N, pwm:N, current:N, in:N, freq:N, analog:N[:range], :neg, @L
bool port_word(const std::string& text, uint16_t* word, std::string* why) {
  int64_t v = 0;
  if (parse_integer(text, &v)) {
    if (v < 0 || v > 0xFFFF) {
      *why = "port word out of range: " + text;
      return false;
    }
    *word = uint16_t(v);
    return true;
  }
  std::string port = text;
  uint16_t location = 0;
  const size_t at = port.find('@');
  if (at != std::string::npos) {
    int64_t l = 0;
    if (!parse_integer(port.substr(at + 1), &l) || l < 0 || l > 7) {
      *why = "bad location in " + text;
      return false;
    }
    location = uint16_t(l << 13);
    port = port.substr(0, at);
  }
  std::vector<std::string> parts = split(port, ':');
  static const std::pair<const char*, uint16_t> kinds[] = {
      {"out", PORT_TYPE_STATIC_OUT}, {"pwm", PORT_TYPE_PWM_OUT},  {"current", PORT_TYPE_CURRENT_OUT},
      {"in", PORT_TYPE_STATIC_IN},   {"freq", PORT_TYPE_FREQ_IN}, {"analog", PORT_TYPE_ANA_UNI_IN}};
  uint16_t w = 0xFFFF;
  for (const auto& k : kinds)
    if (parts[0] == k.first) w = k.second;
  int64_t channel = 0;
  if (w == 0xFFFF || parts.size() < 2 || !parse_integer(parts[1], &channel) || channel < 1 || channel > 127) {
    *why = "bad port " + text + " (kind:channel, channel 1..127)";
    return false;
  }
  w = uint16_t(w | channel | location);
  for (size_t i = 2; i < parts.size(); ++i) {
    if (parts[i] == "neg")
      w |= PORT_LOGIC_NEG;
    else if (parts[0] == "analog" && parts[i] == "0-10V")
      w |= PORT_AI_0_10V;
    else if (parts[0] == "analog" && parts[i] == "0-5V")
      w |= PORT_AI_0_5V;
    else if (parts[0] == "analog" && parts[i] == "4-20mA")
      w |= PORT_AI_4_20MA;
    else {
      *why = "bad port option " + parts[i] + " in " + text;
      return false;
    }
  }
  *word = w;
  return true;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kFunctionTable = offsetof(_diag, FctTable);
#pragma GCC diagnostic pop

FunctionConfig function_row_at(const _diag& d, size_t i) {
  FunctionConfig row;
  std::memcpy(&row, reinterpret_cast<const unsigned char*>(&d) + kFunctionTable + i * sizeof row, sizeof row);
  return row;
}
void set_function_row(_diag& d, size_t i, const FunctionConfig& row) {
  std::memcpy(reinterpret_cast<unsigned char*>(&d) + kFunctionTable + i * sizeof row, &row, sizeof row);
}

namespace {

// One "key=value" word of a function line into its row: the key type or
// a 16-bit word (a port word as port_word reads it).
bool function_word(const std::string& item, FunctionConfig* r, std::string* why) {
  const size_t eq = item.find('=');
  if (eq == std::string::npos) {
    *why = "expected key=value: " + item;
    return false;
  }
  const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
  if (key == "key") {
    static const std::pair<const char*, uint16_t> keys[] = {
        {"normal", KEY_TYPE_NORMAL}, {"toggle", KEY_TYPE_TOGGLE}, {"set", KEY_TYPE_SET}, {"reset", KEY_TYPE_RESET}};
    for (const auto& k : keys)
      if (value == k.first) {
        r->FctId = uint16_t((r->FctId & ~KEY_TYPE) | k.second);
        return true;
      }
    *why = "bad key type " + value;
    return false;
  }
  uint16_t* word = key == "port1"   ? &r->PortDef1
                   : key == "port2" ? &r->PortDef2
                   : key == "port3" ? &r->PortDef3
                   : key == "param" ? &r->Param1
                   : key == "group" ? &r->GrpId
                   : key == "inv1"  ? &r->InvId1
                   : key == "inv2"  ? &r->InvId2
                   : key == "cond1" ? &r->CondId1
                   : key == "cond2" ? &r->CondId2
                                    : nullptr;
  if (!word) {
    *why = "unknown function word " + key;
    return false;
  }
  if (key.rfind("port", 0) == 0) return port_word(value, word, why);
  int64_t v = 0;
  if (!parse_integer(value, &v) || v < 0 || v > 0xFFFF) {
    *why = key + " must be a 16-bit number: " + value;
    return false;
  }
  *word = uint16_t(v);
  return true;
}

// A function line (`move`: false) takes the next free row; a move line
// changes the words it names on the row of an earlier function line.
bool function_row(const std::string& rest, _diag& d, std::string* why, bool move, size_t* written) {
  std::istringstream in(rest);
  std::string id_text, name;
  in >> id_text >> name;
  int64_t id = 0;
  if (!parse_integer(id_text, &id) || id < 1 || id > 0x07FF) {
    *why = "bad function identifier " + id_text + " (1..0x7FF)";
    return false;
  }
  if (name.empty() || name.find('=') != std::string::npos) {
    *why = "function " + id_text + " needs a name";
    return false;
  }
  size_t row = DIAG_FUNCTION_ROWS;
  for (size_t i = 0; i < DIAG_FUNCTION_ROWS; ++i) {
    const uint16_t fct = function_row_at(d, i).FctId;
    if (move ? fct != 0 && (fct & 0x07FFu) == uint16_t(id) : fct == 0) {
      row = i;
      break;
    }
  }
  if (row == DIAG_FUNCTION_ROWS) {
    *why = move ? "move of function " + id_text + " without an earlier function line"
                : "the function table holds " + std::to_string(DIAG_FUNCTION_ROWS) + " rows";
    return false;
  }
  FunctionConfig r{};
  if (move)
    r = function_row_at(d, row);
  else
    r.FctId = uint16_t(id);
  for (std::string item; in >> item;)
    if (!function_word(item, &r, why)) return false;
  set_function_row(d, row, r);
  *written = row;
  return true;
}

// Where each row of the table was written: its line and the name the
// description gave it.
struct RowOrigin {
  unsigned line = 0;
  std::string name;
};

// The name a function or move line gives its function.
std::string function_name(const std::string& rest) {
  std::istringstream in(rest);
  std::string id, name;
  in >> id >> name;
  return name;
}

// Two functions on one channel (a channel each way: the inputs' switch,
// frequency and analog ports on channel N are one contact, as are an
// output's switched, PWM and current ports) would read one signal twice
// or drive one pin from two functions: refused, naming both lines.
bool check_channels(const _diag& d, const std::vector<RowOrigin>& origin, std::string* why) {
  struct Use {
    bool input;
    uint16_t location, channel;
    size_t row;
  };
  std::vector<Use> uses;
  for (size_t i = 0; i < DIAG_FUNCTION_ROWS; ++i) {
    const FunctionConfig r = function_row_at(d, i);
    if (r.FctId == 0) continue;
    const uint16_t type = uint16_t(r.FctId & 0x0600u); // output, input, internal, timer
    if (type != 0x0000u && type != 0x0200u) continue;
    for (const uint16_t port : {r.PortDef1, r.PortDef2, r.PortDef3}) {
      const uint16_t channel = uint16_t(port & PORT_INPUT_ID);
      if (port == 0xFFFFu || channel == 0u) continue;
      const Use u{type == 0x0200u, uint16_t((port & PORT_LOCATION) >> PORT_LOCATION_SHIFT), channel, i};
      for (const Use& o : uses) {
        if (o.row == i || o.input != u.input || o.location != u.location || o.channel != u.channel) continue;
        const RowOrigin& a = origin[o.row];
        const RowOrigin& b = origin[i];
        *why = "line " + std::to_string(b.line) + ": " + b.name + " and " + a.name + " (line " +
               std::to_string(a.line) + ") on one " + (u.input ? "input" : "output") + " channel " +
               std::to_string(u.channel) + (u.location ? " of location " + std::to_string(u.location) : "");
        return false;
      }
      uses.push_back(u);
    }
  }
  return true;
}

} // namespace

const Field* find_field(const std::string& name) {
  for (const Field& f : kFields)
    if (name == f.name) return &f;
  return nullptr;
}

bool parse(const std::string& text, _diag& out, std::string* error) {
  std::memset(&out, 0, sizeof out);
  std::istringstream in(text);
  std::string raw;
  unsigned line = 0;
  bool own_pages = false; // the description names the machine parameters pages itself
  std::vector<RowOrigin> origin(DIAG_FUNCTION_ROWS);
  while (std::getline(in, raw)) {
    ++line;
    std::string l = raw;
    bool quoted = false;
    for (size_t i = 0; i < l.size(); ++i) {
      if (l[i] == '"') quoted = !quoted;
      if (l[i] == '#' && !quoted) {
        l.resize(i);
        break;
      }
    }
    l = trim(l);
    if (l.empty() || is_plant_line(l)) continue; // the simulated plant's block (plant_block.h)
    std::string why;
    bool ok;
    if (l.rfind("function ", 0) == 0 || l.rfind("move ", 0) == 0) {
      const bool move = l[0] == 'm';
      const std::string rest = l.substr(move ? 5 : 9);
      size_t row = 0;
      ok = function_row(rest, out, &why, move, &row);
      if (ok) origin[row] = {line, function_name(rest)};
    } else {
      const size_t eq = l.find('=');
      ok = eq != std::string::npos && eq > 0;
      if (!ok)
        why = "expected name = value or a function line";
      else
        ok = assign(trim(l.substr(0, eq)), trim(l.substr(eq + 1)), out, &why);
      if (ok && l.rfind("ParametersConfig", 0) == 0) own_pages = true;
    }
    if (!ok) {
      if (error) *error = "line " + std::to_string(line) + ": " + why;
      return false;
    }
  }
  std::string why;
  if (!check_channels(out, origin, &why)) {
    if (error) *error = why;
    return false;
  }
  if (!own_pages) default_parameter_pages(out);
  return true;
}

std::string alone_copy(const std::string& text) {
  std::istringstream in(text);
  std::string raw, out;
  while (std::getline(in, raw)) {
    if (trim(raw).rfind("move ", 0) == 0) out += "# (on this computer's pins) ";
    out += raw + "\n";
  }
  return out;
}

} // namespace machine
