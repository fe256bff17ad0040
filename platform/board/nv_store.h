// Non-volatile device storage of the board models: each device keeps its
// content in a file of the board's nv folder, memory-mapped so that a killed
// process loses nothing; without an nv folder the content is anonymous
// memory (erased at every power-on). Also the power-cut point shared by all
// non-volatile writers (internal flash, serial flash, FRAM): every program or
// erase step asks nv_write_step() whether power is still there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace board {

// Maps `size` bytes of file `name` (created filled with `erased`); kept
// until power-off.
uint8_t* nv_map(const char* name, size_t size, uint8_t erased);

// One non-volatile write step (a page program, a sector erase, a flash
// half-word, a FRAM write) is about to happen. Returns:
//   NvStep::Full  - power holds, do the whole step
//   NvStep::Torn  - power fails during this step: do part of it, then call
//                   nv_power_fail() and return
//   NvStep::Lost  - power is already gone: do nothing
enum class NvStep { Full, Torn, Lost };
NvStep nv_write_step();
void nv_power_fail(); // stops the run with a reset; later steps are Lost

} // namespace board
