// One of the sprayer's small bus partners (peers/switch_box.h,
// peers/serial_logger.h, peers/can_keypad.h) as one process of the bus
// hub's run: it joins the hub like an image on a board whose processor only
// sleeps and plays the partner its --kind names, logging what it sees with
// virtual time stamps (partner_<kind>.log in the log folder):
//  - switch-box: the maker's section switch box on bus 0, selecting the
//    sections with every switch on; its main switch goes on at --main-on T
//    and off at --main-off T (seconds) when given, its section switches
//    take MASK at --sections MASK@T (bit 0 = section 1; repeatable); its
//    rate keys are pressed for 200 ms at --plus T and --minus T (repeatable);
//  - serial-logger: the serial data logger on bus 0; it logs the format
//    file it receives and every line it prints on its serial line;
//  - keypad: CAN keypad 1 (address 0x21) on bus 1; it logs the heartbeat
//    requests and every lamp change; --press KEY@T presses key KEY (1..12)
//    at T seconds for 200 ms (repeatable);
//  - joystick: the stack joystick (address 0xD1) on bus 0, at rest.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "can_hub_host.h"
#include "command_line_host.h"
#include "peers/can_keypad.h"
#include "peers/peer_process.h"
#include "peers/serial_logger.h"
#include "peers/switch_box.h"
#include "sim.h"
#include "sim/clock.h"

namespace {

using peer_process::log_line;

void usage(FILE* f) {
  std::fprintf(f, "usage: partner --hub SOCKET --kind switch-box|serial-logger|keypad|joystick [--log-dir DIR]\n"
                  "               [--main-on SECONDS] [--main-off SECONDS] [--sections MASK@SECONDS]...\n"
                  "               [--plus SECONDS]... [--minus SECONDS]... [--press KEY@SECONDS]...\n"
                  "Runs one of the sprayer's small bus partners as a process of the bus hub's run, in virtual\n"
                  "time; its log is DIR/partner_KIND.log (default: standard output). The switch box's main\n"
                  "switch goes on and off and its section switches take MASK (bit 0 = section 1) at the times\n"
                  "given, and its rate keys are pressed for 200 ms at the --plus and --minus times; the\n"
                  "keypad's key KEY (1..12) is pressed for 200 ms at each time given.\n");
}

// One action of the operator at a partner: a value at a virtual time.
struct Action {
  sim::Nanos at;
  uint32_t value;
};

// "VALUE@SECONDS" with VALUE in [0, max].
bool parse_action(const char* text, uint32_t max, Action* out) {
  const std::string s = text;
  const size_t at = s.find('@');
  if (at == std::string::npos) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.substr(0, at).c_str(), &end, 0);
  if (at == 0 || *end != '\0' || v > max) return false;
  const std::string t = s.substr(at + 1);
  const double seconds = std::strtod(t.c_str(), &end);
  if (t.empty() || *end != '\0' || !(seconds >= 0)) return false;
  *out = {sim::Nanos(seconds * 1e9), uint32_t(v)};
  return true;
}

bool parse_seconds(const char* option, const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  if (end != text && *end == '\0' && *out >= 0) return true;
  std::fprintf(stderr, "partner: --%s '%s': give seconds\n", option, text);
  return false;
}

// What a kind does every 100 ms of virtual time after its start.
using Tick = std::function<void()>;

// What the command line asks of the partner.
struct Options {
  std::string kind;
  double main_on_s = -1.0, main_off_s = -1.0;
  std::vector<Action> sections, presses, rate_keys; // rate keys: value 1 plus, 2 minus
};

bool take_rate_key(Options* o, const char* option, const char* v, uint32_t key) {
  double t;
  if (!parse_seconds(option, v, &t)) return false;
  o->rate_keys.push_back({sim::Nanos(t * 1e9), key});
  return true;
}

bool take_sections(Options* o, const char* v) {
  Action a;
  if (parse_action(v, 0x3FFFFu, &a)) {
    o->sections.push_back(a);
    return true;
  }
  std::fprintf(stderr, "partner: --sections '%s': give MASK@SECONDS, e.g. 0x3FFFB@70\n", v);
  return false;
}

bool take_press(Options* o, const char* v) {
  Action a;
  if (parse_action(v, 12u, &a) && a.value >= 1) {
    o->presses.push_back(a);
    return true;
  }
  std::fprintf(stderr, "partner: --press '%s': give KEY@SECONDS, KEY 1..12\n", v);
  return false;
}

// The partner's own options: what each does with its value.
std::vector<peer_process::Option> options_of(Options* o) {
  return {{"kind", true,
           [o](const char* v) {
             o->kind = v;
             return true;
           }},
          {"main-on", true, [o](const char* v) { return parse_seconds("main-on", v, &o->main_on_s); }},
          {"main-off", true, [o](const char* v) { return parse_seconds("main-off", v, &o->main_off_s); }},
          {"plus", true, [o](const char* v) { return take_rate_key(o, "plus", v, 1); }},
          {"minus", true, [o](const char* v) { return take_rate_key(o, "minus", v, 2); }},
          {"sections", true, [o](const char* v) { return take_sections(o, v); }},
          {"press", true, [o](const char* v) { return take_press(o, v); }}};
}

// The partner the run plays (one of them).
struct Partner {
  std::unique_ptr<test::SwitchBox> box;
  std::unique_ptr<test::SerialLogger> logger;
  std::unique_ptr<test::CanKeypad> keypad;
  std::unique_ptr<test::StackJoystick> joystick;
};

// The section switch box: every switch on, the rate keys pressed and the
// main and section switches set at their times.
Tick start_switch_box(Partner* partner, const Options& o) {
  std::unique_ptr<test::SwitchBox>& box = partner->box;
  box = std::make_unique<test::SwitchBox>(0);
  box->set_recording(false);
  box->set_sections(0x3FFFFu);
  box->start();
  for (const Action& a : o.rate_keys) {
    const bool plus = a.value == 1;
    sim::schedule_at(a.at, [&box, plus] {
      log_line("%s key pressed", plus ? "plus" : "minus");
      plus ? box->set_plus(true) : box->set_minus(true);
      sim::schedule_in(200 * sim::kMilli, [&box, plus] { plus ? box->set_plus(false) : box->set_minus(false); });
    });
  }
  bool claimed = false, main_on = false, main_off = false;
  size_t next = 0;
  const std::vector<Action>& sections = o.sections;
  return [&box, &sections, claimed, main_on, main_off, next, main_on_s = o.main_on_s,
          main_off_s = o.main_off_s]() mutable {
    if (!claimed && box->claimed()) {
      claimed = true;
      log_line("switch box at address 0x%02X: 18 sections, every switch on, main switch off", box->address());
    }
    if (!claimed) return;
    if (!main_on && main_on_s >= 0 && sim::now() >= sim::Nanos(main_on_s * 1e9)) {
      main_on = true;
      box->set_main(true);
      log_line("main switch on");
    }
    if (!main_off && main_off_s >= 0 && sim::now() >= sim::Nanos(main_off_s * 1e9)) {
      main_off = true;
      box->set_main(false);
      log_line("main switch off");
    }
    for (; next < sections.size() && sim::now() >= sections[next].at; ++next) {
      box->set_sections(sections[next].value);
      log_line("section switches 0x%05X", sections[next].value);
    }
  };
}

// The serial logger: the format files it gets and the lines it prints.
Tick start_serial_logger(Partner* partner) {
  std::unique_ptr<test::SerialLogger>& logger = partner->logger;
  logger = std::make_unique<test::SerialLogger>(0);
  logger->start();
  bool claimed = false;
  size_t files = 0, lines = 0;
  return [&logger, claimed, files, lines]() mutable {
    if (!claimed && logger->claimed()) {
      claimed = true;
      log_line("serial logger at address 0x%02X", logger->address());
    }
    for (; files < logger->files().size(); ++files) {
      test::SerialLogger::Format f;
      std::string error;
      if (test::SerialLogger::parse_format(logger->files()[files], &f, &error))
        log_line("format file of %zu bytes: %zu frames, identifier 0x%08X", logger->files()[files].size(),
                 f.frames.size(), logger->config_id());
      else
        log_line("format file of %zu bytes refused: %s", logger->files()[files].size(), error.c_str());
    }
    for (; lines < logger->lines().size(); ++lines) log_line("serial: %s", logger->lines()[lines].c_str());
    logger->messages.clear(); // what it keeps of the bus: nothing but its own records
    logger->received.clear();
  };
}

// CAN keypad 1: its keys pressed at their times, its lamps as they change.
Tick start_keypad(Partner* partner, const Options& o) {
  std::unique_ptr<test::CanKeypad>& keypad = partner->keypad;
  keypad = std::make_unique<test::CanKeypad>(1, 0x21);
  keypad->set_recording(false);
  log_line("CAN keypad 1 at address 0x21 on bus 1");
  uint32_t requests = 0;
  std::map<uint8_t, uint8_t> lamps;
  for (const Action& a : o.presses) {
    const uint8_t key = uint8_t(a.value);
    sim::schedule_at(a.at, [&keypad, key] {
      log_line("key %u pressed", key);
      keypad->press(key);
      sim::schedule_in(200 * sim::kMilli, [&keypad, key] { keypad->release(key); });
    });
  }
  return [&keypad, requests, lamps]() mutable {
    if (keypad->heartbeat_requests() != requests) {
      if (requests == 0) log_line("heartbeat asked for");
      requests = keypad->heartbeat_requests();
    }
    for (uint8_t k = 1; k <= 12; ++k) {
      const uint8_t l = keypad->lamp(k);
      auto it = lamps.find(k);
      if (l != 0xFF && (it == lamps.end() || it->second != l)) {
        lamps[k] = l;
        log_line("lamp of key %u: %s", k,
                 l == 1   ? "on"
                 : l == 4 ? "off"
                 : l == 7 ? "keypad not active"
                          : "no function");
      }
    }
  };
}

// The stack joystick at rest.
Tick start_joystick(Partner* partner) {
  partner->joystick = std::make_unique<test::StackJoystick>(0);
  partner->joystick->set_recording(false);
  partner->joystick->start();
  log_line("stack joystick at address 0xD1 on bus 0, at rest");
  return [] {};
}

} // namespace

int main(int argc, char** argv) {
  Options o;
  peer_process::CommandLine cmd;
  if (const int rc = peer_process::parse(argc, argv, usage, options_of(&o), &cmd,
                                         [&] {
                                           return o.kind == "switch-box" || o.kind == "serial-logger" ||
                                                  o.kind == "keypad" || o.kind == "joystick";
                                         });
      rc >= 0)
    return rc;
  std::stable_sort(o.sections.begin(), o.sections.end(), [](const Action& a, const Action& b) { return a.at < b.at; });
  std::string name = "partner_" + o.kind;
  for (char& ch : name)
    if (ch == '-') ch = '_';
  hub::Connection conn;
  if (const int rc = peer_process::join(name.c_str(), cmd, &conn); rc >= 0) return rc;

  Partner partner;
  const Tick tick = o.kind == "switch-box"      ? start_switch_box(&partner, o)
                    : o.kind == "serial-logger" ? start_serial_logger(&partner)
                    : o.kind == "keypad"        ? start_keypad(&partner, o)
                                                : start_joystick(&partner);
  std::function<void()> step = [&] {
    tick();
    sim::schedule_at(sim::now() + 100 * sim::kMilli, step);
  };
  sim::schedule_at(sim::now() + 100 * sim::kMilli, step);
  const sim::Stop s = hub::run_member(conn);
  partner.box.reset();
  partner.logger.reset();
  partner.keypad.reset();
  partner.joystick.reset();
  return peer_process::finish(s);
}
