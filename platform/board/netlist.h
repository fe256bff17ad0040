// The board's wiring as its maker documents it: which processor pin each
// contact of its connectors reaches (the netlist), and its numbered I/O
// channels (the data sheet's list: which contact and which switch each
// output and input channel is). The simulated sprayer (platform/plant/)
// finds its pins here, never in the firmware; the firmware carries its own
// copies of both (its connector and channel tables), which
// tests/platform/netlist_test.cpp holds against these, so a wrong row on
// either side fails a test instead of being mirrored. The sprayer and the
// I/O modules run on the same board, so one netlist serves every image.
// Firmware never includes this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace board {

// A processor pin as port << 4 | pin (port A = 0); kNoPin: none.
constexpr uint8_t kNoPin = 0xFF;
constexpr uint8_t port_pin(char port, unsigned pin) { return uint8_t(unsigned(port - 'A') << 4 | pin); }

// Connectors: the main connector B (42 contacts) and the module connector C
// (16); contacts are numbered as printed, from 1.
constexpr uint8_t kConnectorB = 1, kConnectorC = 2;

// One contact's nets to a processor.
struct ContactNets {
  uint8_t connector, contact;
  bool slave;                  // its nets reach the slave processor's pins
  uint8_t input;               // the input front end's output: read, timed and converted on this pin
  uint8_t low_side, high_side; // the control inputs of the output's low- and high-side switch (their PWM too)
  uint8_t sense;               // the output's current-sense amplifier (a converter input)
  // On the slave: the frequency channel and direct converter input that
  // measure `input` (the slave's own numbering); kNoPin on the master.
  uint8_t slave_frequency, slave_converter;
};
// The nets of a contact; null for a contact the board leaves unconnected.
const ContactNets* contact_nets(uint8_t connector, uint8_t contact);
// Every contact with a net, in connector and contact order.
const ContactNets* netlist(size_t* count);

// The data sheet's I/O channels, 1..kChannels each way: the contact, what
// the channel can do, and for an output the other channel on the same
// contact (0: none; a half-bridge or a low/high-side pair).
constexpr unsigned kChannels = 40;
enum OutputCaps : uint16_t {
  kLowSwitch = 0x0001,
  kLowPwm = 0x0002,
  kHighSwitch = 0x0004,
  kHighPwm = 0x0008,
  kCurrentControl = 0x0010, // a proportional (current-regulated) output
  kHalfBridge = 0x0020,
  kTrigger = 0x0040,        // an ultrasonic sensor's trigger
  kCurrentByChip = 0x0080,  // its current measured by the switch chip
  kCurrentByShunt = 0x0100, // its current measured by the sense amplifier
};
enum InputCaps : uint16_t {
  kSwitchIn = 0x0001,
  kFrequencyIn = 0x0002,
  kAnalogIn = 0x0004,    // a fixed analog front end
  kUniversalIn = 0x0008, // a front end the firmware configures (current, voltage, NAMUR, ...)
  kEchoIn = 0x0010,      // an ultrasonic sensor's echo
};
struct Channel {
  uint8_t connector, contact;
  uint16_t caps;
  uint8_t partner;
};
// Null outside 1..kChannels and for a number the board does not use.
const Channel* output_channel(unsigned n);
const Channel* input_channel(unsigned n);

// Where a contact's function reaches a processor, as the firmware's
// hardware layer finds it: a contact of connector B that the slave
// processor's own connector table names for the function (the table it
// reports over the link) is the slave's; otherwise the netlist's. `code` is
// a pin (port << 4 | pin) for Input, LowSide and HighSide, and on the
// master for every function; on the slave a frequency channel, a converter
// input (32 and above: a multiplexed input) or a PWM channel.
enum class Net : uint8_t {
  Input,
  Frequency,
  Analog,
  LowSide,
  HighSide,
  LowSidePwm,
  HighSidePwm,
  SenseInternal,
  SenseExternal
};
struct ContactEnd {
  bool wired = false;
  bool slave = false;
  uint16_t code = 0;
};
ContactEnd contact_end(uint8_t connector, uint8_t contact, Net net);

} // namespace board
