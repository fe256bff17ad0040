// Fixed host address layout: the board's memory regions and the task-stack
// arena lie at fixed addresses below 2 GiB. With address-space randomisation
// the host may start the process heap anywhere in the first gigabyte, so a
// process that maps a board re-executes itself once without randomisation;
// this also makes every address of a run the same from run to run.
#include <sys/personality.h>
#include <unistd.h>

#include "sim.h"

namespace sim {

void fixed_address_layout(char** argv) {
  int p = personality(0xffffffff);
  if (p == -1 || (p & ADDR_NO_RANDOMIZE)) return;
  if (personality(static_cast<unsigned long>(p) | ADDR_NO_RANDOMIZE) == -1) return;
  execv("/proc/self/exe", argv);
  // Could not re-execute: go on with the layout we have.
}

} // namespace sim
