// The simulated task controller (peers/task_controller.h) as one
// process of the bus hub's run: it joins the hub like an image, claims its
// address on bus 0, sends its status every 2 s and serves the first client
// that speaks to it (version, labels, device description, activation, the
// task with its prescription, sections and measurement requests). Its log
// (task_controller.log) tells each step, stamped with virtual time. With
// --value DDI:VALUE@T it sends the client a value of its choice at T (to
// the first element that has the DDI settable: a setpoint of another kind
// than its prescription, or a faulty one), with --read DDI@T it asks the
// client for the value of DDI and logs the answer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "can_hub_host.h"
#include "command_line_host.h"
#include "peers/peer_process.h"
#include "peers/task_controller.h"
#include "sim.h"

namespace {

constexpr const char* kName = "task_controller";
using peer_process::log_line;

void usage(FILE* f) {
  std::fprintf(f,
               "usage: %s --hub SOCKET [--log-dir DIR] [--rates R,R,...] [--value DDI:VALUE@T]... [--read DDI@T]...\n"
               "Runs the simulated task controller on bus 0 of the bus hub's run, in virtual time.\n\n"
               "  --hub SOCKET   join the bus hub at SOCKET (started with can_hub)\n"
               "  --log-dir DIR  write the task controller's log to DIR/%s.log (default: standard output)\n"
               "  --rates R,...  the prescription's rates in l/ha, one a 50 m zone of the field, repeating\n"
               "                 (default 200,250,150; max: DDI 1's largest value, 0x7FFFFFFF)\n"
               "  --value DDI:VALUE@T  sends VALUE (as on the bus, signed 32 bits) for DDI at T seconds to\n"
               "                 the first element of the client that has it settable (repeatable)\n"
               "  --read DDI@T   asks the client for the value of DDI at T seconds (repeatable)\n",
               kName, kName);
}

// "200,400,150": whole l/ha from 1 to 10000 each, or max (a rate beyond
// DDI 1's range: the task controller sends its largest value); false
// (after a message) otherwise.
bool take_rates(const char* text, std::vector<uint32_t>* rates) {
  constexpr uint32_t kBeyondTheRange = 214749; // l/ha: more than 0x7FFFFFFF in 0.01 mm^3/m^2
  rates->clear();
  for (const char* p = text;;) {
    char* end = nullptr;
    long r = std::strtol(p, &end, 10);
    if (end == p && std::strncmp(p, "max", 3) == 0) {
      r = kBeyondTheRange;
      end = const_cast<char*>(p + 3);
    } else if (end == p || r < 1 || r > 10000) {
      end = nullptr;
    }
    if (!end || (*end != ',' && *end != '\0')) {
      std::fprintf(stderr, "%s: --rates '%s': give whole l/ha from 1 to 10000 or max, separated by commas\n", kName,
                   text);
      return false;
    }
    rates->push_back(uint32_t(r));
    if (*end == '\0') return true;
    p = end + 1;
  }
}

// "DDI:VALUE@T" (VALUE absent for --read: "DDI@T"); false when it is not.
struct Step {
  uint16_t ddi = 0;
  int32_t value = 0;
  double at = -1;
};
bool step_of(const char* text, bool with_value, Step* out) {
  char* end = nullptr;
  const unsigned long ddi = std::strtoul(text, &end, 0);
  if (end == text || ddi > 0xFFFF) return false;
  out->ddi = uint16_t(ddi);
  if (with_value) {
    if (*end != ':') return false;
    const char* v = end + 1;
    const long long value = std::strtoll(v, &end, 0);
    if (end == v || value < INT32_MIN || value > INT32_MAX) return false;
    out->value = int32_t(value);
  }
  if (*end != '@') return false;
  const char* t = end + 1;
  out->at = std::strtod(t, &end);
  return end != t && (*end == '\0' || std::strcmp(end, "s") == 0) && out->at >= 0;
}

} // namespace

int main(int argc, char** argv) {
  peer_process::CommandLine cmd;
  test::TaskControllerSetup setup;
  std::vector<Step> values, reads;
  const auto steps = [](const char* option, bool with_value, std::vector<Step>* out) {
    return [option, with_value, out](const char* v) {
      Step st;
      if (step_of(v, with_value, &st)) {
        out->push_back(st);
        return true;
      }
      std::fprintf(stderr, "%s: --%s '%s': give %s@SECONDS\n", kName, option, v, with_value ? "DDI:VALUE" : "DDI");
      return false;
    };
  };
  const std::vector<peer_process::Option> own = {
      {"rates", true, [&setup](const char* v) { return take_rates(v, &setup.rates); }},
      {"value", true, steps("value", true, &values)},
      {"read", true, steps("read", false, &reads)}};
  if (const int rc = peer_process::parse(argc, argv, usage, own, &cmd); rc >= 0) return rc;
  hub::Connection conn;
  if (const int rc = peer_process::join(kName, cmd, &conn); rc >= 0) return rc;
  auto tc = std::make_unique<test::TaskController>(0, setup);
  tc->set_recording(false); // the program reads no history of frames or messages
  tc->log = [](const std::string& line) { log_line("%s", line.c_str()); };
  tc->start();
  for (const Step& st : values) tc->send_value_at(sim::Nanos(st.at * 1e9), st.ddi, st.value);
  for (const Step& st : reads) tc->read_value_at(sim::Nanos(st.at * 1e9), st.ddi);
  bool claimed = false;
  std::function<void()> tick = [&] {
    if (!claimed && tc->claimed()) {
      claimed = true;
      log_line("task controller at address 0x%02X, version 4, status every 2 s", tc->address());
    }
    sim::schedule_at(sim::now() + 100 * sim::kMilli, tick);
  };
  sim::schedule_at(sim::now() + 100 * sim::kMilli, tick);
  const sim::Stop s = hub::run_member(conn);
  tc.reset();
  return peer_process::finish(s);
}
