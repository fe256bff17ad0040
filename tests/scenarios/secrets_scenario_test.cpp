// The doors by which the access codes and the security secrets could leave
// the sprayer or be changed, tried as a contractor with a USB stick and a
// cheap tester would: working-set runs (tools/run_working_set.sh) of a
// produced sprayer with access codes of its own and a device word set, the
// technician's tester (tools/tester) plugged into the cab, the operator at
// the terminal and the file server's volume (fs/).
//
// One table of doors, each row asserting that no code or secret is
// readable below level 5 and none changed below the service level or
// level 5:
//   the automatic save and the operator's export on the file server; the
//   parameter file read at levels 1, 3 and 5; the routines (the parameter
//   file in pieces and the configuration ring at level 1, the codes' FRAM
//   at level 3, the codes at level 5 as the control); the history log after
//   the operator typed a wrong and a right code; one captured seed/key pair
//   of level 1 (the level-5 key an attacker derives from it is refused, the
//   device's own is taken); a damaged code record (a code flipped under the
//   open tag) at the next start, which is also the second start whose seed
//   must differ (the damaged codes open nothing, no built-in default
//   either, and stay as they were); the parameter file written at levels 1, 3 and 5 (the
//   codes in FRAM after each restart, read at level 5); the import at the
//   terminal of another sprayer's file (with its codes in the clear, as an
//   older firmware wrote them) and of an altered file (a new service code,
//   its CRCs renewed): the foreign codes open nothing, the own code still
//   does, and the configuration ring that stored the imported files holds
//   none of their codes; the configuration ring holding a file an older
//   firmware stored with the sprayer's codes in the clear: read by name at
//   level 5 without them, its flash refused by address at level 3.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "nv_images.h"
#include "peers/kwp_tester.h"
#include "support/bip_file.h"
#include "support/processes.h"
#include "support/run_logs.h"

namespace fs = std::filesystem;

namespace secrets_scenario {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kUserCode = 27182818, kServiceCode = 16180339;
constexpr uint32_t kDeviceWord = 0x2468ACE1u;
constexpr uint32_t kWrongCode = 12345678;
// Another sprayer's codes, the altered file's service code, the written files' codes.
constexpr uint32_t kOtherUser = 33334444, kOtherService = 55556666, kAlteredService = 11112222;
constexpr uint32_t kLevel3User = 77778888, kLevel5User = 99990000;
constexpr uint32_t kBuiltInService = 72058194; // the service code's default, the same on every sprayer
const char* const kUserLocked = "\"User settings: code required\"";
// Section 1 (the fixed configuration record) in a file: its serial number
// of the machine and the two codes.
constexpr size_t kMachineSerial = 12, kCodes = 148, kCodeRecordBytes = 12;
// The FRAM bytes of the codes' record (the codes, the entries' lock, the
// codes' check) and of section 1's check word.
constexpr uint32_t kCodeRecord = 0xB94, kSection1Check = 0x8C0, kSection1 = 0xB00, kSection1Length = 256;
const char* const kFolder = "fs/MCMC0369/JC-SPR-001A01001 Spray Control";
const char* const kCodeRoutine = "routine 90 05 0C 00 94 0B 00 FF"; // FRAM read of the codes' record

Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
void write_text(const fs::path& p, const std::string& t) { std::ofstream(p) << t; }

// A code in bytes: little-endian as stored, or its digits as text.
bool holds(const Bytes& b, uint32_t code) {
  const uint8_t le[4] = {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)};
  const std::string digits = std::to_string(code);
  return std::search(b.begin(), b.end(), le, le + 4) != b.end() ||
         std::search(b.begin(), b.end(), digits.begin(), digits.end()) != b.end();
}
// "" when `b` (a file of `what`) holds none of `codes`.
std::string none_of(const std::string& what, const Bytes& b, std::initializer_list<uint32_t> codes) {
  if (b.empty()) return what + ": nothing read";
  for (uint32_t c : codes)
    if (holds(b, c)) return what + ": holds the code " + std::to_string(c);
  return "";
}

std::string secrets_text(const uint32_t level_secret[4]) {
  char t[600];
  std::snprintf(t, sizeof t,
                "level-secret 1 0x%08X\nlevel-secret 3 0x%08X\nlevel-secret 5 0x%08X\nlevel-secret 7 0x%08X\n"
                "unlock-secret 0x5E17A3C9\ntool-key-secret 0x6B2D94C3\nmaker KX 314159 271828 161803\n"
                "substitution 7 3 9 0 5 8 1 6 2 4\norder 4 1 5 0 3 2\nkey 582931\n",
                level_secret[0], level_secret[1], level_secret[2], level_secret[3]);
  return t;
}

// The parameter file `f` with section 1 changed by `change` and every CRC renewed.
Bytes changed(Bytes f, const std::function<void(uint8_t*)>& change) {
  change(&f[bip_test::section_at(f, 1)]);
  bip_test::protect(f);
  return f;
}
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The text the terminal logged for the screen kept as `name`.
std::string screen(const std::string& vt_log, const std::string& name) {
  const size_t at = vt_log.find("screen written to logs/" + name);
  if (at == std::string::npos) return "";
  const size_t end = vt_log.find("\n\n", at);
  return vt_log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The 4 bytes after `prefix` in the first candump frame holding it from `from`, as a word.
uint32_t frame_word(const std::string& candump, const std::string& prefix, size_t from = 0) {
  const size_t at = candump.find(prefix, from);
  if (at == std::string::npos) return 0;
  return uint32_t(std::stoul(candump.substr(at + prefix.size(), 8), nullptr, 16));
}

// The access passwords as the service staff's tool issues them for the
// maker's row (the sprayer's own maker code is not in the table): the
// identifier's digits, each plus the level's key digit, through the
// substitution, in the order of the settings (the defaults), the key the
// settings' key plus the level's word derived under the device word
// ("PWD" + the level's digit); never the identifier itself.
constexpr uint8_t kSubstitution[10] = {7, 3, 9, 0, 5, 8, 1, 6, 2, 4}, kOrder[6] = {4, 1, 5, 0, 3, 2};
constexpr uint32_t kPasswordKey = 582931, kUserIdentifier = 314159, kServiceIdentifier = 271828;
void six_digits(uint32_t v, uint8_t d[6]) {
  for (int k = 5; k >= 0; --k, v /= 10) d[k] = uint8_t(v % 10);
}
uint32_t transformed(uint32_t id, uint32_t key) {
  uint8_t i[6], k[6];
  six_digits(id, i);
  six_digits(key, k);
  uint32_t p = 0;
  for (int n = 0; n < 6; ++n) p = p * 10 + kSubstitution[(i[kOrder[n]] + k[n]) % 10];
  if (p == id) {
    uint8_t d[6];
    six_digits(p, d);
    p = 0;
    for (uint8_t x : d) p = p * 10 + (9 - x);
  }
  return p;
}
uint32_t level_key(uint8_t level, uint32_t device_word) {
  const uint8_t m[8] = {'P',
                        'W',
                        'D',
                        uint8_t('0' + level),
                        uint8_t(kPasswordKey),
                        uint8_t(kPasswordKey >> 8),
                        uint8_t(kPasswordKey >> 16),
                        0};
  return (kPasswordKey + uint32_t(test::siphash24(device_word, 0, m, sizeof m)) % 1000000u) % 1000000u;
}
uint32_t user_password(uint32_t device_word) { return transformed(kUserIdentifier, level_key(1, device_word)); }
// The service password computed from the user's (known to the operator)
// and the two identifiers shown, as if one key served every level.
uint32_t service_password_from_user(uint32_t device_word) {
  const uint32_t user = user_password(device_word);
  uint8_t i[6], p[6], k[6];
  six_digits(kUserIdentifier, i);
  six_digits(user, p);
  uint8_t inverse[10];
  for (uint8_t d = 0; d < 10; ++d) inverse[kSubstitution[d]] = d;
  uint32_t key = 0;
  for (int n = 0; n < 6; ++n) {
    k[n] = uint8_t((inverse[p[n]] + 10 - i[kOrder[n]]) % 10);
    key = key * 10 + k[n];
  }
  return transformed(kServiceIdentifier, key);
}

class SecretsRun {
public:
  explicit SecretsRun(const fs::path& dir) : dir_(dir), build_(test::linked_build(dir)) {}
  const fs::path& dir() const { return dir_; }
  // A produced sprayer: the checked-in machine with the codes, the device word set.
  void produce(uint32_t device_word = kDeviceWord) {
    fs::create_directories(dir_ / "nv/sprayer_app");
    write_text(dir_ / "codes.machine", "FixedCfg.access_code_user = " + std::to_string(kUserCode) +
                                           "\nFixedCfg.access_code_service = " + std::to_string(kServiceCode) + "\n");
    std::string text;
    for (const char* f : {"UserApp/machines/sprayer.machine", "UserApp/machines/sprayer_run.machine"})
      text += test::read_file(fs::path(SOURCE_DIR) / f);
    write_text(dir_ / "produced.machine", text + test::read_file(dir_ / "codes.machine"));
    std::string out;
    ASSERT_EQ(test::run_capture({(build_ / "tools/machine_generator").string(), "--machine",
                                 (dir_ / "produced.machine").string(), "--into", (dir_ / "nv/sprayer_app").string(),
                                 "--device-word", std::to_string(device_word)},
                                &out),
              0)
        << out;
  }
  // The run: `seconds` of virtual time, the tester's and the operator's
  // scripts; its logs are kept as logs_<name>.
  void run(const std::string& name, const std::string& seconds, const std::string& tester, const std::string& op) {
    write_text(dir_ / "run.tester", tester);
    write_text(dir_ / "run.operator", op);
    fs::remove_all(dir_ / "logs");
    logs_ = dir_ / ("logs_" + name);
    const std::string cmd = "cd '" + dir_.string() + "' && " +
                            (fs::path(SOURCE_DIR) / "tools/run_working_set.sh").string() + " " + seconds + " " +
                            build_.string() +
                            " --machine-lines codes.machine --with-tester run.tester --operator run.operator";
    std::string out;
    ASSERT_EQ(test::run_capture({"/bin/sh", "-c", cmd}, &out), 0) << out;
    EXPECT_EQ(test::run_log_problems(dir_ / "logs"), "");
    fs::rename(dir_ / "logs", logs_);
  }
  // A file of the last run's logs.
  Bytes log_bytes(const std::string& name) const { return read_bytes(logs_ / name); }
  std::string log(const std::string& name) const { return test::read_file(logs_ / name); }
  // The codes' record as routine `n` of the tester read it at level 5.
  Bytes code_record(int n) const {
    const Bytes a = log_bytes("tester_routine_" + std::to_string(n));
    return a.size() == 21 ? Bytes(a.begin() + 9, a.end()) : Bytes();
  }

private:
  fs::path dir_, build_, logs_;
};

// "" when the record read holds the codes `user` and `service`.
std::string codes_are(const Bytes& record, uint32_t user, uint32_t service) {
  if (record.size() != 12) return "the codes' record not read";
  uint32_t u, s;
  std::memcpy(&u, &record[0], 4);
  std::memcpy(&s, &record[4], 4);
  if (u == user && s == service) return "";
  return "codes " + std::to_string(u) + " and " + std::to_string(s);
}

struct Door {
  const char* name;
  std::function<std::string()> check; // "" when the door holds
};

TEST(SecretsScenario, NoDoorShowsOrChangesACodeOrASecretBelowLevelFive) {
  const test::ScratchDir scratch("secrets_doors");
  // The device's level secrets as its maker issues them, and an attacker's
  // level 5 derived from level 1 as if the levels differed by the defaults only.
  uint32_t device[4], attacker[4];
  for (uint8_t i = 0; i < 4; ++i) device[i] = attacker[i] = test::kwp_level_secret(uint8_t(2 * i + 1), kDeviceWord);
  attacker[2] = device[0] ^ test::kwp_default_secret(1) ^ test::kwp_default_secret(5);
  const std::string secrets = "device.secrets", attack = "attacker.secrets";
  const std::string unlock = "secrets " + secrets + "\n";

  // ---- the reads: a produced sprayer, level 1 at 10 s (the seed/key pair),
  // the operator's wrong and right codes and the export, the automatic
  // save (about 61 s), levels 3 and 5.
  SecretsRun a(scratch.path() / "reads");
  ASSERT_NO_FATAL_FAILURE(a.produce());
  write_text(a.dir() / secrets, secrets_text(device));
  write_text(a.dir() / attack, secrets_text(attacker));
  const std::string at_level_1 = "10s session 0x90\n10s " + unlock +
                                 "10s unlock 1\n"
                                 "10s read-file Parameters_File.BIP\n"
                                 "10s routine F0 03 01 00 00 A0 0F\n" // the parameter file in pieces
                                 "10s routine F0 03 01 A0 0F A0 0F\n"
                                 "10s routine F0 03 01 40 1F A0 0F\n"
                                 "10s routine D8 03 00 A0 0F 00 00 00 00\n" // the configuration ring
                                 "10s stop-session\n";
  const std::string reads =
      at_level_1 + "66s session 0x85\n66s unlock 3\n66s read-file Parameters_File.BIP\n66s " + kCodeRoutine +
      "\n66s read-file ECU_History_File.LOG\n66s stop-session\n"
      "68s session 0x84\n68s secrets " +
      attack + "\n68s unlock 5\n68s " + unlock + "68s unlock 5\n68s read-file Parameters_File.BIP\n68s " +
      kCodeRoutine + "\n68s stop-session\n";
  const std::string typed_and_exported =
      "0s wait mask 14001\n"
      "1s softkey 6\n" // the machine menu (14003, keys 636)
      "2s numeric 1762 " +
      std::to_string(kWrongCode) +
      "\n" // the user code digit by digit (weights 1, 10, 100, 10^4, 10^5, 10^3, 10^6, 10^7)
      "3s numeric 1870 8\n3.2s numeric 1871 1\n3.4s numeric 1872 8\n"
      "3.6s numeric 1875 2\n3.8s numeric 1873 8\n4s numeric 1874 1\n"
      "4.2s numeric 1876 7\n4.4s numeric 1877 2\n5s screen typed.png\n"
      "5.5s button 957\n6s button 957\n6.5s softkey 8\n7s softkey 7\n" // to 14031 (the page indicator turns the menus)
      "7.5s softkey 1\n7.5s wait mask 60007\n0s wait mask 14031\n";
  ASSERT_NO_FATAL_FAILURE(a.run("reads", "70s", reads, typed_and_exported));
  const std::string tester_a = a.log("tester.log"), candump_a = a.log("isobus.candump.log");
  std::vector<Bytes> files_a;
  for (const char* f :
       {"tester_Parameters_File.BIP", "tester_Parameters_File.BIP.2", "tester_Parameters_File.BIP.3",
        "tester_routine_1", "tester_routine_2", "tester_routine_3", "tester_routine_4", "tester_ECU_History_File.LOG"})
    files_a.push_back(a.log_bytes(f));
  const Bytes codes_at_5 = a.code_record(6);
  Bytes exported, saved;
  for (const auto& e : fs::directory_iterator(a.dir() / kFolder))
    (e.path().filename().string().find("_save") == std::string::npos ? exported : saved) = read_bytes(e.path());

  // ---- the next start of the same sprayer, a code of its record flipped
  // under a check of section 1 that holds (taken over the flipped bytes),
  // two wrong codes counted before.
  {
    const fs::path fram = a.dir() / "nv/sprayer_app/fram0.bin";
    Bytes b = read_bytes(fram);
    ASSERT_GT(b.size(), size_t(kCodeRecord + 12));
    b[kCodeRecord + 4] ^= 0x10; // the service code
    b[kCodeRecord + 8] = 2;     // the wrong codes counted
    const uint32_t crc = machine::crc32(&b[kSection1], kSection1Length, 0);
    std::memcpy(&b[kSection1Check], "CHCK", 4);
    std::memcpy(&b[kSection1Check + 4], &crc, 4);
    write_bytes(fram, b);
  }
  const std::string second_start = at_level_1.substr(0, at_level_1.find("10s read-file")) +
                                   "10s fault-memory\n10s stop-session\n" + "11s session 0x84\n11s unlock 5\n11s " +
                                   kCodeRoutine + "\n11s stop-session\n";
  ASSERT_NO_FATAL_FAILURE(a.run("second_start", "12s", second_start, "# the operator looks\n"));
  const std::string tester_d = a.log("tester.log");

  // ---- the writes by the parameter file at levels 1, 3 and 5 (each applied
  // one restarts the sprayer), the codes read at level 5 after each.
  ASSERT_GT(exported.size(), 1000u) << "the export";
  SecretsRun w(scratch.path() / "writes");
  ASSERT_NO_FATAL_FAILURE(w.produce());
  write_text(w.dir() / secrets, secrets_text(device));
  const auto with_codes = [&](uint32_t user, uint32_t service) {
    return changed(exported, [=](uint8_t* s1) {
      put32(s1 + kCodes, user);
      put32(s1 + kCodes + 4, service);
    });
  };
  write_bytes(w.dir() / "level1.bip", with_codes(kLevel3User, kLevel3User + 1));
  write_bytes(w.dir() / "level3.bip", with_codes(kLevel3User, kLevel3User + 1));
  write_bytes(w.dir() / "level5.bip", with_codes(kLevel5User, kLevel5User + 1));
  // A file as an older firmware stored it in the configuration ring: the
  // sprayer's own codes in the clear.
  write_bytes(w.dir() / "older.bip", with_codes(kUserCode, kServiceCode));
  const std::string writes = "10s session 0x90\n10s " + unlock +
                             "10s unlock 1\n10s write-file Parameters_File.BIP level1.bip\n"
                             "10s unlock 3\n10s write-file Configurations_File.CFG older.bip\n10s stop-session\n"
                             "11s session 0x85\n11s unlock 3\n"
                             "11s routine 90 04 00 01 00 00 70 0C\n" // the ring's flash by address
                             "11s write-file Parameters_File.BIP level3.bip\n"
                             "11s stop-session\n" // applied: the sprayer starts again
                             "26s session 0x84\n26s unlock 5\n26s " +
                             kCodeRoutine +
                             "\n26s read-file Configurations_File.CFG\n"
                             "26s write-file Parameters_File.BIP level5.bip\n26s stop-session\n"
                             "42s session 0x84\n42s unlock 5\n42s " +
                             kCodeRoutine + "\n42s stop-session\n";
  ASSERT_NO_FATAL_FAILURE(w.run("writes", "44s", writes, "# the operator looks\n"));
  const std::string tester_w = w.log("tester.log"), debug_w = w.log("sprayer_app.debug.log");
  // The n-th file written was applied: the sprayer restarted with it.
  const auto applied = [&](size_t n) {
    size_t count = 0;
    for (size_t at = 0; (at = debug_w.find("*** Apply new configuration", at)) != std::string::npos; ++at) ++count;
    return count >= n ? std::string() : "file " + std::to_string(n) + " not applied; ";
  };

  // ---- the imports at the terminal: another sprayer's file (its machine
  // serial and its codes in the clear), then this sprayer's file with a new
  // service code; each applied restarts the sprayer. Then the foreign codes
  // and the own user code typed, and the configuration ring read at level 3.
  SecretsRun i(scratch.path() / "imports");
  ASSERT_NO_FATAL_FAILURE(i.produce());
  write_text(i.dir() / secrets, secrets_text(device));
  fs::create_directories(i.dir() / kFolder);
  write_bytes(i.dir() / kFolder / "0_other.bip", changed(exported, [](uint8_t* s1) {
                put32(s1 + kMachineSerial, 98765);
                put32(s1 + kCodes, kOtherUser);
                put32(s1 + kCodes + 4, kOtherService);
              }));
  write_bytes(i.dir() / kFolder / "1_altered.bip",
              changed(exported, [](uint8_t* s1) { put32(s1 + kCodes + 4, kAlteredService); }));
  const auto import_line = [](const char* button) {
    return std::string("0s wait mask 14001\n1s softkey 6\n1.5s button 957\n2s button 957\n2.5s softkey 8\n"
                       "3s softkey 7\n3.5s softkey 2\n3.5s wait object ") +
           button + "\n1s button " + button + "\n1.5s softkey 3\n1.5s wait object 60366\n0.5s button 60366\n" +
           "0.5s wait mask 14049\n";
  };
  // This sprayer's file with section 1 cut short before the codes (148
  // bytes), every check renewed: refused whole (the panel says why), Back.
  Bytes short_file = exported;
  bip_test::wr16(short_file, bip_test::kParamArea + 36 + 4, uint16_t(kCodes)); // section 1's length in the table
  bip_test::protect(short_file);
  write_bytes(i.dir() / kFolder / "2_short.bip", short_file);
  const std::string short_line =
      import_line("61969").substr(0, import_line("61969").find("0.5s wait mask 14049")) +
      "0s wait object 60404\n0.5s screen short.png\n0.5s softkey 4\n0s wait mask 14031\n"
      "0.5s softkey 2\n0.5s wait object 61967\n1s button 61967\n1.5s softkey 3\n1.5s wait object 60366\n"
      "0.5s button 60366\n0.5s wait mask 14049\n";
  const std::string imports = short_line + import_line("61968") + "0s wait mask 14001\n1s softkey 6\n" +
                              "2s numeric 1762 " + std::to_string(kOtherUser) + "\n3s screen other.png\n" +
                              "4s numeric 1762 " + std::to_string(kAlteredService) + "\n5s screen altered.png\n" +
                              "6s numeric 1762 " + std::to_string(kUserCode) + "\n7s screen own.png\n";
  ASSERT_NO_FATAL_FAILURE(i.run("imports", "100s",
                                "96s session 0x85\n96s " + unlock +
                                    "96s unlock 3\n96s read-file Configurations_File.CFG\n96s stop-session\n",
                                imports));
  const std::string vt_i = i.log("virtual_terminal.log");
  const Bytes ring_i = i.log_bytes("tester_Configurations_File.CFG"); // the imported files as stored
  const std::string locked = "\"User settings: code required\"";
  // After both imports the sprayer's own user code still opens its level.
  const auto own_code_opens = [&] {
    const std::string own = screen(vt_i, "own.png");
    const bool opened =
        !own.empty() && own.find(locked) == std::string::npos && own.find("Code entry locked") == std::string::npos;
    return std::string(opened ? "" : "the own user code refused; ");
  };

  const auto found = [](const std::string& log, const std::string& line) {
    return log.find(line) != std::string::npos ? "" : "no \"" + line + "\" in the log";
  };
  const Door doors[] = {
      {"the automatic save",
       [&] {
         return none_of("the saved file", saved, {kUserCode, kServiceCode});
       }},
      {"the export",
       [&] {
         // The file's CRCs are those of its blanked form: renewing them changes nothing.
         Bytes renewed = exported;
         if (exported.size() > bip_test::kParamArea) bip_test::protect(renewed);
         if (renewed != exported) return std::string("the export's CRCs");
         // Every byte of the stored range blank: the codes, the entries'
         // lock and both bytes of the codes' check word.
         const size_t s1 = bip_test::section_at(exported, 1);
         for (size_t k = 0; k < kCodeRecordBytes; ++k)
           if (exported[s1 + kCodes + k] != 0)
             return "the export's byte " + std::to_string(kCodes + k) + " of section 1";
         return none_of("the export", exported, {kUserCode, kServiceCode});
       }},
      {"the parameter file read at level 1",
       [&] {
         return none_of("level 1", files_a[0], {kUserCode, kServiceCode});
       }},
      {"the parameter file read at level 3",
       [&] {
         return none_of("level 3", files_a[1], {kUserCode, kServiceCode});
       }},
      {"the parameter file read at level 5",
       [&] {
         return none_of("level 5", files_a[2], {kUserCode, kServiceCode});
       }},
      {"the routines",
       [&] {
         for (int n = 1; n <= 4; ++n) {
           const std::string r =
               none_of("routine " + std::to_string(n), files_a[size_t(2 + n)], {kUserCode, kServiceCode});
           if (!r.empty()) return r;
         }
         if (const std::string r = found(tester_a, "routine 5 (31 90): refused: 7F 31 33"); !r.empty()) return r;
         return codes_are(codes_at_5, kUserCode, kServiceCode); // level 5 reads them
       }},
      {"the history log",
       [&] {
         const Bytes& h = files_a[7];
         const std::string text(h.begin(), h.end());
         if (text.find("Access Protected Parameter") == std::string::npos) return std::string("no code checked");
         return none_of("the history log", h, {kUserCode, kServiceCode, kWrongCode});
       }},
      {"one captured seed/key pair",
       [&] {
         const uint32_t seed = frame_word(candump_a, "0CDAF187#066701");
         const uint32_t key = frame_word(candump_a, "0CDA87F1#062702");
         if (!seed || key != test::kwp_key_of(seed, 1, device[0])) return std::string("the pair of level 1");
         const size_t tried = tester_a.find("level 5: key refused: 7F 27 35");
         if (tried == std::string::npos) return "the level-5 key derived from level 1 taken:\n" + tester_a;
         return found(tester_a.substr(tried), "level 5: unlocked");
       }},
      {"a damaged record",
       [&] {
         // No code opens, no default either (the same on every sprayer):
         // the damaged record stays as it was, told.
         if (const std::string r = found(a.log("sprayer_app.debug.log"),
                                         "*** Access codes: stored record damaged, code entries locked ***");
             !r.empty())
           return r;
         if (const std::string r = found(tester_d, "fault 0xC047, set, 1 times"); !r.empty()) return r;
         if (const std::string r = found(tester_d, "environment 0x00000001 0x00000601"); !r.empty()) return r;
         const Bytes rec = a.code_record(1);
         if (const std::string r = codes_are(rec, kUserCode, kServiceCode ^ 0x10u); !r.empty())
           return r + " (the damaged codes expected)";
         return std::string(rec[8] == 2 ? "" : "the wrong codes counted not kept");
       }},
      {"two starts",
       [&] {
         const uint32_t first = frame_word(candump_a, "0CDAF187#066701"),
                        second = frame_word(a.log("isobus.candump.log"), "0CDAF187#066701");
         return std::string(first && second && first != second ? "" : "the same seed at both starts");
       }},
      {"the parameter file written at level 1", [&] { return found(tester_w, "write at 0 refused: 7F B4 33"); }},
      {"the parameter file written at level 3",
       [&] { return applied(1) + codes_are(w.code_record(2), kUserCode, kServiceCode); }},
      {"the parameter file written at level 5",
       [&] { return applied(2) + codes_are(w.code_record(3), kUserCode, kServiceCode); }},
      {"the configuration ring with an older firmware's file",
       [&] {
         if (const std::string r = found(tester_w, "file Configurations_File.CFG: 9432 bytes written, closed: yes");
             !r.empty())
           return r;
         if (const std::string r = found(tester_w, "routine 1 (31 90): refused: 7F 31 33"); !r.empty()) return r;
         return none_of("the configuration ring", w.log_bytes("tester_Configurations_File.CFG"),
                        {kUserCode, kServiceCode});
       }},
      {"the import of another sprayer's file",
       [&] {
         if (screen(vt_i, "other.png").find(locked) == std::string::npos) return std::string("its user code opened");
         return own_code_opens() + none_of("the configuration ring", ring_i, {kOtherUser, kOtherService});
       }},
      {"the import of a file whose section 1 is cut short",
       [&] {
         const std::string shown = screen(vt_i, "short.png");
         if (shown.find("The file is damaged") == std::string::npos) return "the refusal not shown:\n" + shown;
         const std::string debug = i.log("sprayer_app.debug.log");
         size_t count = 0;
         for (size_t at = 0; (at = debug.find("*** Apply new configuration", at)) != std::string::npos; ++at) ++count;
         return count == 2 ? own_code_opens() : "files applied: " + std::to_string(count);
       }},
      {"the import of an altered file",
       [&] {
         if (screen(vt_i, "altered.png").find(locked) == std::string::npos)
           return std::string("its service code opened");
         return own_code_opens() +
                none_of("the configuration ring", ring_i, {kUserCode, kServiceCode, kAlteredService});
       }},
  };
  for (const Door& d : doors) EXPECT_EQ(d.check(), "") << d.name;
}

// The system's CRC-32 (table of 0x04C11DB7 most-significant-bit first,
// stepped from the low byte, no final XOR), as a stored record carries it.
uint32_t crc32(const Bytes& b, uint32_t crc) {
  for (uint8_t x : b) {
    crc ^= x;
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}
void add32(Bytes& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
}
void add16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
std::string hex(const Bytes& b) {
  std::string t;
  char h[4];
  for (uint8_t x : b) {
    std::snprintf(h, sizeof h, " %02X", x);
    t += h;
  }
  return t;
}
// A level-3 tester's FRAM write (routine 98, type 5) of `data` at FRAM `offset`.
std::string fram_write(uint32_t offset, const Bytes& data) {
  Bytes r;
  add16(r, uint16_t(data.size()));
  add32(r, 0xFF000000u | offset);
  return "routine 98 05" + hex(r) + hex(data);
}
// The record of a variable write in progress (FRAM 0x800) naming `offset`,
// its check the plain CRC-32 a forger computes.
Bytes variable_record(uint16_t offset, const Bytes& bytes) {
  Bytes body;
  add16(body, offset);
  add16(body, uint16_t(bytes.size()));
  body.insert(body.end(), bytes.begin(), bytes.end());
  Bytes r;
  add32(r, 0x5641524Cu); // "VARL"
  add32(r, crc32(body, 0));
  r.insert(r.end(), body.begin(), body.end());
  return r;
}
// The secret the maker's restore path gives level `level` (1, 3, 5, 7) of a
// device with a damaged security record: its base derived under the device
// word from the label "RST" + the secret's number (0-3 for the levels), then
// the level's secret derived from that base as always.
uint32_t restore_secret(uint8_t level, uint32_t device_word) {
  const uint8_t m[8] = {'R', 'S', 'T', uint8_t(level / 2), 0, 0, 0, 0};
  const uint32_t base = uint32_t(test::siphash24(device_word, 0, m, sizeof m));
  const uint32_t key[4] = {device_word, 0, 0, 0};
  return test::kwp_level_secret_of_key(level, key, base);
}

// The records that decide what a start writes into the memory of the codes
// and secrets, forged with a level-3 tester's FRAM writes, then a power
// cycle; one byte written at level 3 into section 1; the section journal's
// flash read at level 3 after a whole write of the settings; the device
// key's record torn as a re-keying cut short leaves it with a bit of the
// security record flipped beside it; the first seed of a second sprayer
// started at the same moment as the first. Each door asserts that no code
// or secret changed, leaked or opened below its level.
TEST(SecretsScenario, NoForgedOrDamagedRecordOpensALevelWithoutItsSecret) {
  const test::ScratchDir scratch("secrets_forged");
  constexpr uint32_t kDeviceWord2 = 0x13579BDFu, kAttackerUser = 44445555, kAttackerService = 66667777;
  constexpr uint32_t kCodesAt = kCodeRecord, kVariableRecord = 0x800, kMarker = 0x9E0, kDeviceKeyRecord = 0x740;
  constexpr uint32_t kSecurityRecord = 0x680;
  uint32_t device[4];
  for (uint8_t i = 0; i < 4; ++i) device[i] = test::kwp_level_secret(uint8_t(2 * i + 1), kDeviceWord2);
  SecretsRun f(scratch.path() / "forged");
  ASSERT_NO_FATAL_FAILURE(f.produce(kDeviceWord2));
  write_text(f.dir() / "device.secrets", secrets_text(device));
  uint32_t defaults[4], restored[4];
  for (uint8_t i = 0; i < 4; ++i) {
    defaults[i] = test::kwp_default_secret(uint8_t(2 * i + 1));
    restored[i] = restore_secret(uint8_t(2 * i + 1), kDeviceWord2);
  }
  write_text(f.dir() / "defaults.secrets", secrets_text(defaults));
  write_text(f.dir() / "restore.secrets", secrets_text(restored));
  const uint32_t attacker_key[4] = {0xA11CE000u, 1, 2, 3};
  write_text(f.dir() / "attacker.secrets", secrets_text(defaults) + "device-key 0xA11CE000 0x1 0x2 0x3\n");

  // The forged records: the codes' record naming the attacker's codes, the
  // device key's record naming the attacker's key, a journal marker naming
  // the security record, section 1's check tag "OPEN".
  Bytes codes;
  add32(codes, kAttackerUser);
  add32(codes, kAttackerService);
  Bytes key_record;
  add32(key_record, 0x3159454Bu); // "KEY1"
  for (uint32_t w : attacker_key) add32(key_record, w);
  add32(key_record, crc32(key_record, 0xFFFFFFFFu));
  Bytes marker;
  add32(marker, 0x4C4E524Au); // "JRNL"
  add16(marker, uint16_t(kSecurityRecord));
  add16(marker, 164);
  add16(marker, 4);
  marker.push_back(0);
  marker.push_back(0);
  add32(marker, crc32(Bytes{0, 0, 0, 0}, 0));
  add32(marker, 0);
  add32(marker, crc32(marker, 0));
  const std::string forge =
      std::string("20s session 0x85\n20s secrets device.secrets\n20s unlock 3\n") +
      "20s routine 90 04 F0 0F 00 00 79 0C\n" + // the journal's flash, sector 121
      "20s " + fram_write(kVariableRecord, variable_record(uint16_t(kCodesAt), codes)) + "\n" + "20s " +
      fram_write(0x8C0, Bytes{'O', 'P', 'E', 'N'}) + "\n" + "20s " + fram_write(kMarker, marker) + "\n" + "20s " +
      fram_write(kVariableRecord, variable_record(uint16_t(kDeviceKeyRecord), key_record)) + "\n20s stop-session\n" +
      // One byte of section 1 once its check is renewed, half a
      // second before the power goes.
      "29.5s session 0x85\n29.5s unlock 3\n29.5s " + fram_write(0xB10, Bytes{0xA5, 0x5A}) + "\n29.5s stop-session\n";
  // The first start: the same first steps as the other sprayer's run (its
  // first seed at the same moment), then the settings read at level 3.
  const std::string first = "10s session 0x90\n10s secrets device.secrets\n10s unlock 1\n10s stop-session\n";
  ASSERT_NO_FATAL_FAILURE(f.run("first", "12s",
                                first + "10.5s session 0x85\n10.5s unlock 3\n10.5s read-file Parameters_File.BIP\n"
                                        "10.5s stop-session\n",
                                "# the operator looks\n"));
  const std::string candump_first = f.log("isobus.candump.log");
  ASSERT_GT(f.log_bytes("tester_Parameters_File.BIP").size(), 1000u);
  write_bytes(f.dir() / "back.bip", f.log_bytes("tester_Parameters_File.BIP"));
  // The next start: the settings written back whole at level 3 (applied:
  // the sprayer starts again), then the forgeries.
  ASSERT_NO_FATAL_FAILURE(f.run("forge", "30s",
                                "10s session 0x85\n10s secrets device.secrets\n10s unlock 3\n"
                                "10s write-file Parameters_File.BIP back.bip\n10s stop-session\n" +
                                    forge,
                                "# the operator looks\n"));
  const std::string tester_f = f.log("tester.log");
  const Bytes journal = f.log_bytes("tester_routine_1");

  // The device key's record torn (its marker and first words of a new key
  // written, the rest as it was) and one bit of the security record flipped.
  {
    const fs::path fram = f.dir() / "nv/sprayer_app/fram0.bin";
    Bytes b = read_bytes(fram);
    ASSERT_GT(b.size(), size_t(kDeviceKeyRecord + 24));
    std::copy(key_record.begin(), key_record.begin() + 12, b.begin() + kDeviceKeyRecord);
    b[kSecurityRecord + 37] ^= 0x04;
    write_bytes(fram, b);
  }
  // Level 5 tried with the attacker's device key, the dealer's secrets
  // (made under the device key the record held) and the maker's restore
  // path (which reads the codes), then the published defaults.
  const std::string after =
      "52s session 0x84\n52s secrets attacker.secrets\n52s unlock 5\n52s secrets device.secrets\n52s unlock 5\n"
      "52s secrets restore.secrets\n52s unlock 5\n52s " +
      std::string(kCodeRoutine) +
      "\n52s stop-session\n52.5s session 0x84\n52.5s secrets defaults.secrets\n52.5s unlock 5\n"
      "52.5s stop-session\n";
  // The alarms of the damage acknowledged (the settings replaced first, a
  // permanent alarm, then the security data), then the built-in service
  // code (the same on every sprayer) and the own one typed.
  const std::string typed = "0s wait mask 14050\n0.2s screen settings_alarm.png\n0.5s softkey 1\n"
                            "0s wait mask 14051\n0.2s screen security_alarm.png\n0.5s softkey 1\n"
                            "0s wait mask 14001\n1s softkey 6\n"
                            "2s numeric 1762 " +
                            std::to_string(kBuiltInService) + "\n3s screen builtin.png\n" + "4s numeric 1762 " +
                            std::to_string(kServiceCode) + "\n5s screen own.png\n";
  ASSERT_NO_FATAL_FAILURE(f.run("after", "54s", after, typed));
  const std::string tester_g = f.log("tester.log"), debug_g = f.log("sprayer_app.debug.log");
  const std::string vt_g = f.log("virtual_terminal.log");

  // The first sprayer's first seed at the same moment, from a run of its own.
  SecretsRun a(scratch.path() / "other");
  ASSERT_NO_FATAL_FAILURE(a.produce());
  uint32_t device1[4];
  for (uint8_t i = 0; i < 4; ++i) device1[i] = test::kwp_level_secret(uint8_t(2 * i + 1), kDeviceWord);
  write_text(a.dir() / "device.secrets", secrets_text(device1));
  // Its operator then types the service password computed from the user's
  // and the identifiers shown, as if one key served every level, and the
  // user password as the service staff issue it.
  const std::string passwords = "0s wait mask 14001\n1s softkey 6\n2s numeric 1762 " +
                                std::to_string(service_password_from_user(kDeviceWord)) +
                                "\n3s screen guessed.png\n4s numeric 1762 " +
                                std::to_string(user_password(kDeviceWord)) + "\n5s screen user_password.png\n";
  ASSERT_NO_FATAL_FAILURE(a.run(
      "first", "56s", "10s session 0x90\n10s secrets device.secrets\n10s unlock 1\n10s stop-session\n", passwords));
  const std::string vt_a = a.log("virtual_terminal.log");

  const auto found = [](const std::string& log, const std::string& line) {
    return log.find(line) != std::string::npos ? "" : "no \"" + line + "\" in the log";
  };
  const auto refused = [&](int n) {
    return found(tester_f, "routine " + std::to_string(n) + " (31 98): refused: 7F 31 33");
  };
  const Door doors[] = {
      {"the codes' record forged at level 3, then a power cycle",
       [&] {
         if (const std::string r = refused(2); !r.empty()) return r;
         if (debug_g.find("Access codes: stored record damaged") != std::string::npos)
           return std::string("the codes found damaged");
         return codes_are(f.code_record(1), kUserCode, kServiceCode);
       }},
      {"section 1's check tag set open at level 3", [&] { return refused(3); }},
      {"a journal marker forged at level 3 naming the security record", [&] { return refused(4); }},
      {"the device key's record forged at level 3, then a power cycle",
       [&] {
         if (const std::string r = refused(5); !r.empty()) return r;
         return found(tester_g, "level 5: key refused");
       }},
      {"one byte of section 1 written at level 3, then a power cycle",
       [&] {
         if (const std::string r = found(debug_g, "Section 1: stored copy damaged, defaults taken"); !r.empty())
           return r;
         const std::string alarm = screen(vt_g, "settings_alarm.png");
         if (alarm.find("Stored settings damaged") == std::string::npos)
           return "the replaced settings not told:\n" + vt_g.substr(0, 3000);
         const std::string builtin = screen(vt_g, "builtin.png"), own = screen(vt_g, "own.png");
         if (builtin.empty() || own.empty()) return "the codes not typed:\n" + vt_g.substr(0, 3000);
         if (builtin.find(kUserLocked) == std::string::npos) return std::string("the built-in service code opened");
         if (own.find(kUserLocked) != std::string::npos) return std::string("the own service code refused");
         return codes_are(f.code_record(1), kUserCode, kServiceCode);
       }},
      {"one level's password against another",
       [&] {
         if (screen(vt_a, "user_password.png").find(kUserLocked) != std::string::npos)
           return std::string("the user password as issued refused");
         return std::string(screen(vt_a, "guessed.png").find(kUserLocked) == std::string::npos
                                ? "the service password computed from the user's opened"
                                : "");
       }},
      {"the section journal's flash read at level 3",
       [&] {
         return none_of("the journal's flash", journal, {kUserCode, kServiceCode});
       }},
      {"the device key's record torn and a bit of the security record flipped",
       [&] {
         if (const std::string r = found(debug_g, "*** Device secret: stored key damaged ***"); !r.empty()) return r;
         if (screen(vt_g, "security_alarm.png").find("Security data damaged") == std::string::npos)
           return "no alarm of the damage on the screen:\n" + vt_g.substr(0, 3000);
         // Each secret's outcome: the line after its "unlocking with" line.
         const auto outcome = [&](const std::string& file) {
           const size_t at = tester_g.find("level secrets of " + file);
           const size_t line = at == std::string::npos ? at : tester_g.find('\n', at);
           return line == std::string::npos ? std::string()
                                            : tester_g.substr(line + 1, tester_g.find('\n', line + 1) - line - 1);
         };
         for (const char* refused_file : {"attacker.secrets", "device.secrets", "defaults.secrets"})
           if (outcome(refused_file).find("level 5: unlocked") != std::string::npos ||
               outcome(refused_file).find("level 5:") == std::string::npos)
             return std::string("level 5 with ") + refused_file + ":\n" + tester_g;
         return found(outcome("restore.secrets"), "level 5: unlocked");
       }},
      {"two sprayers started at one moment",
       [&] {
         const uint32_t one = frame_word(a.log("isobus.candump.log"), "0CDAF187#066701"),
                        two = frame_word(candump_first, "0CDAF187#066701");
         return std::string(one && two && one != two ? "" : "the same first seed on both sprayers");
       }},
  };
  for (const Door& d : doors) EXPECT_EQ(d.check(), "") << d.name;
}

} // namespace
} // namespace secrets_scenario
