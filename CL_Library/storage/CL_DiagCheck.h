// Check words of the configuration sections kept in FRAM (sections 1 to 7):
// the stored copies carry no check of their own and their layout is fixed,
// so each section's CRC-32 is kept beside them, at FRAM 0x8C0 + 8 (n - 1):
// a tag word, then the CRC-32 (start 0) of the copy's `Length` bytes.
//
// Tags: "clean" (the CRC holds for the copy), "open" (a write into the copy
// is under way or was made since the CRC was taken: nothing to check). A
// write into a section's copy first turns its tag open; once the section has
// had no write for a second, the diagnostic task reads the copy back,
// writes the CRC and then the clean tag. A tag torn between the two states
// still has a valid CRC behind it (the open tag is written alone, before
// the copy changes; the CRC is written before the clean tag). Zero words
// over a section that is not all zeros are a copy made before the check
// words existed: taken as open. Anything else (zeroed, erased or random
// FRAM, a flipped byte under a clean tag) fails the section's load.
//
// Kernel objects: the section-write claim of CL_DiagJournal.h guards the
// open states and every write posted here (the marking is done by the
// claim's holder, the renewal takes the claim); the PROM queue is empty
// while a CRC is taken (PROM_CommandInProgress).
#pragma once

#include <stdint.h>

#define DIAG_CHECK_ADDRESS 0xFF0008C0u // check words of sections 1..7, 8 bytes each
#define DIAG_CHECK_WORD_SIZE 8u
#define DIAG_CHECKED_SECTIONS 7u
#define DIAG_CHECK_FAILED 0x600u // word 2 of Diag_GetConfigError (word 1: the section)

// The claim's holder, before it posts a write of FRAM bytes [offset,
// offset + length): turns the tags of the checked sections it touches open.
// 1 when the write may follow, 0 when a tag could not be posted.
uint8_t DIAG_MarkSectionsChanging(uint16_t offset, uint16_t length);
// Section n has just been loaded into its working memory at start: 1 when
// its copy passed its check (or has none to pass), 0 when it failed: the
// fault is raised, the working memory is reset to the defaults it starts
// from (zeros) and the defaults are written to the copy.
uint8_t DIAG_CheckLoadedSection(uint8_t n);
// 1 when section n's copy passed its CRC at this start's load (an open copy,
// or one from before the check words, was taken unchecked: 0).
uint8_t DIAG_SectionCheckedClean(uint8_t n);
// Diagnostic task, every 50 ms: renews the CRC of open sections that had no
// write for a second.
void DIAG_RefreshSectionChecks(void);
