// Whether a page the simulated terminal shows reads right (page_check.h).
#include "support/page_check.h"

#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "peers/vt_screen.h"
#include "peers/vt_terminal.h"

namespace test {
namespace {

constexpr uint8_t kWidthAid = 1, kHeightAid = 2, kVariableAid = 6;
constexpr int kUnitReach = 80; // pixels right of a value where its unit stands

struct Box {
  const vtpeer::Shown* shown;
  int x, y, w, h;
};

Box box_of(const vtpeer::VtModel& m, const vtpeer::Shown& s) {
  const vtpeer::VtObject* o = m.object(s.id);
  return {&s, s.x, s.y, o ? int(o->get(kWidthAid)) : 0, o ? int(o->get(kHeightAid)) : 0};
}

bool same_line(const Box& a, const Box& b) { return a.y < b.y + b.h && b.y < a.y + a.h; }

bool is_value(uint8_t type) {
  return type == vtpeer::kOutputNumber || type == vtpeer::kInputNumber || type == vtpeer::kInputList;
}

// An object that shows a text (a pointer counts as what it points to).
bool shows_text(const vtpeer::VtModel& m, uint16_t id) {
  const vtpeer::VtObject* o = m.object(id);
  for (int depth = 0; o && o->type == vtpeer::kObjectPointer && depth < 4; ++depth)
    o = o->value == vtpeer::kNull ? nullptr : m.object(uint16_t(o->value));
  return o && (o->type == vtpeer::kOutputString || o->type == vtpeer::kInputString || is_value(o->type));
}

std::string trimmed(const std::string& t) {
  const size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

// A text that names something: not empty and not a number.
bool is_word(const std::string& t) {
  const std::string s = trimmed(t);
  return !s.empty() && s.find_first_not_of("0123456789.,-+ ") != std::string::npos;
}

// The texts a soft key draws: its children, through shown containers and
// pointers; `drawn` is set when it draws anything at all.
void key_texts(const vtpeer::VtModel& m, uint16_t id, int depth, std::vector<std::string>& out, bool& drawn) {
  const vtpeer::VtObject* o = m.object(id);
  if (!o || depth > 8) return;
  if (o->type == vtpeer::kObjectPointer) {
    if (o->value != vtpeer::kNull) key_texts(m, uint16_t(o->value), depth + 1, out, drawn);
    return;
  }
  if (o->type == vtpeer::kContainer && o->hidden) return;
  if (depth > 0 && o->type != vtpeer::kContainer) drawn = true;
  if (o->type == vtpeer::kOutputString || o->type == vtpeer::kOutputNumber) {
    const std::string t = trimmed(m.text_of(id));
    if (!t.empty()) out.push_back(t);
  }
  for (const vtpeer::VtChild& c : o->children) key_texts(m, c.id, depth + 1, out, drawn);
}

// The unit words of the terminal's unit systems (the units engine's short
// labels and their compounds), and those every system shares.
const std::set<std::string> kMetricUnits = {"l",  "ml",  "m3",   "kg",  "g",   "t",    "m",  "cm",    "km",   "m2",
                                            "ha", "bar", "mbar", "hPa", "kPa", "mmHg", "1m", "200cm", "100m", "km/h"};
const std::set<std::string> kUsUnits = {"gal", "oz",  "ton",  "lb",   "in",  "ft",  "yd",    "mi",    "ft2",
                                        "ac",  "psi", "inHg", "degF", "ft3", "6ft", "300ft", "100yd", "mph"};
const std::set<std::string> kImperialUnits = {"Igal", "Ioz", "Iton", "lb",  "in",  "ft",    "yd",    "mi", "ft2",
                                              "ac",   "psi", "inHg", "ft3", "6ft", "300ft", "100yd", "mph"};
const std::set<std::string> kSharedUnits = {"s", "min", "h", "rev", "imp", "rpm", "degC", "%"};

bool is_number(const std::string& w) {
  return !w.empty() && w.find_first_not_of("0123456789.,-+") == std::string::npos;
}

// A text that is one unit (of any system: "rpm", "l/ha").
bool is_unit(const std::string& text) {
  if (text.empty() || text.find(' ') != std::string::npos) return false;
  std::istringstream p(text);
  for (std::string part; std::getline(p, part, '/');)
    if (!kMetricUnits.count(part) && !kUsUnits.count(part) && !kImperialUnits.count(part) &&
        !kSharedUnits.count(part) && !is_number(part))
      return false;
  return true;
}

// The units of `text` that are not of the terminal's system `own`.
std::vector<std::string> foreign_units(const std::string& text, const std::set<std::string>& own) {
  const auto known = [&](const std::string& u) {
    return kMetricUnits.count(u) || kUsUnits.count(u) || kImperialUnits.count(u) || kSharedUnits.count(u);
  };
  const auto foreign = [&](const std::string& u) { return known(u) && !own.count(u) && !kSharedUnits.count(u); };
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<std::string> found;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    bool unit = words.size() == 1 || (i > 0 && !words[i - 1].empty() && std::isdigit(uint8_t(words[i - 1].back())));
    std::vector<std::string> parts;
    if (w.find('/') != std::string::npos) {
      std::istringstream p(w);
      for (std::string part; std::getline(p, part, '/');) parts.push_back(part);
      unit = true;
      for (const std::string& part : parts) unit = unit && (known(part) || is_number(part));
    } else {
      parts.push_back(w);
    }
    bool wrong = false;
    for (const std::string& part : parts) wrong = wrong || foreign(part);
    if (unit && wrong) found.push_back(w);
  }
  return found;
}

} // namespace

std::string check_page_readable(const vtpeer::VtModel& m, const PageCheck& check) {
  std::ostringstream out;
  // Nothing drawn over anything else; in what the pool stacks on purpose
  // no text over another text either.
  for (const vtpeer::Overlap& o : vtpeer::overlapping_siblings(m))
    if (!check.layered.count(o.parent) || (shows_text(m, o.first) && shows_text(m, o.second)))
      out << "overlap in " << o.parent << ": " << o.first << " (" << o.x1 << "," << o.y1 << " " << o.w1 << "x" << o.h1
          << ") and " << o.second << " (" << o.x2 << "," << o.y2 << " " << o.w2 << "x" << o.h2 << ")\n";
  // Nor within a soft key, on every page of keys.
  for (const vtpeer::Overlap& o : vtpeer::overlapping_in_soft_keys(m))
    if (!check.layered.count(o.parent))
      out << "overlap in key " << o.parent << ": " << o.first << " (" << o.x1 << "," << o.y1 << " " << o.w1 << "x"
          << o.h1 << ") and " << o.second << " (" << o.x2 << "," << o.y2 << " " << o.w2 << "x" << o.h2 << ")\n";
  // No text cut off, on the mask and on every page of keys.
  vtpeer::VtModel paged = m;
  std::set<std::string> clipped;
  for (size_t page = 0; page < m.soft_key_pages(); ++page) {
    paged.show_soft_key_page(page);
    for (const vtpeer::Clipped& c : vtpeer::render_screen(paged, paged.properties()).clipped)
      clipped.insert("clipped " + std::to_string(c.id) + " \"" + c.text + "\"\n");
  }
  for (const std::string& c : clipped) out << c;
  // Every key with its function's label, none with a placeholder.
  static const std::regex kPlaceholder("Key [0-9]+");
  for (uint16_t key : m.soft_keys()) {
    std::vector<std::string> texts;
    bool drawn = false;
    key_texts(m, key, 0, texts, drawn);
    for (const std::string& t : texts)
      if (std::regex_match(t, kPlaceholder)) out << "key " << key << " reads \"" << t << "\"\n";
    if (check.blank_keys && texts.empty() && drawn) out << "key " << key << " shows no label\n";
  }
  // Every button with a text or a picture on it, or its caption beside it.
  if (check.button_labels) {
    constexpr int kBeside = 10; // pixels between a check box and its caption
    const std::vector<vtpeer::Shown> all = m.shown();
    for (const vtpeer::Shown& s : all) {
      if (s.type != vtpeer::kButton || check.picture_buttons.count(s.id)) continue;
      std::vector<std::string> texts;
      bool drawn = false;
      key_texts(m, s.id, 0, texts, drawn);
      const Box b = box_of(m, s);
      bool beside = false;
      for (const vtpeer::Shown& w : all)
        if (w.type == vtpeer::kOutputString && is_word(w.text)) {
          const Box c = box_of(m, w);
          beside = beside || (same_line(b, c) && ((c.x >= b.x + b.w && c.x <= b.x + b.w + kBeside) ||
                                                  (c.x + c.w <= b.x && c.x + c.w >= b.x - kBeside)));
        }
      if (texts.empty() && !drawn && !beside) out << "button " << s.id << " shows no label\n";
    }
  }
  // Every value with its caption on its line, left of it; the values named
  // with their unit right of them.
  const std::vector<vtpeer::Shown> shown = m.shown();
  std::vector<Box> words;
  for (const vtpeer::Shown& s : shown)
    if (s.type == vtpeer::kOutputString && is_word(s.text)) words.push_back(box_of(m, s));
  for (const vtpeer::Shown& s : shown) {
    if (!is_value(s.type)) continue;
    const Box v = box_of(m, s);
    if (!check.uncaptioned.count(s.id)) {
      bool captioned = false;
      for (const Box& w : words) captioned = captioned || (same_line(w, v) && w.x < v.x);
      if (!captioned) out << "value " << s.id << " \"" << trimmed(s.text) << "\" has no caption\n";
    }
    const vtpeer::VtObject* o = m.object(s.id);
    const bool unit_variable =
        s.type != vtpeer::kInputList && o && check.unit_variables.count(uint16_t(o->get(kVariableAid, vtpeer::kNull)));
    if (check.with_unit.count(s.id) || unit_variable) {
      bool unit = false;
      for (const Box& w : words)
        unit = unit || (same_line(w, v) && w.x >= v.x + v.w - 2 && w.x <= v.x + v.w + kUnitReach);
      if (!unit) out << "value " << s.id << " \"" << trimmed(s.text) << "\" has no unit\n";
    }
  }
  for (uint16_t id : check.with_unit)
    if (!m.is_shown(id)) out << "value " << id << " is not shown\n";
  // One label repeated under several readings of a line ("selected" under
  // each of three values): the readings cannot be told apart (a unit under
  // its value names no reading and may repeat; one note under a row of
  // values is no repetition, nor a mark under values of rows named apart).
  if (check.repeated_labels) {
    constexpr int kUnder = 12; // pixels between a value's foot and its label's top
    struct Labelled {
      int copies = 0; // label objects of the text, each under a reading
      std::set<uint16_t> values;
    };
    std::map<std::pair<int, std::string>, Labelled> under; // by the line (its top) and the text
    for (const vtpeer::Shown& s : shown) {
      const std::string t = trimmed(s.text);
      if (s.type != vtpeer::kOutputString || !is_word(t) || is_unit(t)) continue;
      const Box l = box_of(m, s);
      bool labels = false;
      for (const vtpeer::Shown& v : shown) {
        if (!is_value(v.type)) continue;
        const Box b = box_of(m, v);
        if (l.y >= b.y + b.h - 2 && l.y <= b.y + b.h + kUnder && l.x < b.x + b.w && b.x < l.x + l.w) {
          under[{l.y, t}].values.insert(v.id);
          labels = true;
        }
      }
      if (labels) ++under[{l.y, t}].copies;
    }
    for (const auto& [line, l] : under)
      if (l.copies > 1 && l.values.size() > 1) {
        out << "label \"" << line.second << "\" repeated under " << l.values.size() << " readings:";
        for (uint16_t v : l.values) out << " " << v;
        out << "\n";
      }
  }
  // Every unit shown of the terminal's system.
  if (check.unit_system != PageCheck::kAnyUnits) {
    const std::set<std::string>& own = check.unit_system == PageCheck::kMetric ? kMetricUnits
                                       : check.unit_system == PageCheck::kUs   ? kUsUnits
                                                                               : kImperialUnits;
    for (const vtpeer::Shown& s : shown)
      if (s.type == vtpeer::kOutputString)
        for (const std::string& u : foreign_units(trimmed(s.text), own))
          out << "text " << s.id << " \"" << trimmed(s.text) << "\" names " << u << ", not a unit of the terminal's\n";
  }
  // The values that have a unit: their unit shown right of them.
  for (const vtpeer::Shown& s : shown) {
    const auto unit = check.units.find(s.id);
    if (!is_value(s.type) || unit == check.units.end() || check.with_unit.count(s.id)) continue;
    const Box v = box_of(m, s);
    bool beside = false;
    for (const vtpeer::Shown& u : shown)
      if (unit->second.count(u.id) && is_word(u.text)) {
        const Box b = box_of(m, u);
        beside = beside || (same_line(b, v) && b.x >= v.x + v.w - 2 && b.x <= v.x + v.w + kUnitReach);
      }
    if (!beside) out << "value " << s.id << " \"" << trimmed(s.text) << "\" has no unit beside it\n";
  }
  return out.str();
}

std::string check_terminal_answers(const VirtualTerminal& vt, size_t from, const std::set<uint16_t>& pending) {
  std::ostringstream out;
  const std::vector<VirtualTerminal::ErrorAnswer>& answers = vt.error_answers();
  for (size_t i = from; i < answers.size(); ++i) {
    const vtpeer::Bytes& c = answers[i].command;
    // The object a command names: its bytes 2-3, but for Change Soft Key
    // Mask (its byte 2 is the mask's type) the data or alarm mask in 3-4.
    const size_t at = !c.empty() && c[0] == 0xAE ? 2 : 1;
    if (c.size() > at + 1 && pending.count(uint16_t(c[at] | c[at + 1] << 8))) continue;
    out << "the terminal answered an error:" << std::hex;
    for (uint8_t b : answers[i].answer) out << " " << (b < 0x10 ? "0" : "") << int(b);
    out << std::dec << "\n";
  }
  return out.str();
}

std::string check_sprayer_log(const std::string& log) {
  // A memory pool, the fault queue, the message blocks or the heap ran out;
  // or the display task was asked for something it does not have (its
  // faults: a bad block group, too many blocks).
  static const std::regex kRanOut("Memory buffer [0-9]+ full|queue is full|not allocated or already released|"
                                  "alloc error|not enough memory|heap|\\*\\*\\* Fault Disp_",
                                  std::regex::icase);
  std::ostringstream out;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line, '\n')) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const size_t start = line.find_first_not_of('\r');
    if (start != std::string::npos && std::regex_search(line, kRanOut))
      out << "sprayer log: " << line.substr(start) << "\n";
  }
  return out.str();
}

std::string check_page(const VirtualTerminal& vt, const std::string& sprayer_log, const PageCheck& check) {
  return check_page_readable(vt.model(), check) + check_terminal_answers(vt) + check_sprayer_log(sprayer_log);
}

} // namespace test
