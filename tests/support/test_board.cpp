// Test board (see test_board.h): powers the board and runs the test's
// reset entry on the main context: the image's clock tree (168 MHz from the
// PLL) and vector table, millisecond counter at 0, kernel initialisation,
// the 1 ms tick, the rooms' hook tables (as main fills them first), the
// test's set-up, kernel start.
#include "test_board.h"

#include "CL_RoomHooks.h"
#include "cmx_kernel.h"
#include "startup.h"
#include "time_base.h"
#include "stm32f427.h"

namespace test {
namespace {
std::function<void()> g_setup;
sim::Nanos g_origin; // virtual time at which the 1 ms tick started

void test_reset_entry() {
  init_stm32(); // clock tree and the image's vector table, as the reset road sets them
  cmx_flag1 = 0;
  set_time_ms(0); // the millisecond counter starts at 0 with every board
  K_OS_Init();
  g_origin = sim::now();
  config_systick();
  CL_RegisterRoomHooks();
  if (g_setup) g_setup();
  K_OS_Start();
}
} // namespace

KernelBoard::KernelBoard(std::function<void()> setup, BoardOptions opt) {
  g_setup = std::move(setup);
  g_origin = 0;
  sim::BoardConfig cfg;
  cfg.vectors = opt.vectors;
  cfg.nv_dir = opt.nv_dir;
  cfg.core.debugger_attached = opt.debugger;
  cfg.debug_out = opt.debug_out;
  cfg.reset_flags = opt.reset_flags;
  cfg.hang_timeout_s = opt.hang_timeout_s;
  sim::power_on(cfg);
  sim::start(test_reset_entry);
}

KernelBoard::~KernelBoard() {
  sim::power_off();
  g_setup = nullptr;
}

sim::Stop KernelBoard::run_ms(uint64_t ms, std::function<bool()> cond) {
  return sim::run_until(sim::now() + ms * sim::kMilli, std::move(cond));
}

uint64_t KernelBoard::now_ms() const { return (sim::now() - g_origin) / sim::kMilli; }

void Trace::add(const std::string& s) { lines.push_back(std::to_string((sim::now() - g_origin) / 1000) + "us " + s); }

std::string Trace::joined() const {
  std::string r;
  for (auto& l : lines) r += l + "\n";
  return r;
}

} // namespace test
