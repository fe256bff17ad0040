// Power-cut campaign: for each kind of update of the stored data (a
// parameter-block update with the next start bringing the mirror up to
// date; a rewrite of serial-flash sector 0 through its save copy), the power
// is cut at every single write and erase step of the update; the start
// after it recovers, and is cut once more at one of its own steps; after
// each start both copies of every parameter block and the connector tables
// and assembly copy of sector 0 are checked. The update and each recovery
// start run once with their steps recorded; each cut state is built from
// the record (board_test::apply_nv_changes/apply_nv_torn), so no cut
// re-runs the firmware up to its step, and the folder a start ran on is
// set back by rewriting only the bytes the start wrote. The steps of an
// update are shared out over a few tests that run side by side; the
// default run tries a stride of them with the first step of each kind
// (support/power_cut.h; POWER_CUT_FULL=1 tries every step). Each test
// prints the cut points it tried and how many the stored data survived.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board/nv_power_testctl.h"
#include "board/spi_memories_testctl.h"
#include "mcu/flash_testctl.h"
#include "memory_board.h"
#include "support/power_cut.h"
#include "support/processes.h"
#include "parameter_block.h"
#include "ser_flash.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kOldId = 50, kNewId = 60;
// Connector tables and assembly copy in serial-flash sector 0.
constexpr uint32_t kSector0Rest = 0x4000, kSector0RestBytes = 0x10AC;
std::vector<uint8_t> old_rest() { return memory_board::pattern(kSector0RestBytes, 0x31); }
std::vector<uint8_t> new_rest() { return memory_board::pattern(kSector0RestBytes, 0x77); }

// What a start leaves, read at its end.
struct Outcome {
  uint16_t non_valid = 0xFFFF;
  uint8_t can_id = 0;
  bool internal_valid = false, mirror_valid = false, copies_equal = false;
  std::vector<uint8_t> rest;
};

const uint8_t kBlocks[] = {1, 3, 4, 5, 6, 7, 8};

// The start of the memories (the recovery), then a look at both copies.
void start_and_read(Outcome* o) {
  init_ser_flash();
  rw_parameterblock(3);
  o->non_valid = non_valid_parameter_data;
  o->can_id = get_can_id();
  static uint32_t mirror[PARA_SECTOR_SIZE / 4];
  const bool read = read_ser_flash(SER_FLASH_BASE, PARA_SECTOR_SIZE, reinterpret_cast<uint8_t*>(mirror)) == 0;
  o->internal_valid = o->mirror_valid = o->copies_equal = read;
  for (uint8_t idx : kBlocks) {
    const uint32_t off = parameterdata[idx].flash_address - PARA_SECTOR_FLASH;
    uint32_t* internal = u32_to_ptr<uint32_t>(parameterdata[idx].flash_address);
    uint32_t* copy = mirror + off / 4;
    o->internal_valid &= check_crc_of_parameterblock(internal) == 0;
    o->mirror_valid &= check_crc_of_parameterblock(copy) == 0;
    o->copies_equal &= std::memcmp(internal, copy, parameterdata[idx].size) == 0;
  }
  o->rest.resize(kSector0RestBytes);
  read_ser_flash(SER_FLASH_BASE + kSector0Rest, kSector0RestBytes, o->rest.data());
}

struct Kind {
  const char* name;
  std::function<void()> update; // runs on the provisioned board
  bool rewrites_sector0;        // the connector tables may be old or new
  uint32_t parts;               // tests sharing out its steps
};

const Kind kKinds[] = {
    {"ParameterBlockUpdate",
     [] {
       init_ser_flash();
       rw_parameterblock(3);
       set_can_id(kNewId);
       write_parameterblock();
       rw_parameterblock(3); // the next start brings the mirror up to date
     },
     false, 16},
    {"SerialFlashSectorRewrite",
     [] {
       init_ser_flash();
       rw_parameterblock(3);
       const std::vector<uint8_t> rest = new_rest();
       modify_ser_flash_safe(SER_FLASH_BASE + kSector0Rest, kSector0RestBytes, rest.data());
     },
     true, 4},
};

struct Part {
  const Kind* kind;
  uint32_t index; // 0 .. kind->parts - 1: steps index + 1, index + 1 + parts, ...
};

std::vector<Part> all_parts() {
  std::vector<Part> v;
  for (const Kind& k : kKinds)
    for (uint32_t i = 0; i < k.parts; ++i) v.push_back({&k, i});
  return v;
}

std::string part_name(const ::testing::TestParamInfo<Part>& i) {
  return std::string(i.param.kind->name) + "_Part" + std::to_string(i.param.index + 1) + "Of" +
         std::to_string(i.param.kind->parts);
}

// The part's share of the update's cut points: every parts-th of them, so
// that the parts take equal shares (the points at the campaign's stride
// would all fall to the parts whose index the stride divides if they were
// shared out by step number).
std::vector<uint32_t> cut_points(const board_test::NvRecord& update, const Part& part) {
  std::vector<uint32_t> v;
  const std::vector<uint32_t> all = test::power_cut_points(update);
  for (size_t i = part.index; i < all.size(); i += part.kind->parts) v.push_back(all[i]);
  return v;
}

// Bytes of nv files, by file, that a run wrote.
using Touched = std::vector<const board_test::NvChange*>;
void touch(Touched* t, const std::vector<board_test::NvChange>& changes, size_t to) {
  for (size_t i = 0; i < to; ++i) t->push_back(&changes[i]);
}

class PowerCutCampaign : public ::testing::TestWithParam<Part> {
protected:
  std::string base; // the provisioned board
  std::string prefix, work;
  void SetUp() override {
    const fs::path scratch = test::test_scratch("power_cut_" + test::test_id());
    base = (scratch / "base").string();
    prefix = (scratch / "prefix").string();
    work = (scratch / "work").string();
    spi_mem_test::restore_defaults();
    spi_mem_test::set_flash_times(10, 1);
    flash_test::set_erase_time_ms(1, 1, 1);
    board_test::cut_power_at_nv_step(0);
  }
  void TearDown() override { board_test::cut_power_at_nv_step(0); }
  static void copy_folder(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::copy(from, to);
  }
  // Sets the work folder back to the prefix folder: the bytes runs wrote
  // (their ranges merged, one read and one write a range: the runs' half-word
  // programs are thousands of changes), and the backup domain, which is
  // written without write steps.
  void reset_work(Touched* t) {
    std::map<std::string, std::vector<std::pair<size_t, size_t>>> ranges; // [begin, end) by file
    for (const board_test::NvChange* c : *t) ranges[c->file].push_back({c->offset, c->offset + c->bytes.size()});
    std::vector<uint8_t> buf;
    for (auto& [file, r] : ranges) {
      std::sort(r.begin(), r.end());
      const int from = open((prefix + "/" + file).c_str(), O_RDONLY), to = open((work + "/" + file).c_str(), O_RDWR);
      ASSERT_GE(from, 0) << file;
      ASSERT_GE(to, 0) << file;
      for (size_t i = 0; i < r.size();) {
        size_t begin = r[i].first, end = r[i].second;
        for (++i; i < r.size() && r[i].first <= end; ++i) end = std::max(end, r[i].second);
        buf.resize(end - begin);
        ASSERT_EQ(pread(from, buf.data(), buf.size(), off_t(begin)), ssize_t(buf.size())) << file;
        ASSERT_EQ(pwrite(to, buf.data(), buf.size(), off_t(begin)), ssize_t(buf.size())) << file;
      }
      close(from);
      close(to);
    }
    t->clear();
    for (const char* f : {"backup_domain.bin", "backup_sram.bin"})
      fs::copy_file(prefix + "/" + f, work + "/" + f, fs::copy_options::overwrite_existing);
  }
  // Runs `body` on the folder with its steps recorded.
  static board_test::NvRecord recorded(const std::string& dir, std::function<void()> body, sim::Stop* stop) {
    board_test::record_nv_steps();
    *stop = memory_board::run(dir, std::move(body));
    return board_test::take_nv_record();
  }
  // Every property a start must leave; empty when it holds.
  std::string judge(const Outcome& o) const {
    std::string bad;
    if (o.non_valid != 0) bad += " blocks on defaults (" + std::to_string(o.non_valid) + ")";
    if (o.can_id != kOldId && o.can_id != kNewId) bad += " CAN id " + std::to_string(o.can_id);
    if (!o.internal_valid) bad += " internal copy invalid";
    if (!o.mirror_valid) bad += " mirror invalid";
    if (o.internal_valid && o.mirror_valid && !o.copies_equal) bad += " copies differ";
    const bool rest_ok = o.rest == old_rest() || (GetParam().kind->rewrites_sector0 && o.rest == new_rest());
    if (!rest_ok) bad += " connector tables damaged";
    return bad;
  }
};

TEST_P(PowerCutCampaign, EveryCutOfTheUpdateAndOfItsRecoveryLeavesBothCopiesAndEveryRecord) {
  const Kind& kind = *GetParam().kind;
  ASSERT_EQ(memory_board::run(base,
                              [] {
                                memory_board::provision(kOldId);
                                const std::vector<uint8_t> rest = old_rest();
                                modify_ser_flash(SER_FLASH_BASE + kSector0Rest, kSector0RestBytes,
                                                 const_cast<uint8_t*>(rest.data()));
                              }),
            sim::Stop::Condition);
  copy_folder(base, work);
  sim::Stop stop;
  const board_test::NvRecord update = recorded(work, kind.update, &stop);
  ASSERT_EQ(stop, sim::Stop::Condition);
  const uint32_t steps = uint32_t(update.steps.size());
  ASSERT_GT(steps, 10u);

  copy_folder(base, prefix);
  copy_folder(base, work);
  size_t in_prefix = 0; // changes of the update in the prefix and work folders
  Touched touched;      // bytes of the work folder that differ from the prefix folder
  uint32_t tried = 0, survived = 0, second_tried = 0, second_survived = 0;
  for (uint32_t n : cut_points(update, GetParam())) {
    const std::string at = "cut at step " + std::to_string(n) + " of " + std::to_string(steps);
    const board_test::NvRecord::Step& step = update.steps[n - 1];
    board_test::apply_nv_changes(update, in_prefix, step.changes_before, prefix);
    board_test::apply_nv_changes(update, in_prefix, step.changes_before, work);
    in_prefix = step.changes_before;

    // The start after the cut, its steps recorded.
    board_test::apply_nv_torn(update, n, work);
    touch(&touched, step.torn, step.torn.size());
    Outcome o;
    const board_test::NvRecord recovery = recorded(
        work, [&] { start_and_read(&o); }, &stop);
    touch(&touched, recovery.changes, recovery.changes.size());
    ++tried;
    const std::string bad = stop == sim::Stop::Condition ? judge(o) : " the start did not end";
    EXPECT_EQ(bad, "") << at;
    survived += bad.empty();
    reset_work(&touched);

    // The same start cut once more, at one of its steps, then a third start.
    const uint32_t rsteps = uint32_t(recovery.steps.size());
    if (rsteps == 0) continue;
    const uint32_t m = 1 + uint32_t((uint64_t(n) * 2654435761u) % rsteps);
    const board_test::NvRecord::Step& rstep = recovery.steps[m - 1];
    board_test::apply_nv_torn(update, n, work);
    touch(&touched, step.torn, step.torn.size());
    board_test::apply_nv_changes(recovery, 0, rstep.changes_before, work);
    touch(&touched, recovery.changes, rstep.changes_before);
    board_test::apply_nv_torn(recovery, m, work);
    touch(&touched, rstep.torn, rstep.torn.size());
    Outcome o2;
    const board_test::NvRecord third = recorded(
        work, [&] { start_and_read(&o2); }, &stop);
    touch(&touched, third.changes, third.changes.size());
    ++second_tried;
    const std::string bad2 = stop == sim::Stop::Condition ? judge(o2) : " the start did not end";
    EXPECT_EQ(bad2, "") << at << ", then at step " << m << " of " << rsteps << " of the start";
    second_survived += bad2.empty();
    reset_work(&touched);
  }
  std::printf("%s: %u write and erase steps; cut points tried %u, survived %u; cuts during the recovery start "
              "tried %u, survived %u\n",
              part_name({GetParam(), 0}).c_str(), steps, tried, survived, second_tried, second_survived);
  RecordProperty("cut_points_tried", int(tried + second_tried));
  RecordProperty("cut_points_survived", int(survived + second_survived));
}

INSTANTIATE_TEST_SUITE_P(Updates, PowerCutCampaign, ::testing::ValuesIn(all_parts()), part_name);

} // namespace
