// A simulated task controller on a virtual ISOBUS, written from ISO 11783-10
// (process data, device descriptor object pool, task controller status) on
// the ISOBUS peer for its address claim and transport protocols (NAME:
// industry group 2, device class 0, function 130).
//
// Once claimed it sends the task-controller status every 2 s and answers a
// client's version request. A client that announces itself (version
// request, or its working-set task message) is asked for its version, its
// structure label and its localization label; it is offered memory for its
// device descriptor object pool, which arrives by TP or extended TP in one
// or more object-pool transfers and is parsed whole at activation (DVC,
// DET, DPD, DPT and DVP objects: lengths, references, designators, and as
// a strict task controller: element numbers and each element's DDIs used
// once, no object left unreferenced, no individual work state below a
// condensed one); it is
// kept with its labels until the client deletes it, so a client that comes
// back with the same structure label activates it without a transfer.
// Object-pool Activate is answered with the standard's error codes; Change
// Designator renames an object of the active pool (answered with the
// object and its error bits); once a
// pool is active the task runs: the status says so, the
// application rate (setpoint volume per area) follows a prescription that
// changes along a simulated field, the sections follow the setpoint
// condensed work state of a simulated headland pattern (the setpoint
// condensed work state, or the settable actual one of clients before it,
// once it has set the section control state to automatic),
// the client is asked for its default process data (Request Value of
// DDI 0xDFFF to its device element), and every process variable that
// offers time or distance triggers is asked for its measurements. What
// the client reports back of the task (its actual rate, the sections'
// actual work state and each section's working width) is logged as it
// changes.
// A client is its NAME (ISO 11783-5): when another control function still
// holds the client's address once the contention's time is over, or the
// client's NAME claims another address, the connection ends (the client's pool stays stored, the task goes on) and a
// client that addresses the task controller afterwards, at whatever
// address, connects afresh; its activated pool takes the running task up
// where the field has got to.
// Every step is logged through the log callback, stamped
// with virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "peers/isobus_peer.h"

namespace test {

// One object of a device descriptor object pool.
struct DdopObject {
  std::string type; // "DVC", "DET", "DPD", "DPT", "DVP"
  uint16_t id = 0;
  std::string designator;
  // DET
  uint8_t element_type = 0;
  uint16_t element_number = 0, parent = 0xFFFF;
  std::vector<uint16_t> children;
  // DPD / DPT
  uint16_t ddi = 0;
  uint8_t properties = 0, triggers = 0;
  int32_t value = 0;
  uint16_t presentation = 0xFFFF;
  // DVP: shown value = (value on the bus + offset) x scale, with `decimals`
  int32_t offset = 0;
  float scale = 0;
  uint8_t decimals = 0;
  // DVC
  std::vector<uint8_t> structure_label, localization_label;
};

// Result of parsing and checking a pool.
struct DdopCheck {
  bool ok = false;
  uint8_t error_bits = 0; // activation response byte 2
  uint8_t pool_error = 0; // activation response byte 7
  uint16_t parent = 0xFFFF, faulty = 0xFFFF;
  std::string what; // why, for the log
  std::vector<DdopObject> objects;
};

// Parses `pool` (the bytes after the Object-pool Transfer command byte) as
// ISO 11783-10 version `version` describes it, and checks its references.
DdopCheck parse_ddop(const std::vector<uint8_t>& pool, uint8_t version);

struct TaskControllerSetup {
  uint8_t address = 0xF7;
  uint32_t identity = 0x0777;
  uint8_t version = 4;
  uint8_t booms = 1, sections = 18, channels = 0;
  sim::Nanos status_period = 2000 * sim::kMilli;
  double speed_m_s = 2.5; // the simulated travel over the field
  // The prescription's rates (l/ha), one a 50 m zone, repeating.
  std::vector<uint32_t> rates = {200, 250, 150};
  bool answers_designators = true; // false: Change Designator goes unanswered
  bool accepts_pools = true;       // false: a transfer is refused (not enough memory)
};

class TaskController : public IsobusPeer {
public:
  static constexpr uint32_t kPgnProcessData = 0xCB00;
  // DDIs of the sprayer's task (ISO 11783-11).
  static constexpr uint16_t kDdiSetpointRate = 0x0001, kDdiActualRate = 0x0002, kDdiCondensedSetpoint1 = 0x0122,
                            kDdiCondensedActual1 = 0x00A1, kDdiSectionControlState = 0x00A0,
                            kDdiActualWorkingWidth = 0x0043;
  // Request Default Process Data (DDI of ISO 11783-11): sent with the Request
  // Value command to the client's device element (element 0, the element of
  // type device) it asks the client to start the measurements of its default
  // set (ISO 11783-10); the command's value bytes are not used (0xFF).
  static constexpr uint16_t kDdiRequestDefaults = 0xDFFF;
  static constexpr uint16_t kCmdTechnical = 0x0, kCmdDeviceDescriptor = 0x1, kCmdRequestValue = 0x2, kCmdValue = 0x3,
                            kCmdTimeInterval = 0x4, kCmdDistanceInterval = 0x5, kCmdAcknowledge = 0xD, kCmdStatus = 0xE,
                            kCmdClientTask = 0xF;

  explicit TaskController(int bus, const TaskControllerSetup& setup = {});
  static IsoName name_for(const TaskControllerSetup& s);

  void start(); // claims, then the status runs
  std::function<void(const std::string&)> log;

  // What happened, for tests.
  struct Client {
    uint8_t address = 0xFE;
    int version = -1;
    std::vector<uint8_t> structure_label, localization_label;
    bool pool_parsed = false, active = false;
    DdopCheck pool;
    std::vector<uint8_t> pending; // parts transferred since the last activation
    int transfers = 0, deletions = 0, activations = 0;
    int designator_changes = 0, designator_refusals = 0;
    std::vector<std::vector<uint8_t>> designator_frames;     // Change Designator messages as received
    std::map<std::pair<uint16_t, uint16_t>, int32_t> values; // (element, DDI) -> last value
    struct Report {
      sim::Nanos at;
      uint16_t element, ddi;
      int32_t value;
    };
    std::vector<Report> reports;                        // every value message, in order
    std::vector<std::vector<uint8_t>> acknowledgements; // PDACK messages received
  };
  const Client& client() const { return client_; }
  bool task_running() const { return task_; }
  // The rate of the prescription at a distance (mm^3/m^2), and the
  // condensed work state of section block 1 at that distance.
  uint32_t prescribed_rate(double metres) const;
  uint32_t prescribed_sections(double metres) const;
  // A task controller that kept a pool over its own restart (a real one
  // stores its clients' pools): the next client that addresses it finds
  // the pool, with its labels, that `earlier` held.
  void hold_pool(const Client& earlier) { held_ = earlier; }
  // Sends one process-data message to the client (tests of wrong commands).
  void send_process_data(uint8_t command, uint16_t element, uint16_t ddi, int32_t value);
  // At virtual time `at`, once the client's pool is known: a value command
  // of `value` for `ddi` to the first element of the client's pool that
  // has it settable (a task controller's setpoint, as a prescription of
  // another kind or a faulty one sends it), or a Request Value for `ddi` to
  // the first element that has it (its answer logged as read back). Each
  // step is logged ("value sent: ...", "value read back: ...").
  void send_value_at(sim::Nanos at, uint16_t ddi, int32_t value);
  void read_value_at(sim::Nanos at, uint16_t ddi);
  // Stops (true) or resumes the status message, as a task controller that
  // leaves the bus for a while: its clients lose it after 6 s.
  void pause_status(bool paused) { status_paused_ = paused; }

protected:
  void message(const IsoMessage& m) override;
  void claim_seen(uint8_t address, const IsoName& name) override;

private:
  void say(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void status_tick();
  void send_status();
  void task_tick();
  void device_descriptor(const IsoMessage& m);
  void change_designator(const std::vector<uint8_t>& d);
  void activate_pool(bool activate);
  void take_new_pool();
  void start_task();
  void end_client(const char* why);
  void sendpd(const std::vector<uint8_t>& d);
  uint16_t element_with(uint16_t ddi, bool settable) const;

  TaskControllerSetup setup_;
  Client client_;
  IsoName client_name_{}; // the client's NAME as it claimed (all zero: not known)
  Client held_;           // a pool kept for the next client
  bool task_ = false;
  bool resume_ = false; // the client's connection ended while its task ran
  bool ticking_ = false;
  bool status_paused_ = false;
  sim::Nanos task_start_ = 0;
  int last_zone_ = -1;
  uint32_t last_sections_ = 0xFFFFFFFF;
  int32_t reported_rate_ = -1; // l/ha last logged
  uint16_t rate_element_ = 0xFFFF, sections_element_ = 0xFFFF, sections_ddi_ = 0, section_control_element_ = 0xFFFF;
  std::vector<std::pair<uint16_t, uint16_t>> reads_; // (element, DDI) asked and not answered yet
};

} // namespace test
