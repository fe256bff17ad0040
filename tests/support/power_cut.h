// Size of the power-cut campaigns: which write and erase steps of a recorded
// run a campaign cuts at. The suite's default run cuts at a stride of the
// steps, plus the first step of each kind (the file it writes, program or
// erase) and the first two and the last steps, so each kind of cut is still
// tried.
// POWER_CUT_FULL=1 in the environment cuts at every step (the long run,
// after a change to the storage code: README). A sanitizer build (about ten
// times slower) takes a wider stride.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/nv_power_testctl.h"
#include "support/processes.h"
#include "support/test_build.h"

namespace test {

inline bool power_cut_full() {
  const char* e = std::getenv("POWER_CUT_FULL");
  return e && *e && std::strcmp(e, "0") != 0;
}

// `normal` in the default run, `sanitized` under the sanitizers, 1 in a full run.
inline uint32_t power_cut_stride(uint32_t normal = 4, uint32_t sanitized = 16) {
  if (power_cut_full()) return 1;
  return test::under_sanitizers() ? sanitized : normal;
}

// The kind of step n (1-based) of a record: the file it writes and whether
// it programs or erases (an erase leaves only 0xFF bytes).
inline std::string power_cut_kind(const board_test::NvRecord& r, uint32_t n) {
  const board_test::NvRecord::Step& s = r.steps[n - 1];
  const size_t next = n < r.steps.size() ? r.steps[n].changes_before : r.changes.size();
  const board_test::NvChange* c = s.changes_before < next ? &r.changes[s.changes_before]
                                  : s.torn.empty()        ? nullptr
                                                          : &s.torn.front();
  if (!c) return "";
  bool erased = !c->bytes.empty();
  for (uint8_t b : c->bytes) erased &= b == 0xFF;
  return c->file + (erased ? ":erase" : ":program");
}

// The steps from `first` to the record's last to cut at; `offset` shifts the
// stride's phase (tests sharing out one record's steps).
inline std::vector<uint32_t> power_cut_points(const board_test::NvRecord& r, uint32_t first = 1,
                                              uint32_t stride = power_cut_stride(), uint32_t offset = 0) {
  const uint32_t steps = uint32_t(r.steps.size());
  std::vector<uint32_t> v;
  std::vector<std::string> kinds_seen;
  for (uint32_t n = first; n <= steps; ++n) {
    const std::string kind = power_cut_kind(r, n);
    bool new_kind = true;
    for (const std::string& k : kinds_seen) new_kind &= k != kind;
    if (new_kind) kinds_seen.push_back(kind);
    const bool edge = n < first + 2 || n == steps;
    if (edge || new_kind || (n - first) % stride == offset % stride) v.push_back(n);
  }
  return v;
}

// A cut's nv folder built from the record instead of running the firmware
// up to the cut: `armed` is a copy of the nv folder taken when the recording
// began (the power on or the running firmware between two sync points); the
// run is deterministic, so a cut at step n would have left in `dir` that
// folder, every change made before step n began, then step n's torn part.
inline void power_cut_folder(const board_test::NvRecord& r, uint32_t n, const std::string& armed,
                             const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::copy(armed, dir);
  board_test::apply_nv_changes(r, 0, r.steps[n - 1].changes_before, dir);
  board_test::apply_nv_torn(r, n, dir);
}

// The backup domain (RTC backup registers, backup SRAM) is written without
// write steps, so a record does not hold its changes: a folder built from a
// record is the one a cut leaves only while the recorded run left it as it
// was in `armed` (power_cut_backup_changed names the file that differs), or
// with the domain as it was at the cut's step put back (PowerCutBackupTrail).
inline const char* const kPowerCutBackupFiles[] = {"backup_domain.bin", "backup_sram.bin"};

inline std::string power_cut_backup_changed(const std::string& armed, const std::string& dir) {
  for (const char* f : kPowerCutBackupFiles)
    if (read_file(armed + "/" + f) != read_file(dir + "/" + f)) return f;
  return "";
}

// The backup domain's files at the start of each step of a recorded run:
// note() from board_test::on_nv_step, restore() into the folder built for a
// cut at that step.
class PowerCutBackupTrail {
public:
  void note(uint32_t n, const std::string& dir) {
    std::vector<std::string> now;
    for (const char* f : kPowerCutBackupFiles) now.push_back(read_file(dir + "/" + f));
    if (kept_.empty() || kept_.back() != now) kept_.push_back(std::move(now));
    at_.resize(n, kept_.size() - 1);
  }
  void restore(uint32_t n, const std::string& dir) const {
    const std::vector<std::string>& files = kept_.at(at_.at(n - 1));
    for (size_t i = 0; i < files.size(); ++i) {
      if (files[i].empty()) continue; // not there at the step
      std::ofstream out(dir + "/" + kPowerCutBackupFiles[i], std::ios::binary | std::ios::trunc);
      out.write(files[i].data(), std::streamsize(files[i].size()));
    }
  }

private:
  std::vector<std::vector<std::string>> kept_; // each content the files went through
  std::vector<size_t> at_;                     // by step: its content in kept_
};

} // namespace test
