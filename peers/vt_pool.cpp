// Object records of ISO 11783-6 as a terminal reads them, and the checks of
// a complete pool.
#include "peers/vt_pool.h"

#include <algorithm>
#include <map>
#include <set>

namespace vtpeer {
namespace {

// What a referencing field may name.
enum class To : uint8_t {
  None,
  Any,
  Mask,
  SoftKeyMask,
  NumberVar,
  StringVar,
  Font,
  Line,
  Fill,
  InputAttr,
  Picture,
  Name,
  KeyOrPointer,
  Macro,
  Drawable
};

// Parts of an object record after identifier and type.
enum class F : uint8_t {
  Attr,    // attribute with an AID
  Fixed,   // value without an AID (kept under AID 0x80 + position)
  Value,   // the numeric value
  Hidden,  // container hidden flag (AID 3, read only)
  Enabled, // enabled / options byte of input objects
  Text1,   // 1-byte length and characters
  Text2,   // 2-byte length and characters
  Count,   // number of list entries (or bytes)
  List,
};
enum class Lst : uint8_t { Children, Refs, Items, Macros, Languages, Points, Raw, CodePlanes, Labels };

struct Fld {
  F f;
  uint8_t size = 0;
  uint8_t aid = 0;
  Lst list = Lst::Children;
  To to = To::None;
  bool read_only = false;
};

Fld at(uint8_t aid, uint8_t size, To to = To::None) { return {F::Attr, size, aid, Lst::Children, to, false}; }
Fld ro(uint8_t aid, uint8_t size, To to = To::None) { return {F::Attr, size, aid, Lst::Children, to, true}; }
Fld fixed(uint8_t size, To to = To::None) { return {F::Fixed, size, 0, Lst::Children, to, true}; }
Fld value(uint8_t size) { return {F::Value, size}; }
Fld enabled() { return {F::Enabled, 1}; }
Fld count(Lst l, uint8_t size = 1) { return {F::Count, size, 0, l}; }
Fld list(Lst l) { return {F::List, 0, 0, l}; }
Fld text(uint8_t lsize) { return {lsize == 1 ? F::Text1 : F::Text2, lsize}; }

using Layout = std::vector<Fld>;

// A layout followed by its children's and macros' counts and lists.
Layout cm(Layout l) {
  l.push_back(count(Lst::Children));
  l.push_back(count(Lst::Macros));
  l.push_back(list(Lst::Children));
  l.push_back(list(Lst::Macros));
  return l;
}

// A layout followed by its macros' count and list.
Layout mac(Layout l) {
  l.push_back(count(Lst::Macros));
  l.push_back(list(Lst::Macros));
  return l;
}

// The masks, the container, the keys and the input fields.
void mask_and_input_layouts(std::vector<Layout>& v) {
  v[kWorkingSet] = {at(1, 1),
                    ro(2, 1),
                    ro(3, 2, To::Mask),
                    count(Lst::Children),
                    count(Lst::Macros),
                    count(Lst::Languages),
                    list(Lst::Children),
                    list(Lst::Macros),
                    list(Lst::Languages)};
  v[kDataMask] = cm({at(1, 1), at(2, 2, To::SoftKeyMask)});
  v[kAlarmMask] = cm({at(1, 1), at(2, 2, To::SoftKeyMask), at(3, 1), at(4, 1)});
  v[kContainer] = cm({at(1, 2), at(2, 2), {F::Hidden, 1, 3, Lst::Children, To::None, true}});
  v[kSoftKeyMask] = {at(1, 1), count(Lst::Refs), count(Lst::Macros), list(Lst::Refs), list(Lst::Macros)};
  v[kKey] = cm({at(1, 1), at(2, 1)});
  v[kButton] = cm({at(1, 2), at(2, 2), at(3, 1), at(4, 1), at(5, 1), at(6, 1)});
  v[kInputBoolean] = mac({at(1, 1), at(2, 2), at(3, 2, To::Font), at(4, 2, To::NumberVar), value(1), enabled()});
  v[kInputString] = mac({at(1, 2), at(2, 2), at(3, 1), at(4, 2, To::Font), at(5, 2, To::InputAttr), at(6, 1),
                         at(7, 2, To::StringVar), at(8, 1), text(1), enabled()});
  v[kInputNumber] = mac({at(1, 2), at(2, 2), at(3, 1), at(4, 2, To::Font), at(5, 1), at(6, 2, To::NumberVar), value(4),
                         at(7, 4), at(8, 4), at(9, 4), at(10, 4), at(11, 1), at(12, 1), at(13, 1), enabled()});
  v[kInputList] = {at(1, 2),  at(2, 2),           at(3, 2, To::NumberVar), value(1),         count(Lst::Items),
                   enabled(), count(Lst::Macros), list(Lst::Items),        list(Lst::Macros)};
}

// The output fields, shapes and graphics.
void output_layouts(std::vector<Layout>& v) {
  v[kOutputString] =
      mac({at(1, 2), at(2, 2), at(3, 1), at(4, 2, To::Font), at(5, 1), at(6, 2, To::StringVar), at(7, 1), text(2)});
  v[kOutputNumber] = mac({at(1, 2), at(2, 2), at(3, 1), at(4, 2, To::Font), at(5, 1), at(6, 2, To::NumberVar), value(4),
                          at(7, 4), at(8, 4), at(9, 1), at(10, 1), at(11, 1)});
  v[kOutputLine] = mac({at(1, 2, To::Line), at(2, 2), at(3, 2), at(4, 1)});
  v[kOutputRectangle] = mac({at(1, 2, To::Line), at(2, 2), at(3, 2), at(4, 1), at(5, 2, To::Fill)});
  v[kOutputEllipse] = mac({at(1, 2, To::Line), at(2, 2), at(3, 2), at(4, 1), at(5, 1), at(6, 1), at(7, 2, To::Fill)});
  v[kOutputPolygon] = {at(1, 2),           at(2, 2),           at(3, 2, To::Line), at(4, 2, To::Fill), at(5, 1),
                       count(Lst::Points), count(Lst::Macros), list(Lst::Points),  list(Lst::Macros)};
  v[kOutputMeter] = mac({at(1, 2), at(2, 1), at(3, 1), at(4, 1), at(5, 1), at(6, 1), at(7, 1), at(8, 1), at(9, 2),
                         at(10, 2), at(11, 2, To::NumberVar), value(2)});
  v[kLinearBarGraph] = mac({at(1, 2), at(2, 2), at(3, 1), at(4, 1), at(5, 1), at(6, 1), at(7, 2), at(8, 2),
                            at(9, 2, To::NumberVar), value(2), at(10, 2, To::NumberVar), at(11, 2)});
  v[kArchedBarGraph] = mac({at(1, 2), at(2, 2), at(3, 1), at(4, 1), at(5, 1), at(6, 1), at(7, 1), at(8, 2), at(9, 2),
                            at(10, 2), at(11, 2, To::NumberVar), value(2), at(12, 2, To::NumberVar), at(13, 2)});
  v[kPictureGraphic] = {at(1, 2), ro(4, 2),           ro(5, 2),           ro(6, 1),       at(2, 1),
                        at(3, 1), count(Lst::Raw, 4), count(Lst::Macros), list(Lst::Raw), list(Lst::Macros)};
}

// The variables, the attributes, the pointers and macros, the auxiliary objects and the newer objects.
void attribute_and_other_layouts(std::vector<Layout>& v) {
  v[kNumberVariable] = {value(4)};
  v[kStringVariable] = {text(2)};
  v[kFontAttributes] = mac({at(1, 1), at(2, 1), at(3, 1), at(4, 1)});
  v[kLineAttributes] = mac({at(1, 1), at(2, 1), at(3, 2)});
  v[kFillAttributes] = mac({at(1, 1), at(2, 1), at(3, 2, To::Picture)});
  v[kInputAttributes] = mac({at(1, 1), text(1)});
  v[kObjectPointer] = {value(2)};
  v[kMacro] = {count(Lst::Raw, 2), list(Lst::Raw)};
  v[kAuxFunction1] = {at(1, 1), at(2, 1), count(Lst::Children), list(Lst::Children)};
  v[kAuxInput1] = {at(1, 1), at(2, 1), at(3, 1), count(Lst::Children), list(Lst::Children)};
  v[kAuxFunction2] = {at(1, 1), at(2, 1), count(Lst::Children), list(Lst::Children)};
  v[kAuxInput2] = {at(1, 1), at(2, 1), count(Lst::Children), list(Lst::Children)};
  v[kAuxDesignatorPointer] = {at(1, 1), value(2)};
  v[kWindowMask] = {fixed(1),
                    fixed(1),
                    fixed(1),
                    at(1, 1),
                    at(2, 1),
                    at(3, 2, To::Name),
                    at(4, 2, To::Name),
                    at(5, 2, To::Any),
                    count(Lst::Refs),
                    count(Lst::Children),
                    count(Lst::Macros),
                    list(Lst::Refs),
                    list(Lst::Children),
                    list(Lst::Macros)};
  v[kKeyGroup] = {at(1, 1),           at(2, 2, To::Name), at(3, 2, To::Any), count(Lst::Refs),
                  count(Lst::Macros), list(Lst::Refs),    list(Lst::Macros)};
  v[kGraphicsContext] = {at(1, 2),
                         at(2, 2),
                         at(3, 2),
                         at(4, 2),
                         at(5, 2),
                         at(6, 2),
                         at(7, 4),
                         at(8, 2),
                         at(9, 2),
                         at(10, 1),
                         at(11, 1),
                         at(12, 2, To::Font),
                         at(13, 2, To::Line),
                         at(14, 2, To::Fill),
                         at(15, 1),
                         at(16, 1),
                         at(17, 1)};
  v[kOutputList] = {at(1, 2),          at(2, 2),           at(3, 2, To::NumberVar), value(1),
                    count(Lst::Items), count(Lst::Macros), list(Lst::Items),        list(Lst::Macros)};
  v[kExtendedInputAttributes] = {at(1, 1), count(Lst::CodePlanes), list(Lst::CodePlanes)};
  v[kColourMap] = {count(Lst::Raw, 2), list(Lst::Raw)};
  v[kObjectLabelReferenceList] = {count(Lst::Labels, 2), list(Lst::Labels)};
}

// Record layouts by object type (0..40).
const std::vector<Layout>& layouts() {
  static const std::vector<Layout> t = [] {
    std::vector<Layout> v(41);
    mask_and_input_layouts(v);
    output_layouts(v);
    attribute_and_other_layouts(v);
    return v;
  }();
  return t;
}

bool allowed(To to, uint8_t t) {
  switch (to) {
  case To::None:
  case To::Any:
    return true;
  case To::Mask:
    return t == kDataMask || t == kAlarmMask;
  case To::SoftKeyMask:
    return t == kSoftKeyMask;
  case To::NumberVar:
    return t == kNumberVariable;
  case To::StringVar:
    return t == kStringVariable;
  case To::Font:
    return t == kFontAttributes;
  case To::Line:
    return t == kLineAttributes;
  case To::Fill:
    return t == kFillAttributes;
  case To::InputAttr:
    return t == kInputAttributes || t == kExtendedInputAttributes;
  case To::Picture:
    return t == kPictureGraphic;
  case To::Name:
    return t == kOutputString || t == kObjectPointer;
  case To::KeyOrPointer:
    return t == kKey || t == kObjectPointer;
  case To::Macro:
    return t == kMacro;
  case To::Drawable:
    return drawable(t);
  }
  return false;
}

std::vector<uint8_t> types_of(To to) {
  std::vector<uint8_t> v;
  if (to == To::Any) return v;
  for (uint8_t t = 0; t <= 40; ++t)
    if (allowed(to, t)) v.push_back(t);
  return v;
}

class Reader {
public:
  Reader(const Bytes& b, size_t pos) : b_(b), pos_(pos) {}
  bool has(size_t n) const { return pos_ + n <= b_.size(); }
  uint32_t take(size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint32_t(b_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }
  size_t pos() const { return pos_; }

private:
  const Bytes& b_;
  size_t pos_;
};

// Reads one record's body; false when the bytes end inside it.
bool read_body(Reader& r, const Layout& layout, VtObject& o) {
  std::map<Lst, uint32_t> counts;
  uint8_t fixed_no = 0;
  for (const Fld& f : layout) {
    switch (f.f) {
    case F::Attr:
    case F::Fixed:
    case F::Value:
    case F::Hidden:
    case F::Enabled:
    case F::Count: {
      if (!r.has(f.size)) return false;
      uint32_t v = r.take(f.size);
      if (f.f == F::Attr) o.attr[f.aid] = v;
      if (f.f == F::Fixed) o.attr[uint8_t(0x80 + fixed_no++)] = v;
      if (f.f == F::Value) o.value = v;
      if (f.f == F::Hidden) o.hidden = v != 0;
      if (f.f == F::Enabled) o.enabled = uint8_t(v);
      if (f.f == F::Count) counts[f.list] = v;
      break;
    }
    case F::Text1:
    case F::Text2: {
      if (!r.has(f.size)) return false;
      uint32_t n = r.take(f.size);
      if (!r.has(n)) return false;
      o.text.clear();
      for (uint32_t i = 0; i < n; ++i) o.text += char(r.take(1));
      break;
    }
    case F::List: {
      uint32_t n = counts[f.list];
      for (uint32_t i = 0; i < n; ++i) {
        switch (f.list) {
        case Lst::Children:
          if (!r.has(6)) return false;
          o.children.push_back({uint16_t(r.take(2)), int16_t(r.take(2)), int16_t(r.take(2))});
          break;
        case Lst::Refs:
        case Lst::Items:
          if (!r.has(2)) return false;
          (f.list == Lst::Refs ? o.refs : o.items).push_back(uint16_t(r.take(2)));
          break;
        case Lst::Macros:
          if (!r.has(2)) return false;
          o.macros.push_back({uint8_t(r.take(1)), uint8_t(r.take(1))});
          break;
        case Lst::Languages:
          if (!r.has(2)) return false;
          o.languages.push_back({char(r.take(1)), char(r.take(1))});
          break;
        case Lst::Points:
          if (!r.has(4)) return false;
          o.points.push_back({uint16_t(r.take(2)), uint16_t(r.take(2))});
          break;
        case Lst::Raw:
          if (!r.has(1)) return false;
          o.data.push_back(uint8_t(r.take(1)));
          break;
        case Lst::CodePlanes: {
          if (!r.has(2)) return false;
          uint8_t plane = uint8_t(r.take(1)), ranges = uint8_t(r.take(1));
          o.data.push_back(plane);
          o.data.push_back(ranges);
          if (!r.has(size_t(ranges) * 4)) return false;
          for (int k = 0; k < ranges * 4; ++k) o.data.push_back(uint8_t(r.take(1)));
          break;
        }
        case Lst::Labels:
          if (!r.has(7)) return false;
          for (int k = 0; k < 7; ++k) o.data.push_back(uint8_t(r.take(1)));
          break;
        }
      }
      break;
    }
    }
  }
  return true;
}

PoolFault fault(uint8_t bits, uint16_t parent, uint16_t object) { return {0x01, parent, object, bits}; }

} // namespace

const char* type_name(uint8_t type) {
  static const char* const names[] = {"working set",
                                      "data mask",
                                      "alarm mask",
                                      "container",
                                      "soft key mask",
                                      "key",
                                      "button",
                                      "input boolean",
                                      "input string",
                                      "input number",
                                      "input list",
                                      "output string",
                                      "output number",
                                      "output line",
                                      "output rectangle",
                                      "output ellipse",
                                      "output polygon",
                                      "output meter",
                                      "linear bar graph",
                                      "arched bar graph",
                                      "picture graphic",
                                      "number variable",
                                      "string variable",
                                      "font attributes",
                                      "line attributes",
                                      "fill attributes",
                                      "input attributes",
                                      "object pointer",
                                      "macro",
                                      "auxiliary function 1",
                                      "auxiliary input 1",
                                      "auxiliary function 2",
                                      "auxiliary input 2",
                                      "auxiliary designator pointer",
                                      "window mask",
                                      "key group",
                                      "graphics context",
                                      "output list",
                                      "extended input attributes",
                                      "colour map",
                                      "object label reference list"};
  return type < std::size(names) ? names[type] : "unknown";
}

bool drawable(uint8_t t) {
  return t == kContainer || t == kButton || (t >= kInputBoolean && t <= kPictureGraphic) || t == kObjectPointer ||
         t == kAuxDesignatorPointer || t == kGraphicsContext || t == kOutputList;
}

const AttrInfo* attribute_info(uint8_t type, uint8_t aid) {
  static std::map<std::pair<uint8_t, uint8_t>, AttrInfo> table = [] {
    std::map<std::pair<uint8_t, uint8_t>, AttrInfo> m;
    const auto& all = layouts();
    for (uint8_t t = 0; t < all.size(); ++t)
      for (const Fld& f : all[t])
        if (f.f == F::Attr || f.f == F::Hidden)
          m[{t, f.aid}] = AttrInfo{f.size, f.to != To::None, types_of(f.to), f.read_only};
    return m;
  }();
  auto it = table.find({type, aid});
  return it == table.end() ? nullptr : &it->second;
}

PoolFault parse_objects(const Bytes& objects, uint8_t vt_version, std::vector<VtObject>& out,
                        const std::vector<size_t>* transfer_starts, bool replace) {
  std::map<uint16_t, size_t> seen; // id -> transfer that defined it
  auto transfer_of = [&](size_t at) -> size_t {
    if (!transfer_starts || transfer_starts->empty()) return 0;
    return size_t(std::upper_bound(transfer_starts->begin(), transfer_starts->end(), at) - transfer_starts->begin());
  };
  size_t pos = 0;
  while (pos < objects.size()) {
    Reader r(objects, pos);
    if (!r.has(3)) return fault(kPoolErrOther, kNull, r.has(2) ? uint16_t(r.take(2)) : kNull);
    VtObject o;
    o.id = uint16_t(r.take(2));
    o.type = uint8_t(r.take(1));
    if (o.id == kNull) return fault(kPoolErrOther, kNull, o.id);
    // Types beyond what the terminal's version knows cannot be read on.
    uint8_t last = vt_version >= 4 ? kObjectLabelReferenceList : kAuxDesignatorPointer;
    if (o.type > last) return fault(kPoolErrNotSupported, kNull, o.id);
    if (!read_body(r, layouts()[o.type], o)) return fault(kPoolErrOther, kNull, o.id);
    const size_t in = transfer_of(pos);
    if (auto [it, fresh] = seen.emplace(o.id, in); !fresh) {
      if (!replace && it->second == in) return fault(kPoolErrOther, kNull, o.id);
      it->second = in;
    }
    pos = r.pos();
    out.push_back(std::move(o));
  }
  return {};
}

PoolFault check_pool(const std::map<uint16_t, VtObject>& pool) {
  auto find = [&](uint16_t id) -> const VtObject* {
    auto it = pool.find(id);
    return it == pool.end() ? nullptr : &it->second;
  };
  // A reference `id` of `from` to an object allowed by `to`.
  auto check = [&](const VtObject& from, uint16_t id, To to, bool nullable) -> PoolFault {
    if (id == kNull) return nullable ? PoolFault{} : fault(kPoolErrMissingObject, from.id, id);
    const VtObject* t = find(id);
    if (!t) return fault(kPoolErrMissingObject, from.id, id);
    if (!allowed(to, t->type)) return fault(kPoolErrOther, from.id, id);
    return {};
  };
  const VtObject* ws = nullptr;
  for (const auto& [id, o] : pool) {
    if (o.type == kWorkingSet) {
      if (ws) return fault(kPoolErrOther, kNull, id);
      ws = &o;
    }
    for (const Fld& f : layouts()[o.type]) {
      if (f.f != F::Attr || f.to == To::None) continue;
      PoolFault e = check(o, uint16_t(o.get(f.aid)), f.to, o.type != kWorkingSet);
      if (!e.ok()) return e;
    }
    for (const VtChild& c : o.children)
      if (PoolFault e = check(o, c.id, To::Drawable, false); !e.ok()) return e;
    To ref_to = o.type == kSoftKeyMask || o.type == kKeyGroup ? To::KeyOrPointer : To::Any;
    for (uint16_t r : o.refs)
      if (PoolFault e = check(o, r, ref_to, false); !e.ok()) return e;
    for (uint16_t i : o.items)
      if (PoolFault e = check(o, i, To::Drawable, true); !e.ok()) return e;
    for (auto [event, macro] : o.macros)
      if (PoolFault e = check(o, macro, To::Macro, false); !e.ok()) return e;
    if (o.type == kObjectPointer || o.type == kAuxDesignatorPointer)
      if (PoolFault e = check(o, uint16_t(o.value), To::Any, true); !e.ok()) return e;
  }
  if (!ws) return fault(kPoolErrOther, kNull, kNull);
  return {};
}

} // namespace vtpeer
