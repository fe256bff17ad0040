// A simulated virtual terminal on a virtual ISOBUS, written from ISO
// 11783-6 (and the network management of ISO 11783-5 through the ISOBUS
// peer it is built on). It claims an address with a NAME of function 29,
// sends VT Status every second once claimed, answers the Language Command
// request, takes every ECU-to-VT message of its working set (single frames,
// TP and extended TP: object pools arrive over ETP) and answers it through
// its working-set model (vtpeer::VtModel): technical data, memory, pool
// transfer and End of Object Pool after parsing, stored versions, and every
// command with its effect on the objects. It follows the working set's
// maintenance as ISO 11783-6 connects it: a working set is one whose master
// sent Working Set Master; it connects with its first Working Set
// Maintenance (with the initiating bit, or one of VT version 2), and the
// terminal answers nothing before that; from the connection on, 3 s
// without maintenance drop the working set (not its stored versions), and
// an initiating maintenance of the connected one starts it afresh. The
// first working set that connects is the one the terminal shows and the
// operator works; further ones (an auxiliary input unit's) are served
// beside it, each with a model of its own: their pools are loaded and their
// commands answered, nothing of them is shown. A test can make it slow, busy, parse for a while,
// leave commands unanswered or refuse them, forget its versions, vanish and come back; it plays the operator (soft keys
// pressed and held, buttons, pointing, entered values) and sends any VT-to-ECU message, also malformed ones; and it
// tells what the active mask shows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "isobus_names.h"
#include "peers/isobus_peer.h"
#include "peers/vt_model.h"

namespace test {

struct VtSetup {
  uint8_t address = 0x26;
  uint8_t function_instance = 0; // 0: the primary terminal
  uint16_t manufacturer = 0x0020;
  uint32_t identity = 0x5A5;
  vtpeer::VtProperties properties{};
  // Language Command (PGN 0xFE0F): language "en", decimal point, 24 h,
  // metric units.
  std::array<uint8_t, 8> language = {'e', 'n', 0x4F, 0x00, 0x00, 0x00, 0xFF, 0xFF};
  sim::Nanos status_period = 1000 * sim::kMilli;
  sim::Nanos working_set_timeout = 3000 * sim::kMilli; // without maintenance
  sim::Nanos hold_repeat = 200 * sim::kMilli;          // a held key repeats its message
  uint8_t priority = 5;                                // of the terminal's messages
};

class VirtualTerminal : public IsobusPeer {
public:
  static constexpr uint32_t kPgnVtToEcu = ISOBUS_PGN_VT_TO_ECU, kPgnEcuToVt = ISOBUS_PGN_ECU_TO_VT;
  static constexpr uint32_t kPgnWorkingSetMaster = ISOBUS_PGN_WORKING_SET_MASTER,
                            kPgnLanguage = ISOBUS_PGN_LANGUAGE_COMMAND;

  explicit VirtualTerminal(int bus, const VtSetup& setup = {});

  static IsoName name_for(const VtSetup& s);

  // Claims its address; VT Status follows every status period once claimed.
  void start();

  vtpeer::VtModel& model() { return model_; }
  const vtpeer::VtModel& model() const { return model_; }
  const VtSetup& setup() const { return setup_; }
  // What the active masks show now, for a person.
  std::string describe() const { return model_.describe(); }

  // ---- the working set
  uint8_t working_set_address() const { return ws_; } // 254: none
  bool working_set_connected() const { return ws_ != kNull; }
  // Every ECU-to-VT message of the working set, in order of arrival.
  const std::vector<IsoMessage>& from_working_set() const { return from_ws_; }
  std::vector<IsoMessage> with_function(uint8_t function) const;
  // Working Set Master messages seen (PGN 0xFE0D) and their times.
  const std::vector<sim::Nanos>& working_set_master_times() const { return ws_master_; }
  // What the working set sent back for the terminal's own messages (soft
  // keys, buttons, pointing, values, ...), in order.
  const std::vector<vtpeer::Bytes>& answers_from_working_set() const { return echoes_; }
  // VT Status messages sent (their times).
  const std::vector<sim::Nanos>& status_times() const { return status_times_; }
  // Working sets dropped for missing maintenance.
  uint32_t working_sets_lost() const { return ws_lost_; }
  // Connections made (each by an initiating maintenance), and terminal
  // messages of a working set that was not connected (not answered).
  uint32_t connections() const { return connections_; }
  uint32_t unconnected_messages() const { return unconnected_; }

  // ---- further working sets, served and not shown
  // Their addresses, and the model holding one's pool (null: not served).
  std::vector<uint8_t> served_working_sets() const;
  const vtpeer::VtModel* served_model(uint8_t address) const;
  // Every ECU-to-VT message of those working sets, in order of arrival.
  const std::vector<IsoMessage>& from_served() const { return from_served_; }

  // ---- how it behaves
  void set_answer_delay(sim::Nanos d) { answer_delay_ = d; } // a slow terminal
  void set_busy(uint8_t codes) { busy_ = codes; }            // busy bits of every VT Status
  // End of Object Pool and Load Version: the terminal reports "parsing"
  // (busy bit 0x10) for this long, then answers.
  void set_parse_time(sim::Nanos t) { parse_time_ = t; }
  // Commands of this function code get no answer (and no effect).
  void ignore(uint8_t function, bool on = true);
  // Commands of this function code are answered with `error` in the
  // response's error byte and have no effect.
  void refuse(uint8_t function, uint8_t error = 0x10);
  void accept(uint8_t function) { refused_.erase(function); }
  void forget_versions() { model_.forget_versions(); }
  // Falls silent (no status, no answer, no reaction to anything), keeping
  // its address; reappear() sends VT Status again.
  void vanish();
  void reappear();
  // The terminal restarts (a power dip): silent for `off`, then back with
  // its stored versions but without the working set it showed, which it
  // drops ("working set 0x87 lost: the terminal restarted"); its status
  // names none until a working set connects afresh.
  void restart(sim::Nanos off);
  bool vanished() const { return vanished_; }

  // ---- the operator, as strict as a terminal (ISO 11783-6): an entry goes
  // out only for an enabled input object that the active mask shows (not
  // inside a hidden container), a button activation only for a shown,
  // enabled button, a soft key activation only for a key of the key page
  // shown. Anything else is refused: nothing is sent and the refusal is
  // kept (refusals(), and the log set with set_log).
  // A key or button that is held repeats its held message every repeat
  // period while it is still shown; once the masks no longer show it the
  // terminal sends "aborted" (activation code 3; released on a terminal of
  // version 3 or less) and nothing more for it.
  //
  // The soft key at `index` (0-based position) of the active soft key mask:
  // the terminal turns to the key page that shows it (a terminal with fewer
  // physical keys than the mask holds shows them a page at a time, see
  // vtpeer::VtModel), then the key is pressed, held every repeat period
  // while `hold` lasts, and released.
  bool press_soft_key(size_t index, sim::Nanos hold = 0);
  // The soft key object `key` of the active soft key mask, pressed the same
  // way (false when the mask has no such key).
  bool press_key(uint16_t key, sim::Nanos hold = 0);
  // The operator turns the key pages with the terminal's own navigation
  // key (nothing is sent to the working set).
  void next_soft_key_page() { model_.show_soft_key_page(model_.soft_key_page() + 1); }
  // One message of the key at `index`: pressed (1) only for a key of the
  // page shown; held (2), released (0) and aborted (3) for the key held.
  bool soft_key(size_t index, uint8_t activation_code);
  // One message of button `id`: pressed (1) only for a shown, enabled
  // button; held, released and aborted for the button held.
  bool button(uint16_t id, uint8_t activation_code);
  // Button `id` pressed, held every repeat period while `hold` lasts, and
  // released (or aborted once it is no longer shown).
  bool press_button(uint16_t id, sim::Nanos hold = 0);
  void pointing(uint16_t x, uint16_t y, uint8_t touch_state);
  // A value typed into an input number outside its minimum and maximum is
  // refused by the terminal itself: false, nothing sent.
  bool enter_numeric(uint16_t id, uint32_t value);
  bool enter_string(uint16_t id, const std::string& text);
  // The operator selects (or leaves) an input object the active mask shows.
  bool select_input(uint16_t id, bool selected, bool open_for_input);
  void escape(uint16_t id, uint8_t error = 0);
  // What the terminal refused of the operator's actions, in order ("numeric
  // 1805 250: input 1805 is not on the shown mask 14001").
  const std::vector<std::string>& refusals() const { return refusals_; }
  // Where the terminal tells what it refused and the errors it answered
  // (one line each, without time stamp; nothing by default).
  void set_log(std::function<void(const std::string&)> log) { log_ = std::move(log); }
  // The terminal's answers to the working set's object commands (Hide/Show
  // Object to Change Object Label, 0xA0-0xBF) and to End of Object Pool
  // that report an error (a non-zero error byte), in order, each with the
  // command it answered: an object the terminal does not hold or of the
  // wrong type, a value out of range, a pool it could not take.
  struct ErrorAnswer {
    vtpeer::Bytes command, answer;
  };
  const std::vector<ErrorAnswer>& error_answers() const { return error_answers_; }

  // ---- the terminal's units and language (Language Command, PGN 0xFE0F;
  // ISO 11783-7): the language code (two letters) and the unit system of
  // every unit byte (metric, imperial or US); the terminal sends the
  // command to all at once (also before it has claimed: then with its
  // first answer to a request).
  enum class Units { Metric, Imperial, Us };
  void set_language(const std::string& code, Units units);
  static std::array<uint8_t, 8> language_command(const std::string& code, Units units);
  // The units by their name ("metric", "imperial", "us"); false for another.
  static bool units_named(const std::string& name, Units* out);
  const std::array<uint8_t, 8>& language() const { return language_; }

  // Any VT-to-ECU message to the working set (malformed ones too); longer
  // than 8 bytes by transport protocol.
  void send_to_working_set(const vtpeer::Bytes& message);
  // A VT Status now (besides the periodic ones).
  void send_status();

  // ---- auxiliary control (AUX-N, ISO 11783-6 version 2)
  // The auxiliary input units it hears (their Auxiliary Input Type 2
  // Maintenance, to all every 100 ms): address, NAME, model identification
  // and ready bit; a unit silent for 300 ms is gone.
  struct AuxUnit {
    uint8_t address;
    IsoName name;
    uint16_t model_id;
    bool ready;
    sim::Nanos heard;
  };
  std::vector<AuxUnit> aux_units() const;
  // Learn mode (busy bit 0x40 of VT Status): the operator assigns inputs.
  void set_learn_mode(bool on);
  // The operator assigns input object `input` of the unit `unit` to the
  // working set's Auxiliary Function Type 2 object `function` (Auxiliary
  // Assignment Type 2, 14 bytes: the unit's NAME, the function's type from
  // the pool with bit 7 set when not to be stored as preferred, input,
  // function); false when the pool has no such function or the unit is not
  // heard. unassign_aux: input 0xFFFF, type 31 (all functions with 0xFFFF).
  bool assign_aux(uint16_t function, const IsoName& unit, uint16_t input, bool store = true);
  void unassign_aux(uint16_t function);
  // As the operator does it on the terminal's assignment screen: the input
  // object `input` of an auxiliary input unit whose pool the terminal holds
  // (a working set it serves), of the function's type, to the function;
  // false when no unit heard holds such an input or the types differ.
  bool assign_aux_input(uint16_t function, uint16_t input, bool store = true);
  // Assignments made, by function object: the unit's NAME and the input.
  struct AuxAssignment {
    IsoName unit;
    uint16_t input;
  };
  const std::map<uint16_t, AuxAssignment>& aux_assignments() const { return aux_assigned_; }
  // Auxiliary Assignment Preferred commands received (each answered with
  // error 0; the terminal then assigns every preferred input of a unit it
  // hears with the same NAME and model identification, as the operator
  // would, storing them again).
  const std::vector<vtpeer::Bytes>& preferred_assignments() const { return preferred_; }

  void rx_frame(const canbus::Frame& f, sim::Nanos start, sim::Nanos end) override;

protected:
  void message(const IsoMessage& m) override;
  // The working set is its master's NAME (ISO 11783-5): another control
  // function that still holds the master's address when the contention's
  // time is over, or the master's NAME at another address, ends the working
  // set (its pool gone; a master at a new address connects afresh).
  void claim_seen(uint8_t address, const IsoName& name) override;

private:
  struct Served {
    explicit Served(const vtpeer::VtProperties& p) : model(p) {}
    vtpeer::VtModel model;
    sim::EventId timer = 0;
  };
  bool connects_beside(const IsoMessage& m);
  void serve(uint8_t source, Served& w, const IsoMessage& m);
  void status_tick();
  void maintenance_seen();
  void working_set_lost();
  void end_working_set(const char* why);
  bool connects(const IsoMessage& m);
  void reply(const vtpeer::Bytes& a);
  void handle_command(const IsoMessage& m);
  vtpeer::Bytes refusal(const vtpeer::Bytes& m, uint8_t error) const;

  VtSetup setup_;
  vtpeer::VtModel model_;
  uint8_t ws_ = kNull;
  IsoName ws_name_{}; // the working-set master's NAME as it claimed (all zero: not known)
  std::vector<IsoMessage> from_ws_, from_served_;
  std::map<uint8_t, std::unique_ptr<Served>> served_;
  std::vector<sim::Nanos> ws_master_, status_times_;
  std::vector<vtpeer::Bytes> echoes_;
  uint32_t ws_lost_ = 0, connections_ = 0, unconnected_ = 0;
  std::set<uint8_t> masters_; // addresses that sent Working Set Master
  sim::Nanos answer_delay_ = 0, parse_time_ = 0;
  uint8_t busy_ = 0;
  bool parsing_ = false;
  std::set<uint8_t> ignored_;
  std::map<uint8_t, uint8_t> refused_;
  bool started_ = false, vanished_ = false;
  std::map<uint8_t, AuxUnit> aux_heard_;
  std::map<uint16_t, AuxAssignment> aux_assigned_;
  std::vector<vtpeer::Bytes> preferred_;
  // The key or button held: its object, and the soft key mask it was pressed on.
  struct Held {
    uint16_t id = vtpeer::kNull, mask = vtpeer::kNull;
    bool button = false;
  } held_;
  bool held_shown() const;
  void refuse_operator(const std::string& what, const std::string& why);
  void repeat_held(uint16_t id, bool button, sim::Nanos hold);
  std::vector<std::string> refusals_;
  std::function<void(const std::string&)> log_;
  std::vector<ErrorAnswer> error_answers_;
  std::array<uint8_t, 8> language_{};
  void aux_maintenance(const IsoMessage& m);
  void preferred_assignment(const vtpeer::Bytes& d);
  sim::EventId status_timer_ = 0, ws_timer_ = 0;
};

} // namespace test
