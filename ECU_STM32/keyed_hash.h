// The keyed hash every per-device secret and keyed check is made with:
// SipHash-2-4, the published 64-bit keyed hash of a 128-bit key. Plain
// functions of their caller (no state), shared by the firmware and the
// production tool that writes a device's first records.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define DEVICE_KEY_WORDS 4u

// SipHash-2-4 of `length` bytes under the 128-bit key (four words, the
// first word the key's first four bytes, little-endian).
uint64_t device_keyed_hash(const uint32_t key[DEVICE_KEY_WORDS], const uint8_t* data, size_t length);
// A keyed check of `length` bytes with `label` under a device word (0: a
// device without one, a zero key): the keyed hash's low word under the key
// {word, 0, 0, label}.
uint32_t device_seal_under(uint32_t word, uint32_t label, const uint8_t* data, size_t length);
