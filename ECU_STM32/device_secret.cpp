// The device secret and its keyed function (device_secret.h).
// Guard: g_key is written once by the bridge task at start, before any
// reader runs; the manufacturer block is the parameter blocks' RAM copy.
#include "device_secret.h"

#include <string.h>

#include "keyed_hash.h"
#include "parameter_block.h"

namespace {

uint32_t g_key[DEVICE_KEY_WORDS];

constexpr uint32_t kWordUnset = 0u, kWordErased = 0xFFFFFFFFu;
bool key_present() {
  for (uint32_t w : g_key)
    if (w != 0u) return true;
  return false;
}

bool word_present(uint32_t w) { return w != kWordUnset && w != kWordErased; }

} // namespace

void device_secret_set_key(const uint32_t key[DEVICE_KEY_WORDS]) {
  if (key)
    memcpy(g_key, key, sizeof g_key);
  else
    memset(g_key, 0, sizeof g_key);
}

const void* device_secret_memory(uint32_t* size) {
  if (size) *size = sizeof g_key;
  return g_key;
}

uint8_t device_secret_present(void) { return key_present() || word_present(manufacturerdata.free3) ? 1 : 0; }

uint32_t device_secret_seal(uint32_t label, const uint8_t* data, size_t length) {
  return device_seal_under(word_present(manufacturerdata.free3) ? manufacturerdata.free3 : 0u, label, data, length);
}

uint32_t device_secret_derive(uint32_t label, uint32_t base) {
  uint32_t key[DEVICE_KEY_WORDS] = {};
  if (key_present())
    memcpy(key, g_key, sizeof key);
  else if (word_present(manufacturerdata.free3))
    key[0] = manufacturerdata.free3;
  else
    return base;
  uint8_t message[8];
  for (uint32_t i = 0; i < 4; ++i) {
    message[i] = uint8_t(label >> (8u * i));
    message[4 + i] = uint8_t(base >> (8u * i));
  }
  const uint32_t derived = uint32_t(device_keyed_hash(key, message, sizeof message));
  volatile uint32_t* wipe = key;
  for (uint32_t i = 0; i < DEVICE_KEY_WORDS; ++i) wipe[i] = 0;
  return derived;
}
