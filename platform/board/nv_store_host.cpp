// Host side of the non-volatile board storage: files in the board's nv
// folder mapped shared into the process, and the power-cut counter of the
// test controls.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/nv_power_testctl.h"
#include "board/nv_store.h"
#include "mcu/bus.h"
#include "sim/sim.h"

namespace {

struct Map {
  void* p;
  size_t size;
};
std::vector<Map> g_maps;
uint32_t g_cut_at = 0;   // step number that fails (0: none)
uint32_t g_steps = 0;
bool g_cut = false;

void nv_on(const sim::BoardConfig&) {
  g_steps = 0;
  g_cut = false;
}

void nv_off() {
  for (auto& m : g_maps) munmap(m.p, m.size);
  g_maps.clear();
}

} // namespace

SIM_REGISTER_MODEL(nv_store, 1, nv_on, nv_off);

namespace board {

uint8_t* nv_map(const char* name, size_t size, uint8_t erased) {
  const std::string& dir = sim::config().nv_dir;
  void* p;
  if (dir.empty()) {
    p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) mcu::fatal("cannot map %zu bytes for %s", size, name);
    std::memset(p, erased, size);
  } else {
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) mcu::fatal("cannot open %s", path.c_str());
    struct stat st{};
    fstat(fd, &st);
    if (size_t(st.st_size) < size) {
      std::vector<char> fill(size - size_t(st.st_size), char(erased));
      if (pwrite(fd, fill.data(), fill.size(), st.st_size) != ssize_t(fill.size()))
        mcu::fatal("cannot size %s", path.c_str());
    }
    p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) mcu::fatal("cannot map %s", path.c_str());
  }
  g_maps.push_back({p, size});
  return static_cast<uint8_t*>(p);
}

NvStep nv_write_step() {
  if (g_cut) return NvStep::Lost;
  ++g_steps;
  if (g_cut_at && g_steps == g_cut_at) return NvStep::Torn;
  return NvStep::Full;
}

void nv_power_fail() {
  g_cut = true;
  g_cut_at = 0;
  sim::request_reset("power cut", sim::kPowerOnResetFlags);
}

} // namespace board

namespace board_test {
void cut_power_at_nv_step(uint32_t n) {
  g_cut_at = n;
  g_steps = 0;
}
void count_nv_steps() {
  g_cut_at = 0;
  g_steps = 0;
}
uint32_t nv_steps_counted() { return g_steps; }
bool nv_power_was_cut() { return g_cut; }
} // namespace board_test
