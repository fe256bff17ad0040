// A simulated auxiliary input unit (a joystick or switch panel) on a virtual
// ISOBUS, written from ISO 11783-6's auxiliary control, version 2 (AUX-N):
// a NAME of industry group 2, device class 0, function 129; once claimed it
// sends the Auxiliary Input Type 2 Maintenance message (ECU to VT, PGN
// 0xE700, to all: byte 1 0x23, bytes 2-3 its model identification code,
// byte 4 status, bit 0 ready, bytes 5-8 0xFF) every 100 ms, and for each of
// its Auxiliary Input Type 2 objects the Auxiliary Input Type 2 Status (VT
// to ECU, PGN 0xE600, to all: byte 1 0x26, bytes 2-3 the input object,
// bytes 4-5 value 1, bytes 6-7 value 2, byte 8 operating state: bit 0 learn
// mode, bit 1 input activated in learn mode) at once on every change, every
// 200 ms while an input is not at rest (pressed, held, deflected) and every
// 1 s otherwise. Boolean inputs: value 1 is 0 off, 1 pressed, 2 held (a
// non-latching input pressed longer than the status period turns held),
// value 2 the transitions from off since power-up. Its object pool (the
// input objects with their types, `pool()`) is the one it would load on
// the terminal. With `working_set` set it is a working set of its own as
// ISO 11783-6 has an input unit be: once it hears a terminal's VT Status it
// sends Working Set Master and its Working Set Maintenance (the first with
// the initiating bit, then every second), asks the terminal for memory,
// transfers that pool (a Working Set object with an empty data mask, then
// the input objects) and ends it with End of Object Pool. A test presses,
// holds and releases buttons, sets latching switches or analog values, and
// makes the unit fall silent (lost) or report itself not ready.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "peers/isobus_peer.h"

namespace test {

struct AuxInputDef {
  uint16_t id;
  uint8_t type; // ISO 11783-6 auxiliary type (0 boolean latching, 2 non-latching, ...)
};

struct AuxInputSetup {
  uint8_t address = 0x2C;
  uint32_t identity = 0x1A3;
  uint16_t manufacturer = 0x0045;
  uint8_t function_instance = 0;
  uint16_t model_id = 0x0102;
  std::vector<AuxInputDef> inputs = {{100, 0}, {101, 2}, {102, 2}, {103, 2}};
  bool working_set = false; // connects to the terminal and uploads its pool
};

class AuxInputUnit : public IsobusPeer {
public:
  static constexpr uint8_t kMaintenance = 0x23, kStatus = 0x26;
  static constexpr sim::Nanos kMaintenancePeriod = 100 * sim::kMilli;
  static constexpr sim::Nanos kActivePeriod = 200 * sim::kMilli, kRestPeriod = 1000 * sim::kMilli;
  static constexpr uint8_t kPriority = 3;
  static constexpr sim::Nanos kWorkingSetPeriod = 1000 * sim::kMilli; // Working Set Maintenance

  explicit AuxInputUnit(int bus, const AuxInputSetup& setup = {});
  static IsoName name_for(const AuxInputSetup& s);

  // Claims its address; maintenance and status follow once claimed.
  void start();
  const AuxInputSetup& setup() const { return setup_; }

  // ---- the operator
  void press(uint16_t input);   // a non-latching button: pressed, then held
  void release(uint16_t input); // back to off
  void set_latched(uint16_t input, bool on);
  void set_value(uint16_t input, uint16_t value1, uint16_t value2 = 0xFFFF);
  uint16_t value1(uint16_t input) const;

  // ---- the unit
  void set_silent(bool silent) { silent_ = silent; } // no message at all: a lost unit
  void set_ready(bool ready) { ready_ = ready; }
  void set_learn_mode(bool on) { learn_ = on; }

  // The unit's object pool (Object Pool Transfer 0x11, its Working Set
  // object 0 with the empty data mask 1 as its active mask, then one
  // Auxiliary Input Type 2 object per input: id, type 32, background
  // colour, the function attributes, no designator object).
  std::vector<uint8_t> pool() const;

  uint32_t maintenance_sent() const { return maintenance_sent_; }
  uint32_t status_sent() const { return status_sent_; }
  // As a working set: the terminal it connected to (254 none yet), and the
  // terminal's answer to its End of Object Pool (-1 none yet, else the
  // error byte: 0 the pool was taken).
  uint8_t terminal() const { return vt_; }
  int pool_answer() const { return pool_answer_; }

protected:
  void message(const IsoMessage& m) override;

private:
  struct Input {
    AuxInputDef def;
    uint16_t v1 = 0, v2 = 0;
    sim::Nanos last = 0;
    bool pressed = false;
    sim::Nanos pressed_at = 0;
  };
  Input* find(uint16_t id);
  void maintenance_tick();
  void status_tick();
  void send_status(Input& in);
  bool at_rest(const Input& in) const;

  void connect(uint8_t vt);
  void working_set_tick();
  void end_of_pool_when_sent(uint32_t session);

  AuxInputSetup setup_;
  std::map<uint16_t, Input> inputs_;
  uint8_t vt_ = kNull;
  int pool_answer_ = -1;
  bool running_ = false, silent_ = false, ready_ = true, learn_ = false;
  uint32_t maintenance_sent_ = 0, status_sent_ = 0;
};

} // namespace test
