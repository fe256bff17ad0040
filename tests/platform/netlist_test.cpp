// The board's netlist and channel list (platform/board/netlist.h) against
// the firmware's own copies: the connector table (contact and function to
// processor pin, timer channel or converter channel) and the channel tables
// (channel to contact). The simulated sprayer wires itself from the board's
// side, so a row the firmware gets wrong fails here instead of being
// mirrored by the plant.
#include <gtest/gtest.h>

#include <string>

#include "CL_Hard.h"
#include "board/netlist.h"
#include "connector.h"
#include "mcu/adc_model.h"
#include "mcu/tim_model.h"

namespace board_netlist_test {
namespace {

std::string pin_text(unsigned pp) {
  if (pp == board::kNoPin) return "none";
  return "P" + std::string(1, char('A' + (pp >> 4))) + std::to_string(pp & 0xFu);
}

// The pin a converter channel code of the connector table measures (0..15
// ADC1, 16..31 ADC3).
unsigned converter_pin(uint16_t code) {
  if (code >= 32) return board::kNoPin;
  return mcu::adc_channel_pin(code < 16 ? 0u : 2u, code % 16u);
}

// A timer channel code of the connector table (timer index x 4 + channel)
// reaches the pin.
bool timer_reaches(uint16_t code, unsigned pp) {
  return pp != board::kNoPin && mcu::tim_channel_on_pin(code / 4u, code % 4u, pp >> 4, pp & 0xFu);
}

bool offers(uint8_t connector, uint8_t contact, uint16_t caps) {
  for (unsigned ch = 1; ch <= board::kChannels; ++ch) {
    const board::Channel* c = board::output_channel(ch);
    if (c && c->connector == connector && c->contact == contact && (c->caps & caps)) return true;
  }
  return false;
}

// Every pin function of one contact's row of the firmware's table against
// the board's nets (none: the contact has no net). The PWM of a switch is
// checked where the board's channels offer it.
void expect_row_matches(const uint16_t* row, uint8_t connector, uint8_t contact) {
  SCOPED_TRACE("contact " + std::string(1, char('A' + connector)) + std::to_string(contact));
  const board::ContactNets* n = board::contact_nets(connector, contact);
  const board::ContactNets none{connector,     contact,       false,         board::kNoPin, board::kNoPin,
                                board::kNoPin, board::kNoPin, board::kNoPin, board::kNoPin};
  const board::ContactNets& nets = n ? *n : none;
  const auto pin = [&](unsigned f) { return row[f] == NO_FUNCTION ? board::kNoPin : unsigned(row[f]); };
  const auto conv = [&](unsigned f) { return row[f] == NO_FUNCTION ? board::kNoPin : converter_pin(row[f]); };
  if (nets.slave) { // the slave's pin and its channels
    EXPECT_EQ(pin_text(pin(e_connector_func_di)), pin_text(nets.input));
    EXPECT_EQ(row[e_connector_func_freq], nets.slave_frequency);
    EXPECT_EQ(row[e_connector_func_ai], nets.slave_converter);
    for (unsigned f : {e_connector_func_ls_do, e_connector_func_hs_do, e_connector_func_ai_cs_ext})
      EXPECT_EQ(row[f], NO_FUNCTION) << "function " << f;
    return;
  }
  if (pin(e_connector_func_di) != board::kNoPin) {
    EXPECT_EQ(pin_text(pin(e_connector_func_di)), pin_text(nets.input)) << "digital input";
  }
  for (unsigned f : {e_connector_func_ai, e_connector_func_ai_con, e_connector_func_ai_status})
    if (row[f] != NO_FUNCTION) {
      EXPECT_EQ(pin_text(conv(f)), pin_text(nets.input)) << "converter, function " << f;
    }
  if (row[e_connector_func_freq] != NO_FUNCTION) {
    EXPECT_TRUE(timer_reaches(row[e_connector_func_freq], nets.input)) << "frequency input on " << pin_text(nets.input);
  }
  const bool input_used = pin(e_connector_func_di) != board::kNoPin || row[e_connector_func_ai] != NO_FUNCTION ||
                          row[e_connector_func_ai_con] != NO_FUNCTION;
  EXPECT_EQ(input_used, nets.input != board::kNoPin) << "the input net and the table's input functions";
  EXPECT_EQ(pin_text(pin(e_connector_func_ls_do)), pin_text(nets.low_side)) << "low-side switch";
  EXPECT_EQ(pin_text(pin(e_connector_func_hs_do)), pin_text(nets.high_side)) << "high-side switch";
  if (row[e_connector_func_ls_pwm] != NO_FUNCTION && offers(connector, contact, board::kLowPwm)) {
    EXPECT_TRUE(timer_reaches(row[e_connector_func_ls_pwm], nets.low_side)) << "low-side PWM";
  }
  if (row[e_connector_func_hs_pwm] != NO_FUNCTION && offers(connector, contact, board::kHighPwm)) {
    EXPECT_TRUE(timer_reaches(row[e_connector_func_hs_pwm], nets.high_side)) << "high-side PWM";
  }
  EXPECT_EQ(row[e_connector_func_ai_cs_int], NO_FUNCTION) << "no internal current sense on this board";
  EXPECT_EQ(pin_text(conv(e_connector_func_ai_cs_ext)), pin_text(nets.sense)) << "current sense";
}

TEST(BoardNetlist, TheFirmwaresConnectorTableNamesTheNetlistsPins) {
  for (uint8_t c = 0; c < CONTACT_COUNT; ++c)
    expect_row_matches(io_config_master_t[c], board::kConnectorB, uint8_t(c + 1));
  expect_row_matches(io_config_connector_b[0], board::kConnectorC, 1);
  expect_row_matches(io_config_connector_b[1], board::kConnectorC, 9);
  size_t n = 0;
  const board::ContactNets* all = board::netlist(&n);
  for (size_t i = 0; i < n; ++i) {
    const board::ContactNets& r = all[i];
    const bool in_table = r.connector == board::kConnectorB ? r.contact >= 1 && r.contact <= CONTACT_COUNT
                                                            : r.contact == 1 || r.contact == 9;
    EXPECT_TRUE(in_table) << "connector " << int(r.connector) << " contact " << int(r.contact);
  }
}

// The data sheet's capability columns and the firmware's capability bits.
uint16_t firmware_output_caps(uint16_t caps) {
  const std::pair<uint16_t, uint16_t> kBits[] = {{board::kLowSwitch, HW_LS_STATIC_OUT},
                                                 {board::kLowPwm, HW_LS_PWM_OUT},
                                                 {board::kHighSwitch, HW_HS_STATIC_OUT},
                                                 {board::kHighPwm, HW_HS_PWM_OUT},
                                                 {board::kCurrentControl, HW_CURRENT_OUT},
                                                 {board::kHalfBridge, HW_BRIDGE},
                                                 {board::kTrigger, HW_DC_OUT},
                                                 {board::kCurrentByChip, HW_CURRENT_BY_IC},
                                                 {board::kCurrentByShunt, HW_CURRENT_BY_HE}};
  uint16_t r = 0;
  for (const auto& [b, fw] : kBits)
    if (caps & b) r |= fw;
  return r;
}
uint16_t firmware_input_caps(uint16_t caps) {
  const std::pair<uint16_t, uint16_t> kBits[] = {{board::kSwitchIn, HW_STATIC_IN},
                                                 {board::kFrequencyIn, HW_FREQ_IN},
                                                 {board::kAnalogIn, HW_AI_CON},
                                                 {board::kUniversalIn, HW_AI_UNI},
                                                 {board::kEchoIn, HW_DC_IN}};
  uint16_t r = 0;
  for (const auto& [b, fw] : kBits)
    if (caps & b) r |= fw;
  return r;
}

TEST(BoardNetlist, TheFirmwaresChannelTablesNameTheDataSheetsContacts) {
  for (unsigned ch = 1; ch <= board::kChannels; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    const HW_ChannelAccess& out = HW_OutputChannelTable[ch];
    const board::Channel* o = board::output_channel(ch);
    ASSERT_EQ(out.Func != 0, o != nullptr);
    if (o) {
      EXPECT_EQ(out.Conn, o->connector);
      EXPECT_EQ(out.Pin + 1u, o->contact) << "output";
      EXPECT_EQ(out.Func, firmware_output_caps(o->caps));
      EXPECT_EQ(out.Param, o->partner);
    }
    const HW_ChannelAccess& in = HW_InputChannelTable[ch];
    const board::Channel* i = board::input_channel(ch);
    ASSERT_EQ(in.Func != 0, i != nullptr);
    if (i) {
      EXPECT_EQ(in.Conn, i->connector);
      EXPECT_EQ(in.Pin + 1u, i->contact) << "input";
      EXPECT_EQ(in.Func, firmware_input_caps(i->caps));
    }
  }
}

} // namespace
} // namespace board_netlist_test
