// Object-pool compiler: description text -> object records (see the header
// and docs/object-pools.md for the description language).
#include "pool_compiler.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "pool_schema.h"

namespace pool {
namespace {

struct Token {
  std::string text;
  bool quoted = false;
};

struct Located {
  Token value;
  int line;
  bool used = false;
};

// One object being read: its header and the lines that follow it.
struct Pending {
  const ObjectSchema* schema = nullptr;
  uint16_t id = 0;
  int line = 0;
  std::string symbol;
  std::map<std::string, Located> attrs;
  std::map<ListKind, std::vector<std::pair<std::vector<Token>, int>>> lists;
};

class Reader {
public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  [[noreturn]] void fail(int line, const std::string& msg) const {
    throw PoolError(file_ + ":" + std::to_string(line) + ": " + msg);
  }
  std::string where(int line) const { return file_ + ":" + std::to_string(line); }

  // Splits a line into tokens; `key="a b"` stays one token whose value part
  // is quoted. A '#' outside quotes starts a comment.
  std::vector<Token> tokenize(const std::string& s, int line) const {
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
      if (i >= s.size() || s[i] == '#') break;
      Token t;
      while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') {
        if (s[i] == '"') {
          t.quoted = true;
          ++i;
          bool closed = false;
          while (i < s.size()) {
            char c = s[i++];
            if (c == '"') {
              closed = true;
              break;
            }
            if (c != '\\') {
              t.text += c;
              continue;
            }
            if (i >= s.size()) fail(line, "escape at the end of the line");
            char e = s[i++];
            if (e == 'x') {
              if (i + 2 > s.size()) fail(line, "\\x needs two hexadecimal digits");
              char* end = nullptr;
              std::string h = s.substr(i, 2);
              long v = std::strtol(h.c_str(), &end, 16);
              if (*end) fail(line, "bad \\x escape");
              t.text += char(v);
              i += 2;
            } else if (e == '"' || e == '\\') {
              t.text += e;
            } else {
              fail(line, std::string("unknown escape \\") + e);
            }
          }
          if (!closed) fail(line, "unterminated string");
        } else {
          t.text += s[i++];
        }
      }
      out.push_back(t);
    }
    return out;
  }

  int64_t integer(const Token& t, int line) const {
    if (t.quoted) fail(line, "a number is expected, not a string");
    if (t.text == "none") return 0xFFFF;
    const char* p = t.text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(p, &end, 0);
    if (t.text.empty() || *end || errno) fail(line, "bad number '" + t.text + "'");
    return v;
  }

  double real(const Token& t, int line) const {
    if (t.quoted) fail(line, "a number is expected, not a string");
    char* end = nullptr;
    double v = std::strtod(t.text.c_str(), &end);
    if (t.text.empty() || *end || !std::isfinite(v)) fail(line, "bad number '" + t.text + "'");
    return v;
  }

  // UTF-8 text of the description -> ISO 8859-1 bytes of the pool.
  std::string latin1(const std::string& s, int line) const {
    std::string out;
    for (size_t i = 0; i < s.size();) {
      unsigned char c = uint8_t(s[i]);
      if (c < 0x80) {
        out += char(c);
        ++i;
      } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size() && (uint8_t(s[i + 1]) & 0xC0) == 0x80) {
        unsigned cp = (c & 0x1Fu) << 6 | (uint8_t(s[i + 1]) & 0x3Fu);
        if (cp > 0xFF) fail(line, "character outside ISO 8859-1 in a text");
        out += char(cp);
        i += 2;
      } else {
        fail(line, "character outside ISO 8859-1 in a text");
      }
    }
    return out;
  }

  PoolPart read(const std::string& text) {
    PoolPart part;
    std::set<uint16_t> ids;
    std::istringstream in(text);
    std::string s;
    int line = 0;
    Pending cur;
    auto flush = [&] {
      if (!cur.schema) return;
      part.objects.push_back(encode(cur));
      if (!cur.symbol.empty()) {
        Symbol sym{cur.symbol, cur.id, false, cur.schema->type, -1, where(cur.line)};
        const CompiledObject& o = part.objects.back();
        if (cur.schema->type == 5) sym.key_code = o.bytes[4]; // key: id, type, background, key code
        if (cur.schema->type == 6) sym.key_code = o.bytes[9]; // button: id, type, size, colours, key code
        part.symbols.push_back(sym);
      }
      cur = Pending{};
    };
    while (std::getline(in, s)) {
      ++line;
      std::vector<Token> toks = tokenize(s, line);
      if (toks.empty()) continue;
      bool indented = s[0] == ' ' || s[0] == '\t';
      if (!indented) {
        flush();
        if (toks[0].text == "symbol" && !toks[0].quoted) {
          if (toks.size() != 3) fail(line, "a symbol line is: symbol ID NAME");
          int64_t id = integer(toks[1], line);
          if (id < 0 || id > 0xFFFE) fail(line, "object identifier out of 0..65534");
          part.symbols.push_back(Symbol{symbol_name(toks[2], line), uint16_t(id), true, 0xFF, -1, where(line)});
          continue;
        }
        if (toks.size() < 2) fail(line, "an object line is: KEYWORD ID [attribute=value ...]");
        cur.schema = schema_by_keyword(toks[0].text);
        if (!cur.schema) fail(line, "unknown object keyword '" + toks[0].text + "'");
        int64_t id = integer(toks[1], line);
        if (id < 0 || id > 0xFFFE) fail(line, "object identifier out of 0..65534");
        if (!ids.insert(uint16_t(id)).second) fail(line, "object " + std::to_string(id) + " is defined twice");
        cur.id = uint16_t(id);
        cur.line = line;
        add_attrs(cur, toks, 2, line);
        continue;
      }
      if (!cur.schema) fail(line, "indented line before any object");
      const std::string& k = toks[0].text;
      bool is_list = false;
      for (const Element& e : cur.schema->elements)
        if (e.kind == Kind::List && k == list_keyword(e.list)) {
          cur.lists[e.list].push_back({std::vector<Token>(toks.begin() + 1, toks.end()), line});
          is_list = true;
          break;
        }
      if (is_list) continue;
      if (k.find('=') == std::string::npos) fail(line, "'" + k + "' lines are not allowed in a " + cur.schema->keyword);
      add_attrs(cur, toks, 0, line);
    }
    flush();
    return part;
  }

private:
  // A C identifier of capitals, digits and underscores.
  std::string symbol_name(const Token& t, int line) const {
    bool ok = !t.quoted && !t.text.empty() && !(t.text[0] >= '0' && t.text[0] <= '9');
    for (char c : t.text) ok = ok && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    if (!ok) fail(line, "a symbol is a name of capitals, digits and '_', got '" + t.text + "'");
    return t.text;
  }

  void add_attrs(Pending& p, const std::vector<Token>& toks, size_t from, int line) const {
    for (size_t i = from; i < toks.size(); ++i) {
      const std::string& t = toks[i].text;
      size_t eq = t.find('=');
      if (eq == std::string::npos || eq == 0) fail(line, "attribute expected as name=value, got '" + t + "'");
      std::string name = t.substr(0, eq);
      Token v{t.substr(eq + 1), toks[i].quoted};
      if (name == "symbol") {
        if (!p.symbol.empty()) fail(line, "attribute 'symbol' given twice");
        p.symbol = symbol_name(v, line);
        continue;
      }
      if (p.attrs.count(name)) fail(line, "attribute '" + name + "' given twice");
      p.attrs[name] = Located{v, line};
    }
  }

  static void put(std::vector<uint8_t>& b, uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
  }

  int64_t attr_int(Pending& p, const Element& e, int64_t lo, int64_t hi) const {
    auto it = p.attrs.find(e.name);
    int64_t v;
    int line = p.line;
    if (it == p.attrs.end()) {
      if (e.def == kRequired) fail(p.line, std::string(p.schema->keyword) + " needs attribute '" + e.name + "'");
      v = e.def;
    } else {
      it->second.used = true;
      line = it->second.line;
      v = integer(it->second.value, line);
    }
    if (v < lo || v > hi)
      fail(line, std::string("attribute '") + e.name + "' = " + std::to_string(v) + " is out of " + std::to_string(lo) +
                     ".." + std::to_string(hi));
    return v;
  }

  CompiledObject encode(Pending& p) {
    CompiledObject o{p.id, p.schema->type, {}, {}, where(p.line)};
    auto& b = o.bytes;
    put(b, p.id, 2);
    b.push_back(p.schema->type);
    for (const Element& e : p.schema->elements) {
      switch (e.kind) {
      case Kind::U8:
      case Kind::Colour:
        put(b, uint64_t(attr_int(p, e, 0, 0xFF)), 1);
        break;
      case Kind::U16:
        put(b, uint64_t(attr_int(p, e, 0, 0xFFFF)), 2);
        break;
      case Kind::U32:
        put(b, uint64_t(attr_int(p, e, 0, 0xFFFFFFFFll)), 4);
        break;
      case Kind::I16:
        put(b, uint64_t(attr_int(p, e, -32768, 32767)), 2);
        break;
      case Kind::I32:
        put(b, uint64_t(attr_int(p, e, INT32_MIN, INT32_MAX)), 4);
        break;
      case Kind::Ref: {
        int64_t v = attr_int(p, e, 0, 0xFFFF);
        if (v != 0xFFFF) o.refs.push_back({e.name, uint16_t(v), e.ref_types, false});
        put(b, uint64_t(v), 2);
        break;
      }
      case Kind::F32: {
        double v = 1.0;
        auto it = p.attrs.find(e.name);
        if (it != p.attrs.end()) {
          it->second.used = true;
          v = real(it->second.value, it->second.line);
        }
        put(b, std::bit_cast<uint32_t>(float(v)), 4);
        break;
      }
      case Kind::Text1:
      case Kind::Text2:
        encode_text(p, e, b);
        break;
      case Kind::Count:
        put(b, list_count(p, e), e.count_size);
        break;
      case Kind::List:
        encode_list(p, e.list, o);
        break;
      }
    }
    for (auto& [name, a] : p.attrs)
      if (!a.used) fail(a.line, "unknown attribute '" + name + "' for " + p.schema->keyword);
    return o;
  }

  void encode_text(Pending& p, const Element& e, std::vector<uint8_t>& b) {
    unsigned lsize = e.kind == Kind::Text1 ? 1 : 2;
    std::string value;
    int line = p.line;
    if (auto it = p.attrs.find(e.name); it != p.attrs.end()) {
      it->second.used = true;
      line = it->second.line;
      if (!it->second.value.quoted) fail(line, std::string("'") + e.name + "' is a text: write it in double quotes");
      value = latin1(it->second.value.text, line);
    }
    size_t length = value.size();
    if (auto it = p.attrs.find("length"); it != p.attrs.end()) {
      it->second.used = true;
      int64_t l = integer(it->second.value, it->second.line);
      if (l < 0 || uint64_t(l) < value.size())
        fail(it->second.line,
             "length " + std::to_string(l) + " is shorter than the text (" + std::to_string(value.size()) + " bytes)");
      length = size_t(l);
    }
    if (length > (lsize == 1 ? 0xFFu : 0xFFFFu)) fail(line, "text too long for its length field");
    value.resize(length, ' ');
    put(b, length, lsize);
    b.insert(b.end(), value.begin(), value.end());
  }

  uint64_t list_count(Pending& p, const Element& e) {
    auto& entries = p.lists[e.list];
    uint64_t n = 0;
    if (e.list == ListKind::RawData || e.list == ListKind::Commands || e.list == ListKind::ColourMap) {
      for (auto& [toks, line] : entries) n += hex_bytes(toks, line).size();
    } else if (e.list == ListKind::CodePlanes) {
      std::set<int64_t> planes;
      for (auto& [toks, line] : entries)
        if (!toks.empty()) planes.insert(integer(toks[0], line));
      n = planes.size();
    } else {
      n = entries.size();
    }
    uint64_t max = e.count_size == 1 ? 0xFF : e.count_size == 2 ? 0xFFFF : 0xFFFFFFFF;
    if (n > max) fail(p.line, std::string("too many ") + list_keyword(e.list) + " entries");
    if (e.list == ListKind::ColourMap && n != 2 && n != 16 && n != 256)
      fail(p.line, "a colour map holds 2, 16 or 256 colour indexes");
    return n;
  }

  std::vector<uint8_t> hex_bytes(const std::vector<Token>& toks, int line) const {
    std::vector<uint8_t> out;
    for (const Token& t : toks) {
      if (t.quoted || t.text.size() % 2) fail(line, "data is written as pairs of hexadecimal digits");
      for (size_t i = 0; i < t.text.size(); i += 2) {
        char* end = nullptr;
        std::string h = t.text.substr(i, 2);
        long v = std::strtol(h.c_str(), &end, 16);
        if (*end) fail(line, "bad hexadecimal byte '" + h + "'");
        out.push_back(uint8_t(v));
      }
    }
    return out;
  }

  int64_t arg(const std::vector<Token>& toks, size_t i, int line, int64_t lo, int64_t hi, const char* what) const {
    if (i >= toks.size()) fail(line, std::string("missing ") + what);
    int64_t v = integer(toks[i], line);
    if (v < lo || v > hi) fail(line, std::string(what) + " out of range");
    return v;
  }

  using Entries = std::vector<std::pair<std::vector<Token>, int>>;

  // A list entry of `k` with other than `n` values fails.
  void expect_values(ListKind k, const std::vector<Token>& toks, size_t n, int line) const {
    if (toks.size() != n) fail(line, std::string("'") + list_keyword(k) + "' takes " + std::to_string(n) + " value(s)");
  }

  void encode_list(Pending& p, ListKind k, CompiledObject& o) {
    auto& b = o.bytes;
    auto& entries = p.lists[k];
    switch (k) {
    case ListKind::Children:
      encode_children(entries, o);
      break;
    case ListKind::Objects:
    case ListKind::Items:
      encode_references(p, k, entries, o);
      break;
    case ListKind::Macros:
      encode_macros(entries, o);
      break;
    case ListKind::Languages:
      for (auto& [t, line] : entries) {
        expect_values(k, t, 1, line);
        if (t[0].text.size() != 2) fail(line, "a language is two letters");
        b.push_back(uint8_t(t[0].text[0]));
        b.push_back(uint8_t(t[0].text[1]));
      }
      break;
    case ListKind::Points:
      for (auto& [t, line] : entries) {
        expect_values(k, t, 2, line);
        put(b, uint64_t(arg(t, 0, line, 0, 0xFFFF, "x")), 2);
        put(b, uint64_t(arg(t, 1, line, 0, 0xFFFF, "y")), 2);
      }
      if (p.schema->type == 16 && entries.size() < 3) fail(p.line, "a polygon has at least 3 points");
      break;
    case ListKind::RawData:
    case ListKind::Commands:
    case ListKind::ColourMap:
      for (auto& [t, line] : entries) {
        auto bytes = hex_bytes(t, line);
        b.insert(b.end(), bytes.begin(), bytes.end());
      }
      if (k == ListKind::RawData) check_picture(p, o);
      break;
    case ListKind::CodePlanes:
      encode_code_planes(p, entries, o);
      break;
    }
  }

  // Children: identifier, x, y.
  void encode_children(const Entries& entries, CompiledObject& o) {
    for (auto& [t, line] : entries) {
      expect_values(ListKind::Children, t, 3, line);
      uint16_t id = uint16_t(arg(t, 0, line, 0, 0xFFFE, "child identifier"));
      put(o.bytes, id, 2);
      put(o.bytes, uint64_t(arg(t, 1, line, -32768, 32767, "x")), 2);
      put(o.bytes, uint64_t(arg(t, 2, line, -32768, 32767, "y")), 2);
      o.refs.push_back({"child", id, {}, true});
    }
  }

  // Objects and items: an identifier each (an item may be none).
  void encode_references(const Pending& p, ListKind k, const Entries& entries, CompiledObject& o) {
    for (auto& [t, line] : entries) {
      expect_values(k, t, 1, line);
      uint16_t id = uint16_t(arg(t, 0, line, 0, 0xFFFF, "object identifier"));
      put(o.bytes, id, 2);
      if (id == 0xFFFF) {
        if (k == ListKind::Objects) fail(line, "an object reference cannot be none");
        continue;
      }
      std::vector<uint8_t> types;
      if (k == ListKind::Objects && (p.schema->type == 4 || p.schema->type == 35)) types = {5, 27};
      o.refs.push_back({list_keyword(k), id, types, k == ListKind::Items});
    }
  }

  // Macros: event, macro identifier.
  void encode_macros(const Entries& entries, CompiledObject& o) {
    for (auto& [t, line] : entries) {
      expect_values(ListKind::Macros, t, 2, line);
      o.bytes.push_back(uint8_t(arg(t, 0, line, 0, 0xFF, "event")));
      uint16_t id = uint16_t(arg(t, 1, line, 0, 0xFF, "macro identifier"));
      o.bytes.push_back(uint8_t(id));
      o.refs.push_back({"macro", id, {28}, false});
    }
  }

  // Code planes: plane, first and last character; each plane once, with
  // its ranges in the order written.
  void encode_code_planes(const Pending& p, const Entries& entries, CompiledObject& o) {
    auto& b = o.bytes;
    std::map<int64_t, std::vector<std::pair<int64_t, int64_t>>> planes;
    std::vector<int64_t> order;
    for (auto& [t, line] : entries) {
      expect_values(ListKind::CodePlanes, t, 3, line);
      int64_t plane = arg(t, 0, line, 0, 16, "code plane");
      if (!planes.count(plane)) order.push_back(plane);
      int64_t first = arg(t, 1, line, 0, 0xFFFF, "first character");
      int64_t last = arg(t, 2, line, first, 0xFFFF, "last character");
      planes[plane].push_back({first, last});
    }
    for (int64_t plane : order) {
      b.push_back(uint8_t(plane));
      if (planes[plane].size() > 0xFF) fail(p.line, "too many character ranges in one code plane");
      b.push_back(uint8_t(planes[plane].size()));
      for (auto [f, l] : planes[plane]) {
        put(b, uint64_t(f), 2);
        put(b, uint64_t(l), 2);
      }
    }
  }

  // Uncompressed picture data must hold exactly one row of whole bytes per
  // line of pixels at the format's bits per pixel.
  void check_picture(Pending& p, const CompiledObject& o) const {
    const auto& b = o.bytes;
    uint16_t aw = uint16_t(b[5] | b[6] << 8), ah = uint16_t(b[7] | b[8] << 8);
    uint8_t format = b[9], options = b[10];
    if (format > 2) fail(p.line, "picture format is 0 (monochrome), 1 (16 colours) or 2 (256 colours)");
    if (options & 0x04) return; // run-length encoded
    unsigned bits = format == 0 ? 1 : format == 1 ? 4 : 8;
    uint64_t row = (uint64_t(aw) * bits + 7) / 8;
    uint32_t n = uint32_t(b[12] | b[13] << 8 | b[14] << 16 | uint32_t(b[15]) << 24);
    if (uint64_t(n) != row * ah)
      fail(p.line, "picture data holds " + std::to_string(n) + " bytes, " + std::to_string(row * ah) +
                       " expected for " + std::to_string(aw) + " x " + std::to_string(ah) + " pixels");
  }

  std::string file_;
};

} // namespace

const CompiledObject* PoolPart::find(uint16_t id) const {
  for (const auto& o : objects)
    if (o.id == id) return &o;
  return nullptr;
}

PoolPart parse_description(const std::string& text, const std::string& file) { return Reader(file).read(text); }

void check_references(const PoolPart& part, const std::vector<const PoolPart*>& others) {
  for (const auto& o : part.objects) {
    for (const RefUse& r : o.refs) {
      const CompiledObject* t = part.find(r.target);
      for (size_t i = 0; !t && i < others.size(); ++i) t = others[i]->find(r.target);
      std::string subject =
          o.where + ": object " + std::to_string(o.id) + " " + r.what + " " + std::to_string(r.target);
      if (!t) throw PoolError(subject + " does not exist");
      if (!r.types.empty()) {
        bool ok = false;
        for (uint8_t ty : r.types) ok = ok || t->type == ty;
        if (!ok)
          throw PoolError(subject + " is a " + schema_by_type(t->type)->keyword + ", not an allowed object type");
      }
      if (r.must_be_drawable && !is_drawable(t->type))
        throw PoolError(subject + " is a " + schema_by_type(t->type)->keyword + ", which cannot be placed");
    }
  }
}

std::vector<uint8_t> transfer_bytes(const PoolPart& part) {
  std::vector<uint8_t> out{0x11};
  for (const auto& o : part.objects) out.insert(out.end(), o.bytes.begin(), o.bytes.end());
  return out;
}

std::string names_header(const std::vector<const PoolPart*>& parts, const std::string& sources) {
  std::map<std::string, const Symbol*> by_name;
  std::map<uint16_t, const CompiledObject*> defined;
  for (const PoolPart* p : parts)
    for (const auto& o : p->objects) defined.emplace(o.id, &o);
  std::vector<const Symbol*> order;
  for (const PoolPart* p : parts)
    for (const Symbol& s : p->symbols) {
      if (s.declared && defined.count(s.id))
        throw PoolError(s.where + ": object " + std::to_string(s.id) + " is defined (" + defined[s.id]->where +
                        "): name it there with symbol=" + s.name);
      auto [it, fresh] = by_name.emplace(s.name, &s);
      if (fresh) {
        order.push_back(&s);
      } else if (it->second->id != s.id || it->second->key_code != s.key_code) {
        throw PoolError(s.where + ": " + s.name + " already names object " + std::to_string(it->second->id) + " (" +
                        it->second->where + ")");
      }
    }
  std::ostringstream h;
  h << "// The names of the object-pool objects the firmware's code uses, generated\n"
    << "// by pool_compiler --names from " << sources << ": do not edit.\n"
    << "// A name is given in the description (symbol=NAME on an object, or\n"
    << "// `symbol ID NAME` for an object of a part still to come); a key's or a\n"
    << "// button's NAME_CODE is its key code.\n"
    << "#pragma once\n\n";
  for (const Symbol* s : order) {
    const std::string file = s->where.substr(s->where.find_last_of('/') + 1);
    const std::string kind = s->declared ? "declared" : schema_by_type(s->type)->keyword;
    h << "#define " << s->name << " " << s->id << "u // " << kind << ", " << file << "\n";
    if (s->key_code >= 0) h << "#define " << s->name << "_CODE " << s->key_code << "u\n";
  }
  return h.str();
}

std::string read_text_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw PoolError("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

} // namespace pool
