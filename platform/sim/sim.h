// The simulator: powers a board on (memory regions, register models, core),
// runs an image from its reset entry in virtual time until a given time, a
// test's condition or a reset, and powers it off again. Models attach
// through one registration table (SIM_REGISTER_MODEL).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "clock.h"
#include "mcu/core_model.h"
#include "stm32f4/core_cm4.h"

namespace sim {

struct Fiber;

// RCC_CSR reset flags of a power-on reset (power-on, pin and brown-out).
constexpr uint32_t kPowerOnResetFlags = 0x0E000000u;

struct BoardConfig {
  const cortex_vector_table* vectors = nullptr; // the image's vector table (null: the linked __Vectors)
  std::string nv_dir;                           // folder of the non-volatile memory files; empty: erased, not kept
  Nanos start_time = 0;                      // virtual time at power-on (a restarted image continues the world's time)
  uint32_t reset_flags = kPowerOnResetFlags; // RCC_CSR reset flags the boot starts with
  mcu::CoreOptions core;
  std::FILE* debug_out = nullptr; // trace-port output of the image (null: discarded)
  bool realtime = false;          // pace virtual time to the wall clock
  // Seconds of the process's processor time a run may go on without virtual
  // time moving before it is stopped as hung (0: never).
  unsigned hang_timeout_s = 10;
  // False for a board without firmware (the simulated peers' sleeping
  // processor): without nv_dir its internal flash is left as fresh memory
  // (reading 0) instead of erased, which spares writing 2 MiB nothing reads.
  bool erased_flash = true;
};

// Paused: a model asked the caller to look before the run goes on (the hub
// link, when the image wants to start a frame); run_until resumes it.
enum class Stop { TimeReached, Condition, Reset, Halted, Paused };
const char* stop_name(Stop s);

void power_on(const BoardConfig& cfg);
void power_off();
bool powered();
const BoardConfig& config();

// Starts the processor at `entry` (default: the reset vector of the image's
// vector table) on the main execution context. Nothing runs until run_until.
void start(void (*entry)() = nullptr);
Stop run_until(Nanos t, std::function<bool()> cond = nullptr);
inline Stop run_for(Nanos d, std::function<bool()> cond = nullptr) { return run_until(now() + d, std::move(cond)); }

// A system reset (watchdog, software request, lock-up) or a power cut: the
// run stops with Stop::Reset; RAM is lost, the non-volatile files and backup
// domain stay. `next_reset_flags` are the RCC_CSR reset flags the next boot
// starts with. Take a literal or static text: the calling context is never
// resumed, so temporaries built for the call would never be destroyed.
void request_reset(const char* reason, uint32_t next_reset_flags);
const std::string& reset_reason();
// The reset flags a boot after the last reset starts with (kept over power
// off and on; power-on flags until a reset happened): what the supervisor
// hands to the next boot.
uint32_t next_boot_reset_flags();
// A debugger breakpoint: the run stops with Stop::Halted.
void request_halt(const char* reason);
// Stops the running run at its next sync point with Stop::Paused (no
// effect between runs).
void pause();

// Called by the core model while the processor sleeps with nothing due
// before the end of the run: the run stops there, and asleep() tells the
// caller so until the run is resumed (the image then does nothing before
// its next event or something the caller does to it). False, at once,
// outside a run.
bool sleep_point();
bool asleep();

// Called at every sync point: returns to the caller of run_until when the
// run must stop, and comes back here when it is resumed. The inline part
// looks only at what can stop a run (a reset, halt or pause request, a
// condition, the end time); the rest decides.
namespace run_state {
extern bool attention; // a reset, halt or pause is requested, or a condition is set
extern Nanos end;      // end time of the current (or last) run
extern bool realtime;  // virtual time is paced to the wall clock (BoardConfig::realtime)
} // namespace run_state
void stop_if_due();
inline bool stop_may_be_due() { return run_state::attention || now() >= run_state::end; }
inline void check_stop() {
  if (stop_may_be_due()) stop_if_due();
}
// End time of the current run (the idle wait never sleeps past it).
inline Nanos run_end() { return run_state::end; }

// Execution contexts: switch with the core's exception state kept per context.
Fiber* main_fiber();
void switch_to(Fiber* f);

// With real-time pacing, waits until the wall clock has caught up with
// virtual time t (the only place that reads the wall clock).
void pace_wall_clock(Nanos t);
inline void pace_to(Nanos t) {
  if (run_state::realtime) pace_wall_clock(t);
}

// Hang watch: a run whose virtual time has not moved for hang_timeout_s
// seconds of the process's processor time (a firmware loop without a register access or kernel
// call) is stopped with a report of the virtual time, the running context
// and the code address. A wait for something outside the image (the wall
// clock, another process) is marked so that it does not count.
void external_wait(bool waiting);

// Trace-port (ITM) output of the image.
void debug_putc(char c);

// Called first thing by every host entry that powers a board: re-executes
// the process once without address-space randomisation (see
// address_layout_host.cpp).
void fixed_address_layout(char** argv);

struct ModelRegistration {
  const char* name;
  int order; // power-on order (lower first); power-off runs in reverse
  void (*on)(const BoardConfig&);
  void (*off)();
  ModelRegistration* next;
  ModelRegistration(const char* n, int o, void (*on_)(const BoardConfig&), void (*off_)());
};

} // namespace sim

#define SIM_REGISTER_MODEL(ident, order, on, off)                                                                      \
  static ::sim::ModelRegistration sim_model_registration_##ident(#ident, order, on, off)
