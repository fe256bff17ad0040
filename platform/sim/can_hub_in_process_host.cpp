// The bus hub's run with every image in the hub's own process (can_hub
// --run): each program (an image or a simulated peer) is a shared object
// built for a slot of its own (its code, data and board regions at fixed
// addresses below 2 GiB that no other slot uses, stm32f4/memory_map.h),
// loaded with dlmopen into a link-map namespace of its own, so that it has
// its own copy of every firmware and platform global and of the C and C++
// libraries. The sanitizers' run time cannot be loaded a second time into
// such a namespace, so a sanitizer build loads each program with dlopen:
// its firmware and platform globals are still its own (each object binds
// its own symbols, -Bsymbolic), the C and C++ libraries are shared (the
// programs take turns, so only the command line's parser needs its start
// again: optind). Each program's main runs on a fibre of the hub; where an
// image would wait for the hub's answer on the futex, it switches back to
// the hub's fibre (InProcessHub::await_answer), and the hub switches to
// the one image it answered. No system call per hand-over; the hub's
// decisions are those of the process run (hub::Hub over the same Report
// and Answer records), so the frames, times and logs are the same.
// One thread: the hub and the images never run at once, so no lock.
#include <dlfcn.h>
#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "asan_build_host.h"
#include "can_hub_host.h"
#include "can_hub_shm_host.h"
#include "fiber_host.h"

namespace hub {

int run_hub_in_process(const Options& o, const std::vector<std::string>& names, Shared* shared, const Resume& resume);

namespace {

constexpr size_t kProgramStack = 8u << 20;
constexpr uintptr_t kBelow2GiB = 0x80000000u;

struct Running {
  std::string library;
  std::vector<std::string> args;
  std::vector<char*> argv;
  ProgramMain main = nullptr;
  sim::Fiber* fiber = nullptr;
  bool finished = false;
  int status = 0;
  bool joined = false;
  std::string name; // as it joined
  int index = -1;
};

struct Launcher {
  std::vector<std::unique_ptr<Running>> programs;
  Shared* shared = nullptr;
  InProcessHub api{};
  bool welcomed = false;
};

Launcher* g_launcher = nullptr;

Running* running_program() {
  for (auto& p : g_launcher->programs)
    if (p->fiber == sim::fiber_current()) return p.get();
  return nullptr;
}

void program_entry(void* arg) {
  Running* p = static_cast<Running*>(arg);
  optind = 0; // a shared C library's parser starts afresh (a program's own has not started)
  p->status = p->main(int(p->argv.size()) - 1, p->argv.data());
  p->finished = true;
  sim::fiber_switch(sim::fiber_host());
  std::abort(); // never resumed
}

int join_here(void*, const char* name) {
  Running* p = running_program();
  if (!p || g_launcher->welcomed) return -1;
  p->name = name;
  p->joined = true;
  sim::fiber_switch(sim::fiber_host()); // until every program has joined
  return p->index;
}

void await_here(void*, int) { sim::fiber_switch(sim::fiber_host()); }

// Runs program p until it waits for the hub or ends; false when it ended.
bool resume(Running* p) {
  if (p->finished) return false;
  sim::fiber_switch(p->fiber);
  return !p->finished;
}

bool load(Running* p, const InProcessHub* api) {
  void* h = SIM_ASAN ? dlopen(p->library.c_str(), RTLD_NOW | RTLD_LOCAL)
                     : dlmopen(LM_ID_NEWLM, p->library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "can_hub: --run %s: %s\n", p->library.c_str(), dlerror());
    return false;
  }
  auto attach = reinterpret_cast<InProcessAttach>(dlsym(h, kInProcessAttachSymbol));
  p->main = reinterpret_cast<ProgramMain>(dlsym(h, kProgramMainSymbol));
  if (!attach || !p->main) {
    std::fprintf(stderr, "can_hub: --run %s: not a program built for the run in one process\n", p->library.c_str());
    return false;
  }
  // Its firmware addresses must fit in 32 bits: the object lies at the base
  // it was linked for, which only that slot's programs use.
  if (reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(p->main)) >= kBelow2GiB) {
    std::fprintf(stderr,
                 "can_hub: --run %s: could not be loaded at its base (is another program of the run built for the "
                 "same slot?)\n",
                 p->library.c_str());
    return false;
  }
  attach(api);
  std::string prog = p->library.substr(p->library.find_last_of('/') + 1);
  if (prog.size() > 3 && prog.compare(prog.size() - 3, 3, ".so") == 0) prog.resize(prog.size() - 3);
  if (prog.compare(0, 3, "lib") == 0) prog.erase(0, 3);
  p->args.insert(p->args.begin(), prog);
  for (std::string& a : p->args) p->argv.push_back(a.data());
  p->argv.push_back(nullptr);
  p->fiber = sim::fiber_create(program_entry, p, kProgramStack);
  return true;
}

} // namespace

int serve_in_process(const Options& o, const std::vector<Program>& programs) {
  if (programs.empty() || programs.size() > size_t(kMaxImages)) {
    std::fprintf(stderr, "can_hub: between 1 and %d programs can run in one process\n", kMaxImages);
    return 1;
  }
  Launcher l;
  g_launcher = &l;
  l.shared = new Shared();
  l.shared->magic = kMagic;
  l.shared->images = uint32_t(programs.size());
  l.shared->duration = o.duration_ns;
  l.api.shared = l.shared;
  l.api.join = join_here;
  l.api.await_answer = await_here;
  for (const Program& pr : programs) {
    // dlopen gives a file already loaded (by any of its paths) as the same
    // object: two programs would share its globals.
    for (const auto& q : l.programs) {
      std::error_code ec;
      if (std::filesystem::equivalent(q->library, pr.library, ec)) {
        std::fprintf(stderr, "can_hub: --run %s: given twice (a program runs once in a run)\n", pr.library.c_str());
        return 1;
      }
    }
    auto p = std::make_unique<Running>();
    p->library = pr.library;
    p->args = pr.args;
    if (!load(p.get(), &l.api)) return 1;
    l.programs.push_back(std::move(p));
  }
  // Every program runs until it joins; a fixed order of the slots, by name,
  // as the hub process gives them.
  for (auto& p : l.programs) {
    resume(p.get());
    if (!p->joined) {
      std::fprintf(stderr, "can_hub: %s ended (status %d) before it joined the run\n", p->library.c_str(), p->status);
      return 1;
    }
  }
  std::vector<Running*> order;
  for (auto& p : l.programs) order.push_back(p.get());
  std::stable_sort(order.begin(), order.end(), [](const Running* a, const Running* b) { return a->name < b->name; });
  std::vector<std::string> names;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i && order[i]->name == order[i - 1]->name) {
      std::fprintf(stderr, "can_hub: a second image named %s tried to join; refused\n", order[i]->name.c_str());
      return 1;
    }
    order[i]->index = int(i);
    names.push_back(order[i]->name);
  }
  l.welcomed = true;
  const Resume by_slot{[](void* ctx, size_t k) { return resume((*static_cast<std::vector<Running*>*>(ctx))[k]); },
                       &order};
  int rc = run_hub_in_process(o, names, l.shared, by_slot);
  if (rc != 0) return rc; // the others are left where they wait
  // The run is over: every program goes on to its end (its logs, its status).
  for (Running* p : order) {
    Slot& s = l.shared->slot[p->index];
    while (resume(p)) { // a report after the end (a boot after a late reset) hears the end too
      s.answer.grant = o.duration_ns;
      s.answer.end = 1;
      s.answer.count = 0;
      s.answered.store(s.reported.load(std::memory_order_acquire), std::memory_order_release);
    }
    if (p->status != 0) {
      std::fprintf(stderr, "can_hub: %s ended with status %d\n", p->name.c_str(), p->status);
      rc = 1;
    }
  }
  return rc;
}

} // namespace hub
