// Journal of whole-section writes to FRAM: a section kept in FRAM is
// rewritten in place by one FRAM write, which a power cut can tear (the
// first bytes new, the rest old). Before that write the new image goes to
// the journal ring in the serial flash and a marker naming it (with its
// CRC-32) to FRAM; the marker is cleared behind the write. A start that
// finds a valid marker writes the journalled image again, so the section
// reads back as before or after the save, never as a mix. A variable save
// is whole-or-nothing the same way, through a record of its bytes in FRAM
// (DIAG_PostVariableWrite). Every such write is carried out by the PROM
// task in its turn (DIAG_CarryOutCheckedWrite): the record or the marker,
// the bytes, the check word of the section they land in (CL_DiagCheck.h),
// the clearing; the record and the marker carry the section's next check,
// so a start that completes a write completes its check too.
//
// Kernel objects: resource 12 named in every command posted here (the PROM
// task holds it while it copies); the journal ring (resource 9 of the ring
// service); a write in progress is claimed under the kernel's task lock,
// and so is the queue of variable writes that wait for its end (posted by
// the claim's holder as it releases the claim) or for room in the PROM
// queue (posted by the diagnostic task).
#pragma once

#include <stdint.h>

#define DIAG_JOURNAL_RING_OFFSET 0x09D0u        // ring definition in FRAM (10 bytes)
#define DIAG_JOURNAL_MARKER_ADDRESS 0xFF0009E0u // marker of the write in progress (24 bytes)
#define DIAG_JOURNAL_MARKER_SIZE 28u
#define DIAG_JOURNAL_FIRST_SECTOR 121u // serial-flash sectors 121 and 122
#define DIAG_JOURNAL_SECTORS 2u
#define DIAG_VARIABLE_RECORD_ADDRESS 0xFF000800u // record of the variable write in progress (148 bytes)
#define DIAG_VARIABLE_RECORD_BYTES 128u          // longer variables are journalled like a section
#define DIAG_VARIABLE_RECORD_SIZE 148u           // the record: magic, seal, offset, length, check, section, bytes

extern uint8_t DIAG_JournalRing; // DIAG_NO_RING until first needed

// Journals the coming write of `length` bytes of `image` to FRAM offset
// `offset` (section `section`) and takes the claim: 1 journalled, 0 the
// journal could not be written. Either way the caller then posts its write
// with PROM_PostCheckedWrite (`journalled`: the result) and calls
// DIAG_CloseSectionJournal.
uint8_t DIAG_OpenSectionJournal(uint8_t section, uint16_t offset, const uint8_t* image, uint16_t length);
// Ends the claim taken by DIAG_OpenSectionJournal.
void DIAG_CloseSectionJournal(void);
// PROM task, in a checked write's turn (PROM_PostCheckedWrite): writes
// `length` bytes of `data` to FRAM offset `offset` whole-or-nothing with
// the check word of the section they land in: (1) the variable record
// (up to 128 bytes) or, for a journalled image, the marker, each carrying
// the section's next check, (2) the bytes, (3) the hardware section's
// reference when the write is that section's whole copy, (4) the check
// word, (5) the record or marker cleared. 1 when the bytes were written.
uint8_t DIAG_CarryOutCheckedWrite(uint16_t offset, const uint8_t* data, uint16_t length, uint8_t journalled);
// Takes the claim over writes into the sections' FRAM copies without
// waiting: 1 taken (variable saves of other tasks wait in the queue meanwhile),
// 0 another task holds it.
uint8_t DIAG_TryClaimSectionWrites(void);
// Ends that claim, posting the variable writes taken meanwhile.
void DIAG_ReleaseSectionWrites(void);
// Waits while another task has a journalled write open.
void DIAG_WaitForSectionJournal(void);
// A variable save's FRAM write of `length` bytes to FRAM offset `offset`,
// whole-or-nothing, without waiting for another task's section write nor
// more than one 10 ms poll for room in the PROM queue (its caller may hold
// the settings lock): 1 posted (the record, the write, the record's
// clearing); 0 taken, to be posted by the task whose write is open right
// behind the clearing of its marker (so no replay undoes it), or, without
// room in the PROM queue, by the diagnostic task once there is room; -1
// not posted (16 writes waiting, no memory): the copy keeps its old value.
int8_t DIAG_PostVariableWrite(uint16_t offset, const uint8_t* bytes, uint16_t length);
// The diagnostic task's cycle: posts the variable writes that wait for room
// in the PROM queue (it may wait for that room) unless a write is open.
void DIAG_PostWaitingVariableWrites(void);
// Completes a journalled write, then a variable write, that a power cut
// interrupted; once per start (later calls return at once). Called before
// FRAM sections are read and before the first variable save.
void DIAG_SettleSectionJournal(void);
