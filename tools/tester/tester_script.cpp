// The technician's tester script (tester_script.h).
#include "tester_script.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "command_line_host.h"
#include "memory_map_board.h" // SECURITY_SETTINGS_FRAM_ADDR: the record's address in the file service
#include "nv_images.h"        // machine::crc32: the CRC-32 of the computer's records
#include "peers/isobus_peer.h"
#include "peers/kwp_tester.h"

namespace tester {
namespace {

// ISO 14230-3 services and the file service of the computer's server (docs/kwp.md).
constexpr uint8_t kStartSession = 0x10, kStopSession = 0x20, kSecurityAccess = 0x27, kRoutine = 0x31;
constexpr uint8_t kFileOpen = 0xB0, kFileClose = 0xB1, kFileRead = 0xB3, kFileWrite = 0xB4, kFileLength = 0xB7;
constexpr uint8_t kByName = 0x01, kByAddress = 0x02;
constexpr uint8_t kReadFaultMemory = 0xD7;
constexpr uint8_t kNegative = 0x7F, kResponsePending = 0x78;
constexpr uint32_t kReadWindow = 1000; // bytes asked by one read
// J1939-21 / J1939-73: the diagnostic messages and the acknowledgement.
constexpr uint32_t kPgnDm1 = 0xFECA, kPgnDm2 = 0xFECB, kPgnAcknowledgement = 0xE800;
constexpr sim::Nanos kKwpAnswer = 2 * sim::kSecond;       // the server's first answer (P2 with margin)
constexpr sim::Nanos kKwpPending = 5 * sim::kSecond;      // after "response pending" (P2*)
constexpr uint8_t kBusyRepeat = 0x21;                     // "busy, repeat request": asked again
constexpr sim::Nanos kBusyPause = 200 * sim::kMilli;      // before the request goes again
constexpr unsigned kBusyRepeats = 25;                     // then the answer is taken as a refusal
constexpr sim::Nanos kRequestAnswer = 1250 * sim::kMilli; // a PGN request's answer (J1939-21 T3)
constexpr size_t kFaultEntry = 36, kFaultEntries = 10;

std::string hex(const std::vector<uint8_t>& b, size_t max = 8) {
  std::string out;
  char t[4];
  for (size_t i = 0; i < b.size() && i < max; ++i) {
    std::snprintf(t, sizeof t, i ? " %02X" : "%02X", b[i]);
    out += t;
  }
  if (b.size() > max) out += " ...";
  return out;
}

// The ISO 14230-3 name of a negative answer's code.
const char* code_name(uint8_t code) {
  switch (code) {
  case 0x10:
    return "general reject";
  case 0x11:
    return "service not supported";
  case 0x12:
    return "sub-function not supported";
  case 0x21:
    return "busy, repeat request";
  case 0x22:
    return "conditions not correct";
  case 0x31:
    return "request out of range";
  case 0x33:
    return "security access denied";
  case 0x35:
    return "invalid key";
  case 0x36:
    return "exceeded number of attempts";
  case 0x37:
    return "required time delay not expired";
  default:
    return "refused";
  }
}

// The file service's result codes (byte 2 of its answers, docs/kwp.md).
std::string file_refusal(uint8_t code) {
  const char* why;
  switch (code) {
  case 1:
    why = "wrong handle";
    break;
  case 2:
    why = "not open";
    break;
  case 3:
    why = "no such file, or none to open now";
    break;
  case 4:
    why = "wrong length";
    break;
  case 5:
    why = "could not open";
    break;
  case 6:
    why = "a file is open already";
    break;
  case 7:
    why = "not deleted";
    break;
  case 8:
    why = "opened read-only";
    break;
  case 9:
    why = "beyond the end";
    break;
  case 10:
    why = "empty";
    break;
  case 12:
    why = "more than an answer holds";
    break;
  case 255:
    why = "failure";
    break;
  default:
    why = "?";
    break;
  }
  char b[64];
  std::snprintf(b, sizeof b, "refused (code %u: %s)", code, why);
  return b;
}

// "refused: 7F 27 35 (invalid key)", "no answer", or "answer 67 06 34".
std::string outcome(const std::optional<std::vector<uint8_t>>& a, uint8_t sid) {
  if (!a) return "no answer";
  if (a->size() >= 3 && (*a)[0] == kNegative && (*a)[1] == sid)
    return "refused: " + hex(*a) + " (" + code_name((*a)[2]) + ")";
  return "answer " + hex(*a);
}

bool positive(const std::optional<std::vector<uint8_t>>& a, uint8_t sid) {
  return a && !a->empty() && (*a)[0] == uint8_t(sid + 0x40);
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put_be32(std::vector<uint8_t>* b, uint32_t v) {
  for (int k = 3; k >= 0; --k) b->push_back(uint8_t(v >> (8 * k)));
}

std::string printf_string(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printf_string(const char* fmt, ...) {
  char b[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  return b;
}

bool number(const std::string& word, uint32_t max, uint32_t* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
  if (*end != '\0' || v > max) return false;
  *out = uint32_t(v);
  return true;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The words of a line, its comment left out.
std::vector<std::string> words_of(std::string line) {
  if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// A permutation of 0..n-1 in n words from w[1].
bool permutation(const std::vector<std::string>& w, size_t n, uint8_t* out) {
  if (w.size() != n + 1) return false;
  bool seen[10] = {};
  for (size_t i = 0; i < n; ++i) {
    uint32_t d;
    if (!number(w[i + 1], uint32_t(n - 1), &d) || seen[d]) return false;
    seen[d] = true;
    out[i] = uint8_t(d);
  }
  return true;
}

// Hands each line of `path` that holds words to `take` (its words, its
// number), which returns why it refuses the line ("" to take it); false
// with "PATH:LINE: why", or "PATH: cannot read it".
bool read_lines(const std::string& path, std::string* error,
                const std::function<std::string(const std::vector<std::string>&, int)>& take) {
  std::string text;
  if (!cli::read_text_file(path, &text, error)) {
    *error = path + ": cannot read it (" + *error + ")";
    return false;
  }
  std::istringstream f(text);
  int n = 0;
  for (std::string line; std::getline(f, line);) {
    ++n;
    const std::vector<std::string> w = words_of(line);
    if (w.empty()) continue;
    if (const std::string why = take(w, n); !why.empty()) {
      *error = path + ":" + std::to_string(n) + ": " + why;
      return false;
    }
  }
  return true;
}

} // namespace

bool read_secrets(const std::string& path, Secrets* out, std::string* error) {
  SEC_SettingsRecord r{};
  uint32_t device_key[4] = {};
  PWD_SettingsSt& p = r.passwords;
  unsigned have = 0; // bits: levels 1, 3, 5, 7, unlock, tool key, substitution, order, key
  size_t makers = 0;
  const bool read = read_lines(path, error, [&](const std::vector<std::string>& w, int) -> std::string {
    uint32_t v = 0, level = 0;
    if (w[0] == "level-secret") {
      if (w.size() != 3 || !number(w[1], 7, &level) || level % 2 == 0 || !number(w[2], 0xFFFFFFFFu, &v))
        return "give level-secret LEVEL WORD (level 1, 3, 5 or 7)";
      r.kwp_level_secret[level / 2] = v;
      have |= 1u << (level / 2);
    } else if (w[0] == "unlock-secret" || w[0] == "tool-key-secret") {
      if (w.size() != 2 || !number(w[1], 0xFFFFFFFFu, &v)) return "give " + w[0] + " WORD";
      (w[0] == "unlock-secret" ? r.meas_unlock_secret : r.tool_key_secret) = v;
      have |= w[0] == "unlock-secret" ? 0x10u : 0x20u;
    } else if (w[0] == "maker") {
      if (makers + 1 >= PWD_MANUFACTURERS) return "at most " + std::to_string(PWD_MANUFACTURERS - 1) + " makers";
      if (w.size() != 2 + PWD_LEVELS || w[1].size() != 2) return "give maker CODE ID1 ID2 ID3 (two letters)";
      p.ManufacturerCode[makers] = uint16_t(uint8_t(w[1][0]) << 8 | uint8_t(w[1][1]));
      for (size_t l = 0; l < PWD_LEVELS; ++l)
        if (!number(w[2 + l], 999999u, &p.Identifier[makers][l])) return "an identifier has at most six digits";
      ++makers;
    } else if (w[0] == "substitution") {
      if (!permutation(w, 10, p.Substitution)) return "give substitution and the digits 0-9 in some order";
      have |= 0x40u;
    } else if (w[0] == "order") {
      if (!permutation(w, 6, p.Order)) return "give order and the places 0-5 in some order";
      have |= 0x80u;
    } else if (w[0] == "key") {
      if (w.size() != 2 || !number(w[1], 999999u, &v)) return "give key and at most six digits";
      p.Key = v;
      have |= 0x100u;
    } else if (w[0] == "device-key") {
      uint32_t k[4] = {};
      for (size_t i = 0; i < 4 && w.size() == 5; ++i)
        if (!number(w[1 + i], 0xFFFFFFFFu, &k[i])) return "give device-key and four words";
      if (w.size() != 5 || (k[0] | k[1] | k[2] | k[3]) == 0u) return "give device-key and four words, not all 0";
      std::memcpy(device_key, k, sizeof k);
    } else {
      return "'" + w[0] + "' is no setting";
    }
    return "";
  });
  if (read && (have != 0x1FFu || makers == 0))
    *error = path + ": give every setting: the four level secrets, unlock-secret, tool-key-secret, a maker, "
                    "substitution, order and key";
  if (read && have == 0x1FFu && makers > 0) {
    out->record = r;
    std::memcpy(out->device_key, device_key, sizeof device_key);
  }
  std::memset(&r, 0, sizeof r);
  std::memset(device_key, 0, sizeof device_key);
  return read && have == 0x1FFu && makers > 0;
}

std::vector<uint8_t> record_bytes(const Secrets& s) {
  SEC_SettingsRecord r = s.record;
  r.marker = SEC_RECORD_MARKER;
  r.crc =
      machine::crc32(reinterpret_cast<const uint8_t*>(&r), uint32_t(offsetof(SEC_SettingsRecord, crc)), 0xFFFFFFFFu);
  const auto* b = reinterpret_cast<const uint8_t*>(&r);
  std::vector<uint8_t> out(b, b + sizeof r);
  std::memset(&r, 0, sizeof r);
  return out;
}

std::vector<uint8_t> device_key_bytes(const Secrets& s) {
  if (!s.has_device_key()) return {};
  SEC_DeviceKeyRecord r{};
  r.marker = SEC_DEVICE_KEY_MARKER;
  std::memcpy(r.key, s.device_key, sizeof r.key);
  r.crc =
      machine::crc32(reinterpret_cast<const uint8_t*>(&r), uint32_t(offsetof(SEC_DeviceKeyRecord, crc)), 0xFFFFFFFFu);
  const auto* b = reinterpret_cast<const uint8_t*>(&r);
  std::vector<uint8_t> out(b, b + sizeof r);
  std::memset(&r, 0, sizeof r);
  return out;
}

bool read_script(const std::string& path, std::vector<Step>* out, std::string* error) {
  struct Form {
    const char* name;
    Step::Kind kind;
    int args;
  };
  static const Form forms[] = {{"session", Step::Kind::Session, 1},
                               {"stop-session", Step::Kind::StopSession, 0},
                               {"unlock", Step::Kind::Unlock, 1},
                               {"secrets", Step::Kind::Secrets, 1},
                               {"fault-memory", Step::Kind::FaultMemory, 0},
                               {"read-file", Step::Kind::ReadFile, 1},
                               {"write-file", Step::Kind::WriteFile, 2},
                               {"routine", Step::Kind::Routine, -1},
                               {"dm1", Step::Kind::Dm1, 0},
                               {"dm2", Step::Kind::Dm2, 0},
                               {"write-secrets", Step::Kind::WriteSecrets, 1}};
  std::vector<Step> steps;
  uint32_t routines = 0;
  const bool read = read_lines(path, error, [&](const std::vector<std::string>& w, int n) -> std::string {
    Step s;
    s.line = n;
    std::string why;
    if (!cli::parse_duration(w[0].c_str(), 0, 1000000 * sim::kSecond, &s.at, &why)) return why;
    if (w.size() < 2) return "a time and a step";
    const Form* form = nullptr;
    for (const Form& fm : forms)
      if (w[1] == fm.name) form = &fm;
    if (!form) return "'" + w[1] + "' is no step";
    if (form->args >= 0 && int(w.size()) != 2 + form->args)
      return w[1] + (form->args == 2 ? " takes two words" : form->args ? " takes one word" : " takes no word");
    s.kind = form->kind;
    if (form->args > 0) s.text = w[2];
    switch (s.kind) {
    case Step::Kind::Session:
      if (!number(s.text, 0xFF, &s.number) || s.number == 0) return "give the session's mode, e.g. 0x85";
      break;
    case Step::Kind::Unlock:
      if (!number(s.text, 7, &s.number) || s.number % 2 == 0) return "give the level: 1, 3, 5 or 7";
      break;
    case Step::Kind::Secrets:
    case Step::Kind::WriteSecrets: {
      const std::string file = s.text[0] == '/' ? s.text : folder_of(path) + s.text;
      if (!read_secrets(file, &s.secrets, &why)) return why;
      break;
    }
    case Step::Kind::ReadFile:
      if (s.text.size() > 255) return "a file's name has at most 255 characters";
      break;
    case Step::Kind::WriteFile: {
      if (s.text.size() > 255) return "a file's name has at most 255 characters";
      s.file = w[3][0] == '/' ? w[3] : folder_of(path) + w[3];
      if (!std::ifstream(s.file)) return s.file + ": cannot read it";
      break;
    }
    case Step::Kind::Routine:
      if (w.size() < 3 || w.size() > 2 + 1000) return "give the routine's bytes after 31 (hexadecimal)";
      for (size_t i = 2; i < w.size(); ++i) {
        uint32_t b = 0;
        if (w[i].size() > 2 || !number("0x" + w[i], 0xFF, &b)) return "'" + w[i] + "' is no byte (two hex digits)";
        s.bytes.push_back(uint8_t(b));
      }
      s.routine = ++routines;
      break;
    default:
      break;
    }
    steps.push_back(std::move(s));
    return "";
  });
  if (read) *out = std::move(steps);
  return read;
}

// ---------------------------------------------------------------- the run
Runner::Runner(test::KwpTester& kwp, test::IsobusPeer& iso, uint8_t server, std::vector<Step> steps, std::string dir,
               std::function<void(const std::string&)> log)
    : kwp_(kwp), iso_(iso), server_(server), steps_(std::move(steps)), dir_(std::move(dir)), log_(std::move(log)) {
  for (uint8_t i = 0; i < 4; ++i) level_secret_[i] = test::kwp_level_secret(uint8_t(2 * i + 1));
  kwp_.set_server(server);
  kwp_.on_message = [this](const test::KwpMessage& m) { on_kwp(m); };
  iso_.on_message = [this](const test::IsoMessage& m) { on_iso(m); };
}

Runner::~Runner() {
  if (timer_) sim::cancel(timer_);
  if (repeat_) sim::cancel(repeat_);
  kwp_.on_message = nullptr;
  iso_.on_message = nullptr;
  std::memset(level_secret_, 0, sizeof level_secret_);
}

void Runner::start() { schedule_next(); }

void Runner::schedule_next() {
  if (next_ >= steps_.size()) {
    log_("script done");
    return;
  }
  busy_ = true;
  const Step& s = steps_[next_];
  timer_ = sim::schedule_at(std::max(s.at, sim::now()), [this] {
    timer_ = 0;
    run(steps_[next_]);
  });
}

void Runner::step_done() {
  busy_ = false;
  ++next_;
  schedule_next();
}

void Runner::ask(std::vector<uint8_t> request, std::function<void(const Answer&)> then) {
  kwp_.messages.clear();
  pending_sid_ = request.empty() ? 0 : request[0];
  pending_ = std::move(then);
  busy_repeats_ = 0;
  pending_request_ = request;
  kwp_.set_address(iso_.claimed() ? iso_.address() : kwp_.config().address);
  kwp_.send(request);
  timer_ = sim::schedule_in(kKwpAnswer, [this] {
    timer_ = 0;
    auto then = std::move(pending_);
    pending_ = nullptr;
    if (then) then(std::nullopt);
  });
}

void Runner::on_kwp(const test::KwpMessage& message) {
  const test::KwpMessage m = message; // the queue it came in is emptied: answers are taken here
  kwp_.messages.clear();
  if (!pending_ || m.source != server_) return;
  if (m.data.size() >= 3 && m.data[0] == kNegative && m.data[1] == pending_sid_ && m.data[2] == kResponsePending) {
    timer_ = sim::reschedule(timer_, sim::now() + kKwpPending);
    return;
  }
  if (m.data.size() >= 3 && m.data[0] == kNegative && m.data[1] == pending_sid_ && m.data[2] == kBusyRepeat &&
      busy_repeats_ < kBusyRepeats) {
    if (busy_repeats_++ == 0) log_(printf_string("busy: request %s asked again", hex(pending_request_, 3).c_str()));
    timer_ = sim::reschedule(timer_, sim::now() + kBusyPause + kKwpAnswer);
    repeat_ = sim::schedule_in(kBusyPause, [this] {
      repeat_ = 0;
      if (pending_) kwp_.send(pending_request_);
    });
    return;
  }
  if (timer_) sim::cancel(timer_);
  timer_ = 0;
  auto then = std::move(pending_);
  pending_ = nullptr;
  then(m.data);
}

void Runner::run(const Step& s) {
  switch (s.kind) {
  case Step::Kind::Session: {
    const uint8_t mode = uint8_t(s.number);
    ask({kStartSession, mode}, [this, mode](const Answer& a) {
      log_(printf_string("session 0x%02X: ", mode) +
           (positive(a, kStartSession) ? "started" : outcome(a, kStartSession)));
      step_done();
    });
    return;
  }
  case Step::Kind::StopSession:
    ask({kStopSession}, [this](const Answer& a) {
      log_(std::string("session stopped: ") + (positive(a, kStopSession) ? "yes" : outcome(a, kStopSession)));
      step_done();
    });
    return;
  case Step::Kind::Unlock:
    unlock(uint8_t(s.number));
    return;
  case Step::Kind::Secrets:
    for (uint8_t i = 0; i < 4; ++i)
      level_secret_[i] =
          test::kwp_level_secret_of_key(uint8_t(2 * i + 1), s.secrets.device_key, s.secrets.record.kwp_level_secret[i]);
    log_("unlocking with the level secrets of " + s.text + " from now on");
    step_done();
    return;
  case Step::Kind::FaultMemory:
    fault_memory();
    return;
  case Step::Kind::ReadFile:
    read_file(s.text);
    return;
  case Step::Kind::WriteFile:
    write_file(s);
    return;
  case Step::Kind::Routine:
    routine(s);
    return;
  case Step::Kind::Dm1:
    diagnostic_message(kPgnDm1);
    return;
  case Step::Kind::Dm2:
    diagnostic_message(kPgnDm2);
    return;
  case Step::Kind::WriteSecrets:
    write_secrets(s);
    return;
  }
}

void Runner::unlock(uint8_t level) {
  ask({kSecurityAccess, level}, [this, level](const Answer& seed) {
    if (!positive(seed, kSecurityAccess) || seed->size() != 6 || (*seed)[1] != level) {
      log_(printf_string("level %u: seed ", level) + outcome(seed, kSecurityAccess));
      step_done();
      return;
    }
    const uint32_t key = test::kwp_key_of(be32(*seed, 2), level, level_secret_[level / 2]);
    std::vector<uint8_t> request = {kSecurityAccess, uint8_t(level + 1)};
    put_be32(&request, key);
    ask(request, [this, level](const Answer& a) {
      const bool granted = positive(a, kSecurityAccess) && a->size() >= 3 && (*a)[2] == 0x34;
      log_(printf_string("level %u: ", level) + (granted ? "unlocked" : "key " + outcome(a, kSecurityAccess)));
      step_done();
    });
  });
}

void Runner::fault_memory() {
  ask({kRoutine, kReadFaultMemory}, [this](const Answer& a) {
    if (!positive(a, kRoutine) || a->size() < 2 + kFaultEntry * kFaultEntries) {
      log_("fault memory: " + outcome(a, kRoutine));
      step_done();
      return;
    }
    static const char* const status[] = {"reset record", "set", "?", "set in an earlier start", "?", "set and reset"};
    unsigned held = 0;
    for (size_t i = 0; i < kFaultEntries; ++i) {
      const uint8_t* e = a->data() + 2 + i * kFaultEntry;
      const unsigned id = unsigned(e[0] | e[1] << 8);
      if (id == 0) continue;
      ++held;
      log_(printf_string("fault memory entry %zu: fault 0x%04X, %s, %u times, last at %.3f s of start %u, "
                         "environment 0x%08X 0x%08X",
                         i, id, e[35] < 6 ? status[e[35]] : "?", e[34], le32(e + 16) / 1000.0, le32(e + 28),
                         le32(e + 20), le32(e + 24)));
    }
    log_(printf_string("fault memory: %u of %zu entries hold a fault", held, kFaultEntries));
    step_done();
  });
}

void Runner::read_file(const std::string& name) {
  std::vector<uint8_t> length = {kFileLength, kByName, uint8_t(name.size())};
  length.insert(length.end(), name.begin(), name.end());
  ask(length, [this, name](const Answer& a) {
    if (!positive(a, kFileLength) || a->size() < 7 || (*a)[2] != 0) {
      log_("file " + name + ": length " +
           (positive(a, kFileLength) && a->size() >= 3 ? file_refusal((*a)[2]) : outcome(a, kFileLength)));
      step_done();
      return;
    }
    const uint32_t size = be32(*a, 3);
    std::vector<uint8_t> open = {kFileOpen, kByName, uint8_t(name.size())};
    open.insert(open.end(), name.begin(), name.end());
    ask(open, [this, name, size](const Answer& o) {
      if (!positive(o, kFileOpen) || o->size() < 3 || (*o)[2] != 0) {
        log_("file " + name + ": open " +
             (positive(o, kFileOpen) && o->size() >= 3 ? file_refusal((*o)[2]) : outcome(o, kFileOpen)));
        step_done();
        return;
      }
      log_(printf_string("file %s: %u bytes, opened as 0x%02X", name.c_str(), size, (*o)[1]));
      read_piece((*o)[1], size, std::make_shared<std::vector<uint8_t>>());
    });
  });
}

void Runner::read_piece(uint8_t handle, uint32_t length, std::shared_ptr<std::vector<uint8_t>> data) {
  const std::string& name = steps_[next_].text;
  if (data->size() >= length) {
    // A file read again in the run lands beside the first: tester_NAME.2, .3 ...
    const unsigned reads = ++reads_[name];
    const std::string path = dir_ + "/tester_" + name + (reads > 1 ? "." + std::to_string(reads) : "");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data->data()), long(data->size()));
    ask({kFileClose, handle}, [this, name, data, path](const Answer& a) {
      log_(printf_string("file %s: %zu bytes read into %s, closed: ", name.c_str(), data->size(), path.c_str()) +
           (positive(a, kFileClose) && a->size() >= 3 && (*a)[2] == 0 ? "yes" : outcome(a, kFileClose)));
      step_done();
    });
    return;
  }
  std::vector<uint8_t> read = {kFileRead, handle, 0};
  put_be32(&read, std::min<uint32_t>(kReadWindow, length - uint32_t(data->size())));
  ask(read, [this, handle, length, data, name](const Answer& a) {
    // A window too small for the owner's next whole part is refused: a larger one.
    if (!positive(a, kFileRead) || a->size() < 7 || (*a)[2] != 0 || be32(*a, 3) == 0) {
      log_(printf_string("file %s: read at %zu ", name.c_str(), data->size()) +
           (positive(a, kFileRead) && a->size() >= 3 ? file_refusal((*a)[2]) : outcome(a, kFileRead)));
      ask({kFileClose, handle}, [this](const Answer&) { step_done(); });
      return;
    }
    data->insert(data->end(), a->begin() + 7, a->end());
    read_piece(handle, length, data);
  });
}

void Runner::write_file(const Step& s) {
  std::ifstream in(s.file, std::ios::binary);
  auto data =
      std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::vector<uint8_t> open = {kFileOpen, kByName, uint8_t(s.text.size())};
  open.insert(open.end(), s.text.begin(), s.text.end());
  const std::string name = s.text;
  ask(open, [this, name, data](const Answer& o) {
    if (!positive(o, kFileOpen) || o->size() < 3 || (*o)[2] != 0) {
      log_("file " + name + ": open " +
           (positive(o, kFileOpen) && o->size() >= 3 ? file_refusal((*o)[2]) : outcome(o, kFileOpen)));
      step_done();
      return;
    }
    log_(printf_string("file %s: opened as 0x%02X, writing %zu bytes", name.c_str(), (*o)[1], data->size()));
    write_piece((*o)[1], data, 0);
  });
}

void Runner::write_piece(uint8_t handle, std::shared_ptr<std::vector<uint8_t>> data, size_t at) {
  const std::string name = steps_[next_].text;
  if (at >= data->size()) {
    ask({kFileClose, handle}, [this, name, data](const Answer& a) {
      log_(printf_string("file %s: %zu bytes written, closed: ", name.c_str(), data->size()) +
           (positive(a, kFileClose) && a->size() >= 3 && (*a)[2] == 0 ? "yes"
            : positive(a, kFileClose) && a->size() >= 3               ? file_refusal((*a)[2])
                                                                      : outcome(a, kFileClose)));
      step_done();
    });
    return;
  }
  const size_t n = std::min<size_t>(kReadWindow, data->size() - at);
  std::vector<uint8_t> write = {kFileWrite, handle, 0};
  put_be32(&write, uint32_t(n));
  write.insert(write.end(), data->begin() + long(at), data->begin() + long(at + n));
  ask(write, [this, handle, data, at, n, name](const Answer& a) {
    if (!positive(a, kFileWrite) || a->size() < 3 || (*a)[2] != 0) {
      log_(printf_string("file %s: write at %zu ", name.c_str(), at) +
           (positive(a, kFileWrite) && a->size() >= 3 ? file_refusal((*a)[2]) : outcome(a, kFileWrite)));
      ask({kFileClose, handle}, [this](const Answer&) { step_done(); });
      return;
    }
    write_piece(handle, data, at + n);
  });
}

void Runner::routine(const Step& s) {
  std::vector<uint8_t> request = {kRoutine};
  request.insert(request.end(), s.bytes.begin(), s.bytes.end());
  const uint32_t number = s.routine;
  const uint8_t lid = s.bytes.front();
  ask(request, [this, number, lid](const Answer& a) {
    if (!positive(a, kRoutine) || a->size() < 2) {
      log_(printf_string("routine %u (31 %02X): ", number, lid) + outcome(a, kRoutine));
      step_done();
      return;
    }
    const std::string path = dir_ + "/tester_routine_" + std::to_string(number);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(a->data()), long(a->size()));
    log_(printf_string("routine %u (31 %02X): %zu bytes answered into %s", number, lid, a->size(), path.c_str()));
    step_done();
  });
}

void Runner::diagnostic_message(uint32_t pgn) {
  const char* name = pgn == kPgnDm1 ? "DM1" : "DM2";
  if (!iso_.claimed()) {
    log_(std::string(name) + ": not asked, the tester holds no address");
    step_done();
    return;
  }
  pending_pgn_ = pgn;
  iso_.request(pgn, server_);
  timer_ = sim::schedule_in(kRequestAnswer, [this, name] {
    timer_ = 0;
    pending_pgn_ = 0;
    log_(std::string(name) + ": no answer");
    step_done();
  });
}

void Runner::on_iso(const test::IsoMessage& m) {
  if (!pending_pgn_ || m.source != server_) return;
  const char* name = pending_pgn_ == kPgnDm1 ? "DM1" : "DM2";
  std::string line;
  if (m.pgn == kPgnAcknowledgement && m.data.size() >= 8 &&
      (uint32_t(m.data[5]) | uint32_t(m.data[6]) << 8 | uint32_t(m.data[7]) << 16) == pending_pgn_) {
    // (J1939-21: a request a node does not serve is answered with a
    // negative acknowledgement when it was addressed to that node)
    static const char* const control[] = {"acknowledged", "refused (negative acknowledgement: not served)",
                                          "access denied", "cannot respond"};
    line = std::string(name) + ": " + (m.data[0] < 4 ? control[m.data[0]] : "acknowledgement ?");
  } else if (m.pgn == pending_pgn_ && m.data.size() >= 6) {
    // J1939-73: the lamps (two bits each: malfunction, red stop, amber
    // warning, protect), then 4 bytes a trouble code.
    const uint8_t lamps = m.data[0];
    line = printf_string("%s from 0x%02X: lamps malfunction %u red stop %u amber %u protect %u", name, m.source,
                         lamps >> 6 & 3u, lamps >> 4 & 3u, lamps >> 2 & 3u, lamps & 3u);
    unsigned codes = 0;
    for (size_t at = 2; at + 4 <= m.data.size(); at += 4) {
      const uint8_t* d = &m.data[at];
      const uint32_t spn = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2] >> 5) << 16;
      const unsigned fmi = d[2] & 0x1Fu, oc = d[3] & 0x7Fu;
      if (spn == 0 && fmi == 0) continue; // the entry that stands for none
      line += printf_string("; SPN %u FMI %u, %u times", spn, fmi, oc);
      ++codes;
    }
    if (!codes) line += "; no trouble code";
  } else {
    return;
  }
  if (timer_) sim::cancel(timer_);
  timer_ = 0;
  pending_pgn_ = 0;
  log_(line);
  step_done();
}

void Runner::write_secrets(const Step& s) {
  std::vector<uint8_t> open = {kFileOpen, kByAddress, 4};
  put_be32(&open, SECURITY_SETTINGS_FRAM_ADDR);
  const std::string file = s.text;
  ask(open, [this, file, &s](const Answer& o) {
    if (!positive(o, kFileOpen) || o->size() < 3 || (*o)[2] != 0) {
      log_("secrets record: open " + outcome(o, kFileOpen));
      step_done();
      return;
    }
    const uint8_t handle = (*o)[1];
    std::vector<uint8_t> bytes = record_bytes(s.secrets);
    std::vector<uint8_t> write = {kFileWrite, handle, 0};
    put_be32(&write, uint32_t(bytes.size()));
    write.insert(write.end(), bytes.begin(), bytes.end());
    std::fill(bytes.begin(), bytes.end(), 0);
    const uint32_t size = uint32_t(bytes.size());
    ask(write, [this, file, handle, size](const Answer& a) {
      const bool written = positive(a, kFileWrite) && a->size() >= 7 && (*a)[2] == 0 && be32(*a, 3) == size;
      std::string line = "secrets record of " + file + ": ";
      if (written)
        line += printf_string("%u bytes written (in effect from the next start)", size);
      else if (positive(a, kFileWrite) && a->size() >= 7)
        line += file_refusal((*a)[2]) + printf_string(", %u bytes written", be32(*a, 3));
      else
        line += outcome(a, kFileWrite);
      log_(line);
      ask({kFileClose, handle}, [this, written](const Answer&) {
        if (!written || !steps_[next_].secrets.has_device_key()) {
          step_done();
          return;
        }
        write_device_key(steps_[next_]);
      });
    });
  });
}

void Runner::write_device_key(const Step& s) {
  std::vector<uint8_t> open = {kFileOpen, kByAddress, 4};
  put_be32(&open, SEC_DEVICE_KEY_ADDR);
  const std::string file = s.text;
  ask(open, [this, file](const Answer& o) {
    if (!positive(o, kFileOpen) || o->size() < 3 || (*o)[2] != 0) {
      log_("device key of " + file + ": open " + outcome(o, kFileOpen));
      step_done();
      return;
    }
    const uint8_t handle = (*o)[1];
    std::vector<uint8_t> bytes = device_key_bytes(steps_[next_].secrets);
    std::vector<uint8_t> write = {kFileWrite, handle, 0};
    put_be32(&write, uint32_t(bytes.size()));
    write.insert(write.end(), bytes.begin(), bytes.end());
    std::fill(bytes.begin(), bytes.end(), 0);
    ask(write, [this, file, handle](const Answer& a) {
      const bool written = positive(a, kFileWrite) && a->size() >= 7 && (*a)[2] == 0;
      log_("device key of " + file + ": " +
           (written                                     ? std::string("written (in effect from the next start)")
            : positive(a, kFileWrite) && a->size() >= 3 ? file_refusal((*a)[2])
                                                        : outcome(a, kFileWrite)));
      ask({kFileClose, handle}, [this](const Answer&) { step_done(); });
    });
  });
}

// ---------------------------------------------------------------- the tester
namespace {
// The tester's NAME: an off-board diagnostic-service tool (J1939 function
// 129) of the agricultural industry group, by the computer's maker.
constexpr uint8_t kFunctionServiceTool = 129;
constexpr uint16_t kMaker = 0x0171;
constexpr uint32_t kIdentity = 0x1D0F1;
} // namespace

Tester::Tester(int bus, uint8_t address, uint8_t server, std::vector<Step> steps, std::string dir,
               std::function<void(const std::string&)> log) {
  test::IsoName::Fields name;
  name.function = kFunctionServiceTool;
  name.manufacturer = kMaker;
  // One NAME per tester: the identity ends with the preferred address.
  name.identity = (kIdentity & ~0xFFu) | address;
  iso_ = std::make_unique<test::IsobusPeer>(bus, test::IsoName::make(name), address);
  iso_->set_recording(false); // the tester reads no history of frames or messages
  test::KwpTesterConfig config;
  config.bus = bus;
  config.address = address;
  config.server = server;
  kwp_ = std::make_unique<test::KwpTester>(config);
  kwp_->set_recording(false);
  runner_ = std::make_unique<Runner>(*kwp_, *iso_, server, std::move(steps), std::move(dir), std::move(log));
}

Tester::~Tester() {
  runner_.reset();
  kwp_.reset();
  iso_.reset();
}

void Tester::start() {
  iso_->claim();
  runner_->start();
}

FILE* open_log(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) std::fprintf(stderr, "tester: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  return f;
}

void log_line(FILE* log, const std::string& text) {
  std::fprintf(log, "[%10.3f s] %s\n", double(sim::now()) / 1e9, text.c_str());
  std::fflush(log);
}

} // namespace tester
