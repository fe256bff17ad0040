// Test controls of the external interrupt controller model: an edge on an
// external line as the pin selected for it in SYSCFG would produce it.
#pragma once

namespace mcu {

// An edge on external line `line` (0..22). Sets the line's pending flag and
// raises its interrupt when the line is unmasked and the edge is selected.
void exti_edge(unsigned line, bool rising);
// Port (0 = A ... 8 = I) that SYSCFG routes to external line `line` (0..15).
unsigned exti_port_of_line(unsigned line);

} // namespace mcu
