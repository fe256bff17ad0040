// Ring memories: circular byte logs of 2 to 16 consecutive 64 KiB sectors of
// the serial flash. Writers append records of up to 64 KiB; readers read by
// logical offset, 0 being the first byte of the oldest sector held. The flash
// is only written when erased: the sector after the writing one is erased
// ahead once the writer passes the middle of its sector, and when the ring
// is full the oldest sector is erased and its data dropped. The write
// position survives resets in a 10-byte definition kept in FRAM (or in the
// application's data area), rewritten with every append and erase ahead.
// All flash traffic goes through the PROM service; appends and reads post
// commands to the PROM task, whose events tell the writer or reader when
// its command is done. A ring's writes and erases are marked as its own
// and are carried out also while a tester's lock drops other commands, so
// an append lands whole or is refused with the definition unchanged.
//
// Rings are registered (ids 0..15 in order) after the PROM task has
// started, which clears the table. Re-registration with the same
// configuration, filling byte, first sector and size continues the stored
// ring; any change, or a definition that cannot be trusted, erases it.
// A stored definition is checked against the flash when taken over, so a
// power cut at any write or erase step leaves every record appended before
// readable and the ring usable.
//
// Kernel resource 9 serialises registration, appends, reads and emptying of
// all rings (a caller may hold it already). The PROM task sets a ring's
// LastOperation to 1 (a single byte store) when the ring's own erase is done.
#pragma once

#include <stdint.h>

// Definition as stored (little-endian, 10 bytes).
typedef struct __attribute__((packed)) RingMemorySt {
  uint8_t CRC8;          // CRC-8 from 0 over bytes 1..9
  uint8_t Config;        // RING_SPLIT_DATA, RING_ERASE_PENDING, other bits the owner's
  uint8_t FillingChar;   // fills the end of a sector (RING_SPLIT_DATA)
  uint8_t Base;          // first serial-flash sector
  uint8_t Size;          // sectors, 2..16
  uint8_t WritingSector; // ring-relative sector being written
  uint16_t SectorOffset; // next free byte in the writing sector
  uint8_t ReadingSector; // ring-relative sector of the oldest data; RING_EMPTY when empty
  uint8_t ErasedSector;  // ring-relative sector most recently erased ahead of the writer
} RingMemory;
static_assert(sizeof(RingMemory) == 10 && __builtin_offsetof(RingMemory, SectorOffset) == 6 &&
                  __builtin_offsetof(RingMemory, ErasedSector) == 9,
              "ring definition layout");

#define RING_EMPTY_CONFIG 0x00u
#define RING_SPLIT_DATA 0x01u    // a record that does not fit goes whole into the next sector
#define RING_ERASE_PENDING 0x80u // the sector after the writing one is still to be erased
#define RING_EMPTY 255u
#define RING_MEMORY_SIZE_MIN 2u
#define RING_MEMORY_SIZE_MAX 16u
#define RING_MEMORY_NUMBER 16u
#define RING_NO_RING 255u
#define RING_SECTOR_SIZE 0x10000u
#define RING_FIRST_SECTOR_MIN 4u // sectors 0..3 are never erased by command
#define RING_SECTOR_LIMIT 128u   // sectors 0..127

// Where the definition is kept.
#define RING_MGT_IN_NV_APP_MEM 0u // application data area, application address MemOffset
#define RING_MGT_IN_FRAM 1u       // FRAM offset MemOffset

// LastOperation
#define RING_MEMORY_UNDEFINED (-1)
#define RING_OP_NONE 0 // erase of a new ring pending
#define RING_OP_INIT 1 // erased (set by the PROM task)
#define RING_OP_CRC_OK 2
#define RING_OP_APPEND_DATA 3
#define RING_OP_ERASE_SECTOR 4
#define RING_OP_READ_DATA 5
#define RING_OP_ACCESS_ERROR (-3)

typedef struct RingManagerSt {
  int8_t LastOperation;
  uint8_t MemType;    // RING_MGT_IN_NV_APP_MEM / RING_MGT_IN_FRAM
  uint16_t MemOffset; // of the definition
  RingMemory MemDef;  // working copy
} RingManager;

extern RingManager RING_Manager[RING_MEMORY_NUMBER];
extern uint8_t RING_BufferNumber;

// Ring id, or RING_NO_RING (with Ring_ServiceNotActive, Ring_NoFreeHandle,
// Ring_BadSegmentSize; first sector outside 4..127 counts as a bad size).
// Waits until the PROM service is ready.
uint8_t RING_InitializeMemory(uint8_t mem_type, uint16_t mem_offset, uint8_t config, uint8_t filling_char,
                              uint8_t first_sector, uint8_t sectors);
// 1 when the record was posted and the definition written. Completion: the
// success or failed event of the write of the record (or its last piece).
uint8_t RING_AppendDataUsingSignaling(uint8_t ring, uint16_t size, const uint8_t* data, uint8_t task,
                                      uint8_t success_event, uint8_t failed_event, uint8_t resource);
uint8_t RING_AppendData(uint8_t ring, uint16_t size, const uint8_t* data);
// The record is in the caller's managed-memory handle (released by the PROM
// task once written; kept by the caller when the append fails). A record
// that does not fit the writing sector always starts the next one.
uint8_t RING_AppendVirtualDataUsingSignaling(uint8_t ring, uint16_t size, uint16_t handle, uint8_t task,
                                             uint8_t success_event, uint8_t failed_event, uint8_t resource);
// Posts the read (one command, also over a sector end): the ending event
// tells the reader the data are there, the failed event (0x200 when 255)
// that they are not.
uint8_t RING_ReadData(uint8_t ring, uint32_t offset, uint16_t size, uint8_t* dest, uint8_t task, uint8_t ending_event,
                      uint8_t resource, uint8_t failed_event = 255u);
uint8_t RING_ReadDirectData(uint8_t ring, uint32_t offset, uint16_t size, uint8_t* dest); // 1 read
int32_t RING_GetDataSize(uint8_t ring); // bytes held (filler included), -1 bad ring
uint8_t RING_CheckIfBufferIsUseable(uint8_t ring);
uint8_t RING_EraseData(uint8_t ring);
uint8_t RING_EraseNextSector(uint8_t ring);
uint8_t RING_ReadMemoryDefinition(uint8_t ring);
uint8_t RING_WriteMemoryDefinition(uint8_t ring);

// Services of the PROM task: clears the table at its start; reports the end
// of a ring's own erase (posted with the PROM task as wake-up task and the
// ring id as event).
void RING_InitializeManager(void);
void RING_EraseCompleted(uint8_t ring, bool erased);
