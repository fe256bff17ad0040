// The sprayer's auxiliary functions from one list: the pool part of their
// Auxiliary Function Type 2 objects (a pool description, compiled like the
// others) and the rows of the firmware's configuration table (the soft key
// each function emulates: its key object and key code), so that the two
// cannot drift apart. The key codes and the designators are read from the
// pool descriptions of the keys (the main part): a function shows the label
// of the key it stands for.
//
// List (one line a row or a range of rows, `#` comments):
//
//   20001        button    601/6                  the main key
//   20014        dual      601/9 601/4            a rocker: key 1, key 2
//   20000        latching  693/1:11   object 2900 a key of a mask not in the
//                                                 pool: its code given, and
//                                                 the designator named
//   20230-20237  pairs     610/1 610/6            even ids the first key,
//                                                 odd ids the second
//
// Types: `latching` (ISO 11783-6 type 0), `button` (2, non-latching), `dual`
// (6, dual boolean both non-latching), `pairs` (2, over a range). A key is
// MASK/POSITION (the mask's number or its pool symbol, positions 1-10; the
// key object is MASK x 10 + POSITION - 1) with its code from the pool, or
// MASK/POSITION:CODE. The designator is the key's own label (the key
// object's first child), or `object ID[,ID]` (one object a key); a
// container stands for its children in their places. Host tool code: errors are thrown as
// pool::PoolError with "file:line: ".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pool_compiler.h"

namespace pool {

struct AuxChild {
  uint16_t id;
  int16_t x, y;
};

struct AuxRow {
  uint16_t id;
  uint8_t type; // ISO 11783-6 auxiliary function type
  uint16_t key1 = 0xFFFF, key2 = 0xFFFF;
  uint8_t code1 = 255, code2 = 255;
  std::vector<AuxChild> designator;
};

// The rows of a list, keys and designators resolved in `parts`.
std::vector<AuxRow> parse_aux_list(const std::string& text, const std::string& file,
                                   const std::vector<const PoolPart*>& parts);
// The pool description of the rows' Auxiliary Function Type 2 objects.
std::string aux_description(const std::vector<AuxRow>& rows, const std::string& source);
// The rows of the firmware's table (AuxElement initialisers, one a line).
std::string aux_table(const std::vector<AuxRow>& rows, const std::string& source);

} // namespace pool
