// Access-level passwords (CL_Password.h). Guard: none needed; the setting is
// written only at start-up (the stored security settings, CL_Secrets.h); a
// derived password lives only in the verifying call's own variables and is
// wiped before it returns.
#include "CL_Password.h"

#include "device_secret.h"

const PWD_SettingsSt PWD_DEFAULT_SETTINGS = {
    {PWD_MAKER_CODE, 0x4142u /* "AB" */, 0x5350u /* "SP" */, 0x4D54u /* "MT" */, 0, 0, 0, 0},
    {{314159u, 271828u, 161803u},
     {402781u, 517293u, 688104u},
     {125874u, 0u, 774519u},
     {930417u, 246810u, 583920u},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0}},
    {7, 3, 9, 0, 5, 8, 1, 6, 2, 4},
    {4, 1, 5, 0, 3, 2},
    582931u,
};

PWD_SettingsSt PWD_Settings = PWD_DEFAULT_SETTINGS;

namespace {

constexpr uint32_t kSixDigits = 1000000u;

// The identifier of (manufacturer, level), kNoIdentifier when there is none.
constexpr uint32_t kNoIdentifier = 0xFFFFFFFFu;
uint32_t identifier_of(uint16_t code, uint8_t level) {
  uint8_t row = PWD_SearchManufacturerIndex(code);
  if (row == PWD_NO_ROW) row = PWD_SearchManufacturerIndex(PWD_MAKER_CODE);
  if (row == PWD_NO_ROW || level < 1u || level > PWD_LEVELS) return kNoIdentifier;
  const uint32_t id = PWD_Settings.Identifier[row][level - 1u];
  return id < kSixDigits ? id : kNoIdentifier;
}

// The transformation's key of a level: the setting, combined with a word
// derived from it under the device secret for that level once production
// has set one (device_secret.h): one level's password and its identifier
// tell nothing of another level's key.
uint32_t key(uint8_t level) {
  const uint32_t k = PWD_Settings.Key % kSixDigits;
  if (!device_secret_present()) return k;
  return (k + device_secret_derive(DEVICE_LABEL_PASSWORD_LEVEL(level), k) % kSixDigits) % kSixDigits;
}

void digits_of(uint32_t v, uint8_t d[6]) {
  for (int i = 5; i >= 0; --i, v /= 10u) d[i] = uint8_t(v % 10u);
}

uint32_t number_of(const uint8_t d[6]) {
  uint32_t v = 0;
  for (int i = 0; i < 6; ++i) v = v * 10u + d[i];
  return v;
}

} // namespace

uint8_t PWD_SearchManufacturerIndex(uint16_t code) {
  for (uint8_t i = 0; i < PWD_MANUFACTURERS && PWD_Settings.ManufacturerCode[i] != 0u; ++i)
    if (PWD_Settings.ManufacturerCode[i] == code) return i;
  return PWD_NO_ROW;
}

uint32_t PWD_EvaluatePassword(uint32_t identifier, uint8_t level) {
  if (identifier == 0u || identifier >= kSixDigits || level < 1u || level > PWD_LEVELS) return 0;
  uint8_t id[6], k[6], pw[6];
  digits_of(identifier, id);
  digits_of(key(level), k);
  for (int i = 0; i < 6; ++i) {
    const uint8_t from = PWD_Settings.Order[i] < 6u ? PWD_Settings.Order[i] : uint8_t(i);
    const uint8_t sum = uint8_t((id[from] + k[i]) % 10u);
    pw[i] = uint8_t(PWD_Settings.Substitution[sum] % 10u);
  }
  // The password is never the identifier that the pages show.
  if (number_of(pw) == identifier)
    for (uint8_t& d : pw) d = uint8_t(9u - d);
  return number_of(pw);
}

int32_t PWD_GetIdentifier(uint16_t code, uint8_t level) {
  const uint32_t id = identifier_of(code, level);
  return id == kNoIdentifier ? -1 : int32_t(id);
}

uint8_t PWD_VerifyPassword(uint16_t code, uint8_t level, uint32_t entered) {
  const uint32_t id = identifier_of(code, level);
  if (id == kNoIdentifier || id == 0u) return 0;
  volatile uint32_t password = PWD_EvaluatePassword(id, level);
  const bool open = entered == password;
  password = 0; // not kept after its use
  return open ? 1u : 0u;
}
