// Check words of the configuration sections kept in FRAM (sections 1 to 7):
// the stored copies carry no check of their own and their layout is fixed,
// so each section's CRC-32 is kept beside them, at FRAM 0x8C0 + 8 (n - 1):
// a tag word ("clean"), then the CRC-32 (start 0) of the copy's `Length`
// bytes.
//
// The check agrees with the copy at every moment: every write into a copy
// is carried out by the PROM task in its turn (DIAG_CarryOutCheckedWrite,
// CL_DiagJournal.h), which takes the section's next check from the check
// in force and the bytes the write replaces (the CRC is linear: the bytes
// elsewhere in the copy are not read, so a byte damaged there stays found),
// and writes it behind the copy's bytes, both under the write's record or
// journal marker, so that a cut at any step leaves the old bytes with the
// old check or, completed at the next start, the new bytes with the new
// one. A start takes a copy only when its check holds, whatever stop came
// before it (a clean stop or a power-off while the settings were being
// saved); a copy from before the check words (zero words over a copy that
// is not all zeros) is taken and its check taken at its next write.
// Anything else (zeroed, erased or random FRAM, a flipped bit, an "open"
// tag an older firmware left) fails the section's load: the section starts
// from its defaults, told by name to the operator (DIAG_SectionReplaced,
// DIAG_SectionDamagedByte).
//
// Kernel objects: the load's results are written by the process task at
// its end-of-loading step and read after it; the check words are written
// by the PROM task (in a command's turn, or synchronously at the start's
// settling, before any section is read).
#pragma once

#include <stdint.h>

#define DIAG_CHECK_ADDRESS 0xFF0008C0u // check words of sections 1..7, 8 bytes each
#define DIAG_CHECK_WORD_SIZE 8u
#define DIAG_CHECKED_SECTIONS 7u
#define DIAG_CHECK_FAILED 0x600u // word 2 of Diag_GetConfigError (word 1: the section)

// Results of DIAG_NextSectionCheck.
#define DIAG_CHECK_NONE 0u  // the check in force is damaged: none can follow from it
#define DIAG_CHECK_GIVEN 1u // the next check is given
#define DIAG_CHECK_RENEW 2u // a copy from before the check words: taken from the copy once written

// Section n has just been loaded into its working memory at start: 1 when
// its copy passed its check (or has none to pass), 0 when it failed: the
// fault is raised, the working memory is reset to the defaults it starts
// from (zeros) and the defaults are written to the copy.
uint8_t DIAG_CheckLoadedSection(uint8_t n);
// 1 when section n's copy passed its CRC at this start's load (one from
// before the check words was taken unchecked: 0).
uint8_t DIAG_SectionCheckedClean(uint8_t n);
// 1 when this start replaced section n's copy by its defaults.
uint8_t DIAG_SectionReplaced(uint8_t n);
// The byte of section n (offset in the section) that a single flipped bit
// damaged, found from the check when the damage was that; -1 otherwise.
int32_t DIAG_SectionDamagedByte(uint8_t n);

// The checked section holding FRAM bytes [offset, offset + length) (its
// first byte decides); 0 when none.
uint8_t DIAG_CheckedSectionOf(uint16_t offset, uint16_t length);
// PROM task, before FRAM bytes [offset, offset + length) of section n's
// copy are written with `data`: the section's check once they are
// (DIAG_CHECK_*; `*check` set for DIAG_CHECK_GIVEN).
uint8_t DIAG_NextSectionCheck(uint8_t n, uint16_t offset, const uint8_t* data, uint16_t length, uint32_t* check);
// Writes section n's check word (clean tag, `check`); 1 done.
uint8_t DIAG_WriteSectionCheck(uint8_t n, uint32_t check);
// Takes section n's check from its copy as it lies in FRAM (a copy from
// before the check words, just written); 1 done.
uint8_t DIAG_RenewSectionCheck(uint8_t n);
