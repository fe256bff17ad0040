// FIFO manager: up to 32 queues of fixed-size elements in buffers the
// callers give (they live as long as the system). A standard FIFO refuses
// elements when full; a circular one drops its oldest element to take the
// new one. Elements are copied in and out by value. Add, read and get mask
// interrupts for their whole run and, at task level, also hold the kernel's
// task lock, so tasks and interrupt handlers may share a FIFO. Definition
// and size queries take no lock (FIFOs are defined during start-up).
#pragma once

#include <stdint.h>

#define FIFO_ID_MIN 1u
#define FIFO_ID_MAX 32u
#define FIFO_NO_MEM 0u
#define FIFO_INVALID_ID (-1)
#define FIFO_STANDARD_MODE 0u
#define FIFO_CIRCULAR_MODE 1u

typedef struct FIFO_MemoryStateSt {
  uint16_t ID;
  uint16_t NumOfElement; // capacity in elements
  uint16_t ElementSize;  // bytes per element
  uint16_t Count;        // elements held
  uint16_t Peak;         // highest Count since the definition
  uint8_t OperatingMode; // FIFO_STANDARD_MODE / FIFO_CIRCULAR_MODE
  uint8_t* pBaseAddr;
  uint8_t* pLimitAddr; // first address behind the buffer
  uint8_t* pReadPtr;   // oldest element
  uint8_t* pWritePtr;  // next free place
} FIFO_MemoryState;

// Module state: the caller's table, its size and the FIFOs defined so far.
extern FIFO_MemoryState* FIFO_Manager;
extern uint8_t FIFO_ManagerSize;
extern uint16_t FIFO_NumOfMemory;

// Clears the table and sets the FifoMem_service ready bit (Fifo_InitError
// for a null table or size 0).
void FIFO_InitializeManager(FIFO_MemoryState* table, uint8_t size);
// The new FIFO's number, 0 when refused (service not started, bad
// parameters: with their faults; table full: without).
uint16_t FIFO_DefineMemory(uint16_t elements, uint16_t element_size, uint8_t* buffer, uint8_t mode);
uint8_t FIFO_AddElement(uint16_t fifo, const void* element); // 1 stored
uint8_t FIFO_ReadElement(uint16_t fifo, void* dest);         // 1: oldest copied, kept
uint8_t FIFO_GetElement(uint16_t fifo, void* dest);          // 1: oldest removed (copied unless dest null)
int16_t FIFO_GetSize(uint16_t fifo);                         // Count, FIFO_INVALID_ID for a bad number
