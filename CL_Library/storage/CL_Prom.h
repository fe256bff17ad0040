// PROM service: the non-volatile address space and the "PROM" task.
//
// Non-volatile addresses (32 bits):
//   0xFF000000 + x   serial FRAM byte x (x below the FRAM size);
//   0xFFFF0000 + x   serial EEPROM byte x (none fitted: size 0);
//   0x0C000000 + s * 0x10000 + o   serial flash, 64 KiB sector s, byte o;
//   application address a = FRAM byte 0x2000 + a (NV address a - 0xFFE000).
//
// Synchronous calls (any task, also before the task runs) guard the drivers
// with kernel resource 14 (FRAM and flash) or 15 (EEPROM), try up to three
// times with 5 ms pauses and raise Prom_Read/Write{Fram,Flash,Eeprom}Error
// on a final failure. Posting calls send a 20-byte command block to the
// PROM task (mailbox 7, event 1), which executes the commands one at a time
// in arrival order and reports completion only by a kernel event to the
// wake-up task (255: none). At most 16 commands may be pending (counted in
// PROM_CommandInProgress under kernel semaphore 11).
//
// A read reports its ending event only when the data are in the
// destination; a read outside its memory, one the driver failed, or one
// dropped under a lock reports its failed event instead (0x200 when it gave
// 255). A ring memory's own writes and erases (PROM_CMD_RING) are carried
// out also while a lock drops other commands: the ring's definition in FRAM
// already describes them, so dropping them would leave it ahead of the flash.
#pragma once

#include <stdint.h>

#include "CL_Message.h"

// Memory types of the commands (byte prom_type).
#define PROM_TYPE_APP_DATA 0u     // application offset, runs as FRAM 0x2000 + offset
#define PROM_TYPE_EEPROM 1u       // serial EEPROM (none fitted)
#define PROM_TYPE_FRAM 2u         // serial FRAM offset
#define PROM_TYPE_FLASH_MODIFY 3u // serial flash, read-modify-write of the sector
#define PROM_TYPE_FLASH_DIRECT 4u // serial flash, written into erased flash
#define PROM_TYPE_COUNT 5u

// No wake-up task, event or resource of a posted command.
#define PROM_NO_TASK 255u
#define PROM_NO_EVENT 255u
#define PROM_NO_RESOURCE 255u
#define PROM_DEFAULT_SUCCESS_EVENT 0x100u // signalled when success_event is 255
#define PROM_DEFAULT_FAILED_EVENT 0x200u  // signalled when failed_event is 255

#define PROM_PRIORITY 160u
#define PROM_STACK_SIZE 1024u
#define PROM_MESSAGE_EVENT 0x0001u
#define PROM_MAX_SIMULTANEOUS_COMMANDS 16
#define PROM_COMMAND_WAITING_TIME 10u // ms waited once when commands are pending
#define PROM_RESOURCE 14u             // FRAM and flash
#define PROM_EEPROM_RESOURCE 15u
#define PROM_COUNT_SEMAPHORE 11u
#define PROM_RESOURCE_REFUSED (-16) // a try whose resource could not be taken

// Non-volatile address space.
#define NV_FRAM_BASE 0xFF000000u
#define NV_FLASH_BASE 0x0C000000u
#define NV_EEPROM_BASE 0xFFFF0000u
#define NV_FLASH_SECTOR_SIZE 0x10000u
#define NV_APP_DATA_OFFSET 0xFFE000u // application address a = NV address a - this
#define NV_APP_DATA_FRAM 0x2000u     // FRAM offset of application address 0

// Flags of a command block (byte 1 of the block).
#define PROM_CMD_RING 0x01u       // a ring memory's own write or erase: never dropped under a lock
#define PROM_CMD_WRAP 0x02u       // a flash read past its sector's end goes on at offset 0 of next_sector
#define PROM_CMD_CHECKED 0x04u    // a FRAM write carried out by the sections' checked write (CL_DiagJournal.h)
#define PROM_CMD_JOURNALLED 0x08u // with PROM_CMD_CHECKED: the journal ring holds the write's image

// Module state.
extern int8_t PROM_CommandInProgress; // posted, not yet executed (semaphore 11)
extern uint8_t PROM_MemoryAccessLocked;

// ---- the task
// Creates "PROM" (priority 160, 1024-byte stack), binds mailbox 7 to event 1,
// starts it and waits 10 ms. 0, or the kernel's code (+4 binding failed, +2
// start failed) with Fault__Task_StartError (7, slot + (result << 8)).
uint8_t PROM_StartService(void);
void PROM_ProcessTask(void);
// The task's slot, the wake-up task of a ring memory's commands.
extern uint8_t PROM_Slot;
// Fills the storage room's rows of the lower rooms' hook tables (the core
// room's history log for debug text); called by CL_RegisterRoomHooks()
// before the kernel starts.
void PROM_RegisterHooks(void);

// ---- posting operations: 1 posted, 0 not (with a fault and debug line
// where the block could not be sent)
// The ending event once the data are in `dest`; on a failure `failed_event`
// instead (PROM_DEFAULT_FAILED_EVENT when 255).
uint8_t PROM_ReadArrayFromMemory(uint8_t* dest, uint16_t length, uint8_t type, uint8_t sector, uint16_t offset,
                                 uint8_t task, uint8_t ending_event, uint8_t resource,
                                 uint8_t failed_event = PROM_NO_EVENT);
// Copies the data into a new managed-memory handle that travels with the command.
uint8_t PROM_WriteArrayToMemory(const uint8_t* src, uint16_t length, uint8_t type, uint8_t sector, uint16_t offset,
                                uint8_t task, uint8_t success_event, uint8_t failed_event, uint8_t resource);
// The caller's filled handle travels with the command (the PROM task
// releases it); refused (handle stays with the caller) when the handle is
// not in use or holds fewer than `length` bytes.
// A write into FRAM carried out in its turn by the sections' checked write
// (DIAG_CarryOutCheckedWrite, CL_DiagJournal.h): the write and the check
// word of the section it lands in, whole-or-nothing; `journalled`: the
// journal ring holds its image. The data travel as PROM_WriteArrayToMemory's.
uint8_t PROM_PostCheckedWrite(const uint8_t* src, uint16_t length, uint16_t offset, uint8_t journalled, uint8_t task,
                              uint8_t success_event, uint8_t failed_event, uint8_t resource);
uint8_t PROM_WriteVirtualArrayToMemory(uint16_t handle, uint16_t length, uint8_t type, uint8_t sector, uint16_t offset,
                                       uint8_t task, uint8_t success_event, uint8_t failed_event, uint8_t resource);
uint8_t PROM_WriteByteToMemory(uint8_t value, uint8_t type, uint8_t sector, uint16_t offset, uint8_t task,
                               uint8_t success_event, uint8_t failed_event, uint8_t resource);
uint8_t PROM_WriteWordToMemory(uint16_t value, uint8_t type, uint8_t sector, uint16_t offset, uint8_t task,
                               uint8_t success_event, uint8_t failed_event, uint8_t resource);
uint8_t PROM_WriteDWordToMemory(uint32_t value, uint8_t type, uint8_t sector, uint16_t offset, uint8_t task,
                                uint8_t success_event, uint8_t failed_event, uint8_t resource);
uint8_t PROM_WriteFloatToMemory(float value, uint8_t type, uint8_t sector, uint16_t offset, uint8_t task,
                                uint8_t success_event, uint8_t failed_event, uint8_t resource);
// Sectors 4..127 only; the ending event is signalled whatever the result.
uint8_t PROM_EraseFlashSectors(uint8_t first, uint8_t last, uint8_t task, uint8_t ending_event);

// ---- a ring memory's flash commands (CL_Ring.cpp), marked PROM_CMD_RING; 1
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

// ---- synchronous operations: 0 success, any other value an error
int32_t PROM_ReadNVData(uint32_t address, uint16_t size, uint8_t* data);  // FRAM or EEPROM range, else -1
int32_t PROM_ReadAppData(uint32_t address, uint16_t size, uint8_t* data); // application address
int32_t PROM_WriteAppData(uint32_t address, uint16_t size, const uint8_t* data);
int32_t PROM_ReadSerialFRAM(uint32_t address, uint16_t size, uint8_t* data);
int32_t PROM_WriteSerialFRAM(uint32_t address, uint16_t size, const uint8_t* data);
int32_t PROM_ReadSerialFlash(uint32_t address, uint32_t size, uint8_t* data);
int32_t PROM_WriteNVData(uint32_t address, uint16_t size, const uint8_t* data);
int32_t PROM_WriteSerialFlash(uint32_t address, uint32_t size, const uint8_t* data);
int32_t PROM_ReadSerialEEProm(uint32_t address, uint16_t size, uint8_t* data);
int32_t PROM_WriteSerialEEProm(uint32_t address, uint16_t size, const uint8_t* data);
// Time-out T in ms for the whole call (0: no limit).
int32_t PROM_ReadSerialFramWithTimeout(uint32_t address, uint16_t size, uint8_t* data, uint16_t timeout);
int32_t PROM_WriteSerialFramWithTimeout(uint32_t address, uint16_t size, const uint8_t* data, uint16_t timeout);
int32_t PROM_ReadSerialFlashWithTimeout(uint32_t address, uint32_t size, uint8_t* data, uint16_t timeout);
int32_t PROM_WriteSerialFlashWithTimeout(uint32_t address, uint32_t size, const uint8_t* data, uint16_t timeout);
int32_t PROM_ReadSerialEEPromWithTimeout(uint32_t address, uint16_t size, uint8_t* data, uint16_t timeout);
int32_t PROM_WriteSerialEEPromWithTimeout(uint32_t address, uint16_t size, const uint8_t* data, uint16_t timeout);
int32_t PROM_ModifySerialFlash(uint32_t address, uint32_t size, const uint8_t* data);
uint32_t PROM_GetSerialEEPromSize(void); // 0: none fitted
void PROM_IncrementCommandInProgress(void);
void PROM_DecrementCommandInProgress(void);
