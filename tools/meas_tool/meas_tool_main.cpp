// The measurement tool (peers/meas_tool.h) as one process of the bus
// hub's run: it joins the hub like an image, claims an address on a bus,
// connects to the job computer's measurement service, unlocks it, samples
// the variables named on the command line at their rate and shows the
// computer's debug text as it comes. Its log (meas_tool.log) has one line a
// sample with every variable's value, each debug line of the computer
// ("debug| ..."), and every step of the connection, stamped with virtual
// time. The unlock secret is the service's default, or the hexadecimal
// word in the environment variable MEAS_UNLOCK_SECRET; it is never shown.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "can_hub_host.h"
#include "command_line_host.h"
#include "elf_symbols.h"
#include "peers/peer_process.h"
#include "peers/meas_tool.h"
#include "sim.h"

namespace {

constexpr const char* kName = "meas_tool";
using peer_process::log_line;

void usage(FILE* f) {
  std::fprintf(f,
               "usage: %s --hub SOCKET --elf IMAGE --var VAR [--var VAR...] [--period MS] [--computer ADDR]\n"
               "          [--bus N] [--no-debug] [--log-dir DIR]\n"
               "Runs a measurement tool on a bus of the bus hub's run, in virtual time: it reads the variables\n"
               "of the job computer at ADDR (default 0x87) through its measurement service and shows its\n"
               "debug text.\n\n"
               "  --hub SOCKET   join the bus hub at SOCKET (started with can_hub)\n"
               "  --elf IMAGE    the computer's program (its executable or shared object) whose symbols name\n"
               "                 the variables\n"
               "  --var VAR      NAME[+OFFSET]:TYPE or 0xADDRESS:TYPE, TYPE one of u8 i8 u16 i16 u32 i32 f32\n"
               "                 (at most 224)\n"
               "  --period MS    sample rate of the variables (default 100, a multiple of 10)\n"
               "  --computer A   the computer's address (default 0x87)\n"
               "  --bus N        the bus the tool sits on (default 0)\n"
               "  --no-debug     leave the computer's debug text out\n"
               "  --log-dir DIR  write the tool's log to DIR/%s.log (default: standard output)\n",
               kName, kName);
}

bool parse_var(const std::string& text, const std::map<std::string, meas::ElfSymbol>& symbols, test::MeasVariable* v,
               std::string* error) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || !test::parse_meas_type(text.substr(colon + 1), &v->type)) {
    *error = "--var " + text + ": give NAME[+OFFSET]:TYPE or 0xADDRESS:TYPE";
    return false;
  }
  std::string where = text.substr(0, colon);
  v->name = where;
  if (where.rfind("0x", 0) == 0) {
    v->address = uint32_t(std::strtoul(where.c_str(), nullptr, 16));
    return true;
  }
  uint32_t offset = 0;
  if (const size_t plus = where.find('+'); plus != std::string::npos) {
    offset = uint32_t(std::strtoul(where.c_str() + plus + 1, nullptr, 0));
    where.resize(plus);
  }
  const auto it = symbols.find(where);
  if (it == symbols.end()) {
    *error = "--var " + text + ": no variable " + where + " in the image";
    return false;
  }
  if (it->second.address + offset > 0xFFFFFFFFull) {
    *error = "--var " + text + ": the variable lies beyond 4 GiB";
    return false;
  }
  v->address = uint32_t(it->second.address + offset);
  return true;
}

std::string format_value(double v) {
  char b[32];
  if (std::isnan(v)) return "-";
  if (v == std::floor(v) && std::fabs(v) < 1e9)
    std::snprintf(b, sizeof b, "%.0f", v);
  else
    std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

// What the command line asks of the tool.
struct Options {
  std::string elf;
  std::vector<std::string> var_texts;
  test::MeasToolConfig cfg;
};

bool take_period(test::MeasToolConfig* cfg, const char* v) {
  const long ms = std::strtol(v, nullptr, 10);
  if (ms < 10 || ms > 60000 || ms % 10) {
    std::fprintf(stderr, "%s: --period %s: give 10 to 60000 ms in steps of 10\n", kName, v);
    return false;
  }
  cfg->cycle_ms = uint16_t(ms);
  return true;
}

bool take_bus(test::MeasToolConfig* cfg, const char* v) {
  cfg->bus = int(std::strtol(v, nullptr, 10));
  if (cfg->bus >= 0 && cfg->bus <= 2) return true;
  std::fprintf(stderr, "%s: --bus %s: give 0, 1 or 2\n", kName, v);
  return false;
}

// The tool's own options: what each does with its value.
std::vector<peer_process::Option> options_of(Options* o) {
  return {{"elf", true,
           [o](const char* v) {
             o->elf = v;
             return true;
           }},
          {"var", true,
           [o](const char* v) {
             o->var_texts.push_back(v);
             return true;
           }},
          {"period", true, [o](const char* v) { return take_period(&o->cfg, v); }},
          {"computer", true,
           [o](const char* v) {
             o->cfg.computer = uint8_t(std::strtoul(v, nullptr, 0));
             return true;
           }},
          {"bus", true, [o](const char* v) { return take_bus(&o->cfg, v); }},
          {"no-debug", false, [o](const char*) {
             o->cfg.debug_text = false;
             return true;
           }}};
}

// The variables of --var found in the image's symbols; false after the
// message.
bool variables_of(const Options& o, std::vector<test::MeasVariable>* vars) {
  std::map<std::string, meas::ElfSymbol> symbols;
  std::string error;
  if (!meas::read_elf_symbols(o.elf, &symbols, &error)) {
    std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
    return false;
  }
  for (const std::string& s : o.var_texts) {
    test::MeasVariable v;
    if (!parse_var(s, symbols, &v, &error)) {
      std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
      return false;
    }
    vars->push_back(v);
  }
  return true;
}

// What the tool logs: its steps, a line of the values a cycle, its debug
// text line by line (`pending` the line not yet ended).
void log_what_it_gets(test::MeasTool* tool, std::string* pending) {
  tool->on_step = [](const std::string& s) { log_line("%s", s.c_str()); };
  tool->on_sample = [tool](const test::MeasTool::Sample& s) {
    // One line a cycle: when the last group of the list has come.
    if (s.group + 1u != tool->variables().size()) return;
    std::string line;
    for (size_t i = 0; i < tool->variables().size(); ++i)
      line += (i ? " " : "") + tool->variables()[i].name + "=" + format_value(tool->value(i));
    log_line("sample %.2f s: %s", double(s.time_ms) / 1000.0, line.c_str());
  };
  tool->on_debug = [pending](const std::string& text) {
    *pending += text;
    for (size_t nl; (nl = pending->find_first_of("\r\n")) != std::string::npos;) {
      if (nl) log_line("debug| %s", pending->substr(0, nl).c_str());
      pending->erase(0, nl + 1);
    }
  };
}

} // namespace

int main(int argc, char** argv) {
  Options o;
  peer_process::CommandLine cmd;
  if (const int rc =
          peer_process::parse(argc, argv, usage, options_of(&o), &cmd,
                              [&] { return !o.elf.empty() && !o.var_texts.empty() && o.var_texts.size() <= 224; });
      rc >= 0)
    return rc;
  std::vector<test::MeasVariable> vars;
  if (!variables_of(o, &vars)) return 2;
  test::MeasToolConfig& cfg = o.cfg;
  if (const char* secret = std::getenv("MEAS_UNLOCK_SECRET")) cfg.secret = uint32_t(std::strtoul(secret, nullptr, 16));
  hub::Connection conn;
  if (const int rc = peer_process::join(kName, cmd, &conn); rc >= 0) return rc;

  auto tool = std::make_unique<test::MeasTool>(cfg);
  tool->set_recording(false); // the program reads no history of frames or messages
  log_line("measurement tool on bus %d, measuring the computer at 0x%02X every %u ms", cfg.bus, cfg.computer,
           unsigned(cfg.cycle_ms));
  for (size_t i = 0; i < vars.size(); ++i)
    log_line("group %zu: %s at 0x%08X, %u bytes", i, vars[i].name.c_str(), vars[i].address, unsigned(vars[i].size()));
  std::string pending;
  log_what_it_gets(tool.get(), &pending);
  test::MeasTool* t = tool.get();
  tool->start(vars);
  const sim::Stop s = hub::run_member(conn);
  if (!pending.empty()) log_line("debug| %s", pending.c_str());
  log_line("%zu samples, %zu characters of debug text", t->sample_count, t->debug_chars);
  tool.reset();
  return peer_process::finish(s);
}
