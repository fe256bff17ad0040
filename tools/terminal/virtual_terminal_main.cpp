// The simulated virtual terminal (peers/vt_terminal.h) as one process
// of the bus hub's run: it joins the hub like an image, claims its address
// on bus 0, serves the working set that connects to it and writes what
// happens to the pool into its log: the versions asked, Load Version, Get
// Memory, every Object Pool Transfer, End of Object Pool with the parser's
// verdict, Store Version, and the data and soft-key masks it shows. The
// versions a working set stored are kept in its non-volatile folder, so a
// second run loads them instead of transferring the pool again.
//
// With --aux-unit T an auxiliary input unit sits in the cab beside it (a
// second node of this process on bus 0, peers/aux_input_unit.h: a latching
// switch 100 and buttons 101-103) and powers up at T seconds: it connects
// to the terminal as a working set of its own and uploads its pool, which
// the terminal serves beside the working set it shows; the operator's
// script assigns its inputs on the terminal (`assign`) and presses them
// (`aux`).
//
// With --other-terminal INSTANCE:ADDRESS[@T] (repeatable) the cab holds a
// further terminal (another node of this process on bus 0, function
// instance INSTANCE, switched on at T seconds, from the start without it):
// it claims, sends its status and serves whatever working set connects to
// it as the first one does; its lines start with "terminal 0xNN: " and it
// keeps its stored versions and its screen at the end apart
// (stored_versions_NN.bin, terminal_0xNN.png). The operator's script plays
// the first terminal.
//
// With --ignore-command CODE (repeatable) the terminal leaves every command
// of that function code (0xDF: Get Versions) unanswered, without effect.
//
// With --foreign-version LABEL the terminal holds, beside what it stored,
// another working set's pool under LABEL (a working set object and an
// empty data mask 1000, as another implement of the same maker could have
// stored under the same label): a working set that loads LABEL gets it.
//
// At the end of the run the log gives the figures of every pool transfer:
// bytes, time from the request to send to the end-of-message acknowledgement,
// throughput, and what the terminal's flow control allows (the same
// session's frames back to back on the bus: its windows of packets per
// clear-to-send answered at once), read from the bus as a listener.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "can_hub_host.h"
#include "peers/peer_process.h"
#include "command_line_host.h"
#include "peers/aux_input_unit.h"
#include "peers/can_peer.h"
#include "peers/vt_screen.h"
#include "peers/vt_script.h"
#include "peers/vt_terminal.h"
#include "sim.h"

namespace {

constexpr const char* kName = "virtual_terminal";
constexpr const char* kVersionsFile = "stored_versions.bin";

using peer_process::log_line;

std::string mask_name(uint16_t id) { return id == vtpeer::kNull ? "none" : std::to_string(id); }

// ---- stored versions: label (7 bytes), size (4 bytes, little endian), bytes
std::map<std::string, vtpeer::Bytes> read_versions(const std::string& path) {
  std::map<std::string, vtpeer::Bytes> v;
  std::ifstream f(path, std::ios::binary);
  for (;;) {
    char label[7];
    uint8_t s[4];
    if (!f.read(label, 7) || !f.read(reinterpret_cast<char*>(s), 4)) break;
    const uint32_t size = uint32_t(s[0] | s[1] << 8 | s[2] << 16 | uint32_t(s[3]) << 24);
    if (size > (64u << 20)) break; // not a file of ours
    vtpeer::Bytes b(size);
    if (!f.read(reinterpret_cast<char*>(b.data()), std::streamsize(size))) break;
    v[std::string(label, 7)] = std::move(b);
  }
  return v;
}

bool write_versions(const std::string& path, const std::map<std::string, vtpeer::Bytes>& v) {
  const std::string tmp = path + ".new";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    for (const auto& [label, b] : v) {
      const uint32_t n = uint32_t(b.size());
      const uint8_t s[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
      f.write(label.data(), 7);
      f.write(reinterpret_cast<const char*>(s), 4);
      f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(n));
    }
    if (!f) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// ---- the transport sessions that carry the pool, seen from the bus
class TransferWatch : public test::CanPeer {
public:
  struct Transfer {
    bool extended = false, done = false;
    uint32_t bytes = 0, packets = 0, cts = 0, max_window = 0;
    sim::Nanos start = 0, end = 0, wire = 0;
  };

  TransferWatch(uint8_t vt) : CanPeer(0), vt_(vt) { set_acknowledge(false); }
  void set_terminal(uint8_t vt) { vt_ = vt; }
  const std::vector<Transfer>& transfers() const { return done_; }

  void rx_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) override {
    if (!f.ext || f.dlc < 8) return;
    const uint8_t pf = uint8_t(f.id >> 16), da = uint8_t(f.id >> 8), sa = uint8_t(f.id);
    const bool cm = pf == 0xEC || pf == 0xC8, dt = pf == 0xEB || pf == 0xC7;
    if (!cm && !dt) return;
    const bool to_vt = da == vt_, from_vt = sa == vt_;
    if (!to_vt && !from_vt) return;
    const uint8_t ws = to_vt ? sa : da;
    const uint8_t* d = f.data;
    if (cm && to_vt && (d[0] == 16 || d[0] == 20)) { // request to send
      const uint32_t pgn = uint32_t(d[5] | d[6] << 8 | d[7] << 16);
      if (pgn != 0xE700) return;
      Transfer& t = open_[ws];
      t = Transfer{};
      t.extended = d[0] == 20;
      t.bytes =
          t.extended ? uint32_t(d[1] | d[2] << 8 | d[3] << 16 | uint32_t(d[4]) << 24) : uint32_t(d[1] | d[2] << 8);
      t.start = start;
      t.wire = end - start;
      first_[ws] = true;
      return;
    }
    auto it = open_.find(ws);
    if (it == open_.end()) return;
    Transfer& t = it->second;
    if ((pf == 0xC8 || pf == 0xC7) != t.extended) return;
    t.wire += end - start;
    if (dt && to_vt) {
      ++t.packets;
      if (first_[ws]) { // packet 1: only Object Pool Transfer counts
        first_[ws] = false;
        if (d[1] != 0x11) open_.erase(it);
      }
      return;
    }
    if (!cm) return;
    if (from_vt && (d[0] == 17 || d[0] == 21)) { // clear to send
      ++t.cts;
      if (d[1] > t.max_window) t.max_window = d[1];
    } else if (from_vt && (d[0] == 19 || d[0] == 23)) { // end of message acknowledged
      t.end = end;
      t.done = true;
      done_.push_back(t);
      open_.erase(it);
    } else if (d[0] == 255) { // abort
      t.end = end;
      done_.push_back(t);
      open_.erase(it);
    }
  }

private:
  uint8_t vt_;
  std::map<uint8_t, Transfer> open_;
  std::map<uint8_t, bool> first_;
  std::vector<Transfer> done_;
};

// ---- the terminal, telling what happens to the pool
class LoggedTerminal : public test::VirtualTerminal {
public:
  // `who`: what the terminal's lines start with ("" for the cab's first
  // terminal, which the operator's script plays).
  LoggedTerminal(const test::VtSetup& s, std::string versions_path, std::string who = "")
      : VirtualTerminal(0, s), versions_path_(std::move(versions_path)), who_(std::move(who)) {}

  // A line of the log, after the terminal's own start.
  void say(const char* fmt, ...) const __attribute__((format(printf, 2, 3))) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    log_line("%s%s", who_.c_str(), text);
  }

  void check_masks() {
    if (!model().pool_loaded()) return;
    const uint16_t m = model().active_mask(), k = model().active_soft_key_mask();
    if (m == mask_ && k == keys_) return;
    mask_ = m, keys_ = k;
    say("active data mask %s, soft-key mask %s", mask_name(m).c_str(), mask_name(k).c_str());
  }

protected:
  void message(const test::IsoMessage& m) override {
    const uint8_t before_ws = working_set_address();
    const size_t seen = from_working_set().size(), seen_beside = from_served().size();
    const std::vector<uint8_t> beside = served_working_sets();
    VirtualTerminal::message(m);
    if (working_set_address() != before_ws && working_set_connected())
      say("working set 0x%02X connected", working_set_address());
    if (from_served().size() != seen_beside) {
      served(m, beside);
      return;
    }
    if (from_working_set().size() == seen) return; // not a command of the working set
    const vtpeer::Bytes& d = m.data;
    const auto label = [&d] { return d.size() >= 8 ? std::string(d.begin() + 1, d.begin() + 8) : std::string(); };
    switch (d[0]) {
    case 0xDF:
      say("Get Versions: %zu stored", model().stored_versions().size());
      break;
    case 0xD1:
      say("Load Version %s: %s", label().c_str(), model().pool_loaded() ? "loaded" : "not stored here");
      break;
    case 0xC0:
      if (d.size() >= 6) {
        const uint32_t n = uint32_t(d[2] | d[3] << 8 | d[4] << 16 | uint32_t(d[5]) << 24);
        say("Get Memory %" PRIu32 " bytes: %s", n, n > model().properties().memory_bytes ? "not enough" : "enough");
      }
      break;
    case 0x11:
      say("Object Pool Transfer: %zu bytes", d.size() - 1);
      break;
    case 0x12: {
      const vtpeer::PoolFault& f = model().last_pool_fault();
      if (f.ok())
        say("End of Object Pool: parsed without error, %zu objects", model().objects().size());
      else
        say("End of Object Pool: error 0x%02X, pool error 0x%02X, parent %u, object %u", f.error, f.pool_error,
            f.parent, f.object);
      break;
    }
    case 0xD0:
    case 0xD2:
      say("%s Version %s", d[0] == 0xD0 ? "Store" : "Delete", label().c_str());
      if (!write_versions(versions_path_, model().stored_versions()))
        say("cannot write %s: %s", versions_path_.c_str(), std::strerror(errno));
      break;
    default:
      break;
    }
    check_masks();
  }

private:
  // A working set served beside the one shown: its connection and its pool.
  void served(const test::IsoMessage& m, const std::vector<uint8_t>& before) {
    const vtpeer::VtModel* w = served_model(m.source);
    if (!w) return;
    if (std::find(before.begin(), before.end(), m.source) == before.end())
      say("working set 0x%02X connected beside 0x%02X (served, not shown)", m.source, working_set_address());
    const vtpeer::Bytes& d = m.data;
    if (d[0] == 0x11) say("working set 0x%02X: Object Pool Transfer: %zu bytes", m.source, d.size() - 1);
    if (d[0] == 0x12) {
      const vtpeer::PoolFault& f = w->last_pool_fault();
      if (f.ok())
        say("working set 0x%02X: End of Object Pool: parsed without error, %zu objects", m.source, w->objects().size());
      else
        say("working set 0x%02X: End of Object Pool: error 0x%02X, pool error 0x%02X", m.source, f.error, f.pool_error);
    }
  }

  std::string versions_path_;
  std::string who_;
  uint16_t mask_ = 0, keys_ = 0;
};

void usage(FILE* f) {
  std::fprintf(f,
               "usage: %s --hub SOCKET [options]\n"
               "Runs the simulated virtual terminal (480 x 480 pixels, 64 soft keys of\n"
               "60 x 32, 256 colours) on bus 0 of the bus hub's run, in virtual time.\n\n"
               "  --hub SOCKET   join the bus hub at SOCKET (started with can_hub)\n"
               "  --nv-dir DIR   folder where the terminal keeps the pool versions stored in\n"
               "                 it (default nv/%s)\n"
               "  --log-dir DIR  write the terminal's log to DIR/%s.log (default: standard\n"
               "                 output)\n"
               "  --script FILE  the operator's steps at the terminal (soft keys, buttons,\n"
               "                 entered values at virtual times; peers/vt_script.h)\n"
               "  --language CODE:UNITS  the terminal's language (two letters) and units\n"
               "                 (metric, imperial or us) from its start (default en:metric)\n"
               "  --aux-unit T   an auxiliary input unit in the cab powers up at T seconds\n"
               "                 (a switch 100, buttons 101-103; the script's aux steps)\n"
               "  --other-terminal INSTANCE:ADDRESS[@T]  a further terminal in the cab, of\n"
               "                 that function instance (0-31) at that address, switched on at\n"
               "                 T seconds (default 0); its lines start with its address\n"
               "                 (repeatable)\n"
               "  --ignore-command CODE  commands of that function code (e.g. 0xDF, Get\n"
               "                 Versions) get no answer (repeatable)\n"
               "  --foreign-version LABEL  the terminal holds another working set's pool\n"
               "                 (an empty data mask 1000) under the 7-character LABEL\n"
               "  --help         this text\n\n"
               "Exit status: 0 when the run reached its end, 1 when the bus hub failed,\n"
               "2 for bad options.\n",
               kName, kName, kName);
}

void report(const TransferWatch& w) {
  if (w.transfers().empty()) {
    log_line("pool transfers: none");
    return;
  }
  uint64_t bytes = 0;
  sim::Nanos time = 0, wire = 0;
  for (const TransferWatch::Transfer& t : w.transfers()) {
    const double s = double(t.end - t.start) / 1e9, ws = double(t.wire) / 1e9;
    log_line("pool transfer: %" PRIu32 " bytes by %s TP in %.3f s: %.0f bytes/s; %" PRIu32 " packets, %" PRIu32
             " windows of up to %" PRIu32 " packets; the windows back to back allow %.0f bytes/s (%.1f %%)%s",
             t.bytes, t.extended ? "extended" : "plain", s, s > 0 ? t.bytes / s : 0.0, t.packets, t.cts, t.max_window,
             ws > 0 ? t.bytes / ws : 0.0, s > 0 ? 100.0 * ws / s : 0.0, t.done ? "" : " (aborted)");
    if (!t.done) continue;
    bytes += t.bytes;
    time += t.end - t.start;
    wire += t.wire;
  }
  if (time > 0)
    log_line("pool upload throughput: %" PRIu64 " bytes in %.3f s: %.0f bytes/s of the %.0f bytes/s the "
             "terminal's flow control allows (%.1f %%)",
             bytes, double(time) / 1e9, double(bytes) * 1e9 / double(time), double(bytes) * 1e9 / double(wire),
             100.0 * double(wire) / double(time));
}

// A further terminal of the cab: "INSTANCE:ADDRESS[@T]".
struct OtherTerminal {
  unsigned instance = 0, address = 0;
  double on_s = 0;
};

bool other_terminal_of(const char* v, OtherTerminal* t) {
  char* end = nullptr;
  t->instance = unsigned(std::strtoul(v, &end, 0));
  if (end == v || *end != ':' || t->instance > 31) return false;
  const char* a = end + 1;
  t->address = unsigned(std::strtoul(a, &end, 0));
  if (end == a || t->address > 253) return false;
  if (*end == '\0') return true;
  if (*end != '@') return false;
  const char* at = end + 1;
  t->on_s = std::strtod(at, &end);
  return end != at && (*end == '\0' || std::strcmp(end, "s") == 0) && t->on_s >= 0;
}

// --language CODE:UNITS: the Language Command the terminal answers from its start.
bool take_language(const char* v, test::VtSetup* setup, std::string* name) {
  const std::string s = v;
  const size_t colon = s.find(':');
  test::VirtualTerminal::Units units;
  if (colon != 2 || !std::isalpha(uint8_t(s[0])) || !std::isalpha(uint8_t(s[1])) ||
      !test::VirtualTerminal::units_named(s.substr(3), &units)) {
    std::fprintf(stderr, "%s: --language %s: give two letters and the units, as en:metric, de:imperial or en:us\n",
                 kName, v);
    return false;
  }
  setup->language = test::VirtualTerminal::language_command(s.substr(0, 2), units);
  *name = s;
  return true;
}

// --ignore-command CODE: a function code 0..0xFF.
bool take_code(const char* v, std::vector<uint8_t>* codes) {
  char* end = nullptr;
  const unsigned long c = std::strtoul(v, &end, 0);
  if (end != v && *end == '\0' && c <= 0xFF) {
    codes->push_back(uint8_t(c));
    return true;
  }
  std::fprintf(stderr, "%s: --ignore-command '%s': give a function code 0..0xFF\n", kName, v);
  return false;
}

// --foreign-version LABEL: a label of 7 characters.
bool take_label(const char* v, std::string* label) {
  *label = v;
  if (label->size() == 7) return true;
  std::fprintf(stderr, "%s: --foreign-version '%s': give a label of 7 characters\n", kName, v);
  return false;
}

// The stored versions, with another working set's pool under `foreign`
// when it is given (ISO 11783-6 object records): the working set object 0
// (background white, selectable, active mask 1000, no objects, macros or
// languages) and data mask 1000 (white, no soft key mask, no objects, no
// macros).
std::map<std::string, vtpeer::Bytes> versions_with(std::map<std::string, vtpeer::Bytes> versions,
                                                   const std::string& foreign) {
  if (!foreign.empty())
    versions[foreign] = {0x00, 0x00, 0x00, 0x01, 0x01, 0xE8, 0x03, 0x00, 0x00,
                         0x00, 0xE8, 0x03, 0x01, 0x01, 0xFF, 0xFF, 0x00, 0x00};
  return versions;
}

// What the command line asks of the terminal.
struct Options {
  std::string nv_dir = std::string("nv/") + kName, script_path;
  test::VtSetup setup;
  std::string language_name = "en:metric";
  double aux_unit_s = -1.0;
  std::string foreign_label;
  std::vector<uint8_t> ignored_commands;
  std::vector<OtherTerminal> other_terminals;
};

bool take_other_terminal(const char* v, std::vector<OtherTerminal>* out) {
  OtherTerminal t;
  if (other_terminal_of(v, &t)) {
    out->push_back(t);
    return true;
  }
  std::fprintf(stderr,
               "%s: --other-terminal '%s': give INSTANCE:ADDRESS "
               "or INSTANCE:ADDRESS@SECONDS\n",
               kName, v);
  return false;
}

bool take_aux_unit(const char* v, double* at_s) {
  char* end = nullptr;
  *at_s = std::strtod(v, &end);
  if (end != v && *end == '\0' && *at_s >= 0) return true;
  std::fprintf(stderr, "%s: --aux-unit '%s': give seconds\n", kName, v);
  return false;
}

// The terminal's own options: what each does with its value.
std::vector<peer_process::Option> options_of(Options* o) {
  return {{"other-terminal", true, [o](const char* v) { return take_other_terminal(v, &o->other_terminals); }},
          {"nv-dir", true,
           [o](const char* v) {
             o->nv_dir = v;
             return true;
           }},
          {"script", true,
           [o](const char* v) {
             o->script_path = v;
             return true;
           }},
          {"language", true, [o](const char* v) { return take_language(v, &o->setup, &o->language_name); }},
          {"ignore-command", true, [o](const char* v) { return take_code(v, &o->ignored_commands); }},
          {"foreign-version", true, [o](const char* v) { return take_label(v, &o->foreign_label); }},
          {"aux-unit", true, [o](const char* v) { return take_aux_unit(v, &o->aux_unit_s); }}};
}

// The operator's script read from `path` (none without one); false after
// the message.
bool read_operator(const std::string& path, std::vector<vtpeer::ScriptStep>* script) {
  if (path.empty()) return true;
  std::string text, err;
  if (!cli::read_text_file(path, &text, &err)) {
    std::fprintf(stderr, "%s: --script: %s\n", kName, err.c_str());
    return false;
  }
  if (!vtpeer::parse_script(text, script, &err)) {
    std::fprintf(stderr, "%s: --script %s: %s\n", kName, path.c_str(), err.c_str());
    return false;
  }
  return true;
}

// The terminal and what it serves beside it in the cab.
struct Cab {
  std::unique_ptr<LoggedTerminal> vt;
  std::vector<std::unique_ptr<LoggedTerminal>> others;
  std::unique_ptr<test::AuxInputUnit> unit;
};

// The terminal itself with its stored versions, not started yet.
void make_terminal(Cab* cab, const Options& o) {
  const std::string versions_path = o.nv_dir + "/" + kVersionsFile;
  cab->vt = std::make_unique<LoggedTerminal>(o.setup, versions_path);
  LoggedTerminal& vt = *cab->vt;
  vt.model().keep_versions(versions_with(read_versions(versions_path), o.foreign_label));
  vt.set_recording(false); // the program reads no history of frames or messages
  for (const uint8_t c : o.ignored_commands) vt.ignore(c);
  // What the terminal refuses of the operator and the errors it answers.
  vt.set_log([](const std::string& line) { log_line("%s", line.c_str()); });
}

void start_terminal(Cab* cab, const Options& o) {
  log_line("virtual terminal on bus 0, %u x %u pixels, %zu pool versions stored, language %s",
           o.setup.properties.mask_width, o.setup.properties.mask_height, cab->vt->model().stored_versions().size(),
           o.language_name.c_str());
  cab->vt->start();
}

// The cab's further terminals, each switched on at its time.
void start_others(Cab* cab, const Options& o) {
  for (size_t i = 0; i < o.other_terminals.size(); ++i) {
    const OtherTerminal& t = o.other_terminals[i];
    test::VtSetup s = o.setup;
    s.address = uint8_t(t.address);
    s.function_instance = uint8_t(t.instance);
    s.identity = o.setup.identity + uint32_t(i) + 1u; // a NAME of its own
    char who[24], file[40];
    std::snprintf(who, sizeof who, "terminal 0x%02X: ", t.address);
    std::snprintf(file, sizeof file, "/stored_versions_%02X.bin", t.address);
    cab->others.push_back(std::make_unique<LoggedTerminal>(s, o.nv_dir + file, who));
    LoggedTerminal* other = cab->others.back().get();
    other->model().keep_versions(read_versions(o.nv_dir + file));
    other->set_recording(false);
    other->set_log([other](const std::string& line) { other->say("%s", line.c_str()); });
    sim::schedule_at(sim::Nanos(t.on_s * 1e9), [other, t] {
      other->say("switched on (function instance %u)", t.instance);
      other->start();
    });
  }
}

// The auxiliary input unit of the cab, powered up at its time.
void start_unit(Cab* cab, double at_s) {
  if (at_s < 0) return;
  test::AuxInputSetup us;
  us.working_set = true;
  cab->unit = std::make_unique<test::AuxInputUnit>(0, us);
  cab->unit->set_recording(false);
  test::AuxInputUnit* unit = cab->unit.get();
  sim::schedule_at(sim::Nanos(at_s * 1e9), [unit] {
    log_line("auxiliary input unit powered up (switch 100, buttons 101-103, model 0x%04X)", unit->setup().model_id);
    unit->start();
  });
}

// The operator's script played: a screen step keeps the screen as it is
// then beside the log, an aux step presses the unit's input.
void play_operator(Cab* cab, const std::vector<vtpeer::ScriptStep>& script, const std::string& log_dir) {
  LoggedTerminal* vt = cab->vt.get();
  const auto keep_screen = [vt, log_dir](const std::string& name) {
    if (log_dir.empty()) return false;
    const std::string png = log_dir + "/" + name;
    if (!vtpeer::write_png(vtpeer::render_screen(vt->model(), vt->model().properties()), png)) return false;
    log_line("screen written to %s (data mask %u, soft-key mask %u): %s", png.c_str(), vt->model().active_mask(),
             vt->model().active_soft_key_mask(), vt->model().describe().c_str());
    return true;
  };
  test::AuxInputUnit* unit = cab->unit.get();
  const auto press_aux = [unit](uint16_t input, sim::Nanos hold) {
    if (!unit || unit->value1(input) == 0xFFFF) return false;
    unit->press(input);
    sim::schedule_in(hold, [unit, input] { unit->release(input); });
    return true;
  };
  vtpeer::run_script(
      *vt, script, [](const std::string& line) { log_line("%s", line.c_str()); }, keep_screen, press_aux);
}

// Masks change by commands and macros as well as by the pool: looked at
// every 100 ms of virtual time, and the addresses once claimed.
class Watch {
public:
  Watch(Cab& cab, TransferWatch& transfers)
      : cab_(cab), transfers_(transfers), others_claimed_(cab.others.size(), false) {}
  void start() {
    sim::schedule_at(sim::now() + 100 * sim::kMilli, [this] { tick(); });
  }

private:
  void tick() {
    LoggedTerminal& vt = *cab_.vt;
    if (!claimed_ && vt.claimed()) {
      claimed_ = true;
      transfers_.set_terminal(vt.address());
      log_line("address 0x%02X claimed", vt.address());
    }
    const auto& unit = cab_.unit;
    if (unit && !unit_claimed_ && unit->claimed()) {
      unit_claimed_ = true;
      log_line("auxiliary input unit: address 0x%02X claimed", unit->address());
    }
    if (unit && unit->pool_answer() != unit_answer_) {
      unit_answer_ = unit->pool_answer();
      log_line("auxiliary input unit: its pool %s", unit_answer_ == 0 ? "taken by the terminal" : "refused");
    }
    vt.check_masks();
    for (size_t i = 0; i < cab_.others.size(); ++i) {
      LoggedTerminal& other = *cab_.others[i];
      if (!others_claimed_[i] && other.claimed()) {
        others_claimed_[i] = true;
        other.say("address 0x%02X claimed", other.address());
      }
      other.check_masks();
    }
    sim::schedule_at(sim::now() + 100 * sim::kMilli, [this] { tick(); });
  }
  Cab& cab_;
  TransferWatch& transfers_;
  std::vector<bool> others_claimed_;
  bool claimed_ = false, unit_claimed_ = false;
  int unit_answer_ = -1;
};

// The screens as they are at the end of the run, and what they show for a
// reader of the log (and the run's test).
void write_end_screens(const Cab& cab, const std::string& log_dir) {
  if (log_dir.empty()) return;
  const LoggedTerminal& vt = *cab.vt;
  const std::string png = log_dir + "/terminal.png";
  if (vtpeer::write_png(vtpeer::render_screen(vt.model(), vt.model().properties()), png))
    log_line("screen written to %s (data mask %u, soft-key mask %u)", png.c_str(), vt.model().active_mask(),
             vt.model().active_soft_key_mask());
  else
    log_line("screen not written to %s", png.c_str());
  log_line("screen at the end: %s", vt.model().describe().c_str());
  for (const std::unique_ptr<LoggedTerminal>& o : cab.others) {
    char other_png[64];
    std::snprintf(other_png, sizeof other_png, "/terminal_0x%02X.png", o->setup().address);
    if (vtpeer::write_png(vtpeer::render_screen(o->model(), o->model().properties()), log_dir + other_png))
      o->say("screen written to %s%s", log_dir.c_str(), other_png);
    o->say("screen at the end: %s", o->model().describe().c_str());
  }
}

} // namespace

int main(int argc, char** argv) {
  Options o;
  peer_process::CommandLine cmd;
  if (const int rc = peer_process::parse(argc, argv, usage, options_of(&o), &cmd); rc >= 0) return rc;
  std::vector<vtpeer::ScriptStep> script;
  if (!read_operator(o.script_path, &script)) return 2;
  std::string err;
  if (!cli::prepare_dir(o.nv_dir, &err)) {
    std::fprintf(stderr, "%s: --nv-dir %s: %s\n", kName, o.nv_dir.c_str(), err.c_str());
    return 2;
  }
  hub::Connection conn;
  if (const int rc = peer_process::join(kName, cmd, &conn); rc >= 0) return rc;
  Cab cab;
  make_terminal(&cab, o);
  TransferWatch watch(o.setup.address);
  start_terminal(&cab, o);
  start_others(&cab, o);
  start_unit(&cab, o.aux_unit_s);
  play_operator(&cab, script, cmd.log_dir);
  Watch masks(cab, watch);
  masks.start();
  const sim::Stop s = hub::run_member(conn);
  report(watch);
  write_end_screens(cab, cmd.log_dir);
  cab.unit.reset();
  cab.others.clear();
  cab.vt.reset();
  return peer_process::finish(s);
}
