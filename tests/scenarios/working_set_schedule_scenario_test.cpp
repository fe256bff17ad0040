// The README's run (tools/run_working_set.sh: the bus hub, the three
// images, the simulated terminal, tractor and task controller, the
// simulated sprayer) once with every process on one processor and the
// hub's serial hand-over (one process runs at a time), and once on all
// processors with the parallel hand-over (every process that may go on
// runs at once): the hub's bus logs, every image's debug output and the
// peers' and plant's logs are the same byte for byte. The run is exact
// whatever order the processes happen to run in. And the same run with
// every image and peer in the hub's own process (the default) against
// the processes; and where the programs of that run lie in its address
// space.
#include <elf.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/processes.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The run in dir/<name> with the hub's hand-over, pinned to `cpu` when it
// is not negative.
void run_readme(const fs::path& dir, const std::string& name, const std::string& handover, int cpu) {
  const fs::path run_dir = dir / name;
  fs::create_directories(run_dir);
  const fs::path script = fs::path(SOURCE_DIR) / "tools/run_working_set.sh";
  const std::string pin = cpu >= 0 ? "taskset -c " + std::to_string(cpu) + " " : "";
  const std::string cmd = "cd " + run_dir.string() + " && " + pin + script.string() + " --handover " + handover +
                          " 8s " + test::linked_build(run_dir).string();
  std::string text;
  ASSERT_EQ(test::run_capture({"/bin/sh", "-c", cmd}, &text), 0) << name << "\n" << text;
}

const char* const kRunLogs[] = {"isobus.candump.log",        "isobus-can0.pcap",
                                "isobus-can1.pcap",          "sprayer_app.debug.log",
                                "io_module_app_1.debug.log", "io_module_app_3.debug.log",
                                "virtual_terminal.log",      "tractor.log",
                                "task_controller.log",       "plant.log"};

TEST(WorkingSetSchedule, SerialOnOneProcessorOrParallelOnAllGiveTheSameRunByteForByte) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) ++cpu;
  ASSERT_LT(cpu, CPU_SETSIZE);

  const test::ScratchDir scratch("ws_schedule");
  run_readme(scratch.path(), "one_processor", "serial", cpu);
  run_readme(scratch.path(), "all_processors", "parallel", -1);
  const fs::path one = scratch.path() / "one_processor/logs", all = scratch.path() / "all_processors/logs";
  for (const char* log : kRunLogs) {
    const std::string a = slurp(one / log), b = slurp(all / log);
    EXPECT_FALSE(a.empty()) << log;
    EXPECT_TRUE(a == b) << log << " differs";
  }
  EXPECT_NE(slurp(one / "isobus.candump.log").find("18EEFF87"), std::string::npos) << "the sprayer claimed";
}

// Each image and peer a shared object of its own in the hub's process (in a
// namespace of its own outside a sanitizer build), the hub handing over by
// a fibre switch: the same frames at the same times, the
// same debug output and logs (the members' outputs reach the plant 1 ms
// later in both), and the stored memories the run leaves are the same.
TEST(WorkingSetSchedule, InOneProcessOrAsProcessesGiveTheSameRunByteForByte) {
  const test::ScratchDir scratch("ws_one_process");
  run_readme(scratch.path(), "one_process", "one-process", -1);
  run_readme(scratch.path(), "processes", "parallel", -1);
  const fs::path one = scratch.path() / "one_process", procs = scratch.path() / "processes";
  for (const char* log : kRunLogs) {
    const std::string a = slurp(one / "logs" / log), b = slurp(procs / "logs" / log);
    EXPECT_FALSE(a.empty()) << log;
    EXPECT_TRUE(a == b) << log << " differs";
  }
  for (const char* nv : {"sprayer_app/fram0.bin", "sprayer_app/internal_flash.bin", "io_module_app_1/fram0.bin",
                         "io_module_app_3/internal_flash.bin"})
    EXPECT_TRUE(slurp(one / "nv" / nv) == slurp(procs / "nv" / nv)) << nv << " differs";
  EXPECT_NE(slurp(one / "logs/isobus.candump.log").find("18EEFF87"), std::string::npos) << "the sprayer claimed";
}

// The address the first loadable segment of the shared object at p is
// linked for (its text: the program's slot base).
uint64_t text_base(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  Elf64_Ehdr eh{};
  f.read(reinterpret_cast<char*>(&eh), sizeof eh);
  if (!f || eh.e_ident[EI_CLASS] != ELFCLASS64) return 0;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    f.seekg(std::streamoff(eh.e_phoff + uint64_t(i) * eh.e_phentsize));
    f.read(reinterpret_cast<char*>(&ph), sizeof ph);
    if (!f) return 0;
    if (ph.p_type == PT_LOAD) return ph.p_vaddr;
  }
  return 0;
}

// The programs of the run in one process take turns on one processor, whose
// caches choose a line's set and whose branch predictors choose an entry by
// low address bits. Two programs a multiple of 128 KiB apart (the two I/O
// modules are the same objects linked alike) find, after every hand-over,
// the sets of their code and data taken by the other's twins and their
// branches predicted to the other's targets: the run's processor time grew
// by half. No two slots' bases may therefore be a multiple of 128 KiB apart.
TEST(WorkingSetSchedule, TheProgramsOfTheRunInOneProcessLieApartInTheirLowAddressBits) {
  const char* const programs[] = {"sprayer_app", "io_module_app_1", "io_module_app_3", "virtual_terminal",
                                  "tractor",     "task_controller", "file_server"};
  std::vector<uint64_t> bases;
  for (const char* name : programs) {
    const uint64_t b = text_base(test::build_dir() / "firmware_targets" / (std::string("lib") + name + ".so"));
    ASSERT_NE(b, 0u) << name << ": no linked text base";
    bases.push_back(b);
  }
  constexpr uint64_t kPeriod = 128 * 1024;
  for (size_t i = 0; i < bases.size(); ++i)
    for (size_t j = i + 1; j < bases.size(); ++j)
      EXPECT_NE((bases[j] - bases[i]) % kPeriod, 0u) << programs[i] << " and " << programs[j];
}

} // namespace
