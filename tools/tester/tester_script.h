// The service technician's tester as a script (tools/tester/): what a
// technician does with a diagnostic tester on the job computer, step by
// step at virtual times, over KWP2000 on ISO 15765-2 (peers/kwp_tester.h)
// and the diagnostic messages of J1939-73 (peers/isobus_peer.h). One step a
// line, `#` comments:
//
//     60s   session 0x90          start a diagnostic session in that mode
//                                 (10 mode)
//     60s   unlock 1              security access at that level (27 seed,
//                                 27 key): the key of the seed under the
//                                 level's secret (the computer's defaults,
//                                 or those of the last `secrets` step)
//     61s   fault-memory          reads the fault memory (31 D7) and shows
//                                 every entry that holds a fault
//     62s   read-file NAME        reads a diagnostic file by name (B7
//                                 length, B0 open, B3 reads, B1 close) into
//                                 the log folder as tester_NAME (read again:
//                                 tester_NAME.2, .3 ...)
//     62s   write-file NAME FILE  writes FILE (beside the script) into the
//                                 diagnostic file NAME (B0 open, B4 writes
//                                 of 1000 bytes, B1 close) and shows the
//                                 close's outcome
//     62s   routine 90 05 0C ...  a routine by local identifier (31 and the
//                                 bytes given, hexadecimal): its answer's
//                                 bytes land in the log folder as
//                                 tester_routine_N (N: the routine step's
//                                 number in the script, from 1), a refusal
//                                 is shown
//     63s   dm1                   asks the computer for DM1 (a request of
//     63s   dm2                   PGN 65226 / 65227) and shows the answer,
//                                 its lamps and trouble codes, or its refusal
//     70s   write-secrets FILE    writes the security settings of FILE (a
//                                 secrets file, below) into the computer's
//                                 secrets record (the file service by
//                                 address: B0, B4, B1); the record takes
//                                 effect at the computer's next start
//     80s   secrets FILE          unlocks with the level secrets of FILE
//                                 from now on (a computer that runs on them)
//     90s   stop-session          ends the session (20)
//
// Times are durations from the start of the run (the command line's
// syntax); each step starts at its time or when the one before it ended,
// whichever is later. A step that gets a refusal or no answer is logged
// and the script goes on. Files named in the script are found beside it.
//
// A secrets file holds the security settings, one a line, all of them:
//     level-secret 1 0x3A6C5E91     (and 3, 5, 7: the KWP2000 levels)
//     unlock-secret 0x5E17A3C9      the measurement service's
//     tool-key-secret 0x6B2D94C3    the configuration tool's
//     maker KX 314159 271828 161803 a maker's code and its service
//                                   identifiers of levels 1-3 (up to 7 rows)
//     substitution 7 3 9 0 5 8 1 6 2 4   the passwords' digit transformation
//     order 4 1 5 0 3 2
//     key 582931
//     device-key 0x1 0x2 0x3 0x4    optional: the device key (four words), the
//                                   device secret the computer's secrets in
//                                   use are derived under (device_secret.h);
//                                   written beside the record, and the
//                                   secrets step unlocks with the level
//                                   secrets derived under it
// No secret, key or password is ever logged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CL_Secrets.h"
#include "clock.h"

namespace test {
class KwpTester;
struct KwpMessage;
class IsobusPeer;
struct IsoMessage;
} // namespace test

namespace tester {

// The security settings of a secrets file, as the computer's record holds them.
struct Secrets {
  SEC_SettingsRecord record{};
  uint32_t device_key[4]{}; // all 0: none
  bool has_device_key() const { return device_key[0] | device_key[1] | device_key[2] | device_key[3]; }
};
// Reads a secrets file; false with the reason (FILE:LINE: ...).
bool read_secrets(const std::string& path, Secrets* out, std::string* error);
// The record's bytes as stored, its marker and CRC-32 set.
std::vector<uint8_t> record_bytes(const Secrets& s);
// The device key's record as stored (empty when the file gives none).
std::vector<uint8_t> device_key_bytes(const Secrets& s);

struct Step {
  enum class Kind {
    Session,
    StopSession,
    Unlock,
    Secrets,
    FaultMemory,
    ReadFile,
    WriteFile,
    Routine,
    Dm1,
    Dm2,
    WriteSecrets
  };
  sim::Nanos at = 0;
  Kind kind = Kind::Session;
  uint32_t number = 0;        // the mode or the level
  std::string text;           // the file's name, as written
  std::string file;           // WriteFile: the path of the file written
  std::vector<uint8_t> bytes; // Routine: the bytes after 31
  uint32_t routine = 0;       // Routine: its number among the script's routine steps, from 1
  Secrets secrets;            // Secrets, WriteSecrets
  int line = 0;
};
// Reads a script (and the secrets files it names); false with the reason.
bool read_script(const std::string& path, std::vector<Step>* out, std::string* error);

// Plays the steps on the bus: requests by the KWP tester to `server`,
// diagnostic messages by the ISOBUS peer (which claims its address first);
// every step's outcome goes to `log`, files read into `dir`.
class Runner {
public:
  Runner(test::KwpTester& kwp, test::IsobusPeer& iso, uint8_t server, std::vector<Step> steps, std::string dir,
         std::function<void(const std::string&)> log);
  ~Runner();
  void start();
  bool finished() const { return next_ >= steps_.size() && !busy_; }

private:
  using Answer = std::optional<std::vector<uint8_t>>;
  void schedule_next();
  void run(const Step& s);
  void step_done();
  // One KWP2000 request and its answer (nullopt: none within the time-out;
  // "response pending" answers are waited past, "busy, repeat request" ones
  // answered by the request again a moment later, a few times).
  void ask(std::vector<uint8_t> request, std::function<void(const Answer&)> then);
  void on_kwp(const test::KwpMessage& m);
  void on_iso(const test::IsoMessage& m);
  void unlock(uint8_t level);
  void fault_memory();
  void read_file(const std::string& name);
  void read_piece(uint8_t handle, uint32_t length, std::shared_ptr<std::vector<uint8_t>> data);
  void write_file(const Step& s);
  void write_piece(uint8_t handle, std::shared_ptr<std::vector<uint8_t>> data, size_t at);
  void routine(const Step& s);
  void write_device_key(const Step& s);
  void diagnostic_message(uint32_t pgn);
  void write_secrets(const Step& s);

  test::KwpTester& kwp_;
  test::IsobusPeer& iso_;
  uint8_t server_;
  std::vector<Step> steps_;
  std::string dir_;
  std::function<void(const std::string&)> log_;
  size_t next_ = 0;
  bool busy_ = false;
  sim::EventId timer_ = 0;
  uint8_t pending_sid_ = 0;
  std::vector<uint8_t> pending_request_;
  unsigned busy_repeats_ = 0;
  sim::EventId repeat_ = 0; // the busy request's next sending
  std::function<void(const Answer&)> pending_;
  uint32_t pending_pgn_ = 0;
  uint32_t level_secret_[4];
  std::map<std::string, unsigned> reads_; // the files read so far, by name
};

// The whole tester on bus `bus` of this process's board: its ISOBUS node
// (an off-board diagnostic-service tool, NAME function 129 of the
// agricultural industry group, by the computer's maker, preferring
// `address`), its KWP2000 tester and the script's runner. start() claims
// the address and plays the script.
class Tester {
public:
  Tester(int bus, uint8_t address, uint8_t server, std::vector<Step> steps, std::string dir,
         std::function<void(const std::string&)> log);
  ~Tester();
  void start();
  bool finished() const { return runner_->finished(); }

private:
  std::unique_ptr<test::IsobusPeer> iso_;
  std::unique_ptr<test::KwpTester> kwp_;
  std::unique_ptr<Runner> runner_;
};

// The tester's own log, DIR/NAME (tester.log), its lines stamped with virtual
// time ("[    10.003 s] session 0x90: started"), for a tester that a program
// with a log of its own hosts; null after a message on standard error.
FILE* open_log(const std::string& dir, const std::string& name = "tester.log");
void log_line(FILE* log, const std::string& text);

} // namespace tester
