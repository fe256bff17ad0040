// The simulated tractor (peers/tractor.h) as one process of the bus
// hub's run: it joins the hub like an image, claims its address on bus 0
// and sends what a tractor ECU sends (speeds and distances, rear PTO and
// hitch every 100 ms, time and date every second, the language command),
// forward at the speeds of the field the simulated sprayer drives
// (--plant-scenario FILE, the plant's scenario: its wheel-based and
// ground-based speeds as its two sensors read them, each of which may lie
// or fail as the scenario says, tools/tractor/tractor_field.h), or at a
// steady 9 km/h without one. Its log tells the address claimed, the lies
// and faults of its sensors and, every ten seconds of virtual time, the
// distance travelled. With --shortcut-stop
// the tractor's cab also has an ISOBUS shortcut button
// (peers/shortcut_button.h, a control function of its own at address 0x2A) that
// appears on the bus at that virtual time with a stop as its first
// message, is released at --shortcut-release and pressed again at each
// later --shortcut-stop (both repeatable). With --joystick-press
// the cab holds the maker's stack joystick (peers/can_keypad.h, address
// 0xD1) and the PTool that sends the sprayer its layout (peers/ptool.h,
// layout 5: the spraying keys); each press holds a button for 200 ms.
// With --switch-box the cab holds the maker's section switch box in its
// basic form (peers/switch_box.h: message type 0xFA, up to 15 sections),
// every section switch on, the box selecting the sections; --box-sections
// sets its switches at a time. With --tester a service technician's
// diagnostic tester is plugged into the cab's ISOBUS (tools/tester/: its
// script played against the job computer, its log tester.log beside the
// tractor's). With --request-flood FROM-TO a node of the
// cab (peers/request_flood.h, address 0xE5) asks the sprayer at 0x87 for
// its software identification ten times a second from FROM to TO and never
// takes the answer (no clear to send); it logs what it got at the end.
// With --claimant ADDRESS:NAME@T a further control function of the cab (an
// implement or a tool of another maker) joins the bus at T and claims
// ADDRESS with NAME (the 64-bit NAME in hexadecimal) as ISO 11783-5 has it:
// it defends the address when its NAME wins, else takes a free one
// (self-configurable) or announces that it cannot claim; the log tells its
// claim and every address it moves to. With --forged-source ADDRESS@FROM-TO a
// faulty node of the cab (peers/forged_sender.h) sends frames with ADDRESS
// as their source, to ADDRESS, every 200 ms from FROM to TO: a diagnostic
// request, a Request for the software identification and a Request for
// Address Claimed.
// With --take-address ADDR@T another implement's ECU on the implement bus
// (bus 1) claims ADDR at T with a NAME that wins against the sprayer's
// I/O modules (not self-configurable), and defends it.
// With --stalled-senders KIND:COUNT@FROM-TO the cab holds COUNT nodes
// (peers/stalled_sender.h, addresses from 0xC0 on) that announce a long
// message to the sprayer (tp: 1785 bytes, etp: 7000 bytes) or to all
// (bam: 1785 bytes) once a second from FROM to TO and never send its data;
// the log tells what they got at the end. With --second-tester SCRIPT a
// second diagnostic tester (address 0xF2, its log second_tester.log) plays
// its own script beside the technician's.
// With --claim-storm ADDRESS:NAME@FROM-TO a faulty node of the cab
// (peers/forged_sender.h) claims ADDRESS with NAME every 5 ms from FROM to
// TO whatever it hears: a weaker NAME that never gives the address up, as
// ISO 11783-5 would have it, but claims it again and again. With
// --claim-requests COUNT@FROM-TO the cab holds COUNT nodes (addresses from
// 0xD0 on) that each send a Request for Address Claimed to all ten times a
// second from FROM to TO, so that every node on the bus answers each with
// its claim. The log tells each at its start and the frames sent at the end.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "can_hub_host.h"
#include "peers/can_keypad.h"
#include "peers/forged_sender.h"
#include "peers/isobus_peer.h"
#include "peers/peer_process.h"
#include "command_line_host.h"
#include "peers/ptool.h"
#include "peers/request_flood.h"
#include "peers/shortcut_button.h"
#include "peers/stalled_sender.h"
#include "peers/switch_box.h"
#include "peers/tractor.h"
#include "sim.h"
#include "tester_script.h"
#include "tractor_field.h"

namespace {

constexpr const char* kName = "tractor";
using peer_process::log_line;

void usage(FILE* f) {
  std::fprintf(f,
               "usage: %s --hub SOCKET [--log-dir DIR] [--shortcut-stop T [--shortcut-release T]]...\n"
               "       [--joystick-press BUTTON@T]... [--switch-box SECTIONS [--box-sections MASK@T]...]\n"
               "       [--tester SCRIPT] [--second-tester SCRIPT] [--request-flood FROM-TO]...\n"
               "       [--claimant ADDRESS:NAME@T]... [--forged-source ADDRESS@FROM-TO] [--take-address ADDR@T]...\n"
               "       [--stalled-senders KIND:COUNT@FROM-TO]... [--claim-storm ADDRESS:NAME@FROM-TO]...\n"
               "       [--claim-requests COUNT@FROM-TO]... [--plant-scenario FILE]\n"
               "Runs the simulated tractor ECU on bus 0 of the bus hub's run, in virtual time.\n\n"
               "  --hub SOCKET            join the bus hub at SOCKET (started with can_hub)\n"
               "  --log-dir DIR           write the tractor's log to DIR/%s.log (default: standard output)\n"
               "  --plant-scenario FILE   drive at the speeds of the simulated sprayer's field (its scenario,\n"
               "                          docs/plant.md), its wheel- and ground-based speeds as its sensors\n"
               "                          read them (tractor_wheel_speed, tractor_ground_speed lie or fail\n"
               "                          as the scenario says); without it a steady 9 km/h\n"
               "  --shortcut-stop T       at T (seconds of virtual time, e.g. 50 or 50s) a shortcut button\n"
               "                          of the cab joins the bus with a stop as its first message; a\n"
               "                          later one presses it again (repeatable)\n"
               "  --shortcut-release T    the button is released at T (repeatable)\n"
               "  --joystick-press B@T    the cab's stack joystick (0xD1) and the PTool that gives the\n"
               "                          sprayer its layout 5 (buttons 1..6: main spraying key, height\n"
               "                          AUTO, left section on, left off, right on, right off); button B\n"
               "                          is pressed at T for 200 ms (repeatable)\n"
               "  --switch-box SECTIONS   the cab's section switch box, basic (message type 0xFA), with\n"
               "                          SECTIONS switches (1..15), every one on, selecting the sections\n"
               "  --box-sections MASK@T   its switches take MASK (bit 0 = section 1) at T (repeatable)\n"
               "  --tester SCRIPT         a service technician's tester on the cab's ISOBUS (address 0xF1)\n"
               "                          plays SCRIPT against the job computer at 0x87 (docs/kwp.md); its\n"
               "                          log is DIR/tester.log, the files it reads beside it\n"
               "  --second-tester SCRIPT  a second tester on the cab's ISOBUS (address 0xF2) plays SCRIPT;\n"
               "                          its log is DIR/second_tester.log\n"
               "  --request-flood FROM-TO a node of the cab (0xE5) asks the sprayer at 0x87 for its\n"
               "                          software identification ten times a second from FROM to TO\n"
               "                          (seconds) and never takes the answer (repeatable)\n"
               "  --claimant ADDRESS:NAME@T  a control function of the cab with NAME (64 bits, hexadecimal)\n"
               "                          claims ADDRESS at T (ISO 11783-5: defends, moves or cannot\n"
               "                          claim) (repeatable)\n"
               "  --forged-source ADDRESS@FROM-TO  a faulty node of the cab sends frames with ADDRESS as their\n"
               "                          source, to ADDRESS, every 200 ms from FROM to TO (seconds)\n"
               "  --take-address ADDR@T   another implement's ECU on the implement bus (bus 1) claims\n"
               "                          ADDR (0..253) at T with a NAME that wins against the sprayer's\n"
               "                          modules, and defends it (repeatable)\n"
               "  --stalled-senders KIND:COUNT@FROM-TO\n"
               "                          COUNT nodes of the cab (from 0xC0 on) announce a long message\n"
               "                          once a second from FROM to TO (seconds) and never send its data:\n"
               "                          KIND tp (1785 bytes) or etp (7000 bytes) to the sprayer at 0x87,\n"
               "                          bam (1785 bytes) to all, ietp (65535 bytes) to the sprayer on the\n"
               "                          implement bus (repeatable)\n"
               "  --claim-storm ADDRESS:NAME@FROM-TO\n"
               "                          a faulty node of the cab claims ADDRESS with NAME (64 bits,\n"
               "                          hexadecimal) every 5 ms from FROM to TO (seconds), whatever it\n"
               "                          hears (repeatable)\n"
               "  --claim-requests COUNT@FROM-TO\n"
               "                          COUNT nodes of the cab (from 0xD0 on, 1..16) each send a Request\n"
               "                          for Address Claimed to all ten times a second from FROM to TO\n"
               "                          (repeatable)\n",
               kName, kName);
}

// Seconds of virtual time ("50", "50s", "2.5s"); -1 when not a time.
double seconds_of(const char* text) {
  char* end = nullptr;
  errno = 0;
  const double s = std::strtod(text, &end);
  if (errno != 0 || end == text || s < 0 || (*end != '\0' && std::strcmp(end, "s") != 0)) return -1;
  return s;
}

// "VALUE@SECONDS" with VALUE in [min, max]; false when it is not.
bool value_at(const char* text, unsigned long min, unsigned long max, unsigned long* value, double* at) {
  const char* sep = std::strchr(text, '@');
  if (!sep || sep == text) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoul(text, &end, 0);
  if (errno != 0 || end != sep || *value < min || *value > max) return false;
  *at = seconds_of(sep + 1);
  return *at >= 0;
}

// The PTool's layout 5 (the spraying keys: the main spraying key, height
// AUTO, the left section on and off, the right section on and off), its
// buttons at positions 1..3, switches 1 and 2, the middle selector: the
// joystick's byte 1 buttons 0..3 and byte 2 buttons 0 and 1.
constexpr uint8_t kLayout = 5;
const std::vector<uint8_t> kLayoutButtons = {0x16, 0x1A, 0x26, 0x2A, 0x36, 0x3A};
const char* const kButtonNames[] = {"the main spraying key", "height AUTO",      "left section on",
                                    "left section off",      "right section on", "right section off"};

struct Press {
  double at;
  unsigned long value;
};

// "FROM-TO" in seconds, FROM before TO; false when it is not.
bool span_of(const char* text, double* from, double* to) {
  const char* sep = std::strchr(text, '-');
  if (!sep || sep == text) return false;
  const std::string first(text, sep);
  *from = seconds_of(first.c_str());
  *to = seconds_of(sep + 1);
  return *from >= 0 && *to > *from;
}

struct Span {
  double from, to;
};

// A claimant of the cab: "ADDRESS:NAME@SECONDS".
struct Claimant {
  uint8_t address = 0;
  uint64_t name = 0;
  double at = 0;
};

// "ADDRESS:NAME@" at the start of `text` (NAME in hexadecimal): the address,
// the NAME and what follows the '@'; null when it is not.
const char* address_and_name(const char* text, uint8_t* address, uint64_t* name) {
  char* end = nullptr;
  errno = 0;
  const unsigned long a = std::strtoul(text, &end, 0);
  if (errno != 0 || end == text || *end != ':' || a > 253) return nullptr;
  const char* n = end + 1;
  const unsigned long long v = std::strtoull(n, &end, 16);
  if (errno != 0 || end == n || *end != '@') return nullptr;
  *address = uint8_t(a);
  *name = v;
  return end + 1;
}

bool claimant_of(const char* text, Claimant* c) {
  const char* at = address_and_name(text, &c->address, &c->name);
  if (!at) return false;
  c->at = seconds_of(at);
  return c->at >= 0;
}

// "KIND:COUNT@FROM-TO" of --stalled-senders; false when it is not.
struct Stall {
  test::StalledSenderSetup::Kind kind;
  unsigned count;
  Span span;
  bool implement = false; // on the implement bus, messages of 65,535 bytes
};
bool stall_of(const char* text, Stall* out) {
  const char* colon = std::strchr(text, ':');
  const char* at = colon ? std::strchr(colon, '@') : nullptr;
  if (!colon || !at) return false;
  const std::string kind(text, colon);
  using Kind = test::StalledSenderSetup::Kind;
  if (kind == "tp")
    out->kind = Kind::Tp;
  else if (kind == "etp")
    out->kind = Kind::Etp;
  else if (kind == "bam")
    out->kind = Kind::Broadcast;
  else if (kind == "ietp")
    out->kind = Kind::Etp, out->implement = true;
  else
    return false;
  char* end = nullptr;
  errno = 0;
  out->count = unsigned(std::strtoul(colon + 1, &end, 10));
  if (errno != 0 || end != at || out->count < 1 || out->count > 16) return false;
  return span_of(at + 1, &out->span.from, &out->span.to);
}

// An option's text into *out.
std::function<bool(const char*)> text(std::string* out) {
  return [out](const char* v) {
    *out = v;
    return true;
  };
}

// --plant-scenario: the field read into *field (its path in *path).
std::function<bool(const char*)> field_of(std::string* path, tractor_field::Field* field) {
  return [path, field](const char* v) {
    std::string error;
    *path = v;
    if (tractor_field::read(v, field, &error)) return true;
    std::fprintf(stderr, "%s: --plant-scenario %s\n", kName, error.c_str());
    return false;
  };
}

// What stalled senders announce, for the log.
const char* what_of(const Stall& st) {
  static const char* const kKinds[] = {"TP requests to send (1785 bytes)", "extended TP requests to send (7000 bytes)",
                                       "broadcast announces (1785 bytes)"};
  return st.implement ? "extended TP requests to send (65535 bytes) on the implement bus" : kKinds[int(st.kind)];
}

// "ADDRESS:NAME@FROM-TO" of --claim-storm; false when it is not.
struct Storm {
  uint8_t address = 0;
  uint64_t name = 0;
  Span span{-1, -1};
};
bool storm_of(const char* text, Storm* out) {
  const char* at = address_and_name(text, &out->address, &out->name);
  return at && span_of(at, &out->span.from, &out->span.to);
}

// "COUNT@FROM-TO" of --claim-requests; false when it is not.
struct Requesters {
  unsigned count = 0;
  Span span{-1, -1};
};
bool requesters_of(const char* text, Requesters* out) {
  char* end = nullptr;
  errno = 0;
  out->count = unsigned(std::strtoul(text, &end, 10));
  if (errno != 0 || end == text || *end != '@' || out->count < 1 || out->count > 16) return false;
  return span_of(end + 1, &out->span.from, &out->span.to);
}

// The frames of a claim storm and of a claim requester (ISO 11783-5: Address
// Claimed, PGN 0xEE00 to all, priority 6; Request, PGN 0xEA00 to all, for it).
constexpr uint32_t kAddressClaimedToAll = 0x18EEFF00u, kRequestToAll = 0x18EAFF00u;
constexpr sim::Nanos kStormPeriod = 5 * sim::kMilli, kRequestPeriod = 100 * sim::kMilli;
constexpr uint8_t kFirstRequester = 0xD0;
// The largest message a stalled sender on the implement bus announces: the
// largest a file server's answer to a read carries, as the sprayer's
// transport manager takes its partners' files there.
constexpr uint32_t kLargestReception = 65535;

// An option's value read by `parse` into a new entry of `out`; false, with
// the hint, when it is not one.
template <class T>
std::function<bool(const char*)> taking(const char* option, bool (*parse)(const char*, T*), const char* hint,
                                        std::vector<T>* out) {
  return [option, parse, hint, out](const char* v) {
    T item;
    if (parse(v, &item)) {
      out->push_back(item);
      return true;
    }
    std::fprintf(stderr, "%s: --%s '%s': give %s\n", kName, option, v, hint);
    return false;
  };
}

// The tractor's claim in its log: its address and the speeds it sends
// (the field's, with its sensors' lies and faults, or a steady 9 km/h).
void log_claimed(const test::Tractor& tractor, const std::string& field_path, const tractor_field::Field& field) {
  if (field_path.empty()) {
    log_line("tractor ECU at address 0x%02X, 9 km/h forward", tractor.address());
    return;
  }
  log_line("tractor ECU at address 0x%02X, forward at the field's speeds (%s)", tractor.address(), field_path.c_str());
  std::istringstream each(tractor_field::sensor_lines(field));
  for (std::string line; std::getline(each, line);) log_line("its speed sensors: %s", line.c_str());
}

sim::Nanos at_seconds(double s) { return sim::Nanos(s * 1000.0) * sim::kMilli; }

// The cab's faulty claimants (--claim-storm) and claim requesters
// (--claim-requests), from their start to the end of the run.
class ClaimNodes {
public:
  ClaimNodes(const std::vector<Storm>& storms, const std::vector<Requesters>& requesters) {
    for (const Storm& st : storms) {
      test::ForgedSenderSetup setup;
      setup.forged = st.address;
      setup.period = kStormPeriod;
      std::vector<uint8_t> name(8);
      for (int i = 0; i < 8; ++i) name[size_t(i)] = uint8_t(st.name >> (8 * i));
      setup.frames = {{kAddressClaimedToAll, name}};
      storm_.push_back(std::make_unique<test::ForgedSender>(0, setup));
      storm_.back()->forge(at_seconds(st.span.from), at_seconds(st.span.to));
      sim::schedule_at(at_seconds(st.span.from), [st] {
        log_line("claim storm: NAME %016llX claims address 0x%02X every 5 ms to %.1f s",
                 static_cast<unsigned long long>(st.name), st.address, st.span.to);
      });
    }
    for (const Requesters& r : requesters) {
      for (unsigned i = 0; i < r.count; ++i) {
        test::ForgedSenderSetup setup;
        setup.forged = uint8_t(kFirstRequester + requesters_.size());
        setup.period = kRequestPeriod;
        setup.frames = {{kRequestToAll, {0x00, 0xEE, 0x00}}};
        requesters_.push_back(std::make_unique<test::ForgedSender>(0, setup));
        requesters_.back()->forge(at_seconds(r.span.from), at_seconds(r.span.to));
      }
      sim::schedule_at(at_seconds(r.span.from), [r] {
        log_line("claim requesters: %u nodes ask all for their claims ten times a second to %.1f s", r.count,
                 r.span.to);
      });
    }
  }
  // What they sent, in the log; the nodes leave the bus.
  void end() {
    for (const auto& n : storm_) log_line("claim storm: %u claims sent", n->frames_sent());
    uint32_t requests = 0;
    for (const auto& n : requesters_) requests += n->frames_sent();
    if (!requesters_.empty()) log_line("claim requesters: %u requests sent", requests);
    storm_.clear();
    requesters_.clear();
  }

private:
  std::vector<std::unique_ptr<test::ForgedSender>> storm_, requesters_;
};

// The cab's shortcut button: it joins the bus at the first stop with a stop
// as its first message, is pressed again at each later one and released at
// each release (one before it joins does nothing).
void schedule_shortcut_button(const std::vector<double>& stops, const std::vector<double>& releases,
                              std::unique_ptr<test::ShortcutButton>* button) {
  const auto at = [](double s) { return sim::Nanos(s * 1000.0) * sim::kMilli; };
  for (const double stop_at : stops)
    sim::schedule_at(at(stop_at), [button] {
      if (*button) {
        (*button)->press();
        log_line("shortcut button pressed: stop implement operations");
        return;
      }
      *button = std::make_unique<test::ShortcutButton>(0);
      (*button)->set_recording(false);
      (*button)->start(test::ShortcutButton::Stop);
      log_line("shortcut button at address 0x%02X: stop implement operations (its first message)",
               (*button)->address());
    });
  for (const double release_at : releases)
    sim::schedule_at(at(release_at), [button] {
      if (!*button) return;
      (*button)->release();
      log_line("shortcut button released: permit implement operations");
    });
}

// What the command line asks of the cab.
struct Options {
  std::vector<double> stops, releases;
  std::vector<Press> joystick_presses, box_changes, takes;
  std::vector<Span> floods;
  std::vector<Claimant> claimants;
  unsigned long forged_address = 0;
  Span forged_span{-1, -1};
  std::vector<Stall> stalls;
  std::vector<Storm> storms;
  std::vector<Requesters> requesters;
  unsigned long box_sections = 0;
  std::string tester_script, second_script, field_path;
  tractor_field::Field field;
};

// "VALUE@SECONDS" options (VALUE in [min, max]) into `out`.
std::function<bool(const char*)> press_at(const char* option, unsigned long min, unsigned long max,
                                          std::vector<Press>* out) {
  return [option, min, max, out](const char* v) {
    Press p;
    if (value_at(v, min, max, &p.value, &p.at)) {
      out->push_back(p);
      return true;
    }
    std::fprintf(stderr, "%s: --%s '%s': give VALUE@SECONDS (VALUE %lu..%lu)\n", kName, option, v, min, max);
    return false;
  };
}

// A repeatable time in seconds into `out`.
std::function<bool(const char*)> every(const char* option, std::vector<double>* out) {
  return [option, out](const char* v) {
    const double at = seconds_of(v);
    if (at < 0) {
      std::fprintf(stderr, "%s: --%s '%s': give a time in seconds\n", kName, option, v);
      return false;
    }
    out->push_back(at);
    return true;
  };
}

bool take_switch_box(Options* o, const char* v) {
  char* end = nullptr;
  o->box_sections = std::strtoul(v, &end, 10);
  if (end != v && *end == '\0' && o->box_sections >= 1 && o->box_sections <= 15) return true;
  std::fprintf(stderr, "%s: --switch-box '%s': give the box's sections, 1..15\n", kName, v);
  return false;
}

bool take_claimant(Options* o, const char* v) {
  Claimant c;
  if (claimant_of(v, &c)) {
    o->claimants.push_back(c);
    return true;
  }
  std::fprintf(stderr, "%s: --claimant '%s': give ADDRESS:NAME@SECONDS, NAME in hexadecimal\n", kName, v);
  return false;
}

bool take_forged_source(Options* o, const char* v) {
  const char* at = std::strchr(v, '@');
  char* end = nullptr;
  o->forged_address = std::strtoul(v, &end, 0);
  if (at && end == at && end != v && o->forged_address <= 253 &&
      span_of(at + 1, &o->forged_span.from, &o->forged_span.to))
    return true;
  std::fprintf(stderr, "%s: --forged-source '%s': give ADDRESS@FROM-TO, FROM before TO in seconds\n", kName, v);
  return false;
}

bool take_request_flood(Options* o, const char* v) {
  Span sp;
  if (span_of(v, &sp.from, &sp.to)) {
    o->floods.push_back(sp);
    return true;
  }
  std::fprintf(stderr, "%s: --request-flood '%s': give FROM-TO in seconds, FROM before TO\n", kName, v);
  return false;
}

// The tractor's own options: what each does with its value.
std::vector<peer_process::Option> options_of(Options* o) {
  return {
      {"shortcut-stop", true, every("shortcut-stop", &o->stops)},
      {"shortcut-release", true, every("shortcut-release", &o->releases)},
      {"joystick-press", true, press_at("joystick-press", 1, kLayoutButtons.size(), &o->joystick_presses)},
      {"switch-box", true, [o](const char* v) { return take_switch_box(o, v); }},
      {"box-sections", true, press_at("box-sections", 0, 0x7FFF, &o->box_changes)},
      {"take-address", true, press_at("take-address", 0, 253, &o->takes)},
      {"tester", true, text(&o->tester_script)},
      {"claimant", true, [o](const char* v) { return take_claimant(o, v); }},
      {"forged-source", true, [o](const char* v) { return take_forged_source(o, v); }},
      {"second-tester", true, text(&o->second_script)},
      {"plant-scenario", true, field_of(&o->field_path, &o->field)},
      {"request-flood", true, [o](const char* v) { return take_request_flood(o, v); }},
      {"stalled-senders", true,
       taking("stalled-senders", stall_of, "KIND:COUNT@FROM-TO (tp, etp, bam or ietp; 1..16 nodes)", &o->stalls)},
      {"claim-storm", true, taking("claim-storm", storm_of, "ADDRESS:NAME@FROM-TO, NAME in hexadecimal", &o->storms)},
      {"claim-requests", true, taking("claim-requests", requesters_of, "COUNT@FROM-TO (1..16 nodes)", &o->requesters)}};
}

// A tester's script and log: the steps read, the log opened.
struct TesterRun {
  std::vector<tester::Step> steps;
  FILE* log = nullptr;
  std::unique_ptr<tester::Tester> node;
};

// Reads a tester's script (`option` names it in the message); false after
// the message.
bool read_tester_script(const char* option, const std::string& script, TesterRun* run) {
  std::string error;
  if (script.empty() || tester::read_script(script, &run->steps, &error)) return true;
  std::fprintf(stderr, "%s: --%s %s\n", kName, option, error.c_str());
  return false;
}

// A tester on the cab's ISOBUS at `address`, playing its steps.
void start_tester(TesterRun* run, uint8_t address, const std::string& script, const std::string& dir) {
  if (!run->log) return;
  constexpr uint8_t kSprayer = 0x87;
  char at[8];
  std::snprintf(at, sizeof at, "0x%02X", address);
  tester::log_line(run->log, std::string("tester on bus 0 at ") + at + ", the computer at 0x87, script " + script +
                                 " (" + std::to_string(run->steps.size()) + " steps)");
  FILE* log = run->log;
  run->node = std::make_unique<tester::Tester>(0, address, kSprayer, std::move(run->steps), dir,
                                               [log](const std::string& line) { tester::log_line(log, line); });
  run->node->start();
}

// The tester's end: a script not played through told, its log closed.
void end_tester(TesterRun* run) {
  if (!run->node) return;
  if (!run->node->finished()) tester::log_line(run->log, "the run ended before the script");
  run->node.reset();
  std::fclose(run->log);
}

// A claimant of the cab on the bus, with the address its last line gave.
struct ClaimantNode {
  std::unique_ptr<test::IsobusPeer> peer;
  uint8_t shown = test::IsobusPeer::kNull;
};

// Every node of the run (the tractor and what its cab holds).
struct Cab {
  std::unique_ptr<test::Tractor> tractor;
  std::unique_ptr<test::ShortcutButton> button;
  std::unique_ptr<test::StackJoystick> joystick;
  std::unique_ptr<test::PTool> ptool;
  std::unique_ptr<test::SwitchBox> box;
  TesterRun service, second;
  std::vector<std::unique_ptr<test::StalledSender>> stalled;
  std::unique_ptr<test::RequestFlood> flood;
  std::unique_ptr<ClaimNodes> claim_nodes;
  std::unique_ptr<test::ForgedSender> forger;
  std::vector<ClaimantNode> claimants;
  std::vector<std::unique_ptr<test::IsobusPeer>> takers;
};

// The cab's stack joystick and the PTool with its layout, each press at its
// time.
void start_joystick(Cab* cab, const std::vector<Press>& presses) {
  if (presses.empty()) return;
  cab->joystick = std::make_unique<test::StackJoystick>(0);
  cab->joystick->set_recording(false);
  cab->joystick->start();
  test::PToolSetup setup;
  setup.layout = kLayout;
  setup.buttons = kLayoutButtons;
  cab->ptool = std::make_unique<test::PTool>(0, setup);
  cab->ptool->set_recording(false);
  cab->ptool->start();
  log_line("stack joystick at address 0xD1; PTool at 0x%02X with joystick layout %u", setup.address, kLayout);
  std::unique_ptr<test::StackJoystick>* joystick = &cab->joystick;
  for (const Press& p : presses) {
    const size_t b = p.value - 1;
    const uint8_t byte = uint8_t(1 + b / 4), button = uint8_t(b % 4);
    sim::schedule_at(at_seconds(p.at), [joystick, b, byte, button] {
      log_line("joystick button %zu pressed (%s)", b + 1, kButtonNames[b]);
      (*joystick)->press(byte, button);
      sim::schedule_in(200 * sim::kMilli, [joystick, byte, button] { (*joystick)->release(byte, button); });
    });
  }
}

// The cab's section switch box (basic), its switches changed at their times.
void start_box(Cab* cab, unsigned long sections, const std::vector<Press>& changes) {
  if (sections == 0) return;
  test::SwitchBoxSetup setup;
  setup.sections = uint8_t(sections);
  setup.extended = false;
  cab->box = std::make_unique<test::SwitchBox>(0, setup);
  cab->box->set_recording(false);
  cab->box->set_sections((1u << sections) - 1u);
  cab->box->start();
  std::unique_ptr<test::SwitchBox>* box = &cab->box;
  for (const Press& p : changes)
    sim::schedule_at(at_seconds(p.at), [box, p] {
      (*box)->set_sections(uint32_t(p.value));
      log_line("switch box: section switches 0x%04lX", p.value);
    });
}

// The cab's nodes that announce long messages and never send them.
void start_stalled(Cab* cab, const std::vector<Stall>& stalls) {
  for (const Stall& st : stalls) {
    for (unsigned i = 0; i < st.count; ++i) {
      test::StalledSenderSetup setup;
      setup.kind = st.kind;
      setup.address = uint8_t(0xC0 + cab->stalled.size());
      setup.identity = 0x1C0 + uint32_t(cab->stalled.size());
      if (st.implement) setup.size = kLargestReception;
      auto node = std::make_unique<test::StalledSender>(st.implement ? 1 : 0, setup);
      node->set_recording(false);
      node->start();
      node->stall(at_seconds(st.span.from), at_seconds(st.span.to));
      cab->stalled.push_back(std::move(node));
    }
    const Stall copy = st;
    sim::schedule_at(at_seconds(st.span.from), [copy] {
      log_line("stalled senders: %u nodes, %s once a second to %.1f s, never the data", copy.count, what_of(copy),
               copy.span.to);
    });
  }
}

// The cab's node that floods the sprayer with requests.
void start_flood(Cab* cab, const std::vector<Span>& floods) {
  if (floods.empty()) return;
  cab->flood = std::make_unique<test::RequestFlood>(0);
  cab->flood->set_recording(false);
  cab->flood->start();
  for (const Span& sp : floods) {
    cab->flood->flood(at_seconds(sp.from), at_seconds(sp.to));
    sim::schedule_at(at_seconds(sp.from), [sp] {
      log_line("request flood: software identification asked of 0x87 ten times a second to %.1f s", sp.to);
    });
  }
}

// The cab's node that forges another's source address.
void start_forger(Cab* cab, unsigned long forged_address, Span forged_span) {
  if (forged_span.from < 0) return;
  test::ForgedSenderSetup setup;
  setup.forged = uint8_t(forged_address);
  cab->forger = std::make_unique<test::ForgedSender>(0, setup);
  cab->forger->set_recording(false);
  cab->forger->forge(at_seconds(forged_span.from), at_seconds(forged_span.to));
  sim::schedule_at(at_seconds(forged_span.from), [forged_span, forged_address] {
    log_line("forged sender: frames from 0x%02lX to 0x%02lX every 200 ms to %.1f s", forged_address, forged_address,
             forged_span.to);
  });
}

// The cab's claimants, each joining at its time.
void schedule_claimants(Cab* cab, const std::vector<Claimant>& claimants) {
  std::vector<ClaimantNode>* nodes = &cab->claimants;
  nodes->reserve(claimants.size());
  for (const Claimant& c : claimants)
    sim::schedule_at(at_seconds(c.at), [nodes, c] {
      test::IsoName name;
      for (int i = 0; i < 8; ++i) name.bytes[i] = uint8_t(c.name >> (8 * i));
      nodes->push_back({std::make_unique<test::IsobusPeer>(0, name, c.address), c.address});
      test::IsobusPeer& p = *nodes->back().peer;
      p.set_recording(false);
      p.claim();
      log_line("claimant NAME %016llX claims address 0x%02X", static_cast<unsigned long long>(c.name), c.address);
    });
}

// Other implements' ECUs joining the implement bus, each claiming its address.
void schedule_takers(Cab* cab, const std::vector<Press>& takes) {
  std::vector<std::unique_ptr<test::IsobusPeer>>* takers = &cab->takers;
  for (size_t i = 0; i < takes.size(); ++i) {
    const Press p = takes[i];
    sim::schedule_at(at_seconds(p.at), [takers, p, i] {
      test::IsoName::Fields f;
      f.self_configurable = false; // wins against any self-configurable NAME
      f.industry_group = 2;
      f.function = 130;
      f.manufacturer = 0x0045;
      f.identity = uint32_t(1 + i);
      takers->push_back(std::make_unique<test::IsobusPeer>(1, test::IsoName::make(f), uint8_t(p.value)));
      takers->back()->set_recording(false);
      takers->back()->claim();
      log_line("implement bus: another implement's ECU claims address 0x%02lX", p.value);
    });
  }
}

// What the log tells every 100 ms of virtual time: the claims as they
// come, the claimants' moves, every ten seconds the distance.
class Watch {
public:
  Watch(Cab& cab, const Options& options) : cab_(cab), options_(options) {}
  void start() {
    sim::schedule_at(sim::now() + 100 * sim::kMilli, [this] { tick(); });
  }

private:
  void tick() {
    if (!claimed_ && cab_.tractor->claimed()) {
      claimed_ = true;
      log_claimed(*cab_.tractor, options_.field_path, options_.field);
    }
    if (cab_.box && !box_claimed_ && cab_.box->claimed()) {
      box_claimed_ = true;
      log_line("switch box at address 0x%02X: %lu sections (message type 0xFA), every switch on", cab_.box->address(),
               options_.box_sections);
    }
    if (cab_.ptool && cab_.ptool->layouts_sent() > 0 && layouts_ == 0)
      log_line("PTool: joystick layout %u sent to the sprayer at 0x%02X", kLayout, cab_.ptool->sprayer());
    if (cab_.ptool) layouts_ = cab_.ptool->layouts_sent();
    for (ClaimantNode& n : cab_.claimants) {
      const uint8_t a = n.peer->address();
      if (a == n.shown) continue;
      n.shown = a;
      if (a < test::IsobusPeer::kNull)
        log_line("claimant NAME %016llX moved to address 0x%02X",
                 static_cast<unsigned long long>(n.peer->name().value()), a);
      else
        log_line("claimant NAME %016llX cannot claim", static_cast<unsigned long long>(n.peer->name().value()));
    }
    if (claimed_ && sim::now() % (10000 * sim::kMilli) < 100 * sim::kMilli)
      log_line("%u speed messages sent, %u m travelled", cab_.tractor->speed_frames_sent(),
               cab_.tractor->distance_mm() / 1000u);
    sim::schedule_at(sim::now() + 100 * sim::kMilli, [this] { tick(); });
  }
  Cab& cab_;
  const Options& options_;
  bool claimed_ = false, box_claimed_ = false;
  uint32_t layouts_ = 0;
};

// The end of the run: what the cab's nodes got, in the log; every node
// leaves the bus.
void end_of_run(Cab* cab) {
  end_tester(&cab->service);
  end_tester(&cab->second);
  for (const auto& node : cab->stalled) {
    std::string aborts;
    for (const auto& [reason, n] : node->aborts_by_reason())
      aborts += " " + std::to_string(n) + " x reason " + std::to_string(reason);
    log_line("stalled sender 0x%02X: %u announcements, %u clear-to-sends, aborts:%s", node->address(),
             node->announcements(), node->clear_to_sends(), aborts.empty() ? " none" : aborts.c_str());
  }
  cab->stalled.clear();
  if (cab->flood)
    log_line("request flood: %u requests sent, %u sessions opened to it, %u aborts, %u busy answers, "
             "%u other acknowledgements",
             cab->flood->requests_sent(), cab->flood->sessions_opened(), cab->flood->aborts(),
             cab->flood->busy_answers(), cab->flood->other_acknowledgements());
  cab->flood.reset();
  for (const ClaimantNode& n : cab->claimants)
    log_line("claimant NAME %016llX at the end: address 0x%02X",
             static_cast<unsigned long long>(n.peer->name().value()), n.peer->address());
  cab->claimants.clear();
  if (cab->forger) log_line("forged sender: %u frames sent", cab->forger->frames_sent());
  cab->claim_nodes->end();
  cab->forger.reset();
  cab->takers.clear();
  cab->button.reset();
  cab->box.reset();
  cab->ptool.reset();
  cab->joystick.reset();
  cab->tractor.reset();
}

} // namespace

int main(int argc, char** argv) {
  Options o;
  peer_process::CommandLine cmd;
  if (const int rc = peer_process::parse(
          argc, argv, usage, options_of(&o), &cmd,
          [&] { return (o.releases.empty() || !o.stops.empty()) && (o.box_changes.empty() || o.box_sections > 0); });
      rc >= 0)
    return rc;
  Cab cab;
  if (!read_tester_script("tester", o.tester_script, &cab.service) ||
      !read_tester_script("second-tester", o.second_script, &cab.second))
    return 2;
  const std::string tester_dir = cmd.log_dir.empty() ? "." : cmd.log_dir;
  if (!o.tester_script.empty() && !(cab.service.log = tester::open_log(tester_dir))) return 2;
  if (!o.second_script.empty() && !(cab.second.log = tester::open_log(tester_dir, "second_tester.log"))) return 2;
  hub::Connection conn;
  if (const int rc = peer_process::join(kName, cmd, &conn); rc >= 0) return rc;
  cab.tractor = std::make_unique<test::Tractor>(0);
  cab.tractor->set_recording(false); // the program reads no history of frames or messages
  cab.tractor->set_speed(2500);      // 9 km/h
  if (!o.field_path.empty()) tractor_field::drive(*cab.tractor, &o.field);
  cab.tractor->start();
  schedule_shortcut_button(o.stops, o.releases, &cab.button);
  start_joystick(&cab, o.joystick_presses);
  start_box(&cab, o.box_sections, o.box_changes);
  start_tester(&cab.service, 0xF1, o.tester_script, tester_dir);
  start_tester(&cab.second, 0xF2, o.second_script, tester_dir);
  start_stalled(&cab, o.stalls);
  start_flood(&cab, o.floods);
  cab.claim_nodes = std::make_unique<ClaimNodes>(o.storms, o.requesters);
  start_forger(&cab, o.forged_address, o.forged_span);
  schedule_claimants(&cab, o.claimants);
  schedule_takers(&cab, o.takes);
  Watch watch(cab, o);
  watch.start();
  const sim::Stop s = hub::run_member(conn);
  end_of_run(&cab);
  return peer_process::finish(s);
}
