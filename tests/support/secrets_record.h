// The stored security settings a tester at level 5 writes in the tests:
// the four level secrets 0x10203040 + i, the unlock secret 0x0BADF00D, the
// tool key secret 0x600DCAFE and the default password tables, with the
// record's CRC-32 over its bytes as they are when `sealed` is called.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CL_Crc.h"
#include "CL_Secrets.h"

namespace test {

inline SEC_SettingsRecord secrets_record() {
  SEC_SettingsRecord r{};
  r.marker = SEC_RECORD_MARKER;
  for (unsigned i = 0; i < 4; ++i) r.kwp_level_secret[i] = 0x10203040u + i;
  r.meas_unlock_secret = 0x0BADF00Du;
  r.tool_key_secret = 0x600DCAFEu;
  r.passwords = PWD_DEFAULT_SETTINGS;
  return r;
}

// The record with its CRC-32 renewed.
inline SEC_SettingsRecord sealed(SEC_SettingsRecord r) {
  r.crc = CRC32_CalculateChecksum(reinterpret_cast<const uint8_t*>(&r), offsetof(SEC_SettingsRecord, crc), 0xFFFFFFFFu);
  return r;
}

} // namespace test
