// The board's netlist and channel list (netlist.h).
#include "netlist.h"

#include "slave_cpu_testctl.h"

namespace board {
namespace {

// Keeps two constant tables, the processor pins behind the connector contacts and the numbered I/O
// channels, and answers lookups in them. The lookups hand out pointers into the tables, which stay
// valid for the whole run, or null when there is no entry. contact_end() joins the pin table with
// the slave processor's current connector table: for connector B it asks slave_connector_entry()
// first and falls back to the netlist when the slave names nothing. Its answer can therefore
// change when the slave's table is replaced, while the other lookups are fixed.
constexpr uint8_t X = kNoPin;
constexpr uint8_t B = kConnectorB, C = kConnectorC;

// Builds a row for a contact on the master: the slave flag is false and the two slave-only numbers
// at the end stay kNoPin. For example contact 8 of connector B gets no input, low side 0x0A
// (PA10), high side 0x09 (PA9) and sense 0x59 (PF9).
constexpr ContactNets master(uint8_t conn, uint8_t contact, uint8_t input, uint8_t low, uint8_t high,
                             uint8_t sense = X) {
  return {conn, contact, false, input, low, high, sense, X, X};
}

// Contacts the board connects, by connector and printed number. The rest
// (supplies, grounds, the half-bridge contacts of the output stages, the
// contacts only the slave processor serves) have no net to the master.
constexpr ContactNets kNetlist[] = {
    master(B, 2, X, port_pin('B', 8), X),
    master(B, 3, port_pin('A', 1), port_pin('B', 9), X),
    master(B, 4, port_pin('A', 7), X, X),
    master(B, 6, X, port_pin('D', 12), port_pin('C', 9)),
    master(B, 8, X, port_pin('A', 10), port_pin('A', 9), port_pin('F', 9)),
    master(B, 9, X, port_pin('B', 11), port_pin('B', 10), port_pin('F', 10)),
    master(B, 12, X, port_pin('D', 13), port_pin('G', 6)),
    master(B, 16, port_pin('F', 6), X, X),
    master(B, 17, port_pin('A', 0), X, X),
    master(B, 18, port_pin('F', 8), X, X),
    master(B, 20, X, port_pin('H', 7), port_pin('H', 9)),
    master(B, 23, X, port_pin('H', 4), port_pin('C', 8)),
    master(B, 24, X, port_pin('H', 8), port_pin('H', 6)),
    master(B, 29, port_pin('C', 2), X, X),
    master(B, 30, port_pin('A', 6), X, X),
    master(B, 32, port_pin('C', 5), X, port_pin('D', 3)),
    master(B, 34, port_pin('B', 1), X, X),
    master(B, 38, port_pin('A', 3), X, X),
    master(B, 39, port_pin('A', 2), X, X),
    master(B, 41, port_pin('F', 7), X, X),
    master(C, 1, port_pin('B', 0), X, X),
    // The module connector's contact 9 goes to the slave processor: its pin
    // PA6, frequency channel 8, direct converter input 6.
    {C, 9, true, port_pin('A', 6), X, X, X, 8, 6},
};

// Output channel capabilities as the data sheet groups them.
constexpr uint16_t kLowBridge = kLowSwitch | kHalfBridge;
// The two kinds of regulated or bridged high side differ in where their current is read: a bridge
// through the sense amplifier, a proportional output through the switch chip.
constexpr uint16_t kHighBridge = kHighSwitch | kHighPwm | kHalfBridge | kCurrentByShunt;
constexpr uint16_t kLowPwmOut = kLowSwitch | kLowPwm;
constexpr uint16_t kHighPwmOut = kHighSwitch | kHighPwm;
constexpr uint16_t kProportional = kHighSwitch | kHighPwm | kCurrentControl | kCurrentByChip;
constexpr uint16_t kTriggerOut = kLowSwitch | kLowPwm | kTrigger;
constexpr uint16_t kUniversal = kSwitchIn | kFrequencyIn | kAnalogIn | kUniversalIn | kEchoIn;

// Index = channel number; entry 0 unused.
// clang-format off
constexpr Channel kOutputs[kChannels + 1] = {
    {},
    {B, 5, kLowBridge, 2},    {B, 5, kHighBridge, 1},    {B, 6, kLowPwmOut, 4},     {B, 6, kHighPwmOut, 3},
    {B, 7, kLowBridge, 6},    {B, 7, kHighBridge, 5},    {B, 8, kLowPwmOut, 8},     {B, 8, kProportional, 7},
    {B, 9, kLowPwmOut, 10},   {B, 9, kProportional, 9},  {B, 10, kLowPwmOut, 12},   {B, 10, kProportional, 11},
    {B, 11, kLowSwitch, 14},  {B, 11, kHighSwitch, 13},  {B, 12, kLowPwmOut, 16},   {B, 12, kHighSwitch, 15},
    {B, 13, kHighSwitch, 0},  {B, 27, kHighSwitch, 0},   {B, 15, kLowBridge, 20},   {B, 15, kHighBridge, 19},
    {B, 19, kLowPwmOut, 22},  {B, 19, kProportional, 21}, {B, 20, kLowSwitch, 24},  {B, 20, kHighPwmOut, 23},
    {B, 21, kLowPwmOut, 26},  {B, 21, kProportional, 25}, {B, 22, kLowPwmOut, 28},  {B, 22, kProportional, 27},
    {B, 23, kLowSwitch, 30},  {B, 23, kHighPwmOut, 29},  {B, 24, kLowSwitch, 32},   {B, 24, kHighPwmOut, 31},
    {B, 25, kLowPwmOut, 34},  {B, 25, kHighPwmOut, 33},  {B, 26, kLowPwmOut, 36},   {B, 26, kHighPwmOut, 35},
    {B, 28, kLowBridge, 38},  {B, 28, kHighBridge, 37},  {B, 2, kTriggerOut, 0},    {B, 3, kTriggerOut, 0},
};
// An empty row has connector 0, which input_channel() takes as unused; channel 7 is such a gap and
// must stay, or every later channel number would shift. Channels 21 to 40 read back contacts that
// carry outputs too, so they offer only the fixed analog front end.
constexpr Channel kInputs[kChannels + 1] = {
    {},
    {C, 9, kUniversal, 0},   {B, 4, kUniversal, 0},   {B, 14, kUniversal, 0},  {B, 16, kUniversal, 0},
    {B, 17, kUniversal, 0},  {B, 18, kUniversal, 0},  {},                      {B, 30, kUniversal, 0},
    {B, 31, kUniversal, 0},  {C, 1, kUniversal, 0},   {B, 34, kUniversal, 0},  {B, 35, kUniversal, 0},
    {B, 36, kUniversal, 0},  {B, 37, kUniversal, 0},  {B, 38, kUniversal, 0},  {B, 39, kUniversal, 0},
    {B, 40, kUniversal, 0},  {B, 41, kUniversal, 0},  {B, 2, kUniversal, 0},   {B, 3, kUniversal, 0},
    {B, 5, kAnalogIn, 0},    {B, 6, kAnalogIn, 0},    {B, 7, kAnalogIn, 0},    {B, 8, kAnalogIn, 0},
    {B, 9, kAnalogIn, 0},    {B, 10, kAnalogIn, 0},   {B, 11, kAnalogIn, 0},   {B, 12, kAnalogIn, 0},
    {B, 13, kAnalogIn, 0},   {B, 15, kAnalogIn, 0},   {B, 19, kAnalogIn, 0},   {B, 20, kAnalogIn, 0},
    {B, 21, kAnalogIn, 0},   {B, 22, kAnalogIn, 0},   {B, 23, kAnalogIn, 0},   {B, 24, kAnalogIn, 0},
    {B, 25, kAnalogIn, 0},   {B, 26, kAnalogIn, 0},   {B, 27, kAnalogIn, 0},   {B, 28, kAnalogIn, 0},
};
// clang-format on

// The columns of the slave's connector table (the link's layout).
uint8_t slave_column(Net net) {
  // The columns follow the slave's table and not the order of Net, so a cast cannot replace this
  // switch: LowSide is enumerator 3 but column 2, Analog is enumerator 2 but column 3.
  switch (net) {
  case Net::Input:
    return 0;
  case Net::Frequency:
    return 1;
  case Net::LowSide:
    return 2;
  case Net::Analog:
    return 3;
  case Net::HighSide:
    return 4;
  case Net::HighSidePwm:
    return 5;
  case Net::LowSidePwm:
    return 6;
  case Net::SenseInternal:
    return 7;
  case Net::SenseExternal:
    return 8;
  }
  // Reached only by a value outside Net; this column is past the slave table's width, so
  // slave_connector_entry() answers it with 0xFFFF.
  return 0xFF;
}

// What slave_connector_entry() gives for an index out of range and for a table entry left at its
// 0xFF fill.
constexpr uint16_t kNoEntry = 0xFFFF;

// Two markers mean "none": the netlist's 8-bit 0xFF, widened to 0x00FF, and the slave table's
// 0xFFFF. Code 0 is a real pin (PA0), so callers have to test `wired` and not the code.
ContactEnd end_at(bool slave, uint16_t code) {
  if (code == kNoPin || code == kNoEntry) return {};
  return {true, slave, code};
}

} // namespace

const ContactNets* contact_nets(uint8_t connector, uint8_t contact) {
  for (const ContactNets& n : kNetlist)
    if (n.connector == connector && n.contact == contact) return &n;
  return nullptr;
}

// `count` is written unconditionally and must not be null.
const ContactNets* netlist(size_t* count) {
  *count = sizeof kNetlist / sizeof kNetlist[0];
  return kNetlist;
}

const Channel* output_channel(unsigned n) {
  // The range test comes first because it guards the index; a connector of 0 then marks an unused
  // row.
  return n >= 1 && n <= kChannels && kOutputs[n].connector ? &kOutputs[n] : nullptr;
}
const Channel* input_channel(unsigned n) {
  return n >= 1 && n <= kChannels && kInputs[n].connector ? &kInputs[n] : nullptr;
}

ContactEnd contact_end(uint8_t connector, uint8_t contact, Net net) {
  // Contacts are printed from 1 but the slave's rows count from 0; the test keeps contact 0 from
  // wrapping in the subtraction below.
  if (connector == kConnectorB && contact >= 1) {
    // For example the low side of contact 5 is row 4, column 2, which entry() reads at byte 2 * (4
    // * 15 + 2) = 124 of the slave's table.
    const uint16_t own = slave_connector_entry(contact - 1u, slave_column(net));
    if (own != kNoEntry) return {true, true, own};
  }
  const ContactNets* n = contact_nets(connector, contact);
  if (!n) return {};
  // On the slave each measuring function has its own numbering, so one contact gives different
  // codes: contact 9 of connector C is pin 0x06 as Input, channel 8 as Frequency and converter
  // input 6 as Analog. Its other functions come back unwired.
  if (n->slave) {
    switch (net) {
    case Net::Input:
      return end_at(true, n->input);
    case Net::Frequency:
      return end_at(true, n->slave_frequency);
    case Net::Analog:
      return end_at(true, n->slave_converter);
    default:
      return {};
    }
  }
  switch (net) {
  // On the master one pin is read, timed and converted, so the three functions share a code.
  case Net::Input:
  case Net::Frequency:
  case Net::Analog:
    return end_at(false, n->input);
  // A switch is pulsed on the same pin that turns it on and off, so the PWM function gives the
  // plain switch's pin.
  case Net::LowSide:
  case Net::LowSidePwm:
    return end_at(false, n->low_side);
  case Net::HighSide:
  case Net::HighSidePwm:
    return end_at(false, n->high_side);
  case Net::SenseExternal:
    return end_at(false, n->sense);
  case Net::SenseInternal:
    return {};
  }
  return {};
}

} // namespace board
