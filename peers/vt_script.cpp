// The simulated terminal's operator script (vt_script.h).
#include "peers/vt_script.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "command_line_host.h"
#include "sim.h"
#include "peers/vt_terminal.h"

namespace vtpeer {

namespace {

// The longest text a string step types (a string entry is one transport
// protocol message of the terminal at most; the inputs hold far less).
constexpr size_t kMaxTypedText = 255;

// Reads one whole word as an unsigned number up to and including `max`. Base 0 lets a script write
// ids in decimal or hex, so "0x3E8" and "1000" give the same id, while a leading zero means octal:
// "010" is 8. *out is written only on success.
bool number(const std::string& s, uint32_t max, uint32_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 0);
  // Letters left after the digits ("12a") refuse the word. strtoul accepts a minus sign and wraps
  // the value round, so the sign has to be checked for separately.
  if (*end != '\0' || s[0] == '-' || v > max) return false;
  *out = uint32_t(v);
  return true;
}

// A comment starts at a '#' outside the double quotes of a typed text.
void strip_comment(std::string* line) {
  // `quoted` flips at each double quote, so in `string 12 "row #3" # note` the first '#' stays in
  // the text and the second starts the comment. After a quote that is never closed, a '#' is kept
  // as text.
  for (size_t i = 0, quoted = 0; i < line->size(); ++i) {
    if ((*line)[i] == '"') quoted ^= 1u;
    if ((*line)[i] == '#' && !quoted) {
      line->erase(i);
      return;
    }
  }
}

// What a step's words gave: taken, not a step of the kind asked, or bad
// (why in *why).
enum class Parsed { Taken, Other, Bad };

Parsed bad(std::string* why, const std::string& text) {
  *why = text;
  return Parsed::Bad;
}

// "hold T" after a step's target (w[3] and w[4]), when written.
bool hold_of(const std::vector<std::string>& w, ScriptStep* st, std::string* why) {
  // With three words there is no hold to read and st->hold keeps what it had, so a default must be
  // set before this call.
  return w.size() != 5 || cli::parse_duration(w[4].c_str(), 0, 60 * sim::kSecond, &st->hold, why);
}

// The operator's hand on the terminal: soft keys, keys, buttons, entries,
// assignments and the auxiliary unit's inputs.
Parsed input_step(const std::vector<std::string>& w, const std::string& line, const std::string& full, ScriptStep* st,
                  std::string* why) {
  const std::string& what = w[1];
  // Either no hold at all or both of its words: "softkey 3 hold" has four words, matches no branch
  // and ends up reported as an unknown step.
  const bool may_hold = w.size() == 3 || (w.size() == 5 && w[3] == "hold");
  if (what == "softkey" && may_hold) {
    st->kind = ScriptStep::Kind::SoftKey;
    // Positions are written from 1. Zero is refused here because play() subtracts one from the
    // unsigned target, which would wrap.
    if (!number(w[2], 64, &st->target) || st->target == 0)
      return bad(why, "soft key position '" + w[2] + "' (1 to 64)");
    return hold_of(w, st, why) ? Parsed::Taken : Parsed::Bad;
  } else if (what == "key" && may_hold) {
    st->kind = ScriptStep::Kind::Key;
    // The limit keeps every object id within 16 bits, which the uint16_t casts in play() rely on.
    if (!number(w[2], 0xFFFE, &st->target)) return bad(why, "object id '" + w[2] + "'");
    return hold_of(w, st, why) ? Parsed::Taken : Parsed::Bad;
  } else if (what == "button" && w.size() == 3) {
    st->kind = ScriptStep::Kind::Button;
    if (!number(w[2], 0xFFFE, &st->target)) return bad(why, "object id '" + w[2] + "'");
  } else if (what == "numeric" && w.size() == 4) {
    st->kind = ScriptStep::Kind::Numeric;
    if (!number(w[2], 0xFFFE, &st->target)) return bad(why, "object id '" + w[2] + "'");
    // Any 32-bit value is taken here; whether the object accepts it is asked only when the step is
    // played, since that depends on the terminal's model at that time.
    if (!number(w[3], 0xFFFFFFFFu, &st->value)) return bad(why, "value '" + w[3] + "'");
  } else if (what == "string" && w.size() >= 4) {
    // string ID "TEXT": the text between the quotes, spaces kept
    st->kind = ScriptStep::Kind::String;
    if (!number(w[2], 0xFFFE, &st->target)) return bad(why, "object id '" + w[2] + "'");
    // The text is cut from the line, not joined from the words, because splitting into words loses
    // runs of spaces.
    const size_t open = line.find('"'), close = line.rfind('"');
    // Needs two different quotes with only blanks after the last one. An empty text "" passes, as
    // its quotes stand at different places.
    if (open == std::string::npos || close == open || line.find_first_not_of(" \t", close + 1) != std::string::npos ||
        line.find(w[2]) > open)
      return bad(why, "text of '" + full + "' (string ID \"TEXT\")");
    st->file = line.substr(open + 1, close - open - 1);
    // The cut runs from the first quote to the last, so any quote between them lands in the text;
    // there is no way to escape one.
    if (st->file.find('"') != std::string::npos) return bad(why, "a text with a double quote");
    if (st->file.size() > kMaxTypedText) return bad(why, "a text longer than " + std::to_string(kMaxTypedText));
  } else if (what == "assign" && w.size() == 4) {
    st->kind = ScriptStep::Kind::Assign;
    if (!number(w[2], 0xFFFE, &st->target)) return bad(why, "function object id '" + w[2] + "'");
    if (!number(w[3], 0xFFFE, &st->value)) return bad(why, "input object id '" + w[3] + "'");
  } else if (what == "aux" && may_hold) {
    st->kind = ScriptStep::Kind::AuxInput;
    if (!number(w[2], 0xFFFE, &st->target)) return bad(why, "input object id '" + w[2] + "'");
    // An auxiliary input is held for 100 ms unless the line says otherwise; set first so that a
    // written hold replaces it.
    st->hold = 100 * sim::kMilli;
    return hold_of(w, st, why) ? Parsed::Taken : Parsed::Bad;
  } else {
    return Parsed::Other;
  }
  return Parsed::Taken;
}

// The other steps: the terminal's language, waits, a restart, a screen.
Parsed other_step(const std::vector<std::string>& w, ScriptStep* st, std::string* why) {
  const std::string& what = w[1];
  if (what == "language" && w.size() == 4) {
    st->kind = ScriptStep::Kind::Language;
    if (w[2].size() != 2 || !std::isalpha(uint8_t(w[2][0])) || !std::isalpha(uint8_t(w[2][1])))
      return bad(why, "language '" + w[2] + "' (two letters, as en)");
    st->file = w[2];
    test::VirtualTerminal::Units units;
    if (!test::VirtualTerminal::units_named(w[3], &units))
      return bad(why, "units '" + w[3] + "' (metric, imperial or us)");
    // The units travel as a plain number in `value`, and play() casts them back.
    st->value = uint32_t(units);
  } else if (what == "wait" && w.size() == 4 && (w[2] == "mask" || w[2] == "object")) {
    st->kind = w[2] == "mask" ? ScriptStep::Kind::WaitMask : ScriptStep::Kind::WaitObject;
    if (!number(w[3], 0xFFFE, &st->target)) return bad(why, "object id '" + w[3] + "'");
  } else if (what == "restart" && w.size() == 3) {
    st->kind = ScriptStep::Kind::Restart;
    if (!cli::parse_duration(w[2].c_str(), 0, 60 * sim::kSecond, &st->hold, why)) return Parsed::Bad;
  } else if (what == "screen" && w.size() == 3) {
    st->kind = ScriptStep::Kind::Screen;
    // A plain name: the picture stays in the runner's folder.
    if (w[2].find('/') != std::string::npos || w[2] == "." || w[2] == "..")
      return bad(why, "picture name '" + w[2] + "' (a plain file name)");
    st->file = w[2];
  } else {
    return Parsed::Other;
  }
  return Parsed::Taken;
}

} // namespace

// Turns the script into steps sorted for playing. The first bad line ends the reading with its
// number in *error, and *out is left untouched.
bool parse_script(const std::string& text, std::vector<ScriptStep>* out, std::string* error) {
  std::istringstream in(text);
  std::string line;
  std::vector<ScriptStep> steps;
  size_t waits = 0;
  // The count advances in the loop header, so blank and comment lines are counted too and an error
  // names the line as the script's writer sees it.
  for (int n = 1; std::getline(in, line); ++n) {
    const std::string full = line;
    strip_comment(&line);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(n) + ": " + why;
      return false;
    };
    ScriptStep st;
    st.text = line.substr(0, line.find_last_not_of(" \t") + 1);
    std::string why;
    if (!cli::parse_duration(w[0].c_str(), 0, cli::kMaxDuration, &st.at, &why)) return fail(why);
    if (w.size() < 2) return fail("a time without a step");
    // Each parser answers Other for words it does not know, so the second is asked only then; a
    // Bad from the first already has its reason in `why` and stands.
    Parsed parsed = input_step(w, line, full, &st, &why);
    if (parsed == Parsed::Other) parsed = other_step(w, &st, &why);
    if (parsed == Parsed::Bad) return fail(why);
    if (parsed == Parsed::Other)
      return fail(
          "unknown step '" + full +
          "' (softkey N [hold T], key ID [hold T], button ID, numeric ID VALUE, string ID \"TEXT\", screen NAME, "
          "language XX "
          "metric|imperial|us, wait mask ID, wait object ID, assign FUNCTION INPUT, aux INPUT [hold T], restart T)");
    // The step gets the number of wait lines above it, and a wait is counted only after its own
    // number is taken. For key, wait, key, wait, key the numbers are 0, 0, 1, 1, 2: a wait belongs
    // to the part it closes.
    st.after = waits;
    if (st.kind == ScriptStep::Kind::WaitMask || st.kind == ScriptStep::Kind::WaitObject) ++waits;
    steps.push_back(st);
  }
  // Steps of one time run in the order they were written; a wait's lines
  // after every line before it.
  std::stable_sort(steps.begin(), steps.end(), [](const ScriptStep& a, const ScriptStep& b) {
    // The part is compared before the time, because times after a wait start anew: a line at 1 s
    // below a wait at 5 s still sorts after it.
    return a.after != b.after ? a.after < b.after : a.at < b.at;
  });
  *out = std::move(steps);
  return true;
}

namespace {

// A wait can end up to this much after its condition comes true, and a mask shown only between two
// polls goes unnoticed.
constexpr sim::Nanos kWaitPoll = 100 * sim::kMilli;

// What the scheduled steps share. Each scheduled call holds a shared_ptr to it, so it lives until
// the last one has run. The terminal is a bare pointer and must outlive them. The three callbacks
// may be empty and are tested before use.
struct Player {
  test::VirtualTerminal* vt;
  std::vector<ScriptStep> steps;
  std::function<void(const std::string&)> log;
  std::function<bool(const std::string&)> screen;
  std::function<bool(uint16_t, sim::Nanos)> aux;
};

// Declared early because the calls form a ring: schedule_part() schedules play(), which starts
// poll_wait() for a wait, which schedules the next part.
void play(const std::shared_ptr<Player>& p, const ScriptStep& st);

// Schedules the lines after `waits` wait lines, their times from `base`.
void schedule_part(const std::shared_ptr<Player>& p, size_t waits, sim::Nanos base) {
  // If a wait ends at 12.3 s, a line below it written with 2 s runs at 14.3 s. A part without
  // lines schedules nothing, and the script ends there.
  for (const ScriptStep& st : p->steps)
    if (st.after == waits) sim::schedule_at(base + st.at, [p, st] { play(p, st); });
}

bool wait_ended(const test::VirtualTerminal& vt, const ScriptStep& st) {
  // The id may be that of the active mask or of the active soft key mask; either one ends the
  // wait.
  if (st.kind == ScriptStep::Kind::WaitMask)
    return vt.model().active_mask() == st.target || vt.model().active_soft_key_mask() == st.target;
  return vt.model().is_shown(uint16_t(st.target));
}

// Looks at once, then again every kWaitPoll until the condition holds. There is no time limit:
// while a wait does not end, the lines below it are not scheduled.
void poll_wait(const std::shared_ptr<Player>& p, const ScriptStep& st, size_t part) {
  if (!wait_ended(*p->vt, st)) {
    sim::schedule_in(kWaitPoll, [p, st, part] { poll_wait(p, st, part); });
    return;
  }
  if (p->log) p->log("operator: " + st.text + " (ended)");
  schedule_part(p, part, sim::now());
}

// Carries out one step on the terminal. Cases that break share the log line at the end; those with
// a message of their own log it and return.
void play(const std::shared_ptr<Player>& p, const ScriptStep& st) {
  test::VirtualTerminal& vt = *p->vt;
  const auto& log = p->log;
  bool done = false;
  switch (st.kind) {
  case ScriptStep::Kind::SoftKey:
    done = vt.press_soft_key(st.target - 1, st.hold);
    break;
  case ScriptStep::Kind::Key:
    done = vt.press_key(uint16_t(st.target), st.hold);
    break;
  case ScriptStep::Kind::Button:
    done = vt.press_button(uint16_t(st.target));
    break;
  case ScriptStep::Kind::Language:
    vt.set_language(st.file, test::VirtualTerminal::Units(st.value));
    done = true;
    break;
  case ScriptStep::Kind::Numeric: {
    // Asked before the entry, so the answer belongs to the model as it was when the value was
    // typed.
    const bool in_range = vt.model().accepts(uint16_t(st.target), st.value);
    done = vt.enter_numeric(uint16_t(st.target), st.value);
    // Tells a refused value from an absent object: an id the model does not hold falls through to
    // the "not on the terminal" message.
    if (!done && !in_range && vt.model().object(uint16_t(st.target))) {
      // (typed as a person would; the terminal refused it at the input's limits)
      if (log) log("operator: " + st.text + " (refused by the terminal: outside the input's limits)");
      return;
    }
    break;
  }
  case ScriptStep::Kind::String:
    done = vt.enter_string(uint16_t(st.target), st.file);
    break;
  case ScriptStep::Kind::Screen:
    done = p->screen && p->screen(st.file);
    if (log) log("operator: " + st.text + (done ? "" : " (picture not kept)"));
    return;
  case ScriptStep::Kind::Assign:
    done = vt.assign_aux_input(uint16_t(st.target), uint16_t(st.value));
    break;
  case ScriptStep::Kind::Restart:
    vt.restart(st.hold);
    done = true;
    break;
  case ScriptStep::Kind::AuxInput:
    done = p->aux && p->aux(uint16_t(st.target), st.hold);
    if (log) log("operator: " + st.text + (done ? "" : " (no such input in the cab)"));
    return;
  case ScriptStep::Kind::WaitMask:
  case ScriptStep::Kind::WaitObject:
    if (log) log("operator: " + st.text + " (waiting)");
    // The wait with number 0 opens part 1, the lines numbered just after it.
    poll_wait(p, st, st.after + 1);
    return;
  }
  if (log) log("operator: " + st.text + (done ? "" : " (not on the terminal: nothing sent)"));
}

} // namespace

// Only schedules the first part and returns; the steps run as the simulation advances. The steps
// are copied, but `vt` is kept by address. They should come from parse_script(), whose part
// numbers decide what each wait releases.
void run_script(test::VirtualTerminal& vt, const std::vector<ScriptStep>& steps,
                std::function<void(const std::string&)> log, std::function<bool(const std::string&)> screen,
                std::function<bool(uint16_t, sim::Nanos)> aux_input) {
  auto p = std::make_shared<Player>(Player{&vt, steps, std::move(log), std::move(screen), std::move(aux_input)});
  // Base 0 means the first part's times count from the simulation's zero, not from the moment of
  // this call.
  schedule_part(p, 0, 0);
}

} // namespace vtpeer
