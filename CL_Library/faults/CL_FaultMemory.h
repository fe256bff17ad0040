// Fault memory, fault task and fault file. Up to ten records of faults
// that occurred (first and last time, occurrences, environment words,
// supply voltage, start-up count) kept across power cycles in FRAM with a
// RAM image (Faults), the start-up counter and the application checksum
// beside them, and an event ring in the serial flash that receives every
// set and reset transition. The "FAULT" task (priority 174) drains the
// fault manager's transition queue every 100 ms, updates the records and
// rewrites the FRAM image when something changed. The fault file
// "ECU_Faults_File.FLT" assembles the records, the faults set now and the
// event ring for the diagnostic tester.
//
// FRAM: two copies of the records, at 0 and at 0x500, each the ten 36-byte
// entries, their CRC-16 and a 3-byte tag (write sequence number and its
// CRC-8); 500 the application checksum at the last clear, 504 the CRC-8 of
// the start-up counter, 508 the counter. Event ring definition at FRAM 532,
// sectors 125-127. Every write of the records goes to the copy that does
// not hold the newest ones, with the next sequence number; a start takes
// the valid copy of the higher number, so a power cut inside a write keeps
// the records as they were before it.
//
// Only the fault task writes the records, links and names (besides
// Fault_InitFaultMemory before the kernel runs and Fault_ClearFaultMemory,
// which zeroes the image with interrupts off and the task lock held). The
// writes of the copies are serialised by a claim taken under the kernel's
// task lock (the fault task's cycle and a clear from the diagnostic task).
// Readers copy the image without a lock; the checksum they send is the one
// of what they copied.
#pragma once

#include <stdint.h>

#include "CL_Fault.h"
#include "cmx_tasks.h" // FAULT_Slot, Fault_ProcessTask (the kernel port starts the task)
#include "kwp_defs.h"

#define NUMBER_OF_FAULT_ENTRIES 10u
#define FAULT_VERSION 1u
#define FAULT_NAME_SIZE 25u
#define FAULT_ENTRIES_BYTES 360u
#define FAULT_MEMORY_BYTES 362u // entries and their CRC-16 as stored
#define FAULT_READ_ANSWER_BYTES 366u
#define FAULT_FRAM_COPY_A 0u     // first copy of the records
#define FAULT_FRAM_COPY_B 0x500u // second copy (0x430.. holds the terminal choice)
#define FAULT_COPY_BYTES 365u    // entries, CRC-16, sequence number (16 bits) and its CRC-8
#define FAULT_FRAM_APP_CRC 500u
#define FAULT_FRAM_COUNTER_CRC 504u
#define FAULT_FRAM_COUNTER 508u
#define FAULT_RING_OFFSET 532u
#define FAULT_RING_FIRST_SECTOR 125u
#define FAULT_RING_SECTORS 3u
#define FAULT_TIMER 10u
#define FAULT_TIMER_EVENT 0x0002u
#define FAULT_SUPPLY_CHANNEL 13u // 12 V electronics supply input
#define FAULT_FILE_MAX_READ 4083u

// Record status
#define FAULT_ENTRY_RESET_RECORD 0u
#define FAULT_ENTRY_SET 1u
#define FAULT_ENTRY_RESTORED 3u
#define FAULT_ENTRY_SET_AND_RESET 5u

typedef struct __attribute__((packed)) {
  uint16_t ID; // 0: empty
  uint8_t Version;
  uint8_t TimeFlags; // bits 0-1 of TimeFirst, bits 2-3 of TimeLast
  uint32_t TimeFirst;
  uint32_t TimeStampFirst;
  uint32_t TimeLast;
  uint32_t TimeStampLast;
  uint32_t Env1;
  uint32_t Env2;
  uint32_t StartupCounter;
  uint16_t SupplyVoltage;
  uint8_t Occurence;
  uint8_t Status;
} Fault_Entry;
static_assert(sizeof(Fault_Entry) == 36 && __builtin_offsetof(Fault_Entry, Env1) == 20 &&
                  __builtin_offsetof(Fault_Entry, SupplyVoltage) == 32 && __builtin_offsetof(Fault_Entry, Status) == 35,
              "fault entry layout");

typedef struct __attribute__((packed)) {
  Fault_Entry Entries[NUMBER_OF_FAULT_ENTRIES];
  uint16_t Checksum; // CRC-16 from 0 over the entries
  uint8_t Spare[2];
} Fault_Entries;
static_assert(sizeof(Fault_Entries) == 364 && __builtin_offsetof(Fault_Entries, Checksum) == 360, "fault memory");

typedef struct __attribute__((packed)) {
  uint16_t ID;
  uint8_t Version;
  uint8_t TimeFlags;
  uint32_t Time;
  uint32_t TimeStamp;
  uint32_t AppCRC;
  uint8_t Reserved1, Reserved3, Reserved2, Reserved4;
  uint32_t Env1;
  uint32_t Env2;
  uint32_t StartupCounter;
  uint16_t SupplyVoltage;
  uint8_t Checksum; // CRC-8 from 0 over the record with this byte 0
  uint8_t Status;   // 1 set, 0 reset
} Fault_Entry_Ring;
static_assert(sizeof(Fault_Entry_Ring) == 36 && __builtin_offsetof(Fault_Entry_Ring, Checksum) == 34,
              "fault event record");

typedef struct {
  uint32_t VersionOffset, VersionSize, EntriesOffset, EntriesSize, ActiveOffset, ActiveSize, EventsOffset,
      EventsSize; // the file's 32-byte header
  uint16_t EntriesCRC;
  uint16_t ActiveCRC;
  uint32_t EventsCRC; // running CRC-32 of the event bytes sent
} Fault_Header;

extern Fault_Entries Faults;
extern const Fault_Instance* FaultsEntryLink[NUMBER_OF_FAULT_ENTRIES];
extern char FAULT_Name[NUMBER_OF_FAULT_ENTRIES][FAULT_NAME_SIZE];
extern uint32_t StartupCounter;
extern uint8_t StartupCounterCRC;
extern uint32_t AppCRC;
extern uint8_t Fault_FRAM_Access;
extern uint8_t Fault_Flash_Access;
extern uint8_t Fault_RingBuffer;
extern uint32_t Fault_Time;
extern uint32_t Fault_TimeStamp;
extern uint8_t Fault_TimeFlags;
extern uint16_t Fault_NeedResyncFirst;
extern uint16_t Fault_NeedResyncLast;
extern Fault_Header Fault_HeaderFile;
extern uint32_t Fault_LastPosition;

void Fault_InitFaultMemory(void);
uint8_t Fault_ClearFaultMemory(void);            // 0 cleared, 1 the FRAM write failed
uint16_t Fault_ReadFaultMemory(uint8_t* p_Dest); // 366 bytes: entries, CRC-16, start-up counter
uint8_t Fault_GetNumberOfInternalActiveMemoryFaults(void);
uint16_t Fault_CopyActiveFaults(uint8_t* p_Dest, uint16_t p_Size);
uint16_t Fault_CopyFaultEntriesAndCalculateCRC16(uint8_t* p_Dest, uint16_t p_Size);
kwp_ret_e Fault_ProcessKWPGetFileLength(uint32_t* p_Length);
kwp_ret_e Fault_ProcessKWPReadFile(uint32_t p_Offset, uint8_t* p_Dest, uint32_t p_Size);
kwp_ret_e Fault_ReadFaultFile(uint8_t* p_Buffer, uint16_t p_DataLength, uint16_t p_SizeLimit, uint16_t* p_AnswerSize);
uint8_t Fault_DefineMemoryAccess(void);
void Fault_CalculateDate(void);
void Fault_UpdateFaultNameBuffer(const Fault_Instance* p_Fault, uint8_t p_Index);
uint32_t Fault_GetLowestPrioValueAndIndex_I(void); // weight bits 0-15, index bits 16-23
// Seconds since 1970-01-01 00:00 of a calendar date (no time zone); 0 for
// dates before 1970 (a tractor without time information).
uint32_t Fault_MakeTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second);
