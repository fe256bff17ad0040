// Test controls of the non-volatile devices: cut the board's power during
// the N-th non-volatile write step (internal-flash half-word program or
// sector erase, serial-flash page program or sector erase, FRAM write). The
// step in progress is torn as a real chip would leave it (a program writes
// only its first half, an erase erases only part of the sector); the run
// stops with sim::Stop::Reset and nothing else is written until the next
// power-on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace board_test {

void cut_power_at_nv_step(uint32_t n); // 1-based; 0 disarms
uint32_t nv_steps_counted();           // steps since the last arming / power-on
bool nv_power_was_cut();
// Counting mode: counts steps without cutting (to find the number of steps of an update).
void count_nv_steps();

// A record of the steps of a run: what each step changed and what a cut
// during each step leaves. A run is deterministic, so the nv folder after a
// cut at step n is the folder before the run, every change made before step
// n began (steps[n - 1].changes_before), then step n's torn part: built
// with apply_nv_changes and apply_nv_torn, without running the firmware up
// to the cut.
struct NvChange {
  std::string file; // in the nv folder
  size_t offset;
  std::vector<uint8_t> bytes;
};
struct NvRecord {
  struct Step {
    size_t changes_before; // changes in place when the step began
    std::vector<NvChange> torn;
  };
  std::vector<NvChange> changes;
  std::vector<Step> steps;
};
void record_nv_steps(); // counts as count_nv_steps() and records until take_nv_record()
// Runs `fn` with the step's number at the start of every write step until
// the next power-on (nullptr: none): where a cut at that step stops the
// run, so a recorded run can note what the firmware holds at each cut.
void on_nv_step(std::function<void(uint32_t)> fn);
NvRecord take_nv_record();
// Writes changes [from, to) of the record into the nv folder `dir`.
void apply_nv_changes(const NvRecord& record, size_t from, size_t to, const std::string& dir);
// Writes what a cut during step n (1-based) leaves into `dir`.
void apply_nv_torn(const NvRecord& record, uint32_t n, const std::string& dir);

} // namespace board_test
