// Stored security settings, the device key and the start record, the
// memory that holds secrets, the stored secrets kept out of configuration
// files and the tries of the keys from the bus (CL_Secrets.h). Guard: the
// load and the runtime's ranges in the bridge task at its start; the
// application adds its ranges at its start-up, the diagnostic task the
// configuration ring's at its start; readers afterwards; the
// marks of the tool's writes under the kernel's task lock. A key's tries
// belong to its service's task.
#include "CL_Secrets.h"

#include <string.h>

#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_DiagCheck.h"
#include "CL_DiagJournal.h"
#include "CL_Prom.h"
#include "CL_StorageHooks.h"
#include "cmx_kernel.h"
#include "device_secret.h"
#include "kwp_bs_callback.h"
#include "kwp_server.h"
#include "memory_map_board.h"
#include "parameter_block.h"
#include "ptr32.h"
#include "time_base.h"

static_assert(sizeof(SEC_SettingsRecord) <= SEC_RECORD_SIZE_MAX, "the record ends before the device key");
static_assert(SEC_START_ADDR + sizeof(SEC_StartRecord) <= SECURITY_SETTINGS_FRAM_ADDR + SECURITY_SETTINGS_FRAM_SIZE &&
                  SEC_DEVICE_KEY_ADDR + sizeof(SEC_DeviceKeyRecord) <= SEC_START_ADDR,
              "the device key and the start record lie in the level-5 bytes");

uint8_t SEC_SecuritySettingsDamaged;

namespace {

constexpr uint32_t kCrcStart = 0xFFFFFFFFu;
constexpr uint32_t kGivenBits = 32;                // bytes of a stored range whose writes by the tool are marked
constexpr uint32_t kPoolLabel = 0x4C4F4F50u;       // "POOL"
constexpr uint32_t kPasswordKeyModulus = 1000000u; // six digits

struct Range {
  uint32_t first, size;
  bool stored;    // an address of the memory routines (FRAM), not of the processor
  uint32_t given; // stored: its bytes the tool wrote into the configuration memory file
};
Range g_ranges[SEC_PROTECTED_RANGES];
uint8_t g_range_count;

constexpr uint8_t kSecretInputs = 4;
struct InputRange {
  uint16_t first, last;
};
InputRange g_inputs[kSecretInputs];
uint8_t g_input_count;

void protect(uint32_t first, uint32_t size, bool stored) {
  if (size == 0u || g_range_count >= SEC_PROTECTED_RANGES) return;
  for (uint8_t i = 0; i < g_range_count; ++i)
    if (g_ranges[i].first == first && g_ranges[i].size == size && g_ranges[i].stored == stored) return;
  g_ranges[g_range_count++] = {first, size, stored, 0u};
}

void wipe(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

// Byte `i` of [nv, nv + length) as byte `k` of a stored range `r`; false when outside it.
bool in_stored(const Range& r, uint32_t nv, uint32_t i, uint32_t* k) {
  const uint64_t at = uint64_t(nv) + i;
  if (!r.stored || at < r.first || at >= uint64_t(r.first) + r.size) return false;
  *k = uint32_t(at - r.first);
  return true;
}

// A record that was never written: every byte erased or zero.
bool blank(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 1; i < n; ++i)
    if (b[i] != b[0]) return false;
  return b[0] == 0x00u || b[0] == 0xFFu;
}

// The device key, when its record holds: set as the device secret. A
// record neither blank nor whole (a flipped bit, a re-keying cut short) is
// damaged: false.
bool load_device_key() {
  SEC_DeviceKeyRecord k;
  const bool read = PROM_ReadNVData(SEC_DEVICE_KEY_ADDR, sizeof k, reinterpret_cast<uint8_t*>(&k)) == 0;
  const bool held = read && k.marker == SEC_DEVICE_KEY_MARKER &&
                    CRC32_CalculateChecksum(reinterpret_cast<const uint8_t*>(&k), offsetof(SEC_DeviceKeyRecord, crc),
                                            kCrcStart) == k.crc;
  const bool damaged = !held && (!read || !blank(&k, sizeof k));
  if (held) device_secret_set_key(k.key);
  wipe(&k, sizeof k);
  Printf(held                      ? "\r\nDevice secret: stored key"
         : damaged                 ? "\r\n*** Device secret: stored key damaged ***"
         : device_secret_present() ? "\r\nDevice secret: device word"
                                   : "\r\nDevice secret: none");
  return !damaged;
}

// A damaged security record: no secret falls back to a value known outside
// this device. Each setting becomes one that only the holder of the device
// secret can compute (the maker's restore path: it unlocks level 5 with it
// and writes the record anew), or, on a device without a device secret, one
// drawn under this start's seed key, which no one knows: the levels stay
// locked.
uint32_t restore_value(uint8_t n) {
  if (device_secret_present()) return device_secret_derive(DEVICE_LABEL_RESTORE(n), 0u);
  return bs_get_random_val_32();
}

void restore_settings() {
  for (uint8_t i = 0; i < 4u; ++i) kwp_sa_base_settings.level_secret[i] = restore_value(i);
  *STORAGE_ServiceTools().unlock_secret() = restore_value(4);
  *STORAGE_Diagnostics().tool_key_secret() = restore_value(5);
  const uint32_t key = restore_value(6);
  PWD_Settings.Key = key % kPasswordKeyModulus;
  for (auto& row : PWD_Settings.Identifier)
    for (uint32_t& id : row) id = 0; // no level opens by a password
  SEC_SecuritySettingsDamaged = 1;
}

// The start counted and the seed pool mixed anew: the stored counter and
// the time under the old pool as key (the generator's own values are mixed
// in at every draw; none is drawn here, so the start's other users of the
// generator see its sequence as before). The new pool is stored and becomes
// this start's seed key.
void renew_seed_pool() {
  SEC_StartRecord r{};
  (void)PROM_ReadNVData(SEC_START_ADDR, sizeof r, reinterpret_cast<uint8_t*>(&r)); // unread: zeros, mixed all the same
  ++r.starts;
  // The device's own identity and secret too: sprayers started at one
  // moment from blank records draw different seeds.
  const uint32_t own = device_secret_derive(DEVICE_LABEL_SEED, r.starts);
  const uint32_t serial = uint32_t(manufacturerdata.data.LaufendeNummer) |
                          uint32_t(manufacturerdata.data.Wochennummer) << 16 |
                          uint32_t(uint8_t(manufacturerdata.data.JahresKennung)) << 24;
  uint32_t pool[4];
  for (uint32_t half = 0; half < 2; ++half) {
    const uint32_t words[7] = {kPoolLabel, half, r.starts, time_ms(), own, manufacturerdata.data.ISOID, serial};
    const uint64_t h =
        device_keyed_hash(r.pool, reinterpret_cast<const uint8_t*>(words), sizeof words); // little-endian words
    pool[2 * half] = uint32_t(h);
    pool[2 * half + 1] = uint32_t(h >> 32);
  }
  memcpy(r.pool, pool, sizeof pool);
  if (PROM_WriteNVData(SEC_START_ADDR, sizeof r, reinterpret_cast<const uint8_t*>(&r)) != 0)
    Printf("\r\n*** Start record not stored ***");
  bs_set_seed_key(pool);
  wipe(pool, sizeof pool);
  wipe(&r, sizeof r);
}

// The runtime's secrets: the settings in use and their default tables, the
// KWP2000 server's base secrets, the manufacturer block (its device word)
// and the parameter sector with the SDRAM save sector its rewrite uses.
void protect_runtime() {
  // The records that decide what a start writes into FRAM and how the
  // sections are checked: the variable write's record (it holds the bytes
  // of a secret while one is saved), the sections' check words and the
  // section journal's marker.
  protect(DIAG_VARIABLE_RECORD_ADDRESS, DIAG_VARIABLE_RECORD_SIZE, false);
  protect(DIAG_CHECK_ADDRESS, DIAG_CHECK_WORD_SIZE * DIAG_CHECKED_SECTIONS, false);
  protect(DIAG_JOURNAL_MARKER_ADDRESS, DIAG_JOURNAL_MARKER_SIZE, false);
  uint32_t size = 0;
  const void* key = device_secret_memory(&size);
  SEC_ProtectRange(key, size);
  key = bs_seed_key_memory(&size);
  SEC_ProtectRange(key, size);
  SEC_ProtectRange(&kwp_sa_settings, sizeof kwp_sa_settings);
  SEC_ProtectRange(&kwp_sa_base_settings, sizeof kwp_sa_base_settings);
  SEC_ProtectRange(&kwp_sa_default_settings, sizeof kwp_sa_default_settings);
  SEC_ProtectRange(STORAGE_ServiceTools().unlock_secret(), sizeof(uint32_t));
  SEC_ProtectRange(STORAGE_Diagnostics().tool_key_secret(), sizeof(uint32_t));
  SEC_ProtectRange(&PWD_Settings, sizeof PWD_Settings);
  SEC_ProtectRange(&PWD_DEFAULT_SETTINGS, sizeof PWD_DEFAULT_SETTINGS);
  SEC_ProtectRange(&manufacturerdata, sizeof manufacturerdata);
  protect(PARA_SECTOR_FLASH, PARA_SECTOR_SIZE, false);
  protect(SAVE_SECTOR_ADDR, SAVE_SECTOR_SIZE, false);
}

} // namespace

void SEC_ProtectRange(const void* address, uint32_t size) {
  if (address) protect(ptr_to_u32(address), size, false);
}

void SEC_ProtectStoredRange(uint32_t address, uint32_t size) { protect(address, size, true); }

void SEC_ProtectInputObjects(uint16_t first, uint16_t last) {
  if (first > last || g_input_count >= kSecretInputs) return;
  for (uint8_t i = 0; i < g_input_count; ++i)
    if (g_inputs[i].first == first && g_inputs[i].last == last) return;
  g_inputs[g_input_count++] = {first, last};
}

uint8_t SEC_InputHoldsSecret(uint16_t id) {
  for (uint8_t i = 0; i < g_input_count; ++i)
    if (id >= g_inputs[i].first && id <= g_inputs[i].last) return 1;
  return 0;
}

uint32_t SEC_SealStoredCodes(const void* codes, uint32_t length) {
  return codes ? device_secret_seal(DEVICE_SEAL_CODES, static_cast<const uint8_t*>(codes), length) : 0u;
}

uint32_t SEC_ZeroAllButStoredSecrets(uint32_t nv, uint8_t* data, uint32_t length) {
  uint32_t kept = 0;
  for (uint32_t i = 0; data && i < length; ++i) {
    bool stored = false;
    uint32_t at = 0;
    for (uint8_t r = 0; r < g_range_count && !stored; ++r) stored = in_stored(g_ranges[r], nv, i, &at);
    if (stored)
      ++kept;
    else
      data[i] = 0;
  }
  return kept;
}

uint32_t SEC_BlankStoredSecrets(uint32_t nv, uint8_t* data, uint32_t length) {
  uint32_t blanked = 0;
  for (uint8_t r = 0; data && r < g_range_count; ++r)
    for (uint32_t i = 0, k = 0; i < length; ++i)
      if (in_stored(g_ranges[r], nv, i, &k)) {
        data[i] = 0;
        ++blanked;
      }
  return blanked;
}

uint32_t SEC_KeepStoredSecrets(uint32_t nv, uint8_t* image, const uint8_t* current, uint32_t length) {
  uint32_t kept = 0;
  K_Task_Lock();
  for (uint8_t r = 0; image && current && r < g_range_count; ++r)
    for (uint32_t i = 0, k = 0; i < length; ++i)
      if (in_stored(g_ranges[r], nv, i, &k) && !(k < kGivenBits && (g_ranges[r].given >> k & 1u))) {
        image[i] = current[i];
        ++kept;
      }
  K_Task_Unlock();
  return kept;
}

void SEC_NoteToolWrite(uint32_t nv, uint32_t length) {
  K_Task_Lock();
  for (uint8_t r = 0; r < g_range_count; ++r)
    for (uint32_t i = 0, k = 0; i < length; ++i)
      if (in_stored(g_ranges[r], nv, i, &k) && k < kGivenBits) g_ranges[r].given |= 1u << k;
  K_Task_Unlock();
}

uint8_t SEC_StoredSecret(uint8_t k, uint32_t* first, uint32_t* size) {
  for (uint8_t r = 0; r < g_range_count; ++r) {
    if (!g_ranges[r].stored || k-- != 0u) continue;
    if (first) *first = g_ranges[r].first;
    if (size) *size = g_ranges[r].size;
    return 1;
  }
  return 0;
}

void SEC_ForgetToolWrites(void) {
  K_Task_Lock();
  for (uint8_t r = 0; r < g_range_count; ++r) g_ranges[r].given = 0;
  K_Task_Unlock();
}

uint8_t SEC_RangeHoldsSecret(uint32_t address, uint32_t length) {
  const uint64_t first = address, last = uint64_t(address) + (length ? length : 1u);
  for (uint8_t i = 0; i < g_range_count; ++i) {
    const uint64_t lo = g_ranges[i].first, hi = lo + g_ranges[i].size;
    if (first < hi && lo < last) return 1;
  }
  return 0;
}

uint8_t SEC_KeyRefused(SEC_KeyTries* t) {
  if (!t || !t->refusing) return 0;
  if (time_ms() - t->since < SEC_REFUSED_MS) return 1;
  t->refusing = 0;
  t->wrong = 0;
  return 0;
}

void SEC_KeyWrong(SEC_KeyTries* t) {
  if (!t) return;
  if (t->wrong < 0xFFu) ++t->wrong;
  if (t->wrong < SEC_WRONG_KEYS) return;
  t->refusing = 1;
  t->since = time_ms();
}

void SEC_KeyRight(SEC_KeyTries* t) {
  if (t) t->wrong = 0;
}

uint8_t SEC_LoadSettings(void) {
  protect_runtime();
  // The device key first: the seed key and a damaged record's restore
  // values are made under it.
  const bool key_whole = load_device_key();
  renew_seed_pool();
  SEC_SettingsRecord r;
  uint8_t taken = 0;
  const bool read = PROM_ReadNVData(SECURITY_SETTINGS_FRAM_ADDR, sizeof r, reinterpret_cast<uint8_t*>(&r)) == 0;
  if (read && r.marker == SEC_RECORD_MARKER &&
      CRC32_CalculateChecksum(reinterpret_cast<const uint8_t*>(&r), offsetof(SEC_SettingsRecord, crc), kCrcStart) ==
          r.crc) {
    memcpy(kwp_sa_base_settings.level_secret, r.kwp_level_secret, sizeof r.kwp_level_secret);
    *STORAGE_ServiceTools().unlock_secret() = r.meas_unlock_secret;
    *STORAGE_Diagnostics().tool_key_secret() = r.tool_key_secret;
    PWD_Settings = r.passwords;
    taken = 1;
  }
  const bool damaged = !taken && (!read || !blank(&r, sizeof r));
  wipe(&r, sizeof r);
  if (damaged || !key_whole) {
    restore_settings();
    taken = 0;
  }
  Printf(damaged      ? "\r\n*** Security settings: stored record damaged, levels locked ***"
         : !key_whole ? "\r\n*** Security settings: device key damaged, levels locked ***"
         : taken      ? "\r\nSecurity settings: stored"
                      : "\r\nSecurity settings: defaults");
  return taken;
}
