// What the core room (descriptors, ring memories, log) calls of the rooms
// above it, declared here and defined there, so that no core file includes
// a header of a higher room: the PROM service's synchronous reads and writes
// and a ring memory's flash commands (storage, CL_Prom.cpp), the bridge's
// date-and-time state (bridge, CL_Bridge.cpp) and the copy of a ring memory
// to the file server (file_server, CL_FileCommands.cpp). The owners' headers
// include this one. A fault is reported through Fault_Report.h (below the
// runtime library; the faults room implements it).
#pragma once

#include <stdint.h>

// ------------------------------------------------------------ storage: PROM
// Non-volatile address space (CL_Prom.h describes it whole).
#define NV_FRAM_BASE 0xFF000000u
#define NV_FLASH_BASE 0x0C000000u

// The PROM task's slot, the wake-up task of a ring memory's commands (kept
// by the PROM service, CL_Prom.cpp, which creates the task).
extern uint8_t PROM_Slot;

// No wake-up task, event or resource of a posted command.
#define PROM_NO_TASK 255u
#define PROM_NO_EVENT 255u
#define PROM_NO_RESOURCE 255u

// Synchronous operations: 0 success, any other value an error.
int32_t PROM_ReadNVData(uint32_t address, uint16_t size, uint8_t* data);  // FRAM or EEPROM range, else -1
int32_t PROM_ReadAppData(uint32_t address, uint16_t size, uint8_t* data); // application address
int32_t PROM_WriteAppData(uint32_t address, uint16_t size, const uint8_t* data);
int32_t PROM_ReadSerialFRAM(uint32_t address, uint16_t size, uint8_t* data);
int32_t PROM_WriteSerialFRAM(uint32_t address, uint16_t size, const uint8_t* data);
int32_t PROM_ReadSerialFlash(uint32_t address, uint32_t size, uint8_t* data);

// A ring memory's flash commands (CL_Ring.cpp), marked PROM_CMD_RING; 1
// posted, 0 not. A record piece into erased flash, from `src` (copied) or
// from the filled `handle` (released by the PROM task; kept by the caller
// when refused).
uint8_t PROM_PostRingWrite(const uint8_t* src, uint16_t handle, uint16_t length, uint8_t sector, uint16_t offset,
                           uint8_t task, uint8_t success_event, uint8_t failed_event, uint8_t resource);
uint8_t PROM_PostRingErase(uint8_t first, uint8_t last, uint8_t task, uint8_t ending_event);
// A flash read of `length` bytes from `offset` of `sector` that goes on at
// offset 0 of `next_sector` past the sector's end: one command, one outcome.
uint8_t PROM_PostRingRead(uint8_t* dest, uint16_t length, uint8_t sector, uint16_t offset, uint8_t next_sector,
                          uint8_t task, uint8_t ending_event, uint8_t failed_event, uint8_t resource);

// ------------------------------------------------------------ bridge
// 1 once a time source on the bus gave the date and time (CL_StackObservers.cpp).
extern uint8_t BRIDGE_TimeAcquired;
// The bridge's time counter (4 ms cycles within ten minutes); the
// descriptors' date-and-time start-up (CL_Service.cpp) resets it.
extern uint16_t BRIDGE_TimeCounter;

// ------------------------------------------------------------ address_manager
// The board's CAN termination mode set by the application (CL_BUS_MODE_*,
// isobus_names.h; 3: nothing sent or received as bus 1).
extern uint8_t BUS_MODE;

// ------------------------------------------------------------ file_server
// Copies ring memory `p_RingId` into file `p_pFilename` on the file server;
// 1 handed over, 0 refused.
uint8_t FC_CopyRingBufferToFileserver(char* p_pFilename, uint8_t p_AppendMode, uint8_t p_RingId);
