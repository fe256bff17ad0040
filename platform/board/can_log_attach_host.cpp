// Connects a bus-log writer to the buses of the running board: every frame
// completed on a bus is logged at its end time.
#include "board/can_log_host.h"

namespace canlog {

void attach_buses(Writer* w) {
  for (int b = 0; b < canbus::kBusCount; ++b)
    canbus::bus(b).observe([w](const canbus::Completed& c) { w->frame(c.bus, c.frame, c.end); });
}

} // namespace canlog
