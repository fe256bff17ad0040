// Stand-in of the runtime's managed memory set-up: the heap, block table and
// descriptor are named, and the initialisation accepts them.
#include "startup_deps.h"

uint8_t BRIDGE_Buffer[4];
uint8_t BRIDGE_BAT[4];
uint8_t BRIDGE_Descriptor[4];

int8_t MEM_InitializeMemory(uint8_t* heap, void* block_table, void* handle_table, uint16_t, uint16_t, uint16_t) {
  return (heap && block_table && handle_table) ? 1 : 0;
}
