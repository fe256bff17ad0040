// The runtime's stored security settings: the KWP2000 security-access
// secrets of levels 1, 3, 5 and 7, the measurement service's unlock secret,
// the maker's configuration tool's key secret and the access-level
// passwords' tables and key, one record in FRAM
// (SECURITY_SETTINGS_FRAM_ADDR, Lib_Interface/memory_map_board.h) that a
// tester with access level 5 writes through the diagnostic server's file
// service by address. The bridge loads it at its start, before the
// diagnostic server and the measurement service start: a record whose
// marker and CRC-32 hold replaces the built-in defaults (the settings keep
// them otherwise); each secret in use is derived from its setting under the
// device secret (the device key below, else the manufacturer block's device
// word) once production has set one (device_secret.h). A new record takes
// effect at the next start.
//
// The memory that holds a secret or a password (the settings in use, their
// defaults, the device key and word, this start's seed key, the parameter
// sector, and what the
// application registers: its access codes and the code being typed, and
// their stored copy in FRAM) is listed here; the measurement service reads
// none of it, the diagnostic server's memory routines and file service
// open it at access level 5 only.
//
// Beside the record, in the same level-5 FRAM bytes: the device key
// production may store (SEC_DEVICE_KEY_ADDR, a marker, four words and a
// CRC-32; the device secret every secret in use is derived under,
// device_secret.h) and the start record (SEC_START_ADDR: the start counter
// and the seed pool), which every start counts on and mixes anew into the
// seed key of the random values (bs_set_seed_key), so that the seeds of
// the security exchanges differ from start to start even where the
// generator repeats its sequence.
//
// Stored secrets inside the configuration sections (the application's
// access codes with their check word and the entries' lock, registered by
// SEC_ProtectStoredRange) never leave in a configuration file: every file
// built from the sections or taken over has those bytes blank (0), and a
// configuration applied from a file leaves them as they are, unless the
// configuration tool's own write (its service level) put them into this
// configuration memory file (SEC_NoteToolWrite).
//
// Guard: the record is read once by the bridge task before the services
// that use the settings run; the list of protected memory is filled at the
// start (the runtime's ranges by the bridge, the application's by its
// start-up) and only read afterwards, but for the marks of the tool's
// writes, changed and read under the kernel's task lock.
#pragma once

#include <stdint.h>

#include "CL_Password.h"
#include "memory_map_board.h"

#define SEC_RECORD_MARKER 0x31434553u // "SEC1"
#define SEC_PROTECTED_RANGES 32u
#define SEC_RECORD_SIZE_MAX 0xC0u // the record's room before the device key

typedef struct {
  uint32_t marker;              // SEC_RECORD_MARKER
  uint32_t kwp_level_secret[4]; // levels 1, 3, 5, 7
  uint32_t meas_unlock_secret;
  uint32_t tool_key_secret;
  PWD_SettingsSt passwords;
  uint32_t crc; // CRC32_CalculateChecksum of the bytes before it, from 0xFFFFFFFF
} SEC_SettingsRecord;

// The tries of a key that unlocks a service from the bus (the measurement
// service's unlock, the configuration tool's log-in): after SEC_WRONG_KEYS
// wrong keys in a row every key, even the right one, is refused for
// SEC_REFUSED_MS; a right key starts the count again. One record a
// service, used by that service's task alone.
#define SEC_WRONG_KEYS 3u
#define SEC_REFUSED_MS 60000u
typedef struct {
  uint8_t wrong;    // wrong keys since the last right one
  uint8_t refusing; // 1 while the refusal runs
  uint32_t since;   // time_ms() of its start
} SEC_KeyTries;
// 1 while the keys are refused (a refusal that has run its time ends here).
uint8_t SEC_KeyRefused(SEC_KeyTries* t);
// A wrong key counted; the last of SEC_WRONG_KEYS starts the refusal.
void SEC_KeyWrong(SEC_KeyTries* t);
// A right key: the count starts again.
void SEC_KeyRight(SEC_KeyTries* t);

// The device key's record: marker, the key, CRC32_CalculateChecksum of the
// bytes before it from 0xFFFFFFFF.
#define SEC_DEVICE_KEY_MARKER 0x3159454Bu // "KEY1"
#define SEC_DEVICE_KEY_ADDR (SECURITY_SETTINGS_FRAM_ADDR + 0xC0u)
typedef struct {
  uint32_t marker;
  uint32_t key[4];
  uint32_t crc;
} SEC_DeviceKeyRecord;
// The start record: counted and its pool mixed anew at every start,
// whatever it held (no check: its bytes are only mixed in).
#define SEC_START_ADDR (SECURITY_SETTINGS_FRAM_ADDR + 0xE0u)
typedef struct {
  uint32_t starts;
  uint32_t pool[4];
} SEC_StartRecord;

// Loads the device key (when its record holds), counts the start and sets
// this start's seed key, then the stored record into the settings in use
// (1), or keeps the defaults (0: no record, every byte erased or zero); the
// loaded copy is wiped. A record neither blank nor whole (a flipped bit, a
// write cut short), of the settings or of the device key, is damaged: no
// setting falls back to its default (known outside this device). Each
// becomes a value derived from the device secret alone (the maker's
// restore path: the maker's tool unlocks level 5 with it and writes the
// record anew), or one drawn under this start's seed key on a device
// without a device secret; no level opens by a password; the damage is
// told (SEC_SecuritySettingsDamaged, the debug line). Registers the
// runtime's protected memory.
uint8_t SEC_LoadSettings(void);
// The keyed check of an application's stored codes (`length` bytes at
// `codes`): the device's seal (device_secret.h), which nothing below the
// codes' level can forge.
uint32_t SEC_SealStoredCodes(const void* codes, uint32_t length);
// 1 after a start that found a security record damaged (SEC_LoadSettings).
extern uint8_t SEC_SecuritySettingsDamaged;
// Adds `size` bytes from `address` to the memory that holds secrets.
void SEC_ProtectRange(const void* address, uint32_t size);
// The same for memory outside the processor's address space, by the
// address the memory routines give it (FRAM: 0xFF000000 + offset): the
// diagnostic server opens it at access level 5 only.
void SEC_ProtectStoredRange(uint32_t address, uint32_t size);
// The terminal's input objects `first`..`last` take a secret (an access
// code typed): their values never leave the ISOBUS (the bridge copies no
// Change Numeric Value of them to the implement bus).
void SEC_ProtectInputObjects(uint16_t first, uint16_t last);
// 1 when the terminal's object `id` takes a secret.
uint8_t SEC_InputHoldsSecret(uint16_t id);
// 1 when any of the `length` bytes from `address` holds a secret or a password.
uint8_t SEC_RangeHoldsSecret(uint32_t address, uint32_t length);

// The `length` bytes of `data` are a copy of the stored bytes from `nv`
// (a section's part of a configuration file): the bytes that hold a stored
// secret are set to 0. The count of bytes blanked.
uint32_t SEC_BlankStoredSecrets(uint32_t nv, uint8_t* data, uint32_t length);
// `image` (`length` bytes to be stored from `nv`) takes from `current`
// (the bytes in force) every byte of a stored secret that the tool has not
// written into the configuration memory file. The count of bytes kept.
uint32_t SEC_KeepStoredSecrets(uint32_t nv, uint8_t* image, const uint8_t* current, uint32_t length);
// `data` (`length` bytes stored from `nv`, a damaged section's working
// copy) set to 0 but for the bytes of stored secrets, which carry their own
// keyed check (their owner decides on them). The count of bytes kept.
uint32_t SEC_ZeroAllButStoredSecrets(uint32_t nv, uint8_t* data, uint32_t length);
// The configuration tool wrote `length` bytes from `nv` into the
// configuration memory file; forgotten with that file (SEC_ForgetToolWrites).
void SEC_NoteToolWrite(uint32_t nv, uint32_t length);
void SEC_ForgetToolWrites(void);
// The k-th stored secret's range (from 0): 1 with its first address and
// size, 0 past the last.
uint8_t SEC_StoredSecret(uint8_t k, uint32_t* first, uint32_t* size);
