// The simulated virtual terminal on the bus (see vt_terminal.h).
#include "peers/vt_terminal.h"

#include <algorithm>
#include <cstdio>

namespace test {

namespace {

// Byte (from 1) of a command response that carries its error code.
uint8_t error_byte(uint8_t code) {
  // Positions count from 1 like the standard's tables, so callers index with the result minus 1:
  // 0xB2 gives 2, which is a[1]. Zero means no error byte is known for the code; reply() then
  // looks for no error and refusal() leaves its echo without one.
  switch (code) {
  case 0x12:
  case 0xA3:
  case 0xA4:
  case 0xB2:
    return 2;
  case 0xBD:
  case 0xBE:
    return 3;
  case 0xA6:
  case 0xA8:
  case 0xA9:
  case 0xAA:
  case 0xAB:
  case 0xAC:
  case 0xAD:
  case 0xB6:
  case 0xBA:
    return 4;
  case 0xA0:
  case 0xA1:
  case 0xA2:
  case 0xA7:
  case 0xAF:
  case 0xB0:
    return 5;
  case 0xA5:
  case 0xAE:
  case 0xB3:
  case 0xB4:
  case 0xD0:
  case 0xD1:
  case 0xD2:
    return 6;
  case 0xB1:
    return 7;
  case 0xB7:
    return 8;
  case 0xC0:
    return 3; // status: 1 = not enough memory
  default:
    return 0;
  }
}

// The function codes of End of Object Pool and of the commands that change
// an object (ISO 11783-6: Hide/Show Object to Change Object Label).
constexpr uint8_t kEndOfObjectPool = 0x12, kFirstObjectCommand = 0xA0, kLastObjectCommand = 0xBF;

} // namespace

// Works from the setup alone, because the constructor calls it for the base class before this
// class's own members exist.
IsoName VirtualTerminal::name_for(const VtSetup& s) {
  IsoName::Fields f;
  f.self_configurable = true;
  f.industry_group = 2;
  f.device_class = 0; // non-specific: the terminal serves every class
  f.function = 29;    // virtual terminal
  f.function_instance = s.function_instance;
  f.manufacturer = s.manufacturer;
  f.identity = s.identity;
  return IsoName::make(f);
}

VirtualTerminal::VirtualTerminal(int bus, const VtSetup& setup)
    : IsobusPeer(bus, name_for(setup), setup.address), setup_(setup), model_(setup.properties),
      language_(setup.language) {
  // The vector is a snapshot of language_, so set_language() has to register the new bytes again
  // after a change.
  answer(kPgnLanguage, std::vector<uint8_t>(language_.begin(), language_.end()));
}

// ISO 11783-7 Language Command: bytes 1-2 the language, byte 3 decimal
// symbol (bits 8-7, 01 point) and time format (bits 6-5, 00 24 h), byte 4
// the date format, byte 5 distance, area, volume and mass units (two bits
// each from bit 8 down), byte 6 temperature, pressure, force and the unit
// system; 00 metric, 01 imperial (distance, area, temperature, pressure and
// force: imperial and US), 10 US (volume, mass, unit system).
std::array<uint8_t, 8> VirtualTerminal::language_command(const std::string& code, Units units) {
  // A code shorter than two letters is padded with spaces and a longer one is cut. 0x4F is 01 00
  // 1111 in bits: decimal point, 24 h, the low bits set. The zeros in bytes 5 and 6 already mean
  // metric, so that case needs no line below.
  std::array<uint8_t, 8> c = {uint8_t(code.size() > 0 ? code[0] : ' '),
                              uint8_t(code.size() > 1 ? code[1] : ' '),
                              0x4F,
                              0x00,
                              0x00,
                              0x00,
                              0xFF,
                              0xFF};
  if (units == Units::Imperial) c[4] = 0x55, c[5] = 0x55;
  // 0x5A is 01 01 10 10: distance and area stay imperial while volume and mass are US. 0x56 is 01
  // 01 01 10: temperature, pressure and force imperial, the unit system US.
  if (units == Units::Us) c[4] = 0x5A, c[5] = 0x56;
  return c;
}

// The match is exact and in lower case ("US" is not found), and *out keeps its value when nothing
// matches.
bool VirtualTerminal::units_named(const std::string& name, Units* out) {
  static const std::pair<const char*, Units> kNames[] = {
      {"metric", Units::Metric}, {"imperial", Units::Imperial}, {"us", Units::Us}};
  for (const auto& [n, u] : kNames)
    if (name == n) {
      *out = u;
      return true;
    }
  return false;
}

// The stored bytes and the registered answer change in any case; the broadcast goes out only while
// the terminal holds an address and has not vanished.
void VirtualTerminal::set_language(const std::string& code, Units units) {
  language_ = language_command(code, units);
  const std::vector<uint8_t> d(language_.begin(), language_.end());
  answer(kPgnLanguage, d);
  if (claimed() && !vanished_) send(kPgnLanguage, kGlobal, d);
  if (log_)
    log_("language " + code + ", units " +
         (units == Units::Metric ? "metric"
          : units == Units::Us   ? "US"
                                 : "imperial"));
}

void VirtualTerminal::start() {
  started_ = true;
  claim();
  // The first status waits until the time for contesting the claimed address is over; from then on
  // status_tick() keeps itself going.
  status_timer_ = after(kClaimWait, [this] { status_tick(); });
}

void VirtualTerminal::status_tick() {
  // Rearmed before the test, so the cycle runs on while the terminal is unclaimed or vanished, and
  // the status resumes by itself afterwards.
  status_timer_ = after(setup_.status_period, [this] { status_tick(); });
  if (claimed() && !vanished_) send_status();
}

void VirtualTerminal::send_status() {
  if (address() >= kNull) return;
  // ws_ equal to kNull is the mark for "no working set connected" throughout this class.
  const bool active = ws_ != kNull;
  // The parsing bit is added only for this message and not kept in busy_, which holds the lasting
  // bits such as the one set_learn_mode() switches.
  const uint8_t busy = uint8_t(busy_ | (parsing_ ? 0x10 : 0));
  send_frame(kPgnVtToEcu, kGlobal, model_.status(active ? ws_ : kNull, active, busy), setup_.priority);
  status_times_.push_back(sim::now());
}

// handle_command() drops an ignored function without an answer, though the message is still
// recorded in from_ws_. Codes it sorts out as echoes never get as far as this set, and working
// sets served beside the shown one are not affected.
void VirtualTerminal::ignore(uint8_t function, bool on) {
  if (on)
    ignored_.insert(function);
  else
    ignored_.erase(function);
}

// A second call for the same function replaces the error. Working Set Maintenance (0xFF) is exempt
// in handle_command(), so the connection stays alive whatever is set here.
void VirtualTerminal::refuse(uint8_t function, uint8_t error) { refused_[function] = error; }

// Only raises a flag: received frames stop at rx_frame() and the senders test it before they
// transmit. Timers go on, so a vanished terminal can still time its working set out.
void VirtualTerminal::vanish() { vanished_ = true; }

void VirtualTerminal::reappear() {
  vanished_ = false;
  // Sent at once, so that the working set need not wait for the next tick to see the terminal
  // again.
  send_status();
}

// masters_ is kept, so the master need not announce itself again, but it must connect anew: a
// maintenance that connects() does not accept is merely counted in unconnected_.
void VirtualTerminal::restart(sim::Nanos off) {
  vanish();
  if (ws_ != kNull) end_working_set("the terminal restarted");
  after(off, [this] { reappear(); });
}

void VirtualTerminal::rx_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) {
  if (vanished_) {
    CanPeer::rx_frame(f, start, end); // still on the wire, deaf
    return;
  }
  IsobusPeer::rx_frame(f, start, end);
}

// ------------------------------------------------------------ the working set
void VirtualTerminal::maintenance_seen() {
  // Each maintenance replaces the running timer, so it fires only after a whole
  // working_set_timeout without one. That path goes straight to working_set_lost() and logs
  // nothing.
  cancel_timer(ws_timer_);
  ws_timer_ = after(setup_.working_set_timeout, [this] {
    ws_timer_ = 0;
    working_set_lost();
  });
}

void VirtualTerminal::claim_seen(uint8_t address, const IsoName& name) {
  // Without a connected working set, or with one whose NAME was unknown when it connected (value
  // 0), there is nothing to compare.
  if (ws_ == kNull || ws_name_.value() == 0) return;
  if (name == ws_name_ && address != ws_) {
    end_working_set("its master claims another address");
  } else if (address == ws_ && name != ws_name_) {
    // The master may defend its address: lost when another NAME still holds
    // it once the contention's time is over.
    after(kClaimWait, [this, address] {
      const auto holder = others().find(address);
      // Everything is looked up afresh, since during the wait the working set may have gone, or
      // its master may have won the address back.
      if (ws_ == address && holder != others().end() && holder->second != ws_name_)
        end_working_set("another control function holds its address");
    });
  }
}

// The line is written before working_set_lost() clears ws_, which it prints. The timer is
// cancelled so that it cannot later end a working set that has connected in the meantime.
void VirtualTerminal::end_working_set(const char* why) {
  if (log_) {
    char line[112];
    std::snprintf(line, sizeof line, "working set 0x%02X lost: %s", ws_, why);
    log_(line);
  }
  cancel_timer(ws_timer_);
  working_set_lost();
}

void VirtualTerminal::working_set_lost() {
  // From here on reply() and send_to_working_set() drop what they are given, until message()
  // connects a master again.
  ws_ = kNull;
  ++ws_lost_;
  model_.reset_working_set(); // stored versions stay
}

// ISO 11783-6: the first Working Set Maintenance of a working set master
// connects it: version 3 and later with the initiating bit (byte 2, bit 0),
// version 2 without (its bytes 2 and 3 are not used). An initiating one
// from the connected working set means it started again: its pool is gone.
bool VirtualTerminal::connects(const IsoMessage& m) {
  const vtpeer::Bytes& d = m.data;
  // Reads d[0] first, so the caller must have ruled out empty data. The source must also have sent
  // its Working Set Master message before.
  if (d[0] != 0xFF || d.size() < 3 || !masters_.count(m.source)) return false;
  // 0xFF means "not used" although its bit 0 is set, so it must not count as initiating. FF 01 04
  // connects as initiating, FF FF FF as version 2, and FF 00 04 does not connect.
  const bool initiating = d[1] != 0xFF && (d[1] & 0x01);
  if (ws_ == m.source) {
    if (!initiating) return false;
    model_.reset_working_set();
    // True although already connected, so that message() takes the NAME again and counts a new
    // connection.
    return true;
  }
  return ws_ == kNull && (initiating || d[2] == 0xFF);
}

void VirtualTerminal::message(const IsoMessage& m) {
  // This message is global, so it has to be taken before the test below that drops what is not
  // addressed to the terminal.
  if (m.pgn == kPgnEcuToVt && m.destination == kGlobal && m.data.size() >= 4 && m.data[0] == 0x23) {
    aux_maintenance(m);
    return;
  }
  if (m.pgn == kPgnWorkingSetMaster && m.source < kNull) {
    ws_master_.push_back(m.at);
    masters_.insert(m.source);
    return;
  }
  if (m.pgn != kPgnEcuToVt || m.destination != address() || m.data.empty()) return;
  if (connects(m)) {
    ws_ = m.source;
    const auto known = others().find(m.source);
    // A master whose address claim was not seen gets an empty NAME, which claim_seen() takes as
    // "cannot compare".
    ws_name_ = known != others().end() ? known->second : IsoName{};
    ++connections_;
  }
  if (m.source != ws_) { // further working sets are served beside it, not shown
    if (connects_beside(m)) {
      served_[m.source] = std::make_unique<Served>(setup_.properties);
      ++connections_;
    }
    auto it = served_.find(m.source);
    if (it == served_.end()) {
      ++unconnected_;
      return;
    }
    serve(m.source, *it->second, m);
    return;
  }
  // Recorded before it is handled, because reply() searches from_ws_ backwards for the command it
  // is answering.
  from_ws_.push_back(m);
  if (m.data[0] == 0xFF) maintenance_seen();
  handle_command(m);
}

// A working set beside the one shown connects as the first does (its
// master's first maintenance); an initiating one of a served working set
// starts it afresh.
bool VirtualTerminal::connects_beside(const IsoMessage& m) {
  const vtpeer::Bytes& d = m.data;
  // While no working set is shown, a newcomer is a matter for connects() and not for this list.
  if (ws_ == kNull || d[0] != 0xFF || d.size() < 3 || !masters_.count(m.source)) return false;
  const bool initiating = d[1] != 0xFF && (d[1] & 0x01);
  auto it = served_.find(m.source);
  if (it != served_.end()) {
    if (initiating) it->second->model.reset_working_set();
    // False even after the reset: the entry exists already, so message() must neither replace it
    // nor count a connection. The maintenance itself still goes on to serve().
    return false;
  }
  return initiating || d[2] == 0xFF;
}

void VirtualTerminal::serve(uint8_t source, Served& w, const IsoMessage& m) {
  from_served_.push_back(m);
  if (m.data[0] == 0xFF) {
    cancel_timer(w.timer);
    // The callback takes the address and not the entry, and erasing it drops the whole model,
    // stored versions included, unlike the loss of the shown working set.
    w.timer = after(setup_.working_set_timeout, [this, source] { served_.erase(source); });
  }
  // The model answers directly here; the ignored and refused functions, the parse time and the
  // answer delay apply only to the working set shown.
  const vtpeer::Bytes a = w.model.on_ecu_to_vt(m.data);
  if (a.empty() || vanished_) return;
  if (a.size() <= 8)
    send_frame(kPgnVtToEcu, source, a, setup_.priority);
  else
    send(kPgnVtToEcu, source, a);
}

std::vector<uint8_t> VirtualTerminal::served_working_sets() const {
  std::vector<uint8_t> v;
  for (const auto& [sa, w] : served_) v.push_back(sa);
  return v;
}

// The pointer belongs to served_ and goes stale when that working set times out. The working set
// shown is not found here; its model is model_.
const vtpeer::VtModel* VirtualTerminal::served_model(uint8_t address) const {
  auto it = served_.find(address);
  return it == served_.end() ? nullptr : &it->second->model;
}

void VirtualTerminal::reply(const vtpeer::Bytes& a) {
  if (a.empty() || ws_ == kNull) return;
  const uint8_t code = a[0], at = error_byte(code);
  const bool object_command = code == kEndOfObjectPool || (code >= kFirstObjectCommand && code <= kLastObjectCommand);
  // A nonzero error byte marks a failed command. For 0xA0 error_byte() gives 5, so a[4] is tested,
  // provided the answer is that long.
  if (object_command && at && a.size() >= at && a[at - 1u] != 0) {
    // The command answered: the working set's last one of that function.
    vtpeer::Bytes command;
    for (auto m = from_ws_.rbegin(); m != from_ws_.rend(); ++m) {
      if (!m->data.empty() && m->data[0] == code) {
        command = m->data;
        break;
      }
    }
    error_answers_.push_back({command, a});
    if (log_) {
      char line[96];
      // Bytes 2 and 3 are the object id, low byte first: A8 88 13 names object 5000 (0x1388). A
      // command shorter than three bytes is logged as object 0.
      std::snprintf(line, sizeof line, "error answer 0x%02X to command 0x%02X for object %u", a[at - 1u], code,
                    command.size() >= 3 ? unsigned(command[1] | command[2] << 8) : 0u);
      log_(line);
    }
  }
  // The address is fixed now, since ws_ may change before a delayed answer leaves. Whether the
  // terminal has vanished is tested only when it is sent.
  const uint8_t to = ws_;
  auto go = [this, a, to] {
    if (vanished_) return;
    if (a.size() <= 8)
      send_frame(kPgnVtToEcu, to, a, setup_.priority);
    else
      send(kPgnVtToEcu, to, a);
  };
  if (answer_delay_)
    after(answer_delay_, go);
  else
    go();
}

// Builds the answer from the command itself: its first eight bytes, filled up with 0xFF,
// rearranged where the response has another layout, then the error put in its place.
vtpeer::Bytes VirtualTerminal::refusal(const vtpeer::Bytes& m, uint8_t error) const {
  vtpeer::Bytes a(m.begin(), m.begin() + long(std::min<size_t>(m.size(), 8)));
  a.resize(8, 0xFF);
  const uint8_t code = m[0];
  if (code == 0xB3) { // response: reserved, then the object
    a[3] = m[1], a[4] = m[2], a[1] = a[2] = 0xFF;
  } else if (code == 0xAE || code == 0xAD) { // response starts with the mask(s)
    // Change Active Mask: the working set's id (bytes 2-3) is not echoed,
    // the mask follows; Change Soft Key Mask: the mask type is not echoed.
    const size_t skip = code == 0xAD ? 2 : 1;
    // Change Active Mask AD 00 00 D0 07 with skip 2 puts D0 07 (mask 2000) into bytes 2 and 3; the
    // error then goes into byte 4 and the rest becomes 0xFF.
    for (size_t i = 1; i < 7; ++i) a[i] = i + skip < m.size() ? m[i + skip] : 0xFF;
  }
  const uint8_t at = error_byte(code);
  if (at) {
    a[at - 1u] = error;
    for (size_t i = at; i < 8; ++i) a[i] = 0xFF;
  }
  return a;
}

void VirtualTerminal::handle_command(const IsoMessage& m) {
  const vtpeer::Bytes& d = m.data;
  const uint8_t code = d[0];
  // Sorted out first, so that an answer to one of the terminal's own messages is never answered in
  // turn. 0x22 and 0x23 lie in the range but are messages of their own.
  if (code <= 0x0A || (code >= 0x20 && code <= 0x26 && code != 0x22 && code != 0x23)) {
    echoes_.push_back(d); // the working set's answer to one of our messages
    return;
  }
  if (ignored_.count(code)) return;
  // Handled here and not in the model, because it needs the auxiliary units heard on the bus.
  if (code == 0x22 && !refused_.count(code)) {
    preferred_assignment(d);
    return;
  }
  auto refused = refused_.find(code);
  if (refused != refused_.end() && code != 0xFF) {
    reply(refusal(d, refused->second));
    return;
  }
  // The model sees the command only once the parse time is over, and until then send_status()
  // reports the terminal as parsing. The lambda holds its own copy of the data, as the message is
  // gone by then.
  if ((code == 0x12 || code == 0xD1) && parse_time_) {
    parsing_ = true;
    after(parse_time_, [this, d] {
      parsing_ = false;
      if (!vanished_) reply(model_.on_ecu_to_vt(d));
    });
    return;
  }
  reply(model_.on_ecu_to_vt(d));
}

std::vector<IsoMessage> VirtualTerminal::with_function(uint8_t function) const {
  std::vector<IsoMessage> out;
  // from_ws_ holds no empty message, as message() drops those first, so data[0] exists. The record
  // is not cleared when a working set is lost and so spans reconnections.
  for (const IsoMessage& m : from_ws_)
    if (m.data[0] == function) out.push_back(m);
  return out;
}

// ------------------------------------------------------------ the operator
void VirtualTerminal::send_to_working_set(const vtpeer::Bytes& message) {
  // Dropped silently, so a true from the operator methods below means that the action was
  // possible, not that a message went out. The answer delay does not apply here.
  if (ws_ == kNull || vanished_) return;
  if (message.size() <= 8)
    send_frame(kPgnVtToEcu, ws_, message, setup_.priority);
  else
    send(kPgnVtToEcu, ws_, message);
}

void VirtualTerminal::refuse_operator(const std::string& what, const std::string& why) {
  refusals_.push_back(what + ": " + why);
  if (log_) log_("refused " + what + ": " + why);
}

// The held key is still one of the keys shown, or the held button still on
// the active mask.
bool VirtualTerminal::held_shown() const {
  // Object ids have their own null, vtpeer::kNull; the plain kNull is the bus address that marks a
  // missing working set.
  if (held_.id == vtpeer::kNull) return false;
  if (held_.button) return model_.button_refusal(held_.id).empty();
  // The mask is compared as well as the key, because another mask may show the same key object.
  if (model_.active_soft_key_mask() != held_.mask) return false;
  const std::vector<uint16_t> shown = model_.shown_soft_keys();
  return std::find(shown.begin(), shown.end(), held_.id) != shown.end();
}

// Code 1 presses, 2 repeats, 0 releases and 3 aborts. The index counts from 0 and matters only for
// the press; the other codes act on the key in held_, and return false if no soft key is held.
bool VirtualTerminal::soft_key(size_t index, uint8_t code) {
  if (code == 1) {
    const std::vector<uint16_t> keys = model_.soft_keys();
    const std::string what = "soft key " + std::to_string(index + 1);
    if (index >= keys.size()) {
      refuse_operator(what, "soft key mask " + std::to_string(model_.active_soft_key_mask()) + " has " +
                                std::to_string(keys.size()) + " keys");
      return false;
    }
    if (model_.soft_key_page_of(index) != model_.soft_key_page()) {
      refuse_operator(what, "key " + std::to_string(keys[index]) + " is not on the key page shown");
      return false;
    }
    held_ = {keys[index], model_.active_soft_key_mask(), false};
    send_to_working_set(model_.key_activation(held_.id, 1));
    return true;
  }
  if (held_.id == vtpeer::kNull || held_.button) return false;
  // Kept apart because held_ is cleared below, before the message is built.
  const uint16_t key = held_.id;
  if (!held_shown()) { // the masks changed under the finger: aborted
    held_ = {};
    // The code asked for is overridden: from version 4 on the abort (3) is sent, before that a
    // plain release (0). As held_ is now empty, the timers of repeat_held() that are still to come
    // do nothing.
    code = model_.properties().version >= 4 ? 3 : 0;
  } else if (code == 0 || code == 3) {
    held_ = {};
  }
  send_to_working_set(model_.key_activation(key, code));
  return true;
}

// Plans the repeats and the release in advance; each timer acts only if the same id, as the same
// kind, is still held. With hold_repeat 200 ms and hold 500 ms, code 2 goes at 200 and 400 ms and
// code 0 at 500 ms. hold_repeat must be above zero, or the loop would not end.
void VirtualTerminal::repeat_held(uint16_t id, bool button, sim::Nanos hold) {
  auto still = [this, id, button] { return held_.id == id && held_.button == button; };
  auto message = [this, id, button](uint8_t code) {
    if (button)
      (void)this->button(id, code);
    else
      (void)soft_key(0, code);
  };
  sim::Nanos t = setup_.hold_repeat;
  for (; t <= hold; t += setup_.hold_repeat)
    after(t, [still, message] {
      if (still()) message(2);
    });
  // A hold of 0 is a short tap: no repeat, and the release after half a repeat period.
  after(hold ? hold : setup_.hold_repeat / 2, [still, message] {
    if (still()) message(0);
  });
}

bool VirtualTerminal::press_soft_key(size_t index, sim::Nanos hold) {
  // soft_key() refuses a key that is on another page, so the page is turned first. An index out of
  // range is left for soft_key() to refuse and log.
  if (index < model_.soft_keys().size()) // a person turns to the key's page first (the terminal's own paging)
    model_.show_soft_key_page(model_.soft_key_page_of(index));
  if (!soft_key(index, 1)) return false;
  repeat_held(held_.id, false, hold);
  return true;
}

bool VirtualTerminal::press_key(uint16_t key, sim::Nanos hold) {
  const std::vector<uint16_t> keys = model_.soft_keys();
  const auto at = std::find(keys.begin(), keys.end(), key);
  if (at == keys.end()) {
    refuse_operator("key " + std::to_string(key),
                    "not on the soft key mask shown (" + std::to_string(model_.active_soft_key_mask()) + ")");
    return false;
  }
  // The id is turned into its position among the active mask's keys, so that paging and holding
  // run the same way for both kinds of script step.
  return press_soft_key(size_t(at - keys.begin()), hold);
}

bool VirtualTerminal::button(uint16_t id, uint8_t code) {
  if (code == 1) {
    const std::string why = model_.button_refusal(id);
    if (!why.empty()) {
      refuse_operator("button " + std::to_string(id), why);
      return false;
    }
    held_ = {id, model_.active_soft_key_mask(), true};
    send_to_working_set(model_.button_activation(id, 1));
    return true;
  }
  // Unlike soft_key(), the caller names the button, so a code for one that is not held is recorded
  // as a refusal.
  if (held_.id != id || !held_.button) {
    refuse_operator("button " + std::to_string(id) + " activation " + std::to_string(code), "the button is not held");
    return false;
  }
  if (!held_shown()) {
    held_ = {};
    code = model_.properties().version >= 4 ? 3 : 0;
  } else if (code == 0 || code == 3) {
    held_ = {};
  }
  send_to_working_set(model_.button_activation(id, code));
  return true;
}

bool VirtualTerminal::press_button(uint16_t id, sim::Nanos hold) {
  if (!button(id, 1)) return false;
  repeat_held(id, true, hold);
  return true;
}

// Coordinates go low byte first: x 300 (0x012C) is sent as 2C 01. Nothing is checked against the
// active mask.
void VirtualTerminal::pointing(uint16_t x, uint16_t y, uint8_t touch_state) {
  send_to_working_set({0x02, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), touch_state, 0xFF, 0xFF});
}

bool VirtualTerminal::enter_numeric(uint16_t id, uint32_t value) {
  std::string why = model_.entry_refusal(id);
  const vtpeer::VtObject* o = model_.object(id);
  // The range is tested only when the input can be entered at all, so the first reason found is
  // the one reported.
  if (why.empty() && o && !model_.accepts(id, value))
    why = "outside the input's range " + std::to_string(o->get(7)) + ".." + std::to_string(o->get(8));
  if (!why.empty()) {
    refuse_operator("numeric " + std::to_string(id) + " " + std::to_string(value), why);
    return false;
  }
  vtpeer::Bytes a = model_.enter_numeric(id, value);
  // An empty message means the model had nothing to send; this returns false without recording a
  // refusal.
  if (a.empty()) return false;
  send_to_working_set(a);
  return true;
}

bool VirtualTerminal::enter_string(uint16_t id, const std::string& text) {
  const std::string why = model_.entry_refusal(id);
  if (!why.empty()) {
    refuse_operator("string " + std::to_string(id) + " \"" + text + "\"", why);
    return false;
  }
  vtpeer::Bytes a = model_.enter_string(id, text);
  if (a.empty()) return false;
  send_to_working_set(a);
  return true;
}

// Only tells the working set; the model keeps no selection from this call.
bool VirtualTerminal::select_input(uint16_t id, bool selected, bool open_for_input) {
  const std::string why = model_.entry_refusal(id);
  if (!why.empty()) {
    refuse_operator("select " + std::to_string(id), why);
    return false;
  }
  send_to_working_set({0x03, uint8_t(id), uint8_t(id >> 8), uint8_t(selected ? 1 : 0), uint8_t(open_for_input ? 1 : 0),
                       0xFF, 0xFF, 0xFF});
  return true;
}

void VirtualTerminal::escape(uint16_t id, uint8_t error) {
  send_to_working_set({0x04, uint8_t(id), uint8_t(id >> 8), error, 0xFF, 0xFF, 0xFF, 0xFF});
}

// ------------------------------------------------------------ auxiliary control
namespace {
constexpr sim::Nanos kAuxUnitTimeout = 300 * sim::kMilli;
// Two constants share the value 31 but not the meaning: kAuxNotAssigned goes into the type byte of
// an assignment, while kAuxFunction2 is an object type in the pool.
constexpr uint8_t kAuxAssignment = 0x24, kAuxNotAssigned = 31, kAuxFunction2 = 31, kAuxInput2 = 32;
} // namespace

void VirtualTerminal::aux_maintenance(const IsoMessage& m) {
  auto who = others().find(m.source);
  if (who == others().end()) return; // a unit that never claimed
  // message() has made sure of the four bytes read here. The model identification comes low byte
  // first, and bit 0 of byte 4 says whether the unit is ready.
  AuxUnit u{m.source, who->second, uint16_t(m.data[1] | m.data[2] << 8), (m.data[3] & 1) != 0, sim::now()};
  aux_heard_[m.source] = u;
}

std::vector<VirtualTerminal::AuxUnit> VirtualTerminal::aux_units() const {
  std::vector<AuxUnit> out;
  for (const auto& [sa, u] : aux_heard_)
    if (sim::now() - u.heard <= kAuxUnitTimeout) out.push_back(u);
  return out;
}

void VirtualTerminal::set_learn_mode(bool on) {
  busy_ = on ? uint8_t(busy_ | 0x40) : uint8_t(busy_ & ~0x40);
  send_status();
}

// The function must be in the pool of the working set shown and the unit must have been heard
// lately; otherwise nothing is sent.
bool VirtualTerminal::assign_aux(uint16_t function, const IsoName& unit, uint16_t input, bool store) {
  const vtpeer::VtObject* f = model_.object(function);
  if (!f || f->type != kAuxFunction2) return false;
  bool heard = false;
  for (const AuxUnit& u : aux_units()) heard |= u.name == unit;
  if (!heard) return false;
  vtpeer::Bytes a = {kAuxAssignment};
  a.insert(a.end(), unit.bytes, unit.bytes + 8);
  // The low five bits are the function's type; bit 7 is set when the assignment is not to be
  // stored. Type 2 gives 0x02 stored and 0x82 not stored.
  a.push_back(uint8_t((f->get(2) & 0x1F) | (store ? 0 : 0x80)));
  a.insert(a.end(), {uint8_t(input), uint8_t(input >> 8), uint8_t(function), uint8_t(function >> 8)});
  send_to_working_set(a);
  // Noted as soon as it is sent, without waiting for the working set's answer; an earlier
  // assignment of the function is replaced.
  aux_assigned_[function] = {unit, input};
  return true;
}

bool VirtualTerminal::assign_aux_input(uint16_t function, uint16_t input, bool store) {
  const vtpeer::VtObject* f = model_.object(function);
  if (!f || f->type != kAuxFunction2) return false;
  for (const AuxUnit& u : aux_units()) {
    const vtpeer::VtModel* pool = served_model(u.address);
    // The input is looked up in the unit's own pool, so the unit must also be a working set served
    // beside the one shown, with its pool loaded.
    const vtpeer::VtObject* in = pool && pool->pool_loaded() ? pool->object(input) : nullptr;
    if (!in || in->type != kAuxInput2) continue;
    // The first unit that has this input decides: if the types differ, no further unit is tried.
    if ((in->get(2) & 0x1F) != (f->get(2) & 0x1F)) return false; // an input of another type
    return assign_aux(function, u.name, input, store);
  }
  return false;
}

void VirtualTerminal::unassign_aux(uint16_t function) {
  vtpeer::Bytes a = {kAuxAssignment,
                     0xFF,
                     0xFF,
                     0xFF,
                     0xFF,
                     0xFF,
                     0xFF,
                     0xFF,
                     0xFF,
                     kAuxNotAssigned,
                     0xFF,
                     0xFF,
                     uint8_t(function),
                     uint8_t(function >> 8)};
  send_to_working_set(a);
  // Function 0xFFFF stands for all functions, so the whole record goes.
  if (function == 0xFFFF)
    aux_assigned_.clear();
  else
    aux_assigned_.erase(function);
}

// Auxiliary Assignment Preferred: byte 2 the number of units, then per unit
// its NAME (8), model identification (2), number of functions (1) and per
// function the function object (2) and the preferred input object (2).
void VirtualTerminal::preferred_assignment(const vtpeer::Bytes& d) {
  preferred_.push_back(d);
  uint8_t error = 0;
  uint16_t faulty = 0xFFFF;
  std::vector<std::pair<IsoName, std::pair<uint16_t, uint16_t>>> wanted; // unit, function, input
  size_t at = 2;
  const uint8_t units = d.size() > 1 ? d[1] : 0;
  // A unit's header takes 11 bytes and a function 4, so one unit with two functions needs 2 + 11 +
  // 8 = 21 bytes. Both loops stop where the data ends, whatever the counts claim.
  for (uint8_t u = 0; u < units && at + 11 <= d.size(); ++u) {
    const IsoName name = IsoName::from(&d[at]);
    const uint16_t model = uint16_t(d[at + 8] | d[at + 9] << 8);
    const uint8_t count = d[at + 10];
    at += 11;
    bool present = false;
    // All three must match: a unit with the right NAME but another model identification, or one
    // that is not ready, counts as absent.
    for (const AuxUnit& h : aux_units()) present |= h.name == name && h.model_id == model && h.ready;
    for (uint8_t k = 0; k < count && at + 4 <= d.size(); ++k, at += 4) {
      const uint16_t function = uint16_t(d[at] | d[at + 1] << 8), input = uint16_t(d[at + 2] | d[at + 3] << 8);
      const vtpeer::VtObject* f = model_.object(function);
      if (!f || f->type != kAuxFunction2) {
        error = 0x01; // a function that is not in the pool
        faulty = function;
        // The loop's own step still moves `at` on by 4, so the next function is read from the
        // right place. With several unknown functions the last one is reported.
        continue;
      }
      // An absent unit is no error; its preferences are just not assigned now.
      if (present) wanted.push_back({name, {function, input}});
    }
  }
  // Handed over before the assignments, so without an answer delay the response goes out ahead of
  // them. With no error the object reads 0xFFFF.
  reply({0x22, error, uint8_t(faulty), uint8_t(faulty >> 8), 0xFF, 0xFF, 0xFF, 0xFF});
  for (const auto& [name, fi] : wanted) (void)assign_aux(fi.first, name, fi.second, true);
}

} // namespace test
