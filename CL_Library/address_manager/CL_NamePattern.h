// A NAME pattern and its mask for the partner declarations of the
// applications: fields are compared one by one (a mask bit set means the
// bit is not compared) and the pair is handed to the address manager as
// two words each (low word = NAME bytes 0-3).
#pragma once

#include <stdint.h>

#include "CL_AddressManager.h"
#include "CL_Name.h"

struct NamePattern {
  uint64_t name = 0;
  uint64_t mask = ~uint64_t(0);
  // Compares the field of `width` bits at `shift` with `value`.
  NamePattern& compare(unsigned shift, unsigned width, uint64_t value) {
    const uint64_t bits = ((uint64_t(1) << width) - 1u) << shift;
    name = (name & ~bits) | ((value << shift) & bits);
    mask &= ~bits;
    return *this;
  }
  // Declares the partner (ADRMG_SetPartner); its index, 255 when the list is full.
  uint8_t declare(uint8_t type, uint8_t instance, uint8_t check, uint16_t pgn, uint16_t timeout_100ms) const {
    return ADRMG_SetPartner(uint32_t(name), uint32_t(name >> 32), uint32_t(mask), uint32_t(mask >> 32), type, instance,
                            check, pgn, timeout_100ms);
  }
};
