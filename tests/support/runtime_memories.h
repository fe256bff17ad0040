// The runtime's memories as the start-up leaves them, for boards that start
// the runtime's tasks without the image's start-up: the bridge's managed
// memory, and the board's FRAM on the memory bus (8 KiB chips) behind a
// loaded parameter table.
#pragma once

#include <cstdint>

#include "CL_Memory.h"
#include "fram.h"
#include "parameter_block.h"

namespace test {

inline void start_runtime_memories(uint8_t fram_chips) {
  MEM_InitializeMemory(BRIDGE_Buffer, BRIDGE_BAT, BRIDGE_Descriptor, BRIDGE_BUFFER_BLOCKS, BRIDGE_BUFFER_BLOCK_SIZE,
                       BRIDGE_BUFFER_HANDLES);
  parameterblock_initialized = 1;
  project_data_lib_u.fram_number = fram_chips;
  project_data_lib_u.fram_size = 8;
  project_data_lib_u.fram_clock = 15;
  init_ser_fram();
}

} // namespace test
