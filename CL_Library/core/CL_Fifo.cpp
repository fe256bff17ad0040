// FIFO manager (CL_Fifo.h). Kernel objects: the task lock (add, read, get at
// task level). Registers: PRIMASK (interrupts off during add, read, get).
// Faults: Fifo_InitError, Fifo_ServiceNotStarted, Fifo_BadId,
// Fifo_InvalidDestPointer, BadParameterInFctCall (caller's address first).
#include "CL_Fifo.h"

#include <string.h>

#include "CL_Section.h"
#include "CL_Service.h"
#include "CL_CoreHooks.h"
#include "Fault_Report.h"
#include "cmx_kernel.h"
#include "stm32f427.h"

// Keeps ring buffers behind numbers instead of pointers: FIFO_InitializeManager takes over the
// caller's table, and each accepted FIFO_DefineMemory call fills the next record and returns its
// table index plus one. The element operations turn that number back into a record through fifo_of
// and move its two pointers around the ring. Count tells full from empty, since the pointers are
// equal in both cases. Faults met inside a locked section are noted there and raised after it
// ends.
FIFO_MemoryState* FIFO_Manager;
uint8_t FIFO_ManagerSize;
uint16_t FIFO_NumOfMemory;

namespace {

// Number 0 (FIFO_NO_MEM) and numbers not yet defined give null, so the result of a refused
// definition is rejected here.
FIFO_MemoryState* fifo_of(uint16_t fifo) {
  if (!FIFO_Manager || fifo < FIFO_ID_MIN || fifo > FIFO_NumOfMemory) return nullptr;
  return &FIFO_Manager[fifo - 1u];
}

// The limit lies a whole number of elements behind the base, so the pointer lands exactly on it
// before wrapping: 3 elements of 4 bytes give the offsets 0, 4, 8, 0.
void advance(const FIFO_MemoryState& f, uint8_t*& p) {
  p += f.ElementSize;
  if (p >= f.pLimitAddr) p = f.pBaseAddr;
}

// Read (remove false) or get (remove true): 1 when an element was there.
uint8_t take(uint16_t fifo, void* dest, bool remove, uint32_t caller) {
  const Fault_Instance* fault = nullptr;
  // Stays 0 without a fault when the FIFO is empty, so callers can drain it in a loop.
  uint8_t r = 0;
  {
    IrqTaskSection s;
    FIFO_MemoryState* f = fifo_of(fifo);
    if (!f) {
      fault = &Fault__Fifo_BadId;
    } else if (f->Count) {
      if (!remove && !dest) {
        fault = &Fault__Fifo_InvalidDestPointer;
      } else {
        if (dest) memcpy(dest, f->pReadPtr, f->ElementSize);
        if (remove) {
          --f->Count;
          advance(*f, f->pReadPtr);
        }
        r = 1;
      }
    }
  }
  if (fault) CORE_SetFault(fault, caller, fifo);
  return r;
}

} // namespace

__attribute__((noinline)) void FIFO_InitializeManager(FIFO_MemoryState* table, uint8_t size) {
  FIFO_Manager = table;
  FIFO_ManagerSize = size;
  FIFO_NumOfMemory = 0;
  if (!table || size == 0u) {
    CORE_SetFault(&Fault__Fifo_InitError, CALLER_ADDRESS(), (table ? 0u : 1u) | (size ? 0u : 2u));
    return;
  }
  memset(table, 0, sizeof(FIFO_MemoryState) * size);
  SERVICE_SetReady(SERVICE_FIFOMEM_READY);
}

__attribute__((noinline)) uint16_t FIFO_DefineMemory(uint16_t elements, uint16_t element_size, uint8_t* buffer,
                                                     uint8_t mode) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!SERVICE_IsReady(SERVICE_FIFOMEM_READY) || !FIFO_Manager) {
    CORE_SetFault(&Fault__Fifo_ServiceNotStarted, caller, CL_Services.BasicServices.Value);
    return FIFO_NO_MEM;
  }
  const uint32_t bits = (elements ? 0u : 1u) | (element_size ? 0u : 2u) | (buffer ? 0u : 4u);
  if (bits) {
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, bits);
    return FIFO_NO_MEM;
  }
  if (FIFO_NumOfMemory >= FIFO_ManagerSize || FIFO_NumOfMemory >= FIFO_ID_MAX) return FIFO_NO_MEM;
  FIFO_MemoryState& f = FIFO_Manager[FIFO_NumOfMemory];
  f.NumOfElement = elements;
  f.ElementSize = element_size;
  f.Count = 0;
  f.Peak = 0;
  f.OperatingMode = mode;
  f.pBaseAddr = buffer;
  f.pLimitAddr = buffer + uint32_t(elements) * element_size;
  f.pReadPtr = f.pWritePtr = buffer;
  f.ID = ++FIFO_NumOfMemory;
  return f.ID;
}

__attribute__((noinline)) uint8_t FIFO_AddElement(uint16_t fifo, const void* element) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t r = 0;
  bool bad = false;
  {
    IrqTaskSection s;
    FIFO_MemoryState* f = fifo_of(fifo);
    if (!f || !element) {
      bad = true;
    } else {
      // Dropping the oldest element makes the room tested for below: a full FIFO of 3 goes from
      // Count 3 to 2 and back to 3. A full standard FIFO fails that test and returns 0 without a
      // fault.
      if (f->OperatingMode == FIFO_CIRCULAR_MODE && f->Count >= f->NumOfElement) {
        --f->Count;
        advance(*f, f->pReadPtr);
      }
      if (f->Count < f->NumOfElement) {
        memcpy(f->pWritePtr, element, f->ElementSize);
        if (++f->Count > f->Peak) f->Peak = f->Count;
        advance(*f, f->pWritePtr);
        r = 1;
      }
    }
  }
  if (bad) CORE_SetFault(&Fault__Fifo_BadId, caller, fifo);
  return r;
}

__attribute__((noinline)) uint8_t FIFO_ReadElement(uint16_t fifo, void* dest) {
  return take(fifo, dest, false, CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t FIFO_GetElement(uint16_t fifo, void* dest) {
  return take(fifo, dest, true, CALLER_ADDRESS());
}

__attribute__((noinline)) int16_t FIFO_GetSize(uint16_t fifo) {
  // Count is read without a lock, so an interrupt or another task may change it before the caller
  // uses it.
  const FIFO_MemoryState* f = fifo_of(fifo);
  if (!f) {
    CORE_SetFault(&Fault__Fifo_BadId, CALLER_ADDRESS(), fifo);
    return FIFO_INVALID_ID;
  }
  return int16_t(f->Count);
}
