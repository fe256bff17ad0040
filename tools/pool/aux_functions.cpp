// The auxiliary functions' pool part and table from one list (aux_functions.h).
#include "aux_functions.h"

#include <cstdlib>
#include <set>
#include <sstream>

namespace pool {

namespace {

constexpr uint8_t kLatching = 0, kButton = 2, kDual = 6;
constexpr uint8_t kTypeContainer = 3, kTypeKey = 5;
constexpr uint16_t kMaxPosition = 10;

[[noreturn]] void fail(const std::string& where, const std::string& why) { throw PoolError(where + ": " + why); }

bool number(const std::string& s, unsigned long max, unsigned long* out) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (*end != '\0' || v > max) return false;
  *out = v;
  return true;
}

uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

const CompiledObject* find(const std::vector<const PoolPart*>& parts, uint16_t id) {
  for (const PoolPart* p : parts)
    if (const CompiledObject* o = p->find(id)) return o;
  return nullptr;
}

// The children of an object record from byte `at` (count at at - 2).
std::vector<AuxChild> children(const CompiledObject& o, size_t count_at, size_t first) {
  std::vector<AuxChild> c;
  for (size_t i = 0; i < o.bytes[count_at]; ++i) {
    const size_t at = first + 6 * i;
    c.push_back({u16(o.bytes, at), int16_t(u16(o.bytes, at + 2)), int16_t(u16(o.bytes, at + 4))});
  }
  return c;
}

// What `child` shows as a designator: a container's children in their
// places (a key's look is a container the key shows), else the object.
std::vector<AuxChild> shown(const AuxChild& child, const std::vector<const PoolPart*>& parts) {
  const CompiledObject* o = find(parts, child.id);
  if (!o || o->type != kTypeContainer) return {child};
  std::vector<AuxChild> out;
  for (AuxChild c : children(*o, 8, 10)) {
    c.x = int16_t(c.x + child.x);
    c.y = int16_t(c.y + child.y);
    out.push_back(c);
  }
  return out;
}

struct Key {
  uint16_t object = 0xFFFF;
  uint8_t code = 255;
  std::vector<AuxChild> label;
};

// MASK/POSITION[:CODE]
Key resolve_key(const std::string& text, const std::string& where, const std::vector<const PoolPart*>& parts) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) fail(where, "key '" + text + "': give MASK/POSITION");
  const std::string mask_text = text.substr(0, slash);
  std::string position_text = text.substr(slash + 1), code_text;
  if (const size_t colon = position_text.find(':'); colon != std::string::npos) {
    code_text = position_text.substr(colon + 1);
    position_text.erase(colon);
  }
  unsigned long mask = 0, position = 0, code = 0;
  if (!number(mask_text, 6553, &mask)) {
    bool named = false;
    for (const PoolPart* p : parts)
      for (const Symbol& s : p->symbols)
        if (s.name == mask_text) {
          mask = s.id;
          named = true;
        }
    if (!named) fail(where, "key '" + text + "': no soft key mask " + mask_text);
  }
  if (!number(position_text, kMaxPosition, &position) || position == 0)
    fail(where, "key '" + text + "': position 1 to 10");
  Key k;
  k.object = uint16_t(mask * 10 + position - 1);
  if (!code_text.empty()) {
    if (!number(code_text, 254, &code)) fail(where, "key '" + text + "': code 0 to 254");
    k.code = uint8_t(code);
    return k;
  }
  const CompiledObject* o = find(parts, k.object);
  if (!o || o->type != kTypeKey)
    fail(where, "key '" + text + "': the pool has no key " + std::to_string(k.object) + " (give its code: :CODE)");
  k.code = o->bytes[4];
  const std::vector<AuxChild> own = children(*o, 5, 7);
  if (!own.empty()) k.label = shown(own[0], parts);
  return k;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

} // namespace

std::vector<AuxRow> parse_aux_list(const std::string& text, const std::string& file,
                                   const std::vector<const PoolPart*>& parts) {
  std::vector<AuxRow> rows;
  std::set<uint16_t> ids;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    const std::string where = file + ":" + std::to_string(n);
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    if (w.size() < 3) fail(where, "give ID TYPE KEY [KEY] [object ID[,ID]]");
    // ids
    unsigned long first = 0, last = 0;
    const size_t dash = w[0].find('-');
    if (!number(w[0].substr(0, dash), 0xFFFE, &first) ||
        (dash != std::string::npos && !number(w[0].substr(dash + 1), 0xFFFE, &last)))
      fail(where, "id '" + w[0] + "'");
    if (dash == std::string::npos) last = first;
    if (last < first) fail(where, "id range '" + w[0] + "' runs backwards");
    // type and keys
    const std::string& type = w[1];
    size_t keys = 1;
    uint8_t iso_type = kButton;
    if (type == "latching") {
      iso_type = kLatching;
    } else if (type == "dual") {
      iso_type = kDual, keys = 2;
    } else if (type == "pairs") {
      keys = 2;
      if (dash == std::string::npos || first % 2 != 0 || (last - first) % 2 != 1)
        fail(where, "pairs: an id range from an even to an odd id");
    } else if (type != "button") {
      fail(where, "type '" + type + "' (latching, button, dual or pairs)");
    }
    if (type != "pairs" && dash != std::string::npos) fail(where, "a range of ids takes the type pairs");
    if (w.size() < 2 + keys) fail(where, "type " + type + " takes " + std::to_string(keys) + " keys");
    std::vector<Key> k;
    for (size_t i = 0; i < keys; ++i) k.push_back(resolve_key(w[2 + i], where, parts));
    // designators
    std::vector<std::vector<AuxChild>> designator;
    for (const Key& key : k) designator.push_back(key.label);
    size_t at = 2 + keys;
    if (at < w.size()) {
      if (w[at] != "object" || at + 2 != w.size()) fail(where, "after the keys: object ID[,ID]");
      std::vector<std::string> given;
      std::stringstream list(w[at + 1]);
      for (std::string s; std::getline(list, s, ',');) given.push_back(s);
      const size_t wanted = type == "pairs" ? 2u : 1u;
      if (given.size() != wanted) fail(where, "object: " + std::to_string(wanted) + " object ids");
      for (size_t i = 0; i < wanted; ++i) {
        unsigned long id = 0;
        if (!number(given[i], 0xFFFE, &id) || !find(parts, uint16_t(id)))
          fail(where, "object '" + given[i] + "': not in the pool");
        designator[i] = shown({uint16_t(id), 0, 0}, parts);
      }
    }
    for (unsigned long id = first; id <= last; ++id) {
      if (!ids.insert(uint16_t(id)).second) fail(where, "id " + std::to_string(id) + " listed twice");
      AuxRow r;
      r.id = uint16_t(id);
      r.type = iso_type;
      const size_t which = type == "pairs" ? (id - first) % 2 : 0;
      r.key1 = k[which].object;
      r.code1 = k[which].code;
      if (type == "dual") {
        r.key2 = k[1].object;
        r.code2 = k[1].code;
      }
      r.designator = type == "dual" ? designator[0] : designator[which];
      if (r.designator.empty())
        fail(where, "key " + std::to_string(r.key1) + " has no label in the pool: name its designator (object ID)");
      rows.push_back(r);
    }
  }
  return rows;
}

std::string aux_description(const std::vector<AuxRow>& rows, const std::string& source) {
  std::ostringstream out;
  out << "# The sprayer's auxiliary functions (Auxiliary Function Type 2 objects),\n"
         "# written by the build from "
      << source
      << " (tools/pool/aux_functions.h):\n"
         "# function attributes are the type (0 boolean latching, 2 non-latching,\n"
         "# 6 dual boolean), the children the label of the key each stands for.\n";
  for (const AuxRow& r : rows) {
    out << "auxiliary_function_2 " << r.id << " background=1 function_attributes=" << int(r.type) << "\n";
    for (const AuxChild& c : r.designator) out << "  child " << c.id << " " << c.x << " " << c.y << "\n";
  }
  return out.str();
}

std::string aux_table(const std::vector<AuxRow>& rows, const std::string& source) {
  std::ostringstream out;
  out << "// The rows of the auxiliary functions' table, written by the build from\n// " << source
      << " (tools/pool/aux_functions.h): function object, type, condition\n"
         "// (the application decides), soft key object and key code of key 1 and key 2.\n";
  for (const AuxRow& r : rows)
    out << "{" << r.id << "u, " << int(r.type) << "u, AUX_CONDITION_APPLICATION, " << r.key1 << "u, " << int(r.code1)
        << "u, " << r.key2 << "u, " << int(r.code2) << "u},\n";
  return out.str();
}

} // namespace pool
