// Test board (see test_board.h): powers the board and runs the test's
// reset entry on the main context: vector table, millisecond counter at 0,
// kernel initialisation, the 1 ms tick, the test's set-up, kernel start.
#include "test_board.h"

#include "cmx_kernel.h"
#include "startup.h"
#include "time_base.h"
#include "stm32f427.h"

namespace test {
namespace {
std::function<void()> g_setup;

void test_reset_entry() {
  SCB->VTOR = FLASH_BASE_ADDR + 0x8000u; // the image's vector table
  cmx_flag1 = 0;
  set_time_ms(0); // the millisecond counter starts at 0 with every board
  K_OS_Init();
  config_systick();
  if (g_setup) g_setup();
  K_OS_Start();
}
} // namespace

KernelBoard::KernelBoard(std::function<void()> setup, BoardOptions opt) {
  g_setup = std::move(setup);
  sim::BoardConfig cfg;
  cfg.vectors = opt.vectors;
  cfg.nv_dir = opt.nv_dir;
  cfg.core.debugger_attached = opt.debugger;
  cfg.debug_out = opt.debug_out;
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

void Trace::add(const std::string& s) { lines.push_back(std::to_string(sim::now() / 1000) + "us " + s); }

std::string Trace::joined() const {
  std::string r;
  for (auto& l : lines) r += l + "\n";
  return r;
}

} // namespace test
