// Non-volatile device storage of the board models: each device keeps its
// content in a file of the board's nv folder, memory-mapped so that a killed
// process loses nothing; without an nv folder the content is private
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

// Maps `size` bytes of erased memory (every byte `erased`) private to the
// caller, at `at` when it is given (`flags` are added to the mmap flags:
// MAP_FIXED_NOREPLACE and the like); nullptr when it cannot be mapped. A
// page costs nothing until the model reads or writes it: an erased value
// other than 0 comes from a pattern file of the process's own, filled once.
void* map_erased(void* at, size_t size, uint8_t erased, int flags);

// Grows the open file `fd` to at least `size` bytes, the added bytes
// `erased` (written a block at a time). False when it cannot be written.
bool nv_grow_file(int fd, size_t size, uint8_t erased);

// One non-volatile write step (a page program, a sector erase, a flash
// half-word, a FRAM write) is about to happen. Returns:
//   NvStep::Full  - power holds, do the whole step
//   NvStep::Torn  - power fails during this step: do part of it, then call
//                   nv_power_fail() and return
//   NvStep::Lost  - power is already gone: do nothing
enum class NvStep { Full, Torn, Lost };
NvStep nv_write_step();
void nv_power_fail(); // stops the run with a reset; later steps are Lost

// Recording of the steps (board_test::record_nv_steps): a device tells,
// after nv_write_step() answered Full, what a power cut during the step
// would have left (nv_torn, any number of pieces, none when nothing), and,
// once a step's bytes are in place, which bytes it changed (nv_written).
// Both do nothing while no recording runs. Memory outside nv_map (the
// internal flash) is named to the recorder with nv_name_region.
bool nv_recording();
void nv_torn(const uint8_t* at, const uint8_t* bytes, size_t len);
void nv_written(const uint8_t* at, size_t len);
void nv_name_region(const char* name, const uint8_t* base, size_t size); // until power-off

} // namespace board
