// Host entry of an image executable (sprayer_app, io_module_app_1,
// io_module_app_3): runs the image in the simulator for a virtual duration.
//
// A supervisor process never runs firmware itself: it starts every boot of
// the image in a fresh child process, so that a reset loses RAM as on the
// board while the non-volatile files and the backup domain stay. After a
// reset it starts the next boot at the virtual time the last one reached,
// with the reset flags that reset left in RCC_CSR (its cause among them).
// A boot dies with its supervisor. With --hub the image is one of the run
// of the bus hub, which sets the run's duration.
#include <getopt.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "board/can_log_host.h"
#include "can_hub_host.h"
#include "can_hub_shm_host.h"
#include "command_line_host.h"
#include "CL_Hard.h"
#include "machine_description.h"
#include "mcu/rcc_model.h"
#include "mcu/bus.h"
#include "mcu/gpio_model.h"
#include "plant/plant_host.h"
#include "plant/plant_lent_inputs.h"
#include "sim.h"
#include "stm32f4/system.h"
#include "plant_view.h"

extern const uint8_t ECU_Instance; // the image's working-set location (0: the master)

#ifndef IMAGE_NAME
#define IMAGE_NAME "image"
#endif

namespace {

struct Options {
  sim::Nanos duration = 10 * sim::kSecond;
  std::string nv_dir;
  std::string log_dir;
  bool realtime = false;
  bool debugger = false;
  std::string can_log;         // base name of the bus logs
  std::string hub;             // socket of the bus hub
  bool unacknowledged = false; // alone: the bus's log node does not acknowledge
  bool can_log_given = false, log_dir_given = false, hub_given = false;
  sim::Nanos reset_at = 0; // 0: no reset from the reset pin
  hub::Connection hub_conn;
  // The simulated sprayer (--plant): the machine it is wired by, its block,
  // its scenario and its log.
  std::string plant_file, plant_scenario_file, plant_log;
  std::shared_ptr<_diag> plant_machine;
  machine::PlantBlock plant_block;
  plant::Scenario plant_scenario;
  // A member's outputs lent to the plant of the hub's run (--plant-outputs).
  std::string outputs_file;
  std::shared_ptr<_diag> outputs_machine;
};

// --plant-outputs: the pins of this member's outputs the plant is wired to.
std::vector<plant::Pin> g_offered;

void offered_pin_changed(unsigned port, unsigned pin, int level) {
  for (const plant::Pin& p : g_offered)
    if (p.port == port && p.pin == pin) hub::output_changed(ECU_Instance, p.channel, level);
}

// --plant with --hub: a sensor of the plant on a member's input goes to
// that member's image through the hub.
void send_member_input(uint8_t location, uint8_t channel, plant::Signal signal, double value) {
  const uint8_t kind = signal == plant::Signal::Frequency  ? hub::kPinFrequency
                       : signal == plant::Signal::Current  ? hub::kPinCurrent
                       : signal == plant::Signal::Distance ? hub::kPinDistance
                                                           : hub::kPinMillivolts;
  hub::input_changed(location, channel, kind, float(value));
}

// A member's input levels from the plant of the run (--plant-outputs).
void take_member_input(uint8_t location, uint8_t channel, uint8_t, float value) {
  if (location == ECU_Instance) plant::lent_input_level(channel, value);
}

// The plant of `machine` drives a sensor on a working-set member.
bool drives_member_inputs(const _diag& machine) {
  const plant::Machine m = machine::plant_view(machine);
  for (uint8_t location = 1; location < ECU_LOCATION_EXTERNAL; ++location)
    if (!plant::member_inputs(m, location).empty()) return true;
  return false;
}

// Reads the plant's machine description and scenario; false after a message.
bool load_plant(Options& o) {
  std::string text, err;
  if (!cli::read_text_file(o.plant_file, &text, &err)) {
    std::fprintf(stderr, "%s: --plant: %s\n", IMAGE_NAME, err.c_str());
    return false;
  }
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    std::fprintf(stderr, "%s: --plant %s: the file is empty: give a machine description\n", IMAGE_NAME,
                 o.plant_file.c_str());
    return false;
  }
  o.plant_machine = std::make_shared<_diag>();
  if (!machine::parse(text, *o.plant_machine, &err) || !machine::parse_plant_block(text, o.plant_block, &err)) {
    std::fprintf(stderr, "%s: --plant %s: %s\n", IMAGE_NAME, o.plant_file.c_str(), err.c_str());
    return false;
  }
  if (!o.plant_scenario_file.empty()) {
    if (!cli::read_text_file(o.plant_scenario_file, &text, &err)) {
      std::fprintf(stderr, "%s: --plant-scenario: %s\n", IMAGE_NAME, err.c_str());
      return false;
    }
    if (!plant::parse_scenario(text, &o.plant_scenario, &err)) {
      std::fprintf(stderr, "%s: --plant-scenario %s: %s\n", IMAGE_NAME, o.plant_scenario_file.c_str(), err.c_str());
      return false;
    }
  }
  return true;
}

void usage(FILE* f) {
  std::fprintf(f,
               "usage: %s [options]\n"
               "Runs the %s firmware image on the host platform in virtual time.\n\n"
               "  --duration T   virtual time to run, e.g. 500ms, 60s, 5min, 1h (default 10s;\n"
               "                 with --hub the hub's)\n"
               "  --nv-dir DIR   folder of the non-volatile memories (internal flash, backup\n"
               "                 domain, FRAM, serial flash); kept between runs\n"
               "                 (default nv/%s)\n"
               "  --log-dir DIR  write the image's debug output to DIR/%s.debug.log\n"
               "                 (default: standard output)\n"
               "  --can-log BASE log the CAN buses to BASE-can<N>.pcap and BASE.candump.log\n"
               "  --hub SOCKET   join the bus hub at SOCKET (started with can_hub): the\n"
               "                 image's CAN buses join those of the other images\n"
               "  --wiring LIST  with --hub: the hub's bus of each CAN channel in channel\n"
               "                 order, '-' for a channel left unconnected (default 0,1,2:\n"
               "                 each channel on the bus of its number), e.g. 1 puts\n"
               "                 channel 0 on the hub's bus 1 and leaves 1 and 2 alone\n"
               "  --unacknowledged  alone (without --hub): the log node of each bus stays\n"
               "                 silent, so a frame no other node takes is repeated for\n"
               "                 ever as on an empty bus (by default it acknowledges, as\n"
               "                 a bench adapter does)\n"
               "  --hub-timeout T  with --hub: give the run up when the hub answers nothing\n"
               "                 within T of wall-clock time (default 60s)\n"
               "  --reset-at T   pull the reset pin once, at virtual time T\n"
               "  --plant FILE   attach the simulated sprayer, wired to the pins by the\n"
               "                 function table of the machine description FILE and\n"
               "                 built from its plant block (docs/plant.md)\n"
               "  --plant-scenario FILE\n"
               "                 with --plant: the tractor's speed and PTO, and faults, over\n"
               "                 time (default: standing still, PTO at full speed)\n"
               "  --plant-log FILE\n"
               "                 with --plant: the plant's log (CSV; default DIR/plant.log\n"
               "                 with --log-dir, else plant.log)\n"
               "  --plant-outputs FILE\n"
               "                 with --hub, on a working-set member: lend the outputs the\n"
               "                 machine description FILE places on this member to the\n"
               "                 plant of the run (attached to the master with --plant),\n"
               "                 and take the levels of its sensors there\n"
               "  --realtime     pace virtual time to the wall clock\n"
               "  --debugger     run as with a debugger attached (breakpoints halt)\n"
               "  --help         this text\n\n"
               "Exit status: 0 when the duration was reached, 1 when the image process or\n"
               "the bus hub failed, 2 for bad options, 3 when the image halted at a breakpoint,\n"
               "4 when the debug output or a bus log could not be written.\n",
               IMAGE_NAME, IMAGE_NAME, IMAGE_NAME, IMAGE_NAME);
}

// What a reset hands from one boot to the next.
struct ResetHandover {
  sim::Nanos time = 0;                      // virtual time reached
  uint32_t flags = sim::kPowerOnResetFlags; // RCC_CSR reset flags of the next boot
};

constexpr int kBootReset = 10;
constexpr int kBootLoader = 11;

// A reset while the boot request (bit 0 of backup register 1) is set starts
// the boot loader, which is not part of this system: it takes the request
// (clears the bit) and the image's run ends there.
bool boot_loader_takes_over() {
  const uint32_t reg = RTC_BASE + offsetof(RTC_TypeDef, BKPR) + 4u;
  const uint32_t flags = mcu::raw32(reg);
  if (!(flags & 1u)) return false;
  mcu::set_raw32(reg, flags & ~1u);
  return true;
}

// One boot: 0 time reached, kBootReset reset (the time, the reset flags
// and the reason in *next and *reason), 3 halted, 4 output lost. In a
// child process of its own; with the hub in this process, in place (the
// board powered off again at the end).
int run_boot(const Options& o, const ResetHandover& from, sim::Nanos end, FILE* debug, ResetHandover* next,
             std::string* reason) {
  sim::BoardConfig cfg;
  cfg.nv_dir = o.nv_dir;
  cfg.start_time = from.time;
  cfg.reset_flags = from.flags;
  cfg.debug_out = debug;
  cfg.realtime = o.realtime;
  cfg.core.debugger_attached = o.debugger;
  sim::power_on(cfg);
  sim::start();
  if (o.reset_at > from.time) // the pin sets only the pin-reset flag
    sim::schedule_at(o.reset_at, [] { sim::request_reset("reset pin", mcu::rcc_system_reset(0)); });
  if (o.plant_machine) {
    plant::Options po;
    po.log_path = o.plant_log;
    po.append_log = from.time > 0; // a later boot of the run goes on with the log
    if (!o.hub.empty()) po.member_input = send_member_input;
    std::string err;
    std::vector<std::string> notes;
    if (!plant::attach(machine::plant_view(*o.plant_machine), o.plant_block, o.plant_scenario, po, &err, &notes)) {
      std::fprintf(stderr, "%s: --plant: %s\n", IMAGE_NAME, err.c_str());
      _exit(1);
    }
    if (from.time == 0)
      for (const std::string& n : notes) std::fprintf(stderr, "%s: plant: %s\n", IMAGE_NAME, n.c_str());
  }
  if (o.outputs_machine) { // the levels at the boot's start, then every change
    g_offered = plant::member_outputs(machine::plant_view(*o.outputs_machine), ECU_Instance);
    for (const plant::Pin& p : g_offered)
      hub::output_changed(ECU_Instance, p.channel, mcu::gpio_pin_level(p.port, p.pin));
    mcu::gpio_add_listener(offered_pin_changed);
    plant::lend_inputs(
        plant::member_inputs(machine::plant_view(*o.outputs_machine), ECU_Instance)); // their levels come from the hub
    std::vector<std::string> notes;
    plant::lend_distance_sensors(plant::distance_sensors(machine::plant_view(*o.outputs_machine), ECU_Instance, notes));
  }
  canlog::Writer* log = o.can_log.empty() ? nullptr : new canlog::Writer(o.can_log);
  if (log) canlog::attach_buses(log);
  if (o.unacknowledged)
    for (int b = 0; b < canbus::kBusCount; ++b) canbus::bus(b).set_capture_ack(false);
  sim::Stop s = o.hub.empty() ? sim::run_until(end) : hub::run_member(o.hub_conn);
  // Output that could not be written fails the run, whatever the image did.
  bool lost = false;
  if (log) {
    log->flush();
    if (log->failed()) {
      std::fprintf(stderr, "%s: --can-log %s: %s\n", IMAGE_NAME, o.can_log.c_str(), log->error().c_str());
      lost = true;
    }
  }
  if (std::fflush(debug) != 0 || std::ferror(debug)) {
    std::fprintf(stderr, "%s: the debug output could not be written: %s\n", IMAGE_NAME, std::strerror(errno));
    lost = true;
  }
  plant::flush_log();
  bool boot_loader = false;
  if (s == sim::Stop::Reset) {
    next->time = sim::now();
    next->flags = sim::next_boot_reset_flags();
    *reason = sim::reset_reason();
    boot_loader = boot_loader_takes_over();
  }
  if (hub::in_process()) {
    sim::power_off(); // the log's observers go with it
    delete log;
  }
  if (lost) return 4;
  if (boot_loader) return kBootLoader;
  if (s == sim::Stop::Reset) return kBootReset;
  return s == sim::Stop::Halted ? 3 : 0;
}

void note_reset(FILE* debug, const ResetHandover& boot, const std::string& reason) {
  std::fprintf(debug, "\n[sim] %s reset at %" PRIu64 " ms: %s\n", IMAGE_NAME, boot.time / sim::kMilli, reason.c_str());
  std::fflush(debug);
}

// The boot request ended the run: the boot loader is outside the system.
int note_boot_loader(FILE* debug, const ResetHandover& boot, const std::string& reason) {
  std::fprintf(debug,
               "\n[sim] %s reset at %" PRIu64 " ms: %s; boot request: the boot loader takes over, the run ends\n",
               IMAGE_NAME, boot.time / sim::kMilli, reason.c_str());
  std::fflush(debug);
  std::fprintf(stderr, "%s: boot request at %" PRIu64 " ms (%s): the boot loader takes over, the run ends\n",
               IMAGE_NAME, boot.time / sim::kMilli, reason.c_str());
  return 0;
}

// With the hub in this process every boot runs in place: sim::power_on
// gives the firmware fresh RAM as a new process would.
int run_boots_in_place(const Options& o, FILE* debug) {
  ResetHandover boot;
  for (;;) {
    ResetHandover next;
    std::string reason;
    const int code = run_boot(o, boot, o.duration, debug, &next, &reason);
    if (code == kBootLoader) return note_boot_loader(debug, next, reason);
    if (code != kBootReset) return code;
    boot = next;
    note_reset(debug, boot, reason);
  }
}

} // namespace

int main(int argc, char** argv) {
  sim::fixed_address_layout(argv);
  Options o;
  o.nv_dir = std::string("nv/") + IMAGE_NAME;
  static const option longopts[] = {{"duration", required_argument, nullptr, 'd'},
                                    {"nv-dir", required_argument, nullptr, 'n'},
                                    {"log-dir", required_argument, nullptr, 'l'},
                                    {"realtime", no_argument, nullptr, 'r'},
                                    {"can-log", required_argument, nullptr, 'c'},
                                    {"hub", required_argument, nullptr, 'u'},
                                    {"wiring", required_argument, nullptr, 'w'},
                                    {"hub-timeout", required_argument, nullptr, 't'},
                                    {"debugger", no_argument, nullptr, 'g'},
                                    {"reset-at", required_argument, nullptr, 'x'},
                                    {"plant", required_argument, nullptr, 'p'},
                                    {"plant-scenario", required_argument, nullptr, 's'},
                                    {"plant-log", required_argument, nullptr, 'L'},
                                    {"plant-outputs", required_argument, nullptr, 'O'},
                                    {"unacknowledged", no_argument, nullptr, 'k'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  int c;
  std::string err;
  bool wired = false;
  while ((c = getopt_long(argc, argv, "", longopts, nullptr)) != -1) {
    switch (c) {
    case 'd':
      if (!cli::parse_duration(optarg, 1, cli::kMaxDuration, &o.duration, &err)) {
        std::fprintf(stderr, "%s: --duration: %s\n", IMAGE_NAME, err.c_str());
        return 2;
      }
      break;
    case 'x':
      if (!cli::parse_duration(optarg, 1, cli::kMaxDuration, &o.reset_at, &err)) {
        std::fprintf(stderr, "%s: --reset-at: %s\n", IMAGE_NAME, err.c_str());
        return 2;
      }
      break;
    case 'n':
      o.nv_dir = optarg;
      break;
    case 'l':
      o.log_dir = optarg;
      o.log_dir_given = true;
      break;
    case 'r':
      o.realtime = true;
      break;
    case 'c':
      o.can_log = optarg;
      o.can_log_given = true;
      break;
    case 'u':
      o.hub = optarg;
      o.hub_given = true;
      break;
    case 't': {
      sim::Nanos t = 0;
      if (!cli::parse_duration(optarg, sim::kMilli, 3600 * sim::kSecond, &t, &err)) {
        std::fprintf(stderr, "%s: --hub-timeout: %s\n", IMAGE_NAME, err.c_str());
        return 2;
      }
      o.hub_conn.answer_timeout_ms = int(t / sim::kMilli);
      break;
    }
    case 'w':
      if (!cli::parse_wiring(optarg, canbus::kBusCount, o.hub_conn.wiring, &err)) {
        std::fprintf(stderr, "%s: --wiring: %s\n", IMAGE_NAME, err.c_str());
        return 2;
      }
      wired = true;
      break;
    case 'g':
      o.debugger = true;
      break;
    case 'p':
      o.plant_file = optarg;
      break;
    case 's':
      o.plant_scenario_file = optarg;
      break;
    case 'L':
      o.plant_log = optarg;
      break;
    case 'O':
      o.outputs_file = optarg;
      break;
    case 'k':
      o.unacknowledged = true;
      break;
    case 'h':
      usage(stdout);
      return 0;
    default:
      usage(stderr);
      return 2;
    }
  }
  if (optind < argc) {
    usage(stderr);
    return 2;
  }
  if (o.unacknowledged && !o.hub.empty()) {
    std::fprintf(stderr, "%s: --unacknowledged is for an image alone (the hub decides acknowledgement)\n", IMAGE_NAME);
    return 2;
  }
  // An option given with nothing to name is an error, not an option left out.
  if (o.can_log_given && !cli::check_log_base(o.can_log, &err)) {
    std::fprintf(stderr, "%s: --can-log '%s': %s\n", IMAGE_NAME, o.can_log.c_str(), err.c_str());
    return 2;
  }
  if (o.log_dir_given && o.log_dir.empty()) {
    std::fprintf(stderr, "%s: --log-dir '': give a folder\n", IMAGE_NAME);
    return 2;
  }
  if (o.hub_given && o.hub.empty()) {
    std::fprintf(stderr, "%s: --hub '': give the hub's socket\n", IMAGE_NAME);
    return 2;
  }
  if (wired && o.hub.empty()) {
    std::fprintf(stderr, "%s: --wiring needs --hub\n", IMAGE_NAME);
    return 2;
  }
  if (o.plant_file.empty() && (!o.plant_scenario_file.empty() || !o.plant_log.empty())) {
    std::fprintf(stderr, "%s: --plant-scenario and --plant-log need --plant\n", IMAGE_NAME);
    return 2;
  }
  if (!o.plant_file.empty() && !load_plant(o)) return 2;
  if (!o.outputs_file.empty()) {
    std::string text, err;
    if (o.hub.empty() || ECU_Instance == 0) {
      std::fprintf(stderr, "%s: --plant-outputs is for a working-set member's image with --hub\n", IMAGE_NAME);
      return 2;
    }
    o.outputs_machine = std::make_shared<_diag>();
    if (!cli::read_text_file(o.outputs_file, &text, &err)) {
      std::fprintf(stderr, "%s: --plant-outputs: %s\n", IMAGE_NAME, err.c_str());
      return 2;
    }
    if (!machine::parse(text, *o.outputs_machine, &err)) {
      std::fprintf(stderr, "%s: --plant-outputs %s: %s\n", IMAGE_NAME, o.outputs_file.c_str(), err.c_str());
      return 2;
    }
    // Offered only when the table places an output here (an offer binds the
    // plant's image to this one's pace).
    for (const FunctionConfig& r : o.outputs_machine->FctTable)
      if (r.FctId != 0 && (r.PortDef1 & PORT_LOCATION) >> PORT_LOCATION_SHIFT == ECU_Instance)
        o.hub_conn.offers_outputs = true;
    // Taken only when the plant drives a sensor here (taking binds this
    // image to the plant's pace).
    std::vector<std::string> notes;
    if (!plant::member_inputs(machine::plant_view(*o.outputs_machine), ECU_Instance).empty() ||
        !plant::distance_sensors(machine::plant_view(*o.outputs_machine), ECU_Instance, notes).empty())
      o.hub_conn.input_sink = take_member_input;
  }
  // The plant takes the members' outputs it is wired to from the hub, and
  // offers the levels of its sensors on members.
  if (o.plant_machine && !o.hub.empty()) {
    o.hub_conn.pin_sink = plant::member_output;
    o.hub_conn.offers_outputs = drives_member_inputs(*o.plant_machine);
  }
  // Every output place is checked before anything runs.
  if (!cli::prepare_dir(o.nv_dir, &err)) {
    std::fprintf(stderr, "%s: --nv-dir %s: %s\n", IMAGE_NAME, o.nv_dir.c_str(), err.c_str());
    return 2;
  }
  if (!o.can_log.empty() && !cli::prepare_dir(cli::parent_dir(o.can_log), &err)) {
    std::fprintf(stderr, "%s: --can-log %s: %s\n", IMAGE_NAME, o.can_log.c_str(), err.c_str());
    return 2;
  }
  if (!o.can_log.empty()) { // the logs are opened now: a run that sends nothing still has them
    canlog::Writer log(o.can_log);
    if (!log.open()) {
      std::fprintf(stderr, "%s: --can-log %s: %s\n", IMAGE_NAME, o.can_log.c_str(), log.error().c_str());
      return 2;
    }
  }
  if (!o.plant_file.empty()) {
    if (o.plant_log.empty()) o.plant_log = (o.log_dir.empty() ? std::string(".") : o.log_dir) + "/plant.log";
    if (!cli::prepare_dir(cli::parent_dir(o.plant_log), &err)) {
      std::fprintf(stderr, "%s: --plant-log %s: %s\n", IMAGE_NAME, o.plant_log.c_str(), err.c_str());
      return 2;
    }
  }
  FILE* debug = stdout;
  if (!o.log_dir.empty()) {
    if (!cli::prepare_dir(o.log_dir, &err)) {
      std::fprintf(stderr, "%s: --log-dir %s: %s\n", IMAGE_NAME, o.log_dir.c_str(), err.c_str());
      return 2;
    }
    std::string path = o.log_dir + "/" + IMAGE_NAME + ".debug.log";
    debug = std::fopen(path.c_str(), "w");
    if (!debug) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", IMAGE_NAME, path.c_str(), std::strerror(errno));
      return 2;
    }
  }
  if (!o.hub.empty()) {
    if (!hub::join(o.hub, IMAGE_NAME, &o.hub_conn, &err)) {
      std::fprintf(stderr, "%s: cannot join the bus hub: %s\n", IMAGE_NAME, err.c_str());
      return 1;
    }
    o.duration = o.hub_conn.duration;
  }
  std::fflush(nullptr);
  if (hub::in_process()) return run_boots_in_place(o, debug);
  const pid_t supervisor = getpid();

  ResetHandover boot;
  for (;;) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL); // the boot dies with its supervisor
      if (getppid() != supervisor) _exit(1);
      close(fds[0]);
      ResetHandover next;
      std::string reason;
      const int code = run_boot(o, boot, o.duration, debug, &next, &reason);
      if (code == kBootReset || code == kBootLoader) {
        const std::string msg = std::to_string(next.time) + " " + std::to_string(next.flags) + " " + reason;
        if (write(fds[1], msg.data(), msg.size()) < 0) std::perror("write");
      }
      _exit(code);
    }
    close(fds[1]);
    char buf[256] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) {
      std::fprintf(stderr, "%s: image process died (signal %d)\n", IMAGE_NAME,
                   WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      return 1;
    }
    int code = WEXITSTATUS(status);
    if (code != kBootReset && code != kBootLoader) return code;
    char* rest = nullptr;
    boot.time = std::strtoull(buf, &rest, 10);
    boot.flags = uint32_t(std::strtoul(rest, &rest, 10));
    if (code == kBootLoader) return note_boot_loader(debug, boot, (n > 0 && rest && *rest) ? rest + 1 : "");
    note_reset(debug, boot, (n > 0 && rest && *rest) ? rest + 1 : "");
    if (boot.time >= o.duration && o.hub.empty()) return 0; // a member boots again to hear the hub end the run
  }
}
