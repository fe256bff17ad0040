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
//   must differ; the parameter file written at levels 1, 3 and 5 (the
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
// Section 1 (the fixed configuration record) in a file: its serial number
// of the machine and the two codes.
constexpr size_t kMachineSerial = 12, kCodes = 148;
// The FRAM bytes of the codes' record (the codes, the entries' lock, the
// codes' check) and of section 1's check word.
constexpr uint32_t kCodeRecord = 0xB94, kSection1Check = 0x8C0;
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

class SecretsRun {
public:
  explicit SecretsRun(const fs::path& dir) : dir_(dir), build_(test::linked_build(dir)) {}
  const fs::path& dir() const { return dir_; }
  // A produced sprayer: the checked-in machine with the codes, the device word set.
  void produce() {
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
                                 "--device-word", std::to_string(kDeviceWord)},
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
  // under the open tag of section 1, two wrong codes counted before.
  {
    const fs::path fram = a.dir() / "nv/sprayer_app/fram0.bin";
    Bytes b = read_bytes(fram);
    ASSERT_GT(b.size(), size_t(kCodeRecord + 12));
    std::memcpy(&b[kSection1Check], "OPEN", 4);
    b[kCodeRecord + 4] ^= 0x10; // the service code
    b[kCodeRecord + 8] = 2;     // the wrong codes counted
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
  const std::string imports = import_line("61967") + import_line("61968") + "0s wait mask 14001\n1s softkey 6\n" +
                              "2s numeric 1762 " + std::to_string(kOtherUser) + "\n3s screen other.png\n" +
                              "4s numeric 1762 " + std::to_string(kAlteredService) + "\n5s screen altered.png\n" +
                              "6s numeric 1762 " + std::to_string(kUserCode) + "\n7s screen own.png\n";
  ASSERT_NO_FATAL_FAILURE(i.run("imports", "92s",
                                "89s session 0x85\n89s " + unlock +
                                    "89s unlock 3\n89s read-file Configurations_File.CFG\n89s stop-session\n",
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
         return renewed != exported ? "the export's CRCs" : none_of("the export", exported, {kUserCode, kServiceCode});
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
         if (const std::string r = found(a.log("sprayer_app.debug.log"),
                                         "*** Access codes: stored record damaged, default codes taken ***");
             !r.empty())
           return r;
         if (const std::string r = found(tester_d, "fault 0xC047, set, 1 times"); !r.empty()) return r;
         if (const std::string r = found(tester_d, "environment 0x00000001 0x00000601"); !r.empty()) return r;
         const Bytes rec = a.code_record(1);
         if (const std::string r = codes_are(rec, 0, 0); !r.empty()) return r + " (the defaults expected)";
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

} // namespace
} // namespace secrets_scenario
