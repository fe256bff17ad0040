// KWP2000 server on the booted sprayer image, driven by the diagnostic
// tester: the authorization table over modes and access levels, seed and key
// at every level, the lock after three wrong keys, sessions and tester
// present, the busy rule, resets, the programming lock, the file service by
// address and by name, module information, the identifier tunnel.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "kwp_bs_callback.h"
#include "CL_Crc.h"
#include "CL_Secrets.h"
#include "device_secret.h"
#include "CL_Service.h"
#include "kwp_image_fixture.h"
#include "support/secrets_record.h"
#include "stm32f427.h"

// The application's busy rule, as a test sets it: 0 lets every service run.
static int g_refuse_service = 0;
kwp_ret_e app_allow_service_execution(uint8_t service_id, uint8_t) {
  return g_refuse_service == service_id ? KWP_ERROR : KWP_OK;
}

namespace {

using kwp_test::be32;
using kwp_test::bytes_of;
using kwp_test::cat;
using kwp_test::default_key;
using kwp_test::KwpImage;
namespace kwp = test::kwp;

std::vector<uint8_t> name_request(uint8_t sid, const std::string& name, uint8_t mode_byte = 1) {
  std::vector<uint8_t> r(3 + name.size());
  r[0] = sid, r[1] = mode_byte, r[2] = uint8_t(name.size());
  std::copy(name.begin(), name.end(), r.begin() + 3);
  return r;
}

// ---------------------------------------------------------------- authorization table
// Whether the current mode satisfies a required mode (the mode hierarchy).
bool mode_satisfies(uint8_t current, uint8_t required) {
  static const std::map<uint8_t, std::vector<uint8_t>> kAccepted = {{0x81, {0x81, 0x84, 0x85, 0x86, 0x89, 0x90}},
                                                                    {0x89, {0x89, 0x85, 0x86, 0x90, 0x84}},
                                                                    {0x85, {0x85, 0x86, 0x90, 0x84}},
                                                                    {0x86, {0x86, 0x90, 0x84}},
                                                                    {0x90, {0x90, 0x84}},
                                                                    {0x84, {0x84}}};
  const auto& ok = kAccepted.at(required);
  return std::find(ok.begin(), ok.end(), current) != ok.end();
}

struct Probe {
  const char* name;
  std::vector<uint8_t> request;
  uint8_t level;                // lowest level
  uint8_t mode;                 // required mode
  std::vector<uint8_t> allowed; // the answer when the table lets it through
};

const Probe kProbes[] = {
    {"tester present", {0x3E, 0x81}, 0, 0x81, {0x7E, 0xA2, kwp_test::kServer, kwp_test::kServer, 0, 1, 0}},
    {"module info, unknown function", {0xA0, 0x03}, 0, 0x81, {0x7F, 0xA0, 0x12}},
    {"data by local id 0xC0", {0x21, 0xC0}, 0, 0x81, {0x7F, 0x21, 0x11}},
    {"address mapping", {0xA1, 1, 1, 0x30, 1}, 0, 0x81, {0x7F, 0xA1, 0x31}},
    {"execute", {0xA6, 2, 0, 'x', 'y'}, 3, 0x85, {0x7F, 0xA6, 0x10}},
    {"grouping off", {0xA7, 1, 0, 0x80, 1}, 3, 0x85, {0xE7, 1, 0, 0x80, 0}},
    {"file tell", {0xB6, 1}, 0, 0x85, {0xF6, 1, 2, 0, 0, 0, 0}},
    {"file length", name_request(0xB7, "nothing"), 0, 0x85, {0xF7, 1, 3, 0, 0, 0, 0}},
    {"file write", {0xB4, 1, 0, 0, 0, 0, 0}, 3, 0x85, {0xF4, 1, 2, 0, 0, 0, 0}},
    {"file delete", {0xB2, 3}, 3, 0x85, {0xF2, 3, 1}},
};

struct Cell {
  uint8_t mode;
  uint8_t level;
};

class KwpAuthorization : public KwpImage, public ::testing::WithParamInterface<uint8_t> {};

// Every probe service in every access level of a mode: the positive or the
// negative answer of the service when the table lets it through, else 7F sid 33.
TEST_P(KwpAuthorization, ServicesFollowTheTableInEveryLevel) {
  const uint8_t mode = GetParam();
  boot("auth");
  const std::vector<uint8_t> levels = mode == 0x81 ? std::vector<uint8_t>{0} : std::vector<uint8_t>{0, 1, 3, 5, 7};
  for (uint8_t level : levels) {
    char trace[32];
    std::snprintf(trace, sizeof trace, "mode %02X level %u", mode, level);
    SCOPED_TRACE(trace);
    if (mode != 0x81) enter(mode, level);
    for (const Probe& p : kProbes) {
      SCOPED_TRACE(p.name);
      auto a = tester().request(p.request);
      ASSERT_TRUE(a);
      const bool allowed = level >= p.level && mode_satisfies(mode, p.mode);
      EXPECT_EQ(*a, allowed ? p.allowed : bytes_of({0x7F, p.request[0], 0x33}));
    }
    // Unknown services are refused as not allowed.
    for (uint8_t sid : {0x1A, 0x85}) EXPECT_EQ(tester().request({sid}), bytes_of({0x7F, sid, 0x33}));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, KwpAuthorization, ::testing::Values(0x81, 0x84, 0x85, 0x86, 0x89, 0x90),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                           char b[16];
                           std::snprintf(b, sizeof b, "Mode%02X", i.param);
                           return std::string(b);
                         });

// ---------------------------------------------------------------- security access
TEST_F(KwpImage, EveryLevelUnlocksWithTheKeyOfItsSeed) {
  boot("levels");
  for (uint8_t level : {1, 3, 5, 7}) {
    SCOPED_TRACE(int(level));
    enter(0x85);
    auto seed = tester().request_seed(level);
    ASSERT_TRUE(seed);
    EXPECT_NE(*seed, 0u);
    EXPECT_EQ(tester().send_key(level, default_key(*seed, level)), kwp::kAccessAllowed);
    EXPECT_EQ(p_kwp_server_session->security_access_level, level);
  }
}

// Seeds come from the random generator: none repeats, none is 0, and a key
// is bound to its seed at every level (the level-1 key too).
TEST_F(KwpImage, SeedsNeverRepeatAndKeysDependOnTheSeed) {
  boot("seeds");
  enter(0x85);
  std::vector<uint32_t> seeds;
  for (int i = 0; i < 64; ++i) {
    auto s = tester().request_seed(uint8_t(1 + 2 * (i % 4)));
    ASSERT_TRUE(s);
    seeds.push_back(*s);
  }
  std::vector<uint32_t> sorted = seeds;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a seed repeated";
  EXPECT_EQ(std::count(seeds.begin(), seeds.end(), 0u), 0);

  for (uint8_t level : {1, 3, 5, 7}) {
    SCOPED_TRACE(int(level));
    enter(0x85);
    auto first = tester().request_seed(level);
    auto second = tester().request_seed(level);
    ASSERT_TRUE(first && second);
    EXPECT_NE(default_key(*first, level), default_key(*second, level));
    EXPECT_EQ(tester().send_key(level, default_key(*first, level)), kwp::kInvalidKey) << "the key of an older seed";
    auto third = tester().request_seed(level); // the wrong attempt used the second seed up
    ASSERT_TRUE(third);
    EXPECT_EQ(tester().send_key(level, default_key(*third, level)), kwp::kAccessAllowed);
  }
}

TEST_F(KwpImage, KeyForAnotherLevelOrWithoutSeedIsInvalid) {
  boot("key_level");
  enter(0x85);
  EXPECT_EQ(tester().send_key(1, default_key(0, 1)), kwp::kInvalidKey) << "no seed was ever sent";
  auto seed = tester().request_seed(3);
  ASSERT_TRUE(seed);
  EXPECT_EQ(tester().send_key(1, default_key(*seed, 1)), kwp::kInvalidKey) << "the seed was for level 3";
  uint8_t code = 0;
  EXPECT_FALSE(tester().request_seed(9, &code));
  EXPECT_EQ(code, kwp::kSubFunctionNotSupported);
  EXPECT_EQ(tester().send_key(3, default_key(*seed, 3)), kwp::kInvalidKey) << "a refused seed request clears the level";
  EXPECT_EQ(p_kwp_server_session->security_access_level, 0);
}

// A seed is good for one key attempt: its key is refused when replayed
// after the right key, after a wrong one and after a session change, and a
// fresh seed unlocks again.
TEST_F(KwpImage, SeedIsGoodForOneKeyAttemptOnly) {
  boot("seed_once");
  enum Between { RightKey, WrongKey, NewSession, StopAndNewSession };
  const std::pair<const char*, Between> cases[] = {
      {"after the right key", RightKey},
      {"after a wrong key", WrongKey},
      {"after 0x10", NewSession},
      {"after 0x20 and 0x10", StopAndNewSession},
  };
  for (const auto& [what, between] : cases) {
    SCOPED_TRACE(what);
    enter(0x85);
    auto seed = tester().request_seed(3);
    ASSERT_TRUE(seed);
    const uint32_t key = default_key(*seed, 3);
    switch (between) {
    case RightKey:
      ASSERT_EQ(tester().send_key(3, key), kwp::kAccessAllowed);
      break;
    case WrongKey:
      ASSERT_EQ(tester().send_key(3, key ^ 1u), kwp::kInvalidKey);
      break;
    case NewSession:
      enter(0x85);
      break;
    case StopAndNewSession:
      ASSERT_TRUE(tester().stop_session());
      enter(0x85);
      break;
    }
    EXPECT_EQ(tester().send_key(3, key), kwp::kInvalidKey) << "replayed";
    if (between != RightKey) {
      EXPECT_EQ(p_kwp_server_session->security_access_level, 0);
    }
    auto fresh = tester().request_seed(3);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(tester().send_key(3, default_key(*fresh, 3)), kwp::kAccessAllowed) << "a fresh seed unlocks";
  }
}

// After three wrong keys every security request is refused until restart.
TEST_F(KwpImage, ThreeWrongKeysLockSecurityAccessUntilRestart) {
  boot("lockout");
  enter(0x85);
  for (int i = 0; i < 3; ++i) {
    auto seed = tester().request_seed(3);
    ASSERT_TRUE(seed);
    EXPECT_EQ(tester().send_key(3, default_key(*seed, 3) ^ 1u), kwp::kInvalidKey) << i;
  }
  uint8_t code = 0;
  EXPECT_FALSE(tester().request_seed(3, &code));
  EXPECT_EQ(code, kwp::kExceededAttempts);
  EXPECT_EQ(tester().send_key(3, 0), kwp::kExceededAttempts);
  run_ms(60000);
  follow_server(); // now at the claimed address
  enter(0x85);     // the session itself ended after S3
  EXPECT_FALSE(tester().request_seed(1, &code));
  EXPECT_EQ(code, kwp::kExceededAttempts) << "still locked a minute later";

  reboot();
  enter(0x85, 3);
}

// The keys follow the device's secret in the manufacturer block: with it
// set, the default keys are refused and the device's keys accepted.
TEST_F(KwpImage, KeysFollowTheDeviceSecretOfTheManufacturerBlock) {
  constexpr uint32_t kDevice = 0x13579BDFu;
  boot("device_keys", {}, [] {
    manufacturerdata.free3 = kDevice;
    admin_struct_set_crc(reinterpret_cast<uint32_t*>(&manufacturerdata));
  });
  enter(0x85);
  auto seed = tester().request_seed(5);
  ASSERT_TRUE(seed);
  EXPECT_EQ(tester().send_key(5, default_key(*seed, 5)), kwp::kInvalidKey);
  seed = tester().request_seed(5);
  ASSERT_TRUE(seed);
  EXPECT_EQ(tester().send_key(5, test::kwp_key_of(*seed, 5, test::kwp_level_secret(5, kDevice))), kwp::kAccessAllowed);
}

// The keys follow the device key production stored with the security
// settings: the level secrets are derived under it by the keyed hash, which
// is SipHash-2-4 on the computer and in the tester alike (its published
// value for the key 00..0F and the message 00..0E).
TEST_F(KwpImage, KeysFollowTheDeviceKeyOfTheStoredSettings) {
  uint32_t reference[4];
  for (uint32_t i = 0; i < 4; ++i)
    reference[i] = uint32_t(4 * i) | uint32_t(4 * i + 1) << 8 | uint32_t(4 * i + 2) << 16 | uint32_t(4 * i + 3) << 24;
  uint8_t message[15];
  for (uint8_t i = 0; i < sizeof message; ++i) message[i] = i;
  constexpr uint64_t kPublished = 0xA129CA6149BE45E5ull;
  EXPECT_EQ(device_keyed_hash(reference, message, sizeof message), kPublished);
  EXPECT_EQ(test::siphash24(0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull, message, sizeof message), kPublished);

  const uint32_t key[4] = {0x0BADCAFEu, 0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu};
  nv_ = test::fresh_nv_dir("kwp_device_key");
  std::filesystem::create_directories(nv_);
  {
    SEC_DeviceKeyRecord r{SEC_DEVICE_KEY_MARKER, {key[0], key[1], key[2], key[3]}, 0};
    r.crc =
        CRC32_CalculateChecksum(reinterpret_cast<const uint8_t*>(&r), offsetof(SEC_DeviceKeyRecord, crc), 0xFFFFFFFFu);
    std::vector<uint8_t> fram(0x2000, 0);
    std::memcpy(&fram[SEC_DEVICE_KEY_ADDR & 0xFFFFu], &r, sizeof r);
    std::ofstream(nv_ + "/fram0.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(fram.data()), std::streamsize(fram.size()));
  }
  boot("device_key");
  enter(0x84);
  auto seed = tester().request_seed(5);
  ASSERT_TRUE(seed);
  EXPECT_EQ(tester().send_key(5, default_key(*seed, 5)), kwp::kInvalidKey);
  seed = tester().request_seed(5);
  ASSERT_TRUE(seed);
  EXPECT_EQ(tester().send_key(5, test::kwp_key_of(*seed, 5, test::kwp_level_secret_of_key(5, key))),
            kwp::kAccessAllowed);
}

// The start record (counter and seed pool, FRAM SEC_START_ADDR) is read
// back after each start: counted on by one, its pool another; the first
// seed drawn at the same moment of two starts differs, and so does that of
// a second device (its own device key) started from blank records at the
// same moment as the first.
TEST_F(KwpImage, EveryStartCountsItsRecordAndEveryStartAndDeviceDrawsOtherSeeds) {
  // A device's memories as production leaves them: the FRAM blank, with
  // its own device key when `key` is given.
  const auto blank = [&](const char* name, const uint32_t* key) {
    nv_ = test::fresh_nv_dir(name);
    std::filesystem::create_directories(nv_);
    std::vector<uint8_t> fram(0x2000, 0);
    if (key) {
      SEC_DeviceKeyRecord k{SEC_DEVICE_KEY_MARKER, {key[0], key[1], key[2], key[3]}, 0};
      k.crc = CRC32_CalculateChecksum(reinterpret_cast<const uint8_t*>(&k), offsetof(SEC_DeviceKeyRecord, crc),
                                      0xFFFFFFFFu);
      std::memcpy(&fram[SEC_DEVICE_KEY_ADDR & 0xFFFFu], &k, sizeof k);
    }
    std::ofstream(nv_ + "/fram0.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(fram.data()), std::streamsize(fram.size()));
  };
  const auto first_seed = [&](const char* name) {
    boot(name);
    enter(0x90);
    const auto seed = tester().request_seed(1);
    EXPECT_TRUE(seed);
    power_off();
    return seed ? *seed : 0u;
  };
  const auto start_record = [&] {
    std::ifstream in(nv_ + "/fram0.bin", std::ios::binary);
    const std::vector<uint8_t> fram{std::istreambuf_iterator<char>(in), {}};
    SEC_StartRecord r{};
    const size_t at = SEC_START_ADDR & 0xFFFFu;
    if (fram.size() >= at + sizeof r) std::memcpy(&r, &fram[at], sizeof r);
    return r;
  };
  const uint32_t device_key[4] = {0x0BADCAFEu, 1, 2, 3};
  blank("kwp_start_record", nullptr);
  const uint32_t s1 = first_seed("start_record");
  const SEC_StartRecord r1 = start_record();
  const uint32_t s2 = first_seed("start_record");
  const SEC_StartRecord r2 = start_record();
  EXPECT_EQ(r1.starts, 1u);
  EXPECT_EQ(r2.starts, 2u) << "the start counted";
  EXPECT_NE(std::memcmp(r1.pool, r2.pool, sizeof r1.pool), 0) << "the pool mixed anew";
  EXPECT_NE(s1, s2) << "the same seed at two starts";
  // Another device from the same blank records, its own key stored.
  blank("kwp_start_record_other", device_key);
  const uint32_t other = first_seed("start_record_other");
  EXPECT_EQ(start_record().starts, 1u);
  EXPECT_NE(other, s1) << "two devices started at one moment drew the same seed";
}

// A damaged security record never gives the published defaults back: one
// flipped bit in the stored settings (at its first, a middle and its last
// byte), in the device key's record, or that record torn as a re-keying
// cut short leaves it (its first half new). Level 5 then opens neither
// with the published default nor with the dealer's stored secret; the
// maker's restore path (the secret derived from the device secret alone:
// the device key while its record holds, else the device word) opens it.
TEST_F(KwpImage, ADamagedSecurityRecordOpensNoLevelWithADefaultOrTheOldSecret) {
  constexpr uint32_t kDevice = 0x13579BDFu, kStored5 = 0x10203042u;
  const SEC_SettingsRecord r = test::sealed(test::secrets_record());
  SEC_DeviceKeyRecord k{SEC_DEVICE_KEY_MARKER, {0x0BADCAFEu, 1, 2, 3}, 0};
  k.crc =
      CRC32_CalculateChecksum(reinterpret_cast<const uint8_t*>(&k), offsetof(SEC_DeviceKeyRecord, crc), 0xFFFFFFFFu);
  SEC_DeviceKeyRecord renewed{SEC_DEVICE_KEY_MARKER, {0xFEEDF00Du, 4, 5, 6}, 0};
  struct Row {
    const char* name;
    size_t at;    // FRAM offset of the damage
    uint8_t flip; // a bit flipped there, or 0: the renewed key's first half written
  };
  const size_t settings = SECURITY_SETTINGS_FRAM_ADDR & 0xFFFFu, key = SEC_DEVICE_KEY_ADDR & 0xFFFFu;
  const Row rows[] = {
      {"the settings' marker", settings, 0x01},
      {"a level secret of the settings", settings + 4 + 8, 0x20},
      {"the settings' check", settings + sizeof r - 1, 0x80},
      {"a word of the device key", key + 8, 0x02},
      {"the device key re-keyed and cut short", key, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    nv_ = test::fresh_nv_dir("kwp_damaged_secrets");
    std::filesystem::create_directories(nv_);
    std::vector<uint8_t> fram(0x2000, 0);
    std::memcpy(&fram[settings], &r, sizeof r);
    std::memcpy(&fram[key], &k, sizeof k);
    if (row.flip)
      fram[row.at] ^= row.flip;
    else
      std::memcpy(&fram[key], &renewed, sizeof renewed / 2);
    std::ofstream(nv_ + "/fram0.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(fram.data()), std::streamsize(fram.size()));
    const auto start = [&] {
      boot("damaged_secrets", {}, [] {
        manufacturerdata.free3 = kDevice;
        admin_struct_set_crc(reinterpret_cast<uint32_t*>(&manufacturerdata));
      });
      enter(0x84);
    };
    start();
    EXPECT_EQ(SEC_SecuritySettingsDamaged, 1u);
    // The published default (as it is, under the device word and under the
    // old key), the dealer's stored secret under the old and under the new
    // key: two tries a start (three wrong keys lock the access until the next).
    const uint32_t tried[] = {
        test::kwp_default_secret(5), test::kwp_level_secret(5, kDevice), test::kwp_level_secret_of_key(5, k.key),
        test::kwp_level_secret_of_key(5, k.key, kStored5), test::kwp_level_secret_of_key(5, renewed.key, kStored5)};
    for (size_t n = 0; n < sizeof tried / sizeof tried[0]; ++n) {
      if (n % 2 == 0 && n > 0) {
        power_off();
        start();
      }
      const auto seed = tester().request_seed(5);
      ASSERT_TRUE(seed);
      EXPECT_EQ(tester().send_key(5, test::kwp_key_of(*seed, 5, tried[n])), kwp::kInvalidKey) << "secret " << n;
    }
    power_off();
    start();
    // Under the device key while its record holds, else the device word.
    const bool key_whole = row.at < key;
    const uint32_t word[4] = {kDevice, 0, 0, 0};
    const uint32_t* device = key_whole ? k.key : word;
    const uint8_t m[8] = {'R', 'S', 'T', 2, 0, 0, 0, 0};
    const uint64_t k0 = uint64_t(device[1]) << 32 | device[0], k1 = uint64_t(device[3]) << 32 | device[2];
    const uint32_t restore = test::kwp_level_secret_of_key(5, device, uint32_t(test::siphash24(k0, k1, m, sizeof m)));
    const auto seed = tester().request_seed(5);
    ASSERT_TRUE(seed);
    EXPECT_EQ(tester().send_key(5, test::kwp_key_of(*seed, 5, restore)), kwp::kAccessAllowed)
        << "the maker's restore path";
    power_off();
  }
}

TEST_F(KwpImage, SecurityAccessIsRefusedInTheDefaultMode) {
  boot("sa_default");
  EXPECT_EQ(tester().request({0x27, 0x01}), bytes_of({0x7F, 0x27, 0x33}));
}

// ---------------------------------------------------------------- sessions
TEST_F(KwpImage, SessionControlAcceptsTheListedModesOnly) {
  boot("sessions");
  for (uint8_t mode : {0x81, 0x82, 0x87, 0xFF}) EXPECT_EQ(tester().start_session(mode), bytes_of({0x7F, 0x10, 0x12}));
  EXPECT_EQ(tester().stop_session(), bytes_of({0x7F, 0x20, 0x33})) << "no session to stop";
  for (uint8_t mode : {0x84, 0x85, 0x86, 0x89, 0x90}) {
    EXPECT_EQ(tester().start_session(mode), bytes_of({0x50, mode}));
    EXPECT_EQ(p_kwp_server_session->dcm, mode);
  }
  EXPECT_EQ(tester().stop_session(), bytes_of({0x60}));
  EXPECT_EQ(p_kwp_server_session->dcm, 0x81);
  EXPECT_EQ(tester().request({0xB6, 0x01}), bytes_of({0x7F, 0xB6, 0x33}));
}

// Tester present keeps a session: S3 (5 s) counts from its tester's last
// request, and once it has run out without one the session falls back to
// the default one, as a stop does (level, owner and the programming lock
// gone), in every mode.
TEST_F(KwpImage, SessionLastsWhileItsTesterIsPresentAndEndsAfterS3) {
  boot("tester_present");
  enter(0x85, 3);
  EXPECT_FALSE(tester().tester_present(0x01)) << "no answer asked for";
  EXPECT_FALSE(tester().tester_present(0x02));
  EXPECT_EQ(p_kwp_server_session->tpr, 1);
  EXPECT_EQ(tester().tester_present(0x05), bytes_of({0x7F, 0x3E, 0x12}));
  for (int i = 0; i < 8; ++i) { // every 4 s (3 s, and a second waited for no answer)
    run_ms(3000);
    EXPECT_FALSE(tester().tester_present(0x01));
  }
  EXPECT_EQ(tester().request({0xB4, 0x01, 0, 0, 0, 0, 0}), bytes_of({0xF4, 1, 2, 0, 0, 0, 0})) << "level 3 kept";
  EXPECT_EQ(KWPLink_KWPLockActive(), 1u);
  run_ms(KWP_S3_SERVER_MS - 100);
  EXPECT_EQ(p_kwp_server_session->dcm, 0x85) << "S3 not yet run out";
  run_ms(200);
  EXPECT_EQ(p_kwp_server_session->dcm, 0x81);
  EXPECT_EQ(p_kwp_server_session->security_access_level, 0);
  EXPECT_EQ(p_kwp_server_session->counterpart_addr, 0);
  EXPECT_EQ(KWPLink_KWPLockActive(), 0u) << "the programming lock freed";
  EXPECT_EQ(tester().request({0xB6, 0x01}), bytes_of({0x7F, 0xB6, 0x33}));
  for (uint8_t mode : {0x84, 0x86, 0x89, 0x90}) {
    SCOPED_TRACE(int(mode));
    enter(mode);
    run_ms(KWP_S3_SERVER_MS + 100);
    EXPECT_EQ(p_kwp_server_session->dcm, 0x81);
  }
}

// While a tester holds a session, another tester's requests are refused by
// the transport with 7F sid 33 and not served.
TEST_F(KwpImage, AnotherTesterIsRefusedDuringASession) {
  boot("owner");
  enter(0x85, 3);
  test::KwpTesterConfig c;
  c.address = 0xF2;
  c.server = kwp_test::kServer;
  test::KwpTester other(c);
  EXPECT_EQ(other.request({0x20}), bytes_of({0x7F, 0x20, 0x33}));
  EXPECT_EQ(other.request({0x10, 0x86}), bytes_of({0x7F, 0x10, 0x33}));
  EXPECT_EQ(p_kwp_server_session->dcm, 0x85);
  EXPECT_EQ(p_kwp_server_session->counterpart_addr, 0xF1);
  EXPECT_EQ(tester().stop_session(), bytes_of({0x60}));
  EXPECT_TRUE(other.request({0x3E, 0x81})) << "served again in the default mode";
}

// A session whose tester holds no security access keeps nobody out:
// another tester's request ends it and is served as in the default mode,
// so that tester may start its own session (which, once unlocked, keeps
// the first one out).
TEST_F(KwpImage, ASessionWithoutSecurityAccessKeepsNoOtherTesterOut) {
  boot("unkeyed_owner");
  enter(0x85);
  test::KwpTesterConfig c;
  c.address = 0xF2;
  c.server = p_kwp_server_session->own_addr;
  test::KwpTester other(c);
  EXPECT_EQ(other.request({0x3E, 0x81}).value_or(std::vector<uint8_t>{}).at(0), 0x7E) << "served";
  EXPECT_EQ(p_kwp_server_session->dcm, 0x81) << "the unkeyed session ended";
  enter(0x85);
  EXPECT_EQ(other.start_session(0x90), bytes_of({0x50, 0x90}));
  EXPECT_EQ(p_kwp_server_session->counterpart_addr, 0xF2);
  ASSERT_TRUE(other.unlock(1, default_key));
  EXPECT_EQ(tester().request({0x3E, 0x81}), bytes_of({0x7F, 0x3E, 0x33})) << "a keyed session keeps others out";
  EXPECT_EQ(other.stop_session(), bytes_of({0x60}));
}

// The application refusing a service: busy (0x21) until 30 s after the first
// refusal, then the service runs anyway.
TEST_F(KwpImage, BusyApplicationDelaysASessionStartForThirtySeconds) {
  boot("busy");
  g_refuse_service = 0x10;
  EXPECT_EQ(tester().start_session(0x85), bytes_of({0x7F, 0x10, 0x21}));
  run_ms(29000);
  EXPECT_EQ(p_kwp_server_session->own_addr, 0x87) << "the claimed address";
  follow_server();
  EXPECT_EQ(tester().start_session(0x85), bytes_of({0x7F, 0x10, 0x21}));
  run_ms(1100);
  EXPECT_EQ(tester().start_session(0x85), bytes_of({0x50, 0x85}));
  g_refuse_service = 0;
}

// An accepted key in a programming mode takes the programming lock, which
// puts the computer in its download mode; stopping the session frees it.
TEST_F(KwpImage, ProgrammingLockFollowsModeAndLevel) {
  boot("prog_lock");
  enter(0x86, 1);
  EXPECT_EQ(KWPLink_KWPLockActive(), 0) << "development mode at level 1: no lock";
  enter(0x85, 3);
  EXPECT_EQ(KWPLink_KWPLockActive(), 1);
  EXPECT_EQ(bs_get_diagnostic_session_state(), KWP_BS_PROGRAMMING);
  run_ms(200);
  EXPECT_EQ(ISO_Application.Active_OpMode, OP_MODE_DOWNLOAD);
  EXPECT_EQ(tester().stop_session(), bytes_of({0x60}));
  EXPECT_EQ(KWPLink_KWPLockActive(), 0);
  EXPECT_EQ(bs_get_diagnostic_session_state(), KWP_BS_STOPPED);
}

// ---------------------------------------------------------------- resets
TEST_F(KwpImage, EcuResetNeedsProgrammingAccessAndRestartsAfterTheAnswer) {
  boot("reset");
  EXPECT_EQ(tester().request({0x11, 0xFA}), bytes_of({0x7F, 0x11, 0x33}));
  enter(0x85, 3);
  EXPECT_EQ(tester().request({0x11, 0x01}), bytes_of({0x7F, 0x11, 0x12}));
  tester().send({0x11, 0xFA});
  EXPECT_EQ(sim::run_until(sim::now() + 500 * sim::kMilli), sim::Stop::Reset);
  ASSERT_FALSE(tester().messages.empty());
  EXPECT_EQ(tester().messages.front().data, bytes_of({0x51}));
}

// Entering the boot loader (31 09) needs the programming services' access.
TEST_F(KwpImage, FirmwareUpdateStartNeedsProgrammingAccess) {
  boot("update");
  EXPECT_EQ(tester().request({0x31, 0x09}), bytes_of({0x7F, 0x31, 0x33}));
  enter(0x86);
  EXPECT_EQ(tester().request({0x31, 0x09}), bytes_of({0x7F, 0x31, 0x33})) << "a mode without key";
  EXPECT_EQ(RTC->BKPR[1] & 1u, 0u);
  enter(0x85, 3);
  tester().send({0x31, 0x09});
  EXPECT_EQ(sim::run_until(sim::now() + 500 * sim::kMilli), sim::Stop::Reset);
  ASSERT_FALSE(tester().messages.empty());
  EXPECT_EQ(tester().messages.front().data, bytes_of({0x71, 0x09, 0x00}));
  EXPECT_EQ(RTC->BKPR[1] & 1u, 1u) << "the boot loader is asked to stay";
}

// ---------------------------------------------------------------- file service
constexpr uint32_t kFram = 0xFF002100u;

TEST_F(KwpImage, MemoryByAddressIsReadOnlyWithLevelThree) {
  boot("addr_read");
  enter(0x85);
  EXPECT_EQ(tester().request(cat({0xB0, 0x02, 0x04}, be32(kFram))), bytes_of({0xF0, 0x01, 0x00}));
  EXPECT_EQ(tester().request(cat({0xB3, 0x01, 0x00}, be32(16))), bytes_of({0x7F, 0xB3, 0x33}));
  enter(0x85, 3);
  EXPECT_EQ(tester().request(cat({0xB0, 0x02, 0x04}, be32(kFram))), bytes_of({0xF0, 0x01, 0x00}));
  auto w = tester().request(cat(cat({0xB4, 0x01, 0x00}, be32(4)), {1, 2, 3, 4}));
  EXPECT_EQ(w, cat({0xF4, 0x01, 0x00}, be32(4)));
  EXPECT_EQ(tester().request({0xB5, 0x01, 0x00, 0xFF, 0x00, 0x21, 0x00}), cat({0xF5, 0x01, 0x00}, be32(kFram)));
  EXPECT_EQ(tester().request(cat({0xB3, 0x01, 0x00}, be32(4))), cat(cat({0xF3, 0x01, 0x00}, be32(4)), {1, 2, 3, 4}));
  // A length beyond the answer's room is cut to 4088 bytes with code 12.
  auto r = tester().request(cat({0xB3, 0x01, 0x00}, be32(5000)), 3 * sim::kSecond);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 4095u);
  EXPECT_EQ(std::vector<uint8_t>(r->begin(), r->begin() + 7), cat({0xF3, 0x01, 12}, be32(4088)));
  EXPECT_EQ(tester().request({0xB6, 0x01}), cat({0xF6, 0x01, 0x00}, be32(kFram + 4 + 4088)));
}

// A write announcing more bytes than the request carries writes nothing.
TEST_F(KwpImage, WriteLongerThanItsDataIsRefused) {
  boot("short_write");
  enter(0x85, 3);
  ASSERT_EQ(tester().request(cat({0xB0, 0x02, 0x04}, be32(kFram))), bytes_of({0xF0, 0x01, 0x00}));
  EXPECT_EQ(tester().request(cat(cat({0xB4, 0x01, 0x00}, be32(4000)), {9, 9})), cat({0xF4, 0x01, 4}, be32(0)));
  EXPECT_EQ(tester().request({0xB6, 0x01}), cat({0xF6, 0x01, 0x00}, be32(kFram))) << "the position stays";
}

// Named files are compared over the whole name: a prefix, an empty name or
// a longer name opens nothing; a terminating zero counted in the length ends it.
TEST_F(KwpImage, NamedFilesOpenOnlyByTheirWholeName) {
  boot("names");
  // The parameter file opens once the diagnostic task has reported ready.
  sim::run_until(sim::now() + 5 * sim::kSecond, [] { return SERVICE_IsReady(SERVICE_DIAG_READY); });
  enter(0x85, 3);
  for (const std::string bad : {"Parameters", "", "Parameters_File.BIPX", "parameters_file.bip"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(tester().request(name_request(0xB0, bad)), bytes_of({0xF0, 0x00, 0x03}));
  }
  EXPECT_EQ(tester().request(name_request(0xB0, std::string("Parameters_File.BIP") + '\0')),
            bytes_of({0xF0, 0x40, 0x00}));
  EXPECT_EQ(tester().request(name_request(0xB0, "ECU_Context.bin")), bytes_of({0xF0, 0x00, 0x06})) << "one at a time";
  EXPECT_EQ(tester().request({0xB5, 0x40, 0, 0, 0, 0, 9}), bytes_of({0xF5, 0x40, 0x09, 0, 0, 0, 0}))
      << "the runtime's files have no positioning";
  EXPECT_EQ(tester().request({0xB2, 0x01, 0x01, 'x'}), bytes_of({0xF2, 0x01, 0x08})) << "nothing deleted while open";
  EXPECT_EQ(tester().request({0xB1, 0x41}), bytes_of({0xF1, 0x41, 0x01}));
  EXPECT_EQ(tester().request({0xB1, 0x40}), bytes_of({0xF1, 0x40, 0x00}));
  EXPECT_EQ(tester().request({0xB1, 0x40}), bytes_of({0xF1, 0x40, 0x02}));
}

// A file-mode read asks the file's owner for at most what fits in the answer.
TEST_F(KwpImage, FileReadAsksTheOwnerForAtMostTheAnswersRoom) {
  boot("file_read");
  enter(0x84, 5);
  ASSERT_EQ(tester().request(name_request(0xB0, "Param_M")), bytes_of({0xF0, 50, 0x00}));
  auto r = tester().request(cat({0xB3, 50, 0x00}, be32(5000)), 3 * sim::kSecond);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 4095u) << "the 16 KiB sector is read 4088 bytes at a time";
  EXPECT_EQ(std::vector<uint8_t>(r->begin(), r->begin() + 7), cat({0xF3, 50, 12}, be32(4088)));
  EXPECT_EQ(tester().request({0xB6, 50}), cat({0xF6, 50, 0x00}, be32(4088)));
}

// ---------------------------------------------------------------- module information, tunnel
TEST_F(KwpImage, ModuleInformationIsReadByAllAndWrittenWithLevelFiveOnly) {
  boot("module_info");
  auto a = tester().request({0xA0, 0x01});
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), 130u);
  EXPECT_EQ((*a)[0], 0xE0);
  EXPECT_TRUE(std::equal(a->begin() + 2, a->end(), reinterpret_cast<const uint8_t*>(&manufacturerdata.data)));
  enter(0x84, 3);
  EXPECT_EQ(tester().request({0xA0, 0x02, 0x02, 0x80}), bytes_of({0x7F, 0xA0, 0x33}));
}

TEST_F(KwpImage, IdentifierTunnelCopiesFramesToTheImplementBus) {
  boot("tunnel");
  test::CanPeer bus1(1);
  EXPECT_EQ(tester().request({0xA3, 0xFF, 0, 0, 7, 0, 0, 0, 2, 0, 0}), bytes_of({0x7F, 0xA3, 0x10})) << "11 bytes";
  EXPECT_EQ(tester().request({0xA3, 0xFF, 0, 0, 7, 0, 0, 0, 2, 0, 0, 1}), bytes_of({0x7F, 0xA3, 0x31}));
  EXPECT_EQ(tester().request({0xA3, 0xFF, 0, 0, 0x01, 0x00, 0, 0, 0, 0x10, 0, 1}), bytes_of({0xE3, 0x00}));
  tester().CanPeer::send(test::CanPeer::std_frame(0x108, {1, 2, 3}));
  tester().CanPeer::send(test::CanPeer::std_frame(0x111, {4}));
  run_ms(20);
  // The implement bus carries the sprayer's own 29-bit traffic (its address
  // claim) too: the tunnel's copies are the 11-bit frames.
  std::vector<canbus::Frame> copied;
  for (const auto& r : bus1.received)
    if (!r.frame.ext) copied.push_back(r.frame);
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0].id, 0x108u);
  EXPECT_EQ(tester().request({0xA3, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), bytes_of({0xE3, 0x00}));
}

} // namespace
