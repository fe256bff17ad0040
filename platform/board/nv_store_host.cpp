// Host side of the non-volatile board storage: files in the board's nv
// folder mapped shared into the process, the power-cut counter of the test
// controls and the recorder of the steps.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "board/nv_power_testctl.h"
#include "board/nv_store.h"
#include "mcu/bus.h"
#include "sim/sim.h"

namespace {

// Backs each device's content with a memory mapping and numbers the write steps of all devices in
// one sequence, so that a test can cut the power at a chosen step or record what the steps change.
// A device asks nv_write_step() before it writes; on Full it can report through nv_torn() and
// nv_written(), on Torn it writes a part and calls nv_power_fail(). The recorder turns addresses
// into region names and offsets, which apply_nv_changes() and apply_nv_torn() later write into a
// folder. Power-on restarts the count but keeps an armed cut and a running recording; power-off
// unmaps the devices.
struct Map {
  void* p;
  size_t size;
};
std::vector<Map> g_maps;
uint32_t g_cut_at = 0; // step number that fails (0: none)
uint32_t g_steps = 0;
// Stays set until the next power-on and turns every later step into Lost.
bool g_cut = false;

struct Region {
  std::string name;
  const uint8_t* base;
  size_t size;
};
std::vector<Region> g_regions; // named memory of the running board
bool g_recording = false;
board_test::NvRecord g_record;
std::function<void(uint32_t)> g_on_step; // until the next power-on

// Copies the bytes, so later writes to the device do not alter the record. The whole range has to
// lie inside one region; a range that runs over a region's end is fatal.
board_test::NvChange change_at(const uint8_t* at, const uint8_t* bytes, size_t len) {
  for (const Region& r : g_regions)
    if (at >= r.base && at + len <= r.base + r.size)
      return {r.name, size_t(at - r.base), std::vector<uint8_t>(bytes, bytes + len)};
  mcu::fatal("nv recorder: %zu bytes outside every named region", len);
}

// Clears the step hook as well, so on_nv_step() has to be called after power-on to have an effect
// on that run.
void nv_on(const sim::BoardConfig&) {
  g_steps = 0;
  g_cut = false;
  g_on_step = nullptr;
}

// Pointers handed out by nv_map() are dead after this. Regions named from outside are only
// forgotten, since their memory is not in g_maps.
void nv_off() {
  for (auto& m : g_maps) munmap(m.p, m.size);
  g_maps.clear();
  g_regions.clear();
}

} // namespace

SIM_REGISTER_MODEL(nv_store, 1, nv_on, nv_off);

namespace board {

uint8_t* nv_map(const char* name, size_t size, uint8_t erased) {
  const std::string& dir = sim::config().nv_dir;
  void* p;
  if (dir.empty()) {
    p = map_erased(nullptr, size, erased, 0);
    if (!p) mcu::fatal("cannot map %zu bytes for %s", size, name);
  } else {
    // The result is ignored because the folder usually exists already; a folder that could not be
    // made shows up as a failed open() below.
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) mcu::fatal("cannot open %s", path.c_str());
    // Only adds bytes, so content from an earlier run is kept. The file must cover the mapping,
    // since touching a page wholly beyond its end raises SIGBUS.
    if (!nv_grow_file(fd, size, erased)) mcu::fatal("cannot size %s", path.c_str());
    p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping keeps the file open by itself.
    close(fd);
    if (p == MAP_FAILED) mcu::fatal("cannot map %s", path.c_str());
  }
  g_maps.push_back({p, size});
  nv_name_region(name, static_cast<uint8_t*>(p), size);
  return static_cast<uint8_t*>(p);
}

void* map_erased(void* at, size_t size, uint8_t erased, int flags) {
  void* p = MAP_FAILED;
  if (erased == 0) {
    // Anonymous pages already read as 0 and need no filling.
    p = mmap(at, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  } else {
    // One pattern file a process, grown to the largest size asked for: its
    // pages sit in the page cache once, and each mapping copies only the
    // pages written through it. Filling the memory instead touched every
    // page of every device at every power-on (8 MiB of serial flash alone).
    static int pattern_fd = -1;
    // Fixed by the first nonzero erased value asked for; a different value later takes the filled
    // mapping below.
    static uint8_t pattern = 0;
    if (pattern_fd < 0) {
      pattern_fd = memfd_create("erased", MFD_CLOEXEC);
      pattern = erased;
    }
    if (pattern_fd >= 0 && pattern == erased && nv_grow_file(pattern_fd, size, erased))
      p = mmap(at, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | flags, pattern_fd, 0);
    if (p == MAP_FAILED) { // without a pattern file (another erased value): filled
      p = mmap(at, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
      if (p != MAP_FAILED) std::memset(p, erased, size);
    }
  }
  return p == MAP_FAILED ? nullptr : p;
}

// A file already long enough is left untouched. An empty one grown to 100 KiB gets a block of 64
// KiB and one of 36 KiB; a short write counts as failure.
bool nv_grow_file(int fd, size_t size, uint8_t erased) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  static uint8_t block[64 * 1024];
  std::memset(block, erased, sizeof block);
  for (size_t at = size_t(st.st_size); at < size;) {
    const size_t n = std::min(sizeof block, size - at);
    if (pwrite(fd, block, n, off_t(at)) != ssize_t(n)) return false;
    at += n;
  }
  return true;
}

void nv_name_region(const char* name, const uint8_t* base, size_t size) { g_regions.push_back({name, base, size}); }

bool nv_recording() { return g_recording; }

void nv_torn(const uint8_t* at, const uint8_t* bytes, size_t len) {
  if (g_recording && !g_record.steps.empty()) g_record.steps.back().torn.push_back(change_at(at, bytes, len));
}

void nv_written(const uint8_t* at, size_t len) {
  // Reads the new content from the device memory itself, so it must be called after the bytes are
  // in place.
  if (g_recording) g_record.changes.push_back(change_at(at, at, len));
}

NvStep nv_write_step() {
  // Steps after the cut are neither counted nor recorded.
  if (g_cut) return NvStep::Lost;
  ++g_steps;
  // The number of changes so far is the index of this step's first change: if steps 1 and 2 made
  // three changes together, step 3 stores 3.
  if (g_recording) g_record.steps.push_back({g_record.changes.size(), {}});
  // Runs before the cut is decided, so the hook also sees the step that will be torn.
  if (g_on_step) g_on_step(g_steps);
  if (g_cut_at && g_steps == g_cut_at) return NvStep::Torn;
  return NvStep::Full;
}

void nv_power_fail() {
  g_cut = true;
  // Disarmed here because power-on sets the count back to 0 but leaves g_cut_at, and the next run
  // would otherwise be cut at the same step.
  g_cut_at = 0;
  sim::request_reset("power cut", sim::kPowerOnResetFlags);
}

} // namespace board

namespace board_test {
void cut_power_at_nv_step(uint32_t n) {
  g_cut_at = n;
  g_steps = 0;
  g_recording = false;
}
void count_nv_steps() {
  g_cut_at = 0;
  g_steps = 0;
  g_recording = false;
}
void record_nv_steps() {
  // Has to come first, as it switches recording off.
  count_nv_steps();
  g_record = {};
  g_recording = true;
}
NvRecord take_nv_record() {
  g_recording = false;
  return std::move(g_record);
}
void on_nv_step(std::function<void(uint32_t)> fn) { g_on_step = std::move(fn); }
uint32_t nv_steps_counted() { return g_steps; }
bool nv_power_was_cut() { return g_cut; }

namespace {
// Opens each file once and keeps its descriptor for further changes. Without O_CREAT a file
// missing from the folder is fatal, so `dir` must already hold the devices' files. Changes are
// written in order, so a later one wins where they overlap.
void write_changes(const NvChange* c, size_t n, const std::string& dir) {
  std::map<std::string, int> files;
  for (size_t i = 0; i < n; ++i) {
    auto [it, fresh] = files.emplace(c[i].file, -1);
    if (fresh) it->second = open((dir + "/" + c[i].file).c_str(), O_RDWR);
    if (it->second < 0 ||
        pwrite(it->second, c[i].bytes.data(), c[i].bytes.size(), off_t(c[i].offset)) != ssize_t(c[i].bytes.size()))
      mcu::fatal("nv recorder: cannot write %s in %s", c[i].file.c_str(), dir.c_str());
  }
  for (auto& f : files) close(f.second);
}
} // namespace

void apply_nv_changes(const NvRecord& record, size_t from, size_t to, const std::string& dir) {
  if (from > to || to > record.changes.size()) mcu::fatal("nv recorder: no changes %zu..%zu", from, to);
  write_changes(record.changes.data() + from, to - from, dir);
}
void apply_nv_torn(const NvRecord& record, uint32_t n, const std::string& dir) {
  if (n == 0 || n > record.steps.size()) mcu::fatal("nv recorder: no step %u", n);
  write_changes(record.steps[n - 1].torn.data(), record.steps[n - 1].torn.size(), dir);
}
} // namespace board_test
