// The object identifiers of the sprayer's pool (UserApp/pools/) that the
// operator interface sends terminal commands to, with the kind of command
// each takes. The names themselves are generated from the pool descriptions
// (symbol= in UserApp/pools/*.pool, the header UI_PoolNames.h), so a name
// and its object cannot drift apart; here are the bases of numbered object
// families and the kinds. UI_PoolObjectTable lists every range so that a
// test can check each against the compiled pool.
#pragma once

#include <stdint.h>

#include "UI_PoolNames.h"

// A soft key's identity: the key object of position p (1..10) of soft key
// mask m is m x 10 + p - 1, the object pointer that shows a key at that
// position is 10000 + that key.
#define UI_SK_KEY(mask, position) uint16_t((mask)*10u + (position)-1u)
#define UI_SK_POINTER(mask, position) uint16_t(10000u + (mask)*10u + (position)-1u)

// The soft key masks of the application: UI_SKM_BASE + an offset of
// 1..99 (stored as the offset).
#define UI_SKM_BASE 600u
// The section strip: element e = 0..17 over all sections.
#define UI_SECTION_ELEMENTS 18u
// The block objects of the application's groups: base + block number.
#define UI_BLOCKS_HYDRAULICS 31000u
#define UI_BLOCKS_GLOBAL 32000u
#define UI_BLOCKS_WORKINGINFO 33000u
#define UI_BLOCKS_COUNTERS 33100u
// The block number of a block object of the hydraulics or the global group.
#define UI_HYD_BLOCK(object) uint8_t((object)-UI_BLOCKS_HYDRAULICS)
#define UI_GLOBAL_BLOCK(object) uint8_t((object)-UI_BLOCKS_GLOBAL)
// The density names UI_TXT_DENSITY .. + 9.
#define UI_DENSITY_NAMES 10u
// The boom sections page's section lines: the plain lines just before
// those with the side (five each).
#define UI_OBJ_SECTION_LINE_FIRST uint16_t(UI_OBJ_SECTION_SIDE_LINE_FIRST - 5u)

// Kinds of command an object takes.
#define UI_KIND_NUMBER_VARIABLE 1u // Change Numeric Value of a number variable
#define UI_KIND_POINTER 2u         // Change Numeric Value of an object pointer
#define UI_KIND_SHOW_HIDE 3u       // Hide/Show of a container
#define UI_KIND_RECTANGLE 4u       // Change Size of an output rectangle
#define UI_KIND_FILL 5u            // Change Attribute of fill attributes
#define UI_KIND_POINTED 6u         // shown through a pointer: any drawable object
#define UI_KIND_DATA_MASK 7u       // Change Active Mask
#define UI_KIND_KEY 8u             // a key an object pointer of a soft key mask shows
#define UI_KIND_SOFTKEY_MASK 9u    // Change Soft Key Mask
#define UI_KIND_INPUT_LIST 10u     // Change Numeric Value and Change List Item of an input list
#define UI_KIND_POLYGON 11u        // Change Attribute (its fill) of an output polygon

typedef struct {
  uint16_t first, last;
  uint8_t kind;
  uint8_t size_part; // 1: defined by the size parts ("X1"/"X2"), not the main part
} UI_PoolObjectRange;
extern const UI_PoolObjectRange UI_PoolObjectTable[];
extern const uint16_t UI_PoolObjectTableCount;
