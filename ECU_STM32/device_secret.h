// The device's own secret and the keyed function every per-device secret
// is derived with (SipHash-2-4: a 64-bit keyed hash of a 128-bit key).
//
// The device secret is the 128-bit device key production stores with the
// security settings (the runtime loads it at start: device_secret_set_key)
// or, on a device without one, the manufacturer block's 32-bit device word
// (offset 20, `free3`; 0 and 0xFFFFFFFF are never set). A secret in use
// (a KWP2000 level's, the measurement service's, the configuration tool's,
// the access passwords' key) is the low word of the keyed hash of its own
// label and its base setting under the device secret: knowing one of them
// and the base settings gives no other, and no device secret, without a
// search over the device secret (128 bits with a device key; only 32 with
// the device word alone). A device with neither keeps its base settings.
//
// Guard: the key is set once by the bridge task at the runtime's start,
// before the services that derive secrets run; afterwards it is only read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "keyed_hash.h"

// Labels of the derived secrets (four characters, first in the low byte).
#define DEVICE_LABEL_KWP_LEVEL(level) (0x0050574Bu | (uint32_t)(uint8_t)(level) << 24) // "KWP" + the level
#define DEVICE_LABEL_MEASUREMENT 0x5341454Du                                           // "MEAS"
#define DEVICE_LABEL_TOOL 0x4C4F4F54u                                                  // "TOOL"
#define DEVICE_LABEL_PASSWORDS 0x20445750u                                             // "PWD "
// A level's passwords (1..3): "PWD" + the level's digit.
#define DEVICE_LABEL_PASSWORD_LEVEL(level) (0x00445750u | (uint32_t)(uint8_t)('0' + (level)) << 24)
// What a damaged security record gives in the place of its secrets, known
// only to who holds the device secret (the maker): "RST" + the secret's number.
#define DEVICE_LABEL_RESTORE(n) (0x00545352u | (uint32_t)(uint8_t)(n) << 24)
// The seed pool of the start record: "SEED".
#define DEVICE_LABEL_SEED 0x44454553u
// Labels of the keyed checks (device_secret_seal).
#define DEVICE_SEAL_JOURNAL 0x4C4E524Au  // "JRNL": the section journal's marker
#define DEVICE_SEAL_VARIABLE 0x5641524Cu // "VARL": the variable write's record
#define DEVICE_SEAL_CODES 0x45444F43u    // "CODE": an application's stored codes

// The device key production stored (all zeros: none); copied, the caller wipes its own.
void device_secret_set_key(const uint32_t key[DEVICE_KEY_WORDS]);
// The memory that holds the device key (for the list of protected memory).
const void* device_secret_memory(uint32_t* size);
// 1 when the device has a secret of its own (a device key, or the device word).
uint8_t device_secret_present(void);
// A keyed check (a MAC) of `length` bytes with `label`: the keyed hash's
// low word under the device word (device_seal_under, keyed_hash.h). The
// device word never changes, so a check stored once holds after a new
// device key; a device without a device word has no secret to seal with
// and its checks are plain (a zero key). Records that decide what a start
// writes into the memory of a secret, and the check of stored codes,
// carry it instead of a CRC: below the secret's level no one can forge one.
uint32_t device_secret_seal(uint32_t label, const uint8_t* data, size_t length);

// The secret in use for `label` with the base setting `base`: the keyed
// hash's low word under the device secret, or `base` on a device without one.
uint32_t device_secret_derive(uint32_t label, uint32_t base);
